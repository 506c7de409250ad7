// Replay: recording one minute with 2,000 targets, one playback step at x60
// (a recorded minute), seeking the last minute of a full day's file.
// Backup and restore of 10,000 route points through the zip archive.

#include <benchmark/benchmark.h>

#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/setup_rec.h"
#include "platform/clock.h"
#include "records/object_database.h"
#include "records/replay.h"
#include "routes/backup_restore.h"

namespace {

using namespace records;

// Midnight begins the day's file, so minute m is recorded at kDay + m * 60; the last one, 1,439,
// falls at kDay + 86,340.
constexpr std::int64_t kDay = 1797033600;  // 2026-12-12 00:00 UTC

std::filesystem::path scratch(const char* name)
{
    // The process id keeps two concurrent runs apart, and clearing the path first gives an empty
    // directory even if a run with the same id left one behind.
    auto p = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

// Ids form two ranges, 200000000 to 200000999 for the first half and 1000 to 1999 for the second.
// Positions step by 0.0001 degrees, so no two targets coincide.
std::vector<ReplayTargetSample> targets()
{
    std::vector<ReplayTargetSample> t(2000);
    for (int i = 0; i < 2000; ++i)
        t[i] = {i < 1000 ? 200000000 + i : i, core::geoPointFromDegrees(59 + i * 1e-4, 10 + i * 1e-4), 10, 90, 511};
    return t;
}

ReplaySample sample(const std::vector<ReplayTargetSample>& t, int i)
{
    ReplaySample s;
    s.own = core::geoPointFromDegrees(59 + i * 1e-3, 10);
    s.sog = 12;
    // Holds the address only, so the caller's vector must outlive the sample; in return, making a
    // sample inside a timed loop copies no targets.
    s.targets = &t;
    return s;
}

// The callbacks count or do nothing, so the playback times are those of the player and not of any
// display.
struct NullSink : IReplaySink {
    int n = 0;
    void showMinute(int) override {}
    void ownShip(core::GeoPoint, double, double, double) override { ++n; }
    void aisTarget(std::int32_t, core::GeoPoint, int, int, int) override { ++n; }
    void radarTarget(std::int32_t, core::GeoPoint, double, double) override { ++n; }
    void centreOn(core::GeoPoint) override {}
    void fastTick() override {}
    void stopped() override {}
};

void BM_RecordMinute(benchmark::State& state)
{
    const auto dir = scratch("bench-replay-rec");
    const auto t = targets();
    ReplayRecorder rec(QString::fromStdString(dir.string()), 0);
    std::int64_t now = kDay;
    for (auto _ : state) {
        now += 60;
        // Pass 1,439 records kDay + 86,340; pass 1,440 would reach the next midnight and goes back
        // to minute 0 instead.
        if (now >= kDay + 86400) now = kDay;  // stay within one day's file
        benchmark::DoNotOptimize(rec.RecordReplayMinute(now, sample(t, 1)));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RecordMinute)->Unit(benchmark::kMillisecond);

// A full day's file: 1,440 minutes of 2,000 targets (about 58 MB).
struct DayFile {
    std::filesystem::path dir = scratch("bench-replay-day");
    QString path;
    DayFile()
    {
        const auto t = targets();
        ReplayRecorder rec(QString::fromStdString(dir.string()), 0);
        for (int m = 0; m < 1440; ++m) rec.RecordReplayMinute(kDay + m * 60, sample(t, m));
        // Directory, day and last argument must match what the recorder was given above, or the
        // path would name a different file.
        path = ReplayFilePath(QString::fromStdString(dir.string()), kDay, 0);
    }
    ~DayFile() { std::filesystem::remove_all(dir); }
};
DayFile& dayFile()
{
    // Built on the first call and shared by the step and seek benchmarks, since the library may
    // enter a benchmark function several times. Both call this before their timed loop, so writing
    // the day is not measured.
    static DayFile f;
    return f;
}

void BM_ReplayStep(benchmark::State& state)
{
    NullSink sink;
    ReplayPlayer player(sink);
    player.open(dayFile().path);
    player.ReplaySeek(0);
    for (auto _ : state) {
        // A false return means there was no step to play; the rewind to minute 0 is kept off the
        // clock so that a seek does not distort the step time.
        if (!player.ReplayStep()) {
            state.PauseTiming();
            player.ReplaySeek(0);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ReplayStep)->Unit(benchmark::kMillisecond);

void BM_ReplaySeekLastMinute(benchmark::State& state)
{
    NullSink sink;
    ReplayPlayer player(sink);
    player.open(dayFile().path);
    // Minutes count from 0, so 1,439 is the last of 1,440. After the first pass the player already
    // stands there when it seeks.
    for (auto _ : state) benchmark::DoNotOptimize(player.ReplaySeek(1439));
}
BENCHMARK(BM_ReplaySeekLastMinute)->Unit(benchmark::kMillisecond);

// Answers each question with yes and shows nothing, so the repeated runs onto the same archive
// need no user.
struct QuietHost : routes::IBackupHost {
    bool confirmOverwrite(const QString&, const std::string&) override { return true; }
    routes::ReplaceAnswer askReplace(const routes::ReplaceQuestion&) override { return routes::ReplaceAnswer::Yes; }
    void showBox(routes::BoxKind, const std::string&, const std::string&) override {}
    std::string auxText(int) override { return {}; }
    void sendToStation(const std::string&) override {}
    void setReplicationCountdown(int) override {}
    int routeSlotOf(std::int32_t) override { return 0; }
    void startDataUpload(const QString&) override {}
};

// 100 routes of 100 points: backup to an archive, then move out and restore.
void BM_BackupRestore10000Points(benchmark::State& state)
{
    const auto dir = scratch("bench-backup");
    core::SetupRec setup{};
    platform::FakeClock clock;
    clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(kDay)));
    auto db = ObjectDatabase::OpenDatabase(dir, setup, clock);
    for (int r = 0; r < 100; ++r) {
        DbObjectHeader h{};
        h.kind = KindRoute;
        h.id = 500 + r;
        // Route r starts at r * 1000 and its points follow at r * 1000 + n: route 3 has 3000, then
        // 3001 to 3100. The count of 100 in the header must agree with the point loop below.
        h.startLat = r * 1000;
        h.subtype = 2;
        h.time = static_cast<std::uint32_t>(kDay - 86400 * 200);
        h.count = 100;
        db->headers().add(toBytes(h));
        for (int n = 1; n <= 100; ++n) {
            DbPoint p{};
            p.objectId = h.id;
            p.number = static_cast<std::uint16_t>(n);
            p.lat = r * 1000 + n;
            db->WritePoint(p);
        }
    }
    QuietHost host;
    routes::BackupRestore br(*db, setup, clock, host, {QString::fromStdString(dir.string()), 0, false});
    const QString archive = QString::fromStdString((dir / "bench.zip").string());
    routes::BackupFlags backup;
    backup.write = backup.routes = true;
    routes::BackupFlags move;
    move.move = move.routes = true;
    routes::BackupFlags restore;
    restore.routes = true;
    // Creates the archive before timing, so even the first timed backup meets an existing file, as
    // the later ones do.
    br.run(archive, backup, {});
    for (auto _ : state) {
        if (state.range(0) == 0) {
            br.run(archive, backup, {});
        } else {
            state.PauseTiming();
            // Takes the routes out again, untimed, so that the next restore has all of them to
            // bring back.
            br.run(archive, move, {});
            state.ResumeTiming();
            br.run(archive, restore, {});
        }
    }
    // Must be read while db is still held. After the restore variant, 100 means as many headers as
    // were created.
    state.counters["routes"] = static_cast<double>(db->headers().count());
    // Lets go of the database before its directory is deleted.
    db.reset();
    std::filesystem::remove_all(dir);
}
// Argument 0: the backup; 1: the restore into a database the objects were moved out of.
BENCHMARK(BM_BackupRestore10000Points)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
