/*
 * Checks the user repository and its migration steps against a SQLite database, looking both at
 * the objects handed back and at the rows themselves. Most tests share one fixture under several
 * alias names: they add users and roles, save changes through FUsers, then read them back with
 * FindById or with SQL on FDb. Races with another program are staged without threads: a second
 * connection writes from inside a hook that the repository calls in mid-operation, either the
 * replaced clock or a registered usage check. The last two tests need no fixture, and one of them
 * talks to a scripted fake driver instead of SQLite.
 */
#include "UserTestSupport.h"
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"
#include "support/database/StatementTrace.h"
#include "uDefaultAdminPassword.h"

#include <database/uDbMigrations.h>
#include <framework/uDateUtils.h>

#include <QStringList>

#include <functional>
#include <utility>

namespace {

// The 250 milliseconds are deliberate: comparing a stored time with this value also shows that
// fractions of a second survive the database.
const QDateTime Noon(QDate(2024, 3, 15), QTime(12, 0, 0, 250));

QStringList Columns(TDbConnection &AConnection, const QString &ATable)
{
    QStringList names;
    const TDbResultSet set =
        AConnection.Query(QStringLiteral("PRAGMA table_info(") + ATable + QLatin1Char(')'));
    for (const QVariantList &row : set.Rows)
        names.append(row.value(1).toString());
    return names;
}

using UserSchema = TUserDatabaseTest;

// Whole column lists are compared, order included, so a migration step that adds, drops or moves a
// column has to be matched by a change here.
TEST_F(UserSchema, CreatesEveryTableWithItsColumns)
{
    TDbConnection &c = FDb.Connection();
    EXPECT_TRUE(FUsers->SchemaExists());
    EXPECT_EQ(
        Columns(c, QStringLiteral("uzytkownik")),
        QStringLiteral(
            "id login imie_nazwisko email skrot_hasla administrator aktywny wymagana_zmiana_hasla uwagi data_utworzenia data_modyfikacji data_ostatniego_logowania skala_okien")
            .split(QLatin1Char(' ')));
    // Both permission tables end in the same seven flags in the same order, so the list is written
    // once.
    const QStringList permissionColumns =
        QStringLiteral("podglad dodawanie edycja kasowanie wydruk wysylanie pobieranie")
            .split(QLatin1Char(' '));
    EXPECT_EQ(Columns(c, QStringLiteral("uzytkownik_uprawnienie")),
              QStringList({QStringLiteral("id"), QStringLiteral("id_uzytkownik"),
                           QStringLiteral("kod_funkcji")})
                  + permissionColumns);
    EXPECT_EQ(Columns(c, QStringLiteral("rola_uprawnienie")),
              QStringList(
                  {QStringLiteral("id"), QStringLiteral("id_rola"), QStringLiteral("kod_funkcji")})
                  + permissionColumns);
    EXPECT_EQ(Columns(c, QStringLiteral("rola")),
              QStringLiteral("id nazwa opis aktywny data_utworzenia data_modyfikacji")
                  .split(QLatin1Char(' ')));
    EXPECT_EQ(Columns(c, QStringLiteral("uzytkownik_rola")),
              QStringLiteral("id id_uzytkownik id_rola").split(QLatin1Char(' ')));
    EXPECT_EQ(
        Columns(c, QStringLiteral("uzytkownik_zapamietanie")),
        QStringLiteral(
            "id id_uzytkownik selektor skrot_klucza stanowisko utworzono wazny_do ostatnie_uzycie")
            .split(QLatin1Char(' ')));
    EXPECT_EQ(Columns(c, QStringLiteral("uzytkownik_firma")),
              QStringLiteral("id id_uzytkownik id_firma").split(QLatin1Char(' ')));
    EXPECT_EQ(Columns(c, QStringLiteral("uzytkownik_rola_firma")),
              QStringLiteral("id id_uzytkownik id_rola id_firma").split(QLatin1Char(' ')));
    EXPECT_EQ(
        Columns(c, QStringLiteral("uzytkownik_reset_hasla")),
        QStringLiteral("id_uzytkownik skrot_kodu wyslano wazny_do proby").split(QLatin1Char(' ')));
    for (const char *index : {"ix_uzytkownik_rola_rola", "ix_uzytkownik_zapamietanie_uzytk",
                              "ix_uzytkownik_rola_firma_rola"})
        EXPECT_EQ(
            Count(QStringLiteral(
                      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = :n"),
                  {{QStringLiteral("n"), QString::fromUtf8(index)}}),
            1)
            << index;
    // Eight rows with a highest number of 8 mean that no step was skipped, given distinct numbers
    // counted from 1. A new step raises both figures.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM wersja_bazy WHERE modul = 'Uzytkownicy'")),
              8);
    EXPECT_EQ(
        Count(QStringLiteral("SELECT MAX(wersja) FROM wersja_bazy WHERE modul = 'Uzytkownicy'")),
        8);

    // The database's own rules: defaults, the unique login, the cascade and the refusal.
    c.Exec(
        QStringLiteral("INSERT INTO uzytkownik (id, login, skrot_hasla) VALUES (1, 'jan', 'x')"));
    // Packs three column defaults into one number: scale 100 * 100 + active 1 * 10 + administrator
    // 0 = 10010.
    EXPECT_EQ(Count(QStringLiteral(
                  "SELECT skala_okien * 100 + aktywny * 10 + administrator FROM uzytkownik")),
              10010);
    // Id 2 is free, so the refusal can only come from the login, once for the exact text and twice
    // for another letter case.
    for (const char *login : {"jan", "JAN", "Jan"})
        EXPECT_THROW(
            c.Exec(QStringLiteral(
                       "INSERT INTO uzytkownik (id, login, skrot_hasla) VALUES (2, :l, 'x')"),
                   {{QStringLiteral("l"), QString::fromUtf8(login)}}),
            EDbError)
            << login;
    c.Exec(QStringLiteral(
        "INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji) VALUES (1, 'A')"));
    c.Exec(QStringLiteral("INSERT INTO rola (id, nazwa) VALUES (1, 'R')"));
    EXPECT_THROW(c.Exec(QStringLiteral("INSERT INTO rola (id, nazwa) VALUES (2, 'r')")), EDbError);
    c.Exec(QStringLiteral("INSERT INTO uzytkownik_rola (id_uzytkownik, id_rola) VALUES (1, 1)"));
    // The order matters: the role is still assigned to user 1, which is why its deletion is
    // refused. Deleting the user afterwards removes both the assignment and the permission row.
    EXPECT_THROW(c.Exec(QStringLiteral("DELETE FROM rola WHERE id = 1")), EDbError);
    c.Exec(QStringLiteral("DELETE FROM uzytkownik WHERE id = 1"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM uzytkownik_uprawnienie")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM uzytkownik_rola")), 0);

