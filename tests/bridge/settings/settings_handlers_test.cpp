// The settings handlers: the values they store, the rules between controls
// (draught and safety depth, caution and restricted area, "no limit" and
// "All targets active", the layer list), their texts, and the settings
// reaching "dta4.res" and "Skarnelo.ini" at the switch-off of the program.
#include "bridge/support/program_rig.h"

#include "bridge/settings/settings_handlers.h"
#include "core/settings.h"
#include "platform/ini_file.h"
#include "sensors/own_ship.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

using namespace bridge;
using bridge_test::ProgramRig;

namespace {

[[maybe_unused]] const bool appMadeForSettingsHandlersTest = [] {
    // One application for the folder's test program, whichever source makes it.
    if (QCoreApplication::instance()) return true;
    static int argc = 1;
    static char name[] = "settings_handlers_test";
    static char* argv[] = {name};
    new QGuiApplication(argc, argv);
    return true;
}();

struct Rig {
    std::unique_ptr<core::SetupRec> rec = std::make_unique<core::SetupRec>(core::ClearedSetupRec());
    TickRequests req;
    StartupFlags flags;
    std::vector<std::string> calls;
    std::unique_ptr<SettingsHandlers> h;

    explicit Rig(bool started = true)
    {
        flags.StartupDone = started;
        SettingsHost host;
        host.setAllTargetsActive = [this](bool on) { calls.push_back(on ? "active 1" : "active 0"); };
        host.acknowledgeAlarm = [this](bool list, bool) { calls.push_back(list ? "ack list" : "ack"); };
        host.recheckRoutes = [this] { calls.push_back("recheck"); };
        host.overviewExists = [] { return true; };
        host.setLookAhead = [this](int view, int s, double a, bool f) {
            calls.push_back("look " + std::to_string(view) + " " + std::to_string(s) + " " + std::to_string(int(a)) +
                            " " + (f ? "1" : "0"));
        };
        host.setOverviewStep = [this](int step) { calls.push_back("overview " + std::to_string(step)); };
        h = std::make_unique<SettingsHandlers>(*rec, req, flags, std::move(host));
    }
};

}  // namespace

TEST(SettingsHandlers, DraughtRaisesTheSafetyDepthWhichNeverFallsBelowIt)
{
    Rig r;
    r.rec->safety_depth = 10;
    EXPECT_EQ(r.h->udDraughtChangingEx(12), QStringLiteral("12 m."));
    EXPECT_EQ(+r.rec->safety_depth, 12);
    EXPECT_EQ(+r.rec->safety_sel, 6);  // 12 m in the list
    EXPECT_EQ(r.req.RedrawRequest, 1);
    r.h->cbSafetyChange(0);  // 5 m chosen
    EXPECT_EQ(+r.rec->safety_depth, 12);
    EXPECT_EQ(+r.rec->safety_sel, 6);
    // Between two list values the next deeper one is taken.
    r.h->udDraughtChangingEx(13);
    EXPECT_EQ(+r.rec->safety_depth, 16);
    EXPECT_EQ(+r.rec->safety_sel, 7);  // 16 m
    r.h->cbSafetyChange(9);
    EXPECT_EQ(+r.rec->safety_depth, 25);
    EXPECT_EQ(+r.rec->safety_sel, 9);
    // The draught is capped at 50 m.
    r.h->udDraughtChangingEx(70);
    EXPECT_EQ(+r.rec->draught, 50);
    EXPECT_EQ(+r.rec->safety_depth, 50);

    // Before start-up the safety list does nothing.
    Rig early(false);
    early.h->cbSafetyChange(3);
    EXPECT_EQ(+early.rec->safety_sel, 0);
    EXPECT_TRUE(early.calls.empty());
}

