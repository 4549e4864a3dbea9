#include <platform/uLockedFile.h>
#include <platform/uPlatform.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <support/TestSupport.h>
#include <sys/resource.h>
#include <thread>

namespace {

QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LockedFile, SecondWriterWaitsForTheHolderThenGivesUp)
{
    TTestFolder folder;
    const QString path = folder.FilePath(QStringLiteral("a.log"));
    TLockedFile holder;
    QString error;
    ASSERT_TRUE(holder.OpenForAppend(path, 0, error)) << error.toStdString();

    TLockedFile second;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(second.OpenForAppend(path, 60, error));
    EXPECT_GE(timer.elapsed(), 60);
    EXPECT_EQ(
        error,
        QStringLiteral(
            "Proces nie może uzyskać dostępu do pliku, ponieważ jest on używany przez inny proces."));
    EXPECT_FALSE(second.IsOpen());

    // The pause only makes it likely that the second writer is already waiting when the lock
    // is let go; the open succeeds either way, so a slow machine cannot fail the test.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        holder.Close();
    });
    const bool opened = second.OpenForAppend(path, TestPatienceMs, error);
    release.join();
    EXPECT_TRUE(opened) << error.toStdString();
}

// The writer that moves the log aside holds the lock meanwhile; one waiting for the lock must
// end up in the new file at the path, not in the copy that was moved away.
TEST(LockedFile, WaiterFollowsTheFileToItsNewPlace)
{
    TTestFolder folder;
    const QString path = folder.FilePath(QStringLiteral("a.log"));
    const QString moved = folder.FilePath(QStringLiteral("a_stary.log"));
    TLockedFile holder;
    QString error;
    ASSERT_TRUE(holder.OpenForAppend(path, 0, error));
    ASSERT_TRUE(holder.Append("stary\n", error));

    std::atomic<bool> waiterDone{false};
    bool waiterOk = false;
    QString waiterError;
    std::thread waiter([&] {
        TLockedFile file;
        waiterOk = file.OpenForAppend(path, TestPatienceMs, waiterError)
                   && file.Append("nowy\n", waiterError);
        waiterDone = true;
    });
    // Likely, not certain, to find the waiter waiting; the checks below hold either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(waiterDone);
    ASSERT_TRUE(TPlatform::MoveFileNoReplace(path, moved, error)) << error.toStdString();
    holder.Close();
    waiter.join();

    EXPECT_TRUE(waiterOk) << waiterError.toStdString();
    EXPECT_EQ(ReadAll(moved), QByteArray("stary\n"));
    EXPECT_EQ(ReadAll(path), QByteArray("nowy\n"));
}

// The kernel drops the lock of a process that ends, so a killed writer blocks nobody.
TEST(LockedFile, LockOfAnotherProcessEndsWithIt)
{
    TTestFolder folder;
    const QString path = folder.FilePath(QStringLiteral("a.log"));
    QProcess other;
    // One process that takes the lock and keeps it, so that killing it ends every holder.
    other.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$0\" && flock 9 && exec sleep 60"), path});
    ASSERT_TRUE(other.waitForStarted(TestPatienceMs));

    TLockedFile file;
    QString error;
    QElapsedTimer timer;
    timer.start();
    bool refused = false;
    while (!refused && timer.elapsed() < TestPatienceMs) {
        if (file.OpenForAppend(path, 0, error))
            file.Close();
        else
            refused = error == TLockedFile::InUseText();
    }
    ASSERT_TRUE(refused) << "the other process never took the lock";

    other.kill();
    ASSERT_TRUE(other.waitForFinished(TestPatienceMs));
    EXPECT_TRUE(file.OpenForAppend(path, 2000, error)) << error.toStdString();
}

// A write stopped short by a full disk must not leave half a record behind; the file size
// limit of the process stands in for the full disk.
TEST(LockedFile, AppendWritesAllOrNothing)
{
    TTestFolder folder;
    const QString path = folder.FilePath(QStringLiteral("a.log"));
    TLockedFile file;
    QString error;
    ASSERT_TRUE(file.OpenForAppend(path, 0, error));

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    const QByteArray record(60, 'x');
    const bool first = file.Append(record, error);
    const bool second = file.Append(QByteArray(60, 'y'), error);
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(error, TPlatform::SystemErrorText(EFBIG));
    EXPECT_EQ(file.Size(), 60);
    EXPECT_EQ(ReadAll(path), record);
}

} // namespace
