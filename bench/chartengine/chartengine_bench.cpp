// Timings of the chart engine on the real cell US5WA22M (with its updates):
//  - GDAL's own open-and-walk of the cell, and our import of the same cell,
//    side by side (the import should stay within 3x GDAL's walk);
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

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace chartengine;

namespace {

const std::string kCell = bench::ChartWorkspace::cellPath();

void BM_GdalOpenAndWalk(benchmark::State& state)
{
    RegisterOGRS57();
    const char* drivers[] = {"S57", nullptr};
    const char* options[] = {"UPDATES=APPLY", "LNAM_REFS=ON", nullptr};
    for (auto _ : state) {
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
}
BENCHMARK(BM_GdalOpenAndWalk)->Unit(benchmark::kMillisecond);

void BM_ImportCellWithUpdates(benchmark::State& state)
{
    auto& w = bench::ChartWorkspace::instance();
    int run = 0;
    for (auto _ : state) {
        const std::string set = "Import" + std::to_string(run++);
        state.PauseTiming();
        w.library.create(set);
        state.ResumeTiming();
        CatalogueManager m(w.library);
        bench::NoImportEvents events;
        m.setEvents(&events);
        m.setTargetDatabase(set);
        if (m.import(kCell) != S_OK) state.SkipWithError("import failed");
        state.PauseTiming();
        w.library.remove(set);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportCellWithUpdates)->Unit(benchmark::kMillisecond);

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
