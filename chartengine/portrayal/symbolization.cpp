#include "chartengine/portrayal/symbolization.h"

#include "chartengine/portrayal/pixel_mapper.h"
#include "chartengine/portrayal/s57_codes.h"
#include "chartengine/portrayal/band_pool.h"
#include "chartengine/portrayal/elapsed.h"
#include "chartengine/portrayal/span_fill.h"
#include "chartengine/usable_processors.h"

#include <QPainterPath>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <memory>
#include <thread>
#include <set>
#include <unordered_map>

namespace chartengine {

namespace {

using Clock = std::chrono::steady_clock;

// ---- display categories ----

struct CategoryMap {
    std::map<std::int32_t, std::int32_t> bits;  // class -> geometry bits
};
std::mutex gCategoryMutex;
std::map<std::uint32_t, CategoryMap>& categories()
{
    static std::map<std::uint32_t, CategoryMap> m;
    return m;
}
std::uint32_t gNextHandle = 0x1000;

std::int32_t geometryBit(GeometryKind kind)
{
    switch (kind) {
    case GeometryKind::Point: return 2;
    case GeometryKind::Line: return 4;
    case GeometryKind::Area: return 8;
    case GeometryKind::PointSet: return 64;
    default: return 1;
    }
}

// ---- depth areas at a point ----

struct DepthIndex {
    // The edges of an area's rings by bands of latitude, made on the area's
    // first look-up: a look-up crosses only the edges of its band.  Kept
    // between drawings for the records the engine never changes.
    struct Bands {
        struct Edge {
            double xi, yi, xj, yj;
        };
        std::vector<std::uint32_t> bandStarts;  // empty: not made yet
        std::vector<Edge> edges;
        double bandY0 = 0, bandH = 1;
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
        const Bands& a = *area.bands;
        if (a.bandStarts.empty()) makeBands(*area.geometry, *area.bands);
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

// An edge between two vertices, the same whichever way it is walked.
struct Edge {
    std::int64_t a, b;
};
inline std::int64_t packPoint(const GeoPoint& p)
{
    return (std::int64_t{p.lon} << 32) ^ std::int64_t{static_cast<std::uint32_t>(p.lat)};
}

// Do two records of a dataset draw alike (all the drawing reads of them)?
bool sameDrawing(const DatasetInfo& a, const DatasetInfo& b)
{
    return a.key == b.key && a.name == b.name && a.edition == b.edition && a.updateNumber == b.updateNumber &&
        a.updateDate == b.updateDate && a.issueDate == b.issueDate && a.compilationScale == b.compilationScale &&
        a.scale == b.scale && a.level == b.level && a.notUsable == b.notUsable && a.cancelState == b.cancelState &&
        a.bounds == b.bounds && a.coverage == b.coverage;
}
inline Edge edgeOf(const GeoPoint& p, const GeoPoint& q)
{
    const std::int64_t a = packPoint(p), b = packPoint(q);
    return a < b ? Edge{a, b} : Edge{b, a};
}

inline std::size_t edgeHash(const Edge& e)
{
    std::uint64_t h = static_cast<std::uint64_t>(e.a) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(e.b) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h ^ (h >> 31));
}

// A set of edges (open addressing, linear probing): built once per drawing
// and asked once per edge of the deep areas.
class EdgeSet {
public:
    explicit EdgeSet(std::size_t expected)
    {
        std::size_t n = 16;
        while (n < expected * 2) n *= 2;
        slots_.assign(n, Edge{kEmpty, kEmpty});
        mask_ = n - 1;
    }
    void insert(const Edge& e)
    {
        if (isEmptyKey(e)) {
            size_ += !holdsEmptyKey_;
            holdsEmptyKey_ = true;
            return;
        }
        for (std::size_t i = slotOf(e);; i = (i + 1) & mask_) {
            Edge& s = slots_[i];
            if (s.a == e.a && s.b == e.b) return;
            if (s.a == kEmpty && s.b == kEmpty) {
                s = e;
                ++size_;
                return;
            }
        }
    }
    bool contains(const Edge& e) const
    {
        if (isEmptyKey(e)) return holdsEmptyKey_;
        for (std::size_t i = slotOf(e);; i = (i + 1) & mask_) {
            const Edge& s = slots_[i];
            if (s.a == e.a && s.b == e.b) return true;
            if (s.a == kEmpty && s.b == kEmpty) return false;
        }
    }
    std::size_t size() const { return size_; }

private:
    // Free slots hold this pair; the one edge that has it (the degenerate
    // edge of the point at 180 degrees west on the equator) is kept aside.
    static constexpr std::int64_t kEmpty = INT64_MIN;
    static bool isEmptyKey(const Edge& e) { return e.a == kEmpty && e.b == kEmpty; }
    bool holdsEmptyKey_ = false;
    std::size_t slotOf(const Edge& e) const { return edgeHash(e) & mask_; }
    std::vector<Edge> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

// The edges of an area's parts with the index of each edge's second point
// (open addressing, linear probing; an edge met twice has a slot each).
class EdgeIndex {
public:
    explicit EdgeIndex(const Geometry& g)
    {
        std::size_t n = 16;
        while (n < g.points.size() * 2) n *= 2;
        slots_.assign(n, Slot{kEmpty, kEmpty, 0});
        mask_ = n - 1;
        for (std::size_t part = 0; part < g.partCount(); ++part)
            for (std::size_t i = g.partBegin(part) + 1; i < g.partEnd(part); ++i) {
                const Edge e = edgeOf(g.points[i - 1], g.points[i]);
                const auto index = static_cast<std::uint32_t>(i);
                if (e.a == kEmpty && e.b == kEmpty) {
                    emptyKey_.push_back(index);
                    continue;
                }
                std::size_t k = slotOf(e);
                while (slots_[k].a != kEmpty || slots_[k].b != kEmpty) k = (k + 1) & mask_;
                slots_[k] = Slot{e.a, e.b, index};
            }
    }
    // Each index of the edge.
    template <typename Visit>
    void find(const Edge& e, Visit&& visit) const
    {
        if (e.a == kEmpty && e.b == kEmpty) {
            for (std::uint32_t i : emptyKey_) visit(i);
            return;
        }
        for (std::size_t k = slotOf(e);; k = (k + 1) & mask_) {
            const Slot& s = slots_[k];
            if (s.a == e.a && s.b == e.b)
                visit(s.index);
            else if (s.a == kEmpty && s.b == kEmpty)
                return;
        }
    }

private:
    static constexpr std::int64_t kEmpty = INT64_MIN;
    struct Slot {
        std::int64_t a, b;
        std::uint32_t index;
    };
    std::size_t slotOf(const Edge& e) const { return edgeHash(e) & mask_; }
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> emptyKey_;
    std::size_t mask_ = 0;
};

// A run of the safety contour: consecutive points of a depth area (its
// index in the dataset's depth areas).
struct EdgeRun {
    std::size_t area;
    std::size_t begin, count;
};

// The runs of a deep area's parts along the edges that `shared` holds, in
// the order of its parts and points.
template <typename Shared>
void runsAlong(const Geometry& g, std::size_t area, Shared&& shared, std::vector<EdgeRun>& out)
{
    for (std::size_t part = 0; part < g.partCount(); ++part) {
        EdgeRun run{area, 0, 0};
        for (std::size_t i = g.partBegin(part) + 1; i < g.partEnd(part); ++i) {
            if (shared(g.points[i - 1], g.points[i])) {
                if (run.count == 0) {
                    run.begin = i - 1;
                    run.count = 1;
                }
                ++run.count;
            } else if (run.count != 0) {
                out.push_back(run);
                run.count = 0;
            }
        }
        if (run.count != 0) out.push_back(run);
    }
}

// The edges of an area's parts.
std::shared_ptr<const EdgeSet> edgesOf(const Geometry& g)
{
    auto set = std::make_shared<EdgeSet>(g.points.size());
    for (std::size_t part = 0; part < g.partCount(); ++part)
        for (std::size_t i = g.partBegin(part) + 1; i < g.partEnd(part); ++i)
            set->insert(edgeOf(g.points[i - 1], g.points[i]));
    return set;
}

// The safety contour along the depth areas: every edge that a depth area
// not shallower than the contour shares with a shallower one.
std::vector<EdgeRun> safetyEdges(const DatasetDrawn& d, double contour)
{
    std::size_t count = 0;
    for (const auto& [o, drval1] : d.depthAreas)
        if (drval1 < contour) count += o->geometry().points.size();
    std::vector<EdgeRun> out;
    if (count == 0) return out;
    // The edges of the shallow areas.
    EdgeSet shallow(count);
    for (const auto& [o, drval1] : d.depthAreas) {
        if (!(drval1 < contour)) continue;
        const Geometry& g = o->geometry();
        for (std::size_t part = 0; part < g.partCount(); ++part)
            for (std::size_t i = g.partBegin(part) + 1; i < g.partEnd(part); ++i)
                shallow.insert(edgeOf(g.points[i - 1], g.points[i]));
    }
    if (shallow.size() == 0) return out;
    for (std::size_t a = 0; a < d.depthAreas.size(); ++a) {
        const auto& [o, drval1] = d.depthAreas[a];
        if (drval1 < contour) continue;
        runsAlong(
            o->geometry(), a, [&](const GeoPoint& p, const GeoPoint& q) { return shallow.contains(edgeOf(p, q)); },
            out);
    }
    return out;
}

}  // namespace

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

// The last drawing's items whole, with what they were made from besides the
// rules' values and the mapping (the kept geometries' state): the objects in
// the order the queries gave them (their geometries, datasets and display
// groups) and the datasets drawn with their ranks and safety contours.  A
// drawing of the same objects, datasets and values in the same place takes
// them whole: no rule runs, nor the safety contour, thinning or overscale.
struct Symbolization::KeptScene {
    MappedGeometryCache::State state;
    std::size_t rankBase = 0;
    struct Drawn {
        const Geometry* geometry = nullptr;
        std::size_t dataset = 0;
        std::uint32_t group = 0;
        bool allCategories = false;
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };
    std::vector<Drawn> drawn;
    std::vector<GeoObjectPtr> objects;  // hold the geometries
    struct Set {
        const IGeoDatabase* database = nullptr;
        DatasetInfo info;
        double safety = -1;
        std::size_t rank = 0;
    };
    std::vector<Set> datasets;
    std::size_t portrayed = 0;  // objects the rules were asked about
    std::uint64_t stamp = 0;    // of the list the items were handed out in
};

namespace {

// The stamp of the next list of items kept whole (0 stamps none).
std::atomic<std::uint64_t> gNextStamp{1};

inline bool boxesMeet(const GeoRect& a, const GeoRect& b)
{
    return a.min.lon <= b.max.lon && b.min.lon <= a.max.lon && a.min.lat <= b.max.lat && b.min.lat <= a.max.lat;
}

// The safety contour runs of a dataset.  An edge a deep area shares with a
// shallow one has its two ends in both areas' boxes, so a deep area's runs
// depend only on it and the shallow areas whose boxes meet its own: a deep
// area with the same such areas as in the last drawing takes its runs
// again, another one looks only at those areas' edges.  The runs come in
// the same order as from the whole walk: each area's in its parts' order,
// the areas in the dataset's order.  The dataset's runs are taken whole
// when its depth areas and the contour are those of the last drawing.
std::vector<EdgeRun> keptSafetyEdges(const DatasetDrawn& d, double contour, const std::string& key,
                                     const Symbolization::KeptState* lastState, Symbolization::KeptState& nextState)
{
    bool keepable = true;
    for (const auto& [o, drval1] : d.depthAreas) keepable = keepable && unchanging(*o);
    if (!keepable) return safetyEdges(d, contour);
    using KeptState = Symbolization::KeptState;
    const KeptState::KeptSafety* last = nullptr;
    if (lastState)
        if (const auto it = lastState->safety.find(key); it != lastState->safety.end()) last = it->second.get();
    if (last && last->contour == contour && last->areas.size() == d.depthAreas.size()) {
        bool same = true;
        for (std::size_t i = 0; same && i < last->areas.size(); ++i)
            same = last->areas[i] == &d.depthAreas[i].first->geometry() && last->drval1[i] == d.depthAreas[i].second;
        if (same) {
            nextState.safety[key] = lastState->safety.at(key);
            return last->runs;
        }
    }
    auto kept = std::make_shared<KeptState::KeptSafety>();
    KeptState::KeptSafety& next = *kept;
    next.contour = contour;
    for (const auto& [o, drval1] : d.depthAreas) {
        next.areas.push_back(&o->geometry());
        next.drval1.push_back(drval1);
    }
    nextState.safety[key] = kept;
    std::vector<EdgeRun>& out = next.runs;
    // Each depth area's kept box and edges.
    std::vector<KeptState::KeptEdges*> areas(d.depthAreas.size());
    std::vector<std::size_t> shallow;
    for (std::size_t a = 0; a < d.depthAreas.size(); ++a) {
        const auto& [o, drval1] = d.depthAreas[a];
        const Geometry* g = &o->geometry();
        auto [it, made] = next.depthEdges.try_emplace(g);
        if (made) {
            const KeptState::KeptEdges* was = nullptr;
            if (last)
                if (auto k = last->depthEdges.find(g); k != last->depthEdges.end()) was = &k->second;
            it->second = was ? *was : KeptState::KeptEdges{o, g->bounds(), nullptr, nullptr};
        }
        areas[a] = &it->second;
        if (drval1 < contour) shallow.push_back(a);
    }
    if (shallow.empty()) return out;
    // A grid of buckets over the shallow areas' boxes.
    constexpr int kGrid = 32;
    std::int64_t x0 = areas[shallow[0]]->box.min.lon, y0 = areas[shallow[0]]->box.min.lat, x1 = x0, y1 = y0;
    for (std::size_t s : shallow) {
        const GeoRect& b = areas[s]->box;
        x0 = std::min<std::int64_t>(x0, b.min.lon);
        y0 = std::min<std::int64_t>(y0, b.min.lat);
        x1 = std::max<std::int64_t>(x1, b.max.lon);
        y1 = std::max<std::int64_t>(y1, b.max.lat);
    }
    const std::int64_t cellW = std::max<std::int64_t>(1, (x1 - x0) / kGrid + 1),
                       cellH = std::max<std::int64_t>(1, (y1 - y0) / kGrid + 1);
    const auto cellX = [&](std::int64_t lon) {
        return int(std::clamp<std::int64_t>((lon - x0) / cellW, 0, kGrid - 1));
    };
    const auto cellY = [&](std::int64_t lat) {
        return int(std::clamp<std::int64_t>((lat - y0) / cellH, 0, kGrid - 1));
    };
    std::vector<std::vector<std::uint32_t>> buckets(std::size_t(kGrid * kGrid));
    for (std::uint32_t k = 0; k < shallow.size(); ++k) {
        const GeoRect& b = areas[shallow[k]]->box;
        for (int y = cellY(b.min.lat); y <= cellY(b.max.lat); ++y)
            for (int x = cellX(b.min.lon); x <= cellX(b.max.lon); ++x) buckets[std::size_t(y * kGrid + x)].push_back(k);
    }
    // The edges of a deep area it shares with a shallow one: those of the
    // area of fewer points looked up among the other's.
    const auto sharedEdges = [](const Geometry& g, KeptState::KeptEdges& deep, const Geometry& sg,
                                KeptState::KeptEdges& s) -> std::shared_ptr<const std::vector<std::uint32_t>> {
        std::vector<std::uint32_t> found;
        if (g.points.size() <= sg.points.size()) {
            if (!s.edges) s.edges = edgesOf(sg);
            for (std::size_t part = 0; part < g.partCount(); ++part)
                for (std::size_t i = g.partBegin(part) + 1; i < g.partEnd(part); ++i)
                    if (s.edges->contains(edgeOf(g.points[i - 1], g.points[i])))
                        found.push_back(static_cast<std::uint32_t>(i));
        } else {
            if (!deep.index) deep.index = std::make_shared<const EdgeIndex>(g);
            for (std::size_t part = 0; part < sg.partCount(); ++part)
                for (std::size_t i = sg.partBegin(part) + 1; i < sg.partEnd(part); ++i)
                    deep.index->find(edgeOf(sg.points[i - 1], sg.points[i]),
                                     [&](std::uint32_t at) { found.push_back(at); });
            std::sort(found.begin(), found.end());
            found.erase(std::unique(found.begin(), found.end()), found.end());
        }
        if (found.empty()) return nullptr;
        return std::make_shared<const std::vector<std::uint32_t>>(std::move(found));
    };
    std::vector<const Geometry*> met;
    std::vector<std::uint32_t> marked;
    for (std::size_t a = 0; a < d.depthAreas.size(); ++a) {
        const auto& [o, drval1] = d.depthAreas[a];
        if (drval1 < contour) continue;
        const Geometry* g = &o->geometry();
        const GeoRect& box = areas[a]->box;
        // The shallow areas whose boxes meet this one's.
        met.clear();
        if (box.max.lon >= x0 && box.min.lon <= x1 && box.max.lat >= y0 && box.min.lat <= y1)
            for (int y = cellY(box.min.lat); y <= cellY(box.max.lat); ++y)
                for (int x = cellX(box.min.lon); x <= cellX(box.max.lon); ++x)
                    for (std::uint32_t k : buckets[std::size_t(y * kGrid + x)]) {
                        const KeptState::KeptEdges& s = *areas[shallow[k]];
                        if (boxesMeet(s.box, box)) met.push_back(&d.depthAreas[shallow[k]].first->geometry());
                    }
        std::sort(met.begin(), met.end());
        met.erase(std::unique(met.begin(), met.end()), met.end());
        std::shared_ptr<const KeptState::KeptAreaRuns> runs, was;
        if (auto it = next.areaRuns.find(g); it != next.areaRuns.end())
            was = it->second;
        else if (last)
            if (auto it = last->areaRuns.find(g); it != last->areaRuns.end()) was = it->second;
        if (was && was->shallow == met)
            runs = was;
        else {
            // The edges shared with each shallow area, kept from the last
            // drawing for the areas it had too.
            auto made = std::make_shared<KeptState::KeptAreaRuns>();
            made->object = o;
            made->shallow = met;
            marked.clear();
            std::size_t w = 0;
            for (const Geometry* m : met) {
                KeptState::KeptEdges& s = next.depthEdges.at(m);
                made->shallowObjects.push_back(s.object);
                if (was)
                    while (w < was->shallow.size() && std::less<>()(was->shallow[w], m)) ++w;
                auto edges = was && w < was->shallow.size() && was->shallow[w] == m ? was->shared[w]
                                                                                    : sharedEdges(*g, *areas[a], *m, s);
                if (edges) marked.insert(marked.end(), edges->begin(), edges->end());
                made->shared.push_back(std::move(edges));
            }
            // Runs of consecutive shared edges: two edges of consecutive
            // indices lie in one part.
            std::sort(marked.begin(), marked.end());
            marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
            for (std::size_t k = 0; k < marked.size();) {
                std::size_t e = k + 1;
                while (e < marked.size() && marked[e] == marked[e - 1] + 1) ++e;
                made->runs.emplace_back(marked[k] - 1, static_cast<std::uint32_t>(e - k + 1));
                k = e;
            }
            runs = std::move(made);
        }
        next.areaRuns[g] = runs;
        for (const auto& [begin, count] : runs->runs) out.push_back({a, begin, count});
    }
    return out;
}

}  // namespace

namespace {

// Clips a closed ring to a rectangle (Sutherland-Hodgman; exact for the
// filled inside against a convex window).  A ring far larger than the
// picture becomes a handful of points inside it, so that its region costs
// what the picture costs, at any scale and rotation.
std::vector<QPointF> clipRing(const std::vector<QPointF>& ring, const QRectF& r)
{
    std::vector<QPointF> in = ring, out;
    auto pass = [&](auto inside, auto cross) {
        out.clear();
        if (in.empty()) return;
        QPointF prev = in.back();
        bool prevIn = inside(prev);
        for (const QPointF& cur : in) {
            const bool curIn = inside(cur);
            if (curIn != prevIn) out.push_back(cross(prev, cur));
            if (curIn) out.push_back(cur);
            prev = cur;
            prevIn = curIn;
        }
        in.swap(out);
    };
    auto atX = [](double x) {
        return [x](const QPointF& a, const QPointF& b) {
            return QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x()));
        };
    };
    auto atY = [](double y) {
        return [y](const QPointF& a, const QPointF& b) {
            return QPointF(a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()), y);
        };
    };
    pass([&](const QPointF& p) { return p.x() >= r.left(); }, atX(r.left()));
    pass([&](const QPointF& p) { return p.x() <= r.right(); }, atX(r.right()));
    pass([&](const QPointF& p) { return p.y() >= r.top(); }, atY(r.top()));
    pass([&](const QPointF& p) { return p.y() <= r.bottom(); }, atY(r.bottom()));
    return in;
}

// The region of a ring of pixel points inside the picture rectangle: the
// one the last drawing made of the same corners, else made anew; kept in
// `next` either way.
QRegion ringRegion(const std::vector<QPointF>& ring, const QRectF& rect, const Symbolization::KeptState* last,
                   Symbolization::KeptState& next)
{
    const std::vector<QPointF> clipped = clipRing(ring, rect);
    if (clipped.size() < 3) return {};
    QPolygon pg;
    pg.reserve(int(clipped.size()));
    for (const auto& p : clipped) pg << QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
    const auto find = [&pg](const std::vector<std::pair<QPolygon, QRegion>>& in) {
        return std::find_if(in.begin(), in.end(), [&pg](const auto& e) { return e.first == pg; });
    };
    if (const auto k = find(next.regions); k != next.regions.end()) return k->second;
    if (last)
        if (const auto k = find(last->regions); k != last->regions.end()) {
            next.regions.push_back(*k);
            return k->second;
        }
    QRegion region(pg, Qt::OddEvenFill);
    next.regions.emplace_back(std::move(pg), region);
    return region;
}

// Spot soundings by the rules of scale: those outside the picture are
// dropped, and of the soundings crowding one place (a cell of a sounding's
// size) only the shallowest is kept, so that a small-scale view draws a
// readable selection, never thousands of figures.
void thinSoundings(std::vector<DrawItem>& items, const QRectF& picture)
{
    struct Cell {
        std::size_t item;
        float depth;
    };
    std::unordered_map<std::int64_t, Cell> best;
    std::vector<bool> drop(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        DrawItem& it = items[i];
        if (it.kind != DrawItem::Kind::Sounding || it.category != Category::Other) continue;
        if (!it.footprint.intersects(picture)) {
            drop[i] = true;
            continue;
        }
        const double w = std::max(4.0, it.footprint.width()), h = std::max(4.0, it.footprint.height());
        const auto cx = static_cast<std::int64_t>(std::floor((it.at.x() - picture.left()) / w));
        const auto cy = static_cast<std::int64_t>(std::floor((it.at.y() - picture.top()) / h));
        const std::int64_t key = (cx << 32) ^ (cy & 0xFFFFFFFF);
        auto [at, fresh] = best.try_emplace(key, Cell{i, it.value});
        if (fresh) continue;
        if (it.value < at->second.depth) {
            drop[at->second.item] = true;
            at->second = Cell{i, it.value};
        } else {
            drop[i] = true;
        }
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!drop[i]) {
            if (out != i) items[out] = std::move(items[i]);
            ++out;
        }
    items.resize(out);
}

// The overscale indication: a chart drawn at more than twice its
// compilation scale gets vertical lines over its coverage (display base).
constexpr double kOverscaleFactor = 2.0;

void addOverscale(const std::vector<DatasetDrawn>& datasets, const std::vector<std::size_t>& order,
                  const std::vector<std::size_t>& rankOf, std::uint32_t viewScale, const RuleContext& rc,
                  const QRectF& picture, std::vector<DrawItem>& items)
{
    if (viewScale == 0) return;
    const QRectF clip = picture.adjusted(-2, -2, 2, 2);
    for (std::size_t r = 0; r < order.size(); ++r) {
        const DatasetDrawn& d = datasets[order[r]];
        const std::uint32_t compiled = d.info.compilationScale ? d.info.compilationScale : d.info.scale;
        if (compiled == 0 || double(viewScale) * kOverscaleFactor > double(compiled)) continue;
        auto g = std::make_shared<PixelGeometry>();
        std::vector<QPointF> px;
        for (const auto& poly : d.info.coverage)
            for (const auto& ring : poly) {
                rc.toPixels(ring, px);
                const auto clipped = clipRing(px, clip);
                if (clipped.size() < 3) continue;
                g->parts.push_back(static_cast<std::uint32_t>(g->points.size()));
                g->points.insert(g->points.end(), clipped.begin(), clipped.end());
            }
        if (g->points.empty()) continue;
        g->updateBounds();
        DrawItem& it = items.emplace_back();
        it.kind = DrawItem::Kind::Pattern;
        it.pass = Pass::Area;
        it.priority = 9;
        it.category = Category::Base;
        it.datasetRank = static_cast<std::uint16_t>(rankOf[order[r]]);
        it.colour = Token::CHGRF;
        it.size = static_cast<float>(5.0 * rc.pixelsPerMm);
        it.geometry = g;
        it.footprint = g->bounds;
    }
}

}  // namespace

