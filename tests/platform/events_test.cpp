/*
 * Checks the two kinds of event under real threads: one lets a single waiter through per signal
 * and clears itself, the other stays set until it is reset. Waiters count themselves in an atomic,
 * and the tests compare that count with the signals given. Short sleeps let the threads reach
 * their waits before the next signal.
 */
#include "platform/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::AutoResetEvent;
using platform::ManualResetEvent;

TEST(AutoResetEvent, TimesOutWhenNotSetAndConsumesASignal)
{
    AutoResetEvent ev;
    EXPECT_FALSE(ev.wait(20ms));
    ev.set();
    ev.set();  // merged with the first
    EXPECT_TRUE(ev.isSet());
    EXPECT_TRUE(ev.wait(0ms));
    EXPECT_FALSE(ev.isSet());
    EXPECT_FALSE(ev.wait(10ms));

    ev.set();
    ev.reset();
    EXPECT_FALSE(ev.wait(0ms));

    AutoResetEvent initially(true);
    EXPECT_TRUE(initially.wait(0ms));
    EXPECT_FALSE(initially.wait(0ms));
}

TEST(AutoResetEvent, WakesOneWaiterPerSignal)
{
    AutoResetEvent ev;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (ev.wait(2000ms)) ++woken;
        });
    std::this_thread::sleep_for(50ms);
    ev.set();
    std::this_thread::sleep_for(100ms);
    // The 100 ms before this give a wrongly released second waiter time to show up in the count.
    EXPECT_EQ(woken.load(), 1);
    ev.set();
    // Polls for at most 200 * 5 ms = 1 s, so the third signal is not merged with one still
    // unconsumed.
    for (int i = 0; i < 200 && woken.load() < 2; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(woken.load(), 2);
    ev.set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_FALSE(ev.isSet());
}

TEST(AutoResetEvent, ForeverAndHugeTimeOutsWaitForTheSignal)
{
    AutoResetEvent ev;
    std::thread setter([&] {
        std::this_thread::sleep_for(30ms);
        ev.set();
        // The pause lets the first wait consume its signal; two merged sets would leave the second
        // wait with nothing.
        std::this_thread::sleep_for(30ms);
        ev.set();
    });
    ev.wait();
    // Added to the current time, this maximum would overflow a deadline, so the wait has to handle
    // it without computing one naively.
    EXPECT_TRUE(ev.wait(std::chrono::milliseconds::max()));
    setter.join();
}

TEST(ManualResetEvent, StaysSetAndReleasesEveryWaiter)
{
    ManualResetEvent ev;
    EXPECT_FALSE(ev.wait(10ms));
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (ev.wait(5000ms)) ++woken;
        });
    std::this_thread::sleep_for(30ms);
    ev.set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 4);
    EXPECT_TRUE(ev.isSet());
    EXPECT_TRUE(ev.wait(0ms));
    // Has no time-out and returns because the event is still set; after a reset it would block.
    ev.wait();
    ev.reset();
    EXPECT_FALSE(ev.wait(0ms));
    EXPECT_TRUE(ManualResetEvent(true).wait(0ms));
}
