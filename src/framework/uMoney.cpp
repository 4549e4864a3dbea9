/*
 * Does the checked arithmetic, rounding, reading and writing of amounts. Arithmetic detects an
 * overflow before a wrapped result can be used and throws through RaiseOverflow, while Parse
 * answers text that is too big with an empty optional. RoundedToGrosze and Text both round by
 * RoundedDivision, so an amount shown with two decimals and one rounded to grosze follow the same
 * rule.
 */
#include "uMoney.h"

#include "uAppError.h"

#include <cmath>
#include <limits>

namespace {

[[noreturn]] void RaiseOverflow()
{
    throw ERangeError(QStringLiteral("Kwota przekracza dopuszczalny zakres."));
}

// The builtin reports whether the exact sum fits; a plain signed addition that overflowed would be
// undefined behaviour.
std::int64_t CheckedAdd(std::int64_t A, std::int64_t B)
{
    std::int64_t result = 0;
    if (__builtin_add_overflow(A, B, &result))
        RaiseOverflow();
    return result;
}

std::int64_t CheckedMul(std::int64_t A, std::int64_t B)
{
    std::int64_t result = 0;
    if (__builtin_mul_overflow(A, B, &result))
        RaiseOverflow();
    return result;
}

bool IsGroupBlank(QChar AChar)
{
    return AChar == QLatin1Char(' ') || AChar == QChar(0x00A0) || AChar == QChar(0x202F);
}

} // namespace

std::int64_t RoundedDivision(std::int64_t ANumerator, std::int64_t ADenominator)
{
    // Integer division cuts toward zero and the remainder takes the numerator's sign, so rounding
    // away from zero is one step in the direction of that sign.
    const std::int64_t quotient = ANumerator / ADenominator;
    const std::int64_t remainder = ANumerator % ADenominator;
    // |remainder| * 2 >= denominator, without overflowing for large remainders.
    const std::uint64_t absRemainder = remainder < 0 ? 0 - static_cast<std::uint64_t>(remainder)
                                                     : static_cast<std::uint64_t>(remainder);
    // 150 / 100 leaves 50 >= 100 - 50 and gives 2, -150 gives -2, while 149 leaves 49 < 51 and
    // stays 1.
    if (absRemainder >= static_cast<std::uint64_t>(ADenominator) - absRemainder)
        return remainder < 0 ? quotient - 1 : quotient + 1;
    return quotient;
}

TMoney TMoney::FromGrosze(std::int64_t AGrosze)
{
    return TMoney(CheckedMul(AGrosze, UnitsPerGrosz));
}

TMoney TMoney::FromZlote(std::int64_t AZlote)
{
    return TMoney(CheckedMul(AZlote, Scale));
}

TMoney TMoney::FromDouble(double AValue)
{
    const double scaled = std::round(AValue * Scale);
    // The literal is 2^63, because INT64_MAX has no exact double. Hence >= at the top but < at the
    // bottom, where -2^63 still fits. The test must come before the cast, which is undefined for a
    // value out of range or not finite.
    if (!std::isfinite(scaled) || scaled >= 9.2233720368547758e18
        || scaled < -9.2233720368547758e18)
        RaiseOverflow();
    return TMoney(static_cast<std::int64_t>(scaled));
}

std::optional<TMoney> TMoney::Parse(const QString &AText)
{
    QString text = AText.trimmed();
    if (text.endsWith(QStringLiteral("zł"), Qt::CaseInsensitive))
        text = text.left(text.size() - 2).trimmed();
    if (text.isEmpty())
        return std::nullopt;

    bool negative = false;
    qsizetype i = 0;
    if (text.at(0) == QLatin1Char('-') || text.at(0) == QChar(0x2212)) {
        negative = true;
        ++i;
    } else if (text.at(0) == QLatin1Char('+')) {
        ++i;
    }

    std::uint64_t whole = 0;
    int wholeDigits = 0;
    int fractionDigits = 0;
    std::uint64_t fraction = 0;
    bool inFraction = false;
    bool lastWasBlank = false;
    // One more than the largest whole part that fits, 922337203685478. Stopping above it keeps
    // whole from wrapping on long input; the exact bounds are tested on magnitude below.
    constexpr std::uint64_t Limit = static_cast<std::uint64_t>(INT64_MAX) / Scale + 1;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            const int digit = c.unicode() - '0';
            if (inFraction) {
                if (++fractionDigits > 4)
                    return std::nullopt;
                fraction = fraction * 10 + digit;
            } else {
                whole = whole * 10 + digit;
                ++wholeDigits;
                if (whole > Limit)
                    return std::nullopt;
            }
            lastWasBlank = false;
        } else if (IsGroupBlank(c) && !inFraction && wholeDigits > 0 && !lastWasBlank) {
            // A blank before the first digit, a second one in a row or one among the decimals
            // falls through to the refusal.
            lastWasBlank = true;
        } else if ((c == QLatin1Char(',') || c == QLatin1Char('.')) && !inFraction
                   && !lastWasBlank) {
            // A point is a decimal mark, not a thousands separator: "1.234" reads as 1.2340, and
            // "1.234,50" is refused at its comma.
            inFraction = true;
        } else {
            return std::nullopt;
        }
    }
    if (lastWasBlank || (wholeDigits == 0 && fractionDigits == 0))
        return std::nullopt;
    // Brings fraction to ten-thousandths: "1,5" holds 5 after one decimal and becomes 5000, so
    // magnitude is 15000.
    while (fractionDigits < 4) {
        fraction *= 10;
        ++fractionDigits;
    }
    const unsigned __int128 magnitude = static_cast<unsigned __int128>(whole) * Scale + fraction;
    if (negative) {
        if (magnitude > static_cast<unsigned __int128>(INT64_MAX) + 1)
            return std::nullopt;
        // Negated as unsigned, since a magnitude of 2^63 has no positive int64; it turns into
        // INT64_MIN.
        return TMoney(static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(magnitude)));
    }
    if (magnitude > static_cast<unsigned __int128>(INT64_MAX))
        return std::nullopt;
    return TMoney(static_cast<std::int64_t>(magnitude));
}

