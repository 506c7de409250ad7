// The chart's safety functions on US5WA22M: one look-ahead pass (search,
// filter, the records and the hand-over of the lists) and the route check of
// a 50-leg route, on the calling thread.
#include "bench/common/chart_workspace.h"
#include "chart/map_view.h"
#include "chart/route_check.h"
#include "chartengine/safety_check.h"

#include <benchmark/benchmark.h>

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <mutex>

namespace {

using namespace chart;

// A view holding the benchmark chart set, with a 5.4 m safety contour.
MapView& benchView()
{
    static MapView* view = [] {
        auto* v = new MapView;
        v->Init(1);
        v->LoadDatabases("", bench::ChartWorkspace::instance().db);
        v->SetDisplayParameter(1, 5.4);
        v->SetDisplayParameter(7, 5.4);
        return v;
    }();
    return *view;
}

std::vector<GeoPoint> sector(double lat, double lon, double course, double halfAngle, double reachNm)
{
    const auto& wgs = GeographicLib::Geodesic::WGS84();
    std::vector<GeoPoint> out{core::geoPointFromDegrees(lat, lon)};
    for (double az : {course - halfAngle, course, course + halfAngle}) {
        double lat2 = 0, lon2 = 0;
        wgs.Direct(lat, lon, az, reachNm * 1852.0, lat2, lon2);
        out.push_back(core::geoPointFromDegrees(lat2, lon2));
    }
    out.push_back(out.front());
    return out;
}

// From deep water into the shoals: 2 NM ahead, 10 degrees either side.
void BM_LookAheadPass(benchmark::State& state)
{
    MapView& view = benchView();
    CThreadData data;
    chartengine::SafetyCheckSearch search;
    auto filter = std::make_shared<chartengine::SafetyCheckFilter>();
    const auto area = sector(47.2876, -122.4503, 90.0, 10.0, 2.0);
    std::size_t dangers = 0, areas = 0;
    for (auto _ : state) {
        auto r = SafetyWorkers::SearchArea(view, data, search, filter, area, &area.front(), nullptr);
        const double now = nowDateTime();
        auto d = SafetyWorkers::Records(r.dangers, 1, now);
        auto a = SafetyWorkers::Records(r.areas, 0, now);
        {
            std::lock_guard lock(view.safety().DangerLock);
            view.safety().HighlightList = r.dangers;
            view.safety().DangerList = std::move(d);
            view.safety().AreaList = std::move(a);
            view.safety().CheckArea = area;
        }
        std::vector<TDangerObject> takenD, takenA;
        view.GetDangerLists(&takenD, &takenA);
        dangers = takenD.size();
        areas = takenA.size();
        search.reset();
    }
    state.counters["dangers"] = static_cast<double>(dangers);
    state.counters["areas"] = static_cast<double>(areas);
}
BENCHMARK(BM_LookAheadPass)->Unit(benchmark::kMillisecond);

// A route of 50 legs of about 0.25 NM zig-zagging along the bay, each leg
// and turn checked with a 0.05 NM lane.
void BM_RouteCheck50Legs(benchmark::State& state)
{
    MapView& view = benchView();
    CThreadData data;
    chartengine::SafetyCheckSearch search;
    auto filter = std::make_shared<chartengine::SafetyCheckFilter>();
    std::vector<RouteCheckWaypoint> route;
    for (int i = 0; i <= 50; ++i) {
        RouteCheckWaypoint w;
        const double lat = 47.2700 + 0.0035 * i, lon = -122.4700 + (i % 2 ? 0.004 : -0.004) + 0.0008 * i;
        w.position = w.turnStart = w.turnEnd = w.turnCentre = core::geoPointFromDegrees(lat, lon);
        w.laneNm = 0.05;
        route.push_back(w);
    }
    std::size_t areas = 0, found = 0;
    for (auto _ : state) {
        const auto legs = BuildRouteCheckLegs(route);
        areas = legs.size();
        found = 0;
        for (const auto& leg : legs) {
            const std::vector<GeoPoint> polygon(leg.Points.begin(), leg.Points.begin() + leg.PointCount);
            auto r = SafetyWorkers::SearchArea(view, data, search, filter, polygon, nullptr, nullptr);
            const double now = nowDateTime();
            found += SafetyWorkers::Records(r.dangers, 1, now).size() + SafetyWorkers::Records(r.areas, 0, now).size();
        }
        search.reset();
    }
    state.counters["areas"] = static_cast<double>(areas);
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_RouteCheck50Legs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
