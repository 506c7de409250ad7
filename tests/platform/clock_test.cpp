#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, SystemClockRefusesToSetUnlessAllowed)
{
    platform::SystemClock clock;
    EXPECT_FALSE(clock.setUtc(clock.nowUtc()));
    const auto a = clock.tickMs();
    const auto b = clock.tickMs();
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
