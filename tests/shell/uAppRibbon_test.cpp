/*
 * Builds real ribbon widgets and checks that visibility travels upwards: a hidden action hides its
 * button, a group without visible buttons hides itself, and a tab without visible groups leaves
 * the tab bar. The first fixture drives this through actions, the groups' and tabs' own menu
 * flags, batched updates and user permissions. The second attaches the appearance panel to a tab
 * and checks both directions between its buttons and the static theme and scale state. That state
 * outlives a single test, so the second fixture sets it at the start and restores it at the end.
 */
#include "ShellTestSupport.h"

#include <framework/uAppScale.h>
#include <framework/uAppSettings.h>
#include <framework/uAppTheme.h>
#include <shell/uAppRibbon.h>
#include <shell/uAppRibbonSettings.h>

#include <QAction>
#include <QCoreApplication>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>

namespace {

// Start holds two groups and Administracja one, each with a single button, so hiding one action is
// enough to empty a group, and hiding FUsers empties a whole tab.
class Ribbon : public testing::Test
{
protected:
    void SetUp() override
    {
        FRibbon = std::make_unique<TAppRibbon>();
        FStart = FRibbon->AddTab(QStringLiteral("Start"));
        FAdmin = FRibbon->AddTab(QStringLiteral("Administracja"));
        FRegisterGroup = FStart->AddGroup(QStringLiteral("Kolvarina"));
        FSessionGroup = FStart->AddGroup(QStringLiteral("Sesja"));
        FAdminGroup = FAdmin->AddGroup(QStringLiteral("Administracja"));
        // This is the one button with a command; the other two get an empty function, so FClicks
        // counts clicks on the register alone.
        FRegister =
            FRibbon->AddButton(FRegisterGroup, QStringLiteral("Kolvarina sprzedaży"),
                               QStringLiteral("Ewidencja"), aiBilling, [this] { ++FClicks; });
        FExit = FRibbon->AddButton(FSessionGroup, QStringLiteral("Zakończ"), QString(), aiExit, {});
        FUsers =
            FRibbon->AddButton(FAdminGroup, QStringLiteral("Użytkownicy"), QString(), aiUsers, {});
        FRibbon->show();
    }

