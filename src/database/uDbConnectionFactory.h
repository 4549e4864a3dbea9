#pragma once

#include "uDbConnection.h"
#include "uDbConnectionConfig.h"

#include <QString>

#include <functional>
#include <memory>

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
    // SQL Server: the ODBC connection string of the FreeTDS driver.
    QString ConnectionString;
    QString Password;
    int LoginTimeoutSeconds = 15;
    int QueryTimeoutSeconds = 300;
};

// What a caller may change about a connection beyond its parameters.
struct TDbOpenOptions
{
    // Another database of the same server (the server's catalog for its database list).
    QString DatabaseOverride;
    // SQL Server statements that may run longer (backups) ask for more; 0 is no limit.
    int QueryTimeoutSeconds = 300;
};

using TDbSessionOpener = std::function<std::unique_ptr<IDbSession>(const TDbSessionRequest &)>;

// The one place where connections are opened: the main connection, the second connection of
// the session lock, background work and maintenance all come through here, so that every
// connection gets the same options, time-outs and SQLite extensions.
class TDbConnectionFactory
{
public:
    // Opens AConnection (closing what it had open); raises EDbError with the text shown to
    // the user.
    static void Open(TDbConnection &AConnection, const TDbConnectionParams &AParams,
                     const TDbOpenOptions &AOptions = {});
    static std::unique_ptr<TDbConnection> NewConnection(const TDbConnectionParams &AParams,
                                                        const TDbOpenOptions &AOptions = {});

    static TDbEngine EngineOf(const TDbConnectionParams &AParams);
    static TDbSessionRequest BuildRequest(const TDbConnectionParams &AParams,
                                          const TDbOpenOptions &AOptions = {});
    static QString SqlServerConnectionString(const TDbConnectionParams &AParams,
                                             const QString &ADatabase);
    // An ODBC attribute value in braces, with every "}" doubled.
    static QString QuoteOdbcValue(const QString &AValue);

    // Tests answer the sessions themselves (a scripted SQL Server, a failing engine); an
    // empty opener restores the Qt SQL drivers.
    static void SetSessionOpenerForTests(TDbSessionOpener AOpener);
    static std::unique_ptr<IDbSession> OpenQtSession(const TDbSessionRequest &ARequest);
};
