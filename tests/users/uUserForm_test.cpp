/*
 * Drives the user editor window with simulated typing, clicks and keys, then checks what it shows,
 * what it returns and what reaches the repository. The fixture builds a form over the repository
 * and administrator account of its base class and replaces two dialogs, the permission editor and
 * the yes/no question, with recorders whose answers a test sets before it acts. Edits stay inside
 * the form until a save, so tests compare the form's own state with a fresh lookup of the stored
 * record. A result of 0 means that no save has gone through yet, mrOk that one has.
 */
#include "UserWindowTest.h"

#include <framework/uAppCheckList.h>
#include <framework/uAppMemoLimit.h>
#include <users/uUserAdministration.h>
#include <users/uUserForm.h>

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <support/WindowTexts.h>

namespace {

// These two functions are records 0 and 1 of the permissions list, in this order, which the tests
// rely on when they pass a bare 0 or 1.
const QString Register = QStringLiteral("REVENUE_REGISTER");
const QString Report = QStringLiteral("RAPORT");
// Column numbers of the permissions list in the order the form creates its columns. They index
// both Cell and ColumnsByCreation, so a column added or moved in the form must be added or moved
// here too. Hidden columns keep their number.
enum { pcGroup, pcFunction, pcView, pcAdd, pcEdit, pcDelete, pcPrint, pcSend, pcReceive, pcRoles };
// The same kind of creation-order numbers for the companies list.
enum { ccId, ccAccess, ccName, ccIdentity, ccRoles };

// The ids differ from the record numbers on purpose of the checks: record 0 has id 7 and record 1
// has id 8, so a list position returned in place of an id makes a comparison fail.
const TUserCompanyInfos Companies = {
    {7, QStringLiteral("Kowalski"), QStringLiteral("jan@example.pl")},
    {8, QStringLiteral("Nowak"), QStringLiteral("anna@example.pl")},
};

class UserForm : public UserWindowTest
{
protected:
    void TearDown() override
    {
        // Exec is static and outlives the test that set it. Left in place, its lambda would keep a
        // pointer to a destroyed fixture and run in the next test that calls Execute.
        TfrmUser::Exec = nullptr;
        UserWindowTest::TearDown();
    }
    // Gives a form that is loaded and shown without a modal loop, so a test can go on clicking and
    // read result() after each step. The hooks capture the fixture, so the returned form must not
    // be used after the test has ended.
    std::unique_ptr<TfrmUser> NewForm(const TUser &AUser,
                                      const TUserCompanyInfos &ACompanies = Companies)
    {
        auto form = std::make_unique<TfrmUser>();
        form->SetRepository(FUsers.get());
        form->SetCurrentUserId(FAdmin.Id);
        form->SetCompanies(ACompanies);
        form->LoadUser(AUser);
        // Stands in for the permission dialog and behaves as if it were accepted. It records the
        // call as code and login, for example REVENUE_REGISTER|jan, and replaces the whole set by
        // FAnswer, which is read at call time, so a test can change the answer between two edits.
        form->PermissionEditor = [this](const TAppFunction &AFunction, TUserPermissions &ASet,
                                        const QString &AUserName) {
            FEdited.append(AFunction.Code + QLatin1Char('|') + AUserName);
            ASet = FAnswer;
            return true;
        };
        // The question is kept for comparison and answered from FConfirm, also read at the time of
        // the call.
        form->Confirm = [this](const QString &AQuestion) {
            FQuestions.append(AQuestion);
            return FConfirm;
        };
        form->show();
        QApplication::processEvents();
        return form;
    }
    static TUser NewAccount()
    {
        TUser user;
        ClearUser(user);
        user.MustChangePassword = true;
        return user;
    }
    // ARecord is the record's number, not its place on the screen, so it names the same function
    // before and after sorting.
    static QVariant Cell(const TAppGridView *AView, int ARecord, int AColumn)
    {
        return GridGetValue(AView, ARecord, AColumn);
    }
    // Clicks the middle of the tab as a user would instead of setting the current page. The ASSERT
    // leaves just this helper when it fails; the calling test carries on.
    static void ShowTab(TfrmUser &AForm, QWidget *APage)
    {
        QTabWidget *tabs = AForm.Tabs();
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                          tabs->tabBar()->tabRect(tabs->indexOf(APage)).center());
        ASSERT_EQ(tabs->currentWidget(), APage);
    }
    // Reads the account back from the repository, so the result shows what was written and not
    // what the form holds. A missing account fails the test here, so tests that expect none call
    // FindByLogin themselves.
    TUser Stored(const QString &ALogin)
    {
        TUser user;
        EXPECT_TRUE(FUsers->FindByLogin(ALogin, user));
        return user;
    }

