/*
 * Checks the chart's latitude and longitude grid by drawing it for small made-up extents and
 * comparing the returned lines, labels and bar segments in pixels. A test builds a GridInput with
 * inputFor, hands it to DrawLatLonGrid together with a PlateView, and reads the GridDrawing that
 * comes back. PlateView is linear in both axes, so expected pixels can be worked out by hand.
 * Where positions are checked, input and view must describe the same extent and the same 1000 by
 * 800 pixels.
 */
#include "bridge/presentation/latlon_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace bridge;

namespace {

// A plate carree view of the area: the west edge at x = 0, the north edge
// at y = 0, across the 180th meridian when west > east.
struct PlateView final : core::IScreenConverter {
    PlateView(double w, double s, double e, double n, int width, int height)
        : west(w), south(s), north(n), width(width), height(height)
    {
        span = e - w;
        // From 170 to -170 the difference is -340, which becomes a span of 20 degrees. Equal edges
        // would become the full circle, 360.
        if (span <= 0) span += 360;
    }
    bool geoToScreen(const core::GeoPoint& g, core::ScreenPoint& p) const override
    {
        // Brings longitudes past the 180th meridian east of the west edge: with west at 170, -175
        // gives -345, then 15, so x = 750 of 1000. The small tolerance keeps a point on the west
        // edge at x = 0 when rounding leaves it slightly negative; otherwise it would jump a whole
        // turn to the right.
        double dx = core::nrm2deg(g.lon) - west;
        while (dx < -1e-9) dx += 360;
        p.x = int(std::lround(dx / span * width));
        p.y = int(std::lround((north - core::nrm2deg(g.lat)) / (north - south) * height));
        return true;
    }
    bool screenToGeo(const core::ScreenPoint& p, core::GeoPoint& g) const override
    {
        g = core::geoPointFromDegrees(north - double(p.y) / height * (north - south),
                                      west + double(p.x) / width * span);
        return true;
    }
    double west, south, north, span;
    int width, height;
};

GridInput inputFor(double w, double s, double e, double n)
{
    GridInput in;
    in.west = w;
    in.south = s;
    in.east = e;
    in.north = n;
    in.area = {0, 0, 1000, 800};
    in.zoomStep = 8;
    in.gridOn = true;
    return in;
}

// Labels without text still have an entry in d.labels, so its size would count them too.
int labelsWithText(const GridDrawing& d)
{
    return int(std::count_if(d.labels.begin(), d.labels.end(), [](const GridLabel& l) { return !l.text.empty(); }));
}

TEST(GridLabel, FormatsAndLimits)
{
    // Angles are whole numbers with 18000 to the degree and 300 to the minute.
    EXPECT_EQ(FormatGridLabel(60 * 18000 + 10 * 300, 1), "60 10'");
    // The sign is dropped, and 75 units, a quarter of a minute, show as .2 in the format with one
    // decimal.
    EXPECT_EQ(FormatGridLabel(-(60 * 18000 + 10 * 300 + 75), 0), "60 10.2'");
    EXPECT_EQ(FormatGridLabel(5 * 18000, 2), "5");
    EXPECT_EQ(FormatGridLabel(82 * 18000, 2), "");
    EXPECT_EQ(FormatGridLabel(81 * 18000 + 59 * 300, 1), "81 59'");
    EXPECT_EQ(FormatGridLabel(10 * 18000, 3), "");
    EXPECT_EQ(gridLabelFormat(7), 0);
    EXPECT_EQ(gridLabelFormat(8), 1);
    EXPECT_EQ(gridLabelFormat(16), 2);
}

TEST(Grid, ThirtyMinutesOfLatitudeGiveTenMinuteSteps)
{
    const auto in = inputFor(5.0, 60.0, 6.0, 60.5);
    const PlateView view(5.0, 60.0, 6.0, 60.5, 1000, 800);
    const GridDrawing d = DrawLatLonGrid(in, view);
    EXPECT_EQ(d.latStepIndex, 12);
    // 60 00' .. 60 30': a labelled line every 10', ticks every 2'.
    std::vector<std::string> lat;
    for (const auto& l : d.labels)
        if (l.at.x == 16) lat.push_back(l.text);
    EXPECT_EQ(lat, (std::vector<std::string>{"60 00'", "60 10'", "60 20'", "60 30'"}));
    // From 0' to 30' in steps of 2' there are 16 positions; the four labelled lines take theirs,
    // which leaves 12 ticks, each reaching 10 pixels in from the right edge.
    const auto ticks =
        std::count_if(d.lines.begin(), d.lines.end(), [](const GridLine& l) { return l.a.x == 1000 && l.b.x == 990; });
    EXPECT_EQ(ticks, 12);
    EXPECT_EQ(d.frames.size(), 4u);
    EXPECT_FALSE(d.bar.empty());
}

TEST(Grid, NothingForAnEmptyOrHalfWorldLatitudeExtent)
{
    const PlateView view(0, 0, 1, 1, 1000, 800);
    EXPECT_TRUE(DrawLatLonGrid(inputFor(5, 60, 6, 60), view).empty());
    EXPECT_TRUE(DrawLatLonGrid(inputFor(5, -90, 6, 90), view).empty());
    EXPECT_TRUE(DrawLatLonGrid(inputFor(5, 61, 6, 60), view).empty());
    EXPECT_TRUE(DrawLatLonGrid(inputFor(5, std::nan(""), 6, 60), view).empty());
}

TEST(Grid, AcrossTheDateLineMeridiansOnBothSides)
{
    const auto in = inputFor(170.0, -20.0, -170.0, -10.0);
    const PlateView view(170.0, -20.0, -170.0, -10.0, 1000, 800);
    const GridDrawing d = DrawLatLonGrid(in, view);
    std::vector<int> xs;
    std::vector<std::string> lon;
    for (const auto& l : d.labels)
        if (l.at.y == 4) {
            // Labels stand 3 pixels right of their meridian, so this gives back the meridian's own
            // x. The texts carry no sign and repeat, so only the x order tells the two sides
            // apart.
            xs.push_back(l.at.x - 3);
            lon.push_back(l.text);
        }
    EXPECT_EQ(lon, (std::vector<std::string>{"170", "175", "180", "175", "170"}));
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    EXPECT_EQ(xs.front(), 0);
    EXPECT_EQ(xs.back(), 1000);
}

TEST(Grid, NearThePoleTheLastParallelStaysBelowNinetyAndHighLabelsAreEmpty)
{
    const auto in = inputFor(0.0, 80.0, 40.0, 89.99);
    const PlateView view(0.0, 80.0, 40.0, 89.99, 1000, 800);
    const GridDrawing d = DrawLatLonGrid(in, view);
    ASSERT_FALSE(d.empty());
    // A parallel at 90 would land at y = -0.8, rounded to -1, so even this small overshoot is
    // caught.
    for (const auto& l : d.lines) EXPECT_GE(l.a.y, 0) << "a parallel beyond the pole";
    // Latitudes from 82 degrees on have no text.
    int empty = 0;
    for (const auto& l : d.labels)
        if (l.at.x == 16 && l.text.empty()) ++empty;
    EXPECT_GT(empty, 0);
    EXPECT_GT(labelsWithText(d), 0);
}

TEST(Grid, ADegenerateViewDrawsLittleInsteadOfLoopingOverTheWholeCircle)
{
    // No longitude extent and a tiny latitude extent.
    const auto in = inputFor(5.0, 60.0, 5.0, 60.00001);
    // The view's east edge is moved slightly because PlateView would turn equal edges into 360
    // degrees.
    const PlateView view(5.0, 60.0, 5.0001, 60.00001, 1000, 800);
    const GridDrawing d = DrawLatLonGrid(in, view);
    EXPECT_LE(d.lines.size(), 100u);
    EXPECT_LE(d.bar.size(), 10u);
}

TEST(Grid, OnlyTheBarWhenTheGridIsOffOrTheChartTurned)
{
    auto in = inputFor(5.0, 60.0, 6.0, 60.5);
    in.gridOn = false;
    in.zoomStep = 16;
    const PlateView view(5.0, 60.0, 6.0, 60.5, 1000, 800);
    GridDrawing d = DrawLatLonGrid(in, view);
    EXPECT_EQ(d.lines.size(), 3u);  // the bar's frame
    EXPECT_TRUE(d.labels.empty());
    EXPECT_TRUE(d.bar.empty());  // 5-degree segments do not fit half a degree

    in.zoomStep = 5;  // 0.5 NM segments, alternating from the window colour
    d = DrawLatLonGrid(in, view);
    ASSERT_GE(d.bar.size(), 2u);
    EXPECT_EQ(d.bar[0].colour, kGridWindowColour);
    EXPECT_EQ(d.bar[1].colour, 1);

    // The input is changed step by step, so gridOn is still false and zoomStep still 5 here.
    in.rotation = 30;
    d = DrawLatLonGrid(in, view);
    ASSERT_FALSE(d.bar.empty());
    // The turned chart's bar starts 30 pixels above the bottom edge at 800 and runs up to the top
    // or past it.
    EXPECT_EQ(d.bar[0].a.y, 770);
    EXPECT_EQ(d.bar[0].colour, 1);
    EXPECT_LE(d.bar.back().b.y, 0);
}

}  // namespace
