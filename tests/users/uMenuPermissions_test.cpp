/*
 * Checks how TMenuPermissions turns a user's rights into the visibility of menu items and of the
 * containers that hold them. The fixture builds a small ribbon out of fakes, binds three actions
 * and registers four containers; tests then call Apply or VisibleItems for a made-up user and read
 * the result from the actions and the fakes. An item is decided from its own binding, a container
 * from its children and, when it is bound itself, from that binding too. State carries over from
 * one Apply to the next within a test, so the order of the calls matters.
 */
#include <users/uMenuPermissions.h>

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString RegisterCode = QStringLiteral("REVENUE_REGISTER");

// Holds the items as a ribbon does and counts its batches.
class TFakeRibbon : public QObject, public IMenuUpdater
{
public:
    // Begins and ends are counted apart, so a batch left open shows up as two different numbers.
    void BeginMenuUpdate() override { ++Begins; }
    void EndMenuUpdate() override { ++Ends; }
    int Begins = 0;
    int Ends = 0;
};

// A ribbon group or tab: its own visibility flag and the objects it shows.
class TFakeContainer : public QWidget, public IMenuContainer
{
public:
    explicit TFakeContainer(const QString &AName, QWidget *AParent = nullptr)
        : QWidget(AParent)
    {
        setObjectName(AName);
    }
    QList<QObject *> MenuChildren() const override { return Children; }
    bool IsMenuVisible() const override { return Shown; }
    // Counts each call, even one that sets the value already held, so a needless call can be
    // detected. The widget's own visibility stays untouched; the tests read Shown instead.
    void SetMenuVisible(bool AVisible) override
    {
        Shown = AVisible;
        ++Changes;
    }

    // Plain pointers that are not owned and not cleared when a child is destroyed. A test that
    // deletes a child has to refill this list before the next Apply.
    QList<QObject *> Children;
    bool Shown = true;
    int Changes = 0;
};

// ClearUser runs first so that the fields not set here have defined values. With an empty
// ARegister no permission entry is added at all, which is how the tests make a user without the
// register.
TUser MakeUser(bool AIsAdmin, bool AIsActive, TUserPermissions ARegister = {})
{
    TUser user;
    ClearUser(user);
    user.Id = 3;
    user.Login = QStringLiteral("kasia");
    user.IsAdmin = AIsAdmin;
    user.IsActive = AIsActive;
    if (!ARegister.IsEmpty())
        user.Permissions = {{RegisterCode, ARegister}};
    return user;
}

// Returns an empty string when the action throws nothing, so comparing with an expected message
// also fails if the error did not come. Exceptions other than EAppError pass through to the test
// framework.
QString MessageOf(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const EAppError &e) {
        return e.Message();
    }
    return QString();
}

// The main window's shape: a register tab with a group holding the register button, and an
// administration tab with a group of administrator buttons.
class MenuPermissions : public testing::Test
{
protected:
    void SetUp() override
    {
        FRibbon = std::make_unique<TFakeRibbon>();
        // The actions are children of the ribbon, and that parent link is the sole tie between
        // them and the batch counters: the ribbon itself is not handed to FPermissions.
        FRegister = new QAction(QStringLiteral("Kolvarina sprzedaży"), FRibbon.get());
        FUsers = new QAction(QStringLiteral("Użytkownicy"), FRibbon.get());
        FBackup = new QAction(QStringLiteral("Kopia bazy"), FRibbon.get());
        // All four containers are children of FWindow, which deletes them. The nesting of tab,
        // group and button exists just in the Children lists, so deleting a tab does not delete
        // its group.
        FRegisterGroup = new TFakeContainer(QStringLiteral("grpKolvarina"), &FWindow);
        FRegisterGroup->Children = {FRegister};
        FHomeTab = new TFakeContainer(QStringLiteral("tabStart"), &FWindow);
        FHomeTab->Children = {FRegisterGroup};
        FAdminGroup = new TFakeContainer(QStringLiteral("grpAdministracja"), &FWindow);
        FAdminGroup->Children = {FUsers, FBackup};
        FAdminTab = new TFakeContainer(QStringLiteral("tabAdministracja"), &FWindow);
        FAdminTab->Children = {FAdminGroup};

        // The code is given in lower case with spaces around it on purpose: it has to match
        // RegisterCode, the key under which MakeUser stores the rights.
        FPermissions.Bind(FRegister, QStringLiteral(" revenue_register "), upView);
        FPermissions.BindAdminOnly(FUsers);
        FPermissions.BindAdminOnly(FBackup);
        FPermissions.AddContainer(FRegisterGroup);
        FPermissions.AddContainer(FHomeTab);
        FPermissions.AddContainer(FAdminGroup);
        FPermissions.AddContainer(FAdminTab);
    }

