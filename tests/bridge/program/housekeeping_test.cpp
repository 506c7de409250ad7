/*
 * Checks the bridge's once-a-second upkeep by calling it directly, with times passed in as plain
 * numbers, so minutes of ageing run without waiting. Target tests fill slots of a TargetRig, age
 * them through ageFor or ageTargets, then read the records back and the calls its alarm sink kept
 * ('R' for a raise, 'C' for a clear). Later tests drive sensor timeouts, the difference and low
 * speed alarms, symbol sizes, route blinking and the heartbeat in the same way. The last two stamp
 * a safety depth into a real database in a temporary folder and check that the current route is
 * restored. Each test builds its own objects, but within a test the calls build on each other, so
 * their order and number matter.
 */
#include "bridge/program/housekeeping.h"

#include "bridge/traffic/targets_model.h"
#include "core/geodesy_lib.h"
#include "platform/clock.h"
#include "records/object_database.h"
#include "routes/route_loading.h"
#include "bridge/support/target_rig.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace bridge;
using bridge_test::TargetRig;
using Call = sensors::RecordingAlarmSink::Call;

namespace {

// The view accepts every position, so a target is not dropped for lying outside it unless a test
// replaces inView.
AgeingInput inputAt(std::int32_t now)
{
    AgeingInput in;
    in.nowUtc = now;
    in.aisRangeNm = 12;
    in.inView = [](const core::GeoPoint&) { return true; };
    return in;
}

// One call counts as one second. The time in the input stays the same throughout, so age comes
// from the number of calls, and a second ageFor on the same rig carries on from the first.
void ageFor(TargetRig& rig, const AgeingInput& in, int seconds)
{
    for (int i = 0; i < seconds; ++i) ageTargets(*rig.targets, in, rig.alarms);
}

// The limits are exclusive: still 'T' after 60 calls, 'L' on the 61st, 'X' by the 91st (60 + 1 +
// 30). The two targets differ only in slot and in the last value, 2 against 11, which decides
// whether the slot is freed at 'X'.
TEST(TargetAgeing, RadarTargetIsLostAfter60AndDroppedWhenFarAfter90Seconds)
{
    TargetRig rig;
    sensors::TargetRecord& near = rig.put(0, sensors::KindRadar, 60, 5, 0, 5, 2.0f);
    sensors::TargetRecord& far = rig.put(1, sensors::KindRadar, 60, 5, 0, 5, 11.0f);
    const auto in = inputAt(1000);
    ageFor(rig, in, 60);
    EXPECT_EQ(near.status, 'T');
    ageFor(rig, in, 1);
    EXPECT_EQ(near.status, 'L');
    EXPECT_EQ(near.danger, 2);
    ageFor(rig, in, 30);
    EXPECT_EQ(near.status, 'X');
    EXPECT_EQ(near.id, 100);  // near and in view: stays as 'X'
    EXPECT_EQ(far.id, sensors::kFreeSlot);
    EXPECT_EQ(rig.alarms.count('C', AlarmCpa), 1);  // slot 1's CPA alarms cleared with it

    // Off the view: dropped.
    auto outside = in;
    outside.inView = [](const core::GeoPoint&) { return false; };
    ageTargets(*rig.targets, outside, rig.alarms);
    EXPECT_EQ(near.id, sensors::kFreeSlot);
}

// The anchor status alone does not earn the longer limit: the ship at 4 kn is lost by 121 calls,
// while the one at 0.1 kn is still tracked then and lost by 421 (121 + 300).
TEST(TargetAgeing, AisAtAnchorIsLostLaterThanAShipUnderWay)
{
    TargetRig rig;
    sensors::TargetRecord& anchored = rig.put(0, sensors::KindAisPosition, 60, 5, 0, 0.1f, 2);
    anchored.ais.navStatus = 1;
    sensors::TargetRecord& moving = rig.put(1, sensors::KindAisPosition, 60, 5, 0, 4.0f, 2);
    moving.ais.navStatus = 1;  // at anchor by its status, but at 4 kn
    sensors::TargetRecord& aton = rig.put(2, sensors::KindAidToNavigation, 60, 5, 0, 0, 2);
    ageFor(rig, inputAt(1000), 121);
    EXPECT_EQ(moving.status, 'L');
    EXPECT_EQ(anchored.status, 'T');
    ageFor(rig, inputAt(1000), 300);
    EXPECT_EQ(anchored.status, 'L');
    EXPECT_EQ(aton.status, 'T');
    // The aid's limits are far longer, so statusByAge is asked directly with the age instead of
    // making thousands of calls.
    EXPECT_EQ(statusByAge(aton, 4501), 'L');
    EXPECT_EQ(statusByAge(aton, 5401), 'X');
}

// The loss falls within the 125 calls and the remaining calls find the target already lost, so a
// count of 1 shows that the alarm belongs to the change of status. The alarm carries the slot, 42,
// and not the target's id.
TEST(TargetAgeing, ALostDangerousTargetRaisesItsAlarmOnceWithItsSlot)
{
    TargetRig rig;
    sensors::TargetRecord& t = rig.put(42, sensors::KindAisPosition, 60, 5, 0, 8, 2, "VEGA");
    t.danger = 1;
    ageFor(rig, inputAt(1000), 125);
    EXPECT_EQ(t.status, 'L');
    EXPECT_EQ(t.danger, 3);
    ASSERT_EQ(rig.alarms.count('R', AlarmLostDangerTarget), 1);
    EXPECT_EQ(rig.alarms.calls.back(), (Call{'R', 42, AlarmLostDangerTarget}));

    // With the CPA alarm suppressed the danger value still becomes 3; only the raise is left out.
    TargetRig quiet;
    sensors::TargetRecord& q = quiet.put(3, sensors::KindAisPosition, 60, 5, 0, 8, 2);
    q.danger = 5;
    auto in = inputAt(1000);
    in.suppressCpaAlarm = true;
    ageFor(quiet, in, 125);
    EXPECT_EQ(q.danger, 3);
    EXPECT_EQ(quiet.alarms.count('R', AlarmLostDangerTarget), 0);
}

// Simulated targets go by the input's time, not by the number of calls: a single call 360 s after
// simStartTime moves the target 10 x 360 / 3600 = 1 NM. The lifetime is inclusive, so the slot is
// freed one second past it.
TEST(TargetAgeing, SimulatedTargetsMoveFromTheirStartAndGoAfterTwoDays)
{
    TargetRig rig;
    sensors::TargetRecord& t = rig.put(5, sensors::KindSimulated, 60, 5, 90, 10, 1);
    t.simStart = t.pos;
    t.simStartTime = 1000;
    ageTargets(*rig.targets, inputAt(1000 + 360), rig.alarms);  // 6 minutes at 10 kn: 1 NM east
    double d = 0;
    core::InvPosComputation(t.simStart, t.pos, d);
    EXPECT_NEAR(d, 1.0, 0.001);
    EXPECT_EQ(t.status, 'T');
    ageTargets(*rig.targets, inputAt(1000 + kSimulatedTargetLifetime), rig.alarms);
    EXPECT_EQ(t.id, 100 + 5);
    ageTargets(*rig.targets, inputAt(1000 + kSimulatedTargetLifetime + 1), rig.alarms);
    EXPECT_EQ(t.id, sensors::kFreeSlot);
}

// The return value is the number of targets that got a point. The step must be exceeded: 220 is
// exactly 120 s after 100 and adds nothing, 280 is 180 s after it and does. At 340 only 60 s have
// passed, but the third argument fell from 13 to 2, which forces a point. Courses are kept in
// tenths of a degree, 45 as 450.
TEST(TargetHistory, KeepsTheLast120PointsAtTheStepAndAtTheHour)
{
    TargetRig rig;
    sensors::TargetRecord& t = rig.put(0, sensors::KindAisPosition, 60, 5, 45, 10, 2);
    EXPECT_EQ(appendTargetHistory(*rig.targets, 100, 10, 2), 1);  // none yet
    EXPECT_EQ(appendTargetHistory(*rig.targets, 160, 11, 2), 0);
    EXPECT_EQ(appendTargetHistory(*rig.targets, 220, 12, 2), 0);
    EXPECT_EQ(appendTargetHistory(*rig.targets, 280, 13, 2), 1);  // more than 2 minutes
    EXPECT_EQ(appendTargetHistory(*rig.targets, 340, 2, 2), 1);   // the hour wrapped
    EXPECT_EQ(t.trackCount, 3);
    EXPECT_EQ(t.trackCourse[0], 450);
    EXPECT_EQ(t.trackTime[2], 340);

    // A step of -1 lets every call add a point, even one second apart. When the track is full the
    // oldest points move out at the front, so the newest, 1199, stands at the last index.
    for (int i = 0; i < 200; ++i) {
        t.pos = core::geoPointFromDegrees(60.0 + i * 0.001, 5.0);
        appendTargetHistory(*rig.targets, 1000 + i, 0, -1);
    }
    EXPECT_EQ(t.trackCount, kHistoryPoints);
    EXPECT_EQ(t.trackTime[kHistoryPoints - 1], 1199);
    EXPECT_EQ(t.trackTime[0], 1199 - (kHistoryPoints - 1));
    EXPECT_EQ(t.trackPos[kHistoryPoints - 1], t.pos);
}

// A counter set to 1 expires on the first tick, one set to 2 on the second. Afterwards it rests at
// -1, and further ticks neither lower it nor raise the alarm again.
TEST(SensorTimeouts, ACounterReachingZeroRaisesItsRowsAlarmOnce)
{
    TargetRig rig;
    auto& c = rig.nmea->SensorTimeout;
    c[sensors::CounterPosition1] = 2;
    c[sensors::CounterDepth] = 1;
    c[sensors::CounterAis] = 1;
    c[sensors::CounterAutopilot] = 1;
    c[sensors::CounterArpa1] = 1;
    auto expired = tickSensorTimeouts(*rig.nmea, rig.targets.get(), {}, rig.alarms);
    EXPECT_TRUE(expired.test(sensors::CounterDepth));
    EXPECT_TRUE(expired.test(sensors::CounterArpa1));
    EXPECT_FALSE(expired.test(sensors::CounterPosition1));
    EXPECT_EQ(rig.alarms.count('R', WarningDepth), 1);
    EXPECT_EQ(rig.alarms.count('R', WarningAis), 0);          // only with the transponder's status seen
    EXPECT_EQ(rig.alarms.count('R', AlarmAutopilotLost), 0);  // only in track control
    expired = tickSensorTimeouts(*rig.nmea, rig.targets.get(), {}, rig.alarms);
    EXPECT_TRUE(expired.test(sensors::CounterPosition1));
    EXPECT_EQ(rig.alarms.calls.back(), (Call{'R', 1, sensors::AlarmPosition1}));
    EXPECT_EQ(c[sensors::CounterDepth], -1);
    for (int i = 0; i < 5; ++i) tickSensorTimeouts(*rig.nmea, rig.targets.get(), {}, rig.alarms);
    EXPECT_EQ(rig.alarms.count('R', sensors::AlarmPosition1), 1);
    EXPECT_EQ(c[sensors::CounterPosition1], -1);
}

// angleDifference goes the short way across north, so 358 and 4 are 6 degrees apart. The alarm
// clears below 0.8 x 5 = 4: 4.5 leaves both alarm and count as they are, 3.9 clears once. An
// expired heading sets the count back to 0.
TEST(DifferenceAlarm, RaisedAtTheFifthSecondAndClearedBelowEightyPercent)
{
    sensors::RecordingAlarmSink alarms;
    DifferenceCounter gyro(AlarmHeadingDifference);
    const double limit = 5;
    for (int i = 0; i < 4; ++i) gyro.update(true, false, angleDifference(358, 4), limit, alarms);  // 6 degrees
    EXPECT_TRUE(alarms.calls.empty());
    gyro.update(true, false, 6, limit, alarms);
    EXPECT_EQ(alarms.count('R', AlarmHeadingDifference), 1);
    gyro.update(true, false, 6, limit, alarms);
    gyro.update(true, false, 4.5, limit, alarms);  // between 0.8 x and the limit: stays
    EXPECT_EQ(gyro.count(), 6);
    EXPECT_EQ(alarms.count('R', AlarmHeadingDifference), 1);
    gyro.update(true, false, 3.9, limit, alarms);
    EXPECT_EQ(alarms.count('C', AlarmHeadingDifference), 1);
    gyro.update(true, false, 3.9, limit, alarms);
    EXPECT_EQ(alarms.count('C', AlarmHeadingDifference), 1);
    for (int i = 0; i < 3; ++i) gyro.update(true, false, 9, limit, alarms);
    gyro.update(false, true, 0, limit, alarms);  // a heading expired
    EXPECT_EQ(gyro.count(), 0);
}

// The speeds are the same in all three calls, so the two flags alone decide. The clear is sent on
// every call that does not raise, even when the alarm is already cleared.
TEST(LowSpeed, OnlyInTrackControl)
{
    sensors::RecordingAlarmSink alarms;
    checkLowSpeed(true, false, 2.0f, 3.0f, alarms);
    checkLowSpeed(true, true, 2.0f, 3.0f, alarms);
    checkLowSpeed(false, false, 2.0f, 3.0f, alarms);
    EXPECT_EQ(alarms.calls,
              (std::vector<Call>{{'R', 1, AlarmLowSpeed}, {'C', 1, AlarmLowSpeed}, {'C', 1, AlarmLowSpeed}}));
}

// Doubling the X factor from 10 to 20 adds a half to the size rather than doubling it, and the
// monitor value scales it as a percentage: 80 gives 0.8.
TEST(SymbolSize, FromTheXFactorAndTheMonitor)
{
    EXPECT_FLOAT_EQ(symbolSizeFor(10, 100).symbolSize, 1.0f);
    EXPECT_EQ(symbolSizeFor(10, 100).viewSymbolSize, 4900);
    EXPECT_FLOAT_EQ(symbolSizeFor(20, 100).symbolSize, 1.5f);
    EXPECT_EQ(symbolSizeFor(20, 100).viewSymbolSize, 10900);
    EXPECT_FLOAT_EQ(symbolSizeFor(10, 80).symbolSize, 0.8f);
}

// Points count from 0, so with a Count of 3 index 3 is past the end and is refused.
TEST(RouteBlink, TheMonitoredRoutesOwnFlagToggles)
{
    routes::R_typ route;
    route.Count = 3;
    EXPECT_TRUE(blinkWarnedPoint(route, 1));
    EXPECT_EQ(route.Wp[1].Passed, 1);
    EXPECT_TRUE(blinkWarnedPoint(route, 1));
    EXPECT_EQ(route.Wp[1].Passed, 0);
    EXPECT_FALSE(blinkWarnedPoint(route, 3));
}

// A tick that sends nothing returns 0 and leaves the count alone. The loop's 31997 ticks take it
// from 1 to 31998; after 31999 it starts again at 1, as 0 already means not sent.
TEST(Heartbeat, SentWhileTheLoopRunsAndNotSuspended)
{
    Heartbeat h;
    EXPECT_EQ(h.tick(true, true, false), 1);
    EXPECT_EQ(h.tick(true, false, false), 0);
    EXPECT_EQ(h.tick(true, true, true), 0);
    EXPECT_EQ(h.tick(false, true, false), 0);
    for (int i = 2; i < 31999; ++i) h.tick(true, true, false);
    EXPECT_EQ(h.count(), 31998);
    EXPECT_EQ(h.tick(true, true, false), 31999);
    EXPECT_EQ(h.tick(true, true, false), 1);
}

// The safety depth of a finished route check is stamped into the route's
// first stored point, once; a route without stored points is left alone.
TEST(RouteCheckCompletion, SafetyDepthStampedIntoTheFirstPoint)
{
    // Declared before the database so that it is destroyed after it: the folder is removed only
    // once the database is gone.
    QTemporaryDir dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
    auto db = records::ObjectDatabase::OpenDatabase(dir.path().toStdString(), setup, clock);
    ASSERT_TRUE(db);
    for (int n = 1; n <= 2; ++n) {
        records::DbPoint p{};
        p.objectId = 4711;
        p.number = std::uint16_t(n);
        ASSERT_EQ(db->points().add(records::toBytes(p)), records::IsamOk);
    }
    // Reads a point back from the database by object and number, so the checks see what was
    // stored. It returns a value, and gtest's ASSERT macros work only in functions returning void,
    // hence EXPECT.
    auto stamp = [&](int number) {
        records::DbPoint probe{};
        probe.objectId = 4711;
        probe.number = std::uint16_t(number);
        records::Bytes rec;
        EXPECT_EQ(db->points().readExact(records::key::PointOfObject, records::toBytes(probe), rec), records::IsamOk);
        return records::getU16(records::fromBytes<records::DbPoint>(rec), routes::route_point::kReference);
    };
    EXPECT_TRUE(StampCheckedSafetyDepth(*db, 4711, 12, false));  // non-ENC dangers not checked: + 100
    EXPECT_EQ(stamp(1), 112);
    // The second point is there to show that the stamp touches the first one only.
    EXPECT_EQ(stamp(2), 0);
    EXPECT_FALSE(StampCheckedSafetyDepth(*db, 4711, 12, false));  // unchanged: not rewritten
    // With the non-ENC dangers checked the 100 is left off; 12 differs from the stored 112, so the
    // point is rewritten.
    EXPECT_TRUE(StampCheckedSafetyDepth(*db, 4711, 12, true));
    EXPECT_EQ(stamp(1), 12);
    EXPECT_FALSE(StampCheckedSafetyDepth(*db, 4712, 12, true));  // no such route
}

// The checked route is current during the completion; the route current
// before is current again afterwards, also when something selected
// another one in between.
TEST(RouteCheckCompletion, CurRouteIsRestoredAfterTheCompletion)
{
    routes::RouteSet set;
    set.SelectRoute2();
    {
        // The scope notes the current route when it is built and puts it back at the closing
        // brace; the selection made inside does not change what it puts back.
        const CurRouteScope scope(set, 1);
        EXPECT_EQ(&set.CurRoute(), &set.Route1);
        set.SelectRoute1();
    }
    EXPECT_EQ(&set.CurRoute(), &set.Route2);
    // The same the other way round, from route 1 with route 2 checked, so a scope that went back
    // to one fixed route would fail.
    set.SelectRoute1();
    {
        const CurRouteScope scope(set, 2);
        EXPECT_EQ(&set.CurRoute(), &set.Route2);
    }
    EXPECT_EQ(&set.CurRoute(), &set.Route1);
}

}  // namespace
