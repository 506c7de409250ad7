/*
 * Stores own-ship tracks, target tracks, routes, their points and their notes as indexed records,
 * and opens the AIS database beside them. A lookup fills just the key fields of an empty record,
 * and the record it finds becomes current for the rewrite or delete that follows. Own-track writes
 * that meet another program's lock wait in pending_ in order; the heartbeat, the next track point
 * and the close try them again, and what still waits at the close goes to a file that the next
 * opening reads back. The recording itself lives in setup_, whose track_id and track_points say
 * where the next point goes. Small marks about routes and transfers sit as name and value rows in
 * the object database, so they take part in its transactions.
 */
#include "records/object_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace records {

// Degrees times 60 minutes times 10000 gives the factor 600000, so 54.5 degrees becomes 32700000.
// 180 degrees becomes 108000000, well inside 32 bits. lround rounds halves away from zero, so
// north and south, or east and west, round alike.
std::int32_t toTenThousandthMinutes(core::EngineUnits v)
{
    return static_cast<std::int32_t>(std::lround(core::nrm2deg(v) * 600000.0));
}

// Returns nullptr as soon as one of the two databases cannot be opened. The list of unstored
// writes is loaded last, because writing it needs the object database open and folder_ set.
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
    // Set after both opens have succeeded: the destructor takes an empty folder_ as a failed
    // opening and then leaves the file of unstored writes alone.
    db->folder_ = folder;
    db->loadUnstored();
    return db;
}

// Tries the waiting writes one last time while the databases are still open, then saves what is
// left.
ObjectDatabase::~ObjectDatabase()
{
    if (!objects_ || folder_.empty()) return;
    // The AIS group is committed as the database closes: a short wait too.
    if (ais_) ais_->setBusyWait(2000);
    if (!pending_.empty()) {
        // A short wait for the lock to go; what still waits then is kept.
        objects_->setBusyWait(2000);
        writePending();
    }
    // Runs with an empty queue as well, since that is when it removes a list left from an earlier
    // run.
    keepUnstored();
}

// Replaces the wait used while opening with the running one, for both databases. Call it once the
// opening is done.
void ObjectDatabase::setRunning()
{
    objects_->setBusyWait(kRunningBusyWaitMs);
    ais_->setBusyWait(kRunningBusyWaitMs);
}

// Once a wait has run out, each access fails at once until checkLock() finds the database free, so
// this call is what lets work resume after a long lock. Returns how many waiting writes were
// stored, 0 while the lock is still held.
int ObjectDatabase::heartbeat()
{
    if (objects_->lockKnown()) objects_->checkLock();
    if (ais_->lockKnown()) ais_->checkLock();
    if (pending_.empty() || objects_->lockKnown()) return 0;
    return writePending();
}

// Carries out one write and sorts its result. The record calls return plain failure codes, so a
// lock is told from other failures by whether locksMet() grew during the call: Locked is worth
// another try, Failed is not.
ObjectDatabase::Applied ObjectDatabase::apply(const PendingWrite& w)
{
    const std::uint64_t met = objects_->locksMet();
    const auto outcome = [&](bool written) {
        if (written) return Applied::Written;
        return objects_->locksMet() != met ? Applied::Locked : Applied::Failed;
    };
    if (w.kind == PendingWrite::Kind::Point) return outcome(StorePoint(w.point) != PointWrite::Failed);
    DbObjectHeader probe{};
    probe.kind = KindTrack;
    probe.id = w.trackId;
    Bytes rec;
    // The read makes the header current, which the rewrite below depends on. A track without a
    // header ends here as Failed.
    if (headers().readExact(key::KindId, toBytes(probe), rec) != IsamOk) return outcome(false);
    auto h = fromBytes<DbObjectHeader>(rec);
    h.endLat = w.endLat;
    h.endLon = w.endLon;
    h.length = 0;
    h.count = 0;
    return outcome(headers().rewriteCurrent(toBytes(h)) == IsamOk);
}

