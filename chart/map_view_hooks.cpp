// The hooks other layers plug into a chart view: the radar overlay and the
// draw-progress sink, the busy cursor of the draw thread, the mariner
// objects drawn into the picture; and the view's answers to the windows:
// the picking result as bytes for the object inspector, the tide ports in
// view, the covered margins from the windows over the view.
#include "chart/chart_support.h"
#include "chart/map_manager.h"
#include "chart/map_view.h"

#include <QtEndian>

#include <cstring>

namespace chart {

// ---- radar overlay ----

void MapView::SetRadar(std::shared_ptr<IMapViewRadar> radar)
{
    std::lock_guard lock(mutex_);
    radar_ = std::move(radar);
}

std::shared_ptr<IMapViewRadar> MapView::radar() const
{
    std::lock_guard lock(mutex_);
    return radar_;
}

void MapView::SetRadarOverlay(bool on)
{
    RadarOverlay.store(on);
    if (!on) {
        // The chart picture without the echoes.
        std::lock_guard lock(SceneLock);
        FrontEchoes = {};
        return;
    }
    if (const auto r = radar()) r->updatePalette();
}

namespace {
// The drawing running on this thread: its mariner objects, drawn at the
// first draw-progress event from 55 on (after the chart's areas and lines,
// under its symbols and texts), where it paints over the chart after the
// engine's play, and the part of the picture it draws (null: all).
thread_local const std::function<void(QPainter&)>* atSymbols = nullptr;
thread_local const std::function<bool(std::vector<QRect>&)>* overPlay = nullptr;
thread_local QRect drawingPart;
}  // namespace

void MapView::setSymbolsHook(const std::function<void(QPainter&)>* hook) { atSymbols = hook; }

void MapView::setOverPlayHook(const std::function<bool(std::vector<QRect>&)>* hook, const QRect& part)
{
    overPlay = hook;
    drawingPart = part;
}

std::int32_t MapView::OnDrawProgress(const QImage& picture, std::int32_t, const QRect& drawn,
                                     const chartengine::IGeoRenderer* renderer)
{
    if (!RadarOverlay.load()) return 0;
    const auto r = radar();
    if (!r) return 0;
    // Where the drawing paints from now on: the engine's symbols and texts,
    // then what the view draws over them (the mariner objects, drawn at
    // this event, have no footprint: anywhere).
    std::vector<QRect> after, over;
    const bool known =
        renderer && renderer->paintedAfter(after) && !(atSymbols && *atSymbols) && overPlay && (*overPlay)(over);
    after.insert(after.end(), over.begin(), over.end());
    // (The painter's clip of a part has its margins, which the view puts
    // back as they were.)
    r->render(picture, drawingPart.isNull() ? drawn : drawingPart, known ? &after : nullptr);
    return 0;
}

void MapView::RadarRedraw()
{
    if (!Initialised || DrawStopping.load()) return;
    const auto r = radar();
    if (!RadarOverlay.load() || !r) return;
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(SceneLock);
        if (FrontScene.image.isNull()) return;
        serial = frontSerial_;
    }
    // The radar composes its echoes off the scene lock: the chart goes on
    // drawing and publishing, and the window on presenting, meanwhile.
    SceneEchoes echoes;
    if (r->drawEchoes(echoes) <= 0) return;
    std::lock_guard lock(SceneLock);
    if (!RadarOverlay.load() || serial != frontSerial_ || FrontScene.image.isNull() ||
        (!echoes.layer.isNull() && echoes.layer.size() != FrontScene.image.size()))
        return;
    FrontEchoes = std::move(echoes);
}

void paintEchoes(QPainter& painter, const SceneEchoes& echoes)
{
    if (echoes.empty()) return;
    const QRect part = echoes.bounds.intersected(echoes.layer.rect());
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(part.topLeft(), echoes.layer, part);
    painter.setCompositionMode(mode);
}

std::shared_ptr<const MapView::SceneGeo> MapView::makeSceneGeo(const Scene& scene)
{
    auto geo = std::make_shared<SceneGeo>();
    geo->size = scene.state.size;
    geo->rotation = scene.state.rotation;
    geo->centre = GeoPoint{scene.state.centreLon, scene.state.centreLat};
    if (Failed(geo->projection.putState(scene.projection))) return nullptr;
    geo->viewport.putState({scene.state.rotation, scene.state.size.width(), scene.state.size.height()});
    return geo;
}

