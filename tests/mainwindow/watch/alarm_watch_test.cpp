// The navigator's watch, the alarm chain and the readouts: the ship steered
// at the shore raises the anti-grounding alarm from the look-ahead, the
// alarm box turns red and blinks, the alarm sounds, and each of the three
// acknowledging keys (Space, Esc, bridge key 14) quiets it, after which the
// alarm port's pulse ends; the dangers ahead are highlighted on the chart,
// without flicker while the ship's speed hovers at the highlight's limit; a
// depth sentence shows in the depth readout; a monitored route shows time
// to go and ETA at present speed, in the program's time zone, and warns at
// its waypoint's critical point, whose marks blink until the warning is
// acknowledged; a critical point behind the ship never warns; a planned
// arrival typed into the waypoint editor shows in the waypoint panel; the
// base chart set "World" is searched ahead only where no ENC covers the
// ship, and by the route check only with "Non - ENC dangers" on.
#include "mainwindow/watch/watch.h"

#include "alarms/alarm_table.h"
#include "bridge/presentation/colour_scheme.h"
#include "bridge/routes/route_runtime.h"
#include "chart/class_filter.h"
#include "chart/map_view.h"
#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/s57_import.h"
#include "mainwindow/bars/main_toolbar.h"
#include "mainwindow/dialogs/object_inspector.h"
#include "mainwindow/dialogs/waypoint_editor_dialog.h"
#include "mainwindow/dialogs/report_viewer.h"
#include "mainwindow/outside_widgets.h"
#include "mainwindow/pages/voyage_forms.h"
#include "catalogue/forms/chart_update_panel.h"
#include "bridge/editing/chart_editing.h"
#include "bridge/input/chart_mouse.h"
#include "platform/registry_store.h"
#include "records/object_database.h"
#include "routes/route_loading.h"
#include "tools/demochart/cell_writer.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QTimeZone>

#include <algorithm>
#include <limits>
#include <set>

using watch_test::Watch;
using watch_test::WatchTest;

namespace {

// Heading east out of the channel at 47.675 N: the shore lies about 0.9 NM
// ahead (the coast at 122.389 W).  Away from it: heading west.
constexpr double kAlarmLat = 47.6750, kAlarmLon = -122.4100;

// The box in an alarm red: its background, or in the blink's other phase
// (black) its text, the red lifted where it does not read on black.
bool noticeIn(Watch& w, const QColor& red)
{
    const QColor text = w.window().notice()->palette().color(QPalette::WindowText);
    const QColor lifted =
        bridge::fromColorRef(bridge::standingOut(bridge::toColorRef(red), {0x000000}, bridge::kReadableContrast));
    return w.noticeColour() == red || (w.noticeColour() == QColor(Qt::black) && (text == red || text == lifted));
}
bool noticeRed(Watch& w) { return noticeIn(w, QColor(255, 0, 0)); }

// Pixels of exactly this colour in the chart window as shown, within `box`
// (the whole picture when empty).
int pixelsOf(Watch& w, const QColor& colour, const QRect& box = QRect())
{
    const QImage image = w.chartPicture().convertToFormat(QImage::Format_RGB32);
    const QRect area = box.isNull() ? image.rect() : box.intersected(image.rect());
    const QRgb want = colour.rgb() | 0xFF000000u;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) | 0xFF000000u) == want) ++n;
    return n;
}

// A route stored by the planning side, heading east from the ship's start
// along 47.663 N, monitored: its second waypoint (47.6630 N 122.4150 W)
// warns 1 NM before it is reached.  The route's id, 0 when it failed.
std::int32_t monitorApproachRoute(Watch& watch)
{
    bridge::MainProgram& p = watch.program();
    const std::int32_t id =
        p.routes().storeNewRoute(QStringLiteral("Watch approach"),
                                 {{47.6630, -122.4250}, {47.6630, -122.4150}, {47.6600, -122.4050}}, 10, 100, 20);
    if (id <= 0) return 0;
    records::ObjectDatabase& db = *p.database();
    records::DbPoint probe{};
    probe.objectId = id;
    probe.number = 2;
    records::Bytes rec;
    if (db.points().readExact(records::key::PointOfObject, records::toBytes(probe), rec) != records::IsamOk) return 0;
    auto point = records::fromBytes<records::DbPoint>(rec);
    records::putU16(point, routes::route_point::kWarnMode, 2);
    records::putU16(point, routes::route_point::kWarnAmount, 1);
    if (db.points().rewriteCurrent(records::toBytes(point)) != records::IsamOk) return 0;
    if (!p.routes().monitorStoredRoute(id)) return 0;
    if (!watch.sailUntil([&] { return p.routes().monitoring(); }, 5)) return 0;
    return id;
}

// The ETA box of the waypoint panel switched to the ship's present speed.
bool etaAtPresentSpeed(Watch& watch)
{
    auto* panel = watch.window().findChild<QWidget*>(QStringLiteral("WpPanel"));
    if (!panel || !panel->isVisible()) return false;
    if (!watch.readout(QStringLiteral("boxETA")).contains(QStringLiteral("Pres"))) {
        auto* eta = panel->findChild<QWidget*>(QStringLiteral("txETA"));
        if (!eta) return false;
        QTest::mouseClick(eta, Qt::LeftButton);
        watch.sail(1);
    }
    return watch.readout(QStringLiteral("boxETA")).contains(QStringLiteral("Pres"));
}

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
        watch.ship = {kAlarmLat, kAlarmLon, 270.0, 12.0, 270.0, 25.0};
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
    watch.ship = {47.6630, -122.4300, 90.0, 10.0, 90.0, 12.0};
    watch.sail(1);
    ASSERT_GT(monitorApproachRoute(watch), 0);
    watch.sail(2);

    // Time to go and ETA at present speed: the ETA box switched to the
    // ship's speed shows the arrival at 10 kn.
    ASSERT_TRUE(etaAtPresentSpeed(watch));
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

