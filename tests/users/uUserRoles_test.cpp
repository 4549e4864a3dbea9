/*
 * Exercises how roles are saved, read, listed, deleted and turned into effective permissions, by
 * way of the user repository and the rows it leaves in the rola and rola_uprawnienie tables. The
 * StoredRoles tests work on the fixture's own database and set the clock themselves where a stored
 * time matters. The two RoleRepository tests at the end use a scripted connection instead, because
 * they need particular answers and check the exact order of statements. Refusals are compared by
 * their full Polish text, so rewording a message means changing it here too.
 */
#include "UserTestSupport.h"
#include "support/database/FakeDbSession.h"

#include <framework/uDateUtils.h>
#include <framework/uStringUtils.h>

namespace {

// Fixed moment handed to SetNow, so that stored times can be compared exactly.
const QDateTime Created(QDate(2024, 1, 10), QTime(9, 0));

using StoredRoles = TUserDatabaseTest;

TEST_F(StoredRoles, SavedRoleReadsBackWithItsPermissions)
{
    SetNow(Created);
    // The name has outer blanks and a tab between its words; saving trims it and reduces each
    // inner run of whitespace to one space. The RAPORT entry grants nothing and must not produce a
    // row.
    TUserRole role =
        AddRole(QStringLiteral("  Główna \t księgowa "),
                {{QStringLiteral("rejestr"), {upPrint}}, {QStringLiteral("RAPORT"), {}}});
    EXPECT_EQ(role.Id, 1);
    EXPECT_EQ(role.Name, QStringLiteral("Główna księgowa"));
    EXPECT_EQ(role.CreatedAt, Created);
    EXPECT_EQ(AddRole(QStringLiteral("Kasa"), {}).Id, 2);

    // Reads the table directly, so that the check does not rest on the same code that loads roles.
    const TDbResultSet rows = FDb.Connection().Query(QStringLiteral(
        "SELECT id_rola, kod_funkcji, podglad, dodawanie, edycja, kasowanie, wydruk, wysylanie, pobieranie FROM rola_uprawnienie"));
    ASSERT_EQ(rows.RowCount(), 1);
    // The function code is stored in upper case, and podglad is 1 although only upPrint was given:
    // the right to print brings the right to view with it.
    EXPECT_EQ(rows.Rows.at(0), (QVariantList{1, QStringLiteral("REJESTR"), 1, 0, 0, 0, 1, 0, 0}));

    TUserRole stored;
    ASSERT_TRUE(FUsers->FindRole(1, stored));
    EXPECT_EQ(stored.Name, QStringLiteral("Główna księgowa"));
    EXPECT_TRUE(stored.IsActive);
    ASSERT_EQ(stored.Permissions.size(), 1);
    EXPECT_EQ(stored.Permissions.at(0).Permissions, (TUserPermissions{upView, upPrint}));
    // A failed lookup also resets the output record: it held role 1 before this call and has Id 0
    // after it.
    EXPECT_FALSE(FUsers->FindRole(3, stored));
    EXPECT_EQ(stored.Id, 0);
}

TEST_F(StoredRoles, CreationTimeStaysAndModificationFollowsTheSave)
{
    SetNow(Created);
    TUserRole role = AddRole(QStringLiteral("Kasa"), {});
    SetNow(Created.addDays(4));
    // An update must ignore the creation time carried by the caller's record; the row keeps the
    // time of the first save.
    role.CreatedAt = Created.addYears(3);
    role.Description = QStringLiteral("  kasjerzy  ");
    FUsers->SaveRole(role);
    // The trimmed text is written back to the caller's record as well as to the database.
    EXPECT_EQ(role.Description, QStringLiteral("kasjerzy"));
    TUserRole stored;
    ASSERT_TRUE(FUsers->FindRole(role.Id, stored));
    EXPECT_EQ(stored.CreatedAt, Created);
    EXPECT_EQ(stored.ModifiedAt, Created.addDays(4));
    EXPECT_EQ(stored.Description, QStringLiteral("kasjerzy"));
}

TEST_F(StoredRoles, NamesAreUniqueWithoutRegardToCaseAndBlanks)
{
    TUserRole existing = AddRole(QStringLiteral("Główna księgowa"), {});
    // The first spelling differs from the stored one only in case, the second in case and blanks.
    // The comparison has to fold letters such as Ł and Ę, not just ASCII ones.
    for (const QString &name :
         {QStringLiteral("GŁÓWNA KSIĘGOWA"), QStringLiteral(" główna   księgowa ")}) {
        TUserRole role;
        ClearRole(role);
        role.Name = name;
        EXPECT_EQ(MessageOf([&] { FUsers->SaveRole(role); }),
                  QStringLiteral("Rola \"%1\" już istnieje.").arg(TStringUtils::Squeeze(name)))
            << name.toStdString();
    }
    // A role must not collide with itself, so changing only the case of its own name is an
    // accepted rename.
    existing.Name = QStringLiteral("główna KSIĘGOWA");
    EXPECT_NO_THROW(FUsers->SaveRole(existing));
    EXPECT_EQ(FUsers->GetRoles(false).size(), 1);
    EXPECT_EQ(FUsers->GetRoles(false).at(0).Name, QStringLiteral("główna KSIĘGOWA"));

    TUserRole invalid;
    ClearRole(invalid);
    // A name of blanks squeezes down to nothing and is refused like a missing one.
    invalid.Name = QStringLiteral("   ");
    EXPECT_EQ(MessageOf([&] { FUsers->SaveRole(invalid); }), QStringLiteral("Podaj nazwę roli."));
}

TEST_F(StoredRoles, RoleThatIsGoneIsNotWritten)
{
    TUserRole role;
    ClearRole(role);
    // A nonzero Id makes this an update. With no such row the save has to fail, and must not fall
    // back to inserting the role or its permissions.
    role.Id = 5;
    role.Name = QStringLiteral("Kasa");
    role.Permissions = {{QStringLiteral("A"), {upView}}};
    EXPECT_EQ(MessageOf([&] { FUsers->SaveRole(role); }),
              QStringLiteral("Rola o identyfikatorze 5 nie istnieje - mogła zostać usunięta."));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM rola")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM rola_uprawnienie")), 0);
}

