/*
 * Checks how the hold that an open SQLite connection keeps on its database file shuts out the
 * exclusive hold a restore takes, and the reverse. TTestSqliteDatabase supplies a file with one
 * connection open, and TBackupWorker or RunBackupWorker acts on the same file from a second
 * process. That process is needed because two of the tests ask how holds and locks look to another
 * program.
 */
#include "BackupWorker.h"
#include "support/database/TestDatabase.h"

#include <database/uDbConnectionFactory.h>
#include <database/uDbFileLock.h>

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Waits for a condition that another process brings about.
template <typename Condition> bool WaitFor(Condition ACondition)
{
    QElapsedTimer timer;
    timer.start();
    // Bounded at 60 s so that a condition that never comes true fails the test instead of hanging
    // it; the 20 ms sleep keeps the loop from spinning.
    while (timer.elapsed() < 60000) {
        if (ACondition())
            return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

TEST(DbFileLock, EveryConnectionOfThisProcessHoldsTheFile)
{
    TTestSqliteDatabase database;
    const QString file = database.FileName();
    QString error;
    EXPECT_TRUE(TDbFileLock::IsHeldHere(file));
    EXPECT_EQ(TDbFileLock::TryExclusive(file, error), nullptr);
    EXPECT_TRUE(error.isEmpty());

    {
        // A second connection and its end leave the first one's hold in place.
        const auto second = TDbConnectionFactory::NewConnection(database.Params());
    }
    EXPECT_EQ(TDbFileLock::TryExclusive(file, error), nullptr);

    database.Database().Disconnect();
    EXPECT_FALSE(TDbFileLock::IsHeldHere(file));
    auto exclusive = TDbFileLock::TryExclusive(file, error);
    ASSERT_NE(exclusive, nullptr);
    try {
        TDbFileLock::Shared(file, 0);
        ADD_FAILURE() << "a connection held the file while a restore held it";
    } catch (const EDbError &e) {
        EXPECT_EQ(
            e.Message(),
            Text("Baza danych %1 jest właśnie odtwarzana z kopii - spróbuj ponownie za chwilę.")
                .arg(file));
    }
    // The new connection takes its own hold, so the exclusive one must be gone first.
    exclusive.reset();
    EXPECT_NO_THROW(TDbConnectionFactory::NewConnection(database.Params()));
}

TEST(DbFileLock, AnotherProgramsConnectionHoldsTheFileUntilItDies)
{
    TTestSqliteDatabase database;
    const QString file = database.FileName();
    database.Database().Disconnect();
    TBackupWorker other({QStringLiteral("hold"), file});
    ASSERT_EQ(other.ReadLine(), QStringLiteral("HELD"));
    QString error;
    EXPECT_EQ(TDbFileLock::TryExclusive(file, error), nullptr);
    other.KillHard();
    // The killed process cannot release its hold itself, so the operating system has to, and that
    // can take a moment; a hold gained here ends with the expression.
    EXPECT_TRUE(WaitFor([&] { return TDbFileLock::TryExclusive(file, error) != nullptr; }));
}

TEST(DbFileLock, ClosingAHoldKeepsTheEngineLocksOfOtherConnections)
{
    TTestSqliteDatabase database;
    const QString file = database.FileName();
    database.Connection().Exec(QStringLiteral("CREATE TABLE t (a INTEGER)"));
    TDbTransaction transaction(database.Connection());
    database.Connection().Exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    // BUSY before the other steps shows that the insert really took the write lock, which gives
    // the same answer further down its meaning.
    ASSERT_EQ(RunBackupWorker({QStringLiteral("write"), file}), QStringLiteral("BUSY"));

    // Each of these opens or closes something on the file in this process; none of them
    // may drop the write lock that the open transaction holds.
    {
        const auto other = TDbConnectionFactory::NewConnection(database.Params());
    }
    QString error;
    EXPECT_EQ(TDbFileLock::TryExclusive(file, error), nullptr);
    EXPECT_EQ(RunBackupWorker({QStringLiteral("write"), file}), QStringLiteral("BUSY"));
    transaction.Commit();
    EXPECT_EQ(RunBackupWorker({QStringLiteral("write"), file}), QStringLiteral("WRITABLE"));
}