void MapView::setFrontGeo(std::shared_ptr<const SceneGeo> geo)
{
    std::lock_guard lock(frontGeoMutex_);
    frontGeo_ = std::move(geo);
}

std::shared_ptr<const MapView::SceneGeo> MapView::frontGeo() const
{
    std::lock_guard lock(frontGeoMutex_);
    return frontGeo_;
}

bool MapView::FrontSceneGeoToPixel(std::span<const GeoPoint> in, std::span<QPointF> out) const
{
    const auto geo = frontGeo();
    if (!geo || out.size() < in.size()) return false;
    const int w = geo->size.width(), h = geo->size.height();
    for (std::size_t i = 0; i < in.size(); ++i) {
        PlanePoint plane;
        DevicePoint device;
        if (Failed(geo->projection.geoToPlane(in[i], plane)) || Failed(geo->viewport.planeToDevice(plane, device)))
            return false;
        const PlanePoint client = deviceToClient(device, w, h);
        out[i] = QPointF(client.x, client.y);
    }
    return true;
}

bool MapView::FrontScenePixelToGeo(const QPointF& in, GeoPoint& out) const
{
    const auto geo = frontGeo();
    if (!geo) return false;
    const DevicePoint device = clientToDevice(in.x(), in.y(), geo->size.width(), geo->size.height());
    PlanePoint plane;
    return Succeeded(geo->viewport.deviceToPlane(device, plane)) && Succeeded(geo->projection.planeToGeo(plane, out));
}

bool MapView::frontSceneGeometry(QSize& size, GeoPoint& centre, double& rotation) const
{
    const auto geo = frontGeo();
    if (!geo) return false;
    size = geo->size;
    centre = geo->centre;
    rotation = geo->rotation;
    return true;
}

bool MapView::TakeNewScenePending()
{
    std::lock_guard lock(SceneLock);
    return NewScenePending.exchange(false);
}

// The sink follows the radar overlay mode and the mariner-objects layer at
// each wake-up of the draw thread: attached to the thread's renderer while
// either wants the drawing's progress.
void MapView::syncDrawSink(TMapDrawContext& context)
{
    const bool wanted = (RadarOverlay.load() || marinerObjectsLayer()) && context.renderer;
    if (DrawSink && !wanted) {
        DrawSink->detach();
        if (context.renderer) context.renderer->setProgressSink(nullptr);
        DrawSink.reset();
        sinkAttached_.store(false);
    } else if (!DrawSink && wanted) {
        // The painter of the event is the one on the scene being drawn.
        // The clip a drawing starts with (its event 0) is the part of the
        // picture it paints (a part of a scrolled picture with its margins).
        struct Playing {
            const QImage* picture = nullptr;
            const chartengine::IGeoRenderer* renderer = nullptr;
        };
        auto current = std::make_shared<Playing>();
        auto clip = std::make_shared<QRect>();
        DrawSink = std::make_shared<GeoDrawSink>([this, current, clip](std::int32_t, std::int32_t progress) {
            return current->picture ? OnDrawProgress(*current->picture, progress, *clip, current->renderer) : 0;
        });
        std::weak_ptr<GeoDrawSink> sink = DrawSink;
        // (The renderer calls its own sink: it outlives each call.)
        const chartengine::IGeoRenderer* renderer = context.renderer.get();
        context.renderer->setProgressSink([sink, current, clip, renderer](QPainter& painter, int progress) {
            const auto s = sink.lock();
            if (!s) return;
            *current = Playing{dynamic_cast<const QImage*>(painter.device()), renderer};
            if (progress == 0) *clip = painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect() : QRect();
            s->progress(0, progress);
            *current = Playing{};
            if (progress >= 55 && atSymbols && *atSymbols) {
                const auto* hook = atSymbols;
                atSymbols = nullptr;
                (*hook)(painter);
            }
        });
        sinkAttached_.store(true);
    }
}

// ---- busy cursor ----

void MapView::SetBusyCursor(std::int32_t cursor, BusyCursorHook hook)
{
    std::lock_guard lock(mutex_);
    busyCursor_ = cursor;
    busyHook_ = std::move(hook);
}

void MapView::SetBusyCursor(std::int32_t cursor)
{
    std::lock_guard lock(mutex_);
    busyCursor_ = cursor;
}

