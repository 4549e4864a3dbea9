/*
 * Checks the text that TAppNumberFormat makes from a format and a number: money, whole numbers,
 * doubles and variants. A table of raw amounts covers sections, rounding, grouping and the ends of
 * the 64-bit range, and shorter tests cover the other types. Parsed formats are kept between calls
 * and counted, so the counting test compares the count before and after instead of expecting a
 * fixed value.
 */
#include <framework/uAppNumberFormat.h>
#include <framework/uMoney.h>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

struct TMoneyCase
{
    const char *Format;
    // Ten-thousandths of the currency unit: 12345000 is 1234,50 and 50 is 0,005.
    std::int64_t Raw;
    const char *Text;
};

// Rounding comes before the choice of section: -49 is -0,0049, zero at two decimals, so it takes
// the third section and not the negative one. INT64_MIN has no positive counterpart in 64 bits, so
// plain negation can't give its digits. A comma inside the whole part groups too: 5 under
// "000,0.0" gives 0 005,0.
TEST(AppNumberFormat, FormatsMoneyFromItsInteger)
{
    const TMoneyCase cases[] = {
        {",0.00", 12345000, "1 234,50"},
        {",0.00;-,0.00", -12345000, "-1 234,50"},
        {",0.00", -12345000, "-1 234,50"}, // no negative section: a leading minus
        {"0.00", 12345000, "1234,50"},
        {",0.00", 50, "0,01"}, // 0,005 zł: half away from zero
        {",0.00", -50, "-0,01"},
        {",0.00", -40, "0,00"}, // rounds to zero: no sign
        {",0.##", 12340000, "1 234"},
        {",0.0#", 12345600, "1 234,56"},
        {"#.##", 5000, ",5"},
        {",0", 12345678, "1 235"},
        {",0.00 zł", 10000, "1,00 zł"},
        {",0.00;(,0.00);zero", 0, "zero"},
        {",0.0000", INT64_MAX, "922 337 203 685 477,5807"},
        {",0.0000", INT64_MIN, "-922 337 203 685 477,5808"},
        {",0.00", INT64_MAX, "922 337 203 685 477,58"},
        {",0", INT64_MIN, "-922 337 203 685 478"},
        {",0.00", 99999999950, "10 000 000,00"},
        {",0.00", -99999999950, "-10 000 000,00"},
        {",0.000000", 12345678, "1 234,567800"},
        {"000,0.0", 50000, "0 005,0"},
        {"#", 4000, "0"},
        {"#", 6000, "1"},
        {"0.#", 0, "0"},
        {"\"kwota: \",0.00;\"zwrot \"0.00", -1234500, "zwrot 123,45"},
        {",0.00;-0.00;\"-\"", -49, "-"},
        {",0.##", 10050, "1,01"},
        {",0.000", 10005, "1,001"},
        {",0.0", 99999, "10,0"},
    };
    for (const TMoneyCase &c : cases)
        EXPECT_EQ(TAppNumberFormat::Format(QString::fromUtf8(c.Format), TMoney::FromRaw(c.Raw)),
                  QString::fromUtf8(c.Text))
            << c.Format << " " << c.Raw;
}

TEST(AppNumberFormat, AFormatInUseIsParsedOnce)
{
    // Neither text may be formatted earlier in the same process, or fewer than two new parses
    // would be counted.
    const QString format = QStringLiteral(",0.00;(,0.00);\"zero\"");
    const QString other = QStringLiteral(",0.0 zł");
    const quint64 before = TAppNumberFormat::ParsedFormats();
    for (int i = 0; i < 100; ++i) {
        // A negative amount takes the second section: at i = 1, -1,2345 gives (1,23). At i = 0 the
        // amount is zero and the third section answers.
        EXPECT_EQ(TAppNumberFormat::Format(format, TMoney::FromRaw(-i * 12345)),
                  i == 0 ? QStringLiteral("zero")
                         : QStringLiteral("(%1)").arg(
                             TAppNumberFormat::Format(format, TMoney::FromRaw(i * 12345))));
        // The double and integer overloads share one parsed format.
        TAppNumberFormat::Format(other, double(i));
        TAppNumberFormat::Format(other, std::int64_t(i));
    }
    EXPECT_EQ(TAppNumberFormat::ParsedFormats() - before, 2u);
}

TEST(AppNumberFormat, FormatsWholeAndFloatingNumbers)
{
    EXPECT_EQ(TAppNumberFormat::Format(QStringLiteral(",0"), std::int64_t(1234567)),
              QStringLiteral("1 234 567"));
    EXPECT_EQ(TAppNumberFormat::Format(QStringLiteral(",0"), std::int64_t(-7)),
              QStringLiteral("-7"));
    EXPECT_EQ(TAppNumberFormat::Format(QStringLiteral(",0.####"), 1234.5),
              QStringLiteral("1 234,5"));
    // The sum lies slightly above 0.3 in binary; rounding to four decimals removes the excess and
    // the optional digits drop the zeros.
    EXPECT_EQ(TAppNumberFormat::Format(QStringLiteral(",0.####"), 0.1 + 0.2),
              QStringLiteral("0,3"));
    EXPECT_EQ(TAppNumberFormat::Format(QStringLiteral("0.00"), -0.001), QStringLiteral("0,00"));
    EXPECT_EQ(TAppNumberFormat::Format(QStringLiteral("0.00"), qQNaN()), QString());
}

TEST(AppNumberFormat, FormatsCellValuesByTheirKind)
{
    EXPECT_EQ(TAppNumberFormat::FormatVariant(QStringLiteral(",0.00"),
                                              QVariant::fromValue(TMoney::FromGrosze(123456))),
              QStringLiteral("1 234,56"));
    EXPECT_EQ(TAppNumberFormat::FormatVariant(QStringLiteral(",0"), QVariant(qint64(5000))),
              QStringLiteral("5 000"));
    EXPECT_EQ(TAppNumberFormat::FormatVariant(QStringLiteral(",0.00"), QVariant(2.5)),
              QStringLiteral("2,50"));
    // With no value there is nothing to format, so the text is empty; a string, below, comes back
    // unchanged.
    EXPECT_EQ(TAppNumberFormat::FormatVariant(QStringLiteral(",0.00"), QVariant()), QString());
    EXPECT_EQ(
        TAppNumberFormat::FormatVariant(QStringLiteral(",0.00"), QVariant(QStringLiteral("x"))),
        QStringLiteral("x"));
}

} // namespace
