// The chart window's drawing at 1920 x 1080, through the canvas's own
// composition (ChartCanvas::render):
//  - FullRedraw: the chart picture copied, the static overlay (two routes of
//    500 waypoints with lanes, 500 stored objects - lines, areas and
//    symbols -, past-track ring of 720 points, track dots of 2,000 targets
//    with 20 points each, the lat/lon grid) composed, then the dynamic pass
//    (2,000 targets with vectors, own ship with heading line and vector) -
//    goal at most 30 ms;
//  - DynamicPass: the pass of a mouse move or an own-ship update over the
//    kept composition - goal at most 5 ms;
//  - MainWindowFrame: an own-ship or target pass with and without a new
//    chart picture, the static overlay composed again only when it draws
//    anything new; StaticPart: its static part alone - goal well under
//    1 ms without a chart change;
//  - WindowFrame: the same frame through the widget on the screen (the
//    pass, the repaint of the areas the moving overlays left and reached,
//    the window's paint event), median and 95th percentile per frame.
#include "mainwindow/chart_canvas.h"
#include "mainwindow/overlays/object_overlay.h"
#include "mainwindow/overlays/overlay_drawing.h"
#include "mainwindow/overlays/own_ship_overlay.h"
#include "mainwindow/overlays/route_overlay.h"
#include "mainwindow/overlays/target_overlay.h"

#include "routes/route_loading.h"
#include "routes/route_rules.h"

#include "core/geodesy_lib.h"
#include "sensors/hooks.h"

#include <QApplication>
#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <memory>
#include <random>

using namespace mainwindow;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kNorth = 60.10, kWest = 4.80;
constexpr double kPxPerDegLat = 4000.0, kPxPerDegLon = 2000.0;  // about 1:30,000

void ensureApplication()
{
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "bench_chart_overlay";
    static char* argv[] = {name, nullptr};
    // The window frame is measured on the screen: without a display, the offscreen one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
}

struct View final : core::IScreenConverter {
    bool geoToScreen(const core::GeoPoint& g, core::ScreenPoint& s) const override
    {
        s.x = int(std::lround((core::nrm2deg(g.lon) - kWest) * kPxPerDegLon));
        s.y = int(std::lround((kNorth - core::nrm2deg(g.lat)) * kPxPerDegLat));
        return true;
    }
    bool screenToGeo(const core::ScreenPoint& s, core::GeoPoint& g) const override
    {
        g = core::geoPointFromDegrees(kNorth - s.y / kPxPerDegLat, kWest + s.x / kPxPerDegLon);
        return true;
    }
};

// Layers that draw through the fixed projection instead of a chart view.
struct FnLayer final : IOverlayLayer {
    std::function<void(QPainter&, QSize)> fn;
    const char* name() const override { return "bench"; }
    void paint(QPainter& painter, const chart::MapView*, QSize size) override { fn(painter, size); }
};

struct Scene {
    core::SetupRec setup{};
    sensors::RecordingAlarmSink alarms;
    sensors::FakeMainWindowHooks window;
    platform::FakeClock clock;
    sensors::RecordingTargetWindowHooks targetWindow;
    std::unique_ptr<sensors::NmeaContext> nmea;
    std::unique_ptr<sensors::TargetContext> targets;
    std::vector<bridge::TargetToDraw> list;
    OwnShipPicture own;
    View view;
    int activatedCount = 2000;  // targets showing vector and track
    std::unique_ptr<routes::R_typ> route1 = std::make_unique<routes::R_typ>();
    std::unique_ptr<routes::R_typ> route2 = std::make_unique<routes::R_typ>();
    bridge::StoredScene stored;
    ChartCanvas canvas;
    QImage window_{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};

