#pragma once

#include "uDbConnection.h"
#include "uDbConnectionConfig.h"
#include "uDbEngine.h"

#include <QString>

#include <functional>
#include <memory>

// The value of a SQL Server connection that the ODBC driver could not carry exactly, and the
// field it came from, so that a window can point at it.
enum class TOdbcField { None, Server, Database, UserName, Password };
struct TOdbcValueCheck
{
    TOdbcField Field = TOdbcField::None;
    QString Message;

    bool IsOk() const { return Field == TOdbcField::None; }
};

// What a caller may change about a connection beyond its parameters.
struct TDbOpenOptions
{
    // Another database of the same server (the server's catalog for its database list).
    QString DatabaseOverride;
    // SQL Server statements that may run longer (backups) ask for more; 0 is no limit.
    int QueryTimeoutSeconds = 300;
    // SQLite: a missing or empty file becomes a new database. Only the first start's choice of
    // a local database and the user's own request create one; a connection never carries it.
    bool CreateDatabase = false;
    // SQLite: the open returns before the check of the file's pages has ended, so that a
    // large file does not hold up the window shown next. No statement that writes runs, and
    // no read that finds damage is answered, before the check's result; a damaged file is
    // then refused with the same error as at the open (IDbSession::AwaitFileCheck).
    bool CheckInBackground = false;
    // SQLite, with CheckInBackground: the check reads nothing until the session is told to
    // begin it (IDbSession::BeginFileCheck) or its answer is awaited, so that its reading of
    // a large file does not compete with the first paint of the window shown next.
    bool DeferCheck = false;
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

    // Makes AFileName a new empty SQLite database when it is missing or an empty file, and
    // answers True; answers False, touching nothing, for a file with content (connecting to it
    // tells whether it is a database). Raises EDbError.
    static bool CreateSqliteDatabase(const QString &AFileName);

    // Raises EDbError naming a provider the program does not know.
    static TDbEngine EngineOf(const TDbConnectionParams &AParams);
    static TDbSessionRequest BuildRequest(const TDbConnectionParams &AParams,
                                          const TDbOpenOptions &AOptions = {});
    // Raises EDbError with the message of CheckOdbcValues for a value the driver would misread.
    static QString SqlServerConnectionString(const TDbConnectionParams &AParams,
                                             const QString &ADatabase);
    // An ODBC attribute value in braces, with every "}" doubled.
    static QString QuoteOdbcValue(const QString &AValue);
    // Whether the ODBC driver reads every value of a SQL Server connection exactly as given: it
    // takes the first "}" for the end of a braced value, Qt's ODBC driver takes any connection
    // string holding ".dsn" for the name of a file data source, and a NUL ends the string. So no
    // value can add or change an attribute of the connection.
    static TOdbcValueCheck CheckOdbcValues(const TDbConnectionParams &AParams,
                                           const QString &ADatabase);
    // Empty when the driver carries the value exactly, else the message, naming the value by
    // ACaption ("Hasło", "Nazwa serwera", ...).
    static QString OdbcValueError(const QString &AValue, const QString &ACaption);
    // The text with the password blanked where it stands whole: the value of a PWD field of a
    // connection string, or, for a password long enough not to be an ordinary word of the
    // message, each occurrence that is not part of a longer word.
    static QString MaskPassword(const QString &AText, const QString &APassword);

    // The ODBC driver of SQL Server connections, as the driver manager lists it, and whether it
    // is installed there.
    static QString OdbcDriverName();
    static bool IsOdbcDriverInstalled();
    // Tests name a driver that is not installed; empty restores the real one.
    static void SetOdbcDriverNameForTests(const QString &AName);
    // How many times the driver manager's list was read (tests).
    static int OdbcDriverListReads();

    // Tests answer the sessions themselves (a scripted SQL Server, a failing engine); an
    // empty opener restores the Qt SQL drivers.
    static void SetSessionOpenerForTests(TDbSessionOpener AOpener);
    static std::unique_ptr<IDbSession> OpenQtSession(const TDbSessionRequest &ARequest);
};
