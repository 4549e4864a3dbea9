#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Compact JSON in plain ASCII for the maker's server and the signed tokens: every character
// below U+0020 or above U+007F is written as a \u escape with four upper-case hexadecimal
// digits, so the text never depends on how the other side decodes bytes. Members keep the
// order in which they are added, which the wire format fixes.
class TAppJsonWriter
{
public:
    static QString Quote(const QString &AText);

    TAppJsonWriter &Add(const QString &AName, const QString &AValue);
    TAppJsonWriter &Add(const QString &AName, qint64 AValue);
    QString Text() const { return QLatin1Char('{') + FMembers + QLatin1Char('}'); }
    QByteArray Bytes() const { return Text().toLatin1(); }

private:
    void AddRaw(const QString &AName, const QString &AValue);

    QString FMembers;
};

// Reading what the server wrote. A member that is missing, null or of another type gives the
// default; an integer written with a fraction or out of the 64-bit range is not an integer.
namespace AppJson {
// The object of a UTF-8 JSON text; none when the bytes are not valid UTF-8, not JSON or not
// an object.
std::optional<QJsonObject> ParseObject(const QByteArray &AUtf8);
QString String(const QJsonObject &AObject, const QString &AName, const QString &ADefault = {});
qint64 Integer(const QJsonObject &AObject, const QString &AName, qint64 ADefault);
bool Boolean(const QJsonObject &AObject, const QString &AName, bool ADefault);
bool IsValidUtf8(const QByteArray &AData);
} // namespace AppJson
