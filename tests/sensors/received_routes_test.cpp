/*
 * Checks what route, autopilot, streamer and bearing-line sentences do to the program's state when
 * they arrive on a given channel. Rig joins ProprietaryInputs to a sensor context, a route set, a
 * host that records its calls and a fake autopilot panel; a test feeds lines and then reads fields
 * or the recorded calls. Waypoints are stored in Route1 as they arrive, while RTE only starts a
 * countdown, so the route is built by later calls of RouteCountdownTick. Route sentences count on
 * channel 0 and autopilot sentences on channel 1.
 */
#include <GeographicLib/Rhumb.hpp>
#include <gtest/gtest.h>

#include <cmath>

#include "core/navgeometry.h"
#include "sensors/received_routes.h"
#include "sensors/sensor_settings.h"
#include "sensors/target_table.h"
#include "support/log_feed.h"
#include "support/sensor_fixture.h"

using namespace sensors;
using namespace sensors::test;

namespace {

// Writes every call into one list of strings, so that a test can check the order of calls of
// different kinds as well as their arguments.
class RecordingHost final : public IProprietaryHost {
public:
    void AutopilotHeadingControl() override { calls.push_back("heading"); }
    void AutopilotModeChanged() override { calls.push_back("mode"); }
    void SetRouteMode(int mode) override { calls.push_back("routemode " + std::to_string(mode)); }
    bool StartObject(const core::GeoPoint&, int kind, bool first) override
    {
        // Keeps the kind and whether the point starts the object, but not the position. Returning
        // true tells the caller that the object was started.
        calls.push_back("start " + std::to_string(kind) + (first ? " first" : " next"));
        return true;
    }
    void DrawShipAndTargets() override { calls.push_back("draw"); }
    void ReceivedRouteBuilt() override { calls.push_back("built"); }
    std::vector<std::string> calls;
};

// The flags and the countdown are answers that a test sets; shownCourse and shownRot receive what
// the program displays. Their start value of -1 lets a test see that nothing was shown.
class FakePanel final : public IAutopilotPanel {
public:
    bool panelVisible() const override { return visible; }
    void setPanelVisible(bool on) override { visible = on; }
    bool courseChanged() const override { return changed; }
    void showSetCourse(float c) override { shownCourse = c; }
    bool rotChanging() const override { return rotMoving; }
    int sendCountdown() const override { return countdown; }
    void showReceivedRot(int r) override { shownRot = r; }
    bool visible = false, changed = false, rotMoving = false;
    int countdown = -5;
    float shownCourse = -1;
    int shownRot = -1;
};

struct Rig {
    // Members are initialised in the order of their declaration, so inputs has to stay below s,
    // routeSet and host, which its constructor receives.
    Rig() : inputs(s.ctx, routeSet, host)
    {
        s.slot(SlotRoute, 1);      // route input on COM1 (channel 0)
        s.slot(SlotAutopilot, 2);  // autopilot on COM2 (channel 1)
        InstallProprietaryHandlers(s.ctx, inputs);
        inputs.panel = &panel;
    }
    void line(const std::string& body, int channel = 0) { s.sentence(channel, body); }
    SensorRig s;
    routes::RouteSet routeSet;
    RecordingHost host;
    FakePanel panel;
    ProprietaryInputs inputs;
};

// Positions are kept in engine units; these two helpers turn them into degrees for comparison.
double lat(const core::GeoPoint& p) { return core::nrm2deg(p.lat); }
double lon(const core::GeoPoint& p) { return core::nrm2deg(p.lon); }

}  // namespace