HRESULT buildDisplayCategory(const std::vector<CategoryEntry>& entries, std::uint32_t& handle)
{
    CategoryMap map;
    for (const auto& e : entries) map.bits[e.classCode] |= e.geometryBit;
    std::lock_guard lock(gCategoryMutex);
    handle = gNextHandle++;
    categories()[handle] = std::move(map);
    return S_OK;
}

bool categoryTakes(std::uint32_t handle, std::int32_t classCode, GeometryKind kind)
{
    if (handle == 0) return true;
    std::lock_guard lock(gCategoryMutex);
    auto it = categories().find(handle);
    if (it == categories().end()) return true;
    auto c = it->second.bits.find(classCode);
    if (c == it->second.bits.end()) return false;
    return (c->second & (geometryBit(kind) | 1)) != 0;
}

// ---- renderer ----

namespace {

// The first rows of `bands` bands of a picture `rows` high, cut where each
// has about the same work to paint, the last `lighter` (0 .. 1) of a band's
// work less.  The work of a band goes with the items it takes far more than
// with their points or pixels (a crowded picture's many symbols, texts and
// soundings are each set up once per band), so an item counts one, spread
// over the rows it may reach; one that may reach any row, over all of
// them.  Each band has one row at least.
std::vector<int> equalWorkBands(const std::vector<RowReach>& reach, int rows, int bands, double lighter)
{
    std::vector<double> change(std::size_t(rows) + 1, 0.0);  // of the work per row, at each row
    double total = 0;
    for (const RowReach& r : reach) {
        int lo = 0, hi = rows;  // rows [lo, hi)
        if (r.kind == RowReach::Kind::None) continue;
        if (r.kind == RowReach::Kind::Rows) {
            if (!(r.hi >= 0 && r.lo < double(rows))) continue;
            lo = int(std::clamp(std::floor(r.lo), 0.0, double(rows - 1)));
            hi = int(std::clamp(std::floor(r.hi), double(lo), double(rows - 1))) + 1;
        }
        const double perRow = 1.0 / double(hi - lo);
        change[std::size_t(lo)] += perRow;
        change[std::size_t(hi)] -= perRow;
        total += 1;
    }
    const double perBand = total / (double(bands) - std::clamp(lighter, 0.0, 1.0));
    std::vector<int> tops(std::size_t(bands), 0);
    double perRow = 0, done = 0;
    int band = 1;
    for (int row = 0; row < rows && band < bands; ++row) {
        perRow += change[std::size_t(row)];
        done += perRow;
        while (band < bands && done >= perBand * double(band)) tops[std::size_t(band++)] = row + 1;
    }
    for (; band < bands; ++band) tops[std::size_t(band)] = rows;
    // One row at least each (the picture has `bands` rows at least).
    for (int b = 1; b < bands; ++b) tops[std::size_t(b)] = std::max(tops[std::size_t(b)], tops[std::size_t(b - 1)] + 1);
    for (int b = bands - 1; b >= 1; --b) tops[std::size_t(b)] = std::min(tops[std::size_t(b)], rows - (bands - b));
    return tops;
}

}  // namespace

