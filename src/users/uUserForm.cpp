/*
 * Shows one user account in a tabbed modal dialog and lets its data, permissions, roles and
 * company access be edited and saved. FEditor holds the account being edited, and the widgets are
 * views of it: actions on permissions, roles and companies change FEditor first and then redraw
 * the affected lists through the Show methods. Plain fields travel the other way, from the widgets
 * through EditorChange and ReadFields into FEditor. FUpdating is raised while code fills widgets,
 * so that handlers testing it do not mistake a redraw for user input. Execute sets the repository,
 * runs the caller's configuration, loads the user and hands the edited copy back when the dialog
 * ends with mrOk.
 */
#include "uUserForm.h"

#include "uUserAdministration.h"
#include "uUserFormParts.h"
#include "uUserPermissionForm.h"

#include <framework/uAppCheckList.h>
#include <framework/uAppDialog.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGuard.h>
#include <framework/uAppLayout.h>
#include <framework/uAppMemoLimit.h>
#include <framework/uAppTheme.h>
#include <framework/uFormat.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTreeView>

namespace {

constexpr int ClientWidth = 860;
constexpr int ClientHeight = 600;
constexpr int LoginLength = 50;
constexpr int PasswordLength = 50;
constexpr int NameLength = 100;
constexpr int EmailLength = 100;
constexpr int NotesLength = 1000;
constexpr int NotesHeight = 90;
constexpr int PermissionButtonWidth = 150;
constexpr int PermissionWidth = 80;
constexpr int PermissionsHeight = 220;
constexpr int RolesHeight = 220;
constexpr int CompaniesHeight = 150;
constexpr int CompanyRolesHeight = 130;
constexpr int AccessButtonWidth = 150;

// The values are positions in creation order, so they must match the order of the GridAddColumn
// calls in BuildPermissionsTab: pcGroup is 0 and pcFunction is 1. The permission columns follow
// from FFirstPermissionColumn.
enum TPermissionColumn { pcGroup, pcFunction };
// Creation order of the columns in CreateCompaniesTab, from ccId = 0 to ccRoles = 4. Inserting a
// column there without changing this list would send values to the wrong cells and break the
// lookup by id.
enum TCompanyColumn { ccId, ccAccess, ccName, ccIdentity, ccRoles };

const QString NewUserTitle = QStringLiteral("(nowy użytkownik)");
// Appended to the role name in both the general role list and the list of roles in a company, so
// an inactive role reads the same in each.
const QString InactiveRoleSuffix = QStringLiteral(" (nieaktywna - nie daje uprawnień)");
// Serves both as the hint of a greyed roles cell and as an addition to the text under the company
// lists.
const QString DormantRolesHint = QStringLiteral(
    "Użytkownik nie ma dostępu do tej firmy: role w niej zostają zapisane, ale nie działają, dopóki nie dostanie dostępu.");

// An invalid moment yields AEmpty, which lets the caller choose the wording: a dash for creation
// and modification, "nigdy" for the last login. In the pattern MM is the month and mm the minutes.
QString MomentText(const QDateTime &AMoment, const QString &AEmpty)
{
    return AMoment.isValid() ? AMoment.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : AEmpty;
}

} // namespace

// The data tab is built first because UpdatePermissionButtons, ShowPermissions and
// ShowCompanyRoles read its administrator check box.
TfrmUser::TfrmUser(QWidget *AOwner)
    : TAppCodeForm(AOwner, QStringLiteral("Użytkownik programu"), QString())
{
    setObjectName(QStringLiteral("frmUser"));
    resize(ClientWidth, ClientHeight);
    TitleLabel()->setText(NewUserTitle);
    // Default question used by Save; it can be replaced from outside. Save treats an empty Confirm
    // as a refusal, so clearing it blocks saving an account without permissions.
    Confirm = [](const QString &AQuestion) {
        return TAppDialog::Confirm(AQuestion, QString(), false, QStringLiteral("Zapisz"));
    };

    FTabs = AddGroup(Body(), QString(), ldTabbed);
    FTabs->SetAlignVert(avClient);
    FDataTab = AddGroup(FTabs, QStringLiteral("Dane użytkownika"), ldHorizontal);
    BuildDataTab(FDataTab);
    FPermissionsTab = AddGroup(FTabs, QStringLiteral("Uprawnienia"), ldVertical);
    BuildPermissionsTab(FPermissionsTab);
    CreateRolesTab(FTabs);
    CreateCompaniesTab(FTabs);

    // The button carries mrOk, and a failed Save replaces that result with mrNone. Without this,
    // Execute would take the refused save for a success and copy the data to its caller.
    FbtnSave = AddFooterButton(
        QStringLiteral("Zapisz"), aiSave,
        [this] {
            if (!Save())
                SetModalResult(mrNone);
        },
        mrOk);
    FbtnSave->setObjectName(QStringLiteral("btnSave"));
    FbtnSave->setDefault(true);
    QPushButton *cancel = AddFooterButton(QStringLiteral("Anuluj"), aiCancel, nullptr, mrCancel);
    cancel->setObjectName(QStringLiteral("btnCancel"));

    // Loading a cleared user runs the whole chain of Show methods once, so hints, buttons and
    // lists are in a consistent state before a caller loads a real account.
    TUser user;
    ClearUser(user);
    LoadUser(user);
}

