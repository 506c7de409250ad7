// Route monitoring on a small route off Seattle: the start waypoint, the
// off-track alarm and its hysteresis, the waypoint switch and its alarm, the
// final waypoint and loop routes, the course-change warnings of track
// control, times without speed, critical points, and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "bridge/routes/route_monitor.h"
#include "bridge/support/route_monitor_host.h"
#include "core/geodesy_lib.h"
#include "core/navgeometry.h"
#include "routes/route_rules.h"

namespace bridge {
namespace {

namespace code = alarms::code;

core::GeoPoint at(double latDeg, double lonDeg) { return core::geoPointFromDegrees(latDeg, lonDeg); }

using FakeHost = bridge_test::FakeRouteMonitorHost;

class RouteMonitorTest : public ::testing::Test {
protected:
    RouteMonitorTest() : alarmsModel([] { return 45000.0; }, nullptr), monitor(set, alarmsModel, host)
    {
        RouteMonitorSettings s;
        s.wpWol = 0;
        monitor.setSettings(s);
    }

    // Waypoints along the meridian 122 W, then east.
    void makeRoute(const std::vector<core::GeoPoint>& points, int lane100 = 10)
    {
        routes::R_typ& r = set.Route1;
        r.clear();
        r.Id = 40;
        r.setName("Approach");
        r.DefLane100 = static_cast<std::int16_t>(lane100);
        r.DefTurn100 = 10;
        r.DefSpeed10 = 100;
        r.Count = static_cast<std::int32_t>(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) { r.Wp[i].Pos = points[i]; }
        routes::recomputeLegs(r);
        for (int i = 0; i < r.Count; ++i) { core::CalcWaypointTurn(r, i, core::TurnContext{}); }
    }

    OwnShipState ship(const core::GeoPoint& pos, double course = 0, double sog = 10)
    {
        OwnShipState s;
        s.pos = pos;
        s.posKnown = true;
        s.cog = course;
        s.heading = course;
        s.sog = sog;
        return s;
    }

    // A point `eastNm` east of the meridian 122 W at `latDeg`.
    static core::GeoPoint offLeg(double latDeg, double eastNm)
    {
        return core::DirPosComputation(at(latDeg, -122.0), core::deg2rad(eastNm >= 0 ? 90.0 : 270.0),
                                       std::fabs(eastNm));
    }

    // Activation with its question answered later, as the navigator does.
    void activate(const OwnShipState& own)
    {
        monitor.ActivateRoute(own);
        host.answerPending();
        monitor.chartRedrawn();
    }

    void pass(const OwnShipState& own)
    {
        monitor.MonitorRoute(own);
        monitor.chartRedrawn();
    }

    // A condition alarm that is active, or an event that waits for acknowledgement.
    bool standing(alarms::AlarmCode c) const
    {
        const auto& e = alarmsModel.entries();
        return std::any_of(e.begin(), e.end(),
                           [&](const alarms::TAlarm& a) { return a.code == c && (a.active || !a.acknowledged); });
    }

    const alarms::TAlarm* find(alarms::AlarmCode c) const
    {
        for (const auto& a : alarmsModel.entries()) {
            if (a.code == c) { return &a; }
        }
        return nullptr;
    }