    QStringList FEdited;
    QStringList FQuestions;
    TUserPermissions FAnswer{upView, upEdit};
    bool FConfirm = true;
};

TEST_F(UserForm, ANewAccountNeedsAPasswordAndIsSavedWithItsHashOnly)
{
    TUser user = NewAccount();
    // The hook runs in place of the modal loop, and the value it returns decides what Execute
    // reports. Execute makes this form itself, so nothing from NewForm applies: the current user
    // and the permission editor have to be set here. Confirm is not set, which is why the account
    // gets a permission before the save, as one without any would raise the question.
    TfrmUser::Exec = [this](TfrmUser &AForm) {
        AForm.SetCurrentUserId(FAdmin.Id);
        AForm.PermissionEditor = [](const TAppFunction &, TUserPermissions &ASet, const QString &) {
            ASet = {upView};
            return true;
        };
        AForm.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&AForm));
        EXPECT_EQ(AForm.TitleText(), QStringLiteral("(nowy użytkownik)"));
        EXPECT_TRUE(AForm.ActiveCheck()->isChecked());
        EXPECT_TRUE(AForm.MustChangePasswordCheck()->isChecked());
        EXPECT_EQ(AForm.PasswordHint()->text(),
                  QStringLiteral("Hasło nowego użytkownika (wymagane). Program zapisuje tylko jego "
                                 "skrót (PBKDF2 z solą)."));
        EXPECT_EQ(AForm.CreatedLabel()->text(), QStringLiteral("Utworzono: -"));
        EXPECT_EQ(AForm.ModifiedLabel()->text(), QStringLiteral("Zmieniono: -"));
        EXPECT_EQ(AForm.LastLoginLabel()->text(), QStringLiteral("Ostatnie logowanie: nigdy"));

        // The blanks around the login are dropped in the title at once and in the saved record,
        // which is looked up as "jan" further down.
        Type(AForm.LoginEdit(), QStringLiteral("  jan "));
        EXPECT_EQ(AForm.TitleText(), QStringLiteral("jan"));
        Type(AForm.FullNameEdit(), QStringLiteral("Jan Kowalski"));
        EXPECT_EQ(AForm.SubtitleText(), QStringLiteral("Jan Kowalski"));
        // The first save stops at the missing password and moves the focus to the box that has to
        // be filled.
        Click(AForm.SaveButton());
        EXPECT_EQ(AForm.StatusText(), QStringLiteral("Ustaw hasło użytkownika."));
        EXPECT_TRUE(AForm.StatusIsError());
        EXPECT_EQ(QApplication::focusWidget(), AForm.PasswordEdit());

        Type(AForm.PasswordEdit(), QStringLiteral("Tajne-1"));
        EXPECT_FALSE(AForm.StatusIsError()) << "typing clears the error";
        Type(AForm.PasswordConfirmEdit(), QStringLiteral("Tajne-2"));
        Click(AForm.SaveButton());
        EXPECT_EQ(AForm.StatusText(), QStringLiteral("Powtórzone hasło różni się od hasła."));
        EXPECT_EQ(QApplication::focusWidget(), AForm.PasswordConfirmEdit());

        // Backspace takes the 2 off "Tajne-2" and the typed 1 makes it "Tajne-1", equal to the
        // password.
        QTest::keyClick(AForm.PasswordConfirmEdit(), Qt::Key_Backspace);
        Type(AForm.PasswordConfirmEdit(), QStringLiteral("1"));
        ShowTab(AForm, AForm.PermissionsTab());
        ClickCell(AForm.PermissionsView(), 0, pcFunction);
        // Enter has two meanings in this window: in the list it opens the editor, here the stub
        // that grants upView, and in a text box it saves. The result of 0 proves that the key did
        // not also reach the save.
        QTest::keyClick(AForm.PermissionsView()->Site(), Qt::Key_Return);
        EXPECT_EQ(AForm.result(), 0) << "Enter in the list edits and saves nothing";
        ShowTab(AForm, AForm.DataTab());
        Click(AForm.LoginEdit());
        QTest::keyClick(AForm.LoginEdit(), Qt::Key_Return);
        EXPECT_EQ(AForm.StatusText(), QStringLiteral("Zapisano użytkownika."));
        return AForm.result();
    };
    // Execute hands the saved record back through its argument, so the caller's copy must carry
    // the new id and the very hash that was stored.
    ASSERT_TRUE(TfrmUser::Execute(user, FUsers.get()));
    const TUser jan = Stored(QStringLiteral("jan"));
    EXPECT_EQ(user.Id, jan.Id);
    EXPECT_EQ(user.PasswordHash, jan.PasswordHash);
    EXPECT_TRUE(VerifyUserPassword(jan, QStringLiteral("Tajne-1")));
    EXPECT_TRUE(jan.MustChangePassword);
    EXPECT_EQ(jan.FullName, QStringLiteral("Jan Kowalski"));
    EXPECT_EQ(GetFunctionPermissions(jan.Permissions, Register), TUserPermissions{upView});
    const QString log = FDb.LogText();
    EXPECT_TRUE(
        HasLogLine(QStringLiteral("[INFORMACJA] Administrator admin dodał użytkownika jan.")));
    EXPECT_FALSE(log.contains(QStringLiteral("Tajne")));
    // Part 2, counted from 0, of a hash text split at the dollar signs is the salt. The log may
    // hold neither the password nor this piece of its hash.
    EXPECT_FALSE(log.contains(jan.PasswordHash.section(QLatin1Char('$'), 2, 2)));
}

