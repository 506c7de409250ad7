/*
 * Draws the targets with their vectors, tracks, CPA marks and labels, and the latitude/longitude
 * grid, on top of the chart. A layer's paint wraps the chart view in a converter, gathers the
 * state of the moment (rotation, own ship, mouse, dialog) and passes both to a free drawing
 * function. Vector ends, triangle corners and label images are kept by target slot and made again
 * when one of their inputs differs. These stores are local to the thread and not to a layer, so
 * views painted on one thread share them; their index is the slot number, which must be
 * range-checked before any of them is used.
 */
#include "mainwindow/overlays/target_overlay.h"

#include "chart/map_view.h"
#include "core/geodesy_lib.h"
#include "mainwindow/overlays/overlay_drawing.h"

#include <QApplication>
#include <QPalette>

#include <numbers>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace mainwindow {

namespace {

// Stands in when a layer or style has no colour table, and is built once, on the first call. Entry
// 28, the danger colour, is written after `SetColourScheme` so that it holds whatever the scheme
// puts there.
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
        t.entries[28] = 0x0000FF;
        return t;
    }();
    return table;
}

// Gives the index into the colour table, not a colour. The caller uses 28 instead for a dangerous
// target, whatever its type.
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

// Angles run clockwise from the top of the screen, and the cosine is subtracted because y grows
// downwards. From (100, 100) a distance of 10 gives (100, 90) at 0 degrees and (110, 100) at 90.
// The result is rounded to whole pixels.
QPointF at(double x, double y, double angleDeg, double distance)
{
    const double a = angleDeg * std::numbers::pi / 180.0;
    return {std::round(x + std::sin(a) * distance), std::round(y - std::cos(a) * distance)};
}

}  // namespace

// Rounds to the nearest pixel, and leaves `screen` untouched when the view cannot place the
// position.
bool MapViewConverter::geoToScreen(const core::GeoPoint& geo, core::ScreenPoint& screen) const
{
    QPointF p;
    if (!view_.GeoToScreen(geo, p)) return false;
    screen = {int(std::lround(p.x())), int(std::lround(p.y()))};
    return true;
}

bool MapViewConverter::screenToGeo(const core::ScreenPoint& screen, core::GeoPoint& geo) const
{
    return view_.ScreenToGeo(QPointF(screen.x, screen.y), geo);
}

// The mouse catches a target within a square of 11 pixels to each side, limits included: with the
// cursor at x = 100 a target at 111 is caught and one at 112 is not. The label test in
// `paintTargets` uses the same distance and must change with it.
bool targetHighlighted(int slot, core::ScreenPoint at, const TargetDrawStyle& style)
{
    if (style.cursorOn && std::abs(style.cursor.x() - at.x) <= 11 && std::abs(style.cursor.y() - at.y) <= 11)
        return true;
    return style.dialogVisible && slot == style.selectedTarget;
}

