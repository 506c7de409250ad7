// Keeping a test's thread (and the threads it starts meanwhile) to some of
// the machine's processors, as a program pinned with `taskset` runs.
#pragma once

#include <vector>

#include <sched.h>

namespace voldra_test {

// This thread runs on the given processors while the object lives.
class Affinity {
public:
    explicit Affinity(const std::vector<int>& processors)
    {
        CPU_ZERO(&saved_);
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int p : processors) CPU_SET(p, &set);
        ok_ = sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~Affinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
    Affinity(const Affinity&) = delete;
    Affinity& operator=(const Affinity&) = delete;
    bool ok() const { return ok_; }

private:
    cpu_set_t saved_;
    bool ok_ = false;
};

// The processors this thread may run on now.
inline std::vector<int> allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> out;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
    for (int p = 0; p < CPU_SETSIZE; ++p)
        if (CPU_ISSET(p, &set)) out.push_back(p);
    return out;
}

}  // namespace voldra_test
