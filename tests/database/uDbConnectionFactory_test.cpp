#include "BackupWorker.h"
#include "support/database/TdsTestServer.h"
#include "support/database/TestDatabase.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QScopeGuard>

#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

// SQL Server through the real ODBC stack: Qt's ODBC driver, the driver manager and FreeTDS,
// against the scripted server on 127.0.0.1, which tells what it received.

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

QJsonObject LastLogin(const TTdsTestServer &AServer)
{
    const QList<QJsonObject> logins = AServer.Logins();
    return logins.isEmpty() ? QJsonObject() : logins.last();
}

} // namespace

class SqlServerSession : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FServer.IsRunning()) << FServer.Error().toStdString(); }

    std::unique_ptr<TDbConnection> Open(const TDbOpenOptions &AOptions = {})
    {
        return TDbConnectionFactory::NewConnection(FServer.Params(), AOptions);
    }

    TTdsTestServer FServer;
};

TEST_F(SqlServerSession, TheServerReadsTheLoginAsTheConnectionGaveIt)
{
    struct TCase
    {
        const char *User;
        const char *Password;
        const char *Database;
    };
    const TCase cases[] = {
        {"kolvarina", "Haslo-123", "Kolvarina"},
        {"Jan Kowalski", "Zażółć gęślą jaźń", "Księgowość 2024"},
        {"a;b=c", ";Database=master;", "{Baza;PWD=x"},
        {"sa", " spacje na końcach ", "baza'\"[]"},
    };
    for (const TCase &c : cases) {
        TdmDatabase database;
        TDbConnectionParams params =
            FServer.Params(Text(c.Database), Text(c.User), Text(c.Password));
        ASSERT_TRUE(database.Connect(params)) << database.LastError().toStdString();
        const QJsonObject login = LastLogin(FServer);
        EXPECT_EQ(login.value(QStringLiteral("user")).toString(), Text(c.User));
        EXPECT_EQ(login.value(QStringLiteral("password")).toString(), Text(c.Password));
        EXPECT_EQ(login.value(QStringLiteral("database")).toString(), Text(c.Database));
        EXPECT_EQ(login.value(QStringLiteral("server")).toString(), QStringLiteral("127.0.0.1"));
    }
    EXPECT_EQ(FServer.Logins().size(), std::size(cases));
}

TEST_F(SqlServerSession, ValuesTheDriverWouldMisreadAreRefusedBeforeAnythingIsSent)
{
    struct TCase
    {
        const char *Server;
        const char *Database;
        const char *User;
        const char *Password;
        const char *Message;
    };
    const TCase cases[] = {
        {"127.0.0.1", "Kolvarina", "sa", "x};Database=master;",
         "Hasło nie może zawierać znaku \"}\": sterownik ODBC serwera SQL Server (FreeTDS) nie przekazuje go poprawnie."},
        {"127.0.0.1", "Kolvarina", "sa", "Tajne}Hasło",
         "Hasło nie może zawierać znaku \"}\": sterownik ODBC serwera SQL Server (FreeTDS) nie przekazuje go poprawnie."},
        {"127.0.0.1", "Kolvarina", "sa", "haslo.DSN",
         "Hasło nie może zawierać tekstu \".dsn\": sterownik ODBC wziąłby połączenie za plik źródła danych."},
        {"127.0.0.1", "Kolvarina", "jan}", "Haslo-123",
         "Nazwa użytkownika nie może zawierać znaku \"}\": sterownik ODBC serwera SQL Server (FreeTDS) nie przekazuje go poprawnie."},
        {"127.0.0.1", "Baza.dsn", "sa", "Haslo-123",
         "Nazwa bazy danych nie może zawierać tekstu \".dsn\": sterownik ODBC wziąłby połączenie za plik źródła danych."},
        {"127.0.0.1};UID={sa", "Kolvarina", "jan", "Haslo-123",
         "Nazwa serwera nie może zawierać znaku \"}\": sterownik ODBC serwera SQL Server (FreeTDS) nie przekazuje go poprawnie."},
    };
    for (const TCase &c : cases) {
        TdmDatabase database;
        TDbConnectionParams params =
            FServer.Params(Text(c.Database), Text(c.User), Text(c.Password));
        params.Server = Text(c.Server);
        EXPECT_FALSE(database.Connect(params)) << c.Password;
        EXPECT_EQ(database.LastError(), Text(c.Message));
    }
    EXPECT_TRUE(FServer.Events().isEmpty());
}

