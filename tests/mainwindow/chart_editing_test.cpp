// Editing on the chart end to end, on the demo chart offscreen: a route drawn
// with three clicks at the pixels of three positions is stored point by
// point, the waypoint editor shows it, OK loads it, a typed speed rewrites its
// point record, deleting a row renumbers the notes and critical points, and
// the position dialog places a point through the chart mouse.
#include "mainwindow/main_window.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/presentation/chart_lights_runtime.h"
#include "bridge/presentation/chart_presentation.h"
#include "bridge/editing/stored_objects_runtime.h"
#include "bridge/presentation/toolbar_actions.h"
#include "mainwindow/dialogs/object_inspector.h"
#include "mainwindow/bars/main_toolbar.h"
#include "bridge/support/program_rig.h"
#include "mainwindow/dialogs/waypoint_editor_dialog.h"
#include "mainwindow/overlays/tools_overlay.h"
#include "routes/route_loading.h"

#include <gtest/gtest.h>

#include <chrono>

#include <QApplication>

#include <algorithm>

using namespace mainwindow;
using bridge_test::ProgramRig;

using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForChartEditingTest = mainwindow_test::makeApplication("chart_editing_test");

records::DbPoint storedPoint(records::ObjectDatabase& db, std::int32_t id, int number, bool* found = nullptr)
{
    records::DbPoint p{};
    p.objectId = id;
    p.number = static_cast<std::uint16_t>(number);
    records::Bytes r;
    const bool ok = db.points().readExact(records::key::PointOfObject, records::toBytes(p), r) == records::IsamOk;
    if (found) *found = ok;
    return ok ? records::fromBytes<records::DbPoint>(r) : records::DbPoint{};
}

std::string note(records::ObjectDatabase& db, std::int32_t id, int number)
{
    records::Bytes r;
    if (db.infos().readExact(records::key::InfoOfOwner,
                             records::makeInfoRecord(id, static_cast<std::uint16_t>(number), ""), r) != records::IsamOk)
        return "<none>";
    return records::infoText(r);
}

