/*
 * Makes the automatic backup of a database, decides from the last backup's date whether one or a
 * reminder is due, and keeps the settings as program parameters. TDbAutoBackup::Run validates the
 * settings and takes one of three routes: an archive for a file database, a ZIP for a SQL Server
 * on this computer, or a .bak written by the server itself. The routes fill the same result: a
 * failed backup leaves Success false with the fault in Message, while trouble with deleting old
 * copies goes to Warning only. Retention runs after a successful backup and recognises its files
 * by the time stamp and "_auto" in their names, then by the database they hold.
 */
#include "uDbAutoBackup.h"

#include "uDbArchive.h"
#include "uDbConnectionFactory.h"
#include "uDbFileBackup.h"
#include "uDbZipBackup.h"
#include "uProgramParameters.h"

#include <framework/uAppGuard.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// LoadSettings and SaveSettings share these keys. After a key is renamed, values stored under the
// old one are no longer found and the setting silently returns to its default.
const QString ParamEnabled = QStringLiteral("kopia_automatyczna");
const QString ParamFrequency = QStringLiteral("kopia_czestotliwosc");
const QString ParamDirectory = QStringLiteral("kopia_katalog");
const QString ParamKeepCount = QStringLiteral("kopia_liczba_zachowanych");
const QString ParamReminderDays = QStringLiteral("kopia_przypomnienie_dni");
const QString ParamZip = QStringLiteral("kopia_zip");

// Opens the warnings about retention; the backup itself has succeeded by the time one is written.
const QString RetentionWarning = QStringLiteral("Nie usunięto starych kopii: ");

// Lets the callers report steps without testing whether a progress callback was given.
void Report(const TDbMaintenanceProgress &AProgress, const QString &AText)
{
    if (AProgress)
        AProgress(AText);
}

// A folder as a SQL Server sees it: on Windows a share or a drive, on Linux an absolute path.
bool IsServerFullPath(const QString &ADirectory)
{
    // Two backslashes start a share name, such as \\serwer\kopie.
    if (ADirectory.startsWith(QStringLiteral("\\\\")))
        return true;
    if (ADirectory.startsWith(QLatin1Char('/')))
        return true;
    // A text under three characters gives a null QChar, which fails both letter ranges, so at(1)
    // and at(2) are not reached. "C:\" passes; "C:" and "C:Kopie" do not.
    const QChar drive = ADirectory.size() >= 3 ? ADirectory.at(0) : QChar();
    return ((drive >= QLatin1Char('A') && drive <= QLatin1Char('Z'))
            || (drive >= QLatin1Char('a') && drive <= QLatin1Char('z')))
           && ADirectory.at(1) == QLatin1Char(':') && ADirectory.at(2) == QLatin1Char('\\');
}

// Shared by the due test and the reminder, so both judge a missing or future date alike. A backup
// dated exactly ANow still counts as one.
bool IsNoBackup(const QDateTime &ALastBackup, const QDateTime &ANow)
{
    // A backup dated after now comes from a clock that was wrong or set back; taking it for
    // a recent one could skip backups for as long as the difference.
    return !ALastBackup.isValid() || ALastBackup > ANow;
}

// The time in the name of an automatic backup of ADatabaseName; null when the name is not one.
QDateTime AutoBackupTime(const QString &AFileName, const QString &ADatabaseName,
                         const QString &AExtension)
{
    // With an empty name the pattern would accept a file called just "_20240131_180500_auto.zip",
    // so no file is claimed instead.
    if (ADatabaseName.isEmpty())
        return QDateTime();
    // The name is escaped, so its characters match literally, and the pattern must cover the whole
    // file name. For the database Sklep, "Sklep_20240131_180500_auto.zip" matches, but
    // "Sklep_Test_20240131_180500_auto.zip" and a name without "_auto" do not, which keeps them
    // out of retention.
    const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(ADatabaseName)
                                            + QStringLiteral("_(\\d{8})_(\\d{6})_auto")
                                            + QRegularExpression::escape(AExtension)),
        QRegularExpression::CaseInsensitiveOption);
    // Only the last part of the path is compared, so callers may pass full paths or bare names.
    const QRegularExpressionMatch match = pattern.match(TDbServerPath::FileNameOf(AFileName));
    if (!match.hasMatch())
        return QDateTime();
    // "20240231" has the right form but is no date, so the time is invalid and the year 1 stands
    // in for it. That value is valid, which keeps IsAutoBackupFile true, and it is never later
    // than now, so the file is not treated as one from the future.
    const QDateTime time(QDate::fromString(match.captured(1), QStringLiteral("yyyyMMdd")),
                         QTime::fromString(match.captured(2), QStringLiteral("HHmmss")));
    // A name of the right form with an impossible time is still an automatic backup; it sorts
    // by its name like the others.
    return time.isValid() ? time : QDateTime(QDate(1, 1, 1), QTime(0, 0));
}

