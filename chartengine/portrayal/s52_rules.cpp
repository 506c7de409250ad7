// The S-52 rules of the portrayal: which colours, lines, symbols and texts
// each chart object gets, with its display category and priority.
#include "chartengine/dictionary.h"
#include "chartengine/portrayal/draw_items.h"
#include "chartengine/portrayal/pixel_mapper.h"
#include "chartengine/portrayal/s57_codes.h"
#include "chartengine/query_base.h"

#include <QStringList>

#include <QDate>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace chartengine {

namespace {

using namespace s57;

// Vertices closer than half a pixel to the last one kept add nothing to a
// line or ring: they are dropped (each part keeps its first and last
// vertex, and at least what it needs to stay a line or a ring).  Reads the
// points and part starts `in`, `inParts`; writes the kept ones to `g`.
void dropCloseVertices(const std::vector<QPointF>& in, const std::vector<std::uint32_t>& inParts, bool rings,
                       PixelGeometry& g)
{
    auto& out = g.points;
    auto& parts = g.parts;
    out.clear();
    parts.clear();
    out.reserve(in.size());
    parts.reserve(inParts.size());
    for (std::size_t i = 0; i < inParts.size(); ++i) {
        const std::size_t b = inParts[i], e = i + 1 < inParts.size() ? inParts[i + 1] : in.size();
        if (e <= b) continue;
        const std::size_t start = out.size();
        parts.push_back(static_cast<std::uint32_t>(start));
        out.push_back(in[b]);
        for (std::size_t k = b + 1; k + 1 < e; ++k) {
            const QPointF d = in[k] - out.back();
            if (std::abs(d.x()) >= 0.5 || std::abs(d.y()) >= 0.5) out.push_back(in[k]);
        }
        if (e - b > 1) out.push_back(in[e - 1]);
        // A ring that shrank below a triangle keeps its original vertices.
        if (rings && out.size() - start < 4 && e - b >= 4) {
            out.resize(start);
            out.insert(out.end(), in.begin() + std::ptrdiff_t(b), in.begin() + std::ptrdiff_t(e));
        }
    }
}

}  // namespace

void mapObjectPoints(const RuleContext& rc, const IGeoObject& object, std::size_t begin, std::size_t count,
                     std::vector<QPointF>& out)
{
    const auto& points = object.geometry().points;
    if (begin > points.size() || count > points.size() - begin) {
        out.clear();
        return;
    }
    const std::span<const GeoPoint> in(points.data() + begin, count);
    if (rc.mapper) {
        std::span<const double> northings;
        if (rc.keptNorthings && rc.mapper->mercator()) {
            const auto kept = object.mercatorNorthings();
            if (kept.size() == points.size()) northings = kept.subspan(begin, count);
        }
        if (!northings.empty())
            rc.mapper->map(in, northings, out);
        else
            rc.mapper->map(in, out);
    } else if (rc.toPixels) {
        rc.toPixels(in, out);
    } else {
        out.clear();
    }
}

namespace {

// collapseOutside's work: false (and nothing written) when no vertex goes,
// else the remaining points and part starts.
bool collapsedOutside(const PixelGeometry& g, const QRectF& keep, std::vector<QPointF>& out,
                      std::vector<std::uint32_t>& parts)
{
    if (keep.isEmpty() || g.points.size() < 4) return false;
    const double l = keep.left(), r = keep.right(), t = keep.top(), b = keep.bottom();
    auto side = [&](const QPointF& p) {
        return (p.x() < l ? 1 : 0) | (p.x() > r ? 2 : 0) | (p.y() < t ? 4 : 0) | (p.y() > b ? 8 : 0);
    };
    // Nothing to do unless some run of three or more shares a side.
    bool changed = false;
    for (std::size_t i = 0; i < g.parts.size(); ++i) {
        const std::size_t begin = g.parts[i], end = g.partEnd(i);
        if (end <= begin) continue;
        if (!changed) {
            // Copy lazily: most geometries lie inside the picture.
            std::size_t k = begin;
            bool found = false;
            while (k < end && !found) {
                int common = side(g.points[k]);
                std::size_t j = k;
                while (common && j + 1 < end && (common & side(g.points[j + 1]))) common &= side(g.points[++j]);
                if (j >= k + 2) found = true;
                k = j + 1;
            }
            if (!found) continue;
            changed = true;
            out.reserve(g.points.size());
            out.assign(g.points.begin(), g.points.begin() + std::ptrdiff_t(begin));
            parts.assign(g.parts.begin(), g.parts.begin() + std::ptrdiff_t(i));
        }
        parts.push_back(static_cast<std::uint32_t>(out.size()));
        std::size_t k = begin;
        while (k < end) {
            int common = side(g.points[k]);
            std::size_t j = k;
            while (common && j + 1 < end && (common & side(g.points[j + 1]))) common &= side(g.points[++j]);
            out.push_back(g.points[k]);
            if (j > k) out.push_back(g.points[j]);
            k = j + 1;
        }
    }
    return changed;
}

}  // namespace

void collapseOutside(PixelGeometry& g, const QRectF& keep)
{
    std::vector<QPointF> out;
    std::vector<std::uint32_t> parts;
    if (!collapsedOutside(g, keep, out, parts)) return;
    g.points = std::move(out);
    g.parts = std::move(parts);
}

// ---- geometries kept between drawings ----

namespace {
// Exact equality (QPointF's and QRectF's operators compare fuzzily).
bool same(const QPointF& a, const QPointF& b) { return a.x() == b.x() && a.y() == b.y(); }
bool same(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}
}  // namespace

// The items the rules made of one object, as made in the drawing whose
// reference pixel was `frame` (geometries left out: they are taken from the
// kept geometries of the drawing that takes the items).
struct MappedGeometryCache::KeptRules {
    std::uint64_t epoch = 0;
    double safetyContour = 0;
    std::uint16_t datasetRank = 0;
    int shownCategory = 0;
    RuleReads reads;
    QPointF frame;
    std::vector<DrawItem> items;
    // Per item: 0 no geometry, 1 the object's geometry, 2 the same trimmed
    // to the keep rectangle.
    std::vector<std::uint8_t> geometry;
    std::uint64_t used = 0;
};

// What every object's rules read of a drawing.
struct MappedGeometryCache::RulesState {
    DisplayParameters params;
    std::uint32_t scale = 0;
    double pixelsPerMm = 0, rotation = 0;
    QRectF keep, picture;
    bool keptNorthings = true;
    bool mapped = false, mapper = false;
    qint64 today = 0;
    std::shared_ptr<const S57Dictionary> dictionary;
    bool operator==(const RulesState& o) const
    {
        return params == o.params && scale == o.scale && pixelsPerMm == o.pixelsPerMm && rotation == o.rotation &&
            same(keep, o.keep) && same(picture, o.picture) && keptNorthings == o.keptNorthings && mapped == o.mapped &&
            mapper == o.mapper && today == o.today && dictionary == o.dictionary;
    }
};

MappedGeometryCache::MappedGeometryCache() = default;
MappedGeometryCache::~MappedGeometryCache() = default;

void MappedGeometryCache::begin(const PixelMapper& mapper, const GeoPoint& centre)
{
    ++generation_;
    rulesTaken_ = descriptionsTaken_ = 0;
    mapper_ = &mapper;
    enabled_ = mapper.mercator();
    const auto linear = mapper.linearPart();
    if (!enabled_ || linear != linear_) {
        for (Shard& shard : shards_) shard.entries.clear();
        linear_ = linear;
        reference_ = centre;
        ++rulesEpoch_;  // another mapping: nothing made under the last one stands
    }
    frame_ = enabled_ ? mapper.map(reference_) : QPointF();
}

void MappedGeometryCache::end()
{
    if (std::exchange(keepAll_, false)) {
        mapper_ = nullptr;
        return;
    }
    for (Shard& shard : shards_) {
        for (auto it = shard.entries.begin(); it != shard.entries.end();) {
            if (it->second.used != generation_) {
                it = shard.entries.erase(it);
                continue;
            }
            auto& rules = it->second.rules;
            rules.erase(std::remove_if(rules.begin(), rules.end(),
                                       [this](const KeptRules& k) { return k.used != generation_; }),
                        rules.end());
            ++it;
        }
        for (auto it = shard.descriptions.begin(); it != shard.descriptions.end();)
            it = it->second.used == generation_ ? std::next(it) : shard.descriptions.erase(it);
    }
    mapper_ = nullptr;
}

