// A stored route made the route in use with the ship miles off it, in one
// run of the real skarn3 in its window: picked reversed ("Select", its list's
// "Retour") with the ship three miles abeam the route's first turn, heading
// along the reversed route, then picked forward from the same place with
// the heading mirrored.  Each time the monitor must steer to the waypoint
// ahead along its leg, not start in the turn of a waypoint three miles off:
// the waypoint the panel shows (the conning link's "$PQVRW"), the waypoint
// steered to and the range, bearing and cross-track error of the RMB and APB
// sentences and the panel's course to steer, distance, cross-track error and
// next course, each checked against the test's own figures on the ellipsoid
// (GeographicLib's rhumb lines) for the order the route is sailed in; and
// the question to rejoin the route comes either way.
#include <GeographicLib/Rhumb.hpp>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

// Last: the X11 headers' macros clash with names of the headers above.
#include "bridge/support/route_bridge.h"

namespace {

int argc = 1;
char name[] = "reversed_route_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

using bridge_test::ListedWaypoint;
using bridge_test::nmeaDegrees;
using bridge_test::sentenceFields;

// The tool bar's "Route" and the route bar's "Select" in the main window
// (1280 x 1005 under openbox's frame).
const QPoint kRouteButton{1018, 15};
const QPoint kSelectButton{444, 47};

// The route stored at start (and monitored forward from its first point):
// west along 47.663 N, then west-north-west.
const char* const kPassage = "Passage=47.663,-122.46;47.663,-122.48;47.67,-122.50";
const ListedWaypoint kStored[] = {{47.663, -122.46}, {47.663, -122.48}, {47.67, -122.50}};

// Where the ship starts (the route's first point) and where the routes are
// picked: three miles south of the turning waypoint (47.663 N, 122.48 W)
// and 0.1' west of its meridian.  There the turning waypoint lies abaft the
// beam of the leg into it whichever way the route is sailed (the ship is
// past it), and the waypoint after it lies ahead.
const char* const kStartLat = "4739.7800";
const char* const kStartLon = "12227.6000";
const char* const kOffLat = "4736.7800";
const char* const kOffLon = "12228.9000";
constexpr double kSog = 8.0;

constexpr double kPositionHalfStepNm = 0.0005 * std::numbers::sqrt2;

std::string fixAt(const char* lat, const char* lon, double cog)
{
    char vtg[80];
    std::snprintf(vtg, sizeof vtg, "$GPVTG,%05.1f,T,,M,%.1f,N,%.1f,K,A", cog, kSog, kSog * 1.852);
    return voldra_test::withChecksum(std::string("$GPGGA,120000.00,") + lat + ",N," + lon + ",W,1,08,0.9,10.0,M,,M,,") +
        voldra_test::withChecksum(vtg);
}

double fold180(double a)
{
    a = std::fmod(a, 360.0);
    if (a > 180.0) a -= 360.0;
    if (a <= -180.0) a += 360.0;
    return a;
}

double number(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

// Rhumb-line course (degrees, 0..360) and length (NM) from a to b.
double courseOf(const ListedWaypoint& a, const ListedWaypoint& b, double* nm = nullptr)
{
    double s = 0, azi = 0;
    GeographicLib::Rhumb::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, s, azi);
    if (nm) *nm = s / 1852.0;
    return std::fmod(azi + 360.0, 360.0);
}

struct Bridge : bridge_test::RouteBridge {
    bridge_test::ConningTap conning;

    Bridge() { picture = QStringLiteral("reversed_route.png"); }

    // Up to the waypoint panel of "Passage", monitored from its start.
    std::string startWithConning()
    {
        std::string error;
        if (!desk.ready()) return "no X display with openbox";
        if (!bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) return error;
        if (!bridge_test::writeLoopbackTransfer(rig.root(), error)) return error;
        if (!route.open()) return "no pseudo terminals";
        error = writeSensors(rig.root(), "COM2=" + route.device + "\n", bridge_test::ConningTap::nmeaLines());
        if (!error.empty()) return error;
        error = conning.writePorts(rig.root());
        if (!error.empty()) return error;
        fix = fixAt(kStartLat, kStartLon, 270.0);
        serve = [this] {
            sent += route.read();
            if (sent.size() > 400000) sent.erase(0, sent.size() - 200000);
            conning.serve();
        };
        error = launch({QStringLiteral("--root"), rig.root(), QStringLiteral("/nosplash"),
                        QStringLiteral("--monitor-route"), QString::fromLatin1(kPassage)});
        if (!error.empty()) return error;
        if (!wait([&] { return monitored(); }, 30000))
            return "the route is not monitored: " + sent + p.output.toStdString();
        return {};
    }

