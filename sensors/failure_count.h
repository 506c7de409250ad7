// Failures that a component caught and went on from (a handler that threw,
// a record that could not be stored, a send that failed): counted, the last
// one kept as text, and logged at the 1st, 2nd, 4th, 8th ... so that a
// repeating fault is seen without flooding the log.  Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

namespace sensors {

class FailureCount {
public:
    // Counts one failure of `where`; call from a catch block.  e: the
    // exception when it is a std::exception, else null.
    void note(const char* where, const std::exception* e) noexcept;

    std::uint32_t count() const { return count_.load(); }
    // "where: what" of the last failure; empty before the first.
    std::string last() const;

private:
    std::atomic<std::uint32_t> count_{0};
    mutable std::mutex lock_;
    std::string last_;
};

}  // namespace sensors
