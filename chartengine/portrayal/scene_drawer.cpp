/*
 * Turns one view state into a finished picture, or into the list of objects near a pixel. Both
 * paths build a fresh projection and viewport from the view, turn a device rectangle into a
 * geographic area, run one query per usable database and hand the queries to the symbolization,
 * closing them afterwards. Drawing then has the renderer play the result over a background fill,
 * while picking collects the objects found. The symbolization, renderer, filters and timing are
 * members that outlive each call.
 */
#include "chartengine/portrayal/scene_drawer.h"

#include "chartengine/portrayal/elapsed.h"

#include <atomic>
#include <chrono>

namespace chartengine {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

SceneDrawer::SceneDrawer(std::vector<GeoDatabasePtr> databases, const std::string& presentation)
    : databases_(std::move(databases))
{
    // Only the first database decides the topic; with an empty list or a null first entry a
    // default TopicId is used.
    const TopicId topic = databases_.empty() || !databases_.front() ? TopicId{} : databases_.front()->topicId();
    if (Failed(SymbolizationCatalogue::createSymbolization(topic, presentation, 3780, 3780, symbolization_)))
        SymbolizationCatalogue::createSymbolization(topic, "S52", 3780, 3780, symbolization_);
    renderer_ = SymbolizationCatalogue::createRenderer();
}

void SceneDrawer::setUp(const SceneView& view, QSize imageSize, MercatorProjection& projection,
                        MapViewport& viewport) const
{
    TGeoProjectionInit s;
    s.scale = view.scale;
    s.centreLon = core::deg2nrm(view.centreLon);
    s.centreLat = core::deg2nrm(view.centreLat);
    s.handedOn1 = s.handedOn2 = 2000;
    s.pixelsPerMetreX = s.pixelsPerMetreY = view.pixelsPerMetre;
    projection.putState(s);
    IMapViewport::State vs;
    vs.rotation = view.rotation;
    vs.width = imageSize.width();
    vs.height = imageSize.height();
    viewport.putState(vs);
}

// The queries handed out have been run and are still open, so the caller closes them. Each failing
// return leaves `out` empty, with nothing to close.
HRESULT SceneDrawer::queries(const TMapDrawContext& context, std::uint32_t scale, std::vector<GeoQueryPtr>& out) const
{
    out.clear();
    // The geographic rectangle holding the (turned) drawing rectangle.
    PlaneRect plane;
    if (Failed(context.viewport->deviceRectToPlane(context.drawRect, plane))) return E_FAIL;
    GeoRect area;
    if (Failed(context.projection->planeRectToGeo(plane, area))) return E_FAIL;
    for (const auto& db : databases_) {
        if (!db) continue;
        GeoQueryPtr q;
        if (Failed(db->newQuery(q)) || !q) continue;
        q->setArea(area, scale);
        if (filter_) q->setFilter(filter_);
        if (group_ || modeBits_) q->setDisplayGroup(group_, modeBits_);
        if (minimumScaleFilter_) q->setMinimumScaleFilter(scale);
        // Far below the cells' own scales no dataset is chosen; the view
        // then shows whatever charts the area has rather than nothing.
        GeoDataSetPtr any;
        // A null enumerator counts as no dataset. The replacement range spans all 32-bit scales.
        if (auto ds = q->datasets(); !ds || ds->next(any) != S_OK) q->setAreaScaleRange(area, 0, 0xFFFFFFFFu);
        if (Failed(q->run())) continue;
        out.push_back(std::move(q));
    }
    // A query that ran but found nothing still counts as success; the error means that no database
    // gave a query that ran.
    return out.empty() ? E_NOINTERFACE : S_OK;
}

HRESULT SceneDrawer::draw(const SceneView& view, QImage& image, const DisplayParameters& params,
                          const GeoInfoPtr& scene)
{
    const auto t0 = Clock::now();
    timing_ = Timing{};
    if (image.isNull()) return E_INVALIDARG;
    symbolization_->setColourTable(view.colourTable);
    auto projection = std::make_shared<MercatorProjection>();
    auto viewport = std::make_shared<MapViewport>();
    setUp(view, image.size(), *projection, *viewport);

    TMapDrawContext context;
    context.setWholeImage(&image);
    context.projection = projection;
    context.viewport = viewport;
    context.renderer = renderer_;
    // Without a caller's record a temporary one is used, so the context's sceneInfo is never null.
    context.sceneInfo = scene ? scene : std::make_shared<GeoInfo>();
    context.sceneInfo->clear();

    // Background: the no-data fill over the whole picture, painted by the
    // renderer before its items (band by band where bands are painted at
    // once); here, where the renderer does not play.
    // (Each call fills only the rows it is given: a band's thread does not
    // step through the others' rows.)
    std::atomic<bool> backgroundPainted{false};
    // Holds references to this call's locals, so it must not be called after draw returns. The
    // flag is atomic because several bands may set it at once.
    const auto background = [this, &backgroundPainted](QPainter& painter, const QRect& rows) {
        const QRectF r(rows);
        // QRectF's right and bottom are the true edges: rows of 100 x 50 pixels from (0, 0) give
        // corners up to (100, 50), not (99, 49). The first point is repeated to close the outline.
        const std::vector<QPointF> box{r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft()};
        painter.setClipRect(rows);
        symbolization_->drawStyled(19, painter, box);
        backgroundPainted.store(true, std::memory_order_relaxed);
    };
    context.background = background;

    // Queries cover the square over the window's diagonal when turned.
    TMapDrawContext queryContext = context;
    if (view.rotation != 0) {
        // For 800 x 600 pixels d is 1000 / 2 = 500, which reaches the corners at any rotation.
        // Only the queries get this larger rectangle; drawing keeps the picture's own.
        const double d = std::hypot(double(image.width()), double(image.height())) / 2;
        queryContext.drawRect = PlaneRect{-d, -d, d, d};
    }
    const auto tq = Clock::now();
    std::vector<GeoQueryPtr> qs;
    HRESULT hr = queries(queryContext, view.scale, qs);
    timing_.query = msSince(tq);
    if (Succeeded(hr)) {
        hr = symbolization_->queryDrawExt(qs, context, params);
        if (Succeeded(hr)) hr = renderer_->play(context, params);
        // Runs even when the rules or play failed, and before the queries are closed.
        renderer_->endOfDrawing();
        for (auto& q : qs) q->close();
    }
    // Still false when no query could be made, the rules failed or play never called the
    // background. This fill covers the whole picture, so a renderer that paints items must have
    // called the background itself.
    if (!backgroundPainted.load()) {
        QPainter painter(&image);
        background(painter, image.rect());
    }
    timing_.play = renderer_->lastTiming();
    timing_.total = msSince(t0);
    return hr;
}

HRESULT SceneDrawer::pick(const SceneView& view, QSize imageSize, QPoint pixel, int halfSize,
                          const DisplayParameters& params, std::vector<GeoObjectPtr>& out)
{
    out.clear();
    if (halfSize <= 0 || imageSize.isEmpty()) return E_INVALIDARG;
    auto projection = std::make_shared<MercatorProjection>();
    auto viewport = std::make_shared<MapViewport>();
    setUp(view, imageSize, *projection, *viewport);
    TMapDrawContext context;
    // Must round as setWholeImage does, or picks would be shifted against the picture: a width of
    // 801 gives x = 401.
    context.origin = QPoint((imageSize.width() + 1) / 2, imageSize.height() / 2);
    context.projection = projection;
    context.viewport = viewport;
    const PlanePoint c = context.toDevice(QPointF(pixel));
    // In an 800 x 600 picture, pixel (410, 290) is device point (10, 10); a halfSize of 5 then
    // gives 5 to 15 on both axes.
    context.drawRect = PlaneRect{c.x - halfSize, c.y - halfSize, c.x + halfSize, c.y + halfSize};
    std::vector<GeoQueryPtr> qs;
    HRESULT hr = queries(context, view.scale, qs);
    if (Failed(hr)) return hr;
    ObjectEnumPtr e;
    hr = symbolization_->getVisibleObjectsExt(qs, context, params, e);
    // Keeps the enumerator's order, which callers rely on as topmost first; a null enumerator adds
    // nothing.
    for (GeoObjectPtr o; e && e->next(o) == S_OK;) out.push_back(o);
    for (auto& q : qs) q->close();
    return hr;
}

}  // namespace chartengine
