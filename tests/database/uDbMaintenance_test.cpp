/*
 * Runs the database maintenance calls against a scripted SQL Server that keeps the connection
 * requests and statements it gets, so the tests can check both the answer to the caller and what
 * went over the wire. The calls that reach a server return true or false and put a Polish message
 * in an error argument. Scripted answers are matched by a piece of the SQL text and have to be set
 * before the call that uses them. The remaining tests check name rules, quoting, the proposed name
 * and the local server test, which need no connection.
 */
#include "SqlServerSetupFakes.h"
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"

#include <database/uDbMaintenance.h>
#include <platform/uPlatform.h>

#include <gtest/gtest.h>

namespace {

// Literals with Polish letters go through here because they are UTF-8 bytes in the source;
// expected messages are then compared letter by letter.
QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// A complete set of values, so that each test changes just the field it is about. The database
// named here is the program's own, which makes a connection to master visible as a deliberate
// replacement.
TDbConnectionParams ServerParams()
{
    TDbConnectionParams params;
    params.Name = QStringLiteral("Serwer");
    params.Provider = QStringLiteral("SQL Server");
    params.Server = QStringLiteral("PC1\\QVR");
    params.Database = QStringLiteral("Kolvarina");
    params.UserName = QStringLiteral("sa");
    params.Password = QStringLiteral("Tajne!Haslo1");
    return params;
}

// Restores the program title whatever a test set.
class TitleGuard
{
public:
    // The title is static state of the maintenance class, so it would outlive the test that set
    // it.
    explicit TitleGuard(const QString &ATitle) { TDbMaintenance::SetProgramTitle(ATitle); }
    // The title goes back to empty, not to the value it had before, so a guard nested in another
    // one would leave the outer title lost.
    ~TitleGuard() { TDbMaintenance::SetProgramTitle(QString()); }
};

} // namespace

TEST(DbMaintenance, RunsOnlyForSqlServerWithAServerAndAlwaysOnMaster)
{
    TFakeSqlServer server;
    QString error;
    int actions = 0;
    // Counts its runs, which shows at the end that the refused calls did not reach the action.
    const auto action = [&actions](TDbConnection &) { ++actions; };

    TDbConnectionParams params = ServerParams();
    // The provider name in lower case is accepted, so the comparison ignores letter case.
    params.Provider = QStringLiteral("sql server");
    EXPECT_TRUE(TDbMaintenance::RunOnMaster(params, QStringLiteral("Test"), action, error));
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(server.Requests.size(), 1);
    // The parameters ask for Kolvarina, yet the connection goes to master: a database that does
    // not exist yet could not be connected to.
    EXPECT_THAT(server.Requests.first().ConnectionString,
                Includes(QStringLiteral("DATABASE={master}")));
    EXPECT_TRUE(server.Script->Closed);

    params.Provider = QStringLiteral("SQLite");
    EXPECT_FALSE(TDbMaintenance::RunOnMaster(params, QStringLiteral("Sprawdzenie bazy danych"),
                                             action, error));
    EXPECT_EQ(
        error,
        Text("Sprawdzenie bazy danych: obsługiwane tylko dla bazy SQL Server (wybrano: SQLite)."));

    params = ServerParams();
    // A server name of blanks counts as missing, the same as an empty one.
    params.Server = QStringLiteral("   ");
    EXPECT_FALSE(TDbMaintenance::RunOnMaster(params, QStringLiteral("Tworzenie bazy danych"),
                                             action, error));
    EXPECT_EQ(error, QStringLiteral("Tworzenie bazy danych: podaj serwer."));
    // Still one request and one action, both from the first call: the wrong provider and the blank
    // server were refused before a connection was tried.
    EXPECT_EQ(server.Requests.size(), 1);
    EXPECT_EQ(actions, 1);
}

TEST(DbMaintenance, SendsNoLoginWithWindowsAuthentication)
{
    TFakeSqlServer server;
    TDbConnectionParams params = ServerParams();
    // The user name and password stay filled in, so the flag has to win over them.
    params.WindowsAuthentication = true;
    QString error;
    ASSERT_TRUE(TDbMaintenance::RunOnMaster(
        params, QStringLiteral("Test"), [](TDbConnection &) {}, error));
    const TDbSessionRequest &request = server.Requests.first();
    EXPECT_THAT(request.ConnectionString, Includes(QStringLiteral("Trusted_Connection=Yes")));
    EXPECT_THAT(request.ConnectionString, testing::Not(Includes(QStringLiteral("UID="))));
    EXPECT_THAT(request.ConnectionString, testing::Not(Includes(params.Password)));
    // The request carries the password in a field of its own, so that has to be empty too, not
    // just the connection string.
    EXPECT_TRUE(request.Password.isEmpty());
}