std::size_t MappedGeometryCache::size() const
{
    std::size_t n = 0;
    for (const Shard& shard : shards_) n += shard.entries.size();
    return n;
}

void MappedGeometryCache::keepAll() { keepAll_ = true; }

MappedGeometryCache::Entry* MappedGeometryCache::entryOf(Shard& shard, const IGeoObject& object)
{
    if (!enabled_) return nullptr;
    const auto it = shard.entries.find(&object.geometry());
    return it == shard.entries.end() ? nullptr : &it->second;
}

PixelGeometryPtr MappedGeometryCache::find(const IGeoObject& object)
{
    Shard& shard = shardOf(&object.geometry());
    const auto lock = lockOf(shard);
    Entry* e = entryOf(shard, object);
    if (!e || !e->mapped) return {};
    e->used = generation_;
    if (!same(e->frame, frame_)) {
        // Moved from the geometry as first mapped, so that shifts never add
        // up; into the last moved copy when nothing else holds it any more
        // (the last drawing's items are gone).
        const QPointF d = frame_ - e->mappedFrame;
        const PixelGeometry& from = *e->mapped;
        e->collapsed.reset();
        if (e->shifted != e->mapped && e->shifted.use_count() == 1) {
            // The cache made this copy (never a const object) and holds it alone.
            auto& g = const_cast<PixelGeometry&>(*e->shifted);
            for (std::size_t i = 0; i < g.points.size(); ++i) g.points[i] = from.points[i] + d;
            g.bounds = from.bounds.translated(d);
        } else {
            auto g = std::make_shared<PixelGeometry>(from);
            for (QPointF& p : g->points) p += d;
            g->bounds.translate(d);
            e->shifted = std::move(g);
        }
        e->frame = frame_;
    }
    return e->shifted;
}

void MappedGeometryCache::keep(const GeoObjectPtr& object, const PixelGeometryPtr& geometry)
{
    // Only the records the engine never changes: their geometry stays put
    // while the entry holds the object.
    if (!enabled_ || !object || object->mercatorNorthings().empty() || !geometry) return;
    Shard& shard = shardOf(&object->geometry());
    const auto lock = lockOf(shard);
    Entry& e = shard.entries[&object->geometry()];
    if (e.object.get() != object.get()) e.object = object;
    e.mapped = e.shifted = geometry;
    e.mappedFrame = e.frame = frame_;
    e.collapsed.reset();
    e.collapsedKeep = QRectF();
    e.used = generation_;
}

PixelGeometryPtr MappedGeometryCache::findCollapsed(const IGeoObject& object, const QRectF& keep) const
{
    if (!enabled_) return {};
    Shard& shard = shardOf(&object.geometry());
    const auto lock = lockOf(shard);
    const auto it = shard.entries.find(&object.geometry());
    if (it == shard.entries.end()) return {};
    const Entry& e = it->second;
    return e.collapsed && e.mapped && same(e.frame, frame_) && same(e.collapsedKeep, keep) ? e.collapsed
                                                                                           : PixelGeometryPtr{};
}

void MappedGeometryCache::keepCollapsed(const IGeoObject& object, const QRectF& keep, const PixelGeometryPtr& geometry)
{
    Shard& shard = shardOf(&object.geometry());
    const auto lock = lockOf(shard);
    Entry* e = entryOf(shard, object);
    if (!e || !e->mapped || !same(e->frame, frame_)) return;
    e->collapsed = geometry;
    e->collapsedKeep = keep;
}

namespace {

// Fills and solid lines take the object's geometry trimmed to the keep
// rectangle (collapseOutside); dashed and dotted lines the whole of it.
bool trimmedGeometry(DrawItem::Kind kind, LineStyle style)
{
    return kind == DrawItem::Kind::Fill || (kind == DrawItem::Kind::Line && style == LineStyle::Solid);
}
// What a fill or a line covers on the picture.
QRectF geometryFootprint(const DrawItem& it)
{
    const double w = it.kind == DrawItem::Kind::Line ? double(it.width) : 0.0;
    return w == 0 ? it.geometry->bounds : it.geometry->bounds.adjusted(-w, -w, w, w);
}
// Enough points for the item: a fill one, a line two.
bool drawable(const DrawItem& it) { return it.geometry->points.size() >= (it.kind == DrawItem::Kind::Line ? 2u : 1u); }

// Lazily mapped pixel geometry of the object being portrayed.
class Mapped {
public:
    Mapped(const GeoObjectPtr& object, const RuleContext& rc) : obj_(object), o_(*object), rc_(rc) {}
    // The same for fills and solid lines: without the vertices outside the
    // picture that change none of their pixels in it.
    PixelGeometryPtr getCollapsed()
    {
        if (collapsed_) return collapsed_;
        auto g = get();
        if (rc_.keep.isEmpty() || (o_.geometryKind() != GeometryKind::Line && o_.geometryKind() != GeometryKind::Area))
            return collapsed_ = g;
        if (rc_.mappedCache)
            if (auto kept = rc_.mappedCache->findCollapsed(o_, rc_.keep)) return collapsed_ = std::move(kept);
        // A copy only when vertices go: most geometries lie in the picture.
        std::vector<QPointF> points;
        std::vector<std::uint32_t> parts;
        if (!collapsedOutside(*g, rc_.keep, points, parts)) {
            collapsed_ = g;
        } else {
            auto c = std::make_shared<PixelGeometry>();
            c->points = std::move(points);
            c->parts = std::move(parts);
            c->bounds = g->bounds;
            collapsed_ = std::move(c);
        }
        if (rc_.mappedCache) rc_.mappedCache->keepCollapsed(o_, rc_.keep, collapsed_);
        return collapsed_;
    }
    PixelGeometryPtr get()
    {
        if (g_) return g_;
        if (rc_.mappedCache && (g_ = rc_.mappedCache->find(o_))) return g_;
        auto g = std::make_shared<PixelGeometry>();
        const Geometry& geo = o_.geometry();
        const bool shape = geo.kind == GeometryKind::Line || geo.kind == GeometryKind::Area;
        // Lines and areas are mapped into a buffer of the thread's and thinned
        // from there; points straight into the geometry.
        thread_local std::vector<QPointF> mapped;
        thread_local std::vector<std::uint32_t> starts;
        std::vector<QPointF>& px = shape ? mapped : g->points;
        std::vector<std::uint32_t>& parts = shape ? starts : g->parts;
        mapObjectPoints(rc_, o_, 0, geo.points.size(), px);
        // Part starts must rise inside the points; others are dropped.
        parts.clear();
        for (auto start : geo.partStarts)
            if (start < px.size() && (parts.empty() || start > parts.back())) parts.push_back(start);
        if (!px.empty() && (parts.empty() || parts.front() != 0)) parts.insert(parts.begin(), 0);
        if (shape) dropCloseVertices(px, parts, geo.kind == GeometryKind::Area, *g);
        g->updateBounds();
        g_ = std::move(g);
        if (rc_.mappedCache) rc_.mappedCache->keep(obj_, g_);
        return g_;
    }
    // The object's anchor: its point, or the centre of its bounds.
    QPointF anchor()
    {
        const Geometry& geo = o_.geometry();
        if (geo.kind == GeometryKind::Point && !geo.points.empty()) {
            thread_local std::vector<QPointF> one;
            mapObjectPoints(rc_, o_, 0, 1, one);
            return one.front();
        }
        return get()->bounds.center();
    }
    GeoPoint geoAnchor() const
    {
        const Geometry& geo = o_.geometry();
        if (geo.kind == GeometryKind::Point && !geo.points.empty()) return geo.points.front();
        const GeoRect b = o_.bounds();
        return {static_cast<EngineUnits>((std::int64_t{b.min.lon} + b.max.lon) / 2),
                static_cast<EngineUnits>((std::int64_t{b.min.lat} + b.max.lat) / 2)};
    }

private:
    const GeoObjectPtr& obj_;
    const IGeoObject& o_;
    const RuleContext& rc_;
    PixelGeometryPtr g_, collapsed_;
};

class Rules {
public:
    Rules(const GeoObjectPtr& object, const RuleContext& rc, std::vector<DrawItem>& out)
        : obj_(object), o_(*object), rc_(rc), out_(out), m_(object, rc), mm_(rc.pixelsPerMm)
    {}

