/*
 * Clears a route, copies its name into and out of a fixed-size field, and gives waypoint values in
 * knots or nautical miles, with the route default wherever 0 is stored.
 */
#include "routes/route_record.h"

#include <algorithm>
#include <cstring>

namespace routes {

void R_typ::clear() { *this = R_typ{}; }

void R_typ::setName(const std::string& name)
{
    // Zero-filling first and copying at most 39 bytes keeps the field terminated and leaves no
    // tail of a longer earlier name.
    std::memset(Name, 0, sizeof Name);
    std::memcpy(Name, name.data(), std::min(name.size(), sizeof Name - 1));
}

std::string R_typ::name() const { return std::string(Name, ::strnlen(Name, sizeof Name)); }

double R_typ::speedKn(int k) const
{
    // An index outside the slots also gets the default, without touching `Wp`.
    const int v =
        (k >= 0 && k < kRouteSlots && Wp[std::size_t(k)].Speed10 != 0) ? Wp[std::size_t(k)].Speed10 : DefSpeed10;
    return v * 0.1;
}

double R_typ::laneNm(int k) const
{
    const int v =
        (k >= 0 && k < kRouteSlots && Wp[std::size_t(k)].Lane100 != 0) ? Wp[std::size_t(k)].Lane100 : DefLane100;
    return v * 0.01;
}

double R_typ::turnRadiusNm(int k) const
{
    const int v =
        (k >= 0 && k < kRouteSlots && Wp[std::size_t(k)].Turn100 != 0) ? Wp[std::size_t(k)].Turn100 : DefTurn100;
    return v * 0.01;
}

}  // namespace routes
