#include "uUser.h"

#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QStringList>

#include <algorithm>

namespace {

constexpr int MaxFunctionCodeLength = 50;
constexpr int MaxRoleNameLength = 100;
constexpr int MaxRoleDescriptionLength = 500;

TAppFunctions &Catalogue()
{
    static TAppFunctions catalogue;
    return catalogue;
}

// Entries are only ever addressed at an index a lookup has just returned; a wrong index is
// a fault of the caller and must not corrupt a list silently.
void CheckIndex(qsizetype AIndex, qsizetype ACount, const QString &AListName)
{
    if (AIndex < 0 || AIndex >= ACount)
        throw ERangeError(Format(QStringLiteral("Indeks %d poza zakresem tablicy %s (0..%d)."),
                                 {static_cast<int>(AIndex), AListName,
                                  static_cast<int>(ACount - 1)}));
}

bool SameCode(const QString &A, const QString &B)
{
    return TStringUtils::SameTextAscii(NormalizeFunctionCode(A), NormalizeFunctionCode(B));
}

int IndexOfCatalogue(const QString &ACode)
{
    return IndexOfAppFunction(Catalogue(), ACode);
}

} // namespace

void RegisterAppFunction(const QString &ACode, const QString &ACaption, const QString &AGroup,
                         TUserPermissions AAvailable)
{
    const QString code = NormalizeFunctionCode(ACode);
    if (code.isEmpty())
        throw EArgumentError(QStringLiteral("Kod funkcji programu nie może być pusty."));
    if (code.size() > MaxFunctionCodeLength)
        throw EArgumentError(
            Format(QStringLiteral("Kod funkcji programu \"%s\" jest dłuższy niż %d znaków."),
                   {code, MaxFunctionCodeLength}));
    if (TStringUtils::HasWhiteSpaceOrControl(code))
        throw EArgumentError(Format(
            QStringLiteral("Kod funkcji programu \"%s\" nie może zawierać spacji."), {code}));

    TAppFunction entry;
    entry.Code = code;
    entry.Caption = TStringUtils::Trim(ACaption);
    if (entry.Caption.isEmpty())
        entry.Caption = code;
    entry.Group = TStringUtils::Trim(AGroup);
    entry.Available = NormalizePermissionSet(AAvailable);

    TAppFunctions &catalogue = Catalogue();
    const int index = IndexOfCatalogue(code);
    if (index >= 0) {
        CheckIndex(index, catalogue.size(), QStringLiteral("funkcji"));
        catalogue[index] = entry;
    } else {
        catalogue.append(entry);
    }
}

TAppFunctions AppFunctions()
{
    return Catalogue();
}

bool FindAppFunction(const QString &ACode, TAppFunction &AFunction)
{
    const int index = IndexOfCatalogue(ACode);
    if (index < 0) {
        AFunction = TAppFunction();
        return false;
    }
    AFunction = Catalogue().at(index);
    return true;
}

bool AppFunctionExists(const QString &ACode)
{
    return IndexOfCatalogue(ACode) >= 0;
}

TUserPermissions AvailablePermissions(const QString &ACode)
{
    const int index = IndexOfCatalogue(ACode);
    return index >= 0 ? Catalogue().at(index).Available : DefaultAvailablePermissions;
}

int IndexOfAppFunction(const TAppFunctions &AFunctions, const QString &ACode)
{
    const QString code = NormalizeFunctionCode(ACode);
    for (qsizetype i = 0; i < AFunctions.size(); ++i) {
        if (TStringUtils::SameTextAscii(AFunctions.at(i).Code, code))
            return static_cast<int>(i);
    }
    return -1;
}

void ClearAppFunctionsForTests()
{
    Catalogue().clear();
}

TUserPermissions EffectivePermissions(const TUser &AUser, const QString &ACode)
{
    if (!AUser.IsActive)
        return {};
    const TUserPermissions available = AvailablePermissions(ACode);
    if (AUser.IsAdmin)
        return available;
    const TUserPermissions held = NormalizePermissionSet(
        GetFunctionPermissions(AUser.Permissions, ACode)
        | GetFunctionPermissions(AUser.RolePermissions, ACode));
    const TUserPermissions effective = held & available;
    // Without the view permission nothing else can be used: the function cannot be opened.
    return effective.Contains(upView) ? effective : TUserPermissions();
}

