#pragma once

#include "uDbAutoBackup.h"
#include "uDbConnectionConfig.h"
#include "uDbMaintenance.h"

#include <framework/uAppStatusKind.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class TDbConnection;

// Who works on a database, as the session records of the programs on it tell, one text each
// ("Anna Kowalska na komputerze BIURO"), read on a connection of the caller's. The records
// belong to the users' part of the program, which the shell plugs in here; while it is not
// set, nobody is named.
inline std::function<QStringList(TDbConnection &AConnection)> DbDatabaseHolders;

using TBackupStatusKind = TAppStatusKind;
inline constexpr TBackupStatusKind bskInfo = TAppStatusKind::Info;
inline constexpr TBackupStatusKind bskSuccess = TAppStatusKind::Success;
inline constexpr TBackupStatusKind bskWarning = TAppStatusKind::Warning;
inline constexpr TBackupStatusKind bskError = TAppStatusKind::Error;
enum TBackupOperation { boNone, boLoad, boBackup, boRestore };

struct TDbBackupStatus
{
    TBackupStatusKind Kind = bskError;
    QString Text;
};

// What a background operation of the backup window works on: copies taken on the main
// thread, so the worker never touches the window.
struct TDbBackupJobInput
{
    TBackupOperation Operation = boNone;
    TDbConnectionParams Params;
    bool IsSqlite = false;
    // The SQLite backup folder: the folder field, or "Kopie" beside the file.
    QString SqliteFolder;
    TDbZipMode Zip;
    // The folder field trimmed, or the ZIP mode's folder when it is empty.
    QString ZipFolder;
};

// What it hands back to the window.
struct TDbBackupJobOutput
{
    TDbBackupStatus Status;
    QString DirectoryFound;
    TDbBackupList History;
    bool HistoryRead = false;
    TDbZipMode Zip;
    // Of a restore: its question, when it stopped to ask one.
    TDbRestoreQuestion Question = TDbRestoreQuestion::None;
};

// Where a backup goes and which routine makes it.
struct TDbBackupTarget
{
    QString Folder;
    QString FileName;
    // The archive's name, used when a network folder turns out to be on this computer.
    QString ZipFileName;
    bool Zip = false;
    bool Network = false;
};

// Which routine restores a file, with what.
struct TDbRestoreRequest
{
    QString FileName;
    QString SafetyFolder;
    bool Zip = false;
    bool Network = false;
    TDbRestoreOptions Options;
};

// The rules of the backup window, which the window only wires: which database it can work
// on, which file a backup makes and which routine makes or restores it, and how the history
// is read. Backup, Restore and ReadHistory run on the window's worker thread.
class TDbBackupJobs
{
public:
    static bool IsSqlite(const TDbConnectionParams &AParams);
    static bool IsSqlServer(const TDbConnectionParams &AParams);
    // A SQL Server or SQLite database is named.
    static bool IsUsable(const TDbConnectionParams &AParams);
    // A backup's size as the list shows it: "512 KB", "1,0 MB", "2,5 GB".
    static QString SizeText(qint64 ABytes);

    // Empty when AFolder may take a backup, else why not: a folder the program writes itself
    // (SQLite, ZIP archives) must be one of this computer.
    static QString BackupFolderError(const TDbConnectionParams &AParams, const QString &AFolder,
                                     const TDbZipMode &AZip);
    // The same for the safety folder of a restore.
    static QString SafetyFolderError(const TDbConnectionParams &AParams,
                                     const TDbRestoreRequest &ARequest);
    static TDbBackupTarget BackupTarget(const TDbConnectionParams &AParams, const QString &AFolder,
                                        const TDbZipMode &AZip, const QDateTime &ANow);
    static TDbBackupStatus Backup(const TDbConnectionParams &AParams,
                                  const TDbBackupTarget &ATarget);
    static TDbRestoreRequest RestoreRequest(const TDbConnectionParams &AParams,
                                            const QString &AFile, const QString &AFolder,
                                            const TDbZipMode &AZip);
    // A refusal because the database is open names who has it open, when that can be read.
    static TDbRestoreResult Restore(const TDbConnectionParams &AParams,
                                    const TDbRestoreRequest &ARequest,
                                    const TDbMaintenanceProgress &AProgress);
    // The list after the operation; a load also reads the ZIP mode again.
    static void ReadHistory(const TDbBackupJobInput &AInput, TDbBackupJobOutput &AOutput);
};
