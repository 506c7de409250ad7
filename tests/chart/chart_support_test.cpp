// The chart views' small helpers.
#include "chart/chart_support.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>

#include <cmath>

using namespace chart;

// Checks the chart views' helpers against literal results: position text, point and segment
// geometry, speed components, region outlines, covered window margins and rectangle painting. The
// tests share no state, so they can run in any order. Several feed a table of cases through a loop
// and name the failing case by its values or its index. Where a result may be cut up in more than
// one way, as a region may, the test compares pixels and not the pieces.
TEST(ChartSupport, PositionTextAndDatasetKeyName)
{
    // The fraction becomes minutes: 0.5 degrees is 30.000, 0.25 is 15.000. The literals are split
    // after the degree sign because a hex escape takes in every hex digit that follows, so an
    // unsplit "\xB030" would be a different, too large character.
    EXPECT_EQ(FormatPosition(52.5, 4.25),
              "52\xB0"
              "30.000'N 004\xB0"
              "15.000'E");
    // Zero is written as south and west, so N and E need a value above zero.
    EXPECT_EQ(FormatPosition(0, 0),
              "00\xB0"
              "00.000'S 000\xB0"
              "00.000'W");
    EXPECT_EQ(FormatPosition(-33.75, -70.5),
              "33\xB0"
              "45.000'S 070\xB0"
              "30.000'W");
    // Out of range or not a number gives an empty string, with no clamping or wrapping: 361 does
    // not become 1.
    EXPECT_EQ(FormatPosition(91, 0), "");
    EXPECT_EQ(FormatPosition(0, 361), "");
    EXPECT_EQ(FormatPosition(NAN, 0), "");
    EXPECT_EQ(DatasetKeyName(chartengine::ObjectId::forDataset("US5WA22M")), "US5WA22M");
    // The extension is dropped from the key name; a name without one comes back whole.
    EXPECT_EQ(DatasetKeyName(chartengine::ObjectId::forDataset("ABC.000")), "ABC");
    EXPECT_EQ(DatasetKeyName(chartengine::ObjectId::forDataset("Extrascl")), "Extrascl");
}

TEST(ChartSupport, PointsInRingsAndSegmentsAgainstRectangles)
{
    struct Q {
        int dx, dy, q;
    };
    // The half axes belong to quadrant 0 or 2: (0, -1) and (-1, 0) count with 0, (0, 1) and (1, 0)
    // with 2. Quadrants 1 and 3 hold only points off the axes, and -1 marks the point itself.
    for (const Q c : {Q{-1, 1, 1}, Q{-1, 0, 0}, Q{-1, -1, 0}, Q{1, -1, 3}, Q{1, 0, 2}, Q{1, 1, 2}, Q{0, 1, 2},
                      Q{0, -1, 0}, Q{0, 0, -1}})
        EXPECT_EQ(WindingQuadrant(c.dx, c.dy), c.q) << c.dx << "," << c.dy;

    const std::vector<DevicePixel> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    std::vector<DevicePixel> open = square, closed = square;
    closed.push_back(square.front());
    // A ring may repeat its first point at the end or leave it out; both forms must give the same
    // answers. Border points count as inside.
    for (const std::vector<DevicePixel>* ring : {&open, &closed}) {
        EXPECT_EQ(PointInRing(5, 5, *ring), 1);
        EXPECT_EQ(PointInRing(10, 10, *ring), 1);  // a vertex
        EXPECT_EQ(PointInRing(5, 0, *ring), 1);    // an edge
        EXPECT_EQ(PointInRing(15, 5, *ring), 0);
        EXPECT_EQ(PointInRing(-1, -1, *ring), 0);
    }
    std::size_t i = 0;
    // Hands out one corner per call and false at the end. It keeps its place in i, so i must go
    // back to 0 before each new walk, or the polygon would seem empty.
    const auto next = [&](DevicePixel& out) {
        if (i >= square.size()) return false;
        out = square[i++];
        return true;
    };
    // The sign depends on the direction the ring runs in, so only the size is compared: 8 inside,
    // against 2 on an edge and 1 on a corner below.
    EXPECT_EQ(std::abs(PointInPolygonWinding(5, 5, next)), 8);
    i = 0;
    EXPECT_EQ(PointInPolygonWinding(10, 5, next), 2);
    i = 0;
    EXPECT_EQ(PointInPolygonWinding(0, 0, next), 1);
    EXPECT_EQ(PointInRing(1, 1, {}), 0);

    const PixelRect r{0, 0, 10, 10};
    struct S {
        DevicePixel a, b;
        bool touches;
    };
    // All four edges of the rectangle belong to it: a segment ending at (3, 0) touches, one ending
    // at (3, -1) does not, and (10, 10) still counts. From (-5, 20) to (20, -5) both ends lie
    // outside, but the line passes through (5, 10). From (-10, 0) to (0, -10) only the bounding
    // boxes meet, at (0, 0), which is not enough.
    for (const S s : {S{{-5, 5}, {15, 5}, true}, S{{-5, -5}, {-1, 20}, false}, S{{2, 2}, {3, 3}, true},
                      S{{2, -5}, {3, -1}, false}, S{{2, -5}, {3, 0}, true}, S{{-5, 20}, {20, -5}, true},
                      S{{-10, 0}, {0, -10}, false}, S{{12, 5}, {20, 5}, false}, S{{10, 10}, {20, 20}, true}})
        EXPECT_EQ(SegmentTouchesRect(r, s.a, s.b), s.touches) << s.a.x << "," << s.a.y << " " << s.b.x << "," << s.b.y;

    std::vector<DevicePixel> run{{1, 1}, {2, 2}, {3, 3}};
    ReversePoints(run);
    EXPECT_EQ(run, (std::vector<DevicePixel>{{3, 3}, {2, 2}, {1, 1}}));
    std::uint32_t a = 5, b = 7;
    // The result has the sign a qsort comparison needs to put larger values first: 5 against 7
    // gives 1, so 5 goes after 7.
    EXPECT_EQ(CompareU32Descending(&a, &b), 1);
    EXPECT_EQ(CompareU32Descending(&b, &a), -1);
    EXPECT_EQ(CompareU32Descending(&a, &a), 0);
}