TEST(ChartEditing, RouteDrawnWithThreeClicksIsStoredEditedAndPlacedByPosition)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1200, 900), "[MenuSetup]\nchartset_1=1\n"), "");
    std::string error;
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;

    bridge::ChartEditing& editing = p.editing();
    ASSERT_TRUE(editing.ready());
    // The editing's windows took their names once the chart was up.
    for (const char* name : {"WpDlg", "PositionDlg", "SarDlg"}) {
        const IForm* form = w.forms().existing(QString::fromLatin1(name));
        ASSERT_TRUE(form) << name;
    }
    records::ObjectDatabase& db = *p.database();
    chart::MapView* view = p.mainView();
    ASSERT_TRUE(view && view->ready());

    // Three positions in the demo harbour's approach, clicked at their pixels.
    const core::GeoPoint positions[] = {core::geoPointFromDegrees(47.655, -122.425),
                                        core::geoPointFromDegrees(47.655, -122.405),
                                        core::geoPointFromDegrees(47.645, -122.405)};
    const core::GeoPoint middle = core::geoPointFromDegrees(47.650, -122.415);
    ASSERT_EQ(view->SetView(25000, middle.lon, middle.lat, 0, 0), chartengine::S_OK);
    ASSERT_TRUE(ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return bridge_test::ProgramRig::chartTaken(p);
    }));
    settle();
    editing.commands().RtDrawExecute();
    ASSERT_EQ(editing.routes().CurRoute().State, routes::RouteDrawing);
    for (const auto& g : positions) {
        QPointF at;
        ASSERT_TRUE(view->GeoToScreen(g, at));
        editing.mouse().MapBoxMouseMove(int(at.x()), int(at.y()));
        editing.mouse().MapBoxMouseDown(bridge::MouseButton::Left, int(at.x()), int(at.y()));
    }
    // The rubber band to the mouse while drawing: look at it.
    editing.mouse().MapBoxMouseMove(200, 600);
    w.canvas()->refreshDynamic();
    settle();
    const QImage shot = w.grabPicture();
    shot.save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/chart_editing_test.png"));

    routes::R_typ& route = editing.routes().CurRoute();
    const std::int32_t id = route.Id;
    ASSERT_GT(id, 0);
    for (int n = 1; n <= 3; ++n) {
        bool found = false;
        const auto pt = storedPoint(db, id, n, &found);
        ASSERT_TRUE(found) << n;
        // Stored where it was clicked, within a pixel of the chart.
        EXPECT_NEAR(pt.lat / 600000.0, core::nrm2deg(positions[n - 1].lat), 0.001) << n;
        EXPECT_NEAR(pt.lon / 600000.0, core::nrm2deg(positions[n - 1].lon), 0.001) << n;
    }

    dialogs::WaypointEditorDialog editor(editing.waypoints(), [&] { return editing.tableContext(); });
    editor.refresh();
    // Three waypoints (and, while drawing, the row of the next one).
    ASSERT_GE(editor.grid().rowCount(), 3);
    EXPECT_EQ(editor.grid().item(2, routes::ColNumber)->text().trimmed(), QStringLiteral("3"));
    EXPECT_EQ(editor.grid().item(0, routes::ColCourse)->text().left(3), QStringLiteral("090"));
    EXPECT_EQ(editor.grid().item(1, routes::ColCourse)->text().left(3), QStringLiteral("180"));

    // OK: the drawn route is loaded from its stored points.
    editing.commands().RtOkExecute();
    EXPECT_EQ(route.State, routes::RouteLoaded);
    EXPECT_EQ(route.Count, 3);
    EXPECT_EQ(route.Id, id);

    // A typed speed rewrites the point record of its waypoint (" Edit wayp." ticked).
    editor.editWaypoints().setChecked(true);
    editor.refresh();
    EXPECT_EQ(editor.grid().rowCount(), 3);
    ASSERT_TRUE(editor.applyCell(2, routes::ColSpeed, QStringLiteral("12.5"))) << editor.message().text().toStdString();
    EXPECT_EQ(records::getU16(storedPoint(db, id, 2), routes::route_point::kSpeed), 125);

    // Deleting row 2 renumbers the note of waypoint 3 and its critical point.
    route.Wp[2].Note = "pilot";
    route.CpCount = 1;
    routes::WP_typ& cp = route.Wp[routes::kFirstCriticalSlot];
    cp.Pos = positions[2];
    cp.PointNo = 2;
    cp.Note = "bridge";
    ASSERT_TRUE(routes::RouteRecordStore(db, editing.routes()).storeAllPoints(route));
    ASSERT_EQ(note(db, id, 3), "pilot");
    ASSERT_TRUE(editor.deleteRow(2)) << editor.message().text().toStdString();
    EXPECT_EQ(note(db, id, 2), "pilot");
    EXPECT_EQ(note(db, id, 3), "<none>");
    bool found = false;
    EXPECT_EQ(records::getU16(storedPoint(db, id, 501, &found), routes::route_point::kReference), 1);
    EXPECT_TRUE(found);
    storedPoint(db, id, 3, &found);
    EXPECT_FALSE(found);

    // The position dialog's entry places the next point of a new route through
    // the chart mouse.
    editing.commands().RtDrawExecute();
    ASSERT_EQ(editing.routes().CurRoute().State, routes::RouteDrawing);
    bridge::PositionEntry& entry = editing.positionEntry();
    entry.FormShow(positions[0]);
    entry.setField(bridge::PositionEntry::LatMin, "39");
    entry.setField(bridge::PositionEntry::LatThousandths, "000");
    ASSERT_TRUE(entry.OKBtnClick(&error)) << error;  // centres the chart there
    ASSERT_EQ(entry.stage(), bridge::PositionEntry::Stage::ReadyToPlace);
    ASSERT_TRUE(entry.OKBtnClick(&error)) << error;  // places the point
    const routes::R_typ& placed = editing.routes().CurRoute();
    ASSERT_GT(placed.Id, 0);
    ASSERT_NE(placed.Id, id);
    EXPECT_EQ(placed.Count, 1);
    const auto first = storedPoint(db, placed.Id, 1, &found);
    EXPECT_TRUE(found);
    EXPECT_NEAR(first.lat / 600000.0, 47.65, 0.0001);

    w.close();
}

