// Geographic positions to picture pixels for one drawing.
//
// The exact path runs every point through the projection and the viewport.
// For the Mercator projection the plane x is linear in the longitude and
// the plane y depends on the latitude alone, and the viewport is a linear
// turn, so the mapper samples the projection's own northing over the
// latitude band of the drawing once (a table of 1024 steps, cubic
// interpolation, far below a hundredth of a pixel off) and maps each point
// with one table look-up and an affine step.  Points outside the band take
// the exact path.
#pragma once

#include "chartengine/projection.h"

#include <QPoint>
#include <QPointF>

#include <span>
#include <vector>

namespace chartengine {

class PixelMapper {
public:
    // `band`: the latitudes the drawing covers (EngineUnits); the table
    // spans it with a margin of its own height (at least 2^23 units) on
    // either side.
    PixelMapper(const IGeoProjection& projection, const IMapViewport* viewport, QPoint origin, const GeoRect& band);

    void map(std::span<const GeoPoint> in, std::vector<QPointF>& out) const;
    QPointF map(const GeoPoint& p) const;
    bool fast() const { return fast_; }

private:
    QPointF exact(const GeoPoint& p) const;

    const IGeoProjection& projection_;
    const IMapViewport* viewport_;
    QPoint origin_;
    bool fast_ = false;
    EngineUnits centreLon_ = 0;
    double ax_ = 0;                                 // plane x per longitude unit
    std::int64_t lat0_ = 0;                         // table start (EngineUnits)
    double step_ = 1;                               // EngineUnits per table step
    std::vector<double> y_;                         // plane y at lat0 + i * step
    double m00_ = 1, m01_ = 0, m10_ = 0, m11_ = 1;  // plane -> device
};

}  // namespace chartengine
