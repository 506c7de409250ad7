// The operator's navigation tools over the chart: the range-and-bearing line
// with its range circle and cross bearing, the lines kept with the middle
// button, the two electronic bearing lines and variable range markers, and
// the rubber bands of the route, line or area being drawn or edited.
//
// The tool state keeps chart positions; buildToolDrawing() turns it, through
// the view's projection, into screen primitives for one paint (the window
// side draws them), so nothing here depends on a widget.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "core/navgeometry.h"
#include "routes/route_record.h"

namespace bridge {

struct KeptBearingLine {
    core::GeoPoint start;
    core::GeoPoint end;
};

struct BearingTool {
    bool on = false;        // `BearingBtn` down
    bool anchored = false;  // `TForm1.BearingAnchored`: starts at the anchor, not the own ship
    bool frozen = false;    // `TForm1.BearingFrozen`: the end is held
    core::GeoPoint anchorGeo;
    core::GeoPoint endGeo;  // `TForm1.BearingEndGeo`
    std::string crossText;  // the cross panel's edit box (`edCross`)
    bool crossPanelShown = false;
    // Newest first; slots without a line are empty.
    std::array<std::optional<KeptBearingLine>, 3> kept;

    // Keeps the current anchored line (slot 0), dropping the oldest.
    void keepLine(const core::GeoPoint& start, const core::GeoPoint& end);
};

// An electronic bearing line or a variable range marker.
struct MarkerTool {
    bool shown = false;
    double value = 0;     // EBL: bearing, degrees true; VRM: range, NM
    bool offset = false;  // starts at `origin` instead of the own ship
    core::GeoPoint origin;
};

// The cross bearing typed in the cross panel: the reciprocal of a bearing
// 1..360.  Nothing for 0, text that is not a number, or above 360 (`clear`
// is then set: the box is emptied).
std::optional<double> crossBearingReciprocal(const std::string& text, bool* clear = nullptr);

// End of the cross bearing: from `anchor` along the reciprocal of the typed
// bearing, as far as `cursor` is from `anchor`, and at least `leastNm` (the
// pointer still on the anchor, as it is right after the anchoring click,
// would leave no line to see).
core::GeoPoint crossBearingEnd(const core::GeoPoint& anchor, const core::GeoPoint& cursor, double reciprocalDeg,
                               double leastNm = 0.0);

// The least length of a cross bearing on the screen, pixels.
inline constexpr double kCrossBearingLeastPixels = 120.0;

struct ToolPrimitive {
    enum class Kind { Line, Circle, Dot, Text, Polyline };
    enum class Style { Solid, Dash, Dot, DashDot, DashDotDot };
    Kind kind = Kind::Line;
    Style style = Style::Solid;
    int width = 1;
    int colour = 25;  // overlay colour entry
    core::ScreenPoint a;
    core::ScreenPoint b;
    int radius = 0;
    std::string text;
    std::vector<core::ScreenPoint> points;
};

// What one paint of the tools needs besides the tool state.
struct ToolScene {
    const core::IScreenConverter* view = nullptr;
    core::GeoPoint ownPos;
    double ownHeading = 0;
    double rotation = 0;  // `TForm1.DrawnRotation`
    double pixelsPerNm = 0;
    int zoomStep = 10;
    core::ScreenPoint cursor;  // `CursorChartPos`
    core::GeoPoint cursorGeo;
    // Rubber bands.
    const routes::R_typ* route = nullptr;  // `CurRoute`
    int routeMode = 0;
    int lineKind = 0;
    core::GeoPoint anchorGeo;
    int movingWaypoint = -1;     // index of the waypoint being dragged
    bool twoPointShape = false;  // a line tool shape or the limited area from the anchor
    int lineColour = 1;          // colour code: overlay entry code - 1
    const std::vector<core::ScreenPoint>* linePoints = nullptr;  // `ObjScreenPts` of an edited line
    // The streamer system's bearing line ("$POBLN"): drawn while shown, at
    // this angle relative to the heading.
    bool streamerLine = false;
    double streamerAngle = 0;
};

struct ToolDrawing {
    std::vector<ToolPrimitive> items;
    core::ScreenRect bounds{};  // the drawn items' rectangle
    bool any() const { return !items.empty(); }
};

// Screen end of a line `length` pixels from `origin` along `bearingDeg` as
// drawn with the chart rotated by `rotationDeg`.
core::ScreenPoint screenAlong(const core::ScreenPoint& origin, double bearingDeg, double rotationDeg, double length);

// The turns next to the cursor of a route being drawn (the next point at
// the cursor, after `routeMode` points) or of a waypoint being moved (index
// `movingWaypoint` at the cursor), computed as they would be built: true
// when one of them cannot be built ("Invalid turn !").  False for a route
// in neither state.
bool RubberBandTurnInvalid(const routes::R_typ& route, int routeMode, int movingWaypoint, const core::GeoPoint& cursor);

ToolDrawing buildToolDrawing(BearingTool& bearing, const std::array<MarkerTool, 2>& ebl,
                             const std::array<MarkerTool, 2>& vrm, const ToolScene& scene);

}  // namespace bridge
