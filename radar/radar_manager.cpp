#include "radar/radar_manager.h"

#include "core/geodesy_lib.h"

#include <QDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <shared_mutex>

#include <time.h>

namespace radar {

namespace {

// The radar library calls back through plain functions: they reach the one
// manager running local mode through this pointer.  The lock keeps a
// manager from going away while a callback runs; it is never freed, as the
// library's threads may outlive every other object of the program.
std::shared_mutex& targetLock()
{
    static auto* lock = new std::shared_mutex;
    return *lock;
}
RadarManager3* gTarget = nullptr;
// The echo callback is registered once per program run.
std::atomic<bool> gEchoRegistered{false};

// Pixel for pixel; the radar's bitmaps (RGB32) and the view's scenes
// (ARGB32_Premultiplied, opaque) hold a pixel alike, so one is copied into
// the other in place, without a new image.
void copyPicture(QImage& dst, const QImage& src)
{
    if (dst.size() == src.size() &&
        (dst.format() == QImage::Format_RGB32 || dst.format() == QImage::Format_ARGB32_Premultiplied) &&
        (src.format() == QImage::Format_RGB32 || src.format() == QImage::Format_ARGB32 ||
         src.format() == QImage::Format_ARGB32_Premultiplied)) {
        const auto bytes = static_cast<std::size_t>(src.width()) * 4;
        for (int y = 0; y < src.height(); ++y) std::memcpy(dst.scanLine(y), src.constScanLine(y), bytes);
        return;
    }
    dst = src.convertToFormat(QImage::Format_RGB32);
}

// Processor time of the calling thread, microseconds.
std::int64_t threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The pixels of `part` (inside both) from src into dst, RGB32 of src's size.
// An A with no pixels of its own (a null QRect would mean all of it).
const QRect kNoRect(0, 0, 1, 0);

void copyPart(QImage& dst, const QImage& src, const QRect& part)
{
    if (src.format() != QImage::Format_RGB32 && src.format() != QImage::Format_ARGB32 &&
        src.format() != QImage::Format_ARGB32_Premultiplied) {
        dst = src.convertToFormat(QImage::Format_RGB32);
        return;
    }
    if (part.isEmpty()) return;
    const auto bytes = static_cast<std::size_t>(part.width()) * 4;
    for (int y = part.top(); y <= part.bottom(); ++y)
        std::memcpy(dst.scanLine(y) + static_cast<std::size_t>(part.left()) * 4,
                    src.constScanLine(y) + static_cast<std::size_t>(part.left()) * 4, bytes);
}

std::string formatted(const char* format, int value)
{
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

RadarManager3::RadarManager3(QString programFolder, const platform::IClock& clock)
    : programFolder_(std::move(programFolder)), clock_(clock)
{
    turn_.reserve(8192);
    store_.setTurnHandler([this] {
        if (!canvasBusy_.load()) wakeDrawThread();
    });
}

RadarManager3::~RadarManager3()
{
    {
        std::unique_lock lock(targetLock());
        if (gTarget == this) gTarget = nullptr;
    }
    stopSources(true);
    drawThread_.stop(kThreadStopWait);
    library_.shutdown();
}

void RadarManager3::notify(int kind, int value, const std::string& text) const
{
    if (callback_) callback_(kind, value, 0, 0, text);
}

void RadarManager3::log(const std::string& text) const { notify(kRadarLog, 0, text); }

// --- sources ---------------------------------------------------------------------

bool RadarManager3::loadRadarLibrary(const QString& radarPath, const QString& halvanePath, std::string* error)
{
    std::string why;
    if (library_.load(radarPath, halvanePath, &why)) return true;
    log("<RadarManager3::LoadLibrary> local radar unavailable: " + why);
    if (error) *error = why;
    return false;
}

void RadarManager3::stopSources(bool join)
{
    localActive_.store(false);
    if (networkSource_) {
        networkSource_->requestStop();
        if (join) networkSource_->stop(kThreadStopWait);
    }
    localThread_.requestStop();
    if (join && localThread_.isRunning()) localThread_.stop(kThreadStopWait);
    connected_.store(false);
}

void RadarManager3::Start(IRadarView* view, const std::string& address, int sourceIndex, const std::string& port)
{
    if (view == nullptr) return;
    // The previous producer ends before a new one starts.
    stopSources(true);
    drawThread_.stop(kThreadStopWait);
    address_ = address;
    port_ = port;
    sourceName_ = sourceNameForIndex(sourceIndex);
    view_.store(view);
    view->setRadarOverlay(true);

    if (network_.load()) {
        NetworkSource::Events events;
        events.spoke = [this](const RadarSpoke& spoke) { acceptSpoke(spoke); };
        events.connected = [this] { NotifyConnected(); };
        events.stopped = [this](const std::string& reason) {
            log("<RadarThread> " + reason);
            NotifyStopped("radar stream " + address_ + ":" + port_ + ": " + reason);
        };
        networkSource_ = std::make_unique<NetworkSource>(std::move(events));
        if (!networkSource_->start(address_, port_)) {
            log("<RadarThread> cannot start the radar stream to " + address_ + ":" + port_);
            NotifyStopped("radar stream " + address_ + ":" + port_ + ": not a usable address and port");
        }
    } else if (!library_.isLoaded()) {
        log("<RadarThread> local radar unavailable: no radar library");
        NotifyStopped("no radar library loaded");
    } else {
        {
            std::unique_lock lock(targetLock());
            gTarget = this;
        }
        platform::WorkerOptions options;
        options.name = "RadarThread";
        options.priority = platform::WorkerPriority::TimeCritical;
        localThread_.start([this](platform::WorkerThread& self) { localThreadBody(self); }, options);
    }

    platform::WorkerOptions drawOptions;
    drawOptions.name = "RadarDraw";
    drawOptions.priority = platform::WorkerPriority::Lowest;
    drawThread_.start([this](platform::WorkerThread& self) { drawThreadBody(self); }, drawOptions);
    view->requestRedraw();
}

void RadarManager3::Stop()
{
    if (IRadarView* view = view_.exchange(nullptr)) view->setRadarOverlay(false);
    stopSources(true);
    drawThread_.stop(kThreadStopWait);
    ClearEchoes();
    // A canvas still out goes back with the overlay: the next start begins
    // with a free canvas and no deferred redraw.
    {
        std::lock_guard lock(drawLock_);
        canvasBusy_.store(false);
        redrawPending_.store(false);
        pictureReady_.store(false);
        // The scenes drawn meanwhile are not the radar's: no picture is
        // scrolled from this A when it starts again.
        aRect_ = kNoRect;
        frontReach_.reset();
        aReached_ = false;
    }
}

std::int16_t RadarManager3::GetTxStandby() const
{
    if (network_.load() || !localActive_.load()) return -1;
    std::int16_t state = 0;
    return library_.getImoTxStby(&state) != 0 ? std::int16_t{-1} : state;
}

void RadarManager3::NotifyConnected()
{
    notify(kRadarConnected);
    connected_.store(true);
}

void RadarManager3::NotifyStopped(const std::string& reason)
{
    notify(kRadarStopped, 0, reason);
    connected_.store(false);
}

void RadarManager3::acceptSpoke(const RadarSpoke& spoke)
{
    if (view_.load() == nullptr) return;
    received_.fetch_add(1, std::memory_order_relaxed);
    store_.storeEcho(&spoke);
}

void RadarManager3::localThreadBody(platform::WorkerThread& self)
{
    static const unsigned char kBlock[2] = {1, 0};
    const int halvane = library_.initHalvane("VARUDUR", kBlock);
    log(formatted("InitHalvaneFunc (ret=%d)", halvane));
    if (halvane != 0) {
        NotifyStopped(formatted("the radar library did not start (InitHalvaneFunc ret=%d)", halvane));
        return;
    }
    localActive_.store(true);
    const int init = library_.initRadar(sourceName_.c_str(), &RadarManager3::eventTrampoline);
    log(formatted("InitRadarFunc (ret=%d)", init));
    if (init != 0) {
        localActive_.store(false);
        NotifyStopped(formatted("the radar library did not start (InitRadarFunc ret=%d)", init));
        return;
    }
    while (!self.stopRequested()) self.waitForWake(std::chrono::milliseconds(5000));
    localActive_.store(false);
}

void RadarManager3::echoTrampoline(const RadarSpoke* spoke)
{
    std::shared_lock lock(targetLock());
    // Spokes that come after a stop are dropped.
    if (gTarget != nullptr && gTarget->localActive_.load() && spoke != nullptr) gTarget->acceptSpoke(*spoke);
}

void RadarManager3::eventTrampoline(std::int16_t type)
{
    std::shared_lock lock(targetLock());
    if (gTarget != nullptr) gTarget->RadarEventCallback(type);
}

void RadarManager3::RadarEventCallback(std::int16_t type)
{
    static const char* const kNames[16] = {"RAD_DEF_CONNECT event", "RAD_DEF_DISPMODE event",
                                           "RAD_DEF_RANGE event",   "RAD_DEF_GAIN event",
                                           "RAD_DEF_ACSEA event",   "RAD_DEF_ACRAIN event",
                                           "RAD_DEF_PICTURE event", "RAD_DEF_FUNCTION event",
                                           "RAD_DEF_PULSE event",   nullptr,
                                           "RAD_DEF_ARPMODE event", "RAD_DEF_MODEL event",
                                           "RAD_DEF_TUNE event",    nullptr,
                                           "RAD_DEF_BLIND event",   "RAD_DEF_ANT_POS event"};
    if (type == 0) {
        log(kNames[0]);
        std::int16_t state = 0;
        library_.getImoConnect(&state);
        if (!gEchoRegistered.exchange(true)) {
            log(formatted("InitRadarEchoFunc (ret=%d)", library_.initRadarEcho(&RadarManager3::echoTrampoline)));
        }
        log(formatted("HalvanePutImoTxStby(1,2) (ret=%d)", library_.putImoTxStby(1, 2)));
        return;
    }
    if (type == 9) {
        const int state = GetTxStandby();
        log(formatted("RAD_DEF_TXSTBY (txstby=%d)", state));
        notify(kRadarTxStandby, state);
        IRadarView* view = view_.load();
        if (view != nullptr && (state == 0 || state == 1)) {
            standby_.store(true);
            view->requestRedraw();
        } else {
            standby_.store(false);
        }
        return;
    }
    if (type > 0 && type < 16 && kNames[type] != nullptr) log(kNames[type]);
}

// --- drawing ------------------------------------------------------------------------

void RadarManager3::wakeDrawThread() { drawThread_.wake(); }

void RadarManager3::drawThreadBody(platform::WorkerThread& self)
{
    if (view_.load() == nullptr) return;
    // A pass at most every kPassSpacing: scenes published faster than a
    // screen shows them (a pan) are drawn over together, and a pass per
    // scene would take the chart's drawing its processor and memory.
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastPass;
    while (!self.stopRequested()) {
        if (!self.waitForWake(std::chrono::milliseconds(5000))) continue;
        for (auto now = Clock::now(); now < lastPass + kPassSpacing && !self.stopRequested(); now = Clock::now())
            self.waitForWake(std::chrono::ceil<std::chrono::milliseconds>(lastPass + kPassSpacing - now));
        if (self.stopRequested()) break;
        lastPass = Clock::now();
        IRadarView* view = view_.load();
        if (view == nullptr) continue;
        view->radarRedraw();
        view->reportRadarDrawn();
    }
}

void RadarManager3::ClearEchoes()
{
    store_.clearEchoes();
    std::lock_guard lock(echoPointLock_);
    picture_.clearPoints();
    picture_.forgetAzimuth();
}

void RadarManager3::ensureBitmaps(const QSize& size)
{
    if (a_.size() == size && !a_.isNull()) return;
    a_ = QImage(size, QImage::Format_RGB32);
    b_ = QImage(size, QImage::Format_RGB32);
    c_ = QImage(size, QImage::Format_RGB32);
    a_.fill(0);
    b_.fill(0);
    c_.fill(0);
    aRect_ = kNoRect;
    frontReach_.reset();
    aReached_ = false;
}

void RadarManager3::BeginDrawing(QSize size, bool scrolled, QPoint shift, const ToPixel& toPixel)
{
    IRadarView* view = view_.load();
    if (view == nullptr) return;
    // The front scene's A, read without the draw lock: only this thread
    // replaces it (PaintTo); a pass holds its own reference.
    QImage front;
    QRect frontRect;
    QImage next;
    std::optional<QRect> frontReach;
    {
        std::lock_guard lock(drawLock_);
        ensureBitmaps(size);
        front = a_;
        frontRect = aRect_;
        frontReach = frontReach_;
        next = std::move(spareA_);
        spareA_ = QImage();
    }
    if (next.size() != size || next.format() != QImage::Format_RGB32 || !next.isDetached())
        next = QImage(size, QImage::Format_RGB32);
    const QRect all(QPoint(0, 0), size);
    // A is needed only where the echoes can lie: the square of the last
    // pass's range around the own ship's antenna placed on this picture;
    // without a place for it, on a scrolled picture the front scene's
    // square moved with it, on a picture drawn whole all of it.
    std::optional<QRect> reach;
    if (const double nm = picture_.reachNm(); toPixel && nm > 0 && view->ownShip()) {
        const core::GeoPoint antenna = picture_.antennaPosition(*view);
        QPointF s, n;
        if (toPixel(antenna, s) && toPixel(core::DirPosComputation(antenna, 0.0, 1.0), n)) {
            const double r = nm * std::hypot(n.x() - s.x(), n.y() - s.y()) * 1.05 + 32.0;
            if (std::isfinite(r) && std::abs(s.x()) < 1e6 && std::abs(s.y()) < 1e6 && r < 4e6)
                reach = QRect(QPoint(static_cast<int>(std::floor(s.x() - r)), static_cast<int>(std::floor(s.y() - r))),
                              QPoint(static_cast<int>(std::ceil(s.x() + r)), static_cast<int>(std::ceil(s.y() + r))));
        }
    }
    if (!reach && scrolled && frontReach && front.size() == size) reach = frontReach->translated(shift);
    const QRect want = reach ? reach->intersected(all) : all;
    QRect kept = kNoRect;
    if (scrolled && front.size() == size && !frontRect.isEmpty()) {
        // The chart under the symbols moves with the picture: A's pixels
        // are moved as the scene's are, the parts uncovered are drawn
        // (Render).  An A that had all of the picture the echoes can reach
        // has all of it again once they are.
        const QRect from = frontRect.intersected(all.translated(-shift)).intersected(want.translated(-shift));
        const QRect to = from.translated(shift);
        if (!to.isEmpty()) {
            const auto bytes = static_cast<std::size_t>(to.width()) * 4;
            for (int y = 0; y < to.height(); ++y)
                std::memcpy(next.scanLine(to.top() + y) + static_cast<std::size_t>(to.left()) * 4,
                            front.constScanLine(from.top() + y) + static_cast<std::size_t>(from.left()) * 4, bytes);
        }
        const QRect needed = want.translated(-shift).intersected(all);
        kept = frontRect.contains(needed) || needed.isEmpty() ? want : to;
        if (kept.isEmpty()) kept = kNoRect;
    }
    drawingA_ = std::move(next);
    drawingRect_ = kept;
    drawingReach_ = reach;
    drawingScrolled_ = scrolled && kept != kNoRect;
    drawingBegun_ = true;
}

void RadarManager3::Render(const QImage& viewPicture, const QRect& drawn)
{
    if (view_.load() == nullptr) return;
    pictureReady_.store(false);
    // A view that does not say when its drawings begin: each one counts as
    // drawn whole.
    if (!drawingBegun_ || drawingA_.size() != viewPicture.size()) BeginDrawing(viewPicture.size(), false);
    if (drawingA_.size() != viewPicture.size()) return;  // (stopped meanwhile)
    // The chart so far (its areas and lines, before its symbols) where the
    // drawing paints and the echoes can lie: of a scrolled picture its
    // uncovered parts, one after another; the rest of A came with the
    // scroll.
    QRect part = drawn.isNull() ? viewPicture.rect() : drawn.intersected(viewPicture.rect());
    if (drawingReach_) part = part.intersected(*drawingReach_);
    copyPart(drawingA_, viewPicture, part);
    // (Drawn whole, or scrolled from no A: A has this part of its own.)
    if (!drawingScrolled_) drawingRect_ = part.isEmpty() ? kNoRect : part;
}

void RadarManager3::PaintTo(const QImage& scene)
{
    if (view_.load() == nullptr) return;
    {
        std::lock_guard lock(drawLock_);
        ensureBitmaps(scene.size());
        // C also outside overlay mode: the canvas cycle of the 100 ms tick
        // restores B from it.
        c_ = scene;
        b_ = scene;
        // The A of the drawing just published goes with it; a scene
        // published without one has no A of its own (A counts as B: the
        // echoes over all of it).
        if (drawingBegun_ && drawingA_.size() == scene.size() && !drawingRect_.isEmpty()) {
            spareA_ = std::move(a_);
            a_ = std::move(drawingA_);
            aRect_ = drawingRect_;
        } else {
            aRect_ = kNoRect;
        }
        frontReach_ = drawingBegun_ ? drawingReach_ : std::nullopt;
        aReached_ = frontReach_.has_value();
        drawingA_ = QImage();
        drawingRect_ = kNoRect;
        drawingReach_.reset();
        drawingBegun_ = false;
        drawingScrolled_ = false;
    }
    if (overlay_.load()) {
        canvasBusy_.store(true);
        notify(kRadarCanvasWanted);
    } else {
        pictureReady_.store(true);
        wakeDrawThread();
    }
}

bool RadarManager3::BlitTo(QImage& scene)
{
    std::lock_guard lock(drawLock_);
    IRadarView* view = view_.load();
    if (!overlay_.load() || !pictureReady_.load() || b_.isNull() || view == nullptr) return false;
    if (view->clientSize() != b_.size() || scene.size() != b_.size()) return false;
    copyPicture(scene, b_);
    return true;
}

int RadarManager3::DrawPicture(QImage& picture)
{
    const auto started = std::chrono::steady_clock::now();
    const std::int64_t cpuStarted = threadCpuUs();
    IRadarView* view = view_.load();
    if (view == nullptr || !view->radarViewReady() || !pictureReady_.load()) return 0;
    // The pass works on its own references to A and B and its own copy of
    // the colours: the view publishes and the main form takes the canvas
    // meanwhile (a canvas drawn on gets pixels of its own).
    QImage a, b;
    QRect aRect;
    bool blit = false;
    qint64 sceneKey = 0;
    {
        std::lock_guard draw(drawLock_);
        if (canvasBusy_.load()) return 0;  // the main form draws on B
        a = a_;
        aRect = aRect_;
        b = b_;
        sceneKey = c_.cacheKey();
        // Without echoes the scene shows B, in either mode.
        blit = pictureReady_.load() && !b.isNull();
        std::lock_guard echo(echoPointLock_);
        if (drawColoursKey_ != coloursKey_) {
            drawColours_ = colours_;
            drawColoursKey_ = coloursKey_;
        }
    }
    // BlitTo: B as it is.
    const auto blitB = [&] {
        if (!blit || view->clientSize() != b.size()) return 0;
        picture = b;
        return 1;
    };
    if (standby_.load()) return blitB();
    std::lock_guard echo(echoPointLock_);
    if (store_.queue().turnsQueued() == 0 && picture_.empty()) return blitB();
    if (view->clientSize() != a.size() || b.size() != a.size()) return 0;

    const std::int64_t now = clock_.tickMs();
    if (store_.queue().popTurn(turn_)) {
        picture_.clearPoints();
        const int threshold = drawColours_.visibilityThreshold();
        for (const SweepEntry& e : turn_) picture_.addSpoke(e, threshold);
        lastTurnMs_ = now;
    }
    if (now - lastTurnMs_ > kStaleTurnMs) {
        ClearEchoes();
        return blitB();
    }
    if (picture_.empty()) return blitB();
    if (!picture_.composeInto(*view, a, aRect, b, drawColours_, drawColoursKey_, pictures_, picture)) return 0;
    // Where the echoes can lie on this scene, for the drawings scrolled from
    // it.  An A cut to a square the echoes have outgrown (a longer range,
    // the antenna moved on) lets them over symbols: the chart is drawn
    // again, whole.
    bool redraw = false;
    if (const std::optional<QRect> reach = picture_.rangeReach()) {
        std::lock_guard draw(drawLock_);
        if (c_.cacheKey() == sceneKey) {
            frontReach_ = *reach;
            // (Less the margin for the antenna's drift: an A a few pixels
            // short of the square still has all the echoes can cover.)
            const QRect shown = reach->adjusted(24, 24, -24, -24).intersected(a.rect());
            if (aReached_ && !shown.isEmpty() && !aRect_.contains(shown)) {
                aReached_ = false;
                redraw = true;
            }
        }
    }
    if (redraw) view->requestRedraw();
    lastDrawUs_.store(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    lastDrawCpuUs_.store(threadCpuUs() - cpuStarted);
    passes_.fetch_add(1);
    return 1;
}

void RadarManager3::SetOverlay(bool on)
{
    overlay_.store(on);
    if (IRadarView* view = view_.load(); on && view != nullptr) view->requestRedraw();
}

QImage* RadarManager3::BeginCanvas()
{
    if (view_.load() == nullptr) return nullptr;
    std::lock_guard lock(drawLock_);
    if (b_.isNull() || c_.isNull()) return nullptr;
    canvasBusy_.store(true);
    // B restored from C.  The main form draws on a canvas of its own (its
    // first stroke copies the pixels), so a scene handed over meanwhile
    // never swaps B's pixels away under its painter.
    b_ = c_;
    canvas_ = c_;
    canvasSceneKey_ = c_.cacheKey();
    return &canvas_;
}

void RadarManager3::EndCanvas()
{
    {
        std::lock_guard lock(drawLock_);
        // The canvas becomes B unless a newer scene came meanwhile (its own
        // canvas cycle follows).
        if (!canvas_.isNull() && c_.cacheKey() == canvasSceneKey_) b_ = canvas_;
        canvas_ = QImage();
    }
    pictureReady_.store(true);
    canvasBusy_.store(false);
    IRadarView* view = view_.load();
    if (redrawPending_.exchange(false) && view != nullptr) {
        view->requestRedraw();
    } else {
        wakeDrawThread();
    }
}

bool RadarManager3::DeferRedraw()
{
    if (!canvasBusy_.load()) return false;
    redrawPending_.store(true);
    return true;
}

void RadarManager3::SetCorrection(double rangeMetres, double headingDegrees)
{
    picture_.setCorrection(rangeMetres / 1852.0, core::deg2rad(headingDegrees));
}

// --- colours ---------------------------------------------------------------------------

void RadarManager3::UpdatePalette()
{
    IRadarView* view = view_.load();
    if (view == nullptr) return;
    const RadarEchoColours c = view->radarColours();
    const std::uint8_t* rgb = highlight_ ? c.highlight : c.normal;
    BuildColourTables(rgbRef(rgb[0], rgb[1], rgb[2]));
}

void RadarManager3::SetHighlight(bool on)
{
    if (view_.load() == nullptr) return;
    highlight_ = on;
    UpdatePalette();
}

void RadarManager3::SetMultiColour(bool on)
{
    if (view_.load() == nullptr) return;
    multiColour_ = on;
    UpdatePalette();
}

void RadarManager3::SetTransparency(float value)
{
    if (view_.load() == nullptr || !(value >= 0.0F && value <= 1.0F)) return;
    transparency_ = value;
    UpdatePalette();
}

void RadarManager3::BuildColourTables(ColorRef echo)
{
    std::lock_guard lock(drawLock_);
    ++coloursKey_;
    echoColour_ = echo;
    if (multiColour_) {
        IRadarView* view = view_.load();
        LoadColorFile(QDir(programFolder_).absoluteFilePath(kRadarColourFile), view ? view->colourScheme() : 0);
    } else {
        colours_.buildRamp(echo, transparency_);
    }
}

bool RadarManager3::LoadColorFile(const QString& path, int scheme)
{
    std::lock_guard lock(drawLock_);
    ++coloursKey_;
    std::string error;
    if (colours_.loadColourFile(path, scheme, transparency_, &error)) return true;
    log("RadarManager3::LoadColorFile (Error: " + error + ")");
    return false;
}

}  // namespace radar