TEST_F(StoredRoles, RoleDeletedByAnotherProgramWhileSavingIsNotWritten)
{
    TUserRole role = AddRole(QStringLiteral("Kasa"), {{QStringLiteral("A"), {upView}}});
    auto other = OtherProgram();
    bool otherDone = false;
    // The clock serves as a hook into the middle of SaveRole: when the save first asks for the
    // time, the other connection deletes the role. The flag is set before the deletes, so a later
    // reading of the clock does not run them again.
    TDateUtils::SetClockForTests([&] {
        if (!otherDone) {
            otherDone = true;
            other->ExecSQL(QStringLiteral("DELETE FROM rola_uprawnienie"));
            other->ExecSQL(QStringLiteral("DELETE FROM rola"));
        }
        return Created;
    });
    role.Permissions = {{QStringLiteral("B"), {upAdd}}};
    EXPECT_EQ(MessageOf([&] { FUsers->SaveRole(role); }),
              QStringLiteral("Rola o identyfikatorze 1 nie istnieje - mogła zostać usunięta."));
    ASSERT_TRUE(otherDone);
    // Permission B must not be left without its role, and the failed save must have ended its
    // transaction.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM rola_uprawnienie")), 0);
    EXPECT_FALSE(FDb.Connection().InTransaction());
}

