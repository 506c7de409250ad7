// The `Daylight` selector (day, dusk, night) of the main tool bar (one is
// added when the tool bar has none), bound to the program's colour scheme: a choice switches both chart views, sends the
// monitor command and, once the program applied it, gives this program's
// windows the scheme's palette and redraws the overlays in its colours.
#pragma once

class QComboBox;
class QToolBar;

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class ChartCanvas;

QComboBox* addDaylightSelector(QToolBar& bar, bridge::MainProgram& program, ChartCanvas& canvas);

}  // namespace mainwindow
