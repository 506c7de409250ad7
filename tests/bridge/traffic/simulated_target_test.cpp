// Simulated targets: the speed steps, a new target in the first free slot,
// an edited one in place, refusals, and deletion.
#include "bridge/traffic/simulated_target.h"
#include "bridge/support/target_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace bridge;

namespace {

// The tolerance of 1e-9 is far finer than the steps, so the results must come out rounded to the
// tenth.
TEST(SimulatedTarget, SpeedStepsAreFinerAtLowSpeedsAndStopAtTheLimits)
{
    struct Case {
        double from, up, down;
    };
    // At a band edge the step depends on the direction: 5.0 goes up by 0.2 but down by 0.1, 10.0
    // up by 1 but down by 0.2, 100.0 up by 10 but down by 1. Going up from 0.09 gives 0.2, not
    // 0.19. A step down that would pass below zero leaves the value alone, so 0.09 stays 0.09.
    const Case cases[] = {
        {0.0, 0.1, 0.0},      {0.09, 0.2, 0.09},    {0.1, 0.2, 0.0},       {4.9, 5.0, 4.8},       {5.0, 5.2, 4.9},
        {5.1, 5.3, 4.9},      {9.9, 10.1, 9.7},     {10.0, 11.0, 9.8},     {10.1, 11.1, 9.1},     {99.0, 100.0, 98.0},
        {100.0, 110.0, 99.0}, {101.0, 111.0, 91.0}, {495.0, 505.0, 485.0}, {499.0, 499.0, 489.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(simSpeedStepUp(c.from), c.up, 1e-9) << c.from;
        EXPECT_NEAR(simSpeedStepDown(c.from), c.down, 1e-9) << c.from;
    }
}

TEST(SimulatedTarget, StoredInTheFirstFreeSlotEditedInPlaceAndDeleted)
{
    bridge_test::TargetRig rig;
    sensors::TargetContext& targets = *rig.targets;
    // With the whole table freed first and slots 0 and 1 then filled, the first free slot is known
    // to be 2.
    for (int i = 0; i < sensors::kTargetSlots; ++i) targets.slot(i).id = sensors::kFreeSlot;
    rig.put(0, sensors::KindAisPosition, 59.9, 10.1, 0, 10, 2.0f);
    rig.put(1, sensors::KindRadar, 59.9, 10.2, 0, 10, 2.0f);
    const core::GeoPoint centre = core::geoPointFromDegrees(59.5, 10.5);
    const std::int32_t now = 1'700'000'000;

    SimTargetEntry e{45, 12.5, 1, 30};
    SimTargetResult r = storeSimulatedTarget(targets, -1, e, centre, now);
    ASSERT_EQ(r.slot, 2) << r.error;
    const sensors::TargetRecord& t = targets.slot(2);
    EXPECT_NE(t.id, sensors::kFreeSlot);
    EXPECT_EQ(t.type, sensors::KindSimulated);
    EXPECT_STREQ(t.info, "SIM. TARGET");
    EXPECT_EQ(t.simStart.lat, centre.lat);
    // The entry's 1 h 30 min is turned into a start time, 90 * 60 = 5400 s before now. The time
    // run is worked out again when shown, so 60 s later the same target reads 1 h 31 min.
    EXPECT_EQ(t.simStartTime, now - 5400);
    EXPECT_FLOAT_EQ(t.speed, 12.5f);
    EXPECT_FLOAT_EQ(t.course, 45.0f);
    EXPECT_EQ(t.trackCount, 0);

    SimTargetEntry shown;
    ASSERT_TRUE(simulatedTargetEntry(targets, 2, now + 60, shown));
    EXPECT_EQ(shown.course, 45);
    EXPECT_EQ(shown.hours, 1);
    EXPECT_EQ(shown.minutes, 31);

    // Editing keeps the slot and the start; a non-simulated slot is never edited.
    r = storeSimulatedTarget(targets, 2, SimTargetEntry{90, 3.0, 0, 0}, core::geoPointFromDegrees(1, 1), now);
    EXPECT_EQ(r.slot, 2);
    EXPECT_FLOAT_EQ(targets.slot(2).course, 90.0f);
    // The centre passed with the edit, 1 N 1 E, is ignored: the target keeps the start it was
    // first given.
    EXPECT_EQ(targets.slot(2).simStart.lat, centre.lat);
    r = storeSimulatedTarget(targets, 1, SimTargetEntry{90, 3.0, 0, 0}, centre, now);
    // Slot 1 holds a radar target, so the request is taken as a new target and goes to the next
    // free slot.
    EXPECT_EQ(r.slot, 3);
    EXPECT_EQ(targets.slot(1).type, sensors::KindRadar);
    EXPECT_FALSE(simulatedTargetEntry(targets, 1, now, shown));

    // Out-of-range values are refused and store nothing.
    const SimTargetEntry bad[] = {{360, 1, 0, 0},          {-1, 1, 0, 0}, {0, -0.1, 0, 0}, {0, 500, 0, 0},
                                  {0, std::nan(""), 0, 0}, {0, 1, 96, 0}, {0, 1, 0, 60}};
    // The upper limits are themselves refused: course 360, speed 500, 96 hours and 60 minutes. NaN
    // needs its own care, since it compares false with both ends of a range.
    for (const SimTargetEntry& b : bad) {
        r = storeSimulatedTarget(targets, -1, b, centre, now);
        EXPECT_EQ(r.slot, -1);
        EXPECT_FALSE(r.error.empty());
    }
    // Slots 0 to 3 are in use by now, so a wrongly accepted entry would have landed here.
    EXPECT_EQ(targets.slot(4).id, sensors::kFreeSlot);

    // Slot 0 holds an AIS target, and deletion takes only simulated ones.
    EXPECT_FALSE(deleteSimulatedTarget(targets, 0));
    EXPECT_TRUE(deleteSimulatedTarget(targets, 2));
    EXPECT_EQ(targets.slot(2).id, sensors::kFreeSlot);
    EXPECT_FALSE(deleteSimulatedTarget(targets, 2));

    // A full table stores nothing.
    for (int i = 0; i < sensors::kTargetSlots; ++i) targets.slot(i).id = 100 + i;
    // The entry is the one stored without error above, so only the full table can cause this
    // refusal.
    r = storeSimulatedTarget(targets, -1, e, centre, now);
    EXPECT_EQ(r.slot, -1);
    EXPECT_FALSE(r.error.empty());
}

}  // namespace
