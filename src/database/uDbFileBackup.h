#pragma once

#include "uDbConnection.h"
#include "uDbConnectionConfig.h"
#include "uDbMaintenance.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

// The name of a backup archive: the folder joined with the database name (the file name of
// ADatabaseFile without folder and extension), "_", the time as yyyyMMdd_HHmmss, "_" and
// ASuffix when it is not empty, ".zip". SQL Server databases pass their name in file form
// (TDbMaintenance::BackupDatabaseName) in place of the file.
QString ZipBackupFileName(const QString &ADirectory, const QString &ADatabaseFile,
                          const QDateTime &ATime, const QString &ASuffix = QString());

// The one rule for a backup folder on this computer (SQLite backups, ZIP archives and their
// safety archives): an absolute path of this system. A Windows folder ("C:\Kopie",
// "\\serwer\kopie") or a relative one would be made as a folder of that literal name inside
// the current folder. Empty when AFolder (trimmed) is such a path, else the refusal naming
// it with an example of one. Folders of a SQL Server are paths on the server's machine and
// are not checked here.
QString LocalBackupFolderError(const QString &AFolder);

// Backup and restore of a local SQLite database file. A backup is a ZIP archive of one
// consistent image of the database made by "VACUUM INTO" on a connection of its own, so the
// program may keep working on the database meanwhile; a restore unpacks an archive (or takes
// a plain database file), checks it, keeps a safety archive of the current database and puts
// the new file in place of the old one in one rename, so the database's path always names a
// whole database. Every operation opens and closes its own connections and may run on any
// thread; messages are returned, never raised, except by the history and the last backup
// time.
class TDbFileBackup
{
public:
    static bool IsSupportedProvider(const QString &AProvider);
    // The folder "Kopie" beside the database file.
    static QString DefaultDirectory(const QString &ADatabaseFile);
    // ADirectory trimmed, or the default folder when that is empty.
    static QString BackupDirectory(const QString &ADirectory, const QString &ADatabaseFile);
    static QString DatabaseName(const QString &ADatabaseFile);

    static bool Backup(const TDbConnectionParams &AParams, const QString &AFileName,
                       QString &AError);
    // The safety archive goes into BackupDirectory(ADirectory, the database file). The
    // database must be open nowhere: a connection of this or another program that holds it
    // stops the restore before anything is changed.
    static TDbRestoreResult Restore(const TDbConnectionParams &AParams, const QString &AFileName,
                                    const QString &ADirectory,
                                    const TDbMaintenanceProgress &AProgress);
    // The archives of that database directly in ADirectory, newest first: their names follow
    // the rule of ZipBackupFileName and they hold the database file itself, so an archive of
    // another database of the same name before the dot is never listed. Raises EInOutError
    // when the folder cannot be read.
    static TDbBackupList GetBackupHistory(const QString &ADirectory, const QString &ADatabaseFile);
    // The archives in ADirectory whose names follow the rule of ZipBackupFileName for
    // ANameFile and that AIsOwn accepts, newest first, listed under ADatabaseName. Raises
    // EInOutError when the folder cannot be read.
    static TDbBackupList ListArchives(const QString &ADirectory, const QString &ANameFile,
                                      const std::function<bool(const QString &)> &AIsOwn,
                                      const QString &ADatabaseName);
    // The newest archive's time that is not after now; a null value when there is none.
    static QDateTime LastBackupTime(const QString &ADirectory, const QString &ADatabaseFile);
    static bool IsSQLiteFile(const QString &AFileName);
    // Empty for a sound database, else the problems joined with "; ".
    static QString QuickCheck(TDbConnection &AConnection);

    // A connection of its own to AFileName that never creates a missing file.
    static std::unique_ptr<TDbConnection> OpenConnection(const TDbConnectionParams &AParams,
                                                         const QString &AFileName);
    static bool ParseBackupFileName(const QString &AFileName, const QString &ADatabaseFile,
                                    QDateTime &ATime);
    // True when the archive holds an entry named like the database file.
    static bool IsArchiveOf(const QString &AZipFile, const QString &ADatabaseFile);
    // Raises EInOutError with the system's text when an existing file cannot be deleted.
    static void DeleteIfExists(const QString &AFileName);
    // AFileName when no file has that name, else the first free name with "_2", "_3", ...
    // before the extension.
    static QString FreeFileName(const QString &AFileName);
    // The safety archive: the database file after a checkpoint (so a write-ahead log left
    // by a crash is in it), then each companion file that exists.
    static void ZipDatabaseFiles(const QString &AZipFile, const QString &ADatabaseFile);
    static bool ExtractDatabase(const QString &AZipFile, const QString &ADatabaseFile,
                                const QString &ATargetFile, QString &AError);
    // The companions of a database file, in the order in which they are handled.
    static QStringList CompanionSuffixes();
};
