#pragma once

#include "uDbConnectionConfig.h"
#include "uDbMaintenance.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class TProgramParameters;

// Stored as its ordinal in "kopia_czestotliwosc".
enum TDbBackupFrequency { bfEveryClose = 0, bfDaily = 1, bfWeekly = 2 };

// The automatic backup of one database, kept in its program parameters.
struct TDbAutoBackupSettings
{
    // The backup at program close runs at all (the reminder at start does not depend on it).
    bool Enabled = true;
    TDbBackupFrequency Frequency = bfDaily;
    // SQLite: the backup folder (empty: "Kopie" beside the file); SQL Server: a folder as the
    // server sees it (empty: the server's default); SQL Server with ZIP: the ZIP folder on
    // this computer (empty: the default ZIP folder).
    QString Directory;
    // Automatic backups kept; 0 keeps all.
    int KeepCount = 14;
    // Days without a backup after which the start reminds; 0 never reminds.
    int ReminderDays = 7;
    // A SQL Server database is backed up as a ZIP archive on this computer.
    bool Zip = false;
};

struct TDbAutoBackupResult
{
    bool Success = false;
    // The backup file planned or made; empty when the run stopped before naming it.
    QString FileName;
    int DeletedCount = 0;
    QString Message;
    // A problem that did not stop the backup; empty when there was none.
    QString Warning;
};

// What the backup window does with manual backups of a SQL Server database.
struct TDbZipMode
{
    bool Active = false;
    QString Directory;
    // Why ZIP archives are wanted but not possible.
    QString Warning;
};

// Whether the logged-in user is an active administrator, asked each time a backup or a
// restore for the running program is about to start: a restore replaces the database for
// every user. The shell sets it; while it is not set, every such request is refused.
inline std::function<bool()> DbBackupAdministratorCheck;
bool IsBackupAdministrator();

// The due rule: a last backup dated after ANow (a clock set back) counts as no backup. Days
// are calendar days and a week is seven calendar days at the same time of day, so a change
// of the clock for summer time never moves them.
bool IsAutoBackupDue(const TDbAutoBackupSettings &ASettings, const QDateTime &ALastBackup,
                     const QDateTime &ANow);
bool IsBackupReminderDue(const TDbAutoBackupSettings &ASettings, const QDateTime &ALastBackup,
                         const QDateTime &ANow);

// The automatic backup: its settings, its due rules, one run with its retention, and the ZIP
// mode that the backup window applies to manual backups of a SQL Server database. Runs use
// connections of their own only, so they may run on a background thread.
class TDbAutoBackup
{
public:
    static TDbAutoBackupSettings DefaultSettings();
    // True when the settings may be stored for a database of AProvider, else False with the
    // first problem. The folder of a SQLite database, and a SQL Server's ZIP folder, is one of
    // this computer (LocalBackupFolderError); a SQL Server's own folder is a path on the
    // server's machine, Windows or Linux.
    static bool ValidateSettings(const TDbAutoBackupSettings &ASettings, const QString &AProvider,
                                 QString &AError);
    static bool IsSupportedProvider(const QString &AProvider);
    static QString FrequencyText(TDbBackupFrequency AFrequency);
    // Database errors of the store pass on.
    static TDbAutoBackupSettings LoadSettings(const TProgramParameters &AParameters);
    // Raises EProgramParameterError with the validation message, writing nothing then.
    static void SaveSettings(TProgramParameters &AParameters,
                             const TDbAutoBackupSettings &ASettings);
    static bool ReadServerSettings(const TDbConnectionParams &AParams,
                                   TDbAutoBackupSettings &ASettings, QString &AError);
    static TDbZipMode ZipMode(const TDbConnectionParams &AParams);
    static QString NetworkDirectoryWarning(const QString &ADirectory,
                                           const QString &AServerComputer);
    // A sentence about the last backup; AFutureBackup, when valid, is a backup dated after
    // ANow, which the sentence names as such.
    static QString LastBackupText(const QDateTime &ALastBackup, const QDateTime &ANow,
                                  const QDateTime &AFutureBackup = QDateTime());
    // The newest backup that still exists (a null ALastBackup when there is none). A backup
    // dated after now was made while the clock was wrong: it is not the last one, and
    // AFutureBackup, when given, receives the newest such date. A SQL Server backup counts
    // only while its file is on the server, or its archive in the ZIP folder of ADirectory:
    // a backup that failed its check or its packing is deleted, while the server's history
    // keeps its row.
    static bool LastBackupTime(const TDbConnectionParams &AParams, QDateTime &ALastBackup,
                               QString &AError, const QString &ADirectory,
                               QDateTime *AFutureBackup = nullptr);
    // One automatic backup with its retention, whatever Enabled says.
    static TDbAutoBackupResult Run(const TDbConnectionParams &AParams,
                                   const TDbAutoBackupSettings &ASettings,
                                   const TDbMaintenanceProgress &AProgress);
    // The automatic backups of ADatabaseName (in file form) beyond the AKeepCount newest, by
    // their names alone; callers first drop the files that are not the database's own. A
    // backup named with a time after ANow takes none of the kept places: it comes after every
    // other one, so it goes once AKeepCount backups with a true date exist.
    static QStringList FilesToDelete(const QStringList &AFiles, const QString &ADatabaseName,
                                     int AKeepCount, const QString &AExtension,
                                     const QDateTime &ANow);
    static bool IsAutoBackupFile(const QString &AFileName, const QString &ADatabaseName,
                                 const QString &AExtension);

    static constexpr int MaxDirectoryLength = 260;
    static constexpr int MaxKeepCount = 365;
    static constexpr int MaxReminderDays = 365;
};