// The warned waypoint's four red crosses blink once a second while its
// warning stands; acknowledged, they stay, green (the point is done with).
TEST_F(WatchTest, TheWarnedPointsMarksBlinkUntilTheWarningIsAcknowledged)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    watch.ship = {47.6630, -122.4300, 90.0, 10.0, 90.0, 12.0};
    watch.sail(1);
    ASSERT_GT(monitorApproachRoute(watch), 0);
    const QColor red = bridge::fromColorRef(p.colours().symbols().byCode(1));
    const QColor green = bridge::fromColorRef(p.colours().symbols().byCode(3));
    // The crosses at (x +- 10, y +- 10) of the waypoint, in boxes that
    // leave the leg through the point out.
    const auto marks = [&](const QColor& colour) {
        QPoint at;
        if (!watch.chartPoint(47.6630, -122.4150, at)) return -1;
        int n = 0;
        for (const QPoint d : {QPoint(-10, -10), QPoint(10, -10), QPoint(-10, 10), QPoint(10, 10)})
            n += pixelsOf(watch, colour, QRect(at + d - QPoint(5, 5), QSize(11, 11)));
        return n;
    };
    // Ahead, before its warning: red crosses, steady.
    watch.sail(1);
    const int redAhead = marks(red);
    ASSERT_GE(redAhead, 8) << "no warning marks at the waypoint";

    ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(alarms::code::CriticalPoint) > 0; }, 120))
        << "no critical-point warning";
    std::vector<int> reds;
    int greenWhileBlinking = 0;
    for (int i = 0; i < 6; ++i) {
        watch.sail(1);
        reds.push_back(marks(red));
        greenWhileBlinking = std::max(greenWhileBlinking, marks(green));
    }
    const auto [fewest, most] = std::minmax_element(reds.begin(), reds.end());
    EXPECT_GE(*most, redAhead - 2) << "the warned point's marks are never shown";
    EXPECT_LE(*fewest, redAhead / 4) << "the warned point's marks do not blink";
    // Each second the other phase.
    for (std::size_t i = 1; i < reds.size(); ++i)
        EXPECT_NE(reds[i] >= redAhead / 2, reds[i - 1] >= redAhead / 2) << "second " << i;

    watch.bridgeKey(14);
    watch.sail(1);
    for (int i = 0; i < 3; ++i) {
        watch.sail(1);
        EXPECT_LE(marks(red), *fewest) << "red marks after the acknowledgement, second " << i;
        EXPECT_GE(marks(green), greenWhileBlinking + 8) << "no steady green marks, second " << i;
    }
}

// The program keeps its own time zone (here UTC + 5:30): the waypoint
// panel's ETA and the cursor's ETA are read on that clock, not the PC's.
TEST_F(WatchTest, EtasAreShownInTheProgramsTimeZone)
{
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\ntime_zone=33\n";
    ASSERT_EQ(watch.start(options), "");
    const QTimeZone zone(330 * 60);
    watch.ship = {47.6630, -122.4300, 90.0, 10.0, 90.0, 12.0};
    watch.sail(1);
    ASSERT_GT(monitorApproachRoute(watch), 0);
    watch.sail(2);
    ASSERT_TRUE(etaAtPresentSpeed(watch));
    watch.sail(1);

    // Minutes of the day between a shown "hh:mm" and the expected time
    // (folded over midnight).
    const auto minutesOff = [](const QString& hhmm, const QDateTime& expected) {
        const QTime shown = QTime::fromString(hhmm.trimmed().left(5), QStringLiteral("hh:mm"));
        if (!shown.isValid()) return 9999;
        const int e = expected.time().hour() * 60 + expected.time().minute();
        int d = std::abs(shown.hour() * 60 + shown.minute() - e);
        return std::min(d, 1440 - d);
    };
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(watch.rig.clock.nowUtc().time_since_epoch()).count();
    // The route's end: 47.6600 N 122.4050 W, along the route at 10 kn.
    const auto [lat, lon] = watch.ownDegrees();
    const auto nm = [](double la1, double lo1, double la2, double lo2) {
        const double mid = (la1 + la2) / 2.0 * M_PI / 180.0;
        return std::hypot((la2 - la1) * 60.0, (lo2 - lo1) * 60.0 * std::cos(mid));
    };
    const double toGo = nm(lat, lon, 47.6630, -122.4150) + nm(47.6630, -122.4150, 47.6600, -122.4050);
    const QDateTime arrival = QDateTime::fromSecsSinceEpoch(now + std::llround(toGo / 10.0 * 3600.0), zone);
    // "DD.  hh:mm"
    const QString eta = watch.readout(QStringLiteral("txETA"));
    ASSERT_GE(eta.size(), 10) << eta.toStdString();
    EXPECT_EQ(eta.left(2).toInt(), arrival.date().day()) << eta.toStdString();
    EXPECT_LE(minutesOff(eta.mid(eta.indexOf(QLatin1Char(':')) - 2), arrival), 3)
        << eta.toStdString() << " expected " << arrival.toString(QStringLiteral("dd hh:mm")).toStdString();

    // The cursor 1 NM ahead of the ship: there in six minutes at 10 kn.
    const auto [aheadLat, aheadLon] = Watch::offset(lat, lon, 90.0, 1.0);
    QPoint at;
    ASSERT_TRUE(watch.chartPoint(aheadLat, aheadLon, at));
    QTest::mouseMove(watch.window().canvas(), at);
    mainwindow_test::settle(2);
    const QDateTime cursorEta = QDateTime::fromSecsSinceEpoch(now + 360, zone);
    const QString shown = watch.readout(QStringLiteral("txEtaEta"));
    EXPECT_LE(minutesOff(shown, cursorEta), 1)
        << shown.toStdString() << " expected " << cursorEta.toString(QStringLiteral("hh:mm")).toStdString();
}

// The dangers the look-ahead finds are hatched on the chart while the ship
// makes way; the highlight goes off below 0.9 kn and on again above 1.1 kn,
// and in between stays as it was, so a ship holding 1 kn at the shore
// sees no flicker.
TEST_F(WatchTest, TheDangerHighlightHoldsItsStateWhileTheSpeedHoversAtItsLimit)
{
    // Look ahead 30 minutes (item 12) over a 10 degree sector: at 1 kn the
    // reach is half a mile.
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\nsafe_fwd=12\nsafe_sector=3\n";
    ASSERT_EQ(watch.start(options), "");
    bridge::MainProgram& p = watch.program();
    // Heading east about 0.35 NM off the shore.
    watch.ship = {kAlarmLat, -122.3980, 90.0, 3.0, 90.0, 25.0};
    ASSERT_TRUE(watch.lookAhead());
    std::vector<QColor> table;
    ASSERT_GT(p.mainView()->GetColorTable(p.mainView()->ColourScheme, table), 5);
    const QColor hatch = table[5];
    const auto highlighted = [&] { return pixelsOf(watch, hatch); };
    ASSERT_TRUE(watch.sailUntil([&] { return highlighted() >= 200; }, 10)) << "the dangers ahead are not highlighted";

    // The ship's speed, the look-ahead searched again at it (else a few
    // seconds sailed), and the highlight's pixels then.
    const auto at = [&](double sog, bool search) {
        watch.ship.sog = sog;
        if (search)
            EXPECT_TRUE(watch.lookAhead());
        else
            watch.sail(3);
        return highlighted();
    };
    // From above: on at 1.0 and at 1.1 kn.
    const int onAt10 = at(1.0, true);
    EXPECT_GT(watch.active(alarms::code::Antigrounding), 0);
    const int onAt11 = at(1.1, false);
    // Below 0.9 kn: off.
    at(0.5, false);
    // From below: the same speeds find the same shore (the alarm stands),
    // but the highlight stays off until the speed passes 1.1 kn.
    const int offAt10 = at(1.0, true);
    EXPECT_GT(watch.active(alarms::code::Antigrounding), 0) << "the look-ahead found nothing at 1 kn";
    const int offAt11 = at(1.1, false);
    // Switched on again, the highlights come with the look-ahead's next search.
    const int onAt13 = at(1.3, true);
    EXPECT_GE(onAt10, 2 * offAt10 + 50) << "1 kn: highlighted from above, not from below";
    EXPECT_GE(onAt11, 2 * offAt11 + 50) << "1.1 kn: highlighted from above, not from below";
    EXPECT_GE(onAt13, 2 * offAt11 + 50) << "above 1.1 kn the highlight is not back";
}