TEST(DbMaintenance, ActionErrorsCarryTheCaption)
{
    TFakeSqlServer server;
    QString error;
    // An EDbError thrown inside the action does not leave RunOnMaster: it becomes a false result
    // and the text "caption: message", and the connection is closed on this path as well.
    EXPECT_FALSE(TDbMaintenance::RunOnMaster(
        ServerParams(), QStringLiteral("Odczyt"),
        [](TDbConnection &) { throw EDbError(QStringLiteral("Brak uprawnień.")); }, error));
    EXPECT_EQ(error, Text("Odczyt: Brak uprawnień."));
    EXPECT_TRUE(server.Script->Closed);
}

TEST(DbMaintenance, TellsWhetherADatabaseExists)
{
    TFakeSqlServer server;
    // The two answers are used up in order: the first query counts 0 databases, the second counts
    // 1.
    server.Script->AnswerValue(QStringLiteral("sys.databases"), 0, 1);
    server.Script->AnswerValue(QStringLiteral("sys.databases"), 1, 1);
    // Starts as true so that the false expected below must have been written by the call.
    bool exists = true;
    QString error;

    ASSERT_TRUE(
        TDbMaintenance::DatabaseExists(ServerParams(), QStringLiteral(" Brak "), exists, error));
    EXPECT_FALSE(exists);
    ASSERT_TRUE(
        TDbMaintenance::DatabaseExists(ServerParams(), QStringLiteral("Kolvarina"), exists, error));
    EXPECT_TRUE(exists);

    const auto calls = server.Script->CallsWith(QStringLiteral("sys.databases"));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.first().Sql,
              QStringLiteral("SELECT COUNT(*) FROM sys.databases WHERE name = :baza"));
    ASSERT_EQ(calls.first().Params.size(), 1);
    // The name travels as a bound parameter with its blanks kept. Trimming it would ask about a
    // different name than the caller gave.
    EXPECT_EQ(calls.first().Params.first().Value.toString(), QStringLiteral(" Brak "));

    // The previous call left exists at true; a failed connection has to reset it, or the caller
    // could take the old answer for a new one.
    server.OpenError = QStringLiteral("Login failed for user 'sa'.");
    EXPECT_FALSE(
        TDbMaintenance::DatabaseExists(ServerParams(), QStringLiteral("Kolvarina"), exists, error));
    EXPECT_FALSE(exists);
    EXPECT_EQ(error, QStringLiteral("Sprawdzenie bazy danych: Login failed for user 'sa'."));
}

TEST(DbMaintenance, CreatesADatabaseWithThePolishCollation)
{
    TFakeSqlServer server;
    // Creation asks for the name in sys.databases first and goes on because the count is 0.
    server.Script->AnswerValue(QStringLiteral("sys.databases"), 0);
    QString error;
    ASSERT_TRUE(TDbMaintenance::CreateDatabase(ServerParams(), QStringLiteral("Kolvarina"), error))
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // CREATE DATABASE takes no parameter for the name, so the name is put into the text in
    // brackets. The collation is stated, so it does not depend on the server's default.
    EXPECT_EQ(server.Script->Statements().last(),
              QStringLiteral("CREATE DATABASE [Kolvarina] COLLATE Polish_CI_AS"));
}

TEST(DbMaintenance, LeavesAnExistingDatabaseAlone)
{
    TFakeSqlServer server;
    // A count of 1 stops the creation before its statement is sent, which the empty list of calls
    // below confirms.
    server.Script->AnswerValue(QStringLiteral("sys.databases"), 1);
    QString error;
    EXPECT_FALSE(
        TDbMaintenance::CreateDatabase(ServerParams(), QStringLiteral("Kolvarina"), error));
    // This message stands without the "Tworzenie bazy danych:" caption, because it is the
    // program's own finding and not an error passed on from the server.
    EXPECT_EQ(error, Text("Baza Kolvarina już istnieje na serwerze PC1\\QVR."));
    EXPECT_TRUE(server.Script->CallsWith(QStringLiteral("CREATE DATABASE")).isEmpty());
}

TEST(DbMaintenance, ReportsARefusalOfTheServer)
{
    TFakeSqlServer server;
    server.Script->AnswerValue(QStringLiteral("sys.databases"), 0);
    // The existence query succeeds and only the second statement is refused, so the error comes
    // from the middle of the work and still gets the caption.
    server.Script->Fail(QStringLiteral("CREATE DATABASE"),
                        QStringLiteral("CREATE DATABASE permission denied in database 'master'."));
    QString error;
    EXPECT_FALSE(
        TDbMaintenance::CreateDatabase(ServerParams(), QStringLiteral("Kolvarina"), error));
    EXPECT_EQ(
        error,
        QStringLiteral(
            "Tworzenie bazy danych: CREATE DATABASE permission denied in database 'master'."));
}

