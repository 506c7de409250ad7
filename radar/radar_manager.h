// The radar overlay manager of the main program: takes spokes from a radar
// source (the radar stream over TCP, or the radar libraries in local mode),
// keeps them in its echo store, and draws the picture of each antenna turn
// into the chart view on its draw thread, blended with the radar colours.
//
// Threads: the source thread (network mode) or the radar library's threads
// (local mode) call the intake; the view's background draw thread calls
// render() and paintTo(); the radar draw thread runs the draw pass; the rest
// is the main thread's.  Lock order: the view's scene lock, the draw lock,
// the echo point lock.
//
// Callback kinds: 0 source connected, 1 source stopped (text: why), 3
// overlay canvas wanted, 4 log line (text), 5 transmit/standby state (value).  Kinds 0, 1,
// 4 and 5 may come from the source threads, kind 3 from the view's draw
// thread: the owner hands them to the main thread.
#pragma once

#include "platform/clock.h"
#include "platform/worker_thread.h"
#include "radar/echo_store.h"
#include "radar/radar_colours.h"
#include "radar/radar_library.h"
#include "radar/radar_picture.h"
#include "radar/radar_stream.h"
#include "radar/radar_view.h"

#include <QImage>
#include <QRegion>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace radar {

enum RadarEventKind : int {
    kRadarConnected = 0,
    kRadarStopped = 1,
    kRadarCanvasWanted = 3,
    kRadarLog = 4,
    kRadarTxStandby = 5,
};

using RadarCallback = std::function<int(int kind, int value, int a, int b, const std::string& text)>;

class RadarManager3 {
public:
    static constexpr std::int64_t kStaleTurnMs = 15000;
    static constexpr std::chrono::milliseconds kThreadStopWait{2000};

    // programFolder: where "default.rcl" is read.  clock: its tickMs() is
    // the monotonic time of the 15 s time-out.
    explicit RadarManager3(QString programFolder, const platform::IClock& clock);
    ~RadarManager3();
    RadarManager3(const RadarManager3&) = delete;
    RadarManager3& operator=(const RadarManager3&) = delete;

    void setCallback(RadarCallback callback) { callback_ = std::move(callback); }

    // --- sources -----------------------------------------------------------------
    // The radar libraries of local mode (absolute paths).  A failure is
    // logged (kind 4), leaves local mode unavailable and says why in `error`.
    bool loadRadarLibrary(const QString& radarPath, const QString& halvanePath, std::string* error = nullptr);
    bool localModeAvailable() const { return library_.isLoaded(); }

    void Start(IRadarView* view, const std::string& address, int sourceIndex, const std::string& port);
    void Stop();
    void SetNetworkSource(bool network) { network_.store(network); }
    bool networkSource() const { return network_.load(); }
    std::int16_t GetTxStandby() const;
    bool connected() const { return connected_.load(); }
    bool running() const { return view_.load() != nullptr; }
    const std::string& sourceName() const { return sourceName_; }

    // The intake (the network source's thread, the radar library's echo
    // callback): while a view is attached, a spoke goes to the echo store.
    void StoreEcho(const RadarSpoke* spoke);
    void ClearEchoes();

    // --- hooks of the chart view -------------------------------------------------
    // A drawing of the view begins: drawn whole, or scrolled by `shift`
    // pixels from the front scene and only its uncovered parts drawn.  The
    // A of the drawing starts as the front scene's A moved along with it.
    // toPixel: a position on the picture being drawn (none: unknown).
    // centre: the picture's centre (the radar's place without an own ship).
    using ToPixel = std::function<bool(const core::GeoPoint&, QPointF&)>;
    void BeginDrawing(QSize size, bool scrolled, QPoint shift = QPoint(), const ToPixel& toPixel = {},
                      std::optional<core::GeoPoint> centre = std::nullopt);
    // `drawn`: the part of the picture the view's drawing paints (null:
    // all), copied into the A of the drawing where the echoes can lie (of a
    // scrolled picture only what the scroll uncovered).  `paintedAfter`:
    // where the drawing may set a pixel from now on (null: anywhere): only
    // there is the chart so far copied, elsewhere the picture published
    // is it.
    void Render(const QImage& viewPicture, const QRect& drawn = QRect(),
                const std::vector<QRect>* paintedAfter = nullptr);
    // The drawing is published: its A becomes the one the passes read,
    // together with B.  B and C share the scene's pixels (Qt's implicit
    // sharing): the canvas copies them only when the main form draws on it.
    void PaintTo(const QImage& scene);
    // The draw pass: the echoes over the front scene into `layer` (pixels
    // shared with the manager's own layer; see RadarPicture::composeLayer)
    // and where they lie into `bounds`; 1 when the view is to present them
    // with its scene (a null layer: the scene as it is, no echo shows),
    // else 0.  `over`: the scene they were composed over.  Takes no lock of
    // the view: the view presents the echoes when its scene is still the
    // front one.
    int DrawEchoes(QImage& layer, QRect& bounds, QImage* over = nullptr);
    // The draw pass for a view that presents one picture: the front scene
    // with the echoes laid over it into `picture`, 1 when composed, else
    // BlitTo's answer or 0.
    int DrawPicture(QImage& picture);
    // B as it is, when the picture is ready and fits the view: into `scene`
    // (its pixels copied), or, a null `scene`, B itself (pixels shared).
    bool BlitTo(QImage& scene);

