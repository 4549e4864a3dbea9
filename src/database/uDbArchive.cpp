/*
 * Packs database copies into ZIP archives with libzip, checks them, and reads them back. An
 * archive is written under a partial name into a locked work file, read again, flushed to disk,
 * and only then renamed over the final name, so an unfinished archive never carries that name. The
 * lock is what tells a file still being written from one left by a dead process, and cleanup
 * removes a leftover only after it has taken that lock itself. Files written here take their mode
 * and group from the folder they are in. Reading goes through TDbArchiveReader, which raises
 * EDbArchiveDamaged for bad archive contents and EInOutError for failures of the file system.
 */
#include "uDbArchive.h"

#include <framework/uAppModules.h>
#include <framework/uFormat.h>
#include <platform/uPlatform.h>
#include <platform/uPrivateFile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

namespace {

constexpr zip_uint32_t DeflateLevel = 1;

// The text belongs to the error object, so it is copied into a QString before zip_error_fini
// releases it.
QString LibraryError(int ACode)
{
    zip_error_t error;
    zip_error_init_with_code(&error, ACode);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

struct TArchiveCloser
{
    // Discarding drops pending changes, so an archive abandoned by an exception is not written
    // out. After a successful zip_close the pointer must be released first, because the library
    // has already freed it.
    void operator()(zip_t *AArchive) const { zip_discard(AArchive); }
};
using TArchive = std::unique_ptr<zip_t, TArchiveCloser>;

struct TEntryCloser
{
    void operator()(zip_file_t *AFile) const { zip_fclose(AFile); }
};
using TEntryFile = std::unique_ptr<zip_file_t, TEntryCloser>;

// libzip comes with the program's module at the first archive; a module that cannot be
// loaded is reported as the archive's failure, with the module's reason.
void RequireZipModule()
{
    try {
        TAppModules::Require(TAppModule::Zip);
    } catch (const EAppModuleError &e) {
        throw EInOutError(e.Message());
    }
}

TArchive OpenForReading(const QString &AZipFile)
{
    // The module has to be loaded before the first libzip call.
    RequireZipModule();
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(AZipFile).constData(), ZIP_RDONLY, &code);
    if (!archive)
        throw EInOutError(LibraryError(code));
    return TArchive(archive);
}

const QString PartialSuffix = QStringLiteral(".zapisywany");
const QString ImageSuffix = QStringLiteral(".tmp");

// The archive a leftover file was written for, or empty when the name is no leftover's: an
// image, a partial archive, or a temporary of the ZIP library (six characters of its own
// after the partial archive's name).
QString ArchiveOfLeftover(const QString &AName)
{
    if (AName.endsWith(ImageSuffix))
        return AName.chopped(ImageSuffix.size());
    if (AName.endsWith(PartialSuffix))
        return AName.chopped(PartialSuffix.size());
    // For "a.zip.zapisywany.Ab12Cd" the suffix starts at 5 and the whole name has 23 characters:
    // 23 - 5 - 11 - 1 leaves 6, so the result is "a.zip". A match at 0 would leave no archive name
    // and is refused.
    const qsizetype at = AName.lastIndexOf(PartialSuffix + QLatin1Char('.'));
    if (at > 0 && AName.size() - at - PartialSuffix.size() - 1 == 6)
        return AName.left(at);
    return QString();
}

// Earlier versions let the ZIP library write an archive under a temporary name of its own
// beside the partial archive; a process that died while writing left that file behind.
void RemoveLeftovers(const QString &APartial)
{
    const QFileInfo partial(APartial);
    const QDir folder = partial.dir();
    const QStringList leftovers = folder.entryList({partial.fileName() + QStringLiteral(".??????")},
                                                   QDir::Files | QDir::Hidden);
    for (const QString &name : leftovers)
        TDbWorkFile::RemoveIfAbandoned(folder.filePath(name));
    // The result is not checked: if another process still holds the partial file, creating it anew
    // in Write fails and reports that.
    TDbWorkFile::RemoveIfAbandoned(APartial);
}

// The archive is written straight into the held work file: the ZIP library's own file
// writer would make a temporary of its own beside it, with the umask's mode and no lock.
struct TWriteTarget
{
    // Borrowed from the TDbWorkFile, which closes it.
    int Handle = -1;
    // Reading keeps a position of its own, apart from the descriptor's, which belongs to writing.
    zip_uint64_t ReadOffset = 0;
    // Write must initialise it before libzip can call back and release it after the archive is
    // gone.
    zip_error_t Error;
};

// Carries out libzip's source commands on the work file. Failures return -1 with the reason stored
// in the target, from where libzip fetches it through ZIP_SOURCE_ERROR.
zip_int64_t WriteTargetCallback(void *AState, void *AData, zip_uint64_t ALength,
                                zip_source_cmd_t ACommand)
{
    auto *target = static_cast<TWriteTarget *>(AState);
    const auto fail = [target](int ACode) -> zip_int64_t {
        // Takes errno as it stands, so fail has to be called straight after the system call that
        // failed.
        zip_error_set(&target->Error, ACode, errno);
        return -1;
    };
    const auto size = [target]() -> zip_int64_t {
        struct stat info = {};
        return ::fstat(target->Handle, &info) == 0 ? static_cast<zip_int64_t>(info.st_size) : -1;
    };
    switch (ACommand) {
    case ZIP_SOURCE_SUPPORTS:
        // libzip decides from this set whether the source can be written and seeked, so a command
        // handled below must also be listed here. The -1 ends the argument list.
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
            ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_COMMIT_WRITE,
            ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT: {
        auto *stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, AData, ALength, &target->Error);
        if (!stat)
            return -1;
        const zip_int64_t bytes = size();
        if (bytes < 0)
            return fail(ZIP_ER_READ);
        zip_stat_init(stat);
        stat->size = static_cast<zip_uint64_t>(bytes);
        // Only fields flagged as valid are used by the library; here that is the size alone.
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
        target->ReadOffset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // pread leaves the descriptor's own position untouched, so reading does not disturb the
        // place where the next write goes.
        const ssize_t read =
            ::pread(target->Handle, AData, ALength, static_cast<off_t>(target->ReadOffset));
        if (read < 0)
            return fail(ZIP_ER_READ);
        target->ReadOffset += static_cast<zip_uint64_t>(read);
        return read;
    }
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t bytes = size();
        // The library works out the new position from the start, the current offset or the end,
        // and refuses one outside the file. An unknown size counts as 0.
        const zip_int64_t offset = zip_source_seek_compute_offset(
            target->ReadOffset, static_cast<zip_uint64_t>(qMax<zip_int64_t>(bytes, 0)), AData,
            ALength, &target->Error);
        if (offset < 0)
            return -1;
        target->ReadOffset = static_cast<zip_uint64_t>(offset);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(target->ReadOffset);
    // These need no work: the descriptor stays open for its owner, and Write flushes the file
    // itself once the contents have been verified.
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_COMMIT_WRITE:
        return 0;
    // Starting, rolling back and removing all just empty the file. Its name and lock stay, because
    // Write decides later whether to rename or unlink it.
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
        // ftruncate does not move the write position; without the seek the next write would leave
        // a gap of zeros at the start.
        if (::ftruncate(target->Handle, 0) != 0 || ::lseek(target->Handle, 0, SEEK_SET) < 0)
            return fail(ZIP_ER_WRITE);
        return 0;
    case ZIP_SOURCE_WRITE: {
        const char *data = static_cast<const char *>(AData);
        zip_uint64_t written = 0;
        // A write may take less than asked: if 4096 of 10000 bytes go through, the next round
        // sends the remaining 5904 from data + 4096. An interrupted call is simply repeated.
        while (written < ALength) {
            const ssize_t n = ::write(target->Handle, data + written, ALength - written);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(ZIP_ER_WRITE);
            }
            written += static_cast<zip_uint64_t>(n);
        }
        return static_cast<zip_int64_t>(written);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        auto *args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, AData, ALength, &target->Error);
        if (!args)
            return -1;
        // libzip goes back this way to fill in an entry's header once its size and CRC are known,
        // so writing is not purely sequential.
        if (::lseek(target->Handle, static_cast<off_t>(args->offset), args->whence) < 0)
            return fail(ZIP_ER_SEEK);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
        const off_t at = ::lseek(target->Handle, 0, SEEK_CUR);
        return at < 0 ? fail(ZIP_ER_TELL) : static_cast<zip_int64_t>(at);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&target->Error, AData, ALength);
    default:
        zip_error_set(&target->Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Must be called while the entry is still open, since the error is stored in it. Several library
// codes share one sentence, and a code without its own shows the library's text.
QString DamageText(zip_file_t *AFile)
{
    switch (zip_error_code_zip(zip_file_get_error(AFile))) {
    case ZIP_ER_CRC:
        return QStringLiteral("suma kontrolna kopii w archiwum się nie zgadza");
    case ZIP_ER_EOF:
        return QStringLiteral("archiwum kopii jest niepełne");
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_ZLIB:
    case ZIP_ER_INCONS:
    case ZIP_ER_READ:
        return QStringLiteral("dane kopii w archiwum są uszkodzone");
    default:
        return QStringLiteral("nie można odczytać kopii z archiwum (")
               + QString::fromUtf8(zip_error_strerror(zip_file_get_error(AFile)))
               + QLatin1Char(')');
    }
}

void CreateFolder(const QByteArray &APath, bool AGroup)
{
    // The folder starts out private and is opened to the group only after its group has been set.
    // The chmod calls are needed because mkdir's mode is reduced by the umask. A folder that
    // another process made in the meantime is accepted with the mode it has.
    if (::mkdir(APath.constData(), 0700) != 0) {
        if (errno == EEXIST)
            return;
        throw EInOutError(Format(QStringLiteral("nie można założyć katalogu %s (%s)"),
                                 {QFile::decodeName(APath), TPlatform::SystemErrorText(errno)}));
    }
    if (AGroup) {
        // The folder keeps the group of the folder above it (the program's group, which the
        // installation gives the common folder), and new files inherit it.
        const QByteArray parent = QFile::encodeName(QFileInfo(QFile::decodeName(APath)).path());
        struct stat above = {};
        if (::stat(parent.constData(), &above) == 0)
            (void)::chown(APath.constData(), static_cast<uid_t>(-1), above.st_gid);
        ::chmod(APath.constData(), 02770);
    } else {
        ::chmod(APath.constData(), 0700);
    }
}

} // namespace

