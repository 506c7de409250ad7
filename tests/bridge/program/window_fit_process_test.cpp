// The real skarn3 in its window on a private X display with openbox, on a
// 1280 x 1024 and on a 1920 x 1080 screen: two chart sets listed (the main
// panel's chart set list shows) and the ship far off its monitored route, so
// the route's "rejoin?" question comes up as the program starts.  With the
// question standing the start's maximising takes effect: the window manager
// has the main window maximised, and the window, the least size it asks
// for and every window of the program lie within the screen; once the
// navigator has answered, still so.
//
// The ship off its route raises an alarm at start, and the position falls
// silent later: with the alarm box up, nothing covers the alarm box, its
// counters or its "Show" and "Tide", nor another window's buttons, and every
// window stays on the screen: the question and the box of news that comes
// while it stands (the alarm cannot be heard), neither over the other's
// text nor buttons, the switch-off question asked with
// the pointer by the alarm box, the chart update panel (also dragged over
// the main panel), the tide window with the alarm list docking under it, and
// the calculator, the past tracks, the mariner objects and the conning
// panel opened from the tool bar.  Then the navigator acknowledges the
// alarms with clicks on the alarm box, the forms open, and it stops
// blinking.
#include "bridge/support/program_rig.h"
#include "tests/common/nmea_text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QImage>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

    // ---- what covers what ----------------------------------------------------

    // The alarm box (the red of an alarm) and its counters above it, found
    // on the screen once the window stands maximised; its place then.
    QRect alarmBox;
    // How many of `looks`, 200 ms apart, found the alarm box red: none or
    // all once nothing waits for an acknowledgement, some while it blinks.
    int redLooks(int looks)
    {
        const QRect box = alarmBox.adjusted(0, kCounters, 0, 0);
        int found = 0;
        for (int k = 0; k < looks; ++k) {
            const QImage now = desk.grab(box);
            int n = 0;
            for (int y = 0; y < now.height(); ++y)
                for (int x = 0; x < now.width(); ++x) n += red(now.pixel(x, y));
            found += 2 * n > now.width() * now.height();
            pause(200);
        }
        return found;
    }
    // The counters' row above the alarm box.
    static constexpr int kCounters = 24;
    // The main panel's "Show" (the alarm list) and "Tide" under the alarm box.
    QPoint showButton() const { return {alarmBox.left() + 59, alarmBox.bottom() + 17}; }
    QPoint tideButton() const { return {alarmBox.left() + 110, alarmBox.bottom() + 17}; }

    // Buttons a window must leave uncovered: where they lie now (screen
    // pixels), from the window's place.  A form the navigator opens without
    // a place of its own stands in front of the forms opened before it,
    // their titles left clear to bring them forward: the forms opened after
    // the first `formsBefore` of `cascaded` may cover a form's buttons, and
    // nothing else may (a form's buttons under the alarm list, which docks
    // at its place, a box's under another, the main window's under a form).
    struct Buttons {
        Window window;
        std::string what;
        std::function<QRect()> where;
        std::size_t formsBefore = std::string::npos;
    };
    std::vector<Buttons> buttons;
    std::vector<Window> cascaded;
    // The main window's: the tool bar's row, the alarm box with its
    // counters, and the "Show" and "Tide" under it.
    void mainButtons()
    {
        buttons.push_back({main, "the tool bar", [this] {
                               const QRect inside = desk.geometry(main);
                               return QRect(inside.left(), inside.top(), inside.width(), 30);
                           }});
        buttons.push_back({main, "the alarm box", [this] { return alarmBox; }});
        buttons.push_back({main, "the alarm box's Show and Tide",
                           [this] { return QRect(alarmBox.left(), alarmBox.bottom() + 4, 140, 26); }});
    }
    // A box's text and buttons: the whole of its inside.
    void wholeBox(Window w, const std::string& what)
    {
        buttons.push_back({w, what, [this, w] { return desk.geometry(w); }});
    }
    // A box's or a form's buttons: the strip of that height along the
    // bottom of its inside.
    void bottomButtons(Window w, const std::string& what, int height, std::size_t formsBefore = std::string::npos)
    {
        buttons.push_back({w, what,
                           [this, w, height] {
                               const QRect g = desk.geometry(w);
                               return QRect(g.left(), g.bottom() - height + 1, g.width(), height);
                           },
                           formsBefore});
    }
    // What covers the buttons of a window below it, or runs off the screen;
    // empty when nothing does.
    std::string covers()
    {
        std::string out = faults();
        const std::vector<Window> shown = desk.shownOf(pid);
        for (const Buttons& b : buttons) {
            if (!desk.viewable(b.window)) continue;
            const QRect there = b.where();
            const int at = desk.stackIndex(b.window);
            const auto newerForm = [&](Window w) {
                const auto form = std::find(cascaded.begin(), cascaded.end(), w);
                return b.formsBefore != std::string::npos && form != cascaded.end() &&
                    std::size_t(form - cascaded.begin()) >= b.formsBefore;
            };
            for (Window w : shown) {
                if (w == b.window || desk.stackIndex(w) <= at || !desk.frame(w).intersects(there) || newerForm(w))
                    continue;
                out += "\"" + desk.titleOf(w).toStdString() + "\" at " + text(desk.frame(w)) + " covers " + b.what +
                    " at " + text(there) + "; ";
            }
        }
        return out;
    }
    // The window that a step of the navigator's opens (0 when none came).
    Window opens(const std::function<void()>& step, int ms = 20000)
    {
        const std::vector<Window> before = desk.shownOf(pid);
        step();
        Window found = 0;
        wait(
            [&] {
                for (Window w : desk.shownOf(pid))
                    if (std::find(before.begin(), before.end(), w) == before.end() && !desk.titleOf(w).isEmpty()) {
                        found = w;
                        return true;
                    }
                return false;
            },
            ms);
        return found;
    }
};

