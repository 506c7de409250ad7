/*
 * Turns the radar's range and bearing into a cross on the chart. At each paint the layer copies
 * the current values from the program into a `RadarCursorPicture`, and `paintRadarCursor` works
 * out the geographic point and projects it through the view. Nothing is kept between paints, so
 * the cross follows the data of the moment. The layer holds the program by reference, so the
 * program must outlive it.
 */
#include "mainwindow/overlays/radar_cursor_overlay.h"

#include "bridge/program/main_program.h"
#include "chart/map_view.h"
#include "core/geodesy_lib.h"
#include "mainwindow/overlays/own_ship_overlay.h"
#include "mainwindow/overlays/target_overlay.h"

#include <QPainter>

#include <cmath>

namespace mainwindow {

namespace {

class RadarCursorLayer final : public IOverlayLayer {
public:
    explicit RadarCursorLayer(bridge::MainProgram& program) : program_(program) {}
    const char* name() const override { return "radar cursor"; }
    void paint(QPainter& painter, const chart::MapView* view, QSize) override
    {
        if (!view || !view->ready() || !program_.requests().OwnPosKnown) return;
        const sensors::TargetContext& t = program_.targets().targets();
        RadarCursorPicture cursor;
        cursor.rangeHundredths = t.RsdRange;
        cursor.bearingDeg = t.RsdValue3;
        cursor.ownShip = program_.OwnPosNrm();
        // Until the own-ship pass placed the antenna the cursor starts at the ship.
        const bool placed = t.TargetOriginNrm.lat != 0 || t.TargetOriginNrm.lon != 0;
        cursor.origin = placed ? t.TargetOriginNrm : cursor.ownShip;
        paintRadarCursor(painter, MapViewConverter(*view), cursor, program_.colours().table());
    }

private:
    bridge::MainProgram& program_;
};

}  // namespace

bool paintRadarCursor(QPainter& painter, const core::IScreenConverter& view, const RadarCursorPicture& cursor,
                      const bridge::OverlayColourTable& colours)
{
    if (cursor.rangeHundredths <= 0) return false;
    // Range goes in as nautical miles and bearing as radians: 250 at 90 degrees is a point 2.5 NM
    // from the origin on bearing 090.
    const core::GeoPoint at =
        core::DirPosComputation(cursor.origin, cursor.bearingDeg * M_PI / 180.0, cursor.rangeHundredths * 0.01);
    core::ScreenPoint p{}, own{};
    // The own ship must project too, since the distance test below needs its pixels.
    if (!view.geoToScreen(at, p) || !view.geoToScreen(cursor.ownShip, own)) return false;
    // An offset of 10 by 15 pixels draws nothing, 10 by 16 draws the cross.
    if (std::abs(p.x - own.x) <= 15 && std::abs(p.y - own.y) <= 15) return false;
    painter.save();
    painter.setPen(QPen(colours.colour(24), 2));
    painter.drawLine(QPointF(p.x - 20, p.y), QPointF(p.x + 20, p.y));
    painter.drawLine(QPointF(p.x, p.y - 20), QPointF(p.x, p.y + 20));
    painter.restore();
    return true;
}

void addRadarCursorLayer(ChartCanvas& canvas, bridge::MainProgram& program)
{
    canvas.addLayer(std::make_shared<RadarCursorLayer>(program), OverlayOrder::RadarCursor);
}

}  // namespace mainwindow
