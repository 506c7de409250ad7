// The navigator's watch, the chart's marks, tools and windows: the
// course-change warnings of a monitored route sound "SOUND136.wav" (or the
// monitor's buzzer) and the alarm box takes a click as an acknowledgement; the position dialog (by
// "Pos.", Insert or the F1 key) puts a cross on its position, and the
// calculator's "Pan" on the position it pans to; a replay puts
// the large "S" at the top of the chart and the "meter" box sits at its
// bottom; a route turn that cannot be built shows "Invalid turn !"; a pick
// names the route under the mouse; "Timemark" writes the times along the
// past track, which two minutes of a run leave stored and drawn and the
// past-track dialog's Hide and Show take off and put back; "QRS" draws
// the search grid; the chart edges pan; the screen
// test shows its colours; windows closed by their title bar release their
// buttons; the main panel's "Hide" gives the chart its width; Escape ends
// the symbol tool.
#include "mainwindow/watch/watch.h"

#include "alarms/alarm_table.h"
#include "records/object_database.h"
#include "bridge/editing/chart_editing.h"
#include "bridge/program/program_clock.h"
#include "bridge/presentation/toolbar_actions.h"
#include "bridge/routes/route_runtime.h"
#include "mainwindow/dialogs/position_dialog.h"
#include "sensors/monitor_outputs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

using mainwindow::IForm;
using watch_test::Watch;
using watch_test::WatchTest;

namespace {

int soundsOf(const Watch& w, const QString& file)
{
    int n = 0;
    for (const QString& path : w.sound.played)
        if (path.endsWith(file, Qt::CaseInsensitive)) ++n;
    return n;
}

// Pixels of a colour inside a rectangle of a picture.
int pixelsOf(const QImage& picture, const QRect& area, QRgb colour)
{
    int n = 0;
    const QRect r = area.intersected(picture.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((picture.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) ++n;
    return n;
}

// Pixels that differ between two pictures inside a rectangle.
int changedPixels(const QImage& a, const QImage& b, const QRect& area)
{
    int n = 0;
    const QRect r = area.intersected(a.rect()).intersected(b.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

}  // namespace

// The early warning before the wheel-over point and the last warning after
// an acknowledged early one each sound the course-change wave.  The early
// one is acknowledged by a click on the alarm box.
TEST_F(WatchTest, TheCourseChangeWarningsSoundTheWaveAndAClickOnTheAlarmBoxAcknowledges)
{
    watch_test::WatchOptions options;
    // The shortest look-ahead over the narrowest sector: the shore the ship
    // runs on to past the turn raises no grounding alarm meanwhile (a click
    // on the box acknowledges an alarm before a warning).  The warnings
    // come with track control: the autopilot on COM4.
    options.ini = "[MenuSetup]\nalarm_wp=1\nsafe_fwd=0\nsafe_sector=0\n[NmeaPort]\nport_active_4=1\nsensor_port_29=4\n";
    ASSERT_EQ(watch.start(options), "");
    ASSERT_TRUE(monitorTurnAhead(watch));
    EXPECT_EQ(soundsOf(watch, QStringLiteral("SOUND136.wav")), 0);

    // The early warning (60 s to go) sounds the wave once.
    ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(alarms::code::WpWarning) > 0; }, 200))
        << "no early course-change warning";
    watch.sail(1);
    EXPECT_EQ(soundsOf(watch, QStringLiteral("SOUND136.wav")), 1);
    // A click on the alarm box acknowledges it; the last warning (30 s to
    // go) is then its own alarm and sounds again.
    // The navigator clicks the box once it shows the warning (the alarm
    // reaction counts it when the change reaches it, not when it is listed).
    ASSERT_TRUE(watch.waitUntil([&] { return watch.program().alarmBox().warnings() > 0; }, 5000))
        << "the alarm box does not count the warning";
    QTest::mouseClick(watch.window().notice(), Qt::LeftButton);
    EXPECT_TRUE(watch.waitUntil([&] { return watch.listed(alarms::code::WpWarning) == 0; }, 5000))
        << "the click on the alarm box did not acknowledge";
    ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(alarms::code::WpWarning2) > 0; }, 60))
        << "no last course-change warning";
    watch.sail(1);
    EXPECT_EQ(soundsOf(watch, QStringLiteral("SOUND136.wav")), 2);
    EXPECT_EQ(watch.listed(alarms::code::WpAlarm), 0) << "the acknowledged warning still counted";

    // The alarm list opened by its button; a click on the alarm box
    // acknowledges what it lists; after that the chart's clicks are the
    // chart's again: a click zooms in.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnAlert")));
    auto* list = watch.window().findChild<QWidget*>(QStringLiteral("AlarmList"));
    ASSERT_TRUE(list && list->isVisible());
    QTest::mouseClick(watch.window().notice(), Qt::LeftButton);
    ASSERT_TRUE(watch.waitUntil([&] { return watch.listed(alarms::code::WpWarning2) == 0; }, 5000));
    ASSERT_TRUE(list->isVisible());
    const double scale = watch.scale();
    QWidget* canvas = watch.window().canvas();
    const QPoint at(canvas->width() / 2 - 100, canvas->height() / 2 + 80);
    QTest::mouseMove(canvas, at);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at);
    mainwindow_test::settle(2);
    EXPECT_TRUE(watch.waitUntil([&] { return watch.scale() < scale; })) << "the click was eaten";
}

