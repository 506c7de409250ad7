// Routes in the running program.
//
// MonitorPass: one monitoring pass of a 20-waypoint route while the ship
// runs along it (waypoint switches, turns, times and alarms included); goal
// under 0.2 ms.
//
// RouteLoad: a stored route of 480 waypoints, 5 of them great-circle legs of
// about 650 NM (each expanded into three rhumb-line legs) and 50 critical
// points, read from the record database, loaded and its turns computed;
// goal under 20 ms.
#include "bridge/routes/route_monitor.h"

#include "core/geodesy_lib.h"
#include "core/navgeometry.h"
#include "platform/clock.h"
#include "records/object_database.h"
#include "routes/route_loading.h"
#include "routes/route_rules.h"
#include "routes/route_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Stands in for the program around the monitor: most calls do nothing or return a fixed value, so
// that a timed pass holds the monitor's own work. Only the two confirmations keep state, in
// pending, until answerYes runs them.
class QuietHost final : public bridge::IRouteMonitorHost {
public:
    void exportRouteList(int) override {}
    void deleteEditedRoute() override {}
    // Questions are answered after the call that asked has returned, as a
    // navigator answers them.
    void confirmActivation(std::function<void(bool)> answer) override { pending.push_back(std::move(answer)); }
    void warnIncompleteRoute() override {}
    void askRejoin(std::function<void(bool)>) override {}  // left standing
    void confirmStop(std::function<void(bool)> answer) override { pending.push_back(std::move(answer)); }
    char autopilotMode() const override { return 0; }
    void sendAutopilotSentence(int, int, int) override {}
    void courseChangeSound() override {}
    void showRoutePoint(std::int32_t, int, int) override {}
    // The time stands still, so every pass of the loop gets the same second whatever the ship has
    // covered.
    std::int64_t nowUtcSeconds() const override { return 1797000000; }
    int localOffsetMinutes() const override { return 60; }
    void answerYes()
    {
        // The list is swapped out before the answers run: an answer that asks a further question
        // pushes into the emptied pending, without disturbing the vector being walked, and that
        // question waits for the next call.
        std::vector<std::function<void(bool)>> now;
        now.swap(pending);
        for (auto& a : now) a(true);
    }
    std::vector<std::function<void(bool)>> pending;
};

void MonitorPass(benchmark::State& state)
{
    routes::RouteSet set;
    routes::R_typ& r = set.Route1;
    r.Id = 40;
    r.setName("Bench");
    r.DefLane100 = 10;
    r.DefTurn100 = 20;
    r.DefSpeed10 = 100;
    r.Count = 20;
    // Waypoints 0.05 degrees of latitude apart, with the longitude swinging by 0.04 degrees, so
    // that the course changes at each waypoint between the first and the last.
    for (int i = 0; i < r.Count; ++i)
        r.Wp[std::size_t(i)].Pos = core::geoPointFromDegrees(47.0 + 0.05 * i, -122.0 + (i % 2 ? 0.04 : 0.0));
    // LegCourse and LegLength must be filled before the ship is placed: its first course and the
    // loop's steps read them.
    routes::recomputeLegs(r);
    routes::RecomputeTurns(r);
    alarms::AlarmManager alarmModel([] { return 45000.0; }, nullptr);
    QuietHost host;
    bridge::RouteMonitor monitor(set, alarmModel, host);
    bridge::RouteMonitorSettings s;
    s.wpWol = 5;
    monitor.setSettings(s);
    bridge::OwnShipState own;
    own.pos = r.Wp[0].Pos;
    own.posKnown = true;
    own.sog = 10;
    own.cog = own.heading = r.Wp[0].LegCourse;
    monitor.ActivateRoute(own);
    // The host only queues a confirmation, so it has to be answered here, before the timed loop
    // starts.
    host.answerYes();
    monitor.chartRedrawn();
    int leg = 0;
    double along = 0;
    for (auto _ : state) {
        // The ship moves 0.01 NM along its leg each pass, 0.02 NM off track.
        along += 0.01;
        // A leg is about 3.4 NM (3.0 north, 1.6 across), so the ship changes legs after some 340
        // passes. leg runs from 0 to 18 for the 20 waypoints, as the last one starts no leg, and
        // then goes back to 0.
        if (along > r.Wp[std::size_t(leg)].LegLength) {
            along = 0;
            leg = (leg + 1) % (r.Count - 1);
        }
        const double course = r.Wp[std::size_t(leg)].LegCourse;
        // The inner call goes along the leg from its first waypoint, the outer one steps 0.02 NM
        // to the right of the course. The position is worked out afresh from the waypoint in each
        // pass, so rounding does not add up.
        own.pos =
            core::DirPosComputation(core::DirPosComputation(r.Wp[std::size_t(leg)].Pos, core::deg2rad(course), along),
                                    core::deg2rad(course + 90), 0.02);
        own.cog = own.heading = course;
        monitor.MonitorRoute(own);
        monitor.chartRedrawn();
        // The ship has jumped back to the first leg while the monitor stands at the last waypoint
        // (19). Waypoint 1, the end of leg 0, is made active again so that the run along the route
        // can repeat.
        if (monitor.ActiveWp >= r.Count - 1 && leg == 0) { monitor.ActiveWp = 1; }
        benchmark::DoNotOptimize(monitor.CrossTrackError);
    }
}
// Shown in microseconds: the goal of 0.2 ms reads as 200.
BENCHMARK(MonitorPass)->Unit(benchmark::kMicrosecond);

