// Every sentence the program reads, fed into the built skarn3 on its serial
// lines with a value the scene chooses, and read back where the program
// gives it on to the navigator's other displays and equipment: the conning
// link (the position, course and speed in "$GPRMC" with the time of the fix,
// the heading in "$HEHDT", water speed, depth, water temperature, true wind,
// rate of turn, rudder and speed across the ship in "$PQVRC", the
// autopilot's course, rate of turn and steering mode in "$PQVRX"), a target
// request's answer ("$POAIS": a received AIS vessel's name, call sign,
// destination and distance), the route sentences sent once a received route
// is monitored ("$GPWPL", "$GPRTE", "$GPRMB") and the box a failed AIS
// delivery opens.  Each figure is checked against the one the scene computes
// itself from what it sent (the true wind from the relative wind, the
// heading and the speed; distances and bearings on the WGS 84 ellipsoid).
//
// A sensor takes one sentence of its quantity, so one start serves the
// table with one choice each and a second start the other choices.  The
// sensors of each quantity are paired: the second sensor's sentences (on
// COM2) are the own ship's only while the first sensor (on COM1) is silent,
// so each start first feeds the second sensors alone, then the first ones
// beside them.
#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "tests/common/loopback_port.h"
#include "tests/common/nmea_text.h"
#include "sensors/ais_encoder.h"

#include <GeographicLib/Geodesic.hpp>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

int argc = 1;
char name[] = "sentence_table_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

using voldra_test::withChecksum;

constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerNm = 1852.0;

// The fields of the last complete sentence of that head in `text` ("*hh"
// cut off); empty when none came.
std::vector<std::string> lastFields(const std::string& text, const std::string& head)
{
    std::size_t at = std::string::npos;
    for (std::size_t from = text.size(); from > 0;) {
        const std::size_t found = text.rfind(head, from - 1);
        if (found == std::string::npos) break;
        if (text.find('\n', found) != std::string::npos) {
            at = found;
            break;
        }
        from = found;
    }
    if (at == std::string::npos) return {};
    std::string line = text.substr(at, text.find('\r', at) - at);
    line = line.substr(0, line.find('*'));
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    fields.push_back(line.substr(start));
    return fields;
}

// "" when field `i` of `fields` reads `expected` (a number within `tolerance`
// when `tolerance` is not negative), else what it read.
std::string fieldIs(const std::vector<std::string>& fields, std::size_t i, const std::string& what, double expected,
                    double tolerance)
{
    if (fields.size() <= i) return what + ": nothing came";
    char* end = nullptr;
    const double v = std::strtod(fields[i].c_str(), &end);
    if (end == fields[i].c_str() || std::abs(v - expected) > tolerance)
        return what + " reads " + fields[i] + ", expected " + std::to_string(expected);
    return {};
}
std::string textIs(const std::vector<std::string>& fields, std::size_t i, const std::string& what,
                   const std::string& expected)
{
    if (fields.size() <= i) return what + ": nothing came";
    if (fields[i] != expected) return what + " reads \"" + fields[i] + "\", expected \"" + expected + "\"";
    return {};
}

// One row of the table: the sentence fed on its line, and the check of
// where the program gives its value on ("" when it reads right).
struct Row {
    const char* sentence;
    int line;  // 1 COM1, 2 COM2
    std::string text;
    std::function<std::string()> check;
    // Sent once as its phase begins, not again and again.
    bool once = false;
};

// The built skarn3 on a folder of the scene's: the demo chart set, COM1
// and COM2 as pseudo terminals, the sensors of `sensors` ("[NmeaPort]"
// lines) on them, the conning link on a port of the loopback; and the
// scene's side while it waits: the rows of the phase fed three times a
// second, the conning link and both lines read.
struct TableBridge {
    bridge_test::ProgramRig rig;  // its folder only
    Pty com1, com2;
    QProcess program;
    QString output;
    std::string link, line1, line2;
    QTcpSocket client;
    quint16 conning = 0;
    const std::vector<Row>* feeding = nullptr;
    QElapsedTimer fed;

