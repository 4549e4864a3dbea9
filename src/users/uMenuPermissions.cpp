/*
 * Decides which bound menu items a user may use and either hides or disables the rest. Bindings
 * and registered containers are gathered first, and Apply or VisibleItems then evaluates them
 * against a user. For hiding, VisibilityMap judges the bound items first, and VisibilityOf then
 * works out each container from its children, going down recursively. Apply writes the finished
 * map to the items inside a batch of updates. Both lists hold plain pointers, so every object
 * entered is also watched and drops out of them when it is destroyed.
 */
#include "uMenuPermissions.h"

#include <framework/uAppError.h>
#include <framework/uFormat.h>

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace {

QString NameOf(const QObject *AObject)
{
    return AObject->objectName();
}

QString ClassOf(const QObject *AObject)
{
    return QString::fromLatin1(AObject->metaObject()->className());
}

// IMenuContainer is a plain class outside Qt's meta-object system, so this sideways cast needs
// dynamic_cast instead of qobject_cast. A null object gives null.
const IMenuContainer *AsContainer(const QObject *AObject)
{
    return dynamic_cast<const IMenuContainer *>(AObject);
}

IMenuContainer *AsContainer(QObject *AObject)
{
    return dynamic_cast<IMenuContainer *>(AObject);
}

// The action a control stands for, whose binding then decides for the control too.
QObject *ActionOf(const QObject *AObject)
{
    if (const auto *button = qobject_cast<const QToolButton *>(AObject))
        return button->defaultAction();
    return nullptr;
}

// A menu entry that opens a sub-menu counts as that sub-menu.
QObject *EntryObject(QAction *AAction)
{
    if (QMenu *menu = AAction->menu())
        return menu;
    return AAction;
}

// The batches an item takes part in: the nearest owner that can take one.
IMenuUpdater *UpdaterOf(const QObject *AObject)
{
    // The walk starts at the object itself, so an updater that is bound or registered is its own
    // batch owner.
    for (const QObject *object = AObject; object; object = object->parent()) {
        if (auto *updater = dynamic_cast<IMenuUpdater *>(const_cast<QObject *>(object)))
            return updater;
    }
    return nullptr;
}

} // namespace

TMenuPermissions::TMenuPermissions(QObject *AOwner)
    : QObject(AOwner)
{}

void TMenuPermissions::Bind(QObject *AItem, const QString &AFunctionCode,
                            TUserPermission APermission, const TMenuCondition &ACondition)
{
    CheckItem(AItem);
    TMenuPermissionBinding binding;
    // Normalized before the emptiness check, so a code of blanks alone is refused too. An empty
    // code must not get through, because IsAllowed would read the binding as one that needs only
    // an active user.
    binding.FunctionCode = NormalizeFunctionCode(AFunctionCode);
    if (binding.FunctionCode.isEmpty())
        throw EArgumentError(QStringLiteral("Nie podano kodu funkcji programu dla pozycji menu."));
    binding.Permission = APermission;
    binding.Condition = ACondition;
    AddBinding(AItem, std::move(binding));
}

void TMenuPermissions::BindAdminOnly(QObject *AItem)
{
    CheckItem(AItem);
    TMenuPermissionBinding binding;
    binding.AdminOnly = true;
    AddBinding(AItem, std::move(binding));
}

void TMenuPermissions::BindCondition(QObject *AItem, const TMenuCondition &ACondition)
{
    CheckItem(AItem);
    // Without a condition the binding would let in every active user, so an empty one is refused.
    if (!ACondition)
        throw EArgumentError(QStringLiteral("Nie podano warunku widoczności pozycji menu."));
    TMenuPermissionBinding binding;
    binding.Condition = ACondition;
    AddBinding(AItem, std::move(binding));
}

