/*
 * Tests the register window against a real test database: its list and running totals, limit
 * periods, rights, printing and recovery from failures, and then a user's first day through
 * several windows. The main fixture saves a company, builds a repository for it and opens the
 * window with an editor, a question and a printer that record their calls. An entry goes from the
 * editor through the store procedure into the repository, and the window then reloads its list,
 * summary and periods. Some tests leave the real entry window in place and script it through its
 * static Exec hook. Static hooks and the date check interval outlive a window, so TearDown resets
 * them.
 */
#include "PrintTestSupport.h"
#include "RegisterTestDatabase.h"
#include "RegisterWindowTest.h"
#include "support/NativeWindows.h"
#include "support/TestSupport.h"

#include <database/uDbConnectionFactory.h>
#include <framework/uAppDateEdit.h>
#include <framework/uAppDateRange.h>
#include <framework/uAppDateText.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGridSearch.h>
#include <framework/uAppMoneyEdit.h>
#include <register/uCompanyForm.h>
#include <register/uCompanySelectForm.h>
#include <register/uRevenueEntryForm.h>
#include <register/uRevenueRegisterForm.h>
#include <register/uRevenueRegisterRepository.h>
#include <users/uUser.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <functional>

namespace {

// The first flag is the right to add and the last the right to print; the two between are for
// changing and deleting.
const TRevenueRegisterRights AllRights{true, true, true, true};
// A fixed day in the middle of June 2025, so that ranges such as this year and last month do not
// depend on the real clock.
const QDate Today{2025, 6, 15};

// Column indexes of the entries list in the order of creation, as GridGetValue and
// ColumnsByCreation take them. Hidden columns count too, so these are not positions on the screen.
enum { EntryId, EntryNumber, EntryDate, EntryAmount, EntryMonth, EntryQuarter, EntryRemaining };

// Rounds instead of cutting, because a product such as 1799.60 * 100 may fall a hair below the
// whole number and would lose a grosz.
TMoney Zl(double AValue)
{
    return TMoney::FromGrosze(qRound64(AValue * 100));
}

// A cell that holds no TMoney gives a default one, so a wrong column shows up as a zero amount and
// not as an error.
TMoney MoneyCell(const TAppGridView *AView, int ARow, int AColumn)
{
    return GridGetValue(AView, ARow, AColumn).value<TMoney>();
}

// Walks the records in the order they were loaded, whatever the sorting or filter of the view;
// ShownNumbers gives the visible order.
QList<int> Numbers(const TfrmRevenueRegister &AForm)
{
    QList<int> numbers;
    for (int row = 0; row < GridRowCount(AForm.EntriesView()); ++row)
        numbers.append(GridGetValue(AForm.EntriesView(), row, EntryNumber).toInt());
    return numbers;
}

// The numbers in the order the list shows them.
QList<int> ShownNumbers(const TfrmRevenueRegister &AForm)
{
    // Each view row is first translated to its record, because GridGetValue takes record indexes
    // and the two differ once the list is sorted or filtered.
    const TAppGridView *view = AForm.EntriesView();
    QList<int> numbers;
    for (int row = 0; row < view->ViewRowCount(); ++row)
        numbers.append(GridGetValue(view, view->ViewRow(row).Record, EntryNumber).toInt());
    return numbers;
}

// The middle of a shown cell of the record's row in the list's viewport.
QPoint RowPoint(const TAppGridView *AView, int ARecord)
{
    // A hidden column has an empty rectangle, so the loop goes on to the first column that is
    // really on the screen. A null point comes back when none is.
    const QAbstractItemModel *model = AView->Site()->model();
    const int row = AView->ViewRowOfRecord(ARecord);
    for (int column = 0; column < model->columnCount(); ++column) {
        const QRect rect = AView->Site()->visualRect(model->index(row, column));
        if (!rect.isEmpty())
            return rect.center();
    }
    return {};
}

// The logical section of the list's header that shows the caption.
int SectionOf(const TAppGridView *AView, const QString &ACaption)
{
    // Returns the logical index, which stays the same when columns are moved, or -1 when no column
    // has the caption.
    const QHeaderView *header = AView->Header();
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->model()->headerData(logical, Qt::Horizontal).toString() == ACaption)
            return logical;
    }
    return -1;
}

void ClickHeader(TAppGridView *AView, const QString &ACaption)
{
    QHeaderView *header = AView->Header();
    const int logical = SectionOf(AView, ACaption);
    // A fatal assertion leaves this helper but not the test that called it, so the checks after
    // the call still run.
    ASSERT_GE(logical, 0) << qPrintable(ACaption);
    // The position is already relative to the viewport that gets the click, and the middle of the
    // section keeps clear of the resize handles at its edges.
    const QPoint pos(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
                     header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
}

// Each test starts with one saved company and an empty register. Tests store entries first and
// open the window afterwards, so that it loads them.
class RevenueRegisterForm : public RegisterWindowTest
{
protected:
    void SetUp() override
    {
        RegisterWindowTest::SetUp();
        FCompany = RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl"));
        // Saving gives the company its Id, which the repository on the next line needs.
        FCompanies.Save(FCompany);
        FRepository = std::make_unique<TRevenueRegisterRepository>(&FDb.Connection(), FCompany.Id);
    }
    void TearDown() override
    {
        TfrmRevenueEntry::Exec = nullptr;
        // A test may shorten the interval, and the value is static, so it is put back for the
        // tests that follow.
        TfrmRevenueRegister::DateCheckIntervalMs = 60000;
        RegisterWindowTest::TearDown();
    }

    // Saves straight through the repository, past the window. The returned entry carries the Id
    // and number given by the save, which tests use to recognise its row.
    TRevenueEntry Store(const QDate &ADate, TMoney AAmount, const QString &ADescription = {})
    {
        TRevenueEntry entry;
        entry.SaleDate = ADate;
        entry.Amount = AAmount;
        entry.Description = ADescription;
        FRepository->SaveEntry(entry, QStringLiteral("anna"));
        return entry;
    }

    // The window with the test's editor, question and printer in place of the real ones.
    std::unique_ptr<TfrmRevenueRegister> Open(const TRevenueRegisterRights &ARights = AllRights,
                                              const QDate &AToday = Today)
    {
        auto form = std::make_unique<TfrmRevenueRegister>();
        // The callbacks capture the fixture, so a window made here must not outlive the test.
        // Without an FEdit the editor answers false, which the window takes as a cancelled edit.
        form->SetEntryEditor([this](TRevenueEntry &AEntry, const TRevenueEntryStoreProc &AStore) {
            // Recorded before FEdit changes anything, so FEdited shows what the window proposed
            // and not what was saved.
            FEdited.append(AEntry);
            return FEdit ? FEdit(AEntry, AStore) : false;
        });
        form->SetConfirm([this](const QString &AQuestion) {
            FQuestions.append(AQuestion);
            return FAnswer;
        });
        form->SetPrinter([this](const TPrintDocument &ADocument) {
            // Throws the exception type of the print reports, so the window's handling of a failed
            // printout can be tested without a printer.
            if (FPrintError)
                throw EPrintReportError(QString::fromUtf8(FPrintError));
            FPrinted.append(ADocument);
        });
        // The callbacks are set before the window gets its data, so nothing it does from here on
        // reaches a real dialog or printer.
        form->Initialize(FRepository.get(), FCompany, ARights, QStringLiteral("anna"), AToday);
        return form;
    }

    // Moving the table away makes reads and writes fail while the rows are kept; renaming it back
    // ends the failure with the data intact.
    void RenameTable(const QString &AFrom, const QString &ATo)
    {
        FDb.Connection().Exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(AFrom, ATo));
    }

    // Declared first and so destroyed last: the repositories below hold a pointer to its
    // connection.
    TRegisterTestDatabase FDb;
    TCompanyRepository FCompanies{&FDb.Connection()};
    TCompany FCompany;
    std::unique_ptr<TRevenueRegisterRepository> FRepository;

    // The test's editor. It may change the entry and return true, leaving the storing to the
    // window, or call the given procedure itself.
    std::function<bool(TRevenueEntry &, const TRevenueEntryStoreProc &)> FEdit;
    QList<TRevenueEntry> FEdited;
    QStringList FQuestions;
    // The answer to the window's questions; a test that wants a deletion to happen has to set it
    // to true.
    bool FAnswer = false;
    QList<TPrintDocument> FPrinted;
    const char *FPrintError = nullptr;
};

