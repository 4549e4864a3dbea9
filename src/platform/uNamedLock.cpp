#include "uNamedLock.h"

#include "uPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

int OpenExisting(const QByteArray &APath)
{
    int handle = -1;
    do {
        handle = ::open(APath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (handle < 0 && errno == EINTR);
    return handle;
}

// A lock file another user's program created must still be usable here; in a folder with
// the sticky bit an open that may create is refused for another user's file, so the file is
// opened first and created only when it is missing.
int OpenOrCreate(const QByteArray &APath)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        int handle = OpenExisting(APath);
        if (handle >= 0 || errno != ENOENT)
            return handle;
        handle =
            ::open(APath.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (handle >= 0) {
            // The creator's umask must not keep the programs of other users out.
            ::fchmod(handle, 0666);
            return handle;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EAGAIN;
    return -1;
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
    const QByteArray path = QFile::encodeName(FileName(AName));
    const int handle = OpenOrCreate(path);
    if (handle < 0) {
        AError = TPlatform::SystemErrorText(errno);
        return TResult::Failed;
    }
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
    const int handle = OpenExisting(QFile::encodeName(FileName(AName)));
    if (handle < 0)
        // A file this account may not open belongs to a lock of another user: the way a
        // mutex of another session answers "access denied".
        return errno == EACCES || errno == EPERM;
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

QString TNamedLock::Folder()
{
    {
        QMutexLocker locker(&FolderLock());
        if (!FolderOverride().isEmpty())
            return FolderOverride();
    }
    static const QString folder = [] {
        const QFileInfo runLock(QStringLiteral("/run/lock"));
        return runLock.isDir() && runLock.isWritable() ? QStringLiteral("/run/lock")
                                                       : QStringLiteral("/tmp");
    }();
    return folder;
}

void TNamedLock::SetFolderForTests(const QString &AFolder)
{
    QMutexLocker locker(&FolderLock());
    FolderOverride() = AFolder.isEmpty() ? QString() : QDir::cleanPath(AFolder);
}
