// The colour scheme in the running program: the overlay colour table every
// overlay draws with (the chart palette's colours of the scheme and the
// scheme's fixed entries), the scheme switch of the `Daylight` selector with
// its effects (both chart views, the monitor command, the bridge keyboard's
// dimmer) and, in the 100 ms tick, the new table and window colours.  Only
// this program's palette changes, never the desktop's.
#pragma once

#include "bridge/presentation/chart_presentation.h"
#include "bridge/presentation/colour_scheme.h"

#include <QPalette>

#include <QColor>

#include <functional>
#include <vector>

namespace bridge {

class Scheduler;

class ColourRuntime {
public:
    using Effects = ColourSchemeController::Effects;
    explicit ColourRuntime(Effects effects);

    // Adds "colour scheme" to the 100 ms tick.
    void registerWith(Scheduler& scheduler);

    // The `Daylight` selector chose a scheme (0 day, 1 dusk, 2 night).
    bool DaylightChange(int scheme, bool startupDone, bool keyboardPresent);
    // The 100 ms tick's part: a pending change (the scheme switch, or the
    // program's request flag) fills the table and the palette and tells the
    // window.  The first time the chart palette can be read counts as a
    // change.  Returns true when it applied one.
    bool applyPending();

    // The program's `SchemeChangeReq`: set by a scheme switch here and by
    // other handlers (presentation changes), taken by applyPending().
    void bindRequest(bool* flag) { request_ = flag; }
    // The chart palette of a scheme in token order (empty while the views
    // are not up): the source of the overlay entries the chart gives.
    std::function<std::vector<QColor>(int scheme)> chartPalette;
    // The settings' presentation mode, read at each fill (else `presMode`).
    std::function<int()> currentPresMode;

    int scheme() const { return controller_.scheme(); }
    const OverlayColourTable& table() const { return table_; }
    // The table as the symbols and lines over the chart use it: each entry
    // standing out from the chart's areas in the scheme (the table itself
    // while there is no chart palette).
    const OverlayColourTable& symbols() const { return symbols_; }
    const QPalette& palette() const { return palette_; }
    int presMode = 1;  // `pres_mode` of the settings

    // The symbol sheet's colours, recoloured at every palette copy.
    const SymbolSheetColours& symbolSheet() const { return symbolSheet_; }
    // The main view's busy cursor chosen at the last palette copy (10
    // "ECDISWAIT" in the presentation mode, else 14, 15 or 16 by scheme);
    // -1 before the first.
    int busyCursor() const { return busyCursor_; }
    // Gives a newly chosen busy cursor to the main view.
    std::function<void(int cursor)> setBusyCursor;

    // Called after a scheme was applied (the window takes the palette and
    // redraws its overlays).
    std::function<void()> applied;

private:
    void fill();

    ColourSchemeController controller_;
    OverlayColourTable table_;
    OverlayColourTable symbols_;
    QPalette palette_;
    bool* request_ = nullptr;
    bool paletteCopied_ = false;
    SymbolSheetColours symbolSheet_{};
    int busyCursor_ = -1;
};

}  // namespace bridge
