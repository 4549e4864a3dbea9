/*
 * Gives every user test a migrated database, a repository on it and short ways to store users and
 * roles or read values back. SetUp migrates before it creates the repository, and both use the
 * connection of FDb. The iteration count, the clock and the migrator belong to the process:
 * TearDown resets the first two, while the registered modules stay for the next test.
 */
#include "UserTestSupport.h"

#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>
#include <framework/uDateUtils.h>
#include <register/uCompanyRepository.h>
#include <register/uRevenueRegisterRepository.h>
#include <users/uUserSessionLock.h>

#include <stdexcept>

void RegisterProgramModules()
{
    TDbMigrator &migrator = TDbMigrator::Global();
    // "Log" stands for the whole set: the modules are registered together, so a second call finds
    // it and leaves.
    if (migrator.HasModule(QStringLiteral("Log")))
        return;
    RegisterLogMigrations(migrator);
    RegisterCompanyMigrations(migrator);
    RegisterRevenueRegisterMigrations(migrator);
    RegisterUserMigrations(migrator);
    RegisterUserSessionMigrations(migrator);
    RegisterProgramParameterMigrations(migrator);
}

void TUserDatabaseTest::SetUp()
{
    SetDefaultPasswordIterationsForTests(1000);
    RegisterProgramModules();
    QString error;
    // A failed migration ends SetUp here with FUsers still null; TearDown runs all the same, and
    // resetting a null pointer is harmless.
    ASSERT_TRUE(TDbMigrator::Global().Migrate(&FDb.Connection(), error)) << error.toStdString();
    FUsers = std::make_unique<TUserRepository>(&FDb.Connection());
}

void TUserDatabaseTest::TearDown()
{
    // The repository holds a pointer to the connection, so it goes while FDb still lives.
    FUsers.reset();
    // The test clock captures the fixture, so it must be removed before the fixture is destroyed.
    TDateUtils::SetClockForTests({});
    SetDefaultPasswordIterationsForTests(600000);
    TUserRepository::UnregisterUsageCheck(QStringLiteral("Test"));
}

TUser TUserDatabaseTest::AddUser(const QString &ALogin, bool AIsAdmin, bool AIsActive,
                                 const QString &APassword)
{
    TUser user;
    ClearUser(user);
    user.Login = ALogin;
    user.IsAdmin = AIsAdmin;
    user.IsActive = AIsActive;
    SetUserPassword(user, APassword);
    FUsers->Save(user);
    return user;
}

TUserRole TUserDatabaseTest::AddRole(const QString &AName, const TFunctionPermissions &APermissions,
                                     bool AIsActive)
{
    TUserRole role;
    ClearRole(role);
    role.Name = AName;
    role.IsActive = AIsActive;
    role.Permissions = APermissions;
    FUsers->SaveRole(role);
    return role;
}

std::unique_ptr<TdmDatabase> TUserDatabaseTest::OtherProgram()
{
    auto other = std::make_unique<TdmDatabase>();
    // A gtest ASSERT needs a function returning void, so a failed connection is reported by
    // throwing.
    if (!other->Connect(FDb.Params()))
        throw std::runtime_error(other->LastError().toStdString());
    return other;
}

void TUserDatabaseTest::SetNow(const QDateTime &ANow)
{
    FNow = ANow;
    // The clock reads FNow at each call, so a later change of FNow moves the time without setting
    // the clock again.
    TDateUtils::SetClockForTests([this] { return FNow; });
}

int TUserDatabaseTest::Count(const QString &ASql, const TDbParams &AParams)
{
    // The query itself must yield the number, as SELECT COUNT(*) does; rows are not counted here.
    return TDbValue::ToInt(FDb.Connection().Value(ASql, AParams));
}

QVariant TUserDatabaseTest::ValueOf(const QString &ASql, const TDbParams &AParams)
{
    return FDb.Connection().Value(ASql, AParams);
}