TEST(DbMaintenance, ValidatesNamesBeforeConnecting)
{
    struct Case
    {
        QString Name;
        QString Error;
    };
    // One letter and 127 more make 128 characters, the longest name accepted; the case with one
    // more x is the shortest one refused for length.
    const QString valid128 = QStringLiteral("B") + QString(127, QLatin1Char('x'));
    // An empty name has its own message, but three blanks fail on the first letter, so names are
    // not trimmed. System names are matched whole and in any letter case: TempDb is refused under
    // the spelling given, while masters passes.
    const Case cases[] = {
        {QString(), Text("Podaj nazwę bazy danych.")},
        {valid128 + QLatin1Char('x'), Text("Nazwa bazy może mieć najwyżej 128 znaków.")},
        {QStringLiteral("   "), Text("Nazwa bazy musi zaczynać się literą (A-Z).")},
        {QStringLiteral("1Baza"), Text("Nazwa bazy musi zaczynać się literą (A-Z).")},
        {QStringLiteral("_Baza"), Text("Nazwa bazy musi zaczynać się literą (A-Z).")},
        {QStringLiteral("Baza-1"),
         Text("Nazwa bazy może zawierać tylko litery A-Z (bez polskich znaków), cyfry i znak _.")},
        {Text("Przychód"),
         Text("Nazwa bazy może zawierać tylko litery A-Z (bez polskich znaków), cyfry i znak _.")},
        {QStringLiteral("Baza]"),
         Text("Nazwa bazy może zawierać tylko litery A-Z (bez polskich znaków), cyfry i znak _.")},
        {QStringLiteral("MSDB"), Text("MSDB to baza systemowa SQL Server - podaj inną nazwę.")},
        {QStringLiteral("TempDb"), Text("TempDb to baza systemowa SQL Server - podaj inną nazwę.")},
        {valid128, QString()},
        {QStringLiteral("Kolvarina_2026"), QString()},
        {QStringLiteral("masters"), QString()},
    };
    TFakeSqlServer server;
    for (const Case &c : cases) {
        QString error;
        EXPECT_EQ(TDbMaintenance::ValidateDatabaseName(c.Name, error), c.Error.isEmpty())
            << c.Name.toStdString();
        EXPECT_EQ(error, c.Error) << c.Name.toStdString();
        // Only refused names are passed on to CreateDatabase. A valid one would connect and spoil
        // the check after the loop that no request was made.
        if (!c.Error.isEmpty()) {
            EXPECT_FALSE(TDbMaintenance::CreateDatabase(ServerParams(), c.Name, error));
            EXPECT_EQ(error, c.Error);
        }
    }
    EXPECT_TRUE(server.Requests.isEmpty());
}

TEST(DbMaintenance, QuotesIdentifiers)
{
    EXPECT_EQ(TDbMaintenance::QuoteIdentifier(QStringLiteral("Kolvarina")),
              QStringLiteral("[Kolvarina]"));
    // Each closing bracket inside the name is doubled and one more ends the identifier: the single
    // bracket after a becomes two, the pair after b becomes four, then comes the closing one.
    EXPECT_EQ(TDbMaintenance::QuoteIdentifier(QStringLiteral("a]b]]")),
              QStringLiteral("[a]]b]]]]]"));
}

TEST(DbMaintenance, ProposesTheDatabaseNameFromTheTitleOrTheProgram)
{
    struct Case
    {
        QString Title;
        QString ExeName;
        QString Expected;
    };
    // An executable name, when given, wins over the title. In a title Polish letters turn into
    // plain ones and other signs drop out; in a file name a blank or a hyphen becomes an
    // underscore. A result that starts with a digit gets QVR_ in front, one with nothing left
    // becomes QVR, and 200 letters are cut to 128.
    const Case cases[] = {
        {Text("Kolvarina przychodów"), QString(), QStringLiteral("Kolvarinaprzychodow")},
        {QStringLiteral("2026 rok"), QString(), QStringLiteral("QVR_2026rok")},
        {Text("Żółć & spółka"), QString(), QStringLiteral("Zolcspolka")},
        {QStringLiteral("!!!"), QString(), QStringLiteral("QVR")},
        {QString(200, QLatin1Char('a')), QString(), QString(128, QLatin1Char('a'))},
        {QString(), QStringLiteral("C:\\Program Files\\QVR\\Kolvarina.exe"),
         QStringLiteral("Kolvarina")},
        {QString(), QStringLiteral("2 kopie.exe"), QStringLiteral("QVR_2_kopie")},
        {QStringLiteral("   "), QStringLiteral("/opt/qvr/Ewidencja-2.exe"),
         QStringLiteral("Ewidencja_2")},
        {Text("Kolvarina przychodów"), QStringLiteral("Inny.exe"), QStringLiteral("Inny")},
    };
    for (const Case &c : cases) {
        // Lives for one pass, so each case starts from its own title.
        const TitleGuard title(c.Title);
        EXPECT_EQ(TDbMaintenance::DefaultDatabaseName(c.ExeName), c.Expected)
            << c.Title.toStdString() << " / " << c.ExeName.toStdString();
    }

    TTestEnvironment environment;
    TPlatform::Overrides().ExecutablePath = QStringLiteral("/opt/qvr/kolvarina");
    // With neither a title nor an argument, the name is taken from the path of the running program
    // set just above.
    const TitleGuard title{QString()};
    EXPECT_EQ(TDbMaintenance::DefaultDatabaseName(), QStringLiteral("kolvarina"));
}

