// The watch on a real X display with a window manager (a private Xvfb with
// openbox): the window manager puts a title bar and borders around every
// form, so where a form stands is where its frame stands.  The forms a
// navigator opens (the tools, the past track, the waypoint list, the target
// dialog) never cover the tool bar, not when they open and not after the
// 5 s tick has kept them inside the chart area; the symbol bar opening and
// closing leaves the chart where it was; with the tool bar hidden the "Std"
// button that brings it back lies clear of the route bar's buttons.  The
// test runs itself again as a child on the xcb platform; without Xvfb or
// openbox it is skipped (off screen no form has a frame, which is why the
// placement must be tested here).  On a small screen the replay window
// opens with its whole frame on the screen, inside the chart.
#include "tests/mainwindow/watch/watch.h"

#include "keyboard/support/window_manager.h"

#include "alarms/alarm_table.h"
#include "bridge/routes/route_runtime.h"
#include "chartengine/types.h"
#include "mainwindow/dialogs/object_inspector.h"
#include "mainwindow/form_registry.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <QScreen>
#include <QTableWidget>
#include <QThread>
#include <QToolBar>

#include <cstdlib>
#include <map>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace watch_test {
namespace {

using keyboardtest::stackingOf;

const char kChildEnv[] = "VOLDRA_PLACEMENT_CHILD";
const char kSmallChildEnv[] = "VOLDRA_SMALL_SCREEN_CHILD";
const char kWindowsChildEnv[] = "VOLDRA_WINDOWS_CHILD";
const char kDockedChildEnv[] = "VOLDRA_DOCKED_CHILD";

using keyboardtest::frameOnScreen;
using keyboardtest::runUnderOpenbox;

void pause(int ms) { keyboardtest::pauseWithEvents(ms); }

QRect onScreen(const QWidget& w) { return QRect(w.mapToGlobal(QPoint(0, 0)), w.size()); }

}  // namespace

// The forms a navigator opens one after another stand in front of the ones
// opened before, hide neither their titles nor the route bar's buttons, and
// lie whole on the screen: on a 1920 x 1080 and on a 1280 x 1024 screen.
TEST(PlacementUnderAWindowManager, FormsOpenInFrontAndOnTheScreenAt1920x1080)
{
    runUnderOpenbox(1920, 1080, "WindowsChild.*", kWindowsChildEnv);
}

TEST(PlacementUnderAWindowManager, FormsOpenInFrontAndOnTheScreenAt1280x1024)
{
    runUnderOpenbox(1280, 1024, "WindowsChild.*", kWindowsChildEnv);
}

TEST(PlacementUnderAWindowManager, FormsClearOfTheToolBarChartStillStdButtonClear)
{
    runUnderOpenbox(1280, 1024, "PlacementChild.*", kChildEnv);
}

// The forms docked along the chart's bottom (the alarm list, the waypoint
// list, the route check's alerts and the object inspector they fill) hide
// neither the alarm list's title nor the alerts: on a 1920 x 1080 and on a
// 1280 x 1024 screen.
TEST(PlacementUnderAWindowManager, DockedFormsLeaveTheAlarmListsTitleAndTheAlertsAt1920x1080)
{
    runUnderOpenbox(1920, 1080, "DockedChild.*", kDockedChildEnv);
}

TEST(PlacementUnderAWindowManager, DockedFormsLeaveTheAlarmListsTitleAndTheAlertsAt1280x1024)
{
    runUnderOpenbox(1280, 1024, "DockedChild.*", kDockedChildEnv);
}

// A small screen (800 x 600): the replay window opens with its whole frame
// on the screen, inside the chart.
TEST(PlacementUnderAWindowManager, TheReplayWindowFitsASmallScreen)
{
    runUnderOpenbox(800, 600, "SmallScreenChild.*", kSmallChildEnv);
}

class PlacementChild : public WatchTest {
protected:
    void SetUp() override
    {
        if (!std::getenv(kChildEnv)) GTEST_SKIP() << "runs as the child of PlacementUnderAWindowManager";
    }
    QRect toolBar() { return onScreen(*watch.window().findChild<QToolBar*>(QStringLiteral("ToolBar1"))); }
    // The form's frame once the window manager has framed it and the program
    // has it where its frame lies on the screen (a program that takes the
    // frame to be elsewhere places the form by a wrong frame): clear of the
    // tool bar, and still so after the 5 s tick had its turn.  Empty when the
    // form did not open.
    QRect settledFrame(const QString& name)
    {
        mainwindow::IForm* form = watch.window().forms().existing(name);
        if (!form || !form->formVisible()) return {};
        QWidget& w = *form->widget();
        const auto settled = [&] {
            const QRect frame = frameOnScreen(w);
            return frame.height() > w.height() && frame == form->formGeometry() && !frame.intersects(toolBar());
        };
        watch.waitUntil(settled);
        watch.sail(6);
        watch.waitUntil(settled);
        const QRect frame = frameOnScreen(w);
        EXPECT_EQ(form->formGeometry(), frame) << name.toStdString() << ": the program takes the frame at "
                                               << form->formGeometry().y() << ", it lies at " << frame.y();
        return frame;
    }
};

