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