namespace {

bool toScreen(const core::IScreenConverter& view, const core::GeoPoint& g, QPointF& out)
{
    core::ScreenPoint s;
    if (!view.geoToScreen(g, s)) return false;
    out = QPointF(s.x, s.y);
    return true;
}

// The position after `minutes` at a course and speed (backwards for a
// negative time).
core::GeoPoint ahead(const core::GeoPoint& from, double course, double speed, double minutes)
{
    // Speed is per hour and the time in minutes: 12 knots for 30 minutes gives 6 miles. With -10
    // minutes on course 090 the distance is -2, which becomes 2 miles on 270.
    double distance = speed * minutes / 60.0;
    if (distance < 0) {
        distance = -distance;
        course += 180.0;
    }
    if (distance <= 0) return from;
    return core::DirPosComputation(from, core::deg2rad(course), distance);
}

// The end of a target's vector, kept by slot: passes between two reports
// (mouse moves, tools) find it again instead of solving the geodesic.
core::GeoPoint vectorEnd(int slot, const core::GeoPoint& from, double course, double speed, int minutes)
{
    struct Kept {
        core::GeoPoint from, end;
        double course = -1, speed = -1;
        int minutes = -1;
    };
    // One entry per slot, so the caller must pass a slot inside the range. `paintTargets` asks for
    // a vector only when the speed is above zero, so the initial speed of -1 makes the first
    // lookup of a slot miss.
    thread_local std::vector<Kept> kept(std::size_t(sensors::kTargetSlots));
    Kept& k = kept[std::size_t(slot)];
    // The comparison is exact on purpose: the smallest change of position, course or speed must
    // give a new end.
    if (k.from == from && k.course == course && k.speed == speed && k.minutes == minutes) return k.end;
    k = {from, ahead(from, course, speed, minutes), course, speed, minutes};
    return k.end;
}

// The corners of a target's triangle (apex ahead at `length`, the base
// corners 20 degrees either side of astern at `width`), kept by slot: a
// pass where the target has not moved or turned finds them again.
const std::array<QPointF, 3>& triangleAt(int slot, core::ScreenPoint p, double screen, double length, double width)
{
    struct Kept {
        core::ScreenPoint p{-1, -1};
        double screen = -1, length = -1, width = -1;
        std::array<QPointF, 3> corners;
    };
    // The returned reference points into this store and is valid until the same slot is asked for
    // with other values, so use it within the drawing of one target.
    thread_local std::vector<Kept> kept(std::size_t(sensors::kTargetSlots));
    Kept& k = kept[std::size_t(slot)];
    if (k.p.x != p.x || k.p.y != p.y || k.screen != screen || k.length != length || k.width != width) {
        // For a symbol at (100, 100) with screen angle 0, length 17 and width 15, the apex is
        // (100, 83) and the base corners are (105, 114) and (95, 114).
        k = {p,
             screen,
             length,
             width,
             {at(p.x, p.y, screen, length), at(p.x, p.y, screen + 160.0, width), at(p.x, p.y, screen + 200.0, width)}};
    }
    return k.corners;
}

// A target's label box (rounded frame, text) as a sprite: drawn once per
// text, font and colours, then only copied by each pass.
PixelPen::Sprite labelSprite(const QString& text, const QFont& font, const QColor& frame, const QColor& fill)
{
    const QFontMetrics fm(font);
    const QRect box(0, 0, fm.horizontalAdvance(text) + 4, fm.height());
    // One pixel more each way than the box, because a one-pixel outline is drawn along the right
    // and bottom edges just outside the rectangle's own size.
    QImage image(box.size() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the pixels outside the rounded corners are never
    // painted, so they must be cleared here.
    image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is moved into the sprite.
        QPainter p(&image);
        p.setFont(font);
        // The box's fill where the text reads on it, else the backing
        // that does (the scheme's: dark at dusk and night).
        const ChartTextColours ink = chartTextColours(frame, fill);
        p.setPen(QPen(ink.text, 1));
        p.setBrush(ink.backing);
        p.drawRoundedRect(box, 3, 2);
        p.setBrush(Qt::NoBrush);
        drawChartText(p, box.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text, ink.text, ink.backing);
    }
    return PixelPen::Sprite(std::move(image));
}

QString targetLabel(const sensors::TargetRecord& t)
{
    // The name may fill its whole array without a terminating zero, so the length is bounded by
    // the array size.
    const QString name = QString::fromLatin1(t.info, int(::strnlen(t.info, sizeof t.info))).trimmed();
    if (!name.isEmpty()) return name;
    // Without a name the number is shown: plain below `KindAisPosition`, else padded to nine
    // digits, so that 1234567 reads 001234567.
    return t.type < sensors::KindAisPosition ? QString::asprintf("%d", t.id) : QString::asprintf("%09d", t.id);
}

// The label images by target slot: a slot keeps its label while its name,
// id, kind, font and colours stay the same, so a pass with many labels
// neither formats nor draws text, and reads each label from the slot's own
// block.
struct SlotLabel {
    // Tells a slot that has never been drawn from one whose target happens to match the default
    // values below.
    bool made = false;
    std::int32_t id = 0;
    // Part of the key because it selects the number format: id 12 reads "12" or "000000012".
    bool aisId = false;
    char info[sizeof(sensors::TargetRecord::info)] = {};
    // A counter that `paintTargets` raises when the font changes; comparing it is cheaper than
    // comparing font keys for every label.
    int fontGeneration = 0;
    QRgb frame = 0, fill = 0;
    bool glyphs = true;
    PixelPen::Sprite image;
};

const PixelPen::Sprite& slotLabelImage(int slot, const sensors::TargetRecord& t, const QFont& font, int fontGeneration,
                                       const QColor& frame, const QColor& fill)
{
    thread_local std::vector<SlotLabel> bySlot(std::size_t(sensors::kTargetSlots));
    SlotLabel& s = bySlot[std::size_t(slot)];
    const bool aisId = t.type >= sensors::KindAisPosition;
    // (The colours as the scheme has them drawn, which the palette decides.)
    const ChartTextColours ink = chartTextColours(frame, fill);
    // The whole name array is compared, including the bytes after a terminating zero. A difference
    // there costs one redraw of the same text and nothing worse.
    if (s.made && s.id == t.id && s.aisId == aisId && s.fontGeneration == fontGeneration &&
        s.frame == ink.text.rgba() && s.fill == ink.backing.rgba() && s.glyphs == chartTextGlyphsShown() &&
        std::memcmp(s.info, t.info, sizeof s.info) == 0)
        return s.image;
    s.made = true;
    s.id = t.id;
    s.aisId = aisId;
    s.fontGeneration = fontGeneration;
    s.frame = ink.text.rgba();
    s.fill = ink.backing.rgba();
    s.glyphs = chartTextGlyphsShown();
    std::memcpy(s.info, t.info, sizeof s.info);
    s.image = labelSprite(targetLabel(t), font, ink.text, ink.backing);
    return s.image;
}

}  // namespace