// With the monitor's buzzer as the alarm sound ("alarm_type" 1) and no
// bridge keyboard, the early course-change warning sounds the buzzer on the
// monitor's port for a second instead of the wave.
TEST_F(WatchTest, TheCourseChangeWarningSoundsTheMonitorBuzzerForASecond)
{
    watch_test::WatchOptions options;
    // The monitor on COM4, the track-control autopilot (which brings the
    // warnings) on COM5.
    options.ini =
        "[MenuSetup]\nalarm_wp=1\n[ShipData]\nalarm_type=1\n[NmeaPort]\nport_active_4=1\nsensor_port_30=4\n"
        "port_active_5=1\nsensor_port_29=5\n";
    ASSERT_EQ(watch.start(options), "");
    bridge::MainProgram& p = watch.program();
    ASSERT_EQ(p.settings().alarm_type, 1);
    ASSERT_FALSE(p.flags().KeyboardPresent);
    const std::shared_ptr<watch_test::LineEnd> monitor = watch.lines[4];
    ASSERT_TRUE(monitor) << "no monitor port";
    const std::string on = sensors::MonitorFrame(sensors::MonitorBuzzerOn, p.settings());
    const std::string off = sensors::MonitorFrame(sensors::MonitorBuzzerOff, p.settings());
    ASSERT_TRUE(monitorTurnAhead(watch));
    monitor->clearSent();

    ASSERT_TRUE(watch.sailUntil([&] { return watch.listed(alarms::code::WpWarning) > 0; }, 200))
        << "no early course-change warning";
    // The buzzer goes on with the warning and off a second later.
    const std::size_t buzzerOn = monitor->sent().find(on);
    ASSERT_NE(buzzerOn, std::string::npos) << "the buzzer was not switched on";
    watch.sail(2);
    const std::string sent = monitor->sent();
    EXPECT_NE(sent.find(off, buzzerOn + on.size()), std::string::npos) << "the buzzer was not switched off";
    EXPECT_EQ(soundsOf(watch, QStringLiteral("SOUND136.wav")), 0) << "the wave played instead of the buzzer";
}

// "Pos." shows the position dialog; the position in its fields is marked on
// the chart with a cross and a circle, which go when the dialog closes.
// Insert and the F1 key chosen for "Enter manual Position" open and close
// it too.
TEST_F(WatchTest, ThePositionDialogMarksItsPositionOnTheChartAndItsKeysToggleIt)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    const QImage before = watch.chartPicture();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnPosition")));
    auto* dialog = watch.window().findChild<dialogs::PositionDialog*>(QStringLiteral("PositionDlg"));
    ASSERT_TRUE(dialog && dialog->isVisible()) << "Pos. does not show the position dialog";
    // A position typed: 0.3 minutes away in latitude (clear of the ship at
    // the chart's centre).
    QLineEdit& thousandths = dialog->edit(bridge::PositionEntry::LatThousandths);
    const int was = thousandths.text().toInt();
    const QString text = QString::asprintf("%03d", (was + 300) % 1000);
    thousandths.setText(text);
    emit thousandths.textEdited(text);
    mainwindow_test::settle(2);
    const std::optional<core::GeoPoint> typed = p.editing().positionEntry().position();
    ASSERT_TRUE(typed.has_value());
    QPoint at;
    ASSERT_TRUE(watch.chartPoint(core::nrm2deg(typed->lat), core::nrm2deg(typed->lon), at));
    const QRgb colour0 = p.colours().table().colour(0).rgb();
    ASSERT_TRUE(watch.waitUntil([&] {
        // Where the position is on the chart now (the chart may have moved).
        if (!watch.chartPoint(core::nrm2deg(typed->lat), core::nrm2deg(typed->lon), at)) return false;
        const QImage shown = watch.chartPicture();
        // The arms of the cross: both ends of each, beyond the circle.
        return pixelsOf(shown, QRect(at + QPoint(13, -1), at + QPoint(19, 1)), colour0) >= 5 &&
            pixelsOf(shown, QRect(at + QPoint(-19, -1), at + QPoint(-13, 1)), colour0) >= 5 &&
            pixelsOf(shown, QRect(at + QPoint(-1, 13), at + QPoint(1, 19)), colour0) >= 5 &&
            pixelsOf(shown, QRect(at + QPoint(-1, -19), at + QPoint(1, -13)), colour0) >= 5;
    })) << "no cross at the position of the dialog: "
        << at.x() << "," << at.y() << " "
        << pixelsOf(watch.chartPicture(), QRect(at + QPoint(13, -1), at + QPoint(19, 1)), colour0) << "/"
        << pixelsOf(watch.chartPicture(), QRect(at + QPoint(-19, -1), at + QPoint(-13, 1)), colour0) << "/"
        << pixelsOf(watch.chartPicture(), QRect(at + QPoint(-1, 13), at + QPoint(1, 19)), colour0) << "/"
        << pixelsOf(watch.chartPicture(), QRect(at + QPoint(-1, -19), at + QPoint(1, -13)), colour0) << " "
        << pixelsOf(watch.chartPicture(), QRect(at - QPoint(21, 21), at + QPoint(21, 21)), colour0) << " pixels of "
        << QColor(colour0).name().toStdString() << " near it";
    // Closed: the chart is as before around the position.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnPosition")));
    ASSERT_FALSE(dialog->isVisible());
    EXPECT_TRUE(watch.waitUntil([&] {
        return changedPixels(before, watch.chartPicture(), QRect(at - QPoint(21, 21), at + QPoint(21, 21))) == 0;
    })) << "the cross stays after the dialog closed";

    // Insert on the PC keyboard, and the bridge keyboard's F1 key with its
    // choice "Enter manual Position", each show and hide the dialog, with
    // "Pos." following.
    auto* f1f2 = watch.window().findChild<QComboBox*>(QStringLiteral("cbF1F2"));
    auto* f1 = watch.window().findChild<QAbstractButton*>(QStringLiteral("rbF1"));
    ASSERT_TRUE(f1f2 && f1);
    f1->click();
    const int item = f1f2->findText(QStringLiteral("Enter manual Position"));
    ASSERT_EQ(item, 15);
    f1f2->setCurrentIndex(item);
    emit f1f2->activated(item);
    struct Key {
        const char* name;
        std::function<void()> press;
    };
    const Key keys[] = {
        {"Insert", [&] { QTest::keyClick(watch.window().canvas(), Qt::Key_Insert); }},
        {"bridge F1", [&] { watch.bridgeKey(12); }},
    };
    auto* pos = watch.button(QStringLiteral("btnPosition"));
    ASSERT_TRUE(pos);
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        key.press();
        mainwindow_test::settle(2);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(pos->isChecked());
        key.press();
        mainwindow_test::settle(2);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(pos->isChecked());
    }
}