TEST_F(PlacementChild, Watch)
{
    ASSERT_EQ(watch.startStill(), "");
    // The main window framed by the window manager.
    ASSERT_TRUE(watch.waitUntil([&] { return frameOnScreen(watch.window()).height() > watch.window().height(); }))
        << "no window manager frame";
    const QRect bar = toolBar();
    ASSERT_FALSE(bar.isEmpty());

    // The forms the navigator opens, each clear of the tool bar.
    const auto clearOfBar = [&](const QString& button, const QString& form) {
        ASSERT_TRUE(watch.clickButton(button)) << button.toStdString();
        const QRect frame = settledFrame(form);
        ASSERT_FALSE(frame.isEmpty()) << form.toStdString() << " did not open";
        EXPECT_FALSE(frame.intersects(bar)) << form.toStdString() << " frame at " << frame.x() << "," << frame.y()
                                            << " over the tool bar down to " << bar.bottom();
        watch.window().forms().existing(form)->setFormVisible(false);
        pause(200);
    };
    clearOfBar(QStringLiteral("ToolBtn"), QStringLiteral("ToolDlg"));
    clearOfBar(QStringLiteral("TrackBtn"), QStringLiteral("TrackDlg"));
    // The waypoint list from the route bar.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    clearOfBar(QStringLiteral("btnCalcRt"), QStringLiteral("WpDlg"));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    // The target dialog: a vessel clicked on the chart.
    sensors::AisStaticReport vessel{};
    vessel.mmsi = 257000123;
    watch.stillTarget(vessel, 45.0, 0.3);
    watch.sail(3);
    const double lat = watch.targets.back().lat, lon = watch.targets.back().lon;
    if (!watch.program().toolbar().checked(bridge::ToolButton::Ais)) {
        ASSERT_TRUE(watch.clickButton(QStringLiteral("AisBtn")));
    }
    watch.sail(1);
    ASSERT_TRUE(watch.clickChart(lat, lon));
    const QRect target = settledFrame(QStringLiteral("ArpaDlg"));
    ASSERT_FALSE(target.isEmpty()) << "the target dialog did not open";
    EXPECT_FALSE(target.intersects(bar)) << "the target dialog's frame at " << target.y();
    watch.window().forms().existing(QStringLiteral("ArpaDlg"))->setFormVisible(false);

    // The symbol bar opening and closing leaves the chart where it was.
    chart::MapView* view = watch.program().mainView();
    ASSERT_NE(view, nullptr);
    const auto shipOnScreen = [&] {
        QPointF p;
        view->GeoToScreen(watch.program().OwnPosNrm(), p);
        return watch.window().canvas()->mapToGlobal(p.toPoint());
    };
    const QPoint before = shipOnScreen();
    // The symbol dialog's "Edit Symbol" opens the bar, its "Finish" closes it.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("SymbolBtn")));
    auto* symbols =
        qobject_cast<dialogs::SymbolDialog*>(watch.window().forms().existing(QStringLiteral("SymbDlg"))->widget());
    ASSERT_TRUE(symbols);
    symbols->btnEditSymb->click();
    watch.sail(2);
    pause(500);
    auto* symbolBar = watch.window().findChild<QWidget*>(QStringLiteral("SymbBar"));
    ASSERT_TRUE(symbolBar && symbolBar->isVisible());
    EXPECT_EQ(shipOnScreen(), before) << "the chart moved when the symbol bar opened";
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnSyOk")));
    watch.sail(2);
    pause(500);
    EXPECT_FALSE(symbolBar->isVisible());
    EXPECT_EQ(shipOnScreen(), before) << "the chart moved when the symbol bar closed";

    // The tool bar hidden with the route bar open: "Std" clear of Delete.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    auto* hide = watch.window().findChild<QCheckBox*>(QStringLiteral("ckHide"));
    ASSERT_TRUE(hide);
    hide->click();  // on the tool bar or behind its extension arrow
    watch.sail(1);
    pause(500);
    ASSERT_FALSE(watch.window().findChild<QToolBar*>(QStringLiteral("ToolBar1"))->isVisible());
    auto* std2 = watch.button(QStringLiteral("StdBtn2"));
    ASSERT_TRUE(std2 && std2->isVisible());
    auto* routeBar = watch.window().findChild<QWidget*>(QStringLiteral("RouteBar"));
    ASSERT_TRUE(routeBar && routeBar->isVisible());
    int buttons = 0;
    for (QAbstractButton* b : routeBar->findChildren<QAbstractButton*>()) {
        if (!b->isVisible()) continue;
        ++buttons;
        EXPECT_FALSE(onScreen(*std2).intersects(onScreen(*b))) << "Std lies over " << b->text().toStdString();
        EXPECT_EQ(QApplication::widgetAt(onScreen(*b).center()), b) << b->text().toStdString() << " cannot be clicked";
    }
    EXPECT_GT(buttons, 10);
}

