// The bridge keyboard's buzzer and the course-change warnings of the route
// monitored, in one run of the real skarn3 in its window with the monitor
// buzzer chosen for the alarm sound and the keyboard relay Dorvik beside it
// (a pseudo terminal standing for the keyboard).  The ship is steered along
// the route's first leg by its position sentences, the warnings come at the
// times to go to the turn that the route port's RMB shows (the range checked
// against the one the test computes on the ellipsoid).  With nothing
// standing the early warning tells the keyboard "A02,60" as it always did;
// while an alarm of a sensor fallen silent waits for acknowledgement the
// last warning leaves the keyboard's buzzer sounding, and the acknowledge
// key then switches it off only once nothing is left to acknowledge.
#include <GeographicLib/Rhumb.hpp>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "keyboard/keyboard_frame.h"
#include "tests/common/nmea_text.h"

// Last: the X11 headers' macros clash with names of the headers above.
#include "bridge/support/route_bridge.h"

namespace {

int argc = 1;
char name[] = "keyboard_buzzer_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

using bridge_test::binary;

// The route: west along the parallel 47.663 N, then north-west to its end.
struct Point {
    double lat, lon;
};
constexpr Point kRoute[] = {{47.663, -122.46}, {47.663, -122.48}, {47.67, -122.50}};
const QString kRouteArgument = QStringLiteral("Turns=47.663,-122.46;47.663,-122.48;47.67,-122.50");
constexpr double kTurnNm = 0.10;  // the route's turn radius ("wp_turn_std" 10)
constexpr double kSog = 20.0;     // knots, as the VTG says
// The warnings' times before the turn (the default choice): early 60 s, last 30 s.
constexpr double kEarlySeconds = 60.0, kLastSeconds = 30.0;

double courseOf(const Point& a, const Point& b)
{
    double s = 0, azi = 0;
    GeographicLib::Rhumb::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, s, azi);
    return std::fmod(azi + 360.0, 360.0);
}

// How far before the second waypoint its turn starts: R tan(D/2).
double turnStartNm()
{
    const double change =
        std::fabs(std::remainder(courseOf(kRoute[1], kRoute[2]) - courseOf(kRoute[0], kRoute[1]), 360.0));
    return kTurnNm * std::tan(change / 2.0 * std::numbers::pi / 180.0);
}

// The point `nm` before the turn on the first leg (east of the waypoint, on its parallel).
Point beforeTurn(double nm)
{
    Point p{};
    GeographicLib::Rhumb::WGS84().Direct(kRoute[1].lat, kRoute[1].lon, courseOf(kRoute[1], kRoute[0]),
                                         (nm + turnStartNm()) * 1852.0, p.lat, p.lon);
    return p;
}

// The distance (NM) from `p` to the waypoint of the turn: the range to the
// turn's start is shorter.
double toWaypoint(const Point& p)
{
    double s = 0, azi = 0;
    GeographicLib::Rhumb::WGS84().Inverse(p.lat, p.lon, kRoute[1].lat, kRoute[1].lon, s, azi);
    return s / 1852.0;
}

// GGA and VTG at `p`, steaming west at kSog; the gyro's HDT and the log's
// VHW with them when `sensors`.
std::string fixAt(const Point& p, bool sensors)
{
    const auto minutes = [](double deg, int width) {
        const double a = std::fabs(deg);
        const int d = int(a);
        char text[32];
        std::snprintf(text, sizeof text, "%0*d%07.4f", width, d, (a - d) * 60.0);
        return std::string(text);
    };
    char speed[64];
    std::snprintf(speed, sizeof speed, "$GPVTG,270.0,T,,M,%.1f,N,%.1f,K,A", kSog, kSog * 1.852);
    std::string text =
        voldra_test::withChecksum("$GPGGA,120000.00," + minutes(p.lat, 2) + (p.lat < 0 ? ",S," : ",N,") +
                                  minutes(p.lon, 3) + (p.lon < 0 ? ",W," : ",E,") + "1,08,0.9,10.0,M,,M,,") +
        voldra_test::withChecksum(speed);
    if (sensors) {
        char log[64];
        std::snprintf(log, sizeof log, "$VWVHW,270.0,T,,M,%.1f,N,%.1f,K", kSog, kSog * 1.852);
        text += voldra_test::withChecksum("$HEHDT,270.0,T") + voldra_test::withChecksum(log);
    }
    return text;
}

struct Bridge : bridge_test::WindowedBridge {
    bridge_test::ProgramRig rig;  // its folder only
    Pty route, autopilot, keyboard;
    std::string sent;   // what came out on the route port
    std::string heard;  // what the keyboard was told
    QProcess relay;

    ~Bridge()
    {
        if (relay.state() != QProcess::NotRunning) {
            relay.kill();
            relay.waitForFinished(5000);
        }
    }

