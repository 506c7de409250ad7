// A long run of the radar stream: the simulated radar at full rate (24 rpm,
// 2,048 spokes a turn by default) over TCP into the radar manager, which
// draws every turn into a 1280 x 1024 test view.  Reports, once a minute and
// at the end, the spokes sent and received, the turns skipped, the draw time
// and the resident memory; fails (exit 1) on a lost spoke or when memory
// grows by more than 32 MiB after the first minute.
//
//   radar_stream_soak [--minutes M] [--rpm R] [--spokes N] [--faults]
#include "platform/clock.h"
#include "radar/radar_manager.h"
#include "radar/test_view.h"
#include "tools/radarsim/server.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    double minutes = 10;
    radarsim::ServerOptions options;
    options.port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--minutes" && i + 1 < argc) {
            minutes = std::atof(argv[++i]);
        } else if (a == "--rpm" && i + 1 < argc) {
            options.rpm = std::atof(argv[++i]);
        } else if (a == "--spokes" && i + 1 < argc) {
            options.spokesPerTurn = std::atoi(argv[++i]);
        } else if (a == "--faults") {
            options.split = options.merge = options.garbage = options.greeting = true;
        } else {
            std::fprintf(stderr, "radar_stream_soak: bad argument %s\n", a.c_str());
            return 2;
        }
    }
    radarsim::Server server(options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "radar_stream_soak: %s\n", error.c_str());
        return 1;
    }
    platform::SystemClock clock;
    radar::RadarManager3 manager(".", clock);
    radar::RadarTestView view(QSize(1280, 1024), core::geoPointFromDegrees(54.0, 10.0), 75000);
    view.setManager(&manager);
    view.setAutoRedraw(true);
    manager.SetNetworkSource(true);
    manager.Start(&view, "127.0.0.1", 1, std::to_string(server.port()));

    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(minutes * 60.0);
    double baseline = 0, peak = 0;
    int minute = 0;
    auto report = [&](const char* what) {
        const double rss = residentMiB();
        peak = std::max(peak, rss);
        std::printf("%s %3d min: sent %llu received %llu skipped turns %lld passes %llu draw %lld ms rss %.1f MiB\n",
                    what, minute, static_cast<unsigned long long>(server.packetsSent()),
                    static_cast<unsigned long long>(manager.spokesReceived()),
                    static_cast<long long>(manager.skippedTurns()), static_cast<unsigned long long>(manager.passes()),
                    static_cast<long long>(manager.lastDrawMs()), rss);
        std::fflush(stdout);
        return rss;
    };
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (std::chrono::steady_clock::now() - start >= std::chrono::minutes(minute + 1)) {
            ++minute;
            const double rss = report("   ");
            if (minute == 1) baseline = rss;
        }
    }
    // What is still in the socket buffers arrives once the server is silent.
    server.setSilent(true);
    const auto drain = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (manager.spokesReceived() < server.packetsSent() && std::chrono::steady_clock::now() < drain) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double rss = report("end");
    manager.Stop();
    server.stop();
    const auto lost = static_cast<long long>(server.packetsSent()) - static_cast<long long>(manager.spokesReceived());
    const bool memoryOk = baseline == 0 || peak - baseline <= 32.0;
    std::printf("lost spokes %lld, memory growth after the first minute %.1f MiB: %s\n", lost,
                baseline == 0 ? 0.0 : rss - baseline, lost == 0 && memoryOk ? "ok" : "FAILED");
    return lost == 0 && memoryOk ? 0 : 1;
}