    QWidget FWindow;
    std::unique_ptr<TFakeRibbon> FRibbon;
    QAction *FRegister = nullptr;
    QAction *FUsers = nullptr;
    QAction *FBackup = nullptr;
    TFakeContainer *FRegisterGroup = nullptr;
    TFakeContainer *FHomeTab = nullptr;
    TFakeContainer *FAdminGroup = nullptr;
    TFakeContainer *FAdminTab = nullptr;
    // Declared last, so it is destroyed first, while the actions owned by FRibbon and the
    // containers owned by FWindow are still alive.
    TMenuPermissions FPermissions;
};

TEST_F(MenuPermissions, ShowsEachUserWhatHeMayUseAndHidesEmptyContainers)
{
    struct TCase
    {
        const char *Who;
        TUser User;
        bool Register;
        bool Admin;
    };
    // The cases run in this order on one fixture, so they cover changes both ways: the
    // administrator sees everything, the inactive one hides it all again, the third user brings
    // the register back and the fourth hides it. An inactive account outweighs both the
    // administrator flag and a granted right.
    const TCase cases[] = {
        {"active administrator", MakeUser(true, true), true, true},
        {"inactive administrator", MakeUser(true, false), false, false},
        {"user with the register", MakeUser(false, true, {upView, upAdd}), true, false},
        {"user without the register", MakeUser(false, true), false, false},
        {"inactive user with the register", MakeUser(false, false, {upView}), false, false},
    };
    for (const TCase &c : cases) {
        FPermissions.Apply(c.User);
        EXPECT_EQ(FRegister->isVisible(), c.Register) << c.Who;
        EXPECT_EQ(FRegisterGroup->Shown, c.Register) << c.Who;
        EXPECT_EQ(FHomeTab->Shown, c.Register) << c.Who;
        EXPECT_EQ(FUsers->isVisible(), c.Admin) << c.Who;
        EXPECT_EQ(FBackup->isVisible(), c.Admin) << c.Who;
        EXPECT_EQ(FAdminGroup->Shown, c.Admin) << c.Who;
        EXPECT_EQ(FAdminTab->Shown, c.Admin) << c.Who;
    }
}

TEST_F(MenuPermissions, ListsVisibleItemsBeforeVisibleContainersWithoutChangingThem)
{
    // Hides everything first. VisibleItems then has to answer for an administrator while the
    // actions and containers stay hidden, which the checks after it confirm.
    FPermissions.Apply(MakeUser(false, true));

    const QList<QObject *> forAdmin = FPermissions.VisibleItems(MakeUser(true, true));
    EXPECT_EQ(forAdmin, (QList<QObject *>{FRegister, FUsers, FBackup, FRegisterGroup, FHomeTab,
                                          FAdminGroup, FAdminTab}));
    EXPECT_FALSE(FRegister->isVisible());
    EXPECT_FALSE(FAdminTab->Shown);

    // The items come in the order of binding, followed by the containers in the order of adding:
    // the register action, then its group, then the home tab.
    EXPECT_EQ(FPermissions.VisibleItems(MakeUser(false, true, {upView})),
              (QList<QObject *>{FRegister, FRegisterGroup, FHomeTab}));
}

