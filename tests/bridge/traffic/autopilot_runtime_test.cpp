// The track-control autopilot: the checks of "Track", the mode commands and
// their hold-offs, the status sentences on the autopilot's port, the
// one-second resend and the autopilot falling silent.
#include "bridge/traffic/autopilot_runtime.h"
#include "bridge/support/route_monitor_host.h"
#include "tests/common/nmea_text.h"

#include "bridge/program/housekeeping.h"
#include "bridge/routes/route_monitor.h"
#include "core/setup_rec.h"
#include "platform/clock.h"
#include "routes/route_record.h"
#include "sensors/hooks.h"
#include "sensors/monitor_outputs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace bridge;

namespace {

// Starts from a set of values that passes each check and lets every case spoil its own copy, so a
// refusal can come only from the values that case changes.
TEST(TrackControlChecks, EachFailedCheckRefusesWithItsText)
{
    TrackControlCheck ok;
    // The counters stand in the order position 1, position 2, heading 1, heading 2, speed log. A
    // positive count means the sensor is heard; the cases below show that both 0 and -1 count as
    // missing.
    ok.counters = {5, 5, 5, 5, 5};
    ok.sog = 8;
    ok.minSpeed = 3;
    ok.courseDeviation = 4;
    ok.maxDeviation = 10;
    ok.crossTrackNm = 0.05;
    ok.pilotKind = 0;  // factor 100: the limit is the lane itself
    ok.lane100 = 10;   // 0.1 NM

    struct Case {
        const char* what;
        std::function<void(TrackControlCheck&)> change;
        std::vector<TrackControlRefusal> expected;
    };
    // An empty expected list means track control is allowed. Course deviation and cross track are
    // judged by size whatever their sign: -12 fails against 10, and -0.11 NM fails against a lane
    // of 0.1 NM.
    const std::vector<Case> cases = {
        {"all well", [](TrackControlCheck&) {}, {}},
        {"speed log silent: that box alone",
         [](TrackControlCheck& c) {
             c.counters[4] = -1;
             c.sog = 0;  // would fail too, but is not checked
         },
         {{TextSensorsMissing, {}}}},
        {"position 2 just expired", [](TrackControlCheck& c) { c.counters[1] = 0; }, {{TextSensorsMissing, {}}}},
        {"astern below the minimum", [](TrackControlCheck& c) { c.sog = -2.5; }, {{TextSpeedTooLow, {}}}},
        {"deviation to port", [](TrackControlCheck& c) { c.courseDeviation = -12; }, {{TextCourseDeviation, {}}}},
        {"cross track above the lane", [](TrackControlCheck& c) { c.crossTrackNm = -0.11; }, {{TextCrossTrack, {}}}},
        // Kind 2 (factor 50) allows twice the lane.
        {"kind 2 within twice the lane",
         [](TrackControlCheck& c) {
             c.pilotKind = 2;
             // The limit is 0.1 NM * 100 / 50 = 0.2 NM, so 0.19 lies just inside it and 0.21 in
             // the next case just outside.
             c.crossTrackNm = 0.19;
         },
         {}},
        {"kind 2 beyond twice the lane",
         [](TrackControlCheck& c) {
             c.pilotKind = 2;
             c.crossTrackNm = 0.21;
         },
         {{TextCrossTrack, {}}}},
        {"one box for every waypoint without an arc",
         [](TrackControlCheck& c) {
             c.noArcWaypoints = {3, 7};
         },
         {{TextNoArcWaypoints, {3, 7}}}},
        {"several at once, in order",
         [](TrackControlCheck& c) {
             // Once the sensors are there, the other checks don't stop at the first failure: 1 is
             // below 3, 30 above 10 and 1 NM above 0.1 NM, which gives three refusals in this
             // order.
             c.sog = 1;
             c.courseDeviation = 30;
             c.crossTrackNm = 1;
         },
         {{TextSpeedTooLow, {}}, {TextCourseDeviation, {}}, {TextCrossTrack, {}}}},
    };
    for (const Case& c : cases) {
        TrackControlCheck check = ok;
        c.change(check);
        EXPECT_EQ(trackControlRefusals(check), c.expected) << c.what;
    }
    // The last two pairs lie outside the kinds 0 to 5 and fall back to factor 100, the strictest
    // limit.
    for (auto [kind, factor] : {std::pair{0, 100}, {1, 66}, {2, 50}, {3, 33}, {4, 25}, {5, 20}, {6, 100}, {-1, 100}})
        EXPECT_EQ(pilotKindFactor(kind), factor) << kind;
}

using voldra_test::withChecksum;

// Stands in for the panel window: it remembers the visibility and the last set course it was
// given, and answers the other questions with constants, so no test sees a course or a rate of
// turn being changed by hand.
class FakePanel final : public sensors::IAutopilotPanel {
public:
    bool panelVisible() const override { return visible; }
    void setPanelVisible(bool on) override { visible = on; }
    bool courseChanged() const override { return false; }
    void showSetCourse(float c) override { shown = c; }
    bool rotChanging() const override { return false; }
    int sendCountdown() const override { return -5; }
    void showReceivedRot(int) override {}
    bool visible = false;
    // -1 until a set course has been shown.
    float shown = -1;
};

// One call of the runtime's send binding, kept in the order sent; the mode is 'T' for track
// control and 'C' for heading control.
struct Sent {
    int kind;
    char mode;
    float value;
};

// Wires a runtime to real settings, routes and a route monitor, with recorders in place of the
// alarms, the panel, the message boxes and the output. As built, the autopilot is heard and the
// checks for track control pass, so a test changes only what it is about.
struct AutopilotRig {
    AutopilotRig()
        : rec(std::make_unique<core::SetupRec>()), nmea(*rec, alarms, window, clock), monitor(routes, manager, host)
    {
        rec->sensor_table.sensor_port[28] = 2;  // the autopilot on COM2 (channel 1)
        rec->track_control[core::kTcMinSpeed] = 3;
        rec->track_control[core::kTcMaxCourseDeviation] = 10;
        // These are the five sensors the track check asks for. With a count left on each, a click
        // gets past the sensor check; a test silences one by setting its counter to -1.
        for (int row : {sensors::CounterPosition1, sensors::CounterPosition2, sensors::CounterHeading1,
                        sensors::CounterHeading2, sensors::CounterSpeedLog})
            nmea.SensorTimeout[std::size_t(row)] = 10;
        nmea.own.OwnSog = 8;
        // The autopilot has been talking (its first status after a loss
        // would switch it to heading control).
        nmea.SensorTimeout[sensors::CounterAutopilot] = 20;
        AutopilotRuntime::Bindings b;
        b.nmea = &nmea;
        b.settings = rec.get();
        b.routes = &routes;
        b.monitor = &monitor;
        // The callbacks capture this rig, so the runtime must not outlive it or call them after it
        // is gone.
        b.send = [this](int kind, char mode, float value) { sent.push_back({kind, mode, value}); };
        b.warn = [this](int text, const QString& body) {
            warnings.push_back(text);
            bodies.push_back(body);
        };
        b.alarms = &alarms;
        runtime = std::make_unique<AutopilotRuntime>(std::move(b));
        // The handlers have to be installed before the first line(), since the parser hands each
        // sentence to the handler registered in nmea.
        runtime->installSentenceHandlers();
        runtime->setPanel(&panel, [this] { ++resends; });
    }
    // Adds the checksum and feeds the sentence on channel 1, the autopilot's port; the same text
    // on another channel would not count as coming from the autopilot.
    void line(const std::string& body) { sensors::ParseNmeaStream(nmea, 1, withChecksum(body)); }

