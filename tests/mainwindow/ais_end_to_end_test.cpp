// Own ship and AIS traffic end to end: sentences into the program's sensor
// input, the ticks as the scheduler runs them, and the chart window showing
// the result.  A target on collision course raises the CPA alarm within two
// passes and clears it after the safe passes; its symbol is at the pixel the
// view computes; a minute change stores a track point; a position feed that
// stops raises the position alarm and hands over to dead reckoning; night
// from the Daylight selector darkens the window.
#include "mainwindow/main_window.h"
#include "tests/common/nmea_text.h"
#include "tests/common/ais_text.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"

#include "bridge/support/program_rig.h"
#include "bridge/traffic/targets_model.h"
#include "sensors/hooks.h"
#include "sensors/sensor_settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include <cmath>
#include <cstdio>
#include <ctime>

using namespace mainwindow;
using bridge_test::ProgramRig;

using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForAisEndToEndTest = mainwindow_test::makeApplication("ais_end_to_end_test");

using voldra_test::withChecksum;

// An RMC fix at a position in degrees (north and west) with COG and SOG, at
// the time of the clock (the program sets its clock from it).
std::string rmc(const platform::IClock& clock, double lat, double lonWest, double cog, double sog)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(clock.nowUtc());
    std::tm utc{};
    gmtime_r(&t, &utc);
    const int latDeg = int(lat), lonDeg = int(lonWest);
    char body[128];
    std::snprintf(body, sizeof body, "$GPRMC,%02d%02d%02d,A,%02d%07.4f,N,%03d%07.4f,W,%.1f,%.1f,%02d%02d%02d,,,A",
                  utc.tm_hour, utc.tm_min, utc.tm_sec, latDeg, (lat - latDeg) * 60.0, lonDeg, (lonWest - lonDeg) * 60.0,
                  sog, cog, utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
    return withChecksum(body);
}

int countAlarms(bridge::MainProgram& p, int code, int source)
{
    int n = 0;
    for (const auto& a : p.alarmManager().entries())
        if (a.code == code && a.source == source && a.active) ++n;
    return n;
}

}  // namespace

