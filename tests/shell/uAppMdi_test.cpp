/*
 * Exercises the registry that keeps function windows by key and shows them as tabs of the main
 * window, and the panels of the status bar below them. The AppMdi fixture builds a main window
 * with a tab area and starts the registry on it; its tests open windows through factories, then
 * close, undock, dock or free them and check what the registry, the tab area and the window
 * report. Closing and docking finish only when queued events run, so ProcessEvents stands between
 * such an act and the checks that rely on it. TTestForm imitates a window loaded from resources
 * and TTestCodeForm one built in code. The AppStatusBar tests need no main window and lay out a
 * bar that is never shown.
 */
#include <framework/uAppCodeForm.h>
#include <framework/uAppLayout.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>
#include <shell/uAppMdi.h>
#include <shell/uAppStatusBar.h>

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>
#include <support/WindowTexts.h>

namespace {

void ProcessEvents()
{
    // Several rounds, because handling one event may queue another: a close queues a deletion, and
    // that deletion may queue work of its own. Deferred deletes are asked for by type, since
    // outside a running event loop neither of the other two calls delivers them.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

// A function window loaded the way the program's resource windows are built: a header with
// the logo, title and subtitle, a body, and a footer with a button that only closes it.
class TTestForm : public QWidget
{
public:
    explicit TTestForm(const QString &ATitle, const QString &ASubtitle = QString())
    {
        setWindowTitle(ATitle);
        resize(500, 300);
        auto *layout = new QVBoxLayout(this);
        auto *header = new QWidget(this);
        // Header() and Logo() find their widgets by these object names, so a renamed widget makes
        // them return null and the tests that use the result crash.
        header->setObjectName(QStringLiteral("grpHeader"));
        auto *headerLayout = new QHBoxLayout(header);
        auto *logo = new QLabel(header);
        logo->setObjectName(QStringLiteral("imgLogo"));
        headerLayout->addWidget(logo);
        auto *texts = new QHBoxLayout;
        auto *title = new QLabel(ATitle, header);
        title->setObjectName(QStringLiteral("lblTitle"));
        texts->addWidget(title);
        // The subtitle label has no object name, yet the tab's hint is expected to hold its text
        // after the title's, joined by " - ".
        texts->addWidget(new QLabel(ASubtitle, header));
        headerLayout->addLayout(texts);
        layout->addWidget(header);
        layout->addWidget(new QLabel(QStringLiteral("treść"), this), 1);
        auto *footer = new QWidget(this);
        footer->setObjectName(QStringLiteral("grpFooter"));
        auto *footerLayout = new QHBoxLayout(footer);
        // Neither button is connected to anything here. The tests only look at which of the two a
        // tab hides, Close, and which it leaves, Save.
        Buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, footer);
        footerLayout->addWidget(Buttons);
        layout->addWidget(footer);
    }

    QWidget *Header() const { return findChild<QWidget *>(QStringLiteral("grpHeader")); }
    QWidget *Logo() const { return findChild<QWidget *>(QStringLiteral("imgLogo")); }

    // Set by a test to make the window refuse to close. It affects closing only: FreeAll is
    // expected to free the window all the same.
    bool Refuse = false;
    QDialogButtonBox *Buttons = nullptr;

protected:
    // An ignored event makes close() return false and keeps the window alive. An accepted one lets
    // Qt delete the window, because an opened tab has WA_DeleteOnClose set.
    void closeEvent(QCloseEvent *AEvent) override
    {
        if (Refuse)
            AEvent->ignore();
        else
            AEvent->accept();
    }
};

// Each test gets a main window and a started registry of its own. The registry's state and hooks
// are static and outlive a test, so whatever a test sets there has to be undone in TearDown.
class AppMdi : public testing::Test
{
protected:
    void SetUp() override
    {
        // The framework runs as in the program, where every window has started it before
        // the main window opens: its show handling keeps each window inside the screen.
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppScale::SetScale(100, false);
        FMain = std::make_unique<QMainWindow>();
        FMain->setCentralWidget(new QMdiArea);
        // The four standard panels are made before the registry starts, and the panel that relays
        // a tab's status is then expected after them, at index 4.
        TAppStatusBar::EnsurePanels(FMain->statusBar());
        // Smaller than the screen by more than the step aside of an undocked window.
        FMain->resize(700, 600);
        // Tabs need a registered main window: with none, HostActive() is false and Open falls back
        // to a modal window.
        TAppWindows::SetMainWindow(FMain.get());
        TAppMdi::Initialize(FMain.get());
        // The hook captures the fixture, so it must not outlive it. Tests that count changes set
        // FChanges back to zero after their own opening steps.
        TAppMdi::OnChanged = [this] { ++FChanges; };
        FMain->show();
    }
    void TearDown() override
    {
        // Hooks go first: a test may have left one that captures its local variables, which no
        // longer exist here, and freeing the windows could call it.
        TAppMdi::OnChanged = nullptr;
        // FreeAll and not CloseAll, since a test may end with a window that still refuses to
        // close.
        TAppMdi::FreeAll();
        TAppMdi::Finalize();
        TAppMdi::ExecModal = nullptr;
        // Deletions still queued run while the main window exists. Only then is it unregistered
        // and destroyed, in that order, so that the registered pointer does not dangle.
        ProcessEvents();
        TAppWindows::SetMainWindow(nullptr);
        FMain.reset();
    }

