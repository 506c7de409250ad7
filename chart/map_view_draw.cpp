// Background drawing and scenes: the update bracket, the draw
// thread, the scene hand-over to the main thread, presenting, and the
// notices of the view.
#include "chart/map_view.h"

#include "chart/chart_support.h"
#include "chart/map_view_radar_drawing.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace chart {

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Processor time of the calling thread, milliseconds.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Scenes are drawn into this format (what the engine's painter draws fastest).
constexpr QImage::Format kSceneFormat = QImage::Format_ARGB32_Premultiplied;

// The centred client rectangle (y up) of a w x h client.
PlaneRect centredClient(int w, int h)
{
    const int cx = (w + 1) / 2, cy = h / 2;
    return PlaneRect{double(-cx), double(cy - h), double(w - cx), double(cy)};
}

// Qt's font database is there: a QGuiApplication that has finished its
// start-up and is not closing down.
bool guiReady()
{
    return !QCoreApplication::startingUp() && !QCoreApplication::closingDown() &&
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// How often a draw thread looks for the program's application while it waits
// for it.
constexpr std::chrono::milliseconds kApplicationPoll{100};

const int kSceneStateType = qRegisterMetaType<chart::SceneState>("chart::SceneState");

}  // namespace

// ---- Scene ----

bool Scene::Prepare(const SceneState& wanted, bool& needsDrawing)
{
    needsDrawing = true;
    if (wanted.size.width() < 4 || wanted.size.height() < 4) return false;
    if (Matches(wanted)) needsDrawing = false;
    if (image.size() != wanted.size || image.format() != kSceneFormat) {
        image = QImage(wanted.size, kSceneFormat);
        if (image.isNull()) return false;
    }
    state = wanted;
    stale = false;
    if (!sceneInfo) sceneInfo = std::make_shared<GeoInfo>();
    return true;
}

void Scene::Swap(Scene& other)
{
    std::swap(image, other.image);
    std::swap(state, other.state);
    std::swap(stale, other.stale);
    std::swap(sceneInfo, other.sceneInfo);
    std::swap(drawnRect, other.drawnRect);
    std::swap(reuseError, other.reuseError);
    std::swap(queryScale, other.queryScale);
    std::swap(referenceScale, other.referenceScale);
    std::swap(fixedScale, other.fixedScale);
    std::swap(levelCode, other.levelCode);
    std::swap(mixedScales, other.mixedScales);
    std::swap(complete, other.complete);
    std::swap(patternShift, other.patternShift);
    std::swap(projection, other.projection);
    stale = false;
}

void Scene::Release()
{
    if (sceneInfo) sceneInfo->clear();
    sceneInfo.reset();
    image = QImage();
    state = SceneState{};
    stale = false;
    complete = false;
    reuseError = 0;
    patternShift = QPoint();
}

// ---- notices ----

std::int32_t MapView::Notify(std::int32_t code, std::int32_t a, std::int32_t b, std::int32_t c, const std::string& text)
{
    emit signals_.notified(code, a, b, c, QString::fromStdString(text));
    if (!OwnerCallback) return 1;
    return OwnerCallback(code, a, b, c, text);
}

std::int32_t MapView::NotifyViewChanged(std::int32_t scale, std::int32_t lon, std::int32_t lat, std::int32_t,
                                        std::uint32_t, bool forced)
{
    if (!OwnerCallback) {
        emit signals_.notified(2, scale, lon, lat, QString());
        return 1;
    }
    if (BackgroundDrawing && !forced) return 0;
    Notify(2, scale, lon, lat, {});
    return 0;
}

std::int32_t MapView::ReportView(bool forced)
{
    const SceneState s = currentSceneState();
    return NotifyViewChanged(static_cast<std::int32_t>(s.scale), s.centreLon, s.centreLat,
                             static_cast<std::int32_t>(s.rotation), drawnFixedQueryScale(), forced);
}

std::int32_t MapView::NotifyDatabasesChanged()
{
    if (!OwnerCallback) {
        emit signals_.notified(6, 0, 0, 0, QString());
        return 1;
    }
    Notify(6, 0, 0, 0, {});
    return 0;
}

// ---- the update bracket ----

HRESULT MapView::BeginUpdate()
{
    if (!moveOnly_) contentDirty_.store(true);
    ++updateCount_;
    return S_OK;
}

HRESULT MapView::EndUpdate()
{
    std::int32_t now = --updateCount_;
    if (now < 0) {
        // An unbalanced end: keep the count at zero.
        updateCount_.store(0);
        return S_FALSE;
    }
    {
        std::lock_guard lock(SceneLock);
        FrontScene.stale = true;
    }
    if (now != 0) return S_OK;
    if (contentDirty_.exchange(false)) ++contentGeneration_;
    // The radar has the overlay canvas out: it asks for the redraw when it
    // gives the canvas back.
    if (RadarOverlay.load())
        if (const auto r = radar(); r && r->deferRedraw()) return S_OK;
    ++redraws_;
    if (BackgroundDrawing && drawThread_.isRunning())
        DrawRequestEvent.set();
    else if (BackgroundDrawing == 0)
        Notify(0, 0, 0, 0, {});
    return S_OK;
}

void MapView::Refresh()
{
    if (!Initialised || !Attached) return;
    BeginUpdate();
    EndUpdate();
}

std::uint32_t MapView::drawnFixedQueryScale() const
{
    std::lock_guard lock(stateMutex_);
    return drawnFixedQueryScale_;
}

SceneState MapView::currentSceneState() const
{
    SceneState s;
    {
        std::lock_guard lock(stateMutex_);
        s.size = drawnClient_;
        s.centreLon = drawnProjection_.centreLon;
        s.centreLat = drawnProjection_.centreLat;
        s.scale = drawnProjection_.scale;
        s.rotation = drawnRotation_;
        s.pixelsPerMetre = drawnProjection_.pixelsPerMetreX;
    }
    const PalettePtr p = palette();
    s.paletteGeneration = p ? p->generation : 0;
    s.databaseCount = static_cast<std::int32_t>(databases().size());
    s.contentGeneration = contentGeneration_.load();
    return s;
}

QImage MapView::frontScene(SceneState* state, SceneEchoes* echoes) const
{
    std::lock_guard lock(const_cast<std::recursive_mutex&>(SceneLock));
    if (state) *state = FrontScene.state;
    if (echoes) *echoes = FrontEchoes;
    return FrontScene.image;
}

bool MapView::frontSceneCurrent() const
{
    const SceneState wanted = currentSceneState();
    std::lock_guard lock(const_cast<std::recursive_mutex&>(SceneLock));
    return !FrontScene.image.isNull() && FrontScene.state == wanted;
}

std::uint64_t MapView::frontSceneSerial() const
{
    std::lock_guard lock(const_cast<std::recursive_mutex&>(SceneLock));
    return frontSerial_;
}

MapView::DrawStats MapView::drawStats() const
{
    std::lock_guard lock(statsMutex_);
    return stats_;
}

// ---- the draw thread ----

bool MapView::StartBackgroundDraw()
{
    if (drawThread_.isRunning()) return false;
    DrawRequestEvent.reset();
    PublishedEvent.reset();
    DrawWanted.store(true);
    DrawRestart.store(false);
    DrawStopping.store(false);
    const bool started = drawThread_.start(
        [this](platform::WorkerThread&) {
            BK_Execute();
            while (DrawWanted.load() && DrawRestart.exchange(false)) BK_Execute();
        },
        platform::WorkerOptions{"mapbgdraw", platform::WorkerPriority::Lowest});
    if (!started) DrawWanted.store(false);
    return started;
}

bool MapView::StopBackgroundDraw()
{
    if (!drawThread_.isRunning()) return false;
    DrawWanted.store(false);
    DrawStopping.store(true);  // running queries answer "stop"
    PublishedEvent.set();
    DrawRequestEvent.set();
    drawThread_.stop();
    DrawStopping.store(false);
    return true;
}

void MapView::BK_Execute()
{
    TMapDrawContext context;
    log("<MapView::BK_Execute> BK_Execute started", 0);
    // The start signal: the view has its state (ApplyInitialValues).
    PublishedEvent.wait();
    bool crashed = false;
    try {
        auto projection = std::make_shared<MercatorProjection>();
        auto viewport = std::make_shared<MapViewport>();
        {
            std::lock_guard lock(mutex_);
            threadProjection_ = projection;
            threadViewport_ = viewport;
        }
        context.projection = projection;
        context.viewport = viewport;
        log("<MapView::BK_Execute> Entering main loop", 1);
        while (DrawWanted.load()) {
            Drawing.store(false);
            DrawRequestEvent.wait();
            if (!DrawWanted.load()) break;
            if (!context.renderer) {
                if (auto catalogue = symbolizationCatalogue()) {
                    GeoRendererPtr r;
                    if (Succeeded(catalogue->renderer(r)) && r) {
                        context.renderer = r;
                        std::lock_guard lock(mutex_);
                        threadRenderer_ = r;
                    }
                }
            }
            syncDrawSink(context);
            Drawing.store(true);
            DrawRequestEvent.reset();
            Scene& back = BackScene;
            const bool drawn = DrawOnce(context, back);
            if (!DrawWanted.load()) break;
            if (drawn) {
                if (back.state == currentSceneState()) {
                    PublishScene(back);
                } else {
                    std::lock_guard lock(statsMutex_);
                    ++stats_.thrownAway;
                }
                // The view changed during the drawing: draw again at once.
                if (!frontSceneCurrent()) DrawRequestEvent.set();
            } else if (!guiReady()) {
                // Nothing can be drawn before the program's application is
                // up: wait for it (or the stop), then draw what is wanted.
                while (DrawWanted.load() && !guiReady()) drawThread_.waitForWake(kApplicationPoll);
                DrawRequestEvent.set();
            }
            // Any other picture that could not be drawn (a window under
            // 4 x 4 pixels, no projection yet) waits for the next request.
        }
    } catch (const std::exception& e) {
        crashed = true;
        log(std::string("<MapView::BK_Execute> CRASHED!! ") + e.what(), 1);
    }
    if (crashed) DrawRestart.store(true);
    Drawing.store(false);
    log("<MapView::BK_Execute> Exited main loop", 1);
    if (DrawSink) {
        DrawSink->detach();
        if (context.renderer) context.renderer->setProgressSink(nullptr);
        DrawSink.reset();
        sinkAttached_.store(false);
    }
    {
        std::lock_guard lock(mutex_);
        threadRenderer_.reset();
        threadProjection_.reset();
        threadViewport_.reset();
    }
    log("<MapView::BK_Execute> Terminated", 0);
}

// How far, at most, the moved part of a scrolled picture lies off where
// the projection it is drawn with puts it: the front picture's content,
// drawn about `from`'s centre and moved by `shift`, against `to`'s at the
// picture's corners (a pan north or south changes the scale a little: the
// further from the moved centre, the more).
double MapView::scrollDeviation(const TMapDrawContext& context, const TGeoProjectionInit& from,
                                const TGeoProjectionInit& to, QPoint shift, int w, int h)
{
    MercatorProjection before, after;
    if (Failed(before.putState(from)) || Failed(after.putState(to))) return INFINITY;
    double most = 0;
    for (const QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)}) {
        PlanePoint plane;
        GeoPoint geo;
        DevicePoint device;
        if (Failed(context.viewport->deviceToPlane(clientToDevice(corner.x(), corner.y(), w, h), plane)) ||
            Failed(after.planeToGeo(plane, geo)) || Failed(before.geoToPlane(geo, plane)) ||
            Failed(context.viewport->planeToDevice(plane, device)))
            return INFINITY;
        const PlanePoint moved = deviceToClient(device, w, h);
        most = std::max({most, std::abs(moved.x + shift.x() - corner.x()), std::abs(moved.y + shift.y() - corner.y())});
    }
    return most;
}