// The editor opens on "Login:", so the first letters typed land there.
TEST_F(UserForm, OpensWithTheFocusOnTheLogin)
{
    // The first round has an empty login box, the second one filled with "jan".
    for (const bool stored : {false, true}) {
        TUser user = NewAccount();
        if (stored)
            user = AddUser(QStringLiteral("jan"));
        const auto form = NewForm(user);
        // Qt reports a focus widget just for the active window, so the check below needs this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        EXPECT_EQ(form->Tabs()->currentWidget(), form->DataTab());
        ASSERT_EQ(QApplication::focusWidget(), form->LoginEdit()) << stored;
        // A stored login is selected, as a box reached with Tab is: typing replaces it.
        EXPECT_EQ(form->LoginEdit()->selectedText(), form->LoginEdit()->text());
        // The keys go to whatever has the focus, not to the login box by name, so a wrong focus
        // shows up as a wrong text. In the stored round the selection is replaced, giving "ek" and
        // not "janek".
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ek"));
        EXPECT_EQ(form->LoginEdit()->text(), QStringLiteral("ek"));
    }
}

// One derivation for the checks, the save and the closing read of the record; the boxes are
// empty afterwards.
TEST_F(UserForm, ThePasswordIsHashedOnceAndForgottenAfterTheSave)
{
    const auto form = NewForm(NewAccount());
    Type(form->LoginEdit(), QStringLiteral("jan"));
    Type(form->PasswordEdit(), QStringLiteral("haslo1"));
    Type(form->PasswordConfirmEdit(), QStringLiteral("haslo1"));
    // With a permission granted, Save has no reason to ask its question and can run straight
    // through.
    form->GrantViewOnly();
    ASSERT_TRUE(form->Save()) << form->StatusText().toStdString();
    EXPECT_EQ(form->HashCount(), 1);
    EXPECT_TRUE(form->PasswordEdit()->text().isEmpty());
    EXPECT_TRUE(form->PasswordConfirmEdit()->text().isEmpty());
    // Each new hash has its own random salt, so a second derivation for User() would give another
    // text than the stored one. Equality here and the unchanged count below both show that the
    // first hash is reused.
    EXPECT_EQ(form->User().PasswordHash, Stored(QStringLiteral("jan")).PasswordHash);
    EXPECT_EQ(form->HashCount(), 1);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Zapisano użytkownika."));
    EXPECT_EQ(TextColorOf(form->StatusLabel()), TAppTheme::SuccessColor());
    // After the save the form treats the account as an existing one: the hint no longer demands a
    // password.
    EXPECT_EQ(form->PasswordHint()->text(),
              QStringLiteral("Pozostaw puste, aby nie zmieniać hasła."));
}

