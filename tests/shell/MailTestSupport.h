#pragma once

#include "support/TestProcess.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// A certificate for 127.0.0.1 and localhost, made by the openssl command for one test; it is
// its own authority, so the sender trusts it when a test names it as the CA file.
class TTestCertificate
{
public:
    TTestCertificate();
    bool IsValid() const { return FValid; }
    QString CertificateFile() const { return FFolder.FilePath(QStringLiteral("cert.pem")); }
    QString KeyFile() const { return FFolder.FilePath(QStringLiteral("key.pem")); }
    const QString &Error() const { return FError; }

private:
    TTestFolder FFolder;
    bool FValid = false;
    QString FError;
};

// One message as the test's mail server received it.
struct TReceivedMail
{
    QString MailFrom;
    QStringList Recipients;
    bool Tls = false;
    QString Login;
    QByteArray Data;
    // As Python's mail package decodes them.
    QMap<QString, QString> Headers;
    QString Body;
    QList<QPair<QString, QByteArray>> Attachments;
    QStringList Defects;
};

// The test's own SMTP server on an ephemeral port of 127.0.0.1 (a Python program on Debian's
// aiosmtpd), stopped with the object.
class TTestSmtpServer
{
public:
    // Silent: takes the connection and never answers.
    enum class TMode { Plain, StartTls, Tls, Silent };

    struct TOptions
    {
        TMode Mode = TMode::Plain;
        const TTestCertificate *Certificate = nullptr;
        QString UserName;
        QString Password;
        // Addresses the server refuses in MAIL FROM and RCPT TO.
        QString RefusedSender;
        QString RefusedRecipient;
    };

    explicit TTestSmtpServer(const TOptions &AOptions);
    TTestSmtpServer(const TTestSmtpServer &) = delete;
    TTestSmtpServer &operator=(const TTestSmtpServer &) = delete;

    bool IsRunning() const { return FServer.Port() > 0; }
    int Port() const { return FServer.Port(); }
    const QString &Error() const { return FError; }
    // The messages received so far.
    QList<TReceivedMail> Messages() const;

private:
    TTestFolder FFolder;
    // After the folder, so that the server ends before its files go.
    TTestServerProcess FServer;
    QString FError;
};