bool MapView::DrawOnce(TMapDrawContext& context, Scene& back)
{
    // Texts and symbols need Qt's font database: nothing is drawn before
    // the program's QGuiApplication exists.
    if (!guiReady()) return false;
    const auto t0 = Clock::now();
    const double cpu0 = threadCpuMs();
    const SceneState wanted = currentSceneState();
    TGeoProjectionInit ps;
    {
        std::lock_guard lock(stateMutex_);
        ps = drawnProjection_;
    }
    ps.scale = wanted.scale;
    if (ps.pixelsPerMetreX <= 0 || ps.pixelsPerMetreY <= 0) return false;
    if (Failed(context.projection->putState(ps))) return false;
    context.projection->getState(ps);
    IMapViewport::State vs;
    vs.rotation = wanted.rotation;
    vs.width = wanted.size.width();
    vs.height = wanted.size.height();
    context.viewport->putState(vs);

    bool needsDrawing = true;
    if (!back.Prepare(wanted, needsDrawing)) return false;
    ownBackPicture(back);
    const int w = wanted.size.width(), h = wanted.size.height();
    context.image = &back.image;
    context.origin = QPoint((w + 1) / 2, h / 2);
    context.sceneInfo = back.sceneInfo;

    // The query cache: a front scene of the same picture is moved by whole
    // pixels and only the uncovered parts are drawn.
    std::vector<QRect> parts;
    QPoint shift;
    double error = 0;
    // The projection this picture is drawn with: the view's, or, for a
    // scrolled one, the view's moved by the fraction of a pixel the
    // scroll's whole pixels leave.
    TGeoProjectionInit drawnPs = ps;
    Scene front;  // shallow copies (shared pixels)
    {
        std::lock_guard lock(SceneLock);
        front.image = FrontScene.image;
        front.state = FrontScene.state;
        front.projection = FrontScene.projection;
        front.complete = FrontScene.complete;
        front.reuseError = FrontScene.reuseError;
        front.patternShift = FrontScene.patternShift;
        front.sceneInfo = FrontScene.sceneInfo;
        front.queryScale = FrontScene.queryScale;
        front.referenceScale = FrontScene.referenceScale;
        front.fixedScale = FrontScene.fixedScale;
        front.levelCode = FrontScene.levelCode;
        front.mixedScales = FrontScene.mixedScales;
    }
    bool scroll = ReuseScenes.load() && front.complete && !front.image.isNull() && front.state.samePictureBut(wanted) &&
        front.sceneInfo;
    if (scroll) {
        // The front picture's middle pixel shows the centre it was drawn
        // about; the picture moves by the whole pixels nearest to where
        // that centre now lies, and this one is drawn about the point its
        // middle pixel then shows (the fraction of a pixel left, at most
        // half a pixel each way, is where its drawing lies off the view's:
        // the parts drawn anew join the moved ones without a seam, and
        // pans by fractions of pixels go on scrolling).
        PlanePoint plane;
        DevicePoint device;
        if (Failed(context.projection->geoToPlane(GeoPoint{front.projection.centreLon, front.projection.centreLat},
                                                  plane)) ||
            Failed(context.viewport->planeToDevice(plane, device)))
            scroll = false;
        const double fx = device.x, fy = -device.y;
        shift = QPoint(static_cast<int>(std::lround(fx)), static_cast<int>(std::lround(fy)));
        GeoPoint middle;
        if (scroll &&
            (Failed(context.viewport->deviceToPlane(DevicePoint{fx - shift.x(), shift.y() - fy}, plane)) ||
             Failed(context.projection->planeToGeo(plane, middle))))
            scroll = false;
        TGeoProjectionInit moved = ps;
        moved.centreLon = middle.lon;
        moved.centreLat = middle.lat;
        if (scroll) {
            error = front.reuseError + scrollDeviation(context, front.projection, moved, shift, w, h);
            // Where this drawing lies off the view's (its centre rounded to
            // whole engine units), with how far its moved part may lie off
            // it: within half a pixel, as a picture drawn whole lies.
            double off = 1.0;
            if (Succeeded(context.projection->geoToPlane(middle, plane)) &&
                Succeeded(context.viewport->planeToDevice(plane, device)))
                off = std::max(std::abs(device.x), std::abs(device.y));
            if (!std::isfinite(error) || error + off > 0.5) scroll = false;
        }
        if (std::abs(shift.x()) >= w || std::abs(shift.y()) >= h || shift.isNull()) scroll = false;
        if (scroll) drawnPs = moved;
    }
    QPoint patternShift;
    if (scroll && !FlatBackground && paletteSymbolization()) {
        // The no-data pattern of the reused part moves with it; the parts
        // drawn anew lay the pattern where it now lies.  A picture that no
        // longer shows the pattern starts it afresh; one moved further than
        // the pattern's margin is drawn whole.
        QRegion covered;
        if (const auto* info = dynamic_cast<const GeoInfo*>(front.sceneInfo.get()))
            for (const auto& e : info->entries()) covered += e.region;
        const QRegion shown =
            QRegion(QRect(0, 0, w, h)).subtracted(covered).translated(shift).intersected(QRect(0, 0, w, h));
        if (!shown.isEmpty()) {
            patternShift = front.patternShift + shift;
            if (std::abs(patternShift.x()) > kPatternMargin || std::abs(patternShift.y()) > kPatternMargin)
                scroll = false;
        }
    }
    if (scroll) {
        const QRegion exposed = QRegion(QRect(0, 0, w, h)).subtracted(QRegion(QRect(shift, QSize(w, h))));
        for (const QRect& r : exposed) parts.push_back(r);
        if (NorthArrow)
            parts.push_back(QRect(0, 0, 100, 100).united(QRect(shift, QSize(100, 100))).intersected(QRect(0, 0, w, h)));
    }

    const PlaneRect client = centredClient(w, h);
    DrawStats stats = drawStats();
    // The busy cursor while drawing, put back also when the drawing fails.
    showBusy(true);
    struct BusyEnd {
        MapView* view;
        ~BusyEnd() { view->showBusy(false); }
    } busyEnd{this};
    // The radar keeps the chart under the symbols of each picture: it is
    // told how this one comes about.
    const auto radarDrawing = [this, w, h, &context, &wanted](bool scrolled, QPoint by) {
        if (!RadarOverlay.load()) return;
        if (const auto r = std::dynamic_pointer_cast<IMapViewRadarDrawing>(radar()))
            r->beginDrawing(
                QSize(w, h), scrolled, by,
                [&](const GeoPoint& geo, QPointF& pixel) {
                    PlanePoint plane;
                    DevicePoint device;
                    if (Failed(context.projection->geoToPlane(geo, plane)) ||
                        Failed(context.viewport->planeToDevice(plane, device)))
                        return false;
                    const PlanePoint client = deviceToClient(device, w, h);
                    pixel = QPointF(client.x, client.y);
                    return true;
                },
                GeoPoint{wanted.centreLon, wanted.centreLat});
    };
    if (scroll) {
        back.patternShift = patternShift;
        if (Failed(context.projection->putState(drawnPs))) scroll = false;
    }
    if (scroll) {
        radarDrawing(true, shift);
        if (ScrollDraw(context, back, front, shift, parts)) {
            back.reuseError = error;
            stats.kind = DrawKind::Scrolled;
            ++stats.scrolled;
            QRegion drawnRegion;
            for (const QRect& r : parts) drawnRegion += r;
            stats.redrawn = drawnRegion.boundingRect();
            stats.redrawnPixels = 0;
            for (const QRect& r : drawnRegion) stats.redrawnPixels += r.width() * r.height();
        } else {
            scroll = false;
        }
    }
    if (!scroll && !(drawnPs == ps)) {
        drawnPs = ps;
        context.projection->putState(ps);
    }
    if (!scroll) {
        back.patternShift = QPoint();
        radarDrawing(false, QPoint());
        BackgroundDraw(back.image, client, context, back);
        back.reuseError = 0;
        back.complete = true;
        stats.kind = DrawKind::Full;
        stats.redrawn = QRect(0, 0, w, h);
        stats.redrawnPixels = w * h;
    }
    back.state = wanted;
    back.projection = drawnPs;
    if (!(drawnPs == ps)) context.projection->putState(ps);
    back.stale = false;
    stats.ms = msSince(t0);
    stats.cpuMs = threadCpuMs() - cpu0;
    ++stats.drawings;
    std::lock_guard lock(statsMutex_);
    stats_ = stats;
    return true;
}

