/*
 * Drives the entry window as a user would and checks what it shows, refuses and hands back. The
 * tests build the window directly and call Save, or run it through Execute with the static Exec
 * hook standing in for the modal loop. Text goes from the edit boxes through Save into Entry().
 * From there Execute copies it to the caller's entry, after the optional store procedure has
 * accepted it. Exec is shared by the whole process, so the fixture clears it after each test.
 */
#include "RegisterWindowTest.h"

#include <framework/uAppDateEdit.h>
#include <framework/uAppLayout.h>
#include <framework/uAppMoneyEdit.h>
#include <register/uRevenueEntryForm.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// An entry as if read back from the register. Id, CompanyId, Number, CreatedBy and CreatedAt have
// distinct values, so a save that dropped or swapped one of them would show.
TRevenueEntry StoredEntry()
{
    TRevenueEntry entry;
    entry.Id = 41;
    entry.CompanyId = 3;
    entry.Number = 7;
    entry.SaleDate = QDate(2025, 5, 20);
    entry.Amount = TMoney::FromGrosze(12345);
    entry.Description = QStringLiteral("Kosz wiklinowy");
    entry.Document = QStringLiteral("R/7");
    entry.CreatedBy = QStringLiteral("anna");
    entry.CreatedAt = QDateTime(QDate(2025, 5, 20), QTime(12, 0));
    return entry;
}

class RevenueEntryForm : public RegisterWindowTest
{
protected:
    // The hook may hold a lambda that refers to locals of the finished test, so it is cleared
    // before the base class cleans up.
    void TearDown() override
    {
        TfrmRevenueEntry::Exec = nullptr;
        RegisterWindowTest::TearDown();
    }

    // Asks the layout rather than the widget's visibility, because most of these forms are never
    // shown and isVisible() would be false for their labels either way.
    static bool InfoShown(const TfrmRevenueEntry &AForm)
    {
        return TAppLayout::IsShownInLayout(AForm.InfoLabel());
    }
};

TEST_F(RevenueEntryForm, TitlesANewEntryAndANumberedOne)
{
    // Zero and negative numbers both mean an entry not numbered yet; 7 stands for a stored one,
    // whose number goes into the title.
    const struct
    {
        int Number;
        const char *Title;
    } cases[] = {
        {0, "Nowy wpis ewidencji sprzedaży"},
        {-1, "Nowy wpis ewidencji sprzedaży"},
        {7, "Wpis nr 7 ewidencji sprzedaży"},
    };
    for (const auto &c : cases) {
        TRevenueEntry entry;
        entry.Number = c.Number;
        TfrmRevenueEntry form(nullptr, entry, {});
        EXPECT_EQ(form.TitleText(), QString::fromUtf8(c.Title)) << c.Number;
        EXPECT_EQ(form.SubtitleText(), QStringLiteral("Uproszczona kolvarina sprzedaży"));
    }
}

// Id, company, number and creator have no box in the window, so they must come through a save from
// the entry the window was given.
TEST_F(RevenueEntryForm, SavesTheEditedEntryTrimmedWithItsKeysUnchanged)
{
    TfrmRevenueEntry form(nullptr, StoredEntry(), {});
    EXPECT_EQ(form.DateEdit()->Date(), QDate(2025, 5, 20));
    EXPECT_EQ(form.AmountEdit()->Value(), TMoney::FromGrosze(12345));
    EXPECT_EQ(form.DescriptionEdit()->text(), QStringLiteral("Kosz wiklinowy"));

    // Typed into the boxes and not yet taken by leaving them: saving takes it.
    form.DateEdit()->setText(QStringLiteral("02.06.2025"));
    // The comma is the decimal separator and the minus marks a refund: "-40,50" has to arrive as
    // -4050 grosze.
    form.AmountEdit()->setText(QStringLiteral("-40,50"));
    form.DescriptionEdit()->setText(QStringLiteral("  zwrot koszyka  "));
    // The tab in front and the space behind are both trimmed, so "\tKR/1 " is saved as "KR/1".
    form.DocumentEdit()->setText(QStringLiteral("\tKR/1 "));
    ASSERT_TRUE(form.Save()) << form.StatusText().toStdString();

    const TRevenueEntry &saved = form.Entry();
    EXPECT_EQ(saved.Id, 41);
    EXPECT_EQ(saved.CompanyId, 3);
    EXPECT_EQ(saved.Number, 7);
    EXPECT_EQ(saved.CreatedBy, QStringLiteral("anna"));
    EXPECT_EQ(saved.CreatedAt, QDateTime(QDate(2025, 5, 20), QTime(12, 0)));
    EXPECT_EQ(saved.SaleDate, QDate(2025, 6, 2));
    EXPECT_EQ(saved.Amount, TMoney::FromGrosze(-4050));
    EXPECT_EQ(saved.Description, QStringLiteral("zwrot koszyka"));
    EXPECT_EQ(saved.Document, QStringLiteral("KR/1"));
}