TEST_F(UserForm, AnExistingAccountKeepsItsPasswordAndOwnAccountsAreProtected)
{
    TUser jan = AddUser(QStringLiteral("jan"), false, true, QStringLiteral("stare"));
    jan.Permissions = {{Register, {upView}}};
    FUsers->Save(jan);
    auto form = NewForm(jan);
    EXPECT_EQ(form->PasswordHint()->text(),
              QStringLiteral("Pozostaw puste, aby nie zmieniać hasła."));
    EXPECT_TRUE(form->ActiveCheck()->isEnabled());
    // A lone repetition is compared with the empty password box and counts as a mismatch. It is
    // not ignored, although an empty password box by itself means "no change".
    Type(form->PasswordConfirmEdit(), QStringLiteral("x"));
    Click(form->SaveButton());
    EXPECT_EQ(form->StatusText(), QStringLiteral("Powtórzone hasło różni się od hasła."));
    QTest::keyClick(form->PasswordConfirmEdit(), Qt::Key_Backspace);
    Click(form->SaveButton());
    EXPECT_EQ(form->result(), int(mrOk));
    EXPECT_TRUE(VerifyUserPassword(Stored(QStringLiteral("jan")), QStringLiteral("stare")));
    // With both boxes empty nothing is derived, and the stored hash is passed on as it was.
    EXPECT_EQ(form->HashCount(), 0);

    // The administrator now edits the account he is logged in with, so the two boxes that could
    // lock him out are disabled and explain why.
    form = NewForm(FAdmin);
    for (QCheckBox *check : {form->ActiveCheck(), form->AdminCheck()}) {
        EXPECT_FALSE(check->isEnabled());
        EXPECT_EQ(check->toolTip(), QStringLiteral("Nie możesz wyłączyć własnego konta ani odebrać "
                                                   "sobie uprawnień administratora."));
    }
    EXPECT_EQ(form->SubtitleText(), QStringLiteral("administrator"));
}

// The administrator box shows everything offered and locks the own permissions; unticking it
// brings them back as they were.
TEST_F(UserForm, AnAdministratorHasEveryPermissionAndTheGridIsLocked)
{
    TUser jan = AddUser(QStringLiteral("jan"));
    jan.Permissions = {{Report, {upView}}};
    FUsers->Save(jan);
    const auto form = NewForm(jan);
    const TAppGridView *view = form->PermissionsView();
    // Hidden columns still count in the creation order, so the numbers behind them stay valid.
    EXPECT_FALSE(view->ColumnsByCreation().at(pcSend)->Visible());
    EXPECT_FALSE(view->ColumnsByCreation().at(pcReceive)->Visible());
    EXPECT_EQ(Cell(view, 1, pcView), QVariant(true));
    EXPECT_EQ(Cell(view, 1, pcPrint), QVariant(false));
    // A cell has three states: true for granted, false for offered but not granted, and an invalid
    // value where the function has no such permission. Report offers view and print but not add.
    EXPECT_FALSE(Cell(view, 1, pcAdd).isValid());

    Click(form->AdminCheck());
    EXPECT_EQ(form->SubtitleText(), QStringLiteral("administrator"));
    EXPECT_EQ(Cell(view, 0, pcDelete), QVariant(true));
    EXPECT_EQ(Cell(view, 1, pcPrint), QVariant(true));
    EXPECT_EQ(form->PermissionsHint()->text(),
              QStringLiteral("Administrator ma wszystkie uprawnienia do wszystkich funkcji "
                             "programu i zarządza użytkownikami."));
    // Locking has to cover every way into the editor: the buttons here, then the double click and
    // Enter below, which must leave FEdited empty. Enter must not fall through to a save either.
    for (QPushButton *button : {form->PermissionEditButton(), form->GrantAllButton(),
                                form->GrantViewButton(), form->ClearPermissionsButton()})
        EXPECT_FALSE(button->isEnabled());
    ShowTab(*form, form->PermissionsTab());
    DoubleClickCell(form->PermissionsView(), 1, pcFunction);
    QTest::keyClick(form->PermissionsView()->Site(), Qt::Key_Return);
    EXPECT_TRUE(FEdited.isEmpty());
    EXPECT_EQ(form->result(), 0);

    // The stored set was view on Report and nothing on Register. Both come back, so the ticks
    // shown for an administrator were not written into the own permissions.
    Click(form->AdminCheck());
    EXPECT_EQ(Cell(view, 1, pcPrint), QVariant(false));
    EXPECT_EQ(Cell(view, 0, pcView), QVariant(false));
}

