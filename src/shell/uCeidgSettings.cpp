#include "uCeidgSettings.h"

#include <database/uProgramParameters.h>
#include <framework/uFileEncryption.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QByteArray>

namespace {

const QString TokenName = QStringLiteral("ceidg_token");
constexpr int MaxTokenLength = 2000;

} // namespace

QString EncryptCeidgToken(const QString &AToken)
{
    if (AToken.isEmpty())
        return QString();
    return QString::fromLatin1(TFileEncryption::Encrypt(AToken.toUtf8()).toBase64());
}

QString DecryptCeidgToken(const QString &AStored)
{
    const QString stored = TStringUtils::Trim(AStored);
    if (stored.isEmpty())
        return QString();
    QString failure;
    try {
        const auto decoded = QByteArray::fromBase64Encoding(
            stored.toLatin1(),
            QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        // A character outside Latin-1 becomes "?", which the strict decoding refuses too.
        if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
            throw EProgramParameterError(QStringLiteral("Zapisany token nie jest tekstem Base64."));
        return QString::fromUtf8(TFileEncryption::Decrypt(*decoded));
    } catch (const EAppError &e) {
        failure = e.Message();
    }
    throw EProgramParameterError(
        QStringLiteral(
            "Nie można odczytać zapisanego tokenu CEIDG (dane uszkodzone lub zapisane innym programem) - wpisz token ponownie w „Parametrach programu”. ")
        + failure);
}

QString LoadCeidgToken(const TProgramParameters *AParameters, QString &AError)
{
    AError.clear();
    if (!AParameters)
        return QString();
    try {
        return DecryptCeidgToken(AParameters->GetString(TokenName));
    } catch (const EProgramParameterError &e) {
        AError = e.Message();
    }
    return QString();
}

void SaveCeidgToken(TProgramParameters *AParameters, const QString &AToken)
{
    if (!AParameters)
        throw EProgramParameterError(
            QStringLiteral("Parametry programu: brak połączenia z bazą danych."));
    const QString token = TStringUtils::Trim(AToken);
    if (token.size() > MaxTokenLength)
        throw EProgramParameterError(
            Format(QStringLiteral("Token CEIDG może mieć najwyżej %d znaków."), {MaxTokenLength}));
    if (!token.isEmpty())
        AParameters->SetString(TokenName, EncryptCeidgToken(token));
    else if (AParameters->Exists(TokenName))
        AParameters->Delete(TokenName);
}
