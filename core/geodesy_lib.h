// Geodetic computations and the geometry containers shared with the chart
// engine: great-circle (geodesic) and rhumb-line inverse and direct problems
// on the WGS84 ellipsoid, rectangle covers, point lists and the metrics record
// of a chart object.
//
// Distances are nautical miles (1 NM = 1851.8518 m), azimuths radians from
// true north, clockwise, so that north = cos(azimuth) and east = sin(azimuth).
#pragma once

#include "core/geodesy.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace core {

inline constexpr double kMetresPerNm = 1851.8518;

// --- Degree forms (full double precision, no EngineUnits rounding) --------

struct GeodesicInverse {
    double metres = 0.0;
    double azimuth1Deg = 0.0;  // forward azimuth at the start, (-180, 180]
    double azimuth2Deg = 0.0;  // forward azimuth at the end, (-180, 180]
};

struct GeodesicDirect {
    double latDeg = 0.0;
    double lonDeg = 0.0;       // in [-180, 180]
    double azimuth2Deg = 0.0;  // forward azimuth at the end point
};

GeodesicInverse geodesicInverseDeg(double lat1, double lon1, double lat2, double lon2);
GeodesicDirect geodesicDirectDeg(double lat1, double lon1, double azimuthDeg, double metres);
// Rhumb line: distance and the constant azimuth (azimuth2Deg equals azimuth1Deg).
GeodesicInverse rhumbInverseDeg(double lat1, double lon1, double lat2, double lon2);
GeodesicDirect rhumbDirectDeg(double lat1, double lon1, double azimuthDeg, double metres);

// --- EngineUnits forms used throughout the program ------------------------

// Great-circle distance (NM) and initial azimuth (radians in [0, 2*pi)) from
// `from` to `to`.  `azimuthRad` may be null.
void InvPosComputation(const GeoPoint& from, const GeoPoint& to, double& distanceNm, double* azimuthRad = nullptr);
void InvPosComputation_f(const GeoPoint& from, const GeoPoint& to, float& distanceNm, float* azimuthRad = nullptr);

// The same along the rhumb line (loxodrome).
void RL_InvPosComputation(const GeoPoint& from, const GeoPoint& to, double& distanceNm, double* azimuthRad = nullptr);

// Point reached from `from` along the geodesic of the given initial azimuth
// (radians) after `distanceNm`.  A distance or azimuth that is not a finite
// number leaves the start point.
GeoPoint DirPosComputation(const GeoPoint& from, double azimuthRad, double distanceNm);
GeoPoint DirPosComputation_f(const GeoPoint& from, float azimuthRad, float distanceNm);

// Nearest integer, halves away from zero, saturated to the int32 range; a
// value that is not a number gives 0.  (The geodesy library's `round`.)
std::int32_t roundNearest(double value);

// --- Rectangles ----------------------------------------------------------
//
// A GeoRect holds its west/south corner in `min` and its east/north corner in
// `max`.  A rectangle whose min.lon is greater than its max.lon runs east from
// min.lon across the 180-degree meridian to max.lon.

// The geodesy library's `cross__GeoPoint_GeoRect`: true when the point lies
// inside the rectangle or on its edge.
bool geoRectContains(const GeoRect& rect, const GeoPoint& point);
// `cross__GeoRect_GeoRect`: true when the rectangles share at least a point.
bool geoRectsIntersect(const GeoRect& a, const GeoRect& b);
// `include__GeoRect_GeoRect`: true when `inner` lies wholly inside `outer`.
bool geoRectIncludes(const GeoRect& outer, const GeoRect& inner);

// --- GeoCover: rectangles with scale ranges, used as an area filter --------

inline constexpr std::int32_t kAnyScale = -1;

class GeoCover {
public:
    struct Item {
        GeoRect rect;
        std::int32_t lowestScale = 0;
        std::int32_t highestScale = kAnyScale;  // kAnyScale: no upper limit
        friend bool operator==(const Item&, const Item&) = default;
    };

    // `GeoCover__clear`
    void clear() { items_.clear(); }
    // `GeoCover__asn_GeoRect`: the cover becomes that one rectangle.
    void assign(const GeoRect& rect, std::int32_t lowestScale, std::int32_t highestScale);
    // `GeoCover__add_GeoRect`: adds a rectangle; a rectangle with the same
    // scale range and latitude span whose longitude interval overlaps or
    // touches one already held is merged into it, unless the union would go
    // once round the globe.
    void addRect(const GeoRect& rect, std::int32_t lowestScale = 0, std::int32_t highestScale = kAnyScale);
    // `GeoCover__add_GeoCover`: adds every rectangle of the other cover.
    void add(const GeoCover& other);

    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    const std::vector<Item>& items() const { return items_; }

    // `GeoCover__calc_GeoRect`: the rectangle that holds every rectangle of
    // the cover (latitude span, and longitude from the first rectangle's west
    // edge widened by the others).  False when the cover is empty.
    bool bounds(GeoRect& out) const;

    // True when the scale lies in an item's range and the point (or rectangle)
    // meets that item's rectangle.  Scale kAnyScale matches every item.
    bool contains(const GeoPoint& point, std::int32_t scale = kAnyScale) const;
    bool intersects(const GeoRect& rect, std::int32_t scale = kAnyScale) const;

private:
    std::vector<Item> items_;
};

// --- TGeoPolygone: a growable list of geographic points -------------------

class TGeoPolygone {
public:
    // `TGeoPolygone__add_GeoPoint`
    void add(const GeoPoint& point) { points_.push_back(point); }
    // `TGeoPolygone__clear`
    void clear() { points_.clear(); }

