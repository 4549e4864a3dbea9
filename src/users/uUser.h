#pragma once

#include <framework/uAppError.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <initializer_list>

// Users, roles, per-function permissions and the catalogue of program functions: plain
// records and the free functions that decide what a user may do. Nothing here touches the
// database or a window.

// The ordinal is the bit number in a permission set and the order of the permission columns.
enum TUserPermission : int {
    upView = 0,
    upAdd = 1,
    upEdit = 2,
    upDelete = 3,
    upPrint = 4,
    upSend = 5,
    upReceive = 6
};

constexpr int UserPermissionCount = 7;

// A set of permissions kept in one byte, bit n standing for the permission of ordinal n.
class TUserPermissions
{
public:
    constexpr TUserPermissions() = default;
    constexpr TUserPermissions(std::initializer_list<TUserPermission> APermissions)
    {
        for (const TUserPermission permission : APermissions)
            Include(permission);
    }

    static constexpr TUserPermissions FromByte(std::uint8_t AValue)
    {
        TUserPermissions set;
        set.FBits = static_cast<std::uint8_t>(AValue & 0x7F);
        return set;
    }
    constexpr std::uint8_t ToByte() const { return FBits; }

    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr bool Contains(TUserPermission APermission) const
    {
        return IsValid(APermission) && (FBits & Bit(APermission)) != 0;
    }
    constexpr void Include(TUserPermission APermission)
    {
        if (IsValid(APermission))
            FBits = static_cast<std::uint8_t>(FBits | Bit(APermission));
    }
    constexpr void Exclude(TUserPermission APermission)
    {
        if (IsValid(APermission))
            FBits = static_cast<std::uint8_t>(FBits & ~Bit(APermission));
    }

    friend constexpr TUserPermissions operator|(TUserPermissions A, TUserPermissions B)
    {
        return FromByte(static_cast<std::uint8_t>(A.FBits | B.FBits));
    }
    friend constexpr TUserPermissions operator&(TUserPermissions A, TUserPermissions B)
    {
        return FromByte(static_cast<std::uint8_t>(A.FBits & B.FBits));
    }
    friend constexpr bool operator==(TUserPermissions A, TUserPermissions B)
    {
        return A.FBits == B.FBits;
    }

private:
    static constexpr bool IsValid(TUserPermission APermission)
    {
        return APermission >= upView && APermission <= upReceive;
    }
    static constexpr std::uint8_t Bit(TUserPermission APermission)
    {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(APermission));
    }

    std::uint8_t FBits = 0;
};

// The available set of a function code that is not in the catalogue; sending and receiving
// are not in it.
inline constexpr TUserPermissions DefaultAvailablePermissions{upView, upAdd, upEdit, upDelete,
                                                              upPrint};

// One entry of the function catalogue.
struct TAppFunction
{
    QString Code;
    QString Caption;
    QString Group;
    TUserPermissions Available;
};
using TAppFunctions = QList<TAppFunction>;

struct TFunctionPermission
{
    QString FunctionCode;
    TUserPermissions Permissions;
};
using TFunctionPermissions = QList<TFunctionPermission>;

// Role ids, and company ids where a list of companies is meant.
using TUserRoleIds = QList<int>;

// A role that a user holds within one company only.
struct TUserCompanyRole
{
    int CompanyId = 0;
    int RoleId = 0;

    friend bool operator==(const TUserCompanyRole &, const TUserCompanyRole &) = default;
};
using TUserCompanyRoles = QList<TUserCompanyRole>;

// A company as the user windows list it.
struct TUserCompanyInfo
{
    int Id = 0;
    QString Name;
    QString Identity;
};
using TUserCompanyInfos = QList<TUserCompanyInfo>;

