// Small drawing routines the overlays share.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPointF>

namespace mainwindow {

// Line styles of the stored objects and tools.
enum LineStyle : int { StyleSolid = 0, StyleDash = 1, StyleDot = 2, StyleDashDot = 3, StyleDashDotDot = 4 };

// A line in a colour, style (solid, dash, dot, dash-dot, dash-dot-dot) and
// width.  Nothing when both ends are the same point.  The painter's pen is
// left as it was.
void drawStyledLine(QPainter& painter, const QColor& colour, int style, QPointF a, QPointF b, int width);

// A filled track dot (5 x 5 pixels from -3 to +1 around the point, corners cut).
void drawDot(QPainter& painter, const QColor& colour, int x, int y);

}  // namespace mainwindow
