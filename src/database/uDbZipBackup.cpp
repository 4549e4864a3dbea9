/*
 * Makes and restores SQL Server backups that are kept as ZIP archives. For a backup the server
 * writes a plain .bak into a work folder, which is then packed into the chosen archive and
 * deleted. A restore runs the other way: a zipped or network file is first brought into the work
 * folder, the server reads it there, and a safety backup left by the restore is packed in turn.
 * Both need a server on this computer and prepare their folders before touching them. The history
 * merges the archives found on disk with the server's own list.
 */
#include "uDbZipBackup.h"

#include "uDbArchive.h"
#include "uDbBackupJobs.h"
#include "uDbFileBackup.h"

#include <framework/uAppDataDirectory.h>
#include <framework/uAppGuard.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace {

// Goes before the message of a restore that stopped before the server was asked to restore
// anything, so that the user knows the database was not touched.
const QString StartNotBegun =
    QStringLiteral("Odtworzenie nie zostało rozpoczęte - dane bez zmian. ");

void Report(const TDbMaintenanceProgress &AProgress, const QString &AText)
{
    if (AProgress)
        AProgress(AText);
}

QString JoinPath(const QString &AFolder, const QString &AName)
{
    // An empty folder yields the bare name; adding the separator here would turn a relative name
    // into one at the root.
    if (AFolder.isEmpty() || AFolder.endsWith(QLatin1Char('/')))
        return AFolder + AName;
    return AFolder + QLatin1Char('/') + AName;
}

// Drops the folder and replaces only what follows the last dot: "/k/Firma.2024.zip" with ".bak"
// gives "Firma.2024.bak". A name without a dot just gets the extension, and an empty extension
// strips the old one.
QString WithExtension(const QString &AFileName, const QString &AExtension)
{
    const QFileInfo info(AFileName);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.left(dot)) + AExtension;
}

QString FileSystemType(const QString &APath)
{
    // A test can set this hook to pretend that a path lies on some file system; the disk is then
    // not asked at all.
    if (DbFileSystemTypeForTests)
        return QString::fromLatin1(DbFileSystemTypeForTests(APath));
    // A folder that does not exist yet lies on the file system of its nearest existing parent.
    QString path = QDir::cleanPath(APath);
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        // The root is its own parent, so without this stop a path with no existing ancestor would
        // loop forever.
        if (parent == path)
            break;
        path = parent;
    }
    return QString::fromLatin1(QStorageInfo(path).fileSystemType());
}

bool IsUnderCommonFolder(const QString &AFolder)
{
    const QString common = QDir::cleanPath(TAppDataDirectory::CommonRoot());
    const QString folder = QDir::cleanPath(QFileInfo(AFolder).absoluteFilePath());
    // The separator is part of the comparison, so that with a common folder "/srv/app" the sibling
    // "/srv/app2" does not count as lying inside it.
    return folder == common || folder.startsWith(common + QLatin1Char('/'));
}

// Throws EInOutError when the folder cannot be made. Local folders go through
// TDbArchive::MakeFolder, which is also told whether the folder lies in the program's common
// folder.
void PrepareFolder(const QString &AFolder, bool ANetwork)
{
    try {
        if (ANetwork) {
            // A network share keeps the rights its server gives; only the folder is made.
            if (!QFileInfo(AFolder).isDir() && !QDir().mkpath(AFolder))
                throw EInOutError(
                    Format(QStringLiteral("nie można założyć katalogu %s"), {AFolder}));
            return;
        }
        TDbArchive::MakeFolder(AFolder, IsUnderCommonFolder(AFolder));
    } catch (const EInOutError &e) {
        // Puts the folder in front of the reason, since PrepareFolders handles two folders and its
        // callers could not tell which one failed.
        throw EInOutError(Format(QStringLiteral("%s: %s"), {AFolder, e.Message()}));
    }
}