TEST_F(RevenueRegisterForm, AnEmptyRegisterShowsTodaysLimit)
{
    const auto form = Open();
    EXPECT_EQ(form->TitleText(), QStringLiteral("Kolvarina sprzedaży"));
    EXPECT_EQ(form->SubtitleText(), QStringLiteral("Jan (jan@example.pl)"));
    EXPECT_EQ(GridRowCount(form->EntriesView()), 0);
    // The current year is offered even with no entries, so its limit periods can be shown from the
    // first day.
    EXPECT_EQ(form->Years(), QList<int>{2025});
    EXPECT_EQ(form->YearCombo()->currentText(), QStringLiteral("2025"));
    EXPECT_EQ(form->Dates()->Preset(), drpThisYear);
    EXPECT_EQ(
        form->SummaryLabel()->text(),
        QStringLiteral(
            "Wpisy w zakresie: 0, sprzedaż: 0,00 zł. czerwiec 2025: przychód 0,00 zł z 3 499,50 zł limitu (0%)."));
    EXPECT_EQ(form->SummaryLabel()->toolTip(), form->SummaryLabel()->text());
    EXPECT_EQ(TextColorOf(form->SummaryLabel()), TAppTheme::TextColor());
    // The limit periods of the year are there with nothing in them.
    ASSERT_EQ(form->Periods().size(), 12);
    // Row 5 is June, counting the twelve monthly periods from 0. Column 4 holds the limit and
    // column 5 the percentage used.
    EXPECT_EQ(MoneyCell(form->PeriodsView(), 5, 4), Zl(3499.50));
    EXPECT_EQ(GridGetValue(form->PeriodsView(), 5, 5).toDouble(), 0.0);
    EXPECT_TRUE(form->StatusText().isEmpty());
}

// The window and its pages are built before it appears: only the window itself reaches the
// display.
TEST_F(RevenueRegisterForm, OpensAsOneWindow)
{
    Store(QDate(2025, 3, 1), Zl(100));
    // The counter is made before the window, so that a native window created while the form is
    // being built would be counted.
    TNativeWindowCount windows;
    const auto form = Open();
    EXPECT_EQ(windows.Created, 0);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(windows.Created, 1);
    EXPECT_EQ(GridRowCount(form->EntriesView()), 1);
}

// The work of the window is its list: the arrows choose an entry and Enter changes it.
TEST_F(RevenueRegisterForm, OpensOnTheEntriesSoThatEnterChangesTheChosenOne)
{
    Store(QDate(2025, 3, 1), Zl(100), QStringLiteral("Kosz"));
    const TRevenueEntry wreath = Store(QDate(2025, 3, 2), Zl(300), QStringLiteral("Wianek"));
    const auto form = Open();
    form->show();
    // Qt reports a focus widget only for the active window, so the window has to be activated
    // before the focus is checked.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_EQ(QApplication::focusWidget(), form->EntriesView()->Site());

    // End moves to the last row, the wreath. Enter must then edit that entry and not the first one
    // in the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(FEdited.size(), 1);
    EXPECT_EQ(FEdited.first().Id, wreath.Id);
}

TEST_F(RevenueRegisterForm, ShowsTheRangeWithTheRunningTotalsOfTheWholeRegister)
{
    Store(QDate(2024, 12, 20), Zl(500));
    Store(QDate(2025, 1, 20), Zl(200), QStringLiteral("druga"));
    Store(QDate(2025, 1, 10), Zl(100), QStringLiteral("pierwsza"));
    Store(QDate(2025, 2, 5), Zl(300));
    const auto form = Open();

    // Numbered in the order they were entered, shown in the order of the register.
    EXPECT_EQ(Numbers(*form), (QList<int>{2, 1, 3}));
    const TAppGridView *view = form->EntriesView();
    // The monthly limit in 2025, from which the remaining amounts below are taken.
    const TMoney january = Zl(3499.50);
    // January grows from 100 to 300, and February starts its month at 300 while the quarter goes
    // on to 600. The remaining amount follows the month, so February has 3499,50 - 300 = 3199,50
    // zł left and not 2899,50 zł.
    const struct
    {
        TMoney Month;
        TMoney Quarter;
        TMoney Remaining;
    } expected[] = {
        {Zl(100), Zl(100), january - Zl(100)},
        {Zl(300), Zl(300), january - Zl(300)},
        {Zl(300), Zl(600), Zl(3499.50) - Zl(300)},
    };
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(MoneyCell(view, row, EntryMonth), expected[row].Month) << row;
        EXPECT_EQ(MoneyCell(view, row, EntryQuarter), expected[row].Quarter) << row;
        EXPECT_EQ(MoneyCell(view, row, EntryRemaining), expected[row].Remaining) << row;
    }
    EXPECT_TRUE(form->SummaryLabel()->text().startsWith(
        QStringLiteral("Wpisy w zakresie: 3, sprzedaż: 600,00 zł. ")));

    // Numbers start again each year, so the entry of December 2024 is number 1 as well and comes
    // first. The February row moves from index 2 to 3.
    form->Dates()->SetPreset(drpAll);
    EXPECT_EQ(Numbers(*form), (QList<int>{1, 2, 1, 3}));
    EXPECT_EQ(MoneyCell(view, 3, EntryQuarter), Zl(600)) << "the same figures in every range";
    EXPECT_EQ(MoneyCell(view, 1, EntryMonth), Zl(100));

    form->Dates()->SetPreset(drpLastYear);
    ASSERT_EQ(form->Entries().size(), 1);
    EXPECT_EQ(form->Entries().first().SaleDate, QDate(2024, 12, 20));
    // The running totals are listed in step with the entries shown. The fourth quarter of 2024
    // holds the one sale of 500.
    EXPECT_EQ(form->ShownRunning().first().Quarter, Zl(500));
}

TEST_F(RevenueRegisterForm, AddingProposesADayOfTheRangeAndFocusesTheNewRow)
{
    const auto form = Open();
    // Today is proposed when the range contains it, otherwise the last day of the range: with last
    // year shown on 15 June 2025 that is 31 December 2024.
    const struct
    {
        TAppDateRangePreset Preset;
        QDate Proposed;
    } proposals[] = {
        {drpThisYear, Today},
        {drpAll, Today},
        {drpLastYear, QDate(2024, 12, 31)},
        {drpLastMonth, QDate(2025, 5, 31)},
    };
    for (const auto &c : proposals) {
        form->Dates()->SetPreset(c.Preset);
        FEdited.clear();
        EXPECT_FALSE(form->AddEntry()) << "cancelled";
        ASSERT_EQ(FEdited.size(), 1);
        EXPECT_EQ(FEdited.first().SaleDate, c.Proposed) << c.Preset;
        // An Id of 0 marks an entry that has not been stored yet.
        EXPECT_EQ(FEdited.first().Id, 0);
    }
    EXPECT_TRUE(form->AllEntries().isEmpty());
    EXPECT_TRUE(form->StatusText().isEmpty());

    form->Dates()->SetPreset(drpThisYear);
    // An editor that leaves the storing to the window, and one that stores the entry itself.
    FEdit = [](TRevenueEntry &AEntry, const TRevenueEntryStoreProc &) {
        // The date is left as proposed, so this entry is dated today; returning true without
        // calling the procedure makes the window store it.
        AEntry.Amount = Zl(250);
        return true;
    };
    ASSERT_TRUE(form->AddEntry());
    EXPECT_EQ(form->StatusText(), QStringLiteral("Dodano wpis nr 1."));
    EXPECT_FALSE(form->StatusIsError());
    FEdit = [](TRevenueEntry &AEntry, const TRevenueEntryStoreProc &AStore) {
        AEntry.SaleDate = QDate(2025, 2, 1);
        AEntry.Amount = Zl(100);
        // The entry is stored inside the editor here. The window must notice that and not save it
        // again when the editor returns true, which the count of two entries below checks.
        AStore(AEntry);
        return true;
    };
    ASSERT_TRUE(form->AddEntry());
    EXPECT_EQ(form->StatusText(), QStringLiteral("Dodano wpis nr 2."));
    ASSERT_EQ(form->AllEntries().size(), 2) << "stored once";
    // The list leaves the creator out; the stored row names the window's user.
    TRevenueEntry stored;
    ASSERT_TRUE(FRepository->FindById(form->AllEntries().at(1).Id, stored));
    EXPECT_EQ(stored.CreatedBy, QStringLiteral("anna"));
    // Checked before it is used as an index, since -1 would make at() fail.
    ASSERT_GE(form->SelectedIndex(), 0);
    EXPECT_EQ(form->Entries().at(form->SelectedIndex()).Number, 2);
    EXPECT_EQ(form->Entries().at(form->SelectedIndex()).SaleDate, QDate(2025, 2, 1));

    // Outside the range: stored and reported, but there is no row to focus.
    form->Dates()->SetPreset(drpThisMonth);
    FEdit = [](TRevenueEntry &AEntry, const TRevenueEntryStoreProc &) {
        // March lies outside the June range set above, so after the reload the new entry is among
        // AllEntries but not among Entries.
        AEntry.SaleDate = QDate(2025, 3, 1);
        AEntry.Amount = Zl(40);
        return true;
    };
    ASSERT_TRUE(form->AddEntry());
    EXPECT_EQ(form->StatusText(), QStringLiteral("Dodano wpis nr 3."));
    EXPECT_EQ(form->SelectedIndex(), -1);
    EXPECT_EQ(form->AllEntries().size(), 3);
}

