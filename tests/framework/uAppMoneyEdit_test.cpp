/*
 * Checks an edit field for money: how it shows an amount, which keys it takes, and what it does
 * with typed text on Return. The exact amount is kept apart from the shown text, so rounding for
 * display does not change it, and text that is no amount leaves the old value in place.
 */
#include <framework/uAppMoneyEdit.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

// Replaces the whole text and commits it with Return, as a user would.
void Type(TAppMoneyEdit &AEdit, const QString &AText)
{
    AEdit.selectAll();
    // Key events are made for ASCII keys only; other text arrives as a paste does.
    if (AText.toLatin1() == AText.toUtf8())
        QTest::keyClicks(&AEdit, AText);
    else
        AEdit.insert(AText);
    QTest::keyClick(&AEdit, Qt::Key_Return);
}

TEST(AppMoneyEdit, ShowsAmountsWithGroupedThousandsAndAMinusSign)
{
    const struct
    {
        // Raw counts ten-thousandths: 12345000 is 1234,50. With 2 decimals, -40 is -0,004 and
        // shows as 0,00 without a minus; with none, 1234,5 rounds to 1 235.
        qint64 Raw;
        int Decimals;
        const char *Text;
    } cases[] = {
        {12345000, 2, "1 234,50"},
        {-12345000, 2, "-1 234,50"},
        {10000000000, 2, "1 000 000,00"},
        {-100, 2, "-0,01"},
        {-40, 2, "0,00"},
        {12345678, 4, "1 234,5678"},
        {12345000, 0, "1 235"},
        {INT64_MAX, 4, "922 337 203 685 477,5807"},
        {INT64_MIN, 4, "-922 337 203 685 477,5808"},
    };
    for (const auto &c : cases) {
        TAppMoneyEdit edit(c.Decimals);
        edit.SetValue(TMoney::FromRaw(c.Raw));
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.Text)) << c.Raw;
        // Compared with the full raw number, so a value rounded for display would fail here.
        EXPECT_EQ(edit.Value().Raw(), c.Raw) << c.Raw;
    }
    TAppMoneyEdit edit;
    EXPECT_TRUE(edit.alignment() & Qt::AlignRight);
    EXPECT_TRUE(edit.IsEmpty());
}

TEST(AppMoneyEdit, TakesTypedAmountsAndShowsThemInItsOwnForm)
{
    const struct
    {
        const char *Typed;
        qint64 Raw;
        const char *Shown;
    } cases[] = {
        {"1234,5", 12345000, "1 234,50"},
        {"1234.56", 12345600, "1 234,56"},
        {"-1 234,50", -12345000, "-1 234,50"},
        {"+7", 70000, "7,00"},
        {"0,01", 100, "0,01"},
        {"12,50 zł", 125000, "12,50"},
    };
    for (const auto &c : cases) {
        TAppMoneyEdit edit;
        QSignalSpy changed(&edit, &TAppMoneyEdit::ValueChanged);
        Type(edit, QString::fromUtf8(c.Typed));
        EXPECT_EQ(edit.Value().Raw(), c.Raw) << c.Typed;
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.Shown)) << c.Typed;
        EXPECT_FALSE(edit.IsEmpty());
        EXPECT_EQ(changed.count(), 1) << c.Typed;
    }
}

TEST(AppMoneyEdit, RefusesKeysThatCannotMakeAnAmount)
{
    const struct
    {
        int Decimals;
        const char *Typed;
        const char *Kept;
    } cases[] = {
        {2, "12a,5", "12,5"}, {2, "1,234", "1,23"}, {2, "1,2,3", "1,23"},
        {0, "12,5", "125"},   {2, "1-2", "12"},
    };
    for (const auto &c : cases) {
        TAppMoneyEdit edit(c.Decimals);
        // Typed without Return, so the text shows what the key filter alone let through. A refused
        // key is dropped and the next ones still count: "1,2,3" becomes "1,23".
        QTest::keyClicks(&edit, QString::fromUtf8(c.Typed));
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.Kept)) << c.Typed;
    }
}

TEST(AppMoneyEdit, KeepsTextThatIsNoAmountAndReportsIt)
{
    // The first two are beginnings of an amount and pass the key filter; the last one is beyond
    // the largest amount, which has 15 digits before the comma.
    for (const char *typed : {"-", ",", "99999999999999999"}) {
        TAppMoneyEdit edit;
        edit.SetValue(TMoney::FromZlote(5));
        QSignalSpy invalid(&edit, &TAppMoneyEdit::InvalidInput);
        Type(edit, QString::fromUtf8(typed));
        EXPECT_EQ(edit.text(), QString::fromUtf8(typed));
        EXPECT_EQ(edit.Value(), TMoney::FromZlote(5)) << typed;
        ASSERT_EQ(invalid.count(), 1) << typed;
        EXPECT_EQ(invalid.at(0).at(0).toString(), QStringLiteral("Niepoprawna kwota"));
        EXPECT_FALSE(edit.IsTextValid());
    }
}

TEST(AppMoneyEdit, AValueSetByTheProgramStaysWholeUntilTheUserTypesAnother)
{
    TAppMoneyEdit edit(2);
    edit.SetValue(TMoney::FromRaw(12345));
    EXPECT_EQ(edit.text(), QStringLiteral("1,23"));
    EXPECT_TRUE(edit.Commit());
    // Committing the untouched text "1,23" must not read it back, which would cut 12345 down to
    // 12300.
    EXPECT_EQ(edit.Value().Raw(), 12345);

    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_TRUE(edit.IsEmpty());
    EXPECT_TRUE(edit.Value().IsZero());
}

} // namespace
