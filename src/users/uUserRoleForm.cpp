/*
 * Shows one role in a window with its name, description, active flag and a grid of permissions per
 * function. The role itself lives in FEditor: permission changes go to it at once and the grid is
 * then rewritten from it, while the name, description and flag stay in their controls until
 * EditedRole or Save reads them. Nothing reaches the repository before Save. The grid's key column
 * links a focused record to its position in FEditor.Functions(), so both must keep the same order.
 * Execute runs the window and hands the role back if it was saved.
 */
#include "uUserRoleForm.h"

#include "uUserAdministration.h"
#include "uUserFormParts.h"
#include "uUserPermissionForm.h"

#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGuard.h>
#include <framework/uAppMemoLimit.h>
#include <framework/uAppTheme.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr int ClientWidth = 780;
constexpr int GridHeight = 260;
constexpr int DescriptionHeight = 48;
constexpr int NameLength = 100;
constexpr int DescriptionLength = 500;
constexpr int PermissionWidth = 75;

// These indexes must follow the order of the GridAddColumn calls in the constructor; the
// permission columns are counted from FFirstPermissionColumn instead.
enum TRoleColumn { rcKey, rcGroup, rcFunction };

// The id decides, not the name: id 0 gives "Nowa rola" even when a name is filled in, and id 7
// with the name "Kasa" gives "Rola Kasa".
QString TitleOf(const TUserRole &ARole)
{
    return ARole.Id != 0 ? QStringLiteral("Rola ") + ARole.Name : QStringLiteral("Nowa rola");
}

} // namespace

// The base class is built before FEditor, so the title has to normalise ARole itself instead of
// asking the editor for its role.
TfrmUserRole::TfrmUserRole(QWidget *AOwner, TUserRepository *ARepository, const TUserRole &ARole,
                           bool ACanEdit, const TUser &ACurrentUser)
    : TAppCodeForm(AOwner, TitleOf(NormalizeRole(ARole)), QString())
    , FEditor(ARepository, ARole, ACanEdit, ACurrentUser)
{
    setObjectName(QStringLiteral("frmUserRole"));
    resize(ClientWidth, height());
    // EditPermission calls the permission window through this member, so another function can take
    // its place; with an empty one EditPermission returns false.
    PermissionEditor = [](const TAppFunction &AFunction, TUserPermissions &APermissions,
                          const QString &ARoleName) {
        return TfrmUserPermission::Execute(AFunction, APermissions, ARoleName, true);
    };

    TAppLayoutGroup *roleGroup = AddGroup(Body(), QStringLiteral("Rola"), ldVertical);
    FName = AddText(roleGroup, QStringLiteral("Nazwa:"), NameLength, 0);
    FName->setObjectName(QStringLiteral("edName"));
    FDescription = AddMemo(roleGroup, QStringLiteral("Opis:"), DescriptionHeight);
    FDescription->setObjectName(QStringLiteral("mmDescription"));
    TAppMemoLimit::Attach(FDescription, DescriptionLength);
    FActive = AddCheck(roleGroup,
                       QStringLiteral("Rola aktywna (nieaktywna nie daje uprawnień użytkownikom)"));
    FActive->setObjectName(QStringLiteral("chkActive"));

    TAppLayoutGroup *permissions = AddGroup(Body(), QStringLiteral("Uprawnienia roli"), ldVertical);
    permissions->SetAlignVert(avClient);
    TAppLayoutGroup *row = AddButtonRow(this, permissions);
    // Wraps a body so that GuardSlot reports its error text in the status line. The body is
    // captured by value because the returned function outlives this call; the grid handlers below
    // build such a wrapper and run it at once.
    const auto guarded = [this](std::function<void()> ABody) {
        return [this, ABody] {
            GuardSlot([this](const QString &AText) { SetStatus(AText, TAppStatusKind::Error); },
                      ABody);
        };
    };
    FEditButton = AddButton(
        row, QStringLiteral("Edytuj"), aiEdit, [this] { EditPermission(); }, 0);
    FEditButton->setObjectName(QStringLiteral("btnEdit"));
    FAllButton = AddButton(
        row, QStringLiteral("Wszystkie"), aiAdd, [this] { GrantAll(); }, 0);
    FAllButton->setObjectName(QStringLiteral("btnAll"));
    FViewOnlyButton = AddButton(
        row, QStringLiteral("Tylko podgląd"), aiSearch, [this] { GrantViewOnly(); }, 0);
    FViewOnlyButton->setObjectName(QStringLiteral("btnViewOnly"));
    FClearButton = AddButton(
        row, QStringLiteral("Wyczyść"), aiDelete, [this] { ClearPermissions(); }, 0);
    FClearButton->setObjectName(QStringLiteral("btnClear"));

    FView = AddGrid(permissions, GridHeight);
    FView->setObjectName(QStringLiteral("tvPermissions"));
    GridAddColumn(FView, QStringLiteral("Klucz"), TAppGridValueType::Integer, 0, true);
    GridAddColumn(FView, QStringLiteral("Grupa"), TAppGridValueType::String, 120, false);
    GridAddColumn(FView, QStringLiteral("Funkcja"), TAppGridValueType::String, 220, false);
    // WriteRow adds a permission's ordinal to this index, so the permission columns have to stand
    // in the order of the enum. The two flags tell whether at least one function offers sending or
    // receiving.
    FFirstPermissionColumn =
        AddPermissionColumns(FView, PermissionWidth, FEditor.AnyFunctionOffers(upSend),
                             FEditor.AnyFunctionOffers(upReceive));
    // The edit button depends on the focused row, so it is refreshed on each change of focus.
    connect(FView, &TAppGridView::FocusedRecordChanged, this, [this] { UpdateButtons(); });
    FView->OnCellDblClick = [this, guarded](TAppGridView *, const TAppGridHit &AHit,
                                            Qt::MouseButton AButton, Qt::KeyboardModifiers,
                                            bool &AHandled) {
        // Clicks with another button or outside a data row leave AHandled as it was and open
        // nothing.
        if (AButton != Qt::LeftButton || !AHit.IsDataRow())
            return;
        AHandled = true;
        guarded([this] { EditPermission(); })();
    };
    FView->OnKeyDown = [this, guarded](TAppGridView *, QKeyEvent *AKey, bool &AHandled) {
        if (!IsPlainEnter(AKey))
            return;
        AHandled = true;
        guarded([this] { EditPermission(); })();
    };
    AddLabel(
        permissions,
        QStringLiteral(
            "Podgląd udostępnia funkcję w menu. Uprawnienia roli sumują się z uprawnieniami nadanymi użytkownikowi i z innymi jego rolami."),
        true);
    FUsers = AddLabel(Body(), QString(), true);
    FUsers->setObjectName(QStringLiteral("lblUsers"));

    // The button carries mrOk; a failed save puts mrNone in its place so that the window stays
    // open with the message and the entered values.
    FSaveButton = AddFooterButton(
        QStringLiteral("Zapisz"), aiSave,
        [this] {
            if (!Save())
                SetModalResult(mrNone);
        },
        mrOk);
    FSaveButton->setObjectName(QStringLiteral("btnSave"));
    FSaveButton->setDefault(true);
    QPushButton *cancel = AddFooterButton(QStringLiteral("Anuluj"), aiCancel, nullptr, mrCancel);
    cancel->setObjectName(QStringLiteral("btnCancel"));

    const TUserRole &role = FEditor.Role();
    FName->setText(role.Name);
    FDescription->setPlainText(role.Description);
    FActive->setChecked(role.IsActive);
    FUsers->setText(FEditor.UsersText());
    const bool canEdit = FEditor.CanEdit();
    // The grid is left out so that the permissions can still be browsed without the edit right.
    // The buttons above it are set by UpdateButtons, which FillGrid calls at the end.
    for (QWidget *control : {static_cast<QWidget *>(FName), static_cast<QWidget *>(FDescription),
                             static_cast<QWidget *>(FActive), static_cast<QWidget *>(FSaveButton)})
        SetControlEnabled(control, canEdit);
    if (!canEdit)
        SetStatus(RoleEditRefusalText(), TAppStatusKind::Info);
    // Comes after the columns and buttons are created, because it writes to the former and ends by
    // enabling or disabling the latter.
    FillGrid();
}

