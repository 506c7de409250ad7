/*
 * Draws the targets and the latitude/longitude grid over the chart. Each layer's `paint` first
 * checks that the view is ready, then wraps it in a `MapViewConverter`, through which geographic
 * positions become whole pixels. The drawing itself is done by `paintTargets` and `paintGrid`,
 * which save and restore the painter so that their pens and brushes do not reach later drawing.
 * Both layers fall back on one shared default colour table when none is set.
 */
#include "mainwindow/target_overlay.h"

#include "chart/map_view.h"
#include "core/geodesy_lib.h"

#include <QApplication>
#include <QPalette>

#include <cmath>

namespace mainwindow {

namespace {

constexpr double kPi = 3.14159265358979323846;

const bridge::OverlayColourTable& defaultColours()
{
    static const bridge::OverlayColourTable table = [] {
        bridge::OverlayColourTable t;
        t.entries.fill(0x000000);
        t.entries[5] = 0x0000FF;
        t.entries[21] = 0x000000;
        t.entries[24] = 0x00A000;
        t.entries[35] = 0x606060;
        bridge::SetColourScheme(t, bridge::SchemeDay, 1);
        // Assigned after `SetColourScheme`, so this danger colour stands whatever the scheme call
        // writes.
        t.entries[28] = 0x0000FF;
        return t;
    }();
    return table;
}

// Gives an index into the colour table, not a colour. Types not listed share entry 24 with the
// vectors of targets that are not dangerous.
int colourOfType(int type)
{
    switch (type) {
    case 1: return 1;
    case 2: return 6;
    case 3: return 5;
    case sensors::KindAidToNavigation: return 0;
    case sensors::KindStreamer: return 4;
    default: return 24;
    }
}

// The point at a distance along a compass angle, 0 being up and 90 right. Screen y grows
// downwards, hence the minus before the cosine: from (100,100), angle 90 and distance 17 give
// (117,100).
QPointF at(double x, double y, double angleDeg, double distance)
{
    const double a = angleDeg * kPi / 180.0;
    return {std::round(x + std::sin(a) * distance), std::round(y - std::cos(a) * distance)};
}

}  // namespace

bool MapViewConverter::geoToScreen(const core::GeoPoint& geo, core::ScreenPoint& screen) const
{
    QPointF p;
    // On failure `screen` is left untouched, so callers must test the result before using it.
    if (!view_.GeoToScreen(geo, p)) return false;
    screen = {int(std::lround(p.x())), int(std::lround(p.y()))};
    return true;
}

bool MapViewConverter::screenToGeo(const core::ScreenPoint& screen, core::GeoPoint& geo) const
{
    return view_.ScreenToGeo(QPointF(screen.x, screen.y), geo);
}

int paintTargets(QPainter& painter, const core::IScreenConverter& view, const sensors::TargetContext& targets,
                 const std::vector<bridge::TargetToDraw>& list, const TargetDrawStyle& style, QSize size)
{
    const bridge::OverlayColourTable& colours = style.colours ? *style.colours : defaultColours();
    int drawn = 0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    for (const bridge::TargetToDraw& d : list) {
        // The slot must be checked before it is used as an index into the target records.
        if (d.slot < 0 || d.slot >= sensors::kTargetSlots) continue;
        const sensors::TargetRecord& t = targets.slot(d.slot);
        core::ScreenPoint p;
        if (!view.geoToScreen(t.pos, p)) continue;
        if (std::abs(p.x) > 8000 || std::abs(p.y) > 8000) continue;
        // The 50 pixel margin keeps targets whose centre is just outside, so a symbol is cut at
        // the edge instead of vanishing whole. In a view 800 wide, x from -50 to 850 passes.
        if (p.x < -50 || p.y < -50 || p.x > size.width() + 50 || p.y > size.height() + 50) continue;
        const QColor colour = colours.colour(d.dangerous ? 28 : colourOfType(t.type));
        // Dangerous targets with `danger` below 4 pulse: the pen gets one pixel thinner and
        // thicker in turn, for the circles 1 and 3 instead of the steady 2. Others stay at 0.
        const int blink = d.dangerous && t.danger < 4 ? (style.blinkPhase ? -1 : 1) : 0;

        // Vector: dashed, to the position after the vector time.
        if (t.speed > 0.0f && (d.dangerous || t.status == 'T')) {
            // The distance is speed times the fraction of an hour: speed 12 with 6 vector minutes
            // gives 1.2. The course is held in degrees and must be turned into radians here.
            const core::GeoPoint end = core::DirPosComputation(t.pos, core::deg2rad(double(t.course)),
                                                               double(t.speed) * style.vectorMinutes / 60.0);
            core::ScreenPoint e;
            // When the end point has no screen position only the vector is left out; the symbol is
            // still drawn.
            if (view.geoToScreen(end, e)) {
                QPen pen(d.dangerous ? colours.colour(28) : colours.colour(24), 3, Qt::DashLine);
                painter.setPen(pen);
                painter.drawLine(QPoint(p.x, p.y), QPoint(e.x, e.y));
            }
        }

        const double f = style.symbolSize;
        if (t.type == sensors::KindAisPosition || t.type == sensors::KindStreamer) {
            // A heading above 359 is no usable direction, so the course replaces it. Streamers
            // take the course in either case.
            double h = t.ais.Hdg <= 359 && t.type != sensors::KindStreamer ? double(t.ais.Hdg) : double(t.course);
            const double length = (t.type == sensors::KindStreamer ? 10.0 : 17.0) * f;
            const double width = 15.0 * f;
            QPolygonF tri;
            // A slim triangle with its nose ahead and two corners 20 degrees either side of
            // astern. At (100,100), heading 0 and size 1, an AIS target gets (100,83), (105,114)
            // and (95,114).
            tri << at(p.x, p.y, h, length) << at(p.x, p.y, h + 160.0, width) << at(p.x, p.y, h + 200.0, width);
            painter.setPen(QPen(colour, blink + 3 + (style.presMode == 0 ? 1 : 0)));
            painter.drawPolygon(tri);
        } else if (t.type == sensors::KindAidToNavigation) {
            QPolygonF diamond;
            diamond << QPointF(p.x, p.y - 15) << QPointF(p.x + 12, p.y) << QPointF(p.x, p.y + 15)
                    << QPointF(p.x - 12, p.y);
            painter.setPen(QPen(colour, blink + 3));
            painter.drawPolygon(diamond);
            painter.setPen(QPen(colours.colour(5), 1));
            painter.drawLine(QPoint(p.x - 7, p.y), QPoint(p.x + 7, p.y));
            painter.drawLine(QPoint(p.x, p.y - 7), QPoint(p.x, p.y + 7));
        } else {
            painter.setPen(QPen(colour, blink + 2));
            const double r1 = 3.0 * f, r2 = 12.0 * f;
            painter.drawEllipse(QPointF(p.x, p.y), r1, r1);
            painter.drawEllipse(QPointF(p.x, p.y), r2, r2);
        }
        // Targets in a status other than 'T' are crossed out; the cross switches between 1 and 3
        // pixels with the blink phase and does not scale with `symbolSize`.
        if (t.status != 'T') {
            painter.setPen(QPen(colours.colour(5), style.blinkPhase ? 1 : 3));
            painter.drawLine(QPoint(p.x - 15, p.y - 15), QPoint(p.x + 15, p.y + 15));
            painter.drawLine(QPoint(p.x - 15, p.y + 15), QPoint(p.x + 15, p.y - 15));
        }
        ++drawn;
    }
    painter.restore();
    return drawn;
}

void paintGrid(QPainter& painter, const bridge::GridDrawing& grid, const bridge::OverlayColourTable& colours)
{
    const QColor window = QApplication::palette().color(QPalette::Base);
    // `kGridWindowColour` is a marker, not a table index, and must be caught before the table
    // lookup; it stands for the palette's base colour.
    auto colourOf = [&](int c) { return c == bridge::kGridWindowColour ? window : colours.colour(c); };
    painter.save();
    // A segment may run up or down, so its y values are ordered first. Both corner points belong
    // to the `QRect`, which makes the bar 6 pixels wide.
    for (const auto& seg : grid.bar)
        painter.fillRect(
            QRect(QPoint(seg.a.x, std::min(seg.a.y, seg.b.y)), QPoint(seg.a.x + 5, std::max(seg.a.y, seg.b.y))),
            colourOf(seg.colour));
    for (const auto& l : grid.lines) {
        painter.setPen(QPen(colourOf(l.colour), l.width));
        painter.drawLine(QPoint(l.a.x, l.a.y), QPoint(l.b.x, l.b.y));
    }
    painter.setPen(colours.colour(35));
    // `drawText` takes the baseline, while the label position is the top of the text; adding the
    // ascent bridges the two.
    for (const auto& label : grid.labels)
        if (!label.text.empty())
            painter.drawText(QPoint(label.at.x, label.at.y + painter.fontMetrics().ascent()),
                             QString::fromLatin1(label.text.c_str()));
    painter.setBrush(Qt::NoBrush);
    for (const auto& f : grid.frames) {
        painter.setPen(QPen(colourOf(f.colour), 1));
        painter.drawRect(QRect(QPoint(f.rect.left, f.rect.top), QPoint(f.rect.right, f.rect.bottom)));
    }
    painter.restore();
}

void TargetOverlayLayer::paint(QPainter& painter, const chart::MapView* view, QSize size)
{
    // Reset before the early return, so a view that is not ready counts as 0 drawn instead of
    // keeping the last count.
    drawn_ = 0;
    if (!view || !view->ready()) return;
    const MapViewConverter converter(*view);
    drawn_ = paintTargets(painter, converter, runtime_.targets(), runtime_.drawList(), style, size);
}

void GridOverlayLayer::paint(QPainter& painter, const chart::MapView* view, QSize size)
{
    if (!view || !view->ready()) return;
    const MapViewConverter converter(*view);
    core::GeoPoint nw, se;
    // The grid limits come from the top left and bottom right corners; if either has no geographic
    // position, no grid is drawn.
    if (!view->ScreenToGeo(QPointF(0, 0), nw) || !view->ScreenToGeo(QPointF(size.width(), size.height()), se)) return;
    bridge::GridInput in;
    in.west = core::nrm2deg(nw.lon);
    in.north = core::nrm2deg(nw.lat);
    in.east = core::nrm2deg(se.lon);
    in.south = core::nrm2deg(se.lat);
    // Right and bottom are the last pixels inside: 800 x 600 gives 0, 0, 799, 599.
    in.area = {0, 0, size.width() - 1, size.height() - 1};
    in.zoomStep = zoomStep ? zoomStep() : 10;
    in.gridOn = gridOn;
    paintGrid(painter, bridge::DrawLatLonGrid(in, converter), colours ? *colours : defaultColours());
}

}  // namespace mainwindow
