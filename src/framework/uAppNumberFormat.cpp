/*
 * Formats money, doubles and integers by patterns such as "#,##0.00;(0.00);-", with sections for
 * positive, negative and zero values. ParsedFormat turns a pattern into sections and keeps recent
 * ones. FormatWith picks a section and asks a callback for the value's digits, rounded to that
 * section's decimals, and Render joins them with the section's literal text. Each kind of number
 * supplies its own callback, so choosing and rendering are common to them. The decimal comma and
 * the space between thousands are fixed here and do not follow the system's locale.
 */
#include "uAppNumberFormat.h"

#include "uMoney.h"
#include "uStringUtils.h"

#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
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

// Reads one section from left to right. For #,##0.00 "zł" the first "#" closes an empty Prefix,
// the comma turns Grouping on, the "0" before the point makes MinInteger 1, the two after it make
// MinDecimals and MaxDecimals 2, and the pending " zł" becomes the Suffix.
TSection ParseSection(const QString &AText)
{
    TSection section;
    bool afterPoint = false;
    bool seenDigit = false;
    QString pending; // literal text after the latest placeholder
    QChar quote;
    for (const QChar c : AText) {
        // Inside quotes everything is literal, digits, points and the other kind of quote
        // included, until the same quote comes again.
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
                    // A "0" also requires the places before it: "0.0#" needs one decimal and
                    // allows two, while "0.#0" needs both.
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
    // Without a placeholder or separator the whole text is the Prefix, which is all that Render
    // writes for such a section.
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
        for (const QString *part : {&Integer, &Fraction}) {
            for (const QChar c : *part) {
                if (c != QLatin1Char('0'))
                    return false;
            }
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
    // Nothing to round off: the fraction is only filled with zeros, so "5" at three places becomes
    // "500".
    if (result.Fraction.size() <= ADecimals) {
        result.Fraction = result.Fraction.leftJustified(ADecimals, QLatin1Char('0'));
        return result;
    }
    const bool up = result.Fraction.at(ADecimals) >= QLatin1Char('5');
    result.Fraction.truncate(ADecimals);
    if (!up)
        return result;
    // Integer and fraction are joined so that a carry can cross the point. For 9.996 at two places
    // "999" turns into "000", gets a 1 in front and splits again into "10" and "00".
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
    // The carry ran past the first digit. An empty text ends here too: 0.5 at no places has no
    // digits left and becomes "1".
    if (i < 0)
        all.prepend(QLatin1Char('1'));
    result.Integer = StripLeadingZeros(all.left(all.size() - ADecimals));
    result.Fraction = all.right(ADecimals);
    return result;
}

// Digits of money made from its integer without a string of their own: a list writes
// thousands.
struct TMoneyDigits
{
    QVarLengthArray<QChar, 24> Integer;
    QVarLengthArray<QChar, 8> Fraction;

    bool IsZero() const
    {
        const auto zero = [](QChar AChar) { return AChar == QLatin1Char('0'); };
        return std::all_of(Integer.begin(), Integer.end(), zero)
               && std::all_of(Fraction.begin(), Fraction.end(), zero);
    }
};

// Writes the digits into the section's text. With "#,##0.00" the digits "1234567" and "50" give "1
// 234 567,50"; with "0,000" the value 42 is first padded to four digits and gives "0 042".
template <typename Digits>
QString Render(const TSection &ASection, const Digits &AValue, bool AMinus)
{
    // A section of plain text replaces the number altogether, and no minus is put before it.
    if (!ASection.HasPlaceholder)
        return ASection.Prefix;
    // The integer's digits with the zeros the format asks for in front, grouped in threes
    // (the zeros too); the fraction without the zeros at its end that it does not ask for.
    const qsizetype digits = std::max<qsizetype>(AValue.Integer.size(), ASection.MinInteger);
    const qsizetype padding = digits - AValue.Integer.size();
    qsizetype fraction = AValue.Fraction.size();
    // Only zeros beyond the required places go: "50" stays whole under "0.00" and becomes "5"
    // under "0.0#".
    while (fraction > ASection.MinDecimals && AValue.Fraction.at(fraction - 1) == QLatin1Char('0'))
        --fraction;
    QString text;
    text.reserve(1 + ASection.Prefix.size() + digits + digits / 3 + 1 + fraction
                 + ASection.Suffix.size() + 1);
    if (AMinus)
        text += QLatin1Char('-');
    text += ASection.Prefix;
    const qsizetype start = text.size();
    for (qsizetype i = 0; i < digits; ++i) {
        // Counted from the right end: with seven digits a space comes before the second and the
        // fifth. The check on i keeps one from standing in front of the number.
        if (ASection.Grouping && i > 0 && (digits - i) % 3 == 0)
            text += QLatin1Char(' ');
        text += i < padding ? QChar(QLatin1Char('0')) : AValue.Integer.at(i - padding);
    }
    if (fraction > 0) {
        text += QLatin1Char(',');
        text.append(AValue.Fraction.data(), fraction);
    }
    // Zero under "#" has no digits at all and would leave no number, so a 0 is written. 0.5 under
    // "#.##" has written ",5" by now and stays so.
    if (text.size() == start)
        text += QLatin1Char('0');
    text += ASection.Suffix;
    return text;
}

// A format's sections, parsed once: a list formats thousands of cells with one or two.
struct TFormat
{
    TSection Positive;
    TSection Negative;
    TSection Zero;
    bool HasNegative = false;
    bool HasZero = false;
};

quint64 GParsedFormats = 0;

// The reference points into a slot of this thread's store and holds until that slot is reused, so
// it is for immediate use, as in FormatWith, and not for keeping.
const TFormat &ParsedFormat(const QString &AFormat)
{
    struct TKept
    {
        QString Text;
        TFormat Format;
    };
    constexpr std::size_t Kept = 8;
    thread_local std::array<TKept, Kept> kept;
    thread_local std::size_t used = 0;
    thread_local std::size_t next = 0;
    for (std::size_t i = 0; i < used; ++i) {
        if (kept[i].Text == AFormat)
            return kept[i].Format;
    }
    ++GParsedFormats;
    const QStringList texts = TStringUtils::SplitOutsideQuotes(AFormat, QLatin1Char(';'));
    TFormat format;
    format.Positive = ParseSection(texts.value(0));
    // An empty section counts as not given, so "0;;-" has text for zero while negative numbers use
    // the first section with a minus.
    format.HasNegative = texts.size() > 1 && !texts.at(1).isEmpty();
    format.HasZero = texts.size() > 2 && !texts.at(2).isEmpty();
    if (format.HasNegative)
        format.Negative = ParseSection(texts.at(1));
    if (format.HasZero)
        format.Zero = ParseSection(texts.at(2));
    // Slots are reused in turn, the oldest first. While they fill, used follows next; at the
    // eighth, next wraps to 0 and used becomes 8, where max then keeps it.
    TKept &slot = kept[next];
    next = (next + 1) % Kept;
    used = std::max(used, next == 0 ? Kept : next);
    slot.Text = AFormat;
    slot.Format = std::move(format);
    return slot.Format;
}

// Picks the section by the sign and by whether the value rounds to zero in it.
template <typename MakeDigits>
QString FormatWith(const QString &AFormat, bool ANegative, MakeDigits AMakeDigits)
{
    const TFormat &format = ParsedFormat(AFormat);
    const TSection &chosen = ANegative && format.HasNegative ? format.Negative : format.Positive;
    const auto digits = AMakeDigits(chosen.MaxDecimals);
    // Zero is judged after rounding, so -0.004 under "0.00" gives "0,00" without a minus, and -0.3
    // under "0;(0)" gives "0" instead of "(0)".
    if (digits.IsZero()) {
        // The digits are made again because the zero section may have a different number of
        // decimals from the chosen one.
        if (format.HasZero)
            return Render(format.Zero, AMakeDigits(format.Zero.MaxDecimals), false);
        if (&chosen == &format.Positive)
            return Render(format.Positive, digits, false);
        return Render(format.Positive, AMakeDigits(format.Positive.MaxDecimals), false);
    }
    // A negative section shows the sign in its own way: -5 gives "(5)" under "0;(0)", but "-5"
    // under "0".
    return Render(chosen, digits, ANegative && !format.HasNegative);
}

// Rounded half away from zero on the magnitude to ADecimals places, from the integer: money
// has four places.
TMoneyDigits MoneyDigits(TMoney AValue, int ADecimals)
{
    constexpr int Places = 4;
    static constexpr quint64 Powers[Places + 1] = {1, 10, 100, 1000, 10000};
    const std::int64_t raw = AValue.Raw();
    // The magnitude of INT64_MIN does not fit an int64; it fits the unsigned one.
    const quint64 magnitude = raw < 0 ? 0 - quint64(raw) : quint64(raw);
    const int kept = std::clamp(ADecimals, 0, Places);
    // What one unit of the last kept place is worth in raw units. At two places it is 100: raw
    // 12345 gives 123 units with 45 left, which rounds down to 1,23, while raw 12350 leaves 50 and
    // rounds up to 1,24.
    const quint64 dropped = Powers[Places - kept];
    quint64 units = magnitude / dropped;
    if ((magnitude % dropped) * 2 >= dropped)
        ++units;
    quint64 integer = units / Powers[kept];
    quint64 fraction = units % Powers[kept];
    TMoneyDigits digits;
    // No leading zeros: nothing at all for a zero integer.
    for (; integer != 0; integer /= 10)
        digits.Integer.append(QChar(char16_t(u'0' + integer % 10)));
    std::reverse(digits.Integer.begin(), digits.Integer.end());
    digits.Fraction.resize(kept);
    // Filled from the right to a fixed length, so zeros at the front stay: a fraction of 5 at two
    // places is "05".
    for (int i = kept - 1; i >= 0; --i, fraction /= 10)
        digits.Fraction[i] = QChar(char16_t(u'0' + fraction % 10));
    // A format may ask for more places than money has; the further ones are zeros.
    for (int i = Places; i < ADecimals; ++i)
        digits.Fraction.append(QLatin1Char('0'));
    return digits;
}

// Rounds the binary value that the double holds, not the decimal it was written as: 2.675 is
// stored slightly below that and gives "2.67" at two places, where the same amount as money gives
// 2.68.
TDigits DoubleDigits(double AValue, int ADecimals)
{
    const QString text = QString::number(std::fabs(AValue), 'f', ADecimals);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    TDigits digits;
    // The 0 before the point is dropped as well, so 0.5 has an empty Integer, as in the money
    // digits, and the format decides whether a 0 is shown.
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
    // Infinity and NaN have no digits to lay out, so they give an empty text.
    if (!std::isfinite(AValue))
        return QString();
    return FormatWith(AFormat, AValue < 0,
                      [AValue](int ADecimals) { return DoubleDigits(AValue, ADecimals); });
}

QString TAppNumberFormat::Format(const QString &AFormat, std::int64_t AValue)
{
    return FormatWith(AFormat, AValue < 0, [AValue](int ADecimals) {
        TDigits digits;
        // The smallest value has no positive counterpart in 64 bits, and negating it would
        // overflow, so its digits are written out.
        digits.Integer = AValue == INT64_MIN
                             ? QStringLiteral("9223372036854775808")
                             : StripLeadingZeros(QString::number(AValue < 0 ? -AValue : AValue));
        // An integer has no fraction, so this only adds the zeros for the section's decimals.
        return Rounded(digits, ADecimals);
    });
}

quint64 TAppNumberFormat::ParsedFormats()
{
    return GParsedFormats;
}

QString TAppNumberFormat::FormatVariant(const QString &AFormat, const QVariant &AValue)
{
    // An absent value gives an empty text and not the zero section: no value is not the same as 0.
    if (!AValue.isValid() || AValue.isNull())
        return QString();
    // Tested ahead of the switch because a type of the program's own gets its id at run time and
    // cannot be a case label.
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
        // Values of other types, such as text, come back as their own text, and the format is not
        // applied.
        return AValue.toString();
    }
}