// Works from the front, so points and track ends reach the database in the order they were made. A
// lock stops the loop with that entry still in front; a Failed entry leaves the queue uncounted.
// With three waiting, the second failing and the third meeting a lock, the result is 1 and one
// entry remains.
int ObjectDatabase::writePending()
{
    int written = 0;
    while (!pending_.empty()) {
        const Applied a = apply(pending_.front());
        if (a == Applied::Locked) break;
        // A track end whose header is gone has nothing left to update.
        if (a == Applied::Written) ++written;
        pending_.pop_front();
    }
    return written;
}

namespace {
// Eight characters without a terminator, so sizeof is exactly what is written and compared.
constexpr char kUnstoredMagic[8] = {'V', 'U', 'N', 'S', 'T', 'O', 'R', '1'};
}  // namespace

// The file holds the eight leading bytes, then for each entry a kind byte followed by either the
// raw DbPoint or three 32-bit integers, 13 bytes in all for a track end. loadUnstored() reads the
// same layout, so a change to DbPoint or to the Kind values changes the file format too.
void ObjectDatabase::keepUnstored()
{
    std::error_code ec;
    const std::filesystem::path file = folder_ / kUnstoredFile;
    if (pending_.empty()) {
        std::filesystem::remove(file, ec);
        return;
    }
    // Written whole under another name first: a cut never leaves half a list.
    std::filesystem::path fresh = file;
    fresh += ".new";
    {
        // The inner block closes the stream before the rename, which Windows would refuse on an
        // open file.
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out.write(kUnstoredMagic, sizeof kUnstoredMagic);
        for (const PendingWrite& w : pending_) {
            out.put(static_cast<char>(w.kind));
            if (w.kind == PendingWrite::Kind::Point) {
                out.write(reinterpret_cast<const char*>(&w.point), sizeof w.point);
            } else {
                const std::int32_t v[3] = {w.trackId, w.endLat, w.endLon};
                out.write(reinterpret_cast<const char*>(v), sizeof v);
            }
        }
        // Flushed before the test, so that an error in writing the last buffered bytes shows in
        // the stream state. On failure the new file is dropped and an earlier list stays in place.
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(fresh, ec);
            return;
        }
    }
    std::filesystem::rename(fresh, file, ec);
}

// Reads the list back into the queue and tries it at once. A point that had already reached the
// database is rewritten by StorePoint(), not added twice.
void ObjectDatabase::loadUnstored()
{
    std::ifstream in(folder_ / kUnstoredFile, std::ios::binary);
    if (!in) return;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < sizeof kUnstoredMagic || std::memcmp(data.data(), kUnstoredMagic, sizeof kUnstoredMagic) != 0)
        return;
    std::size_t at = sizeof kUnstoredMagic;
    while (at < data.size()) {
        PendingWrite w;
        // The kind byte is consumed first; each branch then checks that its whole payload is still
        // there before copying it.
        const auto kind = static_cast<std::uint8_t>(data[at++]);
        if (kind == std::uint8_t(PendingWrite::Kind::Point) && at + sizeof w.point <= data.size()) {
            w.kind = PendingWrite::Kind::Point;
            std::memcpy(&w.point, data.data() + at, sizeof w.point);
            at += sizeof w.point;
        } else if (kind == std::uint8_t(PendingWrite::Kind::TrackEnd) && at + 12 <= data.size()) {
            // Same order as keepUnstored() writes them: track, latitude, longitude. These are the
            // 12 bytes checked above.
            std::int32_t v[3];
            std::memcpy(v, data.data() + at, sizeof v);
            at += sizeof v;
            w.kind = PendingWrite::Kind::TrackEnd;
            w.trackId = v[0];
            w.endLat = v[1];
            w.endLon = v[2];
        } else {
            break;  // a damaged tail: what came before is kept
        }
        pending_.push_back(w);
    }
    writePending();
    // Still waiting: the file stays until the close writes it anew.
    if (pending_.empty()) {
        std::error_code ec;
        std::filesystem::remove(folder_ / kUnstoredFile, ec);
    }
}

