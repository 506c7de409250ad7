// The main panel's buttons and the autopilot in the running program on the
// demo chart: each button changes what the overlays draw, what the readouts
// show or what is stored; the autopilot's status shows its panel and the
// bridge keyboard's course-step keys turn its set course.
#include "mainwindow/bars/autopilot_controls.h"
#include "tests/common/nmea_text.h"
#include "mainwindow/dialogs/alarm_list_window.h"
#include "mainwindow/bars/main_panel_buttons.h"
#include "mainwindow/main_window.h"
#include "mainwindow/panels/autopilot_model.h"
#include "mainwindow/panels/autopilot_panel.h"
#include "mainwindow/instruments/switch_slider.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"
#include "mainwindow/overlays/target_overlay.h"

#include "bridge/program/main_program.h"
#include "chart/map_manager.h"
#include "core/settings.h"
#include "core/setup_rec.h"
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include <cstdio>
#include <string>

using namespace mainwindow;
using mainwindow_test::DemoWindow;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForMainPanelButtonsTest =
    mainwindow_test::makeApplication("main_panel_buttons_test");

using voldra_test::withChecksum;

// A bridge keyboard key, accepted at once (the hold counter is run down first).
void bridgeKey(bridge::MainProgram& program, int key)
{
    bridge::BridgeKeys& keys = program.keys().bridgeKeys();
    while (keys.KeyHoldTicks > 0) keys.tick25ms();
    keys.HandleKeyboardKey(key, 0);
    settle(2);
}

void click(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

void savePicture(QWidget* w, const char* name)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("voldra-main-panel"));
    QDir().mkpath(dir);
    w->grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
}

