/*
 * Decides what a user may do and normalises, validates and describes users, roles and their
 * passwords. Functions are registered in one process-wide catalogue; a permission question joins
 * the user's own entries with those merged from roles and cuts the result down to what the
 * catalogue offers. The merged role entries are stored in the user, so ApplyRolePermissions must
 * run before such questions and again when the company or the roles change. Passwords are stored
 * as one text holding scheme, iterations, salt and key, while plain 32-digit digests are still
 * verified and reported as due for rehashing.
 */
#include "uUser.h"

#include <framework/uFileEncryption.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <openssl/crypto.h>

namespace {

constexpr int MaxFunctionCodeLength = 50;
constexpr int MaxRoleNameLength = 100;
constexpr int MaxRoleDescriptionLength = 500;
constexpr int MaxLoginLength = 50;
constexpr int MaxFullNameLength = 100;
constexpr int MaxEmailLength = 100;
constexpr int MaxNotesLength = 1000;

// The first part of each stored hash. ParsePasswordHash refuses any other text here, so changing
// it would lock out the users whose hashes are already stored.
const QString HashScheme = QStringLiteral("pbkdf2-sha256");
constexpr std::uint32_t MinIterations = 1000;
// Both limits hold for writing and for reading, so what HashPassword accepts ParseIterations can
// read back. The upper one also bounds the time that checking one stored hash can take.
constexpr std::uint32_t MaxIterations = 10000000;
constexpr int SaltSize = 16;
// The least accepted from a caller or a stored hash; new hashes use SaltSize.
constexpr int MinSaltSize = 8;
constexpr int KeySize = 32;
constexpr int LegacyHashLength = 32;

// Atomic, so that threads hashing passwords at the same time can read the setting and add to the
// counter below without a data race.
std::atomic<std::uint32_t> PasswordIterations{600000};
std::atomic<std::uint64_t> DerivedIterations{0};

TAppFunctions &Catalogue()
{
    // Built on the first call, so a registration made during static initialisation of another
    // source file still finds a ready list. The list has no lock of its own: registration must be
    // over before other threads read it.
    static TAppFunctions catalogue;
    return catalogue;
}

// Entries are only ever addressed at an index a lookup has just returned; a wrong index is
// a fault of the caller and must not corrupt a list silently.
void CheckIndex(qsizetype AIndex, qsizetype ACount, const QString &AListName)
{
    if (AIndex < 0 || AIndex >= ACount)
        throw ERangeError(
            Format(QStringLiteral("Indeks %d poza zakresem tablicy %s (0..%d)."),
                   {static_cast<int>(AIndex), AListName, static_cast<int>(ACount - 1)}));
}

// Normalises both sides, so entries whose codes differ in letter case or outer blanks count as the
// same function even in a list that was not normalised.
bool SameCode(const QString &A, const QString &B)
{
    return TStringUtils::SameTextAscii(NormalizeFunctionCode(A), NormalizeFunctionCode(B));
}

int IndexOfCatalogue(const QString &ACode)
{
    return IndexOfAppFunction(Catalogue(), ACode);
}

bool IsHexDigit(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The padding sign is left out on purpose: DecodeBase64Strictly accepts it only at the end of the
// text and counts it apart.
bool IsBase64Char(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
           || c == u'+' || c == u'/';
}

// Qt's decoder skips what it does not know and its integer parser takes signs and blanks:
// a stored hash is read only when it is exactly what this program writes.
bool ParseIterations(const QString &AText, std::uint32_t &AIterations)
{
    if (AText.isEmpty())
        return false;
    std::uint64_t value = 0;
    for (const QChar c : AText) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
        // Checked after each digit, which also rules out overflow: the value is at most 10000000
        // before a step and so at most 100000009 after it, however long the text is.
        if (value > MaxIterations)
            return false;
    }
    if (value < MinIterations)
        return false;
    AIterations = static_cast<std::uint32_t>(value);
    return true;
}

// Accepts whole groups of four characters with at most two padding signs at the end. A 16-byte
// salt takes 24 characters with two signs, a 32-byte key 44 characters with one. Empty text
// decodes to no bytes and returns true, so the caller has to check the size, as ParsePasswordHash
// does.
bool DecodeBase64Strictly(const QString &AText, QByteArray &ABytes)
{
    if (AText.size() % 4 != 0)
        return false;
    qsizetype padding = 0;
    while (padding < 2 && padding < AText.size()
           && AText.at(AText.size() - 1 - padding) == QLatin1Char('='))
        ++padding;
    for (qsizetype i = 0; i < AText.size() - padding; ++i) {
        if (!IsBase64Char(AText.at(i)))
            return false;
    }
    // The loop has shown that the text is pure ASCII, so the conversion to Latin-1 cannot turn a
    // foreign character into a valid one.
    const auto decoded = QByteArray::fromBase64Encoding(
        AText.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return false;
    ABytes = decoded.decoded;
    return true;
}

TUserValidationResult Invalid(TUserField AField, const QString &AMessage)
{
    return {AField, AMessage};
}

} // namespace

// All checks come before the catalogue is touched, so a refused registration leaves it as it was.
// Registering a code again replaces the entry at its old position instead of adding a second one.
// A blank caption falls back to the code, and a non-empty permission set gains the view
// permission.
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

// Returns the list by value, so functions registered later do not appear in a result already
// taken.
TAppFunctions AppFunctions()
{
    return Catalogue();
}

// On failure the output is reset, so a caller never goes on with the entry of an earlier lookup.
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

// A code that is not registered gets the default set, not an empty one, so its permissions can
// still be granted and an active administrator holds that default.
TUserPermissions AvailablePermissions(const QString &ACode)
{
    const int index = IndexOfCatalogue(ACode);
    return index >= 0 ? Catalogue().at(index).Available : DefaultAvailablePermissions;
}

// Only the searched code is normalised; the codes in the list are compared as they stand, apart
// from letter case. They must therefore be stored without outer blanks, as RegisterAppFunction
// does.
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

// An inactive user gets nothing, and this is tested before the administrator flag, so an inactive
// administrator gets nothing either. For others the own and role permissions are joined and then
// limited. With edit from the user, print from a role and only view and edit available, the joined
// set is view, edit and print, and the result is view and edit.
TUserPermissions EffectivePermissions(const TUser &AUser, const QString &ACode)
{
    if (!AUser.IsActive)
        return {};
    const TUserPermissions available = AvailablePermissions(ACode);
    if (AUser.IsAdmin)
        return available;
    // Normalised again because the lists may hold entries written without SetFunctionPermissions,
    // where edit could stand without view and the test below would then refuse everything.
    const TUserPermissions held =
        NormalizePermissionSet(GetFunctionPermissions(AUser.Permissions, ACode)
                               | GetFunctionPermissions(AUser.RolePermissions, ACode));
    const TUserPermissions effective = held & available;
    // Without the view permission nothing else can be used: the function cannot be opened.
    return effective.Contains(upView) ? effective : TUserPermissions();
}

bool HasPermission(const TUser &AUser, const QString &ACode, TUserPermission APermission)
{
    return EffectivePermissions(AUser, ACode).Contains(APermission);
}

// An empty company list means no restriction, and company 0 stands for no company, so both give
// access. With the list 2 and 5, company 5 is allowed and company 3 is not. IsActive is not looked
// at here; a caller has to test it separately.
bool HasCompanyAccess(const TUser &AUser, int ACompanyId)
{
    return AUser.IsAdmin || ACompanyId == 0 || AUser.CompanyIds.isEmpty()
           || AUser.CompanyIds.contains(ACompanyId);
}

// Joins the roles held everywhere with those held in the given company; company 0 adds none. With
// roles 3 and 1, and pairs of company 7 with role 4 and company 8 with role 5, company 7 gives 1,
// 3, 4.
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

// Joins the permissions of the chosen roles, so a role can add to what another gives but never
// take away. Inactive roles and ids without a role in the list contribute nothing.
TFunctionPermissions MergeRolePermissions(const TUserRoles &ARoles, const TUserRoleIds &AIds)
{
    TFunctionPermissions result;
    for (const TUserRole &role : ARoles) {
        if (!role.IsActive || !AIds.contains(role.Id))
            continue;
        for (const TFunctionPermission &entry : role.Permissions) {
            if (NormalizeFunctionCode(entry.FunctionCode).isEmpty())
                continue;
            // SetFunctionPermissions replaces the set, so what earlier roles gave must be read and
            // joined first, or the last role would win.
            SetFunctionPermissions(result, entry.FunctionCode,
                                   GetFunctionPermissions(result, entry.FunctionCode)
                                       | entry.Permissions);
        }
    }
    return result;
}

// Replaces the earlier merged result instead of adding to it, so permissions from the previous
// company do not linger. The company is recorded beside them to show which one they were worked
// out for.
void ApplyRolePermissions(TUser &AUser, int ACompanyId, const TUserRoles &ARoles)
{
    AUser.RolePermissions = MergeRolePermissions(ARoles, UserRoleIds(AUser, ACompanyId));
    AUser.PermissionsCompanyId = ACompanyId;
}

// Starts from the defaults of the type, then marks the user active: EffectivePermissions would
// give an inactive one nothing.
void ClearUser(TUser &AUser)
{
    AUser = TUser();
    AUser.IsActive = true;
    AUser.WindowScale = 0;
}

// Copies the whole user first, so fields not named below pass through unchanged. The login is only
// trimmed: blanks inside it stay, for ValidateLogin to refuse. A window scale outside the allowed
// values, such as 110, becomes 0.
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

// Keeps the rule that any permission implies view: edit alone becomes view and edit, while an
// empty set stays empty, so nothing is granted by normalising.
TUserPermissions NormalizePermissionSet(TUserPermissions APermissions)
{
    if (!APermissions.IsEmpty())
        APermissions.Include(upView);
    return APermissions;
}

// Rebuilds the list with one entry per code. Entries \" abc\" with edit and \"ABC\" with print
// become one entry ABC with view, edit and print. Blank codes are dropped, and so are empty sets,
// since SetFunctionPermissions adds no entry for them.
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

// A missing entry and an entry with an empty set give the same answer: no permissions.
TUserPermissions GetFunctionPermissions(const TFunctionPermissions &APermissions,
                                        const QString &ACode)
{
    const int index = IndexOfFunctionPermission(APermissions, ACode);
    return index >= 0 ? APermissions.at(index).Permissions : TUserPermissions();
}

// Replaces the set of one function; to add to it, join it with GetFunctionPermissions first. An
// empty set removes the entry, so a list changed only through here has no entries without
// permissions. A new entry gets the normalised code, while an existing one keeps its spelling.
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

// Appends without looking for duplicates or invalid ids; NormalizeIds removes both.
void AddId(TUserRoleIds &AIds, int AId)
{
    AIds.append(AId);
}

bool ContainsId(const TUserRoleIds &AIds, int AId)
{
    return AIds.contains(AId);
}

// Keeps positive ids once each, in ascending order, so two lists with the same ids become equal:
// 5, 0, 2, 5, -1 gives 2, 5.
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

// Takes a position, not an id: with ids 4, 7, 9 the index 1 removes 7. An index outside the list
// throws.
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

// Drops pairs without a positive company and role, then duplicates, and sorts by company and then
// by role: (2,5), (1,9), (2,3), (2,5), (0,4) becomes (1,9), (2,3), (2,5).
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

// Switching on twice leaves one pair, and ids below 1 are ignored without an error. Switching off
// removes every copy of the pair, so a duplicate added by AddCompanyRole cannot keep the role
// alive.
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

// Gives only the roles tied to this company; UserRoleIds also adds those held everywhere.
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

// Both names are squeezed and compared without regard to letter case, so a name typed with other
// spacing or capitals still finds its role. The first match wins.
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

// There is no default branch, so a compiler that checks switches can point out a permission added
// to the type but not here. A value outside the type gives empty text.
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

// Separate from the captions and not derivable from them: upSend is \"wysylanie\" here but
// \"Wysyłka\" there. Rewording a caption must leave these codes alone.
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
    // The walk goes by number, so the permissions must be numbered from 0 without gaps up to
    // UserPermissionCount. The text follows that order: view and edit give \"podgląd, edycja\".
    for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal) {
        const auto permission = static_cast<TUserPermission>(ordinal);
        if (APermissions.Contains(permission))
            captions.append(TStringUtils::PolishLower(PermissionCaption(permission)));
    }
    return captions.join(QStringLiteral(", "));
}

