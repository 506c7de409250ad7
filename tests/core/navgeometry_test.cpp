#include "core/navgeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace core;

namespace {

GeoPoint navDeg(double lat, double lon) { return geoPointFromDegrees(lat, lon); }

// A flat view: one pixel is 0.001 degree, origin at 0N 0E, y grows south.
class FlatView : public IScreenConverter {
public:
    bool fail = false;
    bool geoToScreen(const GeoPoint& g, ScreenPoint& s) const override
    {
        if (fail) return false;
        s = {static_cast<std::int32_t>(std::lround(nrm2deg(g.lon) * 1000.0)),
             static_cast<std::int32_t>(std::lround(-nrm2deg(g.lat) * 1000.0))};
        return true;
    }
    bool screenToGeo(const ScreenPoint& s, GeoPoint& g) const override
    {
        if (fail) return false;
        g = navDeg(-s.y / 1000.0, s.x / 1000.0);
        return true;
    }
};

}  // namespace

TEST(RangeBearingTest, CompassPointsAndSpecialCases)
{
    struct Case {
        GeoPoint origin, target;
        double bearing, bearingTol;
        double range, rangeTol;
    };
    const Case cases[] = {
        {navDeg(10, 10), navDeg(10, 10), 0.0, 0.0, 0.0, 0.0},             // equal: 0 and 0
        {navDeg(0, 0), navDeg(1, 0), 360.0, 1e-9, 59.7, 0.1},             // due north: 360, not 0
        {navDeg(0, 0), navDeg(0, 1), 90.0, 1e-9, 60.1, 0.1},              // due east
        {navDeg(0, 0), navDeg(-1, 0), 180.0, 1e-9, 59.7, 0.1},            // due south
        {navDeg(0, 0), navDeg(0, -1), 270.0, 1e-9, 60.1, 0.1},            // due west
        {navDeg(0, 179.9), navDeg(0, -179.9), 90.0, 1e-6, 12.02, 0.02},   // across 180: east
        {navDeg(0, -179.9), navDeg(0, 179.9), 270.0, 1e-6, 12.02, 0.02},  // and back west
        {navDeg(60, 0), navDeg(60, 2), 90.0, 1e-6, 60.2, 0.2},            // along a parallel (rhumb)
        {navDeg(60, 179), navDeg(61, -179), 45.0, 1.0, 84.0, 2.0},        // north-east across 180
    };
    for (const Case& c : cases) {
        double range = -1.0;
        double bearing = -1.0;
        RangeBearing(range, bearing, c.target, c.origin);
        EXPECT_NEAR(bearing, c.bearing, c.bearingTol) << nrm2deg(c.target.lat) << "," << nrm2deg(c.target.lon);
        EXPECT_NEAR(range, c.range, c.rangeTol) << nrm2deg(c.target.lat) << "," << nrm2deg(c.target.lon);
        EXPECT_GE(bearing, 0.0);
        EXPECT_LE(bearing, 360.0);
    }
    // The range is the rhumb-line distance, not the great circle's.
    double range = 0.0;
    double bearing = 0.0;
    double rl = 0.0;
    RangeBearing(range, bearing, navDeg(70, 60), navDeg(70, 0));
    RL_InvPosComputation(navDeg(70, 0), navDeg(70, 60), rl);
    EXPECT_DOUBLE_EQ(range, rl);
}