    // The monitor's window side, at time 0.
    struct Host : bridge_test::FakeRouteMonitorHost {
        Host() { now = 0; }
    };

    std::unique_ptr<core::SetupRec> rec;
    sensors::RecordingAlarmSink alarms;
    sensors::FakeMainWindowHooks window;
    platform::FakeClock clock;
    sensors::NmeaContext nmea;
    routes::RouteSet routes;
    alarms::AlarmManager manager{[] { return 0.0; }, [](std::int32_t) { return std::string(); }};
    Host host;
    RouteMonitor monitor;
    FakePanel panel;
    std::vector<Sent> sent;
    std::vector<int> warnings;
    std::vector<QString> bodies;
    int resends = 0;
    // Declared last so that it is destroyed first, while the context, routes, monitor and panel it
    // points to still exist.
    std::unique_ptr<AutopilotRuntime> runtime;
};

TEST(AutopilotRuntime, TrackAndHeadingButtonsSendTheModeRequestsWithTheirHoldOffs)
{
    AutopilotRig r;
    ASSERT_TRUE(r.runtime->btnApTrackClick());
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0].kind, sensors::PilotModeRequest);
    EXPECT_EQ(r.sent[0].mode, 'T');
    EXPECT_EQ(r.runtime->ApTrackCmdCountdown, 5);
    EXPECT_TRUE(r.warnings.empty());

    // The heading request goes out although the track hold-off still stands at 5: the one does not
    // block the other.
    r.runtime->btnApHdgClick();
    ASSERT_EQ(r.sent.size(), 2u);
    EXPECT_EQ(r.sent[1].mode, 'C');
    EXPECT_EQ(r.runtime->ApHeadingCmdCountdown, 5);
    // Seven ticks are two more than the hold-off of 5, so this also shows that the counters stop
    // at 0 instead of running on to -2.
    for (int i = 0; i < 7; ++i) r.runtime->oneSecond(false);
    EXPECT_EQ(r.runtime->ApTrackCmdCountdown, 0);
    EXPECT_EQ(r.runtime->ApHeadingCmdCountdown, 0);

    // Too slow, and two waypoints of the route without an arc: two boxes,
    // nothing sent.
    r.nmea.own.OwnSog = 1;
    routes::R_typ& route = r.routes.Route1;
    route.Count = 4;
    route.DefLane100 = 50;
    // The box numbers waypoints from 1, so Wp[1] and Wp[3] appear as "2, 4"; Wp[2] is left out
    // because of its delay.
    route.Wp[1].NoArc = 1;
    route.Wp[2].NoArc = 1;
    route.Wp[2].Delay = 10;  // a stop: its missing arc is wanted
    route.Wp[3].NoArc = 1;
    EXPECT_FALSE(r.runtime->btnApTrackClick());
    EXPECT_EQ(r.sent.size(), 2u);
    EXPECT_EQ(r.warnings, (std::vector<int>{TextSpeedTooLow, TextNoArcWaypoints}));
    EXPECT_TRUE(r.bodies.back().endsWith(QStringLiteral("\n2, 4"))) << r.bodies.back().toStdString();

    // A heading sensor fell silent: only that box.
    r.warnings.clear();
    // The speed is still 1 and the arcs are still missing, yet neither is reported: a silent
    // sensor ends the check before the others are made.
    r.nmea.SensorTimeout[sensors::CounterHeading2] = -1;
    EXPECT_FALSE(r.runtime->btnApTrackClick());
    EXPECT_EQ(r.warnings, std::vector<int>{TextSensorsMissing});
}