    // --- the main form -------------------------------------------------------------
    void SetOverlay(bool on);
    QImage* BeginCanvas();
    void EndCanvas();
    // The view's update end: while the canvas is out the redraw waits for
    // EndCanvas (true: deferred).
    bool DeferRedraw();
    void SetCorrection(double rangeMetres, double headingDegrees);
    // The radar antenna relative to the position sensor (from the ship
    // settings): distance NM and angle radians from the ship's head.
    void SetAntennaOffset(double distanceNm, double angleRad) { picture_.setAntennaOffset(distanceNm, angleRad); }

    // --- colours --------------------------------------------------------------------
    void UpdatePalette();
    void SetHighlight(bool on);
    void SetMultiColour(bool on);
    void SetTransparency(float value);
    void BuildColourTables(ColorRef echo);
    bool LoadColorFile(const QString& path, int scheme);

    // --- read by the dialog and the view ------------------------------------------------
    std::int64_t lastDrawMs() const { return lastDrawUs_.load() / 1000; }
    std::int64_t skippedTurns() const { return store_.skippedTurns(); }
    std::recursive_mutex& drawLock() { return drawLock_; }
    // The radar library's event callback (local mode; the tests call it too).
    void RadarEventCallback(std::int16_t type);
    void log(const std::string& text) const;

    // --- for the tests and the benches: what they measure and check ---------------
    const RadarColours& colours() const { return colours_; }
    float transparency() const { return transparency_; }
    std::int64_t lastDrawUs() const { return lastDrawUs_.load(); }
    // The draw thread's processor time for the last draw pass (its wall
    // time without the waits for a processor).
    std::int64_t lastDrawCpuUs() const { return lastDrawCpuUs_.load(); }
    // Where the front scene's chart under the echoes has pixels of its own
    // (empty: none; elsewhere the picture counts as that chart).
    QRect chartUnderEchoes() const
    {
        std::lock_guard lock(drawLock_);
        return aRect_;
    }
    // Where, within it, that chart has pixels other than the picture's (the
    // chart's symbols and texts over it): the pixels a drawing copied.
    QRegion chartKeptUnderSymbols() const
    {
        std::lock_guard lock(drawLock_);
        return aOwn_;
    }
    bool standby() const { return standby_.load(); }
    bool canvasBusy() const { return canvasBusy_.load(); }
    bool pictureReady() const { return pictureReady_.load(); }
    const EchoStore& echoStore() const { return store_; }
    EchoStore& echoStore() { return store_; }
    std::uint64_t passes() const { return passes_.load(); }
    // Spokes handed to the intake since construction.
    std::uint64_t spokesReceived() const { return received_.load(std::memory_order_relaxed); }

private:
    void notify(int kind, int value = 0, const std::string& text = {}) const;
    void NotifyConnected();
    void NotifyStopped(const std::string& reason);
    void wakeDrawThread();
    void drawThreadBody(platform::WorkerThread& self);
    void localThreadBody(platform::WorkerThread& self);
    void stopSources(bool join);
    void ensureBitmaps(const QSize& size);
    void ensureStore(int store, const QSize& size);

    static void echoTrampoline(const RadarSpoke* spoke);
    static void eventTrampoline(std::int16_t type);
    // B is ready and fits the view (under the draw lock).
    bool bFits() const;

    QString programFolder_;
    const platform::IClock& clock_;
    RadarCallback callback_;