// A picture still held elsewhere would be copied whole by the first
// painter on it (8 MB at 1920 x 1080, more than most drawings cost), and
// every pixel of it is drawn anew anyway: the drawing takes a spare no one
// holds, or a new picture, and keeps the held one as a spare.
void MapView::ownBackPicture(Scene& back)
{
    if (back.image.isNull() || back.image.isDetached()) return;
    // (Spares of another size or format are let go.)
    std::erase_if(spareScenes_,
                  [&](const QImage& s) { return s.size() != back.image.size() || s.format() != back.image.format(); });
    const auto free =
        std::find_if(spareScenes_.begin(), spareScenes_.end(), [](const QImage& s) { return s.isDetached(); });
    if (free != spareScenes_.end()) {
        std::swap(*free, back.image);
        return;
    }
    QImage fresh(back.image.size(), back.image.format());
    if (fresh.isNull()) return;  // (no memory: the painter copies it)
    spareScenes_.push_back(std::move(back.image));
    back.image = std::move(fresh);
    if (spareScenes_.size() > 3) spareScenes_.erase(spareScenes_.begin());
}

void MapView::PublishScene(Scene& back)
{
    QImage image;
    SceneState state;
    const auto r = radar();
    bool radarReports = false;
    auto geo = makeSceneGeo(back);
    {
        std::lock_guard lock(SceneLock);
        NewScenePending.store(false);
        // The echoes were the old scene's.
        FrontEchoes = {};
        FrontScene.Swap(back);
        NewScenePending.store(true);
        ++frontSerial_;
        setFrontGeo(std::move(geo));
        // The radar picture over the new scene; the radar draw thread then
        // reports the scene (code 1) itself.
        radarReports = RadarOverlay.load() && r;
        if (radarReports) r->paintTo(FrontScene.image);
        image = FrontScene.image;
        state = FrontScene.state;
    }
    {
        std::lock_guard lock(publishMutex_);
        ++scenesPublished_;
    }
    publishedCv_.notify_all();
    emit signals_.scenePublished(image, state);
    // Code 1 once per published scene.
    if (!radarReports && NewScenePending.exchange(false)) Notify(1, 1, 0, 0, {});
    PublishedEvent.set();
    ReportView(true);
}

