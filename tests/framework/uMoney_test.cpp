/*
 * Checks the money type, which holds an amount as a 64-bit count of ten-thousandths, so 12,50 is
 * 125000 raw. The tests follow a value from user text to the raw count, back to display text, and
 * through arithmetic. Rounding goes half away from zero throughout, and results beyond the 64-bit
 * range are refused or raise an error instead of wrapping.
 */
#include <framework/uAppError.h>
#include <framework/uMoney.h>

#include <climits>
#include <gtest/gtest.h>

namespace {

struct ParseCase
{
    const char *text;
    // No value marks text that Parse must refuse.
    std::optional<std::int64_t> raw;
};

TEST(MoneyText, ParsesUserText)
{
    // The limit rows use the exact ends of the range: one ten-thousandth above the maximum is
    // refused, while the minimum, whose magnitude is one larger, still parses. A single blank or
    // no-break space may group digits, but two in a row may not.
    const ParseCase cases[] = {
        {"12,50", 125000},
        {"12.5", 125000},
        {"-0,01", -100},
        {"7", 70000},
        {"1 234,56", 12345600},
        {"1\u00a0234,56 zł", 12345600},
        {"  0,0001 ", 1},
        {",5", 5000},
        {"+3", 30000},
        {"922337203685477,5807", INT64_MAX},
        {"-922337203685477,5808", INT64_MIN},
        {"922337203685477,5808", std::nullopt},
        {"1,23456", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"12,5,0", std::nullopt},
        {"1  234", std::nullopt},
        {"12 ", 120000},
        {"abc", std::nullopt},
        {"1e5", std::nullopt},
    };
    for (const ParseCase &c : cases) {
        const std::optional<TMoney> value = TMoney::Parse(QString::fromUtf8(c.text));
        if (!c.raw) {
            EXPECT_FALSE(value.has_value()) << c.text;
            continue;
        }
        // Stops the test here, because the next line dereferences the optional.
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(value->Raw(), *c.raw) << c.text;
    }
}

TEST(MoneyText, ShowsTwoDecimalsWithPlainSpaces)
{
    const struct
    {
        std::int64_t raw;
        int decimals;
        const char *text;
    } cases[] = {
        {12345000, 2, "1 234,50"},
        {-12345000, 2, "-1 234,50"},
        {50, 2, "0,01"}, // half a grosz rounds away from zero
        {49, 2, "0,00"},
        {-50, 2, "-0,01"},
        {-49, 2, "0,00"}, // no minus sign on a zero text
        {10000000000000, 2, "1 000 000 000,00"},
        {12345, 4, "1,2345"},
        {15000, 0, "2"},
        {INT64_MAX, 2, "922 337 203 685 477,58"},
        {INT64_MIN, 2, "-922 337 203 685 477,58"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMoney::FromRaw(c.raw).Text(c.decimals), QString::fromUtf8(c.text)) << c.raw;
}

TEST(MoneyArithmetic, RaisesOnOverflowInsteadOfWrapping)
{
    EXPECT_THROW(TMoney::Max() + TMoney::FromRaw(1), ERangeError);
    EXPECT_THROW(TMoney::Min() - TMoney::FromRaw(1), ERangeError);
    EXPECT_THROW(-TMoney::Min(), ERangeError);
    EXPECT_THROW(TMoney::Max().MultipliedBy(2), ERangeError);
    // A grosz is 100 raw units, so a tenth of the maximum already overflows when scaled.
    EXPECT_THROW(TMoney::FromGrosze(INT64_MAX / 10), ERangeError);
    EXPECT_EQ((TMoney::Max() - TMoney::Max()).Raw(), 0);
}

TEST(MoneyArithmetic, RoundsToWholeGroszeHalfAwayFromZero)
{
    // The extremes stay in range because their last two digits, 07 and 08, are below half a grosz
    // and round towards zero.
    const struct
    {
        std::int64_t raw;
        std::int64_t rounded;
    } cases[] = {
        {40, 0},
        {50, 100},
        {149, 100},
        {150, 200},
        {-50, -100},
        {-49, 0},
        {INT64_MAX, 9223372036854775800},
        {INT64_MIN, -9223372036854775800},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMoney::FromRaw(c.raw).RoundedToGrosze().Raw(), c.rounded) << c.raw;
    EXPECT_EQ(TMoney::FromRaw(12345678).Grosze(), 123457);
}

TEST(MoneyArithmetic, RoundedDivisionHalvesAwayFromZero)
{
    EXPECT_EQ(RoundedDivision(5, 2), 3);
    EXPECT_EQ(RoundedDivision(-5, 2), -3);
    EXPECT_EQ(RoundedDivision(4, 3), 1);
    // Adding half the divisor before dividing would overflow in this row and the next, so the
    // rounding has to work without that sum.
    EXPECT_EQ(RoundedDivision(INT64_MAX, INT64_MAX), 1);
    EXPECT_EQ(RoundedDivision(INT64_MAX, 2), INT64_MAX / 2 + 1);
}

} // namespace
