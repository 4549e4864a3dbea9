/*
 * Lists the program's accounts and runs the commands on them: add, edit, delete, roles and
 * logged-in sessions. The constructor only builds the controls; Initialize must follow, as it
 * supplies the repository and the current user, decides FCanManage and loads the list. Each
 * command asks Recheck whether the account still has the right before it acts, and a refusal
 * empties the window. After a change LoadUsers reads users and roles again, FillGrid rewrites the
 * rows and UpdateCommands sets the buttons. Grid record n stands for FUsers[n], and everything
 * that turns the focus into a user relies on that.
 */
#include "uUsersForm.h"

#include "uUserAdministration.h"
#include "uUserForm.h"
#include "uUserFormParts.h"
#include "uUserRepository.h"
#include "uUserRolesForm.h"
#include "uUserSessionsForm.h"

#include <framework/uAppDialog.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGridSearch.h>
#include <framework/uAppGuard.h>
#include <framework/uAppTheme.h>
#include <framework/uFormat.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>

#include <memory>

namespace {

constexpr int ClientWidth = 860;
constexpr int ClientHeight = 520;
constexpr int ListHeight = 300;
constexpr int ButtonWidth = 110;
constexpr int SearchWidth = 200;

// Column numbers in the order in which the constructor creates the columns; SetCompanies also uses
// ucCompanies as an index, so a new column has to be added at the same place in both.
enum TUsersColumn {
    ucLogin,
    ucFullName,
    ucEmail,
    ucAdmin,
    ucActive,
    ucLastLogin,
    ucRoles,
    ucCompanies
};

} // namespace

TfrmUsers::TfrmUsers(QWidget *AOwner)
    : TAppCodeForm(AOwner, QStringLiteral("Użytkownicy programu"), QString())
{
    setObjectName(QStringLiteral("frmUsers"));
    resize(ClientWidth, ClientHeight);

    TAppLayoutGroup *list = AddGroup(Body(), QStringLiteral("Lista użytkowników"), ldVertical);
    list->SetAlignVert(avClient);
    TAppLayoutGroup *row = AddButtonRow(this, list);
    FbtnAdd = TAppCodeForm::AddButton(
        row, QStringLiteral("Dodaj"), aiAdd, [this] { AddUser(); }, ButtonWidth);
    FbtnAdd->setObjectName(QStringLiteral("btnAdd"));
    FbtnEdit = TAppCodeForm::AddButton(
        row, QStringLiteral("Edytuj"), aiSearch, [this] { EditUser(); }, ButtonWidth);
    FbtnEdit->setObjectName(QStringLiteral("btnEdit"));
    FbtnDelete = TAppCodeForm::AddButton(
        row, QStringLiteral("Usuń"), aiDelete, [this] { DeleteUser(); }, ButtonWidth);
    FbtnDelete->setObjectName(QStringLiteral("btnDelete"));
    FRolesButton = TAppCodeForm::AddButton(
        row, QStringLiteral("Role..."), aiSettings, [this] { EditRoles(); }, ButtonWidth);
    FRolesButton->setObjectName(QStringLiteral("btnRoles"));
    FRolesButton->setToolTip(
        QStringLiteral("Role - nazwane zestawy uprawnień przypisywane użytkownikom"));
    FSessionsButton = TAppCodeForm::AddButton(
        row, QStringLiteral("Zalogowani..."), aiUsers, [this] { ShowSessions(); },
        ButtonWidth + 20);
    FSessionsButton->setObjectName(QStringLiteral("btnSessions"));
    FSessionsButton->setToolTip(QStringLiteral(
        "Kto pracuje w programie, na którym komputerze - z możliwością wylogowania"));
    // Stays hidden until SetSessionsEditor supplies something for it to open.
    SetControlVisible(FSessionsButton, false);

    FtvUsers = AddGrid(list, ListHeight);
    FtvUsers->setObjectName(QStringLiteral("tvUsers"));
    FtvUsers->SetEmptyText(QStringLiteral("Brak użytkowników."));
    GridAddColumn(FtvUsers, QStringLiteral("Login"), TAppGridValueType::String, 140, false);
    GridAddColumn(FtvUsers, QStringLiteral("Imię i nazwisko"), TAppGridValueType::String, 200,
                  false);
    GridAddColumn(FtvUsers, QStringLiteral("E-mail"), TAppGridValueType::String, 180, false);
    AddCheckColumn(FtvUsers, QStringLiteral("Administrator"), 90);
    AddCheckColumn(FtvUsers, QStringLiteral("Aktywny"), 70);
    GridAddColumn(FtvUsers, QStringLiteral("Ostatnie logowanie"), TAppGridValueType::DateTime, 130,
                  false)
        ->SetNullText(QStringLiteral("nigdy"));
    GridAddColumn(FtvUsers, QStringLiteral("Role"), TAppGridValueType::String, 180, false);
    TAppGridColumn *companies =
        GridAddColumn(FtvUsers, QStringLiteral("Firmy"), TAppGridValueType::String, 180, false);
    // Shown by SetCompanies once there are companies to name.
    companies->SetVisible(false);
    FtvUsers->SetShowGroupByBox(false);
    FtvUsers->SetAllowGrouping(false);
    FGridSearch = new TAppGridSearch(this, row, {FtvUsers}, SearchWidth);
    connect(FtvUsers, &TAppGridView::FocusedRecordChanged, this, [this] { UpdateCommands(); });
    FtvUsers->OnCellDblClick = [this](TAppGridView *, const TAppGridHit &AHit,
                                      Qt::MouseButton AButton, Qt::KeyboardModifiers,
                                      bool &AHandled) {
        // Clicks outside data rows, or with another button, are left unhandled for the grid to
        // deal with.
        if (AButton != Qt::LeftButton || !AHit.IsDataRow())
            return;
        AHandled = true;
        Guarded([this] { EditUser(); });
    };
    FtvUsers->OnKeyDown = [this](TAppGridView *, QKeyEvent *AKey, bool &AHandled) {
        if (!IsPlainEnter(AKey))
            return;
        // Marked as handled whatever EditUser returns, so a refused or cancelled edit does not
        // pass the same Enter on.
        AHandled = true;
        Guarded([this] { EditUser(); });
    };

    FbtnClose = AddFooterButton(QStringLiteral("Zamknij"), aiCancel, nullptr, mrCancel);
    FbtnClose->setObjectName(QStringLiteral("btnClose"));

    // The default editor reads FRepository, FCurrentUser and FCompanies when it is called, not
    // now, so it works with what Initialize and SetCompanies store later.
    Editor = [this](TUser &AUser) {
        return TfrmUser::Execute(AUser, FRepository, [this](TfrmUser &AForm) {
            AForm.SetCurrentUserId(FCurrentUser.Id);
            AForm.SetCompanies(FCompanies);
        });
    };
    Confirm = [](const QString &AMessage) {
        return TAppDialog::Confirm(AMessage, QString(), false, QString());
    };
    RolesEditor = [this] { TfrmUserRoles::Execute(FRepository, FCurrentUser); };
    UpdateCommands();
}