namespace {

// "Show", then the anti-grounding row of the alarm list; false when
// either is not there.
bool clickAntigroundingRow(Watch& w)
{
    if (!w.clickButton(QStringLiteral("btnAlert"))) return false;
    auto* list = w.window().findChild<QWidget*>(QStringLiteral("AlarmList"));
    auto* grid = list && list->isVisible() ? list->findChild<QTableWidget*>(QStringLiteral("Grid")) : nullptr;
    if (!grid) return false;
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (!grid->item(r, 1) || !grid->item(r, 1)->text().contains(QStringLiteral("Antigrounding"))) continue;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->visualItemRect(grid->item(r, 0)).center());
        mainwindow_test::settle(2);
        return true;
    }
    return false;
}

// Pixels of a colour around a chart position (degrees), in a box of
// `half` pixels either side; -1 when the position is off the chart.
int pixelsAround(Watch& w, double lat, double lon, const QColor& colour, int half = 30)
{
    QPoint at;
    if (!w.chartPoint(lat, lon, at)) return -1;
    return pixelsOf(w, colour, QRect(at - QPoint(half, half), QSize(2 * half + 1, 2 * half + 1)));
}

// The least and the most of a count taken once a second for some seconds.
std::pair<int, int> spread(Watch& w, int seconds, const std::function<int()>& count)
{
    int least = std::numeric_limits<int>::max(), most = std::numeric_limits<int>::min();
    for (int i = 0; i < seconds; ++i) {
        w.sail(1);
        const int n = count();
        least = std::min(least, n);
        most = std::max(most, n);
    }
    return {least, most};
}

}  // namespace

// The whole chain an officer of the watch relies on, at dusk: the shore
// ahead raises the anti-grounding alarm, the box blinks in the scheme's own
// red and the alarm sounds; Space, bridge key 14 and a click on the box each
// acknowledge it; the dangers ahead are hatched on the chart, switched off
// while the alerts dialog shows the dangers ahead and back once it closes.
// Then a nameless vessel on a collision course: its CPA alarm names it by
// its MMSI and its symbol blinks until the alarm is acknowledged; lost, it
// leaves the chart at the next acknowledgement together with its CPA alarm.
TEST_F(WatchTest, TheAlarmChainRunsFromTheShoreAheadToTheLostTarget)
{
    watch_test::WatchOptions options;
    // Look ahead six minutes over 10 degrees; CPA limits 2 NM and 30 min.
    options.ini = "[MenuSetup]\nsafe_fwd=8\nsafe_sector=3\ncpa_dist=9\ncpa_time=9\n";
    ASSERT_EQ(watch.start(options), "");
    bridge::MainProgram& p = watch.program();
    auto* daylight = watch.window().findChild<QComboBox*>(QStringLiteral("Daylight"));
    ASSERT_TRUE(daylight);
    daylight->setCurrentIndex(bridge::SchemeDusk);
    emit daylight->activated(bridge::SchemeDusk);
    ASSERT_TRUE(watch.sailUntil([&] { return p.colours().scheme() == bridge::SchemeDusk; }, 5));
    watch.sail(1);
    const QColor duskRed = p.colours().table().colour(9);
    ASSERT_NE(duskRed, QColor(255, 0, 0)) << "the dusk table has no darker red";

    // Three alarms from the shore, each acknowledged another way.
    QLabel* notice = watch.window().notice();
    const std::pair<const char*, std::function<void()>> acknowledgements[] = {
        {"Space", [&] { watch.press(Qt::Key_Space); }},
        {"bridge key 14", [&] { watch.bridgeKey(14); }},
        {"a click on the alarm box", [&] { QTest::mouseClick(notice, Qt::LeftButton); }},
    };
    for (const auto& [how, acknowledge] : acknowledgements) {
        SCOPED_TRACE(how);
        watch.ship = {kAlarmLat, kAlarmLon, 270.0, 12.0, 270.0, 25.0};
        ASSERT_TRUE(watch.lookAhead());
        ASSERT_TRUE(watch.sailUntil([&] { return watch.active(alarms::code::Antigrounding) == 0; }, 30));
        watch.ship.cog = watch.ship.heading = 90.0;
        const int playsBefore = watch.sound.plays;
        ASSERT_TRUE(watch.lookAhead());
        ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(alarms::code::Antigrounding) > 0; }, 30))
            << "no anti-grounding alarm from the look-ahead";
        // In the scheme's red, blinking, sounding "alarm.wav".
        std::set<QRgb> textColours;
        for (int i = 0; i < 3; ++i) {
            watch.sail(1);
            EXPECT_TRUE(noticeIn(watch, duskRed)) << watch.noticeColour().name().toStdString();
            textColours.insert(notice->palette().color(QPalette::WindowText).rgb());
        }
        EXPECT_GE(textColours.size(), 2u) << "the alarm box does not blink";
        EXPECT_GT(watch.sound.plays, playsBefore) << "the alarm does not sound";
        EXPECT_TRUE(watch.sound.last.endsWith(QStringLiteral("alarm.wav"))) << watch.sound.last.toStdString();

        acknowledge();
        watch.sail(2);
        EXPECT_EQ(watch.listed(alarms::code::Antigrounding), 0) << "not acknowledged";
        const int playsAfter = watch.sound.plays;
        watch.sail(3);
        EXPECT_EQ(watch.sound.plays, playsAfter) << "the alarm still sounds";
        EXPECT_GT(watch.active(alarms::code::Antigrounding), 0) << "the shore is still ahead";
    }

    // The dangers ahead hatched on the chart.
    std::vector<QColor> table;
    ASSERT_GT(p.mainView()->GetColorTable(p.mainView()->ColourScheme, table), 5);
    const QColor hatch = table[5];
    const auto hatched = [&] { return pixelsOf(watch, hatch); };
    ASSERT_TRUE(watch.sailUntil([&] { return hatched() >= 200; }, 10)) << "the dangers ahead are not highlighted";
    const int before = hatched();

    // "Show", the anti-grounding row: the alerts dialog on the dangers ahead,
    // the hatching off while it shows.
    ASSERT_TRUE(clickAntigroundingRow(watch)) << "no anti-grounding row in the alarm list";
    auto* alerts = watch.window().findChild<QWidget*>(QStringLiteral("AlarmDlg"));
    ASSERT_TRUE(alerts && alerts->isVisible()) << "the alarm's row does not open the alerts dialog";
    EXPECT_EQ(alerts->windowTitle(), QStringLiteral("Anti-grounding alerts: look-ahead"))
        << "not the language file's caption";
    watch.sail(2);
    EXPECT_LT(hatched(), before / 2) << "the dangers stay hatched under the alerts dialog";
    // Closed: the hatching comes back and stays.
    alerts->close();
    mainwindow_test::settle(2);
    EXPECT_FALSE(watch.button(QStringLiteral("btnAlert"))->isChecked()) << "\"Show\" stays down";
    ASSERT_TRUE(watch.lookAhead());
    watch.sail(10);
    EXPECT_GE(hatched(), before / 2) << "the dangers ahead are not highlighted again (" << before << " before)";

    // Away from the shore, slowly; a vessel without a name lies still a mile ahead.
    watch.ship = {kAlarmLat, kAlarmLon, 270.0, 3.0, 270.0, 25.0};
    ASSERT_TRUE(watch.lookAhead());
    ASSERT_TRUE(watch.sailUntil([&] { return watch.active(alarms::code::Antigrounding) == 0; }, 30));
    watch.press(Qt::Key_Space);
    constexpr std::int32_t kMmsi = 257123456;
    watch.stillTarget({kMmsi}, 270.0, 1.0);
    const double tLat = watch.targets.back().lat, tLon = watch.targets.back().lon;
    ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(alarms::code::Cpa) > 0; }, 20)) << "no CPA alarm";
    std::string cpaText;
    for (const auto& a : p.alarmManager().entries())
        if (a.code == alarms::code::Cpa) cpaText = a.text;
    EXPECT_EQ(cpaText, "Danger CPA: " + std::to_string(kMmsi));
    // The dangerous vessel blinks: its lines thicken and thin each second.
    const QColor dangerColour = p.colours().symbols().colour(28);
    const auto symbol = [&] { return pixelsAround(watch, tLat, tLon, dangerColour); };
    const auto [fewest, most] = spread(watch, 4, symbol);
    ASSERT_GT(fewest, 0) << "the dangerous vessel is not drawn";
    EXPECT_GE(most, fewest + fewest / 4) << "the dangerous vessel does not blink (" << fewest << ".." << most << ")";
    // Acknowledged: steady.
    watch.press(Qt::Key_Space);
    EXPECT_EQ(watch.listed(alarms::code::Cpa), 0) << "the CPA alarm is not acknowledged";
    const auto [steadyFewest, steadyMost] = spread(watch, 4, symbol);
    EXPECT_LT(steadyMost - steadyFewest, (most - fewest) / 2 + 2)
        << "the vessel still blinks (" << steadyFewest << ".." << steadyMost << ")";

    // The vessel falls silent: lost, its alarm stands until acknowledged,
    // then it leaves the chart with its CPA alarm.
    watch.targets.clear();
    ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(alarms::code::LostCpa) > 0; }, 480))
        << "the silent vessel is never lost";
    watch.sail(1);
    EXPECT_GT(symbol(), 0) << "the lost vessel is not shown before the acknowledgement";
    watch.press(Qt::Key_Space);
    watch.sail(1);
    EXPECT_EQ(watch.active(alarms::code::Cpa) + watch.listed(alarms::code::Cpa), 0) << "its CPA alarm stands";
    EXPECT_EQ(symbol(), 0) << "the lost vessel stays on the chart";
}