// Gives the name with the login in brackets when both exist, otherwise the one that is there, and
// empty text when both are blank.
QString UserDisplayName(const TUser &AUser)
{
    const QString name = TStringUtils::Squeeze(AUser.FullName);
    const QString login = TStringUtils::Trim(AUser.Login);
    if (!name.isEmpty() && !login.isEmpty())
        return Format(QStringLiteral("%s (%s)"), {name, login});
    return name.isEmpty() ? login : name;
}

// Names come in the order of the role list, not of the ids, and an id without a role in the list
// is left out.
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

// No ids means all companies, the same reading as in HasCompanyAccess. When ids are given but none
// is in the list, the result is empty text, not \"wszystkie\".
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

// Returns the first problem found, or empty text for a valid role. Lengths are measured after
// normalising, so surplus blanks do not count: a name of 100 characters passes and one of 101 does
// not.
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

std::uint32_t DefaultPasswordIterations()
{
    return PasswordIterations.load();
}

// The value is not checked here; one outside 1000..10000000 makes the next NewPasswordHash throw
// in HashPassword.
void SetDefaultPasswordIterationsForTests(std::uint32_t AIterations)
{
    PasswordIterations.store(AIterations);
}

// Builds the four parts that ParsePasswordHash reads, such as pbkdf2-sha256$600000$ followed by
// salt, another $ and key. The separator is not a Base64 character, so the parts cannot run into
// each other. The same password, salt and iterations give the same text.
QString HashPassword(const QString &APassword, const QByteArray &ASalt, std::uint32_t AIterations)
{
    if (AIterations < MinIterations || AIterations > MaxIterations)
        throw EArgumentOutOfRange(
            Format(QStringLiteral("Liczba iteracji PBKDF2 musi być w zakresie %d..%d."),
                   {static_cast<int>(MinIterations), static_cast<int>(MaxIterations)}));
    if (ASalt.size() < MinSaltSize)
        throw EArgumentError(QStringLiteral("Sól hasła musi mieć co najmniej 8 bajtów."));
    const QByteArray key = DerivePasswordKey(APassword, ASalt, AIterations);
    return Format(QStringLiteral("%s$%d$%s$%s"),
                  {HashScheme, static_cast<unsigned>(AIterations),
                   QString::fromLatin1(ASalt.toBase64()), QString::fromLatin1(key.toBase64())});
}