// Where the navigator clicks on the tool bar (screen pixels) at each size
// of the screen: its captions are shorter on the narrower screen.
struct ToolBar {
    QPoint track, symbols, calculator, tools;
};
ToolBar toolBarAt(const QSize& screen)
{
    if (screen.width() >= 1920) return {{1601, 34}, {1656, 34}, {1710, 34}, {1757, 34}};
    return {{1068, 34}, {1121, 34}, {1171, 34}, {1218, 34}};
}
// "Exit", at the tool bar's left end.
const QPoint kExit{24, 34};
// Inside the tools window: its "Setup" page, the page's list of setup tools
// (the list opens with its head over itself) and its rows' height.
const QPoint kSetupPage{229, 13};
const QPoint kSetupTools{189, 46};
const int kListRow = 22;

class WindowFit : public ::testing::TestWithParam<QSize> {};

TEST_P(WindowFit, OnTheScreenAndClearOfTheAlarmBoxAndTheButtonsWithAQuestionAtStartAndEachFormOpen)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    const QSize size = GetParam();
    const ToolBar bar = toolBarAt(size);
    Bridge b(size.width(), size.height());
    const QString picture = QStringLiteral("window_fit_%1.png").arg(size.width());
    ASSERT_EQ(b.start(), "") << b.ended(picture);
    // The question stands at start, before the navigator did anything.
    const Window question = b.standing(QStringLiteral("!"), 60000);
    ASSERT_NE(question, Window(0)) << "no rejoin question at start: " << b.ended(picture);
    std::string faults;
    b.wait([&] { return (faults = b.faults()).empty() && b.desk.viewable(question); }, 30000);
    EXPECT_EQ(faults, "") << "with the question standing "
                          << b.ended(picture, "the main window " + text(b.desk.frame(b.main)) + ": ");
    EXPECT_TRUE(b.desk.viewable(question)) << "the question went without an answer";

    // The ship off its route: the alarm box up (it blinks), found in its red
    // phase with the main window maximised.
    QRect red;
    b.wait([&] { return !(red = b.redBlock()).isEmpty(); }, 30000);
    ASSERT_FALSE(red.isEmpty()) << "no alarm box in the alarm's red " << b.ended(picture);
    b.alarmBox = red.adjusted(0, -Bridge::kCounters, 0, 0);
    b.mainButtons();
    b.wholeBox(question, "the question's text and buttons");
    // The alarm cannot be heard (the program has no sound server): a box of
    // news comes while the question and the alarm box stand, and leaves
    // both whole in sight, the question's text as its buttons; the question
    // covers none of the news either.
    const Window news = b.standing(QStringLiteral("Alarm sound"), 30000);
    ASSERT_NE(news, Window(0)) << "no box of the alarm sound " << b.ended(picture);
    b.wholeBox(news, "the news' text and button");
    const auto clear = [&](const std::string& when) {
        std::string found;
        b.wait([&] { return (found = b.covers()).empty(); }, 10000);
        b.pause(1000);
        found = b.covers();
        EXPECT_EQ(found, "") << when << ": " << b.ended(picture);
    };
    clear("the question and the news standing");

    // Answered after a pause: the window stays maximised, all on the screen.
    ASSERT_TRUE(b.answer(false, QStringLiteral("!"))) << b.ended(picture);
    b.pause(2000);
    b.wait([&] { return (faults = b.faults()).empty(); }, 10000);
    EXPECT_EQ(faults, "") << "after the answer " << b.ended(picture);
    ASSERT_TRUE(b.answer(true, QStringLiteral("Alarm sound"))) << b.ended(picture);
    // With the pointer on the chart at the alarm box's height, by the main
    // panel, the navigator presses "Exit": the question comes where the
    // pointer left the chart, off the alarm box; answered No.
    const QPoint nearBox(b.alarmBox.left() - 14, b.alarmBox.center().y());
    b.desk.move(b.main, nearBox - b.desk.origin(b.main));
    b.pause(300);
    b.desk.move(b.main, nearBox + QPoint(2, 0) - b.desk.origin(b.main));
    b.pause(500);
    const Window switchOff = b.opens([&] { b.desk.click(kExit.x(), kExit.y()); });
    ASSERT_NE(switchOff, Window(0)) << "\"Exit\" asked nothing " << b.ended(picture);
    b.bottomButtons(switchOff, "the switch-off question's buttons", 50);
    clear("the switch-off question standing");
    b.pause(700);
    b.desk.press(switchOff, XK_Escape);
    ASSERT_TRUE(b.wait([&] { return !b.desk.viewable(switchOff); }, 10000))
        << "the switch-off question took no answer " << b.ended(picture);

    // The position falls silent: its alarm comes while the forms open.
    b.fix.clear();

    // The chart update panel from the tools window's setup page.
    const Window tools = b.opens([&] { b.desk.click(bar.tools.x(), bar.tools.y()); });
    ASSERT_NE(tools, Window(0)) << "\"Tools\" opened no window " << b.ended(picture);
    b.cascaded.push_back(tools);
    b.pause(500);
    b.desk.click(tools, kSetupPage);
    b.pause(300);
    const Window list = b.opens([&] { b.desk.click(tools, kSetupTools); }, 10000);
    ASSERT_NE(list, Window(0)) << "the setup page's list did not open " << b.ended(picture);
    b.pause(300);
    const Window update = b.opens([&] { b.desk.click(tools, kSetupTools + QPoint(0, 3 * kListRow)); });
    ASSERT_NE(update, Window(0)) << "no chart update panel " << b.ended(picture);
    b.cascaded.push_back(update);
    clear("the chart update panel open");
    // Dragged by its title bar to the right, over the main panel: it comes
    // back left of the alarm box, on the screen.
    const QRect dragged = b.desk.frame(update);
    b.desk.drag(QPoint(dragged.center().x(), dragged.top() + 8), QPoint(dragged.center().x() + 400, dragged.top() + 8));
    EXPECT_TRUE(b.wait([&] { return b.desk.frame(update) != dragged; }, 10000))
        << "the chart update panel did not move " << b.ended(picture);
    clear("the chart update panel dragged to the right");

    // The tide window, then the alarm list ("Show") under it: the tide
    // window's date, its buttons and Close (its two lower rows) stay clear.
    const Window tide = b.opens([&] { b.desk.click(b.tideButton().x(), b.tideButton().y()); });
    ASSERT_NE(tide, Window(0)) << "\"Tide\" opened no window " << b.ended(picture);
    b.cascaded.push_back(tide);
    b.bottomButtons(tide, "the tide window's date and Close", 62, b.cascaded.size());
    clear("the tide window open");
    const Window alarms = b.opens([&] { b.desk.click(b.showButton().x(), b.showButton().y()); });
    ASSERT_NE(alarms, Window(0)) << "\"Show\" opened no alarm list " << b.ended(picture);
    clear("the alarm list open under the tide window");

    // The other forms of the tool bar, one after another; the conning
    // panel with its key.
    for (const auto& [name, at] :
         {std::pair{"Calc", bar.calculator}, std::pair{"Track", bar.track}, std::pair{"Symbol", bar.symbols}}) {
        const Window form = b.opens([&] { b.desk.click(at.x(), at.y()); });
        ASSERT_NE(form, Window(0)) << "\"" << name << "\" opened no window " << b.ended(picture);
        b.cascaded.push_back(form);
        clear(std::string("\"") + name + "\" open");
    }
    const Window conning = b.opens([&] { b.desk.press(b.main, XK_5); });
    ASSERT_NE(conning, Window(0)) << "the conning key opened no window " << b.ended(picture);
    b.cascaded.push_back(conning);
    clear("the conning panel open");

    // The alarms wait (the box blinks): the navigator acknowledges them with
    // clicks on the alarm box, the forms open, until it blinks no more.
    b.pause(2000);
    const int blinking = b.redLooks(15);
    EXPECT_TRUE(blinking > 0 && blinking < 15) << "the alarm box does not blink " << b.ended(picture);
    int steady = blinking;
    for (int click = 0; click < 5 && steady > 0 && steady < 15; ++click) {
        b.desk.click(b.alarmBox.center().x(), b.alarmBox.center().y() + Bridge::kCounters / 2);
        b.pause(2500);
        steady = b.redLooks(15);
    }
    EXPECT_TRUE(steady == 0 || steady == 15) << "the alarm box still blinks after the clicks " << b.ended(picture);
    clear("after the acknowledgement");
}