// A zero moment (not set) is a null QDateTime; moments are local time.
struct TUser
{
    int Id = 0;
    QString Login;
    QString FullName;
    QString Email;
    QString PasswordHash;
    bool IsAdmin = false;
    bool IsActive = false;
    bool MustChangePassword = false;
    QString Notes;
    QDateTime CreatedAt;
    QDateTime ModifiedAt;
    QDateTime LastLoginAt;
    // The LastLoginAt before the current login; never stored.
    QDateTime PreviousLoginAt;
    // 100, 125 or 150; 0 = not chosen.
    int WindowScale = 0;
    TFunctionPermissions Permissions;
    TUserRoleIds RoleIds;
    // Derived, never stored: the merged permissions of the active roles that apply in the
    // company PermissionsCompanyId.
    TFunctionPermissions RolePermissions;
    // Empty = every company.
    TUserRoleIds CompanyIds;
    TUserCompanyRoles CompanyRoles;
    int PermissionsCompanyId = 0;
};
using TUsers = QList<TUser>;

struct TUserRole
{
    int Id = 0;
    QString Name;
    QString Description;
    bool IsActive = false;
    TFunctionPermissions Permissions;
    QDateTime CreatedAt;
    QDateTime ModifiedAt;
};
using TUserRoles = QList<TUserRole>;

// A number outside the range a routine of this module accepts (a PBKDF2 iteration count).
class EArgumentOutOfRange : public EArgumentError
{
public:
    using EArgumentError::EArgumentError;
};

// Errors of users, roles, passwords and logins; the message is shown to the user unchanged.
class EUserError : public EAppError
{
public:
    using EAppError::EAppError;
};

// The function catalogue. Functions are registered on the main thread at start-up, before
// anything reads the catalogue, so it has no lock.
void RegisterAppFunction(const QString &ACode, const QString &ACaption, const QString &AGroup,
                         TUserPermissions AAvailable);
TAppFunctions AppFunctions();
bool FindAppFunction(const QString &ACode, TAppFunction &AFunction);
bool AppFunctionExists(const QString &ACode);
TUserPermissions AvailablePermissions(const QString &ACode);
int IndexOfAppFunction(const TAppFunctions &AFunctions, const QString &ACode);
// Test seam: every test process starts with an empty catalogue, as the program does.
void ClearAppFunctionsForTests();

// Rights of a user.
TUserPermissions EffectivePermissions(const TUser &AUser, const QString &ACode);
bool HasPermission(const TUser &AUser, const QString &ACode, TUserPermission APermission);
bool HasCompanyAccess(const TUser &AUser, int ACompanyId);
TUserRoleIds UserRoleIds(const TUser &AUser, int ACompanyId);
TFunctionPermissions MergeRolePermissions(const TUserRoles &ARoles, const TUserRoleIds &AIds);
void ApplyRolePermissions(TUser &AUser, int ACompanyId, const TUserRoles &ARoles);

// Records and lists.
void ClearUser(TUser &AUser);
TUser NormalizeUser(const TUser &AUser);
void ClearRole(TUserRole &ARole);
TUserRole NormalizeRole(const TUserRole &ARole);
bool IsValidWindowScale(int AScale);
QString NormalizeFunctionCode(const QString &ACode);
TUserPermissions NormalizePermissionSet(TUserPermissions APermissions);
TFunctionPermissions NormalizeFunctionPermissions(const TFunctionPermissions &APermissions);
int IndexOfFunctionPermission(const TFunctionPermissions &APermissions, const QString &ACode);
TUserPermissions GetFunctionPermissions(const TFunctionPermissions &APermissions,
                                        const QString &ACode);
void SetFunctionPermissions(TFunctionPermissions &APermissions, const QString &ACode,
                            TUserPermissions APermissionSet);
