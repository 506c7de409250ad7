// The route questions of the real skarn3 in its window, on a private X
// display with openbox, answered as a navigator answers them: after a
// pause, with the key on the box (Enter: Yes, Escape: No).  Each answer
// reaches the step after the question: the program lives on, the monitored
// route is left or kept (its sentences on the route port say which), the
// command that asked goes on or ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRect>

#include <functional>
#include <string>
#include <vector>

// Last: the X11 headers' macros clash with names of the headers above.
#include "bridge/support/route_bridge.h"

using bridge_test::waitUntil;

namespace {

int argc = 1;
char name[] = "route_question_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

// Where the navigator clicks inside the main window (1280 x 1005 under
// openbox's frame): the tool bar's "Exit", "Route" and "Brg.".
const QPoint kExitButton{23, 15};
const QPoint kRouteButton{1018, 15};
const QPoint kBearingButton{881, 15};
// The route bar's "Draw" and "OK", and the bar itself.
const QPoint kDrawButton{657, 47};
const QPoint kRouteOkButton{744, 47};
const QRect kRouteBar(0, 33, 730, 28);
// Points on the chart, clear of the bars and of the naming dialog that
// opens at a drawn route's first point.
const QPoint kChartPoints[] = {{300, 150}, {500, 220}, {700, 150}};

// The route scene's bridge with the navigator's views of the route bar
// and of the route port.
struct Bridge : bridge_test::RouteBridge {
    Bridge() { picture = QStringLiteral("route_questions.png"); }

    // No question comes within a few seconds.
    bool noQuestion()
    {
        pause(2000);
        return p.running() && question() == 0;
    }
    // The route bar as the screen shows it; compared with the picture of
    // the open bar.
    QImage barPicture()
    {
        const QPoint o = desk.origin(main);
        return desk.grab().copy(kRouteBar.translated(o));
    }
    bool barShown(const QImage& open)
    {
        const QImage now = barPicture();
        if (now.size() != open.size()) return false;
        int differ = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x) differ += now.pixel(x, y) != open.pixel(x, y);
        return differ < now.width() * now.height() / 20;
    }
    // No route is monitored: no RMB comes for two seconds (one comes each
    // second while one is).
    bool left()
    {
        pause(500);
        const std::size_t from = sent.size();
        pause(2000);
        return !monitored(from);
    }
    // The leg steered of the last RMB sentence on the route port: the
    // waypoints' numbers and the destination's position; empty when none
    // came.
    std::string leg() const
    {
        const std::vector<std::string> fields = lastRmb();
        if (fields.size() <= 9) return {};
        std::string leg;
        for (std::size_t i = 4; i <= 9; ++i) leg += fields[i] + ",";
        return leg;
    }
    // The leg steered once it has stayed the same for two seconds (the
    // monitor may pass a waypoint the ship turned away from at the start).
    std::string steadyLeg()
    {
        std::string last = leg();
        QElapsedTimer same;
        same.start();
        wait(
            [&] {
                if (leg() != last) {
                    last = leg();
                    same.restart();
                }
                return same.elapsed() >= 2000;
            },
            15000);
        return last;
    }
};

}  // namespace