    void run();

private:
    DrawItem& add(DrawItem::Kind kind, Pass pass, std::uint8_t prio, Category cat)
    {
        DrawItem& it = out_.emplace_back();
        it.kind = kind;
        it.pass = pass;
        it.priority = prio;
        it.category = cat;
        it.datasetRank = rc_.datasetRank;
        it.object = obj_;
        return it;
    }
    // Whether items of the category are left out of the picture.
    bool notShown(Category cat) const { return static_cast<int>(cat) > rc_.shownCategory; }
    void fill(Token t, std::uint8_t prio, Category cat)
    {
        shape(DrawItem::Kind::Fill, t, 1, LineStyle::Solid, prio, cat);
    }
    void line(Token t, float width, LineStyle style, std::uint8_t prio, Category cat)
    {
        shape(DrawItem::Kind::Line, t, width, style, prio, cat);
    }
    void shape(DrawItem::Kind kind, Token t, float width, LineStyle style, std::uint8_t prio, Category cat)
    {
        if (notShown(cat)) return;
        DrawItem probe;
        probe.kind = kind;
        probe.width = width;
        probe.geometry = trimmedGeometry(kind, style) ? m_.getCollapsed() : m_.get();
        if (!drawable(probe)) return;
        DrawItem& it = add(kind, kind == DrawItem::Kind::Fill ? Pass::Area : Pass::Line, prio, cat);
        it.colour = t;
        if (kind == DrawItem::Kind::Line) {
            it.width = width;
            it.style = style;
        }
        it.geometry = std::move(probe.geometry);
        it.footprint = geometryFootprint(it);
    }
    DrawItem& symbol(Symbol s, QPointF at, float sizeMm, std::uint8_t prio, Category cat, float angle = 0)
    {
        DrawItem& it = add(DrawItem::Kind::Symbol, Pass::Point, prio, cat);
        it.symbol = s;
        it.at = at;
        it.size = static_cast<float>(sizeMm * mm_);
        it.angle = angle;
        const double h = it.size * 0.6;
        it.footprint = QRectF(at.x() - h, at.y() - it.size * 1.1, 2 * h, it.size * 1.6);
        return it;
    }
    void label(const QString& text, QPointF at, Token colour, Category cat, double dxMm = 0, double dyMm = 0,
               double sizeMm = 2.4)
    {
        // Parameter 22, the mariner's "names and texts" off, takes every text away.
        if (text.isEmpty() || !rc_.params->textShown() || rc_.params->get(22, 0) != 0) return;
        DrawItem& it = add(DrawItem::Kind::Text, Pass::Text, 8, cat);
        it.text = text;
        it.colour = colour;
        it.size = static_cast<float>(sizeMm * mm_);
        it.at = QPointF(at.x() + dxMm * mm_, at.y() + dyMm * mm_);
        it.footprint = QRectF(it.at.x(), it.at.y() - it.size, it.size * 0.6 * text.size(), it.size * 1.2);
    }
    void sounding(double depth, QPointF at, Category cat, std::uint8_t prio, Pass pass = Pass::Point);
    void name(Category cat = Category::Other, double dxMm = 3, double dyMm = 0)
    {
        const std::string n = text(o_, OBJNAM);
        if (!n.empty()) label(QString::fromStdString(n), m_.anchor(), Token::CHBLK, cat, dxMm, dyMm);
    }

    // Built structures: a filled and outlined area, an outline, or a symbol.
    void structure(Token fillColour, Token edge, std::uint8_t edgePrio, Category cat, Symbol pointSymbol, float sizeMm)
    {
        switch (o_.geometryKind()) {
        case GeometryKind::Area:
            fill(fillColour, 4, cat);
            line(edge, 1, LineStyle::Solid, edgePrio, cat);
            break;
        case GeometryKind::Line: line(edge, 1.5f, LineStyle::Solid, edgePrio, cat); break;
        case GeometryKind::Point: symbol(pointSymbol, m_.anchor(), sizeMm, edgePrio, cat); break;
        default: break;
        }
    }

    void restrictedArea();
    void qualityOfData();
    void seabed();
    void otherClass();
    void classRule();
    void depthArea();
    void depthContour();
    void buoy(bool beacon);
    void topmark();
    void light();
    void danger();
    void soundings();
    // Quality of position (QUAPOS 2..9: surveyed approximately, doubtful,
    // unreliable, estimated ...): the line is drawn dashed.
    bool lowAccuracy() const
    {
        const int q = integer(o_, QUAPOS, 1);
        return q >= 2 && q <= 9;
    }
    void areaBoundary(Token t, LineStyle style, float width, std::uint8_t prio, Category cat)
    {
        line(t, width, rc_.params->plainBoundaries() ? LineStyle::Solid : style, prio, cat);
    }

