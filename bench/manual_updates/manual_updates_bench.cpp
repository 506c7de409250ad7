// Timings of manual chart updates on the real cell US5WA22M:
//  - applying a three-object update (a buoy with its light and topmark)
//    including its commit (target: under 20 ms);
//  - an area query at harbour scale on a chart set holding 1,000 manual
//    updates in view, beside the same query without them (target: within
//    1.1x).
#include "bench/common/chart_workspace.h"
#include "chartengine/chart_library.h"
#include "chartengine/manual_updates.h"
#include "chartengine/packed_metrics.h"
#include "chartengine/projection.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace chartengine;

namespace {

// A copy of the imported chart set under another name.
std::string copySet(const std::string& name)
{
    auto& w = bench::ChartWorkspace::instance();
    // Without an overwrite option the copy throws when a file already exists, so a name can be
    // copied once per workspace. The callers therefore keep the result in a static.
    fs::copy(w.library.chartSetFolder("Bench"), w.library.chartSetFolder(name), fs::copy_options::recursive);
    return name;
}

// Packs a single position into the byte form that applyObject takes as metrics. Callers must keep
// the vector alive during that call, since they pass its address.
std::vector<std::uint8_t> pointAt(const GeoPoint& p)
{
    Geometry g;
    g.kind = GeometryKind::Point;
    g.points = {p};
    return packMetrics(g);
}

void BM_ApplyThreeObjectUpdate(benchmark::State& state)
{
    auto& w = bench::ChartWorkspace::instance();
    // The benchmark library may call this function several times while it looks for a suitable
    // number of iterations. The static makes the copy happen at the first call alone.
    static const std::string set = copySet("Apply");
    ManualUpdatePtr mu;
    if (Failed(attachManualUpdates(w.library, set, mu))) return state.SkipWithError("attach failed");
    const auto dict = mu->dictionary();
    // One packed position serves the buoy, light and topmark, and packing it stays outside the
    // timing.
    const auto metrics = pointAt(core::geoPointFromDegrees(47.27, -122.42));
    const AttributeList buoy = {{dict->attributeCode("BOYSHP"), std::int32_t{2}},
                                {dict->attributeCode("COLOUR"), std::vector<std::int32_t>{3}},
                                {kAttrUpdateUser, std::string("Bench")}};
    const AttributeList light = {{dict->attributeCode("COLOUR"), std::vector<std::int32_t>{3}}};
    const AttributeList topmark = {{dict->attributeCode("TOPSHP"), std::int32_t{3}}};
    for (auto _ : state) {
        ObjectId a, b, c;
        mu->applyObject(nullptr, {}, UpdateKind::Add, dict->classCode("BOYLAT"), buoy, GeometryKind::Point, &metrics,
                        a);
        mu->applyObject(nullptr, {}, UpdateKind::Add, dict->classCode("LIGHTS"), light, GeometryKind::Point, &metrics,
                        b);
        mu->applyObject(nullptr, {}, UpdateKind::Add, dict->classCode("TOPMAR"), topmark, GeometryKind::Point, &metrics,
                        c);
        // The relations need the ids that the three adds have filled in, and must come before the
        // commit to belong to the same update.
        mu->relate(nullptr, a, b);
        mu->relate(nullptr, a, c);
        // Tests for S_OK itself, so another success code ends the run as well.
        if (mu->commit(nullptr) != S_OK) return state.SkipWithError("commit failed");
        state.PauseTiming();
        // Takes the update back with the clock stopped, so that updates do not pile up in the set
        // and slow later passes. The dataset name inside the buoy's id tells which update is
        // meant.
        mu->reject(kRejectUpdate, ObjectId::forDataset(a.datasetName()), &a);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyThreeObjectUpdate)->Unit(benchmark::kMillisecond);

// Arg 0: the imported set; arg 1000: a set with 1,000 updates of objects in
// the view (attributes changed, points moved; adds only when the view holds
// fewer objects).
void BM_AreaQueryWithUpdates(benchmark::State& state)
{
    auto& w = bench::ChartWorkspace::instance();
    const GeoRect area = bench::harbourView();
    // Prepared at the first call, whichever argument that has, and before the timed loop, so the
    // 1,000 commits do not count.
    static const std::string updated = [&] {
        const std::string set = copySet("Updated");
        ManualUpdatePtr mu;
        if (Failed(attachManualUpdates(w.library, set, mu))) return set;
        const auto dict = mu->dictionary();
        GeoDatabasePtr db;
        openChartSet(w.library, set, db);
        GeoQueryPtr q;
        db->newQuery(q);
        // The same area and scale as in the timed query below, so the updates are made to objects
        // that this query finds.
        q->setArea(area, 8333);
        q->run();
        std::vector<GeoObjectPtr> points;
        auto e = q->objects();
        // Keeps the first 1,000 objects and reads past the rest.
        for (GeoObjectPtr o; e->next(o) == S_OK;)
            if (points.size() < 1000) points.push_back(o);
        int made = 0;
        for (std::size_t i = 0; i < points.size(); ++i, ++made) {
            ObjectId out;
            // Even positions and objects that are not points get the attribute update; points at
            // odd positions are moved. So a point at index 3 moves, while a line at index 5 has
            // its attributes confirmed.
            if (i % 2 == 0 || points[i]->geometryKind() != GeometryKind::Point) {
                // Attributes confirmed as they are: the same data, so that the
                // timing shows what the updates themselves cost.
                const AttributeList attrs = points[i]->attributes();
                mu->applyObject(nullptr, points[i]->id(), UpdateKind::ModifyAttributes, points[i]->classCode(), attrs,
                                GeometryKind::None, nullptr, out);
            } else {
                GeoPoint p = points[i]->geometry().points[0];
                p.lat += 1000;
                const auto m = pointAt(p);
                mu->applyObject(nullptr, points[i]->id(), UpdateKind::ModifyMetrics, points[i]->classCode(), {},
                                GeometryKind::Point, &m, out);
            }
            // Committed one by one, so that each change counts as a separate update.
            mu->commit(nullptr);
        }
        // Fills up to 1,000: if the view gave 700 objects, i runs from 700 to 999 and adds 300
        // buoys. They lie on the diagonal of the area, i = 500 at its middle, and i = 999 still
        // falls short of the far corner.
        for (int i = made; i < 1000; ++i) {
            const GeoPoint p{area.min.lon + static_cast<EngineUnits>((area.max.lon - area.min.lon) / 1000.0 * i),
                             area.min.lat + static_cast<EngineUnits>((area.max.lat - area.min.lat) / 1000.0 * i)};
            const auto m = pointAt(p);
            ObjectId out;
            mu->applyObject(nullptr, {}, UpdateKind::Add, dict->classCode("BOYSPP"),
                            {{dict->attributeCode("BOYSHP"), std::int32_t{4}}}, GeometryKind::Point, &m, out);
            mu->commit(nullptr);
        }
        return set;
    }();
    GeoDatabasePtr db;
    if (Failed(openChartSet(w.library, state.range(0) ? updated : std::string("Bench"), db)))
        return state.SkipWithError("open failed");
    std::size_t objects = 0;
    for (auto _ : state) {
        // A new query for each pass, so that setting it up and running it are part of the time,
        // along with reading the results.
        GeoQueryPtr q;
        db->newQuery(q);
        q->setArea(area, 8333);
        q->run();
        // Reset in each pass, so the counter reports the objects of one query and not the sum over
        // all passes.
        objects = 0;
        auto e = q->objects();
        for (GeoObjectPtr o; e->next(o) == S_OK;) {
            // Fetching the geometry includes its cost in the timing, which counting the objects
            // alone would not do.
            benchmark::DoNotOptimize(o->geometry().points.size());
            ++objects;
        }
    }
    state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_AreaQueryWithUpdates)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
