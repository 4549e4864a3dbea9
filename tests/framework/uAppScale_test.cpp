/*
 * Checks how windows grow and shrink between the scales 100, 125 and 150 %, and how the scale is
 * chosen, stored and announced. A form enters the scaling through ApplyTo or by being shown; after
 * that SetScale alone resizes it, working from its sizes at 100 % so that rounding does not build
 * up. The scale, the hooks and the listeners are shared by the whole process, so the fixture
 * prepares them before a test and puts them back afterwards. TDesignForm supplies one window with
 * many kinds of size and a snapshot of them to compare.
 */
#include <framework/uAppDataDirectory.h>
#include <framework/uAppDateEdit.h>
#include <framework/uAppError.h>
#include <framework/uAppIcons.h>
#include <framework/uAppScale.h>
#include <framework/uAppSettings.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>
#include <framework/uLogger.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>

namespace {

class AppScale : public ::testing::Test
{
protected:
    // The fixed desktop goes in before Initialize, so that the theme starts from it and not from
    // the machine's own settings. The form hooks are remembered here because tests overwrite them.
    void SetUp() override
    {
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppScale::SetScale(100, false);
        FShowing = TAppScale::OnFormShowing;
        FScaled = TAppScale::OnFormScaled;
    }
    // Tests hand over lambdas that capture their local variables, which are gone by now. The hooks
    // and the listener therefore have to go before SetScale, which could otherwise call them while
    // it returns to 100.
    void TearDown() override
    {
        TAppScale::OnFormShowing = FShowing;
        TAppScale::OnFormScaled = FScaled;
        TAppScale::OnScaleStored = nullptr;
        TAppScale::RemoveListener(this);
        TAppScale::SetScale(100, false);
    }

    TTestEnvironment FEnvironment;
    TAppScale::TFormHook FShowing;
    TAppScale::TFormHook FScaled;
};

// A window built in code at 100 %: a form font (or the application's, without AOwnFont), a
// label with a font of its own, a fixed-size button with an icon, a field with a minimum
// width, explicit margins, spacing and a fixed spacer, a child placed by hand and a list with
// header sections. APrepareFont gives the form its font at the current scale before any
// control is made.
class TDesignForm : public QWidget
{
public:
    // The font is settled before the first control is made, because controls take the form's font
    // and the title starts from a copy of it.
    explicit TDesignForm(bool AOwnFont = true, bool APrepareFont = false)
    {
        if (APrepareFont)
            TAppScale::PrepareFont(this);
        if (AOwnFont) {
            QFont base(QStringLiteral("DejaVu Sans"));
            base.setPointSizeF(9);
            setFont(base);
        }
        resize(400, 300);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(6);
        Title = new QLabel(QStringLiteral("Nagłówek"), this);
        QFont titleFont = Title->font();
        titleFont.setPointSizeF(14);
        titleFont.setBold(true);
        Title->setFont(titleFont);
        column->addWidget(Title);
        Plain = new QLabel(QStringLiteral("Zwykły tekst"), this);
        column->addWidget(Plain);
        // This is the third item of the column and Snapshot reads it back as itemAt(2), so nothing
        // may be put in before it without changing the index there.
        column->addSpacing(10);
        Edit = new QLineEdit(this);
        Edit->setMinimumWidth(200);
        column->addWidget(Edit);
        Button = new QPushButton(QStringLiteral("Zapisz"), this);
        // Sets the minimum and the maximum alike; Snapshot records both, since the button stays
        // fixed only if both are scaled.
        Button->setFixedSize(110, 32);
        TAppIcons::LoadGlyph(Button, aiSave, 16);
        column->addWidget(Button);
        auto *canvas = new QWidget(this);
        canvas->setMinimumHeight(40);
        // The canvas has no layout, so no layout corrects this label's place: the scaling itself
        // has to move and resize it.
        Manual = new QLabel(QStringLiteral("x"), canvas);
        Manual->setGeometry(10, 10, 50, 20);
        column->addWidget(canvas);
        auto *model = new QStandardItemModel(2, 3, this);
        List = new QTableView(this);
        List->setModel(model);
        List->horizontalHeader()->resizeSection(0, 80);
        List->verticalHeader()->setDefaultSectionSize(24);
        column->addWidget(List);
    }