TEST(MainPanelButtonsInProgram, ButtonsChangeWhatIsDrawnShownAndStored)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    bridge::MainProgram& program = *demo.program;
    MainWindow& window = *demo.window;

    // "Relative COG vectors": the target layer draws relative vectors.
    const TargetOverlayLayer* targets = nullptr;
    for (const IOverlayLayer* l : window.canvas()->layers())
        if (auto* t = dynamic_cast<const TargetOverlayLayer*>(l)) targets = t;
    ASSERT_NE(targets, nullptr);
    TargetDrawStyle style;
    targets->own(style);
    EXPECT_FALSE(style.relativeVectors);
    auto* relCrs = window.findChild<QCheckBox*>(QStringLiteral("ckAisRelCrs"));
    ASSERT_NE(relCrs, nullptr);
    relCrs->click();
    targets->own(style);
    EXPECT_TRUE(style.relativeVectors);

    // The cursor distance's unit: metres, the hint and "---".
    auto* bearNm = window.findChild<QToolButton*>(QStringLiteral("btnBearNm"));
    ASSERT_NE(bearNm, nullptr);
    const QString nmHint = bearNm->toolTip();
    bearNm->click();
    EXPECT_TRUE(program.following().readouts().rangeInMetres);
    EXPECT_NE(bearNm->toolTip(), nmHint);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("txCursVRM"))->text(), QStringLiteral("---"));
    window.findChild<QToolButton*>(QStringLiteral("btnBearNm2"))->click();
    EXPECT_FALSE(program.following().readouts().rangeInMetres);
    EXPECT_EQ(bearNm->toolTip(), program.panelButtons().unitHint(false));
    EXPECT_NE(program.panelButtons().unitHint(false), program.panelButtons().unitHint(true));

    // VRM 1 on (key 31): its panel shows; its unit button formats the range.
    MainPanelButtonsBinder& buttons = *window.panelButtons();
    EXPECT_FALSE(buttons.markerPanel(2)->isVisible());
    bridgeKey(program, 31);
    EXPECT_TRUE(buttons.markerPanel(2)->isVisible());
    EXPECT_FALSE(buttons.markerPanel(3)->isVisible());
    program.keyboardCommands().Vrm1Range = 0.5f;
    buttons.vrmButton(1)->click();
    EXPECT_TRUE(program.keyboardHost().VrmMetres(1));
    EXPECT_EQ(buttons.vrmButton(1)->text(), QStringLiteral("m."));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("txVRM1"))->text(), QStringLiteral("926"));
    buttons.vrmButton(1)->click();
    EXPECT_FALSE(program.keyboardHost().VrmMetres(1));
    EXPECT_EQ(buttons.vrmButton(1)->text(), QStringLiteral("NM"));
    EXPECT_FALSE(program.keyboardHost().VrmMetres(2));  // the other marker keeps its unit
    bridgeKey(program, 11);                             // EBL 1 on: the left edge
    EXPECT_TRUE(buttons.markerPanel(0)->isVisible());
    EXPECT_LT(buttons.markerPanel(0)->x(), buttons.markerPanel(2)->x());
    savePicture(window.canvas(), "markers.png");
    bridgeKey(program, 30);  // VRM off
    EXPECT_FALSE(buttons.markerPanel(2)->isVisible());

    // "Show": enabled with an alarm; down shows the alarm list, up hides it.
    QToolButton* alert = buttons.alertButton();
    program.alarmManager().RaiseAlarm(1, alarms::AlarmCode(263), "");
    settle(3);
    program.scheduler().fire(bridge::Tick::Ms100);
    settle(3);
    EXPECT_TRUE(alert->isEnabled());
    alert->click();
    settle(2);
    ASSERT_NE(buttons.alarmList(), nullptr);
    EXPECT_TRUE(buttons.alarmList()->isVisible());
    EXPECT_GE(buttons.alarmList()->entries().size(), 1u);
    alert->click();
    settle(2);
    EXPECT_FALSE(buttons.alarmList()->isVisible());
    EXPECT_FALSE(program.alarmBox().alertButtonDown());
    // Closing the list itself releases the button.
    alert->click();
    settle(2);
    buttons.alarmList()->hide();
    EXPECT_FALSE(alert->isChecked());

    // The ETA labels choose present or planned speed.
    const int eta = program.settings().wp_eta_curr;
    click(window.findChild<QLabel*>(QStringLiteral("txETA")));
    EXPECT_NE(program.settings().wp_eta_curr, eta);
    click(window.findChild<QLabel*>(QStringLiteral("txTTG")));
    EXPECT_EQ(program.settings().wp_eta_curr, eta);
    click(window.findChild<QLabel*>(QStringLiteral("txDTGend")));
    // "Tide": the tide window shows the port nearest to the chart's centre
    // (where harmonic constants are installed; else it stays closed).
    const bool tidePorts = !program.mapManager()->tidePorts().empty();
    buttons.tideButton()->click();
    settle(2);
    EXPECT_EQ(window.forms().existing(QStringLiteral("TideWin"))->formVisible(), tidePorts);
    if (tidePorts) {
        EXPECT_FALSE(window.forms().existing(QStringLiteral("TideWin"))->caption().trimmed().isEmpty());
        savePicture(window.forms().existing(QStringLiteral("TideWin"))->widget(), "tide.png");
    }
    savePicture(&window, "main-window.png");

    // The speed choice is stored at the switch-off.
    demo.rig.boxes.answers = {bridge::BoxAnswer::Yes, bridge::BoxAnswer::Yes};
    ASSERT_TRUE(program.ExitExecute(bridge::SwitchOffCause::ExitButton));
    core::SetupRec saved = core::ClearedSetupRec();
    ASSERT_EQ(core::ReadSetupRecFile(demo.rig.root() + QStringLiteral("/dta4.res"), saved),
              core::RecordFileStatus::Read);
    EXPECT_EQ(saved.wp_eta_curr != 0, eta == 0);
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(demo.rig.root() + QStringLiteral("/Skarnelo.ini")));
    EXPECT_EQ(ini.readString("Dialogs", "wp_eta_curr", ""), eta == 0 ? "1" : "0");
}

