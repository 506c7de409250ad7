// Texts and panels the navigator looks for: the date and time on the main
// panel, the key help of F1, a click on the own-ship panel that turns Auto on
// again, the waypoint panel's course arrow and cross-track bar, the route
// bar's danger button, the waypoint table stepped by the mouse wheel, a
// dataset of the chart library shown on the chart, and the picked lights let
// go at a band change.
#include "mainwindow/watch/watch.h"
#include "mainwindow/watch/demo_cells.h"

#include "bridge/presentation/chart_lights_runtime.h"
#include "bridge/routes/route_runtime.h"
#include "catalogue/chart_library.h"
#include "catalogue/forms/chart_library_window.h"
#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/s57_import.h"
#include "mainwindow/bars/main_toolbar.h"
#include "mainwindow/dialogs/object_inspector.h"
#include "mainwindow/dialogs/waypoint_editor_dialog.h"
#include "platform/registry_store.h"
#include "tools/demochart/cell_writer.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>

using watch_test::WatchTest;

namespace {

// Pixels of an image within `tolerance` of a colour, in a rectangle (the
// whole image when empty).
int pixelsNear(const QImage& image, const QColor& colour, int tolerance = 24, QRect area = {})
{
    if (area.isEmpty()) area = image.rect();
    area &= image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

QImage picture(QWidget* w)
{
    w->repaint();
    return w->grab().toImage();
}

}  // namespace

// The main panel shows the local date and time (the program's time zone,
// here +2 h); the label follows the clock into the next minute.
TEST_F(WatchTest, TheMainPanelShowsTheLocalDateAndTimeAndFollowsTheClock)
{
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\ntime_zone=12\n";
    ASSERT_EQ(watch.startStill(options), "");
    auto* label = watch.window().findChild<QLabel*>(QStringLiteral("TimeLabel"));
    ASSERT_TRUE(label);
    watch.sail(1);
    EXPECT_TRUE(label->isVisible());
    // 1 December 2026 12:00 UTC, two hours on.
    EXPECT_EQ(label->text(), QStringLiteral("01.12.26  14:00"));
    // Written on the panel: text pixels in the label's own colour.
    const QImage shown = picture(label);
    EXPECT_GT(pixelsNear(shown, label->palette().color(QPalette::WindowText), 60), 30);

    // To the next minute and over midnight into the next day.
    watch.rig.clock.advance(std::chrono::seconds(55));
    EXPECT_TRUE(watch.sailUntil([&] { return label->text() == QStringLiteral("01.12.26  14:01"); }, 8))
        << label->text().toStdString();
    watch.rig.clock.advance(std::chrono::hours(10));
    watch.sail(1);
    EXPECT_EQ(label->text(), QStringLiteral("02.12.26  00:01"));
}

// The depth's row: its value in the column of the other readouts, and the
// mouse over it reaches the depth panel, which carries the depth's hint.
TEST_F(WatchTest, TheDepthLinesUpWithTheOtherReadoutsAndItsPanelTakesTheMouse)
{
    ASSERT_EQ(watch.startStill(), "");
    watch.sail(1);
    QWidget* panel = watch.window().findChild<QWidget*>(QStringLiteral("GpsPanel"));
    ASSERT_TRUE(panel);
    const auto left = [&](const char* name) {
        auto* l = panel->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->mapTo(panel, QPoint(0, 0)).x() : -1;
    };
    ASSERT_GE(left("txSTW"), 0);
    EXPECT_EQ(left("txDpt"), left("txSTW")) << "the depth's value is out of the readouts' column";
    EXPECT_EQ(left("txDpt"), left("txLat"));
    auto* depth = panel->findChild<QLabel*>(QStringLiteral("txDpt"));
    ASSERT_TRUE(depth);
    QWidget* under = panel->childAt(depth->mapTo(panel, depth->rect().center()));
    ASSERT_TRUE(under);
    EXPECT_EQ(under->objectName(), QStringLiteral("DepthPanel"));
}

// F1 opens the key help over the top left of the chart, in front, with the
// language file's lines; F1 again and Escape close it.
TEST_F(WatchTest, FOneShowsTheKeyHelpWithTheLanguageFilesLines)
{
    ASSERT_EQ(watch.startStill(), "");
    auto* help = watch.window().findChild<QWidget*>(QStringLiteral("F1Panel"));
    ASSERT_TRUE(help);
    EXPECT_FALSE(help->isVisible());
    watch.press(Qt::Key_F1);
    ASSERT_TRUE(help->isVisible());
    EXPECT_EQ(help->mapToGlobal(QPoint(0, 0)) - watch.window().mapToGlobal(QPoint(0, 0)), QPoint(0, 34));
    EXPECT_EQ(help->height(), 697);
    // A window of its own over the main window; that it opens in front of
    // the forms is seen under a window manager (the placement watch).
    EXPECT_TRUE(help->isWindow());
    auto* box = help->findChild<QGroupBox*>(QStringLiteral("gbF1"));
    auto* lines = help->findChild<QListWidget*>(QStringLiteral("F1Text"));
    ASSERT_TRUE(box && lines);
    EXPECT_EQ(box->title(), QStringLiteral("Keys"));
    ASSERT_EQ(lines->count(), 42);
    EXPECT_EQ(lines->item(0)->text(), QStringLiteral("F1        Show or hide this list"));
    // The wheel never zooms the chart, and the list does not say it does.
    for (int i = 0; i < lines->count(); ++i) {
        const QString line = lines->item(i)->text();
        const bool saysWheelZooms = line.contains(QStringLiteral("wheel"), Qt::CaseInsensitive) &&
            line.contains(QStringLiteral("zoom"), Qt::CaseInsensitive);
        EXPECT_FALSE(saysWheelZooms) << line.toStdString();
    }
    const double scale = watch.scale();
    const QPoint middle = watch.window().canvas()->rect().center();
    QWheelEvent wheel(middle, watch.window().canvas()->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(watch.window().canvas(), &wheel);
    watch.sail(1);
    EXPECT_EQ(watch.scale(), scale) << "the wheel zoomed the chart";
    // The lines are drawn, top to bottom: the last one within the panel.
    EXPECT_TRUE(lines->viewport()->rect().contains(lines->visualItemRect(lines->item(41))))
        << "the last help line is cut off";

    watch.press(Qt::Key_F1);
    EXPECT_FALSE(help->isVisible());
    watch.press(Qt::Key_F1);
    ASSERT_TRUE(help->isVisible());
    watch.press(Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());
}

// A click on the own-ship panel (its position readout) turns Auto on again
// when the ship makes way above 1 kn; drifting at 0.5 kn it leaves Auto off.
TEST_F(WatchTest, AClickOnTheOwnShipPanelTurnsAutoOnWhenTheShipMakesWay)
{
    ASSERT_EQ(watch.start(), "");
    QAbstractButton* autoButton = watch.button(QStringLiteral("AutoBtn"));
    auto* lat = watch.window().findChild<QLabel*>(QStringLiteral("txLat"));
    ASSERT_TRUE(autoButton && lat);
    struct Case {
        double sog;
        bool autoOn;
    };
    for (const Case c : {Case{0.5, false}, Case{8.0, true}}) {
        SCOPED_TRACE(c.sog);
        watch.ship.sog = c.sog;
        watch.sail(2);
        if (autoButton->isChecked()) { ASSERT_TRUE(watch.clickButton(QStringLiteral("AutoBtn"))); }
        watch.sail(1);
        ASSERT_FALSE(autoButton->isChecked());
        QTest::mouseClick(lat, Qt::LeftButton);
        mainwindow_test::settle(2);
        watch.sail(1);
        EXPECT_EQ(autoButton->isChecked(), c.autoOn);
        EXPECT_EQ(watch.program().autoOn(), c.autoOn);
    }
}

namespace {

// A straight leg east along 47.6630 N in the harbour, with a lane of 0.1 NM.
constexpr double kLegLat = 47.6630;
const std::vector<std::pair<double, double>> kEastLeg = {
    {kLegLat, -122.4350}, {kLegLat, -122.4000}, {kLegLat, -122.3900}};

}  // namespace

// The waypoint panel's cross-track bar: a ship to port of the leg (north of
// an eastward leg, a positive error) gets a bar from the middle to the left
// in overlay colour 0, half its half width at half the lane; to starboard to
// the right in colour 2.  The course arrow stands upright while the ship's
// course is the course to steer and points to the side the ship turned off.
TEST_F(WatchTest, TheWaypointPanelShowsTheCrossTrackBarAndTheCourseArrow)
{
    ASSERT_EQ(watch.startStill(), "");
    bridge::MainProgram& p = watch.program();
    const bridge::OverlayColourTable& colours = p.colours().table();

    struct Case {
        const char* what;
        double offsetLat;  // from the leg, degrees (0.0008 = 0.048 NM, half the lane)
        bool left;         // the bar lies left of the middle
        int colourEntry;
    };
    const Case cases[] = {{"to port of the leg", +0.0008, true, 0}, {"to starboard of the leg", -0.0008, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watch.ship.lat = kLegLat + c.offsetLat;
        watch.ship.lon = -122.4200;
        watch.ship.cog = watch.ship.heading = 90.0;
        watch.sail(2);
        const std::int32_t id = p.routes().storeNewRoute(QString::fromLatin1(c.what), kEastLeg, 10, 100, 20);
        ASSERT_GT(id, 0);
        ASSERT_TRUE(p.routes().monitorStoredRoute(id));
        ASSERT_TRUE(watch.sailUntil([&] { return p.routes().monitoring(); }, 5));
        watch.sail(3);
        auto* bar = watch.window().findChild<QWidget*>(QStringLiteral("paintXTE"));
        ASSERT_TRUE(bar && bar->isVisible());
        const QImage shown = picture(bar);
        const int half = shown.width() / 2;
        const QColor colour = colours.colour(c.colourEntry);
        // A quarter of the half width out on each side, in the middle row.
        const QRect leftQuarter(half - half / 4 - 2, shown.height() / 2 - 1, 4, 2);
        const QRect rightQuarter(half + half / 4 - 2, shown.height() / 2 - 1, 4, 2);
        EXPECT_EQ(pixelsNear(shown, colour, 8, c.left ? leftQuarter : rightQuarter), 8) << "no bar on the ship's side";
        EXPECT_EQ(pixelsNear(shown, colour, 8, c.left ? rightQuarter : leftQuarter), 0) << "a bar on the other side";
        // Not beyond the error's share of the lane (about half of the half width).
        const QRect outer(c.left ? 2 : shown.width() - 6, shown.height() / 2 - 1, 4, 2);
        EXPECT_EQ(pixelsNear(shown, colour, 8, outer), 0) << "the bar runs to the end";
        watch.rig.boxes.answers.push_back(bridge::BoxAnswer::Yes);
        p.routes().stopRoute({});
        ASSERT_TRUE(p.routes().monitoring());  // the question stands
        ASSERT_TRUE(watch.rig.waitFor([&] { return !p.routes().monitoring(); }));
        watch.sail(1);
    }

    // The course arrow: upright on the course to steer, pointing right when
    // the ship's course lies 90 degrees to starboard of it.
    watch.ship.lat = kLegLat;
    watch.ship.lon = -122.4200;
    watch.ship.cog = watch.ship.heading = 90.0;
    watch.sail(2);
    const std::int32_t id = p.routes().storeNewRoute(QStringLiteral("Arrow"), kEastLeg, 10, 100, 20);
    ASSERT_TRUE(p.routes().monitorStoredRoute(id));
    ASSERT_TRUE(watch.sailUntil([&] { return p.routes().monitoring(); }, 5));
    watch.sail(3);
    auto* arrow = watch.window().findChild<QWidget*>(QStringLiteral("PaintCrs"));
    ASSERT_TRUE(arrow && arrow->isVisible());
    const QColor ink = arrow->palette().color(QPalette::WindowText);
    const QRect top(19, 4, 6, 6), right(34, 19, 6, 6);
    QImage shown = picture(arrow);
    EXPECT_GT(pixelsNear(shown, ink, 40, top), 10) << "the arrow does not point up";
    EXPECT_EQ(pixelsNear(shown, ink, 40, right), 0);
    watch.ship.cog = watch.ship.heading = 180.0;
    watch.sail(3);
    shown = picture(arrow);
    EXPECT_GT(pixelsNear(shown, ink, 40, right), 10) << "the arrow does not point right";
    EXPECT_EQ(pixelsNear(shown, ink, 40, top), 0);
}

// The route bar's "Dangers" button shows whether the shown route's check
// found dangers: a route over the shore gets the warning image in the alarm
// colour; the second slot, without a route, shows none.
TEST_F(WatchTest, TheDangersButtonShowsWhetherTheRouteCheckFoundDangers)
{
    constexpr double kLat = 47.6750, kLon = -122.4100;
    ASSERT_EQ(watch.startStill(), "");
    bridge::MainProgram& p = watch.program();
    watch.ship.lat = kLat;
    watch.ship.lon = kLon;
    watch.ship.cog = watch.ship.heading = 270.0;
    watch.sail(2);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    watch.sail(1);
    auto* dangers = watch.window().findChild<QToolButton*>(QStringLiteral("btnRtDng"));
    ASSERT_TRUE(dangers && dangers->isVisible());
    const QColor alarm = p.colours().table().colour(9);
    const auto alarmPixels = [&] { return pixelsNear(picture(dangers), alarm, 30); };
    EXPECT_LT(alarmPixels(), 5) << "dangers shown before any check";

    const std::int32_t id = p.routes().storeNewRoute(QStringLiteral("Over the shore"),
                                                     {{kLat, kLon}, {kLat, -122.3800}, {kLat, -122.3700}}, 10, 100, 20);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(p.routes().monitorStoredRoute(id));
    ASSERT_TRUE(watch.sailUntil([&] { return p.routes().checkStatus(1).reported; }, 30)) << "the route is not checked";
    ASSERT_FALSE(p.routes().checkStatus(1).dangers.empty());
    watch.sail(1);
    if (!dangers->isVisible()) {
        ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
        watch.sail(1);
    }
    EXPECT_GT(alarmPixels(), 40) << "the check's dangers are not shown on the button";

    // The second slot shown: no route, no dangers.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnR2")));
    watch.sail(1);
    EXPECT_LT(alarmPixels(), 5) << "the empty second slot shows dangers";
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnR1")));
    watch.sail(1);
    EXPECT_GT(alarmPixels(), 40);
}

namespace {

// The mouse wheel turned one notch over a cell of a table.
void wheel(QTableWidget& grid, int row, int column, bool up)
{
    const QPoint at = grid.visualRect(grid.model()->index(row, column)).center();
    QWheelEvent event(at, grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &event);
    mainwindow_test::settle(2);
}

// A route of that name along the east leg stored, monitored and its
// waypoint list opened from the route bar, as the navigator opens it.
::testing::AssertionResult openWaypointList(watch_test::Watch& watch, const QString& name,
                                            dialogs::WaypointEditorDialog*& editor)
{
    bridge::MainProgram& p = watch.program();
    const std::int32_t id = p.routes().storeNewRoute(name, kEastLeg, 10, 100, 20);
    if (!p.routes().monitorStoredRoute(id)) return ::testing::AssertionFailure() << "the route is not monitored";
    if (!watch.sailUntil([&] { return p.routes().monitoring(); }, 5))
        return ::testing::AssertionFailure() << "the route's monitoring does not begin";
    if (!watch.clickButton(QStringLiteral("RouteBtn"))) return ::testing::AssertionFailure() << "no route button";
    watch.sail(1);
    if (!watch.clickButton(QStringLiteral("btnCalcRt"))) return ::testing::AssertionFailure() << "no WP list button";
    watch.sail(1);
    editor = watch.window().findChild<dialogs::WaypointEditorDialog*>();
    if (!editor || !editor->isVisible()) return ::testing::AssertionFailure() << "no waypoint list shown";
    return ::testing::AssertionSuccess();
}

}  // namespace

// The waypoint table: the wheel over the chosen cell steps the speed by
// 0.1 kn, the lane by 0.01 NM and the delay by a minute; the route takes the
// value.  Down stops at 0.
TEST_F(WatchTest, TheMouseWheelStepsTheWaypointTablesCurrentCell)
{
    ASSERT_EQ(watch.startStill(), "");
    bridge::MainProgram& p = watch.program();
    dialogs::WaypointEditorDialog* editor = nullptr;
    ASSERT_TRUE(openWaypointList(watch, QStringLiteral("Wheel"), editor));
    QTableWidget& grid = editor->grid();
    const auto cell = [&](int column) { return grid.item(0, column)->text(); };

    struct Case {
        int column;
        bool up;
        int notches;
        const char* shown;
    };
    const Case cases[] = {
        {routes::ColSpeed, true, 1, "10.1 kt"}, {routes::ColSpeed, false, 3, "9.8 kt"},
        {routes::ColLane, true, 2, "0.12 NM"},  {routes::ColDelay, true, 2, "2 m."},
        {routes::ColDelay, false, 5, "---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const QRect cellRect = grid.visualRect(grid.model()->index(0, c.column));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cellRect.center());
        mainwindow_test::settle(2);
        ASSERT_EQ(grid.currentColumn(), c.column);
        for (int i = 0; i < c.notches; ++i) wheel(grid, 0, c.column, c.up);
        watch.sail(1);
        EXPECT_EQ(cell(c.column), QString::fromLatin1(c.shown));
    }
    const routes::WP_typ& first = p.routes().route1().Wp[0];
    EXPECT_EQ(first.Speed10, 98);
    EXPECT_EQ(first.Lane100, 12);
    EXPECT_EQ(first.Delay, 0);
}

// The route monitored and its WP list open, the route is left: the list's
// rows go, and so does the route's name and totals from its title.
TEST_F(WatchTest, TheWaypointListsTitleTellsWhatItsTableShowsAfterTheRouteIsLeft)
{
    ASSERT_EQ(watch.startStill(), "");
    bridge::MainProgram& p = watch.program();
    dialogs::WaypointEditorDialog* editor = nullptr;
    ASSERT_TRUE(openWaypointList(watch, QStringLiteral("Karsholm approach"), editor));
    EXPECT_TRUE(editor->windowTitle().startsWith(QStringLiteral("Karsholm approach")))
        << editor->windowTitle().toStdString();
    EXPECT_GT(editor->grid().rowCount(), 0);
    // Left: the mariner agrees to stop monitoring.
    watch.rig.boxes.answers.push_back(bridge::BoxAnswer::Yes);
    p.routes().stopRoute({});
    ASSERT_TRUE(watch.rig.waitFor([&] { return !p.routes().monitoring(); }));
    watch.sail(2);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->grid().rowCount(), 0);
    EXPECT_EQ(editor->windowTitle().toStdString(), "WP list");
}

namespace {

using watch_test::addCell;

// Open water just west of the demo harbour cell, and a landmark of the same
// cell standing further west, outside the water it covers.
constexpr double kWestWest = -122.4580, kWestEast = -122.4405, kWestSouth = 47.6480, kWestNorth = 47.6780;

demochart::Chart westCellWithAStrayMark()
{
    demochart::Chart chart = watch_test::openWaterCell("VD5WEST3", kWestWest, kWestSouth, kWestEast, kWestNorth);
    demochart::Feature mark;
    mark.acronym = "LNDMRK";
    mark.primitive = demochart::Primitive::Point;
    mark.attributes = {{"CATLMK", "17"}};
    mark.point = {kWestWest - 0.0400, (kWestSouth + kWestNorth) / 2};
    chart.add(std::move(mark));
    return chart;
}

}  // namespace

// A dataset double-clicked in the chart library: Auto is released and the
// chart shows the dataset's covered water at its compilation scale, centred
// on it (a mark of the cell outside its coverage does not pull the centre).
TEST_F(WatchTest, ADatasetDoubleClickedInTheChartLibraryIsShownOnTheChart)
{
    watch_test::WatchOptions options;
    std::string error;
    options.atConstruction = [&](bridge::MainProgram&) {
        ASSERT_TRUE(addCell(watch.root(), westCellWithAStrayMark(), demochart::CellOptions{}, error)) << error;
    };
    ASSERT_EQ(watch.startStill(options), "");
    bridge::MainProgram& p = watch.program();
    QAbstractButton* autoButton = watch.button(QStringLiteral("AutoBtn"));
    ASSERT_TRUE(autoButton && autoButton->isChecked());

    auto* setup = watch.window().findChild<QComboBox*>(QStringLiteral("cmbSetup"));
    ASSERT_TRUE(setup);
    setup->setCurrentIndex(1);  // the chart library
    emit setup->activated(1);
    mainwindow_test::settle(2);
    auto* library = watch.window().findChild<catalogue::ChartLibraryWindow*>(QStringLiteral("FormCC"));
    ASSERT_TRUE(library && library->isVisible());
    QTreeWidget& tree = *library->VirtualTreeDatasets;
    QTreeWidgetItem* node = nullptr;
    ASSERT_TRUE(watch.waitUntil(
        [&] {
            if (library->backEnd()->running()) return false;
            for (int i = 0; i < tree.topLevelItemCount() && !node; ++i)
                for (int k = 0; k < tree.topLevelItem(i)->childCount(); ++k) {
                    const auto id = catalogue::ChartLibraryWindow::nodeDataset(tree.topLevelItem(i)->child(k));
                    if (id && id->datasetName() == "VD5WEST3") node = tree.topLevelItem(i)->child(k);
                }
            return node != nullptr;
        },
        30000))
        << "the new cell is not listed in the library";
    tree.scrollToItem(node);
    const QPoint at = tree.visualItemRect(node).center();
    // A double click as the mouse makes it: press and release, then the
    // second press (the double click) and its release.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    mainwindow_test::settle(2);
    watch.sail(1);

    EXPECT_FALSE(autoButton->isChecked()) << "Auto stays on";
    EXPECT_NEAR(watch.scale(), 20000.0, 1.0);
    QWidget* canvas = watch.window().canvas();
    ASSERT_TRUE(watch.waitUntil([&] { return bridge_test::ProgramRig::chartTaken(p); }));
    core::GeoPoint centre{};
    ASSERT_TRUE(p.mainView()->ScreenToGeo(QPointF(canvas->width() / 2.0, canvas->height() / 2.0), centre));
    EXPECT_NEAR(core::nrm2deg(centre.lat), (kWestSouth + kWestNorth) / 2, 0.0005);
    EXPECT_NEAR(core::nrm2deg(centre.lon), (kWestWest + kWestEast) / 2, 0.0005)
        << "the chart is not centred on the dataset's water";
}

// A light picked in one usage band is let go when the band changes: with a
// coastal cell over the demo harbour, a light picked in the harbour band
// draws its range and limits; the coastal band and back, and it is drawn as
// before the pick.
TEST_F(WatchTest, ABandChangeLetsThePickedLightsGo)
{
    watch_test::WatchOptions options;
    std::string error;
    // The ship lies in the approach, the sector light on the point ahead
    // on the chart at the harbour band's scale.
    watch.ship.lat = 47.6660;
    watch.ship.lon = -122.4050;
    options.atConstruction = [&](bridge::MainProgram&) {
        demochart::CellOptions coastal;
        coastal.intendedUsage = 3;
        coastal.compilationScale = 90000;
        ASSERT_TRUE(addCell(watch.root(), watch_test::openWaterCell("VD3COAS1", -122.60, 47.55, -122.20, 47.80),
                            coastal, error))
            << error;
    };
    ASSERT_EQ(watch.startStill(options), "");
    bridge::MainProgram& p = watch.program();
    bridge::ChartLightsRuntime& lights = p.chartLights();
    auto* layers = watch.window().findChild<QListWidget*>(QStringLiteral("cklChart"));
    ASSERT_NE(layers, nullptr);
    layers->item(11)->setCheckState(Qt::Checked);
    const auto settled = [&] { return watch.waitUntil([&] { return bridge_test::ProgramRig::chartTaken(p); }); };
    const auto band = [&](const char* button) {
        // The band buttons follow the chart's data once its scene is drawn.
        watch.waitUntil([&] {
            QAbstractButton* b = watch.button(QString::fromLatin1(button));
            return b && b->isVisible() && b->isEnabled();
        });
        ASSERT_TRUE(watch.clickButton(QString::fromLatin1(button))) << button << " cannot be pressed";
        watch.sail(2);
        ASSERT_TRUE(settled());
        watch.sail(1);
    };
    band("Fbtn");
    ASSERT_TRUE(watch.waitUntil([&] { return !lights.lights().table().empty(); })) << "no lights shown";
    // A sector light well inside the chart.
    QPoint light;
    const QRect inner = watch.window().canvas()->rect().adjusted(80, 80, -80, -80);
    for (const bridge::ChartLightRecord& l : lights.lights().table())
        if (!l.allRound() && inner.contains(QPoint(l.x, l.y))) {
            light = QPoint(l.x, l.y);
            break;
        }
    ASSERT_FALSE(light.isNull()) << "no light inside the chart";
    const QImage before = watch.chartPicture();
    const auto changedFrom = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < std::min(a.height(), b.height()); ++y)
            for (int x = 0; x < std::min(a.width(), b.width()); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        return n;
    };

    QTest::mouseMove(watch.window().canvas(), light);
    // The right button picks a light with all its sectors.
    QTest::mouseClick(watch.window().canvas(), Qt::RightButton, Qt::NoModifier, light);
    mainwindow_test::settle(2);
    watch.sail(1);
    ASSERT_TRUE(lights.lights().picked().back().active) << "the light was not picked";
    EXPECT_GT(changedFrom(before, watch.chartPicture()), 100) << "the picked light draws nothing";

    band("Cbtn");  // the coastal cell's band (intended usage 3)
    band("Fbtn");
    EXPECT_LT(changedFrom(before, watch.chartPicture()), 30) << "the picked light is still drawn";
}

// A caution area ahead: the look-ahead raises its caution, and its row in
// the alarm list ("Show", the row) shows the area in the object inspector.
TEST_F(WatchTest, ACautionsRowInTheAlarmListShowsItsAreaInTheInspector)
{
    // Open water west of the harbour with a caution area 0.2 NM across,
    // a quarter of a mile east of where the ship starts.
    constexpr double kCautionWest = -122.4500, kCautionEast = -122.4460, kCautionSouth = 47.6610,
                     kCautionNorth = 47.6650;
    watch_test::WatchOptions options;
    options.ini = "[MenuSetup]\nsafe_fwd=5\nsafe_sector=3\nalarm_caution=1\n";
    std::string error;
    options.atConstruction = [&](bridge::MainProgram&) {
        demochart::Chart chart = watch_test::openWaterCell("VD5WEST3", kWestWest, kWestSouth, kWestEast, kWestNorth);
        const int ring = chart.addEdge({{kCautionWest, kCautionSouth},
                                        {kCautionEast, kCautionSouth},
                                        {kCautionEast, kCautionNorth},
                                        {kCautionWest, kCautionNorth},
                                        {kCautionWest, kCautionSouth}});
        demochart::Feature caution;
        caution.acronym = "CTNARE";
        caution.primitive = demochart::Primitive::Area;
        caution.rings = {{{ring, false}}};
        chart.add(std::move(caution));
        ASSERT_TRUE(addCell(watch.root(), chart, demochart::CellOptions{}, error)) << error;
    };
    ASSERT_EQ(watch.start(options), "");
    watch.ship = {47.6630, -122.4540, 90.0, 6.0, 90.0, 30.0};
    const auto cautionListed = [&] {
        for (const auto& a : watch.program().alarmManager().entries())
            if (a.code == alarms::code::Caution && a.active && a.objectId != alarms::kNotCheckingKey) return true;
        return false;
    };
    ASSERT_TRUE(watch.lookAhead());
    ASSERT_TRUE(watch.sailUntil(cautionListed, 30)) << "the look-ahead raised no caution";

    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnAlert")));
    auto* list = watch.window().findChild<QWidget*>(QStringLiteral("AlarmList"));
    auto* grid = list && list->isVisible() ? list->findChild<QTableWidget*>(QStringLiteral("Grid")) : nullptr;
    ASSERT_TRUE(grid) << "no alarm list";
    auto* bar = watch.window().mainToolbar();
    ASSERT_TRUE(bar && bar->inspector());
    mainwindow::ObjectInspector& inspector = *bar->inspector();
    // The caution's row: the one that is no alarm of the own ship's sensors.
    bool shown = false;
    for (int r = 0; r < grid->rowCount() && !shown; ++r) {
        const QTableWidgetItem* item = grid->item(r, 0);
        if (!item) continue;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualItemRect(item).center());
        mainwindow_test::settle(2);
        shown = inspector.isVisible() && inspector.tree()->topLevelItemCount() > 0;
    }
    ASSERT_TRUE(shown) << "no row of the alarm list showed an object in the inspector";
    QString texts;
    for (QTreeWidgetItemIterator it(inspector.tree()); *it; ++it)
        for (int c = 0; c < (*it)->columnCount(); ++c) texts += (*it)->text(c) + u' ';
    EXPECT_TRUE(texts.contains(QStringLiteral("CTNARE"))) << texts.toStdString();
}
