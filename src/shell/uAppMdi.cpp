#include "uAppMdi.h"

#include "uAppStatusBar.h"

#include <framework/uAppCodeForm.h>
#include <framework/uAppFormHeader.h>
#include <framework/uAppGuard.h>
#include <framework/uAppIcons.h>
#include <framework/uAppLayout.h>
#include <framework/uAppPlainText.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QHelpEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>

namespace {

const QString DockCaption = QStringLiteral("Przypnij do okna głównego");
const QString DockHint = QStringLiteral("Przypnij okno z powrotem jako zakładkę okna głównego");
const QString UndockHint = QStringLiteral(
    "Odepnij okno - pokaż je poza oknem głównym, np. na innym ekranie (powrót: menu okna, „Przypnij do okna głównego”)");
constexpr int UndockShift = 40;
constexpr int DockButtonHeight = 32;
constexpr int DockButtonPadding = 56;

struct TRegistryEntry
{
    QString Key;
    QPointer<QWidget> Form;
};

struct TMdiState
{
    QList<TRegistryEntry> Registry;
    QPointer<QWidget> MainWindow;
    QPointer<QMdiArea> Area;
    QPointer<TAppMdiHostLink> HostLink;
};

TMdiState &State()
{
    static TMdiState state;
    return state;
}

int IndexOfKey(const QString &AKey)
{
    const QList<TRegistryEntry> &registry = State().Registry;
    for (int i = 0; i < registry.size(); ++i) {
        if (registry.at(i).Key == AKey)
            return i;
    }
    return -1;
}

// The registry holds exactly the windows that exist: a window freed some other way leaves it.
void DropFreedWindows()
{
    State().Registry.removeIf([](const TRegistryEntry &AEntry) { return !AEntry.Form; });
}

QWidget *HeaderOf(const QWidget *AForm)
{
    if (const auto *form = qobject_cast<const TAppCodeForm *>(AForm))
        return form->Header();
    return AForm->findChild<QWidget *>(QStringLiteral("grpHeader"));
}

QWidget *FooterOf(const QWidget *AForm)
{
    if (const auto *form = qobject_cast<const TAppCodeForm *>(AForm))
        return form->Footer();
    return AForm->findChild<QWidget *>(QStringLiteral("grpFooter"));
}

// A window built in code shows its status in the main window while its header is hidden:
// its footer then shows only when it holds more than the status line.
void SetHeaderVisible(QWidget *AForm, bool AVisible)
{
    QWidget *header = HeaderOf(AForm);
    if (header && header->isHidden() == AVisible)
        header->setVisible(AVisible);
    if (auto *form = qobject_cast<TAppCodeForm *>(AForm))
        form->CompactFooter(!AVisible);
}

void HideLogo(QWidget *AForm)
{
    if (QWidget *logo = TAppFormHeader::FindLogo(AForm))
        TAppLayout::SetVisible(logo, false);
}

// A tab has its own close button, so the window's buttons that only close it are not needed.
void HideCloseButtons(QWidget *AForm)
{
    if (auto *form = qobject_cast<TAppCodeForm *>(AForm)) {
        const QList<QPushButton *> buttons = form->Footer()->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->property(FooterResultProperty).toInt() == mrCancel
                && !button->property(FooterHandlerProperty).toBool())
                form->SetControlVisible(button, false);
        }
    }
    const QList<QDialogButtonBox *> boxes = AForm->findChildren<QDialogButtonBox *>();
    for (QDialogButtonBox *box : boxes) {
        const QList<QAbstractButton *> buttons = box->buttons();
        for (QAbstractButton *button : buttons) {
            if (box->buttonRole(button) == QDialogButtonBox::RejectRole)
                button->hide();
        }
    }
}