TEST(ComputeCpaTest, RelativeMotionCases)
{
    float tcpa = 99.0F;
    float cpa = 99.0F;
    double sep = 0.0;
    InvPosComputation(navDeg(0, 0), navDeg(0.05, 0.05), sep);

    // Identical velocities: no relative motion, TCPA 0, CPA the separation.
    ComputeCpa(navDeg(0, 0), 45.0F, 12.0F, navDeg(0.05, 0.05), 45.0F, 12.0F, tcpa, cpa);
    EXPECT_EQ(tcpa, 0.0F);
    EXPECT_NEAR(cpa, sep, sep * 1e-3);

    // Both stopped.
    ComputeCpa(navDeg(0, 0), 0.0F, 0.0F, navDeg(0.05, 0.05), 270.0F, 0.0F, tcpa, cpa);
    EXPECT_EQ(tcpa, 0.0F);
    EXPECT_NEAR(cpa, sep, sep * 1e-3);

    // Own ship stopped; the other passes 1 NM east going north at 10 kn,
    // starting 1 NM south of the passing point: CPA 1 NM in about 6 minutes.
    const double minute = 1.0 / 60.0;
    ComputeCpa(navDeg(0, 0), 0.0F, 0.0F, navDeg(-minute, minute * 1.0018), 0.0F, 10.0F, tcpa, cpa);
    EXPECT_NEAR(tcpa, 6.0, 0.05);
    EXPECT_NEAR(cpa, 1.0, 0.01);

    // Head-on, 1 degree apart, 10 kn each: meet in about half the time.
    double d = 0.0;
    InvPosComputation(navDeg(0, 0), navDeg(1, 0), d);
    ComputeCpa(navDeg(0, 0), 0.0F, 10.0F, navDeg(1, 0), 180.0F, 10.0F, tcpa, cpa);
    EXPECT_NEAR(tcpa, d * kMetresPerNm / (20.0 * kMetresPerSecondPerKnot) / 60.0, 0.01);
    EXPECT_NEAR(cpa, 0.0, 1e-3);

    // Moving apart: TCPA negative, CPA taken at that past time.
    ComputeCpa(navDeg(0, 0), 180.0F, 10.0F, navDeg(minute, minute * 1.0018), 0.0F, 10.0F, tcpa, cpa);
    EXPECT_LT(tcpa, 0.0F);
    EXPECT_NEAR(tcpa, -3.0, 0.05);  // they were abreast 3 minutes ago
    EXPECT_NEAR(cpa, 1.0, 0.01);
}

namespace {

struct TestPos {
    std::int32_t lon = 0;
    std::int32_t lat = 0;
};

struct TestWp {
    TestPos Pos, TurnStart, TurnEnd, TurnCentre;
    float LegCourse = 0.0F;
    std::uint16_t Turn100 = 0;
    std::int16_t Delay = 0;
    std::uint8_t NoArc = 0;
};

struct TestRoute {
    TestWp Wp[8];
    std::int32_t Count = 0;
    std::int16_t DefTurn100 = 0;
};

GeoPoint G(const TestPos& p) { return {p.lon, p.lat}; }

// Route north from 0N 0E, then east: W0 (0,0), W1 (0.1N, 0), W2 (0.1N, 0.1E).
TestRoute lRoute(double firstLegDeg = 0.1)
{
    TestRoute r;
    const GeoPoint w[3] = {navDeg(0, 0), navDeg(firstLegDeg, 0), navDeg(firstLegDeg, 0.1)};
    for (int i = 0; i < 3; ++i) { r.Wp[i].Pos = {w[i].lon, w[i].lat}; }
    r.Wp[0].LegCourse = 0.0F;
    r.Wp[1].LegCourse = 90.0F;
    r.Wp[2].LegCourse = 0.0F;
    r.Count = 3;
    r.DefTurn100 = 50;
    return r;
}

void expectPolar(const GeoPoint& from, const GeoPoint& to, double nm, double bearingDeg)
{
    double d = 0.0;
    double az = 0.0;
    InvPosComputation(from, to, d, &az);
    EXPECT_NEAR(d, nm, 1e-3);
    EXPECT_NEAR(rad2deg(az), bearingDeg, 0.05);
}

}  // namespace

TEST(CalcWaypointTurnTest, StarboardNinetyDegrees)
{
    TestRoute r = lRoute();
    bool pending = false;
    int hidden = 0;
    TurnContext ctx;
    ctx.turnArcPending = &pending;
    ctx.hideWaypointErrorPanel = [&] { ++hidden; };
    CalcWaypointTurn(r, 0, ctx);
    EXPECT_EQ(G(r.Wp[0].TurnEnd), G(r.Wp[0].Pos));
    CalcWaypointTurn(r, 1, ctx);
    const TestWp& w = r.Wp[1];
    EXPECT_EQ(w.NoArc, 0);
    EXPECT_FALSE(pending);
    EXPECT_EQ(hidden, 1);
    expectPolar(G(w.Pos), G(w.TurnStart), 0.5, 180.0);
    expectPolar(G(w.Pos), G(w.TurnEnd), 0.5, 90.0);
    expectPolar(G(w.Pos), G(w.TurnCentre), 0.5 * std::numbers::sqrt2, 135.0);

    // Port turn (east, then north): centre to the north-west.
    TestRoute p = lRoute();
    p.Wp[0].LegCourse = 90.0F;
    p.Wp[1].LegCourse = 0.0F;
    p.Wp[0].Pos = {navDeg(0.1, -0.1).lon, navDeg(0.1, -0.1).lat};
    p.Wp[2].Pos = {navDeg(0.2, 0).lon, navDeg(0.2, 0).lat};
    CalcWaypointTurn(p, 0, ctx);
    CalcWaypointTurn(p, 1, ctx);
    EXPECT_EQ(p.Wp[1].NoArc, 0);
    expectPolar(G(p.Wp[1].Pos), G(p.Wp[1].TurnCentre), 0.5 * std::numbers::sqrt2, 315.0);
}

