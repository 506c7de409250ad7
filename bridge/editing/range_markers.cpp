/*
 * Copies the state of four markers from the keys and the knobs into the tools the chart overlay
 * paints, and asks for a repaint only when something differs. bindRangeMarkers runs the same copy
 * on the keys' signal and on the 100 ms tick, and whichever comes second finds nothing changed.
 */
#include "bridge/editing/range_markers.h"

#include "bridge/input/bridge_keys.h"
#include "bridge/input/bridge_keys_runtime.h"
#include "bridge/editing/chart_editing.h"
#include "bridge/program/main_program.h"
#include "bridge/program/scheduler.h"
#include "sensors/keyboard_commands.h"

namespace bridge {

namespace {

// Overwrites the tool in any case and reports whether a field differed. The exact comparison of
// doubles works because the values are copied, not computed.
bool assign(MarkerTool& tool, bool shown, double value, bool offset, const MarkerOrigin& origin)
{
    MarkerTool next;
    next.shown = shown;
    next.value = value;
    // An origin never set (0, 0) leaves the marker on the own ship.
    next.offset = offset && (origin.lon != 0 || origin.lat != 0);
    next.origin = core::GeoPoint{origin.lon, origin.lat};
    const bool same = tool.shown == next.shown && tool.value == next.value && tool.offset == next.offset &&
        tool.origin.lon == next.origin.lon && tool.origin.lat == next.origin.lat;
    tool = next;
    return !same;
}

}  // namespace

bool SyncRangeMarkers(const RangeMarkers& markers, const sensors::KeyboardCommands& knobs,
                      std::array<MarkerTool, 2>& ebl, std::array<MarkerTool, 2>& vrm)
{
    const double values[4] = {knobs.Ebl1Bearing, knobs.Ebl2Bearing, knobs.Vrm1Range, knobs.Vrm2Range};
    bool changed = false;
    for (std::size_t k = 0; k < 4; ++k) {
        MarkerTool& tool = k < 2 ? ebl[k] : vrm[k - 2];
        // The |= has no short circuit, so all four tools are brought up to date even after the
        // first one changed.
        changed |= assign(tool, markers.shown[k], values[k], markers.offset[k], markers.origin[k]);
    }
    return changed;
}

void bindRangeMarkers(MainProgram& program)
{
    MainProgram* p = &program;
    const auto sync = [p] {
        ChartEditing& editing = p->editing();
        if (SyncRangeMarkers(p->keys().bridgeKeys().markers(), p->keyboardCommands(), editing.ebl, editing.vrm))
            emit p->overlayChanged();
    };
    QObject::connect(&program.keys(), &KeyRuntime::markersUpdated, &program, sync);
    program.scheduler().addHandler(Tick::Ms100, "range markers onto the chart", sync);
}

}  // namespace bridge
