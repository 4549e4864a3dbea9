/*
 * Exercises the rights checks, messages and log lines around deleting users, deleting roles and
 * logging out another session. The fixture stores an administrator and an ordinary user; each test
 * builds a TUserAdministration from the repository and a copy of one of them, then compares the
 * result, the message, the remaining rows and the log. The logout test also opens session locks on
 * two database connections, so that what one side writes has to be read by the other.
 */
#include "UserTestSupport.h"
#include "support/TestSupport.h"

#include <platform/uNamedLock.h>
#include <users/uUserAdministration.h>
#include <users/uUserSessionLock.h>

namespace {

const QString Product = QStringLiteral("KOLVARINA_PRZYCHODOW");

class UserAdministration : public TUserDatabaseTest
{
protected:
    void SetUp() override
    {
        TUserDatabaseTest::SetUp();
        // Session locks taken in a test use this fixture's own folder.
        TNamedLock::SetFolderForTests(FLocks.Path());
        FAdmin = AddUser(QStringLiteral("admin"), true);
        FJan = AddUser(QStringLiteral("jan"));
    }
    void TearDown() override
    {
        // The folder is set for the whole class TNamedLock, not for one lock, so it has to be put
        // back here or later tests would still point at FLocks.
        TNamedLock::SetFolderForTests(QString());
        TUserDatabaseTest::TearDown();
    }
    int UserRows() { return Count(QStringLiteral("SELECT COUNT(*) FROM uzytkownik")); }