TEST_F(SqlServerSession, ReadsEveryResultOfABatchToTheEnd)
{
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
    ASSERT_EQ(result.Sets.size(), 2);
    EXPECT_EQ(result.Sets.at(0).Columns,
              (QStringList{QStringLiteral("id"), QStringLiteral("nazwa")}));
    ASSERT_EQ(result.Sets.at(0).RowCount(), 2);
    EXPECT_EQ(TDbValue::ToInt(result.Sets.at(0).Value(1, QStringLiteral("id"))), 2);
    EXPECT_EQ(result.Sets.at(0).Value(0, QStringLiteral("nazwa")).toString(), Text("Pierwszy"));
    EXPECT_TRUE(result.Sets.at(0).Value(1, QStringLiteral("nazwa")).isNull());
    EXPECT_EQ(TDbValue::ToMoney(result.Sets.at(1).Value(0, QStringLiteral("kwota"))).Raw(),
              -12345600);
    EXPECT_EQ(TDbValue::ToDateTime(result.Sets.at(1).Value(0, QStringLiteral("czas"))),
              QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 125)));
    EXPECT_TRUE(FServer.Unexpected().isEmpty());
}

TEST_F(SqlServerSession, ReadsTextsWholeWhateverTheirLength)
{
    // Polish letters take two bytes in UTF-8: forty of them overflow a column of fifty.
    const QString polish = QString(40, QChar(0x142));
    const QString longText = QString::fromUtf8("Zażółć gęślą jaźń, ").repeated(700);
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
    EXPECT_FALSE(set.Value(0, QStringLiteral("pusty")).isNull());
    EXPECT_TRUE(set.Value(0, QStringLiteral("pusty")).toString().isEmpty());
    EXPECT_TRUE(set.Value(0, QStringLiteral("brak")).isNull());
    EXPECT_EQ(set.Rows.at(1),
              (QVariantList{2, Text("ą"), Text("ę"), 8, QStringLiteral("x"), QStringLiteral("y")}));

    // Row by row, as the repositories read, the same values.
    QList<QVariantList> rows;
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
    FServer.Answer(batch,
                   {TTdsTestServer::RowCount(2), TTdsTestServer::Value(QStringLiteral("int"), 1),
                    TTdsTestServer::Error(QStringLiteral("Invalid column name 'x'."), 207)});
    FServer.Answer(QStringLiteral("SELECT 2 AS d"),
                   {TTdsTestServer::Value(QStringLiteral("int"), 2)});
    const std::unique_ptr<TDbConnection> connection = Open();
    try {
        connection->ExecBatch(batch);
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
    const auto value = [&params](int AIndex) {
        return params.at(AIndex).toObject().value(QStringLiteral("value"));
    };
    EXPECT_EQ(value(0).toString(), Text("Zażółć gęślą jaźń"));
    EXPECT_EQ(value(1).toInteger(), -7);
    EXPECT_EQ(value(2).toInteger(), qint64(1) << 40);
    EXPECT_EQ(value(3).toDouble(), 2.5);
    EXPECT_TRUE(value(4).isNull());
    EXPECT_EQ(value(5).toInteger(), 1);
    EXPECT_EQ(value(6).toString(), QStringLiteral("2024-02-29T23:59:58.125"));
    EXPECT_EQ(value(7).toString(), QStringLiteral("-1234.57"));
}

TEST_F(SqlServerSession, AStatementThatOutlivesItsTimeOutIsCancelled)
{
    FServer.Hang(QStringLiteral("WAITFOR DELAY '00:10:00'"), 60);
    FServer.Answer(QStringLiteral("SELECT 1 AS a"),
                   {TTdsTestServer::Value(QStringLiteral("int"), 1)});
    TDbOpenOptions options;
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
    EXPECT_EQ(FServer.Events(QStringLiteral("attention")).size(), 1);
    EXPECT_EQ(TDbValue::ToInt(connection->Value(QStringLiteral("SELECT 1 AS a"))), 1);
}

TEST_F(SqlServerSession, StatementsRunUnderTheDefaultTimeOut)
{
    FServer.Answer(QStringLiteral("SELECT 1 AS a"),
                   {TTdsTestServer::Value(QStringLiteral("int"), 1)});
    EXPECT_EQ(TDbConnectionFactory::BuildRequest(FServer.Params()).QueryTimeoutSeconds, 300);
    EXPECT_EQ(TDbValue::ToInt(Open()->Value(QStringLiteral("SELECT 1 AS a"))), 1);
}

TEST_F(SqlServerSession, TheServersLoginErrorIsShownWithThePasswordMasked)
{
    FServer.SetLoginError(QStringLiteral("Login failed for user 'sa' with password 'Sekret-99'."));
    TdmDatabase database;
    EXPECT_FALSE(database.Connect(FServer.Params(QStringLiteral("Kolvarina"), QStringLiteral("sa"),
                                                 QStringLiteral("Sekret-99"))));
    EXPECT_TRUE(database.LastError().contains(
        QStringLiteral("Login failed for user 'sa' with password '***'.")))
        << database.LastError().toStdString();
}

TEST(SqlServerPasswordMask, MasksOnlyWholeOccurrencesAndThePasswordField)
{
    struct TCase
    {
        const char *Text;
        const char *Password;
        const char *Masked;
    };
    const TCase cases[] = {
        {"Timeout expired", "x", "Timeout expired"},
        {"Timeout expired", "pire", "Timeout expired"},
        {"Login failed: 'Tajne1' is wrong", "Tajne1", "Login failed: '***' is wrong"},
        {"Tajne1 Tajne1x Tajne1", "Tajne1", "*** Tajne1x ***"},
        {"bad string DRIVER={FreeTDS};UID={a};PWD={x};TDS_Version=7.4", "x",
         "bad string DRIVER={FreeTDS};UID={a};PWD=***;TDS_Version=7.4"},
        {"pwd=abc;uid=b", "abc", "pwd=***;uid=b"},
        {"-- !!! --", "!!!", "-- !!! --"},
        {"kod: --!!!!--", "!!!!", "kod: --***--"},
        {"no password", "", "no password"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TDbConnectionFactory::MaskPassword(Text(c.Text), Text(c.Password)),
                  Text(c.Masked))
            << c.Text;
}

TEST_F(SqlServerSession, AnUnknownProviderIsRefusedByName)
{
    TdmDatabase database;
    TDbConnectionParams params = FServer.Params();
    params.Provider = QStringLiteral("Oracle");
    EXPECT_FALSE(database.ConnectByString(
        QStringLiteral("Provider Name=Oracle;Server=127.0.0.1;Port=%1;Database=Kolvarina;"
                       "User ID=sa;Password=Haslo-123")
            .arg(FServer.Port())));
    EXPECT_EQ(database.LastError(), Text("Nieznany typ bazy danych \"Oracle\"."));
    try {
        TDbConnectionFactory::NewConnection(params);
        ADD_FAILURE() << "an unknown provider was opened";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.Message(), Text("Nieznany typ bazy danych \"Oracle\"."));
    }
    EXPECT_TRUE(FServer.Logins().isEmpty());
}

TEST(SqlServerDriver, WithoutTheFreeTdsDriverSqlServerIsNotAvailable)
{
    ASSERT_TRUE(TDbConnectionFactory::IsOdbcDriverInstalled());
    QStringList names;
    TdmDatabase::GetProviderNames(names);
    EXPECT_TRUE(names.contains(QStringLiteral("SQL Server")));

    TDbConnectionFactory::SetOdbcDriverNameForTests(QStringLiteral("KolvarinaBrakSterownika"));
    EXPECT_FALSE(TDbConnectionFactory::IsOdbcDriverInstalled());
    TdmDatabase::GetProviderNames(names);
    EXPECT_FALSE(names.contains(QStringLiteral("SQL Server")));
    EXPECT_FALSE(TdmDatabase::IsProviderAvailable(QStringLiteral("SQL Server")));
    TDbConnectionParams params;
    params.Provider = QStringLiteral("SQL Server");
    params.Server = QStringLiteral("127.0.0.1");
    TdmDatabase database;
    EXPECT_FALSE(database.Connect(params));
    EXPECT_EQ(
        database.LastError(),
        Text(
            "Provider \"SQL Server\" nie jest dostępny. Sprawdź instalację UniDAC i uDatabase. Brak sterownika ODBC \"KolvarinaBrakSterownika\" (pakiet tdsodbc) na liście sterowników systemu."));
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
    const auto restore = qScopeGuard([] { TDbConnectionFactory::SetOdbcDriverNameForTests({}); });
    const int reads = TDbConnectionFactory::OdbcDriverListReads();

    TdmDatabase module;
    ASSERT_TRUE(module.Connect(SqliteParams(file))) << module.LastError().toStdString();
    EXPECT_TRUE(TdmDatabase::IsProviderAvailable(QStringLiteral("sqlite")));
    EXPECT_EQ(TDbConnectionFactory::OdbcDriverListReads(), reads);

    EXPECT_FALSE(TdmDatabase::IsProviderAvailable(QStringLiteral("SQL Server")));
    EXPECT_EQ(TDbConnectionFactory::OdbcDriverListReads(), reads + 1);
}

namespace {

QByteArray FileBytes(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString &AFileName, const QByteArray &ABytes)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(ABytes), ABytes.size());
}

