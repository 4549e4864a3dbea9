/*
 * Builds a ribbon in which actions carry the state and tool buttons, groups, tabs and pages follow
 * it. A change of an action's visibility updates its button, then passes through the group to the
 * ribbon's UpdateShown, which works out afresh which groups and tabs have something to show. A
 * position in FTabs is also the position in the tab bar, so both lists must be changed together.
 * Callers that make many changes put them between BeginUpdate and EndUpdate to get one
 * recalculation at the end.
 */
#include "uAppRibbon.h"

#include <framework/uAppGuard.h>

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>

namespace {

constexpr int LargeIconSize = 32;
constexpr int SmallIconSize = 16;
constexpr int LargeButtonMinWidth = 64;
constexpr int SmallButtonsPerColumn = 3;

} // namespace

TAppRibbonGroup::TAppRibbonGroup(TAppRibbonTab *ATab, const QString &ACaption)
    : QFrame(ATab)
    , FTab(ATab)
{
    setObjectName(QStringLiteral("grpRibbon"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);
    auto *content = new QVBoxLayout;
    content->setContentsMargins(4, 2, 4, 2);
    content->setSpacing(2);
    FButtons = new QHBoxLayout;
    FButtons->setContentsMargins(0, 0, 0, 0);
    FButtons->setSpacing(2);
    // The stretch factor gives spare height to the buttons, so the caption stays at the bottom
    // edge of the group.
    content->addLayout(FButtons, 1);
    FlblCaption = new QLabel(ACaption, this);
    FlblCaption->setObjectName(QStringLiteral("lblGroupCaption"));
    FlblCaption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    FlblCaption->setForegroundRole(QPalette::PlaceholderText);
    content->addWidget(FlblCaption);
    outer->addLayout(content);
    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    outer->addWidget(separator);
}

QString TAppRibbonGroup::Caption() const
{
    return FlblCaption->text();
}

TAppRibbon *TAppRibbonGroup::Ribbon() const
{
    return FTab ? FTab->Ribbon() : nullptr;
}

// Adds a button that takes its text, icon and enabled state from the action, and links their
// visibility and lifetime. The button's object name is composed once, so the action should have
// its own name before this call.
QToolButton *TAppRibbonGroup::AddAction(QAction *AAction, bool ALarge)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("btn") + AAction->objectName());
    button->setDefaultAction(AAction);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    if (ALarge) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(LargeIconSize, LargeIconSize));
        button->setMinimumWidth(LargeButtonMinWidth);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        FButtons->addWidget(button);
        // A large button closes the current column, so a small button added after it starts a new
        // column to its right instead of filling one on its left.
        FSmallColumn = nullptr;
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(SmallIconSize, SmallIconSize));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Small buttons stand in columns of three, as a ribbon shows them.
        if (!FSmallColumn || FSmallColumn->count() >= SmallButtonsPerColumn + 1) {
            FSmallColumn = new QVBoxLayout;
            FSmallColumn->setContentsMargins(0, 0, 0, 0);
            FSmallColumn->setSpacing(0);
            FSmallColumn->addStretch(1);
            FButtons->addLayout(FSmallColumn);
        }
        // Inserting before the stretch keeps the buttons in order and pushed to the top; in a new
        // column count() is 1 and the button goes to position 0.
        FSmallColumn->insertWidget(FSmallColumn->count() - 1, button);
    }
    button->setVisible(AAction->isVisible());
    FLinks.append({AAction, button});
    connect(AAction, &QAction::changed, button, [this, AAction, button] {
        // Equal values mean disagreement, such as a hidden button with a visible action.
        // isHidden() tells the button's own flag, whereas isVisible() would also be false on a tab
        // that is not in front. The signal comes for text or enabled changes too, and those need
        // no recalculation.
        if (button->isHidden() == AAction->isVisible()) {
            button->setVisible(AAction->isVisible());
            UpdateShown();
        }
    });
    connect(AAction, &QObject::destroyed, button, &QObject::deleteLater);
    // destroyed is emitted while the action is still being torn down, so the recalculation is
    // queued and runs from the event loop afterwards. With the group as context, the call is
    // dropped if the group goes first.
    connect(AAction, &QObject::destroyed, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { UpdateShown(); }, Qt::QueuedConnection);
    });
    UpdateShown();
    return button;
}

QList<QAction *> TAppRibbonGroup::Actions() const
{
    QList<QAction *> actions;
    for (const TLink &link : FLinks) {
        if (link.Action)
            actions.append(link.Action);
    }
    return actions;
}

QToolButton *TAppRibbonGroup::ButtonOf(const QAction *AAction) const
{
    for (const TLink &link : FLinks) {
        // Testing the link first keeps a null argument from matching the entry of a deleted
        // action.
        if (link.Action && link.Action == AAction)
            return link.Button;
    }
    return nullptr;
}

bool TAppRibbonGroup::HasVisibleItems() const
{
    const QList<QAction *> actions = Actions();
    for (const QAction *action : actions) {
        if (action->isVisible())
            return true;
    }
    return false;
}

