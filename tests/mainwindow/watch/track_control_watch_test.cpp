// Track control as the installation has it: on where the setup program's
// "Track Control" page gave the track-control autopilot a port, off
// otherwise.  Without it a monitored route warns at each new waypoint with
// the plain "New WP, Change course", skips a waypoint the ship has turned
// away from, and offers the rejoin only when the ship lies three times
// further off the first leg; a drawn route's first point marks its warning
// choice "without track control" (plus 100).  While a route is monitored the
// main panel with its waypoint panel stays shown under its "Hide"; a route
// activated with track control brings it back at once.
#include "mainwindow/watch/watch.h"

#include "alarms/alarm_table.h"
#include "bridge/routes/route_runtime.h"
#include "records/object_database.h"
#include "routes/route_record.h"

#include <QAbstractButton>
#include <QLabel>

using watch_test::Watch;
using watch_test::WatchTest;

namespace {

// The autopilot's port as the setup program's "Track Control" page stores it.
constexpr char kAutopilotIni[] = "[NmeaPort]\nport_active_4=1\nsensor_port_29=4\n";
constexpr char kWaypointAlarmIni[] = "[MenuSetup]\nalarm_wp=1\n";

// The scene's options with or without the track-control autopilot's port.
watch_test::WatchOptions withAutopilot(bool autopilot)
{
    watch_test::WatchOptions options;
    if (autopilot) options.ini = kAutopilotIni;
    return options;
}

// The ship under way east at 12 kn in open water west of the harbour.
void underWay(Watch& w)
{
    w.ship = {47.6630, -122.4300, 90.0, 12.0, 90.0, 25.0};
    w.sail(1);
}

// A route from the ship's position through the points (NM east, NM north
// of it), stored and monitored; its id, 0 when it failed.
std::int32_t monitorRoute(Watch& w, const std::vector<std::pair<double, double>>& eastNorth, int lane100 = 50)
{
    bridge::MainProgram& p = w.program();
    const auto [lat, lon] = w.ownDegrees();
    std::vector<std::pair<double, double>> points;
    for (const auto& [east, north] : eastNorth) {
        auto [a, b] = Watch::offset(lat, lon, 90.0, east);
        auto [c, d] = Watch::offset(a, b, 0.0, north);
        points.push_back({c, d});
    }
    const std::int32_t id = p.routes().storeNewRoute(QStringLiteral("Track control"), points, lane100, 120, 5);
    if (id <= 0 || !p.routes().monitorStoredRoute(id)) return 0;
    return w.sailUntil([&] { return p.routes().monitoring(); }, 5) ? id : 0;
}

std::string alarmTexts(Watch& w, alarms::AlarmCode code)
{
    std::string out;
    for (const auto& a : w.program().alarmManager().entries())
        if (a.code == code) out += "[" + a.text + "]";
    return out;
}

}  // namespace

TEST(WatchTrackControl, TheAutopilotsPortSwitchesTrackControlOn)
{
    for (const bool autopilot : {false, true}) {
        SCOPED_TRACE(autopilot ? "autopilot port" : "no autopilot port");
        Watch watch;
        ASSERT_EQ(watch.startStill(withAutopilot(autopilot)), "");
        EXPECT_EQ(watch.program().routes().trackControlFeature(), autopilot);
    }
}

// Without track control each waypoint reached raises the plain waypoint
// alarm "New WP, Change course"; with it (the autopilot not steering the
// track) the waypoint alarm follows the autopilot's warnings instead.
TEST(WatchTrackControl, WithoutTrackControlANewWaypointRaisesNewWpChangeCourse)
{
    for (const bool autopilot : {false, true}) {
        SCOPED_TRACE(autopilot ? "autopilot port" : "no autopilot port");
        Watch watch;
        watch_test::WatchOptions options;
        options.ini = std::string(kWaypointAlarmIni) + (autopilot ? kAutopilotIni : "");
        ASSERT_EQ(watch.start(options), "");
        underWay(watch);
        ASSERT_NE(monitorRoute(watch, {{0.0, 0.0}, {0.25, 0.0}, {0.5, 0.1}, {1.5, 0.4}}), 0);
        bridge::RouteMonitor& monitor = watch.program().routes().monitor();
        const int first = monitor.ActiveWp;
        ASSERT_TRUE(watch.sailUntil([&] { return monitor.ActiveWp > first + 1; }, 240))
            << "the ship did not pass two waypoints (active " << monitor.ActiveWp << ")";
        watch.sail(1);
        const std::string texts = alarmTexts(watch, alarms::code::WpAlarm);
        if (autopilot)
            EXPECT_EQ(texts.find("New WP, Change course"), std::string::npos) << texts;
        else
            EXPECT_NE(texts.find("New WP, Change course"), std::string::npos) << texts;
    }
}

