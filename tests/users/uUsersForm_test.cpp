/*
 * Drives the users window with real key presses and mouse clicks over a repository filled per
 * test, then checks the list, the status text, the stored accounts and the log. The fixture adds
 * three accounts beside the administrator and builds windows whose editor and confirmation are
 * replaced by callbacks, so no dialog blocks a test. Those callbacks write down what they were
 * asked, which lets a test tell a command that ran from one that was refused. Tests of the
 * program's own dialogs build the window directly and answer through the static Exec hooks, which
 * are cleared after each test.
 */
#include "UserWindowTest.h"

#include <framework/uAppGridSearch.h>
#include <platform/uNamedLock.h>
#include <users/uUserAdministration.h>
#include <users/uUserForm.h>
#include <users/uUserSessionLock.h>
#include <users/uUserSessionsForm.h>
#include <users/uUsersForm.h>

#include <QHeaderView>
#include <QLineEdit>

#include <support/WindowTexts.h>

namespace {

// Positions in ColumnsByCreation(), so the order here must follow the order in which the window
// creates its columns, not the order on screen.
enum { ucLogin, ucFullName, ucEmail, ucAdmin, ucActive, ucLastLogin, ucRoles, ucCompanies };

const TUserCompanyInfos Companies = {
    {7, QStringLiteral("Kowalski"), QStringLiteral("jan@example.pl")},
    {8, QStringLiteral("Nowak"), QStringLiteral("anna@example.pl")},
};

class UsersForm : public UserWindowTest
{
protected:
    // The base goes first because AddNamed needs the repository it prepares. The accounts are
    // added as jan, anna, ewa while the list shows admin, anna, ewa, jan, so a mix-up of adding
    // order and row order shows up in the tests.
    void SetUp() override
    {
        UserWindowTest::SetUp();
        FJan = AddNamed(QStringLiteral("jan"), QStringLiteral("Jan Kowalski"));
        FAnna = AddNamed(QStringLiteral("anna"), QStringLiteral("Anna Kowalska"));
        FEwa = AddNamed(QStringLiteral("ewa"), QStringLiteral("Ewa Nowak"));
    }
    // The Exec hooks are static and hold lambdas that capture the fixture or a test's local
    // variables. Left in place, they would be called in a later test after those objects are gone.
    void TearDown() override
    {
        TfrmUser::Exec = nullptr;
        TfrmUserSessions::Exec = nullptr;
        UserWindowTest::TearDown();
    }
    // Saves a second time to store the full name. The returned copy carries the Id by which the
    // tests find the account later.
    TUser AddNamed(const QString &ALogin, const QString &AFullName)
    {
        TUser user = AddUser(ALogin);
        user.FullName = AFullName;
        FUsers->Save(user);
        return user;
    }
    // Builds the window without a session lock and swaps both dialogs for callbacks before showing
    // it. Events are processed once so that the grid is laid out before a test clicks a cell. The
    // callbacks capture the fixture, so the window must not outlive the test.
    std::unique_ptr<TfrmUsers> NewForm(const TUser &AUser,
                                       const TUserCompanyInfos &ACompanies = Companies)
    {
        std::unique_ptr<TfrmUsers> form(
            TfrmUsers::CreateForProgram(FUsers.get(), AUser, ACompanies, nullptr));
        form->Editor = [this](TUser &AUser) {
            FEdited.append(AUser.Login);
            if (!FEditorSaves)
                return false;
            AUser.Email = AUser.Login + QStringLiteral("@firma.pl");
            FUsers->Save(AUser);
            return true;
        };
        form->Confirm = [this](const QString &AMessage) {
            FQuestions.append(AMessage);
            return true;
        };
        form->show();
        QApplication::processEvents();
        return form;
    }
    // Reads the texts in view order: each view row is mapped to its record first, so rows filtered
    // out are missing and the sort order shows in the result.
    static QStringList Column(const TfrmUsers &AForm, int AColumn)
    {
        QStringList texts;
        TAppGridView *view = AForm.View();
        for (int row = 0; row < view->ViewRowCount(); ++row)
            texts.append(view->DisplayText(view->ViewRow(row).Record,
                                           view->ColumnsByCreation().at(AColumn)));
        return texts;
    }
    // Gives the index in Users(), which ClickCell takes as the record. It is not the row on
    // screen: after a sort or a search the two differ.
    static int RecordOf(const TfrmUsers &AForm, int AId) { return IndexOfUser(AForm.Users(), AId); }
    // The ASSERT leaves only this helper, not the calling test; the helper has to return void for
    // it to compile.
    static void SelectUserRow(TfrmUsers &AForm, int AId)
    {
        ClickCell(AForm.View(), RecordOf(AForm, AId), ucLogin);
        ASSERT_EQ(AForm.SelectedUserId(), AId);
    }
    static void Search(TfrmUsers &AForm, const QString &AText)
    {
        QLineEdit *edit = AForm.Search()->Edit();
        Click(edit);
        Type(edit, AText);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    TUser FJan;
    TUser FAnna;
    TUser FEwa;
    QStringList FEdited;
    QStringList FQuestions;
    // Set to false, the replaced editor reports a cancel and stores nothing.
    bool FEditorSaves = true;
};

TEST_F(UsersForm, OnlyAnActiveAdministratorSeesTheUsers)
{
    // Changed only in this copy and never saved, so the case covers an administrator whose own
    // record, as handed to the window, is inactive. FJan covers the other half: active, but no
    // administrator.
    TUser inactive = FAdmin;
    inactive.IsActive = false;
    for (const TUser &user : {FJan, inactive}) {
        const auto form = NewForm(user);
        EXPECT_FALSE(form->CanManage());
        EXPECT_EQ(GridRowCount(form->View()), 0);
        EXPECT_EQ(form->StatusText(), UsersRefusalText());
        EXPECT_TRUE(form->StatusIsError());
        for (QPushButton *button :
             {form->AddButton(), form->EditButton(), form->DeleteButton(), form->RolesButton()})
            EXPECT_FALSE(button->isEnabled());
        // Calls the command directly, since a disabled button alone would not prove that the
        // command itself refuses.
        EXPECT_FALSE(form->AddUser());
    }
}

// The work starts on the list: its first user chosen, the arrows move, Enter edits.
TEST_F(UsersForm, OpensOnTheListWithItsFirstUserChosen)
{
    const auto form = NewForm(FAdmin);
    // Qt reports no focus widget until one of the application's windows is active, so the focus
    // checks have to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QWidget *list = form->View()->Site();
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(form->SelectedUserId(), FAdmin.Id);
    EXPECT_TRUE(form->EditButton()->isEnabled());
    EXPECT_FALSE(form->DeleteButton()->isEnabled()) << "the own account";

    QTest::keyClick(list, Qt::Key_Down);
    WaitForFocusEvents(form->View());
    EXPECT_EQ(form->SelectedUserId(), FAnna.Id);
    EXPECT_TRUE(form->DeleteButton()->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(FEdited, QStringList{QStringLiteral("anna")});

    // Enter on a button the focus was moved to presses that button.
    form->DeleteButton()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // One question and no further edit show that Enter reached the button and not the list's edit
    // command.
    EXPECT_EQ(FQuestions.size(), 1);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Usunięto użytkownika anna."));
    EXPECT_EQ(form->SelectedUserId(), FAdmin.Id) << "the first row again";
}

TEST_F(UsersForm, ShowsEachUserWithRolesCompaniesAndTheLastLogin)
{
    const TUserRole old = AddRole(QStringLiteral("Archiwum"), {}, false);
    const TUserRole cashier = AddRole(QStringLiteral("Kasjer"), {});
    // The roles are given as cashier, then old, yet the cell is expected to read "Archiwum
    // (nieaktywna), Kasjer": the text does not follow the order of RoleIds.
    FJan.RoleIds = {cashier.Id, old.Id};
    FJan.CompanyIds = {8};
    FUsers->Save(FJan);
    // The administrator gets a company on purpose: the cell must still say that all are open to
    // him. Anna and Ewa have no company set, which reads as "wszystkie", while Jan's single id 8
    // reads as "Nowak".
    FAdmin.CompanyIds = {7};
    FUsers->Save(FAdmin);
    // Signing in gives Ewa a last login before the window reads the list; Anna never signs in and
    // so keeps "nigdy".
    ASSERT_EQ(FUsers->Authenticate(QStringLiteral("ewa"), QStringLiteral("haslo"), FEwa),
              lrSuccess);
    const auto form = NewForm(FAdmin);
    EXPECT_EQ(form->SubtitleText(), QStringLiteral("Zalogowany: admin"));
    EXPECT_EQ(Column(*form, ucLogin), (QStringList{QStringLiteral("admin"), QStringLiteral("anna"),
                                                   QStringLiteral("ewa"), QStringLiteral("jan")}));
    EXPECT_EQ(Column(*form, ucCompanies),
              (QStringList{QStringLiteral("wszystkie (administrator)"), QStringLiteral("wszystkie"),
                           QStringLiteral("wszystkie"), QStringLiteral("Nowak")}));
    EXPECT_EQ(Column(*form, ucRoles).at(3), QStringLiteral("Archiwum (nieaktywna), Kasjer"));
    EXPECT_EQ(Column(*form, ucLastLogin).at(1), QStringLiteral("nigdy"));
    EXPECT_NE(Column(*form, ucLastLogin).at(2), QStringLiteral("nigdy"));
    EXPECT_TRUE(form->View()->ColumnsByCreation().at(ucCompanies)->Visible());
    EXPECT_FALSE(form->SessionsButton()->isVisible()) << "no session lock";

    SelectUserRow(*form, FAdmin.Id);
    EXPECT_TRUE(form->EditButton()->isEnabled());
    EXPECT_FALSE(form->DeleteButton()->isEnabled()) << "the own account";

    // With no companies to choose from, the column has nothing to tell and is hidden.
    const auto plain = NewForm(FAdmin, {});
    EXPECT_FALSE(plain->View()->ColumnsByCreation().at(ucCompanies)->Visible());
}

// Eight columns squeezed into the window cut every text of the last ones ("wszy…", "Kowa…").
// Each column now shows its caption and its texts whole at every scale; a window too narrow
// for all of them scrolls the list sideways instead of cutting it.
TEST_F(UsersForm, EveryCaptionAndTextFitsItsColumnAtEveryScale)
{
    // A long name that also gets the inactive suffix, together with two companies and a long
    // address, makes the widest cells the columns must hold.
    const TUserRole seller =
        AddRole(QStringLiteral("Sprzedawca w sklepie internetowym"), {}, false);
    FJan.RoleIds = {seller.Id};
    FJan.CompanyIds = {7, 8};
    FJan.Email = QStringLiteral("jan.kowalski@przyklad-firmy.com.pl");
    FUsers->Save(FJan);
    ASSERT_EQ(FUsers->Authenticate(QStringLiteral("ewa"), QStringLiteral("haslo"), FEwa),
              lrSuccess);
    for (const int scale : TAppScale::Scales) {
        // The scale is set before the window is created, so each pass builds a new window at that
        // scale.
        TAppScale::SetScale(scale, false);
        const auto form = NewForm(FAdmin);
        TAppGridView *view = form->View();
        const std::string at = std::to_string(scale) + " %";
        // A hidden column could not show a cut text, so all must be visible for the next check to
        // mean anything.
        for (const TAppGridColumn *column : view->ColumnsByCreation())
            ASSERT_TRUE(column->Visible()) << at;
        EXPECT_EQ(CutGridTextsAfterEvents(view), QStringList()) << at;
        EXPECT_FALSE(view->GroupPanel()->isVisible()) << at;

        // A screen smaller than the window's content makes the window narrower than that.
        form->setMinimumSize(0, 0);
        form->resize(form->width() / 2, form->height());
        // The scroll range follows the resize only after events have run, hence the wait instead
        // of a direct check.
        EXPECT_TRUE(QTest::qWaitFor([view] { return GridScrollsSideways(view); }, TestPatienceMs))
            << at;
        EXPECT_EQ(CutGridTexts(view), QStringList()) << at << ", narrow";
    }
    // The scale is shared by the whole process; later tests would otherwise be laid out at the
    // last one tried.
    TAppScale::SetScale(100, false);
}

// Every command acts on the user of the focused row, whatever the search and the sort made of
// the list.
TEST_F(UsersForm, EditAndDeleteActOnTheFocusedUserOfTheFilteredSortedList)
{
    const auto form = NewForm(FAdmin);
    // Matches Jan Kowalski and Anna Kowalska by full name, whatever the case of the letters; admin
    // and Ewa Nowak drop out.
    Search(*form, QStringLiteral("kowal"));
    EXPECT_EQ(Column(*form, ucLogin), (QStringList{QStringLiteral("anna"), QStringLiteral("jan")}));
    SortBy(form->View(), ucLogin, true);
    EXPECT_EQ(Column(*form, ucLogin), (QStringList{QStringLiteral("jan"), QStringLiteral("anna")}));

    // Anna is now the second row on screen, after Jan, so a command that took the first row or
    // confused rows with records would edit the wrong user.
    ClickCell(form->View(), RecordOf(*form, FAnna.Id), ucFullName);
    QTest::keyClick(form->View()->Site(), Qt::Key_Return);
    EXPECT_EQ(FEdited, QStringList{QStringLiteral("anna")});
    EXPECT_EQ(form->StatusText(), QStringLiteral("Zapisano użytkownika anna."));
    EXPECT_EQ(TextColorOf(form->StatusLabel()), TAppTheme::SuccessColor());
    EXPECT_EQ(form->SelectedUserId(), FAnna.Id);
    TUser stored;
    ASSERT_TRUE(FUsers->FindById(FAnna.Id, stored));
    EXPECT_EQ(stored.Email, QStringLiteral("anna@firma.pl"));
    // Jan's address is still empty, which proves that the edit touched Anna alone.
    ASSERT_TRUE(FUsers->FindById(FJan.Id, stored));
    EXPECT_TRUE(stored.Email.isEmpty());

    DoubleClickCell(form->View(), RecordOf(*form, FJan.Id), ucEmail);
    EXPECT_EQ(FEdited.last(), QStringLiteral("jan"));

    FEditorSaves = false;
    // Clears the message of Jan's edit; otherwise the check after the cancel would find that old
    // text.
    form->SetStatus(QString());
    Click(form->EditButton());
    EXPECT_TRUE(form->StatusText().isEmpty()) << "a cancelled editor writes no status";

    // The record is looked up again because the edits before may have reloaded the list.
    ClickCell(form->View(), RecordOf(*form, FAnna.Id), ucLogin);
    Click(form->DeleteButton());
    EXPECT_EQ(FQuestions,
              QStringList{QStringLiteral(
                  "Usunąć użytkownika Anna Kowalska (anna) wraz z jego uprawnieniami?")});
    EXPECT_EQ(form->StatusText(), QStringLiteral("Usunięto użytkownika anna."));
    EXPECT_FALSE(FUsers->FindById(FAnna.Id, stored));
    EXPECT_TRUE(FUsers->FindById(FJan.Id, stored));
    EXPECT_EQ(Column(*form, ucLogin), QStringList{QStringLiteral("jan")}) << "the search stays";
    EXPECT_TRUE(
        HasLogLine(QStringLiteral("[INFORMACJA] Administrator admin usunął użytkownika anna.")));
}

TEST_F(UsersForm, ARefusedDeletionKeepsTheList)
{
    // The check gives a reason for every user. The window puts that reason into its message
    // between the user's name and the advice to deactivate the account.
    TUserRepository::RegisterUsageCheck(QStringLiteral("Test"), [](TDbConnection &, int) {
        return QStringLiteral("ma wpisy w ewidencji");
    });
    const auto form = NewForm(FAdmin);
    SelectUserRow(*form, FEwa.Id);
    Click(form->DeleteButton());
    EXPECT_EQ(form->StatusText(), QStringLiteral("Nie można usunąć użytkownika Ewa Nowak (ewa): "
                                                 "ma wpisy w ewidencji. Oznacz konto jako "
                                                 "nieaktywne."));
    EXPECT_TRUE(form->StatusIsError());
    EXPECT_EQ(GridRowCount(form->View()), 4);
}

TEST_F(UsersForm, AddingOpensTheUserEditorOfTheProgramForANewAccount)
{
    // Built without NewForm, which would replace the editor; here the one set by CreateForProgram
    // has to run.
    std::unique_ptr<TfrmUsers> real(
        TfrmUsers::CreateForProgram(FUsers.get(), FAdmin, Companies, nullptr));
    // Replaces the modal loop: the editor is shown, filled in and saved by clicks, and its
    // result() tells the users window whether an account was stored.
    TfrmUser::Exec = [this](TfrmUser &AEditor) {
        AEditor.show();
        EXPECT_EQ(AEditor.CurrentUserId(), FAdmin.Id);
        EXPECT_EQ(AEditor.Companies().size(), 2);
        EXPECT_TRUE(AEditor.MustChangePasswordCheck()->isChecked());
        Type(AEditor.LoginEdit(), QStringLiteral("zofia"));
        Type(AEditor.PasswordEdit(), QStringLiteral("Haslo-9"));
        Type(AEditor.PasswordConfirmEdit(), QStringLiteral("Haslo-9"));
        AEditor.GrantViewOnly();
        Click(AEditor.SaveButton());
        return AEditor.result();
    };
    real->show();
    Click(real->AddButton());
    EXPECT_EQ(real->StatusText(), QStringLiteral("Dodano użytkownika zofia."));
    TUser zofia;
    ASSERT_TRUE(FUsers->FindByLogin(QStringLiteral("zofia"), zofia));
    EXPECT_EQ(real->SelectedUserId(), zofia.Id);
    EXPECT_TRUE(zofia.MustChangePassword);
}

// Ewa is chosen because she is not in the first row: a reload that fell back to the top would
// select admin and fail.
TEST_F(UsersForm, AfterTheRolesWindowTheSameUserIsSelectedAgain)
{
    const auto form = NewForm(FAdmin);
    int calls = 0;
    form->RolesEditor = [&] {
        ++calls;
        AddRole(QStringLiteral("Kasjer"), {});
        TUser jan = FJan;
        // Relies on "Kasjer" being the first role of the test's database, and so having id 1.
        jan.RoleIds = {1};
        FUsers->Save(jan);
    };
    SelectUserRow(*form, FEwa.Id);
    Click(form->RolesButton());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(form->SelectedUserId(), FEwa.Id);
    EXPECT_EQ(Column(*form, ucRoles).at(3), QStringLiteral("Kasjer"));
}

// The ribbon's window: with the program's session lock it offers the logged-in users, whose
// window gets the repository to check the administrator again before a logout.
TEST_F(UsersForm, TheProgramsWindowOffersTheLoggedInUsersWithALock)
{
    TTestFolder locks;
    TNamedLock::SetFolderForTests(locks.Path());
    {
        // The inner block ends the window first, then the lock it points to, and both before the
        // lock folder is switched back and the temporary one removed.
        TUserSessionLock lock(&FDb.Connection(), QStringLiteral("KOLVARINA_PRZYCHODOW"),
                              QStringLiteral("BIURO"));
        TUserSessionInfo info;
        // This is the one session the sessions window is expected to list.
        ASSERT_TRUE(lock.Acquire(FAdmin.Id, info));
        std::unique_ptr<TfrmUsers> form(
            TfrmUsers::CreateForProgram(FUsers.get(), FAdmin, Companies, &lock));
        form->show();
        EXPECT_TRUE(form->SessionsButton()->isVisible());
        EXPECT_EQ(form->SessionsButton()->toolTip(),
                  QStringLiteral("Kto pracuje w programie, na którym komputerze - z możliwością "
                                 "wylogowania"));
        int shown = 0;
        TfrmUserSessions::Exec = [&](TfrmUserSessions &ASessions) {
            ++shown;
            EXPECT_TRUE(ASessions.CanManage());
            EXPECT_EQ(ASessions.Sessions().size(), 1);
            return 0;
        };
        Click(form->SessionsButton());
        EXPECT_EQ(shown, 1);

        // Changes the stored administrator while the open window still holds its earlier copy. The
        // second click must therefore check the repository again: the count stays at 1 and the
        // list is emptied.
        DemoteAdminElsewhere();
        Click(form->SessionsButton());
        EXPECT_EQ(shown, 1) << "refused before the window opens";
        EXPECT_EQ(form->StatusText(), UsersRefusalText());
        EXPECT_EQ(GridRowCount(form->View()), 0);
    }
    TNamedLock::SetFolderForTests(QString());
}

// The window opens with full rights and loses them while Jan is selected. The right is checked
// when the command runs, not just on opening, so Jan stays stored, the list empties and the
// refusal is logged with both logins.
TEST_F(UsersForm, ChangesAfterTheRightsWereTakenAwayAreRefused)
{
    const auto form = NewForm(FAdmin);
    SelectUserRow(*form, FJan.Id);
    DemoteAdminElsewhere();
    Click(form->DeleteButton());
    TUser stored;
    EXPECT_TRUE(FUsers->FindById(FJan.Id, stored));
    EXPECT_EQ(form->StatusText(), UsersRefusalText());
    EXPECT_FALSE(form->CanManage());
    EXPECT_EQ(GridRowCount(form->View()), 0);
    EXPECT_FALSE(form->AddButton()->isEnabled());
    EXPECT_TRUE(HasLogLine(QStringLiteral(
        "[OSTRZEŻENIE] Odmowa: usunięcie użytkownika jan - użytkownik admin nie jest aktywnym administratorem.")));
}

} // namespace
