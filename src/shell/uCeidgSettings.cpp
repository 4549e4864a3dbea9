/*
 * Keeps one access token in the program parameters, encrypted on the way in and decrypted on the
 * way out. Saving trims and checks the token before anything is written, while loading turns an
 * unreadable value into an error text, so the caller can go on with an empty token.
 */
#include "uCeidgSettings.h"

#include <database/uProgramParameters.h>
#include <framework/uFormat.h>
#include <framework/uStoredSecret.h>
#include <framework/uStringUtils.h>

namespace {

const QString TokenName = QStringLiteral("ceidg_token");
constexpr int MaxTokenLength = 2000;

} // namespace

QString EncryptCeidgToken(const QString &AToken)
{
    return TStoredSecret::Encrypt(AToken);
}

QString DecryptCeidgToken(const QString &AStored)
{
    QString reason;
    const QString token = TStoredSecret::Decrypt(
        AStored, reason, QStringLiteral("Zapisany token nie jest tekstem Base64."));
    // Success is judged by the reason alone, not by whether the token is empty.
    if (!reason.isEmpty())
        throw EProgramParameterError(
            QStringLiteral(
                "Nie można odczytać zapisanego tokenu CEIDG (dane uszkodzone lub zapisane innym programem) - wpisz token ponownie w „Parametrach programu”. ")
            + reason);
    return token;
}

QString LoadCeidgToken(const TProgramParameters *AParameters, QString &AError)
{
    AError.clear();
    if (!AParameters)
        return QString();
    try {
        return DecryptCeidgToken(AParameters->GetString(TokenName));
    } catch (const EProgramParameterError &e) {
        // Only this exception type becomes text; others pass to the caller.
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
    // The length is measured after trimming and before encryption: 2000 characters pass, 2001 are
    // refused.
    if (token.size() > MaxTokenLength)
        throw EProgramParameterError(
            Format(QStringLiteral("Token CEIDG może mieć najwyżej %d znaków."), {MaxTokenLength}));
    // A token of spaces only is empty after trimming, so it also deletes the stored one.
    if (!token.isEmpty())
        AParameters->SetString(TokenName, EncryptCeidgToken(token));
    else if (AParameters->Exists(TokenName))
        AParameters->Delete(TokenName);
}
