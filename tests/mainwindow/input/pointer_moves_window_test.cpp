// The pointer moves with the main window on the demo chart: the cursor seen
// on the chart canvas is where a question box puts the pointer (25 px left,
// 60 px below), a zoom click puts it on the canvas centre after the full
// redraw, and the query dialog takes it onto its OK button when it opens and
// gives it back when it hides (not while a route is being drawn).  The
// dialog's layout follows the screen width: no on-screen keyboard below
// 1200 px, buttons a quarter of the room left of the keyboard for routes and
// a third otherwise.
#include "mainwindow/dialogs/object_picker_dialog.h"
#include "mainwindow/dialogs/object_query_dialog.h"
#include "mainwindow/dialogs/waypoint_editor_dialog.h"
#include "mainwindow/input/pointer_moves_binder.h"
#include "mainwindow/pages/voyage_forms.h"
#include "mainwindow/dialogs/on_screen_keyboard.h"
#include "mainwindow/main_window.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/stored_symbol.h"
#include "mainwindow/support/window_app.h"

#include "bridge/input/bridge_keys_runtime.h"
#include "bridge/editing/chart_editing.h"
#include "bridge/program/main_program.h"
#include "chart/map_view.h"
#include "records/object_database.h"
#include "routes/waypoint_table.h"

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

using namespace mainwindow;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForPointerMovesWindowTest =
    mainwindow_test::makeApplication("pointer_moves_window_test");

void moveOnCanvas(ChartCanvas& canvas, QPoint local)
{
    const QPoint global = canvas.mapToGlobal(local);
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(global), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &move);
}

TEST(PointerMovesInTheWindow, QuestionsAndZoomFollowTheChartCanvas)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1200, 900)), "");
    bridge::MainProgram& p = *demo.program;
    ChartCanvas& canvas = *demo.window->canvas();
    bridge::FakePointer& pointer = demo.rig.pointer;

    moveOnCanvas(canvas, QPoint(200, 150));
    const QPoint cursor = canvas.mapToGlobal(QPoint(200, 150));
    EXPECT_EQ(p.pointerMoves().cursorScreenPos(), cursor);
    QPoint atShow;
    demo.rig.boxes.onShow = [&](const bridge::BoxRequest&) { atShow = pointer.at; };
    p.boxes().show({QStringLiteral("???"), QStringLiteral("Make a route?"), bridge::BoxIcon::Question, true});
    EXPECT_EQ(atShow, cursor + QPoint(-25, 60));

    // A zoom click: the pointer goes to the canvas centre once redrawn.
    bridge::ChartEditing& editing = p.editing();
    ASSERT_TRUE(editing.ready());
    pointer.moves.clear();
    editing.mouseDown(bridge::MouseButton::Left, 200, 150, true);
    EXPECT_TRUE(pointer.moves.empty());
    ASSERT_TRUE(bridge_test::ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return !p.requests().PointerCentreReq;
    }));
    const QRect area(canvas.mapToGlobal(QPoint(0, 0)), canvas.size());
    const QPoint centre(area.left() + area.width() / 2, area.top() + area.height() / 2);
    ASSERT_FALSE(pointer.moves.empty());
    EXPECT_EQ(pointer.moves.back(), centre);

    // The waypoint editor's turn warning: "Warning !" with the pointer on
    // the cursor's question place; shown after the editor's own refresh.
    auto* editor = demo.window->findChild<dialogs::WaypointEditorDialog*>(QStringLiteral("WpDlg"));
    ASSERT_TRUE(editor);
    moveOnCanvas(canvas, QPoint(300, 250));
    std::vector<bridge::BoxRequest> shown;
    demo.rig.boxes.onShow = [&](const bridge::BoxRequest& box) {
        shown.push_back(box);
        atShow = pointer.at;
    };
    emit editor->turnWarning();
    EXPECT_TRUE(shown.empty());
    settle();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, QStringLiteral("Warning !"));
    EXPECT_EQ(atShow, canvas.mapToGlobal(QPoint(300, 250)) + QPoint(-25, 60));

    // A waypoint position typed into the editor outside the chart area: the
    // chart is centred on it and the pointer put on it.
    p.setAutoOn(false);
    routes::R_typ& cur = editing.routes().CurRoute();
    const auto saved = std::make_unique<routes::R_typ>(cur);  // too large for the stack
    cur.Count = 1;
    cur.Wp[0].Pos = core::geoPointFromDegrees(47.70, -122.30);
    QPointF wpScreen;
    ASSERT_TRUE(p.mainView()->GeoToScreen(cur.Wp[0].Pos, wpScreen));
    ASSERT_FALSE(QRectF(QPointF(0, 0), QSizeF(p.mainViewSize())).contains(wpScreen));
    pointer.moves.clear();
    FollowEditedWaypoint(p, 0);
    ASSERT_EQ(pointer.moves.size(), 1u);
    ASSERT_TRUE(p.mainView()->GeoToScreen(cur.Wp[0].Pos, wpScreen));
    EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(p.mainViewSize())).contains(wpScreen));
    EXPECT_EQ(pointer.moves[0], canvas.mapToGlobal(wpScreen.toPoint()));
    // Inside the chart area already, a row without a waypoint, or the chart
    // following the ship: nothing moves.
    pointer.moves.clear();
    FollowEditedWaypoint(p, 0);
    FollowEditedWaypoint(p, 1);
    FollowEditedWaypoint(p, -1);
    cur.Wp[0].Pos = core::geoPointFromDegrees(47.60, -122.50);
    p.setAutoOn(true);
    FollowEditedWaypoint(p, 0);
    p.setAutoOn(false);
    EXPECT_TRUE(pointer.moves.empty());
    cur = *saved;

    // Key 21 with no marker: the view centred on the pointer, the pointer on
    // the chart centre; key 22: the pointer 20 px inside the scroll panel's
    // off button.
    pointer.at = canvas.mapToGlobal(QPoint(250, 200));
    p.keys().run(bridge::KeyCommand::CentreOnCursor);
    EXPECT_EQ(pointer.at, centre);
    p.keys().run(bridge::KeyCommand::ShowScrollPanel);
    if (auto* off = demo.window->findChild<QWidget*>(QStringLiteral("btnScrollOff"))) {
        EXPECT_EQ(pointer.at, off->mapToGlobal(QPoint(20, 20)));
    }
}