// The newest backup dated up to ANow, and the newest dated after it.
void SplitByNow(const TDbBackupList &ABackups, const QDateTime &ANow, QDateTime &ALast,
                QDateTime &AFuture)
{
    // Both results stay invalid when no backup falls on their side of ANow; callers test that with
    // isValid.
    ALast = QDateTime();
    AFuture = QDateTime();
    for (const TDbBackupInfo &info : ABackups) {
        if (!info.FinishedAt.isValid())
            continue;
        // One pass keeps two maxima, whatever the order of the list. With now at 12:00 and backups
        // at 11:00, 13:00 and 10:00, ALast becomes 11:00 and AFuture 13:00. A backup finished
        // exactly at ANow belongs to ALast.
        QDateTime &slot = info.FinishedAt > ANow ? AFuture : ALast;
        if (!slot.isValid() || info.FinishedAt > slot)
            slot = info.FinishedAt;
    }
}

// The backups of a SQL Server database that exist: the server's own whose file is still on
// the server, and the archives in the ZIP folder of ADirectory when that is a folder of this
// computer (an archive exists only once it has passed its check).
bool ExistingServerBackups(const TDbConnectionParams &AParams, const QString &ADirectory,
                           TDbBackupList &AList, QString &AError)
{
    // The list is emptied first and filled only at the very end, so a failure on the way gives the
    // caller no partial list.
    AList.clear();
    TDbBackupList history;
    if (!TDbMaintenance::GetBackupHistory(AParams, history, AError))
        return false;
    // The program's own working folder is one of this computer: whether a ".bak" left there
    // (by a packing that failed) still exists is seen here, whatever the server may list.
    const QString work = TDbZipBackup::WorkDirectory();
    // The history is split because each file must be looked for where it can be seen: by the
    // server, or by this program in its own working folder.
    TDbBackupList onServer;
    TDbBackupList here;
    for (const TDbBackupInfo &info : history) {
        if (TDbServerPath::SameFolder(TDbServerPath::FolderOf(info.FileName), work))
            here.append(info);
        else
            onServer.append(info);
    }
    TDbBackupList existing;
    if (!TDbMaintenance::ExistingBackups(AParams, onServer, existing, AError))
        return false;
    // A history entry outlives its file, so one whose file is gone is left out here.
    for (const TDbBackupInfo &info : here) {
        if (QFileInfo::exists(info.FileName))
            existing.append(info);
    }
    const QString zipFolder = TDbZipBackup::NormalizeDirectory(ADirectory);
    const QString name = TDbMaintenance::BackupDatabaseName(AParams.Database);
    // A folder that cannot be used from this computer is no error here: the server's own backups
    // are then the whole answer. An empty name skips the archives too.
    if (!name.isEmpty() && LocalBackupFolderError(zipFolder).isEmpty()) {
        try {
            existing += TDbFileBackup::ListArchives(
                zipFolder, name,
                [&AParams](const QString &AZipFile) {
                    // Different databases can share one name in file form, so the archive is also
                    // checked against the real database name.
                    return TDbZipBackup::IsArchiveOf(AZipFile, AParams.Database);
                },
                AParams.Database);
        } catch (const std::exception &e) {
            // A ZIP folder that cannot be listed fails the whole query; leaving its archives out
            // could make the last backup look older than it is.
            AError =
                QStringLiteral("Nie można odczytać listy kopii ZIP: ") + TAppGuard::ErrorText(e);
            return false;
        }
    }
    AList = existing;
    return true;
}

// The database name in the form used for matching file names. It may be empty, and then
// AutoBackupTime recognises no file and nothing is deleted.
QString NameInFiles(const TDbConnectionParams &AParams)
{
    return TDbMaintenance::BackupDatabaseName(AParams.Database);
}

// Used when a file name builder returned an empty name, which stops the run before any backup is
// started.
QString UnusableNameText(const QString &ADatabase)
{
    return Format(
        QStringLiteral(
            "Kopia bazy danych: nazwa bazy %s nie zawiera znaków dozwolonych w nazwie pliku kopii (A-Z, a-z, 0-9, _)."),
        {ADatabase});
}

