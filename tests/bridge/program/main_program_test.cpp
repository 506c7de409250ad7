// The main program's models on a program folder made by the test: the
// start-up stages in order, the main view's first scene, the fatal ends of
// the chart-set choice, the own-ship pass and the switch-off.
#include "bridge/support/program_rig.h"

#include "core/settings.h"
#include "records/object_database.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>

using namespace bridge;
using bridge_test::ProgramRig;

namespace {

// The application lives until the process ends (it is never destroyed, so
// no window system object outlives it at exit).
[[maybe_unused]] const bool appMadeForMainProgramTest = [] {
    // One application for the folder's test program, whichever source makes it.
    if (QCoreApplication::instance()) return true;
    static int argc = 1;
    static char name[] = "main_program_test";
    static char* argv[] = {name};
    new QGuiApplication(argc, argv);
    return true;
}();

const char* kIni = "[MenuSetup]\nchartset_1=1\n[ShipData]\nmmsi=257999001\n";

}  // namespace

TEST(MainProgram, StagesRunInOrderAndTheMainViewPublishesAScene)
{
    ProgramRig rig;
    std::string error;
    ASSERT_TRUE(bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) << error;
    bridge_test::writeIni(rig.root(), kIni);
    MainProgram& p = rig.make();
    QStringList splash;
    QObject::connect(&p, &MainProgram::splashText, [&](const QString& t) { splash << t; });

    // Only the one-second tick runs before the forms exist, and does nothing.
    EXPECT_TRUE(p.scheduler().isActive(Tick::S1));
    EXPECT_FALSE(p.scheduler().isActive(Tick::Ms100));
    p.scheduler().fire(Tick::S1);
    EXPECT_EQ(p.stage(), Stage::Constructed);

    p.formsCreated();
    ASSERT_TRUE(rig.runTo(Stage::ChartsUp, 1));
    EXPECT_TRUE(p.viewFlags().FirstChartDrawn);
    EXPECT_EQ(p.settings().mmsi, 257999001);
    ASSERT_EQ(p.chartSets().size(), 1u);
    EXPECT_EQ(p.chartSets()[0].name, QStringLiteral("DEMO"));
    EXPECT_TRUE(p.chartSetListHidden());
    EXPECT_TRUE(splash.contains(QStringLiteral("C-Map init g_map")));
    EXPECT_TRUE(splash.contains(QStringLiteral("C-Map add g_serv")));
    EXPECT_TRUE(p.database());

    ASSERT_TRUE(rig.runTo(Stage::ControlsReady, 1));
    EXPECT_TRUE(p.flags().StartupDone);
    for (Tick t : {Tick::Ms100, Tick::Ms200, Tick::S5, Tick::S10}) EXPECT_TRUE(p.scheduler().isActive(t));
    EXPECT_FALSE(p.scheduler().isActive(Tick::Ms25));  // no bridge keyboard

    ASSERT_TRUE(rig.runTo(Stage::Maximised, 2));
    // The released drawing publishes a scene that a tick paints.
    ASSERT_TRUE(rig.tickUntilPicture());
    EXPECT_EQ(p.chartPicture().size(), QSize(800, 600));
    EXPECT_EQ(p.stageLog(),
              (QStringList{QStringLiteral("system initialised"), QStringLiteral("charts up"),
                           QStringLiteral("controls ready"), QStringLiteral("maximised")}));
    EXPECT_TRUE(rig.boxes.shown.empty());
}

TEST(MainProgram, ChartFoldersWithoutAListedSetEndTheStartUpAndWriteNoSettings)
{
    struct Case {
        const char* set;  // nullptr: no chart set at all
        int fatal;
    };
    for (const Case c : {Case{nullptr, 102}, Case{"TestBase", 115}}) {
        ProgramRig rig;
        if (c.set) { ASSERT_TRUE(bridge_test::makeEmptyChartSet(rig.root(), c.set)); }
        bridge_test::writeIni(rig.root(), kIni);
        MainProgram& p = rig.make();
        p.formsCreated();
        p.scheduler().fire(Tick::S1);
        EXPECT_TRUE(p.flags().FatalStop);
        EXPECT_EQ(p.messages().lastFatal(), QStringLiteral("C-Map %1").arg(c.fatal));
        ASSERT_EQ(rig.boxes.shown.size(), 1u);
        EXPECT_TRUE(rig.boxes.shown[0].fatal);
        // The switch-off ran without questions; the stage ended there.
        EXPECT_EQ(rig.quits, 1);
        EXPECT_FALSE(p.scheduler().isActive(Tick::S1));
        EXPECT_FALSE(QFile::exists(rig.root() + QStringLiteral("/dta4.res")));
        EXPECT_EQ(rig.power.calls, 0);
        p.scheduler().fire(Tick::S1);
        EXPECT_EQ(p.stage(), Stage::Stopped);
    }
}