TEST(PointerMovesInTheWindow, ReplicatedRouteWarningIsReadBelowTheScreenCentre)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1200, 900)), "");
    bridge::MainProgram& p = *demo.program;
    routes::IBackupHost* host = demo.window->voyageForms().backupHost();
    ASSERT_TRUE(host);
    bridge::FakePointer& pointer = demo.rig.pointer;
    std::vector<QPoint> atShow;
    demo.rig.boxes.onShow = [&](const bridge::BoxRequest&) { atShow.push_back(pointer.at); };
    const QSize screen = p.pointerMoves().screen();
    const QPoint below(screen.width() / 2 - 25, screen.height() / 2 + 60);
    pointer.at = QPoint(7, 7);
    host->showBox(routes::BoxKind::Warning, "route replaced", "Warning Primary Route!");
    pointer.at = QPoint(7, 7);
    host->showBox(routes::BoxKind::Warning, "route replaced", "Warning Secondary Route!");
    pointer.at = QPoint(7, 7);
    host->showBox(routes::BoxKind::Error, "Error un-zip !", "SKARNV.DAT");  // other boxes leave it
    ASSERT_EQ(atShow.size(), 3u);
    EXPECT_EQ(atShow[0], below);
    EXPECT_EQ(atShow[1], below);
    EXPECT_EQ(atShow[2], QPoint(7, 7));
    ASSERT_EQ(demo.rig.boxes.shown.size(), 3u);
    EXPECT_EQ(demo.rig.boxes.shown[2].icon, bridge::BoxIcon::Error);
}

TEST(PointerMovesInTheWindow, AChoiceInTheObjectListPutsThePointerOnOk)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1200, 900)), "");
    bridge::MainProgram& p = *demo.program;
    routes::ObjectPicker* picker = p.routes().picker();
    ASSERT_TRUE(picker);
    auto* list = new dialogs::ObjectPickerDialog(*picker, demo.window.get());
    list->show();
    list->list().addItem(QStringLiteral("Harbour approach"));
    list->list().addItem(QStringLiteral("Sound crossing"));
    settle();
    demo.rig.pointer.moves.clear();
    list->list().setCurrentIndex(1);
    ASSERT_EQ(demo.rig.pointer.moves.size(), 1u);
    const QPoint target = demo.rig.pointer.moves[0];
    EXPECT_EQ(target, PickerOkTarget(*list));
    const QRect ok(list->okButton().mapToGlobal(QPoint(0, 0)), list->okButton().size());
    EXPECT_TRUE(ok.contains(target));
    // Hidden, the list moves nothing.
    list->hide();
    demo.rig.pointer.moves.clear();
    list->list().setCurrentIndex(0);
    EXPECT_TRUE(demo.rig.pointer.moves.empty());
}

