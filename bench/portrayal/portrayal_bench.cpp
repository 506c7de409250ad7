// Drawing times of the portrayal on the real cell US5WA22M (with updates):
// a 1920 x 1080 scene at 1:20,000 with full symbolization (category other,
// texts and light descriptions on), a redraw after a 100-pixel pan, the
// same at 1:1,000 to 1:3,000,000, rotated views, at night, and a pick.
// Then the same scenes on the dense approach cell of demochart
// (VD4APPR1: 60 islands, their contours and depth areas, some 12,000
// soundings, 360 lights), far heavier than the harbour cell:
// Dense/<scale>/<rotation>/<day|night> and Dense/Pan100px/<scale>.
// Then the crowded cell VD4APPR2 (144 islands, some 5,800 objects, a
// vertex every 8 m of coast), as heavy to draw as a dense real approach
// cell: Crowded/<scale>/<rotation>/<threads>, with one thread, the threads
// the program starts when it may use one processor only, one thread per
// processor it may use, and four, and after pans by one and by four; a
// table against the drawing goals ends the run.  Then VD4APPR3, the crowded
// cell with a real cell's dashed and dotted lines (contours, coasts,
// restricted areas, kelp, cable and pipeline areas, fairways), each view
// redrawn unchanged and drawn whole (a new scale, a jump, turned by a
// degree per draw), by one thread, as on one processor and by four:
// Dashed/<scale>/<rotation>/<motion>/<threads>, with its own table; and
// the real cell's views alike (RealWhole/...).
// Counters give where the time goes (queries, rules, paint: the means over
// the timed draws) and the instructions of a draw, summed over its threads
// (the processor's counter; under callgrind, callgrind's count).  Under
// callgrind the bench reads callgrind's dumps by their default names in its
// working folder: run it in an empty folder and without --callgrind-out-file,
// or its instruction columns stay "-"; with --instr-atstart=no only the timed
// draws are instrumented.
#include "bench/common/chart_workspace.h"
#include "bench/portrayal/dashed_cell.h"
#include "tools/demochart/approach.h"
#include "tools/demochart/cell_writer.h"
#include "chartengine/chart_library.h"
#include "chartengine/portrayal/draw_items.h"
#include "chartengine/portrayal/scene_drawer.h"
#include "chartengine/portrayal/span_fill.h"
#include "chartengine/s57_import.h"

#include "chartengine/usable_processors.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define PORTRAYAL_BENCH_CALLGRIND 1
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace chartengine;

