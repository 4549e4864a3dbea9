#include "uAppNumberFormat.h"

#include "uMoney.h"
#include "uStringUtils.h"

#include <QStringList>

#include <cmath>

namespace {

// One section of a format, split into what comes before the first digit placeholder, the
// placeholders themselves and what follows the last one.
struct TSection
{
    QString Prefix;
    QString Suffix;
    int MinInteger = 0;  // "0" before the decimal point
    int MinDecimals = 0; // "0" after it
    int MaxDecimals = 0; // "0" and "#" after it
    bool Grouping = false;
    bool HasPlaceholder = false;
};

TSection ParseSection(const QString &AText)
{
    TSection section;
    bool afterPoint = false;
    bool seenDigit = false;
    QString pending; // literal text after the latest placeholder
    QChar quote;
    for (const QChar c : AText) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                pending += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            continue;
        }
        const bool placeholder = c == QLatin1Char('0') || c == QLatin1Char('#');
        if (placeholder || c == QLatin1Char('.') || c == QLatin1Char(',')) {
            if (!seenDigit) {
                section.Prefix = pending;
                seenDigit = true;
            }
            // Literals between placeholders have no place in a number of this program.
            pending.clear();
            if (c == QLatin1Char(',')) {
                if (!afterPoint)
                    section.Grouping = true;
            } else if (c == QLatin1Char('.')) {
                afterPoint = true;
            } else {
                section.HasPlaceholder = true;
                if (afterPoint) {
                    ++section.MaxDecimals;
                    if (c == QLatin1Char('0'))
                        section.MinDecimals = section.MaxDecimals;
                } else if (c == QLatin1Char('0')) {
                    ++section.MinInteger;
                }
            }
            continue;
        }
        pending += c;
    }
    if (seenDigit)
        section.Suffix = pending;
    else
        section.Prefix = pending;
    return section;
}

// A non-negative decimal number as its digits: Integer holds no leading zeros ("" for 0).
struct TDigits
{
    QString Integer;
    QString Fraction;

    bool IsZero() const
    {
        for (const QChar c : Integer + Fraction) {
            if (c != QLatin1Char('0'))
                return false;
        }
        return true;
    }
};

QString StripLeadingZeros(const QString &AText)
{
    qsizetype i = 0;
    while (i < AText.size() && AText.at(i) == QLatin1Char('0'))
        ++i;
    return AText.mid(i);
}

// Rounds half away from zero (on the magnitude) to ADecimals places.
TDigits Rounded(const TDigits &AValue, int ADecimals)
{
    TDigits result = AValue;
    if (result.Fraction.size() <= ADecimals) {
        result.Fraction = result.Fraction.leftJustified(ADecimals, QLatin1Char('0'));
        return result;
    }
    const bool up = result.Fraction.at(ADecimals) >= QLatin1Char('5');
    result.Fraction.truncate(ADecimals);
    if (!up)
        return result;
    QString all = result.Integer + result.Fraction;
    qsizetype i = all.size() - 1;
    for (; i >= 0; --i) {
        if (all.at(i) == QLatin1Char('9')) {
            all[i] = QLatin1Char('0');
        } else {
            all[i] = QChar(all.at(i).unicode() + 1);
            break;
        }
    }
    if (i < 0)
        all.prepend(QLatin1Char('1'));
    result.Integer = StripLeadingZeros(all.left(all.size() - ADecimals));
    result.Fraction = all.right(ADecimals);
    return result;
}

QString Grouped(const QString &ADigits)
{
    QString text;
    const qsizetype count = ADigits.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0)
            text += QLatin1Char(' ');
        text += ADigits.at(i);
    }
    return text;
}