std::uint32_t ObjectDatabase::nowUnix() const
{
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock_.nowUtc().time_since_epoch()).count());
}

// Fills in the id alone, unlike the KindId lookups, which need the kind as well.
bool ObjectDatabase::idTaken(std::int32_t id)
{
    DbObjectHeader probe{};
    probe.id = id;
    return headers().keyExists(key::Id, toBytes(probe));
}

// Counts up from a start that depends on the selector until an id is free. The increment comes
// before the test, so selector 1 without replication gives 1001 first, then 1002 if that is taken.
// The id is not reserved: until a header with it is stored, another call can return the same one.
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
        // Adds 0 to 99 on top of the increment, so the first candidate lies between 100001 and
        // 100100.
        if (selector == 9) id += step(random_);
    } while ((selector == 2 && id == kTemporaryRouteId) || idTaken(id));
    // A route's id is given out to a route made here (drawn, loaded, or a
    // received route kept beside one of this station's).
    if (selector == 2) MarkRouteMadeHere(id);
    return id;
}

// Tries the 49 numbers from 501 to 549 among the object's points and returns the lowest free one,
// or -1 when all are used.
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

// Writes a point under its object and number, replacing one already there. A successful read makes
// the old record current, and rewriteCurrent() acts on exactly that, so no other call on points()
// may come between them.
ObjectDatabase::PointWrite ObjectDatabase::StorePoint(const DbPoint& point)
{
    const Bytes rec = toBytes(point);
    Bytes existing;
    if (points().readExact(key::PointOfObject, rec, existing) == IsamOk) {
        return points().rewriteCurrent(rec) == IsamOk ? PointWrite::Rewritten : PointWrite::Failed;
    }
    return points().add(rec) == IsamOk ? PointWrite::Added : PointWrite::Failed;
}

// Stores the header first and switches setup_ to the new track afterwards, so a lock leaves the
// running track as it was. True means the header was stored; the result of the first point is not
// passed on.
bool ObjectDatabase::StartTrack(const OwnShipSample& own)
{
    // Under another program's lock no id can be looked up: nothing changes,
    // the track goes on until the next try.
    const std::uint64_t met = objects_->locksMet();
    const std::int32_t id = NewObjectId(1);
    if (objects_->locksMet() != met) return false;
    DbObjectHeader h{};
    h.kind = KindTrack;
    h.id = id;
    // A new track ends where it starts; UpdateTrackEnd() moves the end later.
    h.startLat = h.endLat = toTenThousandthMinutes(own.lat);
    h.startLon = h.endLon = toTenThousandthMinutes(own.lon);
    h.time = nowUnix();
    h.subtype = 1;
    if (headers().add(toBytes(h)) != IsamOk) {
        if (objects_->locksMet() != met) return false;
        // Another track starts at this very position (the ship has not moved
        // since the last day change): the id becomes current, as before, but
        // the point counter and previous id stay.
        setup_.track_id = id;
        return false;
    }
    // track_start takes the id of the track just left, so it must be set before track_id is
    // overwritten. The counter goes to zero before AddTrackPoint(), which then numbers the first
    // point 1 under the new id.
    setup_.track_start = setup_.track_id;
    setup_.track_id = id;
    setup_.track_points = 0;
    setup_.track_last = 0;
    AddTrackPoint(own);
    return true;
}