TEST(ReceivedRoute, WplAndRteFromAPseudoTerminalBuildTheRouteAfterTheCountdown)
{
    Rig r;
    PtyLine pty(r.s);
    ASSERT_TRUE(pty.ok());
    std::string bytes;
    for (const char* s :
         {"$GPWPL,5930.000,N,01015.000,E,12", "$GPWPL,5935.000,N,01020.000,E,13", "$GPWPL,3350.500,S,01830.000,W,14",
          // A route in two sentences: every waypoint of both is kept.
          "$GPRTE,2,1,c,HOME,12,13", "$GPRTE,2,2,c,HOME,14"})
        bytes += WithChecksum(s) + "\r\n";
    pty.send(bytes, 0);

    const routes::R_typ& route = r.routeSet.Route1;
    // Waypoint number 12 lands in slot 12 of the route. 5930.000 N is 59.5, 01830.000 W is -18.5,
    // and 3350.500 S is -(33 + 50.5 / 60) = -33.841667.
    EXPECT_NEAR(lat(route.Wp[12].Pos), 59.5, 1e-6);
    EXPECT_NEAR(lon(route.Wp[14].Pos), -18.5, 1e-6);
    EXPECT_NEAR(lat(route.Wp[14].Pos), -33.841667, 1e-5);
    EXPECT_EQ(r.inputs.RteBuildCountdown, 5);
    // Four of the five ticks pass without a route.
    for (int i = 0; i < 4; ++i) r.inputs.RouteCountdownTick();
    EXPECT_EQ(route.Count, 0);
    // Another RTE within the wait restarts it.
    pty.send(WithChecksum("$GPRTE,2,1,c,HOME,12,13") + "\r\n" + WithChecksum("$GPRTE,2,2,c,HOME,14") + "\r\n", 0);
    // Eight ticks have now passed in all, but only four since the repeated RTE, so there is still
    // no route. The fifth tick after it builds one.
    for (int i = 0; i < 4; ++i) r.inputs.RouteCountdownTick();
    EXPECT_EQ(route.Count, 0);
    r.inputs.RouteCountdownTick();

    ASSERT_EQ(route.Count, 3);
    EXPECT_EQ(route.Id, routes::kTemporaryRouteId);
    // The entries 12, 13 and 14 move to places 0, 1 and 2, in the order the two RTE sentences name
    // them.
    EXPECT_NEAR(lat(route.Wp[0].Pos), 59.5, 1e-6);
    EXPECT_NEAR(lat(route.Wp[1].Pos), 59.583333, 1e-5);
    EXPECT_NEAR(lat(route.Wp[2].Pos), -33.841667, 1e-5);
    // Its legs are rhumb lines, as every route's.
    double metres = 0, azimuth = 0;
    // The expected leg is computed with the library itself: metres divided by 1852 give nautical
    // miles, and a negative azimuth is turned into a course from 0 to 360.
    GeographicLib::Rhumb::WGS84().Inverse(lat(route.Wp[0].Pos), core::nrm2deg(route.Wp[0].Pos.lon),
                                          lat(route.Wp[1].Pos), core::nrm2deg(route.Wp[1].Pos.lon), metres, azimuth);
    EXPECT_NEAR(route.Wp[0].LegLength, metres / 1852.0, 1e-3);
    EXPECT_NEAR(route.Wp[0].LegCourse, azimuth < 0 ? azimuth + 360.0 : azimuth, 1e-3);
    // From 59.58 N to 33.84 S is about 93.4 degrees of latitude, at 60 miles a degree some 5600
    // nautical miles.
    EXPECT_GT(route.Wp[1].LegLength, 5000.0f);  // down to the South Atlantic
    EXPECT_EQ(route.Wp[1].Recompute, 1);
    EXPECT_EQ(r.host.calls.back(), "built");
    EXPECT_TRUE(r.inputs.WpPanelDirty);
}

TEST(ReceivedRoute, CopiesEverySourceSlotBeforeWritingAny)
{
    Rig r;
    r.line("$GPWPL,5901.000,N,01001.000,E,1");
    r.line("$GPWPL,5903.000,N,01003.000,E,3");
    r.line("$GPWPL,5904.000,N,01004.000,E,4");
    // Slot 1 is overwritten by waypoint 4 before the third entry names it.
    r.line("$GPRTE,1,1,c,X,3,4,1,0,7");
    for (int i = 0; i < 5; ++i) r.inputs.RouteCountdownTick();
    const routes::R_typ& route = r.routeSet.Route1;
    // Entries 3, 4 and 1 are used; the 7 behind the 0 is not read as a waypoint.
    ASSERT_EQ(route.Count, 3);  // the 0 ends the route
    EXPECT_NEAR(lat(route.Wp[0].Pos), 59 + 3 / 60.0, 1e-6);
    EXPECT_NEAR(lat(route.Wp[1].Pos), 59 + 4 / 60.0, 1e-6);
    // The third point must be the old waypoint 1 at 59 degrees 1 minute. Copying entry by entry
    // would have given 59 degrees 4 minutes, the waypoint just written to that slot.
    EXPECT_NEAR(lat(route.Wp[2].Pos), 59 + 1 / 60.0, 1e-6);
}