void GeoRenderer::setProgressSink(ProgressSink sink)
{
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void GeoRenderer::append(const TMapDrawContext& context, std::vector<DrawItem> items, const TokenPalette& colours,
                         double rulesMs, std::size_t objects, std::uint64_t stamp)
{
    std::lock_guard lock(mutex_);
    if (items_.empty()) pending_ = Timing{};
    colours_ = colours;
    scene_ = context.sceneInfo;
    pending_.rules += rulesMs;
    pending_.objects += objects;
    if (items_.empty()) {
        items_ = std::move(items);
        itemsStamp_ = stamp;
    } else {
        items_.insert(items_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        itemsStamp_ = 0;  // no one list's any more
    }
}

namespace {
// Where a paint pass ends in the painted items (a progress event).
struct PassEnd {
    std::size_t at;  // painted items before it
    int progress;
    int clipRank;  // the dataset whose clip the painter had then (-1: the picture's)
    bool aa;       // and its smoothing
};
}  // namespace

// What the last picture of a stamped list made of it before painting: the
// display order and what placing the texts and soundings made of it.  A
// picture of the same list, in the same storage, on a picture of the same
// size with as many dataset regions, takes them again: the same items in
// the same order place alike.
struct GeoRenderer::KeptPlacing {
    std::uint64_t stamp = 0;
    const DrawItem* data = nullptr;
    std::size_t size = 0;
    QRectF picture;
    QSize image;
    std::size_t regions = 0;
    std::vector<const DrawItem*> order, painted;
    std::deque<DrawItem> moved;
    std::size_t paintedCount = 0;
    std::vector<PassEnd> ends;
    // The bands: the items' reach (by display order) and, when cut at
    // equal work alone, the bands' tops for a picture of that many rows.
    std::vector<RowReach> reach;
    std::vector<int> tops;
    int topsRows = 0;
};

GeoRenderer::GeoRenderer() = default;
GeoRenderer::~GeoRenderer() = default;

int GeoRenderer::defaultDrawingThreads() { return int(std::clamp<std::size_t>(usableProcessors(), 1, 4)); }

std::vector<DrawItem> GeoRenderer::takeStorage(std::uint64_t* stamp)
{
    std::vector<DrawItem> out;
    std::uint64_t kept = 0;
    {
        std::lock_guard lock(mutex_);
        out.swap(storage_);
        kept = std::exchange(storageStamp_, 0);
    }
    if (stamp)
        *stamp = kept;
    else
        out.clear();
    return out;
}

HRESULT GeoRenderer::play(TMapDrawContext& context, const DisplayParameters& params)
{
    (void)params;
    if (!context.image || context.image->isNull()) return E_INVALIDARG;
    std::vector<DrawItem> items;
    TokenPalette colours;
    ProgressSink sink;
    Timing timing;
    int threads = 1;
    std::uint64_t stamp = 0;
    {
        std::lock_guard lock(mutex_);
        items.swap(items_);
        stamp = std::exchange(itemsStamp_, 0);
        colours = colours_;
        sink = sink_;
        timing = pending_;
        pending_ = Timing{};
        threads = threads_;
    }
    auto t0 = Clock::now();
    // Clip regions when several datasets share the picture.
    std::vector<QRegion> regions;
    if (auto* info = dynamic_cast<GeoInfo*>(context.sceneInfo.get())) {
        const auto entries = info->entries();
        if (entries.size() > 1)
            for (const auto& e : entries) regions.push_back(e.region);
    }
    std::unique_ptr<KeptPlacing> kept;
    {
        std::lock_guard lock(mutex_);
        kept = std::move(keptPlacing_);
    }
    const bool placedBefore = kept && stamp && kept->stamp == stamp && kept->data == items.data() &&
        kept->size == items.size() && kept->picture == context.pixelRect() && kept->image == context.image->size() &&
        kept->regions == regions.size();
    if (!placedBefore) kept.reset();
    // The display order sorts pointers: the items themselves are large.
    std::vector<const DrawItem*> order;
    if (placedBefore) {
        order.swap(kept->order);
    } else {
        {
            std::lock_guard lock(mutex_);
            order.swap(order_);
        }
        order.resize(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) order[i] = &items[i];
        std::stable_sort(order.begin(), order.end(), [](const DrawItem* a, const DrawItem* b) {
            if (a->pass != b->pass) return a->pass < b->pass;
            if (a->priority != b->priority) return a->priority < b->priority;
            return a->datasetRank > b->datasetRank;  // coarser datasets first, finer on top
        });
    }
    timing.sort = msSince(t0);
    t0 = Clock::now();

    // Texts and soundings never overprint each other: the first placed (the
    // higher priority) wins.  A coarse grid of the placed boxes.  Placing
    // comes first, in the display order; painting after, the same way
    // whether one thread paints the picture or several paint its bands.
    constexpr int kCell = 64;
    const int gridW = context.image->width() / kCell + 2, gridH = context.image->height() / kCell + 2;
    // The boxes as their edges: QRectF::intersects, worked out once per box
    // and inline (a crowded small-scale picture tests thousands of pairs).
    struct Box {
        double l, r, t, b;
        bool null;
        explicit Box(const QRectF& q)
            : l(q.width() < 0 ? q.x() + q.width() : q.x()),
              r(q.width() < 0 ? q.x() : q.x() + q.width()),
              t(q.height() < 0 ? q.y() + q.height() : q.y()),
              b(q.height() < 0 ? q.y() : q.y() + q.height()),
              null(l == r || t == b)
        {}
        bool meets(const Box& o) const
        {
            return !null && !o.null && !(l >= o.r || o.l >= r) && !(t >= o.b || o.t >= b);
        }
    };
    std::vector<std::vector<Box>> placed(std::size_t(gridW * gridH));
    auto cellsOf = [&](const QRectF& r, auto&& visit) {
        const int x0 = std::clamp(int(r.left()) / kCell, 0, gridW - 1),
                  x1 = std::clamp(int(r.right()) / kCell, 0, gridW - 1);
        const int y0 = std::clamp(int(r.top()) / kCell, 0, gridH - 1),
                  y1 = std::clamp(int(r.bottom()) / kCell, 0, gridH - 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (!visit(placed[std::size_t(y * gridW + x)])) return false;
        return true;
    };
    auto place = [&](const QRectF& r) {
        const Box box(r);
        const bool free = cellsOf(r, [&](const std::vector<Box>& cell) {
            for (const auto& o : cell)
                if (o.meets(box)) return false;
            return true;
        });
        if (!free) return false;
        cellsOf(r, [&](std::vector<Box>& cell) {
            cell.push_back(box);
            return true;
        });
        return true;
    };
    const QRectF picture = context.pixelRect();
    // A text whose place is taken moves up or down by a line or two.
    auto placeText = [&](const DrawItem& it, QPointF& shift) {
        const double h = std::max(4.0, double(it.size) * 1.2);
        for (double dy : {0.0, -h, h, -2 * h, 2 * h}) {
            if (place(it.footprint.translated(0, dy))) {
                shift = QPointF(0, dy);
                return true;
            }
        }
        return false;
    };
    // What is painted, in order: the items (texts moved where placing moved
    // them) and where the paint passes end (the progress events).  The
    // items before the first text or sounding are painted as they are,
    // whatever the placing decides: several threads may paint them while
    // the texts are placed.
    std::size_t unplaced = 0;
    while (unplaced < order.size() && order[unplaced]->kind != DrawItem::Kind::Text &&
           order[unplaced]->kind != DrawItem::Kind::Sounding)
        ++unplaced;
    std::deque<DrawItem> moved;
    std::vector<const DrawItem*> painted(order.size());
    std::copy(order.begin(), order.begin() + std::ptrdiff_t(unplaced), painted.begin());
    std::size_t paintedCount = unplaced;  // painted[0, paintedCount) once placed
    if (placedBefore) {
        moved.swap(kept->moved);  // the moved texts stay where painted[] points
        painted.swap(kept->painted);
        paintedCount = kept->paintedCount;
    }
    std::vector<PassEnd> ends, placedEnds;  // placedEnds: as placing made them
    const auto placeAll = [&](std::vector<PassEnd>& passEnds) {
        if (placedBefore) {
            passEnds.insert(passEnds.end(), kept->ends.begin(), kept->ends.end());
            placedEnds = kept->ends;
            return;
        }
        const auto started = Clock::now();
        // Aids to navigation and isolated dangers keep their place clear:
        // no text or sounding is placed over them.
        for (const DrawItem* it : order)
            if (it->keepClear && it->footprint.intersects(picture))
                cellsOf(it->footprint, [&, box = Box(it->footprint)](std::vector<Box>& cell) {
                    cell.push_back(box);
                    return true;
                });
        static const int kDone[] = {30, 55, 80};
        Pass pass = Pass::Area;
        int clipRank = -1;
        bool aa = false;
        std::size_t n = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const DrawItem* item = order[i];
            const DrawItem& it = *item;
            if (it.pass != pass) {
                if (static_cast<int>(it.pass) >= 1)
                    for (int p = static_cast<int>(pass); p < static_cast<int>(it.pass) && p < 3; ++p)
                        passEnds.push_back({n, kDone[p], clipRank, aa});
                pass = it.pass;
            }
            // The painter takes each item's clip and smoothing before the
            // item is placed (a progress event sees those of the last item
            // taken, painted or not).
            if (!regions.empty() && it.datasetRank < regions.size()) clipRank = it.datasetRank;
            aa = it.kind != DrawItem::Kind::Fill && it.kind != DrawItem::Kind::Line &&
                it.kind != DrawItem::Kind::Pattern;
            if (i < unplaced) {
                ++n;  // in painted[] already
                continue;
            }
            if (it.kind == DrawItem::Kind::Text || it.kind == DrawItem::Kind::Sounding) {
                if (!it.footprint.intersects(picture)) continue;  // never placed nor painted off the picture
                QPointF shift;
                if (it.kind == DrawItem::Kind::Sounding ? !place(it.footprint) : !placeText(it, shift)) continue;
                if (!shift.isNull()) {
                    DrawItem& m = moved.emplace_back(it);
                    m.at += shift;
                    m.footprint.translate(shift);
                    item = &m;
                }
            }
            painted[n++] = item;
        }
        for (int p = static_cast<int>(pass); p < 3; ++p) passEnds.push_back({n, kDone[p], clipRank, aa});
        passEnds.push_back({n, 100, clipRank, aa});
        paintedCount = n;
        placedEnds = passEnds;
        timing.place = msSince(started);
    };

    // Paints the items of painted[from, to) with a painter (and its span
    // filler) whose clip is the dataset region of `clipRank` (none: the
    // picture) within `rows`: the whole picture, or one band of it.
    // `clipRank` is left as the last item left it.  `bucket` (in a band):
    // the items of painted[] that may reach the band's rows, in display
    // order; the others are passed over.  `runsMade` (in a band): whether
    // each item's edge runs are made, waited for before it is painted;
    // `abandoned`: a band's thread failed, the others stop.
    const QRect rowsAll(0, 0, context.image->width(), context.image->height());
    std::vector<std::int32_t> runsOf;  // by painted item: its edge runs in edgeRuns (-1: none)
    std::vector<EdgeRuns> edgeRuns;
    std::unique_ptr<std::atomic<std::uint8_t>[]> runsMade;
    std::atomic<bool> abandoned{false};
    auto paintRange = [&](QPainter& painter, SpanFiller& spans, std::size_t from, std::size_t to, int& clipRank,
                          const QRect& rows, const std::vector<std::uint32_t>* bucket) {
        const bool band = rows != rowsAll;
        const auto clipTo = [&](int rank) {
            if (rank < 0) {
                if (band)
                    painter.setClipRect(picture.intersected(QRectF(rows)));
                else
                    painter.setClipRect(picture);
                spans.setClip(picture);
            } else {
                painter.setClipRegion(band ? regions[std::size_t(rank)].intersected(rows) : regions[std::size_t(rank)]);
                spans.setClip(regions[std::size_t(rank)]);
            }
        };
        clipTo(clipRank);
        bool aa = painter.testRenderHint(QPainter::Antialiasing);
        const auto paintOne = [&](std::size_t i) {
            const DrawItem& it = *painted[i];
            if (!regions.empty() && it.datasetRank != clipRank && it.datasetRank < regions.size()) {
                clipRank = it.datasetRank;
                clipTo(clipRank);
            }
            // Areas and lines are drawn aliased (exact colours, and several
            // times faster for long contours); symbols and text smoothed.
            const bool wantAa = it.kind != DrawItem::Kind::Fill && it.kind != DrawItem::Kind::Line &&
                it.kind != DrawItem::Kind::Pattern;
            if (wantAa != aa) {
                painter.setRenderHint(QPainter::Antialiasing, wantAa);
                aa = wantAa;
            }
            const std::int32_t runs = i < runsOf.size() ? runsOf[i] : -1;
            if (runs >= 0) {
                std::atomic<std::uint8_t>& made = runsMade[std::size_t(runs)];
                made.wait(0, std::memory_order_acquire);
                if (abandoned.load()) return false;
                spans.setRuns(&edgeRuns[std::size_t(runs)]);
            }
            paintItem(painter, it, colours, &spans);
            if (runs >= 0) spans.setRuns(nullptr);
            return true;
        };
        // The items, their geometries and the geometries' points lie where
        // the last drawing left them, long out of the nearer caches: each
        // is asked for ahead of its painting, an item three steps ahead,
        // its geometry two, its first points, last point and part starts one
        // (each step reads the link the last one asked for).
        const auto fetchAhead = [&](auto item) {
            if (const DrawItem* it = item(3)) __builtin_prefetch(it);
            if (const DrawItem* it = item(2); it && it->geometry) __builtin_prefetch(it->geometry.get());
            if (const DrawItem* it = item(1); it && it->geometry) {
                const PixelGeometry& g = *it->geometry;
                __builtin_prefetch(g.parts.data());
                // A ring's walk starts from its last point.
                if (!g.points.empty()) __builtin_prefetch(&g.points.back());
                for (std::size_t k = 0; k < std::min<std::size_t>(g.points.size(), 32); k += 4)
                    __builtin_prefetch(g.points.data() + k);
            }
        };
        if (!bucket) {
            for (std::size_t i = from; i < to; ++i) {
                fetchAhead([&](std::size_t ahead) { return i + ahead < to ? painted[i + ahead] : nullptr; });
                paintOne(i);
            }
            return;
        }
        const auto end = bucket->end();
        for (auto k = std::lower_bound(bucket->begin(), end, std::uint32_t(from)); k != end && *k < to; ++k) {
            fetchAhead(
                [&](std::ptrdiff_t ahead) { return end - k > ahead && k[ahead] < to ? painted[k[ahead]] : nullptr; });
            if (!paintOne(*k)) return;
        }
    };

    // Several threads paint bands of rows of a 32-bit picture (each its own
    // painter on the same pixels, clipped to its band); one picture of few
    // rows, or another format, is painted whole.
    const QImage::Format format = context.image->format();
    const bool banded = threads > 1 && context.image->height() >= 8 * threads &&
        (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied ||
         format == QImage::Format_ARGB32);
    // Without progress events (which see the picture between the passes)
    // the drawing thread places the texts while the others begin painting
    // the bands: the items before the first text or sounding first, then,
    // once placed, the rest.
    const bool placeWhilePainting = banded && !sink;
    if (!placeWhilePainting) placeAll(ends);
    t0 = Clock::now();

    QPainter painter(context.image);
    painter.setClipRect(picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A band takes only the items that may reach its rows, found once per
    // picture from their bounds; an area that several bands fill, or a
    // line that several bands draw, has its edges in runs with their
    // rows (made once, by the bands' threads as they begin), so that no
    // band walks the edges far from its rows.
    const int h = context.image->height();
    // Band b paints the rows [tops[b], tops[b + 1]).  The threads take the
    // bands as they finish one.
    std::vector<int> tops;
    std::vector<std::vector<std::uint32_t>> buckets, placedBuckets;
    std::vector<std::uint32_t> withRuns, toMake;  // toMake: of withRuns, those without kept runs
    bool cutForPlacing = false;
    std::vector<RowReach> keptReach;  // the items' reach, for the next picture of the list
    std::vector<int> cutTops;         // the tops cut at equal work alone (no placing to make room for)
    if (banded) {
        std::vector<int> given;
        double placingShare = 0;
        {
            std::lock_guard lock(mutex_);
            if (!bands_) bands_ = std::make_unique<BandPool>();
            given = bandTops_;
            placingShare = placingShare_;
        }
        // The bands are cut from the items as they are before placing
        // (with placing taken from the last picture, as that one cut them).
        std::vector<RowReach> reach;
        if (placedBefore && !kept->reach.empty()) {
            reach.swap(kept->reach);
        } else {
            reach.resize(order.size());
            for (std::size_t i = 0; i < order.size(); ++i) reach[i] = itemRowReach(*order[i]);
        }
        if (!given.empty() && given.front() == 0 && given.back() < h &&
            std::adjacent_find(given.begin(), given.end(), std::greater_equal<>()) == given.end()) {
            tops = given;
        } else if (placedBefore && kept->tops.size() == std::size_t(threads) && kept->topsRows == h) {
            tops = kept->tops;
        } else {
            // The band the drawing thread takes, after placing, is the last
            // and has less to paint by as much as placing took of a band's
            // painting in the last pictures (nothing, when placing is taken
            // from the last picture).
            cutForPlacing = placeWhilePainting && !placedBefore;
            tops = equalWorkBands(reach, h, threads, cutForPlacing ? placingShare : 0.0);
            if (!cutForPlacing) cutTops = tops;
        }
        tops.push_back(h);
        // Areas and lines of fewer points are walked whole by each
        // band.
        constexpr std::size_t kRunsFrom = 8;
        const std::size_t bandCount = tops.size() - 1;
        buckets.resize(bandCount);
        const std::size_t bucketed = placeWhilePainting ? unplaced : paintedCount;
        runsOf.assign(bucketed, -1);
        for (std::size_t i = 0; i < bucketed; ++i) {
            const DrawItem& it = *painted[i];
            const RowReach r = i < unplaced ? reach[i] : itemRowReach(it);
            int met = 0;
            for (std::size_t band = 0; band < bandCount; ++band)
                if (r.meets(tops[band], tops[band + 1])) {
                    buckets[band].push_back(std::uint32_t(i));
                    ++met;
                }
            const bool runsOfKind = it.kind == DrawItem::Kind::Fill || it.kind == DrawItem::Kind::Line;
            if (met > 1 && runsOfKind && it.geometry->points.size() >= kRunsFrom) {
                runsOf[i] = std::int32_t(withRuns.size());
                withRuns.push_back(std::uint32_t(i));
            }
        }
        keptReach = std::move(reach);
        edgeRuns.resize(withRuns.size());
        runsMade.reset(new std::atomic<std::uint8_t>[withRuns.size()]());
        // The runs the last picture of the same stamped list made (the
        // same items: their geometries stayed untouched while it was held)
        // serve again; the others are made.
        std::vector<EdgeRuns> kept;
        {
            std::lock_guard lock(mutex_);
            if (stamp && keptRunsStamp_ == stamp && keptRunsRows_ == h) kept.swap(keptRuns_);
            keptRuns_.clear();
            keptRunsStamp_ = 0;
        }
        std::unordered_map<const PixelGeometry*, std::size_t> keptAt;
        for (std::size_t j = 0; j < kept.size(); ++j) keptAt.emplace(kept[j].geometry, j);
        for (std::size_t k = 0; k < withRuns.size(); ++k) {
            const DrawItem& it = *painted[withRuns[k]];
            const auto found = keptAt.find(it.geometry.get());
            if (found != keptAt.end() && kept[found->second].lines == (it.kind == DrawItem::Kind::Line)) {
                edgeRuns[k] = std::move(kept[found->second]);
                keptAt.erase(found);
                runsMade[k].store(1, std::memory_order_relaxed);
            } else {
                toMake.push_back(std::uint32_t(k));
            }
        }
    }
    // The runs of edges, made by the bands' threads as they begin (the
    // drawing thread after placing, when it places): a band waits for an
    // item's runs only when it comes to the item before they are made.
    std::atomic<std::size_t> nextRuns{0};
    const auto makeRuns = [&] {
        for (std::size_t next; (next = nextRuns.fetch_add(1)) < toMake.size();) {
            const std::size_t k = toMake[next];
            try {
                makeItemRuns(*painted[withRuns[k]], context.image->size(), edgeRuns[k]);
            } catch (...) {
                abandoned.store(true);
                runsMade[k].store(1, std::memory_order_release);
                runsMade[k].notify_all();
                throw;
            }
            runsMade[k].store(1, std::memory_order_release);
            runsMade[k].notify_all();
        }
    };
    // What lies under the chart: painted by each band's thread for its own
    // rows as it begins (drawn whole, it held the others back), else here.
    const bool backgroundByBands = placeWhilePainting && context.background;
    if (context.background && !backgroundByBands) {
        painter.save();
        context.background(painter, rowsAll);
        painter.restore();
    }
    if (sink) sink(painter, 0);
    std::size_t from = 0;
    int rankAtFrom = -1;
    SpanFiller spans(*context.image);
    // Without progress events the whole list is painted at once.
    if (placeWhilePainting)
        ends.assign(1, PassEnd{unplaced, 100, -1, false});
    else if (!sink)
        ends.erase(ends.begin(), ends.end() - 1);
    // When each band began and ended, milliseconds from the bands' start.
    struct BandTime {
        double begun = 0, ended = 0;
    };
    std::vector<BandTime> bandTimes(tops.empty() ? 0 : tops.size() - 1);
    for (const PassEnd& end : ends) {
        if (end.at > from || placeWhilePainting) {
            if (!banded) {
                int clipRank = rankAtFrom;
                paintRange(painter, spans, from, end.at, clipRank, rowsAll, nullptr);
            } else {
                uchar* bits = context.image->bits();
                const qsizetype stride = context.image->bytesPerLine();
                const int w = context.image->width();
                std::atomic<std::size_t> next{0};
                std::atomic<std::uint8_t> placed{0};
                const auto bandsBegun = Clock::now();
                const std::function<void(int)> work = [&](int thread) {
                    if (thread == 0 && placeWhilePainting) {
                        // Placed, and what was placed sorted into the bands.
                        try {
                            std::vector<PassEnd> unused;  // no progress events
                            placeAll(unused);
                            placedBuckets.resize(buckets.size());
                            for (std::size_t i = unplaced; i < paintedCount; ++i) {
                                const RowReach r = itemRowReach(*painted[i]);
                                for (std::size_t band = 0; band < buckets.size(); ++band)
                                    if (r.meets(tops[band], tops[band + 1]))
                                        placedBuckets[band].push_back(std::uint32_t(i));
                            }
                        } catch (...) {
                            abandoned.store(true);
                            placed.store(1, std::memory_order_release);
                            placed.notify_all();
                            throw;
                        }
                        placed.store(1, std::memory_order_release);
                        placed.notify_all();
                    }
                    makeRuns();
                    for (std::size_t band; (band = next.fetch_add(1)) < buckets.size();) {
                        BandTime& time = bandTimes[band];
                        time.begun = msSince(bandsBegun);
                        const int top = tops[band], bottom = tops[band + 1];
                        QImage alias(bits, w, h, stride, format);
                        alias.setDevicePixelRatio(context.image->devicePixelRatio());
                        alias.setDotsPerMeterX(context.image->dotsPerMeterX());
                        alias.setDotsPerMeterY(context.image->dotsPerMeterY());
                        QPainter bandPainter(&alias);
                        bandPainter.setRenderHint(QPainter::Antialiasing, false);
                        SpanFiller bandSpans(alias);
                        bandSpans.setRows(top, bottom);
                        const QRect rows(0, top, w, bottom - top);
                        if (backgroundByBands) {
                            bandPainter.save();
                            context.background(bandPainter, rows);
                            bandPainter.restore();
                        }
                        int clipRank = rankAtFrom;
                        paintRange(bandPainter, bandSpans, from, end.at, clipRank, rows, &buckets[band]);
                        if (placeWhilePainting) {
                            placed.wait(0, std::memory_order_acquire);
                            if (abandoned.load()) return;
                            paintRange(bandPainter, bandSpans, unplaced, paintedCount, clipRank, rows,
                                       &placedBuckets[band]);
                        }
                        time.ended = msSince(bandsBegun);
                    }
                };
                bands_->run(threads, work);
            }
            from = end.at;
        }
        rankAtFrom = end.clipRank;
        if (sink) {
            // The painter of the event has the clip and smoothing the items
            // before it left.
            if (rankAtFrom >= 0) {
                painter.setClipRegion(regions[std::size_t(rankAtFrom)]);
                spans.setClip(regions[std::size_t(rankAtFrom)]);
            }
            painter.setRenderHint(QPainter::Antialiasing, end.aa);
            after_ = std::span<const DrawItem* const>(painted.data(), paintedCount).subspan(end.at);
            afterKnown_ = true;
            sink(painter, end.progress);
            afterKnown_ = false;
        }
    }
    if (cutForPlacing && !bandTimes.empty()) {
        // What placing took against what a band's painting took, each on
        // its own thread (when the threads began depends on the machine's
        // other work more), eased over the pictures and held below half a
        // band.
        double took = 0;
        for (const BandTime& t : bandTimes) took += t.ended - t.begun;
        took /= double(bandTimes.size());
        if (took > 0) {
            std::lock_guard lock(mutex_);
            placingShare_ = 0.5 * placingShare_ + 0.5 * std::clamp(timing.place / took, 0.0, 0.5);
        }
    }
    painter.end();
    timing.paint = msSince(t0);
    timing.items = items.size();
    // The lists' room stays for the next drawing; a stamped list, whole,
    // with its order, placing and the runs made for it.
    std::unique_ptr<KeptPlacing> keep;
    if (stamp && !abandoned.load()) {
        keep = kept ? std::move(kept) : std::make_unique<KeptPlacing>();
        keep->stamp = stamp;
        keep->data = items.data();
        keep->size = items.size();
        keep->picture = picture;
        keep->image = context.image->size();
        keep->regions = regions.size();
        keep->order = std::move(order);
        keep->painted = std::move(painted);
        keep->moved = std::move(moved);
        keep->paintedCount = paintedCount;
        keep->ends = std::move(placedEnds);
        keep->reach = std::move(keptReach);
        keep->tops = std::move(cutTops);
        keep->topsRows = context.image->height();
    }
    if (!stamp) items.clear();
    order.clear();
    std::lock_guard lock(mutex_);
    last_ = timing;
    keptPlacing_ = std::move(keep);
    if (stamp && banded && !abandoned.load()) {
        keptRuns_ = std::move(edgeRuns);
        keptRunsStamp_ = stamp;
        keptRunsRows_ = h;
    }
    if (stamp || items.capacity() > storage_.capacity()) {
        storage_.swap(items);
        storageStamp_ = stamp;
    }
    if (order.capacity() > order_.capacity()) order_.swap(order);
    return S_OK;
}

int GeoRenderer::drawingThreads() const
{
    std::lock_guard lock(mutex_);
    return threads_;
}

void GeoRenderer::setDrawingThreads(int threads)
{
    std::lock_guard lock(mutex_);
    threads_ = std::clamp(threads, 1, kMaxDrawingThreads);
}

void GeoRenderer::setBandTops(std::vector<int> tops)
{
    std::lock_guard lock(mutex_);
    bandTops_ = std::move(tops);
}

bool GeoRenderer::paintedAfter(std::vector<QRect>& out) const
{
    out.clear();
    if (!afterKnown_) return false;
    out.reserve(after_.size());
    for (const DrawItem* it : after_) {
        const std::optional<QRectF> reach = itemPaintReach(*it);
        if (!reach) return false;
        if (!reach->isEmpty()) out.push_back(reach->toAlignedRect());
    }
    return true;
}

HRESULT GeoRenderer::endOfDrawing()
{
    std::lock_guard lock(mutex_);
    items_.clear();
    itemsStamp_ = 0;
    return S_OK;
}

HRESULT GeoRenderer::datasetRegion(const IGeoDatabase* db, const ObjectId& key, QRegion& out) const
{
    GeoInfoPtr scene;
    {
        std::lock_guard lock(mutex_);
        scene = scene_;
    }
    if (!scene) return E_FAIL;
    return scene->drawnRegion(db, key, out) == S_OK ? S_OK : E_INVALIDARG;
}

GeoRenderer::Timing GeoRenderer::lastTiming() const
{
    std::lock_guard lock(mutex_);
    return last_;
}

// ---- symbolization ----

Symbolization::Symbolization(TopicId topic, std::string name, std::uint32_t symbolSize1, std::uint32_t symbolSize2)
    : topic_(topic), size1_(symbolSize1), size2_(symbolSize2), name_(std::move(name))
{}

std::string Symbolization::name() const
{
    std::lock_guard lock(mutex_);
    return name_;
}

HRESULT Symbolization::setName(const std::string& name)
{
    if (name.empty() || name.size() > 255) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    name_ = name;
    return S_OK;
}

HRESULT Symbolization::colours(int table, int count, std::vector<ColourEntry>& out) const
{
    if (table < 0 || table >= kColourTableCount || count < 0) return E_INVALIDARG;
    out = chartengine::colourTable(table);
    out.resize(std::min<std::size_t>(out.size(), static_cast<std::size_t>(count)));
    return S_OK;
}

HRESULT Symbolization::paletteIndexes(int count, std::vector<std::uint16_t>& out) const
{
    if (count < 0) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    if (indexes_.empty()) return E_FAIL;
    out.assign(indexes_.begin(), indexes_.begin() + std::min<std::ptrdiff_t>(count, std::ptrdiff_t(indexes_.size())));
    return S_OK;
}

HRESULT Symbolization::setPaletteIndexes(const std::vector<std::uint16_t>& indexes)
{
    if (indexes.size() > 4096) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    indexes_ = indexes;
    return S_OK;
}

void Symbolization::setColourTable(int table)
{
    std::lock_guard lock(mutex_);
    table_ = table >= 0 && table < kColourTableCount ? table : 0;
    drawingColours_.clear();
    drawingColoursKey_ = 0;
}

void Symbolization::setKeptNorthings(bool use)
{
    std::lock_guard lock(mutex_);
    keptNorthings_ = use;
}

Symbolization::Taken Symbolization::lastTaken() const
{
    std::lock_guard lock(mutex_);
    return taken_;
}

bool Symbolization::keptNorthings() const
{
    std::lock_guard lock(mutex_);
    return keptNorthings_;
}

int Symbolization::colourTable() const
{
    std::lock_guard lock(mutex_);
    return table_;
}

void Symbolization::setDrawingColours(std::vector<ColourEntry> colours, std::uint64_t key)
{
    std::lock_guard lock(mutex_);
    drawingColours_ = std::move(colours);
    drawingColoursKey_ = key;
}

std::uint64_t Symbolization::drawingColoursKey() const
{
    std::lock_guard lock(mutex_);
    return drawingColoursKey_;
}

int Symbolization::applyCalibratedColours(const std::vector<std::pair<int, std::uint32_t>>& pairs)
{
    std::lock_guard lock(mutex_);
    if (drawingColours_.empty()) drawingColours_ = chartengine::colourTable(table_);
    int taken = 0;
    for (const auto& [index, colour] : pairs) {
        if (index < 0 || index > 62 || std::size_t(index) >= drawingColours_.size()) continue;
        drawingColours_[std::size_t(index)].colour = colour & 0x00FFFFFFu;
        ++taken;
    }
    return taken;
}

TokenPalette Symbolization::palette() const
{
    std::lock_guard lock(mutex_);
    TokenPalette p = tokenPalette(table_);
    for (std::size_t i = 0; i < drawingColours_.size() && i < p.size(); ++i) {
        const auto c = drawingColours_[i].colour;
        p[i] = QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    }
    return p;
}

std::vector<DrawItem> Symbolization::build(std::vector<DrawItem> storage, std::uint64_t storageStamp,
                                           const std::vector<GeoQueryPtr>& queries, TMapDrawContext& context,
                                           const DisplayParameters& params, bool record, std::size_t* objectCount,
                                           std::uint64_t* stamp)
{
    if (stamp) *stamp = 0;
    // The last drawing's items whole (stamped), or room for this one's.
    std::vector<DrawItem> lastItems, items;
    if (storageStamp)
        lastItems = std::move(storage);
    else
        items = std::move(storage);
    items.clear();
    if (!context.projection) return items;
    TGeoProjectionInit state;
    if (Failed(context.projection->getState(state))) return items;

    // The datasets of the queries, finest first.
    std::vector<DatasetDrawn> datasets;
    struct Work {
        GeoObjectPtr object;
        std::size_t dataset;
        std::uint32_t group;
        bool allCategories;  // a lights query (mode bit 2): every category
    };
    std::vector<Work> work;
    std::unordered_map<std::string, std::size_t> byName;
    for (const auto& q : queries) {
        if (!q) continue;
        auto ds = q->datasets();
        for (GeoDataSetPtr d; ds && ds->next(d) == S_OK;) {
            DatasetDrawn dd;
            dd.database = q->database();
            if (Failed(d->info(dd.info))) continue;
            const std::string key = dd.info.name + "\x1f" + (dd.database ? dd.database->name() : std::string());
            if (byName.count(key)) continue;
            dd.key = key;
            byName.emplace(key, datasets.size());
            datasets.push_back(std::move(dd));
        }
    }
    std::vector<std::size_t> order(datasets.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (datasets[a].info.level != datasets[b].info.level) return datasets[a].info.level > datasets[b].info.level;
        return datasets[a].info.scale < datasets[b].info.scale;
    });
    std::vector<std::size_t> rankOf(datasets.size());
    // Ranks continue those of datasets an earlier call (another topic) put
    // into the same scene record, so that each rank names one region there.
    auto* sceneRecord = record ? dynamic_cast<GeoInfo*>(context.sceneInfo.get()) : nullptr;
    const std::size_t rankBase = sceneRecord ? sceneRecord->entries().size() : 0;
    for (std::size_t r = 0; r < order.size(); ++r) rankOf[order[r]] = rankBase + r;

    DepthIndex depth;
    // The state the last drawing kept; this one's is made anew (a drawing
    // running meanwhile on another thread starts without any).
    std::shared_ptr<KeptState> last;
    {
        std::lock_guard lock(mutex_);
        last = std::move(kept_);
    }
    auto next = std::make_shared<KeptState>();
    // The lights of each position: the sectors of one light.
    std::unordered_map<std::int64_t, std::vector<GeoObjectPtr>> lightsByPosition;
    for (const auto& q : queries) {
        if (!q) continue;
        const std::uint32_t group = q->displayGroup();
        const bool lights = (q->displayModeBits() & kModeLights) != 0;
        const std::string dbName = q->database() ? q->database()->name() : std::string();
        auto objs = q->objects();
        // A query hands out its objects dataset by dataset: the dataset of
        // the last object's name is looked up once.
        constexpr std::size_t kNone = std::size_t(-1);
        std::array<std::uint8_t, 8> lastName{};
        std::size_t lastIndex = kNone;
        bool named = false;
        for (GeoObjectPtr o; objs && objs->next(o) == S_OK;) {
            const ObjectId oid = o->id();
            if (!named || !std::equal(lastName.begin(), lastName.end(), oid.bytes.begin() + 8)) {
                const auto found = byName.find(oid.datasetName() + "\x1f" + dbName);
                lastIndex = found == byName.end() ? kNone : found->second;
                std::copy(oid.bytes.begin() + 8, oid.bytes.end(), lastName.begin());
                named = true;
            }
            if (lastIndex == kNone) continue;
            work.push_back({o, lastIndex, group, lights});
        }
    }
    if (objectCount) *objectCount = work.size();
    // What the rules read besides each object: the datasets' contours and
    // depth areas, the lights at each position.
    auto classify = [&] {
        for (const Work& w : work) {
            const GeoObjectPtr& o = w.object;
            const int cls = o->classCode();
            if (cls == s57::DEPCNT) {
                const double v = s57::number(*o, s57::VALDCO);
                if (!std::isnan(v)) datasets[w.dataset].contours.insert(v);
            } else if (cls == s57::LIGHTS && o->geometryKind() == GeometryKind::Point &&
                       !o->geometry().points.empty()) {
                // Once per light, also when two queries hand it out.
                auto& here = lightsByPosition[packPoint(o->geometry().points.front())];
                const ObjectId id = o->id();
                if (std::none_of(here.begin(), here.end(), [&](const GeoObjectPtr& l) { return l->id() == id; }))
                    here.push_back(o);
            } else if ((cls == s57::DEPARE || cls == s57::DRGARE) && o->geometryKind() == GeometryKind::Area &&
                       wellFormed(o->geometry())) {
                const double d1 = s57::number(*o, s57::DRVAL1);
                if (!std::isnan(d1)) datasets[w.dataset].contours.insert(d1);
                datasets[w.dataset].depthAreas.emplace_back(o, std::isnan(d1) ? 0.0 : d1);
                std::shared_ptr<DepthIndex::Bands> bands;
                if (unchanging(*o)) {
                    if (last)
                        if (auto k = last->bands.find(&o->geometry()); k != last->bands.end()) bands = k->second.bands;
                    if (!bands) bands = std::make_shared<DepthIndex::Bands>();
                    next->bands[&o->geometry()] = {o, bands};
                } else {
                    bands = std::make_shared<DepthIndex::Bands>();
                }
                depth.areas.push_back({o->bounds(), &o->geometry(), std::isnan(d1) ? 0.0 : d1, std::move(bands)});
            }
        }
    };

    // The safety contour each dataset uses: its first contour at or deeper
    // than the mariner's value.
    std::vector<double> safety(datasets.size(), -1.0);
    auto findSafety = [&] {
        for (std::size_t i = 0; i < datasets.size(); ++i) {
            auto it = datasets[i].contours.lower_bound(params.safetyContour() - 1e-9);
            if (it != datasets[i].contours.end()) safety[i] = *it;
        }
    };

    // A symbolization named "Simpsym" draws simplified point symbols.
    DisplayParameters effective = params;
    if (name() == "Simpsym")
        effective.set(param::kSimplifiedSymbols, 1);
    else if (name() == "Fullsym")
        effective.set(param::kSimplifiedSymbols, 0);
    RuleContext rc;
    rc.params = &effective;
    rc.scale = state.scale;
    // Symbols and texts are sized by the symbolization's symbol size (pixels
    // per metre of screen for symbols), else by the projection's screen.
    const double symbolPpm = size1_ > 0 && size1_ <= 100000 ? double(size1_)
        : state.pixelsPerMetreX > 0                         ? double(state.pixelsPerMetreX)
                                                            : 3780.0;
    rc.pixelsPerMm = symbolPpm / 1000.0 * params.sizeFactor();
    rc.rotation = context.viewport ? context.viewport->rotation() : 0.0;
    // What lies further than this outside the picture never reaches it:
    // lines are at most 3 pixels wide (drawn as copies shifted by a pixel).
    constexpr double kKeepMargin = 16;
    rc.keep = context.pixelRect().adjusted(-kKeepMargin, -kKeepMargin, kKeepMargin, kKeepMargin);
    rc.picture = context.pixelRect();
    const PixelMapper mapper(*context.projection, context.viewport.get(), context.origin);
    rc.mapper = &mapper;
    rc.keptNorthings = keptNorthings();
    rc.toPixels = [&mapper](std::span<const GeoPoint> in, std::vector<QPointF>& out) { mapper.map(in, out); };
    // Drawings keep the objects' pixel geometries for the next of the same
    // scale and turn (not when the northings are worked out anew); a pick
    // leaves them to the drawings.
    std::shared_ptr<MappedGeometryCache> mappedCache;
    if (record && rc.keptNorthings) {
        {
            std::lock_guard lock(mutex_);
            mappedCache = std::move(mapped_);
        }
        if (!mappedCache) mappedCache = std::make_shared<MappedGeometryCache>();
        mappedCache->begin(mapper, GeoPoint{state.centreLon, state.centreLat});
        rc.mappedCache = mappedCache.get();
    } else if (record) {
        std::lock_guard lock(mutex_);
        taken_ = {};
    }
    rc.depthAt = [&depth](const GeoPoint& p) { return depth.at(p); };
    rc.lightsAt = [&lightsByPosition](const GeoPoint& p) -> const std::vector<GeoObjectPtr>* {
        const auto it = lightsByPosition.find(packPoint(p));
        return it == lightsByPosition.end() ? nullptr : &it->second;
    };

    int shown = params.displayCategory();
    if (shown < 0 || shown > 2) shown = 2;
    const bool textsAsked = params.get(22, -1) == 0;
    // Lines and areas far smaller than a pixel (under half a pixel either
    // way) show nothing at this scale and are passed over; dangers never are.
    // EngineUnits per metre of latitude, taken low, so that nothing seen is dropped.
    constexpr double kUnitsPerMetre = 4294967296.0 / 360.0 / 111700.0;
    const double ppm = state.pixelsPerMetreY > 0 ? double(state.pixelsPerMetreY) : 3780.0;
    const double halfPixelUnits = 0.5 * double(state.scale) / ppm * kUnitsPerMetre;
    auto invisible = [halfPixelUnits](const IGeoObject& o) {
        const GeometryKind k = o.geometryKind();
        if (k != GeometryKind::Line && k != GeometryKind::Area) return false;
        const int cls = o.classCode();
        if (cls == s57::OBSTRN || cls == s57::UWTROC || cls == s57::WRECKS) return false;
        const GeoRect b = o.bounds();
        return double(std::int64_t{b.max.lon} - b.min.lon) < halfPixelUnits &&
            double(std::int64_t{b.max.lat} - b.min.lat) < halfPixelUnits;
    };
    // The rules' output of the last drawing of the same scale and turn is
    // taken again for the objects whose values and reads are the same.
    RuleReads reads;
    if (mappedCache) mappedCache->beginRules(rc);
    // The last drawing's items whole when this one is the same (a redraw
    // of an unchanged view: an alarm, an overlay, the colours of the day).
    std::shared_ptr<KeptScene> scene;
    if (mappedCache) {
        std::lock_guard lock(mutex_);
        scene = std::move(scene_);
    }
    const bool keepable =
        mappedCache && std::all_of(work.begin(), work.end(), [](const Work& w) { return unchanging(*w.object); });
    auto sameScene = [&](const KeptScene& k) {
        if (!mappedCache->unchangedSince(k.state) || k.rankBase != rankBase || k.drawn.size() != work.size() ||
            k.datasets.size() != datasets.size())
            return false;
        for (std::size_t i = 0; i < datasets.size(); ++i) {
            const KeptScene::Set& d = k.datasets[i];
            if (d.database != datasets[i].database.get() || d.rank != rankOf[i] ||
                !sameDrawing(d.info, datasets[i].info))
                return false;
        }
        for (std::size_t i = 0; i < work.size(); ++i) {
            const Work& w = work[i];
            if (!(k.drawn[i] == KeptScene::Drawn{&w.object->geometry(), w.dataset, w.group, w.allCategories}))
                return false;
        }
        return true;
    };
    const MappedGeometryCache::State cacheState =
        mappedCache ? mappedCache->rulesState() : MappedGeometryCache::State{};
    const bool whole = keepable && scene && storageStamp == scene->stamp && sameScene(*scene);
    std::size_t portrayed = 0;
    if (whole) {
        // The same objects: the same contours, depth areas and lights as
        // the last drawing's, whose state stands for this one's.
        for (std::size_t i = 0; i < datasets.size(); ++i) safety[i] = scene->datasets[i].safety;
        items = std::move(lastItems);
        mappedCache->keepAll();
        if (last) next = last;
    } else {
        classify();
        findSafety();
        depth.index();
        // The last items and scene let go of their geometries (free to move
        // in place); their room serves this drawing.
        scene.reset();
        lastItems.clear();
        if (lastItems.capacity() > items.capacity()) items.swap(lastItems);
        // About one item per object: room made once, not by doubling moves.
        items.reserve(items.size() + work.size() + work.size() / 4 + 16);
    }
    for (const auto& w : work) {
        if (whole) break;
        if (!categoryTakes(w.group, w.object->classCode(), w.object->geometryKind())) continue;
        if (invisible(*w.object)) continue;
        rc.datasetRank = static_cast<std::uint16_t>(rankOf[w.dataset]);
        rc.safetyContour = safety[w.dataset] >= 0 ? safety[w.dataset] : params.safetyContour();
        // Drop what the display category does not show (the rules make no
        // areas, lines or soundings of it).  The texts of the objects shown
        // stay when the mariner asked for names and texts (parameter 22
        // given as 0), whatever their category.
        const int limit = w.allCategories ? 2 : shown;
        rc.shownCategory = limit;
        const std::size_t before = items.size();
        ++portrayed;
        if (mappedCache) {
            if (mappedCache->takeRules(w.object, rc, items)) continue;
            reads.clear();
            rc.reads = &reads;
        }
        portrayObject(w.object, rc, items);
        auto keep = std::remove_if(items.begin() + std::ptrdiff_t(before), items.end(), [&](const DrawItem& it) {
            return static_cast<int>(it.category) > limit && !(textsAsked && it.kind == DrawItem::Kind::Text);
        });
        items.erase(keep, items.end());
        if (mappedCache)
            mappedCache->keepRules(w.object, rc, reads,
                                   std::span<const DrawItem>(items.data() + before, items.size() - before));
    }
    rc.reads = nullptr;
    if (mappedCache) {
        mappedCache->end();
        rc.mappedCache = nullptr;
        std::lock_guard lock(mutex_);
        taken_ = whole ? Taken{scene->portrayed, 0, true}
                       : Taken{mappedCache->rulesTaken(), mappedCache->descriptionsTaken()};
        mapped_ = std::move(mappedCache);
    }

    if (shown >= 0 && !whole) {
        for (std::size_t i = 0; i < datasets.size(); ++i) {
            if (safety[i] < 0) continue;
            // One line of many parts: the runs share their pen.
            auto g = std::make_shared<PixelGeometry>();
            thread_local std::vector<QPointF> px;
            for (const auto& run : keptSafetyEdges(datasets[i], safety[i], datasets[i].key, last.get(), *next)) {
                mapObjectPoints(rc, *datasets[i].depthAreas[run.area].first, run.begin, run.count, px);
                if (px.size() < 2) continue;
                g->parts.push_back(static_cast<std::uint32_t>(g->points.size()));
                g->points.insert(g->points.end(), px.begin(), px.end());
            }
            if (g->points.empty()) continue;
            g->updateBounds();
            collapseOutside(*g, rc.keep);
            {
                DrawItem& it = items.emplace_back();
                it.kind = DrawItem::Kind::Line;
                it.pass = Pass::Line;
                it.priority = 8;
                it.category = Category::Base;
                it.datasetRank = static_cast<std::uint16_t>(rankOf[i]);
                it.colour = Token::DEPSC;
                it.width = 2;
                it.geometry = g;
                it.footprint = g->bounds.adjusted(-2, -2, 2, 2);
            }
        }
    }
    if (!whole) {
        thinSoundings(items, context.pixelRect());
        addOverscale(datasets, order, rankOf, state.scale, rc, context.pixelRect(), items);
        if (keepable) {
            scene = std::make_shared<KeptScene>();
            scene->state = cacheState;
            scene->rankBase = rankBase;
            scene->drawn.reserve(work.size());
            scene->objects.reserve(work.size());
            for (const Work& w : work) {
                scene->drawn.push_back({&w.object->geometry(), w.dataset, w.group, w.allCategories});
                scene->objects.push_back(w.object);
            }
            for (std::size_t i = 0; i < datasets.size(); ++i)
                scene->datasets.push_back({datasets[i].database.get(), datasets[i].info, safety[i], rankOf[i]});
            scene->portrayed = portrayed;
            scene->stamp = gNextStamp.fetch_add(1);
        }
    }

    if (sceneRecord) {
        const QRectF pixelRect = context.pixelRect();
        // Rings are clipped to the picture (one pixel of margin) before any
        // region is made of them.
        const QRectF clipRect = QRectF(pixelRect.toAlignedRect()).adjusted(-1, -1, 1, 1);
        QRegion covered;
        for (std::size_t r = 0; r < order.size(); ++r) {
            const DatasetDrawn& d = datasets[order[r]];
            QRegion region;
            std::vector<QPointF> px;
            if (!d.info.coverage.empty()) {
                for (const auto& poly : d.info.coverage)
                    for (std::size_t ring = 0; ring < poly.size(); ++ring) {
                        rc.toPixels(poly[ring], px);
                        const QRegion part = ringRegion(px, clipRect, last.get(), *next);
                        region = ring == 0 ? region.united(part) : region.subtracted(part);
                    }
            } else {
                const GeoPoint corners[4] = {d.info.bounds.min,
                                             {d.info.bounds.max.lon, d.info.bounds.min.lat},
                                             d.info.bounds.max,
                                             {d.info.bounds.min.lon, d.info.bounds.max.lat}};
                rc.toPixels(corners, px);
                region = ringRegion(px, clipRect, last.get(), *next);
            }
            region = region.intersected(pixelRect.toAlignedRect()).subtracted(covered);
            covered = covered.united(region);
            GeoInfo::Entry e;
            e.database = d.database;
            e.key = d.info.key;
            e.scale = d.info.scale;
            e.region = region;
            e.safetyContour = safety[order[r]];
            sceneRecord->record(std::move(e));
        }
    }
    {
        // A drawing keeps its state for the next; a pick (no scene record)
        // leaves the drawing's in place.
        std::lock_guard lock(mutex_);
        if (record) {
            kept_ = std::move(next);
            if (stamp && scene) *stamp = scene->stamp;
            scene_ = std::move(scene);
        } else if (!kept_)
            kept_ = std::move(last);
    }
    return items;
}

HRESULT Symbolization::queryDrawExt(const std::vector<GeoQueryPtr>& queries, TMapDrawContext& context,
                                    const DisplayParameters& params)
{
    if (queries.empty() || !queries.front()) return E_INVALIDARG;
    if (!context.projection) return E_POINTER;
    const auto t0 = Clock::now();
    std::size_t objects = 0;
    auto* renderer = dynamic_cast<GeoRenderer*>(context.renderer.get());
    std::uint64_t storageStamp = 0, stamp = 0;
    auto storage = renderer ? renderer->takeStorage(&storageStamp) : std::vector<DrawItem>{};
    auto items = build(std::move(storage), storageStamp, queries, context, params, true, &objects, &stamp);
    // Items go to the engine's own renderer; another drawing object gets none.
    if (renderer) renderer->append(context, std::move(items), palette(), msSince(t0), objects, stamp);
    return S_OK;
}

HRESULT Symbolization::getVisibleObjectsExt(const std::vector<GeoQueryPtr>& queries, TMapDrawContext& context,
                                            const DisplayParameters& params, ObjectEnumPtr& out)
{
    out.reset();
    if (queries.empty() || !queries.front()) return E_INVALIDARG;
    if (!context.projection) return E_POINTER;
    auto items = build({}, 0, queries, context, params, false, nullptr, nullptr);
    std::stable_sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
        if (a.pass != b.pass) return a.pass > b.pass;
        if (a.priority != b.priority) return a.priority > b.priority;
        return a.datasetRank < b.datasetRank;
    });
    const QRectF rect = context.pixelRect();
    std::vector<GeoObjectPtr> found;
    std::set<const IGeoObject*> seen;
    for (const auto& it : items) {
        if (!it.object || seen.count(it.object.get()) || !itemMeets(it, rect)) continue;
        seen.insert(it.object.get());
        found.push_back(it.object);
    }
    out = std::make_shared<VectorEnumerator<GeoObjectPtr>>(std::move(found));
    return S_OK;
}

