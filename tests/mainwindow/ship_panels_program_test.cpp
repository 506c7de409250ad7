// The own ship's panels in the running program's main window, fed with
// sentences and driven by the scheduler's ticks:
// - the conning values (speeds along and across, their direction bits, the
//   rate of turn) follow every own-ship pass while the conning panel is
//   hidden, and the panel shows the heading of the main panel once it is
//   opened with its tool-bar button;
// - a value whose sensor falls silent shows as lost on the conning panel in
//   the second in which the main panel shows it lost;
// - the wind panel appears with the first wind and shows its speed and
//   direction;
// - the out-of-view counter shows over the chart after 5 s away from the ship;
// - screen dumps are named in the program's time zone.
#include "mainwindow/input/key_screen_dump.h"
#include "mainwindow/main_window.h"
#include "mainwindow/panels/conning_panel.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"
#include "tests/common/nmea_text.h"

#include "alarms/alarm_table.h"
#include "sensors/sensor_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <vector>

using mainwindow_test::settle;
using voldra_test::withChecksum;

namespace {

[[maybe_unused]] const bool appMadeForShipPanelsProgramTest =
    mainwindow_test::makeApplication("ship_panels_program_test");

struct ShipWindow : ::testing::Test {
    mainwindow_test::DemoWindow demo;
    bridge::MainProgram* p = nullptr;
    double lon = 10.6617167;

    void SetUp() override
    {
        demo.rig.clock.setNow(std::chrono::system_clock::from_time_t(1797112680));
        ASSERT_EQ(demo.start(), "");
        p = demo.program;
        core::SetupRec& rec = p->settings();
        auto slot = [&](int s, int choice) {
            rec.sensor_table.sensor_port[s] = 1;
            rec.sensor_table.sensor_id[s] = std::int16_t(choice);
        };
        slot(sensors::SlotPosition1, sensors::ChoicePosRmc);
        slot(sensors::SlotCogSog1, sensors::ChoiceCogRmc);
        slot(sensors::SlotHeading1, sensors::ChoiceHdgHdt);
        slot(sensors::SlotWind, 0);
        rec.port_alarm = 255;
    }
    void feed(const std::string& text)
    {
        sensors::ActOnParseResult(p->nmea(), sensors::ParseNmeaStream(p->nmea(), 0, text));
    }
    // A fix heading east at 10 kn, one second on from the last.
    void fix()
    {
        lon += 10.0 / 3600.0 / (60.0 * 0.5165);
        const std::time_t t = std::chrono::system_clock::to_time_t(demo.rig.clock.nowUtc());
        std::tm utc{};
        gmtime_r(&t, &utc);
        char body[128];
        std::snprintf(body, sizeof body, "$GPRMC,%02d%02d%02d,A,5854.0080,N,%03d%07.4f,E,10.0,90.0,%02d%02d%02d,,,A",
                      utc.tm_hour, utc.tm_min, utc.tm_sec, int(lon), (lon - int(lon)) * 60.0, utc.tm_mday,
                      utc.tm_mon + 1, utc.tm_year % 100);
        feed(withChecksum(body));
    }
    void second()
    {
        for (int i = 0; i < 10; ++i) p->scheduler().fire(bridge::Tick::Ms100);
        demo.rig.clock.advance(std::chrono::seconds(1));
        p->scheduler().fire(bridge::Tick::S1);
        settle();
    }
    template <class T>
    T* child(const char* name)
    {
        return demo.window->findChild<T*>(QString::fromLatin1(name));
    }
};

}  // namespace