    const GeoObjectPtr& obj_;
    const IGeoObject& o_;
    const RuleContext& rc_;
    std::vector<DrawItem>& out_;
    Mapped m_;
    double mm_;
};

Token depthShade(double drval1, const DisplayParameters& p)
{
    if (std::isnan(drval1)) drval1 = 0;
    if (drval1 < 0) return Token::DEPIT;
    if (p.twoShades()) return drval1 < p.safetyContour() ? Token::DEPVS : Token::DEPDW;
    if (drval1 < p.shallowContour()) return Token::DEPVS;
    if (drval1 < p.safetyContour()) return Token::DEPMS;
    if (drval1 < p.deepContour()) return Token::DEPMD;
    return Token::DEPDW;
}

void Rules::depthArea()
{
    if (o_.geometryKind() != GeometryKind::Area) return;
    fill(depthShade(number(o_, DRVAL1), *rc_.params), 1, Category::Base);
    if (o_.classCode() == DRGARE) line(Token::CHGRF, 1, LineStyle::Dot, 3, Category::Standard);
}

void Rules::depthContour()
{
    const double v = number(o_, VALDCO, 0);
    if (std::abs(v - rc_.safetyContour) < 1e-6) {
        line(Token::DEPSC, 2, LineStyle::Solid, 8, Category::Base);
        return;
    }
    const double q = number(o_, QUAPOS, 1);
    const bool uncertain = q >= 2 && q <= 9;
    line(Token::DEPCN, 1, uncertain ? LineStyle::Dash : LineStyle::Solid, 3, Category::Standard);
}

// Fill tokens of S-57 colour codes for buoys, beacons and topmarks.
Token markColour(std::int32_t c)
{
    switch (c) {
    case 1: return Token::CHWHT;
    case 2: return Token::CHBLK;
    case 3: return Token::CHRED;
    case 4: return Token::CHGRN;
    case 5: return Token::RESBL;
    case 6: return Token::CHYLW;
    case 7: return Token::CHGRD;
    case 8: return Token::CHBRN;
    case 9: return Token::CHYLW;
    case 10: return Token::CHMGD;
    case 11: return Token::CHCOR;
    default: return Token::CHMGF;
    }
}

std::uint32_t bands(const IGeoObject& o)
{
    std::uint32_t out = 0;
    int n = 0;
    for (auto c : list(o, COLOUR)) {
        if (n == 4) break;
        out |= std::uint32_t(static_cast<std::uint8_t>(markColour(c)) + 1) << (8 * n++);
    }
    return out;
}

void Rules::buoy(bool beacon)
{
    const int shape = integer(o_, beacon ? BCNSHP : BOYSHP, 0);
    Symbol s;
    if (!beacon) {
        static const Symbol kBuoy[] = {Symbol::BuoyDefault,   Symbol::BuoyConical, Symbol::BuoyCan,
                                       Symbol::BuoySpherical, Symbol::BuoyPillar,  Symbol::BuoySpar,
                                       Symbol::BuoyBarrel,    Symbol::BuoySuper,   Symbol::BuoyBarrel};
        s = shape >= 0 && shape <= 8 ? kBuoy[shape] : Symbol::BuoyDefault;
    } else {
        switch (shape) {
        case 1:
        case 2: s = Symbol::BeaconStake; break;
        case 3: s = Symbol::BeaconTower; break;
        case 4: s = Symbol::BeaconLattice; break;
        case 5: s = Symbol::BeaconCairn; break;
        default: s = Symbol::BeaconDefault; break;
        }
    }
    const float size = rc_.params->simplifiedSymbols() ? 3.5f : 5.0f;
    DrawItem& it = symbol(s, m_.anchor(), size, 7, Category::Base);
    it.colourBands = bands(o_);
    it.keepClear = true;
    name(Category::Other, 3.5, -1.5);
}

void Rules::topmark()
{
    static const Symbol kTop[] = {Symbol::TopBoard,     Symbol::TopCone,    Symbol::TopConeDown,  Symbol::TopSphere,
                                  Symbol::TopSpheres,   Symbol::TopBoard,   Symbol::TopBoard,     Symbol::TopBoard,
                                  Symbol::TopBoard,     Symbol::TopCross,   Symbol::TopBoard,     Symbol::TopConesUp,
                                  Symbol::TopConesDown, Symbol::TopConesUp, Symbol::TopConesDown, Symbol::TopBoard};
    const int shape = integer(o_, TOPSHP, 0);
    const Symbol s = shape >= 0 && shape < 16 ? kTop[shape] : Symbol::TopBoard;
    QPointF at = m_.anchor();
    at.ry() -= (rc_.params->simplifiedSymbols() ? 3.5 : 5.0) * mm_;  // on top of the mark below
    DrawItem& it = symbol(s, at, 2.2f, 7, Category::Standard);
    it.colourBands = bands(o_);
    it.keepClear = true;
}

const char* colourLetters(std::int32_t c)
{
    static const char* kColour[] = {"", "W", "B", "R", "G", "Bu", "Y", "Gr", "Br", "Am", "Vi", "Or", "M", "P"};
    return c >= 1 && c <= 13 ? kColour[c] : "";
}

// A number written by write(v), kept for the next time: every drawing
// describes its lights again, and a chart's lights share a few periods,
// heights and ranges.  Kept per thread, each writer apart.
template <typename Write>
QString keptNumber(double v, Write write)
{
    thread_local std::unordered_map<std::uint64_t, QString> kept;
    const auto key = std::bit_cast<std::uint64_t>(v);
    if (const auto found = kept.find(key); found != kept.end()) return found->second;
    if (kept.size() > 4096) kept.clear();
    return kept.emplace(key, write(v)).first->second;
}

// Three significant digits.
QString number3(double v)
{
    return keptNumber(v, [](double x) { return QString::number(x, 'g', 3); });
}

// A period, height or range as a light's description writes it.
QString descriptionNumber(double v)
{
    return keptNumber(v, [](double x) { return QStringLiteral("%1").arg(x, 0, 'g', 3); });
}

// The light's character and signal group ("Fl(3)", "Q ").
QString lightCharacter(const IGeoObject& o)
{
    static const char* kChar[] = {"",     "F",     "Fl",     "LFl",    "Q",     "VQ",    "UQ",     "Iso",
                                  "Oc",   "IQ",    "IVQ",    "IUQ",    "Mo",    "FFl",   "Fl+LFl", "OcFl",
                                  "FLFl", "Al.Oc", "Al.LFl", "Al.Fl",  "Al.Gr", "",      "",       "",
                                  "",     "Q+LFl", "VQ+LFl", "UQ+LFl", "Al",    "Al.FFl"};
    QString s;
    const int chr = integer(o, LITCHR, 0);
    if (chr >= 1 && chr < 30) s += kChar[chr];
    const std::string grp = text(o, SIGGRP);
    if (!grp.empty() && grp != "()" && grp != "(1)")
        s += QString::fromStdString(grp);
    else if (!s.isEmpty())
        s += QLatin1Char(' ');
    return s;
}

QString lightDescription(const IGeoObject& o)
{
    QString s = lightCharacter(o);
    for (auto c : list(o, COLOUR)) s += colourLetters(c);
    const double per = number(o, SIGPER);
    if (!std::isnan(per)) s += QLatin1Char(' ') + descriptionNumber(per) + QLatin1Char('s');
    const double hgt = number(o, HEIGHT);
    if (!std::isnan(hgt)) s += QLatin1Char(' ') + descriptionNumber(hgt) + QLatin1Char('m');
    const double rng = number(o, VALNMR);
    if (!std::isnan(rng)) s += QLatin1Char(' ') + descriptionNumber(rng) + QLatin1Char('M');
    return s.trimmed();
}

// One description for all sectors of a light: the character of the first,
// every colour once, period and height, then each sector's colour with its
// range in the order of their bearings ("Fl(2)WRG 6s 10m W15M R11M G11M").
QString sectorLightDescription(const std::vector<GeoObjectPtr>& lights)
{
    std::vector<const IGeoObject*> sorted;
    sorted.reserve(lights.size());
    for (const auto& l : lights) sorted.push_back(l.get());
    std::stable_sort(sorted.begin(), sorted.end(), [](const IGeoObject* a, const IGeoObject* b) {
        const double sa = number(*a, SECTR1), sb = number(*b, SECTR1);
        return (std::isnan(sa) ? 1e9 : sa) < (std::isnan(sb) ? 1e9 : sb);
    });
    const IGeoObject& first = *lights.front();
    QString s = lightCharacter(first);
    QString colours;
    QStringList ranges;
    for (const IGeoObject* l : sorted) {
        QString letters;
        for (auto c : list(*l, COLOUR)) letters += colourLetters(c);
        for (const QChar ch : letters)
            if (!colours.contains(ch)) colours += ch;
        const double rng = number(*l, VALNMR);
        const QString one = letters + (std::isnan(rng) ? QString() : number3(rng) + QLatin1Char('M'));
        if (!one.isEmpty() && !ranges.contains(one)) ranges << one;
    }
    s += colours;
    const double per = number(first, SIGPER);
    if (!std::isnan(per)) s += QLatin1Char(' ') + descriptionNumber(per) + QLatin1Char('s');
    const double hgt = number(first, HEIGHT);
    if (!std::isnan(hgt)) s += QLatin1Char(' ') + descriptionNumber(hgt) + QLatin1Char('m');
    if (!ranges.isEmpty()) s += QLatin1Char(' ') + ranges.join(QLatin1Char(' '));
    return s.trimmed();
}

void Rules::light()
{
    if (o_.geometryKind() != GeometryKind::Point) return;
    const auto colours = list(o_, COLOUR);
    Token t = Token::LITYW;
    if (!colours.empty()) {
        const auto c = colours.front();
        t = c == 3 ? Token::LITRD : c == 4 ? Token::LITGN : Token::LITYW;
        if (colours.size() >= 2 && (colours[1] == 3 || colours[1] == 4))
            t = colours[1] == 3 ? Token::LITRD : Token::LITGN;
    }
    const QPointF at = m_.anchor();
    const double s1 = number(o_, SECTR1), s2 = number(o_, SECTR2);
    const auto cat = list(o_, CATLIT);
    const bool flood = !cat.empty() && cat.front() == 8;
    if (!flood && rc_.params->lightSectors() && std::isfinite(s1) && std::isfinite(s2) && std::abs(s2 - s1) > 1e-9) {
        // Bearings from seaward: the sector seen from the light is turned by
        // 180.  A sector of 360 degrees or more is a full circle.
        const double span = std::abs(s2 - s1) >= 360.0 ? 360.0 : std::fmod(std::fmod(s2 - s1, 360.0) + 360.0, 360.0);
        const double a1 = std::fmod(std::fmod(s1 + 180.0 - rc_.rotation, 360.0) + 360.0, 360.0);
        const double a2 = a1 + (span == 0 ? 360.0 : span);
        DrawItem& it = add(DrawItem::Kind::Sector, Pass::Point, 6, Category::Standard);
        it.colour = t;
        it.at = at;
        it.a1 = static_cast<float>(a1);
        it.a2 = static_cast<float>(a2);
        it.size = static_cast<float>(20.0 * mm_);
        it.width = static_cast<float>(25.0 * mm_);  // leg length
        const double r = 25.0 * mm_;
        it.footprint = QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r);
    } else {
        DrawItem& it = symbol(Symbol::LightFlare, at, 6.0f, 6, Category::Standard, 135.0f);
        it.colour = t;
        // The flare points at 135 degrees: down and to the right of the light.
        const double r = 6.0 * mm_ * 0.75;
        it.footprint = QRectF(at.x() - 2, at.y() - 2, r + 2, r + 2);
        it.keepClear = true;
    }
    if (rc_.params->lightDescriptions()) {
        // The lights of one position are the sectors of one light: the
        // first describes them all.
        const GeoPoint here = m_.geoAnchor();
        const auto* all = rc_.lightsAt ? rc_.lightsAt(here) : nullptr;
        if (rc_.reads) rc_.reads->lights.emplace_back(here, all ? *all : std::vector<GeoObjectPtr>{});
        auto describe = [this](const std::vector<GeoObjectPtr>* lights, const std::function<QString()>& make) {
            return rc_.mappedCache ? rc_.mappedCache->lightDescription(obj_, lights, make) : make();
        };
        QString d;
        if (all && all->size() > 1) {
            if (all->front()->id() == o_.id()) d = describe(all, [all] { return sectorLightDescription(*all); });
        } else {
            d = describe(nullptr, [this] { return lightDescription(o_); });
        }
        if (!d.isEmpty()) label(d, at, Token::CHBLK, Category::Other, 3.5, 3.0, 2.2);
    }
}