std::int32_t MapView::busyCursor() const
{
    std::lock_guard lock(mutex_);
    return busyCursor_;
}

void MapView::showBusy(bool busy)
{
    if (ViewId == 28) return;  // the overview never changes the cursor
    BusyCursorHook hook;
    std::int32_t cursor = 0;
    {
        std::lock_guard lock(mutex_);
        hook = busyHook_;
        cursor = busyCursor_;
    }
    if (hook) hook(cursor, busy);
}

// ---- mariner objects ----

void MapView::SetMarinerObjectsLayer(std::shared_ptr<IMarinerObjectsLayer> layer)
{
    {
        std::lock_guard lock(mutex_);
        mariner_ = std::move(layer);
    }
    Refresh();
}

std::shared_ptr<IMarinerObjectsLayer> MapView::marinerObjectsLayer() const
{
    std::lock_guard lock(mutex_);
    return mariner_;
}

// ---- picking result as bytes ----

QByteArray MapView::EncodePickedObjects(const std::vector<PickedObjectRef>& refs)
{
    QByteArray bytes(qsizetype(refs.size() * 20), '\0');
    char* p = bytes.data();
    for (const auto& r : refs) {
        qToLittleEndian<quint32>(r.database, p);
        std::memcpy(p + 4, r.id.bytes.data(), 16);
        p += 20;
    }
    return bytes;
}

bool MapView::DecodePickedObjects(const QByteArray& bytes, std::vector<PickedObjectRef>& out)
{
    out.clear();
    if (bytes.size() % 20 != 0) return false;
    const char* p = bytes.constData();
    for (qsizetype i = 0; i < bytes.size(); i += 20, p += 20) {
        PickedObjectRef r;
        r.database = qFromLittleEndian<quint32>(p);
        std::memcpy(r.id.bytes.data(), p + 4, 16);
        out.push_back(r);
    }
    return true;
}

QByteArray MapView::PickObjectsBytes(const GeoPoint& position, std::int32_t halfSize)
{
    std::vector<MapObjectRecord> records;
    if (!PickObjects(position, halfSize, records)) return {};
    const auto dbs = databases();
    std::vector<PickedObjectRef> refs;
    refs.reserve(records.size());
    for (const auto& rec : records) {
        PickedObjectRef r;
        r.id = rec.id;
        for (std::size_t i = 0; i < dbs.size(); ++i)
            if (dbs[i].database && dbs[i].database == rec.database) {
                r.database = static_cast<std::uint32_t>(i);
                break;
            }
        refs.push_back(r);
    }
    return EncodePickedObjects(refs);
}

HRESULT MapView::ObjectOfPicked(const PickedObjectRef& ref, GeoObjectPtr& out) const
{
    out.reset();
    const auto dbs = databases();
    if (ref.id.isNull() || ref.database >= dbs.size() || !dbs[ref.database].database) return E_INVALIDARG;
    const HRESULT hr = dbs[ref.database].database->object(ref.id, out);
    if (hr == S_OK && !out) return E_FAIL;
    return hr;
}

// ---- tide ports in view ----

bool MapView::ListVisibleManagerItems(std::vector<VisibleTidePort>& out) const
{
    out.clear();
    if (!Owner || Owner->tidePorts().empty()) return false;
    for (const auto& port : Owner->tidePorts()) {
        const GeoPoint at{port.lon, port.lat};
        if (!IsInView(at)) continue;
        VisibleTidePort item{port.lon, port.lat, port.index, 0, 0};
        QPointF pixel;
        if (GeoToScreen(at, pixel)) {
            item.x = static_cast<std::int32_t>(pixel.x());
            item.y = static_cast<std::int32_t>(pixel.y());
        }
        out.push_back(item);
    }
    return true;
}

// ---- covered margins ----

void MapView::SetCoveringWindows(const QRect& client, const std::vector<QRect>& covering)
{
    const PixelRect r{client.left(), client.top(), client.left() + client.width(), client.top() + client.height()};
    const CoveredMargins m = WindowCoveredMargins(r, [&covering](DevicePixel p) {
        for (const QRect& w : covering)
            if (w.contains(p.x, p.y)) return false;
        return true;
    });
    SetCoveredMargins(CoveredMarginsPx{m.left, m.top, m.right, m.bottom});
}

}  // namespace chart
