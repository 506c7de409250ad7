// Rules on the in-memory route that do not need the chart or the record
// database: rate of turn against turn radius, leg lengths and courses, the
// closed-loop test, swapping the two live routes and the state changes of
// drawing, editing and deleting a route.
#pragma once

#include <cstdint>
#include <optional>

#include "routes/route_record.h"

namespace routes {

// Rate of turn in 0.1 degree per minute for a speed (kn) and a turn radius
// (NM), truncated.  A radius of 0 or less (or no speed) gives 0.
std::int32_t Rot10FromTurn(double speedKn, double radiusNm);
// Turn radius in 0.01 NM that gives `rot10` at `speedKn`; nothing for a rate
// of 0 or less or a result beyond the field (65535).
std::optional<std::uint16_t> Turn100FromRot(double speedKn, std::int32_t rot10);

// Fills `LegLength` (NM) and `LegCourse` (degrees true) of every waypoint
// from its position and the next one's: great circle for a leg of type 1,
// rhumb line otherwise.  The last waypoint's leg is zero.
void recomputeLegs(R_typ& route);

// A route whose last waypoint lies within 0.1 NM of its first (and has at
// least three waypoints) is a closed loop.
bool isClosedLoop(const R_typ& route);

// Exchanges the contents of Route1 and Route2; the current-route pointer
// stays on its slot.
void swapRoutes(RouteSet& set);

// Draw route: the current route becomes empty and is drawn point by point.
void beginDrawing(RouteSet& set);
// Edit route: the stored points are read again at the next drawing pass.
void beginEditing(R_typ& route);
// A route chosen from the database: loaded at the next drawing pass, joined
// to the waypoints already there when there are some.
void selectStoredRoute(R_typ& route, std::int32_t id);
// Deleting the route leaves no route.
void deleteRoute(R_typ& route);

}  // namespace routes