    ~TableBridge()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }
    // Empty once the program runs and its conning link gives its sentences,
    // else what failed.
    std::string start(const std::string& sensors)
    {
        const QString root = rig.root();
        std::string error;
        if (!bridge_test::makeDemoChartSet(root, "DEMO", error)) return error;
        if (!com1.open() || !com2.open()) return "no pseudo terminals";
        QFile ports(root + QStringLiteral("/ports.ini"));
        if (!ports.open(QIODevice::WriteOnly)) return "cannot write ports.ini";
        ports.write(("[Ports]\nCOM1=" + com1.device + "\nCOM2=" + com2.device + "\n").c_str());
        ports.close();
        const quint16 command = voldra_test::loopbackPort(), ftp = voldra_test::loopbackPort();
        conning = voldra_test::loopbackPort();
        bridge_test::writeIni(root,
                              "[NmeaPort]\nport_active_1=1\nport_baud_1=1\nport_active_2=1\nport_baud_2=1\n" + sensors +
                                  "port_xmit_2=15\nport_alarm=255\nconning_ip=1\nconning_broadcast_ip=127.255.255.255\n"
                                  "[ShipData]\nname=TEST SHIP\nmmsi=257999011\nboat_transducer=2\n"
                                  "[Setup]\ndraught=5\n"
                                  "[MenuSetup]\nchartset_1=1\nsafe_fwd=0\n"
                                  "[StationLink]\ncommand_port=" +
                                  std::to_string(command) + "\nftp_port=" + std::to_string(ftp) +
                                  "\nconning_port=" + std::to_string(conning) + "\n");
        if (!QFile::copy(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/alarm.wav"),
                         root + QStringLiteral("/alarm.wav")))
            return "no alarm.wav";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/skarn3"),
                      {QStringLiteral("--root"), root, QStringLiteral("/nosplash"), QStringLiteral("--unattended")});
        if (!program.waitForStarted(10000)) return "skarn3 did not start";
        fed.start();
        if (!waitFor([&] { return output.contains(QStringLiteral("stage: maximised")); }, 60000))
            return "no start:\n" + output.toStdString();
        if (!waitFor([&] { return link.find("Welcome to TcpSrv") != std::string::npos; }, 30000))
            return "the conning link does not answer\n" + output.toStdString();
        return {};
    }
    bool waitFor(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            program.waitForReadyRead(20);
            output += QString::fromLocal8Bit(program.readAll());
            if (program.state() == QProcess::NotRunning) return false;
            if (feeding && fed.elapsed() >= 330) {
                fed.restart();
                std::string one, two;
                for (const Row& r : *feeding)
                    if (!r.once) (r.line == 1 ? one : two) += r.text;
                com1.write(one);
                com2.write(two);
            }
            line1 += com1.read();
            line2 += com2.read();
            if (client.state() == QAbstractSocket::UnconnectedState)
                client.connectToHost(QHostAddress::LocalHost, conning);
            link += client.readAll().toStdString();
            if (done()) return true;
        }
        return done();
    }
    // Feeds the rows until each reads right (or the time-out), then checks
    // each once more after a while: a figure must stay right while its
    // sentence keeps coming.
    void runPhase(const std::vector<Row>& rows, const char* phase)
    {
        feeding = &rows;
        for (const Row& r : rows)
            if (r.once) (r.line == 1 ? com1 : com2).write(r.text);
        const auto failures = [&] {
            std::string all;
            for (const Row& r : rows)
                if (const std::string e = r.check(); !e.empty()) all += std::string(r.sentence) + ": " + e + "\n";
            return all;
        };
        waitFor([&] { return failures().empty(); }, 40000);
        if (failures().empty()) waitFor([] { return false; }, 1500);
        for (const Row& r : rows) EXPECT_EQ(r.check(), "") << phase << ", " << r.sentence << ": " << r.text;
        feeding = nullptr;
    }
    std::vector<std::string> rmc() const { return lastFields(link, "$GPRMC,"); }
    std::vector<std::string> pqvrc() const { return lastFields(link, "$PQVRC,"); }
    std::vector<std::string> pqvrx() const { return lastFields(link, "$PQVRX,"); }
    std::vector<std::string> hdt() const { return lastFields(link, "$HEHDT,"); }
};

}  // namespace

