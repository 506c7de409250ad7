/*
 * Builds an event from a flag under a mutex and a condition variable that wakes the threads
 * waiting for it. set() raises the flag, and wait() sleeps until it is up.
 */
#include "platform/events.h"

namespace platform {

namespace {

// Time-outs longer than this are waited as "forever": adding them to the
// steady clock would overflow.
constexpr std::chrono::milliseconds kForeverThreshold = std::chrono::hours(24 * 365);

bool waitsForever(std::chrono::milliseconds timeout) { return timeout.count() < 0 || timeout >= kForeverThreshold; }

}  // namespace

void SignalEvent::set()
{
    {
        // Changing the flag under the mutex keeps a waiter from missing it between its test and
        // its sleep.
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    if (autoReset_)
        cv_.notify_one();
    else
        cv_.notify_all();
}

void SignalEvent::reset()
{
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool SignalEvent::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    const auto signalled = [this] { return signalled_; };
    if (waitsForever(timeout))
        cv_.wait(lock, signalled);
    else if (!cv_.wait_for(lock, timeout, signalled))
        return false;
    // The lock is still held here, so one set() lets a single waiter through.
    if (autoReset_) signalled_ = false;
    return true;
}

void SignalEvent::wait() { wait(std::chrono::milliseconds(-1)); }

bool SignalEvent::isSet() const
{
    std::lock_guard lock(mutex_);
    return signalled_;
}

}  // namespace platform