bool MapView::WaitForScene(int timeoutMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!frontSceneCurrent()) {
        if (!BackgroundDrawing || !drawThread_.isRunning()) {
            PaintSynchronous();
            return frontSceneCurrent();
        }
        std::unique_lock lock(publishMutex_);
        const std::uint64_t seen = scenesPublished_.load();
        // Woken by the next published scene (or after a while to look again:
        // a drawing thrown away publishes nothing).
        if (!publishedCv_.wait_until(lock, std::min(until, Clock::now() + std::chrono::milliseconds(50)),
                                     [&] { return scenesPublished_.load() != seen; }) &&
            Clock::now() >= until)
            return frontSceneCurrent();
    }
    return true;
}

// ---- presenting (main thread) ----

void MapView::PaintSynchronous()
{
    if (!Initialised || !guiReady()) return;
    const SceneState wanted = currentSceneState();
    std::lock_guard lock(SceneLock);
    bool needsDrawing = true;
    if (FrontScene.Matches(wanted)) return;
    FrontEchoes = {};
    if (!FrontScene.Prepare(wanted, needsDrawing)) return;
    if (!drawingSymbolization() || updateCount_.load() != 0) return;
    TMapDrawContext context;
    auto projection = std::make_shared<MercatorProjection>();
    auto viewport = std::make_shared<MapViewport>();
    TGeoProjectionInit ps;
    {
        std::lock_guard s(stateMutex_);
        ps = drawnProjection_;
    }
    if (Failed(projection->putState(ps))) return;
    viewport->putState({wanted.rotation, wanted.size.width(), wanted.size.height()});
    projection->getState(ps);
    context.projection = projection;
    context.viewport = viewport;
    context.renderer = renderer();
    context.image = &FrontScene.image;
    context.origin = QPoint((wanted.size.width() + 1) / 2, wanted.size.height() / 2);
    context.sceneInfo = FrontScene.sceneInfo;
    FrontScene.patternShift = QPoint();
    BackgroundDraw(FrontScene.image, centredClient(wanted.size.width(), wanted.size.height()), context, FrontScene);
    FrontScene.complete = true;
    FrontScene.reuseError = 0;
    FrontScene.stale = false;
    FrontScene.projection = ps;
    ++frontSerial_;
    setFrontGeo(makeSceneGeo(FrontScene));
    ++scenesPublished_;
    emit signals_.scenePublished(FrontScene.image, FrontScene.state);
}

