// The navigator's watch, the alarm chain and the readouts: the ship steered
// at the shore raises the anti-grounding alarm from the look-ahead, the
// alarm box turns red and blinks, the alarm sounds, and each of the three
// acknowledging keys (Space, Esc, bridge key 14) quiets it, after which the
// alarm port's pulse ends; a depth sentence shows in the depth readout; a
// monitored route shows time to go and ETA at present speed and warns at
// its waypoint's critical point.
#include "mainwindow/watch/watch.h"

#include "alarms/alarm_table.h"
#include "bridge/routes/route_runtime.h"
#include "records/object_database.h"
#include "routes/route_loading.h"

#include <QTableWidget>

#include <set>

using watch_test::Watch;
using watch_test::WatchTest;

namespace {

// Heading east out of the channel at 47.675 N: the shore lies about 0.9 NM
// ahead (the coast at 122.389 W).  Away from it: heading west.
constexpr double kLat = 47.6750, kLon = -122.4100;

bool noticeRed(Watch& w) { return w.noticeColour() == QColor(255, 0, 0); }

}  // namespace

// The look-ahead time and sector are the ini's selector items: their
// seconds and degrees come from the selectors' tables at start-up.
TEST_F(WatchTest, TheShoreAheadRaisesTheAntiGroundingAlarmAndEachAcknowledgeKeyQuietsIt)
{
    // Look ahead six minutes (item 8) over a 10 degree sector.
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\nsafe_fwd=8\nsafe_sector=3\n";
    ASSERT_EQ(watch.start(options), "");

    struct Key {
        const char* name;
        std::function<void()> press;
    };
    const Key keys[] = {
        {"Space", [&] { watch.press(Qt::Key_Space); }},
        {"Esc", [&] { watch.press(Qt::Key_Escape); }},
        {"bridge key 14", [&] { watch.bridgeKey(14); }},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        // Westward, clear of the shore: no anti-grounding alarm stands.
        watch.ship = {kLat, kLon, 270.0, 12.0, 270.0, 25.0};
        ASSERT_TRUE(watch.lookAhead());
        ASSERT_TRUE(watch.sailUntil([&] { return watch.active(alarms::code::Antigrounding) == 0; }, 30));
        // Turned towards the shore: the look-ahead finds it.
        watch.ship.cog = watch.ship.heading = 90.0;
        const int playsBefore = watch.sound.plays;
        ASSERT_TRUE(watch.lookAhead());
        ASSERT_TRUE(watch.sailUntil([&] { return watch.active(alarms::code::Antigrounding) > 0; }, 30))
            << "no anti-grounding alarm from the look-ahead";
        watch.sail(1);
        // The box is red, its text blinks, the alarm sounds.
        EXPECT_TRUE(noticeRed(watch)) << watch.noticeColour().name().toStdString();
        EXPECT_FALSE(watch.noticeText().isEmpty());
        std::set<QRgb> textColours;
        for (int i = 0; i < 3; ++i) {
            textColours.insert(watch.window().notice()->palette().color(QPalette::WindowText).rgb());
            watch.sail(1);
        }
        EXPECT_GE(textColours.size(), 2u) << "the alarm box does not blink";
        EXPECT_GT(watch.sound.plays, playsBefore) << "the alarm does not sound";
        // The key acknowledges: the sound stops, the alarm port's pulse is
        // given and ends.
        watch_test::LineEnd* line = watch.alarmLine();
        ASSERT_TRUE(line);
        const int pulses = line->dtrPulses();
        key.press();
        watch.sail(2);
        const int playsAfter = watch.sound.plays;
        watch.sail(3);
        EXPECT_EQ(watch.sound.plays, playsAfter) << "the alarm still sounds";
        EXPECT_GT(line->dtrPulses(), pulses) << "no pulse on the alarm port";
        EXPECT_FALSE(line->dtr()) << "the alarm port's pulse did not end";
        // The alarm stands, acknowledged, while the shore is ahead.
        EXPECT_GT(watch.active(alarms::code::Antigrounding), 0);
    }

    // The alarm list names the alarm; its row opens the alerts dialog, which
    // names the objects ahead by their chart class.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnAlert")));
    auto* list = watch.window().findChild<QWidget*>(QStringLiteral("AlarmList"));
    ASSERT_TRUE(list && list->isVisible());
    auto* listGrid = list->findChild<QTableWidget*>(QStringLiteral("Grid"));
    ASSERT_TRUE(listGrid);
    int alarmRow = -1;
    for (int r = 0; r < listGrid->rowCount() && alarmRow < 0; ++r)
        for (int c = 0; c < listGrid->columnCount(); ++c)
            if (listGrid->item(r, c) && listGrid->item(r, c)->text().contains(QStringLiteral("Antigrounding")))
                alarmRow = r;
    ASSERT_GE(alarmRow, 0) << "the alarm list does not show the anti-grounding alarm";
    QTest::mouseClick(listGrid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      listGrid->visualItemRect(listGrid->item(alarmRow, 0)).center());
    mainwindow_test::settle(2);
    auto* alerts = watch.window().findChild<QWidget*>(QStringLiteral("AlarmDlg"));
    ASSERT_TRUE(alerts && alerts->isVisible()) << "the alarm's row does not open the alerts dialog";
    auto* alertGrid = alerts->findChild<QTableWidget*>();
    ASSERT_TRUE(alertGrid);
    QStringList names;
    for (int r = 0; r < alertGrid->rowCount(); ++r)
        for (int c = 0; c < alertGrid->columnCount(); ++c)
            if (alertGrid->item(r, c)) names << alertGrid->item(r, c)->text();
    EXPECT_TRUE(names.contains(QStringLiteral("Land area"))) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(names.join(QLatin1Char('|')).contains(QStringLiteral("Unknown object")))
        << names.join(QLatin1Char('|')).toStdString();
}