TEST_F(ShipWindow, ConningValuesFollowWhileHiddenAndThePanelShowsTheHeading)
{
    for (int i = 0; i < 4; ++i) {
        fix();
        feed(withChecksum("$HEHDT,090.0,T"));
        second();
    }
    auto* panel = child<panels::ConningPanel>("DockingForm");
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(panel->isVisible());
    // Hidden, the derived values still follow: 10 kn ahead, the ahead bit set.
    const sensors::OwnShip& own = p->nmea().own;
    EXPECT_NEAR(own.OwnSpeedFwd, 10.0, 0.2);
    EXPECT_TRUE(own.ConningFlags & 0x004);
    // Turning to starboard 2 degrees a second: the rate of turn follows.
    for (int i = 1; i <= 5; ++i) {
        fix();
        char hdt[32];
        std::snprintf(hdt, sizeof hdt, "$HEHDT,%05.1f,T", 90.0 + 2.0 * i);
        feed(withChecksum(hdt));
        second();
    }
    EXPECT_NEAR(own.OwnRot, 120.0, 15.0);

    // The tool bar's conning button opens the panel, which shows the
    // heading of the main panel at once.
    auto* button = child<QToolButton>("ConningBtn");
    ASSERT_NE(button, nullptr);
    button->click();
    settle();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(p->readouts().text(bridge::NavigationReadouts::Hdt), QStringLiteral("100.0 ") + QChar(0xB0));
    EXPECT_DOUBLE_EQ(panel->iHdt->value(), 100.0);
    EXPECT_NEAR(panel->iSog->value(), 10.0, 0.2);
    EXPECT_TRUE(panel->iLedForward->isActive());
}

TEST_F(ShipWindow, TheConningGaugeSpansTheSettingsRateOfTurnScale)
{
    // The track-control settings' scale 18: 20 x 18 is beyond 300, so the
    // gauge spans -360..360 with a labelled tick every 60.
    p->settings().track_control[core::kTcRateOfTurnScale] = 18;
    auto* panel = child<panels::ConningPanel>("DockingForm");
    ASSERT_NE(panel, nullptr);
    child<QToolButton>("ConningBtn")->click();
    settle();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->sRot->minimum(), -360);
    EXPECT_EQ(panel->sRot->maximum(), 360);
    EXPECT_EQ(panel->sRot->majorTicks(), 13);
    // No wind sentence yet: the wind display shows no speed.
    EXPECT_EQ(panel->iWind->text(), QStringLiteral("--- m/s"));
    // A turn of 300 degrees a minute still lies inside the scale.
    EXPECT_LT(panel->sRot->angleOf(300), panel->sRot->angleOf(240));
    panel->grab().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + "/conning_rot_360.png");
}

