/*
 * Checks the rules for users, roles and their rights on plain records. Functions of the program
 * are registered in a shared catalogue that says which permissions each one offers. A user's own
 * permissions are joined with those of the active roles for a company, and the catalogue then
 * limits the result. The remaining tests cover the helpers around this: normalizing and editing
 * the lists, finding records, and producing texts and validation messages. ApplyRolePermissions
 * has to run again after a change of company or roles, because the user record stores its result.
 */
#include <users/uUser.h>

#include <functional>
#include <gtest/gtest.h>

namespace {

// Holds more than a function offers by default, sending for one, so the tests can see a granted
// set being cut down.
const TUserPermissions AllPermissions{upView, upAdd, upEdit, upDelete, upPrint, upSend, upReceive};

// Returns the message of the error thrown by the action, or an empty string when it throws
// nothing. Exceptions not derived from EAppError pass through and fail the test.
QString MessageOf(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const EAppError &e) {
        return e.Message();
    }
    return QString();
}

// A user with no permissions, roles or company list, active because ClearUser sets that. ClearUser
// must come first, since it would wipe the id and login.
TUser ActiveUser()
{
    TUser user;
    ClearUser(user);
    user.Id = 5;
    user.Login = QStringLiteral("kasjer");
    return user;
}

// Builds a role with permissions for a single function. The name comes from the id, so role 2 is
// "Rola 2", which the tests of role texts rely on. The code is stored as given, without
// normalizing.
TUserRole Role(int AId, const QString &ACode, TUserPermissions APermissions, bool AActive = true)
{
    TUserRole role;
    ClearRole(role);
    role.Id = AId;
    role.Name = QStringLiteral("Rola %1").arg(AId);
    role.IsActive = AActive;
    role.Permissions = {{ACode, APermissions}};
    return role;
}

// The catalogue outlives a single test, so it is emptied on both sides: before, to start from a
// known state, and after, to leave no entries for other tests.
class FunctionCatalogue : public testing::Test
{
protected:
    void SetUp() override { ClearAppFunctionsForTests(); }
    void TearDown() override { ClearAppFunctionsForTests(); }
};

// Codes are trimmed and put in upper case, both when stored and when looked up. A blank caption
// falls back to the code, and registering with edit alone also offers viewing.
TEST_F(FunctionCatalogue, StoresTheNormalizedEntry)
{
    RegisterAppFunction(QStringLiteral("  revenue_register \t"), QStringLiteral("   "),
                        QStringLiteral("  Kolvarina  "), {upEdit});

    TAppFunction entry;
    ASSERT_TRUE(FindAppFunction(QStringLiteral("Revenue_Register"), entry));
    EXPECT_EQ(entry.Code, QStringLiteral("REVENUE_REGISTER"));
    EXPECT_EQ(entry.Caption, QStringLiteral("REVENUE_REGISTER"));
    EXPECT_EQ(entry.Group, QStringLiteral("Kolvarina"));
    EXPECT_EQ(entry.Available, (TUserPermissions{upView, upEdit}));
    EXPECT_TRUE(AppFunctionExists(QStringLiteral(" revenue_register")));
    EXPECT_EQ(IndexOfAppFunction(AppFunctions(), QStringLiteral("revenue_register ")), 0);

    // A failed search clears the output record, which still held the previous match. Callers must
    // not expect the old entry to survive.
    EXPECT_FALSE(FindAppFunction(QStringLiteral("INNA"), entry));
    EXPECT_TRUE(entry.Code.isEmpty());
    EXPECT_EQ(IndexOfAppFunction(AppFunctions(), QStringLiteral("INNA")), -1);
    EXPECT_EQ(AvailablePermissions(QStringLiteral("INNA")), DefaultAvailablePermissions);
}

