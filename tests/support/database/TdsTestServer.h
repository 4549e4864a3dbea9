#pragma once

#include "support/TestProcess.h"
#include "support/TestSupport.h"

#include <database/uDbConnectionConfig.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// A scripted SQL Server on 127.0.0.1 (tds_server.py), started by the test: the real ODBC stack
// (Qt's ODBC driver, the driver manager and FreeTDS) logs in to it and runs statements, and it
// answers each from the script and records what it received, as the server decoded it.
class TTdsTestServer
{
public:
    struct TColumn
    {
        QString Name;
        // "int", "bigint", "bit", "float", "nvarchar(n)", "decimal(p,s)", "datetime2", ...
        QString Type;
    };

    TTdsTestServer();
    ~TTdsTestServer();
    TTdsTestServer(const TTdsTestServer &) = delete;
    TTdsTestServer &operator=(const TTdsTestServer &) = delete;

    bool IsRunning() const { return FServer.Port() > 0; }
    const QString &Error() const { return FError; }
    int Port() const { return FServer.Port(); }
    // A SQL Server connection to this server with a login of the server.
    TDbConnectionParams Params(const QString &ADatabase = QStringLiteral("Kolvarina"),
                               const QString &AUser = QStringLiteral("kolvarina"),
                               const QString &APassword = QStringLiteral("Haslo-123")) const;

    // The results of a statement, in the order the server sends them.
    static QJsonObject Rows(const QList<TColumn> &AColumns, const QList<QVariantList> &ARows);
    static QJsonObject Value(const QString &AType, const QVariant &AValue);
    static QJsonObject RowCount(qint64 ACount);
    static QJsonObject Info(const QString &AText, int ANumber = 0);
    static QJsonObject Error(const QString &AText, int ANumber = 50000);

    // The statement, as the driver sends it (the whole text, blanks at both ends ignored),
    // answered ATimes times (-1: always).
    void Answer(const QString &ASql, const QJsonArray &AResults, int ATimes = -1);
    // Any statement containing the fragment.
    void AnswerContaining(const QString &AFragment, const QJsonArray &AResults, int ATimes = -1);
    // The statement is not answered until the client cancels it, or for ASeconds.
    void Hang(const QString &ASql, int ASeconds);
    // Only these databases exist: a login to another one fails as on a server.
    void SetDatabases(const QStringList &ANames);
    void SetLoginError(const QString &AText);

    // Everything the server received, one object each: "login" (user, password, database,
    // server, ...), "batch" and "rpc" (sql, params with name, type and value), "transaction"
    // (request), "attention", "unexpected" (sql).
    QList<QJsonObject> Events() const;
    QList<QJsonObject> Events(const QString &AKind) const;
    QList<QJsonObject> Logins() const { return Events(QStringLiteral("login")); }
    // The texts of the batches and RPC calls, in order, without the driver's own queries.
    QStringList Statements() const;
    // The bound values of the last call of a statement.
    QJsonArray ParamsOf(const QString &ASql) const;
    QStringList Unexpected() const;

private:
    void AddRule(QJsonObject ARule);
    void WriteScript();

    TTestFolder FFolder;
    // After the folder, so that the server ends before its files go.
    TTestServerProcess FServer;
    QJsonObject FScript;
    QString FError;
};
