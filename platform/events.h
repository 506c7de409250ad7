// Signalling events for threads: the replacement of the Win32 auto-reset
// and manual-reset events (mutex + condition variable).
//
// AutoResetEvent: set() wakes exactly one waiter, or, when nobody waits,
// stays signalled until the next wait() consumes it.  Several set() calls
// before a wait merge into one wake-up.
// ManualResetEvent: set() wakes every waiter and stays signalled until
// reset().
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class AutoResetEvent {
public:
    explicit AutoResetEvent(bool initiallySet = false) : signalled_(initiallySet) {}
    AutoResetEvent(const AutoResetEvent &) = delete;
    AutoResetEvent &operator=(const AutoResetEvent &) = delete;

    void set();
    void reset();
    // True when the event was signalled (and is consumed), false on time-out.
    // A negative (or more than a year long) time-out waits forever.
    bool wait(std::chrono::milliseconds timeout);
    void wait();
    // Current state without consuming it.
    bool isSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_;
};

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : signalled_(initiallySet) {}
    ManualResetEvent(const ManualResetEvent &) = delete;
    ManualResetEvent &operator=(const ManualResetEvent &) = delete;

    void set();
    void reset();
    // True when the event is signalled, false on time-out.  The state is
    // left unchanged.  A negative (or more than a year long) time-out waits
    // forever.
    bool wait(std::chrono::milliseconds timeout);
    void wait();
    bool isSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_;
};

}  // namespace platform
