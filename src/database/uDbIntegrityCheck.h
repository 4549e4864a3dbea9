#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

// The engine's quick check of a SQLite file's pages, run on a read-only connection of its own
// on a thread of its own, so that the check of a large file does not hold up the window
// shown while it runs. The object owns the thread: destroying it cancels the check (the
// engine is interrupted, a wait for another program's lock ends) and waits for the thread.
// The connection that asked for the check decides what its answer means.
class TDbIntegrityCheck
{
public:
    enum class TState { Running, Sound, Damaged, Failed, Cancelled };

    // Starts checking the file APath names; a busy file is waited for up to ABusyTimeoutMs.
    // A deferred check (ADeferred) reads nothing until Begin(), a wait for its answer or its
    // cancellation.
    TDbIntegrityCheck(const QString &APath, int ABusyTimeoutMs, bool ADeferred = false);
    ~TDbIntegrityCheck();
    TDbIntegrityCheck(const TDbIntegrityCheck &) = delete;
    TDbIntegrityCheck &operator=(const TDbIntegrityCheck &) = delete;

    // Lets a deferred check begin reading; nothing otherwise.
    void Begin();
    // The state now, without waiting.
    TState State() const;
    // Waits until the check has ended and answers how.
    TState Wait();
    // Asks the check to stop; it ends as Cancelled unless it had ended already.
    void Cancel();
    // Damaged: what the engine found ("; " between findings); Failed: the engine's message.
    QString Detail() const;
    // Failed: the engine's primary result code (SQLITE_BUSY, SQLITE_IOERR, ...).
    int ErrorCode() const;

    // Checks of files begun in this process, in the background or at an open; for tests.
    static int Runs();
    static void CountRun();
    // Opens of files whose check was left out, as the file's record showed it as this
    // program left it, sound (TDbSoundRecord); for tests.
    static int Skips();
    static void CountSkip();
    // While held, a check begun in the background stops at its first step until somebody
    // waits for its result or it is cancelled; tests see a check that is still running.
    static void HoldForTests(bool AHold);
    // Deferred checks of this process waiting to begin; for tests.
    static int Deferred();
    // Deferred checks of this process let begin by Begin(); for tests.
    static int Begins();

private:
    void Run();
    void Finish(TState AState, const QString &ADetail, int ACode);
    static int Progress(void *ACheck);
    static int Busy(void *ACheck, int ACount);

    const QString FPath;
    const int FBusyTimeoutMs;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    TState FState = TState::Running;
    QString FDetail;
    int FErrorCode = 0;
    bool FCancelled = false;
    bool FAwaited = false;
    bool FBegun = false;
    // The engine's connection while it is open; guarded by FLock, so that an interruption
    // never reaches a connection being closed.
    sqlite3 *FHandle = nullptr;
    std::thread FThread;
};