// Marks a named stage of a backup for the test hook, and does nothing when no hook is set.
void DbBackupStep(const char *AStep)
{
    if (DbBackupStepHookForTests)
        DbBackupStepHookForTests(AStep);
}

QString TDbArchive::PartialName(const QString &AZipFile)
{
    // Must end in the same text as PartialSuffix, by which ArchiveOfLeftover recognises the file.
    return AZipFile + QStringLiteral(".zapisywany");
}

void TDbArchive::MakeFolder(const QString &AFolder, bool AGroup)
{
    const QString path = QDir::cleanPath(QFileInfo(AFolder).absoluteFilePath());
    if (QFileInfo(path).isDir())
        return;
    QStringList missing;
    QString current = path;
    // Climbs until something exists, putting each missing folder in front, so parents are created
    // before children. If only /a exists, /a/b/c gives /a/b and then /a/b/c. The parent equal to
    // itself is the root, where the climb has to stop.
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &folder : std::as_const(missing))
        CreateFolder(QFile::encodeName(folder), AGroup);
    // Catches a plain file standing at the path: it exists, so nothing was missing and nothing was
    // created.
    if (!QFileInfo(path).isDir())
        throw EInOutError(Format(QStringLiteral("nie można założyć katalogu %s (%s)"),
                                 {path, TPlatform::SystemErrorText(ENOTDIR)}));
}