// Enter and a double click edit the function of the focused row, also in a sorted list;
// "Tylko podgląd" and "Wyczyść" change only the own permissions, the roles' stay in "Z ról".
TEST_F(UserForm, PermissionsAreEditedOnTheFocusedRowOfTheSortedList)
{
    // The role grants add alone, yet the list shows view and add, because any other permission
    // brings view with it.
    const TUserRole cashier = AddRole(QStringLiteral("Kasjer"), {{Register, {upAdd}}});
    TUser jan = AddUser(QStringLiteral("jan"));
    jan.RoleIds = {cashier.Id};
    FUsers->Save(jan);
    const auto form = NewForm(jan);
    ShowTab(*form, form->PermissionsTab());
    TAppGridView *view = form->PermissionsView();
    EXPECT_EQ(Cell(view, 0, pcRoles).toString(), QStringLiteral("podgląd, dodawanie"));
    SortBy(view, pcFunction, true);
    // Record 1 now stands in the first row. The clicks below still name records, so 0 means
    // Register although it is drawn second; an editor that took the screen row for the record
    // would open Report.
    EXPECT_EQ(view->ViewRow(0).Record, 1);
    ClickCell(view, 0, pcGroup);
    QTest::keyClick(view->Site(), Qt::Key_Return);
    EXPECT_EQ(FEdited, QStringList{QStringLiteral("REVENUE_REGISTER|jan")});
    EXPECT_EQ(Cell(view, 0, pcEdit), QVariant(true));
    EXPECT_EQ(form->FocusedFunctionCode(), Register);
    // The editor answers with print alone, and the form completes it to view and print.
    FAnswer = {upPrint};
    DoubleClickCell(view, 1, pcGroup);
    EXPECT_EQ(FEdited.last(), QStringLiteral("RAPORT|jan"));
    EXPECT_EQ(form->GridPermissions(Report), (TUserPermissions{upView, upPrint}));

    // The button replaces the own sets and does not add to them: Register goes from view and edit
    // to view, Report from view and print to view.
    Click(form->GrantViewButton());
    EXPECT_EQ(form->GridPermissions(Register), TUserPermissions{upView});
    EXPECT_EQ(form->GridPermissions(Report), TUserPermissions{upView});
    Click(form->ClearPermissionsButton());
    EXPECT_EQ(form->GridPermissions(Register), TUserPermissions());
    EXPECT_EQ(Cell(view, 0, pcRoles).toString(), QStringLiteral("podgląd, dodawanie"));
    EXPECT_EQ(form->result(), 0);
    EXPECT_TRUE(Stored(QStringLiteral("jan")).Permissions.isEmpty()) << "nothing saved yet";
}

// The notice about an account without permissions is a question before the save.
TEST_F(UserForm, AnAccountWithoutPermissionsIsSavedOnlyWhenConfirmed)
{
    const auto form = NewForm(NewAccount());
    Type(form->LoginEdit(), QStringLiteral("jan"));
    Type(form->PasswordEdit(), QStringLiteral("x"));
    Type(form->PasswordConfirmEdit(), QStringLiteral("x"));
    // A "no" keeps the window open and nothing is stored. The status repeats the notice without
    // its question, in the warning colour and not as an error.
    FConfirm = false;
    Click(form->SaveButton());
    EXPECT_EQ(FQuestions,
              QStringList{QStringLiteral("Użytkownik nie ma żadnych uprawnień - po zalogowaniu nie "
                                         "zobaczy funkcji programu. Zapisać go mimo to?")});
    EXPECT_EQ(form->StatusText(), QStringLiteral("Użytkownik nie ma żadnych uprawnień - po "
                                                 "zalogowaniu nie zobaczy funkcji programu."));
    EXPECT_EQ(TextColorOf(form->StatusLabel()), TAppTheme::WarningColor());
    EXPECT_EQ(form->result(), 0);
    TUser user;
    EXPECT_FALSE(FUsers->FindByLogin(QStringLiteral("jan"), user));

    // The second save needs no retyping, so the refused one has left the login and both password
    // boxes filled.
    FConfirm = true;
    Click(form->SaveButton());
    EXPECT_EQ(form->result(), int(mrOk));
    EXPECT_TRUE(FUsers->FindByLogin(QStringLiteral("jan"), user));
}