// Two panels share the page width: logon and personal data on the left, account status, dates and
// notes on the right. The widgets are only created here; ShowEditors and ShowInformation fill
// them.
void TfrmUser::BuildDataTab(TAppLayoutGroup *APage)
{
    TAppLayoutGroup *left = AddPanel(APage, ldVertical);
    left->SetAlignHorz(ahClient);
    TAppLayoutGroup *logon = AddGroup(left, QStringLiteral("Logowanie"), ldVertical);
    FedLogin = AddText(logon, QStringLiteral("Login:"), LoginLength, 0);
    FedLogin->setObjectName(QStringLiteral("edLogin"));
    FedPassword = AddText(logon, QStringLiteral("Hasło:"), PasswordLength, 0);
    FedPassword->setObjectName(QStringLiteral("edPassword"));
    FedPassword->setEchoMode(QLineEdit::Password);
    FedPasswordConfirm = AddText(logon, QStringLiteral("Powtórz hasło:"), PasswordLength, 0);
    FedPasswordConfirm->setObjectName(QStringLiteral("edPasswordConfirm"));
    FedPasswordConfirm->setEchoMode(QLineEdit::Password);
    FlblPasswordHint = AddLabel(logon, QString(), true);
    FlblPasswordHint->setObjectName(QStringLiteral("lblPasswordHint"));
    TAppLayoutGroup *person = AddGroup(left, QStringLiteral("Dane osobowe"), ldVertical);
    FedFullName = AddText(person, QStringLiteral("Imię i nazwisko:"), NameLength, 0);
    FedFullName->setObjectName(QStringLiteral("edFullName"));
    FedEmail = AddText(person, QStringLiteral("E-mail:"), EmailLength, 0);
    FedEmail->setObjectName(QStringLiteral("edEmail"));

    TAppLayoutGroup *right = AddPanel(APage, ldVertical);
    right->SetAlignHorz(ahClient);
    TAppLayoutGroup *status = AddGroup(right, QStringLiteral("Status konta"), ldVertical);
    FchkActive = AddCheck(status, QStringLiteral("Konto aktywne"));
    FchkActive->setObjectName(QStringLiteral("chkActive"));
    FchkAdmin = AddCheck(
        status, QStringLiteral("Administrator (wszystkie uprawnienia, zarządzanie użytkownikami)"));
    FchkAdmin->setObjectName(QStringLiteral("chkAdmin"));
    FchkMustChangePassword =
        AddCheck(status, QStringLiteral("Zmiana hasła przy następnym logowaniu"));
    FchkMustChangePassword->setObjectName(QStringLiteral("chkMustChangePassword"));
    TAppLayoutGroup *information = AddGroup(right, QStringLiteral("Informacje"), ldVertical);
    FlblCreated = AddLabel(information, QString(), false);
    FlblCreated->setObjectName(QStringLiteral("lblCreated"));
    FlblModified = AddLabel(information, QString(), false);
    FlblModified->setObjectName(QStringLiteral("lblModified"));
    FlblLastLogin = AddLabel(information, QString(), false);
    FlblLastLogin->setObjectName(QStringLiteral("lblLastLogin"));
    TAppLayoutGroup *notes = AddGroup(right, QStringLiteral("Uwagi"), ldVertical);
    FmmNotes = AddMemo(notes, QString(), NotesHeight);
    FmmNotes->setObjectName(QStringLiteral("mmNotes"));
    // QPlainTextEdit has no maximum length of its own, unlike QLineEdit, so the limit is attached
    // separately.
    TAppMemoLimit::Attach(FmmNotes, NotesLength);

    // Each lambda captures its own widget, so EditorChange learns which control changed without
    // calling sender(). It needs that to recognise the administrator box.
    for (QLineEdit *edit : {FedLogin, FedPassword, FedPasswordConfirm, FedFullName, FedEmail})
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { EditorChange(edit); });
    for (QCheckBox *check : {FchkActive, FchkAdmin, FchkMustChangePassword})
        connect(check, &QCheckBox::toggled, this, [this, check] { EditorChange(check); });
    connect(FmmNotes, &QPlainTextEdit::textChanged, this, [this] { EditorChange(FmmNotes); });
}

// The grid shows one row per program function, in the order of FEditor.Functions(). The handlers
// and FocusedFunctionRow use the record index directly as the index into that list.
void TfrmUser::BuildPermissionsTab(TAppLayoutGroup *APage)
{
    TAppLayoutGroup *row = AddButtonRow(this, APage);
    FbtnPermissionEdit = AddButton(
        row, QStringLiteral("Edytuj"), aiEdit, [this] { EditPermission(); }, PermissionButtonWidth);
    FbtnPermissionEdit->setObjectName(QStringLiteral("btnPermissionEdit"));
    FbtnGrantAll = AddButton(
        row, QStringLiteral("Wszystkie"), aiAdd, [this] { GrantAll(); }, PermissionButtonWidth);
    FbtnGrantAll->setObjectName(QStringLiteral("btnGrantAll"));
    FbtnGrantView = AddButton(
        row, QStringLiteral("Tylko podgląd"), aiSearch, [this] { GrantViewOnly(); },
        PermissionButtonWidth);
    FbtnGrantView->setObjectName(QStringLiteral("btnGrantView"));
    FbtnClearPermissions = AddButton(
        row, QStringLiteral("Wyczyść"), aiDelete, [this] { ClearPermissions(); },
        PermissionButtonWidth);
    FbtnClearPermissions->setObjectName(QStringLiteral("btnClearPermissions"));

    FtvPermissions = AddGrid(APage, PermissionsHeight);
    FtvPermissions->setObjectName(QStringLiteral("tvPermissions"));
    FtvPermissions->SetShowGroupByBox(false);
    FtvPermissions->SetAllowGrouping(false);
    FtvPermissions->SetEmptyText(QStringLiteral("Brak funkcji programu do nadania uprawnień."));
    GridAddColumn(FtvPermissions, QStringLiteral("Grupa"), TAppGridValueType::String, 140, false);
    GridAddColumn(FtvPermissions, QStringLiteral("Funkcja programu"), TAppGridValueType::String,
                  220, false);
    // The columns of sending and receiving are shown by ShowPermissions, as the catalogue says.
    FFirstPermissionColumn = AddPermissionColumns(FtvPermissions, PermissionWidth, true, true);
    // This column has to come right after the permission columns, because ShowPermissions computes
    // its position as FFirstPermissionColumn + UserPermissionCount.
    GridAddColumn(FtvPermissions, QStringLiteral("Z ról"), TAppGridValueType::String, 200, false);
    // Moving to another row can enable or disable the edit button, which requires a focused
    // function.
    connect(FtvPermissions, &TAppGridView::FocusedRecordChanged, this,
            [this] { UpdatePermissionButtons(); });
    FtvPermissions->OnCellDblClick = [this](TAppGridView *, const TAppGridHit &AHit,
                                            Qt::MouseButton AButton, Qt::KeyboardModifiers,
                                            bool &AHandled) {
        // A double click outside a data row, for example on a header, is left unhandled so that
        // the grid can deal with it.
        if (AButton != Qt::LeftButton || !AHit.IsDataRow())
            return;
        AHandled = true;
        Guarded([this] { EditPermission(); });
    };
    // Enter on a row does the same as a double click or the edit button. Marking the key as
    // handled keeps it from being processed further by the grid.
    FtvPermissions->OnKeyDown = [this](TAppGridView *, QKeyEvent *AKey, bool &AHandled) {
        if (!IsPlainEnter(AKey))
            return;
        AHandled = true;
        Guarded([this] { EditPermission(); });
    };
    FlblPermissionsHint = AddLabel(APage, QString(), true);
    FlblPermissionsHint->setObjectName(QStringLiteral("lblPermissionsHint"));
}