TEST(CalcWaypointTurnTest, NoArcCases)
{
    TurnContext ctx;
    bool pending = false;
    ctx.turnArcPending = &pending;

    // A stop at the waypoint.
    TestRoute r = lRoute();
    r.Wp[1].Delay = 5;
    CalcWaypointTurn(r, 0, ctx);
    CalcWaypointTurn(r, 1, ctx);
    EXPECT_EQ(r.Wp[1].NoArc, 1);
    EXPECT_FALSE(pending);
    for (const TestPos& p : {r.Wp[1].TurnStart, r.Wp[1].TurnEnd, r.Wp[1].TurnCentre}) {
        EXPECT_EQ(G(p), G(r.Wp[1].Pos));
    }

    // Incoming leg of 0.3 NM, shorter than the 0.5 NM the turn needs.
    TestRoute s = lRoute(0.005);
    CalcWaypointTurn(s, 0, ctx);
    CalcWaypointTurn(s, 1, ctx);
    EXPECT_EQ(s.Wp[1].NoArc, 1);
    EXPECT_TRUE(pending);
    EXPECT_EQ(G(s.Wp[1].TurnStart), G(s.Wp[1].Pos));

    // Outgoing leg too short for the next waypoint's known wheel-over point.
    pending = false;
    TestRoute n = lRoute();
    n.Count = 4;
    n.Wp[2].TurnStart = {navDeg(0.1, 0.001).lon, navDeg(0.1, 0.001).lat};  // 0.06 NM after W1
    n.Wp[3].Pos = {navDeg(0.2, 0.1).lon, navDeg(0.2, 0.1).lat};
    CalcWaypointTurn(n, 0, ctx);
    CalcWaypointTurn(n, 1, ctx);
    EXPECT_EQ(n.Wp[1].NoArc, 1);
    EXPECT_TRUE(pending);

    // Track-control minimum radius: flag set, points kept.
    pending = false;
    TestRoute t = lRoute();
    ctx.minimumTurn100 = 60;
    CalcWaypointTurn(t, 0, ctx);
    CalcWaypointTurn(t, 1, ctx);
    EXPECT_EQ(t.Wp[1].NoArc, 1);
    EXPECT_FALSE(pending);
    expectPolar(G(t.Wp[1].Pos), G(t.Wp[1].TurnEnd), 0.5, 90.0);
    t.DefTurn100 = 60;  // the route's radius equal to the minimum is allowed
    CalcWaypointTurn(t, 1, ctx);
    EXPECT_EQ(t.Wp[1].NoArc, 0);
    expectPolar(G(t.Wp[1].Pos), G(t.Wp[1].TurnEnd), 0.6, 90.0);
    t.DefTurn100 = 50;
    t.Wp[1].Turn100 = 60;  // and so is its own radius equal to the minimum
    CalcWaypointTurn(t, 1, ctx);
    EXPECT_EQ(t.Wp[1].NoArc, 0);
    t.Wp[1].Turn100 = 70;  // its own radius above the minimum
    CalcWaypointTurn(t, 1, ctx);
    EXPECT_EQ(t.Wp[1].NoArc, 0);
    expectPolar(G(t.Wp[1].Pos), G(t.Wp[1].TurnEnd), 0.7, 90.0);
}

