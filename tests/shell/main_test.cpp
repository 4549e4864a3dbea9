#include <shell/uAppStartup.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

QString ReadText(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The libraries the loader searches for the executable AFile's symbols, in its order of
// search, as the loader itself lists them when asked to trace instead of run (ldd's way).
QStringList SearchedLibraries(const QString &AFile)
{
    QProcess loader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    loader.setProcessEnvironment(environment);
    loader.start(AFile, {});
    if (!loader.waitForFinished(30000))
        return {};
    QStringList names;
    for (const QString &line :
         QString::fromLocal8Bit(loader.readAllStandardOutput()).split(u'\n')) {
        const QString name = line.trimmed().section(u' ', 0, 0);
        // The kernel's own object is no file the executable names.
        if (!name.isEmpty() && !name.startsWith(QStringLiteral("linux-vdso")))
            names << name;
    }
    return names;
}

// The loader looks each symbol up library by library in the order the executable names them.
// Nearly every lookup of the start is for the C and C++ runtime or Qt's Core, Gui and Widgets:
// the program names those first, not after the database, compression and cipher libraries.
TEST(ProgramEntry, TheProgramNamesTheLibrariesOfMostLookupsFirst)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own runtimes come first in their builds";
#endif
    const QStringList needed = SearchedLibraries(QStringLiteral(KOLVARINA_PROGRAM));
    ASSERT_GE(needed.size(), 5) << needed.join(u' ').toStdString();
    EXPECT_EQ(needed.mid(0, 5),
              QStringList({QStringLiteral("libc.so.6"), QStringLiteral("libstdc++.so.6"),
                           QStringLiteral("libQt6Core.so.6"), QStringLiteral("libQt6Gui.so.6"),
                           QStringLiteral("libQt6Widgets.so.6")}))
        << needed.join(u' ').toStdString();
}

// The program's file carries its version, as the about text and the status bar show it.
TEST(ProgramEntry, ProgramFileCarriesItsVersion)
{
    EXPECT_EQ(TAppStartup::ProgramVersion(QStringLiteral(KOLVARINA_PROGRAM)),
              QStringLiteral(KOLVARINA_VERSION ".0"));
}

// A portable copy in a folder of its own, started on an empty data folder: it starts its log
// there and waits in the first-run question for the user's choice of database.
TEST(ProgramEntry, FirstStartLogsAndAsksForTheDatabase)
{
    TTestFolder folder;
    TTestFolder documents;
    const QString program = folder.FilePath(QStringLiteral("Kolvarina"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KOLVARINA_PROGRAM), program));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {QStringLiteral("ProgramFiles"), QStringLiteral("ProgramW6432"),
                                QStringLiteral("ProgramFiles(x86)")})
        environment.remove(name);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       documents.FilePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), documents.Path());

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(30000));
    const QString log = folder.FilePath(QStringLiteral("Kolvarina.log"));
    const QString line =
        QStringLiteral("[INFORMACJA] Uruchomiono program Kolvarina przychodów (katalog danych: ")
        + folder.Path() + QStringLiteral(").");
    QDeadlineTimer deadline(30000);
    while (!ReadText(log).contains(line) && !deadline.hasExpired()
           && process.state() == QProcess::Running)
        QThread::msleep(50);
    EXPECT_THAT(ReadText(log), Includes(line)) << ReadText(log).toStdString();
    // Still running: the first-run question is open.
    QThread::msleep(300);
    EXPECT_EQ(process.state(), QProcess::Running);
    process.kill();
    process.waitForFinished(10000);
    EXPECT_FALSE(QFile::exists(folder.FilePath(QStringLiteral("Kolvarina_Polaczenia.dat"))));
}

} // namespace
