/*
 * Tests the waypoint table through its public calls, with a store that keeps its records in
 * memory. Fixture ties a RouteSet, a FakeStore and the WaypointTable together: tests change the
 * current route directly, call LoadRoute to rebuild the rows, apply edits and then look at the
 * cells, the route and the recorded writes. makeRoute does not set leg lengths or courses, so
 * tests that read them call recomputeLegs before loading. Parsing of positions and leg midpoints
 * are free functions, tested without the fixture.
 */
#include "routes/waypoint_table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/geodesy_lib.h"
#include "routes/route_rules.h"

using namespace routes;

namespace {

// Remembers what the table asked to have written. A call is recorded before the result is chosen,
// so with fail set the lists still grow while the table is told that nothing was saved.
class FakeStore : public WaypointStore {
public:
    bool storeWaypoint(const R_typ& route, int index, bool defaultsChanged) override
    {
        waypointWrites.push_back(index);
        lastSpeed10 = route.Wp[std::size_t(index)].Speed10;
        lastDefaults = defaultsChanged;
        return !fail;
    }
    bool storeNote(const R_typ&, int index) override
    {
        noteWrites.push_back(index);
        return !fail;
    }
    bool storeAllPoints(const R_typ& route) override
    {
        ++allWrites;
        lastCount = route.Count;
        return !fail;
    }
    bool fail = false;
    std::vector<int> waypointWrites;
    std::vector<int> noteWrites;
    int allWrites = 0;
    int lastCount = 0;
    int lastSpeed10 = 0;
    bool lastDefaults = false;
};

// A loaded route of 3 waypoints: due north 60' of latitude, then due east.
void makeRoute(R_typ& r, int state = RouteLoaded)
{
    r.clear();
    r.Id = 1234;
    r.State = state;
    r.setName("Test");
    r.Count = 3;
    // The defaults are scaled integers: 100 is 10.0 kn, 50 is 0.50 NM and 100 is 1.00 NM. The
    // waypoints get no speed, lane or radius of their own, so the table falls back on these.
    r.DefSpeed10 = 100;
    r.DefLane100 = 50;
    r.DefTurn100 = 100;
    r.Wp[0].Pos = core::geoPointFromDegrees(59.0, 10.0);
    r.Wp[1].Pos = core::geoPointFromDegrees(60.0, 10.0);
    r.Wp[2].Pos = core::geoPointFromDegrees(60.0, 11.0);
}

WaypointTableContext ctxAt(std::time_t now, bool edit = true)
{
    WaypointTableContext c;
    c.now = now;
    c.editWaypoints = edit;
    return c;
}

struct Fixture : ::testing::Test {
    RouteSet set;
    FakeStore store;
    // Declared after set and store because members are built in order of declaration and the table
    // takes both.
    WaypointTable table{set, store};
    R_typ& route() { return set.CurRoute(); }
};

}  // namespace

TEST(WaypointTablePositions, ParsesAndRefusesByCharacters)
{
    struct Case {
        const char* text;
        bool lon;
        std::optional<std::int32_t> expected;
    };
    // Values are in 1/10000 minute, so a degree is 600000 and 12.345' is 123450; the first case
    // makes 35523450, and south or west turns the sign. The blank after the degree bytes also ends
    // the hex escape, which would otherwise take in the digits that follow.
    const Case cases[] = {
        {" 59\xC2\xB0 12.345' N", false, 59 * 600000 + 12 * 10000 + 3450},
        {" 59\xB0 12.345' S", false, -(59 * 600000 + 12 * 10000 + 3450)},  // 8-bit degree sign
        {"179\xC2\xB0 59.999' W", true, -(179 * 600000 + 59 * 10000 + 9990)},
        {"180\xC2\xB0 00.000' E", true, 180 * 600000},
        {" 90\xC2\xB0 00.000' N", false, 90 * 600000},
        {" 91\xC2\xB0 00.000' N", false, std::nullopt},  // latitude above 90
        {" 90\xC2\xB0 00.001' N", false, std::nullopt},  // beyond the pole
        {"181\xC2\xB0 00.000' E", true, std::nullopt},   // longitude above 180
        {" 59\xC2\xB0 60.000' N", false, std::nullopt},  // minutes of 60
        {" 59\xC2\xB0 1x.000' N", false, std::nullopt},  // not a digit
        {" 59\xC2\xB0 12.000' Q", false, std::nullopt},  // no hemisphere
        {"", false, std::nullopt},
    };
    for (const Case& c : cases) { EXPECT_EQ(parseTableLatLon(c.text, c.lon), c.expected) << c.text; }
    // Formatting and parsing agree.
    for (std::int32_t v : {0, 35412340, -35412340, -107999990, 53999990}) {
        // The text carries thousandths of a minute, so only multiples of 10 can come back
        // unchanged; 35412340 is 59 degrees 1.234 minutes.
        EXPECT_EQ(parseTableLatLon(formatTableLatLon(v, true), true), v);
    }
}