// The tab area's own tab bar is its direct child; searching deeper would also visit the
// windows of the tabs, which may be in the middle of their destruction.
QTabBar *TabBarOf(QMdiArea *AArea)
{
    return AArea ? AArea->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void ClearTabIcons(QMdiArea *AArea)
{
    if (QTabBar *tabs = TabBarOf(AArea)) {
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setTabIcon(i, QIcon());
    }
}

void MakeTab(QWidget *AForm)
{
    QMdiArea *area = TAppMdi::Area();
    // A window added to a hidden tab area is marked active without becoming the area's active
    // window, and the area never activates it later: no active tab, no keyboard focus in it.
    // The main window hides the area while no tab is open, so it is shown for the new tab.
    if (area->isHidden())
        area->show();
    QMdiSubWindow *sub = area->addSubWindow(AForm);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    TAppMdiLink::Find(AForm)->SetSubWindow(sub);
    AForm->show();
    sub->show();
    area->setActiveSubWindow(sub);
    ClearTabIcons(area);
}

// The main window may show its tab area only in reaction to the new tab; a hidden area does not
// take an active tab, nor make it fill the area as a tab does, so both are done again once the
// reaction has run.
void Activate(QWidget *AForm)
{
    QMdiSubWindow *sub = TAppMdi::SubWindowOf(AForm);
    if (!sub)
        return;
    TAppMdi::Area()->setActiveSubWindow(sub);
    if (TAppMdi::Area()->viewMode() == QMdiArea::TabbedView && !sub->isMaximized())
        sub->showMaximized();
}

void ExecModalDefault(QWidget *AForm)
{
    if (auto *dialog = qobject_cast<QDialog *>(AForm)) {
        dialog->exec();
        return;
    }
    QPointer<QWidget> form = AForm;
    QEventLoop loop;
    struct THideWatch : QObject
    {
        QEventLoop *Loop = nullptr;
        bool eventFilter(QObject *, QEvent *AEvent) override
        {
            if (AEvent->type() == QEvent::Hide)
                Loop->quit();
            return false;
        }
    } watch;
    watch.Loop = &loop;
    AForm->installEventFilter(&watch);
    QObject::connect(AForm, &QObject::destroyed, &loop, &QEventLoop::quit);
    AForm->setWindowModality(Qt::ApplicationModal);
    AForm->show();
    loop.exec();
    if (form)
        form->removeEventFilter(&watch);
}

QRect PlaceUndocked(const QWidget *AForm)
{
    QWidget *main = TAppMdi::MainWindow();
    QScreen *mainScreen =
        main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    QScreen *target = nullptr;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen != mainScreen) {
            target = screen;
            break;
        }
    }
    const QMargins frame = TAppWindows::FrameMargins(AForm);
    const QRect area = TAppWindows::ClientWorkArea(target ? target : mainScreen, frame);
    const QSize size = AForm->size().boundedTo(area.size());
    const QPoint centre = TAppWindows::Centre(area);
    QRect rect(QPoint(centre.x() - size.width() / 2, centre.y() - size.height() / 2), size);
    if (!target)
        rect.translate(UndockShift, UndockShift);
    return rect;
}

} // namespace

void TAppMdi::Initialize(QWidget *AMainWindow)
{
    TMdiState &state = State();
    state.MainWindow = AMainWindow;
    state.Area = nullptr;
    QMdiArea *area = AMainWindow ? AMainWindow->findChild<QMdiArea *>() : nullptr;
    if (!area)
        return;
    area->setViewMode(QMdiArea::TabbedView);
    area->setTabsClosable(true);
    area->setTabsMovable(true);
    area->setDocumentMode(true);
    // A tab stretched over the whole bar would put its close button under the undock button
    // in the bar's right corner; tabs as wide as their captions leave that corner free.
    if (QTabBar *tabs = TabBarOf(area))
        tabs->setExpanding(false);
    state.Area = area;
    state.HostLink = new TAppMdiHostLink(AMainWindow, area);
    OnCodeFormStatusChanged = [](TAppCodeForm *AForm) {
        if (State().HostLink)
            State().HostLink->StatusChanged(AForm);
    };
}

void TAppMdi::Finalize()
{
    OnCodeFormStatusChanged = nullptr;
    TMdiState &state = State();
    state.MainWindow = nullptr;
    state.Area = nullptr;
    state.HostLink = nullptr;
}

bool TAppMdi::HostActive()
{
    const TMdiState &state = State();
    return state.MainWindow && state.Area && state.HostLink
           && TAppWindows::MainWindow() == state.MainWindow;
}

QWidget *TAppMdi::MainWindow()
{
    return State().MainWindow;
}

QMdiArea *TAppMdi::Area()
{
    return State().Area;
}