TEST_F(RevenueEntryForm, RefusesAnInvalidEntryAndFocusesItsField)
{
    TfrmRevenueEntry form(nullptr, StoredEntry(), {});
    form.show();

    // The amount is still the valid 123,45 here, so the refusal can come only from the missing
    // date.
    form.DateEdit()->Clear();
    EXPECT_FALSE(form.Save());
    EXPECT_EQ(form.StatusText(), QStringLiteral("Podaj datę sprzedaży."));
    EXPECT_TRUE(form.StatusIsError());
    EXPECT_EQ(form.focusWidget(), form.DateEdit());

    // The date is made valid again first, otherwise its message would hide the one about the
    // amount. A default TMoney is zero, which counts as no amount given.
    form.DateEdit()->SetDate(QDate(2025, 6, 1));
    form.AmountEdit()->SetValue(TMoney());
    EXPECT_FALSE(form.Save());
    EXPECT_EQ(
        form.StatusText(),
        QStringLiteral("Podaj kwotę sprzedaży (zwrot, bonifikata lub skonto - kwota ujemna)."));
    EXPECT_EQ(form.focusWidget(), form.AmountEdit());

    // Text that is no date is not taken for an empty date: the box says so and keeps it.
    form.AmountEdit()->SetValue(TMoney::FromZlote(10));
    // February has no 31st day. The box keeps the typed text so that the user can correct it, and
    // the message differs from the one for an empty date.
    form.DateEdit()->setText(QStringLiteral("31.02.2025"));
    EXPECT_FALSE(form.Save());
    EXPECT_EQ(form.StatusText(), TAppDateEdit::InvalidDateText());
    EXPECT_EQ(form.DateEdit()->text(), QStringLiteral("31.02.2025"));
    EXPECT_EQ(form.Entry().SaleDate, QDate(2025, 5, 20)) << "nothing is taken before a save";
}

TEST_F(RevenueEntryForm, ShowsTheLimitLineOfTheEditedDate)
{
    // Keeps a copy of each entry the window asks about, so both the number of questions and the
    // values asked can be checked.
    QList<TRevenueEntry> asked;
    const TRevenueInfoFunc info = [&asked](const TRevenueEntry &AEntry, bool &AIsWarning) {
        asked.append(AEntry);
        // Warns for June alone, so changing the date from May to June has to change the colour of
        // the line as well as its text.
        AIsWarning = AEntry.SaleDate.month() == 6;
        return QStringLiteral("Limit okresu %1").arg(AEntry.SaleDate.month());
    };
    TRevenueEntry entry = StoredEntry();
    TfrmRevenueEntry form(nullptr, entry, info);
    ASSERT_EQ(asked.size(), 1) << "filling asks once";
    EXPECT_EQ(form.InfoLabel()->text(), QStringLiteral("Limit okresu 5"));
    EXPECT_TRUE(InfoShown(form));
    EXPECT_EQ(TextColorOf(form.InfoLabel()), TAppTheme::TextColor());

    // An empty date belongs to no limit period, so the line is hidden and the callback is not
    // called.
    form.DateEdit()->Clear();
    EXPECT_FALSE(InfoShown(form));
    EXPECT_EQ(asked.size(), 1) << "no date, no question";

    form.DateEdit()->SetDate(QDate(2025, 6, 3));
    EXPECT_TRUE(InfoShown(form));
    EXPECT_EQ(form.InfoLabel()->text(), QStringLiteral("Limit okresu 6"));
    EXPECT_EQ(TextColorOf(form.InfoLabel()), TAppTheme::WarningColor());

    form.AmountEdit()->SetValue(TMoney::FromZlote(900));
    // One question from filling, one from the June date and one from the amount; clearing the date
    // added none.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked.last().Amount, TMoney::FromZlote(900)) << "the amount as edited";
    EXPECT_EQ(asked.last().Id, 41);
    // Typed amounts count at once, before the box is left or Enter saves the entry.
    form.AmountEdit()->selectAll();
    // The text was selected before, so the keys replace 900 instead of adding to it. "3600,5"
    // reads as 3600,50 zł, which is 360050 grosze, while Value() stays at the last amount taken.
    QTest::keyClicks(form.AmountEdit(), QStringLiteral("3600,5"));
    EXPECT_EQ(asked.last().Amount, TMoney::FromGrosze(360050));
    EXPECT_EQ(form.AmountEdit()->Value(), TMoney::FromZlote(900)) << "not taken yet";

    // WarningColor() is read again after the switch, so the label must follow the theme while the
    // window is open. Light mode is put back because the mode is shared state.
    TAppTheme::SetMode(tmDark, false);
    EXPECT_EQ(TextColorOf(form.InfoLabel()), TAppTheme::WarningColor());
    TAppTheme::SetMode(tmLight, false);

    // An empty callback means there is nothing to say about limits, so the line stays hidden with
    // a date and after a change of it.
    TfrmRevenueEntry silent(nullptr, entry, {});
    EXPECT_FALSE(InfoShown(silent));
    silent.DateEdit()->SetDate(QDate(2025, 6, 3));
    EXPECT_FALSE(InfoShown(silent));
}

