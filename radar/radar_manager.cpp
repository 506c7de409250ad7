#include "radar/radar_manager.h"

#include "chartengine/usable_processors.h"
#include "core/geodesy_lib.h"

#include <QDir>
#include <QPainter>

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

// An A with no pixels of its own (a null QRect would mean all of it).
const QRect kNoRect(0, 0, 1, 0);

// The rectangles, within `bounds`, widened to whole tiles of kTile pixels:
// a region of a few rectangles a row of tiles, however many are given.
QRegion tiledRegion(const std::vector<QRect>& rects, const QRect& bounds)
{
    constexpr int kTile = 16;
    if (bounds.isEmpty()) return {};
    const auto tile = [](int v) { return v >= 0 ? v / kTile : -((-v + kTile - 1) / kTile); };
    const int x0 = tile(bounds.left()), y0 = tile(bounds.top());
    const int cols = tile(bounds.right()) - x0 + 1, rows = tile(bounds.bottom()) - y0 + 1;
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
    for (const QRect& r : rects) {
        const QRect c = r.intersected(bounds);
        if (c.isEmpty()) continue;
        for (int ty = tile(c.top()) - y0; ty <= tile(c.bottom()) - y0; ++ty)
            std::memset(mask.data() + static_cast<std::size_t>(ty) * cols + (tile(c.left()) - x0), 1,
                        static_cast<std::size_t>(tile(c.right()) - tile(c.left()) + 1));
    }
    // One band a row of tiles, its runs of tiles left to right.
    std::vector<QRect> out;
    for (int ty = 0; ty < rows; ++ty) {
        const std::uint8_t* m = mask.data() + static_cast<std::size_t>(ty) * cols;
        const int top = std::max(bounds.top(), (y0 + ty) * kTile);
        const int bottom = std::min(bounds.bottom(), (y0 + ty) * kTile + kTile - 1);
        for (int tx = 0; tx < cols;) {
            if (!m[tx]) {
                ++tx;
                continue;
            }
            int end = tx + 1;
            while (end < cols && m[end]) ++end;
            const int left = std::max(bounds.left(), (x0 + tx) * kTile);
            const int right = std::min(bounds.right(), (x0 + end) * kTile - 1);
            out.emplace_back(QPoint(left, top), QPoint(right, bottom));
            tx = end;
        }
    }
    QRegion region;
    if (!out.empty()) region.setRects(out.data(), static_cast<int>(out.size()));
    return region;
}

// A view draws the parts of a scrolled picture one after another, each
// over the edges of the parts drawn before it (a few pixels): those edges
// are taken whole.
constexpr int kPartEdge = 24;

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
        events.spoke = [this](const RadarSpoke& spoke) { StoreEcho(&spoke); };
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
        aOwn_ = QRegion();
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

