/*
 * Reads the system's wall clock and monotonic counter, and sets the wall clock through a
 * replaceable call whose errno value setUtc turns into its result and failure text.
 */
#include "platform/clock.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform {

int SystemClock::setRealTime(const timespec& t) { return clock_settime(CLOCK_REALTIME, &t) == 0 ? 0 : errno; }

std::chrono::system_clock::time_point SystemClock::nowUtc() const { return std::chrono::system_clock::now(); }

bool SystemClock::setUtc(std::chrono::system_clock::time_point t)
{
    if (!allowSet_) {
        failure_ = "setting the clock is switched off";
        return false;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    // An empty setTime_ counts as a refusal, with the text for EPERM.
    const int error = setTime_ ? setTime_(ts) : EPERM;
    failure_ = error == 0 ? std::string() : std::string(std::strerror(error));
    return error == 0;
}

std::int64_t SystemClock::tickMs() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace platform