    std::atomic<IRadarView*> view_{nullptr};
    std::atomic<bool> network_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> localActive_{false};
    std::string address_ = "127.0.0.1";
    std::string port_ = "4567";
    std::string sourceName_ = "RADAR";

    EchoStore store_;
    RadarPicture picture_;
    RadarColours colours_;
    std::uint64_t coloursKey_ = 1;  // raised with every change of colours_ (draw lock)
    // The draw pass's copy of the colour tables and its key (echo point lock).
    RadarColours drawColours_;
    std::uint64_t drawColoursKey_ = 0;
    EchoPictures pictures_;  // echo point lock

    std::recursive_mutex echoPointLock_;
    mutable std::recursive_mutex drawLock_;
    QImage b_, c_;
    // A, the chart under the echoes: the pictures as drawn before the
    // chart's symbols, in two wrapped stores of the picture's size and
    // kScrollRoom more each way (a picture's pixel (x, y) lies at
    // ((x + origin.x) mod width, (y + origin.y) mod height)).  A picture
    // scrolled from the front scene by at most kScrollRoom keeps the front
    // scene's store and moves its origin: only what the scroll uncovers is
    // copied, into the room of the store the front scene does not use.  A
    // picture drawn whole, or scrolled further, takes the other store.
    // The stores' pixels: passes read them under aPixels_ shared, the view's
    // draw thread writes them under it exclusively.
    static constexpr int kScrollRoom = 256;
    struct AStore {
        std::vector<QRgb> pixels;
        int width = 0, height = 0;
    };
    std::array<AStore, 2> stores_;
    mutable std::shared_mutex aPixels_;
    // The front scene's A (draw lock): its store, origin and key change
    // with B, when a drawing is published, so that a pass never lays the
    // echoes over a B with the A of another picture.
    int frontStore_ = 0;
    QPoint frontOrigin_;
    QSize frontSize_;
    QRect aRect_;   // where A holds the chart under the echoes; elsewhere A counts as B
    QRegion aOwn_;  // where, within it, A has pixels of its own; elsewhere it is B
    std::uint64_t aKey_ = 0, aKeys_ = 0;
    // The A of the drawing under way (the view's draw thread only): set up
    // by BeginDrawing, filled by Render, handed over by PaintTo.
    int drawingStore_ = 0;
    QPoint drawingOrigin_;
    QSize drawingSize_;
    QRegion drawingExposed_;  // of a scrolled picture: what the scroll uncovered
    QRect drawingRect_;
    QRegion drawingOwn_;
    bool drawingBegun_ = false;
    bool drawingScrolled_ = false;
    // A holds only the chart the echoes can lie over: where they can lie
    // on the front scene (its last pass's range square, or the one of the
    // scene it was scrolled from, moved with it; none: unknown, A holds
    // all of the picture), and on the drawing under way.  aReached_: A was
    // cut to such a square (draw lock).
    std::optional<QRect> frontReach_, drawingReach_;
    bool aReached_ = false;
    static constexpr std::chrono::milliseconds kPassSpacing{15}, kPassSpacingAlone{30}, kPassSpacingMost{40};
    // The least time from a pass to the next, in the last pass's processor
    // times (so passes in a row take at most 1/kPassShare of a processor).
    static constexpr int kPassShare = 25;
    QImage canvas_;              // handed out by BeginCanvas
    qint64 canvasSceneKey_ = 0;  // C's cacheKey when it was handed out
    std::atomic<bool> overlay_{false};
    std::atomic<bool> pictureReady_{false};
    std::atomic<bool> canvasBusy_{false};
    std::atomic<bool> redrawPending_{false};
    std::atomic<bool> standby_{false};
    std::int64_t lastTurnMs_ = 0;
    std::atomic<std::int64_t> lastDrawUs_{0};
    std::atomic<std::int64_t> lastDrawCpuUs_{0};
    std::atomic<std::uint64_t> passes_{0};
    std::atomic<std::uint64_t> received_{0};

    // colour state
    ColorRef echoColour_ = rgbRef(0, 235, 0);
    float transparency_ = 1.0F;
    bool highlight_ = false;
    bool multiColour_ = false;

    platform::WorkerThread drawThread_;
    platform::WorkerThread localThread_;
    std::unique_ptr<NetworkSource> networkSource_;
    RadarLibrary library_;
};

}  // namespace radar