// While a replay runs the chart shows the simulation mark "S" at its top,
// left of the main panel; the "meter" box stays at the bottom in every mode.
TEST_F(WatchTest, AReplayShowsTheSimulationMarkAndTheMeterBoxStays)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    QWidget* canvas = watch.window().canvas();
    auto* mainPanel = watch.window().findChild<QWidget*>(QStringLiteral("MainPanel"));
    ASSERT_TRUE(mainPanel && mainPanel->isVisible());
    const int panelLeft =
        mainPanel->mapTo(&watch.window(), QPoint(0, 0)).x() - canvas->mapTo(&watch.window(), QPoint(0, 0)).x();
    // The "S" region: the top of the chart, ending 47 pixels left of the panel.
    const QRect sArea(panelLeft - 47, 0, 40, 60);
    const QRgb colour0 = p.colours().table().colour(0).rgb();
    const QImage sensors = watch.chartPicture();
    EXPECT_LT(pixelsOf(sensors, sArea, colour0), 20) << "an S while the motion is from the sensors";

    // The replay starts from the log page's "Replay" button.
    auto* replay = watch.window().findChild<QAbstractButton*>(QStringLiteral("btnReplay"));
    ASSERT_TRUE(replay);
    replay->click();
    ASSERT_TRUE(p.sensorWindow().ReplayRunning());
    EXPECT_TRUE(watch.waitUntil([&] { return pixelsOf(watch.chartPicture(), sArea, colour0) >= 40; }))
        << "no S while the replay runs";

    // The "meter" box: button-face filled, ending 11 pixels left of the
    // panel and 6 pixels above the chart's bottom.
    const QImage shown = watch.chartPicture();
    const QRgb face = p.colours().palette().color(QPalette::Button).rgb();
    const QRect beside(panelLeft - 11 - 30, canvas->height() - 6 - 12, 30, 10);
    EXPECT_GE(pixelsOf(shown, beside, face), 100) << "no meter box left of the main panel";
    EXPECT_LT(pixelsOf(shown, QRect(panelLeft - 10, canvas->height() - 20, 8, 12), face), 20)
        << "the meter box reaches into its 11 pixel gap";
    // Its text keeps clear of the box's right side: the column within the
    // border (12 pixels left of the panel) is the face colour only.
    const QFontMetrics unitFont = [&] {
        QFont f = canvas->font();
        f.setPixelSize(13);
        return QFontMetrics(f);
    }();
    const QRect inside(panelLeft - 13, canvas->height() - 6 - unitFont.height() + 2, 1, unitFont.height() - 4);
    EXPECT_EQ(pixelsOf(shown, inside, face), inside.height()) << "the meter text touches its box's side";

    // Stopped: the S goes.
    replay->click();
    EXPECT_FALSE(p.sensorWindow().ReplayRunning());
    EXPECT_TRUE(watch.waitUntil([&] { return pixelsOf(watch.chartPicture(), sArea, colour0) < 20; }))
        << "the S stays after the replay";
}

// Drawing a route with the mouse: a turn too wide for the short leg before
// it shows "Invalid turn !" while the mouse proposes it, and the warning
// goes when the next point makes a turn that can be built.
TEST_F(WatchTest, ATurnThatCannotBeBuiltShowsInvalidTurnWhileDrawingARoute)
{
    ASSERT_EQ(watch.start(), "");
    auto* warning = watch.window().findChild<QWidget*>(QStringLiteral("pnInvalidTurn"));
    ASSERT_TRUE(warning);
    EXPECT_FALSE(warning->isVisible());
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnDrawRt")));
    // Two points 0.05 NM apart: the 0.20 NM turn radius of a new route
    // needs 0.20 NM of leg before a right-angle turn.
    const double lat = 47.6600, lon = -122.4300;
    const auto east = Watch::offset(lat, lon, 90.0, 0.05);
    ASSERT_TRUE(watch.clickChart(lat, lon));
    ASSERT_TRUE(watch.clickChart(east.first, east.second));
    struct Case {
        const char* mouse;
        double bearing, nm;  // from the second point
        bool invalid;
    };
    const Case cases[] = {
        {"a right-angle turn north", 0.0, 0.5, true},
        {"straight on", 90.0, 0.5, false},
        {"a right-angle turn south", 180.0, 0.5, true},
        {"a slight turn", 100.0, 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mouse);
        const auto to = Watch::offset(east.first, east.second, c.bearing, c.nm);
        QPoint at;
        ASSERT_TRUE(watch.chartPoint(to.first, to.second, at));
        QTest::mouseMove(watch.window().canvas(), at);
        EXPECT_TRUE(watch.waitUntil([&] { return warning->isVisible() == c.invalid; }))
            << "the warning is " << (warning->isVisible() ? "shown" : "hidden");
        if (c.invalid) {
            auto* label = qobject_cast<QLabel*>(warning);
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), QStringLiteral("Invalid turn !"));
        }
    }
}

