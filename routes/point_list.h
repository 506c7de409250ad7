// The point list of the line or route being drawn: one row per stored point
// (number, latitude and longitude texts), and typed rows stored as points of
// the object, the object's header made at its first point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/object_database.h"
#include "routes/route_record.h"

namespace routes {

struct PointListRow {
    int number = 0;
    std::string lat;  // " 59° 12.345' N" (UTF-8)
    std::string lon;  // "010° 30.000' E"
};

// What the list works on.
struct PointListTarget {
    bool route = false;             // the route in work (else a line)
    std::int32_t id = 0;            // object id; 0 = nothing placed yet
    std::uint16_t lineSubtype = 0;  // the line tool's colour code
    bool routeReplication = false;  // new routes get subtype 27
    std::uint32_t now = 0;          // UNIX seconds for a new header
    bool shapeTool = false;         // the line tool draws shapes (its points are "Pt.")
};

struct PointListApply {
    enum class Outcome { Stored, Ignored, Refused, Failed } outcome = Outcome::Ignored;
    std::string message;
    std::int32_t id = 0;         // the object's id (new when a header was made)
    bool headerCreated = false;  // ask the operator for a name
    bool pointAdded = false;     // a new point record (not a rewrite)
    core::GeoPoint position;     // the typed position, engine units
};

// Rows of the object's points 1..500 in number order.
std::vector<PointListRow> pointListRows(records::ObjectDatabase& db, std::int32_t id);

// Stores the typed row as point `number` of the target.  Positions reading
// as all zeros are ignored; texts out of range are refused.  A point that
// exists keeps its other stored values.  A new header whose start position
// clashes with another object's is moved one unit east, a few times at most.
PointListApply applyPointListRow(records::ObjectDatabase& db, const PointListTarget& target, int number,
                                 const std::string& latText, const std::string& lonText);

}  // namespace routes