TEST(SentenceTableProcess, EverySentenceReachesWhatTheNavigatorReads)
{
    TableBridge t;
    // COM1: the first sensor of each pair, the AIS transponder, the depth,
    // the wind, the route and water temperature; COM2: the second sensors
    // and the autopilot.
    ASSERT_EQ(t.start("sensor_port_1=1\nsensor_id_1=1\n"     // position 1: GGA
                      "sensor_port_2=2\nsensor_id_2=2\n"     // position 2: GLL
                      "sensor_port_3=1\nsensor_id_3=10\n"    // course and speed 1: VTG
                      "sensor_port_4=2\nsensor_id_4=11\n"    // course and speed 2: RMC
                      "sensor_port_5=1\nsensor_id_5=20\n"    // heading 1: HDT
                      "sensor_port_6=2\nsensor_id_6=21\n"    // heading 2: OSD
                      "sensor_port_7=1\nsensor_id_7=40\n"    // speed log: VHW
                      "sensor_port_12=1\n"                   // AIS transponder
                      "sensor_port_13=1\nsensor_id_13=31\n"  // depth: DBT
                      "sensor_port_14=1\n"                   // wind
                      "sensor_port_15=1\n"                   // route and water temperature
                      "sensor_port_29=2\n"),                 // autopilot
              "");
    std::string& line1 = t.line1;
    std::string& line2 = t.line2;

    const auto rmc = [&] { return t.rmc(); };
    const auto pqvrc = [&] { return t.pqvrc(); };
    const auto pqvrx = [&] { return t.pqvrx(); };
    const auto hdt = [&] { return t.hdt(); };

    // ---- the second sensors alone --------------------------------------
    const std::vector<Row> second = {
        {"GLL", 2, withChecksum("$GPGLL,4739.5000,N,12225.0000,W,120001.00,A,A"),
         [&] {
             const auto f = rmc();
             std::string e = textIs(f, 3, "latitude", "4739.500");
             if (e.empty()) e = textIs(f, 5, "longitude", "12225.000");
             if (e.empty()) e = textIs(f, 6, "E/W", "W");
             return e;
         }},
        {"RMC", 2, withChecksum("$GPRMC,120001.00,A,4739.5000,N,12225.0000,W,6.5,123.4,011226,,,A"),
         [&] {
             const auto f = rmc();
             std::string e = fieldIs(f, 7, "speed over ground", 6.5, 0.01);
             if (e.empty()) e = fieldIs(f, 8, "course over ground", 123.4, 0.01);
             return e;
         }},
        {"OSD", 2, withChecksum("$INOSD,130.5,A,123.4,P,6.5,P,,,N"),
         [&] { return fieldIs(hdt(), 1, "heading", 130.5, 0.01); }},
        // The autopilot on its port: the course it steers, its rate of turn,
        // its mode and its rudder.
        {"IICTS", 2, withChecksum("$IICTS,212.5"),
         [&] { return fieldIs(pqvrx(), 2, "autopilot course", 212.5, 0.01); }},
        {"PADRT", 2, withChecksum("$PADRT,-8.5"),
         [&] { return fieldIs(pqvrx(), 3, "autopilot rate of turn", -8.5, 0.01); }},
        {"PANZS", 2, withChecksum("$PANZSTA,A,C"), [&] { return textIs(pqvrx(), 6, "steering mode", "C"); }},
        {"PANZR", 2, withChecksum("$PANZRSA,5.5,A,-4.5,A,1.5,2.5"),
         [&] {
             const auto f = pqvrc();
             std::string e = fieldIs(f, 10, "rudder (starboard)", 5.5, 0.01);
             if (e.empty()) e = fieldIs(f, 11, "rudder (port)", -4.5, 0.01);
             if (e.empty()) e = fieldIs(f, 13, "autopilot value 1", 1.5, 0.01);
             if (e.empty()) e = fieldIs(f, 14, "autopilot value 2", 2.5, 0.01);
             return e;
         }},
    };

    // ---- the first sensors beside them ---------------------------------
    const double ownLat = 47 + 40.25 / 60, ownLon = -(122 + 23.75 / 60);
    const double heading = 51.3, sog = 9.2;
    // The relative wind from 045 at 10 kn as the ship heads 051.3 at 9.2 kn:
    // the true wind is the wind felt less the ship's own motion.
    const double windRelDeg = 45.0, windRelMs = 10.0 * 0.5144;
    const double feltFrom = (windRelDeg + heading) * kPi / 180, headingRad = heading * kPi / 180;
    const double wx = std::cos(feltFrom) * windRelMs - std::cos(headingRad) * sog * 0.5144;
    const double wy = std::sin(feltFrom) * windRelMs - std::sin(headingRad) * sog * 0.5144;
    const double trueWindMs = std::hypot(wx, wy);
    const double trueWindFrom = std::fmod(std::atan2(wy, wx) * 180 / kPi + 360, 360);
    // An AIS vessel north-east of the own ship, its distance and bearing on
    // the ellipsoid.
    const double targetLat = 47 + 41.6 / 60, targetLon = -(122 + 20.9 / 60);
    double targetM = 0, targetBearing = 0, backAzimuth = 0;
    GeographicLib::Geodesic::WGS84().Inverse(ownLat, ownLon, targetLat, targetLon, targetM, targetBearing, backAzimuth);
    targetBearing = std::fmod(targetBearing + 360, 360);
    sensors::AisPositionReport vessel;
    vessel.mmsi = 257123456;
    vessel.lat = targetLat;
    vessel.lon = targetLon;
    vessel.cogDeg = 200;
    vessel.sogKn = 0.1;
    sensors::AisStaticReport statics;
    statics.mmsi = vessel.mmsi;
    statics.callSign = "LB7781";
    statics.name = "NORDVAER";
    statics.destination = "SEATTLE HARBOR ISLAND";
    std::string vdm;
    for (const auto& s : sensors::aisSentences(sensors::encodeAisPosition(vessel))) vdm += s;
    for (const auto& s : sensors::aisSentences(sensors::encodeAisStatic(statics), 'B', 3)) vdm += s;
    char polop[64];
    std::snprintf(polop, sizeof polop, "$POLOP,7,X,D,TXT,1.0,X,2.0,X,%.1f",
                  std::fmod(targetBearing - heading + 360, 360));
    const std::vector<Row> first = {
        {"GGA", 1, withChecksum("$GPGGA,120010.00,4740.2500,N,12223.7500,W,1,07,0.9,10.0,M,,M,,"),
         [&] {
             const auto f = rmc();
             std::string e = textIs(f, 3, "latitude", "4740.250");
             if (e.empty()) e = textIs(f, 5, "longitude", "12223.750");
             return e;
         }},
        {"VTG", 1, withChecksum("$GPVTG,047.5,T,,M,9.2,N,17.0,K,A"),
         [&] {
             const auto f = rmc();
             std::string e = fieldIs(f, 7, "speed over ground", sog, 0.01);
             if (e.empty()) e = fieldIs(f, 8, "course over ground", 47.5, 0.01);
             return e;
         }},
        {"HDT", 1, withChecksum("$HEHDT,051.3,T"), [&] { return fieldIs(hdt(), 1, "heading", heading, 0.01); }},
        // The fix's time the navigator's equipment is given is the time of
        // the time sentence while it is fresh.
        {"ZDA", 1, withChecksum("$GPZDA,134502.00,01,12,2026,00,00"),
         [&] { return textIs(rmc(), 1, "time of the fix", "134502"); }},
        // Depth below the keel: below the transducer, less the transducer's
        // depth (2 m), plus the draught (5 m).
        {"DBT", 1, withChecksum("$SDDBT,0.0,f,14.7,M,0.0,F"),
         [&] { return fieldIs(pqvrc(), 4, "depth", 14.7 - 2 + 5, 0.051); }},
        {"VHW", 1, withChecksum("$VWVHW,,T,,M,7.3,N,13.5,K"),
         [&] { return fieldIs(pqvrc(), 3, "speed through water", 7.3, 0.01); }},
        {"MTW", 1, withChecksum("$YXMTW,12.4,C"), [&] { return fieldIs(pqvrc(), 5, "water temperature", 12.4, 0.01); }},
        {"MWV", 1, withChecksum("$WIMWV,045.0,R,10.0,N,A"),
         [&] {
             const auto f = pqvrc();
             std::string e = fieldIs(f, 6, "true wind direction", trueWindFrom, 0.11);
             if (e.empty()) e = fieldIs(f, 7, "true wind speed", trueWindMs, 0.051);
             return e;
         }},
        {"ROT", 1, withChecksum("$TIROT,-12.5,A"), [&] { return fieldIs(pqvrc(), 8, "rate of turn", -12.5, 0.01); }},
        {"RSA", 1, withChecksum("$RARSA,7.5,A,-3.0,A"),
         [&] {
             const auto f = pqvrc();
             std::string e = fieldIs(f, 10, "rudder (starboard)", 7.5, 0.01);
             if (e.empty()) e = fieldIs(f, 11, "rudder (port)", -3.0, 0.01);
             return e;
         }},
        {"VDM", 1, vdm,
         [&] {
             const auto f = lastFields(line1, "$POAIS,");
             std::string e = textIs(f, 3, "the vessel's MMSI", "257123456");
             if (e.empty()) e = textIs(f, 4, "call sign", "LB7781");
             if (e.empty()) e = textIs(f, 5, "name", "NORDVAER");
             if (e.empty()) e = textIs(f, 6, "destination", "SEATTLE HARBOR ");
             if (e.empty()) e = fieldIs(f, 7, "distance", targetM / kMetresPerNm, 0.051);
             return e;
         }},
        {"POLOP", 1, withChecksum(polop),
         [&] { return textIs(lastFields(line1, "$POAIS,"), 1, "request number", " 7"); }},
        // The transponder could not deliver an addressed message: the
        // navigator is told.
        {"ABK", 1, withChecksum("$AIABK,257123456,A,6,1,3"),
         [&] {
             return t.output.contains(QStringLiteral("Send AIS message: to MMSI 257123456 unsuccessful"))
                 ? std::string()
                 : std::string("no box told it");
         },
         true},
    };
    t.runPhase(second, "the second sensors alone");
    t.runPhase(first, "the first sensors");

    // ---- a route received from another navigation device ----------------
    // Three waypoints ahead of the ship and the route through them: built
    // once the route's sentences have stopped for 5 s and monitored at
    // once; the route's sentences the program sends (COM2 has them all)
    // give its waypoints back and steer to the one ahead.
    struct Waypoint {
        const char* lat;
        const char* lon;
        double latDeg, lonDeg;
    };
    const Waypoint waypoints[] = {{"4741.000", "12222.000", 47 + 41.0 / 60, -(122 + 22.0 / 60)},
                                  {"4742.500", "12219.000", 47 + 42.5 / 60, -(122 + 19.0 / 60)},
                                  {"4744.000", "12218.000", 47 + 44.0 / 60, -(122 + 18.0 / 60)}};
    std::vector<Row> routeRows = first;
    std::string wpl;
    for (int i = 0; i < 3; ++i)
        wpl += withChecksum(std::string("$GPWPL,") + waypoints[i].lat + "0,N," + waypoints[i].lon + "0,W," +
                            std::to_string(i + 1));
    routeRows.push_back({"WPL", 1, wpl,
                         [&] {
                             // The route batch: each waypoint as received.
                             for (int i = 0; i < 3; ++i) {
                                 const std::string one = std::string("$GPWPL,") + waypoints[i].lat + ",N," +
                                     waypoints[i].lon + ",W," + std::to_string(i + 1) + "*";
                                 if (line2.find(one) == std::string::npos) return "no " + one + " sent";
                             }
                             return std::string();
                         },
                         true});
    routeRows.push_back({"RTE", 1, withChecksum("$GPRTE,1,1,c,0,1,2,3"),
                         [&] {
                             if (line2.find("$GPRTE,1,1,w,Rt,1,2,3,*") == std::string::npos)
                                 return std::string("no route of the waypoints 1, 2, 3 sent");
                             // Steering to a waypoint of the route: its
                             // place and the distance to it.
                             const auto f = lastFields(line2, "$GPRMB,");
                             if (f.size() < 12) return std::string("no $GPRMB");
                             for (const Waypoint& w : waypoints) {
                                 if (f[6] != w.lat || f[8] != w.lon) continue;
                                 double m = 0, az1 = 0, az2 = 0;
                                 GeographicLib::Geodesic::WGS84().Inverse(ownLat, ownLon, w.latDeg, w.lonDeg, m, az1,
                                                                          az2);
                                 std::string e = fieldIs(f, 10, "distance to the waypoint", m / kMetresPerNm, 0.051);
                                 if (e.empty())
                                     e = fieldIs(f, 11, "bearing to the waypoint", std::fmod(az1 + 360, 360), 0.6);
                                 return e;
                             }
                             return "the waypoint steered to (" + f[6] + " " + f[8] + ") is none received";
                         },
                         true});
    t.runPhase(routeRows, "a received route");
}

