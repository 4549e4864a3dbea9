/*
 * Shows the list of user roles and runs adding, editing and deleting on it. LoadRoles is the one
 * place that fills the grid: it reads the roles into FRoles, writes one row per role and refreshes
 * the summary and the buttons. A command finds its role by the id in the focused row, asks Recheck
 * whether the account may still manage roles, hands a copy to Editor or TUserAdministration, and
 * then reloads the list. FCanManage is shared by all of this: while it is false the list stays
 * empty and the commands return false.
 */
#include "uUserRolesForm.h"

#include "uUserAdministration.h"
#include "uUserFormParts.h"
#include "uUserRepository.h"
#include "uUserRoleForm.h"

#include <framework/uAppDialog.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGuard.h>
#include <framework/uAppTheme.h>
#include <framework/uFormat.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

namespace {

constexpr int ClientWidth = 900;
constexpr int ListHeight = 320;

// The order here must match the order of the column calls in the constructor, because LoadRoles
// and the id lookups address grid cells by these numbers.
enum TRolesColumn { rcId, rcName, rcDescription, rcActive, rcFunctions, rcUsers };

const QString WindowTitle = QStringLiteral("Role użytkowników");

} // namespace

TfrmUserRoles::TfrmUserRoles(QWidget *AOwner, TUserRepository *ARepository,
                             const TUser &ACurrentUser)
    : TAppCodeForm(AOwner, WindowTitle, QString())
    , FRepository(ARepository)
    , FCurrentUser(ACurrentUser)
{
    setObjectName(QStringLiteral("frmUserRoles"));
    resize(ClientWidth, height());
    // A null repository ends the test at once and leaves the window without rights, so LoadRoles
    // does not touch the repository either.
    FCanManage = FRepository && TUserAdministration(FRepository, FCurrentUser).Allows();
    // Editor and Confirm are public and can be replaced after construction. The default Editor
    // reads FCanManage when it is called, not when it is set here, so it passes on the result of
    // the latest Recheck.
    Editor = [this](TUserRole &ARole) {
        return TfrmUserRole::Execute(FRepository, ARole, FCanManage, FCurrentUser);
    };
    Confirm = [](const QString &AMessage) {
        return TAppDialog::Confirm(AMessage, WindowTitle, false, QStringLiteral("Usuń"));
    };

    TAppLayoutGroup *row = AddButtonRow(this, Body());
    FAddButton = TAppCodeForm::AddButton(
        row, QStringLiteral("Dodaj"), aiAdd, [this] { AddRole(); }, 0);
    FAddButton->setObjectName(QStringLiteral("btnAdd"));
    FEditButton = TAppCodeForm::AddButton(
        row, QStringLiteral("Edytuj"), aiEdit, [this] { EditRole(); }, 0);
    FEditButton->setObjectName(QStringLiteral("btnEdit"));
    FDeleteButton = TAppCodeForm::AddButton(
        row, QStringLiteral("Usuń"), aiDelete, [this] { DeleteRole(); }, 0);
    FDeleteButton->setObjectName(QStringLiteral("btnDelete"));

    FView = AddGrid(Body(), ListHeight);
    FView->setObjectName(QStringLiteral("tvRoles"));
    GridAddColumn(FView, QStringLiteral("Id"), TAppGridValueType::Integer, 0, true);
    GridAddColumn(FView, QStringLiteral("Nazwa"), TAppGridValueType::String, 180, false);
    GridAddColumn(FView, QStringLiteral("Opis"), TAppGridValueType::String, 240, false);
    AddCheckColumn(FView, QStringLiteral("Aktywna"), 70);
    GridAddColumn(FView, QStringLiteral("Funkcje"), TAppGridValueType::Integer, 70, false);
    GridAddColumn(FView, QStringLiteral("Użytkownicy"), TAppGridValueType::String, 260, false);
    // Every change of the focused row runs UpdateButtons, which needs the three buttons; that is
    // why they are created before the grid.
    connect(FView, &TAppGridView::FocusedRecordChanged, this, [this] { UpdateButtons(); });
    FView->OnCellDblClick = [this](TAppGridView *, const TAppGridHit &AHit, Qt::MouseButton AButton,
                                   Qt::KeyboardModifiers, bool &AHandled) {
        // Other mouse buttons and hits outside the data rows leave AHandled untouched, so only a
        // left double-click on a role opens the editor.
        if (AButton != Qt::LeftButton || !AHit.IsDataRow())
            return;
        AHandled = true;
        Guarded([this] { EditRole(); });
    };
    FView->OnKeyDown = [this](TAppGridView *, QKeyEvent *AKey, bool &AHandled) {
        if (!IsPlainEnter(AKey))
            return;
        AHandled = true;
        Guarded([this] { EditRole(); });
    };

    FSummary = AddLabel(Body(), QString(), true);
    FSummary->setObjectName(QStringLiteral("lblSummary"));
    QPushButton *close = AddFooterButton(QStringLiteral("Zamknij"), aiExit, nullptr, mrCancel);
    close->setObjectName(QStringLiteral("btnClose"));
    // This has to stay the last step: LoadRoles writes to the grid, the summary label and the
    // buttons, so all of them must exist by now.
    LoadRoles(0);
}