HRESULT Symbolization::drawStyled(int style, QPainter& painter, const std::vector<QPointF>& points)
{
    if (points.size() < 2) return E_INVALIDARG;
    const TokenPalette colours = palette();
    const double mm = size1_ > 0 ? std::max(1.0, size1_ / 1000.0) : 3.78;
    painter.save();
    switch (style) {
    case 19: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours[std::size_t(Token::NODTA)]);
        painter.drawPolygon(points.data(), int(points.size()));
        break;
    }
    case 20: {
        // A sparse diagonal hatch over the no-data fill.
        QPainterPath path;
        path.addPolygon(QPolygonF(QList<QPointF>(points.begin(), points.end())));
        path.closeSubpath();
        painter.setClipPath(path, Qt::IntersectClip);
        QPen p(colours[std::size_t(Token::CHGRF)], 1);
        painter.setPen(p);
        const QRectF r = path.boundingRect();
        const double step = 8 * mm;
        for (double x = r.left() - r.height(); x < r.right(); x += step)
            painter.drawLine(QPointF(x, r.bottom()), QPointF(x + r.height(), r.top()));
        break;
    }
    case 89: {
        QPen p(colours[std::size_t(Token::CHGRD)], 2);
        painter.setPen(p);
        painter.drawPolyline(points.data(), int(points.size()));
        break;
    }
    case 91: {
        QPen p(colours[std::size_t(Token::CHGRF)], 1);
        p.setDashPattern({4.0, 3.0});
        painter.setPen(p);
        painter.drawPolyline(points.data(), int(points.size()));
        break;
    }
    default: painter.restore(); return E_INVALIDARG;
    }
    painter.restore();
    return S_OK;
}

