// AIS decoding into the target table: gpsd's sample.aivdm repeated, handed
// over in 1024-byte reads as the serial poller does, from raw sentence to
// updated target record.  And the AIS database's write path for new vessels.
//
//   ais_decode_bench                    Google Benchmark run
//   ais_decode_bench --callgrind R      one pass of R repetitions of the file,
//                                       for valgrind --tool=callgrind with
//                                       --toggle-collect='sensors::ParseNmeaInput*'
//   ais_decode_bench --database N       N new vessels (position and static
//                                       data), then N known ones: microseconds
//                                       per vessel of the database lookups and
//                                       stores

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/setup_rec.h"
#include "platform/clock.h"
#include "records/isam.h"
#include "records/record_files.h"
#include "sensors/hooks.h"
#include "sensors/nmea_context.h"
#include "sensors/target_table.h"

namespace {

using namespace sensors;

struct Rig {
    explicit Rig(bool database)
        : rec(core::ClearedSetupRec()), ctx(rec, alarms, window, clock), targets(ctx, targetWindow)
    {
        rec.port_alarm = 255;
        rec.mmsi = 1;
        rec.ais_range_sel = 9999;  // no range limit: every vessel of the file is taken
        rec.sensor_table.sensor_port[SlotAisTransponder] = 1;
        ctx.own.OwnLat = 40.0;
        ctx.own.OwnLon = -70.0;
        clock.setNow(std::chrono::sys_days{std::chrono::year{2024} / 6 / 15} + std::chrono::hours{10});
        if (database) {
            folder = std::filesystem::temp_directory_path() / ("ais-bench-" + std::to_string(::getpid()));
            std::filesystem::create_directories(folder);
            db = records::IsamDatabase::open(folder, records::aisFileSets(), records::IsamDatabase::Durability::Fast);
            if (db) targets.aisInfo = db->file(records::kAisFile);
        }
        InstallTargetHandlers(ctx, targets);
    }
    ~Rig()
    {
        db.reset();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    core::SetupRec rec;
    platform::FakeClock clock;
    NullAlarmSink alarms;
    NullMainWindowHooks window;
    NmeaContext ctx;
    NullTargetWindowHooks targetWindow;
    TargetContext targets;
    std::filesystem::path folder;
    std::unique_ptr<records::IsamDatabase> db;
};

// The sentences of sample.aivdm, each ended by CR LF, `repeat` times.
std::string corpus(int repeat, int& sentences)
{
    std::ifstream in(std::string(VOLDRA_SHARED_DATA) + "/nmea/gpsd/sample.aivdm");
    std::string line, once;
    int n = 0;
    while (std::getline(in, line)) {
        if (line.rfind("!AIVD", 0) != 0) continue;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        once += line + "\r\n";
        ++n;
    }
    std::string out;
    for (int i = 0; i < repeat; ++i) out += once;
    sentences = n * repeat;
    return out;
}

std::uint32_t feed(NmeaContext& ctx, const std::string& bytes) { return ParseNmeaStream(ctx, 0, bytes); }

void BM_SampleAivdm(benchmark::State& state)
{
    Rig rig(true);
    int sentences = 0;
    const std::string text = corpus(20, sentences);
    feed(rig.ctx, text);  // the vessels are known from here on
    for (auto _ : state) benchmark::DoNotOptimize(feed(rig.ctx, text));
    state.SetItemsProcessed(state.iterations() * sentences);
    state.counters["sentences/s"] =
        benchmark::Counter(double(state.iterations()) * sentences, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SampleAivdm);

// Stages and enters one vessel: a position report, then class A static data.
void newVessel(Rig& rig, std::int32_t mmsi)
{
    TargetContext& t = rig.targets;
    AisDynamic& d = t.AisMsg.dyn;
    d = AisDynamic{};
    d.mmsi = mmsi;
    d.PosNrmX = core::deg2nrm(-70.01);
    d.PosNrmY = core::deg2nrm(40.01);
    d.Sog = 100;
    t.TtmMsg.Id = mmsi;
    t.TtmMsg.Status = 'T';
    UpdateTargetTable(t, KindAisPosition);
    AisStatic& s = t.AisMsg.Static;
    std::memset(&s, 0, sizeof s);
    s.mmsi = mmsi;
    s.imo = 9000000 + mmsi % 1000;
    std::snprintf(s.name, sizeof s.name, "VESSEL %d", int(mmsi % 100000));
    std::snprintf(s.callSign, sizeof s.callSign, "C%d", int(mmsi % 10000));
    std::snprintf(t.TtmMsg.Name, sizeof t.TtmMsg.Name, "%s", s.name);
    UpdateTargetTable(t, KindAisStatic);
}

int runDatabase(int n)
{
    if (n > kTargetSlots) n = kTargetSlots;
    Rig rig(true);
    if (!rig.db) return 1;
    Rig bare(false);
    auto timeVessels = [&](Rig& r, std::int32_t first) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            newVessel(r, first + i);
            if (r.db && i % 50 == 49) r.db->flush();  // the main window's tick commits the group
        }
        if (r.db) r.db->flush();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
    };
    const double without = timeVessels(bare, 200000000);
    const double added = timeVessels(rig, 200000000);
    rig.targets.ClearTargetTable();
    const double rewritten = timeVessels(rig, 200000000);
    std::printf("table only:                  %.2f us per vessel\n", without);
    std::printf("new vessels (lookup + add):  %.2f us per vessel, database part %.2f us\n", added, added - without);
    std::printf("known vessels (lookup + rewrite): %.2f us per vessel, database part %.2f us\n", rewritten,
                rewritten - without);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--callgrind") == 0) {
        const int repeat = argc >= 3 ? std::atoi(argv[2]) : 100;
        Rig rig(true);
        int sentences = 0;
        const std::string text = corpus(repeat, sentences);
        const std::uint32_t r = feed(rig.ctx, text);
        int used = 0;
        for (int i = 0; i < kTargetSlots; ++i) used += rig.targets.slot(i).id != kFreeSlot;
        std::printf("%d sentences, %d targets, result %u\n", sentences, used, r);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--database") == 0) return runDatabase(argc >= 3 ? std::atoi(argv[2]) : 1000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
