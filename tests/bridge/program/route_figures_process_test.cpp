// The figures of the route in use, whichever way it became the route in use,
// in one run of the real skarn3 in its window: the range, bearing and
// cross-track error of the RMB and APB sentences on the route port and the
// waypoint panel's values of the conning link's "$PQVRW" (course to steer,
// distance, time to go, signed cross-track error), each checked against
// the figures the test computes itself on the ellipsoid (GeographicLib's
// rhumb lines) from the ship's position and the route's waypoints, to
// within the rounding the sentences carry.
#include <GeographicLib/Rhumb.hpp>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QTcpSocket>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/loopback_port.h"

// Last: the X11 headers' macros clash with names of the headers above.
#include "bridge/support/route_bridge.h"

namespace {

using bridge_test::sentenceFields;

int argc = 1;
char name[] = "route_figures_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

// Where the navigator clicks inside the main window (1280 x 1005 under
// openbox's frame): the tool bar's "Brg.", "Route" and "+" (scale), and
// the route bar's buttons.
const QPoint kBearingButton{881, 15};
const QPoint kRouteButton{1018, 15};
const QPoint kZoomInButton{423, 15};
const QPoint kR2Button{50, 47};
const QPoint kSwapButton{99, 47};
const QPoint kCopyButton{349, 47};
const QPoint kSelectButton{444, 47};
const QPoint kDrawButton{657, 47};
const QPoint kSarButton{700, 47};
const QPoint kRouteOkButton{744, 47};
// The tool bar's "Tools".
const QPoint kToolsButton{1218, 15};
// Points on the chart, clear of the bars and of the naming dialog that
// opens at a drawn route's first point.
const QPoint kChartPoints[] = {{300, 150}, {500, 220}, {700, 150}};
// The route drawn into the second slot.
const QPoint kSecondPoints[] = {{750, 300}, {900, 350}, {950, 480}};

// The ship where routes are made (the start of the route at start), and
// 0.02' north of it where their figures are read: off every leg but one
// running north or south.
const char* const kShipLat = "4739.7800";
const char* const kCheckLat = "4739.8000";
const char* const kShipLon = "12227.6000";
constexpr double kSog = 8.0;  // knots, as the fix says

constexpr double kMetresPerNm = 1852.0;
// The positions the route list and the sentences carry: thousandths of a
// minute, each axis half of one (0.0005 NM or less) off at most.
constexpr double kPositionHalfStepNm = 0.0005 * std::numbers::sqrt2;

std::string fixAt(const char* lat)
{
    return voldra_test::withChecksum(std::string("$GPGGA,120000.00,") + lat + ",N," + kShipLon +
                                     ",W,1,08,0.9,10.0,M,,M,,") +
        voldra_test::withChecksum("$GPVTG,270.0,T,,M,8.0,N,14.8,K,A");
}

// "ddmm.mmm" or "dddmm.mmm" with its hemisphere, in degrees (south and west negative).
double degrees(const std::string& field, const std::string& hemisphere)
{
    const double v = std::strtod(field.c_str(), nullptr);
    const double d = std::floor(v / 100.0) + std::fmod(v, 100.0) / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -d : d;
}

double fold180(double a)
{
    a = std::fmod(a, 360.0);
    if (a > 180.0) a -= 360.0;
    if (a <= -180.0) a += 360.0;
    return a;
}

double number(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

struct LatLon {
    double lat = 0, lon = 0;
    double turnNm = 0;  // the turn radius at the waypoint (the route's default when it has none)
    int delay = 0;      // minutes
};

bool samePoints(const std::vector<LatLon>& a, const std::vector<LatLon>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].lat != b[i].lat || a[i].lon != b[i].lon) return false;
    return true;
}

// Rhumb-line course (degrees, 0..360) and length (NM) from a to b.
double courseOf(const LatLon& a, const LatLon& b, double* nm = nullptr)
{
    double s = 0, azi = 0;
    GeographicLib::Rhumb::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, s, azi);
    if (nm) *nm = s / 1852.0;
    return std::fmod(azi + 360.0, 360.0);
}

// Where a waypoint's turn starts: how far before the waypoint (NM), and
// by how much that may move with the positions' half step.
struct TurnStart {
    double before = 0;
    double slack = 0;
};

