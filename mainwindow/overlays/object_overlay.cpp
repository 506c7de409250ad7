/*
 * Draws the stored mariner objects over the chart and connects the dialog that queries and edits
 * them. Three layers, split by kind, fetch the scene and a fresh style from the program at each
 * paint and hand both to paintStoredObjects, which picks a painter for each shape by its kind. The
 * painters share one Painting, which projects points, drops those too far out and resolves
 * colours; they change the QPainter's pen and brush as they go, and the callers' save and restore
 * undo that. The dialog half works through one closure that makes the dialog at need, and the
 * signals of the stored objects and the routes go through it.
 */
#include "mainwindow/overlays/object_overlay.h"

#include "mainwindow/overlays/overlay_drawing.h"
#include "mainwindow/overlays/own_ship_overlay.h"

#include "bridge/program/main_program.h"
#include "bridge/program/program_clock.h"
#include "chart/map_view.h"
#include "mainwindow/dialogs/object_inspector.h"
#include "mainwindow/dialogs/object_query_dialog.h"
#include "mainwindow/bars/main_toolbar.h"
#include "mainwindow/main_window.h"
#include "mainwindow/outside_widgets.h"

#include "core/formatting.h"
#include "records/object_database.h"
#include "mainwindow/overlays/target_overlay.h"
#include "records/records.h"

#include <QDateTime>
#include <QPointer>
#include <QFont>
#include <QFontMetrics>
#include <QPainterPath>

#include <numbers>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace mainwindow {

namespace {

// What the painters of one pass share, passed on by const reference. It holds references only, so
// it must not outlive the painter, view, style and colour table it was built from. QPainter state
// set through `p` stays set from one shape to the next, hence each painter sets its own pen and
// leaves the brush empty.
struct Painting {
    QPainter& p;
    const core::IScreenConverter& view;
    const ObjectPaintStyle& style;
    const bridge::OverlayColourTable& colours;
    QSize size;
    double limit;  // pixels beyond which points are left out

    // The colour of a colour code (code c is entry c - 1), yellow turned to
    // its dusk form outside the presentation mode.
    QColor byCode(int code) const
    {
        // Codes from 100 up stand for the same colour as the code 100 lower: 104 becomes 4, and so
        // turns to 21 as well when presMode is 0.
        if (code > 99) code -= 100;
        if (style.presMode == 0 && code == 4) code = 21;
        return bridge::fromColorRef(colours.byCode(code));
    }
    QColor entry(int n) const
    {
        // The match is by colour value, not by number: outside the presentation mode another entry
        // holding the same colour as entry 3 is also drawn as entry 25.
        const bridge::ColorRef c = colours.entry(n);
        if (!style.presMode && n != 25 && c == colours.entry(3)) return bridge::fromColorRef(colours.entry(25));
        return bridge::fromColorRef(c);
    }
    // Gives false, with `out` untouched, when the view cannot convert the position or the pixel
    // lies beyond `limit` on either axis. A true result does not mean that the point is visible;
    // onPicture tests that. The conversion to double comes before abs because the most negative
    // integer has no positive counterpart.
    bool project(const core::GeoPoint& g, QPoint& out) const
    {
        core::ScreenPoint s;
        if (!view.geoToScreen(g, s)) return false;
        if (std::abs(double(s.x)) > limit || std::abs(double(s.y)) > limit) return false;
        out = QPoint(s.x, s.y);
        return true;
    }
    bool onPicture(const QPoint& q) const
    {
        return q.x() >= 0 && q.y() >= 0 && q.x() < size.width() && q.y() < size.height();
    }

