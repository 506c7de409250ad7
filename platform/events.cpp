#include "platform/events.h"

namespace platform {

namespace {

// Time-outs longer than this are waited as "forever": adding them to the
// steady clock would overflow.
constexpr std::chrono::milliseconds kForeverThreshold = std::chrono::hours(24 * 365);

bool waitsForever(std::chrono::milliseconds timeout)
{
    return timeout.count() < 0 || timeout >= kForeverThreshold;
}

}  // namespace

void AutoResetEvent::set()
{
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

void AutoResetEvent::reset()
{
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool AutoResetEvent::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    if (waitsForever(timeout))
        cv_.wait(lock, [this] { return signalled_; });
    else if (!cv_.wait_for(lock, timeout, [this] { return signalled_; }))
        return false;
    signalled_ = false;
    return true;
}

void AutoResetEvent::wait()
{
    wait(std::chrono::milliseconds(-1));
}

bool AutoResetEvent::isSet() const
{
    std::lock_guard lock(mutex_);
    return signalled_;
}

void ManualResetEvent::set()
{
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_all();
}

void ManualResetEvent::reset()
{
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool ManualResetEvent::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    if (waitsForever(timeout)) {
        cv_.wait(lock, [this] { return signalled_; });
        return true;
    }
    return cv_.wait_for(lock, timeout, [this] { return signalled_; });
}

void ManualResetEvent::wait()
{
    wait(std::chrono::milliseconds(-1));
}

bool ManualResetEvent::isSet() const
{
    std::lock_guard lock(mutex_);
    return signalled_;
}

}  // namespace platform