// The heading jumps half round from one second to the next (a gyro switched
// over, a glitch): the sideways speeds and the rate of turn derived across
// the jump are no speeds of the ship and show as lost values do (no
// number, no arrow, no gauge section) while they hold the jump; a real
// turn before it shows its figures, and after the jump they come back.
TEST_F(ShipWindow, ValuesDerivedAcrossAHeadingJumpShowNotValid)
{
    auto* panel = child<panels::ConningPanel>("DockingForm");
    ASSERT_NE(panel, nullptr);
    child<QToolButton>("ConningBtn")->click();
    settle();
    ASSERT_TRUE(panel->isVisible());
    const auto lost = [](instruments::ValueDisplay* d) { return d->text().startsWith(QStringLiteral("---")); };
    const auto hdt = [&](double heading) {
        fix();
        char text[32];
        std::snprintf(text, sizeof text, "$HEHDT,%05.1f,T", heading);
        feed(withChecksum(text));
        second();
    };
    for (int i = 0; i < 4; ++i) hdt(90.0);
    // A real turn, 2 degrees a second to starboard: the bow moves to
    // starboard at the turn's speed over the ship's length, the stern to
    // port (each with the drift of the course over ground off the
    // heading), and the gauge shows 120 degrees a minute.
    double heading = 90.0;
    for (int i = 0; i < 6; ++i) hdt(heading += 2.0);
    const double length = p->settings().boat_length;
    const double turnSpeed = 2.0 * M_PI / 180.0 * length * 3600.0 / 1852.0;  // knots
    const double drift = 10.0 * std::sin((90.0 - (heading - 2.0)) * M_PI / 180.0);
    for (auto* d : {panel->iTransBow, panel->iTransStern, panel->iRot})
        ASSERT_FALSE(lost(d)) << d->text().toStdString();
    EXPECT_NEAR(panel->iTransBow->value(), std::fabs(turnSpeed + drift), 0.1 * turnSpeed);
    EXPECT_NEAR(panel->iTransStern->value(), std::fabs(-turnSpeed + drift), 0.1 * turnSpeed);
    EXPECT_NEAR(panel->iRot->value(), 120.0, 15.0);
    EXPECT_TRUE(panel->iLedStbdBow->isActive());

    // The jump: 102 to 282 degrees in a second.  The new heading shows; the
    // sideways speeds computed across the jump (hundreds of knots) do not.
    heading += 180.0;
    hdt(heading);
    EXPECT_EQ(panel->iHdt->value(), heading);
    EXPECT_FALSE(lost(panel->iHdt));
    for (auto* d : {panel->iTransBow, panel->iTransStern, panel->iRot})
        EXPECT_TRUE(lost(d)) << "shown as live: " << d->text().toStdString();
    for (auto* led : {panel->iLedStbdBow, panel->iLedPortBow, panel->iLedStbdStern, panel->iLedPortStern})
        EXPECT_FALSE(led->isActive()) << "an arrow of a speed not valid";
    EXPECT_EQ(panel->sRot->value(), 0.0) << "the gauge's needle";

    // The heading steady after it: the sideways speeds are the ship's again
    // at once (10 kn over ground at 168 degrees off the heading); the rate
    // of turn, averaged over the last five seconds, once the jump has left
    // them.
    hdt(heading);
    const double across = 10.0 * std::sin((90.0 - heading) * M_PI / 180.0);
    ASSERT_FALSE(lost(panel->iTransBow)) << panel->iTransBow->text().toStdString();
    EXPECT_NEAR(panel->iTransBow->value(), std::fabs(across), 0.2);
    EXPECT_NEAR(panel->iTransStern->value(), std::fabs(across), 0.2);
    EXPECT_TRUE(lost(panel->iRot)) << panel->iRot->text().toStdString();
    int rotBack = 0;
    for (int s = 2; s <= 8 && !rotBack; ++s) {
        hdt(heading);
        if (!lost(panel->iRot)) rotBack = s;
    }
    EXPECT_GT(rotBack, 0) << "the rate of turn never came back";
    EXPECT_LE(rotBack, 6);
    EXPECT_NEAR(panel->iRot->value(), 0.0, 1.0);
}

// One sensor of a bridge falls silent: the main panel's readout it feeds
// turns to "---" and, in that same second, every conning display fed by it
// (directly or through a value derived from it) shows lost too, while the
// displays of the sensors still talking keep their numbers.
struct SilentSensor {
    const char* name;
    int cogChoice;  // the COG/SOG sensor's sentence, -1: none
    bool log;       // a speed log (VBW)
    // Sentences each second before and after the sensor falls silent.
    bool fixAfter, headingAfter, courseAfter, logAfter;
    bridge::NavigationReadouts::Field mainReadout;
    std::vector<const char*> lost;  // conning displays that turn lost
    std::vector<const char*> live;  // conning displays that keep a number
};

void PrintTo(const SilentSensor& c, std::ostream* os) { *os << c.name; }

struct ShipWindowSensors : ShipWindow, ::testing::WithParamInterface<SilentSensor> {
    void feedSecond(bool fixOn, bool heading, bool course, bool log)
    {
        if (fixOn) fix();
        if (heading) feed(withChecksum("$HEHDT,090.0,T"));
        if (course) feed(withChecksum("$GPVTG,090.0,T,,M,10.0,N,18.5,K,A"));
        if (log) feed(withChecksum("$VMVBW,9.5,0.0,A,10.0,0.0,A,0.0,A,0.0,A"));
        second();
    }
    QString shown(panels::ConningPanel& panel, const char* display)
    {
        const std::map<std::string, instruments::ValueDisplay*> displays = {{"iHdt", panel.iHdt},
                                                                            {"iSog", panel.iSog},
                                                                            {"iTransBow", panel.iTransBow},
                                                                            {"iTransStern", panel.iTransStern},
                                                                            {"iRot", panel.iRot}};
        return displays.at(display)->text();
    }
};

