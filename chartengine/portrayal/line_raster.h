// Wide chart lines (two and three pixels) stamped from the one-pixel line
// the painter draws.
#pragma once

#include "chartengine/portrayal/draw_items.h"

#include <QColor>

#include <algorithm>
#include <cstddef>
#include <vector>

class QPainter;

namespace chartengine {

// The least and greatest coordinates of the points [b, e) of a geometry
// (a NaN among them after the first is passed over).
struct PartBox {
    double x0, x1, y0, y1;
};
inline PartBox partBox(const PixelGeometry& g, std::size_t b, std::size_t e)
{
    PartBox box{g.points[b].x(), g.points[b].x(), g.points[b].y(), g.points[b].y()};
    for (std::size_t k = b + 1; k < e; ++k) {
        box.x0 = std::min(box.x0, g.points[k].x());
        box.x1 = std::max(box.x1, g.points[k].x());
        box.y0 = std::min(box.y0, g.points[k].y());
        box.y1 = std::max(box.y1, g.points[k].y());
    }
    return box;
}

// The pixel offsets a wide line is made of: its one-pixel line at each
// offset.  Two pixels: the first three; three pixels: all six.
inline constexpr int kWideLineShift[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {-1, 0}, {0, -1}};

// Draws the parts of a solid line of `copies` offsets (3 or 6) that lie
// well inside the painter's clip: the painter draws each part's one-pixel
// line once, into a scratch picture of the drawing thread, and each of its
// pixels is written at every offset into the painter's picture; the very
// pixels the painter gives drawing the part once per offset.  The parts
// left over (near or across the clip's edge, coordinates not finite) go
// to `rest` by index, for the painter, and so do parts of few points or
// sparse in their box (cheaper for the painter).  False, and nothing
// drawn, when the line has no part of many points, or the painter's state
// is not one this applies to: not a 32-bit picture, smoothing, a
// transform, a composition other than source-over, a colour not opaque,
// opacity.
bool stampWideLine(QPainter& p, const PixelGeometry& g, const QColor& colour, int copies,
                   std::vector<std::size_t>& rest);

}  // namespace chartengine
