#include "records/object_database.h"

#include <chrono>
#include <cmath>

namespace records {

std::int32_t toTenThousandthMinutes(core::EngineUnits v)
{
    return static_cast<std::int32_t>(std::lround(core::nrm2deg(v) * 600000.0));
}

std::unique_ptr<ObjectDatabase> ObjectDatabase::OpenDatabase(const std::filesystem::path& folder, core::SetupRec& setup,
                                                             platform::IClock& clock, std::vector<OpenReport>* reports,
                                                             std::string* error)
{
    std::unique_ptr<ObjectDatabase> db(new ObjectDatabase(setup, clock));
    // Routes and tracks must survive a power cut; the AIS vessel table is a
    // cache of received data and trades the last writes for speed.
    db->objects_ = IsamDatabase::open(folder, objectFileSets(), IsamDatabase::Durability::Full, reports, error);
    if (!db->objects_) return nullptr;
    db->ais_ = IsamDatabase::open(folder, aisFileSets(), IsamDatabase::Durability::Fast, reports, error);
    if (!db->ais_) return nullptr;
    return db;
}

std::uint32_t ObjectDatabase::nowUnix() const
{
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock_.nowUtc().time_since_epoch()).count());
}

bool ObjectDatabase::idTaken(std::int32_t id)
{
    DbObjectHeader probe{};
    probe.id = id;
    return headers().keyExists(key::Id, toBytes(probe));
}

std::int32_t ObjectDatabase::NewObjectId(int selector)
{
    std::int32_t id;
    switch (selector) {
    // While replicating, own past tracks and routes are numbered from the
    // station's base, so the two stations' objects keep their ids apart.
    case 1: id = routeReplication_ ? routeIdBase_ + kTrackIdOffset : 1000; break;
    case 2: id = routeReplication_ ? routeIdBase_ : 0; break;
    case 3: id = 10000; break;
    case 4: id = 9000; break;
    case 5: id = 20000; break;
    case 9: id = 100000; break;
    default: id = 200000; break;  // any start that keeps ids unique
    }
    std::uniform_int_distribution<int> step(0, 99);
    do {
        ++id;
        if (selector == 9) id += step(random_);
    } while ((selector == 2 && id == kTemporaryRouteId) || idTaken(id));
    return id;
}

int ObjectDatabase::FreeSubNumber(std::int32_t objectId)
{
    for (int n = 501; n <= 549; ++n) {
        DbPoint probe{};
        probe.objectId = objectId;
        probe.number = static_cast<std::uint16_t>(n);
        if (!points().keyExists(key::PointOfObject, toBytes(probe))) return n;
    }
    return -1;
}

ObjectDatabase::PointWrite ObjectDatabase::StorePoint(const DbPoint& point)
{
    const Bytes rec = toBytes(point);
    Bytes existing;
    if (points().readExact(key::PointOfObject, rec, existing) == IsamOk) {
        return points().rewriteCurrent(rec) == IsamOk ? PointWrite::Rewritten : PointWrite::Failed;
    }
    return points().add(rec) == IsamOk ? PointWrite::Added : PointWrite::Failed;
}

bool ObjectDatabase::StartTrack(const OwnShipSample& own)
{
    const std::int32_t id = NewObjectId(1);
    DbObjectHeader h{};
    h.kind = KindTrack;
    h.id = id;
    h.startLat = h.endLat = toTenThousandthMinutes(own.lat);
    h.startLon = h.endLon = toTenThousandthMinutes(own.lon);
    h.time = nowUnix();
    h.subtype = 1;
    if (headers().add(toBytes(h)) != IsamOk) {
        // Another track starts at this very position (the ship has not moved
        // since the last day change): the id becomes current, as before, but
        // the point counter and previous id stay.
        setup_.track_id = id;
        return false;
    }
    setup_.track_start = setup_.track_id;
    setup_.track_id = id;
    setup_.track_points = 0;
    setup_.track_last = 0;
    AddTrackPoint(own);
    return true;
}

void ObjectDatabase::UpdateTrackEnd(const OwnShipSample& own)
{
    DbObjectHeader probe{};
    probe.kind = KindTrack;
    probe.id = setup_.track_id;
    Bytes rec;
    if (headers().readExact(key::KindId, toBytes(probe), rec) != IsamOk) return;
    auto h = fromBytes<DbObjectHeader>(rec);
    h.endLat = toTenThousandthMinutes(own.lat);
    h.endLon = toTenThousandthMinutes(own.lon);
    h.length = 0;
    h.count = 0;
    headers().rewriteCurrent(toBytes(h));
    AddTrackPoint(own);
}