QString OpenError(const QString &AFileName)
{
    try {
        TDbConnectionFactory::NewConnection(SqliteParams(AFileName));
    } catch (const EDbError &e) {
        return e.Message();
    }
    return QString();
}

} // namespace

namespace {} // namespace

TEST(SqliteFile, ADamagedFileIsNamedInPolishAndLeftAsItIs)
{
    TTestSqliteDatabase database;
    FillFourHundredRows(database.Connection(), QStringLiteral("wpis"));
    database.Database().Disconnect();
    const QByteArray good = FileBytes(database.FileName());
    ASSERT_GT(good.size(), 8 * 4096);

    // A page in the middle overwritten: the schema on the first page still reads.
    QByteArray page = good;
    page.replace(5 * 4096, 4096, QByteArray(4096, '\x5a'));
    // The header cut off the file's end.
    QByteArray cut = good.left(good.size() / 2);
    const struct
    {
        const char *Name;
        QByteArray Bytes;
    } cases[] = {
        {"damaged page", page},
        {"cut short", cut},
        {"no database", QByteArray(3 * 4096, '\x13')},
    };
    for (const auto &damage : cases) {
        SCOPED_TRACE(damage.Name);
        const QString file = database.Folder().FilePath(QStringLiteral("uszkodzona.db"));
        WriteBytes(file, damage.Bytes);
        EXPECT_EQ(
            OpenError(file),
            QStringLiteral(
                "Nie można otworzyć bazy danych %1: plik jest uszkodzony albo nie jest bazą danych programu - program go nie zmienia. Odtwórz bazę z kopii zapasowej albo wybierz inne połączenie.")
                .arg(file));
        EXPECT_EQ(FileBytes(file), damage.Bytes);
        EXPECT_TRUE(database.LogText().contains(
            QStringLiteral("[BŁĄD] Plik bazy danych %1 jest uszkodzony: ").arg(file)));
    }
    WriteBytes(database.FileName(), good);
    EXPECT_EQ(OpenError(database.FileName()), QString());
}

