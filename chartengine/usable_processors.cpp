/*
 * Computes a thread limit from two sources, the affinity mask and the cgroup CPU quotas, and takes
 * the smaller. usableProcessors counts the mask, then cgroupQuota looks up the process's group and
 * reads cpu.max there and in each group above, with processorsOfQuota turning each text into a
 * number. A file that cannot be opened reads as an empty line and so counts as no quota. Nothing
 * is cached, so a later call sees changed limits.
 */
#include "chartengine/usable_processors.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <thread>

#include <sched.h>

namespace chartengine {

namespace {

bool readNumber(std::string_view text, unsigned long long& out)
{
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

// The lowest quota of the process's cgroup (v2) and the groups above it,
// in processors; 0 when none has one.
std::size_t cgroupQuota()
{
    std::ifstream in("/proc/self/cgroup");
    std::string line, group;
    while (std::getline(in, line))
        if (line.rfind("0::", 0) == 0) {
            group = line.substr(3);
            break;
        }
    if (group.empty() || group.front() != '/') return 0;
    // A group name never climbs out of the hierarchy.
    if (group.find("/..") != std::string::npos) return 0;
    std::size_t lowest = 0;
    for (;;) {
        const std::size_t n = processorsOfQuota(firstLine("/sys/fs/cgroup" + (group == "/" ? "" : group) + "/cpu.max"));
        if (n > 0) lowest = lowest == 0 ? n : std::min(lowest, n);
        if (group == "/") break;
        const auto slash = group.find_last_of('/');
        // "/a/b" is followed by "/a", then "/". The slash at position 0 must give "/" and not an
        // empty string, or the exit test above would never match.
        group = slash == 0 ? "/" : group.substr(0, slash);
    }
    return lowest;
}

}  // namespace

std::size_t processorsOfQuota(std::string_view cpuMax)
{
    while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' ')) cpuMax.remove_suffix(1);
    const auto space = cpuMax.find(' ');
    if (space == std::string_view::npos) return 0;
    unsigned long long quota = 0, period = 0;
    if (!readNumber(cpuMax.substr(0, space), quota) || !readNumber(cpuMax.substr(space + 1), period) || period == 0 ||
        quota == 0)
        return 0;
    return std::size_t(std::max<unsigned long long>(1, (quota + period - 1) / period));
}

std::size_t usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The kernel refuses a set smaller than its own mask; the fallback count may be 0 when
    // unknown, hence the floor of 1 below.
    std::size_t n = sched_getaffinity(0, sizeof set, &set) == 0 ? std::size_t(CPU_COUNT(&set))
                                                                : std::size_t(std::thread::hardware_concurrency());
    n = std::max<std::size_t>(n, 1);
    if (const std::size_t quota = cgroupQuota(); quota > 0) n = std::min(n, quota);
    return n;
}

}  // namespace chartengine
