/*
 * Prepares group-shared folders and a temporary umask for tests, and reads back the mode and group
 * that files really got.
 */
#include "FileRights.h"

#include <QFile>

#include <algorithm>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

gid_t SharedGroupForTests()
{
    const gid_t own = ::getegid();
    // Asking with size 0 returns just the count, which sizes the array for the second call.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    const int read = count > 0 ? ::getgroups(count, groups.data()) : 0;
    for (int i = 0; i < read; ++i)
        if (groups[static_cast<size_t>(i)] != own)
            return groups[static_cast<size_t>(i)];
    if (::geteuid() == 0) {
        ::setgrent();
        gid_t other = own;
        while (const struct group *entry = ::getgrent()) {
            if (entry->gr_gid != own) {
                other = entry->gr_gid;
                break;
            }
        }
        ::endgrent();
        return other;
    }
    return own;
}

} // namespace

TTestGroupFolder::TTestGroupFolder()
    : FGroup(SharedGroupForTests())
{
    const QByteArray path = QFile::encodeName(FFolder.Path());
    // An owner of -1 leaves the owner unchanged. The mode is set last because changing the group
    // can clear the set-group-ID bit.
    FValid = FFolder.IsValid() && ::chown(path.constData(), static_cast<uid_t>(-1), FGroup) == 0
             && ::chmod(path.constData(), S_ISGID | S_IRWXU | S_IRWXG) == 0;
}

TTestUmask::TTestUmask(mode_t AMask)
    : FPrevious(::umask(AMask))
{}

TTestUmask::~TTestUmask()
{
    ::umask(FPrevious);
}

TFileRights FileRights(const QString &APath)
{
    struct stat state = {};
    if (::stat(QFile::encodeName(APath).constData(), &state) != 0)
        return {};
    // Drops the file type and keeps the permission and special bits: 0100640 becomes 0640.
    return {state.st_mode & 07777, state.st_gid};
}
