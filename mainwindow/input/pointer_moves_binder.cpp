#include "mainwindow/input/pointer_moves_binder.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/program/main_program.h"
#include "chart/map_view.h"
#include "routes/waypoint_table.h"
#include "bridge/input/pointer_moves.h"
#include "mainwindow/chart_canvas.h"
#include "mainwindow/dialogs/object_picker_dialog.h"
#include "mainwindow/dialogs/object_query_dialog.h"
#include "mainwindow/dialogs/waypoint_editor_dialog.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>

namespace mainwindow {

PointerMovesBinder::PointerMovesBinder(QWidget& window, ChartCanvas& canvas, bridge::MainProgram& program)
    : QObject(&window), window_(window), canvas_(canvas), program_(program)
{
    QPointer<ChartCanvas> c = &canvas;
    program.pointerMoves().setChartArea([c]() -> QRect {
        if (!c) return {};
        return QRect(c->mapToGlobal(QPoint(0, 0)), c->size());
    });
    canvas.setMouseTracking(true);
    canvas.installEventFilter(this);
    // Dialogs made later with the window as parent announce themselves when
    // they are first polished (before they show).
    window.installEventFilter(this);
    for (QObject* child : window.children()) bindChild(child);
}

bool PointerMovesBinder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &canvas_ && event->type() == QEvent::MouseMove) {
        program_.pointerMoves().noteCursor(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    } else if (watched == &window_ && event->type() == QEvent::ChildPolished) {
        bindChild(static_cast<QChildEvent*>(event)->child());
    } else if (watched == &window_ && event->type() == QEvent::ChildAdded) {
        // A child is announced inside its constructor: bound once it is
        // whole, even when it is never shown (a warning may come first).
        QPointer<QObject> child = static_cast<QChildEvent*>(event)->child();
        QTimer::singleShot(0, this, [this, child] {
            if (child) bindChild(child);
        });
    }
    return false;
}

void PointerMovesBinder::bindChild(QObject* child)
{
    if (!child || child->property("pointerBound").toBool()) return;
    if (auto* query = qobject_cast<dialogs::ObjectQueryDialog*>(child)) {
        child->setProperty("pointerBound", true);
        bindQueryDialog(query);
    } else if (auto* editor = qobject_cast<dialogs::WaypointEditorDialog*>(child)) {
        child->setProperty("pointerBound", true);
        // The warning comes after the table's refresh, not inside it.
        bridge::MainProgram* p = &program_;
        connect(
            editor, &dialogs::WaypointEditorDialog::turnWarning, this, [p] { ShowTurnWarning(*p); },
            Qt::QueuedConnection);
        // A position typed into the table: the chart follows the waypoint.
        QTableWidget* grid = &editor->grid();
        connect(
            grid, &QTableWidget::cellChanged, this,
            [p, grid](int row, int column) {
                if (column != routes::ColLat && column != routes::ColLon) return;
                if (grid->currentRow() != row || grid->currentColumn() != column) return;
                FollowEditedWaypoint(*p, row);
            },
            Qt::QueuedConnection);
    } else if (auto* picker = qobject_cast<dialogs::ObjectPickerDialog*>(child)) {
        child->setProperty("pointerBound", true);
        bridge::PointerMoves* moves = &program_.pointerMoves();
        QPointer<dialogs::ObjectPickerDialog> list = picker;
        connect(&picker->list(), &QComboBox::currentIndexChanged, this, [moves, list](int) {
            if (list && list->isVisible()) moves->moveTo(PickerOkTarget(*list));
        });
    }
}

QPoint PickerOkTarget(dialogs::ObjectPickerDialog& picker)
{
    // 50 px into the OK button (within it), on its middle row.
    const QPushButton& ok = picker.okButton();
    const QRect r(ok.mapToGlobal(QPoint(0, 0)), ok.size());
    return QPoint(std::min(r.left() + 50, r.right()), r.center().y());
}

void FollowEditedWaypoint(bridge::MainProgram& program, int row)
{
    if (program.autoOn()) return;  // the chart follows the ship
    bridge::ChartEditing& editing = program.editing();
    chart::MapView* view = program.mainView();
    if (!editing.ready() || !view || !view->ready()) return;
    const routes::R_typ& route = editing.routes().CurRoute();
    if (row < 0 || row >= route.Count) return;
    const core::GeoPoint at = route.Wp[std::size_t(row)].Pos;
    QPointF screen;
    const QRectF chart(QPointF(0, 0), QSizeF(program.mainViewSize()));
    if (view->GeoToScreen(at, screen) && chart.contains(screen)) return;
    if (view->CenterOn(at)) program.viewFlags().ShipOutOfViewSecs = 0;
    if (view->GeoToScreen(at, screen)) program.pointerMoves().toChartPoint(screen.toPoint());
}

void ShowTurnWarning(bridge::MainProgram& program)
{
    program.pointerMoves().beforeQuestion();
    // The global text: its "|" breaks the line, as in every box of these texts.
    QString text = program.language().globalText("AuxText", "16");
    if (text.isEmpty()) text = program.messages().text(QStringLiteral("AuxText"), 16);
    program.boxes().show({QStringLiteral("Warning !"), text, bridge::BoxIcon::Warning});
}

void PointerMovesBinder::bindQueryDialog(dialogs::ObjectQueryDialog* dialog)
{
    bridge::MainProgram* p = &program_;
    dialog->setScreenWidth(program_.pointerMoves().screen().width());
    dialog->usePointer(&program_.pointerMoves(), [p] {
        // A route being drawn keeps the pointer where the drawing goes on.
        bridge::ChartEditing* editing = &p->editing();
        return editing->ready() && editing->routes().CurRoute().State == routes::RouteDrawing;
    });
}

}  // namespace mainwindow