class SmallScreenChild : public WatchTest {
protected:
    void SetUp() override
    {
        if (!std::getenv(kSmallChildEnv)) GTEST_SKIP() << "runs as the child of PlacementUnderAWindowManager";
    }
};

TEST_F(SmallScreenChild, TheReplayWindowFitsTheScreen)
{
    ASSERT_EQ(watch.startStill(), "");
    QElapsedTimer framed;
    framed.start();
    while (watch.window().frameGeometry().height() <= watch.window().height() && framed.elapsed() < 5000) pause(50);
    ASSERT_GT(watch.window().frameGeometry().height(), watch.window().height()) << "no window manager frame";

    // The navigator's way: Tools, the log page, "Replay".
    auto* tools = watch.window().findChild<QTabWidget*>(QStringLiteral("ToolDlg"));
    ASSERT_TRUE(tools);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ToolBtn")));
    QWidget* page = tools->findChild<QWidget*>(QStringLiteral("TabLog"));
    ASSERT_TRUE(page);
    tools->setCurrentWidget(page);
    pause(200);
    auto* button = page->findChild<QAbstractButton*>(QStringLiteral("btnReplay"));
    ASSERT_TRUE(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("ReplayDlg"));
    ASSERT_TRUE(form && form->formVisible()) << "the replay window did not open";
    QWidget& replay = *form->widget();

    // Once the window manager has framed it (no tick of the program runs
    // meanwhile): the whole frame on the screen and inside the chart.
    const QRect screen = replay.screen()->geometry();
    const QRect chart = onScreen(*watch.window().canvas());
    QRect frame;
    const auto fits = [&] {
        frame = frameOnScreen(replay);
        return frame.height() > replay.height() && screen.contains(frame) && chart.contains(frame);
    };
    QElapsedTimer t;
    t.start();
    while (!fits() && t.elapsed() < 10000) pause(50);
    EXPECT_TRUE(fits()) << "replay frame " << frame.width() << "x" << frame.height() << "+" << frame.x() << "+"
                        << frame.y() << " on a screen of " << screen.width() << "x" << screen.height() << ", chart "
                        << chart.width() << "x" << chart.height() << "+" << chart.x() << "+" << chart.y();
}

class WindowsChild : public WatchTest {
protected:
    void SetUp() override
    {
        if (!std::getenv(kWindowsChildEnv)) GTEST_SKIP() << "runs as the child of PlacementUnderAWindowManager";
    }
    // The form's widget once it shows, framed by the window manager; null
    // when it does not open.
    QWidget* opened(const QString& name)
    {
        mainwindow::IForm* form = watch.window().forms().existing(name);
        if (!form) return nullptr;
        QWidget* w = form->widget();
        watch.waitUntil([&] { return w->isVisible() && frameOnScreen(*w).height() > w->height(); });
        pause(300);
        mainwindow_test::settle(2);
        return w->isVisible() ? w : nullptr;
    }
};

