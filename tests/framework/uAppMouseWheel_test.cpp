/*
 * Checks that the wheel turns the list under the pointer, whichever control receives the event,
 * and that listeners hear of the new row once, after the movement has stopped. The helper sends a
 * wheel event over a chosen widget, the wheel code moves the focused row, and a shared defer
 * object holds the change until its timer, a flush or another input lets it out. Rows are numbered
 * from 1 and records from 0, so record 5 shows number 6.
 */
#include <framework/uAppGridColumns.h>
#include <framework/uAppGridGrouping.h>
#include <framework/uAppMouseWheel.h>

#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

class TEventCounter : public QObject
{
public:
    using QObject::QObject;
    int Wheels = 0;
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Wheel)
            ++Wheels;
        // Returning false lets the event go on to the widget, so counting does not alter what is
        // tested.
        return false;
    }
};

// A window with a text box that has the focus and two lists of twenty sales beside it.
class AppMouseWheel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAppMouseWheel::Initialize();
        auto *row = new QHBoxLayout(&Window);
        Edit = new QLineEdit(&Window);
        row->addWidget(Edit);
        // The loop goes over the addresses of the two members, so it creates the lists and stores
        // them in the fixture too.
        for (TAppGridView **list : {&Left, &Right}) {
            *list = new TAppGridView(&Window);
            GridSetup(*list);
            GridAddColumn(*list, QStringLiteral("Nr"), TAppGridValueType::Integer, 0, false);
            GridAddColumn(*list, QStringLiteral("Klient"), TAppGridValueType::String, 0, false);
            GridSetRowCount(*list, 20);
            for (int i = 0; i < 20; ++i) {
                GridSetValue(*list, i, 0, i + 1);
                GridSetValue(*list, i, 1,
                             i % 2 ? QStringLiteral("Nowak") : QStringLiteral("Kowalski"));
            }
            row->addWidget(*list);
        }
        Window.resize(900, 700);
        Window.show();
        Window.activateWindow();
        QApplication::processEvents();
        Edit->setFocus();
        // Both lists start without a focused row, so the tests can rely on -1 as the old record.
        Left->ClearFocus();
        Right->ClearFocus();
    }
    void TearDown() override
    {
        // The defer object is shared between tests. A change still held is delivered here, while
        // the lists exist, and does not leak into the next test.
        if (TAppWheelFocusDefer::Instance()->Pending())
            TAppWheelFocusDefer::Instance()->Flush();
    }

    // A wheel turn over a list, delivered as Qt delivers it: to the control under the
    // pointer, or to AReceiver.
    void Wheel(QWidget *AOver, int ADelta, QWidget *AReceiver = nullptr, bool AHorizontal = false)
    {
        QWidget *viewport = AOver;
        // A list and a tree take the wheel on their viewport, so the pointer is placed over the
        // centre of that and not of the outer widget.
        if (auto *view = qobject_cast<TAppGridView *>(AOver))
            viewport = view->Site()->viewport();
        else if (auto *tree = qobject_cast<QTreeView *>(AOver))
            viewport = tree->viewport();
        const QPoint local = viewport->rect().center();
        const QPoint global = viewport->mapToGlobal(local);
        // widgetAt finds the widget that is really on screen at this point, so the window must be
        // shown and laid out.
        QWidget *receiver = AReceiver ? AReceiver : QApplication::widgetAt(global);
        ASSERT_TRUE(receiver);
        const QPoint angle = AHorizontal ? QPoint(ADelta, 0) : QPoint(0, ADelta);
        // The local position is converted for the receiver while the global one stays over the
        // list. With another receiver, only the global position tells where the pointer is.
        QWheelEvent event(receiver->mapFromGlobal(global), global, QPoint(), angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(receiver, &event);
    }

    // Gives the number shown in the first column, or -1 if no record has the focus.
    int FocusedNr(TAppGridView *AView) const
    {
        const int record = AView->FocusedRecordIndex();
        return record < 0 ? -1 : AView->Value(record, AView->Column(0)).toInt();
    }

    TTestEnvironment Environment;
    QWidget Window;
    QLineEdit *Edit = nullptr;
    TAppGridView *Left = nullptr;
    TAppGridView *Right = nullptr;
};

