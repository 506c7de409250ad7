// Loading a stored route into the in-memory route: the points read from the
// record database fill the waypoint and critical-point slots, the first point
// gives the route defaults and the safety-depth stamp, great-circle legs are
// expanded into rhumb-line waypoints when asked, a route loaded reversed is
// turned end for end, a route loaded behind existing waypoints is joined to
// them, and the critical points are placed from their reference waypoints.
//
// The drawing pass that reads the route's points drives the loader: one
// `addPoint` per point in stored order, then `finish`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "records/records.h"
#include "routes/route_record.h"

namespace records {
class ObjectDatabase;
}

namespace routes {

// Stored point offsets of a route point (bytes from the record start).
namespace route_point {
inline constexpr int kLane = 20;       // waypoint lane; critical point: distance from its waypoint
inline constexpr int kReference = 22;  // critical point: its waypoint; point 1: the safety-depth stamp
inline constexpr int kDelay = 24;
inline constexpr int kTurn = 26;
inline constexpr int kCheckMarks = 28;
inline constexpr int kSpeed = 30;
inline constexpr int kLegType = 32;
inline constexpr int kWarnMode = 34;    // point 1: the route's default lane
inline constexpr int kWarnAmount = 36;  // point 1: the route's default speed
}  // namespace route_point

// What the load takes from the settings.
struct RouteLoadSettings {
    std::int16_t defaultTurn100 = 0;  // "wp_turn_std"
    std::int16_t defaultLane100 = 0;  // "wp_index_std"
    std::int16_t defaultSpeed10 = 0;  // "wp_spd_std"
    std::int16_t safetyDepth = 0;     // metres, the views' safety contour
    bool agWorld = false;             // "ag_world"
};

struct RouteLoadOptions {
    bool storedOrder = true;          // false: loaded reversed ("Retour")
    bool expandGreatCircles = false;  // a route chosen in the picker
};

struct RouteLoadReport {
    std::vector<std::string> warnings;  // shown to the operator
    bool cutAt500 = false;              // waypoints beyond 500 were not loaded
    bool drawObjectsOnce = false;       // a great-circle leg was expanded
    int droppedCriticalPoints = 0;
};

// Index of the waypoint among the first `countBefore` of `route` nearest to
// `pos` (geodesic; the earlier one on a tie) when it lies within 0.2 NM;
// -1 otherwise, and always -1 for a route without an id.
int NearestWaypoint(const R_typ& route, const core::GeoPoint& pos, int countBefore);

class RouteLoader {
public:
    // Starts a load into `route`.  With `Joining` set the loaded points go
    // behind the waypoints the route has; otherwise the route's slots are
    // emptied first.
    RouteLoader(R_typ& route, const RouteLoadSettings& settings, const RouteLoadOptions& options);

    // One stored point (waypoints 1..n, critical points 501..549) and its note.
    void addPoint(const records::DbPoint& point, const std::string& note);
    // Reverses, joins and places the critical points; clears `LoadPending`.
    RouteLoadReport finish();

private:
    void addWaypoint(const records::DbPoint& point, const std::string& note);
    void addCriticalPoint(const records::DbPoint& point, const std::string& note);
    void expandGreatCircle(const WP_typ& from, const core::GeoPoint& to);
    void reverseLoaded();
    void join();
    void placeCriticalPoints();

    R_typ& route_;
    RouteLoadSettings settings_;
    RouteLoadOptions options_;
    RouteLoadReport report_;
    int countBefore_ = 0;
    int cpBefore_ = 0;
    bool sawFirstPoint_ = false;
    // Stored 0-based waypoint index of each loaded slot (-1 for generated points).
    std::vector<int> storedIndex_;
};

// Reads every point (waypoints and critical points, however many batches)
// and note of the stored route `route.Id` and loads them into `route`, then
// recomputes the turn geometry of every waypoint.  The load works on a copy:
// when the stored route has no points or a read fails, `route` is left as it
// was and false comes back with `error`.
bool LoadStoredRoute(records::ObjectDatabase& db, R_typ& route, const RouteLoadSettings& settings,
                     const RouteLoadOptions& options, RouteLoadReport& report, std::string* error = nullptr);

// Recomputes the turn points of every waypoint (first to last), as after
// any change of positions, radii or delays.
void RecomputeTurns(R_typ& route, std::int32_t minimumTurn100 = 0);

// Makes a route ready to be drawn and monitored, whichever way it came into
// its slot (loaded, drawn, made of the bearing line, received, restarted):
// the route defaults it lacks (0) taken from the settings, every leg's
// length and course, and every waypoint's turn (wheel-over point, end of
// turn, centre).
void PrepareRoute(R_typ& route, const RouteLoadSettings& settings, std::int32_t minimumTurn100 = 0);

}  // namespace routes
