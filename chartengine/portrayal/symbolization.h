// Presentations of the chart engine: the symbolization catalogue, the
// symbolizations ("S52", "C-Map") and the renderer that plays a drawing.
//
// A drawing runs in three steps on one thread with one TMapDrawContext:
//   1. queryDrawExt() for each symbolization with the run queries of its
//      databases: the S-52 rules turn every object into display-list items
//      (a new view's on the renderer's threads, in runs of objects), and
//      the scene record (GeoInfo) learns the datasets drawn;
//   2. GeoRenderer::play(): the items are painted into the context's image
//      in display order (areas by priority, lines, symbols, text; coarser
//      datasets under finer ones), with draw-progress events;
//   3. GeoRenderer::endOfDrawing().
// getVisibleObjectsExt() runs the same rules without painting and returns
// the objects whose drawing meets the context's drawing rectangle (picking).
#pragma once

#include "chartengine/portrayal/colours.h"
#include "chartengine/portrayal/display_params.h"
#include "chartengine/portrayal/draw_items.h"
#include "chartengine/portrayal/portrayal_interfaces.h"
#include "chartengine/portrayal/scene.h"

#include <QPainter>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>

namespace chartengine {

class BandPool;
struct EdgeRuns;

// The drawing object of a catalogue.  Thread-safe; one drawing per context.

class GeoRenderer final : public IGeoRenderer {
public:
    GeoRenderer();
    ~GeoRenderer() override;
    // The processors this process may use, at most 4 (at least 1).
    static int defaultDrawingThreads();

    void setProgressSink(ProgressSink sink) override;
    HRESULT play(TMapDrawContext& context, const DisplayParameters& params) override;
    HRESULT endOfDrawing() override;
    // (The thread that plays, during its draw-progress events.)
    bool paintedAfter(std::vector<QRect>& out) const override;
    HRESULT datasetRegion(const IGeoDatabase* db, const ObjectId& key, QRegion& out) const override;

    // Threads that paint a picture (1 .. kMaxDrawingThreads): with more
    // than one, each paints a band of the picture's rows, and the picture
    // is the one a single thread paints, pixel for pixel.  Default: the
    // processors this process may use, at most 4; the programs keep it,
    // the tests and benches set and read it.
    static constexpr int kMaxDrawingThreads = 16;
    void setDrawingThreads(int threads);
    int drawingThreads() const;
    // The bands a picture painted by several threads is cut into: their
    // first rows (from 0, rising, below the picture's last row), as many
    // bands as given whatever the threads; empty (the default, and for a
    // picture these do not fit): one band per thread, cut where each has
    // about the same work.  For the tests (bands cut where they want them).
    void setBandTops(std::vector<int> tops);
    // Runs work(0) .. work(n - 1) on the threads that paint the pictures
    // (the calling thread and the helpers), n being drawingThreads(), and
    // returns n once all have returned: the rules of a new view run on them
    // before its picture is painted.
    int spread(const std::function<void(int)>& work);

    // Time spent in the last drawing, milliseconds.
    struct Timing {
        double rules = 0;  // queryDrawExt: reading objects and the S-52 rules
        double sort = 0;
        double place = 0;  // texts and soundings placed
        double paint = 0;
        std::size_t items = 0;
        std::size_t objects = 0;
    };
    Timing lastTiming() const;