    // The folder: the demo chart; on COM1 the position, COG/SOG, gyro and
    // log, the route sentences out on COM2, the autopilot on COM3 (track
    // control), the keyboard on COM4; the monitor buzzer as the alarm
    // sound, waypoint alarms on, turns of 0.1 NM.
    std::string writeFolder()
    {
        std::string error;
        if (!bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) return error;
        if (!gps.open() || !route.open() || !autopilot.open() || !keyboard.open()) return "no pseudo terminals";
        QFile ports(rig.root() + QStringLiteral("/ports.ini"));
        const std::string portLines = "[Ports]\nCOM1=" + gps.device + "\nCOM2=" + route.device +
            "\nCOM3=" + autopilot.device + "\nCOM4=" + keyboard.device + "\n";
        if (!ports.open(QIODevice::WriteOnly) || ports.write(portLines.c_str()) != qint64(portLines.size()))
            return "cannot write ports.ini";
        ports.close();
        bridge_test::writeIni(rig.root(),
                              "[NmeaPort]\nport_active_1=1\nport_baud_1=1\nsensor_port_1=1\nsensor_id_1=1\n"
                              "sensor_port_3=1\nsensor_id_3=10\nsensor_port_5=1\nsensor_id_5=20\n"
                              "sensor_port_7=1\nsensor_id_7=40\nsensor_port_28=4\nsensor_port_29=3\n"
                              "port_xmit_2=14\nport_alarm=255\n"
                              "[ShipData]\nname=TEST SHIP\nmmsi=257999013\nalarm_type=1\n"
                              "[Setup]\nwp_turn_std=10\nwp_index_std=20\n"
                              "[MenuSetup]\nchartset_1=1\nsafe_fwd=0\nalarm_wp=1\nwp_wol=0\n");
        QFile relayIni(rig.root() + QStringLiteral("/Dorvik.ini"));
        if (!relayIni.open(QIODevice::WriteOnly) || relayIni.write("[DATA]\r\nPort=4\r\n") < 0)
            return "cannot write Dorvik.ini";
        return {};
    }

    // The keyboard relay on the keyboard's port, the keyboard answering its
    // question; the reason when not.
    std::string startRelay(const QString& configFolder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
        relay.setProcessEnvironment(env);
        relay.setProcessChannelMode(QProcess::MergedChannels);
        relay.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        relay.start(binary("Dorvik"), {QStringLiteral("--root"), rig.root()});
        if (!relay.waitForStarted(10000)) return "Dorvik did not start";
        const std::string hello = keyboard::frameText("A00");
        if (!bridge_test::waitUntil(
                [&] {
                    heard += keyboard.read();
                    return heard.find(hello) != std::string::npos;
                },
                30000))
            return "the relay did not ask for the keyboard: " + relay.readAll().toStdString();
        keyboard.write(hello);
        return {};
    }

    // The keyboard's acknowledge key, after the navigator's pause; what the
    // keyboard is told from then on is read afresh.
    void acknowledgeKey()
    {
        pause(1500);
        heard += keyboard.read();
        heard.clear();
        keyboard.write(keyboard::frameText("14,0"));
    }
    bool told(const std::string& text, int ms)
    {
        return wait([&] { return heard.find(keyboard::frameText(text)) != std::string::npos; }, ms);
    }
    bool toldNow(const std::string& text) const { return heard.find(keyboard::frameText(text)) != std::string::npos; }
    // The keyboard's buzzer was told on last.
    bool buzzerOn() const
    {
        const std::size_t on = heard.rfind(keyboard::frameText("A02,57"));
        const std::size_t off = heard.rfind(keyboard::frameText("A02,60"));
        return on != std::string::npos && (off == std::string::npos || on > off);
    }
    // The navigator acknowledges with the key what the start told (the
    // chart's caution areas ahead) until the buzzer is off; false when it
    // stays on.
    bool settle()
    {
        for (int i = 0; i < 10; ++i) {
            pause(3000);
            if (!buzzerOn()) return true;
            acknowledgeKey();
            wait([&] { return heard.find(std::string(1, keyboard::kStx) + "A02,") != std::string::npos; }, 10000);
        }
        return false;
    }

    // The RMB's range to the turn once one came after `from` steering to
    // waypoint 2 with a range within [low, high] NM; -1 when none came.
    double rangeToTurn(std::size_t from, double low, double high, int ms = 30000)
    {
        double range = -1;
        wait(
            [&] {
                const std::vector<std::string> rmb = bridge_test::sentenceFields(sent, "$GPRMB", from);
                if (rmb.size() < 11 || rmb[5] != "2") return false;
                const double r = std::strtod(rmb[10].c_str(), nullptr);
                if (r < low || r > high) return false;
                range = r;
                return true;
            },
            ms);
        return range;
    }

    std::string ended()
    {
        const std::string relayState = relay.state() == QProcess::Running ? "" : "the relay ended; ";
        return WindowedBridge::ended(QStringLiteral("keyboard_buzzer.png"),
                                     relayState + "the keyboard heard \"" + heard +
                                         "\"; the route port's last sentences:\n" +
                                         sent.substr(sent.size() > 1500 ? sent.size() - 1500 : 0) + "\n");
    }
};

