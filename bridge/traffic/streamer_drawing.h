// The seismic streamer system's drawing on the chart: the streamer
// geometry points ("$PRTNS" C) as strings of points around the system's
// reference position, and the streamer positions ("$DNCN") as numbered
// outlines.  Chart positions only; the chart window projects and paints them
// in the dynamic pass, after the own past-track segment.
#pragma once

#include <array>
#include <vector>

#include "core/geodesy.h"
#include "sensors/received_routes.h"

namespace bridge {

inline constexpr int kStreamerStrings = 9;        // strings of the first format
inline constexpr int kStreamerStringPoints = 9;   // points per string
inline constexpr int kStreamerOutlines = 20;      // outlines of the second format
inline constexpr int kStreamerOutlinePoints = 5;  // points per outline

// When each format is shown.
struct StreamerShow {
    bool geometry = false;   // geometry counter running and the display category not Standard
    bool positions = false;  // positions counter running and the "User" button down
};

struct StreamerOutline {
    int number = 0;  // 1..20
    std::vector<core::GeoPoint> points;
};

struct StreamerShapes {
    // Each string's points in order (points without a range left out).
    std::vector<std::vector<core::GeoPoint>> strings;
    std::vector<StreamerOutline> outlines;
    bool empty() const { return strings.empty() && outlines.empty(); }
};

// The streamer inputs the drawing reads (`ParserPosA`, `ParserPosB`,
// `ParserPosPair`).
struct StreamerPoints {
    const std::array<double, sensors::kParserPoints>& a;
    const std::array<double, sensors::kParserPoints>& b;
    core::GeoPoint reference;
};

// The shapes to draw now.
StreamerShapes streamerShapes(const StreamerPoints& in, const StreamerShow& show);
inline StreamerShapes streamerShapes(const sensors::ProprietaryInputs& in, const StreamerShow& show)
{
    return streamerShapes(StreamerPoints{in.ParserPosA, in.ParserPosB, in.ParserPosPair}, show);
}

}  // namespace bridge
