// The worker record of the chart views on the platform's worker thread.
#include "chart/thread_data.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace chart;
using namespace std::chrono_literals;

namespace {

// A look-ahead-like worker: counts its cycles.
struct Counter {
    // Atomic, as the worker thread writes it while the test thread polls it.
    std::atomic<int> cycles{0};
    std::atomic<bool> busy{false};
    std::chrono::milliseconds work{0};
    CThreadData::ThreadProc proc()
    {
        // The lambda keeps a pointer to this Counter, so the Counter has to live until the worker
        // has ended.
        return [this](MapView*, CThreadData& d) {
            while (d.Running()) {
                d.Wait(d.IntervalMs.load());
                // The wait may have ended because the record is stopping. Without this second test
                // a stopped sleeper would still count one cycle, and the tests that expect 0 would
                // fail.
                if (!d.Running()) break;
                busy = true;
                std::this_thread::sleep_for(work);
                ++cycles;
                busy = false;
            }
        };
    }
};

// Polls every 2 ms. The condition is tested before the clock, so one that already holds returns
// true without sleeping.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

}  // namespace

TEST(ThreadData, StartStopAndStartAgain)
{
    CThreadData data;
    EXPECT_EQ(data.LookAheadTime.load(), 300.0);
    EXPECT_EQ(data.IntervalMs.load(), 1000);
    EXPECT_EQ(data.SectorWidthM.load(), 500u);
    EXPECT_FALSE(data.Stop());  // never started

    Counter c;
    data.IntervalMs = -1;  // suspended: sleeps until woken
    ASSERT_TRUE(data.Start(c.proc(), nullptr));
    EXPECT_FALSE(data.Start(c.proc(), nullptr));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(c.cycles.load(), 0);  // no busy loop
    data.Wake();
    EXPECT_TRUE(waitFor([&] { return c.cycles.load() == 1; }));
    EXPECT_TRUE(data.Stop());
    EXPECT_FALSE(data.hasThread());

    // Again on the same record, now with an interval.
    data.IntervalMs = 20;
    // The counter is not reset by the restart, so progress is measured from here.
    const int before = c.cycles.load();
    ASSERT_TRUE(data.Start(c.proc(), nullptr));
    EXPECT_TRUE(waitFor([&] { return c.cycles.load() >= before + 3; }));
    EXPECT_TRUE(data.Stop());
}

TEST(ThreadData, ANewIntervalWakesTheWorkerTheSameDoesNot)
{
    CThreadData data;
    Counter c;
    data.IntervalMs = -1;
    ASSERT_TRUE(data.Start(c.proc(), nullptr));
    std::this_thread::sleep_for(30ms);
    data.SetInterval(-1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(c.cycles.load(), 0);
    data.SetInterval(0);  // 0 changes nothing
    EXPECT_EQ(data.IntervalMs.load(), -1);
    // Negative like -1, but a different value: the change alone has to end the wait.
    data.SetInterval(-2);
    EXPECT_TRUE(waitFor([&] { return c.cycles.load() >= 1; }));
    EXPECT_TRUE(data.Stop());
}

TEST(ThreadData, StopDispatchesTheCallersEventsWhileTheWorkerEnds)
{
    int argc = 1;
    char name[] = "thread_data_test";
    char* argv[] = {name};
    QCoreApplication app(argc, argv);
    CThreadData data;
    Counter c;
    c.work = 300ms;
    data.IntervalMs = 1;
    ASSERT_TRUE(data.Start(c.proc(), nullptr));
    // Stop must meet the worker in the middle of its 300 ms of work, otherwise it would have
    // nothing to wait for.
    ASSERT_TRUE(waitFor([&] { return c.busy.load(); }));
    bool dispatched = false;
    // A zero timer fires only when events are dispatched. The test runs no event loop itself, so
    // the flag can only be set from inside Stop.
    QTimer::singleShot(0, [&] { dispatched = true; });
    EXPECT_TRUE(data.Stop());
    EXPECT_TRUE(dispatched);
}

TEST(ThreadData, DestroyingTheRecordEndsASleepingWorker)
{
    // Declared outside the block so that it outlives the record, whose destructor ends the worker
    // that uses it.
    Counter c;
    {
        CThreadData data;
        data.IntervalMs = -1;
        ASSERT_TRUE(data.Start(c.proc(), nullptr));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(c.cycles.load(), 0);
}
