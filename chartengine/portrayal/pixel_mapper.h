// Geographic positions to picture pixels for one drawing.
//
// The general path runs every point through the projection and the
// viewport.  For the Mercator projection the plane x is linear in the
// longitude and the plane y in the northing of the latitude, and the
// viewport is a linear turn: the mapper takes the projection's own linear
// step (MercatorProjection::planeOf) and the viewport's turn once, and maps
// a point with its northing (MercatorProjection::northingOf) in one affine
// step.  Objects that keep the northings of their points
// (IGeoObject::mercatorNorthings) are mapped without working them out
// again: the same arithmetic either way, so the pixels are the same to the
// last bit.
#pragma once

#include "chartengine/projection.h"

#include <QPoint>
#include <QPointF>

#include <array>
#include <span>
#include <vector>

namespace chartengine {

class PixelMapper {
public:
    PixelMapper(const IGeoProjection& projection, const IMapViewport* viewport, QPoint origin);

    void map(std::span<const GeoPoint> in, std::vector<QPointF>& out) const;
    QPointF map(const GeoPoint& p) const;
    // Points with their northings (one per point); only when mercator().
    void map(std::span<const GeoPoint> in, std::span<const double> northings, std::vector<QPointF>& out) const;
    // Mercator: points map through their northings.
    bool mercator() const { return mercator_ != nullptr; }
    // Mercator: what fixes the mapping up to a shift (the projection's
    // factors and the viewport's turn); equal in two drawings, the pixels
    // of a point differ by the same shift for every point.
    std::array<double, 6> linearPart() const;

private:
    QPointF exact(const GeoPoint& p) const;
    QPointF linear(EngineUnits lon, double northing) const
    {
        const PlanePoint q = mercator_->planeOf(lon, northing);
        return QPointF(origin_.x() + (m00_ * q.x + m01_ * q.y), origin_.y() - (m10_ * q.x + m11_ * q.y));
    }

    const IGeoProjection& projection_;
    const IMapViewport* viewport_;
    QPoint origin_;
    const MercatorProjection* mercator_ = nullptr;  // set: the linear path
    double m00_ = 1, m01_ = 0, m10_ = 0, m11_ = 1;  // plane -> device
};

}  // namespace chartengine