// Row n of this check list stands for Roles().at(n), an order that ShowRoles establishes and the
// change handler relies on.
void TfrmUser::CreateRolesTab(TAppLayoutGroup *ATabs)
{
    FRolesTab = AddGroup(ATabs, QStringLiteral("Role"), ldVertical);
    FRolesView = AddGrid(FRolesTab, RolesHeight);
    FRolesView->setObjectName(QStringLiteral("tvRoles"));
    TAppCheckList::Configure(FRolesView, QStringLiteral("Rola"));
    // SetChecked calls made by ShowRoles and SetRoleAssigned run with FUpdating raised and are
    // ignored here. The range check covers a row that has no matching role.
    TAppCheckList::SetOnChange(FRolesView, [this](int ARow, bool AChecked) {
        if (FUpdating || ARow < 0 || ARow >= Roles().size())
            return;
        Guarded([this, ARow, AChecked] { SetRoleAssigned(Roles().at(ARow).Id, AChecked); });
    });
    FRolesHint = AddLabel(FRolesTab, QString(), true);
    FRolesHint->setObjectName(QStringLiteral("lblRolesHint"));
}

// The upper grid lists companies, and the lower check list shows the roles held in the company
// focused above. A change of focus therefore redraws the lower list.
void TfrmUser::CreateCompaniesTab(TAppLayoutGroup *ATabs)
{
    FCompaniesTab = AddGroup(ATabs, QStringLiteral("Firmy"), ldVertical);
    FAllCompaniesCheck = AddCheck(
        FCompaniesTab, QStringLiteral("Dostęp do wszystkich firm (także dodanych później)"));
    FAllCompaniesCheck->setObjectName(QStringLiteral("chkAllCompanies"));
    // ShowCompanies sets this box from FEditor with FUpdating raised; without the test, that
    // redraw would call SetAllCompanies, which calls ShowCompanies again.
    connect(FAllCompaniesCheck, &QCheckBox::toggled, this, [this](bool AChecked) {
        if (!FUpdating)
            Guarded([this, AChecked] { SetAllCompanies(AChecked); });
    });

    FCompaniesView = AddGrid(FCompaniesTab, CompaniesHeight);
    FCompaniesView->setObjectName(QStringLiteral("tvCompanies"));
    FCompaniesView->SetShowGroupByBox(false);
    FCompaniesView->SetAllowGrouping(false);
    // The company id is kept in the grid as the key by which FocusedCompanyId and FocusCompany
    // find a row.
    GridAddColumn(FCompaniesView, QStringLiteral("Id"), TAppGridValueType::Integer, 0, true);
    AddCheckColumn(FCompaniesView, QStringLiteral("Dostęp"), 60);
    GridAddColumn(FCompaniesView, QStringLiteral("Firma"), TAppGridValueType::String, 180, false);
    GridAddColumn(FCompaniesView, QStringLiteral("NIP / e-mail"), TAppGridValueType::String, 140,
                  false);
    GridAddColumn(FCompaniesView, QStringLiteral("Role w firmie"), TAppGridValueType::String, 220,
                  false);
    // Roles kept for a company the user may not open are saved but do nothing: they are
    // shown greyed, with the reason, so that nobody takes them for working roles.
    FCompaniesView->OnCellStyle = [this](const TAppGridView *AView, int ARecord,
                                         const TAppGridColumn *AColumn, bool &ADimmed,
                                         QString &AHint) {
        // Columns are compared by their Id and taken from the creation order, so the ccRoles and
        // ccId constants keep their meaning here.
        if (AColumn->Id() != AView->ColumnsByCreation().at(ccRoles)->Id())
            return;
        const int id = AView->Value(ARecord, AView->ColumnsByCreation().at(ccId)).toInt();
        if (FEditor.HasDormantRoles(id)) {
            ADimmed = true;
            AHint = DormantRolesHint;
        }
    };
    // Focus moves caused by refilling the grid are skipped, because ShowCompanies calls
    // ShowCompanyRoles itself once the final row is focused.
    connect(FCompaniesView, &TAppGridView::FocusedRecordChanged, this, [this] {
        if (!FUpdating)
            ShowCompanyRoles();
    });
    FCompaniesView->OnCellDblClick = [this](TAppGridView *, const TAppGridHit &AHit,
                                            Qt::MouseButton AButton, Qt::KeyboardModifiers,
                                            bool &AHandled) {
        if (AButton != Qt::LeftButton || !AHit.IsDataRow())
            return;
        AHandled = true;
        Guarded([this] { ToggleFocusedCompany(); });
    };
    // Space works here as well as Enter, since the focused row has a yes/no access value to
    // switch.
    FCompaniesView->OnKeyDown = [this](TAppGridView *, QKeyEvent *AKey, bool &AHandled) {
        if (!IsPlainEnter(AKey) && !IsPlainKey(AKey, Qt::Key_Space))
            return;
        AHandled = true;
        Guarded([this] { ToggleFocusedCompany(); });
    };

    FCompanyAccessButton = AddButton(
        FCompaniesTab, QStringLiteral("Dostęp tak / nie"), aiEdit,
        [this] { ToggleFocusedCompany(); }, AccessButtonWidth);
    FCompanyAccessButton->setObjectName(QStringLiteral("btnCompanyAccess"));
    FCompanyRolesLabel = AddLabel(FCompaniesTab, QString(), false);
    FCompanyRolesLabel->setObjectName(QStringLiteral("lblCompanyRoles"));
    FCompanyRolesView = AddGrid(FCompaniesTab, CompanyRolesHeight);
    FCompanyRolesView->setObjectName(QStringLiteral("tvCompanyRoles"));
    TAppCheckList::Configure(FCompanyRolesView, QStringLiteral("Rola w firmie"));
    // The company is read when the box is clicked, so the change goes to the company focused at
    // that moment. As in the role list, a row number is an index into Roles().
    TAppCheckList::SetOnChange(FCompanyRolesView, [this](int ARow, bool AChecked) {
        if (FUpdating || ARow < 0 || ARow >= Roles().size())
            return;
        Guarded([this, ARow, AChecked] {
            SetCompanyRole(FocusedCompanyId(), Roles().at(ARow).Id, AChecked);
        });
    });
    FCompaniesHint = AddLabel(FCompaniesTab, QString(), true);
    FCompaniesHint->setObjectName(QStringLiteral("lblCompaniesHint"));
}