// ARole is overwritten only after a successful save, so a cancelled window leaves the caller's
// role as it was. When Exec is set, it runs the form in place of the modal loop; the result comes
// from WasSaved() either way.
bool TfrmUserRole::Execute(TUserRepository *ARepository, TUserRole &ARole, bool ACanEdit,
                           const TUser &ACurrentUser)
{
    TAppTheme::Initialize();
    TfrmUserRole form(nullptr, ARepository, ARole, ACanEdit, ACurrentUser);
    if (Exec)
        Exec(form);
    else
        form.exec();
    if (!form.WasSaved())
        return false;
    ARole = form.Role();
    return true;
}

TUserRole TfrmUserRole::EditedRole() const
{
    return FEditor.EditedRole(FName->text(), FDescription->toPlainText(), FActive->isChecked());
}

TUserPermissions TfrmUserRole::GridPermissions(const QString &AFunctionCode) const
{
    return FEditor.GridPermissions(AFunctionCode);
}

// An empty code means the focused row. The result is false when there is no such row, without the
// edit right, or when the permission window is not confirmed.
bool TfrmUserRole::EditPermission(const QString &AFunctionCode)
{
    const int row = AFunctionCode.isEmpty()
                        ? FocusedRow()
                        : IndexOfAppFunction(FEditor.Functions(), AFunctionCode);
    if (row < 0 || !FEditor.CanEdit() || !PermissionEditor)
        return false;
    const TAppFunction function = FEditor.Functions().at(row);
    // The window works on this copy, so cancelling it leaves the editor's set unchanged.
    TUserPermissions set = FEditor.GridPermissions(function.Code);
    if (!PermissionEditor(function, set, FName->text().trimmed()))
        return false;
    FEditor.SetFunctionPermissionSet(function.Code, set);
    // Reads the set back from the editor, so the row shows what the permission table holds and not
    // what the window returned.
    WriteRow(row);
    FView->FocusRecord(row);
    UpdateButtons();
    return true;
}