TEST_F(RevenueRegisterForm, ChangesAndDeletesTheFocusedRecordWhateverTheSortAndSearch)
{
    Store(QDate(2025, 3, 1), Zl(100), QStringLiteral("Kosz"));
    const TRevenueEntry wreath = Store(QDate(2025, 3, 2), Zl(300), QStringLiteral("Wianek"));
    const TRevenueEntry big = Store(QDate(2025, 3, 3), Zl(200), QStringLiteral("Kosz duży"));
    const auto form = Open();
    TAppGridView *view = form->EntriesView();

    // Descending amounts put the wreath's 300 on top, although it is the second record. View row
    // and record index therefore differ in the edit below.
    view->SetSortOrder(view->ColumnsByCreation().at(EntryAmount), TAppGridSortOrder::Descending);
    ASSERT_TRUE(view->FocusViewRow(0));
    FEdit = [](TRevenueEntry &AEntry, const TRevenueEntryStoreProc &AStore) {
        // Dropping the amount to 50 moves the wreath from the top of the sorted list to the
        // bottom. The selection has to follow the entry and not stay on the row.
        AEntry.Amount = Zl(50);
        AStore(AEntry);
        return true;
    };
    ASSERT_TRUE(form->EditEntry(form->SelectedIndex()));
    ASSERT_EQ(FEdited.size(), 1);
    EXPECT_EQ(FEdited.first().Id, wreath.Id) << "the largest amount was on top";
    EXPECT_EQ(form->StatusText(), QStringLiteral("Zapisano wpis nr 2."));
    EXPECT_EQ(form->Entries().at(form->SelectedIndex()).Id, wreath.Id);
    EXPECT_EQ(form->Entries().at(form->SelectedIndex()).Amount, Zl(50));

    // The window's search box filters the entries, not the limit periods.
    QLineEdit *search = form->GridSearch()->Edit();
    // The search ignores case: "DUŻY" has to find "Kosz duży", with the Polish letter compared
    // correctly too.
    search->setText(QStringLiteral("DUŻY"));
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(view->VisibleRecordCount(), 1);
    EXPECT_EQ(form->PeriodsView()->VisibleRecordCount(), 12);
    ASSERT_TRUE(view->FocusViewRow(0));
    // The index points into Entries and not into the filtered view, where the same entry is row 0.
    // A declined deletion changes nothing, so it is used again below.
    const int index = form->SelectedIndex();
    ASSERT_EQ(form->Entries().at(index).Id, big.Id);
    // FAnswer is still false, so the question is asked and the entry kept.
    EXPECT_FALSE(form->DeleteEntry(index));
    EXPECT_EQ(FQuestions, QStringList{QStringLiteral("Usunąć wpis nr 3 z %1 na kwotę 200,00 zł?")
                                          .arg(TAppDateText::FormatDate(QDate(2025, 3, 3)))});
    EXPECT_EQ(form->AllEntries().size(), 3);

    FAnswer = true;
    ASSERT_TRUE(form->DeleteEntry(index));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Usunięto wpis nr 3."));
    // The deleted entry takes the selection with it; no neighbouring row is chosen, so a second
    // deletion cannot hit another entry by accident.
    EXPECT_EQ(form->SelectedIndex(), -1);
    EXPECT_EQ(form->AllEntries().size(), 2);
    TRevenueEntry gone;
    EXPECT_FALSE(FRepository->FindById(big.Id, gone));
}