void TfrmUserRoles::Execute(TUserRepository *ARepository, const TUser &ACurrentUser)
{
    TAppTheme::Initialize();
    TfrmUserRoles form(nullptr, ARepository, ACurrentUser);
    if (Exec)
        Exec(form);
    else
        form.exec();
}

// Reloads the roles and puts the focus back by id, because a role may stand in another row after
// the reload. When the wanted id is gone, for example after a deletion, the first row gets the
// focus, and an empty list gets none.
void TfrmUserRoles::LoadRoles(int ASelectId)
{
    // Read before the rows are rewritten; afterwards the focused row could already carry another
    // role's id.
    const int selectId = ASelectId != 0 ? ASelectId : int(GridFocusedId(FView, rcId));
    FRoles = FCanManage ? FRepository->GetRoles(false) : TUserRoles();
    // The user names are collected, one call per role, before BeginUpdate, so a failing query
    // cannot leave the grid between BeginUpdate and EndUpdate.
    QStringList holders;
    for (const TUserRole &role : std::as_const(FRoles))
        holders.append(FRepository->RoleUserNames(role.Id));

    FView->BeginUpdate();
    GridSetRowCount(FView, int(FRoles.size()));
    for (int row = 0; row < FRoles.size(); ++row) {
        const TUserRole &role = FRoles.at(row);
        GridSetValue(FView, row, rcId, role.Id);
        GridSetValue(FView, row, rcName, role.Name);
        GridSetValue(FView, row, rcDescription, role.Description);
        GridSetValue(FView, row, rcActive, role.IsActive);
        GridSetValue(FView, row, rcFunctions, int(role.Permissions.size()));
        GridSetValue(FView, row, rcUsers, holders.at(row));
    }
    FView->EndUpdate();
    if (selectId == 0 || !GridLocateId(FView, selectId, rcId)) {
        if (FRoles.isEmpty())
            FView->ClearFocus();
        else
            FView->FocusViewRow(0);
    }

    // Refusal is tested first because a refused account has an empty list too and would otherwise
    // be told to add a role.
    if (!FCanManage)
        FSummary->setText(RolesRefusalText());
    else if (!FRoles.isEmpty())
        FSummary->setText(Format(
            QStringLiteral(
                "Ról: %d. Uprawnienia z ról sumują się z uprawnieniami nadanymi użytkownikowi; nieaktywna rola nie daje uprawnień."),
            {int(FRoles.size())}));
    else
        FSummary->setText(QStringLiteral(
            "Brak ról - dodaj rolę (np. Księgowa, Kierownik projektu) i przypisz ją użytkownikom w oknie użytkownika (zakładka „Role”)."));
    UpdateButtons();
}

// Goes through the id instead of the row number, so the answer does not depend on grid rows and
// FRoles standing in the same order.
int TfrmUserRoles::SelectedIndex() const
{
    return IndexOfRole(FRoles, int(GridFocusedId(FView, rcId)));
}

bool TfrmUserRoles::SelectRole(int AId)
{
    const bool found = IndexOfRole(FRoles, AId) >= 0 && GridLocateId(FView, AId, rcId);
    UpdateButtons();
    return found;
}

