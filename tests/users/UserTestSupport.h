#pragma once

#include "support/TestSupport.h"
#include "support/database/TestDatabase.h"

#include <users/uUser.h>
#include <users/uUserRepository.h>

#include <QDateTime>
#include <QString>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

template <typename Body> QString MessageOf(Body ABody)
{
    try {
        ABody();
    } catch (const EAppError &e) {
        return e.Message();
    }
    return QString();
}

// Every schema module of the program that exists so far, in the program's order, registered
// once per process with the program's own migrator: the users' tables must live beside all
// the others (the register's modules come from a later subsystem, linked by the tests only).
void RegisterProgramModules();

// A fresh SQLite database file with every module migrated, and a user repository on it.
// Password hashes use a small iteration count; the clock is the test's when set.
class TUserDatabaseTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A stored user with a password ("haslo" unless given) and the given flags.
    TUser AddUser(const QString &ALogin, bool AIsAdmin = false, bool AIsActive = true,
                  const QString &APassword = QStringLiteral("haslo"));
    TUserRole AddRole(const QString &AName, const TFunctionPermissions &APermissions,
                      bool AIsActive = true);
    // A second connection to the same file, as another program would have it.
    std::unique_ptr<TdmDatabase> OtherProgram();
    void SetNow(const QDateTime &ANow);
    int Count(const QString &ASql, const TDbParams &AParams = {});
    QVariant ValueOf(const QString &ASql, const TDbParams &AParams = {});

    TTestEnvironment FEnvironment;
    TTestSqliteDatabase FDb;
    std::unique_ptr<TUserRepository> FUsers;
    QDateTime FNow;
};