    void label(const std::string& text, QPoint at) const
    {
        if (text.empty()) return;
        drawChartText(p, at + QPoint(0, -5 + p.fontMetrics().ascent()), QString::fromLatin1(text.c_str()), entry(25));
    }
};

// An arrow head with its tip at `tip`, pointing along the screen angle (radians, 0 = right).
void arrowHead(QPainter& p, QPoint tip, double angle, double length)
{
    // Both strokes run back from the tip, 0.7 radians (about 40 degrees) to either side of the
    // reversed direction. With angle 0 and length 15 they end 11 pixels left of the tip, 10 below
    // and 10 above it.
    for (double side : {-0.7, 0.7}) {
        const double a = angle + std::numbers::pi + side;
        p.drawLine(
            tip,
            QPoint(tip.x() + int(std::lround(std::cos(a) * length)), tip.y() + int(std::lround(std::sin(a) * length))));
    }
}

// Glyphs of the symbol codes without a picture of their own: a shape by the
// code, solid for every second row of seven; each further row of fourteen
// adds a bar above, a bar below, or both, so that no two codes look alike.
void genericGlyph(QPainter& p, int code, QPoint c, double f)
{
    const int row = code / 14;
    const int r0 = int(std::lround(7 * f));
    if (row & 1) p.drawLine(c + QPoint(-r0, -r0 - 3), c + QPoint(r0, -r0 - 3));
    if (row & 2) p.drawLine(c + QPoint(-r0, r0 + 3), c + QPoint(r0, r0 + 3));
    const int r = int(std::lround(7 * f));
    // Code 23 as an example: 23 / 14 = 1 gives the bar above, 23 / 7 = 3 is odd and so solid, and
    // 23 % 7 = 2 picks the square.
    const bool solid = (code / 7) % 2 == 1;
    if (solid) p.setBrush(p.pen().color());
    switch (code % 7) {
    case 0: p.drawEllipse(c, r, r); break;
    case 1: p.drawPolygon(QPolygon({c + QPoint(0, -r), c + QPoint(r, r), c + QPoint(-r, r)})); break;
    case 2: p.drawRect(QRect(c - QPoint(r, r), c + QPoint(r, r))); break;
    case 3: p.drawPolygon(QPolygon({c + QPoint(0, -r), c + QPoint(r, 0), c + QPoint(0, r), c + QPoint(-r, 0)})); break;
    case 4:
        p.drawLine(c + QPoint(-r, 0), c + QPoint(r, 0));
        p.drawLine(c + QPoint(0, -r), c + QPoint(0, r));
        break;
    case 5:
        p.drawLine(c + QPoint(-r, -r), c + QPoint(r, r));
        p.drawLine(c + QPoint(-r, r), c + QPoint(r, -r));
        break;
    default: p.drawPolygon(QPolygon({c + QPoint(0, r), c + QPoint(r, -r), c + QPoint(-r, -r)})); break;
    }
    // The painters that follow count on an empty brush for their open boxes and circles.
    p.setBrush(Qt::NoBrush);
}

// An event mark is set at the own ship, whose symbol stands on it at first:
// its time (left) and name (right) keep this far from it, clear of the
// ship's rings (up to 23 pixels times the symbol size, with their 7-pixel
// rim) and of its 40-pixel beam line, whatever the ship's heading.
int eventTextClearance(double symbolFactor) { return std::max(int(std::lround(23 * symbolFactor)) + 7, 44); }

// Shifts the time by the zone offset and then splits it as UTC, so the computer's own time zone
// plays no part. The widening to time_t comes before the sum, which lets a negative offset work.
// Time 84600 (23:30) with offset 60 becomes 88200, which reads 00:30 of the next day and gives
// "0030".
QString localHourMinute(std::uint32_t time, int offsetMinutes)
{
    const std::time_t t = std::time_t(time) + std::time_t(offsetMinutes) * 60;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04d", (tm.tm_hour * 100 + tm.tm_min) % 10000);
    return QString::fromLatin1(buf);
}

// Sets its own pen and empties the brush, and leaves that pen behind: a caller that draws on
// afterwards draws with the symbol's colour at width 2 unless it sets a new one. The font is the
// caller's, and places the texts through its metrics. `time` matters only to the event marks 50
// and 51.
void paintSymbolWith(const Painting& pt, int code, int colourCode, QPoint at, std::uint32_t time)
{
    QPainter& p = pt.p;
    const double f = pt.style.symbolSize > 0 ? pt.style.symbolSize : 1.0;
    if (colourCode > 99) colourCode -= 100;
    const QColor colour = pt.byCode(colourCode);
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    // The colour code has lost its hundred by now, so 106 also counts as 6 and keeps mark 51
    // without a time. Code 60 shares the box of 50 below but gets no time text.
    if (code == 50 || (code == 51 && colourCode != 6)) {
        // Beside the mark, left of it on its middle row: clear of the own
        // ship on it, and of its heading line and vector unless it heads west.
        const QString text = localHourMinute(time, pt.style.utcOffsetMinutes);
        const QFontMetrics metrics = p.fontMetrics();
        // The text ends here, so its width is taken off to find its start. At symbol size 1 the
        // clearance is max(23 + 7, 44) = 44 pixels; at size 2 it is max(46 + 7, 44) = 53.
        const int right = at.x() - eventTextClearance(f);
        drawChartText(p,
                      QPoint(right - metrics.horizontalAdvance(text), at.y() - metrics.height() / 2 + metrics.ascent()),
                      text, pt.entry(25));
    }
    switch (code) {
    case 50:
    case 60: {
        const int w = int(std::lround(15 * f)), h = int(std::lround(10 * f));
        p.drawRect(QRect(at - QPoint(w, h), at + QPoint(w, h)));
        p.drawEllipse(at, 3, 3);
        p.drawLine(at + QPoint(w, -h), at + QPoint(-w, h));
        break;
    }
    case 51: {
        const int r = int(std::lround(14 * f));
        p.drawEllipse(at, r, r);
        p.drawLine(at + QPoint(-r, 0), at + QPoint(r, 0));
        p.drawLine(at + QPoint(0, -r), at + QPoint(0, r));
        break;
    }
    case 52:
        p.drawEllipse(QRect(at + QPoint(-11, -12), at + QPoint(11, 12)));
        drawChartText(p, at + QPoint(-1, -13 + p.fontMetrics().ascent()), QStringLiteral("!"), colour);
        break;
    case 53:
        p.drawRect(QRect(at + QPoint(-9, -9), at + QPoint(11, 11)));
        drawChartText(p, at + QPoint(-2, -12 + p.fontMetrics().ascent()), QStringLiteral("i"), colour);
        break;
    case 10: {
        // The danger mark at a vertex.
        const int r = int(std::lround(4 * f));
        p.drawLine(at + QPoint(-r, -r), at + QPoint(r, r));
        p.drawLine(at + QPoint(-r, r), at + QPoint(r, -r));
        break;
    }
    // The clamp keeps a negative code from giving a negative remainder and row in genericGlyph.
    default: genericGlyph(p, std::clamp(code, 0, 255), at, f); break;
    }
}

// Needs at least one point, which paintStoredObjects checks beforehand. Symbol and label go
// together: once the position itself leaves the picture neither is drawn, even if part of the
// symbol would still reach into it.
void paintPointObject(const Painting& pt, const bridge::StoredShape& s)
{
    QPoint at;
    if (!pt.project(s.points.front(), at) || !pt.onPicture(at)) return;
    paintSymbolWith(pt, s.symbolCode, s.colourCode, at, s.time);
    const bool event = s.symbolCode == 50 || s.symbolCode == 51;
    // An event mark's name right of it, clear of the own ship's rings and
    // beam line (its heading line crosses the name only while it heads east).
    const double f = pt.style.symbolSize > 0 ? pt.style.symbolSize : 1.0;
    pt.label(s.label, at + (event ? QPoint(eventTextClearance(f), 2) : QPoint(10, -7)));
}

// Paints the kinds defined by two points: centre and rim of a zone, opposite corners of a field,
// start and end of the rest. Both points must project, or the whole object is left out. Two points
// on the same pixel draw nothing, as there is no radius or direction to show.
void paintArea(const Painting& pt, const bridge::StoredShape& s)
{
    QPainter& p = pt.p;
    if (s.points.size() < 2) return;
    QPoint a, b;
    if (!pt.project(s.points[0], a) || !pt.project(s.points[1], b)) return;
    if (a == b) return;
    int code = s.colourCode;
    if (code > 99) code -= 100;
    // The code carries colour and fill together: up to 20 is filled, above that the same colour as
    // an outline, 20 higher. Thus 104 becomes 4, filled, while 24 becomes 4 with an empty brush
    // and a 2-pixel pen. This must be split before byCode, which knows only the colour part.
    bool filled = code <= 20;
    if (!filled) code -= 20;
    const QColor colour = pt.byCode(code);
    const int width = (s.kind == records::KindPositionLine || !filled) ? 2 : 1;
    p.setPen(QPen(colour, width));
    // Relies on the numeric order of the kinds: those up to KindField are the surfaces that take
    // hatching, those above it are lines.
    p.setBrush(filled && s.kind <= records::KindField ? QBrush(colour, Qt::BDiagPattern) : QBrush(Qt::NoBrush));
    switch (s.kind) {
    case records::KindZone: {
        // The radius is measured in pixels between the projected points, so it follows the zoom
        // and rotation of the view. With the centre at (100, 100) and the rim point at (130, 140)
        // it is 50, and the danger marks of colour 1 fall on (100, 50), (150, 100), (100, 150) and
        // (50, 100).
        const double r = std::hypot(double(b.x() - a.x()), double(b.y() - a.y()));
        p.drawEllipse(QPointF(a), r, r);
        if (code == 1) {
            paintSymbolWith(pt, 53, 1, a, s.time);
            const int ri = int(std::lround(r));
            for (QPoint d : {QPoint(0, -ri), QPoint(ri, 0), QPoint(0, ri), QPoint(-ri, 0)})
                paintSymbolWith(pt, 10, 1, a + d, 0);
        }
        break;
    }
    case records::KindField: {
        // Corners along the meridians and parallels, so a rotated chart shows
        // the field as it lies.
        const core::GeoPoint c2{s.points[1].lon, s.points[0].lat}, c4{s.points[0].lon, s.points[1].lat};
        QPoint q2, q4;
        // If one of these two derived corners cannot be projected, only the outline is given up;
        // the anchor square and the label after the switch are still drawn.
        if (!pt.project(c2, q2) || !pt.project(c4, q4)) break;
        p.drawPolygon(QPolygon({a, q2, b, q4}));
        if (code == 1) {
            paintSymbolWith(pt, 53, 1, a, s.time);
            for (QPoint c : {a, q2, b, q4}) paintSymbolWith(pt, 10, 1, c, 0);
        }
        break;
    }
    default: {
        p.setBrush(Qt::NoBrush);
        QPen pen(colour, width);
        if (s.kind == records::KindPredictedCurrent) pen = QPen(colour, 1, Qt::DashLine);
        p.setPen(pen);
        p.drawLine(a, b);
        // Back to a solid pen, so that the dashes of a predicted current stay on its line and do
        // not break up the arrow head.
        p.setPen(QPen(colour, width));
        if (s.kind == records::KindPositionLine) {
            p.setBrush(colour);
            p.drawEllipse(a, 4, 4);
        } else if (a.x() != b.x() && a.y() != b.y()) {
            arrowHead(p, b, std::atan2(double(b.y() - a.y()), double(b.x() - a.x())), 15 * pt.style.symbolSize);
        }
        break;
    }
    }
    // The hatching or the dot's solid fill may still be set here, and would fill the small anchor
    // square.
    p.setBrush(Qt::NoBrush);
    if (s.kind != records::KindPositionLine) p.drawRect(QRect(a - QPoint(2, 2), a + QPoint(2, 2)));
    pt.label(s.label, a + QPoint(10, -7));
}

// Paints the kinds given as a list of vertices, open or closed. A colour entry of 0 or more takes
// precedence over the colour code, and being selected widens the line from 2 to 3 pixels.
void paintVertexObject(const Painting& pt, const bridge::StoredShape& s)
{
    QPainter& p = pt.p;
    QColor colour = s.colourEntry >= 0 ? pt.entry(s.colourEntry) : pt.byCode(s.colourCode);
    const int width = s.selected ? 3 : 2;
    // Screen points sized to the object: a line of any length fits.
    std::vector<QPoint> pts;
    pts.reserve(s.points.size());
    for (const core::GeoPoint& g : s.points) {
        QPoint q;
        // Points that do not project are dropped, so the indexes of `pts` need not match those of
        // s.points; everything below works on the screen points alone.
        if (pt.project(g, q)) pts.push_back(q);
    }
    if (pts.empty()) return;
    p.setPen(QPen(colour, width));
    // A closed shape with fewer than three points left falls through to the open line below, or,
    // with a single point, gets no line at all.
    if (s.closed && pts.size() >= 3) {
        if (s.hatched) {
            p.setPen(QPen(colour, s.selected ? 3 : 1));
            p.setBrush(QBrush(colour, Qt::BDiagPattern));
        }
        p.drawPolygon(pts.data(), int(pts.size()));
        p.setBrush(Qt::NoBrush);
    } else if (pts.size() >= 2) {
        // Segment by segment straight into the pixels (the painter's wide
        // pens cost many times more), while the points are near the picture.
        PixelPen pixels(p);
        const auto near = [](const QPoint& q) { return std::abs(q.x()) < 8000 && std::abs(q.y()) < 8000; };
        // The near test is needed besides project(), whose limit can be far wider: at a scale of
        // 1:1,000,000 it lets through points up to 60,000 pixels out. One point at 8000 pixels or
        // more sends the whole line to the painter instead, as does antialiasing or a surface that
        // PixelPen cannot take.
        if (pixels.ok() && !p.testRenderHint(QPainter::Antialiasing) && std::all_of(pts.begin(), pts.end(), near)) {
            for (std::size_t i = 0; i + 1 < pts.size(); ++i) pixels.line(pts[i], pts[i + 1], colour.rgb(), width);
        } else {
            p.drawPolyline(pts.data(), int(pts.size()));
        }
    }
    if (s.kind == records::KindRoute) {
        for (std::size_t i = 0; i < pts.size(); ++i) {
            p.drawRect(QRect(pts[i] - QPoint(3, 3), pts[i] + QPoint(3, 3)));
            // The arrow shows the sailing direction with its tip at the middle of the leg: from
            // (0, 0) to (100, 40) it sits at (50, 20). A route with only two projected points gets
            // its squares but no arrow.
            if (i >= 1 && pts.size() >= 3) {
                const QPoint m = (pts[i - 1] + pts[i]) / 2;
                arrowHead(p, m, std::atan2(double(pts[i].y() - pts[i - 1].y()), double(pts[i].x() - pts[i - 1].x())),
                          15 * pt.style.symbolSize);
            }
        }
    }
    if (s.danger || (s.selected && s.colourCode == 1))
        for (const QPoint& q : pts)
            if (pt.onPicture(q)) paintSymbolWith(pt, 10, 1, q, 0);
    if (pt.style.queryButton)
        for (const QPoint& q : pts) p.drawRect(QRect(q - QPoint(2, 2), q + QPoint(2, 2)));
    // The label hangs on the last point that projected, and is left out while that point is off
    // the picture, even if other parts of the line are visible.
    if (pt.onPicture(pts.back())) pt.label(s.label, pts.back() + QPoint(10, -7));
}

}  // namespace