// Leftovers of the runs on this database that died in AFolder: partial archives whose names
// follow the database's archive names.
void RemoveAbandonedRuns(const QString &AFolder, const QString &ADatabase)
{
    const QString name = TDbMaintenance::BackupDatabaseName(ADatabase);
    // Without a name to compare with, no partial archive can be tied to this database, so nothing
    // is removed.
    if (name.isEmpty())
        return;
    TDbArchive::RemoveAbandoned(AFolder, [&name](const QString &AArchive) {
        QDateTime time;
        // Only whether the name fits this database's pattern matters; the parsed time is thrown
        // away. Partial archives of other databases in the same folder are left alone.
        return TDbFileBackup::ParseBackupFileName(AArchive, name, time);
    });
}

bool IsUnreadable(const QString &AFileName)
{
    // Only a refusal for lack of rights counts. A missing file sets ENOENT and gives false here,
    // so the later attempt to open it reports the real reason.
    return ::access(QFile::encodeName(AFileName).constData(), R_OK) != 0 && errno == EACCES;
}

// What a local restore keeps free on its disk too: the server's own work needs some room.
constexpr qint64 FreeSpaceMargin = 64 * 1024 * 1024;

// Empty when a copy of ASize bytes fits into AFolder's disk with room to spare, else why not.
QString NoRoomText(const QString &AFolder, qint64 ASize)
{
    const QStorageInfo disk(AFolder);
    const qint64 free = disk.isValid() ? disk.bytesAvailable() : -1;
    // An unknown amount of free space does not block the work. Otherwise the margin is taken off
    // first: with 100 MiB free, a 36 MiB copy passes and a 40 MiB one is refused. With less than
    // 64 MiB free the right side is negative, so even an empty file is refused.
    if (free < 0 || ASize <= free - FreeSpaceMargin)
        return QString();
    return Format(QStringLiteral("Kopia z archiwum zajmuje %s, a na dysku katalogu %s wolne jest "
                                 "tylko %s."),
                  {TDbBackupJobs::SizeText(ASize), AFolder, TDbBackupJobs::SizeText(free)});
}

} // namespace

// Decides by the form of the path for Windows names and by the file system type for paths that
// start with a slash. Other paths, such as relative ones, count as local.
bool IsNetworkPath(const QString &APath)
{
    QString path = TStringUtils::Trim(APath);
    // Must come before the shorter prefix is cut: "\\?\UNC\srv\k" would be left as "UNC\srv\k",
    // which no later test recognizes as a share.
    if (path.startsWith(QStringLiteral("\\\\?\\UNC\\"), Qt::CaseInsensitive))
        return true;
    // With the four characters gone, "\\?\C:\k" becomes "C:\k" and is not mistaken for a share by
    // the double backslash test below.
    if (path.startsWith(QStringLiteral("\\\\?\\")) || path.startsWith(QStringLiteral("\\\\.\\")))
        path.remove(0, 4);
    if (path.startsWith(QStringLiteral("\\\\")))
        return true;
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    static const QStringList networkTypes = {
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),      QStringLiteral("cifs"),
        QStringLiteral("smbfs"),      QStringLiteral("smb3"),      QStringLiteral("smb2"),
        QStringLiteral("fuse.sshfs"), QStringLiteral("afs"),       QStringLiteral("ceph"),
        QStringLiteral("glusterfs"),  QStringLiteral("9p"),        QStringLiteral("ncpfs"),
        QStringLiteral("davfs"),      QStringLiteral("fuse.davfs")};
    return networkTypes.contains(FileSystemType(path), Qt::CaseInsensitive);
}

void VerifyZippedBackup(const QString &AZipFile, const QString &AEntryName, qint64 AExpectedSize)
{
    TDbArchive::VerifyEntry(AZipFile, AEntryName, AExpectedSize);
}

QString TDbZipBackup::DefaultDirectory()
{
    return TAppDataDirectory::CombinePath(TAppDataDirectory::CommonRoot(), QStringLiteral("Kopie"));
}

QString TDbZipBackup::WorkDirectory()
{
    return TAppDataDirectory::CombinePath(DefaultDirectory(), QStringLiteral("Robocze"));
}

