#include "uNamedLock.h"

#include "uPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Another program may hold the lock for the moment in which it tests whether the lock is
// held; a few short retries tell that apart from a real holder, who keeps it for a session.
constexpr int ProbeRetries = 5;
constexpr auto ProbeRetryDelay = std::chrono::milliseconds(2);

QMutex &FolderLock()
{
    static QMutex lock;
    return lock;
}

QString &FolderOverride()
{
    static QString folder;
    return folder;
}

QString ReducedName(const QString &AName)
{
    QString name;
    for (const QChar c : AName) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'_')
            name.append(c);
    }
    return name;
}

constexpr mode_t OthersMask = S_IRWXO;

QString Text(const char *AFormat, const QString &APath)
{
    return QString::fromUtf8(AFormat).arg(APath);
}

bool IsOurGroup(gid_t AGroup)
{
    if (AGroup == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int read = ::getgroups(count, groups.data());
    return read > 0 && std::find(groups.begin(), groups.begin() + read, AGroup) != groups.end();
}

// The folder of the lock files, created when missing; refused when it is a link, no folder,
// or when others may write it. AInfo is the folder's state.
bool PrepareFolder(const QString &AFolder, bool AShared, struct stat &AInfo, QString &AError)
{
    const QByteArray path = QFile::encodeName(AFolder);
    if (::lstat(path.constData(), &AInfo) != 0 && errno == ENOENT) {
        if (!QDir().mkpath(QFileInfo(AFolder).path())) {
            AError = Text("Nie można utworzyć folderu blokad %1.", AFolder);
            return false;
        }
        if (::mkdir(path.constData(), 0700) == 0 && AShared) {
            // The installation's folder says who the program's users are: its group.
            struct stat parent = {};
            if (::stat(QFile::encodeName(QFileInfo(AFolder).path()).constData(), &parent) == 0)
                (void)::chown(path.constData(), static_cast<uid_t>(-1), parent.st_gid);
            ::chmod(path.constData(), S_ISVTX | S_ISGID | S_IRWXU | S_IRWXG);
        }
    }
    if (::lstat(path.constData(), &AInfo) != 0) {
        AError =
            Text("Nie można użyć folderu blokad %1: ", AFolder) + TPlatform::SystemErrorText(errno);
        return false;
    }
    if (!S_ISDIR(AInfo.st_mode)) {
        AError = Text("Folder blokad %1 nie jest zwykłym folderem (może to być dowiązanie) - "
                      "blokada nie jest bezpieczna.",
                      AFolder);
        return false;
    }
    if ((AInfo.st_mode & S_IWOTH) != 0
        || (AInfo.st_uid != ::geteuid() && AInfo.st_uid != 0
            && !((AInfo.st_mode & S_IWGRP) && (AInfo.st_mode & S_ISVTX)
                 && IsOurGroup(AInfo.st_gid)))) {
        AError = Text("Do folderu blokad %1 mogą pisać także inni użytkownicy komputera - "
                      "blokada nie jest bezpieczna.",
                      AFolder);
        return false;
    }
    return true;
}

// An open lock file is used only when it is a plain file that grants nothing to others and
// belongs to this account, or to another of the program's users in the shared folder's group.
bool CheckFile(int AHandle, const struct stat &AFolder, const QString &APath, QString &AError)
{
    struct stat info = {};
    if (::fstat(AHandle, &info) != 0) {
        AError = TPlatform::SystemErrorText(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        AError = Text("Plik blokady %1 nie jest zwykłym plikiem - odmowa użycia.", APath);
        return false;
    }
    const bool ours = info.st_uid == ::geteuid();
    const bool sharedPeer = !ours && info.st_gid == AFolder.st_gid
                            && (AFolder.st_mode & S_IWGRP) != 0 && (info.st_mode & OthersMask) == 0;
    if (!ours && !sharedPeer) {
        AError =
            Text("Plik blokady %1 należy do innego użytkownika komputera - odmowa użycia.", APath);
        return false;
    }
    // A file of this account made with a wider mode (an older version, another umask).
    if (ours && (info.st_mode & OthersMask) != 0 && ::fchmod(AHandle, 0660) != 0) {
        AError = TPlatform::SystemErrorText(errno);
        return false;
    }
    return true;
}

// Never blocks: a named pipe planted in a lock file's place would otherwise hold the open
// until somebody writes to it.
int OpenExisting(const QByteArray &APath)
{
    int handle = -1;
    do {
        handle =
            ::open(APath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    } while (handle < 0 && errno == EINTR);
    return handle;
}

// A lock file another of the program's users created must still be usable here; in a folder
// with the sticky bit an open that may create is refused for another user's file, so the
// file is opened first and created only when it is missing.
int OpenOrCreate(const QByteArray &APath)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        int handle = OpenExisting(APath);
        if (handle >= 0 || errno != ENOENT)
            return handle;
        handle = ::open(
            APath.constData(),
            O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0660);
        if (handle >= 0) {
            // The creator's umask must not keep the program's other users out.
            ::fchmod(handle, 0660);
            return handle;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EAGAIN;
    return -1;
}

// The folder of the lock files; AShared for a common folder of the computer's users.
QString CurrentFolder(bool &AShared)
{
    {
        QMutexLocker locker(&FolderLock());
        if (!FolderOverride().isEmpty()) {
            AShared = false;
            return FolderOverride();
        }
    }
    return TNamedLock::DefaultFolder(AShared);
}

// Opens the lock file of AName in the checked folder; -1 and the reason when it cannot be
// used.
int OpenChecked(const QString &AName, bool ACreate, QString &AError)
{
    // The folder is chosen once: each choice probes the folders.
    bool shared = false;
    const QString folder = CurrentFolder(shared);
    struct stat folderInfo = {};
    if (!PrepareFolder(folder, shared, folderInfo, AError))
        return -1;
    const QString fileName = folder + QLatin1Char('/') + ReducedName(AName);
    const QByteArray path = QFile::encodeName(fileName);
    const int handle = ACreate ? OpenOrCreate(path) : OpenExisting(path);
    if (handle < 0) {
        const int error = errno;
        AError = error == ELOOP
                     ? Text("Plik blokady %1 jest dowiązaniem - odmowa użycia.", fileName)
                     : TPlatform::SystemErrorText(error);
        errno = error;
        return -1;
    }
    if (!CheckFile(handle, folderInfo, fileName, AError)) {
        ::close(handle);
        errno = EPERM;
        return -1;
    }
    return handle;
}

int LockFile(int AHandle, int AOperation)
{
    int result = 0;
    do {
        result = ::flock(AHandle, AOperation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

TNamedLock::~TNamedLock()
{
    Release();
}

TNamedLock::TResult TNamedLock::TryAcquire(const QString &AName, QString &AError)
{
    Release();
    AError.clear();
    if (ReducedName(AName).isEmpty()) {
        AError = TPlatform::SystemErrorText(EINVAL);
        return TResult::Failed;
    }
    const int handle = OpenChecked(AName, true, AError);
    if (handle < 0)
        return TResult::Failed;
    for (int attempt = 0;; ++attempt) {
        if (LockFile(handle, LOCK_EX) == 0) {
            FHandle = handle;
            return TResult::Taken;
        }
        const int error = errno;
        if (error != EWOULDBLOCK) {
            ::close(handle);
            AError = TPlatform::SystemErrorText(error);
            return TResult::Failed;
        }
        if (attempt >= ProbeRetries) {
            ::close(handle);
            return TResult::HeldElsewhere;
        }
        std::this_thread::sleep_for(ProbeRetryDelay);
    }
}

void TNamedLock::Release()
{
    if (FHandle < 0)
        return;
    ::close(FHandle);
    FHandle = -1;
}

bool TNamedLock::IsLocked(const QString &AName)
{
    if (ReducedName(AName).isEmpty())
        return false;
    QString error;
    const int handle = OpenChecked(AName, false, error);
    if (handle < 0)
        // A file this account may not open belongs to a lock of another of the program's
        // users: the way a mutex of another session answers "access denied". A file refused
        // as unsafe holds nothing.
        return errno == EACCES;
    // A shared lock is enough to learn whether an exclusive one is held, and it keeps the
    // moment short in which a program taking the lock would find it busy.
    const bool held = LockFile(handle, LOCK_SH) != 0 && errno == EWOULDBLOCK;
    ::close(handle);
    return held;
}

QString TNamedLock::FileName(const QString &AName)
{
    return Folder() + QLatin1Char('/') + ReducedName(AName);
}

QString TNamedLock::DefaultFolder(bool &AShared)
{
    // A common folder of the chain serves only when the installation has made the maker's
    // folder in it for the program's users, whose group the lock folder takes; one whose lock
    // folder this account can neither write nor make is passed over, as for the data files.
    for (const TPlatform::TDataFolderStep &step : TPlatform::DataFolderChain()) {
        const QString folder = step.Folder + QStringLiteral("/Blokady");
        if (step.Common && QFileInfo(step.Folder).isDir()
            && TPlatform::CanWriteOrCreateFolder(folder)) {
            AShared = true;
            return folder;
        }
    }
    // Then the account's own place: its runtime folder, which belongs to it alone (Qt makes
    // it with mode 0700) and lies on a local file system, so that a portable copy leaves
    // nothing in the home folder; the temporary folder, the data's last resort, is one every
    // account may write.
    AShared = false;
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/')
           + TPlatform::MakerFolder() + QStringLiteral("/Blokady");
}

QString TNamedLock::Folder()
{
    bool shared = false;
    return CurrentFolder(shared);
}

void TNamedLock::SetFolderForTests(const QString &AFolder)
{
    QMutexLocker locker(&FolderLock());
    FolderOverride() = AFolder.isEmpty() ? QString() : QDir::cleanPath(AFolder);
}
