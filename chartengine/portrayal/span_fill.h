// Opaque area fills written straight into a 32-bit picture, scanline by
// scanline: the very pixels QPainter's aliased odd-even fill sets for the
// same rings, at a fraction of its cost per outline edge.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <vector>

class QPainter;

namespace chartengine {

struct PixelGeometry;

class SpanFiller {
public:
    // The picture a painter has begun on; no clip.
    explicit SpanFiller(QImage& image);

    // The clip the painter was given (call with each change of it): a
    // rectangle, a region, or none.  A rectangle with fractional edges is
    // not a whole-pixel clip: fills under it are left to the painter.
    void setClip(const QRectF& rect);
    void setClip(const QRegion& region);
    void clearClip();

    // Fills an area's rings the way the painter does with no pen: one part
    // as drawPolygon(all points, Qt::OddEvenFill); several as fillPath of the
    // closed rings of three points or more, odd-even.  False, with nothing
    // written, where the painter's state (device, smoothing, composition,
    // opacity, transform, clip), the colour (not opaque) or the points
    // (not finite, beyond kMaxCoordinate, an axis-parallel rectangle, which
    // the painter fills by another rule) need the painter.
    bool fill(const QPainter& painter, const PixelGeometry& g, const QColor& colour);

    // The painter's own edge arithmetic holds to here (pixels from the
    // picture's origin); beyond, the painter clips outlines first.
    static constexpr double kMaxCoordinate = 4.0e6;

private:
    struct Interval {
        int left, right;  // pixels [left, right)
    };
    struct Band {
        int top, bottom;           // rows [top, bottom)
        std::uint32_t first, end;  // into intervals_
    };
    struct Edge {
        std::int64_t x;      // 16.16 fixed point at the current row
        std::int64_t slope;  // per row, 16.16
        int top, bottom;     // rows [top, bottom)
    };
    void takeRects(const QRect* begin, const QRect* end);
    bool collectEdges(const PixelGeometry& g);
    void scan(QRgb pixel);

    QImage& image_;
    bool clipped_ = false;
    bool usable_ = true;  // false: a clip not on whole pixels
    QRegion region_;      // the clip region last taken (shared, compared cheaply)
    std::vector<Band> bands_;
    std::vector<Interval> intervals_;
    int clipTop_ = 0, clipBottom_ = 0, clipLeft_ = 0, clipRight_ = 0;
    // Work space, kept between fills.
    std::vector<std::int32_t> quantised_;
    std::vector<Edge> edges_;
    std::vector<Edge*> active_;
    std::vector<Edge*> byTop_;
    std::vector<std::uint32_t> starts_;
};

}  // namespace chartengine