TEST_F(WindowsChild, FormsOpenInFrontClearOfTitlesAndBarsOnTheScreen)
{
    ASSERT_EQ(watch.startStill(), "");
    ASSERT_TRUE(watch.waitUntil([&] { return frameOnScreen(watch.window()).height() > watch.window().height(); }))
        << "no window manager frame";
    const QRect screen = watch.window().screen()->geometry();
    const auto frameText = [](const QRect& r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
            std::to_string(r.y());
    };
    // Maximized, as the program shows its window.
    watch.window().showMaximized();
    ASSERT_TRUE(watch.waitUntil([&] { return frameOnScreen(watch.window()).height() > screen.height() - 20; }))
        << "the main window is not maximized: " << frameText(frameOnScreen(watch.window()));
    pause(500);
    // The route bar open over the chart's top left.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    auto* routeBar = watch.window().findChild<QWidget*>(QStringLiteral("RouteBar"));
    ASSERT_TRUE(routeBar && routeBar->isVisible());

    // Mariner Objects, the past track, then the Tools window and the key list.
    std::vector<const QWidget*> order;
    std::vector<std::string> names;
    const auto open = [&](const char* button, const char* form) {
        ASSERT_TRUE(watch.clickButton(QString::fromLatin1(button))) << button;
        QWidget* w = opened(QString::fromLatin1(form));
        ASSERT_TRUE(w) << form << " did not open";
        order.push_back(w);
        names.push_back(form);
    };
    open("SymbolBtn", "SymbDlg");
    open("TrackBtn", "TrackDlg");
    open("ToolBtn", "ToolDlg");
    // F1 on the main window, the navigator back on the chart.
    watch.window().activateWindow();
    watch.window().canvas()->setFocus();
    ASSERT_TRUE(watch.waitUntil([&] { return watch.window().isActiveWindow(); })) << "the main window is not active";
    watch.press(Qt::Key_F1);
    pause(500);
    auto* keys = watch.window().findChild<QWidget*>(QStringLiteral("F1Panel"));
    ASSERT_TRUE(keys && keys->isVisible());
    order.push_back(keys);
    names.push_back("F1Panel");

    // Each in front of the ones opened before it.
    const std::vector<int> stack = stackingOf(order);
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_GE(stack[i], 0) << names[i] << " is no window of the screen";
        for (std::size_t k = 0; k < i; ++k) EXPECT_GT(stack[i], stack[k]) << names[i] << " opened under " << names[k];
    }
    // No form hides the title of one opened before it, nor a route bar button.
    std::vector<QRect> frames;
    for (const QWidget* w : order) frames.push_back(frameOnScreen(*w));
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        if (!order[i]->isWindow() || names[i] == "F1Panel") continue;
        const QRect title(frames[i].left(), frames[i].top(), frames[i].width(),
                          std::max(8, frames[i].height() - order[i]->height()));
        for (std::size_t k = i + 1; k < order.size(); ++k) {
            if (names[k] == "F1Panel") continue;
            EXPECT_FALSE(frames[k].contains(title.center()))
                << names[k] << " at " << frameText(frames[k]) << " hides the title of " << names[i] << " at "
                << frameText(frames[i]);
        }
    }
    for (QAbstractButton* b : routeBar->findChildren<QAbstractButton*>()) {
        if (!b->isVisible()) continue;
        const QPoint centre = b->mapToGlobal(b->rect().center());
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (names[k] == "F1Panel") continue;
            EXPECT_FALSE(frames[k].contains(centre))
                << names[k] << " at " << frameText(frames[k]) << " hides the route bar's " << b->text().toStdString();
        }
    }
    // Every window whole on the screen: these and the alarm list and the
    // chart object inspector.
    for (const char* name : {"AlarmList", "CM93Inspector"}) {
        mainwindow::IForm* form = watch.window().forms().existing(QString::fromLatin1(name));
        ASSERT_TRUE(form) << name;
        form->setFormVisible(true);
        QWidget* w = opened(QString::fromLatin1(name));
        ASSERT_TRUE(w) << name << " did not open";
        order.push_back(w);
        names.push_back(name);
    }
    // The inspector, opened after the alarm list over the same corner,
    // leaves the list's title bar whole.
    const QWidget& alarmList = *order[order.size() - 2];
    const QRect alarms = frameOnScreen(alarmList), inspector = frameOnScreen(*order.back());
    const QRect alarmsTitle(alarms.left(), alarms.top(), alarms.width(),
                            std::max(8, alarmList.mapToGlobal(QPoint(0, 0)).y() - alarms.top()));
    EXPECT_FALSE(inspector.intersects(alarmsTitle))
        << "CM93Inspector at " << frameText(inspector) << " hides the title of AlarmList at " << frameText(alarms);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const QRect frame = frameOnScreen(*order[i]);
        EXPECT_TRUE(screen.contains(frame))
            << names[i] << " at " << frameText(frame) << " runs off the screen of " << frameText(screen);
    }
}

