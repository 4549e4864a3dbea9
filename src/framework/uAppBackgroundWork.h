#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QObject;
struct TAppJobState;

// What the job itself sees while it runs on its worker thread.
class TAppJob
{
public:
    explicit TAppJob(std::shared_ptr<TAppJobState> AState);

    // True once the job was asked to stop: by its handle, because its receiver is gone, or
    // because the program is ending. The job tests it at its own safe points and returns early.
    bool IsCancelled() const;
    // Runs ACall on the main thread under the same guard as the result (a progress report,
    // say): dropped when the receiver is gone, the job was dropped or the program is ending.
    // Calls arrive in the order they were posted, and all of them before the result.
    void Post(std::function<void()> ACall) const;

private:
    std::shared_ptr<TAppJobState> FState;
};

// The starter's hold on a job. Copies refer to the same job.
class TAppJobHandle
{
public:
    TAppJobHandle() = default;
    explicit TAppJobHandle(std::shared_ptr<TAppJobState> AState);

    // Asks the job to stop; its result still arrives, so the window can say that it stopped.
    void Cancel() const;
    // Asks the job to stop and drops whatever it still delivers: the choice it was started
    // for has changed.
    void Drop() const;
    bool IsCancelled() const;
    bool IsValid() const { return FState != nullptr; }

private:
    std::shared_ptr<TAppJobState> FState;
};

// How a job ended: its value, or the text of the exception it raised.
template <typename T> struct TAppJobResult
{
    T Value{};
    bool Failed = false;
    QString Error;
};

template <> struct TAppJobResult<void>
{
    bool Failed = false;
    QString Error;
};

// Work started for a window (a server list, an installation, a backup, a download) runs on a
// pool of worker threads, never on the main thread, and its late result must never reach a
// window that is gone:
//
//   FJob = TAppBackgroundWork::Run(
//       this, [params](const TAppJob &AJob) { return LongList(params, AJob); },
//       [this](const TAppJobResult<QStringList> &AResult) { ListLoaded(AResult); });
//
// The job runs with a TAppJob (its cancel flag, Post for progress). Its result goes to the
// done callback on the main thread, as a queued call, only while the receiver lives and the
// job was not dropped; the receiver's destruction drops the job and asks it to stop. An
// exception the job raises becomes TAppJobResult::Error (the program's own message, or the
// exception's text) and is logged unless it is one of the program's own errors. Every job
// counts in Running() from Run until its result is handed to the main thread, so the idle
// close does not cut it off, and the program's exit calls WaitForAll.
class TAppBackgroundWork
{
public:
    // Called on the main thread, with a QCoreApplication; AReceiver lives on the main thread.
    template <typename TJob, typename TDone>
    static TAppJobHandle Run(QObject *AReceiver, TJob AJob, TDone ADone)
    {
        using TValue = std::invoke_result_t<TJob &, const TAppJob &>;
        auto result = std::make_shared<TAppJobResult<TValue>>();
        return Start(
            AReceiver,
            [job = std::move(AJob), result](const TAppJob &AJob) mutable {
                if constexpr (std::is_void_v<TValue>)
                    job(AJob);
                else
                    result->Value = job(AJob);
            },
            [done = std::move(ADone), result](bool AFailed, const QString &AError) mutable {
                result->Failed = AFailed;
                result->Error = AError;
                done(std::as_const(*result));
            });
    }

    // Jobs started and not yet ended, in the whole process.
    static int Running();
    // Drops every job (each is asked to stop and nothing more is delivered), then waits up to
    // ATimeoutMs for them to end; false when some are still running then.
    static bool WaitForAll(int ATimeoutMs);

private:
    static TAppJobHandle Start(QObject *AReceiver, std::function<void(const TAppJob &)> ABody,
                               std::function<void(bool AFailed, const QString &AError)> ADeliver);
};