bool TfrmUserRoles::AddRole()
{
    // Recheck comes before the editor opens, so a refused account never gets to fill in a new
    // role.
    if (!FCanManage || !Recheck(QStringLiteral("dodanie roli")))
        return false;
    TUserRole role;
    ClearRole(role);
    if (!Editor || !Editor(role))
        return false;
    // Editor has put the stored role into the variable, so its id is the new one and the reload
    // focuses the added role.
    LoadRoles(role.Id);
    SetStatus(Format(QStringLiteral("Dodano rolę %s."), {role.Name}), TAppStatusKind::Success);
    return true;
}

bool TfrmUserRoles::EditRole()
{
    const int index = SelectedIndex();
    if (!FCanManage || index < 0)
        return false;
    // A copy, for two reasons: a cancelled edit leaves the list as it was, and a refusal in
    // Recheck reloads FRoles, after which the index would no longer be valid.
    TUserRole role = FRoles.at(index);
    if (!Recheck(Format(QStringLiteral("zmiana roli %s"), {role.Name})))
        return false;
    if (!Editor || !Editor(role))
        return false;
    LoadRoles(role.Id);
    SetStatus(Format(QStringLiteral("Zapisano rolę %s."), {role.Name}), TAppStatusKind::Success);
    return true;
}

bool TfrmUserRoles::DeleteRole()
{
    const int index = SelectedIndex();
    if (!FCanManage || index < 0)
        return false;
    const TUserRole role = FRoles.at(index);
    // Without a Confirm function nothing is deleted.
    if (!Confirm
        || !Confirm(
            Format(QStringLiteral("Usunąć rolę %s wraz z jej uprawnieniami?"), {role.Name})))
        return false;
    // Checked after the question, not before it: the dialog can stay open for a long time and the
    // account may lose its rights meanwhile.
    if (!Recheck(Format(QStringLiteral("usunięcie roli %s"), {role.Name})))
        return false;
    QString message;
    if (!TUserAdministration(FRepository, FCurrentUser).DeleteRole(role, message)) {
        SetStatus(message, TAppStatusKind::Error);
        return false;
    }
    // The grid still has the deleted role's id focused here; the reload does not find it and moves
    // to the first row.
    LoadRoles(0);
    SetStatus(Format(QStringLiteral("Usunięto rolę %s."), {role.Name}), TAppStatusKind::Success);
    return true;
}

QString TfrmUserRoles::SummaryText() const
{
    return FSummary->text();
}

QWidget *TfrmUserRoles::InitialFocusControl() const
{
    return FView->Site();
}

void TfrmUserRoles::keyPressEvent(QKeyEvent *AEvent)
{
    // Enter anywhere inside the list edits the focused role and reaches no button.
    if (IsPlainEnter(AEvent) && IsInside(focusWidget(), FView)) {
        AEvent->accept();
        Guarded([this] { EditRole(); });
        return;
    }
    TAppCodeForm::keyPressEvent(AEvent);
}

// The logged-in account as stored now; a refusal empties the list as for anybody else.
bool TfrmUserRoles::Recheck(const QString &AAction)
{
    if (TUserAdministration(FRepository, FCurrentUser).Allows(AAction))
        return true;
    // Cleared before LoadRoles, which then takes an empty list and disables the buttons. Nothing
    // sets it back to true, so after one refusal the window has to be opened again.
    FCanManage = false;
    LoadRoles(0);
    SetStatus(RolesRefusalText(), TAppStatusKind::Error);
    return false;
}

void TfrmUserRoles::UpdateButtons()
{
    const bool focused = SelectedIndex() >= 0;
    SetControlEnabled(FAddButton, FCanManage);
    SetControlEnabled(FEditButton, FCanManage && focused);
    SetControlEnabled(FDeleteButton, FCanManage && focused);
}

// Runs the body through GuardSlot and shows the error text in the status line. The grid and key
// handlers call EditRole through it.
void TfrmUserRoles::Guarded(const std::function<void()> &ABody)
{
    GuardSlot([this](const QString &AText) { SetStatus(AText, TAppStatusKind::Error); }, ABody);
}
