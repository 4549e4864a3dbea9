#pragma once

#include "uAppMessage.h"
#include "uAppMessageRepository.h"

#include <framework/uAppBackgroundWork.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;
class TDbConnection;

// The maker's server as the messages feature asks it: the signed token of one page of the
// messages of a product that changed after a revision. Raises EAppMessageError. AStop, when
// set, is asked while the request runs: a window or a program that closes ends it at once.
class IAppMessageServer
{
public:
    virtual ~IAppMessageServer() = default;
    virtual QString Messages(const QString &AProduct, const QString &ALicenseToken, qint64 ASince,
                             const std::function<bool()> &AStop) = 0;
};

// Set once from the main thread, read by the worker, which gives up its request at once.
class IAppMessageCancel
{
public:
    virtual ~IAppMessageCancel() = default;
    virtual bool Cancelled() const = 0;
    virtual void Cancel() = 0;
};

class TAppMessageCancel final : public IAppMessageCancel
{
public:
    bool Cancelled() const override { return FCancelled.load(); }
    void Cancel() override { FCancelled.store(true); }

private:
    std::atomic<bool> FCancelled{false};
};

// The server at the maker's base address, over HTTPS only.
class TAppMessageHttpServer final : public IAppMessageServer
{
public:
    static constexpr int ConnectTimeoutMs = 30000;
    static constexpr int ResponseTimeoutMs = 30000;

    explicit TAppMessageHttpServer(const QString &ABaseUrl);
    QString Messages(const QString &AProduct, const QString &ALicenseToken, qint64 ASince,
                     const std::function<bool()> &AStop) override;

    // The member AField of a success answer; every refusal as EAppMessageError. The status
    // code only fills the error texts: the JSON decides.
    static QString ParseResponse(int AStatusCode, const QString &ABody, const QString &AField);
    static QByteArray RequestBody(const QString &AProduct, const QString &ALicenseToken,
                                  qint64 ASince);

private:
    QString FBaseUrl;
};

// The configuration of the messages feature that the main window builds for each logged-in
// user and hands to the notifier, which passes it to the window.
struct TAppMessageSettings
{
    QString Product;
    QString ProgramTitle;
    // The server's 64-byte ES256 key (X then Y).
    QByteArray PublicKey;
    // Unset: the HTTPS server at the program's compiled-in address.
    std::shared_ptr<IAppMessageServer> Server;
    // Unset or empty: nothing is downloaded.
    std::function<QString()> LicenseToken;
    std::function<TDbConnection *()> Connection;
    qint32 UserId = 0;

    QString Token() const;
    std::shared_ptr<IAppMessageServer> MessageServer() const;
    // The connection when it is open on SQL Server or SQLite; null otherwise.
    TDbConnection *Database() const;
    // Why nothing can be downloaded (no access token, no server address); empty when a
    // download may start.
    QString DownloadUnavailableText() const;
};

struct TAppMessagePage
{
    qint64 Revision = 0;
    bool More = false;
    TAppMessages Messages;
};

struct TAppMessageDownload
{
    qint64 Since = 0;
    qint64 Revision = 0;
    TAppMessages Messages;
    // Empty when the download succeeded.
    QString Error;
};

using TAppMessageDownloadDoneProc = std::function<void(const TAppMessageDownload &ADownload)>;

struct TAppMessageUpdateResult
{
    TAppMessageApplyResult Applied;
    QString Error;

    QString Summary() const;
};

class TAppMessageUpdater
{
public:
    // A server that always announces more is asked this many times per download.
    static constexpr int MaxPages = 50;

    // Runs on a worker: asks, verifies and reads every page, touching no database and no
    // window. A download is whole or empty: any failure gives only its Error.
    static TAppMessageDownload Download(IAppMessageServer &AServer, const QByteArray &APublicKey,
                                        const QString &AProduct, const QString &AToken,
                                        qint64 ASince, const std::function<bool()> &AStop = {});
    // Called on the main thread: runs Download as background work and calls ADone on the main
    // thread with its result, unless ACancel was cancelled or AReceiver is gone by then (a
    // late result is dropped, neither applied nor recorded as a check). Cancelling, or the
    // receiver's end, also ends a running request.
    static TAppJobHandle StartDownload(QObject *AReceiver,
                                       std::shared_ptr<IAppMessageServer> AServer,
                                       const QByteArray &APublicKey, const QString &AProduct,
                                       const QString &AToken, qint64 ASince,
                                       std::shared_ptr<IAppMessageCancel> ACancel,
                                       TAppMessageDownloadDoneProc ADone);
    static TAppMessagePage ParsePage(const QString &AToken, const QByteArray &APublicKey,
                                     const QString &AProduct, qint64 ASince);
    // Local time of an ISO 8601 moment; one without a zone counts as UTC.
    static QDateTime ParseDate(const QString &AText);
    // On the main thread, with a repository on the main connection.
    static TAppMessageUpdateResult ApplyDownload(TAppMessageRepository &ARepository,
                                                 const TAppMessageDownload &ADownload);
    static std::shared_ptr<IAppMessageCancel> NewCancel();

    static QString NoTokenText();
    static QString NoServerText();
};
