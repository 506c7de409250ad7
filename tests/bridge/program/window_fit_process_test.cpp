// The real skarn3 in its window on a private X display with openbox, on a
// 1280 x 1024 and on a 1920 x 1080 screen: two chart sets listed (the main
// panel's chart set list shows) and the ship far off its monitored route, so
// the route's "rejoin?" question comes up as the program starts.  With the
// question standing the start's maximising takes effect: the window manager
// has the main window maximised, and the window, the least size it asks
// for and every window of the program lie within the screen; once the
// navigator has answered, still so.
#include "bridge/support/program_rig.h"
#include "tests/common/nmea_text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <string>

// Last: the X11 headers' macros clash with names of the headers above.
#include "bridge/support/windowed_bridge.h"

namespace {

int argc = 1;
char name[] = "window_fit_process_test";
char* argv[] = {name};
QCoreApplication app(argc, argv);

std::string text(const QRect& r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
        std::to_string(r.y());
}

struct Bridge : bridge_test::WindowedBridge {
    using WindowedBridge::WindowedBridge;
    bridge_test::ProgramRig rig;  // its folder only

    // Up to the main window; the reason when not.
    std::string start()
    {
        std::string error;
        if (!desk.ready()) return desk.failure();
        if (!bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) return error;
        if (!bridge_test::makeDemoChartSet(rig.root(), "World", error)) return error;
        error = writeSensors(rig.root());
        if (!error.empty()) return error;
        // Both chart sets on: the main panel lists them.
        QFile ini(rig.root() + QStringLiteral("/Skarnelo.ini"));
        if (!ini.open(QIODevice::ReadOnly)) return "no Skarnelo.ini";
        QByteArray lines = ini.readAll();
        ini.close();
        lines.replace("chartset_1=1\n", "chartset_1=1\nchartset_2=1\n");
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate) || ini.write(lines) != lines.size())
            return "cannot write Skarnelo.ini";
        ini.close();
        // The ship some five miles south of the route's first leg.
        fix = voldra_test::withChecksum("$GPGGA,120000.00,4735.0000,N,12227.6000,W,1,08,0.9,10.0,M,,M,,") +
            voldra_test::withChecksum("$GPVTG,270.0,T,,M,8.0,N,14.8,K,A");
        return launch({QStringLiteral("--root"), rig.root(), QStringLiteral("--monitor-route"),
                       QStringLiteral("Passage=47.663,-122.46;47.663,-122.48;47.67,-122.50")});
    }
    // The main window: the largest shown window of its title (the splash
    // bears the same title while it stands).
    Window mainWindow()
    {
        Window found = 0;
        int area = 0;
        for (Window w : desk.shownOf(pid)) {
            const QRect g = desk.geometry(w);
            const QString t = desk.titleOf(w);
            if ((t == QStringLiteral("VOLDRA") || t.startsWith(QStringLiteral("VOLDRA \u2014 "))) &&
                g.width() * g.height() > area) {
                found = w;
                area = g.width() * g.height();
            }
        }
        return found;
    }
    // What is wrong with the program's windows now; empty when nothing is.
    std::string faults()
    {
        main = mainWindow();
        if (!main) return "no main window; ";
        const QRect screen = desk.screen();
        std::string out;
        if (!desk.maximised(main)) out += "the main window is not maximised; ";
        const QRect frame = desk.frame(main);
        const QRect inside = desk.geometry(main);
        // Maximised: the inside as wide as the screen leaves it beside the
        // borders, and as tall as it leaves below the title bar.
        if (inside.width() < screen.width() - 2 * (inside.x() - frame.x()) - 2 ||
            inside.height() < screen.height() - (inside.y() - frame.y()) - 12)
            out += "the main window's inside " + text(inside) + " does not fill the screen; ";
        const QSize least = desk.minimumSize(main);
        if (least.height() + (frame.height() - inside.height()) > screen.height())
            out += "the main window asks for at least " + std::to_string(least.height()) +
                " pixels of height inside a frame " + std::to_string(frame.height() - inside.height()) +
                " pixels taller, on a screen of " + std::to_string(screen.height()) + "; ";
        for (Window w : desk.shownOf(pid)) {
            const QRect f = desk.frame(w);
            if (!screen.contains(f))
                out += "\"" + desk.titleOf(w).toStdString() + "\" at " + text(f) + " runs off the screen " +
                    text(screen) + "; ";
        }
        return out;
    }
};

class WindowFit : public ::testing::TestWithParam<QSize> {};

TEST_P(WindowFit, MaximisedAndOnTheScreenWithAQuestionAtStartAndTwoChartSets)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    const QSize size = GetParam();
    Bridge b(size.width(), size.height());
    ASSERT_EQ(b.start(), "") << b.ended(QStringLiteral("window_fit.png"));
    // The question stands at start, before the navigator did anything.
    const Window question = b.standing(QStringLiteral("!"), 60000);
    ASSERT_NE(question, Window(0)) << "no rejoin question at start: " << b.ended(QStringLiteral("window_fit.png"));
    std::string faults;
    b.wait([&] { return (faults = b.faults()).empty() && b.desk.viewable(question); }, 30000);
    EXPECT_EQ(faults, "") << "with the question standing "
                          << b.ended(QStringLiteral("window_fit.png"),
                                     "the main window " + text(b.desk.frame(b.main)) + ": ");
    EXPECT_TRUE(b.desk.viewable(question)) << "the question went without an answer";
    // Answered after a pause: the window stays maximised, all on the screen.
    ASSERT_TRUE(b.answer(false, QStringLiteral("!"))) << b.ended(QStringLiteral("window_fit.png"));
    b.pause(2000);
    b.wait([&] { return (faults = b.faults()).empty(); }, 10000);
    EXPECT_EQ(faults, "") << "after the answer " << b.ended(QStringLiteral("window_fit.png"));
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowFit, ::testing::Values(QSize(1280, 1024), QSize(1920, 1080)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return "At" + std::to_string(info.param.width()) + "x" +
                                 std::to_string(info.param.height());
                         });

}  // namespace
