#include "uAppServerConfig.h"

#include <database/uProgramParameters.h>
#include <framework/uFileEncryption.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <uServerSettings.h>

namespace {

QString ParameterName()
{
    return QString::fromLatin1(TAppServerConfig::AccessTokenParameter);
}

} // namespace

QString TAppServerConfig::BaseUrl()
{
    return QString::fromLatin1(ServerSettings::BaseUrl);
}

QByteArray TAppServerConfig::PublicKey()
{
    return QByteArray(reinterpret_cast<const char *>(ServerSettings::PublicKey),
                      sizeof(ServerSettings::PublicKey));
}

QString TAppServerConfig::LoadAccessToken(const TProgramParameters *AParameters, QString &AError)
{
    AError.clear();
    if (!AParameters)
        return QString();
    const QString stored = TStringUtils::Trim(AParameters->GetString(ParameterName()));
    if (stored.isEmpty())
        return QString();
    try {
        const auto decoded = QByteArray::fromBase64Encoding(
            stored.toLatin1(),
            QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
            throw EAppError(QStringLiteral("Zapisany token nie jest tekstem Base64."));
        return TStringUtils::Trim(QString::fromUtf8(TFileEncryption::Decrypt(*decoded)));
    } catch (const EAppError &e) {
        AError = QStringLiteral("Nie można odczytać zapisanego tokenu dostępu do serwera QVR (dane "
                                "uszkodzone lub zapisane innym programem): ")
                 + e.Message();
    }
    return QString();
}

void TAppServerConfig::SaveAccessToken(TProgramParameters &AParameters, const QString &AToken)
{
    const QString token = TStringUtils::Trim(AToken);
    if (token.isEmpty()) {
        AParameters.Delete(ParameterName());
        return;
    }
    if (token.size() > MaxAccessTokenLength)
        throw EProgramParameterError(
            Format(QStringLiteral("Token dostępu do serwera QVR może mieć najwyżej %d znaków."),
                   {MaxAccessTokenLength}));
    AParameters.SetString(ParameterName(),
                          QString::fromLatin1(TFileEncryption::Encrypt(token.toUtf8()).toBase64()));
}
