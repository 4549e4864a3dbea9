#include "support/database/TdsTestServer.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>

#include <QJsonValue>

#include <gtest/gtest.h>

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