TEST(MainProgram, SwitchOffSavesTheLastPositionAndAsksBeforePoweringOff)
{
    ProgramRig rig;
    std::string error;
    MainProgram* started = rig.startOnDemo(kIni, error);
    ASSERT_TRUE(started) << error;
    MainProgram& p = *started;

    // A fix arrives through the sensor input: the own-ship pass takes it.
    p.nmea().own.OwnLat = 47.6630;
    p.nmea().own.OwnLon = -122.41;
    p.nmea().own.OwnCog = 90;
    p.nmea().own.OwnSog = 8;
    p.nmea().SensorTimeout[sensors::CounterCogSog1] = 10;
    p.nmea().NewSensorData = true;
    p.scheduler().fire(Tick::Ms100);
    EXPECT_TRUE(p.requests().OwnPosKnown);
    EXPECT_EQ(p.readouts().text(NavigationReadouts::Lat), QString::fromLatin1(" 47\xB0 39.780' N"));
    EXPECT_EQ(p.readouts().text(NavigationReadouts::Cog), QString::fromLatin1("090.0 \xB0"));
    // The next pass waits eight ticks.
    p.nmea().NewSensorData = true;
    p.scheduler().fire(Tick::Ms100);
    EXPECT_TRUE(p.nmea().NewSensorData);
    EXPECT_EQ(p.requests().OwnShipPassCountdown, 7);

    // "No" to the first question: nothing happens.
    rig.boxes.answers = {BoxAnswer::No};
    EXPECT_FALSE(p.ExitExecute(SwitchOffCause::ExitButton));
    EXPECT_TRUE(p.scheduler().isActive(Tick::Ms100));
    EXPECT_EQ(rig.quits, 0);

    rig.boxes.answers = {BoxAnswer::Yes, BoxAnswer::Yes};
    ASSERT_TRUE(p.ExitExecute(SwitchOffCause::ExitButton));
    EXPECT_EQ(rig.quits, 1);
    EXPECT_EQ(rig.power.calls, 1);
    for (int t = 0; t < kTickCount; ++t) EXPECT_FALSE(p.scheduler().isActive(Tick(t)));

    core::SetupRec saved = core::ClearedSetupRec();
    ASSERT_EQ(core::ReadSetupRecFile(rig.root() + QStringLiteral("/dta4.res"), saved), core::RecordFileStatus::Read);
    // The own position of the last pass: the fix led half a second along
    // the heading for its latency (a few metres).
    const core::TrackRingEntry last = saved.SecondaryTrackRing[saved.ring_index];
    EXPECT_NEAR(core::nrm2deg(last.lat), 47.6630, 5e-5);
    EXPECT_NEAR(core::nrm2deg(last.lon), -122.41, 5e-5);
    const std::int32_t mmsi = saved.mmsi;
    EXPECT_EQ(mmsi, 257999001);
}

TEST(MainProgram, AnUnusableSettingsRecordIsSetAsideNeverDeleted)
{
    ProgramRig rig;
    std::string error;
    ASSERT_TRUE(bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) << error;
    bridge_test::writeIni(rig.root(), kIni);
    {
        QFile damaged(rig.root() + QStringLiteral("/dta4.res"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(100, 'x'));
    }
    MainProgram& p = rig.make();
    p.formsCreated();
    ASSERT_TRUE(rig.runTo(Stage::ChartsUp, 1));
    // The user is told, the program runs on its defaults and the ini.
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].icon, BoxIcon::Warning);
    EXPECT_EQ(p.settings().mmsi, 257999001);
    QFile kept(rig.root() + QStringLiteral("/dta4.res.bad"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(100, 'x'));
}