    // The heavy scene of the figures above, or a lighter one with fewer
    // waypoints per route, stored objects and targets.
    Scene(int waypoints = routes::kMaxWaypoints, int objects = 500, int targetCount = 2000)
    {
        std::memset(&setup, 0, sizeof setup);
        nmea = std::make_unique<sensors::NmeaContext>(setup, alarms, window, clock);
        targets = std::make_unique<sensors::TargetContext>(*nmea, targetWindow);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> lat(kNorth - kHeight / kPxPerDegLat, kNorth);
        std::uniform_real_distribution<double> lon(kWest, kWest + kWidth / kPxPerDegLon);
        std::uniform_real_distribution<double> course(0, 360);
        activatedCount = targetCount;
        for (int slot = 0; slot < targetCount; ++slot) {
            sensors::TargetRecord& t = targets->slot(slot);
            t.id = 257000000 + slot;
            t.type = sensors::KindAisPosition;
            t.pos = core::geoPointFromDegrees(lat(rng), lon(rng));
            t.course = float(course(rng));
            t.speed = 12.0f;
            t.status = 'T';
            t.ais.Hdg = 511;
            t.trackRecording = 1;
            t.trackCount = 20;
            for (int i = 0; i < 20; ++i)
                t.trackPos[i] =
                    core::DirPosComputation(t.pos, core::deg2rad(double(t.course) + 180.0), 0.05 * double(20 - i));
            list.push_back({slot, slot % 50 == 0});
        }
        own.known = true;
        own.pos = core::geoPointFromDegrees(kNorth - 540 / kPxPerDegLat, kWest + 960 / kPxPerDegLon);
        own.cog = 45;
        own.sog = 14;
        own.heading = 47;
        own.headingFresh = true;
        own.trackDisplay = true;
        own.pixelsPerNm = kPxPerDegLat / 60.0;
        for (int i = 0; i < core::kTrackRingSize; ++i) {
            const core::GeoPoint g =
                core::DirPosComputation(own.pos, core::deg2rad(225.0), 0.02 * double(core::kTrackRingSize - i));
            setup.SecondaryTrackRing[i] = {g.lon, g.lat, 450, 140, 1000 + i};
        }
        setup.ring_index = 0;

        // Two routes of 500 waypoints zigzagging across the picture.
        for (routes::R_typ* r : {route1.get(), route2.get()}) {
            const bool first = r == route1.get();
            r->Id = first ? 101 : 102;
            r->State = routes::RouteLoaded;
            r->Count = waypoints;
            r->DefLane100 = 10;
            r->DefTurn100 = 5;
            for (int k = 0; k < r->Count; ++k) {
                const double x = 40 + (k % 25) * 74.0 + (first ? 0 : 20);
                const double y = 40 + (k / 25) * 50.0 + (k % 2) * 20.0 + (first ? 0 : 15);
                r->Wp[std::size_t(k)].Pos =
                    core::geoPointFromDegrees(kNorth - y / kPxPerDegLat, kWest + x / kPxPerDegLon);
                r->Wp[std::size_t(k)].CheckMarks = std::uint8_t(k % 7 == 0 ? 1 : 0);
            }
            routes::recomputeLegs(*r);
            routes::RecomputeTurns(*r);
        }
        // 500 stored objects: 200 lines of 12 points, 100 areas, 200 symbols.
        auto geo = [](double x, double y) {
            return core::geoPointFromDegrees(kNorth - y / kPxPerDegLat, kWest + x / kPxPerDegLon);
        };
        for (int i = 0; i < 500; ++i) {
            // Of fewer objects: the first lines, areas and symbols, two, one and two of each five.
            if ((i < 200 && i >= objects * 2 / 5) || (i >= 200 && i < 300 && i - 200 >= objects / 5) ||
                (i >= 300 && i - 300 >= objects * 2 / 5))
                continue;
            bridge::StoredShape shape;
            shape.id = 10000 + i;
            shape.colourCode = 1 + i % 6;
            const double x0 = (i * 37) % kWidth, y0 = (i * 53) % kHeight;
            if (i < 200) {
                shape.kind = records::KindLine;
                shape.subtype = std::uint16_t(1 + i % 6);
                for (int k = 0; k < 12; ++k) shape.points.push_back(geo(x0 + k * 12, y0 + (k % 2) * 15));
            } else if (i < 300) {
                shape.kind = std::uint16_t(i % 2 ? records::KindZone : records::KindField);
                shape.subtype = std::uint16_t(1 + i % 6);
                shape.points = {geo(x0, y0), geo(x0 + 40, y0 + 30)};
            } else {
                shape.kind = records::KindSymbol;
                shape.symbolCode = i % 54;
                shape.subtype = std::uint16_t(1 + i % 6);
                shape.time = 1'700'000'000;
                shape.points = {geo(x0, y0)};
            }
            stored.shapes.push_back(std::move(shape));
        }

        QImage picture(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < kHeight; ++y)
            std::memset(picture.scanLine(y), (y / 8) & 0xFF, std::size_t(picture.bytesPerLine()));
        canvas.resize(kWidth, kHeight);
        canvas.setPicture(picture);

        const bridge::OverlayColourTable& colours = fallbackOverlayColours();
        add(OverlayOrder::StoredAreasAndLines, [this, &colours](QPainter& p, QSize size) {
            ObjectPaintStyle style;
            style.colours = &colours;
            style.currentScale = 30000;
            style.zoomStep = 7;
            paintStoredObjects(p, view, stored, style, size, ~(1u << records::KindSymbol));
        });
        add(OverlayOrder::Routes, [this, &colours](QPainter& p, QSize) {
            const GeoToPixel toPixel = [this](const core::GeoPoint& g, QPointF& out) {
                core::ScreenPoint s;
                if (!view.geoToScreen(g, s)) return false;
                out = QPointF(s.x, s.y);
                return true;
            };
            RouteDrawStyle style;
            style.pixelsPerNm = kPxPerDegLat / 60.0;
            style.primary = false;
            paintRoute(p, toPixel, *route2, style, colours);
            style.primary = true;
            paintRoute(p, toPixel, *route1, style, colours);
        });
        add(OverlayOrder::StoredSymbols, [this, &colours](QPainter& p, QSize size) {
            ObjectPaintStyle style;
            style.colours = &colours;
            style.currentScale = 30000;
            style.zoomStep = 7;
            paintStoredObjects(p, view, stored, style, size, 1u << records::KindSymbol);
        });
        add(OverlayOrder::SecondaryPastTrack,
            [this, &colours](QPainter& p, QSize) { paintTrackRing(p, view, setup, 0, colours); });
        add(OverlayOrder::TargetTracks, [this, &colours](QPainter& p, QSize size) {
            paintTargetTracks(
                p, view, *targets, 20, [this](int slot, const sensors::TargetRecord&) { return slot < activatedCount; },
                colours, size);
        });
        add(OverlayOrder::LatLonGrid, [this, &colours](QPainter& p, QSize size) {
            bridge::GridInput in;
            in.north = kNorth;
            in.west = kWest;
            in.south = kNorth - size.height() / kPxPerDegLat;
            in.east = kWest + size.width() / kPxPerDegLon;
            in.area = {0, 0, size.width() - 1, size.height() - 1};
            in.zoomStep = 8;
            in.gridOn = true;
            paintGrid(p, bridge::DrawLatLonGrid(in, view), colours);
        });
        add(OverlayOrder::Targets, [this](QPainter& p, QSize size) {
            TargetDrawStyle style;
            style.ownKnown = true;
            style.ownPos = own.pos;
            style.ownCog = own.cog;
            style.ownSog = own.sog;
            style.showDangerCpa = true;
            style.activated = [this](int slot) { return slot < activatedCount; };
            paintTargets(p, view, *targets, list, style, size);
        });
        for (OwnShipPart part :
             {OwnShipPart::TrackSegment, OwnShipPart::Vector, OwnShipPart::HeadingLine, OwnShipPart::Symbol})
            add(OverlayOrder::OwnShip,
                [this, part, &colours](QPainter& p, QSize) { paintOwnShipPart(p, view, own, part, colours); });
    }

