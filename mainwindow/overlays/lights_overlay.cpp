/*
 * Paints chart lights in three separate layers that share one runtime and its table of lights.
 * Which share a layer paints is fixed by its part at construction: selection lines, steady lights
 * and plain labels, or the lights lit by the animation, or the boxed texts of the hovered light.
 * Only the static part asks the runtime to prepare a drawing for the view; the other two use the
 * positions found in the table. The free functions draw single elements, and those that change
 * pen, brush or render hints for lines and rings restore the painter afterwards.
 */
#include "mainwindow/overlays/lights_overlay.h"
#include "mainwindow/overlays/overlay_drawing.h"

#include "mainwindow/overlays/own_ship_overlay.h"

#include "chart/map_view.h"

#include <QFontMetrics>
#include <QPalette>

#include <algorithm>

namespace mainwindow {

namespace {

// A label in a box of the window colour (highlighted) or plain text.
int drawLabel(QPainter& painter, QPointF at, const QString& text, bool boxed)
{
    if (text.isEmpty()) return 0;
    const QFontMetrics fm(painter.font());
    // The padding is 4 pixels across and 2 down, so text of 30 by 14 gets a box of 34 by 16.
    const int w = fm.horizontalAdvance(text) + 4, h = fm.height() + 2;
    const QRectF box(at, QSizeF(w, h));
    const ChartTextColours ink =
        boxed ? chartTextColours(QColor(Qt::black), QPalette().color(QPalette::Window)) : chartTextColours(Qt::black);
    if (boxed) {
        painter.setPen(QPen(ink.text, 1));
        painter.setBrush(ink.backing);
        painter.drawRect(box);
    }
    drawChartText(painter, box, Qt::AlignCenter, text, ink.text, ink.backing);
    return w;
}

}  // namespace

// Classes other than 1, 3 and 4 get the caller's fallback colour, which is black for the callers
// here.
QColor lightColour(std::uint8_t colourClass, const bridge::OverlayColourTable& colours, const QColor& other)
{
    switch (colourClass) {
    case 1: return colours.colour(30);
    case 3: return colours.colour(31);
    case 4: return colours.colour(29);
    default: return other;
    }
}

void paintSelectionLines(QPainter& painter, const bridge::SelectionDrawing& drawing,
                         const bridge::OverlayColourTable& colours)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    for (const auto& line : drawing.limits) {
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.drawLine(line.from, line.to);
        painter.setPen(QPen(lightColour(line.colourClass, colours, Qt::black), 1, Qt::DashLine));
        painter.drawLine(line.from + line.offset, line.to + line.offset);
    }
    for (const auto& circle : drawing.circles) {
        // A circle without a positive radius is skipped whole; otherwise the black ring below
        // would still appear with radius 2.
        if (circle.radius <= 0) continue;
        painter.setPen(QPen(colours.colour(29), 1, Qt::DashLine));
        painter.drawEllipse(circle.centre, circle.radius, circle.radius);
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.drawEllipse(circle.centre, circle.radius + 2, circle.radius + 2);
    }
    painter.restore();
}

void paintLitLight(QPainter& painter, const bridge::ChartLightRecord& l, const bridge::OverlayColourTable& colours)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(lightColour(l.colourClass, colours, Qt::black), 6));
    // The box is 9 by 9 pixels, so the radius is 4.5; the pen of 6 spreads 3 to either side,
    // giving a ring from 1.5 to 7.5 pixels.
    painter.drawEllipse(QRectF(QPointF(l.x - 4, l.y - 5), QPointF(l.x + 5, l.y + 4)));
    painter.restore();
}

const char* LightsOverlayLayer::name() const
{
    switch (part_) {
    case Part::Animated: return "animated chart lights";
    case Part::Hovered: return "hovered chart light";
    default: return "chart lights";
    }
}

void LightsOverlayLayer::paint(QPainter& painter, const chart::MapView* view, QSize size)
{
    // Cleared before any early return, so the counters do not keep figures from an earlier pass.
    limits_ = lit_ = 0;
    if (!view || !runtime_.shown()) return;
    // The colours pointer is optional; without it the built-in table serves.
    const bridge::OverlayColourTable& table = colours ? *colours : fallbackOverlayColours();
    bridge::ChartLights& lights = runtime_.lights();
    const QRect area(QPoint(0, 0), size);
    const bool animation = lights.layer(13), ownSectors = lights.layer(14);

    if (part_ == Part::Animated) {
        // The lights as the animation left them.
        if (!animation) return;
        // Lights with characteristic 1 are left out because the static part draws them whenever
        // the animation is on.
        for (const auto& l : lights.table())
            if (l.lit && l.characteristic != 1 && area.contains(l.x, l.y)) {
                paintLitLight(painter, l, table);
                ++lit_;
            }
        return;
    }
    if (part_ == Part::Hovered) {
        // The light under the mouse: its descriptions and its label in boxes.
        const int hovered = runtime_.hoveredLight();
        // The hovered index may be negative or lie past the end of the table, so it is checked
        // before use.
        if (hovered < 0 || hovered >= int(lights.table().size()) || !lights.layer(12)) return;
        const auto& l = lights.table()[std::size_t(hovered)];
        for (const QString& text : lights.descriptionsOf(hovered))
            drawLabel(painter, QPointF(l.x + 8, l.y - 19), text, true);
        drawLabel(painter, QPointF(l.x + 8, l.y), bridge::lightLabel(l), true);
        return;
    }

    const bridge::SelectionDrawing drawing = runtime_.prepareDrawing(*view);
    paintSelectionLines(painter, drawing, table);
    limits_ = int(drawing.limits.size());
    for (const auto& l : lights.table()) {
        if (!area.contains(l.x, l.y)) continue;
        // Fixed lights are lit when either switch is on. Others are lit here only with own sectors
        // on and the animation off, if they are in sector or visible all round; with the animation
        // on they belong to the animated layer, so no light is drawn twice.
        bool lit = false;
        if (l.characteristic == 1 && (animation || ownSectors))
            lit = true;  // a fixed light
        else if (ownSectors && !animation)
            lit = l.inSector || l.allRound();
        if (lit) {
            paintLitLight(painter, l, table);
            ++lit_;
        }
        // Independent of the lit state above: a light can get its label without a ring.
        if (animation && !lights.layer(11) && l.periodClass == 9 && l.characteristic != 1)
            drawLabel(painter, QPointF(l.x + 15, l.y - 6), bridge::lightLabel(l), false);
    }
}

void addLightsOverlays(ChartCanvas& canvas, bridge::ChartLightsRuntime& runtime)
{
    using Part = LightsOverlayLayer::Part;
    // The layers keep a reference to the runtime, so it must outlive them. Their colours pointer
    // stays null here, which means the fallback table until a caller sets it.
    canvas.addLayer(std::make_shared<LightsOverlayLayer>(runtime, Part::Static), OverlayOrder::ChartLights);
    canvas.addLayer(std::make_shared<LightsOverlayLayer>(runtime, Part::Animated), OverlayOrder::AnimatedLights);
    canvas.addLayer(std::make_shared<LightsOverlayLayer>(runtime, Part::Hovered), OverlayOrder::HoveredLight);
}

}  // namespace mainwindow
