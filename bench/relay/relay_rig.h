// The relay engine as both relay benchmarks run it in their child process:
// every port on a pseudo-terminal at 38,400 baud, port n to output n % 4 + 1
// with every sentence type passed, TCP outputs on free loopback ports that
// are written to `reportFd` as one line "P1 P2 P3 P4" once the ports are up.
#pragma once

#include "platform/port_map.h"
#include "relay/relay_engine.h"
#include "relay/serial_relay_port.h"

#include <QHostAddress>
#include <QObject>

#include <pty.h>
#include <termios.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace relay_bench {

// Opens `count` raw pseudo-terminals: their master ends and the device names
// of their slave ends (the slaves stay open so the lines live on).  False
// when one cannot be opened.
inline bool openPorts(int count, std::vector<int>& masters, std::vector<std::string>& devices)
{
    for (int i = 0; i < count; ++i) {
        int master = -1, slave = -1;
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        masters.push_back(master);
        devices.emplace_back(name);
    }
    return true;
}

struct RelayRig {
    relay::RelaySettings settings;
    platform::PortMap map;
    std::unique_ptr<relay::RelayEngine> engine;

    RelayRig(const std::vector<std::string>& devices, int reportFd)
    {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const int port = static_cast<int>(i);
            map.setDevice(port + 1, devices[i]);
            settings.setOutput(port, static_cast<std::uint8_t>(port % 4 + 1));
            settings.setBaudIndex(port, 2);
            settings.setFilter(port, 0, true);
        }
        relay::OutputConfig config;
        config.listenAddress = QHostAddress(QHostAddress::LocalHost);
        config.tcpPorts = {0, 0, 0, 0};
        engine = std::make_unique<relay::RelayEngine>(settings, relay::serialPortOpener(map), config);
        relay::RelayEngine* e = engine.get();
        QObject::connect(e, &relay::RelayEngine::portsInitialised, [e, reportFd] {
            char line[64];
            const int n =
                std::snprintf(line, sizeof line, "%u %u %u %u\n", e->outputs().serverPort(1),
                              e->outputs().serverPort(2), e->outputs().serverPort(3), e->outputs().serverPort(4));
            (void)!write(reportFd, line, static_cast<std::size_t>(n));
        });
        engine->start();
    }
};

}  // namespace relay_bench
