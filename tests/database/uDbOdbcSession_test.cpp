/*
 * Runs real connections through the ODBC driver against a scripted test server, and checks how
 * results, parameters, time-outs and errors come through. A test scripts an answer for an exact
 * SQL text, opens a connection and sends that text; afterwards it can ask the server which
 * parameters or events arrived. Errors of a statement come as EDbError, while the database module
 * returns false and keeps the text in LastError. The last tests cover whether the driver is found
 * at all, and rest on a driver name that is static and has to be put back.
 */
#include "SqlServerSession.h"
#include "support/database/TestDatabase.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>

#include <QScopeGuard>

#include <gtest/gtest.h>
#include <memory>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

} // namespace

TEST_F(SqlServerSession, ReadsEveryResultOfABatchToTheEnd)
{
    // Rows, a printed message and rows again: the reader has to step over the middle result, which
    // has no columns, to reach the last one.
    const QString batch =
        QStringLiteral("SELECT id, nazwa FROM a; PRINT 'x'; SELECT kwota, czas FROM b");
    FServer.Answer(
        batch, {TTdsTestServer::Rows({{QStringLiteral("id"), QStringLiteral("int")},
                                      {QStringLiteral("nazwa"), QStringLiteral("nvarchar(50)")}},
                                     {{1, Text("Pierwszy")}, {2, QVariant()}}),
                TTdsTestServer::Info(QStringLiteral("x")),
                TTdsTestServer::Rows(
                    {{QStringLiteral("kwota"), QStringLiteral("decimal(18,2)")},
                     {QStringLiteral("czas"), QStringLiteral("datetime2")}},
                    {{QStringLiteral("-1234.56"), QStringLiteral("2024-02-29T23:59:58.125")}})});
    const TDbResult result = Open()->ExecBatch(batch);
    // The printed message adds no set, so two remain.
    ASSERT_EQ(result.Sets.size(), 2);
    EXPECT_EQ(result.Sets.at(0).Columns,
              (QStringList{QStringLiteral("id"), QStringLiteral("nazwa")}));
    ASSERT_EQ(result.Sets.at(0).RowCount(), 2);
    EXPECT_EQ(TDbValue::ToInt(result.Sets.at(0).Value(1, QStringLiteral("id"))), 2);
    EXPECT_EQ(result.Sets.at(0).Value(0, QStringLiteral("nazwa")).toString(), Text("Pierwszy"));
    EXPECT_TRUE(result.Sets.at(0).Value(1, QStringLiteral("nazwa")).isNull());
    // Raw money counts ten-thousandths: -1234.56 times 10000 is -12345600.
    EXPECT_EQ(TDbValue::ToMoney(result.Sets.at(1).Value(0, QStringLiteral("kwota"))).Raw(),
              -12345600);
    // The fraction .125 arrives as 125 milliseconds, on a leap day and in the last minute, where a
    // slip in conversion would show.
    EXPECT_EQ(TDbValue::ToDateTime(result.Sets.at(1).Value(0, QStringLiteral("czas"))),
              QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 125)));
    // Shows that the session sent no statement of its own that the script does not know.
    EXPECT_TRUE(FServer.Unexpected().isEmpty());
}

