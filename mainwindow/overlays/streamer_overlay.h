// The streamer system's strings of points and position outlines on the
// chart, in the dynamic pass right after the own past-track segment.
#pragma once

#include <functional>

#include "bridge/presentation/colour_scheme.h"
#include "bridge/traffic/streamer_drawing.h"
#include "core/navgeometry.h"
#include "mainwindow/chart_canvas.h"

#include <QPainter>

namespace bridge {
class MainProgram;
}

namespace mainwindow {

// Paints the shapes through `view` in overlay colour 4; the number of
// strings and outlines drawn.
int paintStreamerShapes(QPainter& painter, const core::IScreenConverter& view, const bridge::StreamerShapes& shapes,
                        const bridge::OverlayColourTable& colours);

class StreamerLayer final : public IOverlayLayer {
public:
    const char* name() const override { return "streamer"; }
    void paint(QPainter& painter, const chart::MapView* view, QSize size) override;

    std::function<bridge::StreamerShapes()> shapes;
    const bridge::OverlayColourTable* colours = nullptr;
    int drawn() const { return drawn_; }

private:
    int drawn_ = 0;
};

// The layer bound to the program's streamer inputs, counters, display
// category and "User" button; the streamer bearing line bound to the
// navigation tools.
void addStreamerLayer(ChartCanvas& canvas, bridge::MainProgram& program);

}  // namespace mainwindow
