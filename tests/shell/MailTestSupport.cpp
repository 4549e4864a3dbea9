/*
 * Gives mail tests a throwaway certificate and a local SMTP server, each made by an outside
 * program. The certificate object has openssl write its PEM pair into its own folder, and the
 * server receives those two paths as arguments, so the certificate has to exist before a server
 * that uses it starts. The server is told to record mail in messages.jsonl in its own folder.
 * Messages() parses that file afresh on each call, so a later call can return more than an earlier
 * one.
 */
#include "MailTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

TTestCertificate::TTestCertificate()
{
    QProcess openssl;
    // openssl reports its problems on standard error; merging the channels lets the single
    // readAll() below pick them up for FError.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), KeyFile(), QStringLiteral("-out"), CertificateFile(),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    // waitForFinished() is also false when openssl could not be started or runs longer than 30
    // seconds. The exit status comes before the exit code because the code means something only
    // after a normal exit.
    FValid = openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit
             && openssl.exitCode() == 0 && QFileInfo::exists(CertificateFile());
    if (!FValid)
        FError = QString::fromUtf8(openssl.readAll()) + openssl.errorString();
}

TTestSmtpServer::TTestSmtpServer(const TOptions &AOptions)
{
    QStringList arguments = {QStringLiteral("--out"),
                             FFolder.FilePath(QStringLiteral("messages.jsonl"))};
    switch (AOptions.Mode) {
    case TMode::Plain:
        arguments << QStringLiteral("--mode") << QStringLiteral("plain");
        break;
    case TMode::StartTls:
        arguments << QStringLiteral("--mode") << QStringLiteral("starttls");
        break;
    case TMode::Tls:
        arguments << QStringLiteral("--mode") << QStringLiteral("tls");
        break;
    case TMode::Silent:
        arguments << QStringLiteral("--mode") << QStringLiteral("silent");
        break;
    }
    // An empty option adds no argument, so the server gets a refusal rule only for an address that
    // a test names.
    if (!AOptions.RefusedSender.isEmpty())
        arguments << QStringLiteral("--refuse-sender") << AOptions.RefusedSender;
    if (!AOptions.RefusedRecipient.isEmpty())
        arguments << QStringLiteral("--refuse-recipient") << AOptions.RefusedRecipient;
    if (AOptions.Certificate)
        arguments << QStringLiteral("--cert") << AOptions.Certificate->CertificateFile()
                  << QStringLiteral("--key") << AOptions.Certificate->KeyFile();
    // The password travels only together with a user name; set alone, it is ignored.
    if (!AOptions.UserName.isEmpty())
        arguments << QStringLiteral("--user") << AOptions.UserName << QStringLiteral("--password")
                  << AOptions.Password;
    FServer.Start(QStringLiteral("tests/shell/helpers/smtp_server.py"), arguments, FError);
}

QList<TReceivedMail> TTestSmtpServer::Messages() const
{
    QList<TReceivedMail> messages;
    QFile file(FFolder.FilePath(QStringLiteral("messages.jsonl")));
    // A file that cannot be opened, for instance because nothing has been written yet, counts as
    // no messages and not as an error.
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    // Each line holds one JSON object. The newline after the last one leaves an empty part in the
    // split, which is skipped.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        TReceivedMail mail;
        mail.MailFrom = object.value(QStringLiteral("mail_from")).toString();
        for (const QJsonValue &value : object.value(QStringLiteral("rcpt_tos")).toArray())
            mail.Recipients << value.toString();
        mail.Tls = object.value(QStringLiteral("tls")).toBool();
        mail.Login = object.value(QStringLiteral("login")).toString();
        // The raw message travels as base64 because a JSON string cannot carry arbitrary bytes;
        // the attachments below do the same.
        mail.Data =
            QByteArray::fromBase64(object.value(QStringLiteral("data")).toString().toLatin1());
        const QJsonObject headers = object.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            mail.Headers.insert(it.key(), it.value().toString());
        mail.Body = object.value(QStringLiteral("body")).toString();
        for (const QJsonValue &value : object.value(QStringLiteral("attachments")).toArray()) {
            const QJsonObject part = value.toObject();
            mail.Attachments.append(
                {part.value(QStringLiteral("name")).toString(),
                 QByteArray::fromBase64(part.value(QStringLiteral("data")).toString().toLatin1())});
        }
        for (const QJsonValue &value : object.value(QStringLiteral("defects")).toArray())
            mail.Defects << value.toString();
        messages << mail;
    }
    return messages;
}