bool HasPermission(const TUser &AUser, const QString &ACode, TUserPermission APermission)
{
    return EffectivePermissions(AUser, ACode).Contains(APermission);
}

bool HasCompanyAccess(const TUser &AUser, int ACompanyId)
{
    return AUser.IsAdmin || ACompanyId == 0 || AUser.CompanyIds.isEmpty()
           || AUser.CompanyIds.contains(ACompanyId);
}

TUserRoleIds UserRoleIds(const TUser &AUser, int ACompanyId)
{
    TUserRoleIds ids = AUser.RoleIds;
    if (ACompanyId != 0) {
        for (const TUserCompanyRole &pair : AUser.CompanyRoles) {
            if (pair.CompanyId == ACompanyId)
                ids.append(pair.RoleId);
        }
    }
    return NormalizeIds(ids);
}

TFunctionPermissions MergeRolePermissions(const TUserRoles &ARoles, const TUserRoleIds &AIds)
{
    TFunctionPermissions result;
    for (const TUserRole &role : ARoles) {
        if (!role.IsActive || !AIds.contains(role.Id))
            continue;
        for (const TFunctionPermission &entry : role.Permissions) {
            if (NormalizeFunctionCode(entry.FunctionCode).isEmpty())
                continue;
            SetFunctionPermissions(result, entry.FunctionCode,
                                   GetFunctionPermissions(result, entry.FunctionCode)
                                       | entry.Permissions);
        }
    }
    return result;
}

void ApplyRolePermissions(TUser &AUser, int ACompanyId, const TUserRoles &ARoles)
{
    AUser.RolePermissions = MergeRolePermissions(ARoles, UserRoleIds(AUser, ACompanyId));
    AUser.PermissionsCompanyId = ACompanyId;
}

void ClearUser(TUser &AUser)
{
    AUser = TUser();
    AUser.IsActive = true;
    AUser.WindowScale = 0;
}

TUser NormalizeUser(const TUser &AUser)
{
    TUser user = AUser;
    user.Login = TStringUtils::Trim(AUser.Login);
    user.FullName = TStringUtils::Squeeze(AUser.FullName);
    user.Email = TStringUtils::Trim(AUser.Email);
    user.PasswordHash = TStringUtils::Trim(AUser.PasswordHash);
    user.Notes = TStringUtils::Trim(AUser.Notes);
    user.WindowScale = IsValidWindowScale(AUser.WindowScale) ? AUser.WindowScale : 0;
    user.Permissions = NormalizeFunctionPermissions(AUser.Permissions);
    user.RolePermissions = NormalizeFunctionPermissions(AUser.RolePermissions);
    user.RoleIds = NormalizeIds(AUser.RoleIds);
    user.CompanyIds = NormalizeIds(AUser.CompanyIds);
    user.CompanyRoles = NormalizeCompanyRoles(AUser.CompanyRoles);
    return user;
}

void ClearRole(TUserRole &ARole)
{
    ARole = TUserRole();
    ARole.IsActive = true;
}

TUserRole NormalizeRole(const TUserRole &ARole)
{
    TUserRole role = ARole;
    role.Name = TStringUtils::Squeeze(ARole.Name);
    role.Description = TStringUtils::Trim(ARole.Description);
    role.Permissions = NormalizeFunctionPermissions(ARole.Permissions);
    return role;
}

bool IsValidWindowScale(int AScale)
{
    return AScale == 100 || AScale == 125 || AScale == 150;
}

QString NormalizeFunctionCode(const QString &ACode)
{
    return TStringUtils::AsciiUpper(TStringUtils::Trim(ACode));
}

TUserPermissions NormalizePermissionSet(TUserPermissions APermissions)
{
    if (!APermissions.IsEmpty())
        APermissions.Include(upView);
    return APermissions;
}

TFunctionPermissions NormalizeFunctionPermissions(const TFunctionPermissions &APermissions)
{
    TFunctionPermissions result;
    for (const TFunctionPermission &entry : APermissions) {
        const QString code = NormalizeFunctionCode(entry.FunctionCode);
        if (code.isEmpty())
            continue;
        SetFunctionPermissions(result, code,
                               GetFunctionPermissions(result, code) | entry.Permissions);
    }
    return result;
}

int IndexOfFunctionPermission(const TFunctionPermissions &APermissions, const QString &ACode)
{
    for (qsizetype i = 0; i < APermissions.size(); ++i) {
        if (SameCode(APermissions.at(i).FunctionCode, ACode))
            return static_cast<int>(i);
    }
    return -1;
}