TEST_F(StoredRoles, ListsRolesByName)
{
    // Added out of order and in mixed case to test the sorting. The list ignores case and puts ł
    // right after l; a plain comparison of character codes would give Lider, Zaopatrzenie, kasa,
    // łącznik.
    AddRole(QStringLiteral("łącznik"), {});
    AddRole(QStringLiteral("Zaopatrzenie"), {}, false);
    AddRole(QStringLiteral("kasa"), {});
    AddRole(QStringLiteral("Lider"), {});
    QStringList all, active;
    for (const TUserRole &role : FUsers->GetRoles(false))
        all.append(role.Name);
    for (const TUserRole &role : FUsers->GetRoles(true))
        active.append(role.Name);
    EXPECT_EQ(all, QStringLiteral("kasa Lider łącznik Zaopatrzenie").split(QLatin1Char(' ')));
    EXPECT_EQ(active, QStringLiteral("kasa Lider łącznik").split(QLatin1Char(' ')));
}

TEST_F(StoredRoles, RoleHeldByUsersCannotBeDeleted)
{
    const TUserRole role = AddRole(QStringLiteral("Kasa"), {{QStringLiteral("A"), {upView}}});
    // This user gets the role globally and in two companies, yet must be named only once. The
    // other user has it in company 7 alone, which is enough to block the deletion.
    TUser both = AddUser(QStringLiteral("zofia"));
    both.FullName = QStringLiteral("Zofia Nowak");
    both.RoleIds = {role.Id};
    both.CompanyRoles = {{3, role.Id}, {4, role.Id}};
    FUsers->Save(both);
    TUser local = AddUser(QStringLiteral("adam"));
    local.CompanyRoles = {{7, role.Id}};
    FUsers->Save(local);

    // A user without a full name appears by login, otherwise as the full name with the login in
    // brackets. Case does not affect the order, so adam comes before Zofia.
    EXPECT_EQ(FUsers->RoleUserNames(role.Id), QStringLiteral("adam, Zofia Nowak (zofia)"));
    EXPECT_EQ(
        MessageOf([&] { FUsers->DeleteRole(role.Id); }),
        QStringLiteral(
            "Rolę \"Kasa\" mają użytkownicy: adam, Zofia Nowak (zofia). Odbierz ją użytkownikom albo oznacz rolę jako nieaktywną."));

    both.RoleIds.clear();
    both.CompanyRoles.clear();
    FUsers->Save(both);
    EXPECT_EQ(
        MessageOf([&] { FUsers->DeleteRole(role.Id); }),
        QStringLiteral(
            "Rolę \"Kasa\" mają użytkownicy: adam. Odbierz ją użytkownikom albo oznacz rolę jako nieaktywną."));
    SetCompanyRole(local.CompanyRoles, 7, role.Id, false);
    FUsers->Save(local);
    EXPECT_TRUE(FUsers->RoleUserNames(role.Id).isEmpty());
    EXPECT_NO_THROW(FUsers->DeleteRole(role.Id));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM rola")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM rola_uprawnienie")), 0);
    // Deleting a role that is already gone is not an error.
    EXPECT_NO_THROW(FUsers->DeleteRole(role.Id));
}

TEST_F(StoredRoles, CompanyRolesCountOnlyInTheirCompany)
{
    const TUserRole global =
        AddRole(QStringLiteral("Podgląd"), {{QStringLiteral("REJESTR"), {upView}}});
    const TUserRole inCompany =
        AddRole(QStringLiteral("Edycja w firmie"), {{QStringLiteral("REJESTR"), {upEdit}}});
    const TUserRole inactive =
        AddRole(QStringLiteral("Kasowanie"), {{QStringLiteral("REJESTR"), {upDelete}}}, false);
    TUser user = AddUser(QStringLiteral("jan"));
    user.RoleIds = {global.Id};
    // Company 7 gets an active and an inactive role; the inactive one would add upDelete and must
    // not count.
    user.CompanyRoles = {{7, inCompany.Id}, {7, inactive.Id}};
    FUsers->Save(user);

    TUser loaded;
    ASSERT_TRUE(FUsers->FindById(user.Id, loaded));
    const struct
    {
        int CompanyId;
        TUserPermissions Expected;
    } cases[] = {{0, {upView}}, {7, {upView, upEdit}}, {8, {upView}}};
    // The same record goes through all the cases, so the step from company 7 to 8 shows that
    // ApplyCompany replaces the earlier view: upEdit has to disappear again.
    for (const auto &c : cases) {
        FUsers->ApplyCompany(loaded, c.CompanyId);
        EXPECT_EQ(loaded.PermissionsCompanyId, c.CompanyId);
        EXPECT_EQ(EffectivePermissions(loaded, QStringLiteral("REJESTR")), c.Expected)
            << c.CompanyId;
    }
    EXPECT_TRUE(HasPermission(loaded, QStringLiteral("REJESTR"), upView));

    // Saving the user's own record keeps the company view it was given.
    FUsers->ApplyCompany(loaded, 7);
    FUsers->Save(loaded);
    EXPECT_TRUE(HasPermission(loaded, QStringLiteral("REJESTR"), upEdit));
}