namespace {

// Every cell text of a grid, row by row, "|" between cells.
QString gridText(QTableWidget& grid)
{
    QStringList cells;
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < grid.columnCount(); ++c)
            if (grid.item(r, c)) cells << grid.item(r, c)->text();
    return cells.join(QLatin1Char('|'));
}

}  // namespace

// A route across the shore: its check finds the land and the alerts dialog
// comes up on the route's results.  Later the shore ahead of the ship:
// the alarm list's anti-grounding row opens the dangers ahead, not the
// route's results the dialog showed last; the chart layer finds each of
// those dangers by its chart database and key for the object inspector.
TEST_F(WatchTest, TheRouteChecksFindingsAndTheDangersAheadEachOpenInTheAlertsDialog)
{
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\nsafe_fwd=8\nsafe_sector=3\n";
    ASSERT_EQ(watch.start(options), "");
    bridge::MainProgram& p = watch.program();
    watch.ship = {kAlarmLat, kAlarmLon, 270.0, 12.0, 270.0, 25.0};
    watch.sail(1);
    const std::int32_t id =
        p.routes().storeNewRoute(QStringLiteral("Over the shore"),
                                 {{kAlarmLat, kAlarmLon}, {kAlarmLat, -122.3800}, {kAlarmLat, -122.3700}}, 10, 100, 20);
    ASSERT_GT(id, 0);
    // The object inspector pulled taller by the navigator: the alerts
    // dialog and the alarm list give it back its height of 212.
    QWidget* inspector = watch.window().mainToolbar()->inspector();
    ASSERT_TRUE(inspector);
    inspector->resize(inspector->width(), 400);
    ASSERT_TRUE(p.routes().monitorStoredRoute(id));
    ASSERT_TRUE(watch.sailUntil([&] { return p.routes().checkStatus(1).reported; }, 30)) << "the route is not checked";
    auto* alerts = watch.window().findChild<QWidget*>(QStringLiteral("AlarmDlg"));
    ASSERT_TRUE(alerts);
    auto* alertGrid = alerts->findChild<QTableWidget*>();
    ASSERT_TRUE(alertGrid);
    ASSERT_TRUE(watch.sailUntil([&] { return alerts->isVisible(); }, 3)) << "the route check's findings do not show";
    EXPECT_EQ(alerts->windowTitle(), QStringLiteral("Anti-grounding alerts: route check"))
        << "not the language file's caption";
    EXPECT_TRUE(gridText(*alertGrid).contains(QStringLiteral("Land area"))) << gridText(*alertGrid).toStdString();
    EXPECT_EQ(inspector->height(), 212) << "the alerts dialog left the inspector's height";

    // A click on a finding's row with the chart moved away (Auto off):
    // the chart goes to the finding's waypoint and the own ship's
    // out-of-view count starts again; with a waypoint row selected on the
    // chart it stays where it is.
    int row = -1, number = 0;
    for (int r = 0; r < alertGrid->rowCount() && row < 0; ++r)
        if (alertGrid->item(r, 0) && alertGrid->item(r, 0)->text().contains(QStringLiteral("Land area"))) {
            row = r;
            number = alertGrid->item(r, 0)->text().section(QLatin1Char(' '), 0, 0).toInt();
        }
    ASSERT_GE(row, 0);
    ASSERT_TRUE(number >= 1 && number <= 3) << alertGrid->item(row, 0)->text().toStdString();
    const routes::R_typ& current = p.routes().set().CurRoute();
    const core::GeoPoint waypoint = current.Wp[std::size_t(number - 1)].Pos;
    if (p.toolbar().checked(bridge::ToolButton::Auto)) { ASSERT_TRUE(watch.clickButton(QStringLiteral("AutoBtn"))); }
    ASSERT_FALSE(p.toolbar().checked(bridge::ToolButton::Auto));
    const QRectF chartArea(QPointF(0, 0), QSizeF(watch.window().canvas()->size()));
    const auto waypointShown = [&] {
        QPointF at;
        return p.mainView()->GeoToScreen(waypoint, at) && chartArea.contains(at);
    };
    // The view's drawing reports (which stop the count) held back while
    // the clicks are looked at.
    const auto clickFinding = [&] {
        QTest::mouseClick(alertGrid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          alertGrid->visualItemRect(alertGrid->item(row, 0)).center());
    };
    ASSERT_TRUE(p.mainView()->CenterOn(core::geoPointFromDegrees(kAlarmLat + 0.2, kAlarmLon - 0.3)));
    ASSERT_TRUE(watch.waitUntil([&] { return bridge_test::ProgramRig::chartTaken(p); }));
    mainwindow_test::settle(2);
    ASSERT_FALSE(waypointShown());
    {
        std::unique_lock held(p.mainView()->SceneLock);
        // A waypoint being moved on the chart: its row is selected.
        p.editing().mouse().SelectedRow = 1;
        clickFinding();
        EXPECT_FALSE(waypointShown()) << "the chart left the waypoint being moved";
        p.editing().mouse().SelectedRow = -1;
        p.viewFlags().ShipOutOfViewSecs = 7;
        clickFinding();
        EXPECT_TRUE(waypointShown()) << "the finding's waypoint was not brought into view";
        EXPECT_EQ(p.viewFlags().ShipOutOfViewSecs, 0) << "the out-of-view count goes on after the chart moved";
    }
    mainwindow_test::settle(2);
    alerts->close();
    mainwindow_test::settle(2);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("AutoBtn")));
    inspector->resize(inspector->width(), 400);

    // The shore ahead of the ship.
    watch.ship.cog = watch.ship.heading = 90.0;
    ASSERT_TRUE(watch.lookAhead());
    ASSERT_TRUE(watch.sailUntil([&] { return watch.active(alarms::code::Antigrounding) > 0; }, 30));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnAlert")));
    auto* list = watch.window().findChild<QWidget*>(QStringLiteral("AlarmList"));
    ASSERT_TRUE(list && list->isVisible());
    EXPECT_EQ(inspector->height(), 212) << "the alarm list left the inspector's height";
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnAlert")));
    ASSERT_TRUE(clickAntigroundingRow(watch)) << "no anti-grounding row in the alarm list";
    ASSERT_TRUE(alerts->isVisible());
    EXPECT_EQ(alerts->windowTitle(), QStringLiteral("Anti-grounding alerts: look-ahead"))
        << "not the language file's caption";
    // The chart layer finds each of the dangers ahead by its chart
    // database and key, for the object inspector.
    std::vector<alarms::TDangerObject> dangers, cautions;
    p.lookAheadLists(dangers, cautions);
    ASSERT_FALSE(dangers.empty());
    for (const alarms::TDangerObject& d : dangers) {
        chart::TDangerObject named;
        named.ObjectId.bytes = d.ObjectId;
        named.DatabaseName = d.DatabaseName;
        chart::MapObjectRecord record;
        EXPECT_EQ(p.overviewView()->DangerObjectInfo(named, record), chartengine::S_OK) << d.DatabaseName;
        EXPECT_TRUE(record.database && record.id == named.ObjectId);
        named.DatabaseName = "NOSUCH";
        EXPECT_NE(p.overviewView()->DangerObjectInfo(named, record), chartengine::S_OK);
    }
}