TEST(ReceivedRoute, TakenOnlyFromTheRoutePortWhileNoRouteIsActive)
{
    Rig r;
    r.line("$GPWPL,5930.000,N,01015.000,E,5", 1);  // the autopilot's port
    // An empty GeoPoint shows that the slot was never written.
    EXPECT_EQ(r.routeSet.Route1.Wp[5].Pos, core::GeoPoint{});
    r.line("$GPWPL,0000.000,N,01015.000,E,5");  // latitude 0 is not stored
    r.line("$GPWPL,8600.000,N,01015.000,E,5");  // nor beyond 85
    EXPECT_EQ(r.routeSet.Route1.Wp[5].Pos, core::GeoPoint{});
    // The sentence below is the same one that would be stored with no route active; only the state
    // keeps it out.
    r.routeSet.Route1.State = routes::RouteLoaded;
    r.line("$GPWPL,5930.000,N,01015.000,E,5");
    EXPECT_EQ(r.routeSet.Route1.Wp[5].Pos, core::GeoPoint{});
    r.routeSet.Route1.State = routes::RouteNone;
    r.line("$GPRTE,1,1,c,X,5");
    r.routeSet.Route1.State = routes::RouteEditing;  // the user started editing meanwhile
    // The state is checked again when the countdown runs. The RTE was accepted with no route
    // active, but the first tick finds one being edited, cancels the countdown and leaves the
    // user's route alone.
    r.inputs.RouteCountdownTick();
    EXPECT_EQ(r.inputs.RteBuildCountdown, 0);
    EXPECT_EQ(r.routeSet.Route1.Count, 0);
}

TEST(ProprietaryInputs, AutopilotStatusDrivesTheModePanelAndThePanel)
{
    Rig r;
    // Status lost, then track mode: heading control first, then the mode.
    r.s.ctx.SensorTimeout[CounterAutopilot] = -1;
    r.line("$PANZSTA,A,T", 1);
    ASSERT_GE(r.host.calls.size(), 2u);
    EXPECT_EQ(r.host.calls[0], "heading");
    EXPECT_EQ(r.inputs.apMode.text, "Track control");
    EXPECT_TRUE(r.inputs.apMode.trackColour);
    // The button of the mode already in force is disabled, here the one for track and further down
    // the one for heading.
    EXPECT_FALSE(r.inputs.apMode.trackButtonEnabled);
    EXPECT_EQ(r.s.ctx.SensorTimeout[CounterAutopilot], 20);
    // External shows the panel; heading control afterwards hides it.
    r.line("$PANZSTA,A,E", 1);
    EXPECT_TRUE(r.panel.visible);
    r.line("$PANZSTA,A,C", 1);
    EXPECT_FALSE(r.panel.visible);
    EXPECT_FALSE(r.inputs.apMode.headingButtonEnabled);
    // A status of V outweighs the mode letter after it: C would be heading control, but the text
    // is "Not ready" and V is kept as the mode.
    r.line("$PANZSTA,V,C", 1);
    EXPECT_EQ(r.inputs.apMode.text, "Not ready");
    EXPECT_EQ(r.inputs.pilot.SteeringModeChar, 'V');
    // Only on the autopilot's port.
    r.line("$PANZSTA,A,R", 0);
    EXPECT_EQ(r.inputs.pilot.SteeringModeChar, 'V');
}