    void add(OverlayOrder order, std::function<void(QPainter&, QSize)> fn)
    {
        auto layer = std::make_shared<FnLayer>();
        layer->fn = fn;
        canvas.addLayer(layer, order);
        parts.push_back({order, std::move(fn)});
    }
    std::vector<std::pair<OverlayOrder, std::function<void(QPainter&, QSize)>>> parts;

    void draw(bool full)
    {
        QPainter painter(&window_);
        canvas.render(painter, full);
    }
};

Scene& scene()
{
    ensureApplication();
    static Scene s;
    return s;
}

// The argument: how many of the 2,000 targets are activated (vector and
// track dots shown); the others show their symbol only.
void FullRedraw(benchmark::State& state)
{
    Scene& s = scene();
    s.activatedCount = int(state.range(0));
    for (auto _ : state) s.draw(true);
    state.counters["goal_ms"] = 30;
}
// Least of the repetitions (--benchmark_repetitions=N): the figure least
// disturbed by other work on a shared machine.
double least(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

BENCHMARK(FullRedraw)
    ->Arg(2000)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", least);

void DynamicPass(benchmark::State& state)
{
    Scene& s = scene();
    s.activatedCount = int(state.range(0));
    s.draw(true);
    for (auto _ : state) s.draw(false);
    state.counters["goal_ms"] = 5;
}
BENCHMARK(DynamicPass)
    ->Arg(2000)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", least);

// The dynamic pass as the window paints it (paintEvent: the display bitmap
// and its copy to the window, here a pixmap), all 2,000 targets activated.
void WindowPass(benchmark::State& state)
{
    Scene& s = scene();
    s.activatedCount = 2000;
    QPixmap window(kWidth, kHeight);
    s.canvas.QWidget::render(&window);
    for (auto _ : state) s.canvas.QWidget::render(&window);
    state.counters["goal_ms"] = 5;
}
BENCHMARK(WindowPass)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", least);

// The main window's frame of an own-ship or target pass: the static overlay
// asked whether it draws anything new (run over the fingerprinting device),
// the kept composition copied and the dynamic pass drawn.  First argument
// 1: every frame brings a new chart picture, so the static overlay is
// composed again (as every frame did while each pass composed it); 0: no
// chart change (goal: well under 1 ms on the watch's scene).  Second
// argument 0: a watch's scene (two routes of 30 waypoints, 30 stored
// objects, the past-track ring, 20 targets with vectors and track dots,
// the grid); 1: the heavy scene above.  After the run the kept composition
// is compared with a new one pixel by pixel.
Scene& watchScene()
{
    ensureApplication();
    static Scene s(30, 30, 20);
    return s;
}

void MainWindowFrame(benchmark::State& state)
{
    const bool chartChange = state.range(0) != 0;
    Scene& s = state.range(1) != 0 ? scene() : watchScene();
    if (state.range(1) != 0) s.activatedCount = 100;
    s.draw(true);
    const QImage first = s.canvas.picture();
    QImage second = first.copy();
    second.fill(qRgb(90, 120, 160));
    const int composedBefore = s.canvas.compositions();
    int frames = 0;
    for (auto _ : state) {
        if (chartChange)
            s.canvas.setPicture(++frames % 2 ? second : first);
        else
            s.canvas.refreshOverlays();
        s.draw(false);
    }
    state.counters["compositions"] = double(s.canvas.compositions() - composedBefore);
    s.canvas.setPicture(first);
    s.draw(false);
    s.canvas.refreshOverlays();
    s.draw(false);
    const QImage kept = s.window_.copy();
    s.draw(true);
    long differing = 0;
    for (int y = 0; y < kHeight; ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(kept.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(s.window_.constScanLine(y));
        for (int x = 0; x < kWidth; ++x) differing += a[x] != b[x] ? 1 : 0;
    }
    state.counters["pixels_differing"] = double(differing);
    if (differing) state.SkipWithError("the kept composition differs from a new one");
}
BENCHMARK(MainWindowFrame)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ComputeStatistics("min", least);

// The main window's frame as the window shows it, through the widget on
// the screen (the offscreen platform): the own ship moved by a pixel (and
// with the second argument 1 every target too), refreshOverlays() as an
// own-ship or target pass calls it, then the events run until the window
// has painted.  The chart stays put.  First argument 0: the watch's scene;
// 1: the heavy scene with 100 targets activated.  Counters: the median and
// the 95th percentile of the frames in microseconds (the time reported is
// the mean), the window's area repainted per frame, and after the run the
// pixels in which the window differs from a new composition of the scene.
Scene& shownScene(bool heavy)
{
    ensureApplication();
    // Kept to the end: a window on the screen is not destroyed after the
    // application's own end.
    static Scene* watch = new Scene(30, 30, 20);
    static Scene* big = new Scene;
    Scene& s = heavy ? *big : *watch;
    if (!s.canvas.isVisible()) {
        s.activatedCount = heavy ? 100 : 20;
        s.canvas.show();
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    }
    return s;
}

// What the window's backing store holds of the canvas (the offscreen
// platform keeps it as an image).
QImage shownPixels(QWidget& widget)
{
    QBackingStore* store = widget.backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return {};
    return static_cast<QImage*>(device)->copy(QRect(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size()));
}

class PaintedArea final : public QObject {
public:
    long long pixels = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) pixels += qint64(r.width()) * r.height();
        return false;
    }
};