    // "Select" (Yes to leaving the route in use), the route list's only
    // entry taken forward ("OK") or reversed ("Retour"), Yes to making it
    // the route in use; then whether the question to rejoin the route came
    // (its caption without a language file "!"), answered Cancel.  The
    // reason when a step failed.
    std::string pick(bool reversed, bool& rejoinAsked)
    {
        desk.click(main, kSelectButton);
        if (!answer(true)) return "no question to leave the route in use: " + ended();
        Window strip = 0;
        if (!wait([&] { return (strip = desk.shown(pid, QStringLiteral("Select by name/id"))) != 0; }, 10000))
            return "no route list: " + ended();
        pause(700);
        const int width = desk.geometry(strip).width();
        const std::size_t mark = sent.size();
        desk.click(strip, {reversed ? width - 45 : width - 130, 13});  // "Retour" right of "OK"
        if (!answer(true)) return "no question to make the route the route in use: " + ended();
        if (!wait([&] { return monitored(mark); }, 10000)) return "the picked route is not monitored: " + ended();
        rejoinAsked = wait([&] { return desk.shown(pid, QStringLiteral("!")) != 0; }, 8000);
        if (rejoinAsked && !answer(false, QStringLiteral("!"))) return "the rejoin question stayed: " + ended();
        if (!settle()) return ended();
        return {};
    }

    // RMB, APB and "$PQVRW" once they stand still (the course to steer
    // comes in steps of 5 degrees).
    bool steady(std::vector<std::string>& rmb, std::vector<std::string>& apb, std::vector<std::string>& vrw)
    {
        const std::size_t mark = sent.size();
        const std::size_t conningMark = conning.text.size();
        pause(2000);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && p.running()) {
            const auto r0 = sentenceFields(sent, "$GPRMB", mark);
            const auto a0 = sentenceFields(sent, "$GPAPB", mark);
            const auto v0 = sentenceFields(conning.text, "$PQVRW", conningMark);
            pause(2200);
            rmb = sentenceFields(sent, "$GPRMB", mark);
            apb = sentenceFields(sent, "$GPAPB", mark);
            vrw = sentenceFields(conning.text, "$PQVRW", conningMark);
            if (!rmb.empty() && !apb.empty() && !vrw.empty() && rmb == r0 && apb == a0 && vrw == v0) return true;
        }
        return false;
    }