QWidget *TAppMdi::Open(const QString &AKey, const TFactory &AFactory)
{
    if (QWidget *open = Find(AKey)) {
        if (QMdiSubWindow *sub = SubWindowOf(open)) {
            if (sub->isMinimized())
                sub->showNormal();
            Area()->setActiveSubWindow(sub);
        } else {
            if (open->isMinimized())
                open->showNormal();
            open->show();
            open->raise();
            open->activateWindow();
        }
        return open;
    }
    QWidget *form = AFactory ? AFactory() : nullptr;
    if (!form)
        return nullptr;
    if (!HostActive()) {
        QPointer<QWidget> guard = form;
        if (ExecModal)
            ExecModal(form);
        else
            ExecModalDefault(form);
        delete guard.data();
        return nullptr;
    }
    QPointer<QWidget> guard = form;
    try {
        HideCloseButtons(form);
        TAppMdiLink::Find(form)->Attach(AKey);
        HideLogo(form);
        SetHeaderVisible(form, false);
        MakeTab(form);
        NotifyChanged();
        Activate(form);
    } catch (...) {
        delete guard.data();
        throw;
    }
    return form;
}

QWidget *TAppMdi::Find(const QString &AKey)
{
    DropFreedWindows();
    const int index = IndexOfKey(AKey);
    return index >= 0 ? State().Registry.at(index).Form.data() : nullptr;
}

int TAppMdi::Count()
{
    DropFreedWindows();
    return int(State().Registry.size());
}

QStringList TAppMdi::Keys()
{
    DropFreedWindows();
    QStringList keys;
    for (const TRegistryEntry &entry : std::as_const(State().Registry))
        keys.append(entry.Key);
    return keys;
}

int TAppMdi::ChildCount()
{
    DropFreedWindows();
    if (!HostActive())
        return Count();
    int count = 0;
    for (const TRegistryEntry &entry : std::as_const(State().Registry)) {
        if (SubWindowOf(entry.Form))
            ++count;
    }
    return count;
}

void TAppMdi::Register(const QString &AKey, QWidget *AForm)
{
    if (!AForm)
        return;
    DropFreedWindows();
    const int index = IndexOfKey(AKey);
    if (index >= 0)
        State().Registry[index].Form = AForm;
    else
        State().Registry.append({AKey, AForm});
    NotifyChanged();
}

void TAppMdi::Unregister(const QString &AKey, QWidget *AForm)
{
    QList<TRegistryEntry> &registry = State().Registry;
    const int index = IndexOfKey(AKey);
    if (index < 0 || registry.at(index).Form.data() != AForm)
        return;
    registry.removeAt(index);
    NotifyChanged();
}

bool TAppMdi::CloseAll()
{
    DropFreedWindows();
    const QList<TRegistryEntry> snapshot = State().Registry;
    bool all = true;
    for (const TRegistryEntry &entry : snapshot) {
        QPointer<QWidget> form = entry.Form;
        if (!form)
            continue;
        QPointer<QMdiSubWindow> sub = SubWindowOf(form);
        const bool closed = sub ? sub->close() : form->close();
        if (!closed) {
            all = false;
            continue;
        }
        delete form.data();
    }
    return all;
}

void TAppMdi::FreeAll()
{
    DropFreedWindows();
    const QList<TRegistryEntry> snapshot = State().Registry;
    for (const TRegistryEntry &entry : snapshot)
        delete entry.Form.data();
}

QMdiSubWindow *TAppMdi::SubWindowOf(const QWidget *AForm)
{
    if (!AForm)
        return nullptr;
    auto *sub = qobject_cast<QMdiSubWindow *>(AForm->parentWidget());
    return sub && sub->widget() == AForm ? sub : nullptr;
}

QWidget *TAppMdi::ActiveForm()
{
    QMdiArea *area = Area();
    if (!area)
        return nullptr;
    // The current tab also while the program is not the active application.
    QMdiSubWindow *sub = area->currentSubWindow();
    // The tab area makes a window current only once it is activated while the program is the
    // active application; a tab opened before (the main window not yet activated by the
    // window manager) is current in the tab bar alone, which is what the user sees.
    if (!sub) {
        const QTabBar *tabs = TabBarOf(area);
        const QList<QMdiSubWindow *> subs = area->subWindowList(QMdiArea::CreationOrder);
        const int index = tabs ? tabs->currentIndex() : -1;
        if (index >= 0 && index < subs.size())
            sub = subs.at(index);
    }
    return sub ? sub->widget() : nullptr;
}

