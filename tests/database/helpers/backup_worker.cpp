#include <database/uDatabase.h>
#include <database/uDbArchive.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbFileBackup.h>
#include <database/uDbMigrations.h>
#include <database/uDbWriteTurn.h>
#include <framework/uAppDataDirectory.h>

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Say(const QString &ALine)
{
    std::printf("%s\n", ALine.toUtf8().constData());
    std::fflush(stdout);
}

TDbConnectionParams Params(const QString &AFile)
{
    TDbConnectionParams params;
    params.Name = QStringLiteral("Test");
    params.Provider = QStringLiteral("SQLite");
    params.Database = AFile;
    return params;
}

// Asks for the engine's write lock without waiting, as a program that takes no file lock of
// ours would: WRITABLE when it got it, BUSY when another connection holds the database.
int TryWrite(const QString &AFile)
{
    sqlite3 *handle = nullptr;
    if (sqlite3_open_v2(AFile.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        Say(QStringLiteral("ERROR open"));
        return 3;
    }
    sqlite3_busy_timeout(handle, 0);
    const int result = sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    Say(result == SQLITE_OK ? QStringLiteral("WRITABLE") : QStringLiteral("BUSY"));
    sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    return 0;
}

// Opens the file as the program does, with the engine's wait for a lock shortened to ABusyMs
// so that a short test meets the case a long wait meets on a loaded machine: other programs
// that keep committing win the lock again and again.
std::unique_ptr<TDbConnection> OpenWithBusyWait(const QString &AFile, int ABusyMs)
{
    TDbConnectionFactory::SetSessionOpenerForTests([ABusyMs](const TDbSessionRequest &ARequest) {
        TDbSessionRequest request = ARequest;
        request.BusyTimeoutMs = ABusyMs;
        return TDbConnectionFactory::OpenQtSession(request);
    });
    return TDbConnectionFactory::NewConnection(Params(AFile));
}

// Saves ACount rows one transaction each into the table wpis and prints DONE, the number of
// failed saves and the first failure's message.
int Saves(const QString &AFile, int ACount, int ABusyMs)
{
    std::unique_ptr<TDbConnection> connection;
    try {
        connection = OpenWithBusyWait(AFile, ABusyMs);
    } catch (const EDbError &e) {
        Say(QStringLiteral("ERROR ") + e.Message());
        return 3;
    }
    int failures = 0;
    QString first;
    for (int i = 0; i < ACount; ++i) {
        try {
            TDbTransaction transaction(*connection);
            connection->Exec(QStringLiteral("INSERT INTO wpis (proces, numer) VALUES (:p, :n)"),
                             {{QStringLiteral("p"), QCoreApplication::applicationPid()},
                              {QStringLiteral("n"), i}});
            transaction.Commit();
        } catch (const EDbError &e) {
            if (failures++ == 0)
                first = e.Message();
        }
    }
    Say(QStringLiteral("DONE %1 %2").arg(failures).arg(first));
    return 0;
}

// Saves ACount rows one transaction each into the table wpis, each with the ticket of the
// writers' line its save had, and prints DONE, the number of failed saves, the number of
// turns that waited for a writer ahead and the first failure's message.
int QueuedSaves(const QString &AFile, int ACount, int ABusyMs)
{
    std::unique_ptr<TDbConnection> connection;
    try {
        connection = OpenWithBusyWait(AFile, ABusyMs);
    } catch (const EDbError &e) {
        Say(QStringLiteral("ERROR ") + e.Message());
        return 3;
    }
    int failures = 0;
    QString first;
    for (int i = 0; i < ACount; ++i) {
        try {
            TDbTransaction transaction(*connection);
            connection->Exec(
                QStringLiteral("INSERT INTO wpis (proces, numer, bilet) VALUES (:p, :n, :b)"),
                {{QStringLiteral("p"), QCoreApplication::applicationPid()},
                 {QStringLiteral("n"), i},
                 {QStringLiteral("b"), TDbWriteTurn::LastTicketForTests()}});
            transaction.Commit();
        } catch (const EDbError &e) {
            if (failures++ == 0)
                first = e.Message();
        }
    }
    Say(QStringLiteral("DONE %1 %2 %3")
            .arg(failures)
            .arg(TDbWriteTurn::WaitedForTests())
            .arg(first));
    return 0;
}

// Begins a save as the program does, prints SAVING and keeps it open until killed: a program
// that hangs in the middle of its save.
int HangingSave(const QString &AFile)
{
    try {
        const auto connection = TDbConnectionFactory::NewConnection(Params(AFile));
        connection->StartTransaction();
        connection->Exec(QStringLiteral("INSERT INTO wpis DEFAULT VALUES"));
        Say(QStringLiteral("SAVING"));
        for (;;)
            QThread::sleep(1);
    } catch (const EDbError &e) {
        Say(QStringLiteral("ERROR ") + e.Message());
        return 3;
    }
}

// Reads the number of rows of the table wpis as the program does, waiting ABusyMs for each
// lock, and prints COUNT and the number, or ERROR and the message.
int Count(const QString &AFile, int ABusyMs)
{
    try {
        const auto connection = OpenWithBusyWait(AFile, ABusyMs);
        const int rows = connection->Value(QStringLiteral("SELECT COUNT(*) FROM wpis")).toInt();
        Say(QStringLiteral("COUNT %1").arg(rows));
        return 0;
    } catch (const EDbError &e) {
        Say(QStringLiteral("ERROR ") + e.Message());
        return 3;
    }
}

// Takes the engine's exclusive lock, prints LOCKED and keeps it until killed: a program that
// hangs in the middle of its commit.
int Lock(const QString &AFile)
{
    sqlite3 *handle = nullptr;
    if (sqlite3_open_v2(AFile.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK
        || sqlite3_exec(handle, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Say(QStringLiteral("ERROR lock"));
        return 3;
    }
    Say(QStringLiteral("LOCKED"));
    for (;;)
        QThread::sleep(1);
}

} // namespace

// Another program on a SQLite file, for the tests of the file lock, the backup and the
// restore across processes. Arguments: the mode and the database file.
// "hold": opens a connection the way the program does, prints HELD and keeps it until killed.
// "write": prints WRITABLE or BUSY (see TryWrite).
// "saves" (a count and the engine's wait in ms as further arguments): see Saves.
// "queued" (a count and the engine's wait in ms as further arguments): see QueuedSaves.
// "hanging-save": see HangingSave.
// "count" (the engine's wait in ms as a further argument): see Count.
// "lock": see Lock.
// "backup" and "restore" (the archive and a step as further arguments): makes a backup into
// the archive or restores from it, dies by SIGKILL at the step when it comes and prints
// DONE and the outcome's message otherwise.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The modes the program gives its files, seen under the umask most accounts have.
    ::umask(022);
    // KOLVARINA_WORKER_UID: runs as that account (with the group 100 when
    // KOLVARINA_WORKER_GROUP is set), for what another account of the computer may do.
    const QByteArray uid = qgetenv("KOLVARINA_WORKER_UID");
    if (!uid.isEmpty()) {
        const gid_t groups[] = {100};
        if (::setgroups(qEnvironmentVariableIsSet("KOLVARINA_WORKER_GROUP") ? 1 : 0, groups) != 0
            || ::setgid(static_cast<gid_t>(uid.toUInt())) != 0
            || ::setuid(static_cast<uid_t>(uid.toUInt())) != 0)
            return 4;
    }
    // KOLVARINA_WORKER_DATA: the program's data folder, where the test looks for its files.
    const QString data = qEnvironmentVariable("KOLVARINA_WORKER_DATA");
    if (!data.isEmpty())
        TAppDataDirectory::SetDataDirectoryOverride(data);
    TDbMigrator::Global().AddProc(QStringLiteral("KopieTestowe"), 1, QStringLiteral("test"),
                                  [](TDbConnection &) {});
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args.at(1);
    const QString file = args.at(2);
    if (mode == QLatin1String("write"))
        return TryWrite(file);
    if (mode == QLatin1String("saves") && args.size() == 5)
        return Saves(file, args.at(3).toInt(), args.at(4).toInt());
    if (mode == QLatin1String("queued") && args.size() == 5)
        return QueuedSaves(file, args.at(3).toInt(), args.at(4).toInt());
    if (mode == QLatin1String("hanging-save"))
        return HangingSave(file);
    if (mode == QLatin1String("count") && args.size() == 4)
        return Count(file, args.at(3).toInt());
    if (mode == QLatin1String("lock"))
        return Lock(file);
    if ((mode == QLatin1String("backup") || mode == QLatin1String("restore")) && args.size() == 5) {
        // "pause:STEP" stops at the step and waits to be killed: a run still in progress.
        QByteArray step = args.at(4).toUtf8();
        const bool pause = step.startsWith("pause:");
        if (pause)
            step = step.mid(6);
        DbBackupStepHookForTests = [step, pause](const char *AStep) {
            if (step != AStep)
                return;
            if (!pause)
                std::raise(SIGKILL);
            Say(QStringLiteral("PAUSED"));
            for (;;)
                QThread::sleep(1);
        };
        QString message;
        if (mode == QLatin1String("backup")) {
            TDbFileBackup::Backup(Params(file), args.at(3), message);
        } else {
            message = TDbFileBackup::Restore(Params(file), args.at(3), QString(), {}).Message;
        }
        Say(QStringLiteral("DONE ") + message);
        return 0;
    }
    if (mode == QLatin1String("hold")) {
        try {
            const auto connection = TDbConnectionFactory::NewConnection(Params(file));
            connection->Value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
            Say(QStringLiteral("HELD"));
            for (;;)
                QThread::sleep(1);
        } catch (const EDbError &e) {
            Say(QStringLiteral("ERROR ") + e.Message());
            return 3;
        }
    }
    return 2;
}