TEST_F(UserForm, RolesAddTheirPermissionsOnlyWhileActive)
{
    auto form = NewForm(AddUser(QStringLiteral("jan")));
    ShowTab(*form, form->RolesTab());
    EXPECT_EQ(GridRowCount(form->RolesView()), 0);
    EXPECT_EQ(form->RolesView()->EmptyText(), QStringLiteral("<Brak pozycji>"));
    EXPECT_EQ(form->RolesHint()->text(),
              QStringLiteral("Brak ról. Role (nazwane zestawy uprawnień) utworzy administrator "
                             "przyciskiem „Role...” na liście użytkowników."));

    const TUserRole cashier = AddRole(QStringLiteral("Kasjer"), {{Register, {upAdd}}});
    TUserRole old = AddRole(QStringLiteral("Archiwum"), {{Report, {upPrint}}}, false);
    old.Description = QStringLiteral("dawne wydruki");
    FUsers->SaveRole(old);
    // The roles are added after the first form was loaded, so a new form is made to list them.
    form = NewForm(AddUser(QStringLiteral("ewa")));
    ShowTab(*form, form->RolesTab());
    EXPECT_EQ(GridGetValue(form->RolesView(), 0, 1).toString(),
              QStringLiteral("Archiwum (nieaktywna - nie daje uprawnień) - dawne wydruki"));
    // A click on the name just focuses the row and Space ticks it. If the click ticked it as well,
    // Space would take the tick away and RoleIds would be empty.
    ClickCell(form->RolesView(), 0, 1);
    QTest::keyClick(form->RolesView()->Site(), Qt::Key_Space);
    EXPECT_EQ(form->RoleIds(), TUserRoleIds{old.Id});
    EXPECT_EQ(form->RolePermissions(Report), TUserPermissions())
        << "an inactive role gives nothing";
    // In column 0, the tick box, one click is enough. The inactive role stays assigned beside the
    // active one, but its permissions are left out of the sum.
    ClickCell(form->RolesView(), 1, 0);
    EXPECT_EQ(form->RoleIds(), (TUserRoleIds{old.Id, cashier.Id}));
    EXPECT_EQ(GridGetValue(form->PermissionsView(), 0, pcRoles).toString(),
              QStringLiteral("podgląd, dodawanie"));
    QTest::keyClick(form->RolesView()->Site(), Qt::Key_Return);
    EXPECT_EQ(form->result(), 0) << "Enter in the roles list saves nothing";
}

// The lists of the editor cut their texts ("Kolvarina przych…" beside an empty "Z ról") and
// carried a group-by box they must not have. Every list shows its captions and texts whole at
// the window's size, at every scale, and none can be grouped.
TEST_F(UserForm, EveryListShowsItsTextsWholeAndNoneCanBeGrouped)
{
    UseTheProgramsCatalogue();
    // The long role and company names make the columns need more room than the short names used
    // elsewhere.
    const TUserRole cashier =
        AddRole(QStringLiteral("Kasjer sklepu internetowego"), {{Register, {upAdd}}});
    const TUserRole manager = AddRole(QStringLiteral("Kierownik"), {});
    TUser jan = AddUser(QStringLiteral("jan"));
    jan.RoleIds = {cashier.Id};
    jan.CompanyIds = {7};
    AddCompanyRole(jan.CompanyRoles, 7, manager.Id);
    FUsers->Save(jan);
    for (const int scale : TAppScale::Scales) {
        // The scale is set before the form is built, so the form lays itself out at that scale
        // from the start.
        TAppScale::SetScale(scale, false);
        const auto form =
            NewForm(jan, {{7, QStringLiteral("Kowalski i Wspólnicy spółka jawna"),
                           QStringLiteral("kowalski.wspolnicy@example.pl")},
                          {8, QStringLiteral("Nowak"), QStringLiteral("anna@example.pl")}});
        const std::string at = std::to_string(scale) + " %";
        const QList<QPair<QWidget *, QList<TAppGridView *>>> tabs = {
            {form->PermissionsTab(), {form->PermissionsView()}},
            {form->RolesTab(), {form->RolesView()}},
            {form->CompaniesTab(), {form->CompaniesView(), form->CompanyRolesView()}}};
        for (const auto &[tab, views] : tabs) {
            // The lists are measured with their tab open.
            ShowTab(*form, tab);
            for (TAppGridView *view : views) {
                const std::string name = at + " " + view->objectName().toStdString();
                // An empty list has no text that could be cut and would pass the next check
                // without proving anything.
                EXPECT_GT(view->RecordCount(), 0) << name;
                EXPECT_EQ(CutGridTextsAfterEvents(view), QStringList()) << name;
                EXPECT_FALSE(view->GroupPanel()->isVisible()) << name;
                EXPECT_FALSE(view->AllowGrouping()) << name;
            }
        }
    }
    // The scale belongs to the whole program and would carry over into later tests.
    TAppScale::SetScale(100, false);
}