TEST(SettingsHandlers, SelectorsStoreTheIndexAndItsValue)
{
    Rig r;
    r.h->cbFwdChange(12);
    EXPECT_EQ(+r.rec->safe_fwd, 12);
    EXPECT_EQ(+r.rec->safe_fwd_sel, 1800);
    r.h->cbSectorChange(10);  // the last of the 11 half-angles
    EXPECT_EQ(+r.rec->safe_sector, 10);
    EXPECT_EQ(+r.rec->safe_sector_sel, 45);
    EXPECT_EQ(SettingsHandlers::sectorItems().size(), 11);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"look 1 1800 0 1", "overview 12", "look 1 1800 45 1"}));

    r.h->cbBoatVectorChange(6);
    EXPECT_EQ(+r.rec->boat_vector_sel, 10);
    r.h->cbShallowContChange(2);
    EXPECT_EQ(+r.rec->shallow_cont_sel, 10);
    r.h->cbDeepContChange(6);
    EXPECT_EQ(+r.rec->deep_cont_sel, 200);
    // Out-of-range items (a damaged settings record) take the nearest end.
    r.h->cbDeepContChange(40);
    EXPECT_EQ(+r.rec->deep_cont, 6);

    r.calls.clear();
    r.h->cbCpaDistChange(7);
    EXPECT_EQ(+r.rec->cpa_dist, 7);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"ack list"}));

    // AIS track: points kept and minutes skipped.
    struct Track {
        int item, points, skip;
    };
    for (const Track t : {Track{0, 3, 0}, Track{8, 120, 0}, Track{9, 120, 1}, Track{12, 120, 11}}) {
        r.h->cmbAisTrackChange(t.item);
        EXPECT_EQ(+r.rec->ais_track_sel, t.points) << t.item;
        EXPECT_EQ(+r.rec->ais_track_del, t.skip) << t.item;
    }
}

TEST(SettingsHandlers, NoLimitClearsAllTargetsActiveAndCautionKeepsRestrictedOn)
{
    Rig r;
    r.h->ckAisActiveClick(true);
    EXPECT_EQ(+r.rec->ais_active, 1);
    r.h->cmbAisRangeChange(7);
    EXPECT_EQ(+r.rec->ais_range_sel, 9999);
    EXPECT_EQ(+r.rec->ais_active, 0);
    EXPECT_FALSE(r.h->aisActiveEnabled());
    r.h->ckAisActiveClick(true);  // stays cleared while "no limit" is chosen
    EXPECT_EQ(+r.rec->ais_active, 0);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"active 1", "active 0", "active 0"}));
    r.h->cmbAisRangeChange(2);
    EXPECT_TRUE(r.h->aisActiveEnabled());
    EXPECT_EQ(+r.rec->ais_range_sel, 12);

    r.h->ckCautionAlarmClick(true);
    EXPECT_EQ(+r.rec->alarm_resare, 1);
    EXPECT_FALSE(r.h->resareEnabled());
    r.h->ckResareAlarmClick(false);
    EXPECT_EQ(+r.rec->alarm_resare, 1);
    r.h->ckCautionAlarmClick(false);
    EXPECT_TRUE(r.h->resareEnabled());
    EXPECT_EQ(+r.rec->alarm_resare, 1);  // enabled again, not cleared
    r.h->ckPossibleAlarmClick(true);
    EXPECT_EQ(+r.rec->alarm_posdanger, 1);
    EXPECT_EQ(+r.rec->alarm_caution, 0);
}

