/*
 * Counts the work SQLite does on one connection through its trace hook. The constructor registers
 * the object itself as the callback's context, the static callback adds to its texts, rows and
 * steps, and the destructor takes the hook off. The raw handle is kept, so the connection must
 * stay open while the trace lives.
 */
#include "StatementTrace.h"

#include <database/uDbConnection.h>

#include <sqlite3.h>

TStatementTrace::TStatementTrace(TDbConnection &AConnection)
    : FHandle(AConnection.Session().SqliteHandle())
{
    if (!FHandle)
        throw EDbError(QStringLiteral("Śledzenie poleceń działa tylko na bazie SQLite."));
    // SQLite keeps one trace callback per connection: a second trace on the same connection would
    // replace this one.
    sqlite3_trace_v2(static_cast<sqlite3 *>(FHandle),
                     SQLITE_TRACE_STMT | SQLITE_TRACE_ROW | SQLITE_TRACE_PROFILE,
                     &TStatementTrace::Callback, this);
}

TStatementTrace::~TStatementTrace()
{
    sqlite3_trace_v2(static_cast<sqlite3 *>(FHandle), 0, nullptr, nullptr);
}

int TStatementTrace::Count(const QString &AText) const
{
    int count = 0;
    for (const QString &text : FTexts) {
        if (text.contains(AText, Qt::CaseInsensitive))
            ++count;
    }
    return count;
}

void TStatementTrace::Clear()
{
    // A statement still running now adds its steps later, since they are read when it ends.
    FTexts.clear();
    FRows = 0;
    FSteps = 0;
}

int TStatementTrace::Callback(unsigned AType, void *AContext, void *AStatement, void *AExtra)
{
    auto *trace = static_cast<TStatementTrace *>(AContext);
    if (AType == SQLITE_TRACE_ROW) {
        ++trace->FRows;
        return 0;
    }
    if (AType == SQLITE_TRACE_PROFILE) {
        // Read and reset: a prepared statement kept for later counts each run once.
        trace->FSteps += sqlite3_stmt_status(static_cast<sqlite3_stmt *>(AStatement),
                                             SQLITE_STMTSTATUS_VM_STEP, 1);
        return 0;
    }
    // A statement's text, or for one run inside a trigger the trigger's comment.
    const char *text = static_cast<const char *>(AExtra);
    if (text && text[0] == '-' && text[1] == '-')
        return 0;
    // sqlite3_sql gives the text as prepared: a parameter appears as :o, not as its bound value.
    trace->FTexts.append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(AStatement))));
    return 0;
}