// Uses real clicks and keys on a shown window, as cell rectangles and the header's geometry need a
// layout that has been carried out.
TEST_F(RevenueRegisterForm, HeaderClicksSortAndTypingFindsInTheColumnsShown)
{
    // An entry of the year before (not in the range shown), so that no entry's hidden key
    // equals its number.
    Store(QDate(2024, 3, 1), Zl(50));
    Store(QDate(2025, 3, 1), Zl(100), QStringLiteral("Kosz"));
    Store(QDate(2025, 3, 2), Zl(300), QStringLiteral("Wianek"));
    Store(QDate(2025, 3, 3), Zl(200), QStringLiteral("Bukiet"));
    {
        // This window lives in a block of its own: it is closed and destroyed before the second
        // one opens, which then has to find the kept layout.
        const auto form = Open();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        TAppGridView *view = form->EntriesView();
        QHeaderView *header = view->Header();
        ASSERT_EQ(ShownNumbers(*form), (QList<int>{1, 2, 3}));

        // The amounts of entries 1, 2 and 3 are 100, 300 and 200, so ascending order gives 1, 3,
        // 2, and a second click turns it into 2, 3, 1.
        ClickHeader(view, QStringLiteral("Kwota sprzedaży"));
        EXPECT_EQ(ShownNumbers(*form), (QList<int>{1, 3, 2}));
        EXPECT_TRUE(header->isSortIndicatorShown());
        EXPECT_EQ(header->sortIndicatorSection(),
                  SectionOf(view, QStringLiteral("Kwota sprzedaży")));
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
        ClickHeader(view, QStringLiteral("Kwota sprzedaży"));
        EXPECT_EQ(ShownNumbers(*form), (QList<int>{2, 3, 1}));
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

        // A cell the user clicked: typing looks in its column.
        const QModelIndex kosz = view->Site()->model()->index(
            view->ViewRowOfRecord(0), SectionOf(view, QStringLiteral("Opis")));
        // The click chooses the column as well as the row, and the typing below depends on that
        // column.
        QTest::mouseClick(view->Site()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->Site()->visualRect(kosz).center());
        ASSERT_EQ(form->Entries().at(form->SelectedIndex()).Description, QStringLiteral("Kosz"));
        // The search starts from "Kosz" and ignores case, so "wi" has to move the selection to
        // "Wianek".
        QTest::keyClicks(view->Site(), QStringLiteral("wi"));
        EXPECT_EQ(form->Entries().at(form->SelectedIndex()).Description, QStringLiteral("Wianek"));
        form->close();
    }
    // The order is kept with the list's layout.
    const auto form = Open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(ShownNumbers(*form), (QList<int>{2, 3, 1}));
    EXPECT_EQ(form->EntriesView()->Header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The row the window focused: typing looks in "Lp.", the first column shown, not in the
    // hidden key before it.
    ASSERT_TRUE(form->EntriesView()->FocusViewRow(0));
    form->EntriesView()->Site()->setFocus();
    // No mouse click has chosen a column in this window. If the hidden key were searched, an exact
    // match for "3" would be an entry with another number.
    QTest::keyClicks(form->EntriesView()->Site(), QStringLiteral("3"));
    ASSERT_GE(form->SelectedIndex(), 0);
    EXPECT_EQ(form->Entries().at(form->SelectedIndex()).Number, 3);
}

TEST_F(RevenueRegisterForm, AnEntryAnotherProgramDeletedIsNamedGoneAndTheListReloaded)
{
    Store(QDate(2025, 3, 1), Zl(100), QStringLiteral("Kosz"));
    const TRevenueEntry wreath = Store(QDate(2025, 3, 2), Zl(300), QStringLiteral("Wianek"));
    const auto form = Open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_EQ(GridRowCount(form->EntriesView()), 2);
    // Deleted through the fixture's repository, so the open window is not told and still lists
    // both entries.
    ASSERT_TRUE(FRepository->DeleteEntry(wreath.Id)); // by another program

    const QModelIndex row = form->EntriesView()->Site()->model()->index(
        form->EntriesView()->ViewRowOfRecord(1),
        SectionOf(form->EntriesView(), QStringLiteral("Opis")));
    QTest::mouseClick(form->EntriesView()->Site()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      form->EntriesView()->Site()->visualRect(row).center());
    // Makes sure the click chose the row that is already gone, or the deletion below would remove
    // the other entry.
    ASSERT_EQ(form->Entries().at(form->SelectedIndex()).Id, wreath.Id);
    FAnswer = true;
    QTest::mouseClick(form->DeleteEntryButton(), Qt::LeftButton);
    // The loss is noticed after the user has confirmed, when the delete itself finds no row. The
    // window then reports it and reloads, which leaves entry 1 alone in the list.
    EXPECT_EQ(FQuestions.size(), 1);
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Wpis ewidencji nie istnieje - mógł zostać usunięty."));
    EXPECT_TRUE(form->StatusIsError());
    EXPECT_EQ(Numbers(*form), QList<int>{1});
    EXPECT_EQ(form->SelectedIndex(), -1);
}

TEST_F(RevenueRegisterForm, EveryCommandNeedsItsRight)
{
    Store(QDate(2025, 3, 1), Zl(100));
    const QString noChange = QStringLiteral("Brak prawa zmian - kolvarina tylko do podglądu.");
    const QString noPrint = QStringLiteral("Brak prawa wydruku ewidencji.");
    using R = TRevenueRegisterRights;
    // The strings are the statuses expected from each command, an empty one meaning that the
    // command is allowed. No case grants changing or deleting, so these must be refused in each of
    // them.
    const struct
    {
        const char *Who;
        R Rights;
        QString Add, Edit, Delete, Print;
    } cases[] = {
        {"nothing", R{}, noChange, noChange, noChange, noPrint},
        {"adding only", R{true, false, false, false}, QString(), noChange, noChange, noPrint},
        {"printing only", R{false, false, false, true}, noChange, noChange, noChange, QString()},
    };
    // The editor cancels, so an allowed command to add leaves no entry and no status behind, and
    // every case starts with the same single row.
    FEdit = [](TRevenueEntry &, const TRevenueEntryStoreProc &) { return false; };
    FAnswer = false;
    for (const auto &c : cases) {
        const auto form = Open(c.Rights);
        form->show();
        // A row is focused first, so that a refusal comes from the missing right and not from the
        // missing selection.
        form->EntriesView()->FocusRecord(0);
        FEdited.clear();
        FQuestions.clear();
        FPrinted.clear();
        // The status is cleared before each group of commands, so that a message left by the
        // previous one cannot satisfy the next check.
        form->SetStatus(QString());
        form->AddEntryButton()->click();
        EXPECT_EQ(form->StatusText(), c.Add) << c.Who;
        EXPECT_EQ(FEdited.size(), c.Add.isEmpty() ? 1 : 0) << c.Who;

        // "Zmień", a double click and Enter in the list.
        FEdited.clear();
        form->SetStatus(QString());
        form->EditEntryButton()->click();
        EXPECT_EQ(form->StatusText(), c.Edit) << c.Who;
        form->SetStatus(QString());
        // The double click and Enter go to the list itself and must pass the same check of rights
        // as the button.
        QTest::mouseDClick(form->EntriesView()->Site()->viewport(), Qt::LeftButton, {},
                           RowPoint(form->EntriesView(), 0));
        EXPECT_EQ(form->StatusText(), c.Edit) << c.Who;
        form->SetStatus(QString());
        QTest::keyClick(form->EntriesView()->Site(), Qt::Key_Return);
        EXPECT_EQ(form->StatusText(), c.Edit) << c.Who;
        EXPECT_TRUE(FEdited.isEmpty()) << c.Who;

        form->SetStatus(QString());
        form->DeleteEntryButton()->click();
        EXPECT_EQ(form->StatusText(), c.Delete) << c.Who;
        // A refused deletion must stop before the question; the user is not asked to confirm what
        // he may not do.
        EXPECT_TRUE(FQuestions.isEmpty()) << c.Who;

        form->SetStatus(QString());
        form->PrintButton()->click();
        EXPECT_EQ(form->StatusText(), c.Print) << c.Who;
        form->PrintYearButton()->click();
        EXPECT_EQ(form->StatusText(), c.Print) << c.Who;
        // Two documents when printing is allowed: the range and the year.
        EXPECT_EQ(FPrinted.size(), c.Print.isEmpty() ? 2 : 0) << c.Who;
        EXPECT_EQ(form->AllEntries().size(), 1) << c.Who;
    }

    // The form with one edit flag: it grants the three changes, and printing.
    auto flagged = std::make_unique<TfrmRevenueRegister>();
    // This overload takes a single bool in place of the rights. With false the three changes are
    // withheld while printing stays allowed.
    flagged->Initialize(FRepository.get(), FCompany, false, QStringLiteral("anna"), Today);
    EXPECT_FALSE(flagged->AddEntry());
    EXPECT_EQ(flagged->StatusText(), noChange);
    EXPECT_FALSE(flagged->CanEdit());
    EXPECT_TRUE(flagged->Rights().Print);

    // With the right, a change needs a row.
    const auto form = Open();
    // Clearing the focus makes SelectedIndex() return -1. That and the index 5, past the only
    // entry, get the same request to choose a row.
    form->EntriesView()->ClearFocus();
    EXPECT_FALSE(form->EditEntry(form->SelectedIndex()));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Wybierz wpis na liście."));
    EXPECT_FALSE(form->DeleteEntry(5));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Wybierz wpis na liście."));
}

TEST_F(RevenueRegisterForm, PrintsTheRangeAndTheYearOfItsEnd)
{
    Store(QDate(2024, 11, 5), Zl(120), QStringLiteral("Jesień"));
    Store(QDate(2025, 2, 1), Zl(80), QStringLiteral("Zima"));
    const auto form = Open();
    // The expected printouts are built from these same entries, so the comparison covers which
    // range or year the window chose and not the wording of the printout.
    const TRevenueEntries all = FRepository->GetEntries();

    ASSERT_TRUE(form->Print());
    ASSERT_TRUE(form->PrintYear());
    // The annual summary follows the year in which the range ends, so last year's range gives
    // 2024.
    form->Dates()->SetPreset(drpLastYear);
    ASSERT_TRUE(form->PrintYear());
    form->Dates()->SetPreset(drpAll);
    ASSERT_TRUE(form->Print());
    ASSERT_TRUE(form->PrintYear());
    ASSERT_EQ(FPrinted.size(), 5);
    EXPECT_EQ(FPrinted.at(0).Text(),
              BuildRegisterPrintout(FCompany, QDate(2025, 1, 1), QDate(2025, 12, 31), all).Text());
    EXPECT_EQ(FPrinted.at(1).Text(), BuildAnnualSummary(FCompany, 2025, all).Text());
    EXPECT_EQ(FPrinted.at(2).Text(), BuildAnnualSummary(FCompany, 2024, all).Text());
    // Null dates stand for a range without bounds, which is what the preset for all dates gives.
    EXPECT_EQ(FPrinted.at(3).Text(), BuildRegisterPrintout(FCompany, QDate(), QDate(), all).Text());
    EXPECT_EQ(FPrinted.at(4).Text(), BuildAnnualSummary(FCompany, 2025, all).Text())
        << "without an end of the range: this year";

    // Chooses 2024 on the limit tab, the first year in the list. The summary printed next must
    // still be for 2025.
    form->YearCombo()->setCurrentIndex(0);
    ASSERT_TRUE(form->PrintYear());
    EXPECT_EQ(FPrinted.last().Title, FPrinted.at(4).Title) << "the limit tab's year is not used";

    // From here on the printer throws; Print has to turn the exception into an error status and a
    // false result.
    FPrintError = "Wydruk \"Uproszczona kolvarina sprzedaży\" przekracza 2000 stron.";
    EXPECT_FALSE(form->Print());
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Wydruk \"Uproszczona kolvarina sprzedaży\" przekracza 2000 stron."));
    EXPECT_TRUE(form->StatusIsError());
}