TEST(SettingsHandlers, TextsOfTheZoneTheWheelOverAndThePositionOffset)
{
    struct Zone {
        int value;
        const char* text;
    };
    for (const Zone z :
         {Zone{0, "+0h.00m"}, Zone{-3, "-0h.30m"}, Zone{-9, " -1h.30m"}, Zone{13, "+2h.10m"}, Zone{-71, " -11h.50m"}})
        EXPECT_EQ(SettingsHandlers::timeZoneText(z.value), QLatin1String(z.text)) << z.value;
    EXPECT_EQ(SettingsHandlers::wheeloverText(-1), QStringLiteral("------"));
    EXPECT_EQ(SettingsHandlers::wheeloverText(25), QStringLiteral("0.25 NM"));
    EXPECT_EQ(SettingsHandlers::xFactorText(13), QStringLiteral("x1.3"));

    Rig r;
    EXPECT_TRUE(r.h->mePosOffsChange(QStringLiteral("1.500' N")));
    EXPECT_TRUE(r.h->mePosOffsChange(QStringLiteral("2.000' W")));
    EXPECT_DOUBLE_EQ(r.h->posOffsetLat(), 0.025);
    EXPECT_NEAR(r.h->posOffsetLon(), -2.0 / 60, 1e-12);
    // Text that is not an offset changes nothing.
    for (const char* bad : {"", "1.5", "x.xxx' N", "1.500' Q", "99.00' N"})
        EXPECT_FALSE(r.h->mePosOffsChange(QLatin1String(bad))) << bad;
    EXPECT_DOUBLE_EQ(r.h->posOffsetLat(), 0.025);

    // The time zone is the program's own offset; the housekeeping runs again.
    EXPECT_EQ(r.h->udTimeZoneChangingEx(-9), QStringLiteral(" -1h.30m"));
    EXPECT_EQ(+r.rec->time_zone, -9);
    EXPECT_EQ(r.h->programUtcOffsetSeconds(), -5400);
    EXPECT_EQ(r.req.HousekeepingMark, -999);
    EXPECT_EQ(r.h->udTimeZoneChangingEx(200), QStringLiteral("+11h.50m"));
}

TEST(SettingsHandlers, LayerListFollowsThePresentationAndIsStoredPerSet)
{
    Rig r;
    r.rec->show_3[7] = 1;
    r.rec->show_3[18] = 1;
    r.h->standardPresentation();
    const PresentationState& p = r.h->presentation();
    EXPECT_EQ(p.displayCategory, 1);
    EXPECT_EQ(p.xFactor, 10);
    EXPECT_FALSE(p.int1);
    for (int i = 0; i < kChartLayerItems; ++i) EXPECT_EQ(p.layers.checked[std::size_t(i)], i == 6) << i;
    EXPECT_FALSE(p.layers.enabled[9]);
    EXPECT_TRUE(r.req.SchemeChangeReq);
    // In the standard presentation item 3 follows item 2 and nothing is stored.
    r.h->cklChartClickCheck(2, true);
    EXPECT_TRUE(p.layers.checked[3]);
    EXPECT_EQ(+r.rec->show_2[2], 0);

    r.h->rbFull1Click(2);
    EXPECT_EQ(+r.rec->display_base, 2);
    EXPECT_EQ(p.displayCategory, 2);
    EXPECT_TRUE(p.layers.checked[7]);
    EXPECT_FALSE(p.layers.checked[18]);  // S-52: item 18 cleared and disabled
    EXPECT_FALSE(p.layers.enabled[18]);
    r.h->cklChartClickCheck(4, true);
    EXPECT_TRUE(p.layers.checked[3]);
    EXPECT_FALSE(p.layers.enabled[3]);
    EXPECT_EQ(+r.rec->show_3[4], 1);
    EXPECT_EQ(+r.rec->show_3[3], 1);
    EXPECT_EQ(r.req.RedrawRequest, 2);

    r.h->btnInt1Click(true);
    EXPECT_EQ(+r.rec->display_base, 6);
    EXPECT_EQ(+r.rec->pres_mode, 1);
    r.h->rbBaseClick();
    EXPECT_EQ(+r.rec->display_base, 4);
    EXPECT_FALSE(p.layers.enabled[2]);
    EXPECT_TRUE(p.layers.enabled[19]);
    EXPECT_EQ(r.h->udXfactChangingEx(13), QStringLiteral("x1.3"));
    EXPECT_EQ(+r.rec->x_factor, 13);
}

// The settings taken into the panels after the start never replace the
// presentation the tool bar chose: the standard one keeps no display set
// ticked and x1.0 (so a grid ticked on it is drawn); the stored one takes the
// stored set and factor.
TEST(SettingsHandlers, TheLoadedSettingsKeepTheStandardPresentation)
{
    struct Case {
        bool user;
        int displaySet;
        int xFactor;
    };
    for (const Case c : {Case{false, -1, 10}, Case{true, 0, 14}}) {
        SCOPED_TRACE(c.user ? "stored presentation" : "standard presentation");
        Rig r;
        r.rec->display_base = 0;  // Base stored, as on a fresh install
        r.rec->x_factor = 14;
        if (c.user)
            r.h->userPresentation();
        else
            r.h->standardPresentation();
        r.h->cklChartClickCheck(kChartLayerGrid, true);
        r.h->loadFromSettings();
        const PresentationState& p = r.h->presentation();
        EXPECT_EQ(p.displaySet, c.displaySet);
        EXPECT_EQ(p.xFactor, c.xFactor);
        EXPECT_TRUE(c.user || p.layers.checked[kChartLayerGrid]);
    }
}

