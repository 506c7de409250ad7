/*
 * Counts failures under an atomic counter and keeps the latest text under a mutex.
 */
#include "sensors/failure_count.h"

#include <QtGlobal>

namespace sensors {

void FailureCount::note(const char* where, const std::exception* e) noexcept
{
    const std::uint32_t n = count_.fetch_add(1) + 1;
    const char* what = e ? e->what() : "unknown exception";
    try {
        std::lock_guard guard(lock_);
        last_ = std::string(where) + ": " + what;
    } catch (const std::exception&) {
        // No memory for the text: the count still tells.
    }
    // Only powers of two pass: 4 & 3 is 0 and logs, 6 & 5 is 4 and does not.
    if ((n & (n - 1)) == 0) qWarning("%s failed (%u so far): %s", where, unsigned(n), what);
}

std::string FailureCount::last() const
{
    std::lock_guard guard(lock_);
    return last_;
}

}  // namespace sensors
