#pragma once

#include "uDbConnection.h"
#include "uDbConnectionConfig.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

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

// One backup known to the server or found in a folder.
struct TDbBackupInfo
{
    // The backup file's path: on the server for a server backup, on this computer for an
    // archive.
    QString FileName;
    QString DatabaseName;
    // The server's local time for a server backup; a null value when not known.
    QDateTime FinishedAt;
    qint64 SizeBytes = 0;
    // The backup set's name.
    QString Description;
    // The backup set's position in its file (a file may hold several sets); 0 when not known,
    // as for a file named by hand.
    int Position = 0;
};
using TDbBackupList = QList<TDbBackupInfo>;

void AddBackupInfo(TDbBackupList &AList, const TDbBackupInfo &AInfo);
int BackupInfoCount(const TDbBackupList &AList);

// What a restore stopped to ask the administrator before it changed anything.
enum class TDbRestoreQuestion {
    None,
    // The backup was taken of another database than the one it would replace.
    OtherDatabase,
    // Other sessions work on the database; the restore would end them.
    EndSessions,
    // The database is not online, so no safety backup of it can be made.
    SkipSafetyBackup,
};

// The administrator's answers, and the backup set chosen from a file that holds several.
struct TDbRestoreOptions
{
    int Position = 0;
    bool AllowOtherDatabase = false;
    bool EndSessions = false;
    bool SkipSafetyBackup = false;
};

struct TDbRestoreResult
{
    bool Success = false;
    // The backup of the current data taken before the restore (or planned, when that backup
    // failed); empty when the restore stopped before that point or made none.
    QString SafetyBackupFile;
    // The text for the user, also on success; the question itself when Question is set.
    QString Message;
    // Set when the restore stopped before any change to ask; the caller asks, sets the
    // matching option and restores again.
    TDbRestoreQuestion Question = TDbRestoreQuestion::None;
    // The restore was refused because the database is open somewhere; nothing was changed.
    bool DatabaseInUse = false;
};

// A short progress text, called on the thread of the operation; may be empty.
using TDbMaintenanceProgress = std::function<void(const QString &AText)>;

// Paths on the SQL Server's machine, which this program never sees: Windows paths, or the
// Linux paths of SQL Server on Linux; "\" and "/" both end a folder.
class TDbServerPath
{
public:
    static bool IsSeparator(QChar AChar);
    // The folder with one trailing separator: the one it ends with, else the one it uses,
    // else "\".
    static QString WithSeparator(const QString &AFolder);
    static QString Join(const QString &AFolder, const QString &AName);
    // The folder part without its trailing separator; empty when there is none.
    static QString FolderOf(const QString &APath);
    static QString FileNameOf(const QString &APath);
    // The file name part's extension with its dot (".bak"); empty when there is none.
    static QString ExtensionOf(const QString &APath);
    // Both trimmed and given one trailing separator, separators taken as equal, compared
    // ignoring case.
    static bool SameFolder(const QString &AFolder1, const QString &AFolder2);
};

// The name of a backup file: the folder with a trailing separator, the database's file name
// (BackupDatabaseName), "_", the time as yyyyMMdd_HHmmss, "_" and ASuffix when it is not
// empty, ".bak". Empty when the database name leaves nothing for a file name.
QString BackupFileName(const QString &ADirectory, const QString &ADatabase, const QDateTime &ATime,
                       const QString &ASuffix);