// Deletes the oldest automatic archives of one database beyond the kept number; an archive of
// another database is never one of them, whatever its name.
void DeleteOldArchives(const QString &ADirectory, const QString &ANameInFiles, int AKeepCount,
                       const std::function<bool(const QString &)> &AIsOwn,
                       const TDbMaintenanceProgress &AProgress, TDbAutoBackupResult &AResult)
{
    // Zero means that old copies are kept without limit, so the folder is not even read.
    if (AKeepCount <= 0)
        return;
    Report(AProgress, QStringLiteral("Usuwanie najstarszych kopii automatycznych..."));
    QStringList own;
    try {
        const QDir folder(ADirectory);
        // QDir lists a missing folder as empty, which would look like nothing to delete; the
        // exception turns it into the warning below.
        if (!folder.exists())
            throw EInOutError(Format(QStringLiteral("%s: katalog nie istnieje"), {ADirectory}));
        const QStringList names = folder.entryList({QStringLiteral("*.zip")}, QDir::Files);
        for (const QString &name : names) {
            const QString file = folder.filePath(name);
            // The name is tested first, so AIsOwn is asked only about files of the automatic form,
            // and archives made by hand stay out. An exception from it ends the whole retention
            // before anything is deleted.
            if (TDbAutoBackup::IsAutoBackupFile(file, ANameInFiles, QStringLiteral(".zip"))
                && AIsOwn(file))
                own.append(file);
        }
    } catch (const std::exception &e) {
        AResult.Warning = RetentionWarning + TAppGuard::ErrorText(e);
        return;
    }
    // Deleting starts only after the full list is known. With AKeepCount 14 and 16 archives of
    // this database, two are deleted.
    const QStringList doomed = TDbAutoBackup::FilesToDelete(
        own, ANameInFiles, AKeepCount, QStringLiteral(".zip"), TDbMaintenance::Now());
    // Each file has its own try, so one that cannot be deleted does not stop the others. Only the
    // first fault is kept for the warning, and only files deleted without a fault are counted.
    for (const QString &file : doomed) {
        try {
            TDbFileBackup::DeleteIfExists(file);
            ++AResult.DeletedCount;
        } catch (const std::exception &e) {
            if (AResult.Warning.isEmpty())
                AResult.Warning = RetentionWarning + TAppGuard::ErrorText(e);
        }
    }
}

void RunFileBackup(const TDbConnectionParams &AParams, const TDbAutoBackupSettings &ASettings,
                   const TDbMaintenanceProgress &AProgress, TDbAutoBackupResult &AResult)
{
    const QString folder = TDbFileBackup::BackupDirectory(ASettings.Directory, AParams.Database);
    // The name is stored before the backup starts, so the result carries it after a failure too.
    AResult.FileName =
        ZipBackupFileName(folder, AParams.Database, TDbMaintenance::Now(), QStringLiteral("auto"));
    Report(AProgress, QStringLiteral("Kopia bazy danych do pliku ") + AResult.FileName
                          + QStringLiteral("..."));
    QString error;
    if (!TDbFileBackup::Backup(AParams, AResult.FileName, error)) {
        AResult.Message = error;
        return;
    }
    // Set before the old archives are touched: a fault in deleting must not make a finished backup
    // look failed.
    AResult.Success = true;
    AResult.Message =
        QStringLiteral("Wykonano kopię bazy danych: ") + AResult.FileName + QStringLiteral(".");
    // The lambda below refers to this local copy, which is fine because DeleteOldArchives uses it
    // only while it runs.
    const QString database = AParams.Database;
    DeleteOldArchives(
        folder, TDbFileBackup::DatabaseName(database), ASettings.KeepCount,
        [&database](const QString &AFile) { return TDbFileBackup::IsArchiveOf(AFile, database); },
        AProgress, AResult);
}

// The same course as RunFileBackup, except that the file name can come back empty here, when the
// database name has no character allowed in it.
void RunZipBackup(const TDbConnectionParams &AParams, const TDbAutoBackupSettings &ASettings,
                  const TDbMaintenanceProgress &AProgress, TDbAutoBackupResult &AResult)
{
    const QString folder = TDbZipBackup::NormalizeDirectory(ASettings.Directory);
    AResult.FileName = TDbZipBackup::ArchiveFileName(folder, AParams.Database,
                                                     TDbMaintenance::Now(), QStringLiteral("auto"));
    // Checked before any work, since an empty name would leave the backup without a target.
    if (AResult.FileName.isEmpty()) {
        AResult.Message = UnusableNameText(AParams.Database);
        return;
    }
    Report(AProgress, QStringLiteral("Kopia bazy danych do pliku ") + AResult.FileName
                          + QStringLiteral("..."));
    QString error;
    if (!TDbZipBackup::Backup(AParams, AResult.FileName, error)) {
        AResult.Message = error;
        return;
    }
    AResult.Success = true;
    AResult.Message =
        QStringLiteral("Wykonano kopię bazy danych: ") + AResult.FileName + QStringLiteral(".");
    const QString database = AParams.Database;
    DeleteOldArchives(
        folder, NameInFiles(AParams), ASettings.KeepCount,
        [&database](const QString &AFile) { return TDbZipBackup::IsArchiveOf(AFile, database); },
        AProgress, AResult);
}

