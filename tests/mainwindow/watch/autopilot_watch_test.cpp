// The navigator's watch, the autopilot's line: while a route is monitored
// the autopilot on its own serial port gets the route's steering sentences
// and the ship's position ("$GPGGA").  In track control with a configured
// sensor silent, the position stops after two whole minutes; back in
// heading control it comes again with the next minute.  A bridge with one
// GPS and one heading sensor keeps the position going in track control.
#include "mainwindow/watch/watch.h"

#include "bridge/routes/route_runtime.h"
#include "bridge/traffic/autopilot_runtime.h"

using watch_test::Watch;
using watch_test::WatchTest;

namespace {

// The autopilot on COM4: its status sentences come in there, the route's
// sentences for it go out there.
constexpr int kAutopilotCom = 4;
constexpr char kAutopilotIni[] = "[NmeaPort]\nport_active_4=1\nsensor_port_29=4\n";

// A route east along the ship's line, monitored; false when it failed.
bool monitorRouteAhead(Watch& watch)
{
    bridge::MainProgram& p = watch.program();
    const std::int32_t id =
        p.routes().storeNewRoute(QStringLiteral("Watch autopilot"),
                                 {{47.6630, -122.4250}, {47.6630, -122.4000}, {47.6600, -122.3960}}, 10, 100, 20);
    if (id <= 0 || !p.routes().monitorStoredRoute(id)) return false;
    return watch.sailUntil([&] { return p.routes().monitoring(); }, 5);
}

// The watch started with `options` (the autopilot's port among them), the
// ship at 4 kn and the route ahead monitored: the autopilot's line, or null
// (with the failure told) when any of that failed.
watch_test::LineEnd* startWithRouteAhead(Watch& watch, const watch_test::WatchOptions& options)
{
    const std::string started = watch.start(options);
    if (!started.empty()) {
        ADD_FAILURE() << started;
        return nullptr;
    }
    watch.ship.sog = 4.0;
    if (!watch.lines.count(kAutopilotCom)) {
        ADD_FAILURE() << "the autopilot's port was not opened";
        return nullptr;
    }
    if (!monitorRouteAhead(watch)) {
        ADD_FAILURE() << "the route is not monitored";
        return nullptr;
    }
    return watch.lines[kAutopilotCom].get();
}

// Lines of one kind in a text of sentences.
int countOf(const std::string& sent, const std::string& head)
{
    int n = 0;
    for (std::size_t at = sent.find(head); at != std::string::npos; at = sent.find(head, at + 1)) ++n;
    return n;
}

}  // namespace

namespace {

// The autopilot reports its mode each second; `mode` 'C' heading control,
// 'T' track control.
void sailInMode(Watch& watch, watch_test::LineEnd& autopilot, char mode, int seconds)
{
    for (int i = 0; i < seconds; ++i) {
        autopilot.receive(voldra_test::withChecksum(std::string("$PANZSTA,A,") + mode));
        watch.second();
    }
}

}  // namespace

// The watch's bridge has one GPS and one heading sensor (no second GPS, no
// second gyro, no speed log, no monitor): three minutes of track control
// keep the position coming to the autopilot.
TEST_F(WatchTest, ThePositionToTheAutopilotKeepsComingInTrackControlOnABridgeWithOneGpsAndOneGyro)
{
    watch_test::WatchOptions options;
    options.ini = kAutopilotIni;
    watch_test::LineEnd* line = startWithRouteAhead(watch, options);
    ASSERT_TRUE(line);
    watch_test::LineEnd& autopilot = *line;
    bridge::MainProgram& p = watch.program();
    sailInMode(watch, autopilot, 'T', 2);
    ASSERT_TRUE(p.autopilot().trackControl());
    // Minute by minute: the position goes on in each (about one a second;
    // the output thread of a loaded machine may miss some, a stop sends none).
    for (int minute = 1; minute <= 3; ++minute) {
        autopilot.clearSent();
        sailInMode(watch, autopilot, 'T', 60);
        EXPECT_GT(countOf(autopilot.sent(), "$GPGGA,"), 10) << "no position to the autopilot in minute " << minute;
    }
    EXPECT_TRUE(p.autopilot().trackControl());
}

TEST_F(WatchTest, ThePositionToTheAutopilotStopsAfterTwoMinutesOfTrackControlWithAConfiguredSensorSilent)
{
    watch_test::WatchOptions options;
    // A second GPS on the second network input, which nothing feeds.
    options.ini = std::string(kAutopilotIni) + "sensor_port_2=14\nsensor_id_2=1\n";
    watch_test::LineEnd* line = startWithRouteAhead(watch, options);
    ASSERT_TRUE(line);
    watch_test::LineEnd& autopilot = *line;
    bridge::MainProgram& p = watch.program();

    // The autopilot reports its mode each second; `mode` 'C' heading
    // control, 'T' track control.  Seconds pass until the minute after
    // next has begun: then the position either comes or does not.
    const auto sailWithAutopilot = [&](char mode, int seconds) {
        for (int i = 0; i < seconds; ++i) {
            autopilot.receive(voldra_test::withChecksum(std::string("$PANZSTA,A,") + mode));
            watch.second();
        }
    };
    // The position sentences sent to the autopilot in the last seconds.
    const auto positionsIn = [&](char mode, int seconds) {
        autopilot.clearSent();
        sailWithAutopilot(mode, seconds);
        return countOf(autopilot.sent(), "$GPGGA,");
    };

    // Heading control: the position goes on, minute after minute (the
    // second GPS sends nothing here).
    sailWithAutopilot('C', 2);
    ASSERT_EQ(p.autopilot().steeringMode(), 'C');
    sailWithAutopilot('C', 150);
    EXPECT_GT(positionsIn('C', 10), 3) << "no position to the autopilot in heading control";
    EXPECT_GT(countOf(autopilot.sent(), "$GPAPB,"), 3) << "the route's sentences do not reach the autopilot";

    // Track control: the first minute still sends it; from the second
    // whole minute on, nothing.
    sailWithAutopilot('T', 2);
    ASSERT_TRUE(p.autopilot().trackControl());
    EXPECT_GT(positionsIn('T', 20), 3) << "the position stopped at once";
    sailWithAutopilot('T', 150);
    EXPECT_EQ(positionsIn('T', 30), 0) << "the position still goes to the autopilot after two minutes";
    EXPECT_GT(countOf(autopilot.sent(), "$GPAPB,"), 3) << "the route's sentences stopped as well";

    // Heading control again: the position comes back with the next minute.
    sailWithAutopilot('C', 70);
    EXPECT_GT(positionsIn('C', 10), 3) << "no position after heading control came back";
}