// ---- catalogue ----

const std::vector<std::string>& SymbolizationCatalogue::presentations()
{
    static const std::vector<std::string> names{"S52", "C-Map"};
    return names;
}

HRESULT SymbolizationCatalogue::create(const TopicId& topic, const std::string& presentation, std::uint32_t symbolSize1,
                                       std::uint32_t symbolSize2, ISymbolizationPtr& out)
{
    SymbolizationPtr s;
    const HRESULT hr = createSymbolization(topic, presentation, symbolSize1, symbolSize2, s);
    if (Succeeded(hr)) out = s;
    return hr;
}

HRESULT SymbolizationCatalogue::createSymbolization(const TopicId& topic, const std::string& presentation,
                                                    std::uint32_t symbolSize1, std::uint32_t symbolSize2,
                                                    SymbolizationPtr& out)
{
    const auto& names = presentations();
    if (std::find(names.begin(), names.end(), presentation) == names.end()) return E_INVALIDARG;
    out = std::make_shared<Symbolization>(topic, presentation, symbolSize1, symbolSize2);
    return S_OK;
}

HRESULT SymbolizationCatalogue::renderer(GeoRendererPtr& out)
{
    out = createRenderer();
    return S_OK;
}

std::shared_ptr<GeoRenderer> SymbolizationCatalogue::createRenderer() { return std::make_shared<GeoRenderer>(); }