// Moves the end of the current track to the ship's position and adds a point there. If the header
// cannot be updated for a reason other than a lock, no point is added either.
void ObjectDatabase::UpdateTrackEnd(const OwnShipSample& own)
{
    PendingWrite end;
    end.kind = PendingWrite::Kind::TrackEnd;
    end.trackId = setup_.track_id;
    end.endLat = toTenThousandthMinutes(own.lat);
    end.endLon = toTenThousandthMinutes(own.lon);
    // Writing straight away here could let an older end, still waiting, overwrite this one later.
    if (!pending_.empty()) {
        // Behind what waits already, in order.
        pending_.push_back(end);
    } else {
        const Applied a = apply(end);
        if (a == Applied::Failed) return;  // no such track
        if (a == Applied::Locked) pending_.push_back(end);
    }
    AddTrackPoint(own);
}

// True means stored or waiting in the queue. A waiting point keeps its number, so later points go
// on counting behind it.
bool ObjectDatabase::AddTrackPoint(const OwnShipSample& own)
{
    // A position of exactly zero in both coordinates is not recorded and uses up no number.
    if (own.lat == 0 && own.lon == 0) return false;
    // Without a track being recorded the point goes nowhere: not stored.
    if (setup_.track_id == 0) return false;
    ++setup_.track_points;
    DbPoint p{};
    p.objectId = setup_.track_id;
    p.number = setup_.track_points;
    p.lat = toTenThousandthMinutes(own.lat);
    p.lon = toTenThousandthMinutes(own.lon);
    p.time = nowUnix();
    // The values go in as scaled 16-bit numbers at byte offsets: 12.3 is stored as 123 in tenths.
    // Water temperature is in hundredths and may be negative, so it passes through a signed 16-bit
    // type first: -1.5 gives -150, stored as 65386.
    putU16(p, 20, static_cast<std::uint16_t>(std::lround(own.sog * 10)));
    putU16(p, 22, static_cast<std::uint16_t>(std::lround(own.cog * 10)));
    putU16(p, 24, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(own.waterTemp * 100))));
    putU16(p, 26, static_cast<std::uint16_t>(std::lround(own.depth * 10)));
    putU16(p, 28, static_cast<std::uint16_t>(std::lround(own.depth * 10)));
    putU16(p, 34, own.markRequest ? 1 : 0);
    PendingWrite w;
    w.point = p;
    if (!pending_.empty()) {
        // Behind what waits already, in order.
        pending_.push_back(w);
        writePending();
        return true;
    }
    const Applied a = apply(w);
    if (a == Applied::Locked) {
        pending_.push_back(w);
        return true;
    }
    if (a == Applied::Failed) {
        // Gives the number back, so the next point uses it and the track has no gap.
        --setup_.track_points;
        return false;
    }
    return true;
}

// Saves a target's history as a track of its own, header and points in one transaction. It needs a
// non-negative id and at least five samples; on failure the history is untouched and can be saved
// later.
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
    // Cut down after the commit alone. One sample stays, so four more are needed before the next
    // save passes the length check.
    target.history = {target.history[n - 1]};
    return true;
}