bool TAppMdi::Undock(QWidget *AForm)
{
    QMdiSubWindow *sub = SubWindowOf(AForm);
    if (!HostActive() || !sub)
        return false;
    const QSize size = AForm->size();
    sub->setWidget(nullptr);
    AForm->setParent(nullptr, Qt::Window);
    TAppMdiLink::Find(AForm)->SetSubWindow(nullptr);
    delete sub;
    AForm->resize(size);
    AForm->setWindowState(Qt::WindowNoState);
    TAppMdiLink *link = TAppMdiLink::Find(AForm);
    // The header and the dock button are there before the window is shown, so that the fit
    // at the showing makes room for them: the window grows from the size of the tab instead
    // of scrolling its footer with the dock button below its edge.
    SetHeaderVisible(AForm, true);
    link->ShowDockButton(true);
    AForm->setGeometry(PlaceUndocked(AForm));
    AForm->show();
    AForm->raise();
    AForm->activateWindow();
    link->Undocked();
    NotifyChanged();
    return true;
}

bool TAppMdi::Dock(QWidget *AForm)
{
    if (!HostActive() || !AForm || SubWindowOf(AForm))
        return false;
    TAppMdiLink *link = TAppMdiLink::Find(AForm);
    if (!link->IsRegistered() || Find(link->Key()) != AForm)
        return false;
    link->ShowDockButton(false);
    SetHeaderVisible(AForm, false);
    // The undocked window is the active one when its own button docks it. As a tab it loses its
    // native window, and Qt quietly takes the main window's as the focus window while leaving
    // the widgets with no active window; when the window manager then focuses the main window,
    // Qt sees no change and never activates it. Handing the activation to the main window while
    // the undocked window is still one keeps the two in step; the window manager is asked to
    // follow.
    QWidget *main = MainWindow();
    const bool wasActive = AForm->isActiveWindow();
    if (wasActive)
        QApplication::setActiveWindow(main);
    AForm->hide();
    MakeTab(AForm);
    NotifyChanged();
    Activate(AForm);
    if (wasActive)
        main->activateWindow();
    return true;
}

bool TAppMdi::UndockActive()
{
    QWidget *form = ActiveForm();
    return form && Undock(form);
}

QString TAppMdi::TabHint(const QWidget *AForm)
{
    if (!AForm)
        return QString();
    if (const auto *form = qobject_cast<const TAppCodeForm *>(AForm)) {
        const QString title = form->TitleText();
        const QString subtitle = form->SubtitleText();
        if (subtitle.isEmpty())
            return title;
        return title.isEmpty() ? subtitle : title + QStringLiteral(" - ") + subtitle;
    }
    QLabel *title = TAppFormHeader::FindTitle(AForm);
    QLabel *subtitle = title ? TAppFormHeader::FindSubtitle(title) : nullptr;
    const QString titleText = title ? title->text() : QString();
    const QString subtitleText = subtitle ? subtitle->text() : QString();
    if (subtitleText.isEmpty())
        return titleText;
    if (titleText.isEmpty())
        return subtitleText;
    return titleText + QStringLiteral(" - ") + subtitleText;
}

QToolButton *TAppMdi::UndockButton()
{
    return State().HostLink ? State().HostLink->UndockButton() : nullptr;
}

QLabel *TAppMdi::StatusPanel()
{
    return State().HostLink ? State().HostLink->StatusPanel(false) : nullptr;
}

void TAppMdi::ShowActiveStatus()
{
    if (State().HostLink)
        State().HostLink->ShowActiveStatus();
}

void TAppMdi::NotifyChanged()
{
    if (State().HostLink)
        State().HostLink->PageChanged();
    if (OnChanged)
        OnChanged();
}

TAppMdiLink::TAppMdiLink(QWidget *AForm)
    : QObject(AForm)
    , FForm(AForm)
{
    setObjectName(QStringLiteral("AppMdiLink"));
}

TAppMdiLink *TAppMdiLink::Find(QWidget *AForm)
{
    if (!AForm)
        return nullptr;
    if (auto *link = AForm->findChild<TAppMdiLink *>(QString(), Qt::FindDirectChildrenOnly))
        return link;
    return new TAppMdiLink(AForm);
}

// Runs while the window is being destroyed: only the registry and plain members are used.
TAppMdiLink::~TAppMdiLink()
{
    if (FRegistered) {
        FRegistered = false;
        // Nothing may escape a destructor: a failing reaction to the change is only logged.
        try {
            TAppMdi::Unregister(FKey, FForm);
        } catch (...) {
            TAppGuard::LogCaught(std::current_exception());
        }
    }
    for (auto it = FObjects.crbegin(); it != FObjects.crend(); ++it)
        delete it->data();
    if (FSubWindow)
        FSubWindow->deleteLater();
}