// Returns true and overwrites AUser only if the dialog ended with mrOk; otherwise AUser keeps its
// old values. AConfigure may be empty.
bool TfrmUser::Execute(TUser &AUser, TUserRepository *ARepository,
                       const std::function<void(TfrmUser &AForm)> &AConfigure)
{
    TAppTheme::Initialize();
    TfrmUser form;
    // The repository and AConfigure come before LoadUser, so roles, companies or hooks set by the
    // caller are already in place when the account is drawn.
    form.SetRepository(ARepository);
    if (AConfigure)
        AConfigure(form);
    form.LoadUser(AUser);
    // A caller can set Exec to replace the modal loop; its return value is then judged exactly
    // like that of exec().
    const int result = Exec ? Exec(form) : form.exec();
    if (result != mrOk)
        return false;
    AUser = form.User();
    return true;
}

// The order matters. ShowEditors must precede ShowCompanies, whose hint depends on the
// administrator box, and the status is cleared before ShowSaveRight, which may put the refusal
// text there.
void TfrmUser::LoadUser(const TUser &AUser)
{
    FEditor.Load(AUser);
    ShowRoles();
    ShowEditors();
    ShowCompanies();
    SetStatus(QString());
    ShowSaveRight();
}

// Someone who is not an active administrator may look at the account but not save it.
void TfrmUser::ShowSaveRight()
{
    const bool allowed = FEditor.MaySave();
    SetControlEnabled(FbtnSave, allowed);
    // When saving is allowed, the status is cleared only if it still holds the refusal text, so
    // another message shown in the meantime is kept.
    if (!allowed)
        ShowFailure(UsersRefusalText());
    else if (StatusText() == UsersRefusalText())
        SetStatus(QString());
}

// Not const, because it first copies the current widget contents into FEditor; the result thus
// includes edits made up to this call.
TUser TfrmUser::User()
{
    ReadFields();
    return FEditor.User();
}

// Both the protection of one's own account and the right to save are worked out again, since
// either may change with the identity of the person at the program.
void TfrmUser::SetCurrentUserId(int AId)
{
    FEditor.SetCurrentUserId(AId);
    ShowOwnAccountProtection();
    ShowSaveRight();
}

TUserPermissions TfrmUser::GridPermissions(const QString &AFunctionCode) const
{
    return FEditor.GridPermissions(AFunctionCode);
}

// FEditor decides whether the change is accepted. On false the grid stays untouched, and on true
// only the row of this function is rewritten.
void TfrmUser::SetPermission(const QString &AFunctionCode, TUserPermission APermission,
                             bool AChecked)
{
    if (!FEditor.SetPermission(AFunctionCode, APermission, AChecked))
        return;
    const int row = IndexOfAppFunction(FEditor.Functions(), AFunctionCode);
    if (row >= 0)
        WritePermissionRow(row);
}

// An empty code means the focused row. The result is false for an unknown or unfocused function,
// for an administrator and for a cancelled editor; true means that the confirmed set has been
// stored.
bool TfrmUser::EditPermission(const QString &AFunctionCode)
{
    const int row = AFunctionCode.isEmpty()
                        ? FocusedFunctionRow()
                        : IndexOfAppFunction(FEditor.Functions(), AFunctionCode);
    if (row < 0 || FchkAdmin->isChecked())
        return false;
    // The function and its permission set are local copies, so a cancelled editor leaves FEditor
    // unchanged. FEditor receives the set only after confirmation.
    const TAppFunction function = FEditor.Functions().at(row);
    TUserPermissions set = FEditor.GridPermissions(function.Code);
    const QString login = FedLogin->text().trimmed();
    // PermissionEditor, when set, replaces the standard permission dialog and answers in its
    // place.
    const bool confirmed = PermissionEditor
                               ? PermissionEditor(function, set, login)
                               : TfrmUserPermission::Execute(function, set, login, false);
    if (!confirmed)
        return false;
    FEditor.SetFunctionPermissionSet(function.Code, set);
    WritePermissionRow(row);
    // The edited function may have been named by code rather than by focus, so the focus is moved
    // to it before the buttons are updated.
    FtvPermissions->FocusRecord(row);
    UpdatePermissionButtons();
    ClearError();
    return true;
}

QString TfrmUser::FocusedFunctionCode() const
{
    const int row = FocusedFunctionRow();
    return row >= 0 ? FEditor.Functions().at(row).Code : QString();
}

// This method and the two after it can change many functions at once, so they redraw the whole
// grid, and only when FEditor reports that it accepted the change.
void TfrmUser::GrantAll()
{
    if (FEditor.GrantAll())
        ShowPermissions();
}

