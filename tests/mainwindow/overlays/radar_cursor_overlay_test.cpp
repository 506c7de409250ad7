// The radar cursor on the chart: a cross of +-20 pixels in overlay colour 24
// at the bearing and range of the radar's cursor from the antenna, left out
// while it sits on the own ship or while the radar reports no range.
#include "mainwindow/overlays/radar_cursor_overlay.h"

#include "bridge/support/flat_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace mainwindow;

TEST(RadarCursorOverlay, TheCrossStandsAtTheCursorsBearingAndRange)
{
    const bridge_test::FlatView view;  // 1000 pixels a degree; 59.9 N 10.1 E is (100, 100)
    bridge::OverlayColourTable colours;
    bridge::SetColourScheme(colours, 0, 0);
    const QColor cross = colours.colour(24);
    const core::GeoPoint ship = core::geoPointFromDegrees(59.9, 10.1);
    struct Case {
        std::int32_t range;  // NM x 100
        double bearing;
        bool drawn;
        QPoint centre;  // where the cross's arms meet
    } cases[] = {
        {100, 0.0, true, {100, 83}},    // 1 NM north: 1/60 degree up
        {50, 90.0, true, {117, 100}},   // 0.5 NM east: 1/60 degree of longitude at 60 N
        {20, 90.0, false, {107, 100}},  // 0.2 NM: within 15 pixels of the ship
        {0, 45.0, false, {100, 100}},   // no range reported
        {-5, 45.0, false, {100, 100}},
    };
    for (const Case& c : cases) {
        QImage img(240, 240, QImage::Format_RGB32);
        img.fill(QColor(1, 2, 3));
        QPainter painter(&img);
        RadarCursorPicture cursor;
        cursor.rangeHundredths = c.range;
        cursor.bearingDeg = c.bearing;
        cursor.origin = ship;
        cursor.ownShip = ship;
        EXPECT_EQ(paintRadarCursor(painter, view, cursor, colours), c.drawn) << c.range << " at " << c.bearing;
        painter.end();
        int crossPixels = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) crossPixels += img.pixelColor(x, y) == cross;
        if (!c.drawn) {
            EXPECT_EQ(crossPixels, 0);
            continue;
        }
        // Two arms of 40 pixels, 2 pixels wide.
        EXPECT_GT(crossPixels, 120);
        for (const QPoint arm : {QPoint(-18, 0), QPoint(18, 0), QPoint(0, -18), QPoint(0, 18)}) {
            int near = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) near += img.pixelColor(c.centre + arm + QPoint(dx, dy)) == cross;
            EXPECT_GT(near, 0) << c.range << " at " << c.bearing << " arm " << arm.x() << "," << arm.y();
        }
    }
}