TEST(PointerMovesInTheWindow, QueryDialogTakesThePointerToOkAndBack)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1400, 900)), "");
    bridge::MainProgram& p = *demo.program;
    bridge::FakePointer& pointer = demo.rig.pointer;
    records::ObjectDatabase* db = p.database();
    ASSERT_TRUE(db);

    const core::GeoPoint buoy = core::geoPointFromDegrees(47.6658, -122.3985);
    const records::DbObjectHeader symbol = mainwindow_test::storedSymbolHeader(50043, buoy);
    ASSERT_EQ(db->headers().add(records::toBytes(symbol)), records::IsamOk);
    const bridge::ObjectPickResult pick = mainwindow_test::storedSymbolPick(symbol, buoy);

    const QPoint before(321, 456);
    pointer.at = before;
    pointer.moves.clear();
    p.storedObjects().openQuery(pick);
    settle();
    auto* dialog = demo.window->findChild<dialogs::ObjectQueryDialog*>(QStringLiteral("QueryDlg"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->isVisible());
    // On OK: 90 px right of the dialog's left edge where the button reaches that far.
    const QPoint onOk = dialog->okButtonPointerTarget();
    const QRect ok(dialog->OKBtn->mapToGlobal(QPoint(0, 0)), dialog->OKBtn->size());
    EXPECT_TRUE(ok.contains(onOk));
    if (ok.right() >= dialog->mapToGlobal(QPoint(0, 0)).x() + 90) {
        EXPECT_EQ(onOk.x(), dialog->mapToGlobal(QPoint(0, 0)).x() + 90);
    }
    ASSERT_FALSE(pointer.moves.empty());
    EXPECT_EQ(pointer.moves.back(), onOk);

    // Showing another object while open keeps the first place to return to.
    pointer.at = onOk;
    p.storedObjects().openQuery(pick);
    settle();
    dialog->OKBtn->click();
    settle();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(pointer.at, before);

    // While a route is being drawn the pointer stays where the drawing goes on.
    routes::R_typ& cur = p.editing().routes().CurRoute();
    const auto state = cur.State;
    cur.State = routes::RouteDrawing;
    pointer.at = before;
    p.storedObjects().openQuery(pick);
    settle();
    pointer.moves.clear();
    dialog->OKBtn->click();
    settle();
    EXPECT_TRUE(pointer.moves.empty());
    cur.State = state;
}

TEST(PointerMovesInTheWindow, QueryDialogLayoutFollowsTheScreenWidth)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1400, 900)), "");
    bridge::MainProgram& p = *demo.program;
    records::ObjectDatabase* db = p.database();
    ASSERT_TRUE(db);

    const core::GeoPoint at = core::geoPointFromDegrees(47.6658, -122.3985);
    const records::DbObjectHeader symbol = mainwindow_test::storedSymbolHeader(50044, at);
    ASSERT_EQ(db->headers().add(records::toBytes(symbol)), records::IsamOk);
    records::DbObjectHeader route = symbol;
    route.kind = records::KindRoute;
    route.id = 50045;
    route.count = 0;
    ASSERT_EQ(db->headers().add(records::toBytes(route)), records::IsamOk);

    struct Case {
        const char* what;
        records::DbObjectHeader header;
        int screenWidth;
        const char* language;
        bool english, norwegian, wpButton;
        int buttons;
    };
    const Case cases[] = {
        {"symbol, narrow screen", symbol, 1024, "english", false, false, false, 3},
        {"symbol, wide screen", symbol, 1280, "english", true, false, false, 3},
        {"symbol, wide, norsk", symbol, 1920, "norsk", false, true, false, 3},
        {"route, wide screen", route, 1200, "english", true, false, true, 4},
        {"route, narrow screen", route, 1199, "english", false, false, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bridge::ObjectPickResult pick;
        pick.found = true;
        pick.header = c.header;
        pick.at = at;
        p.storedObjects().openQuery(pick);
        settle();
        auto* dialog = demo.window->findChild<dialogs::ObjectQueryDialog*>(QStringLiteral("QueryDlg"));
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(dialog->isVisible());
        dialog->setLanguage(QString::fromLatin1(c.language));
        dialog->setScreenWidth(c.screenWidth);
        settle();
        EXPECT_EQ(dialog->iKeyBoard1->isVisible(), c.english);
        EXPECT_EQ(dialog->iKeyBoard2->isVisible(), c.norwegian);
        EXPECT_EQ(dialog->WpBtn->isVisible(), c.wpButton);
        // The buttons share the room left of the keyboard evenly.
        const int room = c.english || c.norwegian
            ? (c.english ? dialog->iKeyBoard1 : dialog->iKeyBoard2)->geometry().left()
            : dialog->width();
        const int w = dialog->OKBtn->width();
        for (QPushButton* b : {dialog->QueryBtn, dialog->FileBtn}) EXPECT_EQ(b->width(), w);
        EXPECT_LE(w * c.buttons, room);
        EXPECT_GT(w * c.buttons, room * 3 / 4);
        dialog->OKBtn->click();
        settle();
    }
}

}  // namespace
