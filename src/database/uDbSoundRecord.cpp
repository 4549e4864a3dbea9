#include "uDbSoundRecord.h"

#include "uDbFileLock.h"

#include <framework/uAppDataDirectory.h>
#include <platform/uPrivateFile.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

struct TEntry
{
    int Open = 0;
    bool Unsound = false;
};

// The files connections of this process have open, by canonical path.
std::mutex &RegistryLock()
{
    static std::mutex lock;
    return lock;
}

QHash<QString, TEntry> &Registry()
{
    static QHash<QString, TEntry> registry;
    return registry;
}

// Longer than any record; a longer file is no record.
constexpr qint64 RecordLimit = 8192;

// The record's whole text for the file ACanonical in the state AState. The record stored is
// compared with the one the file would get now, byte for byte.
QByteArray RecordText(const QString &ACanonical, const struct stat &AState)
{
    QByteArray text = QByteArrayLiteral("1\n");
    text += QFile::encodeName(ACanonical);
    text += '\n';
    const long long values[] = {static_cast<long long>(AState.st_dev),
                                static_cast<long long>(AState.st_ino),
                                static_cast<long long>(AState.st_size),
                                static_cast<long long>(AState.st_mtim.tv_sec),
                                static_cast<long long>(AState.st_mtim.tv_nsec),
                                static_cast<long long>(AState.st_ctim.tv_sec),
                                static_cast<long long>(AState.st_ctim.tv_nsec)};
    for (const long long value : values) {
        text += QByteArray::number(value);
        text += ' ';
    }
    text += '\n';
    return text;
}

// A journal or write-ahead log with content holds changes the file itself does not show yet
// (or a transaction of another program half-way): the file is not in the state it was left.
bool CompanionsEmpty(const QString &APath)
{
    for (const char *suffix : {"-journal", "-wal"}) {
        struct stat state = {};
        if (::stat(QFile::encodeName(APath + QLatin1String(suffix)).constData(), &state) == 0) {
            if (state.st_size != 0)
                return false;
        } else if (errno != ENOENT) {
            return false;
        }
    }
    return true;
}

