#include "platform/worker_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>

using namespace std::chrono_literals;
using platform::WorkerThread;

namespace {

// A body in the shape of the system's workers: sleep on the wake event (or
// an interval), count one cycle per wake-up, leave when asked to stop.
struct CountingBody {
    std::atomic<int> cycles{0};
    std::atomic<int> timeouts{0};
    std::chrono::milliseconds interval{-1};

    WorkerThread::Body body()
    {
        return [this](WorkerThread& w) {
            while (!w.stopRequested()) {
                const bool woken = w.waitForWake(interval);
                if (w.stopRequested()) break;
                if (woken)
                    ++cycles;
                else
                    ++timeouts;
            }
        };
    }
};

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

}  // namespace

TEST(WorkerThread, WakesSleepsAndStops)
{
    CountingBody counter;
    WorkerThread worker;
    EXPECT_FALSE(worker.isRunning());
    EXPECT_FALSE(worker.stop());  // never started

    ASSERT_TRUE(worker.start(counter.body(), {"test-worker", WorkerThread::Priority::Lowest}));
    EXPECT_TRUE(worker.isRunning());
    EXPECT_FALSE(worker.start(counter.body()));  // second start leaves the first alone

    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(counter.cycles.load(), 0);  // asleep, not spinning
    worker.wake();
    EXPECT_TRUE(eventually([&] { return counter.cycles.load() == 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(counter.cycles.load(), 1);

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(worker.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
    EXPECT_FALSE(worker.isRunning());
    EXPECT_TRUE(worker.hasFinished());
    EXPECT_FALSE(worker.lastStopOverran());
    EXPECT_EQ(counter.cycles.load(), 1);  // the stop's wake-up is not a cycle
}

TEST(WorkerThread, RestartAfterStopSleepsAgainAndHonoursTheInterval)
{
    CountingBody counter;
    counter.interval = 20ms;
    WorkerThread worker;
    ASSERT_TRUE(worker.start(counter.body()));
    EXPECT_TRUE(eventually([&] { return counter.timeouts.load() >= 2; }));
    ASSERT_TRUE(worker.stop());

    // The stop signalled the wake event; the new worker must not take that
    // as a wake-up nor busy-loop on it.
    CountingBody second;
    ASSERT_TRUE(worker.start(second.body()));
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(second.cycles.load(), 0);
    worker.wake();
    EXPECT_TRUE(eventually([&] { return second.cycles.load() == 1; }));
    EXPECT_TRUE(worker.stop());
}

TEST(WorkerThread, WakeUpsDuringABusyPassMergeIntoOneMorePass)
{
    std::atomic<int> passes{0};
    platform::ManualResetEvent inPass;
    platform::ManualResetEvent release;
    WorkerThread worker;
    ASSERT_TRUE(worker.start([&](WorkerThread& w) {
        while (w.waitForWake() && !w.stopRequested()) {
            ++passes;
            inPass.set();
            release.wait(2000ms);
        }
    }));
    worker.wake();
    ASSERT_TRUE(inPass.wait(2000ms));
    worker.wake();
    worker.wake();
    release.set();
    EXPECT_TRUE(eventually([&] { return passes.load() == 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passes.load(), 2);
    EXPECT_TRUE(worker.stop());
}

TEST(WorkerThread, BodyThatEndsItselfStaysUntilStopped)
{
    WorkerThread worker;
    ASSERT_TRUE(worker.start([](WorkerThread&) { throw std::runtime_error("engine objects missing"); }));
    EXPECT_TRUE(eventually([&] { return worker.hasFinished(); }));
    EXPECT_TRUE(worker.isRunning());
    EXPECT_FALSE(worker.start([](WorkerThread&) {}));
    EXPECT_TRUE(worker.stop());
    EXPECT_TRUE(worker.start([](WorkerThread&) {}));
    EXPECT_TRUE(worker.stop());
}

TEST(WorkerThread, OverrunningBodyIsWaitedForNotAbandoned)
{
    // The body keeps using the owner's data for a while after the stop
    // request; stop() must not return before it is done with it.
    auto data = std::make_unique<std::atomic<int>>(0);
    std::atomic<bool> bodyDone{false};
    WorkerThread worker;
    ASSERT_TRUE(worker.start([&](WorkerThread& w) {
        while (!w.stopRequested()) w.waitForWake(5ms);
        for (int i = 0; i < 20; ++i) {
            data->fetch_add(1);
            std::this_thread::sleep_for(5ms);
        }
        bodyDone = true;
    }));
    int pumps = 0;
    EXPECT_TRUE(worker.stop(20ms, [&] { ++pumps; }));
    EXPECT_TRUE(bodyDone.load());
    EXPECT_TRUE(worker.lastStopOverran());
    EXPECT_GT(pumps, 0);  // the caller's events kept flowing during the wait
    data.reset();

    // The same without a callback, and through the destructor.
    std::atomic<bool> secondDone{false};
    {
        WorkerThread scoped;
        ASSERT_TRUE(scoped.start([&](WorkerThread& w) {
            w.waitForWake();
            std::this_thread::sleep_for(60ms);
            secondDone = true;
        }));
        EXPECT_TRUE(scoped.stop(10ms));
        EXPECT_TRUE(scoped.lastStopOverran());
        EXPECT_TRUE(secondDone.load());
    }
}

TEST(WorkerThread, DestructorStopsASleepingWorker)
{
    std::atomic<bool> left{false};
    {
        WorkerThread worker;
        ASSERT_TRUE(worker.start([&](WorkerThread& w) {
            while (!w.stopRequested()) w.waitForWake();
            left = true;
        }));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(left.load());
}

TEST(WorkerThread, StopFromInsideTheBodyOnlyRequests)
{
    WorkerThread worker;
    std::atomic<bool> result{false};
    ASSERT_TRUE(worker.start([&](WorkerThread& w) { result = w.stop(); }));
    EXPECT_TRUE(eventually([&] { return worker.hasFinished(); }));
    EXPECT_TRUE(result.load());
    EXPECT_TRUE(worker.stopRequested());
    EXPECT_TRUE(worker.stop());
}

TEST(WorkerThread, StopFromInsideTheBodyRightAtItsStartFindsItsWorker)
{
    // The body's first act is stop(): the new thread may run before start()
    // has returned, and must still be taken for the running worker.
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        WorkerThread worker;
        std::atomic<int> result{-1};
        ASSERT_TRUE(worker.start([&](WorkerThread& w) { result = w.stop() ? 1 : 0; }));
        ASSERT_TRUE(worker.stop());
        EXPECT_EQ(result.load(), 1);
        EXPECT_TRUE(worker.stopRequested());
        EXPECT_FALSE(worker.isRunning());
    }
}

TEST(WorkerThread, LowestPriorityIsNicerThanTheOwner)
{
    const int ownerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    std::atomic<int> workerNice{-100};
    WorkerThread worker;
    ASSERT_TRUE(
        worker.start([&](WorkerThread&) { workerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); },
                     {"low-worker", WorkerThread::Priority::Lowest}));
    EXPECT_TRUE(worker.stop());
    EXPECT_EQ(workerNice.load(), std::min(ownerNice + 10, 19));
    // The owner's own priority is untouched.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), ownerNice);
}