TEST(AutopilotRuntime, StatusSentencesDriveTheModePanelAndSilenceTakesItOffline)
{
    AutopilotRig r;
    EXPECT_EQ(r.runtime->modePanel().text, QStringLiteral("Offline"));
    EXPECT_FALSE(r.runtime->modePanel().trackEnabled);
    int changes = 0;
    // Counts the signals, to show that one status sentence with a new mode announces exactly one
    // change.
    QObject::connect(r.runtime.get(), &AutopilotRuntime::modeChanged, [&] { ++changes; });

    r.line("$PANZSTA,A,C");
    EXPECT_EQ(r.runtime->steeringMode(), 'C');
    EXPECT_EQ(r.runtime->modePanel().text, QStringLiteral("Heading ctrl"));
    EXPECT_FALSE(r.runtime->modePanel().offline);
    EXPECT_TRUE(r.runtime->modePanel().trackEnabled);
    // The button of the mode in force is disabled and the other one enabled; track control below
    // turns this round.
    EXPECT_FALSE(r.runtime->modePanel().headingEnabled);
    EXPECT_EQ(changes, 1);

    r.line("$PANZSTA,A,T");
    EXPECT_TRUE(r.runtime->trackControl());
    EXPECT_TRUE(r.runtime->modePanel().trackColour);
    EXPECT_FALSE(r.runtime->modePanel().trackEnabled);
    EXPECT_TRUE(r.runtime->modePanel().headingEnabled);

    // External steering shows the panel; the set course it reports shows there.
    r.line("$PANZSTA,A,E");
    EXPECT_TRUE(r.panel.visible);
    r.line("$IICTS,123.5");
    EXPECT_FLOAT_EQ(r.panel.shown, 123.5f);
    // With the autopilot still heard, one tick calls the resend callback given to setPanel() once.
    r.runtime->oneSecond(false);
    EXPECT_EQ(r.resends, 1);

    // The received routes and the streamer sentences are installed beside
    // the autopilot's; a route sentence on the autopilot's channel is not
    // taken (only the route input's port is).
    for (const int sid : {sensors::SidWPL, sensors::SidRTE, sensors::SidDNCN, sensors::SidPRTNS, sensors::SidPOBLN,
                          sensors::SidPOLOP, sensors::SidPANZS})
        EXPECT_NE(r.nmea.handler(sid), nullptr) << sid;
    // Had it been taken, 5930.000 would have put waypoint 5 at 59.5 degrees north; its latitude
    // stays 0.
    r.line("$GPWPL,5930.000,N,01015.000,E,5");
    EXPECT_EQ(r.routes.Route1.Wp[5].Pos.lat, 0);

    // The status stops: offline, buttons off, courses forgotten, panel hidden.
    r.runtime->pilot().PilotCourse = 120;
    // The argument true tells the runtime that the autopilot's status has been lost; the other
    // ticks pass false.
    r.runtime->oneSecond(true);
    // A default-built panel state is the offline one, so this compares all of its fields at once.
    EXPECT_EQ(r.runtime->modePanel(), AutopilotModePanel{});
    EXPECT_EQ(r.runtime->steeringMode(), '-');
    EXPECT_EQ(r.runtime->pilot().PilotCourse, -1);
    EXPECT_EQ(r.runtime->pilot().PilotValue2, -1);
    EXPECT_FALSE(r.panel.visible);

    // Back again after the loss: a fresh mode is shown.
    r.line("$PANZSTA,A,C");
    EXPECT_EQ(r.runtime->modePanel().text, QStringLiteral("Heading ctrl"));
}

