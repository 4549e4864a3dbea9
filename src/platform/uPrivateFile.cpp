#include "uPrivateFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t OwnerMode = S_IRUSR | S_IWUSR;
constexpr mode_t GroupMode = OwnerMode | S_IRGRP | S_IWGRP;

bool FolderState(const QString &AFolder, struct stat &AState)
{
    const QString folder = AFolder.isEmpty() ? QStringLiteral(".") : AFolder;
    return ::stat(QFile::encodeName(folder).constData(), &AState) == 0 && S_ISDIR(AState.st_mode);
}

bool IsGroupFolder(const struct stat &AFolder)
{
    return (AFolder.st_mode & S_ISGID) != 0 && (AFolder.st_mode & S_IWGRP) != 0;
}

} // namespace

mode_t TPrivateFile::ModeIn(const QString &AFolder)
{
    struct stat folder = {};
    return FolderState(AFolder, folder) && ::IsGroupFolder(folder) ? GroupMode : OwnerMode;
}

bool TPrivateFile::IsGroupFolder(const QString &AFolder)
{
    struct stat folder = {};
    return FolderState(AFolder, folder) && ::IsGroupFolder(folder);
}

bool TPrivateFile::Apply(int AHandle, const QString &AFolder)
{
    struct stat folder = {};
    mode_t mode = OwnerMode;
    if (FolderState(AFolder, folder) && ::IsGroupFolder(folder)) {
        // The kernel already gave the file the folder's group; a file made elsewhere and moved
        // in keeps its creator's group, which may be one every account is in.
        struct stat file = {};
        if (::fstat(AHandle, &file) == 0 && file.st_gid != folder.st_gid)
            (void)::fchown(AHandle, static_cast<uid_t>(-1), folder.st_gid);
        if (::fstat(AHandle, &file) == 0 && file.st_gid == folder.st_gid)
            mode = GroupMode;
    }
    return ::fchmod(AHandle, mode) == 0;
}

int TPrivateFile::Create(const QString &APath, int AFlags)
{
    const QByteArray path = QFile::encodeName(APath);
    int handle = -1;
    do {
        // Made for the owner alone, so that no other account can open it before its rights
        // are set; the umask can only narrow that.
        handle =
            ::open(path.constData(), AFlags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, OwnerMode);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return -1;
    if (!Apply(handle, QFileInfo(APath).path())) {
        const int error = errno;
        ::close(handle);
        ::unlink(path.constData());
        errno = error;
        return -1;
    }
    return handle;
}
