// The depth look-ups of the S-52 rules: the depth areas at a point (the
// least depth there, for the rules of dangers and soundings), the datasets
// drawn with their contours and depth areas, and the safety contour's runs
// along the edges deep areas share with shallow ones, with what one drawing
// keeps of them for the next.  The rules' driver (symbolization.cpp) uses
// them; nothing else does.
#pragma once

#include "chartengine/portrayal/symbolization.h"

#include <QPolygon>
#include <QRegion>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace chartengine {

struct DepthIndex {
    // The edges of an area's rings by bands of latitude, made on the area's
    // first look-up: a look-up crosses only the edges of its band.  Kept
    // between drawings for the records the engine never changes.  The
    // threads a drawing's rules run on look up at once: the first makes
    // them, the others wait for it.
    struct Bands {
        struct Edge {
            double xi, yi, xj, yj;
        };
        std::vector<std::uint32_t> bandStarts;
        std::vector<Edge> edges;
        double bandY0 = 0, bandH = 1;
        std::once_flag made;
    };
    struct Area {
        GeoRect box;
        const Geometry* geometry;
        double drval1;
        std::shared_ptr<Bands> bands;
    };
    std::vector<Area> areas;

    static void makeBands(const Geometry& g, Bands& a)
    {
        double y0 = 0, y1 = 0;
        std::size_t n = 0;
        bool first = true;
        for (std::size_t part = 0; part < g.partCount(); ++part) {
            const std::size_t b = g.partBegin(part), e = g.partEnd(part);
            if (e - b < 3) continue;
            n += e - b;
            for (std::size_t i = b; i < e; ++i) {
                const double y = g.points[i].lat;
                y0 = first ? y : std::min(y0, y);
                y1 = first ? y : std::max(y1, y);
                first = false;
            }
        }
        const std::size_t bands = std::clamp<std::size_t>(n / 16, 1, 256);
        a.bandY0 = y0;
        a.bandH = std::max(1.0, (y1 - y0) / double(bands));
        auto bandOf = [&](double y) {
            return std::min<std::size_t>(bands - 1, static_cast<std::size_t>(std::max(0.0, (y - a.bandY0) / a.bandH)));
        };
        // Two passes: count the edges of each band, then place them.
        std::vector<std::uint32_t> count(bands + 1, 0);
        auto forEachEdge = [&](auto&& visit) {
            for (std::size_t part = 0; part < g.partCount(); ++part) {
                const std::size_t b = g.partBegin(part), e = g.partEnd(part);
                if (e - b < 3) continue;
                for (std::size_t i = b, j = e - 1; i < e; j = i++) {
                    const double xi = g.points[i].lon, yi = g.points[i].lat;
                    const double xj = g.points[j].lon, yj = g.points[j].lat;
                    visit(Bands::Edge{xi, yi, xj, yj}, bandOf(std::min(yi, yj)), bandOf(std::max(yi, yj)));
                }
            }
        };
        forEachEdge([&](const Bands::Edge&, std::size_t lo, std::size_t hi) {
            for (std::size_t k = lo; k <= hi; ++k) ++count[k + 1];
        });
        for (std::size_t k = 1; k <= bands; ++k) count[k] += count[k - 1];
        a.edges.resize(count[bands]);
        std::vector<std::uint32_t> next(count.begin(), count.end() - 1);
        forEachEdge([&](const Bands::Edge& edge, std::size_t lo, std::size_t hi) {
            for (std::size_t k = lo; k <= hi; ++k) a.edges[next[k]++] = edge;
        });
        a.bandStarts = std::move(count);
    }

