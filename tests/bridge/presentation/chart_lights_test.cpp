#include "bridge/presentation/chart_lights.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace bridge;

namespace {

// A light record at pixels (x, y) with a sector in tenths of a degree.
ChartLightRecord light(int x, int y, std::int32_t start, std::int32_t end, std::uint8_t colour = 4)
{
    ChartLightRecord l;
    l.x = x;
    l.y = y;
    l.sectorStart = start;
    l.sectorEnd = end;
    l.colourClass = colour;
    l.position = core::geoPointFromDegrees(47.0 + x / 1000.0, -122.0 + y / 1000.0);
    return l;
}

// North-up around 47.67 N 122.39 W, 10 pixels per nautical mile, the
// light's position at (500, 500).
constexpr double kLat0 = 47.6712, kLon0 = -122.3908, kPxPerNm = 10.0;
bool toScreen(const core::GeoPoint& g, QPointF& p)
{
    const double lat = core::nrm2deg(g.lat), lon = core::nrm2deg(g.lon);
    p = QPointF(500 + (lon - kLon0) * 60.0 * std::cos(kLat0 * M_PI / 180.0) * kPxPerNm,
                500 - (lat - kLat0) * 60.0 * kPxPerNm);
    return true;
}

// The three sectors of a sectored light at one position: green, red and
// white, as bearings from the light (tenths), ranges 7, 10 and 7 NM.
ChartLights sectoredLight()
{
    ChartLights lights;
    std::vector<chart::TMapLightItem> items;
    const struct {
        std::uint8_t colour;
        std::int32_t from, to;
        std::uint16_t range;
    } sectors[] = {{3, 2150, 2440, 70}, {1, 2440, 2510, 100}, {4, 2510, 2800, 70}};
    for (const auto& s : sectors) {
        chart::TMapLightItem item;
        item.colourClass = s.colour;
        item.sector1 = s.from;
        item.sector2 = s.to;
        item.rangeTenths = s.range;
        item.heightTenths = 120;
        item.x = 500;
        item.y = 500;
        item.position = core::geoPointFromDegrees(kLat0, kLon0);
        items.push_back(item);
    }
    lights.setTable(items, {"Karsholm Point Light"}, {core::geoPointFromDegrees(kLat0, kLon0)});
    return lights;
}

}  // namespace

TEST(ChartLights, SectorsNarrownessAndRhythms)
{
    const struct {
        std::int32_t bearing, start, end;
        bool inside;
    } sectors[] = {
        {50, 3500, 100, true},    {3550, 3500, 100, true},   {100, 3500, 100, false},   {3500, 3500, 100, true},
        {2500, 2440, 2510, true}, {2510, 2440, 2510, false}, {2439, 2440, 2510, false},
    };
    for (const auto& c : sectors)
        EXPECT_EQ(bearingInSector(c.bearing, c.start, c.end), c.inside)
            << c.bearing << " in " << c.start << ".." << c.end;

    EXPECT_TRUE(light(0, 0, 1000, 1200).narrow());
    EXPECT_FALSE(light(0, 0, 1000, 1201).narrow());
    EXPECT_TRUE(light(0, 0, 3500, 100).narrow());  // 20 degrees over north
    EXPECT_FALSE(light(0, 0, 3499, 100).narrow());

    // Class 0 (2 s): a single flash at steps 8 and 9, occulting from step 3.
    for (int step = 0; step < 10; ++step) {
        EXPECT_EQ(rhythmLit(0, step, 16), step >= 8) << step;
        EXPECT_EQ(rhythmLit(0, step, 2), step >= 3) << step;
        EXPECT_EQ(rhythmLit(0, step, 1), step >= 5) << step;
    }
    EXPECT_EQ(rhythmLit(0, 7, 32) + rhythmLit(0, 9, 32) + rhythmLit(0, 8, 32), 2);
    // Every class ends lit for every rhythm bit, and steps beyond a class's
    // cycle or a class above 8 are never lit.
    for (int n = 0; n < 8; ++n) EXPECT_TRUE(rhythmLit(n, kBlinkSteps[std::size_t(n)] - 1, 0xFF)) << n;
    EXPECT_FALSE(rhythmLit(0, 10, 0xFF));
    EXPECT_FALSE(rhythmLit(9, 0, 0xFF));
    EXPECT_TRUE(rhythmLit(8, 74, 128));
}