// The line bar's modes and the chart mouse are one record: a polyline drawn
// with three clicks is closed at its first point by the bar's "Finish", and a
// plain click zooms the main view one step about the click.
TEST(ChartEditing, PolylineClosesAtItsFirstPointAndPlainClicksZoom)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1200, 900), "[MenuSetup]\nchartset_1=1\n"), "");
    bridge::MainProgram& p = *demo.program;
    bridge::ChartEditing& editing = p.editing();
    ASSERT_TRUE(editing.ready());
    records::ObjectDatabase& db = *p.database();
    chart::MapView* view = p.mainView();
    ASSERT_TRUE(view && view->ready());
    const core::GeoPoint middle = core::geoPointFromDegrees(47.650, -122.415);
    ASSERT_EQ(view->SetView(25000, middle.lon, middle.lat, 0, 0), chartengine::S_OK);

    bridge::MarinerTools& bars = p.storedObjects().tools();
    p.settings().line_tool = 1;  // polyline
    bars.lineBarShown = true;
    bars.LiDrawExecute();
    const core::GeoPoint corners[] = {core::geoPointFromDegrees(47.655, -122.425),
                                      core::geoPointFromDegrees(47.655, -122.405),
                                      core::geoPointFromDegrees(47.645, -122.405)};
    for (const auto& g : corners) {
        QPointF at;
        ASSERT_TRUE(view->GeoToScreen(g, at));
        editing.mouseMove(int(at.x()), int(at.y()));
        editing.mouseDown(bridge::MouseButton::Left, int(at.x()), int(at.y()), true);
    }
    // The bars see what the mouse placed, without any copying in between.
    const std::int32_t id = bars.modes().SelectedDbId;
    ASSERT_GT(id, 0);
    EXPECT_EQ(bars.modes().RouteMode, 3);
    EXPECT_EQ(editing.state().modes.LineKind, 2);
    bars.LiOkExecute();
    bool found = false;
    const auto closing = storedPoint(db, id, 4, &found);
    ASSERT_TRUE(found);
    const auto first = storedPoint(db, id, 1);
    EXPECT_EQ(closing.lat, first.lat);
    EXPECT_EQ(closing.lon, first.lon);
    EXPECT_NEAR(closing.lat / 600000.0, 47.655, 0.001);
    EXPECT_EQ(bars.modes().RouteMode, 0);
    EXPECT_EQ(bars.modes().LineKind, 0);

    // No tool: left zooms in one step, right zooms out one step, each about
    // the click, and the view takes the step's scale.
    bars.lineBarShown = false;
    p.setZoomStep(9);
    QPointF at;
    ASSERT_TRUE(view->GeoToScreen(corners[0], at));
    editing.mouseDown(bridge::MouseButton::Left, int(at.x()), int(at.y()), true);
    EXPECT_EQ(p.ZoomStep(), 8);
    EXPECT_NEAR(view->GetScale(), bridge::ZoomScaleTable[8], 1.0);
    core::GeoPoint centre;
    const QSize size = view->ClientSize;
    ASSERT_TRUE(view->ScreenToGeo(QPointF(size.width() / 2.0, size.height() / 2.0), centre));
    EXPECT_NEAR(core::nrm2deg(centre.lat), 47.655, 0.002);
    EXPECT_NEAR(core::nrm2deg(centre.lon), -122.425, 0.002);
    // A synthesised click never zooms in.
    editing.mouseDown(bridge::MouseButton::Left, 300, 300, false);
    EXPECT_EQ(p.ZoomStep(), 8);
    editing.mouseDown(bridge::MouseButton::Right, 300, 300, true);
    EXPECT_EQ(p.ZoomStep(), 9);
    EXPECT_NEAR(view->GetScale(), bridge::ZoomScaleTable[9], 1.0);

    // The query: a stored symbol under the click opens the query dialog; an
    // empty place shows the chart objects in the inspector. The symbol is
    // stored at the program clock's time, which must lie inside the shown
    // dates (the test clock starts at 1970).
    demo.rig.clock.setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
    ASSERT_EQ(view->SetView(25000, middle.lon, middle.lat, 0, 0), chartengine::S_OK);
    p.settings().symb_tool = 1;
    p.settings().symb_colour = 2;
    bars.sy_drawExecute();
    ASSERT_TRUE(view->GeoToScreen(corners[1], at));
    editing.mouseMove(int(at.x()), int(at.y()));
    editing.mouseDown(bridge::MouseButton::Left, int(at.x()), int(at.y()), true);
    bars.SyOkExecute();
    p.storedObjects().recompose();
    std::vector<int> queried;  // kinds of the objects the query dialog opened for
    QObject::connect(&p.storedObjects(), &bridge::StoredObjectsRuntime::queryRequested, demo.window.get(),
                     [&queried](const bridge::ObjectPickResult& r) { queried.push_back(r.header.kind); });
    p.toolbar().QueryExecute(true);
    editing.mouseDown(bridge::MouseButton::Left, int(at.x()), int(at.y()), true);
    ASSERT_EQ(queried.size(), 1u);
    EXPECT_EQ(queried[0], records::KindSymbol);
    // A point of the secondary past-track ring opens the query dialog for it.
    std::vector<int> rings;
    QObject::connect(&p.storedObjects(), &bridge::StoredObjectsRuntime::ringQueryRequested, demo.window.get(),
                     [&rings](int index) { rings.push_back(index); });
    core::TrackRingEntry& entry = p.settings().SecondaryTrackRing[17];
    const core::TrackRingEntry kept = entry;
    // Off the closed line (which is shown, so a click on it picks the line).
    const core::GeoPoint ringPoint = core::geoPointFromDegrees(47.645, -122.425);
    entry.lat = ringPoint.lat;
    entry.lon = ringPoint.lon;
    QPointF ringAt;
    ASSERT_TRUE(view->GeoToScreen(ringPoint, ringAt));
    editing.mouseDown(bridge::MouseButton::Left, int(ringAt.x()) + 3, int(ringAt.y()) - 3, true);
    ASSERT_EQ(rings, std::vector<int>{17});
    EXPECT_EQ(queried.size(), 1u);
    entry = kept;
    ObjectInspector* inspector = demo.window->mainToolbar()->inspector();
    ASSERT_TRUE(inspector);
    editing.mouseDown(bridge::MouseButton::Left, 40, 300, true);
    EXPECT_EQ(queried.size(), 1u);
    EXPECT_TRUE(inspector->isVisible());
    EXPECT_TRUE(inspector->windowTitle().startsWith(QStringLiteral("Chart Object Inspector at  ")));
    // A right click ends the query: the button comes up, the inspector hides.
    editing.mouseDown(bridge::MouseButton::Right, 40, 300, true);
    EXPECT_FALSE(p.toolbar().checked(bridge::ToolButton::Query));

    // The data page's limited area: two clicks span it, whichever corner first.
    int areas = 0;
    editing.areaSelected = [&areas](std::int32_t, std::int32_t, std::int32_t, std::int32_t) { ++areas; };
    EXPECT_FALSE(editing.pickedArea());
    editing.requestArea();
    QPointF sw;
    ASSERT_TRUE(view->GeoToScreen(corners[2], sw));  // 47.645 N 122.405 W
    ASSERT_TRUE(view->GeoToScreen(corners[0], at));  // 47.655 N 122.425 W
    editing.mouseDown(bridge::MouseButton::Left, int(sw.x()), int(sw.y()), true);
    EXPECT_EQ(areas, 0);
    editing.mouseDown(bridge::MouseButton::Left, int(at.x()), int(at.y()), true);
    ASSERT_EQ(areas, 1);
    const auto area = editing.pickedArea();
    ASSERT_TRUE(area);
    EXPECT_NEAR((*area)[0] / 600000.0, 47.645, 0.001);    // south
    EXPECT_NEAR((*area)[1] / 600000.0, 47.655, 0.001);    // north
    EXPECT_NEAR((*area)[2] / 600000.0, -122.425, 0.001);  // west
    EXPECT_NEAR((*area)[3] / 600000.0, -122.405, 0.001);  // east
    EXPECT_FALSE(editing.mouse().tools.areaSelect);
    demo.window->close();
}