// Heading north up the channel: the course line stays in deep water, the
// shallows east of the 10 m contour lie 35 degrees off it within the reach
// (six minutes at 12 kn).  The sector of the selector decides.
TEST(WatchSector, ShallowsOffTheCourseLineRaiseTheAlarmOnlyWhenTheSectorReachesThem)
{
    struct Case {
        const char* sector;  // selector item: 0 = 1 degree, 8 = 35 degrees
        bool alarm;
    };
    for (const Case& c : {Case{"8", true}, Case{"0", false}}) {
        SCOPED_TRACE(c.sector);
        Watch watch;
        watch_test::WatchOptions options;
        options.ini = std::string("[MenuSetup]\nsafe_fwd=8\nsafe_sector=") + c.sector + "\n";
        ASSERT_EQ(watch.start(options), "");
        watch.ship = {47.6650, -122.4090, 0.0, 12.0, 0.0, 25.0};
        ASSERT_TRUE(watch.lookAhead());
        ASSERT_TRUE(watch.lookAhead());
        EXPECT_EQ(watch.active(alarms::code::Antigrounding) > 0, c.alarm);
    }
}

TEST_F(WatchTest, ADepthSentenceShowsInTheDepthReadout)
{
    ASSERT_EQ(watch.start(), "");
    watch.ship.depth = 12.3;
    watch.sail(2);
    EXPECT_EQ(watch.readout(QStringLiteral("txDpt")).trimmed(), QStringLiteral("12.3"));
    watch.ship.depth = 7.5;
    watch.sail(2);
    EXPECT_EQ(watch.readout(QStringLiteral("txDpt")).trimmed(), QStringLiteral("7.5"));
}