    TTestFolder FLocks;
    TUser FAdmin;
    TUser FJan;
};

// The copy of the logged-in user opens the window; the stored account decides every write.
TEST_F(UserAdministration, TheStoredAccountDecidesAndEveryRefusalIsLogged)
{
    EXPECT_TRUE(TUserAdministration(FUsers.get(), FAdmin).Allows());
    EXPECT_FALSE(TUserAdministration(FUsers.get(), FJan).Allows());
    // Only the copy gets the administrator flag; the row of jan stays as it was. With no
    // repository there is just the copy to go by, with one the row overrules it.
    TUser forged = FJan;
    forged.IsAdmin = true;
    EXPECT_TRUE(TUserAdministration(nullptr, forged).Allows()) << "without a repository";
    EXPECT_FALSE(TUserAdministration(FUsers.get(), forged).Allows()) << "not as stored";

    const TUserAdministration admin(FUsers.get(), FAdmin);
    AddUser(QStringLiteral("szef"), true);
    TUser stored = FAdmin;
    stored.IsActive = false;
    FUsers->Save(stored);
    // FAdmin itself was not changed, only the row, so the copy still says yes while the delete
    // below is refused.
    EXPECT_TRUE(admin.CopyAllows());
    QString message;
    EXPECT_FALSE(admin.DeleteUser(FJan, message));
    EXPECT_EQ(message, UsersRefusalText());
    // The rows are admin, jan and szef.
    EXPECT_EQ(UserRows(), 3);
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[OSTRZEŻENIE] Odmowa: usunięcie użytkownika jan - użytkownik admin nie jest aktywnym administratorem.")));
}

TEST_F(UserAdministration, DeletesOthersButNeverTheOwnAccount)
{
    const TUserAdministration admin(FUsers.get(), FAdmin);
    QString message;
    EXPECT_FALSE(admin.DeleteUser(FAdmin, message));
    EXPECT_EQ(message, QStringLiteral("Nie możesz usunąć własnego konta."));
    EXPECT_TRUE(admin.DeleteUser(FJan, message)) << message.toStdString();
    // One row is left, that of admin, which also shows that the first call removed nothing.
    EXPECT_EQ(UserRows(), 1);
    EXPECT_THAT(FDb.LogText(), Includes(QStringLiteral(
                                   "[INFORMACJA] Administrator admin usunął użytkownika jan.")));
}

TEST_F(UserAdministration, ARoleHeldByUsersStays)
{
    const TUserRole role = AddRole(QStringLiteral("Kasjer"), {});
    FJan.RoleIds = {role.Id};
    // The assignment has to be saved, because the refusal names the holders found in the database.
    FUsers->Save(FJan);
    const TUserAdministration admin(FUsers.get(), FAdmin);
    QString message;
    EXPECT_FALSE(admin.DeleteRole(role, message));
    EXPECT_EQ(message,
              QStringLiteral("Rolę \"Kasjer\" mają użytkownicy: jan. Odbierz ją użytkownikom albo "
                             "oznacz rolę jako nieaktywną."));
    // The role is still held by jan here, yet the message is about rights: they are checked before
    // the holders.
    EXPECT_FALSE(TUserAdministration(FUsers.get(), FJan).DeleteRole(role, message));
    EXPECT_EQ(message, RolesRefusalText());
    FJan.RoleIds.clear();
    FUsers->Save(FJan);
    EXPECT_TRUE(admin.DeleteRole(role, message)) << message.toStdString();
    EXPECT_TRUE(FUsers->GetRoles(false).isEmpty());
    EXPECT_THAT(FDb.LogText(),
                Includes(QStringLiteral("[INFORMACJA] Administrator admin usunął rolę Kasjer.")));
}

// The administrator's program asks the other program through the session row; its own
// session is never logged out from the list.
TEST_F(UserAdministration, LogoutIsWrittenForAnotherSessionOnly)
{
    TUserSessionLock own(&FDb.Connection(), Product, QStringLiteral("BIURO"));
    TUserSessionInfo info;
    ASSERT_TRUE(own.Acquire(FAdmin.Id, info));
    // A second connection plays the program on the other computer.
    const auto other = OtherProgram();
    TUserSessionLock janLock(&other->UniConnection(), Product, QStringLiteral("KASA-1"));
    ASSERT_TRUE(janLock.Acquire(FJan.Id, info));

    const TUserAdministration admin(FUsers.get(), FAdmin);
    TUserSessionEntries sessions = own.Sessions();
    ASSERT_EQ(sessions.size(), 2);
    // The order of the two entries is not assumed; the one marked as current belongs to the lock
    // that was asked.
    const TUserSessionEntry self = sessions.at(0).IsCurrent ? sessions.at(0) : sessions.at(1);
    const TUserSessionEntry jan = sessions.at(0).IsCurrent ? sessions.at(1) : sessions.at(0);
    QString message;
    EXPECT_EQ(admin.RequestLogout(own, self, message),
              TUserAdministration::TLogoutResult::OwnSession);
    EXPECT_EQ(message,
              QStringLiteral("Nie można wylogować własnej sesji - użyj zmiany użytkownika."));
    EXPECT_EQ(TUserAdministration(FUsers.get(), FJan).RequestLogout(own, jan, message),
              TUserAdministration::TLogoutResult::Refused);
    EXPECT_EQ(message, SessionsRefusalText());
    // A refused request must leave nothing for jan's program to find.
    EXPECT_FALSE(janLock.TakeoverRequested(info));

    EXPECT_EQ(admin.RequestLogout(own, jan, message), TUserAdministration::TLogoutResult::Sent);
    EXPECT_EQ(message, QStringLiteral("Wysłano wylogowanie użytkownika jan - jego program "
                                      "wyloguje się w ciągu kilku sekund."));
    ASSERT_TRUE(janLock.TakeoverRequested(info));
    EXPECT_EQ(info.RequestedBy, QStringLiteral("admin"));
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[INFORMACJA] Administrator admin wylogował użytkownika jan (komputer KASA-1).")));

    janLock.Release();
    // The entry was read before the release and is now out of date, so the request has to look at
    // the session again instead of trusting the list.
    EXPECT_EQ(admin.RequestLogout(own, jan, message),
              TUserAdministration::TLogoutResult::NotLoggedIn);
    EXPECT_EQ(message, QStringLiteral("Użytkownik jan nie jest już zalogowany."));
}

} // namespace
