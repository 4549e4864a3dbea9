#include "uDbWriteTurn.h"

#include <platform/uPrivateFile.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The number of the next ticket, little-endian, in the first bytes; one byte per ticket after
// them, at its number's distance (locks may lie past the end of a file).
constexpr off_t CounterBytes = 8;
constexpr off_t FirstSlot = CounterBytes;
// Far below the largest offset; a counter past it was not written by this program.
constexpr long long MaxTicket = 1LL << 60;
// How often a wait asks whether to go on.
constexpr auto AskInterval = std::chrono::milliseconds(100);
// The counter is held for a read and a write; a wait for it polls.
constexpr auto CounterRetry = std::chrono::microseconds(200);
// Only when no thread can be started for the wait.
constexpr auto SlotRetry = std::chrono::milliseconds(2);

std::atomic<long long> LastTicket{-1};
std::atomic<int> Taken{0};
std::atomic<int> Waited{0};

using TFileKey = std::pair<unsigned long long, unsigned long long>;
// The lock files of the turns this thread holds.
thread_local std::vector<TFileKey> HeldHere;

bool SetLock(int AHandle, short AType, off_t AStart, off_t ALength, bool AWait)
{
    struct flock lock = {};
    lock.l_type = AType;
    lock.l_whence = SEEK_SET;
    lock.l_start = AStart;
    lock.l_len = ALength;
    for (;;) {
        if (::fcntl(AHandle, AWait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool IsConflict(int AError)
{
    return AError == EAGAIN || AError == EACCES;
}

// Whether another description holds the byte at AOffset.
bool IsTaken(int AHandle, off_t AOffset)
{
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = AOffset;
    lock.l_len = 1;
    return ::fcntl(AHandle, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

long long ReadCounter(int AHandle)
{
    unsigned char bytes[CounterBytes] = {};
    if (::pread(AHandle, bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes)))
        return 0;
    unsigned long long value = 0;
    for (int i = CounterBytes - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value < static_cast<unsigned long long>(MaxTicket) ? static_cast<long long>(value) : 0;
}

void WriteCounter(int AHandle, long long AValue)
{
    unsigned char bytes[CounterBytes] = {};
    auto value = static_cast<unsigned long long>(AValue);
    for (unsigned char &byte : bytes) {
        byte = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
    // A counter that is not written gives the next writer this ticket again; it finds the
    // ticket's byte held and takes the one after it.
    [[maybe_unused]] const ssize_t written = ::pwrite(AHandle, bytes, sizeof(bytes), 0);
}

struct TSlotWait
{
    std::mutex Lock;
    std::condition_variable Done;
    bool Free = false;
};

// Waits until no other description holds the byte at AOffset of the lock file that AHandle
// has open and APath names, asking AKeepWaiting every AskInterval. The kernel's wait cannot
// be called off, so it runs on a thread of its own and on a description of its own, which
// ends by itself once the byte is free, also after the wait was given up.
bool AwaitFree(int AHandle, const QByteArray &APath, off_t AOffset,
               const std::function<bool()> &AKeepWaiting)
{
    const auto wait = std::make_shared<TSlotWait>();
    int handle = -1;
    do {
        handle = ::open(APath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (handle < 0 && errno == EINTR);
    bool started = false;
    if (handle >= 0) {
        try {
            std::thread([wait, handle, AOffset] {
                SetLock(handle, F_RDLCK, AOffset, 1, true);
                ::close(handle);
                {
                    const std::lock_guard lock(wait->Lock);
                    wait->Free = true;
                }
                wait->Done.notify_all();
            }).detach();
            started = true;
        } catch (const std::system_error &) {
            ::close(handle);
        }
    }
    if (!started) {
        auto asked = std::chrono::steady_clock::now();
        while (IsTaken(AHandle, AOffset)) {
            if (std::chrono::steady_clock::now() - asked >= AskInterval) {
                if (!AKeepWaiting())
                    return false;
                asked = std::chrono::steady_clock::now();
            }
            std::this_thread::sleep_for(SlotRetry);
        }
        return true;
    }
    std::unique_lock lock(wait->Lock);
    while (!wait->Done.wait_for(lock, AskInterval, [&wait] { return wait->Free; })) {
        lock.unlock();
        const bool keep = AKeepWaiting();
        lock.lock();
        if (!keep && !wait->Free)
            return false;
    }
    return true;
}

} // namespace

TDbWriteTurn::TDbWriteTurn(const QString &ADatabasePath)
    : FLockFile(LockFileName(ADatabasePath))
{}

TDbWriteTurn::~TDbWriteTurn()
{
    Release();
    if (FHandle >= 0)
        ::close(FHandle);
}

QString TDbWriteTurn::LockFileName(const QString &ADatabasePath)
{
    return ADatabasePath + QStringLiteral("-zapis.lock");
}

bool TDbWriteTurn::Open()
{
    if (FHandle >= 0)
        return true;
    if (FUnusable)
        return false;
    const QByteArray path = QFile::encodeName(FLockFile);
    int handle = -1;
    for (int attempt = 0; attempt < 10 && handle < 0; ++attempt) {
        handle = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
        if (handle < 0 && errno == ENOENT) {
            handle = TPrivateFile::Create(FLockFile, O_RDWR | O_NOCTTY);
            if (handle < 0 && errno == EEXIST)
                continue;
        }
        if (handle < 0 && errno != EINTR)
            break;
    }
    struct stat state = {};
    if (handle >= 0 && (::fstat(handle, &state) != 0 || !S_ISREG(state.st_mode))) {
        ::close(handle);
        handle = -1;
    }
    // A folder where the file cannot be made or used (read-only, another account's file):
    // the writers of this connection are left to the engine's own wait.
    if (handle < 0) {
        FUnusable = true;
        return false;
    }
    FHandle = handle;
    FDevice = static_cast<unsigned long long>(state.st_dev);
    FInode = static_cast<unsigned long long>(state.st_ino);
    return true;
}

bool TDbWriteTurn::Take(const std::function<bool()> &AKeepWaiting)
{
    if (IsHeld())
        return true;
    if (!Open())
        return false;
    const TFileKey key{FDevice, FInode};
    if (std::find(HeldHere.begin(), HeldHere.end(), key) != HeldHere.end())
        return false;

    auto asked = std::chrono::steady_clock::now();
    while (!SetLock(FHandle, F_WRLCK, 0, CounterBytes, false)) {
        if (!IsConflict(errno))
            return false;
        if (std::chrono::steady_clock::now() - asked >= AskInterval) {
            if (!AKeepWaiting())
                return false;
            asked = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(CounterRetry);
    }
    // The ticket's byte is taken while the counter is held, so that the next writer, who
    // reads the counter after us, finds it held. A held byte means that the counter went
    // back (a file made anew, a crash before the counter reached the disk).
    long long ticket = ReadCounter(FHandle);
    bool placed = false;
    for (int tries = 0; tries < 1000; ++tries, ++ticket) {
        placed = SetLock(FHandle, F_WRLCK, FirstSlot + ticket, 1, false);
        if (placed || !IsConflict(errno))
            break;
    }
    if (placed)
        WriteCounter(FHandle, ticket + 1);
    SetLock(FHandle, F_UNLCK, 0, CounterBytes, false);
    if (!placed)
        return false;
    FTicket = ticket;
    HeldHere.push_back(key);
    LastTicket = FTicket;
    ++Taken;

    if (FTicket == 0 || !IsTaken(FHandle, FirstSlot + FTicket - 1))
        return true;
    ++Waited;
    return AwaitFree(FHandle, QFile::encodeName(FLockFile), FirstSlot + FTicket - 1, AKeepWaiting);
}

void TDbWriteTurn::Release()
{
    if (FTicket < 0)
        return;
    SetLock(FHandle, F_UNLCK, FirstSlot + FTicket, 1, false);
    FTicket = -1;
    const auto found = std::find(HeldHere.begin(), HeldHere.end(), TFileKey{FDevice, FInode});
    if (found != HeldHere.end())
        HeldHere.erase(found);
}

long long TDbWriteTurn::NextTicketForTests(const QString &ADatabasePath)
{
    const int handle =
        ::open(QFile::encodeName(LockFileName(ADatabasePath)).constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return 0;
    const long long next = ReadCounter(handle);
    ::close(handle);
    return next;
}

long long TDbWriteTurn::LastTicketForTests()
{
    return LastTicket;
}

int TDbWriteTurn::TakenForTests()
{
    return Taken;
}

int TDbWriteTurn::WaitedForTests()
{
    return Waited;
}
