// Radar targets on the chart of the real skarn3, in its window on a private
// X display with openbox, its alarm sound playing into a PulseAudio server of
// the test's own: TTM sentences of radar 1 and radar 2, one radar on a serial
// line (a pseudo terminal) and the other on a network input (the program's
// TCP client connected to the test's server on the loopback address), and
// the radar cursor of RSD sentences.  Each target is drawn at its bearing and
// range from the radar antenna, the dangerous one raises its CPA alarm and
// the alarm is heard, and the cursor stands at its bearing and range: every
// place checked in the screen's pixels against the point the test computes
// itself with GeographicLib.
//
// The chart's own mapping of positions to pixels is read from AIS targets
// the test sends at known positions: an AIS vessel's triangle pointing north
// is drawn symmetric about its position's meridian, one pointing east about
// its position's parallel, so two of each give the screen's x for a
// longitude and its y for a latitude.
//
// Two ships: one on the default settings (the ship data all zero, so the
// radar antenna is the position sensor's place) and one whose radar antenna
// stands 270 m ahead and 30 m to port of the position sensor, so that the
// pixels tell placing from the antenna from placing from the sensor or the
// conning position.
#include "bridge/support/sound_scene.h"
#include "tests/common/ais_text.h"
#include "tests/common/loopback_port.h"
#include "tests/common/nmea_text.h"
#include "tests/common/target_ring.h"

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Last: the X11 headers' macros clash with names of the headers above.
#include "bridge/support/windowed_bridge.h"

