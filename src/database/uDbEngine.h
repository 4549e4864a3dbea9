#pragma once

#include "uDbConnection.h"

#include <QString>

// What the factory and the engines it opens share: which engine a connection uses, what
// opening a session of it needs, and the error of a damaged SQLite file.

// A SQLite file the engine found damaged or no database at all; Detail holds the engine's
// findings for the log.
class EDbDamagedFile : public EDbError
{
public:
    EDbDamagedFile(const QString &AMessage, const QString &ADetail)
        : EDbError(AMessage)
        , Detail(ADetail)
    {}
    QString Detail;
};

enum class TDbEngine { SQLite, SqlServer, SqlServerCompact };

// Everything needed to open a session of one engine, worked out from connection parameters.
// ConnectionString and Password are secrets: they never go into a log line or a message.
struct TDbSessionRequest
{
    TDbEngine Engine = TDbEngine::SQLite;
    // SQLite: the database file, and whether a missing one may be created.
    QString DatabaseFile;
    bool CreateDatabase = false;
    // SQLite: the locking mode named by the connection's options ("NORMAL" or "EXCLUSIVE").
    QString LockingMode;
    int BusyTimeoutMs = 10000;
    // SQLite: the check of an existing file's pages runs on a second connection in the
    // background instead of before the open returns; see TDbOpenOptions::CheckInBackground.
    bool CheckInBackground = false;
    // SQLite: that check waits to be begun; see TDbOpenOptions::DeferCheck.
    bool DeferCheck = false;
    // SQL Server: the ODBC connection string of the FreeTDS driver.
    QString ConnectionString;
    QString Password;
    int LoginTimeoutSeconds = 15;
    int QueryTimeoutSeconds = 300;
};
