/*
 * Keeps the working copy of one role while it is edited: the stored fields in FRole and the
 * permissions in FPermissions, which the constructor loads from the normalised role. Setting,
 * granting and clearing change the permission table, not FRole. EditedRole joins that table with
 * the texts the caller passes in, and Save validates the result, checks the current user again,
 * writes it and then takes it as the new FRole. A save that fails therefore leaves the previous
 * FRole and the edited permissions in place.
 */
#include "uUserRoleEditor.h"

#include "uUserAdministration.h"
#include "uUserRepository.h"

#include <framework/uFormat.h>

TUserRoleEditor::TUserRoleEditor(TUserRepository *ARepository, const TUserRole &ARole,
                                 bool ACanEdit, const TUser &ACurrentUser)
    : FRepository(ARepository)
    , FCurrentUser(ACurrentUser)
    , FRole(NormalizeRole(ARole))
    , FCanEdit(ACanEdit)
{
    FPermissions.Load(AppFunctions(), FRole.Permissions);
}

bool TUserRoleEditor::AnyFunctionOffers(TUserPermission APermission) const
{
    for (const TAppFunction &function : Functions()) {
        if (function.Available.Contains(APermission))
            return true;
    }
    return false;
}

TUserPermissions TUserRoleEditor::GridPermissions(const QString &ACode) const
{
    return FPermissions.Get(ACode);
}

bool TUserRoleEditor::SetFunctionPermissionSet(const QString &ACode, TUserPermissions ASet)
{
    return FCanEdit && FPermissions.Set(ACode, ASet);
}

bool TUserRoleEditor::GrantAll()
{
    if (!FCanEdit)
        return false;
    FPermissions.GrantAll();
    return true;
}

bool TUserRoleEditor::GrantViewOnly()
{
    if (!FCanEdit)
        return false;
    FPermissions.GrantViewOnly();
    return true;
}

bool TUserRoleEditor::ClearPermissions()
{
    if (!FCanEdit)
        return false;
    FPermissions.Clear();
    return true;
}

// Starts from a copy of FRole so that the id is kept; Save tells a new role from a stored one by
// it.
TUserRole TUserRoleEditor::EditedRole(const QString &AName, const QString &ADescription,
                                      bool AActive) const
{
    TUserRole role = FRole;
    role.Name = AName;
    role.Description = ADescription;
    role.IsActive = AActive;
    role.Permissions = FPermissions.Permissions();
    return NormalizeRole(role);
}

QString TUserRoleEditor::UsersText() const
{
    if (IsNew())
        return QStringLiteral(
            "Rolę przypiszesz użytkownikom w oknie użytkownika (zakładka „Role”).");
    if (!FRepository)
        return QString();
    const QString names = FRepository->RoleUserNames(FRole.Id);
    return names.isEmpty() ? QStringLiteral("Rola nie jest przypisana żadnemu użytkownikowi.")
                           : QStringLiteral("Rolę mają: ") + names + QStringLiteral(".");
}

bool TUserRoleEditor::Save(const QString &AName, const QString &ADescription, bool AActive,
                           QString &AMessage, bool &ANameField)
{
    AMessage.clear();
    ANameField = false;
    if (!FCanEdit) {
        AMessage = RoleEditRefusalText();
        return false;
    }
    TUserRole role = EditedRole(AName, ADescription, AActive);
    AMessage = ValidateRole(role);
    if (!AMessage.isEmpty()) {
        ANameField = true;
        return false;
    }
    // Without a repository the role is just kept in memory and still counts as saved.
    if (FRepository) {
        const TUserAdministration administration(FRepository, FCurrentUser);
        if (!administration.Allows(Format(QStringLiteral("zapis roli %s"), {role.Name}))) {
            // Once refused here, the editor stays read-only, and the form reads CanEdit() to
            // disable its controls.
            FCanEdit = false;
            AMessage = RoleEditRefusalText();
            return false;
        }
        // Read before SaveRole, which takes the role by reference and can change its id.
        const bool added = role.Id == 0;
        try {
            FRepository->SaveRole(role);
        } catch (const EUserError &e) {
            AMessage = e.Message();
            return false;
        }
        administration.LogRoleSaved(role, added);
    }
    FRole = role;
    FWasSaved = true;
    return true;
}