void WindowFrame(benchmark::State& state)
{
    Scene& s = shownScene(state.range(0) != 0);
    const bool targetsMove = state.range(1) != 0;
    const core::GeoPoint ownStart = s.own.pos;
    std::vector<core::GeoPoint> targetStart;
    for (int slot = 0; slot < int(s.list.size()); ++slot) targetStart.push_back(s.targets->slot(slot).pos);
    const double nmPerPixel = 1.0 / s.own.pixelsPerNm;
    PaintedArea painted;
    s.canvas.installEventFilter(&painted);
    std::vector<double> us;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        const double step = double(frame % 40);
        s.own.pos = core::DirPosComputation(ownStart, core::deg2rad(90.0), step * nmPerPixel);
        if (targetsMove)
            for (int slot = 0; slot < int(targetStart.size()); ++slot) {
                sensors::TargetRecord& t = s.targets->slot(slot);
                t.pos = core::DirPosComputation(targetStart[std::size_t(slot)], core::deg2rad(double(t.course)),
                                                step * nmPerPixel);
            }
        const int paints = s.canvas.paints();
        const auto start = std::chrono::steady_clock::now();
        s.canvas.refreshOverlays();
        for (int round = 0; round < 1000 && s.canvas.paints() == paints; ++round) QCoreApplication::processEvents();
        // Paints the pass asked for after the first (none when it went first).
        QCoreApplication::processEvents();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
    }
    s.canvas.removeEventFilter(&painted);
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p95_us"] = us[std::min(us.size() - 1, us.size() * 95 / 100)];
    }
    state.counters["painted_px"] = double(painted.pixels) / std::max<double>(1.0, double(us.size()));
    const QImage shown = shownPixels(s.canvas);
    QImage fresh(s.canvas.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&fresh);
        s.canvas.render(painter, true);
    }
    long differing = 0;
    if (shown.size() != fresh.size())
        differing = -1;
    else
        for (int y = 0; y < shown.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
            for (int x = 0; x < shown.width(); ++x) differing += (a[x] | 0xFF000000u) != (b[x] | 0xFF000000u) ? 1 : 0;
        }
    state.counters["pixels_differing"] = double(differing);
    if (differing) state.SkipWithError("the window differs from a new composition");
}
BENCHMARK(WindowFrame)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// The static part of the frame above alone: the composition brought up to
// date after refreshOverlays() or a new picture, without the copy of the
// composition and the dynamic pass (the copy of a 1920 x 1080 composition
// is CompositionCopy below).
void StaticPart(benchmark::State& state)
{
    const bool chartChange = state.range(0) != 0;
    Scene& s = state.range(1) != 0 ? scene() : watchScene();
    if (state.range(1) != 0) s.activatedCount = 100;
    s.draw(true);
    const QImage first = s.canvas.picture();
    QImage second = first.copy();
    second.fill(qRgb(90, 120, 160));
    int frames = 0;
    for (auto _ : state) {
        if (chartChange)
            s.canvas.setPicture(++frames % 2 ? second : first);
        else
            s.canvas.refreshOverlays();
        s.canvas.updateComposition();
    }
    s.canvas.setPicture(first);
    s.draw(false);
}
BENCHMARK(StaticPart)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ComputeStatistics("min", least);