// A turn of radius R through a course change D starts R tan(D/2) before
// the waypoint on the leg into it, unless the waypoint has a delay (the
// ship stops there), is the last of the route, or the turn would start
// before the previous turn ended (no arc: the turn starts at the waypoint).
std::vector<TurnStart> wheelOverDistances(const std::vector<LatLon>& wps, double halfStepNm)
{
    const std::size_t n = wps.size();
    std::vector<TurnStart> starts(n);
    double previousEnd = 0;  // how far after the previous waypoint its turn ended
    for (std::size_t i = 1; i + 1 < n; ++i) {
        double in = 0, out = 0;
        const double cin = courseOf(wps[i - 1], wps[i], &in);
        const double cout = courseOf(wps[i], wps[i + 1], &out);
        const double half = std::fabs(std::remainder(cout - cin, 360.0)) / 2.0 * std::numbers::pi / 180.0;
        const double t = wps[i].turnNm * std::tan(half);
        if (wps[i].delay > 0 || t > in - previousEnd) {
            previousEnd = 0;
            continue;
        }
        // d t / d D = R / (2 cos^2(D/2)); D moves with the ends of both legs.
        const double change = 2 * halfStepNm * (1 / std::max(in, 0.01) + 1 / std::max(out, 0.01));
        starts[i] = {t, wps[i].turnNm / (2 * std::cos(half) * std::cos(half)) * change};
        previousEnd = t;
    }
    return starts;
}

struct Bridge : bridge_test::RouteBridge {
    QTcpSocket conning;
    quint16 conningPort = 0;
    std::string conningText;  // what came on the conning link

    Bridge() { picture = QStringLiteral("route_figures.png"); }

    // Up to the waypoint panel of the route at start ("Passage", from the
    // ship westwards); the conning link on, on loopback ports of its own.
    std::string startWithConning()
    {
        std::string error;
        if (!desk.ready()) return "no X display with openbox";
        if (!bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) return error;
        if (!bridge_test::writeLoopbackTransfer(rig.root(), error)) return error;
        if (!route.open()) return "no pseudo terminals";
        error = writeSensors(rig.root(), "COM2=" + route.device + "\n",
                             "port_xmit_2=15\nsensor_port_15=1\nconning_ip=1\n"
                             "conning_broadcast_ip=127.255.255.255\n");
        if (!error.empty()) return error;
        conningPort = voldra_test::loopbackPort();
        QFile ini(rig.root() + QStringLiteral("/Skarnelo.ini"));
        const std::string link = "[StationLink]\ncommand_port=" + std::to_string(voldra_test::loopbackPort()) +
            "\nftp_port=" + std::to_string(voldra_test::loopbackPort()) +
            "\nconning_port=" + std::to_string(conningPort) +
            "\npeer_command_port=" + std::to_string(voldra_test::loopbackPort()) +
            "\npeer_ftp_port=" + std::to_string(voldra_test::loopbackPort()) + "\n";
        if (!ini.open(QIODevice::Append) || ini.write(link.data(), qint64(link.size())) != qint64(link.size()))
            return "cannot write the station link's ports";
        ini.close();
        fix = fixAt(kShipLat);
        serve = [this] {
            sent += route.read();
            if (conning.state() == QAbstractSocket::UnconnectedState)
                conning.connectToHost(QHostAddress::LocalHost, conningPort);
            conningText += conning.readAll().toStdString();
            // Only the last part is looked at.
            if (conningText.size() > 200000) conningText.erase(0, conningText.size() - 100000);
            if (sent.size() > 400000) sent.erase(0, sent.size() - 200000);
        };
        error = launch({QStringLiteral("--root"), rig.root(), QStringLiteral("/nosplash"),
                        QStringLiteral("--monitor-route"),
                        QStringLiteral("Passage=47.663,-122.46;47.663,-122.48;47.67,-122.50")});
        if (!error.empty()) return error;
        if (!wait([&] { return monitored(); }, 30000))
            return "the route is not monitored: " + sent + p.output.toStdString();
        return {};
    }

    // After an activation: "rejoin the route?" (the ship far off the first
    // leg; its caption without a language file "!") answered Cancel, and
    // what the start told read.
    bool afterActivation()
    {
        if (wait([&] { return desk.shown(pid, QStringLiteral("!")) != 0; }, 4000)) {
            if (!answer(false, QStringLiteral("!"))) return false;
        }
        return settle();
    }

