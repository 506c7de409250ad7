/*
 * Does navigation arithmetic: distances and courses on the WGS84 ellipsoid, rectangles that may
 * cross the 180 degree meridian, covers made of such rectangles, and point stores. Positions in
 * engine units become degrees for GeographicLib, and its metres and degrees are turned back into
 * nautical miles, radians and engine units. Longitude ranges are handled as a start and an
 * eastward length in unsigned 32-bit arithmetic, where wrapping round the globe comes by itself.
 * GeoCover merges, bounds and tests its items with them. TMapMetrics keeps the points of its parts
 * back to back, with one count per part.
 */
#include "core/geodesy_lib.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <GeographicLib/Rhumb.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace core {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Engine units can hold latitudes up to 180 degrees, and GeographicLib answers a latitude beyond
// 90 with NaN, hence the clamp.
double latitudeDeg(EngineUnits lat) { return std::clamp(nrm2deg(lat), -90.0, 90.0); }
double longitudeDeg(EngineUnits lon) { return nrm2deg(lon); }

// Azimuth in degrees (-180, 180] to radians in [0, 2*pi).
double azimuthToRadians(double azimuthDeg)
{
    double r = deg2rad(azimuthDeg);
    if (r < 0.0) { r += kTwoPi; }
    // A tiny negative angle plus a full turn can round to exactly kTwoPi, which must become 0 to
    // stay within the half-open range.
    if (r >= kTwoPi) { r -= kTwoPi; }
    return r;
}

// Longitude interval of a rectangle as start and eastward length on the
// circle of 2^32 units.
struct LonInterval {
    // Both ends belong to the interval: length 0 is a single meridian, and length 2^32 - 1 is the
    // whole circle.
    std::uint32_t start;
    std::uint32_t length;
};

LonInterval lonInterval(const GeoRect& r)
{
    // The unsigned difference wraps, so a rectangle across the 180 degree meridian needs no
    // special case: from 0x7FFFFFF0 to 0x80000010 the length is 0x20.
    const auto start = static_cast<std::uint32_t>(r.min.lon);
    return {start, static_cast<std::uint32_t>(r.max.lon) - start};
}

// A longitude west of the start wraps to a large offset, so this one comparison tests both ends.
bool intervalHas(const LonInterval& a, std::uint32_t lon) { return lon - a.start <= a.length; }

bool intervalsMeet(const LonInterval& a, const LonInterval& b)
{
    // Two arcs on a circle share a point exactly when one of them contains the start of the other.
    return b.start - a.start <= a.length || a.start - b.start <= b.length;
}

bool latitudesMeet(const GeoRect& a, const GeoRect& b) { return a.min.lat <= b.max.lat && b.min.lat <= a.max.lat; }

constexpr std::uint64_t kTurn = std::uint64_t{1} << 32;

// Union of two meeting intervals; false when it would go once round the globe.
bool intervalUnion(const LonInterval& a, const LonInterval& b, LonInterval& out)
{
    const std::uint32_t offB = b.start - a.start;
    if (offB <= a.length) {
        // The sum is taken in 64 bits because it can pass 2^32. With a at 100, length 50, and b at
        // 120, length 60, the end is max(50, 20 + 60) = 80, so the union runs from 100 to 180.
        const std::uint64_t end = std::max<std::uint64_t>(a.length, std::uint64_t{offB} + b.length);
        // An end this large means every longitude is covered, so there is no start and end left to
        // tell apart.
        if (end >= kTurn - 1) { return false; }
        out = {a.start, static_cast<std::uint32_t>(end)};
        return true;
    }
    // Here b does not start inside a, so the only way left for them to meet is that a starts
    // inside b; the roles are exchanged.
    const std::uint32_t offA = a.start - b.start;
    if (offA <= b.length) {
        const std::uint64_t end = std::max<std::uint64_t>(b.length, std::uint64_t{offA} + a.length);
        if (end >= kTurn - 1) { return false; }
        out = {b.start, static_cast<std::uint32_t>(end)};
        return true;
    }
    return false;
}