// A route through the West Anchorage and the pipeline area to the shore:
// its check lists both areas as cautions above the shore's dangers.  A
// click on a caution row fills the object inspector with that row's object;
// a click on a danger row hides the inspector, and a caution row clicked
// then shows it again with its object.
TEST_F(WatchTest, AClickOnACautionRowShowsThatRowsObjectInTheInspector)
{
    ASSERT_EQ(watch.startStill(), "");
    bridge::MainProgram& p = watch.program();
    const std::int32_t id = p.routes().storeNewRoute(
        QStringLiteral("Through the anchorage"),
        {{47.6540, -122.4360}, {47.6540, -122.4150}, {47.6800, -122.4070}, {47.6800, -122.3850}}, 10, 100, 20);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(p.routes().monitorStoredRoute(id));
    ASSERT_TRUE(watch.sailUntil([&] { return p.routes().checkStatus(1).reported; }, 30)) << "the route is not checked";
    auto* alerts = watch.window().findChild<QWidget*>(QStringLiteral("AlarmDlg"));
    ASSERT_TRUE(alerts);
    auto* grid = alerts->findChild<QTableWidget*>();
    ASSERT_TRUE(grid);
    ASSERT_TRUE(watch.sailUntil([&] { return alerts->isVisible(); }, 3)) << "the route check's findings do not show";
    auto* inspector = watch.window().mainToolbar()->inspector();
    ASSERT_TRUE(inspector);

    // Each caution's row and the text of its object's key.
    struct Caution {
        const char* className;
        const char* objectName;
        int row = -1;
        QString key;
    };
    Caution cautions[] = {{"Anchorage area", "West Anchorage"}, {"Restricted area", "Karsholm Pipeline Area"}};
    for (Caution& c : cautions) {
        for (int r = 0; r < grid->rowCount() && c.row < 0; ++r)
            if (grid->item(r, 0) && grid->item(r, 0)->text().endsWith(QString::fromLatin1(c.className))) c.row = r;
        ASSERT_GE(c.row, 0) << c.className << " not among " << gridText(*grid).toStdString();
        for (const alarms::TDangerObject& d : p.routes().checkStatus(1).cautions) {
            chartengine::ObjectId key;
            key.bytes = d.ObjectId;
            if (chart::ObjectClassName(d.ClassCode) == c.className) c.key = QString::fromStdString(key.guidText());
        }
        ASSERT_FALSE(c.key.isEmpty()) << c.className;
    }
    int dangerRow = -1;
    for (int r = 0; r < grid->rowCount() && dangerRow < 0; ++r)
        if (grid->item(r, 0) && grid->item(r, 0)->text().endsWith(QStringLiteral("Land area"))) dangerRow = r;
    ASSERT_GE(dangerRow, 0) << gridText(*grid).toStdString();

    const auto click = [&](int row) {
        grid->scrollToItem(grid->item(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->visualItemRect(grid->item(row, 0)).center());
        mainwindow_test::settle(2);
    };
    // The inspector's objects and everything it shows of them.
    const auto shown = [&] {
        QStringList texts;
        for (QTreeWidgetItemIterator it(inspector->tree()); *it; ++it) texts << (*it)->text(0) << (*it)->text(1);
        return texts.join(QLatin1Char('|'));
    };
    const auto inspects = [&](const Caution& c) {
        return inspector->isVisible() && inspector->objectIds() == QStringList{c.key} &&
            shown().contains(QString::fromLatin1(c.objectName));
    };
    // The caution not shown now, then the other, then a danger, then the first again.
    const Caution& first = inspects(cautions[0]) ? cautions[1] : cautions[0];
    const Caution& second = &first == &cautions[0] ? cautions[1] : cautions[0];
    click(first.row);
    EXPECT_TRUE(inspects(first)) << "after a click on the " << first.className << " row the inspector shows "
                                 << shown().toStdString();
    click(second.row);
    EXPECT_TRUE(inspects(second)) << "after a click on the " << second.className << " row the inspector shows "
                                  << shown().toStdString();
    click(dangerRow);
    EXPECT_FALSE(inspector->isVisible()) << "a danger row leaves the inspector shown";
    click(first.row);
    EXPECT_TRUE(inspects(first)) << "after a danger row, a click on the " << first.className
                                 << " row shows in the inspector " << shown().toStdString();
}

namespace {

// Two islands of the base chart set "World": one in the harbour cell's
// channel west of the shore (47.675 N 122.418 W, where the harbour chart
// has deep water), one west of the harbour cell (47.675 N 122.470 W, where
// only "World" has charts).
constexpr double kIslandLat = 47.6750, kChannelIslandLon = -122.4180, kWestIslandLon = -122.4700;

bool importWorldChartSet(const QString& root, std::string& error)
{
    demochart::Chart chart;
    chart.name = "VW2WORLD";
    constexpr double west = -122.52, east = -122.36, south = 47.62, north = 47.72;
    const int outline = chart.addEdge({{west, south}, {east, south}, {east, north}, {west, north}, {west, south}});
    const auto area = [&](const char* acronym, int edge, demochart::AttributeValues attributes) {
        demochart::Feature f;
        f.acronym = acronym;
        f.primitive = demochart::Primitive::Area;
        f.attributes = std::move(attributes);
        f.rings = {{{edge, false}}};
        chart.add(std::move(f));
    };
    area("M_COVR", outline, {{"CATCOV", "1"}});
    area("DEPARE", outline, {{"DRVAL1", "20"}, {"DRVAL2", "50"}});
    for (const double lon : {kChannelIslandLon, kWestIslandLon}) {
        const double w = lon - 0.002, e = lon + 0.002, s = kIslandLat - 0.0012, n = kIslandLat + 0.0012;
        area("LNDARE", chart.addEdge({{w, s}, {e, s}, {e, n}, {w, n}, {w, s}}), {});
    }
    const std::string cells = root.toStdString() + "/world_cells";
    if (!demochart::writeCell(chart, cells, demochart::CellOptions{}, error)) return false;
    const platform::ProgramFolder folder(root);
    platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    chartengine::CatalogueManager importer(chartengine::libraryFromRegistry(registry, folder));
    if (importer.setTargetDatabase("World") != chartengine::S_OK ||
        !chartengine::Succeeded(importer.import(cells + "/VW2WORLD.000"))) {
        error = "the World cell was not imported";
        return false;
    }
    return true;
}

// The watch on the harbour and "World" chart sets, "Non - ENC dangers" as given.
std::string startWithWorld(Watch& watch, bool nonEncDangers)
{
    watch_test::WatchOptions options;
    options.ini = std::string("[MenuSetup]\nchartset_1=1\nchartset_2=1\nsafe_fwd=8\nsafe_sector=3\nag_world=") +
        (nonEncDangers ? "1" : "0") + "\n";
    std::string imported;
    options.atConstruction = [&](bridge::MainProgram&) {
        if (!importWorldChartSet(watch.root(), imported)) imported = "World: " + imported;
    };
    const std::string started = watch.start(options);
    return imported.empty() ? started : imported;
}

}  // namespace

// "Non - ENC dangers" on: the look-ahead searches the "World" charts only
// where no ENC covers the ship.  Heading at a "World" island inside the
// harbour cell raises nothing (the harbour chart has water there); heading
// at one west of the harbour cell raises the anti-grounding alarm, found
// once the ship is known to be outside the harbour cell.
TEST(WatchNonEncDangers, TheLookAheadSearchesTheWorldChartsOnlyWhereNoEncCoversTheShip)
{
    struct Case {
        const char* where;
        double lon;  // the ship's start, 0.3 NM east of its island
        bool alarm;
    };
    for (const Case& c : {Case{"in the harbour cell", kChannelIslandLon + 0.0075, false},
                          Case{"west of the harbour cell", kWestIslandLon + 0.0075, true}}) {
        SCOPED_TRACE(c.where);
        Watch watch;
        ASSERT_EQ(startWithWorld(watch, true), "");
        watch.ship = {kIslandLat, c.lon, 270.0, 6.0, 270.0, 25.0};
        ASSERT_TRUE(watch.lookAhead());
        ASSERT_TRUE(watch.lookAhead());
        EXPECT_EQ(watch.active(alarms::code::Antigrounding) > 0, c.alarm);
        std::vector<alarms::TDangerObject> dangers, cautions;
        watch.program().lookAheadLists(dangers, cautions);
        const bool world = std::any_of(dangers.begin(), dangers.end(),
                                       [](const alarms::TDangerObject& d) { return d.DatabaseName == "World"; });
        EXPECT_EQ(world, c.alarm) << "the World island among the dangers ahead";
    }
}

// The route check takes the stored "Non - ENC dangers" from the start: a
// route across the "World" island in the channel finds it only when the
// setting is on.
TEST(WatchNonEncDangers, TheRouteCheckTakesTheStoredNonEncSetting)
{
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "Non - ENC dangers on" : "Non - ENC dangers off");
        Watch watch;
        ASSERT_EQ(startWithWorld(watch, on), "");
        bridge::MainProgram& p = watch.program();
        watch.ship = {kIslandLat, kChannelIslandLon + 0.0075, 270.0, 6.0, 270.0, 25.0};
        watch.sail(2);
        const std::int32_t id = p.routes().storeNewRoute(
            QStringLiteral("Over the island"),
            {{kIslandLat, kChannelIslandLon + 0.0070}, {kIslandLat, kChannelIslandLon - 0.0080}}, 10, 100, 20);
        ASSERT_GT(id, 0);
        ASSERT_TRUE(p.routes().monitorStoredRoute(id));
        ASSERT_TRUE(watch.sailUntil([&] { return p.routes().checkStatus(1).reported; }, 30)) << "not checked";
        auto* alerts = watch.window().findChild<QWidget*>(QStringLiteral("AlarmDlg"));
        ASSERT_TRUE(alerts);
        auto* grid = alerts->findChild<QTableWidget*>();
        ASSERT_TRUE(grid);
        const bool shown = watch.sailUntil(
            [&] { return alerts->isVisible() && gridText(*grid).contains(QStringLiteral("Land area")); }, 4);
        EXPECT_EQ(shown, on) << gridText(*grid).toStdString();
        const auto& found = p.routes().checkStatus(1).dangers;
        EXPECT_EQ(std::any_of(found.begin(), found.end(),
                              [](const alarms::TDangerObject& d) { return d.DatabaseName == "World"; }),
                  on);
    }
}