// In track control the navigator swaps route 1 and route 2 with the route
// bar: the autopilot is not left steering along a route it was not put onto.
// It is asked for heading control ("$PANZCRQ,C") and the navigator is told
// with the "Track Control" box.
TEST_F(WatchTest, SwappingTheRoutesInTrackControlReturnsTheAutopilotToHeadingControl)
{
    watch_test::WatchOptions options;
    options.ini = kAutopilotIni;
    watch_test::LineEnd* line = startWithRouteAhead(watch, options);
    ASSERT_TRUE(line);
    watch_test::LineEnd& autopilot = *line;
    bridge::MainProgram& p = watch.program();
    // The start check's heading request and its hold-off are over; the
    // autopilot steers the route.
    for (int s = 0; s < 30 &&
         (p.autopilot().ApHeadingCmdCountdown > 0 || p.output().RouteRefreshCount.load() != 0 ||
          !p.autopilot().trackControl() || s < 2);
         ++s)
        sailInMode(watch, autopilot, 'T', 1);
    ASSERT_TRUE(p.autopilot().trackControl());
    ASSERT_EQ(p.autopilot().ApHeadingCmdCountdown, 0);
    const std::int32_t second =
        p.routes().storeNewRoute(QStringLiteral("Watch second"),
                                 {{47.6600, -122.4250}, {47.6600, -122.4000}, {47.6570, -122.3960}}, 10, 100, 20);
    ASSERT_GT(second, 0);
    ASSERT_TRUE(p.routes().loadRoute(2, second));

    autopilot.clearSent();
    const std::size_t boxesBefore = watch.boxes().size();
    watch.rig.boxes.answers.push_back(bridge::BoxAnswer::Yes);  // swap while monitoring
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnRx")));
    sailInMode(watch, autopilot, 'T', 3);
    EXPECT_NE(autopilot.sent().find("$PANZCRQ,C"), std::string::npos) << autopilot.sent();
    bool told = false;
    for (std::size_t i = boxesBefore; i < watch.boxes().size(); ++i)
        told = told || watch.boxes()[i].caption == QStringLiteral("Track Control");
    EXPECT_TRUE(told) << "no \"Track Control\" box";
}

// The navigator edits the monitored route with the route bar's "Edit".  In
// track control the autopilot goes on steering along route 1 while the
// navigator edits a copy of it as route 2.  In heading control the route
// itself is edited, and the track button is disabled as the edit begins.
TEST_F(WatchTest, EditingTheRouteTheAutopilotSteersEditsACopyAsRouteTwo)
{
    watch_test::WatchOptions options;
    options.ini = kAutopilotIni;
    watch_test::LineEnd* line = startWithRouteAhead(watch, options);
    ASSERT_TRUE(line);
    watch_test::LineEnd& autopilot = *line;
    bridge::MainProgram& p = watch.program();
    for (int s = 0; s < 30 && (!p.autopilot().trackControl() || s < 2); ++s) sailInMode(watch, autopilot, 'T', 1);
    ASSERT_TRUE(p.autopilot().trackControl());
    const routes::RouteSet& set = p.routes().set();
    const routes::R_typ& route1 = p.routes().route1();
    const std::int32_t steered = route1.Id;
    const int points = route1.Count;
    ASSERT_GE(points, 3);

    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnChangeRt")));
    autopilot.clearSent();
    sailInMode(watch, autopilot, 'T', 3);
    EXPECT_TRUE(set.CurRouteIsSecond()) << "route 1 itself is being edited";
    EXPECT_EQ(set.Route2.Id, steered);
    EXPECT_EQ(set.Route2.State, routes::RouteEditing);
    EXPECT_EQ(set.Route2.Count, points);
    EXPECT_EQ(route1.Id, steered);
    EXPECT_EQ(route1.State, routes::RouteLoaded);
    EXPECT_EQ(route1.Count, points);
    EXPECT_TRUE(p.routes().monitoring());
    EXPECT_GT(countOf(autopilot.sent(), "$GPAPB,"), 1) << "the route's sentences stopped";
    // The copy left unchanged; back on route 1.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnRtOk")));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnR1")));
    ASSERT_FALSE(set.CurRouteIsSecond());

    // Heading control: the track button comes with the output pass, and
    // goes as the edit begins.
    for (int s = 0; s < 30 && (p.autopilot().trackControl() || !p.autopilot().modePanel().trackEnabled); ++s)
        sailInMode(watch, autopilot, 'C', 1);
    ASSERT_TRUE(p.autopilot().modePanel().trackEnabled);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnChangeRt")));
    EXPECT_FALSE(set.CurRouteIsSecond());
    EXPECT_EQ(route1.State, routes::RouteEditing);
    EXPECT_FALSE(p.autopilot().modePanel().trackEnabled) << "track control can be started as the edit begins";
}
