/*
 * Supplies the server's address and public key, and loads and saves the access token through the
 * program parameters. Address and key come from the build's constants unless a test has set a
 * server of its own, which is shared state behind a mutex. The token is trimmed both ways and
 * passes through TStoredSecret, so the parameter holds only its encrypted form.
 */
#include "uAppServerConfig.h"

#include <database/uProgramParameters.h>
#include <framework/uFormat.h>
#include <framework/uStoredSecret.h>
#include <framework/uStringUtils.h>

#include <QMutex>

#include <uServerSettings.h>

namespace {

QString ParameterName()
{
    return QString::fromLatin1(TAppServerConfig::AccessTokenParameter);
}

struct TServerForTests
{
    QMutex Lock;
    QString BaseUrl;
    QByteArray PublicKey;
};

TServerForTests &ServerForTests()
{
    static TServerForTests server;
    return server;
}

} // namespace

QString TAppServerConfig::BaseUrl()
{
    {
        TServerForTests &test = ServerForTests();
        QMutexLocker lock(&test.Lock);
        // The copy to return is made before the lock is released.
        if (!test.BaseUrl.isEmpty())
            return test.BaseUrl;
    }
    return QString::fromLatin1(ServerSettings::BaseUrl);
}

QByteArray TAppServerConfig::PublicKey()
{
    {
        TServerForTests &test = ServerForTests();
        QMutexLocker lock(&test.Lock);
        // The address decides here too, so a test server set with an empty key gets that empty key
        // and not the build's.
        if (!test.BaseUrl.isEmpty())
            return test.PublicKey;
    }
    // The length comes from sizeof, so ServerSettings::PublicKey must stay an array; for a pointer
    // it would be the pointer's size.
    return QByteArray(reinterpret_cast<const char *>(ServerSettings::PublicKey),
                      sizeof(ServerSettings::PublicKey));
}

void TAppServerConfig::SetServerForTests(const QString &ABaseUrl, const QByteArray &APublicKey)
{
    TServerForTests &test = ServerForTests();
    QMutexLocker lock(&test.Lock);
    test.BaseUrl = ABaseUrl;
    test.PublicKey = APublicKey;
}

QString TAppServerConfig::LoadAccessToken(const TProgramParameters *AParameters, QString &AError)
{
    AError.clear();
    // Without parameters the result is the same as for no stored token: empty, with no error.
    if (!AParameters)
        return QString();
    QString reason;
    const QString token =
        TStoredSecret::Decrypt(AParameters->GetString(ParameterName()), reason,
                               QStringLiteral("Zapisany token nie jest tekstem Base64."));
    if (!reason.isEmpty())
        AError = QStringLiteral("Nie można odczytać zapisanego tokenu dostępu do serwera QVR (dane "
                                "uszkodzone lub zapisane innym programem): ")
                 + reason;
    return TStringUtils::Trim(token);
}

void TAppServerConfig::SaveAccessToken(TProgramParameters &AParameters, const QString &AToken)
{
    const QString token = TStringUtils::Trim(AToken);
    if (token.isEmpty()) {
        AParameters.Delete(ParameterName());
        return;
    }
    // Counted after trimming and before encryption: 2000 characters pass, 2001 raise, and the
    // stored token then stays as it was.
    if (token.size() > MaxAccessTokenLength)
        throw EProgramParameterError(
            Format(QStringLiteral("Token dostępu do serwera QVR może mieć najwyżej %d znaków."),
                   {MaxAccessTokenLength}));
    AParameters.SetString(ParameterName(), TStoredSecret::Encrypt(token));
}