TMoney TMoney::RoundedToGrosze() const
{
    // Rounding INT64_MAX up would leave the range; the nearest representable grosz stands in.
    const std::int64_t grosze = RoundedDivision(FRaw, UnitsPerGrosz);
    std::int64_t raw = 0;
    if (__builtin_mul_overflow(grosze, UnitsPerGrosz, &raw))
        raw = (grosze < 0 ? grosze + 1 : grosze - 1) * UnitsPerGrosz;
    return TMoney(raw);
}

TMoney TMoney::Abs() const
{
    // INT64_MIN has no positive counterpart in int64, so negating it would overflow.
    if (FRaw == INT64_MIN)
        RaiseOverflow();
    return TMoney(FRaw < 0 ? -FRaw : FRaw);
}

QString TMoney::Text(int ADecimals, bool AGroupThousands) const
{
    if (ADecimals < 0)
        ADecimals = 0;
    if (ADecimals > 4)
        ADecimals = 4;
    // The ten-thousandths in one step of the last decimal shown: 100 for two decimals, 1 for four.
    std::int64_t unit = 1;
    for (int i = ADecimals; i < 4; ++i)
        unit *= 10;
    const std::int64_t rounded = RoundedDivision(FRaw, unit);
    // Taken after rounding: a raw -49 at two decimals has become 0 and prints as "0,00".
    const bool negative = rounded < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(rounded) : static_cast<std::uint64_t>(rounded);
    std::uint64_t divisor = 1;
    for (int i = 0; i < ADecimals; ++i)
        divisor *= 10;
    const QString wholeDigits = QString::number(static_cast<qulonglong>(magnitude / divisor));
    QString whole;
    if (AGroupThousands) {
        const qsizetype count = wholeDigits.size();
        for (qsizetype i = 0; i < count; ++i) {
            // A blank goes in where the digits still to come are a multiple of three: in "1234"
            // that is at i = 1.
            if (i > 0 && (count - i) % 3 == 0)
                whole += QLatin1Char(' ');
            whole += wholeDigits.at(i);
        }
    } else {
        whole = wholeDigits;
    }
    QString result = negative ? QStringLiteral("-") + whole : whole;
    if (ADecimals > 0) {
        result += QLatin1Char(',');
        // Padding keeps the zeros after the comma: 105 with divisor 100 leaves 5, written "05".
        result += QStringLiteral("%1").arg(static_cast<qulonglong>(magnitude % divisor), ADecimals,
                                           10, QLatin1Char('0'));
    }
    return result;
}

TMoney TMoney::operator-() const
{
    if (FRaw == INT64_MIN)
        RaiseOverflow();
    return TMoney(-FRaw);
}

TMoney TMoney::operator+(TMoney AOther) const
{
    return TMoney(CheckedAdd(FRaw, AOther.FRaw));
}

TMoney TMoney::operator-(TMoney AOther) const
{
    std::int64_t result = 0;
    // Subtracts directly instead of adding the negated value: -1 minus Min() fits and gives Max(),
    // but negating Min() first would raise.
    if (__builtin_sub_overflow(FRaw, AOther.FRaw, &result))
        RaiseOverflow();
    return TMoney(result);
}

// When the sum overflows, the exception comes before the assignment, so the old amount stays.
TMoney &TMoney::operator+=(TMoney AOther)
{
    *this = *this + AOther;
    return *this;
}

TMoney &TMoney::operator-=(TMoney AOther)
{
    *this = *this - AOther;
    return *this;
}

TMoney TMoney::MultipliedBy(std::int64_t AFactor) const
{
    return TMoney(CheckedMul(FRaw, AFactor));
}
