// A file dialog of the real skarn3 in its window, on a private X display with
// openbox, among the program's forms that the window manager keeps on top:
// the Data page's "Load data" asks for its file beside the Tools form it is
// opened from.  Read from the X server's stacking order: no window of the
// program that overlaps the dialog stands above it when it opens, after a
// click on the chart, after a click on the Tools form, and after another
// form (the tide window) was dragged over it and clicked; it leaves the
// alarm box uncovered.  The position sensor falls silent while it stands:
// the alarm box blinks and counts the alarm, and the navigator's clicks on
// it acknowledge the alarm (it stands steady, still counted), the dialog
// staying in front and taking the keys back: the name typed then goes into
// it.  The box it asks for a missing file stands in front of it.  Then the
// navigator answers it: the route list picked is read into the records,
// its waypoints where the file puts them.
#include "bridge/support/program_rig.h"
#include "bridge/support/pty_pair.h"
#include "tests/common/nmea_text.h"

#include "core/geodesy.h"
#include "core/setup_rec.h"
#include "platform/clock.h"
#include "records/object_database.h"
#include "records/records.h"
#include "routes/route_loading.h"
#include "routes/route_record.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Last: the X11 headers' macros clash with names of the headers above.
#include "bridge/support/windowed_bridge.h"

namespace {

int argc = 1;
char name[] = "file_dialog_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

// Where the navigator clicks inside the main window (1280 x 1005 under
// openbox's frame): the main panel's "Tide" and a point of the chart clear
// of the forms; inside the Tools window a blank part of its page.
const QPoint kTideButton{1135, 793};
const QPoint kChart{600, 900};
const QPoint kToolsBlank{300, 300};

std::string shipFix()
{
    return voldra_test::withChecksum("$GPGGA,120000.00,4739.7800,N,12227.6000,W,1,08,0.9,10.0,M,,M,,") +
        voldra_test::withChecksum("$GPVTG,270.0,T,,M,8.0,N,14.8,K,A");
}

// The route list the navigator loads: three waypoints, in thousandths of
// a minute as a list carries them.
struct Waypoint {
    int latMin1000 = 0;  // north
    int lonMin1000 = 0;  // west
    double lat() const { return latMin1000 / 60000.0; }
    double lon() const { return -lonMin1000 / 60000.0; }
};
const Waypoint kWaypoints[] = {{47 * 60000 + 39450, 122 * 60000 + 27125},
                               {47 * 60000 + 40210, 122 * 60000 + 28870},
                               {47 * 60000 + 41034, 122 * 60000 + 30512}};
constexpr char kRouteName[] = "RESTORED";

std::string routeList()
{
    std::string text = std::string("$PQVRR,0,0,") + kRouteName + "\n";
    const auto position = [](const char* head, const Waypoint& w) {
        char line[120];
        std::snprintf(line, sizeof line, "%s,%02d%06.3f,N,%03d%06.3f,W", head, w.latMin1000 / 60000,
                      (w.latMin1000 % 60000) / 1000.0, w.lonMin1000 / 60000, (w.lonMin1000 % 60000) / 1000.0);
        return std::string(line);
    };
    text += position("$PQVRP,8", kWaypoints[0]) + ",10,20,80\n";
    for (const Waypoint& w : kWaypoints) text += position("$PQVRP,9", w) + ",10,20,80,0,L,N,0\n";
    return text;
}

// The waypoints of the stored route of that name, as the records hold them
// (nothing when no such route is stored).
std::optional<std::vector<core::GeoPoint>> storedRoute(const QString& root, const std::string& wanted)
{
    core::SetupRec rec = core::DefaultSetupRec();
    platform::SystemClock clock;
    std::string error;
    auto db = records::ObjectDatabase::OpenDatabase(root.toStdString(), rec, clock, nullptr, &error);
    if (!db) return std::nullopt;
    routes::R_typ route;
    records::Bytes r;
    for (int s = db->headers().first(records::key::KindId, r); s == records::IsamOk;
         s = db->headers().next(records::key::KindId, r)) {
        const auto h = records::fromBytes<records::DbObjectHeader>(r);
        if (h.kind == records::KindRoute && records::headerName(h) == wanted) route.Id = h.id;
    }
    if (route.Id == 0) return std::nullopt;
    routes::RouteLoadReport report;
    if (!routes::LoadStoredRoute(*db, route, {}, {}, report, &error)) return std::nullopt;
    std::vector<core::GeoPoint> out;
    for (int k = 0; k < route.Count; ++k) out.push_back(route.Wp[std::size_t(k)].Pos);
    return out;
}

// skarn3 in its window, its position sensor on COM1 and a route list in
// its "Data" folder.
struct Bridge : bridge_test::WindowedBridge {
    bridge_test::ProgramRig rig;  // its folder only
    Display* x = nullptr;         // the test's own connection, for the drags