    routes::RouteSet set;
    FakeHost host;
    alarms::AlarmManager alarmsModel;
    RouteMonitor monitor;
};

TEST_F(RouteMonitorTest, StartsAtTheNearestWaypointAhead)
{
    makeRoute({at(47.0, -122.0), at(47.1, -122.0), at(47.2, -122.0), at(47.3, -122.0)});
    activate(ship(at(47.19, -122.0), 0));
    EXPECT_TRUE(monitor.monitoring());
    EXPECT_EQ(monitor.ActiveWp, 2);
    EXPECT_EQ(host.exported, std::vector<int>{1});
    EXPECT_EQ(host.activationQuestions, 1);
    EXPECT_EQ(monitor.panel().pnRouteName, "Approach");

    // Heading 170 degrees off the legs: only waypoint 0 qualifies, raised to 1.
    RouteMonitor other(set, alarmsModel, host);
    other.ActivateRoute(ship(at(47.19, -122.0), 190));
    EXPECT_FALSE(other.monitoring());  // the question stands
    host.answerPending();
    EXPECT_EQ(other.ActiveWp, 1);
}

TEST_F(RouteMonitorTest, ActivationQuestionsAndTheSecondaryRoute)
{
    makeRoute({at(47.0, -122.0), at(47.1, -122.0)});
    host.answerYes = false;
    monitor.ActivateRoute(ship(at(47.0, -122.0)));
    EXPECT_EQ(host.answerPending(), 1);
    EXPECT_FALSE(monitor.monitoring());

    set.Route1.Id = routes::kTemporaryRouteId;
    host.answerYes = true;
    const int asked = host.activationQuestions;
    monitor.ActivateRoute(ship(at(47.0, -122.0)));
    EXPECT_EQ(host.activationQuestions, asked);  // the temporary route asks nothing
    EXPECT_TRUE(monitor.monitoring());
    EXPECT_EQ(monitor.panel().pnRouteName, "Temporary route");

    RouteMonitor second(set, alarmsModel, host);
    set.SelectRoute2();
    host.exported.clear();
    second.ActivateRoute(ship(at(47.0, -122.0)));
    EXPECT_EQ(host.exported, std::vector<int>{2});
    EXPECT_FALSE(second.monitoring());
    EXPECT_EQ(set.Route2.State, routes::RouteLoaded);
}

TEST_F(RouteMonitorTest, OffTrackAlarmWaitsFivePassesAndHasHysteresis)
{
    makeRoute({at(47.0, -122.0), at(47.2, -122.0), at(47.2, -121.8)});  // lane 0.10 NM
    activate(ship(at(47.02, -122.0)));
    ASSERT_EQ(monitor.ActiveWp, 1);
    // Far off at once: the first four passes hold the check back.
    for (int i = 0; i < 4; ++i) {
        pass(ship(offLeg(47.05, 0.3)));
        EXPECT_FALSE(standing(code::Offtrack)) << i;
    }
    pass(ship(offLeg(47.05, 0.3)));
    EXPECT_TRUE(standing(code::Offtrack));
    ASSERT_NE(find(code::Offtrack), nullptr);
    EXPECT_EQ(find(code::Offtrack)->text, "Vessel OFF TRACK");

    struct Step {
        double east;
        bool raised;
    };
    for (const Step s : {Step{0.100, true}, Step{0.097, false}, Step{0.100, false}, Step{-0.1030, true},
                         Step{-0.099, true}, Step{0.0, false}}) {
        pass(ship(offLeg(47.06, s.east)));
        EXPECT_EQ(monitor.OffTrackRaised, s.raised) << s.east;
    }
    pass(ship(offLeg(47.07, 0.0)));
    EXPECT_NEAR(monitor.CrossTrackError, 0.0, 1e-4);
    EXPECT_NEAR(monitor.sentence().WpPanelValue5, 0.0, 1e-4);
}

TEST_F(RouteMonitorTest, SwitchesWaypointAtTheWheelOverPointAndRaisesItsAlarm)
{
    makeRoute({at(47.0, -122.0), at(47.1, -122.0), at(47.1, -121.9), at(47.2, -121.9)});
    activate(ship(at(47.0, -122.0)));
    for (int i = 0; i < 4; ++i) { pass(ship(at(47.03, -122.0))); }
    EXPECT_EQ(monitor.ActiveWp, 1);
    EXPECT_FALSE(standing(code::WpAlarm));
    EXPECT_EQ(monitor.panel().boxCTS, "To WOP 2 ");
    EXPECT_NEAR(monitor.sentence().WpPanelValue2, 90.0, 0.5);  // the next leg runs east

    // Past the wheel-over point of waypoint 2.
    pass(ship(at(47.0995, -122.0)));
    EXPECT_EQ(monitor.ActiveWp, 2);
    EXPECT_TRUE(monitor.RouteMonitorFlag);
    const alarms::TAlarm* wp = find(code::WpAlarm);
    ASSERT_NE(wp, nullptr);
    EXPECT_EQ(wp->text, "New WP, Change course");
    EXPECT_EQ(wp->source, 2);
}

// A ship that starts past a waypoint is in the turn there only when it is
// at that turn: three miles abeam of it the waypoint is passed over and the
// next one steered to, whatever the leg's length.  A turn under way when a
// route is left is not carried into the next route's first passes.
TEST_F(RouteMonitorTest, AStartPastAWaypointTurnsThereOnlyAtItsTurn)
{
    // North for 6 NM, then east; turns of 0.1 NM, lanes of 0.1 NM.
    makeRoute({at(47.0, -122.0), at(47.1, -122.0), at(47.1, -121.9)});
    // Three miles west of waypoint 2, a little past it.
    const core::GeoPoint abeam = offLeg(47.1 + 0.6 / 60, -3.0);
    activate(ship(abeam, 0));
    pass(ship(abeam, 0));
    EXPECT_EQ(monitor.ActiveWp, 2);
    EXPECT_FALSE(monitor.RouteMonitorFlag);
    EXPECT_EQ(monitor.panel().boxCTS, "To WOP 3 ");
    EXPECT_EQ(monitor.panel().txCTS2, "(end)");
    double range = 0, azimuth = 0;
    core::RL_InvPosComputation(abeam, set.Route1.Wp[2].Pos, range, &azimuth);
    EXPECT_NEAR(monitor.DistToWp, range, 1e-3);
    EXPECT_NEAR(monitor.BearingToWp, core::rad2deg(azimuth), 0.05);
    EXPECT_NEAR(monitor.CrossTrackError, 0.6, 0.01);  // north of the eastbound leg: steer right
    EXPECT_EQ(host.rejoinQuestions, 0);
    pass(ship(abeam, 0));
    pass(ship(abeam, 0));
    EXPECT_EQ(host.rejoinQuestions, 1);  // far off: the start check offers to rejoin

    // In the turn at the start: 0.05 NM before waypoint 2, past its wheel-over point.
    monitor.HidePanel();
    const core::GeoPoint turning = at(47.1 - 0.05 / 60, -122.0);
    activate(ship(turning, 0));
    pass(ship(turning, 0));
    EXPECT_EQ(monitor.ActiveWp, 2);
    EXPECT_TRUE(monitor.RouteMonitorFlag);
    pass(ship(turning, 0));
    EXPECT_EQ(monitor.panel().boxCTS, "Turn WP 2 ");
    ASSERT_TRUE(monitor.TurnInProgress);

    // Left in the turn; the next route starts 3 NM ahead of the ship.
    makeRoute({at(47.15, -122.0), at(47.25, -122.0)});
    activate(ship(turning, 0));
    pass(ship(turning, 0));
    EXPECT_EQ(monitor.ActiveWp, 1);
    EXPECT_FALSE(monitor.RouteMonitorFlag);
    EXPECT_NEAR(monitor.CrossTrackError, 0.0, 1e-3);
    EXPECT_NEAR(double(monitor.BearingToWp), 0.0, 0.05);
}

TEST_F(RouteMonitorTest, FinalWaypointOnceAndLoopRoutesStartAgain)
{
    makeRoute({at(47.0, -122.0), at(47.1, -122.0)});
    activate(ship(at(47.0, -122.0)));
    for (int i = 0; i < 4; ++i) { pass(ship(at(47.05, -122.0))); }
    pass(ship(at(47.1005, -122.0)));
    EXPECT_TRUE(monitor.FinalWpDone);
    const alarms::TAlarm* end = find(code::RouteEnd);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->text, "Final WP passed");
    EXPECT_EQ(monitor.panel().txCTS2, "(end)");