// A group without a visible action stays hidden even when its own flag is on, so no empty frame is
// left.
bool TAppRibbonGroup::IsShown() const
{
    return FOwnVisible && HasVisibleItems();
}

// The whole ribbon is recalculated, because this group may be the one that decides whether its tab
// is shown. A group without a ribbon sets only itself.
void TAppRibbonGroup::UpdateShown()
{
    if (TAppRibbon *ribbon = Ribbon())
        ribbon->UpdateShown();
    else
        setVisible(IsShown());
}

QList<QObject *> TAppRibbonGroup::MenuChildren() const
{
    QList<QObject *> children;
    const QList<QAction *> actions = Actions();
    for (QAction *action : actions)
        children.append(action);
    return children;
}

// The flag is kept apart from the actions' visibility: switching the group on again shows it only
// if one of its actions is visible.
void TAppRibbonGroup::SetMenuVisible(bool AVisible)
{
    FOwnVisible = AVisible;
    UpdateShown();
}

TAppRibbonTab::TAppRibbonTab(TAppRibbon *ARibbon, const QString &ACaption)
    : QWidget(ARibbon)
    , FRibbon(ARibbon)
    , FCaption(ACaption)
{
    setObjectName(QStringLiteral("tabRibbon"));
    FGroupLayout = new QHBoxLayout(this);
    FGroupLayout->setContentsMargins(2, 2, 2, 2);
    FGroupLayout->setSpacing(2);
    FGroupLayout->addStretch(1);
}

TAppRibbonGroup *TAppRibbonTab::AddGroup(const QString &ACaption)
{
    auto *group = new TAppRibbonGroup(this, ACaption);
    // Goes before the closing stretch, which keeps the groups packed to the left.
    FGroupLayout->insertWidget(FGroupLayout->count() - 1, group);
    FGroups.append(group);
    if (FRibbon)
        FRibbon->UpdateShown();
    return group;
}

QList<TAppRibbonGroup *> TAppRibbonTab::Groups() const
{
    QList<TAppRibbonGroup *> groups;
    for (const QPointer<TAppRibbonGroup> &group : FGroups) {
        if (group)
            groups.append(group);
    }
    return groups;
}

TAppRibbonGroup *TAppRibbonTab::FindGroup(const QString &ACaption) const
{
    const QList<TAppRibbonGroup *> groups = Groups();
    for (TAppRibbonGroup *group : groups) {
        if (group->Caption() == ACaption)
            return group;
    }
    return nullptr;
}

// A tab needs both its own flag and at least one shown group, so hiding the last visible action of
// its last shown group hides the tab as well.
bool TAppRibbonTab::IsShown() const
{
    if (!FOwnVisible)
        return false;
    const QList<TAppRibbonGroup *> groups = Groups();
    for (const TAppRibbonGroup *group : groups) {
        if (group->IsShown())
            return true;
    }
    return false;
}

QList<QObject *> TAppRibbonTab::MenuChildren() const
{
    QList<QObject *> children;
    const QList<TAppRibbonGroup *> groups = Groups();
    for (TAppRibbonGroup *group : groups)
        children.append(group);
    return children;
}

void TAppRibbonTab::SetMenuVisible(bool AVisible)
{
    FOwnVisible = AVisible;
    if (FRibbon)
        FRibbon->UpdateShown();
}

TAppRibbon::TAppRibbon(QWidget *AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("Ribbon"));
    // Without a focus policy, a click on the ribbon leaves the keyboard focus in the control where
    // the user was working.
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FTabBar = new QTabBar(this);
    FTabBar->setObjectName(QStringLiteral("tbcRibbon"));
    FTabBar->setDocumentMode(true);
    FTabBar->setDrawBase(true);
    FTabBar->setExpanding(false);
    FTabBar->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(FTabBar);
    FPages = new QStackedWidget(this);
    FPages->setObjectName(QStringLiteral("pgcRibbon"));
    FPages->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(FPages);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    connect(FTabBar, &QTabBar::currentChanged, this,
            [this](int AIndex) { GuardSlot({}, [&] { CurrentTabChanged(AIndex); }); });
}

TAppRibbonTab *TAppRibbon::AddTab(const QString &ACaption)
{
    auto *tab = new TAppRibbonTab(this, ACaption);
    // The list and the page stack are filled before the tab bar, because adding the first tab
    // emits currentChanged at once and the handler looks the page up by that index.
    FTabs.append(tab);
    FPages->addWidget(tab);
    FTabBar->addTab(ACaption);
    UpdateShown();
    return tab;
}

QList<TAppRibbonTab *> TAppRibbon::Tabs() const
{
    QList<TAppRibbonTab *> tabs;
    for (const QPointer<TAppRibbonTab> &tab : FTabs) {
        if (tab)
            tabs.append(tab);
    }
    return tabs;
}

TAppRibbonTab *TAppRibbon::FindTab(const QString &ACaption) const
{
    const QList<TAppRibbonTab *> tabs = Tabs();
    for (TAppRibbonTab *tab : tabs) {
        if (tab->Caption() == ACaption)
            return tab;
    }
    return nullptr;
}