// The server writes the .bak in a folder of its own computer, so listing, checking and deleting
// old copies also go through the server and not through QDir.
void RunServerBackup(const TDbConnectionParams &AParams, const TDbAutoBackupSettings &ASettings,
                     const TDbMaintenanceProgress &AProgress, TDbAutoBackupResult &AResult)
{
    QString folder = TStringUtils::Trim(ASettings.Directory);
    QString error;
    if (folder.isEmpty()) {
        Report(AProgress, QStringLiteral("Odczyt katalogu kopii serwera..."));
        // An empty setting means the server's default backup folder. It is read into the same
        // variable, so the later listing and deletion look in the folder the backup was written
        // to.
        if (!TDbMaintenance::DefaultBackupDirectory(AParams, folder, error)) {
            AResult.Message = error;
            return;
        }
    }
    AResult.FileName =
        BackupFileName(folder, AParams.Database, TDbMaintenance::Now(), QStringLiteral("auto"));
    if (AResult.FileName.isEmpty()) {
        AResult.Message = UnusableNameText(AParams.Database);
        return;
    }
    Report(AProgress, QStringLiteral("Kopia bazy danych do pliku ") + AResult.FileName
                          + QStringLiteral("..."));
    if (!TDbMaintenance::Backup(AParams, AResult.FileName, error, true)) {
        AResult.Message = error;
        return;
    }
    AResult.Success = true;
    AResult.Message =
        QStringLiteral("Wykonano kopię bazy danych: ") + AResult.FileName + QStringLiteral(".");
    // Returns before the server is asked to list the folder, as there would be nothing to delete.
    if (ASettings.KeepCount <= 0)
        return;
    Report(AProgress, QStringLiteral("Usuwanie najstarszych kopii automatycznych..."));
    const QString name = NameInFiles(AParams);
    QStringList own;
    // The listing and the reading of headers share one connection. Names are only collected here;
    // deletion waits until the whole list has been read.
    const bool listed = TDbMaintenance::RunOnMaster(
        AParams, QStringLiteral("Lista kopii w katalogu"),
        [&](TDbConnection &AConnection) {
            const QStringList names = TDbMaintenance::ListBackupFilesOn(AConnection, folder);
            for (const QString &file : names) {
                if (!TDbAutoBackup::IsAutoBackupFile(file, name, QStringLiteral(".bak")))
                    continue;
                // Another database whose name reads the same in file form writes names of the
                // same form: its header says whose backup a file holds.
                try {
                    const QStringList databases = TDbMaintenance::BackupDatabaseNamesOn(
                        AConnection, TDbServerPath::Join(folder, file));
                    // all_of is true for an empty list, so without the first test a file naming no
                    // database would count as ours. A file that also holds another database's
                    // backup is kept, because one foreign name fails the test.
                    if (!databases.isEmpty()
                        && std::all_of(databases.begin(), databases.end(),
                                       [&AParams](const QString &ADatabase) {
                                           return ADatabase.compare(AParams.Database,
                                                                    Qt::CaseInsensitive)
                                                  == 0;
                                       }))
                        own.append(file);
                } catch (const EDbError &) {
                    // A file the server cannot read is not known to be ours: it stays.
                }
            }
        },
        error);
    // The list may have been cut short, and counting the kept files from it would be unreliable,
    // so nothing is deleted.
    if (!listed) {
        AResult.Warning = RetentionWarning + error;
        return;
    }
    const QStringList doomed = TDbAutoBackup::FilesToDelete(
        own, name, ASettings.KeepCount, QStringLiteral(".bak"), TDbMaintenance::Now());
    // A file that cannot be deleted does not stop the rest; the first error is the one reported.
    for (const QString &file : doomed) {
        if (TDbMaintenance::DeleteBackupFile(AParams, TDbServerPath::Join(folder, file), error))
            ++AResult.DeletedCount;
        else if (AResult.Warning.isEmpty())
            AResult.Warning = RetentionWarning + error;
    }
}

} // namespace