// Two chart sets listed: every form the navigator opens (the chart update
// panel from the Tools form, the tide window, the alarm list over it) lies
// on the screen and leaves the alarm box uncovered, also when the navigator
// drags it there; the alarm list leaves the tide window's buttons and date
// clear.
TEST_F(WindowsChild, NothingOpenedCoversTheAlarmBoxOrAnotherWindowsButtons)
{
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\nchartset_1=1\nchartset_2=1\n";
    std::string world;
    options.atConstruction = [&](bridge::MainProgram&) {
        if (!bridge_test::makeDemoChartSet(watch.root(), "World", world)) world = "World: " + world;
    };
    ASSERT_EQ(watch.start(options), "");
    ASSERT_EQ(world, "");
    ASSERT_TRUE(watch.waitUntil([&] { return frameOnScreen(watch.window()).height() > watch.window().height(); }))
        << "no window manager frame";
    const QRect screen = watch.window().screen()->geometry();
    const auto frameText = [](const QRect& r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
            std::to_string(r.y());
    };
    watch.window().showMaximized();
    ASSERT_TRUE(watch.waitUntil([&] { return watch.window().chartSetList()->isVisible(); })) << "no chart set list";
    ASSERT_TRUE(watch.waitUntil([&] {
        const QRect f = frameOnScreen(watch.window());
        return f.height() > screen.height() - 20 && screen.contains(f);
    })) << "the main window at "
        << frameText(frameOnScreen(watch.window())) << " is not maximized on the screen " << frameText(screen);
    pause(500);
    QRect alarmBox;
    for (const char* name : {"AlarmCounters", "Notice"}) {
        const auto* w = watch.window().findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(w && w->isVisible()) << name;
        alarmBox |= onScreen(*w);
    }
    // A window on the screen, clear of the alarm box; what is wrong.
    const auto faults = [&](const char* name, const QWidget& w) {
        const QRect frame = frameOnScreen(w);
        std::string out;
        if (!screen.contains(frame)) out += std::string(name) + " at " + frameText(frame) + " runs off the screen; ";
        if (frame.intersects(alarmBox))
            out += std::string(name) + " at " + frameText(frame) + " covers the alarm box at " + frameText(alarmBox) +
                "; ";
        return out;
    };

    // "Chart update" from the Tools form's setup list.
    ASSERT_TRUE(watch.toolsPage(QStringLiteral("TabSetup")));
    QWidget* tools = opened(QStringLiteral("ToolDlg"));
    ASSERT_TRUE(tools);
    ASSERT_TRUE(watch.chooseItem(QStringLiteral("cmbSetup"), 3));
    QWidget* update = opened(QStringLiteral("Cm93Update"));
    ASSERT_TRUE(update) << "the chart update panel did not open";
    pause(1000);
    EXPECT_EQ(faults("Cm93Update", *update) + faults("ToolDlg", *tools), "");
    // Dragged by the navigator to the right, over the main panel: it stops
    // left of the alarm box.
    update->move(update->pos() + QPoint(400, -200));
    watch.waitUntil([&] { return faults("Cm93Update", *update).empty(); });
    pause(1000);
    EXPECT_EQ(faults("Cm93Update", *update), "") << "dragged to the right";
    update->hide();
    pause(300);

    watch.window().forms().existing(QStringLiteral("ToolDlg"))->setFormVisible(false);
    pause(300);

    // The tide window, then the alarm list: the list leaves its buttons and
    // date clear.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnTide")));
    QWidget* tide = opened(QStringLiteral("TideWin"));
    ASSERT_TRUE(tide) << "the tide window did not open";
    // Moved by the navigator down to the chart's bottom right corner, where
    // the alarm list docks.
    const QRect chart = onScreen(*watch.window().canvas());
    tide->move(chart.right() - frameOnScreen(*tide).width() - 20, chart.bottom() - frameOnScreen(*tide).height());
    pause(1000);
    EXPECT_EQ(faults("TideWin", *tide), "");
    mainwindow::IForm* alarmForm = watch.window().forms().existing(QStringLiteral("AlarmList"));
    ASSERT_TRUE(alarmForm);
    alarmForm->setFormVisible(true);
    QWidget* alarmList = opened(QStringLiteral("AlarmList"));
    ASSERT_TRUE(alarmList);
    const auto covered = [&] {
        std::string out;
        const QRect list = frameOnScreen(*alarmList);
        for (QWidget* w : tide->findChildren<QWidget*>()) {
            if (!w->isVisible() ||
                !(qobject_cast<QAbstractButton*>(w) || w->inherits("QDateTimeEdit") || w->inherits("QDateEdit")))
                continue;
            if (list.intersects(onScreen(*w)))
                out += w->objectName().toStdString() + " at " + frameText(onScreen(*w)) + "; ";
        }
        return out;
    };
    watch.waitUntil([&] { return covered().empty(); });
    pause(500);
    EXPECT_EQ(covered(), "") << "the alarm list at " << frameText(frameOnScreen(*alarmList))
                             << " covers the tide window's controls";
    EXPECT_EQ(faults("TideWin", *tide) + faults("AlarmList", *alarmList), "");
}