// Without track control a waypoint the ship has turned away from (more than
// 135 degrees off, making way, more than half a mile off) is skipped: the
// next one becomes active.  With track control the autopilot keeps it.
TEST(WatchTrackControl, WithoutTrackControlAWaypointTheShipTurnedAwayFromIsSkipped)
{
    for (const bool autopilot : {false, true}) {
        SCOPED_TRACE(autopilot ? "autopilot port" : "no autopilot port");
        Watch watch;
        ASSERT_EQ(watch.start(withAutopilot(autopilot)), "");
        underWay(watch);
        ASSERT_NE(monitorRoute(watch, {{0.0, 0.0}, {1.5, 0.0}, {3.0, 0.0}, {4.5, 0.0}}), 0);
        bridge::RouteMonitor& monitor = watch.program().routes().monitor();
        watch.sail(3);
        const int active = monitor.ActiveWp;
        ASSERT_GE(active, 1);
        // The ship turns back west.
        watch.ship.cog = watch.ship.heading = 270.0;
        const bool skipped = watch.sailUntil([&] { return monitor.ActiveWp > active; }, 40);
        EXPECT_EQ(skipped, !autopilot) << "active waypoint " << monitor.ActiveWp << ", was " << active;
    }
}

// The start check offers the rejoin when the ship lies off the first leg:
// with track control at once (factor 100 of the lane), without it only
// three times further off (factor 33).  The ship lies 1.2 lanes off.
TEST(WatchTrackControl, TheStartCheckIsWiderWithoutTrackControl)
{
    for (const bool autopilot : {false, true}) {
        SCOPED_TRACE(autopilot ? "autopilot port" : "no autopilot port");
        Watch watch;
        ASSERT_EQ(watch.start(withAutopilot(autopilot)), "");
        underWay(watch);
        // Lane 0.5 NM; the first leg 0.6 NM south of the ship.
        watch.rig.boxes.answers.push_back(bridge::BoxAnswer::No);
        const std::size_t boxesBefore = watch.boxes().size();
        ASSERT_NE(monitorRoute(watch, {{0.0, -0.6}, {2.0, -0.6}, {4.0, -0.6}}, 50), 0);
        watch.sail(15);
        bool asked = false;
        for (std::size_t i = boxesBefore; i < watch.boxes().size(); ++i) asked = asked || watch.boxes()[i].question;
        EXPECT_EQ(asked, autopilot) << "the rejoin question";
    }
}

// A route drawn without track control: its first point keeps the waypoint
// warning choice plus 100.
TEST_F(WatchTest, ADrawnRoutesFirstPointWithoutTrackControlIsMarkedSo)
{
    watch_test::WatchOptions options;
    options.atConstruction = watch_test::writeRouteDefaults;
    ASSERT_EQ(watch.startStill(options), "");
    ASSERT_FALSE(watch.program().routes().trackControlFeature());
    const auto [lat, lon] = watch.ownDegrees();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnDrawRt")));
    ASSERT_TRUE(watch.clickChart(lat - 0.003, lon));
    const std::int32_t route = watch.program().routes().current().Id;
    ASSERT_NE(route, 0);
    records::ObjectDatabase* db = watch.program().database();
    ASSERT_TRUE(db);
    records::DbPoint probe{};
    probe.objectId = route;
    probe.number = 1;
    records::Bytes rec;
    ASSERT_EQ(db->points().readExact(records::key::PointOfObject, records::toBytes(probe), rec), records::IsamOk);
    const auto point = records::fromBytes<records::DbPoint>(rec);
    namespace rp = routes::route_point;
    EXPECT_EQ(records::getU16(point, rp::kReference), 103);  // the waypoint warning choice, plus 100
}