// Takes a fresh salt on each call, so two hashes of one password differ; compare through
// VerifyPassword, not as texts.
QString NewPasswordHash(const QString &APassword)
{
    return HashPassword(APassword, TFileEncryption::RandomBytes(SaltSize),
                        DefaultPasswordIterations());
}

// The output is emptied first and filled only when every part is valid, so a failure never leaves
// half a hash behind. The key must be exactly 32 bytes, the length DerivePasswordKey produces.
bool ParsePasswordHash(const QString &AHash, TPasswordHashParts &AParts)
{
    AParts = TPasswordHashParts();
    const QStringList parts = TStringUtils::Trim(AHash).split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != HashScheme)
        return false;
    TPasswordHashParts parsed;
    if (!ParseIterations(parts.at(1), parsed.Iterations)
        || !DecodeBase64Strictly(parts.at(2), parsed.Salt)
        || !DecodeBase64Strictly(parts.at(3), parsed.Key))
        return false;
    if (parsed.Salt.size() < MinSaltSize || parsed.Key.size() != KeySize)
        return false;
    AParts = parsed;
    return true;
}

// The single byte 0xFF that stands in for an empty password never occurs in UTF-8, so no typed
// password leads to the same secret. Changing it would invalidate the stored hashes of empty
// passwords.
QByteArray DerivePasswordKey(const QString &APassword, const QByteArray &ASalt,
                             std::uint32_t AIterations)
{
    // The key derivation refuses an empty secret, and the empty password is allowed.
    const QByteArray secret = APassword.isEmpty() ? QByteArray(1, '\xFF') : APassword.toUtf8();
    DerivedIterations += AIterations;
    return TFileEncryption::Pbkdf2Sha256(secret, ASalt, AIterations, KeySize);
}