class DockedChild : public WatchTest {
protected:
    void SetUp() override
    {
        if (!std::getenv(kDockedChildEnv)) GTEST_SKIP() << "runs as the child of PlacementUnderAWindowManager";
    }
    static std::string frameText(const QRect& r)
    {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
            std::to_string(r.y());
    }
    QWidget* shownForm(const char* name)
    {
        mainwindow::IForm* form = watch.window().forms().existing(QString::fromLatin1(name));
        return form && form->formVisible() ? form->widget() : nullptr;
    }
    // What is wrong with the docked forms as the window manager frames
    // them; empty when nothing is: a form over the alarm list's title, the
    // inspector over the alerts, a form off the screen or standing on it
    // otherwise than placed.
    std::string faults(bool withAlerts)
    {
        QWidget* list = shownForm("AlarmList");
        if (!list) return "the alarm list does not show";
        const QRect listFrame = frameOnScreen(*list);
        if (listFrame.height() <= list->height()) return "the alarm list has no frame yet";
        const QRect title(listFrame.left(), listFrame.top(), listFrame.width(),
                          list->mapToGlobal(QPoint(0, 0)).y() - listFrame.top());
        const QRect screen = watch.window().screen()->geometry();
        std::string out;
        for (const QString& name : mainwindow::FormRegistry::knownNames()) {
            QWidget* w = shownForm(name.toLatin1().constData());
            if (!w || !w->isWindow()) continue;
            const QRect frame = frameOnScreen(*w);
            if (w != list && frame.intersects(title))
                out += name.toStdString() + " at " + frameText(frame) + " hides the alarm list's title at " +
                    frameText(title) + "; ";
            if (!screen.contains(frame))
                out += name.toStdString() + " at " + frameText(frame) + " runs off the screen (the main window at " +
                    frameText(frameOnScreen(watch.window())) + "); ";
            // What the window manager shows is where the form was placed.
            if (const QRect placed = mainwindow::formFrame(*w); placed != frame)
                out += name.toStdString() + " at " + frameText(frame) + " on the screen, placed at " +
                    frameText(placed) + "; ";
        }
        if (withAlerts) {
            QWidget* alerts = shownForm("AlarmDlg");
            QWidget* inspector = shownForm("CM93Inspector");
            if (!alerts || !inspector) return out + "the alerts or the inspector do not show";
            const QRect a = frameOnScreen(*alerts), i = frameOnScreen(*inspector);
            if (a.height() <= alerts->height() || i.height() <= inspector->height())
                return out + "the alerts or the inspector have no frame yet";
            if (a.intersects(i))
                out += "the inspector at " + frameText(i) + " hides the alerts at " + frameText(a) + "; ";
        }
        return out;
    }
    // The frames of the forms shown, by name.
    std::map<std::string, QRect> frames()
    {
        std::map<std::string, QRect> out;
        for (const QString& name : mainwindow::FormRegistry::knownNames())
            if (QWidget* w = shownForm(name.toLatin1().constData()); w && w->isWindow())
                out[name.toStdString()] = frameOnScreen(*w);
        return out;
    }
    // The main window in its window manager's frame, maximized as the
    // program shows it.
    ::testing::AssertionResult maximized()
    {
        if (!watch.waitUntil([&] { return frameOnScreen(watch.window()).height() > watch.window().height(); }))
            return ::testing::AssertionFailure() << "no window manager frame";
        const QRect screen = watch.window().screen()->geometry();
        watch.window().showMaximized();
        if (!watch.waitUntil([&] { return frameOnScreen(watch.window()).height() > screen.height() - 20; }))
            return ::testing::AssertionFailure() << "the main window is not maximized";
        return ::testing::AssertionSuccess();
    }
    // The faults once the forms had time to settle; then the 5 s tick moves
    // none of them.
    std::string settledFaults(bool withAlerts)
    {
        watch.waitUntil([&] { return faults(withAlerts).empty(); });
        pause(500);
        const std::map<std::string, QRect> before = frames();
        watch.sail(6);
        pause(500);
        std::string out = faults(withAlerts);
        for (const auto& [name, frame] : frames())
            if (before.count(name) && before.at(name) != frame)
                out += name + " moved from " + frameText(before.at(name)) + " to " + frameText(frame) + "; ";
        return out;
    }
};