TEST_F(SqlServerSession, ReadsTextsWholeWhateverTheirLength)
{
    // Polish letters take two bytes in UTF-8: forty of them overflow a column of fifty.
    const QString polish = QString(40, QChar(0x142));
    // Nineteen characters repeated 700 times give 13300, more than the 4000 that an nvarchar
    // column with a stated length can hold, so the text has to be fetched in parts or into a
    // buffer that grows.
    const QString longText = QString::fromUtf8("Zażółć gęślą jaźń, ").repeated(700);
    // The number stands after the long text on purpose: it comes out right only if the long column
    // was read to its end.
    const QString sql = QStringLiteral("SELECT id, krotki, dlugi, liczba, pusty, brak FROM t");
    FServer.Answer(
        sql, {TTdsTestServer::Rows({{QStringLiteral("id"), QStringLiteral("int")},
                                    {QStringLiteral("krotki"), QStringLiteral("nvarchar(50)")},
                                    {QStringLiteral("dlugi"), QStringLiteral("nvarchar(max)")},
                                    {QStringLiteral("liczba"), QStringLiteral("int")},
                                    {QStringLiteral("pusty"), QStringLiteral("nvarchar(10)")},
                                    {QStringLiteral("brak"), QStringLiteral("nvarchar(max)")}},
                                   {{1, polish, longText, 7, QString(), QVariant()},
                                    {2, Text("ą"), Text("ę"), 8, Text("x"), Text("y")}})});
    const std::unique_ptr<TDbConnection> connection = Open();
    const TDbResultSet set = connection->Query(sql);
    ASSERT_EQ(set.RowCount(), 2);
    EXPECT_EQ(set.Value(0, QStringLiteral("krotki")).toString(), polish);
    EXPECT_EQ(set.Value(0, QStringLiteral("dlugi")).toString(), longText);
    EXPECT_EQ(TDbValue::ToInt(set.Value(0, QStringLiteral("liczba"))), 7);
    // An empty text and NULL are different values and must stay so: this column is empty but not
    // null, the next one is null.
    EXPECT_FALSE(set.Value(0, QStringLiteral("pusty")).isNull());
    EXPECT_TRUE(set.Value(0, QStringLiteral("pusty")).toString().isEmpty());
    EXPECT_TRUE(set.Value(0, QStringLiteral("brak")).isNull());
    // Short texts after long ones, and values after an empty and a null one, show that nothing of
    // the first row remains in the second.
    EXPECT_EQ(set.Rows.at(1),
              (QVariantList{2, Text("ą"), Text("ę"), 8, QStringLiteral("x"), QStringLiteral("y")}));

    // Row by row, as the repositories read, the same values.
    QList<QVariantList> rows;
    // The callback sees one row at a time, so it copies the values into a list of its own before
    // the next row comes.
    connection->QueryRows(sql, {}, [&rows](const IDbRow &ARow) {
        QVariantList row;
        for (int i = 0; i < ARow.ColumnCount(); ++i)
            row.append(ARow.Value(i));
        rows.append(row);
    });
    EXPECT_EQ(rows, set.Rows);
}

TEST_F(SqlServerSession, AnErrorOfALaterResultFailsTheBatch)
{
    const QString batch = QStringLiteral("UPDATE a SET b = 1; SELECT 1 AS c; SELECT x FROM d");
    // The first two results succeed, so the error is found only if the batch is read beyond them.
    FServer.Answer(batch,
                   {TTdsTestServer::RowCount(2), TTdsTestServer::Value(QStringLiteral("int"), 1),
                    TTdsTestServer::Error(QStringLiteral("Invalid column name 'x'."), 207)});
    FServer.Answer(QStringLiteral("SELECT 2 AS d"),
                   {TTdsTestServer::Value(QStringLiteral("int"), 2)});
    const std::unique_ptr<TDbConnection> connection = Open();
    try {
        connection->ExecBatch(batch);
        // Reached only when nothing was thrown; without it a batch that passed quietly would pass
        // the test too.
        ADD_FAILURE() << "the batch did not fail";
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Invalid column name 'x'.")))
            << e.Message().toStdString();
    }
    // The failed batch leaves nothing behind on the connection.
    EXPECT_EQ(TDbValue::ToInt(connection->Value(QStringLiteral("SELECT 2 AS d"))), 2);
}

