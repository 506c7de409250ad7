// The chart canvas and the main view, the window side: the auxiliary
// windows that lie over the chart (the main view is told how far they cover
// each edge of the canvas, so that objects brought into view and the
// visible area keep to the part of the chart the officer can see), and the
// busy cursor the view's draw thread asks for while it draws.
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
// The view's busy cursor on the canvas: asked for on the draw thread,
// shown on the main thread; the canvas's own cursor comes back after.
void bindBusyCursor(ChartCanvas* canvas, chart::MapView& view);
// Every second: the covered margins (the forms move between ticks), and
// the busy cursor bound once the main view exists.
void registerChartCover(bridge::Scheduler& scheduler, ChartCanvas* canvas, const FormRegistry& forms,
                        std::function<chart::MapView*()> view);

}  // namespace mainwindow
