// The chart lights as the navigator picks them: a light of a chart of the
// overview band is not picked however far the chart is zoomed in (the pick
// follows the band of the chart shown, not the zoom step), and with the
// bearing tool down a click on a light works the bearing line and picks no
// light.  The limits of a narrow white sector the ship is in are drawn
// while the ship is on the chart, and not while it lies outside it.
#include "tests/mainwindow/watch/watch.h"
#include "tests/mainwindow/watch/demo_cells.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/presentation/chart_lights_runtime.h"
#include "bridge/presentation/chart_presentation.h"
#include "bridge/presentation/toolbar_actions.h"

#include <QListWidget>

namespace lights_watch {

using watch_test::WatchTest;

// A light of the chart at a position.
demochart::Feature lightAt(double lat, double lon, demochart::AttributeValues attributes)
{
    demochart::Feature light;
    light.acronym = "LIGHTS";
    light.primitive = demochart::Primitive::Point;
    light.point = {lon, lat};
    light.attributes = std::move(attributes);
    return light;
}

// Open water far west of the demo harbour, charted only by a cell of the
// overview band, with an all-round white light two miles east of the ship.
constexpr double kWest = -123.40, kEast = -122.90, kSouth = 48.00, kNorth = 48.40;
constexpr double kShipLat = 48.20, kShipLon = -123.20, kLightLon = -123.15;

demochart::Chart overviewCellWithALight()
{
    demochart::Chart chart = watch_test::openWaterCell("VD2OPEN1", kWest, kSouth, kEast, kNorth);
    chart.add(lightAt(kShipLat, kLightLon,
                      {{"COLOUR", "1"}, {"LITCHR", "2"}, {"SIGGRP", "(1)"}, {"SIGPER", "5"}, {"VALNMR", "9"}}));
    return chart;
}

// The main chart at a zoom step, by the zoom buttons.
bool zoomTo(watch_test::Watch& watch, int step)
{
    bridge::MainProgram& p = watch.program();
    for (int i = 0; i < 20 && p.ZoomStep() != step; ++i) {
        if (!watch.clickButton(QString::fromLatin1(p.ZoomStep() > step ? "ZoomInBtn" : "ZoomOutBtn"))) return false;
        watch.sail(1);
        watch.waitUntil([&] { return bridge_test::ProgramRig::chartTaken(p); });
    }
    return p.ZoomStep() == step;
}

// The first light of the table inside `area`, in client pixels.
bool lightIn(const bridge::ChartLightsRuntime& lights, const QRect& area, QPoint& at)
{
    for (const bridge::ChartLightRecord& l : lights.lights().table())
        if (area.contains(QPoint(l.x, l.y))) {
            at = QPoint(l.x, l.y);
            return true;
        }
    return false;
}

bool anyPicked(const bridge::ChartLightsRuntime& lights)
{
    for (const auto& slot : lights.lights().picked())
        if (slot.active) return true;
    return false;
}

// A chart of the overview band zoomed in to 1:100,000, finer than any
// step lights are picked at in that band: a right click on its light zooms
// out as on open water and picks nothing.
TEST_F(WatchTest, ALightOfAnOverviewChartIsNotPickedAtAFineZoomStep)
{
    watch.ship.lat = kShipLat;
    watch.ship.lon = kShipLon;
    watch_test::WatchOptions options;
    std::string error;
    options.atConstruction = [&](bridge::MainProgram&) {
        demochart::CellOptions overview;
        overview.intendedUsage = 2;
        overview.compilationScale = 1500000;
        ASSERT_TRUE(watch_test::addCell(watch.root(), overviewCellWithALight(), overview, error)) << error;
    };
    ASSERT_EQ(watch.startStill(options), "");
    bridge::MainProgram& p = watch.program();
    bridge::ChartLightsRuntime& lights = p.chartLights();
    auto* layers = watch.window().findChild<QListWidget*>(QStringLiteral("cklChart"));
    ASSERT_NE(layers, nullptr);
    layers->item(11)->setCheckState(Qt::Checked);
    ASSERT_TRUE(zoomTo(watch, 10)) << "zoom step " << p.ZoomStep();
    watch.sail(2);
    ASSERT_TRUE(watch.waitUntil([&] { return bridge_test::ProgramRig::chartTaken(p); }));
    watch.sail(1);
    // The chart shown is the overview band's, its pick limit coarser than
    // the step shown.
    ASSERT_EQ(p.toolbar().chosenBand(), 2) << "the chart at the ship is not the overview cell";
    ASSERT_GT(p.toolbar().bandZoomStep(), 12);
    ASSERT_LT(p.ZoomStep(), 13);
    QPoint light;
    const QRect inner = watch.window().canvas()->rect().adjusted(80, 80, -80, -80);
    ASSERT_TRUE(watch.waitUntil([&] { return lightIn(lights, inner, light); })) << "the light is not collected";

    QTest::mouseMove(watch.window().canvas(), light);
    QTest::mouseClick(watch.window().canvas(), Qt::RightButton, Qt::NoModifier, light);
    mainwindow_test::settle(2);
    watch.sail(1);
    EXPECT_FALSE(anyPicked(lights)) << "the overview chart's light was picked at zoom step 10";
    EXPECT_EQ(p.ZoomStep(), 11) << "the right click did not zoom out";
}

// The bearing tool down ("Brg."): a right click on a light freezes the
// bearing line's end there and picks no light, nor does the light pick the
// chart mouse calls take one while the button is down; with the button up
// again the same click picks the light.
TEST_F(WatchTest, WithTheBearingToolDownAClickOnALightPicksNoLight)
{
    // The ship in the approach, the sector light on the point ahead.
    watch.ship.lat = 47.6660;
    watch.ship.lon = -122.4050;
    ASSERT_EQ(watch.startStill(), "");
    bridge::MainProgram& p = watch.program();
    bridge::ChartLightsRuntime& lights = p.chartLights();
    auto* layers = watch.window().findChild<QListWidget*>(QStringLiteral("cklChart"));
    ASSERT_NE(layers, nullptr);
    layers->item(11)->setCheckState(Qt::Checked);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("Fbtn")));
    watch.sail(2);
    ASSERT_TRUE(watch.waitUntil([&] { return bridge_test::ProgramRig::chartTaken(p); }));
    watch.sail(1);
    ASSERT_LT(p.toolbar().bandZoomStep(), 13);
    QPoint light;
    const QRect inner = watch.window().canvas()->rect().adjusted(80, 80, -80, -80);
    ASSERT_TRUE(watch.waitUntil([&] { return lightIn(lights, inner, light); })) << "no light inside the chart";
    const int step = p.ZoomStep();

    ASSERT_TRUE(watch.clickButton(QStringLiteral("BearingBtn")));
    ASSERT_TRUE(p.toolbar().checked(bridge::ToolButton::Bearing));
    QTest::mouseMove(watch.window().canvas(), light);
    QTest::mouseClick(watch.window().canvas(), Qt::RightButton, Qt::NoModifier, light);
    mainwindow_test::settle(2);
    watch.sail(1);
    const bridge::BearingTool& bearing = p.editing().mouse().bearing;
    EXPECT_TRUE(bearing.frozen) << "the right click did not stop the bearing line";
    QPointF end;
    ASSERT_TRUE(p.mainView()->GeoToScreen(bearing.endGeo, end));
    EXPECT_LT((end - QPointF(light)).manhattanLength(), 3.0) << "the bearing line does not end at the light";
    EXPECT_FALSE(anyPicked(lights)) << "a light was picked with the bearing tool down";
    EXPECT_EQ(p.ZoomStep(), step);
    // The pick the chart mouse calls refuses too while the button is down.
    EXPECT_FALSE(lights.PickLight(true, QPointF(light))) << "the light pick took a click with the bearing tool down";
    EXPECT_FALSE(anyPicked(lights));

    // The button up: the same click picks the light.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("BearingBtn")));
    ASSERT_FALSE(p.toolbar().checked(bridge::ToolButton::Bearing));
    QTest::mouseClick(watch.window().canvas(), Qt::RightButton, Qt::NoModifier, light);
    mainwindow_test::settle(2);
    watch.sail(1);
    EXPECT_TRUE(anyPicked(lights)) << "the light was not picked with the bearing tool up";
    EXPECT_EQ(p.ZoomStep(), step);
}