    // The defaulted comparison is exact, fonts included: a form that comes back one pixel or a
    // fraction of a point off counts as different. Snapshot fills the members by position, so a
    // new one needs its value at the same place there.
    struct TSnapshot
    {
        qreal FormFont, TitleFont, PlainFont;
        bool TitleBold;
        QSize ButtonMin, ButtonMax, ButtonIcon;
        int EditMin;
        QMargins Margins;
        int Spacing, Spacer;
        QRect Manual;
        int Section, RowHeight;
        QSize Size;
        bool operator==(const TSnapshot &) const = default;
    };

    TSnapshot Snapshot() const
    {
        auto *column = static_cast<QVBoxLayout *>(layout());
        return {font().pointSizeF(),
                Title->font().pointSizeF(),
                Plain->font().pointSizeF(),
                Title->font().bold(),
                Button->minimumSize(),
                Button->maximumSize(),
                Button->iconSize(),
                Edit->minimumWidth(),
                column->contentsMargins(),
                column->spacing(),
                column->itemAt(2)->sizeHint().height(),
                Manual->geometry(),
                List->horizontalHeader()->sectionSize(0),
                List->verticalHeader()->defaultSectionSize(),
                size()};
    }

    QLabel *Title = nullptr;
    QLabel *Plain = nullptr;
    QLineEdit *Edit = nullptr;
    QPushButton *Button = nullptr;
    QLabel *Manual = nullptr;
    QTableView *List = nullptr;
};

TEST_F(AppScale, ScalesEverySizeOfAFormAndComesBackExactly)
{
    TDesignForm form;
    const TDesignForm::TSnapshot design = form.Snapshot();

    TAppScale::SetScale(125, false);
    TAppScale::ApplyTo(&form);
    EXPECT_EQ(TAppScale::FormScale(&form), 125);
    const TDesignForm::TSnapshot scaled = form.Snapshot();
    EXPECT_DOUBLE_EQ(scaled.FormFont, 11.25);
    EXPECT_DOUBLE_EQ(scaled.TitleFont, 17.5);
    EXPECT_DOUBLE_EQ(scaled.PlainFont, 11.25);
    EXPECT_TRUE(scaled.TitleBold);
    // Halves round up: 110 x 1.25 = 137.5 gives 138. In the same way the spacing of 6 becomes 7.5
    // and so 8, and the spacer of 10 becomes 12.5 and so 13.
    EXPECT_EQ(scaled.ButtonMin, QSize(138, 40));
    EXPECT_EQ(scaled.ButtonMax, QSize(138, 40));
    EXPECT_EQ(scaled.ButtonIcon, QSize(20, 20));
    EXPECT_EQ(scaled.EditMin, 250);
    EXPECT_EQ(scaled.Margins, QMargins(15, 15, 15, 15));
    EXPECT_EQ(scaled.Spacing, 8);
    EXPECT_EQ(scaled.Spacer, 13);
    EXPECT_EQ(scaled.Manual, QRect(13, 13, 63, 25));
    EXPECT_EQ(scaled.Section, 100);
    EXPECT_EQ(scaled.RowHeight, 30);
    EXPECT_EQ(scaled.Size, QSize(500, 375));

    // No ApplyTo here: SetScale reaches a form that has been scaled before. Sizes are worked out
    // from the design and not from those at 125 %: 110 x 1.5 is 165, while 138 x 150 / 125 would
    // round to 166.
    TAppScale::SetScale(150, false);
    EXPECT_DOUBLE_EQ(form.Snapshot().TitleFont, 21.0);
    EXPECT_EQ(form.Snapshot().ButtonMin, QSize(165, 48));
    EXPECT_EQ(form.Snapshot().Size, QSize(600, 450));

    // Scaling the rounded values step by step would miss the start: 10 gives 13, then 16, then 11.
    // Exact equality needs the design values to be remembered.
    TAppScale::SetScale(100, false);
    EXPECT_TRUE(form.Snapshot() == design);
    EXPECT_EQ(form.Snapshot().Spacer, 10);
    EXPECT_EQ(form.Snapshot().Manual, QRect(10, 10, 50, 20));
}

TEST_F(AppScale, AFormMadeAtTheWindowScaleEndsUpAsOneScaledAfterItWasMade)
{
    const qreal design = QApplication::font().pointSizeF();
    {
        // At 100 % there is nothing to prepare: the form keeps taking the application's font.
        TDesignForm form(false, true);
        // Qt sets this attribute on a widget that was given a font of its own; while it is clear,
        // the form goes on inheriting.
        EXPECT_FALSE(form.testAttribute(Qt::WA_SetFont));
        EXPECT_DOUBLE_EQ(form.Plain->font().pointSizeF(), design);
    }

    TAppScale::SetScale(125, false);
    // Two ways to the same result: this form is made with the design font and scaled afterwards,
    // the next one has the scaled font before its controls exist.
    TDesignForm later(false);
    TAppScale::ApplyTo(&later);
    TDesignForm prepared(false, true);
    // Its controls are made at the scaled size; its own sizes wait for the scaling.
    EXPECT_DOUBLE_EQ(prepared.Plain->font().pointSizeF(), design * 1.25);
    EXPECT_DOUBLE_EQ(prepared.Title->font().pointSizeF(), 14);
    EXPECT_EQ(prepared.Button->minimumSize(), QSize(110, 32));
    // The form's font carries the scale already, so ApplyTo must not multiply it again, or it
    // would end at 1.5625 times the design. The title still has its 14 points and does need the
    // step to 17.5.
    TAppScale::ApplyTo(&prepared);
    EXPECT_TRUE(prepared.Snapshot() == later.Snapshot());
    EXPECT_DOUBLE_EQ(prepared.Snapshot().TitleFont, 17.5);
    EXPECT_DOUBLE_EQ(prepared.Snapshot().FormFont, design * 1.25);

    // Both come back to the design alike, and go on alike.
    TAppScale::SetScale(100, false);
    EXPECT_TRUE(prepared.Snapshot() == later.Snapshot());
    EXPECT_DOUBLE_EQ(prepared.Snapshot().FormFont, design);
    TAppScale::SetScale(150, false);
    EXPECT_TRUE(prepared.Snapshot() == later.Snapshot());
}

TEST_F(AppScale, AChoiceKeepsTheStyleIconSizeOfItsWindowUnlessItWasGivenOne)
{
    // Made at the window scale, as the login window is: its font does not change when it is
    // scaled, so only the scaling itself could make a choice's list.
    TAppScale::SetScale(125, false);
    QWidget form;
    TAppScale::PrepareFont(&form);
    auto *column = new QVBoxLayout(&form);
    auto *plain = new QComboBox(&form);
    plain->addItems({QStringLiteral("Jasny"), QStringLiteral("Ciemny")});
    column->addWidget(plain);
    auto *sized = new QComboBox(&form);
    // An explicit icon size is scaled like other explicit sizes, 24 to 30 at 125 %. The first box
    // has none and takes the style's size for the window, 16 at 100 % and 20 here.
    sized->setIconSize(QSize(24, 24));
    column->addWidget(sized);
    // A combo box makes its list only when it is needed, and calling view() would be enough to
    // make it. Searching the children looks for the list without creating it.
    ASSERT_EQ(plain->findChild<QAbstractItemView *>(), nullptr);

    TAppScale::ApplyTo(&form);
    EXPECT_EQ(plain->iconSize(), QSize(20, 20));
    EXPECT_EQ(sized->iconSize(), QSize(30, 30));
    // Nobody has opened the choice: its list is not made for the scaling.
    EXPECT_EQ(plain->findChild<QAbstractItemView *>(), nullptr);

    // SetScale alone has to carry the boxes up to 24 and 36 pixels and then back to 16 and 24.
    for (const int scale : {150, 100}) {
        TAppScale::SetScale(scale, false);
        EXPECT_EQ(plain->iconSize(), QSize(16, 16) * scale / 100) << scale;
        EXPECT_EQ(sized->iconSize(), QSize(24, 24) * scale / 100) << scale;
    }
}

TEST_F(AppScale, AValueTheProgramChangedMeanwhileIsScaledFromItsNewSize)
{
    TDesignForm form;
    TAppScale::SetScale(125, false);
    TAppScale::ApplyTo(&form);
    // The new width takes the place of the remembered one: 200 at 125 % goes back to 160, not to
    // 110. The height cannot tell the two apart, as 40 is also what the design's 32 had become.
    form.Button->setFixedSize(200, 40);
    TAppScale::SetScale(100, false);
    EXPECT_EQ(form.Button->minimumSize(), QSize(160, 32));
}

// The screen is first converted to 96 dpi: 3840 x 2160 at 144 counts as 2560 x 1440 and gets 150,
// while 1920 x 1080 at 120 counts as 1536 x 864 and gets 100. One pixel of width less than 2400
// drops the scale to 125, and at a height of 1050 a width of 1800 gets 125 where 1680 gets 100. A
// dpi of zero gives the same answer as 96.
TEST(AppScaleRules, ChoosesTheAutomaticScaleFromTheScreenInNinetySixDpiUnits)
{
    const struct
    {
        QSize Screen;
        int Dpi;
        int Scale;
    } cases[] = {
        {{2560, 1440}, 96, 150}, {{1920, 1080}, 96, 125},  {{1920, 1080}, 120, 100},
        {{1680, 1050}, 96, 100}, {{2400, 1350}, 96, 150},  {{2399, 1350}, 96, 125},
        {{1800, 1050}, 96, 125}, {{3840, 2160}, 144, 150}, {{1920, 1080}, 0, 125},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TAppScale::AutoScaleFor(c.Screen, c.Dpi), c.Scale)
            << c.Screen.width() << "x" << c.Screen.height() << "@" << c.Dpi;
}

// An unsupported value becomes 100 and not its nearest neighbour: 175 does not turn into 150.
// IndexOf and FillItems have to keep the same order, since 150 has index 2 and the item at 2 reads
// 150%.
TEST(AppScaleRules, KnowsOnlyTheThreeScales)
{
    const struct
    {
        int Value, Index, Normalized;
    } cases[] = {{100, 0, 100},  {125, 1, 125},  {150, 2, 150},
                 {110, -1, 100}, {175, -1, 100}, {0, -1, 100}};
    for (const auto &c : cases) {
        EXPECT_EQ(TAppScale::IndexOf(c.Value), c.Index) << c.Value;
        EXPECT_EQ(TAppScale::IsSupported(c.Value), c.Index >= 0) << c.Value;
        EXPECT_EQ(TAppScale::Normalize(c.Value), c.Normalized) << c.Value;
    }
    EXPECT_EQ(TAppScale::ScaleText(125), QStringLiteral("125%"));
    QComboBox combo;
    TAppScale::FillItems(&combo);
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(2), QStringLiteral("150%"));
}

