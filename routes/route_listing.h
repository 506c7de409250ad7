// The route listing: the current route's waypoints with legs, speeds, lanes,
// turn radii, delays and leg times, as the printable report shows it.
// Windows-1252 bytes (the degree sign is 0xB0).
#pragma once

#include "routes/route_record.h"

#include <QDateTime>

#include <string>

namespace routes {

// The listing of a loaded route with an id, headed by `localNow`; empty for
// a route that is not loaded.
std::string PrintRouteListing(const R_typ& route, const QDateTime& localNow);

}  // namespace routes
