#include "chartengine/portrayal/pixel_mapper.h"

#include <algorithm>
#include <cmath>

namespace chartengine {

namespace {
constexpr int kSteps = 1024;
}

PixelMapper::PixelMapper(const IGeoProjection& projection, const IMapViewport* viewport, QPoint origin,
                         const GeoRect& band)
    : projection_(projection), viewport_(viewport), origin_(origin)
{
    if (viewport_) {
        DevicePoint o, ex, ey;
        viewport_->planeToDevice(PlanePoint{0, 0}, o);
        viewport_->planeToDevice(PlanePoint{1, 0}, ex);
        viewport_->planeToDevice(PlanePoint{0, 1}, ey);
        if (std::abs(o.x) > 1e-9 || std::abs(o.y) > 1e-9) return;  // not a linear turn: exact path
        m00_ = ex.x;
        m10_ = ex.y;
        m01_ = ey.x;
        m11_ = ey.y;
    }
    if (!dynamic_cast<const MercatorProjection*>(&projection_)) return;
    TGeoProjectionInit s;
    if (Failed(projection_.getState(s))) return;
    centreLon_ = s.centreLon;
    PlanePoint px;
    constexpr double kProbe = 1 << 24;
    projection_.geoToPlane(
        GeoPoint{static_cast<EngineUnits>(centreLon_ + static_cast<std::int64_t>(kProbe)), s.centreLat}, px);
    ax_ = px.x / kProbe;
    const std::int64_t lo = std::min(band.min.lat, band.max.lat), hi = std::max(band.min.lat, band.max.lat);
    // At least about 0.7 degrees either side, so that large objects meeting a
    // small rectangle (picking) still map through the table.
    const std::int64_t h = std::max<std::int64_t>(hi - lo, 1 << 23);
    lat0_ = std::max<std::int64_t>(lo - h, -1073741824);
    const std::int64_t lat1 = std::min<std::int64_t>(hi + h, 1073741824);
    if (lat1 <= lat0_) return;
    step_ = double(lat1 - lat0_) / kSteps;
    y_.resize(kSteps + 1);
    for (int i = 0; i <= kSteps; ++i) {
        const auto lat = static_cast<EngineUnits>(std::min<std::int64_t>(lat0_ + std::llround(i * step_), 1073741823));
        projection_.geoToPlane(GeoPoint{centreLon_, lat}, px);
        y_[std::size_t(i)] = px.y;
    }
    fast_ = true;
}

QPointF PixelMapper::exact(const GeoPoint& p) const
{
    PlanePoint plane;
    projection_.geoToPlane(p, plane);
    DevicePoint d = plane;
    if (viewport_) viewport_->planeToDevice(plane, d);
    return QPointF(origin_.x() + d.x, origin_.y() - d.y);
}

QPointF PixelMapper::map(const GeoPoint& p) const
{
    if (!fast_) return exact(p);
    const double t = (double(p.lat) - double(lat0_)) / step_;
    if (!(t >= 0 && t < kSteps)) return exact(p);
    // Catmull-Rom through the four nearest samples.
    const auto i = static_cast<std::size_t>(t);
    const double f = t - double(i);
    const double p0 = y_[i > 0 ? i - 1 : 0], p1 = y_[i], p2 = y_[i + 1], p3 = y_[std::min(i + 2, y_.size() - 1)];
    const double y = p1 + 0.5 * f * (p2 - p0 + f * (2 * p0 - 5 * p1 + 4 * p2 - p3 + f * (3 * (p1 - p2) + p3 - p0)));
    const auto d =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(p.lon) - static_cast<std::uint32_t>(centreLon_));
    const double x = ax_ * d;
    return QPointF(origin_.x() + m00_ * x + m01_ * y, origin_.y() - (m10_ * x + m11_ * y));
}

void PixelMapper::map(std::span<const GeoPoint> in, std::vector<QPointF>& out) const
{
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = map(in[i]);
}

}  // namespace chartengine
