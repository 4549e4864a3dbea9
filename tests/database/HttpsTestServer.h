#pragma once

#include "support/TestProcess.h"
#include "support/TestSupport.h"

#include <QList>
#include <QString>

// A web server on 127.0.0.1 started by the test: HTTPS with a certificate of a test CA made for
// this run, or plain HTTP. It serves the files put into Folder() below "/files/" and answers
// POST requests from the answers set here (https_server.py says how names pick them).
class THttpsTestServer
{
public:
    enum class TKind { Https, PlainHttp };

    explicit THttpsTestServer(TKind AKind = TKind::Https);
    THttpsTestServer(const THttpsTestServer &) = delete;
    THttpsTestServer &operator=(const THttpsTestServer &) = delete;

    bool IsRunning() const { return FServer.Port() > 0; }
    // Why the server could not start.
    const QString &Error() const { return FError; }
    // The address of a path of the server ("/files/a.exe").
    QString Url(const QString &APath) const;
    // The certificate of the test CA that signed the server's certificate.
    QString CaFile() const { return FFolder.FilePath(QStringLiteral("ca.pem")); }
    void AddFile(const QString &AName, const QByteArray &AContents);

    struct TRequest
    {
        QString Path;
        QByteArray Body;
    };
    // AName is "<operation>", "<operation>-<key>" or "<operation>-<key>.<n>".
    void SetAnswer(const QString &AName, int AStatus, const QByteArray &ABody);
    // The request is kept waiting without an answer.
    void SetHanging(const QString &AName);
    // The POST requests received so far, in order.
    QList<TRequest> Requests() const;

private:
    bool MakeCertificates();
    bool Run(const QString &AProgram, const QStringList &AArguments);

    TKind FKind = TKind::Https;
    TTestFolder FFolder;
    TTestFolder FRoot;
    // After the folders, so that the server ends before its files go.
    TTestServerProcess FServer;
    QString FError;
};
