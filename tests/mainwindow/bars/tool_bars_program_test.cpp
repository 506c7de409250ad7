// The chart tools in the running program: Escape closes the symbol tool so
// that a later click on the chart places nothing, and a route drawn with the
// mouse takes the route defaults of the settings (lane, speed, turn radius)
// into its record and its first point, so it can be monitored.
#include "mainwindow/dialogs/symbol_dialog.h"
#include "mainwindow/dialogs/waypoint_editor_dialog.h"
#include "mainwindow/main_window.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/editing/mariner_tools.h"
#include "bridge/editing/stored_objects_runtime.h"
#include "bridge/program/main_program.h"
#include "bridge/program/scheduler.h"
#include "chart/map_view.h"
#include "core/geodesy.h"
#include "core/geodesy_lib.h"
#include "records/object_database.h"
#include "routes/object_picker.h"
#include "routes/route_record.h"
#include "routes/waypoint_table.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QFile>
#include <QRegularExpression>
#include <QScreen>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

using namespace mainwindow;
using mainwindow_test::DemoWindow;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForToolBarsProgramTest = mainwindow_test::makeApplication("tool_bars_program_test");

const core::GeoPoint kMiddle = core::geoPointFromDegrees(47.650, -122.415);

void showHarbour(bridge::MainProgram& p)
{
    chart::MapView* view = p.mainView();
    ASSERT_EQ(view->SetView(25000, kMiddle.lon, kMiddle.lat, 0, 0), chartengine::S_OK);
    ASSERT_TRUE(bridge_test::ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return bridge_test::ProgramRig::chartTaken(p);
    }));
    settle();
}

// A left click on the chart at a position, as the mouse gives it.
void clickAt(MainWindow& w, bridge::MainProgram& p, const core::GeoPoint& g)
{
    QPointF at;
    ASSERT_TRUE(p.mainView()->GeoToScreen(g, at));
    QWidget* canvas = w.canvas();
    QWidget* target = canvas->childAt(at.toPoint());
    if (!target) target = canvas;
    const QPointF local = target->mapFrom(canvas, at);
    QMouseEvent move(QEvent::MouseMove, local, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QMouseEvent press(QEvent::MouseButtonPress, local, canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, canvas->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
    settle(2);
}

std::size_t symbols(bridge::MainProgram& p) { return routes::PickerEntries(*p.database(), records::KindSymbol).size(); }

// A key as the active window gets it: to the focused control, else to the window.
void pressKey(MainWindow& w, Qt::Key key)
{
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->isVisible() ? focus : static_cast<QWidget*>(&w), key);
    settle(2);
}

// The query dialog that names a new symbol, closed with its OK.
void nameWithOk(MainWindow& w)
{
    if (IForm* query = w.forms().existing(QStringLiteral("QueryDlg")); query && query->formVisible())
        if (auto* ok = query->widget()->findChild<QAbstractButton*>(QStringLiteral("OKBtn"))) ok->click();
    settle(2);
}

}  // namespace