namespace {

int argc = 1;
char name[] = "radar_targets_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

constexpr double kMetresPerNm = 1852.0;

struct Geo {
    double lat = 0;
    double lon = 0;
};

// The point `metres` from `from` on the initial bearing `azimuth` (WGS84).
Geo direct(Geo from, double azimuthDeg, double metres)
{
    Geo to;
    GeographicLib::Geodesic::WGS84().Direct(from.lat, from.lon, azimuthDeg, metres, to.lat, to.lon);
    return to;
}

// The point `forward` metres ahead and `starboard` metres to starboard of
// `from` on the heading `headingDeg`.
Geo shipPoint(Geo from, double headingDeg, double forward, double starboard)
{
    if (forward == 0 && starboard == 0) return from;
    const double bearing = headingDeg + std::atan2(starboard, forward) * 180.0 / M_PI;
    return direct(from, bearing, std::hypot(forward, starboard));
}

double mercatorY(double latDeg) { return std::log(std::tan(M_PI / 4 + latDeg * M_PI / 360.0)); }

// The ship lies in the harbour approach heading west at 2 kn, open water
// ahead (the heading in use is the COG: there is no heading sensor), so
// that a target on a collision course is a danger.
const Geo kFix{47.0 + 39.78 / 60.0, -(122.0 + 24.30 / 60.0)};
constexpr double kHeading = 270.0;

std::string fixSentences()
{
    return voldra_test::withChecksum("$GPGGA,120000.00,4739.7800,N,12224.3000,W,1,08,0.9,10.0,M,,M,,") +
        voldra_test::withChecksum("$GPVTG,270.0,T,,M,2.0,N,3.7,K,A");
}

// A radar's tracked target: number, range NM, true bearing, status, speed,
// course, and the CPA (NM) and TCPA (minutes) the radar computed.
struct RadarTarget {
    int number;
    double rangeNm;
    double bearing;
    char status;
    double speed;
    double course;
    double cpa;
    double tcpa;
    bool dangerous;
};

std::string ttm(const RadarTarget& t)
{
    char body[160];
    std::snprintf(body, sizeof body, "$RATTM,%02d,%.2f,%.1f,T,%.1f,%.1f,T,%.2f,%.1f,N,TGT%d,%c,,120000.00,A", t.number,
                  t.rangeNm, t.bearing, t.speed, t.course, t.cpa, t.tcpa, t.number, t.status);
    return voldra_test::withChecksum(body);
}

// Radar 1's three targets (0.6 to 1.0 NM; the third closes in to 0.1 NM
// within six minutes), radar 2's one, and radar 1's cursor.  (A radar's
// "lost" report of a target it never reported tracked shows nothing.)
const std::vector<RadarTarget> kRadar1 = {
    {1, 0.60, 45.0, 'T', 0.0, 0.0, 0.60, 0.0, false},
    {2, 0.90, 135.0, 'T', 0.0, 0.0, 0.90, 0.0, false},
    {3, 1.00, 250.0, 'T', 3.0, 70.0, 0.10, 6.0, true},
};
const std::vector<RadarTarget> kRadar2 = {{7, 0.80, 205.0, 'T', 0.0, 0.0, 0.80, 0.0, false}};
constexpr double kCursorRange = 0.75, kCursorBearing = 315.0;

std::string rsd()
{
    char body[96];
    std::snprintf(body, sizeof body, "$RARSD,,,,,,,,,%.2f,%.1f,1.5,N,N", kCursorRange, kCursorBearing);
    return voldra_test::withChecksum(body);
}

// The AIS vessels that show the chart's mapping: lying still, two pointing
// north (their x), two pointing east (their y), none of them a danger.
struct AisMark {
    int mmsi;
    double bearing;
    double rangeNm;
    int heading;
};
const AisMark kMarks[] = {
    {257100001, 20.0, 0.70, 0},
    {257100002, 290.0, 0.70, 0},
    {257100003, 160.0, 0.70, 90},
    {257100004, 350.0, 0.80, 90},
};

using voldra_test::changed;
using voldra_test::findRing;
using voldra_test::Ring;

// The centre of the changed pixels of `area` (screen pixels): their mean,
// taken again over those within 30 pixels of it, twice; none when fewer
// than `least` changed.
std::optional<QPointF> changedCentre(const QImage& before, const QImage& after, QRect area, int least)
{
    std::vector<QPoint> points;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (changed(before.pixel(x, y), after.pixel(x, y))) points.emplace_back(x, y);
    if (int(points.size()) < least) return std::nullopt;
    // The median first: a stray change elsewhere weighs nothing.
    std::vector<int> xs, ys;
    for (const QPoint& p : points) {
        xs.push_back(p.x());
        ys.push_back(p.y());
    }
    std::nth_element(xs.begin(), xs.begin() + std::ptrdiff_t(xs.size() / 2), xs.end());
    std::nth_element(ys.begin(), ys.begin() + std::ptrdiff_t(ys.size() / 2), ys.end());
    QPointF c(xs[xs.size() / 2], ys[ys.size() / 2]);
    for (int round = 0; round < 3; ++round) {
        double sx = 0, sy = 0;
        int n = 0;
        for (const QPoint& p : points)
            if (std::abs(p.x() - c.x()) <= 30 && std::abs(p.y() - c.y()) <= 30) {
                sx += p.x();
                sy += p.y();
                ++n;
            }
        if (n < least) return std::nullopt;
        c = QPointF(sx / n, sy / n);
    }
    return c;
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

std::string at(QPointF p)
{
    char text[48];
    std::snprintf(text, sizeof text, "(%.1f, %.1f)", p.x(), p.y());
    return text;
}

// The ship's settings: the ship data, and on which input each radar talks.
struct ShipSettings {
    std::string shipData;          // "[ShipData]" lines
    bool radar1OnNetwork = false;  // radar 1 (and its cursor) on the network input, radar 2 on COM2; else the other way
    // The radar antenna from the position sensor, metres ahead and to
    // starboard, and the conning position likewise.
    double antennaForward = 0, antennaStarboard = 0;
    double conningForward = 0, conningStarboard = 0;
};

struct RadarBridge : bridge_test::WindowedBridge {
    bridge_test::ProgramRig rig;  // its folder only
    QTemporaryDir soundFolder;
    sound_scene::PrivateSoundServer sound{soundFolder.path()};
    Pty com2;
    QTcpServer network;
    QTcpSocket* peer = nullptr;
    // What the test's side sends each second on the serial line and the
    // network, and every two seconds with the position sensor.
    std::string serialSecond, networkSecond, aisEveryTwo;
    QElapsedTimer second, two;

    std::string start(const ShipSettings& ship)
    {
        std::string error;
        if (!desk.ready()) return "no X display with openbox: " + desk.failure();
        if (!bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) return error;
        if (!soundFolder.isValid()) return "no temporary folder";
        if (!sound.start()) return "the sound server did not start: " + sound.serverLog().toStdString();
        pulseServer = sound.address();
        if (!com2.open()) return "no pseudo terminals";
        const quint16 port = voldra_test::loopbackPort();
        if (port == 0 || !network.listen(QHostAddress::LocalHost, port)) return "no loopback port";
        const std::string radar1 = ship.radar1OnNetwork ? "13" : "2";
        const std::string radar2 = ship.radar1OnNetwork ? "2" : "13";
        error = writeSensors(rig.root(), "COM2=" + com2.device + "\n",
                             "port_active_2=1\nport_baud_2=1\nport_active_13=1\ntcp_adr_1=127.0.0.1\ntcp_port_1=" +
                                 std::to_string(port) + "\nsensor_port_12=1\nsensor_port_8=" + radar1 +
                                 "\nsensor_port_10=" + radar1 + "\nsensor_port_9=" + radar2 + "\n",
                             ship.shipData);
        if (!error.empty()) return error;
        fix = fixSentences();
        serve = [this] { serveSide(); };
        second.start();
        two.start();
        error = launch({QStringLiteral("--root"), rig.root(), QStringLiteral("/nosplash")});
        if (!error.empty()) return error;
        if (!wait([&] { return desk.geometry(main).width() == 1280; }, 60000)) return "the window was not maximised";
        // The chart drawn round the ship and the start's alarms acknowledged.
        pause(6000);
        if (!settle()) return "the program ended while starting";
        return {};
    }
    void serveSide()
    {
        if (network.hasPendingConnections()) peer = network.nextPendingConnection();
        if (peer) peer->readAll();
        com2.read();
        if (second.elapsed() >= 1000) {
            second.restart();
            if (!serialSecond.empty()) com2.write(serialSecond);
            if (peer && peer->state() == QAbstractSocket::ConnectedState && !networkSecond.empty()) {
                peer->write(networkSecond.data(), qint64(networkSecond.size()));
                peer->flush();
            }
        }
        if (two.elapsed() >= 2000) {
            two.restart();
            if (!aisEveryTwo.empty()) gps.write(aisEveryTwo);
        }
    }
    // The tool bar's target buttons "A1", "A2" and "Ais" of the maximised
    // window: the middles of their labels on the screen, the row inside a
    // button's frame (grey while the button is down) and the row of their
    // labels (black while the button can be pressed, grey while not).
    static constexpr int kA1 = 843, kA2 = 875, kAis = 908;
    static constexpr int kFrameRow = 28, kLabelRow = 34;
    QElapsedTimer clicked;
    static bool down(const QImage& screen, int x) { return qGray(screen.pixel(x, kFrameRow)) < 185; }
    static bool enabled(const QImage& screen, int x)
    {
        for (int y = kLabelRow - 4; y <= kLabelRow + 4; ++y)
            for (int dx = -8; dx <= 8; ++dx)
                if (qGray(screen.pixel(x + dx, y)) < 60) return true;
        return false;
    }
    // The navigator presses a target button once its data came and it can
    // be pressed (the buttons are enabled by the ten-second tick), then
    // takes the pointer off it, onto the panel; false when it never went down.
    bool press(int x)
    {
        clicked.start();
        bool first = true;
        return wait(
            [&] {
                const QImage screen = desk.grab();
                if (down(screen, x)) return true;
                if (enabled(screen, x) && (first || clicked.elapsed() > 3000)) {
                    first = false;
                    const QPoint origin = desk.origin(main);
                    desk.click(main, QPoint(x, kLabelRow) - origin);
                    desk.move(main, QPoint(1150, 900) - origin);
                    clicked.restart();
                }
                return false;
            },
            60000);
    }
    // The main window's chart: left of the panels, below the tool bar.
    QRect chartArea() { return QRect(desk.origin(main) + QPoint(60, 60), QSize(880, 880)); }
    std::string failed(const std::string& more) { return ended(QStringLiteral("radar_targets_scene.png"), more); }
};

// The chart's mapping of positions to screen pixels, read from the AIS marks.
struct ChartMapping {
    double ax = 0, bx = 0;  // x = ax + bx * longitude
    double ay = 0, by = 0;  // y = ay + by * mercatorY(latitude)
    QPointF pixel(Geo g) const { return {ax + bx * g.lon, ay + by * mercatorY(g.lat)}; }
};

void runScene(const ShipSettings& ship)
{
    if (!sound_scene::soundServerInstalled())
        GTEST_SKIP() << "pulseaudio and parec are not installed (Debian: pulseaudio pulseaudio-utils)";
    RadarBridge b;
    const std::string started = b.start(ship);
    ASSERT_EQ(started, "") << b.failed("");

    // The mapping: each AIS mark sent alone, its triangle's centre read
    // from what its drawing changed.
    std::vector<QPointF> marks;
    for (const AisMark& m : kMarks) {
        const Geo g = direct(kFix, m.bearing, m.rangeNm * kMetresPerNm);
        const QImage before = b.desk.grab();
        b.aisEveryTwo += voldra_test::aisPositionText(m.mmsi, g.lat, g.lon, 0.0, 0.0, m.heading);
        if (marks.empty()) { ASSERT_TRUE(b.press(RadarBridge::kAis)) << b.failed("the Ais button did not go down "); }
        std::optional<QPointF> centre;
        const bool drawn = b.wait(
            [&] {
                centre = changedCentre(before, b.desk.grab(), b.chartArea(), 60);
                return centre.has_value();
            },
            30000);
        ASSERT_TRUE(drawn) << b.failed("AIS vessel " + std::to_string(m.mmsi) + " was not drawn ");
        // Once drawn whole.
        b.pause(1500);
        centre = changedCentre(before, b.desk.grab(), b.chartArea(), 60);
        ASSERT_TRUE(centre.has_value());
        marks.push_back(*centre);
    }
    ChartMapping map;
    {
        const Geo g1 = direct(kFix, kMarks[0].bearing, kMarks[0].rangeNm * kMetresPerNm);
        const Geo g2 = direct(kFix, kMarks[1].bearing, kMarks[1].rangeNm * kMetresPerNm);
        const Geo g3 = direct(kFix, kMarks[2].bearing, kMarks[2].rangeNm * kMetresPerNm);
        const Geo g4 = direct(kFix, kMarks[3].bearing, kMarks[3].rangeNm * kMetresPerNm);
        map.bx = (marks[1].x() - marks[0].x()) / (g2.lon - g1.lon);
        map.ax = marks[0].x() - map.bx * g1.lon;
        map.by = (marks[3].y() - marks[2].y()) / (mercatorY(g4.lat) - mercatorY(g3.lat));
        map.ay = marks[2].y() - map.by * mercatorY(g3.lat);
        // North up, as Mercator draws it: a degree of longitude and a unit
        // of Mercator's y are the same number of pixels.
        ASSERT_GT(map.bx, 0);
        ASSERT_NEAR(-map.by * M_PI / 180.0 / map.bx, 1.0, 0.03)
            << "the AIS marks do not show a north-up Mercator chart: " << at(marks[0]) << at(marks[1]) << at(marks[2])
            << at(marks[3]);
    }
    const double pixelsPerNm = map.bx * (kMetresPerNm / (111320.0 * std::cos(kFix.lat * M_PI / 180.0)));
    std::printf("chart: %.1f pixels per NM, AIS marks at %s %s %s %s\n", pixelsPerNm, at(marks[0]).c_str(),
                at(marks[1]).c_str(), at(marks[2]).c_str(), at(marks[3]).c_str());

    // Where the test puts the radar antenna, and the places that would be
    // taken from the wrong origin.
    const Geo antenna = shipPoint(kFix, kHeading, ship.antennaForward, ship.antennaStarboard);
    const Geo conning = shipPoint(kFix, kHeading, ship.conningForward, ship.conningStarboard);

    // Silence before the radars speak: the start's alarms are acknowledged.
    const QString recording = b.soundFolder.filePath(QStringLiteral("radar.raw"));
    ASSERT_TRUE(b.sound.record(recording)) << b.sound.serverLog().toStdString();
    b.pause(3000);
    ASSERT_LT(alarmlisten::cycles(b.sound.tones(), -1, -1).firstToneS, 0)
        << b.failed("an alarm sounds before the radars report: ");
    const double radarsFrom = b.sound.recordedSeconds();

    // The radars report, each on its own input.
    const QImage before = b.desk.grab();
    std::string radar1, radar2;
    for (const RadarTarget& t : kRadar1) radar1 += ttm(t);
    for (const RadarTarget& t : kRadar2) radar2 += ttm(t);
    radar1 += rsd();
    (ship.radar1OnNetwork ? b.networkSecond : b.serialSecond) = radar1;
    (ship.radar1OnNetwork ? b.serialSecond : b.networkSecond) = radar2;
    ASSERT_TRUE(b.press(RadarBridge::kA1)) << b.failed("the A1 button did not go down ");
    ASSERT_TRUE(b.press(RadarBridge::kA2)) << b.failed("the A2 button did not go down ");

    struct Expected {
        RadarTarget target;
        QPointF pixel;
        QPointF fromSensor;   // placed from the position sensor
        QPointF fromConning;  // placed from the conning position
    };
    std::vector<Expected> expected;
    for (const auto* list : {&kRadar1, &kRadar2})
        for (const RadarTarget& t : *list)
            expected.push_back({t, map.pixel(direct(antenna, t.bearing, t.rangeNm * kMetresPerNm)),
                                map.pixel(direct(kFix, t.bearing, t.rangeNm * kMetresPerNm)),
                                map.pixel(direct(conning, t.bearing, t.rangeNm * kMetresPerNm))});
    const QPointF cursorPixel = map.pixel(direct(antenna, kCursorBearing, kCursorRange * kMetresPerNm));

    // Every target drawn where it belongs, and the cursor.
    std::vector<Ring> rings(expected.size());
    std::optional<QPointF> cursor;
    const bool placed = b.wait(
        [&] {
            const QImage now = b.desk.grab();
            bool all = true;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                rings[i] = findRing(before, now, expected[i].pixel.toPoint(), 30);
                all = all && rings[i].score >= 28 && distance(rings[i].centre, expected[i].pixel) <= 3.0;
            }
            const QRect around(cursorPixel.toPoint() - QPoint(28, 28), QSize(57, 57));
            cursor = changedCentre(before, now, around, 40);
            return all && cursor && distance(*cursor, cursorPixel) <= 3.0;
        },
        45000);
    std::string told;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        char line[200];
        std::snprintf(line, sizeof line,
                      "target %d (%.2f NM %05.1f): expected %s, ring %s scoring %d/32, %.1f px off (from the "
                      "sensor it would be %.1f px off, from the conning position %.1f)\n",
                      e.target.number, e.target.rangeNm, e.target.bearing, at(e.pixel).c_str(),
                      at(rings[i].centre).c_str(), rings[i].score, distance(rings[i].centre, e.pixel),
                      distance(e.fromSensor, e.pixel), distance(e.fromConning, e.pixel));
        told += line;
    }
    told += "cursor: expected " + at(cursorPixel) + ", drawn " + (cursor ? at(*cursor) : std::string("nowhere")) + "\n";
    std::printf("%s", told.c_str());
    EXPECT_TRUE(placed) << b.failed(told);