void RouteLoad(benchmark::State& state)
{
    // Declared before the database, so it is destroyed after it: the folder is removed only once
    // the database object is gone.
    QTemporaryDir dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'000)));
    std::string error;
    auto db = records::ObjectDatabase::OpenDatabase(dir.path().toStdString(), setup, clock, nullptr, &error);
    if (!db) {
        state.SkipWithError(error.c_str());
        return;
    }
    // 480 waypoints zig-zagging north; every 96th leg a great circle of
    // about 650 NM across to the east.
    routes::RouteSet set;
    routes::R_typ& r = set.Route1;
    r.Id = 4711;
    r.DefLane100 = 10;
    r.DefTurn100 = 20;
    r.DefSpeed10 = 120;
    r.Count = 480;
    double lat = 10.0, lon = -40.0;
    for (int i = 0; i < r.Count; ++i) {
        routes::WP_typ& wp = r.Wp[std::size_t(i)];
        wp.Pos = core::geoPointFromDegrees(lat, lon);
        // True for i = 50, 146, 242, 338 and 434, which gives the five great circles. Latitude
        // stays the same over such a leg, and the 14 degrees of longitude span fewer miles as the
        // route climbs north.
        if (i % 96 == 50) {
            wp.LegType = 1;
            lon += 14.0;
        } else {
            lat += 0.1;
            lon += (i % 2 ? 0.05 : -0.05);
        }
    }
    // The critical points lie in the same array as the waypoints, from kFirstCriticalSlot on, and
    // are counted in CpCount, not in Count. PointNo runs from 5 to 446 in steps of 9, so each
    // belongs to a different waypoint of the 480.
    r.CpCount = 50;
    for (int k = 0; k < 50; ++k) {
        routes::WP_typ& cp = r.Wp[std::size_t(routes::kFirstCriticalSlot + k)];
        cp.PointNo = std::uint16_t(5 + 9 * k);
        cp.Lane100 = 3;
        cp.WarnMode = 2;
        cp.WarnAmount = 1;
        cp.StoredOrder = 1;
    }
    routes::recomputeLegs(r);
    routes::RouteRecordStore store(*db, set);
    // Storing is done once, ahead of the loop, and is not part of the measured time.
    if (!store.storeAllPoints(r)) {
        state.SkipWithError("the route could not be stored");
        return;
    }
    routes::RouteLoadSettings settings;
    routes::RouteLoadOptions options;
    options.expandGreatCircles = true;
    auto loaded = std::make_unique<routes::R_typ>();
    int count = 0;
    for (auto _ : state) {
        // The same record is used for each load. It is emptied first so that nothing of the
        // previous load remains, and then given the Id again, which names the stored route to
        // read.
        loaded->clear();
        loaded->Id = r.Id;
        routes::RouteLoadReport report;
        if (!routes::LoadStoredRoute(*db, *loaded, settings, options, report, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        count = loaded->Count;
        benchmark::DoNotOptimize(loaded->Wp[100].TurnStart);
    }
    // Counts the route as loaded, not as stored: with three legs for each of the 5 great circles
    // it comes to 480 + 5 * 2 = 490.
    state.counters["waypoints"] = count;
    state.counters["critical_points"] = loaded->CpCount;
}
BENCHMARK(RouteLoad)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