// Choosing a stored route with "Pick": the name of the route under the
// mouse is written beside the mouse; away from it no name shows.
TEST_F(WatchTest, PickingARouteNamesTheRouteUnderTheMouse)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    // A route running north, clear of the ship: the name box right of the
    // mouse does not meet the leg.
    const std::int32_t id = p.routes().storeNewRoute(QStringLiteral("Watch north"),
                                                     {{47.6600, -122.4200}, {47.6680, -122.4200}}, 10, 100, 20);
    ASSERT_GT(id, 0);
    QPoint onLeg, offLeg;
    ASSERT_TRUE(watch.chartPoint(47.6640, -122.4200, onLeg));
    ASSERT_TRUE(watch.chartPoint(47.6640, -122.4150, offLeg));
    const auto nameBox = [](QPoint mouse) { return QRect(mouse + QPoint(10, -8), QSize(40, 10)); };

    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnPickRt")));
    QWidget* canvas = watch.window().canvas();
    // The picture without a name: the mouse away from the leg.
    QTest::mouseMove(canvas, offLeg);
    ASSERT_TRUE(watch.waitUntil([&] { return !p.viewFlags().MainViewDrawn; }));
    const QImage away = watch.chartPicture();
    QTest::mouseMove(canvas, onLeg);
    QTest::mouseMove(canvas, offLeg);
    EXPECT_EQ(changedPixels(away, watch.chartPicture(), nameBox(offLeg)), 0) << "a name away from the route";
    // On the leg: the name box is drawn right of the mouse.
    QTest::mouseMove(canvas, onLeg);
    const QImage before = away;
    EXPECT_TRUE(watch.waitUntil([&] { return changedPixels(before, watch.chartPicture(), nameBox(onLeg)) >= 100; }))
        << "no name beside the mouse on the route";
}

// The past-track dialog's "Timemark": the track's points carry their local
// time as hhmm at the interval chosen (6 minutes), written right below the
// track of a ship heading east; the points between carry none, and with the
// box cleared no time is written.
TEST_F(WatchTest, TheTimemarkWritesTheTimeAtTheTrackPointsOfItsInterval)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    watch.ship = {47.6630, -122.4400, 90.0, 6.0, 90.0, 12.0};
    IForm* dialog = watch.window().forms().existing(QStringLiteral("TrackDlg"));
    ASSERT_TRUE(dialog);
    auto* timemark = dialog->widget()->findChild<QAbstractButton*>(QStringLiteral("ckShowMark"));
    ASSERT_TRUE(timemark);
    EXPECT_EQ(timemark->text(), QStringLiteral("Timemark"));
    const auto setTimemark = [&](bool on) {
        dialog->setFormVisible(true);
        if (timemark->isChecked() != on) timemark->click();
        dialog->setFormVisible(false);
    };
    setTimemark(true);
    p.settings().trk_mark1 = 0;  // "6 m."

    // Sailing past 12:06 local time.
    const core::SetupRec& s = p.settings();
    const int zone = bridge::ProgramZoneMinutes(s);
    const auto firstPointOfMinute = [&](int minuteOfDay) -> const core::TrackRingEntry* {
        const core::TrackRingEntry* found = nullptr;
        for (const core::TrackRingEntry& e : s.SecondaryTrackRing) {
            if (e.lat == 0) continue;
            const std::int64_t local = std::int64_t(e.time) + zone * 60;
            if ((local / 60) % 1440 != minuteOfDay) continue;
            if (!found || e.time < found->time) found = &e;
        }
        return found;
    };
    const int start = int(((watch_test::kWatchStartUtc + zone * 60) / 60) % 1440);
    const int labelled = (start / 6 + 1) * 6, between = labelled - 3;
    ASSERT_TRUE(watch.sailUntil([&] { return firstPointOfMinute(labelled) != nullptr; }, 8 * 60))
        << "no track point at the labelled minute";
    watch.sail(2);
    const core::TrackRingEntry* at6 = firstPointOfMinute(labelled);
    const core::TrackRingEntry* at3 = firstPointOfMinute(between);
    ASSERT_TRUE(at6 && at3);
    const auto labelArea = [&](const core::TrackRingEntry& e) {
        QPointF s;
        const bool ok = p.mainView()->GeoToScreen(core::GeoPoint{e.lon, e.lat}, s);
        return ok ? QRect(s.toPoint() + QPoint(5, 4), QSize(26, 10)) : QRect();
    };

    p.requests().ChartRedrawReq = true;
    ASSERT_TRUE(watch.waitUntil([&] { return !p.requests().ChartRedrawReq && !p.viewFlags().MainViewDrawn; }));
    mainwindow_test::settle();
    const QImage with = watch.chartPicture();
    const QRect area6 = labelArea(*at6), area3 = labelArea(*at3);
    ASSERT_FALSE(area6.isEmpty() || area3.isEmpty());
    ASSERT_TRUE(with.rect().contains(area6)) << "the labelled point is off the chart";
    setTimemark(false);
    ASSERT_TRUE(watch.waitUntil([&] { return changedPixels(with, watch.chartPicture(), area6) >= 15; }))
        << "no time written at the " << labelled / 60 << ":" << labelled % 60 << " point";
    const QImage without = watch.chartPicture();
    EXPECT_EQ(changedPixels(with, without, area3), 0) << "a time written between the marks";
}

