// The pieces of the one-second housekeeping tick that work on data and not
// on windows: target ageing and dropping, the simulated targets' dead
// reckoning, the targets' minute history, the sensor freshness counters and
// their alarms, the heading and position difference alarms, the low-speed
// alarm, the symbol size, the route-point blink and the watchdog heartbeat
// counter.  Each returns what the window must show; none draws.
#pragma once

#include "core/geodesy.h"
#include "core/setup_rec.h"
#include "routes/route_record.h"
#include "sensors/hooks.h"
#include "sensors/nmea_context.h"
#include "sensors/target_table.h"

#include <bitset>
#include <cstdint>
#include <functional>

namespace records {
class ObjectDatabase;
}

namespace bridge {

// Alarm codes of the tick.
enum HousekeepingAlarmCode : int {
    AlarmHeadingDifference = 268,
    AlarmAutopilotLost = 270,
    AlarmPositionDifference = 272,
    AlarmMonitor = 273,
    AlarmLowSpeed = 277,
    WarningCogSog1 = 525,
    WarningCogSog2 = 526,
    WarningAis = 534,
    WarningDepth = 535,
    WarningWind = 536,
};

// Simulated targets are removed this long after they were entered.
inline constexpr std::int32_t kSimulatedTargetLifetime = 172800;
// Points of a target's history.
inline constexpr int kHistoryPoints = sensors::kTrackPoints;

// --- Target ageing ----------------------------------------------------------

struct AgeingInput {
    std::int32_t nowUtc = 0;
    bool holdAge = false;           // replay button down and the replay not playing
    double aisRangeNm = 9999.0;     // the AIS range (9999: no limit)
    bool suppressCpaAlarm = false;  // "Surpress CPA alarm"
    int selectedTarget = -1;        // the target dialog's slot
    // True when a position lies in the main view's chart area.
    std::function<bool(const core::GeoPoint&)> inView;
};

struct AgeingResult {
    bool redraw = false;  // ChartRedrawReq
    bool hideTargetDialog = false;
    int dropped = 0;
    int lost = 0;  // targets that turned 'L' in this tick
};

// The status letter a target of `kind` gets at `age` seconds ('T' kept when
// young enough: the current status is returned).
char statusByAge(const sensors::TargetRecord& t, std::int32_t age);
// The byte of the AIS static data that marks a slow vessel class with 99.
inline std::uint8_t aisSlowClassMark(const sensors::TargetRecord& t) { return t.aisStatic.spare77; }

// Ages every used slot by one second and drops expired targets.  Alarms:
// the lost-danger alarm is raised with the target's slot as source (as
// every other target alarm, so that it can be cleared with the slot), the
// CPA alarms of a dropped target are cleared.
AgeingResult ageTargets(sensors::TargetContext& targets, const AgeingInput& in, sensors::IAlarmSink& alarms);

// --- Target history ---------------------------------------------------------

// The per-minute history step of every used slot: a point when the target
// has none yet, when the hour wrapped since its last point, or when more
// than `stepMinutes` passed; the last kHistoryPoints points are kept.
// Returns the number of points appended.
int appendTargetHistory(sensors::TargetContext& targets, std::int32_t nowUtc, int minute, int stepMinutes);

// --- Sensor freshness -------------------------------------------------------

struct SensorTickInput {
    bool trackControl = false;  // steering mode 'T'
};

// Rows whose counter reached 0 in this tick.
using ExpiredRows = std::bitset<sensors::kSensorCounters>;

// Counts every counter at 0 or above down by one; a counter that reaches 0
// raises its row's alarm (source 1, empty text).
ExpiredRows tickSensorTimeouts(sensors::NmeaContext& nmea, const sensors::TargetContext* targets,
                               const SensorTickInput& in, sensors::IAlarmSink& alarms);

// --- Own-ship freshness counters ------------------------------------------

// Counts the freshness counters of the own-ship block down while above 0
// (heading, water speed, depth, rate of turn, the speed log's longitudinal
// and stern speeds, rudder).  A heading that runs out leaves the course in
// use; a water speed that runs out is cleared; a depth is cleared when its
// counter reaches 0 and while it stays there, so that a stale value is never
// used again.  Which readouts show lost is `ValueFreshness`'s to say.
void tickOwnShipCounters(sensors::OwnShip& own);

// --- Difference alarms --------------------------------------------------------

// Seconds a difference has been above its limit: raised at exactly 5, reset
// below 0.8 x the limit, cleared when it falls back to 0.
class DifferenceCounter {
public:
    explicit DifferenceCounter(int code) : code_(code) {}
    // `valid`: both inputs fresh (more than 6 s left); `expired`: one of
    // them expired in this tick.
    void update(bool valid, bool expired, double difference, double limit, sensors::IAlarmSink& alarms);
    int count() const { return count_; }

private:
    int code_;
    int count_ = 0;
};

// |a - b| folded to 0..180 degrees.
double angleDifference(double a, double b);

// Low speed in track control: raised while |SOG| is below the minimum,
// cleared otherwise (and outside track control).
void checkLowSpeed(bool trackControl, bool headingCommandPending, float sog, float minSpeed,
                   sensors::IAlarmSink& alarms);

// --- Symbol size --------------------------------------------------------------

struct SymbolSize {
    float symbolSize = 1.0f;    // SetupRec.symbol_size
    int viewSymbolSize = 4900;  // the main view's symbol size, both directions
};
// From the x-factor (10 = normal) and the monitor's resolution factor (100 = 1.0).
SymbolSize symbolSizeFor(int xFactor, int resFact);

// --- Route point blink ----------------------------------------------------------

// The warned point of the monitored route blinks: its own Passed flag is
// inverted.  False when the index is not a waypoint of the route.
bool blinkWarnedPoint(routes::R_typ& monitored, int pointIndex);

// --- Heartbeat -------------------------------------------------------------------

// The watchdog counter: sent while the 100 ms tick ran since the last second
// and the heartbeat is not suspended; 1..31999.
class Heartbeat {
public:
    // Returns the value to send, or 0 when nothing is sent.
    int tick(bool active, bool tickAlive, bool stopped);
    int count() const { return count_; }

private:
    int count_ = 0;
};

// --- Route check completion --------------------------------------------------------

// The safety depth a stored route was checked with goes into its first
// point (the safety depth, plus 100 when the non-ENC dangers were not
// checked), rewritten only when it differs.  True when the record was
// rewritten; a route without a stored first point is left untouched.
bool StampCheckedSafetyDepth(records::ObjectDatabase& db, std::int32_t routeId, std::int16_t safetyDepth,
                             bool nonEncDangers);

// `CurRoute` while a route check completes: the checked route (1 or 2) is
// the current one while its results are stored, shown and the waiting
// route is checked, and the route current before is current again when the
// scope ends, whatever ran in between.
class CurRouteScope {
public:
    CurRouteScope(routes::RouteSet& set, int checked);
    ~CurRouteScope();
    CurRouteScope(const CurRouteScope&) = delete;
    CurRouteScope& operator=(const CurRouteScope&) = delete;

private:
    routes::RouteSet& set_;
    bool secondBefore_;
};

}  // namespace bridge