// The caller receives the window and shows it. ARepository and ALock are kept as plain pointers,
// so both must outlive the window, while the sessions callback holds its own copy of the current
// user.
TfrmUsers *TfrmUsers::CreateForProgram(TUserRepository *ARepository, const TUser &ACurrentUser,
                                       const TUserCompanyInfos &ACompanies, TUserSessionLock *ALock,
                                       QWidget *AOwner)
{
    TAppTheme::Initialize();
    // Initialize and SetCompanies may raise; until release() hands the form over, the unique_ptr
    // deletes it in that case.
    std::unique_ptr<TfrmUsers> form(new TfrmUsers(AOwner));
    form->Initialize(ARepository, ACurrentUser);
    form->SetCompanies(ACompanies);
    if (ALock)
        form->SetSessionsEditor([ALock, ARepository, ACurrentUser] {
            TfrmUserSessions::Execute(ALock, ACurrentUser, ARepository);
        });
    return form.release();
}

// Sets neither companies nor a sessions editor, so in this window the company column and the
// sessions button stay hidden.
void TfrmUsers::Execute(TUserRepository *ARepository, const TUser &ACurrentUser)
{
    TAppTheme::Initialize();
    TfrmUsers form;
    form.Initialize(ARepository, ACurrentUser);
    if (Exec)
        Exec(form);
    else
        form.exec();
}

void TfrmUsers::Initialize(TUserRepository *ARepository, const TUser &ACurrentUser)
{
    FRepository = ARepository;
    FCurrentUser = ACurrentUser;
    SetTitle(QStringLiteral("Użytkownicy programu"),
             QStringLiteral("Zalogowany: ") + UserDisplayName(ACurrentUser));
    // A missing repository counts as no right, which also keeps LoadUsers from using the null
    // pointer.
    FCanManage = FRepository && TUserAdministration(FRepository, FCurrentUser).Allows();
    LoadUsers(0);
}

bool TfrmUsers::CanManage() const
{
    return FCanManage;
}

void TfrmUsers::LoadUsers(int ASelectId)
{
    // Read before the list changes under the grid's focused row.
    const int focused = SelectedUserId();
    if (FCanManage) {
        // Roles are read along with the users, because FillGrid turns each user's role ids into
        // names from FRoles.
        FUsers = FRepository->GetUsers(false);
        FRoles = FRepository->GetRoles(false);
    } else {
        FUsers.clear();
        FRoles.clear();
    }
    FillGrid();
    // The chosen user, else the one focused before; when gone, the first row.
    const int chosen = ASelectId != 0 ? ASelectId : focused;
    if (FCanManage && chosen != 0 && !SelectUser(chosen) && !FUsers.isEmpty())
        FtvUsers->FocusViewRow(0);
    if (!FCanManage)
        SetStatus(UsersRefusalText(), TAppStatusKind::Error);
    UpdateCommands();
}

