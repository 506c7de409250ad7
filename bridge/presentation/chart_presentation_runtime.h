// Chart presentation in the running program: the usage bands at the
// position after each chart repaint (and every 10 s in Auto), the zoom-in
// permission of the one-second tick, the query button's state, and the
// display settings, class filter and display flags given to both views.
#pragma once

#include "bridge/presentation/chart_presentation.h"

namespace bridge {

class MainProgram;
struct PresentationState;

class ChartPresentationRuntime {
public:
    explicit ChartPresentationRuntime(MainProgram& program);

    // Adds the one-second and 10 s steps and the band update after a repaint.
    void registerWith();

    // `TForm1::UpdateUsageBands` at the own ship (Auto) or the view centre.
    void UpdateUsageBands();
    const UsageBandState& bands() const { return bands_; }
    // `ChartStatusCode` after the last band update (the banner over the
    // chart's top; dialogs keep clear of it).
    int chartStatusCode() const { return statusCode_; }

    // The one-second tick's steps 2 and 3: zoom permission and query button.
    void oneSecond();

    // `TForm1::ApplyChartDisplaySettings` with the chart page's state.
    void ApplyChartDisplaySettings(const PresentationState& state);
    // `TForm1::ApplyOverviewDisplaySettings`.
    void ApplyOverviewDisplaySettings();
    // Applies the chart page's presentation when it differs from the one
    // last applied (a changed layer selection rebuilds the class filter).
    void presentationChanged();
    int applied() const { return applied_; }

private:
    MainProgram& program_;
    UsageBandState bands_;
    int statusCode_ = 0;
    bool zoomInAllowed_ = true;
    ChartDisplayOutput lastDisplay_;
    ChartDisplayInput lastInput_;
    bool everApplied_ = false;
    int applied_ = 0;
    ChartDisplayInput inputFor(const PresentationState& state);
};

}  // namespace bridge
