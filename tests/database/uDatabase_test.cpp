/*
 * Checks the database layer from opening a connection to the rows, messages and log entries that
 * come out of it. SQLite cases run on real files, so collations, constraints and commits are the
 * engine's own. SQL Server cases mostly run against a fake that answers queries from a script and
 * records what was requested, which lets them check the exact connection string and parameters.
 * Many error messages are compared word for word, so a changed wording in the module shows up
 * here. The last tests make the module the sink of the logger and follow log entries through
 * transactions that commit, roll back or are refused.
 */
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"
#include "support/database/TestDatabase.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbMigrations.h>
#include <framework/uLogger.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Decodes the literal as UTF-8; the tests use it for texts and SQL with Polish letters.
QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// The values are awkward on purpose of the quoting tests: a backslash in the server name, and a
// brace, a semicolon and a Polish letter in the password.
TDbConnectionParams ServerParams()
{
    TDbConnectionParams params;
    params.Name = QStringLiteral("Serwer");
    params.Provider = QStringLiteral("SQL Server");
    params.Server = QStringLiteral("PC1\\SQLEXPRESS");
    params.Port = 1433;
    params.Database = QStringLiteral("Kolvarina");
    params.UserName = QStringLiteral("sa");
    params.Password = QStringLiteral("Tajne{Hasło;1");
    return params;
}

} // namespace

