#include "uDbArchive.h"

#include <framework/uAppModules.h>
#include <framework/uFormat.h>
#include <platform/uPlatform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

namespace {

constexpr zip_uint32_t DeflateLevel = 1;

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
    RequireZipModule();
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(AZipFile).constData(), ZIP_RDONLY, &code);
    if (!archive)
        throw EInOutError(LibraryError(code));
    return TArchive(archive);
}

void RemoveQuietly(const QString &AFileName)
{
    QFile::remove(AFileName);
}

// libzip writes an archive under a temporary name of its own beside the target and renames
// it at the end; a process that died while writing leaves that file behind.
void RemoveLeftovers(const QString &APartial)
{
    const QFileInfo partial(APartial);
    const QDir folder = partial.dir();
    const QStringList leftovers =
        folder.entryList({partial.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    for (const QString &name : leftovers)
        RemoveQuietly(folder.filePath(name));
    RemoveQuietly(APartial);
}

void CreateFolder(const QByteArray &APath, bool AGroup)
{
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

void DbBackupStep(const char *AStep)
{
    if (DbBackupStepHookForTests)
        DbBackupStepHookForTests(AStep);
}

QString TDbArchive::PartialName(const QString &AZipFile)
{
    return AZipFile + QStringLiteral(".zapisywany");
}

void TDbArchive::MakeFolder(const QString &AFolder, bool AGroup)
{
    const QString path = QDir::cleanPath(QFileInfo(AFolder).absoluteFilePath());
    if (QFileInfo(path).isDir())
        return;
    QStringList missing;
    QString current = path;
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &folder : std::as_const(missing))
        CreateFolder(QFile::encodeName(folder), AGroup);
    if (!QFileInfo(path).isDir())
        throw EInOutError(Format(QStringLiteral("nie można założyć katalogu %s (%s)"),
                                 {path, TPlatform::SystemErrorText(ENOTDIR)}));
}

void TDbArchive::SyncFile(const QString &AFileName)
{
    const int handle = ::open(QFile::encodeName(AFileName).constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0 || ::fsync(handle) != 0) {
        const int error = errno;
        if (handle >= 0)
            ::close(handle);
        throw EInOutError(TPlatform::SystemErrorText(error));
    }
    ::close(handle);
}

void TDbArchive::ReplaceFile(const QString &AFrom, const QString &ATo)
{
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

void TDbArchive::Write(const QString &AZipFile, const QList<TEntry> &AEntries,
                       const QString &AComment)
{
    RequireZipModule();
    const QString partial = PartialName(AZipFile);
    RemoveLeftovers(partial);
    try {
        int code = 0;
        zip_t *raw =
            zip_open(QFile::encodeName(partial).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (!raw)
            throw EInOutError(LibraryError(code));
        TArchive archive(raw);
        for (const TEntry &entry : AEntries) {
            zip_source_t *source =
                zip_source_file(raw, QFile::encodeName(entry.SourceFile).constData(), 0, 0);
            if (!source)
                throw EInOutError(QString::fromUtf8(zip_strerror(raw)));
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
        if (zip_close(raw) != 0)
            throw EInOutError(QString::fromUtf8(zip_strerror(raw)));
        archive.release();
        ::chmod(QFile::encodeName(partial).constData(), 0600);
        DbBackupStep("written");
        for (const TEntry &entry : AEntries)
            VerifyEntry(partial, entry.Name, QFileInfo(entry.SourceFile).size());
        SyncFile(partial);
        DbBackupStep("verified");
        ReplaceFile(partial, AZipFile);
    } catch (...) {
        RemoveLeftovers(partial);
        throw;
    }
}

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
    uLong crc = crc32(0L, Z_NULL, 0);
    qint64 left = AExpectedSize;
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
        names.append(name ? QString::fromUtf8(name) : QString());
    }
    return names;
}

QString TDbArchive::Comment(const QString &AZipFile)
{
    const TArchive archive = OpenForReading(AZipFile);
    int length = 0;
    const char *comment = zip_get_archive_comment(archive.get(), &length, 0);
    return comment ? QString::fromUtf8(comment, length) : QString();
}

void TDbArchive::Extract(const QString &AZipFile, int AIndex, const QString &ATargetFile)
{
    const TArchive archive = OpenForReading(AZipFile);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(AIndex), 0, &stat) != 0
        || !(stat.valid & ZIP_STAT_SIZE))
        throw EInOutError(QString::fromUtf8(zip_strerror(archive.get())));
    QFile target(ATargetFile);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EInOutError(target.errorString());
    qint64 left = static_cast<qint64>(stat.size);
    if (left > 0) {
        TEntryFile file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(AIndex), 0));
        if (!file)
            throw EInOutError(QString::fromUtf8(zip_strerror(archive.get())));
        QByteArray buffer(static_cast<qsizetype>(BlockSize), Qt::Uninitialized);
        while (left > 0) {
            const zip_int64_t read = zip_fread(file.get(), buffer.data(),
                                               static_cast<zip_uint64_t>(qMin(left, BlockSize)));
            if (read < 0)
                throw EInOutError(
                    QString::fromUtf8(zip_error_strerror(zip_file_get_error(file.get()))));
            if (read == 0)
                throw EInOutError(QStringLiteral("archiwum kopii jest niepełne"));
            if (target.write(buffer.constData(), read) != read)
                throw EInOutError(target.errorString());
            left -= read;
        }
    }
    if (!target.flush())
        throw EInOutError(target.errorString());
    target.close();
}