TEST(ChartLights, BlinkCountersWrapAtTheirPeriods)
{
    ChartLights lights;
    for (int i = 0; i < 75; ++i) lights.advanceBlink();
    // After 75 steps each counter stands at 75 modulo its period.
    const std::array<int, 9> expected = {75 % 10, 0, 75 % 20, 0, 75 % 30, 75 % 40, 75 % 50, 75 % 60, 0};
    for (std::size_t n = 0; n < 9; ++n) EXPECT_EQ(lights.blinkCounters()[n], expected[n]) << n;
}

TEST(ChartLights, LabelsRangeAndSectorChoices)
{
    ChartLightRecord l;
    l.characteristic = 2, l.signalGroup = 2, l.colourClass = 4, l.period = 10;
    EXPECT_EQ(lightLabel(l), QStringLiteral("Fl(2) W 10s"));
    l.characteristic = 8, l.signalGroup = 1, l.colourClass = 1, l.period = 4;
    EXPECT_EQ(lightLabel(l), QStringLiteral("Oc R 4s"));
    l.characteristic = 12, l.signalGroup = 255, l.colourClass = 3, l.period = 255;
    EXPECT_EQ(lightLabel(l), QStringLiteral("Mo(U) G "));
    l.characteristic = 26, l.signalGroup = 6, l.colourClass = 4, l.period = 10;
    EXPECT_EQ(lightLabel(l), QStringLiteral("VQ(6)10s"));  // no group or colour from 25 on
    l.characteristic = 255, l.period = 255;
    EXPECT_EQ(lightLabel(l), QString());
    EXPECT_EQ(characteristicAbbreviation(12, true), QStringLiteral("Mo(A)"));
    EXPECT_EQ(characteristicAbbreviation(14, false), QString());

    // The horizon distances of eye and light add: 16 m and 9 m give
    // 2.08 x (4 + 3) NM, not 2.08 x 4 x 3.
    EXPECT_NEAR(lightGeographicRangeNm(16, 9), 14.56, 1e-9);
    EXPECT_NEAR(lightGeographicRangeNm(0, 0), 0.0, 1e-12);
    EXPECT_NEAR(lightGeographicRangeNm(-4, 9), 6.24, 1e-9);  // a bad height counts as 0

    const QStringList items = sectorChoiceItems();
    ASSERT_EQ(items.size(), 11);
    EXPECT_EQ(items.front(), QStringLiteral("±1"));
    EXPECT_EQ(items[8], QStringLiteral("±35"));
    EXPECT_EQ(items.back(), QStringLiteral("±45"));
}

TEST(ChartLights, InSectorFollowsTheReferencePointAndRedrawsForNarrowWhiteSectors)
{
    ChartLights lights;
    std::vector<chart::TMapLightItem> none;
    lights.setTable(none, {}, {});
    auto& t = lights.table();
    t.push_back(light(100, 100, 3500, 100));     // 0: narrow white over north
    t.push_back(light(100, 100, 1800, 1800));    // 1: all-round
    t.push_back(light(300, 300, 450, 1350, 1));  // 2: red, 045..135
    const QRect area(0, 0, 600, 600);

    // North of light 0 (bearing 0): inside; a redraw is due (narrow white).
    EXPECT_TRUE(lights.UpdateLightSectors(QPointF(100, 40), 0, area));
    EXPECT_EQ(t[0].inSector, 1);
    EXPECT_EQ(t[1].inSector, 0);
    EXPECT_EQ(t[2].inSector, 0);  // bearing 315 from light 2
    // Nothing changed: no redraw.
    EXPECT_FALSE(lights.UpdateLightSectors(QPointF(101, 40), 0, area));
    // East of light 2 (bearing 90) and of light 0: the white sector is left
    // (a redraw), its lit byte cleared.
    t[0].lit = 1;
    EXPECT_TRUE(lights.UpdateLightSectors(QPointF(400, 300), 0, area));
    EXPECT_EQ(t[0].inSector, 0);
    EXPECT_EQ(t[0].lit, 0);
    EXPECT_EQ(t[2].inSector, 1);
    // The chart turned by 90 (head-up east): the point straight above light 2
    // lies at true bearing 90.
    lights.UpdateLightSectors(QPointF(300, 200), 90, area);
    EXPECT_EQ(t[2].inSector, 1);
    lights.UpdateLightSectors(QPointF(300, 200), 0, area);
    EXPECT_EQ(t[2].inSector, 0);
    // No redraw without layer 14, nor for a reference point off the chart.
    lights.setLayer(14, false);
    EXPECT_FALSE(lights.UpdateLightSectors(QPointF(100, 40), 0, area));
    lights.setLayer(14, true);
    EXPECT_FALSE(lights.UpdateLightSectors(QPointF(400, 300), 0, QRect(0, 0, 50, 50)));
}

