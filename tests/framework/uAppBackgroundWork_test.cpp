#include <framework/uAppBackgroundWork.h>
#include <framework/uAppError.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <support/TestSupport.h>

namespace {

constexpr int Patience = TestPatienceMs;

// A point a job waits at until the test opens it, or until it sees the cancel.
class TGate
{
public:
    // False when the gate was not opened and the job was not cancelled within the bound. The
    // job looks at its cancel flag every few milliseconds, as a real one does between steps.
    bool Pass(const TAppJob &AJob)
    {
        std::unique_lock lock(FLock);
        ++FArrived;
        FChanged.notify_all();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(Patience);
        while (!FOpen && !AJob.IsCancelled()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            FChanged.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }
    // Waits without regard to the cancel: a job that cannot stop at this point.
    void PassIgnoringCancel()
    {
        std::unique_lock lock(FLock);
        ++FArrived;
        FChanged.notify_all();
        FChanged.wait_for(lock, std::chrono::milliseconds(Patience), [&] { return FOpen; });
    }
    bool WaitForArrivals(int ACount)
    {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::milliseconds(Patience),
                                 [&] { return FArrived >= ACount; });
    }
    void Open()
    {
        const std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    int FArrived = 0;
    bool FOpen = false;
};

class AppBackgroundWork : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EXPECT_TRUE(TAppBackgroundWork::WaitForAll(Patience));
        QCoreApplication::processEvents();
    }

    // Lets queued calls run until ADone holds.
    template <typename TCondition> static bool Until(TCondition ADone)
    {
        return QTest::qWaitFor(ADone, Patience);
    }
};

