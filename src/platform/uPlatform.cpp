#include "uPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

TPlatform::TOverrides &OverrideStore()
{
    static TPlatform::TOverrides overrides;
    return overrides;
}

QString NonEmptyVariable(const char *AName)
{
    const char *value = std::getenv(AName);
    if (value == nullptr)
        return {};
    // A variable holding only blanks names nothing; the fallback must answer then, so that
    // a computer or account is never known by an empty name.
    return QString::fromLocal8Bit(value).trimmed();
}

QString JoinPath(const QString &AFolder, const QString &AName)
{
    return AFolder.endsWith(QLatin1Char('/')) ? AFolder + AName
                                              : AFolder + QLatin1Char('/') + AName;
}

} // namespace

TPlatform::TOverrides &TPlatform::Overrides()
{
    return OverrideStore();
}

void TPlatform::ResetOverrides()
{
    OverrideStore() = TOverrides();
}

QString TPlatform::ExecutablePath()
{
    if (OverrideStore().ExecutablePath)
        return *OverrideStore().ExecutablePath;
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!target.isEmpty())
        return QDir::cleanPath(target);
    return {};
}

QString TPlatform::HostName()
{
    if (OverrideStore().HostName)
        return *OverrideStore().HostName;
    QString name = QSysInfo::machineHostName();
    if (name.isEmpty()) {
        char buffer[256] = {};
        if (gethostname(buffer, sizeof(buffer) - 1) == 0)
            name = QString::fromLocal8Bit(buffer);
    }
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

QString TPlatform::ComputerName()
{
    const QString value = NonEmptyVariable("COMPUTERNAME");
    return value.isEmpty() ? HostName() : value;
}

QString TPlatform::UserName()
{
    const QString value = NonEmptyVariable("USERNAME");
    if (!value.isEmpty())
        return value;
    if (OverrideStore().AccountName)
        return *OverrideStore().AccountName;
    if (const passwd *entry = getpwuid(geteuid()); entry != nullptr && entry->pw_name != nullptr)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(geteuid());
}

QString TPlatform::UserDomain()
{
    // A local Windows account reports the computer as its domain.
    const QString value = NonEmptyVariable("USERDOMAIN");
    return value.isEmpty() ? ComputerName() : value;
}

QString TPlatform::CommonAppDataFolder()
{
    if (OverrideStore().CommonAppDataFolder)
        return *OverrideStore().CommonAppDataFolder;
    const QFileInfo info(QStringLiteral("/var/lib"));
    return info.isDir() ? info.absoluteFilePath() : QString();
}

QString TPlatform::CommonDocumentsFolder()
{
    if (OverrideStore().CommonDocumentsFolder)
        return *OverrideStore().CommonDocumentsFolder;
    // Linux has no documents folder shared by every user; the documents folder of the user
    // who runs the program stands in for it.
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString TPlatform::TempFolder()
{
    if (OverrideStore().TempFolder)
        return *OverrideStore().TempFolder;
    return QDir::cleanPath(QDir::tempPath());
}

QString TPlatform::UserDataFolder()
{
    if (OverrideStore().UserDataFolder)
        return *OverrideStore().UserDataFolder;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString TPlatform::MakerFolder()
{
    return QStringLiteral("QVR Software");
}

QList<TPlatform::TDataFolderStep> TPlatform::DataFolderChain()
{
    const struct
    {
        QString Folder;
        bool Common;
    } steps[] = {
        {CommonAppDataFolder(), true},
        {EnvironmentVariable(QStringLiteral("ProgramData")), true},
        {UserDataFolder(), false},
    };
    QList<TDataFolderStep> chain;
    for (const auto &step : steps) {
        if (!step.Folder.isEmpty())
            chain.append({JoinPath(step.Folder, MakerFolder()), step.Common});
    }
    return chain;
}

bool TPlatform::CanWriteOrCreateFolder(const QString &AFolder)
{
    if (QFileInfo(AFolder).isDir())
        return IsDirectoryWritable(AFolder);
    QFileInfo above(QFileInfo(AFolder).absolutePath());
    while (!above.isDir() && !above.isRoot())
        above.setFile(above.absolutePath());
    return IsDirectoryWritable(above.absoluteFilePath());
}

bool TPlatform::IsDirectoryWritable(const QString &ADirectory)
{
    if (ADirectory.isEmpty() || !QFileInfo(ADirectory).isDir())
        return false;
    // The access bits do not tell: an ACL, a read-only mount or root's rights decide too.
    return ProbeCreateFile(JoinPath(ADirectory, QStringLiteral("~qvr-zapis-") + NewGuidText()
                                                    + QStringLiteral(".tmp")));
}

QString TPlatform::EnvironmentVariable(const QString &AName)
{
    const QByteArray name = AName.toLocal8Bit();
    const char *value = std::getenv(name.constData());
    return value == nullptr ? QString() : QString::fromLocal8Bit(value);
}

void TPlatform::KeepLocalTimeZone()
{
    if (std::getenv("TZ"))
        return;
    // The C library's own default; the leading colon asks for a zone file, and Qt reads this
    // value as "the system's zone" too.
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

// A kernel older than 5.14 does not know this advice; madvise then fails and nothing changes.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

bool TPlatform::PrepareHeap(std::size_t ABytes)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers bring allocators of their own; the C library's heap is not theirs.
    (void)ABytes;
    return false;
#else
    if (ABytes == 0 || ABytes > std::size_t(std::numeric_limits<int>::max()))
        return false;
    // From here on the heap grows by this much more than a request needs and keeps this much
    // when it gives memory back. (Setting it also fixes the size above which the C library
    // maps a block of its own at the value it has reached.)
    if (mallopt(M_TOP_PAD, int(ABytes)) != 1)
        return false;
    // Blocks smaller than those mapped on their own come from the heap's top; taken until
    // the heap grows, then given back, they leave the grown top free.
    constexpr std::size_t BlockSize = 64 * 1024;
    constexpr std::size_t MaxBlocks = 64;
    std::vector<void *> blocks;
    blocks.reserve(MaxBlocks);
    const void *end = sbrk(0);
    bool grown = false;
    while (blocks.size() < MaxBlocks) {
        void *block = std::malloc(BlockSize);
        if (!block)
            break;
        blocks.push_back(block);
        if (sbrk(0) != end) {
            grown = true;
            break;
        }
    }
    for (void *block : blocks)
        std::free(block);
    // A heap that did not grow where the program break is (one continued in mapped memory)
    // is left as it is: its top is not known to end there.
    if (!grown)
        return false;
    const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t topFree = mallinfo2().keepcost;
    if (topFree == 0 || topFree > top)
        return false;
    const std::uintptr_t from = (top - topFree + page - 1) & ~(page - 1);
    if (from >= top)
        return false;
    return madvise(reinterpret_cast<void *>(from), top - from, MADV_POPULATE_WRITE) == 0;
#endif
}

QString TPlatform::NewGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

bool TPlatform::ProbeCreateFile(const QString &APath)
{
    if (OverrideStore().CreateProbeFile)
        return OverrideStore().CreateProbeFile(APath);
    const QByteArray path = QFile::encodeName(APath);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(path.constData());
    return true;
}

bool TPlatform::MoveFileNoReplace(const QString &AFrom, const QString &ATo, QString &AError)
{
    if (OverrideStore().MoveFile)
        return OverrideStore().MoveFile(AFrom, ATo, AError);
    const QByteArray from = QFile::encodeName(AFrom);
    const QByteArray to = QFile::encodeName(ATo);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        AError = SystemErrorText(errno);
        return false;
    }
    // A file system without the no-replace flag: a hard link fails on an existing name just
    // the same, and the old name is removed only once the new one holds the file.
    if (::link(from.constData(), to.constData()) != 0) {
        AError = SystemErrorText(errno);
        return false;
    }
    if (::unlink(from.constData()) != 0) {
        AError = SystemErrorText(errno);
        ::unlink(to.constData());
        return false;
    }
    return true;
}

QString TPlatform::SystemErrorText(int AErrorCode)
{
    char buffer[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char *text = ::strerror_r(AErrorCode, buffer, sizeof(buffer));
    return QString::fromLocal8Bit(text != nullptr ? text : buffer);
}
