// The route bar's questions of the real skarn3 in its window, on a private X
// display with openbox, answered as a navigator answers them: after a pause,
// with the key on the box (Enter: Yes, Escape: No).  Each answer reaches the
// step after the question: the routes change places or stay (the route
// port's sentences say which is monitored), a copy is stored and named or
// not, a route is deleted or kept (the records say which after the program
// ended) and the list of the delete mode opens again.

#include "core/settings.h"
#include "platform/clock.h"
#include "records/object_database.h"
#include "records/records.h"

#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRect>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Last: the X11 headers' macros clash with names of the headers above.
#include "bridge/support/route_bridge.h"

using bridge_test::waitUntil;

namespace {

int argc = 1;
char name[] = "routebar_question_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

// Where the navigator clicks inside the main window (1280 x 1005 under
// openbox's frame): the tool bar's "Route".
const QPoint kRouteButton{1018, 15};
// The route bar's buttons.
const QPoint kR2Button{50, 47};
const QPoint kSwapButton{99, 47};
const QPoint kDeleteButton{297, 47};
const QPoint kCopyButton{349, 47};
const QPoint kSelectButton{444, 47};
const QPoint kWpListButton{500, 47};
const QPoint kDrawButton{657, 47};
const QPoint kSarButton{700, 47};
const QPoint kRouteOkButton{744, 47};
// The waypoint panel's first line, where it names the route.
const QRect kRouteNameRow(1025, 590, 150, 18);
// The route list's caption in the language file.
const QString kListTitle = QStringLiteral("Select by name");
const QString kRejoinTitle = QStringLiteral("Rejoin the route");
// Points on the chart, clear of the bars and of the naming dialog that
// opens at a drawn route's first point.
const QPoint kChartPoints[] = {{300, 150}, {500, 220}, {700, 150}};

// A stored route as the records hold it.
struct StoredRoute {
    std::string name;
    int count = 0;
    std::int32_t startLat = 0, startLon = 0;
};

// The routes of a folder's record database by id.
std::map<std::int32_t, StoredRoute> storedRoutes(const QString& root)
{
    core::SetupRec rec = core::DefaultSetupRec();
    platform::SystemClock clock;
    std::string error;
    std::map<std::int32_t, StoredRoute> out;
    auto db = records::ObjectDatabase::OpenDatabase(root.toStdString(), rec, clock, nullptr, &error);
    if (!db) return out;
    records::Bytes r;
    for (int s = db->headers().first(records::key::KindId, r); s == records::IsamOk;
         s = db->headers().next(records::key::KindId, r)) {
        const auto h = records::fromBytes<records::DbObjectHeader>(r);
        if (h.kind == records::KindRoute) out[h.id] = {records::headerName(h), h.count, h.startLat, h.startLon};
    }
    return out;
}

// The route scene's bridge with the navigator's views of the route port
// and of the program's windows.
struct Bridge : bridge_test::RouteBridge {
    Bridge() { picture = QStringLiteral("routebar_questions.png"); }