void TDbArchive::SyncFile(const QString &AFileName)
{
    const int handle = ::open(QFile::encodeName(AFileName).constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0 || ::fsync(handle) != 0) {
        // errno is saved first because close may change it.
        const int error = errno;
        if (handle >= 0)
            ::close(handle);
        throw EInOutError(TPlatform::SystemErrorText(error));
    }
    ::close(handle);
}

void TDbArchive::ReplaceFile(const QString &AFrom, const QString &ATo)
{
    // rename replaces an existing target in one step, so readers see either the old file or the
    // new one. Both names have to be on the same file system.
    if (::rename(QFile::encodeName(AFrom).constData(), QFile::encodeName(ATo).constData()) != 0)
        throw EInOutError(TPlatform::SystemErrorText(errno));
    // The new name is on the disk only once its folder is.
    const int folder = ::open(QFile::encodeName(QFileInfo(ATo).path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// Creates or replaces AZipFile with the given entries. On any exception the partial file is
// removed and an archive already under the final name is left as it was.
void TDbArchive::Write(const QString &AZipFile, const QList<TEntry> &AEntries,
                       const QString &AComment)
{
    RequireZipModule();
    const QString partial = PartialName(AZipFile);
    // Has to come before the work file is made, because that refuses a name that already exists.
    RemoveLeftovers(partial);
    // Stands outside the try block: if it throws, the partial file may belong to another running
    // backup, and the cleanup below must not unlink it. It also outlives the block, so the lock
    // holds through the rename or the removal.
    const TDbWorkFile file(partial);
    try {
        TWriteTarget target;
        target.Handle = file.Handle();
        zip_error_init(&target.Error);
        const auto clearError = qScopeGuard([&target] { zip_error_fini(&target.Error); });
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *output = zip_source_function_create(WriteTargetCallback, &target, &error);
        // On success the archive takes over the source; on failure it still belongs to this method
        // and is freed below.
        zip_t *raw =
            output ? zip_open_from_source(output, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
        if (!raw) {
            if (output)
                zip_source_free(output);
            const QString text = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            throw EInOutError(text);
        }
        zip_error_fini(&error);
        // Declared after target and its guard, so it is destroyed before them and the callback
        // never sees a dead target.
        TArchive archive(raw);
        for (const TEntry &entry : AEntries) {
            // This only records the file; its data is read during zip_close, so the source files
            // must stay unchanged until then.
            zip_source_t *source =
                zip_source_file(raw, QFile::encodeName(entry.SourceFile).constData(), 0, 0);
            if (!source)
                throw EInOutError(QString::fromUtf8(zip_strerror(raw)));
            // Adding a name a second time replaces the earlier entry. The archive owns the source
            // only when the call succeeds, so a failed call has to free it.
            const zip_int64_t index = zip_file_add(raw, entry.Name.toUtf8().constData(), source,
                                                   ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0) {
                zip_source_free(source);
                throw EInOutError(QString::fromUtf8(zip_strerror(raw)));
            }
            // The library's own default is the slowest level; the fastest packs a database
            // about as small (its pages repeat) in a sixth of the time, and a backup at close
            // or a restore is waited for.
            if (zip_set_file_compression(raw, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                         DeflateLevel)
                != 0)
                throw EInOutError(QString::fromUtf8(zip_strerror(raw)));
        }
        if (!AComment.isEmpty()) {
            const QByteArray comment = AComment.toUtf8();
            if (zip_set_archive_comment(raw, comment.constData(),
                                        static_cast<zip_uint16_t>(comment.size()))
                != 0)
                throw EInOutError(QString::fromUtf8(zip_strerror(raw)));
        }
        DbBackupStep("packing");
        // All the reading, compressing and writing happens here. On failure the archive object
        // survives and TArchive discards it; on success it has been freed, hence the release.
        if (zip_close(raw) != 0)
            throw EInOutError(QString::fromUtf8(zip_strerror(raw)));
        archive.release();
        DbBackupStep("written");
        // The entries are read back from the file and compared with the size of each source file.
        for (const TEntry &entry : AEntries)
            VerifyEntry(partial, entry.Name, QFileInfo(entry.SourceFile).size());
        // The contents must reach the disk before the rename, or a power cut could leave the final
        // name on an incomplete archive.
        if (::fsync(file.Handle()) != 0)
            throw EInOutError(TPlatform::SystemErrorText(errno));
        DbBackupStep("verified");
        ReplaceFile(partial, AZipFile);
    } catch (...) {
        ::unlink(QFile::encodeName(partial).constData());
        throw;
    }
}

// AIsOwn receives the full path of the archive a leftover belongs to, not of the leftover itself.
// Names that are no leftover's never reach it, and a file locked by a running writer is kept.
void TDbArchive::RemoveAbandoned(const QString &AFolder,
                                 const std::function<bool(const QString &AArchive)> &AIsOwn)
{
    const QDir folder(AFolder);
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString archive = ArchiveOfLeftover(name);
        if (!archive.isEmpty() && AIsOwn(folder.filePath(archive)))
            TDbWorkFile::RemoveIfAbandoned(folder.filePath(name));
    }
}

TDbPrivateFileMode TDbPrivateFileMode::In(const QString &AFolder)
{
    // The rule for which folders are shared is the one for every file of the program's data.
    TDbPrivateFileMode mode;
    struct stat folder = {};
    // When the folder is not shared or cannot be read, the defaults of the type are returned.
    if (TPrivateFile::IsGroupFolder(AFolder)
        && ::stat(QFile::encodeName(AFolder).constData(), &folder) == 0) {
        mode.Mode = TPrivateFile::ModeIn(AFolder);
        mode.Group = folder.st_gid;
    }
    return mode;
}

void TDbPrivateFileMode::ApplyTo(int AHandle) const
{
    unsigned mode = Mode;
    struct stat info = {};
    if (::fstat(AHandle, &info) != 0)
        throw EInOutError(TPlatform::SystemErrorText(errno));
    // A file that already has the right group skips the change. If the change fails, the group and
    // other bits are dropped, so 0660 becomes 0600 and the wrong group gets no access.
    if (Group >= 0 && info.st_gid != static_cast<gid_t>(Group)
        && ::fchown(AHandle, static_cast<uid_t>(-1), static_cast<gid_t>(Group)) != 0)
        mode &= 0700;
    // fchmod is not subject to the umask, unlike the mode given to open.
    if (::fchmod(AHandle, mode) != 0)
        throw EInOutError(TPlatform::SystemErrorText(errno));
}

// Creates the file, locks it and gives it the folder's mode, or throws. A name that already exists
// fails at once, as do other open errors; only losing the race for the lock is tried again.
TDbWorkFile::TDbWorkFile(const QString &APath)
    : FPath(APath)
{
    const QByteArray path = QFile::encodeName(APath);
    const TDbPrivateFileMode mode = TDbPrivateFileMode::In(QFileInfo(APath).path());
    // A run that removes an abandoned file may open it between its creation here and the
    // lock; such a file is made again.
    for (int attempt = 0;; ++attempt) {
        const int handle =
            ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (handle < 0)
            throw EInOutError(TPlatform::SystemErrorText(errno));
        struct stat opened = {};
        struct stat named = {};
        // The lock belongs to the open file, not to its name. Comparing device and inode proves
        // that the name still leads to the locked file and was not unlinked or replaced before the
        // lock was taken.
        if (::flock(handle, LOCK_EX | LOCK_NB) == 0 && ::fstat(handle, &opened) == 0
            && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino) {
            FHandle = handle;
            break;
        }
        ::close(handle);
        // Attempts run from 0 to 10, so there are up to eleven tries with ten pauses, about 100 ms
        // in all.
        if (attempt == 10)
            throw EInOutError(TPlatform::SystemErrorText(EBUSY));
        QThread::msleep(10);
    }
    // The destructor does not run for an object whose constructor throws, so the file is removed
    // and closed by hand.
    try {
        mode.ApplyTo(FHandle);
    } catch (...) {
        ::unlink(path.constData());
        ::close(FHandle);
        throw;
    }
}

TDbWorkFile::~TDbWorkFile()
{
    // Closing gives up the lock but leaves the file on disk.
    if (FHandle >= 0)
        ::close(FHandle);
}

// Returns true when nothing is left at the path, including when there was nothing to begin with.
// Anything but a regular file, or a file locked by its writer, stays and gives false.
bool TDbWorkFile::RemoveIfAbandoned(const QString &APath)
{
    const QByteArray path = QFile::encodeName(APath);
    struct stat named = {};
    if (::lstat(path.constData(), &named) != 0)
        return true;
    if (!S_ISREG(named.st_mode))
        return false;
    // Without O_NONBLOCK, opening could hang if a pipe took the name after the check above;
    // O_NOFOLLOW refuses a symbolic link in the same way. A file that may not be written is opened
    // for reading, since unlinking depends on the folder's permissions.
    int handle = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (handle < 0)
        handle = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (handle < 0)
        return false;
    bool removed = false;
    struct stat opened = {};
    // A live writer holds the lock, so the attempt fails at once instead of waiting. The identity
    // check then keeps a new file that took over the name from being deleted.
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0 && ::fstat(handle, &opened) == 0
        && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino)
        removed = ::unlink(path.constData()) == 0;
    ::close(handle);
    return removed;
}

// Reads the whole entry and throws unless its size, data and CRC-32 agree with what is expected.
// Problems in opening the archive are all reported as a missing copy.
void TDbArchive::VerifyEntry(const QString &AZipFile, const QString &AEntryName,
                             qint64 AExpectedSize)
{
    TArchive archive;
    try {
        archive = OpenForReading(AZipFile);
    } catch (const EInOutError &) {
        throw EInOutError(QStringLiteral("w archiwum nie ma pliku kopii"));
    }
    const zip_int64_t index =
        zip_name_locate(archive.get(), AEntryName.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
    if (index < 0)
        throw EInOutError(QStringLiteral("w archiwum nie ma pliku kopii"));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0
        || !(stat.valid & ZIP_STAT_SIZE) || static_cast<qint64>(stat.size) != AExpectedSize)
        throw EInOutError(
            QStringLiteral("rozmiar kopii w archiwum jest inny niż rozmiar pliku kopii"));
    TEntryFile file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file)
        throw EInOutError(QStringLiteral("archiwum kopii jest niepełne"));
    QByteArray buffer(static_cast<qsizetype>(BlockSize), Qt::Uninitialized);
    // Called with no data, crc32 returns its starting value. For an empty entry the loop is
    // skipped and 0 is compared with the stored 0.
    uLong crc = crc32(0L, Z_NULL, 0);
    qint64 left = AExpectedSize;
    // Stops exactly at the expected size, possibly before the library makes its own end-of-entry
    // check, so the sum computed here decides.
    while (left > 0) {
        const zip_int64_t read =
            zip_fread(file.get(), buffer.data(), static_cast<zip_uint64_t>(qMin(left, BlockSize)));
        if (read < 0) {
            // The library checks the CRC-32 itself when an entry has been read to its end.
            if (zip_error_code_zip(zip_file_get_error(file.get())) == ZIP_ER_CRC)
                throw EInOutError(QStringLiteral("suma kontrolna kopii w archiwum się nie zgadza"));
            throw EInOutError(QStringLiteral("archiwum kopii jest niepełne"));
        }
        if (read == 0)
            throw EInOutError(QStringLiteral("archiwum kopii jest niepełne"));
        crc = crc32(crc, reinterpret_cast<const Bytef *>(buffer.constData()),
                    static_cast<uInt>(read));
        left -= read;
    }
    if (!(stat.valid & ZIP_STAT_CRC) || crc != stat.crc)
        throw EInOutError(QStringLiteral("suma kontrolna kopii w archiwum się nie zgadza"));
}

QStringList TDbArchive::EntryNames(const QString &AZipFile)
{
    const TArchive archive = OpenForReading(AZipFile);
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        // An unreadable name still takes its place, so a position in the list remains the entry
        // index that Extract expects.
        names.append(name ? QString::fromUtf8(name) : QString());
    }
    return names;
}