bool SupportsBackupCompression(const TDbServerInfo &AInfo);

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
    // The same facts on an open connection to master; raises EDbError.
    static TDbServerInfo ReadServerInfoOn(TDbConnection &AConnection);
    // The server runs on this computer: it reports this computer's name, however it was
    // addressed.
    static bool IsLocalServer(const TDbServerInfo &AInfo);
    // The proposed name of the program's database; callers pass an empty AExeName.
    static QString DefaultDatabaseName(const QString &AExeName = QString());
    static bool ValidateDatabaseName(const QString &AName, QString &AError);
    // The connection routine of every server operation: AOperation is the Polish caption that
    // prefixes every error text.
    // AQueryTimeoutSeconds bounds every statement of the action (0: no limit); when the
    // action fails after the whole time has passed, the error says the server did not end
    // the operation in time.
    static bool RunOnMaster(const TDbConnectionParams &AParams, const QString &AOperation,
                            const TMasterAction &AAction, QString &AError,
                            int AQueryTimeoutSeconds = DefaultQueryTimeoutSeconds);

    // "[" + the name with every "]" doubled + "]": every database name written into a
    // statement goes through it.
    static QString QuoteIdentifier(const QString &AName);
    static bool DatabaseExistsOn(TDbConnection &AConnection, const QString &AName);
    // Polish diacritics removed, everything outside A-Z, a-z, 0-9 and "_" dropped, "QVR_"
    // before a first character that is no letter, at most 128 characters; "QVR" when nothing
    // is left.
    static QString CleanDatabaseName(const QString &AText);

    // A database name as part of a file name: Polish diacritics removed and everything
    // outside A-Z, a-z, 0-9 and "_" dropped, so no name reaches outside its folder; empty
    // when nothing is left, which callers refuse.
    static QString BackupDatabaseName(const QString &ADatabase);

    // Backups and restores of the server's own files: see the operations' Polish captions
    // in the error texts. Every path is a path on the server's machine.
    static bool Backup(const TDbConnectionParams &AParams, const QString &AFileName,
                       QString &AError, bool ACompress);
    static bool DefaultBackupDirectory(const TDbConnectionParams &AParams, QString &ADirectory,
                                       QString &AError);
    // The newest 100 full backups of AParams.Database the server recorded, newest first.
    static bool GetBackupHistory(const TDbConnectionParams &AParams, TDbBackupList &AList,
                                 QString &AError);
    // The entries of AList whose file is still in its folder on the server, in the list's
    // order. The history keeps the row of a backup that was deleted afterwards (one that
    // failed its check, whose packing into an archive failed, or that someone removed). In a
    // folder the server cannot list, the history is taken at its word.
    static bool ExistingBackups(const TDbConnectionParams &AParams, const TDbBackupList &AList,
                                TDbBackupList &AExisting, QString &AError);
    // The names of the ".bak" files directly in a server folder, in the server's order.
    static bool ListBackupFiles(const TDbConnectionParams &AParams, const QString &ADirectory,
                                QStringList &AFiles, QString &AError);
    static bool DeleteBackupFile(const TDbConnectionParams &AParams, const QString &AFileName,
                                 QString &AError);
    // Replaces AParams.Database with a backup after a safety backup of the current data. The
    // caller's own connections to the database must be closed.
    static TDbRestoreResult Restore(const TDbConnectionParams &AParams, const QString &AFileName,
                                    const QString &ASafetyDirectory,
                                    const TDbMaintenanceProgress &AProgress,
                                    const TDbRestoreOptions &AOptions = {});

    // On an open connection to master: a full, checksummed backup, verified afterwards; a
    // file that fails the verification is deleted, so it is never taken for a good backup.
    static void BackupDatabaseOn(TDbConnection &AConnection, const QString &ADatabase,
                                 const QString &AFileName, bool ACompress);
    static QString ServerBackupDirectory(TDbConnection &AConnection);
    static QStringList ListBackupFilesOn(TDbConnection &AConnection, const QString &ADirectory);
    // Every file directly in a server folder, ".bak" or not.
    static QStringList ListFilesOn(TDbConnection &AConnection, const QString &ADirectory);
    // The databases the backup sets of a file were taken of, in the file's order.
    static QStringList BackupDatabaseNamesOn(TDbConnection &AConnection, const QString &AFileName);

    static constexpr int MaxDatabaseNameLength = 128;
    static constexpr int DefaultQueryTimeoutSeconds = 300;
    // A backup or restore of a large database takes long, but never for ever: the program
    // waits for it at close.
    static constexpr int BackupQueryTimeoutSeconds = 3600;
    static QString Collation() { return QStringLiteral("Polish_CI_AS"); }

    // The wall clock of backup names and the monotonic clock of time-outs; tests set them.
    static QDateTime Now();
    static void SetNowForTests(std::function<QDateTime()> ANow);
    static qint64 MonotonicMs();
    static void SetMonotonicClockForTests(std::function<qint64()> AClock);
};