// With nothing stored the screen decides; a stored value that is no supported scale, such as 110
// or a word, gives 100.
TEST_F(AppScale, StartsWithTheStoredScaleWhenThereIsOne)
{
    const struct
    {
        QVariant Stored;
        int Scale;
    } cases[] = {{QVariant(), TAppScale::AutoScale()},
                 {110, 100},
                 {150, 150},
                 {125, 125},
                 {QStringLiteral("duża"), 100}};
    for (const auto &c : cases) {
        // The case without a value writes nothing, so it has to find the setting absent and not
        // left over.
        TAppSettings::DeleteValue(TAppSettings::RootKeyPath(), QStringLiteral("SkalaOkien"));
        if (c.Stored.isValid())
            TAppSettings::Write(TAppSettings::RootKeyPath(), QStringLiteral("SkalaOkien"),
                                c.Stored);
        EXPECT_EQ(TAppScale::InitialScale(), c.Scale) << qPrintable(c.Stored.toString());
    }
    // The offscreen screen is 800 pixels wide at 96 dpi.
    EXPECT_EQ(TAppScale::AutoScale(), 100);
    // SetScale normalises as well, so 175 does not become the current scale.
    TAppScale::SetScale(175, false);
    EXPECT_EQ(TAppScale::Current(), 100);
}