    std::unique_ptr<TAppRibbon> FRibbon;
    TAppRibbonTab *FStart = nullptr;
    TAppRibbonTab *FAdmin = nullptr;
    TAppRibbonGroup *FRegisterGroup = nullptr;
    TAppRibbonGroup *FSessionGroup = nullptr;
    TAppRibbonGroup *FAdminGroup = nullptr;
    QAction *FRegister = nullptr;
    QAction *FExit = nullptr;
    QAction *FUsers = nullptr;
    int FClicks = 0;
};

TEST_F(Ribbon, GroupsAndTabsWithoutVisibleButtonsTakeNoRoom)
{
    EXPECT_EQ(FRibbon->VisibleTabCaptions(), Texts({"Start", "Administracja"}));
    // The tab about to disappear is made the active one first, otherwise the hand-over to Start
    // would not be exercised.
    FRibbon->SetActiveTab(FAdmin);

    FUsers->setVisible(false);
    // isHidden reports the widget's own state and not that of its ancestors, so it also gives a
    // meaningful answer for groups on a tab that is not in front.
    EXPECT_TRUE(FAdminGroup->isHidden());
    EXPECT_EQ(FRibbon->VisibleTabCaptions(), Texts({"Start"}));
    EXPECT_EQ(FRibbon->ActiveTab(), FStart) << "the hidden tab hands over to a visible one";

    FRegister->setVisible(false);
    EXPECT_TRUE(FRegisterGroup->ButtonOf(FRegister)->isHidden());
    EXPECT_TRUE(FRegisterGroup->isHidden());
    // Each group is judged by its own buttons: Zakończ is still visible, so Sesja stays and keeps
    // the Start tab alive.
    EXPECT_FALSE(FSessionGroup->isHidden());

    FUsers->setVisible(true);
    // The button is visible again here, so the flag alone keeps the group hidden. A group needs
    // both its flag and a visible button, and the same holds for the tab flag below.
    FAdminGroup->SetMenuVisible(false);
    EXPECT_TRUE(FAdminGroup->isHidden()) << "a group hidden by its own flag stays hidden";
    FAdminGroup->SetMenuVisible(true);
    FAdmin->SetMenuVisible(false);
    EXPECT_EQ(FRibbon->VisibleTabCaptions(), Texts({"Start"}));
    FAdmin->SetMenuVisible(true);
    EXPECT_EQ(FRibbon->VisibleTabCaptions(), Texts({"Start", "Administracja"}));
}

TEST_F(Ribbon, ButtonRunsItsCommandAndLaterButtonsJoinAGroup)
{
    FRegisterGroup->ButtonOf(FRegister)->click();
    EXPECT_EQ(FClicks, 1);

    // Another module adds its button to an existing group afterwards.
    FUsers->setVisible(false);
    QAction *messages = FRibbon->AddButton(FAdmin->FindGroup(QStringLiteral("Administracja")),
                                           QStringLiteral("Wiadomości"), QString(), aiMail, {});
    // The group was hidden because its only button was; one visible newcomer is enough to bring it
    // back.
    EXPECT_FALSE(FAdminGroup->isHidden());
    // Actions lists the buttons in the order they were added and includes hidden ones, here
    // FUsers.
    EXPECT_EQ(FAdminGroup->Actions(), (QList<QAction *>{FUsers, messages}));
    EXPECT_EQ(FRibbon->FindAction(QStringLiteral("Wiadomości")), messages);

    delete messages;
    QCoreApplication::sendPostedEvents();
    // Deferred deletions are not delivered by the plain call above when no event loop is running,
    // so they are requested by type. Without this the freed action's button could still be in the
    // group.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FAdminGroup->Actions(), QList<QAction *>{FUsers});
    EXPECT_TRUE(FAdminGroup->isHidden()) << "the freed button took its room with it";
}

TEST_F(Ribbon, BatchOfChangesIsLaidOutOnceAtTheEnd)
{
    FRibbon->BeginUpdate();
    FUsers->setVisible(false);
    // Between BeginUpdate and EndUpdate the action is already hidden, but group and tabs keep
    // their old state; the recalculation waits for EndUpdate.
    EXPECT_FALSE(FAdminGroup->isHidden());
    EXPECT_EQ(FRibbon->VisibleTabCaptions().size(), 2);
    FRibbon->EndUpdate();
    EXPECT_TRUE(FAdminGroup->isHidden());
    EXPECT_EQ(FRibbon->VisibleTabCaptions(), Texts({"Start"}));
}

TEST_F(Ribbon, PermissionsHideTheRegisterAndTheAdministrationForAUser)
{
    TMenuPermissions permissions;
    permissions.Bind(FRegister, QStringLiteral("REVENUE_REGISTER"), upView);
    permissions.BindAdminOnly(FUsers);
    // Containers are bound as well as actions, so Apply has to settle the groups and the tab along
    // with the buttons inside them.
    permissions.AddContainer(FRegisterGroup);
    permissions.AddContainer(FAdminGroup);
    permissions.AddContainer(FAdmin);
    TUser user;
    ClearUser(user);
    // A cleared user with an id is an ordinary account without administrator status and without
    // the view permission that the register is bound to.
    user.Id = 2;

    permissions.Apply(user);
    EXPECT_TRUE(FRegisterGroup->isHidden());
    // Start survives because Zakończ was never bound to a permission and stays visible.
    EXPECT_EQ(FRibbon->VisibleTabCaptions(), Texts({"Start"}));

    user.IsAdmin = true;
    // The same bindings are applied again, which shows that Apply can restore what it hid earlier.
    // The administrator needs no separate grant for REVENUE_REGISTER.
    permissions.Apply(user);
    EXPECT_FALSE(FRegisterGroup->isHidden());
    EXPECT_EQ(FRibbon->VisibleTabCaptions(), Texts({"Start", "Administracja"}));
}

class RibbonSettings : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed desktop replaces the real one before Initialize, so the system mode does not
        // depend on the appearance set on the machine running the tests.
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppTheme::SetMode(tmSystem, false);
        TAppScale::SetScale(100, false);
        FRibbon = std::make_unique<TAppRibbon>();
        FHelp = FRibbon->AddTab(QStringLiteral("Pomoc"));
        // The ribbon frees the attached component, so the fixture keeps a plain pointer that is
        // valid only as long as FRibbon.
        FSettings = TAppRibbonSettings::Attach(FRibbon.get(), FHelp);
        FSettings->OnChanged = [this](const QString &AText) { FChanges << AText; };
    }
    void TearDown() override
    {
        // The ribbon goes first, so that putting theme and scale back below no longer reaches the
        // panel or FChanges.
        FRibbon.reset();
        // A test may have installed a callback that refers to its own local list, which is gone by
        // now.
        TAppScale::OnScaleStored = nullptr;
        TAppTheme::SetMode(tmSystem, false);
        TAppScale::SetScale(100, false);
    }

    // The order is system, light, dark, so {false, false, true} means that the dark button is
    // pressed.
    QList<bool> ThemeChecks() const
    {
        return {FSettings->ThemeButton(tmSystem)->isChecked(),
                FSettings->ThemeButton(tmLight)->isChecked(),
                FSettings->ThemeButton(tmDark)->isChecked()};
    }
    QList<bool> ScaleChecks() const
    {
        QList<bool> checks;
        for (int i = 0; i < FSettings->ScaleButtonCount(); ++i)
            checks << FSettings->ScaleButton(i)->isChecked();
        return checks;
    }

    TTestEnvironment FEnvironment;
    std::unique_ptr<TAppRibbon> FRibbon;
    TAppRibbonTab *FHelp = nullptr;
    TAppRibbonSettings *FSettings = nullptr;
    QStringList FChanges;
};