// Without an installed check the answer is no.
bool IsBackupAdministrator()
{
    return DbBackupAdministratorCheck && DbBackupAdministratorCheck();
}

bool IsAutoBackupDue(const TDbAutoBackupSettings &ASettings, const QDateTime &ALastBackup,
                     const QDateTime &ANow)
{
    if (!ASettings.Enabled)
        return false;
    // With no usable date a backup is due at once, whatever the frequency.
    if (IsNoBackup(ALastBackup, ANow))
        return true;
    switch (ASettings.Frequency) {
    case bfDaily:
        // Compares calendar days, not 24 hours: a backup from 23:50 yesterday is due again at
        // 00:10 today, while one made at 00:10 today is enough until midnight.
        return ALastBackup < QDateTime(ANow.date(), QTime(0, 0));
    case bfWeekly:
        // Counts seven full days to the same hour: after a backup on Monday at 18:00, the next is
        // due on the following Monday from 18:00, not at 17:59.
        return ANow >= ALastBackup.addDays(7);
    case bfEveryClose:
        break;
    }
    // Reached for a backup at every close, and also for a frequency value outside the enum.
    return true;
}

bool IsBackupReminderDue(const TDbAutoBackupSettings &ASettings, const QDateTime &ALastBackup,
                         const QDateTime &ANow)
{
    // Zero switches the reminder off even when there has been no backup at all. Enabled is not
    // consulted, so reminders also work with automatic backups turned off.
    if (ASettings.ReminderDays <= 0)
        return false;
    return IsNoBackup(ALastBackup, ANow) || ANow >= ALastBackup.addDays(ASettings.ReminderDays);
}

TDbAutoBackupSettings TDbAutoBackup::DefaultSettings()
{
    return TDbAutoBackupSettings();
}

// AError is empty on success and holds the first fault found otherwise. An empty directory is
// accepted, because each route has its own default for it.
bool TDbAutoBackup::ValidateSettings(const TDbAutoBackupSettings &ASettings,
                                     const QString &AProvider, QString &AError)
{
    AError.clear();
    const QString directory = TStringUtils::Trim(ASettings.Directory);
    if (directory.size() > MaxDirectoryLength) {
        AError = Format(QStringLiteral("Katalog kopii: najwyżej %d znaków."), {MaxDirectoryLength});
        return false;
    }
    // True when this computer writes the file, for a file database or a ZIP; the folder can then
    // be checked here. Otherwise the server writes it, perhaps on another computer, so only the
    // form of the path is checked.
    const bool here = TDbFileBackup::IsSupportedProvider(AProvider) || ASettings.Zip;
    if (!directory.isEmpty() && here) {
        AError = LocalBackupFolderError(directory);
        if (!AError.isEmpty())
            return false;
    }
    if (!directory.isEmpty() && !here && !IsServerFullPath(directory)) {
        AError = QStringLiteral(
            "Katalog kopii: podaj pełną ścieżkę (baza SQL Server - na komputerze z serwerem), np. C:\\Kopie lub \\\\serwer\\kopie.");
        return false;
    }
    // Both limits are allowed values, and 0 means no deletion.
    if (ASettings.KeepCount < 0 || ASettings.KeepCount > MaxKeepCount) {
        AError =
            Format(QStringLiteral(
                       "Liczba zachowanych kopii: od 0 do %d (0 - bez usuwania starych kopii)."),
                   {MaxKeepCount});
        return false;
    }
    if (ASettings.ReminderDays < 0 || ASettings.ReminderDays > MaxReminderDays) {
        AError =
            Format(QStringLiteral("Przypomnienie o kopii: od 0 do %d dni (0 - bez przypomnienia)."),
                   {MaxReminderDays});
        return false;
    }
    return true;
}

bool TDbAutoBackup::IsSupportedProvider(const QString &AProvider)
{
    return TDbMaintenance::IsSupportedProvider(AProvider)
           || TDbFileBackup::IsSupportedProvider(AProvider);
}

QString TDbAutoBackup::FrequencyText(TDbBackupFrequency AFrequency)
{
    switch (AFrequency) {
    case bfEveryClose:
        return QStringLiteral("Przy każdym zamknięciu programu");
    case bfDaily:
        return QStringLiteral("Raz dziennie (przy zamknięciu programu)");
    case bfWeekly:
        return QStringLiteral("Raz w tygodniu (przy zamknięciu programu)");
    }
    // A value outside the enum gives an empty text.
    return QString();
}

