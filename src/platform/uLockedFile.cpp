#include "uLockedFile.h"

#include "uPlatform.h"
#include "uPrivateFile.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A writer that moves the file aside and creates a new one does so between two of our
// steps at most a few times in a row; past this the path is taken as unusable for now.
constexpr int MaxReopens = 20;

// The file the path names, made when missing; a new one is private (TPrivateFile). The existing
// file is opened first: in a shared folder with the sticky bit an open that may create is
// refused for a file of another of the program's users. A link that leads nowhere is never
// followed to make a file at its end.
int OpenOrCreate(const QByteArray &APath)
{
    for (int attempt = 0; attempt < MaxReopens; ++attempt) {
        const int handle = ::open(APath.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (handle >= 0 || errno != ENOENT)
            return handle;
        const int created = TPrivateFile::Create(QFile::decodeName(APath), O_WRONLY | O_APPEND);
        if (created >= 0 || errno != EEXIST)
            return created;
    }
    return -1;
}

bool SameFile(int AHandle, const QByteArray &APath)
{
    struct stat opened = {};
    struct stat named = {};
    if (::fstat(AHandle, &opened) != 0 || ::stat(APath.constData(), &named) != 0)
        return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

TLockedFile::~TLockedFile()
{
    Close();
}

QString TLockedFile::InUseText()
{
    return QStringLiteral(
        "Proces nie może uzyskać dostępu do pliku, ponieważ jest on używany przez inny proces.");
}

bool TLockedFile::OpenForAppend(const QString &APath, int ALockWaitMs, QString &AError)
{
    Close();
    const QByteArray path = QFile::encodeName(APath);
    QElapsedTimer waited;
    waited.start();
    for (int reopen = 0; reopen < MaxReopens; ++reopen) {
        const int handle = OpenOrCreate(path);
        if (handle < 0) {
            AError = TPlatform::SystemErrorText(errno);
            return false;
        }
        for (;;) {
            if (::flock(handle, LOCK_EX | LOCK_NB) == 0)
                break;
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error != EWOULDBLOCK || waited.elapsed() >= ALockWaitMs) {
                ::close(handle);
                AError = error == EWOULDBLOCK ? InUseText() : TPlatform::SystemErrorText(error);
                return false;
            }
            // Writers hold the lock for one short append; polling keeps the wait bounded,
            // which a blocking flock cannot.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // While we waited, the holder may have moved the file aside; appending to the file
        // we hold would then write into the moved copy.
        if (SameFile(handle, path)) {
            FHandle = handle;
            return true;
        }
        ::close(handle);
    }
    AError = InUseText();
    return false;
}

qint64 TLockedFile::Size() const
{
    struct stat info = {};
    if (FHandle < 0 || ::fstat(FHandle, &info) != 0)
        return -1;
    return info.st_size;
}

bool TLockedFile::Append(const QByteArray &AData, QString &AError)
{
    if (FHandle < 0) {
        AError = TPlatform::SystemErrorText(EBADF);
        return false;
    }
    const qint64 start = Size();
    const char *data = AData.constData();
    qint64 left = AData.size();
    while (left > 0) {
        const ssize_t written = ::write(FHandle, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            // A file system that refuses even to shrink the file keeps the partial record;
            // the caller still learns that the append failed.
            if (start >= 0) {
                [[maybe_unused]] const int cut = ::ftruncate(FHandle, start);
            }
            AError = TPlatform::SystemErrorText(error);
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

void TLockedFile::Close()
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
}