bool scaleMatches(const GeoCover::Item& item, std::int32_t scale)
{
    if (scale == kAnyScale) { return true; }
    // A limit of 0 or less leaves that side open, and both limits themselves still match.
    if (item.lowestScale > 0 && scale < item.lowestScale) { return false; }
    if (item.highestScale > 0 && scale > item.highestScale) { return false; }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

GeodesicInverse geodesicInverseDeg(double lat1, double lon1, double lat2, double lon2)
{
    GeodesicInverse r;
    GeographicLib::Geodesic::WGS84().Inverse(lat1, lon1, lat2, lon2, r.metres, r.azimuth1Deg, r.azimuth2Deg);
    return r;
}

GeodesicDirect geodesicDirectDeg(double lat1, double lon1, double azimuthDeg, double metres)
{
    GeodesicDirect r;
    GeographicLib::Geodesic::WGS84().Direct(lat1, lon1, azimuthDeg, metres, r.latDeg, r.lonDeg, r.azimuth2Deg);
    return r;
}

GeodesicInverse rhumbInverseDeg(double lat1, double lon1, double lat2, double lon2)
{
    GeodesicInverse r;
    GeographicLib::Rhumb::WGS84().Inverse(lat1, lon1, lat2, lon2, r.metres, r.azimuth1Deg);
    // A rhumb line keeps one course all the way, so the azimuth at the end is the one at the
    // start.
    r.azimuth2Deg = r.azimuth1Deg;
    return r;
}

GeodesicDirect rhumbDirectDeg(double lat1, double lon1, double azimuthDeg, double metres)
{
    GeodesicDirect r;
    GeographicLib::Rhumb::WGS84().Direct(lat1, lon1, azimuthDeg, metres, r.latDeg, r.lonDeg);
    r.azimuth2Deg = azimuthDeg;
    return r;
}

void InvPosComputation(const GeoPoint& from, const GeoPoint& to, double& distanceNm, double* azimuthRad)
{
    // The shortest way over the ellipsoid; RL_InvPosComputation has the same shape but follows the
    // line of constant course.
    const GeodesicInverse g =
        geodesicInverseDeg(latitudeDeg(from.lat), longitudeDeg(from.lon), latitudeDeg(to.lat), longitudeDeg(to.lon));
    distanceNm = g.metres / kMetresPerNm;
    if (azimuthRad != nullptr) { *azimuthRad = azimuthToRadians(g.azimuth1Deg); }
}

void InvPosComputation_f(const GeoPoint& from, const GeoPoint& to, float& distanceNm, float* azimuthRad)
{
    // The whole computation runs in double and is narrowed only at the end. The azimuth is
    // computed even when the caller does not ask for it.
    double d = 0.0;
    double a = 0.0;
    InvPosComputation(from, to, d, &a);
    distanceNm = static_cast<float>(d);
    if (azimuthRad != nullptr) { *azimuthRad = static_cast<float>(a); }
}

void RL_InvPosComputation(const GeoPoint& from, const GeoPoint& to, double& distanceNm, double* azimuthRad)
{
    const GeodesicInverse g =
        rhumbInverseDeg(latitudeDeg(from.lat), longitudeDeg(from.lon), latitudeDeg(to.lat), longitudeDeg(to.lon));
    distanceNm = g.metres / kMetresPerNm;
    if (azimuthRad != nullptr) { *azimuthRad = azimuthToRadians(g.azimuth1Deg); }
}

GeoPoint DirPosComputation(const GeoPoint& from, double azimuthRad, double distanceNm)
{
    // Without a usable course or distance the point stays where it is.
    if (!std::isfinite(azimuthRad) || !std::isfinite(distanceNm)) { return from; }
    const GeodesicDirect g = geodesicDirectDeg(latitudeDeg(from.lat), longitudeDeg(from.lon), rad2deg(azimuthRad),
                                               distanceNm * kMetresPerNm);
    // deg2nrm turns a value that is not a number into 0, which would silently move the point to
    // the equator or the zero meridian.
    if (!std::isfinite(g.latDeg) || !std::isfinite(g.lonDeg)) { return from; }
    return {deg2nrm(g.lonDeg), deg2nrm(g.latDeg)};
}

GeoPoint DirPosComputation_f(const GeoPoint& from, float azimuthRad, float distanceNm)
{
    return DirPosComputation(from, static_cast<double>(azimuthRad), static_cast<double>(distanceNm));
}

std::int32_t roundNearest(double value)
{
    if (std::isnan(value)) { return 0; }
    const double r = std::round(value);
    // Converting a double outside the 32-bit range is undefined, so both ends are held at the
    // limits first. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(r);
}

// ---------------------------------------------------------------------------

bool geoRectContains(const GeoRect& rect, const GeoPoint& point)
{
    // Latitude is a plain range, while longitude is tested on the circle, so min.lon may be
    // greater than max.lon.
    return point.lat >= rect.min.lat && point.lat <= rect.max.lat &&
        intervalHas(lonInterval(rect), static_cast<std::uint32_t>(point.lon));
}

bool geoRectsIntersect(const GeoRect& a, const GeoRect& b)
{
    return latitudesMeet(a, b) && intervalsMeet(lonInterval(a), lonInterval(b));
}

bool geoRectIncludes(const GeoRect& outer, const GeoRect& inner)
{
    if (inner.min.lat < outer.min.lat || inner.max.lat > outer.max.lat) { return false; }
    const LonInterval o = lonInterval(outer);
    const LonInterval i = lonInterval(inner);
    const std::uint32_t off = i.start - o.start;
    // An inner start inside the outer is not enough: with an outer length of 100, an offset of 60
    // and a length of 50 reach 110 and fail. The 64-bit sum keeps a long inner interval from
    // wrapping to a small number.
    return off <= o.length && std::uint64_t{off} + i.length <= o.length;
}

// ---------------------------------------------------------------------------

void GeoCover::assign(const GeoRect& rect, std::int32_t lowestScale, std::int32_t highestScale)
{
    items_.clear();
    items_.push_back({rect, lowestScale, highestScale});
}

void GeoCover::addRect(const GeoRect& rect, std::int32_t lowestScale, std::int32_t highestScale)
{
    Item item{rect, lowestScale, highestScale};
    bool merged = true;
    // Each merge widens the item, which may then meet rectangles passed over before, so the search
    // starts again from the front. It ends because every merge takes one entry out of the list.
    while (merged) {
        merged = false;
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            // Only rectangles with equal latitudes and scale limits are joined, since only then is
            // the union exactly one rectangle with the same meaning.
            if (it->lowestScale != item.lowestScale || it->highestScale != item.highestScale ||
                it->rect.min.lat != item.rect.min.lat || it->rect.max.lat != item.rect.max.lat) {
                continue;
            }
            const LonInterval a = lonInterval(it->rect);
            const LonInterval b = lonInterval(item.rect);
            LonInterval u{};
            if (!intervalsMeet(a, b) || !intervalUnion(a, b, u)) { continue; }
            // The merged rectangle takes the place of the one held and is
            // then tried against the others.
            item.rect.min.lon = static_cast<EngineUnits>(u.start);
            item.rect.max.lon = static_cast<EngineUnits>(u.start + u.length);
            // Erasing invalidates the iterator, so the inner loop must be left at once.
            items_.erase(it);
            merged = true;
            break;
        }
    }
    items_.push_back(item);
}

