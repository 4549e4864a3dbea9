/*
 * Builds JSON objects as text and reads members of parsed ones. The writer collects name and value
 * pairs in FMembers through AddRaw, and Text puts the braces round them. The readers take a parsed
 * object, such as ParseObject returns, and fall back to the caller's default instead of raising.
 */
#include "uAppJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

#include <cmath>

QString TAppJsonWriter::Quote(const QString &AText)
{
    QString result;
    result.reserve(AText.size() + 2);
    result += QLatin1Char('"');
    for (const QChar c : AText) {
        const char16_t code = c.unicode();
        if (code == u'"' || code == u'\\') {
            result += QLatin1Char('\\');
            result += c;
        } else if (code < 0x20 || code > 0x7F) {
            result += QLatin1String("\\u")
                      + QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0'));
        } else {
            result += c;
        }
    }
    result += QLatin1Char('"');
    return result;
}

// AValue goes in unescaped and must already be JSON text. Names are not compared, so adding one
// twice writes it twice.
void TAppJsonWriter::AddRaw(const QString &AName, const QString &AValue)
{
    if (!FMembers.isEmpty())
        FMembers += QLatin1Char(',');
    FMembers += Quote(AName) + QLatin1Char(':') + AValue;
}

TAppJsonWriter &TAppJsonWriter::Add(const QString &AName, const QString &AValue)
{
    AddRaw(AName, Quote(AValue));
    return *this;
}

TAppJsonWriter &TAppJsonWriter::Add(const QString &AName, qint64 AValue)
{
    AddRaw(AName, QString::number(AValue));
    return *this;
}

namespace AppJson {

bool IsValidUtf8(const QByteArray &AData)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding runs only when the result is turned into a QString; without this line hasError
    // would have nothing to report.
    const QString text = decoder(AData);
    return !decoder.hasError();
}

std::optional<QJsonObject> ParseObject(const QByteArray &AUtf8)
{
    if (!IsValidUtf8(AUtf8))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(AUtf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString String(const QJsonObject &AObject, const QString &AName, const QString &ADefault)
{
    const QJsonValue value = AObject.value(AName);
    return value.isString() ? value.toString() : ADefault;
}

qint64 Integer(const QJsonObject &AObject, const QString &AName, qint64 ADefault)
{
    const QJsonValue value = AObject.value(AName);
    if (!value.isDouble())
        return ADefault;
    // Qt keeps a whole number of the text as a 64-bit integer; anything else is a double.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // Up to 9.0e15, which is below 2^53, a double holds each whole number exactly, so the cast
    // loses nothing. 2.5 truncates to 2, differs and gives the default.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15)
        return ADefault;
    return static_cast<qint64>(number);
}

bool Boolean(const QJsonObject &AObject, const QString &AName, bool ADefault)
{
    const QJsonValue value = AObject.value(AName);
    return value.isBool() ? value.toBool() : ADefault;
}

} // namespace AppJson