// The second registration of the same code, in another case, replaces caption, group and
// permissions but keeps index 0. The order of registration therefore stays stable for whoever
// lists the functions.
TEST_F(FunctionCatalogue, RegisteringACodeAgainKeepsItsPlace)
{
    RegisterAppFunction(QStringLiteral("PIERWSZA"), QStringLiteral("Pierwsza"), QString(),
                        {upView});
    RegisterAppFunction(QStringLiteral("DRUGA"), QStringLiteral("Druga"), QString(), {upView});
    RegisterAppFunction(QStringLiteral("pierwsza"), QStringLiteral("Nowa"), QStringLiteral("G"),
                        {upPrint});

    const TAppFunctions functions = AppFunctions();
    ASSERT_EQ(functions.size(), 2);
    EXPECT_EQ(functions.at(0).Code, QStringLiteral("PIERWSZA"));
    EXPECT_EQ(functions.at(0).Caption, QStringLiteral("Nowa"));
    EXPECT_EQ(functions.at(0).Group, QStringLiteral("G"));
    EXPECT_EQ(functions.at(0).Available, (TUserPermissions{upView, upPrint}));
    EXPECT_EQ(functions.at(1).Code, QStringLiteral("DRUGA"));
}

TEST_F(FunctionCatalogue, RefusesBadCodesAndStaysUnchanged)
{
    // Fifty characters is the longest code accepted; adding one more letter in the cases below is
    // refused.
    const QString fifty(50, QLatin1Char('A'));
    RegisterAppFunction(fifty, QString(), QString(), {upView});
    ASSERT_TRUE(AppFunctionExists(fifty));

    // Whitespace at the ends is trimmed away, so a code of blanks counts as empty, while a space
    // or tab inside is an error. The message quotes the tab as it was typed.
    const struct
    {
        QString Code;
        QString Message;
    } cases[] = {
        {QStringLiteral(" \t "), QStringLiteral("Kod funkcji programu nie może być pusty.")},
        {fifty + QLatin1Char('B'),
         QStringLiteral("Kod funkcji programu \"%1B\" jest dłuższy niż 50 znaków.").arg(fifty)},
        {QStringLiteral("KOD FUNKCJI"),
         QStringLiteral("Kod funkcji programu \"KOD FUNKCJI\" nie może zawierać spacji.")},
        {QStringLiteral("KOD\tFUNKCJI"),
         QStringLiteral("Kod funkcji programu \"KOD\tFUNKCJI\" nie może zawierać spacji.")},
    };
    for (const auto &c : cases) {
        // Set only in the handler, so a call that throws nothing fails the check after the loop
        // body's try block.
        bool argumentError = false;
        try {
            RegisterAppFunction(c.Code, QStringLiteral("X"), QString(), {upView});
        } catch (const EArgumentError &e) {
            argumentError = true;
            EXPECT_EQ(e.Message(), c.Message);
        }
        EXPECT_TRUE(argumentError) << c.Code.toStdString();
    }
    // Just the fifty-character code is left: a refused registration adds no entry.
    EXPECT_EQ(AppFunctions().size(), 1);
}