TEST_F(UserForm, CompaniesAreChosenOneByOneAndKeptRolesAreShownGreyed)
{
    const TUserRole cashier = AddRole(QStringLiteral("Kasjer"), {{Register, {upAdd}}});
    const auto form = NewForm(AddUser(QStringLiteral("jan")));
    ShowTab(*form, form->CompaniesTab());
    TAppGridView *view = form->CompaniesView();
    EXPECT_TRUE(form->AllCompaniesCheck()->isChecked());
    EXPECT_EQ(Cell(view, 0, ccAccess), QVariant(true));
    EXPECT_EQ(Cell(view, 1, ccAccess), QVariant(true));
    // While access to all companies is ticked, each row shows a tick and single rows cannot be
    // changed. Trying it with Space gives a plain notice, not an error.
    EXPECT_FALSE(form->CompanyAccessButton()->isEnabled());
    ClickCell(view, 1, ccName);
    QTest::keyClick(view->Site(), Qt::Key_Space);
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Odznacz „Dostęp do wszystkich firm”, aby wybrać firmy użytkownika."));
    EXPECT_FALSE(form->StatusIsError());
    EXPECT_EQ(form->CompanyRolesLabel()->text(),
              QStringLiteral("Role w firmie Nowak (oprócz ról z zakładki „Role”):"));

    // A role in the focused company, then access given to the other company only.
    ClickCell(form->CompanyRolesView(), 0, 0);
    // The roles list belongs to the focused company, which is record 1, so the stored pair starts
    // with its id, 8.
    EXPECT_EQ(form->CompanyRoles(), (TUserCompanyRoles{{8, cashier.Id}}));
    EXPECT_EQ(Cell(view, 1, ccRoles).toString(), QStringLiteral("Kasjer"));
    // Unticking does not turn the shown ticks into a choice: the rows go blank and companies are
    // picked from none, first 7 by Enter.
    Click(form->AllCompaniesCheck());
    EXPECT_FALSE(form->AllCompaniesCheck()->isChecked());
    EXPECT_EQ(Cell(view, 1, ccAccess), QVariant(false));
    ClickCell(view, 0, ccName);
    QTest::keyClick(view->Site(), Qt::Key_Return);
    EXPECT_EQ(form->CompanyIds(), TUserRoleIds{7});
    EXPECT_EQ(form->result(), 0) << "Enter toggles and saves nothing";

    const TAppGridColumn *roles = view->ColumnsByCreation().at(ccRoles);
    QString hint;
    // Company 8 holds a role but has no access, so its roles cell is greyed and the hint comes
    // back through the pointer. Giving access, by the double click below, removes the grey without
    // touching the role.
    EXPECT_TRUE(view->IsCellDimmed(1, roles, &hint));
    EXPECT_EQ(hint, QStringLiteral("Użytkownik nie ma dostępu do tej firmy: role w niej zostają "
                                   "zapisane, ale nie działają, dopóki nie dostanie dostępu."));
    EXPECT_FALSE(view->IsCellDimmed(0, roles));
    DoubleClickCell(view, 1, ccName);
    EXPECT_EQ(form->CompanyIds(), (TUserRoleIds{7, 8})) << "a double click gives access";
    EXPECT_FALSE(view->IsCellDimmed(1, roles));
    Click(form->CompanyAccessButton());
    EXPECT_EQ(form->CompanyIds(), TUserRoleIds{7});
    EXPECT_FALSE(form->CompanyRolesView()->isEnabled()) << "no access: its roles cannot change";
    EXPECT_TRUE(form->CompaniesHint()->text().endsWith(hint));

    ClickCell(view, 0, ccName);
    Click(form->CompanyAccessButton());
    // The last company has just been taken away and "all companies" is off, so the account would
    // have access to none. The save is refused and the tab to correct stays in front.
    Click(form->SaveButton());
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Zaznacz firmy, do których użytkownik ma dostęp, albo „Dostęp do "
                             "wszystkich firm” (zakładka „Firmy”)."));
    EXPECT_EQ(form->Tabs()->currentWidget(), form->CompaniesTab());
    // Two clicks switch access to all on and off again. The form must not fill the choice with
    // every company on the way.
    Click(form->AllCompaniesCheck());
    Click(form->AllCompaniesCheck());
    EXPECT_TRUE(form->CompanyIds().isEmpty()) << "the emptied choice stays empty";
    Click(form->AllCompaniesCheck());
    Click(form->SaveButton());
    ASSERT_EQ(form->result(), int(mrOk)) << form->StatusText().toStdString();
    // The role in company 8 has survived all changes of access and is stored.
    EXPECT_EQ(Stored(QStringLiteral("jan")).CompanyRoles, (TUserCompanyRoles{{8, cashier.Id}}));

    Click(form->AdminCheck());
    EXPECT_TRUE(form->CompaniesHint()->text().startsWith(
        QStringLiteral("Administrator ma dostęp do wszystkich firm")));
}