TDbAutoBackupSettings TDbAutoBackup::LoadSettings(const TProgramParameters &AParameters)
{
    TDbAutoBackupSettings settings = DefaultSettings();
    settings.Enabled = AParameters.GetBoolean(ParamEnabled, settings.Enabled);
    const int frequency = AParameters.GetInteger(ParamFrequency, bfDaily);
    // The stored number is cast only once it is known to be in range; any other keeps the default
    // frequency.
    if (frequency >= bfEveryClose && frequency <= bfWeekly)
        settings.Frequency = static_cast<TDbBackupFrequency>(frequency);
    settings.Directory = TStringUtils::Trim(AParameters.GetString(ParamDirectory, QString()));
    settings.KeepCount = AParameters.GetInteger(ParamKeepCount, 14);
    settings.ReminderDays = AParameters.GetInteger(ParamReminderDays, 7);
    settings.Zip = AParameters.GetBoolean(ParamZip, false);
    // A value out of range returns to the default and is not moved to the nearest limit: -3
    // becomes 14, not 0, which would stop deletion altogether. 0 itself is valid and stays.
    if (settings.KeepCount < 0 || settings.KeepCount > MaxKeepCount)
        settings.KeepCount = 14;
    if (settings.ReminderDays < 0 || settings.ReminderDays > MaxReminderDays)
        settings.ReminderDays = 7;
    return settings;
}

void TDbAutoBackup::SaveSettings(TProgramParameters &AParameters,
                                 const TDbAutoBackupSettings &ASettings)
{
    QString error;
    // Everything is validated before the first value is written, so rejected settings leave the
    // stored ones untouched. The provider matters because it decides how the directory is checked.
    if (!ValidateSettings(ASettings, AParameters.Connection().ProviderName(), error))
        throw EProgramParameterError(error);
    AParameters.SetBoolean(ParamEnabled, ASettings.Enabled);
    AParameters.SetInteger(ParamFrequency, static_cast<int>(ASettings.Frequency));
    AParameters.SetString(ParamDirectory, TStringUtils::Trim(ASettings.Directory));
    AParameters.SetInteger(ParamKeepCount, ASettings.KeepCount);
    AParameters.SetInteger(ParamReminderDays, ASettings.ReminderDays);
    AParameters.SetBoolean(ParamZip, ASettings.Zip);
}

bool TDbAutoBackup::ReadServerSettings(const TDbConnectionParams &AParams,
                                       TDbAutoBackupSettings &ASettings, QString &AError)
{
    // The defaults are set first, so the caller has usable settings even when the result is false.
    ASettings = DefaultSettings();
    AError.clear();
    if (!TDbMaintenance::IsSupportedProvider(AParams.Provider)
        || TStringUtils::Trim(AParams.Database).isEmpty()) {
        AError = QStringLiteral("Ustawienia kopii: wybierz bazę SQL Server.");
        return false;
    }
    try {
        TDbConnectionParams params = AParams;
        // Windows authentication needs no login, so the name and password are dropped, in a copy
        // that leaves the caller's parameters as they were.
        if (params.WindowsAuthentication) {
            params.UserName.clear();
            params.Password.clear();
        }
        // Declared before the parameters object that uses it, so it is destroyed after it.
        const std::unique_ptr<TDbConnection> connection =
            TDbConnectionFactory::NewConnection(params);
        const TProgramParameters parameters(connection.get());
        ASettings = LoadSettings(parameters);
        return true;
    } catch (const std::exception &e) {
        ASettings = DefaultSettings();
        AError = QStringLiteral("Nie można odczytać ustawień kopii: ") + TAppGuard::ErrorText(e);
        return false;
    }
}

QString TDbAutoBackup::NetworkDirectoryWarning(const QString &ADirectory,
                                               const QString &AServerComputer)
{
    const QString computer = TStringUtils::Trim(AServerComputer);
    // With an unknown computer name the sentence simply omits the "na komputerze" part.
    return Format(
        QStringLiteral(
            "Katalog kopii %s jest na dysku sieciowym tego komputera, a plik kopii zapisuje SQL Server%s - podaj katalog widoczny dla serwera (np. na komputerze z serwerem) albo wykonuj kopię na komputerze z SQL Server."),
        {TStringUtils::Trim(ADirectory),
         computer.isEmpty() ? QString() : QStringLiteral(" na komputerze ") + computer});
}

