/*
 * Runs the route bar's commands on the current one of two route slots, changing it in place and
 * writing stored routes inside database transactions. Commands that may need the navigator's
 * consent hand their work as a step to askThen or afterStopRoute, which run it when the answer
 * comes, or at once when nothing is asked. Drawing, editing and choosing set the mode fields
 * shared with the tool bars and mark the slot's State; RtOkExecute later reads both to decide what
 * to store, drop or reload. Requests to the chart and the panel are left as flags and counters.
 */
#include "bridge/routes/route_commands.h"

#include <cmath>
#include <cstring>

#include "core/geodesy_lib.h"
#include "routes/route_loading.h"
#include "routes/route_rules.h"

namespace bridge {
namespace {

using routes::R_typ;

// Each retry moves the stored start by one ten-thousandth of a minute of longitude, so a copy's
// header start shifts by at most 0.0064 minutes.
constexpr int kStartClashRetries = 64;

// Gives the position unit of the records, ten-thousandths of a minute: 10.5 degrees becomes
// 6,300,000. The fraction is cut towards zero, and 180 degrees give 108,000,000, well inside 32
// bits.
std::int32_t tenThousandths(core::EngineUnits v)
{
    return static_cast<std::int32_t>(std::trunc(core::nrm2deg(v) * 600000.0));
}

// A waypoint without an arc can still be sailed when the route stops there, so only one with Delay
// 0 counts.
bool anyUnsailableTurn(const R_typ& r)
{
    for (int k = 0; k < r.Count && k < routes::kMaxWaypoints; ++k) {
        const auto& wp = r.Wp[std::size_t(k)];
        if (wp.NoArc != 0 && wp.Delay == 0) { return true; }
    }
    return false;
}

}  // namespace

void RouteCommands::Rt1Execute()
{
    routes_.SelectRoute1();
    RouteCheckTimer = 60;
}

void RouteCommands::Rt2Execute()
{
    routes_.SelectRoute2();
    RouteCheckTimer = 60;
}

// Without a question handler the answer counts as No: the step does not run and done gets false.
// Otherwise both are kept in the callback, so a step must not refer to its caller's locals.
void RouteCommands::askThen(int key, const std::string& title, bool okCancel, std::function<bool(bool yes)> step,
                            std::function<void(bool)> done)
{
    if (!host_.ask) {
        if (done) { done(false); }
        return;
    }
    host_.ask(key, title, okCancel,
              [this, life = std::weak_ptr<int>(life_), step = std::move(step), done = std::move(done)](bool yes) {
                  // Once the commands object is gone neither the step nor done may run, as the
                  // step reaches into it.
                  if (life.expired()) { return; }
                  const bool ran = step(yes);
                  // Told after the step, so that the requests the step made are already set, and
                  // told on a No as well.
                  if (host_.answered) { host_.answered(); }
                  if (done) { done(ran); }
              });
}

void RouteCommands::RtSwapExecute(std::function<void(bool)> done)
{
    const auto swap = [this] {
        *RouteRefreshCount = 3;
        // Slot 1 is made current before the swap, so the activation asked for below concerns
        // Route1 and not Route2.
        if (routes_.CurRouteIsSecond()) { Rt1Execute(); }
        routes::swapRoutes(routes_);
        // The route swapped in is offered for monitoring afresh.
        if (host_.hidePanel) { host_.hidePanel(); }
        if (host_.activateRoute) { host_.activateRoute(); }
        ChartRedrawReq = true;
        RouteCheckTimer = 60;
        return true;
    };
    if (!(host_.monitoring && host_.monitoring())) {
        swap();
        if (done) { done(true); }
        return;
    }
    askThen(
        17, "???", false, [swap](bool yes) { return yes && swap(); }, std::move(done));
}

void RouteCommands::RtCopyExecute(const RouteDefaults& defaults, bool replication,
                                  std::function<void(std::int32_t id)> done)
{
    // The id goes to `done` through a shared cell: the answer may come
    // after this call has returned.
    auto id = std::make_shared<std::int32_t>(0);
    askThen(
        13, "???", true,
        [this, defaults, replication, id](bool yes) {
            if (yes) { *id = storeCopy(defaults, replication); }
            return *id != 0;
        },
        [id, done = std::move(done)](bool) {
            if (done) { done(*id); }
        });
}

// Writes the header and then one point record per waypoint in a single transaction, and touches
// the slot only after it succeeded. On a failed write the caller gets 0 and the slot keeps its
// former id.
std::int32_t RouteCommands::storeCopy(const RouteDefaults& defaults, bool replication)
{
    R_typ& r = routes_.CurRoute();
    const std::uint32_t now = host_.nowUtc ? host_.nowUtc() : 0;
    std::int32_t id = 0;
    const bool ok = db_.objects().transaction([&] {
        records::DbObjectHeader h{};
        h.kind = records::KindRoute;
        h.id = db_.NewObjectId(2);
        h.startLat = r.Count > 0 ? tenThousandths(r.Wp[0].Pos.lat) : 0;
        h.startLon = r.Count > 0 ? tenThousandths(r.Wp[0].Pos.lon) : 0;
        h.time = now;
        h.subtype = replication ? 27 : 2;
        h.count = static_cast<std::uint16_t>(r.Count);
        int rc = db_.headers().add(records::toBytes(h));
        // Only a clash of the start position is moved aside, a bounded number of times.
        for (int retry = 0; rc == records::IsamDuplicateKey && retry < kStartClashRetries &&
             db_.headers().lastClashKey() == records::key::KindStart;
             ++retry) {
            // With a start longitude of 6,300,000 and the next one both taken, the header is
            // stored at 6,300,002, while the first point below keeps 6,300,000.
            ++h.startLon;
            rc = db_.headers().add(records::toBytes(h));
        }
        if (rc != records::IsamOk) { return false; }
        for (int i = 0; i < r.Count && i < routes::kMaxWaypoints; ++i) {
            const auto& wp = r.Wp[std::size_t(i)];
            records::DbPoint p{};
            p.objectId = h.id;
            // Points are numbered from 1, so Wp[0] is record 1; RtOkExecute looks them up by the
            // same rule.
            p.number = static_cast<std::uint16_t>(i + 1);
            p.lat = tenThousandths(wp.Pos.lat);
            p.lon = tenThousandths(wp.Pos.lon);
            p.time = now;
            using namespace routes::route_point;
            records::putU16(p, kLane, wp.Lane100);
            records::putU16(p, kDelay, static_cast<std::uint16_t>(wp.Delay));
            // The first point's record carries values for the whole route in fields that on later
            // points belong to the waypoint: the default turn here, the default lane and speed in
            // the two warning fields below.
            records::putU16(p, kTurn, i == 0 ? static_cast<std::uint16_t>(r.DefTurn100) : wp.Turn100);
            records::putU16(p, kCheckMarks, wp.CheckMarks);
            records::putU16(p, kSpeed, wp.Speed10);
            records::putU16(p, kLegType, wp.LegType);
            records::putU16(p, kWarnMode, static_cast<std::uint16_t>(i == 0 ? defaults.lane100 : wp.WarnMode));
            records::putU16(p, kWarnAmount, static_cast<std::uint16_t>(i == 0 ? defaults.speed10 : wp.WarnAmount));
            if (db_.points().add(records::toBytes(p)) != records::IsamOk) { return false; }
        }
        id = h.id;
        return true;
    });
    if (!ok) { return 0; }
    if (replication) { TransferCountdown = 60; }
    // From here the slot stands for the new copy, so later edits and a deletion act on it and not
    // on the route it was copied from.
    r.Id = id;
    routes_.RouteInStoredOrder = 1;
    if (host_.nameObject) { host_.nameObject(id); }
    return id;
}

void RouteCommands::RtDelExecute(std::function<void(bool)> done)
{
    R_typ& r = routes_.CurRoute();
    // A temporary route has no stored object to delete, so it takes this way too, but without
    // switching on the delete mode; the list then opens only if RouteEditState was 2 already.
    if (r.Id == 0 || r.isTemporary()) {
        // Without a stored route the route chosen next is offered for deletion.
        if (r.Id == 0) { modes_.RouteEditState = 2; }
        afterDeletion();
        if (done) { done(false); }
        return;
    }
    ObjectEditMode = 1;
    // The answer acts on the route it was asked about.
    const std::int32_t id = r.Id;
    const bool second = routes_.CurRouteIsSecond();
    askThen(
        9, r.name(), false,
        [this, id, second](bool yes) {
            // The slot is found again by its side and the id compared, because another route may
            // have come into it while the question stood; on a mismatch nothing is deleted.
            R_typ& asked = second ? routes_.Route2 : routes_.Route1;
            bool deleted = false;
            // A failed deletion keeps the route shown: it is still stored.
            if (yes && asked.Id == id &&
                db_.DeleteObject(records::KindRoute, id) != records::ObjectDatabase::DeleteResult::Failed) {
                // The route in use is left first, as when it is stopped.
                if (!second && host_.monitoring && host_.monitoring() && host_.leaveRoute) { host_.leaveRoute(); }
                routes::deleteRoute(asked);
                RouteMode = 0;
                ChartRedrawReq = true;
                *RouteRefreshCount = 3;
                deleted = true;
            }
            // Reached on a No as well: the edit mode set before the question ends, and in the
            // delete mode the list opens again.
            ObjectEditMode = 0;
            afterDeletion();
            return deleted;
        },
        std::move(done));
}

void RouteCommands::afterDeletion()
{
    // In the delete mode the list opens (again) for the next route.
    if (modes_.RouteEditState == 2) {
        // Opening the list leaves LoadPending at 1, which is taken back here. When the navigator
        // kept the monitored route, opened is false and the slot is not touched.
        RtSelectExecute([this, life = std::weak_ptr<int>(life_)](bool opened) {
            if (opened && !life.expired()) { routes_.CurRoute().LoadPending = 0; }
        });
    }
}

// The stop concerns Route1 alone, so with Route2 current, or without a stop handler, the step runs
// before this call returns.
void RouteCommands::afterStopRoute(std::function<bool()> step, std::function<void(bool)> done)
{
    if (routes_.CurRouteIsSecond() || !host_.stopRoute) {
        const bool ran = step();
        if (done) { done(ran); }
        return;
    }
    host_.stopRoute(
        [this, life = std::weak_ptr<int>(life_), step = std::move(step), done = std::move(done)](bool stopped) {
            if (life.expired()) { return; }
            const bool ran = stopped && step();
            if (host_.answered) { host_.answered(); }
            if (done) { done(ran); }
        });
}

void RouteCommands::RtDrawExecute(std::function<void(bool)> done)
{
    afterStopRoute([this] { return beginDrawing(); }, std::move(done));
}

bool RouteCommands::beginDrawing()
{
    ObjectEditMode = 1;
    RouteMode = 0;
    EtaWpIndex = -1;
    routes::beginDrawing(routes_);
    ChartRedrawReq = true;
    return true;
}

void RouteCommands::RtEditExecute()
{
    // No track control is started on a route being edited.
    if (host_.trackButtonOff) { host_.trackButtonOff(); }
    if (!routes_.CurRouteIsSecond() && host_.monitoring && host_.monitoring() && host_.trackSteering &&
        host_.trackSteering()) {
        // The autopilot keeps steering Route1 while the mariner edits a copy.
        RouteEditMode = 1;
        // Route2's former contents are overwritten here. RouteEditMode tells RtOkExecute to carry
        // the finished copy back into Route1.
        routes_.Route2 = routes_.Route1;
        Rt2Execute();
    }
    // Taken only now, because Rt2Execute may just have changed which slot is current.
    R_typ& r = routes_.CurRoute();
    ObjectEditMode = 1;
    r.State = routes::RouteEditing;
    EtaWpIndex = -1;
    RouteMode = r.Count;
    if (!r.isTemporary() && r.Id != 0) {
        routes::beginEditing(r);
        r.CpCount = 0;
        if (host_.reloadRoute) { host_.reloadRoute(r); }
    }
    ChartRedrawReq = true;
}

void RouteCommands::RtDrawPlusExecute(std::function<void(bool)> done)
{
    R_typ& r = routes_.CurRoute();
    if (r.Id == 0 || r.Count == 0) {
        RtDrawExecute(std::move(done));
        return;
    }
    ObjectEditMode = 1;
    r.State = routes::RouteDrawing;
    // Count has to be read before it is set to 0 for the reload: extending a route of 5 waypoints
    // gives RouteMode 5.
    RouteMode = r.Count;
    r.Count = 0;
    r.CpCount = 0;
    r.LoadPending = 1;
    if (host_.reloadRoute) { host_.reloadRoute(r); }
    ChartRedrawReq = true;
    if (done) { done(true); }
}

void RouteCommands::RtAddExecute()
{
    R_typ& r = routes_.CurRoute();
    ObjectEditMode = 1;
    // The id is kept here before the slot's Id is cleared for the choice. The slot itself is not
    // cleared, unlike in openRouteSelection.
    PendingDbId = r.Id;
    r.Id = 0;
    r.State = routes::RouteNone;
    r.LoadPending = 1;
    r.Joining = 1;
    modes_.DrawObjectType = 2;
    modes_.DbSelectMode = 2;
    if (host_.openRouteList) { host_.openRouteList(true); }
    ChartRedrawReq = true;
}

void RouteCommands::RtSelectExecute(std::function<void(bool)> done)
{
    afterStopRoute([this] { return openRouteSelection(); }, std::move(done));
}

bool RouteCommands::openRouteSelection()
{
    if (modes_.DrawObjectType == 2 && host_.confirmRouteList && host_.confirmRouteList()) { return true; }
    R_typ& r = routes_.CurRoute();
    ObjectEditMode = 1;
    PendingDbId = 0;
    r.clear();
    routes_.RouteInStoredOrder = 1;
    EtaWpIndex = -1;
    r.LoadPending = 1;
    modes_.DrawObjectType = 2;
    modes_.DbSelectMode = 2;
    if (host_.openRouteList) { host_.openRouteList(modes_.RouteEditState != 2); }
    ChartRedrawReq = true;
    return true;
}

void RouteCommands::RtOkExecute()
{
    if (RouteEditMode != 0) {
        RouteEditMode = 0;
        // A turn that cannot be sailed keeps the copy out of Route1; the copy then stays in Route2
        // as the current route.
        if (!anyUnsailableTurn(routes_.Route2)) {
            routes_.Route1 = routes_.Route2;
            routes_.Route2.Id = 0;
            routes_.Route2.Count = 0;
            routes_.Route2.CpCount = 0;
            routes_.Route2.State = routes::RouteNone;
            Rt1Execute();
        }
    }
    // The list choosing a route takes its highlighted entry, in stored order.
    if (modes_.DrawObjectType == 2 && host_.confirmRouteList && host_.confirmRouteList()) { return; }
    ChartRedrawReq = true;
    R_typ& r = routes_.CurRoute();
    if (ObjectEditMode != 0) {
        ObjectEditMode = 0;
        modes_.RouteEditState = 0;
        modes_.DrawObjectType = 0;
        if (r.State <= routes::RouteLoaded) { r.LoadPending = 0; }
    } else if (host_.closeBar) {
        host_.closeBar();
    }
    if (r.State == routes::RouteDrawing && r.Id != 0 && !r.isTemporary()) {
        // Check marks found while drawing go into the stored points.
        db_.objects().transaction([&] {
            for (int i = 0; i < r.Count && i < routes::kMaxWaypoints; ++i) {
                records::DbPoint probe{};
                probe.objectId = r.Id;
                probe.number = static_cast<std::uint16_t>(i + 1);
                records::Bytes rec;
                // rewriteCurrent below takes no key and relies on this read having found the
                // record, so no other read of the points may come between. A point not stored is
                // passed over, and an unchanged one is not written.
                if (db_.points().readExact(records::key::PointOfObject, records::toBytes(probe), rec) !=
                    records::IsamOk) {
                    continue;
                }
                auto p = records::fromBytes<records::DbPoint>(rec);
                if (records::getU16(p, routes::route_point::kCheckMarks) == r.Wp[std::size_t(i)].CheckMarks) {
                    continue;
                }
                records::putU16(p, routes::route_point::kCheckMarks, r.Wp[std::size_t(i)].CheckMarks);
                if (db_.points().rewriteCurrent(records::toBytes(p)) != records::IsamOk) { return false; }
            }
            return true;
        });
        if (host_.checkRoute) { host_.checkRoute(); }
    }
    if (r.State == routes::RouteEditing) {
        if (r.isTemporary()) {
            // The temporary route is never stored.
            r.State = routes::RouteLoaded;
            WpPanelDirty = true;
            RouteMode = 0;
            return;
        }
        records::DbObjectHeader probe{};
        probe.kind = records::KindRoute;
        probe.id = r.Id;
        records::Bytes rec;
        db_.objects().transaction([&] {
            // A header that is not found is no failure: nothing is written and the step still
            // returns true.
            if (db_.headers().readExact(records::key::KindId, records::toBytes(probe), rec) != records::IsamOk) {
                return true;
            }
            auto h = records::fromBytes<records::DbObjectHeader>(rec);
            h.count = static_cast<std::uint16_t>(r.Count);
            h.length = 0;
            // A replicated route edited here goes to the other station again,
            // and what that station sends of it meanwhile is kept apart.
            const bool replicated = h.subtype == 27 || h.subtype == 28;
            if (h.subtype == 28) { h.subtype = 27; }
            h.time = host_.nowUtc ? host_.nowUtc() : h.time;
            if (db_.headers().rewriteCurrent(records::toBytes(h)) != records::IsamOk) { return false; }
            return !replicated || db_.MarkRouteChangedHere(r.Id);
        });
        WpPanelDirty = true;
        if (host_.checkRoute) { host_.checkRoute(); }
    }
    if (r.State > routes::RouteLoaded) {
        // Both counts must be below 2. A new drawing with one waypoint is deleted from the
        // database, while a route of 5 whose points are not yet reloaded has Count 0 but RouteMode
        // 5 and is kept.
        if (RouteMode < 2 && r.Count < 2) {
            if (r.Id != 0 && !r.isTemporary()) { db_.DeleteObject(records::KindRoute, r.Id); }
            r.Id = 0;
            r.State = routes::RouteNone;
        } else {
            WpPanelDirty = true;
            r.State = routes::RouteLoaded;
            if (!r.isTemporary() && r.Id != 0) {
                // clear() empties the slot, so the id, state and both names are saved first and
                // put back; the points are then read again through reloadRoute.
                const std::int32_t id = r.Id;
                const std::int32_t state = r.State;
                const std::string name = r.name();
                char name2[routes::kRouteNameSize];
                std::memcpy(name2, r.Name2, sizeof name2);
                r.clear();
                r.Id = id;
                r.State = state;
                r.setName(name);
                std::memcpy(r.Name2, name2, sizeof name2);
                r.LoadPending = 1;
                if (host_.reloadRoute) { host_.reloadRoute(r); }
                if (host_.holdWaypointTable) { host_.holdWaypointTable(1); }
            }
            TransferCountdown = 1;
        }
    }
    RouteMode = 0;
}

}  // namespace bridge