// False when the id is not in FUsers and also when the grid does not focus the record; LoadUsers
// then falls back to the first row.
bool TfrmUsers::SelectUser(int AId)
{
    const int index = IndexOfUser(FUsers, AId);
    const bool found = index >= 0 && FtvUsers->FocusRecord(index);
    UpdateCommands();
    return found;
}

// Returns 0 without a focused user, the same value that LoadUsers takes as no particular choice.
int TfrmUsers::SelectedUserId() const
{
    const int index = SelectedIndex();
    return index >= 0 ? FUsers.at(index).Id : 0;
}

bool TfrmUsers::AddUser()
{
    if (!FCanManage || !Recheck(QStringLiteral("dodanie użytkownika")))
        return false;
    TUser user;
    ClearUser(user);
    // Set after ClearUser so that the clearing cannot undo it.
    user.MustChangePassword = true;
    if (!Editor || !Editor(user))
        return false;
    // The editor works on this object by reference, and the id it leaves there selects the new
    // row. If the id were still 0, the user focused before would keep the focus.
    LoadUsers(user.Id);
    SetStatus(Format(QStringLiteral("Dodano użytkownika %s."), {user.Login}),
              TAppStatusKind::Success);
    return true;
}

bool TfrmUsers::EditUser()
{
    const int index = SelectedIndex();
    if (!FCanManage || index < 0)
        return false;
    // A copy, not a reference: Recheck can empty FUsers and LoadUsers replaces it, yet the login
    // is still needed for the message at the end.
    TUser user = FUsers.at(index);
    if (!Recheck(Format(QStringLiteral("zmiana użytkownika %s"), {user.Login})))
        return false;
    if (!Editor || !Editor(user))
        return false;
    LoadUsers(user.Id);
    SetStatus(Format(QStringLiteral("Zapisano użytkownika %s."), {user.Login}),
              TAppStatusKind::Success);
    return true;
}

// Goes from the cheapest test to the final one: own account, question, stored right, deletion.
// False means that nothing was deleted and covers a cancelled question as well as a refusal.
bool TfrmUsers::DeleteUser()
{
    const int index = SelectedIndex();
    if (!FCanManage || index < 0)
        return false;
    const TUser user = FUsers.at(index);
    // UpdateCommands disables the button for the own account too, but this method can be called
    // without the button.
    if (user.Id == FCurrentUser.Id) {
        SetStatus(QStringLiteral("Nie możesz usunąć własnego konta."), TAppStatusKind::Error);
        return false;
    }
    if (!Confirm
        || !Confirm(Format(QStringLiteral("Usunąć użytkownika %s wraz z jego uprawnieniami?"),
                           {UserDisplayName(user)})))
        return false;
    // Asked after the question, since the right may be withdrawn while it is open.
    if (!Recheck(Format(QStringLiteral("usunięcie użytkownika %s"), {user.Login})))
        return false;
    QString message;
    if (!TUserAdministration(FRepository, FCurrentUser).DeleteUser(user, message)) {
        SetStatus(message, TAppStatusKind::Error);
        return false;
    }
    // The focus still points at the deleted user here, so LoadUsers does not find that id in the
    // new list and goes to the first row.
    LoadUsers(0);
    SetStatus(Format(QStringLiteral("Usunięto użytkownika %s."), {user.Login}),
              TAppStatusKind::Success);
    return true;
}

bool TfrmUsers::EditRoles()
{
    if (!FCanManage || !Recheck(QString()))
        return false;
    // The user is remembered by id, because the reload may put the same user at another index. The
    // reload itself is needed for the role names in the grid, which may have changed in the
    // editor.
    const int selected = SelectedUserId();
    if (RolesEditor)
        RolesEditor();
    LoadUsers(selected);
    return true;
}

// Does not reload the users afterwards, unlike EditRoles.
bool TfrmUsers::ShowSessions()
{
    if (!FCanManage || !FSessionsEditor || !Recheck(QString()))
        return false;
    FSessionsEditor();
    return true;
}

void TfrmUsers::SetCompanies(const TUserCompanyInfos &ACompanies)
{
    FCompanies = ACompanies;
    // Looks the column up by creation order, which is what ucCompanies counts.
    FtvUsers->ColumnsByCreation().at(ucCompanies)->SetVisible(!FCompanies.isEmpty());
    // The company names in the rows come from FCompanies, so they are written again; FUsers is
    // unchanged and the focused user stays.
    FillGrid();
}