// Tells beforehand which route Run would take for the stored settings, by the same tests: ZIP
// wanted or a network folder, and a server on this computer. Unreadable settings give an inactive
// mode without a warning.
TDbZipMode TDbAutoBackup::ZipMode(const TDbConnectionParams &AParams)
{
    TDbZipMode mode;
    TDbAutoBackupSettings settings;
    QString error;
    if (!ReadServerSettings(AParams, settings, error))
        return mode;
    // A network folder asks for the ZIP route even with Zip off, because this computer can then
    // write there itself.
    if (!settings.Zip && !IsNetworkPath(settings.Directory))
        return mode;
    TDbServerInfo info;
    if (!TDbMaintenance::ReadServerInfo(AParams, info, error)) {
        mode.Warning = error;
        return mode;
    }
    if (TDbMaintenance::IsLocalServer(info)) {
        mode.Active = true;
        mode.Directory = TDbZipBackup::NormalizeDirectory(settings.Directory);
        return mode;
    }
    // The backup will be a .bak on the server. The text depends on what led here: the ZIP option
    // if it is set, else the network folder.
    mode.Warning =
        settings.Zip ? Format(
            QStringLiteral(
                "Kopia w pliku ZIP (parametry programu) wymaga SQL Server na tym komputerze (serwer działa na komputerze %s) - kopia .bak na serwerze."),
            {info.ComputerName})
                     : NetworkDirectoryWarning(settings.Directory, info.ComputerName);
    return mode;
}

QString TDbAutoBackup::LastBackupText(const QDateTime &ALastBackup, const QDateTime &ANow,
                                      const QDateTime &AFutureBackup)
{
    QDateTime last = ALastBackup;
    QDateTime future = AFutureBackup;
    // A last backup dated after now is moved to the future side, where the later of the two dates
    // wins, so the text never gives a negative number of days.
    if (last.isValid() && last > ANow) {
        if (!future.isValid() || last > future)
            future = last;
        last = QDateTime();
    }
    const QString dateFormat = QStringLiteral("yyyy-MM-dd HH:mm");
    QString text;
    if (last.isValid()) {
        // Whole calendar days: a backup at 23:00 yesterday is one day old at 01:00 today.
        const int days = static_cast<int>(last.date().daysTo(ANow.date()));
        text = Format(QStringLiteral("Ostatnia kopia bazy danych: %s (%d %s temu)."),
                      {last.toString(dateFormat), days,
                       TStringUtils::PolishPlural(days, QStringLiteral("dzień"),
                                                  QStringLiteral("dni"), QStringLiteral("dni"))});
    } else if (future.isValid()) {
        text = QStringLiteral("Nie wykonano jeszcze żadnej kopii bazy danych z prawidłową datą.");
    } else {
        return QStringLiteral("Nie wykonano jeszcze żadnej kopii bazy danych.");
    }
    if (future.isValid())
        text += Format(
            QStringLiteral(
                " Kopia z datą %s ma datę z przyszłości (zegar komputera był wtedy źle ustawiony) - nie jest liczona jako ostatnia kopia."),
            {future.toString(dateFormat)});
    return text;
}

// True with an invalid ALastBackup means that no backup dated up to now was found; false means
// that this could not be established, with the reason in AError.
bool TDbAutoBackup::LastBackupTime(const TDbConnectionParams &AParams, QDateTime &ALastBackup,
                                   QString &AError, const QString &ADirectory,
                                   QDateTime *AFutureBackup)
{
    // The results are cleared before any early return, so the caller does not read dates left from
    // an earlier call.
    ALastBackup = QDateTime();
    if (AFutureBackup)
        *AFutureBackup = QDateTime();
    AError.clear();
    TDbBackupList backups;
    if (TDbFileBackup::IsSupportedProvider(AParams.Provider)) {
        if (TStringUtils::Trim(AParams.Database).isEmpty()) {
            AError = QStringLiteral("Nie podano pliku bazy danych.");
            return false;
        }
        const QString folder = TDbFileBackup::BackupDirectory(ADirectory, AParams.Database);
        // The folder is checked first, so an unusable one is reported as an error and not taken
        // for a folder without backups.
        AError = LocalBackupFolderError(folder);
        if (!AError.isEmpty())
            return false;
        try {
            backups = TDbFileBackup::GetBackupHistory(folder, AParams.Database);
        } catch (const std::exception &e) {
            AError = QStringLiteral("Nie można odczytać listy kopii bazy danych: ")
                     + TAppGuard::ErrorText(e);
            return false;
        }
    } else if (!ExistingServerBackups(AParams, ADirectory, backups, AError)) {
        return false;
    }
    QDateTime future;
    SplitByNow(backups, TDbMaintenance::Now(), ALastBackup, future);
    if (AFutureBackup)
        *AFutureBackup = future;
    return true;
}

bool TDbAutoBackup::IsAutoBackupFile(const QString &AFileName, const QString &ADatabaseName,
                                     const QString &AExtension)
{
    return AutoBackupTime(AFileName, ADatabaseName, AExtension).isValid();
}

