/*
 * Runs the target runtime on AIS reports, shared settings and a clock that the tests move by hand.
 * Reports fill the target table; a display pass then judges danger, builds the draw list and
 * records the own ship's past track, while the one-second tick ages targets and sensor counters.
 * Settings, own-ship data and alarms are shared with the runtime through its bindings, so a test
 * changes them directly and sees the effect at the next pass or tick. Track points depend on a
 * change of minute, so the clock must be moved before the pass that should store one.
 */
#include "bridge/traffic/targets_runtime.h"

#include "bridge/support/ais_world.h"
#include "records/object_database.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

using namespace bridge;
using Call = sensors::RecordingAlarmSink::Call;

namespace {

// AisWorld is a base class and so is built before the runtime member, whose bindings refer to it.
class TargetsRuntimeTest : public ::testing::Test, protected bridge_test::AisWorld {
protected:
    TargetsRuntimeTest() : runtime(targetBindings(), targetWindow)
    {
        // Both fields hold a selection code, not a distance or a time.
        setup->cpa_dist = 6;  // 0.5 NM
        setup->cpa_time = 8;  // 20 min
        clock.setNow(std::chrono::sys_days{std::chrono::year{2026} / 12 / 12} + std::chrono::hours{19});
        nmea.own.OwnLat = 47.655;
        nmea.own.OwnLon = -122.42;
        nmea.own.OwnCog = 0;
        nmea.own.OwnSog = 10;
    }
    int slotOf(std::int32_t mmsi) { return runtime.targets().FindSlot(sensors::KindAisPosition, mmsi); }

    TargetsRuntime runtime;
};

TEST_F(TargetsRuntimeTest, AisTargetOnCollisionCourseRaisesTheCpaAlarmAndClearsItAfterTheSafePasses)
{
    // 3 NM ahead, head-on.
    aisReport(257100001, 47.655 + 3.0 / 60.0, -122.42, 180, 10);
    // The slot is looked up by MMSI, as the table chooses it; a negative result means that the
    // target was not stored.
    const int slot = slotOf(257100001);
    ASSERT_GE(slot, 0);
    runtime.displayPass();
    ASSERT_EQ(alarms.count('R', AlarmCpa), 1);
    EXPECT_EQ(alarms.calls.back(), (Call{'R', slot, AlarmCpa}));
    ASSERT_EQ(runtime.drawList().size(), 1u);
    EXPECT_TRUE(runtime.drawList()[0].dangerous);

    // It turns away: safe, and the alarm is cleared once after the safe passes.
    aisReport(257100001, 47.655 + 3.0 / 60.0, -122.42, 90, 10);
    // Now heading east at 10 kn from 3 NM ahead, the target passes at about 2.1 NM, still in 9
    // minutes. Only the CPA makes it safe, and 32 such passes clear the alarm.
    for (int i = 0; i < 32; ++i) runtime.displayPass(false);
    EXPECT_EQ(alarms.count('C', AlarmCpa), 1);
    EXPECT_FALSE(runtime.drawList()[0].dangerous);
}

TEST_F(TargetsRuntimeTest, TheOneSecondTickAgesTargetsAndCountsSensorsDown)
{
    aisReport(257100002, 47.7, -122.4, 45, 8);
    const int slot = slotOf(257100002);
    ASSERT_GE(slot, 0);
    runtime.displayPass();
    // The counter runs out early in the 121 ticks, yet the alarm must be raised once, not at each
    // later second.
    nmea.SensorTimeout[sensors::CounterPosition1] = 2;
    // No report arrives during these 121 s, which is what turns the status to 'L'. They run from
    // 19:00:00 to 19:02:01 and so cross two changes of minute.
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
    // A record database with a past track being recorded.
    QTemporaryDir dir;
    // Declared after the folder, the database is closed before the folder is removed.
    std::unique_ptr<records::ObjectDatabase> db =
        records::ObjectDatabase::OpenDatabase(dir.path().toStdString(), *setup, clock);
    ASSERT_NE(db, nullptr);
    records::OwnShipSample start;
    const core::GeoPoint at = core::geoPointFromDegrees(nmea.own.OwnLat, nmea.own.OwnLon);
    start.lat = at.lat;
    start.lon = at.lon;
    ASSERT_TRUE(db->StartTrack(start));
    TargetsRuntime::Bindings b = targetBindings();
    // The binding looks the database up through a reference to db, so db must outlive the
    // recording runtime declared below it.
    b.database = [&db] { return db.get(); };
    TargetsRuntime recording(b, targetWindow);

    // track_step holds the minute last dealt with. The clock stands at 19:00, so 59 makes the
    // first pass a change of minute already.
    setup->track_step = 59;
    setup->trk_show_mark = 1;
    recording.displayPass();
    EXPECT_TRUE(recording.lastTrackPass().ringPoint);
    const int before = setup->ring_index;
    // Read after the first pass, so that the increase of 1 below belongs to the second pass alone.
    const int points = setup->track_points;
    clock.advance(std::chrono::minutes(1));
    // 0.01 degree of latitude is 0.6 NM, enough movement for a new ring point as well.
    nmea.own.OwnLat += 0.01;
    recording.displayPass();
    EXPECT_TRUE(recording.lastTrackPass().databasePoint);
    EXPECT_EQ(setup->track_points, points + 1);
    EXPECT_EQ(setup->track_step, 1);
    EXPECT_NE(setup->ring_index, before);
    EXPECT_EQ(recording.trackPointsRefused(), 0);
}

TEST_F(TargetsRuntimeTest, AMinutesPointWithoutARecordDatabaseIsRefusedNotReportedStored)
{
    setup->track_step = 59;
    clock.advance(std::chrono::minutes(1));
    runtime.displayPass();
    // A failed store shows in the pass result and in the refused count, so a lost point is not
    // taken for a stored one.
    EXPECT_FALSE(runtime.lastTrackPass().databasePoint);
    EXPECT_TRUE(runtime.lastTrackPass().databasePointFailed);
    EXPECT_EQ(runtime.trackPointsRefused(), 1);
}

}  // namespace