QString Render(const TSection &ASection, const TDigits &AValue, bool AMinus)
{
    if (!ASection.HasPlaceholder)
        return ASection.Prefix;
    QString integer = AValue.Integer;
    if (integer.size() < ASection.MinInteger)
        integer = integer.rightJustified(ASection.MinInteger, QLatin1Char('0'));
    if (ASection.Grouping)
        integer = Grouped(integer);
    QString fraction = AValue.Fraction;
    while (fraction.size() > ASection.MinDecimals && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    QString text = integer;
    if (!fraction.isEmpty())
        text += QLatin1Char(',') + fraction;
    if (text.isEmpty())
        text = QStringLiteral("0");
    return (AMinus ? QStringLiteral("-") : QString()) + ASection.Prefix + text + ASection.Suffix;
}

// Picks the section by the sign and by whether the value rounds to zero in it.
template <typename MakeDigits>
QString FormatWith(const QString &AFormat, bool ANegative, MakeDigits AMakeDigits)
{
    const QStringList texts = TStringUtils::SplitOutsideQuotes(AFormat, QLatin1Char(';'));
    const TSection positive = ParseSection(texts.value(0));
    const bool hasNegative = texts.size() > 1 && !texts.at(1).isEmpty();
    const bool hasZero = texts.size() > 2 && !texts.at(2).isEmpty();
    const TSection chosen = ANegative && hasNegative ? ParseSection(texts.at(1)) : positive;
    const TDigits digits = AMakeDigits(chosen.MaxDecimals);
    if (digits.IsZero()) {
        if (hasZero) {
            const TSection zero = ParseSection(texts.at(2));
            return Render(zero, AMakeDigits(zero.MaxDecimals), false);
        }
        return Render(positive, AMakeDigits(positive.MaxDecimals), false);
    }
    return Render(chosen, digits, ANegative && !hasNegative);
}

TDigits MoneyDigits(TMoney AValue, int ADecimals)
{
    const std::int64_t raw = AValue.Raw();
    // The magnitude of INT64_MIN does not fit an int64; its digits are written out.
    const QString magnitude = raw == INT64_MIN ? QStringLiteral("9223372036854775808")
                                               : QString::number(raw < 0 ? -raw : raw);
    const QString padded = magnitude.rightJustified(5, QLatin1Char('0'));
    TDigits digits;
    digits.Integer = StripLeadingZeros(padded.left(padded.size() - 4));
    digits.Fraction = padded.right(4);
    return Rounded(digits, ADecimals);
}

TDigits DoubleDigits(double AValue, int ADecimals)
{
    const QString text = QString::number(std::fabs(AValue), 'f', ADecimals);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    TDigits digits;
    digits.Integer = StripLeadingZeros(point < 0 ? text : text.left(point));
    digits.Fraction = point < 0 ? QString() : text.mid(point + 1);
    return digits;
}

} // namespace

QString TAppNumberFormat::Format(const QString &AFormat, TMoney AValue)
{
    return FormatWith(AFormat, AValue.IsNegative(),
                      [AValue](int ADecimals) { return MoneyDigits(AValue, ADecimals); });
}

QString TAppNumberFormat::Format(const QString &AFormat, double AValue)
{
    if (!std::isfinite(AValue))
        return QString();
    return FormatWith(AFormat, AValue < 0,
                      [AValue](int ADecimals) { return DoubleDigits(AValue, ADecimals); });
}

QString TAppNumberFormat::Format(const QString &AFormat, std::int64_t AValue)
{
    return FormatWith(AFormat, AValue < 0, [AValue](int ADecimals) {
        TDigits digits;
        digits.Integer = AValue == INT64_MIN
                             ? QStringLiteral("9223372036854775808")
                             : StripLeadingZeros(QString::number(AValue < 0 ? -AValue : AValue));
        return Rounded(digits, ADecimals);
    });
}

QString TAppNumberFormat::FormatVariant(const QString &AFormat, const QVariant &AValue)
{
    if (!AValue.isValid() || AValue.isNull())
        return QString();
    if (AValue.metaType() == QMetaType::fromType<TMoney>())
        return Format(AFormat, AValue.value<TMoney>());
    switch (AValue.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
        return Format(AFormat, std::int64_t(AValue.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return Format(AFormat, AValue.toDouble());
    default:
        return AValue.toString();
    }
}