TEST_F(DockedChild, NoFormHidesTheAlarmListsTitleNorTheInspectorTheAlerts)
{
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\nsafe_fwd=8\nsafe_sector=3\n";
    ASSERT_EQ(watch.start(options), "");
    ASSERT_TRUE(maximized());
    pause(500);
    bridge::MainProgram& p = watch.program();

    // A route through the West Anchorage and the pipeline area to the
    // shore, checked: its alerts come up by themselves and are closed.
    const std::int32_t id = p.routes().storeNewRoute(
        QStringLiteral("Through the anchorage"),
        {{47.6540, -122.4360}, {47.6540, -122.4150}, {47.6800, -122.4070}, {47.6800, -122.3850}}, 10, 100, 20);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(p.routes().monitorStoredRoute(id));
    ASSERT_TRUE(watch.sailUntil([&] { return p.routes().checkStatus(1).reported; }, 30)) << "the route is not checked";
    ASSERT_FALSE(p.routes().checkStatus(1).cautions.empty());
    ASSERT_TRUE(watch.sailUntil([&] { return shownForm("AlarmDlg") != nullptr; }, 3)) << "no alerts";
    watch.window().forms().existing(QStringLiteral("AlarmDlg"))->setFormVisible(false);
    pause(300);

    // The ship heading at the shore: the anti-grounding alarm stands.
    watch.ship = {47.6750, -122.4100, 90.0, 12.0, 90.0, 25.0};
    ASSERT_TRUE(watch.lookAhead());
    ASSERT_TRUE(watch.sailUntil([&] { return watch.active(alarms::code::Antigrounding) > 0; }, 30)) << "no alarm";

    // The route bar, the alarm list ("Show"), then the waypoint list.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnAlert")));
    ASSERT_TRUE(watch.waitUntil([&] { return shownForm("AlarmList") != nullptr; })) << "no alarm list";
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnCalcRt")));
    ASSERT_TRUE(watch.waitUntil([&] { return shownForm("WpDlg") != nullptr; })) << "no waypoint list";
    EXPECT_EQ(settledFaults(false), "") << "with the waypoint list opened after the alarm list";

    // "Dangers": the route check's alerts, their first caution in the inspector.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnRtDng")));
    ASSERT_TRUE(watch.waitUntil([&] { return shownForm("AlarmDlg") && shownForm("CM93Inspector"); }))
        << "the alerts or the inspector did not open";
    EXPECT_EQ(settledFaults(true), "") << "with the alerts opened by Dangers";

    // The alarm list closed (the inspector goes with it) and opened again
    // after the others.
    watch.window().forms().existing(QStringLiteral("AlarmList"))->setFormVisible(false);
    pause(300);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnAlert")));
    ASSERT_TRUE(watch.waitUntil([&] { return shownForm("AlarmList") != nullptr; })) << "no alarm list";
    EXPECT_EQ(settledFaults(false), "") << "with the alarm list opened after the others";

    // The anchorage's caution row of the alerts, clicked where the navigator
    // sees it: the inspector shows the anchorage, clear of the alerts.
    QWidget* alerts = shownForm("AlarmDlg");
    ASSERT_TRUE(alerts);
    auto* grid = alerts->findChild<QTableWidget*>();
    ASSERT_TRUE(grid);
    QTableWidgetItem* anchorage = nullptr;
    for (int r = 0; r < grid->rowCount() && !anchorage; ++r)
        if (grid->item(r, 0) && grid->item(r, 0)->text().endsWith(QStringLiteral("Anchorage area")))
            anchorage = grid->item(r, 0);
    ASSERT_TRUE(anchorage) << "no caution row of the anchorage";
    QString key;
    for (const alarms::TDangerObject& d : p.routes().checkStatus(1).cautions)
        if (d.ClassCode == 4) {
            chartengine::ObjectId id;
            id.bytes = d.ObjectId;
            key = QString::fromStdString(id.guidText());
        }
    grid->scrollToItem(anchorage);
    pause(200);
    const QPoint at = grid->visualItemRect(anchorage).center();
    EXPECT_EQ(QApplication::widgetAt(grid->viewport()->mapToGlobal(at)), grid->viewport())
        << "the anchorage's row is hidden";
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    auto* inspector = qobject_cast<mainwindow::ObjectInspector*>(
        watch.window().forms().existing(QStringLiteral("CM93Inspector"))->widget());
    ASSERT_TRUE(inspector);
    EXPECT_TRUE(watch.waitUntil([&] { return inspector->isVisible() && inspector->objectIds() == QStringList{key}; }))
        << "the inspector does not show the anchorage";
    EXPECT_EQ(settledFaults(true), "") << "with the inspector opened from the caution row";

    // The waypoint list closed: the docked forms come down where it was and
    // still leave the title and the alerts clear.
    QWidget* list = shownForm("AlarmList");
    ASSERT_TRUE(list);
    const int listBottom = frameOnScreen(*list).bottom();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnCalcRt")));
    ASSERT_TRUE(watch.waitUntil([&] { return shownForm("WpDlg") == nullptr; })) << "the waypoint list stays";
    EXPECT_EQ(settledFaults(true), "") << "with the waypoint list closed";
    EXPECT_GT(frameOnScreen(*list).bottom(), listBottom) << "the alarm list stays up where the waypoint list was";
}

