// Plain clicks on targets and on the monitored route's waypoints.
#include "bridge/input/chart_mouse_picks.h"
#include "bridge/support/flat_view.h"
#include "bridge/support/target_rig.h"
#include "routes/route_rules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace bridge;
using core::GeoPoint;
using core::ScreenPoint;

namespace {

using bridge_test::FlatView;

TEST(TargetClick, OnlyTargetsInUseOfShownKindsWithinReachAndRange)
{
    bridge_test::TargetRig rig;
    FlatView view;
    // Slot 3: an ARPA target at pixel (100, 100); slot 5: AIS at (300, 100);
    // slot 7: a streamer at (500, 100); slot 9: a second-radar target at (700, 100).
    rig.put(3, sensors::KindRadar, 59.9, 10.1, 0, 10, 2.0f);
    rig.put(5, sensors::KindAisPosition, 59.9, 10.3, 0, 10, 2.0f);
    rig.put(7, sensors::KindStreamer, 59.9, 10.5, 0, 10, 2.0f);
    rig.put(9, sensors::KindRadar, 59.9, 10.7, 0, 10, 2.0f).id = 3005;
    TargetClickFilter all{true, true, true, 9999};
    struct Case {
        const char* what;
        ScreenPoint click;
        TargetClickFilter filter;
        int slot;
    };
    const Case cases[] = {
        {"ARPA target hit", {100, 100}, all, 3},
        {"11 pixels off still hits", {111, 89}, all, 3},
        {"12 pixels off misses", {112, 100}, all, -1},
        {"ARPA button up", {100, 100}, {true, false, true, 9999}, -1},
        {"AIS hit", {300, 100}, all, 5},
        {"AIS button up", {300, 100}, {false, true, true, 9999}, -1},
        {"streamer always", {500, 100}, {false, false, false, 9999}, 7},
        {"second radar needs its button", {700, 100}, {true, true, false, 9999}, -1},
        {"second radar", {700, 100}, {false, false, true, 9999}, 9},
        {"beyond the range", {100, 100}, {true, true, true, 2.0}, -1},
        {"inside the range", {100, 100}, {true, true, true, 2.5}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(targetAtClick(*rig.targets, view, c.click, c.filter), c.slot) << c.what;

    // A freed slot keeps its old fields; it is never selectable, whatever its danger mark says.
    rig.targets->slot(3).id = sensors::kFreeSlot;
    rig.targets->slot(3).danger = 0xFF;
    EXPECT_EQ(targetAtClick(*rig.targets, view, {100, 100}, all), -1);
}

TEST(TargetClick, TrackPointsAfterTheFirstOfShownTracks)
{
    bridge_test::TargetRig rig;
    FlatView view;
    sensors::TargetRecord& t = rig.put(4, sensors::KindAisPosition, 59.9, 10.1, 0, 10, 2.0f);
    t.trackCount = 3;
    t.trackPos[0] = core::geoPointFromDegrees(59.8, 10.8);  // pixel (800, 200): the first is never taken
    t.trackPos[1] = core::geoPointFromDegrees(59.8, 10.6);  // (600, 200)
    t.trackPos[2] = core::geoPointFromDegrees(59.8, 10.4);  // (400, 200)
    t.trackPos[3] = core::geoPointFromDegrees(59.8, 10.2);  // beyond the count
    const auto all = [](int) { return true; };
    EXPECT_EQ(targetTrackAtClick(*rig.targets, view, {605, 195}, all), 4);
    EXPECT_EQ(targetTrackAtClick(*rig.targets, view, {400, 210}, all), 4);
    EXPECT_EQ(targetTrackAtClick(*rig.targets, view, {800, 200}, all), -1);
    EXPECT_EQ(targetTrackAtClick(*rig.targets, view, {200, 200}, all), -1);
    EXPECT_EQ(targetTrackAtClick(*rig.targets, view, {600, 200}, [](int) { return false; }), -1);
    // A garbled count reads no further than the track holds.
    t.trackCount = 32000;
    EXPECT_EQ(targetTrackAtClick(*rig.targets, view, {600, 200}, all), 4);
    t.id = sensors::kFreeSlot;
    EXPECT_EQ(targetTrackAtClick(*rig.targets, view, {600, 200}, all), -1);
}

routes::R_typ monitoredRoute(int count)
{
    routes::R_typ r;
    r.Id = 10001;
    r.State = routes::RouteLoaded;
    r.Count = count;
    for (int k = 0; k < count; ++k) r.Wp[std::size_t(k)].Pos = core::geoPointFromDegrees(59.9, 10.1 + 0.001 * k);
    routes::recomputeLegs(r);
    return r;
}

TEST(MonitoredWaypointClick, SetsTheEtaWaypointOrRestartsFromTheOwnShip)
{
    FlatView view;
    const GeoPoint own = core::geoPointFromDegrees(59.95, 10.05);
    // Waypoints at pixels (100, 100), (200, 100), (300, 100), (400, 100).
    routes::R_typ r = monitoredRoute(4);
    for (int k = 0; k < 4; ++k) r.Wp[std::size_t(k)].Pos = core::geoPointFromDegrees(59.9, 10.1 + 0.1 * k);
    routes::recomputeLegs(r);

    int eta = -1;
    // Before the active waypoint: noted as hit, the arrival waypoint stays.
    auto hit = clickMonitoredWaypoint(r, view, {100, 100}, false, own, 2, eta);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(eta, -1);
    hit = clickMonitoredWaypoint(r, view, {405, 95}, false, own, 2, eta);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.waypoint, 3);
    EXPECT_EQ(eta, 3);
    EXPECT_FALSE(clickMonitoredWaypoint(r, view, {150, 100}, false, own, 2, eta).hit);

    // Restart at waypoint 2: own ship, then waypoints 2 and 3.
    const GeoPoint second = r.Wp[2].Pos, third = r.Wp[3].Pos;
    hit = clickMonitoredWaypoint(r, view, {300, 100}, true, own, 2, eta);
    ASSERT_TRUE(hit.restarted);
    EXPECT_EQ(r.Count, 3);
    EXPECT_EQ(r.Wp[0].Pos.lat, own.lat);
    EXPECT_EQ(r.Wp[1].Pos.lat, second.lat);
    EXPECT_EQ(r.Wp[1].Pos.lon, second.lon);
    EXPECT_EQ(r.Wp[2].Pos.lon, third.lon);
    EXPECT_EQ(r.Wp[3].Pos.lat, 0);  // the dropped slot is emptied
    EXPECT_EQ(eta, 2);
    EXPECT_GT(r.Wp[0].LegLength, 0.0f);

    // Restart at waypoint 0 moves every waypoint up one slot, in order.
    routes::R_typ s = monitoredRoute(3);
    for (int k = 0; k < 3; ++k) s.Wp[std::size_t(k)].Pos = core::geoPointFromDegrees(59.9, 10.1 + 0.1 * k);
    const GeoPoint w0 = s.Wp[0].Pos, w1 = s.Wp[1].Pos, w2 = s.Wp[2].Pos;
    ASSERT_TRUE(clickMonitoredWaypoint(s, view, {100, 100}, true, own, 0, eta).restarted);
    EXPECT_EQ(s.Count, 4);
    EXPECT_EQ(s.Wp[1].Pos.lon, w0.lon);
    EXPECT_EQ(s.Wp[2].Pos.lon, w1.lon);
    EXPECT_EQ(s.Wp[3].Pos.lon, w2.lon);

    // A full route has no room for the own ship in front of waypoint 0.
    routes::R_typ full = monitoredRoute(routes::kMaxWaypoints);
    hit = clickMonitoredWaypoint(full, view, {100, 100}, true, own, 0, eta);
    EXPECT_TRUE(hit.hit);
    EXPECT_FALSE(hit.restarted);
    EXPECT_EQ(full.Count, routes::kMaxWaypoints);

    // Only a loaded route takes clicks.
    r.State = routes::RouteEditing;
    EXPECT_FALSE(clickMonitoredWaypoint(r, view, {100, 100}, false, own, 0, eta).hit);
}

}  // namespace