// Gives one spelling of the folder: surrounding blanks and trailing separators go, and empty input
// means the default folder.
QString TDbZipBackup::NormalizeDirectory(const QString &ADirectory)
{
    QString directory = TStringUtils::Trim(ADirectory);
    if (directory.isEmpty())
        return DefaultDirectory();
    // In "C:\" the separator has to stay, because "C:" alone means the current folder of that
    // drive. The size check in the loop keeps a lone "/" in the same way.
    const bool driveRoot = directory.size() == 3 && directory.at(1) == QLatin1Char(':');
    while (directory.size() > 1 && !driveRoot && TDbServerPath::IsSeparator(directory.back()))
        directory.chop(1);
    return directory;
}

bool TDbZipBackup::SameDirectory(const QString &A, const QString &B)
{
    return TDbServerPath::SameFolder(A, B);
}

// Returns an empty string when the database yields no name usable in a file name; callers have to
// check for it.
QString TDbZipBackup::ArchiveFileName(const QString &ADirectory, const QString &ADatabase,
                                      const QDateTime &ATime, const QString &ASuffix)
{
    const QString name = TDbMaintenance::BackupDatabaseName(ADatabase);
    if (name.isEmpty())
        return QString();
    return ZipBackupFileName(ADirectory, name, ATime, ASuffix);
}

// Tells whether a ZIP file can be listed as a backup of the database. It must hold exactly one
// entry, a .bak; an archive that cannot be read is simply not one of ours, not an error.
bool TDbZipBackup::IsArchiveOf(const QString &AZipFile, const QString &ADatabase)
{
    try {
        const QStringList entries = TDbArchive::EntryNames(AZipFile);
        if (entries.size() != 1
            || !entries.first().endsWith(QStringLiteral(".bak"), Qt::CaseInsensitive))
            return false;
        const QString comment = TDbArchive::Comment(AZipFile);
        // An archive without a comment is accepted on its content alone; a comment, when present,
        // has to name the database, in any letter case.
        return comment.isEmpty() || comment.compare(ADatabase, Qt::CaseInsensitive) == 0;
    } catch (const EInOutError &) {
        return false;
    }
}

// The server writes and reads the .bak by a path that this program opens too, so both must see the
// same disk. On true AInfo is filled; on false AError holds the text for the user.
bool TDbZipBackup::CheckLocalServer(const TDbConnectionParams &AParams, const QString &ACaption,
                                    TDbServerInfo &AInfo, QString &AError)
{
    if (!TDbMaintenance::ReadServerInfo(AParams, AInfo, AError))
        return false;
    if (!TDbMaintenance::IsLocalServer(AInfo)) {
        AError = Format(
            QStringLiteral(
                "%s: kopia w pliku ZIP wymaga SQL Server na tym komputerze (serwer działa na komputerze %s) - wykonaj ją na komputerze z serwerem albo wyłącz kopię ZIP w parametrach programu."),
            {ACaption, AInfo.ComputerName});
        return false;
    }
    return true;
}

// The chosen folder may be a share, while the work folder is always treated as local. Throws on
// failure, so Backup and Restore call it inside a try block.
void TDbZipBackup::PrepareFolders(const QString &AZipDirectory)
{
    PrepareFolder(AZipDirectory, IsNetworkPath(AZipDirectory));
    PrepareFolder(WorkDirectory(), false);
}

// The entry gets the bare file name, so no folder path is stored, and its .bak ending is what
// IsArchiveOf and ExtractBackup look for later.
void TDbZipBackup::ZipAndVerify(const QString &ABakFile, const QString &AZipFile,
                                const QString &ADatabase)
{
    // Written under a temporary name, read back entry by entry and then renamed: a failed
    // packing leaves no archive, and never replaces an older one.
    TDbArchive::Write(AZipFile, {{QFileInfo(ABakFile).fileName(), ABakFile}}, ADatabase);
}

