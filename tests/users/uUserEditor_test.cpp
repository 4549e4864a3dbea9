/*
 * Takes TUserEditor through the life of an account form: load a user, change fields, permissions,
 * roles or companies, validate, then save through the repository. The editor keeps the edited
 * state between these calls, and the tests look both at its answers and at the account and log
 * that a save leaves behind. The id given with SetCurrentUserId decides who is saving, and the
 * repository is asked about that user's rights. A counter of password derivations shows when a
 * hash is made and when it is reused.
 */
#include "UserTestSupport.h"
#include "support/TestSupport.h"

#include <users/uUserAdministration.h>
#include <users/uUserEditor.h>

namespace {

const QString Register = QStringLiteral("REVENUE_REGISTER");
const QString Report = QStringLiteral("RAPORT");

// The account checks of the editor against a real database, with the catalogue of two
// functions and an administrator who edits.
class UserEditor : public TUserDatabaseTest
{
protected:
    void SetUp() override
    {
        TUserDatabaseTest::SetUp();
        // The catalogue of functions is shared by the whole program, so it is emptied before the
        // two entries are added and again in TearDown.
        ClearAppFunctionsForTests();
        RegisterAppFunction(Register, QStringLiteral("Kolvarina sprzedaży"),
                            QStringLiteral("Ewidencja"),
                            {upView, upAdd, upEdit, upDelete, upPrint});
        // The report offers only viewing and printing, unlike the register with all five
        // permissions.
        RegisterAppFunction(Report, QStringLiteral("Raport"), QString(), {upView, upPrint});
        FAdmin = AddUser(QStringLiteral("admin"), true);
        FEditor.SetRepository(FUsers.get());
        FEditor.SetCurrentUserId(FAdmin.Id);
    }
    void TearDown() override
    {
        ClearAppFunctionsForTests();
        TUserDatabaseTest::TearDown();
    }

    // A blank record that was never stored, which the editor has to treat as a new account. The
    // flag is set so that a test can see it arrive in the database.
    void LoadNew()
    {
        TUser user;
        ClearUser(user);
        user.MustChangePassword = true;
        FEditor.Load(user);
    }
    TUser Stored(const QString &ALogin)
    {
        TUser user;
        // A function that returns a value cannot use ASSERT_TRUE, so after a failed search the
        // test is marked as failed but goes on with the record as it is.
        EXPECT_TRUE(FUsers->FindByLogin(ALogin, user));
        return user;
    }
    // The administrator loses his rights from another computer while the editor is open.
    void DemoteAdminElsewhere()
    {
        // With szef added first, an active administrator remains after admin loses the role. Both
        // writes go through the repository, so the editor hears nothing of them.
        AddUser(QStringLiteral("szef"), true);
        FAdmin.IsAdmin = false;
        FUsers->Save(FAdmin);
    }

