/*
 * Drives a tick list built on a grid view with simulated mouse and key input and checks both the
 * ticks and what the window is told. The fixture fills the list with three rows, tick in column 0
 * and text in column 1, and its handler appends each reported toggle to Changes. A test then acts
 * on the view and compares Changes with IsChecked, so a toggle that is silent, doubled or on the
 * wrong row shows up. One test at the end does without the fixture, because it needs a view that
 * was not configured.
 */
#include <framework/uAppCheckList.h>
#include <framework/uAppError.h>
#include <framework/uAppGridGrouping.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

// The roles of a user as the user window lists them.
class AppCheckList : public ::testing::Test
{
protected:
    // Configure has to come before SetOnChange, which raises EInvalidOperation on a view that was
    // not set up. Showing the view and running the events lays out the cells, so that CellCentre
    // has real rectangles to aim at.
    void SetUp() override
    {
        View.resize(300, 200);
        TAppCheckList::Configure(&View, QStringLiteral("Rola"));
        TAppCheckList::SetItems(&View, {QStringLiteral("Administrator"), QStringLiteral("Księgowa"),
                                        QStringLiteral("Kasjer")});
        TAppCheckList::SetOnChange(&View, [this](int ARow, bool AChecked) {
            Changes.append({ARow, AChecked});
        });
        View.show();
        QApplication::processEvents();
    }

    // The centre of a row's cell in a column given by creation order.
    QPoint CellCentre(int ARecord, int AColumn) const
    {
        // A logical index stays with its column when the header moves it, so the same AColumn
        // finds the cell after MoveColumn.
        const int logical = AColumn;
        const QModelIndex index =
            View.Site()->model()->index(View.ViewRowOfRecord(ARecord), logical, QModelIndex());
        return View.Site()->visualRect(index).center();
    }

    // Declared before the view, so it is constructed first and destroyed last.
    TTestEnvironment Environment;
    TAppGridView View;
    QList<QPair<int, bool>> Changes;
};

TEST_F(AppCheckList, AClickOnTheTickTogglesAndTellsTheWindow)
{
    QTest::mouseClick(View.Site()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(1, 0));
    EXPECT_TRUE(TAppCheckList::IsChecked(&View, 1));
    EXPECT_EQ(Changes, (QList<QPair<int, bool>>{{1, true}}));
    // A click on the text is no toggle; the right button neither.
    QTest::mouseClick(View.Site()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(2, 1));
    QTest::mouseClick(View.Site()->viewport(), Qt::RightButton, Qt::NoModifier, CellCentre(0, 0));
    EXPECT_EQ(Changes.size(), 1);
}

// On the tick the first click already toggles and the double click must not undo it. On the text
// the single click does nothing, so there the double click has to toggle. Either way one change is
// added.
TEST_F(AppCheckList, ADoubleClickTogglesOnceOnTheTickAndOnTheText)
{
    QWidget *viewport = View.Site()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, CellCentre(0, 0));
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, CellCentre(0, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, CellCentre(0, 0));
    EXPECT_TRUE(TAppCheckList::IsChecked(&View, 0));
    EXPECT_EQ(Changes, (QList<QPair<int, bool>>{{0, true}}));

    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, CellCentre(2, 1));
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, CellCentre(2, 1));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, CellCentre(2, 1));
    EXPECT_TRUE(TAppCheckList::IsChecked(&View, 2));
    EXPECT_EQ(Changes, (QList<QPair<int, bool>>{{0, true}, {2, true}}));
}

