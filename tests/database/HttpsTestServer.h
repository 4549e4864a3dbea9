#pragma once

#include "support/TestSupport.h"

#include <QProcess>
#include <QString>

#include <memory>

// A web server on 127.0.0.1 started by the test: HTTPS with a certificate of a test CA made for
// this run, or plain HTTP. It serves the files put into Folder() below "/files/".
class THttpsTestServer
{
public:
    enum class TKind { Https, PlainHttp };

    explicit THttpsTestServer(TKind AKind = TKind::Https);
    ~THttpsTestServer();
    THttpsTestServer(const THttpsTestServer &) = delete;
    THttpsTestServer &operator=(const THttpsTestServer &) = delete;

    bool IsRunning() const { return FPort > 0; }
    // Why the server could not start.
    const QString &Error() const { return FError; }
    // The address of a path of the server ("/files/a.exe").
    QString Url(const QString &APath) const;
    // The certificate of the test CA that signed the server's certificate.
    QString CaFile() const { return FFolder.FilePath(QStringLiteral("ca.pem")); }
    void AddFile(const QString &AName, const QByteArray &AContents);

private:
    bool MakeCertificates();
    bool Run(const QString &AProgram, const QStringList &AArguments);

    TKind FKind = TKind::Https;
    TTestFolder FFolder;
    TTestFolder FRoot;
    std::unique_ptr<QProcess> FProcess;
    int FPort = 0;
    QString FError;
};
