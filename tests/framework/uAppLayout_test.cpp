/*
 * Checks how layout groups place, hide, move and wrap the elements put into them. Most tests build
 * a host of fixed size with one root group, add controls through the group, arrange the host and
 * compare rectangles in host coordinates. Others look at the state of items, tabs and layouts
 * directly, without arranging first. Arranging again after a change is what makes new positions
 * readable.
 */
#include <framework/uAppFlowLayout.h>
#include <framework/uAppFormFit.h>
#include <framework/uAppLayout.h>
#include <framework/uAppScale.h>

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>
#include <support/NativeWindows.h>
#include <support/TestSupport.h>

namespace {

// A window of a fixed size whose whole client area is one root group.
class TLayoutHost : public QWidget
{
public:
    explicit TLayoutHost(TAppLayoutDirection ADirection = ldVertical, QSize ASize = {400, 300})
    {
        auto *column = new QVBoxLayout(this);
        // Without margins the root group starts at 0,0 and fills the host, so expected edges
        // follow from the host size alone: a width of 400 gives a right edge of 399.
        column->setContentsMargins(0, 0, 0, 0);
        Root = new TAppLayoutGroup(nullptr, ADirection);
        column->addWidget(Root);
        setFixedSize(ASize);
    }

    // Shows the host, recalculates its layout and handles the events this posts, so that geometry
    // can be read right afterwards. It can be called again after each change.
    void Arrange()
    {
        show();
        layout()->activate();
        QApplication::processEvents();
    }

    // The rectangle of a widget in the host's coordinates.
    QRect Place(const QWidget *AWidget) const
    {
        // mapTo needs the host to be an ancestor of the widget, so the control must already be in
        // a group.
        return QRect(AWidget->mapTo(this, QPoint(0, 0)), AWidget->size());
    }