// With no tool a right click on a chart light picks it (all its sectors)
// instead of zooming out; off the light the click zooms out.
TEST(ChartEditing, RightClickOnALightPicksItInsteadOfZooming)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    bridge::MainProgram& p = *demo.program;
    bridge::ChartEditing& editing = p.editing();
    ASSERT_TRUE(editing.ready());
    // The chart page's light ticks (lights and own-ship sector lights): the
    // lights in view are collected only while one of them is ticked.
    p.settingsHandlers().cklChartClickCheck(13, true);
    p.settingsHandlers().cklChartClickCheck(14, true);
    const core::GeoPoint lightAt = core::geoPointFromDegrees(47.6712, -122.3908);
    chart::MapView* view = p.mainView();
    ASSERT_EQ(view->SetView(20000, lightAt.lon, lightAt.lat, 0, 0), chartengine::S_OK);
    ASSERT_TRUE(ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return bridge_test::ProgramRig::chartTaken(p);
    }));
    settle();
    QPointF at;
    ASSERT_TRUE(view->GeoToScreen(lightAt, at));
    const int step = p.ZoomStep();
    editing.mouseMove(int(at.x()) + 6, int(at.y()) - 4);
    editing.mouseDown(bridge::MouseButton::Right, int(at.x()) + 6, int(at.y()) - 4, true);
    EXPECT_EQ(p.ZoomStep(), step);
    const auto& picked = p.chartLights().lights().picked();
    const bool anyPicked = std::any_of(picked.begin(), picked.end(), [](const auto& s) { return s.active && s.mode; });
    EXPECT_TRUE(anyPicked);
    if (step < 17) {
        editing.mouseDown(bridge::MouseButton::Right, int(at.x()) + 200, int(at.y()) + 200, true);
        EXPECT_EQ(p.ZoomStep(), step + 1);
    }
    demo.window->close();
}

}  // namespace