// Removes an object with everything that belongs to it, but refuses a track that is still young.
// Without a header, points and notes under the id are still removed and the result is NoHeader.
ObjectDatabase::DeleteResult ObjectDatabase::DeleteObject(std::uint16_t kind, std::int32_t id)
{
    DbObjectHeader probe{};
    probe.kind = kind;
    probe.id = id;
    Bytes rec;
    bool hadHeader = false;
    // The header found here stays current until the transaction deletes it, so nothing in between
    // may move the position in headers().
    if (headers().readExact(key::KindId, toBytes(probe), rec) == IsamOk) {
        const auto h = fromBytes<DbObjectHeader>(rec);
        // Widened to 64 bits so that a start time ahead of the clock gives a negative age, which
        // counts as young, instead of wrapping to a huge one.
        if (h.kind == KindTrack && static_cast<std::int64_t>(nowUnix()) - h.time < kYoungTrackSeconds) {
            // The confirmation is used up by the refusal, so the callback runs once for each
            // confirmation.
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
        // Number 0 sorts before or at the object's first point, so the search lands on the first
        // of them. The walk stops at the first point of another object.
        DbPoint from{};
        from.objectId = id;
        Bytes r;
        // Deleting inside the walk skips nothing, because next() goes on from the key position of
        // the deleted record.
        for (int rc = points().firstGreaterOrEqual(key::PointOfObject, toBytes(from), r);
             rc == IsamOk && fromBytes<DbPoint>(r).objectId == id; rc = points().next(key::PointOfObject, r)) {
            if (points().deleteCurrent() != IsamOk) return false;
        }
        const Bytes infoFrom = makeInfoRecord(id, 0, "");
        for (int rc = infos().firstGreaterOrEqual(key::InfoOfOwner, infoFrom, r); rc == IsamOk;
             rc = infos().next(key::InfoOfOwner, r)) {
            std::int32_t owner;
            // The owner's id lies at byte 2 of a note, which is not aligned for a 32-bit read,
            // hence the copy.
            std::memcpy(&owner, r.data() + 2, 4);
            if (owner != id) break;
            if (infos().deleteCurrent() != IsamOk) return false;
        }
        // NewObjectId() can hand out a deleted route's id again, and the new route must not
        // inherit these marks. They are rows of the same database, so they are rolled back with
        // the rest.
        if (kind == KindRoute) {
            ClearRouteChangedHere(id);
            ClearRouteMadeHere(id);
            clearRouteConflict(id);
        }
        return true;
    });
    if (!deleted) return DeleteResult::Failed;
    return hadHeader ? DeleteResult::Deleted : DeleteResult::NoHeader;
}

// Takes the first free slot, 0 meaning free. When all are full the last slot is overwritten, so
// the newest choice replaces the one before it.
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

// The track being recorded counts as selected without a slot. The search ends at the first 0,
// which relies on the slots being filled from the front without gaps.
bool ObjectDatabase::IsTrackSelected(std::int32_t id) const
{
    if (id == setup_.track_id) return true;
    for (const auto slot : trackSelect_) {
        if (slot == 0) break;
        if (slot == id) return true;
    }
    return false;
}

namespace {

// The prefixes keep the kinds of mark apart in one table: "changed here:12" and "made here:12" are
// separate rows for route 12.
std::string progressName(const std::string& transfer) { return "received:" + transfer; }
std::string changedHereName(std::int32_t id) { return "changed here:" + std::to_string(id); }
std::string madeHereName(std::int32_t id) { return "made here:" + std::to_string(id); }
std::string keptBesideName(std::int32_t id) { return "kept beside:" + std::to_string(id); }
std::string copyBesideName(std::int32_t id) { return "copy beside:" + std::to_string(id); }

}  // namespace

// An empty result means no such row or a failed query; a row with a NULL value gives an empty
// string, so the mere presence of a mark can be tested.
std::optional<std::string> ObjectDatabase::metaValue(const std::string& name)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(objects_->handle(), "SELECT value FROM main.isam_meta WHERE name = ?1", -1, &st, nullptr) !=
        SQLITE_OK)
        return std::nullopt;
    sqlite3_bind_text(st, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    std::optional<std::string> value;
    if (sqlite3_step(st) == SQLITE_ROW) {
        // SQLite owns this text and frees it with the statement, so it is copied before
        // sqlite3_finalize().
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        value = text ? std::string(text) : std::string();
    }
    sqlite3_finalize(st);
    return value;
}

// Replaces an earlier value of the same name. It runs on the object database's own connection and
// so joins a transaction open there.
bool ObjectDatabase::setMetaValue(const std::string& name, const std::string& value)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(objects_->handle(), "INSERT OR REPLACE INTO main.isam_meta(name, value) VALUES (?1, ?2)", -1,
                           &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return ok;
}

// Deleting a name that is not there counts as success, which clearRouteConflict() relies on for
// routes without a conflict.
bool ObjectDatabase::clearMetaValue(const std::string& name)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(objects_->handle(), "DELETE FROM main.isam_meta WHERE name = ?1", -1, &st, nullptr) !=
        SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return ok;
}

