/*
 * Does the data side of the periodic tick: it ages targets and sensor values, moves simulated
 * targets, and raises or clears the alarms that follow. State lives mostly in the records passed
 * in, so each call is one step, and the limits are seconds only when the ageing and counter
 * functions run once a second. The freshness counters are only counted down here; a value stays
 * fresh only while its counter is set up again elsewhere. Target alarms use the slot number as
 * their source, so freeing a slot and clearing its alarms belong together.
 */
#include "bridge/program/housekeeping.h"

#include "bridge/traffic/targets_model.h"
#include "core/geodesy_lib.h"
#include "records/object_database.h"
#include "routes/route_loading.h"

#include <cmath>
#include <cstring>
#include <string>

namespace bridge {

namespace {

// Picks between the short and long age limits in statusByAge. Speed overrides the rest: with
// status 5 a target at 0.2 is not under way, but at 4.0 it is.
bool underWay(const sensors::TargetRecord& t)
{
    const int status = t.ais.navStatus;
    const bool moored = status == 1 || status == 5 || status == 6 || status == 9;
    return (!moored && aisSlowClassMark(t) != 99) || t.speed > 3.0f;
}

// The alarms go before the slot is freed; left standing, they would pass to the next target that
// takes the same slot.
void dropTarget(sensors::TargetRecord& t, int slot, sensors::IAlarmSink& alarms)
{
    alarms.ClearAlarm(slot, AlarmCpa);
    alarms.ClearAlarm(slot, AlarmCpaSuppressed);
    alarms.ClearAlarm(slot, AlarmLostDangerTarget);
    t.id = sensors::kFreeSlot;
    t.danger = 0;
}

}  // namespace

// The limits are exceeded, not reached: a target under way keeps its status at age 120, turns 'L'
// at 121 and 'X' at 181. A young age returns the current status, so a target already marked 'L' is
// not revived here.
char statusByAge(const sensors::TargetRecord& t, std::int32_t age)
{
    std::int32_t expired = 0, lost = 0;
    if (t.type == sensors::KindAidToNavigation) {
        expired = 5400;
        lost = 4500;
    } else if (t.type < sensors::KindSimulated) {
        expired = 90;
        lost = 60;
    } else if (underWay(t)) {
        expired = 180;
        lost = 120;
    } else {
        expired = 600;
        lost = 420;
    }
    if (age > expired) return 'X';
    if (age > lost) return 'L';
    return t.status;
}

AgeingResult ageTargets(sensors::TargetContext& targets, const AgeingInput& in, sensors::IAlarmSink& alarms)
{
    AgeingResult result;
    for (int slot = 0; slot < sensors::kTargetSlots; ++slot) {
        sensors::TargetRecord& t = targets.slot(slot);
        if (t.id == sensors::kFreeSlot) continue;
        if (t.age < 0) t.age = 0;
        // Holding sets the age to 0 rather than freezing it, so targets start afresh when the hold
        // ends.
        t.age = in.holdAge ? 0 : t.age + 1;

        if (t.type == sensors::KindSimulated) {
            const std::int32_t elapsed = in.nowUtc - t.simStartTime;
            if (elapsed > kSimulatedTargetLifetime) {
                dropTarget(t, slot, alarms);
                result.redraw = true;
                ++result.dropped;
                continue;
            }
            // The position is worked out anew from the start point each time, so rounding does not
            // build up and a skipped tick does no harm. Speed 12 after 1800 s gives a distance of
            // 6.
            const double distance = double(elapsed) * double(t.speed) / 3600.0;
            t.pos = core::DirPosComputation(t.simStart, core::deg2rad(double(t.course)), distance);
            continue;
        }

        const char before = t.status;
        t.status = statusByAge(t, t.age);
        // The cast tests the top bit of danger: values from 128 up count as negative. Such a
        // target, or one beyond 50, skips the lost state.
        if (t.status == 'L' && (t.distance > 50.0f || std::int8_t(t.danger) < 0)) t.status = 'X';

        if (t.status == 'X') {
            // The smaller limit decides: a range of 10 gives 8, while 9999 leaves the fixed 10 in
            // force. An expired target that is near and in view keeps its slot and is tested again
            // next tick.
            const bool far = double(t.distance) > 0.8 * in.aisRangeNm || t.distance > 10.0f;
            const bool outside = in.inView && !in.inView(t.pos);
            if (far || outside) {
                if (slot == in.selectedTarget) result.hideTargetDialog = true;
                dropTarget(t, slot, alarms);
                result.redraw = true;
                ++result.dropped;
            }
            continue;
        }
        if (t.status == 'L') {
            if (before != 'L') ++result.lost;
            const std::uint8_t previous = t.danger;
            // Lost targets settle at 2 or 3: 0 and 4 become 2, while 1 and values above 4 become
            // 3. Both results map to themselves, so later ticks change nothing and the alarm below
            // is not raised again.
            if (t.danger < 2)
                t.danger = std::uint8_t(t.danger + 2);
            else if (t.danger == 4)
                t.danger = 2;
            else if (t.danger > 2)
                t.danger = 3;
            // A dangerous target that was lost: raised once, when it turns 3.
            if (t.danger == 3 && previous != 3 && !in.suppressCpaAlarm) {
                const std::string text = "Lost danger Ais: " + alarmNameOf(t);
                alarms.RaiseAlarm(slot, AlarmLostDangerTarget, text.c_str());
            }
        }
    }
    return result;
}

int appendTargetHistory(sensors::TargetContext& targets, std::int32_t nowUtc, int minute, int stepMinutes)
{
    int appended = 0;
    for (int slot = 0; slot < sensors::kTargetSlots; ++slot) {
        sensors::TargetRecord& t = targets.slot(slot);
        if (t.id == sensors::kFreeSlot) continue;
        // An impossible count is treated as an empty history, which keeps the index n below within
        // the arrays.
        if (t.trackCount < 0 || t.trackCount > kHistoryPoints) t.trackCount = 0;
        const bool none = t.trackCount == 0;
        // The minute runs within the hour: after a point at 58, minute 2 is smaller and gives a
        // new point whatever the step.
        const bool wrapped = minute < t.trackMinute;
        // More than the step must have passed: with a step of 1, a point at minute 10 is followed
        // by one at 12.
        const bool due = minute - t.trackMinute > stepMinutes;
        if (!none && !wrapped && !due) continue;
        int n = t.trackCount;
        // The four arrays share one index, so all of them move down together. Source and
        // destination overlap, hence memmove.
        if (n == kHistoryPoints) {
            // Drop the oldest point.
            std::memmove(&t.trackPos[0], &t.trackPos[1], sizeof(t.trackPos[0]) * (kHistoryPoints - 1));
            std::memmove(&t.trackCourse[0], &t.trackCourse[1], sizeof(t.trackCourse[0]) * (kHistoryPoints - 1));
            std::memmove(&t.trackSpeed[0], &t.trackSpeed[1], sizeof(t.trackSpeed[0]) * (kHistoryPoints - 1));
            std::memmove(&t.trackTime[0], &t.trackTime[1], sizeof(t.trackTime[0]) * (kHistoryPoints - 1));
            n = kHistoryPoints - 1;
        }
        t.trackPos[n] = t.pos;
        // Course and speed are kept in tenths: 123.4 is stored as 1234.
        t.trackCourse[n] = static_cast<std::int16_t>(std::lround(double(t.course) * 10.0));
        t.trackSpeed[n] = static_cast<std::int16_t>(std::lround(double(t.speed) * 10.0));
        t.trackTime[n] = nowUtc;
        t.trackCount = static_cast<std::int16_t>(n + 1);
        t.trackMinute = static_cast<std::int8_t>(minute);
        ++appended;
    }
    return appended;
}

ExpiredRows tickSensorTimeouts(sensors::NmeaContext& nmea, const sensors::TargetContext* targets,
                               const SensorTickInput& in, sensors::IAlarmSink& alarms)
{
    using namespace sensors;
    ExpiredRows expired;
    for (int row = 0; row < kSensorCounters; ++row) {
        std::int32_t& c = nmea.SensorTimeout[std::size_t(row)];
        // A counter going from 1 to 0 expires. The next tick takes it to -1, where it rests, so
        // one loss raises one alarm.
        if (c < 0) continue;
        --c;
        if (c != 0) continue;
        // Set before the alarm is chosen, so a row that raises none is reported as expired too.
        expired.set(std::size_t(row));
        int code = 0;
        switch (row) {
        case CounterPosition1: code = AlarmPosition1; break;
        case CounterPosition2: code = AlarmPosition2; break;
        case CounterCogSog1: code = WarningCogSog1; break;
        case CounterCogSog2: code = WarningCogSog2; break;
        case CounterHeading1: code = AlarmHeading1; break;
        case CounterHeading2: code = AlarmHeading2; break;
        case CounterSpeedLog: code = AlarmWaterSpeed; break;
        case CounterAis:
            if (targets && targets->ParserFlagP) code = WarningAis;
            break;
        case CounterDepth: code = WarningDepth; break;
        case CounterWind: code = WarningWind; break;
        case CounterAutopilot:
            // Raised directly because it carries its own text; code stays 0 and the common call
            // below is passed over.
            if (in.trackControl) { alarms.RaiseAlarm(kSensorAlarmSource, AlarmAutopilotLost, "Autopilot data lost"); }
            break;
        case CounterMonitor: code = AlarmMonitor; break;
        default: break;
        }
        if (code) alarms.RaiseAlarm(kSensorAlarmSource, code, "");
    }
    return expired;
}

void tickOwnShipCounters(sensors::OwnShip& own)
{
    // One step towards 0; true when this step reached it.
    const auto down = [](std::int8_t& c) {
        if (c <= 0) return false;
        --c;
        return c == 0;
    };
    // Acts only on the step that reaches 0: the course is copied once and not followed afterwards.
    if (down(own.HdgValid)) own.OwnHdgInUse = own.OwnCog;
    if (down(own.StwValid)) own.OwnStw = 0;
    down(own.DepthValid);
    if (own.DepthValid <= 0) own.OwnDepth = 0;
    down(own.RotValid);
    down(own.SpeedFwdValid);
    down(own.SpeedSternValid);
    down(own.RudderValid);
}

double angleDifference(double a, double b)
{
    // 350 and 10 differ by 340, which folds to 20.
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

void DifferenceCounter::update(bool valid, bool expired, double difference, double limit, sensors::IAlarmSink& alarms)
{
    const int before = count_;
    if (expired) {
        count_ = 0;
    } else if (valid) {
        // Between 0.8 of the limit and the limit the count holds, so a value wavering there
        // neither raises nor clears. With a limit of 10, 11 counts up, 9 holds and 7 resets.
        // Inputs that are neither valid nor expired hold it as well.
        if (difference > limit)
            ++count_;
        else if (difference < 0.8 * limit)
            count_ = 0;
    }
    // Comparing with the count before makes this fire once on reaching 5; the count may then climb
    // further without raising again.
    if (count_ == 5 && before != 5) alarms.RaiseAlarm(sensors::kSensorAlarmSource, code_, "");
    if (count_ == 0 && before != 0) alarms.ClearAlarm(sensors::kSensorAlarmSource, code_);
}

void checkLowSpeed(bool trackControl, bool headingCommandPending, float sog, float minSpeed,
                   sensors::IAlarmSink& alarms)
{
    if (trackControl && !headingCommandPending && std::fabs(sog) < minSpeed)
        alarms.RaiseAlarm(sensors::kSensorAlarmSource, AlarmLowSpeed, "");
    else
        alarms.ClearAlarm(sensors::kSensorAlarmSource, AlarmLowSpeed);
}

SymbolSize symbolSizeFor(int xFactor, int resFact)
{
    SymbolSize s;
    // The x-factor enters the view size twice. Factor 10 at resolution 100 gives 1.0 and 4900;
    // factor 20 gives 1.5 and 20 * 1.5 * 300 + 1900 = 10900.
    s.symbolSize = float(((double(xFactor) - 10.0) * 0.05 + 1.0) * double(resFact) * 0.01);
    s.viewSymbolSize = int(std::lround(double(xFactor) * double(s.symbolSize) * 300.0 + 1900.0));
    return s;
}

bool blinkWarnedPoint(routes::R_typ& monitored, int pointIndex)
{
    // A waypoint, or a critical point of the route (slots 501 on).
    const bool critical = pointIndex > routes::kMaxWaypoints &&
        pointIndex <= routes::kMaxWaypoints + monitored.CpCount && pointIndex < routes::kRouteSlots;
    // With two critical points, slots 501 and 502 qualify. The test against kRouteSlots keeps a
    // too large CpCount from leading past the array.
    if (!monitored.validWaypoint(pointIndex) && !critical) return false;
    routes::WP_typ& wp = monitored.Wp[std::size_t(pointIndex)];
    wp.Passed = wp.Passed ? 0 : 1;
    return true;
}

int Heartbeat::tick(bool active, bool tickAlive, bool stopped)
{
    if (!active || !tickAlive || stopped) return 0;
    ++count_;
    // Wraps to 1 and not to 0, because 0 tells the caller to send nothing. A suspended heartbeat
    // keeps its count and goes on from there.
    if (count_ >= 32000) count_ = 1;
    return count_;
}

}  // namespace bridge

namespace bridge {

// False covers three outcomes: no stored first point, a stamp that already matches, and a failed
// write.
bool StampCheckedSafetyDepth(records::ObjectDatabase& db, std::int32_t routeId, std::int16_t safetyDepth,
                             bool nonEncDangers)
{
    records::DbPoint probe{};
    probe.objectId = routeId;
    probe.number = 1;
    records::Bytes rec;
    if (db.points().readExact(records::key::PointOfObject, records::toBytes(probe), rec) != records::IsamOk)
        return false;
    auto first = records::fromBytes<records::DbPoint>(rec);
    // Depth 10 gives 10 with the non-ENC dangers checked and 110 without them.
    const auto stamp = std::uint16_t(std::int32_t(safetyDepth) + (nonEncDangers ? 0 : 100));
    if (records::getU16(first, routes::route_point::kReference) == stamp) return false;
    records::putU16(first, routes::route_point::kReference, stamp);
    // Takes no key and works on the record readExact found, so no other access to the points may
    // come between the two.
    return db.points().rewriteCurrent(records::toBytes(first)) == records::IsamOk;
}

// The selection is remembered in the initializer list, before the body changes it. A value of
// checked other than 2 selects route 1.
CurRouteScope::CurRouteScope(routes::RouteSet& set, int checked) : set_(set), secondBefore_(set.CurRouteIsSecond())
{
    if (checked == 2)
        set_.SelectRoute2();
    else
        set_.SelectRoute1();
}

// Runs on early returns and exceptions too, and selects again even if the code in between switched
// routes itself.
CurRouteScope::~CurRouteScope()
{
    if (secondBefore_)
        set_.SelectRoute2();
    else
        set_.SelectRoute1();
}

}  // namespace bridge
