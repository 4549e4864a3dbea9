#include <framework/uAppNumberFormat.h>
#include <framework/uMoney.h>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

struct TMoneyCase
{
    const char *Format;
    std::int64_t Raw;
    const char *Text;
};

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
    };
    for (const TMoneyCase &c : cases)
        EXPECT_EQ(TAppNumberFormat::Format(QString::fromUtf8(c.Format), TMoney::FromRaw(c.Raw)),
                  QString::fromUtf8(c.Text))
            << c.Format << " " << c.Raw;
}

TEST(AppNumberFormat, FormatsWholeAndFloatingNumbers)
{
    EXPECT_EQ(TAppNumberFormat::Format(QStringLiteral(",0"), std::int64_t(1234567)),
              QStringLiteral("1 234 567"));
    EXPECT_EQ(TAppNumberFormat::Format(QStringLiteral(",0"), std::int64_t(-7)),
              QStringLiteral("-7"));
    EXPECT_EQ(TAppNumberFormat::Format(QStringLiteral(",0.####"), 1234.5),
              QStringLiteral("1 234,5"));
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
    EXPECT_EQ(TAppNumberFormat::FormatVariant(QStringLiteral(",0.00"), QVariant()), QString());
    EXPECT_EQ(
        TAppNumberFormat::FormatVariant(QStringLiteral(",0.00"), QVariant(QStringLiteral("x"))),
        QStringLiteral("x"));
}

} // namespace