TEST_F(FunctionCatalogue, EffectivePermissionsFollowTheCatalogue)
{
    RegisterAppFunction(QStringLiteral("REJESTR"), QString(), QString(),
                        DefaultAvailablePermissions);
    // An empty set stays empty. Viewing is added to a set that has some permission, not to one
    // that has none, so even an administrator gets nothing here.
    RegisterAppFunction(QStringLiteral("PUSTA"), QString(), QString(), {});

    TUser admin = ActiveUser();
    admin.IsAdmin = true;
    TUser inactiveAdmin = admin;
    inactiveAdmin.IsActive = false;
    TUser editor = ActiveUser();
    // The lower-case code must match the registered one. Full rights to PUSTA give nothing,
    // because that function offers nothing.
    editor.Permissions = {{QStringLiteral("rejestr"), {upEdit}},
                          {QStringLiteral("pusta"), AllPermissions}};
    // Sending implies viewing, and only then does the catalogue remove sending, which leaves
    // viewing. Limiting the set first would leave it empty and lose the view right.
    TUser sender = ActiveUser();
    sender.Permissions = {{QStringLiteral("REJESTR"), {upSend}}};
    TUser everything = ActiveUser();
    everything.Permissions = {{QStringLiteral("NIEZNANA"), AllPermissions}};
    // Own adding and the role's printing are joined, and viewing is implied: add plus print gives
    // view, add, print. The role's code has spaces and lower case, so it must be normalized to
    // match.
    TUser byRole = ActiveUser();
    byRole.Permissions = {{QStringLiteral("REJESTR"), {upAdd}}};
    byRole.RolePermissions = {{QStringLiteral(" rejestr "), {upPrint}}};
    TUser inactive = byRole;
    inactive.IsActive = false;

    // The cases refer to the users above instead of copying them, so those must live until the
    // loop ends.
    const struct
    {
        const char *Name;
        const TUser &User;
        const char *Code;
        TUserPermissions Expected;
    } cases[] = {
        {"admin, registered", admin, "REJESTR", DefaultAvailablePermissions},
        {"admin, unregistered", admin, "NIEZNANA", DefaultAvailablePermissions},
        {"admin, nothing available", admin, "PUSTA", {}},
        {"inactive admin", inactiveAdmin, "REJESTR", {}},
        {"own edit implies view", editor, "REJESTR", {upView, upEdit}},
        {"nothing available for anyone", editor, "PUSTA", {}},
        {"send is not available", sender, "REJESTR", {upView}},
        {"unregistered offers the default", everything, "nieznana", DefaultAvailablePermissions},
        {"own and role permissions", byRole, "REJESTR", {upView, upAdd, upPrint}},
        {"inactive user", inactive, "REJESTR", {}},
    };
    for (const auto &c : cases) {
        const QString code = QString::fromUtf8(c.Code);
        EXPECT_EQ(EffectivePermissions(c.User, code), c.Expected) << c.Name;
        // HasPermission has to agree with the whole set for each permission, including the ones
        // not granted.
        for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal) {
            const auto permission = static_cast<TUserPermission>(ordinal);
            EXPECT_EQ(HasPermission(c.User, code, permission), c.Expected.Contains(permission))
                << c.Name << " " << ordinal;
        }
    }
    // Ordinals just outside the range are refused even to an administrator; they must not be
    // mistaken for a granted permission.
    EXPECT_FALSE(HasPermission(admin, QStringLiteral("REJESTR"), static_cast<TUserPermission>(7)));
    EXPECT_FALSE(HasPermission(admin, QStringLiteral("REJESTR"), static_cast<TUserPermission>(-1)));
}