TEST_F(SqlServerSession, BindsEveryParameterWithItsValue)
{
    // The named placeholders reach the server as @P1 to @P8 in the order in which they stand in
    // the statement, so the answer is scripted for the rewritten text.
    const QString sql =
        QStringLiteral("INSERT INTO t VALUES (@P1, @P2, @P3, @P4, @P5, @P6, @P7, @P8)");
    FServer.Answer(sql, {TTdsTestServer::RowCount(1)});
    const QDateTime moment(QDate(2024, 2, 29), QTime(23, 59, 58, 125));
    const qint64 changed = Open()->Exec(
        QStringLiteral("INSERT INTO t VALUES (:tekst, :liczba, :duza, :ulamek, :brak, :tak, "
                       ":chwila, :kwota)"),
        {{QStringLiteral("tekst"), Text("Zażółć gęślą jaźń")},
         {QStringLiteral("liczba"), -7},
         {QStringLiteral("duza"), qint64(1) << 40},
         {QStringLiteral("ulamek"), 2.5},
         {QStringLiteral("brak"), QVariant()},
         {QStringLiteral("tak"), true},
         {QStringLiteral("chwila"), moment},
         {QStringLiteral("kwota"), QVariant::fromValue(TMoney::FromRaw(-12345678))}});
    EXPECT_EQ(changed, 1);
    const QJsonArray params = FServer.ParamsOf(sql);
    ASSERT_EQ(params.size(), 8);
    // Counts from 0, so index 0 is @P1.
    const auto value = [&params](int AIndex) {
        return params.at(AIndex).toObject().value(QStringLiteral("value"));
    };
    EXPECT_EQ(value(0).toString(), Text("Zażółć gęślą jaźń"));
    EXPECT_EQ(value(1).toInteger(), -7);
    // Two to the 40th power does not fit in 32 bits; a binding as a plain int would lose it.
    EXPECT_EQ(value(2).toInteger(), qint64(1) << 40);
    EXPECT_EQ(value(3).toDouble(), 2.5);
    EXPECT_TRUE(value(4).isNull());
    // A Boolean travels as the number 1.
    EXPECT_EQ(value(5).toInteger(), 1);
    EXPECT_EQ(value(6).toString(), QStringLiteral("2024-02-29T23:59:58.125"));
    // The raw value -12345678 is -1234.5678, and the binding rounds it to two decimals, -1234.57.
    EXPECT_EQ(value(7).toString(), QStringLiteral("-1234.57"));
}

TEST_F(SqlServerSession, AStatementThatOutlivesItsTimeOutIsCancelled)
{
    FServer.Hang(QStringLiteral("WAITFOR DELAY '00:10:00'"), 60);
    FServer.Answer(QStringLiteral("SELECT 1 AS a"),
                   {TTdsTestServer::Value(QStringLiteral("int"), 1)});
    TDbOpenOptions options;
    // One second, well below the time for which the server holds the statement, so the limit ends
    // the wait and not the server's answer.
    options.QueryTimeoutSeconds = 1;
    const std::unique_ptr<TDbConnection> connection = TDbConnectionFactory::NewConnection(
        FServer.Params(QStringLiteral("Kolvarina"), QStringLiteral("sa"), QStringLiteral("x")),
        options);
    try {
        connection->Exec(QStringLiteral("WAITFOR DELAY '00:10:00'"));
        ADD_FAILURE() << "the statement was not cancelled";
    } catch (const EDbError &e) {
        // The driver's own text, whole: a short password is not masked inside its words.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Timeout expired")))
            << e.Message().toStdString();
    }
    // Attention is the signal by which a client cancels a running statement. It has to arrive
    // once, and the connection must then serve the next query.
    EXPECT_EQ(FServer.Events(QStringLiteral("attention")).size(), 1);
    EXPECT_EQ(TDbValue::ToInt(connection->Value(QStringLiteral("SELECT 1 AS a"))), 1);
}

