/*
 * Converts chart positions between engine longitude/latitude, plane pixels around a projection
 * centre, and device pixels turned by the view rotation. A drawn point goes through geoToPlane and
 * then planeToDevice; a picked pixel comes back through clientToDevice, deviceToPlane and
 * planeToGeo. MercatorProjection keeps its centre northing and pixel factors derived from its
 * state, so a change of state has to be followed by update() before anything is mapped.
 * MapViewport keeps the sine and cosine of its rotation in the same way.
 */
#include "chartengine/projection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace chartengine {

namespace {

// Must equal kSemiMajorAxis in the header: planeOf() multiplies by that one and planeToGeo()
// divides by this one. The same holds for kUnitsPerRadian.
constexpr double kA = 6378137.0;  // WGS84 semi-major axis
constexpr double kF = 1.0 / 298.257223563;
const double kE2 = kF * (2 - kF);
const double kE = std::sqrt(kE2);
constexpr double kUnitsPerRadian = 4294967296.0 / (2 * std::numbers::pi);

// A full turn is 2^32 units. Going through 64 bits and then unsigned 32 bits keeps the low bits,
// so angles past half a turn wrap instead of overflowing.
EngineUnits unitsFromRadians(double r)
{
    const double u = std::nearbyint(r * kUnitsPerRadian);
    return static_cast<EngineUnits>(static_cast<std::uint32_t>(static_cast<std::int64_t>(u)));
}

double radiansOf(EngineUnits u) { return static_cast<double>(u) / kUnitsPerRadian; }

const double kMaxLatRad = IGeoProjection::kMaxLatitude * std::numbers::pi / 180.0;

}  // namespace

// The clamp keeps the sine below 1; at a pole atanh would be infinite.
double MercatorProjection::northing(double latRad)
{
    latRad = std::clamp(latRad, -kMaxLatRad, kMaxLatRad);
    const double s = std::sin(latRad);
    return kA * (std::atanh(s) - kE * std::atanh(kE * s));
}

double MercatorProjection::latitudeOf(double y)
{
    // Fixed-point iteration on the conformal latitude; converges to machine
    // precision in a handful of steps.
    const double t = std::exp(-y / kA);
    // The first guess is the latitude on a sphere; each pass corrects it for the ellipsoid,
    // stopping early once the change is below 1e-15 radians.
    double lat = std::numbers::pi / 2 - 2 * std::atan(t);
    for (int i = 0; i < 15; ++i) {
        const double es = kE * std::sin(lat);
        const double next = std::numbers::pi / 2 - 2 * std::atan(t * std::pow((1 - es) / (1 + es), kE / 2));
        if (std::abs(next - lat) < 1e-15) {
            lat = next;
            break;
        }
        lat = next;
    }
    return lat;
}

MercatorProjection::MercatorProjection()
{
    state_.scale = 10000;
    state_.pixelsPerMetreX = state_.pixelsPerMetreY = 5000;
    update();
}

// Example: scale 10000 and 5000 pixels per metre at the equator give m = 1 and 0.5 pixels per
// projected metre; at 60 degrees m is about 2, so the factor halves. The divisions rely on
// putState() keeping the scale at least 1 and the centre off the poles.
void MercatorProjection::update()
{
    const double lat = radiansOf(state_.centreLat);
    centreNorthing_ = northing(lat);
    const double s = std::sin(lat);
    // Mercator scale factor at the centre latitude: the chart scale is true there.
    const double m = std::sqrt(1 - kE2 * s * s) / std::cos(lat);
    kx_ = state_.pixelsPerMetreX / (static_cast<double>(state_.scale) * m);
    ky_ = state_.pixelsPerMetreY / (static_cast<double>(state_.scale) * m);
}

HRESULT MercatorProjection::getState(TGeoProjectionInit& out) const
{
    out = state_;
    return S_OK;
}

HRESULT MercatorProjection::putState(const TGeoProjectionInit& state)
{
    // Checked before anything is stored, so a refused state leaves the old mapping whole.
    if (state.pixelsPerMetreX <= 0 || state.pixelsPerMetreY <= 0) return E_INVALIDARG;
    state_ = state;
    state_.scale = std::clamp(state.scale, kMinScale, kMaxScale);
    const EngineUnits limit = core::deg2nrm(kMaxLatitude);
    state_.centreLat = std::clamp(state.centreLat, -limit, limit);
    update();
    return S_OK;
}

double MercatorProjection::northingOf(EngineUnits lat) { return northing(radiansOf(lat)); }

HRESULT MercatorProjection::geoToPlane(const GeoPoint& in, PlanePoint& out) const
{
    out = planeOf(in.lon, northingOf(in.lat));
    return S_OK;
}

HRESULT MercatorProjection::planeToGeo(const PlanePoint& in, GeoPoint& out) const
{
    if (!std::isfinite(in.x) || !std::isfinite(in.y)) return E_INVALIDARG;
    // remainder() folds the offset into half a turn either way, and the unsigned sum wraps at the
    // 180-degree meridian: 20 degrees east of a centre at 170 gives -170.
    const double dlon = in.x / kx_ / kA;
    out.lon = static_cast<EngineUnits>(
        static_cast<std::uint32_t>(state_.centreLon) +
        static_cast<std::uint32_t>(unitsFromRadians(std::remainder(dlon, 2 * std::numbers::pi))));
    const double lat = latitudeOf(centreNorthing_ + in.y / ky_);
    out.lat = unitsFromRadians(std::clamp(lat, -kMaxLatRad, kMaxLatRad));
    return S_OK;
}