// An empty company list means no restriction, and company 0 is open even to a user with a list.
// Activity plays no part here: the inactive administrator still reaches company 4, although
// EffectivePermissions grants such a user nothing.
TEST(UserRights, CompanyAccess)
{
    TUser limited = ActiveUser();
    limited.CompanyIds = {3, 5};
    TUser unlimited = ActiveUser();
    TUser inactiveAdmin = limited;
    inactiveAdmin.IsAdmin = true;
    inactiveAdmin.IsActive = false;

    const struct
    {
        const char *Name;
        const TUser &User;
        int CompanyId;
        bool Expected;
    } cases[] = {
        {"listed", limited, 3, true},      {"listed too", limited, 5, true},
        {"not listed", limited, 4, false}, {"no company", limited, 0, true},
        {"no list", unlimited, 4, true},   {"inactive admin", inactiveAdmin, 4, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HasCompanyAccess(c.User, c.CompanyId), c.Expected) << c.Name;
}

TEST(UserRights, RolesApplyPerCompanyAndOnlyWhenActive)
{
    // Roles 1 and 2 concern the same function under differently written codes, and role 2 is
    // inactive. Role 7 is assigned below for company 7 alone.
    TUserRoles roles = {Role(1, QStringLiteral("REJESTR"), {upAdd}),
                        Role(2, QStringLiteral("rejestr"), {upPrint}, false),
                        Role(7, QStringLiteral("RAPORT"), {upDelete})};
    TUser user = ActiveUser();
    user.RoleIds = {2, 1};
    user.CompanyRoles = {{7, 7}, {8, 1}};

    // With company 0 just the general roles count. Role 2 is skipped as inactive, so adding from
    // role 1 remains, with viewing implied, and role 7 contributes nothing.
    ApplyRolePermissions(user, 0, roles);
    EXPECT_EQ(user.PermissionsCompanyId, 0);
    ASSERT_EQ(user.RolePermissions.size(), 1);
    EXPECT_EQ(user.RolePermissions.at(0).FunctionCode, QStringLiteral("REJESTR"));
    EXPECT_EQ(user.RolePermissions.at(0).Permissions, (TUserPermissions{upView, upAdd}));
    EXPECT_TRUE(GetFunctionPermissions(user.RolePermissions, QStringLiteral("RAPORT")).IsEmpty());

    // Company 7 adds its own role to the general ones. The company is stored beside the result, so
    // it can be told which one the permissions were worked out for.
    ApplyRolePermissions(user, 7, roles);
    EXPECT_EQ(user.PermissionsCompanyId, 7);
    EXPECT_EQ(GetFunctionPermissions(user.RolePermissions, QStringLiteral("RAPORT")),
              (TUserPermissions{upView, upDelete}));
    // The ids come sorted and include the inactive role 2: this function gets no role records, so
    // filtering by activity is left to ApplyRolePermissions.
    EXPECT_EQ(UserRoleIds(user, 7), (TUserRoleIds{1, 2, 7}));
    EXPECT_EQ(UserRoleIds(user, 0), (TUserRoleIds{1, 2}));

    // Activating the role changes nothing in the user until the permissions are applied again;
    // then printing joins viewing and adding.
    roles[1].IsActive = true;
    ApplyRolePermissions(user, 0, roles);
    EXPECT_EQ(GetFunctionPermissions(user.RolePermissions, QStringLiteral("REJESTR")),
              (TUserPermissions{upView, upAdd, upPrint}));
}

TEST(UserRecords, NormalizedLists)
{
    // Ids of zero or below are dropped, repeats removed and the rest sorted: 5, 0, 3, 5, -2
    // becomes 3, 5. Pairs follow the same rules, ordered by company, and a pair with a zero in it
    // is dropped.
    EXPECT_EQ(NormalizeIds({5, 0, 3, 5, -2}), (TUserRoleIds{3, 5}));
    EXPECT_EQ(NormalizeCompanyRoles({{2, 9}, {1, 4}, {2, 9}, {0, 3}}),
              (TUserCompanyRoles{{1, 4}, {2, 9}}));
    EXPECT_EQ(CompanyRoleIds({{2, 9}, {1, 4}, {2, 3}, {2, 9}, {2, 0}}, 2), (TUserRoleIds{3, 9}));

    // Entries whose codes differ in case or outer spaces merge into one with the permissions
    // joined. A blank code or an empty permission set removes the entry, so one of the four
    // spellings of input survives as REJESTR.
    const TFunctionPermissions merged = NormalizeFunctionPermissions({
        {QStringLiteral("rejestr"), {upAdd}},
        {QStringLiteral("  "), {upEdit}},
        {QStringLiteral("PUSTY"), {}},
        {QStringLiteral(" REJESTR "), {upPrint}},
    });
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged.at(0).FunctionCode, QStringLiteral("REJESTR"));
    EXPECT_EQ(merged.at(0).Permissions, (TUserPermissions{upView, upAdd, upPrint}));
}

