// The chart views' small helpers.
#include "chart/chart_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace chart;

TEST(ChartSupport, PositionTextAndDatasetKeyName)
{
    EXPECT_EQ(FormatPosition(52.5, 4.25),
              "52\xB0"
              "30.000'N 004\xB0"
              "15.000'E");
    EXPECT_EQ(FormatPosition(0, 0),
              "00\xB0"
              "00.000'S 000\xB0"
              "00.000'W");
    EXPECT_EQ(FormatPosition(-33.75, -70.5),
              "33\xB0"
              "45.000'S 070\xB0"
              "30.000'W");
    EXPECT_EQ(FormatPosition(91, 0), "");
    EXPECT_EQ(FormatPosition(0, 361), "");
    EXPECT_EQ(FormatPosition(NAN, 0), "");
    EXPECT_EQ(DatasetKeyName(chartengine::ObjectId::forDataset("US5WA22M")), "US5WA22M");
    EXPECT_EQ(DatasetKeyName(chartengine::ObjectId::forDataset("ABC.000")), "ABC");
    EXPECT_EQ(DatasetKeyName(chartengine::ObjectId::forDataset("Extrascl")), "Extrascl");
}

TEST(ChartSupport, PointsInRingsAndSegmentsAgainstRectangles)
{
    struct Q {
        int dx, dy, q;
    };
    for (const Q c : {Q{-1, 1, 1}, Q{-1, 0, 0}, Q{-1, -1, 0}, Q{1, -1, 3}, Q{1, 0, 2}, Q{1, 1, 2}, Q{0, 1, 2},
                      Q{0, -1, 0}, Q{0, 0, -1}})
        EXPECT_EQ(WindingQuadrant(c.dx, c.dy), c.q) << c.dx << "," << c.dy;

    const std::vector<DevicePixel> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    std::vector<DevicePixel> open = square, closed = square;
    closed.push_back(square.front());
    for (const std::vector<DevicePixel>* ring : {&open, &closed}) {
        EXPECT_EQ(PointInRing(5, 5, *ring), 1);
        EXPECT_EQ(PointInRing(10, 10, *ring), 1);  // a vertex
        EXPECT_EQ(PointInRing(5, 0, *ring), 1);    // an edge
        EXPECT_EQ(PointInRing(15, 5, *ring), 0);
        EXPECT_EQ(PointInRing(-1, -1, *ring), 0);
    }
    std::size_t i = 0;
    const auto next = [&](DevicePixel& out) {
        if (i >= square.size()) return false;
        out = square[i++];
        return true;
    };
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
    for (const S s : {S{{-5, 5}, {15, 5}, true}, S{{-5, -5}, {-1, 20}, false}, S{{2, 2}, {3, 3}, true},
                      S{{2, -5}, {3, -1}, false}, S{{2, -5}, {3, 0}, true}, S{{-5, 20}, {20, -5}, true},
                      S{{-10, 0}, {0, -10}, false}, S{{12, 5}, {20, 5}, false}, S{{10, 10}, {20, 20}, true}})
        EXPECT_EQ(SegmentTouchesRect(r, s.a, s.b), s.touches) << s.a.x << "," << s.a.y << " " << s.b.x << "," << s.b.y;

    std::vector<DevicePixel> run{{1, 1}, {2, 2}, {3, 3}};
    ReversePoints(run);
    EXPECT_EQ(run, (std::vector<DevicePixel>{{3, 3}, {2, 2}, {1, 1}}));
    std::uint32_t a = 5, b = 7;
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
    const auto north = SpeedComponents(359, 0, 359, 1, 185.2);
    EXPECT_GT(east.bowTransverse, 0);
    EXPECT_NEAR(east.bowTransverse, -east.sternTransverse, 1e-9);
    EXPECT_NEAR(north.bowTransverse, east.bowTransverse, 1e-9);
}
