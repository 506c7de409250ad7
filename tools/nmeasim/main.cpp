// nmeasim: a simulated own ship's sensor sentences, for demos and tests.
//
//   nmeasim [--route LAT,LON;LAT,LON;...] [--speed KN] [--depth M] [--seconds N]
//           [--start UNIXTIME] [--ais N] [--offset NM [--offset-after S] [--offset-ramp S] [--offset-turn DEG]]
//           [--back-and-forth] [--realtime] [-o FILE | --pty LINK]
//
// Writes N seconds of sentences (default 600) to standard output or FILE
// (with --pty, --seconds 0 writes until the program is stopped);
// with --realtime, one second's sentences every second.  --pty opens a
// pseudo terminal, makes LINK a symbolic link to its serial side (the device
// a program opens as its port) and writes into it in real time.  --ais N
// adds N AIS targets on set courses around the own ship (the first head-on).
// --offset NM steers a track parallel to the route, NM to starboard (negative:
// to port), from S seconds after the start (--offset-after, default 0),
// reached over --offset-ramp seconds (default 0: at once).
// --offset-turn DEG swings the offset round at most DEG degrees a second
// when the course changes, so turns move the position without a jump.
// --back-and-forth sails the route to its last point and back to its first,
// again and again, instead of steering from its last point to its first.
#include "sensors/nmea_simulator.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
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
           " [--ais N] [--offset NM [--offset-after S] [--offset-ramp S] [--offset-turn DEG]] [--back-and-forth]"
           " [--realtime]"
           " [-o FILE | --pty LINK]\n";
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
    std::string outPath, ptyLink;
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
        } else if (a == "--ais" && hasValue) {
            opt.aisTargets = std::atoi(argv[++i]);
            if (opt.aisTargets < 0 || opt.aisTargets > 1000) return usage();
        } else if (a == "--offset" && hasValue) {
            char* end = nullptr;
            opt.offsetNm = std::strtod(argv[++i], &end);
            // A lateral offset beyond 100 NM is no route any more.
            if (end == argv[i] || *end != 0 || !(std::fabs(opt.offsetNm) <= 100.0)) return usage();
        } else if (a == "--offset-after" && hasValue) {
            opt.offsetAfterS = std::atoi(argv[++i]);
            if (opt.offsetAfterS < 0) return usage();
        } else if (a == "--offset-ramp" && hasValue) {
            opt.offsetRampS = std::atoi(argv[++i]);
            if (opt.offsetRampS < 0) return usage();
        } else if (a == "--offset-turn" && hasValue) {
            opt.offsetTurnRate = std::atof(argv[++i]);
            if (!(opt.offsetTurnRate >= 0.0 && opt.offsetTurnRate <= 360.0)) return usage();
        } else if (a == "--back-and-forth") {
            opt.backAndForth = true;
        } else if (a == "--realtime") {
            realtime = true;
        } else if (a == "-o" && hasValue) {
            outPath = argv[++i];
        } else if (a == "--pty" && hasValue) {
            ptyLink = argv[++i];
        } else {
            return usage();
        }
    }
    if (!ptyLink.empty()) {
        if (!outPath.empty()) return usage();
        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            std::perror("nmeasim: openpty");
            return 1;
        }
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        ::unlink(ptyLink.c_str());
        if (::symlink(ttyname(slave), ptyLink.c_str()) != 0) {
            std::perror("nmeasim: symlink");
            return 1;
        }
        std::fprintf(stderr, "nmeasim: %s -> %s\n", ptyLink.c_str(), ttyname(slave));
        sensors::NmeaSimulator sim(opt);
        for (long s = 0; seconds == 0 || s < seconds; ++s) {
            std::string text;
            for (const auto& line : sim.nextSecond()) text += line;
            // Nobody reading yet: the pseudo terminal's queue fills; drop what
            // does not fit rather than stall the clock of the simulation.
            const int flags = fcntl(master, F_GETFL);
            fcntl(master, F_SETFL, flags | O_NONBLOCK);
            if (::write(master, text.data(), text.size()) < 0 && errno != EAGAIN) break;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        ::unlink(ptyLink.c_str());
        close(slave);
        close(master);
        return 0;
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