// Expected refusals come back as false with AError set, but a failure while unpacking is thrown by
// Extract. Restore therefore handles both and removes the target in either case.
bool TDbZipBackup::ExtractBackup(const QString &AZipFile, const QString &ATargetFile,
                                 QString &AError)
{
    AError.clear();
    // Checked before opening, so that missing rights are not reported as a damaged archive.
    if (IsUnreadable(AZipFile)) {
        AError =
            Format(QStringLiteral("Nie masz uprawnień do odczytu pliku kopii %s."), {AZipFile});
        return false;
    }
    QStringList names;
    std::optional<TDbArchiveReader> reader;
    try {
        reader.emplace(AZipFile);
        names = reader->EntryNames();
    } catch (const EInOutError &e) {
        AError = QStringLiteral("Plik kopii nie jest poprawnym archiwum ZIP: ") + e.Message();
        return false;
    }
    int index = -1;
    // Stops at the first match: for "info.txt", "a.bak", "b.bak" the index becomes 1 and the last
    // entry is ignored.
    for (int i = 0; i < names.size() && index < 0; ++i) {
        if (names.at(i).endsWith(QStringLiteral(".bak"), Qt::CaseInsensitive))
            index = i;
    }
    // A single entry is taken whatever it is called; with several entries and no .bak among them
    // there is no way to choose.
    if (index < 0 && names.size() == 1)
        index = 0;
    if (index < 0) {
        AError = QStringLiteral("W archiwum nie ma pliku kopii bazy SQL Server (.bak).");
        return false;
    }
    // Known before a byte is written: unpacking a copy the disk cannot hold would fill it.
    AError = NoRoomText(QFileInfo(ATargetFile).path(), reader->DeclaredSize(index));
    if (!AError.isEmpty())
        return false;
    // Extract opens the archive by its name, so the reader is closed first; the index found above
    // is still good for the same file.
    reader.reset();
    TDbArchive::Extract(AZipFile, index, ATargetFile);
    return true;
}