    // The destination waypoint's position in the last whole RMB sentence
    // after `from` ("lat,N,lon,W"), empty when none came.
    std::string destination(std::size_t from = 0) const
    {
        const std::vector<std::string> fields = lastRmb(from);
        if (fields.size() <= 9) return {};
        return fields[6] + ',' + fields[7] + ',' + fields[8] + ',' + fields[9];
    }
    // The shown window of the program whose title begins so, 0 when none.
    Window titled(const QString& begin)
    {
        for (Window w : desk.shownOf(pid))
            if (desk.titleOf(w).startsWith(begin)) return w;
        return 0;
    }
    // No question comes within a few seconds.
    bool noQuestion()
    {
        pause(2500);
        return p.running() && question() == 0;
    }
    // No route is monitored: no RMB comes for two seconds (one comes each
    // second while one is).
    bool left()
    {
        pause(500);
        const std::size_t from = sent.size();
        pause(2000);
        return p.running() && !monitored(from);
    }
    // The box of that title has no Yes button: a "y" pressed on it (Yes's
    // key) leaves it standing.  False when no box came.
    bool withoutYes(const QString& title = QStringLiteral("???"))
    {
        const Window box = standing(title);
        if (!box) return false;
        pause(700);
        desk.press(box, XK_y);
        pause(1500);
        return desk.viewable(box);
    }
    // The waypoint panel's first line (the route's name) holds text: some
    // of its pixels differ from its background.
    bool nameShown()
    {
        const QImage row = desk.grab().copy(kRouteNameRow.translated(desk.origin(main)));
        std::map<QRgb, int> colours;
        for (int y = 0; y < row.height(); ++y)
            for (int x = 0; x < row.width(); ++x) ++colours[row.pixel(x, y)];
        int background = 0;
        for (const auto& [colour, n] : colours) background = std::max(background, n);
        return row.width() * row.height() - background >= 20;
    }
    // The route list once it stands (0 when none came).
    Window routeList() { return standing(kListTitle, 10000); }
};

// Degrees and minutes as the RMB sentence writes them ("4739.780", "N").
double degreesOf(const std::string& value, const std::string& hemisphere)
{
    const double v = std::stod(value);
    const double d = std::floor(v / 100.0) + std::fmod(v, 100.0) / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -d : d;
}

}  // namespace