QString TDbArchive::Comment(const QString &AZipFile)
{
    const TArchive archive = OpenForReading(AZipFile);
    int length = 0;
    const char *comment = zip_get_archive_comment(archive.get(), &length, 0);
    // The length is passed along because a ZIP comment need not end in a zero byte.
    return comment ? QString::fromUtf8(comment, length) : QString();
}

void TDbArchive::Extract(const QString &AZipFile, int AIndex, const QString &ATargetFile)
{
    // The archive is opened before the target, so one that cannot be opened does not empty an
    // existing file. Once extraction has begun, an exception leaves a partly written target
    // behind, and its presence alone proves nothing.
    const TDbArchiveReader reader(AZipFile);
    const QByteArray path = QFile::encodeName(ATargetFile);
    const int handle =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0)
        throw EInOutError(TPlatform::SystemErrorText(errno));
    const auto close = qScopeGuard([handle] { ::close(handle); });
    TDbPrivateFileMode::In(QFileInfo(ATargetFile).path()).ApplyTo(handle);
    reader.ExtractTo(AIndex, handle);
}

TDbArchiveReader::TDbArchiveReader(const QString &AZipFile)
    : FFileName(AZipFile)
{
    const QByteArray path = QFile::encodeName(AZipFile);
    // Gives missing permission a message of its own; other causes, such as a missing file, are
    // left to zip_open and its error text.
    if (::access(path.constData(), R_OK) != 0 && errno == EACCES)
        throw EInOutError(QStringLiteral("brak uprawnień do odczytu pliku"));
    int code = 0;
    FArchive = zip_open(path.constData(), ZIP_RDONLY, &code);
    if (!FArchive)
        throw EInOutError(LibraryError(code));
}