    TUser FAdmin;
    TUserEditor FEditor;
};

// A new account needs a password: an empty one would let in anybody who knows the login.
TEST_F(UserEditor, ANewAccountIsRefusedWithoutAPasswordAndGetsOnlyItsHash)
{
    LoadNew();
    // The spaces are there to be trimmed: the account is later found and stored as jan.
    FEditor.Fields().Login = QStringLiteral("  jan ");
    TUserEditorCheck check = FEditor.Validate();
    EXPECT_EQ(check.Field, ufPassword);
    EXPECT_EQ(check.Message, QStringLiteral("Ustaw hasło użytkownika."));

    FEditor.Fields().Password = QStringLiteral("Tajne-1");
    FEditor.Fields().PasswordConfirm = QStringLiteral("Tajne-2");
    check = FEditor.Validate();
    EXPECT_EQ(check.Field, ufPasswordConfirm);
    EXPECT_EQ(check.Message, QStringLiteral("Powtórzone hasło różni się od hasła."));
    EXPECT_EQ(FEditor.HashCount(), 0) << "nothing is derived before the pair agrees";

    FEditor.Fields().PasswordConfirm = QStringLiteral("Tajne-1");
    // Only editing is granted, but the stored set below also holds viewing, because a function
    // that may be edited must be visible.
    ASSERT_TRUE(FEditor.SetPermission(Register, upEdit, true));
    check = FEditor.Validate();
    EXPECT_FALSE(check.IsError()) << check.Message.toStdString();
    EXPECT_FALSE(check.HasNoPermissions);
    // The hash seen here has to be the very one that Save writes.
    const QString hash = FEditor.User().PasswordHash;
    QString message;
    ASSERT_TRUE(FEditor.Save(message)) << message.toStdString();
    EXPECT_EQ(FEditor.HashCount(), 1) << "one derivation for checks, record and save";

    const TUser jan = Stored(QStringLiteral("jan"));
    EXPECT_EQ(jan.Login, QStringLiteral("jan"));
    EXPECT_EQ(jan.PasswordHash, hash);
    EXPECT_TRUE(VerifyUserPassword(jan, QStringLiteral("Tajne-1")));
    EXPECT_TRUE(jan.MustChangePassword);
    EXPECT_EQ(GetFunctionPermissions(jan.Permissions, Register),
              (TUserPermissions{upView, upEdit}));
    // After a save the typed texts are gone and the editor holds the account under its new id.
    EXPECT_TRUE(FEditor.Fields().Password.isEmpty());
    EXPECT_TRUE(FEditor.Fields().PasswordConfirm.isEmpty());
    EXPECT_EQ(FEditor.Loaded().Id, jan.Id);

    const QString log = FDb.LogText();
    EXPECT_THAT(log,
                Includes(QStringLiteral("[INFORMACJA] Administrator admin dodał użytkownika jan.")))
        << log.toStdString();
    // Both typed passwords begin with this word, so neither may appear in the log.
    EXPECT_THAT(log, testing::Not(Includes(QStringLiteral("Tajne")))) << log.toStdString();
    // Takes what follows the third dollar sign of the hash, its last part, and makes sure that the
    // log does not show it.
    EXPECT_THAT(log, testing::Not(Includes(hash.section(QLatin1Char('$'), 3))))
        << log.toStdString();
}

TEST_F(UserEditor, TheHashIsMadeAgainOnlyForAnotherTypedText)
{
    LoadNew();
    FEditor.Fields().Login = QStringLiteral("jan");
    FEditor.Fields().Password = FEditor.Fields().PasswordConfirm = QStringLiteral("pierwsze");
    // Asking twice for the record and then validating costs one derivation while the text stays
    // the same; another text costs a second one.
    const QString first = FEditor.User().PasswordHash;
    EXPECT_EQ(FEditor.User().PasswordHash, first);
    FEditor.Validate();
    EXPECT_EQ(FEditor.HashCount(), 1);
    FEditor.Fields().Password = FEditor.Fields().PasswordConfirm = QStringLiteral("drugie");
    EXPECT_NE(FEditor.User().PasswordHash, first);
    EXPECT_EQ(FEditor.HashCount(), 2);
}

TEST_F(UserEditor, AnExistingAccountKeepsItsPasswordUnlessANewOneIsTyped)
{
    const TUser jan = AddUser(QStringLiteral("jan"), false, true, QStringLiteral("stare"));
    FEditor.Load(jan);
    EXPECT_TRUE(FEditor.HasStoredPassword());
    // An empty password with a filled repetition is still a mismatch. Only when both are empty
    // does the stored hash stay.
    FEditor.Fields().PasswordConfirm = QStringLiteral("x");
    EXPECT_EQ(FEditor.Validate().Message, QStringLiteral("Powtórzone hasło różni się od hasła."));
    FEditor.Fields().PasswordConfirm.clear();
    EXPECT_EQ(FEditor.User().PasswordHash, jan.PasswordHash);
    QString message;
    ASSERT_TRUE(FEditor.Save(message)) << message.toStdString();
    EXPECT_EQ(FEditor.HashCount(), 0);
    EXPECT_TRUE(VerifyUserPassword(Stored(QStringLiteral("jan")), QStringLiteral("stare")));
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral("[INFORMACJA] Administrator admin zmienił dane użytkownika jan.")));
}