// Copies under a temporary name and renames only after the size check, so ATarget never holds a
// half-copied file. Failures are thrown as exceptions.
void TDbZipBackup::CopyChecked(const QString &ASource, const QString &ATarget)
{
    const QString noRoom = NoRoomText(QFileInfo(ATarget).path(), QFileInfo(ASource).size());
    if (!noRoom.isEmpty())
        throw EInOutError(noRoom);
    const QString partial = ATarget + QStringLiteral(".kopiowany");
    // QFile::copy refuses to overwrite, so a remnant of an interrupted copy would make each later
    // one fail.
    QFile::remove(partial);
    if (!QFile::copy(ASource, partial))
        throw EInOutError(QFile(ASource).errorString());
    if (QFileInfo(partial).size() != QFileInfo(ASource).size()) {
        QFile::remove(partial);
        throw EInOutError(QStringLiteral("kopia pliku ma inny rozmiar niż plik źródłowy"));
    }
    try {
        TDbArchive::ReplaceFile(partial, ATarget);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}

// Tries with this program's own rights first and then through the server. A file that neither can
// delete stays behind without a message, as this must not change the result of the backup.
void TDbZipBackup::DeleteWorkFile(const TDbConnectionParams &AParams, const QString &AFileName)
{
    try {
        TDbFileBackup::DeleteIfExists(AFileName);
    } catch (const EInOutError &) {
        // A file the server wrote may be one that only the server's account can delete.
        QString error;
        TDbMaintenance::DeleteBackupFile(AParams, AFileName, error);
    }
}

bool TDbZipBackup::Backup(const TDbConnectionParams &AParams, const QString &AFileName,
                          QString &AError)
{
    AError.clear();
    if (TStringUtils::Trim(AParams.Database).isEmpty()) {
        AError = QStringLiteral("Kopia bazy danych: wybierz bazę.");
        return false;
    }
    if (TStringUtils::Trim(AFileName).isEmpty()) {
        AError = QStringLiteral("Kopia bazy danych: podaj plik kopii.");
        return false;
    }
    AError = LocalBackupFolderError(QFileInfo(AFileName).path());
    if (!AError.isEmpty())
        return false;
    TDbServerInfo info;
    if (!CheckLocalServer(AParams, QStringLiteral("Kopia bazy danych"), info, AError))
        return false;
    try {
        PrepareFolders(QFileInfo(AFileName).path());
    } catch (const std::exception &e) {
        AError = QStringLiteral("Kopia bazy danych: nie można przygotować katalogu kopii ")
                 + TAppGuard::ErrorText(e);
        return false;
    }
    // Has to follow PrepareFolders, when the folder is known to exist, and comes before packing so
    // that leftovers do not take up the room the new archive needs.
    RemoveAbandonedRuns(QFileInfo(AFileName).path(), AParams.Database);
    // The work file keeps the archive's base name: for "/k/Firma.zip" the server writes
    // "Firma.bak" in the work folder.
    const QString workFile =
        JoinPath(WorkDirectory(), WithExtension(AFileName, QStringLiteral(".bak")));
    bool ok = TDbMaintenance::Backup(AParams, workFile, AError, false);
    if (ok) {
        try {
            ZipAndVerify(workFile, AFileName, AParams.Database);
        } catch (const std::exception &e) {
            AError = QStringLiteral("Kopia bazy danych: nie można spakować kopii do pliku ZIP: ")
                     + TAppGuard::ErrorText(e);
            ok = false;
        }
    }
    // Runs after success and failure alike, since a failed backup or packing may leave a large
    // .bak. AError keeps the first failure, because the deletion has its own error text.
    DeleteWorkFile(AParams, workFile);
    return ok;
}

// Failures before the server's restore come back in Message with the result otherwise in its
// initial state; an exception from the restore itself is passed on once the temporary file is
// gone.
TDbRestoreResult TDbZipBackup::Restore(const TDbConnectionParams &AParams, const QString &AFileName,
                                       const QString &ADirectory,
                                       const TDbMaintenanceProgress &AProgress,
                                       const TDbRestoreOptions &AOptions)
{
    TDbRestoreResult result;
    if (TStringUtils::Trim(AFileName).isEmpty()) {
        result.Message = QStringLiteral("Odtworzenie bazy danych: wybierz plik kopii.");
        return result;
    }
    TDbServerInfo info;
    QString error;
    if (!CheckLocalServer(AParams, QStringLiteral("Odtworzenie bazy danych"), info, error)) {
        result.Message = StartNotBegun + error;
        return result;
    }
    const QString zipFolder = NormalizeDirectory(ADirectory);
    error = LocalBackupFolderError(zipFolder);
    if (!error.isEmpty()) {
        result.Message = StartNotBegun + error;
        return result;
    }
    try {
        PrepareFolders(zipFolder);
    } catch (const std::exception &e) {
        result.Message = StartNotBegun + QStringLiteral("Nie można przygotować katalogu kopii ")
                         + TAppGuard::ErrorText(e);
        return result;
    }

    RemoveAbandonedRuns(zipFolder, AParams.Database);

    QString source = AFileName;
    QString temporary;
    // Goes by the extension alone, not by the content. A ZIP on a network share is unpacked
    // straight from there, without a local copy of the archive first.
    const bool packed =
        QFileInfo(AFileName).suffix().compare(QStringLiteral("zip"), Qt::CaseInsensitive) == 0;
    if (packed || IsNetworkPath(AFileName)) {
        Report(AProgress, packed ? QStringLiteral("Rozpakowywanie kopii...")
                                 : QStringLiteral("Kopiowanie pliku kopii z dysku sieciowego..."));
        // "Firma.zip" becomes "Firma.odtwarzana.bak", which differs from the "Firma.bak" that
        // Backup would use in the same folder.
        temporary = JoinPath(WorkDirectory(), WithExtension(AFileName, QString())
                                                  + QStringLiteral(".odtwarzana.bak"));
        try {
            if (packed) {
                if (!ExtractBackup(AFileName, temporary, error)) {
                    QFile::remove(temporary);
                    result.Message = StartNotBegun + error;
                    return result;
                }
            } else {
                CopyChecked(AFileName, temporary);
            }
        } catch (const std::exception &e) {
            QFile::remove(temporary);
            result.Message = StartNotBegun + QStringLiteral("Nie można ")
                             + (packed ? QStringLiteral("rozpakować") : QStringLiteral("skopiować"))
                             + QStringLiteral(" kopii: ") + TAppGuard::ErrorText(e);
            return result;
        }
        source = temporary;
    }

    try {
        result = TDbMaintenance::Restore(AParams, source, WorkDirectory(), AProgress, AOptions);
    } catch (...) {
        if (!temporary.isEmpty())
            QFile::remove(temporary);
        throw;
    }
    if (!temporary.isEmpty()) {
        QFile::remove(temporary);
        // The message may name the temporary file, which is already deleted; the user should see
        // the file that was chosen.
        result.Message.replace(temporary, AFileName);
    }
    // The server leaves the safety backup as a plain .bak in the work folder; it is packed only
    // when this program can see it there.
    if (!result.SafetyBackupFile.isEmpty() && QFileInfo::exists(result.SafetyBackupFile)) {
        const QString safety = result.SafetyBackupFile;
        // An older packed safety backup of the same second keeps its name.
        const QString archive = TDbFileBackup::FreeFileName(
            JoinPath(zipFolder, WithExtension(safety, QStringLiteral(".zip"))));
        try {
            ZipAndVerify(safety, archive, AParams.Database);
            // The .bak goes only after the archive has been written and checked. If packing
            // throws, it stays on disk and SafetyBackupFile still points to it.
            DeleteWorkFile(AParams, safety);
            result.Message.replace(safety, archive);
            result.SafetyBackupFile = archive;
        } catch (const std::exception &e) {
            // Packing comes after the restore, so its failure only adds a sentence to the message
            // and leaves the outcome as it was.
            result.Message += QStringLiteral(" Kopii bezpieczeństwa nie spakowano do ZIP: ")
                              + TAppGuard::ErrorText(e);
        }
    }
    return result;
}

// A failure to list the archives ends with an empty list. A failure of the server's history
// returns false too, but AList then still gets the archives that were found.
bool TDbZipBackup::GetBackupHistory(const TDbConnectionParams &AParams, const QString &ADirectory,
                                    TDbBackupList &AList, QString &AError)
{
    AList.clear();
    AError.clear();
    const QString zipFolder = NormalizeDirectory(ADirectory);
    TDbBackupList entries;
    const QString name = TDbMaintenance::BackupDatabaseName(AParams.Database);
    try {
        if (!name.isEmpty())
            entries = TDbFileBackup::ListArchives(
                zipFolder, name,
                [&AParams](const QString &AZipFile) {
                    return IsArchiveOf(AZipFile, AParams.Database);
                },
                AParams.Database);
    } catch (const std::exception &e) {
        AError = QStringLiteral("Nie można odczytać listy kopii ZIP: ") + TAppGuard::ErrorText(e);
        return false;
    }
    TDbBackupList server;
    const bool result = TDbMaintenance::GetBackupHistory(AParams, server, AError);
    for (const TDbBackupInfo &info : std::as_const(server)) {
        const QString folder = TDbServerPath::FolderOf(info.FileName);
        // The server's history also records the .bak files made on the way to an archive. Those in
        // the work folder or the ZIP folder are skipped, or one backup could show up twice, once
        // under a file that is gone.
        if (!SameDirectory(folder, zipFolder) && !SameDirectory(folder, WorkDirectory()))
            AddBackupInfo(entries, info);
    }
    // Newest first. Being stable, the sort keeps archives ahead of server entries that finished at
    // the same moment, as they were added first.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const TDbBackupInfo &A, const TDbBackupInfo &B) { return A.FinishedAt > B.FinishedAt; });
    AList = entries;
    return result;
}
