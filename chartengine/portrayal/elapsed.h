// Milliseconds of the steady clock since a time point (drawing timings).
#pragma once

#include <chrono>

namespace chartengine {

inline double msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace chartengine