TEST_P(ShipWindowSensors, AValueOfASilentSensorShowsLostOnTheConningPanelWithTheMainPanel)
{
    const SilentSensor& c = GetParam();
    // The test counts the seconds itself: no tick of the program's own timers
    // counts a sensor down between them (a slow machine lets them fire).
    p->scheduler().stopAll();
    core::SetupRec& rec = p->settings();
    rec.sensor_table.sensor_port[sensors::SlotCogSog1] = c.cogChoice < 0 ? 0 : 1;
    rec.sensor_table.sensor_id[sensors::SlotCogSog1] = std::int16_t(c.cogChoice < 0 ? 0 : c.cogChoice);
    rec.sensor_table.sensor_port[sensors::SlotSpeedLog] = c.log ? 1 : 0;
    rec.sensor_table.sensor_id[sensors::SlotSpeedLog] = sensors::ChoiceLogVbw;
    const bool course = c.cogChoice == sensors::ChoiceCogVtg;

    auto* panel = child<panels::ConningPanel>("DockingForm");
    ASSERT_NE(panel, nullptr);
    child<QToolButton>("ConningBtn")->click();
    settle();
    ASSERT_TRUE(panel->isVisible());
    for (int i = 0; i < 4; ++i) feedSecond(true, true, course, c.log);
    const bridge::NavigationReadouts& readouts = p->readouts();
    ASSERT_FALSE(readouts.text(c.mainReadout).startsWith(QStringLiteral("---")));
    for (const char* d : c.lost) ASSERT_FALSE(shown(*panel, d).startsWith(QStringLiteral("---"))) << d;

    int lostAfter = -1;
    for (int s = 1; s <= 15 && lostAfter < 0; ++s) {
        feedSecond(c.fixAfter, c.headingAfter, c.courseAfter && course, c.logAfter && c.log);
        if (!readouts.text(c.mainReadout).startsWith(QStringLiteral("---"))) continue;
        lostAfter = s;
        for (const char* d : c.lost)
            EXPECT_TRUE(shown(*panel, d).startsWith(QStringLiteral("---")))
                << d << " shows " << shown(*panel, d).toStdString() << " in the second the main panel shows "
                << readouts.text(c.mainReadout).toStdString();
        for (const char* d : c.live)
            EXPECT_FALSE(shown(*panel, d).startsWith(QStringLiteral("---"))) << d << " of a sensor still talking";
    }
    ASSERT_GT(lostAfter, 0) << "the main panel never showed the value lost";
    EXPECT_GE(lostAfter, 9);
}

INSTANTIATE_TEST_SUITE_P(Conning, ShipWindowSensors,
                         ::testing::Values(SilentSensor{"heading",
                                                        sensors::ChoiceCogRmc,
                                                        false,
                                                        true,
                                                        false,
                                                        false,
                                                        false,
                                                        bridge::NavigationReadouts::Hdt,
                                                        {"iHdt", "iSog", "iTransBow", "iTransStern", "iRot"},
                                                        {}},
                                           SilentSensor{"every sensor",
                                                        sensors::ChoiceCogRmc,
                                                        false,
                                                        false,
                                                        false,
                                                        false,
                                                        false,
                                                        bridge::NavigationReadouts::Hdt,
                                                        {"iHdt", "iSog", "iTransBow", "iTransStern", "iRot"},
                                                        {}},
                                           SilentSensor{"course and speed over ground",
                                                        sensors::ChoiceCogVtg,
                                                        false,
                                                        true,
                                                        true,
                                                        false,
                                                        false,
                                                        bridge::NavigationReadouts::Sog,
                                                        {"iSog", "iTransBow", "iTransStern"},
                                                        {"iHdt", "iRot"}},
                                           SilentSensor{"speed log without course over ground",
                                                        -1,
                                                        true,
                                                        true,
                                                        true,
                                                        false,
                                                        false,
                                                        bridge::NavigationReadouts::Stw,
                                                        {"iSog", "iTransStern"},
                                                        {"iHdt", "iRot"}}),
                         [](const ::testing::TestParamInfo<SilentSensor>& info) {
                             std::string n;
                             for (const char* ch = info.param.name; *ch; ++ch)
                                 if (std::isalnum(static_cast<unsigned char>(*ch))) n += *ch;
                             return n;
                         });