void AddId(TUserRoleIds &AIds, int AId);
bool ContainsId(const TUserRoleIds &AIds, int AId);
TUserRoleIds NormalizeIds(const TUserRoleIds &AIds);
void DeleteId(TUserRoleIds &AIds, int AIndex);
void AddCompanyRole(TUserCompanyRoles &ACompanyRoles, int ACompanyId, int ARoleId);
bool ContainsCompanyRole(const TUserCompanyRoles &ACompanyRoles, int ACompanyId, int ARoleId);
TUserCompanyRoles NormalizeCompanyRoles(const TUserCompanyRoles &ACompanyRoles);
void SetCompanyRole(TUserCompanyRoles &ACompanyRoles, int ACompanyId, int ARoleId, bool AOn);
TUserRoleIds CompanyRoleIds(const TUserCompanyRoles &ACompanyRoles, int ACompanyId);
void AddUser(TUsers &AUsers, const TUser &AUser);
int IndexOfUser(const TUsers &AUsers, int AId);
void AddRole(TUserRoles &ARoles, const TUserRole &ARole);
int IndexOfRole(const TUserRoles &ARoles, int AId);
int IndexOfRoleName(const TUserRoles &ARoles, const QString &AName);
void AddUserCompanyInfo(TUserCompanyInfos &ACompanies, const TUserCompanyInfo &AInfo);
int IndexOfCompanyInfo(const TUserCompanyInfos &ACompanies, int AId);

// Texts.
QString PermissionCaption(TUserPermission APermission);
QString PermissionCode(TUserPermission APermission);
QString PermissionsText(TUserPermissions APermissions);
QString UserDisplayName(const TUser &AUser);
QString RoleNamesText(const TUserRoles &ARoles, const TUserRoleIds &AIds);
QString CompanyNamesText(const TUserCompanyInfos &ACompanies, const TUserRoleIds &AIds);
QString ValidateRole(const TUserRole &ARole);

// Password hashes. The current form is "pbkdf2-sha256$<iterations>$<salt>$<key>" with the
// salt and the key in standard Base64; the legacy form is the hexadecimal MD5 of the
// password, still accepted at login and replaced there by a current one.
struct TPasswordHashParts
{
    std::uint32_t Iterations = 0;
    QByteArray Salt;
    QByteArray Key;
};

// The iteration count of new hashes; a stored hash with fewer is renewed at login.
std::uint32_t DefaultPasswordIterations();
// Test seam: a derivation at the real count takes a noticeable fraction of a second.
void SetDefaultPasswordIterationsForTests(std::uint32_t AIterations);

QString HashPassword(const QString &APassword, const QByteArray &ASalt, std::uint32_t AIterations);
QString NewPasswordHash(const QString &APassword);
bool ParsePasswordHash(const QString &AHash, TPasswordHashParts &AParts);
QByteArray DerivePasswordKey(const QString &APassword, const QByteArray &ASalt,
                             std::uint32_t AIterations);
// The iterations every DerivePasswordKey of this process has run so far: tests compare the work
// of two login paths by this count instead of by the clock.
std::uint64_t DerivedPasswordIterations();
// Takes the same time wherever the arrays differ.
bool SameBytes(const QByteArray &A, const QByteArray &B);
QString LegacyPasswordHash(const QString &APassword);
bool VerifyPassword(const QString &APassword, const QString &AHash);
bool IsLegacyPasswordHash(const QString &AHash);
bool IsKnownPasswordHash(const QString &AHash);
bool PasswordNeedsRehash(const QString &AHash);
// The one rule every path that sets a password passes first; this program accepts every
// password, the empty one included.
bool CheckPasswordRule(const QString &APassword, QString &AMessage);
void SetUserPassword(TUser &AUser, const QString &APassword);
bool VerifyUserPassword(const TUser &AUser, const QString &APassword);
bool UserHasPassword(const TUser &AUser);

// The field a check found in error, so that a window can mark it.
enum TUserField {
    ufNone,
    ufLogin,
    ufPassword,
    ufPasswordConfirm,
    ufFullName,
    ufEmail,
    ufNotes,
    ufPermissions,
    ufCompanies
};

struct TUserValidationResult
{
    TUserField Field = ufNone;
    QString Message;
};

TUserValidationResult ValidateLogin(const QString &ALogin);
TUserValidationResult ValidatePassword(const QString &APassword, const QString &AConfirm);
TUserValidationResult ValidateUser(const TUser &AUser);
bool HasValidationError(const TUserValidationResult &AResult);
