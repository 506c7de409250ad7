// The chart lights on the main window over the demo chart: a right click on
// the sector light of Karsholm Point draws the limits of all its sectors.
#include "mainwindow/overlays/lights_overlay.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"
#include "mainwindow/main_window.h"

#include "bridge/support/program_rig.h"
#include "chart/map_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>

#include <cmath>

using namespace mainwindow;
using bridge_test::ProgramRig;

using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForLightsOverlayTest = mainwindow_test::makeApplication("lights_overlay_test");

// Pixels within `reach` of a point that are nearly black / of a colour.
int darkAround(const QImage& img, QPointF at, int reach = 2)
{
    int n = 0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint p = at.toPoint() + QPoint(dx, dy);
            if (img.rect().contains(p) && img.pixelColor(p).lightness() < 40) ++n;
        }
    return n;
}

}  // namespace

TEST(LightsOverlay, ARightClickOnTheDemoSectorLightDrawsItsLimits)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;
    // The chart page's light ticks (lights and own-ship sector lights): the
    // lights in view are collected only while one of them is ticked.
    p.settingsHandlers().cklChartClickCheck(13, true);
    p.settingsHandlers().cklChartClickCheck(14, true);

    // The light in the middle of the chart at 1:20,000.
    const core::GeoPoint lightAt = core::geoPointFromDegrees(47.6712, -122.3908);
    chart::MapView* view = p.mainView();
    ASSERT_EQ(view->SetView(20000, lightAt.lon, lightAt.lat, 0, 0), 0);
    ASSERT_TRUE(ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return bridge_test::ProgramRig::chartTaken(p);
    }));
    settle();

    // The full redraw collected the light's three sectors.
    bridge::ChartLightsRuntime& lights = p.chartLights();
    int sectors = 0;
    for (const auto& l : lights.lights().table())
        if (l.position == lightAt && l.sectorStart != l.sectorEnd) ++sectors;
    ASSERT_EQ(sectors, 3);

    QPointF at;
    ASSERT_TRUE(view->GeoToScreen(lightAt, at));
    const QImage before = w.canvas()->grab().toImage();
    EXPECT_FALSE(lights.PickLight(true, at + QPointF(40, 40)));  // off the light
    ASSERT_TRUE(lights.PickLight(true, at + QPointF(6, -4)));

    // Each limit, as a bearing from the light: 215, 244, 251 and 280; the
    // dashed black line passes beyond the chart's own short sector legs,
    // where the plain chart had no such line.  The limits come with the
    // overlay's next pass: the canvas is looked at until all four show (or
    // 10 s have passed).
    const double limits[] = {215.0, 244.0, 251.0, 280.0};
    int drawn[4] = {}, plain[4] = {};
    QImage after;
    ProgramRig::waitFor(
        [&] {
            p.scheduler().fire(bridge::Tick::Ms100);
            settle(1);
            after = w.canvas()->grab().toImage();
            bool all = true;
            for (int k = 0; k < 4; ++k) {
                const double b = limits[k] * M_PI / 180.0;
                drawn[k] = plain[k] = 0;
                for (int r = 140; r <= 260; r += 10) {
                    const QPointF q = at + QPointF(r * std::sin(b), -r * std::cos(b));
                    drawn[k] += darkAround(after, q, 1) > 0;
                    plain[k] += darkAround(before, q, 1) > 0;
                }
                all = all && drawn[k] >= 6;
            }
            return all;
        },
        10000);
    after.save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/lights_overlay_test.png"));
    for (int k = 0; k < 4; ++k) {
        EXPECT_GE(drawn[k], 6) << "limit at " << limits[k];
        EXPECT_LT(plain[k], drawn[k]) << "limit at " << limits[k];
    }
    // The range circle around the light: eye 16 m, light 12 m give 15.5 NM,
    // seen at 1:300,000.  The pick stays while the table is refilled.
    p.settings().conn_height = 16;
    ASSERT_EQ(view->SetView(300000, lightAt.lon, lightAt.lat, 0, 0), 0);
    ASSERT_TRUE(ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return bridge_test::ProgramRig::chartTaken(p);
    }));
    settle();
    ASSERT_TRUE(view->GeoToScreen(lightAt, at));
    const double radius = p.PixelsPerNm() * bridge::lightGeographicRangeNm(16.0, 12.0);
    ASSERT_GT(radius, 10);
    // The ring comes with the overlay's next pass over the refilled table
    // (a loaded machine may take a few): the canvas is looked at until it
    // shows the ring, or 10 s have passed.
    QImage zoomedOut;
    int ring = 0;
    ProgramRig::waitFor(
        [&] {
            p.scheduler().fire(bridge::Tick::Ms100);
            settle(1);
            zoomedOut = w.canvas()->grab().toImage();
            ring = 0;
            for (int deg = 0; deg < 360; deg += 10) {
                const double b = deg * M_PI / 180.0;
                const QPointF q = at + QPointF((radius + 2) * std::sin(b), -(radius + 2) * std::cos(b));
                if (w.canvas()->rect().contains(q.toPoint())) ring += darkAround(zoomedOut, q, 1) > 0;
            }
            return ring > 5;
        },
        10000);
    zoomedOut.save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/lights_overlay_range.png"));
    EXPECT_GT(ring, 5);

    // Back at 1:20,000 the same click again drops the light: its limits
    // are gone.
    ASSERT_EQ(view->SetView(20000, lightAt.lon, lightAt.lat, 0, 0), 0);
    ASSERT_TRUE(ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return bridge_test::ProgramRig::chartTaken(p);
    }));
    settle();
    ASSERT_TRUE(view->GeoToScreen(lightAt, at));
    ASSERT_TRUE(lights.PickLight(true, at));
    for (const auto& slot : lights.lights().picked()) EXPECT_FALSE(slot.active) << slot.x << "," << slot.y;
    settle();
    const QImage dropped = w.canvas()->grab().toImage();
    dropped.save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/lights_overlay_dropped.png"));
    const double b = 215.0 * M_PI / 180.0;
    int left = 0;
    for (int r = 140; r <= 260; r += 10)
        left += darkAround(dropped, at + QPointF(r * std::sin(b), -r * std::cos(b)), 1) > 0;
    EXPECT_LT(left, 5);
    w.close();
}