// Whose track dots are shown: an activated target of a shown kind within
// the AIS range; a radar target with its own radar's button, an AIS target
// with the AIS button; never simulated targets, aids or streamers.
TEST_F(TargetsRuntimeTest, ATrackIsShownForAnActivatedTargetOfAShownKindInRange)
{
    // With this setting a distance of 2.0 is in range and 12.0 is already out.
    setup->ais_range_sel = 12;
    struct Case {
        const char* what;
        std::uint8_t type;
        std::int32_t id;
        bool activated;
        float distance;
        bool arpa1, arpa2, ais;
        bool shown;
    };
    // In the radar rows the AIS button is set opposite to the radar's own where it matters, so
    // testing the wrong button would fail. The last three rows have every button down and the
    // target activated, so their kind alone hides them.
    const Case cases[] = {
        {"AIS, activated", sensors::KindAisPosition, 257100010, true, 2.0f, true, true, true, true},
        {"AIS, sleeping", sensors::KindAisPosition, 257100010, false, 2.0f, true, true, true, false},
        {"AIS, AIS button up", sensors::KindAisPosition, 257100010, true, 2.0f, true, true, false, false},
        {"AIS, beyond the range", sensors::KindAisPosition, 257100010, true, 12.0f, true, true, true, false},
        {"first radar", sensors::KindRadar, 1005, true, 2.0f, true, false, false, true},
        {"first radar, its button up", sensors::KindRadar, 1005, true, 2.0f, false, true, true, false},
        {"second radar", sensors::KindRadar, 3005, true, 2.0f, false, true, false, true},
        {"radar, sleeping", sensors::KindRadar, 1005, false, 2.0f, true, true, true, false},
        {"simulated", sensors::KindSimulated, 77, true, 2.0f, true, true, true, false},
        {"aid to navigation", sensors::KindAidToNavigation, 992570001, true, 2.0f, true, true, true, false},
        {"streamer", sensors::KindStreamer, 9001, true, 2.0f, true, true, true, false},
    };
    // Every case rewrites the fields it depends on in slot 5, so nothing carries over from the row
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sensors::TargetRecord& t = runtime.targets().slot(5);
        t.id = c.id;
        t.type = c.type;
        t.distance = c.distance;
        runtime.setActivated(5, c.activated);
        runtime.showArpa1 = c.arpa1;
        runtime.showArpa2 = c.arpa2;
        runtime.showAis = c.ais;
        EXPECT_EQ(runtime.activated(5), c.activated);
        EXPECT_EQ(runtime.trackShown(5), c.shown);
    }
    // A free slot is neither activated nor shown, whatever its flag says.
    runtime.targets().slot(5).id = sensors::kFreeSlot;
    // The last row left this slot activated, so the answer now comes from the free id.
    EXPECT_FALSE(runtime.activated(5));
    EXPECT_FALSE(runtime.trackShown(5));
    // "All targets active" sets every slot's flag.
    runtime.setAllActivated(true);
    // The first and last slots are checked to catch a loop that stops short of either end.
    EXPECT_EQ(runtime.targets().slot(0).trackRecording, 1);
    EXPECT_EQ(runtime.targets().slot(sensors::kTargetSlots - 1).trackRecording, 1);
    runtime.setAllActivated(false);
    EXPECT_EQ(runtime.targets().slot(7).trackRecording, 0);
}
