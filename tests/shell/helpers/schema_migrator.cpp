#include <database/uDatabase.h>
#include <database/uDbMigrations.h>
#include <framework/uAppDataDirectory.h>
#include <shell/uRevenueApp.h>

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

// Another program starting on the same database: it registers the program's schema modules,
// waits until the start file appears (so that two of them begin together), connects and
// migrates. Arguments: database file, data directory, start file. Prints OK or ERROR.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 2;
    TAppDataDirectory::SetDataDirectoryOverride(args.at(2));
    TRevenueApp::RegisterModules();

    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(args.at(3))) {
        if (timer.elapsed() > 30000)
            return 4;
        QThread::msleep(2);
    }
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
        QString error;
        if (!TDbMigrator::Global().Migrate(&database.UniConnection(), error)) {
            Say(QStringLiteral("ERROR ") + error);
            return 3;
        }
    } catch (const EAppError &e) {
        Say(QStringLiteral("ERROR ") + e.Message());
        return 3;
    }
    Say(QStringLiteral("OK"));
    return 0;
}