// The route bar's questions answered No and Yes after a pause, in one run
// of the program, each checked by the step after it:
// - "R1<->R2" while the first route is monitored: No keeps it monitored
//   (the route port names its waypoint still); Yes exchanges the slots,
//   leaves the route and offers the route drawn in the second slot for
//   monitoring; Yes monitors it ("rejoin?", OK and Cancel, OK);
// - "Copy" (OK and Cancel): Cancel stores nothing and opens no naming
//   dialog; OK stores a copy of the route and opens the dialog that names
//   it;
// - "Delete" in its delete mode, for the route chosen in the list: No keeps
//   the route, Yes deletes it and only it; after either the list opens
//   again for the next route.
// The records after the switch-off hold what the answers left.
TEST(Skarn3RouteBarQuestions, EachAnswerReachesTheStepAfterItsQuestion)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Bridge b;
    b.languageFile = true;
    const std::string error = b.start();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(b.settle()) << b.ended();
    // The monitored route's first leg ends at its second point.
    const std::string passage = "4739.780,N,12228.800,W";
    ASSERT_EQ(b.destination(), passage) << b.ended();
    std::size_t mark = 0;
    const auto naming = [&] { return b.titled(QStringLiteral("ROUTE")); };
    const auto type = [&](Window w, const char* text) {
        for (const char* c = text; *c; ++c) b.desk.press(w, XStringToKeysym(std::string(1, *c).c_str()));
    };

    // A route drawn into the second slot, named "west" at its first point.
    b.desk.click(b.main, kRouteButton);
    b.pause(1000);
    b.desk.click(b.main, kR2Button);
    b.pause(500);
    b.desk.click(b.main, kDrawButton);
    b.pause(500);
    b.desk.click(b.main, kChartPoints[0]);
    Window dialog = 0;
    ASSERT_TRUE(b.wait([&] { return (dialog = naming()) != 0; }, 10000)) << "no naming dialog: " << b.ended();
    b.pause(300);
    type(dialog, "west");
    b.desk.click(b.main, kChartPoints[1]);
    b.desk.click(b.main, kChartPoints[2]);
    b.desk.click(b.main, kRouteOkButton);
    b.pause(1500);
    ASSERT_EQ(b.question(), Window(0)) << b.ended();

    // "R1<->R2" while the first route is monitored.
    b.desk.click(b.main, kSwapButton);
    ASSERT_TRUE(b.answer(false)) << b.ended();
    mark = b.sent.size();
    b.pause(2500);
    EXPECT_EQ(b.destination(mark), passage) << "the monitored route changed after No: " << b.ended();
    b.desk.click(b.main, kSwapButton);
    ASSERT_TRUE(b.answer(true)) << b.ended();
    // The route swapped in is offered for monitoring; while the question
    // stands no route is monitored.
    ASSERT_TRUE(b.standing(QStringLiteral("???"))) << "the route swapped in is not offered: " << b.ended();
    EXPECT_TRUE(b.left()) << "a route monitored while the question stands";
    ASSERT_TRUE(b.answer(true)) << b.ended();
    mark = b.sent.size();
    // The drawn route lies far off the ship: "rejoin the route?" (OK and
    // Cancel), OK.
    EXPECT_TRUE(b.withoutYes(kRejoinTitle)) << "the rejoin question has a Yes button: " << b.ended();
    ASSERT_TRUE(b.answer(true, kRejoinTitle)) << "no rejoin question: " << b.ended();
    std::string drawn;
    EXPECT_TRUE(b.wait(
        [&] {
            drawn = b.destination(mark);
            return !drawn.empty() && drawn != passage;
        },
        10000))
        << "the drawn route is not monitored after Yes: " << b.ended();
    ASSERT_TRUE(b.settle()) << b.ended();  // the off-track alarm's sound box

    // "Copy" of the monitored drawn route (the current slot after the swap):
    // OK and Cancel.
    b.desk.click(b.main, kCopyButton);
    EXPECT_TRUE(b.withoutYes()) << "the copy question has a Yes button: " << b.ended();
    ASSERT_TRUE(b.answer(false)) << b.ended();
    b.pause(2000);
    EXPECT_EQ(naming(), Window(0)) << "a naming dialog after No";
    b.desk.click(b.main, kCopyButton);
    ASSERT_TRUE(b.answer(true)) << b.ended();
    ASSERT_TRUE(b.wait([&] { return (dialog = naming()) != 0; }, 10000)) << "no naming dialog after Yes: " << b.ended();
    b.pause(700);
    type(dialog, "copy");
    b.desk.pressEnter(dialog);
    ASSERT_TRUE(b.wait([&] { return !b.desk.viewable(dialog); }, 10000)) << b.ended();

    // The delete mode on the emptied second slot: the list offers the
    // stored routes ("Passage" first), each answer opens it again.  "R2"
    // clicked until it shows down (a loaded machine may take a click made
    // as the naming dialog goes for the dialog's).
    const auto r2Picture = [&] {
        return b.desk.grab().copy(QRect(b.desk.origin(b.main) + kR2Button - QPoint(20, 12), QSize(40, 24)));
    };
    b.desk.move(b.main, kR2Button);  // the button's look under the pointer, up
    b.pause(500);
    const QImage r2Up = r2Picture();
    for (int tries = 0; tries < 3 && r2Picture() == r2Up; ++tries) {
        b.desk.click(b.main, kR2Button);
        b.pause(1000);
    }
    ASSERT_NE(r2Picture(), r2Up) << "R2 does not go down: " << b.ended();
    b.desk.click(b.main, kSelectButton);
    const auto list = [&] { return b.desk.shown(b.pid, kListTitle); };
    Window strip = 0;
    ASSERT_TRUE(b.wait([&] { return (strip = list()) != 0; }, 10000)) << "no route list: " << b.ended();
    b.pause(500);
    // "Delete" on the empty slot while the list is open: its highlighted
    // entry is offered for deletion at once.
    b.desk.click(b.main, kDeleteButton);
    const auto listOk = [&](Window w) {
        // "OK" left of "Retour" at the strip's right end.
        b.desk.click(w, {b.desk.geometry(w).width() - 130, 13});
    };
    const auto reopened = [&] { return b.wait([&] { return (strip = list()) != 0; }, 10000); };
    for (const bool yes : {false, true}) {
        Window box = 0;
        ASSERT_TRUE(b.wait([&] { return (box = b.desk.shown(b.pid, QStringLiteral("Passage"))) != 0; }, 10000))
            << "\"Passage\" is not offered for deletion: " << b.ended();
        EXPECT_EQ(list(), Window(0)) << "the list stands beside the question";
        ASSERT_TRUE(b.answer(yes, QStringLiteral("Passage"))) << b.ended();
        ASSERT_TRUE(reopened()) << "the list did not open again after " << (yes ? "Yes: " : "No: ") << b.ended();
        if (!yes) {
            b.pause(700);
            listOk(strip);
        }
    }
    // The list offers the next route: the copy.
    b.pause(700);
    listOk(strip);
    ASSERT_TRUE(b.answer(false, QStringLiteral("copy"))) << "the copy is not offered next: " << b.ended();
    ASSERT_TRUE(reopened()) << b.ended();

    // The list stands over the tool bar's left end: the program is switched
    // off as the keyboard relay does it, without questions.
    b.p.process.terminate();
    ASSERT_TRUE(b.p.process.waitForFinished(30000)) << b.ended();
    EXPECT_EQ(b.p.process.exitCode(), 0) << b.ended();

    // Left: the drawn route and its one copy (its points, moved aside by a
    // unit where its start clashed); "Passage" deleted.
    const std::map<std::int32_t, StoredRoute> routes = storedRoutes(b.rig.root());
    std::map<std::string, StoredRoute> byName;
    for (const auto& [id, r] : routes) byName[r.name] = r;
    EXPECT_EQ(routes.size(), 2u);
    EXPECT_EQ(byName.count("Passage"), 0u);
    ASSERT_EQ(byName.count("west"), 1u);
    ASSERT_EQ(byName.count("copy"), 1u);
    EXPECT_EQ(byName["west"].count, 3);
    EXPECT_EQ(byName["copy"].count, 3);
    EXPECT_EQ(byName["copy"].startLat, byName["west"].startLat);
    EXPECT_LE(std::abs(byName["copy"].startLon - byName["west"].startLon), 1);
}

