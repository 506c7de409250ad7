// The route scenes' bridge: skarn3 in its window with the route "Passage"
// monitored from its start, the ship on its first leg, its position sensor
// on COM1 and the route's sentences going out on COM2.
//
// Include it last: the X11 headers' macros clash with names of other
// headers.
#pragma once

#include "bridge/support/program_rig.h"
#include "tests/common/loopback_port.h"
#include "tests/common/nmea_text.h"

#include <QFile>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/support/windowed_bridge.h"

namespace bridge_test {

// A waypoint of a route list ("$PQVRP,9" lines), in degrees (south and
// west negative), its turn radius (the list's default when it has none).
struct ListedWaypoint {
    double lat = 0, lon = 0;
    double turnNm = 0;
    int delay = 0;  // minutes
};

// "ddmm.mmm" or "dddmm.mmm" with its hemisphere, in degrees (south and west negative).
inline double nmeaDegrees(const std::string& field, const std::string& hemisphere)
{
    const double v = std::strtod(field.c_str(), nullptr);
    const double d = std::floor(v / 100.0) + std::fmod(v, 100.0) / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -d : d;
}

// The route in use's waypoints in sailing order as the program wrote them
// when it made the route the route in use ("Data/PrimaryRoute.lst" of the
// program folder `root`); none when there is no list.
inline std::vector<ListedWaypoint> primaryRouteList(const QString& root)
{
    std::vector<ListedWaypoint> points;
    QFile f(root + QStringLiteral("/Data/PrimaryRoute.lst"));
    if (!f.open(QIODevice::ReadOnly)) return points;
    std::istringstream lines(f.readAll().toStdString());
    double defaultTurnNm = 0;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fl;
        std::stringstream fs(line);
        for (std::string x; std::getline(fs, x, ',');) fl.push_back(x);
        if (fl.size() >= 8 && fl[0] == "$PQVRP" && fl[1] == "8")
            defaultTurnNm = std::strtod(fl[7].c_str(), nullptr) * 0.01;
        if (fl.size() < 10 || fl[0] != "$PQVRP" || fl[1] != "9") continue;
        const double turn = std::strtod(fl[7].c_str(), nullptr) * 0.01;
        points.push_back({nmeaDegrees(fl[2], fl[3]), nmeaDegrees(fl[4], fl[5]), turn > 0 ? turn : defaultTurnNm,
                          std::atoi(fl[9].c_str())});
    }
    return points;
}

// The fields of the last whole sentence of that head ("$GPRMB") in `text`
// after `from` (the head first, the checksum left off); none when none came.
inline std::vector<std::string> sentenceFields(const std::string& text, const std::string& head, std::size_t from = 0)
{
    std::size_t at = text.rfind(head + ",");
    std::size_t end = at == std::string::npos ? at : text.find('*', at);
    if (end == std::string::npos && at != std::string::npos && at > 0) {
        at = text.rfind(head + ",", at - 1);  // the last one still coming
        end = at == std::string::npos ? at : text.find('*', at);
    }
    if (end == std::string::npos || at < from) return {};
    std::vector<std::string> fields;
    std::size_t field = at;
    for (std::size_t comma; (comma = text.find(',', field)) < end; field = comma + 1)
        fields.push_back(text.substr(field, comma - field));
    fields.push_back(text.substr(field, end - field));
    return fields;
}

// The conning link's client, on a loopback port of its own: the program
// sends the waypoint panel's values there ("$PQVRW": course to steer, next
// course, distance, time to go, signed cross-track error, ..., and the
// waypoint number of the panel: the turning waypoint's in a turn, else
// the one steered to).
struct ConningTap {
    QTcpSocket socket;
    quint16 port = 0;
    std::string text;  // what came (its last part)

