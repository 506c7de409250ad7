/*
 * Decides whether points, segments, rings and rectangles meet, in integer arithmetic so that no
 * rounding settles a close case. The sign of cross() is the base: segmentsIntersect() and
 * pointInRing() use it, and the polygon, area, coverage and geometry tests are built from those
 * two. Bounding boxes are compared first where that can spare the edge-by-edge loops. The
 * functions keep no state between calls.
 */
#include "chartengine/geometry_ops.h"

#include <algorithm>

namespace chartengine::geo {

namespace {

// Positive when b lies left of the direction o to a, negative when right, zero when the three are
// in line: o (0,0), a (4,0), b (2,1) gives 4*1 - 0*2 = 4. The casts widen before subtracting, so
// differences and products are formed in 64 bits.
std::int64_t cross(const GeoPoint& o, const GeoPoint& a, const GeoPoint& b)
{
    return (static_cast<std::int64_t>(a.lon) - o.lon) * (static_cast<std::int64_t>(b.lat) - o.lat) -
        (static_cast<std::int64_t>(a.lat) - o.lat) * (static_cast<std::int64_t>(b.lon) - o.lon);
}

int sign(std::int64_t v) { return (v > 0) - (v < 0); }

// This is a box test, so it answers for the segment itself only once cross() has shown that p is
// in line with a and b.
bool onSegment(const GeoPoint& a, const GeoPoint& b, const GeoPoint& p)
{
    return std::min(a.lon, b.lon) <= p.lon && p.lon <= std::max(a.lon, b.lon) && std::min(a.lat, b.lat) <= p.lat &&
        p.lat <= std::max(a.lat, b.lat);
}

// Does any edge of the ring cross any edge of the polygon?
bool edgesCross(std::span<const GeoPoint> a, std::span<const GeoPoint> b)
{
    if (a.size() < 2 || b.size() < 2) return false;
    const GeoRect bb = boundsOf(b);
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        const GeoRect sb = boundsOf(a.subspan(i, 2));
        if (!rectsIntersect(sb, bb)) continue;
        for (std::size_t j = 0; j + 1 < b.size(); ++j)
            if (segmentsIntersect(a[i], a[i + 1], b[j], b[j + 1])) return true;
        // The chain a is taken as it stands, without joining its ends, while b is closed here when
        // its last point does not repeat its first.
        if (b.front() != b.back() && segmentsIntersect(a[i], a[i + 1], b.back(), b.front())) return true;
    }
    return false;
}

}  // namespace

bool rectsIntersect(const GeoRect& a, const GeoRect& b)
{
    return a.min.lon <= b.max.lon && b.min.lon <= a.max.lon && a.min.lat <= b.max.lat && b.min.lat <= a.max.lat;
}

bool rectContains(const GeoRect& r, const GeoPoint& p)
{
    return r.min.lon <= p.lon && p.lon <= r.max.lon && r.min.lat <= p.lat && p.lat <= r.max.lat;
}

GeoRect boundsOf(std::span<const GeoPoint> points)
{
    if (points.empty()) return {};
    GeoRect r{points.front(), points.front()};
    for (const auto& p : points) {
        r.min.lon = std::min(r.min.lon, p.lon);
        r.min.lat = std::min(r.min.lat, p.lat);
        r.max.lon = std::max(r.max.lon, p.lon);
        r.max.lat = std::max(r.max.lat, p.lat);
    }
    return r;
}

// The segments cross properly when each has its ends strictly on opposite sides of the other. For
// (0,0)-(4,0) and (2,-1)-(2,1) the signs are 1, -1 and -1, 1, so both products are negative. A
// zero sign means an end in line with the other segment, and onSegment() then settles touching and
// overlap.
bool segmentsIntersect(const GeoPoint& a, const GeoPoint& b, const GeoPoint& c, const GeoPoint& d)
{
    const int d1 = sign(cross(c, d, a));
    const int d2 = sign(cross(c, d, b));
    const int d3 = sign(cross(a, b, c));
    const int d4 = sign(cross(a, b, d));
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    if (d1 == 0 && onSegment(c, d, a)) return true;
    if (d2 == 0 && onSegment(c, d, b)) return true;
    if (d3 == 0 && onSegment(a, b, c)) return true;
    if (d4 == 0 && onSegment(a, b, d)) return true;
    return false;
}