// A harbour cell far west of the demo harbour with a light whose one
// sector is white and narrow (seen from the sea between 085 and 095, 5
// miles): the ship lies in it, three miles west of the light.
constexpr double kSectorLightLat = 48.20, kSectorLightLon = -123.10;
constexpr double kSectorShipLon = -123.175;  // 3 NM west at 48.2 N

demochart::Chart harbourCellWithANarrowWhiteSector()
{
    demochart::Chart chart = watch_test::openWaterCell("VD5OPEN1", kWest, kSouth, kEast, kNorth);
    chart.add(lightAt(kSectorLightLat, kSectorLightLon,
                      {{"COLOUR", "1"}, {"LITCHR", "1"}, {"SECTR1", "085"}, {"SECTR2", "095"}, {"VALNMR", "5"}}));
    return chart;
}

// Pixels that differ between two pictures within a rectangle.
int changedWithin(const QImage& a, const QImage& b, const QRect& box)
{
    const QRect area = box.intersected(a.rect()).intersected(b.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}

// "Own-ship sector lights" shows the limits of a narrow white sector the
// ship is in while the ship is on the chart: ticked, the chart between the
// light and the ship shows them; with the chart taken to the light and the
// ship left outside it, the tick changes nothing west of the light.
TEST_F(WatchTest, TheNarrowWhiteSectorsLimitsAreDrawnWhileTheShipIsOnTheChart)
{
    watch.ship.lat = kSectorLightLat;
    watch.ship.lon = kSectorShipLon;
    watch_test::WatchOptions options;
    std::string error;
    options.atConstruction = [&](bridge::MainProgram&) {
        ASSERT_TRUE(
            watch_test::addCell(watch.root(), harbourCellWithANarrowWhiteSector(), demochart::CellOptions{}, error))
            << error;
    };
    ASSERT_EQ(watch.startStill(options), "");
    bridge::MainProgram& p = watch.program();
    bridge::ChartLightsRuntime& lights = p.chartLights();
    auto* layers = watch.window().findChild<QListWidget*>(QStringLiteral("cklChart"));
    ASSERT_NE(layers, nullptr);
    const QRect canvas = watch.window().canvas()->rect();
    const auto drawn = [&] {
        watch.sail(1);
        EXPECT_TRUE(watch.waitUntil([&] { return bridge_test::ProgramRig::chartTaken(p); }));
        watch.sail(1);
    };
    // The chart with and without the tick, the light where it is drawn.
    const auto withAndWithout = [&](QImage& with, QImage& without, QPoint& light) {
        layers->item(14)->setCheckState(Qt::Checked);
        drawn();
        ASSERT_TRUE(watch.waitUntil([&] { return lightIn(lights, canvas, light); })) << "the light is not collected";
        ASSERT_TRUE(lights.lights().table().front().inSector) << "the ship is not in the white sector";
        with = watch.chartPicture();
        layers->item(14)->setCheckState(Qt::Unchecked);
        drawn();
        without = watch.chartPicture();
    };

    // The light and the ship both on the chart (1:75,000).
    ASSERT_TRUE(zoomTo(watch, 9)) << "zoom step " << p.ZoomStep();
    QImage with, without;
    QPoint light;
    withAndWithout(with, without, light);
    QPoint ship;
    ASSERT_TRUE(watch.chartPoint(kSectorLightLat, kSectorShipLon, ship)) << "the ship is not on the chart";
    ASSERT_GT(light.x() - ship.x(), 120);
    // Between the light and the ship, clear of both: the two limits, 5
    // degrees either side of the line from the light to the ship.
    const int half = (light.x() - ship.x()) / 2;
    const QRect between(QPoint(light.x() - half, light.y() - half / 8 - 6),
                        QPoint(light.x() - 40, light.y() + half / 8 + 6));
    EXPECT_GT(changedWithin(with, without, between), 20) << "no sector limits with the ship on the chart";

    // The chart on the light at 1:22,000, the ship three miles off its edge.
    if (p.toolbar().checked(bridge::ToolButton::Auto)) { ASSERT_TRUE(watch.clickButton(QStringLiteral("AutoBtn"))); }
    ASSERT_FALSE(p.toolbar().checked(bridge::ToolButton::Auto));
    ASSERT_TRUE(zoomTo(watch, 6)) << "zoom step " << p.ZoomStep();
    ASSERT_TRUE(p.mainView()->CenterOn(core::geoPointFromDegrees(kSectorLightLat, kSectorLightLon)));
    drawn();
    ASSERT_FALSE(watch.chartPoint(kSectorLightLat, kSectorShipLon, ship)) << "the ship is still on the chart";
    withAndWithout(with, without, light);
    const QRect west(QPoint(0, light.y() - 40), QPoint(light.x() - 40, light.y() + 40));
    ASSERT_GT(west.width(), 100);
    EXPECT_LT(changedWithin(with, without, west), 5) << "sector limits drawn with the ship off the chart";
}

}  // namespace lights_watch
