// Loading stored routes into the in-memory route: defaults and the safety
// stamp, reversing, joining, great-circle expansion, critical points, and the
// rules between rate of turn and turn radius.
#include <gtest/gtest.h>

#include <cmath>

#include "core/geodesy_lib.h"
#include "routes/route_loading.h"
#include "routes/route_rules.h"

namespace routes {
namespace {

using records::DbPoint;

// Builds a point record in the stored unit of 1/600000 degree, rounding so that 47.6 becomes
// exactly 28560000 rather than one unit less. Fields not set here stay zero, and for turn, lane
// and speed the loader takes zero as "use the default".
DbPoint storedPoint(int number, double latDeg, double lonDeg)
{
    DbPoint p{};
    p.objectId = 77;
    p.number = static_cast<std::uint16_t>(number);
    p.lat = static_cast<std::int32_t>(std::lround(latDeg * 600000));
    p.lon = static_cast<std::int32_t>(std::lround(lonDeg * 600000));
    return p;
}

// InvPosComputation hands the distance in nautical miles back through its third argument.
double nmBetween(const core::GeoPoint& a, const core::GeoPoint& b)
{
    double nm = 0;
    core::InvPosComputation(a, b, nm);
    return nm;
}

core::GeoPoint pointAt(double latDeg, double lonDeg) { return core::geoPointFromDegrees(latDeg, lonDeg); }

// Turn and lane are in hundredths of a mile and speed in tenths of a knot: 0.50 NM, 0.20 NM and
// 12.0 kn.
RouteLoadSettings settings()
{
    RouteLoadSettings s;
    s.defaultTurn100 = 50;
    s.defaultLane100 = 20;
    s.defaultSpeed10 = 120;
    s.safetyDepth = 10;
    return s;
}

// Runs the loader in its required order: construct it on the route, add the points one by one in
// stored sequence, then finish once. The route is filled in place, so whatever a test put there
// before (id, waypoints, the Joining flag) is input to the load.
RouteLoadReport load(R_typ& route, const std::vector<DbPoint>& points, RouteLoadOptions options = {},
                     RouteLoadSettings s = settings())
{
    RouteLoader loader(route, s, options);
    for (const auto& p : points) { loader.addPoint(p, ""); }
    return loader.finish();
}

TEST(RouteLoading, FirstPointGivesDefaultsAndTheSafetyStamp)
{
    struct Case {
        int stamp;
        bool agWorld;
        bool recheck;
    };
    // With a safety depth of 10, a stamp of 10 is accepted in both modes and 12 asks for a
    // recheck. A stamp of 110, which is the depth plus 100, is accepted only while agWorld is off.
    for (const Case c : {Case{10, false, false}, Case{12, false, true}, Case{110, false, false}, Case{110, true, true},
                         Case{10, true, false}}) {
        R_typ route;
        route.Id = 5;
        route.LoadPending = 1;
        DbPoint first = storedPoint(1, 47.6, -122.4);
        records::putU16(first, route_point::kTurn, 0);       // default from the settings
        records::putU16(first, route_point::kWarnMode, 35);  // route default lane
        records::putU16(first, route_point::kWarnAmount, 0);
        // On point 1 the reference field carries the safety stamp; on critical points the same
        // field holds the waypoint index.
        records::putU16(first, route_point::kReference, std::uint16_t(c.stamp));
        DbPoint second = storedPoint(2, 47.62, -122.4);
        records::putU16(second, route_point::kWarnMode, 2);
        records::putU16(second, route_point::kWarnAmount, 3);
        RouteLoadSettings s = settings();
        s.agWorld = c.agWorld;
        load(route, {first, second}, {}, s);
        SCOPED_TRACE(c.stamp);
        EXPECT_EQ(route.Count, 2);
        // Each default is resolved separately: the lane of 35 stored in the point wins over the 20
        // from the settings, while the zero turn and speed fall back to 50 and 120.
        EXPECT_EQ(route.DefTurn100, 50);
        EXPECT_EQ(route.DefLane100, 35);
        EXPECT_EQ(route.DefSpeed10, 120);
        EXPECT_EQ(route.RecheckPending != 0, c.recheck);
        EXPECT_EQ(route.LoadPending, 0);
        EXPECT_EQ(route.Wp[0].WarnMode, 0);  // point 1 carries defaults, not a warning
        EXPECT_EQ(route.Wp[1].WarnMode, 2);
        EXPECT_EQ(route.Wp[1].WarnAmount, 3);
        EXPECT_EQ(route.Wp[1].PointNo, 1);
        EXPECT_EQ(route.Wp[1].DbId, 77);
        // 0.02 degrees of latitude is 0.02 x 60 = 1.2 NM, sailed due north.
        EXPECT_NEAR(route.Wp[0].LegLength, 1.2, 0.01);
        EXPECT_NEAR(route.Wp[0].LegCourse, 0.0, 0.01);
    }
}

// A waypoint holds the values of the leg that starts at it. Sailed backwards, leg B-C starts at C,
// so speed, lane, leg type and check marks must move one waypoint along; left in place they would
// describe the wrong leg.
TEST(RouteLoading, ReversedRouteMovesLegValuesToTheWaypointBefore)
{
    R_typ route;
    route.Id = 5;
    std::vector<DbPoint> pts = {storedPoint(1, 47.0, -122.0), storedPoint(2, 47.1, -122.0),
                                storedPoint(3, 47.2, -122.1)};
    const auto legValues = [](DbPoint& p, int speed, int lane, int legType, int marks) {
        records::putU16(p, route_point::kSpeed, std::uint16_t(speed));
        records::putU16(p, route_point::kLane, std::uint16_t(lane));
        records::putU16(p, route_point::kLegType, std::uint16_t(legType));
        records::putU16(p, route_point::kCheckMarks, std::uint16_t(marks));
    };
    // The last point keeps zeros because no leg starts there. After reversing, those zeros must
    // not end up on a real leg.
    legValues(pts[0], 80, 15, 0, 16);  // A: leg A-B
    legValues(pts[1], 95, 25, 1, 1);   // B: leg B-C
    load(route, pts, RouteLoadOptions{.storedOrder = false});
    ASSERT_EQ(route.Count, 3);
    EXPECT_EQ(route.Wp[0].Pos, pointAt(47.2, -122.1));  // C, B, A
    EXPECT_EQ(route.Wp[2].Pos, pointAt(47.0, -122.0));
    EXPECT_EQ(route.Wp[0].Speed10, 95);  // C takes B's leg values
    EXPECT_EQ(route.Wp[0].Lane100, 25);
    EXPECT_EQ(route.Wp[0].LegType, 1);
    EXPECT_EQ(route.Wp[0].CheckMarks, 1);
    EXPECT_EQ(route.Wp[1].Speed10, 80);  // B takes A's
    EXPECT_EQ(route.Wp[1].CheckMarks, 16);
    EXPECT_EQ(route.Wp[2].Speed10, 0);  // the last waypoint starts no leg
    EXPECT_EQ(route.Wp[0].StoredOrder, 0);
}

// The number of parts is the whole number of 300 NM in the leg plus one. Two waypoints are
// inserted here, and they take the lane and speed of the leg's start but not its delay, since the
// ship would otherwise wait 5 minutes at each of them.
TEST(RouteLoading, GreatCircleLegIsCutIntoEqualRhumbLineParts)
{
    R_typ route;
    route.Id = 5;
    DbPoint a = storedPoint(1, 40.0, -30.0);
    records::putU16(a, route_point::kLegType, 1);
    records::putU16(a, route_point::kLane, 40);
    records::putU16(a, route_point::kSpeed, 140);
    records::putU16(a, route_point::kDelay, 5);
    // About 650 NM to the east-north-east.
    const core::GeoPoint far = core::DirPosComputation(pointAt(40.0, -30.0), core::deg2rad(70.0), 650.0);
    DbPoint b = storedPoint(2, core::nrm2deg(far.lat), core::nrm2deg(far.lon));
    const double length = nmBetween(pointAt(40.0, -30.0), far);
    const auto report = load(route, {a, b}, RouteLoadOptions{.expandGreatCircles = true});
    EXPECT_TRUE(report.drawObjectsOnce);
    ASSERT_EQ(route.Count, 4);  // 650 / 300 -> 2, plus 1: three parts
    for (int i : {1, 2}) {
        // Leg type 2 marks the waypoints that the expansion inserted.
        EXPECT_EQ(route.Wp[std::size_t(i)].LegType, 2);
        EXPECT_EQ(route.Wp[std::size_t(i)].Delay, 0);
        EXPECT_EQ(route.Wp[std::size_t(i)].Lane100, 40);
        EXPECT_EQ(route.Wp[std::size_t(i)].Speed10, 140);
    }
    // Each part is expected at a third of the leg plus 0.01 NM, about 216.68 NM.
    EXPECT_NEAR(nmBetween(route.Wp[0].Pos, route.Wp[1].Pos), length / 3 + 0.01, 0.05);
    EXPECT_NEAR(nmBetween(route.Wp[1].Pos, route.Wp[2].Pos), length / 3 + 0.01, 0.05);
    EXPECT_EQ(route.Wp[3].LegType, 0);

    // Without the picker the leg stays one great-circle leg.
    R_typ plain;
    plain.Id = 5;
    load(plain, {a, b});
    EXPECT_EQ(plain.Count, 2);
}

TEST(RouteLoading, JoinsAtWaypointsWithinTwoTenthsOfAMile)
{
    // Existing route along the meridian; the loaded route starts near one of
    // its waypoints (0.19 NM: join) or just outside (0.21 NM: appended).
    struct Case {
        double offsetNm;
        int expectedCount;
    };
    for (const Case c : {Case{0.19, 2 + 3}, Case{0.21, 4 + 3}}) {
        SCOPED_TRACE(c.offsetNm);
        R_typ route;
        route.Id = 9;
        // Waypoints 6 NM apart on one meridian; the loaded route starts east of index 2.
        for (int i = 0; i < 4; ++i) { route.Wp[std::size_t(i)].Pos = pointAt(47.0 + i * 0.1, -122.0); }
        route.Count = 4;
        // With Joining set the loader keeps the waypoints already there and looks for a place to
        // connect, so it has to be set before the load.
        route.Joining = 1;
        const core::GeoPoint start = core::DirPosComputation(pointAt(47.2, -122.0), core::deg2rad(90.0), c.offsetNm);
        const std::vector<DbPoint> pts = {storedPoint(1, core::nrm2deg(start.lat), core::nrm2deg(start.lon)),
                                          storedPoint(2, 47.2, -121.8), storedPoint(3, 47.3, -121.6)};
        load(route, pts);
        // At 0.19 NM the loaded start replaces waypoint 2 and what follows it, leaving 2 old and 3
        // loaded waypoints. At 0.21 NM the 4 old ones stay and 3 are appended.
        EXPECT_EQ(route.Count, c.expectedCount);
        EXPECT_EQ(route.Wp[std::size_t(route.Count - 1)].Pos, pointAt(47.3, -121.6));
    }
}

// Here both ends of the loaded route meet the old one, so it replaces only the stretch between
// waypoints 1 and 3.
TEST(RouteLoading, JoinBetweenTwoWaypointsDropsCutCriticalPointWarnings)
{
    R_typ route;
    route.Id = 9;
    for (int i = 0; i < 5; ++i) { route.Wp[std::size_t(i)].Pos = pointAt(47.0 + i * 0.1, -122.0); }
    route.Count = 5;
    route.CpCount = 1;
    route.Wp[kFirstCriticalSlot].PointNo = 2;  // on the waypoint the join cuts away
    route.Wp[kFirstCriticalSlot].WarnMode = 1;
    route.Joining = 1;
    // A detour from waypoint 1 to waypoint 3.
    load(route, {storedPoint(1, 47.1, -122.0), storedPoint(2, 47.2, -121.9), storedPoint(3, 47.3, -122.0)});
    ASSERT_EQ(route.Count, 1 + 2 + 2);  // 0, detour without its last point, 3, 4
    EXPECT_EQ(route.Wp[2].Pos, pointAt(47.2, -121.9));
    EXPECT_EQ(route.Wp[3].Pos, pointAt(47.3, -122.0));
    // The count is 5 before and after, so index 2 is still valid but now means the detour's
    // waypoint at 121.9 W. A warning kept under that index would apply to a place it was not set
    // for.
    EXPECT_EQ(route.Wp[kFirstCriticalSlot].WarnMode, 0);
}

TEST(RouteLoading, CriticalPointsArePlacedFromTheirWaypoint)
{
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored);
        R_typ route;
        route.Id = 5;
        // This stored position is far from the route on purpose: the loader must ignore it and
        // compute the place from the waypoint and the distance in the lane field.
        DbPoint cp = storedPoint(501, 60.0, 10.0);
        records::putU16(cp, route_point::kReference, 1);  // the second waypoint
        records::putU16(cp, route_point::kLane, 50);      // 0.5 NM from it
        records::putU16(cp, route_point::kWarnMode, 1);
        const auto report =
            load(route, {storedPoint(1, 47.0, -122.0), storedPoint(2, 47.1, -122.0), storedPoint(3, 47.1, -121.8), cp},
                 RouteLoadOptions{.storedOrder = stored});
        EXPECT_TRUE(report.warnings.empty());
        ASSERT_EQ(route.CpCount, 1);
        const WP_typ& placed = route.Wp[kFirstCriticalSlot];
        // In a critical slot Turn100 holds the stored point number, not a turn radius.
        EXPECT_EQ(placed.Turn100, 501);
        // With three waypoints, reversing maps index 1 to 2 - 1 = 1, so the same number is
        // expected in both directions.
        EXPECT_EQ(placed.PointNo, 1);  // the middle waypoint either way
        EXPECT_NEAR(nmBetween(placed.Pos, pointAt(47.1, -122.0)), 0.5, 0.001);
        // Stored order: on the leg from the south; reversed: on the leg to the
        // south (after the waypoint in sailing order) - the same place.
        EXPECT_LT(core::nrm2deg(placed.Pos.lat), 47.1);
        EXPECT_NEAR(core::nrm2deg(placed.Pos.lon), -122.0, 1e-6);
        EXPECT_EQ(placed.StoredOrder, stored ? 1 : 0);
    }
}

