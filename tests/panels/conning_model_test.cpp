#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>
#include <tuple>

#include "bridge/presentation/colour_scheme.h"
#include "core/setup_rec.h"
#include "mainwindow/panels/conning_model.h"
#include "platform/clock.h"

using namespace panels;

namespace {

struct ConningRig {
    ConningRig()
        : rec(core::ClearedSetupRec()),
          ctx(rec, alarms, window, clock),
          freshness(ctx),
          model(ctx, flags, clock, freshness)
    {
        rec.boat_length = 100;
        ctx.own.RotValid = 0;
        // Heading, course and speed, and wind are coming in.
        ctx.own.HdgValid = 10;
        ctx.SensorTimeout[sensors::CounterCogSog1] = 10;
        ctx.SensorTimeout[sensors::CounterWind] = 30;
    }
    // Advances the clock and runs one update.
    void update(double heading, int ms = 1000)
    {
        clock.advance(std::chrono::milliseconds(ms));
        ctx.own.OwnHdg = float(heading);
        ctx.own.OwnHdgInUse = float(heading);
        model.Update();
    }
    core::SetupRec rec;
    platform::FakeClock clock;
    sensors::NullAlarmSink alarms;
    sensors::NullMainWindowHooks window;
    sensors::NmeaContext ctx;
    std::int32_t flags = 0x3;  // bits of others are kept
    bridge::ValueFreshness freshness;
    ConningModel model;
};

}  // namespace

TEST(ConningModel, RateOfTurnFromHeadingChangesOverTheMeasuredTime)
{
    ConningRig r;
    r.update(0);
    r.model.resetHistory();
    for (int i = 1; i <= 5; ++i) r.update(i);
    EXPECT_NEAR(r.ctx.own.OwnRot, 60.0, 1e-4);
    // Half-second updates turning 1 degree each: twice the rate.
    for (int i = 6; i <= 10; ++i) r.update(i, 500);
    EXPECT_NEAR(r.ctx.own.OwnRot, 120.0, 1e-4);
    // Across north the short way: 359 -> 1 is +2 degrees.
    ConningRig n;
    n.update(359);
    n.model.resetHistory();
    n.update(1);
    // Only the one measured second counts after a reset: 2 degrees in 1 s.
    EXPECT_NEAR(n.ctx.own.OwnRot, 120.0, 1e-4);
    // A rate-of-turn sensor wins.
    n.ctx.own.RotValid = 1;
    n.ctx.own.OwnRot = 7;
    n.update(20);
    EXPECT_FLOAT_EQ(n.ctx.own.OwnRot, 7.0f);
}

TEST(ConningModel, SpeedsFromCourseAndHeadingAndTheirFlags)
{
    ConningRig r;
    r.ctx.own.OwnCog = 90;
    r.ctx.own.OwnSog = 10;
    r.update(0);
    // Moving sideways to starboard at 10 kn on heading 0.
    EXPECT_NEAR(r.ctx.own.OwnSpeedFwd, 0.0, 1e-4);
    EXPECT_NEAR(r.ctx.own.OwnSpeedAthwart, 10.0, 1e-4);
    EXPECT_NEAR(r.ctx.own.OwnSpeedAthwartStern, 10.0, 1e-4);
    EXPECT_EQ(r.flags, 0x3 | ConningBowStbd | ConningSternStbd);
    // Turning 1 degree in 1 s swings the bow to starboard and the stern to port.
    r.ctx.own.OwnSog = 0;
    r.update(1);
    const double swing = 3600.0 * 100 / 1852.0 * (3.14159265358979 / 180.0);
    EXPECT_NEAR(r.ctx.own.OwnSpeedAthwart, swing, 1e-3);
    EXPECT_NEAR(r.ctx.own.OwnSpeedAthwartStern, -swing, 1e-3);
    // Within 0.1 kn: neither direction bit.
    r.ctx.own.OwnSog = 0.05f;
    r.ctx.own.OwnCog = 1;
    r.update(1);
    EXPECT_EQ(r.flags & kConningPanelBits, 0);
    // A log that delivers the longitudinal speed: only the transverse ones are computed.
    r.ctx.own.SpeedFwdValid = 1;
    r.ctx.own.OwnSpeedFwd = -3;
    r.model.setRouteMonitor(true);
    r.ctx.SensorTimeout[sensors::CounterHeading1] = -1;
    r.ctx.SensorTimeout[sensors::CounterHeading2] = 5;
    r.update(1);
    EXPECT_FLOAT_EQ(r.ctx.own.OwnSpeedFwd, -3.0f);
    EXPECT_EQ(r.flags, 0x3 | ConningAstern | ConningRouteMonitor | ConningSecondHeading);
}

