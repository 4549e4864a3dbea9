/*
 * Runs a Python script as the web server and talks to it through files. The constructor makes the
 * certificates if HTTPS is wanted and starts the process; after that, files and prepared answers
 * are written into FRoot, and the received requests are read back from a log there. Keys and
 * certificates stay in FFolder, apart from the folder given to the server as its root.
 */
#include "HttpsTestServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

THttpsTestServer::THttpsTestServer(TKind AKind)
    : FKind(AKind)
{
    QStringList arguments = {QStringLiteral("--root"), FRoot.Path()};
    if (FKind == TKind::Https) {
        // Without certificates the process is never started; a failed openssl run has left its
        // message in FError.
        if (!MakeCertificates())
            return;
        arguments << QStringLiteral("--cert") << FFolder.FilePath(QStringLiteral("server.pem"))
                  << QStringLiteral("--key") << FFolder.FilePath(QStringLiteral("server.key"));
    } else {
        arguments << QStringLiteral("--plain");
    }
    FServer.Start(QStringLiteral("tests/database/https_server.py"), arguments, FError);
}

QString THttpsTestServer::Url(const QString &APath) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(FKind == TKind::Https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(FServer.Port())
        .arg(APath);
}

void THttpsTestServer::AddFile(const QString &AName, const QByteArray &AContents)
{
    // Opening for writing truncates, so adding a name again replaces its contents.
    QFile file(FRoot.FilePath(AName));
    if (file.open(QIODevice::WriteOnly))
        file.write(AContents);
}

void THttpsTestServer::SetAnswer(const QString &AName, int AStatus, const QByteArray &ABody)
{
    // The first line is the status and the rest is the body: 503 with "busy" is stored as
    // "503\nbusy".
    AddFile(AName, QByteArray::number(AStatus) + '\n' + ABody);
}

void THttpsTestServer::SetHanging(const QString &AName)
{
    // The word stands where an answer has its status. It shares the file name with SetAnswer, so
    // the later of the two calls counts.
    AddFile(AName, QByteArrayLiteral("HANG\n"));
}

QList<THttpsTestServer::TRequest> THttpsTestServer::Requests() const
{
    QFile file(FRoot.FilePath(QStringLiteral("requests.log")));
    QList<TRequest> requests;
    if (!file.open(QIODevice::ReadOnly))
        return requests;
    // One JSON object per line. The empty piece after the last line break, or a line not fully
    // written yet, parses to an empty object and is skipped.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!object.isEmpty())
            requests.append({object.value(QStringLiteral("path")).toString(),
                             object.value(QStringLiteral("body")).toString().toLatin1()});
    }
    return requests;
}

bool THttpsTestServer::Run(const QString &AProgram, const QStringList &AArguments)
{
    QProcess process;
    // The openssl calls name their files without a path, so this directory decides where keys and
    // certificates land and where CaFile() finds them.
    process.setWorkingDirectory(FFolder.Path());
    process.start(AProgram, AArguments);
    // A program that cannot be started also makes waitForFinished return false, so this one test
    // covers no start, 60 seconds exceeded, a crash and a non-zero exit code.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        FError = AProgram + QLatin1Char(' ') + AArguments.join(QLatin1Char(' '))
                 + QLatin1String(": ") + QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

bool THttpsTestServer::MakeCertificates()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        FError = QStringLiteral("openssl not found");
        return false;
    }
    QFile extensions(FFolder.FilePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                     "extendedKeyUsage=serverAuth\n");
    // Closing flushes the buffered text, which openssl reads from disk in the last step.
    extensions.close();
    // Shared by the CA and the server key. With -nodes the keys are written unencrypted, so
    // openssl asks for no passphrase.
    const QStringList curve = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters, as each step feeds the last one: the self-signed CA, then the server's
    // key and request, then the request signed by the CA with the extensions file. The first
    // failure stops the chain.
    return Run(openssl,
               QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + curve
                   + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                 QStringLiteral("-out"), QStringLiteral("ca.pem"),
                                 QStringLiteral("-days"), QStringLiteral("2"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=Kolvarina Test CA"),
                                 QStringLiteral("-addext"),
                                 QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                 QStringLiteral("-addext"),
                                 QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
           && Run(openssl,
                  QStringList{QStringLiteral("req")} + curve
                      + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                    QStringLiteral("-out"), QStringLiteral("server.csr"),
                                    QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")})
           && Run(openssl,
                  {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                   QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                   QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                   QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                   QStringLiteral("server.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-extfile"), QStringLiteral("server.ext")});
}