TEST_F(RevenueRegisterForm, TheLimitTabKeepsItsYearAcrossReloads)
{
    const TRevenueEntry old = Store(QDate(2023, 5, 10), Zl(1800));
    Store(QDate(2025, 4, 1), Zl(100));
    const auto form = Open();
    EXPECT_EQ(form->Years(), (QList<int>{2023, 2025}));
    EXPECT_EQ(form->YearCombo()->currentText(), QStringLiteral("2025"));

    // The years are listed in ascending order, so index 0 is 2023. The periods on the tab must be
    // rebuilt for it without a reload.
    form->YearCombo()->setCurrentIndex(0);
    ASSERT_EQ(form->Periods().size(), 12);
    const TAppGridView *periods = form->PeriodsView();
    EXPECT_EQ(GridGetValue(periods, 4, 2).toString(), QStringLiteral("maj 2023"));
    EXPECT_EQ(MoneyCell(periods, 4, 3), Zl(1800));
    EXPECT_EQ(MoneyCell(periods, 4, 4), Zl(1745));
    // The rule beside the periods is the one they apply.
    const QLabel *rule = form->findChild<QLabel *>(QStringLiteral("lblLimitRule"));
    ASSERT_TRUE(rule);
    EXPECT_EQ(
        rule->text(),
        QStringLiteral(
            "Od 2026 r. limit - 225% minimalnego wynagrodzenia w kwartale; wcześniej - w miesiącu (75%, do czerwca 2023 r. - 50%). Przekroczenie: wniosek o wpis do CEIDG w ciągu 7 dni."));
    // 1800 of 1745 is 103.15 %, kept to one decimal place as 103.2. The remaining 1745 - 1800 =
    // -55 stays negative and is not cut to zero.
    EXPECT_DOUBLE_EQ(GridGetValue(periods, 4, 5).toDouble(), 103.2);
    EXPECT_EQ(MoneyCell(periods, 4, 6), Zl(-55));
    // The day on which the running total of the month passed the limit, here the date of its
    // single sale.
    EXPECT_EQ(GridGetValue(periods, 4, 7).toDate(), QDate(2023, 5, 10));
    EXPECT_TRUE(GridGetValue(periods, 3, 7).isNull()) << "no day of passing: an empty cell";

    // A reload rebuilds the list of years and must choose 2023 again instead of going back to the
    // current year.
    ASSERT_TRUE(form->LoadData());
    EXPECT_EQ(form->YearCombo()->currentText(), QStringLiteral("2023"));

    FAnswer = true;
    // The range has to cover all dates, because DeleteEntry takes an index into the shown entries
    // and the old one is outside this year.
    form->Dates()->SetPreset(drpAll);
    ASSERT_EQ(form->Entries().first().Id, old.Id);
    ASSERT_TRUE(form->DeleteEntry(0));
    // With its last entry gone, 2023 leaves the list, so the choice cannot be kept and falls back
    // to the current year.
    EXPECT_EQ(form->Years(), QList<int>{2025});
    EXPECT_EQ(form->YearCombo()->currentText(), QStringLiteral("2025"));
    EXPECT_EQ(form->Periods().first().Rule.PeriodStart, QDate(2025, 1, 1));
}

TEST_F(RevenueRegisterForm, TheEntryWindowsLimitLineCountsTheEntryOnlyInItsPeriod)
{
    const TRevenueEntry may = Store(QDate(2025, 5, 10), Zl(2000));
    Store(QDate(2025, 6, 2), Zl(1000));
    const auto form = Open();

    TRevenueEntry moved = may;
    // Keeps the Id of the stored May entry. Its 2000 now counts in June, next to the 1000 already
    // there: 3000 of 3499,50 is 85.7 %, shown as 85 because the percentage is cut and not rounded.
    moved.SaleDate = QDate(2025, 6, 20);
    TRevenueEntry added;
    // A new entry without an Id is added to what May already holds: 2000 + 100 = 2100.
    added.SaleDate = QDate(2025, 5, 20);
    added.Amount = Zl(100);
    TRevenueEntry over = added;
    over.SaleDate = QDate(2025, 6, 3);
    // 1000 + 2600 = 3600, above the limit, so the text gets its extra sentence.
    over.Amount = Zl(2600);
    // 80 % of 3 499,50 zł is 2 799,60 zł: the warning starts there, not a grosz earlier.
    TRevenueEntry atEighty = over;
    // With the 1000 stored in June this makes exactly 2799,60. The next case, at 2799,59, is
    // 79.9997 % and is shown as 79 without a warning.
    atEighty.Amount = Zl(1799.60);
    TRevenueEntry belowEighty = over;
    belowEighty.Amount = Zl(1799.59);
    TRevenueEntry undated = added;
    // Without a date no period can be chosen, so the text is empty and there is no warning.
    undated.SaleDate = QDate();

    const struct
    {
        const char *Name;
        TRevenueEntry Entry;
        const char *Text;
        bool Warning;
    } cases[] = {
        {"moved to June", moved,
         "Razem z tym wpisem - czerwiec 2025: przychód 3 000,00 zł z 3 499,50 zł limitu (85%).",
         true},
        {"new in May", added,
         "Razem z tym wpisem - maj 2025: przychód 2 100,00 zł z 3 499,50 zł limitu (60%).", false},
        {"over the limit", over,
         "Razem z tym wpisem - czerwiec 2025: przychód 3 600,00 zł z 3 499,50 zł limitu (102%). Limit przekroczony!",
         true},
        {"exactly 80 %", atEighty,
         "Razem z tym wpisem - czerwiec 2025: przychód 2 799,60 zł z 3 499,50 zł limitu (80%).",
         true},
        {"a grosz below 80 %", belowEighty,
         "Razem z tym wpisem - czerwiec 2025: przychód 2 799,59 zł z 3 499,50 zł limitu (79%).",
         false},
        {"no date", undated, "", false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected value, so LimitInfo has to set the flag in every
        // case and cannot pass by leaving it alone.
        bool warning = !c.Warning;
        EXPECT_EQ(form->LimitInfo(c.Entry, warning), QString::fromUtf8(c.Text)) << c.Name;
        EXPECT_EQ(warning, c.Warning) << c.Name;
    }
}

TEST_F(RevenueRegisterForm, AFailedReloadAfterASaveIsReportedWithTheSave)
{
    Store(QDate(2025, 6, 1), Zl(3000));
    const auto form = Open();
    QString readError;
    // The entry is stored first and the table moved away afterwards, so the save succeeds and the
    // window's reload fails.
    FEdit = [&](TRevenueEntry &AEntry, const TRevenueEntryStoreProc &AStore) {
        AEntry.Amount = Zl(10);
        AStore(AEntry);
        RenameTable(QStringLiteral("kolvarina_sprzedazy"), QStringLiteral("przeniesiona"));
        // Takes the text of the same failure straight from the repository, so the status can be
        // compared without repeating the database's wording here.
        readError = MessageOf([this] { FRepository->GetEntries(); });
        return true;
    };
    ASSERT_TRUE(form->AddEntry()) << "the entry was stored";
    ASSERT_FALSE(readError.isEmpty());
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Dodano wpis nr 2. Nie można odświeżyć listy wpisów: ") + readError);
    EXPECT_TRUE(form->StatusIsError());
    // The entries read earlier no longer count as loaded. The summary, the periods and the
    // commands below must say so instead of showing old figures.
    EXPECT_FALSE(form->IsLoaded());
    EXPECT_EQ(
        form->SummaryLabel()->text(),
        QStringLiteral(
            "Nie wczytano wpisów ewidencji - nie można pokazać sprzedaży ani limitu przychodu."));
    EXPECT_EQ(TextColorOf(form->SummaryLabel()), TAppTheme::ErrorColor());
    EXPECT_TRUE(form->Periods().isEmpty()) << "no period claims an untouched limit";

    bool warning = false;
    TRevenueEntry next;
    next.SaleDate = QDate(2025, 6, 20);
    next.Amount = Zl(100);
    EXPECT_EQ(
        form->LimitInfo(next, warning),
        QStringLiteral("Nie można obliczyć limitu przychodu - nie wczytano wpisów ewidencji."));
    // A limit that cannot be worked out is reported as a warning, so the user does not take it for
    // a low one.
    EXPECT_TRUE(warning);
    EXPECT_FALSE(form->Print());
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Nie można drukować - nie wczytano wpisów ewidencji: ") + readError);
    EXPECT_TRUE(FPrinted.isEmpty());

    // Once the table is back, a plain reload is enough to recover. It also brings in the entry
    // stored before the failure: 3000 + 10 = 3010.
    RenameTable(QStringLiteral("przeniesiona"), QStringLiteral("kolvarina_sprzedazy"));
    ASSERT_TRUE(form->LoadData());
    EXPECT_EQ(form->AllEntries().size(), 2);
    EXPECT_TRUE(form->SummaryLabel()->text().startsWith(
        QStringLiteral("Wpisy w zakresie: 2, sprzedaż: 3 010,00 zł. ")));
}

TEST_F(RevenueRegisterForm, ADamagedRowIsLeftOutAndNamedInTheStatus)
{
    Store(QDate(2025, 6, 1), Zl(3000));
    const TRevenueEntry damaged = Store(QDate(2025, 6, 2), Zl(20));
    // Writes the text into the row with SQL, because an entry saved through the repository has a
    // TMoney and could not hold it.
    FDb.Connection().Exec(
        QStringLiteral("UPDATE kolvarina_sprzedazy SET kwota = 'x' WHERE id = :id"),
        {{QStringLiteral("id"), damaged.Id}});
    // The message gives both the number and the Id, so the row can be found in the database
    // although the list leaves it out.
    const QString skipped =
        QStringLiteral(
            "Pominięto uszkodzony wpis nr 2 (identyfikator %1): Wartość \"x\" nie jest kwotą.")
            .arg(damaged.Id);

    const auto form = Open();
    EXPECT_TRUE(form->IsLoaded());
    EXPECT_EQ(GridRowCount(form->EntriesView()), 1);
    EXPECT_EQ(form->StatusText(), skipped);
    EXPECT_TRUE(form->StatusIsError());
    EXPECT_TRUE(form->SummaryLabel()->text().startsWith(
        QStringLiteral("Wpisy w zakresie: 1, sprzedaż: 3 000,00 zł. ")));

    // The damaged row still occupies number 2, so the new entry gets 3. The reload finds the
    // damage again, and its message is joined to the one about the save.
    FEdit = [](TRevenueEntry &AEntry, const TRevenueEntryStoreProc &AStore) {
        AEntry.Amount = Zl(10);
        AStore(AEntry);
        return true;
    };
    QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("btnAdd")), Qt::LeftButton);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Dodano wpis nr 3. ") + skipped);
    EXPECT_EQ(GridRowCount(form->EntriesView()), 2);
}