    // A loop: the last waypoint 0.05 NM from the first.
    const core::GeoPoint closing = core::DirPosComputation(at(47.0, -122.0), core::deg2rad(270.0), 0.05);
    makeRoute({at(47.0, -122.0), at(47.05, -122.0), at(47.05, -122.08), closing});
    alarmsModel.Reset();
    RouteMonitor loop(set, alarmsModel, host);
    loop.ActivateRoute(ship(at(47.0, -122.0)));
    host.answerPending();
    loop.chartRedrawn();
    loop.ActiveWp = 3;
    for (int i = 0; i < 5; ++i) {
        loop.MonitorRoute(ship(closing, 180));
        loop.chartRedrawn();
    }
    EXPECT_FALSE(loop.FinalWpDone);
    EXPECT_EQ(find(code::RouteEnd), nullptr);
    EXPECT_EQ(loop.ActiveWp, 1);
}

TEST_F(RouteMonitorTest, TrackControlWarningsEscalateWhenNotAcknowledged)
{
    RouteMonitorSettings s;
    s.trackControlFeature = true;
    s.warnTimeChoice = 1;  // 120 s and 30 s
    monitor.setSettings(s);
    makeRoute({at(47.0, -122.0), at(47.1, -122.0), at(47.1, -121.9)});
    activate(ship(at(47.0, -122.0)));
    // 10 kn: 120 s is a third of a mile, 30 s 0.083 NM before the wheel-over point.
    const double wheelOverLat = core::nrm2deg(set.Route1.Wp[1].TurnStart.lat);
    for (int i = 0; i < 4; ++i) { pass(ship(at(wheelOverLat - 0.5 / 60, -122.0))); }
    EXPECT_FALSE(standing(code::WpWarning));
    pass(ship(at(wheelOverLat - 0.3 / 60, -122.0)));
    EXPECT_TRUE(standing(code::WpWarning));
    EXPECT_EQ(host.sounds, 1);
    pass(ship(at(wheelOverLat - 0.25 / 60, -122.0)));  // given once
    EXPECT_EQ(host.sounds, 1);
    pass(ship(at(wheelOverLat - 0.07 / 60, -122.0)));
    EXPECT_TRUE(standing(code::WpAlarm));  // replaces the last warning
    EXPECT_FALSE(standing(code::WpWarning2));
    EXPECT_FALSE(standing(code::WpWarning));  // acknowledged by the escalation
}

TEST_F(RouteMonitorTest, TimesWithoutSpeedShowDots)
{
    makeRoute({at(47.0, -122.0), at(47.1, -122.0), at(47.1, -121.9)});
    activate(ship(at(47.0, -122.0)));
    pass(ship(at(47.02, -122.0), 0, 0.0));
    EXPECT_EQ(monitor.panel().txTTG, " .................. ");
    EXPECT_EQ(monitor.panel().txETA, " .................. ");
    EXPECT_FLOAT_EQ(monitor.sentence().WpPanelTime, -1.0f);
    EXPECT_EQ(monitor.panel().boxEta, "Final wp.  Present spd.");

    // A planned arrival already past asks for no speed.
    monitor.setPlannedArrival([](int) { return std::int64_t{1700000000 - 60}; });
    pass(ship(at(47.02, -122.0), 0, 10.0));
    EXPECT_TRUE(monitor.panel().etaPlanned);
    EXPECT_NE(monitor.panel().txETA.find("---"), std::string::npos);
}

TEST_F(RouteMonitorTest, CriticalPointWarnsOnceWithinItsDistance)
{
    makeRoute({at(47.0, -122.0), at(47.1, -122.0)});
    routes::WP_typ& cp = set.Route1.Wp[routes::kFirstCriticalSlot];
    set.Route1.CpCount = 1;
    cp.Pos = at(47.05, -122.0);
    cp.WarnMode = 2;
    cp.WarnAmount = 1;  // 1 NM
    cp.DbId = 40;
    monitor.CheckCriticalPoint(501, ship(at(47.0, -122.0)));  // 3 NM away
    EXPECT_EQ(find(code::CriticalPoint), nullptr);
    monitor.CheckCriticalPoint(501, ship(at(47.04, -122.0)));
    ASSERT_NE(find(code::CriticalPoint), nullptr);
    EXPECT_EQ(find(code::CriticalPoint)->text, "Critical point CP 1");
    EXPECT_EQ(host.shownSlots, std::vector<int>{501});
    monitor.CheckCriticalPoint(501, ship(at(47.045, -122.0)));
    EXPECT_EQ(host.shownSlots.size(), 1u);
    monitor.CheckCriticalPoint(700, ship(at(47.045, -122.0)));  // no such slot
}

// The answer to "make this the route in use?" acts on the route it was
// asked about; a route that took its place meanwhile is asked about in its
// turn, with its own "complete" flag.
TEST_F(RouteMonitorTest, TheActivationAnswerActsOnTheRouteItWasAskedAbout)
{
    makeRoute({at(47.0, -122.0), at(47.1, -122.0)});
    set.Route1.Id = 11;
    set.Route1.setName("First");
    monitor.ActivateRoute(ship(at(47.0, -122.0)));
    ASSERT_EQ(host.pending.size(), 1u);
    monitor.ActivateRoute(ship(at(47.0, -122.0)));  // the same route: its question stands
    EXPECT_EQ(host.pending.size(), 1u);

    // A second route arrives while the question stands; one of its turns
    // cannot be sailed.
    makeRoute({at(47.0, -122.0), at(47.2, -122.1), at(47.3, -122.0)});
    set.Route1.Id = 12;
    set.Route1.setName("Second");
    set.Route1.Wp[1].NoArc = 1;
    monitor.ActivateRoute(ship(at(47.0, -122.0)));
    EXPECT_EQ(host.pending.size(), 1u);  // asked in its turn, not over the first

    host.answerYes = true;
    host.answerPending();
    EXPECT_FALSE(monitor.monitoring());  // "Yes" was about the first route
    EXPECT_TRUE(monitor.WpPanelDirty);   // the second one is asked about next
    monitor.WpPanelDirty = false;
    monitor.ActivateRoute(ship(at(47.0, -122.0)));
    EXPECT_EQ(host.activationQuestions, 2);
    EXPECT_EQ(host.incompleteWarnings, 0);
    host.answerPending();
    EXPECT_TRUE(monitor.monitoring());
    EXPECT_EQ(monitor.panel().pnRouteName, "Second");
    EXPECT_EQ(host.incompleteWarnings, 1);  // its own flag, not the first route's
}

TEST_F(RouteMonitorTest, StopAsksWhileMonitoringAndClearsOffTrack)
{
    makeRoute({at(47.0, -122.0), at(47.2, -122.0)});
    activate(ship(at(47.02, -122.0)));
    for (int i = 0; i < 5; ++i) { pass(ship(offLeg(47.05, 0.5))); }
    ASSERT_TRUE(standing(code::Offtrack));
    host.answerYes = false;
    EXPECT_EQ(host.answerPending(), 1);  // "rejoin the route?" declined
    auto result = std::make_shared<std::optional<bool>>();
    monitor.StopRoute([result](bool stopped) { *result = stopped; });
    EXPECT_FALSE(result->has_value());  // asked; answered later
    EXPECT_EQ(host.answerPending(), 1);
    EXPECT_EQ(*result, std::optional<bool>(false));
    EXPECT_TRUE(monitor.monitoring());
    host.answerYes = true;
    result->reset();
    monitor.StopRoute([result](bool stopped) { *result = stopped; });
    EXPECT_TRUE(monitor.monitoring());
    EXPECT_EQ(host.answerPending(), 1);
    EXPECT_EQ(*result, std::optional<bool>(true));
    EXPECT_FALSE(monitor.monitoring());
    ASSERT_NE(find(code::Offtrack), nullptr);
    EXPECT_FALSE(find(code::Offtrack)->active);  // cleared; the list keeps it until acknowledged
    EXPECT_EQ(set.Route1.Id, 0);
    EXPECT_EQ(monitor.EtaWpIndex, -1);
}

// A slot with no route swapped or emptied into Route1 is neither asked
// about nor left on the panel; an answer about a route no longer in Route1
// starts nothing; leaving the route (its deletion) and hiding the panel
// (a swap) end the off-track alarm of its passes.
TEST_F(RouteMonitorTest, NoRouteInRoute1IsNeitherAskedAboutNorShown)
{
    makeRoute({at(47.0, -122.0), at(47.2, -122.0)});
    activate(ship(at(47.02, -122.0)));
    ASSERT_TRUE(monitor.monitoring());
    for (int i = 0; i < 5; ++i) { pass(ship(offLeg(47.05, 0.5))); }
    ASSERT_TRUE(standing(code::Offtrack));
    host.answerYes = true;
    host.answerPending();  // "rejoin?" OK: about this route only
    // The routes swapped with an empty second slot: the panel hides, and
    // the activation that follows asks nothing.
    monitor.HidePanel();
    EXPECT_FALSE(monitor.monitoring());
    ASSERT_NE(find(code::Offtrack), nullptr);
    EXPECT_FALSE(find(code::Offtrack)->active);
    set.Route1.clear();
    const int asked = host.activationQuestions;
    monitor.ActivateRoute(ship(at(47.02, -122.0)));
    EXPECT_EQ(host.activationQuestions, asked);
    EXPECT_FALSE(monitor.monitoring());

    // Asked about a route, answered Yes once the slot was emptied.
    makeRoute({at(47.0, -122.0), at(47.2, -122.0)});
    monitor.ActivateRoute(ship(at(47.02, -122.0)));
    ASSERT_EQ(host.activationQuestions, asked + 1);
    set.Route1.clear();
    host.answerYes = true;
    host.answerPending();
    EXPECT_FALSE(monitor.monitoring());
    EXPECT_FALSE(monitor.WpPanelDirty);

    // Monitored, then left without a question: no route, no panel, no alarm.
    makeRoute({at(47.0, -122.0), at(47.2, -122.0)});
    activate(ship(at(47.02, -122.0)));
    ASSERT_TRUE(monitor.monitoring());
    for (int i = 0; i < 6; ++i) { pass(ship(offLeg(47.05, 0.5))); }
    ASSERT_TRUE(standing(code::Offtrack));
    host.answerYes = false;
    host.answerPending();
    const int stops = host.stopQuestions;
    monitor.LeaveRoute();
    EXPECT_EQ(host.stopQuestions, stops);
    EXPECT_FALSE(monitor.monitoring());
    EXPECT_FALSE(find(code::Offtrack)->active);
    EXPECT_EQ(set.Route1.Id, 0);
}

}  // namespace
}  // namespace bridge