// Walks the list in order, so later targets cover earlier ones, and returns how many were drawn,
// not how many were listed. The painter's state is restored at the end. A null colour table in the
// style selects the default one.
int paintTargets(QPainter& painter, const core::IScreenConverter& view, const sensors::TargetContext& targets,
                 const std::vector<bridge::TargetToDraw>& list, const TargetDrawStyle& style, QSize size)
{
    const bridge::OverlayColourTable& colours = style.colours ? *style.colours : defaultColours();
    int drawn = 0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    const double rot = style.rotation;
    PixelPen pixels(painter);
    QString labelFontKey;  // taken at the first label of the pass
    QColor labelFill;
    thread_local QString lastFontKey;
    thread_local int fontGeneration = 0;
    for (const bridge::TargetToDraw& d : list) {
        // Guards the target lookup and the stores indexed by slot further down; nothing may use
        // `d.slot` before it.
        if (d.slot < 0 || d.slot >= sensors::kTargetSlots) continue;
        const sensors::TargetRecord& t = targets.slot(d.slot);
        core::ScreenPoint p;
        if (!view.geoToScreen(t.pos, p)) continue;
        if (std::abs(p.x) > 8000 || std::abs(p.y) > 8000) continue;
        // The margin of 50 pixels keeps a target just outside the picture, whose symbol may reach
        // into it. One further out is skipped as a whole, with its vector and CPA marks.
        if (p.x < -50 || p.y < -50 || p.x > size.width() + 50 || p.y > size.height() + 50) continue;
        const QPointF centre(p.x, p.y);
        const bool highlighted = targetHighlighted(d.slot, p, style);
        const QColor colour = colours.colour(d.dangerous ? 28 : colourOfType(t.type));
        // A correction to the pen width: for a dangerous target with `danger` below 4 it swings
        // between -1 and +1, so the circles alternate between 1 and 3 pixels. Otherwise it is 0
        // and the width stays steady.
        const int blink = d.dangerous && t.danger < 4 ? (style.blinkPhase ? -1 : 1) : 0;

        // Track history of a highlighted target: never past what it holds.
        if (highlighted && t.type < sensors::KindOwnAis) {
            const int count = std::clamp<int>(t.trackCount, 0, sensors::kTrackPoints);
            const QColor dot = colours.colour(24);
            for (int i = count - 1; i >= 0; --i) {
                core::ScreenPoint s;
                if (view.geoToScreen(t.trackPos[i], s)) drawDot(painter, dot, s.x, s.y);
            }
        }

        // Vector: dashed, to the position after the vector time.
        double vCourse = double(t.course), vSpeed = double(t.speed);
        // The relative vector is the target's velocity minus the own ship's, taken in east and
        // north parts. A target doing 10 knots on 090 seen from a ship doing 10 on 000 gives e =
        // 10 and n = -10, so about 14.1 knots on 135.
        if (style.relativeVectors && style.ownKnown) {
            const double rad = core::deg2rad(double(style.ownCog));
            const double e = vSpeed * std::sin(core::deg2rad(vCourse)) - double(style.ownSog) * std::sin(rad);
            const double n = vSpeed * std::cos(core::deg2rad(vCourse)) - double(style.ownSog) * std::cos(rad);
            vSpeed = std::hypot(e, n);
            vCourse = vSpeed > 0 ? std::atan2(e, n) * 180.0 / std::numbers::pi : 0.0;
        }
        // Calling an empty std::function throws, so it is tested first; unset means that no target
        // is activated.
        const bool active = style.activated && style.activated(d.slot);
        const bool streamer = t.type == sensors::KindStreamer;
        // A dangerous target shows its vector whatever its status. The others need status 'T' and
        // must also be highlighted, activated or a streamer.
        if (vSpeed > 0.0 && (d.dangerous || ((highlighted || active || streamer) && t.status == 'T'))) {
            const core::GeoPoint end = vectorEnd(d.slot, t.pos, vCourse, vSpeed, style.vectorMinutes);
            QPointF e;
            if (toScreen(view, end, e)) {
                const QColor vc = d.dangerous         ? colours.colour(28)
                    : t.type == sensors::KindStreamer ? colours.colour(4)
                                                      : colours.colour(24);
                // An end 8000 pixels or more away, or a pass in which `pixels` is not usable, goes
                // through the ordinary painter instead.
                if (pixels.ok() && std::abs(e.x()) < 8000 && std::abs(e.y()) < 8000)
                    pixels.line(centre.toPoint(), e.toPoint(), vc.rgb(), 3, 12);
                else
                    drawStyledLine(painter, vc, StyleDash, centre, e, 3);
                if (style.relativeVectors) {
                    drawChartText(painter, e + QPointF(3, 3 + painter.fontMetrics().ascent()), QStringLiteral("R"), vc);
                }
            }
        }

        const double f = style.symbolSize;
        if (t.type == sensors::KindAisPosition || t.type == sensors::KindStreamer) {
            // A heading above 359 is no direction (AIS sends 511 when it has none), so the course
            // over ground takes its place. A streamer uses its course in any case.
            const double h = t.ais.Hdg <= 359 && t.type != sensors::KindStreamer ? double(t.ais.Hdg) : double(t.course);
            const double screen = h - rot;
            const double length = streamer ? 10.0 * f : (highlighted ? 27.0 : 17.0 * f);
            const double width = streamer ? 15.0 * f : (highlighted ? 24.0 : 15.0 * f);
            const std::array<QPointF, 3>& tri = triangleAt(d.slot, p, screen, length, width);
            const int penWidth = blink + 3 + (style.presMode == 0 ? 1 : 0);
            if (pixels.ok()) {
                const QPoint corners[3] = {tri[0].toPoint(), tri[1].toPoint(), tri[2].toPoint()};
                pixels.polygon(corners, 3, colour.rgb(), penWidth);
            } else {
                painter.setPen(QPen(colour, penWidth));
                painter.drawPolygon(tri.data(), 3);
            }
            if (highlighted && !streamer && t.status == 'T') {
                const QPointF apex = tri[0];
                const QPointF end = at(apex.x(), apex.y(), screen, 135.0);
                painter.setPen(QPen(colour, 1));
                painter.drawLine(apex, end);
                // Read as a signed byte: 240 becomes -16. In AIS -128 means that no turn
                // information is available, and values from -8 to 8 are taken as no turn. Beyond
                // that a short tick at the end of the heading line points to the side of the turn,
                // left for negative values.
                const int rotByte = std::int8_t(t.ais.rateOfTurn);
                if (rotByte != -128 && std::abs(rotByte) > 8)
                    painter.drawLine(end, at(apex.x(), apex.y(), screen + (rotByte <= 0 ? -7.0 : 7.0), 136.0));
            }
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
            painter.drawEllipse(centre, r1, r1);
            painter.drawEllipse(centre, r2, r2);
        }
        if (t.status != 'T') {
            painter.setPen(QPen(colours.colour(5), style.blinkPhase ? 1 : 3));
            painter.drawLine(QPoint(p.x - 15, p.y - 15), QPoint(p.x + 15, p.y + 15));
            painter.drawLine(QPoint(p.x - 15, p.y + 15), QPoint(p.x + 15, p.y - 15));
        }
        // The dialog's target: four corner brackets.
        if (style.dialogVisible && d.slot == style.selectedTarget) {
            painter.setPen(QPen(colours.colour(5), 1));
            // The signs choose the corner, 20 pixels out from the centre, and turn both 10-pixel
            // arms back towards the target.
            for (int sx : {-1, 1})
                for (int sy : {-1, 1}) {
                    const QPoint c(p.x + sx * 20, p.y + sy * 20);
                    painter.drawLine(c, c - QPoint(sx * 10, 0));
                    painter.drawLine(c, c - QPoint(0, sy * 10));
                }
        }
        // CPA points of the own ship and of the target.
        const bool selectedCpa =
            style.dialogCpa && d.slot == style.selectedTarget && (style.dialogVisible || t.tcpa > 0.0f);
        if (style.ownKnown && ((style.showDangerCpa && d.dangerous) || selectedCpa)) {
            QPointF own, ownCpa, targetCpa;
            // Taken as minutes from now. A negative value, when the closest approach has passed,
            // puts both points behind the ships: -6 minutes at 10 knots is one mile back.
            const double tcpa = double(t.tcpa);
            // All three positions must be placed, or none of the marks is drawn. The points use
            // the true courses and speeds, also while the vectors are shown relative.
            if (toScreen(view, style.ownPos, own) &&
                toScreen(view, ahead(style.ownPos, double(style.ownCog), double(style.ownSog), tcpa), ownCpa) &&
                toScreen(view, ahead(t.pos, double(t.course), double(t.speed), tcpa), targetCpa)) {
                painter.setPen(QPen(colours.colour(24), 1, Qt::DotLine));
                painter.drawLine(own, ownCpa);
                painter.drawLine(centre, targetCpa);
                painter.setPen(QPen(colours.colour(24), 2));
                painter.drawEllipse(ownCpa, 5.0, 5.0);
                painter.drawRect(QRectF(targetCpa - QPointF(4, 4), QSizeF(8, 8)));
            }
        }
        // Label of the target under the mouse, and of the activated ones in
        // the alternative presentation.
        const bool underMouse =
            style.cursorOn && std::abs(style.cursor.x() - p.x) <= 11 && std::abs(style.cursor.y() - p.y) <= 11;
        if (underMouse || (style.presMode == 1 && active)) {
            // The font key and the palette are read at the first label, so a pass without labels
            // does not pay for them.
            if (labelFontKey.isEmpty()) {
                labelFontKey = painter.font().key();
                labelFill = QApplication::palette().color(QPalette::Base);
                // The last key survives between passes, so an unchanged font keeps its generation
                // and the kept labels stay usable; a new one outdates the labels of all slots at
                // once.
                if (labelFontKey != lastFontKey) {
                    lastFontKey = labelFontKey;
                    ++fontGeneration;
                }
            }
            const PixelPen::Sprite& label =
                slotLabelImage(d.slot, t, painter.font(), fontGeneration, colours.colour(5), labelFill);
            // When the sprite cannot be copied directly, the same image is drawn by the painter.
            if (!pixels.blit(QPoint(p.x + 6, p.y + 6), label)) painter.drawImage(QPoint(p.x + 6, p.y + 6), label.image);
        }
        ++drawn;
    }
    painter.restore();
    return drawn;
}

