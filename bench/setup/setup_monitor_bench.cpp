// Cost of the setup program's port monitor.
//
//   BM_MonitorTick: one tick with all 12 COM ports open on pseudo terminals,
//   each fed the bytes of 100 ms at 38,400 baud (384 bytes of position,
//   course, heading, depth and wind sentences) before the tick; the target
//   is under 2 ms a tick.
//   BM_Decoder: sentences per second through the decoder with every sensor
//   row configured on the source; the target is above 1 million a second.
#include "setup/port_monitor.h"
#include "setup/port_settings.h"
#include "setup/received_panel.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Measures the port monitor at two levels: whole ticks that read from pseudo-terminals, and the
// decoder alone, fed from memory. Both use the same six checksummed sentences and the same sensor
// table, so the sentences and the configured rows match. Set-up and the first tick stay outside
// the timed loops. Port numbers in the settings count from 1, while monitor and decoder sources
// count from 0, so port 2 goes with source 1.
std::string Nmea(const std::string& body)
{
    unsigned sum = 0;
    for (std::size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return body + tail;
}

// Built once and then shared. One mix is 257 bytes long, checksums and line ends included.
const std::string& Mix()
{
    static const std::string mix = Nmea("$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,") +
        Nmea("$GPRMC,123519.00,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W") +
        Nmea("$GPVTG,084.4,T,081.3,M,022.4,N,041.5,K") + Nmea("$HEHDT,084.1,T") + Nmea("$SDDPT,25.4,0.0") +
        Nmea("$WIMWV,040.0,R,12.0,N,A");
    return mix;
}

// Each pair is a row of the sensor table and the sensor id stored there; all the rows get the same
// port, counted from 1.
void Configure(core::SetupRec& rec, int port)
{
    rec.port_alarm = setup::kNoAlarmPort;
    const int slotCodes[][2] = {{0, 1}, {1, 3}, {2, 10}, {3, 11}, {4, 20}, {12, 30}, {13, 0}};
    for (const auto& s : slotCodes) {
        rec.sensor_table.sensor_port[s[0]] = static_cast<std::uint8_t>(port);
        rec.sensor_table.sensor_id[s[0]] = static_cast<std::uint8_t>(s[1]);
    }
}

// Owns the master end and closes it on destruction, so a copy would close it twice. `slave` stays
// empty if any step fails, which is what the caller tests. The master is non-blocking, so writing
// to a full line gives EAGAIN instead of hanging the benchmark.
struct Pty {
    int master = -1;
    std::string slave;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        char name[128];
        if (ptsname_r(master, name, sizeof name) == 0) slave = name;
    }
    ~Pty()
    {
        if (master >= 0) ::close(master);
    }
};

void BM_MonitorTick(benchmark::State& state)
{
    core::SetupRec rec{};
    Configure(rec, 2);
    for (int n = 0; n < core::kSerialPorts; ++n) rec.port_baud[n] = core::kBaud38400;
    // Declared before the monitor and so destroyed after it; the lines outlive their user.
    std::array<Pty, core::kSerialPorts> ptys;
    platform::PortMap map;
    for (int n = 0; n < core::kSerialPorts; ++n) {
        if (ptys[std::size_t(n)].slave.empty()) {
            state.SkipWithError("no pseudo terminal");
            return;
        }
        map.setDevice(n + 1, ptys[std::size_t(n)].slave);
    }
    setup::ReceivedPanel panel;
    setup::PortMonitor monitor(rec, map, panel);
    monitor.decoder().setSelectedSource(1);
    // An untimed first tick, after which every port must be open, so the cost of opening stays out
    // of the result.
    monitor.Tick();
    for (int n = 0; n < core::kSerialPorts; ++n) {
        if (!monitor.portOpen(n)) {
            state.SkipWithError("a port did not open");
            return;
        }
    }
    // 100 ms at 38,400 baud: 384 bytes a port.
    std::string chunk;
    while (chunk.size() < 384) chunk += Mix();
    std::size_t offset = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Cuts 384 bytes from a ring of two mixes, 514 bytes. At offset 384 that is the last 130
        // bytes plus the first 254, and the next offset is 254. The stream thus runs on unbroken,
        // with sentences split between ticks as on a real line.
        const std::string part =
            chunk.substr(offset, 384) + chunk.substr(0, offset + 384 > chunk.size() ? offset + 384 - chunk.size() : 0);
        offset = (offset + 384) % chunk.size();
        for (Pty& p : ptys)
            if (::write(p.master, part.data(), part.size()) < 0 && errno != EAGAIN) state.SkipWithError("write");
        state.ResumeTiming();
        monitor.Tick();
        bytes += 384 * core::kSerialPorts;
    }
    state.SetBytesProcessed(bytes);
    state.counters["row_lit"] = monitor.decoder().counters()[0] > 0 ? 1 : 0;
}
BENCHMARK(BM_MonitorTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Decoder(benchmark::State& state)
{
    core::SetupRec rec{};
    Configure(rec, 3);
    rec.port_baud[2] = core::kBaud4800;
    setup::ReceivedPanel panel;
    setup::MonitorDecoder decoder(rec);
    decoder.setSink(&panel);
    decoder.setSelectedSource(2);
    std::string block;
    while (block.size() + Mix().size() <= setup::MonitorDecoder::kMaxRead) block += Mix();
    const std::uint64_t start = decoder.sentencesDecoded();
    for (auto _ : state) {
        // The decoder works on its own receive buffer, so it is filled anew for each pass, and the
        // copy is part of the measured time.
        std::memcpy(decoder.receiveBuffer(2), block.data(), block.size());
        benchmark::DoNotOptimize(decoder.ProcessComData(2, static_cast<int>(block.size())));
    }
    state.counters["sentences/s"] =
        benchmark::Counter(double(decoder.sentencesDecoded() - start), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(block.size()));
}
BENCHMARK(BM_Decoder);

}  // namespace

BENCHMARK_MAIN();