TEST(RouteLoading, StopsAtFiveHundredWaypointsWithAWarning)
{
    R_typ route;
    route.Id = 5;
    // 500 stored waypoints whose first leg is a 650 NM great circle: the
    // expansion would need two more.
    std::vector<DbPoint> pts;
    // The first leg runs 11 degrees of longitude along 10 N, about 11 x 60 x cos 10 = 650 NM; the
    // other points lie 0.01 degrees apart. Expanded in full the route would have 502 waypoints.
    for (int i = 0; i < 500; ++i) { pts.push_back(storedPoint(i + 1, 10.0 + i * 0.01, i == 0 ? 0.0 : 11.0)); }
    records::putU16(pts[0], route_point::kLegType, 1);
    const auto report = load(route, pts, RouteLoadOptions{.expandGreatCircles = true});
    // The load is cut rather than refused: the first 500 waypoints stay usable, and the report
    // carries both the flag and a text for the user.
    EXPECT_EQ(route.Count, 500);
    EXPECT_TRUE(report.cutAt500);
    EXPECT_FALSE(report.warnings.empty());
}

// Rates are in tenths of a degree per minute. The way back gives 10 x 12 / 229 x 57.2957795 / 60 =
// 0.5004 NM, stored as 50. A zero radius yields rate 0 instead of a division by zero. A rate of
// zero or less has no radius and gives no value, while zero speed gives a radius of 0.
TEST(RouteRules, RateOfTurnAndTurnRadius)
{
    EXPECT_EQ(Rot10FromTurn(12.0, 0.5), 229);  // 10 x 12 / 0.5 x 57.2957795 / 60 = 229.18
    EXPECT_EQ(Rot10FromTurn(12.0, 0.0), 0);
    EXPECT_EQ(Turn100FromRot(12.0, 229), std::optional<std::uint16_t>(50));
    EXPECT_EQ(Turn100FromRot(12.0, 0), std::nullopt);
    EXPECT_EQ(Turn100FromRot(12.0, -5), std::nullopt);
    EXPECT_EQ(Turn100FromRot(0.0, 100), std::optional<std::uint16_t>(0));
}