// The search dialog's "QRS": the grid of 11 x 16 cells of 1 NM is drawn
// from the chart's centre, heading south, with its cells to port (east);
// the button again takes it away.
TEST_F(WatchTest, TheQrsSearchGridIsDrawnFromTheChartCentreWhileItsButtonIsDown)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnSar")));
    IForm* form = watch.window().forms().existing(QStringLiteral("SarDlg"));
    ASSERT_TRUE(form && form->formVisible());
    QWidget* dialog = form->widget();
    QAbstractButton* qrsType = nullptr;
    for (auto* b : dialog->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("QRS")) qrsType = b;
    ASSERT_TRUE(qrsType);
    auto* qrs = dialog->findChild<QAbstractButton*>(QStringLiteral("btnQrs"));
    auto* line = dialog->findChild<QAbstractButton*>(QStringLiteral("btnLine"));
    ASSERT_TRUE(qrs && line);
    EXPECT_FALSE(qrs->isVisible());
    qrsType->click();
    EXPECT_TRUE(qrs->isVisible());
    EXPECT_FALSE(line->isVisible());

    QWidget* canvas = watch.window().canvas();
    const QPoint origin(canvas->width() / 2, canvas->height() / 2);
    const int cell = int(p.PixelsPerNm());
    ASSERT_GT(cell, 12);
    const QRgb colour25 = p.colours().symbols().colour(25).rgb();
    const int reach = std::min(cell - 4, 40);
    // The first line along the course runs down from the origin; the first
    // line across runs right from it.
    // Beyond the own ship's symbol, which the chart keeps at its centre.
    const QRect along(origin.x() - 2, origin.y() + cell - reach - 2, 5, reach);
    const QRect across(origin.x() + cell - reach - 2, origin.y() - 2, reach, 5);
    const QImage before = watch.chartPicture();
    const int alongBefore = pixelsOf(before, along, colour25), acrossBefore = pixelsOf(before, across, colour25);

    QTest::mouseClick(qrs, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible()) << "the dialog stays after QRS";
    EXPECT_TRUE(watch.waitUntil([&] {
        const QImage shown = watch.chartPicture();
        // The own ship at the centre may cover a part of each line.
        return pixelsOf(shown, along, colour25) >= alongBefore + reach &&
            pixelsOf(shown, across, colour25) >= acrossBefore + reach;
    })) << "no grid lines from the chart centre";
    // Right of the origin's column, in the first cell, only its number;
    // left of it (starboard for a southward course) nothing.
    const QImage shown = watch.chartPicture();
    EXPECT_EQ(changedPixels(before, shown, QRect(origin.x() - cell + 4, origin.y() + 4, cell - 8, cell - 8)), 0);

    // The button again: the grid goes.
    form->setFormVisible(true);
    ASSERT_TRUE(qrs->isVisible());
    QTest::mouseClick(qrs, Qt::LeftButton);
    EXPECT_TRUE(watch.waitUntil([&] {
        const QImage now = watch.chartPicture();
        return pixelsOf(now, along, colour25) <= alongBefore && pixelsOf(now, across, colour25) <= acrossBefore;
    })) << "the grid stays";
}

// Near the chart's edges the pointer shows the pan cursor of that edge; a
// click there centres the chart on the clicked point instead of zooming,
// and the chart stops following the ship.
TEST_F(WatchTest, AClickUnderAnEdgeCursorPansTheChart)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    QWidget* canvas = watch.window().canvas();
    const double scale = watch.scale();
    struct Case {
        const char* edge;
        QPoint at;
        Qt::CursorShape shape;
    };
    const int w = canvas->width(), h = canvas->height();
    const Case cases[] = {
        {"east", {w - 6, h / 2}, Qt::SizeHorCursor},
        {"north", {w / 2, 6}, Qt::SizeVerCursor},
        {"south-west corner", {6, h - 6}, Qt::SizeBDiagCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        // Away from the edge first: no pan cursor.
        QTest::mouseMove(canvas, QPoint(w / 2 + 30, h / 2 + 30));
        ASSERT_TRUE(watch.waitUntil([&] { return canvas->cursor().shape() != c.shape; }));
        QTest::mouseMove(canvas, c.at);
        ASSERT_TRUE(watch.waitUntil([&] { return canvas->cursor().shape() == c.shape; }))
            << "cursor " << canvas->cursor().shape();
        core::GeoPoint clicked;
        ASSERT_TRUE(p.mainView()->ScreenToGeo(QPointF(c.at), clicked));
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, c.at);
        mainwindow_test::settle(2);
        // The clicked point is now at the chart's centre, at the same scale.
        EXPECT_TRUE(watch.waitUntil([&] {
            QPointF now;
            return p.mainView()->GeoToScreen(clicked, now) && std::abs(now.x() - w / 2.0) < 3 &&
                std::abs(now.y() - h / 2.0) < 3;
        })) << "the chart is not centred on the clicked point";
        EXPECT_DOUBLE_EQ(watch.scale(), scale) << "the click zoomed";
        auto* autoButton = watch.button(QStringLiteral("AutoBtn"));
        ASSERT_TRUE(autoButton);
        EXPECT_FALSE(autoButton->isChecked()) << "the chart still follows the ship";
    }
}