void TMenuPermissions::CheckItem(const QObject *AItem)
{
    if (!AItem)
        throw EArgumentError(
            QStringLiteral("Nie podano pozycji menu do powiązania z uprawnieniem."));
    if (!IsSupportedItem(AItem))
        throw EArgumentError(Format(
            QStringLiteral(
                "Pozycja \"%s\" (%s) nie może być powiązana z uprawnieniem - obsługiwane są akcje, pozycje menu, elementy pasków DevExpress i kontrolki."),
            {NameOf(AItem), ClassOf(AItem)}));
}

void TMenuPermissions::AddBinding(QObject *AItem, TMenuPermissionBinding ABinding)
{
    ABinding.Item = AItem;
    const int index = IndexOfBinding(AItem);
    // An item has at most one binding. Binding it again replaces the whole rule but keeps its
    // place in the list, and so its place in VisibleItems; the item is already watched by then.
    if (index >= 0) {
        FBindings[index] = std::move(ABinding);
        return;
    }
    FBindings.append(std::move(ABinding));
    Watch(AItem);
}

// Only the rule goes: the item keeps the visibility or enabled state it was last given, and stays
// watched. An item without a binding, or null, is ignored.
void TMenuPermissions::Unbind(QObject *AItem)
{
    const int index = IndexOfBinding(AItem);
    if (index >= 0)
        FBindings.removeAt(index);
}

void TMenuPermissions::AddContainer(QObject *AContainer)
{
    if (!AContainer)
        throw EArgumentError(QStringLiteral("Nie podano kontenera menu."));
    if (!IsSupportedContainer(AContainer))
        throw EArgumentError(Format(
            QStringLiteral(
                "Komponent \"%s\" (%s) nie jest obsługiwanym kontenerem menu - obsługiwane są podmenu, TdxBarSubItem, TdxBar i TdxRibbonTab."),
            {NameOf(AContainer), ClassOf(AContainer)}));
    if (FContainers.contains(AContainer))
        return;
    FContainers.append(AContainer);
    Watch(AContainer);
}

void TMenuPermissions::Clear()
{
    // FWatched is kept on purpose with its connections still in place, so an object added again
    // later is not connected a second time.
    FBindings.clear();
    FContainers.clear();
}

bool TMenuPermissions::IsBound(const QObject *AItem) const
{
    return IndexOfBinding(AItem) >= 0;
}

int TMenuPermissions::IndexOfBinding(const QObject *AItem) const
{
    if (!AItem)
        return -1;
    for (int i = 0; i < FBindings.size(); ++i) {
        if (FBindings.at(i).Item == AItem)
            return i;
    }
    return -1;
}

bool TMenuPermissions::IsContainer(const QObject *AObject) const
{
    return std::find(FContainers.cbegin(), FContainers.cend(), AObject) != FContainers.cend();
}

void TMenuPermissions::Watch(QObject *AObject)
{
    // An object can be both bound and registered as a container, or be bound again after Unbind;
    // this check keeps it to one connection.
    if (FWatched.contains(AObject))
        return;
    FWatched.insert(AObject);
    connect(AObject, &QObject::destroyed, this, [this](QObject *AGone) { Forget(AGone); });
}

// Called from the item's destruction: only its address may be used here.
void TMenuPermissions::Forget(QObject *AObject)
{
    // The address must leave the set as well, since a new object may be created at the same
    // address and would otherwise never be watched.
    FWatched.remove(AObject);
    FBindings.removeIf(
        [AObject](const TMenuPermissionBinding &ABinding) { return ABinding.Item == AObject; });
    FContainers.removeAll(AObject);
}

bool TMenuPermissions::IsSupportedItem(const QObject *AItem)
{
    return AItem
           && (qobject_cast<const QAction *>(AItem) || qobject_cast<const QWidget *>(AItem)
               || AsContainer(AItem));
}

bool TMenuPermissions::IsSupportedContainer(const QObject *AContainer)
{
    return AContainer && (qobject_cast<const QMenu *>(AContainer) || AsContainer(AContainer));
}