// Every save asks the database whether the one who edits is still an active administrator.
TEST_F(UserEditor, ASaveByWhoIsNoActiveAdministratorWritesNothing)
{
    const TUser jan = AddUser(QStringLiteral("jan"));
    const TUser ewa = AddUser(QStringLiteral("ewa"));
    struct TCase
    {
        const char *Why;
        std::function<void()> Arrange;
    };
    const TCase cases[] = {
        {"nobody logged in", [this] { FEditor.SetCurrentUserId(0); }},
        {"an ordinary user", [this, ewa] { FEditor.SetCurrentUserId(ewa.Id); }},
        {"rights taken away meanwhile",
         [this] {
             // The cases before it put other users in this place. It stands last because the
             // rights it takes away are not given back within the test.
             FEditor.SetCurrentUserId(FAdmin.Id);
             DemoteAdminElsewhere();
         }},
    };
    for (const TCase &c : cases) {
        c.Arrange();
        // Loading again drops the name typed in the previous round.
        FEditor.Load(jan);
        EXPECT_FALSE(FEditor.MaySave()) << c.Why;
        FEditor.Fields().FullName = QStringLiteral("Jan Nowy");
        QString message;
        EXPECT_FALSE(FEditor.Save(message)) << c.Why;
        EXPECT_EQ(message, UsersRefusalText()) << c.Why;
        EXPECT_TRUE(Stored(QStringLiteral("jan")).FullName.isEmpty()) << c.Why;
    }
    // The line names admin, who is the current user only in the third case, so it cannot come from
    // the others.
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[OSTRZEŻENIE] Odmowa: zapis użytkownika jan - użytkownik admin nie jest aktywnym administratorem.")))
        << FDb.LogText().toStdString();
}

TEST_F(UserEditor, AnAdministratorHasEveryOfferAndHisOwnSetStaysAsItWas)
{
    TUser jan = AddUser(QStringLiteral("jan"));
    // Set only on the copy that is loaded, as the test never saves it.
    jan.Permissions = {{Report, {upView}}};
    FEditor.Load(jan);
    FEditor.Fields().IsAdmin = true;
    // While the flag is on, the grid shows everything the function offers and the three changes
    // below are refused.
    EXPECT_EQ(FEditor.GridPermissions(Register), AvailablePermissions(Register));
    EXPECT_FALSE(FEditor.SetPermission(Register, upAdd, true));
    EXPECT_FALSE(FEditor.GrantAll());
    EXPECT_FALSE(FEditor.ClearPermissions());
    FEditor.Fields().IsAdmin = false;
    // If the refused changes had been recorded underneath, they would show now that the flag is
    // off.
    EXPECT_EQ(FEditor.GridPermissions(Register), TUserPermissions());
    EXPECT_EQ(FEditor.GridPermissions(Report), TUserPermissions{upView});
    EXPECT_EQ(FEditor.GridPermissions(QStringLiteral("NIEZNANA")), TUserPermissions());
}

