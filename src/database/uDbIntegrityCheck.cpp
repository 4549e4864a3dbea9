#include "uDbIntegrityCheck.h"

#include "uSqlitePolish.h"

#include <QFile>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <sqlite3.h>

namespace {

std::atomic<int> &RunCount()
{
    static std::atomic<int> count{0};
    return count;
}

std::atomic<int> &SkipCount()
{
    static std::atomic<int> count{0};
    return count;
}

std::atomic<bool> &Held()
{
    static std::atomic<bool> held{false};
    return held;
}

std::atomic<int> &DeferredCount()
{
    static std::atomic<int> count{0};
    return count;
}

std::atomic<int> &BeginCount()
{
    static std::atomic<int> count{0};
    return count;
}

// How often the engine asks whether the check should stop, in virtual machine steps.
constexpr int ProgressSteps = 1000;
// How long one wait for another program's lock lasts before the cancel flag is looked at.
constexpr auto BusyPause = std::chrono::milliseconds(10);

} // namespace

TDbIntegrityCheck::TDbIntegrityCheck(const QString &APath, int ABusyTimeoutMs, bool ADeferred)
    : FPath(APath)
    , FBusyTimeoutMs(ABusyTimeoutMs)
    , FBegun(!ADeferred)
{
    CountRun();
    FThread = std::thread([this] { Run(); });
}

TDbIntegrityCheck::~TDbIntegrityCheck()
{
    Cancel();
    FThread.join();
}

void TDbIntegrityCheck::Begin()
{
    const std::lock_guard lock(FLock);
    if (FBegun)
        return;
    FBegun = true;
    BeginCount().fetch_add(1);
    FChanged.notify_all();
}

TDbIntegrityCheck::TState TDbIntegrityCheck::State() const
{
    const std::lock_guard lock(FLock);
    return FState;
}

TDbIntegrityCheck::TState TDbIntegrityCheck::Wait()
{
    std::unique_lock lock(FLock);
    FAwaited = true;
    FChanged.notify_all();
    FChanged.wait(lock, [this] { return FState != TState::Running; });
    return FState;
}

void TDbIntegrityCheck::Cancel()
{
    const std::lock_guard lock(FLock);
    if (FState != TState::Running)
        return;
    FCancelled = true;
    if (FHandle)
        sqlite3_interrupt(FHandle);
    FChanged.notify_all();
}

QString TDbIntegrityCheck::Detail() const
{
    const std::lock_guard lock(FLock);
    return FDetail;
}

int TDbIntegrityCheck::ErrorCode() const
{
    const std::lock_guard lock(FLock);
    return FErrorCode;
}

int TDbIntegrityCheck::Runs()
{
    return RunCount().load();
}

void TDbIntegrityCheck::CountRun()
{
    RunCount().fetch_add(1);
}

int TDbIntegrityCheck::Skips()
{
    return SkipCount().load();
}

void TDbIntegrityCheck::CountSkip()
{
    SkipCount().fetch_add(1);
}

void TDbIntegrityCheck::HoldForTests(bool AHold)
{
    Held().store(AHold);
}

int TDbIntegrityCheck::Deferred()
{
    return DeferredCount().load();
}

int TDbIntegrityCheck::Begins()
{
    return BeginCount().load();
}

// Also the engine's interruption is looked at only while a statement runs; one asked for
// before the check's statement began would be lost without this.
int TDbIntegrityCheck::Progress(void *ACheck)
{
    auto *check = static_cast<TDbIntegrityCheck *>(ACheck);
    std::unique_lock lock(check->FLock);
    if (Held().load())
        check->FChanged.wait(lock, [check] { return check->FAwaited || check->FCancelled; });
    return check->FCancelled ? 1 : 0;
}

// The engine's own busy time-out sleeps without looking at an interruption; this one ends as
// soon as the check is cancelled.
int TDbIntegrityCheck::Busy(void *ACheck, int ACount)
{
    auto *check = static_cast<TDbIntegrityCheck *>(ACheck);
    if (static_cast<long long>(ACount) * BusyPause.count() >= check->FBusyTimeoutMs)
        return 0;
    std::unique_lock lock(check->FLock);
    return check->FChanged.wait_for(lock, BusyPause, [check] { return check->FCancelled; }) ? 0 : 1;
}

void TDbIntegrityCheck::Run()
{
    {
        std::unique_lock lock(FLock);
        if (!FBegun && !FAwaited && !FCancelled) {
            DeferredCount().fetch_add(1);
            FChanged.wait(lock, [this] { return FBegun || FAwaited || FCancelled; });
            DeferredCount().fetch_sub(1);
        }
        if (FCancelled) {
            lock.unlock();
            Finish(TState::Cancelled, QString(), 0);
            return;
        }
    }
    sqlite3 *handle = nullptr;
    int result = sqlite3_open_v2(QFile::encodeName(FPath).constData(), &handle,
                                 SQLITE_OPEN_READONLY, nullptr);
    if (result != SQLITE_OK) {
        const QString text =
            QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result));
        sqlite3_close(handle);
        Finish(TState::Failed, text, result & 0xFF);
        return;
    }
    {
        const std::lock_guard lock(FLock);
        FHandle = handle;
    }
    sqlite3_busy_handler(handle, &TDbIntegrityCheck::Busy, this);
    // A held check stops at its very first step: the check of a small file takes fewer steps
    // than one interval.
    sqlite3_progress_handler(handle, Held().load() ? 1 : ProgressSteps,
                             &TDbIntegrityCheck::Progress, this);
    // The same collations and functions as the program's own connections, so that the schema
    // reads the same way.
    TSqlitePolish::RegisterCollations(handle);
    TSqlitePolish::RegisterFunctions(handle);
    QStringList findings;
    sqlite3_stmt *statement = nullptr;
    result = sqlite3_prepare_v2(handle, "PRAGMA quick_check", -1, &statement, nullptr);
    if (result == SQLITE_OK) {
        while ((result = sqlite3_step(statement)) == SQLITE_ROW)
            findings << QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)),
                sqlite3_column_bytes(statement, 0));
        if (result == SQLITE_DONE)
            result = SQLITE_OK;
    }
    const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
    sqlite3_finalize(statement);
    {
        const std::lock_guard lock(FLock);
        FHandle = nullptr;
    }
    sqlite3_close(handle);

    switch (result & 0xFF) {
    case SQLITE_OK:
        if (findings == QStringList({QStringLiteral("ok")}))
            Finish(TState::Sound, QString(), 0);
        else
            Finish(TState::Damaged, findings.join(QStringLiteral("; ")), 0);
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        Finish(TState::Damaged, message, 0);
        break;
    default:
        Finish(TState::Failed, message, result & 0xFF);
        break;
    }
}

void TDbIntegrityCheck::Finish(TState AState, const QString &ADetail, int ACode)
{
    const std::lock_guard lock(FLock);
    // Whatever a cancelled check answers (an interruption, a busy file) is no answer about
    // the file.
    if (FCancelled && AState != TState::Sound && AState != TState::Damaged)
        AState = TState::Cancelled;
    FState = AState;
    FDetail = ADetail;
    FErrorCode = ACode;
    FChanged.notify_all();
}
