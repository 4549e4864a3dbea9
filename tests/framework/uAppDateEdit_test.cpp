/*
 * Exercises a date box at two levels: static parsing and formatting on plain strings, and the live
 * widget driven by key presses, buttons and signals. The parsing tests pass the current day in,
 * while the widget tests share a fixture that fixes the clock at one moment, so results do not
 * depend on the day of the run. Text is entered through a helper that ends with Enter, and signal
 * spies count how often a new value is reported.
 */
#include <framework/uAppDateEdit.h>
#include <framework/uDateUtils.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

const QDateTime Now(QDate(2025, 2, 15), QTime(14, 35, 20));

class AppDateEdit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test clock is shared through TDateUtils, so TearDown has to reset it; otherwise
        // later tests in the same process would still see this moment.
        TDateUtils::SetClockForTests([] { return Now; });
    }
    void TearDown() override { TDateUtils::SetClockForTests(nullptr); }

    // Types text into the box as a user does and leaves it with Enter.
    static void Type(TAppDateEdit &AEdit, const QString &AText)
    {
        AEdit.selectAll();
        QTest::keyClicks(&AEdit, AText);
        QTest::keyClick(&AEdit, Qt::Key_Return);
    }

    TTestEnvironment FEnvironment;
};

TEST(AppDateEditText, ReadsDatesAsUsersTypeThem)
{
    const QDate today(2025, 2, 15);
    const struct
    {
        const char *Text;
        QDate Expected;
    } cases[] = {
        {"15.02.2025", QDate(2025, 2, 15)},
        {"5.2.2025", QDate(2025, 2, 5)},
        {" 05-02-2025 ", QDate(2025, 2, 5)},
        {"05/02/2025", QDate(2025, 2, 5)},
        {"2025-02-05", QDate(2025, 2, 5)},
        {"29.02.2024", QDate(2024, 2, 29)},
        {"1.3", QDate(2025, 3, 1)},
        {"0103", QDate(2025, 3, 1)},
        {"010324", QDate(2024, 3, 1)},
        {"01032024", QDate(2024, 3, 1)},
        // Two-digit years lie within fifty years of today.
        {"1.1.74", QDate(2074, 1, 1)},
        {"1.1.75", QDate(1975, 1, 1)},
    };
    for (const auto &c : cases) {
        // Parts left out come from today: "1.3" and "0103" both give 1 March 2025. With today in
        // 2025, "74" becomes 2074, 49 years ahead, while "75" becomes 1975, since 2075 would be a
        // full fifty away.
        QDateTime value;
        EXPECT_TRUE(TAppDateEdit::ParseText(QString::fromUtf8(c.Text), dekDate, today, value))
            << c.Text;
        EXPECT_EQ(value, c.Expected.startOfDay()) << c.Text;
    }
}

TEST(AppDateEditText, RefusesTextThatIsNoDate)
{
    const char *cases[] = {"29.02.2025",       "32.01.2025",  "1.13.2025", "abc",
                           "15.02.2025 10:00", "15.02.202",   "12345",     "31.12.1899",
                           "1..2025",          "15.02.2025.", "-1.2.2025"};
    for (const char *text : cases) {
        QDateTime value = Now;
        EXPECT_FALSE(TAppDateEdit::ParseText(QString::fromUtf8(text), dekDate, Now.date(), value))
            << text;
    }
    // Starting from a filled value shows that blank text is accepted and also clears the result,
    // unlike the texts above, which are refused.
    QDateTime value = Now;
    EXPECT_TRUE(TAppDateEdit::ParseText(QStringLiteral("   "), dekDate, Now.date(), value));
    EXPECT_FALSE(value.isValid());
}

TEST(AppDateEditText, ReadsAndShowsTheTimeOfADateTimeEdit)
{
    QDateTime value;
    EXPECT_TRUE(
        TAppDateEdit::ParseText(QStringLiteral("15.02.2025 9:05"), dekDateTime, Now.date(), value));
    EXPECT_EQ(value, QDateTime(QDate(2025, 2, 15), QTime(9, 5)));
    // value still holds 9:05 from the parse before, so midnight here proves that a missing time is
    // set to 00:00 rather than left alone.
    EXPECT_TRUE(
        TAppDateEdit::ParseText(QStringLiteral("15.02.2025"), dekDateTime, Now.date(), value));
    EXPECT_EQ(value, QDateTime(QDate(2025, 2, 15), QTime(0, 0)));
    EXPECT_FALSE(TAppDateEdit::ParseText(QStringLiteral("15.02.2025 24:00"), dekDateTime,
                                         Now.date(), value));
    EXPECT_EQ(TAppDateEdit::FormatValue(Now, dekDateTime), QStringLiteral("15.02.2025 14:35"));
    EXPECT_EQ(TAppDateEdit::FormatValue(Now, dekDate), QStringLiteral("15.02.2025"));
    EXPECT_EQ(TAppDateEdit::FormatValue(QDateTime(), dekDate), QString());
}