TEST(ChartSupport, SpeedComponents)
{
    // Straight ahead: all longitudinal.
    auto s = SpeedComponents(90, 10, 90, 90, 100);
    EXPECT_NEAR(s.longitudinal, 10, 1e-9);
    EXPECT_NEAR(s.bowTransverse, 0, 1e-9);
    // Set 90 degrees to starboard: all transverse, bow and stern alike.
    s = SpeedComponents(180, 6, 90, 90, 100);
    EXPECT_NEAR(s.longitudinal, 0, 1e-9);
    EXPECT_NEAR(s.bowTransverse, 6, 1e-9);
    EXPECT_NEAR(s.sternTransverse, 6, 1e-9);
    // Turning: the bow and the stern move apart; across north the turn is
    // the short way round.
    const auto east = SpeedComponents(10, 0, 10, 12, 185.2);
    // Both calls turn by 2 degrees to starboard: 12 - 10, and 1 - 359 = -358, which is 2 the short
    // way. With no speed, the turn alone moves the ends, by equal amounts in opposite directions.
    const auto north = SpeedComponents(359, 0, 359, 1, 185.2);
    EXPECT_GT(east.bowTransverse, 0);
    EXPECT_NEAR(east.bowTransverse, -east.sternTransverse, 1e-9);
    EXPECT_NEAR(north.bowTransverse, east.bowTransverse, 1e-9);
}

namespace {

// The pixels of a region, one by one.
std::set<std::pair<int, int>> pixelsOf(const QRegion& region)
{
    // A set of pixels makes two regions comparable even when they are split into different
    // rectangles. QRect's right() and bottom() are the last pixels inside, hence the <= in both
    // loops.
    std::set<std::pair<int, int>> out;
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) out.insert({x, y});
    return out;
}

}  // namespace

TEST(ChartSupport, RegionOutlinesGiveTheRegionBack)
{
    QRegion ring = QRegion(0, 0, 30, 30).subtracted(QRegion(10, 10, 10, 10));
    QRegion staircase;
    // Row i covers x from 7i to 6i + 19, so each row overlaps the next (0 to 19, then 7 to 25) and
    // the whole has a single outline.
    for (int i = 0; i < 5; ++i) staircase += QRect(i * 7, i * 5, 20 - i, 5);
    const QRegion diagonal = QRegion(0, 0, 10, 10) + QRegion(10, 10, 10, 10);  // touching at a corner
    const QRegion apart = QRegion(0, 0, 5, 5) + QRegion(50, 3, 4, 9);
    // The second value is the number of contours, a hole counting as one of its own. 0 leaves the
    // number unchecked: squares that meet only at a corner are judged by their pixels alone.
    const std::vector<std::pair<QRegion, std::size_t>> cases{
        {QRegion(3, 4, 10, 6), 1}, {ring, 2}, {staircase, 1}, {apart, 2}, {diagonal, 0}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [region, contours] = cases[i];
        const auto outline = RegionToOutline(region);
        if (contours != 0) { EXPECT_EQ(outline.size(), contours); }
        for (const QPolygon& c : outline) {
            // Four corners and the first one repeated are the least a closed contour can have.
            ASSERT_GE(c.size(), 5);
            EXPECT_EQ(c.first(), c.last());
            // Edges run along the pixel grid.
            for (int k = 1; k < c.size(); ++k) EXPECT_TRUE(c[k].x() == c[k - 1].x() || c[k].y() == c[k - 1].y());
        }
        EXPECT_EQ(pixelsOf(RegionToPolygonRegion(region)), pixelsOf(region));
    }
    // The corners of a plain rectangle are its pixel corners.
    const auto box = RegionToOutline(QRegion(3, 4, 10, 6));
    ASSERT_EQ(box.size(), 1u);
    // Outline corners lie one past the last pixel: x runs from 3 to 3 + 10 = 13, while the last
    // pixel column is 12.
    EXPECT_EQ(box[0].boundingRect(), QRect(QPoint(3, 4), QPoint(13, 10)));
    EXPECT_TRUE(RegionToOutline(QRegion()).empty());
    EXPECT_TRUE(RegionToPolygonRegion(QRegion()).isEmpty());
}

