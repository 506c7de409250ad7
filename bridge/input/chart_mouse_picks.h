// What a plain click on the chart finds besides the tools: a target of a
// shown kind under the mouse, or a waypoint of the monitored route (which
// sets the waypoint the arrival time is shown for, or restarts the route
// there when monitoring asked for a rejoin point).
#pragma once

#include "core/navgeometry.h"
#include "routes/route_record.h"
#include "sensors/target_table.h"

#include <functional>

namespace bridge {

// The target buttons and the AIS range setting ("ais_range", NM).
struct TargetClickFilter {
    bool ais = false;    // `AisBtn`: AIS position reports and aids to navigation
    bool arpa1 = false;  // `Arpa1Btn`: radar and simulated targets of the first radar
    bool arpa2 = false;  // `Arpa2Btn`: those of the second radar (ids from 3000)
    double rangeNm = 9999;
};

inline constexpr int kTargetClickTolerance = 12;
inline constexpr int kRadar2FirstId = 3000;

// The first slot 0..1999 holding a target of a shown kind within 12 pixels
// of `click` and nearer than the range; -1 for none.  A freed slot is never
// taken, whatever its other fields hold.
int targetAtClick(const sensors::TargetContext& targets, const core::IScreenConverter& view,
                  const core::ScreenPoint& click, const TargetClickFilter& filter);

// The first slot in use whose shown track (`trackShown`) has a point after
// its first within 10 pixels of `click`; -1 for none.
int targetTrackAtClick(const sensors::TargetContext& targets, const core::IScreenConverter& view,
                       const core::ScreenPoint& click, const std::function<bool(int slot)>& trackShown);

// A click on a waypoint of the monitored route (Route1, loaded).
struct MonitoredWaypointClick {
    bool hit = false;
    int waypoint = -1;       // the waypoint clicked
    bool restarted = false;  // the route now starts at the own ship
};

// Looks for a waypoint of `route` within 10 pixels of `click`.  With
// `restartAsked` the route is restarted from it: the waypoints before it are
// dropped and a new waypoint 0 at `ownPos` leads to it.  Otherwise a
// waypoint at or after `activeWp` becomes `etaWpIndex`.
MonitoredWaypointClick clickMonitoredWaypoint(routes::R_typ& route, const core::IScreenConverter& view,
                                              const core::ScreenPoint& click, bool restartAsked,
                                              const core::GeoPoint& ownPos, int activeWp, int& etaWpIndex);

}  // namespace bridge
