/*
 * Builds the ground that database tests stand on: a data directory and log of their own, SQLite
 * files, and options for opening them. A test database moves the data directory first, then
 * creates its file and connects. The directory override belongs to the whole process, so the first
 * of two such objects to end would clear it for the other as well.
 */
#include "TestDatabase.h"

#include <database/uDbConnectionFactory.h>
#include <database/uDbMigrations.h>
#include <framework/uAppDataDirectory.h>
#include <framework/uLogger.h>

#include <QFile>

#include <stdexcept>

TTestDataDirectory::TTestDataDirectory()
{
    TAppDataDirectory::SetDataDirectoryOverride(FFolder.Path());
    TLogger::ResetForTests();
    TLogger::SetRetryDelayForTests(0);
}

TTestDataDirectory::~TTestDataDirectory()
{
    // This runs before FFolder is destroyed, so the override is gone before the folder it points
    // to.
    TLogger::ResetForTests();
    TAppDataDirectory::SetDataDirectoryOverride(QString());
}

QString TTestDataDirectory::LogText() const
{
    QFile file(TLogger::FileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void FillFourHundredRows(TDbConnection &AConnection, const QString &ATable)
{
    AConnection.Exec(
        QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, opis TEXT)").arg(ATable));
    // One transaction spans all the inserts; without it SQLite would commit each of the 400 rows
    // separately.
    TDbTransaction transaction(AConnection);
    const QString insert = QStringLiteral("INSERT INTO %1 (opis) VALUES (:o)").arg(ATable);
    // Each row holds 200 equal letters, "a" for row 0, "z" for row 25 and "a" again for row 26,
    // about 80 kB in all.
    for (int i = 0; i < 400; ++i)
        AConnection.Exec(insert, {{QStringLiteral("o"), QString(200, QLatin1Char('a' + i % 26))}});
    transaction.Commit();
}

TDbConnectionParams SqliteParams(const QString &AFileName, bool ACreate)
{
    TDbConnectionParams params;
    params.Name = QStringLiteral("Test");
    params.Provider = QStringLiteral("SQLite");
    params.Database = AFileName;
    if (ACreate)
        TDbConnectionFactory::CreateSqliteDatabase(AFileName);
    return params;
}

TTestSqliteDatabase::TTestSqliteDatabase()
    : FFileName(FFolder.FilePath(QStringLiteral("Test.db")))
    , FDatabase(std::make_unique<TdmDatabase>())
{
    TDbConnectionFactory::CreateSqliteDatabase(FFileName);
    // When this throws, the destructor does not run, but the members already built are destroyed
    // in reverse order, so the data directory is still put back.
    if (!FDatabase->Connect(SqliteParams(FFileName)))
        throw std::runtime_error(FDatabase->LastError().toStdString());
}

TTestSqliteDatabase::~TTestSqliteDatabase()
{
    FDatabase.reset();
}

TDbConnectionParams TTestSqliteDatabase::Params() const
{
    return SqliteParams(FFileName, false);
}

void MarkAsProgramDatabase(TDbConnection &AConnection)
{
    // The migrator outlives a single test, hence the check before registering. The step itself
    // does nothing; its version 1 matches the row inserted below.
    if (!TDbMigrator::Global().HasModule(QStringLiteral("KopieTestowe")))
        TDbMigrator::Global().AddProc(QStringLiteral("KopieTestowe"), 1, QStringLiteral("test"),
                                      [](TDbConnection &) {});
    // Both statements can be repeated: in the table made here the UNIQUE pair lets OR IGNORE drop
    // a second identical row.
    AConnection.Exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS wersja_bazy (modul TEXT, wersja INTEGER, UNIQUE (modul, wersja))"));
    AConnection.Exec(
        QStringLiteral("INSERT OR IGNORE INTO wersja_bazy VALUES ('KopieTestowe', 1)"));
}

TDbOpenOptions InBackground()
{
    TDbOpenOptions options;
    options.CheckInBackground = true;
    return options;
}

TDbOpenOptions Deferred()
{
    TDbOpenOptions options = InBackground();
    options.DeferCheck = true;
    return options;
}