TEST(AutopilotRuntime, LowSpeedInTrackControlRaisesItsAlarmAndTheRouteEndReturnsToHeading)
{
    AutopilotRig r;
    r.line("$PANZSTA,A,T");
    // 1 is below the minimum of 3 set in the rig and 6 is above it, so the first tick raises the
    // alarm and the second clears it.
    r.nmea.own.OwnSog = 1;
    r.runtime->oneSecond(false);
    EXPECT_EQ(r.alarms.count('R', AlarmLowSpeed), 1);
    r.nmea.own.OwnSog = 6;
    r.runtime->oneSecond(false);
    // At least one clear is enough here, since it may be repeated while the speed is fine.
    EXPECT_GE(r.alarms.count('C', AlarmLowSpeed), 1);

    r.runtime->routeEnded();
    // No button was clicked in this test, so the request found here comes from the end of the
    // route.
    ASSERT_FALSE(r.sent.empty());
    EXPECT_EQ(r.sent.back().mode, 'C');
    EXPECT_FALSE(r.runtime->modePanel().trackEnabled);
    // A second end while the heading command is pending sends nothing more.
    const std::size_t n = r.sent.size();
    r.runtime->routeEnded();
    EXPECT_EQ(r.sent.size(), n);

    // The output pass asks for the track button again.
    r.runtime->enableTrackButton();
    EXPECT_TRUE(r.runtime->modePanel().trackEnabled);

    sensors::OutputInputs out;
    r.runtime->fillOutput(out);
    // Still 'T' although heading control was requested: the mode follows what the autopilot
    // reports, and no status sentence with 'C' has come in.
    EXPECT_EQ(out.steeringModeChar, 'T');
    EXPECT_FALSE(out.autopilotPanelShown);
}

}  // namespace
