// Drawing times of the portrayal on the real cell US5WA22M (with updates):
// a 1920 x 1080 scene at 1:20,000 with full symbolization (category other,
// texts and light descriptions on), a redraw after a 100-pixel pan, the
// same at 1:1,000 to 1:3,000,000, rotated views, at night, and a pick.
// Counters give where the time goes (queries, rules, paint: the means over
// the timed draws).
#include "bench/common/chart_workspace.h"
#include "chartengine/chart_library.h"
#include "chartengine/portrayal/scene_drawer.h"
#include "chartengine/s57_import.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace chartengine;

namespace {

const std::string kCell = bench::ChartWorkspace::cellPath();

// The drawer's own times, summed over the timed draws; reported as means.
struct Phases {
    double total = 0, background = 0, query = 0, rules = 0, paint = 0;
    std::size_t draws = 0;
    void add(const SceneDrawer& d)
    {
        const auto& t = d.lastTiming();
        total += t.total;
        background += t.background;
        query += t.query;
        rules += t.play.rules;
        paint += t.play.paint;
        ++draws;
    }
};

void report(benchmark::State& state, const SceneDrawer& d, const Phases& p)
{
    const auto& t = d.lastTiming();
    const double n = p.draws ? double(p.draws) : 1.0;
    state.counters["total_ms"] = p.total / n;
    state.counters["background_ms"] = p.background / n;
    state.counters["query_ms"] = p.query / n;
    state.counters["rules_ms"] = p.rules / n;
    state.counters["paint_ms"] = p.paint / n;
    state.counters["objects"] = double(t.play.objects);
    state.counters["items"] = double(t.play.items);
}

void drawAt(benchmark::State& state, std::uint32_t scale, int table, double panPixels, double rotation = 0)
{
    SceneDrawer drawer({bench::ChartWorkspace::instance().db});
    QImage image(1920, 1080, QImage::Format_RGB32);
    DisplayParameters params;
    params.set(param::kSafetyContour, 10);
    params.set(param::kSafetyDepth, 10);
    SceneView view;
    view.centreLat = 47.27;
    view.centreLon = -122.42;
    view.scale = scale;
    view.colourTable = table;
    view.rotation = rotation;
    // Metres per pixel at this scale and 3780 pixels per metre of screen.
    const double metresPerPixel = scale / 3780.0;
    const double degPerPixel = metresPerPixel / (111320.0 * std::cos(47.27 * M_PI / 180.0));
    drawer.draw(view, image, params);
    bool flip = false;
    Phases phases;
    for (auto _ : state) {
        if (panPixels != 0) {
            view.centreLon = -122.42 + (flip ? panPixels * degPerPixel : 0);
            flip = !flip;
        }
        drawer.draw(view, image, params);
        benchmark::DoNotOptimize(image.constBits());
        phases.add(drawer);
    }
    report(state, drawer, phases);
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

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