TEST(WaypointTablePositions, MidpointLiesOnTheLegAcross180)
{
    const auto a = core::geoPointFromDegrees(10.0, 179.0);
    const auto b = core::geoPointFromDegrees(10.0, -179.0);
    for (bool gc : {false, true}) {
        const auto m = legMidpoint(a, b, gc);
        EXPECT_NEAR(std::fabs(core::nrm2deg(m.lon)), 180.0, 1e-6) << gc;
        // Along a parallel the rhumb midpoint keeps latitude 10; the great circle rises by about
        // 0.0015 degrees over these 2 degrees of longitude, hence its wider tolerance.
        EXPECT_NEAR(core::nrm2deg(m.lat), 10.0, gc ? 0.01 : 1e-6);
    }
    // A long great-circle leg bulges toward the pole; the rhumb line does not.
    const auto p = core::geoPointFromDegrees(50.0, -50.0), q = core::geoPointFromDegrees(50.0, 50.0);
    // On a sphere, tan(50) / cos(50) puts the great-circle midpoint near 61.7 N, well above the
    // limit of 55.
    EXPECT_GT(core::nrm2deg(legMidpoint(p, q, true).lat), 55.0);
    EXPECT_NEAR(core::nrm2deg(legMidpoint(p, q, false).lat), 50.0, 1e-6);
}

TEST_F(Fixture, RowsShowLegsTurnsAndDashes)
{
    makeRoute(route());
    ASSERT_TRUE(table.LoadRoute(true, ctxAt(0)));
    // Legs are filled by the first edit or load of the route.
    recomputeLegs(route());
    table.LoadRoute(true, ctxAt(0));
    const auto& rows = table.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].cells[ColNumber], "1");
    EXPECT_EQ(rows[0].cells[ColLat], " 59\xC2\xB0 00.000' N");
    // A row shows the leg that leaves its waypoint, so row 0 holds the northward leg and the last
    // row has none. A turn needs a leg on both sides, which is why row 0 shows dashes for it too.
    EXPECT_EQ(rows[0].cells[ColCourse], "000.0");
    EXPECT_EQ(rows[0].cells[ColLength], "60.2 NM");  // one degree of latitude near 59.5 N
    EXPECT_EQ(rows[0].cells[ColSpeed], "10.0 kt");
    EXPECT_EQ(rows[0].cells[ColLane], "0.50 NM");
    EXPECT_EQ(rows[0].cells[ColTurn], "---");
    EXPECT_EQ(rows[0].cells[ColRot], "---");
    EXPECT_EQ(rows[1].cells[ColCourse], "090.0");
    EXPECT_EQ(rows[1].cells[ColTurn], "1.00 NM");
    // 10 kn on a 1 NM radius: 10 * 57.2957795 / 60 = 9.55 degrees per minute.
    EXPECT_EQ(rows[1].cells[ColRot], "10 \xC2\xB0/m");
    for (int c : {ColLength, ColCourse, ColSpeed, ColLane, ColTurn, ColRot}) {
        EXPECT_EQ(rows[2].cells[c], "---") << c;
    }
    EXPECT_TRUE(rows[0].look.defaultSpeed);
    EXPECT_EQ(table.caption().substr(0, 25), "Test    3 wp     90.3 Nm ");
}

