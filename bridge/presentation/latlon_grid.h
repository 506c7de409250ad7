// The latitude scale bar and the latitude/longitude grid of the main chart:
// which lines, bar segments, labels and frames to draw for a view, in screen
// pixels of that view.  Computed when the overlay is painted, through the
// view's projection; every loop runs an integer count fixed before it
// starts, so a degenerate view draws little or nothing.
#pragma once

#include "core/navgeometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bridge {

// Grid units: 1/18000 degree (300 units = one minute of arc).
inline constexpr std::int64_t kGridUnitsPerDegree = 18000;
inline constexpr std::int64_t kGridQuarterCircle = 1620000;
inline constexpr std::int64_t kGridHalfCircle = 3240000;
inline constexpr std::int64_t kGridFullCircle = 6480000;

// The step table (grid units).
inline constexpr int kGridSteps = 28;
extern const std::int64_t kGridStepUnits[kGridSteps];

// The label of an angle in grid units (either sign, no hemisphere letter):
// format 0 "%d %04.1f'", 1 "%d %02.0f'", 2 "%d"; empty for a format of 3 or
// more and beyond `maxDegrees` (latitudes: 81, so none from 82 degrees on;
// longitudes are labelled up to 180).
std::string FormatGridLabel(std::int64_t value, int format, int maxDegrees = 81);
// The label format of a step index.
int gridLabelFormat(int stepIndex);

// The step index for a visible extent (grid units): the first step not
// smaller than extent / parts among the first `choices`, else index `choices`.
int gridStepIndex(double extent, int parts, int choices);

struct GridInput {
    // The visible area in degrees (ViewAreaNrm).
    double west = 0, south = 0, east = 0, north = 0;
    core::ScreenRect area;  // MapRect
    int zoomStep = 0;
    double rotation = 0;  // degrees, 0 north-up
    // The grid entry of the chart list ticked, the display base not chosen
    // and the chart north-up.
    bool gridOn = false;
};

// Colour of a grid item: an overlay colour entry, or the window colour.
inline constexpr int kGridWindowColour = -1;

struct GridLine {
    core::ScreenPoint a, b;
    int colour = 35;
    int width = 1;  // a bar segment is 6 pixels wide (x .. x + 5)
};

struct GridLabel {
    core::ScreenPoint at;  // top left of the text
    std::string text;
};

struct GridRect {
    core::ScreenRect rect;
    int colour = 35;
};

struct GridDrawing {
    std::vector<GridLine> bar;    // the scale bar's segments
    std::vector<GridLine> lines;  // bar frame, parallels, meridians, ticks
    std::vector<GridLabel> labels;
    std::vector<GridRect> frames;
    int latStepIndex = -1;
    int lonStepIndex = -1;
    bool empty() const { return bar.empty() && lines.empty(); }
};

// `DrawLatLonGrid`: what to draw for the view.
GridDrawing DrawLatLonGrid(const GridInput& in, const core::IScreenConverter& view);

}  // namespace bridge