TEST(ChartCover, AFormOverTheChartNarrowsTheMainViewsVisibleArea)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1200, 900), "[MenuSetup]\nchartset_1=1\n"), "");
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;
    chart::MapView* view = p.mainView();
    EXPECT_EQ(view->GetCoveredMargins().right, 0);

    // The legend over the right 200 pixels of the chart.
    IForm* legend = w.forms().existing(QStringLiteral("Legend"));
    ASSERT_TRUE(legend);
    const QRect area(w.canvas()->mapToGlobal(QPoint(0, 0)), w.canvas()->size());
    legend->setFormVisible(true);
    // (The legend places itself as it shows: put where the test wants it.)
    legend->setFormGeometry(QRect(area.right() - 199, area.top(), 200, area.height()));
    settle();
    p.scheduler().fire(bridge::Tick::S1);
    EXPECT_EQ(view->GetCoveredMargins().right, 200);
    EXPECT_EQ(view->GetCoveredMargins().left, 0);
    // Hidden again: nothing covers the chart.
    legend->setFormVisible(false);
    p.scheduler().fire(bridge::Tick::S1);
    EXPECT_EQ(view->GetCoveredMargins().right, 0);

    // While the view draws, the canvas shows the busy cursor (the colour
    // scheme's own, drawn by the program); its own cursor comes back after.
    struct CursorLog final : QObject {
        std::vector<Qt::CursorShape> shapes;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::CursorChange) shapes.push_back(static_cast<QWidget*>(o)->cursor().shape());
            return false;
        }
    } log;
    // Any drawing the legend started is over first.
    ASSERT_TRUE(view->WaitForScene(10000));
    settle();
    w.canvas()->setCursor(Qt::CrossCursor);
    w.canvas()->installEventFilter(&log);
    view->SetScale(view->GetScale() * 1.5, 0);
    ASSERT_TRUE(view->WaitForScene(10000));
    ASSERT_TRUE(ProgramRig::waitFor([&] {
        settle();
        return !log.shapes.empty() && log.shapes.back() == Qt::CrossCursor;
    }));
    EXPECT_EQ(log.shapes.front(), Qt::BitmapCursor);
    w.canvas()->removeEventFilter(&log);
    w.close();
}