TEST(MainPanelButtonsInProgram, AutopilotPanelFollowsTheStatusAndTheCourseStepKeysTurnIt)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    bridge::MainProgram& program = *demo.program;
    MainWindow& window = *demo.window;
    AutopilotControls& ap = *window.autopilotControls();
    EXPECT_EQ(ap.modeLabel()->text(), QStringLiteral("Offline"));
    EXPECT_FALSE(ap.trackButton()->isEnabled());
    EXPECT_FALSE(ap.panel()->isVisible());

    // The autopilot on COM2 (channel 1) reports external steering and its course.
    program.settings().sensor_table.sensor_port[28] = 2;
    const auto feed = [&](const std::string& body) {
        sensors::ParseNmeaStream(program.nmea(), 1, withChecksum(body));
        settle(2);
    };
    feed("$PANZSTA,A,C");
    EXPECT_EQ(ap.modeLabel()->text(), QStringLiteral("Heading ctrl"));
    EXPECT_TRUE(ap.trackButton()->isEnabled());
    EXPECT_FALSE(ap.headingButton()->isEnabled());
    // "Track" without position, heading and log data: refused with its box.
    demo.rig.boxes.shown.clear();
    ap.trackButton()->click();
    ASSERT_EQ(demo.rig.boxes.shown.size(), 1u);
    EXPECT_EQ(demo.rig.boxes.shown[0].caption, QStringLiteral("Track Control"));
    EXPECT_EQ(program.autopilot().ApTrackCmdCountdown, 0);
    feed("$PANZSTA,A,E");
    feed("$IICTS,355.0");
    EXPECT_TRUE(ap.panel()->isVisible());
    EXPECT_TRUE(program.sensorWindow().AutopilotPanelVisible());
    EXPECT_EQ(ap.modeLabel()->text(), QStringLiteral("External"));

    // Key 13 turns the knob one step to starboard, key 12 to port.
    bridgeKey(program, 13);
    EXPECT_FLOAT_EQ(program.autopilot().pilot().PilotCourse, 356.0f);
    EXPECT_DOUBLE_EQ(ap.model().setCourseShown(), 356.0);
    bridgeKey(program, 12);
    bridgeKey(program, 12);
    EXPECT_FLOAT_EQ(program.autopilot().pilot().PilotCourse, 354.0f);
    // VRM 1 on: its panel keeps to the left of the autopilot panel.
    bridgeKey(program, 31);
    QFrame* vrm1 = window.panelButtons()->markerPanel(2);
    ASSERT_TRUE(vrm1->isVisible());
    EXPECT_LE(vrm1->geometry().right(), window.canvas()->width() - ap.panel()->width());
    savePicture(ap.panel(), "autopilot-panel.png");
    savePicture(window.findChild<QFrame*>(QStringLiteral("MainPanel")), "main-panel.png");

    // The settings' rate-of-turn scale limits the rate slider.
    program.settings().track_control[core::kTcRateOfTurnScale] = 4;
    ap.applyTrackControlLimits();
    EXPECT_EQ(ap.panel()->iSlider1->maximum(), 40);
    EXPECT_EQ(ap.panel()->iSlider1->majorTicks(), 5);  // 0, 10, .. 40
    EXPECT_EQ(ap.panel()->iSlider1->minorTicks(), 1);
    EXPECT_FLOAT_EQ(program.autopilot().pilot().PilotValue2, 4.0f);

    // Heading control hides the panel again.
    feed("$PANZSTA,A,C");
    EXPECT_FALSE(ap.panel()->isVisible());
    // With the panel hidden the keys are the F1/F2 functions: no course step.
    bridgeKey(program, 13);
    EXPECT_FLOAT_EQ(program.autopilot().pilot().PilotCourse, 354.0f);
}

// The heading the autopilot reports shows lost once the autopilot stops
// sending it, in the tick in which it runs out, as every lost value does;
// it shows again with the next one.
TEST(MainPanelButtonsInProgram, TheAutopilotPanelsHeadingShowsLostWhenTheAutopilotStopsSendingIt)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    bridge::MainProgram& program = *demo.program;
    program.scheduler().stopAll();
    AutopilotControls& ap = *demo.window->autopilotControls();
    program.settings().sensor_table.sensor_port[28] = 2;
    const auto feed = [&](const std::string& body) {
        sensors::ParseNmeaStream(program.nmea(), 1, withChecksum(body));
        settle(2);
    };
    const auto second = [&] {
        demo.rig.clock.advance(std::chrono::seconds(1));
        program.scheduler().fire(bridge::Tick::S1);
        settle(2);
    };
    feed("$PANZSTA,A,E");
    ASSERT_TRUE(ap.panel()->isVisible());
    const auto lost = [&] { return ap.panel()->iHdg->text().startsWith(QStringLiteral("---")); };
    EXPECT_TRUE(lost()) << "a heading before the autopilot sent one: " << ap.panel()->iHdg->text().toStdString();
    feed("$HEHDT,123.4,T");
    EXPECT_FALSE(lost());
    EXPECT_NEAR(ap.panel()->iHdg->value(), 123.4, 1e-4);
    // The autopilot goes on reporting its status, but no heading.
    int lostAfter = -1;
    for (int s = 1; s <= 15 && lostAfter < 0; ++s) {
        feed("$PANZSTA,A,E");
        second();
        if (lost()) lostAfter = s;
    }
    EXPECT_EQ(lostAfter, 10) << ap.panel()->iHdg->text().toStdString();
    EXPECT_TRUE(ap.panel()->isVisible());
    feed("$HEHDT,124.0,T");
    EXPECT_FALSE(lost());
}

}  // namespace
