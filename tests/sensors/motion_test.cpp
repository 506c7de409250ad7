// Course, heading, speed, depth, wind, rate of turn and rudder sentences.

#include <gtest/gtest.h>

#include "support/sensor_fixture.h"

namespace sensors::test {
namespace {

// The channel counts from zero and the port number in the settings from one, so both constants
// name the same port.
constexpr int kCh = 2;  // COM3
constexpr int kPort = 3;

class MotionTest : public ::testing::Test {
protected:
    SensorRig rig;
    // Short names for parts of the rig, which is declared first so that the references have
    // something to bind to.
    OwnShip& own = rig.ctx.own;
    std::array<std::int32_t, kSensorCounters>& T = rig.ctx.SensorTimeout;
};

TEST_F(MotionTest, VtgNeedsFixQualityAndSaneValues)
{
    rig.slot(SlotCogSog1, kPort, ChoiceCogVtg);
    rig.sentence(kCh, "$GPVTG,45.0,T,44.0,M,12.5,N,23.1,K,A");
    // The sentence refreshes the sensor's counter even without a position fix, but course and
    // speed stay untouched until FixQuality is set.
    EXPECT_EQ(T[CounterCogSog1], 10);
    EXPECT_EQ(own.OwnCog, 0.0f);
    EXPECT_EQ(own.Cog2, 0.0f);
    own.FixQuality = 1;
    rig.sentence(kCh, "$GPVTG,45.0,T,44.0,M,12.5,N,23.1,K,A");
    EXPECT_EQ(own.OwnCog, 45.0f);
    EXPECT_EQ(own.OwnSog, 12.5f);
    EXPECT_EQ(own.CogRef, 'P');
    rig.sentence(kCh, "$GPVTG,45.0,T,44.0,M,400.0,N,23.1,K,A");  // speed checked as an angle
    EXPECT_EQ(own.OwnSog, 12.5f);
}

TEST_F(MotionTest, SecondCogSensor)
{
    rig.slot(SlotCogSog2, kPort, ChoiceCogVtg);
    own.FixQuality = 1;
    // A counter still running means that the first sensor is alive, so the second one fills just
    // Cog2. At -1 the first has run out, and the same sentence then sets OwnCog as well.
    T[CounterCogSog1] = 4;
    rig.sentence(kCh, "$GPVTG,45.0,T,44.0,M,12.5,N,23.1,K,A");
    EXPECT_EQ(own.Cog2, 45.0f);
    EXPECT_EQ(own.OwnCog, 0.0f);
    T[CounterCogSog1] = -1;
    rig.sentence(kCh, "$GPVTG,46.0,T,44.0,M,12.5,N,23.1,K,A");
    EXPECT_EQ(own.Cog2, 46.0f);
    EXPECT_EQ(own.OwnCog, 46.0f);
}

TEST_F(MotionTest, HdtTalkerRule)
{
    rig.slot(SlotHeading1, kPort, ChoiceHdgHdt);
    // The talkers HC and GP are refused and return no flags; HE is accepted and reports a new
    // heading.
    EXPECT_EQ(rig.sentence(kCh, "$HCHDT,123.4,T"), 0u);
    EXPECT_EQ(rig.sentence(kCh, "$GPHDT,123.4,T"), 0u);
    EXPECT_EQ(own.OwnHdg, 0.0f);
    EXPECT_EQ(rig.sentence(kCh, "$HEHDT,123.4,T"), ParseNewHeading);
    EXPECT_EQ(own.OwnHdg, 123.4f);
    EXPECT_EQ(own.OwnHdgInUse, 123.4f);
    EXPECT_EQ(own.HdgValid, 10);
    EXPECT_EQ(T[CounterHeading1], 10);
    EXPECT_EQ(rig.alarms.count('C', AlarmHeading1), 1);
    EXPECT_EQ(rig.sentence(kCh, "$HEHDT,123.4,M"), 0u);  // not true north
    // 361 lies outside the circle and is refused, even from the right talker.
    EXPECT_EQ(rig.sentence(kCh, "$HEHDT,361,T"), 0u);
}

TEST_F(MotionTest, SecondHeadingSensorWhileTheFirstIsFresh)
{
    rig.slot(SlotHeading2, kPort, ChoiceHdgHdt);
    T[CounterHeading1] = 5;
    // The value is stored as the second heading, but no new heading is reported while the first
    // sensor's counter runs.
    EXPECT_EQ(rig.sentence(kCh, "$HEHDT,200.0,T"), 0u);
    EXPECT_EQ(own.OwnHdg2, 200.0f);
    EXPECT_EQ(own.OwnHdg, 0.0f);
    T[CounterHeading1] = -1;
    EXPECT_EQ(rig.sentence(kCh, "$HEHDT,201.0,T"), ParseNewHeading);
    EXPECT_EQ(own.OwnHdg, 201.0f);
    EXPECT_EQ(T[CounterHeading2], 10);
}

TEST_F(MotionTest, ReversedHeadingSensor)
{
    rig.slot(SlotHeading1, kPort, ChoiceHdgHdt);
    rig.rec.backward = 1;
    rig.sentence(kCh, "$HEHDT,200.0,T");
    // A sensor mounted backwards is turned by 180 degrees: 200 becomes 380 and wraps to 20, while
    // 100 becomes 280.
    EXPECT_FLOAT_EQ(own.OwnHdg, 20.0f);
    rig.sentence(kCh, "$HEHDT,100.0,T");
    EXPECT_FLOAT_EQ(own.OwnHdg, 280.0f);
}

TEST_F(MotionTest, HdtOnTheAutopilotPortShowsOnThePanel)
{
    // No heading slot is set up here; the autopilot port alone is enough for the panel to get the
    // value.
    rig.slot(SlotAutopilot, kPort);
    rig.window.autopilotPanel = true;
    rig.sentence(kCh, "$HEHDT,77.0,T");
    ASSERT_EQ(rig.window.autopilotHeadings.size(), 1u);
    EXPECT_EQ(rig.window.autopilotHeadings[0], 77.0f);
}

TEST_F(MotionTest, OsdInvalidCourseDropsEverything)
{
    rig.slot(SlotCogSog1, kPort, ChoiceCogOsd);
    rig.slot(SlotHeading1, kPort, ChoiceHdgOsd);
    rig.slot(SlotSpeedLog, kPort, ChoiceLogOsd);
    // The course 400.0 is out of range, and the valid heading 35.1 and speed 10.0 of the same
    // sentence are dropped with it, although three slots listen to this port.
    EXPECT_EQ(rig.sentence(kCh, "$RAOSD,35.1,A,400.0,B,10.0,W,,,N"), 0u);
    EXPECT_EQ(own.OwnHdg, 0.0f);
    EXPECT_EQ(own.OwnStw, 0.0f);
    EXPECT_EQ(rig.sentence(kCh, "$RAOSD,35.1,A,36.0,B,10.0,W,,,N"), ParseNewHeading);
    EXPECT_EQ(own.OwnCog, 36.0f);
    EXPECT_EQ(own.CogRef, 'B');
    EXPECT_EQ(own.SogRef, 'W');
    EXPECT_EQ(own.OwnHdg, 35.1f);
    EXPECT_EQ(own.OwnStw, 10.0f);
    EXPECT_EQ(own.StwValid, 10);
    EXPECT_EQ(T[CounterSpeedLog], 10);
}

TEST_F(MotionTest, VhwHeadingAndLog)
{
    rig.slot(SlotHeading1, kPort, ChoiceHdgVhw);
    rig.slot(SlotSpeedLog, kPort, ChoiceLogVhw);
    // One sentence serves two slots: the true heading 231.3 and the speed in knots 6.6 are taken,
    // not the magnetic heading or the km/h.
    EXPECT_EQ(rig.sentence(kCh, "$SDVHW,231.3,T,229.9,M,6.6,N,12.3,K"), ParseNewHeading);
    EXPECT_EQ(own.OwnHdg, 231.3f);
    EXPECT_EQ(own.OwnStw, 6.6f);
    EXPECT_EQ(rig.alarms.count('C', AlarmWaterSpeed), 1);
}

TEST_F(MotionTest, VbwGroundAndWaterSpeeds)
{
    rig.slot(SlotSpeedLog, kPort, ChoiceLogVbw);
    // The ground speeds are marked 'V', so the ground fields fall back to the water values: 5.0
    // ahead instead of 6.0, and 0.2 at the stern instead of 0.3.
    rig.sentence(kCh, "$VDVBW,5.0,0.0,A,6.0,0.0,V,0.2,A,0.3,V");
    EXPECT_EQ(own.OwnStw, 5.0f);
    EXPECT_EQ(own.OwnSpeedFwd, 5.0f);  // ground 'V': water values
    EXPECT_EQ(own.OwnSpeedAthwart, 0.0f);
    EXPECT_EQ(own.OwnSpeedAthwartStern, 0.2f);
    rig.sentence(kCh, "$VDVBW,5.0,0.4,A,6.0,0.5,A,0.2,A,0.3,A");
    EXPECT_EQ(own.OwnSpeedFwd, 6.0f);
    EXPECT_EQ(own.OwnSpeedAthwart, 0.5f);
    EXPECT_EQ(own.OwnSpeedAthwartStern, 0.3f);
    rig.sentence(kCh, "$VDVBW,5.0,0.0,A,6.0,0.0,A,0.2,A,0.3,A");
    EXPECT_EQ(own.OwnSpeedAthwart, 0.0f);  // flag stays set: zero is written now
}

TEST_F(MotionTest, DepthSentences)
{
    // The depth is corrected by transducer and draught: 12.3 - 2 + 5 = 15.3. The later checks use
    // the same correction as + 3.
    rig.rec.boat_transducer = 2;
    rig.rec.draught = 5;
    rig.slot(SlotDepth, kPort, ChoiceDepthDbt);
    rig.sentence(kCh, "$SDDBT,0.0,f,12.3,M,0.0,F");
    EXPECT_FLOAT_EQ(own.OwnDepth, 12.3f - 2 + 5);
    EXPECT_EQ(T[CounterDepth], 30);
    EXPECT_EQ(own.DepthValid, 30);
    // With no metres in the sentence the feet are used: 10 * 0.3048 = 3.048. The next one has
    // neither, so its 2 fathoms give 3.6576 m.
    rig.sentence(kCh, "$SDDBT,10.0,f,0.0,M,0.0,F");
    EXPECT_NEAR(own.OwnDepth, 3.048 + 3, 1e-5);
    rig.sentence(kCh, "$SDDBT,,f,,M,2.0,F");
    EXPECT_NEAR(own.OwnDepth, 3.6576 + 3, 1e-5);
    rig.sentence(kCh, "$SDDPT,5.0,1.5");  // DPT not chosen
    EXPECT_NEAR(own.OwnDepth, 3.6576 + 3, 1e-5);
    rig.slot(SlotDepth, kPort, ChoiceDepthDpt);
    // A positive offset is left out, 5.0 + 3; a negative one is applied, so -1.5 gives 3.5 + 3.
    rig.sentence(kCh, "$SDDPT,5.0,1.5");
    EXPECT_FLOAT_EQ(own.OwnDepth, 5.0f + 3);
    rig.sentence(kCh, "$SDDPT,5.0,-1.5");
    EXPECT_FLOAT_EQ(own.OwnDepth, 3.5f + 3);
}

TEST_F(MotionTest, RelativeWindBecomesTrueWind)
{
    rig.slot(SlotWind, kPort);
    // The ship has heading 90 and no speed, so the true wind is the relative one turned by the
    // heading: 45 + 90 = 135, at an unchanged 10 * 0.5144 = 5.144 m/s.
    own.OwnHdgInUse = 90;
    rig.sentence(kCh, "$WIMWV,45,R,10,N,A");
    EXPECT_FLOAT_EQ(own.WindAngleRel, 45.0f);
    EXPECT_NEAR(own.WindSpeedRel, 5.144, 1e-4);
    EXPECT_NEAR(own.WindDirTrue, 135.0, 1e-3);
    EXPECT_NEAR(own.WindSpeedTrue, 5.144, 1e-4);
    EXPECT_EQ(T[CounterWind], 30);
    rig.sentence(kCh, "$WIMWV,90,R,7,S,A");  // unknown unit keeps the speed
    EXPECT_NEAR(own.WindSpeedRel, 5.144, 1e-4);
    // A true wind sentence sets the true values directly, 36 km/h giving about 10 m/s, and clears
    // the relative speed.
    rig.sentence(kCh, "$WIMWV,300,T,36,K,A");
    EXPECT_FLOAT_EQ(own.WindDirTrue, 300.0f);
    EXPECT_NEAR(own.WindSpeedTrue, 36 * 0.2778, 1e-4);
    EXPECT_EQ(own.WindSpeedRel, 0.0f);
}

TEST_F(MotionTest, TrueWindWithShipSpeed)
{
    rig.slot(SlotWind, kPort);
    own.OwnHdgInUse = 0;
    own.OwnSog = 10;                         // 5.144 m/s north
    rig.sentence(kCh, "$WIMWV,0,R,10,N,A");  // wind from ahead at the ship's speed: calm
    rig.sentence(kCh, "$WIMWV,90,R,10,N,A");
    // Relative 5.144 m/s from starboard at 10 kn: true wind from 135°... as computed.
    const double x = std::cos(M_PI / 2) * 5.144 - 5.144, y = std::sin(M_PI / 2) * 5.144;
    EXPECT_NEAR(own.WindSpeedTrue, std::hypot(x, y), 1e-3);
    EXPECT_NEAR(own.WindDirTrue, std::atan2(y, x) * 180 / M_PI, 1e-3);
}

TEST_F(MotionTest, RateOfTurnAndRudder)
{
    rig.slot(SlotAutopilot, kPort);
    // A zero rate on the autopilot's port does not count as a reading, while the same sentence on
    // the next channel does. A rate other than zero is taken from the autopilot's port too.
    rig.sentence(kCh, "$HEROT,0.0,A");
    EXPECT_EQ(own.RotValid, 0);
    rig.sentence(kCh + 1, "$HEROT,0.0,A");
    EXPECT_EQ(own.RotValid, 20);
    // The blanks before the number must not stop it from being read.
    rig.sentence(kCh, "$HEROT,  -3.5,A");
    EXPECT_EQ(own.OwnRot, -3.5f);
    rig.sentence(kCh, "$HEROT,2.0,V");
    EXPECT_EQ(own.OwnRot, -3.5f);
    // The starboard rudder comes first and the port rudder second, each followed by its own status
    // letter.
    rig.sentence(kCh, "$IIRSA,10.5,A,-3.0,A");
    EXPECT_EQ(own.RudderStbd, 10.5f);
    EXPECT_EQ(own.RudderPort, -3.0f);
    EXPECT_EQ(own.RudderValid, 10);
}

TEST_F(MotionTest, WaterTemperatureFromTheRoutePort)
{
    rig.slot(SlotRoute, kPort);
    // The temperature is taken because the route slot names this port; no slot of its own is
    // needed, and the route counter is refreshed.
    rig.sentence(kCh, "$INMTW,17.9,C");
    EXPECT_EQ(own.OwnWaterTemp, 17.9f);
    EXPECT_EQ(T[CounterRoute], 10);
}

}  // namespace
}  // namespace sensors::test