    // Used by queryDrawExt.  A list given a `stamp` (not 0) that alone
    // makes a picture is kept whole after it, for its maker to take back.
    void append(const TMapDrawContext& context, std::vector<DrawItem> items, const TokenPalette& colours,
                double rulesMs, std::size_t objects, std::uint64_t stamp = 0);
    // The list the last drawing's items were in, with its room: the display
    // list's storage is kept from one drawing to the next.  With `stamp`:
    // the last picture's items whole when a stamped list alone made it (its
    // stamp set), else emptied (0); without: emptied.
    std::vector<DrawItem> takeStorage(std::uint64_t* stamp = nullptr);

private:
    mutable std::mutex mutex_;
    ProgressSink sink_;
    std::vector<DrawItem> items_;
    std::vector<DrawItem> storage_;  // kept for the next drawing: emptied, or whole when stamped
    std::uint64_t itemsStamp_ = 0, storageStamp_ = 0;
    // The runs of edges the last picture made, when its list was stamped:
    // for a picture of the same list and height.
    std::vector<EdgeRuns> keptRuns_;
    std::uint64_t keptRunsStamp_ = 0;
    int keptRunsRows_ = 0;
    // Its display order and placing, for a picture of the same list.
    struct KeptPlacing;
    std::unique_ptr<KeptPlacing> keptPlacing_;
    std::vector<const DrawItem*> order_;
    int threads_ = defaultDrawingThreads();
    std::vector<int> bandTops_;
    // What placing the texts took in the last pictures (on the drawing
    // thread, before it paints a band), in bands' painting times.
    double placingShare_ = 0;
    std::unique_ptr<BandPool> bands_;  // made at the first picture painted in bands
    TokenPalette colours_{};
    GeoInfoPtr scene_;
    Timing pending_, last_;
    // The items play paints after the draw-progress event under way (the
    // playing thread's).
    std::span<const DrawItem* const> after_;
    bool afterKnown_ = false;
};

// Display mode bit of a query (IGeoDatabaseQuery::setDisplayGroup) that
// marks a lights query: its objects are taken whatever the display
// category parameter says.
inline constexpr std::uint32_t kModeLights = 2;

// A display category handle's class map: class code -> geometry bits
// (2 point, 4 line, 8 area, 64 point sets) and priority.
struct CategoryEntry {
    std::int32_t classCode = 0;
    std::int32_t geometryBit = 0;
    std::int32_t priority = 0;
    std::int32_t reserved = 0;
};
// Builds a display category from its entries; the handle is never 0.
HRESULT buildDisplayCategory(const std::vector<CategoryEntry>& entries, std::uint32_t& handle);
// The class map of a display category handle as it stands, to ask for
// many objects without a lock: none for handle 0 and unknown handles,
// which take everything.
struct CategoryClasses;
std::shared_ptr<const CategoryClasses> categoryClasses(std::uint32_t handle);
// Does a category take an object of a class and geometry?
bool classesTake(const CategoryClasses* classes, std::int32_t classCode, GeometryKind kind);

// One presentation of one topic.
class Symbolization final : public ISymbolization, public ISymbolizationInfo, public ISymbolizationColors {
public:
    // The first symbol size is the pixels per metre of screen that point
    // symbols and texts are drawn for (4900 draws them about 30% larger
    // than on a 96 dpi screen); 0 takes the projection's screen.
    Symbolization(TopicId topic, std::string name, std::uint32_t symbolSize1, std::uint32_t symbolSize2);

    // ISymbolizationInfo: 5 topic id text, 7 name, 8 set name.
    std::string topicText() const override { return topic_.guidText(); }
    TopicId topic() const { return topic_; }
    std::string name() const override;
    HRESULT setName(const std::string& name) override;

    // ISymbolizationColors: 4 count, 5 a table's colours, 7 and 8 the palette
    // indexes the view's palette gives each colour.
    int colourCount() const override { return static_cast<int>(s52::kTokenCount); }
    HRESULT colours(int table, int count, std::vector<ColourEntry>& out) const override;
    HRESULT paletteIndexes(int count, std::vector<std::uint16_t>& out) const override;
    HRESULT setPaletteIndexes(const std::vector<std::uint16_t>& indexes) override;

    // The colour table the drawing uses (0..4), and optional exact colours
    // for it (the calibrated or palette colours, in token order).
    void setColourTable(int table);
    int colourTable() const;
    // `key`: the caller's mark of what they were made from (a palette
    // generation); it is 0 again once the table changes.
    void setDrawingColours(std::vector<ColourEntry> colours, std::uint64_t key = 0);
    std::uint64_t drawingColoursKey() const;
    // Calibrated colours over the current table: pairs of token index
    // (0..62; -1 and others are passed over) and colour 0x00BBGGRR, as the
    // colour calibration hands them out.  Returns the number taken.
    int applyCalibratedColours(const std::vector<std::pair<int, std::uint32_t>>& pairs);

    HRESULT queryDrawExt(const std::vector<GeoQueryPtr>& queries, TMapDrawContext& context,
                         const DisplayParameters& params) override;
    HRESULT getVisibleObjectsExt(const std::vector<GeoQueryPtr>& queries, TMapDrawContext& context,
                                 const DisplayParameters& params, ObjectEnumPtr& out) override;
    // 8: draws a styled geometry in image pixels: 19 no-data background fill,
    // 20 no-data pattern, 89 scale-group outline, 91 coverage boundary.
    HRESULT drawStyled(int style, QPainter& painter, const std::vector<QPointF>& points) override;