void TfrmUser::GrantViewOnly()
{
    if (FEditor.GrantViewOnly())
        ShowPermissions();
}

void TfrmUser::ClearPermissions()
{
    if (FEditor.ClearPermissions())
        ShowPermissions();
}

// Refreshes FEditor from the widgets before checking. An error shows its message, moves the focus
// to the faulty field and gives false; missing permissions give only a warning and still count as
// valid.
bool TfrmUser::Validate()
{
    ReadFields();
    const TUserEditorCheck check = FEditor.Validate();
    if (check.IsError()) {
        ShowFailure(check.Message);
        FocusField(check.Field);
        return false;
    }
    if (check.HasNoPermissions)
        SetStatus(
            QStringLiteral(
                "Użytkownik nie ma żadnych uprawnień - po zalogowaniu nie zobaczy funkcji programu."),
            TAppStatusKind::Warning);
    else
        SetStatus(QString());
    return true;
}

// Goes through validation, the question about missing permissions and the write itself. Each may
// stop it with false, and then the footer button keeps the dialog from ending with mrOk.
bool TfrmUser::Save()
{
    if (!Validate())
        return false;
    // Asked before the save, so that the answer decides and no closing window hides it.
    if (FEditor.Validate().HasNoPermissions
        && !(
            Confirm
            && Confirm(QStringLiteral(
                "Użytkownik nie ma żadnych uprawnień - po zalogowaniu nie zobaczy funkcji programu. Zapisać go mimo to?"))))
        return false;
    // The message filled in by a failed save is what the user sees in the status line.
    QString message;
    if (!FEditor.Save(message)) {
        ShowFailure(message);
        // The right to save may be gone by now. The button is disabled directly instead of through
        // ShowSaveRight, which would replace the message just shown with the general refusal text.
        if (!FEditor.MaySave())
            SetControlEnabled(FbtnSave, false);
        return false;
    }
    // The password boxes are emptied with FUpdating raised, so their textChanged signals do not
    // run EditorChange.
    FUpdating = true;
    FedPassword->clear();
    FedPasswordConfirm->clear();
    FUpdating = false;
    // After a successful save an empty password box means "keep the password", so the hint for a
    // new account no longer applies. ShowEditors uses the same text for an account with a stored
    // password.
    FlblPasswordHint->setText(QStringLiteral("Pozostaw puste, aby nie zmieniać hasła."));
    ShowInformation();
    SetStatus(QStringLiteral("Zapisano użytkownika."), TAppStatusKind::Success);
    return true;
}

// Three views depend on the role list: the check list itself, the column of permissions coming
// from roles, and the role names shown for each company.
void TfrmUser::SetRoles(const TUserRoles &ARoles)
{
    FEditor.SetRoles(ARoles);
    ShowRoles();
    ShowPermissions();
    ShowCompanies();
}

// Does nothing for a role that is not on the list. It serves both clicks and calls from code.
void TfrmUser::SetRoleAssigned(int ARoleId, bool AAssigned)
{
    const int row = IndexOfRole(Roles(), ARoleId);
    if (row < 0)
        return;
    FEditor.SetRoleAssigned(ARoleId, AAssigned);
    // After a click the box already has the new state; after a call from code it lags behind and
    // is corrected here, with FUpdating raised so that the change handler does not call this
    // method again.
    if (TAppCheckList::IsChecked(FRolesView, row) != AAssigned) {
        FUpdating = true;
        TAppCheckList::SetChecked(FRolesView, row, AAssigned);
        FUpdating = false;
    }
    // Assigning a role changes the sums in the roles column of the permission grid.
    ShowPermissions();
    ClearError();
}

TUserPermissions TfrmUser::RolePermissions(const QString &AFunctionCode) const
{
    return FEditor.RolePermissions(AFunctionCode);
}

void TfrmUser::SetCompanies(const TUserCompanyInfos &ACompanies)
{
    FEditor.SetCompanies(ACompanies);
    ShowCompanies();
}

// ShowCompanies also sets the check box, so a call from code and a click end in the same state.
void TfrmUser::SetAllCompanies(bool AValue)
{
    FEditor.SetAllCompanies(AValue);
    ShowCompanies();
    ClearError();
}

// Ignored while access to all companies is on, since single choices have no effect then, and
// ignored for a company that is not listed.
void TfrmUser::SetCompanyAccess(int ACompanyId, bool AAccess)
{
    if (AllCompanies() || IndexOfCompanyInfo(Companies(), ACompanyId) < 0)
        return;
    FEditor.SetCompanyAccess(ACompanyId, AAccess);
    ShowCompanies();
    ClearError();
}

// Returns true when a toggle was requested for a focused company. With access to all companies it
// explains in the status line why nothing happened; without a focused company, where the id is 0,
// it quietly returns false.
bool TfrmUser::ToggleFocusedCompany()
{
    const int id = FocusedCompanyId();
    if (AllCompanies()) {
        SetStatus(
            QStringLiteral("Odznacz „Dostęp do wszystkich firm”, aby wybrać firmy użytkownika."),
            TAppStatusKind::Info);
        return false;
    }
    if (id == 0)
        return false;
    SetCompanyAccess(id, !HasCompanyAccess(id));
    return true;
}

// Both ids must be on the current lists. The focus then goes to the changed company, so that the
// lower list shows the role just set even if another row was focused before.
void TfrmUser::SetCompanyRole(int ACompanyId, int ARoleId, bool AAssigned)
{
    if (IndexOfCompanyInfo(Companies(), ACompanyId) < 0 || IndexOfRole(Roles(), ARoleId) < 0)
        return;
    FEditor.SetCompanyRole(ACompanyId, ARoleId, AAssigned);
    ShowCompanies();
    FocusCompany(ACompanyId);
}

// Gives the value of the id column in the focused row. The callers treat 0 as no focused company,
// so 0 cannot serve as the id of a real one.
int TfrmUser::FocusedCompanyId() const
{
    return int(GridFocusedId(FCompaniesView, ccId));
}