TEST_F(AppMouseWheel, ANotchMovesTheRowUnderThePointerNotTheFocus)
{
    Left->FocusRecord(5);
    Edit->setFocus();
    // The text box receives the event, but the pointer is over the left list: one notch up moves
    // it from number 6 to 5, and the focus stays in the text box.
    Wheel(Left, 120, Edit);
    EXPECT_EQ(FocusedNr(Left), 5);
    EXPECT_TRUE(Edit->hasFocus());
    Wheel(Left, -120);
    Wheel(Left, -120);
    EXPECT_EQ(FocusedNr(Left), 7);
    EXPECT_EQ(Right->FocusedRecordIndex(), -1);
}

TEST_F(AppMouseWheel, PartsOfANotchAddUpPerList)
{
    Left->FocusRecord(5);
    // Three parts of -40 make one notch of -120, so the list moves one row, from 6 to 7.
    for (int i = 0; i < 3; ++i)
        Wheel(Left, -40);
    EXPECT_EQ(FocusedNr(Left), 7);
    Wheel(Left, 120);
    // Half a notch moves nothing and is kept as a remainder.
    Wheel(Left, -60);
    EXPECT_EQ(FocusedNr(Left), 6);
    EXPECT_EQ(TAppMouseWheel::Remainder(), -60);
    // Another list starts from nothing.
    Right->FocusRecord(0);
    // Had the -60 of the left list been carried over, this half notch would complete a full one
    // and move the right list to 2.
    Wheel(Right, -60);
    EXPECT_EQ(FocusedNr(Right), 1);
    EXPECT_EQ(TAppMouseWheel::Remainder(), -60);
    Wheel(Right, -60);
    EXPECT_EQ(FocusedNr(Right), 2);
}

TEST_F(AppMouseWheel, WithoutAFocusedRowTheWheelStartsAtTheTop)
{
    struct TCase
    {
        int Delta;
        int Nr;
    };
    // Without a focused row the first notch in either direction lands on row 1. Each further notch
    // down moves one row, so -2400, which is 20 notches, ends on 20.
    const TCase cases[] = {{-120, 1}, {-240, 2}, {120, 1}, {-2400, 20}};
    for (const TCase &c : cases) {
        Left->ClearFocus();
        Wheel(Left, c.Delta);
        EXPECT_EQ(FocusedNr(Left), c.Nr) << c.Delta;
    }
    Wheel(Left, -120);
    EXPECT_EQ(FocusedNr(Left), 20);
}

TEST_F(AppMouseWheel, TheWheelMovesByShownRowsAndNeverOntoAHiddenOne)
{
    Left->SetFindText(QStringLiteral("nowak")); // records 1, 3, 5 ... (numbers 2, 4, 6 ...)
    Left->SetSortOrder(Left->Column(0), TAppGridSortOrder::Descending);
    QList<int> passed;
    // Ten rows match the filter, so the last two of the twelve turns stay on the final row.
    for (int i = 0; i < 12; ++i) {
        Wheel(Left, -120);
        const int record = Left->FocusedRecordIndex();
        ASSERT_TRUE(Left->IsRecordVisible(record));
        passed.append(FocusedNr(Left));
    }
    EXPECT_EQ(passed, (QList<int>{20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 2, 2}));
    // Group rows are rows as well; closed groups keep their records.
    Left->SetFindText(QString());
    Left->GroupBy(Left->Column(1));
    Left->ClearFocus();
    // Two notches from nothing reach the second row in view, which is the second group's header
    // since the groups are closed.
    Wheel(Left, -240);
    EXPECT_TRUE(Left->IsGroupRowFocused());
    EXPECT_EQ(Left->FocusedViewRow(), 1);
    EXPECT_EQ(Left->ViewRow(1).Text, QStringLiteral("Klient: Nowak"));
}