HRESULT MercatorProjection::geoToPlane(std::span<const GeoPoint> in, std::span<PlanePoint> out) const
{
    if (out.size() < in.size()) return E_INVALIDARG;
    for (std::size_t i = 0; i < in.size(); ++i) geoToPlane(in[i], out[i]);
    return S_OK;
}

HRESULT MercatorProjection::planeToGeo(std::span<const PlanePoint> in, std::span<GeoPoint> out) const
{
    if (out.size() < in.size()) return E_INVALIDARG;
    // Stops at the first point that fails; the points before it are already written.
    for (std::size_t i = 0; i < in.size(); ++i)
        if (Failed(planeToGeo(in[i], out[i]))) return E_INVALIDARG;
    return S_OK;
}

HRESULT MercatorProjection::planeRectToGeo(const PlaneRect& in, GeoRect& out) const
{
    const double left = std::min(in.left, in.right), right = std::max(in.left, in.right);
    const double bottom = std::min(in.bottom, in.top), top = std::max(in.bottom, in.top);
    GeoPoint sw, ne;
    if (Failed(planeToGeo({left, bottom}, sw)) || Failed(planeToGeo({right, top}, ne))) return E_INVALIDARG;
    // From a full turn on, the folded corner longitudes no longer tell the width (one and a half
    // turns would look like half a turn), so the whole range is given.
    if ((right - left) / kx_ / kA >= 2 * std::numbers::pi) {
        sw.lon = -2147483647;
        ne.lon = 2147483647;
    }
    out = {sw, ne};
    return S_OK;
}

HRESULT MercatorProjection::geoRectToPlane(const GeoRect& in, PlaneRect& out) const
{
    PlanePoint a, b;
    geoToPlane(in.min, a);
    geoToPlane(in.max, b);
    // planeOf() measures longitudes from the centre, at most half a turn each way. Edges 170
    // degrees east and 170 west of it give b.x left of a.x; one turn more puts b at 190, a width
    // of 20.
    if (b.x < a.x) b.x += 2 * std::numbers::pi * kA * kx_;  // the rectangle crosses the 180-degree meridian
    out = {a.x, a.y, b.x, b.y};
    return S_OK;
}

// ---- viewport ----

HRESULT MapViewport::getState(State& out) const
{
    out = state_;
    return S_OK;
}

HRESULT MapViewport::putState(const State& state)
{
    if (state.width < 0 || state.height < 0) return E_INVALIDARG;
    const double r = state_.rotation;
    state_ = state;
    if (Failed(setRotation(state.rotation))) {
        state_.rotation = r;
        return E_INVALIDARG;
    }
    return S_OK;
}

// The angle and its sine and cosine change together; a non-finite angle is refused before any of
// them is touched.
HRESULT MapViewport::setRotation(double degrees)
{
    if (!std::isfinite(degrees)) return E_INVALIDARG;
    state_.rotation = degrees;
    const double r = degrees * std::numbers::pi / 180.0;
    cos_ = std::cos(r);
    sin_ = std::sin(r);
    return S_OK;
}

HRESULT MapViewport::deviceToPlane(const DevicePoint& in, PlanePoint& out) const
{
    // Turn back clockwise by the rotation.
    out = {in.x * cos_ + in.y * sin_, -in.x * sin_ + in.y * cos_};
    return S_OK;
}

// Example: with rotation 90, the plane point (1, 0), due east, becomes (0, 1), straight up.
// deviceToPlane() is the exact inverse turn.
HRESULT MapViewport::planeToDevice(const PlanePoint& in, DevicePoint& out) const
{
    // Turn anticlockwise by the rotation: the bearing `rotation` points up.
    out = {in.x * cos_ - in.y * sin_, in.x * sin_ + in.y * cos_};
    return S_OK;
}

HRESULT MapViewport::deviceToPlane(std::span<const DevicePoint> in, std::span<PlanePoint> out) const
{
    if (out.size() < in.size()) return E_INVALIDARG;
    for (std::size_t i = 0; i < in.size(); ++i) deviceToPlane(in[i], out[i]);
    return S_OK;
}

HRESULT MapViewport::planeToDevice(std::span<const PlanePoint> in, std::span<DevicePoint> out) const
{
    if (out.size() < in.size()) return E_INVALIDARG;
    for (std::size_t i = 0; i < in.size(); ++i) planeToDevice(in[i], out[i]);
    return S_OK;
}

HRESULT MapViewport::deviceRectToPlane(const PlaneRect& in, PlaneRect& out) const
{
    const DevicePoint corners[4] = {{in.left, in.bottom}, {in.right, in.bottom}, {in.right, in.top}, {in.left, in.top}};
    PlanePoint p;
    deviceToPlane(corners[0], p);
    // Starts from a real corner, since starting from zeros would always pull the origin into the
    // result. A 2 by 2 square about the origin turned by 45 degrees gives about -1.41 to 1.41 on
    // both axes.
    out = {p.x, p.y, p.x, p.y};
    for (const auto& c : corners) {
        deviceToPlane(c, p);
        out.left = std::min(out.left, p.x);
        out.right = std::max(out.right, p.x);
        out.bottom = std::min(out.bottom, p.y);
        out.top = std::max(out.top, p.y);
    }
    return S_OK;
}

// In an 801 by 600 window, client (400, 0) becomes (0, 300). deviceToClient() must halve the size
// the same way, or odd sizes would come back half a pixel off.
DevicePoint clientToDevice(double x, double y, std::int32_t width, std::int32_t height)
{
    return {x - (width >> 1), (height >> 1) - y};
}

PlanePoint deviceToClient(const DevicePoint& p, std::int32_t width, std::int32_t height)
{
    return {p.x + (width >> 1), (height >> 1) - p.y};
}

}  // namespace chartengine
