// Navigation arithmetic shared by the overlays, route planning and
// monitoring, target handling and the record database: range and bearing,
// closest point of approach, the wheel-over geometry of a waypoint, antenna
// offsets, screen segment tests and the redraw rectangle.
#pragma once

#include "core/geodesy.h"
#include "core/geodesy_lib.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>

namespace core {

inline constexpr double kNmPerMetre = 0.00054;  // metres to NM
inline constexpr double kMetresPerSecondPerKnot = 0.51479;

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Screen conversion of a chart view (the overview view for the tests below).
class IScreenConverter {
public:
    virtual ~IScreenConverter() = default;
    virtual bool geoToScreen(const GeoPoint& geo, ScreenPoint& screen) const = 0;
    virtual bool screenToGeo(const ScreenPoint& screen, GeoPoint& geo) const = 0;
};

// Range (NM, along the rhumb line) and bearing (degrees in (0, 360], from a
// flat local plane) from `origin` to `target`.  Equal positions give 0 and 0.
void RangeBearing(double& range, double& bearing, const GeoPoint& target, const GeoPoint& origin);

// Closest point of approach of two vessels moving on straight courses
// (degrees) at constant speeds (knots).  TCPA in minutes (negative: already
// passed), CPA in NM.  With no relative motion TCPA is 0 and CPA the present
// separation.
void ComputeCpa(const GeoPoint& ownPos, float ownCourse, float ownSpeed, const GeoPoint& otherPos, float otherCourse,
                float otherSpeed, float& tcpa, float& cpa);

// --- Antenna offsets and ship outline -------------------------------------

// A distance (NM unless said otherwise) and an angle (radians).
struct PolarOffset {
    float distance = 0.0F;
    float angle = 0.0F;
    friend bool operator==(const PolarOffset&, const PolarOffset&) = default;
};

// The ship data used: bow values are metres aft of the bow, starboard values
// metres to starboard of the centreline (negative: port).
struct ShipDimensions {
    std::int16_t connBow = 0;     // "conn_bow"
    std::int16_t connStbd = 0;    // "conn_stbd"
    std::int16_t gpsBow1 = 0;     // "gps_bow1"
    std::int16_t gpsStbd1 = 0;    // "gps_stbd1"
    std::int16_t gpsBow2 = 0;     // "gps_bow2"
    std::int16_t gpsStbd2 = 0;    // "gps_stbd2"
    std::int16_t dptBow = 0;      // "dpt_bow"
    std::int16_t radarBow1 = 0;   // "radar_bow1"
    std::int16_t radarStbd1 = 0;  // "radar_stbd1"
    std::int16_t boatLength = 0;  // "boat_length"
    std::int16_t boatWidth = 0;   // "boat_width"
    bool pos1InUse = true;        // `Pos1InUse`
};

// `SensorOffset` indices.
enum SensorOffsetIndex : int {
    OffsetTransducer = 0,      // position sensor in use -> echo-sounder transducer
    OffsetConning = 1,         // position sensor in use -> conning position
    OffsetSensor2Conning = 2,  // position sensor 2 -> conning position
    OffsetRadar = 3,           // position sensor in use -> radar antenna in use
    OffsetMidship = 4,         // position sensor in use -> midship point
};

using SensorOffsets = std::array<PolarOffset, 5>;

struct ShipOutline {
    float fromBow = 0.0F;      // metres from the sensor to the bow
    float fromStern = 0.0F;    // metres from the sensor to the stern
    float toStarboard = 0.0F;  // metres from the sensor to the starboard side
    float toPort = 0.0F;       // metres from the sensor to the port side
    // From the sensor, distance NM and angle radians: bow tip, starboard
    // shoulder, starboard stern corner, port stern corner, port shoulder.
    std::array<PolarOffset, 5> points{};
};

void ComputeAntennaOffsets(const ShipDimensions& ship, SensorOffsets& offsets, ShipOutline& outline);

// --- Screen geometry -------------------------------------------------------

// Result codes of LineIntersection.
enum LineIntersectionResult : int {
    LinesCollinear = -2,
    LinesParallel = -1,
    SegmentsCross = 1,  // 0 <= s <= 1 and 0 <= u <= 1
    // Otherwise, by s (position on segment 1) and u (on segment 2):
    //            u < 0   0<=u<=1   u > 1
    //   s < 0      9        3        8
    //   0<=s<=1    5        1        4
    //   s > 1      7        2        6
};

// Intersection of the lines through segments (x1,y1)-(x2,y2) and
// (x3,y3)-(x4,y4).  `point`, when given, receives the intersection of the
// lines (truncated toward zero) unless the lines are parallel.
int LineIntersection(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                     std::int32_t y3, std::int32_t x4, std::int32_t y4, ScreenPoint* point);

// +1, -1 or 0: sign of (b - a) x (c - a).
int Orientation(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c);
// True when segment p1-p2 crosses segment p3-p4 (a touching end counts).
bool SegmentsIntersect(const ScreenPoint& p1, const ScreenPoint& p2, const ScreenPoint& p3, const ScreenPoint& p4);
// True when the screen segment p-q crosses a side of the chart rectangle with
// opposite corners corner1 and corner2, converted to the screen by `view`.
bool RectCrossesSegment(const ScreenPoint& p, const ScreenPoint& q, const GeoPoint& corner1, const GeoPoint& corner2,
                        const IScreenConverter& view);
// True when screen point p lies closer than maxDistanceNm (on the chart) to
// the screen segment a-b.
bool PointNearSegment(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& p, double maxDistanceNm,
                      const IScreenConverter& view);

// The redraw rectangle of the overlays, in screen pixels.
struct RedrawBox {
    std::int32_t BBoxMinLon = 0;  // left
    std::int32_t BBoxMinLat = 0;  // top
    std::int32_t BBoxMaxLon = 0;  // right
    std::int32_t BBoxMaxLat = 0;  // bottom
    bool BBoxValid = false;
};

// Grows the redraw rectangle by r, kept inside the screen.
void ExtendBoundingBox(RedrawBox& box, const ScreenRect& r, std::int32_t screenWidth, std::int32_t screenHeight);

// --- Wheel-over geometry of a route waypoint -------------------------------

// What the turn at one waypoint is computed from.
struct TurnInput {
    GeoPoint waypoint;
    double courseIn = 0.0;                  // degrees, of the leg arriving at the waypoint
    double courseOut = 0.0;                 // degrees, of the leg leaving it
    std::int32_t turn100 = 0;               // the waypoint's turn radius, 0.01 NM; 0: route default
    std::int32_t defaultTurn100 = 0;        // the route's default turn radius, 0.01 NM
    std::int32_t minimumTurn100 = 0;        // track-control minimum turn radius, 0.01 NM
    bool hasDelay = false;                  // a stop at the waypoint
    bool lastOfOpenRoute = false;           // the last waypoint of a route that is not a closed loop
    GeoPoint previousTurnEnd;               // turn end of the waypoint before
    std::optional<GeoPoint> nextWheelOver;  // wheel-over point of the next waypoint, when known
};

struct TurnResult {
    GeoPoint wheelOver;  // turn start on the incoming leg
    GeoPoint turnEnd;    // on the outgoing leg
    GeoPoint centre;
    bool noArc = false;
    bool deviation = false;  // a straight part failed the check (`TurnArcPending`)
    bool arcBuilt = false;   // the arc passed its checks (the waypoint-error panel may go)
};

// Deviation of a straight part: |bearing - course| greater than 10 and less
// than 350 degrees counts.
bool TurnDeviationCounts(double bearing, double course);

TurnResult ComputeWaypointTurn(const TurnInput& in);

// What CalcWaypointTurn needs from outside the route.
struct TurnContext {
    GeoPoint pickedPosition;          // the main window's picked chart position
    std::int32_t minimumTurn100 = 0;  // track-control minimum turn radius (0.01 NM)
    bool closedLoop = false;          // route kind 2
    bool* turnArcPending = nullptr;   // `TurnArcPending`, set when a check fails
    std::function<void()> hideWaypointErrorPanel;
};

// Recomputes the turn points of waypoint `index` of a route record with the
// fields `Count`, `DefTurn100` and `Wp[]` (each with `Pos`, `TurnStart`,
// `TurnEnd`, `TurnCentre` as {lon, lat}, `LegCourse`, `Turn100`, `Delay`,
// `NoArc`).  A next waypoint's wheel-over point counts as known when it is
// not (0, 0).
template <class Route>
void CalcWaypointTurn(Route& route, int index, const TurnContext& ctx)
{
    const int slotCount = static_cast<int>(std::size(route.Wp));
    const int count = static_cast<int>(route.Count);
    if (index < 0 || index > count || index >= slotCount) { return; }
    auto geo = [](const auto& p) { return GeoPoint{static_cast<EngineUnits>(p.lon), static_cast<EngineUnits>(p.lat)}; };
    auto put = [](auto& dst, const GeoPoint& p) {
        dst.lon = p.lon;
        dst.lat = p.lat;
    };
    auto& wp = route.Wp[index];
    if (index == 0) {
        put(wp.TurnEnd, geo(wp.Pos));
        return;
    }
    if (index == count) {
        put(wp.TurnStart, ctx.pickedPosition);
        return;
    }
    const auto& prev = route.Wp[index - 1];
    TurnInput in;
    in.waypoint = geo(wp.Pos);
    in.courseIn = static_cast<double>(prev.LegCourse);
    in.courseOut = static_cast<double>(wp.LegCourse);
    in.turn100 = static_cast<std::int32_t>(wp.Turn100);
    in.defaultTurn100 = static_cast<std::int32_t>(route.DefTurn100);
    in.minimumTurn100 = ctx.minimumTurn100;
    in.hasDelay = wp.Delay > 0;
    in.lastOfOpenRoute = !ctx.closedLoop && index == count - 1;
    in.previousTurnEnd = geo(prev.TurnEnd);
    if (index < count - 1 && index + 1 < slotCount) {
        const GeoPoint next = geo(route.Wp[index + 1].TurnStart);
        if (next != GeoPoint{}) { in.nextWheelOver = next; }
    }
    const TurnResult r = ComputeWaypointTurn(in);
    put(wp.TurnStart, r.wheelOver);
    put(wp.TurnEnd, r.turnEnd);
    put(wp.TurnCentre, r.centre);
    wp.NoArc = r.noArc ? 1 : 0;
    if (r.deviation && ctx.turnArcPending != nullptr) { *ctx.turnArcPending = true; }
    if (r.arcBuilt && ctx.hideWaypointErrorPanel) { ctx.hideWaypointErrorPanel(); }
}

}  // namespace core