void paintMarinerSymbol(QPainter& painter, int code, int colourCode, QPoint at, const ObjectPaintStyle& style,
                        std::uint32_t time)
{
    // Painting needs a view to refer to, but a symbol is placed by pixel and paintSymbolWith does
    // not project. This one refuses each conversion, so the empty size and zero limit given below
    // have no effect either.
    struct NoView final : core::IScreenConverter {
        bool geoToScreen(const core::GeoPoint&, core::ScreenPoint&) const override { return false; }
        bool screenToGeo(const core::ScreenPoint&, core::GeoPoint&) const override { return false; }
    } none;
    const Painting pt{painter, none, style, style.colours ? *style.colours : fallbackOverlayColours(), QSize(), 0};
    painter.save();
    paintSymbolWith(pt, code, colourCode, at, time);
    painter.restore();
}

// Shapes are painted in scene order, so later ones lie over earlier ones. The count takes in each
// shape handed to a painter, including one that turns out to be off the picture. A scale of zero
// or less ends the work at once, since the limit below divides by it.
int paintStoredObjects(QPainter& painter, const core::IScreenConverter& view, const bridge::StoredScene& scene,
                       const ObjectPaintStyle& style, QSize size, unsigned kinds)
{
    if (style.currentScale <= 0) return 0;
    // Points farther out than this are left out (2000 pixels at the widest step).
    const double limit = style.zoomStep >= 17 ? 2000.0 : std::min(60'000'000'000.0 / style.currentScale, 1.0e6);
    // The limit shrinks as the scale denominator grows: at 10,000,000 it is 6000 pixels, and at
    // 60,000 or less it stays at the cap of one million.
    const Painting pt{painter, view, style, style.colours ? *style.colours : fallbackOverlayColours(), size, limit};
    painter.save();
    // Off for crisp lines, and because paintVertexObject takes its fast pixel path only without
    // antialiasing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QFont font(QStringLiteral("Arial Narrow"));
    // Set before the loop because labels and event times are placed by this font's metrics. Size 2
    // gives 30 pixels; size 0.3 would give 5 and is raised to 8.
    font.setPixelSize(std::max(8, int(std::lround(15 * (style.symbolSize > 0 ? style.symbolSize : 1.0)))));
    painter.setFont(font);
    int drawn = 0;
    for (const bridge::StoredShape& s : scene.shapes) {
        // The order of the tests matters: a shift by 32 or more is undefined for a 32-bit mask, so
        // the kind is checked before its bit is formed. Shapes without points stop here too, since
        // paintPointObject reads the first point unchecked.
        if (s.points.empty() || s.kind >= 32 || !(kinds & (1u << s.kind))) continue;
        if (s.kind == records::KindSymbol)
            paintPointObject(pt, s);
        else if (s.kind >= records::KindZone)
            paintArea(pt, s);
        else
            paintVertexObject(pt, s);
        ++drawn;
    }
    painter.restore();
    return drawn;
}

void ObjectOverlayLayer::paint(QPainter& painter, const chart::MapView* view, QSize size)
{
    // Cleared first, so that drawn() reports 0 after any of the early returns.
    drawn_ = 0;
    if (!view || !view->ready() || !scene) return;
    const bridge::StoredScene* s = scene();
    if (!s) return;
    const MapViewConverter converter(*view);
    // Without a style callback the default style applies; its scale of 0 makes paintStoredObjects
    // draw nothing.
    drawn_ = paintStoredObjects(painter, converter, *s, style ? style() : ObjectPaintStyle{}, size, kinds);
}

namespace {

// The callbacks keep a pointer to the program and read it anew at each paint, so changed settings,
// scale or colours show at the next one without touching the layer. The program must therefore
// outlive the layer.
std::shared_ptr<ObjectOverlayLayer> makeObjectOverlay(bridge::MainProgram& program, unsigned kinds)
{
    auto layer = std::make_shared<ObjectOverlayLayer>();
    layer->kinds = kinds;
    bridge::MainProgram* p = &program;
    layer->scene = [p] { return &p->storedObjects().scene(); };
    layer->style = [p] {
        ObjectPaintStyle style;
        const core::SetupRec& s = p->settings();
        // A setting outside the open range 0.2 to 5 falls back to 1, as does a NaN, which fails
        // both comparisons. The painters thus get a usable factor: 0.1 and 5.0 both become 1.0.
        style.symbolSize = s.symbol_size > 0.2f && s.symbol_size < 5.0f ? double(s.symbol_size) : 1.0;
        style.presMode = s.pres_mode;
        style.queryButton = p->storedObjects().queryButton;
        style.currentScale = p->CurrentScale();
        style.zoomStep = p->ZoomStep();
        style.utcOffsetMinutes = bridge::ProgramZoneMinutes(s);
        style.colours = &p->colours().table();
        return style;
    };
    return layer;
}

}  // namespace

// Three separate layers, so that each group can have its own place in the overlay order. A kind is
// drawn only if its bit is in one of these masks; a newly added kind has to be put into one of
// them.
void addObjectOverlays(ChartCanvas& canvas, bridge::MainProgram& program)
{
    const unsigned areasAndLines = (1u << records::KindLine) | (1u << records::KindRoute) | (1u << records::KindZone) |
        (1u << records::KindField) | (1u << records::KindPositionLine) | (1u << records::KindPredictedCurrent) |
        (1u << records::KindActualCurrent);
    canvas.addLayer(makeObjectOverlay(program, areasAndLines), OverlayOrder::StoredAreasAndLines);
    canvas.addLayer(makeObjectOverlay(program, 1u << records::KindTrack), OverlayOrder::StoredTracks);
    canvas.addLayer(makeObjectOverlay(program, 1u << records::KindSymbol), OverlayOrder::StoredSymbols);
}

}  // namespace mainwindow