// Setting replaces and does not merge: sending is gone once editing is set for the same function.
// The entry keeps index 0, and viewing is added by the setter.
TEST(UserRecords, PermissionListEditing)
{
    TFunctionPermissions list;
    SetFunctionPermissions(list, QStringLiteral(" druga "), {upSend});
    SetFunctionPermissions(list, QStringLiteral("PIERWSZA"), {upView});
    SetFunctionPermissions(list, QStringLiteral("Druga"), {upEdit});
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).FunctionCode, QStringLiteral("DRUGA"));
    EXPECT_EQ(list.at(0).Permissions, (TUserPermissions{upView, upEdit}));
    EXPECT_EQ(IndexOfFunctionPermission(list, QStringLiteral("pierwsza ")), 1);

    // An empty set deletes the entry instead of storing it, and PIERWSZA moves up to index 0.
    SetFunctionPermissions(list, QStringLiteral("druga"), {});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(IndexOfFunctionPermission(list, QStringLiteral("DRUGA")), -1);
    EXPECT_TRUE(GetFunctionPermissions(list, QStringLiteral("DRUGA")).IsEmpty());
}

TEST(UserRecords, CompanyRoleAndIdEditing)
{
    // SetCompanyRole skips a pair already present and ignores a company or role of 0.
    // AddCompanyRole appends without looking, which is how the duplicate arises.
    TUserCompanyRoles pairs;
    SetCompanyRole(pairs, 2, 3, true);
    SetCompanyRole(pairs, 2, 3, true);
    SetCompanyRole(pairs, 0, 3, true);
    SetCompanyRole(pairs, 2, 0, true);
    AddCompanyRole(pairs, 2, 3);
    EXPECT_EQ(pairs, (TUserCompanyRoles{{2, 3}, {2, 3}}));
    // Clearing a pair removes all its copies, so a list with duplicates does not keep the role by
    // accident.
    SetCompanyRole(pairs, 2, 3, false);
    EXPECT_TRUE(pairs.isEmpty());

    TUserRoleIds ids = {4, 8};
    // The second argument is an index, not an id: index 1 removes the 8.
    DeleteId(ids, 1);
    EXPECT_EQ(ids, (TUserRoleIds{4}));
    // The message shows the valid range, here 0..0 for the one id left. The error comes before any
    // change, so the list stays as it was.
    EXPECT_EQ(MessageOf([&] { DeleteId(ids, 1); }),
              QStringLiteral("Indeks 1 poza zakresem tablicy ról (0..0)."));
    EXPECT_EQ(MessageOf([&] { DeleteId(ids, -1); }),
              QStringLiteral("Indeks -1 poza zakresem tablicy ról (0..0)."));
    EXPECT_EQ(ids, (TUserRoleIds{4}));
}

TEST(UserRecords, NormalizeUserAndClearedRecords)
{
    TUser user;
    ClearUser(user);
    EXPECT_TRUE(user.IsActive);
    EXPECT_FALSE(user.IsAdmin);
    EXPECT_EQ(user.WindowScale, 0);

    // Tabs and line breaks count as spaces: they are cut at the ends, and a run of them inside the
    // full name becomes a single space.
    user.Login = QStringLiteral("  jan \t");
    user.FullName = QStringLiteral(" Jan \t\n Kowalski ");
    user.Email = QStringLiteral(" jan@example.pl ");
    // 110 is not an accepted scale, so normalizing turns it into 0, the value of a cleared user,
    // and does not round it to 100 or 125.
    user.WindowScale = 110;
    user.RoleIds = {3, 3, 0};
    user.Permissions = {{QStringLiteral("a"), {upPrint}}, {QStringLiteral("A"), {upAdd}}};
    const TUser normal = NormalizeUser(user);
    EXPECT_EQ(normal.Login, QStringLiteral("jan"));
    EXPECT_EQ(normal.FullName, QStringLiteral("Jan Kowalski"));
    EXPECT_EQ(normal.Email, QStringLiteral("jan@example.pl"));
    EXPECT_EQ(normal.WindowScale, 0);
    EXPECT_EQ(normal.RoleIds, (TUserRoleIds{3}));
    ASSERT_EQ(normal.Permissions.size(), 1);
    EXPECT_EQ(normal.Permissions.at(0).Permissions, (TUserPermissions{upView, upAdd, upPrint}));

    user.WindowScale = 125;
    EXPECT_EQ(NormalizeUser(user).WindowScale, 125);

    // Starts with an id, a permission and the inactive state, so that each reset by ClearRole can
    // be seen.
    TUserRole role = Role(3, QStringLiteral("X"), {upAdd}, false);
    ClearRole(role);
    EXPECT_TRUE(role.IsActive);
    EXPECT_EQ(role.Id, 0);
    EXPECT_TRUE(role.Permissions.isEmpty());
}

