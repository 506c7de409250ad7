// The areas a route check searches, built on the ellipsoid (GeographicLib)
// in chart units from the route's waypoints and turn geometry: never from
// screen pixels, so that a route gives the same check at any zoom, and
// every leg gives its areas however short it is.
//
// Per leg n (waypoint n to n + 1):
//  - the corridor (LegFlag 0): the leg from the end of the turn at waypoint
//    n to the start of the turn at waypoint n + 1, widened by the lane to
//    each side, 4 points (port start, port end, starboard end, starboard
//    start);
//  - for n >= 1 the turn area at waypoint n (LegFlag 1): the end of the
//    previous corridor, the outer side of the turn around the turn centre
//    (two points outside the arc of radius + lane, so the arc lies inside),
//    the start of this corridor and the inner side, closed: up to 7 points.
// A leg of zero length still gives a corridor: a square of the lane around
// the waypoint.
#pragma once

#include "chart/look_ahead.h"

#include <span>
#include <vector>

namespace chart {

struct RouteCheckWaypoint {
    GeoPoint position;
    // The turn at this waypoint: start on the incoming leg, end on the
    // outgoing leg, centre; all equal to the position where there is no arc.
    GeoPoint turnStart, turnEnd, turnCentre;
    double laneNm = 0.1;    // half-width of the leg that starts here
    double radiusNm = 0.0;  // turn radius at this waypoint
};

// The areas of every leg, in leg order (a leg's turn area first).
std::vector<TRouteCheckLeg> BuildRouteCheckLegs(std::span<const RouteCheckWaypoint> waypoints);

}  // namespace chart
