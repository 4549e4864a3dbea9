#pragma once

#include <framework/uAppIcons.h>
#include <users/uMenuPermissions.h>

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QBoxLayout;
class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;
class TAppRibbon;
class TAppRibbonTab;

// One group of a ribbon tab: its buttons side by side with its caption below them. The group
// shows only while its own flag is set and at least one of its buttons is visible, so a
// group whose commands are all hidden takes no room.
class TAppRibbonGroup : public QFrame, public IMenuContainer
{
    Q_OBJECT

public:
    TAppRibbonGroup(TAppRibbonTab *ATab, const QString &ACaption);

    QString Caption() const;
    TAppRibbonTab *Tab() const { return FTab; }
    TAppRibbon *Ribbon() const;

    // Shows a command of the ribbon in the group: large with its icon over its caption, or
    // small with the icon beside it. The button follows the action's visibility.
    QToolButton *AddAction(QAction *AAction, bool ALarge = true);
    QList<QAction *> Actions() const;
    QToolButton *ButtonOf(const QAction *AAction) const;
    bool HasVisibleItems() const;
    // Its own flag and a visible button.
    bool IsShown() const;
    void UpdateShown();

    QList<QObject *> MenuChildren() const override;
    bool IsMenuVisible() const override { return FOwnVisible; }
    void SetMenuVisible(bool AVisible) override;

private:
    struct TLink
    {
        QPointer<QAction> Action;
        QPointer<QToolButton> Button;
    };

    TAppRibbonTab *FTab = nullptr;
    QBoxLayout *FButtons = nullptr;
    QBoxLayout *FSmallColumn = nullptr;
    QLabel *FlblCaption = nullptr;
    // Guarded: an action may be freed before the group, and then its button goes with it.
    QList<TLink> FLinks;
    bool FOwnVisible = true;
};

// One tab page of the ribbon. Its caption stands in the ribbon's tab bar while its own flag is
// set and one of its groups shows.
class TAppRibbonTab : public QWidget, public IMenuContainer
{
    Q_OBJECT

public:
    TAppRibbonTab(TAppRibbon *ARibbon, const QString &ACaption);

    QString Caption() const { return FCaption; }
    TAppRibbon *Ribbon() const { return FRibbon; }
    TAppRibbonGroup *AddGroup(const QString &ACaption);
    QList<TAppRibbonGroup *> Groups() const;
    TAppRibbonGroup *FindGroup(const QString &ACaption) const;
    bool IsShown() const;

    QList<QObject *> MenuChildren() const override;
    bool IsMenuVisible() const override { return FOwnVisible; }
    void SetMenuVisible(bool AVisible) override;

private:
    TAppRibbon *FRibbon = nullptr;
    QString FCaption;
    QBoxLayout *FGroupLayout = nullptr;
    QList<QPointer<TAppRibbonGroup>> FGroups;
    bool FOwnVisible = true;
};

// The ribbon of the main window, built from Qt widgets: a tab bar over the pages of groups.
// It owns the commands (actions) that its groups show, so that other modules can add their
// buttons to an existing group later. Changes of visibility made in one batch lay the ribbon
// out once, at the end.
class TAppRibbon : public QWidget, public IMenuUpdater
{
    Q_OBJECT

public:
    explicit TAppRibbon(QWidget *AParent = nullptr);

    TAppRibbonTab *AddTab(const QString &ACaption);
    QList<TAppRibbonTab *> Tabs() const;
    TAppRibbonTab *FindTab(const QString &ACaption) const;
    TAppRibbonTab *ActiveTab() const;
    void SetActiveTab(TAppRibbonTab *ATab);
    // The captions the tab bar shows, in order.
    QStringList VisibleTabCaptions() const;
    QTabBar *TabBar() const { return FTabBar; }

    // A command owned by the ribbon, not yet shown in any group.
    QAction *NewAction(const QString &ACaption, const QString &AHint, TAppIcon AIcon);
    // A command shown as a large button of the group; AOnClick runs when it is pressed.
    QAction *AddButton(TAppRibbonGroup *AGroup, const QString &ACaption, const QString &AHint,
                       TAppIcon AIcon, const std::function<void()> &AOnClick);
    QList<QAction *> Actions() const;
    QAction *FindAction(const QString &ACaption) const;

    void BeginMenuUpdate() override { BeginUpdate(); }
    void EndMenuUpdate() override { EndUpdate(); }
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return FUpdateDepth > 0; }
    // Brings groups and tabs on screen in line with their flags and buttons.
    void UpdateShown();

private:
    void CurrentTabChanged(int AIndex);

    QTabBar *FTabBar = nullptr;
    QStackedWidget *FPages = nullptr;
    // One entry a tab-bar index; a tab freed on its own is taken out at the next update.
    QList<QPointer<TAppRibbonTab>> FTabs;
    int FUpdateDepth = 0;
    bool FPendingUpdate = false;
};
