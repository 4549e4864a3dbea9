// The administration from end to end: an administrator sets up a user with a role and one
// company in the real windows, that user logs in through the real login window and gets
// exactly those rights in the main window, the held role cannot be deleted, and the user's
// session is logged out from the list of logged-in users.
#include "ShellTestSupport.h"

#include <database/uDatabase.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>
#include <framework/uDateUtils.h>
#include <platform/uNamedLock.h>
#include <register/uCompanyRepository.h>
#include <register/uCompanySelectForm.h>
#include <shell/uAppMdi.h>
#include <shell/uAppRibbon.h>
#include <shell/uAppStartup.h>
#include <shell/uRevenueMainForm.h>
#include <users/uLoginForm.h>
#include <users/uUserForm.h>
#include <users/uUserPermissionForm.h>
#include <users/uUserRepository.h>
#include <users/uUserRoleForm.h>
#include <users/uUserRolesForm.h>
#include <users/uUserSessionLock.h>
#include <users/uUserSessionsForm.h>
#include <users/uUsersForm.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>
#include <memory>
#include <support/FixedDesktop.h>
#include <support/ProgramSession.h>
#include <support/TestSupport.h>
#include <support/database/TestDatabase.h>

namespace {

// Column positions in the order in which the grids created their columns, counted from 0. They
// must follow any change to the columns of those windows.
enum { ucAccess = 1, ucName = 2 };
enum { scState = 5 };

void Click(QWidget *AWidget)
{
    QTest::mouseClick(AWidget, Qt::LeftButton);
}

// Sends each character as the text of a key event with no key code, so any letter or sign can be
// typed whatever the keyboard layout. The events go straight to the widget, which therefore needs
// no focus.
void Type(QWidget *AWidget, const QString &AText)
{
    for (const QChar ch : AText)
        QTest::sendKeyEvent(QTest::Click, AWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// ARecord counts the data records, while the tree view counts the rows on screen;
// ViewRowOfRecord() translates between them, so the caller need not know how the grid is ordered.
void ClickCell(TAppGridView *AView, int ARecord, int AColumnByCreation)
{
    QTreeView *site = AView->Site();
    const QModelIndex index =
        site->model()->index(AView->ViewRowOfRecord(ARecord), AColumnByCreation);
    QTest::mouseClick(site->viewport(), Qt::LeftButton, Qt::NoModifier,
                      site->visualRect(index).center());
    // The next click must not come while the grid still has a focus relay owner. A timeout is
    // recorded as a failure, but the test goes on.
    EXPECT_TRUE(QTest::qWaitFor([AView] { return !AView->FocusRelayOwner(); }, TestPatienceMs));
}

// Controls on a page that is not current are hidden, so the tab has to be opened before its
// controls are clicked. The check shows at once when the click missed the tab.
void ShowTab(TfrmUser &AForm, QWidget *APage)
{
    QTabWidget *tabs = AForm.Tabs();
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                      tabs->tabBar()->tabRect(tabs->indexOf(APage)).center());
    ASSERT_EQ(tabs->currentWidget(), APage);
}

// Holds one database session with an administrator and two companies, and the session locks of two
// computers. The test works on this single session and later swaps its user, which is why the
// administrator is also kept in FAdmin. Much of what SetUp() changes is static state of the
// program, so TearDown() has to undo it for the next test.
class Administration : public testing::Test
{
protected:
    void SetUp() override
    {
        // Fewer iterations keep password hashing quick. This comes before the session is started,
        // so that passwords made from then on use the low number.
        SetDefaultPasswordIterationsForTests(1000);
        // A fixed desktop and a scale of 100 keep the look of the windows, and so the places that
        // are clicked, independent of the machine.
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::SetMode(tmSystem, false);
        TAppScale::SetScale(100, false);
        // Locks go to the test's own folder, so they cannot meet those of a program running on the
        // same machine.
        TNamedLock::SetFolderForTests(FLocks.Path());
        QString error;
        ASSERT_TRUE(StartProgramSession(FSession, FFolder.Params(), error)) << error.toStdString();
        FAdmin = FSession.User;
        FKowalski = AddPerson(QStringLiteral("Kowalski"), QStringLiteral("jan@example.com"));
        FNowak = AddPerson(QStringLiteral("Nowak"), QStringLiteral("anna@example.com"));
        // The computer name tells the sessions apart: the administrator sits at "BIURO", the new
        // user later at "KASA".
        FAdminLock = NewLock(QStringLiteral("BIURO"));
        TUserSessionInfo info;
        ASSERT_TRUE(FAdminLock->Acquire(FAdmin.Id, info));
    }
    void TearDown() override
    {
        // The windows go first, while the session and the locks they work with still exist.
        FMain.reset();
        TAppMdi::FreeAll();
        TAppWindows::SetMainWindow(nullptr);
        // The hooks are static and hold references to local variables of the test, so none may
        // stay set once the test body has ended.
        TfrmUsers::Exec = nullptr;
        TfrmUser::Exec = nullptr;
        TfrmUserRoles::Exec = nullptr;
        TfrmUserRole::Exec = nullptr;
        TfrmUserPermission::Exec = nullptr;
        TfrmUserSessions::Exec = nullptr;
        TfrmLogin::Exec = nullptr;
        TfrmCompanySelect::Exec = nullptr;
        // Both locks use the session's database connection, so they must be gone before
        // ReleaseSession().
        FUserLock.reset();
        FAdminLock.reset();
        TRevenueApp::ReleaseSession(FSession);
        TNamedLock::SetFolderForTests(QString());
        SetDefaultPasswordIterationsForTests(600000);
    }

    TCompany AddPerson(const QString &AShortName, const QString &AEmail)
    {
        return SavePerson(FSession, {AShortName, QStringLiteral("Jan"), AShortName,
                                     QStringLiteral("Jan ") + AShortName, AEmail});
    }
    // The lock is only created here. The administrator's is acquired in SetUp(), the user's is
    // left to the login. It keeps a pointer to the session's connection and must not outlive it.
    std::unique_ptr<TUserSessionLock> NewLock(const QString &AComputer)
    {
        return std::make_unique<TUserSessionLock>(&FSession.Database->UniConnection(),
                                                  TRevenueApp::ProductCode(), AComputer);
    }
    // The ribbon's users window as the main window prepares it, with the program's lock.
    std::unique_ptr<TfrmUsers> OpenUsers()
    {
        std::unique_ptr<TfrmUsers> form(TfrmUsers::CreateForProgram(
            FSession.Users.get(), FAdmin, TRevenueApp::CompanyInfos(FSession), FAdminLock.get()));
        // The pending events are handled here so that the window is laid out before a test clicks
        // in it.
        form->show();
        QApplication::processEvents();
        return form;
    }
    // The roles window opened by "Role...", running ABody on it.
    static void InRolesWindow(TfrmUsers &AUsers, const std::function<void(TfrmUserRoles &)> &ABody)
    {
        // The click returns only after the hook has run, so the count is final when it is checked.
        // Without it, a window that never opened would skip the checks in ABody unnoticed.
        int shown = 0;
        TfrmUserRoles::Exec = [&](TfrmUserRoles &ARoles) {
            ++shown;
            ARoles.show();
            ABody(ARoles);
            return int(mrCancel);
        };
        Click(AUsers.RolesButton());
        EXPECT_EQ(shown, 1);
    }

    // Members are destroyed in reverse order, so the window and the locks go before the session,
    // and the session before the folders it uses.
    TTestEnvironment FEnvironment;
    TTestFolder FLocks;
    TTestSqliteDatabase FFolder;
    TRevenueSession FSession;
    TUser FAdmin;
    TCompany FKowalski;
    TCompany FNowak;
    std::unique_ptr<TUserSessionLock> FAdminLock;
    std::unique_ptr<TUserSessionLock> FUserLock;
    std::unique_ptr<TfrmRevenueMain> FMain;
};

// One long scenario in which each stage needs what the one before it stored: the role, the user
// who holds it, the login, the main window, the refused deletion and the forced logout. The rights
// add up from two sources: view and print of the user's own, view and add from the role, which
// makes view, add and print in the main window.
TEST_F(Administration, AUserSetUpByTheAdministratorWorksWithExactlyThoseRights)
{
    const auto users = OpenUsers();

    // A role "Kasjer" that views and adds register entries.
    InRolesWindow(*users, [](TfrmUserRoles &ARoles) {
        // Each hook stands in for a modal window and is set before the click that opens that
        // window, so the hooks nest the way the windows do.
        TfrmUserRole::Exec = [](TfrmUserRole &ARole) {
            ARole.show();
            Type(ARole.NameEdit(), QStringLiteral("Kasjer"));
            // View only gives the view right to start from; the add box ticked in the permission
            // window brings the role to the two rights checked below.
            Click(ARole.ViewOnlyButton());
            TfrmUserPermission::Exec = [](TfrmUserPermission &APermission) {
                APermission.show();
                Click(APermission.CheckBox(upAdd));
                Click(APermission.OkButton());
                // The window's own result is returned, so a click that failed to accept it is not
                // passed on as a success.
                return APermission.result();
            };
            Click(ARole.EditButton());
            Click(ARole.SaveButton());
            return ARole.result();
        };
        Click(ARoles.AddButton());
    });
    ASSERT_EQ(FSession.Users->GetRoles(false).size(), 1);
    const TUserRole cashier = FSession.Users->GetRoles(false).at(0);
    EXPECT_EQ(cashier.Name, QStringLiteral("Kasjer"));
    EXPECT_TRUE(cashier.IsActive);
    EXPECT_EQ(cashier.Permissions.size(), 1);
    EXPECT_EQ(GetFunctionPermissions(cashier.Permissions, TRevenueApp::FunctionCode()),
              (TUserPermissions{upView, upAdd}));

    // The user: own print right, the role everywhere, access to Kowalski only.
    QStringList questions;
    TfrmUser::Exec = [&](TfrmUser &AEditor) {
        // Answers yes to each question and keeps its text; the empty list checked after saving
        // proves that the editor had nothing to warn about.
        AEditor.Confirm = [&](const QString &AQuestion) {
            questions << AQuestion;
            return true;
        };
        AEditor.show();
        Type(AEditor.LoginEdit(), QStringLiteral("zofia"));
        Type(AEditor.FullNameEdit(), QStringLiteral("Zofia Lis"));
        Type(AEditor.PasswordEdit(), QStringLiteral("Kasa-2026"));
        Type(AEditor.PasswordConfirmEdit(), QStringLiteral("Kasa-2026"));
        Click(AEditor.MustChangePasswordCheck());
        ShowTab(AEditor, AEditor.PermissionsTab());
        TfrmUserPermission::Exec = [](TfrmUserPermission &APermission) {
            APermission.show();
            Click(APermission.CheckBox(upPrint));
            Click(APermission.OkButton());
            return APermission.result();
        };
        Click(AEditor.PermissionEditButton());
        ShowTab(AEditor, AEditor.RolesTab());
        // The role made above is the only one, so it is record 0; clicking its first column
        // assigns it, as the stored RoleIds confirm.
        ClickCell(AEditor.RolesView(), 0, 0);
        ShowTab(AEditor, AEditor.CompaniesTab());
        // Access to all companies has to be off before single companies count; the stored list
        // below must then hold exactly one.
        Click(AEditor.AllCompaniesCheck());
        const TUserCompanyInfos companies = AEditor.Companies();
        // The company is found by its id, so the order of the list does not matter. The click on
        // the name selects the row and the button then grants access to it.
        for (int record = 0; record < companies.size(); ++record) {
            if (companies.at(record).Id == FKowalski.Id) {
                ClickCell(AEditor.CompaniesView(), record, ucName);
                Click(AEditor.CompanyAccessButton());
            }
        }
        Click(AEditor.SaveButton());
        EXPECT_EQ(AEditor.result(), int(mrOk)) << AEditor.StatusText().toStdString();
        return AEditor.result();
    };
    Click(users->AddButton());
    EXPECT_TRUE(questions.isEmpty()) << "the user sees functions";
    ASSERT_EQ(users->StatusText(), QStringLiteral("Dodano użytkownika zofia."));
    // Read back from the repository, so the checks below see what was stored and not what the
    // editor showed.
    TUser stored;
    ASSERT_TRUE(FSession.Users->FindByLogin(QStringLiteral("zofia"), stored));
    EXPECT_EQ(stored.RoleIds, TUserRoleIds{cashier.Id});
    // Only print was ticked in the editor, yet view is expected beside it.
    EXPECT_EQ(GetFunctionPermissions(stored.Permissions, TRevenueApp::FunctionCode()),
              (TUserPermissions{upView, upPrint}));
    EXPECT_EQ(stored.CompanyIds, TUserRoleIds{FKowalski.Id});
    EXPECT_FALSE(stored.IsAdmin);

    // Her login through the login window of the program, on another computer.
    FUserLock = NewLock(QStringLiteral("KASA"));
    // The lock for "KASA" is handed to the login without being acquired first; the logout at the
    // end relies on the login having taken it.
    TfrmLogin::Exec = [](TfrmLogin &ALogin) {
        ALogin.show();
        Type(ALogin.LoginEdit(), QStringLiteral("zofia"));
        Type(ALogin.PasswordEdit(), QStringLiteral("Kasa-2026"));
        Click(ALogin.LoginButton());
        return ALogin.result();
    };
    TUser zofia;
    ASSERT_EQ(TAppStartup::LoginDialog(FSession.Users.get(), FSession.Database.get(),
                                       TRevenueApp::ProgramTitle(), TRevenueApp::ProgramKey(),
                                       FUserLock.get(), false, zofia),
              loSuccess);
    ASSERT_EQ(zofia.Id, stored.Id);

    // Her main window: no administration, the register to view and add in Kowalski.
    FSession.User = zofia;
    FSession.Company = FKowalski;
    // Works on the session alone, so the user and the company must already be set in it, and it
    // has to run before the main window receives the session.
    TRevenueApp::ApplyCompanyRoles(FSession);
    FMain = std::make_unique<TfrmRevenueMain>();
    TAppWindows::SetMainWindow(FMain.get());
    QList<bool> opened;
    // A plain label takes the place of the register window; what matters is the flag that the main
    // window passes, which is kept in opened.
    FMain->RegisterWindowFactory = [&](const TRevenueSession &, bool AEditable) -> QWidget * {
        opened << AEditable;
        return new QLabel(QStringLiteral("ewidencja"));
    };
    FMain->Initialize(FSession);
    FMain->show();
    EXPECT_EQ(FMain->Ribbon()->VisibleTabCaptions(), Texts({"Start", "Pomoc"}));
    EXPECT_TRUE(FMain->RegisterButton()->isVisible());
    EXPECT_FALSE(FMain->ConnectionsButton()->isVisible());
    FMain->RegisterButton()->trigger();
    // Comparing the whole list also proves that the register was opened exactly once.
    EXPECT_EQ(opened, QList<bool>{false}) << "the role gives no edit right";
    // Refers to the session held by the main window, so it may be used only until FMain is reset.
    const TUser &working = FMain->Session().User;
    const QString code = TRevenueApp::FunctionCode();
    // View and add come from the role, view and print are the user's own. The other rows guard
    // against rights that nobody granted.
    const struct
    {
        TUserPermission Permission;
        bool Allowed;
    } rights[] = {{upView, true},  {upAdd, true},   {upEdit, false},   {upDelete, false},
                  {upPrint, true}, {upSend, false}, {upReceive, false}};
    for (const auto &right : rights)
        EXPECT_EQ(HasPermission(working, code, right.Permission), right.Allowed)
            << int(right.Permission);
    TAppMdi::FreeAll();

    // The change of person offers Kowalski only.
    QStringList offered;
    // Notes the companies on offer and cancels, so the session keeps its company.
    TfrmCompanySelect::Exec = [&](TfrmCompanySelect &ASelect) {
        for (const TCompany &company : ASelect.Companies())
            offered << company.ShortName;
        return int(mrCancel);
    };
    FMain->CompanyButton()->trigger();
    EXPECT_EQ(offered, Texts({"Kowalski"}));
    FMain.reset();
    TAppWindows::SetMainWindow(nullptr);

    // The role she holds cannot be deleted.
    InRolesWindow(*users, [&](TfrmUserRoles &ARoles) {
        // The question is answered with yes, so a refusal can only come from the rule that a held
        // role stays. The ASSERT below is possible because this lambda returns nothing.
        ARoles.Confirm = [](const QString &) { return true; };
        ClickCell(ARoles.View(), 0, 0);
        ASSERT_EQ(ARoles.SelectedIndex(), 0);
        Click(ARoles.DeleteButton());
        EXPECT_TRUE(ARoles.StatusIsError());
        EXPECT_EQ(ARoles.StatusText(),
                  QStringLiteral("Rolę \"Kasjer\" mają użytkownicy: Zofia Lis (zofia). Odbierz "
                                 "ją użytkownikom albo oznacz rolę jako nieaktywną."));
    });
    TUserRole kept;
    EXPECT_TRUE(FSession.Users->FindRole(cashier.Id, kept));

    // The administrator logs her out; her program sees the request and ends its session.
    int shown = 0;
    TfrmUserSessions::Exec = [&](TfrmUserSessions &ASessions) {
        ++shown;
        ASessions.show();
        ASessions.Confirm = [](const QString &) { return true; };
        // The administrator's session can be listed as well, so the record is searched for by user
        // id. This hook returns an int, which rules out ASSERT; hence the check followed by an
        // early return.
        int record = -1;
        for (int i = 0; i < ASessions.Sessions().size(); ++i) {
            if (ASessions.Sessions().at(i).UserId == zofia.Id)
                record = i;
        }
        EXPECT_GE(record, 0);
        if (record < 0)
            return int(mrCancel);
        ClickCell(ASessions.View(), record, 1);
        Click(ASessions.LogoutButton());
        // The logout is a request: the session stays in the list, marked as being logged out,
        // until the other program gives up its lock.
        EXPECT_EQ(GridGetValue(ASessions.View(), ASessions.SelectedIndex(), scState).toString(),
                  QStringLiteral("wylogowywanie..."));
        TUserSessionInfo request;
        // The test now plays the user's program: it sees the request through its own lock and
        // releases it. The release happens outside the window, so the list has to be refreshed
        // before the session can be missing from it.
        EXPECT_TRUE(FUserLock->TakeoverRequested(request));
        FUserLock->Release();
        Click(ASessions.RefreshButton());
        for (const TUserSessionEntry &entry : ASessions.Sessions())
            EXPECT_NE(entry.UserId, zofia.Id);
        return int(mrCancel);
    };
    Click(users->SessionsButton());
    // Without this count, a sessions window that never opened would let the logout checks pass
    // unrun.
    EXPECT_EQ(shown, 1);

    // The log says who did what, and never the password.
    const QString log = FFolder.LogText();
    // The entry must name the administrator, the user and the computer given to the user's lock.
    EXPECT_TRUE(log.contains(
        QStringLiteral("Administrator Admin wylogował użytkownika zofia (komputer KASA).")));
    EXPECT_FALSE(log.contains(QStringLiteral("usunął rolę"))) << "the refused deletion";
    // The password was typed into both the user editor and the login window, so this covers the
    // log of both.
    EXPECT_FALSE(log.contains(QStringLiteral("Kasa-2026")));
}

} // namespace
