// The geometry clipper: a geometry read through the CMetrics interfaces is
// projected to screen points with the chart projection and cut to a cover of
// geographic rectangles (the visible chart), giving polylines or polygons
// made of chains (runs of points from one edge, or from the window).
//
// Points and soundings (kind 6) keep what lies inside the cover.
// Lines: Cohen-Sutherland per segment.  Areas: a re-entrant four-stage
// Sutherland-Hodgman clipper (y >= y min, x <= x max, y <= y max,
// x >= x min), each ring one polygon, closed along the window.  Screen
// points are int32 (x east, y north, from the projection's plane pixels);
// crossing points are computed from 64-bit differences and rounded.  The
// point buffer is on the heap and grows in steps of 256 points up to the
// clipper's capacity; going past it ends the clip with E_OUTOFMEMORY.  The
// projection wraps longitudes about its centre, so an edge across the
// 180-degree meridian near the view comes out in one piece.
//
// A clipper keeps nothing between calls; it runs on its caller's thread with
// that thread's projection.
#pragma once

#include "chartengine/projection.h"
#include "core/geodesy_lib.h"
#include "manualupdates/geo_object_model.h"

#include <array>
#include <cstdint>
#include <vector>

namespace manualupdates {

struct ScreenPoint {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// Chain flags.
inline constexpr std::int32_t kChainBackwards = 0x01;   // points against the edge's stored order
inline constexpr std::int32_t kChainRingMarked = 0x02;  // the ring's first edge carries flag 0x02
inline constexpr std::int32_t kChainOutside = 0x04;     // edge flag 0x04, an edge outside, or the window
inline constexpr std::int32_t kChainEdge8 = 0x08;       // edge flag 0x08
inline constexpr std::int32_t kChainFirst = 0x10;       // the first chain of its polygon

struct ClipChain {
    std::int32_t count = 0;
    std::int32_t flags = 0;
    std::array<std::uint8_t, 8> extra{};
    chartengine::ObjectId id;  // zero for a chain along the window
    friend bool operator==(const ClipChain&, const ClipChain&) = default;
};

// The clipped geometry: a point, or polylines (polygons for areas) each with
// its point count and chains, and all points polyline after polyline.
struct TMapMetrics {
    std::uint32_t kind = 0;
    bool hasPoint = false;
    ScreenPoint point;
    std::array<std::uint8_t, 8> pointExtra{};
    std::vector<std::int32_t> counts;
    std::vector<std::vector<ClipChain>> chains;
    std::vector<ScreenPoint> points;
    // Three-dimensional points (kind 6: soundings): the screen point and the
    // point's 8 extra bytes, for the points inside the cover.
    struct Point3D {
        ScreenPoint point;
        std::array<std::uint8_t, 8> extra{};
        friend bool operator==(const Point3D&, const Point3D&) = default;
    };
    std::vector<Point3D> points3d;

    void clear() { *this = TMapMetrics{}; }
};

inline constexpr chartengine::HRESULT E_UNEXPECTED = static_cast<chartengine::HRESULT>(0x8000FFFFu);

class CGeoClipper {
public:
    static constexpr std::uint32_t kNoThinning = 0x10;

    // `capacity` in points (SIZE_MAX: grows as needed); `tolerance` in screen
    // units for thinning out inner points.
    CGeoClipper(std::uint32_t options = 0, std::int32_t tolerance = 0, std::size_t capacity = SIZE_MAX);

    // 0 when something is visible, 1 when nothing is, a failure otherwise.
    chartengine::HRESULT Clip(const chartengine::IGeoProjection& projection, const core::GeoCover& cover,
                              CMetrics& metrics, TMapMetrics& out);

private:
    struct Window {
        std::int32_t xmin = -1, ymin = -1, xmax = -1, ymax = -1;
    };

    void setClipRect(const chartengine::IGeoProjection& projection, const chartengine::GeoRect& rect);
    std::vector<ScreenPoint> projectEdge(const chartengine::IGeoProjection& projection, CEdge& edge, bool thin);
    void clipLines(const chartengine::IGeoProjection& projection, CMetrics& metrics);
    void clipAreas(const chartengine::IGeoProjection& projection, CMetrics& metrics);
    void clipRing(const chartengine::IGeoProjection& projection, CRing& ring);
    void windowPolygon();

    void append(const ScreenPoint& p);
    void emitPoint(const ScreenPoint& p);
    void feed(int stage, const ScreenPoint& p);
    void closeStage(int stage);
    void resetStages();
    bool inside(int stage, const ScreenPoint& p) const;
    ScreenPoint crossing(int stage, const ScreenPoint& a, const ScreenPoint& b) const;
    void endPolyline(std::size_t start);
    void addChain(std::int32_t count, std::int32_t flags, CEdge* edge);
    chartengine::HRESULT fill(TMapMetrics& out);

    std::uint32_t options_;
    std::int32_t tolerance_;
    std::size_t capacity_;
    std::array<bool, 4> firstPending_{true, true, true, true};
    std::array<ScreenPoint, 4> first_{};
    std::array<ScreenPoint, 4> previous_{};
    std::size_t polygonStart_ = 0;
    std::vector<ScreenPoint> buffer_;
    std::vector<std::int32_t> polylines_;
    std::vector<ClipChain> chains_;
    Window window_;
    chartengine::GeoRect clipRect_;
};

// Clips a metrics entry; without a clipper one is made whose buffer holds
// the estimate of the entry's size (two points per unit up to 511 units,
// one and a half beyond), so output beyond it ends with E_OUTOFMEMORY.
chartengine::HRESULT ClipMetrics(IntGeoObject::CMetricsEntry& metrics, const chartengine::IGeoProjection& projection,
                                 const core::GeoCover& cover, TMapMetrics& out, std::int32_t tolerance,
                                 CGeoClipper* clipper = nullptr);

}  // namespace manualupdates