TEST_F(RibbonSettings, BuildsTheTwoGroupsWithTheCurrentStatePressed)
{
    ASSERT_EQ(FHelp->Groups(),
              (QList<TAppRibbonGroup *>{FSettings->ThemeBar(), FSettings->ScaleBar()}));
    EXPECT_EQ(FSettings->ThemeBar()->Caption(), QStringLiteral("Wygląd"));
    EXPECT_EQ(FSettings->ScaleBar()->Caption(), QStringLiteral("Wielkość okien"));
    QStringList captions;
    for (QAction *action : FSettings->ThemeBar()->Actions() + FSettings->ScaleBar()->Actions())
        captions << action->text();
    EXPECT_EQ(captions, Texts({"Jak Windows", "Jasny", "Ciemny", "100%", "125%", "150%"}));
    EXPECT_EQ(
        FSettings->ThemeButton(tmDark)->toolTip(),
        QStringLiteral(
            "Wygląd programu: jak w Windows, jasny lub ciemny - od razu we wszystkich oknach"));
    EXPECT_EQ(
        FSettings->ScaleButton(2)->toolTip(),
        QStringLiteral(
            "Wielkość wszystkich okien programu: 100%, 125% lub 150% - od razu we wszystkich oknach"));
    EXPECT_EQ(ThemeChecks(), (QList<bool>{true, false, false}));
    EXPECT_EQ(ScaleChecks(), (QList<bool>{true, false, false}));

    // Both arguments are required. The missing ribbon is checked by exception type, the missing
    // tab by the text of its message.
    EXPECT_THROW(TAppRibbonSettings::Attach(nullptr, FHelp), EArgumentError);
    try {
        TAppRibbonSettings::Attach(FRibbon.get(), nullptr);
    } catch (const EAppError &e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("Ustawienia wyglądu wymagają menedżera pasków i zakładki wstążki."));
    }
}