// The tests that matter most: what the handlers changed is on the disk after
// the switch-off, in the record and in the ini.
TEST(SettingsHandlers, ChangesReachTheRecordAndTheIniAtSwitchOff)
{
    ProgramRig rig;
    std::string error;
    ASSERT_TRUE(bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) << error;
    bridge_test::writeIni(rig.root(), "[MenuSetup]\nchartset_1=1\n[ShipData]\nmmsi=257999001\n");
    MainProgram& prog = rig.make();
    prog.formsCreated();
    ASSERT_TRUE(rig.runTo(Stage::Maximised));

    SettingsHandlers& h = prog.settingsHandlers();
    h.cbSafetyChange(5);  // 10 m, below the draught to come
    h.udDraughtChangingEx(12);
    h.cbSectorChange(10);
    h.cbFwdChange(4);
    h.ckCautionAlarmClick(true);
    h.cmbAisTrackChange(12);
    h.udTimeZoneChangingEx(-9);
    h.rbFull1Click(3);
    h.udXfactChangingEx(13);
    h.ckHintsClick(true);
    h.udMiniSpeedChangingEx(4);
    h.cbF1F2Change(9, true);

    rig.boxes.answers = {BoxAnswer::Yes, BoxAnswer::Yes};
    ASSERT_TRUE(prog.ExitExecute(SwitchOffCause::ExitButton));
    ASSERT_EQ(rig.quits, 1);

    core::SetupRec saved = core::ClearedSetupRec();
    ASSERT_EQ(core::ReadSetupRecFile(rig.root() + QStringLiteral("/dta4.res"), saved), core::RecordFileStatus::Read);
    EXPECT_EQ(+saved.draught, 12);
    EXPECT_EQ(+saved.safety_depth, 12);
    EXPECT_EQ(+saved.safety_sel, 6);
    EXPECT_EQ(+saved.safe_sector_sel, 45);
    EXPECT_EQ(+saved.safe_fwd_sel, 120);
    EXPECT_EQ(+saved.alarm_caution, 1);
    EXPECT_EQ(+saved.alarm_resare, 1);
    EXPECT_EQ(+saved.ais_track_del, 11);
    EXPECT_EQ(+saved.time_zone, -9);
    EXPECT_EQ(+saved.display_base, 3);
    EXPECT_EQ(+saved.x_factor, 13);
    EXPECT_EQ(+saved.mini_speed, 4);
    EXPECT_EQ(+saved.f1f2_mode, 9);

    platform::IniFile ini;
    ASSERT_TRUE(ini.load(rig.root() + QStringLiteral("/Skarnelo.ini")));
    EXPECT_EQ(ini.readString("Setup", "draught", ""), "12");
    EXPECT_EQ(ini.readString("MenuSetup", "safe_sector", ""), "10");
    EXPECT_EQ(ini.readString("MenuSetup", "safe_fwd", ""), "4");
    EXPECT_EQ(ini.readString("MenuSetup", "alarm_caution", ""), "1");
    EXPECT_EQ(ini.readString("MenuSetup", "ais_track_del", ""), "11");
    EXPECT_EQ(ini.readString("MenuSetup", "time_zone", ""), "-9");
    EXPECT_EQ(ini.readString("MenuSetup", "hints", ""), "1");

    // And the next start reads them back.
    core::SetupRec loaded = core::ClearedSetupRec();
    core::LoadSettings(loaded, platform::ProgramFolder(rig.root()), core::SettingsProgram::Main);
    EXPECT_EQ(+loaded.draught, 12);
    EXPECT_EQ(+loaded.time_zone, -9);
    EXPECT_EQ(+loaded.display_base, 3);
}

