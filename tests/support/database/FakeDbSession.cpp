/*
 * Stands in for a database server. A test fills a TFakeDbScript with rules, and the sessions
 * opened on it pass their statements to Run(), which records them and then looks for a rule.
 * TFakeSqlServer replaces the factory's opener for its lifetime and gives its sessions one shared
 * script, so their statements land in one record.
 */
#include "FakeDbSession.h"

void TFakeDbScript::Answer(const QString &AFragment, const TDbResult &AResult, int ATimes)
{
    // Rules are tried in the order they were added, so a broad fragment hides later, narrower
    // ones. A negative ATimes never runs out. With one answer for a single use and then a second
    // for the same fragment, the first statement gets the first answer and later ones the second.
    FRules.append({AFragment, AResult, QString(), ATimes, {}});
}

void TFakeDbScript::AnswerValue(const QString &AFragment, const QVariant &AValue, int ATimes)
{
    AnswerRows(AFragment, {QStringLiteral("wartosc")}, {{AValue}}, ATimes);
}

void TFakeDbScript::AnswerRows(const QString &AFragment, const QStringList &AColumns,
                               const QList<QVariantList> &ARows, int ATimes)
{
    TDbResult result;
    TDbResultSet set;
    set.Columns = AColumns;
    set.Rows = ARows;
    result.Sets.append(set);
    Answer(AFragment, result, ATimes);
}

void TFakeDbScript::AnswerRowsAffected(const QString &AFragment, qint64 ACount, int ATimes)
{
    TDbResult result;
    result.RowsAffected = ACount;
    Answer(AFragment, result, ATimes);
}

void TFakeDbScript::Fail(const QString &AFragment, const QString &AMessage, int ATimes)
{
    // Run() knows a failing rule by its text, so AMessage must not be empty.
    FRules.append({AFragment, TDbResult(), AMessage, ATimes, {}});
}

void TFakeDbScript::AnswerWith(const QString &AFragment,
                               std::function<TDbResult(const TDbStatement &)> AAnswer, int ATimes)
{
    FRules.append({AFragment, TDbResult(), QString(), ATimes, std::move(AAnswer)});
}

QStringList TFakeDbScript::Statements() const
{
    const std::lock_guard<std::mutex> lock(FRecordLock);
    QStringList list;
    for (const TCall &call : Calls)
        list.append(call.Sql);
    return list;
}

QList<TFakeDbScript::TCall> TFakeDbScript::CallsWith(const QString &AFragment) const
{
    const std::lock_guard<std::mutex> lock(FRecordLock);
    QList<TCall> list;
    for (const TCall &call : Calls) {
        if (call.Sql.contains(AFragment))
            list.append(call);
    }
    return list;
}

TDbResult TFakeDbScript::Run(const TDbStatement &AStatement)
{
    {
        // The lock ends before a rule is applied: a handler may then call Statements() without
        // blocking on the same mutex. Recording first also keeps statements that go on to fail.
        const std::lock_guard<std::mutex> lock(FRecordLock);
        Calls.append({AStatement.Sql, AStatement.Params});
        Events.append(AStatement.Sql);
    }
    for (TRule &rule : FRules) {
        // A rule used up stays in the list at 0 and is passed over, which lets a later match
        // answer.
        if (rule.Remaining == 0 || !AStatement.Sql.contains(rule.Fragment))
            continue;
        if (rule.Remaining > 0)
            --rule.Remaining;
        if (!rule.Error.isEmpty())
            throw EDbError(rule.Error);
        if (rule.Handler)
            return rule.Handler(AStatement);
        return rule.Result;
    }
    return TDbResult();
}

void TFakeDbScript::Transaction(const QString &AEvent)
{
    {
        const std::lock_guard<std::mutex> lock(FRecordLock);
        Events.append(AEvent);
    }
    // The attempt is already in Events when the commit fails.
    if (AEvent == QLatin1String("COMMIT") && !FCommitError.isEmpty())
        throw EDbError(FCommitError);
}

TFakeDbSession::TFakeDbSession(std::shared_ptr<TFakeDbScript> AScript)
    : FScript(std::move(AScript))
{}

TFakeDbSession::~TFakeDbSession()
{
    // The script is shared, so the test can still read this after the session is gone.
    FScript->Closed = true;
}

void OpenFakeConnection(TDbConnection &AConnection, const std::shared_ptr<TFakeDbScript> &AScript,
                        const QString &AProvider, const QString &ASpecificOptions)
{
    TDbConnectionInfo info;
    info.ProviderName = AProvider;
    info.SpecificOptions = ASpecificOptions;
    AConnection.Open(std::make_unique<TFakeDbSession>(AScript), info);
}

TFakeSqlServer::TFakeSqlServer()
{
    TDbConnectionFactory::SetSessionOpenerForTests(
        [this](const TDbSessionRequest &ARequest) -> std::unique_ptr<IDbSession> {
            // SQLite requests go to the real opener and are not kept in Requests.
            if (ARequest.Engine == TDbEngine::SQLite)
                return TDbConnectionFactory::OpenQtSession(ARequest);
            // Kept before the refusal, so a failed login can be examined too.
            Requests.append(ARequest);
            if (!OpenError.isEmpty())
                throw EDbError(OpenError);
            return std::make_unique<TFakeDbSession>(Script);
        });
}

TFakeSqlServer::~TFakeSqlServer()
{
    // The opener holds a pointer to this object and must not outlive it.
    TDbConnectionFactory::SetSessionOpenerForTests({});
}
