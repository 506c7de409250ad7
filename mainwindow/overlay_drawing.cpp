#include "mainwindow/overlay_drawing.h"

#include <QPen>

#include <algorithm>
#include <cstdlib>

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

namespace mainwindow {

PixelPen::PixelPen(QPainter& painter)
{
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image) return;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_ARGB32) return;
    if (!painter.transform().isIdentity() || painter.hasClipping() || image->devicePixelRatio() != 1.0) return;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver) return;
    image_ = image;
    bits_ = image->bits();
    bytesPerLine_ = image->bytesPerLine();
    width_ = image->width();
    height_ = image->height();
    if (!bits_) image_ = nullptr;
}

void PixelPen::dot(int x, int y, QRgb colour, int width)
{
    const int lo = -(width - 1) / 2, hi = width / 2;
    if (x + lo >= 0 && x + hi < width_ && y + lo >= 0 && y + hi < height_) {
        // Wholly inside: no checks per pixel.
        for (int yy = y + lo; yy <= y + hi; ++yy) {
            QRgb* r = row(yy) + x;
            for (int dx = lo; dx <= hi; ++dx) r[dx] = colour;
        }
        return;
    }
    for (int dy = lo; dy <= hi; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= height_) continue;
        QRgb* r = row(yy);
        for (int dx = lo; dx <= hi; ++dx) {
            const int xx = x + dx;
            if (xx >= 0 && xx < width_) r[xx] = colour;
        }
    }
}

void PixelPen::line(QPoint a, QPoint b, QRgb colour, int width, int dash)
{
    if (!image_) return;
    colour |= 0xFF000000u;
    width = std::clamp(width, 1, 9);
    // Nothing to do for a line wholly outside the image.
    const int w = width_, h = height_, m = width;
    if ((a.x() < -m && b.x() < -m) || (a.y() < -m && b.y() < -m) || (a.x() > w + m && b.x() > w + m) ||
        (a.y() > h + m && b.y() > h + m))
        return;
    // Bresenham; lines reaching far off the image are bounded by the overlay
    // code's own limits (a few thousand pixels).  A wide line is a run of
    // pixels across its main direction at each step, one longer on steep
    // diagonals so that it keeps its width.
    int x = a.x(), y = a.y();
    const int dx = std::abs(b.x() - x), dy = -std::abs(b.y() - y);
    const int sx = x < b.x() ? 1 : -1, sy = y < b.y() ? 1 : -1;
    int err = dx + dy;
    const int period = dash > 0 ? dash + std::max(dash / 2, 1) : 0;
    const bool alongX = dx >= -dy;
    const int major = alongX ? dx : -dy, minor = alongX ? -dy : dx;
    const int across = width > 1 && minor * 2 > major ? width + 1 : width;
    const int lo = -(across - 1) / 2, hi = across / 2;
    for (int step = 0; step < 20000; ++step) {
        if (period == 0 || step % period < dash) {
            if (across == 1)
                dot(x, y, colour, 1);
            else if (alongX)
                run(x, y + lo, y + hi, colour, false);
            else
                run(y, x + lo, x + hi, colour, true);
        }
        if (x == b.x() && y == b.y()) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void PixelPen::run(int at, int from, int to, QRgb colour, bool horizontal)
{
    if (horizontal) {
        // Row `at`, columns from..to.
        if (at < 0 || at >= height_) return;
        from = std::max(from, 0);
        to = std::min(to, width_ - 1);
        QRgb* r = row(at);
        for (int x = from; x <= to; ++x) r[x] = colour;
        return;
    }
    // Column `at`, rows from..to.
    if (at < 0 || at >= width_) return;
    from = std::max(from, 0);
    to = std::min(to, height_ - 1);
    for (int y = from; y <= to; ++y) row(y)[at] = colour;
}

void PixelPen::trackDot(int x, int y, QRgb colour)
{
    if (!image_) return;
    colour |= 0xFF000000u;
    const int w = width_, h = height_;
    // Rows y - 3 .. y + 1; the first and last row span x - 2 .. x, the others x - 3 .. x + 1.
    for (int dy = -3; dy <= 1; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= h) continue;
        const bool edge = dy == -3 || dy == 1;
        const int x0 = std::max(x + (edge ? -2 : -3), 0), x1 = std::min(x + (edge ? 0 : 1), w - 1);
        QRgb* r = row(yy);
        for (int xx = x0; xx <= x1; ++xx) r[xx] = colour;
    }
}

void PixelPen::polygon(const QPoint* points, int count, QRgb colour, int width)
{
    for (int i = 0; i < count; ++i) line(points[i], points[(i + 1) % count], colour, width);
}

}  // namespace mainwindow