// "World" and "Professional+" exclude each other; the last set stays; only
// non-ENC sets lock "Non - ENC dangers" on.
TEST(SettingsHandlers, ChartSetChecksKeepOneSetAndOneNonEncSet)
{
    Rig r;
    std::vector<std::string> bases;
    SettingsHost host;
    host.chartSetBase = [&](const std::string& name, bool add) { bases.push_back((add ? "+" : "-") + name); };
    host.refreshMainView = [&] { bases.push_back("redraw"); };
    SettingsHandlers h(*r.rec, r.req, r.flags, std::move(host));
    std::vector<ChartSetEntry> list = {{"ENC", true}, {"World", false}, {"Professional+", true}};

    list[1].checked = true;  // World ticked: Professional+ goes
    ASSERT_TRUE(h.cklDataSetClickCheck(list, 1));
    EXPECT_FALSE(list[2].checked);
    EXPECT_EQ(bases, (std::vector<std::string>{"-Professional+", "+World", "redraw"}));
    EXPECT_EQ(+r.rec->chartset[1], 1);
    EXPECT_EQ(+r.rec->chartset[2], 0);
    EXPECT_TRUE(h.worldCheckEnabled());

    bases.clear();
    list[0].checked = false;  // only World left: its dangers always checked
    ASSERT_TRUE(h.cklDataSetClickCheck(list, 0));
    EXPECT_FALSE(h.worldCheckEnabled());
    EXPECT_EQ(+r.rec->ag_world, 1);

    bases.clear();
    list[1].checked = false;  // the last one stays, nothing else happens
    EXPECT_FALSE(h.cklDataSetClickCheck(list, 1));
    EXPECT_TRUE(list[1].checked);
    EXPECT_TRUE(bases.empty());
    EXPECT_EQ(+r.rec->chartset[1], 1);

    // Out of range, or before start-up: nothing.
    EXPECT_FALSE(h.cklDataSetClickCheck(list, 7));
    r.flags.StartupDone = false;
    list[0].checked = true;
    EXPECT_FALSE(h.cklDataSetClickCheck(list, 0));
    EXPECT_TRUE(bases.empty());
}

// Dead reckoning by mode letter: manual values wrap or clamp, offsets add to
// the measured heading and water speed; another letter leaves all alone.
TEST(SettingsHandlers, DeadReckoningCourseAndSpeedByModeLetter)
{
    Rig r;
    sensors::OwnShip own;
    SettingsHost host;
    host.ownShip = [&own] { return &own; };
    SettingsHandlers h(*r.rec, r.req, r.flags, std::move(host));
    own.CogRef = 'D';
    own.SogRef = 'X';
    own.OwnHdg = 350;
    auto step = h.udDRcrsChangingEx(45);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->position, 30);
    EXPECT_EQ(step->text, QStringLiteral("+30"));
    EXPECT_FLOAT_EQ(own.OwnCog, 20.0f);  // 350 + 30, round the compass
    EXPECT_FLOAT_EQ(own.OwnHdgInUse, 20.0f);
    step = h.udDRcrsChangingEx(-5);
    EXPECT_EQ(step->text, QStringLiteral("-5"));
    EXPECT_FLOAT_EQ(own.OwnCog, 345.0f);
    step = h.udDRspdChangingEx(1234);
    EXPECT_EQ(step->position, 999);
    EXPECT_EQ(step->text, QStringLiteral("99.9"));
    EXPECT_FLOAT_EQ(own.OwnSog, 99.9f);
    own.CogRef = 'A';
    EXPECT_FALSE(h.udDRcrsChangingEx(10));
    EXPECT_FLOAT_EQ(own.OwnCog, 345.0f);
    EXPECT_EQ(SettingsHandlers::drSpeedTyped(QStringLiteral(" 12.3")), 123);
    EXPECT_EQ(SettingsHandlers::drCourseTyped(QStringLiteral("27")), 27);
    EXPECT_FALSE(SettingsHandlers::drCourseTyped(QStringLiteral("2x")));
    EXPECT_FALSE(SettingsHandlers::drSpeedTyped(QStringLiteral("nan")));
}
