/*
 * Stores a remembered login as JSON text in a protected registry value. Make works out the key
 * path, the value name and the entropy from the program, the scope and the registry key, so the
 * same inputs are needed later to reach the same value. Save writes the text built by ToJson; Load
 * parses it, checks it and clears the stored value when it is unusable. Both overwrite their text
 * copy after use, because it holds the secret.
 */
#include "uRememberedLogin.h"

#include "uUserRepository.h"

#include <database/uDbConnection.h>
#include <framework/uAppGuard.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

#include <exception>
#include <limits>

namespace {

// Load accepts only this number, so raising it makes values written earlier invalid and has them
// cleared.
constexpr int FormatVersion = 1;

// A JSON string whose every character outside printable ASCII is a \u escape, so the sealed
// text is pure ASCII whatever the login or the name holds.
QString JsonString(const QString &AText)
{
    QString result = QStringLiteral("\"");
    for (const QChar c : AText) {
        const char16_t code = c.unicode();
        if (code == u'"')
            result += QStringLiteral("\\\"");
        else if (code == u'\\')
            result += QStringLiteral("\\\\");
        else if (code < 32 || code > 127)
            result += QStringLiteral("\\u%1").arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result + QLatin1Char('"');
}

QString StringMember(const QJsonObject &AObject, const QString &AName)
{
    // A member of another type reads as empty text, just like a missing one.
    const QJsonValue value = AObject.value(AName);
    return value.isString() ? value.toString() : QString();
}

// A missing or null member counts as 0; anything but a whole number makes the value invalid.
bool IntegerMember(const QJsonObject &AObject, const QString &AName, qint64 &AValue)
{
    const QJsonValue value = AObject.value(AName);
    AValue = 0;
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The round trip through an integer drops the fraction: 7.0 comes back equal and passes, 7.5
    // comes back as 7 and is refused.
    if (number != static_cast<double>(static_cast<qint64>(number)))
        return false;
    AValue = static_cast<qint64>(number);
    return true;
}

} // namespace

// Part of the entropy of each value, so a changed label no longer matches the one earlier values
// were saved with.
const QString TRememberedLoginStore::EntropyLabel =
    QStringLiteral("QVR.Kolvarina.ZapamietaneLogowanie|");

// The value name and the entropy are built on this result, so lowering in another way could miss
// values already saved.
QString TRememberedLoginStore::LowerText(const QString &AText)
{
    return QLocale::system().toLower(AText);
}

TRememberedLoginStore TRememberedLoginStore::Make(const QString &AProgram, const QString &AScope,
                                                  const QString &ARegistryKey)
{
    QString base = ARegistryKey;
    // With or without a closing backslash, the registry key leads to the same path and entropy.
    if (base.endsWith(QLatin1Char('\\')))
        base.chop(1);
    const QString keyPath = base + QLatin1Char('\\') + TStringUtils::Trim(AProgram);
    const QString scope = LowerText(TStringUtils::Trim(AScope));
    // The first 32 hexadecimal digits of the digest give a name of fixed length whatever
    // characters the scope holds, and each scope gets its own value under the program's key.
    const QString valueName = QString::fromLatin1(
        QCryptographicHash::hash(scope.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    // Ties the value to its key path and scope. The path is lowered because the registry ignores
    // case in key names, so a program name in other case still gives the same entropy.
    const QByteArray entropy =
        (EntropyLabel + LowerText(keyPath) + QLatin1Char('|') + scope).toUtf8();
    TRememberedLoginStore store;
    store.FValue = TProtectedRegistryValue::Make(keyPath, valueName, entropy);
    return store;
}

// Provider "X", server " Srv " and database "Main" give "x|srv|main". Without a connection the
// scope is empty.
QString TRememberedLoginStore::ScopeOf(const TDbConnection *AConnection)
{
    if (!AConnection)
        return QString();
    return LowerText(TStringUtils::Trim(AConnection->ProviderName()) + QLatin1Char('|')
                     + TStringUtils::Trim(AConnection->Server()) + QLatin1Char('|')
                     + TStringUtils::Trim(AConnection->Database()));
}

// The member names must match those Load reads. The strings pass through JsonString; the numbers
// need no escaping.
QString TRememberedLoginStore::ToJson(const TRememberedLogin &ALogin)
{
    return QStringLiteral("{\"v\":") + QString::number(FormatVersion)
           + QStringLiteral(",\"selector\":") + JsonString(ALogin.Selector)
           + QStringLiteral(",\"secret\":") + JsonString(ALogin.Secret)
           + QStringLiteral(",\"userId\":") + QString::number(ALogin.UserId)
           + QStringLiteral(",\"login\":") + JsonString(ALogin.Login) + QStringLiteral(",\"name\":")
           + JsonString(ALogin.DisplayName) + QLatin1Char('}');
}

// ALogin is emptied first, so a false result leaves no part of an older or damaged login in it.
bool TRememberedLoginStore::Load(TRememberedLogin &ALogin) const
{
    ALogin = TRememberedLogin();
    QString text;
    if (!FValue.LoadText(text))
        return false;
    QByteArray bytes = text.toUtf8();
    // Text that is not JSON gives a null document, which fails the isObject test below. The parsed
    // document has its own data, so the bytes can be wiped straight away.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    WipeBytes(bytes);
    text.fill(QLatin1Char(' '));
    bool valid = document.isObject();
    if (valid) {
        const QJsonObject object = document.object();
        qint64 version = 0;
        qint64 userId = 0;
        // A missing version reads as 0 and fails. The id must lie between 1 and 2147483647, which
        // has to be checked before the cast to int below.
        valid = IntegerMember(object, QStringLiteral("v"), version) && version == FormatVersion
                && IntegerMember(object, QStringLiteral("userId"), userId) && userId > 0
                && userId <= std::numeric_limits<int>::max();
        if (valid) {
            ALogin.Selector = StringMember(object, QStringLiteral("selector"));
            ALogin.Secret = StringMember(object, QStringLiteral("secret"));
            ALogin.UserId = static_cast<int>(userId);
            ALogin.Login = StringMember(object, QStringLiteral("login"));
            ALogin.DisplayName = StringMember(object, QStringLiteral("name"));
            valid = !ALogin.IsEmpty();
        }
    }
    // Clearing the stored value keeps the next start from meeting the same unusable text again.
    if (!valid) {
        ALogin = TRememberedLogin();
        FValue.Clear();
    }
    return valid;
}

void TRememberedLoginStore::Save(const TRememberedLogin &ALogin) const
{
    // Load would reject and clear an empty login, so it is refused before anything is written.
    if (ALogin.IsEmpty())
        throw ERememberedLogin(QStringLiteral("Brak klucza zapamiętanego logowania."));
    QString text = ToJson(ALogin);
    FValue.SaveText(text);
    text.fill(QLatin1Char(' '));
}

void TRememberedLoginStore::Clear() const
{
    FValue.Clear();
}