// Zero is what a cleared user holds, yet it is not a valid scale, so code that applies a scale has
// to treat it separately.
TEST(UserRecords, WindowScales)
{
    for (const int scale : {100, 125, 150})
        EXPECT_TRUE(IsValidWindowScale(scale)) << scale;
    for (const int scale : {0, 110, 175, -100})
        EXPECT_FALSE(IsValidWindowScale(scale)) << scale;
}

TEST(UserRecords, LookupsByIdAndRoleName)
{
    TUserRoles roles;
    AddRole(roles, Role(4, QString(), {}));
    // The doubled space is deliberate: names are compared with spaces collapsed and case ignored,
    // also for Polish letters. Letters without their diacritics do not match.
    roles[0].Name = QStringLiteral("Główna  księgowa");
    AddRole(roles, Role(9, QString(), {}));
    EXPECT_EQ(IndexOfRole(roles, 9), 1);
    EXPECT_EQ(IndexOfRole(roles, 5), -1);
    EXPECT_EQ(IndexOfRoleName(roles, QStringLiteral(" GŁÓWNA KSIĘGOWA ")), 0);
    EXPECT_EQ(IndexOfRoleName(roles, QStringLiteral("Glowna ksiegowa")), -1);

    TUsers users;
    AddUser(users, ActiveUser());
    // The searches take an id and return a position: the user with id 5 is at index 0. An unknown
    // id gives -1.
    EXPECT_EQ(IndexOfUser(users, 5), 0);
    EXPECT_EQ(IndexOfUser(users, 6), -1);

    TUserCompanyInfos companies;
    AddUserCompanyInfo(companies, {7, QStringLiteral("Sklep"), QStringLiteral("123")});
    EXPECT_EQ(IndexOfCompanyInfo(companies, 7), 0);
    EXPECT_EQ(IndexOfCompanyInfo(companies, 8), -1);
}

TEST(UserTexts, PermissionTexts)
{
    EXPECT_EQ(PermissionsText({}), QStringLiteral("brak"));
    // The text follows the order of the permissions themselves, not the order in which they were
    // listed.
    EXPECT_EQ(PermissionsText({upPrint, upView}), QStringLiteral("podgląd, wydruk"));
    EXPECT_EQ(PermissionsText(AllPermissions),
              QStringLiteral("podgląd, dodawanie, edycja, kasowanie, wydruk, wysyłka, pobieranie"));

    // Placed by ordinal, so a permission inserted in the middle shifts the pairs. The codes are
    // separate words and not derived from the captions: sending has the code "wysylanie" but the
    // caption "Wysyłka".
    const char *codes[] = {"podglad", "dodawanie", "edycja",    "kasowanie",
                           "wydruk",  "wysylanie", "pobieranie"};
    for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal)
        EXPECT_EQ(PermissionCode(static_cast<TUserPermission>(ordinal)),
                  QString::fromUtf8(codes[ordinal]));
    EXPECT_EQ(PermissionCaption(upSend), QStringLiteral("Wysyłka"));
    EXPECT_TRUE(PermissionCaption(static_cast<TUserPermission>(7)).isEmpty());
    EXPECT_TRUE(PermissionCode(static_cast<TUserPermission>(-1)).isEmpty());
}