void Rules::sounding(double depth, QPointF at, Category cat, std::uint8_t prio, Pass pass)
{
    // No sounding on Earth that deep, or none of the category shown.
    if (!std::isfinite(depth) || std::abs(depth) > 20000 || notShown(cat)) return;
    DrawItem& it = add(DrawItem::Kind::Sounding, pass, prio, cat);
    it.colour = depth <= rc_.params->safetyDepth() ? Token::SNDG2 : Token::SNDG1;
    double shown = depth;
    switch (rc_.params->depthUnits()) {
    case 1: shown = depth / 0.3048; break;
    case 2: shown = depth / 1.8288; break;
    default: break;
    }
    it.underline = shown < 0;
    shown = std::abs(shown);
    if (shown < 31 && std::floor(shown) != shown) {
        const double whole = std::floor(shown + 1e-9);
        it.text = QString::number(static_cast<long long>(whole));
        const int tenth = static_cast<int>(std::floor((shown - whole) * 10 + 1e-6));
        if (tenth > 0) it.subText = QString::number(tenth);
    } else {
        it.text = QString::number(static_cast<long long>(std::floor(shown + 1e-9)));
    }
    it.size = static_cast<float>(2.6 * mm_);
    it.value = static_cast<float>(depth);
    it.at = at;
    const double w = it.size * 0.62 * (it.text.size() + it.subText.size() * 0.8);
    it.footprint = QRectF(at.x() - w / 2, at.y() - it.size / 2, w, it.size);
}

void Rules::soundings()
{
    const Geometry& g = o_.geometry();
    if (g.points.empty() || notShown(Category::Other)) return;
    auto px = m_.get();
    // A sounding's figures are at most six characters wide (five digits
    // and a decimal) and one figure high, centred on the sounding: those
    // that cannot reach the picture would only be dropped again.
    const QRectF& pic = rc_.picture;
    const double size = 2.6 * mm_, hw = size * 0.62 * 3 + 1, hh = size / 2 + 1;
    const bool all = pic.isEmpty();
    // Which soundings are made depends on where the picture lies.
    if (rc_.reads && !all) rc_.reads->framed = true;
    for (std::size_t i = 0; i < px->points.size() && i < g.depths.size(); ++i) {
        const QPointF& at = px->points[i];
        if (!all &&
            (at.x() + hw < pic.left() || at.x() - hw > pic.right() || at.y() + hh < pic.top() ||
             at.y() - hh > pic.bottom()))
            continue;
        sounding(g.depths[i], at, Category::Other, 6);
    }
}

// The depth an underwater hazard is judged at: its value of sounding; else
// the least depth of the water around it when the hazard lies within (or
// below) that depth range; else the depth its water level effect and
// category give (a non-dangerous wreck 20.1 m, a foul area or a hazard
// always under water 0.01 m, awash 0 m, anything that dries or is unknown
// -15 m).
double hazardDepth(const IGeoObject& o, double around)
{
    const double valsou = number(o, VALSOU);
    if (std::isfinite(valsou)) return valsou;
    const int watlev = integer(o, WATLEV, 0);
    const int expsou = integer(o, EXPSOU, 0);
    if (std::isfinite(around) && watlev == 3 && (expsou == 1 || expsou == 3)) return around;
    if (o.classCode() == WRECKS && integer(o, CATWRK, 0) == 1) return 20.1;
    if (o.classCode() == OBSTRN && integer(o, CATOBS, 0) == 6) return 0.01;
    switch (watlev) {
    case 3: return 0.01;
    case 5: return 0.0;
    default: return -15.0;
    }
}

}  // namespace

HazardVerdict judgeHazard(const IGeoObject& o, double around, double safetyContour)
{
    HazardVerdict v;
    v.depth = hazardDepth(o, around);
    const int watlev = integer(o, WATLEV, 0);
    // Shallower than (or at) the safety contour, in water deeper than it,
    // and not standing above the water.  Where the water around is not
    // known (no depth area drawn there), a hazard of known depth counts as
    // lying in safe water; one of unknown depth does not.
    const bool deepAround = std::isfinite(around) ? around >= safetyContour : std::isfinite(number(o, VALSOU));
    v.isolated = v.depth <= safetyContour && deepAround && watlev != 1 && watlev != 2;
    return v;
}