bool ObjectDatabase::AddTrackPoint(const OwnShipSample& own)
{
    if (own.lat == 0 && own.lon == 0) return false;
    lastTrackPos_ = {own.lon, own.lat};
    // Without a track being recorded the point goes nowhere: not stored.
    if (setup_.track_id == 0) return false;
    ++setup_.track_points;
    DbPoint p{};
    p.objectId = setup_.track_id;
    p.number = setup_.track_points;
    p.lat = toTenThousandthMinutes(own.lat);
    p.lon = toTenThousandthMinutes(own.lon);
    p.time = nowUnix();
    putU16(p, 20, static_cast<std::uint16_t>(std::lround(own.sog * 10)));
    putU16(p, 22, static_cast<std::uint16_t>(std::lround(own.cog * 10)));
    putU16(p, 24, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(own.waterTemp * 100))));
    putU16(p, 26, static_cast<std::uint16_t>(std::lround(own.depth * 10)));
    putU16(p, 28, static_cast<std::uint16_t>(std::lround(own.depth * 10)));
    putU16(p, 34, own.markRequest ? 1 : 0);
    if (StorePoint(p) == PointWrite::Failed) {
        --setup_.track_points;
        return false;
    }
    return true;
}

bool ObjectDatabase::SaveTargetTrack(TargetTrack& target)
{
    const auto n = target.history.size();
    if (target.id < 0 || n <= 4) return false;
    DbObjectHeader h{};
    h.kind = KindTrack;
    h.subtype = 3;
    h.id = NewObjectId(4);
    h.time = nowUnix();
    h.count = static_cast<std::uint16_t>(n);
    h.startLat = toTenThousandthMinutes(target.history[n - 1].lat);
    h.startLon = toTenThousandthMinutes(target.history[n - 1].lon);
    h.endLat = toTenThousandthMinutes(target.history[0].lat);
    h.endLon = toTenThousandthMinutes(target.history[0].lon);
    setHeaderName(h, target.text.empty() ? std::string("ARPA") : target.text);
    const bool stored = objects_->transaction([&] {
        if (headers().add(toBytes(h)) != IsamOk) return false;
        for (std::size_t i = 0; i < n; ++i) {
            DbPoint p{};
            p.objectId = h.id;
            p.number = static_cast<std::uint16_t>(i + 1);
            p.lat = toTenThousandthMinutes(target.history[i].lat);
            p.lon = toTenThousandthMinutes(target.history[i].lon);
            p.time = target.history[i].time;
            putU16(p, 20, target.history[i].speed10);
            putU16(p, 22, target.history[i].course10);
            if (StorePoint(p) == PointWrite::Failed) return false;
        }
        return true;
    });
    if (!stored) return false;
    target.history = {target.history[n - 1]};
    return true;
}

ObjectDatabase::DeleteResult ObjectDatabase::DeleteObject(std::uint16_t kind, std::int32_t id)
{
    DbObjectHeader probe{};
    probe.kind = kind;
    probe.id = id;
    Bytes rec;
    bool hadHeader = false;
    if (headers().readExact(key::KindId, toBytes(probe), rec) == IsamOk) {
        const auto h = fromBytes<DbObjectHeader>(rec);
        if (h.kind == KindTrack && static_cast<std::int64_t>(nowUnix()) - h.time < kYoungTrackSeconds) {
            if (DeleteConfirmed && h.count > 1) {
                DeleteConfirmed = false;
                if (onYoungTrackRefused) onYoungTrackRefused();
            }
            if (backupDeletionCounter > 0) --backupDeletionCounter;
            return DeleteResult::RefusedYoungTrack;
        }
        hadHeader = true;
    }
    // Header, points and notes go together or not at all.
    const bool deleted = objects_->transaction([&] {
        if (hadHeader && headers().deleteCurrent() != IsamOk) return false;
        DbPoint from{};
        from.objectId = id;
        Bytes r;
        for (int rc = points().firstGreaterOrEqual(key::PointOfObject, toBytes(from), r);
             rc == IsamOk && fromBytes<DbPoint>(r).objectId == id; rc = points().next(key::PointOfObject, r)) {
            if (points().deleteCurrent() != IsamOk) return false;
        }
        const Bytes infoFrom = makeInfoRecord(id, 0, "");
        for (int rc = infos().firstGreaterOrEqual(key::InfoOfOwner, infoFrom, r); rc == IsamOk;
             rc = infos().next(key::InfoOfOwner, r)) {
            std::int32_t owner;
            std::memcpy(&owner, r.data() + 2, 4);
            if (owner != id) break;
            if (infos().deleteCurrent() != IsamOk) return false;
        }
        return true;
    });
    if (!deleted) return DeleteResult::Failed;
    return hadHeader ? DeleteResult::Deleted : DeleteResult::NoHeader;
}

void ObjectDatabase::SelectTrack(std::int32_t id)
{
    for (auto& slot : trackSelect_) {
        if (slot == 0) {
            slot = id;
            return;
        }
    }
    trackSelect_.back() = id;
}

bool ObjectDatabase::IsTrackSelected(std::int32_t id) const
{
    if (id == setup_.track_id) return true;
    for (const auto slot : trackSelect_) {
        if (slot == 0) break;
        if (slot == id) return true;
    }
    return false;
}

}  // namespace records
