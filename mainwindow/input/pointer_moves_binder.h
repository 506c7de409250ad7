// The window's side of the program's pointer moves: the chart area's place
// on the screen, the cursor position last seen on the chart, and the query
// dialog's pointer moves once the dialog exists.
#pragma once

#include <QObject>
#include <QPoint>

namespace bridge {
class MainProgram;
}

namespace dialogs {
class ObjectPickerDialog;
class ObjectQueryDialog;
}  // namespace dialogs

namespace mainwindow {

class ChartCanvas;

// The turn warning of the waypoint editor: a loaded route got a turn that
// cannot be sailed ("Warning !", the pointer 25 px left of and 60 px below
// the last cursor position first).
void ShowTurnWarning(bridge::MainProgram& program);
// A waypoint position typed into the waypoint editor (row 0-based): unless
// the chart follows the ship, a waypoint outside the chart area is centred
// and the pointer put on it.
void FollowEditedWaypoint(bridge::MainProgram& program, int row);
// Where a choice in the object picker's list puts the pointer: on its OK.
QPoint PickerOkTarget(dialogs::ObjectPickerDialog& picker);

class PointerMovesBinder final : public QObject {
    Q_OBJECT
public:
    // Lives as long as the window.
    PointerMovesBinder(QWidget& window, ChartCanvas& canvas, bridge::MainProgram& program);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindChild(QObject* child);
    void bindQueryDialog(dialogs::ObjectQueryDialog* dialog);

    QWidget& window_;
    ChartCanvas& canvas_;
    bridge::MainProgram& program_;
};

}  // namespace mainwindow
