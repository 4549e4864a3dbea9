#pragma once

#include "uUser.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

// Something that shows many commands at once (the ribbon) and can take a batch of changes to
// their visibility without laying itself out after each one.
class IMenuUpdater
{
public:
    virtual ~IMenuUpdater() = default;
    virtual void BeginMenuUpdate() = 0;
    virtual void EndMenuUpdate() = 0;
};

// A container of commands that is not a Qt menu (a ribbon group, a ribbon tab). The object that
// implements it must be a QObject. Its visibility is its own flag: what it shows on screen may
// also depend on whether anything inside it is visible, but the flag is what the permissions
// read and set.
class IMenuContainer
{
public:
    virtual ~IMenuContainer() = default;
    // The commands or containers directly inside it, in their order.
    virtual QList<QObject *> MenuChildren() const = 0;
    virtual bool IsMenuVisible() const = 0;
    virtual void SetMenuVisible(bool AVisible) = 0;
};

enum TMenuPermissionMode { mpHide, mpDisable };

using TMenuCondition = std::function<bool()>;

struct TMenuPermissionBinding
{
    QObject *Item = nullptr;
    // Trimmed and upper-case; empty for administrator-only and condition-only bindings.
    QString FunctionCode;
    TUserPermission Permission = upView;
    bool AdminOnly = false;
    TMenuCondition Condition;
};

// Shows and hides (or enables and disables) the commands of a window for the logged-in user:
// actions, menu entries and ribbon buttons (QAction), sub-menus (QMenu), controls (QWidget)
// and ribbon groups and tabs (IMenuContainer) are bound to a program function and permission,
// to administrators or to a condition; registered containers follow what they contain.
// Hiding is only the look of the window: every command checks the user's right again when
// it runs.
class TMenuPermissions : public QObject
{
    Q_OBJECT

public:
    explicit TMenuPermissions(QObject *AOwner = nullptr);

    // Raise EArgumentError for a missing or unsupported item and an empty function code.
    void Bind(QObject *AItem, const QString &AFunctionCode, TUserPermission APermission,
              const TMenuCondition &ACondition = {});
    void BindAdminOnly(QObject *AItem);
    void BindCondition(QObject *AItem, const TMenuCondition &ACondition);
    void Unbind(QObject *AItem);
    // Raises EArgumentError for a missing or unsupported container; a second registration is
    // ignored.
    void AddContainer(QObject *AContainer);
    void Clear();
    bool IsBound(const QObject *AItem) const;

    const QList<TMenuPermissionBinding> &Bindings() const { return FBindings; }
    const QList<QObject *> &Containers() const { return FContainers; }
    TMenuPermissionMode Mode() const { return FMode; }
    void SetMode(TMenuPermissionMode AMode) { FMode = AMode; }

    static bool IsSupportedItem(const QObject *AItem);
    static bool IsSupportedContainer(const QObject *AContainer);
    // The item's own visibility as it stands, whatever its parents show.
    static bool IsItemVisible(const QObject *AItem);
    static bool IsAllowed(const TMenuPermissionBinding &ABinding, const TUser &AUser);

    // What Apply would show, without changing anything: the visible bound items that are no
    // containers, in binding order, then the visible containers, in their order.
    QList<QObject *> VisibleItems(const TUser &AUser) const;
    void Apply(const TUser &AUser);

private:
    using TVisibilityMap = QHash<const QObject *, bool>;

    static void CheckItem(const QObject *AItem);
    void AddBinding(QObject *AItem, TMenuPermissionBinding ABinding);
    int IndexOfBinding(const QObject *AItem) const;
    bool IsContainer(const QObject *AObject) const;
    void Watch(QObject *AObject);
    void Forget(QObject *AObject);
    TVisibilityMap VisibilityMap(const TUser &AUser) const;
    bool VisibilityOf(QObject *AObject, TVisibilityMap &AMap, const TVisibilityMap &AAllowed) const;
    static void SetItemVisible(QObject *AItem, bool AVisible);
    static void SetItemEnabled(QObject *AItem, bool AEnabled);
    static QList<QObject *> ChildrenOf(const QObject *AContainer);

    QList<TMenuPermissionBinding> FBindings;
    QList<QObject *> FContainers;
    QSet<QObject *> FWatched;
    TMenuPermissionMode FMode = mpHide;
};
