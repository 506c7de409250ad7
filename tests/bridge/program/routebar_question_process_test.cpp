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

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRect>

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
const QPoint kDrawButton{657, 47};
const QPoint kRouteOkButton{744, 47};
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
};

}  // namespace

// The route bar's questions answered No and Yes after a pause, in one run
// of the program, each checked by the step after it:
// - "R1<->R2" while the first route is monitored: No keeps it monitored
//   (the route port names its waypoint still); Yes exchanges the slots and
//   monitors the route drawn in the second slot;
// - "Copy": No stores nothing and opens no naming dialog; Yes stores a copy
//   of the route and opens the dialog that names it;
// - "Delete" in its delete mode, for the route chosen in the list: No keeps
//   the route, Yes deletes it and only it; after either the list opens
//   again for the next route.
// The records after the switch-off hold what the answers left.
TEST(Skarn3RouteBarQuestions, EachAnswerReachesTheStepAfterItsQuestion)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Bridge b;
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
    mark = b.sent.size();
    // The drawn route lies far off the ship: "rejoin the route?", OK.
    ASSERT_TRUE(b.answer(true, QStringLiteral("!"))) << "no rejoin question: " << b.ended();
    std::string drawn;
    EXPECT_TRUE(b.wait(
        [&] {
            drawn = b.destination(mark);
            return !drawn.empty() && drawn != passage;
        },
        10000))
        << "the drawn route is not monitored after Yes: " << b.ended();
    ASSERT_TRUE(b.settle()) << b.ended();  // the off-track alarm's sound box

    // "Copy" of the monitored drawn route (the current slot after the swap).
    b.desk.click(b.main, kCopyButton);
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
    const auto list = [&] { return b.desk.shown(b.pid, QStringLiteral("Select by name/id")); };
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
