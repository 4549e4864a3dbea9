#include <database/uDatabase.h>
#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>
#include <framework/uAppDataDirectory.h>
#include <platform/uNamedLock.h>
#include <users/uUserRepository.h>
#include <users/uUserSessionLock.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace {

void Say(const QString &ALine)
{
    std::printf("%s\n", ALine.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

// Another program of the same user, as far as the session lock can tell. Arguments: database
// file, folder of the lock files, data directory, user id, computer name, and the mode:
// "hold" keeps the session until it is killed, "watch" also looks for logout requests the
// way the program does and then releases; an optional start file holds the watch back until
// it exists. Prints HELD or BUSY, then REQUESTED and RELEASED.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 7 && args.size() != 8)
        return 2;
    const QString startFile = args.size() == 8 ? args.at(7) : QString();
    TNamedLock::SetFolderForTests(args.at(2));
    TAppDataDirectory::SetDataDirectoryOverride(args.at(3));
    TDbMigrator &migrator = TDbMigrator::Global();
    RegisterLogMigrations(migrator);
    RegisterUserMigrations(migrator);
    RegisterUserSessionMigrations(migrator);
    RegisterProgramParameterMigrations(migrator);

    TdmDatabase database;
    TDbConnectionParams params;
    params.Name = QStringLiteral("Test");
    params.Provider = QStringLiteral("SQLite");
    params.Database = args.at(1);
    if (!database.Connect(params)) {
        Say(QStringLiteral("ERROR ") + database.LastError());
        return 3;
    }
    try {
        TUserSessionLock lock(&database.UniConnection(), QStringLiteral("KOLVARINA_PRZYCHODOW"),
                              args.at(5));
        TUserSessionInfo info;
        if (!lock.Acquire(args.at(4).toInt(), info)) {
            Say(QStringLiteral("BUSY ") + info.ComputerName);
            return 0;
        }
        Say(QStringLiteral("HELD"));
        const bool watch = args.at(6) == QLatin1String("watch");
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            const bool watching = startFile.isEmpty() || QFileInfo::exists(startFile);
            if (watch && watching && lock.TakeoverRequested(info)) {
                Say(QStringLiteral("REQUESTED ") + info.ComputerName + QLatin1Char('|')
                    + info.RequestedBy);
                lock.Release();
                Say(QStringLiteral("RELEASED"));
                return 0;
            }
            QThread::msleep(50);
        }
        return 4;
    } catch (const EAppError &e) {
        Say(QStringLiteral("ERROR ") + e.Message());
        return 3;
    }
}
