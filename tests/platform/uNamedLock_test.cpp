#include "support/TestSupport.h"

#include <platform/uNamedLock.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QString Name = QStringLiteral("Global\\QVR_PROGRAM_0123abcd_Uzytkownik_7");

class NamedLock : public testing::Test
{
protected:
    void SetUp() override { TNamedLock::SetFolderForTests(FFolder.Path()); }
    void TearDown() override { TNamedLock::SetFolderForTests(QString()); }

    TTestFolder FFolder;
};

TEST_F(NamedLock, FileIsNamedAfterTheReducedName)
{
    EXPECT_EQ(TNamedLock::FileName(Name),
              FFolder.Path() + QStringLiteral("/GlobalQVR_PROGRAM_0123abcd_Uzytkownik_7"));
    EXPECT_EQ(TNamedLock::FileName(QStringLiteral("a/../b ż-c")),
              FFolder.Path() + QStringLiteral("/abc"));
    TNamedLock::SetFolderForTests(QString());
    EXPECT_TRUE(TNamedLock::Folder() == QStringLiteral("/run/lock")
                || TNamedLock::Folder() == QStringLiteral("/tmp"));
}

TEST_F(NamedLock, OneHolderAtATime)
{
    TNamedLock first, second;
    QString error;
    EXPECT_FALSE(TNamedLock::IsLocked(Name));
    ASSERT_EQ(first.TryAcquire(Name, error), TNamedLock::TResult::Taken) << error.toStdString();
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(TNamedLock::IsLocked(Name));
    EXPECT_EQ(second.TryAcquire(Name, error), TNamedLock::TResult::HeldElsewhere);
    EXPECT_FALSE(second.IsHeld());

    // Other users' programs must be able to open the file.
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(TNamedLock::FileName(Name)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666u);

    first.Release();
    EXPECT_FALSE(TNamedLock::IsLocked(Name));
    EXPECT_EQ(second.TryAcquire(Name, error), TNamedLock::TResult::Taken);
    EXPECT_EQ(first.TryAcquire(QStringLiteral("Global\\inna"), error), TNamedLock::TResult::Taken);
}

TEST_F(NamedLock, LeftoverFileIsNotHeld)
{
    QFile leftover(TNamedLock::FileName(Name));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    EXPECT_FALSE(TNamedLock::IsLocked(Name));
    TNamedLock lock;
    QString error;
    EXPECT_EQ(lock.TryAcquire(Name, error), TNamedLock::TResult::Taken);
}

TEST_F(NamedLock, FailuresAreReported)
{
    TNamedLock lock;
    QString error;
    EXPECT_EQ(lock.TryAcquire(QStringLiteral("\\ ."), error), TNamedLock::TResult::Failed);
    EXPECT_FALSE(error.isEmpty());
    TNamedLock::SetFolderForTests(FFolder.FilePath(QStringLiteral("brak")));
    EXPECT_EQ(lock.TryAcquire(Name, error), TNamedLock::TResult::Failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(TNamedLock::IsLocked(Name));
}

// The kernel drops the lock of a process that is killed, so a crash leaves nothing held.
TEST_F(NamedLock, LockOfAKilledProcessIsFree)
{
    const QString path = TNamedLock::FileName(Name);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QProcess other;
    other.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("exec 9<\"$0\" && flock -x 9 && exec sleep 60"), path});
    ASSERT_TRUE(other.waitForStarted(5000));
    QElapsedTimer timer;
    timer.start();
    while (!TNamedLock::IsLocked(Name) && timer.elapsed() < 10000)
        QThread::msleep(10);
    ASSERT_TRUE(TNamedLock::IsLocked(Name)) << "the other process never took the lock";
    TNamedLock lock;
    QString error;
    EXPECT_EQ(lock.TryAcquire(Name, error), TNamedLock::TResult::HeldElsewhere);

    other.kill();
    ASSERT_TRUE(other.waitForFinished(5000));
    EXPECT_FALSE(TNamedLock::IsLocked(Name));
    EXPECT_EQ(lock.TryAcquire(Name, error), TNamedLock::TResult::Taken);
}

} // namespace
