/*
 * Resolves a chart click to a target slot, a target's track or a route waypoint by projecting
 * stored positions to the screen and comparing them with the click in pixels. The searches run in
 * index order and stop at the first match, so among overlapping candidates the lowest index wins,
 * not the nearest. The two target searches only read their table, while the waypoint click may
 * also rewrite the route and the caller's arrival index.
 */
#include "bridge/input/chart_mouse_picks.h"

#include "bridge/traffic/targets_model.h"
#include "routes/route_rules.h"

#include <vector>

#include <algorithm>
#include <cstdlib>

namespace bridge {

namespace {

bool within(const core::ScreenPoint& a, const core::ScreenPoint& b, int tolerance)
{
    // Strict on each axis, so the zone is a square: tolerance 11 accepts offsets up to 10 pixels.
    return std::abs(a.x - b.x) < tolerance && std::abs(a.y - b.y) < tolerance;
}

bool kindShown(const sensors::TargetRecord& t, const TargetClickFilter& f)
{
    switch (t.type) {
    case sensors::KindAisPosition:
    case sensors::KindAidToNavigation: return f.ais;
    case sensors::KindStreamer: return true;
    default: break;
    }
    // The remaining types below the AIS ones are split by id: 2999 follows arpa1, 3000 follows
    // arpa2.
    if (t.type < sensors::KindAisPosition) return t.id < kRadar2FirstId ? f.arpa1 : f.arpa2;
    return false;
}

}  // namespace

int targetAtClick(const sensors::TargetContext& targets, const core::IScreenConverter& view,
                  const core::ScreenPoint& click, const TargetClickFilter& filter)
{
    for (int i = 0; i < sensors::kTargetSlots; ++i) {
        const sensors::TargetRecord& t = targets.slot(i);
        if (t.id == sensors::kFreeSlot || !targetHasPosition(t) || !kindShown(t, filter)) continue;
        // Negated so that a NaN distance is skipped too; a target exactly at the range is also
        // out.
        if (!(double(t.distance) < filter.rangeNm)) continue;
        core::ScreenPoint s;
        if (!view.geoToScreen(t.pos, s) || !within(s, click, kTargetClickTolerance)) continue;
        return i;
    }
    return -1;
}

int targetTrackAtClick(const sensors::TargetContext& targets, const core::IScreenConverter& view,
                       const core::ScreenPoint& click, const std::function<bool(int slot)>& trackShown)
{
    for (int i = 0; i < sensors::kTargetSlots; ++i) {
        const sensors::TargetRecord& t = targets.slot(i);
        if (t.id == sensors::kFreeSlot || (trackShown && !trackShown(i))) continue;
        // Index 0 is not tested, so the cap allows at most kTrackPoints points whatever trackCount
        // says.
        const int count = std::min<int>(t.trackCount, sensors::kTrackPoints + 1);
        for (int k = 1; k < count; ++k) {
            core::ScreenPoint s;
            if (view.geoToScreen(t.trackPos[std::size_t(k)], s) && within(s, click, 11)) return i;
        }
    }
    return -1;
}

MonitoredWaypointClick clickMonitoredWaypoint(routes::R_typ& route, const core::IScreenConverter& view,
                                              const core::ScreenPoint& click, bool restartAsked,
                                              const core::GeoPoint& ownPos, int activeWp, int& etaWpIndex)
{
    MonitoredWaypointClick result;
    if (route.State != routes::RouteLoaded) return result;
    for (int k = 0; k < route.Count && k < routes::kMaxWaypoints; ++k) {
        core::ScreenPoint s;
        if (!view.geoToScreen(route.Wp[std::size_t(k)].Pos, s) || !within(s, click, 11)) continue;
        result.hit = true;
        result.waypoint = k;
        break;
    }
    if (!result.hit) return result;
    const int k = result.waypoint;
    const int kept = route.Count - k;
    // A full route clicked at its first waypoint has no room for the start.
    if (restartAsked && kept + 1 <= routes::kMaxWaypoints) {
        // Waypoint 0 at the own ship, then the clicked waypoint and the rest.
        const std::vector<routes::WP_typ> rest(route.Wp.begin() + k, route.Wp.begin() + route.Count);
        // The copy in rest must come first, as this clears its source. With Count 5 and k 2, kept
        // is 3: old waypoints 2, 3, 4 move to 1, 2, 3 and Count becomes 4.
        for (int i = 0; i < route.Count && i < routes::kMaxWaypoints; ++i) route.Wp[std::size_t(i)] = {};
        for (int i = 0; i < kept; ++i) route.Wp[std::size_t(i) + 1] = rest[std::size_t(i)];
        routes::WP_typ& start = route.Wp[0];
        start = {};
        start.Pos = ownPos;
        core::ScreenPoint own;
        if (view.geoToScreen(ownPos, own)) {
            start.ScreenX = own.x;
            start.ScreenY = own.y;
        }
        route.Count = kept + 1;
        routes::recomputeLegs(route);
        result.restarted = true;
        result.waypoint = 1;
        etaWpIndex = route.Count - 1;
    } else if (k >= activeWp) {
        // A waypoint before activeWp is still reported as a hit but leaves etaWpIndex unchanged.
        etaWpIndex = k;
    }
    return result;
}

}  // namespace bridge