namespace {

const std::string kCell = bench::ChartWorkspace::cellPath();

// An approach cell written by demochart into a temporary program folder
// and imported into a chart set of its own, once.
class ApproachWorkspace {
public:
    explicit ApproachWorkspace(const demochart::ApproachLayout& layout)
        : ApproachWorkspace(demochart::buildApproach(layout))
    {}
    explicit ApproachWorkspace(const demochart::Chart& chart)
    {
        std::string templ = (fs::temp_directory_path() / "chart-bench-dense-XXXXXX").string();
        root = mkdtemp(templ.data());
        demochart::CellOptions options;
        options.compilationScale = 50000;
        options.intendedUsage = 4;
        std::string error;
        if (!demochart::writeCell(chart, root, options, error)) {
            std::fprintf(stderr, "approach cell: %s\n", error.c_str());
            std::abort();
        }
        library = ChartLibrary::forProgramFolder(root + "/program");
        library.create("Dense");
        CatalogueManager m(library);
        bench::NoImportEvents events;
        m.setEvents(&events);
        m.setTargetDatabase("Dense");
        if (Failed(m.import(root + "/" + chart.name + ".000")) || Failed(openChartSet(library, "Dense", db)))
            std::abort();
    }
    ApproachWorkspace(const ApproachWorkspace&) = delete;
    ApproachWorkspace& operator=(const ApproachWorkspace&) = delete;
    ~ApproachWorkspace()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string root;
    ChartLibrary library;
    GeoDatabasePtr db;
};

// The dense cell VD4APPR1.
struct DenseWorkspace {
    static ApproachWorkspace& instance()
    {
        static ApproachWorkspace w{demochart::ApproachLayout{}};
        return w;
    }
    // Over the south-east of an island group: the coast, every contour
    // and the buoys at the large scales.
    static constexpr double kCentreLat = 47.2083, kCentreLon = -123.03;
};

// The crowded cell VD4APPR2, seen from the middle of its sound.
struct CrowdedWorkspace {
    static ApproachWorkspace& instance()
    {
        static ApproachWorkspace w{demochart::crowdedLayout()};
        return w;
    }
    static constexpr double kCentreLat = 47.25, kCentreLon = -123.0;
};

// The crowded cell with a real cell's dashed and dotted lines, VD4APPR3,
// seen from the same place.
struct DashedWorkspace {
    static ApproachWorkspace& instance()
    {
        static ApproachWorkspace w{bench::buildDashedCell()};
        return w;
    }
};

// Where a scene is drawn: the chart set and the view's centre.
struct Site {
    GeoDatabasePtr db;
    double lat, lon;
};
Site harbour() { return {bench::ChartWorkspace::instance().db, 47.27, -122.42}; }
// Over the real cell's soundings west of the harbour (some 550 of them in
// the multipoint objects a 1:2,000 view there meets).
Site sounded() { return {bench::ChartWorkspace::instance().db, 47.30, -122.47}; }
Site dense() { return {DenseWorkspace::instance().db, DenseWorkspace::kCentreLat, DenseWorkspace::kCentreLon}; }
Site crowded() { return {CrowdedWorkspace::instance().db, CrowdedWorkspace::kCentreLat, CrowdedWorkspace::kCentreLon}; }
Site dashed() { return {DashedWorkspace::instance().db, CrowdedWorkspace::kCentreLat, CrowdedWorkspace::kCentreLon}; }

// Instructions executed by the process, its threads made later included
// (user space): the processor's counter where the machine gives one; under
// callgrind, the instructions callgrind counted.  Opened before any other
// thread starts.
class InstructionCounter {
public:
    static InstructionCounter& instance()
    {
        static InstructionCounter c;
        return c;
    }
    bool available() const { return fd_ >= 0 || underCallgrind(); }
    // Starts a count (under callgrind: a dump, which zeroes the counts of
    // every thread; zeroing them would zero the calling thread's only).
    void start()
    {
#ifdef PORTRAYAL_BENCH_CALLGRIND
        if (underCallgrind()) {
            // (Run with --instr-atstart=no, the cells' import and the warm
            // draws go uninstrumented, several times faster.)
            CALLGRIND_START_INSTRUMENTATION;
            CALLGRIND_DUMP_STATS;
            callgrindTotal();
            return;
        }
#endif
        startValue_ = read();
    }
    // Instructions since start(), or nothing.
    std::optional<double> stop()
    {
#ifdef PORTRAYAL_BENCH_CALLGRIND
        if (underCallgrind()) {
            CALLGRIND_DUMP_STATS;
            CALLGRIND_STOP_INSTRUMENTATION;
            return callgrindTotal();
        }
#endif
        if (fd_ < 0) return std::nullopt;
        return double(read() - startValue_);
    }

private:
    InstructionCounter()
    {
        if (underCallgrind()) return;
        perf_event_attr a;
        std::memset(&a, 0, sizeof a);
        a.size = sizeof a;
        a.type = PERF_TYPE_HARDWARE;
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        a.inherit = 1;
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        fd_ = int(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
    }
    static bool underCallgrind()
    {
#ifdef PORTRAYAL_BENCH_CALLGRIND
        return RUNNING_ON_VALGRIND != 0;
#else
        return false;
#endif
    }
    std::uint64_t read() const
    {
        std::uint64_t v = 0;
        if (fd_ < 0 || ::read(fd_, &v, sizeof v) != ssize_t(sizeof v)) return 0;
        return v;
    }
    // The instructions of the dump just written, all threads since the dump
    // before: callgrind numbers its dumps callgrind.out.<pid>.<n> in the
    // working folder (the newest is read; they are removed).
    std::optional<double> callgrindTotal()
    {
        const std::string prefix = "callgrind.out." + std::to_string(getpid()) + ".";
        std::optional<double> total;
        int newest = 0;
        std::vector<fs::path> dumps;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(".", ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) != 0) continue;
            dumps.push_back(e.path());
            const int n = std::atoi(name.c_str() + prefix.size());
            if (n <= newest) continue;
            std::ifstream in(e.path());
            for (std::string line; std::getline(in, line);)
                if (line.rfind("summary:", 0) == 0) {
                    newest = n;
                    total = std::atof(line.c_str() + line.find(':') + 1);
                    break;
                }
        }
        for (const auto& d : dumps) fs::remove(d, ec);
        return total;
    }
    int fd_ = -1;
    std::uint64_t startValue_ = 0;
};

// The drawer's own times, summed over the timed draws; reported as means.
struct Phases {
    double total = 0, query = 0, rules = 0, sort = 0, place = 0, paint = 0;
    std::size_t draws = 0;
    std::vector<double> totals;
    void add(const SceneDrawer& d)
    {
        const auto& t = d.lastTiming();
        totals.push_back(t.total);
        total += t.total;
        query += t.query;
        rules += t.play.rules;
        sort += t.play.sort;
        place += t.play.place;
        paint += t.play.paint;
        ++draws;
    }
};