QPushButton *TAppMdiLink::DockButton() const
{
    return FDockButton;
}

QAction *TAppMdiLink::DockAction() const
{
    return FDockAction;
}

QMdiSubWindow *TAppMdiLink::SubWindow() const
{
    return FSubWindow;
}

void TAppMdiLink::SetSubWindow(QMdiSubWindow *ASubWindow)
{
    FSubWindow = ASubWindow;
}

void TAppMdiLink::Attach(const QString &AKey)
{
    FKey = AKey;
    // A window that accepts its close is freed; one that refuses stays open and registered.
    FForm->setAttribute(Qt::WA_DeleteOnClose);
    TAppMdi::Register(AKey, FForm);
    FRegistered = true;
}

void TAppMdiLink::Add(QObject *AObject)
{
    if (!AObject)
        return;
    for (const QPointer<QObject> &object : std::as_const(FObjects)) {
        if (object == AObject)
            return;
    }
    FObjects.append(AObject);
}

void TAppMdiLink::Undocked()
{
    // The desktop offers no window menu to extend: the window's own context menu carries the
    // command instead.
    if (!FDockAction) {
        FDockAction = new QAction(DockCaption, FForm);
        FDockAction->setObjectName(QStringLiteral("actPrzypnij"));
        FDockAction->setIcon(TAppIcons::Icon(aiDock));
        connect(FDockAction, &QAction::triggered, this, [this] { QueueDock(); });
        if (FForm->contextMenuPolicy() == Qt::DefaultContextMenu)
            FForm->setContextMenuPolicy(Qt::ActionsContextMenu);
        FForm->addAction(FDockAction);
    }
    FDockAction->setVisible(true);
}

bool TAppMdiLink::ShowDockButton(bool AVisible)
{
    if (FDockAction && !AVisible)
        FDockAction->setVisible(false);
    QWidget *footer = FooterOf(FForm);
    if (!footer)
        return false;
    if (!FDockButton && AVisible) {
        FDockButton = new QPushButton(DockCaption, footer);
        FDockButton->setObjectName(QStringLiteral("btnPrzypnij"));
        FDockButton->setToolTip(DockHint);
        TAppIcons::LoadGlyph(FDockButton, aiDock, 16);
        const int scale = TAppScale::FormScale(FForm);
        const int width = FDockButton->fontMetrics().horizontalAdvance(DockCaption);
        FDockButton->setFixedHeight(TAppScale::Scaled(DockButtonHeight, scale));
        FDockButton->setFixedWidth(width + TAppScale::Scaled(DockButtonPadding, scale));
        if (auto *form = qobject_cast<TAppCodeForm *>(FForm))
            form->AddItem(form->Footer(), FDockButton, QString(), ahRight);
        else if (auto *layout = qobject_cast<QBoxLayout *>(footer->layout()))
            layout->addWidget(FDockButton, 0, Qt::AlignRight | Qt::AlignVCenter);
        connect(FDockButton, &QPushButton::clicked, this, [this] { QueueDock(); });
    }
    if (FDockButton) {
        if (auto *form = qobject_cast<TAppCodeForm *>(FForm))
            form->SetControlVisible(FDockButton, AVisible);
        else
            FDockButton->setVisible(AVisible);
    }
    return true;
}

void TAppMdiLink::QueueDock()
{
    QPointer<QWidget> form = FForm;
    QMetaObject::invokeMethod(
        qApp,
        [form] {
            if (form)
                GuardSlot({}, [&] { TAppMdi::Dock(form); });
        },
        Qt::QueuedConnection);
}

TAppMdiHostLink::TAppMdiHostLink(QWidget *AMainWindow, QMdiArea *AArea)
    : QObject(AMainWindow)
    , FMainWindow(AMainWindow)
    , FArea(AArea)
{
    setObjectName(QStringLiteral("AppMdiHostLink"));
    FUndockButton = new QToolButton(AArea);
    FUndockButton->setObjectName(QStringLiteral("btnOdepnij"));
    FUndockButton->setIcon(TAppIcons::Icon(aiUndock));
    FUndockButton->setIconSize(QSize(16, 16));
    FUndockButton->setAutoRaise(true);
    FUndockButton->setToolTip(UndockHint);
    FUndockButton->setFocusPolicy(Qt::NoFocus);
    FUndockButton->hide();
    connect(FUndockButton, &QToolButton::clicked, this,
            [this] { GuardSlot({}, [&] { UndockClick(); }); });
    connect(AArea, &QMdiArea::subWindowActivated, this,
            [this] { GuardSlot({}, [&] { PageChanged(); }); });
    AArea->installEventFilter(this);
    if (QTabBar *tabs = TabBarOf(AArea))
        tabs->installEventFilter(this);
}

