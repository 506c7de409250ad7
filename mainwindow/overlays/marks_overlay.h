// Small marks of the static overlay: the simulation mark "S" while the
// shown motion is not wholly from the sensors, the cross at the position
// entered in the position dialog or the marine calculator, and the "meter"
// box at the bottom of the chart, left of the main panel; and, in the
// dynamic pass, the name of the stored object a pick would take, at the
// mouse.
#pragma once

#include "core/geodesy.h"
#include "mainwindow/chart_canvas.h"

#include <QFont>
#include <QPalette>

#include <functional>
#include <optional>
#include <utility>

namespace bridge {
class MainProgram;
struct OverlayColourTable;
}  // namespace bridge

namespace mainwindow {

class MarksOverlayLayer final : public IOverlayLayer {
public:
    // Each mark sits at its own place of the overlay order.
    enum class Part { SimulationMark, EnteredPosition, UnitBox, PickedObject };
    explicit MarksOverlayLayer(Part part) : part_(part) {}
    const char* name() const override;
    void paint(QPainter& painter, const chart::MapView* view, QSize size) override;

    // The "S": its right end (the x, in chart pixels, of the left edge of
    // the dead-reckoning panel when it shows, else of the main panel), or
    // nothing while the motion is from the sensors.
    std::function<std::optional<int>()> simulationMarkEdge;
    // The position entered, while its dialog shows; the calculator's
    // panned-to position while the calculator shows.
    std::function<std::optional<core::GeoPoint>()> enteredPosition;
    // The main panel's left edge in chart pixels (the "meter" box ends 11
    // pixels left of it).
    std::function<int()> mainPanelLeft;
    // The label of the object a pick at the mouse takes, and the mouse's
    // pixel; nothing while no pick is on or nothing is near.
    std::function<std::optional<std::pair<QString, QPoint>>(const chart::MapView*)> pickedLabel;
    std::function<QPalette()> palette;
    const bridge::OverlayColourTable* colours = nullptr;

private:
    Part part_;
};

// The search grid of 11 x 16 cells: from `origin` (pixels) 16 cells along
// the course (degrees, as drawn with the chart rotated by `rotation`) and 11
// cells to port of it, cells `cellPixels` wide, numbered 1..176 row by row
// from the origin.  Pen 2 pixels.
void paintSearchGrid(QPainter& painter, QPointF origin, double courseDeg, double rotation, double cellPixels,
                     const QColor& colour);

void addMarksOverlay(ChartCanvas& canvas, bridge::MainProgram& program);

// The depth unit box's font (the chart's font at 13 pixels) and how far
// above the chart's foot the box reaches (its line and the 6 pixels under
// it): panels at the chart's foot stand above it.
QFont unitBoxFont(QFont chartFont);
int unitBoxReach(const QFont& chartFont);

// The cross of a position dialog comes and goes with it and follows the
// position typed: the chart is redrawn when it shows, hides or a field
// changes.
void redrawWithEnteredPosition(QWidget& dialog, bridge::MainProgram& program);
// The chart is redrawn when a window that brings a mark shows or hides.
void redrawOnShowHide(QWidget& dialog, bridge::MainProgram& program);

}  // namespace mainwindow