// The median of the timed draws' own times (milliseconds): one slow draw
// on a busy machine moves it less than the mean.
double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void report(benchmark::State& state, const SceneDrawer& d, const Phases& p)
{
    const auto& t = d.lastTiming();
    const double n = p.draws ? double(p.draws) : 1.0;
    state.counters["total_ms"] = p.total / n;
    state.counters["median_ms"] = median(p.totals);
    state.counters["query_ms"] = p.query / n;
    state.counters["rules_ms"] = p.rules / n;
    state.counters["sort_ms"] = p.sort / n;
    state.counters["place_ms"] = p.place / n;  // on several threads, while the others paint
    state.counters["paint_ms"] = p.paint / n;
    state.counters["objects"] = double(t.play.objects);
    state.counters["items"] = double(t.play.items);
}

// One timed drawing (its own function, for callgrind's --toggle-collect:
// the first, cold drawing of a scene is left out).
[[gnu::noinline]] void timedDraw(SceneDrawer& drawer, const SceneView& view, QImage& image,
                                 const DisplayParameters& params)
{
    drawer.draw(view, image, params);
}

// What a scene measured: the median of its draws (milliseconds) and the
// instructions of one draw, all its threads together (where counted).
struct Measured {
    double medianMs = 0;
    std::optional<double> instructions;
};

// How the view changes from one timed draw to the next: not at all (the
// redraw of an unchanged view), or so that each is drawn whole: a new
// scale (five scales 2 % apart in turn), a jump (300 pixels round a
// square) or turned by a degree (up to 30 degrees, then back); beside them a
// pan by 100 pixels east and back, what following a ship costs, for the
// turn to be weighed against.
enum class Motion { Unchanged, NewScale, Jump, Turn, Pan };
constexpr std::pair<Motion, const char*> kMotions[] = {{Motion::Unchanged, "unchanged"},
                                                       {Motion::NewScale, "newScale"},
                                                       {Motion::Jump, "jump"},
                                                       {Motion::Turn, "turn1deg"},
                                                       {Motion::Pan, "pan100px"}};

