/*
 * Exercises a system clock whose setter is gated by a switch and hands the time to a replaceable
 * call, and a fake clock that is moved by hand. The system clock's last test runs one setUtc
 * through three states, switched off, refused by the call and accepted, and reads the reason after
 * each.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

TEST(Clock, SystemClockRefusesToSetUnlessAllowed)
{
    platform::SystemClock clock;
    EXPECT_FALSE(clock.setUtc(clock.nowUtc()));
    const auto a = clock.tickMs();
    const auto b = clock.tickMs();
    // Two reads may fall in the same millisecond, so equal ticks pass; going backwards does not.
    EXPECT_LE(a, b);
}

TEST(Clock, FakeClockRecordsSets)
{
    platform::FakeClock clock;
    clock.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(clock.tickMs(), 1500);
    const auto t = clock.nowUtc() + std::chrono::hours(1);
    EXPECT_TRUE(clock.setUtc(t));
    EXPECT_EQ(clock.nowUtc(), t);
    EXPECT_EQ(clock.setCount(), 1);
}

// The system's call is replaced: the test never sets the machine's clock.
TEST(Clock, SystemClockSetsThroughItsCallAndTellsWhyItWasRefused)
{
    std::vector<timespec> calls;
    // Captured by reference, so a later assignment changes what the call returns: an errno value
    // refuses, 0 accepts.
    int answer = EPERM;
    platform::SystemClock clock(false, [&](const timespec& t) {
        calls.push_back(t);
        return answer;
    });
    const auto when =
        std::chrono::system_clock::time_point(std::chrono::seconds(1796126400)) + std::chrono::milliseconds(250);
    // Switched off: the call is not made.
    EXPECT_FALSE(clock.setUtc(when));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(clock.setFailure(), "setting the clock is switched off");
    // Switched on without the right: the system's reason.
    clock.setAllowSet(true);
    EXPECT_FALSE(clock.setUtc(when));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tv_sec, 1796126400);
    // The part beyond the whole second goes into nanoseconds: 250 ms * 1000000 = 250000000.
    EXPECT_EQ(calls[0].tv_nsec, 250000000);
    EXPECT_EQ(clock.setFailure(), std::strerror(EPERM));
    // With the right.
    answer = 0;
    EXPECT_TRUE(clock.setUtc(when));
    // A successful set clears the earlier reason.
    EXPECT_EQ(clock.setFailure(), "");
}
