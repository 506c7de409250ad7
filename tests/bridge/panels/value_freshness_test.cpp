// Which own-ship values are lost, by the sensors that feed them, and the
// one change signal the panels bind.
#include "bridge/panels/value_freshness.h"

#include "core/setup_rec.h"
#include "platform/clock.h"
#include "sensors/hooks.h"
#include "sensors/nmea_context.h"

#include <gtest/gtest.h>

namespace {

using bridge::ShipValue;

struct Sensors {
    core::SetupRec rec = core::ClearedSetupRec();
    platform::FakeClock clock;
    sensors::NullAlarmSink alarms;
    sensors::NullMainWindowHooks window;
    sensors::NmeaContext ctx{rec, alarms, window, clock};
};

// Each case: what is delivered, and which values are lost then.
struct Case {
    const char* name;
    bool heading, course, log, transverse, stern, rot, deadReckoning;
    bool headingLost, courseLost, alongLost, bowLost, sternLost, rotLost;
};

}  // namespace

TEST(ValueFreshness, AValueIsLostWhenNothingFeedsIt)
{
    const Case cases[] = {
        // Delivered: heading, course, log, its transverse and stern speeds,
        // rate of turn, dead reckoning; lost: heading, course, speed along,
        // across at bow and stern, rate of turn.
        {"everything", true, true, true, true, true, true, false, false, false, false, false, false, false},
        {"nothing", false, false, false, false, false, false, false, true, true, true, true, true, true},
        {"heading and course: all derived", true, true, false, false, false, false, false, false, false, false, false,
         false, false},
        {"no heading: nothing derived", false, true, false, false, false, false, false, true, false, true, true, true,
         true},
        {"no course over ground", true, false, false, false, false, false, false, false, true, true, true, true, false},
        {"the log alone gives its speeds", false, false, true, true, true, false, false, true, true, false, false,
         false, true},
        {"a rate-of-turn sentence without heading", false, false, false, false, false, true, false, true, true, true,
         true, true, false},
        {"dead reckoning keeps course and speed", true, false, false, false, false, false, true, false, false, false,
         false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sensors s;
        bool reckoning = c.deadReckoning;
        bridge::ValueFreshness f(s.ctx);
        f.setKeptWithoutSensor([&reckoning] { return reckoning; });
        sensors::OwnShip& own = s.ctx.own;
        own.HdgValid = c.heading ? 10 : 0;
        s.ctx.SensorTimeout[sensors::CounterCogSog2] = c.course ? 10 : -1;
        s.ctx.SensorTimeout[sensors::CounterCogSog1] = -1;
        own.SpeedFwdValid = c.log ? 10 : 0;
        s.ctx.TransverseSpeedSeen = c.transverse;
        own.SpeedSternValid = c.stern ? 10 : 0;
        own.RotValid = c.rot ? 20 : 0;
        EXPECT_EQ(f.lost(ShipValue::Heading), c.headingLost);
        EXPECT_EQ(f.lost(ShipValue::CourseAndSpeed), c.courseLost);
        EXPECT_EQ(f.lost(ShipValue::SpeedAlong), c.alongLost);
        EXPECT_EQ(f.lost(ShipValue::SpeedAcrossBow), c.bowLost);
        EXPECT_EQ(f.lost(ShipValue::SpeedAcrossStern), c.sternLost);
        EXPECT_EQ(f.lost(ShipValue::RateOfTurn), c.rotLost);
    }
}

TEST(ValueFreshness, ARunOutCounterIsLostInItsOwnTickAndChangesAreSignalledOnce)
{
    Sensors s;
    bridge::ValueFreshness f(s.ctx);
    int changes = 0;
    QObject::connect(&f, &bridge::ValueFreshness::changed, [&changes] { ++changes; });
    // Nothing received yet: lost, but nothing turned lost.
    f.refresh();
    EXPECT_TRUE(f.lost(ShipValue::Wind));
    EXPECT_FALSE(f.turnedLost(ShipValue::Wind));
    EXPECT_EQ(changes, 0);
    // Wind arrives, then its counter runs down to 0: lost in that tick.
    s.ctx.SensorTimeout[sensors::CounterWind] = 1;
    f.refresh();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(f.lost(ShipValue::Wind));
    s.ctx.SensorTimeout[sensors::CounterWind] = 0;
    f.refresh();
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(f.turnedLost(ShipValue::Wind));
    // The next tick (-1) changes nothing more.
    s.ctx.SensorTimeout[sensors::CounterWind] = -1;
    f.refresh();
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(f.turnedLost(ShipValue::Wind));
    // Depth and water speed by their own counters.
    EXPECT_TRUE(f.lost(ShipValue::Depth));
    s.ctx.own.DepthValid = 30;
    s.ctx.own.StwValid = 10;
    EXPECT_FALSE(f.lost(ShipValue::Depth));
    EXPECT_FALSE(f.lost(ShipValue::WaterSpeed));
}

// The true wind is computed from a relative wind with the heading and the
// course and speed over ground: lost with any of the three.  A true wind the
// sensor gives itself needs only the sensor, and leaves no relative wind.
TEST(ValueFreshness, TheTrueWindIsLostWithEveryInputItWasComputedFrom)
{
    struct WindCase {
        const char* name;
        bool wind, relative, heading, course, deadReckoning;
        bool windLost, trueWindLost, relativeWindLost;
    } cases[] = {
        {"relative wind with heading and course", true, true, true, true, false, false, false, false},
        {"relative wind without heading", true, true, false, true, false, false, true, false},
        {"relative wind without course over ground", true, true, true, false, false, false, true, false},
        {"relative wind, course kept by dead reckoning", true, true, true, false, true, false, false, false},
        {"the sensor's own true wind without heading or course", true, false, false, false, false, false, false, true},
        {"no wind", false, true, true, true, false, true, true, true},
    };
    for (const WindCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sensors s;
        bridge::ValueFreshness f(s.ctx);
        f.setKeptWithoutSensor([&c] { return c.deadReckoning; });
        s.ctx.SensorTimeout[sensors::CounterWind] = c.wind ? 30 : -1;
        s.ctx.WindFromRelative = c.relative;
        s.ctx.own.HdgValid = c.heading ? 10 : 0;
        s.ctx.SensorTimeout[sensors::CounterCogSog1] = c.course ? 10 : -1;
        s.ctx.SensorTimeout[sensors::CounterCogSog2] = -1;
        EXPECT_EQ(f.lost(ShipValue::Wind), c.windLost);
        EXPECT_EQ(f.lost(ShipValue::TrueWind), c.trueWindLost);
        EXPECT_EQ(f.lost(ShipValue::RelativeWind), c.relativeWindLost);
    }
}

// A derived value found computed across a jump of the heading is lost with
// every input fresh, signalled as any value turning lost, until the
// derivation clears it; the values beside it are untouched.
TEST(ValueFreshness, AValueDerivedAcrossAHeadingJumpIsLostUntilCleared)
{
    Sensors s;
    bridge::ValueFreshness f(s.ctx);
    int changes = 0;
    QObject::connect(&f, &bridge::ValueFreshness::changed, [&changes] { ++changes; });
    s.ctx.own.HdgValid = 10;
    s.ctx.SensorTimeout[sensors::CounterCogSog1] = 10;
    f.refresh();
    ASSERT_FALSE(f.lost(ShipValue::SpeedAcrossBow));
    const int before = changes;
    f.setAcrossJump(ShipValue::SpeedAcrossBow, true);
    f.setAcrossJump(ShipValue::Count, true);  // no value: nothing happens
    EXPECT_TRUE(f.lost(ShipValue::SpeedAcrossBow));
    EXPECT_FALSE(f.lost(ShipValue::SpeedAcrossStern));
    EXPECT_FALSE(f.lost(ShipValue::Heading));
    f.refresh();
    EXPECT_TRUE(f.turnedLost(ShipValue::SpeedAcrossBow));
    EXPECT_EQ(changes, before + 1);
    f.setAcrossJump(ShipValue::SpeedAcrossBow, false);
    EXPECT_FALSE(f.lost(ShipValue::SpeedAcrossBow));
    EXPECT_TRUE(f.lost(ShipValue::Count));
}