// Ctrl+Alt+Shift+T enters the screen test: the chart takes the whole
// window; the letters A to E fill the chart area black with a square in
// black or a test colour (entries 38, 39, 40, 45); a digit hides the test
// panel; Escape leaves the test with the panels back.
TEST_F(WatchTest, TheScreenTestShowsItsColourSquaresAndEscapeLeavesIt)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    QWidget* canvas = watch.window().canvas();
    // The main window has the keyboard, the chart the focus.
    watch.window().activateWindow();
    canvas->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(watch.waitUntil([&] { return QApplication::focusWidget() == canvas; }, 5000)) << "no focus";
    auto* hide = watch.button(QStringLiteral("ckHide"));
    ASSERT_TRUE(hide);
    EXPECT_FALSE(hide->isChecked());
    QTest::keyClick(canvas, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    mainwindow_test::settle(2);
    EXPECT_TRUE(hide->isChecked()) << "the chart does not take the window";

    struct Case {
        Qt::Key key;
        int entry;  // -1: black
    };
    for (const Case& c : {Case{Qt::Key_B, 38}, Case{Qt::Key_C, 39}, Case{Qt::Key_E, 45}, Case{Qt::Key_A, -1}}) {
        SCOPED_TRACE(c.entry);
        QTest::keyClick(canvas, c.key);
        mainwindow_test::settle(2);
        auto* panel = watch.window().findChild<QWidget*>(QStringLiteral("pnScrTst"));
        ASSERT_TRUE(panel && panel->isVisible()) << "no test panel";
        const QImage shown = panel->grab().toImage();
        const QColor square = c.entry < 0 ? QColor(Qt::black) : p.colours().table().colour(c.entry);
        EXPECT_EQ(shown.pixelColor(800, 600).rgb(), square.rgb());
        EXPECT_EQ(shown.pixelColor(400, 200).rgb(), QColor(Qt::black).rgb());
    }
    // A digit: the panel goes, the chart moves to a test position.
    QTest::keyClick(canvas, Qt::Key_5);
    mainwindow_test::settle(2);
    auto* panel = watch.window().findChild<QWidget*>(QStringLiteral("pnScrTst"));
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isVisible());
    // Escape leaves the test: the tool bar's Hide box is cleared.
    QTest::keyClick(canvas, Qt::Key_Escape);
    mainwindow_test::settle(2);
    EXPECT_FALSE(hide->isChecked());
    EXPECT_TRUE(watch.window().findChild<QWidget*>(QStringLiteral("MainPanel"))->isVisible());
}

// A window opened by its button and closed by its title bar releases the
// button.
TEST_F(WatchTest, AWindowClosedByItsTitleBarReleasesItsButton)
{
    ASSERT_EQ(watch.start(), "");
    struct Case {
        const char* button;
        const char* form;
    };
    for (const Case& c : {Case{"CalcBtn", "MarCalc"}, Case{"ToolBtn", "ToolDlg"}, Case{"btnPosition", "PositionDlg"}}) {
        SCOPED_TRACE(c.button);
        QAbstractButton* button = watch.button(QString::fromLatin1(c.button));
        ASSERT_TRUE(button);
        if (!button->isChecked()) { ASSERT_TRUE(watch.clickButton(QString::fromLatin1(c.button))); }
        IForm* form = watch.window().forms().existing(QString::fromLatin1(c.form));
        ASSERT_TRUE(form && form->formVisible()) << "the button does not show its window";
        ASSERT_TRUE(button->isChecked());
        // The title bar's close: a close event to the window.
        ASSERT_TRUE(form->widget()->window()->close());
        mainwindow_test::settle(2);
        EXPECT_FALSE(form->formVisible());
        EXPECT_FALSE(button->isChecked()) << "the button stays down";
    }
}

// The main panel's "Hide": the chart takes the panel's width; "Std" brings
// the panel back.
TEST_F(WatchTest, TheMainPanelsHideGivesTheChartItsWidthAndStdBringsItBack)
{
    ASSERT_EQ(watch.start(), "");
    QWidget* canvas = watch.window().canvas();
    auto* mainPanel = watch.window().findChild<QWidget*>(QStringLiteral("MainPanel"));
    ASSERT_TRUE(mainPanel && mainPanel->isVisible());
    const int width = canvas->width();
    std::string standing;
    for (const auto& a : watch.program().alarmManager().entries())
        if (a.active) standing += std::to_string(a.code) + (a.acknowledged ? "a " : "u ");
    // A click on the box itself.
    QAbstractButton* hide = watch.button(QStringLiteral("ckHide2"));
    ASSERT_TRUE(hide && hide->isVisible());
    QTest::mouseClick(hide, Qt::LeftButton, Qt::NoModifier, QPoint(8, hide->height() / 2));
    mainwindow_test::settle(2);
    EXPECT_TRUE(watch.waitUntil([&] { return !mainPanel->isVisible() && canvas->width() > width; }))
        << "the main panel stays; alarms " << standing << " box " << watch.program().alarmBox().alarms() << " width "
        << width << " -> " << canvas->width();
    ASSERT_TRUE(watch.clickButton(QStringLiteral("StdBtn")));
    EXPECT_TRUE(watch.waitUntil([&] { return mainPanel->isVisible() && canvas->width() == width; }))
        << "Std does not bring the main panel back";
    EXPECT_FALSE(hide->isChecked());
}

