// The navigation tools over the chart (bearing line and range circle, kept
// bearing lines, EBL/VRM, rubber bands of the object in work) and the binding
// of the chart window's mouse to the chart mouse of the editing.
#pragma once

#include <QObject>
#include <QPainter>

#include <functional>
#include <memory>

#include "bridge/editing/chart_editing.h"
#include "bridge/presentation/colour_scheme.h"
#include "mainwindow/chart_canvas.h"

namespace bridge {
class MainProgram;
}

namespace mainwindow {

// Paints a tool drawing in the overlay colours.
void paintToolDrawing(QPainter& painter, const bridge::ToolDrawing& drawing, const bridge::OverlayColourTable& colours);

class ToolsOverlayLayer final : public IOverlayLayer {
public:
    explicit ToolsOverlayLayer(bridge::ChartEditing& editing) : editing_(editing) {}
    const char* name() const override { return "navigation tools"; }
    void paint(QPainter& painter, const chart::MapView* view, QSize size) override;

    std::function<const bridge::OverlayColourTable*()> colours;
    int drawnItems() const { return drawn_; }

private:
    bridge::ChartEditing& editing_;
    int drawn_ = 0;
};

// Forwards the canvas's mouse moves and presses to the chart mouse, and
// repaints the tools after each.
class ChartMouseBinding final : public QObject {
    Q_OBJECT
public:
    ChartMouseBinding(ChartCanvas& canvas, bridge::ChartEditing& editing);

    // After each move on the chart (pixel of the chart): the panels that hide
    // themselves follow the mouse.
    std::function<void(const QPoint&)> moved;
    // After each press on the chart, once the chart mouse has taken it.
    std::function<void()> pressed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ChartCanvas& canvas_;
    bridge::ChartEditing& editing_;
};

// The tools layer and the mouse binding of the program's chart editing.
void addChartEditing(ChartCanvas& canvas, bridge::MainProgram& program);

}  // namespace mainwindow