TEST(ChartSupport, CoveredMarginsOfAWindow)
{
    const PixelRect client{100, 50, 700, 500};  // 600 x 450
    struct Case {
        QRegion cover;  // screen area of other windows
        CoveredMargins margins;
    };
    // Margins are in the order left, top, right, bottom, measured from the client's edges and not
    // the screen's: a cover starting at x = 500 hides 700 - 500 = 200 on the right, one ending
    // before x = 250 hides 250 - 100 = 150 on the left.
    const std::vector<Case> cases{
        {QRegion(), {0, 0, 0, 0}},
        {QRegion(500, 0, 300, 600), {0, 0, 200, 0}},  // the right third
        {QRegion(0, 0, 250, 600), {150, 0, 0, 0}},    // a strip on the left
        {QRegion(0, 0, 800, 120), {0, 70, 0, 0}},     // the top
        {QRegion(0, 420, 800, 200), {0, 0, 0, 80}},   // the bottom
        {QRegion(0, 0, 800, 600), {0, 0, 0, 0}},      // all of it: nothing visible
        // The centre hidden: the first visible point down the diagonal,
        // (420, 291), measures the margins.
        {QRegion(380, 255, 40, 40), {0, 0, 0, 0}},
        {QRegion(0, 0, 420, 300), {320, 0, 0, 0}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        int probes = 0;
        const auto shows = [&](DevicePixel p) {
            ++probes;
            return !cases[i].cover.contains(QPoint(p.x, p.y));
        };
        const CoveredMargins m = WindowCoveredMargins(client, shows);
        EXPECT_EQ(m, cases[i].margins);
        // A diagonal walk in steps of 10 and four binary searches at most.
        EXPECT_LT(probes, 4 * 40 + 4 * 12);
    }
    // A rectangle of no width gives zero margins even though the probe calls every point visible;
    // so does a missing probe.
    EXPECT_EQ(WindowCoveredMargins(PixelRect{10, 10, 10, 40}, [](DevicePixel) { return true; }), CoveredMargins{});
    EXPECT_EQ(WindowCoveredMargins(client, nullptr), CoveredMargins{});
}

TEST(ChartSupport, FilledRectanglesAndFrames)
{
    QImage image(40, 40, QImage::Format_RGB32);
    const QColor paper(Qt::white), ink(10, 20, 30);
    const auto inked = [&](int x, int y) { return image.pixelColor(x, y) == ink; };
    // A 2-pixel frame of a 20 x 20 square: its border and nothing inside.
    image.fill(paper);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        FrameColourRect(&painter, 5, 7, 20, 20, 2, ink);
        EXPECT_EQ(painter.background().color(), ink);
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inSquare = x >= 5 && x < 25 && y >= 7 && y < 27;
            const bool inInside = x >= 7 && x < 23 && y >= 9 && y < 25;
            EXPECT_EQ(inked(x, y), inSquare && !inInside) << x << "," << y;
        }
    // Negative sizes extend left and up from the point.
    for (const auto& [w, h] : {std::pair{-6, 4}, std::pair{6, -4}, std::pair{-6, -4}, std::pair{6, 4}}) {
        image.fill(paper);
        {
            QPainter painter(&image);
            FillColourRect(&painter, 20, 20, w, h, ink);
        }
        const QRect expected = QRect(QPoint(20, 20), QPoint(20 + w, 20 + h)).normalized().adjusted(0, 0, -1, -1);
        int count = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) count += inked(x, y) ? 1 : 0;
        // 6 x 4 = 24 pixels whatever the signs; the count catches a row or column too many, the
        // corners a wrong place.
        EXPECT_EQ(count, 24) << w << "," << h;
        EXPECT_TRUE(inked(expected.left(), expected.top()) && inked(expected.right(), expected.bottom()))
            << w << "," << h;
    }
    FillColourRect(nullptr, 0, 0, 5, 5, ink);  // no painter: nothing
}