TEST_F(MenuPermissions, BoundContainerNeedsItsOwnRightAndAVisibleChild)
{
    FPermissions.BindAdminOnly(FHomeTab);

    FPermissions.Apply(MakeUser(false, true, {upView}));
    EXPECT_TRUE(FRegisterGroup->Shown);
    EXPECT_FALSE(FHomeTab->Shown) << "the tab is for administrators although its child shows";

    // Emptying the group works upwards: the group has nothing to show, so the tab loses its one
    // visible child and hides even for an administrator, whose right to the tab is not in doubt.
    FRegisterGroup->Children.clear();
    FPermissions.Apply(MakeUser(true, true));
    EXPECT_FALSE(FRegisterGroup->Shown);
    EXPECT_FALSE(FHomeTab->Shown) << "an administrator's tab with nothing in it";
}

TEST_F(MenuPermissions, UnboundChildrenCountWithTheirOwnStateOrTheirAction)
{
    auto *about = new QAction(QStringLiteral("O programie"), FRibbon.get());
    auto *helpGroup = new TFakeContainer(QStringLiteral("grpPomoc"), &FWindow);
    helpGroup->Children = {about};
    FPermissions.AddContainer(helpGroup);

    // The action has no binding, so its group follows the visibility set by hand here and not the
    // user, who is the same administrator in both calls.
    about->setVisible(false);
    FPermissions.Apply(MakeUser(true, true));
    EXPECT_FALSE(helpGroup->Shown);
    about->setVisible(true);
    FPermissions.Apply(MakeUser(true, true));
    EXPECT_TRUE(helpGroup->Shown);

    // A button that stands for the register action follows that action's binding.
    auto *button = new QToolButton(&FWindow);
    // The button has no binding of its own, and as FWindow is not shown, its isVisible() stays
    // false. The panel can therefore appear just through the visibility decided for FRegister.
    button->setDefaultAction(FRegister);
    auto *panel = new TFakeContainer(QStringLiteral("pnlSkroty"), &FWindow);
    panel->Children = {button};
    FPermissions.AddContainer(panel);
    FPermissions.Apply(MakeUser(false, true));
    EXPECT_FALSE(panel->Shown);
    FPermissions.Apply(MakeUser(false, true, {upView}));
    EXPECT_TRUE(panel->Shown);
}

TEST_F(MenuPermissions, SubMenuFollowsItsEntriesButNotItsSeparators)
{
    QMenu menu;
    QMenu *admin = menu.addMenu(QStringLiteral("Administracja"));
    admin->addSeparator();
    QAction *users = admin->addAction(QStringLiteral("Użytkownicy"));
    QMenu *nested = admin->addMenu(QStringLiteral("Kopie"));
    QAction *backup = nested->addAction(QStringLiteral("Kopia bazy"));
    TMenuPermissions permissions;
    permissions.BindAdminOnly(users);
    permissions.BindAdminOnly(backup);
    // The outer menu is added before the nested one, the reverse of SetUp, so its result must not
    // depend on the inner container having been handled earlier in the list.
    permissions.AddContainer(admin);
    permissions.AddContainer(nested);

    permissions.Apply(MakeUser(false, true));
    EXPECT_FALSE(users->isVisible());
    EXPECT_FALSE(nested->menuAction()->isVisible());
    EXPECT_FALSE(admin->menuAction()->isVisible());

    // With the entry unbound and hidden by hand, the nested sub-menu is the one thing that can
    // keep the outer menu visible. The separator is a visible action too, but it does not count,
    // as the first half of the test shows.
    permissions.Unbind(users);
    users->setVisible(false);
    permissions.Apply(MakeUser(true, true));
    EXPECT_TRUE(nested->menuAction()->isVisible());
    EXPECT_TRUE(admin->menuAction()->isVisible()) << "the nested sub-menu is a visible entry";
}

