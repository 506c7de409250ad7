// The "Enter position" entry: typed fields, carries of the up-downs, the
// range checks and the three stages of OK.
#include <gtest/gtest.h>

#include "bridge/editing/position_entry.h"

namespace bridge {
namespace {

// The sign of a shown position goes into the south and west flags and the fields hold magnitudes:
// -33.5 becomes " 33", "30" with south set. Latitude degrees are padded with a blank to three
// characters.
TEST(PositionEntry, FieldsRangesAndCarries)
{
    PositionEntry e({});
    e.FormShow(core::geoPointFromDegrees(-33.5, 151.25));
    EXPECT_EQ(e.field(PositionEntry::LatDeg), " 33");
    EXPECT_EQ(e.field(PositionEntry::LatMin), "30");
    EXPECT_EQ(e.field(PositionEntry::LonDeg), "151");
    EXPECT_EQ(e.field(PositionEntry::LonMin), "15");
    EXPECT_TRUE(e.south());
    EXPECT_FALSE(e.west());
    EXPECT_EQ(e.stage(), PositionEntry::Stage::Fresh);

    struct Case {
        const char* latDeg;
        const char* latMin;
        const char* latThou;
        const char* lonDeg;
        bool ok;
    };
    // The limit is on the whole angle, not on the degrees alone: 90 00.000 passes, while 90 00.001
    // is refused although its degrees are in range. Minutes stop at 59, and a non-digit makes the
    // position empty.
    const Case cases[] = {
        {" 59", "12", "345", "010", true},  {" 90", "00", "000", "180", true},  {" 91", "00", "000", "010", false},
        {" 90", "00", "001", "010", false}, {" 59", "60", "000", "010", false}, {" 59", "12", "000", "181", false},
        {" 5x", "12", "000", "010", false},
    };
    // Each pass rewrites all six fields, so a refused row cannot affect the next one.
    for (const Case& c : cases) {
        e.setField(PositionEntry::LatDeg, c.latDeg);
        e.setField(PositionEntry::LatMin, c.latMin);
        e.setField(PositionEntry::LatThousandths, c.latThou);
        e.setField(PositionEntry::LonDeg, c.lonDeg);
        e.setField(PositionEntry::LonMin, "00");
        e.setField(PositionEntry::LonThousandths, "000");
        EXPECT_EQ(e.position().has_value(), c.ok) << c.latDeg << c.latMin << c.latThou << c.lonDeg;
    }
    // Thousandths typed short count by their length: "5" is half a minute.
    e.setSouth(false);
    e.setField(PositionEntry::LatDeg, " 59");
    e.setField(PositionEntry::LatMin, "12");
    e.setField(PositionEntry::LatThousandths, "5");
    EXPECT_NEAR(core::nrm2deg(e.position()->lat), 59.0 + 12.5 / 60.0, 1e-7);

    // Carries: thousandths past 999 step the minutes, minutes past 59 the degrees.
    e.setField(PositionEntry::LatMin, "59");
    e.setField(PositionEntry::LatThousandths, "999");
    // One thousandth above 59 59.999 ripples through both lower fields to 60 00.000, and the step
    // down below borrows the same way back.
    e.step(PositionEntry::LatThousandths, true);
    EXPECT_EQ(e.field(PositionEntry::LatDeg), " 60");
    EXPECT_EQ(e.field(PositionEntry::LatMin), "00");
    EXPECT_EQ(e.field(PositionEntry::LatThousandths), "000");
    e.step(PositionEntry::LatThousandths, false);
    EXPECT_EQ(e.field(PositionEntry::LatDeg), " 59");
    EXPECT_EQ(e.field(PositionEntry::LatMin), "59");
    EXPECT_EQ(e.field(PositionEntry::LatThousandths), "999");
    // Degrees stop at their limits and the lower fields do not wrap then.
    e.setField(PositionEntry::LonDeg, "179");
    e.setField(PositionEntry::LonMin, "59");
    // A carry would make this 180 00. The step is dropped as a whole, so the minutes stay at 59
    // instead of wrapping to 00 under unchanged degrees.
    e.step(PositionEntry::LonMin, true);
    EXPECT_EQ(e.field(PositionEntry::LonDeg), "179");
    EXPECT_EQ(e.field(PositionEntry::LonMin), "59");
}

// Each OK runs one stage, so three clicks are needed after an edit: centre, place, close. The call
// list records the order.
TEST(PositionEntry, OkCentresPlacesAndCloses)
{
    std::vector<std::string> calls;
    core::GeoPoint placed;
    PositionEntryActions a;
    a.centreOn = [&](const core::GeoPoint&) { calls.push_back("centre"); };
    // The second OK places a point here with the point tool reported as active.
    a.pointToolActive = [] { return true; };
    a.placePoint = [&](const core::GeoPoint& p) {
        calls.push_back("place");
        placed = p;
    };
    a.closeObject = [&] { calls.push_back("close"); };
    PositionEntry e(a);
    e.FormShow(core::geoPointFromDegrees(59.0, 10.0));
    EXPECT_TRUE(e.OKBtnClick());  // nothing edited: nothing happens
    EXPECT_TRUE(calls.empty());
    e.setField(PositionEntry::LatMin, "30");
    // The flag alone turns the shown 10 E into 10 W, hence -10.0 below, and the edited minutes
    // give 59 30' = 59.5.
    e.setWest(true);
    ASSERT_TRUE(e.OKBtnClick());
    EXPECT_EQ(e.stage(), PositionEntry::Stage::ReadyToPlace);
    ASSERT_TRUE(e.OKBtnClick());
    EXPECT_NEAR(core::nrm2deg(placed.lat), 59.5, 1e-6);
    EXPECT_NEAR(core::nrm2deg(placed.lon), -10.0, 1e-6);
    ASSERT_TRUE(e.OKBtnClick());
    EXPECT_EQ(calls, (std::vector<std::string>{"centre", "place", "close"}));
    EXPECT_EQ(e.stage(), PositionEntry::Stage::Fresh);
    // A refused position changes nothing.
    e.setField(PositionEntry::LatMin, "61");
    std::string error;
    // Minutes of 61 fail the range check, so the stage stays Edited and the user can correct the
    // field and press OK again.
    EXPECT_FALSE(e.OKBtnClick(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(e.stage(), PositionEntry::Stage::Edited);
}

}  // namespace
}  // namespace bridge