// ---- metrics ----

HRESULT objectMetrics(const IGeoObject& object, const IGeoProjection& projection, const IMapViewport* viewport,
                      const PlaneRect& rect, ObjectMetrics& out)
{
    const Geometry& g = object.geometry();
    out = ObjectMetrics{};
    out.kind = g.kind;
    if (g.points.empty() || !wellFormed(g)) return E_FAIL;
    out.points.resize(g.points.size());
    if (Failed(projection.geoToPlane(g.points, out.points))) return E_FAIL;
    if (viewport) {
        std::vector<PlanePoint> plane = out.points;
        if (Failed(viewport->planeToDevice(plane, out.points))) return E_FAIL;
    }
    if (g.kind == GeometryKind::Line || g.kind == GeometryKind::Area)
        for (std::size_t i = 0; i < g.partCount(); ++i)
            out.partCounts.push_back(std::uint32_t(g.partEnd(i) - g.partBegin(i)));
    const double l = std::min(rect.left, rect.right), r = std::max(rect.left, rect.right);
    const double b = std::min(rect.bottom, rect.top), t = std::max(rect.bottom, rect.top);
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const auto& p : out.points) {
        if (p.x >= l && p.x <= r && p.y >= b && p.y <= t) return S_OK;
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    // No vertex inside: an area may still hold the rectangle, a line cross it.
    if (g.kind == GeometryKind::Point || g.kind == GeometryKind::PointSet) return S_FALSE;
    if (x1 < l || x0 > r || y1 < b || y0 > t) return S_FALSE;
    PixelGeometry pg;
    for (const auto& p : out.points) pg.points.emplace_back(p.x, -p.y);
    pg.parts = g.partStarts;
    if (pg.parts.empty()) pg.parts.push_back(0);
    DrawItem probe;
    probe.kind = g.kind == GeometryKind::Area ? DrawItem::Kind::Fill : DrawItem::Kind::Line;
    probe.geometry = std::make_shared<PixelGeometry>(pg);
    probe.footprint = QRectF(QPointF(x0, -y1), QPointF(x1, -y0));
    return itemMeets(probe, QRectF(QPointF(l, -t), QPointF(r, -b))) ? S_OK : S_FALSE;
}

}  // namespace chartengine
