/*
 * Rebuilds the overlay table, the symbol colours and the window palette when a change is pending
 * or the chart palette first becomes readable. DaylightChange switches the scheme and leaves a
 * request. On the 100 ms tick applyPending takes it, calls fill() and then reports through
 * applied.
 */
#include "bridge/presentation/colour_runtime.h"

#include "bridge/presentation/chart_presentation.h"
#include "bridge/presentation/colour_cursors.h"
#include "bridge/program/scheduler.h"

namespace bridge {

ColourRuntime::ColourRuntime(Effects effects) : controller_(std::move(effects))
{
    table_.entries.fill(0x000000);
    // The callbacks are still unset here, so this first fill takes the branch without a chart
    // palette, with presMode at 1.
    fill();
}

void ColourRuntime::fill()
{
    if (currentPresMode) presMode = currentPresMode();
    const int scheme = controller_.scheme();
    std::vector<QColor> chart;
    if (chartPalette) chart = chartPalette(scheme);
    if (!chart.empty()) {
        CopyChartPalette(table_, chart, scheme, presMode);
        paletteCopied_ = true;
        // The rest of the palette copy: the symbol sheet's colours, the
        // chart cursors of the scheme and the main view's busy cursor.
        RecolourSymbolSheet(symbolSheet_, table_, chart);
        // needsCursors() marks the scheme as done when asked, so the cursors must be made at once;
        // going back to a scheme reuses them.
        if (controller_.needsCursors()) screenCursors().makeSchemeCursors(table_, scheme);
        busyCursor_ = busyCursorFor(scheme, presMode, busyCursor_);
        if (setBusyCursor) setBusyCursor(busyCursor_);
        symbols_ = chartSymbolColours(table_, ChartAreaColours(chart));
    } else {
        SetColourScheme(table_, scheme, presMode);
        symbols_ = table_;
    }
    palette_ = applicationPalette(systemColours(table_, scheme, presMode), greyedLabelText(scheme));
}

void ColourRuntime::registerWith(Scheduler& scheduler)
{
    scheduler.addHandler(Tick::Ms100, "colour scheme", [this] { applyPending(); });
}

bool ColourRuntime::DaylightChange(int scheme, bool startupDone, bool keyboardPresent)
{
    if (!controller_.DaylightChange(scheme, startupDone, keyboardPresent)) return false;
    if (request_) *request_ = true;
    return true;
}

bool ColourRuntime::applyPending()
{
    // Both requests are cleared before the refill, so one switch that raised both gives a single
    // fill().
    bool pending = controller_.takeSchemeChangeReq();
    if (request_ && *request_) {
        *request_ = false;
        pending = true;
    }
    // The chart palette becomes readable once the views are up.
    if (!pending && !paletteCopied_ && chartPalette && !chartPalette(controller_.scheme()).empty()) pending = true;
    if (!pending) return false;
    fill();
    if (applied) applied();
    return true;
}

}  // namespace bridge
