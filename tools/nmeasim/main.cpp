// nmeasim: a simulated own ship's sensor sentences, for demos and tests.
//
//   nmeasim [--route LAT,LON;LAT,LON;...] [--speed KN] [--depth M] [--seconds N]
//           [--start UNIXTIME] [--realtime] [-o FILE]
//
// Writes N seconds of sentences (default 600) to standard output or FILE;
// with --realtime, one second's sentences every second.
#include "sensors/nmea_simulator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

int usage()
{
    std::cerr
        << "usage: nmeasim [--route LAT,LON;LAT,LON;...] [--speed KN] [--depth M] [--seconds N] [--start UNIXTIME]"
           " [--realtime] [-o FILE]\n";
    return 2;
}

bool parseRoute(const std::string& text, std::vector<sensors::NmeaSimulator::Waypoint>& route)
{
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ';')) {
        double lat = 0, lon = 0;
        char comma = 0;
        std::stringstream p(item);
        if (!(p >> lat >> comma >> lon) || comma != ',' || lat < -85 || lat > 85 || lon < -180 || lon > 180)
            return false;
        route.push_back({lat, lon});
    }
    return !route.empty();
}

}  // namespace

int main(int argc, char** argv)
{
    sensors::NmeaSimulator::Options opt;
    opt.route = {{47.655, -122.42}, {47.675, -122.42}, {47.675, -122.39}, {47.655, -122.39}};
    long seconds = 600;
    bool realtime = false;
    std::string outPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--route" && hasValue) {
            opt.route.clear();
            if (!parseRoute(argv[++i], opt.route)) return usage();
        } else if (a == "--speed" && hasValue) {
            opt.speedKn = std::atof(argv[++i]);
        } else if (a == "--depth" && hasValue) {
            opt.depthM = std::atof(argv[++i]);
        } else if (a == "--seconds" && hasValue) {
            seconds = std::atol(argv[++i]);
        } else if (a == "--start" && hasValue) {
            opt.startUnix = std::atoll(argv[++i]);
        } else if (a == "--realtime") {
            realtime = true;
        } else if (a == "-o" && hasValue) {
            outPath = argv[++i];
        } else {
            return usage();
        }
    }
    std::ofstream file;
    if (!outPath.empty()) {
        file.open(outPath, std::ios::binary);
        if (!file) {
            std::cerr << "nmeasim: cannot write " << outPath << "\n";
            return 1;
        }
    }
    std::ostream& out = outPath.empty() ? std::cout : file;
    sensors::NmeaSimulator sim(opt);
    for (long s = 0; s < seconds; ++s) {
        for (const auto& line : sim.nextSecond()) out << line;
        out.flush();
        if (realtime) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return out ? 0 : 1;
}
