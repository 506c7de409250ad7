// The PC clock behind an interface: the sensor layer sets the system time
// from sentence times, which only the real clock may do, and only when a
// setting allows it and the process is permitted.  Tests use FakeClock.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace platform {

class IClock {
public:
    virtual ~IClock() = default;
    // Current UTC time.
    virtual std::chrono::system_clock::time_point nowUtc() const = 0;
    // Sets the PC clock to the given UTC time; false when not allowed or refused.
    virtual bool setUtc(std::chrono::system_clock::time_point t) = 0;
    // Why the last setUtc was refused, in words; empty after a success.
    virtual std::string setFailure() const { return {}; }
    // Monotonic milliseconds for tick arithmetic (GetTickCount).
    virtual std::int64_t tickMs() const = 0;
};

// The operating system's clock.  Setting it needs the setting `allowSet`
// (off by default) and the right to do so; otherwise setUtc returns false.
class SystemClock final : public IClock {
public:
    // The call that sets the system's real-time clock: 0 or an errno value.
    using SetTimeCall = std::function<int(const timespec&)>;
    // The system's own call (clock_settime of CLOCK_REALTIME).
    static int setRealTime(const timespec& t);

    explicit SystemClock(bool allowSet = false, SetTimeCall setTime = setRealTime)
        : allowSet_(allowSet), setTime_(std::move(setTime))
    {}
    std::chrono::system_clock::time_point nowUtc() const override;
    bool setUtc(std::chrono::system_clock::time_point t) override;
    std::string setFailure() const override { return failure_; }
    std::int64_t tickMs() const override;
    void setAllowSet(bool allow) { allowSet_ = allow; }
    bool allowSet() const { return allowSet_; }

private:
    bool allowSet_;
    SetTimeCall setTime_;
    std::string failure_;
};

// A clock for tests: time moves only when told to; setUtc is recorded.
class FakeClock final : public IClock {
public:
    std::chrono::system_clock::time_point nowUtc() const override { return now_; }
    bool setUtc(std::chrono::system_clock::time_point t) override
    {
        ++setCount_;
        lastSet_ = t;
        if (acceptSet_) now_ = t;
        return acceptSet_;
    }
    std::string setFailure() const override { return acceptSet_ ? std::string() : refusal_; }
    std::int64_t tickMs() const override { return tick_; }

    void setNow(std::chrono::system_clock::time_point t) { now_ = t; }
    void advance(std::chrono::milliseconds d)
    {
        now_ += d;
        tick_ += d.count();
    }
    // Refused sets give `why` as their reason.
    void setAcceptSet(bool accept, std::string why = "Operation not permitted")
    {
        acceptSet_ = accept;
        refusal_ = std::move(why);
    }
    int setCount() const { return setCount_; }
    std::chrono::system_clock::time_point lastSet() const { return lastSet_; }

private:
    std::chrono::system_clock::time_point now_{};
    std::chrono::system_clock::time_point lastSet_{};
    std::int64_t tick_ = 0;
    int setCount_ = 0;
    bool acceptSet_ = true;
    std::string refusal_;
};

}  // namespace platform