namespace {

void Rules::danger()
{
    const int cls = o_.classCode();
    const double valsou = number(o_, VALSOU);
    const GeometryKind kind = o_.geometryKind();
    if (kind == GeometryKind::Area) line(Token::CHBLK, 1, LineStyle::Dot, 4, Category::Standard);
    if (kind == GeometryKind::Line) line(Token::CHBLK, 1, LineStyle::Dot, 4, Category::Standard);
    const QPointF at = m_.anchor();
    // The water around is looked up (a point-in-polygon walk over the depth
    // areas) only where it can matter: not for a hazard above the water nor
    // for one of known depth deeper than the contour.
    const int watlev = integer(o_, WATLEV, 0);
    const bool cannotBeIsolated = watlev == 1 || watlev == 2 || (std::isfinite(valsou) && valsou > rc_.safetyContour);
    double around = NAN;
    if (rc_.depthAt && !cannotBeIsolated) {
        const GeoPoint here = m_.geoAnchor();
        around = rc_.depthAt(here);
        if (rc_.reads) rc_.reads->depths.emplace_back(here, around);
    }
    if (judgeHazard(o_, around, rc_.safetyContour).isolated) {
        symbol(Symbol::IsolatedDanger, at, 4.5f, 8, Category::Base).keepClear = true;
        return;
    }
    if (std::isfinite(valsou)) {
        if (kind == GeometryKind::Point) {
            DrawItem& ring = add(DrawItem::Kind::Ring, Pass::Point, 6, Category::Standard);
            ring.at = at;
            ring.size = static_cast<float>(2.4 * mm_);
            ring.colour = Token::CHBLK;
            ring.footprint = QRectF(at.x() - ring.size, at.y() - ring.size, 2 * ring.size, 2 * ring.size);
            sounding(valsou, at, Category::Standard, 6);
        }
        return;
    }
    if (kind != GeometryKind::Point) return;
    if (cls == UWTROC) {
        const int wl = integer(o_, WATLEV, 3);
        symbol(wl == 3 ? Symbol::RockUnderwater : Symbol::RockAwash, at, 3.0f, 6, Category::Standard);
    } else if (cls == WRECKS) {
        const int cat = integer(o_, CATWRK, 0);
        const int wl = integer(o_, WATLEV, 3);
        symbol(wl == 1 || wl == 2 || cat == 4 || cat == 5 ? Symbol::WreckHull : Symbol::Wreck, at, 4.0f, 6,
               Category::Standard);
    } else {
        symbol(Symbol::Obstruction, at, 3.5f, 6, Category::Standard);
    }
}

// Is the object outside the date range shown, or below its minimum scale?
bool hidden(const IGeoObject& o, const RuleContext& rc)
{
    if (belowMinimumScale(minimumScaleOf(o), rc.scale)) return true;
    const std::string start = text(o, DATSTA), end = text(o, DATEND);
    if (start.empty() && end.empty()) return false;
    auto toDay = [](const std::string& s) -> double {
        const QDate d = QDate::fromString(QString::fromStdString(s), QStringLiteral("yyyyMMdd"));
        return d.isValid() ? double(QDate(1899, 12, 30).daysTo(d)) : NAN;
    };
    const double a = toDay(start), b = toDay(end);
    // A date range set by the mariner: objects valid at some time in it.
    const double first = rc.params->firstDate(), last = rc.params->lastDate();
    if (first != 0 || last != 0) {
        if (last != 0 && !std::isnan(a) && a > last) return true;
        if (first != 0 && !std::isnan(b) && b < first) return true;
        return false;
    }
    double day = rc.params->date();
    if (day == 0) day = QDate(1899, 12, 30).daysTo(QDate::currentDate());
    if (!std::isnan(a) && day < a) return true;
    if (!std::isnan(b) && day > b) return true;
    return false;
}

void Rules::run()
{
    if (hidden(o_, rc_)) return;
    const std::size_t before = out_.size();
    classRule();
    // A rule that has nothing for this geometry (a class seen with a
    // geometry its rule does not expect): the simple style of the geometry.
    // Names of regions and seas are texts only; a sounding without a depth
    // shows nothing.
    const int cls = o_.classCode();
    if (out_.size() == before && cls != SEAARE && cls != LNDRGN && cls != SOUNDG) otherClass();
}

void Rules::classRule()
{
    const GeometryKind kind = o_.geometryKind();
    const bool area = kind == GeometryKind::Area, ln = kind == GeometryKind::Line, pt = kind == GeometryKind::Point;
    switch (o_.classCode()) {
    case DEPARE:
    case DRGARE: depthArea(); break;
    case DEPCNT: depthContour(); break;
    case UNSARE:
        if (area) fill(Token::NODTA, 1, Category::Base);
        break;
    case LNDARE:
        if (area)
            fill(Token::LANDA, 2, Category::Base);
        else if (ln)
            line(Token::CSTLN, 1, LineStyle::Solid, 7, Category::Base);
        else if (pt)
            symbol(Symbol::Dot, m_.anchor(), 1.2f, 7, Category::Base).colour = Token::CSTLN;
        name(Category::Other);
        break;
    case BUAARE:
        if (area)
            fill(Token::CHBRN, 3, Category::Standard);
        else if (pt)
            symbol(Symbol::Building, m_.anchor(), 2.5f, 4, Category::Standard);
        name(Category::Other, 0, 0);
        break;
    case LAKARE:
        if (area) {
            fill(Token::DEPVS, 3, Category::Standard);
            line(Token::CHBLK, 1, LineStyle::Solid, 6, Category::Standard);
        }
        break;
    case COALNE: line(Token::CSTLN, 1, lowAccuracy() ? LineStyle::Dash : LineStyle::Solid, 7, Category::Base); break;
    case SLCONS:
        if (pt)
            symbol(Symbol::Mooring, m_.anchor(), 1.5f, 7, Category::Standard);
        else
            line(Token::CSTLN, 1.5f, lowAccuracy() ? LineStyle::Dash : LineStyle::Solid, 7, Category::Base);
        break;
    case PONTON:
    case HULKES:
    case DRYDOC:
        structure(Token::CHBRN, Token::CSTLN, 7, Category::Standard,
                  o_.classCode() == HULKES ? Symbol::Hulk : Symbol::Mooring, 2.5f);
        break;
    case BUISGL: structure(Token::LANDF, Token::CHBLK, 4, Category::Other, Symbol::Building, 2.0f); break;
    case SILTNK: structure(Token::CHBRN, Token::CHBLK, 4, Category::Other, Symbol::Tank, 2.0f); break;
    case MORFAC:
    case DYKCON:
    case GATCON:
    case CONVYR:
    case PYLONS:
    case HRBFAC: structure(Token::CHBRN, Token::CSTLN, 7, Category::Standard, Symbol::Mooring, 1.6f); break;
    case PILPNT:
        if (pt) symbol(Symbol::Pile, m_.anchor(), 1.0f, 5, Category::Standard);
        break;
    case BRIDGE:
        if (area) {
            fill(Token::CHGRF, 6, Category::Base);
            line(Token::CHGRD, 1.5f, LineStyle::Solid, 8, Category::Base);
        } else {
            line(Token::CHGRD, 3, LineStyle::Solid, 8, Category::Base);
        }
        if (double v = number(o_, VERCLR); !std::isnan(v))
            label(QStringLiteral("clr %1").arg(v, 0, 'g', 3), m_.anchor(), Token::CHBLK, Category::Standard, 1.5, 0);
        break;
    case CBLOHD:
    case PIPOHD:
        line(Token::CHGRD, 1.5f, LineStyle::Dash, 8, Category::Base);
        if (double v = number(o_, VERCLR); !std::isnan(v))
            label(QStringLiteral("clr %1").arg(v, 0, 'g', 3), m_.anchor(), Token::CHBLK, Category::Standard, 1.5, 0);
        break;
    case CBLSUB:
    case PIPSOL:
        if (ln)
            line(Token::CHMGF, 1.5f, LineStyle::Dash, 3, Category::Other);
        else if (area)
            areaBoundary(Token::CHMGF, LineStyle::Dash, 1.5f, 3, Category::Other);
        break;
    case CBLARE:
    case PIPARE: areaBoundary(Token::CHMGF, LineStyle::Dash, 1.5f, 3, Category::Other); break;
    case CTNARE:
        // Caution areas and points: the caution symbol, 5 mm, centred.
        if (area || ln) areaBoundary(Token::CHMGD, LineStyle::Dash, 1.5f, 5, Category::Standard);
        symbol(Symbol::Caution, m_.anchor(), 5.0f, 5, Category::Standard);
        break;
    case RESARE: restrictedArea(); break;
    case MIPARE:
    case DMPGRD:
    case PRCARE:
        if (area || ln) areaBoundary(Token::CHMGD, LineStyle::Dash, 1.5f, 5, Category::Standard);
        if (pt || area) symbol(Symbol::Caution, m_.anchor(), 5.0f, 5, Category::Standard);
        break;
    case ACHARE:
        if (area || ln) areaBoundary(Token::CHMGF, LineStyle::Dash, 1.5f, 5, Category::Standard);
        symbol(Symbol::Anchor, m_.anchor(), 4.0f, 5, Category::Standard).colour = Token::CHMGF;
        name(Category::Other, 3, 0);
        break;
    case TSSLPT: {
        const double orient = number(o_, ORIENT);
        if (std::isfinite(orient)) {
            DrawItem& it = symbol(Symbol::Arrow, m_.anchor(), 12.0f, 5, Category::Base,
                                  static_cast<float>(std::fmod(orient - rc_.rotation, 360.0)));
            it.colour = Token::TRFCF;
        }
        break;
    }
    case TSEZNE:
        if (area) fill(Token::TRFCF, 2, Category::Base);
        break;
    case TSSBND: line(Token::TRFCD, 2, LineStyle::Dash, 5, Category::Base); break;
    case NAVLNE: line(Token::CHGRD, 1, LineStyle::Dash, 4, Category::Standard); break;
    case RECTRC: line(Token::CHGRD, 1, LineStyle::Solid, 4, Category::Standard); break;
    case FERYRT:
        if (ln)
            line(Token::CHGRD, 1, LineStyle::Dash, 4, Category::Standard);
        else if (area)
            areaBoundary(Token::CHGRD, LineStyle::Dash, 1, 4, Category::Standard);
        break;
    case FAIRWY:
        if (area) areaBoundary(Token::CHGRF, LineStyle::Dash, 1, 3, Category::Standard);
        break;
    case LOGPON:
        if (area) areaBoundary(Token::CHBRN, LineStyle::Dash, 1, 3, Category::Other);
        break;
    case SLOTOP: line(Token::CHBRN, 1, LineStyle::Solid, 3, Category::Other); break;
    case SEAARE:
    case LNDRGN: name(Category::Other, 0, 0); break;
    case LNDELV:
        symbol(Symbol::Dot, m_.anchor(), 1.0f, 4, Category::Other).colour = Token::CHBRN;
        name(Category::Other, 1.5, 0);
        break;
    case LNDMRK:
        if (pt)
            symbol(Symbol::Landmark, m_.anchor(), 3.5f, 6, Category::Standard);
        else if (area)
            line(Token::LANDF, 1.5f, LineStyle::Solid, 6, Category::Standard);
        name(Category::Other, 3, 0);
        break;
    case BOYLAT:
    case BOYCAR:
    case BOYSAW:
    case BOYSPP:
    case BOYISD:
    case BOYINB: buoy(false); break;
    case BCNLAT:
    case BCNCAR:
    case BCNSAW:
    case BCNSPP:
    case BCNISD: buoy(true); break;
    case DAYMAR: {
        DrawItem& it = symbol(Symbol::Daymark, m_.anchor(), 3.0f, 7, Category::Standard);
        it.colourBands = bands(o_);
        it.keepClear = true;
        break;
    }
    case TOPMAR: topmark(); break;
    case LIGHTS: light(); break;
    case FOGSIG: symbol(Symbol::FogSignal, m_.anchor(), 4.0f, 6, Category::Other); break;
    case RDOSTA: symbol(Symbol::RadioStation, m_.anchor(), 4.0f, 6, Category::Other); break;
    case WATTUR:
        if (pt)
            symbol(Symbol::Turbulence, m_.anchor(), 3.5f, 4, Category::Other);
        else if (area)
            areaBoundary(Token::CHGRD, LineStyle::Dot, 1, 3, Category::Other);
        break;
    case OBSTRN:
    case UWTROC:
    case WRECKS: danger(); break;
    case SOUNDG: soundings(); break;
    case MAGVAR:
        if (pt) symbol(Symbol::MagVar, m_.anchor(), 3.0f, 4, Category::Other);
        break;
    case M_COVR:
        if (area && number(o_, CATCOV, 1) == 1 && rc_.params->scaleBoundaries())
            line(Token::CHGRD, 1, LineStyle::Dash, 3, Category::Other);
        break;
    case M_QUAL: qualityOfData(); break;
    case OFSPLF:
        structure(Token::CHBRN, Token::CHBLK, 7, Category::Standard, Symbol::Platform, 4.0f);
        if (area) symbol(Symbol::Platform, m_.anchor(), 4.0f, 7, Category::Standard);
        name(Category::Other, 3, 0);
        break;
    case MARCUL:
        if (area || ln) areaBoundary(Token::CHGRD, LineStyle::Dash, 1, 4, Category::Standard);
        symbol(Symbol::FishingFacility, m_.anchor(), 4.0f, 4, Category::Standard);
        break;
    case FSHFAC:
        if (area || ln) areaBoundary(Token::CHGRD, LineStyle::Dash, 1, 4, Category::Standard);
        symbol(Symbol::FishingFacility, m_.anchor(), 4.0f, 4, Category::Standard);
        break;
    case RTPBCN: symbol(Symbol::Racon, m_.anchor(), 6.0f, 6, Category::Standard).keepClear = true; break;
    case WEDKLP:
        if (area) areaBoundary(Token::CHGRD, LineStyle::Dot, 1, 3, Category::Other);
        symbol(Symbol::Kelp, m_.anchor(), 4.0f, 3, Category::Other);
        break;
    case SBDARE: seabed(); break;
    case AIRARE:
        if (area) {
            fill(Token::LANDF, 3, Category::Other);
            line(Token::CHBLK, 1, LineStyle::Solid, 4, Category::Other);
        }
        symbol(Symbol::Airport, m_.anchor(), 4.0f, 4, Category::Other);
        name(Category::Other, 3, 0);
        break;
    case RUNWAY:
        if (area)
            fill(Token::CHGRD, 4, Category::Other);
        else if (ln)
            line(Token::CHGRD, 3, LineStyle::Solid, 4, Category::Other);
        else if (pt)
            symbol(Symbol::Airport, m_.anchor(), 3.0f, 4, Category::Other);
        break;
    case CGUSTA:
        symbol(Symbol::Station, m_.anchor(), 4.0f, 5, Category::Other);
        label(QStringLiteral("CG"), m_.anchor(), Token::CHMGD, Category::Other, 2.5, 0);
        break;
    case TUNNEL:
        if (ln)
            line(Token::CHGRD, 1, LineStyle::Dash, 4, Category::Other);
        else if (area)
            areaBoundary(Token::CHGRD, LineStyle::Dash, 1, 4, Category::Other);
        else if (pt)
            symbol(Symbol::Generic, m_.anchor(), 3.0f, 4, Category::Other);
        break;
    case FNCLNE: line(Token::CHBLK, 1, LineStyle::Solid, 4, Category::Other); break;
    case RIVERS:
        if (area) {
            fill(Token::DEPVS, 3, Category::Standard);
            line(Token::CHBLK, 1, LineStyle::Solid, 6, Category::Standard);
        } else if (ln) {
            line(Token::CHBLK, 1, LineStyle::Solid, 6, Category::Standard);
        }
        name(Category::Other, 0, 0);
        break;
    default: otherClass(); break;
    }
}

// Restricted areas: the dashed magenta boundary with the symbol of their
// restriction (entry, anchoring or fishing prohibited or restricted), else
// the caution symbol.
void Rules::restrictedArea()
{
    const GeometryKind kind = o_.geometryKind();
    if (kind == GeometryKind::Area || kind == GeometryKind::Line)
        areaBoundary(Token::CHMGD, LineStyle::Dash, 1.5f, 5, Category::Standard);
    const auto restrictions = list(o_, RESTRN);
    auto has = [&](std::initializer_list<int> values) {
        for (int v : values)
            if (std::find(restrictions.begin(), restrictions.end(), v) != restrictions.end()) return true;
        return false;
    };
    const QPointF at = m_.anchor();
    if (has({7, 8, 14}))  // entry prohibited or restricted, area to be avoided
        symbol(Symbol::EntryRestricted, at, 5.0f, 5, Category::Standard);
    else if (has({1, 2}))  // anchoring prohibited or restricted
        symbol(Symbol::Anchor, at, 4.0f, 5, Category::Standard).colour = Token::CHMGD;
    else if (has({3, 4}))  // fishing prohibited or restricted
        symbol(Symbol::FishingFacility, at, 4.0f, 5, Category::Standard);
    else
        symbol(Symbol::Caution, at, 5.0f, 5, Category::Standard);
}

// Zones of confidence of the data (M_QUAL), on request (with the scale
// boundaries): a grey boundary
// with the zone's letter (A1, A2, B, C, D, U) at the centre.
void Rules::qualityOfData()
{
    if (o_.geometryKind() != GeometryKind::Area || !rc_.params->scaleBoundaries()) return;
    line(Token::CHGRD, 1, LineStyle::Dash, 2, Category::Other);
    static const char* kZone[] = {"", "A1", "A2", "B", "C", "D", "U"};
    const int zoc = integer(o_, CATZOC, 0);
    if (zoc >= 1 && zoc <= 6)
        label(QString::fromLatin1(kZone[zoc]), m_.anchor(), Token::CHGRD, Category::Other, 0, 0, 2.4);
}

// Seabed areas: the nature of the surface as its chart abbreviations.
void Rules::seabed()
{
    static const char* kNature[] = {"", "M", "Cy", "Si", "S",  "St", "G", "P",  "Cb", "R",
                                    "", "R", "",   "",   "Co", "",   "",  "Sh", "Bo"};
    QString t;
    for (auto n : list(o_, NATSUR)) {
        if (n < 1 || n > 18 || !*kNature[n]) continue;
        if (!t.isEmpty()) t += QLatin1Char('.');
        t += QString::fromLatin1(kNature[n]);
    }
    if (o_.geometryKind() == GeometryKind::Area) line(Token::CHGRD, 1, LineStyle::Dot, 2, Category::Other);
    if (t.isEmpty()) t = QStringLiteral("Sb");
    label(t, m_.anchor(), Token::CHGRD, Category::Other, 0, 0, 2.2);
}

// Classes without a rule of their own: an unknown class (not in the object
// catalogue) draws the "?" symbol at a legible size; a known one a simple
// style of its geometry: a small circle, a thin grey line, a dashed grey
// boundary.  Collections have no geometry of their own and draw nothing.
void Rules::otherClass()
{
    if (o_.geometry().points.empty()) return;
    const auto dict = S57Dictionary::shared();
    const bool unknown = dict && dict->classAcronym(o_.classCode()).empty();
    // Meta objects (300..399) show their boundaries only on request, with
    // the chart's scale boundaries.
    const bool meta = o_.classCode() >= 300 && o_.classCode() < 400;
    if (meta && !unknown && !rc_.params->scaleBoundaries()) return;
    const QPointF at = m_.anchor();
    if (unknown) {
        symbol(Symbol::Unknown, at, 5.0f, 5, Category::Standard);
        return;
    }
    switch (o_.geometryKind()) {
    case GeometryKind::Point: symbol(Symbol::Generic, at, 2.5f, 4, Category::Other); break;
    case GeometryKind::Line: line(Token::CHGRD, 1, LineStyle::Solid, 3, Category::Other); break;
    case GeometryKind::Area: areaBoundary(Token::CHGRD, LineStyle::Dash, 1, 3, Category::Other); break;
    case GeometryKind::PointSet:
        for (const QPointF& p : m_.get()->points) symbol(Symbol::Generic, p, 2.5f, 4, Category::Other);
        break;
    default: break;
    }
    name(Category::Other, 3, 0);
}

}  // namespace