// ShowCompanyRoles is called explicitly, so the lower list is redrawn even if the focus did not
// move and no signal came.
void TfrmUser::FocusCompany(int ACompanyId)
{
    GridLocateId(FCompaniesView, ACompanyId, ccId);
    ShowCompanyRoles();
}

QTabWidget *TfrmUser::Tabs() const
{
    return FTabs->Tabs();
}

QWidget *TfrmUser::DataTab() const
{
    return FDataTab;
}

QWidget *TfrmUser::PermissionsTab() const
{
    return FPermissionsTab;
}

QWidget *TfrmUser::InitialFocusControl() const
{
    return FedLogin;
}

// Catches a plain Enter while the focus is inside one of the four lists; other keys, and Enter
// elsewhere, go to the base class.
void TfrmUser::keyPressEvent(QKeyEvent *AEvent)
{
    // Enter inside a list acts on its row and never presses "Zapisz".
    if (IsPlainEnter(AEvent)) {
        QWidget *focus = focusWidget();
        if (IsInside(focus, FtvPermissions)) {
            AEvent->accept();
            Guarded([this] { EditPermission(); });
            return;
        }
        if (IsInside(focus, FCompaniesView)) {
            AEvent->accept();
            Guarded([this] { ToggleFocusedCompany(); });
            return;
        }
        // The check lists have no action for Enter, but it is still accepted, because passing it
        // on could press the default save button.
        if (IsInside(focus, FRolesView) || IsInside(focus, FCompanyRolesView)) {
            AEvent->accept();
            return;
        }
    }
    TAppCodeForm::keyPressEvent(AEvent);
}

// Any edit copies all fields to FEditor, not just the changed one. ReadFields runs before the
// redraws, so the permission and company views are drawn with the new administrator flag.
void TfrmUser::EditorChange(QObject *ASender)
{
    if (FUpdating)
        return;
    ReadFields();
    // The administrator flag decides which buttons are enabled and which hints appear on the other
    // two tabs, so both are redrawn.
    if (ASender == FchkAdmin) {
        ShowPermissions();
        ShowCompanies();
    }
    ShowHeader();
    ClearError();
}

// Texts are copied as typed, without trimming; ShowHeader and EditPermission trim the login for
// their own use.
void TfrmUser::ReadFields()
{
    TUserEditorFields &fields = FEditor.Fields();
    fields.Login = FedLogin->text();
    fields.Password = FedPassword->text();
    fields.PasswordConfirm = FedPasswordConfirm->text();
    fields.FullName = FedFullName->text();
    fields.Email = FedEmail->text();
    fields.Notes = FmmNotes->toPlainText();
    fields.IsActive = FchkActive->isChecked();
    fields.IsAdmin = FchkAdmin->isChecked();
    fields.MustChangePassword = FchkMustChangePassword->isChecked();
}

void TfrmUser::ShowEditors()
{
    const TUserEditorFields fields = FEditor.Fields();
    // Without this flag the first setText would run EditorChange, and ReadFields would overwrite
    // the fields in FEditor with the old contents of the widgets not yet filled.
    FUpdating = true;
    FedLogin->setText(fields.Login);
    FedFullName->setText(fields.FullName);
    FedEmail->setText(fields.Email);
    FchkActive->setChecked(fields.IsActive);
    FchkAdmin->setChecked(fields.IsAdmin);
    FchkMustChangePassword->setChecked(fields.MustChangePassword);
    FmmNotes->setPlainText(fields.Notes);
    FedPassword->clear();
    FedPasswordConfirm->clear();
    // A new account gets a password: an empty one would let anybody in who knows the login.
    FlblPasswordHint->setText(
        FEditor.HasStoredPassword()
            ? QStringLiteral("Pozostaw puste, aby nie zmieniać hasła.")
            : QStringLiteral(
                "Hasło nowego użytkownika (wymagane). Program zapisuje tylko jego skrót (PBKDF2 z solą)."));
    FUpdating = false;
    // The signals were ignored above, so FEditor is brought in line with the widgets here,
    // including the two emptied password boxes. The redraws below then start from matching data.
    ReadFields();
    ShowPermissions();
    ShowHeader();
    ShowInformation();
    ShowOwnAccountProtection();
}

// An empty or blank login gives the new-user title. The subtitle joins the parts that apply: for
// an inactive administrator without a full name it is "administrator · konto nieaktywne", and for
// an active ordinary user without a name it is empty.
void TfrmUser::ShowHeader()
{
    const QString login = FedLogin->text().trimmed();
    TitleLabel()->setText(login.isEmpty() ? NewUserTitle : login);
    QStringList parts;
    const QString name = FedFullName->text().trimmed();
    if (!name.isEmpty())
        parts.append(name);
    if (FchkAdmin->isChecked())
        parts.append(QStringLiteral("administrator"));
    if (!FchkActive->isChecked())
        parts.append(QStringLiteral("konto nieaktywne"));
    SubtitleLabel()->setText(parts.join(QStringLiteral(" · ")));
}

// The dates come from the loaded account, not from the editable fields, so Save calls this again
// after writing.
void TfrmUser::ShowInformation()
{
    const TUser &user = FEditor.Loaded();
    FlblCreated->setText(QStringLiteral("Utworzono: ")
                         + MomentText(user.CreatedAt, QStringLiteral("-")));
    FlblModified->setText(QStringLiteral("Zmieniono: ")
                          + MomentText(user.ModifiedAt, QStringLiteral("-")));
    FlblLastLogin->setText(QStringLiteral("Ostatnie logowanie: ")
                           + MomentText(user.LastLoginAt, QStringLiteral("nigdy")));
}

// On one's own account both check boxes are locked and explain why in a tooltip. The tooltip is
// emptied otherwise, because the same form may be used for another account or identity.
void TfrmUser::ShowOwnAccountProtection()
{
    const bool own = FEditor.IsOwnAccount();
    const QString hint =
        own ? QStringLiteral(
            "Nie możesz wyłączyć własnego konta ani odebrać sobie uprawnień administratora.")
            : QString();
    for (QCheckBox *check : {FchkActive, FchkAdmin}) {
        SetControlEnabled(check, !own);
        check->setToolTip(hint);
    }
}