void GeoCover::add(const GeoCover& other)
{
    // addRect erases from and appends to the list being walked, so adding a cover to itself has to
    // walk a copy.
    if (&other == this) {
        const std::vector<Item> copy = other.items_;
        for (const Item& i : copy) { addRect(i.rect, i.lowestScale, i.highestScale); }
        return;
    }
    for (const Item& i : other.items_) { addRect(i.rect, i.lowestScale, i.highestScale); }
}

bool GeoCover::bounds(GeoRect& out) const
{
    if (items_.empty()) { return false; }
    GeoRect r = items_.front().rect;
    LonInterval lon = lonInterval(r);
    bool wholeTurn = false;
    for (std::size_t k = 1; k < items_.size(); ++k) {
        const GeoRect& x = items_[k].rect;
        r.min.lat = std::min(r.min.lat, x.min.lat);
        r.max.lat = std::max(r.max.lat, x.max.lat);
        // Once the longitudes go all the way round they cannot grow, but the latitudes of the
        // remaining items still count.
        if (wholeTurn) { continue; }
        const LonInterval b = lonInterval(x);
        // The smaller of the two ways of widening the interval to take b in.
        const std::uint64_t east = std::max<std::uint64_t>(lon.length, std::uint64_t{b.start - lon.start} + b.length);
        // With lon at 0, length 10, and b at 100, length 10, east is 110 while west is nearly a
        // full turn, so the interval grows eastward.
        const std::uint64_t west = std::max<std::uint64_t>(b.length, std::uint64_t{lon.start - b.start} + lon.length);
        if (std::min(east, west) >= kTurn - 1) {
            wholeTurn = true;
        } else if (east <= west) {
            lon.length = static_cast<std::uint32_t>(east);
        } else {
            lon = {b.start, static_cast<std::uint32_t>(west)};
        }
    }
    if (wholeTurn) {
        // From the smallest to the largest value the eastward length is 2^32 - 1, which
        // lonInterval reads as the whole circle.
        r.min.lon = std::numeric_limits<EngineUnits>::min();
        r.max.lon = std::numeric_limits<EngineUnits>::max();
    } else {
        r.min.lon = static_cast<EngineUnits>(lon.start);
        r.max.lon = static_cast<EngineUnits>(lon.start + lon.length);
    }
    out = r;
    return true;
}