std::uint64_t DerivedPasswordIterations()
{
    return DerivedIterations.load();
}

// Collects the differences of all bytes before answering, so the time does not show where the
// first one lies. Only unequal lengths return early.
bool SameBytes(const QByteArray &A, const QByteArray &B)
{
    if (A.size() != B.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < A.size(); ++i)
        difference |= static_cast<unsigned char>(A.at(i) ^ B.at(i));
    return difference == 0;
}

QString LegacyPasswordHash(const QString &APassword)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(APassword.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The form of the stored text picks the method: 32 hexadecimal digits mean the legacy digest,
// anything else must parse as the four-part hash. Unreadable or empty text matches no password,
// not even the empty one.
bool VerifyPassword(const QString &APassword, const QString &AHash)
{
    if (IsLegacyPasswordHash(AHash)) {
        // LegacyPasswordHash gives lower-case digits, while the stored digest may have capitals,
        // so it is lowered before the bytes are compared.
        const QByteArray stored = TStringUtils::AsciiLower(TStringUtils::Trim(AHash)).toLatin1();
        const QByteArray computed = LegacyPasswordHash(APassword).toLatin1();
        // A comparison that stops at the first difference tells an attacker how much of a
        // guessed digest was right.
        return stored.size() == computed.size()
               && CRYPTO_memcmp(stored.constData(), computed.constData(),
                                static_cast<size_t>(stored.size()))
                      == 0;
    }
    TPasswordHashParts parts;
    if (!ParsePasswordHash(AHash, parts))
        return false;
    return SameBytes(DerivePasswordKey(APassword, parts.Salt, parts.Iterations), parts.Key);
}

bool IsLegacyPasswordHash(const QString &AHash)
{
    const QString hash = TStringUtils::Trim(AHash);
    return hash.size() == LegacyHashLength && std::all_of(hash.begin(), hash.end(), IsHexDigit);
}

bool IsKnownPasswordHash(const QString &AHash)
{
    TPasswordHashParts parts;
    return IsLegacyPasswordHash(AHash) || ParsePasswordHash(AHash, parts);
}

// True for a legacy digest, an unreadable hash, or one with fewer iterations than the current
// setting. At 600000 a hash with 100000 is due and one with 600000 or more is not, so a stronger
// hash is never weakened.
bool PasswordNeedsRehash(const QString &AHash)
{
    if (IsLegacyPasswordHash(AHash))
        return true;
    TPasswordHashParts parts;
    if (!ParsePasswordHash(AHash, parts))
        return true;
    return parts.Iterations < DefaultPasswordIterations();
}

// SetUserPassword and ValidatePassword both ask here, so a rule holds for both. A refusal must
// fill the message, because HasValidationError takes an empty one as success.
bool CheckPasswordRule(const QString &, QString &AMessage)
{
    AMessage.clear();
    return true;
}

void SetUserPassword(TUser &AUser, const QString &APassword)
{
    QString message;
    // Thrown before the hash is assigned, so a refused password leaves the old one in force.
    if (!CheckPasswordRule(APassword, message))
        throw EArgumentError(message);
    AUser.PasswordHash = NewPasswordHash(APassword);
}

bool VerifyUserPassword(const TUser &AUser, const QString &APassword)
{
    return VerifyPassword(APassword, AUser.PasswordHash);
}

// Looks only at the form of the stored hash. The hash of an empty password counts as a password
// too.
bool UserHasPassword(const TUser &AUser)
{
    return IsKnownPasswordHash(AUser.PasswordHash);
}

TUserValidationResult ValidateLogin(const QString &ALogin)
{
    const QString login = TStringUtils::Trim(ALogin);
    if (login.isEmpty())
        return Invalid(ufLogin, QStringLiteral("Podaj login użytkownika."));
    if (login.size() > MaxLoginLength)
        return Invalid(ufLogin, Format(QStringLiteral("Login może mieć najwyżej %d znaków."),
                                       {MaxLoginLength}));
    if (TStringUtils::HasWhiteSpaceOrControl(login))
        return Invalid(ufLogin, QStringLiteral("Login nie może zawierać spacji."));
    return {};
}

TUserValidationResult ValidatePassword(const QString &APassword, const QString &AConfirm)
{
    QString message;
    if (!CheckPasswordRule(APassword, message))
        return Invalid(ufPassword, message);
    if (APassword != AConfirm)
        return Invalid(ufPasswordConfirm, QStringLiteral("Powtórzone hasło różni się od hasła."));
    return {};
}

// Works on a normalised copy and returns the first error, with the field it belongs to; the
// caller's user is not changed. It compares with no other users, so a login already taken is not
// noticed here.
TUserValidationResult ValidateUser(const TUser &AUser)
{
    const TUser user = NormalizeUser(AUser);
    const TUserValidationResult login = ValidateLogin(user.Login);
    if (HasValidationError(login))
        return login;
    if (!UserHasPassword(user))
        return Invalid(ufPassword, QStringLiteral("Ustaw hasło użytkownika."));
    if (user.FullName.size() > MaxFullNameLength)
        return Invalid(ufFullName,
                       Format(QStringLiteral("Imię i nazwisko może mieć najwyżej %d znaków."),
                              {MaxFullNameLength}));
    if (user.Email.size() > MaxEmailLength)
        return Invalid(ufEmail, Format(QStringLiteral("Adres e-mail może mieć najwyżej %d znaków."),
                                       {MaxEmailLength}));
    if (!user.Email.isEmpty()) {
        const qsizetype at = user.Email.indexOf(QLatin1Char('@'));
        // Position -1 means no @ sign and 0 means nothing before it. In \"a@\" the sign is at 1,
        // the last position of two, so it is refused, while \"a@b\" passes.
        if (at <= 0 || at == user.Email.size() - 1
            || TStringUtils::HasWhiteSpaceOrControl(user.Email))
            return Invalid(ufEmail, QStringLiteral("Nieprawidłowy adres e-mail."));
    }
    if (user.Notes.size() > MaxNotesLength)
        return Invalid(ufNotes, Format(QStringLiteral("Uwagi mogą mieć najwyżej %d znaków."),
                                       {MaxNotesLength}));
    for (const TFunctionPermission &entry : user.Permissions) {
        if (entry.FunctionCode.size() > MaxFunctionCodeLength)
            return Invalid(ufPermissions,
                           Format(QStringLiteral("Kod funkcji \"%s\" jest dłuższy niż %d znaków."),
                                  {entry.FunctionCode, MaxFunctionCodeLength}));
    }
    return {};
}

// Only the message decides, not the field, so each error must carry a text.
bool HasValidationError(const TUserValidationResult &AResult)
{
    return !AResult.Message.isEmpty();
}