TEST(DatabaseModule, OpensSqliteFilesWithThePolishExtensions)
{
    TTestSqliteDatabase db;
    TDbConnectionParams params = db.Params();
    // Lower case, unlike the "SQLite" used elsewhere, so the connection opens only if provider
    // names are matched regardless of case.
    params.Provider = QStringLiteral("sqlite");
    TdmDatabase module;
    ASSERT_TRUE(module.Connect(params)) << module.LastError().toStdString();
    TDbConnection &connection = module.UniConnection();

    // SQLite's built-in NOCASE folds ASCII letters only, so Ł and ł compare equal here only
    // through the collation the module adds.
    EXPECT_EQ(connection.Value(Text("SELECT 'Łódź' = 'łódź' COLLATE POLISH_CI")).toInt(), 1);
    // Ignoring case does not mean ignoring accents: ó against o and ź against z still differ, so
    // the answer is 0. Only the _CI_AI collation below treats them as equal.
    EXPECT_EQ(connection.Value(Text("SELECT 'Łódź' = 'łodz' COLLATE POLISH_CI")).toInt(), 0);
    EXPECT_EQ(connection.Value(Text("SELECT 'Łódź' = 'lodz' COLLATE POLISH_CI_AI")).toInt(), 1);
    EXPECT_EQ(connection.Value(Text("SELECT 'Łódź' = 'łódź' COLLATE POLISH")).toInt(), 0);
    EXPECT_EQ(connection.Value(Text("SELECT PL_UPPER('zażółć gęślą jaźń')")).toString(),
              Text("ZAŻÓŁĆ GĘŚLĄ JAŹŃ"));
    EXPECT_EQ(connection.Value(Text("SELECT PL_LOWER('ŻÓŁW')")).toString(), Text("żółw"));
    // Only the Polish letters lose their marks; é and ü come back unchanged.
    EXPECT_EQ(connection.Value(Text("SELECT PL_UNACCENT('ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ éü')")).toString(),
              Text("acelnoszz ACELNOSZZ éü"));
    EXPECT_TRUE(connection.Value(QStringLiteral("SELECT PL_UPPER(NULL)")).isNull());
    // SQLite normally leaves foreign keys unenforced on a new connection, so the value 1 shows
    // that opening switched them on.
    EXPECT_EQ(connection.Value(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);

    // Polish order: "ł" sorts after "l" and before "m", which byte order does not give.
    connection.Exec(QStringLiteral("CREATE TABLE slowa (s TEXT)"));
    for (const char *word : {"m", "ł", "l", "Ł", "z", "ż", "ź"})
        connection.Exec(QStringLiteral("INSERT INTO slowa VALUES (:s)"),
                        {{QStringLiteral("s"), Text(word)}});
    // POLISH_CI treats ł and Ł as equal, so alone it would leave their order open; POLISH as the
    // second key settles it with the small letter first. Plain byte order would give "l m z Ł ł ź
    // ż".
    const TDbResultSet sorted = connection.Query(
        QStringLiteral("SELECT s FROM slowa ORDER BY s COLLATE POLISH_CI, s COLLATE POLISH"));
    QStringList words;
    for (const QVariantList &row : sorted.Rows)
        words.append(row.first().toString());
    EXPECT_EQ(words.join(QLatin1Char(' ')), Text("l ł Ł m z ź ż"));
}

TEST(DatabaseModule, StoresDatesAsOrderedTextAndReadsValuesBack)
{
    TTestSqliteDatabase db;
    TDbConnection &connection = db.Connection();
    connection.Exec(QStringLiteral(
        "CREATE TABLE t (czas TIMESTAMP, dzien TIMESTAMP, kwota DECIMAL(18,2), brak TIMESTAMP)"));
    // The 5 milliseconds check that the stored text keeps three padded digits, as in
    // "02:30:00.005".
    const QDateTime moment(QDate(2024, 10, 26), QTime(2, 30, 0, 5));
    // Binds one value of each kind: a date with time, a date alone, an amount and an invalid
    // QDateTime, which has to arrive as NULL.
    connection.Exec(QStringLiteral("INSERT INTO t VALUES (:czas, :dzien, :kwota, :brak)"),
                    {{QStringLiteral("czas"), moment},
                     {QStringLiteral("dzien"), QDate(2024, 2, 29)},
                     {QStringLiteral("kwota"), QVariant::fromValue(TMoney::FromRaw(123456789))},
                     {QStringLiteral("brak"), QDateTime()}});
    // The column holds text, so this comparison goes by characters. It finds the row because the
    // fixed order of year, month, day and time makes text order the same as time order.
    const TDbResultSet set = connection.Query(
        QStringLiteral("SELECT czas, dzien, kwota, brak, typeof(czas) FROM t WHERE czas >= :od"),
        {{QStringLiteral("od"), QDateTime(QDate(2024, 10, 26), QTime(0, 0))}});
    ASSERT_EQ(set.RowCount(), 1);
    EXPECT_EQ(set.Value(0, QStringLiteral("czas")).toString(),
              QStringLiteral("2024-10-26 02:30:00.005"));
    EXPECT_EQ(TDbValue::ToDateTime(set.Value(0, QStringLiteral("czas"))), moment);
    EXPECT_EQ(TDbValue::ToDate(set.Value(0, QStringLiteral("dzien"))), QDate(2024, 2, 29));
    // The raw amount 123456789 stands for 12345.6789 and the column keeps two decimals, so
    // 12345.68 comes back as raw 123456800. The name in capitals also shows that columns are found
    // regardless of case.
    EXPECT_EQ(TDbValue::ToMoney(set.Value(0, QStringLiteral("KWOTA"))).Raw(), 123456800);
    EXPECT_TRUE(set.Value(0, QStringLiteral("brak")).isNull());
    // An unknown column raises instead of giving null, so a misspelt name cannot pass for an empty
    // value. A query without rows, on the next line, does give null.
    EXPECT_THROW(set.Value(0, QStringLiteral("nie_ma")), EDbError);
    EXPECT_TRUE(connection.Value(QStringLiteral("SELECT czas FROM t WHERE 1 = 0")).isNull());
    // Exec returns the number of rows changed: 1 for the single row, 0 when the condition matches
    // nothing and 0 for a statement that changes the schema.
    EXPECT_EQ(connection.Exec(QStringLiteral("UPDATE t SET kwota = 1")), 1);
    EXPECT_EQ(connection.Exec(QStringLiteral("UPDATE t SET kwota = 2 WHERE 1 = 0")), 0);
    EXPECT_EQ(connection.Exec(QStringLiteral("CREATE INDEX ix_t ON t (czas)")), 0);
    try {
        // SQLite compiles only the first statement of a text and hands back the rest, so without a
        // check the DROP would be dropped silently after the DELETE had run.
        connection.Exec(QStringLiteral("DELETE FROM t; DROP TABLE t"));
        FAIL() << "a second statement must be refused";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.Message(),
                  Text("Polecenie dla bazy SQLite może zawierać tylko jedną instrukcję."));
    }
    // The row is still there, so the refusal came before the first statement ran, not between the
    // two.
    EXPECT_EQ(connection.Value(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 1);
}

TEST(DatabaseModule, StoresALoneSurrogateAsAReplacementWithoutItsNeighbour)
{
    TTestSqliteDatabase db;
    TDbConnection &connection = db.Connection();
    connection.Exec(QStringLiteral("CREATE TABLE t (id INTEGER, tekst VARCHAR(20))"));
    // Together the two halves encode one character beyond the 16-bit range; either of them alone
    // is not valid text and has no UTF-8 form.
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const QChar bad(QChar::ReplacementCharacter);
    // Each case pairs the stored text with what must be read back. A half without its partner
    // becomes one replacement character and the letter beside it survives. In the fourth case, low
    // high low high, the middle two form a pair and stay, while the outer two are replaced. The
    // last case has a proper pair and must come back unchanged.
    const struct
    {
        QString Stored;
        QString Read;
    } cases[] = {
        {QStringLiteral("a") + high + QLatin1Char('b'),
         QStringLiteral("a") + bad + QLatin1Char('b')},
        {QStringLiteral("a") + low + QLatin1Char('b'),
         QStringLiteral("a") + bad + QLatin1Char('b')},
        {QStringLiteral("a") + high, QStringLiteral("a") + bad},
        {QString(low) + high + low + high, QString(bad) + high + low + bad},
        {QStringLiteral("ż") + high + low, QStringLiteral("ż") + high + low},
    };
    int id = 0;
    for (const auto &c : cases) {
        connection.Exec(QStringLiteral("INSERT INTO t VALUES (:id, :tekst)"),
                        {{QStringLiteral("id"), ++id}, {QStringLiteral("tekst"), c.Stored}});
        // The id was raised in the insert above, so it selects the row of this case, and on
        // failure it prints the case number counted from 1.
        EXPECT_EQ(connection
                      .Value(QStringLiteral("SELECT tekst FROM t WHERE id = :id"),
                             {{QStringLiteral("id"), id}})
                      .toString(),
                  c.Read)
            << id;
    }
}

// A row that answers every read through the generic conversions of TDbValue.
class TGenericRow final : public IDbRow
{
public:
    explicit TGenericRow(const QVariantList &ARow)
        : FRow(ARow)
    {}
    int ColumnCount() const override { return int(FRow.size()); }
    QString ColumnName(int AColumn) const override { return QString::number(AColumn); }
    // value() gives an invalid QVariant for a column out of range, where at() would break its
    // precondition.
    QVariant Value(int AColumn) const override { return FRow.value(AColumn); }

private:
    QVariantList FRow;
};

// What each typed read of a row gives, or the message it raises.
QStringList RowReads(const IDbRow &ARow, int AColumn)
{
    // Turns a raised conversion error into text, so two rows can be compared by their message as
    // well as by their value.
    const auto raised = [](auto &&ARead) {
        try {
            return ARead();
        } catch (const EAppError &e) {
            return QStringLiteral("raised: ") + e.Message();
        }
    };
    // The reads stand in a fixed order so that two lists compare item by item. Only the amount
    // goes through raised; an exception from another read leaves this function and fails the test.
    return {
        ARow.IsNull(AColumn) ? QStringLiteral("null") : QStringLiteral("value"),
        ARow.ToString(AColumn),
        QString::number(ARow.ToInt(AColumn, -1)),
        ARow.ToDate(AColumn).toString(Qt::ISODate),
        ARow.ToDateTime(AColumn).toString(Qt::ISODateWithMs),
        raised([&] { return QString::number(ARow.ToMoney(AColumn).Raw()); }),
    };
}

TEST(DatabaseModule, ReadsRowsInPlaceAsTheGenericResultReadsThem)
{
    TTestSqliteDatabase db;
    TDbConnection &connection = db.Connection();
    // Column a has no declared type, so SQLite keeps each value in the storage class it was
    // written with instead of converting it.
    connection.Exec(QStringLiteral("CREATE TABLE v (n INTEGER PRIMARY KEY, a)"));
    // These are SQL literals, quotes included: bare numbers become INTEGER or REAL, quoted ones
    // TEXT, and X'00FF' a BLOB. Among the edge cases, 3000000000 exceeds a 32-bit int
    // (2147483647), the number of twenty nines exceeds 64 bits, and 2024-02-30 is no date.
    const char *values[] = {
        "42",
        "-7",
        "3000000000",
        "12.345",
        "99999999999999999999.0",
        "'1234.50'",
        "' 42 '",
        "'abc'",
        "NULL",
        "X'00FF'",
        "'2024-02-29 10:00:00.000'",
        "'2024-02-29'",
        "'2024-02-30'",
        "'  2024-03-01'",
        "'2024-03-01T08:15'",
        "'zażółć gęślą jaźń'",
    };
    // The literal is pasted into the statement because the engine has to choose its type; bound as
    // strings, all the values would arrive as text.
    for (const char *value : values)
        connection.Exec(
            QStringLiteral("INSERT INTO v (a) VALUES (%1)").arg(QString::fromUtf8(value)));

    // The generic result is the reference for both passes. n numbers the rows as they were
    // inserted, so ordering by it keeps row number and index in values the same.
    const TDbResultSet generic = connection.Query(QStringLiteral("SELECT a, n FROM v ORDER BY n"));
    ASSERT_EQ(generic.RowCount(), qsizetype(std::size(values)));
    for (int pass = 0; pass < 2; ++pass) {
        // The engine's own rows, then the rows of a session that only answers whole results.
        TDbConnection scripted;
        const auto script = std::make_shared<TFakeDbScript>();
        // The fake session replays the very rows of the reference, so in the second pass a
        // difference can come only from how whole results are presented row by row.
        script->AnswerRows(QStringLiteral("FROM v"), generic.Columns, generic.Rows);
        OpenFakeConnection(scripted, script);
        TDbConnection &reader = pass == 0 ? connection : scripted;
        qsizetype row = 0;
        reader.QueryRows(QStringLiteral("SELECT a, n FROM v ORDER BY n"), {},
                         [&](const IDbRow &ARow) {
                             // Inside the lambda a failed ASSERT leaves only this call of the
                             // visitor, not the test; it still keeps the lines below from reading
                             // past the end of the reference.
                             ASSERT_LT(row, generic.RowCount());
                             const TGenericRow expected(generic.Rows.at(row));
                             EXPECT_EQ(ARow.ColumnCount(), 2);
                             // Column names are found regardless of case and an unknown one gives
                             // -1, unlike the lookup by name in a whole result, which raises.
                             EXPECT_EQ(ARow.ColumnIndex(QStringLiteral("N")), 1);
                             EXPECT_EQ(ARow.ColumnIndex(QStringLiteral("b")), -1);
                             EXPECT_EQ(RowReads(ARow, 0), RowReads(expected, 0))
                                 << values[row] << " pass " << pass;
                             EXPECT_EQ(ARow.Value(0), generic.Rows.at(row).at(0)) << values[row];
                             EXPECT_TRUE(ARow.IsNull(5)) << "no such column";
                             ++row;
                         });
        // Without this count a reader that never called the visitor would pass, as the checks
        // above would not run.
        EXPECT_EQ(row, generic.RowCount()) << "pass " << pass;
    }

    // A visitor that raises ends the query; the statement lets go of the file, so another
    // connection can write, and the same query runs again.
    EXPECT_THROW(
        connection.QueryRows(QStringLiteral("SELECT a, n FROM v ORDER BY n"), {},
                             [](const IDbRow &) { throw EConvertError(QStringLiteral("x")); }),
        EConvertError);
    TdmDatabase other;
    ASSERT_TRUE(other.Connect(db.Params())) << qPrintable(other.LastError());
    // Takes away the first row, which is why the repeated query below has to count 15 rows and not
    // 16.
    EXPECT_EQ(other.UniConnection().Exec(QStringLiteral("DELETE FROM v WHERE n = 1")), 1);
    int again = 0;
    connection.QueryRows(QStringLiteral("SELECT a, n FROM v ORDER BY n"), {},
                         [&again](const IDbRow &) { ++again; });
    EXPECT_EQ(again, int(std::size(values)) - 1);
}

TEST(DatabaseModule, MissingFileWrongProviderAndDamagedFileFailWithTheirMessages)
{
    TTestFolder folder;
    const QString missing = folder.FilePath(QStringLiteral("brak.db"));
    TdmDatabase module;

    // SQLite can create a missing file when it opens it; here the connection has to be refused
    // and, as checked below, no empty database may be left behind.
    EXPECT_FALSE(module.Connect(SqliteParams(missing)));
    EXPECT_EQ(module.LastError(), Text("Nie znaleziono pliku bazy danych %1.").arg(missing));
    EXPECT_FALSE(QFile::exists(missing));

    TDbConnectionParams other = SqliteParams(missing);
    other.Provider = QStringLiteral("Oracle");
    EXPECT_FALSE(module.Connect(other));
    EXPECT_EQ(
        module.LastError(),
        Text("Provider \"Oracle\" nie jest dostępny. Sprawdź instalację UniDAC i uDatabase."));

    other.Provider = QStringLiteral("SQL Server Compact");
    EXPECT_FALSE(module.Connect(other));
    EXPECT_EQ(
        module.LastError(),
        Text(
            "Provider \"SQL Server Compact\" nie jest dostępny. Sprawdź instalację UniDAC i uDatabase."));
    EXPECT_FALSE(QFile::exists(missing));

    // 4096 bytes of "x" have no SQLite header. SQLite reads a file only when it first needs its
    // contents, so opening alone would succeed and the damage has to be found by a first read
    // during Connect.
    const QString notDatabase = folder.FilePath(QStringLiteral("tekst.db"));
    {
        QFile file(notDatabase);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    EXPECT_FALSE(module.Connect(SqliteParams(notDatabase)));
    // Only the beginning is compared, because the text after the colon is not fixed by this test.
    EXPECT_TRUE(
        module.LastError().startsWith(Text("Nie można otworzyć bazy danych %1: ").arg(notDatabase)))
        << module.LastError().toStdString();
    EXPECT_EQ(QFileInfo(notDatabase).size(), 4096);
    EXPECT_FALSE(module.IsConnected());

    // The file name travels inside a URI: characters that mean something there stay the
    // file's own.
    const QString created = folder.FilePath(Text("nowy ąę #1?x=%20/Kolvarina.db"));
    // In a URI, # would begin the fragment, ? the query, and %20 would turn into a space. The
    // folder does not exist yet either, so opening with creation allowed has to make it as well.
    EXPECT_TRUE(module.Connect(SqliteParams(created, true))) << module.LastError().toStdString();
    EXPECT_TRUE(QFile::exists(created));
    // Lists the whole folder, so a file created under a name cut at # or ? would show up as an
    // extra entry.
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{Text("nowy ąę #1?x=%20"), QStringLiteral("tekst.db")}));
}