bool TMenuPermissions::IsItemVisible(const QObject *AItem)
{
    if (!AItem)
        return false;
    // The order of these tests matters. A QMenu is also a QWidget, but its own hidden state only
    // tells whether the popup is open, so its entry's action is asked instead. A container may be
    // an action or a widget too, and its own flag takes precedence.
    if (const auto *menu = qobject_cast<const QMenu *>(AItem))
        return menu->menuAction()->isVisible();
    if (const IMenuContainer *container = AsContainer(AItem))
        return container->IsMenuVisible();
    if (const auto *action = qobject_cast<const QAction *>(AItem))
        return action->isVisible();
    // A child widget counts as visible unless it was hidden itself, so that the answer does
    // not depend on whether its window is on screen yet.
    if (const auto *widget = qobject_cast<const QWidget *>(AItem))
        return !widget->isHidden();
    return false;
}

void TMenuPermissions::SetItemVisible(QObject *AItem, bool AVisible)
{
    // Tests the types in the same order as IsItemVisible. Apply compares with that method before
    // it calls this one, so both must address the same flag.
    if (auto *menu = qobject_cast<QMenu *>(AItem))
        menu->menuAction()->setVisible(AVisible);
    else if (IMenuContainer *container = AsContainer(AItem))
        container->SetMenuVisible(AVisible);
    else if (auto *action = qobject_cast<QAction *>(AItem))
        action->setVisible(AVisible);
    else if (auto *widget = qobject_cast<QWidget *>(AItem))
        widget->setVisible(AVisible);
}

void TMenuPermissions::SetItemEnabled(QObject *AItem, bool AEnabled)
{
    if (auto *menu = qobject_cast<QMenu *>(AItem))
        menu->menuAction()->setEnabled(AEnabled);
    else if (auto *action = qobject_cast<QAction *>(AItem))
        action->setEnabled(AEnabled);
    else if (auto *widget = qobject_cast<QWidget *>(AItem))
        widget->setEnabled(AEnabled);
}

QList<QObject *> TMenuPermissions::ChildrenOf(const QObject *AContainer)
{
    QList<QObject *> children;
    if (const auto *menu = qobject_cast<const QMenu *>(AContainer)) {
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions) {
            // A separator is visible by default, so counting it would keep a sub-menu on screen
            // with no usable command in it.
            if (!action->isSeparator())
                children.append(EntryObject(action));
        }
    } else if (const IMenuContainer *container = AsContainer(AContainer)) {
        children = container->MenuChildren();
    }
    return children;
}

bool TMenuPermissions::IsAllowed(const TMenuPermissionBinding &ABinding, const TUser &AUser)
{
    bool allowed = false;
    // The first rule that fits decides: administrator-only, then function code, then merely being
    // active. An administrator whose account is inactive is refused here.
    if (ABinding.AdminOnly)
        allowed = AUser.IsAdmin && AUser.IsActive;
    else if (!ABinding.FunctionCode.isEmpty())
        allowed = HasPermission(AUser, ABinding.FunctionCode, ABinding.Permission);
    else
        allowed = AUser.IsActive;
    // The condition can only narrow the right, never grant it, and it is not called for a user
    // already refused.
    if (allowed && ABinding.Condition)
        allowed = ABinding.Condition();
    return allowed;
}

TMenuPermissions::TVisibilityMap TMenuPermissions::VisibilityMap(const TUser &AUser) const
{
    TVisibilityMap allowed;
    TVisibilityMap map;
    for (const TMenuPermissionBinding &binding : FBindings) {
        const bool value = IsAllowed(binding, AUser);
        allowed.insert(binding.Item, value);
        // A container's own rule goes only into the first map. In the second it would look like a
        // finished answer, and VisibilityOf would return it without looking at the children.
        if (!IsContainer(binding.Item))
            map.insert(binding.Item, value);
    }
    for (QObject *container : FContainers)
        VisibilityOf(container, map, allowed);
    return map;
}

