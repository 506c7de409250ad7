// The display list of one drawing: what the S-52 rules make of each chart
// object, in image pixels, ready to be painted in display order.
#pragma once

#include "chartengine/interfaces.h"
#include "chartengine/portrayal/colours.h"
#include "chartengine/portrayal/display_params.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

class QPainter;

namespace chartengine {

class PixelMapper;
class SpanFiller;
struct EdgeRuns;

// Paint passes: areas, then lines, then point symbols, then text.
enum class Pass : std::uint8_t { Area = 0, Line = 1, Point = 2, Text = 3 };

// Display categories of the S-52 rules.
enum class Category : std::uint8_t { Base = 0, Standard = 1, Other = 2 };

enum class Symbol : std::uint8_t {
    None,
    BuoyConical,
    BuoyCan,
    BuoySpherical,
    BuoyPillar,
    BuoySpar,
    BuoyBarrel,
    BuoySuper,
    BuoyDefault,
    BeaconStake,
    BeaconTower,
    BeaconLattice,
    BeaconCairn,
    BeaconDefault,
    TopCone,
    TopConeDown,
    TopConesUp,
    TopConesDown,
    TopSphere,
    TopSpheres,
    TopCross,
    TopBoard,
    IsolatedDanger,
    RockAwash,
    RockUnderwater,
    Wreck,
    WreckHull,
    Obstruction,
    LightFlare,
    Anchor,
    Landmark,
    Pile,
    Tank,
    Building,
    Daymark,
    FogSignal,
    RadioStation,
    Hulk,
    Mooring,
    MagVar,
    Turbulence,
    Arrow,
    Dot,
    Unknown,
    Caution,          // a magenta "!" in a circle (cautionary notes, caution areas)
    Platform,         // offshore platform
    Racon,            // radar transponder beacon: a magenta circle
    FishingFacility,  // fishing stakes, traps, weirs
    Kelp,             // weed and kelp
    Airport,          // airfield
    Station,          // coastguard, rescue, pilot and other stations
    EntryRestricted,  // restricted area: entry prohibited or restricted
    Generic,          // any other point object: a small circle
};

enum class LineStyle : std::uint8_t { Solid, Dash, Dot };

// Geometry in image pixels: points with part starts (lines: polylines,
// areas: rings, filled even-odd).
struct PixelGeometry {
    std::vector<QPointF> points;
    std::vector<std::uint32_t> parts;
    QRectF bounds;
    std::size_t partEnd(std::size_t i) const { return i + 1 < parts.size() ? parts[i + 1] : points.size(); }
    void updateBounds()
    {
        if (points.empty()) return;
        double x0 = points[0].x(), y0 = points[0].y(), x1 = x0, y1 = y0;
        for (const auto& p : points) {
            x0 = std::min(x0, p.x());
            y0 = std::min(y0, p.y());
            x1 = std::max(x1, p.x());
            y1 = std::max(y1, p.y());
        }
        bounds = QRectF(QPointF(x0, y0), QPointF(x1, y1));
    }
};
using PixelGeometryPtr = std::shared_ptr<const PixelGeometry>;

struct DrawItem {
    // Pattern: the overscale pattern (vertical lines) over an area.
    enum class Kind : std::uint8_t { Fill, Line, Symbol, Text, Sounding, Sector, Ring, Pattern };
    Kind kind = Kind::Fill;
    Pass pass = Pass::Area;
    std::uint8_t priority = 5;  // S-52 display priority 0..9
    Category category = Category::Standard;
    std::uint16_t datasetRank = 0;  // 0 = the finest dataset drawn
    Token colour = Token::CHBLK;
    Token colour2 = Token::CHBLK;
    LineStyle style = LineStyle::Solid;
    float width = 1.0f;  // pixels
    Symbol symbol = Symbol::None;
    float angle = 0;                // degrees clockwise on the picture
    float size = 0;                 // symbol size, text size or arc radius (pixels)
    float a1 = 0, a2 = 0;           // sector: start and end bearing on the picture, degrees
    std::uint32_t colourBands = 0;  // buoys and beacons: up to 4 tokens + 1, 8 bits each
    bool underline = false;
    // Aids to navigation and isolated dangers: no text or sounding is
    // placed over this item's footprint.
    bool keepClear = false;
    float value = 0;  // soundings: the depth (metres), the shallowest wins a crowded place
    QPointF at;       // anchor (symbols, text, soundings)
    QString text;
    QString subText;            // soundings: the decimal
    PixelGeometryPtr geometry;  // fills and lines
    QRectF footprint;           // what the item covers on the picture (picking)
    GeoObjectPtr object;
};

// Do the engine's records keep this object unchanged (geometry and
// attributes) while it is held?  Those that keep their northings do.
inline bool unchanging(const IGeoObject& o) { return !o.mercatorNorthings().empty(); }

struct RuleContext;
struct RuleReads;

// Pixel geometries of chart objects kept from one drawing to the next of
// the same scale and turn (a redraw of the view, a pan east or west): the
// geometry of an object whose records the engine never changes (one that
// keeps its northings) is mapped and thinned once; after a pan what was
// kept is moved by the pan's shift.  A redraw of the same view gets the
// very same pixels; a pan, pixels that differ from mapping anew by
// rounding (far below a millionth of a pixel).  One drawing at a time.
//
// The same for the rules' output: the items the rules made of such an
// object are kept with everything they were made from (the drawing's scale,
// turn, symbol size, display parameters, picture and date; the object's
// safety contour, dataset rank and category shown; the depth under it and
// the lights at its position as the rules read them) and taken again,
// moved by the pan's shift, when all of that is the same.  Light
// descriptions are kept per light also across scales and turns.
//
// Between begin and end the threads a drawing's rules run on may find and
// keep at once, once set concurrent (each call then takes a lock).
class MappedGeometryCache {
public:
    MappedGeometryCache();
    ~MappedGeometryCache();
    // Starts a drawing with its mapper and the view's centre: what was kept
    // stays when the mapping is the last drawing's up to a shift, else it
    // is dropped.
    void begin(const PixelMapper& mapper, const GeoPoint& centre);
    // Ends it: what this drawing did not use is dropped.
    void end();
    // The object's geometry mapped and thinned for this drawing, when kept.
    PixelGeometryPtr find(const IGeoObject& object);
    void keep(const GeoObjectPtr& object, const PixelGeometryPtr& geometry);
    // The same trimmed to a keep rectangle (collapseOutside), when kept for it.
    PixelGeometryPtr findCollapsed(const IGeoObject& object, const QRectF& keep) const;
    void keepCollapsed(const IGeoObject& object, const QRectF& keep, const PixelGeometryPtr& geometry);
    std::size_t size() const;