TEST_F(MenuPermissions, SecondBindingOfAnItemReplacesTheFirstInItsPlace)
{
    // FUsers was bound in SetUp as the second of three items, for administrators. Binding it again
    // keeps the count at 3 and its index at 1, and replaces the administrator rule with a right on
    // the register.
    FPermissions.Bind(FUsers, RegisterCode, upEdit);

    ASSERT_EQ(FPermissions.Bindings().size(), 3);
    EXPECT_EQ(FPermissions.Bindings().at(1).Item, FUsers);
    EXPECT_FALSE(FPermissions.Bindings().at(1).AdminOnly);
    EXPECT_EQ(FPermissions.Bindings().at(1).FunctionCode, RegisterCode);
    EXPECT_EQ(FPermissions.Bindings().at(0).FunctionCode, RegisterCode)
        << "codes are kept trimmed and in upper case";

    FPermissions.Apply(MakeUser(false, true, {upView, upEdit}));
    EXPECT_TRUE(FUsers->isVisible());
    // Adding a container that is already registered has no effect: the count stays at the four
    // from SetUp.
    FPermissions.AddContainer(FAdminTab);
    EXPECT_EQ(FPermissions.Containers().size(), 4);
}

TEST_F(MenuPermissions, ApplyChangesOnlyWhatDiffersInOneBatch)
{
    int actionChanges = 0;
    // Counts the signal that QAction sends on a change. FUsers starts visible, so hiding it gives
    // one signal, and a second Apply for the same user must give none.
    QObject::connect(FUsers, &QAction::changed, FRibbon.get(),
                     [&actionChanges] { ++actionChanges; });
    const TUser user = MakeUser(false, true, {upView});

    FPermissions.Apply(user);
    EXPECT_EQ(FRibbon->Begins, 1);
    EXPECT_EQ(FRibbon->Ends, 1);
    EXPECT_EQ(actionChanges, 1);
    EXPECT_EQ(FAdminTab->Changes, 1);
    // The home tab starts shown and this user keeps it, so no call reaches it, while the
    // administration tab is switched off once.
    EXPECT_EQ(FHomeTab->Changes, 0);

    FPermissions.Apply(user);
    EXPECT_EQ(actionChanges, 1);
    EXPECT_EQ(FAdminTab->Changes, 1);
    EXPECT_EQ(FAdminGroup->Changes, 1);
}

TEST_F(MenuPermissions, FailingConditionLeavesEverythingAsItWas)
{
    int asked = 0;
    // Replaces the binding of FBackup, which stays last in the list. By the time the condition
    // throws, FRegister has already been judged, so it stays hidden only if Apply settles all the
    // decisions before it makes the first change.
    FPermissions.Bind(FBackup, RegisterCode, upView, [&asked]() -> bool {
        ++asked;
        throw EAppError(QStringLiteral("warunek"));
    });

    FPermissions.Apply(MakeUser(false, true));
    EXPECT_EQ(asked, 0) << "the condition is asked only when the right allows the item";
    EXPECT_EQ(MessageOf([&] { FPermissions.Apply(MakeUser(false, true, {upView})); }),
              QStringLiteral("warunek"));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(FRegister->isVisible()) << "nothing was changed for the new user";
    // Holds whether no batch was opened or an open one was closed when the exception passed;
    // either way the ribbon is not left waiting.
    EXPECT_EQ(FRibbon->Begins, FRibbon->Ends);
}

TEST_F(MenuPermissions, ConditionDecidesAfterTheRight)
{
    bool allow = false;
    auto *messages = new QAction(QStringLiteral("Wiadomości"), FRibbon.get());
    FPermissions.BindCondition(messages, [&allow] { return allow; });

    FPermissions.Apply(MakeUser(false, true));
    EXPECT_FALSE(messages->isVisible());
    // The lambda reads the flag by reference and is asked again by each Apply, so the new value
    // works without another binding.
    allow = true;
    FPermissions.Apply(MakeUser(false, true));
    EXPECT_TRUE(messages->isVisible());
    FPermissions.Apply(MakeUser(false, false));
    EXPECT_FALSE(messages->isVisible()) << "an inactive user sees no conditional item";
}