    bool empty() const { return points_.empty(); }
    std::size_t size() const { return points_.size(); }
    const GeoPoint& operator[](std::size_t i) const { return points_[i]; }
    const std::vector<GeoPoint>& points() const { return points_; }
    std::vector<GeoPoint>& points() { return points_; }

private:
    std::vector<GeoPoint> points_;
};

// The geodesy library's `getOrtodromia_GeoPoint_GeoPoint`: fills `out` (after
// clearing it) with the points of the great circle from `from` to `to`, one
// every `stepNm`, the start first and the end last.  A step that is not
// positive gives only the two ends; at most kMaxGreatCirclePoints are made.
inline constexpr std::size_t kMaxGreatCirclePoints = 100000;
void greatCirclePoints(const GeoPoint& from, const GeoPoint& to, double stepNm, TGeoPolygone& out);

// --- TMapMetrics: the geometry of one chart object ------------------------
//
// Filled by the chart engine with an object's metrics (screen or geographic
// coordinates, as the filler says) or by the program with its own polygons.
// Polylines and areas keep the points of all parts in one run, part after
// part, with one point count per part.

struct MetricsPoint {
    std::int32_t x = 0;  // longitude for geographic metrics
    std::int32_t y = 0;  // latitude for geographic metrics
    friend bool operator==(const MetricsPoint&, const MetricsPoint&) = default;
};

using MetricsExtra = std::array<std::uint8_t, 8>;

// One entry of a point set (kind 6): a point and 8 bytes of extra data.
struct MetricsPoint3D {
    MetricsPoint point;
    MetricsExtra extra{};
};

// One chain of a polyline: its points, flags, the id of the edge it came from
// and 8 bytes of extra data.
struct MetricsChain {
    std::int32_t pointCount = 0;
    std::int32_t flags = 0;
    std::array<std::uint8_t, 16> edgeId{};
    MetricsExtra extra{};
};

// One polyline (or polygon) descriptor: its chains, a run of `chainCount`
// entries of `chains()` starting at `firstChain`.
struct MetricsPolyline {
    std::int32_t chainCount = 0;
    std::int32_t firstChain = 0;
};

class TMapMetrics {
public:
    enum Kind : std::int32_t {
        None = 0,
        Point = 1,
        Line = 2,
        Area = 3,
        PointSet = 6,
    };

    // Upper bound of any one allocation, a guard against damaged counts.
    static constexpr std::size_t kMaxCount = std::size_t{1} << 24;

    // `TMapMetrics__init`: an empty record of that kind.
    void init(std::int32_t kind);
    // `TMapMetrics__clear`: frees everything, kind 0.
    void clear();

    std::int32_t kind() const { return kind_; }
    void setKind(std::int32_t kind) { kind_ = kind; }

    // A point result (kind 1) with its extra data.
    MetricsPoint point{};
    MetricsExtra pointExtra{};

    // `new_PMM_PolyPoints`: room for `parts` point counts (all 0).
    bool allocateParts(std::size_t parts);
    // `new_PMM_Points`: room for `count` points (all zero).
    bool allocatePoints(std::size_t count);
    // `new_PMM_PolyChains`: room for the descriptors and chain records.
    bool allocateChains(std::size_t polylines, std::size_t chains);
    // `new_PMM_3DPoints`: room for a point set.
    bool allocatePoints3D(std::size_t count);
    // `TMapMetrics__realloc` of a point set: shrinks or grows it.
    bool resizePoints3D(std::size_t count);
    // `del_PMM_Points`, `del_PMM_PolyChains`, `del_PMM_3DPoints`
    void freePoints();
    void freeChains()
    {
        polylines_.clear();
        chains_.clear();
    }
    void freePoints3D() { points3D_.clear(); }

    // Appends one part with its points (a program-built polygon or line).
    void addPart(std::span<const MetricsPoint> points);
    void addPart(std::span<const GeoPoint> points);

    std::size_t partCount() const { return partCounts_.size(); }
    std::vector<std::int32_t>& partCounts() { return partCounts_; }
    const std::vector<std::int32_t>& partCounts() const { return partCounts_; }
    std::vector<MetricsPoint>& points() { return points_; }
    const std::vector<MetricsPoint>& points() const { return points_; }
    std::vector<MetricsPolyline>& polylines() { return polylines_; }
    const std::vector<MetricsPolyline>& polylines() const { return polylines_; }
    std::vector<MetricsChain>& chains() { return chains_; }
    const std::vector<MetricsChain>& chains() const { return chains_; }
    std::vector<MetricsPoint3D>& points3D() { return points3D_; }
    const std::vector<MetricsPoint3D>& points3D() const { return points3D_; }

    // The points of part i; empty when i or the counts do not fit the points.
    std::span<const MetricsPoint> part(std::size_t i) const;

    // `TMapMetrics__calcCover`: the bounding box of every point held (the
    // point of kind 1, the points of the parts, the point set).  False when
    // there is no point.
    bool calcCover();
    const MetricsPoint& coverMin() const { return coverMin_; }
    const MetricsPoint& coverMax() const { return coverMax_; }

private:
    std::int32_t kind_ = None;
    std::vector<std::int32_t> partCounts_;
    std::vector<MetricsPoint> points_;
    std::vector<MetricsPolyline> polylines_;
    std::vector<MetricsChain> chains_;
    std::vector<MetricsPoint3D> points3D_;
    MetricsPoint coverMin_{};
    MetricsPoint coverMax_{};
};

}  // namespace core
