/*
 * Backs up a SQLite database into a dated ZIP archive and puts a copy back in place of the current
 * database. Backup has the engine write an image of the database and archives that image. Restore
 * holds the current file exclusively, unpacks the copy beside it, checks it, archives the current
 * files, removes their companions and only then swaps the new file in; a refusal before the swap
 * leaves the current database file in its place. Archives are found again by the name pattern that
 * ZipBackupFileName writes and ParseBackupFileName reads, and by the database file name inside
 * them.
 */
#include "uDbFileBackup.h"

#include "uDatabase.h"
#include "uDbArchive.h"
#include "uDbBackupJobs.h"
#include "uDbConnectionFactory.h"
#include "uDbFileLock.h"
#include "uDbMigrations.h"
#include "uDbOptions.h"

#include <framework/uAppGuard.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>
#include <platform/uPlatform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The length is given because the header includes its closing zero byte, at which a plain C string
// would stop.
const QByteArray SqliteHeader("SQLite format 3\0", 16);

void Report(const TDbMaintenanceProgress &AProgress, const QString &AText)
{
    if (AProgress)
        AProgress(AText);
}

QString JoinPath(const QString &AFolder, const QString &AName)
{
    if (AFolder.isEmpty() || AFolder.endsWith(QLatin1Char('/')))
        return AFolder + AName;
    return AFolder + QLatin1Char('/') + AName;
}

// Works for a file that does not exist yet; symbolic links are not resolved, which is why SameFile
// asks the file system first.
QString AbsolutePath(const QString &AFileName)
{
    return QDir::cleanPath(QFileInfo(AFileName).absoluteFilePath());
}

// For cleanup on failure paths, where a second error must not replace the message already being
// reported.
void DeleteQuietly(const QString &AFileName)
{
    try {
        TDbFileBackup::DeleteIfExists(AFileName);
    } catch (const EAppError &) {
        // Left for the next operation, which removes a leftover of its kind first.
    }
}

// Raises when a companion cannot be removed, and Restore depends on that: it must not swap files
// while an old log remains.
void DeleteCompanions(const QString &AFileName)
{
    for (const QString &suffix : TDbFileBackup::CompanionSuffixes())
        TDbFileBackup::DeleteIfExists(AFileName + suffix);
}