namespace {

// The own station's report from the AIS transponder ("!AIVDO").
std::string ownAisReport(std::int32_t mmsi, double cog, double sog, int heading)
{
    sensors::AisPositionReport r;
    r.mmsi = mmsi;
    r.lat = 47.66;
    r.lon = -122.41;
    r.cogDeg = cog;
    r.sogKn = sog;
    r.headingDeg = heading;
    std::string text;
    for (std::string s : sensors::aisSentences(sensors::encodeAisPosition(r))) {
        s = s.substr(0, s.find('*'));
        s.replace(s.find("VDM"), 3, "VDO");
        text += withChecksum(s);
    }
    return text;
}

}  // namespace

// The other choices of each sensor: position from GNS and RMC, course and
// speed from the own AIS report and OSD, heading from the own AIS report
// and VHW, the speed log's VBW and the depth's DPT.
TEST(SentenceTableProcess, TheOtherSentenceChoicesReachWhatTheNavigatorReads)
{
    TableBridge t;
    ASSERT_EQ(t.start("sensor_port_1=1\nsensor_id_1=3\n"     // position 1: RMC
                      "sensor_port_2=2\nsensor_id_2=0\n"     // position 2: GNS
                      "sensor_port_3=1\nsensor_id_3=12\n"    // course and speed 1: OSD
                      "sensor_port_4=2\nsensor_id_4=13\n"    // course and speed 2: own AIS report
                      "sensor_port_5=1\nsensor_id_5=22\n"    // heading 1: VHW
                      "sensor_port_6=2\nsensor_id_6=23\n"    // heading 2: own AIS report
                      "sensor_port_7=1\nsensor_id_7=42\n"    // speed log: VBW
                      "sensor_port_12=2\n"                   // AIS transponder
                      "sensor_port_13=1\nsensor_id_13=30\n"  // depth: DPT
                      ),
              "");
    const std::vector<Row> second = {
        {"GNS", 2, withChecksum("$GNGNS,120001.00,4739.5000,N,12225.0000,W,AA,09,0.9,10.0,,,"),
         [&] {
             const auto f = t.rmc();
             std::string e = textIs(f, 3, "latitude", "4739.500");
             if (e.empty()) e = textIs(f, 5, "longitude", "12225.000");
             return e;
         }},
        {"VDO", 2, ownAisReport(257999011, 200.5, 7.7, 205),
         [&] {
             const auto f = t.rmc();
             std::string e = fieldIs(f, 7, "speed over ground", 7.7, 0.01);
             if (e.empty()) e = fieldIs(f, 8, "course over ground", 200.5, 0.01);
             if (e.empty()) e = fieldIs(t.hdt(), 1, "heading", 205.0, 0.01);
             return e;
         }},
    };
    t.runPhase(second, "the second sensors alone");

    const std::vector<Row> first = {
        {"RMC", 1, withChecksum("$GPRMC,120010.00,A,4740.2500,N,12223.7500,W,0.0,0.0,011226,,,A"),
         [&] {
             const auto f = t.rmc();
             std::string e = textIs(f, 3, "latitude", "4740.250");
             if (e.empty()) e = textIs(f, 5, "longitude", "12223.750");
             return e;
         }},
        {"OSD", 1, withChecksum("$INOSD,0.0,V,033.3,P,5.4,P,,,N"),
         [&] {
             const auto f = t.rmc();
             std::string e = fieldIs(f, 7, "speed over ground", 5.4, 0.01);
             if (e.empty()) e = fieldIs(f, 8, "course over ground", 33.3, 0.01);
             return e;
         }},
        {"VHW", 1, withChecksum("$VWVHW,077.7,T,,M,0.0,N,0.0,K"),
         [&] { return fieldIs(t.hdt(), 1, "heading", 77.7, 0.01); }},
        {"VBW", 1, withChecksum("$VMVBW,6.6,0.4,A,6.9,0.5,A,0.2,A,0.3,A"),
         [&] {
             const auto f = t.pqvrc();
             std::string e = fieldIs(f, 3, "speed through water", 6.6, 0.01);
             if (e.empty()) e = fieldIs(f, 12, "speed athwartships", 0.5, 0.01);
             return e;
         }},
        // Below the transducer less the keel offset, less the transducer's
        // depth (2 m), plus the draught (5 m).
        {"DPT", 1, withChecksum("$SDDPT,11.2,-0.8"),
         [&] { return fieldIs(t.pqvrc(), 4, "depth", 11.2 - 0.8 - 2 + 5, 0.051); }},
    };
    t.runPhase(first, "the first sensors");
}