TEST_F(Fixture, OneWaypointAndNoSpeedShowDashes)
{
    makeRoute(route());
    route().Count = 1;
    table.LoadRoute(true, ctxAt(0));
    ASSERT_EQ(table.rows().size(), 1u);
    for (int c : {ColLegSymbol, ColLength, ColCourse, ColSpeed, ColLane, ColTurn, ColRot}) {
        EXPECT_EQ(table.rows()[0].cells[c], "---") << c;
    }
    makeRoute(route());
    route().DefSpeed10 = 0;
    recomputeLegs(route());
    table.LoadRoute(true, ctxAt(1000));
    EXPECT_EQ(table.rows()[0].cells[ColSpeed], "---");
    EXPECT_EQ(table.rows()[1].cells[ColEta], "---");  // no time without a speed
    // A route without an id or state shows nothing.
    route().Id = 0;
    EXPECT_FALSE(table.LoadRoute(true, ctxAt(0)));
    EXPECT_TRUE(table.rows().empty());
}

TEST_F(Fixture, EtaChainForwardAndBackFromFixedEta)
{
    makeRoute(route());
    route().Count = 4;
    route().Wp[3].Pos = core::geoPointFromDegrees(60.0, 12.0);
    route().Wp[1].Delay = 30;
    recomputeLegs(route());
    const std::time_t now = 1700000000;  // 2023-11-14 22:13:20 UTC
    auto ctx = ctxAt(now);
    ctx.activeWp = 1;
    // 5 NM at 10 kn take 0.5 h: 22:13:20 plus 30 minutes is 22:43:20, shown as 22:43. The 30
    // minute delay at index 1 is spent after arrival and does not enter that waypoint's own ETA.
    ctx.distToWpNm = 5.0;
    table.LoadRoute(true, ctx);
    // Before the active waypoint nothing; at it 30 minutes at 10 kn.
    EXPECT_EQ(table.rows()[0].cells[ColEta], "---");
    EXPECT_EQ(table.rows()[1].cells[ColEta], "14.  22:43");
    // Fixed ETA at waypoint 3 (index 2): 15th, 12:00.
    ASSERT_TRUE(table.ApplyCellEdit(2, ColEta, "15.  12:00", ctx).ok());
    EXPECT_EQ(table.fixedEtaWp(), 2);
    const auto& rows = table.rows();
    EXPECT_EQ(rows[2].cells[ColEta], "15.  12:00");
    EXPECT_TRUE(rows[2].look.fixedEta);
    const double leg1h = route().Wp[1].LegLength / 10.0;  // ~3 h of the eastward leg
    const std::time_t fixedT = std::time_t(1700049601);   // 2023-11-15 12:00:01
    auto at = [](std::time_t t) {
        std::tm tm{};
        gmtime_r(&t, &tm);
        char b[32];
        std::snprintf(b, sizeof b, "%02d.  %02d:%02d", tm.tm_mday, tm.tm_hour, tm.tm_min);
        return std::string(b);
    };
    // Going back from the fixed time, the delay at index 1 is taken off together with the leg:
    // about 3.01 h plus 0.5 h before 12:00:01 is roughly 08:29. Row 0 lies one more leg earlier,
    // and row 3 adds the leg that leaves index 2.
    EXPECT_EQ(rows[1].cells[ColEta], at(fixedT - std::llround((leg1h + 0.5) * 3600)));
    EXPECT_EQ(rows[0].cells[ColEta], at(fixedT - std::llround((leg1h + 0.5 + route().Wp[0].LegLength / 10.0) * 3600)));
    EXPECT_EQ(rows[3].cells[ColEta], at(fixedT + std::llround(route().Wp[2].LegLength / 10.0 * 3600)));
    // Zone +2 shows every time two hours earlier; day 0 clears the fixed ETA.
    ctx.zoneHours = 2;
    table.LoadRoute(true, ctx);
    EXPECT_EQ(table.rows()[2].cells[ColEta], "15.  10:00");
    ASSERT_TRUE(table.ApplyCellEdit(2, ColEta, "00.  00:00", ctx).ok());
    EXPECT_EQ(table.fixedEtaWp(), -1);
    // A day the month does not have clears it too.
    ASSERT_TRUE(table.ApplyCellEdit(2, ColEta, "31.  10:00", ctx).ok());
    EXPECT_EQ(table.fixedEtaWp(), -1);
}