TEST(AisEndToEnd, CollisionCourseTargetAlarmsDrawsAndTheOwnShipRecordsAndDeadReckons)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    ProgramRig& rig = demo.rig;
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;

    // Sensors: position and COG/SOG from RMC and the AIS transponder, all on
    // the first port; CPA limit 0.5 NM, TCPA 20 minutes, CPA points shown.
    core::SetupRec& rec = p.settings();
    rec.sensor_table.sensor_port[sensors::SlotPosition1] = 1;
    rec.sensor_table.sensor_id[sensors::SlotPosition1] = sensors::ChoicePosRmc;
    rec.sensor_table.sensor_port[sensors::SlotCogSog1] = 1;
    rec.sensor_table.sensor_id[sensors::SlotCogSog1] = sensors::ChoiceCogRmc;
    rec.sensor_table.sensor_port[sensors::SlotAisTransponder] = 1;
    rec.cpa_dist = 6;
    rec.cpa_time = 8;
    rec.ais_range_sel = 20;
    rec.ais_show_cpa = 1;
    rec.port_alarm = 255;
    auto feed = [&](const std::string& bytes) {
        sensors::ActOnParseResult(p.nmea(), sensors::ParseNmeaStream(p.nmea(), 0, bytes));
    };
    auto ais = [&](std::int32_t mmsi, double lat, double lon, double cog, double sog) {
        feed(voldra_test::aisPositionText(mmsi, lat, lon, cog, sog, int(cog)));
    };
    // Ticks as the scheduler runs them: ten 100 ms ticks, then the second.
    auto second = [&] {
        for (int i = 0; i < 10; ++i) p.scheduler().fire(bridge::Tick::Ms100);
        rig.clock.advance(std::chrono::seconds(1));
        p.scheduler().fire(bridge::Tick::S1);
        settle();
    };

    // The own ship heads east at 10 kn; the chart follows it.  (A fix is
    // written when the next fix confirms its quality.)
    const double ownLat = 47.6630, ownLonWest = 122.4100;
    feed(rmc(rig.clock, ownLat, ownLonWest, 90.0, 10.0));
    feed(rmc(rig.clock, ownLat, ownLonWest, 90.0, 10.0));
    chart::MapView* view = p.mainView();
    ASSERT_TRUE(ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return p.requests().OwnPosKnown && bridge_test::ProgramRig::chartTaken(p);
    }));
    settle();

    // Dangerous within two passes.
    const std::int32_t mmsi = 257123456;
    // A target some 250 pixels ahead coming head-on at 10 kn.
    ASSERT_GT(p.PixelsPerNm(), 0.0);
    const double ahead = 250.0 / p.PixelsPerNm();
    const double targetLon = -ownLonWest + ahead / (60.0 * std::cos(ownLat * M_PI / 180.0));
    ais(mmsi, ownLat, targetLon, 270.0, 10.0);
    const int slot = p.targets().targets().FindSlot(sensors::KindAisPosition, mmsi);
    ASSERT_GE(slot, 0);
    for (int i = 0; i < 2 && countAlarms(p, bridge::AlarmCpa, slot) == 0; ++i) {
        feed(rmc(rig.clock, ownLat, ownLonWest, 90.0, 10.0));
        second();
    }
    EXPECT_EQ(countAlarms(p, bridge::AlarmCpa, slot), 1);

    // Its symbol where the view puts it: the triangle's apex 17 px ahead
    // (west), drawn in the danger colour over the chart.
    w.canvas()->repaint();
    settle();
    const QImage shot = w.canvas()->grab().toImage();
    QPointF at;
    ASSERT_TRUE(view->GeoToScreen(p.targets().targets().slot(slot).pos, at));
    const QPoint apex = (at + QPointF(-16, 0)).toPoint();
    const QColor drawn = shot.pixelColor(apex);
    EXPECT_NE(drawn.rgb(), p.chartPicture().pixel(apex)) << apex.x() << "," << apex.y();
    // The danger colour, a red standing out from the chart.
    EXPECT_EQ(drawn.rgb(), p.colours().symbols().colour(28).rgb());
    EXPECT_GT(drawn.red(), 2 * drawn.green());
    shot.save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/ais_end_to_end_test.png"));

    // The target turns to run alongside: the alarm goes once the safe
    // passes ran.
    ais(mmsi, ownLat, targetLon, 90.0, 10.0);
    p.targets().displayPass(false);
    EXPECT_EQ(countAlarms(p, bridge::AlarmCpa, slot), 1);
    for (int i = 0; i < bridge::kSafeCyclesToClear + 1; ++i) p.targets().displayPass(false);
    EXPECT_EQ(countAlarms(p, bridge::AlarmCpa, slot), 0);

    // A track point goes to the record database at the minute change (the
    // 10 s tick has started the day's past track).
    p.scheduler().fire(bridge::Tick::S10);
    ASSERT_NE(p.settings().track_id, 0);
    const auto now = rig.clock.nowUtc();
    const auto toNextMinute = std::chrono::seconds(60) -
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch() % std::chrono::minutes(1));
    rig.clock.advance(toNextMinute);
    feed(rmc(rig.clock, ownLat, ownLonWest - 0.002, 90.0, 10.0));
    p.targets().displayPass(true);
    EXPECT_TRUE(p.targets().lastTrackPass().databasePoint);

    // The position feed stops: the position alarm, and dead reckoning moves
    // the ship on along its course, shown by the panel.
    const double lonBefore = p.nmea().own.OwnLon;
    bool lost = false;
    for (int s = 0; s < 40 && !lost; ++s) {
        second();
        lost = countAlarms(p, sensors::AlarmPosition1, 1) > 0;
    }
    ASSERT_TRUE(lost);
    EXPECT_TRUE(p.sensorWindow().DeadReckoningPanelVisible());
    auto* dr = w.canvas()->findChild<QLabel*>(QStringLiteral("pnDR"));
    ASSERT_TRUE(dr);
    EXPECT_TRUE(dr->isVisible());
    for (int s = 0; s < 3; ++s) second();
    EXPECT_GT(p.nmea().own.OwnLon, lonBefore);  // east
    // A fix ends dead reckoning.
    feed(rmc(rig.clock, ownLat, ownLonWest - 0.01, 90.0, 10.0));
    feed(rmc(rig.clock, ownLat, ownLonWest - 0.01, 90.0, 10.0));
    EXPECT_FALSE(p.sensorWindow().DeadReckoningPanelVisible());
    settle();
    EXPECT_FALSE(dr->isVisible());

    // Night from the Daylight selector darkens this program's windows.
    auto* daylight = w.findChild<QComboBox*>(QStringLiteral("Daylight"));
    ASSERT_TRUE(daylight);
    const int dayWindow = QApplication::palette().color(QPalette::Window).lightness();
    daylight->setCurrentIndex(2);
    emit daylight->activated(2);
    p.scheduler().fire(bridge::Tick::Ms100);
    settle();
    EXPECT_EQ(p.colours().scheme(), bridge::SchemeNight);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), dayWindow / 2);
    EXPECT_LT(w.palette().color(QPalette::Window).lightness(), dayWindow / 2);
    w.grabPicture().save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/ais_end_to_end_night.png"));
}