    // The program's window whose title begins so, 0 when none.
    Window titled(const QString& begin)
    {
        for (Window w : desk.shownOf(pid))
            if (desk.titleOf(w).startsWith(begin)) return w;
        return 0;
    }
    // A route drawn point by point and finished with OK: after the first
    // point the naming dialog opens, the next points follow once it stands.
    bool drawRoute(const QPoint* points, int count)
    {
        desk.click(main, points[0]);
        if (!wait([&] { return titled(QStringLiteral("ROUTE")) != 0; }, 10000)) return false;
        pause(700);
        for (int i = 1; i < count; ++i) {
            desk.click(main, points[i]);
            pause(500);
        }
        desk.click(main, kRouteOkButton);
        return true;
    }

    // No route is in use: no RMB comes for two seconds (one comes each
    // second while one is).
    bool left()
    {
        pause(500);
        const std::size_t from = sent.size();
        pause(2000);
        return !monitored(from);
    }

    // The route in use's waypoints as the program wrote them when it made
    // it the route in use ("Data/PrimaryRoute.lst").
    std::vector<LatLon> routeInUse()
    {
        std::vector<LatLon> points;
        QFile f(rig.root() + QStringLiteral("/Data/PrimaryRoute.lst"));
        if (!f.open(QIODevice::ReadOnly)) return points;
        std::istringstream lines(f.readAll().toStdString());
        double defaultTurnNm = 0;  // the settings' radius, which a route without its own takes
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fl;
            std::stringstream fs(line);
            for (std::string x; std::getline(fs, x, ',');) fl.push_back(x);
            if (fl.size() >= 8 && fl[0] == "$PQVRP" && fl[1] == "8") defaultTurnNm = number(fl[7]) * 0.01;
            if (fl.size() < 10 || fl[0] != "$PQVRP" || fl[1] != "9") continue;
            const double turn = number(fl[7]) * 0.01;
            points.push_back({degrees(fl[2], fl[3]), degrees(fl[4], fl[5]), turn > 0 ? turn : defaultTurnNm,
                              std::atoi(fl[9].c_str())});
        }
        return points;
    }

    // The route sentences once they stand still: the ship moved to where
    // the figures are read, and the same RMB, APB and "$PQVRW" two seconds
    // apart (the course to steer comes in steps of 5 degrees).
    bool steady(std::vector<std::string>& rmb, std::vector<std::string>& apb, std::vector<std::string>& vrw)
    {
        const std::size_t mark = sent.size();
        const std::size_t conningMark = conningText.size();
        pause(2000);
        std::vector<std::string> r0, a0, v0;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && p.running()) {
            r0 = sentenceFields(sent, "$GPRMB", mark);
            a0 = sentenceFields(sent, "$GPAPB", mark);
            v0 = sentenceFields(conningText, "$PQVRW", conningMark);
            pause(2200);
            rmb = sentenceFields(sent, "$GPRMB", mark);
            apb = sentenceFields(sent, "$GPAPB", mark);
            vrw = sentenceFields(conningText, "$PQVRW", conningMark);
            if (!rmb.empty() && !apb.empty() && !vrw.empty() && rmb == r0 && apb == a0 && vrw == v0) return true;
        }
        return false;
    }

    // The figures of the route in use with the ship at the reading place,
    // against the test's own; the faults found, empty when none.  The ship
    // goes back to where routes are made afterwards.
    std::string figures(const std::string& row)
    {
        std::ostringstream fault;
        fix = fixAt(kCheckLat);
        std::vector<std::string> rmb, apb, vrw;
        const bool still = steady(rmb, apb, vrw);
        fix = fixAt(kShipLat);
        if (!still)
            return row + ": the route sentences did not stand still (RMB " + (rmb.empty() ? "none" : "came") +
                ", APB " + (apb.empty() ? "none" : "came") + ", $PQVRW " + (vrw.empty() ? "none" : "came") + " of " +
                std::to_string(conningText.size()) + " characters on the conning link): " + ended();
        if (rmb.size() < 14 || apb.size() < 13 || vrw.size() < 12) return row + ": short sentences: " + ended();
        const std::vector<LatLon> wps = routeInUse();
        const int a = std::atoi(rmb[5].c_str()) - 1;  // the waypoint steered to
        if (a < 1 || a >= int(wps.size()))
            return row + ": waypoint " + rmb[5] + " steered to, of a route of " + std::to_string(wps.size());
        const LatLon own{degrees(kCheckLat, "N"), degrees(kShipLon, "W")};
        const LatLon to{degrees(rmb[6], rmb[7]), degrees(rmb[8], rmb[9])};
        const LatLon from = wps[std::size_t(a - 1)];
        const auto& rhumb = GeographicLib::Rhumb::WGS84();
        double there = 0;
        courseOf(wps[std::size_t(a)], to, &there);
        if (there > 2 * kPositionHalfStepNm)
            fault << " the RMB's destination lies " << there << " NM off waypoint " << a + 1 << " of the route list;";
        // The ship steers to the wheel-over point of the waypoint (no
        // wheel-over distance set: the turn starts there).
        double legNm = 0;
        const double course = courseOf(from, to, &legNm);
        const TurnStart turn = wheelOverDistances(wps, kPositionHalfStepNm)[std::size_t(a)];
        const double turnStarts = turn.before;
        LatLon wop = to;
        rhumb.Direct(to.lat, to.lon, course + 180.0, turnStarts * kMetresPerNm, wop.lat, wop.lon);
        double dtg = 0;
        const double cts = courseOf(own, wop, &dtg);
        const double xte = std::sin(fold180(cts - course) * std::numbers::pi / 180.0) * dtg;
        const double ttg = dtg / kSog;
        // Tolerances: the rounding the sentence carries and the positions'
        // half step (at the waypoint steered to, at both ends of its leg,
        // and where the turn starts).
        const double moved = kPositionHalfStepNm + turn.slack;
        const double angleTo = moved / std::max(dtg, 0.01) * 180.0 / std::numbers::pi;
        const double angleLeg = 2 * kPositionHalfStepNm / std::max(legNm, 0.01) * 180.0 / std::numbers::pi;
        const double dtgTol = 0.005 + moved + 1e-6;
        const double ctsTol = 0.05 + angleTo + 1e-6;
        const double xteTol = 0.0005 + moved + dtg * (angleTo + angleLeg) * std::numbers::pi / 180.0 + 1e-6;
        const auto check = [&](const char* what, double shown, double expected, double tol, bool angle = false) {
            const double diff = angle ? fold180(shown - expected) : shown - expected;
            if (!(std::fabs(diff) <= tol))
                fault << " " << what << " " << shown << " (computed " << expected << ", tolerance " << tol << ");";
        };
        const double rmbXte = number(rmb[2]) * (rmb[3] == "L" ? -1.0 : 1.0);
        check("RMB range", number(rmb[10]), dtg, dtgTol);
        check("RMB bearing", number(rmb[11]), cts, ctsTol, true);
        check("RMB cross-track", rmbXte, xte, xteTol);
        const double apbXte = number(apb[3]) * (apb[4] == "L" ? -1.0 : 1.0);
        check("APB cross-track", apbXte, xte, xteTol);
        check("APB leg course", number(apb[8]), course, 0.05 + angleLeg + 1e-6, true);
        check("APB bearing", number(apb[11]), cts, ctsTol, true);
        if (apb[10] != rmb[5]) fault << " APB steers to " << apb[10] << ", RMB to " << rmb[5] << ";";
        // The panel's values: CTS, DTG, TTG (hours) and the signed cross-track error.
        check("panel CTS", number(vrw[1]), cts, ctsTol, true);
        check("panel DTG", number(vrw[3]), dtg, dtgTol);
        check("panel TTG (h)", number(vrw[4]), ttg, moved / kSog + 2e-6);
        check("panel XTE", number(vrw[5]), xte, xteTol);
        std::printf(
            "%-14s to wp %d (turn %.3f NM before it): DTG %.4f NM, CTS %.2f, XTE %+.4f NM, TTG %.4f h,"
            " leg %.2f; RMB %s %s%s %s, APB %s; $PQVRW %s %s %s %s\n",
            row.c_str(), a + 1, turnStarts, dtg, cts, xte, ttg, course, rmb[10].c_str(), rmb[2].c_str(), rmb[3].c_str(),
            rmb[11].c_str(), apb[8].c_str(), vrw[1].c_str(), vrw[3].c_str(), vrw[4].c_str(), vrw[5].c_str());
        std::fflush(stdout);
        // What moving the ship raised is read before the next row's clicks.
        settle();
        const std::string found = fault.str();
        return found.empty() ? std::string() : row + " (to waypoint " + std::to_string(a + 1) + "):" + found;
    }
};

}  // namespace