    // The "[NmeaPort]" lines that switch the conning link on, beside the
    // route port's sentences on COM2.
    static std::string nmeaLines()
    {
        return "port_xmit_2=15\nsensor_port_15=1\nconning_ip=1\nconning_broadcast_ip=127.255.255.255\n";
    }
    // The station link's ports (the conning port among them) appended to
    // the folder's "Skarnelo.ini"; the reason when not.
    std::string writePorts(const QString& root)
    {
        port = voldra_test::loopbackPort();
        QFile ini(root + QStringLiteral("/Skarnelo.ini"));
        const std::string link = "[StationLink]\ncommand_port=" + std::to_string(voldra_test::loopbackPort()) +
            "\nftp_port=" + std::to_string(voldra_test::loopbackPort()) + "\nconning_port=" + std::to_string(port) +
            "\npeer_command_port=" + std::to_string(voldra_test::loopbackPort()) +
            "\npeer_ftp_port=" + std::to_string(voldra_test::loopbackPort()) + "\n";
        if (!ini.open(QIODevice::Append) || ini.write(link.data(), qint64(link.size())) != qint64(link.size()))
            return "cannot write the station link's ports";
        return {};
    }
    // Connects when not connected and reads what came.
    void serve()
    {
        if (socket.state() == QAbstractSocket::UnconnectedState) socket.connectToHost(QHostAddress::LocalHost, port);
        text += socket.readAll().toStdString();
        if (text.size() > 200000) text.erase(0, text.size() - 100000);
    }
};

struct RouteBridge : WindowedBridge {
    ProgramRig rig;  // its folder only
    Pty route;
    std::string sent;  // what came out on the route port
    // The screen's picture left beside the test programs when a scene fails.
    QString picture = QStringLiteral("route_scene.png");
    // The program's language file in its folder, as an installation has it
    // (without it every text is the built-in one).
    bool languageFile = false;

    // Up to the waypoint panel of the monitored route; the reason when not.
    std::string start()
    {
        std::string error;
        if (!desk.ready()) return "no X display with openbox";
        if (!makeDemoChartSet(rig.root(), "DEMO", error)) return error;
        if (!route.open()) return "no pseudo terminals";
        error = writeSensors(rig.root(), "COM2=" + route.device + "\n", "port_xmit_2=14\n");
        if (!error.empty()) return error;
        if (languageFile && !QFile::copy(binary("english.lng"), rig.root() + QStringLiteral("/english.lng")))
            return "no english.lng";
        // The ship on the first leg of the route, steaming along it.
        fix = voldra_test::withChecksum("$GPGGA,120000.00,4739.7800,N,12227.6000,W,1,08,0.9,10.0,M,,M,,") +
            voldra_test::withChecksum("$GPVTG,270.0,T,,M,8.0,N,14.8,K,A");
        serve = [this] { sent += route.read(); };
        error = launch({QStringLiteral("--root"), rig.root(), QStringLiteral("/nosplash"),
                        QStringLiteral("--monitor-route"),
                        QStringLiteral("Passage=47.663,-122.46;47.663,-122.48;47.67,-122.50")});
        if (!error.empty()) return error;
        if (!wait([&] { return monitored(); }, 30000))
            return "the route is not monitored: " + sent + p.output.toStdString();
        return {};
    }
    // RMB sentences come again after `from` (an offset in `sent`).
    bool monitored(std::size_t from = 0) const { return sent.find("$GPRMB,", from) != std::string::npos; }
    // The fields of the last whole RMB sentence on the route port (its
    // head "$GPRMB" first, the checksum left off); none when none came
    // after `from` (an offset in `sent`).
    std::vector<std::string> lastRmb(std::size_t from = 0) const
    {
        std::size_t at = sent.rfind("$GPRMB,");
        std::size_t end = at == std::string::npos ? at : sent.find('*', at);
        if (end == std::string::npos && at != std::string::npos && at > 0) {
            at = sent.rfind("$GPRMB,", at - 1);  // the last one still coming
            end = at == std::string::npos ? at : sent.find('*', at);
        }
        if (end == std::string::npos || at < from) return {};
        std::vector<std::string> fields;
        std::size_t field = at;
        for (std::size_t comma; (comma = sent.find(',', field)) < end; field = comma + 1)
            fields.push_back(sent.substr(field, comma - field));
        fields.push_back(sent.substr(field, end - field));
        return fields;
    }
    // The question box standing now, 0 when none.
    Window question() { return desk.shown(pid, QStringLiteral("???")); }
    // What a failed scene tells: the route port's last sentences and the
    // screen's picture while the program runs, else its end and output.
    std::string ended()
    {
        return WindowedBridge::ended(
            picture,
            "the route port's last sentences:\n" + sent.substr(sent.size() > 1500 ? sent.size() - 1500 : 0) + "\n");
    }
};

}  // namespace bridge_test
