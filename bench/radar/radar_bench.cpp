// Cost of the radar overlay's two hot paths:
//  - the spoke intake (RadarManager3::StoreEcho through the echo store), with
//    the allocations it makes after warm-up counted (the target is none);
//  - one draw pass at 1920 x 1080 of a turn of 2,048 spokes x 1,024 samples
//    with a quarter of the samples echo, 8 NM range (runs beyond 6 NM take
//    the geodesic path), from the stored spokes to the picture copied into
//    the scene; the p50 and p95 of the passes are reported.
// RADAR_BENCH_PNG=FILE saves the last picture; RADAR_BENCH_RCL=FILE draws
// with the day colours of a radar colour file.
#include "radar/echo_store.h"
#include "radar/radar_colours.h"
#include "radar/radar_picture.h"
#include "radar/test_view.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace {

std::atomic<std::uint64_t> gAllocations{0};

}  // namespace

void* operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kSpokes = 2048;
constexpr int kSamples = 1024;

// A turn of spokes: blobs of echo (coast, ships, rain) in polar cells,
// levels in steps, about a quarter of all samples.
std::vector<radar::SweepEntry> makeTurn(double* cover)
{
    std::vector<radar::SweepEntry> turn(kSpokes);
    std::mt19937 random(3);
    struct Blob {
        double az, halfAz;
        int from, to;
        std::uint8_t level;
    };
    std::vector<Blob> blobs;
    for (int i = 0; i < 150; ++i) {
        Blob b;
        b.az = std::uniform_real_distribution<double>(0, kSpokes)(random);
        b.halfAz = std::uniform_real_distribution<double>(4, 60)(random);
        b.from = std::uniform_int_distribution<int>(20, kSamples - 40)(random);
        b.to = std::min(kSamples - 1, b.from + std::uniform_int_distribution<int>(8, 120)(random));
        b.level = static_cast<std::uint8_t>(40 + 20 * std::uniform_int_distribution<int>(0, 10)(random));
        blobs.push_back(b);
    }
    std::uint64_t echo = 0;
    for (int s = 0; s < kSpokes; ++s) {
        radar::SweepEntry& e = turn[static_cast<std::size_t>(s)];
        e.azimuth = static_cast<std::uint16_t>(s * radar::kAzimuthSteps / kSpokes);
        e.sampleCount = kSamples;
        e.rangeCells = kSamples;
        e.rangeCode = 10;  // 8 NM
        std::fill(std::begin(e.levels), std::end(e.levels), 0);
        for (const Blob& b : blobs) {
            double d = std::abs(s - b.az);
            d = std::min(d, kSpokes - d);
            if (d > b.halfAz) continue;
            for (int i = b.from; i <= b.to; ++i) e.levels[i] = b.level;
        }
        for (int i = 0; i < kSamples; ++i) echo += e.levels[i] != 0;
    }
    *cover = static_cast<double>(echo) / (static_cast<double>(kSpokes) * kSamples);
    return turn;
}

void BM_SpokeIntake(benchmark::State& state)
{
    radar::EchoStore store;
    std::array<std::uint8_t, kSamples> levels{};
    for (int i = 0; i < kSamples; ++i) levels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 13);
    radar::RadarSpoke spoke;
    spoke.levels = levels.data();
    spoke.sampleCount = kSamples;
    spoke.rangeCells = kSamples;
    spoke.rangeCode = 8;
    std::vector<radar::SweepEntry> drawn;
    drawn.reserve(2 * kSpokes);
    int k = 0;
    auto feed = [&] {
        spoke.azimuth = static_cast<std::uint16_t>((k++ % kSpokes) * 4);
        store.storeEcho(&spoke);
        // The draw thread's share: take a turn when one is complete.
        if (store.queue().turnsQueued() > 0 && (k % 512) == 0) store.queue().popTurn(drawn);
    };
    for (int i = 0; i < 8 * kSpokes; ++i) feed();  // warm-up: queue at its working size
    const std::uint64_t before = gAllocations.load();
    for (auto _ : state) feed();
    state.counters["allocs"] = static_cast<double>(gAllocations.load() - before);
    state.counters["skipped_turns"] = static_cast<double>(store.skippedTurns());
}
BENCHMARK(BM_SpokeIntake);

void BM_DrawPass(benchmark::State& state)
{
    double cover = 0;
    const auto turn = makeTurn(&cover);
    const core::GeoPoint centre = core::geoPointFromDegrees(54.0, 10.0);
    radar::RadarTestView view(QSize(1920, 1080), centre, 104000);
    QImage a(1920, 1080, QImage::Format_RGB32);
    a.fill(qRgb(245, 245, 235));
    QImage b = a.copy();
    QImage out;
    QImage scene(1920, 1080, QImage::Format_RGB32);
    radar::RadarColours colours;
    // RADAR_BENCH_RCL=FILE: the colours of a radar colour file (day).
    if (const char* rcl = std::getenv("RADAR_BENCH_RCL")) colours.loadColourFile(QString::fromLocal8Bit(rcl), 0, 1.0F);
    radar::RadarPicture picture;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        picture.clearPoints();
        for (const auto& e : turn) picture.addSpoke(e, colours.visibilityThreshold());
        picture.compose(view, a, b, colours, out);
        for (int y = 0; y < out.height(); ++y) std::memcpy(scene.scanLine(y), out.constScanLine(y), 1920 * 4);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["echo_cover"] = cover;
    state.counters["runs"] = static_cast<double>(picture.nearPoints().size() + picture.farPoints().size());
    state.counters["far_runs"] = static_cast<double>(picture.farPoints().size());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    if (std::getenv("RADAR_BENCH_PNG")) out.save(std::getenv("RADAR_BENCH_PNG"));
}
BENCHMARK(BM_DrawPass)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
