// Sentences per second through the sensor input (assembly, checksum,
// recognition, dispatch and the own-ship handlers) for a realistic mix of
// GGA, RMC, VTG, HDT, DPT and MWV, handed over in 1024-byte reads as the
// serial poller does.
//
//   sensor_input_bench                 Google Benchmark run
//   sensor_input_bench --callgrind N   one pass of N cycles of six sentences,
//                                      for valgrind --tool=callgrind with
//                                      --toggle-collect='sensors::ParseNmeaInput*'

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/setup_rec.h"
#include "platform/clock.h"
#include "sensors/com_ports.h"
#include "sensors/hooks.h"
#include "sensors/nmea_context.h"

namespace {

using namespace sensors;

struct Rig {
    Rig() : rec(core::ClearedSetupRec()), ctx(rec, alarms, window, clock)
    {
        rec.port_alarm = 255;
        auto slot = [&](int i, int port, int choice) {
            rec.sensor_table.sensor_port[i] = std::uint8_t(port);
            rec.sensor_table.sensor_id[i] = std::uint8_t(choice);
        };
        slot(SlotPosition1, 1, ChoicePosGga);
        slot(SlotPosition2, 1, ChoicePosRmc);
        slot(SlotCogSog1, 1, ChoiceCogVtg);
        slot(SlotCogSog2, 1, ChoiceCogRmc);
        slot(SlotHeading1, 1, ChoiceHdgHdt);
        slot(SlotDepth, 1, ChoiceDepthDpt);
        slot(SlotWind, 1, 0);
        clock.setNow(std::chrono::sys_days{std::chrono::year{2024} / 6 / 15} + std::chrono::hours{10});
    }
    core::SetupRec rec;
    platform::FakeClock clock;
    NullAlarmSink alarms;
    NullMainWindowHooks window;
    NmeaContext ctx;
};

std::string sentence(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string sentence(const char* fmt, ...)
{
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string s = buf;
    AppendNmeaChecksum(s);
    return s;
}

// `cycles` cycles of the six sentences of a ship steaming at 12 kn.
std::string makeMix(int cycles)
{
    std::string out;
    for (int i = 0; i < cycles; ++i) {
        const int sec = i % 86400;
        const int hh = sec / 3600, mm = sec / 60 % 60, ss = sec % 60;
        const double lat = 50.0 + i * 1e-5, lon = 8.0 + i * 1.3e-5;
        const int latD = int(lat), lonD = int(lon);
        const double latM = (lat - latD) * 60, lonM = (lon - lonD) * 60;
        const double cog = std::fmod(45.0 + i * 0.1, 360.0);
        out += sentence("$GPGGA,%02d%02d%02d.00,%02d%08.5f,N,%03d%08.5f,W,2,09,0.9,12.3,M,45.1,M,,", hh, mm, ss, latD,
                        latM, lonD, lonM);
        out += sentence("$GPRMC,%02d%02d%02d.00,A,%02d%08.5f,N,%03d%08.5f,W,12.1,%.1f,150624,1.2,E,D", hh, mm, ss, latD,
                        latM, lonD, lonM, cog);
        out += sentence("$GPVTG,%.1f,T,%.1f,M,12.1,N,22.4,K,D", cog, std::fmod(cog + 358.8, 360.0));
        out += sentence("$HEHDT,%.1f,T", std::fmod(cog + 1.5, 360.0));
        out += sentence("$SDDPT,%.1f,0.4,", 12.0 + (i % 50) * 0.1);
        out += sentence("$WIMWV,%.1f,R,%.1f,N,A", std::fmod(30.0 + i, 360.0), 10.0 + (i % 7));
    }
    return out;
}

// Hands the bytes over in reads of at most 1024 bytes, as PollComPort does.
std::uint32_t feed(NmeaContext& ctx, const std::string& bytes) { return ParseNmeaStream(ctx, 0, bytes); }

void BM_SentenceMix(benchmark::State& state)
{
    Rig rig;
    const std::string mix = makeMix(1000);
    for (auto _ : state) benchmark::DoNotOptimize(feed(rig.ctx, mix));
    state.SetItemsProcessed(state.iterations() * 6000);
    state.SetBytesProcessed(state.iterations() * std::int64_t(mix.size()));
    state.counters["sentences/s"] = benchmark::Counter(double(state.iterations()) * 6000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SentenceMix);

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--callgrind") == 0) {
        const int cycles = argc >= 3 ? std::atoi(argv[2]) : 2000;
        Rig rig;
        const std::string mix = makeMix(cycles);
        feed(rig.ctx, mix);
        std::printf("%d sentences, %zu bytes; own ship %.6f %.6f cog %.1f sog %.1f hdg %.1f depth %.1f\n", cycles * 6,
                    mix.size(), rig.ctx.own.OwnLat, rig.ctx.own.OwnLon, double(rig.ctx.own.OwnCog),
                    double(rig.ctx.own.OwnSog), double(rig.ctx.own.OwnHdg), double(rig.ctx.own.OwnDepth));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