TEST(RoleRepository, UnknownRowCountOfARoleUpdateLooksForTheRole)
{
    auto script = std::make_shared<TFakeDbScript>();
    TDbConnection connection;
    OpenFakeConnection(connection, script);
    TUserRepository users(&connection);
    script->AnswerRows(QStringLiteral("FROM rola"),
                       {QStringLiteral("id"), QStringLiteral("nazwa"), QStringLiteral("opis"),
                        QStringLiteral("aktywny"), QStringLiteral("data_utworzenia"),
                        QStringLiteral("data_modyfikacji")},
                       {{4, QStringLiteral("Kasa"), QString(), 1, QVariant(), QVariant()}}, 1);
    // When the UPDATE gives no usable row count, the save asks whether the role exists. The
    // scripted 0 means it has vanished since it was read, so the save must roll back before
    // writing permissions.
    script->AnswerValue(QStringLiteral("SELECT COUNT(*) FROM rola WHERE id = :id"), 0);
    TUserRole role;
    ClearRole(role);
    role.Id = 4;
    role.Name = QStringLiteral("Kasa");
    EXPECT_EQ(MessageOf([&] { users.SaveRole(role); }),
              QStringLiteral("Rola o identyfikatorze 4 nie istnieje - mogła zostać usunięta."));
    EXPECT_TRUE(script->CallsWith(QStringLiteral("INSERT INTO rola_uprawnienie")).isEmpty());
    EXPECT_EQ(script->Events.last(), QStringLiteral("ROLLBACK"));
}

// On SQL Server the count that guards an empty database locks what it reads until the
// transaction ends, so a second program starting at once waits and then finds the user. A
// database with accounts takes no lock at all.
TEST(RoleRepository, DefaultAdministratorCountLocksOnSqlServer)
{
    auto script = std::make_shared<TFakeDbScript>();
    TDbConnection connection;
    OpenFakeConnection(connection, script);
    TUserRepository users(&connection);
    // The first count answers 0, so the code opens a transaction and counts again under the lock.
    // That count finds one user, as if another program had added it in between, and no
    // administrator is created.
    script->AnswerValue(QStringLiteral("FROM uzytkownik WITH (UPDLOCK, HOLDLOCK)"), 1);
    script->AnswerValue(QStringLiteral("SELECT COUNT(*) FROM uzytkownik"), 0, 1);
    EXPECT_FALSE(users.EnsureDefaultAdmin());
    EXPECT_EQ(
        script->Events,
        (QStringList{QStringLiteral("SELECT COUNT(*) FROM uzytkownik"), QStringLiteral("BEGIN"),
                     QStringLiteral("SELECT COUNT(*) FROM uzytkownik WITH (UPDLOCK, HOLDLOCK)"),
                     QStringLiteral("COMMIT")}));

    script->Events.clear();
    // A first count above zero ends the call at once, without a transaction.
    script->AnswerValue(QStringLiteral("SELECT COUNT(*) FROM uzytkownik"), 2);
    EXPECT_FALSE(users.EnsureDefaultAdmin());
    EXPECT_EQ(script->Events, QStringList{QStringLiteral("SELECT COUNT(*) FROM uzytkownik")});
}

} // namespace
