// The route scenes' bridge: skarn3 in its window with the route "Passage"
// monitored from its start, the ship on its first leg, its position sensor
// on COM1 and the route's sentences going out on COM2.
//
// Include it last: the X11 headers' macros clash with names of other
// headers.
#pragma once

#include "bridge/support/program_rig.h"
#include "tests/common/nmea_text.h"

#include <QFile>
#include <QString>

#include <string>
#include <vector>

#include "bridge/support/windowed_bridge.h"

namespace bridge_test {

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