// Execute is run three times on the same entry: cancelled by the button, cancelled by Esc, and
// saved after one refusal. Just the last may change the caller's entry.
TEST_F(RevenueEntryForm, ExecuteHandsBackTheEntryOnlyAfterASave)
{
    TRevenueEntry entry = StoredEntry();
    // Runs in place of the modal loop; what it returns is the result Execute judges.
    TfrmRevenueEntry::Exec = [](TfrmRevenueEntry &AForm) {
        EXPECT_EQ(AForm.InitialFocusControl(), AForm.AmountEdit());
        AForm.AmountEdit()->SetValue(TMoney::FromZlote(99));
        AForm.findChild<QPushButton *>(QStringLiteral("CancelButton"))->click();
        return AForm.result();
    };
    EXPECT_FALSE(TfrmRevenueEntry::Execute(entry, {}));
    EXPECT_EQ(entry.Amount, TMoney::FromGrosze(12345));

    // Esc is "Anuluj", also with an amount typed and not yet taken.
    TfrmRevenueEntry::Exec = [](TfrmRevenueEntry &AForm) {
        AForm.show();
        AForm.AmountEdit()->setFocus();
        QTest::keyClicks(AForm.AmountEdit(), QStringLiteral("99"));
        QTest::keyClick(AForm.AmountEdit(), Qt::Key_Escape);
        EXPECT_FALSE(AForm.isVisible());
        return AForm.result();
    };
    EXPECT_FALSE(TfrmRevenueEntry::Execute(entry, {}));
    EXPECT_EQ(entry.Amount, TMoney::FromGrosze(12345));

    TfrmRevenueEntry::Exec = [](TfrmRevenueEntry &AForm) {
        AForm.AmountEdit()->SetValue(TMoney());
        // A zero amount is refused, so the click must leave the result at mrNone; a modal loop
        // would go on running.
        AForm.SaveButton()->click();
        EXPECT_EQ(AForm.result(), int(mrNone)) << "an invalid entry keeps the window open";
        AForm.AmountEdit()->SetValue(TMoney::FromZlote(99));
        AForm.SaveButton()->click();
        return AForm.result();
    };
    EXPECT_TRUE(TfrmRevenueEntry::Execute(entry, {}));
    EXPECT_EQ(entry.Amount, TMoney::FromZlote(99));
    EXPECT_EQ(entry.Id, 41);
}

TEST_F(RevenueEntryForm, AnEntryTheStoreRefusesStaysInTheWindowAsTyped)
{
    TRevenueEntry entry;
    int attempts = 0;
    const TRevenueEntryStoreProc store = [&attempts](TRevenueEntry &AEntry) {
        // The counter is raised before the test, so the first call throws and the second one
        // stores. The keys are written to the procedure's argument, and Execute has to pass them
        // on to the caller.
        if (++attempts == 1)
            throw ERevenueError(QStringLiteral("Wpis nr 3 jest już w ewidencji roku 2025."));
        AEntry.Id = 12;
        AEntry.Number = 3;
    };
    TfrmRevenueEntry::Exec = [](TfrmRevenueEntry &AForm) {
        AForm.DateEdit()->SetDate(QDate(2025, 6, 10));
        AForm.AmountEdit()->SetValue(TMoney::FromZlote(150));
        AForm.DescriptionEdit()->setText(QStringLiteral("Wianek"));
        AForm.SaveButton()->click();
        // An exception from the store is treated like an invalid field: its text becomes the
        // status and the boxes keep what was typed, so a second click can succeed.
        EXPECT_EQ(AForm.result(), int(mrNone));
        EXPECT_EQ(AForm.StatusText(), QStringLiteral("Wpis nr 3 jest już w ewidencji roku 2025."));
        EXPECT_TRUE(AForm.StatusIsError());
        EXPECT_EQ(AForm.DescriptionEdit()->text(), QStringLiteral("Wianek"));
        EXPECT_EQ(AForm.AmountEdit()->Value(), TMoney::FromZlote(150));
        AForm.SaveButton()->click();
        return AForm.result();
    };
    ASSERT_TRUE(TfrmRevenueEntry::Execute(entry, {}, store));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(entry.Id, 12);
    EXPECT_EQ(entry.Number, 3);
    EXPECT_EQ(entry.Description, QStringLiteral("Wianek"));
}

} // namespace
