// nmeafeed: plays a recorded NMEA log into a pseudo terminal, opens the
// slave side as COM1 of the sensor input (through the port map, as the
// program opens its ports), runs the 100 ms input tick and prints the own
// ship after every tick that brought a new fix.
//
//   nmeafeed [--lines N] [--realtime] [--pos GGA|GNS|GLL|RMC]
//            [--cog VTG|RMC] [--depth DPT|DBT] LOGFILE
//
// Comment lines ("#...") are skipped and each line is sent with CR LF.
// Without --pos/--cog/--depth the first kinds found in the log are used.

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/setup_rec.h"
#include "platform/clock.h"
#include "platform/port_map.h"
#include "sensors/com_ports.h"
#include "sensors/hooks.h"
#include "sensors/nmea_context.h"

namespace {

using namespace sensors;

int choiceOf(const std::string& kind)
{
    if (kind == "GNS") return ChoicePosGns;
    if (kind == "GGA") return ChoicePosGga;
    if (kind == "GLL") return ChoicePosGll;
    if (kind == "RMC") return ChoicePosRmc;
    return -1;
}

std::string firstKind(const std::vector<std::string>& lines, std::initializer_list<const char*> kinds)
{
    for (const char* k : kinds)
        for (const auto& l : lines)
            if (l.size() > 6 && l[0] == '$' && l.compare(3, 3, k) == 0) return k;
    return {};
}

int usage()
{
    std::fprintf(stderr,
                 "usage: nmeafeed [--lines N] [--realtime] [--pos GGA|GNS|GLL|RMC] [--cog VTG|RMC]\n"
                 "                [--depth DPT|DBT] LOGFILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int linesPerTick = 10;
    bool realtime = false;
    std::string pos, cog, depth, file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string n;
        if (a == "--lines" && value(n))
            linesPerTick = std::max(1, std::atoi(n.c_str()));
        else if (a == "--realtime")
            realtime = true;
        else if (a == "--pos" && value(pos))
            continue;
        else if (a == "--cog" && value(cog))
            continue;
        else if (a == "--depth" && value(depth))
            continue;
        else if (!a.empty() && a[0] != '-' && file.empty())
            file = a;
        else
            return usage();
    }
    if (file.empty()) return usage();

    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "nmeafeed: cannot read %s\n", file.c_str());
        return 1;
    }
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.pop_back();
        if (!l.empty() && l[0] != '#') lines.push_back(l);
    }
    if (pos.empty()) pos = firstKind(lines, {"GGA", "RMC", "GLL", "GNS"});
    if (cog.empty()) cog = firstKind(lines, {"VTG", "RMC"});
    if (depth.empty()) depth = firstKind(lines, {"DPT", "DBT"});

    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::perror("nmeafeed: openpty");
        return 1;
    }
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    const std::string device = ttyname(slave);

    core::SetupRec rec = core::ClearedSetupRec();
    rec.port_alarm = 255;
    auto slot = [&](int index, int choice) {
        rec.sensor_table.sensor_port[index] = 1;
        rec.sensor_table.sensor_id[index] = std::uint8_t(choice);
    };
    if (choiceOf(pos) >= 0) slot(SlotPosition1, choiceOf(pos));
    if (cog == "VTG") slot(SlotCogSog1, ChoiceCogVtg);
    if (cog == "RMC") slot(SlotCogSog1, ChoiceCogRmc);
    if (depth == "DPT") slot(SlotDepth, ChoiceDepthDpt);
    if (depth == "DBT") slot(SlotDepth, ChoiceDepthDbt);
    slot(SlotHeading1, ChoiceHdgHdt);
    slot(SlotWind, 0);

    platform::FakeClock clock;  // the PC clock is never set by this tool
    NullAlarmSink alarms;
    NullMainWindowHooks window;
    NmeaContext ctx(rec, alarms, window, clock);
    ComPortTable ports(rec);
    platform::PortMap map;
    map.setDevice(1, device);
    ports.usePortMap(map);
    if (!ports.OpenComPort(0)) {
        std::fprintf(stderr, "nmeafeed: cannot open COM1 (%s)\n", device.c_str());
        return 1;
    }
    ports.PortOpenFlags[0] = 1;
    ctx.ports = &ports;
    std::printf("COM1 = %s; position %s, course %s, depth %s\n", device.c_str(), pos.empty() ? "-" : pos.c_str(),
                cog.empty() ? "-" : cog.c_str(), depth.empty() ? "-" : depth.c_str());

    // The master side never blocks: one tick reads at most 1024 bytes, so a
    // fast log queues up here instead of stalling the writer.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::string pending;
    int fixes = 0, tick = 0;
    std::size_t next = 0;
    for (; next < lines.size() || !pending.empty() || ports.ComPortHandle(0)->bytesWaiting() > 0; ++tick) {
        for (int k = 0; k < linesPerTick && next < lines.size(); ++k, ++next) pending += lines[next] + "\r\n";
        if (!pending.empty()) {
            const ssize_t w = ::write(master, pending.data(), pending.size());
            if (w > 0) pending.erase(0, std::size_t(w));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(realtime ? 100 : 2));
        PollInputs(ctx);
        if (ctx.NewSensorData) {
            ctx.NewSensorData = false;
            ++fixes;
            const OwnShip& o = ctx.own;
            std::printf("tick %4d  %11.6f %12.6f  cog %6.1f  sog %5.1f kn  hdg %6.1f  depth %6.1f m  quality %d\n",
                        tick, o.OwnLat, o.OwnLon, double(o.OwnCog), double(o.OwnSog), double(o.OwnHdg),
                        double(o.OwnDepth), int(o.FixQuality));
        }
    }
    const OwnShip& o = ctx.own;
    std::printf("%zu lines, %d ticks with a new fix; own ship %.6f %.6f cog %.1f sog %.1f hdg %.1f depth %.1f\n",
                lines.size(), fixes, o.OwnLat, o.OwnLon, double(o.OwnCog), double(o.OwnSog), double(o.OwnHdg),
                double(o.OwnDepth));
    ctx.ports = nullptr;
    ports.CloseComPorts();
    close(slave);
    close(master);
    return 0;
}
