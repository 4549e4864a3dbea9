#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>

class TMoney;

// Display formats of numbers as lists, editors and sums write them: "0" a digit that is always
// shown, "#" a digit shown only when it matters, "." the decimal comma, "," anywhere before it
// groups thousands with a plain space; up to three sections "positive;negative;zero"; text in
// quotes and other characters are copied. A negative value without a negative section gets a
// leading minus sign; a value that rounds to zero has no sign. Money is formatted from its
// integer, so 0,005 zł rounds the way the register does (half away from zero).
class TAppNumberFormat
{
public:
    static QString Format(const QString &AFormat, TMoney AValue);
    static QString Format(const QString &AFormat, double AValue);
    static QString Format(const QString &AFormat, std::int64_t AValue);
    // TMoney, whole numbers and floating point values by their kind; empty for a null value;
    // any other value as its own text.
    static QString FormatVariant(const QString &AFormat, const QVariant &AValue);
    // How many times a format was parsed; each is parsed once while it stays in use.
    static quint64 ParsedFormats();
};
