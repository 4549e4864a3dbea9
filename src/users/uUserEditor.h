#pragma once

#include "uPermissionTable.h"
#include "uUser.h"

#include <QString>

class TUserRepository;

// What the controls of the user editor hold, as typed.
struct TUserEditorFields
{
    QString Login;
    QString Password;
    QString PasswordConfirm;
    QString FullName;
    QString Email;
    QString Notes;
    bool IsActive = true;
    bool IsAdmin = false;
    bool MustChangePassword = false;
};

// The outcome of the editor's checks: the first failure with its field, or a valid record
// that would leave the account without any function of the program.
struct TUserEditorCheck
{
    TUserField Field = ufNone;
    QString Message;
    bool HasNoPermissions = false;

    bool IsError() const { return !Message.isEmpty(); }
};

// One program user as the user editor changes it: the typed fields, the own permissions per
// function, the roles held everywhere and the companies the user may open with the roles held
// inside each. Nothing reaches the database before Save.
//
// A typed password is hashed only once per typed text (one derivation takes a noticeable
// time and the record is built by the checks, the save and the closing read alike), and both
// the text and its hash are forgotten once the record is saved.
class TUserEditor
{
public:
    TUserRepository *Repository() const { return FRepository; }
    void SetRepository(TUserRepository *ARepository) { FRepository = ARepository; }
    int CurrentUserId() const { return FCurrentUserId; }
    void SetCurrentUserId(int AId) { FCurrentUserId = AId; }
    // The account being edited is the logged-in user's own.
    bool IsOwnAccount() const { return FCurrentUserId != 0 && FCurrentUserId == FUser.Id; }
    // With a repository, the logged-in account as stored now is an active administrator;
    // without one nothing is written, and editing is always allowed.
    bool MaySave() const;

    // Takes a record (normalised), the catalogue and, with a repository, every role.
    void Load(const TUser &AUser);
    const TUser &Loaded() const { return FUser; }
    // The loaded account has a password; a new account has none and must be given one.
    bool HasStoredPassword() const;

    TUserEditorFields &Fields() { return FFields; }
    const TUserEditorFields &Fields() const { return FFields; }

    // The "Uprawnienia" tab. An administrator has everything the catalogue offers and his own
    // permissions cannot be changed while the administrator box is ticked.
    const TAppFunctions &Functions() const { return FPermissions.Functions(); }
    const TFunctionPermissions &OwnPermissions() const { return FPermissions.Permissions(); }
    bool AnyFunctionOffers(TUserPermission APermission) const;
    TUserPermissions GridPermissions(const QString &ACode) const;
    bool SetPermission(const QString &ACode, TUserPermission APermission, bool AChecked);
    // The set a confirmed permission dialog returned.
    bool SetFunctionPermissionSet(const QString &ACode, TUserPermissions ASet);
    bool GrantAll();
    bool GrantViewOnly();
    bool ClearPermissions();

    // The "Role" tab.
    const TUserRoles &Roles() const { return FRoles; }
    void SetRoles(const TUserRoles &ARoles) { FRoles = ARoles; }
    const TUserRoleIds &RoleIds() const { return FRoleIds; }
    bool SetRoleAssigned(int ARoleId, bool AAssigned);
    // What the assigned active roles give for a function, as far as it offers it.
    TUserPermissions RolePermissions(const QString &ACode) const;

    // The "Firmy" tab.
    const TUserCompanyInfos &Companies() const { return FCompanies; }
    void SetCompanies(const TUserCompanyInfos &ACompanies) { FCompanies = ACompanies; }
    bool AllCompanies() const { return FAllCompanies; }
    void SetAllCompanies(bool AValue) { FAllCompanies = AValue; }
    // The companies chosen one by one; kept while every company is allowed, so that unticking
    // "every company" brings the choice back.
    const TUserRoleIds &ChosenCompanyIds() const { return FCompanyIds; }
    // As stored: empty for every company.
    TUserRoleIds CompanyIds() const;
    bool HasCompanyAccess(int ACompanyId) const;
    bool SetCompanyAccess(int ACompanyId, bool AAccess);
    const TUserCompanyRoles &CompanyRoles() const { return FCompanyRoles; }
    bool SetCompanyRole(int ACompanyId, int ARoleId, bool AAssigned);
    // Roles kept for a company the user may not open: they are saved with the account but
    // give nothing until access to the company is given back.
    bool HasDormantRoles(int ACompanyId) const;

    // The record the fields describe, normalised; the typed password is hashed here.
    TUser User();
    TUserEditorCheck Validate();
    // Stores the record through the repository (refused, with the message, for a logged-in
    // user who is no active administrator any more); afterwards the loaded record is the
    // saved one and the typed password is gone. Database errors pass on.
    bool Save(QString &AMessage);

    // How many password hashes this editor computed.
    int HashCount() const { return FHashCount; }

private:
    TUser Record(bool AHashPassword);
    bool HasAnyPermission(const TUser &ARecord) const;
    void ForgetPassword();

    TUserRepository *FRepository = nullptr;
    int FCurrentUserId = 0;
    TUser FUser;
    TUserEditorFields FFields;
    TPermissionTable FPermissions;
    TUserRoles FRoles;
    TUserRoleIds FRoleIds;
    TUserCompanyInfos FCompanies;
    bool FAllCompanies = true;
    TUserRoleIds FCompanyIds;
    TUserCompanyRoles FCompanyRoles;
    QString FHashedPassword;
    QString FPasswordHash;
    int FHashCount = 0;
};
