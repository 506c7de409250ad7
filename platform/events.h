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

class SignalEvent {
public:
    SignalEvent(const SignalEvent&) = delete;
    SignalEvent& operator=(const SignalEvent&) = delete;

    void set();
    void reset();
    // True when the event was signalled (an auto-reset event is consumed by
    // it), false on time-out.  A negative (or more than a year long)
    // time-out waits forever.
    bool wait(std::chrono::milliseconds timeout);
    void wait();
    // Current state, consuming nothing.
    bool isSet() const;

protected:
    SignalEvent(bool autoReset, bool initiallySet) : autoReset_(autoReset), signalled_(initiallySet) {}
    ~SignalEvent() = default;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    const bool autoReset_;
    bool signalled_;
};

class AutoResetEvent : public SignalEvent {
public:
    explicit AutoResetEvent(bool initiallySet = false) : SignalEvent(true, initiallySet) {}
};

class ManualResetEvent : public SignalEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : SignalEvent(false, initiallySet) {}
};

}  // namespace platform