// Escape ends the symbol tool while the main window has the keyboard, with
// the chart or a button of the symbol bar focused: a later click on the
// chart zooms and stores no symbol.
TEST_F(WatchTest, EscapeEndsTheSymbolToolSoALaterClickPlacesNoSymbol)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    QWidget* canvas = watch.window().canvas();
    const auto clickAt = [&](QPoint at) {
        QTest::mouseMove(canvas, at);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at);
        mainwindow_test::settle(2);
    };
    const auto barButton = [&]() -> QWidget* {
        auto* bar = watch.window().findChild<QWidget*>(QStringLiteral("SymbBar"));
        return bar ? bar->findChild<QAbstractButton*>() : nullptr;
    };
    struct Case {
        const char* focus;
        std::function<QWidget*()> widget;
    };
    const Case cases[] = {{"the chart", [&] { return canvas; }}, {"a symbol bar button", barButton}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        const QPoint centre(canvas->width() / 2, canvas->height() / 2);
        ASSERT_TRUE(watch.armSymbolTool());
        // One symbol placed while the tool is armed.
        const std::int64_t before = p.database()->headers().count();
        clickAt(centre + QPoint(60, -60));
        ASSERT_EQ(p.database()->headers().count(), before + 1) << "the armed tool placed no symbol";
        // The main window has the keyboard, the widget the focus.
        QWidget* to = c.widget();
        ASSERT_TRUE(to && to->isVisible());
        watch.window().activateWindow();
        to->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(watch.waitUntil([&] { return QApplication::focusWidget() == to; }, 5000)) << "no focus";
        QTest::keyClick(to, Qt::Key_Escape);
        mainwindow_test::settle(2);
        watch.sail(1);
        const std::int64_t placed = p.database()->headers().count();
        clickAt(centre + QPoint(-80, 50));
        watch.sail(1);
        EXPECT_EQ(p.database()->headers().count(), placed) << "a click after Escape stored a symbol";
    }
}

// Two minutes of a demo run on the watch's clock: the own past track is
// stored in the record database (a point at each minute change, stamped
// with the program's time) and drawn on the chart behind the ship.
TEST_F(WatchTest, ATwoMinuteDemoRunStoresAndDrawsThePastTrack)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    // The demo's ship: east at 8 kn.
    const std::int64_t from = bridge::ProgramNowUtc(p.clock());
    watch.sail(120);
    const std::int64_t to = bridge::ProgramNowUtc(p.clock());

    const core::SetupRec& s = p.settings();
    ASSERT_NE(s.track_id, 0) << "no past track is recorded";
    std::vector<records::DbPoint> points;
    for (int n = 1; n <= int(s.track_points); ++n) {
        records::DbPoint probe{};
        probe.objectId = s.track_id;
        probe.number = std::uint16_t(n);
        records::Bytes rec;
        if (p.database()->points().readExact(records::key::PointOfObject, records::toBytes(probe), rec) ==
            records::IsamOk)
            points.push_back(records::fromBytes<records::DbPoint>(rec));
    }
    ASSERT_GE(points.size(), 2u) << "two minute changes, " << s.track_points << " points counted";
    for (const records::DbPoint& pt : points) {
        EXPECT_GE(std::int64_t(pt.time), from - 5) << "stamped by the computer's clock, not the program's";
        EXPECT_LE(std::int64_t(pt.time), to + 5);
    }

    // Drawn: the track's colour (overlay colour 22) along the wake between
    // the first stored point and the ship, not on the water beside it.
    const core::GeoPoint first =
        core::geoPointFromDegrees(points.front().lat / 600000.0, points.front().lon / 600000.0);
    QPointF a, b;
    ASSERT_TRUE(p.mainView()->GeoToScreen(first, a));
    ASSERT_TRUE(p.mainView()->GeoToScreen(p.OwnPosNrm(), b));
    ASSERT_GT(b.x() - a.x(), 40.0) << "the ship has not moved east on the chart";
    // Clear of the ship's symbol.
    const QRect wake = QRect(QPoint(int(a.x()) - 2, int(a.y()) - 5), QPoint(int(b.x()) - 30, int(b.y()) + 5));
    const QRect beside = wake.translated(0, -20);
    const QImage shown = watch.chartPicture();
    const QRgb track = p.colours().symbols().colour(22).rgb();
    const auto count = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (shown.valid(x, y) && (shown.pixel(x, y) | 0xFF000000u) == (track | 0xFF000000u)) ++n;
        return n;
    };
    const int behind = count(wake);
    EXPECT_GE(behind, wake.width() / 2) << "the past track is not drawn behind the ship";
    EXPECT_LT(count(beside), behind / 4) << "the track's colour beside the wake as well";
}

