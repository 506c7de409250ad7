/*
 * Turns longitude and latitude into picture pixels, by a path the constructor picks once. A
 * Mercator projection whose viewport fixes the plane's origin gets the affine step; otherwise each
 * point goes through exact(). The map overloads just test mercator_.
 */
#include "chartengine/portrayal/pixel_mapper.h"

#include <cmath>

namespace chartengine {

PixelMapper::PixelMapper(const IGeoProjection& projection, const IMapViewport* viewport, QPoint origin)
    : projection_(projection), viewport_(viewport), origin_(origin)
{
    if (viewport_) {
        DevicePoint o, ex, ey;
        viewport_->planeToDevice(PlanePoint{0, 0}, o);
        viewport_->planeToDevice(PlanePoint{1, 0}, ex);
        viewport_->planeToDevice(PlanePoint{0, 1}, ey);
        // Returning here leaves mercator_ null, which is what selects exact().
        if (std::abs(o.x) > 1e-9 || std::abs(o.y) > 1e-9) return;  // not a linear turn: the general path
        // With the origin fixed, the images of the unit vectors are the matrix columns: (1,0)
        // landing on (0,1) gives m00_ = 0, m10_ = 1.
        m00_ = ex.x;
        m10_ = ex.y;
        m01_ = ey.x;
        m11_ = ey.y;
    }
    mercator_ = dynamic_cast<const MercatorProjection*>(&projection_);
}

QPointF PixelMapper::exact(const GeoPoint& p) const
{
    PlanePoint plane;
    projection_.geoToPlane(p, plane);
    DevicePoint d = plane;
    if (viewport_) viewport_->planeToDevice(plane, d);
    // Picture rows grow downward, so y is subtracted: origin 100 and d.y 30 give row 70.
    return QPointF(origin_.x() + d.x, origin_.y() - d.y);
}

std::array<double, 6> PixelMapper::linearPart() const
{
    // All zeros describe no mapping, so callers must check mercator() before comparing.
    if (!mercator_) return {};
    return {mercator_->factorX(), mercator_->factorY(), m00_, m01_, m10_, m11_};
}

QPointF PixelMapper::map(const GeoPoint& p) const
{
    return mercator_ ? linear(p.lon, MercatorProjection::northingOf(p.lat)) : exact(p);
}

void PixelMapper::map(std::span<const GeoPoint> in, std::vector<QPointF>& out) const
{
    out.resize(in.size());
    QPointF* o = out.data();
    if (!mercator_) {
        for (std::size_t i = 0; i < in.size(); ++i) o[i] = exact(in[i]);
        return;
    }
    for (std::size_t i = 0; i < in.size(); ++i) o[i] = linear(in[i].lon, MercatorProjection::northingOf(in[i].lat));
}

void PixelMapper::map(std::span<const GeoPoint> in, std::span<const double> northings, std::vector<QPointF>& out) const
{
    // A count mismatch recomputes the northings, so the loop below cannot read past them.
    if (!mercator_ || northings.size() != in.size()) return map(in, out);
    out.resize(in.size());
    QPointF* o = out.data();
    for (std::size_t i = 0; i < in.size(); ++i) o[i] = linear(in[i].lon, northings[i]);
}

}  // namespace chartengine