QStringList TDbAutoBackup::FilesToDelete(const QStringList &AFiles, const QString &ADatabaseName,
                                         int AKeepCount, const QString &AExtension,
                                         const QDateTime &ANow)
{
    // Guards the loop below: with 0 it would start at the first file and delete them all.
    if (AKeepCount <= 0)
        return {};
    struct TAutomatic
    {
        QString File;
        bool Future = false;
    };
    QList<TAutomatic> automatic;
    for (const QString &file : AFiles) {
        const QDateTime time = AutoBackupTime(file, ADatabaseName, AExtension);
        // Names of another form are dropped here, so they neither take a place among the kept
        // files nor get deleted.
        if (time.isValid())
            automatic.append({file, time > ANow});
    }
    // Newest first by the names, whose time stamps sort as the times do; a name dated in the
    // future would otherwise stay first for ever and keep a place from a true backup.
    std::stable_sort(automatic.begin(), automatic.end(),
                     [](const TAutomatic &A, const TAutomatic &B) {
                         // When only one of the two is dated in the future, the other goes first,
                         // so future names end up last and are the first to be deleted.
                         if (A.Future != B.Future)
                             return B.Future;
                         // For one database the names differ only in their fixed-width digits, so
                         // a greater text is a later time. The file name alone is compared, not
                         // the folder.
                         return TDbServerPath::FileNameOf(A.File).compare(
                                    TDbServerPath::FileNameOf(B.File), Qt::CaseInsensitive)
                                > 0;
                     });
    QStringList doomed;
    // Skips the files to keep. On 10 May with AKeepCount 2, files of 8 May, 9 May and 1 June sort
    // as 9 May, 8 May, 1 June, and the one of 1 June is deleted. With no more files than
    // AKeepCount the loop does not run.
    for (qsizetype i = AKeepCount; i < automatic.size(); ++i)
        doomed.append(automatic.at(i).File);
    return doomed;
}

TDbAutoBackupResult TDbAutoBackup::Run(const TDbConnectionParams &AParams,
                                       const TDbAutoBackupSettings &ASettings,
                                       const TDbMaintenanceProgress &AProgress)
{
    TDbAutoBackupResult result;
    QString error;
    // A ZIP folder is checked where its archive is made: a folder stored by a program on
    // Windows still serves the backup on the server that replaces the archive when the
    // server runs elsewhere.
    TDbAutoBackupSettings checked = ASettings;
    checked.Zip = false;
    if (!ValidateSettings(checked, AParams.Provider, error)) {
        result.Message = error;
        return result;
    }
    // A file database has a single route, so Zip and the network test do not matter for it.
    if (TDbFileBackup::IsSupportedProvider(AParams.Provider)) {
        RunFileBackup(AParams, ASettings, AProgress, result);
        return result;
    }
    const bool network = IsNetworkPath(ASettings.Directory);
    QString zipNote;
    QString serverComputer;
    // The server is asked where it runs only when the answer can change the route; a plain .bak
    // backup skips this query.
    if (ASettings.Zip || network) {
        Report(AProgress, QStringLiteral("Sprawdzanie serwera..."));
        TDbServerInfo info;
        // Without this answer the route cannot be chosen, so the run ends as failed and makes no
        // backup.
        if (!TDbMaintenance::ReadServerInfo(AParams, info, error)) {
            result.Message = error;
            return result;
        }
        if (TDbMaintenance::IsLocalServer(info)) {
            RunZipBackup(AParams, ASettings, AProgress, result);
            return result;
        }
        serverComputer = info.ComputerName;
        // Kept aside until the outcome is known, because the note says that the .bak was made.
        if (ASettings.Zip)
            zipNote = Format(
                QStringLiteral(
                    "Kopia w pliku ZIP wymaga SQL Server na tym komputerze (serwer działa na komputerze %s) - wykonano kopię .bak na serwerze."),
                {serverComputer});
    }
    RunServerBackup(AParams, ASettings, AProgress, result);
    // The note goes before any retention warning, so both are kept; Trim removes the space left
    // when there is none.
    if (result.Success && !zipNote.isEmpty())
        result.Warning = TStringUtils::Trim(zipNote + QLatin1Char(' ') + result.Warning);
    // The server may not see a network drive of this computer, so a failed backup also gets advice
    // about the folder after the server's own error.
    if (network && !result.Success)
        result.Message =
            TStringUtils::Trim(result.Message + QLatin1Char(' ')
                               + NetworkDirectoryWarning(ASettings.Directory, serverComputer));
    return result;
}