// ---- the rules' output kept between drawings ----

namespace {
bool sameDepth(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
// The same lights, in the same order (the records themselves: the kept
// list holds them, so no other record can take their place).
bool sameLights(const std::vector<GeoObjectPtr>& kept, const std::vector<GeoObjectPtr>* now)
{
    const std::size_t n = now ? now->size() : 0;
    if (kept.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (&kept[i]->geometry() != &(*now)[i]->geometry()) return false;
    return true;
}
}  // namespace

void MappedGeometryCache::beginRules(const RuleContext& rc)
{
    if (!rc.params) {
        rulesState_.reset();
        return;
    }
    auto state = std::make_unique<RulesState>();
    state->params = *rc.params;
    state->scale = rc.scale;
    state->pixelsPerMm = rc.pixelsPerMm;
    state->rotation = rc.rotation;
    state->keep = rc.keep;
    state->picture = rc.picture;
    state->keptNorthings = rc.keptNorthings;
    state->mapped = rc.mappedCache == this;
    state->mapper = rc.mapper != nullptr;
    // Objects valid from or until a date show by today's when no date is set.
    state->today = QDate(1899, 12, 30).daysTo(QDate::currentDate());
    state->dictionary = S57Dictionary::shared();
    if (!rulesState_ || !(*rulesState_ == *state)) ++rulesEpoch_;
    rulesState_ = std::move(state);
}

bool MappedGeometryCache::takeRules(const GeoObjectPtr& object, const RuleContext& rc, std::vector<DrawItem>& out)
{
    if (!enabled_ || !rulesState_ || !object || rc.mappedCache != this) return false;
    Shard& shard = shardOf(&object->geometry());
    const auto lock = lockOf(shard);
    Entry* e = entryOf(shard, *object);
    if (!e) return false;
    KeptRules* k = nullptr;
    for (auto& r : e->rules)
        if (r.epoch == rulesEpoch_ && r.safetyContour == rc.safetyContour && r.datasetRank == rc.datasetRank &&
            r.shownCategory == rc.shownCategory)
            k = &r;
    if (!k || (k->reads.framed && !same(k->frame, frame_))) return false;
    for (const auto& [at, depth] : k->reads.depths)
        if (!rc.depthAt || !sameDepth(rc.depthAt(at), depth)) return false;
    for (const auto& [at, lights] : k->reads.lights)
        if (!sameLights(lights, rc.lightsAt ? rc.lightsAt(at) : nullptr)) return false;
    const bool moved = !same(k->frame, frame_);
    const QPointF d = frame_ - k->frame;
    const std::size_t before = out.size();
    Mapped m(object, rc);
    for (std::size_t i = 0; i < k->items.size(); ++i) {
        DrawItem& it = out.emplace_back(k->items[i]);
        it.object = object;
        if (k->geometry[i] != 0) {
            it.geometry = k->geometry[i] == 2 ? m.getCollapsed() : m.get();
            if (!drawable(it)) {
                out.resize(before);
                return false;
            }
            it.footprint = geometryFootprint(it);
        } else if (moved) {
            it.at += d;
            it.footprint.translate(d);
        }
    }
    e->used = k->used = generation_;
    ++rulesTaken_;
    return true;
}

bool MappedGeometryCache::mayTake(const IGeoObject& object) const
{
    if (!enabled_ || !rulesState_) return false;
    Shard& shard = shardOf(&object.geometry());
    const auto lock = lockOf(shard);
    const auto it = shard.entries.find(&object.geometry());
    if (it == shard.entries.end()) return false;
    return std::any_of(it->second.rules.begin(), it->second.rules.end(),
                       [this](const KeptRules& r) { return r.epoch == rulesEpoch_; });
}

void MappedGeometryCache::keepRules(const GeoObjectPtr& object, const RuleContext& rc, const RuleReads& reads,
                                    std::span<const DrawItem> items)
{
    if (!enabled_ || !rulesState_ || !object || !unchanging(*object) || rc.mappedCache != this) return;
    for (const auto& [at, lights] : reads.lights)
        for (const auto& l : lights)
            if (!l || !unchanging(*l)) return;
    for (const DrawItem& it : items)
        if (it.object != object) return;  // items of another object: not this object's alone
    Shard& shard = shardOf(&object->geometry());
    const auto lock = lockOf(shard);
    Entry& e = shard.entries[&object->geometry()];
    if (!e.object) e.object = object;
    e.used = generation_;
    KeptRules* k = nullptr;
    for (auto& r : e.rules)
        if (r.safetyContour == rc.safetyContour && r.datasetRank == rc.datasetRank &&
            r.shownCategory == rc.shownCategory)
            k = &r;
    if (!k) k = &e.rules.emplace_back();
    k->epoch = rulesEpoch_;
    k->safetyContour = rc.safetyContour;
    k->datasetRank = rc.datasetRank;
    k->shownCategory = rc.shownCategory;
    k->reads = reads;
    k->frame = frame_;
    k->items.assign(items.begin(), items.end());
    k->geometry.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        DrawItem& it = k->items[i];
        k->geometry[i] = !it.geometry ? 0 : trimmedGeometry(it.kind, it.style) ? 2 : 1;
        // The geometries stay with the kept geometry alone (a pan moves them
        // in place when nothing else holds them); the object, with the entry.
        it.geometry.reset();
        it.object.reset();
    }
    k->used = generation_;
}

QString MappedGeometryCache::lightDescription(const GeoObjectPtr& light, const std::vector<GeoObjectPtr>* all,
                                              const std::function<QString()>& make)
{
    if (!enabled_ || !light || !unchanging(*light)) return make();
    if (all)
        for (const auto& l : *all)
            if (!l || !unchanging(*l)) return make();
    Shard& shard = shardOf(&light->geometry());
    const auto lock = lockOf(shard);
    Description& d = shard.descriptions[&light->geometry()];
    d.used = generation_;
    if (d.light && sameLights(d.lights, all)) {
        ++descriptionsTaken_;
        return d.text;
    }
    d.light = light;
    d.lights = all ? *all : std::vector<GeoObjectPtr>{};
    d.text = make();
    return d.text;
}

void portrayObject(const GeoObjectPtr& object, const RuleContext& rc, std::vector<DrawItem>& out)
{
    if (!object || !rc.params || !rc.toPixels) return;
    Rules(object, rc, out).run();
}

}  // namespace chartengine