TEST(DatabaseModule, ConnectClosesThePreviousConnectionFirst)
{
    TTestSqliteDatabase first;
    TTestSqliteDatabase second;
    TdmDatabase module;
    ASSERT_TRUE(module.Connect(first.Params()));
    module.UniConnection().Exec(QStringLiteral("CREATE TABLE tylko_pierwsza (a INTEGER)"));
    // Left open on purpose: connecting to the second file has to end this transaction and not
    // carry it over.
    module.StartTransaction();
    module.UniConnection().Exec(QStringLiteral("INSERT INTO tylko_pierwsza VALUES (1)"));
    ASSERT_TRUE(module.Connect(second.Params()));
    EXPECT_FALSE(module.InTransaction());
    EXPECT_EQ(module
                  .GetValue(QStringLiteral(
                      "SELECT COUNT(*) FROM sqlite_master WHERE name = 'tylko_pierwsza'"))
                  .toInt(),
              0);
    ASSERT_TRUE(module.Connect(first.Params()));
    // The table was created before the transaction and remains, but the uncommitted row is gone:
    // closing the connection took it back.
    EXPECT_EQ(module.GetValue(QStringLiteral("SELECT COUNT(*) FROM tylko_pierwsza")).toInt(), 0);
    module.Disconnect();
    // Disconnecting twice is allowed; the second call finds nothing to close.
    module.Disconnect();
    EXPECT_FALSE(module.IsConnected());
}