// threads 0: as many as the program starts by itself.
Measured drawAt(benchmark::State& state, std::uint32_t scale, int table, double panPixels, double rotation = 0,
                const Site& site = harbour(), int threads = 1, int category = 2, Motion motion = Motion::Unchanged)
{
    SceneDrawer drawer({site.db});
    if (threads > 0) drawer.renderer()->setDrawingThreads(threads);
    QImage image(1920, 1080, QImage::Format_RGB32);
    DisplayParameters params;
    params.set(param::kSafetyContour, 10);
    params.set(param::kSafetyDepth, 10);
    params.set(param::kDisplayCategory, category);
    SceneView view;
    view.centreLat = site.lat;
    view.centreLon = site.lon;
    view.scale = scale;
    view.colourTable = table;
    view.rotation = rotation;
    // Metres per pixel at this scale and 3780 pixels per metre of screen.
    const double metresPerPixel = scale / 3780.0;
    const double degPerPixel = metresPerPixel / (111320.0 * std::cos(site.lat * M_PI / 180.0));
    // Warm: each drawing thread keeps its own shaped texts and glyphs, and
    // a band goes to whichever thread is free, so several threads need a
    // few pictures before each has met every text (one thread, one).
    const int warmUp = drawer.renderer()->drawingThreads() > 1 ? 8 : 1;
    for (int i = 0; i < warmUp; ++i) drawer.draw(view, image, params);
    bool flip = false;
    Phases phases;
    auto& counter = InstructionCounter::instance();
    counter.start();
    int draws = 0;
    for (auto _ : state) {
        if (panPixels != 0) {
            view.centreLon = site.lon + (flip ? panPixels * degPerPixel : 0);
            flip = !flip;
        }
        ++draws;
        switch (motion) {
        case Motion::Unchanged: break;
        case Motion::NewScale: view.scale = std::uint32_t(std::lround(scale * (1.0 + 0.02 * (draws % 5)))); break;
        case Motion::Jump: {
            static constexpr int kCorner[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
            const int* corner = kCorner[draws % 4];
            view.centreLon = site.lon + corner[0] * 300 * degPerPixel;
            view.centreLat = site.lat + corner[1] * 300 * degPerPixel * std::cos(site.lat * M_PI / 180.0);
            break;
        }
        case Motion::Turn: view.rotation = rotation + draws % 31; break;
        case Motion::Pan: view.centreLon = site.lon + (draws % 2) * 100 * degPerPixel; break;
        }
        timedDraw(drawer, view, image, params);
        benchmark::DoNotOptimize(image.constBits());
        phases.add(drawer);
    }
    Measured m;
    if (const auto n = counter.stop(); n && phases.draws) {
        m.instructions = *n / double(phases.draws);
        state.counters["instructions"] = *m.instructions;
    }
    report(state, drawer, phases);
    state.counters["threads"] = double(drawer.renderer()->drawingThreads());
    m.medianMs = median(phases.totals);
    return m;
}

void BM_Draw20k(benchmark::State& s) { drawAt(s, 20000, kDayBright, 0); }
void BM_Pan100px20k(benchmark::State& s) { drawAt(s, 20000, kDayBright, 100); }
void BM_Draw20kNight(benchmark::State& s) { drawAt(s, 20000, kNight, 0); }
void BM_Draw5k(benchmark::State& s) { drawAt(s, 5000, kDayBright, 0); }
void BM_Draw60k(benchmark::State& s) { drawAt(s, 60000, kDayBright, 0); }
void BM_Draw200k(benchmark::State& s) { drawAt(s, 200000, kDayBright, 0); }
void BM_Draw3M(benchmark::State& s) { drawAt(s, 3000000, kDayBright, 0); }
// Rotated views: a rotation draws as fast as north up (45 degrees at 1:1,000
// within twice the time of 0 degrees).
void BM_Draw1k(benchmark::State& s) { drawAt(s, 1000, kDayBright, 0); }
void BM_Draw1kRotated45(benchmark::State& s) { drawAt(s, 1000, kDayBright, 0, 45); }
void BM_Draw2kRotated30(benchmark::State& s) { drawAt(s, 2000, kDayBright, 0, 30); }
void BM_Draw5kRotated45(benchmark::State& s) { drawAt(s, 5000, kDayBright, 0, 45); }

// The same 1:1,000 view north up and turned 45 degrees, drawn in turn: the
// turned one must stay within twice the time of the other (fails the run
// otherwise).
void BM_RotatedWithinTwiceNorthUp(benchmark::State& state)
{
    SceneDrawer drawer({bench::ChartWorkspace::instance().db});
    QImage image(1920, 1080, QImage::Format_RGB32);
    DisplayParameters params;
    SceneView view;
    view.centreLat = 47.27;
    view.centreLon = -122.42;
    view.scale = 1000;
    using Clock = std::chrono::steady_clock;
    double northUp = 0, turned = 0;
    drawer.draw(view, image, params);
    for (auto _ : state) {
        for (double rotation : {0.0, 45.0}) {
            view.rotation = rotation;
            const auto t0 = Clock::now();
            drawer.draw(view, image, params);
            benchmark::DoNotOptimize(image.constBits());
            (rotation == 0 ? northUp : turned) += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
    }
    const double ratio = northUp > 0 ? turned / northUp : 0;
    state.counters["turned_to_north_up"] = ratio;
    if (ratio > 2.0) {
        std::fprintf(stderr, "turned %.1f ms, north up %.1f ms\n", turned / double(state.iterations()),
                     northUp / double(state.iterations()));
        state.SkipWithError("a view turned 45 degrees draws more than twice as long as north up");
    }
}

void BM_Pick(benchmark::State& state)
{
    SceneDrawer drawer({bench::ChartWorkspace::instance().db});
    DisplayParameters params;
    SceneView view;
    view.centreLat = 47.27;
    view.centreLon = -122.42;
    std::vector<GeoObjectPtr> out;
    for (auto _ : state) {
        drawer.pick(view, QSize(1920, 1080), QPoint(960, 540), 10, params, out);
        benchmark::DoNotOptimize(out.data());
    }
}

// An area with holes as the portrayal fills it (argument 0: paintItem, the
// rings as one even-odd painter path) against the rings joined into one
// even-odd polygon, each ring reached from the first ring's start and left
// back to it (argument 1: the same pixels without building a path, but the
// joining edges cross every row between the rings, and it draws slower): a
// coast of 4,000 vertices round the picture with 60 islands of 200 vertices.
// Argument 2: paintItem through the picture's span filler, as the scene
// drawer paints it.
void BM_FillAreaWithHoles(benchmark::State& state)
{
    auto g = std::make_shared<PixelGeometry>();
    g->parts.push_back(0);
    for (int i = 0; i < 4000; ++i) {
        const double a = 2 * M_PI * i / 4000;
        const double r = 1 + 0.04 * std::sin(a * 90);
        g->points.emplace_back(960 + 1000 * r * std::cos(a), 540 + 600 * r * std::sin(a));
    }
    for (int k = 0; k < 60; ++k) {
        g->parts.push_back(std::uint32_t(g->points.size()));
        const double cx = 100 + (k % 10) * 180.3, cy = 90 + (k / 10) * 170.7;
        for (int i = 0; i < 200; ++i) {
            const double a = 2 * M_PI * i / 200;
            const double r = 40 + 8 * std::sin(a * 7);
            g->points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
        }
    }
    g->updateBounds();
    DrawItem it;
    it.kind = DrawItem::Kind::Fill;
    it.colour = Token::DEPMD;
    it.geometry = g;
    const TokenPalette palette = tokenPalette(kDayBright);
    std::vector<QPointF> joined;
    for (std::size_t i = 0; i < g->parts.size(); ++i) {
        const std::size_t b = g->parts[i], e = g->partEnd(i);
        joined.insert(joined.end(), g->points.begin() + std::ptrdiff_t(b), g->points.begin() + std::ptrdiff_t(e));
        joined.push_back(g->points[b]);
        if (i > 0) joined.push_back(g->points[0]);
    }
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (auto _ : state) {
        QPainter p(&image);
        p.setClipRect(image.rect());
        if (state.range(0) == 0) {
            paintItem(p, it, palette);
        } else if (state.range(0) == 2) {
            SpanFiller spans(image);
            spans.setClip(QRectF(image.rect()));
            paintItem(p, it, palette, &spans);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(palette[std::size_t(Token::DEPMD)]);
            p.drawPolygon(joined.data(), int(joined.size()), Qt::OddEvenFill);
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FillAreaWithHoles)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Draw20k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pan100px20k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw20kNight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw5k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw60k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw200k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw3M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw1k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw1kRotated45)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw2kRotated30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw5kRotated45)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotatedWithinTwiceNorthUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pick)->Unit(benchmark::kMillisecond);

// With PORTRAYAL_BENCH_PNG=<folder>: the harbour, dense, crowded and dashed cells' scenes (every scale, north
// up and turned, day and night) saved as PNG files; where a file of the
// name is there already, the new picture is compared with it pixel by pixel
// instead and the differing pixels are printed (to compare a change of the
// drawing with the pictures from before it).
// The scales of the dense cell's scenes.
constexpr std::uint32_t kDenseScales[] = {2000, 5000, 20000, 60000, 200000, 1000000, 3000000};
// The scales of the crowded cell's scenes.
constexpr std::uint32_t kCrowdedScales[] = {200000, 60000};

void savePictures()
{
    const char* folder = std::getenv("PORTRAYAL_BENCH_PNG");
    if (!folder) return;
    DisplayParameters params;
    params.set(param::kSafetyContour, 10);
    params.set(param::kSafetyDepth, 10);
    long differing = 0, bandDiffering = 0;
    struct Scenes {
        Site site;
        const char* prefix;
        std::vector<std::uint32_t> scales;
    };
    const Scenes all[] = {
        {harbour(), "scene", {1000u, 2000u, 5000u, 20000u, 60000u, 100000u, 200000u, 300000u, 3000000u}},
        {dense(), "dense", std::vector<std::uint32_t>(std::begin(kDenseScales), std::end(kDenseScales))},
        {crowded(), "crowded", std::vector<std::uint32_t>(std::begin(kCrowdedScales), std::end(kCrowdedScales))},
        {dashed(), "dashed", std::vector<std::uint32_t>(std::begin(kCrowdedScales), std::end(kCrowdedScales))}};
    // The standard display (category 1) at night: "<prefix>-<scale>-<rotation>-<table>-standard.png".
    for (const auto& [site, prefix, scales] : all) {
        SceneDrawer drawer({site.db});
        for (const std::uint32_t scale : scales)
            for (const double rotation : {0.0, 30.0, 37.0})
                for (const int table : {int(kDayBright), int(kNight), -1}) {
                    const bool standard = table < 0;
                    params.set(param::kDisplayCategory, standard ? 1 : 2);
                    SceneView view;
                    view.centreLat = site.lat;
                    view.centreLon = site.lon;
                    view.scale = scale;
                    view.colourTable = standard ? int(kNight) : table;
                    view.rotation = rotation;
                    QImage image(1920, 1080, QImage::Format_RGB32), banded(1920, 1080, QImage::Format_RGB32);
                    drawer.renderer()->setDrawingThreads(1);
                    drawer.draw(view, image, params);
                    // The same picture painted in four bands by four threads.
                    drawer.renderer()->setDrawingThreads(4);
                    drawer.draw(view, banded, params);
                    long inBands = 0;
                    for (int y = 0; y < image.height(); ++y)
                        for (int x = 0; x < image.width(); ++x)
                            inBands += banded.pixel(x, y) != image.pixel(x, y) ? 1 : 0;
                    if (inBands)
                        std::printf("%s 1:%u %g deg table %d: %ld pixels differ in bands\n", prefix, scale, rotation,
                                    table, inBands);
                    bandDiffering += inBands;
                    const QString file = QStringLiteral("%1/%2-%3-%4-%5%6.png")
                                             .arg(QString::fromLocal8Bit(folder))
                                             .arg(QString::fromLatin1(prefix))
                                             .arg(scale)
                                             .arg(int(rotation))
                                             .arg(standard ? int(kNight) : table)
                                             .arg(standard ? QStringLiteral("-standard") : QString());
                    QImage before;
                    if (!before.load(file)) {
                        image.save(file);
                        continue;
                    }
                    before = before.convertToFormat(QImage::Format_RGB32);
                    long n = 0;
                    for (int y = 0; y < image.height(); ++y)
                        for (int x = 0; x < image.width(); ++x) n += before.pixel(x, y) != image.pixel(x, y) ? 1 : 0;
                    std::printf("%s: %ld pixels differ\n", qPrintable(file), n);
                    differing += n;
                }
    }
    std::printf("pixels differing in all: %ld\n", differing);
    std::printf("pixels differing between one thread and four: %ld\n", bandDiffering);

    params.set(param::kDisplayCategory, 2);
    // A pan east, a pan back and a pan north drawn by a drawer that keeps
    // what it mapped, against the same views drawn by a new drawer.
    long panned = 0;
    for (const auto& [site, prefix, scales] : all)
        for (const std::uint32_t scale : {5000u, 20000u, 200000u})
            for (const double rotation : {0.0, 30.0}) {
                SceneDrawer kept({site.db});
                SceneView view;
                view.centreLat = site.lat;
                view.centreLon = site.lon;
                view.scale = scale;
                view.rotation = rotation;
                QImage image(1920, 1080, QImage::Format_RGB32), fresh(1920, 1080, QImage::Format_RGB32);
                kept.draw(view, image, params);
                const double degPerPixel = scale / 3780.0 / (111320.0 * std::cos(site.lat * M_PI / 180.0));
                for (const auto& [east, north] : {std::pair{137.0, 0.0}, {-61.5, 0.0}, {0.0, 90.0}}) {
                    view.centreLon += east * degPerPixel;
                    view.centreLat += north * degPerPixel * std::cos(site.lat * M_PI / 180.0);
                    kept.draw(view, image, params);
                    SceneDrawer({site.db}).draw(view, fresh, params);
                    long n = 0;
                    for (int y = 0; y < image.height(); ++y)
                        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != fresh.pixel(x, y) ? 1 : 0;
                    panned += n;
                    if (n)
                        std::printf("%s 1:%u %g deg panned %g px east %g px north: %ld pixels differ\n", prefix, scale,
                                    rotation, east, north, n);
                }
            }
    std::printf("pixels differing after pans: %ld\n", panned);
}

// With PORTRAYAL_BENCH_ITERATIONS=<n>: the scenes below draw n times each
// after their first drawing (to count instructions under callgrind, where
// a timed minimum gives each build a different number of draws).
benchmark::internal::Benchmark* scene(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond);
    if (const char* n = std::getenv("PORTRAYAL_BENCH_ITERATIONS"); n && std::atoi(n) > 0) b->Iterations(std::atoi(n));
    return b;
}

