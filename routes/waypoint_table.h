// The waypoint table of the route in work: one row of 14 cell texts per
// waypoint (number, leg symbol, position, leg length and course, speed, lane,
// turn radius, rate of turn, ETA, delay, note, symbol code), the route's
// totals and caption, and the edits typed into the table: positions, leg
// values, the fixed ETA, notes, toggling the leg type, inserting and deleting
// waypoints.  Every accepted edit changes `CurRoute` and is handed to the
// route store at once; the window only shows the rows and forwards input.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "routes/route_record.h"

namespace routes {

inline constexpr int kWaypointColumns = 14;

enum WaypointColumn : int {
    ColNumber = 0,
    ColLegSymbol = 1,
    ColLat = 2,
    ColLon = 3,
    ColLength = 4,
    ColCourse = 5,
    ColSpeed = 6,
    ColLane = 7,
    ColTurn = 8,
    ColRot = 9,
    ColEta = 10,
    ColDelay = 11,
    ColNote = 12,
    ColSymbolCode = 13,
};

inline constexpr const char* kNoValue = "---";
inline constexpr int kLegToggleMinimumNm = 300;

// Where accepted edits go: the route's point and note records.  Each call
// stores one change completely or not at all.
class WaypointStore {
public:
    virtual ~WaypointStore() = default;
    // Rewrites the stored point of waypoint `index` (with the route defaults
    // in the first point when `defaultsChanged`).  False when it failed.
    virtual bool storeWaypoint(const R_typ& route, int index, bool defaultsChanged) = 0;
    // Stores the note of waypoint `index` (replaced when it exists).
    virtual bool storeNote(const R_typ& route, int index) = 0;
    // Rewrites every point, note and critical point of the route after a
    // renumbering, as one transaction.  False leaves the stored route as it was.
    virtual bool storeAllPoints(const R_typ& route) = 0;
};

// What the table takes from the rest of the program at each rebuild.
struct WaypointTableContext {
    std::time_t now = 0;           // UTC seconds
    int zoneHours = 0;             // "wp_t_eta", -12..12: shown time = UTC - zone hours
    int activeWp = 0;              // `ActiveWp` of a loaded route
    double distToWpNm = 0;         // `DistToWp`
    bool editWaypoints = false;    // " Edit wayp." checked
    bool storeSuppressed = false;  // the chart appends points itself
};

// Row flags for drawing.
struct WaypointRowLook {
    bool defaultSpeed = false;
    bool defaultLane = false;
    bool defaultTurn = false;
    bool zeroDelay = false;
    bool unsailableTurn = false;  // `NoArc` without a delay
    bool fixedEta = false;
};

struct WaypointRow {
    std::array<std::string, kWaypointColumns> cells;  // UTF-8
    WaypointRowLook look;
};

enum class EditOutcome {
    Applied,
    NotEditable,  // column or row not editable now
    Refused,      // value out of range; nothing changed
    StoreFailed,  // the route changed back; the stored route is as it was
};

struct EditResult {
    EditOutcome outcome = EditOutcome::Applied;
    std::string message;  // for the operator when refused or failed
    // Speed, lane, turn, rate of turn, delay or a route default changed: the
    // route list written for the other station is out of date.
    bool listChanged = false;
    bool ok() const { return outcome == EditOutcome::Applied; }
};

// Position texts of the table (UTF-8, degree sign U+00B0):
// latitude " 59° 12.345' N", longitude "059° 12.345' W".
std::string formatTableLatLon(std::int32_t value10000min, bool isLongitude);
// Parses such a text by characters; nothing when a field holds anything but
// digits or blanks, the hemisphere letter is unknown, degrees exceed 90 (180)
// or minutes are 60 or more.  Result in 1/10000 minute.
std::optional<std::int32_t> parseTableLatLon(const std::string& text, bool isLongitude);

// Midpoint of the leg from `a` to `b`: on the great circle when `greatCircle`,
// else on the rhumb line; correct across the 180th meridian.
core::GeoPoint legMidpoint(const core::GeoPoint& a, const core::GeoPoint& b, bool greatCircle);

// Leg symbol code of waypoint k (0..3 plus 16/32/48 for check marks).
int legSymbolCode(const R_typ& route, int k);

class WaypointTable {
public:
    WaypointTable(RouteSet& routes, WaypointStore& store);

