// Chart following and the cursor readouts in the running program on the
// demo chart: with Auto down the main view is moved back onto a slow ship
// that left the middle of the view (once per drawn scene), never at the
// coarsest zoom step; the pointer over the chart shows its position and the
// bearing and distance from the own ship.
#include "mainwindow/main_window.h"
#include "mainwindow/chart_canvas.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"

#include "bridge/presentation/chart_following_runtime.h"
#include "bridge/support/program_rig.h"
#include "core/navgeometry.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <cmath>

using namespace mainwindow;
using bridge_test::ProgramRig;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForOverlayCursorReadoutsTest =
    mainwindow_test::makeApplication("overlay_cursor_readouts_test");

struct Following : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(demo.start(), "");
        p = demo.program;
        view = p->mainView();
        ASSERT_TRUE(view && view->ready());
    }
    // An own-ship pass with the ship at a position (degrees), speed and course.
    void ownShipAt(double lat, double lon, double sog, double cog)
    {
        sensors::OwnShip& own = p->nmea().own;
        own.OwnLat = lat;
        own.OwnLon = lon;
        own.OwnSog = float(sog);
        own.OwnCog = float(cog);
        p->requests().OwnPosKnown = true;
        p->requests().OwnShipPassCountdown = 0;
        p->nmea().NewSensorData = true;
        p->scheduler().fire(bridge::Tick::Ms100);
    }
    // Lets the view draw the moved scene (a full redraw follows).
    void redraw()
    {
        ASSERT_TRUE(ProgramRig::waitFor([&] {
            p->scheduler().fire(bridge::Tick::Ms100);
            return ProgramRig::chartTaken(*p) && !p->following().following().RecentreDone;
        }));
    }
    QPointF shipOnScreen()
    {
        QPointF at;
        EXPECT_TRUE(view->GeoToScreen(p->OwnPosNrm(), at));
        return at;
    }

    mainwindow_test::DemoWindow demo;
    bridge::MainProgram* p = nullptr;
    chart::MapView* view = nullptr;
};

}  // namespace

TEST_F(Following, AutoBringsASlowShipBackToTheCentreOncePerScene)
{
    p->settings().boat_sens = 5;  // bounds: 12 % of the view
    p->settings().boat_off = 5;
    const QSize size = p->mainViewSize();
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    // A point 30 % of the width right of the centre.
    core::GeoPoint off{};
    ASSERT_TRUE(view->ScreenToGeo(centre + QPointF(size.width() * 0.3, 0), off));
    p->setAutoOn(true);
    ownShipAt(core::nrm2deg(off.lat), core::nrm2deg(off.lon), 0.5, 90);  // the first pass centres and scales
    redraw();

    // Moved off again, slowly: one re-centring on the ship, then none until drawn.
    ASSERT_TRUE(view->ScreenToGeo(shipOnScreen() + QPointF(size.width() * 0.3, 0), off));
    p->viewFlags().ShipOutOfViewSecs = 5;
    ownShipAt(core::nrm2deg(off.lat), core::nrm2deg(off.lon), 0.5, 90);
    EXPECT_TRUE(p->following().following().RecentreDone);
    // The re-centring restarts the out-of-view count (0); the view's drawing
    // thread may already have reported the new scene, which stops it (-1).
    EXPECT_LE(p->viewFlags().ShipOutOfViewSecs, 0);
    redraw();
    EXPECT_NEAR(shipOnScreen().x(), centre.x(), 2.0);
    EXPECT_NEAR(shipOnScreen().y(), centre.y(), 2.0);

    // Inside the bounds: the chart stays.
    ASSERT_TRUE(view->ScreenToGeo(shipOnScreen() + QPointF(size.width() * 0.1, 0), off));
    ownShipAt(core::nrm2deg(off.lat), core::nrm2deg(off.lon), 0.5, 90);
    EXPECT_FALSE(p->following().following().RecentreDone);
    EXPECT_NEAR(shipOnScreen().x(), centre.x() + size.width() * 0.1, 2.0);

    // At the coarsest step the chart is never moved.
    p->setZoomStep(17);
    ASSERT_TRUE(view->ScreenToGeo(shipOnScreen() + QPointF(size.width() * 0.3, 0), off));
    ownShipAt(core::nrm2deg(off.lat), core::nrm2deg(off.lon), 0.5, 90);
    EXPECT_FALSE(p->following().following().RecentreDone);
}

TEST_F(Following, PointerShowsPositionBearingAndDistanceFromTheShip)
{
    MainWindow& w = *demo.window;
    const QSize size = p->mainViewSize();
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    core::GeoPoint here{};
    ASSERT_TRUE(view->ScreenToGeo(centre, here));
    p->setAutoOn(false);
    ownShipAt(core::nrm2deg(here.lat), core::nrm2deg(here.lon), 0, 0);
    settle();

    // 100 px straight above the ship: bearing north (the chart is north up).
    QTest::mouseMove(w.canvas(), (centre + QPointF(0, -100)).toPoint());
    settle();
    auto label = [&](const char* name) {
        auto* l = w.findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<missing>");
    };
    EXPECT_TRUE(label("txCursLat").endsWith(QLatin1Char('N')) || label("txCursLat").endsWith(QLatin1Char('S')))
        << label("txCursLat").toStdString();
    EXPECT_FALSE(label("txCursLon").isEmpty());
    const QString ebl = label("txCursEBL");
    ASSERT_FALSE(ebl.isEmpty());
    const double bearing = ebl.left(ebl.size() - 1).toDouble();
    EXPECT_TRUE(bearing > 359.0 || bearing < 1.0) << ebl.toStdString();
    // The distance from the ship to the chart position under the pointer.
    core::GeoPoint cursor{};
    ASSERT_TRUE(view->ScreenToGeo(centre + QPointF(0, -100), cursor));
    double nm = 0, unused = 0;
    core::RangeBearing(nm, unused, cursor, p->OwnPosNrm());
    auto* unit = w.findChild<QToolButton*>(QStringLiteral("btnBearNm"));
    ASSERT_TRUE(unit);
    const double shown = label("txCursVRM").toDouble();
    if (unit->text() == QStringLiteral("NM"))
        EXPECT_NEAR(shown, nm, nm * 0.01 + 0.01);
    else
        EXPECT_NEAR(shown, nm * 1852.0, nm * 1852.0 * 0.01 + 1);
}