TEST(DatabaseModule, AnswersProviderFacts)
{
    QStringList names;
    TdmDatabase::GetProgramProviderNames(names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("SQL Server Compact"),
                                  QStringLiteral("SQL Server"), QStringLiteral("SQLite")}));
    TdmDatabase::GetAllProviderNames(names);
    EXPECT_THAT(names, Includes(QStringLiteral("SQL Server Compact")));
    EXPECT_TRUE(TdmDatabase::IsProviderAvailable(QStringLiteral("sql server")));
    // The program lists this provider by name, yet it cannot be used here, so being listed and
    // being available are separate questions.
    EXPECT_FALSE(TdmDatabase::IsProviderAvailable(QStringLiteral("SQL Server Compact")));
    EXPECT_TRUE(TdmDatabase::IsFileProvider(QStringLiteral("sqlite")));
    EXPECT_FALSE(TdmDatabase::SupportsWindowsAuthentication(QStringLiteral("SQL Server Compact")));
    EXPECT_TRUE(TdmDatabase::SupportsServerList(QStringLiteral("SQL Server")));
    EXPECT_FALSE(TdmDatabase::SupportsServerList(QStringLiteral("SQLite")));
    EXPECT_TRUE(TdmDatabase::SupportsDatabaseList(QStringLiteral("SQL Server")));
    EXPECT_FALSE(TdmDatabase::SupportsDatabaseList(QStringLiteral("PostgreSQL")));
    EXPECT_EQ(TdmDatabase::UniProviderName(QStringLiteral("SQL Server Compact")),
              QStringLiteral("SQL Server"));

    QString error;
    // The old entry proves that a failed call empties the list, so a caller never shows servers
    // from an earlier answer.
    names = QStringList{QStringLiteral("stare")};
    EXPECT_FALSE(TdmDatabase::GetServerList(QStringLiteral("SQLite"), names, error));
    EXPECT_EQ(error, Text("Typ bazy \"SQLite\" nie obsługuje wyszukiwania serwerów."));
    EXPECT_TRUE(names.isEmpty());
    EXPECT_FALSE(TdmDatabase::GetServerList(QStringLiteral("Oracle"), names, error));
    EXPECT_EQ(error, Text("Provider \"Oracle\" nie jest dostępny."));

    TDbConnectionParams params;
    params.Provider = QStringLiteral("SQLite");
    EXPECT_FALSE(TdmDatabase::GetDatabaseList(params, names, error));
    EXPECT_EQ(error, Text("Dla typu bazy \"SQLite\" nie można pobrać listy baz danych."));
    params.Provider = QStringLiteral("SQL Server");
    // A server name of blanks alone counts as missing and is refused with a message of its own.
    params.Server = QStringLiteral("  ");
    EXPECT_FALSE(TdmDatabase::GetDatabaseList(params, names, error));
    EXPECT_EQ(error, Text("Podaj serwer, aby pobrać listę baz danych."));
}