TEST_F(Fixture, EditsAreStoredOrUndone)
{
    makeRoute(route());
    recomputeLegs(route());
    const auto ctx = ctxAt(0);
    table.LoadRoute(true, ctx);
    const EditResult speed = table.ApplyCellEdit(0, ColSpeed, "12.5 kt", ctx);
    ASSERT_TRUE(speed.ok());
    EXPECT_TRUE(speed.listChanged) << "a new speed must go out in the route list";
    EXPECT_EQ(route().Wp[0].Speed10, 125);
    EXPECT_EQ(store.waypointWrites, std::vector<int>{0});
    EXPECT_EQ(store.lastSpeed10, 125);
    EXPECT_EQ(table.rows()[0].cells[ColSpeed], "12.5 kt");
    // Latitude edit moves the waypoint and recomputes the leg.
    ASSERT_TRUE(table.ApplyCellEdit(1, ColLat, " 59\xC2\xB0 30.000' N", ctx).ok());
    // The leg from 59 N to the new 59.5 N belongs to waypoint 0, so an edit of row 1 has to update
    // the row before it.
    EXPECT_NEAR(route().Wp[0].LegLength, 30.0, 0.2);
    // Refusals change nothing and store nothing.
    const auto writes = store.waypointWrites.size();
    for (auto [col, text] : {std::pair{ColLat, " 95\xC2\xB0 00.000' N"}, std::pair{ColRot, "0"},
                             std::pair{ColRot, "-3"}, std::pair{ColSpeed, "-1"}, std::pair{ColDelay, "-5"}}) {
        EXPECT_EQ(table.ApplyCellEdit(1, col, text, ctx).outcome, EditOutcome::Refused) << text;
    }
    EXPECT_EQ(store.waypointWrites.size(), writes);
    // Rate of turn sets the radius: 12 deg/min at 10 kn.
    ASSERT_TRUE(table.ApplyCellEdit(1, ColRot, "12", ctx).ok());
    // The radius is speed over rate: 10 * 57.2957795 / 60 / 12 = 0.796 NM, stored as 80
    // hundredths. The speed is the default one, as this waypoint has none.
    EXPECT_EQ(route().Wp[1].Turn100, 80);
    // A failed store leaves the route as it was.
    store.fail = true;
    const auto r = table.ApplyCellEdit(1, ColSpeed, "20", ctx);
    EXPECT_EQ(r.outcome, EditOutcome::StoreFailed);
    // 0 puts the waypoint back on the default speed. store.fail stays set for the position edit
    // below, so NotEditable there shows that it is turned away before a store is tried.
    EXPECT_EQ(route().Wp[1].Speed10, 0);
    // Positions are not editable without " Edit wayp.".
    EXPECT_EQ(table.ApplyCellEdit(1, ColLat, " 59\xC2\xB0 00.000' N", ctxAt(0, false)).outcome,
              EditOutcome::NotEditable);
    EXPECT_FALSE(table.cellEditable(1, ColCourse, true));
}

