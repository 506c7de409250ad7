// What of the streamer system's points is drawn: strings of geometry points
// around the reference position, position outlines, and what is left out.
#include "bridge/traffic/streamer_drawing.h"

#include "core/geodesy_lib.h"

#include <gtest/gtest.h>

using namespace bridge;

namespace {

struct Points {
    std::array<double, sensors::kParserPoints> a{};
    std::array<double, sensors::kParserPoints> b{};
    core::GeoPoint reference = core::geoPointFromDegrees(59.0, 10.0);
    StreamerShapes shapes(bool geometry, bool positions) const
    {
        return streamerShapes(StreamerPoints{a, b, reference}, StreamerShow{geometry, positions});
    }
};

}  // namespace

TEST(StreamerDrawing, StringsOfGeometryPointsAroundTheReference)
{
    Points p;
    // String 1: three points, the middle one without a range.
    p.a[0] = 0.5, p.b[0] = 90.0;
    p.a[2] = 1.0, p.b[2] = 180.0;
    // String 2 is empty; strings beyond the ninth (sets 10 and 11) are not drawn.
    p.a[18] = 0.2, p.b[18] = 0.0;
    p.a[81] = 0.3, p.b[81] = 0.0;
    p.a[98] = 0.3, p.b[98] = 0.0;
    const StreamerShapes s = p.shapes(true, false);
    ASSERT_EQ(s.strings.size(), 2u);
    ASSERT_EQ(s.strings[0].size(), 2u);
    double range = 0, azimuth = 0;
    core::InvPosComputation(p.reference, s.strings[0][0], range, &azimuth);
    EXPECT_NEAR(range, 0.5, 1e-3);
    EXPECT_NEAR(core::rad2deg(azimuth), 90.0, 0.1);
    core::InvPosComputation(p.reference, s.strings[0][1], range, &azimuth);
    EXPECT_NEAR(range, 1.0, 1e-3);
    EXPECT_NEAR(core::rad2deg(azimuth), 180.0, 0.1);
    EXPECT_EQ(s.strings[1].size(), 1u);
    // Not shown: nothing.
    EXPECT_TRUE(p.shapes(false, false).empty());
}

TEST(StreamerDrawing, PositionOutlinesFromTheirFirstReceivedPosition)
{
    Points p;
    // Outline 1: longitude in A, latitude in B; its fourth position never came.
    for (int k = 0; k < 5; ++k) p.a[std::size_t(k)] = -10.0 - 0.01 * k, p.b[std::size_t(k)] = -33.0;
    p.a[3] = 0, p.b[3] = 0;
    // Outline 2 has no first position; outline 20 sits at the end of the table.
    p.a[6] = 10.0, p.b[6] = 59.0;
    p.a[95] = 10.0, p.b[95] = 59.0;
    // A position that is none (latitude above 90) is left out.
    p.a[96] = 10.0, p.b[96] = 91.0;
    const StreamerShapes s = p.shapes(false, true);
    ASSERT_EQ(s.outlines.size(), 2u);
    EXPECT_EQ(s.outlines[0].number, 1);
    EXPECT_EQ(s.outlines[0].points.size(), 4u);
    EXPECT_NEAR(core::nrm2deg(s.outlines[0].points[0].lat), -33.0, 1e-6);
    EXPECT_NEAR(core::nrm2deg(s.outlines[0].points[0].lon), -10.0, 1e-6);
    EXPECT_EQ(s.outlines[1].number, 20);
    EXPECT_EQ(s.outlines[1].points.size(), 1u);
    EXPECT_TRUE(s.strings.empty());
}