// The wind sensor, then the heading, then the course and speed over ground
// fall silent one after the other, each coming back before the next.  The true wind is computed from the relative wind with
// all three: in the second in which an input shows lost, the true wind
// shows lost on the main panel's wind panel and on the conning panel, and
// the conning panel's arrow goes; the relative wind stays while only its
// own sensor talks.  Before the first wind (the demo's feed has none) the
// conning panel draws no arrow either.
TEST_F(ShipWindow, TheTrueWindAndItsArrowShowLostInTheSecondOfEachInput)
{
    p->scheduler().stopAll();
    // Course and speed over ground from their own sensor: the position goes
    // on (without it the navigator's dead reckoning keeps them).
    p->settings().sensor_table.sensor_id[sensors::SlotCogSog1] = sensors::ChoiceCogVtg;
    auto* panel = child<panels::ConningPanel>("DockingForm");
    ASSERT_NE(panel, nullptr);
    child<QToolButton>("ConningBtn")->click();
    settle();
    ASSERT_TRUE(panel->isVisible());
    auto* speed = child<QLabel>("txWndSpd");
    ASSERT_NE(speed, nullptr);
    // The arrow as drawn: the panel's picture where the arrow stands
    // differs from the picture without it.
    const auto arrowDrawn = [panel] {
        const QRect at = panel->sArrow->geometry();
        const QImage with = panel->grab(at).toImage();
        panel->sArrow->hide();
        const QImage without = panel->grab(at).toImage();
        panel->sArrow->show();
        return with != without;
    };
    const auto lost = [](const QString& text) { return text.startsWith(QStringLiteral("---")); };
    bool wind = false, heading = true, course = true;
    const auto feedSecond = [&] {
        fix();
        if (heading) feed(withChecksum("$HEHDT,090.0,T"));
        if (course) feed(withChecksum("$GPVTG,090.0,T,,M,10.0,N,18.5,K,A"));
        // Relative wind from 45 degrees on the starboard bow.
        if (wind) feed(withChecksum("$WIMWV,045.0,R,12.0,M,A"));
        second();
    };
    for (int i = 0; i < 3; ++i) feedSecond();
    EXPECT_EQ(panel->iWind->text(), QStringLiteral("--- m/s"));
    EXPECT_FALSE(arrowDrawn()) << "an arrow before any wind";
    const auto windShown = [&](const char* when) {
        EXPECT_FALSE(lost(speed->text())) << when;
        EXPECT_FALSE(lost(panel->iWind->text())) << when;
        EXPECT_TRUE(arrowDrawn()) << when;
    };
    wind = true;
    for (int i = 0; i < 3; ++i) feedSecond();
    windShown("with every input");

    using F = bridge::NavigationReadouts;
    struct Input {
        const char* name;
        bool* sending;
        std::function<bool()> shownLost;  // the input's own readout shows lost
        int seconds;                      // its freshness
    } inputs[] = {{"the wind sensor", &wind, [&] { return lost(speed->text()); }, 30},
                  {"the heading", &heading, [&] { return lost(p->readouts().text(F::Hdt)); }, 10},
                  {"course and speed over ground", &course, [&] { return lost(p->readouts().text(F::Sog)); }, 10}};
    for (const Input& in : inputs) {
        *in.sending = false;
        int lostAfter = -1;
        for (int s = 1; s <= in.seconds + 5 && lostAfter < 0; ++s) {
            feedSecond();
            if (!in.shownLost()) {
                EXPECT_FALSE(lost(panel->iWind->text())) << in.name << ", second " << s;
                continue;
            }
            lostAfter = s;
            EXPECT_TRUE(lost(speed->text())) << in.name << ": the wind panel shows " << speed->text().toStdString();
            EXPECT_TRUE(lost(panel->iWind->text()))
                << in.name << ": the conning panel shows " << panel->iWind->text().toStdString();
            EXPECT_FALSE(arrowDrawn()) << in.name << ": the arrow of a lost wind";
            if (in.sending != &wind) {
                // The relative wind is the wind sensor's alone.
                QTest::mouseClick(panel->iLabel2, Qt::LeftButton);
                settle();
                EXPECT_EQ(panel->iLabel2->text(), QStringLiteral("R"));
                EXPECT_FALSE(lost(panel->iWind->text())) << in.name << ": the relative wind";
                EXPECT_TRUE(arrowDrawn()) << in.name << ": the relative wind's arrow";
                QTest::mouseClick(panel->iLabel2, Qt::LeftButton);
                settle();
            }
        }
        ASSERT_GT(lostAfter, 0) << in.name << " never showed lost";
        EXPECT_GE(lostAfter, in.seconds - 1) << in.name;
        *in.sending = true;
        for (int i = 0; i < 2; ++i) feedSecond();
        windShown(in.name);
    }
}