TUserPermissions GetFunctionPermissions(const TFunctionPermissions &APermissions,
                                        const QString &ACode)
{
    const int index = IndexOfFunctionPermission(APermissions, ACode);
    return index >= 0 ? APermissions.at(index).Permissions : TUserPermissions();
}

void SetFunctionPermissions(TFunctionPermissions &APermissions, const QString &ACode,
                            TUserPermissions APermissionSet)
{
    const TUserPermissions set = NormalizePermissionSet(APermissionSet);
    const int index = IndexOfFunctionPermission(APermissions, ACode);
    if (set.IsEmpty()) {
        if (index >= 0) {
            CheckIndex(index, APermissions.size(), QStringLiteral("uprawnień"));
            APermissions.removeAt(index);
        }
        return;
    }
    if (index >= 0) {
        CheckIndex(index, APermissions.size(), QStringLiteral("uprawnień"));
        APermissions[index].Permissions = set;
    } else {
        APermissions.append({NormalizeFunctionCode(ACode), set});
    }
}

void AddId(TUserRoleIds &AIds, int AId)
{
    AIds.append(AId);
}

bool ContainsId(const TUserRoleIds &AIds, int AId)
{
    return AIds.contains(AId);
}

TUserRoleIds NormalizeIds(const TUserRoleIds &AIds)
{
    TUserRoleIds ids;
    for (const int id : AIds) {
        if (id > 0 && !ids.contains(id))
            ids.append(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void DeleteId(TUserRoleIds &AIds, int AIndex)
{
    CheckIndex(AIndex, AIds.size(), QStringLiteral("ról"));
    AIds.removeAt(AIndex);
}

void AddCompanyRole(TUserCompanyRoles &ACompanyRoles, int ACompanyId, int ARoleId)
{
    ACompanyRoles.append({ACompanyId, ARoleId});
}

bool ContainsCompanyRole(const TUserCompanyRoles &ACompanyRoles, int ACompanyId, int ARoleId)
{
    return ACompanyRoles.contains(TUserCompanyRole{ACompanyId, ARoleId});
}

TUserCompanyRoles NormalizeCompanyRoles(const TUserCompanyRoles &ACompanyRoles)
{
    TUserCompanyRoles pairs;
    for (const TUserCompanyRole &pair : ACompanyRoles) {
        if (pair.CompanyId > 0 && pair.RoleId > 0 && !pairs.contains(pair))
            pairs.append(pair);
    }
    std::sort(pairs.begin(), pairs.end(), [](const TUserCompanyRole &A, const TUserCompanyRole &B) {
        return A.CompanyId != B.CompanyId ? A.CompanyId < B.CompanyId : A.RoleId < B.RoleId;
    });
    return pairs;
}

void SetCompanyRole(TUserCompanyRoles &ACompanyRoles, int ACompanyId, int ARoleId, bool AOn)
{
    if (AOn) {
        if (ACompanyId >= 1 && ARoleId >= 1
            && !ContainsCompanyRole(ACompanyRoles, ACompanyId, ARoleId))
            ACompanyRoles.append({ACompanyId, ARoleId});
        return;
    }
    ACompanyRoles.removeAll(TUserCompanyRole{ACompanyId, ARoleId});
}

TUserRoleIds CompanyRoleIds(const TUserCompanyRoles &ACompanyRoles, int ACompanyId)
{
    TUserRoleIds ids;
    for (const TUserCompanyRole &pair : ACompanyRoles) {
        if (pair.CompanyId == ACompanyId)
            ids.append(pair.RoleId);
    }
    return NormalizeIds(ids);
}

void AddUser(TUsers &AUsers, const TUser &AUser)
{
    AUsers.append(AUser);
}

int IndexOfUser(const TUsers &AUsers, int AId)
{
    for (qsizetype i = 0; i < AUsers.size(); ++i) {
        if (AUsers.at(i).Id == AId)
            return static_cast<int>(i);
    }
    return -1;
}

void AddRole(TUserRoles &ARoles, const TUserRole &ARole)
{
    ARoles.append(ARole);
}

int IndexOfRole(const TUserRoles &ARoles, int AId)
{
    for (qsizetype i = 0; i < ARoles.size(); ++i) {
        if (ARoles.at(i).Id == AId)
            return static_cast<int>(i);
    }
    return -1;
}

int IndexOfRoleName(const TUserRoles &ARoles, const QString &AName)
{
    const QString name = TStringUtils::Squeeze(AName);
    for (qsizetype i = 0; i < ARoles.size(); ++i) {
        if (TStringUtils::ComparePolishCI(TStringUtils::Squeeze(ARoles.at(i).Name), name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

void AddUserCompanyInfo(TUserCompanyInfos &ACompanies, const TUserCompanyInfo &AInfo)
{
    ACompanies.append(AInfo);
}

int IndexOfCompanyInfo(const TUserCompanyInfos &ACompanies, int AId)
{
    for (qsizetype i = 0; i < ACompanies.size(); ++i) {
        if (ACompanies.at(i).Id == AId)
            return static_cast<int>(i);
    }
    return -1;
}

QString PermissionCaption(TUserPermission APermission)
{
    switch (APermission) {
    case upView:
        return QStringLiteral("Podgląd");
    case upAdd:
        return QStringLiteral("Dodawanie");
    case upEdit:
        return QStringLiteral("Edycja");
    case upDelete:
        return QStringLiteral("Kasowanie");
    case upPrint:
        return QStringLiteral("Wydruk");
    case upSend:
        return QStringLiteral("Wysyłka");
    case upReceive:
        return QStringLiteral("Pobieranie");
    }
    return QString();
}

QString PermissionCode(TUserPermission APermission)
{
    switch (APermission) {
    case upView:
        return QStringLiteral("podglad");
    case upAdd:
        return QStringLiteral("dodawanie");
    case upEdit:
        return QStringLiteral("edycja");
    case upDelete:
        return QStringLiteral("kasowanie");
    case upPrint:
        return QStringLiteral("wydruk");
    case upSend:
        return QStringLiteral("wysylanie");
    case upReceive:
        return QStringLiteral("pobieranie");
    }
    return QString();
}

QString PermissionsText(TUserPermissions APermissions)
{
    if (APermissions.IsEmpty())
        return QStringLiteral("brak");
    QStringList captions;
    for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal) {
        const auto permission = static_cast<TUserPermission>(ordinal);
        if (APermissions.Contains(permission))
            captions.append(TStringUtils::PolishLower(PermissionCaption(permission)));
    }
    return captions.join(QStringLiteral(", "));
}

QString UserDisplayName(const TUser &AUser)
{
    const QString name = TStringUtils::Squeeze(AUser.FullName);
    const QString login = TStringUtils::Trim(AUser.Login);
    if (!name.isEmpty() && !login.isEmpty())
        return Format(QStringLiteral("%s (%s)"), {name, login});
    return name.isEmpty() ? login : name;
}

QString RoleNamesText(const TUserRoles &ARoles, const TUserRoleIds &AIds)
{
    QStringList names;
    for (const TUserRole &role : ARoles) {
        if (!AIds.contains(role.Id))
            continue;
        names.append(role.IsActive ? role.Name : role.Name + QStringLiteral(" (nieaktywna)"));
    }
    return names.join(QStringLiteral(", "));
}

QString CompanyNamesText(const TUserCompanyInfos &ACompanies, const TUserRoleIds &AIds)
{
    if (AIds.isEmpty())
        return QStringLiteral("wszystkie");
    QStringList names;
    for (const TUserCompanyInfo &company : ACompanies) {
        if (AIds.contains(company.Id))
            names.append(company.Name);
    }
    return names.join(QStringLiteral(", "));
}

QString ValidateRole(const TUserRole &ARole)
{
    const TUserRole role = NormalizeRole(ARole);
    if (role.Name.isEmpty())
        return QStringLiteral("Podaj nazwę roli.");
    if (role.Name.size() > MaxRoleNameLength)
        return Format(QStringLiteral("Nazwa roli może mieć najwyżej %d znaków."),
                      {MaxRoleNameLength});
    if (role.Description.size() > MaxRoleDescriptionLength)
        return Format(QStringLiteral("Opis roli może mieć najwyżej %d znaków."),
                      {MaxRoleDescriptionLength});
    for (const TFunctionPermission &entry : role.Permissions) {
        if (entry.FunctionCode.size() > MaxFunctionCodeLength)
            return Format(QStringLiteral("Kod funkcji \"%s\" jest dłuższy niż %d znaków."),
                          {entry.FunctionCode, MaxFunctionCodeLength});
    }
    return QString();
}