// The dense cell's scenes: every scale north up and turned 30 degrees, day
// and night, and a 100-pixel pan at the approach scales.
void registerDenseScenes()
{
    for (const int threads : {1, 4})
        for (const std::uint32_t scale : kDenseScales)
            for (const int rotation : {0, 30})
                for (const int table : {int(kDayBright), int(kNight)}) {
                    const std::string name = "Dense/" + std::to_string(scale) + "/" + std::to_string(rotation) +
                        "deg/" + (table == kNight ? "night" : "day") + (threads > 1 ? "/4threads" : "");
                    scene(benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
                        drawAt(s, scale, table, 0, rotation, dense(), threads);
                    }));
                }
    // The standard display (no soundings, no category "other").
    for (const std::uint32_t scale : {60000u, 200000u})
        scene(benchmark::RegisterBenchmark(
            ("Dense/" + std::to_string(scale) + "/30deg/day/standard").c_str(),
            [=](benchmark::State& s) { drawAt(s, scale, kDayBright, 0, 30, dense(), 1, 1); }));
    for (const std::uint32_t scale : {20000u, 60000u, 200000u})
        benchmark::RegisterBenchmark(("Dense/Pan100px/" + std::to_string(scale)).c_str(), [=](benchmark::State& s) {
            drawAt(s, scale, kDayBright, 100, 0, dense());
        })->Unit(benchmark::kMillisecond);
}