namespace {

std::string standingAlarms(Watch& w)
{
    std::string out;
    for (const auto& a : w.program().alarmManager().entries())
        if (a.active) out += std::to_string(a.code) + (a.acknowledged ? "a " : "u ");
    return out;
}

// The main panel's "Hide" ticked with a click on the box.
void tickHide(Watch& w)
{
    QAbstractButton* hide = w.button(QStringLiteral("ckHide2"));
    ASSERT_TRUE(hide && hide->isVisible());
    QTest::mouseClick(hide, Qt::LeftButton, Qt::NoModifier, QPoint(8, hide->height() / 2));
    mainwindow_test::settle(2);
    ASSERT_TRUE(hide->isChecked());
}

}  // namespace

// The waypoint panel stands on the main panel: while a route is monitored
// the main panel's "Hide" leaves it shown, with no alarm standing too, so
// that course to steer, distance to go, cross-track error and ETA stay in
// view as the ship sails on.
TEST_F(WatchTest, TheMainPanelsHideKeepsTheWaypointPanelOfAMonitoredRoute)
{
    ASSERT_EQ(watch.start(), "");
    // West, away from the harbour, in deep water.
    watch.ship = {47.6630, -122.4300, 270.0, 8.0, 270.0, 60.0};
    watch.sail(1);
    ASSERT_NE(monitorRoute(watch, {{0.0, 0.0}, {-1.5, 0.0}, {-3.0, 0.0}}), 0);
    watch.sail(2);
    auto* mainPanel = watch.window().findChild<QWidget*>(QStringLiteral("MainPanel"));
    auto* waypoints = watch.window().findChild<QWidget*>(QStringLiteral("WpPanel"));
    ASSERT_TRUE(mainPanel && waypoints);
    ASSERT_TRUE(waypoints->isVisible());
    // Deep water, no alarm standing.
    ASSERT_EQ(watch.program().alarmBox().alarms(), 0) << standingAlarms(watch);

    tickHide(watch);
    watch.sail(3);
    EXPECT_TRUE(mainPanel->isVisible()) << "the main panel went; alarms " << standingAlarms(watch);
    EXPECT_TRUE(waypoints->isVisible()) << "the waypoint panel went";
    for (const char* name : {"txCTS", "txDTGwp", "txXTE", "txETA"}) {
        auto* field = waypoints->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_TRUE(field) << name;
        EXPECT_TRUE(field->isVisible() && !field->text().trimmed().isEmpty()) << name << " not shown";
    }
}

// With track control, a route activated while the main panel's "Hide" is
// ticked brings the main panel with its waypoint panel back at once (the
// pointer stays where it was).
TEST_F(WatchTest, ARouteActivatedWithTrackControlShowsTheWaypointPanelWhileHideIsTicked)
{
    ASSERT_EQ(watch.start(withAutopilot(true)), "");
    ASSERT_TRUE(watch.program().routes().trackControlFeature());
    underWay(watch);
    auto* mainPanel = watch.window().findChild<QWidget*>(QStringLiteral("MainPanel"));
    auto* waypoints = watch.window().findChild<QWidget*>(QStringLiteral("WpPanel"));
    ASSERT_TRUE(mainPanel && waypoints);
    ASSERT_EQ(watch.program().alarmBox().alarms(), 0) << standingAlarms(watch);
    tickHide(watch);
    watch.sail(1);
    ASSERT_FALSE(mainPanel->isVisible()) << "Hide left the main panel; alarms " << standingAlarms(watch);

    // A route drawn with the route bar and monitored.
    const auto [lat, lon] = watch.ownDegrees();
    const auto [aLat, aLon] = Watch::offset(lat, lon, 90.0, 0.3);
    const auto [bLat, bLon] = Watch::offset(lat, lon, 90.0, 0.8);
    ASSERT_TRUE(watch.drawMonitoredRoute({{lat, lon}, {aLat, aLon}, {bLat, bLon}}));
    ASSERT_TRUE(watch.sailUntil([&] { return watch.program().routes().monitoring(); }, 5));
    watch.sail(1);
    EXPECT_TRUE(mainPanel->isVisible()) << "the main panel stays hidden";
    EXPECT_TRUE(waypoints->isVisible()) << "the waypoint panel is not shown";
}
