/*
 * Feeds AIS position reports as sentence text through the NMEA parser into a shared context, then
 * drives the runtime with display passes and one-second ticks. The runtime holds pointers to that
 * context, the settings, the alarm recorder and a clock that moves only when a test advances it.
 * Results are read back from the recorded alarm calls, the draw list, the target slots and the
 * track fields of the settings.
 */
#include "bridge/targets_runtime.h"
#include "tests/common/ais_text.h"

#include "sensors/sensor_settings.h"

#include <gtest/gtest.h>

#include <memory>

using namespace bridge;
using Call = sensors::RecordingAlarmSink::Call;

namespace {

class TargetsRuntimeTest : public ::testing::Test {
protected:
    TargetsRuntimeTest()
        : setup(std::make_unique<core::SetupRec>()),
          nmea(*setup, alarms, window, clock),
          runtime(bindings(), targetWindow)
    {
        nmea.SensorTimeout.fill(-1);
        setup->mmsi = 211000000;
        setup->ais_range_sel = 20;
        setup->cpa_dist = 6;  // 0.5 NM
        setup->cpa_time = 8;  // 20 min
        // Port numbers count from 1 and parser channels from 0, so port 1 is the channel 0 that
        // report() feeds.
        setup->sensor_table.sensor_port[sensors::SlotAisTransponder] = 1;
        clock.setNow(std::chrono::sys_days{std::chrono::year{2026} / 12 / 12} + std::chrono::hours{19});
        nmea.own.OwnLat = 47.655;
        nmea.own.OwnLon = -122.42;
        nmea.own.OwnCog = 0;
        nmea.own.OwnSog = 10;
    }
    TargetsRuntime::Bindings bindings()
    {
        TargetsRuntime::Bindings b;
        b.nmea = &nmea;
        b.settings = setup.get();
        b.alarms = &alarms;
        b.clock = &clock;
        return b;
    }
    void report(std::int32_t mmsi, double lat, double lon, double cog, double sog)
    {
        sensors::ParseNmeaStream(nmea, 0, voldra_test::aisPositionText(mmsi, lat, lon, cog, sog));
    }
    int slotOf(std::int32_t mmsi) { return runtime.targets().FindSlot(sensors::KindAisPosition, mmsi); }

    // The order of declaration matters: nmea is built from the four members above it, and runtime
    // comes last because bindings() hands it their addresses.
    std::unique_ptr<core::SetupRec> setup;
    sensors::RecordingAlarmSink alarms;
    sensors::FakeMainWindowHooks window;
    platform::FakeClock clock;
    sensors::NmeaContext nmea;
    sensors::RecordingTargetWindowHooks targetWindow;
    TargetsRuntime runtime;
};

// 3 NM apart and closing at 10 + 10 knots, the two meet in 9 minutes at distance 0, inside both
// limits of 20 minutes and 0.5 NM.
TEST_F(TargetsRuntimeTest, AisTargetOnCollisionCourseRaisesTheCpaAlarmAndClearsItAfterTheSafePasses)
{
    // 3 NM ahead, head-on.
    report(257100001, 47.655 + 3.0 / 60.0, -122.42, 180, 10);
    const int slot = slotOf(257100001);
    ASSERT_GE(slot, 0);
    runtime.displayPass();
    ASSERT_EQ(alarms.count('R', AlarmCpa), 1);
    EXPECT_EQ(alarms.calls.back(), (Call{'R', slot, AlarmCpa}));
    ASSERT_EQ(runtime.drawList().size(), 1u);
    EXPECT_TRUE(runtime.drawList()[0].dangerous);

    // It turns away: safe, and the alarm is cleared once after the safe passes.
    report(257100001, 47.655 + 3.0 / 60.0, -122.42, 90, 10);
    // Eastbound at the same speed, the target would pass about 2.1 NM off (3 NM times sin 45°),
    // well outside 0.5 NM. The exact count of 1 below also shows that further safe passes don't
    // repeat the clear.
    for (int i = 0; i < 32; ++i) runtime.displayPass(false);
    EXPECT_EQ(alarms.count('C', AlarmCpa), 1);
    EXPECT_FALSE(runtime.drawList()[0].dangerous);
}

TEST_F(TargetsRuntimeTest, TheOneSecondTickAgesTargetsAndCountsSensorsDown)
{
    report(257100002, 47.7, -122.4, 45, 8);
    const int slot = slotOf(257100002);
    ASSERT_GE(slot, 0);
    runtime.displayPass();
    nmea.SensorTimeout[sensors::CounterPosition1] = 2;
    // The clock moves before each tick, from 19:00:00 to 19:02:01, so two minute changes are
    // crossed. The position counter runs out early, and the remaining ticks must not raise its
    // alarm again.
    for (int s = 0; s < 121; ++s) {
        clock.advance(std::chrono::seconds(1));
        runtime.oneSecond();
    }
    EXPECT_EQ(runtime.targets().slot(slot).status, 'L');
    EXPECT_EQ(alarms.count('R', sensors::AlarmPosition1), 1);
    EXPECT_GT(runtime.targets().slot(slot).trackCount, 0);  // history at the minute changes
}

TEST_F(TargetsRuntimeTest, APastTrackPointAtTheMinuteChange)
{
    setup->track_step = 59;
    setup->trk_show_mark = 1;
    runtime.displayPass();
    EXPECT_TRUE(runtime.lastTrackPass().ringPoint);
    const int before = setup->ring_index;
    clock.advance(std::chrono::minutes(1));
    nmea.own.OwnLat += 0.01;
    runtime.displayPass();
    EXPECT_TRUE(runtime.lastTrackPass().databasePoint);
    EXPECT_EQ(setup->track_step, 1);
    // Only a change of the index is asked for, not a direction.
    EXPECT_NE(setup->ring_index, before);
}

}  // namespace
