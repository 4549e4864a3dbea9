/*
 * Chooses, for a SQLite or SQL Server database, which routine makes or restores a backup, runs it
 * and reads the list of backups. The work goes in two steps: BackupTarget and RestoreRequest turn
 * the window's fields into a plain plan, then Backup and Restore carry it out through
 * TDbFileBackup, TDbZipBackup or TDbMaintenance. Whether a network folder belongs to this computer
 * is asked of the server only in the second step, so the plan already holds what either answer
 * needs. The class keeps no state of its own; ReadHistory adds to an output that its caller has
 * begun to fill.
 */
#include "uDbBackupJobs.h"

#include "uDbFileBackup.h"
#include "uDbZipBackup.h"

#include <framework/uAppNumberFormat.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <QFileInfo>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;

QString ExceptionText(const std::exception &AError)
{
    if (const auto *error = dynamic_cast<const EAppError *>(&AError))
        return error->Message();
    return QString::fromUtf8(AError.what());
}

// Whether a SQL Server that could write into a network folder of this computer runs here.
bool ServerIsHere(const TDbConnectionParams &AParams, QString &AComputer)
{
    // A server that cannot be asked counts as not being here: the result is False and AComputer
    // keeps the caller's value, so Backup and Restore go on with the server's own routine.
    TDbServerInfo info;
    QString error;
    if (!TDbMaintenance::ReadServerInfo(AParams, info, error))
        return false;
    AComputer = info.ComputerName;
    return TDbMaintenance::IsLocalServer(info);
}

// Adds to the refusal of a restore who has the database open, as far as their programs' own
// session records tell; without them the refusal stands as it is.
void NameHolders(const TDbConnectionParams &AParams, QString &AMessage)
{
    if (!DbDatabaseHolders)
        return;
    QStringList holders;
    try {
        const std::unique_ptr<TDbConnection> connection =
            TDbFileBackup::OpenConnection(AParams, AParams.Database);
        holders = DbDatabaseHolders(*connection);
    } catch (const std::exception &e) {
        // The refusal must reach the user even when the holders cannot be read, so the failure
        // goes only to the log and AMessage stays as it was.
        TLogger::Warning(QStringLiteral("Nie można odczytać, kto pracuje z bazą danych: ")
                         + ExceptionText(e));
        return;
    }
    if (holders.isEmpty())
        return;
    AMessage += Format(holders.size() == 1 ? QStringLiteral(" Z bazą pracuje: %s.")
                                           : QStringLiteral(" Z bazą pracują: %s."),
                       {holders.join(QStringLiteral(", "))});
}

} // namespace

bool TDbBackupJobs::IsSqlite(const TDbConnectionParams &AParams)
{
    return TDbFileBackup::IsSupportedProvider(AParams.Provider);
}

bool TDbBackupJobs::IsSqlServer(const TDbConnectionParams &AParams)
{
    return TDbMaintenance::IsSupportedProvider(AParams.Provider);
}

bool TDbBackupJobs::IsUsable(const TDbConnectionParams &AParams)
{
    return (IsSqlite(AParams) || IsSqlServer(AParams))
           && !TStringUtils::Trim(AParams.Database).isEmpty();
}

QString TDbBackupJobs::SizeText(qint64 ABytes)
{
    // Units are powers of 1024: 1610612736 bytes reach GiB and give 1.5 in GB, 1572864 bytes give
    // 1.5 in MB, and anything below MiB is shown in whole KB.
    if (ABytes >= GiB)
        return TAppNumberFormat::Format(QStringLiteral("0.0"), double(ABytes) / double(GiB))
               + QStringLiteral(" GB");
    if (ABytes < MiB)
        return TAppNumberFormat::Format(QStringLiteral("0"), double(ABytes) / double(KiB))
               + QStringLiteral(" KB");
    return TAppNumberFormat::Format(QStringLiteral("0.0"), double(ABytes) / double(MiB))
           + QStringLiteral(" MB");
}

QString TDbBackupJobs::BackupFolderError(const TDbConnectionParams &AParams, const QString &AFolder,
                                         const TDbZipMode &AZip)
{
    // A plain SQL Server backup is left unchecked here, because the server writes that file and
    // its folder need not be reachable from this computer.
    if (IsSqlite(AParams) || (IsSqlServer(AParams) && AZip.Active))
        return LocalBackupFolderError(AFolder);
    return QString();
}