// The real cell's scenes: its harbour scales and the small scales a
// navigator plans on (1:60,000 to 1:300,000), north up and turned 37
// degrees, day and night: Real/<scale>/<rotation>deg/<day|night>.
constexpr std::uint32_t kRealScales[] = {2000, 60000, 100000, 200000, 300000};

void registerRealScenes()
{
    for (const int threads : {1, 4})
        for (const std::uint32_t scale : kRealScales)
            for (const int rotation : {0, 37})
                for (const int table : {int(kDayBright), int(kNight)}) {
                    const std::string name = "Real/" + std::to_string(scale) + "/" + std::to_string(rotation) + "deg/" +
                        (table == kNight ? "night" : "day") + (threads > 1 ? "/4threads" : "");
                    scene(benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
                        drawAt(s, scale, table, 0, rotation, harbour(), threads);
                    }));
                }
    // The standard display (no soundings, no category "other").
    for (const std::uint32_t scale : {60000u, 200000u, 300000u})
        for (const int rotation : {0, 37})
            scene(benchmark::RegisterBenchmark(
                ("Real/" + std::to_string(scale) + "/" + std::to_string(rotation) + "deg/day/standard").c_str(),
                [=](benchmark::State& s) { drawAt(s, scale, kDayBright, 0, rotation, harbour(), 1, 1); }));
    for (const int rotation : {0, 37})
        scene(benchmark::RegisterBenchmark(
            ("Real/2000/soundings/" + std::to_string(rotation) + "deg").c_str(),
            [=](benchmark::State& s) { drawAt(s, 2000, kDayBright, 0, rotation, sounded()); }));
}

