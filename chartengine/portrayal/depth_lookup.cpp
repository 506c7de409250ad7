#include "chartengine/portrayal/depth_lookup.h"

#include <algorithm>
#include <cmath>

namespace chartengine {

namespace {

// An edge between two vertices, the same whichever way it is walked.
struct Edge {
    std::int64_t a, b;
};

}  // namespace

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

namespace {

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

inline bool boxesMeet(const GeoRect& a, const GeoRect& b)
{
    return a.min.lon <= b.max.lon && b.min.lon <= a.max.lon && a.min.lat <= b.max.lat && b.min.lat <= a.max.lat;
}

}  // namespace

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

}  // namespace chartengine