// Redraws the whole grid, then the buttons and the hint. Row n always receives function n, and the
// other permission methods depend on that match.
void TfrmUser::ShowPermissions()
{
    const TAppFunctions &functions = FEditor.Functions();
    const QList<TAppGridColumn *> columns = FtvPermissions->ColumnsByCreation();
    // The send and receive columns are hidden unless at least one function offers that permission.
    columns.at(FFirstPermissionColumn + upSend)->SetVisible(FEditor.AnyFunctionOffers(upSend));
    columns.at(FFirstPermissionColumn + upReceive)
        ->SetVisible(FEditor.AnyFunctionOffers(upReceive));
    const int rolesColumn = FFirstPermissionColumn + UserPermissionCount;
    // FUpdating is a plain flag, not a counter, so no method that clears it may be called inside
    // this block; WritePermissionRow does not touch it.
    FUpdating = true;
    FtvPermissions->BeginUpdate();
    GridSetRowCount(FtvPermissions, int(functions.size()));
    for (int row = 0; row < functions.size(); ++row) {
        const TAppFunction &function = functions.at(row);
        GridSetValue(FtvPermissions, row, pcGroup, function.Group);
        GridSetValue(FtvPermissions, row, pcFunction, function.Caption);
        WritePermissionRow(row);
        const TUserPermissions fromRoles = FEditor.RolePermissions(function.Code);
        GridSetValue(FtvPermissions, row, rolesColumn,
                     fromRoles.IsEmpty() ? QString() : PermissionsText(fromRoles));
    }
    FtvPermissions->EndUpdate();
    FUpdating = false;
    // Focusing the first row when none is focused gives the edit button something to act on. The
    // buttons are updated afterwards for that reason.
    if (!functions.isEmpty() && FocusedFunctionRow() < 0)
        FtvPermissions->FocusViewRow(0);
    UpdatePermissionButtons();
    if (functions.isEmpty())
        FlblPermissionsHint->setText(QStringLiteral(
            "Program nie zarejestrował funkcji, do których można nadawać uprawnienia."));
    else if (FchkAdmin->isChecked())
        FlblPermissionsHint->setText(QStringLiteral(
            "Administrator ma wszystkie uprawnienia do wszystkich funkcji programu i zarządza użytkownikami."));
    else
        FlblPermissionsHint->setText(QStringLiteral(
            "Podgląd udostępnia funkcję w menu. Uprawnienia funkcji zmienisz przyciskiem „Edytuj”, dwuklikiem lub klawiszem Enter na wierszu."));
}

// Writes three kinds of cell: true for a granted permission, false for one that is offered but not
// granted, and an empty value for one the function does not offer. If a function offers only
// viewing and it is granted, one cell is true and the rest are empty.
void TfrmUser::WritePermissionRow(int ARow)
{
    const TAppFunction &function = FEditor.Functions().at(ARow);
    const TUserPermissions set = FEditor.GridPermissions(function.Code);
    for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal) {
        // The cast requires the permission values to run from 0 to UserPermissionCount - 1 without
        // gaps, in the same order as the columns.
        const auto permission = static_cast<TUserPermission>(ordinal);
        GridSetValue(FtvPermissions, ARow, FFirstPermissionColumn + ordinal,
                     function.Available.Contains(permission) ? QVariant(set.Contains(permission))
                                                             : QVariant());
    }
}

void TfrmUser::UpdatePermissionButtons()
{
    // Here own means that the account is not an administrator and so has permissions of its own to
    // edit; in ShowOwnAccountProtection the same name means the account of the current user.
    const bool own = !FchkAdmin->isChecked();
    const bool any = !FEditor.Functions().isEmpty();
    SetControlEnabled(FbtnPermissionEdit, own && FocusedFunctionRow() >= 0);
    SetControlEnabled(FbtnGrantAll, own && any);
    SetControlEnabled(FbtnGrantView, own && any);
    SetControlEnabled(FbtnClearPermissions, own && any);
}

// The grid may report no focus, or a record beyond the function list; both become -1, so a result
// of 0 or more can be used as an index.
int TfrmUser::FocusedFunctionRow() const
{
    const int record = FtvPermissions->FocusedRecordIndex();
    return record >= 0 && record < FEditor.Functions().size() ? record : -1;
}

// An inactive role "A" with the description "B" is shown as "A (nieaktywna - nie daje uprawnień) -
// B". Inactive roles stay on the list, which keeps row numbers equal to indexes in Roles().
void TfrmUser::ShowRoles()
{
    QStringList items;
    for (const TUserRole &role : Roles()) {
        QString text = role.Name;
        if (!role.IsActive)
            text += InactiveRoleSuffix;
        if (!role.Description.isEmpty())
            text += QStringLiteral(" - ") + role.Description;
        items.append(text);
    }
    FUpdating = true;
    FRolesView->BeginUpdate();
    TAppCheckList::SetItems(FRolesView, items);
    for (int row = 0; row < Roles().size(); ++row)
        TAppCheckList::SetChecked(FRolesView, row, ContainsId(RoleIds(), Roles().at(row).Id));
    FRolesView->EndUpdate();
    FUpdating = false;
    FRolesHint->setText(
        Roles().isEmpty()
            ? QStringLiteral(
                "Brak ról. Role (nazwane zestawy uprawnień) utworzy administrator przyciskiem „Role...” na liście użytkowników.")
            : QStringLiteral(
                "Uprawnienia z zaznaczonych ról sumują się z uprawnieniami z zakładki „Uprawnienia” (kolumna „Z ról”). Role tworzy i zmienia administrator przyciskiem „Role...” na liście użytkowników."));
}