TEST_F(AppDateEdit, TakesTypedDatesAndEmptiesForTheZeroDate)
{
    TAppDateEdit edit;
    QSignalSpy changed(&edit, &TAppDateEdit::DateChanged);
    Type(edit, QStringLiteral("1.3.24"));
    EXPECT_EQ(edit.Date(), QDate(2024, 3, 1));
    EXPECT_EQ(edit.text(), QStringLiteral("01.03.2024"));
    EXPECT_EQ(changed.count(), 1);

    // A date-only box drops the 10:30, which leaves the value it already holds, so no second
    // change is reported.
    edit.SetDateTime(QDateTime(QDate(2024, 3, 1), QTime(10, 30)));
    EXPECT_EQ(edit.DateTime(), QDate(2024, 3, 1).startOfDay());
    EXPECT_EQ(changed.count(), 1);

    // 30 December 1899 stands for no date, and setting it from code still counts as a change.
    edit.SetDate(QDate(1899, 12, 30));
    EXPECT_TRUE(edit.IsEmpty());
    EXPECT_EQ(edit.text(), QString());
    EXPECT_EQ(changed.count(), 2);

    Type(edit, QStringLiteral("2025-02-15"));
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_TRUE(edit.IsEmpty());
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(AppDateEdit, KeepsTextThatIsNoDateAndReportsIt)
{
    TAppDateEdit edit;
    edit.SetDate(QDate(2025, 1, 10));
    QSignalSpy changed(&edit, &TAppDateEdit::DateChanged);
    QSignalSpy invalid(&edit, &TAppDateEdit::InvalidInput);
    Type(edit, QStringLiteral("31.02.2025"));
    EXPECT_EQ(edit.text(), QStringLiteral("31.02.2025"));
    EXPECT_EQ(edit.Date(), QDate(2025, 1, 10));
    EXPECT_FALSE(edit.IsTextValid());
    ASSERT_EQ(invalid.count(), 1);
    EXPECT_EQ(invalid.at(0).at(0).toString(), QStringLiteral("Niepoprawna data"));
    EXPECT_EQ(changed.count(), 0);
    // The wrong text stays in the box while Date() keeps the last good value, so Commit has to
    // fail until the text is replaced.
    EXPECT_FALSE(edit.Commit());

    // The program's own value replaces the wrong text.
    edit.SetDate(QDate(2025, 1, 10));
    // The date set is the one already held, so the text has to be rewritten even when the value
    // does not change.
    EXPECT_EQ(edit.text(), QStringLiteral("10.01.2025"));
    EXPECT_TRUE(edit.Commit());
}

TEST_F(AppDateEdit, TheDropDownPicksTodayClearsOrLeavesTheDateAsItWas)
{
    TAppDateEdit edit;
    edit.SetDate(QDate(2024, 12, 1));
    edit.ShowPopup();
    // The pointer is used again after each later ShowPopup, which relies on the box hiding and
    // reusing one popup instead of making a new one.
    TAppDatePopup *popup = edit.Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->Calendar()->selectedDate(), QDate(2024, 12, 1));
    EXPECT_EQ(popup->Button("btnNow"), nullptr);
    EXPECT_EQ(popup->Button("btnToday")->text(), QStringLiteral("Dziś"));
    EXPECT_EQ(popup->Button("btnClear")->text(), QStringLiteral("Wyczyść"));
    EXPECT_EQ(popup->Button("btnCancel")->text(), QStringLiteral("Anuluj"));

    popup->Button("btnCancel")->click();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(edit.Date(), QDate(2024, 12, 1));

    edit.ShowPopup();
    popup->Button("btnToday")->click();
    EXPECT_EQ(edit.DateTime(), QDate(2025, 2, 15).startOfDay());

    edit.ShowPopup();
    QTest::mouseClick(popup->Button("btnClear"), Qt::LeftButton);
    EXPECT_TRUE(edit.IsEmpty());

    edit.ShowPopup();
    EXPECT_EQ(popup->Calendar()->selectedDate(), QDate(2025, 2, 15));
    emit popup->Calendar()->clicked(QDate(2025, 3, 3));
    EXPECT_EQ(edit.Date(), QDate(2025, 3, 3));
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(AppDateEdit, ADateTimeDropDownOffersNowAndTakesTheTimeWithOk)
{
    TAppDateEdit edit(nullptr, dekDateTime);
    edit.ShowPopup();
    TAppDatePopup *popup = edit.Popup();
    EXPECT_EQ(popup->Button("btnToday"), nullptr);
    EXPECT_EQ(popup->Button("btnNow")->text(), QStringLiteral("Teraz"));
    popup->Button("btnNow")->click();
    // The result keeps the 20 seconds of Now although the text shows only minutes, so the value is
    // not read back from the text.
    EXPECT_EQ(edit.DateTime(), Now);
    EXPECT_EQ(edit.text(), QStringLiteral("15.02.2025 14:35"));

    edit.ShowPopup();
    // Selecting a day in code emits no clicked signal, so the popup waits for btnOk, which joins
    // the day with the time.
    popup->Calendar()->setSelectedDate(QDate(2025, 2, 20));
    popup->TimeEdit()->setTime(QTime(8, 15));
    popup->Button("btnOk")->click();
    EXPECT_EQ(edit.DateTime(), QDateTime(QDate(2025, 2, 20), QTime(8, 15)));
}

TEST_F(AppDateEdit, F4OpensTheDropDownOfAnEnabledBoxOnly)
{
    TAppDateEdit edit;
    QTest::keyClick(&edit, Qt::Key_F4);
    ASSERT_NE(edit.Popup(), nullptr);
    EXPECT_TRUE(edit.Popup()->isVisible());
    edit.HidePopup();

    edit.setEnabled(false);
    // ShowPopup is called directly, so the refusal must cover more than the F4 key; the popup made
    // earlier still exists and can be asked.
    edit.ShowPopup();
    EXPECT_FALSE(edit.Popup()->isVisible());
}

} // namespace
