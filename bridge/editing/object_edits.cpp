/*
 * Writes the operator's edits of routes, lines, tracks, symbols and shapes to the record database
 * and keeps the loaded copies in step. An object is a header plus points keyed by object id and a
 * number from 1. Inserting or removing a point therefore shifts the numbers after it, the info
 * records tied to them and, for a route, the critical points' references and the header's count.
 * Each edit runs in one transaction, and the loaded route or line points change only after it has
 * succeeded. A route may be loaded against its stored order, so indices are converted between the
 * two.
 */
#include "bridge/editing/object_edits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/geodesy_lib.h"
#include "routes/route_loading.h"

namespace bridge {
namespace {

using records::Bytes;
using records::DbObjectHeader;
using records::DbPoint;
using records::fromBytes;
using records::IsamOk;
using records::toBytes;
namespace key = records::key;
namespace rp = routes::route_point;

// Also the limit for shifting: points of a route numbered above it keep their numbers when
// waypoints are inserted or removed.
constexpr int kLastWaypointNumber = 500;
// Every point of a closed area carries this mark in its last field.
constexpr int kClosedAreaOffset = 36;
constexpr std::uint16_t kClosedAreaMark = 9999;

// The other fields are zero, so the result serves both as a search key and as the start of a new
// record.
DbPoint pointKey(std::int32_t id, int number)
{
    DbPoint p{};
    p.objectId = id;
    p.number = static_cast<std::uint16_t>(number);
    return p;
}

// Leaves the record found as the current one, which is what a following `rewriteCurrent` or
// `deleteCurrent` acts on. No other read of the points may come in between. `out` is untouched on
// failure.
bool readPoint(records::ObjectDatabase& db, std::int32_t id, int number, DbPoint& out)
{
    Bytes rec;
    if (db.points().readExact(key::PointOfObject, toBytes(pointKey(id, number)), rec) != IsamOk) { return false; }
    out = fromBytes<DbPoint>(rec);
    return true;
}

// Adds or rewrites a point under its key; false when the store failed.
bool storePoint(records::ObjectDatabase& db, const DbPoint& p)
{
    const Bytes rec = toBytes(p);
    Bytes existing;
    if (db.points().readExact(key::PointOfObject, rec, existing) == IsamOk) {
        return db.points().rewriteCurrent(rec) == IsamOk;
    }
    return db.points().add(rec) == IsamOk;
}

// A route without a header counts as success, so a point edit is not rolled back for that. Only a
// failed rewrite returns false.
bool setRouteCount(records::ObjectDatabase& db, std::int32_t id, int count)
{
    DbObjectHeader probe{};
    probe.kind = records::KindRoute;
    probe.id = id;
    Bytes r;
    if (db.headers().readExact(key::KindId, toBytes(probe), r) != IsamOk) { return true; }
    auto h = fromBytes<DbObjectHeader>(r);
    h.count = static_cast<std::uint16_t>(std::max(count, 0));
    return db.headers().rewriteCurrent(toBytes(h)) == IsamOk;
}

int newIdSelector(int kind) { return kind; }

}  // namespace

// One unit is a ten-thousandth of a minute: 54.5 degrees become 32,700,000. 180 degrees give
// 108,000,000, well within 32 bits.
std::int32_t toRecordUnits(core::EngineUnits v) { return core::roundNearest(core::nrm2deg(v) * 600000.0); }

// Changes `h` in place, so after success the caller's header holds the longitude that was really
// stored. With `insert` there is one try, and a start position already taken is a failure.
bool ObjectEdits::addHeader(DbObjectHeader& h, bool insert)
{
    // A start position that another object of the kind has already is moved
    // east by one unit; only that key's clash is retried, and only so often.
    const int tries = insert ? 1 : kStartClashTries;
    for (int t = 0; t < tries; ++t) {
        const int rc = db_.headers().add(toBytes(h));
        if (rc == IsamOk) { return true; }
        if (rc != records::IsamDuplicateKey || db_.headers().lastClashKey() != key::KindStart) { return false; }
        // One unit is less than 0.2 metres on the ground, so even repeated shifts hardly move the
        // object.
        ++h.startLon;
    }
    return false;
}

// A symbol has no points: its code is kept in the header's `count` and its colour in `subtype`. If
// the store fails, the result is returned as it was constructed.
ObjectEdits::SymbolPlaced ObjectEdits::AddSymbolAtCursor(std::uint16_t code, std::uint16_t colour)
{
    SymbolPlaced placed;
    DbObjectHeader h{};
    h.kind = records::KindSymbol;
    h.id = db_.NewObjectId(5);
    h.startLat = h.endLat = toRecordUnits(state_.CursorGeo.lat);
    h.startLon = h.endLon = toRecordUnits(state_.CursorGeo.lon);
    h.time = now_();
    h.subtype = colour;
    h.count = code;
    // The preset name also keeps `askName` false below, so the operator is not asked for one.
    if (code == 50 && colour == 1) { records::setHeaderName(h, "MOB"); }
    if (!db_.objects().transaction([&] { return addHeader(h, false); })) { return placed; }
    placed.id = h.id;
    placed.header = h;
    placed.askName = records::headerName(h).empty();
    return placed;
}

// Stores the point whose number is in `RouteMode`, so the caller must advance that before each
// call. Number 1 also creates the header and fixes the id; later points find the id in
// `SelectedDbId` for a line or in the current route.
bool ObjectEdits::StartObject(const core::GeoPoint& p, int kind, bool insert, const ObjectToolSettings& tools,
                              bool* askName, std::string* error)
{
    if (askName) { *askName = false; }
    // Kinds above 10 mean the same object with a preset name: 13 is kind 3, named from
    // `tools.presetName`.
    const int k = kind > 10 ? kind - 10 : kind;
    const bool line = k != records::KindRoute;
    const int number = state_.modes.RouteMode;
    if (k < 1 || k > 10 || number < 1 || number > kLastWaypointNumber) {
        if (error) { *error = "No more points can be placed in this object."; }
        return false;
    }
    state_.AnchorGeo = p;
    state_.AnchorPos = state_.CursorChartPos;
    routes::R_typ& route = routes_.CurRoute();

    DbObjectHeader h{};
    const bool first = number == 1;
    std::int32_t id = line ? state_.modes.SelectedDbId : route.Id;
    if (first) {
        h.kind = static_cast<std::uint16_t>(k);
        h.id = db_.NewObjectId(newIdSelector(k));
        h.startLat = h.endLat = toRecordUnits(p.lat);
        h.startLon = h.endLon = toRecordUnits(p.lon);
        h.time = now_();
        if (line) {
            // The tens carry the closed area flag: colour 3 is stored as 13 for a route drawn as a
            // line with tool 1.
            h.subtype =
                static_cast<std::uint16_t>(tools.lineColour + (tools.routeAsLine && tools.lineTool == 1 ? 10 : 0));
        } else {
            h.subtype = tools.routeReplication ? 27 : 2;
        }
        if (kind > 10) { records::setHeaderName(h, tools.presetName); }
        if (tools.received) { h.origin = records::kOriginReceived; }
        // Set before the point is built, because the point's key needs the new id.
        id = h.id;
    } else if (id == 0) {
        if (error) { *error = "The object has no first point."; }
        return false;
    }

    std::int16_t defSpeed = route.DefSpeed10, defLane = route.DefLane100, defTurn = route.DefTurn100;
    if (first && !line) {
        // Without defaults a route cannot be monitored (no lane, no speed).
        if (defSpeed <= 0) defSpeed = tools.defaultSpeed10;
        if (defLane <= 0) defLane = tools.defaultLane100;
        if (defTurn <= 0) defTurn = tools.defaultTurn100;
    }
    // Comes after the defaults on purpose: track control values replace both the route's own and
    // the default ones.
    if (first && !line && tools.trackControl) {
        defSpeed = tools.tcSpeed10;
        defLane = tools.tcLane100;
        defTurn = tools.tcTurn100;
    }
    DbPoint pt = pointKey(id, number);
    pt.lat = toRecordUnits(p.lat);
    pt.lon = toRecordUnits(p.lon);
    pt.time = now_();
    if (line && tools.routeAsLine && tools.lineTool == 1) { records::putU16(pt, kClosedAreaOffset, kClosedAreaMark); }
    // A route's defaults have no place in the header and travel in the record of its first point.
    // `kReference` holds the warning value there, raised by 100 when the flag is off: 5 is stored
    // as 105.
    if (!line && number == 1) {
        records::putU16(pt, rp::kTurn, static_cast<std::uint16_t>(defTurn));
        records::putU16(pt, rp::kWarnMode, static_cast<std::uint16_t>(defLane));
        records::putU16(pt, rp::kWarnAmount, static_cast<std::uint16_t>(defSpeed));
        records::putU16(pt, rp::kReference, static_cast<std::uint16_t>(tools.tcWarning + (tools.tcFlagOn ? 0 : 100)));
    }

    // Header, point and count are stored together or not at all, so a failure can't leave a header
    // without its first point. Lines keep no count in the header.
    const bool stored = db_.objects().transaction([&] {
        if (first && !addHeader(h, insert)) { return false; }
        if (!storePoint(db_, pt)) { return false; }
        return line || setRouteCount(db_, id, number);
    });
    if (!stored) {
        if (error) { *error = "The point could not be stored."; }
        return false;
    }

    if (first) {
        state_.modes.NewObjectStart = p;
        if (line) {
            state_.modes.SelectedDbId = id;
        } else {
            route.Id = id;
            route.DefSpeed10 = defSpeed;
            route.DefLane100 = defLane;
            route.DefTurn100 = defTurn;
        }
        if (askName) { *askName = !(!line && route.isTemporary()); }
    }
    if (line) {
        // One slot more than the points placed. The resize also cuts off what a longer line left
        // behind.
        state_.ObjScreenPts.resize(std::size_t(number) + 1);
        state_.ObjScreenPts[std::size_t(number) - 1] = state_.CursorChartPos;
    } else {
        routes::WP_typ& wp = route.Wp[std::size_t(number) - 1];
        wp = routes::WP_typ{};
        wp.Pos = p;
        wp.ScreenX = state_.CursorChartPos.x;
        wp.ScreenY = state_.CursorChartPos.y;
        wp.DbId = id;
        // `PointNo` counts from 0, the stored number from 1.
        wp.PointNo = static_cast<std::uint16_t>(number - 1);
        wp.StoredOrder = 1;
        route.Count = number;
        // A leg's course and length belong to the waypoint it starts from, so they can be filled
        // in only when the next point is placed.
        if (number > 1) {
            double range = 0, bearing = 0;
            core::RangeBearing(range, bearing, p, route.Wp[std::size_t(number) - 2].Pos);
            route.Wp[std::size_t(number) - 2].LegLength = static_cast<float>(range);
            route.Wp[std::size_t(number) - 2].LegCourse = static_cast<float>(bearing);
        }
    }
    return true;
}

// Follows a point's renumbering in its info record; a negative `newNumber` deletes the record.
// Having no info is normal and returns true, so callers can treat false as a failed write and roll
// back.
bool ObjectEdits::RelinkObjectInfo(std::int32_t id, int number, int newNumber)
{
    Bytes rec;
    const Bytes probe = records::makeInfoRecord(id, static_cast<std::uint16_t>(number), "");
    if (db_.infos().readExact(key::InfoOfOwner, probe, rec) != IsamOk) { return true; }
    if (newNumber < 0) { return db_.infos().deleteCurrent() == IsamOk; }
    const auto sub = static_cast<std::uint16_t>(newNumber);
    // The point's number is patched at byte 6 of the raw record, which leaves the id before it and
    // the text unchanged.
    std::memcpy(rec.data() + 6, &sub, 2);
    return db_.infos().rewriteCurrent(rec) == IsamOk;
}

// `storedIndex` and the references count waypoints from 0 in stored order. Inserting at 3 turns
// reference 3 into 4 and leaves 2 alone; removing 3 turns 4 into 3 and deletes the critical points
// that refer to 3. It must run in the caller's transaction, since it may fail halfway.
bool ObjectEdits::RenumberCriticalPoints(std::int32_t routeId, int storedIndex, bool inserted, int)
{
    // Every slot is looked at, not only the loaded count: a critical point is
    // never left pointing at another waypoint than its own.
    for (int slot = routes::kFirstCriticalSlot; slot < routes::kFirstCriticalSlot + 49; ++slot) {
        DbPoint cp{};
        if (!readPoint(db_, routeId, slot, cp)) { continue; }
        const int ref = records::getU16(cp, rp::kReference);
        if (inserted) {
            if (ref < storedIndex) { continue; }
            records::putU16(cp, rp::kReference, static_cast<std::uint16_t>(ref + 1));
            if (db_.points().rewriteCurrent(toBytes(cp)) != IsamOk) { return false; }
        } else if (ref == storedIndex) {
            if (db_.points().deleteCurrent() != IsamOk) { return false; }
            // The info goes with its critical point; otherwise a later one stored in the same slot
            // would inherit it.
            if (!RelinkObjectInfo(routeId, slot, -1)) { return false; }
        } else if (ref > storedIndex) {
            records::putU16(cp, rp::kReference, static_cast<std::uint16_t>(ref - 1));
            if (db_.points().rewriteCurrent(toBytes(cp)) != IsamOk) { return false; }
        }
    }
    return true;
}

// Frees number `n + 1` by moving the later points up one, starting from the highest. With points 4
// and 5 and `n` 3, 5 becomes 6 first and then 4 becomes 5; the other way round, 4 would land on a
// number still in use.
bool ObjectEdits::insertStored(std::int32_t id, int n, bool route, int* moved)
{
    Bytes r;
    *moved = 0;
    for (int rc = db_.points().lastLessOrEqual(key::PointOfObject, toBytes(pointKey(id, 1000)), r); rc == IsamOk;
         rc = db_.points().previous(key::PointOfObject, r)) {
        auto p = fromBytes<DbPoint>(r);
        if (p.objectId != id || p.number <= n) { break; }
        // Going down, the high numbers come before the waypoints, so they are passed over here.
        // `removeStored` goes up and can stop at them.
        if (route && p.number > kLastWaypointNumber) { continue; }
        const int old = p.number;
        p.number = static_cast<std::uint16_t>(old + 1);
        if (db_.points().rewriteCurrent(toBytes(p)) != IsamOk) { return false; }
        if (!RelinkObjectInfo(id, old, old + 1)) { return false; }
        ++*moved;
    }
    return true;
}

// Closes the gap from below: each later point moves into the number just freed. A point that isn't
// there gives true with `found` false, so the caller can tell a missing point from a failed write.
bool ObjectEdits::removeStored(std::int32_t id, int n, bool route, bool* found)
{
    DbPoint gone{};
    *found = readPoint(db_, id, n, gone);
    if (!*found) { return true; }
    if (db_.points().deleteCurrent() != IsamOk) { return false; }
    // Must come before the shift, as the next point's info takes over this number.
    if (!RelinkObjectInfo(id, n, -1)) { return false; }
    Bytes r;
    for (int rc = db_.points().firstGreater(key::PointOfObject, toBytes(pointKey(id, n)), r); rc == IsamOk;
         rc = db_.points().next(key::PointOfObject, r)) {
        auto p = fromBytes<DbPoint>(r);
        if (p.objectId != id) { break; }
        if (route && p.number > kLastWaypointNumber) { break; }
        const int old = p.number;
        p.number = static_cast<std::uint16_t>(old - 1);
        if (db_.points().rewriteCurrent(toBytes(p)) != IsamOk) { return false; }
        if (!RelinkObjectInfo(id, old, old - 1)) { return false; }
    }
    return true;
}

// For an insertion `index` is the stored number after which the cursor position goes in, 0 meaning
// before the first. For a removal it is the point's number from 1, which for a route counts in
// loaded order. Works on the line in `SelectedDbId` while `LineKind` is 3, otherwise on the
// current route, which must not be temporary.
bool ObjectEdits::StoreObjectPoints(int index, bool insert, std::string* error)
{
    const bool lineEdit = state_.modes.LineKind == 3;
    routes::R_typ& live = routes_.CurRoute();
    const std::int32_t id = lineEdit ? state_.modes.SelectedDbId : live.Id;
    if (id == 0 || (!lineEdit && live.isTemporary())) {
        if (error) { *error = "There is no stored object to change."; }
        return false;
    }
    const bool route = !lineEdit;
    const bool storedOrder = routes_.RouteInStoredOrder != 0;
    // Stays 0 for a line, whose points are not counted here; the limits that use it apply to
    // routes only.
    const int count = route ? std::min(live.Count, routes::kMaxWaypoints) : 0;

    if (insert) {
        const int n = index;
        if (route && count >= routes::kMaxWaypoints) {
            if (error) { *error = fullRouteText(); }
            return false;
        }
        if (n < 0 || (route && n > count)) {
            if (error) { *error = "No such point."; }
            return false;
        }
        DbPoint fresh = pointKey(id, n + 1);
        fresh.lat = toRecordUnits(state_.CursorGeo.lat);
        fresh.lon = toRecordUnits(state_.CursorGeo.lon);
        fresh.time = now_();
        int moved = 0;
        const bool stored = db_.objects().transaction([&] {
            // The shift has to come first: `storePoint` rewrites a point that already has the key,
            // so the old point `n + 1` would be lost.
            if (!insertStored(id, n, route, &moved)) { return false; }
            if (route && !RenumberCriticalPoints(id, n, true, live.CpCount)) { return false; }
            if (!storePoint(db_, fresh)) { return false; }
            return !route || setRouteCount(db_, id, count + 1);
        });
        if (!stored) {
            if (error) { *error = "The point could not be stored; the object is unchanged."; }
            return false;
        }
        if (route) {
            // With 5 points and `n` 2, the new point takes slot 2 in stored order. In reverse,
            // stored point 2 is in slot 3 and point 3 in slot 2, so the new one goes between them
            // at slot 3.
            const int pos = storedOrder ? n : count - n;
            // Runs from the end down so that no waypoint is overwritten before it has been copied.
            for (int k = count; k > pos; --k) { live.Wp[std::size_t(k)] = live.Wp[std::size_t(k) - 1]; }
            routes::WP_typ& wp = live.Wp[std::size_t(pos)];
            // The new waypoint takes over speed and lane from the one before it in loaded order;
            // at slot 0 both are 0.
            const routes::WP_typ before = pos > 0 ? live.Wp[std::size_t(pos) - 1] : routes::WP_typ{};
            wp = routes::WP_typ{};
            wp.Pos = state_.CursorGeo;
            wp.ScreenX = state_.CursorChartPos.x;
            wp.ScreenY = state_.CursorChartPos.y;
            wp.Speed10 = before.Speed10;
            wp.Lane100 = before.Lane100;
            wp.DbId = id;
            wp.StoredOrder = routes_.RouteInStoredOrder;
            live.Count = count + 1;
            for (int c = 0; c < live.CpCount && c < routes::kMaxCriticalPoints; ++c) {
                auto& cp = live.Wp[std::size_t(routes::kFirstCriticalSlot + c)];
                // Loaded critical points refer to slots, not to stored indices, so they are
                // compared with `pos` and not with `n`.
                if (cp.PointNo >= pos) { ++cp.PointNo; }
            }
        } else {
            auto& pts = state_.ObjScreenPts;
            const auto at = std::min<std::size_t>(std::size_t(n), pts.size());
            pts.insert(pts.begin() + static_cast<std::ptrdiff_t>(at), state_.CursorChartPos);
        }
        return true;
    }

    // Removal.
    if (route && (index < 1 || index > count)) {
        if (error) { *error = "No such waypoint."; }
        return false;
    }
    // In a reversed route of 5, waypoint 2 on the screen is stored number 4.
    const int n = route && !storedOrder ? count - index + 1 : index;
    bool found = false;
    const bool stored = db_.objects().transaction([&] {
        if (!removeStored(id, n, route, &found)) { return false; }
        // Nothing has been changed at this point, so the transaction may end normally; the missing
        // point is reported after it.
        if (!found) { return true; }
        // `n` counts from 1, the references from 0.
        if (route && !RenumberCriticalPoints(id, n - 1, false, live.CpCount)) { return false; }
        return !route || setRouteCount(db_, id, count - 1);
    });
    if (!stored) {
        if (error) { *error = "The point could not be removed; the object is unchanged."; }
        return false;
    }
    if (!found) {
        if (error) { *error = "The point is not stored."; }
        return false;
    }
    if (route) {
        // Back from the stored number to the slot: in the reversed route of 5, number 4 gives slot
        // 1.
        const int slot = storedOrder ? n - 1 : count - n;
        for (int k = slot; k < count - 1; ++k) { live.Wp[std::size_t(k)] = live.Wp[std::size_t(k) + 1]; }
        live.Wp[std::size_t(count) - 1] = routes::WP_typ{};
        live.Count = count - 1;
        for (int c = 0; c < live.CpCount && c < routes::kMaxCriticalPoints; ++c) {
            auto& cp = live.Wp[std::size_t(routes::kFirstCriticalSlot + c)];
            if (cp.PointNo == slot) {
                // The entry stays in its slot with `WarnMode` 0, so `CpCount` and the places of
                // the others hold, although its record has been deleted.
                cp.WarnMode = 0;
            } else if (cp.PointNo > slot) {
                --cp.PointNo;
            }
        }
        // The removal joins two former neighbours by a new leg, so courses and lengths are worked
        // out again from the positions.
        for (int k = 0; k + 1 < live.Count; ++k) {
            double range = 0, bearing = 0;
            core::RangeBearing(range, bearing, live.Wp[std::size_t(k) + 1].Pos, live.Wp[std::size_t(k)].Pos);
            live.Wp[std::size_t(k)].LegCourse = static_cast<float>(bearing);
            live.Wp[std::size_t(k)].LegLength = static_cast<float>(range);
        }
    } else {
        auto& pts = state_.ObjScreenPts;
        if (n >= 1 && std::size_t(n) <= pts.size()) { pts.erase(pts.begin() + (n - 1)); }
    }
    return true;
}

// `pointIndex` counts from 0. The picked point stays as the end of the old track and the later
// ones move to a new track, numbered from 1: cutting 10 points at index 3 leaves 1 to 4, and 5 to
// 10 become 1 to 6. Returns the new id, or 0 when nothing was changed.
std::int32_t ObjectEdits::CutTrackAtPoint(std::int32_t trackId, int pointIndex)
{
    std::int32_t newId = 0;
    const bool cut = db_.objects().transaction([&] {
        DbObjectHeader probe{};
        probe.kind = records::KindTrack;
        probe.id = trackId;
        Bytes r;
        if (db_.headers().readExact(key::KindId, toBytes(probe), r) != IsamOk) { return false; }
        auto h = fromBytes<DbObjectHeader>(r);
        DbPoint at{};
        // The picked point must be there; a cut elsewhere would move the wrong points.
        if (!readPoint(db_, trackId, pointIndex + 1, at)) { return false; }
        // Read again so that the header is the current record for the rewrite; the values to
        // change are in `h` from the first read.
        if (db_.headers().readExact(key::KindId, toBytes(probe), r) != IsamOk) { return false; }
        h.endLat = at.lat;
        h.endLon = at.lon;
        h.time = now_();
        if (db_.headers().rewriteCurrent(toBytes(h)) != IsamOk) { return false; }

        DbObjectHeader fresh{};
        fresh.kind = records::KindTrack;
        fresh.id = db_.NewObjectId(1);
        fresh.startLat = fresh.endLat = at.lat;
        fresh.startLon = fresh.endLon = at.lon;
        fresh.time = now_();
        fresh.subtype = h.subtype;
        // The header has to exist before the points move, as they take its id. Its start may be
        // shifted slightly if another track begins there.
        if (!addHeader(fresh, false)) { return false; }

        int number = 1;
        for (int rc = db_.points().firstGreater(key::PointOfObject, toBytes(pointKey(trackId, pointIndex + 1)), r);
             rc == IsamOk; rc = db_.points().next(key::PointOfObject, r)) {
            auto p = fromBytes<DbPoint>(r);
            if (p.objectId != trackId) { break; }
            p.objectId = fresh.id;
            p.number = static_cast<std::uint16_t>(number++);
            if (db_.points().rewriteCurrent(toBytes(p)) != IsamOk) { return false; }
        }
        // Set last, once all points have moved; a failed cut still returns 0.
        newId = fresh.id;
        return true;
    });
    return cut ? newId : 0;
}

// Closes gaps in a route's waypoint numbers. Stored numbers 1, 2, 4, 5 become 1 to 4, and the
// result is 3, the first number given anew. 0 means that nothing needed changing or that the store
// failed.
int ObjectEdits::RepairRoutePoints(std::int32_t routeId)
{
    int firstChanged = 0;
    const bool stored = db_.objects().transaction([&] {
        firstChanged = 0;
        Bytes r;
        int place = 1;
        for (int rc = db_.points().firstGreaterOrEqual(key::PointOfObject, toBytes(pointKey(routeId, 1)), r);
             rc == IsamOk; rc = db_.points().next(key::PointOfObject, r)) {
            auto p = fromBytes<DbPoint>(r);
            if (p.objectId != routeId || p.number > kLastWaypointNumber) { break; }
            // Going up, `place` is not above the point's own number, so the number it moves to is
            // already free.
            if (p.number != place) {
                const int old = p.number;
                p.number = static_cast<std::uint16_t>(place);
                if (db_.points().rewriteCurrent(toBytes(p)) != IsamOk) { return false; }
                if (!RelinkObjectInfo(routeId, old, place)) { return false; }
                if (firstChanged == 0) { firstChanged = place; }
            }
            ++place;
        }
        return true;
    });
    return stored ? firstChanged : 0;
}

// Only the position changes; number, time and the other fields keep their stored values. False
// when the point isn't stored.
bool ObjectEdits::MovePoint(std::int32_t id, int number, const core::GeoPoint& p)
{
    return db_.objects().transaction([&] {
        DbPoint pt{};
        if (!readPoint(db_, id, number, pt)) { return false; }
        pt.lat = toRecordUnits(p.lat);
        pt.lon = toRecordUnits(p.lon);
        return db_.points().rewriteCurrent(toBytes(pt)) == IsamOk;
    });
}

// Looks the object up by id alone, so it also accepts other kinds than symbols.
bool ObjectEdits::MoveSymbol(std::int32_t id, const core::GeoPoint& p, std::uint16_t colour, std::uint16_t code)
{
    return db_.objects().transaction([&] {
        DbObjectHeader probe{};
        probe.id = id;
        Bytes r;
        if (db_.headers().readExact(key::Id, toBytes(probe), r) != IsamOk) { return false; }
        auto h = fromBytes<DbObjectHeader>(r);
        h.startLat = toRecordUnits(p.lat);
        h.startLon = toRecordUnits(p.lon);
        h.subtype = colour;
        h.time = now_();
        // For other kinds `count` isn't a symbol code; in a route it is the number of waypoints
        // and must survive the move.
        if (h.kind == records::KindSymbol) { h.count = code; }
        return db_.headers().rewriteCurrent(toBytes(h)) == IsamOk;
    });
}

// A shape is a header only, described by its two corner or end positions. Returns its id, or 0
// when it could not be stored.
std::int32_t ObjectEdits::AddShape(int kind, const core::GeoPoint& a, const core::GeoPoint& b, std::uint16_t colour)
{
    DbObjectHeader h{};
    h.kind = static_cast<std::uint16_t>(kind);
    h.id = db_.NewObjectId(3);
    h.startLat = toRecordUnits(a.lat);
    h.startLon = toRecordUnits(a.lon);
    h.endLat = toRecordUnits(b.lat);
    h.endLon = toRecordUnits(b.lon);
    h.time = now_();
    h.subtype = colour;
    double range = 0, bearing = 0;
    core::RangeBearing(range, bearing, b, a);
    // Holds the bearing from `a` to `b` in tenths of a degree, not a distance: 123.4 degrees are
    // stored as 1234. The range is not kept, as both positions are in the header.
    h.length = static_cast<std::uint16_t>(std::lround(bearing * 10.0));
    if (!db_.objects().transaction([&] { return addHeader(h, false); })) { return 0; }
    return h.id;
}

}  // namespace bridge
