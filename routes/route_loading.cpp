/*
 * Turns stored point records into a route in memory. LoadStoredRoute reads an object's points in
 * key order, pairs them with their notes and feeds them to a RouteLoader that works on a copy of
 * the route. The loader appends waypoints and critical points to separate slot ranges of one
 * array. finish() has to follow the last addPoint(): it resolves references, reverses and joins
 * the new part where asked, then recomputes legs and places critical points. Turn geometry is
 * computed last, from the finished waypoints.
 */
#include "routes/route_loading.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "core/geodesy_lib.h"
#include "core/navgeometry.h"
#include "records/object_database.h"
#include "routes/route_rules.h"

namespace routes {

namespace {

// Positions no farther apart than this count as the same place when a route is joined to another.
constexpr double kJoinDistanceNm = 0.2;
constexpr double kGreatCirclePartNm = 300.0;

core::GeoPoint pointPosition(const records::DbPoint& p)
{
    // Records hold 1/10000 minute, so 600000 is one degree. Longitude goes first in a GeoPoint.
    return {core::deg2nrm(p.lon / 600000.0), core::deg2nrm(p.lat / 600000.0)};
}

std::uint8_t lowByte(const records::DbPoint& p, int offset)
{
    return static_cast<std::uint8_t>(records::getU16(p, offset) & 0xFF);
}

std::int16_t signed16(const records::DbPoint& p, int offset)
{
    // The same 16 bits read as signed: 0xFFFF becomes -1.
    return static_cast<std::int16_t>(records::getU16(p, offset));
}

double distanceNm(const core::GeoPoint& a, const core::GeoPoint& b)
{
    double nm = 0;
    core::InvPosComputation(a, b, nm);
    return nm;
}

WP_typ& criticalSlot(R_typ& route, int k) { return route.Wp[std::size_t(kFirstCriticalSlot + k)]; }

}  // namespace

// Searches the first countBefore slots in turn; of two equally near waypoints the lower index
// wins. The result is -1 for a route without an id, for an empty range, or when the nearest
// waypoint is beyond the join distance.
int NearestWaypoint(const R_typ& route, const core::GeoPoint& pos, int countBefore)
{
    if (route.Id == 0) { return -1; }
    int best = -1;
    double bestNm = 0;
    const int n = std::min(countBefore, kMaxWaypoints);
    for (int i = 0; i < n; ++i) {
        const double nm = distanceNm(route.Wp[std::size_t(i)].Pos, pos);
        if (best < 0 || nm < bestNm) {
            best = i;
            bestNm = nm;
        }
    }
    return (best >= 0 && bestNm <= kJoinDistanceNm) ? best : -1;
}

RouteLoader::RouteLoader(R_typ& route, const RouteLoadSettings& settings, const RouteLoadOptions& options)
    : route_(route), settings_(settings), options_(options)
{
    // Without Joining the whole array is emptied, critical slots included. With it the present
    // points stay, and countBefore_ and cpBefore_ mark where this load's own points begin.
    if (!route_.Joining) {
        for (auto& wp : route_.Wp) { wp = WP_typ{}; }
        route_.Count = 0;
        route_.CpCount = 0;
    }
    route_.Count = std::clamp<std::int32_t>(route_.Count, 0, kMaxWaypoints);
    route_.CpCount = std::clamp<std::int16_t>(route_.CpCount, 0, kMaxCriticalPoints);
    countBefore_ = route_.Count;
    cpBefore_ = route_.CpCount;
}

// The point number decides the kind: 1 to kMaxWaypoints is a waypoint, above that a critical
// point, and a number below 1 is ignored.
void RouteLoader::addPoint(const records::DbPoint& point, const std::string& note)
{
    if (point.number > kMaxWaypoints) {
        addCriticalPoint(point, note);
    } else if (point.number >= 1) {
        addWaypoint(point, note);
    }
}

void RouteLoader::addWaypoint(const records::DbPoint& point, const std::string& note)
{
    using namespace route_point;
    const core::GeoPoint pos = pointPosition(point);
    // A great-circle leg can be divided only once its end is known, so this happens when the next
    // waypoint arrives and before that one is stored. The count test keeps the last waypoint of a
    // route being joined from being taken as the start of such a leg.
    if (options_.expandGreatCircles && route_.Count > countBefore_) {
        const WP_typ& prev = route_.Wp[std::size_t(route_.Count - 1)];
        if (prev.LegType == 1) { expandGreatCircle(prev, pos); }
    }
    // Tested after the expansion, which may just have filled the last slots. The flag limits the
    // warning to one per load.
    if (route_.Count >= kMaxWaypoints) {
        if (!report_.cutAt500) {
            report_.cutAt500 = true;
            report_.warnings.push_back("The route has more than 500 waypoints: only the first 500 are loaded.");
        }
        return;
    }
    WP_typ& wp = route_.Wp[std::size_t(route_.Count)];
    wp = WP_typ{};
    wp.Pos = pos;
    wp.StoredOrder = options_.storedOrder ? 1 : 0;
    wp.Turn100 = records::getU16(point, kTurn);
    wp.Delay = signed16(point, kDelay);
    wp.Lane100 = records::getU16(point, kLane);
    wp.CheckMarks = lowByte(point, kCheckMarks);
    wp.Speed10 = records::getU16(point, kSpeed);
    wp.LegType = lowByte(point, kLegType);
    wp.DbId = point.objectId;
    // Counted from 0, so point 1 becomes 0, the same numbering as in storedIndex_.
    wp.PointNo = static_cast<std::uint16_t>(point.number - 1);
    wp.Note = note.substr(0, kMaxNoteBytes);
    if (point.number == 1) {
        // Point 1 carries the route defaults and the safety depth it was stored with.
        if (countBefore_ == 0 && !sawFirstPoint_) {
            const auto orDefault = [](std::int16_t v, std::int16_t d) { return v != 0 ? v : d; };
            route_.DefTurn100 = orDefault(static_cast<std::int16_t>(wp.Turn100), settings_.defaultTurn100);
            // In point 1 the two warning fields hold the default lane and speed, so they are not
            // copied to the waypoint's warning values. A stored 0 falls back to the settings.
            route_.DefLane100 = orDefault(signed16(point, kWarnMode), settings_.defaultLane100);
            route_.DefSpeed10 = orDefault(signed16(point, kWarnAmount), settings_.defaultSpeed10);
            int depth = signed16(point, kReference);
            // A value above 100 is the depth plus 100: 130 means a depth of 30, and also asks for
            // a recheck when agWorld is set.
            if (depth > 100) {
                if (settings_.agWorld) { route_.RecheckPending = 1; }
                depth -= 100;
            }
            if (depth != settings_.safetyDepth) { route_.RecheckPending = 1; }
        }
        sawFirstPoint_ = true;
    } else {
        wp.WarnMode = signed16(point, kWarnMode);
        wp.WarnAmount = signed16(point, kWarnAmount);
    }
    // Entry i of storedIndex_ belongs to slot countBefore_ + i, so each increment of Count needs
    // one push.
    storedIndex_.push_back(point.number - 1);
    ++route_.Count;
}

void RouteLoader::expandGreatCircle(const WP_typ& from, const core::GeoPoint& to)
{
    const double length = distanceNm(from.Pos, to);
    // Keeps every part below 300 NM: a leg of 750 NM gives 3 parts of 250, one of 600 gives 3 of
    // 200. Below 300 NM there is one part and nothing to insert.
    const int parts = static_cast<int>(std::floor(length / kGreatCirclePartNm)) + 1;
    if (parts < 2) { return; }
    core::TGeoPolygone points;
    core::greatCirclePoints(from.Pos, to, length / parts + 0.01, points);
    report_.drawObjectsOnce = true;
    const WP_typ leg = from;
    // The first point is the great-circle waypoint itself, the last the next one.
    for (std::size_t i = 1; i + 1 < points.points().size(); ++i) {
        if (route_.Count >= kMaxWaypoints) {
            if (!report_.cutAt500) {
                report_.cutAt500 = true;
                report_.warnings.push_back(
                    "The great-circle legs need more than 500 waypoints: the route is cut at 500.");
            }
            return;
        }
        WP_typ& wp = route_.Wp[std::size_t(route_.Count)];
        wp = WP_typ{};
        wp.Pos = points[i];
        wp.Lane100 = leg.Lane100;
        wp.Turn100 = leg.Turn100;
        wp.Speed10 = leg.Speed10;
        // Lane, turn and speed carry on along the divided leg, but the delay belongs to its
        // starting waypoint and must not count again at each generated point.
        wp.Delay = 0;
        wp.LegType = 2;
        wp.StoredOrder = leg.StoredOrder;
        wp.DbId = leg.DbId;
        wp.PointNo = leg.PointNo;
        // No stored reference can equal -1, so a critical point is never attached to a generated
        // point.
        storedIndex_.push_back(-1);
        ++route_.Count;
    }
}

// Critical points reuse the waypoint type with other meanings: Turn100 keeps the point number,
// Lane100 the distance from the waypoint in 1/100 NM, and PointNo the waypoint it refers to.
// Points beyond the limit are counted here and reported by finish().
void RouteLoader::addCriticalPoint(const records::DbPoint& point, const std::string& note)
{
    using namespace route_point;
    if (route_.CpCount >= kMaxCriticalPoints) {
        ++report_.droppedCriticalPoints;
        return;
    }
    WP_typ& cp = criticalSlot(route_, route_.CpCount);
    cp = WP_typ{};
    cp.Pos = pointPosition(point);
    cp.StoredOrder = options_.storedOrder ? 1 : 0;
    cp.Turn100 = point.number;  // its own point number 501..549
    cp.Delay = signed16(point, kDelay);
    cp.Lane100 = records::getU16(point, kLane);
    cp.CheckMarks = lowByte(point, kCheckMarks);
    cp.Speed10 = records::getU16(point, kSpeed);
    cp.LegType = lowByte(point, kLegType);
    cp.WarnMode = signed16(point, kWarnMode);
    cp.WarnAmount = signed16(point, kWarnAmount);
    cp.DbId = point.objectId;
    // For now the stored reference; mapped to its slot in finish().
    cp.PointNo = records::getU16(point, kReference);
    cp.Note = note.substr(0, kMaxNoteBytes);
    ++route_.CpCount;
}

// The order of steps matters. References must be slot indexes before the reversal and the join,
// since both renumber them, and the legs must be recomputed before placeCriticalPoints(), which
// uses their courses.
RouteLoadReport RouteLoader::finish()
{
    // Stored references become slot indexes of this load (generated
    // great-circle points shift them).
    for (int k = cpBefore_; k < route_.CpCount; ++k) {
        WP_typ& cp = criticalSlot(route_, k);
        const auto it = std::find(storedIndex_.begin(), storedIndex_.end(), int(cp.PointNo));
        if (it == storedIndex_.end()) {
            report_.warnings.push_back("Critical point " + std::to_string(cp.Turn100) +
                                       " refers to a waypoint the route does not have: it is not used.");
            // The point keeps its slot, but with Recompute at 0 the reversal and the placing pass
            // over it. Its index is set to the last waypoint, or 0 in an empty route.
            cp.WarnMode = 0;
            cp.Recompute = 0;
            cp.PointNo = static_cast<std::uint16_t>(std::max(route_.Count - 1, 0));
            continue;
        }
        // With 10 waypoints before the load and storedIndex_ holding 0, -1, -1, 1, a reference to
        // 1 is found at place 3 and becomes slot 13.
        cp.PointNo = static_cast<std::uint16_t>(countBefore_ + (it - storedIndex_.begin()));
        cp.Recompute = 1;
    }
    if (!options_.storedOrder) { reverseLoaded(); }
    if (route_.Joining && countBefore_ > 0) { join(); }
    recomputeLegs(route_);
    placeCriticalPoints();
    route_.LoadPending = 0;
    if (report_.droppedCriticalPoints > 0) {
        report_.warnings.push_back("The route has more than 50 critical points: " +
                                   std::to_string(report_.droppedCriticalPoints) + " are not loaded.");
    }
    return report_;
}

// Reverses only the waypoints of this load. Position, turn, delay and note stay with their
// waypoint, while speed, lane, check marks and leg type move, because they describe a leg.
void RouteLoader::reverseLoaded()
{
    const int first = countBefore_;
    const int last = route_.Count - 1;
    if (last < first) { return; }
    std::reverse(route_.Wp.begin() + first, route_.Wp.begin() + last + 1);
    // Leg values belong to the waypoint a leg starts from: after the
    // reversal each waypoint takes those of the one after it.
    for (int i = first; i <= last; ++i) {
        WP_typ& wp = route_.Wp[std::size_t(i)];
        const bool generated = wp.LegType == 2;
        if (i == last) {
            // The new last waypoint has no leg out.
            wp.Speed10 = 0;
            wp.Lane100 = 0;
            wp.CheckMarks = 0;
            if (!generated) { wp.LegType = 0; }
            continue;
        }
        // Going upwards, the following waypoint still holds its own values when they are read
        // here.
        const WP_typ& next = route_.Wp[std::size_t(i + 1)];
        wp.Speed10 = next.Speed10;
        wp.Lane100 = next.Lane100;
        wp.CheckMarks = next.CheckMarks;
        // A generated point stays generated; a waypoint in front of a
        // generated stretch starts a great-circle leg.
        if (!generated) { wp.LegType = next.LegType == 2 ? 1 : next.LegType; }
    }
    for (int k = cpBefore_; k < route_.CpCount; ++k) {
        WP_typ& cp = criticalSlot(route_, k);
        // Mirrors the index within the loaded range: in slots 10 to 14, slot 11 becomes 13.
        if (cp.Recompute) { cp.PointNo = static_cast<std::uint16_t>(first + (last - cp.PointNo)); }
    }
}

// Merges the loaded waypoints, slots n and up, with the earlier ones below n. It first lists the
// slots in their new order, then moves the waypoints and renumbers the critical points from that
// list.
void RouteLoader::join()
{
    const int n = countBefore_;
    const int loaded = route_.Count - n;
    if (loaded <= 0) { return; }
    const auto wpAt = [&](int i) -> const WP_typ& { return route_.Wp[std::size_t(i)]; };
    // Each entry: the old slot index of the waypoint that goes to that place.
    std::vector<int> order;
    const auto take = [&](int from, int to) {
        for (int i = from; i < to; ++i) { order.push_back(i); }
    };
    const int m = NearestWaypoint(route_, wpAt(n).Pos, n);
    const int o = loaded >= 2 ? NearestWaypoint(route_, wpAt(route_.Count - 1).Pos, n) : -1;
    // The loaded part leaves the old route at m and returns to it at o, replacing what lies
    // between. With n = 6, loaded slots 6 to 9, m = 1 and o = 4, the order is 0, 6, 7, 8, 4, 5.
    if (m >= 0 && o >= 0) {
        take(0, m);
        take(n, route_.Count - 1);
        take(o, n);
    } else if (m >= 0) {
        take(0, m);
        take(n, route_.Count);
    } else {
        int lastNearEnd = -1;
        // The start touches nothing, so look for the last loaded waypoint near the old end. The
        // route then goes over at that point, and loaded waypoints before it are left out.
        for (int j = n; j < route_.Count; ++j) {
            if (distanceNm(wpAt(j).Pos, wpAt(n - 1).Pos) <= kJoinDistanceNm) { lastNearEnd = j; }
        }
        int u = -1;
        int t = -1;
        if (lastNearEnd < 0) {
            // Otherwise the first later waypoint that comes near the old route is the crossing:
            // old waypoints up to t, then loaded ones from u.
            for (int j = n + 1; j < route_.Count && u < 0; ++j) {
                const int near = NearestWaypoint(route_, wpAt(j).Pos, n);
                if (near >= 0) {
                    u = j;
                    t = near;
                }
            }
        }
        if (lastNearEnd >= 0) {
            take(0, n - 1);
            take(lastNearEnd, route_.Count);
        } else if (u >= 0) {
            take(0, t);
            take(u, route_.Count);
        } else {
            // No contact at all: the loaded part is appended whole, with a direct leg from the old
            // end.
            take(0, route_.Count);
        }
    }
    if (order.size() > std::size_t(kMaxWaypoints)) {
        order.resize(std::size_t(kMaxWaypoints));
        report_.cutAt500 = true;
        report_.warnings.push_back("The joined route has more than 500 waypoints: it is cut at 500.");
    }
    // Maps old slots to new ones; -1 stays for waypoints that were not taken.
    std::vector<int> newIndex(std::size_t(route_.Count), -1);
    std::vector<WP_typ> joined;
    joined.reserve(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        newIndex[std::size_t(order[k])] = int(k);
        // Collected in a separate list, since writing straight into the slots could overwrite
        // waypoints still to be moved.
        joined.push_back(std::move(route_.Wp[std::size_t(order[k])]));
    }
    for (int i = 0; i < kMaxWaypoints; ++i) {
        route_.Wp[std::size_t(i)] = i < int(joined.size()) ? std::move(joined[std::size_t(i)]) : WP_typ{};
    }
    route_.Count = static_cast<std::int32_t>(joined.size());
    // Starts at 0 rather than cpBefore_, because the earlier waypoints can be cut away as well.
    for (int k = 0; k < route_.CpCount; ++k) {
        WP_typ& cp = criticalSlot(route_, k);
        const int old = cp.PointNo;
        const int now = (old >= 0 && old < int(newIndex.size())) ? newIndex[std::size_t(old)] : -1;
        if (now < 0) {
            cp.WarnMode = 0;  // its waypoint was cut away by the join
            cp.Recompute = 0;
            cp.PointNo = static_cast<std::uint16_t>(std::max(route_.Count - 1, 0));
        } else {
            cp.PointNo = static_cast<std::uint16_t>(now);
        }
    }
}

void RouteLoader::placeCriticalPoints()
{
    // Critical points from before this load keep their positions.
    for (int k = cpBefore_; k < route_.CpCount; ++k) {
        WP_typ& cp = criticalSlot(route_, k);
        if (!cp.Recompute) { continue; }
        const int e = cp.PointNo;
        // Hundredths of a mile: 150 is 1.5 NM.
        const double distance = cp.Lane100 * 0.01;
        if (options_.storedOrder) {
            // On the leg into its waypoint.
            cp.StoredOrder = 1;
            // The first waypoint has no leg into it, so the stored position stays.
            if (e < 1 || e >= route_.Count) { continue; }
            // The leg into e starts at e - 1. Adding 180 degrees leads back along it from e: a
            // course of 90 gives 270.
            const double course = route_.Wp[std::size_t(e - 1)].LegCourse + 180.0;
            cp.Pos = core::DirPosComputation(route_.Wp[std::size_t(e)].Pos, core::deg2rad(course), distance);
        } else {
            // On the leg out of its waypoint.
            cp.StoredOrder = 0;
            if (e < 0 || e >= route_.Count - 1) { continue; }
            const double course = route_.Wp[std::size_t(e)].LegCourse;
            cp.Pos = core::DirPosComputation(route_.Wp[std::size_t(e)].Pos, core::deg2rad(course), distance);
        }
    }
}

void RecomputeTurns(R_typ& route, std::int32_t minimumTurn100)
{
    const int n = std::clamp(route.Count, 0, kMaxWaypoints);
    for (int i = 0; i < n; ++i) {
        WP_typ& wp = route.Wp[std::size_t(i)];
        // Cleared for all waypoints before the first turn is calculated, so no value of an earlier
        // calculation remains in the route.
        wp.TurnStart = wp.TurnEnd = wp.TurnCentre = core::GeoPoint{};
    }
    core::TurnContext ctx;
    ctx.minimumTurn100 = minimumTurn100;
    ctx.closedLoop = isClosedLoop(route);
    for (int i = 0; i < n; ++i) { core::CalcWaypointTurn(route, i, ctx); }
}

// Fills defaults that are still 0 from the settings, then computes legs before turns.
void PrepareRoute(R_typ& route, const RouteLoadSettings& settings, std::int32_t minimumTurn100)
{
    if (route.DefTurn100 == 0) { route.DefTurn100 = settings.defaultTurn100; }
    if (route.DefLane100 == 0) { route.DefLane100 = settings.defaultLane100; }
    if (route.DefSpeed10 == 0) { route.DefSpeed10 = settings.defaultSpeed10; }
    recomputeLegs(route);
    RecomputeTurns(route, minimumTurn100);
}

// Loads the points of the object named by route.Id. The caller's route and report change only on
// success; on failure they stay as they were and `error`, if given, tells why.
bool LoadStoredRoute(records::ObjectDatabase& db, R_typ& route, const RouteLoadSettings& settings,
                     const RouteLoadOptions& options, RouteLoadReport& report, std::string* error)
{
    const std::int32_t id = route.Id;
    auto fail = [&](const std::string& why) {
        if (error) { *error = why; }
        return false;
    };
    if (id == 0 || id == kTemporaryRouteId) { return fail("no stored route"); }
    // The copy carries over Joining and the points already there, which the loader needs for a
    // join.
    auto work = std::make_unique<R_typ>(route);
    RouteLoader loader(*work, settings, options);
    records::DbPoint from{};
    // With just the id set, the search starts at the lowest point number of this object.
    from.objectId = id;
    records::Bytes rec;
    int points = 0;
    int rc = db.points().firstGreaterOrEqual(records::key::PointOfObject, records::toBytes(from), rec);
    for (; rc == records::IsamOk; rc = db.points().next(records::key::PointOfObject, rec)) {
        const auto p = records::fromBytes<records::DbPoint>(rec);
        // The key runs on into the next object's points. Leaving here keeps rc at IsamOk, which
        // the test after the loop accepts.
        if (p.objectId != id) { break; }
        std::string text;
        records::Bytes note;
        const int nrc =
            db.infos().readExact(records::key::InfoOfOwner, records::makeInfoRecord(id, p.number, ""), note);
        // A point without a note is normal and gets an empty text; another read error ends the
        // load.
        if (nrc == records::IsamOk) {
            text = records::infoText(note);
        } else if (nrc != records::IsamNotFound) {
            return fail("reading a note of route " + std::to_string(id) + " failed (" + std::to_string(nrc) + ")");
        }
        loader.addPoint(p, text);
        ++points;
    }
    if (rc != records::IsamOk && rc != records::IsamNothingMore && rc != records::IsamNotFound) {
        return fail("reading the points of route " + std::to_string(id) + " failed (" + std::to_string(rc) + ")");
    }
    // Counts records read, including those the loader dropped.
    if (points == 0) { return fail("route " + std::to_string(id) + " has no stored points"); }
    report = loader.finish();
    RecomputeTurns(*work);
    route = std::move(*work);
    return true;
}

}  // namespace routes
