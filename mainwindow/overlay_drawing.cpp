#include "mainwindow/overlay_drawing.h"

#include <QPen>

namespace mainwindow {

namespace {

Qt::PenStyle penStyle(int style)
{
    switch (style) {
    case StyleDash: return Qt::DashLine;
    case StyleDot: return Qt::DotLine;
    case StyleDashDot: return Qt::DashDotLine;
    case StyleDashDotDot: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

}  // namespace

void drawStyledLine(QPainter& painter, const QColor& colour, int style, QPointF a, QPointF b, int width)
{
    if (a == b) return;
    const QPen kept = painter.pen();
    // One stroke: the raster engine draws a wide patterned pen faster than
    // several 1-pixel strokes side by side, with the same look.
    painter.setPen(QPen(colour, std::max(width, 1), penStyle(style), Qt::FlatCap));
    painter.drawLine(a, b);
    painter.setPen(kept);
}

void drawDot(QPainter& painter, const QColor& colour, int x, int y)
{
    painter.fillRect(QRect(x - 2, y - 3, 3, 5), colour);
    painter.fillRect(QRect(x - 3, y - 2, 5, 3), colour);
}

}  // namespace mainwindow