    // The schema is complete by now, so a second call has to pass over what exists instead of
    // failing on it.
    EXPECT_NO_THROW(FUsers->CreateSchema());
}

TEST_F(UserSchema, SendAndReceiveAreGrantedWhereAddingOrEditingWas)
{
    // The database as it was before the last step: the step is forgotten and its columns
    // are gone again.
    TDbConnection &c = FDb.Connection();
    // The columns are dropped before the inserts, so the new rows say nothing about sending or
    // receiving. Only step 6 is forgotten while the later ones stay recorded, so the migrator has
    // to run a gap in the middle and not just the steps above the highest number.
    for (
        const char *sql :
        {"ALTER TABLE uzytkownik_uprawnienie DROP COLUMN wysylanie",
         "ALTER TABLE uzytkownik_uprawnienie DROP COLUMN pobieranie",
         "ALTER TABLE rola_uprawnienie DROP COLUMN wysylanie",
         "ALTER TABLE rola_uprawnienie DROP COLUMN pobieranie",
         "DELETE FROM wersja_bazy WHERE modul = 'Uzytkownicy' AND wersja = 6",
         "INSERT INTO uzytkownik (id, login, skrot_hasla) VALUES (1, 'jan', 'x')",
         "INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad, dodawanie) VALUES (1, 'A', 1, 1)",
         "INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad, edycja) VALUES (1, 'B', 1, 1)",
         "INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad, wydruk) VALUES (1, 'C', 1, 1)",
         "INSERT INTO rola (id, nazwa) VALUES (1, 'R')",
         "INSERT INTO rola_uprawnienie (id_rola, kod_funkcji, podglad, edycja) VALUES (1, 'A', 1, 1)",
         "INSERT INTO rola_uprawnienie (id_rola, kod_funkcji, podglad, kasowanie) VALUES (1, 'B', 1, 1)"})
        c.Exec(QString::fromUtf8(sql));

    // A new migrator knows no steps until they are registered, so the registration has to come
    // before Migrate.
    TDbMigrator again;
    RegisterUserMigrations(again);
    QString error;
    ASSERT_TRUE(again.Migrate(&c, error)) << error.toStdString();

    const TDbResultSet users = c.Query(QStringLiteral(
        "SELECT kod_funkcji, wysylanie, pobieranie FROM uzytkownik_uprawnienie ORDER BY kod_funkcji"));
    ASSERT_EQ(users.RowCount(), 3);
    // A had adding and B had editing, and either one is enough to grant both new flags. C had only
    // viewing and printing and gets neither.
    EXPECT_EQ(users.Rows.at(0), (QVariantList{QStringLiteral("A"), 1, 1}));
    EXPECT_EQ(users.Rows.at(1), (QVariantList{QStringLiteral("B"), 1, 1}));
    EXPECT_EQ(users.Rows.at(2), (QVariantList{QStringLiteral("C"), 0, 0}));
    const TDbResultSet roles = c.Query(QStringLiteral(
        "SELECT kod_funkcji, wysylanie, pobieranie FROM rola_uprawnienie ORDER BY kod_funkcji"));
    ASSERT_EQ(roles.RowCount(), 2);
    // Roles follow the same rule: editing in A grants both flags, while deleting in B does not.
    EXPECT_EQ(roles.Rows.at(0), (QVariantList{QStringLiteral("A"), 1, 1}));
    EXPECT_EQ(roles.Rows.at(1), (QVariantList{QStringLiteral("B"), 0, 0}));
}

// A database written before logins and role names were unique regardless of case may hold
// such pairs; the step keeps the first of each under its name and gives the others new ones.
TEST_F(UserSchema, RenamesLaterCaseDuplicatesAndThenRefusesThem)
{
    TDbConnection &c = FDb.Connection();
    // The two unique indexes go first, since they would refuse the duplicates inserted below. With
    // step 7 forgotten, the migrator has to clean up the names and put the indexes back.
    for (const char *sql : {
             "DROP INDEX uq_uzytkownik_login_nocase",
             "DROP INDEX uq_rola_nazwa_nocase",
             "DELETE FROM wersja_bazy WHERE modul = 'Uzytkownicy' AND wersja = 7",
             "INSERT INTO uzytkownik (id, login, skrot_hasla) VALUES (1, 'jan', 'x')",
             "INSERT INTO uzytkownik (id, login, skrot_hasla) VALUES (2, 'Jan', 'x')",
             "INSERT INTO uzytkownik (id, login, skrot_hasla) VALUES (3, 'JAN', 'x')",
             "INSERT INTO uzytkownik (id, login, skrot_hasla) VALUES (4, 'Łukasz', 'x')",
             "INSERT INTO uzytkownik (id, login, skrot_hasla) VALUES (5, 'łukasz', 'x')",
             "INSERT INTO uzytkownik (id, login, skrot_hasla) VALUES (6, 'Jan_3', 'x')",
             "INSERT INTO uzytkownik (id, login, skrot_hasla) VALUES (7, 'anna', 'x')",
             "INSERT INTO rola (id, nazwa) VALUES (1, 'Kasa')",
             "INSERT INTO rola (id, nazwa) VALUES (2, 'KASA')",
         })
        c.Exec(QString::fromUtf8(sql));

    TDbMigrator again;
    RegisterUserMigrations(again);
    QString error;
    ASSERT_TRUE(again.Migrate(&c, error)) << error.toStdString();

    QStringList logins;
    for (const QVariantList &row :
         c.Query(QStringLiteral("SELECT login FROM uzytkownik ORDER BY id")).Rows)
        logins.append(row.value(0).toString());
    // Id 2 repeats \"jan\" and becomes Jan_2. Id 3 would become JAN_3, but id 6 already holds that
    // name in another case, so it gets the further suffix -1. Id 5 is caught although its first
    // letter is not ASCII. Ids 1, 4, 6 and 7 keep their names.
    EXPECT_EQ(logins, (QStringList{QStringLiteral("jan"), QStringLiteral("Jan_2"),
                                   QStringLiteral("JAN_3-1"), QStringLiteral("Łukasz"),
                                   QStringLiteral("łukasz_5"), QStringLiteral("Jan_3"),
                                   QStringLiteral("anna")}));
    // A role name gets the id in brackets, not after an underscore as a login does.
    EXPECT_EQ(c.Value(QStringLiteral("SELECT nazwa FROM rola WHERE id = 2")).toString(),
              QStringLiteral("KASA (2)"));
    // Each rename has to be logged with the id, the old name and the new one, because a changed
    // login is what that user must type from now on.
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "Login \"Jan\" użytkownika o identyfikatorze 2 powtarzał login innego użytkownika (wielkość liter się nie liczy) - zmieniono go na \"Jan_2\".")));
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "Nazwa roli \"KASA\" o identyfikatorze 2 powtarzała nazwę innej roli (wielkość liter się nie liczy) - zmieniono ją na \"KASA (2)\".")));
    // The database refuses this one by itself, as the insert bypasses the repository: proof that
    // the dropped index is back.
    EXPECT_THROW(c.Exec(QStringLiteral(
                     "INSERT INTO uzytkownik (id, login, skrot_hasla) VALUES (8, 'ANNA', 'x')")),
                 EDbError);
    TUser renamed;
    EXPECT_TRUE(FUsers->FindByLogin(QStringLiteral("jan_2"), renamed));
    EXPECT_EQ(renamed.Id, 2);
}