TEST_F(MenuPermissions, DisableModeOnlyEnablesAndDisablesItems)
{
    FPermissions.SetMode(mpDisable);
    // Binds the tab itself, so that the test covers a bound container as well as unbound ones: in
    // this mode Apply neither disables nor hides any of them, and no batch is opened.
    FPermissions.BindAdminOnly(FAdminTab);

    FPermissions.Apply(MakeUser(false, true));
    EXPECT_TRUE(FRegister->isVisible());
    EXPECT_FALSE(FRegister->isEnabled());
    EXPECT_FALSE(FUsers->isEnabled());
    EXPECT_TRUE(FAdminTab->isEnabled()) << "a bound tab is left as it is";
    EXPECT_EQ(FAdminTab->Changes + FAdminGroup->Changes + FHomeTab->Changes, 0);
    EXPECT_EQ(FRibbon->Begins, 0);

    FPermissions.Apply(MakeUser(false, true, {upView}));
    EXPECT_TRUE(FRegister->isEnabled());
    EXPECT_FALSE(FUsers->isEnabled());
}

TEST_F(MenuPermissions, DestroyedItemsAndContainersLeaveTheLists)
{
    // Neither object is unbound or removed by hand; their destruction alone must take them off the
    // lists.
    delete FBackup;
    delete FAdminTab;

    EXPECT_EQ(FPermissions.Bindings().size(), 2);
    EXPECT_EQ(FPermissions.Containers(), (QList<QObject *>{FRegisterGroup, FHomeTab, FAdminGroup}));
    // The fake still lists the deleted FBackup, and Apply looks into the children, so the list
    // must be replaced before the call.
    FAdminGroup->Children = {FUsers};
    FPermissions.Apply(MakeUser(true, true));
    EXPECT_TRUE(FAdminGroup->Shown);
    FPermissions.Clear();
    EXPECT_TRUE(FPermissions.Bindings().isEmpty());
    EXPECT_TRUE(FPermissions.Containers().isEmpty());
    EXPECT_FALSE(FPermissions.IsBound(FUsers));
}

TEST(MenuPermissionErrors, RefusesWhatCannotBeBound)
{
    TMenuPermissions permissions;
    // A QTimer is a QObject, so the call compiles, but it is refused when it runs. The plain
    // QWidget below is refused as a container in the same way.
    QTimer timer;
    timer.setObjectName(QStringLiteral("tmrSprawdzanie"));
    QWidget plain;
    plain.setObjectName(QStringLiteral("pnlZwykly"));
    QAction action(QStringLiteral("Akcja"));

    struct TCase
    {
        std::function<void()> Action;
        QString Message;
    };
    const TCase cases[] = {
        {[&] { permissions.Bind(nullptr, RegisterCode, upView); },
         QStringLiteral("Nie podano pozycji menu do powiązania z uprawnieniem.")},
        {[&] { permissions.BindAdminOnly(nullptr); },
         QStringLiteral("Nie podano pozycji menu do powiązania z uprawnieniem.")},
        {[&] { permissions.BindAdminOnly(&timer); },
         QStringLiteral(
             "Pozycja \"tmrSprawdzanie\" (QTimer) nie może być powiązana z uprawnieniem - obsługiwane są akcje, pozycje menu, elementy pasków DevExpress i kontrolki.")},
        {[&] { permissions.Bind(&action, QStringLiteral(" \t "), upView); },
         QStringLiteral("Nie podano kodu funkcji programu dla pozycji menu.")},
        {[&] { permissions.BindCondition(&action, {}); },
         QStringLiteral("Nie podano warunku widoczności pozycji menu.")},
        {[&] { permissions.AddContainer(nullptr); }, QStringLiteral("Nie podano kontenera menu.")},
        {[&] { permissions.AddContainer(&plain); },
         QStringLiteral(
             "Komponent \"pnlZwykly\" (QWidget) nie jest obsługiwanym kontenerem menu - obsługiwane są podmenu, TdxBarSubItem, TdxBar i TdxRibbonTab.")},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(MessageOf(c.Action), c.Message);
    // A refused call must leave no trace, so both lists are still empty after all the cases ran on
    // the same object.
    EXPECT_TRUE(permissions.Bindings().isEmpty());
    EXPECT_TRUE(permissions.Containers().isEmpty());
}

} // namespace