// Each way the route in use came, one row; the figures read with the ship
// at the same place, 0.02' north of where the routes are made:
// - at start: the route named on the command line;
// - the bearing line's route: "Brg.", a left click anchors the line, a
//   right click elsewhere, Yes to leaving the route in use and Yes to
//   making a route: own ship, anchor, click;
// - drawn: "Draw" (Yes to leaving the route in use), three clicks, OK and
//   Yes to making it the route in use;
// - chosen on the chart: "Select" (Yes to leaving), a click on the drawn
//   route's first waypoint, Yes;
// - chosen in the list: OK on its highlighted entry (the list still
//   stands after the choice on the chart), Yes;
// - the search pattern stored as a route: "SAR", its "Route", Yes to
//   leaving the route in use and Yes to the pattern, asked at once;
// - restored: a route list read by "Load data" on the Data page of
//   "Tools" ("Routes" ticked), then chosen on the chart ("Select", a click
//   on its first waypoint, Yes);
// - received: with no route in use (the route bar closed), WPL and RTE
//   sentences on the route sensor's port;
// - a copy: the received route in use stored ("Copy", Yes) and named;
// - swapped: a route drawn into the second slot, "R1<->R2", Yes to
//   leaving the route in use and Yes to the route swapped in.
TEST(Skarn3RouteFigures, TheRouteInUseIsMonitoredWithTrueFiguresWhicheverWayItCame)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Bridge b;
    const std::string error = b.startWithConning();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(b.settle()) << b.ended();
    std::size_t mark = 0;
    // A harbour's scale (1:50000, eight steps in from the start's): the
    // routes run a few miles.
    for (int step = 0; step < 8; ++step) {
        b.desk.click(b.main, kZoomInButton);
        b.pause(700);
    }
    ASSERT_TRUE(b.settle()) << b.ended();

    EXPECT_EQ(b.figures("at start"), "");
    const std::vector<LatLon> passage = b.routeInUse();

    // The bearing line's route.
    b.desk.click(b.main, kBearingButton);
    b.pause(500);
    b.desk.click(b.main, {300, 400});
    b.pause(500);
    b.desk.click(b.main, {600, 400}, 3);
    ASSERT_TRUE(b.answer(true)) << "no question to leave the route: " << b.ended();
    ASSERT_TRUE(b.answer(true)) << "no question to make a route: " << b.ended();
    mark = b.sent.size();
    ASSERT_TRUE(b.wait([&] { return b.monitored(mark); }, 10000)) << "the line's route is not monitored";
    ASSERT_TRUE(b.afterActivation()) << b.ended();
    // Own ship (as the chart shows it: the fix led by its latency, a few
    // metres at 8 kn), anchor, click.
    const std::vector<LatLon> line = b.routeInUse();
    EXPECT_FALSE(samePoints(line, passage)) << "the route in use did not change";
    ASSERT_EQ(line.size(), 3u);
    double offShip = 0;
    courseOf({degrees(kShipLat, "N"), degrees(kShipLon, "W")}, line[0], &offShip);
    EXPECT_LT(offShip, 0.01) << "the line's route does not start at the ship";
    EXPECT_EQ(b.figures("bearing line"), "");

    // Drawn (the route bar opened with the line's route).
    b.desk.click(b.main, kDrawButton);
    ASSERT_TRUE(b.answer(true)) << b.ended();
    b.pause(1500);
    ASSERT_TRUE(b.drawRoute(kChartPoints, 3)) << "no naming dialog: " << b.ended();
    ASSERT_TRUE(b.answer(true)) << "no question for the drawn route: " << b.ended();
    mark = b.sent.size();
    ASSERT_TRUE(b.wait([&] { return b.monitored(mark); }, 10000)) << "the drawn route is not monitored";
    ASSERT_TRUE(b.afterActivation()) << b.ended();
    const std::vector<LatLon> drawn = b.routeInUse();
    EXPECT_FALSE(samePoints(drawn, line)) << "the route in use did not change";
    EXPECT_EQ(b.figures("drawn"), "");

    // Chosen on the chart: "Select" (Yes to leaving), a click on the drawn
    // route's first waypoint, Yes: the drawn route, read from the records
    // again.
    const auto list = [&] { return b.desk.shown(b.pid, QStringLiteral("Select by name/id")); };
    b.desk.click(b.main, kSelectButton);
    ASSERT_TRUE(b.answer(true)) << b.ended();
    ASSERT_TRUE(b.wait([&] { return list() != 0; }, 10000)) << "no route list: " << b.ended();
    b.pause(700);
    b.desk.click(b.main, kChartPoints[0]);
    ASSERT_TRUE(b.answer(true)) << "no question for the route chosen on the chart: " << b.ended();
    mark = b.sent.size();
    ASSERT_TRUE(b.wait([&] { return b.monitored(mark); }, 10000)) << "the picked route is not monitored";
    ASSERT_TRUE(b.afterActivation()) << b.ended();
    EXPECT_TRUE(samePoints(b.routeInUse(), drawn)) << "the route in use is not the drawn one";
    EXPECT_EQ(b.figures("chart"), "");

    // Chosen in the list: OK on its highlighted entry.  The list may still
    // stand after the choice on the chart; else "Select" (Yes to leaving)
    // opens it.
    Window strip = list();
    if (!strip) {
        b.desk.click(b.main, kSelectButton);
        ASSERT_TRUE(b.answer(true)) << b.ended();
        ASSERT_TRUE(b.wait([&] { return (strip = list()) != 0; }, 10000)) << "no route list: " << b.ended();
    }
    b.pause(700);
    mark = b.sent.size();
    b.desk.click(strip, {b.desk.geometry(strip).width() - 130, 13});  // "OK", left of "Retour"
    if (b.wait([&] { return b.question() != 0; }, 5000)) { ASSERT_TRUE(b.answer(true)) << b.ended(); }
    ASSERT_TRUE(b.wait([&] { return list() == 0; }, 10000)) << "the list stands after its choice: " << b.ended();
    ASSERT_TRUE(b.wait([&] { return b.monitored(mark); }, 10000)) << "the chosen route is not monitored";
    ASSERT_TRUE(b.afterActivation()) << b.ended();
    EXPECT_EQ(b.figures("list"), "");

    // The search pattern stored as a route: "SAR", its "Route", Yes to
    // leaving the route in use and Yes to making the pattern the route in
    // use, asked at once; the warning of its turns read, its naming dialog
    // left unnamed.
    const std::vector<LatLon> listed = b.routeInUse();
    b.desk.click(b.main, kSarButton);
    const Window sar = b.standing(QStringLiteral("S. A. R."), 10000);
    ASSERT_TRUE(sar) << "no search pattern dialog: " << b.ended();
    b.pause(700);
    const QRect sarBox = b.desk.geometry(sar);
    b.desk.click(sar, {sarBox.width() / 8, sarBox.height() - 20});  // "Route"
    ASSERT_TRUE(b.answer(true)) << "no question to leave the route in use: " << b.ended();
    ASSERT_TRUE(b.answer(true)) << "the search pattern is not offered as the route in use: " << b.ended();
    mark = b.sent.size();
    ASSERT_TRUE(b.wait([&] { return b.monitored(mark); }, 10000)) << "the pattern is not monitored: " << b.ended();
    if (const Window warning = b.standing(QStringLiteral("Warning !"), 10000)) {
        b.pause(500);
        b.desk.pressEnter(warning);
        b.wait([&] { return !b.desk.viewable(warning); }, 5000);
    }
    ASSERT_TRUE(b.afterActivation()) << b.ended();
    if (const Window naming = b.titled(QStringLiteral("ROUTE"))) {
        b.desk.press(naming, XK_Escape);
        b.wait([&] { return !b.desk.viewable(naming); }, 5000);
    }
    {
        // The pattern starts at the ship (as the chart shows it) and runs
        // north first.
        const std::vector<LatLon> pattern = b.routeInUse();
        EXPECT_FALSE(samePoints(pattern, listed)) << "the route in use did not change";
        ASSERT_GE(pattern.size(), 3u);
        double offShip = 0;
        courseOf({degrees(kShipLat, "N"), degrees(kShipLon, "W")}, pattern[0], &offShip);
        EXPECT_LT(offShip, 0.01) << "the pattern does not start at the ship";
        EXPECT_NEAR(fold180(courseOf(pattern[0], pattern[1])), 0.0, 0.5) << "the pattern's first leg";
    }
    EXPECT_EQ(b.figures("search pattern"), "");

    // Restored: "Load data" on the Data page of "Tools" reads a route list
    // in the "Data" folder into the records; the Tools window closed,
    // "Select" (Yes to leaving the route in use), a click on the restored
    // route's first waypoint, and Yes.  The route lies where the chart
    // shows open water: its points are placed by the drawn route's
    // clicks (the chart has not moved since).
    const auto at = [&](QPoint px) {
        return LatLon{drawn[0].lat +
                          (px.y() - kChartPoints[0].y()) * (drawn[1].lat - drawn[0].lat) /
                              (kChartPoints[1].y() - kChartPoints[0].y()),
                      drawn[0].lon +
                          (px.x() - kChartPoints[0].x()) * (drawn[2].lon - drawn[0].lon) /
                              (kChartPoints[2].x() - kChartPoints[0].x())};
    };
    const QPoint kRestoredPoints[] = {{250, 450}, {450, 520}, {600, 430}};
    std::vector<LatLon> restoredPoints;
    {
        std::string text = "$PQVRR,0,0,RESTORED\n";
        for (int i = 0; i < 3; ++i) {
            const LatLon g = at(kRestoredPoints[i]);
            // Thousandths of a minute, as a list carries them.
            const double latMin = std::round(g.lat * 60000.0), lonMin = std::round(-g.lon * 60000.0);
            char line[120];
            const auto position = [&](const char* head) {
                std::snprintf(line, sizeof line, "%s,%02d%06.3f,N,%03d%06.3f,W", head, int(latMin / 60000),
                              std::fmod(latMin, 60000.0) / 1000.0, int(lonMin / 60000),
                              std::fmod(lonMin, 60000.0) / 1000.0);
                return std::string(line);
            };
            if (i == 0) text += position("$PQVRP,8") + ",10,20,80\n";
            text += position("$PQVRP,9") + (i == 1 ? ",10,30,80,0,L,N,0\n" : ",10,20,80,0,L,N,0\n");
            restoredPoints.push_back({latMin / 60000.0, -lonMin / 60000.0});
        }
        QFile lst(b.rig.root() + QStringLiteral("/Data/restored.lst"));
        ASSERT_TRUE(lst.open(QIODevice::WriteOnly) &&
                    lst.write(text.data(), qint64(text.size())) == qint64(text.size()));
    }
    // Tools, the Data page, "Load data", "Routes" ticked (it stands unticked
    // after this start), Execute: the file dialog.
    {
        const Window open = b.loadRoutesFile();
        ASSERT_TRUE(open) << "no file asked for: " << b.ended();
        b.pause(700);
        for (const char* c = "restored.lst"; *c; ++c) b.desk.press(open, *c == '.' ? XK_period : XK_a + (*c - 'a'));
        b.desk.press(open, XK_Return);
        ASSERT_TRUE(b.wait([&] { return !b.desk.viewable(open); }, 10000)) << b.ended();
    }
    ASSERT_TRUE(b.answer(true, QStringLiteral("Transfered"))) << "the restore did not end: " << b.ended();
    b.desk.click(b.main, kToolsButton);
    b.pause(500);
    b.desk.click(b.main, kSelectButton);
    ASSERT_TRUE(b.answer(true)) << b.ended();
    ASSERT_TRUE(b.wait([&] { return list() != 0; }, 10000)) << "no route list: " << b.ended();
    b.pause(700);
    b.desk.click(b.main, kRestoredPoints[0]);
    ASSERT_TRUE(b.answer(true)) << "no question for the restored route: " << b.ended();
    mark = b.sent.size();
    ASSERT_TRUE(b.wait([&] { return b.monitored(mark); }, 10000)) << "the restored route is not monitored";
    ASSERT_TRUE(b.afterActivation()) << b.ended();
    {
        const std::vector<LatLon> restored = b.routeInUse();
        ASSERT_EQ(restored.size(), restoredPoints.size()) << "the route in use is not the restored one";
        for (std::size_t i = 0; i < restored.size(); ++i) {
            EXPECT_NEAR(restored[i].lat, restoredPoints[i].lat, 1e-6) << "waypoint " << i + 1;
            EXPECT_NEAR(restored[i].lon, restoredPoints[i].lon, 1e-6) << "waypoint " << i + 1;
        }
        EXPECT_NEAR(restored[1].turnNm, 0.30, 1e-9) << "the restored route's turn radius";
    }
    EXPECT_EQ(b.figures("restored"), "");

    // Received: the route in use left (the route bar closed), then the
    // waypoints and the route come on the route sensor's port (COM1, beside
    // the position): the received route is the route in use without a
    // question.
    b.desk.click(b.main, kRouteButton);
    ASSERT_TRUE(b.answer(true)) << b.ended();
    ASSERT_TRUE(b.left()) << "the route was not left: " << b.ended();
    std::string received;
    for (const char* wpl : {"$GPWPL,4739.650,N,12228.000,W,1", "$GPWPL,4739.500,N,12228.800,W,2",
                            "$GPWPL,4739.900,N,12229.500,W,3", "$GPRTE,1,1,c,SOUTHWEST,1,2,3"})
        received += voldra_test::withChecksum(wpl);
    // Once: each RTE starts the wait for more of the route again.
    b.gps.write(received);
    mark = b.sent.size();
    ASSERT_TRUE(b.wait([&] { return b.monitored(mark); }, 20000)) << "the received route is not monitored";
    ASSERT_TRUE(b.afterActivation()) << b.ended();
    EXPECT_EQ(b.figures("received"), "");
    // The route is the one sent.
    const std::vector<LatLon> wps = b.routeInUse();
    ASSERT_EQ(wps.size(), 3u);
    EXPECT_NEAR(wps[1].lat, degrees("4739.500", "N"), 1e-6);
    EXPECT_NEAR(wps[1].lon, degrees("12228.800", "W"), 1e-6);

    // A copy: the received route in use stored ("Copy", Yes) and named;
    // the copy is the route in use.
    b.desk.click(b.main, kRouteButton);
    b.pause(1500);
    b.desk.click(b.main, kCopyButton);
    ASSERT_TRUE(b.answer(true)) << "no question to store a copy: " << b.ended();
    Window naming = 0;
    ASSERT_TRUE(b.wait([&] { return (naming = b.titled(QStringLiteral("ROUTE"))) != 0; }, 10000))
        << "no naming dialog: " << b.ended();
    b.pause(700);
    for (const char* c = "copy"; *c; ++c) b.desk.press(naming, XStringToKeysym(std::string(1, *c).c_str()));
    b.desk.pressEnter(naming);
    ASSERT_TRUE(b.wait([&] { return !b.desk.viewable(naming); }, 10000)) << b.ended();
    ASSERT_TRUE(b.settle()) << b.ended();
    EXPECT_EQ(b.figures("copy"), "");

    // Swapped: a route drawn into the second slot, then "R1<->R2" (Yes to
    // leaving the route in use) makes it the route in use.
    const std::vector<LatLon> before = b.routeInUse();
    b.desk.click(b.main, kR2Button);
    b.pause(700);
    b.desk.click(b.main, kDrawButton);
    b.pause(1000);
    ASSERT_TRUE(b.drawRoute(kSecondPoints, 3)) << "no naming dialog: " << b.ended();
    b.pause(1500);
    ASSERT_EQ(b.question(), Window(0)) << "a question for the second slot's route: " << b.ended();
    b.desk.click(b.main, kSwapButton);
    ASSERT_TRUE(b.answer(true)) << b.ended();
    // The route swapped in is offered afresh: Yes.
    ASSERT_TRUE(b.answer(true)) << "the route swapped in is not offered: " << b.ended();
    ASSERT_TRUE(b.wait(
        [&] {
            const std::vector<LatLon> now = b.routeInUse();
            return now.size() == 3 && !samePoints(now, before);
        },
        10000))
        << "the second slot's route is not the route in use: " << b.ended();
    ASSERT_TRUE(b.afterActivation()) << b.ended();
    EXPECT_EQ(b.figures("swapped"), "");

    b.p.process.terminate();
    ASSERT_TRUE(b.p.process.waitForFinished(30000)) << b.ended();
}