    std::uint32_t symbolSize() const { return size1_; }
    TokenPalette palette() const;
    // Whether drawings map objects' points through the northings the
    // objects keep (IGeoObject::mercatorNorthings; on by default) or work
    // them out anew: the pictures are the same to the pixel either way.
    // Off, drawings keep no pixel geometries for the next either
    // (MappedGeometryCache).  The programs keep the default; the tests
    // compare the two.
    void setKeptNorthings(bool use);
    bool keptNorthings() const;
    // What a drawing keeps for the next one (made in the drawing).
    struct KeptState;
    // What the last drawing took from the one before: the objects whose
    // items the rules made there, and the light descriptions; `whole`: all
    // its items, for the same objects drawn in the same place; `threads`:
    // the threads its rules ran on.  For the tests.
    struct Taken {
        std::size_t rules = 0, descriptions = 0;
        bool whole = false;
        int threads = 1;
    };
    Taken lastTaken() const;

private:
    // Runs the rules over the queries' objects; records the datasets drawn
    // in the context's scene info when `record` is set.
    // The items of the queries' objects, in `storage` (emptied first).
    // `storage` may hold the last drawing's items whole, as the list stamped
    // `storageStamp` (0: none); `stamp` is set to the stamp of the list made.
    // With `spreadOn`, the rules of a new view run on that renderer's threads.
    std::vector<DrawItem> build(std::vector<DrawItem> storage, std::uint64_t storageStamp,
                                const std::vector<GeoQueryPtr>& queries, TMapDrawContext& context,
                                const DisplayParameters& params, bool record, std::size_t* objects,
                                std::uint64_t* stamp, GeoRenderer* spreadOn = nullptr);

    const TopicId topic_;
    std::uint32_t size1_, size2_;
    mutable std::mutex mutex_;
    std::string name_;
    int table_ = 0;
    std::vector<ColourEntry> drawingColours_;
    std::uint64_t drawingColoursKey_ = 0;
    std::vector<std::uint16_t> indexes_;
    bool keptNorthings_ = true;
    std::shared_ptr<KeptState> kept_;              // taken out by a drawing while it runs
    std::shared_ptr<MappedGeometryCache> mapped_;  // the same
    struct KeptScene;
    std::shared_ptr<KeptScene> scene_;  // the same
    Taken taken_;
};
using SymbolizationPtr = std::shared_ptr<Symbolization>;

// The symbolization catalogue: makes symbolizations by topic and
// presentation name and hands out the renderer.
class SymbolizationCatalogue final : public ISymbolizationCatalogue {
public:
    // The presentations the engine knows.
    static const std::vector<std::string>& presentations();  // "S52", "C-Map"

    // 4: E_INVALIDARG for a presentation the engine does not have.
    HRESULT create(const TopicId& topic, const std::string& presentation, std::uint32_t symbolSize1,
                   std::uint32_t symbolSize2, ISymbolizationPtr& out) override;
    // 5: a new renderer.
    HRESULT renderer(GeoRendererPtr& out) override;
    // The same, as the engine's own classes.
    static HRESULT createSymbolization(const TopicId& topic, const std::string& presentation, std::uint32_t symbolSize1,
                                       std::uint32_t symbolSize2, SymbolizationPtr& out);
    static std::shared_ptr<GeoRenderer> createRenderer();
};

// Drawing metrics of an object (the geometry as drawn): plane or device
// coordinates by the given transforms.
struct ObjectMetrics {
    GeometryKind kind = GeometryKind::None;
    std::vector<PlanePoint> points;
    std::vector<std::uint32_t> partCounts;  // lines and areas: points per part
};
// S_OK when the object's geometry meets `rect` (plane coordinates when no
// viewport is given, else device coordinates), S_FALSE when it does not,
// E_FAIL when it cannot be converted.
HRESULT objectMetrics(const IGeoObject& object, const IGeoProjection& projection, const IMapViewport* viewport,
                      const PlaneRect& rect, ObjectMetrics& out);

}  // namespace chartengine
