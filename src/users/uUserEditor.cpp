/*
 * Keeps the working state of one edited account between loading and saving. Load splits a
 * normalised record into typed fields, a permission table and lists of roles and companies; the
 * setters change only these copies, and Record puts them together again for Validate and Save.
 * FUser stays the last loaded or saved record and supplies whatever has no control of its own.
 * Roles and companies must be set before they can be assigned, because unknown ids are refused.
 * Save repeats the rights check but not the field checks, so Validate has to come first.
 */
#include "uUserEditor.h"

#include "uUserAdministration.h"
#include "uUserRepository.h"

#include <framework/uFormat.h>

bool TUserEditor::MaySave() const
{
    if (!FRepository)
        return true;
    TUser current;
    // Id 0 means nobody is logged in and ends the test before the repository is asked.
    return FCurrentUserId != 0 && FRepository->FindById(FCurrentUserId, current)
           && TUserAdministration::IsActiveAdministrator(current);
}

void TUserEditor::Load(const TUser &AUser)
{
    FUser = NormalizeUser(AUser);
    FPermissions.Load(AppFunctions(), FUser.Permissions);
    FRoleIds = FUser.RoleIds;
    // The stored form has no flag of its own: an empty list gives true, a list such as 3, 7 gives
    // false.
    FAllCompanies = FUser.CompanyIds.isEmpty();
    FCompanyIds = FUser.CompanyIds;
    FCompanyRoles = FUser.CompanyRoles;
    if (FRepository)
        FRoles = FRepository->GetRoles(false);
    // Resetting the whole structure also empties both password boxes, so text typed for a previous
    // account cannot carry over to this one.
    FFields = TUserEditorFields();
    FFields.Login = FUser.Login;
    FFields.FullName = FUser.FullName;
    FFields.Email = FUser.Email;
    FFields.Notes = FUser.Notes;
    FFields.IsActive = FUser.IsActive;
    FFields.IsAdmin = FUser.IsAdmin;
    FFields.MustChangePassword = FUser.MustChangePassword;
    ForgetPassword();
}

bool TUserEditor::HasStoredPassword() const
{
    return UserHasPassword(FUser);
}

bool TUserEditor::AnyFunctionOffers(TUserPermission APermission) const
{
    for (const TAppFunction &function : Functions()) {
        if (function.Available.Contains(APermission))
            return true;
    }
    return false;
}

TUserPermissions TUserEditor::GridPermissions(const QString &ACode) const
{
    // The index comes from the same table that supplies Functions(), so it can be used on that
    // list directly.
    const int index = FPermissions.IndexOf(ACode);
    if (index < 0)
        return {};
    // The administrator's full set is only displayed; the table keeps the own permissions, which
    // show again once the box is unticked.
    return FFields.IsAdmin ? Functions().at(index).Available : FPermissions.Get(ACode);
}

bool TUserEditor::SetPermission(const QString &ACode, TUserPermission APermission, bool AChecked)
{
    // The administrator test comes first, so the table is not touched while the box is ticked.
    return !FFields.IsAdmin && FPermissions.Tick(ACode, APermission, AChecked);
}

bool TUserEditor::SetFunctionPermissionSet(const QString &ACode, TUserPermissions ASet)
{
    return !FFields.IsAdmin && FPermissions.Set(ACode, ASet);
}

bool TUserEditor::GrantAll()
{
    if (FFields.IsAdmin)
        return false;
    FPermissions.GrantAll();
    return true;
}

bool TUserEditor::GrantViewOnly()
{
    if (FFields.IsAdmin)
        return false;
    FPermissions.GrantViewOnly();
    return true;
}

bool TUserEditor::ClearPermissions()
{
    if (FFields.IsAdmin)
        return false;
    FPermissions.Clear();
    return true;
}

bool TUserEditor::SetRoleAssigned(int ARoleId, bool AAssigned)
{
    // A role missing from the list can be neither added nor removed; if the account was loaded
    // with its id, the id stays.
    if (IndexOfRole(FRoles, ARoleId) < 0)
        return false;
    if (AAssigned) {
        if (ContainsId(FRoleIds, ARoleId))
            return false;
        AddId(FRoleIds, ARoleId);
        return true;
    }
    // True only if something was removed, so taking away a role that was not held reports no
    // change.
    return FRoleIds.removeAll(ARoleId) > 0;
}