    ~Bridge()
    {
        if (x) XCloseDisplay(x);
    }
    std::string start()
    {
        std::string error;
        if (!desk.ready()) return "no X display with openbox";
        if (!bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) return error;
        error = writeSensors(rig.root());
        if (!error.empty()) return error;
        QDir().mkpath(rig.root() + QStringLiteral("/Data"));
        QFile list(rig.root() + QStringLiteral("/Data/restored.lst"));
        const std::string text = routeList();
        if (!list.open(QIODevice::WriteOnly) || list.write(text.data(), qint64(text.size())) != qint64(text.size()))
            return "cannot write the route list";
        list.close();
        if (!(x = XOpenDisplay(desk.name().c_str()))) return "no second connection to the X display";
        fix = shipFix();
        error = launch({QStringLiteral("--root"), rig.root(), QStringLiteral("/nosplash")});
        if (!error.empty()) return error;
        if (!wait([&] { return desk.geometry(main).width() == 1280 && desk.shown(pid, QStringLiteral("Alarm sound")); },
                  60000))
            return "the start did not end: " + p.output.toStdString();
        return {};
    }
    // The navigator drags a window by its title bar so that the title's
    // middle comes to `to` on the screen.
    void drag(Window w, QPoint to)
    {
        const QRect f = desk.frame(w);
        const QPoint from(f.center().x(), f.top() + 8);
        XTestFakeMotionEvent(x, -1, from.x(), from.y(), CurrentTime);
        XSync(x, False);
        pause(200);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XSync(x, False);
        pause(200);
        constexpr int kSteps = 12;
        for (int k = 1; k <= kSteps; ++k) {
            const QPoint at = from + (to - from) * k / kSteps;
            XTestFakeMotionEvent(x, -1, at.x(), at.y(), CurrentTime);
            XSync(x, False);
            pause(40);
        }
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        XSync(x, False);
        pause(500);
    }
    // The titles of the program's windows that overlap the window's frame
    // and stand above it; "" when none does.
    std::string over(Window w)
    {
        const QRect f = desk.frame(w);
        const int at = desk.stackIndex(w);
        std::string out;
        for (Window other : desk.shownOf(pid)) {
            if (other == w || !desk.frame(other).intersects(f) || desk.stackIndex(other) <= at) continue;
            out += (out.empty() ? "\"" : ", \"") + desk.titleOf(other).toStdString() + "\"";
        }
        return out;
    }
    // Waits until no window of the program overlapping `w` stands above it;
    // those that do when the wait ends.
    std::string inFront(Window w, int ms = 10000)
    {
        wait([&] { return over(w).empty(); }, ms);
        return over(w);
    }
    std::string ended() { return WindowedBridge::ended(QStringLiteral("file_dialog.png")); }

    // ---- the alarm box -------------------------------------------------------

    // Whether the box blinks: looks 200 ms apart, over a cycle of the
    // blinking at most, find it in two colourings (most of its pixels
    // changed).  It stands steady while nothing waits for an
    // acknowledgement, in the alarm's red while an alarm stands; `red`
    // tells whether the last look found it mostly red.
    static constexpr int kCycleLooks = 14;
    bool blinks(const QRect& box, bool* red = nullptr)
    {
        const auto redCount = [](const QImage& i) {
            int n = 0;
            for (int y = 0; y < i.height(); ++y)
                for (int x = 0; x < i.width(); ++x) n += Bridge::red(i.pixel(x, y));
            return n;
        };
        const QImage first = desk.grab(box);
        QImage now = first;
        bool changed = false;
        for (int k = 1; k < kCycleLooks && !changed; ++k) {
            pause(200);
            now = desk.grab(box);
            int differ = 0;
            for (int y = 0; y < now.height(); ++y)
                for (int x = 0; x < now.width(); ++x) differ += now.pixel(x, y) != first.pixel(x, y);
            changed = 2 * differ > now.width() * now.height();
        }
        if (red) *red = 2 * redCount(now) > now.width() * now.height();
        return changed;
    }
    // The alarms' count of the counters above the alarm box ("Alarms n",
    // the words left of the widest gap of the row): its picture.
    static QImage alarmsCount(const QImage& counters)
    {
        std::vector<bool> ink(std::size_t(counters.width()), false);
        for (int x = 0; x < counters.width(); ++x)
            for (int y = 0; y < counters.height(); ++y)
                ink[std::size_t(x)] = ink[std::size_t(x)] || qGray(counters.pixel(x, y)) < 100;
        int widest = 0, split = counters.width();
        for (int x = 0, gap = 0, seen = 0; x < counters.width(); ++x) {
            seen = seen || ink[std::size_t(x)];
            gap = ink[std::size_t(x)] || !seen ? 0 : gap + 1;
            if (gap > widest && x + 1 < counters.width() &&
                std::find(ink.begin() + x + 1, ink.end(), true) != ink.end()) {
                widest = gap;
                split = x - gap + 1;
            }
        }
        return counters.copy(0, 0, split, counters.height());
    }
    // The window that has the keyboard now, as the X server says.
    Window focused()
    {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(x, &w, &revert);
        return w;
    }
    // The navigator types on the keyboard: the keys go wherever the
    // keyboard is (no window is given it first).
    void typeHere(const char* text)
    {
        for (const char* c = text; *c; ++c) {
            const KeySym key = *c == '.' ? XK_period : *c == '\n' ? XK_Return : KeySym(XK_a + (*c - 'a'));
            const KeyCode code = XKeysymToKeycode(x, key);
            XTestFakeKeyEvent(x, code, True, CurrentTime);
            XTestFakeKeyEvent(x, code, False, CurrentTime);
            XSync(x, False);
            pause(40);
        }
    }
};

}  // namespace