// The navigator types a planned arrival (a fixed ETA) for the route's last
// waypoint into the waypoint editor: the waypoint panel's ETA, at present
// speed, shows that time and the speed needed for it; the day cleared, it
// shows the ETA at the ship's speed again.
TEST_F(WatchTest, ThePlannedArrivalTypedInTheWaypointEditorShowsInTheWaypointPanel)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    watch.ship = {47.6630, -122.4300, 90.0, 10.0, 90.0, 12.0};
    watch.sail(1);
    const std::int32_t id =
        p.routes().storeNewRoute(QStringLiteral("Watch planned"),
                                 {{47.6630, -122.4250}, {47.6630, -122.4150}, {47.6600, -122.4050}}, 10, 100, 20);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(p.routes().monitorStoredRoute(id));
    ASSERT_TRUE(watch.sailUntil([&] { return p.routes().monitoring(); }, 5));
    watch.sail(2);
    ASSERT_TRUE(etaAtPresentSpeed(watch));
    const QString atSpeed = watch.readout(QStringLiteral("txETA"));
    ASSERT_TRUE(atSpeed.startsWith(QStringLiteral("01.  12:"))) << atSpeed.toStdString();

    // The waypoint editor on the route (the route bar's "WP list"); the last
    // waypoint's ETA typed.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    watch.sail(1);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnCalcRt")));
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("WpDlg"));
    ASSERT_TRUE(form && form->formVisible());
    auto* editor = qobject_cast<dialogs::WaypointEditorDialog*>(form->widget());
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->grid().rowCount(), 3);
    const auto typeEta = [&](const QString& text) {
        QTableWidgetItem* cell = editor->grid().item(2, routes::ColEta);
        ASSERT_TRUE(cell);
        cell->setText(text);
        mainwindow_test::settle(2);
        watch.sail(2);
    };
    typeEta(QStringLiteral("01.  13:30"));
    const QString planned = watch.readout(QStringLiteral("txETA"));
    EXPECT_TRUE(planned.startsWith(QStringLiteral("13:30"))) << planned.toStdString();
    EXPECT_TRUE(planned.contains(QStringLiteral("Kt"))) << planned.toStdString();

    typeEta(QStringLiteral("00.  00:00"));
    const QString again = watch.readout(QStringLiteral("txETA"));
    EXPECT_TRUE(again.startsWith(QStringLiteral("01.  12:"))) << again.toStdString();
}