TEST(ProprietaryInputs, CourseToSteerAndRateOfTurn)
{
    Rig r;
    r.line("$IICTS,123.5", 1);
    EXPECT_FLOAT_EQ(r.inputs.pilot.PilotCourse, 123.5f);
    r.panel.visible = true;
    // While the user is changing the course, a received one is only noted in PilotCourseIn.
    // Neither the set course nor the display may jump under the user's hand.
    r.panel.changed = true;  // the user has just turned the knob
    r.line("$IICTS,130.0", 1);
    EXPECT_FLOAT_EQ(r.inputs.pilot.PilotCourseIn, 130.0f);
    EXPECT_FLOAT_EQ(r.inputs.pilot.PilotCourse, 123.5f);
    EXPECT_EQ(r.panel.shownCourse, -1);
    // As soon as the user's change is over, the next received course reaches the display again.
    r.panel.changed = false;
    r.line("$IICTS,131.0", 1);
    EXPECT_FLOAT_EQ(r.panel.shownCourse, 131.0f);
    r.line("$PADRT,25.7", 1);
    // The rate is shown as a whole number with the fraction cut off, not rounded: 25.7 gives 25.
    EXPECT_EQ(r.panel.shownRot, 25);
    r.panel.visible = false;
    r.line("$PADRT,12.0", 1);
    EXPECT_FLOAT_EQ(r.inputs.pilot.PilotValue2, 12.0f);
    // Each rudder value is followed by its own status. 5.5 with A is taken, -3.0 with V is not, so
    // the port rudder stays at 0.
    r.line("$PANZRSA,5.5,A,-3.0,V,1.0,2.0", 1);
    EXPECT_FLOAT_EQ(r.s.ctx.own.RudderStbd, 5.5f);
    EXPECT_FLOAT_EQ(r.s.ctx.own.RudderPort, 0.0f);
    EXPECT_FLOAT_EQ(r.s.ctx.own.RsaExtra2, 2.0f);
}

TEST(ProprietaryInputs, StreamerGeometryPoints)
{
    Rig r;
    // Sets the reference angle of 30 degrees that is added to the points of the next sentence.
    r.line("$PRTNS,P,59.5,10.25,30.0");
    EXPECT_DOUBLE_EQ(r.inputs.StreamerRefAngle, 30.0);
    r.line("$PRTNS,C,2,0,0,500,500,0,100001,10,-500,-500,0,0,1,1,2,2,3,3,4,4");
    // Each set holds nine points, so set 2 begins at index 9. For a point, ParserPosB is the
    // bearing and ParserPosA the distance.
    const int base = 9;
    // The first point is (0, 500), straight ahead, so its bearing is the reference angle. (500, 0)
    // is square to starboard and gives 30 + 90 = 120.
    EXPECT_NEAR(r.inputs.ParserPosB[base + 0], 30.0, 1e-9);
    // Distances are converted at 0.00054 a metre: 500 m gives 0.27.
    EXPECT_NEAR(r.inputs.ParserPosA[base + 0], 0.27, 1e-9);
    EXPECT_NEAR(r.inputs.ParserPosB[base + 1], 120.0, 1e-9);
    EXPECT_EQ(r.inputs.ParserPosA[base + 2], 0.0);            // beyond 100000 m: not drawn
    // The point (-500, -500) lies at -135 degrees; 30 - 135 = -105 is brought to 255.
    EXPECT_NEAR(r.inputs.ParserPosB[base + 3], 255.0, 1e-9);  // astern to port, kept in 0..360
    EXPECT_EQ(r.inputs.ParserPosA[base + 4], 0.0);            // (0, 0): no point
    EXPECT_EQ(r.s.ctx.SensorTimeout[CounterStreamer], 120);
    // A set beyond the table is refused whole.
    const auto before = r.inputs.ParserPosA;
    // Set 12 would begin at index 99 and run to 107.
    r.line("$PRTNS,C,12,0,0,500,500,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1");
    EXPECT_EQ(r.inputs.ParserPosA, before);
}