    // The antenna's offset is what the pixels see: the places from the
    // sensor or the conning position lie well off the tolerance.
    if (ship.antennaForward != 0 || ship.antennaStarboard != 0)
        for (const Expected& e : expected) {
            EXPECT_GT(distance(e.fromSensor, e.pixel), 12.0);
            EXPECT_GT(distance(e.fromConning, e.pixel), 12.0);
        }

    // The dangerous target in the danger colour, the others not.
    {
        const QImage now = b.desk.grab();
        auto ringColour = [&](QPointF c) {
            // The ring's pixel farthest from the chart's colour beneath it.
            QRgb best = 0;
            int most = -1;
            for (int k = 0; k < 32; ++k)
                for (double r = 10.0; r <= 14.0; r += 0.5) {
                    const int x = int(std::lround(c.x() + r * std::cos(k * M_PI / 16.0)));
                    const int y = int(std::lround(c.y() + r * std::sin(k * M_PI / 16.0)));
                    if (!now.valid(x, y)) continue;
                    const QRgb a = before.pixel(x, y), n = now.pixel(x, y);
                    const int d =
                        std::abs(qRed(a) - qRed(n)) + std::abs(qGreen(a) - qGreen(n)) + std::abs(qBlue(a) - qBlue(n));
                    if (d > most) {
                        most = d;
                        best = n;
                    }
                }
            return best;
        };
        const QRgb danger = ringColour(rings[2].centre);
        const QRgb safe = ringColour(rings[0].centre);
        EXPECT_NE(danger & 0xFFFFFF, safe & 0xFFFFFF) << "the dangerous target is drawn in the safe targets' colour";
    }