    TAppLayoutGroup *Root = nullptr;
};

// Returns a field without a parent; the caller hands it over by adding it to a group.
QLineEdit *FixedEdit(int AWidth)
{
    auto *edit = new QLineEdit;
    edit->setFixedWidth(AWidth);
    return edit;
}

// A label that counts how often it is measured.
class TMeasuredLabel : public QLabel
{
public:
    using QLabel::QLabel;
    QSize sizeHint() const override
    {
        ++Measured;
        return QLabel::sizeHint();
    }
    // Mutable because sizeHint is const in QLabel and must stay so to override it.
    mutable int Measured = 0;
};

// A control with a layout of its own holding one counting label.
QWidget *ControlWith(TMeasuredLabel *ALabel)
{
    auto *control = new QWidget;
    (new QVBoxLayout(control))->addWidget(ALabel);
    return control;
}

class AppLayout : public ::testing::Test
{
protected:
    // The expected positions are plain pixel numbers, so the scale is set to 100 before each test.
    void SetUp() override { TAppScale::SetScale(100, false); }
    TTestEnvironment FEnvironment;
};

TEST_F(AppLayout, AColumnKeepsItsElementsAtTheTopAndAtTheirAlignment)
{
    TLayoutHost host;
    QLineEdit *left = FixedEdit(120);
    auto *client = new QLineEdit;
    QLineEdit *right = FixedEdit(80);
    host.Root->AddItem(left, QString(), ahLeft);
    host.Root->AddItem(client, QString(), ahClient);
    host.Root->AddItem(right, QString(), ahRight);
    host.Arrange();

    EXPECT_EQ(host.Place(left).left(), 0);
    EXPECT_EQ(host.Place(left).width(), 120);
    EXPECT_EQ(host.Place(client).width(), 400);
    // QRect::right() is left + width - 1, so an element flush with the end of a 400 pixel host
    // gives 399.
    EXPECT_EQ(host.Place(right).right(), 399);
    // Nothing takes the height left over: the fields stay one below the other at the top.
    EXPECT_EQ(host.Place(left).top(), 0);
    // Half of the host's height is a loose bound that holds for different font heights and still
    // fails if the fields were spread over the column.
    EXPECT_LT(host.Place(right).bottom(), 150);
}

TEST_F(AppLayout, AClientElementTakesTheRoomLeftOverAndGivesItBackWhenHidden)
{
    TLayoutHost host;
    auto *top = new QLineEdit;
    auto *memo = new QPlainTextEdit;
    auto *bottom = new QLineEdit;
    host.Root->AddItem(top, QString(), ahClient);
    // The vertical alignment avClient is what makes the memo take the spare height and push the
    // last field down to the bottom edge, 299 in a host 300 high.
    TAppLayoutItem *memoItem = host.Root->AddItem(memo, QString(), ahClient, avClient);
    host.Root->AddItem(bottom, QString(), ahClient);
    host.Arrange();
    EXPECT_EQ(host.Place(bottom).bottom(), 299);

    // Hiding the item must release its height too, so the last field moves back up.
    memoItem->hide();
    host.Arrange();
    EXPECT_LT(host.Place(bottom).bottom(), 150);
}

// Covers code that sets a stretch on the Qt layout itself instead of passing avClient: the item
// has to report the alignment that matches the stretch.
TEST_F(AppLayout, AStretchSetFromOutsideAsksForTheRoomLeftOver)
{
    TLayoutHost host;
    auto *top = new QLineEdit;
    auto *list = new QPlainTextEdit;
    list->setMinimumHeight(50);
    auto *bottom = new QLineEdit;
    host.Root->AddItem(top, QString(), ahClient);
    TAppLayoutItem *listItem = host.Root->AddItem(list, QString(), ahClient);
    host.Root->AddItem(bottom, QString(), ahClient);
    // The cast holds because a group that does not wrap arranges its elements in a QBoxLayout.
    auto *column = static_cast<QBoxLayout *>(host.Root->ElementLayout());
    // The layout holds the item that wraps the control, not the control, so the index is looked up
    // by the item.
    column->setStretch(column->indexOf(listItem), 1);
    EXPECT_EQ(listItem->AlignVert(), avClient);
    host.Arrange();
    EXPECT_EQ(host.Place(bottom).bottom(), 299);
}

TEST_F(AppLayout, ARowPutsRightElementsAtItsEndAndClientElementsInBetween)
{
    TLayoutHost host(ldHorizontal, {500, 60});
    QLineEdit *first = FixedEdit(100);
    auto *second = new QPushButton(QStringLiteral("Zapisz"));
    second->setFixedWidth(90);
    auto *third = new QPushButton(QStringLiteral("Anuluj"));
    third->setFixedWidth(90);
    host.Root->AddItem(first, QString(), ahLeft);
    host.Root->AddItem(second, QString(), ahRight);
    host.Root->AddItem(third, QString(), ahRight);
    host.Arrange();
    EXPECT_EQ(host.Place(first).left(), 0);
    EXPECT_EQ(host.Place(third).right(), 499);
    EXPECT_LT(host.Place(second).right(), host.Place(third).left());
    // Two buttons of 90 in a row of 500 start at 320 less the gap between them, so this bound
    // allows a gap of up to 19 pixels.
    EXPECT_GT(host.Place(second).left(), 300);

    auto *status = new QLabel(QStringLiteral("Zapisano."));
    // Position 1 puts the status between the field on the left and the two buttons on the right.
    // Of the 500 pixels, 100 + 90 + 90 are taken, which leaves 220 less the gaps.
    host.Root->AddItem(status, QString(), ahClient, avCenter, 1);
    host.Arrange();
    EXPECT_GT(host.Place(status).width(), 150);
    EXPECT_EQ(host.Place(third).right(), 499);
}

TEST_F(AppLayout, CaptionsOfAColumnShareTheWidestWidthAndFollowTheirControl)
{
    TLayoutHost host;
    auto *name = new QLineEdit;
    auto *date = new QLineEdit;
    TAppLayoutItem *nameItem = host.Root->AddItem(name, QStringLiteral("Nazwa:"), ahClient);
    TAppLayoutItem *dateItem =
        host.Root->AddItem(date, QStringLiteral("Data sprzedaży:"), ahClient);
    host.Arrange();
    EXPECT_EQ(host.Place(name).left(), host.Place(date).left());
    // The name's own caption is the shorter one, so a field that starts beyond its width shows
    // that the column uses the wider caption for both.
    EXPECT_GT(host.Place(name).left(), nameItem->CaptionLabel()->OwnSizeHint().width());

    // Hiding the control hides its caption; a row of captions does not keep the room.
    date->hide();
    host.Arrange();
    EXPECT_TRUE(dateItem->isHidden());
    // With the longer caption gone, the name field moves left to less than that caption's width.
    EXPECT_LT(host.Place(name).left(), dateItem->CaptionLabel()->OwnSizeHint().width());
    date->show();
    EXPECT_FALSE(dateItem->isHidden());
}

// Passes controls and groups to the TAppLayout helpers and checks which object really changes: the
// item for a control, the tab for a page of a tabbed group.
TEST_F(AppLayout, ShowsHidesAndDisablesControlsWithTheirItemsAndTabs)
{
    TLayoutHost host;
    auto *edit = new QLineEdit;
    TAppLayoutItem *item = host.Root->AddItem(edit, QStringLiteral("Opis:"));
    TAppLayoutGroup *tabs = host.Root->AddGroup(QString(), ldTabbed, false);
    TAppLayoutGroup *first = tabs->AddGroup(QStringLiteral("Dane"), ldVertical);
    TAppLayoutGroup *second = tabs->AddGroup(QStringLiteral("Uprawnienia"), ldVertical);
    host.Arrange();
    // A page has its title on the tab, so the group draws no frame although it was added with
    // default framing.
    EXPECT_FALSE(first->IsFramed());
    EXPECT_EQ(tabs->Tabs()->tabText(1), QStringLiteral("Uprawnienia"));

    TAppLayout::SetVisible(edit, false);
    EXPECT_TRUE(item->isHidden());
    // Only the item gets the hidden flag. The control's own flag stays clear, so showing the item
    // again is enough to bring it back.
    EXPECT_FALSE(edit->isHidden());
    TAppLayout::SetVisible(edit, true);
    EXPECT_FALSE(item->isHidden());

    TAppLayout::SetEnabled(edit, false);
    EXPECT_FALSE(item->isEnabled());
    // The caption is disabled together with the control because both belong to the item.
    EXPECT_FALSE(item->CaptionLabel()->isEnabled());
    TAppLayout::SetEnabled(edit, true);
    EXPECT_TRUE(edit->isEnabled());

    TAppLayout::SetVisible(second, false);
    EXPECT_FALSE(tabs->Tabs()->isTabVisible(1));
    EXPECT_TRUE(tabs->Tabs()->isTabVisible(0));
    TAppLayout::SetVisible(second, true);
    EXPECT_TRUE(tabs->Tabs()->isTabVisible(1));
}

// A control added to a window that is not shown yet is laid out with the window, not at once
// as well: its texts are measured at the fonts and sizes the window shows them at. Added to a
// window on screen it is laid out at once. Either way it shows with its item.
TEST_F(AppLayout, AControlAddedBeforeItsWindowShowsIsMeasuredWithTheWindowOnly)
{
    TLayoutHost host;
    auto *probe = new TMeasuredLabel(QStringLiteral("Przychód narastająco"));
    QWidget *control = ControlWith(probe);
    TAppLayoutItem *item = host.Root->AddItem(control, QStringLiteral("Suma:"));
    auto *hidden = new QLineEdit;
    // Hidden before it is added, so the item has to take over this state instead of showing the
    // control.
    hidden->hide();
    TAppLayoutItem *hiddenItem = host.Root->AddItem(hidden, QStringLiteral("Ukryte:"));
    // No measuring may happen while the host has not been shown; a count above 0 means the layout
    // was activated too early.
    EXPECT_EQ(probe->Measured, 0);
    EXPECT_FALSE(control->isHidden());
    EXPECT_FALSE(item->isHidden());
    EXPECT_TRUE(hiddenItem->isHidden());

    host.Arrange();
    EXPECT_GT(probe->Measured, 0);
    EXPECT_TRUE(probe->isVisible());
    EXPECT_FALSE(hidden->isVisible());
    // The full hint height shows that the label was not squeezed by a size worked out earlier.
    // This call raises the counter as well, so the counter is not compared after it.
    EXPECT_EQ(probe->height(), probe->sizeHint().height());
    EXPECT_EQ(host.Place(item).top(), 0);

    auto *later = new TMeasuredLabel(QStringLiteral("Dodana później"));
    TAppLayoutItem *laterItem = host.Root->AddItem(ControlWith(later), QStringLiteral("Nowa:"));
    // Checked before events are processed, so the measuring must have happened inside AddItem.
    EXPECT_GT(later->Measured, 0);
    QApplication::processEvents();
    EXPECT_TRUE(later->isVisible());
    EXPECT_GT(host.Place(laterItem).top(), host.Place(item).top());
}

// A page must not be shown while it has no parent yet: that opens it as a window of its own
// for a moment, which costs a round trip to the display for every page of a form that opens.
TEST_F(AppLayout, PagesOfTabsOpenNoWindowOfTheirOwn)
{
    TLayoutHost host;
    // Created before the groups, so a window opened while the pages are being built is counted.
    TNativeWindowCount windows;
    TAppLayoutGroup *tabs = host.Root->AddGroup(QString(), ldTabbed, false);
    TAppLayoutGroup *first = tabs->AddGroup(QStringLiteral("Dane"), ldVertical);
    TAppLayoutGroup *second = tabs->AddGroup(QStringLiteral("Uprawnienia"), ldHorizontal);
    // An item added straight to a tabbed group gets a page of its own, which makes the third tab.
    tabs->AddItem(new QLineEdit, QStringLiteral("Uwagi:"));
    EXPECT_EQ(windows.Created, 0);

    host.Arrange();
    EXPECT_EQ(windows.Created, 1); // the host's own
    ASSERT_EQ(tabs->Tabs()->count(), 3);
    // The first page stays current although others were added after it, and the pages behind it
    // stay hidden until their tab is chosen.
    EXPECT_EQ(tabs->Tabs()->currentIndex(), 0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    tabs->Tabs()->setCurrentIndex(1);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible());
}

TEST_F(AppLayout, MovesAnElementIntoAnotherGroupAtAPosition)
{
    TLayoutHost host;
    auto *a = new QLineEdit;
    auto *b = new QLineEdit;
    TAppLayoutItem *itemA = host.Root->AddItem(a);
    TAppLayoutItem *itemB = host.Root->AddItem(b);
    // The item's index, 0, is used as the position, so the new row goes in front of it and the
    // item moves to 1.
    TAppLayoutGroup *row = host.Root->AddGroup(QString(), ldHorizontal, false, itemA->Index());
    EXPECT_EQ(host.Root->IndexOf(row), 0);
    // Insert takes the item out of its old group as well: the root is left with the row and the
    // first item.
    row->Insert(itemB);
    EXPECT_EQ(itemB->ParentGroup(), row);
    EXPECT_EQ(host.Root->Elements(), (QList<TAppLayoutElement *>{row, itemA}));

    // Deleting an element must remove it from its group's list, or the group would keep a dangling
    // pointer. Only the row remains.
    delete itemA;
    EXPECT_EQ(host.Root->Count(), 1);
}

TEST_F(AppLayout, AWidgetPutIntoTheGroupsLayoutDirectlyStaysAtItsEnd)
{
    TLayoutHost host(ldHorizontal, {500, 60});
    auto *save = new QPushButton(QStringLiteral("Zapisz"));
    host.Root->AddItem(save, QString(), ahRight);
    auto *dock = new QPushButton(QStringLiteral("Przypnij"), host.Root);
    // Goes around AddItem, so the group has no element for this button and knows it only as an
    // extra widget in its layout.
    static_cast<QBoxLayout *>(host.Root->ElementLayout())->addWidget(dock);
    auto *status = new QLabel(QStringLiteral("Zapisano."));
    host.Root->AddItem(status, QString(), ahClient, avCenter, 0);
    // Switching wrapping on and off changes the kind of layout twice; the extra widget has to
    // survive both changes and still come last.
    host.Root->SetWrapping(true);
    host.Root->SetWrapping(false);
    host.Arrange();
    // Asked for again because a layout pointer taken before SetWrapping may no longer be the
    // current one.
    QLayout *row = host.Root->ElementLayout();
    EXPECT_EQ(row->indexOf(dock), row->count() - 1);
    EXPECT_GT(host.Place(dock).left(), host.Place(save).right());
}

// Lists which rows may be broken into lines: two or more simple fields do, while a single field, a
// memo, a nested group, a row inside another row and an item's own caption row do not.
TEST_F(AppLayout, OnlyRowsOfSimpleFieldsWrap)
{
    TLayoutHost host;
    TAppLayoutGroup *fields = host.Root->AddGroup(QString(), ldHorizontal, false);
    fields->AddItem(new QLineEdit, QStringLiteral("Od:"));
    fields->AddItem(new QLineEdit, QStringLiteral("Do:"));
    TAppLayoutGroup *single = host.Root->AddGroup(QString(), ldHorizontal, false);
    single->AddItem(new QLineEdit);
    TAppLayoutGroup *withMemo = host.Root->AddGroup(QString(), ldHorizontal, false);
    withMemo->AddItem(new QLineEdit);
    withMemo->AddItem(new QPlainTextEdit);
    TAppLayoutGroup *withGroup = host.Root->AddGroup(QString(), ldHorizontal, false);
    withGroup->AddItem(new QLineEdit);
    // It has two simple fields like the first row; being inside another row is what rules it out.
    TAppLayoutGroup *nested = withGroup->AddGroup(QString(), ldHorizontal, false);
    nested->AddItem(new QLineEdit);
    nested->AddItem(new QLineEdit);
    TAppLayoutGroup *column = host.Root->AddGroup(QString(), ldVertical, false);
    TAppLayoutItem *captioned = column->AddItem(new QLineEdit, QStringLiteral("Nazwa:"));

    const struct
    {
        const char *Name;
        const QLayout *Row;
        bool Wraps;
    } cases[] = {
        {"fields", fields->ElementLayout(), true},
        {"single field", single->ElementLayout(), false},
        {"with a memo", withMemo->ElementLayout(), false},
        {"holding a group", withGroup->ElementLayout(), false},
        {"inside a row", nested->ElementLayout(), false},
        {"a caption and its field", captioned->layout(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TAppFormFit::IsWrappableRow(qobject_cast<const QBoxLayout *>(c.Row)), c.Wraps)
            << c.Name;
}

TEST_F(AppLayout, AWrappingRowKeepsItsElementsInOrder)
{
    TLayoutHost host(ldVertical, {200, 300});
    TAppLayoutGroup *row = host.Root->AddGroup(QString(), ldHorizontal, false);
    QLineEdit *first = FixedEdit(120);
    QLineEdit *second = FixedEdit(120);
    row->AddItem(first);
    row->AddItem(second);
    // From here the group uses a flow layout instead of a box layout, so the field added next
    // tests insertion at a position in the flow layout.
    row->SetWrapping(true);
    EXPECT_NE(qobject_cast<TAppFlowLayout *>(row->ElementLayout()), nullptr);
    QLineEdit *third = FixedEdit(120);
    row->AddItem(third, QString(), ahLeft, avTop, 0);
    host.Arrange();
    // Of() leads from the control to its item, which is what the layout holds.
    EXPECT_EQ(row->ElementLayout()->indexOf(TAppLayoutItem::Of(third)), 0);
    // Too narrow for two fields side by side: each takes a line of its own.
    EXPECT_LT(host.Place(third).bottom(), host.Place(first).top());
    EXPECT_LT(host.Place(first).bottom(), host.Place(second).top());
}

} // namespace