TEST(ConningModel, WindInItsUnitsAndTheArrow)
{
    ConningRig r;
    r.model.setPanelVisible(true);
    // Before any wind sentence the own ship's wind speed is -1: no speed shown.
    r.ctx.own.WindSpeedTrue = -1.0f;
    r.model.Update();
    EXPECT_FALSE(r.model.view().windKnown);
    struct Case {
        double speed;
        int unit;
        double shown;
        int precision;
    } cases[] = {{10.7, 2, 5, 0},    {10.8, 2, 6, 0},      {9.99, 0, 9.99, 1},
                 {10.0, 0, 10.0, 0}, {5.0, 1, 9.71923, 1}, {0.1, 2, 0, 0}};
    for (const Case& c : cases) {
        r.ctx.own.WindSpeedTrue = float(c.speed);
        r.model.WindUnit = c.unit;
        r.model.Update();
        EXPECT_TRUE(r.model.view().windKnown) << c.speed;
        EXPECT_NEAR(r.model.view().wind, c.shown, 1e-4) << c.speed;
        EXPECT_EQ(r.model.view().windPrecision, c.precision) << c.speed;
    }
    r.model.WindUnit = 0;
    r.model.toggleWindRelative();
    // A true wind from the sensor leaves no relative wind to show.
    r.model.Update();
    EXPECT_FALSE(r.model.view().windKnown);
    EXPECT_EQ(r.model.view().windClass, -1);
    r.ctx.WindFromRelative = true;
    r.ctx.own.WindAngleRel = 90;
    r.model.Update();
    EXPECT_DOUBLE_EQ(r.model.view().arrowAngle, 270.0);
    EXPECT_EQ(r.model.view().windClass, WindClassOf(r.ctx.own.WindSpeedTrue));
    r.model.nextWindUnit();
    EXPECT_STREQ(r.model.view().windUnits, " kn");
}

// Each colour of the instruments dimmer by dusk than by day and by night
// than by dusk, the port red, the starboard green, the figures yellow.
TEST(ConningModel, InstrumentColoursDimFromDayToNight)
{
    const auto luminance = [](const QColor& c) { return bridge::relativeLuminance(bridge::toColorRef(c)); };
    const InstrumentColours day = InstrumentColoursOf(0), dusk = InstrumentColoursOf(1), night = InstrumentColoursOf(2);
    for (auto part : {&InstrumentColours::port, &InstrumentColours::stbd, &InstrumentColours::text}) {
        EXPECT_GT(luminance(day.*part), luminance(dusk.*part));
        EXPECT_GT(luminance(dusk.*part), luminance(night.*part));
    }
    for (const InstrumentColours& c : {day, dusk, night}) {
        EXPECT_GT(c.port.red(), 2 * c.port.green());
        EXPECT_GT(c.stbd.green(), 2 * c.stbd.red());
        EXPECT_GT(c.text.green(), 2 * c.text.blue());
    }
    EXPECT_LE(luminance(instrumentLabelColour(2)), luminance(instrumentLabelColour(1)));
}

TEST(ConningModel, TheFirstUpdateCountsNoTurn)
{
    ConningRig r;
    r.ctx.own.OwnSog = 0;
    r.update(250);  // first update, heading far from the initial 0
    EXPECT_FLOAT_EQ(r.ctx.own.OwnRot, 0.0f);
    EXPECT_FLOAT_EQ(r.ctx.own.OwnSpeedAthwart, 0.0f);
    EXPECT_EQ(r.flags & kConningPanelBits, 0);
}

TEST(ConningModel, TheRateOfTurnGaugeFollowsTheSettingsScale)
{
    struct Case {
        int v, span, majors;
    };
    // 20 v, 360 beyond 300; a labelled tick every 5, 10, 20 or 30 by size.
    for (const Case c : {Case{0, 320, 9}, Case{2, 40, 9}, Case{5, 100, 11}, Case{10, 200, 11}, Case{15, 300, 11},
                         Case{16, 360, 13}, Case{40, 360, 13}}) {
        const panels::RotGaugeScale s = panels::RotGaugeScaleFor(c.v);
        EXPECT_EQ(s.span, c.span) << c.v;
        EXPECT_EQ(s.majorTicks, c.majors) << c.v;
    }
}

