// Stores edits of the route in work in the record database: one waypoint's
// point record, a waypoint's note, or the whole route (points, critical
// points, notes and the header's point count) after waypoints were inserted
// or removed, the latter in one transaction so a failure leaves the stored
// route as it was.
#pragma once

#include <functional>

#include "records/object_database.h"
#include "routes/route_loading.h"
#include "routes/route_record.h"
#include "routes/waypoint_table.h"

namespace routes {

// Reads the stored points and notes of route `route.Id` into `route` (stored
// order or reversed, with the settings' defaults).  False when nothing is
// stored under the id.
bool loadStoredRoute(records::ObjectDatabase& db, R_typ& route, const RouteLoadSettings& settings, bool storedOrder);

class RouteRecordStore final : public WaypointStore {
public:
    // `routes` gives `RouteInStoredOrder`.
    RouteRecordStore(records::ObjectDatabase& db, const RouteSet& routes) : db_(db), routes_(routes) {}

    bool storeWaypoint(const R_typ& route, int index, bool defaultsChanged) override;
    bool storeNote(const R_typ& route, int index) override;
    bool storeAllPoints(const R_typ& route) override;

    // A replicated route changed here (a waypoint, a note or all points):
    // its copy at the other station is out of date, so it is marked for
    // sending again (subtype 28 back to 27) and as changed here in the
    // change's transaction, and `replicatedRouteChanged` is called once the
    // change is stored.
    std::function<void(std::int32_t id)> replicatedRouteChanged;

private:
    bool storedOrder() const { return routes_.RouteInStoredOrder != 0; }
    // Stored point number of waypoint `index`.
    int storedNumber(const R_typ& route, int index) const;

    // Marks route `id` for sending when it is a replicated route; true when
    // it is one (false also when the mark could not be written).
    bool markForSending(std::int32_t id, bool& replicated);
    void told(std::int32_t id, bool replicated);

    records::ObjectDatabase& db_;
    const RouteSet& routes_;
};

}  // namespace routes