// Refills the company grid from FEditor while keeping the focused company, then redraws the role
// list below. The tab is hidden when there are no companies to choose from.
void TfrmUser::ShowCompanies()
{
    const TUserCompanyInfos &companies = Companies();
    SetControlVisible(FCompaniesTab, !companies.isEmpty());
    // Taken before the rows are rewritten, and as an id rather than a row number, so the same
    // company is found again even if its position has changed.
    const int focused = FocusedCompanyId();
    FUpdating = true;
    FAllCompaniesCheck->setChecked(AllCompanies());
    FCompaniesView->BeginUpdate();
    GridSetRowCount(FCompaniesView, int(companies.size()));
    for (int row = 0; row < companies.size(); ++row) {
        const TUserCompanyInfo &company = companies.at(row);
        GridSetValue(FCompaniesView, row, ccId, company.Id);
        GridSetValue(FCompaniesView, row, ccAccess, HasCompanyAccess(company.Id));
        GridSetValue(FCompaniesView, row, ccName, company.Name);
        GridSetValue(FCompaniesView, row, ccIdentity, company.Identity);
        // The leading :: selects the free function, which picks the role ids of one company from
        // the full list of company roles.
        GridSetValue(FCompaniesView, row, ccRoles,
                     RoleNamesText(Roles(), ::CompanyRoleIds(CompanyRoles(), company.Id)));
    }
    FCompaniesView->EndUpdate();
    // If no company was focused or it is no longer listed, the first row takes the focus; an empty
    // list has its focus cleared, so no old id can be read from it.
    if (focused == 0 || !GridLocateId(FCompaniesView, focused, ccId)) {
        if (companies.isEmpty())
            FCompaniesView->ClearFocus();
        else
            FCompaniesView->FocusViewRow(0);
    }
    FUpdating = false;
    // The focus handler was muted during the refill, so the lower list is redrawn here. The flag
    // is lowered first because ShowCompanyRoles raises and lowers it itself.
    ShowCompanyRoles();
}

void TfrmUser::ShowCompanyRoles()
{
    // Without a focused company the index is negative: the boxes are then drawn unchecked, the
    // list is disabled and the label names no company.
    const int id = FocusedCompanyId();
    const int index = IndexOfCompanyInfo(Companies(), id);
    QStringList items;
    for (const TUserRole &role : Roles())
        items.append(role.IsActive ? role.Name : role.Name + InactiveRoleSuffix);
    FUpdating = true;
    FCompanyRolesView->BeginUpdate();
    TAppCheckList::SetItems(FCompanyRolesView, items);
    for (int row = 0; row < Roles().size(); ++row)
        TAppCheckList::SetChecked(
            FCompanyRolesView, row,
            index >= 0 && ContainsCompanyRole(CompanyRoles(), id, Roles().at(row).Id));
    FCompanyRolesView->EndUpdate();
    FUpdating = false;
    // Roles in a company without access stay ticked, because they are still stored, but they
    // cannot be changed until access is given.
    TAppCheckList::SetEnabled(FCompanyRolesView, index >= 0 && HasCompanyAccess(id));
    FCompanyRolesLabel->setText(
        index < 0 ? QStringLiteral("Role w firmie:")
                  : Format(QStringLiteral("Role w firmie %s (oprócz ról z zakładki „Role”):"),
                           {Companies().at(index).Name}));
    // With access to all companies there is nothing to switch for a single one, so the button is
    // disabled.
    SetControlEnabled(FCompanyAccessButton, index >= 0 && !AllCompanies());

    QString hint;
    // The administrator text comes first because that status outweighs the company settings; an
    // administrator who also has access to all companies gets this hint, not the next one.
    if (FchkAdmin->isChecked())
        hint = QStringLiteral(
            "Administrator ma dostęp do wszystkich firm i wszystkie uprawnienia - firmy i role w firmach mają znaczenie po odebraniu mu uprawnień administratora.");
    else if (AllCompanies())
        hint = QStringLiteral(
            "Użytkownik wybiera dowolną firmę. Role w firmie z fokusem sumują się w niej z rolami z zakładki „Role”.");
    else
        hint = QStringLiteral(
            "Użytkownik wybiera tylko firmy z dostępem (przycisk „Dostęp tak / nie”, dwuklik, Enter). Role w firmie z fokusem sumują się w niej z rolami z zakładki „Role”.");
    if (index >= 0 && FEditor.HasDormantRoles(id))
        hint += QLatin1Char(' ') + DormantRolesHint;
    FCompaniesHint->setText(hint);
    // The greying of the roles cell is asked from FEditor while painting, not stored in the cells,
    // so a repaint is requested to show its current state.
    FCompaniesView->Site()->viewport()->update();
}

// Maps the field named by a failed check to its control and tab page. Fields on the data tab need
// no page of their own, as that page is the starting value.
void TfrmUser::FocusField(TUserField AField)
{
    QWidget *control = nullptr;
    TAppLayoutGroup *page = FDataTab;
    switch (AField) {
    case ufLogin:
        control = FedLogin;
        break;
    case ufPassword:
        control = FedPassword;
        break;
    case ufPasswordConfirm:
        control = FedPasswordConfirm;
        break;
    case ufFullName:
        control = FedFullName;
        break;
    case ufEmail:
        control = FedEmail;
        break;
    case ufNotes:
        control = FmmNotes;
        break;
    case ufPermissions:
        control = FtvPermissions->Site();
        page = FPermissionsTab;
        break;
    case ufCompanies:
        control = FCompaniesView->Site();
        page = FCompaniesTab;
        break;
    // No field to show, so neither the current tab nor the focus changes.
    case ufNone:
        return;
    }
    // The page is brought to the front before focusing, since the control may lie on a tab that is
    // not visible.
    Tabs()->setCurrentWidget(page);
    FocusControl(control);
}

// Called after a successful change. Warnings, information and success messages are left in place.
void TfrmUser::ClearError()
{
    if (StatusIsError())
        SetStatus(QString());
}

void TfrmUser::ShowFailure(const QString &AText)
{
    SetStatus(AText, TAppStatusKind::Error);
}

// Runs the body of an event handler through GuardSlot, with a reporter that puts the failure text
// into the status line of this form.
void TfrmUser::Guarded(const std::function<void()> &ABody)
{
    GuardSlot([this](const QString &AText) { ShowFailure(AText); }, ABody);
}