TEST_F(SqlServerSession, TheServersLoginErrorIsShownWithThePasswordMasked)
{
    // The server's text repeats the password between quotes; the user name next to it has to stay
    // readable.
    FServer.SetLoginError(QStringLiteral("Login failed for user 'sa' with password 'Sekret-99'."));
    TdmDatabase database;
    // Connect does not throw here: it returns false and the masked text waits in LastError.
    EXPECT_FALSE(database.Connect(FServer.Params(QStringLiteral("Kolvarina"), QStringLiteral("sa"),
                                                 QStringLiteral("Sekret-99"))));
    EXPECT_TRUE(database.LastError().contains(
        QStringLiteral("Login failed for user 'sa' with password '***'.")))
        << database.LastError().toStdString();
}

TEST(SqlServerDriver, WithoutTheFreeTdsDriverSqlServerIsNotAvailable)
{
    // The rest compares against a system that has the driver, so without it the test stops here.
    ASSERT_TRUE(TDbConnectionFactory::IsOdbcDriverInstalled());
    QStringList names;
    TdmDatabase::GetProviderNames(names);
    EXPECT_TRUE(names.contains(QStringLiteral("SQL Server")));

    // No driver of this name is on the system's list, which stands in for a system without one.
    TDbConnectionFactory::SetOdbcDriverNameForTests(QStringLiteral("KolvarinaBrakSterownika"));
    EXPECT_FALSE(TDbConnectionFactory::IsOdbcDriverInstalled());
    // The list already held SQL Server from the first call; its absence now shows that the call
    // replaces the content and does not add to it.
    TdmDatabase::GetProviderNames(names);
    EXPECT_FALSE(names.contains(QStringLiteral("SQL Server")));
    EXPECT_FALSE(TdmDatabase::IsProviderAvailable(QStringLiteral("SQL Server")));
    TDbConnectionParams params;
    params.Provider = QStringLiteral("SQL Server");
    params.Server = QStringLiteral("127.0.0.1");
    TdmDatabase database;
    // Refused because the provider is not available, with a message that names the driver searched
    // for.
    EXPECT_FALSE(database.Connect(params));
    EXPECT_EQ(
        database.LastError(),
        Text(
            "Provider \"SQL Server\" nie jest dostępny. Sprawdź instalację UniDAC i uDatabase. Brak sterownika ODBC \"KolvarinaBrakSterownika\" (pakiet tdsodbc) na liście sterowników systemu."));
    // An empty name brings back the usual driver. The setting is static, so tests that run later
    // depend on this step.
    TDbConnectionFactory::SetOdbcDriverNameForTests(QString());
    EXPECT_TRUE(TdmDatabase::IsProviderAvailable(QStringLiteral("SQL Server")));
}

TEST(SqlServerDriver, ALocalDatabaseIsOpenedWithoutTheOdbcDriverManager)
{
    TTestDataDirectory data;
    TTestFolder folder;
    const QString file = folder.FilePath(QStringLiteral("Kolvarina.db"));
    ASSERT_TRUE(TDbConnectionFactory::CreateSqliteDatabase(file));
    // A name not asked for yet, so that an answer kept from an earlier check cannot hide a read.
    TDbConnectionFactory::SetOdbcDriverNameForTests(QStringLiteral("KolvarinaInnySterownik"));
    // Runs at every way out, including an ASSERT that leaves the test early.
    const auto restore = qScopeGuard([] { TDbConnectionFactory::SetOdbcDriverNameForTests({}); });
    // The counter runs on across tests, so only the difference from this value has a meaning.
    const int reads = TDbConnectionFactory::OdbcDriverListReads();

    TdmDatabase module;
    ASSERT_TRUE(module.Connect(SqliteParams(file))) << module.LastError().toStdString();
    // Asking about the local provider does not read the driver list either.
    EXPECT_TRUE(TdmDatabase::IsProviderAvailable(QStringLiteral("sqlite")));
    EXPECT_EQ(TDbConnectionFactory::OdbcDriverListReads(), reads);

    EXPECT_FALSE(TdmDatabase::IsProviderAvailable(QStringLiteral("SQL Server")));
    // The first question about SQL Server reads the list, and reads it once.
    EXPECT_EQ(TDbConnectionFactory::OdbcDriverListReads(), reads + 1);
}
