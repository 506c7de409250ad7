// The "IP" mark over the chart (`IpRqPanel`): shown in front while the
// second station's remote view waits for its picture of the server chart
// view, hidden once the picture was sent or the wait ran out.
#pragma once

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class ChartCanvas;

void addRemoteViewMark(ChartCanvas& canvas, bridge::MainProgram& program);

}  // namespace mainwindow