TEST(DbMaintenance, ReadsTheServerFacts)
{
    TFakeSqlServer server;
    // The columns have no names because the query gives its CAST expressions no aliases, so the
    // facts are read by position and the order of the values matters.
    server.Script->AnswerRows(
        QStringLiteral("SERVERPROPERTY"), {QString(), QString(), QString(), QString()},
        {{QStringLiteral("PC1"), 4, QStringLiteral("Express Edition (64-bit)"),
          QStringLiteral("16.0.1000.6")}});
    // The first read of the service account gets this answer; the failure scripted next is met by
    // the second read.
    server.Script->AnswerValue(QStringLiteral("dm_server_services"),
                               QStringLiteral("NT Service\\MSSQL$QVR"), 1);
    server.Script->Fail(
        QStringLiteral("dm_server_services"),
        QStringLiteral("The user does not have permission to perform this action."));

    TDbServerInfo info;
    QString error;
    ASSERT_TRUE(TDbMaintenance::ReadServerInfo(ServerParams(), info, error)) << error.toStdString();
    EXPECT_EQ(info.ComputerName, QStringLiteral("PC1"));
    EXPECT_EQ(info.EngineEdition, 4);
    EXPECT_EQ(info.Edition, QStringLiteral("Express Edition (64-bit)"));
    EXPECT_EQ(info.ProductVersion, QStringLiteral("16.0.1000.6"));
    EXPECT_EQ(info.ServiceAccount, QStringLiteral("NT Service\\MSSQL$QVR"));
    EXPECT_EQ(
        server.Script->CallsWith(QStringLiteral("SERVERPROPERTY")).first().Sql,
        QStringLiteral(
            "SELECT CAST(SERVERPROPERTY('ComputerNamePhysicalNetBIOS') AS NVARCHAR(128)), CAST(SERVERPROPERTY('EngineEdition') AS INT), CAST(SERVERPROPERTY('Edition') AS NVARCHAR(128)), CAST(SERVERPROPERTY('ProductVersion') AS NVARCHAR(128))"));
    EXPECT_EQ(
        server.Script->CallsWith(QStringLiteral("dm_server_services")).first().Sql,
        QStringLiteral(
            "SELECT TOP 1 service_account FROM sys.dm_server_services WHERE servicename LIKE 'SQL Server (%'"));

    // A login that may not read the server's services still gets the other facts.
    ASSERT_TRUE(TDbMaintenance::ReadServerInfo(ServerParams(), info, error)) << error.toStdString();
    EXPECT_EQ(info.ComputerName, QStringLiteral("PC1"));
    EXPECT_TRUE(info.ServiceAccount.isEmpty());

    server.OpenError = QStringLiteral("Login failed for user 'sa'.");
    // The structure still holds the facts of the last successful read. A failed one clears them,
    // so a caller cannot mistake them for facts of this server.
    EXPECT_FALSE(TDbMaintenance::ReadServerInfo(ServerParams(), info, error));
    EXPECT_EQ(error, QStringLiteral("Odczyt danych serwera: Login failed for user 'sa'."));
    EXPECT_TRUE(info.ComputerName.isEmpty());
    EXPECT_EQ(info.EngineEdition, 0);
}

TEST(DbMaintenance, KnowsALocalServerByTheNameItReports)
{
    TFakeSqlServerSystem system;
    system.SetNetBiosName(QStringLiteral("PC1"));
    TDbServerInfo info;
    // Blanks around the name and letter case do not count: " pc1 " is the computer PC1.
    info.ComputerName = QStringLiteral(" pc1 ");
    EXPECT_TRUE(TDbMaintenance::IsLocalServer(info));
    info.ComputerName = QStringLiteral("PC2");
    EXPECT_FALSE(TDbMaintenance::IsLocalServer(info));
    // Without a reported name the server is taken as remote.
    info.ComputerName.clear();
    EXPECT_FALSE(TDbMaintenance::IsLocalServer(info));
    // The same holds when this computer's own name is unknown: two missing names would not make a
    // match.
    system.SetNetBiosName(QString());
    info.ComputerName = QStringLiteral("PC1");
    EXPECT_FALSE(TDbMaintenance::IsLocalServer(info));
}
