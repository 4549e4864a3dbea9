/*
 * Seals a text with the platform's data protection and keeps it in one settings value. Saving
 * takes the text through UTF-8 and ProtectBytes to the store; loading goes back through
 * UnprotectBytes and a strict UTF-8 decoder, with the same entropy. The two byte functions fail
 * differently: sealing raises, unsealing returns false. Both paths hold the plain bytes in a local
 * array that a guard wipes when the scope ends.
 */
#include "uWindowsDataProtection.h"

#include <framework/uAppSettings.h>
#include <framework/uFormat.h>
#include <platform/uDataProtection.h>

#include <QStringDecoder>
#include <QVariant>

namespace {

// Wipes a plain copy of a secret on every way out, exceptions included.
class TWipeOnExit
{
public:
    // Keeps a reference, so the guard must be declared after the array it wipes: locals are
    // destroyed in reverse order.
    explicit TWipeOnExit(QByteArray &AData)
        : FData(AData)
    {}
    ~TWipeOnExit() { WipeBytes(FData); }
    TWipeOnExit(const TWipeOnExit &) = delete;
    TWipeOnExit &operator=(const TWipeOnExit &) = delete;

private:
    QByteArray &FData;
};

} // namespace

QByteArray ProtectBytes(const QByteArray &AData, const QByteArray &AEntropy)
{
    QByteArray result;
    QString error;
    if (!TDataProtection::Protect(AData, AEntropy, result, error))
        throw EWindowsDataProtection(QStringLiteral("Nie można zaszyfrować danych kontem Windows: ")
                                     + error);
    return result;
}

bool UnprotectBytes(const QByteArray &AData, const QByteArray &AEntropy, QByteArray &APlain)
{
    APlain.clear();
    if (AData.isEmpty())
        return false;
    return TDataProtection::Unprotect(AData, AEntropy, APlain);
}

void WipeBytes(QByteArray &AData)
{
    TDataProtection::Wipe(AData);
}

TProtectedRegistryValue TProtectedRegistryValue::Make(const QString &AKey,
                                                      const QString &AValueName,
                                                      const QByteArray &AEntropy)
{
    TProtectedRegistryValue value;
    // One trailing backslash is dropped, so "A\B\" and "A\B" give the same stored key.
    value.FKey = AKey.endsWith(QLatin1Char('\\')) ? AKey.chopped(1) : AKey;
    value.FValueName = AValueName;
    value.FEntropy = AEntropy;
    return value;
}

bool TProtectedRegistryValue::Exists() const
{
    return TAppSettings::ValueExists(FKey, FValueName);
}

bool TProtectedRegistryValue::LoadText(QString &AText) const
{
    AText.clear();
    const std::optional<QVariant> stored = TAppSettings::Read(FKey, FValueName);
    if (!stored)
        return false;
    // A value of any other type becomes an empty array, which UnprotectBytes refuses, so it ends
    // in Clear like a damaged one.
    QByteArray sealed =
        stored->typeId() == QMetaType::QByteArray ? stored->toByteArray() : QByteArray();
    QByteArray plain;
    TWipeOnExit wipe(plain);
    if (UnprotectBytes(sealed, FEntropy, plain)) {
        // Stateless makes a sequence cut off at the end count as an error instead of being kept
        // for a next call. The decoding itself runs when the result is turned into the QString, so
        // hasError has to be asked after that.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(plain);
        if (!decoder.hasError()) {
            AText = text;
            return true;
        }
    }
    Clear();
    return false;
}

void TProtectedRegistryValue::SaveText(const QString &AText) const
{
    QByteArray plain = AText.toUtf8();
    TWipeOnExit wipe(plain);
    const QByteArray sealed = ProtectBytes(plain, FEntropy);
    if (!TAppSettings::Write(FKey, FValueName, sealed))
        throw EWindowsDataProtection(
            Format(QStringLiteral("Nie można zapisać danych w rejestrze (%s)."), {FKey}));
}

void TProtectedRegistryValue::Clear() const
{
    if (Exists())
        TAppSettings::DeleteValue(FKey, FValueName);
}