void paintGrid(QPainter& painter, const bridge::GridDrawing& grid, const bridge::OverlayColourTable& colours)
{
    const QColor window = QApplication::palette().color(QPalette::Base);
    // One colour number stands for the window background and is not an index into the table, so it
    // must be caught before the lookup.
    auto colourOf = [&](int c) { return c == bridge::kGridWindowColour ? window : colours.colour(c); };
    painter.save();
    // The ends of a bar segment may come in either order, while QRect needs the upper one first,
    // hence the min and max. A segment covers 6 pixels across, from x to x + 5.
    for (const auto& seg : grid.bar)
        painter.fillRect(
            QRect(QPoint(seg.a.x, std::min(seg.a.y, seg.b.y)), QPoint(seg.a.x + 5, std::max(seg.a.y, seg.b.y))),
            colourOf(seg.colour));
    for (const auto& l : grid.lines) {
        painter.setPen(QPen(colourOf(l.colour), l.width));
        painter.drawLine(QPoint(l.a.x, l.a.y), QPoint(l.b.x, l.b.y));
    }
    // The label position is the top of the text while drawing starts at the baseline, so the
    // font's ascent is added.
    for (const auto& label : grid.labels)
        if (!label.text.empty())
            drawChartText(painter, QPoint(label.at.x, label.at.y + painter.fontMetrics().ascent()),
                          QString::fromLatin1(label.text.c_str()), colours.colour(35));
    // The frames must be outlines; a brush left set would fill them over the grid.
    painter.setBrush(Qt::NoBrush);
    for (const auto& f : grid.frames) {
        painter.setPen(QPen(colourOf(f.colour), 1));
        painter.drawRect(QRect(QPoint(f.rect.left, f.rect.top), QPoint(f.rect.right, f.rect.bottom)));
    }
    painter.restore();
}

