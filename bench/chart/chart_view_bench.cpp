// The chart view's drawing pipeline on the real cell US5WA22M, 1920 x 1080
// at 1:10,000, against the engine's own scene drawing in the same run:
//  - EngineSceneDraw: the engine's scene drawer (what chartrender draws);
//  - PipelineFullDraw: a whole picture through the view's draw thread, from
//    the request to the published scene (the goal: within 1.2 times the
//    engine's own drawing);
//  - PipelinePanRedraw: a 100-pixel pan, the last scene scrolled and only
//    the uncovered strip drawn (the goal: at most half a full drawing);
//  - Legend: the legend's records for the view centre and for a position
//    beside it, as the main window's ticks ask for them on every picture
//    (the dataset's objects read once per chart content, not per call);
//  - LegendObjectRead: what the legend cost per picture before the chart
//    legend object's fields were kept per chart content as well.
// Counters: the view's own drawing time and the ratios to the engine's.
#include "bench/common/chart_workspace.h"
#include "chart/map_manager.h"

#include "chartengine/engine_install.h"
#include "chartengine/portrayal/scene_drawer.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace chart;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// One manager and main view on the workspace's chart set.
struct ViewRig {
    platform::ProgramFolder folder{QString::fromStdString(bench::ChartWorkspace::instance().root)};
    platform::RegistryStore registry{platform::RegistryStore::defaultFolder(folder)};
    std::unique_ptr<EngineServices> engine;
    std::unique_ptr<MapManager> manager;
    MapView view;
    double engineMs = 0;     // the engine's own drawing, measured by EngineSceneDraw
    double engineCpuMs = 0;  // its processor time

    ViewRig()
    {
        if (!installEngineKeys(registry, "Bench")) std::abort();
        engine = std::make_unique<EngineServices>(registry, folder);
        manager = std::make_unique<MapManager>(*engine);
        if (manager->Init("") != 1) std::abort();
        view.Init(27);
        view.SetClientSize(QSize(kWidth, kHeight));
        TMapViewInitialValues values;
        values.centreLat = core::deg2nrm(47.272);
        values.centreLon = core::deg2nrm(-122.425);
        values.scale = 10000;
        if (manager->AddView(&view, &values) != 1) std::abort();
        manager->SetSymbolSize(3780, 3780);
        if (!view.WaitForScene(60000)) std::abort();
    }
    ~ViewRig() { manager->RemoveView(27); }
    static ViewRig& instance()
    {
        static ViewRig rig;
        return rig;
    }
};

void BM_EngineSceneDraw(benchmark::State& state)
{
    auto& rig = ViewRig::instance();
    GeoDatabasePtr db;
    rig.manager->GetDatabase("", &db);
    SceneDrawer drawer({db});
    drawer.setDisplayGroup(rig.view.DisplayGroupHandle);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    const auto view = rig.view.sceneView();
    const auto params = rig.view.engineDisplayParameters();
    double total = 0, cpu = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const double c0 = threadCpuMs();
        drawer.draw(view, image, params);
        cpu += threadCpuMs() - c0;
        total += drawer.lastTiming().total;
        ++n;
    }
    rig.engineMs = n ? total / double(n) : 0;
    rig.engineCpuMs = n ? cpu / double(n) : 0;
    state.counters["draw_ms"] = rig.engineMs;
    state.counters["cpu_ms"] = rig.engineCpuMs;
}
BENCHMARK(BM_EngineSceneDraw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PipelineFullDraw(benchmark::State& state)
{
    auto& rig = ViewRig::instance();
    rig.view.ReuseScenes = false;
    double drawMs = 0, cpuMs = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        rig.view.Refresh();
        if (!rig.view.WaitForScene(60000)) state.SkipWithError("no scene");
        drawMs += rig.view.drawStats().ms;
        cpuMs += rig.view.drawStats().cpuMs;
        ++n;
    }
    state.counters["draw_ms"] = n ? drawMs / double(n) : 0;
    state.counters["cpu_ms"] = n ? cpuMs / double(n) : 0;
    // Processor time against the engine's (the draw thread runs at the
    // lowest priority, so its wall time also counts what others ran).
    state.counters["vs_engine_cpu"] = rig.engineCpuMs > 0 && n ? (cpuMs / double(n)) / rig.engineCpuMs : 0;
    state.counters["vs_engine_wall"] = rig.engineMs > 0 && n ? (drawMs / double(n)) / rig.engineMs : 0;
    rig.view.ReuseScenes = true;
}
BENCHMARK(BM_PipelineFullDraw)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_PipelinePanRedraw(benchmark::State& state)
{
    auto& rig = ViewRig::instance();
    rig.view.ReuseScenes = true;
    rig.view.Refresh();
    rig.view.WaitForScene(60000);
    double drawMs = 0, cpuMs = 0;
    std::int64_t n = 0, scrolled = 0;
    bool east = true;
    for (auto _ : state) {
        rig.view.CenterOnPoint(QPointF(kWidth / 2 + (east ? 100 : -100), kHeight / 2));
        east = !east;
        if (!rig.view.WaitForScene(60000)) state.SkipWithError("no scene");
        const auto stats = rig.view.drawStats();
        drawMs += stats.ms;
        cpuMs += stats.cpuMs;
        if (stats.kind == MapView::DrawKind::Scrolled) ++scrolled;
        ++n;
    }
    state.counters["draw_ms"] = n ? drawMs / double(n) : 0;
    state.counters["scrolled"] = n ? double(scrolled) / double(n) : 0;
    state.counters["cpu_ms"] = n ? cpuMs / double(n) : 0;
    state.counters["vs_engine_cpu"] = rig.engineCpuMs > 0 && n ? (cpuMs / double(n)) / rig.engineCpuMs : 0;
}
BENCHMARK(BM_PipelinePanRedraw)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_Legend(benchmark::State& state)
{
    auto& rig = ViewRig::instance();
    rig.view.Refresh();
    if (!rig.view.WaitForScene(60000)) state.SkipWithError("no scene");
    const GeoPoint ship = core::geoPointFromDegrees(47.275, -122.42);
    std::vector<TMapLegendData> legend;
    std::size_t records = 0;
    for (auto _ : state) {
        rig.view.GetLegend(&legend, nullptr);
        records = legend.size();
        rig.view.GetLegend(&legend, &ship);
    }
    state.counters["records"] = double(records);
}
BENCHMARK(BM_Legend)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// What each legend record cost before the chart legend object's fields were
// kept per chart content: the object read for each drawn dataset (its walk
// over every object of the dataset for the nearest magnetic variation), two
// records per picture as the main window's ticks ask for them.
void BM_LegendObjectRead(benchmark::State& state)
{
    auto& rig = ViewRig::instance();
    GeoDatabasePtr db;
    rig.manager->GetDatabase("", &db);
    std::vector<GeoDataSetPtr> datasets;
    for (const ObjectId& key : db->datasetKeys()) {
        GeoDataSetPtr dataset;
        if (db->dataset(key, dataset) == S_OK && dataset) datasets.push_back(dataset);
    }
    if (datasets.empty()) state.SkipWithError("no dataset");
    for (auto _ : state)
        for (int ask = 0; ask < 2; ++ask)
            for (const auto& dataset : datasets) rig.manager->legend()->setDataset(dataset, -122.0, 47.0);
    state.counters["datasets"] = double(datasets.size());
}
BENCHMARK(BM_LegendObjectRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