// Compares device and inode, so the same file reached through a link or another spelling of its
// path is recognised. The paths are compared as text only when one of the files cannot be
// examined.
bool SameFile(const QString &A, const QString &B)
{
    struct stat a = {};
    struct stat b = {};
    if (::stat(QFile::encodeName(A).constData(), &a) == 0
        && ::stat(QFile::encodeName(B).constData(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return AbsolutePath(A) == AbsolutePath(B);
}

// Moves what a crash left in the write-ahead log into the database file (and lets the engine
// roll back a hot journal), on a connection that holds no file lock of ours: the restore that
// calls it holds the file exclusively. A file the engine cannot open is archived as it is.
void Checkpoint(const QString &ADatabaseFile)
{
    sqlite3 *handle = nullptr;
    // Opened without the create flag, so a missing file is not made here.
    if (sqlite3_open_v2(QFile::encodeName(ADatabaseFile).constData(), &handle,
                        SQLITE_OPEN_READWRITE, nullptr)
        == SQLITE_OK) {
        sqlite3_busy_timeout(handle, 10000);
        // The outcome is not looked at: if the log could not be emptied, ZipDatabaseFiles puts the
        // remaining companions into the archive too.
        sqlite3_exec(handle, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    }
    // A failed open can leave a handle that still has to be closed, and closing a null one does
    // nothing.
    sqlite3_close(handle);
}

// Room a restore leaves on the database's disk besides the new file: the engine's journal
// and the safety archive need some too.
constexpr qint64 FreeSpaceMargin = 64 * 1024 * 1024;

const QString DamagedText =
    QStringLiteral("Archiwum kopii jest uszkodzone - odtworzenie przerwane: ");

QString UnreadableText(const QString &AFileName)
{
    return Format(QStringLiteral("Nie masz uprawnień do odczytu pliku kopii %s."), {AFileName});
}

bool IsUnreadable(const QString &AFileName)
{
    // Only a refusal of permission counts; a missing file or another error gives false and is
    // reported by whoever opens the file.
    return ::access(QFile::encodeName(AFileName).constData(), R_OK) != 0 && errno == EACCES;
}

// Empty when a database of ASize bytes fits on the disk of ATargetFile, else why not.
QString NoRoomText(const QString &ATargetFile, qint64 ASize)
{
    // The folder is asked, not the file, because the target usually does not exist yet.
    const QStorageInfo disk(QFileInfo(ATargetFile).path());
    const qint64 free = disk.isValid() ? disk.bytesAvailable() : -1;
    // Unknown free space does not stop a restore. With 1000 MiB free, a database of up to 936 MiB
    // passes; with less than 64 MiB free the limit is negative and every size is refused.
    if (free < 0 || ASize <= free - FreeSpaceMargin)
        return QString();
    return Format(
        QStringLiteral(
            "Baza z kopii zajmuje %s, a na dysku bazy danych wolne jest tylko %s - odtworzenie przerwane."),
        {TDbBackupJobs::SizeText(ASize), TDbBackupJobs::SizeText(free)});
}

// A new file for the database being restored, readable by its owner alone until it takes
// the mode of the file it replaces.
int CreatePrivate(const QString &AFileName)
{
    // The mode given to open applies only to a file it creates, so fchmod sets it on one that
    // already existed. A symbolic link at this name makes the open fail instead of being followed.
    // The caller owns the returned descriptor and closes it.
    const int handle = ::open(QFile::encodeName(AFileName).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0 || ::fchmod(handle, 0600) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        if (handle >= 0)
            ::close(handle);
        throw EInOutError(TPlatform::SystemErrorText(error));
    }
    return handle;
}

// Copies a plain database file for a restore: its header is read before anything is written,
// and a file larger than the room on the target's disk is refused. Returns the message of a
// refusal, empty when the copy is made; raises EInOutError.
QString CopyPlainDatabase(const QString &ASource, const QString &ATarget)
{
    QFile source(ASource);
    if (!source.open(QIODevice::ReadOnly))
        throw EInOutError(source.errorString());
    // A file shorter than the header fails this comparison as well.
    if (source.read(SqliteHeader.size()) != SqliteHeader)
        return QStringLiteral("Plik kopii nie zawiera bazy danych SQLite.");
    const QString noRoom = NoRoomText(ATarget, source.size());
    if (!noRoom.isEmpty())
        return noRoom;
    // The header has already been consumed, and the copy must include it.
    source.seek(0);
    const int handle = CreatePrivate(ATarget);
    const auto close = qScopeGuard([handle] { ::close(handle); });
    QByteArray buffer;
    // An empty block means either the end of the file or a read error; the check after the loop
    // tells them apart, otherwise a cut copy would pass as complete.
    while (!(buffer = source.read(TDbArchive::BlockSize)).isEmpty()) {
        qsizetype written = 0;
        while (written < buffer.size()) {
            // A write may take only part of the block, so the loop goes on from the first byte not
            // yet written. An interrupted call is repeated.
            const ssize_t n = ::write(handle, buffer.constData() + written,
                                      static_cast<size_t>(buffer.size() - written));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw EInOutError(TPlatform::SystemErrorText(errno));
            }
            written += n;
        }
    }
    if (source.error() != QFileDevice::NoError)
        throw EInOutError(source.errorString());
    return QString();
}

// A database of this program names its modules, and only them, in its version table; any
// other sound SQLite file (another program's, an empty one) would be migrated into and taken
// for an empty register.
bool IsProgramDatabase(TDbConnection &AConnection)
{
    // The table is looked up first, because querying it in a database without it would raise an
    // error instead of giving a plain answer.
    if (AConnection
            .Value(QStringLiteral(
                "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'wersja_bazy'"))
            .toInt()
        == 0)
        return false;
    const TDbResultSet modules =
        AConnection.Query(QStringLiteral("SELECT DISTINCT modul FROM wersja_bazy"));
    // Needed on its own: all_of is true for an empty range, so an empty version table would
    // otherwise count as ours.
    if (modules.Rows.isEmpty())
        return false;
    const TDbMigrator &migrator = TDbMigrator::Global();
    // A single module unknown to the migrator is enough to refuse the database.
    return std::all_of(modules.Rows.cbegin(), modules.Rows.cend(), [&migrator](const auto &ARow) {
        return migrator.HasModule(TDbValue::ToString(ARow.value(0)));
    });
}

// Leftovers of the runs on this database that died: images and partial archives whose names
// follow this database's archive names.
void RemoveAbandonedRuns(const QString &AFolder, const QString &ADatabaseFile)
{
    // The parsed time is not used; only whether the name belongs to this database matters.
    TDbArchive::RemoveAbandoned(AFolder, [&ADatabaseFile](const QString &AArchive) {
        QDateTime time;
        return TDbFileBackup::ParseBackupFileName(AArchive, ADatabaseFile, time);
    });
}

} // namespace

// Returns an empty text for an acceptable folder. Only the leading slash is tested, so an empty,
// relative or drive-letter path is refused, while a folder that does not exist yet passes.
QString LocalBackupFolderError(const QString &AFolder)
{
    const QString folder = TStringUtils::Trim(AFolder);
    if (folder.startsWith(QLatin1Char('/')))
        return QString();
    return Format(
        QStringLiteral(
            "Katalog kopii: podaj pełną ścieżkę katalogu na tym komputerze, np. /home/anna/Kopie (%s nią nie jest)."),
        {folder});
}

// For "firma.db" at 14:07:09 with the suffix "x", the name is "firma_", eight digits of the date,
// then "_140709_x.zip". ParseBackupFileName must be able to read it back, so the suffix may hold
// only unaccented letters, digits and underscores.
QString ZipBackupFileName(const QString &ADirectory, const QString &ADatabaseFile,
                          const QDateTime &ATime, const QString &ASuffix)
{
    QString name = TDbFileBackup::DatabaseName(ADatabaseFile) + QLatin1Char('_')
                   + ATime.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    if (!ASuffix.isEmpty())
        name += QLatin1Char('_') + ASuffix;
    return JoinPath(ADirectory, name + QStringLiteral(".zip"));
}

bool TDbFileBackup::IsSupportedProvider(const QString &AProvider)
{
    return AProvider.compare(QStringLiteral("SQLite"), Qt::CaseInsensitive) == 0;
}

// A database at /dane/firma.db gets /dane/Kopie; a relative path is resolved against the current
// directory first.
QString TDbFileBackup::DefaultDirectory(const QString &ADatabaseFile)
{
    return JoinPath(QFileInfo(AbsolutePath(ADatabaseFile)).path(), QStringLiteral("Kopie"));
}

QString TDbFileBackup::BackupDirectory(const QString &ADirectory, const QString &ADatabaseFile)
{
    const QString directory = TStringUtils::Trim(ADirectory);
    return directory.isEmpty() ? DefaultDirectory(ADatabaseFile) : directory;
}

// Cuts at the last dot only: "firma.2.db" gives "firma.2". A name such as ".db" gives an empty
// text, which ParseBackupFileName rejects.
QString TDbFileBackup::DatabaseName(const QString &ADatabaseFile)
{
    const QString name = QFileInfo(ADatabaseFile).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// SQLite's write-ahead log, its shared-memory index and the rollback journal. The suffix follows
// the whole name, extension included: "firma.db-wal".
QStringList TDbFileBackup::CompanionSuffixes()
{
    return {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};
}

bool TDbFileBackup::IsSQLiteFile(const QString &AFileName)
{
    // Closing a descriptor of a database file drops the engine's locks of every connection of
    // this process on it; a file one of them holds is a database already.
    if (TDbFileLock::IsHeldHere(AFileName))
        return true;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the header is tested, so a damaged database can still pass; QuickCheck examines its
    // contents.
    return file.read(SqliteHeader.size()) == SqliteHeader;
}

// A sound database answers with the single row "ok", which is skipped, so an empty result means no
// problem was found.
QString TDbFileBackup::QuickCheck(TDbConnection &AConnection)
{
    const TDbResultSet rows = AConnection.Query(QStringLiteral("PRAGMA quick_check"));
    QStringList problems;
    for (const QVariantList &row : rows.Rows) {
        const QString value = TDbValue::ToString(row.value(0));
        if (value.compare(QStringLiteral("ok"), Qt::CaseInsensitive) != 0)
            problems.append(value);
    }
    return problems.join(QStringLiteral("; "));
}

// Opens AFileName with the settings of AParams but forbids creating it: a wrong path must fail
// instead of producing an empty database that then passes for the real one.
std::unique_ptr<TDbConnection> TDbFileBackup::OpenConnection(const TDbConnectionParams &AParams,
                                                             const QString &AFileName)
{
    TDbConnectionParams params = AParams;
    params.Database = AFileName;
    TDbOptions options = TDbOptions::FromText(TdmDatabase::BuildSpecificOptions(AParams));
    // Both spellings are removed, so no value carried by AParams stays beside the False set below.
    options.Remove(QStringLiteral("SQLite.ForceCreateDatabase"));
    options.Remove(QStringLiteral("ForceCreateDatabase"));
    options.Set(QStringLiteral("SQLite.ForceCreateDatabase"), QStringLiteral("False"));
    params.SpecificOptions = options.ToText();
    return TDbConnectionFactory::NewConnection(params);
}

void TDbFileBackup::DeleteIfExists(const QString &AFileName)
{
    if (AFileName.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(AFileName);
    // lstat looks at the entry itself, so a symbolic link is removed even when its target is gone,
    // and the target is left alone.
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0)
        return;
    if (::unlink(path.constData()) != 0)
        throw EInOutError(TPlatform::SystemErrorText(errno));
}

// If "kopia.zip" is taken, "kopia_2.zip" is tried, then "kopia_3.zip". The name is only found, not
// reserved. The added number still fits the optional suffix that ParseBackupFileName accepts.
QString TDbFileBackup::FreeFileName(const QString &AFileName)
{
    if (!QFileInfo::exists(AFileName))
        return AFileName;
    const QFileInfo info(AFileName);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    for (int n = 2;; ++n) {
        const QString candidate =
            JoinPath(info.path(), stem + QLatin1Char('_') + QString::number(n) + extension);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

bool TDbFileBackup::ParseBackupFileName(const QString &AFileName, const QString &ADatabaseFile,
                                        QDateTime &ATime)
{
    // Cleared first, so the caller gets an invalid time with every false result.
    ATime = QDateTime();
    const QString name = DatabaseName(ADatabaseFile);
    if (name.isEmpty())
        return false;
    // The database name is escaped because it may hold characters with a meaning in a pattern,
    // such as a dot. The whole file name has to match, so archives of "firma2" are not taken for
    // those of "firma".
    const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(
            QRegularExpression::escape(name)
            + QStringLiteral("_(\\d{4})(\\d{2})(\\d{2})_(\\d{2})(\\d{2})(\\d{2})(_[A-Za-z0-9_]+)?")
            + QRegularExpression::escape(QStringLiteral(".zip"))),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QFileInfo(AFileName).fileName());
    if (!match.hasMatch())
        return false;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.captured(6).toInt());
    // The pattern checks only the number of digits; month 13 or hour 25 gets this far and is
    // refused here.
    if (!date.isValid() || !time.isValid())
        return false;
    ATime = QDateTime(date, time);
    return true;
}

// Archive names carry no database extension, so "firma.db" and "firma.sqlite" in one folder would
// share them; the entry inside, compared with its extension, tells them apart. An archive that
// cannot be read belongs to no database.
bool TDbFileBackup::IsArchiveOf(const QString &AZipFile, const QString &ADatabaseFile)
{
    try {
        return TDbArchive::EntryNames(AZipFile).contains(QFileInfo(ADatabaseFile).fileName());
    } catch (const EInOutError &) {
        return false;
    }
}

// A missing folder gives an empty list, while one that exists but cannot be read raises
// EInOutError, so that lack of access does not look like a lack of backups.
TDbBackupList TDbFileBackup::ListArchives(const QString &ADirectory, const QString &ANameFile,
                                          const std::function<bool(const QString &)> &AIsOwn,
                                          const QString &ADatabaseName)
{
    TDbBackupList list;
    const QString directory = TStringUtils::Trim(ADirectory);
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return list;
    const QByteArray path = QFile::encodeName(directory);
    // Opened only to learn whether it can be read: entryList would give an empty list for a folder
    // without access and no reason.
    DIR *folder = ::opendir(path.constData());
    if (!folder)
        throw EInOutError(
            Format(QStringLiteral("%s: %s"), {directory, TPlatform::SystemErrorText(errno)}));
    ::closedir(folder);
    const QStringList names = QDir(directory).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QString file = JoinPath(directory, name);
        QDateTime time;
        // The name is tested first, because AIsOwn may have to open the archive, as it does for
        // GetBackupHistory.
        if (!ParseBackupFileName(file, ANameFile, time) || !AIsOwn(file))
            continue;
        TDbBackupInfo info;
        info.FileName = file;
        info.DatabaseName = ADatabaseName;
        info.FinishedAt = time;
        const QFileInfo attributes(file);
        // The file may disappear between the listing and this line; -1 then marks its size as
        // unknown.
        info.SizeBytes = attributes.exists() ? attributes.size() : -1;
        AddBackupInfo(list, info);
    }
    // Newest first. Archives of the same second are ordered by name, descending, so one ending in
    // "_2" comes before the one without a number.
    std::stable_sort(list.begin(), list.end(), [](const TDbBackupInfo &A, const TDbBackupInfo &B) {
        if (A.FinishedAt != B.FinishedAt)
            return A.FinishedAt > B.FinishedAt;
        return QFileInfo(A.FileName)
                   .fileName()
                   .compare(QFileInfo(B.FileName).fileName(), Qt::CaseInsensitive)
               > 0;
    });
    return list;
}

TDbBackupList TDbFileBackup::GetBackupHistory(const QString &ADirectory,
                                              const QString &ADatabaseFile)
{
    return ListArchives(
        ADirectory, ADatabaseFile,
        [&ADatabaseFile](const QString &AZipFile) { return IsArchiveOf(AZipFile, ADatabaseFile); },
        DatabaseName(ADatabaseFile));
}

QDateTime TDbFileBackup::LastBackupTime(const QString &ADirectory, const QString &ADatabaseFile)
{
    const TDbBackupList list = GetBackupHistory(ADirectory, ADatabaseFile);
    // An archive named while the clock was ahead is not the last backup.
    const QDateTime now = TDbMaintenance::Now();
    // The list runs from the newest, so the first time that is not in the future is the latest
    // backup. An invalid time means there is none.
    for (const TDbBackupInfo &info : list) {
        if (info.FinishedAt <= now)
            return info.FinishedAt;
    }
    return QDateTime();
}

bool TDbFileBackup::Backup(const TDbConnectionParams &AParams, const QString &AFileName,
                           QString &AError)
{
    AError.clear();
    if (!IsSupportedProvider(AParams.Provider)) {
        AError = Format(
            QStringLiteral("Kopia pliku bazy: obsługiwana tylko dla bazy SQLite (wybrano: %s)."),
            {AParams.Provider});
        return false;
    }
    if (TStringUtils::Trim(AParams.Database).isEmpty() || !QFileInfo(AParams.Database).isFile()) {
        AError = Format(QStringLiteral("Nie znaleziono pliku bazy danych %s."), {AParams.Database});
        return false;
    }
    if (TStringUtils::Trim(AFileName).isEmpty()) {
        AError = QStringLiteral("Nie podano pliku kopii bazy danych.");
        return false;
    }
    AError = LocalBackupFolderError(QFileInfo(AFileName).path());
    if (!AError.isEmpty())
        return false;
    // The image is written next to the archive, so the backup folder needs room for both until the
    // image is deleted.
    const QString image = AFileName + QStringLiteral(".tmp");
    bool ok = false;
    // Declared outside the try block because the cleanup after it has to know whether this run got
    // as far as holding the image.
    std::optional<TDbWorkFile> imageFile;
    try {
        TDbArchive::MakeFolder(QFileInfo(AFileName).path());
        RemoveAbandonedRuns(QFileInfo(AFileName).path(), AParams.Database);
        TDbWorkFile::RemoveIfAbandoned(image);
        // Made empty and held before the engine fills it, so the copy is private from its
        // first page and another run sees it is being written.
        imageFile.emplace(image);
        {
            // The inner block closes this connection before the image is checked and archived.
            const std::unique_ptr<TDbConnection> connection =
                OpenConnection(AParams, AParams.Database);
            QString literal = image;
            // An apostrophe in the path would end the SQL text early, so each is doubled:
            // /kopie/o'x becomes /kopie/o''x.
            literal.replace(QLatin1Char('\''), QStringLiteral("''"));
            TDbStatement statement;
            // The engine writes a consistent image, including changes still in the write-ahead
            // log, which a plain copy of the file would miss. It accepts a target that exists only
            // if that file is empty, as the one made above is.
            statement.Sql = QStringLiteral("VACUUM INTO '") + literal + QLatin1Char('\'');
            statement.PositionalSql = statement.Sql;
            connection->Session().Execute(statement);
        }
        DbBackupStep("image");
        if (!IsSQLiteFile(image))
            throw EInOutError(QStringLiteral("obraz bazy nie jest plikiem bazy SQLite"));
        // The entry takes the database's own file name, not that of the image, because IsArchiveOf
        // and ExtractDatabase look for that name.
        TDbArchive::Write(AFileName, {{QFileInfo(AParams.Database).fileName(), image}});
        DbBackupStep("archive");
        ok = true;
    } catch (const std::exception &e) {
        AError = QStringLiteral("Nie można wykonać kopii bazy danych: ") + TAppGuard::ErrorText(e);
    }
    // If the work file was never taken, whatever lies under that name is not this run's and stays.
    if (imageFile)
        DeleteQuietly(image);
    return ok;
}

// Call it only while the database is held exclusively, as Restore does: the files are read one
// after another and must not change in between.
void TDbFileBackup::ZipDatabaseFiles(const QString &AZipFile, const QString &ADatabaseFile)
{
    TDbArchive::MakeFolder(QFileInfo(AZipFile).path());
    Checkpoint(ADatabaseFile);
    const QString name = QFileInfo(ADatabaseFile).fileName();
    QList<TDbArchive::TEntry> entries = {{name, ADatabaseFile}};
    // Looked for after the checkpoint, so only companions that are still there are archived;
    // without its log the database file could lack the latest changes.
    for (const QString &suffix : CompanionSuffixes()) {
        if (QFileInfo::exists(ADatabaseFile + suffix))
            entries.append({name + suffix, ADatabaseFile + suffix});
    }
    TDbArchive::Write(AZipFile, entries);
}

// Returns true with the database in ATargetFile, or false with the reason in AError. A failed
// unpacking removes the partial target, and no further candidate is tried after it.
bool TDbFileBackup::ExtractDatabase(const QString &AZipFile, const QString &ADatabaseFile,
                                    const QString &ATargetFile, QString &AError)
{
    AError.clear();
    std::optional<TDbArchiveReader> reader;
    try {
        reader.emplace(AZipFile);
    } catch (const EInOutError &e) {
        // Lack of permission is told apart from a malformed archive, since the user can put the
        // first right.
        AError = IsUnreadable(AZipFile)
                     ? UnreadableText(AZipFile)
                     : QStringLiteral("Plik kopii nie jest poprawnym archiwum ZIP: ") + e.Message();
        return false;
    }
    const QStringList names = reader->EntryNames();
    const QString databaseName = QFileInfo(ADatabaseFile).fileName();
    // Entries named like the database go to the front, the others follow in archive order: for
    // "firma.db", the entries a.db, firma.db, b.db are tried as 1, 0, 2. If several match, the
    // last of them is tried first.
    QList<int> candidates;
    for (int i = 0; i < names.size(); ++i) {
        QString name = names.at(i);
        // Archives may use either separator, so both are brought to one before the file part is
        // cut off. A name that ends with it is a folder and is left out.
        name.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const QString filePart = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
        if (filePart.compare(databaseName, Qt::CaseInsensitive) == 0)
            candidates.prepend(i);
        else if (!name.endsWith(QLatin1Char('\\')))
            candidates.append(i);
    }
    // Each candidate's header is read before anything is unpacked; the first that is a
    // database is the one the restore takes, whole and checked, or not at all.
    QString damage;
    for (const int index : std::as_const(candidates)) {
        QByteArray head;
        try {
            head = reader->Head(index, SqliteHeader.size());
        } catch (const EDbArchiveDamaged &e) {
            // Only the first damage is remembered, and it is reported only if no later candidate
            // turns out to be a database.
            if (damage.isEmpty())
                damage = e.Message();
            continue;
        }
        if (head != SqliteHeader)
            continue;
        // Checked before the target is created, so a refusal for lack of room leaves nothing to
        // delete.
        AError = NoRoomText(ATargetFile, reader->DeclaredSize(index));
        if (!AError.isEmpty())
            return false;
        try {
            const int handle = CreatePrivate(ATargetFile);
            // The guard closes the descriptor when the block is left by an exception, before the
            // handlers delete the file.
            const auto close = qScopeGuard([handle] { ::close(handle); });
            reader->ExtractTo(index, handle);
        } catch (const EDbArchiveDamaged &e) {
            DeleteQuietly(ATargetFile);
            AError = DamagedText + e.Message();
            return false;
        } catch (const EInOutError &e) {
            DeleteQuietly(ATargetFile);
            AError = QStringLiteral("Nie można rozpakować kopii: ") + e.Message();
            return false;
        }
        return true;
    }
    AError = damage.isEmpty() ? QStringLiteral("W archiwum kopii nie ma pliku bazy danych SQLite.")
                              : DamagedText + damage;
    return false;
}

// Every failure comes back as a message in the result. The order of the steps matters: what can be
// refused is checked first, the current database is archived before anything of it is removed, and
// the swap comes last.
TDbRestoreResult TDbFileBackup::Restore(const TDbConnectionParams &AParams,
                                        const QString &AFileName, const QString &ADirectory,
                                        const TDbMaintenanceProgress &AProgress)
{
    TDbRestoreResult result;
    if (!IsSupportedProvider(AParams.Provider)) {
        result.Message =
            Format(QStringLiteral(
                       "Odtworzenie pliku bazy: obsługiwane tylko dla bazy SQLite (wybrano: %s)."),
                   {AParams.Provider});
        return result;
    }
    if (TStringUtils::Trim(AParams.Database).isEmpty()) {
        result.Message = QStringLiteral("Nie podano pliku bazy danych do odtworzenia.");
        return result;
    }
    if (TStringUtils::Trim(AFileName).isEmpty() || !QFileInfo::exists(AFileName)) {
        result.Message = Format(QStringLiteral("Nie znaleziono pliku kopii %s."), {AFileName});
        return result;
    }
    // Message doubles as the test here: an empty text means the folder is acceptable.
    result.Message = LocalBackupFolderError(BackupDirectory(ADirectory, AParams.Database));
    if (!result.Message.isEmpty())
        return result;
    if (IsUnreadable(AFileName)) {
        result.Message = UnreadableText(AFileName);
        return result;
    }
    const QString database = AbsolutePath(AParams.Database);
    // Without this check the current database could be taken as its own copy.
    if (SameFile(AFileName, database)) {
        result.Message = QStringLiteral("Wskazany plik kopii jest bieżącym plikiem bazy danych.");
        return result;
    }
    const QString openText = QStringLiteral(
        "Nie można podmienić pliku bazy - baza jest otwarta (zamknij program i połączenia z bazą, a następnie spróbuj ponownie)");
    const bool exists = QFileInfo::exists(database);
    // Held until the new file is in place: no connection of ours or of another program can
    // open the database in between.
    std::unique_ptr<TDbFileLock> hold;
    // With no current file there is nothing to hold and, further down, nothing to archive.
    if (exists) {
        QString error;
        hold = TDbFileLock::TryExclusive(database, error);
        if (!hold) {
            result.Message = openText + QLatin1Char('.');
            // Lets the caller tell an open database from the other refusals without reading the
            // message.
            result.DatabaseInUse = true;
            return result;
        }
    }

    // Placed in the database's own folder, so the room measured for it is that of the disk the
    // database will live on.
    const QString restored = database + QStringLiteral(".odtwarzana");
    const QString safetyFolder = BackupDirectory(ADirectory, AParams.Database);
    try {
        if (!QDir().mkpath(QFileInfo(database).path()))
            throw EInOutError(Format(QStringLiteral("nie można założyć katalogu (%s)"),
                                     {QFileInfo(database).path()}));
        // The restored file takes the mode and group of the one it replaces; a new database
        // those of a private file of its folder.
        TDbPrivateFileMode mode = TDbPrivateFileMode::In(QFileInfo(database).path());
        struct stat current = {};
        if (exists && ::stat(QFile::encodeName(database).constData(), &current) == 0) {
            // The mask keeps the permission bits and drops the file type that st_mode also holds.
            mode.Mode = current.st_mode & 07777;
            mode.Group = current.st_gid;
        }
        DeleteIfExists(restored);
        // A leftover log beside the new file would be read as its own when the check opens it.
        DeleteCompanions(restored);
        RemoveAbandonedRuns(safetyFolder, database);
        Report(AProgress,
               QStringLiteral("Rozpakowanie kopii ") + AFileName + QStringLiteral("..."));
        // The extension alone decides: anything but .zip, in any case, is treated as a plain
        // database file.
        if (QFileInfo(AFileName).suffix().compare(QStringLiteral("zip"), Qt::CaseInsensitive)
            != 0) {
            const QString refused = CopyPlainDatabase(AFileName, restored);
            if (!refused.isEmpty()) {
                DeleteQuietly(restored);
                result.Message = refused;
                return result;
            }
        } else {
            QString error;
            if (!ExtractDatabase(AFileName, database, restored, error)) {
                DeleteQuietly(restored);
                result.Message = error;
                return result;
            }
        }
        DbBackupStep("extracted");

        Report(AProgress, QStringLiteral("Sprawdzanie bazy z kopii..."));
        QString problems;
        bool ours = false;
        try {
            // Opened inside the try block so that the connection is closed before the companions
            // it may have made are deleted and before the file is moved.
            const std::unique_ptr<TDbConnection> connection = OpenConnection(AParams, restored);
            problems = QuickCheck(*connection);
            // The version table is read only from a database that passed the check.
            ours = problems.isEmpty() && IsProgramDatabase(*connection);
        } catch (const EDbDamagedFile &e) {
            // Damage can also surface as an exception while opening or querying; its findings join
            // the same path as those of QuickCheck. The flag stays false, so the copy is refused
            // even if the detail is empty.
            problems = e.Detail;
        }
        DeleteCompanions(restored);
        if (!problems.isEmpty()) {
            DeleteQuietly(restored);
            result.Message =
                QStringLiteral("Baza z kopii jest uszkodzona - odtworzenie przerwane: ") + problems;
            return result;
        }
        if (!ours) {
            DeleteQuietly(restored);
            result.Message = QStringLiteral(
                "Plik kopii zawiera bazę danych innego programu - odtworzenie przerwane.");
            return result;
        }
        DbBackupStep("checked");

        if (exists) {
            // Two restores within one second would get the same name, and the earlier safety
            // archive must not be overwritten.
            result.SafetyBackupFile =
                FreeFileName(ZipBackupFileName(safetyFolder, database, TDbMaintenance::Now(),
                                               QStringLiteral("przed_odtworzeniem")));
            Report(AProgress, QStringLiteral("Kopia bezpieczeństwa bieżącej bazy do pliku ")
                                  + result.SafetyBackupFile + QStringLiteral("..."));
            try {
                ZipDatabaseFiles(result.SafetyBackupFile, database);
            } catch (const std::exception &e) {
                // Cleared so that the result does not point to an archive that was not completed.
                result.SafetyBackupFile.clear();
                DeleteQuietly(restored);
                result.Message =
                    QStringLiteral("Nie wykonano kopii bieżącej bazy - odtworzenie przerwane. ")
                    + TAppGuard::ErrorText(e);
                return result;
            }
            DbBackupStep("safety");
            Report(AProgress, QStringLiteral("Podmiana pliku bazy danych..."));
            // The old companions go before the new file comes: a write-ahead log of the old
            // database beside the new one would be played into it at the next open.
            try {
                // The database's own log has already been moved into it or archived by
                // ZipDatabaseFiles, so its companions can go. If one cannot be removed, the swap
                // is given up and the safety archive stays named in the result.
                DeleteCompanions(database);
            } catch (const std::exception &e) {
                DeleteQuietly(restored);
                result.Message = openText + QStringLiteral(": ") + TAppGuard::ErrorText(e);
                return result;
            }
            DbBackupStep("companions");
        }
        {
            // Reading access is enough to change the mode and group through a descriptor. The mode
            // is set before the swap, so the database never appears under its name with the
            // private mode of the work file.
            const int handle =
                ::open(QFile::encodeName(restored).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (handle < 0)
                throw EInOutError(TPlatform::SystemErrorText(errno));
            const auto close = qScopeGuard([handle] { ::close(handle); });
            mode.ApplyTo(handle);
        }
        // The contents must reach the disk before the name changes hands; otherwise a power cut
        // could leave the database name on an incomplete file.
        TDbArchive::SyncFile(restored);
        TDbArchive::ReplaceFile(restored, database);
        DbBackupStep("swapped");
    } catch (const std::exception &e) {
        result.Success = false;
        result.Message =
            QStringLiteral("Nie można odtworzyć bazy danych: ") + TAppGuard::ErrorText(e);
        // Removes the unpacked copy if the failure came before it took the database's place.
        // SafetyBackupFile keeps its value, so an archive already made can still be found.
        DeleteQuietly(restored);
        return result;
    }
    result.Success = true;
    result.Message = Format(QStringLiteral("Odtworzono bazę danych z kopii %s."), {AFileName});
    // Empty when there was no previous database to archive.
    if (!result.SafetyBackupFile.isEmpty())
        result.Message += Format(QStringLiteral(" Kopia bezpieczeństwa poprzedniej bazy: %s."),
                                 {result.SafetyBackupFile});
    return result;
}
