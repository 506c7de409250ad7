// The tide ports marked on the chart while the tide window shows: the port
// number (its place in the tides database) and the chart pixel of each mark,
// as listed at the last chart picture.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace bridge {

struct TideMark {
    std::int32_t port = 0;
    std::int32_t x = 0, y = 0;
    bool operator==(const TideMark&) const = default;
};

// The mark a click at a chart pixel falls on: within 10 pixels across and
// down, the first listed; none when the click is on no mark.
inline std::optional<TideMark> TideMarkAt(const std::vector<TideMark>& marks, std::int32_t x, std::int32_t y)
{
    for (const TideMark& m : marks)
        if (std::abs(m.x - x) <= 10 && std::abs(m.y - y) <= 10) return m;
    return std::nullopt;
}

}  // namespace bridge