TEST_F(RevenueRegisterForm, AnEntryTheDatabaseRefusesStaysInTheEntryWindow)
{
    Store(QDate(2025, 6, 1), Zl(3000));
    // Made without Open(), so the window keeps its own editor and AddEntry goes through the real
    // entry window, scripted by Exec below.
    auto form = std::make_unique<TfrmRevenueRegister>();
    form->Initialize(FRepository.get(), FCompany, AllRights, QStringLiteral("anna"), Today);
    int attempts = 0;
    TfrmRevenueEntry::Exec = [&](TfrmRevenueEntry &AEntryForm) {
        EXPECT_EQ(AEntryForm.DateEdit()->Date(), Today);
        AEntryForm.AmountEdit()->SetValue(Zl(200));
        AEntryForm.DescriptionEdit()->setText(QStringLiteral("Wianek"));
        // June already has 3000, so a new 200 makes 3200, which is 91.4 % of the limit and is
        // shown as 91. This is the window's LimitInfo reaching the entry window as its callback.
        EXPECT_EQ(
            AEntryForm.InfoLabel()->text(),
            QStringLiteral(
                "Razem z tym wpisem - czerwiec 2025: przychód 3 200,00 zł z 3 499,50 zł limitu (91%)."));
        EXPECT_TRUE(AEntryForm.InfoIsWarning());

        // The table goes away while the entry window is open, so the refusal comes from the store
        // procedure and not from the check of the fields.
        RenameTable(QStringLiteral("kolvarina_sprzedazy"), QStringLiteral("przeniesiona"));
        AEntryForm.SaveButton()->click();
        ++attempts;
        EXPECT_EQ(AEntryForm.result(), int(mrNone)) << "the window stays open";
        EXPECT_TRUE(AEntryForm.StatusIsError());
        EXPECT_FALSE(AEntryForm.StatusText().isEmpty());
        EXPECT_EQ(AEntryForm.DescriptionEdit()->text(), QStringLiteral("Wianek"));
        EXPECT_EQ(AEntryForm.AmountEdit()->Value(), Zl(200));

        // The table is put back before the second click; the entry is saved from the boxes as they
        // stand, with nothing typed again.
        RenameTable(QStringLiteral("przeniesiona"), QStringLiteral("kolvarina_sprzedazy"));
        AEntryForm.SaveButton()->click();
        ++attempts;
        return AEntryForm.result();
    };
    ASSERT_TRUE(form->AddEntry());
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Dodano wpis nr 2."));
    ASSERT_EQ(form->AllEntries().size(), 2) << "stored once";
    EXPECT_EQ(form->Entries().at(form->SelectedIndex()).Description, QStringLiteral("Wianek"));
}

namespace {

// A real SQLite session that notes, for each statement and each begin, whether the wait
// cursor was on when it started, and so while it waited for another program's lock.
class TCursorWatchSession : public IDbSession
{
public:
    // Takes over the inner session but only refers to the list, which must therefore live as long
    // as the session does.
    TCursorWatchSession(std::unique_ptr<IDbSession> AInner, QList<bool> &ACursors)
        : FInner(std::move(AInner))
        , FCursors(ACursors)
    {}
    TDbResult Execute(const TDbStatement &AStatement) override
    {
        // Noted before the call is passed on, because the wait for a lock happens inside it and
        // the cursor must be on by then.
        Note();
        return FInner->Execute(AStatement);
    }
    void ExecuteRows(const TDbStatement &AStatement, const TDbRowVisitor &AVisit) override
    {
        Note();
        FInner->ExecuteRows(AStatement, AVisit);
    }
    void Begin() override
    {
        Note();
        FInner->Begin();
    }
    // Commit, Rollback and the handle are passed through without a note; the list covers
    // statements and begins.
    void Commit() override { FInner->Commit(); }
    void Rollback() override { FInner->Rollback(); }
    void *SqliteHandle() override { return FInner->SqliteHandle(); }

private:
    void Note()
    {
        // overrideCursor() is null when no cursor is set, and another shape does not count as
        // waiting either.
        const QCursor *cursor = QGuiApplication::overrideCursor();
        FCursors.append(cursor && cursor->shape() == Qt::WaitCursor);
    }

    std::unique_ptr<IDbSession> FInner;
    QList<bool> &FCursors;
};

} // namespace