TEST(ToolBarsInTheProgram, EscapeDisarmsTheSymbolTool)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1400, 900)), "");
    MainWindow& w = *demo.window;
    bridge::MainProgram& p = *demo.program;
    showHarbour(p);

    // "Mariner Objects", "Edit Symbol", "New symbol": a click places a symbol.
    w.findChild<QToolButton*>(QStringLiteral("SymbolBtn"))->click();
    settle();
    auto* dialog = qobject_cast<dialogs::SymbolDialog*>(w.forms().existing(QStringLiteral("SymbDlg"))->widget());
    ASSERT_TRUE(dialog);
    dialog->btnEditSymb->click();
    settle();
    auto* draw = w.findChild<QToolButton*>(QStringLiteral("btnSyDraw"));
    ASSERT_TRUE(draw && draw->isVisible());
    draw->click();
    settle();
    const std::size_t before = symbols(p);
    clickAt(w, p, core::geoPointFromDegrees(47.652, -122.420));
    ASSERT_EQ(symbols(p), before + 1);
    nameWithOk(w);

    // Escape: the tool is put down; the next click places nothing.
    w.canvas()->setFocus();
    pressKey(w, Qt::Key_Escape);
    EXPECT_FALSE(draw->isChecked());
    EXPECT_EQ(p.storedObjects().tools().modes().SymbolDrawMode, 0);
    clickAt(w, p, core::geoPointFromDegrees(47.648, -122.410));
    EXPECT_EQ(symbols(p), before + 1);

    // Escape once more closes the bar; a click still places nothing.
    pressKey(w, Qt::Key_Escape);
    EXPECT_FALSE(w.findChild<QWidget*>(QStringLiteral("SymbBar"))->isVisible());
    clickAt(w, p, core::geoPointFromDegrees(47.646, -122.412));
    EXPECT_EQ(symbols(p), before + 1);

    // The dialog's "Hide" with the tool in hand: the bar goes and the tool with it.
    w.findChild<QToolButton*>(QStringLiteral("SymbolBtn"))->click();
    settle();
    if (!dialog->isVisible()) w.findChild<QToolButton*>(QStringLiteral("SymbolBtn"))->click();
    dialog->btnEditSymb->click();
    settle();
    draw->click();
    settle();
    ASSERT_NE(p.storedObjects().tools().modes().SymbolDrawMode, 0);
    w.findChild<QToolButton*>(QStringLiteral("SymbolBtn"))->click();
    settle();
    if (!dialog->isVisible()) w.findChild<QToolButton*>(QStringLiteral("SymbolBtn"))->click();
    settle();
    ASSERT_TRUE(dialog->isVisible());
    dialog->btnHide->click();
    settle();
    EXPECT_FALSE(w.findChild<QWidget*>(QStringLiteral("SymbBar"))->isVisible());
    clickAt(w, p, core::geoPointFromDegrees(47.646, -122.412));
    EXPECT_EQ(symbols(p), before + 1);
}

TEST(ToolBarsInTheProgram, ARouteDrawnWithTheMouseTakesTheRouteDefaults)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1400, 900)), "");
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;
    showHarbour(p);
    p.settings().wp_spd_std = 95;
    p.settings().wp_index_std = 15;
    p.settings().wp_turn_std = 20;

    // "Route", "Draw", three clicks, "OK".
    bridge::ChartEditing& editing = p.editing();
    w.findChild<QToolButton*>(QStringLiteral("RouteBtn"))->click();
    settle();
    auto* drawRoute = w.findChild<QToolButton*>(QStringLiteral("btnDrawRt"));
    ASSERT_TRUE(drawRoute && drawRoute->isVisible());
    drawRoute->click();
    settle();
    for (const core::GeoPoint& g :
         {core::geoPointFromDegrees(47.655, -122.425), core::geoPointFromDegrees(47.655, -122.405),
          core::geoPointFromDegrees(47.645, -122.405)})
        clickAt(w, p, g);
    w.findChild<QToolButton*>(QStringLiteral("btnRtOk"))->click();
    settle();
    const routes::R_typ& route = editing.routes().CurRoute();
    ASSERT_EQ(route.State, routes::RouteLoaded);
    ASSERT_EQ(route.Count, 3);
    EXPECT_EQ(route.DefSpeed10, 95);
    EXPECT_EQ(route.DefLane100, 15);
    EXPECT_EQ(route.DefTurn100, 20);

    // The waypoint list opens on that route, along the bottom of the chart below the tool bar.
    auto* list = w.findChild<QToolButton*>(QStringLiteral("btnCalcRt"));
    ASSERT_TRUE(list);
    list->click();
    settle();
    IForm* form = w.forms().existing(QStringLiteral("WpDlg"));
    ASSERT_TRUE(form && form->formVisible());
    auto* editor = qobject_cast<dialogs::WaypointEditorDialog*>(form->widget());
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->grid().rowCount(), 3);
    EXPECT_EQ(editor->grid().item(2, routes::ColNumber)->text().trimmed(), QStringLiteral("3"));
    EXPECT_EQ(editor->grid().item(0, routes::ColLane)->text(), QStringLiteral("0.15 NM"));
    const QRect frame = editor->frameGeometry();
    EXPECT_EQ(frame.left(), w.frameGeometry().left());
    // (On the screen where the window stands taller than it.)
    const QWidget* chart = w.canvas()->parentWidget();
    EXPECT_EQ(
        frame.bottom(),
        std::min(QRect(chart->mapToGlobal(QPoint(0, 0)), chart->size()).bottom(), w.screen()->geometry().bottom()));
    EXPECT_GT(editor->height(), 100);
    const QWidget* bar = w.toolBar();
    EXPECT_FALSE(frame.intersects(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size())));

    // A speed typed into the list: the route list for the other station is
    // written again a minute (six 10 s ticks) after the change, not before.
    const QString lists[] = {p.folder().root() + QStringLiteral("/Data/PrimaryRoute.lst"),
                             p.folder().root() + QStringLiteral("/Data/SecondaryRoute.lst")};
    for (const QString& f : lists) QFile::remove(f);
    ASSERT_TRUE(editor->applyCell(2, routes::ColSpeed, QStringLiteral("7.5")));
    for (int i = 0; i < 5; ++i) p.scheduler().fire(bridge::Tick::S10);
    for (const QString& f : lists) EXPECT_FALSE(QFile::exists(f)) << "written before the minute was up";
    p.scheduler().fire(bridge::Tick::S10);
    QFile written(QFile::exists(lists[0]) ? lists[0] : lists[1]);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "no route list written";
    const QByteArray text = written.readAll();
    EXPECT_EQ(text.count("$PQVRP,9,"), 3);
    EXPECT_TRUE(text.contains(",75,0,L,")) << "the new speed is not in the list:\n" << text.constData();
    editor->close();
    settle();
    EXPECT_FALSE(list->isChecked());
}