TEST_F(AppScale, ScalesAFormOnceAcrossShowingsAndRunsTheHooksEachTime)
{
    QStringList calls;
    // The scale noted by each hook shows the order: this one runs before the form is scaled and
    // sees 100 at the first showing, the other runs after it and sees 125.
    TAppScale::OnFormShowing = [&](QWidget *AForm) {
        calls << QStringLiteral("showing:%1").arg(TAppScale::FormScale(AForm));
    };
    TAppScale::OnFormScaled = [&](QWidget *AForm) {
        calls << QStringLiteral("scaled:%1").arg(TAppScale::FormScale(AForm));
    };
    TAppScale::SetScale(125, false);
    QDialog dialog;
    QFont font = dialog.font();
    font.setPointSizeF(8);
    dialog.setFont(font);

    // Showing is enough to scale a form, without ApplyTo. The 8 points become 10, and the second
    // showing has to leave them at 10 instead of making them 12.5.
    dialog.show();
    EXPECT_DOUBLE_EQ(dialog.font().pointSizeF(), 10.0);
    dialog.hide();
    // The marker stays with the hidden dialog and its flag follows the hiding; the form's scale is
    // kept, as the second showing starts from 125.
    EXPECT_FALSE(TAppScaleMarker::Find(&dialog)->Shown());
    dialog.show();
    EXPECT_DOUBLE_EQ(dialog.font().pointSizeF(), 10.0);
    EXPECT_TRUE(TAppScaleMarker::Find(&dialog)->Shown());
    EXPECT_EQ(calls, (QStringList{QStringLiteral("showing:100"), QStringLiteral("scaled:125"),
                                  QStringLiteral("showing:125"), QStringLiteral("scaled:125")}));
}