TEST(DatabaseModule, ChecksNamesAgainstValuesBeforeSendingAnything)
{
    TdmDatabase module;
    auto script = std::make_shared<TFakeDbScript>();
    OpenFakeConnection(module.UniConnection(), script);
    try {
        // Two names but one value: the lengths are compared first, so the empty call list below
        // shows that no half-bound statement went out.
        module.ExecSQL(QStringLiteral("UPDATE t SET a = :a WHERE b = :b"),
                       {QStringLiteral("a"), QStringLiteral("b")}, {1});
        FAIL() << "mismatched lists must raise";
    } catch (const EAppError &e) {
        EXPECT_EQ(e.Message(), Text("Liczba nazw parametrów różni się od liczby wartości."));
    }
    EXPECT_TRUE(script->Calls.isEmpty());

    script->AnswerRows(QStringLiteral("SELECT"), {QStringLiteral("a")}, {});
    // The lists match in length, but the statement mentions only :b, so c has to be left out
    // before sending. The scripted answer has a column and no rows, which reads as null.
    EXPECT_TRUE(module
                    .GetValue(QStringLiteral("SELECT a FROM t WHERE b = :b"),
                              {QStringLiteral("b"), QStringLiteral("c")}, {2, 3})
                    .isNull());
    ASSERT_EQ(script->Calls.size(), 1);
    ASSERT_EQ(script->Calls.first().Params.size(), 1);
    EXPECT_EQ(script->Calls.first().Params.first().Name, QStringLiteral("b"));
}