void TAppMdiHostLink::UndockClick()
{
    TAppMdi::UndockActive();
}

void TAppMdiHostLink::PageChanged()
{
    if (QTabBar *tabs = TabBarOf(FArea)) {
        if (!tabs->property("appMdiWatched").toBool()) {
            tabs->setProperty("appMdiWatched", true);
            tabs->installEventFilter(this);
        }
    }
    FUndockButton->setVisible(!FArea->subWindowList().isEmpty());
    PlaceUndockButton();
    ClearTabIcons(FArea);
    ShowActiveStatus();
}

QString TAppMdiHostLink::GetTabHint(int AIndex) const
{
    const QList<QMdiSubWindow *> subs = FArea->subWindowList(QMdiArea::CreationOrder);
    if (AIndex < 0 || AIndex >= subs.size())
        return QString();
    return TAppMdi::TabHint(subs.at(AIndex)->widget());
}

void TAppMdiHostLink::StatusChanged(TAppCodeForm *AForm)
{
    if (AForm && AForm == TAppMdi::ActiveForm())
        ShowActiveStatus();
}

QLabel *TAppMdiHostLink::StatusPanel(bool ACreate)
{
    if (!FStatusPanel && ACreate) {
        // Only direct children are searched: this may run while a tab is being destroyed, and
        // a search through that window's children would visit objects already gone.
        if (auto *bar =
                FMainWindow->findChild<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly)) {
            FStatusPanel = TAppStatusBar::AddPanel(bar);
            TAppStatusBar::LayoutExtraPanel(FStatusPanel);
        }
    }
    return FStatusPanel;
}

void TAppMdiHostLink::ShowActiveStatus()
{
    if (!TAppMdi::MainWindow())
        return;
    QLabel *panel = StatusPanel(true);
    if (!panel)
        return;
    const auto *form = qobject_cast<const TAppCodeForm *>(TAppMdi::ActiveForm());
    const QString text = form ? form->StatusText() : QString();
    panel->setText(text);
    panel->setToolTip(TAppPlainText::ToolTip(text));
    QPalette palette = panel->parentWidget() ? panel->parentWidget()->palette() : QPalette();
    if (form && form->StatusIsError())
        palette.setColor(QPalette::WindowText, TAppTheme::ErrorColor());
    panel->setPalette(palette);
}

bool TAppMdiHostLink::eventFilter(QObject *AObject, QEvent *AEvent)
{
    auto *tabs = qobject_cast<QTabBar *>(AObject);
    if (AObject == FArea && AEvent->type() == QEvent::Resize) {
        PlaceUndockButton();
    } else if (tabs && AEvent->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        if (mouse->button() == Qt::MiddleButton) {
            const int index = tabs->tabAt(mouse->position().toPoint());
            const QList<QMdiSubWindow *> subs = FArea->subWindowList(QMdiArea::CreationOrder);
            if (index >= 0 && index < subs.size()) {
                QPointer<QMdiSubWindow> sub = subs.at(index);
                QMetaObject::invokeMethod(
                    this,
                    [sub] {
                        if (sub)
                            sub->close();
                    },
                    Qt::QueuedConnection);
                return true;
            }
        }
    } else if (tabs && AEvent->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(AEvent);
        const QString hint = GetTabHint(tabs->tabAt(help->pos()));
        if (!hint.isEmpty()) {
            QToolTip::showText(help->globalPos(), TAppPlainText::ToolTip(hint), tabs);
            return true;
        }
    }
    return QObject::eventFilter(AObject, AEvent);
}

void TAppMdiHostLink::PlaceUndockButton()
{
    const QSize size = FUndockButton->sizeHint();
    int height = size.height();
    if (QTabBar *tabs = TabBarOf(FArea))
        height = std::max(height, tabs->height());
    FUndockButton->setGeometry(FArea->width() - size.width() - 2, 0, size.width(), height);
    FUndockButton->raise();
}
