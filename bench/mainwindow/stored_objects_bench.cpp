// Drawing 1,000 stored mariner objects (400 lines of 12 points, 400 symbols,
// 200 zones and fields) on a 1272 x 948 chart picture; goal under 15 ms.
//
// ComposeScene: reading them from the record database (headers and every
// point batch) at a chart repaint.  PaintScene: projecting and painting the
// composed scene, which each repaint of the chart window does.  Both report
// the mean; "p99_ms" is the 99th percentile of PaintScene.
#include "bridge/editing/stored_objects.h"
#include "mainwindow/overlays/object_overlay.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The size is also the modulus for the positions of the test objects, which keeps their start
// points within the picture.
constexpr int kWidth = 1272, kHeight = 948;

// North-up: 1000 pixels per degree from 10 E, 60 N.
struct PlaneView final : core::IScreenConverter {
    // Screen y grows downwards, so latitude is subtracted from 60 while longitude counts up from
    // 10. For example 59.9 N, 10.5 E gives x = 500, y = 100. Points outside the picture are
    // converted as well and also return true.
    bool geoToScreen(const core::GeoPoint& g, core::ScreenPoint& s) const override
    {
        s = {int(std::lround((core::nrm2deg(g.lon) - 10.0) * 1000.0)),
             int(std::lround((60.0 - core::nrm2deg(g.lat)) * 1000.0))};
        return true;
    }
    bool screenToGeo(const core::ScreenPoint& s, core::GeoPoint& g) const override
    {
        g = core::geoPointFromDegrees(60.0 - s.y / 1000.0, 10.0 + s.x / 1000.0);
        return true;
    }
};

// Turns a pixel row into the record's unit of 1/600000 degree, the inverse of PlaneView's scale.
// Row 300 is 59.7 degrees, stored as 35,820,000; one pixel is 600 units.
std::int32_t lat(double y) { return std::int32_t(std::lround((60.0 - y / 1000.0) * 600000.0)); }
std::int32_t lon(double x) { return std::int32_t(std::lround((10.0 + x / 1000.0) * 600000.0)); }

// db and setup must exist before objects, which is built from both. Reverse destruction then takes
// objects down before the database, and the temporary folder last.
struct Fixture {
    QTemporaryDir dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    std::unique_ptr<records::ObjectDatabase> db;
    std::unique_ptr<bridge::StoredObjects> objects;
    bridge::ObjectDrawContext ctx;

    Fixture()
    {
        // The clock stands at the same second that the headers carry as their time, so the run
        // does not depend on today's date.
        clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        db = records::ObjectDatabase::OpenDatabase(dir.path().toStdString(), setup, clock);
        objects = std::make_unique<bridge::StoredObjects>(*db, setup);
        ctx.currentScale = 20000;
        ctx.zoomStep = 8;
        ctx.symbolButton = true;
        db->objects().transaction([&] {
            // Lines get the ids 10001 to 10400, symbols 20000 to 20399, zones and fields 30000 to
            // 30199. The ranges must not overlap, because a point finds its line through objectId.
            std::int32_t id = 10000;
            for (int i = 0; i < 400; ++i) {
                records::DbObjectHeader h{};
                h.kind = records::KindLine;
                h.id = ++id;
                h.subtype = std::uint16_t(1 + i % 6);
                // The multipliers scatter the starts over the picture: i = 100 gives x0 = 3700 mod
                // 1272 = 1156 and y0 = 5300 mod 948 = 560.
                const double x0 = (i * 37) % kWidth, y0 = (i * 53) % kHeight;
                h.startLat = lat(y0);
                h.startLon = lon(x0 + i * 1e-3);
                h.count = 12;
                h.length = 10;
                h.time = 1'700'000'000;
                db->headers().add(records::toBytes(h));
                for (int k = 0; k < 12; ++k) {
                    records::DbPoint p{};
                    p.objectId = id;
                    p.number = std::uint16_t(k + 1);
                    // The line zigzags by 15 pixels and runs 11 steps of 12 pixels, 132 in all, so
                    // one that starts at x = 1156 passes the right edge.
                    p.lat = lat(y0 + (k % 2) * 15);
                    p.lon = lon(x0 + k * 12);
                    db->WritePoint(p);
                }
            }
            for (int i = 0; i < 400; ++i) {
                records::DbObjectHeader h{};
                h.kind = records::KindSymbol;
                h.id = 20000 + i;
                h.subtype = std::uint16_t(1 + i % 6);
                // For a symbol this is not a number of point records as it is for a line: it runs
                // from 0 to 53 and no points are written.
                h.count = std::uint16_t(i % 54);
                h.startLat = h.endLat = lat((i * 71) % kHeight);
                h.startLon = h.endLon = lon((i * 29) % kWidth + i * 1e-3);
                h.time = 1'700'000'000;
                db->headers().add(records::toBytes(h));
            }
            for (int i = 0; i < 200; ++i) {
                records::DbObjectHeader h{};
                h.kind = std::uint16_t(i % 2 ? records::KindZone : records::KindField);
                h.id = 30000 + i;
                // Multiples of 3 keep a low subtype and the others get 20 more: i = 3 gives 4, i =
                // 4 gives 25.
                h.subtype = std::uint16_t(1 + i % 6 + (i % 3 ? 20 : 0));
                h.startLat = lat((i * 43) % kHeight);
                h.startLon = lon((i * 61) % kWidth + i * 1e-3);
                // The end lies 30 pixels further down, which is a smaller latitude than the start,
                // and 40 pixels to the right.
                h.endLat = lat((i * 43) % kHeight + 30);
                h.endLon = lon((i * 61) % kWidth + 40);
                h.time = 1'700'000'000;
                db->headers().add(records::toBytes(h));
            }
            return true;
        });
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void ComposeScene(benchmark::State& state)
{
    Fixture& f = fixture();
    std::size_t shapes = 0;
    for (auto _ : state) {
        const bridge::StoredScene scene = f.objects->ComposeScene(f.ctx);
        shapes = scene.shapes.size();
        benchmark::DoNotOptimize(shapes);
    }
    state.counters["objects"] = double(shapes);
}
BENCHMARK(ComposeScene)->Unit(benchmark::kMillisecond);

void PaintScene(benchmark::State& state)
{
    Fixture& f = fixture();
    const bridge::StoredScene scene = f.objects->ComposeScene(f.ctx);
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    mainwindow::ObjectPaintStyle style;
    // Scale and zoom step repeat the values of the fixture's ctx, so that the scene is painted for
    // the same view it was composed for.
    style.currentScale = 20000;
    style.zoomStep = 8;
    const PlaneView view;
    std::vector<double> times;
    int drawn = 0;
    for (auto _ : state) {
        picture.fill(Qt::white);
        QElapsedTimer t;
        // Started after the fill, so p99_ms leaves out clearing the picture, while the benchmark's
        // own mean includes it.
        t.start();
        QPainter p(&picture);
        drawn = mainwindow::paintStoredObjects(p, view, scene, style, picture.size());
        // Ending the painter before the timer is read counts the work of finishing the picture.
        p.end();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    state.counters["objects"] = drawn;
    // The index is rounded down: with 200 samples, 199 * 0.99 = 197.01 picks element 197 of the
    // sorted times.
    state.counters["p99_ms"] = times.empty() ? 0 : times[std::size_t(double(times.size() - 1) * 0.99)];
}
BENCHMARK(PaintScene)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
