// The replay and past-track dialogs on the running program: minutes recorded
// by the one-second tick are shown again through the replay dialog with the
// sensors and alarms held off; the past-track choices land in the settings.
#include "mainwindow/pages/voyage_forms.h"
#include "mainwindow/support/window_app.h"

#include "mainwindow/dialogs/past_track_dialog.h"
#include "mainwindow/dialogs/replay_dialog.h"
#include "mainwindow/dialogs/report_viewer.h"
#include "mainwindow/form_registry.h"
#include "mainwindow/pages/log_page.h"
#include "mainwindow/main_window.h"

#include "bridge/support/program_rig.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>

using namespace mainwindow;
using bridge_test::ProgramRig;

using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForVoyageFormsTest = mainwindow_test::makeApplication("voyage_forms_test");

}  // namespace

TEST(VoyageForms, RecordedMinutesAreShownAgainWithSensorsAndAlarmsHeldOff)
{
    ProgramRig rig;
    std::string error;
    ASSERT_TRUE(bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) << error;
    bridge_test::writeIni(rig.root(), "[MenuSetup]\nchartset_1=1\n[ShipData]\nmmsi=257999004\n");
    rig.clock.setNow(std::chrono::sys_days{std::chrono::year{2026} / 12 / 12} + std::chrono::hours{8});
    bridge::MainProgram& p = rig.make();
    MainWindow w(p, nullptr);
    w.resize(1200, 900);
    w.show();
    settle();
    p.formsCreated();
    ASSERT_TRUE(rig.runTo(bridge::Stage::Maximised));
    p.settings().time_zone = 0;

    // Three minutes in the demo harbour, recorded by the one-second tick.
    const double lat0 = 47.6630;
    for (int m = 0; m < 3; ++m) {
        p.nmea().own.OwnLat = lat0 + m * 0.002;
        p.nmea().own.OwnLon = -122.4100;
        p.nmea().own.OwnSog = 7;
        rig.clock.advance(std::chrono::minutes(1));
        p.scheduler().fire(bridge::Tick::S1);
    }
    const QString file = records::ReplayFilePathForDate(rig.root(), 2026, 12, 12);
    ASSERT_TRUE(QFileInfo::exists(file));

    // The log page offers the day's reports; "20 min." opens the viewer.
    LogPage* page = w.voyageForms().logPage();
    page->logDate()->setDate(QDate(2026, 12, 11));
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("btnLogLog"))->isEnabled());
    page->logDate()->setDate(QDate(2026, 12, 12));
    ASSERT_TRUE(page->findChild<QPushButton*>(QStringLiteral("btnLogLog"))->isEnabled());
    page->btnLogLogClick();
    dialogs::ReportViewer* viewer = w.voyageForms().reportViewer();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->memo().toPlainText().startsWith(QStringLiteral("20 min. log")));
    EXPECT_TRUE(viewer->memo().toPlainText().contains(QStringLiteral("08:01  ")));
    viewer->hide();

    // The replay button of the log page shows the replay dialog.
    page->findChild<QPushButton*>(QStringLiteral("btnReplay"))->click();
    ReplayDialog* dlg = w.voyageForms().replayDialog();
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_TRUE(p.sensorWindow().ReplayRunning());
    EXPECT_TRUE(p.alarmManager().replay());
    EXPECT_FALSE(dlg->speedButton()->isEnabled());

    // Nothing is recorded while replaying.
    const qint64 size = QFileInfo(file).size();
    rig.clock.advance(std::chrono::minutes(1));
    p.scheduler().fire(bridge::Tick::S1);
    EXPECT_EQ(QFileInfo(file).size(), size);

    p.nmea().own.OwnLat = 10;
    dlg->dateEdit()->setDate(QDate(2026, 12, 12));
    dlg->timeEdit()->setTime(QTime(8, 2));
    dlg->startButton()->click();
    EXPECT_NEAR(p.nmea().own.OwnLat, lat0 + 0.002, 1e-6);  // the minute 08:02
    EXPECT_TRUE(dlg->speedButton()->isEnabled());
    // A new time needs "Show positions" again.
    dlg->timeEdit()->setTime(QTime(8, 1));
    EXPECT_FALSE(dlg->speedButton()->isEnabled());

    dlg->hide();
    settle();
    EXPECT_FALSE(p.voyage().replayMode());
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("btnReplay"))->isChecked());
    EXPECT_FALSE(p.sensorWindow().ReplayRunning());
    EXPECT_FALSE(p.alarmManager().replay());
}