void RadarManager3::StoreEcho(const RadarSpoke* spoke)
{
    if (spoke == nullptr || view_.load() == nullptr) return;
    received_.fetch_add(1, std::memory_order_relaxed);
    store_.storeEcho(spoke);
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
    if (gTarget != nullptr && gTarget->localActive_.load()) gTarget->StoreEcho(spoke);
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
    // scene would take the chart's drawing its processor and memory.  On a
    // machine where a pass is slow the passes that follow one another keep
    // to a share of the processor: the next waits kPassShare times the last
    // one's processor time, up to kPassSpacingMost.
    // Where the program may use one processor only, the chart's drawing
    // and the passes take turns on it: the passes keep to half the share,
    // and come at most every kPassSpacingAlone.
    using Clock = std::chrono::steady_clock;
    const bool alone = chartengine::usableProcessors() < 2;
    const int share = alone ? 2 * kPassShare : kPassShare;
    const Clock::duration least = alone ? kPassSpacingAlone : kPassSpacing;
    Clock::time_point lastPass;
    Clock::duration spacing = least;
    while (!self.stopRequested()) {
        if (!self.waitForWake(std::chrono::milliseconds(5000))) continue;
        for (auto now = Clock::now(); now < lastPass + spacing && !self.stopRequested(); now = Clock::now())
            self.waitForWake(std::chrono::ceil<std::chrono::milliseconds>(lastPass + spacing - now));
        if (self.stopRequested()) break;
        lastPass = Clock::now();
        IRadarView* view = view_.load();
        if (view == nullptr) continue;
        const std::int64_t cpu = threadCpuUs();
        view->radarRedraw();
        view->reportRadarDrawn();
        spacing = std::clamp<Clock::duration>(std::chrono::microseconds((threadCpuUs() - cpu) * share), least,
                                              kPassSpacingMost);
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
    if (b_.size() == size && !b_.isNull()) return;
    b_ = QImage(size, QImage::Format_RGB32);
    c_ = QImage(size, QImage::Format_RGB32);
    b_.fill(0);
    c_.fill(0);
    aRect_ = kNoRect;
    aOwn_ = QRegion();
    frontReach_.reset();
    aReached_ = false;
}

void RadarManager3::ensureStore(int store, const QSize& size)
{
    AStore& s = stores_[static_cast<std::size_t>(store)];
    const int w = size.width() + kScrollRoom, h = size.height() + kScrollRoom;
    if (s.width == w && s.height == h) return;
    std::unique_lock pixels(aPixels_);
    s.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    s.width = w;
    s.height = h;
}

void RadarManager3::BeginDrawing(QSize size, bool scrolled, QPoint shift, const ToPixel& toPixel,
                                 std::optional<core::GeoPoint> centre)
{
    IRadarView* view = view_.load();
    if (view == nullptr) return;
    // The front scene's A, read under the draw lock: only this thread
    // replaces it (PaintTo).
    int frontStore = 0;
    QPoint frontOrigin;
    QSize frontSize;
    QRect frontRect;
    QRegion frontOwn;
    std::optional<QRect> frontReach;
    {
        std::lock_guard lock(drawLock_);
        ensureBitmaps(size);
        frontStore = frontStore_;
        frontOrigin = frontOrigin_;
        frontSize = frontSize_;
        frontRect = aRect_;
        frontOwn = aOwn_;
        frontReach = frontReach_;
    }
    const QRect all(QPoint(0, 0), size);
    // A is needed only where the echoes can lie: the square of the last
    // pass's range around the radar placed on this picture (the own ship's
    // antenna, else the picture's centre); without a place for it, on a
    // scrolled picture the front scene's square moved with it, on a picture
    // drawn whole all of it.
    std::optional<QRect> reach;
    std::optional<core::GeoPoint> antenna = centre;
    if (view->ownShip()) antenna = picture_.antennaPosition(*view);
    if (const double nm = picture_.reachNm(); toPixel && nm > 0 && antenna) {
        QPointF s, n;
        if (toPixel(*antenna, s) && toPixel(core::DirPosComputation(*antenna, 0.0, 1.0), n)) {
            const double r = nm * std::hypot(n.x() - s.x(), n.y() - s.y()) * 1.05 + 32.0;
            if (std::isfinite(r) && std::abs(s.x()) < 1e6 && std::abs(s.y()) < 1e6 && r < 4e6)
                reach = QRect(QPoint(static_cast<int>(std::floor(s.x() - r)), static_cast<int>(std::floor(s.y() - r))),
                              QPoint(static_cast<int>(std::ceil(s.x() + r)), static_cast<int>(std::ceil(s.y() + r))));
        }
    }
    const bool frontHasA = frontSize == size && !frontRect.isEmpty();
    if (!reach && scrolled && frontReach && frontHasA) reach = frontReach->translated(shift);
    const QRect want = reach ? reach->intersected(all) : all;
    // The chart under the symbols moves with the picture: what A had of
    // the part kept is A's again, the parts uncovered are drawn (Render).
    // An A that had all of the picture the echoes can reach has all of it
    // again once they are.
    QRect kept = kNoRect, from, to;
    if (scrolled && frontHasA) {
        from = frontRect.intersected(all.translated(-shift)).intersected(want.translated(-shift));
        to = from.translated(shift);
        const QRect needed = want.translated(-shift).intersected(all);
        kept = frontRect.contains(needed) || needed.isEmpty() ? want : to;
        if (kept.isEmpty()) kept = kNoRect;
    }
    const bool wrap = kept != kNoRect && std::abs(shift.x()) <= kScrollRoom && std::abs(shift.y()) <= kScrollRoom;
    drawingStore_ = wrap ? frontStore : 1 - frontStore;
    ensureStore(drawingStore_, size);
    // (The pixels of its own A had in the part kept.)
    const QRegion keptOwn = kept != kNoRect ? frontOwn.intersected(from) : QRegion();
    if (wrap) {
        // The front scene's store, its origin moved: no pixel moves.
        const AStore& st = stores_[static_cast<std::size_t>(drawingStore_)];
        drawingOrigin_ = QPoint(((frontOrigin.x() - shift.x()) % st.width + st.width) % st.width,
                                ((frontOrigin.y() - shift.y()) % st.height + st.height) % st.height);
    } else {
        drawingOrigin_ = QPoint();
        if (kept != kNoRect && !to.isEmpty()) {
            // Scrolled further than the room: what is kept is copied.
            std::unique_lock pixels(aPixels_);
            const AStore& src = stores_[static_cast<std::size_t>(frontStore)];
            AStore& dst = stores_[static_cast<std::size_t>(drawingStore_)];
            for (const QRect& r : keptOwn)
                for (int y = r.top(); y <= r.bottom(); ++y) {
                    const QRgb* in =
                        src.pixels.data() + static_cast<std::size_t>((y + frontOrigin.y()) % src.height) * src.width;
                    QRgb* out = dst.pixels.data() + static_cast<std::size_t>(y + shift.y()) * dst.width + shift.x();
                    for (int x = r.left(); x <= r.right();) {
                        const int at = (x + frontOrigin.x()) % src.width;
                        const int n = std::min(r.right() + 1 - x, src.width - at);
                        std::memcpy(out + x, in + at, static_cast<std::size_t>(n) * sizeof(QRgb));
                        x += n;
                    }
                }
        }
    }
    drawingSize_ = size;
    drawingExposed_ = kept != kNoRect ? QRegion(all).subtracted(QRegion(all.translated(shift))) : QRegion();
    drawingRect_ = kept;
    drawingOwn_ = keptOwn.translated(shift);
    drawingReach_ = reach;
    drawingScrolled_ = kept != kNoRect;
    drawingBegun_ = true;
}

void RadarManager3::Render(const QImage& viewPicture, const QRect& drawn, const std::vector<QRect>* paintedAfter)
{
    if (view_.load() == nullptr) return;
    pictureReady_.store(false);
    // A view that does not say when its drawings begin: each one counts as
    // drawn whole.
    if (!drawingBegun_ || drawingSize_ != viewPicture.size()) BeginDrawing(viewPicture.size(), false);
    if (drawingSize_ != viewPicture.size()) return;  // (stopped meanwhile)
    // (A QImage copied while a painter is on it copies its pixels: the
    // picture is read where it is.)
    QImage converted;
    if (viewPicture.depth() != 32) converted = viewPicture.convertToFormat(QImage::Format_RGB32);
    const QImage& own = converted.isNull() ? viewPicture : converted;
    // The chart so far (its areas and lines, before its symbols) where the
    // drawing paints and the echoes can lie: of a scrolled picture the
    // parts the scroll uncovered, one after another; the rest of A came
    // with the scroll.
    QRect part = drawn.isNull() ? own.rect() : drawn.intersected(own.rect());
    if (drawingReach_) part = part.intersected(*drawingReach_);
    QRegion copied = drawingScrolled_ ? drawingExposed_.intersected(part) : QRegion(part);
    if (paintedAfter) {
        // Only where the drawing paints from now on: elsewhere the picture
        // published is this chart.  That holds in a part of a scrolled
        // picture drawn anew over the part kept (which then has no pixels
        // of its own there) as in the parts uncovered.
        QRegion wanted = tiledRegion(*paintedAfter, part);
        if (drawingScrolled_) {
            wanted += drawingExposed_.intersected(part).subtracted(
                part.adjusted(kPartEdge, kPartEdge, -kPartEdge, -kPartEdge));
            copied = QRegion(part).intersected(wanted);
        } else {
            copied = wanted;
        }
    }
    if (!copied.isEmpty()) {
        std::unique_lock pixels(aPixels_);
        AStore& st = stores_[static_cast<std::size_t>(drawingStore_)];
        for (const QRect& r : copied) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                const auto* in = reinterpret_cast<const QRgb*>(own.constScanLine(y));
                QRgb* out =
                    st.pixels.data() + static_cast<std::size_t>((y + drawingOrigin_.y()) % st.height) * st.width;
                for (int x = r.left(); x <= r.right();) {
                    const int at = (x + drawingOrigin_.x()) % st.width;
                    const int n = std::min(r.right() + 1 - x, st.width - at);
                    std::memcpy(out + at, in + x, static_cast<std::size_t>(n) * sizeof(QRgb));
                    x += n;
                }
            }
        }
    }
    drawingOwn_ += copied;
    // (Drawn whole, or scrolled from no A: A holds this part.)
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
        if (drawingBegun_ && drawingSize_ == scene.size() && !drawingRect_.isEmpty()) {
            frontStore_ = drawingStore_;
            frontOrigin_ = drawingOrigin_;
            frontSize_ = drawingSize_;
            aRect_ = drawingRect_;
            aOwn_ = drawingOwn_;
            aKey_ = ++aKeys_;
        } else {
            aRect_ = kNoRect;
            aOwn_ = QRegion();
        }
        frontReach_ = drawingBegun_ ? drawingReach_ : std::nullopt;
        aReached_ = frontReach_.has_value();
        drawingRect_ = kNoRect;
        drawingOwn_ = QRegion();
        drawingReach_.reset();
        drawingExposed_ = QRegion();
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