bool MapView::Paint(QPainter& painter)
{
    if (!BackgroundDrawing || !drawThread_.isRunning()) PaintSynchronous();
    const SceneState wanted = currentSceneState();
    std::lock_guard lock(SceneLock);
    if (!Drawing.load() && !(FrontScene.state == wanted && !FrontScene.image.isNull()) && BackgroundDrawing)
        DrawRequestEvent.set();
    if (FrontScene.image.isNull() || FrontScene.state.size != wanted.size) {
        if (!Initialised || FrontScene.image.isNull()) {
            painter.fillRect(QRect(QPoint(0, 0), wanted.size), backgroundColour());
        }
        return false;
    }
    {
        // In radar overlay mode under the radar's draw lock, its echoes over
        // the scene.
        const auto r = RadarOverlay.load() ? radar() : nullptr;
        std::unique_lock<std::recursive_mutex> radarLock;
        if (r) radarLock = std::unique_lock(r->drawLock());
        painter.drawImage(QPoint(0, 0), FrontScene.image);
        paintEchoes(painter, FrontEchoes);
    }
    std::lock_guard q(QueryLock);
    // The selected object.  The danger highlights and the check area are the
    // window's: its overlay stack draws them (at ChartHighlights) over the
    // picture, once.
    DrawSelectedObject(painter);
    return true;
}

// ---- the draw thread's objects ----

HRESULT MapView::GetObject(std::int32_t type, GeoRendererPtr* out)
{
    if (!out) return E_POINTER;
    out->reset();
    if (type != 17) return E_NOINTERFACE;
    std::lock_guard lock(mutex_);
    *out = threadRenderer_;
    return *out ? S_OK : E_NOINTERFACE;
}

HRESULT MapView::GetObject(std::int32_t type, std::shared_ptr<IGeoProjection>* out)
{
    if (!out) return E_POINTER;
    out->reset();
    if (type != 23) return E_NOINTERFACE;
    std::lock_guard lock(mutex_);
    *out = threadProjection_;
    return *out ? S_OK : E_NOINTERFACE;
}

HRESULT MapView::GetObject(std::int32_t type, std::shared_ptr<IMapViewport>* out)
{
    if (!out) return E_POINTER;
    out->reset();
    if (type != 24) return E_NOINTERFACE;
    std::lock_guard lock(mutex_);
    *out = threadViewport_;
    return *out ? S_OK : E_NOINTERFACE;
}

}  // namespace chart