// A route no longer in use leaves nothing behind, and each route step asks
// its own question, in one run of the program:
// - "R1<->R2" with the second slot empty while "Passage" is monitored:
//   Yes leaves it (no RMB goes out) and nothing is asked about the empty
//   slot; nothing is monitored, so "Select" asks nothing before its list,
//   which the language file captions; Escape leaves the list unchosen;
// - swapped back, "Passage" is offered for monitoring (No), and swapped
//   away again the empty slot is not;
// - a route drawn and named, not monitored; the search pattern stored as a
//   route is offered for monitoring at once, and Yes steers to its first
//   leg's end, half a mile north of the ship; its turns that cannot be
//   sailed are warned of on activation and by the waypoint list, in boxes
//   alike (the text broken into two lines in both);
// - the drawn route chosen by a click on its leg while the list stands is
//   offered, the list goes, and monitored its waypoint panel names it;
// - "Delete" of the monitored route (Yes/No: "y" answers Yes) leaves it:
//   no RMB goes out and "Select" asks nothing before its list.
// The records after the switch-off hold the routes the answers left.
TEST(Skarn3RouteBarQuestions, ARouteNoLongerInUseLeavesNothingBehind)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Bridge b;
    b.picture = QStringLiteral("routebar_route_left.png");
    b.languageFile = true;
    const std::string error = b.start();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(b.settle()) << b.ended();
    const auto type = [&](Window w, const char* text) {
        for (const char* c = text; *c; ++c) b.desk.press(w, XStringToKeysym(std::string(1, *c).c_str()));
    };
    Window list = 0;
    const auto escapeList = [&] {
        b.pause(700);
        b.desk.press(list, XK_Escape);
        return b.wait([&] { return !b.desk.viewable(list); }, 5000);
    };

    // The second slot empty swapped in while "Passage" is monitored.
    b.desk.click(b.main, kRouteButton);
    b.pause(1000);
    b.desk.click(b.main, kSwapButton);
    ASSERT_TRUE(b.answer(true)) << "no question before the swap: " << b.ended();
    EXPECT_TRUE(b.left()) << "RMB still goes out after the swap: " << b.ended();
    EXPECT_TRUE(b.noQuestion()) << "the empty slot swapped in is offered for monitoring: " << b.ended();
    b.desk.click(b.main, kSelectButton);
    ASSERT_TRUE(list = b.routeList()) << "no route list captioned \"Select by name\": " << b.ended();
    EXPECT_EQ(b.question(), Window(0)) << "\"Leave the route?\" asked with no route monitored";
    // Escape leaves the list: nothing is chosen, nothing asked.
    ASSERT_TRUE(escapeList()) << "Escape left the list standing: " << b.ended();
    EXPECT_TRUE(b.noQuestion()) << "Escape chose a route: " << b.ended();

    // Swapped back: "Passage" is offered (No); swapped away: the empty slot is not.
    b.desk.click(b.main, kSwapButton);
    ASSERT_TRUE(b.answer(false)) << "\"Passage\" swapped in is not offered for monitoring: " << b.ended();
    b.desk.click(b.main, kSwapButton);
    EXPECT_TRUE(b.noQuestion()) << "the empty slot swapped in is offered for monitoring: " << b.ended();
    EXPECT_TRUE(b.left()) << b.ended();

    // A route drawn and named "west", not monitored.
    b.desk.click(b.main, kDrawButton);
    b.pause(500);
    b.desk.click(b.main, kChartPoints[0]);
    Window dialog = 0;
    ASSERT_TRUE(b.wait([&] { return (dialog = b.titled(QStringLiteral("ROUTE"))) != 0; }, 10000))
        << "no naming dialog: " << b.ended();
    b.pause(300);
    type(dialog, "west");
    b.desk.click(b.main, kChartPoints[1]);
    b.desk.click(b.main, kChartPoints[2]);
    b.desk.click(b.main, kRouteOkButton);
    ASSERT_TRUE(b.answer(false)) << "the drawn route is not offered for monitoring: " << b.ended();

    // The search pattern (a sector from the ship, first leg 0.5 NM north)
    // stored as a route: offered at once, Yes steers along it.
    b.desk.click(b.main, kSarButton);
    const Window sar = b.standing(QStringLiteral("S. A. R."), 10000);
    ASSERT_TRUE(sar) << "no search pattern dialog: " << b.ended();
    b.pause(700);
    const QRect sarBox = b.desk.geometry(sar);
    b.desk.click(sar, {sarBox.width() / 8, sarBox.height() - 20});  // "Route"
    Window offered = 0;
    ASSERT_TRUE(b.wait([&] { return (offered = b.question()) != 0; }, 8000))
        << "the search pattern is not offered for monitoring at once: " << b.ended();
    ASSERT_TRUE(b.answer(true)) << b.ended();
    std::size_t mark = b.sent.size();
    double north = 0, east = 0;
    {
        const auto& geod = GeographicLib::Geodesic::WGS84();
        geod.Direct(47.0 + 39.78 / 60.0, -(122.0 + 27.6 / 60.0), 0.0, 0.5 * 1852.0, north, east);
    }
    std::vector<std::string> rmb;
    ASSERT_TRUE(b.wait(
        [&] {
            rmb = b.lastRmb(mark);
            return rmb.size() > 9;
        },
        10000))
        << "the pattern is not monitored after Yes: " << b.ended();
    // The destination within 0.002' of latitude (3.7 m, the sentence's last
    // digit and a half) and 0.01' of longitude (12 m: the pattern starts at
    // the own position as the program leads it, a second or so ahead of
    // the fix at 8 kn west).
    EXPECT_NEAR(degreesOf(rmb[6], rmb[7]), north, 0.002 / 60.0) << rmb[6] << rmb[7];
    EXPECT_NEAR(degreesOf(rmb[8], rmb[9]), east, 0.01 / 60.0) << rmb[8] << rmb[9];
    // Its turns cannot be sailed as arcs: the warning of the activation,
    // and the same text on the waypoint list's warning, both broken into
    // two lines where the text has its "|": the two boxes are alike.
    const auto warned = [&] {
        Window box = 0;
        if (!b.wait([&] { return (box = b.desk.shown(b.pid, QStringLiteral("Warning !"))) != 0; }, 10000))
            return QSize();
        b.pause(500);
        const QSize size = b.desk.geometry(box).size();
        b.desk.pressEnter(box);
        b.wait([&] { return !b.desk.viewable(box); }, 5000);
        return size;
    };
    const QSize activationWarning = warned();
    ASSERT_TRUE(activationWarning.isValid()) << "no warning of the pattern's turns: " << b.ended();
    b.desk.click(b.main, kWpListButton);
    const QSize listWarning = warned();
    EXPECT_EQ(listWarning, activationWarning) << "the waypoint list's warning is not laid out as the other";
    b.desk.click(b.main, kWpListButton);
    ASSERT_TRUE(b.settle()) << b.ended();
    // The pattern's naming dialog is left unnamed.
    if (const Window naming = b.titled(QStringLiteral("ROUTE"))) {
        b.desk.press(naming, XK_Escape);
        b.wait([&] { return !b.desk.viewable(naming); }, 5000);
    }

    // "west" chosen by a click on its first leg while the list stands.
    b.desk.click(b.main, kSelectButton);
    ASSERT_TRUE(b.answer(true)) << "no question before leaving the pattern: " << b.ended();
    ASSERT_TRUE(list = b.routeList()) << b.ended();
    b.pause(1000);
    b.desk.click(b.main, (kChartPoints[0] + kChartPoints[1]) / 2);
    ASSERT_TRUE(b.answer(true)) << "the route clicked is not offered for monitoring: " << b.ended();
    EXPECT_FALSE(b.desk.viewable(list)) << "the list stands after a route was chosen on the chart";
    mark = b.sent.size();
    ASSERT_TRUE(b.wait([&] { return b.monitored(mark); }, 10000)) << b.ended();
    if (b.wait([&] { return b.desk.shown(b.pid, kRejoinTitle) != 0; }, 5000)) {
        ASSERT_TRUE(b.answer(false, kRejoinTitle)) << b.ended();
    }
    ASSERT_TRUE(b.settle()) << b.ended();
    EXPECT_TRUE(b.nameShown()) << "the waypoint panel names no route: " << b.ended();

    // "Delete" of the monitored route: "y" answers its Yes.
    b.desk.click(b.main, kDeleteButton);
    const Window asked = b.standing(QStringLiteral("west"));
    ASSERT_TRUE(asked) << "\"west\" is not offered for deletion: " << b.ended();
    b.pause(700);
    b.desk.press(asked, XK_y);
    ASSERT_TRUE(b.wait([&] { return !b.desk.viewable(asked); }, 10000)) << b.ended();
    EXPECT_TRUE(b.left()) << "RMB still goes out for the deleted route: " << b.ended();
    b.desk.click(b.main, kSelectButton);
    ASSERT_TRUE(list = b.routeList()) << b.ended();
    EXPECT_EQ(b.question(), Window(0)) << "\"Leave the route?\" asked for the deleted route";
    ASSERT_TRUE(escapeList()) << b.ended();

    b.p.process.terminate();
    ASSERT_TRUE(b.p.process.waitForFinished(30000)) << b.ended();
    EXPECT_EQ(b.p.process.exitCode(), 0) << b.ended();
    std::map<std::string, int> byName;
    for (const auto& [id, r] : storedRoutes(b.rig.root())) ++byName[r.name];
    EXPECT_EQ(byName.count("west"), 0u) << "the deleted route is stored";
    EXPECT_EQ(byName["Passage"], 1);
}
