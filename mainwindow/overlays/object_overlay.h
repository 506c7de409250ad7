// The overlay layer of the stored mariner objects: tracks, stored routes
// other than the current one, lines and polygons, symbols, zones, fields,
// position lines and currents, with their labels.  The scene holds
// geographic positions only; every point is projected through the view when
// the layer paints, and points far beyond the picture are left out, so that
// a long line never produces huge coordinates.
#pragma once

#include "bridge/presentation/colour_scheme.h"
#include "bridge/editing/stored_objects.h"
#include "mainwindow/chart_canvas.h"
#include "mainwindow/overlays/overlay_order.h"

#include <QPainter>

#include <functional>
#include <memory>

namespace bridge {
class MainProgram;
}

namespace mainwindow {

struct ObjectPaintStyle {
    const bridge::OverlayColourTable* colours = nullptr;
    double symbolSize = 1.0;        // SetupRec.symbol_size
    int presMode = 1;               // SetupRec.pres_mode
    bool queryButton = false;       // `QueryBtn` down: a square at every vertex
    std::int32_t currentScale = 0;  // the main view's scale denominator
    int zoomStep = 0;
    int utcOffsetMinutes = 0;  // local time of the symbols' time texts
};

// Draws the scene's objects of the given kinds (bit 1 << kind); returns the
// number of objects drawn.
int paintStoredObjects(QPainter& painter, const core::IScreenConverter& view, const bridge::StoredScene& scene,
                       const ObjectPaintStyle& style, QSize size, unsigned kinds = ~0u);

// One mariner symbol by code and colour code at a pixel (`DrawSymbol`).  The
// time is that of the object (for the event marks 50 and 51).
void paintMarinerSymbol(QPainter& painter, int code, int colourCode, QPoint at, const ObjectPaintStyle& style,
                        std::uint32_t time = 0);

class ObjectOverlayLayer final : public IOverlayLayer {
public:
    const char* name() const override { return "stored objects"; }
    void paint(QPainter& painter, const chart::MapView* view, QSize size) override;

    // The scene composed at the last chart redraw (null: nothing to draw).
    std::function<const bridge::StoredScene*()> scene;
    std::function<ObjectPaintStyle()> style;
    // The kinds this layer draws (bit 1 << kind); all by default.
    unsigned kinds = ~0u;
    int drawn() const { return drawn_; }

private:
    int drawn_ = 0;
};

// The layers bound to the program's stored objects and settings, at their
// places in the overlay order: areas, lines and stored routes, tracks,
// symbols.
void addObjectOverlays(ChartCanvas& canvas, bridge::MainProgram& program);

// The object query dialog of the window, opened for the program's
// select-picks and storing its edits when it hides.
void bindObjectQueryDialog(QWidget& window, bridge::MainProgram& program);

}  // namespace mainwindow