QString TDbBackupJobs::SafetyFolderError(const TDbConnectionParams &AParams,
                                         const TDbRestoreRequest &ARequest)
{
    // An empty safety folder is a permitted choice, so it passes before any check of the folder
    // itself.
    if (TStringUtils::Trim(ARequest.SafetyFolder).isEmpty())
        return QString();
    if (IsSqlite(AParams) || ARequest.Zip)
        return LocalBackupFolderError(ARequest.SafetyFolder);
    return QString();
}

TDbBackupTarget TDbBackupJobs::BackupTarget(const TDbConnectionParams &AParams,
                                            const QString &AFolder, const TDbZipMode &AZip,
                                            const QDateTime &ANow)
{
    TDbBackupTarget target;
    target.Folder = TStringUtils::Trim(AFolder);
    target.Zip = IsSqlServer(AParams) && AZip.Active;
    // Marks a plain server backup into a network folder, the one case in which Backup must still
    // find out where the server runs. With ZIP active the archive routine is already chosen, so it
    // stays False.
    target.Network = IsSqlServer(AParams) && !target.Zip && IsNetworkPath(target.Folder);
    if (IsSqlite(AParams)) {
        target.FileName = ZipBackupFileName(target.Folder, AParams.Database, ANow);
        target.ZipFileName = target.FileName;
        return target;
    }
    // Worked out even when ZIP is off, so that Backup can switch to the archive without needing
    // the time again; both names then come from the same ANow.
    target.ZipFileName = TDbZipBackup::ArchiveFileName(
        TDbZipBackup::NormalizeDirectory(target.Folder), AParams.Database, ANow);
    target.FileName =
        target.Zip ? target.ZipFileName : BackupFileName(target.Folder, AParams.Database, ANow, {});
    return target;
}

TDbBackupStatus TDbBackupJobs::Backup(const TDbConnectionParams &AParams,
                                      const TDbBackupTarget &ATarget)
{
    QString fileName = ATarget.FileName;
    bool here = false;
    QString computer;
    // Only a network target is worth the question, since it means querying the server. If the
    // server runs here, the file name changes to the archive's, and the branch below must then
    // take TDbZipBackup to match it.
    if (ATarget.Network) {
        here = ServerIsHere(AParams, computer);
        if (here)
            fileName = ATarget.ZipFileName;
    }
    QString error;
    bool ok = false;
    if (fileName.isEmpty()) {
        error = Format(
            QStringLiteral(
                "Kopia bazy danych: nazwa bazy %s nie zawiera znaków dozwolonych w nazwie pliku kopii (A-Z, a-z, 0-9, _)."),
            {AParams.Database});
    } else if (IsSqlite(AParams)) {
        ok = TDbFileBackup::Backup(AParams, fileName, error);
    } else if (ATarget.Zip || here) {
        ok = TDbZipBackup::Backup(AParams, fileName, error);
    } else {
        ok = TDbMaintenance::Backup(AParams, fileName, error, true);
    }
    if (ok)
        return {bskSuccess, Format(QStringLiteral("Utworzono i sprawdzono kopię: %s"), {fileName})};
    // A failed backup into a network folder of a server elsewhere gets the folder warning added.
    // Trim removes the joining space when either part is empty.
    if (ATarget.Network && !here)
        error =
            TStringUtils::Trim(error + QLatin1Char(' ')
                               + TDbAutoBackup::NetworkDirectoryWarning(ATarget.Folder, computer));
    return {bskError, error};
}

TDbRestoreRequest TDbBackupJobs::RestoreRequest(const TDbConnectionParams &AParams,
                                                const QString &AFile, const QString &AFolder,
                                                const TDbZipMode &AZip)
{
    TDbRestoreRequest request;
    request.FileName = TStringUtils::Trim(AFile);
    const bool server = IsSqlServer(AParams);
    // On SQL Server the archive routine is taken when the ZIP mode is on or the file ends in "zip"
    // in any case, so "a.ZIP" is restored as an archive even with the mode off. SQLite never sets
    // this flag.
    request.Zip = server
                  && (AZip.Active
                      || QFileInfo(request.FileName)
                                 .suffix()
                                 .compare(QStringLiteral("zip"), Qt::CaseInsensitive)
                             == 0);
    const QString folder = TStringUtils::Trim(AFolder);
    // The folder is dropped in just one case: an archive picked while the ZIP mode is off. The
    // folder field then holds a folder meant for the server's own backups, not for archives.
    request.SafetyFolder = (!request.Zip || AZip.Active) ? folder : QString();
    // Either path being on the network is enough, as the server must reach both the backup and the
    // safety copy.
    request.Network = server && !request.Zip
                      && (IsNetworkPath(request.FileName) || IsNetworkPath(request.SafetyFolder));
    return request;
}

