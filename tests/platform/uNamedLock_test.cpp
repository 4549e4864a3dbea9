#include "support/TestSupport.h"

#include <platform/uNamedLock.h>
#include <platform/uPlatform.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Name = QStringLiteral("Global\\QVR_PROGRAM_0123abcd_Uzytkownik_7");

class NamedLock : public testing::Test
{
protected:
    void SetUp() override { TNamedLock::SetFolderForTests(FFolder.Path()); }
    void TearDown() override
    {
        TNamedLock::SetFolderForTests(QString());
        TPlatform::ResetOverrides();
    }

    TTestFolder FFolder;
};

TEST_F(NamedLock, FileIsNamedAfterTheReducedName)
{
    EXPECT_EQ(TNamedLock::FileName(Name),
              FFolder.Path() + QStringLiteral("/GlobalQVR_PROGRAM_0123abcd_Uzytkownik_7"));
    EXPECT_EQ(TNamedLock::FileName(QStringLiteral("a/../b ż-c")),
              FFolder.Path() + QStringLiteral("/abc"));

    // The installation's folder for the program's users when it exists, else the account's
    // own runtime folder.
    TNamedLock::SetFolderForTests(QString());
    TTestFolder common;
    TPlatform::Overrides().CommonAppDataFolder = common.Path();
    EXPECT_EQ(TNamedLock::Folder(),
              QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                  + QStringLiteral("/QVR Software/Blokady"));
    ASSERT_TRUE(QDir(common.Path()).mkdir(QStringLiteral("QVR Software")));
    EXPECT_EQ(TNamedLock::Folder(), common.Path() + QStringLiteral("/QVR Software/Blokady"));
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

    // The program's other users may open the file, nobody else.
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(TNamedLock::FileName(Name)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u);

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
    const QString notAFolder = FFolder.FilePath(QStringLiteral("plik"));
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TNamedLock::SetFolderForTests(notAFolder);
    EXPECT_EQ(lock.TryAcquire(Name, error), TNamedLock::TResult::Failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(TNamedLock::IsLocked(Name));
}

QByteArray Path(const QString &AFileName)
{
    return QFile::encodeName(AFileName);
}

// Another account of the computer must neither hold a lock for ever nor redirect it: a folder
// others may write, a link in a lock file's place, something that is no plain file and a file
// of another owner are all refused, and the reason names them. Root may hand files to anybody,
// so the other owner here is real.
TEST_F(NamedLock, RefusesWhatAnotherAccountCouldHoldOrRedirect)
{
    const QString file = TNamedLock::FileName(Name);
    const QString target = FFolder.FilePath(QStringLiteral("cel"));
    const struct
    {
        const char *Case;
        std::function<void()> Prepare;
        QString Error;
    } cases[] = {
        {"folder others may write",
         [&] { ASSERT_EQ(::chmod(Path(FFolder.Path()).constData(), 0777), 0); },
         QStringLiteral(
             "Do folderu blokad %1 mogą pisać także inni użytkownicy komputera - blokada nie jest bezpieczna.")
             .arg(FFolder.Path())},
        {"link in the file's place",
         [&] { ASSERT_EQ(::symlink(Path(target).constData(), Path(file).constData()), 0); },
         QStringLiteral("Plik blokady %1 jest dowiązaniem - odmowa użycia.").arg(file)},
        {"file of another owner",
         [&] {
             QFile other(file);
             ASSERT_TRUE(other.open(QIODevice::WriteOnly));
             other.close();
             ASSERT_EQ(::chown(Path(file).constData(), 65534, 65534), 0);
         },
         QStringLiteral("Plik blokady %1 należy do innego użytkownika komputera - odmowa użycia.")
             .arg(file)},
        {"no plain file", [&] { ASSERT_EQ(::mkfifo(Path(file).constData(), 0660), 0); },
         QStringLiteral("Plik blokady %1 nie jest zwykłym plikiem - odmowa użycia.").arg(file)},
    };
    for (const auto &c : cases) {
        c.Prepare();
        TNamedLock lock;
        QString error;
        EXPECT_EQ(lock.TryAcquire(Name, error), TNamedLock::TResult::Failed) << c.Case;
        EXPECT_EQ(error, c.Error) << c.Case;
        EXPECT_FALSE(lock.IsHeld()) << c.Case;
        EXPECT_FALSE(TNamedLock::IsLocked(Name)) << c.Case;
        EXPECT_FALSE(QFileInfo::exists(target)) << c.Case;
        ::chmod(Path(FFolder.Path()).constData(), 0700);
        ::unlink(Path(file).constData());
    }

    // A folder that is itself a link is no folder of the lock files either.
    const QString linked = FFolder.FilePath(QStringLiteral("link"));
    TTestFolder elsewhere;
    ASSERT_EQ(::symlink(Path(elsewhere.Path()).constData(), Path(linked).constData()), 0);
    TNamedLock::SetFolderForTests(linked);
    TNamedLock lock;
    QString error;
    EXPECT_EQ(lock.TryAcquire(Name, error), TNamedLock::TResult::Failed);
    EXPECT_EQ(
        error,
        QStringLiteral(
            "Folder blokad %1 nie jest zwykłym folderem (może to być dowiązanie) - blokada nie jest bezpieczna.")
            .arg(linked));
}

// The installation's folder for the program's users: the lock folder made in it takes its
// group, lets that group in and nobody else, and a file another of the program's users made
// there serves every one of them.
TEST_F(NamedLock, SharedFolderServesTheProgramsUsersOnly)
{
    TTestFolder common;
    const QString installed = common.FilePath(QStringLiteral("QVR Software"));
    ASSERT_TRUE(QDir(common.Path()).mkdir(QStringLiteral("QVR Software")));
    ASSERT_EQ(::chown(Path(installed).constData(), static_cast<uid_t>(-1), 100), 0);
    TPlatform::Overrides().CommonAppDataFolder = common.Path();
    TNamedLock::SetFolderForTests(QString());

    TNamedLock first;
    QString error;
    ASSERT_EQ(first.TryAcquire(Name, error), TNamedLock::TResult::Taken) << error.toStdString();
    struct stat folder = {};
    ASSERT_EQ(::lstat(Path(installed + QStringLiteral("/Blokady")).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 03770u);
    EXPECT_EQ(folder.st_gid, 100u);
    first.Release();

    const QString file = TNamedLock::FileName(Name);
    ASSERT_EQ(::chown(Path(file).constData(), 65534, 100), 0);
    TNamedLock second;
    EXPECT_EQ(second.TryAcquire(Name, error), TNamedLock::TResult::Taken) << error.toStdString();
    second.Release();
    ASSERT_EQ(::chmod(Path(file).constData(), 0664), 0);
    EXPECT_EQ(second.TryAcquire(Name, error), TNamedLock::TResult::Failed);
    EXPECT_EQ(error, QStringLiteral(
                         "Plik blokady %1 należy do innego użytkownika komputera - odmowa użycia.")
                         .arg(file));
}

// The lock files go to the first common folder of the chain (the common application-data
// folder, then "ProgramData") in which the installation made "QVR Software" and this account
// can write or make "Blokady", else to the account's runtime folder; a user who may not
// write the installation's folder still gets a working lock. Root may write anywhere, so the
// folders that refuse the user answer through the probe's seam.
TEST_F(NamedLock, DefaultFolderIsTheFirstInstalledStepThatCanBeWritten)
{
    enum TStep {
        sNone,      // not set
        sBare,      // the folder takes new files but holds no "QVR Software"
        sInstalled, // "QVR Software" takes new files, "Blokady" is still to be made
        sPrepared,  // "QVR Software/Blokady" takes new files
        sClosed,    // "QVR Software" refuses new files, "Blokady" is missing
        sLocked,    // "QVR Software/Blokady" refuses new files
    };
    struct TCase
    {
        const char *What;
        TStep Common;
        TStep ProgramData;
        int Taken; // 0 common, 1 ProgramData, 2 the runtime folder
    };
    const TCase cases[] = {
        {"installed common folder", sInstalled, sInstalled, 0},
        {"lock folder prepared", sPrepared, sInstalled, 0},
        {"installed folder refuses the user", sClosed, sNone, 2},
        {"lock folder refuses the user", sLocked, sNone, 2},
        {"common refuses, ProgramData installed", sClosed, sInstalled, 1},
        {"common lock folder refuses, ProgramData's prepared", sLocked, sPrepared, 1},
        {"both refuse", sClosed, sLocked, 2},
        {"nothing installed", sBare, sBare, 2},
        {"no common folder", sNone, sInstalled, 1},
        {"nothing set", sNone, sNone, 2},
    };
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&runtimeBefore] {
        unsetenv("ProgramData");
        if (runtimeBefore.isNull())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", runtimeBefore.constData(), 1);
    });
    TNamedLock::SetFolderForTests(QString());
    // Nothing of the test may land in the real home or runtime folder; the user's own data
    // folder is a step of the data files' chain only.
    TPlatform::Overrides().UserDataFolder = FFolder.FilePath(QStringLiteral("dom/.local/share"));
    int row = 0;
    for (const TCase &c : cases) {
        const QString base = FFolder.FilePath(QStringLiteral("wiersz%1").arg(++row));
        // Qt takes a runtime folder only with mode 0700, as a new temporary folder has.
        TTestFolder runtime;
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.Path()).constData(), 1);
        QStringList refused;
        const auto prepare = [&](TStep AStep, const QString &AName) -> QString {
            const QString folder = base + QLatin1Char('/') + AName;
            const QString installed = folder + QStringLiteral("/QVR Software");
            switch (AStep) {
            case sNone:
                return QString();
            case sBare:
                QDir().mkpath(folder);
                break;
            case sInstalled:
                QDir().mkpath(installed);
                break;
            case sPrepared:
                QDir().mkpath(installed + QStringLiteral("/Blokady"));
                break;
            case sClosed:
                QDir().mkpath(installed);
                refused << installed;
                break;
            case sLocked:
                QDir().mkpath(installed + QStringLiteral("/Blokady"));
                refused << installed + QStringLiteral("/Blokady");
                break;
            }
            return folder;
        };
        const QString common = prepare(c.Common, QStringLiteral("var/lib"));
        const QString programData = prepare(c.ProgramData, QStringLiteral("ProgramData"));
        TPlatform::Overrides().CommonAppDataFolder = common;
        if (programData.isEmpty())
            unsetenv("ProgramData");
        else
            setenv("ProgramData", QFile::encodeName(programData).constData(), 1);
        TPlatform::Overrides().CreateProbeFile = [&refused](const QString &APath) {
            return !refused.contains(QFileInfo(APath).absolutePath());
        };
        const QString expected[] = {common, programData, runtime.Path()};

        bool shared = false;
        const QString folder = TNamedLock::DefaultFolder(shared);
        EXPECT_EQ(folder, expected[c.Taken] + QStringLiteral("/QVR Software/Blokady")) << c.What;
        EXPECT_EQ(shared, c.Taken < 2) << c.What;

        TNamedLock lock;
        QString error;
        EXPECT_EQ(lock.TryAcquire(Name, error), TNamedLock::TResult::Taken)
            << c.What << ": " << error.toStdString();
        EXPECT_TRUE(
            QFileInfo(folder + QStringLiteral("/GlobalQVR_PROGRAM_0123abcd_Uzytkownik_7")).isFile())
            << c.What;
        EXPECT_TRUE(TNamedLock::IsLocked(Name)) << c.What;
    }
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
    ASSERT_TRUE(other.waitForStarted(TestPatienceMs));
    QElapsedTimer timer;
    timer.start();
    while (!TNamedLock::IsLocked(Name) && timer.elapsed() < TestPatienceMs)
        QThread::msleep(10);
    ASSERT_TRUE(TNamedLock::IsLocked(Name)) << "the other process never took the lock";
    TNamedLock lock;
    QString error;
    EXPECT_EQ(lock.TryAcquire(Name, error), TNamedLock::TResult::HeldElsewhere);

    other.kill();
    ASSERT_TRUE(other.waitForFinished(TestPatienceMs));
    EXPECT_FALSE(TNamedLock::IsLocked(Name));
    EXPECT_EQ(lock.TryAcquire(Name, error), TNamedLock::TResult::Taken);
}

} // namespace
