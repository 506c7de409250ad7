// The span rasteriser: outlines of spans given row by row, and of regions.
#include "chart/chart_support.h"
#include "chart/rastr_tool.h"

#include <gtest/gtest.h>

#include <QRegion>

#include <random>
#include <set>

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

namespace {

// A unit edge of the pixel grid: from (x, y) one unit right (horizontal) or
// down (vertical).
struct UnitEdge {
    int x = 0, y = 0;
    bool horizontal = false;
    auto operator<=>(const UnitEdge&) const = default;
};

// The reference outline of a region: every grid edge between a pixel of the
// region and one outside it.
std::multiset<UnitEdge> boundaryOf(const QRegion& region)
{
    std::multiset<UnitEdge> out;
    const QRect b = region.boundingRect().adjusted(-1, -1, 1, 1);
    for (int y = b.top(); y <= b.bottom(); ++y)
        for (int x = b.left(); x <= b.right(); ++x) {
            const bool in = region.contains(QPoint(x, y));
            if (in != region.contains(QPoint(x + 1, y))) out.insert({x + 1, y, false});
            if (in != region.contains(QPoint(x, y + 1))) out.insert({x, y + 1, true});
        }
    return out;
}

// The grid edges the contours run along, each contour's segments cut into
// unit edges; false when a segment is not along the grid.
bool edgesOf(const std::vector<QPolygon>& contours, std::multiset<UnitEdge>& out)
{
    for (const QPolygon& c : contours)
        for (int k = 1; k < c.size(); ++k) {
            const QPoint a = c[k - 1], b = c[k];
            if (a.y() == b.y()) {
                for (int x = std::min(a.x(), b.x()); x < std::max(a.x(), b.x()); ++x) out.insert({x, a.y(), true});
            } else if (a.x() == b.x()) {
                for (int y = std::min(a.y(), b.y()); y < std::max(a.y(), b.y()); ++y) out.insert({a.x(), y, false});
            } else {
                return false;
            }
        }
    return true;
}

}  // namespace

// The outline of a region is the region's outline: every boundary edge of
// the region once, closed contours, nothing across the strips between parts.
TEST(CRastrTool, TheOutlineOfARegionIsItsBoundary)
{
    const QRegion ring = QRegion(0, 0, 60, 60).subtracted(QRegion(20, 20, 20, 20));
    struct Case {
        const char* what;
        QRegion region;
        std::size_t contours;
    };
    const std::vector<Case> cases{
        {"one rectangle", QRegion(10, 20, 30, 40), 1},
        {"one above the other with a gap", QRegion(0, 0, 100, 20) + QRegion(0, 50, 100, 20), 2},
        {"a gap and shifted", QRegion(0, 0, 50, 20) + QRegion(30, 40, 50, 20), 2},
        {"a full-width band in the window", QRegion(-4, -4, 808, 608).subtracted(QRegion(-4, 200, 808, 200)), 2},
        {"a hole", ring, 2},
        {"a hole and an island in it", ring + QRegion(25, 25, 10, 10), 3},
        {"two holes one above the other", QRegion(0, 0, 40, 90) - QRegion(10, 10, 20, 20) - QRegion(10, 50, 20, 20), 3},
        {"bands stepping", QRegion(0, 0, 40, 20) + QRegion(20, 20, 40, 20) + QRegion(10, 40, 20, 20), 1},
        {"touching corners", QRegion(0, 0, 10, 10) + QRegion(10, 10, 10, 10), 0},
        {"touching corners with a gap below", QRegion(0, 0, 10, 10) + QRegion(10, 10, 10, 10) + QRegion(0, 30, 20, 10),
         0},
        {"three apart in a column", QRegion(0, 0, 10, 10) + QRegion(0, 20, 10, 10) + QRegion(0, 40, 10, 10), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto contours = RegionToOutline(c.region);
        if (c.contours != 0) { EXPECT_EQ(contours.size(), c.contours); }
        for (const QPolygon& p : contours) EXPECT_EQ(p.first(), p.last());
        std::multiset<UnitEdge> edges;
        ASSERT_TRUE(edgesOf(contours, edges));
        EXPECT_TRUE(edges == boundaryOf(c.region));
        EXPECT_EQ(RegionToPolygonRegion(c.region), c.region);
    }
    // Random regions on a 10-pixel grid: every one comes back whole.
    std::mt19937 random(48);
    int wrong = 0;
    for (int i = 0; i < 300; ++i) {
        QRegion region;
        for (int k = 0, n = 1 + int(random() % 6); k < n; ++k) {
            const QRegion r(int(random() % 12) * 10, int(random() % 12) * 10, (1 + int(random() % 6)) * 10,
                            (1 + int(random() % 6)) * 10);
            region = random() % 3 == 0 ? region.subtracted(r) : region.united(r);
        }
        std::multiset<UnitEdge> edges;
        if (!edgesOf(RegionToOutline(region), edges) || edges != boundaryOf(region)) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}