TUserPermissions TUserEditor::RolePermissions(const QString &ACode) const
{
    // Covers the roles held everywhere, not those tied to a company. The mask cuts what the
    // function does not offer: a role with view and send (1 + 32 = 33) on a function offering the
    // default five (31) leaves 33 & 31 = 1, view alone.
    return GetFunctionPermissions(MergeRolePermissions(FRoles, FRoleIds), ACode)
           & AvailablePermissions(ACode);
}

TUserRoleIds TUserEditor::CompanyIds() const
{
    return FAllCompanies ? TUserRoleIds() : FCompanyIds;
}

bool TUserEditor::HasCompanyAccess(int ACompanyId) const
{
    return FAllCompanies || ContainsId(FCompanyIds, ACompanyId);
}

bool TUserEditor::SetCompanyAccess(int ACompanyId, bool AAccess)
{
    // Single choices are locked while every company is allowed, which keeps the earlier selection
    // intact.
    if (FAllCompanies || IndexOfCompanyInfo(FCompanies, ACompanyId) < 0)
        return false;
    if (AAccess) {
        if (ContainsId(FCompanyIds, ACompanyId))
            return false;
        AddId(FCompanyIds, ACompanyId);
        return true;
    }
    return FCompanyIds.removeAll(ACompanyId) > 0;
}

bool TUserEditor::SetCompanyRole(int ACompanyId, int ARoleId, bool AAssigned)
{
    if (IndexOfCompanyInfo(FCompanies, ACompanyId) < 0 || IndexOfRole(FRoles, ARoleId) < 0)
        return false;
    // The free function returns nothing, so a change is found by comparing before and after:
    // assigning a pair already held gives true both times and the result is false. Access to the
    // company is not required, which is how dormant roles can arise.
    const bool had = ContainsCompanyRole(FCompanyRoles, ACompanyId, ARoleId);
    ::SetCompanyRole(FCompanyRoles, ACompanyId, ARoleId, AAssigned);
    return had != ContainsCompanyRole(FCompanyRoles, ACompanyId, ARoleId);
}

bool TUserEditor::HasDormantRoles(int ACompanyId) const
{
    return !HasCompanyAccess(ACompanyId) && !::CompanyRoleIds(FCompanyRoles, ACompanyId).isEmpty();
}

TUser TUserEditor::Record(bool AHashPassword)
{
    // Starting from the loaded record carries over the Id, the moments and the other values that
    // the editor does not show.
    TUser user = FUser;
    user.Login = FFields.Login;
    user.FullName = FFields.FullName;
    user.Email = FFields.Email;
    user.IsActive = FFields.IsActive;
    user.IsAdmin = FFields.IsAdmin;
    user.MustChangePassword = FFields.MustChangePassword;
    user.Notes = FFields.Notes;
    user.Permissions = FPermissions.Permissions();
    user.RoleIds = FRoleIds;
    user.RolePermissions = MergeRolePermissions(FRoles, FRoleIds);
    user.CompanyIds = CompanyIds();
    user.CompanyRoles = FCompanyRoles;
    // An empty box keeps the stored password; a new account without one stays without a
    // hash, which the checks refuse.
    if (FFields.Password.isEmpty()) {
        user.PasswordHash = HasStoredPassword() ? FUser.PasswordHash : QString();
    } else if (AHashPassword) {
        // The hash is reused while the typed text is the same: Validate followed by Save derives
        // once and raises FHashCount by 1, not 2. With AHashPassword false, a typed password
        // leaves the old hash in the record, so such a record is fit for checks only.
        if (FPasswordHash.isEmpty() || FHashedPassword != FFields.Password) {
            FPasswordHash = NewPasswordHash(FFields.Password);
            FHashedPassword = FFields.Password;
            ++FHashCount;
        }
        user.PasswordHash = FPasswordHash;
    }
    return NormalizeUser(user);
}

TUser TUserEditor::User()
{
    return Record(true);
}