TEST(ChartLights, AnimationLightsOnlyInSectorOrAllRound)
{
    ChartLights lights;
    lights.setTable({}, {}, {});
    auto& t = lights.table();
    t.push_back(light(10, 10, 1800, 1800));  // all-round
    t.push_back(light(20, 20, 100, 200));    // sectored, not in sector
    t.push_back(light(30, 30, 100, 200));    // sectored, in sector
    t.push_back(light(40, 40, 1800, 1800));  // class 9: never animated
    for (auto& l : t) l.periodClass = 0, l.rhythm = 16;
    t[2].inSector = 1;
    t[3].periodClass = 9;

    // Steady with the animation layer off.
    lights.setLayer(13, false);
    lights.AnimateLights();
    EXPECT_TRUE(lights.LightsAnimated);
    EXPECT_EQ(t[0].lit, 1);
    EXPECT_EQ(t[1].lit, 0);
    EXPECT_EQ(t[2].lit, 1);
    EXPECT_EQ(t[3].lit, 0);
    // Animated: a single flash is dark at step 0 and lit at step 8.
    lights.setLayer(13, true);
    EXPECT_EQ(lights.AnimateLights(), 2);
    EXPECT_EQ(t[0].lit + t[2].lit, 0);
    for (int i = 0; i < 8; ++i) lights.advanceBlink();
    EXPECT_EQ(lights.AnimateLights(), 2);
    EXPECT_EQ(t[0].lit, 1);
    EXPECT_EQ(t[1].lit, 0);
    EXPECT_EQ(t[3].lit, 0);
}

TEST(ChartLights, PicksQueueThreeLightsAndCopyStackedSectors)
{
    ChartLights lights;
    lights.setTable({}, {}, {});
    auto& t = lights.table();
    for (int i = 0; i < 4; ++i) t.push_back(light(100 * (i + 1), 100, 100, 200));
    // 22 sectors stacked at (500, 100) after one other light there.
    for (int i = 0; i < 22; ++i) t.push_back(light(500, 100, 10 * i, 10 * i + 5));

    EXPECT_FALSE(lights.PickLight(false, 100, 100, 13, false));  // band too coarse
    EXPECT_FALSE(lights.PickLight(false, 100, 100, 12, true));   // bearing tool on
    EXPECT_FALSE(lights.PickLight(false, 150, 150, 12, false));  // nothing within 20 px

    ASSERT_TRUE(lights.PickLight(false, 110, 85, 12, false));
    const auto& p = lights.picked();
    EXPECT_TRUE(p[2].active);
    EXPECT_EQ(p[2].x, 100);
    // The other mode only switches the mode; the same mode drops it.
    ASSERT_TRUE(lights.PickLight(true, 100, 100, 12, false));
    EXPECT_TRUE(p[2].active);
    EXPECT_TRUE(p[2].mode);
    ASSERT_TRUE(lights.PickLight(true, 100, 100, 12, false));
    EXPECT_FALSE(p[2].active);

    // Four picks: the first is dropped, the newest is last.
    for (int x : {100, 200, 300, 400}) ASSERT_TRUE(lights.PickLight(false, x, 100, 12, false));
    EXPECT_EQ(p[0].x, 200);
    EXPECT_EQ(p[1].x, 300);
    EXPECT_EQ(p[2].x, 400);
    // Dropping the middle one moves the oldest up.
    ASSERT_TRUE(lights.PickLight(false, 300, 100, 12, false));
    EXPECT_FALSE(p[0].active);
    EXPECT_EQ(p[1].x, 200);
    EXPECT_EQ(p[2].x, 400);

    // The stacked light: 20 copies at most, from the hit one onwards.
    ASSERT_TRUE(lights.PickLight(true, 500, 100, 12, false));
    int used = 0;
    for (const auto& c : p[2].copies) used += c.lit;
    EXPECT_EQ(used, 20);
    EXPECT_EQ(p[2].copies[0].sectorStart, 0);
    EXPECT_EQ(p[2].copies[19].sectorStart, 190);
    lights.dropPicks();
    EXPECT_FALSE(p[2].active);
}