TEST_F(AppCheckList, SpaceTogglesTheFocusedRowAndOtherKeysReachTheWindow)
{
    int windowKeys = 0;
    // The init capture keeps the handler already installed, which the assignment would otherwise
    // replace. It runs first, so windowKeys counts just the Space presses the list left unhandled.
    View.OnKeyDown = [&, handler = View.OnKeyDown](TAppGridView *AView, QKeyEvent *AKey,
                                                   bool &AHandled) {
        handler(AView, AKey, AHandled);
        if (!AHandled && AKey->key() == Qt::Key_Space)
            ++windowKeys;
    };
    // With no focused row there is nothing to tick, so the key goes on to the window.
    View.ClearFocus();
    QTest::keyClick(View.Site(), Qt::Key_Space);
    EXPECT_TRUE(Changes.isEmpty());
    EXPECT_EQ(windowKeys, 1);
    View.FocusRecord(2);
    QTest::keyClick(View.Site(), Qt::Key_Space);
    EXPECT_EQ(Changes, (QList<QPair<int, bool>>{{2, true}}));
    // Space with Ctrl is not the list's key: Changes stays at 1 and windowKeys rises to 2.
    QTest::keyClick(View.Site(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(Changes.size(), 1);
    EXPECT_EQ(windowKeys, 2);
    // A group row is no row to tick.
    View.GroupBy(TAppGridGrouping::ColumnByCreation(&View, 1));
    // After grouping by the text column, view row 0 is a group heading and not a record.
    View.FocusViewRow(0);
    QTest::keyClick(View.Site(), Qt::Key_Space);
    EXPECT_EQ(Changes.size(), 1);
    EXPECT_EQ(windowKeys, 3);
}

TEST_F(AppCheckList, ADisabledListAndRowsOutsideItCannotBeToggled)
{
    TAppCheckList::SetEnabled(&View, false);
    EXPECT_FALSE(TAppCheckList::Toggle(&View, 0));
    View.FocusRecord(0);
    QTest::keyClick(View.Site(), Qt::Key_Space);
    EXPECT_FALSE(TAppCheckList::IsChecked(&View, 0));
    TAppCheckList::SetEnabled(&View, true);
    // The valid rows are 0 to 2, so 3 and -1 are the nearest misses on both sides.
    EXPECT_FALSE(TAppCheckList::Toggle(&View, 3));
    EXPECT_FALSE(TAppCheckList::Toggle(&View, -1));
    EXPECT_TRUE(Changes.isEmpty());
    // SetChecked alters the tick without calling the handler. The Toggle after it starts from
    // true, hence the reported pair {1, false}.
    TAppCheckList::SetChecked(&View, 1, true);
    EXPECT_TRUE(TAppCheckList::IsChecked(&View, 1));
    EXPECT_TRUE(Changes.isEmpty());
    EXPECT_TRUE(TAppCheckList::Toggle(&View, 1));
    EXPECT_EQ(Changes, (QList<QPair<int, bool>>{{1, false}}));
}

TEST_F(AppCheckList, TheColumnsStayWhereTheyAreFoundWhenMovedOrConfiguredAgain)
{
    View.MoveColumn(TAppGridGrouping::ColumnByCreation(&View, 0), 1);
    QApplication::processEvents();
    QTest::mouseClick(View.Site()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(1, 0));
    EXPECT_EQ(Changes, (QList<QPair<int, bool>>{{1, true}}));
    // Configuring again must reuse the two columns instead of adding more, and must keep the
    // handler, as the second change below proves.
    TAppCheckList::Configure(&View, QStringLiteral("Inna"));
    EXPECT_EQ(View.ColumnCount(), 2);
    EXPECT_EQ(View.Header()->sectionSize(0), 28);
    QTest::mouseClick(View.Site()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(0, 0));
    EXPECT_EQ(Changes.size(), 2);
}

TEST_F(AppCheckList, AnEmptyListSaysSoAndMissingTicksReadUnticked)
{
    TAppCheckList::SetItems(&View, {});
    EXPECT_EQ(View.EmptyText(), QStringLiteral("<Brak pozycji>"));
    EXPECT_EQ(View.RecordCount(), 0);
    TAppCheckList::SetItems(&View, {QStringLiteral("A")});
    // An invalid QVariant stands for a tick that was never stored.
    View.SetValue(0, TAppGridGrouping::ColumnByCreation(&View, 0), QVariant());
    EXPECT_FALSE(TAppCheckList::IsChecked(&View, 0));
}

TEST(AppCheckListSetup, AListThatWasNeverConfiguredHasNoHandler)
{
    TAppGridView view;
    // A try block lets the message be checked as well as the type; FAIL is reached only when
    // nothing was thrown.
    try {
        TAppCheckList::SetOnChange(&view, [](int, bool) {});
        FAIL() << "no error";
    } catch (const EInvalidOperation &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Lista do zaznaczania bez TAppCheckList.Configure."));
    }
}

} // namespace