// A route east along 47.663 N whose critical point lies 0.05 NM before its
// second waypoint (122.4150 W) and warns 1 NM off.  Monitored from west of
// it, the point ahead warns at the 10 s check; monitored from just past the
// second waypoint, the point is behind the ship and never warns.
TEST(WatchCriticalPoints, ACriticalPointBehindTheShipNeverWarns)
{
    struct Case {
        const char* where;
        double lon;
        bool warns;
    };
    for (const Case& c : {Case{"before it", -122.4230, true}, Case{"past it", -122.4120, false}}) {
        SCOPED_TRACE(c.where);
        Watch watch;
        ASSERT_EQ(watch.start(), "");
        bridge::MainProgram& p = watch.program();
        watch.ship = {47.6630, c.lon, 90.0, 6.0, 90.0, 12.0};
        watch.sail(2);
        const std::int32_t id =
            p.routes().storeNewRoute(QStringLiteral("Watch critical"),
                                     {{47.6630, -122.4250}, {47.6630, -122.4150}, {47.6630, -122.4050}}, 10, 100, 20);
        ASSERT_GT(id, 0);
        // The critical point: stored as the planning side stores it, on the
        // leg into the second waypoint.
        records::ObjectDatabase& db = *p.database();
        records::DbPoint probe{};
        probe.objectId = id;
        probe.number = 2;
        records::Bytes rec;
        ASSERT_EQ(db.points().readExact(records::key::PointOfObject, records::toBytes(probe), rec), records::IsamOk);
        auto cp = records::fromBytes<records::DbPoint>(rec);
        cp.number = 501;
        records::putU16(cp, routes::route_point::kLane, 5);
        records::putU16(cp, routes::route_point::kReference, 1);
        records::putU16(cp, routes::route_point::kWarnMode, 2);
        records::putU16(cp, routes::route_point::kWarnAmount, 1);
        ASSERT_EQ(db.points().add(records::toBytes(cp)), records::IsamOk);
        ASSERT_TRUE(p.routes().monitorStoredRoute(id));
        ASSERT_TRUE(watch.sailUntil([&] { return p.routes().monitoring(); }, 5));
        ASSERT_EQ(p.routes().route1().CpCount, 1);
        watch.sail(25);
        EXPECT_EQ(watch.listed(alarms::code::CriticalPoint) > 0, c.warns);
    }
}