TEST(ChartLights, SelectionLinesOfAPickedSectorLight)
{
    ChartLights lights = sectoredLight();
    const QRect area(0, 0, 1000, 1000);
    // Left click: only the white sector's two limits, at its range.
    ASSERT_TRUE(lights.PickLight(false, 505, 495, 10, false));
    SelectionDrawing d = lights.DrawSelectionLines(toScreen, 0, kPxPerNm, 16.0, QPointF(), area);
    ASSERT_EQ(d.limits.size(), 2u);
    // The white sector starts at 251: 7 NM at 251 from the light.
    const double b = 251 * M_PI / 180.0;
    EXPECT_NEAR(d.limits[0].to.x(), 500 + 70 * std::sin(b), 1.0);
    EXPECT_NEAR(d.limits[0].to.y(), 500 - 70 * std::cos(b), 1.0);
    EXPECT_EQ(d.limits[0].from, QPointF(500, 500));
    EXPECT_EQ(d.limits[0].colourClass, 4);
    // Screen bearing 251 (sector 11): the coloured line 2 px up on the start
    // side, 2 px down on the end side (280: sector 12).
    EXPECT_EQ(d.limits[0].offset, QPointF(0, -2));
    EXPECT_EQ(d.limits[1].offset, QPointF(0, 2));
    // The range circle: eye 16 m, light 12 m.
    ASSERT_EQ(d.circles.size(), 1u);
    EXPECT_EQ(d.circles[0].radius, std::trunc(kPxPerNm * 2.08 * (4.0 + std::sqrt(12.0))));

    // Right click: all three sectors; the range is the smallest met so far.
    ASSERT_TRUE(lights.PickLight(true, 500, 500, 10, false));
    d = lights.DrawSelectionLines(toScreen, 0, kPxPerNm, 16.0, QPointF(), area);
    ASSERT_EQ(d.limits.size(), 6u);
    // The red sector (range 10 NM) comes after the green one (7 NM): drawn at 7.
    const QPointF red = d.limits[2].to - d.limits[2].from;
    EXPECT_NEAR(std::hypot(red.x(), red.y()), 70.0, 1.0);
    EXPECT_EQ(d.limits[2].colourClass, 1);
}

TEST(ChartLights, OwnShipInANarrowWhiteSectorShowsItsLimits)
{
    ChartLights lights = sectoredLight();
    lights.table()[2].sectorEnd = 2600;  // a white sector of 9 degrees
    const QRect area(0, 0, 1000, 1000);
    // The ship at bearing 255 from the light, 5 NM.
    const double b = 255 * M_PI / 180.0;
    const QPointF ship(500 + 50 * std::sin(b), 500 - 50 * std::cos(b));
    lights.UpdateLightSectors(ship, 0, area);
    EXPECT_EQ(lights.table()[2].inSector, 1);
    SelectionDrawing d = lights.DrawSelectionLines(toScreen, 0, kPxPerNm, 16.0, ship, area);
    EXPECT_EQ(d.limits.size(), 2u);
    EXPECT_TRUE(d.circles.empty());
    lights.setLayer(14, false);
    d = lights.DrawSelectionLines(toScreen, 0, kPxPerNm, 16.0, ship, area);
    EXPECT_TRUE(d.limits.empty());
}

TEST(ChartLights, HoverPrefersTheLightWhoseSectorHoldsTheShip)
{
    ChartLights lights = sectoredLight();
    EXPECT_EQ(lights.hoverAt(QPointF(510, 510)), 0);  // the first within reach
    lights.table()[1].inSector = 1;
    EXPECT_EQ(lights.hoverAt(QPointF(510, 510)), 1);
    EXPECT_EQ(lights.hoverAt(QPointF(530, 500)), -1);
    EXPECT_EQ(lights.descriptionsOf(0), QStringList{QStringLiteral("Karsholm Point Light")});
    EXPECT_TRUE(lights.descriptionsOf(7).isEmpty());
}