// The crowded cell's scenes, each drawn four ways: one thread ("1thread"),
// as the program draws it when it may use one processor only
// ("oneProcessor": the bench's thread bound to its first allowed processor,
// the drawer's threads its own choice), one thread per processor the run
// may use ("perProcessor") and four threads ("4threads").
// Besides, each drawn after a 100-pixel pan east or back west, by one
// thread and by four ("pan1thread", "pan4threads"): what a redraw of the
// same view keeps does not serve there.
enum class Threads { One, OneProcessor, PerProcessor, Four, PanOne, PanFour };
constexpr std::pair<Threads, const char*> kThreadsWays[] = {
    {Threads::One, "1thread"},   {Threads::OneProcessor, "oneProcessor"}, {Threads::PerProcessor, "perProcessor"},
    {Threads::Four, "4threads"}, {Threads::PanOne, "pan1thread"},         {Threads::PanFour, "pan4threads"}};
constexpr int kCrowdedRotations[] = {0, 37};

// What the crowded scenes measured, by scene ("<scale>/<rotation>deg").
std::map<std::string, std::map<Threads, Measured>>& crowdedResults()
{
    static std::map<std::string, std::map<Threads, Measured>> r;
    return r;
}

// A scene drawn by the threads of a way (`draw` given the drawer's
// threads, 0: its own choice), the way of one processor with the bench's
// thread bound to its first allowed processor.
template <typename Draw>
Measured chosenThreads(benchmark::State& state, Threads way, Draw draw)
{
    if (way != Threads::OneProcessor) {
        const int threads = way == Threads::One || way == Threads::PanOne ? 1
            : way == Threads::Four || way == Threads::PanFour             ? 4
                                                              : int(std::min<std::size_t>(usableProcessors(), 16));
        return draw(threads);
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        state.SkipWithError("no affinity");
        return {};
    }
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    sched_setaffinity(0, sizeof one, &one);
    const Measured m = draw(0);
    sched_setaffinity(0, sizeof allowed, &allowed);
    return m;
}

Measured crowdedScene(benchmark::State& state, std::uint32_t scale, int rotation, Threads way)
{
    const Site site = crowded();  // imported before any binding
    const double pan = way == Threads::PanOne || way == Threads::PanFour ? 100 : 0;
    return chosenThreads(state, way,
                         [&](int threads) { return drawAt(state, scale, kDayBright, pan, rotation, site, threads); });
}

void registerCrowdedScenes()
{
    for (const std::uint32_t scale : kCrowdedScales)
        for (const int rotation : kCrowdedRotations)
            for (const auto& [way, label] : kThreadsWays) {
                const std::string key = std::to_string(scale) + "/" + std::to_string(rotation) + "deg";
                scene(benchmark::RegisterBenchmark(
                    ("Crowded/" + key + "/" + label).c_str(), [=, way = way](benchmark::State& s) {
                        crowdedResults()[key][way] = crowdedScene(s, scale, rotation, way);
                    }));
            }
}

// The dashed cell's scenes, each view unchanged and drawn whole three
// ways, by one thread, as the program draws on one processor and by four
// threads: Dashed/<scale>/<rotation>deg/<motion>/<threads>.
constexpr Threads kDashedWays[] = {Threads::One, Threads::OneProcessor, Threads::Four};

