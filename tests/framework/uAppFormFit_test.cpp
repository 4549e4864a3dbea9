/*
 * Checks how windows are sized and placed so that their content fits the work area. Most tests
 * build a small form around the main scroll area, give its content a known minimum, call the fit
 * and compare the resulting geometry. Others exercise the helper steps on their own: widening
 * captions, setting minimum sizes for labels and tables, wrapping rows and making dialogs
 * sizeable. Tests that depend on the event loop wait for a condition or process events before they
 * compare.
 */
#include <framework/uAppFlowLayout.h>
#include <framework/uAppFormFit.h>
#include <framework/uAppScale.h>
#include <framework/uAppWindows.h>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

// A window whose content sits in the frameless scroll area the fit measures.
class TFitForm : public QWidget
{
public:
    // CreateMainLayout supplies the scroll area and its content widget. The column has no margins,
    // so the minimum size of a single child is also that of the content, and tests can compare
    // exact pixels.
    TFitForm()
    {
        Area = TAppFormFit::CreateMainLayout(this);
        Content = Area->widget();
        Column = new QVBoxLayout(Content);
        Column->setContentsMargins(0, 0, 0, 0);
    }

    QScrollArea *Area = nullptr;
    QWidget *Content = nullptr;
    QVBoxLayout *Column = nullptr;
};

QRect ClientArea(const QWidget *AForm)
{
    return TAppWindows::ClientWorkAreaOf(AForm);
}

class AppFormFit : public ::testing::Test
{
protected:
    // The expected pixel counts assume a scale of 100 percent, so a scale left by another test
    // must not carry over.
    void SetUp() override { TAppScale::SetScale(100, false); }
    TTestEnvironment FEnvironment;
};

TEST_F(AppFormFit, AWindowLargerThanTheScreenTakesTheWorkAreaAndScrolls)
{
    TFitForm form;
    // The content asks for more than the work area, which the test expects to be smaller than 1000
    // by 1200.
    form.Content->setMinimumSize(1000, 1200);
    form.setGeometry(100, 100, 300, 200);
    form.show();
    TAppFormFit::Fit(&form);

    const QRect area = ClientArea(&form);
    EXPECT_EQ(form.size(), area.size());
    EXPECT_THAT(area, Includes(form.geometry()));
    // A minimum larger than the work area would push the window past the screen again, so the
    // content's minimum must be capped as well.
    EXPECT_LE(form.minimumWidth(), area.width());
    EXPECT_LE(form.minimumHeight(), area.height());
}

TEST_F(AppFormFit, AWindowThatAlreadyFitsKeepsItsPlace)
{
    TFitForm form;
    auto *box = new QWidget(form.Content);
    // The fixed size equals the size set below, so the fit has no reason to grow, shrink or move
    // the window.
    box->setFixedSize(300, 200);
    form.Column->addWidget(box);
    form.show();
    form.setGeometry(100, 100, 300, 200);
    TAppFormFit::Fit(&form);
    EXPECT_EQ(form.geometry(), QRect(100, 100, 300, 200));
}

TEST_F(AppFormFit, ShrinksToItsContentUnlessSomethingStretches)
{
    TFitForm form;
    form.Column->addWidget(new QLabel(QStringLiteral("Nazwa firmy"), form.Content));
    form.Column->addWidget(new QLineEdit(form.Content));
    form.show();
    form.setGeometry(100, 100, 400, 500);
    TAppFormFit::Fit(&form);
    // Neither a label nor a line edit gains from extra height, so the 500 pixels set above fall to
    // the content's minimum.
    EXPECT_EQ(form.height(), TAppFormFit::ContentMinimum(&form).height());
    EXPECT_LT(form.height(), 200);
    EXPECT_EQ(TAppFormFit::ContentOverflow(&form), QSize(0, 0));

    TFitForm list;
    // A table can use any height it gets, so the same starting height of 500 must survive the fit.
    auto *view = new QTableView(list.Content);
    view->setModel(new QStandardItemModel(3, 2, view));
    list.Column->addWidget(view);
    list.show();
    list.setGeometry(100, 100, 400, 500);
    TAppFormFit::Fit(&list);
    EXPECT_EQ(list.height(), 500);
}