// Reads the two numbers SetReceivedProgress() wrote; a missing or unreadable value gives a fresh
// mark. done is raised to at least 0 first, because std::clamp needs its upper bound not below the
// lower one: "5 9" becomes 5 and 5, "-3 2" becomes 0 and 0.
ObjectDatabase::ReceivedMark ObjectDatabase::ReceivedProgress(const std::string& transfer)
{
    ReceivedMark mark;
    const auto text = metaValue(progressName(transfer));
    if (!text) return mark;
    if (std::sscanf(text->c_str(), "%d %d", &mark.done, &mark.stored) != 2) mark = {};
    mark.done = std::max(0, mark.done);
    mark.stored = std::clamp(mark.stored, 0, mark.done);
    return mark;
}

bool ObjectDatabase::SetReceivedProgress(const std::string& transfer, ReceivedMark mark)
{
    return setMetaValue(progressName(transfer), std::to_string(mark.done) + " " + std::to_string(mark.stored));
}

void ObjectDatabase::ClearReceivedProgress(const std::string& transfer) { clearMetaValue(progressName(transfer)); }

// The row's presence is the mark; RouteChangedHere() does not look at the value. The made-here
// marks work the same way.
bool ObjectDatabase::MarkRouteChangedHere(std::int32_t id) { return setMetaValue(changedHereName(id), "1"); }

bool ObjectDatabase::RouteChangedHere(std::int32_t id) { return metaValue(changedHereName(id)).has_value(); }

bool ObjectDatabase::ClearRouteChangedHere(std::int32_t id) { return clearMetaValue(changedHereName(id)); }

bool ObjectDatabase::MarkRouteMadeHere(std::int32_t id) { return setMetaValue(madeHereName(id), "1"); }

bool ObjectDatabase::RouteMadeHere(std::int32_t id) { return metaValue(madeHereName(id)).has_value(); }

bool ObjectDatabase::ClearRouteMadeHere(std::int32_t id) { return clearMetaValue(madeHereName(id)); }

// Records the link in both directions, so that either route leads to the other. The two rows are
// separate writes and become one step just inside a transaction of the caller.
bool ObjectDatabase::MarkRouteKeptBeside(std::int32_t id, std::int32_t copy)
{
    return setMetaValue(keptBesideName(id), std::to_string(copy)) &&
        setMetaValue(copyBesideName(copy), std::to_string(id));
}

// Returns the id of the copy, or 0 when none is recorded.
std::int32_t ObjectDatabase::RouteKeptBeside(std::int32_t id)
{
    const auto copy = metaValue(keptBesideName(id));
    return copy ? std::int32_t(std::strtol(copy->c_str(), nullptr, 10)) : 0;
}

bool ObjectDatabase::RouteIsCopyBeside(std::int32_t id) { return metaValue(copyBesideName(id)).has_value(); }

// With route 12 and its copy 40, "kept beside:12" holds 40 and "copy beside:40" holds 12. Clearing
// 40 removes both rows; clearing 12 removes the first alone, so 40 is still known as a copy.
bool ObjectDatabase::clearRouteConflict(std::int32_t id)
{
    // A copy deleted: its conflict ends, and it is no copy any more.
    if (const auto original = metaValue(copyBesideName(id))) {
        const auto of = std::int32_t(std::strtol(original->c_str(), nullptr, 10));
        // The original's row is removed if it still names this copy; if it has since been pointed
        // at a newer one, that conflict stays.
        if (RouteKeptBeside(of) == id && !clearMetaValue(keptBesideName(of))) return false;
        if (!clearMetaValue(copyBesideName(id))) return false;
    }
    // The route of this station deleted: its conflict ends, the copy stays
    // the other station's route.
    return clearMetaValue(keptBesideName(id));
}

}  // namespace records
