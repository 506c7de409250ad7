// The auxiliary windows that lie over the chart: the main view is told how
// far they cover each edge of the chart canvas, so that objects brought into
// view and the visible area (lights, tide ports, picking) keep to the part
// of the chart the officer can see.
#pragma once

#include <QRect>

#include <functional>
#include <vector>

namespace bridge {
class Scheduler;
}
namespace chart {
class MapView;
}

namespace mainwindow {

class ChartCanvas;
class FormRegistry;

// The visible forms' rectangles (screen coordinates) that meet the canvas.
std::vector<QRect> coveringForms(const ChartCanvas& canvas, const FormRegistry& forms);
// Tells the view the margins the forms cover (canvas pixels).
void reportCoveringForms(const ChartCanvas& canvas, const FormRegistry& forms, chart::MapView& view);
// Does it every second (the forms move between ticks).
void registerChartCover(bridge::Scheduler& scheduler, ChartCanvas* canvas, const FormRegistry& forms,
                        std::function<chart::MapView*()> view);

}  // namespace mainwindow
