/*
 * Turns a secret into text fit for storage and back: its UTF-8 bytes are encrypted, then written
 * as Base64, and Decrypt undoes these steps in reverse.
 */
#include "uStoredSecret.h"

#include "uFileEncryption.h"
#include "uStringUtils.h"

#include <QByteArray>

QString TStoredSecret::Encrypt(const QString &ASecret)
{
    if (ASecret.isEmpty())
        return QString();
    return QString::fromLatin1(TFileEncryption::Encrypt(ASecret.toUtf8()).toBase64());
}

QString TStoredSecret::Decrypt(const QString &AStored, QString &AReason, const QString &ANotBase64)
{
    // Cleared first, so that a reason left from an earlier call cannot pass for a failure of this
    // one.
    AReason.clear();
    const QString stored = TStringUtils::Trim(AStored);
    if (stored.isEmpty())
        return QString();
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // A character outside Latin-1 becomes "?", which the strict decoding refuses too.
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
        AReason = ANotBase64;
        return QString();
    }
    // Only an EAppError becomes a reason; other exceptions pass on to the caller.
    try {
        return QString::fromUtf8(TFileEncryption::Decrypt(*decoded));
    } catch (const EAppError &e) {
        AReason = e.Message();
    }
    return QString();
}
