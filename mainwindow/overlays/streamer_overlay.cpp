/*
 * Draws the streamer strings and the numbered outlines over the chart and connects them to the
 * program's live inputs. The layer keeps no shapes of its own: each paint calls its `shapes`
 * function, which builds them from the sensor inputs, two timeout counters, the display category
 * and the User button, and the result is projected through the current view. The same set-up gives
 * the chart editing two functions, for the own heading and for the streamer's bearing line. All
 * these functions hold a plain pointer to the program, so the program must outlive them.
 */
#include "mainwindow/overlays/streamer_overlay.h"
#include "mainwindow/overlays/overlay_drawing.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/program/main_program.h"
#include "bridge/presentation/toolbar_actions.h"
#include "bridge/settings/settings_handlers.h"
#include "mainwindow/overlays/overlay_order.h"
#include "mainwindow/overlays/own_ship_overlay.h"
#include "mainwindow/overlays/target_overlay.h"

namespace mainwindow {

namespace {

// Points of a shape on the screen; those the view cannot place are left out.
QPolygon onScreen(const core::IScreenConverter& view, const std::vector<core::GeoPoint>& points)
{
    QPolygon out;
    for (const core::GeoPoint& g : points) {
        core::ScreenPoint s;
        // A point that cannot be placed is dropped by itself, so its neighbours are joined
        // directly: with A, B, C and no place for B, the line runs from A to C.
        if (view.geoToScreen(g, s)) out << QPoint(s.x, s.y);
    }
    return out;
}

}  // namespace

int paintStreamerShapes(QPainter& painter, const core::IScreenConverter& view, const bridge::StreamerShapes& shapes,
                        const bridge::OverlayColourTable& colours)
{
    if (shapes.empty()) return 0;
    const QColor colour = colours.colour(4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    int drawn = 0;
    for (const auto& string : shapes.strings) {
        const QPolygon points = onScreen(view, string);
        if (points.isEmpty()) continue;
        painter.drawPolyline(points);
        // Each point a small circle.
        for (const QPoint& q : points) painter.drawEllipse(QRect(q.x() - 2, q.y() - 2, 5, 5));
        ++drawn;
    }
    for (const auto& outline : shapes.outlines) {
        const QPolygon points = onScreen(view, outline.points);
        // This test must stay ahead of the label, because `points.last()` needs at least one
        // point.
        if (points.isEmpty()) continue;
        // The number under the outline: its backing hides none of the lines.
        drawChartText(painter, points.last() + QPoint(3, 3), QString::number(outline.number), painter.pen().color());
        // `drawPolyline` does not join the last point to the first; an outline looks closed when
        // its list ends on the starting point.
        painter.drawPolyline(points);
        ++drawn;
    }
    painter.restore();
    return drawn;
}

void StreamerLayer::paint(QPainter& painter, const chart::MapView* view, QSize)
{
    // Reset before the early return, so that a pass without a ready view reports 0 and not the
    // previous count.
    drawn_ = 0;
    if (!view || !view->ready() || !shapes) return;
    const MapViewConverter converter(*view);
    drawn_ = paintStreamerShapes(painter, converter, shapes(), colours ? *colours : fallbackOverlayColours());
}

void addStreamerLayer(ChartCanvas& canvas, bridge::MainProgram& program)
{
    auto layer = std::make_shared<StreamerLayer>();
    layer->colours = &program.colours().table();
    bridge::MainProgram* p = &program;
    layer->shapes = [p] {
        const sensors::NmeaContext& nmea = p->nmea();
        const sensors::ProprietaryInputs* in = sensors::ProprietaryOf(nmea);
        if (!in) return bridge::StreamerShapes{};
        bridge::StreamerShow show;
        // The geometry and the positions are switched by separate counters, so one input can time
        // out while the other still shows.
        show.geometry = nmea.SensorTimeout[sensors::CounterStreamer] > 0 &&
            p->settingsHandlers().presentation().displayCategory != 1;
        show.positions =
            nmea.SensorTimeout[sensors::CounterStreamerPositions] > 0 && p->toolbar().checked(bridge::ToolButton::User);
        return bridge::streamerShapes(*in, show);
    };
    canvas.addLayer(layer, OverlayOrder::StreamerPoints);
    // The streamer system's bearing line is drawn with the navigation tools.
    bridge::ChartEditing& editing = program.editing();
    editing.ownHeading = [p] { return double(p->nmea().own.OwnHdg); };
    editing.streamerBearing = [p]() -> std::optional<double> {
        const sensors::ProprietaryInputs* in = sensors::ProprietaryOf(p->nmea());
        // No value, as distinct from a bearing of 0, tells the tools that there is no line to
        // draw.
        if (!in || in->BearingLineFlag <= 0) return std::nullopt;
        return double(in->BearingLineRel);
    };
}

}  // namespace mainwindow
