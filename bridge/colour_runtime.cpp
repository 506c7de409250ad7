/*
 * Keeps the overlay colours and the application palette in step with the colour scheme; a pending
 * change is taken up on a scheduler tick.
 */
#include "bridge/colour_runtime.h"

#include "bridge/scheduler.h"

namespace bridge {

ColourRuntime::ColourRuntime(Effects effects) : controller_(std::move(effects))
{
    table_.entries.fill(0x000000);
    fill();
}

void ColourRuntime::fill()
{
    // The palette is computed from the table, so the table has to be set first.
    SetColourScheme(table_, controller_.scheme(), presMode);
    palette_ = applicationPalette(systemColours(table_, controller_.scheme(), presMode));
}

void ColourRuntime::registerWith(Scheduler& scheduler)
{
    scheduler.addHandler(Tick::Ms100, "colour scheme", [this] { applyPending(); });
}

bool ColourRuntime::DaylightChange(int scheme, bool startupDone, bool keyboardPresent)
{
    return controller_.DaylightChange(scheme, startupDone, keyboardPresent);
}

bool ColourRuntime::applyPending()
{
    if (!controller_.takeSchemeChangeReq()) return false;
    fill();
    if (applied) applied();
    return true;
}

}  // namespace bridge
