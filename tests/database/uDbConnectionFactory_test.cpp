/*
 * Opens SQL Server connections against a test server run by the fixture and judges them by what
 * that server received, not by what the client believes it sent. Accepted logins are read back
 * from the server's record. Refused ones must leave that record empty, which shows that the check
 * comes before any network traffic. TdmDatabase reports a failure through its return value and
 * LastError, while TDbConnectionFactory throws.
 */
#include "SqlServerSession.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>

#include <QJsonValue>

#include <gtest/gtest.h>
#include <iterator>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// With no login recorded it returns an empty object, whose fields read as empty texts. The
// comparison then fails in the normal way, and last() is never called on an empty list.
QJsonObject LastLogin(const TTdsTestServer &AServer)
{
    const QList<QJsonObject> logins = AServer.Logins();
    return logins.isEmpty() ? QJsonObject() : logins.last();
}

} // namespace

TEST_F(SqlServerSession, TheServerReadsTheLoginAsTheConnectionGaveIt)
{
    struct TCase
    {
        const char *User;
        const char *Password;
        const char *Database;
    };
    // The separators, quotes and braces here have a meaning in a connection string but must arrive
    // as plain data. In the third case the password ";Database=master;" must not change the
    // database, which stays "{Baza;PWD=x".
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
    // One login for each case: a connection neither logs in twice nor skips the server.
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
    // The closing brace and the text ".dsn" are refused in whichever field they appear, and the
    // message names that field. The search for ".dsn" ignores case, so "haslo.DSN" is refused just
    // like "Baza.dsn".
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
    // Not even an unfinished connection may have reached the server in any of the cases.
    EXPECT_TRUE(FServer.Events().isEmpty());
}

TEST_F(SqlServerSession, StatementsRunUnderTheDefaultTimeOut)
{
    // The server is given its answer before the statement is sent. The limit itself is read from
    // the built request, so the test does not have to wait 300 seconds.
    FServer.Answer(QStringLiteral("SELECT 1 AS a"),
                   {TTdsTestServer::Value(QStringLiteral("int"), 1)});
    EXPECT_EQ(TDbConnectionFactory::BuildRequest(FServer.Params()).QueryTimeoutSeconds, 300);
    EXPECT_EQ(TDbValue::ToInt(Open()->Value(QStringLiteral("SELECT 1 AS a"))), 1);
}

TEST_F(SqlServerSession, AnUnknownProviderIsRefusedByName)
{
    TdmDatabase database;
    TDbConnectionParams params = FServer.Params();
    params.Provider = QStringLiteral("Oracle");
    // The string points at a server that is really listening, so the refusal can only come from
    // the provider's name.
    EXPECT_FALSE(database.ConnectByString(
        QStringLiteral("Provider Name=Oracle;Server=127.0.0.1;Port=%1;Database=Kolvarina;"
                       "User ID=sa;Password=Haslo-123")
            .arg(FServer.Port())));
    EXPECT_EQ(database.LastError(), Text("Nieznany typ bazy danych \"Oracle\"."));
    // The same provider is tried through the factory, which throws. ADD_FAILURE is needed because
    // a call that returned normally would otherwise pass unnoticed.
    try {
        TDbConnectionFactory::NewConnection(params);
        ADD_FAILURE() << "an unknown provider was opened";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.Message(), Text("Nieznany typ bazy danych \"Oracle\"."));
    }
    EXPECT_TRUE(FServer.Logins().isEmpty());
}
