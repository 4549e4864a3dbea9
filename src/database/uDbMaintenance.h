#pragma once

#include "uDbConnection.h"
#include "uDbConnectionConfig.h"

#include <QString>

#include <functional>

// Facts about a SQL Server instance, as the server itself reports them.
struct TDbServerInfo
{
    // The physical NetBIOS name of the machine that runs the instance.
    QString ComputerName;
    // The Windows account of the engine's service; empty when the server does not tell it.
    QString ServiceAccount;
    // 2 for the standard family of editions, 3 for the enterprise family.
    int EngineEdition = 0;
    QString Edition;
    // Major, minor, build and revision, separated by dots.
    QString ProductVersion;
};

// Administration of SQL Server itself rather than of the program's data. Every server
// operation opens a short-lived connection of its own to the server's "master" database,
// runs one action and closes it: the program's main connection is never used, so these
// operations run on any thread, before the program's database exists and while it is being
// replaced. Failures come back as the operation's caption, ": " and the server's text.
class TDbMaintenance
{
public:
    using TMasterAction = std::function<void(TDbConnection &AConnection)>;

    // The program's title, set by the shell at start-up; only DefaultDatabaseName reads it.
    static QString ProgramTitle();
    static void SetProgramTitle(const QString &ATitle);

    static bool IsSupportedProvider(const QString &AProvider);
    // True when the check could run; AName is used unchanged.
    static bool DatabaseExists(const TDbConnectionParams &AParams, const QString &AName,
                               bool &AExists, QString &AError);
    // An empty database with the Polish collation; False for an invalid name, an existing
    // database or a refusal of the server.
    static bool CreateDatabase(const TDbConnectionParams &AParams, const QString &AName,
                               QString &AError);
    static bool ReadServerInfo(const TDbConnectionParams &AParams, TDbServerInfo &AInfo,
                               QString &AError);
    // The server runs on this computer: it reports this computer's name, however it was
    // addressed.
    static bool IsLocalServer(const TDbServerInfo &AInfo);
    // The proposed name of the program's database; callers pass an empty AExeName.
    static QString DefaultDatabaseName(const QString &AExeName = QString());
    static bool ValidateDatabaseName(const QString &AName, QString &AError);
    // The connection routine of every server operation: AOperation is the Polish caption that
    // prefixes every error text.
    static bool RunOnMaster(const TDbConnectionParams &AParams, const QString &AOperation,
                            const TMasterAction &AAction, QString &AError);

    // "[" + the name with every "]" doubled + "]": every database name written into a
    // statement goes through it.
    static QString QuoteIdentifier(const QString &AName);
    static bool DatabaseExistsOn(TDbConnection &AConnection, const QString &AName);
    // Polish diacritics removed, everything outside A-Z, a-z, 0-9 and "_" dropped, "QVR_"
    // before a first character that is no letter, at most 128 characters; "QVR" when nothing
    // is left.
    static QString CleanDatabaseName(const QString &AText);

    static constexpr int MaxDatabaseNameLength = 128;
    static QString Collation() { return QStringLiteral("Polish_CI_AS"); }
};