// Null when the bar has no current tab, or when the current one was deleted and its entry has not
// been removed yet.
TAppRibbonTab *TAppRibbon::ActiveTab() const
{
    const int index = FTabBar->currentIndex();
    return index >= 0 && index < FTabs.size() ? FTabs.at(index) : nullptr;
}

// A null, foreign or hidden tab is ignored and the current one stays.
void TAppRibbon::SetActiveTab(TAppRibbonTab *ATab)
{
    const int index = ATab ? FTabs.indexOf(ATab) : -1;
    if (index >= 0 && FTabBar->isTabVisible(index))
        FTabBar->setCurrentIndex(index);
}

QStringList TAppRibbon::VisibleTabCaptions() const
{
    QStringList captions;
    for (int i = 0; i < FTabs.size(); ++i) {
        if (FTabs.at(i) && FTabBar->isTabVisible(i))
            captions.append(FTabs.at(i)->Caption());
    }
    return captions;
}

// The ribbon becomes the action's parent, which is what lets Actions and FindAction find it.
QAction *TAppRibbon::NewAction(const QString &ACaption, const QString &AHint, TAppIcon AIcon)
{
    auto *action = new QAction(TAppIcons::Icon(AIcon), ACaption, this);
    action->setToolTip(AHint);
    action->setStatusTip(AHint);
    action->setIconVisibleInMenu(false);
    return action;
}

QAction *TAppRibbon::AddButton(TAppRibbonGroup *AGroup, const QString &ACaption,
                               const QString &AHint, TAppIcon AIcon,
                               const std::function<void()> &AOnClick)
{
    QAction *action = NewAction(ACaption, AHint, AIcon);
    if (AOnClick)
        connect(action, &QAction::triggered, this, [AOnClick] { AOnClick(); });
    // Without a group the action still exists and can be triggered or found by caption, but has no
    // button.
    if (AGroup)
        AGroup->AddAction(action, true);
    return action;
}

QList<QAction *> TAppRibbon::Actions() const
{
    return findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
}

QAction *TAppRibbon::FindAction(const QString &ACaption) const
{
    const QList<QAction *> actions = Actions();
    for (QAction *action : actions) {
        if (action->text() == ACaption)
            return action;
    }
    return nullptr;
}

// Calls may be nested: after two BeginUpdate calls the first EndUpdate lowers the depth to 1 and
// does nothing more, and the second reaches 0 and runs the postponed recalculation, if one was
// asked for.
void TAppRibbon::BeginUpdate()
{
    ++FUpdateDepth;
}

void TAppRibbon::EndUpdate()
{
    // A surplus EndUpdate leaves the depth at 0, so a later BeginUpdate still takes effect.
    if (FUpdateDepth > 0)
        --FUpdateDepth;
    if (FUpdateDepth == 0 && FPendingUpdate)
        UpdateShown();
}

void TAppRibbon::UpdateShown()
{
    if (FUpdateDepth > 0) {
        FPendingUpdate = true;
        return;
    }
    FPendingUpdate = false;
    // Removes deleted tabs from the list and the bar together, from the end, so that a removal
    // does not shift the positions still to be visited.
    for (int i = FTabs.size() - 1; i >= 0; --i) {
        if (!FTabs.at(i)) {
            FTabs.removeAt(i);
            // Removing a tab can change the current index while other dead entries remain, so the
            // signal is held back; the direct CurrentTabChanged call below brings the page in line
            // instead.
            const QSignalBlocker blocker(FTabBar);
            FTabBar->removeTab(i);
        }
    }
    int firstShown = -1;
    for (int i = 0; i < FTabs.size(); ++i) {
        TAppRibbonTab *tab = FTabs.at(i);
        const QList<TAppRibbonGroup *> groups = tab->Groups();
        for (TAppRibbonGroup *group : groups) {
            if (group->isHidden() == group->IsShown())
                group->setVisible(group->IsShown());
        }
        // Asked after the groups are set, though it reads their flags and actions, not the
        // widgets' state.
        const bool shown = tab->IsShown();
        if (FTabBar->isTabVisible(i) != shown)
            FTabBar->setTabVisible(i, shown);
        if (shown && firstShown < 0)
            firstShown = i;
    }
    const int current = FTabBar->currentIndex();
    // The user's tab is kept while it is shown. With tab 0 hidden and tabs 1 and 2 shown, a
    // current index of 0 moves to 1, but 2 stays.
    if (firstShown >= 0 && (current < 0 || !FTabBar->isTabVisible(current)))
        FTabBar->setCurrentIndex(firstShown);
    CurrentTabChanged(FTabBar->currentIndex());
    // With no tab to show, the page area is hidden and gives its height back to the window.
    FPages->setVisible(firstShown >= 0);
}

// Selects the page by widget, not by number: a deleted page leaves the stack by itself, while its
// FTabs entry waits for UpdateShown, so the two numberings can differ for a time. An index of -1,
// from an empty bar, changes nothing.
void TAppRibbon::CurrentTabChanged(int AIndex)
{
    if (AIndex >= 0 && AIndex < FTabs.size() && FTabs.at(AIndex)
        && FPages->currentWidget() != FTabs.at(AIndex))
        FPages->setCurrentWidget(FTabs.at(AIndex));
}
