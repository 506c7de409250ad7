// The chart mouse's effects in the main window: the object inspector for a
// query that found no stored object, the target dialog for a clicked target,
// the data page's area drawn on the chart, the past-track dialog's chart
// operations, and the form's mouse wheel (it steps the focused up-down box
// and never zooms the chart).
#pragma once

#include <QObject>
#include <QPoint>
#include <QStringList>

class QWidget;

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class MainWindow;

// The names of the up-down boxes the form's wheel steps while they have the
// focus, in the order they are tested.
const QStringList& wheelStepBoxes();

// The form's wheel: steps the focused box of wheelStepBoxes() one step up for
// a positive delta, down otherwise (a zero delta too).  True when a box took it.
bool stepFocusedBox(QWidget* focus, int delta);

// The panels that hide themselves ("Hide" boxes of the tool bar and of the
// main panel) after a mouse move to `at` (pixel of the main window): the tool
// bar shows with the mouse at the top edge and hides below it, the main panel
// shows with the mouse at the right edge (or while an alarm stands) and hides
// when it leaves, unless the waypoint panel is up.
void autoHidePanels(MainWindow& window, bridge::MainProgram& program, const QPoint& at);

// Installs the wheel filter on the window and binds the hooks; the editing
// must be ready (the record database open).
void bindChartMouseHooks(MainWindow& window, bridge::MainProgram& program);

}  // namespace mainwindow
