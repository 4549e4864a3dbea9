/*
 * Exercises the database layer against a live SQL Server and skips itself when none is configured.
 * The fixture connects one TdmDatabase from the connect string before a test body runs, and the
 * tests work through the connection it holds. The maintenance calls take parameters instead of
 * that connection, so the same string is also parsed into a TDbConnectionParams. The two tests
 * that change permanent tables check the database name before their first statement.
 */
#include <database/uDatabase.h>
#include <database/uDbMaintenance.h>
#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>

#include <gtest/gtest.h>

// Runs against a real SQL Server only when KOLVARINA_TEST_SQLSERVER holds a connect string,
// for example "Provider Name=SQL Server;Server=host;Port=1433;Database=kolvarina_test;
// User ID=sa;Password=...". The schema part runs only on a database whose name begins with
// "kolvarina_test", because it creates and drops the program's tables there.

namespace {

QString ConnectString()
{
    return qEnvironmentVariable("KOLVARINA_TEST_SQLSERVER");
}

// The parameters the connect string names, for the operations that take parameters.
TDbConnectionParams ParamsOfConnectString()
{
    TDbConnectionParams params;
    params.Name = QStringLiteral("Test");
    const QStringList parts = ConnectString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // Splitting at the first equals sign keeps later ones in the value: "Password=a=b" gives
        // the key Password and the value a=b. A value cannot contain a semicolon, because the
        // string was already cut there.
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = part.left(equals).trimmed();
        const QString value = part.mid(equals + 1).trimmed();
        // Key names match in any case. A key outside this list is dropped without notice.
        if (key.compare(QStringLiteral("Provider Name"), Qt::CaseInsensitive) == 0)
            params.Provider = value;
        else if (key.compare(QStringLiteral("Server"), Qt::CaseInsensitive) == 0)
            params.Server = value;
        else if (key.compare(QStringLiteral("Port"), Qt::CaseInsensitive) == 0)
            params.Port = value.toInt();
        else if (key.compare(QStringLiteral("Database"), Qt::CaseInsensitive) == 0)
            params.Database = value;
        else if (key.compare(QStringLiteral("User ID"), Qt::CaseInsensitive) == 0)
            params.UserName = value;
        else if (key.compare(QStringLiteral("Password"), Qt::CaseInsensitive) == 0)
            params.Password = value;
    }
    return params;
}

} // namespace

class SqlServerIntegration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip or a failed assertion in SetUp keeps GoogleTest from running the test body, so
        // the bodies can use the connection without checking it.
        if (ConnectString().isEmpty())
            GTEST_SKIP()
                << "KOLVARINA_TEST_SQLSERVER names no SQL Server; the SQL Server paths are covered by the scripted session tests.";
        ASSERT_TRUE(FDatabase.ConnectByString(ConnectString()))
            << FDatabase.LastError().toStdString();
    }

    TdmDatabase FDatabase;
};

TEST_F(SqlServerIntegration, RunsStatementsBatchesAndTransactions)
{
    TDbConnection &connection = FDatabase.UniConnection();
    EXPECT_TRUE(IsSqlServerConnection(connection));
    EXPECT_EQ(connection.Value(QStringLiteral("SELECT 1")).toInt(), 1);
    const TDbResult batch =
        connection.ExecBatch(QStringLiteral("SELECT 1 AS a; SELECT 2 AS b, 3 AS c"));
    ASSERT_EQ(batch.Sets.size(), 2);
    EXPECT_EQ(batch.Sets.at(1).Value(0, QStringLiteral("c")).toInt(), 3);
    // The first statement succeeds and the second names a missing table, so the error must surface
    // even though it follows a good result.
    EXPECT_THROW(
        connection.ExecBatch(QStringLiteral("SELECT 1; SELECT * FROM kolvarina_brak_tabeli")),
        EDbError);

    // A table whose name starts with # belongs to the session that made it. It needs no cleanup,
    // but the statements below must use this same connection to see it.
    connection.Exec(
        QStringLiteral("CREATE TABLE #proba (t NVARCHAR(100), d DATETIME2, k DECIMAL(18,2))"));
    const QDateTime moment(QDate(2024, 2, 29), QTime(23, 59, 58, 125));
    {
        TDbTransaction transaction(connection);
        connection.Exec(QStringLiteral("INSERT INTO #proba VALUES (:t, :d, :k)"),
                        {{QStringLiteral("t"), QString::fromUtf8("Zażółć gęślą jaźń")},
                         {QStringLiteral("d"), moment},
                         {QStringLiteral("k"), QVariant::fromValue(TMoney::FromRaw(-12345678))}});
        transaction.Commit();
    }
    const TDbResultSet set = connection.Query(QStringLiteral("SELECT t, d, k FROM #proba"));
    ASSERT_EQ(set.RowCount(), 1);
    EXPECT_EQ(set.Value(0, QStringLiteral("t")).toString(), QString::fromUtf8("Zażółć gęślą jaźń"));
    EXPECT_EQ(TDbValue::ToDateTime(set.Value(0, QStringLiteral("d"))), moment);
    // The raw value counts ten-thousandths: -12345678 is -1234.5678, the DECIMAL(18,2) column
    // rounds it to -1234.57, and that reads back as -12345700.
    EXPECT_EQ(TDbValue::ToMoney(set.Value(0, QStringLiteral("k"))).Raw(), -12345700);
}