TEST(DatabaseModule, BuildsSqlServerConnectionStringsWithQuotedValues)
{
    TDbConnectionParams params = ServerParams();
    // Braces around a value keep the semicolon in the password from ending it. The opening brace
    // inside needs no escape; in ODBC only a closing one would have to be doubled.
    EXPECT_EQ(
        TDbConnectionFactory::SqlServerConnectionString(params, params.Database),
        Text(
            "DRIVER={FreeTDS};SERVER={PC1\\SQLEXPRESS};PORT=1433;DATABASE={Kolvarina};UID={sa};PWD={Tajne{Hasło;1};TDS_Version=7.4;ClientCharset=UTF-8"));
    params.Port = 0;
    params.WindowsAuthentication = true;
    // Port 0 and an empty database name leave their parts out entirely, and Windows authentication
    // replaces UID and PWD with Trusted_Connection.
    EXPECT_EQ(
        TDbConnectionFactory::SqlServerConnectionString(params, QString()),
        QStringLiteral(
            "DRIVER={FreeTDS};SERVER={PC1\\SQLEXPRESS};Trusted_Connection=Yes;TDS_Version=7.4;ClientCharset=UTF-8"));
    const TDbSessionRequest request = TDbConnectionFactory::BuildRequest(params);
    EXPECT_EQ(request.Engine, TDbEngine::SqlServer);
    // The parameters still hold a password, but with Windows authentication it must not travel on
    // in the request.
    EXPECT_TRUE(request.Password.isEmpty());
    // In ODBC a timeout of zero means waiting without limit, so both have to be positive.
    EXPECT_GT(request.LoginTimeoutSeconds, 0);
    EXPECT_GT(request.QueryTimeoutSeconds, 0);
}

TEST(DatabaseModule, OpensSqlServerThroughTheFactoryAndKeepsThePasswordOutOfErrors)
{
    TFakeSqlServer server;
    TdmDatabase module;
    ASSERT_TRUE(module.Connect(ServerParams())) << module.LastError().toStdString();
    ASSERT_EQ(server.Requests.size(), 1);
    EXPECT_THAT(server.Requests.first().ConnectionString,
                Includes(QStringLiteral("DATABASE={Kolvarina}")));
    EXPECT_EQ(module.UniConnection().ProviderName(), QStringLiteral("SQL Server"));

    module.Disconnect();
    EXPECT_TRUE(server.Script->Closed);

    // A real driver fails at once when no server listens; its text never carries the password.
    TDbConnectionParams params = ServerParams();
    params.Server = QStringLiteral("127.0.0.1");
    params.Port = 1;
    // An empty opener takes the fake out of the way, so the next Connect goes through the real
    // driver.
    TDbConnectionFactory::SetSessionOpenerForTests({});
    TdmDatabase real;
    EXPECT_FALSE(real.Connect(params));
    // Checked before the password, because an empty message would pass that check without proving
    // anything.
    EXPECT_FALSE(real.LastError().isEmpty());
    EXPECT_THAT(real.LastError(), testing::Not(Includes(params.Password)));
}

TEST(DatabaseModule, ListsDatabasesOnTheServerCatalog)
{
    TFakeSqlServer server;
    // The script answers a query containing this fragment, with names out of order and one
    // repeated in another case.
    server.Script->AnswerRows(QStringLiteral("sys.databases"), {QStringLiteral("name")},
                              {{QStringLiteral("model")},
                               {QStringLiteral("Kolvarina")},
                               {QStringLiteral("kolvarina")},
                               {QStringLiteral("master")}});
    QStringList names;
    QString error;
    ASSERT_TRUE(TdmDatabase::GetDatabaseList(ServerParams(), names, error)) << error.toStdString();
    // The names come back sorted, and of Kolvarina and kolvarina only the first spelling remains.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Kolvarina"), QStringLiteral("master"),
                                  QStringLiteral("model")}));
    ASSERT_EQ(server.Requests.size(), 1);
    // The parameters name Kolvarina, but the list is asked for on master, so it can be fetched
    // even when the chosen database does not exist.
    EXPECT_THAT(server.Requests.first().ConnectionString,
                Includes(QStringLiteral("DATABASE={master}")));
    EXPECT_TRUE(server.Script->Closed);

    // From here on opening fails. The names still hold the previous answer, so the last check
    // shows that an error empties them.
    server.OpenError = QStringLiteral("Login failed for user 'sa'.");
    EXPECT_FALSE(TdmDatabase::GetDatabaseList(ServerParams(), names, error));
    EXPECT_EQ(error,
              QStringLiteral("Nie można pobrać listy baz danych: Login failed for user 'sa'."));
    EXPECT_TRUE(names.isEmpty());
}