TEST_F(Fixture, InsertAndDeleteRenumber)
{
    makeRoute(route(), RouteEditing);
    route().CpCount = 2;
    route().Wp[kFirstCriticalSlot].PointNo = 1;
    route().Wp[kFirstCriticalSlot + 1].PointNo = 2;
    route().Wp[1].Note = "second";
    recomputeLegs(route());
    const auto ctx = ctxAt(0);
    table.LoadRoute(true, ctx);
    EXPECT_EQ(table.InsertWaypoint(0, ctx).outcome, EditOutcome::NotEditable);  // row 1 does nothing
    EXPECT_EQ(table.DeleteWaypoint(0, ctx).outcome, EditOutcome::NotEditable);
    // The new point goes halfway between index 0 and 1, at 59.5 N, and the waypoints from index 1
    // move up. PointNo ties a critical point to a waypoint index, so 1 and 2 must become 2 and 3
    // or they would refer to the wrong waypoints.
    ASSERT_TRUE(table.InsertWaypoint(1, ctx).ok());
    EXPECT_EQ(route().Count, 4);
    EXPECT_EQ(store.allWrites, 1);
    EXPECT_NEAR(core::nrm2deg(route().Wp[1].Pos.lat), 59.5, 1e-4);
    EXPECT_EQ(route().Wp[2].Note, "second");
    EXPECT_EQ(route().Wp[kFirstCriticalSlot].PointNo, 2);
    EXPECT_EQ(route().Wp[kFirstCriticalSlot + 1].PointNo, 3);
    ASSERT_TRUE(table.DeleteWaypoint(1, ctx).ok());
    EXPECT_EQ(route().Count, 3);
    EXPECT_EQ(route().Wp[1].Note, "second");
    EXPECT_EQ(route().Wp[kFirstCriticalSlot].PointNo, 1);
    // A failed store undoes the insert.
    store.fail = true;
    EXPECT_EQ(table.InsertWaypoint(2, ctx).outcome, EditOutcome::StoreFailed);
    EXPECT_EQ(route().Count, 3);
    // Had the insert stayed, index 2 would hold the midpoint near 10.5 E instead of the old end of
    // the route.
    EXPECT_EQ(route().Wp[2].Pos, core::geoPointFromDegrees(60.0, 11.0));
    // A full route refuses another waypoint.
    store.fail = false;
    route().Count = kMaxWaypoints;
    for (int k = 3; k < kMaxWaypoints; ++k) {
        route().Wp[std::size_t(k)].Pos = core::geoPointFromDegrees(60.0, 11.0 + k * 0.01);
    }
    const auto r = table.InsertWaypoint(5, ctx);
    EXPECT_EQ(r.outcome, EditOutcome::Refused);
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(route().Count, kMaxWaypoints);
}

TEST_F(Fixture, LegToggleNeedsALongLeg)
{
    makeRoute(route(), RouteEditing);
    recomputeLegs(route());
    const auto ctx = ctxAt(0);
    EXPECT_EQ(table.ToggleLegType(0, ctx).outcome, EditOutcome::Refused);  // 60 NM
    EXPECT_EQ(route().Wp[0].LegType, 0);
    route().Wp[1].Pos = core::geoPointFromDegrees(50.0, 30.0);
    // No recomputeLegs follows the move, so the stored LegLength still describes the short leg;
    // the toggle has to judge the distance from the positions.
    ASSERT_TRUE(table.ToggleLegType(0, ctx).ok());
    EXPECT_EQ(route().Wp[0].LegType, 1);
    EXPECT_EQ(legSymbolCode(route(), 0), 1);
    ASSERT_TRUE(table.ToggleLegType(0, ctx).ok());
    EXPECT_EQ(route().Wp[0].LegType, 0);
    // The context still allows waypoint edits; the route state alone now blocks the toggle.
    route().State = RouteLoaded;
    EXPECT_EQ(table.ToggleLegType(0, ctx).outcome, EditOutcome::NotEditable);
}

TEST_F(Fixture, TurnWarningOnceWhileUnsailableTurnsRemain)
{
    makeRoute(route());
    const auto ctx = ctxAt(0);
    table.LoadRoute(true, ctx);
    EXPECT_FALSE(table.takeTurnWarning());
    route().Wp[1].NoArc = 1;
    table.LoadRoute(true, ctx);
    EXPECT_TRUE(table.takeTurnWarning());
    table.LoadRoute(true, ctx);
    EXPECT_FALSE(table.takeTurnWarning());
    // A load without a NoArc waypoint arms the warning again; without this step the next load with
    // NoArc set would stay silent like the one before.
    route().Wp[1].NoArc = 0;
    table.LoadRoute(true, ctx);
    route().Wp[1].NoArc = 1;
    table.LoadRoute(true, ctx);
    EXPECT_TRUE(table.takeTurnWarning());
}