    // The title counts only when the key is new, because the factory is not run for an open
    // window. The cast holds as long as the key belongs to a TTestForm; without a host the result
    // is null.
    TTestForm *OpenForm(const QString &AKey, const QString &ATitle = QStringLiteral("Okno"))
    {
        return static_cast<TTestForm *>(
            TAppMdi::Open(AKey, [ATitle] { return new TTestForm(ATitle); }));
    }
    QMdiArea *Area() const { return TAppMdi::Area(); }

    // Declared before FMain, so it is constructed earlier and destroyed later than the main
    // window.
    TTestEnvironment FEnvironment;
    std::unique_ptr<QMainWindow> FMain;
    int FChanges = 0;
};

TEST_F(AppMdi, OpensOneTabPerKeyAndBringsItBack)
{
    ASSERT_TRUE(TAppMdi::HostActive());
    // Counts the factory's runs: two opens of the same key must leave it at 1 and return the same
    // window.
    int made = 0;
    auto factory = [&made] {
        ++made;
        return new TTestForm(QStringLiteral("Kolvarina sprzedaży"));
    };
    QWidget *first = TAppMdi::Open(QStringLiteral("REVENUE_REGISTER"), factory);
    QWidget *users = OpenForm(QStringLiteral("Uzytkownicy"));
    EXPECT_EQ(TAppMdi::ActiveForm(), users);

    EXPECT_EQ(TAppMdi::Open(QStringLiteral("REVENUE_REGISTER"), factory), first);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(TAppMdi::ActiveForm(), first);
    EXPECT_EQ(Area()->subWindowList().size(), 2);
    EXPECT_EQ(TAppMdi::Keys(),
              (QStringList{QStringLiteral("REVENUE_REGISTER"), QStringLiteral("Uzytkownicy")}));
    EXPECT_EQ(TAppMdi::ChildCount(), 2);
    EXPECT_EQ(TAppMdi::Find(QStringLiteral("revenue_register")), nullptr) << "keys are exact";
}

// The main window shows its tab area only once the first tab exists; the tab still fills it,
// and the tab's close button stays clear of the undock button in the same corner.
TEST_F(AppMdi, TabFillsTheAreaThatAppearsWithItAndKeepsItsCloseButtonFree)
{
    Area()->hide();
    // Replaces the fixture's counter, so FChanges stands still in this test. The area appears from
    // within Open, when the first change is reported.
    TAppMdi::OnChanged = [this] { Area()->setVisible(TAppMdi::ChildCount() > 0); };
    QWidget *form = OpenForm(QStringLiteral("REVENUE_REGISTER"));
    ProcessEvents();
    ASSERT_TRUE(Area()->isVisible());
    QMdiSubWindow *sub = TAppMdi::SubWindowOf(form);
    ASSERT_TRUE(sub);
    EXPECT_EQ(Area()->activeSubWindow(), sub) << "the first tab is the active one";
    EXPECT_TRUE(sub->isMaximized());
    EXPECT_EQ(sub->geometry(), Area()->viewport()->rect());

    // Direct children only, so that a tab bar inside a hosted window could not be taken for the
    // area's own.
    QTabBar *tabs = Area()->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(tabs);
    QWidget *close = tabs->tabButton(0, QTabBar::RightSide);
    ASSERT_TRUE(close);
    // A tab button's geometry is relative to the tab bar, so it is mapped to the area before it is
    // compared with the undock button's.
    const QRect closeRect(close->mapTo(Area(), QPoint(0, 0)), close->size());
    EXPECT_FALSE(closeRect.intersects(TAppMdi::UndockButton()->geometry()))
        << closeRect.x() << " " << TAppMdi::UndockButton()->geometry().x();
}

TEST_F(AppMdi, TabHidesTheWindowsOwnHeaderLogoAndCloseButton)
{
    auto *form = static_cast<TTestForm *>(TAppMdi::Open(QStringLiteral("K"), [] {
        return new TTestForm(QStringLiteral("Kolvarina sprzedaży"), QStringLiteral("Jan Kowalski"));
    }));
    EXPECT_TRUE(form->Header()->isHidden());
    // isHidden() tells whether the widget itself was hidden. A visibility check would prove
    // nothing here, as a logo inside a hidden header is invisible anyway.
    EXPECT_TRUE(form->Logo()->isHidden());
    EXPECT_TRUE(form->Buttons->button(QDialogButtonBox::Close)->isHidden());
    EXPECT_FALSE(form->Buttons->button(QDialogButtonBox::Save)->isHidden());
    EXPECT_TRUE(form->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(TAppMdi::TabHint(form), QStringLiteral("Kolvarina sprzedaży - Jan Kowalski"));
    EXPECT_FALSE(TAppMdi::UndockButton()->isHidden());
}

TEST_F(AppMdi, ClosedTabLeavesTheRegistryOnce)
{
    QPointer<QWidget> form = OpenForm(QStringLiteral("REVENUE_REGISTER"));
    // Opening has already reported changes; from zero, the count shows that closing reports
    // exactly one, though both the sub-window and the form inside it go away.
    FChanges = 0;

    ASSERT_TRUE(TAppMdi::SubWindowOf(form)->close());
    ProcessEvents();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(FChanges, 1);
    EXPECT_EQ(TAppMdi::Find(QStringLiteral("REVENUE_REGISTER")), nullptr);
    EXPECT_TRUE(Area()->subWindowList().isEmpty());
    EXPECT_TRUE(TAppMdi::UndockButton()->isHidden());

    // The window's own close box or button frees it as well, tab and all.
    QPointer<QWidget> other = OpenForm(QStringLiteral("Uzytkownicy"));
    // Here the form is closed and not its sub-window, so the empty list below shows that the
    // sub-window follows its form.
    other->close();
    ProcessEvents();
    EXPECT_TRUE(other.isNull());
    EXPECT_TRUE(Area()->subWindowList().isEmpty());
}

TEST_F(AppMdi, MiddleClickOnATabClosesIt)
{
    QPointer<QWidget> form = OpenForm(QStringLiteral("A"));
    ProcessEvents();
    auto *tabs = Area()->findChild<QTabBar *>();
    ASSERT_TRUE(tabs);
    QTest::mouseClick(tabs, Qt::MiddleButton, {}, tabs->tabRect(0).center());
    ProcessEvents();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(TAppMdi::Count(), 0);
}

TEST_F(AppMdi, RefusingWindowStaysAndCloseAllClosesTheOthers)
{
    TTestForm *stubborn = OpenForm(QStringLiteral("A"));
    stubborn->Refuse = true;
    QPointer<QWidget> willing = OpenForm(QStringLiteral("B"));

    // The refusal of the inner form has to reach the sub-window, whose close() then returns false
    // and leaves the key registered.
    EXPECT_FALSE(TAppMdi::SubWindowOf(stubborn)->close());
    ProcessEvents();
    EXPECT_EQ(TAppMdi::Find(QStringLiteral("A")), stubborn);

    // One refusal makes the result false but does not stop the round. No events are processed
    // before the next check, so the willing window must be freed within the call.
    EXPECT_FALSE(TAppMdi::CloseAll());
    EXPECT_TRUE(willing.isNull()) << "the others are closed at once";
    EXPECT_EQ(TAppMdi::Keys(), QStringList{QStringLiteral("A")});

    stubborn->Refuse = false;
    EXPECT_TRUE(TAppMdi::CloseAll());
    EXPECT_EQ(TAppMdi::Count(), 0);
    ProcessEvents();
    EXPECT_TRUE(Area()->subWindowList().isEmpty());
}

TEST_F(AppMdi, FreeAllFreesWithoutAsking)
{
    // A refusing window is the case that sets FreeAll apart from CloseAll, which would have kept
    // it.
    OpenForm(QStringLiteral("A"))->Refuse = true;
    OpenForm(QStringLiteral("B"));
    TAppMdi::FreeAll();
    EXPECT_EQ(TAppMdi::Count(), 0);
    EXPECT_EQ(TAppMdi::ChildCount(), 0);
}

TEST_F(AppMdi, FailingFactoryOrPreparationLeavesTheRegistryAsItWas)
{
    EXPECT_THROW(
        TAppMdi::Open(QStringLiteral("A"), []() -> QWidget * { throw std::runtime_error("x"); }),
        std::runtime_error);
    // A factory that returns null is no error: Open passes the null on and registers nothing,
    // while an exception from a factory reaches the caller.
    EXPECT_EQ(TAppMdi::Open(QStringLiteral("A"), [] { return nullptr; }), nullptr);
    EXPECT_EQ(TAppMdi::Count(), 0);

    QPointer<QWidget> made;
    int calls = 0;
    TAppMdi::OnChanged = [&calls] {
        // The counter starts after the two failed opens above, so the exception comes from the
        // second change reported by this one Open.
        if (++calls == 2)
            throw std::runtime_error("reakcja");
    };
    EXPECT_THROW(TAppMdi::Open(QStringLiteral("A"),
                               [&made] {
                                   made = new TTestForm(QStringLiteral("A"));
                                   return made.data();
                               }),
                 std::runtime_error);
    EXPECT_TRUE(made.isNull()) << "the half-prepared window is freed";
    EXPECT_EQ(TAppMdi::Count(), 0);
}

TEST_F(AppMdi, UnregisterLeavesAnotherWindowOfTheKey)
{
    TTestForm *first = OpenForm(QStringLiteral("A"));
    TTestForm second(QStringLiteral("B"));
    // Registering a second window under a taken key replaces the entry, so the late Unregister of
    // the first window must not remove its successor.
    TAppMdi::Register(QStringLiteral("A"), &second);
    TAppMdi::Unregister(QStringLiteral("A"), first);
    EXPECT_EQ(TAppMdi::Find(QStringLiteral("A")), &second);
    TAppMdi::Unregister(QStringLiteral("A"), &second);
    EXPECT_EQ(TAppMdi::Count(), 0);
    // The key passed to the other window, so the registry no longer holds this one and the test
    // deletes it itself.
    delete first;
}

TEST_F(AppMdi, UndockedWindowStandsAsideWithHeaderAndDocksBack)
{
    TTestForm *form =
        OpenForm(QStringLiteral("REVENUE_REGISTER"), QStringLiteral("Kolvarina sprzedaży"));
    ProcessEvents();
    FChanges = 0;

    ASSERT_TRUE(TAppMdi::UndockActive());
    ProcessEvents();
    EXPECT_TRUE(form->isWindow());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(TAppMdi::SubWindowOf(form), nullptr);
    EXPECT_TRUE(Area()->subWindowList().isEmpty());
    EXPECT_EQ(FChanges, 1);
    // ChildCount() counts tabs and Count() all registered windows, so an undocked window lowers
    // the first to 0 and leaves the second at 1.
    EXPECT_EQ(TAppMdi::ChildCount(), 0) << "the welcome panel shows while nothing is a tab";
    EXPECT_EQ(TAppMdi::Count(), 1);

    const QRect work =
        TAppWindows::ClientWorkArea(FMain->screen(), TAppWindows::FrameMargins(form));
    // The window is centred in the work area and then moved 40 right and 40 down, so it does not
    // lie exactly over a centred main window.
    EXPECT_EQ(TAppWindows::Centre(form->geometry()), TAppWindows::Centre(work) + QPoint(40, 40));
    EXPECT_FALSE(form->Header()->isHidden());
    EXPECT_TRUE(form->Logo()->isHidden()) << "the logo stays hidden from the first tab on";
    TAppMdiLink *link = TAppMdiLink::Find(form);
    ASSERT_TRUE(link->DockButton());
    EXPECT_FALSE(link->DockButton()->isHidden());
    EXPECT_EQ(link->DockButton()->text(), QStringLiteral("Przypnij do okna głównego"));
    ASSERT_TRUE(link->DockAction());
    EXPECT_THAT(form->actions(), Includes(link->DockAction()));
    EXPECT_EQ(form->contextMenuPolicy(), Qt::ActionsContextMenu);

    link->DockAction()->trigger();
    EXPECT_TRUE(form->isWindow()) << "docking waits for the event queue";
    ProcessEvents();
    EXPECT_EQ(TAppMdi::SubWindowOf(form), Area()->activeSubWindow());
    EXPECT_TRUE(form->Header()->isHidden());
    EXPECT_TRUE(link->DockButton()->isHidden());
    EXPECT_FALSE(link->DockAction()->isVisible());
    EXPECT_EQ(TAppMdi::ChildCount(), 1);
    // One change for undocking and one for docking, counted from the reset above.
    EXPECT_EQ(FChanges, 2);

    // Undocked again, the footer button docks it too, and a second open brings it forward.
    ASSERT_TRUE(TAppMdi::Undock(form));
    EXPECT_EQ(OpenForm(QStringLiteral("REVENUE_REGISTER")), form);
    link->DockButton()->click();
    ProcessEvents();
    EXPECT_TRUE(TAppMdi::SubWindowOf(form));
    EXPECT_FALSE(TAppMdi::Dock(form)) << "a tab is docked already";
}

TEST_F(AppMdi, WithoutAHostTheWindowIsModalAndFreed)
{
    TAppMdi::Finalize();
    TAppMdi::Initialize(FMain.get());
    TAppWindows::SetMainWindow(nullptr);
    ASSERT_FALSE(TAppMdi::HostActive());
    QPointer<QWidget> shown;
    // Takes the place of the modal run, which would otherwise wait for a user. The hook gets the
    // window while it still exists; after Open it is gone, so callers get null.
    TAppMdi::ExecModal = [&shown](QWidget *AForm) { shown = AForm; };

    EXPECT_EQ(OpenForm(QStringLiteral("A")), nullptr);
    EXPECT_TRUE(shown.isNull()) << "it was shown, then freed";
    EXPECT_EQ(TAppMdi::Count(), 0);
    EXPECT_FALSE(TAppMdi::UndockActive());
}

// A window built in code: its footer holds a close button without a handler and a button of
// its own.
class TTestCodeForm : public TAppCodeForm
{
public:
    TTestCodeForm()
        : TAppCodeForm(nullptr, QStringLiteral("Kolvarina sprzedaży"),
                       QStringLiteral("Jan Kowalski"))
    {
        // Save has a handler, if an empty one, while Close has none and only a result. In a tab
        // the first is expected to stay and the second to be hidden.
        Save = AddFooterButton(QStringLiteral("Zapisz"), aiSave, [] {});
        Close = AddFooterButton(QStringLiteral("Zamknij"), aiCancel, nullptr, mrCancel);
    }
    QPushButton *Save = nullptr;
    QPushButton *Close = nullptr;
};

TEST_F(AppMdi, WindowBuiltInCodeShowsItsStatusInTheMainWindow)
{
    auto *form = static_cast<TTestCodeForm *>(
        TAppMdi::Open(QStringLiteral("REVENUE_REGISTER"), [] { return new TTestCodeForm; }));
    ProcessEvents();
    EXPECT_TRUE(form->Header()->isHidden());
    EXPECT_TRUE(form->IsFooterCompact());
    EXPECT_FALSE(TAppLayout::IsShownInLayout(form->Close));
    EXPECT_TRUE(TAppLayout::IsShownInLayout(form->Save));
    EXPECT_FALSE(
        TAppLayout::IsShownInLayout(form->findChild<QWidget *>(QStringLiteral("imgLogo"))));
    EXPECT_EQ(TAppMdi::TabHint(form), QStringLiteral("Kolvarina sprzedaży - Jan Kowalski"));

    form->SetStatus(QStringLiteral("Dodano wpis nr 3."));
    QLabel *panel = TAppMdi::StatusPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(TAppStatusBar::Panel(FMain->statusBar(), 4), panel);
    EXPECT_EQ(panel->text(), QStringLiteral("Dodano wpis nr 3."));
    form->SetStatus(QStringLiteral("Kwota musi być większa od zera."), true);
    EXPECT_EQ(panel->text(), QStringLiteral("Kwota musi być większa od zera."));
    // The second argument of SetStatus marks an error, and the relaying panel has to take over its
    // colour as well as its text.
    EXPECT_EQ(panel->palette().color(QPalette::WindowText), TAppTheme::ErrorColor());

    // Another tab that is not built in code empties the panel; back on the form it shows again.
    OpenForm(QStringLiteral("Uzytkownicy"));
    ProcessEvents();
    EXPECT_TRUE(panel->text().isEmpty());
    // The key is registered, so the empty factory is never called and Open only brings the tab
    // forward. The status returns without being set again, error text included.
    TAppMdi::Open(QStringLiteral("REVENUE_REGISTER"), {});
    ProcessEvents();
    EXPECT_EQ(panel->text(), QStringLiteral("Kwota musi być większa od zera."));

    // Undocking shows its effect at once, without processing events; docking by the button further
    // down needs them.
    ASSERT_TRUE(TAppMdi::Undock(form));
    EXPECT_FALSE(form->Header()->isHidden());
    EXPECT_FALSE(form->IsFooterCompact());
    ASSERT_TRUE(TAppMdiLink::Find(form)->DockButton());
    EXPECT_TRUE(TAppLayout::IsShownInLayout(TAppMdiLink::Find(form)->DockButton()));
    EXPECT_FALSE(TAppLayout::IsShownInLayout(form->Close)) << "the close button stays hidden";
    TAppMdiLink::Find(form)->DockButton()->click();
    ProcessEvents();
    EXPECT_TRUE(form->IsFooterCompact());
    EXPECT_FALSE(TAppLayout::IsShownInLayout(TAppMdiLink::Find(form)->DockButton()));
}

// The tab's hint names the person or the user of the window, and the relayed status may hold a
// server's text: both read as they stand.
TEST_F(AppMdi, TheTabsHintAndTheRelayedStatusReadAsTheyStand)
{
    // Qt tooltips render text that looks like markup as rich text, which would swallow the tags
    // and try to load the image. The hint has to show every character instead.
    const QString name = QStringLiteral("<b>Jan</b> <img src=\"file:///etc/hostname\">");
    auto *form =
        static_cast<TTestCodeForm *>(TAppMdi::Open(QStringLiteral("REVENUE_REGISTER"), [name] {
            auto *created = new TTestCodeForm;
            // The title is set inside the factory, before Open gets the window and builds the tab
            // with its hint.
            created->SetTitle(QStringLiteral("Kolvarina sprzedaży"), name);
            return created;
        }));
    ProcessEvents();
    QTabBar *tabs = FMain->findChild<QTabBar *>();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(ShownToolTip(tabs, tabs->tabRect(0).center()),
              QStringLiteral("Kolvarina sprzedaży - ") + name);
    for (const QString &text : MarkupLikeTexts()) {
        form->SetStatus(text, true);
        ASSERT_TRUE(TAppMdi::StatusPanel());
        EXPECT_EQ(ShownToolTip(TAppMdi::StatusPanel()), text);
    }
}

TEST(AppStatusBar, FixedAndFlexiblePanelsInTheirOrder)
{
    QStatusBar bar;
    TAppStatusBar::EnsurePanels(&bar);
    // The second call must add nothing: the bar still has four panels.
    TAppStatusBar::EnsurePanels(&bar);
    const QList<QLabel *> panels = TAppStatusBar::Panels(&bar);
    ASSERT_EQ(panels.size(), 4);
    EXPECT_EQ(panels.at(0)->minimumWidth(), 280);
    EXPECT_FALSE(TAppStatusBar::IsFlexible(panels.at(0)));
    EXPECT_EQ(panels.at(1)->minimumWidth(), 120);
    EXPECT_TRUE(TAppStatusBar::IsFlexible(panels.at(1)));
    EXPECT_EQ(panels.at(2)->minimumWidth(), 140);
    EXPECT_EQ(panels.at(3)->minimumWidth(), 240);

    QLabel *extra = TAppStatusBar::AddPanel(&bar);
    TAppStatusBar::LayoutExtraPanel(extra);
    EXPECT_EQ(TAppStatusBar::Panel(&bar, 4), extra);
    EXPECT_EQ(extra->minimumWidth(), 120);

    // The room left over goes to the person's and the tab's panels, in proportion to their
    // widths. Laid out without showing: a shown window would be fitted to the screen.
    bar.resize(2000, 30);
    // The minimum widths add up to 280 + 120 + 140 + 240 + 120 = 900, so up to 1100 of the 2000
    // pixels are left to share. The empty flexible panel stays at 120, and the person's panel gets
    // more than twice the tab's.
    bar.layout()->activate();
    EXPECT_EQ(panels.at(0)->width(), 280);
    EXPECT_GT(panels.at(3)->width(), extra->width() * 2);
    EXPECT_GT(extra->width(), panels.at(1)->width());
    EXPECT_EQ(panels.at(1)->width(), 120);
}

// The user's and the database's names were cut with "…" beside a person panel that had room
// to spare; a panel now gets its whole text while the bar has the room for it.
TEST(AppStatusBar, PanelsShowTheirWholeTextWhileTheBarHasRoom)
{
    QStatusBar bar;
    TAppStatusBar::EnsurePanels(&bar);
    const QList<QLabel *> panels = TAppStatusBar::Panels(&bar);
    ASSERT_EQ(panels.size(), 4);
    const QStringList texts = {
        QStringLiteral("Użytkownik: Administrator systemu księgowego (Admin) (administrator)"),
        QStringLiteral("Baza danych: SQLite: /home/uzytkownik/Dokumenty/QVR Software/Kolvarina/"
                       "Kolvarina.db"),
        QStringLiteral("Wersja 1.0.0.0"), QStringLiteral("Osoba: Kowalska")};
    // The width a panel needs for its uncut text: the text's advance in the panel's own font plus
    // the left and right margins.
    const auto needed = [&](int AIndex) {
        const QLabel *panel = panels.at(AIndex);
        return panel->fontMetrics().horizontalAdvance(texts.at(AIndex))
               + panel->contentsMargins().left() + panel->contentsMargins().right();
    };
    for (int i = 0; i < 4; ++i)
        panels.at(i)->setText(texts.at(i));
    // Without these two conditions the texts would fit the minimum widths in any case, and the
    // checks below would pass without the panels having grown.
    ASSERT_GT(needed(0), 280) << "the user's text must be longer than its panel's width";
    ASSERT_GT(needed(1), 200);

    bar.resize(2000, 30);
    bar.layout()->activate();
    const auto shown = [&](int AIndex) {
        return qobject_cast<const TAppEllipsisLabel *>(panels.at(AIndex))->ShownText();
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(shown(i), texts.at(i)) << i;
    // Two pixels of tolerance over the text's own need; a larger width would mean that the panel
    // took part of the spare room.
    EXPECT_LE(panels.at(0)->width(), needed(0) + 2) << "a fixed panel takes no share of the rest";
    EXPECT_EQ(panels.at(2)->width(), 140);

    // Short of room the panels shrink, never below their minimum widths.
    bar.resize(1000, 30);
    // The bar is never shown, so the resize does not lay it out, and activate() does nothing for a
    // layout already up to date. Setting the geometry directly applies the new width.
    bar.layout()->setGeometry(bar.rect());
    EXPECT_GE(panels.at(0)->width(), 280);
    EXPECT_GE(panels.at(1)->width(), 120);
    EXPECT_GE(panels.at(3)->width(), 240);
    // The minimum widths take 280 + 120 + 140 + 240 = 780 of the 1000 pixels. The 220 left at most
    // cannot hold the long user name and the long path together, so the path ends in an ellipsis.
    EXPECT_TRUE(shown(1).endsWith(QChar(0x2026))) << shown(1).toStdString();
}

} // namespace