TEST(DatabaseModule, OpensSeparateConnectionsForBackgroundWork)
{
    TTestSqliteDatabase db;
    db.Connection().Exec(QStringLiteral("CREATE TABLE t (a INTEGER)"));
    std::unique_ptr<TDbConnection> own = TdmDatabase::NewConnection(db.Params());
    own->Exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    // The insert ran without a transaction and is therefore committed at once, which makes it
    // visible to the other connection.
    EXPECT_EQ(db.Connection().Value(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 1);
    // SQLite keeps collations per connection, so a separate connection has to get the Polish ones
    // again; without them this query would fail.
    EXPECT_EQ(own->Value(Text("SELECT 'Ą' = 'ą' COLLATE POLISH_CI")).toInt(), 1);

    TDbConnectionParams compact = db.Params();
    compact.Provider = QStringLiteral("SQL Server Compact");
    try {
        TdmDatabase::NewConnection(compact);
        FAIL() << "Compact must be refused";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.Message(),
                  Text("Osobne połączenie w tle nie obsługuje bazy SQL Server Compact."));
    }
}

TEST(DatabaseModule, ConnectsByConnectString)
{
    TTestSqliteDatabase db;
    TdmDatabase module;
    // The file name is quoted here and bare in the next call. That one fails, but its message
    // names the full path, so both forms are read correctly.
    ASSERT_TRUE(module.ConnectByString(
        QStringLiteral("Provider Name=SQLite;Database=\"%1\";Login Prompt=False")
            .arg(db.FileName())))
        << module.LastError().toStdString();
    EXPECT_EQ(module.UniConnection().Database(), db.FileName());
    EXPECT_FALSE(module.ConnectByString(QStringLiteral("Provider Name=SQLite;Database=%1")
                                            .arg(db.Folder().FilePath(QStringLiteral("brak.db")))));
    EXPECT_EQ(module.LastError(), Text("Nie znaleziono pliku bazy danych %1.")
                                      .arg(db.Folder().FilePath(QStringLiteral("brak.db"))));
}

TEST(DatabaseModule, WritesLogRowsAsTheLogsSink)
{
    TTestSqliteDatabase db;
    db.Connection().Exec(QStringLiteral(
        "CREATE TABLE dziennik (id INTEGER PRIMARY KEY, czas TIMESTAMP NOT NULL, poziom VARCHAR(20) NOT NULL, program VARCHAR(100), komputer VARCHAR(100), uzytkownik_windows VARCHAR(100), tresc TEXT)"));
    TdmDatabase &module = db.Database();
    EXPECT_TRUE(module.IsConnected());
    EXPECT_FALSE(module.InTransaction());
    module.StartTransaction();
    EXPECT_TRUE(module.InTransaction());
    module.Rollback();
    // Polish letters, a line break and padded milliseconds are the parts most easily damaged on
    // the way to the table; each is read back below.
    const TLogRow row{QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)),
                      Text("BŁĄD"),
                      QStringLiteral("Kolvarina"),
                      QStringLiteral("PC1"),
                      QStringLiteral("anna"),
                      Text("Wiersz 1\r\nWiersz 2")};
    module.InsertLogRow(row);
    const TDbResultSet set =
        module.OpenQuery(QStringLiteral("SELECT czas, poziom, tresc FROM dziennik"));
    ASSERT_EQ(set.RowCount(), 1);
    EXPECT_EQ(set.Value(0, QStringLiteral("czas")).toString(),
              QStringLiteral("2024-01-02 03:04:05.006"));
    EXPECT_EQ(set.Value(0, QStringLiteral("poziom")).toString(), Text("BŁĄD"));
    EXPECT_EQ(set.Value(0, QStringLiteral("tresc")).toString(), row.Text);
}