TEST(CalcWaypointTurnTest, EndsOfTheRoute)
{
    TurnContext ctx;
    ctx.pickedPosition = navDeg(1, 2);
    TestRoute r = lRoute();
    // The slot after the last waypoint takes the picked position.
    CalcWaypointTurn(r, 3, ctx);
    EXPECT_EQ(G(r.Wp[3].TurnStart), navDeg(1, 2));
    // Beyond it, or negative: nothing.
    const TestRoute before = r;
    CalcWaypointTurn(r, 4, ctx);
    CalcWaypointTurn(r, -1, ctx);
    EXPECT_EQ(G(r.Wp[4].TurnStart), G(before.Wp[4].TurnStart));
    // Last waypoint of an open route: no turn.
    for (int i = 0; i < 3; ++i) CalcWaypointTurn(r, i, ctx);
    EXPECT_EQ(G(r.Wp[2].TurnStart), G(r.Wp[2].Pos));
    EXPECT_EQ(G(r.Wp[2].TurnCentre), G(r.Wp[2].Pos));
    // In a closed loop it turns (north again, back towards W0's latitude... a
    // left turn of 90 degrees here).
    ctx.closedLoop = true;
    CalcWaypointTurn(r, 2, ctx);
    expectPolar(G(r.Wp[2].Pos), G(r.Wp[2].TurnEnd), 0.5, 0.0);
    // A slot index past the array is ignored.
    r.Count = 8;
    CalcWaypointTurn(r, 8, ctx);
}