bool RadarManager3::bFits() const
{
    const IRadarView* view = view_.load();
    return pictureReady_.load() && !b_.isNull() && view != nullptr && view->clientSize() == b_.size();
}

bool RadarManager3::BlitTo(QImage& scene)
{
    std::lock_guard lock(drawLock_);
    if (!bFits()) return false;
    if (scene.isNull()) {
        // No picture of the caller's: B itself, its pixels shared.
        scene = b_;
        return true;
    }
    if (scene.size() != b_.size()) return false;
    copyPicture(scene, b_);
    return true;
}

int RadarManager3::DrawPicture(QImage& picture)
{
    QImage layer, over;
    QRect bounds;
    if (DrawEchoes(layer, bounds, &over) <= 0) return 0;
    if (layer.isNull() || bounds.isEmpty()) return BlitTo(picture) ? 1 : 0;
    picture = over;  // (the painter gives it pixels of its own)
    QPainter painter(&picture);
    painter.drawImage(bounds.topLeft(), layer, bounds);
    return 1;
}

int RadarManager3::DrawEchoes(QImage& layer, QRect& bounds, QImage* over)
{
    const auto started = std::chrono::steady_clock::now();
    const std::int64_t cpuStarted = threadCpuUs();
    IRadarView* view = view_.load();
    if (view == nullptr || !view->radarViewReady() || !pictureReady_.load()) return 0;
    // The pass works on its own references to A and B and its own copy of
    // the colours: the view publishes and the main form takes the canvas
    // meanwhile (a canvas drawn on gets pixels of its own).
    QImage b;
    ChartUnder a;
    int aStore = 0;
    QSize aSize;
    qint64 sceneKey = 0;
    {
        std::lock_guard draw(drawLock_);
        if (canvasBusy_.load()) return 0;  // the main form draws on B
        aStore = frontStore_;
        aSize = frontSize_;
        a.origin = frontOrigin_;
        a.own = aOwn_;
        a.key = aKey_;
        b = b_;
        sceneKey = c_.cacheKey();
        std::lock_guard echo(echoPointLock_);
        if (drawColoursKey_ != coloursKey_) {
            drawColours_ = colours_;
            drawColoursKey_ = coloursKey_;
        }
    }
    // Without echoes the scene shows as it is, when B is ready and fits the
    // view.  (The echo lock is let go first: where both are held, the draw
    // lock is always taken first.)
    std::unique_lock echo(echoPointLock_, std::defer_lock);
    const auto none = [&] {
        if (echo.owns_lock()) echo.unlock();
        std::lock_guard draw(drawLock_);
        if (!bFits()) return 0;
        layer = QImage();
        bounds = QRect();
        if (over) *over = b_;
        return 1;
    };
    if (standby_.load()) return none();
    echo.lock();
    if (store_.queue().turnsQueued() == 0 && picture_.empty()) return none();
    if (view->clientSize() != b.size()) return 0;
    if (aSize != b.size()) a.own = QRegion();  // (an A of another size is not this picture's)

    const std::int64_t now = clock_.tickMs();
    const int threshold = drawColours_.visibilityThreshold();
    bool first = true;
    // (The spokes are read where they lie in the queue.)
    if (store_.queue().popTurn([&](const SweepEntry& e) {
            if (first) picture_.clearPoints();
            first = false;
            picture_.addSpoke(e, threshold);
        }))
        lastTurnMs_ = now;
    if (now - lastTurnMs_ > kStaleTurnMs) {
        ClearEchoes();
        return none();
    }
    if (picture_.empty()) return none();
    {
        std::shared_lock pixels(aPixels_);
        const AStore& st = stores_[static_cast<std::size_t>(aStore)];
        if (!a.own.isEmpty() && st.width > 0) {
            a.pixels = st.pixels.data();
            a.stride = st.width;
            a.width = st.width;
            a.height = st.height;
        } else {
            a.own = QRegion();
        }
        if (!picture_.composeLayer(*view, a, b, drawColours_, pictures_, layer, bounds)) return 0;
    }
    if (over) *over = b;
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
            const QRect shown = reach->adjusted(24, 24, -24, -24).intersected(b.rect());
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
