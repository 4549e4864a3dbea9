#include "uAppBackgroundWork.h"

#include "uAppError.h"
#include "uAppGuard.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct TAppJobState
{
    bool IsCancelled() const { return Cancelled.load() || Dropped.load(); }
    void Drop()
    {
        Dropped.store(true);
        Cancelled.store(true);
    }

    std::atomic<bool> Cancelled{false};
    std::atomic<bool> Dropped{false};
    // Read and written on the main thread only.
    QPointer<QObject> Receiver;
    QMetaObject::Connection ReceiverWatch;
};

namespace {

// Most jobs wait on a network or a child process rather than compute, so a few more threads
// than cores keep a slow server list from holding up a backup.
constexpr int MaxThreads = 8;
constexpr auto IdleThreadLifetime = std::chrono::seconds(30);

// The main thread's end of the hand-over: queued calls go to it, and its destruction (with
// the application object) stops any further hand-over.
class TDispatcher : public QObject
{
public:
    explicit TDispatcher(QObject *AParent);
    ~TDispatcher() override;
};

// The pool and the jobs it knows. It is never freed: a job that outlives the bounded wait at
// the exit still finds it, and detached workers may still be parked on its condition then.
struct TPool
{
    std::mutex Lock;
    std::condition_variable Work;
    std::condition_variable Ended;
    std::deque<std::function<void()>> Queue;
    std::vector<std::shared_ptr<TAppJobState>> Jobs;
    int Threads = 0;
    int IdleThreads = 0;
    std::atomic<int> Running{0};
    TDispatcher *Dispatcher = nullptr;
};

TPool &Pool()
{
    static TPool *pool = new TPool;
    return *pool;
}

TDispatcher::TDispatcher(QObject *AParent)
    : QObject(AParent)
{}

TDispatcher::~TDispatcher()
{
    const std::lock_guard lock(Pool().Lock);
    if (Pool().Dispatcher == this)
        Pool().Dispatcher = nullptr;
}

// Qt's event queue is built without ThreadSanitizer, so the sanitizer cannot see that a
// queued call is handed over from a worker; taking the pool's lock, which the worker held
// while posting, makes that hand-over visible. It costs one uncontended lock per call.
void SeeHandOver()
{
    const std::lock_guard lock(Pool().Lock);
}

bool Deliverable(const TAppJobState &AState)
{
    return !AState.Dropped.load() && AState.Receiver;
}

template <typename TCall> void Guarded(TCall &&ACall)
{
    try {
        ACall();
    } catch (...) {
        TAppGuard::HandleUnhandled(std::current_exception());
    }
}

// Posts a call to the main thread; the caller holds the pool's lock.
void PostLocked(std::function<void()> ACall)
{
    if (TDispatcher *dispatcher = Pool().Dispatcher)
        QMetaObject::invokeMethod(dispatcher, std::move(ACall), Qt::QueuedConnection);
}

void WorkerLoop()
{
    TPool &pool = Pool();
    std::unique_lock lock(pool.Lock);
    for (;;) {
        ++pool.IdleThreads;
        const bool hasWork =
            pool.Work.wait_for(lock, IdleThreadLifetime, [&pool] { return !pool.Queue.empty(); });
        --pool.IdleThreads;
        if (!hasWork) {
            --pool.Threads;
            return;
        }
        std::function<void()> task = std::move(pool.Queue.front());
        pool.Queue.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

void RunJob(const std::shared_ptr<TAppJobState> &AState,
            const std::function<void(const TAppJob &)> &ABody,
            std::function<void(bool AFailed, const QString &AError)> ADeliver)
{
    bool failed = false;
    QString error;
    if (!AState->Dropped.load()) {
        try {
            ABody(TAppJob(AState));
        } catch (const EAppError &e) {
            failed = true;
            error = e.Message();
        } catch (...) {
            failed = true;
            error = TAppGuard::ErrorText(std::current_exception());
            TAppGuard::LogCaught(std::current_exception());
        }
    }
    TPool &pool = Pool();
    const std::lock_guard lock(pool.Lock);
    PostLocked([AState, deliver = std::move(ADeliver), failed, error] {
        SeeHandOver();
        QObject::disconnect(AState->ReceiverWatch);
        if (Deliverable(*AState))
            Guarded([&] { deliver(failed, error); });
    });
    pool.Jobs.erase(std::find(pool.Jobs.begin(), pool.Jobs.end(), AState));
    pool.Running.fetch_sub(1);
    pool.Ended.notify_all();
}

} // namespace

TAppJob::TAppJob(std::shared_ptr<TAppJobState> AState)
    : FState(std::move(AState))
{}

bool TAppJob::IsCancelled() const
{
    return FState->IsCancelled();
}

void TAppJob::Post(std::function<void()> ACall) const
{
    if (FState->Dropped.load())
        return;
    const std::lock_guard lock(Pool().Lock);
    PostLocked([state = FState, call = std::move(ACall)] {
        SeeHandOver();
        if (Deliverable(*state))
            Guarded(call);
    });
}

TAppJobHandle::TAppJobHandle(std::shared_ptr<TAppJobState> AState)
    : FState(std::move(AState))
{}

void TAppJobHandle::Cancel() const
{
    if (FState)
        FState->Cancelled.store(true);
}

void TAppJobHandle::Drop() const
{
    if (FState)
        FState->Drop();
}

bool TAppJobHandle::IsCancelled() const
{
    return FState && FState->IsCancelled();
}

int TAppBackgroundWork::Running()
{
    return Pool().Running.load();
}

bool TAppBackgroundWork::WaitForAll(int ATimeoutMs)
{
    TPool &pool = Pool();
    std::unique_lock lock(pool.Lock);
    for (const std::shared_ptr<TAppJobState> &job : pool.Jobs)
        job->Drop();
    return pool.Ended.wait_for(lock, std::chrono::milliseconds(ATimeoutMs),
                               [&pool] { return pool.Running.load() == 0; });
}

TAppJobHandle
TAppBackgroundWork::Start(QObject *AReceiver, std::function<void(const TAppJob &)> ABody,
                          std::function<void(bool AFailed, const QString &AError)> ADeliver)
{
    if (!QCoreApplication::instance())
        throw EInvalidOperation(QStringLiteral("Praca w tle wymaga obiektu programu."));
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    QObject *receiver = AReceiver ? AReceiver : QCoreApplication::instance();
    Q_ASSERT(receiver->thread() == QCoreApplication::instance()->thread());

    auto state = std::make_shared<TAppJobState>();
    state->Receiver = receiver;
    TPool &pool = Pool();
    const std::lock_guard lock(pool.Lock);
    if (!pool.Dispatcher)
        pool.Dispatcher = new TDispatcher(QCoreApplication::instance());
    // The receiver's end asks the job to stop at once instead of at its next delivery.
    state->ReceiverWatch =
        QObject::connect(receiver, &QObject::destroyed, pool.Dispatcher,
                         [weak = std::weak_ptr<TAppJobState>(state)] {
                             if (const std::shared_ptr<TAppJobState> job = weak.lock())
                                 job->Drop();
                         });
    pool.Jobs.push_back(state);
    pool.Running.fetch_add(1);
    pool.Queue.push_back([state, body = std::move(ABody), deliver = std::move(ADeliver)] {
        RunJob(state, body, deliver);
    });
    if (static_cast<int>(pool.Queue.size()) > pool.IdleThreads && pool.Threads < MaxThreads) {
        ++pool.Threads;
        std::thread(WorkerLoop).detach();
    }
    pool.Work.notify_one();
    return TAppJobHandle(state);
}