bool GeoCover::contains(const GeoPoint& point, std::int32_t scale) const
{
    // One and the same item must match both the scale and the position; an empty cover contains
    // nothing.
    return std::any_of(items_.begin(), items_.end(),
                       [&](const Item& i) { return scaleMatches(i, scale) && geoRectContains(i.rect, point); });
}

bool GeoCover::intersects(const GeoRect& rect, std::int32_t scale) const
{
    return std::any_of(items_.begin(), items_.end(),
                       [&](const Item& i) { return scaleMatches(i, scale) && geoRectsIntersect(i.rect, rect); });
}

// ---------------------------------------------------------------------------

void greatCirclePoints(const GeoPoint& from, const GeoPoint& to, double stepNm, TGeoPolygone& out)
{
    out.clear();
    out.add(from);
    const GeographicLib::GeodesicLine line = GeographicLib::Geodesic::WGS84().InverseLine(
        latitudeDeg(from.lat), longitudeDeg(from.lon), latitudeDeg(to.lat), longitudeDeg(to.lon));
    const double total = line.Distance();
    const double step = stepNm * kMetresPerNm;
    // An unusable step, or a line whose length is not finite, leaves just the two end points.
    if (std::isfinite(step) && step > 0.0 && std::isfinite(total)) {
        // Inner points only: one closer than a millimetre to the end is left
        // to the end point itself.
        for (std::size_t k = 1; out.size() + 1 < kMaxGreatCirclePoints; ++k) {
            // Multiplying instead of adding up steps keeps rounding errors from growing along the
            // line. For 1000 m and a step of 400 m the inner points lie at 400 and 800. The loop
            // condition keeps one place free for the end point.
            const double s = static_cast<double>(k) * step;
            if (s >= total - 1e-3) { break; }
            double lat = 0.0;
            double lon = 0.0;
            line.Position(s, lat, lon);
            out.add({deg2nrm(lon), deg2nrm(lat)});
        }
    }
    out.add(to);
}

// ---------------------------------------------------------------------------

void TMapMetrics::init(std::int32_t kind)
{
    // clear sets the kind to None, so it has to run before the new kind is stored.
    clear();
    kind_ = kind;
}

void TMapMetrics::clear()
{
    kind_ = None;
    point = {};
    pointExtra = {};
    partCounts_.clear();
    points_.clear();
    polylines_.clear();
    chains_.clear();
    points3D_.clear();
    coverMin_ = {};
    coverMax_ = {};
}