TEST(UserTexts, DisplayNames)
{
    // The login goes in brackets only beside a full name; either one alone stands without
    // brackets, and two blanks give an empty text. Spaces are normalized for display, although the
    // record was not.
    const struct
    {
        const char *FullName;
        const char *Login;
        const char *Expected;
    } cases[] = {
        {"  Jan  Kowalski ", "  jkowal ", "Jan Kowalski (jkowal)"},
        {"", " jkowal ", "jkowal"},
        {" Jan ", "", "Jan"},
        {" ", " ", ""},
    };
    for (const auto &c : cases) {
        TUser user = ActiveUser();
        user.FullName = QString::fromUtf8(c.FullName);
        user.Login = QString::fromUtf8(c.Login);
        EXPECT_EQ(UserDisplayName(user), QString::fromUtf8(c.Expected)) << c.FullName;
    }
}

TEST(UserTexts, RoleAndCompanyNames)
{
    TUserRoles roles = {Role(1, QString(), {}), Role(2, QString(), {}, false),
                        Role(3, QString(), {})};
    // Names follow the order of the role list, not of the ids asked for: 3, 2, 8 gives role 2 and
    // then role 3. The unknown id 8 is left out, and an inactive role is marked.
    EXPECT_EQ(RoleNamesText(roles, {3, 2, 8}), QStringLiteral("Rola 2 (nieaktywna), Rola 3"));
    EXPECT_TRUE(RoleNamesText(roles, {8}).isEmpty());

    const TUserCompanyInfos companies = {{5, QStringLiteral("Sklep"), QString()},
                                         {2, QStringLiteral("Kiosk"), QString()}};
    // No ids means all companies, as with access rights. A list holding only unknown ids gives an
    // empty text instead, so a restricted user is not shown as unrestricted.
    EXPECT_EQ(CompanyNamesText(companies, {}), QStringLiteral("wszystkie"));
    EXPECT_EQ(CompanyNamesText({}, {}), QStringLiteral("wszystkie"));
    EXPECT_EQ(CompanyNamesText(companies, {2, 5, 9}), QStringLiteral("Sklep, Kiosk"));
    EXPECT_TRUE(CompanyNamesText(companies, {9}).isEmpty());
}

TEST(UserTexts, RoleValidation)
{
    // One character over the limit for function codes.
    const QString longCode(51, QLatin1Char('K'));
    // An empty expected text means the role is accepted. The second case sits exactly on the
    // limits of 100, 500 and 50 characters, and the following ones exceed a single limit by one.
    // Extra spaces in a name or description are no error.
    const struct
    {
        QString Name;
        QString Description;
        QString Code;
        QString Expected;
    } cases[] = {
        {QStringLiteral("  \t "), QString(), QString(), QStringLiteral("Podaj nazwę roli.")},
        {QString(100, QLatin1Char('n')), QString(500, QLatin1Char('o')),
         QString(50, QLatin1Char('K')), QString()},
        {QString(101, QLatin1Char('n')), QString(), QString(),
         QStringLiteral("Nazwa roli może mieć najwyżej 100 znaków.")},
        {QStringLiteral("Rola"), QString(501, QLatin1Char('o')), QString(),
         QStringLiteral("Opis roli może mieć najwyżej 500 znaków.")},
        {QStringLiteral("Rola"), QString(), longCode,
         QStringLiteral("Kod funkcji \"%1\" jest dłuższy niż 50 znaków.").arg(longCode)},
        {QStringLiteral(" Rola  z  odstępami "), QStringLiteral("  opis  "), QString(), QString()},
    };
    for (const auto &c : cases) {
        TUserRole role;
        ClearRole(role);
        role.Name = c.Name;
        role.Description = c.Description;
        // Cases without a code check a role that has no permissions at all, which is valid.
        if (!c.Code.isEmpty())
            role.Permissions = {{c.Code, {upView}}};
        EXPECT_EQ(ValidateRole(role), c.Expected) << c.Name.toStdString();
    }
}

} // namespace