// Only active roles give permissions, and roles held inside a company count only where the
// user may open the company: the notice about an account without permissions says so.
TEST_F(UserEditor, RolesGivePermissionsOnlyWhenActiveAndWhereTheUserWorks)
{
    const TUserRole cashier = AddRole(QStringLiteral("Kasjer"), {{Register, {upView, upAdd}}});
    const TUserRole old = AddRole(QStringLiteral("Stara"), {{Report, {upPrint}}}, false);
    TUser jan = AddUser(QStringLiteral("jan"));
    FEditor.Load(jan);
    FEditor.SetCompanies({{7, QStringLiteral("Kowalski"), QStringLiteral("jan@example.pl")},
                          {8, QStringLiteral("Nowak"), QStringLiteral("anna@example.pl")}});
    EXPECT_TRUE(FEditor.Validate().HasNoPermissions);

    // The result tells whether something changed: the first call assigns the role, the same call
    // again gives false, and so does an unknown id.
    EXPECT_TRUE(FEditor.SetRoleAssigned(old.Id, true));
    EXPECT_FALSE(FEditor.SetRoleAssigned(old.Id, true));
    EXPECT_FALSE(FEditor.SetRoleAssigned(99, true)) << "no such role";
    EXPECT_EQ(FEditor.RolePermissions(Report), TUserPermissions());
    EXPECT_TRUE(FEditor.Validate().HasNoPermissions) << "an inactive role gives nothing";

    EXPECT_TRUE(FEditor.SetCompanyRole(8, cashier.Id, true));
    EXPECT_FALSE(FEditor.Validate().HasNoPermissions) << "every company may be opened";
    FEditor.SetAllCompanies(false);
    EXPECT_TRUE(FEditor.SetCompanyAccess(7, true));
    // The role in company 8 is kept but does not count, since only company 7 may be opened now.
    // Company 7 has access but no role, so nothing lies dormant there.
    EXPECT_TRUE(FEditor.HasDormantRoles(8));
    EXPECT_FALSE(FEditor.HasDormantRoles(7));
    EXPECT_TRUE(FEditor.Validate().HasNoPermissions) << "the role is in a company without access";

    // Assigned to the user directly, the same role no longer depends on a company.
    EXPECT_TRUE(FEditor.SetRoleAssigned(cashier.Id, true));
    EXPECT_EQ(FEditor.RolePermissions(Register), (TUserPermissions{upView, upAdd}));
    EXPECT_FALSE(FEditor.Validate().HasNoPermissions);
    FEditor.Fields().IsActive = false;
    // Without this role the account has no effective permissions again, as before, and only its
    // inactive state keeps the notice away.
    EXPECT_TRUE(FEditor.SetRoleAssigned(cashier.Id, false));
    EXPECT_FALSE(FEditor.Validate().HasNoPermissions) << "an inactive account is not asked about";

    QString message;
    ASSERT_TRUE(FEditor.Save(message)) << message.toStdString();
    const TUser stored = Stored(QStringLiteral("jan"));
    EXPECT_EQ(stored.CompanyIds, TUserRoleIds{7});
    ASSERT_EQ(stored.CompanyRoles.size(), 1) << "the kept role is saved with the account";
    EXPECT_EQ(stored.CompanyRoles.at(0), (TUserCompanyRole{8, cashier.Id}));
}

TEST_F(UserEditor, CompaniesAreChosenOneByOneOrAllTogether)
{
    LoadNew();
    FEditor.SetCompanies(
        {{7, QStringLiteral("Kowalski"), QString()}, {8, QStringLiteral("Nowak"), QString()}});
    FEditor.Fields().Login = QStringLiteral("jan");
    // The login and the password are filled in so that the check of the companies is the one that
    // fails.
    FEditor.Fields().Password = FEditor.Fields().PasswordConfirm = QStringLiteral("x");
    EXPECT_TRUE(FEditor.AllCompanies());
    EXPECT_FALSE(FEditor.SetCompanyAccess(7, true)) << "every company is allowed already";
    FEditor.SetAllCompanies(false);
    const TUserEditorCheck check = FEditor.Validate();
    EXPECT_EQ(check.Field, ufCompanies);
    EXPECT_EQ(
        check.Message,
        QStringLiteral(
            "Zaznacz firmy, do których użytkownik ma dostęp, albo „Dostęp do wszystkich firm” (zakładka „Firmy”)."));
    EXPECT_TRUE(FEditor.SetCompanyAccess(8, true));
    EXPECT_FALSE(FEditor.SetCompanyAccess(9, true)) << "not a known company";
    FEditor.SetAllCompanies(true);
    // While all companies are allowed the list is empty, so an empty list alone does not mean that
    // there is no access. The choice of company 8 is remembered apart from it.
    EXPECT_TRUE(FEditor.CompanyIds().isEmpty());
    FEditor.SetAllCompanies(false);
    EXPECT_EQ(FEditor.CompanyIds(), TUserRoleIds{8}) << "the choice comes back";
}

} // namespace
