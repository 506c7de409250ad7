/*
 * Reads a stored route into memory and writes edits back as point, note and header records. Every
 * write goes through `storedNumber`, because a route in work may run opposite to its stored order;
 * legs then belong to a different point record than the waypoint they start from. Each store
 * method does its writes and the marking for sending in one transaction, and calls
 * `replicatedRouteChanged` only after that has succeeded. Temporary routes are never written, and
 * storing one reports success.
 */
#include "routes/route_store.h"

#include <cmath>
#include <cstring>

#include "core/geodesy_lib.h"
#include "routes/route_loading.h"

namespace routes {
namespace {

using records::Bytes;
using records::DbPoint;
using records::fromBytes;
using records::IsamOk;
using records::toBytes;

// One degree is 60 minutes of 10000 parts, so 54.5 degrees becomes 32700000; 180 degrees gives
// 108000000, well inside 32 bits.
std::int32_t tenThousandths(core::EngineUnits v) { return core::roundNearest(core::nrm2deg(v) * 600000.0); }

// Writes the values that describe the leg leaving a stored point, kept apart from `setOwnValues`
// because in a reversed route they come from another waypoint. Leg type 2, a point generated on a
// great circle, is stored as 0, a rhumb line.
void setLegValues(DbPoint& p, const WP_typ& leg)
{
    records::putU16(p, route_point::kLane, leg.Lane100);
    records::putU16(p, route_point::kSpeed, leg.Speed10);
    records::putU16(p, route_point::kLegType, leg.LegType == 1 ? 1 : 0);
    records::putU16(p, route_point::kCheckMarks, leg.CheckMarks);
}

void setOwnValues(DbPoint& p, const WP_typ& wp)
{
    p.lat = tenThousandths(wp.Pos.lat);
    p.lon = tenThousandths(wp.Pos.lon);
    records::putU16(p, route_point::kTurn, wp.Turn100);
    records::putU16(p, route_point::kDelay, static_cast<std::uint16_t>(wp.Delay));
}

// Point 1 carries the route defaults in its turn, warn mode and warn amount fields. The turn field
// is shared with the waypoint's own radius, so this has to run after `setOwnValues`, and the
// default is what stays.
void setDefaults(DbPoint& p, const R_typ& route)
{
    records::putU16(p, route_point::kTurn, static_cast<std::uint16_t>(route.DefTurn100));
    records::putU16(p, route_point::kWarnMode, static_cast<std::uint16_t>(route.DefLane100));
    records::putU16(p, route_point::kWarnAmount, static_cast<std::uint16_t>(route.DefSpeed10));
}

// Looks a point up by route id and number; `out` is left untouched when the read does not succeed.
bool readPoint(records::ObjectDatabase& db, std::int32_t id, int number, DbPoint& out)
{
    DbPoint probe{};
    probe.objectId = id;
    probe.number = static_cast<std::uint16_t>(number);
    Bytes rec;
    if (db.points().readExact(records::key::PointOfObject, toBytes(probe), rec) != IsamOk) { return false; }
    out = fromBytes<DbPoint>(rec);
    return true;
}

// Updates the point if its key exists and adds it otherwise. The exact read also makes the found
// record the current one, which `rewriteCurrent` then replaces.
bool writePoint(records::ObjectDatabase& db, const DbPoint& p)
{
    Bytes existing;
    const Bytes rec = toBytes(p);
    if (db.points().readExact(records::key::PointOfObject, rec, existing) == IsamOk) {
        return db.points().rewriteCurrent(rec) == IsamOk;
    }
    return db.points().add(rec) == IsamOk;
}

// An empty text means no record: an existing note is deleted, and a note that was never there
// counts as success.
bool writeNote(records::ObjectDatabase& db, std::int32_t owner, int number, const std::string& text)
{
    const Bytes rec = records::makeInfoRecord(owner, static_cast<std::uint16_t>(number), text);
    Bytes existing;
    if (db.infos().readExact(records::key::InfoOfOwner, rec, existing) == IsamOk) {
        if (text.empty()) { return db.infos().deleteCurrent() == IsamOk; }
        return db.infos().rewriteCurrent(rec) == IsamOk;
    }
    if (text.empty()) { return true; }
    return db.infos().add(rec) == IsamOk;
}

}  // namespace

// Fills `route` directly instead of working on a copy, and runs `finish` even when no point was
// found, so `route` may have changed when false comes back.
bool loadStoredRoute(records::ObjectDatabase& db, R_typ& route, const RouteLoadSettings& settings, bool storedOrder)
{
    RouteLoadOptions options;
    options.storedOrder = storedOrder;
    RouteLoader loader(route, settings, options);
    DbPoint from{};
    from.objectId = route.Id;
    Bytes rec;
    int read = 0;
    // Starts at number 0 of this route and walks in key order, so waypoints arrive before critical
    // points; the first record of another object ends the walk.
    for (int rc = db.points().firstGreaterOrEqual(records::key::PointOfObject, toBytes(from), rec);
         rc == IsamOk && fromBytes<DbPoint>(rec).objectId == route.Id;
         rc = db.points().next(records::key::PointOfObject, rec)) {
        const auto p = fromBytes<DbPoint>(rec);
        Bytes note;
        std::string text;
        if (db.infos().readExact(records::key::InfoOfOwner, records::makeInfoRecord(route.Id, p.number, ""), note) ==
            IsamOk) {
            text = records::infoText(note);
        }
        loader.addPoint(p, text);
        ++read;
    }
    loader.finish();
    return read > 0;
}

// With 5 waypoints loaded reversed, index 0 is stored point 5 and index 4 is point 1.
int RouteRecordStore::storedNumber(const R_typ& route, int index) const
{
    return storedOrder() ? index + 1 : route.Count - index;
}

bool RouteRecordStore::storeWaypoint(const R_typ& route, int index, bool defaultsChanged)
{
    if (!route.validWaypoint(index) || route.Id == 0 || route.isTemporary()) { return route.isTemporary(); }
    const WP_typ& wp = route.Wp[std::size_t(index)];
    bool replicated = false;
    const bool ok = db_.objects().transaction([&] {
        DbPoint p{};
        const int number = storedNumber(route, index);
        // Starting from the stored record keeps the fields that the setters below do not write; a
        // new point starts from zeros.
        if (!readPoint(db_, route.Id, number, p)) {
            p = DbPoint{};
            p.objectId = route.Id;
            p.number = static_cast<std::uint16_t>(number);
        }
        setOwnValues(p, wp);
        if (storedOrder()) { setLegValues(p, wp); }
        if (number == 1) { setDefaults(p, route); }
        if (!writePoint(db_, p)) { return false; }
        // The defaults live in point 1 alone, so editing another waypoint has to update that
        // record as well.
        if (defaultsChanged && number != 1) {
            DbPoint first{};
            if (readPoint(db_, route.Id, 1, first)) {
                setDefaults(first, route);
                if (!writePoint(db_, first)) { return false; }
            }
        }
        if (!storedOrder() && number > 1) {
            // The stored leg arriving here from the point before belongs to this waypoint's leg.
            DbPoint before{};
            // With 5 waypoints reversed, index 1 is point 4 and its leg runs to point 3, so the
            // leg values go into record 3. Reading the record afresh keeps defaults just written
            // when it is point 1.
            if (readPoint(db_, route.Id, number - 1, before)) {
                setLegValues(before, wp);
                if (!writePoint(db_, before)) { return false; }
            }
        }
        return markForSending(route.Id, replicated);
    });
    // `replicated` can be set although the transaction then failed, hence the test of `ok` as
    // well.
    told(route.Id, replicated && ok);
    return ok;
}

bool RouteRecordStore::storeNote(const R_typ& route, int index)
{
    if (!route.validWaypoint(index) || route.Id == 0 || route.isTemporary()) { return route.isTemporary(); }
    bool replicated = false;
    const bool ok = db_.objects().transaction([&] {
        return writeNote(db_, route.Id, storedNumber(route, index), route.Wp[std::size_t(index)].Note) &&
            markForSending(route.Id, replicated);
    });
    told(route.Id, replicated && ok);
    return ok;
}

// Deletes every point and note of the route and adds them again, since an inserted or removed
// waypoint shifts the numbers of the others.
bool RouteRecordStore::storeAllPoints(const R_typ& route)
{
    if (route.Id == 0 || route.isTemporary()) { return route.isTemporary(); }
    const int count = std::min<int>(route.Count, kMaxWaypoints);
    bool replicated = false;
    const bool ok = db_.objects().transaction([&] {
        // Keep what the first point carries beside the waypoint (its time and stamp).
        DbPoint oldFirst{};
        const bool hadFirst = readPoint(db_, route.Id, 1, oldFirst);
        DbPoint from{};
        from.objectId = route.Id;
        Bytes r;
        for (int rc = db_.points().firstGreaterOrEqual(records::key::PointOfObject, toBytes(from), r);
             rc == IsamOk && fromBytes<DbPoint>(r).objectId == route.Id;
             rc = db_.points().next(records::key::PointOfObject, r)) {
            if (db_.points().deleteCurrent() != IsamOk) { return false; }
        }
        const Bytes infoFrom = records::makeInfoRecord(route.Id, 0, "");
        for (int rc = db_.infos().firstGreaterOrEqual(records::key::InfoOfOwner, infoFrom, r); rc == IsamOk;
             rc = db_.infos().next(records::key::InfoOfOwner, r)) {
            std::int32_t owner = 0;
            // The owner id sits 2 bytes into the raw record; copying it out avoids a misaligned
            // read.
            std::memcpy(&owner, r.data() + 2, 4);
            if (owner != route.Id) { break; }
            if (db_.infos().deleteCurrent() != IsamOk) { return false; }
        }
        for (int k = 0; k < count; ++k) {
            const int number = storedNumber(route, k);
            DbPoint p = number == 1 && hadFirst ? oldFirst : DbPoint{};
            p.objectId = route.Id;
            p.number = static_cast<std::uint16_t>(number);
            const WP_typ& wp = route.Wp[std::size_t(k)];
            setOwnValues(p, wp);
            if (storedOrder()) {
                setLegValues(p, wp);
            } else if (k > 0) {
                // Reversed, the stored leg leaving this point is the one that arrives here in
                // memory. With 4 waypoints, index 2 is point 2, and its stored leg to point 3 is
                // the leg of index 1. Index 0 is the last stored point and has no leg.
                setLegValues(p, route.Wp[std::size_t(k - 1)]);
            } else {
                setLegValues(p, WP_typ{});
            }
            if (number == 1) { setDefaults(p, route); }
            if (db_.points().add(toBytes(p)) != IsamOk) { return false; }
            if (!writeNote(db_, route.Id, number, wp.Note)) { return false; }
        }
        for (int c = 0; c < route.CpCount && c < kMaxCriticalPoints; ++c) {
            const WP_typ& cp = route.Wp[std::size_t(kFirstCriticalSlot + c)];
            DbPoint p{};
            p.objectId = route.Id;
            p.number = static_cast<std::uint16_t>(kFirstCriticalSlot + c);
            p.lat = tenThousandths(cp.Pos.lat);
            p.lon = tenThousandths(cp.Pos.lon);
            // The reference is a 0-based waypoint index and is mirrored for a reversed route: with
            // 5 waypoints, 1 becomes 3. Negative results are raised to 0, as they would wrap to a
            // large number in the unsigned field.
            const int ref = storedOrder() ? cp.PointNo : count - 1 - cp.PointNo;
            records::putU16(p, route_point::kReference, static_cast<std::uint16_t>(std::max(0, ref)));
            records::putU16(p, route_point::kLane, cp.Lane100);
            records::putU16(p, route_point::kDelay, static_cast<std::uint16_t>(cp.Delay));
            records::putU16(p, route_point::kCheckMarks, cp.CheckMarks);
            records::putU16(p, route_point::kSpeed, cp.Speed10);
            records::putU16(p, route_point::kLegType, cp.LegType);
            records::putU16(p, route_point::kWarnMode, static_cast<std::uint16_t>(cp.WarnMode));
            records::putU16(p, route_point::kWarnAmount, static_cast<std::uint16_t>(cp.WarnAmount));
            if (db_.points().add(toBytes(p)) != IsamOk) { return false; }
            if (!writeNote(db_, route.Id, p.number, cp.Note)) { return false; }
        }
        records::DbObjectHeader probe{};
        probe.kind = records::KindRoute;
        probe.id = route.Id;
        if (db_.headers().readExact(records::key::KindId, toBytes(probe), r) == IsamOk) {
            auto h = fromBytes<records::DbObjectHeader>(r);
            // Counts waypoints only, without the critical points.
            h.count = static_cast<std::uint16_t>(count);
            if (db_.headers().rewriteCurrent(toBytes(h)) != IsamOk) { return false; }
        }
        return markForSending(route.Id, replicated);
    });
    told(route.Id, replicated && ok);
    return ok;
}

// The result says whether the transaction may go on, while `replicated` says whether the route is
// a replicated one. A route without a readable header, or of another subtype, gives true and
// leaves `replicated` false. The header is read afresh here, so a point count written just before
// is kept.
bool RouteRecordStore::markForSending(std::int32_t id, bool& replicated)
{
    records::DbObjectHeader probe{};
    probe.kind = records::KindRoute;
    probe.id = id;
    Bytes r;
    if (db_.headers().readExact(records::key::KindId, toBytes(probe), r) != IsamOk) { return true; }
    auto h = fromBytes<records::DbObjectHeader>(r);
    replicated = h.subtype == 27 || h.subtype == 28;
    if (!replicated) { return true; }
    if (h.subtype == 28) {
        h.subtype = 27;
        if (db_.headers().rewriteCurrent(toBytes(h)) != IsamOk) { return false; }
    }
    return db_.MarkRouteChangedHere(id);
}

void RouteRecordStore::told(std::int32_t id, bool replicated)
{
    // The callback is optional; calling an empty `std::function` would throw.
    if (replicated && replicatedRouteChanged) { replicatedRouteChanged(id); }
}

}  // namespace routes