TEST_F(RibbonSettings, ClickAppliesAndStoresTheChoiceAndSaysWhatChanged)
{
    QList<int> stored;
    TAppScale::OnScaleStored = [&stored](int AScale) { stored << AScale; };

    FSettings->ThemeButton(tmDark)->trigger();
    EXPECT_EQ(TAppTheme::Mode(), tmDark);
    // The default of -1 cannot be mistaken for a stored mode, so reading 2 proves that the click
    // wrote the setting.
    EXPECT_EQ(
        TAppSettings::ReadInteger(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu"), -1),
        2);
    EXPECT_EQ(ThemeChecks(), (QList<bool>{false, false, true}));

    // Buttons are addressed by position: 0 is 100%, 1 is 125% and 2 is 150%.
    FSettings->ScaleButton(1)->trigger();
    EXPECT_EQ(TAppScale::Current(), 125);
    EXPECT_EQ(
        TAppSettings::ReadInteger(TAppSettings::RootKeyPath(), QStringLiteral("SkalaOkien"), -1),
        125);
    EXPECT_EQ(stored, QList<int>{125});
    EXPECT_EQ(ScaleChecks(), (QList<bool>{false, true, false}));

    // Each click reports once, with the group's subject and the caption of the chosen button.
    EXPECT_EQ(FChanges, Texts({"Wygląd: Ciemny", "Wielkość okien: 125%"}));
}

TEST_F(RibbonSettings, PressedButtonAndUnknownScaleChangeNothing)
{
    // The system mode is already active, so this click must neither release the button nor write a
    // setting.
    FSettings->ThemeButton(tmSystem)->trigger();
    EXPECT_EQ(ThemeChecks(), (QList<bool>{true, false, false}))
        << "the pressed button stays pressed";
    EXPECT_FALSE(
        TAppSettings::ValueExists(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu")));

    // 110 is not among the offered sizes and is refused. 100 is accepted although it is already
    // current, but as nothing changes, nothing is reported.
    EXPECT_FALSE(FSettings->SelectScale(110));
    EXPECT_TRUE(FSettings->SelectScale(100));
    EXPECT_EQ(TAppScale::Current(), 100);
    EXPECT_EQ(ScaleChecks(), (QList<bool>{true, false, false}));
    // No theme has the number 7, so the call leaves the mode as it was.
    FSettings->SelectTheme(7);
    EXPECT_EQ(TAppTheme::Mode(), tmSystem);
    EXPECT_TRUE(FChanges.isEmpty());
}

TEST_F(RibbonSettings, FollowsChangesMadeElsewhereWithoutReportingThem)
{
    // The change bypasses the panel: its buttons must follow, while OnChanged stays reserved for
    // choices made in the panel itself.
    TAppScale::SetScale(150, false);
    EXPECT_EQ(ScaleChecks(), (QList<bool>{false, false, true}));
    TAppTheme::SetMode(tmLight, false);
    EXPECT_EQ(ThemeChecks(), (QList<bool>{false, true, false}));
    EXPECT_TRUE(FChanges.isEmpty());

    // The component goes with the ribbon and is no longer told of changes.
    FRibbon.reset();
    TAppScale::SetScale(125, false);
    TAppTheme::SetMode(tmDark, false);
}

TEST(RibbonTexts, QtsOwnTextsArePolish)
{
    ASSERT_TRUE(TAppRibbonSettings::InstallPolishTexts());
    // Installing the texts a second time must report success as well, so callers need not remember
    // whether it was done.
    EXPECT_TRUE(TAppRibbonSettings::InstallPolishTexts());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Anuluj"));
}

} // namespace