// The marine calculator's "Pan" of "To": the chart leaves the ship for the
// position worked out from the ship (0.4 NM on 045), marks it with the cross
// and circle while the calculator shows, and the out-of-view count starts
// afresh; closed, the mark goes.
TEST_F(WatchTest, TheCalculatorsPanCentresTheChartOnItsPositionMarksItAndRestartsTheOutOfViewCount)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    watch.ship.sog = 0;
    watch.sail(2);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("CalcBtn")));
    auto* calculator = watch.window().findChild<QWidget*>(QStringLiteral("MarCalc"));
    ASSERT_TRUE(calculator && calculator->isVisible());
    const auto edit = [&](const char* name) { return calculator->findChild<QLineEdit*>(QString::fromLatin1(name)); };
    const auto type = [&](const char* name, const QString& text) {
        QLineEdit* e = edit(name);
        ASSERT_TRUE(e) << name;
        e->setText(text);
        emit e->textEdited(text);
    };
    type("edLoxDst", QStringLiteral("0.4"));
    type("edLoxBrg", QStringLiteral("045.0"));
    auto* calculate = calculator->findChild<QAbstractButton*>(QStringLiteral("btnCalcTo"));
    auto* pan = calculator->findChild<QAbstractButton*>(QStringLiteral("btnShowTo"));
    ASSERT_TRUE(calculate && pan);
    QTest::mouseClick(calculate, Qt::LeftButton);
    // The position "To" now shows, 0.4 NM north-east of the ship.
    const core::GeoPoint ship = p.OwnPosNrm();
    const double toLat = core::nrm2deg(ship.lat) + 0.4 / 60.0 * std::cos(M_PI / 4);
    const double toLon =
        core::nrm2deg(ship.lon) + 0.4 / 60.0 * std::sin(M_PI / 4) / std::cos(core::nrm2deg(ship.lat) * M_PI / 180);
    ASSERT_TRUE(edit("edToLat") && edit("edToLat")->text() != edit("edFromLat")->text()) << "no position To";

    // A count running from an earlier move of the chart.
    p.viewFlags().ShipOutOfViewSecs = 20;
    QTest::mouseClick(pan, Qt::LeftButton);
    // Started afresh (or already stopped by the new picture's report).
    EXPECT_LE(p.viewFlags().ShipOutOfViewSecs.load(), 0) << "the out-of-view count runs on";
    EXPECT_FALSE(p.toolbar().checked(bridge::ToolButton::Auto)) << "the chart still follows the ship";
    QWidget* canvas = watch.window().canvas();
    const QPoint centre(canvas->width() / 2, canvas->height() / 2);
    const QRgb colour0 = p.colours().table().colour(0).rgb();
    // The arms of the cross: both ends of each, beyond the circle.
    const auto crossAt = [&](const QImage& shown, QPoint at) {
        return pixelsOf(shown, QRect(at + QPoint(13, -1), at + QPoint(19, 1)), colour0) >= 5 &&
            pixelsOf(shown, QRect(at + QPoint(-19, -1), at + QPoint(-13, 1)), colour0) >= 5 &&
            pixelsOf(shown, QRect(at + QPoint(-1, 13), at + QPoint(1, 19)), colour0) >= 5 &&
            pixelsOf(shown, QRect(at + QPoint(-1, -19), at + QPoint(1, -13)), colour0) >= 5;
    };
    QPoint at;
    EXPECT_TRUE(watch.waitUntil([&] {
        return watch.chartPoint(toLat, toLon, at) && (at - centre).manhattanLength() <= 4 &&
            crossAt(watch.chartPicture(), at);
    })) << "no cross at the panned-to position in the chart's centre: "
        << at.x() << "," << at.y() << " centre " << centre.x() << "," << centre.y();

    // Closed: the mark goes.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("CalcBtn")));
    ASSERT_FALSE(calculator->isVisible());
    EXPECT_TRUE(watch.waitUntil([&] { return !crossAt(watch.chartPicture(), centre); }))
        << "the mark stays after the calculator closed";
}

// The past-track dialog's "Hide" takes the past track off the chart (the
// "Track" button comes up) and its "Show" puts it back (the button goes
// down); the track goes on being recorded meanwhile.
TEST_F(WatchTest, ThePastTrackDialogsHideAndShowSwitchThePastTrackOnTheChart)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    // The demo's ship: east at 8 kn; two minutes of track behind it.
    const core::GeoPoint start = p.OwnPosNrm();
    watch.sail(120);
    const QRgb track = p.colours().symbols().colour(22).rgb() | 0xFF000000u;
    // The track's colour along the wake from the start to the ship (clear
    // of the ship's symbol), as shown.
    const auto wakeInk = [&] {
        QPointF a, b;
        if (!p.mainView()->GeoToScreen(start, a) || !p.mainView()->GeoToScreen(p.OwnPosNrm(), b)) return -1;
        const QRect wake(QPoint(int(a.x()) + 2, int(b.y()) - 5), QPoint(int(b.x()) - 30, int(b.y()) + 5));
        const QImage shown = watch.chartPicture();
        int n = 0;
        for (int y = wake.top(); y <= wake.bottom(); ++y)
            for (int x = wake.left(); x <= wake.right(); ++x)
                if (shown.valid(x, y) && (shown.pixel(x, y) | 0xFF000000u) == track) ++n;
        return n;
    };
    QPointF from, now;
    ASSERT_TRUE(p.mainView()->GeoToScreen(start, from) && p.mainView()->GeoToScreen(p.OwnPosNrm(), now));
    const int length = int(now.x() - from.x()) - 32;
    ASSERT_GT(length, 30) << "the ship has not moved east on the chart";
    ASSERT_TRUE(p.toolbar().checked(bridge::ToolButton::Track));
    ASSERT_GE(wakeInk(), length / 2) << "the past track is not drawn";

    IForm* form = watch.window().forms().existing(QStringLiteral("TrackDlg"));
    ASSERT_TRUE(form);
    const auto press = [&](const char* name) {
        if (!watch.clickButton(QStringLiteral("TrackBtn")) || !form->widget()->isVisible()) return false;
        auto* b = form->widget()->findChild<QAbstractButton*>(QString::fromLatin1(name));
        if (!b || !b->isVisible()) return false;
        QTest::mouseClick(b, Qt::LeftButton);
        mainwindow_test::settle(2);
        return !form->widget()->isVisible();
    };
    ASSERT_TRUE(press("btnHide"));
    EXPECT_FALSE(p.toolbar().checked(bridge::ToolButton::Track));
    EXPECT_FALSE(watch.button(QStringLiteral("TrackBtn"))->isChecked());
    EXPECT_TRUE(watch.sailUntil([&] { return wakeInk() < 3; }, 5)) << "still drawn after Hide: " << wakeInk();
    // Hidden, it stays hidden as the ship sails on.
    watch.sail(3);
    EXPECT_LT(wakeInk(), 3);

    ASSERT_TRUE(press("btnShow"));
    EXPECT_TRUE(p.toolbar().checked(bridge::ToolButton::Track));
    EXPECT_TRUE(watch.button(QStringLiteral("TrackBtn"))->isChecked());
    EXPECT_TRUE(watch.sailUntil([&] { return wakeInk() >= length / 2; }, 5)) << "not drawn after Show: " << wakeInk();
}