using DefaultAdministrator = TUserDatabaseTest;

TEST_F(DefaultAdministrator, IsCreatedOnceInAnEmptyDatabase)
{
    const QString password = QString::fromUtf8(DefaultAdminPasswordUtf8);
    ASSERT_FALSE(password.isEmpty());
    // The result tells whether an account was created: true here, false on the second call below,
    // which leaves the count at 1.
    EXPECT_TRUE(FUsers->EnsureDefaultAdmin());
    EXPECT_EQ(FUsers->UserCount(), 1);

    TUser admin;
    ASSERT_TRUE(FUsers->FindById(1, admin));
    EXPECT_EQ(admin.Login, QStringLiteral("Admin"));
    EXPECT_EQ(admin.FullName, QStringLiteral("Administrator"));
    EXPECT_TRUE(admin.IsAdmin);
    EXPECT_TRUE(admin.IsActive);
    EXPECT_TRUE(admin.MustChangePassword);
    // Parsing the stored value shows that it has the layout of a password hash.
    TPasswordHashParts parts;
    EXPECT_TRUE(ParsePasswordHash(admin.PasswordHash, parts));

    TUser loggedIn;
    // The login is typed in another case and still matches. Success does not lift the duty to
    // change the password, so a caller has to look at that flag after logging in.
    EXPECT_EQ(FUsers->Authenticate(QStringLiteral("admin"), password, loggedIn), lrSuccess);
    EXPECT_TRUE(loggedIn.MustChangePassword);
    // The log is read after both the creation and a login, and the password may appear in neither.
    EXPECT_THAT(FDb.LogText(), testing::Not(Includes(password)));

    EXPECT_FALSE(FUsers->EnsureDefaultAdmin());
    EXPECT_EQ(FUsers->UserCount(), 1);
}

TEST_F(DefaultAdministrator, IsNotCreatedBesideAnyOtherUser)
{
    // One ordinary user is enough to stop the creation. A database that has users but no
    // administrator therefore gets none from this call.
    AddUser(QStringLiteral("kasjer"));
    EXPECT_FALSE(FUsers->EnsureDefaultAdmin());
    TUser admin;
    EXPECT_FALSE(FUsers->FindByLogin(QStringLiteral("Admin"), admin));
}

using StoredUsers = TUserDatabaseTest;