namespace {

// A file of 400 rows, sound or with one page in the middle overwritten, and the error the
// open that checks before it returns gives for it.
struct TCheckedFile
{
    TTestSqliteDatabase Database;
    QString Sound;
    QString Damaged;
    QString Refusal;

    TCheckedFile()
    {
        FillFourHundredRows(Database.Connection(), QStringLiteral("wpis"));
        Database.Database().Disconnect();
        Sound = Database.FileName();
        Damaged = Database.Folder().FilePath(QStringLiteral("uszkodzona.db"));
        QByteArray bytes = FileBytes(Sound);
        bytes.replace(5 * 4096, 4096, QByteArray(4096, '\x5a'));
        WriteBytes(Damaged, bytes);
        Refusal = OpenError(Damaged);
    }
};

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

// Waits for what the check's thread brings about; false when it never came.
bool Eventually(const std::function<bool()> &ACondition)
{
    QDeadlineTimer deadline(TestPatienceMs);
    while (!ACondition()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(SqliteFile, ACheckInTheBackgroundRefusesADamagedFileAtItsFirstWriteAsTheOpenDoes)
{
    TCheckedFile files;
    ASSERT_FALSE(files.Refusal.isEmpty());
    const QByteArray bytes = FileBytes(files.Damaged);
    const struct
    {
        const char *Name;
        std::function<void(TDbConnection &)> Use;
    } uses[] = {
        {"a write", [](TDbConnection &c) { c.Exec(QStringLiteral("CREATE TABLE nowa (a)")); }},
        {"a write in a transaction",
         [](TDbConnection &c) {
             c.StartTransaction();
             c.Exec(QStringLiteral("INSERT INTO wpis (opis) VALUES ('x')"));
         }},
        {"a read of the damaged page",
         [](TDbConnection &c) { c.Value(QStringLiteral("SELECT SUM(LENGTH(opis)) FROM wpis")); }},
        {"the wait for the check", [](TDbConnection &c) { c.Session().AwaitFileCheck(); }},
    };
    for (const auto &use : uses) {
        SCOPED_TRACE(use.Name);
        const int runs = TDbIntegrityCheck::Runs();
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(files.Damaged), InBackground());
        try {
            use.Use(c);
            ADD_FAILURE() << "not refused";
        } catch (const EDbDamagedFile &e) {
            EXPECT_EQ(e.Message(), files.Refusal);
        }
        EXPECT_FALSE(c.Session().FileCheckPending());
        // Refused from then on, reads of sound pages included.
        EXPECT_THROW(c.Value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")), EDbDamagedFile);
        c.Close();
        EXPECT_EQ(TDbIntegrityCheck::Runs(), runs + 1);
        EXPECT_EQ(FileBytes(files.Damaged), bytes);
    }
    EXPECT_EQ(
        files.Database.LogText().count(
            QStringLiteral("[BŁĄD] Plik bazy danych %1 jest uszkodzony: ").arg(files.Damaged)),
        1 + static_cast<int>(std::size(uses)));

    // A sound file is written to once its check has answered.
    TDbConnection c;
    TDbConnectionFactory::Open(c, SqliteParams(files.Sound), InBackground());
    EXPECT_EQ(c.Exec(QStringLiteral("UPDATE wpis SET opis = 'b' WHERE id = 1")), 1);
    EXPECT_FALSE(c.Session().FileCheckPending());
}

TEST(SqliteFile, ReadsGoOnWhileTheCheckRunsAndAConnectionClosedMeanwhileStopsIt)
{
    TCheckedFile files;
    const THeldIntegrityChecks held;
    {
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(files.Sound), InBackground());
        EXPECT_EQ(c.Value(QStringLiteral("SELECT COUNT(*) FROM wpis")).toInt(), 400);
        EXPECT_TRUE(c.Session().FileCheckPending());
        // Nobody waits for the held check: the close alone has to end it.
        c.Close();
    }
    {
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(files.Sound), InBackground());
        EXPECT_TRUE(c.Session().FileCheckPending());
        EXPECT_EQ(c.Exec(QStringLiteral("DELETE FROM wpis WHERE id = 1")), 1);
        EXPECT_FALSE(c.Session().FileCheckPending());
    }
    // The other opens check before they return.
    const int runs = TDbIntegrityCheck::Runs();
    TDbConnection c;
    TDbConnectionFactory::Open(c, SqliteParams(files.Sound));
    EXPECT_FALSE(c.Session().FileCheckPending());
    EXPECT_EQ(TDbIntegrityCheck::Runs(), runs + 1);
}

TEST(SqliteFile, ADeferredCheckReadsNothingUntilItIsBegunOrItsAnswerIsNeeded)
{
    TCheckedFile files;
    const struct
    {
        const char *Name;
        std::function<void(TDbConnection &)> Use;
    } answers[] = {
        {"begun, nobody waiting",
         [](TDbConnection &c) {
             c.Session().BeginFileCheck();
             ASSERT_TRUE(Eventually([&c] { return !c.Session().FileCheckPending(); }));
             c.Value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
         }},
        {"awaited", [](TDbConnection &c) { c.Session().AwaitFileCheck(); }},
        {"a write", [](TDbConnection &c) { c.Exec(QStringLiteral("CREATE TABLE nowa (a)")); }},
    };
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.Name);
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(files.Damaged), Deferred());
        // The check's thread waits before it opens the file, and reads go on meanwhile.
        ASSERT_TRUE(Eventually([] { return TDbIntegrityCheck::Deferred() == 1; }));
        EXPECT_NO_THROW(c.Value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")));
        EXPECT_TRUE(c.Session().FileCheckPending());
        try {
            answer.Use(c);
            ADD_FAILURE() << "not refused";
        } catch (const EDbDamagedFile &e) {
            EXPECT_EQ(e.Message(), files.Refusal);
        }
        EXPECT_EQ(TDbIntegrityCheck::Deferred(), 0);
    }

    // Closed before anybody began it: the check ends without reading, and finds nothing.
    const QString log = files.Database.LogText();
    {
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(files.Damaged), Deferred());
        ASSERT_TRUE(Eventually([] { return TDbIntegrityCheck::Deferred() == 1; }));
        c.Close();
    }
    EXPECT_EQ(TDbIntegrityCheck::Deferred(), 0);
    EXPECT_EQ(files.Database.LogText(), log);
}