// The heading moving faster than a ship turns (a jump: a gyro switched
// over, a glitch) makes the sideways speeds computed across that step and
// the rate of turn computed over the five steps holding it not valid, as
// is a rate of turn beyond the gauge; a fast real turn stays a value.
TEST(ConningModel, ValuesComputedAcrossAHeadingJumpOrBeyondTheGaugeAreNotValid)
{
    ConningRig r;
    r.model.setPanelVisible(true);
    r.ctx.own.OwnCog = 90;
    r.ctx.own.OwnSog = 10;
    for (int i = 0; i < 6; ++i) r.update(90);
    const ConningModel::View& v = r.model.view();
    ASSERT_FALSE(v.bowLost || v.sternLost || v.rotLost) << "lost before anything jumped";

    // Half round in a second: hundreds of knots sideways and some 2000
    // degrees a minute, neither of them the ship's; the speed along the ship
    // split by the heading before the jump says ahead beside a heading that
    // says stern first.  Each is lost for every reader (the conning link
    // too), not only on the panel.
    r.update(270);
    EXPECT_GT(std::fabs(r.ctx.own.OwnSpeedAthwart), 500.0f);
    EXPECT_GT(r.ctx.own.OwnSpeedFwd, 9.0f);
    EXPECT_TRUE(v.bowLost);
    EXPECT_TRUE(v.sternLost);
    EXPECT_TRUE(v.rotLost);
    EXPECT_TRUE(v.sogLost);
    EXPECT_FALSE(v.bowStbd || v.bowPort || v.sternStbd || v.sternPort) << "an arrow of a speed not valid";
    EXPECT_FALSE(v.ahead || v.astern) << "an arrow of a speed not valid";
    using bridge::ShipValue;
    for (const ShipValue s :
         {ShipValue::SpeedAlong, ShipValue::SpeedAcrossBow, ShipValue::SpeedAcrossStern, ShipValue::RateOfTurn})
        EXPECT_TRUE(r.freshness.lost(s)) << int(s);
    // Steady again: the speeds at once (astern now), the rate of turn once
    // five steps lie behind the jump.
    r.update(270);
    EXPECT_FALSE(v.bowLost);
    EXPECT_FALSE(v.sternLost);
    EXPECT_FALSE(v.sogLost);
    EXPECT_TRUE(v.astern);
    EXPECT_FALSE(v.ahead);
    EXPECT_FALSE(r.freshness.lost(ShipValue::SpeedAcrossBow));
    EXPECT_TRUE(r.freshness.lost(ShipValue::RateOfTurn));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(v.rotLost) << i;
        r.update(270);
    }
    r.update(270);
    EXPECT_FALSE(v.rotLost);
    EXPECT_FALSE(r.freshness.lost(ShipValue::RateOfTurn));
    EXPECT_NEAR(v.rot, 0.0, 1e-6);
    // A log that gives the speeds itself: nothing of it is split by the
    // heading, so nothing of it crosses the jump.
    r.ctx.own.SpeedFwdValid = 10;
    r.ctx.own.SpeedSternValid = 10;
    r.ctx.TransverseSpeedSeen = true;
    r.update(90);
    EXPECT_FALSE(v.sogLost || v.bowLost || v.sternLost);
    EXPECT_TRUE(v.rotLost);

    // A fast real turn, 5 degrees a second (300 a minute), is shown; 7
    // degrees a second is more than a ship turns.
    ConningRig fast;
    fast.model.setPanelVisible(true);
    double h = 0;
    fast.update(h);
    for (int i = 0; i < 5; ++i) fast.update(h += 5);
    EXPECT_FALSE(fast.model.view().bowLost);
    EXPECT_FALSE(fast.model.view().rotLost);
    EXPECT_NEAR(fast.model.view().rot, 300.0, 1e-3);
    fast.update(h += 7);
    EXPECT_TRUE(fast.model.view().bowLost);
    EXPECT_TRUE(fast.model.view().rotLost);

    // A rate-of-turn sensor beyond the gauge's span: not shown as a value.
    ConningRig rot;
    rot.model.setPanelVisible(true);
    rot.ctx.own.RotValid = 10;
    for (const auto& [span, rate, shown] : {std::tuple{320.0, 300.0f, true}, std::tuple{320.0, 400.0f, false},
                                            std::tuple{60.0, 50.0f, true}, std::tuple{60.0, -61.0f, false}}) {
        rot.model.setRateOfTurnRange(span);
        rot.ctx.own.OwnRot = rate;
        rot.update(10);
        EXPECT_EQ(!rot.model.view().rotLost, shown) << rate << " on a gauge of " << span;
    }
}
