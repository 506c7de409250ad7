// Small stateless helpers of the chart views: the position text of the log
// lines, the name in a dataset key, geometry in device pixels (a point in a
// ring, a segment against a rectangle, reversing a run of points), a
// descending order, the outline of a region, how far other windows cover a
// view, two drawing primitives, and the decomposition of the ship's speed for the
// conning display.
#pragma once

#include "chartengine/types.h"

#include <QColor>
#include <QPolygon>
#include <QRegion>

class QPainter;

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace chart {

struct DevicePixel {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const DevicePixel&, const DevicePixel&) = default;
};
// left <= right and top <= bottom as numbers; all four edges count as inside.
struct PixelRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// "52°30.000'N 004°15.000'E" (the degree sign as byte 0xB0); empty for a
// latitude outside -90..90 or a longitude outside -360..360.
std::string FormatPosition(double latDeg, double lonDeg);
// The dataset name in bytes 8-15 of a dataset key, up to the first zero
// byte and cut before the first '.'.
std::string DatasetKeyName(const chartengine::ObjectId& key);

// The quadrant of a vertex seen from a point (dx, dy = vertex - point):
// 0..3, or -1 when the vertex is the point.
int WindingQuadrant(std::int32_t dx, std::int32_t dy);
// 0 outside, 1 on a vertex, 2 on an edge, else twice the signed winding
// sum (+-8 for a simple ring around the point).  next() gives the vertices
// one by one and false after the last.
std::int32_t PointInPolygonWinding(std::int32_t x, std::int32_t y, const std::function<bool(DevicePixel&)>& next);
// 1 when the point lies inside, on an edge or on a vertex of a ring (given
// open or closed), else 0.
int PointInRing(std::int32_t x, std::int32_t y, const std::vector<DevicePixel>& ring);
bool SegmentTouchesRect(const PixelRect& rect, DevicePixel a, DevicePixel b);
void ReversePoints(std::vector<DevicePixel>& points);
// The outline of a region: its contours, each closed (ending on its first
// point), in pixel-corner coordinates (a rectangle (x, y, w, h) runs from x
// to x + w).  Filled by the odd-even rule they give the region back.
// Empty for an empty region.
std::vector<QPolygon> RegionToOutline(const QRegion& region);
// The region the outline of `region` encloses by the odd-even rule: the
// same pixels.  Empty for an empty region.
QRegion RegionToPolygonRegion(const QRegion& region);

// How many pixels of a window's client area (screen coordinates, right and
// bottom exclusive) other windows cover, inwards from each edge.  The probe
// tells whether a screen point shows the window itself.  All zero for an
// empty area or when no probed point shows the window.
struct CoveredMargins {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const CoveredMargins&, const CoveredMargins&) = default;
};
CoveredMargins WindowCoveredMargins(const PixelRect& client, const std::function<bool(DevicePixel)>& showsWindow);

// Paints the rectangle from (x, y) to (x + width, y + height) (negative
// sizes extend to the left or upwards) in a colour, which also becomes the
// painter's background.  Nothing without a painter.
void FillColourRect(QPainter* painter, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    const QColor& colour);
// A frame of thickness e inside the rectangle, as four filled strips.
void FrameColourRect(QPainter* painter, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     std::int32_t e, const QColor& colour);

// -1 when a > b, 1 when a < b, 0 when equal: larger values first.
int CompareU32Descending(const std::uint32_t* a, const std::uint32_t* b);

// The ship's speed over ground split into longitudinal and transverse
// speeds at bow and stern (knots), from course, speed, the previous and
// current heading (degrees) and the ship's length (metres).
struct SpeedParts {
    double bowTransverse = 0, sternTransverse = 0, longitudinal = 0;
};
SpeedParts SpeedComponents(double cogDeg, double sogKnots, double previousHeadingDeg, double headingDeg,
                           double lengthMetres);

}  // namespace chart