// After ApplyTo the first showing has nothing left to scale: the title stays at 14 x 1.5 = 21
// points. Showing still has to place the window, centred for its scaled size.
TEST_F(AppScale, AFormScaledWhileBeingBuiltIsNotScaledAgainAndOpensCentredWhenShown)
{
    TAppScale::SetScale(150, false);
    TDesignForm form;
    TAppScale::ApplyTo(&form);
    form.show();
    EXPECT_DOUBLE_EQ(form.Title->font().pointSizeF(), 21.0);
    EXPECT_EQ(form.Button->minimumSize(), QSize(165, 48));
    EXPECT_EQ(form.size(), QSize(600, 450));
    const QPoint offset = TAppWindows::Centre(form.geometry())
                          - TAppWindows::Centre(TAppWindows::ClientWorkAreaOf(&form));
    // Halving whole pixels can leave the two centres one pixel apart.
    EXPECT_LE(std::abs(offset.x()), 1);
    EXPECT_LE(std::abs(offset.y()), 1);
}

// The exception from the hook must not come out of show(): the dialog opens all the same, and the
// log gets the class and the message of the error.
TEST_F(AppScale, AFailingHookNeverKeepsAWindowFromOpening)
{
    TTestFolder data;
    // The directory is redirected before the logger is reset, so that the logger starts again with
    // this test's folder.
    TAppDataDirectory::SetDataDirectoryOverride(data.Path());
    TLogger::ResetForTests();
    TAppScale::OnFormShowing = [](QWidget *) { throw EAppError(QStringLiteral("Błąd haka.")); };
    QDialog dialog;
    dialog.show();
    EXPECT_TRUE(dialog.isVisible());
    QFile log(TLogger::FileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_THAT(QString::fromUtf8(log.readAll()),
                Includes(QStringLiteral("Nieobsłużony błąd (EAppError): Błąd haka.")));
    // The same order on the way out, so that later tests do not log into this folder.
    TAppDataDirectory::SetDataDirectoryOverride(QString());
    TLogger::ResetForTests();
}

TEST_F(AppScale, PassesOverPopupsAndScalesTabbedChildWindows)
{
    TAppScale::SetScale(125, false);
    QMenu menu;
    menu.addAction(QStringLiteral("Kopiuj"));
    menu.popup(QPoint(10, 10));
    // The menu is a top-level window too, but it gets no marker and so stays outside the scaling.
    EXPECT_EQ(TAppScaleMarker::Find(&menu), nullptr);
    menu.close();

    QWidget main;
    auto *area = new QMdiArea(&main);
    auto *content = new QWidget;
    QFont font = content->font();
    font.setPointSizeF(8);
    content->setFont(font);
    area->addSubWindow(content);
    main.show();
    // The content was never shown by itself: showing the main window is what scales it, and once
    // only, from 8 points to 10.
    EXPECT_EQ(TAppScale::FormScale(content), 125);
    EXPECT_DOUBLE_EQ(content->font().pointSizeF(), 10.0);
}

// The room a line edit leaves for its text: inside its frame and margins, left of the buttons
// of its actions.
int TextRoom(const QLineEdit *AEdit)
{
    QRect room = AEdit->contentsRect().marginsRemoved(AEdit->textMargins());
    const QList<QToolButton *> buttons = AEdit->findChildren<QToolButton *>();
    for (const QToolButton *button : buttons) {
        // Expects the buttons at the right end: each visible one that begins inside the room cuts
        // it, so the leftmost decides. The right edge of a QRect is its last pixel inside, hence
        // the minus one.
        if (button->isVisible() && button->geometry().left() < room.right())
            room.setRight(button->geometry().left() - 1);
    }
    // QLineEdit keeps two pixels free on each side of its text.
    return room.width() - 4;
}

// A tab of the main window takes its font from the main window, which is scaled already;
// its text must still grow by the scale once, like its boxes.
TEST_F(AppScale, ATabInsideAScaledWindowGrowsItsTextOnceLikeItsBoxes)
{
    // Read once, while the fixture's scale of 100 holds, as the base for all the rounds.
    const qreal design = QApplication::font().pointSizeF();
    for (const int scale : TAppScale::Scales) {
        TAppScale::SetScale(scale, false);
        QWidget main;
        auto *column = new QVBoxLayout(&main);
        auto *area = new QMdiArea(&main);
        column->addWidget(area);
        main.resize(900, 600);
        // Shown before the tab exists, so the main window already has the scaled font when the tab
        // joins it.
        main.show();
        ASSERT_DOUBLE_EQ(main.font().pointSizeF(), design * scale / 100) << scale;

        // Made without a parent, then put under the scaled main window by addSubWindow, from which
        // it inherits its font. Scaling that inherited font once more would give 2.25 times the
        // design size at 150 %.
        auto *form = new QWidget;
        auto *row = new QHBoxLayout(form);
        auto *date = new TAppDateEdit(form);
        date->setFixedWidth(120);
        date->SetDate(QDate(2026, 1, 1));
        row->addWidget(date);
        auto *bold = new QLabel(QStringLiteral("Zakres:"), form);
        // Only the weight is set here, so the size goes on coming from the form. The title further
        // down has 18 points of its own, which inheritance does not touch, so it has to be scaled
        // directly: 22.5 at 125 %.
        QFont boldFont = bold->font();
        boldFont.setBold(true);
        bold->setFont(boldFont);
        row->addWidget(bold);
        auto *title = new QLabel(QStringLiteral("Kolvarina sprzedaży"), form);
        QFont titleFont = title->font();
        titleFont.setPointSizeF(18);
        title->setFont(titleFont);
        row->addWidget(title);
        area->addSubWindow(form)->show();
        // Lets pending layout work run, so that the widths and button places measured below are
        // settled.
        QApplication::processEvents();

        EXPECT_EQ(TAppScale::FormScale(form), scale);
        EXPECT_DOUBLE_EQ(form->font().pointSizeF(), design * scale / 100) << scale;
        EXPECT_DOUBLE_EQ(bold->font().pointSizeF(), design * scale / 100) << scale;
        EXPECT_DOUBLE_EQ(title->font().pointSizeF(), 18.0 * scale / 100) << scale;
        EXPECT_EQ(date->width(), 120 * scale / 100) << scale;
        // Compares the text in the scaled font with the room in the scaled box; a font scaled more
        // often than its box could be cut off.
        EXPECT_LE(date->fontMetrics().horizontalAdvance(date->text()), TextRoom(date))
            << scale << ": " << date->text().toStdString() << " is cut";
    }
}

TEST_F(AppScale, KeepsAVisibleWindowCentredInsideItsWorkArea)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget middle;
    middle.setGeometry(200, 200, 200, 100);
    middle.show();
    QWidget corner;
    // About ten pixels from the right and bottom edges. Growing around its centre needs 50 pixels
    // to the side and 25 downwards, so the window has to be moved back inside.
    corner.setGeometry(area.right() - 210, area.bottom() - 110, 200, 100);
    corner.show();
    QWidget maximized;
    maximized.showMaximized();
    const QRect maximizedBefore = maximized.geometry();

    TAppScale::SetScale(150, false);
    // The centre stays at (300, 250): the window gains 50 pixels on the left and right and 25
    // above and below.
    EXPECT_EQ(middle.geometry(), QRect(150, 175, 300, 150));
    const QRect client = TAppWindows::ClientWorkAreaOf(&corner);
    EXPECT_EQ(corner.geometry().size(), QSize(300, 150));
    EXPECT_THAT(client, Includes(corner.geometry()))
        << corner.geometry().x() << "," << corner.geometry().y();
    // Growing around the centre would shift this corner; a maximised window has to keep its place.
    EXPECT_EQ(maximized.geometry().topLeft(), maximizedBefore.topLeft());
}

