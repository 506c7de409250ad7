// The chart's safety functions: the records they hand on and the state a
// chart view keeps for them.
//
// Anti-grounding look-ahead (look_ahead.cpp): while the ship moves, a view's
// look-ahead worker searches the sector ahead of the own ship (course,
// speed, look-ahead time and sector) for dangers with the engine's safety
// check, keeps the dangers as highlights and the sector as the check area,
// and reports the danger and special-area lists through the owner callback
// (code 4).  Route check (route_check.cpp): the view's route-check worker
// checks queued leg corridors and turn areas and reports per leg (code 5).
// Danger highlights (danger_highlights.cpp): the highlights drawn over the
// chart inside the check area.
//
// What is a danger is the engine's (chartengine/safety_check.h): the same
// hazard rule the chart's portrayal uses.  A check the engine refuses (area
// too large, no chart in all or part of the area, a failed call) or one that ran out of
// time is never reported as clear: it gives a check-impossible entry
// (class kCheckImpossibleClass) whose Reason names why.
//
// The workers never touch the main thread's objects: they store under the
// view's locks and post the owner callback to the main thread's event loop.
#pragma once

#include "chartengine/interfaces.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace chartengine {
class SafetyCheckSearch;
class SafetyCheckFilter;
}  // namespace chartengine

namespace chart {

class MapView;
class CThreadData;

using chartengine::GeoDatabasePtr;
using chartengine::GeoPoint;
using chartengine::ObjectId;

inline constexpr std::int32_t kCheckImpossibleClass = -27000;
// The reasons a check-impossible entry gives.
inline constexpr const char* kReasonAreaTooLarge = "area too large";
inline constexpr const char* kReasonNoChart = "no chart";
inline constexpr const char* kReasonPartlyNoChart = "partly no chart";
inline constexpr const char* kReasonFailed = "chart engine failure";
inline constexpr const char* kReasonTimeOut = "time-out, check incomplete";

// One danger found by the look-ahead or the route check.
struct TDangerObject {
    chartengine::ObjectId ObjectId{};  // all zero in a check-impossible entry
    std::string DatabaseName;          // the chart database that holds the object
    std::int32_t ClassCode = -1;       // S-57 class code; kCheckImpossibleClass: check impossible
    std::uint8_t IsDanger = 0;         // danger list (1) or special-area list (0)
    std::uint8_t IsArea = 0;
    std::uint8_t Ended = 0;       // DATEND (else PEREND) before now
    std::uint8_t NotStarted = 0;  // DATSTA (else PERSTA) after now
    std::string DepthText;        // depth or clearance
    double FoundTime = 0.0;       // TDateTime
    std::int32_t LegId = -1;      // route-check leg; -1 in the look-ahead
    std::uint8_t LegFlag = 0;     // route-check area kind: 1 turn area, 0 leg corridor
    std::string Reason;           // why a check was impossible
};

// A reference to one chart object: its database and id.
struct MapObjectRecord {
    GeoDatabasePtr database;
    chartengine::ObjectId id{};
    // Marks a failed engine call inside a search (no database, id of 16
    // bytes 0x09).
    static MapObjectRecord errorMarker();
    bool isErrorMarker() const;
    friend bool operator==(const MapObjectRecord&, const MapObjectRecord&) = default;
};

// One area of a route leg to check: the leg corridor (LegFlag 0, 4 points)
// or the turn area at the leg's first waypoint (LegFlag 1, up to 7 points).
struct TRouteCheckLeg {
    std::int32_t LegId = 0;
    std::uint8_t LegFlag = 0;
    std::array<GeoPoint, 7> Points{};
    std::int32_t PointCount = 0;
};

// The current time as TDateTime (days since 30 December 1899, local time).
double nowDateTime();

// Fills a record from the object's database: class, area, depth text,
// start and end dates.  Only ObjectId and DatabaseName when the object
// cannot be fetched.
void FillDangerObject(TDangerObject& record, const MapObjectRecord& object, double now);
// The depth text of an object ("%.3g", "%.3g to %.3g", "-%.3g" for a
// clearance), empty when it has none.
std::string DepthTextOf(const chartengine::IGeoObject& object);

// The state of a view's safety functions.  DangerLock guards the ship
// fields, HighlightList, DangerList, AreaList and CheckArea; RouteLegLock the
// queued legs; RouteResultLock the route results.  No two are held together.
struct SafetyState {
    mutable std::mutex DangerLock;
    GeoPoint ShipPos{};
    double ShipLonDeg = 0, ShipLatDeg = 0, ShipCourse = 0, ShipSpeed = 0;
    std::int32_t ShipGiven = 0;
    std::int32_t AutoFollow = 0;
    std::vector<GeoPoint> CheckArea;
    std::vector<MapObjectRecord> HighlightList;
    std::vector<TDangerObject> DangerList, AreaList;

    std::atomic<double> MinSpeed{2.0};
    std::atomic<bool> SkipNonEnc{false};
    // Searches the look-ahead worker made.
    std::atomic<std::int32_t> Searches{0};

    std::mutex RouteLegLock;
    std::vector<TRouteCheckLeg> RouteLegs;
    std::mutex RouteResultLock;
    std::vector<TDangerObject> RouteDangerList, RouteAreaList;
    // The longest a route check may take; legs not searched by then are
    // reported as incomplete.
    std::atomic<std::int32_t> RouteCheckTimeLimitMs{30000};
    std::atomic<std::int32_t> RouteChecksDone{0};

    // Alive while the view is: queued owner calls check it first.
    std::shared_ptr<int> life = std::make_shared<int>(0);
};

// The main thread's hand-over after a look-ahead report (owner callback
// code 4 of the view that runs the look-ahead): the view's danger and area
// lists are swapped into the caller's, and its highlights and check area are
// copied to the other view (the main chart view), when given.  True when the
// chart is to be redrawn: dangers were listed now or before.
bool TakeLookAheadResults(MapView& lookAheadView, MapView* otherView, std::vector<TDangerObject>& dangers,
                          std::vector<TDangerObject>& areas);

// The worker side of the safety functions (they run on the view's
// look-ahead and route-check workers).
struct SafetyWorkers {
    static void LookAheadThreadProc(MapView* view, CThreadData& data);
    static void RouteCheckThreadProc(MapView* view, CThreadData& data);

    // What one area gave: object references (dangers; special areas) and
    // the reasons of every part that could not be checked.
    struct AreaResult {
        std::vector<MapObjectRecord> dangers, areas;
        std::vector<std::string> impossible;
        bool abandoned = false;  // the worker was stopped meanwhile
    };
    // Searches every database of the view (but the non-ENC ones when the view
    // skips them) inside the polygon.  With a deadline, the databases left
    // when it passes are not searched and the result says "time-out".
    static AreaResult SearchArea(MapView& view, CThreadData& data, chartengine::SafetyCheckSearch& search,
                                 const std::shared_ptr<chartengine::SafetyCheckFilter>& filter,
                                 const std::vector<GeoPoint>& polygon, const GeoPoint* position,
                                 const std::chrono::steady_clock::time_point* deadline);
    // Records of the references (FillDangerObject), made without any lock.
    static std::vector<TDangerObject> Records(const std::vector<MapObjectRecord>& refs, std::uint8_t isDanger,
                                              double now);
};

}  // namespace chart
