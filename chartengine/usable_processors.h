// How many processors this process may keep busy at once: the work that is
// split over threads (a picture's drawing, an import's readers, an exchange
// set's file checks) starts no more threads than that.
#pragma once

#include <cstddef>
#include <string_view>

namespace chartengine {

// The processors of the calling thread's affinity mask, fewer where the
// process's cgroup (or one above it) has a CPU quota ("cpu.max") worth
// fewer processors.  At least 1.
std::size_t usableProcessors();

// The processors a cgroup's "cpu.max" text is worth ("QUOTA PERIOD" in
// microseconds, rounded up: "150000 100000" is 2): 0 for no quota ("max
// ...") and for text that is not a quota.
std::size_t processorsOfQuota(std::string_view cpuMax);

}  // namespace chartengine
