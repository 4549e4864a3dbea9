#pragma once

#include <database/uDbConnection.h>
#include <database/uDbConnectionFactory.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

// A scripted database session: statements are answered by the first rule whose fragment the
// statement text contains; everything the code under test sends is recorded. Without a
// matching rule a statement answers nothing, with an unknown row count, as an ODBC driver may.
class TFakeDbScript
{
public:
    struct TCall
    {
        QString Sql;
        TDbParams Params;
    };

    void Answer(const QString &AFragment, const TDbResult &AResult, int ATimes = -1);
    // One result set of one column and one row.
    void AnswerValue(const QString &AFragment, const QVariant &AValue, int ATimes = -1);
    void AnswerRows(const QString &AFragment, const QStringList &AColumns,
                    const QList<QVariantList> &ARows, int ATimes = -1);
    void AnswerRowsAffected(const QString &AFragment, qint64 ACount, int ATimes = -1);
    void Fail(const QString &AFragment, const QString &AMessage, int ATimes = -1);
    // Answers with what AAnswer makes of the statement (it may raise EDbError, or write and
    // read files as a server would).
    void AnswerWith(const QString &AFragment,
                    std::function<TDbResult(const TDbStatement &)> AAnswer, int ATimes = -1);
    void FailCommit(const QString &AMessage) { FCommitError = AMessage; }

    // The SQL texts, in order.
    QStringList Statements() const;
    // The statements that contain a fragment. Like Statements, safe to call while a background
    // job of the code under test still sends statements.
    QList<TCall> CallsWith(const QString &AFragment) const;
    // "BEGIN", "COMMIT", "ROLLBACK" and every statement's text, in order. Read these two
    // directly only once the code under test has stopped sending.
    QStringList Events;
    QList<TCall> Calls;
    bool Closed = false;

    TDbResult Run(const TDbStatement &AStatement);
    void Transaction(const QString &AEvent);

private:
    struct TRule
    {
        QString Fragment;
        TDbResult Result;
        QString Error;
        int Remaining = -1;
        std::function<TDbResult(const TDbStatement &)> Handler;
    };

    QList<TRule> FRules;
    QString FCommitError;
    // Guards Calls and Events: a test waits for a statement while a job of the code under test
    // records it on its own thread.
    mutable std::mutex FRecordLock;
};

class TFakeDbSession final : public IDbSession
{
public:
    explicit TFakeDbSession(std::shared_ptr<TFakeDbScript> AScript);
    ~TFakeDbSession() override;

    TDbResult Execute(const TDbStatement &AStatement) override { return FScript->Run(AStatement); }
    void Begin() override { FScript->Transaction(QStringLiteral("BEGIN")); }
    void Commit() override { FScript->Transaction(QStringLiteral("COMMIT")); }
    void Rollback() override { FScript->Transaction(QStringLiteral("ROLLBACK")); }

private:
    std::shared_ptr<TFakeDbScript> FScript;
};

// Opens a connection on a scripted session, as a connection of the given provider.
void OpenFakeConnection(TDbConnection &AConnection, const std::shared_ptr<TFakeDbScript> &AScript,
                        const QString &AProvider = QStringLiteral("SQL Server"),
                        const QString &ASpecificOptions = QString());

// While it lives, every SQL Server (and SQL Server Compact) connection the factory opens is a
// scripted session, and each request is kept; SQLite still opens real files.
class TFakeSqlServer
{
public:
    TFakeSqlServer();
    ~TFakeSqlServer();
    TFakeSqlServer(const TFakeSqlServer &) = delete;
    TFakeSqlServer &operator=(const TFakeSqlServer &) = delete;

    std::shared_ptr<TFakeDbScript> Script = std::make_shared<TFakeDbScript>();
    QList<TDbSessionRequest> Requests;
    // When not empty, opening fails with this text, as a server that refuses the login.
    QString OpenError;
};