TEST_F(RevenueRegisterForm, ASaveThatMeetsABusyDatabaseWaitsVisiblyAndKeepsTheTypedEntry)
{
    QList<bool> cursors;
    // The engine's own wait is cut short; the program's wait for a lock nobody gives up is
    // still its own.
    TDbConnectionFactory::SetSessionOpenerForTests([&cursors](const TDbSessionRequest &ARequest) {
        // The request is const, so a copy gets the short timeout of 5 ms. Everything else about
        // the session stays as the factory asked.
        TDbSessionRequest request = ARequest;
        request.BusyTimeoutMs = 5;
        return std::make_unique<TCursorWatchSession>(TDbConnectionFactory::OpenQtSession(request),
                                                     cursors);
    });
    // The opener is static, so it is in place for this one connection and removed straight after.
    // The second connection below gets an ordinary session.
    const auto connection = TDbConnectionFactory::NewConnection(FDb.Database().Params());
    TDbConnectionFactory::SetSessionOpenerForTests({});
    TRevenueRegisterRepository repository(connection.get(), FCompany.Id);
    // Another program in the middle of its own save.
    const auto other = TDbConnectionFactory::NewConnection(FDb.Database().Params());
    // Holds the lock from now until the Rollback in the script below, so the first save cannot get
    // through.
    other->StartTransaction();

    auto form = std::make_unique<TfrmRevenueRegister>();
    form->Initialize(&repository, FCompany, AllRights, QStringLiteral("anna"), Today);
    form->show();
    int attempts = 0;
    TfrmRevenueEntry::Exec = [&](TfrmRevenueEntry &AEntryForm) {
        AEntryForm.show();
        QTest::keyClicks(AEntryForm.AmountEdit(), QStringLiteral("200,00"));
        QTest::keyClicks(AEntryForm.DescriptionEdit(), QStringLiteral("Wianek"));
        // Opening the window and typing may have run statements of their own; clearing the list
        // leaves those of the save.
        cursors.clear();
        QTest::mouseClick(AEntryForm.SaveButton(), Qt::LeftButton);
        ++attempts;
        // An empty list would pass the next check without proving anything, so at least one note
        // is required.
        EXPECT_FALSE(cursors.isEmpty());
        EXPECT_FALSE(cursors.contains(false)) << "every wait of the save shows the wait cursor";
        // The wait cursor must be taken off again after a failed save too, or it would stay on
        // over the open window.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(AEntryForm.result(), int(mrNone)) << "the window stays open";
        EXPECT_TRUE(AEntryForm.StatusIsError());
        EXPECT_EQ(AEntryForm.StatusText(),
                  QStringLiteral(
                      "Baza danych jest zajęta przez inny program - spróbuj ponownie za chwilę."));
        EXPECT_EQ(AEntryForm.DateEdit()->Date(), Today);
        EXPECT_EQ(AEntryForm.AmountEdit()->Value(), Zl(200));
        EXPECT_EQ(AEntryForm.DescriptionEdit()->text(), QStringLiteral("Wianek"));

        // The other program gives up its lock, so the same entry can be saved with a second click.
        other->Rollback();
        QTest::mouseClick(AEntryForm.SaveButton(), Qt::LeftButton);
        ++attempts;
        return AEntryForm.result();
    };
    QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("btnAdd")), Qt::LeftButton);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Dodano wpis nr 1."));
    ASSERT_EQ(form->AllEntries().size(), 1) << "stored once";
    EXPECT_EQ(form->AllEntries().first().Description, QStringLiteral("Wianek"));
}

TEST_F(RevenueRegisterForm, FollowsTheClockWhenNoDayIsGiven)
{
    SetNow(QDateTime(QDate(2025, 6, 15), QTime(23, 59)));
    // A null day makes the window ask the clock each time instead of keeping the day on which it
    // was opened.
    const auto form = Open(AllRights, QDate());
    SetNow(QDateTime(QDate(2025, 6, 16), QTime(0, 1)));
    // Two minutes have passed on the test's clock and the window was not reloaded, yet the
    // proposed date must already be the 16th.
    EXPECT_FALSE(form->AddEntry());
    ASSERT_EQ(FEdited.size(), 1);
    EXPECT_EQ(FEdited.first().SaleDate, QDate(2025, 6, 16)) << "the day after midnight";

    SetNow(QDateTime(QDate(2026, 1, 2), QTime(8, 0)));
    ASSERT_TRUE(form->LoadData());
    // The reload follows the clock into 2026, where the limit periods are quarters, so the summary
    // names the first quarter and not January.
    EXPECT_EQ(form->Years(), QList<int>{2026}) << "the new year, though it has no entries yet";
    EXPECT_THAT(form->SummaryLabel()->text(), Includes(QStringLiteral("I kwartał 2026")));
    // The preset is worked out from the new day as well: this month now begins on 1 January 2026.
    form->Dates()->SetPreset(drpThisMonth);
    EXPECT_EQ(form->Dates()->Range().DateFrom, QDate(2026, 1, 1));
}

TEST_F(RevenueRegisterForm, AWindowLeftOpenOverMidnightShowsTheNewPeriodsLimit)
{
    // Set before the window is made, so that its date check runs every 10 ms and not once a
    // minute.
    TfrmRevenueRegister::DateCheckIntervalMs = 10;
    Store(QDate(2025, 6, 2), Zl(3000));
    SetNow(QDateTime(QDate(2025, 6, 30), QTime(23, 59)));
    const auto form = Open(AllRights, QDate());
    EXPECT_EQ(
        form->SummaryLabel()->text(),
        QStringLiteral(
            "Wpisy w zakresie: 1, sprzedaż: 3 000,00 zł. Zbliżasz się do limitu przychodu - czerwiec 2025: przychód 3 000,00 zł z 3 499,50 zł limitu (85%); do limitu zostało 499,50 zł."));
    SetNow(QDateTime(QDate(2025, 7, 1), QTime(0, 1)));
    // Waiting runs the event loop, which lets the window's timer fire. The minute is an upper
    // bound that is reached only when the summary never changes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&form] { return form->SummaryLabel()->text().contains(QStringLiteral("lipiec 2025")); },
        60000));
    // The range is still the whole year, so its sales stay at 3000, while July starts with nothing
    // used of its own limit.
    EXPECT_EQ(
        form->SummaryLabel()->text(),
        QStringLiteral(
            "Wpisy w zakresie: 1, sprzedaż: 3 000,00 zł. lipiec 2025: przychód 0,00 zł z 3 499,50 zł limitu (0%)."));
}

TEST_F(RevenueRegisterForm, TheWindowOfAUserGrantsHisOwnPermissionsAndOwnsItsRepository)
{
    Store(QDate(2025, 3, 1), Zl(100));
    TUser clerk;
    ClearUser(clerk);
    clerk.Login = QStringLiteral("kasia");
    // The clerk may view and add; changing, deleting and printing are not granted.
    clerk.Permissions = {{QStringLiteral("REVENUE_REGISTER"), {upView, upAdd}}};
    FEdit = [](TRevenueEntry &AEntry, const TRevenueEntryStoreProc &AStore) {
        AEntry.Amount = Zl(70);
        AStore(AEntry);
        return true;
    };

    // The window's own switch comes on top of the user's permissions: with editing taken away even
    // the right to add is lost.
    const struct
    {
        const char *Name;
        bool AllowEdit;
        bool Adds;
    } cases[] = {{"editing allowed", true, true}, {"editing taken away", false, false}};
    for (const auto &c : cases) {
        // CreateForUser returns a plain pointer, which is put into a unique_ptr at once. The
        // repository is moved in and belongs to the window from then on.
        std::unique_ptr<TfrmRevenueRegister> form(TfrmRevenueRegister::CreateForUser(
            std::make_unique<TRevenueRegisterRepository>(&FDb.Connection(), FCompany.Id), FCompany,
            clerk, c.AllowEdit));
        EXPECT_TRUE(form->OwnsRepository()) << c.Name;
        EXPECT_TRUE(form->Rights() == (TRevenueRegisterRights{c.AllowEdit, false, false, false}))
            << c.Name;
        // The window comes already initialized, so the editor is replaced afterwards and before
        // the first command.
        form->SetEntryEditor([this](TRevenueEntry &AEntry, const TRevenueEntryStoreProc &AStore) {
            return FEdit(AEntry, AStore);
        });
        EXPECT_EQ(form->AddEntry(), c.Adds) << c.Name;
        form->EntriesView()->FocusRecord(0);
        // The right to add does not include changing an entry, not even for the clerk's own.
        EXPECT_FALSE(form->EditEntry(form->SelectedIndex())) << c.Name;
        EXPECT_EQ(form->StatusText(),
                  QStringLiteral("Brak prawa zmian - kolvarina tylko do podglądu."))
            << c.Name;
        EXPECT_FALSE(form->Print()) << c.Name;
        EXPECT_EQ(form->StatusText(), QStringLiteral("Brak prawa wydruku ewidencji.")) << c.Name;
    }
    const TRevenueEntries stored = FRepository->GetEntries();
    // The entry stored at the start and the one added in the first case; the second case must have
    // added nothing. They are read through the fixture's repository, as the windows are gone by
    // now.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.last().CreatedBy, QStringLiteral("kasia"));

    // Today is the clock's, so a window left open past midnight proposes the new day.
    std::unique_ptr<TfrmRevenueRegister> form(TfrmRevenueRegister::CreateForUser(
        std::make_unique<TRevenueRegisterRepository>(&FDb.Connection(), FCompany.Id), FCompany,
        clerk, true));
    FEdited.clear();
    FEdit = nullptr;
    form->SetEntryEditor([this](TRevenueEntry &AEntry, const TRevenueEntryStoreProc &) {
        FEdited.append(AEntry);
        return false;
    });
    // The clock moves after the window was made, and no reload is asked for before adding.
    SetNow(QDateTime(QDate(2025, 6, 16), QTime(0, 5)));
    EXPECT_FALSE(form->AddEntry());
    ASSERT_EQ(FEdited.size(), 1);
    EXPECT_EQ(FEdited.first().SaleDate, QDate(2025, 6, 16));

    // Without a repository (no connection) the window is not made.
    EXPECT_EQ(MessageOf([this, &clerk] {
                  // The factory throws before it returns anything, so the delete is there for the
                  // case that a window is made after all and would leak. MessageOf gives back the
                  // text of the exception.
                  delete TfrmRevenueRegister::CreateForUser(nullptr, FCompany, clerk, true);
              }),
              QStringLiteral("Kolvarina sprzedaży wymaga repozytorium."));
}