    // Rebuilds the rows from `CurRoute`; false (rows emptied) when the route
    // has no id or no state.  With `fill` false only totals and ETAs.
    bool LoadRoute(bool fill, const WaypointTableContext& ctx);
    const std::vector<WaypointRow>& rows() const { return rows_; }
    std::string caption() const;
    const R_typ& route() const { return routes_.CurRoute(); }

    // Whether the cell of waypoint `wp` and `column` accepts typing.
    bool cellEditable(int wp, int column, bool editWaypoints) const;
    static std::string editMask(int column);

    // Applies the typed text of a cell of waypoint `wp`.
    EditResult ApplyCellEdit(int wp, int column, const std::string& text, const WaypointTableContext& ctx);
    // A click on the leg symbol of waypoint `wp`.
    EditResult ToggleLegType(int wp, const WaypointTableContext& ctx);
    // A new waypoint halfway on the leg arriving at waypoint `wp` (wp >= 1).
    EditResult InsertWaypoint(int wp, const WaypointTableContext& ctx);
    // Removes waypoint `wp` (wp >= 1).
    EditResult DeleteWaypoint(int wp, const WaypointTableContext& ctx);
    // Mouse wheel on a cell: one step up or down of speed, lane, turn or delay.
    EditResult StepCell(int wp, int column, bool up, const WaypointTableContext& ctx);

    // Route defaults (the window's up-downs); stored in the first point.
    EditResult SetDefaults(std::int16_t speed10, std::int16_t lane100, std::int16_t turn100,
                           const WaypointTableContext& ctx);

    int fixedEtaWp() const { return fixedEtaWp_; }
    // The planned arrival (UTC seconds) at waypoint `wp` of the route with
    // id `routeId`: with a fixed ETA the times of the last rebuild, counted
    // from it; 0 without a fixed ETA, for another route or a waypoint
    // without a time.
    std::int64_t plannedArrival(std::int32_t routeId, int wp) const;
    // True once when a loaded route first gets a turn that cannot be sailed.
    bool takeTurnWarning() { return std::exchange(turnWarningDue_, false); }

    // Seconds the shown table is not rebuilt after the navigator's edit (1
    // after a cell, 2 after a route default or the zone); each rebuild sets
    // it to 0.  At its end the edited route goes to the equipment again.
    int WpTableHoldOff = 0;
    // The 1 s tick: the hold-off one second shorter; true when it ends now.
    bool holdOffEnds() { return WpTableHoldOff > 0 && --WpTableHoldOff == 0; }

private:
    // Whether an edit of `r` goes into its stored records now.
    static bool storesEdits(const R_typ& r, const WaypointTableContext& ctx);
    EditResult storeEdit(int wp, bool defaultsChanged, const R_typ& before);
    EditResult storeAll(const R_typ& before);
    std::string etaText(std::time_t t, int zoneHours) const;
    void fillRow(int k, WaypointRow& row) const;

    RouteSet& routes_;
    WaypointStore& store_;
    std::vector<WaypointRow> rows_;
    float totalLength_ = 0;
    float totalHours_ = 0;
    int fixedEtaWp_ = -1;
    std::time_t fixedEtaTime_ = 0;
    std::int32_t plannedRouteId_ = 0;
    std::vector<std::int64_t> planned_;  // by waypoint, 0 = none
    bool turnWarningGiven_ = false;
    bool turnWarningDue_ = false;
};

}  // namespace routes