TDbArchiveReader::~TDbArchiveReader()
{
    zip_discard(FArchive);
}

QStringList TDbArchiveReader::EntryNames() const
{
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(FArchive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(FArchive, static_cast<zip_uint64_t>(i), 0);
        names.append(name ? QString::fromUtf8(name) : QString());
    }
    return names;
}

// Gives -1 when the archive states no size or one too large for qint64. The figure is only the
// archive's claim, which ExtractTo tests against the data.
qint64 TDbArchiveReader::DeclaredSize(int AIndex) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(FArchive, static_cast<zip_uint64_t>(AIndex), 0, &stat) != 0
        || !(stat.valid & ZIP_STAT_SIZE) || stat.size > static_cast<zip_uint64_t>(LLONG_MAX))
        return -1;
    return static_cast<qint64>(stat.size);
}

// Returns the first ACount bytes of an entry, or fewer when the entry is shorter.
QByteArray TDbArchiveReader::Head(int AIndex, qint64 ACount) const
{
    TEntryFile file(zip_fopen_index(FArchive, static_cast<zip_uint64_t>(AIndex), 0));
    if (!file)
        throw EDbArchiveDamaged(QStringLiteral("nie można odczytać kopii z archiwum (")
                                + QString::fromUtf8(zip_strerror(FArchive)) + QLatin1Char(')'));
    QByteArray head(static_cast<qsizetype>(ACount), Qt::Uninitialized);
    qint64 have = 0;
    while (have < ACount) {
        const zip_int64_t read =
            zip_fread(file.get(), head.data() + have, static_cast<zip_uint64_t>(ACount - have));
        if (read < 0)
            throw EDbArchiveDamaged(DamageText(file.get()));
        if (read == 0)
            break;
        have += read;
    }
    // With ACount 16, an entry declared as 10 bytes that yields 10 is fine, while one declared as
    // 5000 that yields 10 is damaged. An unknown size of -1 never triggers this.
    if (have < ACount && have < DeclaredSize(AIndex))
        throw EDbArchiveDamaged(QStringLiteral("archiwum kopii jest niepełne"));
    head.truncate(static_cast<qsizetype>(have));
    return head;
}