// The AIS button up (AIS targets not drawn): a vessel lying still ahead
// raises the CPA alarm and is drawn in the danger colour all the same; the
// ship turns away and the vessel is no longer dangerous, but its alarm
// stands unacknowledged: still drawn, so the navigator sees what the alarm
// is about.  Acknowledged, the alarm ends and the vessel leaves the chart.
TEST_F(WatchTest, AVesselWhoseCpaAlarmStandsIsDrawnWithTheAisButtonUpUntilItsAlarmEnds)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    if (p.toolbar().checked(bridge::ToolButton::Ais)) { ASSERT_TRUE(watch.clickButton(QStringLiteral("AisBtn"))); }
    ASSERT_FALSE(p.toolbar().checked(bridge::ToolButton::Ais));
    watch.ship.cog = 90.0;
    watch.ship.heading = 90.0;
    watch.ship.sog = 10.0;
    watch.sail(2);
    constexpr std::int32_t kMmsi = 257000677;
    const auto [lat, lon] = watch.ownDegrees();
    const auto [tLat, tLon] = Watch::offset(lat, lon, 90.0, 0.8);
    watch.targets.push_back({kMmsi, tLat, tLon, 0.0, 0.0});
    const QColor danger = p.colours().symbols().colour(28);
    const auto symbol = [&, tLat = tLat, tLon = tLon] { return pixelsAround(watch, tLat, tLon, danger, 20); };
    ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(alarms::code::Cpa) > 0; }, 20)) << "no CPA alarm";
    watch.sail(1);
    EXPECT_GT(symbol(), 0) << "the dangerous vessel is not drawn";

    // Away from it: no longer dangerous, its alarm cleared but not yet
    // acknowledged.
    watch.ship.cog = 270.0;
    watch.ship.heading = 270.0;
    // Its alarm is cleared after some safe passes.
    ASSERT_TRUE(watch.sailUntil([&] { return watch.active(alarms::code::Cpa) == 0; }, 90))
        << "the vessel astern stays dangerous";
    ASSERT_EQ(watch.listed(alarms::code::Cpa), 1);
    for (int i = 0; i < 3; ++i) {
        watch.sail(1);
        EXPECT_GT(symbol(), 0) << "the vessel whose alarm stands is not drawn";
    }

    // Acknowledged: its alarm ends, and with the AIS button up it is gone.
    watch.press(Qt::Key_Space);
    ASSERT_EQ(watch.listed(alarms::code::Cpa), 0) << "the CPA alarm is not acknowledged";
    // The overlay's next drawing takes it away: at most ten seconds sailed
    // (the vessel stays well inside the chart), in real time, so that a
    // loaded machine's drawing keeps up.
    int sailed = 0;
    EXPECT_TRUE(watch.waitUntil(
        [&] {
            if (sailed < 10) {
                watch.sail(1);
                ++sailed;
            }
            return symbol() == 0;
        },
        30000))
        << "the vessel stays drawn after its alarm ended";
}

// Nothing stands between the navigator and a sounding alarm: the anti-
// grounding alarm sounds and the navigator opens one of the program's
// dialogs that wait for their answer (a report's "Save" file dialog, the
// chart update's "Browse..." for the update medium).  A click on the alarm
// box, delivered as the window system delivers it, acknowledges the alarm
// while the dialog stands; the main window's other controls stay held.
TEST_F(WatchTest, AClickOnTheAlarmBoxAcknowledgesTheAlarmWhileAFileDialogStands)
{
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\nsafe_fwd=8\nsafe_sector=3\n";
    ASSERT_EQ(watch.start(options), "");
    // The program's boxes on the screen: they hold the input of the windows.
    mainwindow::WidgetMessageBoxes realBoxes;
    mainwindow::MainWindow& window = watch.window();
    QLabel* notice = window.notice();
    ASSERT_TRUE(notice);
    const QString report = watch.root() + QStringLiteral("/watch report.txt");
    {
        QFile f(report);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Watch report\r\n");
    }
    const QString kept = watch.root() + QStringLiteral("/kept report.txt");
    dialogs::ReportViewer* viewer = window.voyageForms().reportViewer();
    auto* update = window.findChild<catalogue::ChartUpdatePanel*>(QStringLiteral("Cm93Update"));
    ASSERT_TRUE(viewer && update);
    const auto button = [](QWidget* form, const QString& text) -> QPushButton* {
        for (QPushButton* b : form->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    };
    const std::pair<const char*, std::function<QPushButton*()>> dialogsAsked[] = {
        {"the report's save dialog",
         [&] {
             window.voyageForms().showReport(report, false);
             return &viewer->saveButton();
         }},
        {"the chart update's folder dialog",
         [&] {
             window.forms().existing(QStringLiteral("Cm93Update"))->setFormVisible(true);
             return button(update, QStringLiteral("Browse..."));
         }},
    };
    for (const auto& [dialogName, open] : dialogsAsked) {
        SCOPED_TRACE(dialogName);
        watch.ship = {kAlarmLat, kAlarmLon, 270.0, 12.0, 270.0, 25.0};
        ASSERT_TRUE(watch.lookAhead());
        ASSERT_TRUE(watch.sailUntil([&] { return watch.active(alarms::code::Antigrounding) == 0; }, 30));
        watch.ship.cog = watch.ship.heading = 90.0;
        ASSERT_TRUE(watch.lookAhead());
        ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(alarms::code::Antigrounding) > 0; }, 30))
            << "no anti-grounding alarm from the look-ahead";
        QPushButton* asks = open();
        ASSERT_TRUE(asks);
        mainwindow_test::settle();

        // The navigator's click opens the dialog; meanwhile the alarm box is
        // clicked and the dialog then cancelled.
        bool stood = false, heldElsewhere = false;
        int listedWhileStanding = -1;
        QTimer::singleShot(0, [&] {
            QFileDialog* dialog = nullptr;
            QElapsedTimer waited;
            waited.start();
            while (!dialog && waited.elapsed() < 10000) {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
                if (!dialog) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            if (!dialog) return;
            stood = true;
            QWindow* main = window.windowHandle();
            QTest::mouseClick(main, Qt::LeftButton, {}, notice->mapTo(&window, notice->rect().center()));
            watch.sail(2);
            listedWhileStanding = watch.listed(alarms::code::Antigrounding);
            heldElsewhere = mainwindow::heldByBox(asks);
            // The report is saved under the name the navigator gives.
            if (dialog->acceptMode() == QFileDialog::AcceptSave) {
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(QFileInfo(kept).fileName());
                static_cast<QDialog*>(dialog)->accept();  // its own accept, as its Save button
                if (dialog->isVisible()) dialog->reject();
            } else {
                dialog->reject();
            }
        });
        QTest::mouseClick(asks, Qt::LeftButton);
        ASSERT_TRUE(stood) << "no file dialog stood";
        EXPECT_EQ(listedWhileStanding, 0) << "the click on the alarm box did not acknowledge it";
        EXPECT_TRUE(heldElsewhere) << "the dialog held no other control of the program";
        EXPECT_FALSE(mainwindow::heldByBox(asks)) << "the dialog holds the input after it went";
        if (asks == &viewer->saveButton()) { EXPECT_TRUE(QFile::exists(kept)) << "the report was not saved as chosen"; }
        watch.sail(1);
    }
}