bool pointInRing(const GeoPoint& p, std::span<const GeoPoint> ring)
{
    const std::size_t n = ring.size();
    if (n == 0) return false;
    if (n == 1) return ring[0] == p;
    bool inside = false;
    // Starting j at the last point tests the closing edge too. If the ring repeats its first
    // point, that edge has zero length and changes nothing.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const GeoPoint& a = ring[i];
        const GeoPoint& b = ring[j];
        if (cross(a, b, p) == 0 && onSegment(a, b, p)) return true;
        // Comparing with > at both ends makes the edge half-open, so a ray passing through a
        // shared vertex does not count it twice; horizontal edges drop out, which keeps dy
        // non-zero.
        if ((a.lat > p.lat) != (b.lat > p.lat)) {
            // x of the edge at p.lat compared with p.lon, in exact arithmetic
            const std::int64_t dy = static_cast<std::int64_t>(b.lat) - a.lat;
            const std::int64_t lhs = (static_cast<std::int64_t>(p.lon) - a.lon) * dy;
            const std::int64_t rhs =
                (static_cast<std::int64_t>(b.lon) - a.lon) * (static_cast<std::int64_t>(p.lat) - a.lat);
            // Multiplying by dy avoids a division but turns the comparison round when dy is
            // negative. For p (2,2), a (4,4), b (4,0): dy = -4, lhs = 8, rhs = 0, so the edge lies
            // to the right and toggles.
            if (dy > 0 ? lhs < rhs : lhs > rhs) inside = !inside;
        }
    }
    return inside;
}

bool pointInPolygon(const GeoPoint& p, std::span<const GeoPoint> polygon) { return pointInRing(p, polygon); }

bool pointInArea(const GeoPoint& p, const Geometry& area)
{
    bool inside = false;
    for (std::size_t part = 0; part < area.partCount(); ++part) {
        std::span<const GeoPoint> ring(area.points.data() + area.partBegin(part),
                                       area.partEnd(part) - area.partBegin(part));
        if (pointInRing(p, ring)) inside = !inside;
    }
    return inside;
}

bool pointInCoverage(const GeoPoint& p, const CoveragePolygon& polygon)
{
    // Ring 0 is the outer ring and the later ones are holes. Since pointInRing() counts the
    // boundary as inside, a point on a hole's edge is not covered.
    if (polygon.empty() || !pointInRing(p, polygon.front())) return false;
    for (std::size_t i = 1; i < polygon.size(); ++i)
        if (pointInRing(p, polygon[i])) return false;
    return true;
}

bool geometryIntersectsPolygon(const Geometry& g, std::span<const GeoPoint> polygon)
{
    if (polygon.empty() || g.points.empty()) return false;
    const GeoRect pb = boundsOf(polygon);
    if (!rectsIntersect(pb, g.bounds())) return false;
    switch (g.kind) {
    case GeometryKind::Point:
    case GeometryKind::PointSet:
        for (const auto& p : g.points)
            if (rectContains(pb, p) && pointInPolygon(p, polygon)) return true;
        return false;
    case GeometryKind::Line:
    case GeometryKind::Area:
        for (std::size_t part = 0; part < g.partCount(); ++part) {
            std::span<const GeoPoint> line(g.points.data() + g.partBegin(part), g.partEnd(part) - g.partBegin(part));
            if (line.empty()) continue;
            // One point is enough: if no edge crosses the polygon's boundary, the whole part lies
            // on the same side as its first point.
            if (pointInPolygon(line.front(), polygon)) return true;
            if (edgesCross(line, polygon)) return true;
        }
        // The polygon may lie wholly inside the area.
        return g.kind == GeometryKind::Area && pointInArea(polygon.front(), g);
    default: return false;
    }
}

bool rectMeetsCoverage(const GeoRect& r, const std::vector<CoveragePolygon>& coverage)
{
    // The first corner is repeated at the end so that the array forms a closed ring.
    const GeoPoint corners[5] = {r.min, {r.max.lon, r.min.lat}, r.max, {r.min.lon, r.max.lat}, r.min};
    for (const auto& poly : coverage) {
        if (poly.empty()) continue;
        const auto& outer = poly.front();
        if (!rectsIntersect(boundsOf(outer), r)) continue;
        for (const auto& c : corners)
            if (pointInCoverage(c, poly)) return true;
        for (const auto& ring : poly) {
            for (const auto& p : ring)
                if (rectContains(r, p)) return true;
            if (edgesCross(ring, corners)) return true;
        }
    }
    return false;
}

}  // namespace chartengine::geo