    // The danger's CPA alarm is heard.
    const bool heard = b.wait(
        [&] {
            const alarmlisten::CycleReport r = alarmlisten::cycles(b.sound.tones(), radarsFrom, -1);
            return r.heard >= 2;
        },
        30000);
    const double firstTone = alarmlisten::cycles(b.sound.tones(), radarsFrom, -1).firstToneS;
    if (firstTone >= 0)
        std::printf("the CPA alarm's first tone %.1f s after the radars began\n", firstTone - radarsFrom);
    EXPECT_TRUE(heard) << b.failed("the dangerous target's CPA alarm is not heard: ");
    b.sound.stopRecording();
}

}  // namespace

// The default settings: every ship dimension 0, the radar antenna at the
// position sensor.  Radar 1 and its cursor on COM2, radar 2 on the network.
TEST(RadarTargetsOnTheChart, OnTheDefaultSettingsEachTargetStandsAtItsBearingAndRangeAndTheDangerIsHeard)
{
    runScene(ShipSettings{});
}

// A 300 m ship whose radar antenna stands 270 m ahead of the position
// sensor and 30 m to port of it, the conning position 30 m ahead of the
// sensor: the targets and the cursor are placed from the antenna.  Radar 1
// and its cursor on the network, radar 2 on COM2.
TEST(RadarTargetsOnTheChart, WithTheAntennaFarFromThePositionSensorTheTargetsArePlacedFromTheAntenna)
{
    ShipSettings ship;
    ship.shipData =
        "boat_length=300\nboat_width=40\ngps_bow1=280\ngps_stbd1=15\nradar_bow1=10\nradar_stbd1=-15\n"
        "conn_bow=250\nconn_stbd=0\n";
    ship.radar1OnNetwork = true;
    ship.antennaForward = 270;
    ship.antennaStarboard = -30;
    ship.conningForward = 30;
    ship.conningStarboard = -15;
    runScene(ship);
}
