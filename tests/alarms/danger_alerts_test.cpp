/*
 * Feeds made-up chart check results to routeAlertRows and lookAheadAlertRows and compares the
 * finished table rows. In both, the rows of the first list come before those of the second, and
 * firstGroupRows tells where the second group begins. The route variant also writes one mark per
 * waypoint into a vector that the caller sizes beforehand. The look-ahead variant has no legs, so
 * its rows carry no number.
 */
#include "alarms/danger_alerts.h"

#include <gtest/gtest.h>

using namespace alarms;

namespace {

// The defaults give a result a depth and a chart, so a test names just the class, leg and part
// flag that it varies.
TDangerObject result(int cls, int leg, bool part, const char* depth = "5.0", const char* chart = "NO4D0610")
{
    TDangerObject d;
    d.ClassCode = cls;
    d.LegId = leg;
    d.LegFlag = part ? 1 : 0;
    d.DepthText = depth;
    d.DatabaseName = chart;
    return d;
}

std::string name(std::int32_t c) { return c == 42 ? "Depth area" : c == 86 ? "Obstruction" : "Unknown object"; }

}  // namespace

TEST(DangerAlerts, RouteRowsNumbersAndMarks)
{
    // A depth area among the dangers of leg index 1, part flag set.
    std::vector<TDangerObject> dangers = {result(42, 1, true)};
    std::vector<TDangerObject> cautions = {result(86, 0, false), result(86, 4, false)};  // leg 4 > 5 - 2... kept
    std::vector<std::uint8_t> marks(5, 0);
    AlertRows r = routeAlertRows(cautions, dangers, 5, true, name, marks);
    ASSERT_EQ(r.rows.size(), 2u);  // leg index 4 is above 5 - 2: left out
    EXPECT_EQ(r.firstGroupRows, 1u);
    // The number in front depends on the part flag: without it, it is the leg index plus 2 and "="
    // follows, so leg 0 gives 2. With it, it is the leg index plus 1 and "+" follows, so leg 1
    // gives 2 as well.
    EXPECT_EQ(r.rows[0].object, "2 =  Obstruction");
    EXPECT_EQ(r.rows[1].object, "2 +  Depth area");
    EXPECT_TRUE(r.rows[1].danger);
    EXPECT_EQ(marks[1], mark::DangerPart);
    EXPECT_EQ(marks[0], mark::Caution);

    std::vector<std::uint8_t> marks2(5, 0);
    routeAlertRows({}, dangers, 5, false, name, marks2);
    EXPECT_EQ(marks2[0], mark::DangerPart);  // without line edit mode: the waypoint before

    // A part flag on leg 0 without line edit mode would mark waypoint -1: nothing.
    std::vector<std::uint8_t> marks3(5, 0);
    routeAlertRows({}, {result(42, 0, true)}, 5, false, name, marks3);
    EXPECT_EQ(marks3, std::vector<std::uint8_t>(5, 0));
}

TEST(DangerAlerts, TheCheckImpossibleMarkerIsShownAsSuchInEveryMode)
{
    std::vector<TDangerObject> cautions = {result(kCheckImpossibleClass, 10, false)};
    std::vector<std::uint8_t> marks(20, 0);
    AlertRows r = routeAlertRows(cautions, {}, 20, true, name, marks);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].object, std::string("12 =  ") + kInvalidCheckText);
    EXPECT_TRUE(r.rows[0].invalidCheck);
    EXPECT_EQ(marks[10], mark::Unchecked);
    // Among the dangers too: never as an ordinary object.
    r = routeAlertRows({}, {result(kCheckImpossibleClass, 3, true)}, 20, true, name, marks);
    EXPECT_EQ(r.rows[0].object, std::string("4 +  ") + kInvalidCheckText);
    // Masked because marks is carried over from the call before and the mark is tested for its
    // bits, not for equality.
    EXPECT_EQ(marks[3] & mark::UncheckedPart, mark::UncheckedPart);
    // The look-ahead likewise.
    AlertRows l = lookAheadAlertRows(
        {result(42, -1, false), result(86, -1, false)},
        {result(kCheckImpossibleClass, -1, false), result(42, -1, false), result(86, -1, false)}, name);
    // Two rows of the first list and three of the second; index 2 is therefore the first row of
    // the second group.
    ASSERT_EQ(l.rows.size(), 5u);
    EXPECT_EQ(l.firstGroupRows, 2u);
    EXPECT_EQ(l.rows[2].object, kLookAheadInvalidText);
    EXPECT_TRUE(l.rows[2].invalidCheck);
    EXPECT_EQ(l.rows[3].object, "Depth area");
    // With the reason the chart engine gave: the reason, and no depth.
    TDangerObject noChart = result(kCheckImpossibleClass, 4, false);
    // The helper gave this object the depth 5.0, so the empty depth checked below shows that the
    // row drops it.
    noChart.Reason = "no chart";
    r = routeAlertRows({noChart}, {}, 20, true, name, marks);
    EXPECT_EQ(r.rows[0].object, "6 =  ! Invalid check! ( no chart ) !");
    EXPECT_EQ(r.rows[0].depth, "");
    noChart.Reason = "time-out, check incomplete";
    l = lookAheadAlertRows({noChart}, {}, name);
    EXPECT_EQ(l.rows[0].object, "! Invalid check! ( time-out, check incomplete ) !");
    EXPECT_EQ(leadingNumber("12 =  x"), 12);
    EXPECT_EQ(leadingNumber("x"), 0);
}

TEST(DangerAlerts, NoResults)
{
    std::vector<std::uint8_t> marks(3, 0);
    AlertRows r = routeAlertRows({}, {}, 3, true, name, marks);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.firstGroupRows, 0u);
}
