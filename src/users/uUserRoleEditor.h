#pragma once

#include "uPermissionTable.h"
#include "uUser.h"

#include <QString>

class TUserRepository;

// One role as the role editor changes it: name, description, the active flag and the
// permissions per function. Without the edit right nothing can be changed or saved; with it,
// the logged-in user is checked again before the save.
class TUserRoleEditor
{
public:
    TUserRoleEditor(TUserRepository *ARepository, const TUserRole &ARole, bool ACanEdit,
                    const TUser &ACurrentUser);

    const TUserRole &Role() const { return FRole; }
    bool CanEdit() const { return FCanEdit; }
    bool WasSaved() const { return FWasSaved; }
    bool IsNew() const { return FRole.Id == 0; }

    const TAppFunctions &Functions() const { return FPermissions.Functions(); }
    const TFunctionPermissions &Permissions() const { return FPermissions.Permissions(); }
    bool AnyFunctionOffers(TUserPermission APermission) const;
    TUserPermissions GridPermissions(const QString &ACode) const;
    bool SetFunctionPermissionSet(const QString &ACode, TUserPermissions ASet);
    bool GrantAll();
    bool GrantViewOnly();
    bool ClearPermissions();

    // The role the controls describe, normalised.
    TUserRole EditedRole(const QString &AName, const QString &ADescription, bool AActive) const;
    // "Rolę mają: …" for a stored role, the hint for a new one.
    QString UsersText() const;
    // False with the message; ANameField tells that the name box is at fault.
    bool Save(const QString &AName, const QString &ADescription, bool AActive, QString &AMessage,
              bool &ANameField);

private:
    TUserRepository *FRepository = nullptr;
    TUser FCurrentUser;
    TUserRole FRole;
    bool FCanEdit = false;
    bool FWasSaved = false;
    TPermissionTable FPermissions;
};
