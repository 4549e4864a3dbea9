/*
 * Runs the program's own schema modules against SQLite files, first within one process and then
 * with two helper processes started on the same new file. RecordedSteps renders the rows of
 * wersja_bazy in the text form that GetPending returns, so planned and executed steps can be
 * compared as plain lists, and ModulesInOrder reduces such a list to module names for comparison
 * with ProgramModules. RegisterModules comes before the global migrator is queried, because the
 * migrator works from the registered modules.
 */
#include <database/uDatabase.h>
#include <database/uDbMigrations.h>
#include <shell/uRevenueApp.h>

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <support/TestSupport.h>
#include <support/database/TestDatabase.h>

namespace {

// The steps recorded in the database, as the migrator names them, in the order they ran.
QStringList RecordedSteps(TDbConnection &AConnection)
{
    // The ids give the order of running; without ORDER BY the database promises no row order and
    // the list comparisons would be unreliable.
    const TDbResultSet rows = AConnection.Query(
        QStringLiteral("SELECT modul, wersja, opis FROM wersja_bazy ORDER BY id"));
    QStringList steps;
    // A row (Log, 1, opis) becomes "Log v1 - opis". ModulesInOrder cuts at the " v", so the two
    // must change together.
    for (const QVariantList &row : rows.Rows)
        steps.append(QStringLiteral("%1 v%2 - %3")
                         .arg(row.at(0).toString(), row.at(1).toString(), row.at(2).toString()));
    return steps;
}

QStringList ModulesInOrder(const QStringList &ASteps)
{
    QStringList modules;
    for (const QString &step : ASteps) {
        // Takes the text before the first " v": "Firmy v2 - opis" gives "Firmy", whatever the
        // description contains.
        const QString module = step.section(QStringLiteral(" v"), 0, 0);
        if (!modules.contains(module))
            modules.append(module);
    }
    return modules;
}

// Compared as a list, so position counts: a new module belongs here at its place in the
// registration order.
const QStringList ProgramModules = {QStringLiteral("Log"),
                                    QStringLiteral("Firmy"),
                                    QStringLiteral("KolvarinaSprzedazy"),
                                    QStringLiteral("Uzytkownicy"),
                                    QStringLiteral("UzytkownicySesje"),
                                    QStringLiteral("ParametryProgramu"),
                                    QStringLiteral("Wiadomosci")};

} // namespace

TEST(ProgramSchema, AFreshDatabaseFileGetsEveryModuleInTheProgramsOrder)
{
    const TTestDataDirectory data;
    const TTestFolder folder;
    TRevenueApp::RegisterModules();
    TDbMigrator &migrator = TDbMigrator::Global();
    TdmDatabase database;
    ASSERT_TRUE(
        database.Connect(SqliteParams(folder.FilePath(QStringLiteral("Kolvarina.db")), true)))
        << database.LastError().toStdString();
    TDbConnection &connection = database.UniConnection();

    // Filled before Migrate, since afterwards it serves as the expected content of wersja_bazy.
    QStringList pending;
    migrator.GetPending(connection, pending);
    EXPECT_EQ(ModulesInOrder(pending), ProgramModules);
    QString error;
    ASSERT_TRUE(migrator.Migrate(&connection, error)) << error.toStdString();
    EXPECT_EQ(RecordedSteps(connection), pending);
    for (const char *table :
         {"dziennik", "firma", "kolvarina_sprzedazy", "uzytkownik", "uzytkownik_sesja",
          "parametr_programu", "wiadomosc", "wiadomosc_przeczytana", "wiadomosc_stan"})
        EXPECT_TRUE(TableExists(connection, QString::fromLatin1(table))) << table;
    // The list still holds the old steps here, so this also requires GetPending to clear what it
    // is given.
    migrator.GetPending(connection, pending);
    EXPECT_TRUE(pending.isEmpty());

    // The next start finds nothing to do, on a connection of its own.
    TdmDatabase next;
    ASSERT_TRUE(next.Connect(SqliteParams(folder.FilePath(QStringLiteral("Kolvarina.db")))));
    const int rows = connection.Value(QStringLiteral("SELECT COUNT(*) FROM wersja_bazy")).toInt();
    ASSERT_TRUE(migrator.Migrate(&next.UniConnection(), error)) << error.toStdString();
    EXPECT_EQ(
        next.UniConnection().Value(QStringLiteral("SELECT COUNT(*) FROM wersja_bazy")).toInt(),
        rows);
}

TEST(ProgramSchema, TwoProgramsStartingOnANewFileTogetherBothStart)
{
    const TTestDataDirectory data;
    const TTestFolder folder;
    const QString file = folder.FilePath(QStringLiteral("Kolvarina.db"));
    {
        // The block ends the creator's connection before the programs start; they find an existing
        // file without the schema.
        TdmDatabase creator;
        ASSERT_TRUE(creator.Connect(SqliteParams(file, true))) << creator.LastError().toStdString();
    }
    // Both programs get this path, but the file appears only after both have started.
    const QString go = folder.FilePath(QStringLiteral("start"));
    QProcess programs[2];
    for (QProcess &program : programs) {
        // With the channels merged, error output also ends up in the text compared with "OK".
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(KOLVARINA_SCHEMA_MIGRATOR),
                      {file, folder.FilePath(QStringLiteral("dane")), go});
        ASSERT_TRUE(program.waitForStarted(10000));
    }
    {
        QFile start(go);
        ASSERT_TRUE(start.open(QIODevice::WriteOnly));
    }
    for (QProcess &program : programs) {
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(program.readAll()).trimmed(), QStringLiteral("OK"));
    }

    TRevenueApp::RegisterModules();
    TdmDatabase database;
    ASSERT_TRUE(database.Connect(SqliteParams(file)));
    QStringList pending;
    TDbMigrator::Global().GetPending(database.UniConnection(), pending);
    EXPECT_TRUE(pending.isEmpty()) << pending.join(QLatin1Char('\n')).toStdString();
    QStringList recorded = RecordedSteps(database.UniConnection());
    EXPECT_EQ(ModulesInOrder(recorded), ProgramModules);
    // removeDuplicates returns how many entries it removed, so 0 means that no step was recorded
    // twice.
    EXPECT_EQ(recorded.removeDuplicates(), 0) << "each step runs once";
}