// A bridge computer whose session starts the program before its window
// manager: the window is asked maximised while nothing can take the request
// (Qt's record has it maximised all the same), the question comes at start,
// and the window manager comes up twelve seconds later.  The window ends
// maximised on the screen, the question still standing on it.
TEST(LateWindowManager, TheMainWindowEndsMaximisedWhenTheWindowManagerComesAfterTheProgram)
{
    if (!keyboardtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    Bridge b(1280, 1024, false);
    const QString picture = QStringLiteral("window_fit_late.png");
    ASSERT_EQ(b.start(), "") << b.ended(picture);
    const Window question = b.standing(QStringLiteral("!"), 60000);
    ASSERT_NE(question, Window(0)) << "no rejoin question at start: " << b.ended(picture);
    b.pause(12000);
    ASSERT_FALSE(b.desk.maximised(b.mainWindow())) << "maximised with no window manager";
    ASSERT_TRUE(b.desk.startWindowManager()) << b.desk.failure();
    std::string faults;
    b.wait([&] { return (faults = b.faults()).empty(); }, 30000);
    EXPECT_EQ(faults, "") << "the window manager up "
                          << b.ended(picture, "the main window " + text(b.desk.frame(b.main)) + ": ");
    EXPECT_TRUE(b.desk.viewable(question)) << "the question went without an answer";
    ASSERT_TRUE(b.answer(false, QStringLiteral("!"))) << b.ended(picture);
    b.pause(2000);
    faults = b.faults();
    EXPECT_EQ(faults, "") << "after the answer " << b.ended(picture);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowFit, ::testing::Values(QSize(1280, 1024), QSize(1920, 1080)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return "At" + std::to_string(info.param.width()) + "x" +
                                 std::to_string(info.param.height());
                         });

}  // namespace