TEST(CalcWaypointTurnTest, FullReversalAndDeviationRule)
{
    TurnInput in;
    in.waypoint = navDeg(0, 0);
    in.courseIn = 0.0;
    in.courseOut = 180.0;
    in.defaultTurn100 = 10;
    in.previousTurnEnd = navDeg(-1, 0);
    const TurnResult r = ComputeWaypointTurn(in);
    // a = 0.1 degree: the centre lies r / sin(0.1 deg) away.
    double d = 0.0;
    InvPosComputation(in.waypoint, r.centre, d);
    EXPECT_NEAR(d, 0.1 / std::sin(deg2rad(0.1)), 0.01);

    struct Case {
        double bearing, course;
        bool counts;
    };
    const Case cases[] = {{359.5, 0.3, false}, {0.3, 359.5, false}, {20.0, 5.0, true},  {10.0, 0.0, false},
                          {350.0, 0.0, false}, {10.5, 0.0, true},   {180.0, 0.0, true}, {0.0, 349.0, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(TurnDeviationCounts(c.bearing, c.course), c.counts) << c.bearing << " " << c.course;
    }
}

TEST(AntennaOffsetsTest, OffsetsAndOutline)
{
    ShipDimensions s;
    s.boatLength = 100;
    s.boatWidth = 20;
    s.gpsBow1 = 30;
    s.gpsStbd1 = 5;
    s.gpsBow2 = 40;
    s.gpsStbd2 = -3;
    s.connBow = 20;
    s.connStbd = 0;
    s.dptBow = 10;
    s.radarBow1 = 25;
    s.radarStbd1 = -2;
    SensorOffsets o{};
    ShipOutline out;
    ComputeAntennaOffsets(s, o, out);
    const float k = 0.00054F;
    EXPECT_FLOAT_EQ(o[OffsetConning].distance, std::hypot(10.0F, 5.0F) * k);
    EXPECT_FLOAT_EQ(o[OffsetConning].angle, std::atan2(5.0F, 10.0F));
    EXPECT_FLOAT_EQ(o[OffsetSensor2Conning].distance, std::hypot(20.0F, 3.0F) * k);
    EXPECT_FLOAT_EQ(o[OffsetSensor2Conning].angle, std::atan2(-3.0F, 20.0F));
    EXPECT_FLOAT_EQ(o[OffsetTransducer].distance, std::hypot(20.0F, 5.0F) * k);
    EXPECT_FLOAT_EQ(o[OffsetTransducer].angle, std::atan2(-5.0F, 20.0F));
    EXPECT_FLOAT_EQ(o[OffsetRadar].distance, std::hypot(5.0F, 7.0F) * k);
    EXPECT_FLOAT_EQ(o[OffsetRadar].angle, std::atan2(-7.0F, 5.0F));
    EXPECT_FLOAT_EQ(o[OffsetMidship].distance, std::hypot(-20.0F, 5.0F) * k);
    EXPECT_FLOAT_EQ(o[OffsetMidship].angle, std::atan2(5.0F, -20.0F));

    EXPECT_EQ(out.fromBow, 30.0F);
    EXPECT_EQ(out.fromStern, 70.0F);
    EXPECT_EQ(out.toStarboard, 5.0F);
    EXPECT_EQ(out.toPort, 15.0F);
    EXPECT_FLOAT_EQ(out.points[0].distance, 30.0F * k);  // the bow distance, not the hypotenuse
    EXPECT_FLOAT_EQ(out.points[0].angle, std::atan2(-5.0F, 30.0F));
    EXPECT_FLOAT_EQ(out.points[1].distance, std::hypot(5.0F, 10.0F) * k);
    EXPECT_FLOAT_EQ(out.points[1].angle, std::atan2(5.0F, 10.0F));
    EXPECT_FLOAT_EQ(out.points[2].angle, std::atan2(5.0F, -70.0F));
    EXPECT_FLOAT_EQ(out.points[3].angle, -std::atan2(15.0F, -70.0F));
    EXPECT_FLOAT_EQ(out.points[4].distance, std::hypot(15.0F, 10.0F) * k);
    EXPECT_FLOAT_EQ(out.points[4].angle, -std::atan2(15.0F, 10.0F));

    // Sensor 2 in use.
    s.pos1InUse = false;
    ComputeAntennaOffsets(s, o, out);
    EXPECT_EQ(o[OffsetConning], o[OffsetSensor2Conning]);
    EXPECT_EQ(out.fromBow, 40.0F);
    EXPECT_EQ(out.toStarboard, 13.0F);

    // Odd length: half is taken toward zero; all zeros give zero angles.
    ShipDimensions z;
    z.boatLength = 7;
    z.gpsBow1 = 3;
    ComputeAntennaOffsets(z, o, out);
    EXPECT_EQ(o[OffsetMidship].distance, 0.0F);
    EXPECT_EQ(o[OffsetMidship].angle, 0.0F);
    EXPECT_EQ(o[OffsetConning].angle, 0.0F);
    ShipDimensions all0;
    ComputeAntennaOffsets(all0, o, out);
    for (const PolarOffset& p : o) EXPECT_EQ(p, (PolarOffset{0.0F, 0.0F}));
    EXPECT_EQ(out.points[0], (PolarOffset{0.0F, 0.0F}));
}

TEST(LineIntersectionTest, ResultCodes)
{
    struct Case {
        std::int32_t x1, y1, x2, y2, x3, y3, x4, y4;
        int code;
        ScreenPoint point;
    };
    const Case cases[] = {
        {0, 0, 10, 0, 5, -5, 5, 5, 1, {5, 0}},         {0, 0, 10, 0, 20, -5, 20, 5, 2, {20, 0}},
        {0, 0, 10, 0, -20, -5, -20, 5, 3, {-20, 0}},   {0, 0, 10, 0, 5, 5, 5, 10, 5, {5, 0}},  // s inside, u < 0
        {0, 0, 10, 0, 5, -10, 5, -5, 4, {5, 0}},                                               // s inside, u > 1
        {0, 0, 10, 0, 20, -10, 20, -5, 6, {20, 0}},    {0, 0, 10, 0, 20, 5, 20, 10, 7, {20, 0}},
        {0, 0, 10, 0, -20, -10, -20, -5, 8, {-20, 0}}, {0, 0, 10, 0, -20, 5, -20, 10, 9, {-20, 0}},
        {0, 0, 10, 0, 10, 0, 10, 5, 1, {10, 0}},  // touching end points count
        {0, 0, 4, 2, -5, 0, -5, 1, 9, {-5, -2}},  // -2.5 truncated toward zero
    };
    for (const Case& c : cases) {
        ScreenPoint p{-999, -999};
        EXPECT_EQ(LineIntersection(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4, &p), c.code) << c.x3 << "," << c.y3;
        EXPECT_EQ(p, c.point) << c.x3 << "," << c.y3;
        EXPECT_EQ(LineIntersection(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4, nullptr), c.code);
    }
    // Parallel and collinear: the point is left alone.
    ScreenPoint p{7, 7};
    EXPECT_EQ(LineIntersection(0, 0, 10, 0, 0, 5, 10, 5, &p), LinesParallel);
    EXPECT_EQ(LineIntersection(0, 0, 10, 0, 20, 0, 30, 0, &p), LinesCollinear);
    EXPECT_EQ(LineIntersection(0, 0, 0, 0, 1, 1, 2, 2, &p), LinesCollinear);  // a zero-length segment
    EXPECT_EQ(p, (ScreenPoint{7, 7}));
    // A cross product of -1 counts as parallel, +1 does not.
    EXPECT_EQ(LineIntersection(0, 0, 1, 0, 0, 5, 0 - 1, 5 - 1, nullptr), LinesParallel);  // den = -1
    EXPECT_NE(LineIntersection(0, 0, 1, 0, 0, 5, 0 + 1, 5 + 1, nullptr), LinesParallel);  // den = +1
    // Far coordinates do not overflow.
    EXPECT_EQ(LineIntersection(-2000000000, 0, 2000000000, 0, 0, -2000000000, 0, 2000000000, &p), 1);
    EXPECT_EQ(p, (ScreenPoint{0, 0}));
}

TEST(SegmentTests, OrientationAndCrossing)
{
    EXPECT_EQ(Orientation({0, 0}, {10, 0}, {5, 5}), 1);
    EXPECT_EQ(Orientation({0, 0}, {10, 0}, {5, -5}), -1);
    EXPECT_EQ(Orientation({0, 0}, {10, 0}, {20, 0}), 0);
    EXPECT_TRUE(SegmentsIntersect({0, 0}, {10, 10}, {0, 10}, {10, 0}));
    EXPECT_FALSE(SegmentsIntersect({0, 0}, {10, 10}, {20, 0}, {30, 10}));
    EXPECT_TRUE(SegmentsIntersect({0, 0}, {10, 0}, {10, 0}, {10, 5}));   // touching end
    EXPECT_FALSE(SegmentsIntersect({0, 0}, {10, 0}, {20, 0}, {30, 0}));  // collinear apart
}

TEST(SegmentTests, RectCrossesSegmentAndPointNearSegment)
{
    FlatView view;
    // Rectangle 0..0.01 N, 0..0.01 E: screen x 0..10, y -10..0.
    const GeoPoint c1 = navDeg(0, 0);
    const GeoPoint c2 = navDeg(0.01, 0.01);
    EXPECT_TRUE(RectCrossesSegment({5, -5}, {20, -5}, c1, c2, view));    // leaves through the east side
    EXPECT_FALSE(RectCrossesSegment({2, -2}, {8, -8}, c1, c2, view));    // wholly inside
    EXPECT_FALSE(RectCrossesSegment({20, 20}, {30, 30}, c1, c2, view));  // wholly outside
    EXPECT_TRUE(RectCrossesSegment({-5, -5}, {20, -5}, c1, c2, view));   // straight through
    view.fail = true;
    EXPECT_FALSE(RectCrossesSegment({-5, -5}, {20, -5}, c1, c2, view));
    view.fail = false;

    // Segment along the equator from 0 to 0.1 E; one pixel is 0.001 degree
    // (0.06 NM).  A point 10 pixels north is 0.6 NM off.
    EXPECT_TRUE(PointNearSegment({0, 0}, {100, 0}, {50, -10}, 0.7, view));
    EXPECT_FALSE(PointNearSegment({0, 0}, {100, 0}, {50, -10}, 0.5, view));
    // Beyond the end the distance is to the end point.
    EXPECT_FALSE(PointNearSegment({0, 0}, {100, 0}, {150, 0}, 2.9, view));
    EXPECT_TRUE(PointNearSegment({0, 0}, {100, 0}, {150, 0}, 3.1, view));
    // A segment of one point.
    EXPECT_TRUE(PointNearSegment({0, 0}, {0, 0}, {0, -1}, 0.1, view));
    view.fail = true;
    EXPECT_FALSE(PointNearSegment({0, 0}, {100, 0}, {50, 0}, 1.0, view));
}

TEST(RedrawBoxTest, ExtendBoundingBox)
{
    RedrawBox b;
    ExtendBoundingBox(b, {-10, -5, 2000, 30}, 1280, 1024);  // first rectangle copied unchanged
    EXPECT_TRUE(b.BBoxValid);
    EXPECT_EQ(b.BBoxMinLon, -10);
    EXPECT_EQ(b.BBoxMaxLon, 2000);
    ExtendBoundingBox(b, {100, 100, 200, 2000}, 1280, 1024);  // then clamped to the screen
    EXPECT_EQ(b.BBoxMinLon, 0);
    EXPECT_EQ(b.BBoxMinLat, 0);
    EXPECT_EQ(b.BBoxMaxLon, 1280);
    EXPECT_EQ(b.BBoxMaxLat, 1024);
    b.BBoxValid = false;
    ExtendBoundingBox(b, {10, 20, 30, 40}, 1280, 1024);
    ExtendBoundingBox(b, {5, 25, 35, 35}, 1280, 1024);
    EXPECT_EQ(b.BBoxMinLon, 5);
    EXPECT_EQ(b.BBoxMinLat, 20);
    EXPECT_EQ(b.BBoxMaxLon, 35);
    EXPECT_EQ(b.BBoxMaxLat, 40);
}