    // The rules' output.  beginRules: what every object's rules read of
    // this drawing (rc's scale, sizes, turn, rectangles, parameters; today's
    // date and the object catalogue); items kept under other values are not
    // taken again.
    void beginRules(const RuleContext& rc);
    // Appends the items kept for the object under rc (the rules made them
    // in a drawing with the same values and reads), moved to this
    // drawing's pixels; false (and nothing appended) when there are none.
    bool takeRules(const GeoObjectPtr& object, const RuleContext& rc, std::vector<DrawItem>& out);
    // Whether items are kept for the object under this drawing's values
    // (takeRules may take them, unless its own values or reads differ).
    bool mayTake(const IGeoObject& object) const;
    // Keeps the items the rules made of the object under rc (what they read
    // in `reads`), when the object and what they read stay unchanged.
    void keepRules(const GeoObjectPtr& object, const RuleContext& rc, const RuleReads& reads,
                   std::span<const DrawItem> items);
    // A light's description: the kept one when the light and the lights at
    // its position (`all`, none: the light alone) are those it was made
    // for, else made by `make` and kept.
    QString lightDescription(const GeoObjectPtr& light, const std::vector<GeoObjectPtr>* all,
                             const std::function<QString()>& make);
    // How many objects' items the drawing took from the kept ones, and how
    // many light descriptions (since begin).
    std::size_t rulesTaken() const { return rulesTaken_.load(); }
    std::size_t descriptionsTaken() const { return descriptionsTaken_.load(); }
    // Whether this drawing maps and rules as one that saw `epoch` and
    // `frame` (from rulesState()): the same mapping, moved by nothing, and
    // the same values for the rules.
    struct State {
        std::uint64_t epoch = 0;
        QPointF frame;
    };
    State rulesState() const { return {rulesEpoch_, frame_}; }
    bool unchangedSince(const State& s) const
    {
        return enabled_ && rulesState_ && s.epoch == rulesEpoch_ && s.frame.x() == frame_.x() &&
            s.frame.y() == frame_.y();
    }
    // Whether several threads find and keep at once (until set back):
    // only then do the calls take the locks.
    void setConcurrent(bool on) { concurrent_ = on; }
    // Keeps everything kept for the next drawing, as though this one had
    // used it all (a drawing that took the last one's items whole).
    void keepAll();

private:
    struct KeptRules;
    struct Description {
        GeoObjectPtr light;                // holds the record the key points at
        std::vector<GeoObjectPtr> lights;  // the lights at its position (empty: alone)
        QString text;
        std::uint64_t used = 0;
    };
    struct Entry {
        GeoObjectPtr object;  // holds the geometry the key points at
        PixelGeometryPtr mapped;
        QPointF mappedFrame;       // the reference point's pixel when it was mapped
        PixelGeometryPtr shifted;  // mapped, moved to `frame`
        QPointF frame;
        PixelGeometryPtr collapsed;
        QRectF collapsedKeep;
        std::vector<KeptRules> rules;  // by the object's values (safety contour, rank, category)
        std::uint64_t used = 0;
    };
    // The entries lie in shards by their geometry, each with its lock, so
    // that the threads of one drawing seldom wait for one another.  The
    // lock is taken again by takeRules through the geometries it asks for.
    struct Shard {
        std::recursive_mutex mutex;
        std::unordered_map<const Geometry*, Entry> entries;
        std::unordered_map<const Geometry*, Description> descriptions;
    };
    static constexpr std::size_t kShards = 64;
    Shard& shardOf(const Geometry* geometry) const
    {
        const auto h = (reinterpret_cast<std::uintptr_t>(geometry) >> 4) * 0x9E3779B97F4A7C15ull;
        return shards_[std::size_t(h >> 58) % kShards];
    }
    // The shard's lock, taken while several threads share the drawing.
    std::unique_lock<std::recursive_mutex> lockOf(Shard& shard) const
    {
        return concurrent_ ? std::unique_lock(shard.mutex) : std::unique_lock<std::recursive_mutex>();
    }
    bool concurrent_ = false;
    // (The shard's lock held.)
    Entry* entryOf(Shard& shard, const IGeoObject& object);
    mutable std::array<Shard, kShards> shards_;
    std::array<double, 6> linear_{};
    bool enabled_ = false;
    GeoPoint reference_{};
    const PixelMapper* mapper_ = nullptr;
    QPointF frame_;  // the reference point's pixel in this drawing
    std::uint64_t generation_ = 0;
    struct RulesState;
    std::unique_ptr<RulesState> rulesState_;
    std::uint64_t rulesEpoch_ = 0;  // rises whenever the state changes
    std::atomic<std::size_t> rulesTaken_{0}, descriptionsTaken_{0};
    bool keepAll_ = false;
};

// What the rules of one object read besides the object and the drawing's
// values (RuleContext::reads): the depth under a position and the lights at
// one, with their answers, and whether the items depend on where the
// picture lies (not only moved with it).
struct RuleReads {
    std::vector<std::pair<GeoPoint, double>> depths;
    std::vector<std::pair<GeoPoint, std::vector<GeoObjectPtr>>> lights;  // empty: none known there
    bool framed = false;
    void clear()
    {
        depths.clear();
        lights.clear();
        framed = false;
    }
};

// Everything the rules need besides the object.
struct RuleContext {
    const DisplayParameters* params = nullptr;
    std::uint32_t scale = 0;      // the drawing's scale denominator
    double pixelsPerMm = 3.78;    // screen pixels per millimetre (times the size factor)
    double rotation = 0;          // view rotation, degrees
    double safetyContour = 30.0;  // the contour used (the chart's next deeper contour)
    std::uint16_t datasetRank = 0;
    // The highest display category shown (0 base, 1 standard, 2 other):
    // areas, lines and soundings of a higher one are not made at all.
    int shownCategory = 2;
    // Fills and solid lines may leave out vertices outside this rectangle
    // of image pixels (the picture and a margin) where that changes no
    // pixel inside it (collapseOutside); empty: every vertex is kept.
    QRectF keep;
    // The picture in image pixels: spot soundings whose figures cannot reach
    // it are not made at all (empty: every sounding is made).
    QRectF picture;
    // Geographic to image pixels.
    std::function<void(std::span<const GeoPoint>, std::vector<QPointF>&)> toPixels;
    // The drawing's mapper (set by the symbolization): objects' points map
    // through it, with the northings the objects keep when keptNorthings.
    const PixelMapper* mapper = nullptr;
    bool keptNorthings = true;
    // Geometries kept from the last drawing of the same scale and turn (none: every object mapped anew).
    MappedGeometryCache* mappedCache = nullptr;
    // Least depth of the depth areas at a point (NaN: none known).
    std::function<double(const GeoPoint&)> depthAt;
    // The lights at a position (all sectors of one light), when known: the
    // first of them describes them all.
    std::function<const std::vector<GeoObjectPtr>*(const GeoPoint&)> lightsAt;
    // Where the rules note what they read of depthAt and lightsAt (none: not noted).
    RuleReads* reads = nullptr;
};

// Part starts rising within the points (what the depth-area walks need).
inline bool wellFormed(const Geometry& g)
{
    for (std::size_t i = 0; i < g.partStarts.size(); ++i)
        if (g.partStarts[i] > g.points.size() || (i > 0 && g.partStarts[i] < g.partStarts[i - 1])) return false;
    return true;
}

// The rule of underwater hazards (obstructions, rocks, wrecks): the depth
// the hazard is judged at (its value of sounding, else the depth the rules
// give from the water around it and its kind), and whether it is an
// isolated danger: at or shallower than the safety contour, lying in water
// (least depth `around`, NaN when unknown) at least as deep as the contour,
// and not above the water.  Isolated dangers are drawn in display base.
struct HazardVerdict {
    double depth = 0;
    bool isolated = false;
};
HazardVerdict judgeHazard(const IGeoObject& object, double around, double safetyContour);

// Leaves out of each part of `g` the vertices strictly inside runs of
// consecutive vertices that all lie beyond one and the same side of `keep`:
// the chord that replaces such a run lies beyond that side as the run does,
// so an even-odd fill keeps its parity, and a solid line its pixels, at
// every point inside `keep`.  Each part keeps its first and last vertex;
// bounds are left as they were.  Dashed lines must not be collapsed (their
// dash phase runs along the whole line).
void collapseOutside(PixelGeometry& g, const QRectF& keep);

// Points begin .. begin + count of an object's geometry to image pixels:
// through rc.mapper (with the object's kept northings when there are some
// and rc.keptNorthings), else through rc.toPixels.
void mapObjectPoints(const RuleContext& rc, const IGeoObject& object, std::size_t begin, std::size_t count,
                     std::vector<QPointF>& out);

// The S-52 rules: appends the items of one object.
void portrayObject(const GeoObjectPtr& object, const RuleContext& rc, std::vector<DrawItem>& out);

// The colours a drawing uses, by token.
using TokenPalette = std::array<QColor, s52::kTokenCount>;
TokenPalette tokenPalette(int colourTable);

// Paints one item with a painter on the picture; area fills through the
// span filler of that picture where it takes them.
void paintItem(QPainter& painter, const DrawItem& item, const TokenPalette& colours, SpanFiller* spans = nullptr);
// The runs of an area's edges or a line's segments (by its width, dashes
// and ends) that the bands of a picture of `picture` size paint the item
// with, each band only the runs that reach its rows.
void makeItemRuns(const DrawItem& item, QSize picture, EdgeRuns& out);
// One point symbol at a pixel.
void paintSymbol(QPainter& painter, Symbol symbol, QPointF at, float size, float angle, std::uint32_t bands,
                 const TokenPalette& colours);

// The rows painting an item may set a pixel of: none, the rows [lo, hi]
// (with room to spare), or no telling (any row).  A band of the picture
// passes over an item only where this says it surely cannot reach it.
struct RowReach {
    enum class Kind : std::uint8_t { None, Rows, Any };
    Kind kind = Kind::Any;
    double lo = 0, hi = 0;
    // Does the reach meet the rows [top, bottom)?
    bool meets(int top, int bottom) const
    {
        return kind == Kind::Any || (kind == Kind::Rows && !(hi < double(top) || lo >= double(bottom)));
    }
};
RowReach itemRowReach(const DrawItem& item);
// The box of the picture (its pixels) painting an item may set a pixel in,
// with room to spare: empty when it paints nothing, none when there is no
// telling (anywhere).
std::optional<QRectF> itemPaintReach(const DrawItem& item);

// Does an item's drawing meet a pixel rectangle (picking)?
bool itemMeets(const DrawItem& item, const QRectF& rect);

}  // namespace chartengine