bool TMenuPermissions::VisibilityOf(QObject *AObject, TVisibilityMap &AMap,
                                    const TVisibilityMap &AAllowed) const
{
    // Returns answers already reached: bound items, and containers resolved earlier through a
    // parent.
    const auto known = AMap.constFind(AObject);
    if (known != AMap.cend())
        return known.value();
    if (!IsContainer(AObject)) {
        // An unbound tool button follows its default action if that action has an answer; anything
        // else without a rule counts by its present visibility.
        QObject *action = ActionOf(AObject);
        if (action && AMap.contains(action))
            return AMap.value(action);
        return IsItemVisible(AObject);
    }
    // Stored first, so that a container that reaches itself through its children ends there.
    AMap.insert(AObject, false);
    bool anyChild = false;
    const QList<QObject *> children = ChildrenOf(AObject);
    for (QObject *child : children) {
        if (child && VisibilityOf(child, AMap, AAllowed)) {
            anyChild = true;
            break;
        }
    }
    // A container needs a visible child and, if it is bound, its own permission. An unbound
    // sub-menu with one allowed command gives true && true, so it shows; bound to administrators,
    // it gives true && false for an ordinary user and stays hidden. An empty container is hidden
    // whatever its rule.
    const bool value = anyChild && AAllowed.value(AObject, true);
    AMap.insert(AObject, value);
    return value;
}

QList<QObject *> TMenuPermissions::VisibleItems(const TUser &AUser) const
{
    const TVisibilityMap map = VisibilityMap(AUser);
    QList<QObject *> items;
    for (const TMenuPermissionBinding &binding : FBindings) {
        if (!IsContainer(binding.Item) && map.value(binding.Item))
            items.append(binding.Item);
    }
    for (QObject *container : FContainers) {
        if (map.value(container))
            items.append(container);
    }
    return items;
}

void TMenuPermissions::Apply(const TUser &AUser)
{
    if (FMode == mpDisable) {
        for (int i = 0; i < FBindings.size(); ++i) {
            const TMenuPermissionBinding binding = FBindings.at(i);
            // Containers are left alone in this mode: registered ones have no state derived for
            // them, and SetItemEnabled has no branch for IMenuContainer.
            if (IsContainer(binding.Item) || AsContainer(binding.Item))
                continue;
            SetItemEnabled(binding.Item, IsAllowed(binding, AUser));
        }
        return;
    }

    // Computed before anything changes, so that a failing condition leaves the screen as it was.
    const TVisibilityMap map = VisibilityMap(AUser);

    QList<IMenuUpdater *> updaters;
    auto collect = [&updaters](const QObject *AObject) {
        IMenuUpdater *updater = UpdaterOf(AObject);
        // Items with the same owner share one updater, which must get a single begin and end pair.
        if (updater && !updaters.contains(updater))
            updaters.append(updater);
    };
    for (const TMenuPermissionBinding &binding : std::as_const(FBindings))
        collect(binding.Item);
    for (const QObject *container : std::as_const(FContainers))
        collect(container);

    for (IMenuUpdater *updater : std::as_const(updaters))
        updater->BeginMenuUpdate();
    auto apply = [&map](QObject *AItem) {
        const bool visible = map.value(AItem);
        // Items already in the right state are not touched, which spares needless change signals
        // and layout work.
        if (IsItemVisible(AItem) != visible)
            SetItemVisible(AItem, visible);
    };
    try {
        // Changing visibility can run connected code that binds or unbinds items; the loops go
        // over copies, so such a change does not disturb the iteration.
        const QList<TMenuPermissionBinding> bindings = FBindings;
        for (const TMenuPermissionBinding &binding : bindings) {
            if (!IsContainer(binding.Item))
                apply(binding.Item);
        }
        const QList<QObject *> containers = FContainers;
        for (QObject *container : containers)
            apply(container);
    } catch (...) {
        // Batches are closed in the reverse order of opening, also on failure, so that no updater
        // is left waiting in an open batch; the exception then goes on to the caller.
        for (auto it = updaters.crbegin(); it != updaters.crend(); ++it)
            (*it)->EndMenuUpdate();
        throw;
    }
    for (auto it = updaters.crbegin(); it != updaters.crend(); ++it)
        (*it)->EndMenuUpdate();
}