TEST_F(AppFormFit, WrappedTextGetsTheHeightOfTheWidthTheFitChose)
{
    TFitForm form;
    auto *label = new QLabel(
        QStringLiteral(
            "Ten tekst zawija się w wielu wierszach, gdy okno jest wąskie, i w mniejszej liczbie wierszy, gdy okno jest szerokie. ")
            .repeated(3),
        form.Content);
    label->setWordWrap(true);
    form.Column->addWidget(label);
    form.show();
    form.setGeometry(100, 100, 150, 100);
    TAppFormFit::Fit(&form);

    // The window starts at 150 pixels, narrower than the 300 that a wrapping label is given as a
    // minimum, so the fit has to widen it.
    EXPECT_GE(form.width(), 300);
    // The height must be measured at the final width. Measured at the starting width of 150, the
    // text would wrap into more lines and leave the window too tall.
    EXPECT_EQ(form.height(), form.Content->heightForWidth(form.width()));
    EXPECT_TRUE(TAppFormFit::IsFitCurrent(&form));
}

// Lowered below its wrapping text and raised again, a window loses its vertical scroll bar:
// the text is measured at the width the window has without the bar, not at the width beside
// it, where it wraps one line more and would keep the bar over the window's bottom line. The
// window sits in a host, so that it is resized by the test alone, never by a fit.
TEST_F(AppFormFit, AScrollBarGoesOnceTheWindowHoldsItsWrappingTextAgain)
{
    QWidget host;
    auto *form = new TFitForm;
    form->setParent(&host);
    auto *label = new QLabel(
        QStringLiteral("Tekst, który zawija się tym bardziej, im węższe jest okno. ").repeated(12),
        form->Content);
    label->setWordWrap(true);
    form->Column->addWidget(label);
    host.resize(800, 800);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QScrollBar *bar = form->Area->verticalScrollBar();
    // A width at which the room the bar takes makes the text one line higher.
    const int barWidth = bar->sizeHint().width();
    int width = 700;
    // Walks down from 700 until the text is higher at the width beside the bar than at the full
    // width. At such a width, measuring beside the bar would ask for more height than the window
    // has.
    while (width > 250
           && form->Content->heightForWidth(width - barWidth)
                  == form->Content->heightForWidth(width))
        --width;
    // If the search ran down to 250, no suitable width was found and the rest of the test would
    // prove nothing.
    ASSERT_GT(width, 250);
    const int height = form->Content->heightForWidth(width);

    // The area shows and hides its bars once the events of a resize have run.
    form->resize(width, height / 2);
    // The bar has to be seen first. Otherwise the later wait for its absence could succeed without
    // it ever having appeared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, TestPatienceMs));
    form->resize(width, height);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }, TestPatienceMs));
    // The content takes back the full width, including the strip the bar had covered.
    EXPECT_EQ(form->Content->width(), width);
    EXPECT_EQ(form->Content->height(), height);
}

TEST_F(AppFormFit, LeavesTheSizeOfAMaximisedWindowAlone)
{
    TFitForm form;
    form.Content->setMinimumSize(100, 100);
    form.showMaximized();
    const QRect maximized = form.geometry();
    TAppFormFit::Fit(&form);
    EXPECT_EQ(form.geometry(), maximized);
}