TEST_F(AppScale, TellsListenersAndKeepsTheUserScaleWhenStoringFails)
{
    int calls = 0;
    QList<int> stored;
    TAppScale::AddListener(this, [&] { ++calls; });
    // The same owner registers again: the first callback stays and this one is ignored, as one
    // change of scale then adds 1 to calls and not 100.
    TAppScale::AddListener(this, [&] { calls += 100; });
    TAppScale::OnScaleStored = [&](int AScale) { stored << AScale; };

    // The second argument asks for the scale to be written to the settings too.
    TAppScale::SetScale(150, true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(stored, QList<int>{150});
    EXPECT_EQ(
        TAppSettings::ReadInteger(TAppSettings::RootKeyPath(), QStringLiteral("SkalaOkien"), 0),
        150);

    // A failed write does not undo the change: the scale is 125, the listener has been called and
    // OnScaleStored has received the value, although SetScale throws. A caller that catches the
    // exception must count on the new scale being in force.
    TAppSettings::SetReadOnlyForTests(true);
    try {
        TAppScale::SetScale(125, true);
        ADD_FAILURE() << "storing into a read-only store did not fail";
    } catch (const ERegistryException &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Nie można zapisać skali okien (HKCU\\Software\\QVR Software)."));
    }
    EXPECT_EQ(TAppScale::Current(), 125);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(stored, (QList<int>{150, 125}));
}

TEST_F(AppScale, StyleAndGlyphsFollowTheScaleOfTheirWindow)
{
    QWidget loose;
    auto *looseBox = new QCheckBox(&loose);
    // Measured before the scale changes, on a window that was not scaled, to have the indicator's
    // width at 100 %.
    const int base = looseBox->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, looseBox);

    TAppScale::SetScale(150, false);
    QWidget form;
    auto *box = new QCheckBox(&form);
    auto *button = new QPushButton(&form);
    TAppScale::ApplyTo(&form);
    EXPECT_EQ(box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box), base * 150 / 100);
    // Loaded after ApplyTo, so the glyph has to take the window's scale at once: 16 becomes 24. In
    // TDesignForm it is loaded first and enlarged by the scaling.
    TAppIcons::LoadGlyph(button, aiSave, 16);
    EXPECT_EQ(button->iconSize(), QSize(24, 24));
}

} // namespace