    // The figures of the route in use, sailed in the order `sailed`, with
    // the ship at `own`: the ship must steer to waypoint `expected` (1 ..)
    // along the leg into it, out of any turn.  The faults found, empty when
    // none.
    std::string figures(const std::string& row, const std::vector<ListedWaypoint>& sailed, const ListedWaypoint& own,
                        int expected)
    {
        std::ostringstream fault;
        const std::vector<ListedWaypoint> wps = bridge_test::primaryRouteList(rig.root());
        if (wps.size() != sailed.size()) return row + ": the route list has " + std::to_string(wps.size()) + " points";
        for (std::size_t i = 0; i < wps.size(); ++i)
            if (std::fabs(wps[i].lat - sailed[i].lat) > 1e-6 || std::fabs(wps[i].lon - sailed[i].lon) > 1e-6)
                fault << " waypoint " << i + 1 << " of the route list is " << wps[i].lat << ", " << wps[i].lon
                      << " (sailed in this order: " << sailed[i].lat << ", " << sailed[i].lon << ");";
        std::vector<std::string> rmb, apb, vrw;
        if (!steady(rmb, apb, vrw))
            return row + ": the route sentences did not stand still (RMB " + (rmb.empty() ? "none" : "came") +
                ", APB " + (apb.empty() ? "none" : "came") + ", $PQVRW " + (vrw.empty() ? "none" : "came") +
                "): " + ended();
        if (rmb.size() < 14 || apb.size() < 13 || vrw.size() < 12) return row + ": short sentences: " + ended();
        const std::size_t a = std::size_t(expected - 1);
        const ListedWaypoint& to = sailed[a];
        const ListedWaypoint& from = sailed[a - 1];
        // The waypoint the panel shows: the one steered to ("To WOP n"), not
        // the one before it as in a turn ("Turn WP n").
        if (vrw[11] != std::to_string(expected))
            fault << " the panel shows waypoint " << vrw[11] << " (the ship steers to " << expected
                  << " along its leg, out of any turn);";
        if (rmb[5] != std::to_string(expected)) fault << " RMB steers to waypoint " << rmb[5] << ";";
        if (rmb[4] != std::to_string(expected - 1)) fault << " RMB comes from waypoint " << rmb[4] << ";";
        if (apb[10] != std::to_string(expected)) fault << " APB steers to waypoint " << apb[10] << ";";
        const ListedWaypoint dest{nmeaDegrees(rmb[6], rmb[7]), nmeaDegrees(rmb[8], rmb[9])};
        double off = 0;
        courseOf(to, dest, &off);
        if (off > 2 * kPositionHalfStepNm) fault << " the RMB's destination lies " << off << " NM off the waypoint;";
        // The last waypoint: no turn, no wheel-over distance set.
        double legNm = 0;
        const double course = courseOf(from, to, &legNm);
        double dtg = 0;
        const double cts = courseOf(own, to, &dtg);
        const double xte = std::sin(fold180(cts - course) * std::numbers::pi / 180.0) * dtg;
        const double angleTo = kPositionHalfStepNm / std::max(dtg, 0.01) * 180.0 / std::numbers::pi;
        const double angleLeg = 2 * kPositionHalfStepNm / std::max(legNm, 0.01) * 180.0 / std::numbers::pi;
        const double dtgTol = 0.005 + kPositionHalfStepNm + 1e-6;
        const double ctsTol = 0.05 + angleTo + 1e-6;
        const double xteTol =
            0.0005 + kPositionHalfStepNm + dtg * (angleTo + angleLeg) * std::numbers::pi / 180.0 + 1e-6;
        const auto check = [&](const char* what, double shown, double computed, double tol, bool angle = false) {
            const double diff = angle ? fold180(shown - computed) : shown - computed;
            if (!(std::fabs(diff) <= tol))
                fault << " " << what << " " << shown << " (computed " << computed << ", tolerance " << tol << ");";
        };
        const double rmbXte = number(rmb[2]) * (rmb[3] == "L" ? -1.0 : 1.0);
        check("RMB range", number(rmb[10]), dtg, dtgTol);
        check("RMB bearing", number(rmb[11]), cts, ctsTol, true);
        check("RMB cross-track", rmbXte, xte, xteTol);
        check("APB cross-track", number(apb[3]) * (apb[4] == "L" ? -1.0 : 1.0), xte, xteTol);
        check("APB leg course", number(apb[8]), course, 0.05 + angleLeg + 1e-6, true);
        check("APB bearing", number(apb[11]), cts, ctsTol, true);
        check("panel CTS", number(vrw[1]), cts, ctsTol, true);
        // The last waypoint steered to: no next course ("(end)").
        check("panel next course", number(vrw[2]), -1.0, 0.05);
        check("panel DTG", number(vrw[3]), dtg, dtgTol);
        check("panel XTE", number(vrw[5]), xte, xteTol);
        std::printf(
            "%-9s to wp %d: DTG %.4f NM, CTS %.2f, XTE %+.4f NM, leg %.2f; RMB %s>%s %s %s%s %s; APB %s %s;"
            " $PQVRW wp %s CTS %s next %s DTG %s XTE %s\n",
            row.c_str(), expected, dtg, cts, xte, course, rmb[4].c_str(), rmb[5].c_str(), rmb[10].c_str(),
            rmb[2].c_str(), rmb[3].c_str(), rmb[11].c_str(), apb[8].c_str(), apb[11].c_str(), vrw[11].c_str(),
            vrw[1].c_str(), vrw[2].c_str(), vrw[3].c_str(), vrw[5].c_str());
        std::fflush(stdout);
        const std::string found = fault.str();
        return found.empty() ? std::string() : row + ":" + found + " " + ended();
    }
};

}  // namespace

// "Passage" picked reversed, then forward, each with the ship three miles
// off the route abeam its turning waypoint (which it is past), heading the
// way the route is picked: the waypoint after the turn is steered to.
TEST(Skarn3ReversedRoute, PickedWithTheShipMilesOffItSteersToTheWaypointAheadNotIntoTheTurn)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Bridge b;
    const std::string error = b.startWithConning();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(b.settle()) << b.ended();
    const ListedWaypoint own{nmeaDegrees(kOffLat, "N"), nmeaDegrees(kOffLon, "W")};
    const std::vector<ListedWaypoint> forward(std::begin(kStored), std::end(kStored));
    const std::vector<ListedWaypoint> reversed(forward.rbegin(), forward.rend());
    // The route bar, opened from the tool bar.
    b.desk.click(b.main, kRouteButton);
    b.pause(1500);

    // Reversed: the ship off, heading east (the reversed route's last leg).
    b.fix = fixAt(kOffLat, kOffLon, 90.0);
    b.pause(2000);
    ASSERT_TRUE(b.settle()) << b.ended();
    bool rejoinAsked = false;
    std::string step = b.pick(true, rejoinAsked);
    ASSERT_TRUE(step.empty()) << step;
    EXPECT_TRUE(rejoinAsked) << "no question to rejoin the reversed route three miles off";
    EXPECT_EQ(b.figures("reversed", reversed, own, 3), "");

    // Forward from the same place, the heading mirrored (west).
    b.fix = fixAt(kOffLat, kOffLon, 270.0);
    b.pause(2000);
    ASSERT_TRUE(b.settle()) << b.ended();
    rejoinAsked = false;
    step = b.pick(false, rejoinAsked);
    ASSERT_TRUE(step.empty()) << step;
    EXPECT_TRUE(rejoinAsked) << "no question to rejoin the route three miles off";
    EXPECT_EQ(b.figures("forward", forward, own, 3), "");

    b.p.process.terminate();
    ASSERT_TRUE(b.p.process.waitForFinished(30000)) << b.ended();
}