TEST(Skarn3FileDialog, StandsInFrontOfTheFormsComesForwardOnAClickLeavesTheAlarmBoxAcknowledgedAndIsAnswered)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Bridge b;
    const std::string error = b.start();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(b.settle()) << b.ended();
    const QPoint mainAt = b.desk.origin(b.main);

    // The tide window, a form kept on top, opened from the main panel.
    const std::vector<Window> before = b.desk.shownOf(b.pid);
    b.desk.click(b.main, kTideButton);
    Window tide = 0;
    b.wait(
        [&] {
            for (Window w : b.desk.shownOf(b.pid))
                if (std::find(before.begin(), before.end(), w) == before.end()) tide = w;
            return tide != 0;
        },
        10000);
    ASSERT_TRUE(tide) << "no tide window: " << b.ended();
    b.pause(500);

    // Tools, its Data page, "Load data" with "Routes" ticked, Execute: the
    // file dialog.
    Window tools = 0;
    const Window open = b.loadRoutesFile(&tools);
    ASSERT_TRUE(open) << "no file dialog: " << b.ended();
    // The position sensor falls silent with the dialog standing: its alarm
    // comes some ten seconds later, while the navigator works on below.  The
    // screen as it was before, for the alarm box's counters.
    const QImage beforeTheAlarm = b.desk.grab();
    b.fix.clear();
    // Up and taken by the window manager.
    b.pause(1500);

    // In front of every window of the program it overlaps, within the
    // screen, the alarm box uncovered.
    const QRect screen = b.desk.screen();
    const QRect alarmBox(mainAt + b.alarmBox - QPoint(40, 20), QSize(80, 40));
    EXPECT_EQ(b.over(open), "") << "the file dialog opened under these windows";
    EXPECT_TRUE(screen.contains(b.desk.frame(open))) << "the file dialog is not wholly on the screen";
    EXPECT_FALSE(b.desk.frame(open).intersects(alarmBox)) << "the file dialog covers the alarm box";
    // Placed clear of the forms (the screen leaves room): none of their
    // buttons covered.
    for (Window w : b.desk.shownOf(b.pid)) {
        if (w == open || w == b.main) continue;
        EXPECT_FALSE(b.desk.frame(w).intersects(b.desk.frame(open)))
            << "the file dialog covers \"" << b.desk.titleOf(w).toStdString() << "\"";
    }

    // A click on the chart: the main window comes up, the dialog stays in
    // front of it and of the forms.
    b.desk.click(b.main, kChart);
    b.pause(1500);
    EXPECT_EQ(b.inFront(open), "") << "the file dialog went under these windows after a click on the chart";
    // A click on the Tools form: the form comes up, the dialog in front of
    // it again.
    b.desk.click(tools, kToolsBlank);
    EXPECT_EQ(b.inFront(open), "") << "the file dialog stayed under these windows after a click on the Tools form";
    // The tide window dragged over the dialog by its title bar (the window
    // manager raises it over the dialog), then clicked inside: the dialog
    // comes in front of it.
    b.drag(tide, b.desk.frame(open).center());
    ASSERT_TRUE(b.desk.frame(tide).intersects(b.desk.frame(open))) << "the tide window was not dragged over the dialog";
    const QRect tideInside = b.desk.geometry(tide);
    b.desk.click(tide, QPoint(tideInside.width() / 2, tideInside.height() / 2));
    EXPECT_EQ(b.inFront(open), "") << "the file dialog stayed under these windows after a click on the tide window";

    // The lost position's alarm, the dialog standing: the alarm box blinks
    // in the alarm's red and its counters count it.
    QRect red;
    b.wait([&] { return !(red = b.redBlock()).isEmpty(); }, 60000);
    ASSERT_FALSE(red.isEmpty()) << "no alarm box in the alarm's red: " << b.ended();
    EXPECT_TRUE(b.blinks(red)) << "the alarm box does not blink: " << b.ended();
    const QRect counters(red.left(), red.top() - 22, red.width(), 20);
    const QImage counted = Bridge::alarmsCount(b.desk.grab(counters));
    EXPECT_NE(counted, Bridge::alarmsCount(beforeTheAlarm.copy(counters)))
        << "the alarm is not counted above the alarm box";
    // The navigator acknowledges with clicks on the alarm box until it
    // blinks no more and stands in the alarm's red (the position's alarm
    // first, then the warning of the lost course and speed, which stands
    // yellow while it waits): steady, as the position is still lost, the
    // alarm still counted, and the dialog stands in front.
    int clicks = 0;
    bool blinking = true, inRed = false;
    while (clicks < 5 && (blinking || !inRed)) {
        b.desk.click(red.center().x(), red.center().y());
        ++clicks;
        b.pause(300);
        blinking = b.blinks(red, &inRed);
    }
    EXPECT_TRUE(!blinking && inRed) << "after " << clicks << " clicks with the file dialog standing the alarm box "
                                    << (blinking ? "still blinks" : "stands in another colour") << ": " << b.ended();
    EXPECT_EQ(Bridge::alarmsCount(b.desk.grab(counters)), counted)
        << "the alarm's count changed with the acknowledgement";
    EXPECT_EQ(b.inFront(open), "") << "the file dialog stayed under these windows after the alarm box's click";
    ASSERT_TRUE(b.desk.viewable(open)) << "the file dialog went with the click: " << b.ended();
    // The dialog takes the keys back: the navigator types on.
    EXPECT_TRUE(b.wait([&] { return b.focused() == open; }, 10000))
        << "the keys stayed away from the file dialog after the alarm box's click";

    // A name of no file typed on the keyboard as the click left it (the
    // dialog has it): the dialog's own box says so, in front of the dialog
    // and the forms, and is answered; the dialog stays.
    const auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c) b.desk.press(open, *c == '.' ? XK_period : XK_a + (*c - 'a'));
    };
    b.pause(700);
    const std::vector<Window> withDialog = b.desk.shownOf(b.pid);
    b.typeHere("missing.lst\n");
    Window told = 0;
    b.wait(
        [&] {
            for (Window w : b.desk.shownOf(b.pid))
                if (std::find(withDialog.begin(), withDialog.end(), w) == withDialog.end()) told = w;
            return told != 0;
        },
        10000);
    ASSERT_TRUE(told) << "no box for a missing file (its name typed after the alarm box's click): " << b.ended();
    b.pause(1000);
    EXPECT_EQ(b.inFront(told), "") << "the file dialog's box stands under these windows";
    EXPECT_GT(b.desk.stackIndex(told), b.desk.stackIndex(open)) << "the file dialog's box stands under the dialog";
    b.pause(700);
    b.desk.press(told, XK_Return);
    ASSERT_TRUE(b.wait([&] { return !b.desk.viewable(told); }, 10000)) << "the box stayed: " << b.ended();
    ASSERT_TRUE(b.desk.viewable(open)) << "the file dialog went with its box: " << b.ended();

    // Answered: the name typed before rubbed out, the route list's name
    // typed into the dialog, Enter; the restore's count read and closed.
    b.pause(700);
    for (std::size_t k = 0; k < std::strlen("missing.lst"); ++k) b.desk.press(open, XK_BackSpace);
    type("restored.lst");
    b.desk.press(open, XK_Return);
    ASSERT_TRUE(b.wait([&] { return !b.desk.viewable(open); }, 10000)) << "the file dialog stayed: " << b.ended();
    ASSERT_TRUE(b.answer(true, QStringLiteral("Transfered"))) << "the restore did not end: " << b.ended();

    // The program switched off: its records hold the route of the file
    // with the file's waypoints.
    ::kill(pid_t(b.pid), SIGTERM);
    ASSERT_TRUE(b.p.process.waitForFinished(30000)) << b.ended();
    EXPECT_EQ(b.p.process.exitCode(), 0) << b.ended();
    const auto stored = storedRoute(b.rig.root(), kRouteName);
    ASSERT_TRUE(stored) << "the route of the file is not stored";
    ASSERT_EQ(stored->size(), std::size(kWaypoints)) << "the stored route's waypoints";
    for (std::size_t k = 0; k < stored->size(); ++k) {
        EXPECT_NEAR(core::nrm2deg((*stored)[k].lat), kWaypoints[k].lat(), 1e-6) << "waypoint " << k + 1;
        EXPECT_NEAR(core::nrm2deg((*stored)[k].lon), kWaypoints[k].lon(), 1e-6) << "waypoint " << k + 1;
    }
}