TEST(RouteRules, ClosedLoopAndSwap)
{
    RouteSet set;
    R_typ& r = set.Route1;
    r.Count = 3;
    r.Wp[0].Pos = pointAt(47.0, -122.0);
    r.Wp[1].Pos = pointAt(47.1, -122.0);
    // The loop counts as closed when the last waypoint lies near the first: 0.09 NM is close
    // enough, 0.11 NM is not.
    r.Wp[2].Pos = core::DirPosComputation(pointAt(47.0, -122.0), 0.0, 0.09);
    EXPECT_TRUE(isClosedLoop(r));
    r.Wp[2].Pos = core::DirPosComputation(pointAt(47.0, -122.0), 0.0, 0.11);
    EXPECT_FALSE(isClosedLoop(r));
    // r refers to the Route1 slot, not to the route in it, so after the swap the id 12 has to be
    // looked up in Route2.
    r.Id = 12;
    swapRoutes(set);
    EXPECT_EQ(set.Route2.Id, 12);
    EXPECT_EQ(set.Route1.Id, 0);
    set.Route1.Count = 4;
    // Drawing starts from an empty route: the count of 4 left here must be dropped.
    beginDrawing(set);
    EXPECT_EQ(set.Route1.State, RouteDrawing);
    EXPECT_EQ(set.Route1.Count, 0);
    EXPECT_EQ(set.Route1.LoadPending, 1);
}

}  // namespace
}  // namespace routes