TEST_F(UserForm, WithoutCompaniesTheTabIsHiddenAndTheNotesHaveTheirLimit)
{
    const auto form = NewForm(AddUser(QStringLiteral("jan")), {});
    // The tab is hidden, not removed, so it keeps index 3.
    EXPECT_EQ(form->Tabs()->indexOf(form->CompaniesTab()), 3);
    EXPECT_FALSE(form->Tabs()->isTabVisible(3));
    EXPECT_EQ(TAppMemoLimit::MaxLength(form->NotesEdit()), 1000);
    form->NotesEdit()->setFocus();
    // The text is one character over the limit and arrives by pasting, which has to be cut to 1000
    // like typed text. A plain text box has no length limit of its own in Qt, hence the separate
    // limiter.
    QApplication::clipboard()->setText(QString(1001, QLatin1Char('u')));
    QTest::keyClick(form->NotesEdit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form->NotesEdit()->toPlainText().size(), 1000);
    for (QLineEdit *edit : {form->LoginEdit(), form->PasswordEdit(), form->PasswordConfirmEdit()})
        EXPECT_EQ(edit->maxLength(), 50);
    EXPECT_EQ(form->FullNameEdit()->maxLength(), 100);
    EXPECT_EQ(form->EmailEdit()->maxLength(), 100);
}

// Who is no active administrator may look but not save; rights taken away meanwhile stop the
// save, and nothing is written.
TEST_F(UserForm, ASaveByWhoIsNoActiveAdministratorIsRefused)
{
    const TUser ewa = AddUser(QStringLiteral("ewa"));
    TUser jan = AddUser(QStringLiteral("jan"));
    auto form = NewForm(jan);
    // The form reacts to a changed user id even after loading: the save is disabled and the reason
    // shown before anything is clicked.
    form->SetCurrentUserId(ewa.Id);
    EXPECT_FALSE(form->SaveButton()->isEnabled());
    EXPECT_EQ(form->StatusText(), UsersRefusalText());

    form = NewForm(jan);
    Type(form->FullNameEdit(), QStringLiteral("Jan Nowy"));
    // The rights disappear after the form was opened, while its save button is still enabled, so
    // the refusal has to come from a check made during the save.
    DemoteAdminElsewhere();
    // The account has no permissions, so the question must be answered "yes"; otherwise a "no"
    // could be what stops the save.
    FConfirm = true;
    Click(form->SaveButton());
    EXPECT_EQ(form->StatusText(), UsersRefusalText());
    EXPECT_TRUE(form->StatusIsError());
    EXPECT_EQ(form->result(), 0);
    EXPECT_FALSE(form->SaveButton()->isEnabled());
    EXPECT_TRUE(Stored(QStringLiteral("jan")).FullName.isEmpty());
}

} // namespace