QString TfrmUserRole::FocusedFunctionCode() const
{
    const int row = FocusedRow();
    return row >= 0 ? FEditor.Functions().at(row).Code : QString();
}

void TfrmUserRole::GrantAll()
{
    if (FEditor.GrantAll())
        FillGrid();
}

void TfrmUserRole::GrantViewOnly()
{
    if (FEditor.GrantViewOnly())
        FillGrid();
}

void TfrmUserRole::ClearPermissions()
{
    if (FEditor.ClearPermissions())
        FillGrid();
}

bool TfrmUserRole::Save()
{
    QString message;
    bool nameField = false;
    if (!FEditor.Save(FName->text(), FDescription->toPlainText(), FActive->isChecked(), message,
                      nameField)) {
        // A validation message is shown at the name box; a refused right or a repository error
        // belongs to no single control and goes to the status line.
        if (nameField)
            ShowError(message, FName);
        else
            SetStatus(message, TAppStatusKind::Error);
        // The save itself may have withdrawn the edit right, so the controls enabled by the
        // constructor are switched off here, and the permission buttons with them.
        if (!FEditor.CanEdit()) {
            for (QWidget *control :
                 {static_cast<QWidget *>(FName), static_cast<QWidget *>(FDescription),
                  static_cast<QWidget *>(FActive), static_cast<QWidget *>(FSaveButton)})
                SetControlEnabled(control, false);
            UpdateButtons();
        }
        return false;
    }
    // The saved role can have a new name, or its first id, and the title depends on both.
    SetTitle(TitleOf(FEditor.Role()), QString());
    SetStatus(QStringLiteral("Zapisano rolę."), TAppStatusKind::Success);
    return true;
}

QString TfrmUserRole::UsersText() const
{
    return FUsers->text();
}

QWidget *TfrmUserRole::InitialFocusControl() const
{
    return FName;
}

void TfrmUserRole::keyPressEvent(QKeyEvent *AEvent)
{
    // Enter anywhere inside the list edits the focused function; it never saves the role.
    if (IsPlainEnter(AEvent) && IsInside(focusWidget(), FView)) {
        // Accepting the key and returning keeps it from the base class, where Enter could press
        // the default button, "Zapisz".
        AEvent->accept();
        GuardSlot([this](const QString &AText) { SetStatus(AText, TAppStatusKind::Error); },
                  [this] { EditPermission(); });
        return;
    }
    TAppCodeForm::keyPressEvent(AEvent);
}

void TfrmUserRole::FillGrid()
{
    // The focus is remembered by function code before the rows are rewritten and restored
    // afterwards; if the code is not found, as when nothing was focused, the first view row gets
    // the focus.
    const QString focused = FocusedFunctionCode();
    const TAppFunctions &functions = FEditor.Functions();
    FView->BeginUpdate();
    GridSetRowCount(FView, int(functions.size()));
    for (int row = 0; row < functions.size(); ++row) {
        // Keys start at 1, so the function at index 0 has key 1; FocusedRow subtracts the 1 again.
        GridSetValue(FView, row, rcKey, row + 1);
        GridSetValue(FView, row, rcGroup, functions.at(row).Group);
        GridSetValue(FView, row, rcFunction, functions.at(row).Caption);
        WriteRow(row);
    }
    FView->EndUpdate();
    const int row = IndexOfAppFunction(functions, focused);
    if (row >= 0)
        FView->FocusRecord(row);
    else if (!functions.isEmpty())
        FView->FocusViewRow(0);
    UpdateButtons();
}

void TfrmUserRole::WriteRow(int ARow)
{
    const TAppFunction &function = FEditor.Functions().at(ARow);
    const TUserPermissions set = FEditor.GridPermissions(function.Code);
    for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal) {
        const auto permission = static_cast<TUserPermission>(ordinal);
        // A permission the function does not offer gets an empty value, which keeps it apart from
        // one that is offered but not granted (false). With the first permission column at 3,
        // ordinal 2 is written to column 5.
        GridSetValue(FView, ARow, FFirstPermissionColumn + ordinal,
                     function.Available.Contains(permission) ? QVariant(set.Contains(permission))
                                                             : QVariant());
    }
}

void TfrmUserRole::UpdateButtons()
{
    const bool canEdit = FEditor.CanEdit();
    const bool any = !FEditor.Functions().isEmpty();
    // Editing needs a focused row, while the other three buttons act on the whole table and need
    // just one function in it.
    SetControlEnabled(FEditButton, canEdit && FocusedRow() >= 0);
    SetControlEnabled(FAllButton, canEdit && any);
    SetControlEnabled(FViewOnlyButton, canEdit && any);
    SetControlEnabled(FClearButton, canEdit && any);
}

int TfrmUserRole::FocusedRow() const
{
    const qint64 key = GridFocusedId(FView, rcKey);
    // With 12 functions key 5 gives row 4, while 0 or 13 gives -1, so a result of 0 or more can be
    // used as an index into Functions() without another check.
    return key >= 1 && key <= FEditor.Functions().size() ? int(key - 1) : -1;
}