// Writes the entry at the descriptor's current position and leaves the descriptor open. The data
// goes out before the final checks, so the output counts as good only if no exception was raised.
void TDbArchiveReader::ExtractTo(int AIndex, int AHandle) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(FArchive, static_cast<zip_uint64_t>(AIndex), 0, &stat) != 0
        || !(stat.valid & ZIP_STAT_SIZE))
        throw EDbArchiveDamaged(QStringLiteral("archiwum kopii nie podaje rozmiaru kopii"));
    TEntryFile file(zip_fopen_index(FArchive, static_cast<zip_uint64_t>(AIndex), 0));
    if (!file)
        throw EDbArchiveDamaged(QStringLiteral("nie można odczytać kopii z archiwum (")
                                + QString::fromUtf8(zip_strerror(FArchive)) + QLatin1Char(')'));
    QByteArray buffer(static_cast<qsizetype>(TDbArchive::BlockSize), Qt::Uninitialized);
    uLong crc = crc32(0L, Z_NULL, 0);
    zip_uint64_t left = stat.size;
    // Read to the end, one byte past the declared size: the library compares the CRC-32
    // only there, and an entry that holds more than it declares stops at that byte.
    for (;;) {
        // With full reads, an entry of one block plus 10 bytes is requested as a block, then 10,
        // then 1, and that last read must return nothing.
        const zip_uint64_t want =
            left > 0 ? qMin<zip_uint64_t>(left, static_cast<zip_uint64_t>(TDbArchive::BlockSize))
                     : 1;
        const zip_int64_t read = zip_fread(file.get(), buffer.data(), want);
        if (read < 0)
            throw EDbArchiveDamaged(DamageText(file.get()));
        if (read == 0) {
            // The data ended before the declared size was reached.
            if (left > 0)
                throw EDbArchiveDamaged(QStringLiteral("archiwum kopii jest niepełne"));
            break;
        }
        // The extra byte was delivered, so the entry is longer than declared; it is rejected
        // before that byte is written.
        if (left == 0)
            throw EDbArchiveDamaged(
                QStringLiteral("archiwum kopii zawiera więcej danych, niż podaje jego nagłówek"));
        crc = crc32(crc, reinterpret_cast<const Bytef *>(buffer.constData()),
                    static_cast<uInt>(read));
        qint64 written = 0;
        while (written < read) {
            const ssize_t n =
                ::write(AHandle, buffer.constData() + written, static_cast<size_t>(read - written));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw EInOutError(TPlatform::SystemErrorText(errno));
            }
            written += n;
        }
        left -= static_cast<zip_uint64_t>(read);
    }
    // An entry without a stated CRC passes here, whereas VerifyEntry requires one.
    if ((stat.valid & ZIP_STAT_CRC) && crc != stat.crc)
        throw EDbArchiveDamaged(QStringLiteral("suma kontrolna kopii w archiwum się nie zgadza"));
}