TEST_F(AppBackgroundWork, DeliversTheResultOnTheMainThread)
{
    QObject window;
    QThread *jobThread = nullptr;
    QThread *doneThread = nullptr;
    std::optional<TAppJobResult<QString>> outcome;
    TAppBackgroundWork::Run(
        &window,
        [&jobThread](const TAppJob &) {
            jobThread = QThread::currentThread();
            return QStringLiteral("Serwer PC1");
        },
        [&](const TAppJobResult<QString> &AResult) {
            doneThread = QThread::currentThread();
            outcome = AResult;
        });
    ASSERT_TRUE(Until([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->Value, QStringLiteral("Serwer PC1"));
    EXPECT_FALSE(outcome->Failed);
    EXPECT_EQ(outcome->Error, QString());
    EXPECT_NE(jobThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(doneThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(TAppBackgroundWork::Running(), 0);
}

TEST_F(AppBackgroundWork, TurnsWhatAJobRaisesIntoItsError)
{
    const struct
    {
        const char *Name;
        std::function<void()> Raise;
        QString Error;
    } cases[] = {
        {"own error", [] { throw EAppError(QStringLiteral("Brak dostępu do serwera „PC1”.")); },
         QStringLiteral("Brak dostępu do serwera „PC1”.")},
        {"standard exception", [] { throw std::runtime_error("Zła odpowiedź serwera: ąę"); },
         QStringLiteral("Zła odpowiedź serwera: ąę")},
        {"anything else", [] { throw 7; }, QStringLiteral("Wystąpił nieoczekiwany błąd.")},
    };
    QObject window;
    for (const auto &c : cases) {
        std::optional<TAppJobResult<int>> outcome;
        TAppBackgroundWork::Run(
            &window,
            [&c](const TAppJob &) {
                c.Raise();
                return 1;
            },
            [&outcome](const TAppJobResult<int> &AResult) { outcome = AResult; });
        ASSERT_TRUE(Until([&] { return outcome.has_value(); })) << c.Name;
        EXPECT_TRUE(outcome->Failed) << c.Name;
        EXPECT_EQ(outcome->Error, c.Error) << c.Name;
        EXPECT_EQ(outcome->Value, 0) << c.Name;
    }
}

// A window that goes while its job runs gets nothing: neither progress nor the result, and
// the job is told to stop at once rather than when it ends by itself.
TEST_F(AppBackgroundWork, DropsEverythingLateForAWindowThatIsGone)
{
    TGate gate;
    auto *window = new QObject;
    bool sawCancel = false;
    int delivered = 0;
    TAppBackgroundWork::Run(
        window,
        [&](const TAppJob &AJob) {
            gate.Pass(AJob);
            sawCancel = AJob.IsCancelled();
            AJob.Post([&delivered] { ++delivered; });
        },
        [&delivered](const TAppJobResult<void> &) { ++delivered; });
    ASSERT_TRUE(gate.WaitForArrivals(1));
    delete window;
    ASSERT_TRUE(Until([] { return TAppBackgroundWork::Running() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(delivered, 0);
}

// Cancel asks the job to stop and still lets it say how it ended; Drop is for a choice that
// changed, whose answer nobody wants any more.
TEST_F(AppBackgroundWork, ACancelledJobStillAnswersAndADroppedOneDoesNot)
{
    QObject window;
    for (const bool drop : {false, true}) {
        TGate gate;
        QStringList seen;
        const TAppJobHandle handle = TAppBackgroundWork::Run(
            &window,
            [&gate](const TAppJob &AJob) {
                gate.Pass(AJob);
                AJob.Post([] {});
                return AJob.IsCancelled() ? QStringLiteral("przerwano") : QStringLiteral("gotowe");
            },
            [&seen](const TAppJobResult<QString> &AResult) { seen << AResult.Value; });
        ASSERT_TRUE(gate.WaitForArrivals(1));
        EXPECT_FALSE(handle.IsCancelled());
        if (drop)
            handle.Drop();
        else
            handle.Cancel();
        EXPECT_TRUE(handle.IsCancelled());
        ASSERT_TRUE(Until([] { return TAppBackgroundWork::Running() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(seen, drop ? QStringList() : QStringList{QStringLiteral("przerwano")})
            << "drop: " << drop;
    }
}

TEST_F(AppBackgroundWork, ProgressArrivesInOrderBeforeTheResult)
{
    QObject window;
    QStringList seen;
    TAppBackgroundWork::Run(
        &window,
        [&seen](const TAppJob &AJob) {
            for (int percent : {10, 50, 90})
                AJob.Post([percent, &seen] { seen << QString::number(percent); });
            return 100;
        },
        [&seen](const TAppJobResult<int> &AResult) { seen << QString::number(AResult.Value); });
    ASSERT_TRUE(Until([&seen] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("10"), QStringLiteral("50"), QStringLiteral("90"),
                                 QStringLiteral("100")}));
}

// What the program's exit relies on: every job counts while it runs, the wait stops them all
// first, delivers nothing of theirs afterwards and ends when the last one has ended.
TEST_F(AppBackgroundWork, TheExitStopsAndAwaitsEveryJob)
{
    constexpr int Jobs = 12; // more than the pool has threads, so some wait in its queue
    TGate gate;
    QObject window;
    std::atomic<int> cancelled{0};
    std::atomic<int> started{0};
    int delivered = 0;
    for (int i = 0; i < Jobs; ++i)
        TAppBackgroundWork::Run(
            &window,
            [&](const TAppJob &AJob) {
                ++started;
                gate.Pass(AJob);
                if (AJob.IsCancelled())
                    ++cancelled;
            },
            [&delivered](const TAppJobResult<void> &) { ++delivered; });
    // None can end before the wait: those running wait at the gate, the rest in the queue.
    EXPECT_EQ(TAppBackgroundWork::Running(), Jobs);
    ASSERT_TRUE(gate.WaitForArrivals(1));
    EXPECT_TRUE(TAppBackgroundWork::WaitForAll(Patience));
    EXPECT_EQ(TAppBackgroundWork::Running(), 0);
    // Every job that ran saw the cancel; those still queued at the wait never started.
    EXPECT_EQ(cancelled.load(), started.load());
    EXPECT_GE(started.load(), 1);
    EXPECT_LT(started.load(), Jobs);
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

// A job that cannot stop where it is keeps the exit waiting only as long as the bound.
TEST_F(AppBackgroundWork, TheExitWaitIsBounded)
{
    TGate gate;
    QObject window;
    TAppBackgroundWork::Run(
        &window, [&gate](const TAppJob &) { gate.PassIgnoringCancel(); },
        [](const TAppJobResult<void> &) {});
    ASSERT_TRUE(gate.WaitForArrivals(1));
    EXPECT_FALSE(TAppBackgroundWork::WaitForAll(50));
    EXPECT_EQ(TAppBackgroundWork::Running(), 1);
    gate.Open();
    EXPECT_TRUE(TAppBackgroundWork::WaitForAll(Patience));
    EXPECT_EQ(TAppBackgroundWork::Running(), 0);
}

// Work started after an exit wait (the next window of a test, a restart) runs normally.
TEST_F(AppBackgroundWork, RunsAgainAfterAWait)
{
    EXPECT_TRUE(TAppBackgroundWork::WaitForAll(Patience));
    QObject window;
    std::optional<int> value;
    TAppBackgroundWork::Run(
        &window, [](const TAppJob &) { return 5; },
        [&value](const TAppJobResult<int> &AResult) { value = AResult.Value; });
    ASSERT_TRUE(Until([&value] { return value.has_value(); }));
    EXPECT_EQ(*value, 5);
}

} // namespace
