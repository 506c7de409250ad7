// The route bar and the point list in the running program on the demo chart:
// the bar follows the Route button, draws and finishes a route, lists it,
// chooses a stored route from its list, and the point list stores typed rows
// as points of a new route.  The simulated-target window is registered.
#include "mainwindow/bars/route_bar.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/routes/route_runtime.h"
#include "bridge/editing/stored_objects_runtime.h"
#include "bridge/presentation/toolbar_actions.h"
#include "mainwindow/input/chart_mouse_hooks.h"
#include "mainwindow/dialogs/point_list_dialog.h"
#include "mainwindow/dialogs/report_viewer.h"
#include "mainwindow/main_window.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"
#include "mainwindow/pages/voyage_forms.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

using namespace mainwindow;
using bridge_test::ProgramRig;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForRouteBarTest = mainwindow_test::makeApplication("route_bar_test");

int storedPoints(records::ObjectDatabase& db, std::int32_t id)
{
    int n = 0;
    for (int k = 1; k <= routes::kMaxWaypoints; ++k) {
        records::DbPoint p{};
        p.objectId = id;
        p.number = static_cast<std::uint16_t>(k);
        records::Bytes r;
        if (db.points().readExact(records::key::PointOfObject, records::toBytes(p), r) == records::IsamOk) ++n;
    }
    return n;
}

TEST(RouteBar, DrawsListsChoosesAndTypesRoutes)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1400, 900), "[MenuSetup]\nchartset_1=1\n"), "");
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;
    bridge::ChartEditing& editing = p.editing();
    ASSERT_TRUE(editing.ready());
    chart::MapView* view = p.mainView();
    ASSERT_TRUE(view && view->ready());
    const core::GeoPoint middle = core::geoPointFromDegrees(47.650, -122.415);
    ASSERT_EQ(view->SetView(25000, middle.lon, middle.lat, 0, 0), chartengine::S_OK);
    ASSERT_TRUE(ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return bridge_test::ProgramRig::chartTaken(p);
    }));
    settle();

    auto* bar = w.canvas()->findChild<RouteBar*>(QStringLiteral("RouteBar"));
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisible());
    p.toolbar().RouteExecute();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->button(QStringLiteral("btnR1"))->isChecked());
    EXPECT_FALSE(bar->button(QStringLiteral("btnSR"))->isVisible());

    // Draw, three clicks, OK: a stored route of three points, loaded.
    bar->button(QStringLiteral("btnDrawRt"))->click();
    const core::GeoPoint points[] = {core::geoPointFromDegrees(47.655, -122.425),
                                     core::geoPointFromDegrees(47.655, -122.405),
                                     core::geoPointFromDegrees(47.645, -122.405)};
    for (const auto& g : points) {
        QPointF at;
        ASSERT_TRUE(view->GeoToScreen(g, at));
        editing.mouseMove(int(at.x()), int(at.y()));
        editing.mouseDown(bridge::MouseButton::Left, int(at.x()), int(at.y()), true);
    }
    w.canvas()->refreshDynamic();
    settle();
    w.grabPicture().save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/route_bar_test.png"));
    bar->button(QStringLiteral("btnRtOk"))->click();
    routes::R_typ& route = p.routes().current();
    const std::int32_t id = route.Id;
    ASSERT_GT(id, 0);
    EXPECT_EQ(route.State, routes::RouteLoaded);
    EXPECT_EQ(storedPoints(*p.database(), id), 3);
    EXPECT_FALSE(bar->button(QStringLiteral("btnDrawRt"))->isChecked());

    // Print: the route listing in the report viewer; up again hides it.
    bar->button(QStringLiteral("btnPrintRt"))->click();
    ASSERT_TRUE(w.voyageForms().reportViewer());
    EXPECT_TRUE(w.voyageForms().reportViewer()->isVisible());
    bar->button(QStringLiteral("btnPrintRt"))->click();
    EXPECT_FALSE(w.voyageForms().reportViewer()->isVisible());

    // Select: the slot empties and the list of stored routes opens; OK loads
    // the highlighted route in stored order.
    bar->button(QStringLiteral("btnPickRt"))->click();
    EXPECT_EQ(route.Id, 0);
    EXPECT_EQ(editing.state().modes.DrawObjectType, 2);
    RouteListStrip& list = bar->routeList();
    ASSERT_TRUE(list.isVisible());
    int row = -1;
    for (int i = 0; i < list.list().count(); ++i)
        if (list.list().itemData(i).toInt() == id) row = i;
    ASSERT_GE(row, 0);
    list.list().setCurrentIndex(row);
    // The bar's OK confirms the list (never reversed).
    bar->button(QStringLiteral("btnRtOk"))->click();
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(route.Id, id);
    EXPECT_EQ(route.Count, 3);
    EXPECT_EQ(p.routes().set().RouteInStoredOrder, 1);
    EXPECT_EQ(editing.state().modes.DrawObjectType, 0);

    // The danger button without results starts the route check.
    bar->button(QStringLiteral("btnRtDng"))->click();
    EXPECT_TRUE(p.routes().checkStatus(1).countdown != 0 || route.CheckCountdown != 0);

    // Add: the list opens to join a route; left without a choice, the route
    // keeps its own id and points.
    bar->button(QStringLiteral("btnAddRt"))->click();
    EXPECT_EQ(route.Id, 0);
    EXPECT_EQ(editing.commands().PendingDbId, id);
    ASSERT_TRUE(list.isVisible());
    EXPECT_TRUE(list.retourButton().isEnabled());
    list.list().setCurrentIndex(-1);
    EXPECT_TRUE(list.confirm(false));
    EXPECT_EQ(route.Id, id);
    EXPECT_EQ(route.Count, 3);
    EXPECT_EQ(route.State, routes::RouteLoaded);

    // The point list: two typed rows make a new route of two points.
    bar->button(QStringLiteral("btnRtOk"))->click();
    p.scheduler().fire(bridge::Tick::Ms100);  // the chosen route is activated
    bar->button(QStringLiteral("btnDrawRt"))->click();
    ASSERT_EQ(route.State, routes::RouteDrawing);
    IForm* form = w.forms().existing(QStringLiteral("ListDlg"));
    ASSERT_TRUE(form);
    p.storedObjects().tools().pointListShown = true;
    p.scheduler().fire(bridge::Tick::Ms100);
    auto* pointList = w.findChild<dialogs::PointListDialog*>(QStringLiteral("ListDlg"));
    ASSERT_TRUE(pointList && pointList->isVisible());
    EXPECT_EQ(pointList->grid().horizontalHeaderItem(0)->text(), QStringLiteral("WP"));
    auto r1 = pointList->typeCell(1, 1, QStringLiteral(" 47\u00B0 39.000' N"));
    EXPECT_EQ(r1.outcome, routes::PointListApply::Outcome::Ignored);  // the longitude is still empty
    r1 = pointList->typeCell(1, 2, QStringLiteral("122\u00B0 25.000' W"));
    ASSERT_EQ(r1.outcome, routes::PointListApply::Outcome::Stored) << r1.message;
    EXPECT_TRUE(r1.headerCreated);
    pointList->typeCell(2, 1, QStringLiteral(" 47\u00B0 39.000' N"));
    const auto r2 = pointList->typeCell(2, 2, QStringLiteral("122\u00B0 24.000' W"));
    ASSERT_EQ(r2.outcome, routes::PointListApply::Outcome::Stored) << r2.message;
    EXPECT_EQ(route.Id, r1.id);
    EXPECT_EQ(route.State, routes::RouteDrawing);
    EXPECT_EQ(route.Count, 2);
    EXPECT_EQ(editing.state().modes.RouteMode, 2);
    EXPECT_EQ(pointList->grid().rowCount(), 4);
    EXPECT_EQ(storedPoints(*p.database(), r1.id), 2);
    pointList->grab().save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/point_list_test.png"));
    bar->button(QStringLiteral("btnRtOk"))->click();
    EXPECT_EQ(route.State, routes::RouteLoaded);
    // OK with nothing in work hides the bar; the route is held, so the Route
    // button stays down and the route is not left.
    bar->button(QStringLiteral("btnRtOk"))->click();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(p.toolbar().checked(bridge::ToolButton::Route));
    EXPECT_EQ(route.State, routes::RouteLoaded);

    // The simulated-target window is one of the main window's forms.
    const IForm* sim = w.forms().existing(QStringLiteral("SimDlg"));
    ASSERT_TRUE(sim);

    // The panels that hide themselves follow the mouse.
    p.toolbar().ckHideClick(true);
    p.toolbar().ckHide2Click(true);
    QToolBar* tools = w.toolBar();
    QWidget* panel = w.findChild<QWidget*>(QStringLiteral("MainPanel"));
    ASSERT_TRUE(tools && panel);
    const int barHeight = tools->sizeHint().height();
    autoHidePanels(w, p, QPoint(400, 2));
    EXPECT_TRUE(tools->isVisible());
    autoHidePanels(w, p, QPoint(400, barHeight + 40));
    EXPECT_FALSE(tools->isVisible());
    autoHidePanels(w, p, QPoint(w.width() - 5, 300));
    EXPECT_TRUE(panel->isVisible());
    // It stays while an alarm stands or the waypoint panel is up.
    const QWidget* waypoints = w.findChild<QWidget*>(QStringLiteral("WpPanel"));
    const bool stays = p.alarmBox().alarms() > 0 || (waypoints && waypoints->isVisible());
    autoHidePanels(w, p, QPoint(400, 300));
    EXPECT_EQ(panel->isVisible(), stays);
    p.toolbar().ckHideClick(false);
    p.toolbar().ckHide2Click(false);
    w.close();
}