bool TUserEditor::HasAnyPermission(const TUser &ARecord) const
{
    if (!ARecord.Permissions.isEmpty())
        return true;
    // Roles held inside a company count where the user may open that company.
    TUserRoleIds roleIds = ARecord.RoleIds;
    for (const TUserCompanyRole &pair : ARecord.CompanyRoles) {
        // Access is judged by the editor's current choice: a role held in company 2 counts only if
        // company 2 is ticked or every company is allowed.
        if (HasCompanyAccess(pair.CompanyId))
            roleIds.append(pair.RoleId);
    }
    return !MergeRolePermissions(FRoles, roleIds).isEmpty();
}

TUserEditorCheck TUserEditor::Validate()
{
    const auto failed = [](TUserField AField, const QString &AMessage) {
        TUserEditorCheck check;
        check.Field = AField;
        check.Message = AMessage;
        return check;
    };
    // Login and password first, before the typed password costs a derivation.
    const TUser unhashed = Record(false);
    const TUserValidationResult login = ValidateLogin(unhashed.Login);
    if (HasValidationError(login))
        return failed(login.Field, login.Message);
    // The account's own Id goes along so that keeping its login is not taken for a clash.
    if (FRepository && FRepository->LoginExists(unhashed.Login, unhashed.Id))
        return failed(ufLogin, Format(QStringLiteral("Login \"%s\" ma już inny użytkownik."),
                                      {unhashed.Login}));
    // A new account with an empty password would let in anybody who knows the login.
    if (!HasStoredPassword() && FFields.Password.isEmpty())
        return failed(ufPassword, QStringLiteral("Ustaw hasło użytkownika."));
    // An existing account with both boxes empty keeps its password and skips this check; text in
    // the confirmation box alone is enough to trigger it.
    if (!HasStoredPassword() || !FFields.Password.isEmpty() || !FFields.PasswordConfirm.isEmpty()) {
        const TUserValidationResult password =
            ValidatePassword(FFields.Password, FFields.PasswordConfirm);
        if (HasValidationError(password))
            return failed(password.Field, password.Message);
    }

    const TUser record = Record(true);
    const TUserValidationResult user = ValidateUser(record);
    if (HasValidationError(user))
        return failed(user.Field, user.Message);
    // An empty list is stored as access to every company, so saving with nothing ticked would open
    // all of them instead of none.
    if (!FAllCompanies && FCompanyIds.isEmpty())
        return failed(
            ufCompanies,
            QStringLiteral(
                "Zaznacz firmy, do których użytkownik ma dostęp, albo „Dostęp do wszystkich firm” (zakładka „Firmy”)."));
    TUserEditorCheck check;
    // A warning, not an error: Message stays empty and IsError() is false. Inactive accounts and
    // administrators are left out, as the lack of permissions means nothing for them.
    check.HasNoPermissions = record.IsActive && !record.IsAdmin && !HasAnyPermission(record);
    return check;
}

bool TUserEditor::Save(QString &AMessage)
{
    AMessage.clear();
    TUser record = User();
    // Without a repository the record only becomes the loaded one, and the caller fetches it from
    // there.
    if (!FRepository) {
        FUser = record;
        ForgetPassword();
        return true;
    }
    // Read afresh at each save. With no logged-in user it stays a default record, whose Id of 0
    // makes Allows refuse.
    TUser current;
    if (FCurrentUserId != 0)
        FRepository->FindById(FCurrentUserId, current);
    const TUserAdministration administration(FRepository, current);
    // Taken before the repository call, so the log wording rests on the Id the record went in
    // with.
    const bool added = record.Id == 0;
    if (!administration.Allows(Format(QStringLiteral("zapis użytkownika %s"), {record.Login}))) {
        AMessage = UsersRefusalText();
        return false;
    }
    try {
        FRepository->Save(record);
    } catch (const EUserError &e) {
        // Fields and lists are left as they were, so the user can correct the entry and save
        // again.
        AMessage = e.Message();
        return false;
    }
    FUser = record;
    FPermissions.Load(FPermissions.Functions(), record.Permissions);
    // An empty box means "keep the stored password", so later records carry the hash just saved.
    FFields.Password.clear();
    FFields.PasswordConfirm.clear();
    ForgetPassword();
    administration.LogUserSaved(record, added);
    return true;
}

// Text and hash go together: the emptied hash forces a new derivation next time, and the plain
// password is not kept in the cache.
void TUserEditor::ForgetPassword()
{
    FHashedPassword.clear();
    FPasswordHash.clear();
}
