#pragma once

#include <framework/uAppError.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// A request that never reached an answer: no connection, a refused certificate, a time-out,
// a redirect the program does not follow. The message says why in Polish, followed by the
// transport's own text where there is one.
class EAppHttpsError : public EAppError
{
public:
    enum class TKind { Transport, Refused };

    explicit EAppHttpsError(const QString &AMessage, TKind AKind = TKind::Transport)
        : EAppError(AMessage)
        , FKind(AKind)
    {}

    // Refused: the program would not send the request (not https, a redirect elsewhere, an
    // answer too large); the message stands on its own. Transport: the network's own text.
    TKind Kind() const { return FKind; }

private:
    TKind FKind = TKind::Transport;
};

struct TAppHttpsResponse
{
    long Status = 0;
    QByteArray Body;
};

// JSON requests to the maker's server over HTTPS only. Certificates are verified against the
// system's store; a redirect is followed only to https on the same host and port, so the
// access token in a request body never travels anywhere else. Blocking: callers run it off
// the GUI thread.
class TAppHttpsClient
{
public:
    static constexpr qint64 MaxBodySize = 64 * 1024 * 1024;
    static constexpr int MaxRedirects = 5;

    // AConnectMs bounds the connection, ATotalMs the whole exchange. AStop, when given, is
    // asked while the transfer runs; true ends it at once with an EAppHttpsError.
    static TAppHttpsResponse PostJson(const QString &AUrl, const QByteArray &ABody,
                                      const QStringList &AHeaders, int AConnectMs, int ATotalMs,
                                      const std::function<bool()> &AStop = {});

    // Raises EAppHttpsError unless the address is https with a host.
    static void CheckAddress(const QString &AUrl);
    static QString HostOf(const QString &AUrl);

    // Tests trust the certificate authority of their local server instead of the system's.
    static void SetCaFileForTests(const QString &AFileName);
};