TEST(DatabaseModule, KeepsLogRowsOutOfTheCallersTransaction)
{
    TTestSqliteDatabase db;
    TDbMigrator migrator;
    RegisterLogMigrations(migrator);
    QString error;
    ASSERT_TRUE(migrator.Migrate(&db.Connection(), error)) << error.toStdString();
    TLogger::SetConnection(&db.Database());
    const auto rows = [&db] {
        return db.Connection().Value(QStringLiteral("SELECT COUNT(*) FROM dziennik")).toInt();
    };

    EXPECT_TRUE(TLogger::Info(QStringLiteral("Przed transakcją")));
    EXPECT_EQ(rows(), 1);
    // Two levels are opened. The Commit below ends only the inner one, so the entry has to go on
    // waiting until the outer level ends.
    db.Connection().StartTransaction();
    db.Connection().StartTransaction();
    // The entry counts as accepted although it is not in the table yet, as the unchanged count of
    // 1 after the inner Commit shows.
    EXPECT_TRUE(TLogger::Info(QStringLiteral("W transakcji")));
    db.Connection().Commit();
    EXPECT_EQ(rows(), 1);
    // The work is rolled back; the entry written meanwhile still reaches the table.
    db.Connection().Rollback();
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(db.Connection()
                  .Value(QStringLiteral("SELECT tresc FROM dziennik ORDER BY id DESC"))
                  .toString(),
              QStringLiteral("W transakcji"));
}

namespace {

// SQLite calls this just before it commits. The result must stay 0, as any other value would turn
// the commit into a rollback.
int CountCommit(void *ACount)
{
    ++*static_cast<int *>(ACount);
    return 0;
}

} // namespace

TEST(DatabaseModule, LogRowsOfATransactionGoToDiskWithItsCommit)
{
    TTestSqliteDatabase db;
    TDbMigrator migrator;
    RegisterLogMigrations(migrator);
    QString error;
    ASSERT_TRUE(migrator.Migrate(&db.Connection(), error)) << error.toStdString();
    TDbConnection &connection = db.Connection();
    connection.Exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    connection.Exec(QStringLiteral("CREATE TABLE rodzic (id INTEGER PRIMARY KEY)"));
    // A deferred foreign key is checked at COMMIT and not at the INSERT, which gives the test a
    // commit that the engine itself refuses.
    connection.Exec(QStringLiteral(
        "CREATE TABLE dziecko (id INTEGER PRIMARY KEY, id_rodzic INTEGER REFERENCES rodzic(id) "
        "DEFERRABLE INITIALLY DEFERRED)"));
    TLogger::SetConnection(&db.Database());
    auto *handle = static_cast<sqlite3 *>(connection.Session().SqliteHandle());
    ASSERT_NE(handle, nullptr);
    int commits = 0;
    // Installed after the migration and the tables, so their commits are not counted.
    sqlite3_commit_hook(handle, CountCommit, &commits);
    // Declared after commits and db, so it runs before either is destroyed and the engine is not
    // left with a pointer to a dead counter.
    const auto hookOff = qScopeGuard([handle] { sqlite3_commit_hook(handle, nullptr, nullptr); });
    const auto rows = [&connection](const char *AText) {
        return connection
            .Value(QStringLiteral("SELECT COUNT(*) FROM dziennik WHERE tresc = :t"),
                   {{QStringLiteral("t"), QString::fromUtf8(AText)}})
            .toInt();
    };

    // The work and the lines about it: one durable transaction, not one per line after it.
    connection.StartTransaction();
    connection.Exec(QStringLiteral("INSERT INTO rodzic (id) VALUES (1)"));
    EXPECT_TRUE(TLogger::Info(QStringLiteral("Dodano rodzica")));
    EXPECT_TRUE(TLogger::Info(QStringLiteral("Dodano go naprawdę")));
    connection.Commit();
    // The insert and its two log lines share a single commit; writing the lines after it would
    // make the count 2 or 3.
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(rows("Dodano rodzica"), 1);
    EXPECT_EQ(rows("Dodano go naprawdę"), 1);

    // A COMMIT the engine refuses takes the work back; the lines written before it wait
    // again and still reach the table, each once.
    commits = 0;
    connection.StartTransaction();
    // Parent 7 does not exist, as only 1 was added, yet the insert succeeds because the check
    // waits for COMMIT.
    connection.Exec(QStringLiteral("INSERT INTO dziecko (id, id_rodzic) VALUES (1, 7)"));
    EXPECT_TRUE(TLogger::Info(QStringLiteral("Dodano dziecko")));
    EXPECT_THROW(connection.Commit(), EDbError);
    // After such a refusal SQLite leaves the transaction open, so Commit has to roll it back
    // itself before it raises; otherwise later work would land in the failed transaction.
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_EQ(connection.Value(QStringLiteral("SELECT COUNT(*) FROM dziecko")).toInt(), 0);
    EXPECT_EQ(rows("Dodano dziecko"), 1);
    // SQLite checks deferred keys before it calls the hook, so the refused commit is not counted
    // and the single one belongs to the log line.
    EXPECT_EQ(commits, 1) << "the line alone, after the refused commit";
    TLogger::ClearConnection(&db.Database());
}