// The form's wheel steps the focused box of the four it knows, one step each
// way (a zero delta down), and leaves every other box alone.
TEST(FormWheel, StepsOnlyTheKnownBoxes)
{
    QWidget form;
    auto* draught = new QDoubleSpinBox(&form);
    draught->setObjectName(QStringLiteral("edDraught"));
    draught->setRange(0, 30);
    draught->setValue(5);
    auto* zone = new QSpinBox(&form);
    zone->setObjectName(QStringLiteral("edTimeZone"));
    zone->setRange(-12, 12);
    auto* other = new QSpinBox(&form);
    other->setObjectName(QStringLiteral("edOther"));
    EXPECT_TRUE(stepFocusedBox(draught, 120));
    EXPECT_DOUBLE_EQ(draught->value(), 6.0);
    EXPECT_TRUE(stepFocusedBox(draught, 0));
    EXPECT_DOUBLE_EQ(draught->value(), 5.0);
    EXPECT_TRUE(stepFocusedBox(zone, -120));
    EXPECT_EQ(zone->value(), -1);
    EXPECT_FALSE(stepFocusedBox(other, 120));
    EXPECT_EQ(other->value(), 0);
    EXPECT_FALSE(stepFocusedBox(nullptr, 120));
    EXPECT_FALSE(stepFocusedBox(&form, 120));
}

}  // namespace