// The questions of the routes answered No and Yes after a pause, in one
// run of the program, each checked by the step after it:
// - a right click with the bearing line anchored: "leave the monitored
//   route?" No keeps it and asks nothing more; Yes leaves it and asks
//   whether to make a route of the line, whose Yes monitors that route and
//   opens the route bar;
// - "Draw" on the route bar: No keeps the route monitored; Yes leaves it
//   and drawing starts: three clicks and OK store a route, and "make this
//   the route in use?" is asked for it: No leaves it unmonitored; the next
//   route drawn is asked about too, and Yes monitors it;
// - "rejoin the route?" (the ship far off the first leg): Cancel keeps the
//   leg steered when a waypoint is clicked; OK, and the click on a waypoint
//   starts the route again from the ship to that waypoint;
// - the route bar's close: No keeps the bar and the route; Yes hides the
//   bar and leaves the route;
// - "Switch off ?": No runs on; Yes, then No to switching off the computer
//   runs on; Yes twice ends the program.
TEST(Skarn3RouteQuestions, EachAnswerReachesTheStepAfterItsQuestion)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Bridge b;
    const std::string error = b.start();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(b.settle()) << b.ended();
    std::size_t mark = 0;
    const auto answered = [&] { return b.p.running() && b.question() == 0; };

    // The bearing line anchored, then a right click elsewhere.
    b.desk.click(b.main, kBearingButton);
    b.pause(500);
    b.desk.click(b.main, {300, 400});
    b.pause(500);
    b.desk.click(b.main, {600, 400}, 3);
    ASSERT_TRUE(b.answer(false)) << b.ended();
    mark = b.sent.size();
    EXPECT_TRUE(b.noQuestion()) << "a question after the refusal";
    EXPECT_TRUE(b.wait([&] { return b.monitored(mark); }, 15000)) << b.ended();
    b.desk.click(b.main, {600, 500}, 3);
    ASSERT_TRUE(b.answer(true)) << b.ended();
    mark = b.sent.size();
    EXPECT_TRUE(b.left()) << "the route was not left: " << b.ended();
    ASSERT_TRUE(b.answer(true)) << "no question to make a route: " << b.ended();
    mark = b.sent.size();
    EXPECT_TRUE(b.wait([&] { return b.monitored(mark); }, 10000)) << "the line's route is not monitored";
    ASSERT_TRUE(b.wait([&] { return b.barShown(b.barPicture()) && answered(); }, 15000)) << b.ended();
    b.pause(1000);
    const QImage openBar = b.barPicture();

    // "Draw" while the line's route is monitored.
    b.desk.click(b.main, kDrawButton);
    ASSERT_TRUE(b.answer(false)) << b.ended();
    mark = b.sent.size();
    EXPECT_TRUE(b.wait([&] { return b.monitored(mark); }, 15000)) << b.ended();
    b.desk.click(b.main, kDrawButton);
    ASSERT_TRUE(b.answer(true)) << b.ended();
    mark = b.sent.size();
    EXPECT_TRUE(b.left()) << "the route was not left: " << b.ended();
    for (const QPoint& at : kChartPoints) b.desk.click(b.main, at);
    b.desk.click(b.main, kRouteOkButton);
    // The drawn route is stored and offered for monitoring.
    ASSERT_TRUE(b.answer(false)) << "no question for the drawn route: " << b.ended();
    mark = b.sent.size();
    b.pause(2000);
    EXPECT_FALSE(b.monitored(mark)) << "monitored after No";
    // Drawn again with no route monitored: no question before drawing, and
    // "Yes" to the one after it monitors the new route.
    b.desk.click(b.main, kDrawButton);
    EXPECT_TRUE(b.noQuestion()) << "a question without a monitored route";
    for (const QPoint& at : kChartPoints) b.desk.click(b.main, at);
    b.desk.click(b.main, kRouteOkButton);
    ASSERT_TRUE(b.answer(true)) << "no question for the drawn route: " << b.ended();
    mark = b.sent.size();
    EXPECT_TRUE(b.wait([&] { return b.monitored(mark); }, 10000)) << "the drawn route is not monitored";
    EXPECT_TRUE(b.barShown(openBar));
    // The ship lies far off its first leg: "rejoin the route?" (its caption
    // without a language file "!"), answered Cancel: monitoring goes on, and
    // a click on the route's last waypoint only picks it for the times: the
    // waypoint steered to stays.
    ASSERT_TRUE(b.answer(false, QStringLiteral("!"))) << "no rejoin question: " << b.ended();
    mark = b.sent.size();
    EXPECT_TRUE(b.wait([&] { return b.monitored(mark); }, 10000)) << b.ended();
    ASSERT_TRUE(b.settle()) << b.ended();  // the off-track alarm's sound box
    std::string steered = b.steadyLeg();
    ASSERT_FALSE(steered.empty()) << b.ended();
    b.desk.click(b.main, kChartPoints[2]);
    b.pause(3000);
    EXPECT_EQ(b.leg(), steered) << "the route was rejoined after Cancel";
    // Drawn a third time and monitored: "rejoin the route?" answered OK, and
    // the click on the last waypoint starts the route again from the ship
    // to that waypoint: it is steered to at once.
    b.desk.click(b.main, kDrawButton);
    ASSERT_TRUE(b.answer(true)) << b.ended();
    EXPECT_TRUE(b.left()) << "the route was not left: " << b.ended();
    for (const QPoint& at : kChartPoints) b.desk.click(b.main, at);
    b.desk.click(b.main, kRouteOkButton);
    ASSERT_TRUE(b.answer(true)) << "no question for the drawn route: " << b.ended();
    ASSERT_TRUE(b.answer(true, QStringLiteral("!"))) << "no rejoin question: " << b.ended();
    mark = b.sent.size();
    EXPECT_TRUE(b.wait([&] { return b.monitored(mark); }, 10000)) << b.ended();
    ASSERT_TRUE(b.settle()) << b.ended();
    steered = b.steadyLeg();
    b.desk.click(b.main, kChartPoints[2]);
    EXPECT_TRUE(b.wait([&] { return b.leg() != steered; }, 15000))
        << "the route was not rejoined at the waypoint clicked after OK: " << b.ended();
    // The route started again from the ship is checked again: at this
    // scale its start lies a few pixels, some miles, off the ship, and
    // "rejoin?" may come once more: Cancel.
    if (b.wait([&] { return b.desk.shown(b.pid, QStringLiteral("!")) != 0; }, 5000)) {
        ASSERT_TRUE(b.answer(false, QStringLiteral("!"))) << b.ended();
    }
    ASSERT_TRUE(b.settle()) << b.ended();

    // The route bar's close while the drawn route is monitored.
    b.desk.click(b.main, kRouteButton);
    ASSERT_TRUE(b.answer(false)) << b.ended();
    mark = b.sent.size();
    EXPECT_TRUE(b.wait([&] { return b.monitored(mark); }, 15000)) << b.ended();
    EXPECT_TRUE(b.barShown(openBar)) << "the bar went after No";
    b.desk.click(b.main, kRouteButton);
    ASSERT_TRUE(b.answer(true)) << b.ended();
    mark = b.sent.size();
    EXPECT_TRUE(b.wait([&] { return !b.barShown(openBar); }, 10000)) << "the bar stayed: " << b.ended();
    EXPECT_TRUE(b.left()) << "the route was not left: " << b.ended();

    // "Switch off ?": No runs on, Yes and Yes again end the program.
    const auto switchOffBox = [&] {
        for (Window w : b.desk.shownOf(b.pid))
            if (w != b.main && b.desk.titleOf(w).startsWith(QStringLiteral("VOLDRA"))) return w;
        return Window(0);
    };
    const auto answerSwitchOff = [&](bool yes) {
        Window box = 0;
        if (!b.wait([&] { return (box = switchOffBox()) != 0; }, 30000)) return false;
        b.pause(700);
        b.desk.press(box, yes ? XK_Return : XK_Escape);
        return waitUntil([&] { return !b.p.running() || !b.desk.viewable(box); }, 10000);
    };
    b.desk.click(b.main, kExitButton);
    ASSERT_TRUE(answerSwitchOff(false)) << b.ended();
    b.pause(2000);
    ASSERT_TRUE(b.p.running()) << b.ended();
    // Yes, then No to switching off the computer: everything runs on.
    b.desk.click(b.main, kExitButton);
    ASSERT_TRUE(answerSwitchOff(true)) << b.ended();
    ASSERT_TRUE(answerSwitchOff(false)) << b.ended();
    b.pause(2000);
    ASSERT_TRUE(b.p.running()) << b.ended();
    // The position still goes out: the ticks and the output run on.
    mark = b.sent.size();
    EXPECT_TRUE(b.wait([&] { return b.sent.find("$GPRMC,", mark) != std::string::npos; }, 15000))
        << "no position output after No: " << b.ended();
    b.desk.click(b.main, kExitButton);
    ASSERT_TRUE(answerSwitchOff(true)) << b.ended();
    ASSERT_TRUE(answerSwitchOff(true)) << b.ended();
    ASSERT_TRUE(b.p.process.waitForFinished(30000)) << b.ended();
    EXPECT_EQ(b.p.process.exitStatus(), QProcess::NormalExit) << b.ended();
    EXPECT_EQ(b.p.process.exitCode(), 0) << b.ended();
}