// The parts of the dynamic pass on their own: the copy of the kept
// composition, and the 2,000 targets.
void CompositionCopy(benchmark::State& state)
{
    Scene& s = scene();
    s.draw(true);
    for (auto _ : state) {
        QPainter painter(&s.window_);
        painter.drawImage(QPoint(0, 0), s.canvas.composed());
    }
}
BENCHMARK(CompositionCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void TargetsAlone(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        QPainter painter(&s.window_);
        TargetDrawStyle style;
        style.activated = [](int) { return true; };
        paintTargets(painter, s.view, *s.targets, s.list, style, s.window_.size());
    }
}
BENCHMARK(TargetsAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", least);

// Five dynamic passes in one function, for counting instructions and
// cache misses (a steadier measure than time on a shared machine):
//   valgrind --tool=callgrind --cache-sim=yes --LL=1048576,16,64
//     --toggle-collect='*measuredDynamicPass*' bench_chart_overlay
//     --benchmark_filter=DynamicCounted
__attribute__((noinline)) void measuredDynamicPass(Scene& s) { s.draw(false); }
void DynamicCounted(benchmark::State& state)
{
    Scene& s = scene();
    s.activatedCount = 2000;
    s.draw(true);
    s.draw(false);
    for (auto _ : state) measuredDynamicPass(s);
}
BENCHMARK(DynamicCounted)->Iterations(5)->Unit(benchmark::kMillisecond);

// The same for two full redraws (--toggle-collect='*measuredFullRedraw*'
// --benchmark_filter=FullCounted).
__attribute__((noinline)) void measuredFullRedraw(Scene& s) { s.draw(true); }
void FullCounted(benchmark::State& state)
{
    Scene& s = scene();
    s.activatedCount = 2000;
    s.draw(true);
    for (auto _ : state) measuredFullRedraw(s);
}
BENCHMARK(FullCounted)->Iterations(2)->Unit(benchmark::kMillisecond);

// The two routes alone (legs, turn arcs, lanes, labels), the costliest
// layer of the static overlay.
void RoutesAlone(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        QPainter painter(&s.window_);
        for (const auto& [order, fn] : s.parts)
            if (order == OverlayOrder::Routes) fn(painter, s.window_.size());
    }
}
BENCHMARK(RoutesAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", least);

// Antialiased 1-pixel lines of 100 pixels at all angles into a small
// picture (in the processor's caches): the cost of the pixels themselves.
void SmoothLines(benchmark::State& state)
{
    ensureApplication();
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(Qt::white);
    const double width = double(state.range(0));
    long pixels = 0;
    for (auto _ : state) {
        QPainter painter(&image);
        PixelPen pen(painter);
        for (int i = 0; i < 360; ++i) {
            const double a = i * M_PI / 180.0;
            pen.smoothLine(QPointF(128.3, 127.6), QPointF(128.3 + 100 * std::cos(a), 127.6 + 100 * std::sin(a)),
                           0xFF204080u, width);
        }
        pixels += 360 * 100;
    }
    state.SetItemsProcessed(pixels);
}
BENCHMARK(SmoothLines)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// What each layer of the full redraw costs (CPU milliseconds per paint, by
// its place in the overlay order), with all 2,000 targets activated.
void LayerCosts(benchmark::State& state)
{
    Scene& s = scene();
    s.activatedCount = 2000;
    std::map<int, double> ms;
    int rounds = 0;
    for (auto _ : state) {
        for (const auto& [order, fn] : s.parts) {
            const std::clock_t start = std::clock();
            QPainter painter(&s.window_);
            fn(painter, s.window_.size());
            painter.end();
            ms[int(order)] += double(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC;
        }
        ++rounds;
    }
    for (const auto& [order, total] : ms) {
        std::string name = "z";
        name += std::to_string(order);
        state.counters[name] = total / std::max(rounds, 1);
    }
}
BENCHMARK(LayerCosts)->Unit(benchmark::kMillisecond)->Iterations(20);

// With OVERLAY_BENCH_PNG=<folder>: the full redraw (100 targets activated)
// and each layer alone on white (all own-ship parts in one picture), saved as PNG files to
// look at and to compare before and after a change.
void savePictures()
{
    const char* folder = std::getenv("OVERLAY_BENCH_PNG");
    if (!folder) return;
    const QString dir = QString::fromLocal8Bit(folder);
    Scene& s = scene();
    s.activatedCount = 100;
    s.draw(true);
    s.window_.save(dir + QStringLiteral("/full.png"));
    std::map<int, QImage> layers;
    for (const auto& [order, fn] : s.parts) {
        QImage& alone = layers[int(order)];
        if (alone.isNull()) {
            alone = QImage(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
            alone.fill(Qt::white);
        }
        QPainter painter(&alone);
        fn(painter, alone.size());
    }
    // A corner of each at twice the size, to see single pixels.
    const auto corner = [](const QImage& image) {
        return image.copy(QRect(0, 0, 480, 270)).scaled(960, 540, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    };
    for (const auto& [order, image] : layers) {
        image.save(dir + QStringLiteral("/layer%1.png").arg(order));
        corner(image).save(dir + QStringLiteral("/layer%1-corner.png").arg(order));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    savePictures();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
