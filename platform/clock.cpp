#include "platform/clock.h"

#include <ctime>
#include <sys/time.h>

namespace platform {

std::chrono::system_clock::time_point SystemClock::nowUtc() const { return std::chrono::system_clock::now(); }

bool SystemClock::setUtc(std::chrono::system_clock::time_point t)
{
    if (!allowSet_) return false;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return settimeofday(&tv, nullptr) == 0;
}

std::int64_t SystemClock::tickMs() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace platform