TDbRestoreResult TDbBackupJobs::Restore(const TDbConnectionParams &AParams,
                                        const TDbRestoreRequest &ARequest,
                                        const TDbMaintenanceProgress &AProgress)
{
    QString computer;
    // The server is asked only for a network request; otherwise the test stops at the flag and
    // opens nothing.
    const bool here = ARequest.Network && ServerIsHere(AParams, computer);
    if (IsSqlite(AParams)) {
        TDbRestoreResult result =
            TDbFileBackup::Restore(AParams, ARequest.FileName, ARequest.SafetyFolder, AProgress);
        if (result.DatabaseInUse)
            NameHolders(AParams, result.Message);
        return result;
    }
    // A network restore on this computer goes the same way as an archive, which mirrors the choice
    // made in Backup.
    if (ARequest.Zip || here)
        return TDbZipBackup::Restore(AParams, ARequest.FileName, ARequest.SafetyFolder, AProgress,
                                     ARequest.Options);
    return TDbMaintenance::Restore(AParams, ARequest.FileName, ARequest.SafetyFolder, AProgress,
                                   ARequest.Options);
}

void TDbBackupJobs::ReadHistory(const TDbBackupJobInput &AInput, TDbBackupJobOutput &AOutput)
{
    QString listError;
    try {
        if (AInput.IsSqlite) {
            // This inner handler turns an unreadable folder into listError, which ends as a
            // warning added to the operation's result. Left to the outer handler, it would replace
            // that result with an error.
            try {
                AOutput.History =
                    TDbFileBackup::GetBackupHistory(AInput.SqliteFolder, AInput.Params.Database);
                AOutput.HistoryRead = true;
            } catch (const std::exception &e) {
                listError = QStringLiteral("Nie można odczytać listy kopii: ") + ExceptionText(e);
            }
        } else {
            TDbZipMode zip = AInput.Zip;
            QString zipFolder = AInput.ZipFolder;
            // Only a load asks for the ZIP mode again; after a backup or restore the mode and
            // folder copied from the window are used, so the list matches what the user worked
            // with.
            if (AInput.Operation == boLoad) {
                zip = TDbAutoBackup::ZipMode(AInput.Params);
                zipFolder = zip.Directory;
            }
            AOutput.Zip = zip;
            if (zip.Active) {
                AOutput.DirectoryFound = zip.Directory;
                AOutput.HistoryRead = TDbZipBackup::GetBackupHistory(AInput.Params, zipFolder,
                                                                     AOutput.History, listError);
            } else {
                QString directory;
                QString error;
                // A default folder that cannot be read leaves DirectoryFound empty and does not
                // stop the list from being read.
                if (TDbMaintenance::DefaultBackupDirectory(AInput.Params, directory, error))
                    AOutput.DirectoryFound = directory;
                if (IsNetworkPath(zipFolder))
                    AOutput.HistoryRead = TDbZipBackup::GetBackupHistory(
                        AInput.Params, zipFolder, AOutput.History, listError);
                else
                    AOutput.HistoryRead =
                        TDbMaintenance::GetBackupHistory(AInput.Params, AOutput.History, listError);
            }
            // The caller must have set Status before this call: it starts as bskError, and an
            // error is kept here rather than covered by a milder warning.
            if (AInput.Operation == boLoad && !zip.Warning.isEmpty()
                && AOutput.Status.Kind != bskError)
                AOutput.Status = {bskWarning, zip.Warning};
        }
        // The operation's own text stays in front, so a backup that succeeded still names its file
        // although its status drops to a warning.
        if (!AOutput.HistoryRead && AOutput.Status.Kind != bskError)
            AOutput.Status = {bskWarning, AOutput.Status.Text + QLatin1Char(' ') + listError};
    } catch (const std::exception &e) {
        AOutput.Status = {bskError, ExceptionText(e)};
    }
}
