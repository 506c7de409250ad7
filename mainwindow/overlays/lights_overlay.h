// The chart lights over the main chart: the limits and range circles of the
// picked lights (dashed), the lights lit at present, and the lights' labels.
// The table and its state are the lights runtime's (bridge/chart_lights*);
// the layer projects every light through the view when it paints.
#pragma once

#include "bridge/presentation/chart_lights_runtime.h"
#include "bridge/presentation/colour_scheme.h"
#include "mainwindow/chart_canvas.h"

#include <QPainter>

namespace mainwindow {

// Draws a selection drawing: each limit as a black dashed line and a dashed
// line in the light's colour beside it, each range circle in the white
// lights' colour with a black circle around it.
void paintSelectionLines(QPainter& painter, const bridge::SelectionDrawing& drawing,
                         const bridge::OverlayColourTable& colours);
// One light lit: a ring of 6 pixels in the light's colour.
void paintLitLight(QPainter& painter, const bridge::ChartLightRecord& light, const bridge::OverlayColourTable& colours);
// The pen colour of a light's colour class (red 30, green 31, white 29).
QColor lightColour(std::uint8_t colourClass, const bridge::OverlayColourTable& colours, const QColor& other);

// The lights in three layers of the overlay order: the static part (sector
// limits and range circles, steady lights, labels of lights that do not
// flash), the lights the animation has lit, and the label of the light under
// the mouse (both repainted at every pass).
class LightsOverlayLayer final : public IOverlayLayer {
public:
    enum class Part { Static, Animated, Hovered };
    explicit LightsOverlayLayer(bridge::ChartLightsRuntime& runtime, Part part = Part::Static)
        : runtime_(runtime), part_(part)
    {}
    const char* name() const override;
    void paint(QPainter& painter, const chart::MapView* view, QSize size) override;

    const bridge::OverlayColourTable* colours = nullptr;
    // What the last paint drew.
    int limitsDrawn() const { return limits_; }
    int litDrawn() const { return lit_; }

private:
    bridge::ChartLightsRuntime& runtime_;
    Part part_;
    int limits_ = 0;
    int lit_ = 0;
};

// Adds the three layers at their places.
void addLightsOverlays(ChartCanvas& canvas, bridge::ChartLightsRuntime& runtime);

}  // namespace mainwindow