// A route drawn with the mouse is listed by "Select" with its length in
// nautical miles, to the tenth it has.
TEST(ToolBarsInTheProgram, TheRouteListGivesARoutesLength)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1400, 900)), "");
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;
    showHarbour(p);

    const core::GeoPoint points[] = {core::geoPointFromDegrees(47.665, -122.425),
                                     core::geoPointFromDegrees(47.665, -122.400),
                                     core::geoPointFromDegrees(47.640, -122.400)};
    double miles = 0;
    for (int i = 0; i + 1 < 3; ++i)
        miles += core::rhumbInverseDeg(core::nrm2deg(points[i].lat), core::nrm2deg(points[i].lon),
                                       core::nrm2deg(points[i + 1].lat), core::nrm2deg(points[i + 1].lon))
                     .metres /
            core::kMetresPerNm;
    ASSERT_GT(miles, 1.9);
    ASSERT_LT(miles, 3.8);

    w.findChild<QToolButton*>(QStringLiteral("RouteBtn"))->click();
    settle();
    w.findChild<QToolButton*>(QStringLiteral("btnDrawRt"))->click();
    settle();
    for (const core::GeoPoint& g : points) clickAt(w, p, g);
    w.findChild<QToolButton*>(QStringLiteral("btnRtOk"))->click();
    settle();
    const std::int32_t id = p.editing().routes().CurRoute().Id;
    ASSERT_NE(id, 0);
    for (int i = 0; i < 3; ++i) {
        p.scheduler().fire(bridge::Tick::Ms100);
        settle();
    }

    auto* select = w.findChild<QToolButton*>(QStringLiteral("btnPickRt"));
    ASSERT_TRUE(select && select->isVisible());
    select->click();
    settle();
    auto* strip = w.findChild<QWidget*>(QStringLiteral("RouteList"));
    ASSERT_TRUE(strip && strip->isVisible());
    auto* list = strip->findChild<QComboBox*>(QStringLiteral("lbListObj"));
    ASSERT_TRUE(list);
    QString line;
    for (int i = 0; i < list->count(); ++i)
        if (list->itemData(i).toInt() == id) line = list->itemText(i);
    ASSERT_FALSE(line.isEmpty()) << "the route is not listed";
    static const QRegularExpression length(QStringLiteral("(\\d+\\.\\d) NM"));
    const auto m = length.match(line);
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    EXPECT_NEAR(m.captured(1).toDouble(), miles, 0.1) << line.toStdString();
}