namespace {

// Fresh zeroed room for n elements, refused above the metrics' bound.
template <class V>
bool assignBounded(V& v, std::size_t n)
{
    // The bound is tested before the vector is touched, so a refused count leaves the old contents
    // in place.
    if (n > TMapMetrics::kMaxCount) { return false; }
    v.assign(n, typename V::value_type{});
    return true;
}

}  // namespace

bool TMapMetrics::allocateParts(std::size_t parts) { return assignBounded(partCounts_, parts); }

bool TMapMetrics::allocatePoints(std::size_t count) { return assignBounded(points_, count); }

bool TMapMetrics::allocateChains(std::size_t polylines, std::size_t chains)
{
    // Both counts are tested before either vector changes, so a refusal cannot leave one of them
    // new and the other old.
    if (polylines > kMaxCount || chains > kMaxCount) { return false; }
    return assignBounded(polylines_, polylines) && assignBounded(chains_, chains);
}

bool TMapMetrics::allocatePoints3D(std::size_t count) { return assignBounded(points3D_, count); }

bool TMapMetrics::resizePoints3D(std::size_t count)
{
    if (count > kMaxCount) { return false; }
    // Unlike the allocate methods this keeps the points already there, up to the new count.
    points3D_.resize(count);
    return true;
}

void TMapMetrics::freePoints()
{
    // Counts and points go together, since part reads one through the other; 3D points, chains and
    // the kind stay.
    partCounts_.clear();
    points_.clear();
}

void TMapMetrics::addPart(std::span<const MetricsPoint> pts)
{
    // The count must be appended along with the points, because part finds a part by adding up the
    // counts before it.
    partCounts_.push_back(static_cast<std::int32_t>(pts.size()));
    points_.insert(points_.end(), pts.begin(), pts.end());
}

void TMapMetrics::addPart(std::span<const GeoPoint> pts)
{
    partCounts_.push_back(static_cast<std::int32_t>(pts.size()));
    for (const GeoPoint& p : pts) { points_.push_back({p.lon, p.lat}); }
}

std::span<const MetricsPoint> TMapMetrics::part(std::size_t i) const
{
    if (i >= partCounts_.size()) { return {}; }
    std::size_t offset = 0;
    for (std::size_t k = 0; k < i; ++k) {
        // A negative count would turn into a huge offset as an unsigned number, so the part is
        // reported as empty.
        if (partCounts_[k] < 0) { return {}; }
        offset += static_cast<std::size_t>(partCounts_[k]);
    }
    if (partCounts_[i] < 0) { return {}; }
    const auto n = static_cast<std::size_t>(partCounts_[i]);
    // Compared by subtraction so that nothing can overflow. With counts 3 and 4, part 1 has offset
    // 3 and needs 7 points in the store.
    if (offset > points_.size() || n > points_.size() - offset) { return {}; }
    // The span looks straight into points_, so it must not be used after points are added or
    // freed.
    return std::span<const MetricsPoint>(points_).subspan(offset, n);
}

bool TMapMetrics::calcCover()
{
    bool any = false;
    auto take = [&](const MetricsPoint& p) {
        if (!any) {
            // The first point sets both corners; starting from zero would pull the origin into the
            // cover.
            coverMin_ = coverMax_ = p;
            any = true;
            return;
        }
        coverMin_.x = std::min(coverMin_.x, p.x);
        coverMin_.y = std::min(coverMin_.y, p.y);
        coverMax_.x = std::max(coverMax_.x, p.x);
        coverMax_.y = std::max(coverMax_.y, p.y);
    };
    // The single point counts only for the kind Point, while the stored 2D and 3D points count for
    // any kind.
    if (kind_ == Point) { take(point); }
    for (const MetricsPoint& p : points_) { take(p); }
    for (const MetricsPoint3D& p : points3D_) { take(p.point); }
    if (!any) { coverMin_ = coverMax_ = {}; }
    return any;
}

}  // namespace core
