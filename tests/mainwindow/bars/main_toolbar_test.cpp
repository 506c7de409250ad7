// The main tool bar on the main window with the demo chart: every button is
// there by its component name, the zoom buttons change the main view's scale
// one step at a time and stop at the ends, Auto is enabled by the first fix
// and follows the program, "Hide" gives the chart the tool bar's room, and
// "Std" brings it back.
#include "mainwindow/bars/main_toolbar.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"
#include "mainwindow/main_window.h"

#include "bridge/presentation/chart_presentation.h"
#include "bridge/support/program_rig.h"
#include "chart/map_view.h"
#include "core/geodesy.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace mainwindow;
using bridge::ToolButton;
using bridge_test::ProgramRig;

using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForMainToolbarTest = mainwindow_test::makeApplication("main_toolbar_test");

}  // namespace

TEST(MainToolbar, ButtonsDriveTheChartAndFollowTheProgram)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1400, 900)), "");
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;

    MainToolbar* bar = w.mainToolbar();
    ASSERT_TRUE(bar);
    for (int i = 0; i < bridge::kToolButtonCount; ++i) {
        const auto b = ToolButton(i);
        if (b == ToolButton::Hide || b == ToolButton::Hide2) continue;
        const char* name = bridge::toolButtonInfo(b).name;
        EXPECT_TRUE(w.findChild<QToolButton*>(QLatin1String(name))) << name;
    }
    EXPECT_TRUE(w.findChild<QComboBox*>(QStringLiteral("Daylight")));
    EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("DispMode"))->count(), 5);
    EXPECT_FALSE(bar->button(ToolButton::Weather)->isVisible());
    EXPECT_TRUE(bar->button(ToolButton::Track)->isChecked());

    // Over the demo harbour (the band buttons offer the bands of what the
    // screen shows), a band, then one step finer: the view's scale is the table's.
    const core::GeoPoint harbour = core::geoPointFromDegrees(47.650, -122.415);
    ASSERT_EQ(p.mainView()->SetView(25000, harbour.lon, harbour.lat, 0, 0), chartengine::S_OK);
    ASSERT_TRUE(ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        settle();
        return bar->button(ToolButton::Harbour)->isEnabled();
    })) << "the harbour band is not offered over the harbour";
    QTest::mouseClick(bar->button(ToolButton::Harbour), Qt::LeftButton);
    EXPECT_EQ(p.ZoomStep(), 4);
    EXPECT_TRUE(bar->button(ToolButton::Harbour)->isChecked());
    QTest::mousePress(bar->button(ToolButton::ZoomIn), Qt::LeftButton);
    QTest::mouseRelease(bar->button(ToolButton::ZoomIn), Qt::LeftButton);
    EXPECT_EQ(p.ZoomStep(), 3);
    EXPECT_NEAR(p.mainView()->GetScale(), double(bridge::ZoomScaleTable[3]), 1.0);
    for (int i = 0; i < 5; ++i) QTest::mousePress(bar->button(ToolButton::ZoomIn), Qt::LeftButton);
    EXPECT_EQ(p.ZoomStep(), 0);
    EXPECT_FALSE(bar->button(ToolButton::ZoomIn)->isEnabled());
    ASSERT_TRUE(ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return p.CurrentScale() == 1500;
    }));
    settle();
    EXPECT_EQ(bar->zoomPanel()->text(), QStringLiteral("1:1500"));

    // Auto waits for a position and then follows the program.
    EXPECT_FALSE(bar->button(ToolButton::Auto)->isEnabled());
    p.nmea().own.OwnLat = 47.6630;
    p.nmea().own.OwnLon = -122.4100;
    p.nmea().own.OwnSog = 8;
    p.nmea().NewSensorData = true;
    EXPECT_TRUE(ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return bar->button(ToolButton::Auto)->isEnabled();
    }));
    QTest::mouseClick(bar->button(ToolButton::Auto), Qt::LeftButton);
    EXPECT_EQ(bar->button(ToolButton::Auto)->isChecked(), p.autoOn());

    // "Hide": the chart over the tool bar, the small "Std" brings it back.
    const int before = w.canvas()->height();
    QTest::mouseClick(w.findChild<QCheckBox*>(QStringLiteral("ckHide")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(w.toolBar()->isVisible());
    EXPECT_GT(w.canvas()->height(), before);
    ASSERT_TRUE(bar->std2()->isVisible());
    if (qEnvironmentVariableIsSet("VOLDRA_SHOTS"))
        w.grabPicture().save(qEnvironmentVariable("VOLDRA_SHOTS") + QStringLiteral("/toolbar_hidden.png"));
    QTest::mouseClick(bar->std2(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(w.toolBar()->isVisible());
    EXPECT_FALSE(bar->std2()->isVisible());
    EXPECT_TRUE(bar->button(ToolButton::Std)->isChecked());

    // The chart page's display set puts "User" down.
    p.settingsHandlers().rbFull1Click(2);
    EXPECT_TRUE(bar->button(ToolButton::User)->isChecked());
    EXPECT_FALSE(bar->button(ToolButton::Std)->isChecked());

    // The calculator's button shows its window.
    QTest::mouseClick(bar->button(ToolButton::Calc), Qt::LeftButton);
    EXPECT_TRUE(w.forms().existing(QStringLiteral("MarCalc"))->formVisible());
    if (qEnvironmentVariableIsSet("VOLDRA_SHOTS"))
        w.grabPicture().save(qEnvironmentVariable("VOLDRA_SHOTS") + QStringLiteral("/toolbar.png"));
}

// At 1200, 1280 and 1920 pixels every item stays on the bar (nothing behind
// the extension arrow): the buttons, the selectors and "Hide".  The captions
// shorten only as far as needed; a narrow screen leaves off the buttons whose
// functions have keys of their own, and a wide screen shows all in full.
TEST(MainToolbar, EveryItemFitsOnA1200PixelScreen)
{
    for (const int width : {1200, 1280, 1920}) {
        mainwindow_test::DemoWindow demo;
        ASSERT_TRUE(demo.start(QSize(width, 900)).empty());
        MainWindow& w = *demo.window;
        w.resize(width, 900);
        mainwindow_test::settle();
        QToolBar* bar = w.toolBar();
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->width(), width);
        const bool narrow = w.mainToolbar()->compaction() >= 4;
        for (QToolButton* b : bar->findChildren<QToolButton*>()) {
            const QString name = b->objectName();
            if (name == QLatin1String("qt_toolbar_ext_button")) {
                EXPECT_FALSE(b->isVisible()) << width << ": the bar overflows";
                continue;
            }
            if (name == QLatin1String("WeatherBtn")) continue;  // never shown
            // The radars' target buttons: the demo has no radar inputs.
            if (name == QLatin1String("Arpa1Btn") || name == QLatin1String("Arpa2Btn")) {
                EXPECT_FALSE(b->isVisible()) << width << " " << name.toStdString();
                continue;
            }
            if (narrow &&
                (name == QLatin1String("UserBtn") || name == QLatin1String("ConningBtn") ||
                 name == QLatin1String("EventMarkBtn"))) {
                EXPECT_FALSE(b->isVisible()) << width << " " << name.toStdString();
                continue;
            }
            EXPECT_TRUE(b->isVisible()) << width << " " << name.toStdString();
            EXPECT_LE(b->geometry().right(), bar->width()) << name.toStdString();
        }
        // The selectors and "Hide" are on the bar too, the colour scheme's
        // selector second from the left.
        for (const char* name : {"Daylight", "DispMode", "ckHide"}) {
            QWidget* item = bar->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_TRUE(item) << name;
            EXPECT_TRUE(item->isVisible()) << width << " " << name;
            EXPECT_LE(item->geometry().right(), bar->width()) << width << " " << name;
        }
        EXPECT_LT(bar->findChild<QWidget*>(QStringLiteral("Daylight"))->x(),
                  bar->findChild<QWidget*>(QStringLiteral("DispMode"))->x());
        if (width == 1920) {
            EXPECT_EQ(w.mainToolbar()->compaction(), 0);
            EXPECT_EQ(w.findChild<QToolButton*>(QStringLiteral("Bbtn"))->text(), QStringLiteral("General"));
        }
        if (width >= 1280) { EXPECT_FALSE(narrow) << width; }
        w.grab().toImage().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/toolbar_%1.png").arg(width));
    }
}

TEST(MainToolbar, ARadarsTargetButtonShowsWithItsInputsOrTheSimulatedTargets)
{
    // The demo has no radar inputs: neither target button is on the bar.
    {
        mainwindow_test::DemoWindow demo;
        ASSERT_EQ(demo.start(QSize(1400, 900)), "");
        MainToolbar* bar = demo.window->mainToolbar();
        EXPECT_FALSE(bar->button(ToolButton::Arpa1)->isVisible());
        EXPECT_FALSE(bar->button(ToolButton::Arpa2)->isVisible());
        // The simulated-target dialog shows the first radar's button.
        IForm* sim = demo.window->forms().existing(QStringLiteral("SimDlg"));
        ASSERT_TRUE(sim);
        sim->setFormVisible(true);
        settle();
        EXPECT_TRUE(bar->button(ToolButton::Arpa1)->isVisible());
        EXPECT_FALSE(bar->button(ToolButton::Arpa2)->isVisible());
    }
    // The second radar's cursor on an input: its button is there from the start.
    {
        mainwindow_test::DemoWindow demo;
        ASSERT_EQ(
            demo.start(QSize(1400, 900),
                       std::string(mainwindow_test::kDemoIni) + "[NmeaPort]\nport_active_1=1\nsensor_port_11=1\n"),
            "");
        MainToolbar* bar = demo.window->mainToolbar();
        EXPECT_FALSE(bar->button(ToolButton::Arpa1)->isVisible());
        EXPECT_TRUE(bar->button(ToolButton::Arpa2)->isVisible());
    }
}