void TfrmUsers::SetSessionsEditor(const std::function<void()> &AEditor)
{
    FSessionsEditor = AEditor;
    // An empty function hides the button again, and ShowSessions refuses to run without one.
    SetControlVisible(FSessionsButton, bool(AEditor));
    UpdateCommands();
}

QWidget *TfrmUsers::InitialFocusControl() const
{
    return FtvUsers->Site();
}

void TfrmUsers::keyPressEvent(QKeyEvent *AEvent)
{
    // Enter anywhere inside the list edits the focused user.
    if (IsPlainEnter(AEvent) && IsInside(focusWidget(), FtvUsers)) {
        // Accepted and not passed on, so the base form does not act on the same Enter as well.
        AEvent->accept();
        Guarded([this] { EditUser(); });
        return;
    }
    TAppCodeForm::keyPressEvent(AEvent);
}

// The logged-in account as stored now; a refusal empties the list as for anybody else.
bool TfrmUsers::Recheck(const QString &AAction)
{
    if (TUserAdministration(FRepository, FCurrentUser).Allows(AAction))
        return true;
    // Cleared before LoadUsers, which then empties both lists, shows the refusal and disables the
    // commands. Only Initialize can set the flag again, so a refused window stays refused. Indexes
    // and references into FUsers taken before the call are no longer valid after it.
    FCanManage = false;
    LoadUsers(0);
    return false;
}

void TfrmUsers::FillGrid()
{
    // When LoadUsers calls, FUsers is already new while the grid still has the old focus, so this
    // may name a different user: with row 2 focused and its user deleted, it is the one who moved
    // up into row 2. LoadUsers corrects that by selecting its own remembered id afterwards.
    const int focused = SelectedUserId();
    FtvUsers->BeginUpdate();
    GridSetRowCount(FtvUsers, int(FUsers.size()));
    for (int row = 0; row < FUsers.size(); ++row) {
        const TUser &user = FUsers.at(row);
        GridSetValue(FtvUsers, row, ucLogin, user.Login);
        GridSetValue(FtvUsers, row, ucFullName, user.FullName);
        GridSetValue(FtvUsers, row, ucEmail, user.Email);
        GridSetValue(FtvUsers, row, ucAdmin, user.IsAdmin);
        GridSetValue(FtvUsers, row, ucActive, user.IsActive);
        // A user who has never logged in has no valid date; the empty value makes the column show
        // its null text, "nigdy".
        GridSetValue(FtvUsers, row, ucLastLogin,
                     user.LastLoginAt.isValid() ? QVariant(user.LastLoginAt) : QVariant());
        GridSetValue(FtvUsers, row, ucRoles, RoleNamesText(FRoles, user.RoleIds));
        // For an administrator the assigned company ids are ignored and the text says that all
        // companies apply.
        GridSetValue(FtvUsers, row, ucCompanies,
                     user.IsAdmin ? QStringLiteral("wszystkie (administrator)")
                                  : CompanyNamesText(FCompanies, user.CompanyIds));
    }
    FtvUsers->EndUpdate();
    // The row that had the focus keeps it; otherwise the first, so that the commands on a user
    // can be used at once.
    const int index = IndexOfUser(FUsers, focused);
    if (index < 0 || !FtvUsers->FocusRecord(index)) {
        if (FUsers.isEmpty())
            FtvUsers->ClearFocus();
        else
            FtvUsers->FocusViewRow(0);
    }
    UpdateCommands();
}

void TfrmUsers::UpdateCommands()
{
    const int index = SelectedIndex();
    SetControlEnabled(FbtnAdd, FCanManage);
    SetControlEnabled(FbtnEdit, FCanManage && index >= 0);
    // The index test comes first because FUsers.at needs a valid index. The own account can be
    // edited but not deleted.
    SetControlEnabled(FbtnDelete,
                      FCanManage && index >= 0 && FUsers.at(index).Id != FCurrentUser.Id);
    SetControlEnabled(FRolesButton, FCanManage);
    SetControlEnabled(FSessionsButton, FCanManage);
}

int TfrmUsers::SelectedIndex() const
{
    // The grid and FUsers can differ in length for a moment: if a reload shrinks FUsers from 5
    // users to 2 while record 4 is still focused, the range check gives -1 instead of an index
    // past the end.
    const int record = FtvUsers->FocusedRecordIndex();
    return record >= 0 && record < FUsers.size() ? record : -1;
}

// Runs what the grid callbacks and the key handler start, and has GuardSlot report a failure as an
// error in the status.
void TfrmUsers::Guarded(const std::function<void()> &ABody)
{
    GuardSlot([this](const QString &AText) { SetStatus(AText, TAppStatusKind::Error); }, ABody);
}