// The rectangle a window gets back when it leaves the maximised state: none while it still
// fills the work area (the window manager has not yet given back the normal size), else the
// normal one moved (and shrunk where it is larger) into the work area.
TEST_F(AppFormFit, PutsARestoredWindowBackIntoTheWorkArea)
{
    // The area spans x from 0 to 1000 and y from 20 to 720. A window of 400 by 300 at (900, 650)
    // therefore moves to x = 1000 - 400 = 600 and y = 720 - 300 = 420. The two maximised cases
    // show that the size decides, not the position. In the oversized cases one side is cut to the
    // area, and the other keeps its length and place.
    const QRect area(0, 20, 1000, 700);
    const struct
    {
        const char *What;
        QRect Restored;
        std::optional<QRect> Expected;
    } cases[] = {
        {"still at the maximised size", QRect(0, 20, 1000, 700), std::nullopt},
        {"moved at the maximised size", QRect(300, 400, 1000, 700), std::nullopt},
        {"inside", QRect(100, 120, 400, 300), QRect(100, 120, 400, 300)},
        {"touching the bottom right corner", QRect(600, 420, 400, 300), QRect(600, 420, 400, 300)},
        {"past the bottom right corner", QRect(900, 650, 400, 300), QRect(600, 420, 400, 300)},
        {"past the top left corner", QRect(-50, 0, 400, 300), QRect(0, 20, 400, 300)},
        {"wider than the work area", QRect(-200, 100, 1200, 300), QRect(0, 100, 1000, 300)},
        {"taller than the work area", QRect(50, 100, 400, 800), QRect(50, 20, 400, 700)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TAppFormFit::RestoredBounds(c.Restored, area), c.Expected) << c.What;
}

TEST_F(AppFormFit, AWindowRestoredFromMaximisedComesBackInsideTheWorkArea)
{
    TFitForm form;
    form.Content->setMinimumSize(300, 200);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TAppFormFit::Fit(&form);
    const QRect area = ClientArea(&form);
    // The top left corner lies about 100 pixels inside the area's bottom right corner, so most of
    // the 400 by 300 window hangs outside.
    const QRect outside(area.right() - 100, area.bottom() - 100, 400, 300);
    form.setGeometry(outside);
    form.showMaximized();
    // The maximised size may arrive later than the call. Restoring before it has taken effect
    // would skip the change of state this test is about.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.size() != outside.size(); }, TestPatienceMs));
    form.showNormal();
    // Computed from left plus width because QRect::right() is one less than that sum; the same
    // goes for bottom().
    const QRect inside(area.left() + area.width() - 400, area.top() + area.height() - 300, 400,
                       300);
    // The window may first come back at its old place outside the area, so the test waits for the
    // corrected geometry.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.geometry() == inside; }, TestPatienceMs));
    EXPECT_THAT(area, Includes(form.geometry()));
}

TEST_F(AppFormFit, AWindowWithoutAMainLayoutIsOnlyPlaced)
{
    // A plain widget without the main scroll area has no measurable content, so overflow and
    // minimum are both zero and its size must stay as it is.
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(new QLineEdit(&form));
    form.show();
    form.setGeometry(700, 700, 300, 200);
    EXPECT_EQ(TAppFormFit::ContentOverflow(&form), QSize(0, 0));
    EXPECT_EQ(TAppFormFit::ContentMinimum(&form), QSize(0, 0));
    TAppFormFit::Fit(&form);

    const QRect area = ClientArea(&form);
    EXPECT_EQ(form.size(), QSize(300, 200));
    // From (700, 700) the window would reach x = 1000 and y = 900. It is moved back just far
    // enough to touch the bottom right corner, which assumes a work area that ends before those
    // values.
    EXPECT_EQ(form.geometry().topLeft(),
              QPoint(area.left() + area.width() - 300, area.top() + area.height() - 200));
}

TEST_F(AppFormFit, TheContentMinimumBindsDraggingButNotTheProgram)
{
    TFitForm form;
    auto *box = new QWidget(form.Content);
    box->setMinimumSize(320, 240);
    form.Column->addWidget(box);
    form.show();
    TAppFormFit::Fit(&form);
    // The content's minimum becomes the window's own minimum, which is what stops a user from
    // dragging it smaller.
    EXPECT_EQ(form.minimumSize(), QSize(320, 240));
    EXPECT_EQ(TAppFormFit::MinWindowSize(&form), QSize(320, 240));

    // QWidget holds a plain setGeometry to the minimum size, here 320 by 240. SetBounds has to get
    // past that to reach 200 by 150.
    TAppFormFit::SetBounds(&form, QRect(50, 50, 200, 150));
    EXPECT_EQ(form.size(), QSize(200, 150));
}

TEST_F(AppFormFit, TheQueuedCheckLeavesAClosedWindowAlone)
{
    auto *gone = new TFitForm;
    gone->show();
    TAppFormFit::QueueFit(gone);
    // The window is deleted while its check is still queued, so processEvents below must not touch
    // the dead object.
    delete gone;

    TFitForm hidden;
    hidden.show();
    hidden.setGeometry(100, 100, 200, 100);
    TAppFormFit::QueueFit(&hidden);
    hidden.hide();
    // Raised after hide() and above the window's 200 by 100, so a fit that still ran on the hidden
    // window would show up as a change of size.
    hidden.Content->setMinimumSize(500, 400);
    QApplication::processEvents();
    EXPECT_EQ(hidden.size(), QSize(200, 100));
}

TEST_F(AppFormFit, AWindowWhoseContentGrewGrowsOnceAtIdleTime)
{
    TFitForm form;
    auto *box = new QWidget(form.Content);
    box->setMinimumSize(200, 100);
    form.Column->addWidget(box);
    form.show();
    TAppFormFit::Fit(&form);
    EXPECT_EQ(form.size(), QSize(200, 100));
    // The content still fits, so an idle pass has nothing to do and reports no change.
    EXPECT_FALSE(TAppFormFit::RefitIfGrown(&form));

    // Taller than the screen: the content scrolls, and its scroll bar gets room of its own
    // beside the 300 pixels instead of covering them.
    box->setMinimumSize(300, 5000);
    EXPECT_TRUE(TAppFormFit::RefitIfGrown(&form));
    EXPECT_EQ(form.width(),
              300 + TAppFormFit::MainLayout(&form)->verticalScrollBar()->sizeHint().width());
    EXPECT_EQ(form.height(), ClientArea(&form).height());
    // The content stays taller than the window, yet the same growth must not cause a second fit.
    // Otherwise every idle pass would resize the window again.
    EXPECT_FALSE(TAppFormFit::RefitIfGrown(&form));
}

TEST_F(AppFormFit, WidensCheckBoxesAndButtonsForTheirCaptions)
{
    TFitForm form;
    auto *empty = new QCheckBox(form.Content);
    auto *box = new QCheckBox(QStringLiteral("Zamykaj program po bezczynności"), form.Content);
    auto *button = new QPushButton(QStringLiteral("Drukuj ewidencję"), form.Content);
    // A fixed width sets both minimum and maximum to 40, so widening has to raise both; a raised
    // minimum alone would conflict with the maximum.
    button->setFixedWidth(40);
    // Buttons without a caption keep the width they were given, just as the check box without a
    // caption keeps a minimum of zero.
    auto *glyph = new QPushButton(form.Content);
    glyph->setFixedWidth(30);
    for (QWidget *widget : {static_cast<QWidget *>(empty), static_cast<QWidget *>(box),
                            static_cast<QWidget *>(button), static_cast<QWidget *>(glyph)})
        form.Column->addWidget(widget);
    TAppFormFit::WidenCheckBoxes(&form);
    TAppFormFit::WidenButtons(&form);

    EXPECT_EQ(empty->minimumWidth(), 0);
    // The 30 pixels come on top of the caption's own width.
    EXPECT_EQ(box->minimumWidth(), box->fontMetrics().horizontalAdvance(box->text()) + 30);
    EXPECT_EQ(button->minimumWidth(), button->sizeHint().width());
    EXPECT_EQ(button->maximumWidth(), button->sizeHint().width());
    EXPECT_EQ(glyph->width(), 30);
    // The ampersand marks the shortcut key and is not drawn, so it must not count towards the
    // width.
    EXPECT_EQ(TAppFormFit::CaptionWidth(QStringLiteral("&Zapisz"), button->font()),
              button->fontMetrics().horizontalAdvance(QStringLiteral("Zapisz")));
}

TEST_F(AppFormFit, GivesWrappingLabelsAReadableLineLength)
{
    const struct
    {
        int Designed;
        int Minimum;
    } cases[] = {{40, 300}, {800, 600}, {450, 450}};
    // The designed width is held between 300 and 600: 40 rises to 300, 800 drops to 600 and 450
    // stays.
    for (const auto &c : cases) {
        TFitForm form;
        auto *label = new QLabel(QStringLiteral("Komunikat, który zawija się w kilku wierszach."),
                                 form.Content);
        label->setWordWrap(true);
        label->setMinimumWidth(c.Designed);
        form.Column->addWidget(label);
        TAppFormFit::SizeWrappingLabels(&form);
        EXPECT_EQ(label->minimumWidth(), c.Minimum) << c.Designed;
    }
}

TEST_F(AppFormFit, GivesTableListsRoomForThreeRows)
{
    TFitForm form;
    auto *table = new QTableView(form.Content);
    table->setModel(new QStandardItemModel(10, 2, table));
    table->verticalHeader()->setDefaultSectionSize(24);
    auto *list = new QListView(form.Content);
    form.Column->addWidget(table);
    form.Column->addWidget(list);
    TAppFormFit::SetGridMinHeights(&form);
    // Three rows of 24 give 72 pixels, to which the header and the frame at top and bottom are
    // added.
    EXPECT_EQ(table->minimumHeight(),
              table->horizontalHeader()->sizeHint().height() + 3 * 24 + 2 * table->frameWidth());
    // A QListView has no rows of table height to reserve, so its minimum is left alone.
    EXPECT_EQ(list->minimumHeight(), 0);
}

TEST_F(AppFormFit, KnowsWhichContentStretchesWithTheWindow)
{
    // Factories rather than finished widgets, because each widget needs the content of its own
    // form as parent. With one form per kind, no kind can hide the failure of another.
    const std::function<QWidget *(QWidget *)> stretchable[] = {
        [](QWidget *p) -> QWidget * { return new QScrollArea(p); },
        [](QWidget *p) -> QWidget * { return new QTextBrowser(p); },
        [](QWidget *p) -> QWidget * { return new QPrintPreviewWidget(p); },
        [](QWidget *p) -> QWidget * { return new QTableView(p); },
        [](QWidget *p) -> QWidget * { return new QPlainTextEdit(p); },
    };
    for (const auto &make : stretchable) {
        TFitForm form;
        form.Column->addWidget(make(form.Content));
        EXPECT_TRUE(TAppFormFit::HasStretchableContent(&form));
    }
    TFitForm plain;
    plain.Column->addWidget(new QLineEdit(plain.Content));
    plain.Column->addWidget(new QLabel(QStringLiteral("Opis"), plain.Content));
    plain.Column->addWidget(new QPushButton(QStringLiteral("OK"), plain.Content));
    // None of these forms is ever shown, so a test for visibility would rule out every widget. It
    // is the explicit hide() that must exclude this table.
    auto *hidden = new QTableView(plain.Content);
    hidden->hide();
    plain.Column->addWidget(hidden);
    EXPECT_FALSE(TAppFormFit::HasStretchableContent(&plain));
}

TEST_F(AppFormFit, WrapsOnlyPlainRowsOfSimpleFields)
{
    QWidget owner;
    auto *column = new QVBoxLayout(&owner);
    auto *fields = new QHBoxLayout;
    fields->addWidget(new QLineEdit(&owner));
    fields->addWidget(new QLineEdit(&owner));
    column->addLayout(fields);
    auto *outer = new QHBoxLayout;
    auto *inner = new QHBoxLayout;
    inner->addWidget(new QLineEdit(&owner));
    inner->addWidget(new QLineEdit(&owner));
    outer->addLayout(inner);
    outer->addWidget(new QLineEdit(&owner));
    column->addLayout(outer);
    auto *withGrid = new QHBoxLayout;
    withGrid->addWidget(new QLineEdit(&owner));
    withGrid->addWidget(new QTableView(&owner));
    column->addLayout(withGrid);
    auto *withMemo = new QHBoxLayout;
    withMemo->addWidget(new QLineEdit(&owner));
    withMemo->addWidget(new QPlainTextEdit(&owner));
    column->addLayout(withMemo);
    auto *single = new QHBoxLayout;
    single->addWidget(new QLineEdit(&owner));
    column->addLayout(single);

    // A row qualifies when it holds at least two simple fields and is not nested. The inner row
    // has two line edits but sits inside another row, and the outer one contains a layout. A table
    // or memo needs height of its own, a single field has nothing to wrap, and the column is
    // vertical.
    EXPECT_TRUE(TAppFormFit::IsWrappableRow(fields));
    EXPECT_FALSE(TAppFormFit::IsWrappableRow(outer));
    EXPECT_FALSE(TAppFormFit::IsWrappableRow(inner));
    EXPECT_FALSE(TAppFormFit::IsWrappableRow(withGrid));
    EXPECT_FALSE(TAppFormFit::IsWrappableRow(withMemo));
    EXPECT_FALSE(TAppFormFit::IsWrappableRow(single));
    EXPECT_FALSE(TAppFormFit::IsWrappableRow(column));
}

TEST_F(AppFormFit, RowsOfATabbedChildWindowWrapWhenItIsNarrow)
{
    QMdiArea area;
    auto *child = new QWidget;
    auto *column = new QVBoxLayout(child);
    auto *row = new QHBoxLayout;
    QList<QLineEdit *> edits;
    for (int i = 0; i < 4; ++i) {
        auto *edit = new QLineEdit(child);
        edit->setFixedWidth(150);
        edits << edit;
        row->addWidget(edit);
    }
    column->addLayout(row);
    area.addSubWindow(child);
    TAppFormFit::Fit(child);

    ASSERT_EQ(column->count(), 1);
    // The fit replaces the row by a flow layout in the same slot of the column, so the column
    // still counts one item.
    auto *flow = qobject_cast<TAppFlowLayout *>(column->itemAt(0)->layout());
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->count(), 4);
    // Four edits of 150 take 600 pixels, which leaves 100 for the gaps at a width of 700. At 320
    // no more than two fit side by side, so the flow needs more lines and more height.
    EXPECT_GT(flow->heightForWidth(320), flow->heightForWidth(700));
    // Moving the edits to another layout must not change their parent widget.
    EXPECT_EQ(edits.first()->parentWidget(), child);
}

TEST_F(AppFormFit, MakesAFixedDialogSizeable)
{
    // The two dialogs are fixed in different ways: one by equal minimum and maximum sizes, the
    // other by its layout's size constraint. MakeSizeable has to undo both, since either one alone
    // keeps a dialog from being resized.
    QDialog fixed;
    fixed.setFixedSize(300, 200);
    QDialog packed;
    auto *layout = new QVBoxLayout(&packed);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new QLineEdit(&packed));

    for (QDialog *dialog : {&fixed, &packed}) {
        EXPECT_FALSE(TAppFormFit::IsSizeable(dialog));
        TAppFormFit::MakeSizeable(dialog);
        EXPECT_TRUE(TAppFormFit::IsSizeable(dialog));
    }
}

} // namespace
