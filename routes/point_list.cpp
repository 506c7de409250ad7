/*
 * Reads the stored points of one object as text rows and writes a typed row back as a point. Both
 * functions find points by object id and number through the PointOfObject key. applyPointListRow
 * checks number and texts first, then makes a missing header and stores the point within one
 * transaction, because the point needs the id the header was given.
 */
#include "routes/point_list.h"

#include "routes/waypoint_table.h"

namespace routes {
namespace {

// Tries after the first one; each moves the start by 1/10000 minute, so by 0.0016 minute at most.
constexpr int kHeaderRetries = 16;

}  // namespace

std::vector<PointListRow> pointListRows(records::ObjectDatabase& db, std::int32_t id)
{
    std::vector<PointListRow> rows;
    if (id == 0) { return rows; }
    // Number 0 sorts before point 1, so the search lands on the object's first point.
    records::DbPoint from{};
    from.objectId = id;
    records::Bytes rec;
    for (int rc = db.points().firstGreaterOrEqual(records::key::PointOfObject, records::toBytes(from), rec);
         rc == records::IsamOk; rc = db.points().next(records::key::PointOfObject, rec)) {
        const auto p = records::fromBytes<records::DbPoint>(rec);
        // The key continues with the next object, and a route's critical points are numbered above
        // the waypoints; either one ends the list.
        if (p.objectId != id || p.number > kMaxWaypoints) { break; }
        rows.push_back({p.number, formatTableLatLon(p.lat, false), formatTableLatLon(p.lon, true)});
    }
    return rows;
}

PointListApply applyPointListRow(records::ObjectDatabase& db, const PointListTarget& target, int number,
                                 const std::string& latText, const std::string& lonText)
{
    PointListApply out;
    out.id = target.id;
    if (number < 1 || number > kMaxWaypoints) {
        out.outcome = PointListApply::Outcome::Refused;
        out.message = "No such point.";
        return out;
    }
    const auto lat = parseTableLatLon(latText, false);
    const auto lon = parseTableLatLon(lonText, true);
    if (!lat || !lon) {
        out.outcome = PointListApply::Outcome::Refused;
        out.message = "Position out of range.";
        return out;
    }
    if (*lat == 0 || *lon == 0) { return out; }  // an untouched row
    // Table units are 1/600000 degree: 59° 12.345' is 35523450 units, which gives 59.20575
    // degrees.
    out.position = core::geoPointFromDegrees(*lat / 600000.0, *lon / 600000.0);
    const bool ok = db.objects().transaction([&] {
        if (out.id == 0) {
            records::DbObjectHeader h{};
            h.kind = target.route ? records::KindRoute : records::KindLine;
            h.subtype = target.route ? (target.routeReplication ? 27 : 2) : target.lineSubtype;
            h.id = db.NewObjectId(target.route ? 2 : 3);
            h.startLat = h.endLat = *lat;
            h.startLon = h.endLon = *lon;
            h.time = target.now;
            int rc = db.headers().add(records::toBytes(h));
            for (int retry = 0; rc == records::IsamDuplicateKey && retry < kHeaderRetries; ++retry) {
                // Only a clash of the start position is moved aside.
                if (db.headers().lastClashKey() != records::key::KindStart) { break; }
                // Just the header's start moves; the point stored below keeps the typed longitude.
                ++h.startLon;
                rc = db.headers().add(records::toBytes(h));
            }
            if (rc != records::IsamOk) { return false; }
            // Set once the header is in, as the point below is stored under this id.
            out.id = h.id;
            out.headerCreated = true;
        }
        records::DbPoint p{};
        p.objectId = out.id;
        p.number = static_cast<std::uint16_t>(number);
        records::Bytes existing;
        if (db.points().readExact(records::key::PointOfObject, records::toBytes(p), existing) == records::IsamOk) {
            // Starts from the stored record and replaces the position alone, so its time and other
            // values stay and pointAdded remains false.
            p = records::fromBytes<records::DbPoint>(existing);
            p.lat = *lat;
            p.lon = *lon;
            return db.points().rewriteCurrent(records::toBytes(p)) == records::IsamOk;
        }
        p.lat = *lat;
        p.lon = *lon;
        p.time = target.now;
        out.pointAdded = db.points().add(records::toBytes(p)) == records::IsamOk;
        return out.pointAdded;
    });
    if (!ok) {
        // Wipes the id and flags the transaction body may have set, so a failure reports the id
        // the caller came with.
        out = PointListApply{};
        out.id = target.id;
        out.outcome = PointListApply::Outcome::Failed;
        out.message = "The point could not be stored.";
        return out;
    }
    out.outcome = PointListApply::Outcome::Stored;
    return out;
}

}  // namespace routes
