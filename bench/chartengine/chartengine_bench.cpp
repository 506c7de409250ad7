// Timings of the chart engine on the real cell US5WA22M (with its updates):
//  - GDAL's own open-and-walk of the cell, and our import of the same cell,
//    side by side and in turns (the import should stay within 2x GDAL's
//    walk); both in CPU time of the whole process, since the import reads
//    on a thread of its own (pin the run to one core: taskset -c N);
//  - an area query at harbour scale (1:10,000, a 1600 x 1200 window at
//    4144 pixels per metre) with every object's geometry read;
//  - a look-ahead safety check: a 2 NM sector of +-10 degrees.
#include "bench/common/chart_workspace.h"
#include "chartengine/chart_library.h"
#include "chartengine/projection.h"
#include "chartengine/s57_import.h"
#include "chartengine/safety_check.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;
using namespace chartengine;

namespace {

const std::string kCell = bench::ChartWorkspace::cellPath();

void gdalOpenAndWalk()
{
    static std::once_flag registered;
    std::call_once(registered, [] { RegisterOGRS57(); });
    const char* drivers[] = {"S57", nullptr};
    const char* options[] = {"UPDATES=APPLY", "LNAM_REFS=ON", nullptr};
    std::unique_ptr<GDALDataset> ds(static_cast<GDALDataset*>(
        GDALOpenEx(kCell.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options, nullptr)));
    std::size_t n = 0;
    for (int i = 0; i < ds->GetLayerCount(); ++i) {
        OGRLayer* layer = ds->GetLayer(i);
        for (std::unique_ptr<OGRFeature> f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature())) {
            if (f->GetGeometryRef()) ++n;
        }
    }
    benchmark::DoNotOptimize(n);
}

// One import of the cell into a new chart set, taken away again.
bool importOnce(int run, benchmark::State& state)
{
    auto& w = bench::ChartWorkspace::instance();
    const std::string set = "Import" + std::to_string(run);
    state.PauseTiming();
    w.library.create(set);
    state.ResumeTiming();
    CatalogueManager m(w.library);
    bench::NoImportEvents events;
    m.setEvents(&events);
    m.setTargetDatabase(set);
    const bool ok = m.import(kCell) == S_OK;
    state.PauseTiming();
    w.library.remove(set);
    state.ResumeTiming();
    return ok;
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_GdalOpenAndWalk(benchmark::State& state)
{
    for (auto _ : state) gdalOpenAndWalk();
}
BENCHMARK(BM_GdalOpenAndWalk)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ImportCellWithUpdates(benchmark::State& state)
{
    bench::ChartWorkspace::instance();
    int run = 0;
    for (auto _ : state)
        if (!importOnce(run++, state)) state.SkipWithError("import failed");
}
BENCHMARK(BM_ImportCellWithUpdates)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// GDAL's walk and the import in turns, each timed in process CPU: the
// least and median of each and their ratios (a slow moment of the machine
// touches both sides alike).
void BM_ImportAgainstGdalWalk(benchmark::State& state)
{
    bench::ChartWorkspace::instance();
    std::vector<double> walk, import;
    int run = 0;
    for (auto _ : state) {
        double t0 = processCpuMs();
        gdalOpenAndWalk();
        double t1 = processCpuMs();
        walk.push_back(t1 - t0);
        state.PauseTiming();
        const std::string set = "Turn" + std::to_string(run++);
        auto& w = bench::ChartWorkspace::instance();
        w.library.create(set);
        state.ResumeTiming();
        t0 = processCpuMs();
        CatalogueManager m(w.library);
        bench::NoImportEvents events;
        m.setEvents(&events);
        m.setTargetDatabase(set);
        const bool ok = m.import(kCell) == S_OK;
        t1 = processCpuMs();
        import.push_back(t1 - t0);
        state.PauseTiming();
        w.library.remove(set);
        state.ResumeTiming();
        if (!ok) state.SkipWithError("import failed");
    }
    auto least = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["walk_least_ms"] = least(walk);
    state.counters["walk_median_ms"] = median(walk);
    state.counters["import_least_ms"] = least(import);
    state.counters["import_median_ms"] = median(import);
    state.counters["ratio_least"] = least(import) / least(walk);
    state.counters["ratio_median"] = median(import) / median(walk);
}
BENCHMARK(BM_ImportAgainstGdalWalk)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(21);

void BM_AreaQueryHarbourScale(benchmark::State& state)
{
    auto& w = bench::ChartWorkspace::instance();
    const GeoRect area = bench::harbourView();
    std::size_t objects = 0;
    for (auto _ : state) {
        GeoQueryPtr q;
        w.db->newQuery(q);
        q->setArea(area, 8333);
        q->run();
        objects = 0;
        auto e = q->objects();
        for (GeoObjectPtr o; e->next(o) == S_OK;) {
            benchmark::DoNotOptimize(o->geometry().points.size());
            ++objects;
        }
    }
    state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_AreaQueryHarbourScale)->Unit(benchmark::kMicrosecond);

void BM_LookAheadSafetyCheck(benchmark::State& state)
{
    auto& w = bench::ChartWorkspace::instance();
    const auto& wgs = GeographicLib::Geodesic::WGS84();
    const double lat = 47.2876, lon = -122.4503;
    std::vector<GeoPoint> sector{core::geoPointFromDegrees(lat, lon)};
    for (double az : {80.0, 90.0, 100.0}) {
        double lat2 = 0, lon2 = 0;
        wgs.Direct(lat, lon, az, 2 * 1852.0, lat2, lon2);
        sector.push_back(core::geoPointFromDegrees(lat2, lon2));
    }
    sector.push_back(sector.front());
    auto filter = std::make_shared<SafetyCheckFilter>();
    filter->setSafetyContour(5.4);
    filter->setShipHeight(10);
    SafetyCheckSearch s;
    s.setFilter(filter);
    std::size_t found = 0;
    for (auto _ : state) {
        s.setDatabase(w.db);
        s.setArea(sector);
        ObjectEnumPtr result;
        s.execute(result);
        found = 0;
        for (GeoObjectPtr o; result && result->next(o) == S_OK;) ++found;
        s.reset();
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_LookAheadSafetyCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
