/*
 * Checks the pass that goes through the target table, judges the danger of collision, raises or
 * clears alarms by slot and returns the targets to draw. The fixture joins a table and a recording
 * alarm sink to one model, and a call of pass() is one evaluation with the current own motion and
 * settings. The danger state stays in the target record from pass to pass, so the number and order
 * of passes matter. Tests change a record or a setting between passes and then read the list, the
 * record and the recorded calls.
 */
#include "bridge/traffic/targets_model.h"

#include "bridge/support/target_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace bridge;
using bridge_test::TargetRig;

namespace {

// When the slot is not in the list, the dangerous flag is left as it was, so callers assert the
// result before they read the flag.
bool drawn(const std::vector<TargetToDraw>& list, int slot, bool* dangerous = nullptr)
{
    const auto it = std::find_if(list.begin(), list.end(), [&](const TargetToDraw& d) { return d.slot == slot; });
    if (it == list.end()) return false;
    if (dangerous) *dangerous = it->dangerous;
    return true;
}

TEST(TargetDanger, LimitsAreInclusiveExceptTcpaZeroDistanceTenAndSlowOwnShip)
{
    TargetPassSettings s;
    s.cpaLimitNm = 0.5;
    s.tcpaLimitMin = 12;
    // The first row sits exactly on both limits and is dangerous. TCPA 0, a distance of 10 and an
    // own speed of 1.0 are each enough to make a target harmless, while 9.99 and 1.01 are not.
    struct Case {
        float cpa, tcpa, dist, sog;
        bool dangerous;
    } cases[] = {
        {0.5f, 12.0f, 5.0f, 10.0f, true}, {0.51f, 12.0f, 5.0f, 10.0f, false}, {0.5f, 12.1f, 5.0f, 10.0f, false},
        {0.1f, 0.0f, 5.0f, 10.0f, false}, {0.1f, -3.0f, 5.0f, 10.0f, false},  {0.1f, 5.0f, 10.0f, 10.0f, false},
        {0.1f, 5.0f, 9.99f, 10.0f, true}, {0.1f, 5.0f, 5.0f, 1.0f, false},    {0.1f, 5.0f, 5.0f, 1.01f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDangerous(c.cpa, c.tcpa, c.dist, c.sog, s), c.dangerous)
            << c.cpa << " " << c.tcpa << " " << c.dist << " " << c.sog;
}

class TargetsModelTest : public ::testing::Test {
protected:
    TargetsModelTest()
    {
        own.pos = core::geoPointFromDegrees(60.0, 5.0);
        own.known = true;
        own.cog = 0;
        own.sog = 10;
        settings.cpaLimitNm = 0.5;
        settings.tcpaLimitMin = 20;
    }
    // The alarm calls of successive passes pile up in the rig until a test clears them.
    std::vector<TargetToDraw> pass() { return model.evaluate(*rig.targets, own, settings, rig.alarms); }

    TargetRig rig;
    TargetsModel model;
    OwnMotion own;
    TargetPassSettings settings;
};

TEST_F(TargetsModelTest, ACollisionCourseRaisesTheCpaAlarmBySlotAndClearsItOnceAfterTheSafePasses)
{
    // 3 NM ahead, coming straight at the own ship: CPA 0 in 9 minutes.
    sensors::TargetRecord& t = rig.put(7, sensors::KindAisPosition, 60.05, 5.0, 180.0f, 10.0f, 3.0f, "NORDLYS");
    // Own ship north at 10 kn and target south at 10 kn close at 20 kn, so 3 NM take 9 minutes,
    // inside the 20-minute limit.
    auto list = pass();
    bool dangerous = false;
    ASSERT_TRUE(drawn(list, 7, &dangerous));
    EXPECT_TRUE(dangerous);
    EXPECT_NEAR(t.tcpa, 9.0, 0.2);
    EXPECT_LT(t.cpa, 0.05);
    EXPECT_EQ(t.danger, 1);
    EXPECT_EQ(rig.alarms.calls.back(), (sensors::RecordingAlarmSink::Call{'R', 7, AlarmCpa}));

    // Acknowledged (danger 5), then it turns away.
    t.danger = 5;
    // A further dangerous pass must not set an acknowledged danger back to 1, or the alarm would
    // sound again.
    pass();
    EXPECT_EQ(t.danger, 5);
    // Heading north at 20 kn it draws away from the own ship at 10 kn, so the closest approach is
    // already past.
    t.course = 0.0f;
    t.speed = 20.0f;
    rig.alarms.calls.clear();
    // The target is drawn as harmless from the first safe pass, but the alarm is held for 31 of
    // them, so a brief change of course does not drop it.
    for (int i = 1; i <= 31; ++i) {
        list = pass();
        ASSERT_TRUE(drawn(list, 7, &dangerous));
        EXPECT_FALSE(dangerous);
    }
    EXPECT_EQ(t.danger, 4);
    EXPECT_EQ(rig.alarms.count('C', AlarmCpa), 0);
    pass();  // the 32nd safe pass
    EXPECT_EQ(rig.alarms.count('C', AlarmCpa), 1);
    // Both codes are cleared together, though only the plain CPA alarm was raised here.
    EXPECT_EQ(rig.alarms.count('C', AlarmCpaSuppressed), 1);
    for (int i = 0; i < 10; ++i) pass();
    EXPECT_EQ(rig.alarms.count('C', AlarmCpa), 1);  // once, not on every pass
}

TEST_F(TargetsModelTest, SuppressedCpaAlarmRaisesTheWarningCode)
{
    settings.suppressCpaAlarm = true;
    rig.put(3, sensors::KindAisPosition, 60.05, 5.0, 180.0f, 10.0f, 3.0f);
    pass();
    EXPECT_EQ(rig.alarms.count('R', AlarmCpaSuppressed), 1);
    EXPECT_EQ(rig.alarms.count('R', AlarmCpa), 0);
}

TEST_F(TargetsModelTest, EntriesWithoutAPositionTakeNoPartInTheDangerTest)
{
    sensors::TargetRecord& s = rig.put(1, sensors::KindAisStatic, 0, 0, 0, 0, 0);
    sensors::TargetRecord& p = rig.put(2, sensors::KindAisPosition, 0, 0, 0, 0, 0);
    // These values lie inside both limits, 0 under 0.5 NM and 5 under 20 minutes, so an alarm
    // would follow if they were used.
    s.cpa = p.cpa = 0;
    s.tcpa = p.tcpa = 5;  // stale values must not count
    const auto list = pass();
    EXPECT_FALSE(drawn(list, 1));
    EXPECT_FALSE(drawn(list, 2));
    EXPECT_TRUE(rig.alarms.calls.empty());
    EXPECT_EQ(model.dangerousCount(), 0);
}

TEST_F(TargetsModelTest, ChoosesTheTargetsToDrawByTheirButtonsRangeAndCategory)
{
    // All far from a collision course.
    rig.put(0, sensors::KindRadar, 60.0, 5.2, 90.0f, 5.0f, 6.0f).id = 12;    // first radar
    // Both entries are of the radar kind; the id alone tells the radars apart, 12 for the first
    // and 3012 for the second.
    rig.put(1, sensors::KindRadar, 60.0, 5.2, 90.0f, 5.0f, 6.0f).id = 3012;  // second radar
    rig.put(2, sensors::KindAisPosition, 60.0, 5.2, 90.0f, 5.0f, 6.0f);
    rig.put(3, sensors::KindAidToNavigation, 60.0, 5.2, 0.0f, 0.0f, 6.0f);
    rig.put(4, sensors::KindStreamer, 60.0, 5.2, 90.0f, 5.0f, 6.0f);
    rig.put(5, sensors::KindOwnAis, 60.0, 5.2, 90.0f, 5.0f, 6.0f);
    rig.put(6, sensors::KindAisPosition, 60.0, 5.2, 90.0f, 5.0f, 25.0f);
    for (int s = 0; s < 7; ++s) rig.targets->slot(s).cpa = 5.0f;

    auto list = pass();
    // With the default settings even the AIS target at 25 NM is drawn; the own ship's AIS entry is
    // the one left out.
    for (int s : {0, 1, 2, 3, 4, 6}) EXPECT_TRUE(drawn(list, s)) << s;
    EXPECT_FALSE(drawn(list, 5));

    // Of the slots checked, these settings leave only the second radar's target. Slot 6 is ruled
    // out twice, by the AIS button and by 25 NM against a range of 20.
    settings.showArpa1 = false;
    settings.showAis = false;
    settings.displayCategory = 1;
    settings.aisRangeNm = 20;
    settings.showArpa2 = true;
    list = pass();
    EXPECT_FALSE(drawn(list, 0));
    EXPECT_TRUE(drawn(list, 1));
    EXPECT_FALSE(drawn(list, 2));
    EXPECT_FALSE(drawn(list, 3));
    EXPECT_FALSE(drawn(list, 4));
    EXPECT_FALSE(drawn(list, 6));
}

}  // namespace