TEST_F(SqlServerIntegration, MigratesAScratchDatabaseAndStoresParameters)
{
    TDbConnection &connection = FDatabase.UniConnection();
    if (!connection.Database().startsWith(QStringLiteral("kolvarina_test"), Qt::CaseInsensitive))
        GTEST_SKIP()
            << "the database is not a scratch database (its name does not begin with kolvarina_test)";
    // Dropping the tables first makes Migrate start from nothing, even after a run that stopped
    // halfway. The single arg call fills both %1 markers with the table name.
    for (const char *table : {"parametr_programu", "dziennik", "wersja_bazy"})
        connection.Exec(QStringLiteral("IF OBJECT_ID(N'%1', N'U') IS NOT NULL DROP TABLE %1")
                            .arg(QString::fromLatin1(table)));
    TDbMigrator migrator;
    RegisterLogMigrations(migrator);
    RegisterProgramParameterMigrations(migrator);
    QString error;
    ASSERT_TRUE(migrator.Migrate(&connection, error)) << error.toStdString();
    EXPECT_EQ(migrator.CurrentVersion(connection, QStringLiteral("ParametryProgramu")), 1);
    TProgramParameters parameters(&connection);
    parameters.SetString(QStringLiteral("kopia_katalog"), QStringLiteral("C:\\Kopie"));
    // Storing the same name again must replace the value, not add an entry: the read gives
    // D:\Kopie and Names lists the name once.
    parameters.SetString(QStringLiteral("kopia_katalog"), QStringLiteral("D:\\Kopie"));
    EXPECT_EQ(parameters.GetString(QStringLiteral("kopia_katalog")), QStringLiteral("D:\\Kopie"));
    EXPECT_EQ(parameters.Names(QStringLiteral("kopia_")),
              QStringList{QStringLiteral("kopia_katalog")});
}

TEST_F(SqlServerIntegration, BacksUpAndRestoresAScratchDatabase)
{
    TDbConnection &connection = FDatabase.UniConnection();
    if (!connection.Database().startsWith(QStringLiteral("kolvarina_test"), Qt::CaseInsensitive))
        GTEST_SKIP()
            << "the database is not a scratch database (its name does not begin with kolvarina_test)";
    // A table left behind by an interrupted run would make the CREATE below fail.
    connection.Exec(
        QStringLiteral("IF OBJECT_ID(N'kopia_proba', N'U') IS NOT NULL DROP TABLE kopia_proba"));
    connection.Exec(QStringLiteral("CREATE TABLE kopia_proba (a INT)"));
    connection.Exec(QStringLiteral("INSERT INTO kopia_proba VALUES (1), (2), (3)"));

    const TDbConnectionParams params = ParamsOfConnectString();
    QString folder;
    QString error;
    ASSERT_TRUE(TDbMaintenance::DefaultBackupDirectory(params, folder, error))
        << error.toStdString();
    const QString file = BackupFileName(folder, params.Database, TDbMaintenance::Now(), QString());
    ASSERT_TRUE(TDbMaintenance::Backup(params, file, error, true)) << error.toStdString();
    TDbBackupList history;
    ASSERT_TRUE(TDbMaintenance::GetBackupHistory(params, history, error)) << error.toStdString();
    ASSERT_FALSE(history.isEmpty());
    EXPECT_EQ(history.first().FileName, file);

    // After the backup only the row with a = 1 stays, so the count of 3 at the end can come only
    // from the restored data.
    connection.Exec(QStringLiteral("DELETE FROM kopia_proba WHERE a > 1"));
    // The restore needs the database to itself.
    FDatabase.Disconnect();
    TDbRestoreOptions options;
    // One backup file can hold several backup sets; the position from the history picks the set
    // that was just written.
    options.Position = history.first().Position;
    options.EndSessions = true;
    const TDbRestoreResult result = TDbMaintenance::Restore(params, file, folder, {}, options);
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    // The connection was closed for the restore, so the checks need a new one and ask FDatabase
    // for it again instead of using the earlier reference.
    ASSERT_TRUE(FDatabase.ConnectByString(ConnectString())) << FDatabase.LastError().toStdString();
    EXPECT_EQ(
        FDatabase.UniConnection().Value(QStringLiteral("SELECT COUNT(*) FROM kopia_proba")).toInt(),
        3);
    FDatabase.UniConnection().Exec(QStringLiteral("DROP TABLE kopia_proba"));
    EXPECT_TRUE(TDbMaintenance::DeleteBackupFile(params, file, error)) << error.toStdString();
    EXPECT_TRUE(TDbMaintenance::DeleteBackupFile(params, result.SafetyBackupFile, error))
        << error.toStdString();
}