namespace mainwindow {

void bindObjectQueryDialog(QWidget& window, bridge::MainProgram& program)
{
    bridge::MainProgram* p = &program;
    QWidget* w = &window;
    // Shared by the closures below, so all see the same dialog. The QPointer turns null if the
    // dialog is destroyed, and the next use then makes a new one.
    auto dialog = std::make_shared<QPointer<dialogs::ObjectQueryDialog>>();
    // The dialog made at its first use, in the language of the moment.
    const auto ready = [p, w, dialog]() -> dialogs::ObjectQueryDialog* {
        bridge::ObjectQuery* query = p->storedObjects().query();
        // Without a query there is nothing to bind the dialog to; the null result is why each
        // caller tests ready().
        if (!query) return nullptr;
        if (!*dialog) {
            const auto info = std::filesystem::path(p->folder().root().toStdString()) / "info";
            *dialog = new dialogs::ObjectQueryDialog(*query, info, w);
            // Its refusals are the program's boxes, its picture chosen in
            // the program's file dialog: neither keeps the navigator from
            // the alarm box.
            (*dialog)->showError = [p](const QString& text) {
                p->boxes().show({QStringLiteral("Error !"), text, bridge::BoxIcon::Warning});
            };
            (*dialog)->pickPicture = [d = QPointer<dialogs::ObjectQueryDialog>(*dialog), info] {
                return chooseOpenFile(d, QString(), QString::fromStdString(info.string()),
                                      QStringLiteral("Picture files (*.jpg)"));
            };
            // Under its global name, with its picture viewer.
            if (auto* main = qobject_cast<MainWindow*>(w)) {
                main->forms().replace(QStringLiteral("QueryDlg"),
                                      std::make_unique<WidgetForm>(QStringLiteral("QueryDlg"), *dialog));
                main->forms().replace(QStringLiteral("ObjPic"),
                                      std::make_unique<WidgetForm>(QStringLiteral("ObjPic"), (*dialog)->viewer()));
            }
            QObject::connect(*dialog, &dialogs::ObjectQueryDialog::saved, w,
                             [p](const bridge::QuerySaveResult& r) { p->storedObjects().querySaved(r); });
            // "Query chart": the chart objects at the clicked position in the inspector.
            QPointer<dialogs::ObjectQueryDialog> d = *dialog;
            QObject::connect(*dialog, &dialogs::ObjectQueryDialog::queryChartRequested, w, [d, w] {
                auto* main = qobject_cast<MainWindow*>(w);
                ObjectInspector* inspector = main && main->mainToolbar() ? main->mainToolbar()->inspector() : nullptr;
                if (!d || !d->clickedPosition() || !inspector) return;
                const core::GeoPoint at = *d->clickedPosition();
                inspector->pickAt(at);
                inspector->setWindowTitle(
                    QStringLiteral("Chart Object Inspector at  %1   %2")
                        .arg(QString::fromLatin1(core::FormatLatLon(records::toTenThousandthMinutes(at.lat), false)))
                        .arg(QString::fromLatin1(core::FormatLatLon(records::toTenThousandthMinutes(at.lon), true))));
                if (IForm* f = main->forms().existing(QStringLiteral("CM93Inspector"))) f->setFormVisible(true);
                inspector->raise();
            });
        }
        // Runs at every use, not just when the dialog is made, so a language changed in between is
        // picked up. An index outside the list gives an empty name.
        const int lang = p->language().selected();
        const QStringList& names = p->language().languages();
        (*dialog)->setLanguage(lang >= 0 && lang < names.size() ? names[lang] : QString());
        return *dialog;
    };
    // Made with the other forms once the record database is open.
    auto madeHook = std::make_shared<QMetaObject::Connection>();
    *madeHook = QObject::connect(&program, &bridge::MainProgram::chartPictureChanged, w, [ready, madeHook] {
        if (ready()) QObject::disconnect(*madeHook);
    });
    QObject::connect(&program.storedObjects(), &bridge::StoredObjectsRuntime::queryRequested, w,
                     [ready](const bridge::ObjectPickResult& pick) {
                         if (!pick.found) return;
                         if (dialogs::ObjectQueryDialog* d = ready()) d->showPick(pick);
                     });
    // A new object's second point: the naming dialog goes out of the way.
    QObject::connect(&program.storedObjects(), &bridge::StoredObjectsRuntime::queryHideRequested, w, [dialog] {
        // Uses the pointer directly rather than ready(), so that a request to hide does not create
        // a dialog.
        if (*dialog && (*dialog)->isVisible()) (*dialog)->hide();
    });
    // A route point's critical-point warning: the point in the dialog, read
    // from the route's stored header.
    QObject::connect(
        &program.routes(), &bridge::RouteRuntime::showRoutePointRequested, w,
        [ready, p](std::int32_t routeId, int slot, int pointNumber) {
            records::ObjectDatabase* db = p->database();
            if (!db) return;
            records::DbObjectHeader key{};
            key.id = routeId;
            records::Bytes found;
            // Only the id of the zeroed key record is filled in, as the lookup goes by the Id key.
            // A route that is not stored leaves a note and opens no dialog.
            if (db->headers().readExact(records::key::Id, records::toBytes(key), found) != records::IsamOk) {
                p->note(QStringLiteral("<Route> critical point: route %1 is not stored").arg(routeId));
                return;
            }
            const auto header = records::fromBytes<records::DbObjectHeader>(found);
            if (dialogs::ObjectQueryDialog* d = ready()) d->showObject(header, slot, pointNumber);
        });
    QObject::connect(&program.storedObjects(), &bridge::StoredObjectsRuntime::ringQueryRequested, w,
                     [ready](int index) {
                         if (dialogs::ObjectQueryDialog* d = ready()) d->showRingPoint(index);
                     });
}

}  // namespace mainwindow