// What a user does on the first day: adds the person, enters sales and prints both
// printouts, through the windows, on a real database file.
class RegisterFirstDay : public RegisterWindowTest
{
protected:
    void SetUp() override
    {
        RegisterWindowTest::SetUp();
        // A global default for new companies; TearDown sets it back to ckBusiness so that other
        // tests do not start with this kind.
        DefaultCompanyKind = ckRevenueRecords;
    }
    void TearDown() override
    {
        TfrmCompanySelect::Exec = nullptr;
        TfrmCompany::Exec = nullptr;
        TfrmRevenueEntry::Exec = nullptr;
        DefaultCompanyKind = ckBusiness;
        RegisterWindowTest::TearDown();
    }

    TRegisterTestDatabase FDb;
    TTestFolder FFolder;
};

TEST_F(RegisterFirstDay, APersonThenEntriesThenBothPrintouts)
{
    TCompanyRepository companies(&FDb.Connection());
    TUser admin;
    ClearUser(admin);
    admin.Login = QStringLiteral("Admin");
    admin.IsAdmin = true;

    // Set before the selection window runs, because its New button opens the company window from
    // inside that window's own script.
    TfrmCompany::Exec = [](TfrmCompany &AForm) {
        AForm.ShortNameEdit()->setText(QStringLiteral("Anna Nowak"));
        AForm.NameEdit()->setText(QStringLiteral("Anna Nowak - ceramika"));
        AForm.EmailEdit()->setText(QStringLiteral("anna@example.pl"));
        AForm.SaveButton()->click();
        return AForm.result();
    };
    TfrmCompanySelect::Exec = [](TfrmCompanySelect &AForm) {
        // New saves the person and Select then returns it, so the caller gets the company that was
        // just created, with its Id.
        AForm.NewButton()->click();
        AForm.SelectButton()->click();
        return AForm.result();
    };
    TCompany person;
    ASSERT_TRUE(TfrmCompanySelect::Execute(&companies, person, admin, nullptr));
    ASSERT_GT(person.Id, 0);

    auto form = std::make_unique<TfrmRevenueRegister>();
    // The window is told that it owns the repository, as the one passed below is created with new
    // and has no other owner.
    form->SetOwnsRepository(true);
    form->Initialize(new TRevenueRegisterRepository(&FDb.Connection(), person.Id), person,
                     RevenueRegisterRights(admin, true), admin.Login);
    const struct
    {
        QDate Date;
        const char *Amount;
        const char *Description;
    } sales[] = {
        {QDate(2025, 6, 2), "350,00", "Misa"},
        {QDate(2025, 6, 9), "120,50", "Kubek z uchem"},
        {QDate(2025, 6, 10), "-20,50", "Zwrot kubka"},
    };
    for (const auto &sale : sales) {
        // Replaced for every sale. The lambda refers to the loop variable, which is fine because
        // the click below runs it before the loop moves on.
        TfrmRevenueEntry::Exec = [&sale](TfrmRevenueEntry &AForm) {
            AForm.DateEdit()->SetDate(sale.Date);
            // The amount is set as text, as a user would type it, so it goes through the same
            // reading as in the entry window; "-20,50" is the refund.
            AForm.AmountEdit()->setText(QString::fromUtf8(sale.Amount));
            AForm.DescriptionEdit()->setText(QString::fromUtf8(sale.Description));
            AForm.DocumentEdit()->setText(QStringLiteral("paragon"));
            AForm.SaveButton()->click();
            return AForm.result();
        };
        form->AddEntryButton()->click();
    }
    EXPECT_EQ(form->StatusText(), QStringLiteral("Dodano wpis nr 3."));
    EXPECT_EQ(Numbers(*form), (QList<int>{1, 2, 3}));
    // The month's running total in the last row: 350 + 120,50 - 20,50 = 450.
    EXPECT_EQ(MoneyCell(form->EntriesView(), 2, EntryMonth), Zl(450));

    // The printouts go through the program's own preview, saved as PDF from there.
    TDefaultHooksScope hooks;
    QString pdf;
    // Captures the path by reference, so assigning pdf before each print command decides where
    // that printout goes.
    TPrintReport::DefaultHooks().ChoosePdfFile = [&pdf](QWidget *, const QString &) { return pdf; };
    // Takes the place of running the preview dialog: it triggers the save action, which in turn
    // asks the hook above for a file.
    TPrintReport::DefaultHooks().RunPreview = [](QPrintPreviewDialog &ADialog) {
        ADialog.findChild<QAction *>(QStringLiteral("actSavePdf"))->trigger();
    };
    pdf = FFolder.FilePath(QStringLiteral("ewidencja.pdf"));
    form->PrintButton()->click();
    pdf = FFolder.FilePath(QStringLiteral("zestawienie.pdf"));
    form->PrintYearButton()->click();
    // Checked before the files are read, so that a failed printout is reported with the window's
    // own message.
    EXPECT_FALSE(form->StatusIsError()) << form->StatusText().toStdString();

    // Reads the text back from the saved file, with the pages joined so that it does not matter on
    // which one a line was printed.
    const QString registerText =
        PdfPages(FFolder.FilePath(QStringLiteral("ewidencja.pdf"))).join(u'\n');
    EXPECT_THAT(registerText, Includes(QStringLiteral("Uproszczona kolvarina sprzedaży")));
    EXPECT_THAT(registerText, Includes(QStringLiteral("Anna Nowak")));
    EXPECT_THAT(registerText, Includes(QStringLiteral("Kubek z uchem")));
    EXPECT_THAT(registerText, Includes(QStringLiteral("-20,50")));
    const QString summaryText =
        PdfPages(FFolder.FilePath(QStringLiteral("zestawienie.pdf"))).join(u'\n');
    EXPECT_THAT(summaryText, Includes(QStringLiteral("Przychód w miesiącach")));
    // The summary must show the month with the refund already taken off.
    EXPECT_THAT(summaryText, Includes(QStringLiteral("450,00")));

    // What the windows stored is what a new window reads.
    form.reset();
    // The window and the repository it owned are destroyed by now, so these entries can come only
    // from the database.
    TRevenueRegisterRepository again(&FDb.Connection(), person.Id);
    EXPECT_EQ(again.GetEntries().size(), 3);
}

} // namespace