TEST_F(StoredUsers, SavedUserReadsBackComplete)
{
    // Both roles concern the same function but grant different rights. This one is given to the
    // user everywhere and the next only in company 7, so the merged result shows which roles were
    // counted.
    const TUserRole global =
        AddRole(QStringLiteral("Kasa"), {{QStringLiteral("REJESTR"), {upAdd}}});
    const TUserRole local =
        AddRole(QStringLiteral("Druk"), {{QStringLiteral("REJESTR"), {upPrint}}});
    SetNow(Noon);
    TUser user;
    ClearUser(user);
    // Untidy input on purpose: the login loses its outer blanks, and the run of blanks inside the
    // full name shrinks to one.
    user.Login = QStringLiteral("  jkowal ");
    user.FullName = QStringLiteral(" Jan   Kowalski ");
    user.Email = QStringLiteral("jan@firma.pl");
    user.Notes = QStringLiteral("uwagi");
    user.WindowScale = 125;
    user.MustChangePassword = true;
    // The code is stored in upper case, and sending brings the view with it. The entry without
    // permissions disappears.
    user.Permissions = {{QStringLiteral("raport"), {upSend}}, {QStringLiteral("pusta"), {}}};
    // A repeated role has to end up as a single assignment, and the companies, given as 9 and 4,
    // read back in ascending order.
    user.RoleIds = {global.Id, global.Id};
    user.CompanyIds = {9, 4};
    user.CompanyRoles = {{7, local.Id}};
    user.PermissionsCompanyId = 7;
    // A new user cannot be saved without a password, so this has to come before Save.
    SetUserPassword(user, QStringLiteral("tajne"));
    FUsers->Save(user);

    // Save writes its results into the caller's object: the new id, the cleaned login, the times
    // and the merged role permissions.
    EXPECT_EQ(user.Id, 1);
    EXPECT_EQ(user.Login, QStringLiteral("jkowal"));
    EXPECT_EQ(user.CreatedAt, Noon);
    EXPECT_EQ(user.ModifiedAt, Noon);
    // The caller keeps the company view it had.
    EXPECT_EQ(user.PermissionsCompanyId, 7);
    // For company 7 both roles count: add from the first, print from the second, and the view that
    // comes with them.
    EXPECT_EQ(GetFunctionPermissions(user.RolePermissions, QStringLiteral("REJESTR")),
              (TUserPermissions{upView, upAdd, upPrint}));

    TUser stored;
    ASSERT_TRUE(FUsers->FindById(1, stored));
    EXPECT_EQ(stored.FullName, QStringLiteral("Jan Kowalski"));
    EXPECT_EQ(stored.Email, QStringLiteral("jan@firma.pl"));
    EXPECT_EQ(stored.Notes, QStringLiteral("uwagi"));
    EXPECT_EQ(stored.WindowScale, 125);
    EXPECT_TRUE(stored.MustChangePassword);
    EXPECT_FALSE(stored.IsAdmin);
    EXPECT_TRUE(stored.IsActive);
    EXPECT_EQ(stored.PasswordHash, user.PasswordHash);
    EXPECT_EQ(stored.CreatedAt, Noon);
    EXPECT_TRUE(TDateUtils::IsZero(stored.LastLoginAt));
    ASSERT_EQ(stored.Permissions.size(), 1);
    EXPECT_EQ(stored.Permissions.at(0).FunctionCode, QStringLiteral("RAPORT"));
    EXPECT_EQ(stored.Permissions.at(0).Permissions, (TUserPermissions{upView, upSend}));
    EXPECT_EQ(stored.RoleIds, (TUserRoleIds{global.Id}));
    EXPECT_EQ(stored.CompanyIds, (TUserRoleIds{4, 9}));
    EXPECT_EQ(stored.CompanyRoles, (TUserCompanyRoles{{7, local.Id}}));
    // A user read from the database is seen without a company, so the role limited to company 7 is
    // left out and print is absent from the merged permissions.
    EXPECT_EQ(stored.PermissionsCompanyId, 0);
    EXPECT_EQ(GetFunctionPermissions(stored.RolePermissions, QStringLiteral("REJESTR")),
              (TUserPermissions{upView, upAdd}));

    // An entry with only sending is stored with viewing; an empty entry is not stored.
    const TDbResultSet rows = FDb.Connection().Query(QStringLiteral(
        "SELECT kod_funkcji, podglad, dodawanie, edycja, kasowanie, wydruk, wysylanie, pobieranie FROM uzytkownik_uprawnienie"));
    ASSERT_EQ(rows.RowCount(), 1);
    // Only the flags for viewing and sending are 1, the first and the sixth after the code.
    EXPECT_EQ(rows.Rows.at(0), (QVariantList{QStringLiteral("RAPORT"), 1, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM uzytkownik_firma")), 2);
}

TEST_F(StoredUsers, EmptyCompanyListMeansEveryCompany)
{
    TUser user = AddUser(QStringLiteral("jan"));
    // A company is saved first and cleared afterwards, so Save must also delete old rows, not just
    // add new ones.
    user.CompanyIds = {3};
    FUsers->Save(user);
    user.CompanyIds.clear();
    FUsers->Save(user);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM uzytkownik_firma")), 0);
    TUser stored;
    ASSERT_TRUE(FUsers->FindById(user.Id, stored));
    // No rows means no limit: company 12 was never on the list and is allowed too. Losing these
    // rows by mistake would therefore widen access, not narrow it.
    EXPECT_TRUE(HasCompanyAccess(stored, 3));
    EXPECT_TRUE(HasCompanyAccess(stored, 12));
}

TEST_F(StoredUsers, LoginsAreUniqueWithoutRegardToCaseAndBlanks)
{
    // The name starts with a letter outside ASCII, which SQLite does not fold by itself, so the
    // comparison has to be made in the program.
    AddUser(QStringLiteral("Łukasz"));
    for (const QString &login :
         {QStringLiteral("łukasz"), QStringLiteral("  ŁUKASZ "), QStringLiteral("Łukasz")}) {
        // The message repeats the login as typed, only without its outer blanks.
        EXPECT_EQ(MessageOf([&] { AddUser(login); }),
                  QStringLiteral("Login \"%1\" ma już inny użytkownik.").arg(login.trimmed()))
            << login.toStdString();
    }
    EXPECT_EQ(FUsers->UserCount(), 1);
    // The second argument is the id of a user to leave out. With 0 nobody is left out and the
    // login is taken; with 1 its own holder is ignored, so a user may keep the login. A plain l is
    // another letter, not another case of ł.
    EXPECT_TRUE(FUsers->LoginExists(QStringLiteral(" łUKASZ"), 0));
    EXPECT_FALSE(FUsers->LoginExists(QStringLiteral("łukasz"), 1));
    EXPECT_FALSE(FUsers->LoginExists(QStringLiteral("lukasz"), 0));

    TUser found;
    EXPECT_TRUE(FUsers->FindByLogin(QStringLiteral(" ŁUKASZ "), found));
    EXPECT_EQ(found.Id, 1);
    // A failed search also clears the output: the object still held user 1 from the search before
    // and must come back with id 0.
    EXPECT_FALSE(FUsers->FindByLogin(QStringLiteral("Lukasz"), found));
    EXPECT_EQ(found.Id, 0);
}

TEST_F(StoredUsers, InvalidUserIsRefusedBeforeAnythingIsWritten)
{
    TUser user;
    ClearUser(user);
    user.Login = QStringLiteral("jan");
    // The login alone is not enough; a new user without a password is refused first.
    EXPECT_EQ(MessageOf([&] { FUsers->Save(user); }), QStringLiteral("Ustaw hasło użytkownika."));

    SetUserPassword(user, QStringLiteral("x"));
    user.RoleIds = {1};
    const TUserRole role = AddRole(QStringLiteral("Kasa"), {});
    user.RoleIds = {role.Id};
    // Roles 42 and 43 do not exist while the first one does. The message names 42, the first
    // unknown id in the list.
    user.CompanyRoles = {{3, role.Id}, {3, 42}, {4, 43}};
    EXPECT_EQ(MessageOf([&] { FUsers->Save(user); }),
              QStringLiteral("Rola o identyfikatorze 42 nie istnieje - mogła zostać usunięta."));
    // Neither the user nor the valid role assignment may remain after the refusal.
    EXPECT_EQ(FUsers->UserCount(), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM uzytkownik_rola")), 0);
}

TEST_F(StoredUsers, OnlyActiveAdministratorStays)
{
    const QString message = QStringLiteral(
        "To jedyny aktywny administrator - nie można go wyłączyć ani odebrać mu uprawnień administratora.");
    TUser admin = AddUser(QStringLiteral("admin"), true);
    // A disabled administrator does not count as a replacement, so the first one is still the only
    // one.
    AddUser(QStringLiteral("wylaczony"), true, false);

    // The changes are made on copies, because the unchanged object is saved further down and the
    // demoted one is tried again later.
    TUser demoted = admin;
    demoted.IsAdmin = false;
    EXPECT_EQ(MessageOf([&] { FUsers->Save(demoted); }), message);
    TUser disabled = admin;
    disabled.IsActive = false;
    EXPECT_EQ(MessageOf([&] { FUsers->Save(disabled); }), message);
    // Only losing the status is refused; any other change to the sole administrator goes through.
    admin.FullName = QStringLiteral("Szef");
    EXPECT_NO_THROW(FUsers->Save(admin));

    AddUser(QStringLiteral("drugi"), true);
    // The same object that was refused above is accepted once a second active administrator
    // exists.
    EXPECT_NO_THROW(FUsers->Save(demoted));
    TUser stored;
    ASSERT_TRUE(FUsers->FindById(admin.Id, stored));
    EXPECT_FALSE(stored.IsAdmin);
}

TEST_F(StoredUsers, LastAdministratorSurvivesAConcurrentDemotion)
{
    const TUser first = AddUser(QStringLiteral("pierwszy"), true);
    const TUser second = AddUser(QStringLiteral("drugi"), true);
    auto other = OtherProgram();

    // The other program takes the administrator rights of the second one after this program
    // has checked that another administrator exists, but before it writes.
    bool otherDone = false;
    // The first clock reading inside Save triggers the other program's write. The flag is set
    // before the write, so later readings do not repeat it. This depends on Save reading the clock
    // before it takes the write lock, since SQLite would not let the second connection write after
    // that.
    TDateUtils::SetClockForTests([&] {
        if (!otherDone) {
            otherDone = true;
            other->ExecSQL(QStringLiteral("UPDATE uzytkownik SET administrator = 0 WHERE id = :id"),
                           {QStringLiteral("id")}, {second.Id});
        }
        return Noon;
    });
    TUser demoted = first;
    demoted.IsAdmin = false;
    // The first check saw two administrators, but the hook leaves one. Only a second look inside
    // the transaction can notice that and refuse.
    EXPECT_EQ(
        MessageOf([&] { FUsers->Save(demoted); }),
        QStringLiteral(
            "To jedyny aktywny administrator - nie można go wyłączyć ani odebrać mu uprawnień administratora."));
    ASSERT_TRUE(otherDone);
    EXPECT_EQ(Count(QStringLiteral(
                  "SELECT COUNT(*) FROM uzytkownik WHERE administrator = 1 AND aktywny = 1")),
              1);
    // The refusal comes after the transaction has begun, so it must also end it.
    EXPECT_FALSE(FDb.Connection().InTransaction());
}

// Another program stores the same name in another letter case after this one's first check
// and before its write: the check under the write lock refuses it, also where the unique
// index (which folds ASCII letters only) would let it pass.
TEST_F(StoredUsers, ANameStoredMeanwhileByAnotherProgramIsRefusedInAnyCase)
{
    const struct
    {
        const char *Theirs;
        const char *Ours;
    } cases[] = {{"Jan", "jan"}, {"Łukasz", "łukasz"}};
    for (const auto &c : cases) {
        auto other = OtherProgram();
        // Run by the first clock reading of the next save, which comes after its first check;
        // the clock is not to be read again inside it.
        std::function<void()> meanwhile;
        // The exchange empties the variable before running its content, so each assigned action
        // runs once and a further clock reading does nothing.
        TDateUtils::SetClockForTests([&] {
            if (const std::function<void()> run = std::exchange(meanwhile, nullptr))
                run();
            return Noon;
        });
        const QString theirName = QString::fromUtf8(c.Theirs);
        const QString ourName = QString::fromUtf8(c.Ours);

        meanwhile = [&] {
            other->ExecSQL(
                QStringLiteral(
                    "INSERT INTO uzytkownik (id, login, skrot_hasla) SELECT MAX(id) + 1, :login, 'x' FROM uzytkownik"),
                {QStringLiteral("login")}, {theirName});
        };
        TUser user;
        ClearUser(user);
        user.Login = ourName;
        SetUserPassword(user, QStringLiteral("x"));
        EXPECT_EQ(MessageOf([&] { FUsers->Save(user); }),
                  QStringLiteral("Login \"%1\" ma już inny użytkownik.").arg(ourName));
        // An empty variable proves that the hook ran, so the refusal was really met in the middle
        // of the save.
        EXPECT_FALSE(meanwhile) << c.Ours;

        // The same race for role names, which have their own check and their own message.
        meanwhile = [&] {
            other->ExecSQL(
                QStringLiteral(
                    "INSERT INTO rola (id, nazwa) SELECT COALESCE(MAX(id), 0) + 1, :nazwa FROM rola"),
                {QStringLiteral("nazwa")}, {theirName});
        };
        TUserRole role;
        ClearRole(role);
        role.Name = ourName;
        EXPECT_EQ(MessageOf([&] { FUsers->SaveRole(role); }),
                  QStringLiteral("Rola \"%1\" już istnieje.").arg(ourName));
        EXPECT_FALSE(meanwhile) << c.Ours;
        EXPECT_FALSE(FDb.Connection().InTransaction());
        // The clock hook refers to a variable that ends with this pass of the loop, so it has to
        // be removed before then.
        TDateUtils::SetClockForTests({});
    }
    // One user and one role per pair, both stored by the other program; none of this program's
    // saves got through.
    EXPECT_EQ(FUsers->UserCount(), 2);
    EXPECT_EQ(FUsers->GetRoles(false).size(), 2);
}

TEST_F(StoredUsers, DeletingUsers)
{
    const TUser admin = AddUser(QStringLiteral("admin"), true);
    const TUser inactiveAdmin = AddUser(QStringLiteral("stary"), true, false);
    TUser user = AddUser(QStringLiteral("jan"));
    const TUserRole role = AddRole(QStringLiteral("Kasa"), {});
    // The user gets a row in each of the five dependent tables, the token below being the fifth.
    // Otherwise the zero counts at the end would prove nothing.
    user.Permissions = {{QStringLiteral("A"), {upView}}};
    user.RoleIds = {role.Id};
    user.CompanyIds = {1};
    user.CompanyRoles = {{1, role.Id}};
    FUsers->Save(user);
    QString selector, secret;
    FUsers->CreateRememberToken(user.Id, QStringLiteral("KASA-1"), selector, secret);

    // Deleting an id that does not exist is not an error.
    EXPECT_NO_THROW(FUsers->Delete(99));
    // The other administrator is disabled and does not count, so this one may not go. The disabled
    // one may, since an active one remains.
    EXPECT_EQ(MessageOf([&] { FUsers->Delete(admin.Id); }),
              QStringLiteral("Nie można usunąć jedynego aktywnego administratora."));
    EXPECT_NO_THROW(FUsers->Delete(inactiveAdmin.Id));
    FUsers->Delete(user.Id);
    // Three users were added and two deleted, which leaves the active administrator.
    EXPECT_EQ(FUsers->UserCount(), 1);
    for (const char *table : {"uzytkownik_uprawnienie", "uzytkownik_rola", "uzytkownik_rola_firma",
                              "uzytkownik_firma", "uzytkownik_zapamietanie"})
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromUtf8(table)), 0)
            << table;
}

TEST_F(StoredUsers, UsageChecksKeepReferencedUsers)
{
    TUser user = AddUser(QStringLiteral("jan"));
    user.FullName = QStringLiteral("Jan Nowak");
    FUsers->Save(user);
    // A check receives the user's id and answers with a description of what refers to the user; an
    // empty text means nothing does.
    TUserRepository::RegisterUsageCheck(QStringLiteral("Test"), [](TDbConnection &, int AId) {
        return AId == 1 ? QStringLiteral("wpisy w ewidencji") : QString();
    });
    TUserRepository::RegisterUsageCheck(
        QStringLiteral("Inne"), [](TDbConnection &, int) { return QStringLiteral("faktury"); });
    // The answers are joined with a semicolon in the order of registration.
    EXPECT_EQ(FUsers->UsageDescription(1), QStringLiteral("wpisy w ewidencji; faktury"));
    // Names of checks are compared without regard to case, so this replaces the earlier one
    // instead of adding a third, and its empty answer leaves no separator behind.
    TUserRepository::RegisterUsageCheck(QStringLiteral("INNE"),
                                        [](TDbConnection &, int) { return QString(); });
    EXPECT_EQ(FUsers->UsageDescription(1), QStringLiteral("wpisy w ewidencji"));
    EXPECT_EQ(
        MessageOf([&] { FUsers->Delete(user.Id); }),
        QStringLiteral(
            "Nie można usunąć użytkownika Jan Nowak (jan): wpisy w ewidencji. Oznacz konto jako nieaktywne."));
    EXPECT_EQ(FUsers->UserCount(), 1);
    // The checks are registered on the class, not on the repository object, so they are taken off
    // by name, again in any letter case. With both gone the same user can be deleted.
    TUserRepository::UnregisterUsageCheck(QStringLiteral("inne"));
    TUserRepository::UnregisterUsageCheck(QStringLiteral("Test"));
    EXPECT_TRUE(FUsers->UsageDescription(1).isEmpty());
    EXPECT_NO_THROW(FUsers->Delete(user.Id));
}

TEST_F(StoredUsers, LastAdministratorSurvivesAConcurrentDeletion)
{
    const TUser first = AddUser(QStringLiteral("pierwszy"), true);
    const TUser second = AddUser(QStringLiteral("drugi"), true);
    auto other = OtherProgram();
    // The other program disables the second administrator after the check, before the delete.
    TUserRepository::RegisterUsageCheck(QStringLiteral("Test"), [&](TDbConnection &, int) {
        other->ExecSQL(QStringLiteral("UPDATE uzytkownik SET aktywny = 0 WHERE id = :id"),
                       {QStringLiteral("id")}, {second.Id});
        // The empty answer reports no use, so the deletion goes on to its own rule about
        // administrators.
        return QString();
    });
    // Two active administrators existed when Delete was called and one is left after the hook, so
    // the count has to be taken again after the usage checks.
    EXPECT_EQ(MessageOf([&] { FUsers->Delete(first.Id); }),
              QStringLiteral("Nie można usunąć jedynego aktywnego administratora."));
    TUser stored;
    EXPECT_TRUE(FUsers->FindById(first.Id, stored));
}

TEST_F(StoredUsers, TokensEndWithANewPasswordOrAnInactiveAccount)
{
    TUser user = AddUser(QStringLiteral("jan"));
    QString selector, secret;
    FUsers->CreateRememberToken(user.Id, QStringLiteral("KASA-1"), selector, secret);

    // A save that leaves the password alone must keep the token; otherwise every edit of a user
    // would end the remembered logins.
    user.Notes = QStringLiteral("bez zmiany hasła");
    FUsers->Save(user);
    EXPECT_EQ(FUsers->RememberTokenCount(user.Id), 1);

    SetUserPassword(user, QStringLiteral("nowe"));
    FUsers->Save(user);
    EXPECT_EQ(FUsers->RememberTokenCount(user.Id), 0);

    // The new password removed the earlier token, so another is needed to test the disabled
    // account on its own.
    FUsers->CreateRememberToken(user.Id, QStringLiteral("KASA-1"), selector, secret);
    user.IsActive = false;
    FUsers->Save(user);
    EXPECT_EQ(FUsers->RememberTokenCount(user.Id), 0);
}

TEST_F(StoredUsers, CreationAndLastLoginTimesAreThoseStored)
{
    SetNow(Noon);
    TUser user = AddUser(QStringLiteral("jan"));
    // Creation, login and the later save each get their own time, so a mixed-up column would show.
    SetNow(Noon.addSecs(60));
    TUser loggedIn;
    ASSERT_EQ(FUsers->Authenticate(QStringLiteral("jan"), QStringLiteral("haslo"), loggedIn),
              lrSuccess);

    SetNow(Noon.addDays(2));
    // The caller's object holds a false creation time and no last login. Save must keep the stored
    // values of both and copy them back into the object; only the modification time is new.
    user.CreatedAt = Noon.addYears(-5);
    user.LastLoginAt = QDateTime();
    FUsers->Save(user);
    EXPECT_EQ(user.CreatedAt, Noon);
    EXPECT_EQ(user.LastLoginAt, Noon.addSecs(60));
    EXPECT_EQ(user.ModifiedAt, Noon.addDays(2));
    TUser stored;
    ASSERT_TRUE(FUsers->FindById(user.Id, stored));
    EXPECT_EQ(stored.CreatedAt, Noon);
    EXPECT_EQ(stored.LastLoginAt, Noon.addSecs(60));
    EXPECT_EQ(stored.ModifiedAt, Noon.addDays(2));
}

TEST_F(StoredUsers, SavingAUserDeletedMeanwhileFails)
{
    TUser user = AddUser(QStringLiteral("jan"));
    // The row is removed behind the repository's back while the object keeps id 1. Save must
    // report that, not quietly insert the user again.
    FDb.Connection().Exec(QStringLiteral("DELETE FROM uzytkownik WHERE id = 1"));
    EXPECT_EQ(
        MessageOf([&] { FUsers->Save(user); }),
        QStringLiteral("Użytkownik o identyfikatorze 1 nie istnieje - mógł zostać usunięty."));
    EXPECT_EQ(FUsers->UserCount(), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM uzytkownik_uprawnienie")), 0);
}

TEST_F(StoredUsers, ListsUsersByLogin)
{
    // Case and alphabet both matter here. Sorting by character codes would give Beata, Lech, adam,
    // cezary, łucja, whereas the list has to ignore case and put ł right after l.
    for (const char *login : {"łucja", "Beata", "adam", "Lech", "cezary"})
        AddUser(QString::fromUtf8(login));
    // The inactive user appears only when the argument does not ask for active users alone.
    AddUser(QStringLiteral("Zenon"), false, false);
    QStringList all, active;
    for (const TUser &user : FUsers->GetUsers(false))
        all.append(user.Login);
    for (const TUser &user : FUsers->GetUsers(true))
        active.append(user.Login);
    EXPECT_EQ(all, QStringLiteral("adam Beata cezary Lech łucja Zenon").split(QLatin1Char(' ')));
    EXPECT_EQ(active, QStringLiteral("adam Beata cezary Lech łucja").split(QLatin1Char(' ')));
}

TEST_F(StoredUsers, TheListReadsInStatementsThatDoNotGrowWithTheUsers)
{
    const TUserRole role = AddRole(QStringLiteral("Kasa"), {{QStringLiteral("REJESTR"), {upAdd}}});
    const TUserRole other =
        AddRole(QStringLiteral("Druk"), {{QStringLiteral("REJESTR"), {upPrint}}});
    // Each user's data follows from the number in the login, so mixed-up rows can be recognised.
    // User 7 is u007 with function F7, companies 8 and 1008, the first role because 7 is odd, and
    // the second role in company 8.
    const auto addUsers = [&](int AFrom, int ATo) {
        for (int i = AFrom; i < ATo; ++i) {
            TUser user = AddUser(QStringLiteral("u%1").arg(i, 3, 10, QLatin1Char('0')));
            user.Permissions = {{QStringLiteral("F%1").arg(i), {upView}}};
            user.RoleIds = {i % 2 ? role.Id : other.Id};
            user.CompanyIds = {i + 1, i + 1001};
            user.CompanyRoles = {{i + 1, other.Id}};
            FUsers->Save(user);
        }
    };
    const auto listed = [&](TStatementTrace &ATrace) {
        // Clears what the saves before it left in the trace, so that only the statements of
        // GetUsers are counted.
        ATrace.Clear();
        const TUsers users = FUsers->GetUsers(false);
        // Every user gets its own rows, whatever order the statements gave them in.
        for (const TUser &user : users) {
            // Turns the login back into the number, for example \"u007\" into 7, and derives the
            // expected rows from it.
            const int i = user.Login.mid(1).toInt();
            EXPECT_EQ(user.Permissions.size(), 1) << user.Login.toStdString();
            EXPECT_EQ(user.Permissions.value(0).FunctionCode, QStringLiteral("F%1").arg(i));
            EXPECT_EQ(user.RoleIds, (TUserRoleIds{i % 2 ? role.Id : other.Id}));
            EXPECT_EQ(user.CompanyIds, (TUserRoleIds{i + 1, i + 1001}));
            EXPECT_EQ(user.CompanyRoles, (TUserCompanyRoles{{i + 1, other.Id}}));
        }
        return ATrace.Statements();
    };
    addUsers(0, 10);
    TStatementTrace trace(FDb.Connection());
    const int few = listed(trace);
    addUsers(10, 60);
    // Sixty users must take as many statements as ten. One extra statement per user would add
    // fifty.
    EXPECT_EQ(listed(trace), few);
    EXPECT_LE(few, 10);
    // One read: the statements run between one BEGIN and its COMMIT.
    EXPECT_EQ(trace.Count(QStringLiteral("BEGIN")), 1);
    EXPECT_EQ(trace.Texts().value(0), QStringLiteral("BEGIN"));
    EXPECT_EQ(trace.Texts().value(trace.Statements() - 1), QStringLiteral("COMMIT"));
}

// The permissions of a set of roles are merged once for the list; every user of that set gets
// the same merged permissions, shared rather than merged again for each user.
TEST_F(StoredUsers, TheListMergesTheRolesOfEachSetOfRolesOnce)
{
    const TUserRole add = AddRole(QStringLiteral("Kasa"), {{QStringLiteral("REJESTR"), {upAdd}}});
    // The lower case and the trailing blank are intended: the entry has to merge with REJESTR of
    // the other role.
    const TUserRole print =
        AddRole(QStringLiteral("Druk"),
                {{QStringLiteral("rejestr "), {upPrint}}, {QStringLiteral("RAPORT"), {upView}}});
    // Nine users take these sets in turn, so each set is held by three users; the last has no
    // roles at all.
    const TUserRoleIds sets[] = {{add.Id}, {add.Id, print.Id}, {}};
    for (int i = 0; i < 9; ++i) {
        TUser user = AddUser(QStringLiteral("u%1").arg(i));
        user.RoleIds = sets[i % 3];
        FUsers->Save(user);
    }
    const TUserRoles roles = FUsers->GetRoles(false);
    // Keeps, for each set of roles, the address of the first merged list seen. Copies of a Qt list
    // share one buffer until one is written to, so equal addresses show that the list was copied
    // and not merged again.
    QHash<TUserRoleIds, const TFunctionPermission *> shared;
    // The loop keeps the returned list alive until it ends, so the addresses stay valid while they
    // are compared.
    for (const TUser &user : FUsers->GetUsers(false)) {
        const TFunctionPermissions merged = MergeRolePermissions(roles, UserRoleIds(user, 0));
        // An assertion and not an expectation, because a shorter list would make at(i) below go
        // out of range.
        ASSERT_EQ(user.RolePermissions.size(), merged.size()) << user.Login.toStdString();
        for (qsizetype i = 0; i < merged.size(); ++i) {
            EXPECT_EQ(user.RolePermissions.at(i).FunctionCode, merged.at(i).FunctionCode);
            EXPECT_EQ(user.RolePermissions.at(i).Permissions, merged.at(i).Permissions);
        }
        EXPECT_EQ(user.PermissionsCompanyId, 0);
        // An empty list has no entries to share, so its address would say nothing.
        if (user.RolePermissions.isEmpty())
            continue;
        const auto known = shared.constFind(user.RoleIds);
        if (known == shared.constEnd())
            shared.insert(user.RoleIds, user.RolePermissions.constData());
        else
            EXPECT_EQ(known.value(), user.RolePermissions.constData()) << user.Login.toStdString();
    }
    // Three sets were used, but the one without roles was skipped above.
    EXPECT_EQ(shared.size(), 2);
}

TEST_F(StoredUsers, WindowScale)
{
    const TUser user = AddUser(QStringLiteral("jan"));
    const struct
    {
        int Given;
        // What the column holds afterwards: 125 and 150 are kept, while 110 is not accepted and
        // becomes 0 without an error.
        int Stored;
    } cases[] = {{150, 150}, {110, 0}, {125, 125}, {0, 0}};
    for (const auto &c : cases) {
        FUsers->SetWindowScale(user.Id, c.Given);
        EXPECT_EQ(Count(QStringLiteral("SELECT skala_okien FROM uzytkownik WHERE id = 1")),
                  c.Stored)
            << c.Given;
    }
    EXPECT_EQ(MessageOf([&] { FUsers->SetWindowScale(7, 100); }),
              QStringLiteral("Użytkownik o identyfikatorze 7 nie istnieje."));

    // Written past the repository, which filters on reading as well: 175 comes back as 0.
    FDb.Connection().Exec(QStringLiteral("UPDATE uzytkownik SET skala_okien = 175"));
    TUser stored;
    ASSERT_TRUE(FUsers->FindById(user.Id, stored));
    EXPECT_EQ(stored.WindowScale, 0);
}

TEST_F(StoredUsers, StoredFlagsReadAsAnyNonZeroValue)
{
    TUser user = AddUser(QStringLiteral("jan"));
    // Any value other than 0 counts as set, including 5 and -1, and a NULL date reads as the zero
    // date.
    FDb.Connection().Exec(QStringLiteral(
        "UPDATE uzytkownik SET administrator = 5, wymagana_zmiana_hasla = -1, data_utworzenia = NULL WHERE id = 1"));
    FDb.Connection().Exec(QStringLiteral(
        "INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, wydruk) VALUES (1, 'A', 2)"));
    // An entry with no flag set is left out on reading, so one entry remains, not two.
    FDb.Connection().Exec(QStringLiteral(
        "INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji) VALUES (1, 'B')"));
    TUser stored;
    ASSERT_TRUE(FUsers->FindById(1, stored));
    EXPECT_TRUE(stored.IsAdmin);
    EXPECT_TRUE(stored.MustChangePassword);
    EXPECT_TRUE(TDateUtils::IsZero(stored.CreatedAt));
    ASSERT_EQ(stored.Permissions.size(), 1);
    // The view is not added here: that rule is applied when saving, and a row read from the table
    // is taken as it stands.
    EXPECT_EQ(stored.Permissions.at(0).Permissions, (TUserPermissions{upPrint}));
}

TEST_F(StoredUsers, SaveJoinsTheCallersTransaction)
{
    TDbConnection &c = FDb.Connection();
    // Save must work inside a transaction it did not start and leave it open. The rollback then
    // removes the user, which it could not do if Save had committed.
    c.StartTransaction();
    AddUser(QStringLiteral("jan"));
    EXPECT_TRUE(c.InTransaction());
    c.Rollback();
    EXPECT_EQ(FUsers->UserCount(), 0);

    // A failure inside the save takes the rows it wrote with it.
    AddUser(QStringLiteral("jan"));
    // The trigger refuses the company row, one of several writes in the save. The permission saved
    // along with it must not remain in the table.
    c.Exec(QStringLiteral(
        "CREATE TRIGGER odmowa BEFORE INSERT ON uzytkownik_firma BEGIN SELECT RAISE(ABORT, 'odmowa'); END"));
    TUser user;
    ASSERT_TRUE(FUsers->FindById(1, user));
    user.Permissions = {{QStringLiteral("A"), {upAdd}}};
    user.CompanyIds = {5};
    EXPECT_THROW(FUsers->Save(user), EDbError);
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM uzytkownik_uprawnienie")), 0);
}

TEST(UserRepository, NeedsAConnection)
{
    // The constructor itself refuses null, before any method could use the connection.
    EXPECT_EQ(MessageOf([] { TUserRepository repository(nullptr); }),
              QStringLiteral("Repozytorium użytkowników wymaga połączenia z bazą danych."));
}

// ODBC drivers may not count changed rows: then the row itself is looked for.
TEST(UserRepository, UnknownRowCountsAreCheckedAgainstTheRow)
{
    auto script = std::make_shared<TFakeDbScript>();
    TDbConnection connection;
    OpenFakeConnection(connection, script);
    TUserRepository users(&connection);
    // The fake driver has been given no row count for the UPDATE, so the repository asks whether
    // the row exists. The answer 0 turns into the error, and the answer 1 below lets the same call
    // pass.
    script->AnswerValue(QStringLiteral("SELECT COUNT(*) FROM uzytkownik WHERE id = :id"), 0, 1);
    EXPECT_EQ(MessageOf([&] { users.SetWindowScale(3, 100); }),
              QStringLiteral("Użytkownik o identyfikatorze 3 nie istnieje."));
    script->AnswerValue(QStringLiteral("SELECT COUNT(*) FROM uzytkownik WHERE id = :id"), 1, 1);
    EXPECT_NO_THROW(users.SetWindowScale(3, 100));
    // Now the UPDATE reports one changed row, which settles the matter without a further query.
    script->AnswerRowsAffected(QStringLiteral("UPDATE uzytkownik SET skala_okien"), 1);
    EXPECT_NO_THROW(users.SetWindowScale(3, 100));
    // Three calls but two lookups: the last call must not have asked.
    EXPECT_EQ(script->CallsWith(QStringLiteral("SELECT COUNT(*) FROM uzytkownik WHERE id")).size(),
              2);
}

} // namespace
