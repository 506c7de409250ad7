// The cursor readouts beside the chart: the pointer's latitude and longitude
// and the bearing, distance (with its unit button) and ETA from the origin
// to the pointer, bound to the program's cursor readout model.  The pointer's
// moves over the chart are handed to the program's chart following.
#pragma once

class QBoxLayout;

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class ChartCanvas;

void addCursorReadouts(ChartCanvas& canvas, QBoxLayout* panel, bridge::MainProgram& program);

}  // namespace mainwindow
