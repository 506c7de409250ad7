/*
 * Converts between turn radius and rate of turn, derives leg lengths and courses from positions,
 * tests for a closed loop, and changes a route's state. Drawing, editing and choosing a route load
 * nothing themselves: they set `LoadPending` and the fields the later load goes by.
 */
#include "routes/route_rules.h"

#include <cmath>
#include <numbers>

#include "core/geodesy_lib.h"

namespace routes {

std::int32_t Rot10FromTurn(double speedKn, double radiusNm)
{
    if (!(radiusNm > 0) || !std::isfinite(speedKn) || !std::isfinite(radiusNm)) { return 0; }
    // Speed over radius is radians per hour: 12 kn on 0.5 NM is 24 rad/h, about 22.9 degrees per
    // minute, so 229.
    const double rot = 10.0 * speedKn / radiusNm * 57.2957795 / 60.0;
    if (!(std::fabs(rot) < 2.0e9)) { return 0; }
    return static_cast<std::int32_t>(std::trunc(rot));
}

std::optional<std::uint16_t> Turn100FromRot(double speedKn, std::int32_t rot10)
{
    if (rot10 <= 0 || !std::isfinite(speedKn) || speedKn < 0) { return std::nullopt; }
    // Adding 0.5 before truncating rounds to the nearest hundredth: 12 kn at 229 gives 50, which
    // is 0.50 NM again.
    const double turn = std::trunc(10.0 * speedKn / (rot10 * 0.6 * std::numbers::pi / 180.0) + 0.5);
    if (turn > 65535.0) { return std::nullopt; }
    return static_cast<std::uint16_t>(turn);
}

void recomputeLegs(R_typ& route)
{
    const int count = std::min<int>(route.Count, kMaxWaypoints);
    for (int i = 0; i < count; ++i) {
        WP_typ& wp = route.Wp[std::size_t(i)];
        if (i + 1 >= count) {
            wp.LegLength = 0;
            wp.LegCourse = 0;
            continue;
        }
        const WP_typ& next = route.Wp[std::size_t(i + 1)];
        double nm = 0;
        double azimuth = 0;
        if (wp.LegType == 1) {
            core::InvPosComputation(wp.Pos, next.Pos, nm, &azimuth);
        } else {
            core::RL_InvPosComputation(wp.Pos, next.Pos, nm, &azimuth);
        }
        double course = core::rad2deg(azimuth);
        if (course < 0) { course += 360.0; }
        // A tiny negative course plus 360 can round to exactly 360, which becomes 0 here.
        if (course >= 360.0) { course -= 360.0; }
        wp.LegLength = static_cast<float>(nm);
        wp.LegCourse = static_cast<float>(course);
    }
}

bool isClosedLoop(const R_typ& route)
{
    const int count = std::min<int>(route.Count, kMaxWaypoints);
    if (count < 3) { return false; }
    double nm = 0;
    core::InvPosComputation(route.Wp[0].Pos, route.Wp[std::size_t(count - 1)].Pos, nm);
    return nm <= 0.1;
}

void swapRoutes(RouteSet& set) { std::swap(set.Route1, set.Route2); }

void beginDrawing(RouteSet& set)
{
    R_typ& route = set.CurRoute();
    route.clear();
    route.State = RouteDrawing;
    route.LoadPending = 1;
    route.Joining = 0;
    set.RouteInStoredOrder = 1;
}

void beginEditing(R_typ& route)
{
    route.State = RouteEditing;
    route.LoadPending = 1;
    // `Id` is kept, since the reload finds the stored points by it.
    route.Count = 0;
}

void selectStoredRoute(R_typ& route, std::int32_t id)
{
    route.Joining = route.Count > 0 ? 1 : 0;
    route.Id = id;
    route.LoadPending = 1;
}

void deleteRoute(R_typ& route)
{
    // The points and `Count` stay in the slots; `Id` and `State` alone mark the route as gone.
    route.Id = 0;
    route.State = RouteNone;
}

}  // namespace routes
