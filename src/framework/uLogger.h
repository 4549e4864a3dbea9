#pragma once

#include "uFormat.h"

#include <QDateTime>
#include <QString>

#include <functional>

class QThread;

enum TLogLevel { llDebug = 0, llInfo = 1, llWarning = 2, llError = 3 };

// One row of the log table `dziennik`.
struct TLogRow
{
    QDateTime Time;
    QString Level;
    QString Program;
    QString Computer;
    QString WindowsUser;
    QString Text;
};

// The log's database sink: the main connection of the program, seen through what the log
// needs of it. The database module implements it; the framework never names that module.
// A connection belongs to one thread: the log inserts rows only on OwnerThread(), and only
// while no transaction of the connection is open, so a rollback of the caller's work never
// takes a log row with it. The connection calls TLogger::FlushPending() on its own thread
// when its outermost transaction has ended. OwnerThread() is read once, when the connection
// becomes the sink; no other member is ever called from another thread.
class ILogDatabase
{
public:
    virtual ~ILogDatabase() = default;
    virtual bool IsConnected() const = 0;
    virtual bool InTransaction() const = 0;
    virtual QThread *OwnerThread() const = 0;
    // Inserts the row; raises EAppError with the database layer's message on failure.
    virtual void InsertLogRow(const TLogRow &ARow) = 0;
    // Whether AConnection, an object of the database layer, is the one this sink writes to.
    virtual bool WritesTo(const void *AConnection) const
    {
        (void)AConnection;
        return false;
    }
};

// The program log: a UTF-8 file in the data directory, named after the program, and, once
// the database is migrated, the table `dziennik`. Any thread may log; nothing a sink raises
// reaches the caller.
//
// A row that cannot be written at once (logged on a thread that does not own the connection,
// or while the connection's transaction is open) is accepted for later: the entry counts as
// written to the database and its row follows when the owner thread is free. Its caller has
// returned by then, so a later failure of that row is reported as an error line in the file.
class TLogger
{
public:
    static bool Log(TLogLevel ALevel, const QString &AText);
    static bool Info(const QString &AText);
    static bool Warning(const QString &AText);
    static bool Error(const QString &AText);
    static bool InfoFmt(const QString &AFormat, const TFormatArgs &AArgs);
    static bool WarningFmt(const QString &AFormat, const TFormatArgs &AArgs);
    static bool ErrorFmt(const QString &AFormat, const TFormatArgs &AArgs);
    // Never raises: a bad pattern gives the pattern and a note of the formatting error.
    static QString FormatText(const QString &AFormat, const TFormatArgs &AArgs);

    static QString LevelText(TLogLevel ALevel);

    // The failures of the calling thread's last entry, joined by CRLF.
    static QString LastError();

    // The database sink (none by default) and its switch (on by default). Detaching a sink
    // first writes its waiting rows when called on its thread outside a transaction; rows
    // that still cannot be written are dropped with a line in the file.
    static ILogDatabase *Connection();
    static void SetConnection(ILogDatabase *AConnection);
    // Sets the sink back to none, but only while it is still AConnection.
    static void ClearConnection(ILogDatabase *AConnection);
    static bool ToDatabase();
    static void SetToDatabase(bool AValue);

    // Writes the rows that waited for the owner thread or for a transaction to end. Called
    // by the connection on its own thread; does nothing elsewhere.
    static void FlushPending();
    // Called by a connection on its own thread just before the COMMIT of its outermost
    // transaction. When it is the sink's, the rows that waited for that transaction are
    // written inside it, so that they reach the disk in the same durable transaction as the
    // work they describe instead of one transaction each after it. Returns whether rows were
    // written; the connection then reports the commit's outcome by HeldRowsCommitted: rows of
    // a commit that failed wait again, first in the queue, for FlushPending.
    static bool WriteHeldRowsBeforeCommit(const void *AConnection);
    static void HeldRowsCommitted(bool ACommitted);

    // The file the log writes: DataDirectory of the running program + program name + ".log".
    static QString FileName();

    // Test seams: the wait between two write attempts, what waits it (a sleep unless a test
    // counts the waits instead), how long a file that could not be written is skipped (a
    // negative value restores the default; setting it ends a pause) and the size past which
    // the file is moved aside. ResetForTests restores them, detaches the sink, drops waiting
    // rows and reads the program, computer and user names again.
    static void SetRetryDelayForTests(int AMilliseconds);
    static void SetRetryWaitForTests(std::function<void(int AMilliseconds)> AWait);
    static void SetFilePauseForTests(int AMilliseconds);
    static void SetRotationThresholdForTests(qint64 ABytes);
    static void ResetForTests();
};
