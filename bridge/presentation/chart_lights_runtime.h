// The chart lights in the running program: the light table refilled with
// each full redraw of the main chart, the blink counters on the 200 ms tick,
// the light animation and the sector test on the 100 ms tick, and the light
// picks of the chart mouse.  The main window's lights overlay draws it.
#pragma once

#include "bridge/presentation/chart_lights.h"

#include <QPointF>
#include <QRect>

#include <functional>
#include <memory>

namespace chart {
class MapView;
}

namespace bridge {

class MainProgram;
class Scheduler;

class ChartLightsRuntime {
public:
    struct Bindings {
        // The main view, null while it is not ready.
        std::function<chart::MapView*()> view;
        // The main chart's zoom step and the current band's zoom step.
        std::function<int()> zoomStep;
        std::function<int()> bandZoomStep;  // default: the zoom step
        // The "Base" display category is chosen (no animation).
        std::function<bool()> baseChosen;
        // The bearing tool is on (no picks).
        std::function<bool()> bearingToolOn;
        // The reference point of the sectors: the own ship when known, the
        // mouse while a route is drawn or edited, else none (the view's
        // centre is taken).
        std::function<bool(core::GeoPoint&)> referencePoint;
        // Pixels per nautical mile of the main chart, and the eye height
        // above the sea in metres (the conning position).
        std::function<double()> pixelsPerNm;
        std::function<double()> eyeHeightM;
        // The chart area in pixels.
        std::function<QRect()> mapRect;
        // The overlay is to be repainted (lights lit or put out, a pick).
        std::function<void()> changed;
        // The chart page's light layers (items 11 lights, 12 descriptions,
        // 13 animation, 14 own-ship sectors) as ticked now; unset: all on.
        std::function<bool(int item)> layerTicked;
    };

    explicit ChartLightsRuntime(Bindings bindings);

    // Adds the blink counters (200 ms) and the animation (100 ms).
    void registerWith(Scheduler& scheduler);

    // The chart page's light layers taken over (each use reads them, so a
    // tick reaches the lights at the next tick of the program); a light
    // layer switched on after all were off refills the table.
    void syncLayers();
    // A full redraw of the main chart: the table is refilled while a light
    // layer is on and the zoom step below 13, else emptied.
    void chartRedrawn();
    // One pass of the 100 ms tick: sectors, then the animation.
    void tick100();

    // The chart mouse: a left (mode false) or right (mode true) click at
    // client pixels; true when a light took it.
    bool PickLight(bool mode, QPointF at);
    // The light under the mouse (-1 none) while descriptions are on.
    int hover(QPointF mouse);
    int hoveredLight() const { return hovered_; }

    // What the overlay draws, for the view it is drawn with: the table
    // reprojected and its sectors updated, and the selection lines.
    SelectionDrawing prepareDrawing(const chart::MapView& view);
    // True while the lights are shown at all (a light layer on, zoom step
    // below 13).
    bool shown() const;

    ChartLights& lights() { return lights_; }
    const ChartLights& lights() const { return lights_; }
    const Bindings& bindings() const { return b_; }
    double drawnRotation(const chart::MapView& view) const;
    // The reference point in pixels of the view ((0, 0) when none).
    QPointF referencePixels(const chart::MapView& view) const;

private:
    Bindings b_;
    ChartLights lights_;
    int hovered_ = -1;
};

// The runtime bound to the main program (main view, zoom step, own ship,
// conning height, overlay repaint) and registered with its scheduler.
std::unique_ptr<ChartLightsRuntime> MakeChartLights(MainProgram& program);

}  // namespace bridge