std::map<std::string, std::map<Threads, Measured>>& dashedResults()
{
    static std::map<std::string, std::map<Threads, Measured>> r;
    return r;
}
// The same ways and motions on the real cell (the harbour's small
// scales): RealWhole/<scale>/<rotation>deg/<motion>/<threads>.
std::map<std::string, std::map<Threads, Measured>>& realWholeResults()
{
    static std::map<std::string, std::map<Threads, Measured>> r;
    return r;
}

void registerDashedScenes()
{
    for (const bool real : {false, true})
        for (const std::uint32_t scale : kCrowdedScales)
            for (const int rotation : kCrowdedRotations)
                for (const auto& [motion, motionLabel] : kMotions)
                    for (const Threads way : kDashedWays) {
                        const char* label = nullptr;
                        for (const auto& [w, l] : kThreadsWays)
                            if (w == way) label = l;
                        const std::string key =
                            std::to_string(scale) + "/" + std::to_string(rotation) + "deg/" + motionLabel;
                        scene(benchmark::RegisterBenchmark(
                            ((real ? "RealWhole/" : "Dashed/") + key + "/" + label).c_str(),
                            [=, motion = motion](benchmark::State& s) {
                                const Site site = real ? harbour() : dashed();  // imported before any binding
                                (real ? realWholeResults() : dashedResults())[key][way] =
                                    chosenThreads(s, way, [&](int threads) {
                                        return drawAt(s, scale, kDayBright, 0, rotation, site, threads, 2, motion);
                                    });
                            }));
                    }
}

// The crowded scenes that ran, against the drawing goals: at most 16 ms as
// the program draws on one processor, at most 8 ms with four threads, and
// four threads' instructions at most 1.15 times one thread's.
void printGoals(const char* title, const std::map<std::string, std::map<Threads, Measured>>& results)
{
    if (results.empty()) return;
    std::printf("\n%s, 1920 x 1080, day, median warm draw (ms); %zu processors allowed\n", title, usableProcessors());
    std::printf("%-26s %9s %13s %13s %9s %13s %13s %11s %7s %7s  %s\n", "scene", "1 thread", "1 processor",
                "per processor", "4 threads", "instr 1 (M)", "instr 4 (M)", "instr 4/1", "pan 1", "pan 4",
                "goals: <=16 ms on 1 processor, <=8 ms on 4, <=1.15x");
    auto ms = [](const std::map<Threads, Measured>& r, Threads w) {
        const auto i = r.find(w);
        return i == r.end() ? std::string("-") : std::to_string(i->second.medianMs).substr(0, 6);
    };
    for (const auto& [key, r] : results) {
        const auto one = r.find(Threads::One), four = r.find(Threads::Four);
        std::optional<double> i1, i4;
        if (one != r.end()) i1 = one->second.instructions;
        if (four != r.end()) i4 = four->second.instructions;
        char ratio[32] = "-", m1[32] = "-", m4[32] = "-";
        if (i1) std::snprintf(m1, sizeof m1, "%.1f", *i1 / 1e6);
        if (i4) std::snprintf(m4, sizeof m4, "%.1f", *i4 / 1e6);
        if (i1 && i4 && *i1 > 0) std::snprintf(ratio, sizeof ratio, "%.3f", *i4 / *i1);
        std::string verdict;
        if (const auto p = r.find(Threads::OneProcessor); p != r.end())
            verdict += p->second.medianMs <= 16 ? " 1-processor met" : " 1-processor MISSED";
        if (four != r.end() && usableProcessors() >= 4)
            verdict += four->second.medianMs <= 8 ? ", 4 threads met" : ", 4 threads MISSED";
        if (i1 && i4 && *i1 > 0) verdict += *i4 / *i1 <= 1.15 ? ", instructions met" : ", instructions MISSED";
        std::printf("%-26s %9s %13s %13s %9s %13s %13s %11s %7s %7s  %s\n", key.c_str(), ms(r, Threads::One).c_str(),
                    ms(r, Threads::OneProcessor).c_str(), ms(r, Threads::PerProcessor).c_str(),
                    ms(r, Threads::Four).c_str(), m1, m4, ratio, ms(r, Threads::PanOne).c_str(),
                    ms(r, Threads::PanFour).c_str(), verdict.c_str());
    }
    if (!InstructionCounter::instance().available())
        std::printf("(no instruction counter on this machine: run under valgrind --tool=callgrind for the counts)\n");
}

}  // namespace

int main(int argc, char** argv)
{
    InstructionCounter::instance();  // before any thread starts
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    savePictures();
    registerRealScenes();
    registerDenseScenes();
    registerCrowdedScenes();
    registerDashedScenes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printGoals("Crowded cell VD4APPR2", crowdedResults());
    printGoals("Crowded cell with dashed lines VD4APPR3", dashedResults());
    printGoals("Real cell US5WA22M", realWholeResults());
    return 0;
}