TEST_F(WatchTest, AMonitoredRouteShowsTimeToGoAndEtaAtPresentSpeedAndWarnsAtItsCriticalPoint)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    watch.ship = {47.6630, -122.4300, 90.0, 10.0, 90.0, 12.0};
    watch.sail(1);
    // A route stored by the planning side: its second waypoint warns 1 NM
    // before it is reached.
    const std::int32_t id =
        p.routes().storeNewRoute(QStringLiteral("Watch approach"),
                                 {{47.6630, -122.4250}, {47.6630, -122.4150}, {47.6600, -122.4050}}, 10, 100, 20);
    ASSERT_GT(id, 0);
    {
        records::ObjectDatabase& db = *p.database();
        records::DbPoint probe{};
        probe.objectId = id;
        probe.number = 2;
        records::Bytes rec;
        ASSERT_EQ(db.points().readExact(records::key::PointOfObject, records::toBytes(probe), rec), records::IsamOk);
        auto point = records::fromBytes<records::DbPoint>(rec);
        records::putU16(point, routes::route_point::kWarnMode, 2);
        records::putU16(point, routes::route_point::kWarnAmount, 1);
        ASSERT_EQ(db.points().rewriteCurrent(records::toBytes(point)), records::IsamOk);
    }
    ASSERT_TRUE(p.routes().monitorStoredRoute(id));
    ASSERT_TRUE(watch.sailUntil([&] { return p.routes().monitoring(); }, 5));
    watch.sail(2);

    // Time to go and ETA at present speed: the ETA box switched to the
    // ship's speed shows the arrival at 10 kn.
    auto* panel = watch.window().findChild<QWidget*>(QStringLiteral("WpPanel"));
    ASSERT_TRUE(panel && panel->isVisible());
    if (!watch.readout(QStringLiteral("boxEta")).contains(QStringLiteral("Pres"))) {
        auto* eta = panel->findChild<QWidget*>(QStringLiteral("txETA"));
        ASSERT_TRUE(eta);
        QTest::mouseClick(eta, Qt::LeftButton);
        watch.sail(1);
    }
    const QString ttg = watch.readout(QStringLiteral("txTTG"));
    const QString eta = watch.readout(QStringLiteral("txETA"));
    EXPECT_FALSE(ttg.isEmpty() || ttg.contains(QStringLiteral("---"))) << ttg.toStdString();
    EXPECT_FALSE(eta.isEmpty() || eta.contains(QStringLiteral("---"))) << eta.toStdString();

    // On towards the second waypoint: the critical point warns (an event:
    // listed unacknowledged, not a standing condition), in the alarm box,
    // and the point opens in the query dialog.
    ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(alarms::code::CriticalPoint) > 0; }, 120))
        << "no critical-point warning";
    watch.sail(1);
    // The box shows the row's box text; the alarm list names the waypoint.
    EXPECT_TRUE(watch.noticeText().contains(QStringLiteral("Point Info"))) << watch.noticeText().toStdString();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnAlert")));
    auto* alarmList = watch.window().findChild<QWidget*>(QStringLiteral("AlarmList"));
    ASSERT_TRUE(alarmList && alarmList->isVisible());
    auto* listGrid = alarmList->findChild<QTableWidget*>(QStringLiteral("Grid"));
    ASSERT_TRUE(listGrid);
    QStringList texts;
    for (int r = 0; r < listGrid->rowCount(); ++r)
        for (int c = 0; c < listGrid->columnCount(); ++c)
            if (listGrid->item(r, c)) texts << listGrid->item(r, c)->text();
    EXPECT_TRUE(texts.join(QLatin1Char('|')).contains(QStringLiteral("Critical point at WP 2")))
        << texts.join(QLatin1Char('|')).toStdString();
    auto* query = watch.window().findChild<QWidget*>(QStringLiteral("QueryDlg"));
    ASSERT_TRUE(query && query->isVisible()) << "the critical point is not shown in the query dialog";
    EXPECT_TRUE(query->windowTitle().contains(QStringLiteral("ROUTE"))) << query->windowTitle().toStdString();
}
