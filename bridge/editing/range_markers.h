// The two electronic bearing lines and the two variable range markers as the
// chart draws them: whether each panel shows, the bearing or range the knobs
// turned, and the origin a marker was moved to (key 21 with a marker
// chosen).  The keys keep the panels and the origins, the knobs the values;
// this copies them into the navigation tools the overlay paints.
#pragma once

#include "bridge/editing/nav_tools.h"

#include <array>

namespace sensors {
class KeyboardCommands;
}

namespace bridge {

struct RangeMarkers;
class MainProgram;

// EBL k is marker k (0, 1), VRM k marker k + 2.  True when a tool changed.
bool SyncRangeMarkers(const RangeMarkers& markers, const sensors::KeyboardCommands& knobs,
                      std::array<MarkerTool, 2>& ebl, std::array<MarkerTool, 2>& vrm);

// Keeps the chart editing's markers in step with the keys and the knobs:
// at every change of the keys' markers and every 100 ms tick (the knobs);
// a change repaints the overlays.
void bindRangeMarkers(MainProgram& program);

}  // namespace bridge