// A network file system's times come from its server and may be cached by this computer.
bool OnNetworkFileSystem(const QString &APath)
{
    struct statfs system = {};
    if (::statfs(QFile::encodeName(APath).constData(), &system) != 0)
        return true;
    switch (static_cast<unsigned long>(system.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE (sshfs, davfs, ...)
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x5346414FUL: // AFS
    case 0x73757245UL: // Coda
    case 0x564CUL:     // NCP
        return true;
    default:
        return false;
    }
}

// The record's text, or an empty array when there is none or it cannot be read.
QByteArray ReadRecord(const QString &ARecord)
{
    const int handle =
        ::open(QFile::encodeName(ARecord).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return QByteArray();
    QByteArray text(RecordLimit + 1, Qt::Uninitialized);
    qint64 length = 0;
    while (length < text.size()) {
        const ssize_t read = ::read(handle, text.data() + length, text.size() - length);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        length += read;
    }
    ::close(handle);
    return length > RecordLimit ? QByteArray() : text.left(length);
}

// The removal of a record is on the disk before the session can change the file.
void SyncFolderOf(const QString &AFile)
{
    const int folder = ::open(QFile::encodeName(QFileInfo(AFile).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

bool WriteAll(int AHandle, const QByteArray &AText)
{
    qint64 written = 0;
    while (written < AText.size()) {
        const ssize_t done = ::write(AHandle, AText.constData() + written, AText.size() - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        written += done;
    }
    return true;
}

// Puts AText in the place of ARecord at once, private to the program's users.
void WriteRecord(const QString &ARecord, const QByteArray &AText)
{
    const QString written = ARecord + QStringLiteral(".nowy");
    const QByteArray writtenName = QFile::encodeName(written);
    ::unlink(writtenName.constData());
    const int handle = TPrivateFile::Create(written, O_WRONLY);
    if (handle < 0)
        return;
    const bool complete = WriteAll(handle, AText);
    if (::close(handle) != 0 || !complete
        || ::rename(writtenName.constData(), QFile::encodeName(ARecord).constData()) != 0)
        ::unlink(writtenName.constData());
}

// What a connection that found damage leaves: no file's record is this text.
const QByteArray DamageMark = QByteArrayLiteral("0\n");

// Records the file ACanonical, closed by every connection of this process; nothing when any
// condition of the record does not hold. A record that cannot be written is no fault: the
// next open checks the file.
void Record(const QString &ACanonical)
{
    const QString record = TDbSoundRecord::RecordFile(ACanonical);
    if (record.isEmpty() || OnNetworkFileSystem(ACanonical))
        return;
    // Held while the file is looked at and the record written: no program opens the file
    // meanwhile, and none has it open now.
    QString error;
    const std::unique_ptr<TDbFileLock> alone = TDbFileLock::TryExclusive(ACanonical, error);
    if (!alone || !CompanionsEmpty(ACanonical))
        return;
    // The first connection took the record away: one there now is the mark of damage
    // that another program found meanwhile (or one that could not be taken away).
    struct stat state = {};
    if (::lstat(QFile::encodeName(record).constData(), &state) == 0 || errno != ENOENT)
        return;
    if (::stat(QFile::encodeName(ACanonical).constData(), &state) != 0 || !S_ISREG(state.st_mode))
        return;
    WriteRecord(record, RecordText(ACanonical, state));
}

} // namespace

TDbSoundRecord::TDbSoundRecord(const QString &APath)
    : FPath(QFileInfo(APath).canonicalFilePath())
{
    if (FPath.isEmpty())
        return;
    const std::lock_guard lock(RegistryLock());
    TEntry &entry = Registry()[FPath];
    if (entry.Open++ > 0)
        return;
    entry.Unsound = false;
    const QString record = RecordFile(FPath);
    if (record.isEmpty())
        return;
    const QByteArray recordName = QFile::encodeName(record);
    const QByteArray stored = ReadRecord(record);
    // A record that cannot be taken away could outlive a crash of this session: not trusted.
    if (::unlink(recordName.constData()) != 0)
        return;
    SyncFolderOf(record);
    struct stat state = {};
    if (stored.isEmpty() || ::stat(QFile::encodeName(FPath).constData(), &state) != 0)
        return;
    FKnownSound = stored == RecordText(FPath, state) && CompanionsEmpty(FPath);
}

TDbSoundRecord::~TDbSoundRecord()
{
    Close(false);
}

void TDbSoundRecord::Close(bool ASound)
{
    if (FClosed || FPath.isEmpty())
        return;
    FClosed = true;
    const std::lock_guard lock(RegistryLock());
    auto &registry = Registry();
    const auto entry = registry.find(FPath);
    if (entry == registry.end())
        return;
    if (!ASound)
        entry->Unsound = true;
    if (--entry->Open > 0)
        return;
    const bool sound = !entry->Unsound;
    registry.erase(entry);
    if (sound) {
        try {
            Record(FPath);
        } catch (...) {
            // No record: the next open checks the file.
        }
    }
}

void TDbSoundRecord::MarkDamaged(const QString &APath)
{
    try {
        const QString record = RecordFile(APath);
        if (!record.isEmpty())
            WriteRecord(record, DamageMark);
    } catch (...) {
        // No mark: the damage is still refused by the connection that found it.
    }
}

QString TDbSoundRecord::RecordFile(const QString &APath)
{
    const QString canonical = QFileInfo(APath).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(canonical), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    try {
        return TAppDataDirectory::CombinePath(
            TAppDataDirectory::DataDirectory(),
            QStringLiteral("sprawdzona-baza-%1").arg(QString::fromLatin1(key)));
    } catch (const std::exception &) {
        return QString();
    }
}