// The query on a waypoint of a route in memory names the stored point, not
// the slot: a route loaded reversed has its first stored point in its last
// slot.  The pick carries the waypoint's position for "Query chart".
TEST(ChartEditing, QueryOnAReversedRouteNamesTheStoredPoint)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1200, 900), "[MenuSetup]\nchartset_1=1\n"), "");
    bridge::MainProgram& p = *demo.program;
    bridge::ChartEditing& editing = p.editing();
    ASSERT_TRUE(editing.ready());
    chart::MapView* view = p.mainView();
    ASSERT_TRUE(view && view->ready());
    const core::GeoPoint positions[] = {core::geoPointFromDegrees(47.655, -122.425),
                                        core::geoPointFromDegrees(47.655, -122.405),
                                        core::geoPointFromDegrees(47.645, -122.405)};
    const core::GeoPoint middle = core::geoPointFromDegrees(47.650, -122.415);
    ASSERT_EQ(view->SetView(25000, middle.lon, middle.lat, 0, 0), chartengine::S_OK);
    editing.commands().RtDrawExecute();
    ASSERT_EQ(editing.routes().CurRoute().State, routes::RouteDrawing);
    for (const auto& g : positions) {
        QPointF at;
        ASSERT_TRUE(view->GeoToScreen(g, at));
        editing.mouse().MapBoxMouseMove(int(at.x()), int(at.y()));
        editing.mouse().MapBoxMouseDown(bridge::MouseButton::Left, int(at.x()), int(at.y()));
    }
    editing.commands().RtOkExecute();
    const std::int32_t id = editing.routes().CurRoute().Id;
    ASSERT_GT(id, 0);
    ASSERT_TRUE(p.routes().loadRoute(1, id, false));
    const routes::R_typ& route = p.routes().route1();
    ASSERT_EQ(route.Count, 3);
    // Reversed: the last slot holds the first stored point.
    EXPECT_NEAR(core::nrm2deg(route.Wp[2].Pos.lat), core::nrm2deg(positions[0].lat), 0.001);
    EXPECT_NEAR(core::nrm2deg(route.Wp[2].Pos.lon), core::nrm2deg(positions[0].lon), 0.001);

    std::vector<bridge::ObjectPickResult> picks;
    QObject::connect(&p.storedObjects(), &bridge::StoredObjectsRuntime::queryRequested, demo.window.get(),
                     [&picks](const bridge::ObjectPickResult& r) { picks.push_back(r); });
    p.toolbar().QueryExecute(true);
    for (int slot = 0; slot < 3; ++slot) {
        const core::GeoPoint g = route.Wp[std::size_t(slot)].Pos;
        QPointF at;
        ASSERT_TRUE(view->GeoToScreen(g, at));
        picks.clear();
        editing.mouseDown(bridge::MouseButton::Left, int(at.x()) + 2, int(at.y()) - 2, true);
        ASSERT_EQ(picks.size(), 1u) << slot;
        // Copies: the stored header is packed.
        const int kind = picks[0].header.kind;
        const std::int32_t pickedId = picks[0].header.id;
        EXPECT_EQ(kind, records::KindRoute);
        EXPECT_EQ(pickedId, id);
        EXPECT_EQ(picks[0].hitPointNumber, 3 - slot) << slot;
        ASSERT_TRUE(picks[0].at) << slot;
        EXPECT_EQ(picks[0].at->lat, g.lat);
        EXPECT_EQ(picks[0].at->lon, g.lon);
    }
    demo.window->close();
}