TEST(ProprietaryInputs, StreamerPositionsAndTargets)
{
    Rig r;
    std::string five;
    for (int i = 0; i < 5; ++i) five += ",5930.000,N,01015.000,E";
    // Each sentence carries five positions, so block 21 would begin at index 100. It is dropped,
    // and index 0 stays untouched too.
    r.line("$DNCN,21" + five + ",0");
    EXPECT_EQ(r.inputs.ParserPosA[0], 0.0);
    r.line("$DNCN,20" + five + ",0");
    // Block 20 fills the indices 95 to 99, with the longitude in ParserPosA and the latitude in
    // ParserPosB.
    EXPECT_NEAR(r.inputs.ParserPosA[95], 10.25, 1e-9);
    EXPECT_NEAR(r.inputs.ParserPosB[99], 59.5, 1e-9);
    EXPECT_EQ(r.s.ctx.SensorTimeout[CounterStreamerPositions], 60);

    NullTargetWindowHooks hooks;
    TargetContext targets(r.s.ctx, hooks);
    InstallTargetHandlers(r.s.ctx, targets);
    // Without a fix this second the target is not taken; right behind a
    // fix in the same read it is.
    r.s.slot(SlotPosition1, 1, ChoicePosGga);
    r.line("$PRTNS,T,T,4,50.2,-8.1,90.0,4.5,TAIL4");
    // Streamer target 4 is filed under 9004, its number plus 9000.
    EXPECT_LT(targets.FindSlot(KindStreamer, 9004), 0);
    // (The first fix is taken, the position written from the next.)
    r.line("$GPGGA,115959.00,5012.7908,N,00806.8796,W,1,07,0.9,10.0,M,,M,,");
    // Clears the flag so that only the GGA in the following read can vouch for the target.
    r.s.ctx.PosFixSeen = false;
    r.s.feed(0,
             WithChecksum("$GPGGA,120000.00,5012.7914,N,00806.8796,W,1,07,0.9,10.0,M,,M,,") + "\r\n" +
                 WithChecksum("$PRTNS,T,T,4,50.2,-8.1,90.0,4.5,TAIL4") + "\r\n");
    EXPECT_GE(targets.FindSlot(KindStreamer, 9004), 0);
    r.s.ctx.PosFixSeen = true;
    // Puts the ship near the next target, since the own position was still in northern waters.
    r.s.ctx.own.OwnLat = -33.0;
    r.s.ctx.own.OwnLon = 18.0;
    // A southern streamer target is kept.
    r.line("$PRTNS,T,T,3,-33.5,18.25,90.0,4.5,TAIL3");
    const int slot = targets.FindSlot(KindStreamer, 9003);
    ASSERT_GE(slot, 0);
    EXPECT_NEAR(core::nrm2deg(targets.slot(slot).pos.lat), -33.5, 1e-6);
    // Index 99, filled by block 20 above, now holds the latitude of the streamer target received
    // last.
    EXPECT_NEAR(r.inputs.ParserPosB[99], -33.5, 1e-9);
}

TEST(ProprietaryInputs, BearingLineTargetRequestAndLine)
{
    Rig r;
    r.s.ctx.own.OwnHdg = 20;
    r.line("$POLOP,7,X,D,TXT,1.0,X,2.0,X,350.0", 3);
    EXPECT_EQ(r.inputs.PolopRequestNo, 7);
    // The bearing 350 plus the heading of 20 is 370, which is brought back to 10.
    EXPECT_FLOAT_EQ(r.inputs.PolopBearing, 10.0f);
    // The channel of the request is remembered as the port for the reply.
    EXPECT_EQ(r.inputs.PolopReplyPort, 3);
    r.line("$POBLN,E,A,1.0,X,2.0,X,45.0");
    EXPECT_EQ(r.inputs.BearingLineFlag, 10);
    EXPECT_FLOAT_EQ(r.inputs.BearingLineRel, 45.0f);
    // A line whose angle cannot be read leaves the line shown where it was.
    for (const char* bad : {"$POBLN,E,A,1.0,X,2.0,X,nan", "$POBLN,E,A,1.0,X,2.0,X,", "$POBLN,E,A,x,X,2.0,X,30.0"}) {
        r.line(bad);
        EXPECT_EQ(r.inputs.BearingLineFlag, 10) << bad;
        EXPECT_FLOAT_EQ(r.inputs.BearingLineRel, 45.0f) << bad;
    }
    // Status V removes the line, marked by -1, although its angle can be read.
    r.line("$POBLN,V,A,1.0,X,2.0,X,45.0");
    EXPECT_EQ(r.inputs.BearingLineFlag, -1);
    r.s.rec.line_colour = 2;
    // Empties the list so that it holds the calls of the next sentence alone.
    r.host.calls.clear();
    r.line("$PRTNS,L,1,59.5,10.0,59.6,10.1");
    // The line is drawn from two points: the first starts an object of kind 3 in route mode 1, the
    // second continues it in mode 2. The user's line colour is the same afterwards.
    EXPECT_EQ(r.host.calls, (std::vector<std::string>{"routemode 1", "start 3 first", "routemode 2", "start 3 next"}));
    EXPECT_EQ(r.s.rec.line_colour, 2);
}