TEST(VoyageForms, PastTrackChoicesGoIntoTheSettings)
{
    ProgramRig rig;
    std::string error;
    ASSERT_TRUE(bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) << error;
    bridge_test::writeIni(rig.root(), "[MenuSetup]\nchartset_1=1\n");
    bridge::MainProgram& p = rig.make();
    MainWindow w(p, nullptr);
    w.show();
    settle();
    p.formsCreated();
    ASSERT_TRUE(rig.runTo(bridge::Stage::Maximised));
    // The window binds its own past-track hooks with the editing forms at
    // the first chart picture: the test's hooks go in after that.
    ASSERT_TRUE(ProgramRig::waitFor([&w] {
        const IForm* editor = w.forms().existing(QStringLiteral("WpDlg"));
        return editor != nullptr;
    }));

    bool trackButton = false;
    int cuts = 0;
    bridge::PastTrackChoices::Hooks hooks;
    hooks.trackButton = [&](bool on) { trackButton = on; };
    hooks.cutMode = [&] { ++cuts; };
    w.voyageForms().setPastTrackHooks(hooks);

    PastTrackDialog* dlg = w.voyageForms().pastTrackDialog();
    dlg->show();
    settle();
    dlg->part<QRadioButton>("rbLast")->click();
    dlg->part<QComboBox>("cbTimeLast")->setCurrentIndex(4);  // " 1 week"
    EXPECT_EQ(int(p.settings().trk_span), 0);
    EXPECT_EQ(int(p.settings().trk_time_last), 4);
    EXPECT_FALSE(dlg->part<QWidget>("TimeFrom")->isEnabled());

    // The last week before a fix at 2026-12-12 15:20 UTC, program zone +1 h:
    // from local midnight of 12 December less seven days.
    const std::int64_t fix = QDateTime(QDate(2026, 12, 12), QTime(15, 20), Qt::UTC).toSecsSinceEpoch();
    const bridge::TrackTimeSelection sel = bridge::PastTrackChoices::selection(p.settings(), fix, 60);
    const std::int64_t localMidnight = QDateTime(QDate(2026, 12, 12), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - 3600;
    EXPECT_EQ(sel.after, localMidnight - 7 * 86400);
    EXPECT_EQ(sel.from, bridge::kEarlyTrackDate);

    // With the second position shown, "Visible" empties the ring each time.
    p.settings().ship_pos2_show = 1;
    p.settings().ring_index = 17;
    p.settings().SecondaryTrackRing[3].lat = 1234;
    dlg->part<QCheckBox>("ckVisible2")->click();
    EXPECT_EQ(int(p.settings().ring_index), 0);
    EXPECT_EQ(int(p.settings().SecondaryTrackRing[3].lat), 0);

    dlg->part<QPushButton>("btnCut")->click();
    EXPECT_EQ(cuts, 1);
    EXPECT_TRUE(trackButton);
    EXPECT_FALSE(dlg->isVisible());

    // "Delete" of the recorded track empties the ring even when the
    // database keeps the young track.
    dlg->show();
    p.settings().ring_index = 5;
    p.settings().SecondaryTrackRing[0].lat = 99;
    dlg->part<QPushButton>("btnTrkClear")->click();
    EXPECT_EQ(int(p.settings().ring_index), 0);
    EXPECT_EQ(int(p.settings().SecondaryTrackRing[0].lat), 0);
}