TEST_F(ShipWindow, WindPanelAppearsWithTheFirstWind)
{
    auto* wind = child<QWidget>("WindPanel");
    ASSERT_NE(wind, nullptr);
    fix();
    second();
    EXPECT_FALSE(wind->isVisible());
    // True wind from 225 degrees at 8.4 m/s.
    fix();
    feed(withChecksum("$WIMWV,225.0,T,8.4,M,A"));
    second();
    EXPECT_TRUE(wind->isVisible());
    EXPECT_EQ(child<QLabel>("txWndSpd")->text(), QStringLiteral("8.4"));
    EXPECT_EQ(child<QLabel>("txWndDir")->text(), QStringLiteral("225 ") + QChar(0xB0));
}

TEST_F(ShipWindow, OutOfViewCounterShowsAfterFiveSeconds)
{
    auto* timer = child<QLabel>("pnChartTimer");
    ASSERT_NE(timer, nullptr);
    // The views at rest after the start-up's settings.
    for (int i = 0; i < 3; ++i) second();
    ASSERT_TRUE(bridge_test::ProgramRig::waitFor([&] {
        p->scheduler().fire(bridge::Tick::Ms100);
        return bridge_test::ProgramRig::chartTaken(*p);
    }));
    // The chart moved away from the ship; no new scene reports meanwhile.
    // On a loaded machine the program's own one-second tick may come
    // between these: each step is checked against the count it shows.
    p->viewFlags().ShipOutOfViewSecs = 0;
    QStringList shown;
    int secs = 0;
    for (int i = 0; i < 7; ++i) {
        demo.rig.clock.advance(std::chrono::seconds(1));
        p->scheduler().fire(bridge::Tick::S1);
        settle();
        secs = p->viewFlags().ShipOutOfViewSecs;
        shown << (timer->isVisible() ? timer->text() : QString());
        EXPECT_EQ(shown.back(), secs > 5 ? QString::number(secs) : QString()) << "after " << secs << " s";
    }
    EXPECT_GE(secs, 7);
    EXPECT_TRUE(shown.contains(QStringLiteral("6")) || shown.contains(QStringLiteral("7")))
        << shown.join(',').toStdString();
    // Back on the ship: the counter stops and goes away.
    p->viewFlags().ShipOutOfViewSecs = -1;
    p->scheduler().fire(bridge::Tick::S1);
    settle();
    EXPECT_FALSE(timer->isVisible());
}

TEST_F(ShipWindow, ScreenDumpsAreNamedInTheProgramsTime)
{
    // The program's zone two hours ahead of UTC (the PC's zone is UTC).
    p->settingsHandlers().udTimeZoneChangingEx(12);
    QDir(demo.rig.root()).mkpath(QStringLiteral("Screens"));
    mainwindow::ScreenDumpBinder* dump = demo.window->screenDump();
    ASSERT_TRUE(dump && dump->registered());
    auto* key = dynamic_cast<mainwindow::FakeHotKey*>(&dump->hotKey());
    ASSERT_NE(key, nullptr);
    key->press();
    ASSERT_TRUE(dump->lastResult().written) << dump->lastResult().error.toStdString();
    // 21:58:00 UTC on 12 December 2026.
    EXPECT_EQ(QDir(demo.rig.root() + QStringLiteral("/Screens")).entryList(QDir::Files),
              QStringList{QStringLiteral("261212235800.jpg")});
}
