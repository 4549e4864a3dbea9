#pragma once

#include <QMetaType>
#include <QString>

#include <compare>
#include <cstdint>
#include <optional>

// A money value: a fixed-point number with four decimals, held as a count of ten-thousandths
// of a złoty in an int64. Sums, comparisons and shares are computed on the integers; a double
// appears only for display. Arithmetic that would leave the int64 range raises ERangeError
// instead of wrapping round.
class TMoney
{
public:
    static constexpr std::int64_t Scale = 10000;       // units per złoty
    static constexpr std::int64_t UnitsPerGrosz = 100; // units per grosz

    constexpr TMoney() = default;

    static constexpr TMoney FromRaw(std::int64_t ARaw) { return TMoney(ARaw); }
    static TMoney FromGrosze(std::int64_t AGrosze);
    static TMoney FromZlote(std::int64_t AZlote);
    // Nearest value of a double, half away from zero; raises ERangeError outside the range.
    static TMoney FromDouble(double AValue);

    static constexpr TMoney Max() { return TMoney(INT64_MAX); }
    static constexpr TMoney Min() { return TMoney(INT64_MIN); }

    // Text as a user types it: an optional sign, digits with optional blanks (also U+00A0,
    // U+202F) between groups of thousands, a decimal comma or point with at most four
    // decimals, an optional "zł" at the end. Nothing when the text is no amount or too big.
    static std::optional<TMoney> Parse(const QString &AText);

    constexpr std::int64_t Raw() const { return FRaw; }
    double ToDouble() const { return static_cast<double>(FRaw) / Scale; }

    // Rounded to whole grosze (two decimals), half away from zero.
    TMoney RoundedToGrosze() const;
    std::int64_t Grosze() const { return RoundedToGrosze().FRaw / UnitsPerGrosz; }

    bool IsZero() const { return FRaw == 0; }
    bool IsNegative() const { return FRaw < 0; }
    TMoney Abs() const;

    // "1 234,50": plain spaces between thousands, decimal comma, rounded half away from zero
    // to ADecimals (0 to 4); no sign for a value that rounds to zero.
    QString Text(int ADecimals = 2, bool AGroupThousands = true) const;

    TMoney operator-() const;
    TMoney operator+(TMoney AOther) const;
    TMoney operator-(TMoney AOther) const;
    TMoney &operator+=(TMoney AOther);
    TMoney &operator-=(TMoney AOther);
    // Multiplies by a whole number (a count, a percentage before its division).
    TMoney MultipliedBy(std::int64_t AFactor) const;

    constexpr auto operator<=>(const TMoney &) const = default;

private:
    explicit constexpr TMoney(std::int64_t ARaw)
        : FRaw(ARaw)
    {}

    std::int64_t FRaw = 0;
};

// Lists carry money in QVariant cells, so that sums are made on the integers.
Q_DECLARE_METATYPE(TMoney)

// Rounds ANumerator / ADenominator half away from zero; ADenominator must be positive.
std::int64_t RoundedDivision(std::int64_t ANumerator, std::int64_t ADenominator);
