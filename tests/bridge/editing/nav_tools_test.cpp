/*
 * Checks the bearing line, the electronic bearing lines and the range circles as lists of drawing
 * primitives, so no painting is needed. The cross bearing functions turn typed text into a line
 * end, and buildToolDrawing combines the tools with a ToolScene holding the view, positions and
 * zoom. It also writes back into the BearingTool it is given, setting the end position and
 * clearing bad text.
 */
#include "bridge/editing/nav_tools.h"
#include "bridge/support/flat_view.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace bridge;

namespace {

using bridge_test::FlatView;

int count(const ToolDrawing& d, ToolPrimitive::Kind k)
{
    int n = 0;
    for (const auto& i : d.items) { n += i.kind == k; }
    return n;
}

TEST(NavTools, CrossBearingTexts)
{
    // The result is the opposite direction in the range above 0 up to 360, so 180 gives 360 and
    // not 0. A number above 360 asks for the text to be cleared, while "---", an empty text and
    // "0" give no bearing but may stay.
    struct Case {
        const char* text;
        std::optional<double> reciprocal;
        bool clear;
    } cases[] = {
        {"360", 180.0, false},       {"90", 270.0, false},         {"180", 360.0, false},
        {"361", std::nullopt, true}, {"---", std::nullopt, false}, {"", std::nullopt, false},
        {"0", std::nullopt, false},
    };
    for (const auto& c : cases) {
        bool clear = false;
        EXPECT_EQ(crossBearingReciprocal(c.text, &clear), c.reciprocal) << c.text;
        EXPECT_EQ(clear, c.clear) << c.text;
    }
}

TEST(NavTools, CrossBearingEndKeepsTheDistanceOnTheReciprocal)
{
    const auto anchor = core::geoPointFromDegrees(59.5, 10.0);
    const auto cursor = core::geoPointFromDegrees(59.6, 10.0);  // 6 NM north
    const auto end = crossBearingEnd(anchor, cursor, 90.0);
    double range = 0, bearing = 0;
    // Measured from the end back to the anchor. It reads 90, so the end itself lies 6 NM west of
    // the anchor, on 270.
    core::RangeBearing(range, bearing, end, anchor);
    EXPECT_NEAR(range, 6.0, 0.05);
    EXPECT_NEAR(bearing, 90.0, 0.1);
}

TEST(NavTools, RangeCirclesOnlyBelowZoomStep16)
{
    FlatView view;
    BearingTool bearing;
    bearing.on = true;
    std::array<MarkerTool, 2> ebl{}, vrm{};
    ebl[0].shown = true;
    ebl[0].value = 90;
    vrm[1].shown = true;
    vrm[1].value = 1.0;
    ToolScene scene;
    scene.view = &view;
    scene.ownPos = core::geoPointFromDegrees(59.5, 10.5);
    scene.cursor = {700, 500};
    scene.pixelsPerNm = 16.7;
    scene.zoomStep = 10;
    const auto near = buildToolDrawing(bearing, ebl, vrm, scene);
    EXPECT_EQ(count(near, ToolPrimitive::Kind::Circle), 6);  // bearing circle and VRM 2, three strokes each
    // The bearing line and EBL 1; both remain at zoom step 16, where the circles go.
    EXPECT_EQ(count(near, ToolPrimitive::Kind::Line), 2);
    scene.zoomStep = 16;
    const auto far = buildToolDrawing(bearing, ebl, vrm, scene);
    EXPECT_EQ(count(far, ToolPrimitive::Kind::Circle), 0);
    EXPECT_EQ(count(far, ToolPrimitive::Kind::Line), 2);
    // The EBL runs east on a north-up chart and north with the chart turned 90 degrees.
    const auto& line = far.items.back();
    EXPECT_EQ(line.b.y, line.a.y);
    EXPECT_GT(line.b.x, line.a.x);
    // Screen y grows downwards, so -100 is straight up.
    EXPECT_EQ(screenAlong({0, 0}, 90, 90, 100).y, -100);
}

TEST(NavTools, AnchoredLineTakesTheCrossBearingAndClearsABadOne)
{
    FlatView view;
    BearingTool bearing;
    bearing.on = true;
    bearing.anchored = true;
    bearing.anchorGeo = core::geoPointFromDegrees(59.5, 10.5);
    bearing.crossText = "360";
    ToolScene scene;
    scene.view = &view;
    scene.cursorGeo = core::geoPointFromDegrees(59.4, 10.5);
    scene.cursor = {500, 600};
    buildToolDrawing(bearing, {}, {}, scene);
    EXPECT_NEAR(core::nrm2deg(bearing.endGeo.lat), 59.4, 1e-4);  // 6 NM along 180
    bearing.crossText = "400";
    buildToolDrawing(bearing, {}, {}, scene);
    EXPECT_TRUE(bearing.crossText.empty());
}

}  // namespace
