// Small drawing routines the overlays share.
#pragma once

#include <QColor>
#include <QPainter>
#include <QImage>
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

namespace mainwindow {

// Straight pixel drawing into the image a painter draws on, for the many
// small items of a pass (target symbols and vectors): much cheaper than the
// painter's wide pens.  Only when the painter draws untransformed and
// unclipped into a 32-bit image; otherwise `ok()` is false and the caller
// uses the painter.
class PixelPen {
public:
    explicit PixelPen(QPainter& painter);
    bool ok() const { return image_ != nullptr; }
    // A line `width` pixels wide (a square brush along the line); `dash` > 0
    // draws `dash` pixels on and `dash / 2` off, starting with a dash.
    void line(QPoint a, QPoint b, QRgb colour, int width, int dash = 0);
    // A closed polygon outline.
    void polygon(const QPoint* points, int count, QRgb colour, int width);
    // The track dot of drawDot (5 x 5 pixels, corners cut) at a pixel.
    void trackDot(int x, int y, QRgb colour);

private:
    void dot(int x, int y, QRgb colour, int width);
    // Pixels from..to across a line: a column at x = `at`, or a row at y = `at`.
    void run(int at, int from, int to, QRgb colour, bool horizontal);
    QRgb* row(int y) const { return reinterpret_cast<QRgb*>(bits_ + qsizetype(y) * bytesPerLine_); }
    QImage* image_ = nullptr;
    uchar* bits_ = nullptr;  // taken once: no detach check per pixel row
    qsizetype bytesPerLine_ = 0;
    int width_ = 0, height_ = 0;
};

}  // namespace mainwindow
