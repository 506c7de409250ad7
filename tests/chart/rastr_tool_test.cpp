// The span rasteriser: outlines of spans given row by row, and of regions.
#include "chart/chart_support.h"
#include "chart/rastr_tool.h"

#include <gtest/gtest.h>

#include <QRegion>

using namespace chart;

namespace {

using Contours = std::vector<std::vector<std::pair<int, int>>>;

// Rows of spans (row value, then [start, end) pairs) through the tool.
Contours outline(const std::vector<std::pair<std::uint32_t, std::vector<std::pair<int, int>>>>& rows,
                 bool* added = nullptr)
{
    CRastrTool tool;
    bool ok = true;
    for (const auto& [y, spans] : rows) {
        tool.NewRow = 1;
        for (const auto& [a, b] : spans) ok = tool.AddSpan(y, a, b) && ok;
    }
    if (added) *added = ok;
    std::int32_t count = 0, total = 0;
    std::vector<std::int32_t> counts, points;
    Contours out;
    if (!tool.GetOutline(count, counts, points, total)) return out;
    EXPECT_EQ(static_cast<std::size_t>(count), counts.size());
    EXPECT_EQ(static_cast<std::size_t>(total) * 2, points.size());
    std::size_t at = 0;
    for (const auto n : counts) {
        auto& c = out.emplace_back();
        for (std::int32_t k = 0; k < n; ++k, at += 2) c.emplace_back(points[at], points[at + 1]);
    }
    return out;
}

}  // namespace

TEST(CRastrTool, OneRectangleIsOneClosedContour)
{
    const auto c = outline({{0, {{0, 10}}}, {10, {{0, 10}}}});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], (std::vector<std::pair<int, int>>{{0, 10}, {10, 10}, {10, 0}, {0, 0}, {0, 10}}));
}

TEST(CRastrTool, BandsStepsGapsAndHoles)
{
    // Two bands stepping at y 5: one contour with the step.
    auto c = outline({{0, {{0, 10}}}, {5, {{0, 10}}}, {5, {{5, 15}}}, {10, {{5, 15}}}});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].front(), c[0].back());
    EXPECT_NE(std::find(c[0].begin(), c[0].end(), std::pair{15, 5}), c[0].end());
    EXPECT_NE(std::find(c[0].begin(), c[0].end(), std::pair{0, 5}), c[0].end());

    // Two rectangles with a gap in one band: two contours.
    c = outline({{0, {{0, 4}, {6, 10}}}, {3, {{0, 4}, {6, 10}}}});
    EXPECT_EQ(c.size(), 2u);

    // Touching rectangles in one band are refused.
    bool added = true;
    outline({{0, {{0, 4}, {4, 10}}}, {3, {{0, 4}, {4, 10}}}}, &added);
    EXPECT_FALSE(added);
    // An empty span is not added.
    CRastrTool tool;
    EXPECT_FALSE(tool.AddSpan(0, 5, 5));

    // A frame: an outer contour and a hole.
    c = outline({{0, {{0, 30}}},
                 {10, {{0, 30}}},
                 {10, {{0, 10}, {20, 30}}},
                 {20, {{0, 10}, {20, 30}}},
                 {20, {{0, 30}}},
                 {30, {{0, 30}}}});
    ASSERT_EQ(c.size(), 2u);
    for (const auto& contour : c) {
        EXPECT_EQ(contour.front(), contour.back());
        EXPECT_EQ(contour.size(), 5u);  // four corners, closed
    }
}

TEST(CRastrTool, CollinearPointsWithinOneUnitGo)
{
    // A staircase one unit per row: the steps become one slanted edge.
    std::vector<std::pair<std::uint32_t, std::vector<std::pair<int, int>>>> rows;
    for (int i = 0; i < 10; ++i) {
        rows.push_back({std::uint32_t(i), {{i, 20}}});
        rows.push_back({std::uint32_t(i + 1), {{i, 20}}});
    }
    const auto c = outline(rows);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_LE(c[0].size(), 6u);
    // A step of two units stays.
    const auto d =
        outline({{0, {{0, 20}}}, {2, {{0, 20}}}, {2, {{2, 20}}}, {4, {{2, 20}}}, {4, {{4, 20}}}, {6, {{4, 20}}}});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_GE(d[0].size(), 8u);
}

TEST(CRastrTool, RegionOutlinesGiveTheRegionBack)
{
    // Qt's inclusive rectangles: (0, 0, 10 x 10) runs from corner 0 to 10.
    QRegion frame(0, 0, 30, 30);
    frame -= QRegion(10, 10, 10, 10);
    frame += QRegion(40, 5, 7, 3);
    const auto contours = RegionToOutline(frame);
    ASSERT_EQ(contours.size(), 3u);
    for (const auto& c : contours) EXPECT_EQ(c.first(), c.last());
    EXPECT_EQ(RegionToPolygonRegion(frame), frame);
    EXPECT_TRUE(RegionToOutline(QRegion()).empty());
}
