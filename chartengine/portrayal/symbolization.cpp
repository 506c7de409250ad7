#include "chartengine/portrayal/symbolization.h"

#include "chartengine/portrayal/depth_lookup.h"
#include "chartengine/portrayal/elapsed.h"
#include "chartengine/portrayal/pixel_mapper.h"
#include "chartengine/portrayal/s57_codes.h"

#include <QPainterPath>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <set>
#include <unordered_map>

namespace chartengine {

namespace {

using Clock = std::chrono::steady_clock;

// Do two records of a dataset draw alike (all the drawing reads of them)?
bool sameDrawing(const DatasetInfo& a, const DatasetInfo& b)
{
    return a.key == b.key && a.name == b.name && a.edition == b.edition && a.updateNumber == b.updateNumber &&
        a.updateDate == b.updateDate && a.issueDate == b.issueDate && a.compilationScale == b.compilationScale &&
        a.scale == b.scale && a.level == b.level && a.notUsable == b.notUsable && a.cancelState == b.cancelState &&
        a.bounds == b.bounds && a.coverage == b.coverage;
}

}  // namespace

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
                                           std::uint64_t* stamp, GeoRenderer* spreadOn)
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
    // The category each query shows, asked without a lock.
    std::unordered_map<std::uint32_t, std::shared_ptr<const CategoryClasses>> categories;
    for (const Work& w : work)
        if (!categories.count(w.group)) categories.emplace(w.group, categoryClasses(w.group));
    // The items of work[from, to) appended to `out`, with `rc` the thread's
    // own; returns how many objects the rules were asked for.
    auto portrayRange = [&](std::size_t from, std::size_t to, RuleContext& rc, std::vector<DrawItem>& out) {
        RuleReads reads;
        std::size_t asked = 0;
        const CategoryClasses* classes = nullptr;
        std::uint32_t classesOf = 0;
        bool classesKnown = false;
        for (std::size_t i = from; i < to; ++i) {
            const Work& w = work[i];
            if (!classesKnown || classesOf != w.group) {
                classes = categories.at(w.group).get();
                classesOf = w.group;
                classesKnown = true;
            }
            if (!classesTake(classes, w.object->classCode(), w.object->geometryKind())) continue;
            if (invisible(*w.object)) continue;
            rc.datasetRank = static_cast<std::uint16_t>(rankOf[w.dataset]);
            rc.safetyContour = safety[w.dataset] >= 0 ? safety[w.dataset] : params.safetyContour();
            // Drop what the display category does not show (the rules make no
            // areas, lines or soundings of it).  The texts of the objects shown
            // stay when the mariner asked for names and texts (parameter 22
            // given as 0), whatever their category.
            const int limit = w.allCategories ? 2 : shown;
            rc.shownCategory = limit;
            const std::size_t before = out.size();
            ++asked;
            if (mappedCache) {
                if (mappedCache->takeRules(w.object, rc, out)) continue;
                reads.clear();
                rc.reads = &reads;
            }
            portrayObject(w.object, rc, out);
            auto keep = std::remove_if(out.begin() + std::ptrdiff_t(before), out.end(), [&](const DrawItem& it) {
                return static_cast<int>(it.category) > limit && !(textsAsked && it.kind == DrawItem::Kind::Text);
            });
            out.erase(keep, out.end());
            if (mappedCache)
                mappedCache->keepRules(w.object, rc, reads,
                                       std::span<const DrawItem>(out.data() + before, out.size() - before));
        }
        rc.reads = nullptr;
        return asked;
    };
    // A new view's rules run on the drawing's threads, each taking runs of
    // objects in turn; the runs' items are then laid one after the other
    // in the objects' order, as one thread makes them.  Where most items
    // are taken from the last drawing (a pan, a redraw) one thread does it.
    constexpr std::size_t kRun = 64;
    auto mostlyNew = [&] {
        if (!mappedCache) return true;
        constexpr std::size_t kSample = 64;
        std::size_t kept = 0;
        for (std::size_t k = 0; k < kSample; ++k)
            kept += mappedCache->mayTake(*work[k * work.size() / kSample].object) ? 1 : 0;
        return kept < kSample / 2;
    };
    const bool spreadOut =
        !whole && spreadOn && work.size() >= 8 * kRun && spreadOn->drawingThreads() > 1 && mostlyNew();
    int threadsUsed = 1;
    if (!whole && !spreadOut) {
        portrayed = portrayRange(0, work.size(), rc, items);
    } else if (spreadOut) {
        const std::size_t runs = (work.size() + kRun - 1) / kRun;
        std::vector<std::vector<DrawItem>> made(runs);
        std::atomic<std::size_t> nextRun{0}, asked{0};
        if (mappedCache) mappedCache->setConcurrent(true);
        threadsUsed = spreadOn->spread([&](int) {
            RuleContext mine = rc;
            std::size_t n = 0;
            for (std::size_t r; (r = nextRun.fetch_add(1, std::memory_order_relaxed)) < runs;) {
                made[r].reserve(kRun + kRun / 4);
                n += portrayRange(r * kRun, std::min(work.size(), (r + 1) * kRun), mine, made[r]);
            }
            asked.fetch_add(n, std::memory_order_relaxed);
        });
        if (mappedCache) mappedCache->setConcurrent(false);
        portrayed = asked.load();
        std::vector<std::size_t> at(runs + 1, items.size());
        for (std::size_t r = 0; r < runs; ++r) at[r + 1] = at[r] + made[r].size();
        items.resize(at[runs]);
        nextRun = 0;
        spreadOn->spread([&](int) {
            for (std::size_t r; (r = nextRun.fetch_add(1, std::memory_order_relaxed)) < runs;)
                std::move(made[r].begin(), made[r].end(), items.begin() + std::ptrdiff_t(at[r]));
        });
    }
    if (mappedCache) {
        mappedCache->end();
        rc.mappedCache = nullptr;
        std::lock_guard lock(mutex_);
        taken_ = whole ? Taken{scene->portrayed, 0, true}
                       : Taken{mappedCache->rulesTaken(), mappedCache->descriptionsTaken(), false, threadsUsed};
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
    auto items = build(std::move(storage), storageStamp, queries, context, params, true, &objects, &stamp, renderer);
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