// A route monitored (the main panel shows its waypoint block) and the alarm
// list opened alone: the main window with its title bar, every row of its
// main panel down to the cursor block's last, and the alarm list docked at
// its foot lie whole on the screen.
TEST_F(DockedChild, EveryWindowLiesWholeOnTheScreenWithARouteMonitored)
{
    ASSERT_EQ(watch.start(), "");
    ASSERT_TRUE(maximized());
    const QRect screen = watch.window().screen()->geometry();
    bridge::MainProgram& p = watch.program();
    const auto [lat, lon] = watch.ownDegrees();
    const std::int32_t id =
        p.routes().storeNewRoute(QStringLiteral("Along the harbour"),
                                 {{lat, lon + 0.0050}, {lat, lon + 0.0300}, {lat, lon + 0.0400}}, 10, 100, 20);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(p.routes().monitorStoredRoute(id));
    ASSERT_TRUE(watch.sailUntil([&] { return p.routes().monitoring(); }, 10)) << "the route is not monitored";
    watch.sail(2);
    watch.window().forms().existing(QStringLiteral("AlarmList"))->setFormVisible(true);
    ASSERT_TRUE(watch.waitUntil([&] { return shownForm("AlarmList") != nullptr; })) << "no alarm list";
    EXPECT_EQ(settledFaults(false), "") << "with the alarm list opened alone";
    const QRect main = frameOnScreen(watch.window());
    EXPECT_TRUE(screen.contains(main)) << "the main window at " << frameText(main) << " runs off the screen";
    // The main panel's rows, the last one included.
    const QWidget* panel = watch.window().findChild<QWidget*>(QStringLiteral("MainPanel"));
    ASSERT_TRUE(panel);
    int lowest = 0;
    std::string lowestName;
    for (const QWidget* w : panel->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow()) continue;
        const int bottom = w->mapToGlobal(QPoint(0, w->height() - 1)).y();
        if (bottom > lowest) {
            lowest = bottom;
            lowestName = w->objectName().toStdString();
        }
    }
    EXPECT_LE(lowest, screen.bottom()) << "the main panel's " << lowestName << " ends at " << lowest
                                       << ", below the screen of " << frameText(screen);
}

// The frame the program takes a form to have is the one the window manager
// put around it, from the moment it did: the window manager frames a form
// some time after it was shown, and Qt's record of the frame stays empty
// until the form moves (a form placed by it, or by the maximised main
// window's frame, which has no borders, stands a few pixels off: the alarm
// list below the screen's bottom).  Each form the navigator opens, the alarm
// list docked on the chart's bottom edge.
TEST_F(DockedChild, TheProgramTakesEachFormsFrameAsTheWindowManagerPutIt)
{
    ASSERT_EQ(watch.start(), "");
    ASSERT_TRUE(maximized());
    pause(500);
    for (const char* name : {"AlarmList", "TideWin", "MarCalc", "TrackDlg"}) {
        mainwindow::IForm* form = watch.window().forms().existing(QString::fromLatin1(name));
        ASSERT_TRUE(form) << name;
        form->setFormVisible(true);
        QWidget& w = *form->widget();
        ASSERT_TRUE(watch.waitUntil([&] { return w.isVisible() && frameOnScreen(w).height() > w.height(); }))
            << name << " has no frame";
        // Looked at for half a second once framed: the program's frame and
        // the window manager's agree at every look but while the form moves.
        int agreed = 0, looks = 0;
        QRect placed, framed;
        for (; looks < 10; ++looks) {
            pause(50);
            placed = mainwindow::formFrame(w);
            framed = frameOnScreen(w);
            agreed += placed == framed;
        }
        EXPECT_GE(agreed, looks - 2) << name << " framed at " << frameText(framed) << ", taken at " << frameText(placed)
                                     << " (" << agreed << " of " << looks << " looks agreed)";
    }
    // Settled: the alarm list's frame stands on the chart's bottom edge.
    QWidget* list = shownForm("AlarmList");
    ASSERT_TRUE(list);
    const auto* chart = watch.window().findChild<QWidget*>(QStringLiteral("MapPanel"));
    ASSERT_TRUE(chart);
    watch.waitUntil([&] { return frameOnScreen(*list) == mainwindow::formFrame(*list); });
    pause(1000);
    const QRect frame = frameOnScreen(*list);
    const int chartBottom =
        std::min(chart->mapToGlobal(QPoint(0, chart->height() - 1)).y(), watch.window().screen()->geometry().bottom());
    EXPECT_EQ(frame.bottom(), chartBottom) << "the alarm list at " << frameText(frame);
}

}  // namespace watch_test