TEST(SqliteFile, AMissingOrEmptyFileBecomesADatabaseOnlyWhenCreationIsAsked)
{
    TTestDataDirectory data;
    TTestFolder folder;
    // A connection as earlier versions stored it for the local database: its "create" option
    // no longer makes a connect build a new database in place of a lost one.
    TDbConnectionParams stored = SqliteParams(QString());
    stored.SpecificOptions =
        QStringLiteral("SQLite.Direct=True\r\nSQLite.ForceCreateDatabase=True");
    const QString missing = folder.FilePath(QStringLiteral("zniknela/Kolvarina.db"));
    const QString empty = folder.FilePath(QStringLiteral("pusta.db"));
    WriteBytes(empty, QByteArray());
    const struct
    {
        const char *Name;
        QString File;
        QString Error;
    } cases[] = {
        {"missing", missing, QStringLiteral("Nie znaleziono pliku bazy danych %1.").arg(missing)},
        {"empty", empty,
         QStringLiteral(
             "Plik bazy danych %1 jest pusty - program nie tworzy w nim nowej bazy. Odtwórz bazę z kopii zapasowej albo wybierz inne połączenie.")
             .arg(empty)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        stored.Database = c.File;
        TdmDatabase module;
        EXPECT_FALSE(module.Connect(stored));
        EXPECT_EQ(module.LastError(), c.Error);
        EXPECT_EQ(OpenError(c.File), c.Error);
        EXPECT_EQ(QFileInfo::exists(c.File), c.File == empty);
        EXPECT_EQ(QFileInfo(c.File).size(), 0);

        // Asked for, the file is a database at once, and the next plain connect keeps it.
        EXPECT_TRUE(TDbConnectionFactory::CreateSqliteDatabase(c.File));
        EXPECT_GT(QFileInfo(c.File).size(), 0);
        ASSERT_TRUE(module.Connect(stored)) << module.LastError().toStdString();
        module.UniConnection().Exec(QStringLiteral("CREATE TABLE wpis (id INTEGER)"));
        module.Disconnect();
        const QByteArray kept = FileBytes(c.File);
        EXPECT_FALSE(TDbConnectionFactory::CreateSqliteDatabase(c.File));
        EXPECT_EQ(FileBytes(c.File), kept);
    }
    EXPECT_TRUE(data.LogText().contains(
        QStringLiteral("[INFORMACJA] Utworzono plik bazy danych %1.").arg(missing)));
}

TEST(SqliteFile, SavesOfProgramsAtOnceAllArriveWhileOthersCommit)
{
    TTestSqliteDatabase database;
    database.Connection().Exec(QStringLiteral(
        "CREATE TABLE wpis (id INTEGER PRIMARY KEY, proces INTEGER, numer INTEGER)"));
    database.Database().Disconnect();

    // The engine's wait is cut to 5 ms, so writers that keep committing outrun it all the time.
    constexpr int Programs = 4;
    constexpr int Saves = 150;
    std::vector<std::unique_ptr<TBackupWorker>> workers;
    for (int i = 0; i < Programs; ++i)
        workers.push_back(std::make_unique<TBackupWorker>(
            QStringList({QStringLiteral("saves"), database.FileName(), QString::number(Saves),
                         QStringLiteral("5")})));
    for (const auto &worker : workers)
        EXPECT_EQ(worker->ReadLine(300000), QStringLiteral("DONE 0"));

    const auto check = TDbConnectionFactory::NewConnection(database.Params());
    EXPECT_EQ(check->Value(QStringLiteral("SELECT COUNT(*) FROM wpis")).toInt(), Programs * Saves);
}

TEST(SqliteFile, AnOpenSaveLetsOtherProgramsReadUntilItCommits)
{
    TTestSqliteDatabase database;
    TDbConnection &c = database.Connection();
    c.Exec(QStringLiteral("CREATE TABLE wpis (id INTEGER PRIMARY KEY, opis TEXT)"));
    constexpr int Rows = 5000;
    {
        // More than the engine's page cache holds: were it written out before the commit, the
        // file would be locked against every reader from then on, and a reader's or another
        // writer's busy answer would come in the middle of the transaction.
        TDbTransaction transaction(c);
        for (int i = 0; i < Rows; ++i)
            c.Exec(QStringLiteral("INSERT INTO wpis (opis) VALUES (:o)"),
                   {{QStringLiteral("o"), QString(1000, QLatin1Char('a' + i % 26))}});
        ASSERT_GT(c.Value(QStringLiteral("PRAGMA page_count")).toLongLong() * 4096,
                  4 * 1024 * 1024);

        TBackupWorker reader({QStringLiteral("count"), database.FileName(), QStringLiteral("5")});
        EXPECT_EQ(reader.ReadLine(300000), QStringLiteral("COUNT 0"));
        transaction.Commit();
    }
    TBackupWorker reader({QStringLiteral("count"), database.FileName(), QStringLiteral("5")});
    EXPECT_EQ(reader.ReadLine(300000), QStringLiteral("COUNT %1").arg(Rows));
}

TEST(SqliteFile, ALockHeldWithoutProgressEndsInAPolishMessage)
{
    TTestSqliteDatabase database;
    database.Connection().Exec(QStringLiteral("CREATE TABLE wpis (id INTEGER PRIMARY KEY)"));
    TBackupWorker holder({QStringLiteral("lock"), database.FileName()});
    ASSERT_EQ(holder.ReadLine(), QStringLiteral("LOCKED"));

    const QString busy =
        QStringLiteral("Baza danych jest zajęta przez inny program - spróbuj ponownie za chwilę.");
    try {
        database.Connection().Exec(QStringLiteral("INSERT INTO wpis DEFAULT VALUES"));
        ADD_FAILURE() << "a save went through a held lock";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.Message(), busy);
    }
    EXPECT_EQ(OpenError(database.FileName()),
              QStringLiteral("Nie można otworzyć bazy danych %1: ").arg(database.FileName())
                  + busy);
}
