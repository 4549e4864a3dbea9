/*
 * Keeps whole-file flock holds on database files, shared for connections and exclusive for a
 * restore, and counts them in one registry for the process. The registry is keyed by device and
 * inode, so different paths to one file meet in one entry. Shared waits and retries, TryExclusive
 * gives its answer at once, and destroying the returned object releases the hold. SQLite's default
 * Unix locks are POSIX record locks, which a process loses when it closes any descriptor of the
 * file, so descriptors on a held file stay open until its last hold ends.
 */
#include "uDbFileLock.h"

#include "uDbConnection.h"

#include <framework/uFormat.h>
#include <platform/uPlatform.h>

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Ordered by device, then inode: (1, 9) comes before (2, 3). An inode number is unique only within
// its device.
struct TFileKey
{
    unsigned long long Device = 0;
    unsigned long long Inode = 0;
    bool operator<(const TFileKey &AOther) const
    {
        return Device != AOther.Device ? Device < AOther.Device : Inode < AOther.Inode;
    }
};

TFileKey KeyOf(const struct stat &AStat)
{
    return {static_cast<unsigned long long>(AStat.st_dev),
            static_cast<unsigned long long>(AStat.st_ino)};
}

// An entry exists only while the file is held, either by SharedCount holds or by one exclusive
// hold, never both.
struct TEntry
{
    // Every descriptor this process opened on the file while it was held; closed together
    // with the last hold.
    std::vector<int> Handles;
    int SharedCount = 0;
    bool Exclusive = false;
};

constexpr auto RetryDelay = std::chrono::milliseconds(20);

// Held across the whole stat, open, flock and register sequence, so no other thread can register
// or release a file halfway through it.
std::mutex &RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<TFileKey, TEntry> &Registry()
{
    static std::map<TFileKey, TEntry> registry;
    return registry;
}

bool StatPath(const QByteArray &APath, struct stat &AStat)
{
    return ::stat(APath.constData(), &AStat) == 0;
}

} // namespace

TDbFileLock::TDbFileLock(unsigned long long ADevice, unsigned long long AInode)
    : FDevice(ADevice)
    , FInode(AInode)
{}

// Two shared holds count 2, 1, 0, and only the last closes the descriptors, which also drops the
// flock. Close a connection before destroying its hold. The stored key still finds the entry after
// a rename has put another file at the path.
TDbFileLock::~TDbFileLock()
{
    std::lock_guard lock(RegistryLock());
    auto &registry = Registry();
    const auto it = registry.find(TFileKey{FDevice, FInode});
    if (it == registry.end())
        return;
    TEntry &entry = it->second;
    if (entry.Exclusive)
        entry.Exclusive = false;
    else if (entry.SharedCount > 0)
        --entry.SharedCount;
    if (entry.SharedCount > 0 || entry.Exclusive)
        return;
    for (const int handle : entry.Handles)
        ::close(handle);
    registry.erase(it);
}

// Tries at least once, even with AWaitMs 0. With 50 it tries at about 0, 20, 40 and 60 ms, then
// raises EDbError; a failing stat or open raises immediately.
std::unique_ptr<TDbFileLock> TDbFileLock::Shared(const QString &APath, int AWaitMs)
{
    const QByteArray path = QFile::encodeName(APath);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        {
            std::lock_guard lock(RegistryLock());
            auto &registry = Registry();
            struct stat named = {};
            if (!StatPath(path, named))
                throw EDbError(Format(QStringLiteral("Nie można otworzyć bazy danych %s: %s"),
                                      {APath, TPlatform::SystemErrorText(errno)}));
            const TFileKey key = KeyOf(named);
            const auto found = registry.find(key);
            if (found != registry.end() && !found->second.Exclusive) {
                // The flock already taken covers the whole process, so no second descriptor is
                // opened.
                ++found->second.SharedCount;
                return std::unique_ptr<TDbFileLock>(new TDbFileLock(key.Device, key.Inode));
            }
            if (found == registry.end()) {
                // A flock belongs to the open file description; without O_CLOEXEC a started
                // program would inherit it and keep the file locked.
                const int handle = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
                if (handle < 0)
                    throw EDbError(Format(QStringLiteral("Nie można otworzyć bazy danych %s: %s"),
                                          {APath, TPlatform::SystemErrorText(errno)}));
                struct stat opened = {};
                // The path may have been renamed over between stat and open.
                const bool same = ::fstat(handle, &opened) == 0 && opened.st_dev == named.st_dev
                                  && opened.st_ino == named.st_ino;
                if (same && ::flock(handle, LOCK_SH | LOCK_NB) == 0) {
                    // A restore may have put another file in place while we waited for the
                    // lock; the hold must be on the file the connection is about to open.
                    struct stat now = {};
                    if (StatPath(path, now) && now.st_dev == named.st_dev
                        && now.st_ino == named.st_ino) {
                        TEntry &entry = registry[key];
                        entry.Handles.push_back(handle);
                        entry.SharedCount = 1;
                        return std::unique_ptr<TDbFileLock>(new TDbFileLock(key.Device, key.Inode));
                    }
                }
                // The descriptor may belong to a different file that this process already holds;
                // it is then parked in that entry, as closing it would drop that file's record
                // locks.
                const TFileKey openedKey = KeyOf(opened);
                const auto other = registry.find(openedKey);
                if (other != registry.end())
                    other->second.Handles.push_back(handle);
                else
                    ::close(handle);
            }
        }
        if (waited.elapsed() >= AWaitMs)
            throw EDbError(Format(
                QStringLiteral(
                    "Baza danych %s jest właśnie odtwarzana z kopii - spróbuj ponownie za chwilę."),
                {APath}));
        // Sleeps with the registry unlocked, so a holder in this process can release meanwhile.
        std::this_thread::sleep_for(RetryDelay);
    }
}

// Null with an empty AError means the file is busy or was just replaced; a failed stat or open
// fills AError.
std::unique_ptr<TDbFileLock> TDbFileLock::TryExclusive(const QString &APath, QString &AError)
{
    AError.clear();
    const QByteArray path = QFile::encodeName(APath);
    std::lock_guard lock(RegistryLock());
    auto &registry = Registry();
    struct stat named = {};
    if (!StatPath(path, named)) {
        AError = TPlatform::SystemErrorText(errno);
        return nullptr;
    }
    const TFileKey key = KeyOf(named);
    // Any hold in this process refuses, and does so before a descriptor is opened that could not
    // be closed harmlessly.
    if (registry.find(key) != registry.end())
        return nullptr;
    const int handle = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        AError = TPlatform::SystemErrorText(errno);
        return nullptr;
    }
    struct stat opened = {};
    if (::fstat(handle, &opened) != 0 || opened.st_dev != named.st_dev
        || opened.st_ino != named.st_ino || ::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        // No connection of this process holds the file (it is not registered), so closing
        // this descriptor drops nobody's lock.
        ::close(handle);
        return nullptr;
    }
    TEntry &entry = registry[key];
    entry.Handles.push_back(handle);
    entry.Exclusive = true;
    return std::unique_ptr<TDbFileLock>(new TDbFileLock(key.Device, key.Inode));
}

// Sees shared and exclusive holds of this process only; a path that cannot be read by stat counts
// as not held.
bool TDbFileLock::IsHeldHere(const QString &APath)
{
    const QByteArray path = QFile::encodeName(APath);
    std::lock_guard lock(RegistryLock());
    struct stat named = {};
    if (!StatPath(path, named))
        return false;
    const TFileKey key = KeyOf(named);
    return Registry().count(key) > 0;
}
