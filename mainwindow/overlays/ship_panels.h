// The own ship's small panels bound to the one-second housekeeping: the wind
// panel of the main panel ("WindPanel" with the true wind's speed `txWndSpd`
// and direction `txWndDir`), shown once a wind was received, and the
// out-of-view counter over the chart (`pnChartTimer`), shown while the ship
// has been out of the followed view for more than 5 s.
#pragma once

class QBoxLayout;

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class ChartCanvas;

void addShipPanels(ChartCanvas& canvas, QBoxLayout* panel, bridge::MainProgram& program);

}  // namespace mainwindow