// The navigator first acknowledges with the keyboard's key what the start
// told (the chart's caution areas ahead).  The ship comes to the early
// warning of the turn with nothing standing:
// the keyboard is told "A02,60", as ever.  The navigator acknowledges the
// warning with the keyboard's key.  The gyro and the log fall silent: their
// alarms sound on the keyboard's buzzer ("A02,57").  The ship comes to the
// last warning while both wait: the keyboard is never told "A02,60".  The
// key acknowledges one alarm: the buzzer is told on again, never off; the
// key again: nothing sounds any more and the buzzer is switched off.
TEST(KeyboardBuzzer, TheCourseChangeWarningLeavesTheBuzzerSoundingWhileAnAlarmWaits)
{
    Bridge b;
    if (!b.desk.ready()) GTEST_SKIP() << "no X display with openbox";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    ASSERT_EQ(b.writeFolder(), "");
    // A mailbox of the scene's own between the relay and the program.
    const QString mailbox = QStringLiteral("kelvo-buzzer-test-%1").arg(::getpid());
    qputenv("KELVO_MAILBOX", mailbox.toLocal8Bit());
    struct MailboxGone {
        QString name;
        ~MailboxGone()
        {
            ::shm_unlink(("/" + name).toLocal8Bit().constData());
            ::unlink(("/dev/shm/" + name + ".lock").toLocal8Bit().constData());
        }
    } gone{mailbox};
    ASSERT_EQ(b.startRelay(scratch.path()), "");

    // The ship at the route's start, well before any warning (146 s to go).
    b.fix = fixAt(kRoute[0], true);
    b.serve = [&] {
        b.sent += b.route.read();
        b.autopilot.drain();
        b.heard += b.keyboard.read();
    };
    ASSERT_EQ(b.launch({QStringLiteral("--root"), b.rig.root(), QStringLiteral("/nosplash"),
                        QStringLiteral("--monitor-route"), kRouteArgument}),
              "")
        << b.ended();
    ASSERT_TRUE(b.wait([&] { return bridge_test::sentenceFields(b.sent, "$GPRMB", 0).size() >= 11; }, 60000))
        << "the route is not monitored: " << b.ended();
    ASSERT_TRUE(b.settle()) << "the buzzer stays on: " << b.ended();

    // Early warning, nothing standing: 45 s to the turn.
    const double earlyNm = 45.0 / 3600.0 * kSog;
    std::size_t from = b.sent.size();
    b.heard.clear();
    b.fix = fixAt(beforeTurn(earlyNm), true);
    const double early = b.rangeToTurn(from, kLastSeconds / 3600.0 * kSog, kEarlySeconds / 3600.0 * kSog);
    ASSERT_GE(early, 0) << "no RMB within the early warning's time to go: " << b.ended();
    EXPECT_LE(early, toWaypoint(beforeTurn(earlyNm)) + 0.005) << "the RMB's range to the turn";
    EXPECT_TRUE(b.told("A02,60", 10000)) << "the early warning did not tell the keyboard: " << b.ended();
    EXPECT_FALSE(b.toldNow("A02,57")) << b.ended();
    // The navigator acknowledges the warning; with nothing sounding the key
    // tells the keyboard "A02,60" first.
    b.acknowledgeKey();
    ASSERT_TRUE(b.told("A02,60", 10000)) << "the acknowledge key was not taken: " << b.ended();

    // The gyro and the log fall silent: both alarms sound on the keyboard's buzzer.
    b.pause(1500);
    b.heard.clear();
    b.fix = fixAt(beforeTurn(earlyNm), false);
    ASSERT_TRUE(b.told("A02,57", 60000)) << "no buzzer for the lost gyro and log: " << b.ended();

    // Last warning while they wait: 15 s to the turn.
    const double lastNm = 15.0 / 3600.0 * kSog;
    from = b.sent.size();
    b.heard.clear();
    b.fix = fixAt(beforeTurn(lastNm), false);
    const double last = b.rangeToTurn(from, 0.0, kLastSeconds / 3600.0 * kSog);
    ASSERT_GE(last, 0) << "no RMB within the last warning's time to go: " << b.ended();
    EXPECT_LE(last, toWaypoint(beforeTurn(lastNm)) + 0.005) << "the RMB's range to the turn";
    b.pause(4000);
    EXPECT_FALSE(b.toldNow("A02,60")) << "the course-change warning silenced the buzzer with alarms waiting: "
                                      << b.ended();

    // The key acknowledges the older alarm: the other one still waits.
    b.acknowledgeKey();
    EXPECT_TRUE(b.told("A02,57", 10000)) << "the buzzer was not told on again with an alarm waiting: " << b.ended();
    b.pause(1500);
    EXPECT_FALSE(b.toldNow("A02,60")) << "the buzzer went off with an alarm waiting: " << b.ended();
    // And the other: nothing sounds.
    b.acknowledgeKey();
    EXPECT_TRUE(b.told("A02,60", 10000)) << "the buzzer stayed on with nothing to acknowledge: " << b.ended();
    b.pause(2000);
    EXPECT_FALSE(b.toldNow("A02,57")) << "the buzzer came on with nothing waiting: " << b.ended();

    ::kill(pid_t(b.pid), SIGTERM);
    EXPECT_TRUE(b.p.process.waitForFinished(30000));
    b.relay.terminate();
    b.relay.waitForFinished(10000);
}

}  // namespace