TEST_F(AppMouseWheel, ScrollingDeliversTheFocusChangeOnceAfterItStops)
{
    QSignalSpy changes(Left, &TAppGridView::FocusedRecordChanged);
    for (int i = 0; i < 20; ++i)
        Wheel(Left, -120);
    // The events are sent directly and the event loop does not run in between, so the timer cannot
    // fire during the loop, however long it takes.
    EXPECT_TRUE(changes.isEmpty());
    TAppWheelFocusDefer *defer = TAppWheelFocusDefer::Instance();
    EXPECT_TRUE(defer->Pending());
    EXPECT_TRUE(defer->Timer()->isActive());
    EXPECT_EQ(defer->Timer()->interval(), 250);
    // The delay runs on a real timer here.
    ASSERT_TRUE(QTest::qWaitFor([&changes] { return !changes.isEmpty(); }, TestPatienceMs));
    ASSERT_EQ(changes.size(), 1);
    // The arguments are the old and the new record: twenty moves are reported as a single step
    // from none to 19.
    EXPECT_EQ(changes.at(0), (QVariantList{-1, 19}));
    EXPECT_FALSE(defer->Pending());
    // Delivered, the list reports its changes at once again.
    Left->FocusRecord(3);
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(AppMouseWheel, ClicksAndPageKeysHoldTheChangeAndAnotherControlTakesItOut)
{
    QSignalSpy changes(Left, &TAppGridView::FocusedRecordChanged);
    QTreeView *site = Left->Site();
    const QRect row = site->visualRect(site->model()->index(4, 0, QModelIndex()));
    QTest::mouseClick(site->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_EQ(FocusedNr(Left), 5);
    EXPECT_TRUE(changes.isEmpty());
    TAppWheelFocusDefer::Instance()->Flush();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0), (QVariantList{-1, 4}));

    QTest::keyClick(site, Qt::Key_PageDown);
    QTest::keyClick(site, Qt::Key_Down);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(TAppWheelFocusDefer::Instance()->Pending());
    // A press in another control must deliver the held change before that control acts on it.
    QTest::mousePress(Edit, Qt::LeftButton);
    ASSERT_EQ(changes.size(), 2);
    // How far Page Down goes depends on the list's height, so the reported record is compared with
    // the focused one and not with a fixed number.
    EXPECT_EQ(changes.at(1).at(1).toInt(), Left->FocusedRecordIndex());
    EXPECT_FALSE(TAppWheelFocusDefer::Instance()->Pending());
    QTest::mouseRelease(Edit, Qt::LeftButton);
    // A key that moves nothing delivers at once too.
    Wheel(Left, 120);
    EXPECT_TRUE(TAppWheelFocusDefer::Instance()->Pending());
    QTest::keyClick(site, Qt::Key_A);
    EXPECT_EQ(changes.size(), 3);
}

TEST_F(AppMouseWheel, AListNobodyListensToIsNeverHeld)
{
    // No spy is connected to the right list, so there is nobody to hold the change for; the row
    // still moves.
    Wheel(Right, -120);
    EXPECT_EQ(FocusedNr(Right), 1);
    EXPECT_FALSE(TAppWheelFocusDefer::Instance()->Pending());
}

TEST_F(AppMouseWheel, AHorizontalTurnMovesNoRow)
{
    Left->FocusRecord(5);
    Wheel(Left, -120, nullptr, true);
    EXPECT_EQ(FocusedNr(Left), 6);
    TEventCounter counter;
    Left->Site()->viewport()->installEventFilter(&counter);
    // Sent to the text box while the pointer is over the list: the turn is passed on once but must
    // not be taken for a vertical one.
    Wheel(Left, -120, Edit, true);
    EXPECT_EQ(counter.Wheels, 1); // passed on to the list under the pointer
    EXPECT_EQ(FocusedNr(Left), 6);
}

TEST_F(AppMouseWheel, ATreeUnderThePointerGetsTheWheelOfAnotherControl)
{
    auto *tree = new QTreeView(&Window);
    auto *model = new QStandardItemModel(50, 1, tree);
    tree->setModel(model);
    Window.layout()->addWidget(tree);
    // Lets the layout place the new tree, so that the centre of its viewport is a real point on
    // screen.
    QApplication::processEvents();
    TEventCounter counter;
    tree->viewport()->installEventFilter(&counter);
    // The tree is a plain Qt view, not one of the grid lists, and still gets the turn meant for
    // the text box.
    Wheel(tree, -120, Edit);
    EXPECT_EQ(counter.Wheels, 1);
    Wheel(tree, -120);
    EXPECT_EQ(counter.Wheels, 2); // its own turn reaches it as usual
}

} // namespace