void TargetOverlayLayer::paint(QPainter& painter, const chart::MapView* view, QSize size)
{
    drawn_ = 0;
    if (!view || !view->ready()) return;
    const MapViewConverter converter(*view);
    // Works on a copy, so the values filled in for this pass do not stay in the layer's own style.
    // `own` runs after the rotation is set and sees it.
    TargetDrawStyle now = style;
    now.rotation = view->ViewRotation;
    if (own) own(now);
    drawn_ = paintTargets(painter, converter, runtime_.targets(), runtime_.drawList(), now, size);
}

void GridOverlayLayer::paint(QPainter& painter, const chart::MapView* view, QSize size)
{
    if (!view || !view->ready()) return;
    const MapViewConverter converter(*view);
    core::GeoPoint nw, se;
    if (!view->ScreenToGeo(QPointF(0, 0), nw) || !view->ScreenToGeo(QPointF(size.width(), size.height()), se)) return;
    bridge::GridInput in;
    in.west = core::nrm2deg(nw.lon);
    in.north = core::nrm2deg(nw.lat);
    in.east = core::nrm2deg(se.lon);
    in.south = core::nrm2deg(se.lat);
    // The limits are inclusive: a width of 800 gives a right edge of 799.
    in.area = {0, 0, size.width() - 1, size.height() - 1};
    in.zoomStep = zoomStep ? zoomStep() : 10;
    in.rotation = view->ViewRotation;
    // With the grid off the drawing is still made and painted, since the scale bar comes from the
    // same call.
    in.gridOn = gridOn && gridOn();
    paintGrid(painter, bridge::DrawLatLonGrid(in, converter), colours ? *colours : defaultColours());
}

}  // namespace mainwindow