    // Whether the point lies inside the area's rings (even-odd): the same
    // crossings as a walk over every edge, since an edge outside the point's
    // band of latitude never crosses its parallel.
    static bool inside(const Area& area, const GeoPoint& p)
    {
        std::call_once(area.bands->made, [&] { makeBands(*area.geometry, *area.bands); });
        const Bands& a = *area.bands;
        const std::size_t bands = a.bandStarts.size() - 1;
        if (a.edges.empty()) return false;
        const double px = p.lon, py = p.lat;
        const std::size_t k =
            std::min<std::size_t>(bands - 1, static_cast<std::size_t>(std::max(0.0, (py - a.bandY0) / a.bandH)));
        bool in = false;
        for (std::uint32_t m = a.bandStarts[k]; m < a.bandStarts[k + 1]; ++m) {
            const Bands::Edge& e = a.edges[m];
            const double xi = e.xi, yi = e.yi, xj = e.xj, yj = e.yj;
            if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
    }
    // A grid of buckets over the areas' extent, each listing the areas whose
    // box meets it (in the areas' order): a look-up tests only the areas of
    // its bucket.  The lists lie one after the other in `members`, bucket k
    // from bucketStarts[k] to bucketStarts[k + 1].
    static constexpr int kGrid = 64;
    std::int64_t x0 = 0, y0 = 0, cellW = 1, cellH = 1;
    std::vector<std::uint32_t> bucketStarts, members;

    void index()
    {
        bucketStarts.clear();
        members.clear();
        if (areas.empty()) return;
        std::int64_t x1 = areas[0].box.max.lon, y1 = areas[0].box.max.lat;
        x0 = areas[0].box.min.lon;
        y0 = areas[0].box.min.lat;
        for (const auto& a : areas) {
            x0 = std::min<std::int64_t>(x0, a.box.min.lon);
            y0 = std::min<std::int64_t>(y0, a.box.min.lat);
            x1 = std::max<std::int64_t>(x1, a.box.max.lon);
            y1 = std::max<std::int64_t>(y1, a.box.max.lat);
        }
        cellW = std::max<std::int64_t>(1, (x1 - x0) / kGrid + 1);
        cellH = std::max<std::int64_t>(1, (y1 - y0) / kGrid + 1);
        // Two passes: count the members of each bucket, then place them.
        const auto forEachCell = [&](auto&& visit) {
            for (std::size_t i = 0; i < areas.size(); ++i) {
                const auto& b = areas[i].box;
                const int cx0 = cellX(b.min.lon), cx1 = cellX(b.max.lon), cy0 = cellY(b.min.lat),
                          cy1 = cellY(b.max.lat);
                for (int y = cy0; y <= cy1; ++y)
                    for (int x = cx0; x <= cx1; ++x) visit(std::size_t(y * kGrid + x), static_cast<std::uint32_t>(i));
            }
        };
        bucketStarts.assign(std::size_t(kGrid * kGrid) + 1, 0);
        forEachCell([&](std::size_t cell, std::uint32_t) { ++bucketStarts[cell + 1]; });
        for (std::size_t k = 1; k < bucketStarts.size(); ++k) bucketStarts[k] += bucketStarts[k - 1];
        members.resize(bucketStarts.back());
        std::vector<std::uint32_t> next(bucketStarts.begin(), bucketStarts.end() - 1);
        forEachCell([&](std::size_t cell, std::uint32_t i) { members[next[cell]++] = i; });
    }
    int cellX(std::int64_t lon) const { return int(std::clamp<std::int64_t>((lon - x0) / cellW, 0, kGrid - 1)); }
    int cellY(std::int64_t lat) const { return int(std::clamp<std::int64_t>((lat - y0) / cellH, 0, kGrid - 1)); }

    double at(const GeoPoint& p) const
    {
        double best = NAN;
        if (bucketStarts.empty()) return best;
        const std::size_t cell = std::size_t(cellY(p.lat) * kGrid + cellX(p.lon));
        for (std::uint32_t m = bucketStarts[cell]; m < bucketStarts[cell + 1]; ++m) {
            const std::uint32_t i = members[m];
            const Area& a = areas[i];
            if (p.lon < a.box.min.lon || p.lon > a.box.max.lon || p.lat < a.box.min.lat || p.lat > a.box.max.lat)
                continue;
            if (!inside(a, p)) continue;
            if (std::isnan(best) || a.drval1 < best) best = a.drval1;
        }
        return best;
    }
};

struct DatasetDrawn {
    GeoDatabasePtr database;
    DatasetInfo info;
    std::string key;                                          // name and database
    std::set<double> contours;                                // depth contour values and least depths of depth areas
    std::vector<std::pair<GeoObjectPtr, double>> depthAreas;  // with DRVAL1
};

inline std::int64_t packPoint(const GeoPoint& p)
{
    return (std::int64_t{p.lon} << 32) ^ std::int64_t{static_cast<std::uint32_t>(p.lat)};
}

// A run of the safety contour: consecutive points of a depth area (its
// index in the dataset's depth areas).
struct EdgeRun {
    std::size_t area;
    std::size_t begin, count;
};

class EdgeSet;
class EdgeIndex;

// What one drawing keeps for the next of the same symbolization, for the
// records the engine never changes (objects that keep their northings): the
// depth areas' bands of latitude, edges and safety contour runs;
// and the regions made of the datasets' coverage rings, by their corners in
// whole pixels (a turned view's region has a rectangle per row, costly to
// make).  Entries a drawing does not use are dropped at its end.
struct Symbolization::KeptState {
    struct KeptBands {
        GeoObjectPtr object;  // holds the geometry the key points at
        std::shared_ptr<DepthIndex::Bands> bands;
    };
    std::unordered_map<const Geometry*, KeptBands> bands;
    // A depth area's box and, made when first needed, its edges: as a set
    // (when it is shallow) and with the index of each edge's second point
    // (when it is deep).
    struct KeptEdges {
        GeoObjectPtr object;  // holds the geometry the key points at
        GeoRect box;
        std::shared_ptr<const EdgeSet> edges;
        std::shared_ptr<const EdgeIndex> index;
    };
    // A deep area's safety contour runs (first point and count), with the
    // shallow areas whose boxes met its own (by geometry, in address order;
    // no other area can share an edge with it) and the edges it shares with
    // each (the index of each edge's second point; none when null).
    struct KeptAreaRuns {
        GeoObjectPtr object;
        std::vector<const Geometry*> shallow;
        std::vector<GeoObjectPtr> shallowObjects;  // hold the geometries
        std::vector<std::shared_ptr<const std::vector<std::uint32_t>>> shared;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    };
    // A dataset's safety contour: its depth areas and the contour it was
    // made for, its runs, and what each area kept.
    struct KeptSafety {
        double contour = 0;
        std::vector<const Geometry*> areas;  // the dataset's depth areas, in order
        std::vector<double> drval1;
        std::vector<EdgeRun> runs;
        std::unordered_map<const Geometry*, KeptEdges> depthEdges;
        std::unordered_map<const Geometry*, std::shared_ptr<const KeptAreaRuns>> areaRuns;
    };
    std::unordered_map<std::string, std::shared_ptr<const KeptSafety>> safety;  // by dataset and database
    std::vector<std::pair<QPolygon, QRegion>> regions;
};

// The safety contour runs of a dataset.  An edge a deep area shares with a
// shallow one has its two ends in both areas' boxes, so a deep area's runs
// depend only on it and the shallow areas whose boxes meet its own: a deep
// area with the same such areas as in the last drawing takes its runs
// again, another one looks only at those areas' edges.  The runs come in
// the same order as from the whole walk: each area's in its parts' order,
// the areas in the dataset's order.  The dataset's runs are taken whole
// when its depth areas and the contour are those of the last drawing.
std::vector<EdgeRun> keptSafetyEdges(const DatasetDrawn& d, double contour, const std::string& key,
                                     const Symbolization::KeptState* lastState, Symbolization::KeptState& nextState);

}  // namespace chartengine
