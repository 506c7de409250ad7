// The overlay layers of the targets and of the latitude/longitude grid.
// Targets keep geographic positions; the layers project them through the
// view when they paint, so a moved or rotated chart never leaves stale
// pixels.  The drawing functions take any projection, so that tests and
// benchmarks draw without a chart view.
#pragma once

#include "bridge/presentation/colour_scheme.h"
#include "bridge/presentation/latlon_grid.h"
#include "bridge/traffic/targets_runtime.h"
#include "mainwindow/chart_canvas.h"

#include <QPainter>

#include <functional>

namespace chart {
class MapView;
}

namespace mainwindow {

// A chart view as a projection of the core geometry.
class MapViewConverter final : public core::IScreenConverter {
public:
    explicit MapViewConverter(const chart::MapView& view) : view_(view) {}
    bool geoToScreen(const core::GeoPoint& geo, core::ScreenPoint& screen) const override;
    bool screenToGeo(const core::ScreenPoint& screen, core::GeoPoint& geo) const override;

private:
    const chart::MapView& view_;
};

struct TargetDrawStyle {
    const bridge::OverlayColourTable* colours = nullptr;
    double symbolSize = 1.0;  // SetupRec.symbol_size
    int vectorMinutes = 6;
    int presMode = 1;
    bool blinkPhase = false;  // TargetBlinkPhase
    double rotation = 0;      // chart rotation, degrees (screen bearing = bearing - rotation)
    // The mouse on the chart (`CursorChartPos`), when it is there.
    bool cursorOn = false;
    QPoint cursor;
    // The target dialog: its target, whether it shows, its "CPA" check box.
    int selectedTarget = -1;
    bool dialogVisible = false;
    bool dialogCpa = false;
    bool showDangerCpa = false;    // "Show dangerous CPA"
    bool relativeVectors = false;  // "Relative COG vectors"
    // Activated targets show their vector (and in the alternative
    // presentation their label); none when unset.
    std::function<bool(int slot)> activated;
    // The own ship, for the CPA points and relative vectors.
    bool ownKnown = false;
    core::GeoPoint ownPos;
    float ownCog = 0, ownSog = 0;
};

// True when the target under the mouse or in the target dialog is shown
// highlighted (bigger symbol, heading line, track dots, label).
bool targetHighlighted(int slot, core::ScreenPoint at, const TargetDrawStyle& style);

// Draws the targets of the list in their order: vector, symbol by type,
// danger colour, lost cross.  Returns the number drawn.
int paintTargets(QPainter& painter, const core::IScreenConverter& view, const sensors::TargetContext& targets,
                 const std::vector<bridge::TargetToDraw>& list, const TargetDrawStyle& style, QSize size);

// Draws the grid drawing of the bridge in its colours.
void paintGrid(QPainter& painter, const bridge::GridDrawing& grid, const bridge::OverlayColourTable& colours);

class TargetOverlayLayer final : public IOverlayLayer {
public:
    explicit TargetOverlayLayer(bridge::TargetsRuntime& runtime) : runtime_(runtime) {}
    const char* name() const override { return "targets"; }
    void paint(QPainter& painter, const chart::MapView* view, QSize size) override;

    TargetDrawStyle style;
    // Fills in the own ship, the mouse and the dialog state at paint time.
    std::function<void(TargetDrawStyle&)> own;
    int drawn() const { return drawn_; }

private:
    bridge::TargetsRuntime& runtime_;
    int drawn_ = 0;
};

class GridOverlayLayer final : public IOverlayLayer {
public:
    const char* name() const override { return "lat/lon grid"; }
    void paint(QPainter& painter, const chart::MapView* view, QSize size) override;

    const bridge::OverlayColourTable* colours = nullptr;
    std::function<int()> zoomStep;
    // The grid switched on (its chart-list entry ticked, the display base not
    // chosen, the chart north-up); without it only the scale bar is drawn.
    std::function<bool()> gridOn;
};

}  // namespace mainwindow
