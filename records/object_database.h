// The record database: the mariner's own store of past tracks, saved target
// tracks, routes, lines, areas and symbols with their points and notes, and
// the AIS vessel records.  Storage operations only; the "Select by name/id"
// picker binds them in the main window.
#pragma once

#include "core/geodesy.h"
#include "core/setup_rec.h"
#include "platform/clock.h"
#include "records/isam.h"
#include "records/records.h"

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace records {

// The own ship as a track point needs it.
struct OwnShipSample {
    core::EngineUnits lat = 0;
    core::EngineUnits lon = 0;
    double sog = 0;            // kn
    double cog = 0;            // degrees
    double waterTemp = 0;      // degrees C
    double depth = 0;          // m
    bool markRequest = false;  // TrackMarkRequest
};

// One entry of a target's position history, newest first (entry 0).
struct TargetHistoryPoint {
    core::EngineUnits lat = 0;
    core::EngineUnits lon = 0;
    std::uint32_t time = 0;
    std::uint16_t speed10 = 0;
    std::uint16_t course10 = 0;
};

struct TargetTrack {
    std::int32_t id = -1;  // -1: free slot
    std::string text;      // the target's text (30 bytes)
    std::vector<TargetHistoryPoint> history;
};

// Degrees x 600000 from EngineUnits, as the records store positions.
std::int32_t toTenThousandthMinutes(core::EngineUnits v);

class ObjectDatabase {
public:
    static constexpr std::int32_t kYoungTrackSeconds = 8035200;  // 93 days

    enum class DeleteResult { Deleted, RefusedYoungTrack, NoHeader, Failed };

    // Opens, rebuilding or creating, the four file sets below `folder` (the
    // program folder): "Data_A/id", "Data_A/point", "Data_A/info" and
    // "Replay/aisinfo".  Returns nullptr with `error` when a set can neither
    // be opened nor created.
    static std::unique_ptr<ObjectDatabase> OpenDatabase(const std::filesystem::path& folder, core::SetupRec& setup,
                                                        platform::IClock& clock,
                                                        std::vector<OpenReport>* reports = nullptr,
                                                        std::string* error = nullptr);

    // Route ids start at the station's base while route replication is on,
    // own past tracks at the base + kTrackIdOffset.
    static constexpr std::int32_t kTrackIdOffset = 5000;
    void setRouteReplication(bool on, std::int32_t routeIdBase)
    {
        routeReplication_ = on;
        routeIdBase_ = routeIdBase;
    }

    // Route ids never take this value: it marks the temporary route made
    // from a bearing line, which is never stored.
    static constexpr std::int32_t kTemporaryRouteId = 65535;

    std::int32_t NewObjectId(int selector);
    // First free point number 501..549 of an object, -1 when none is free.
    int FreeSubNumber(std::int32_t objectId);
    enum class PointWrite { Added, Rewritten, Failed };
    // Stores a point under its key: added, or rewritten over the point with that key.
    PointWrite StorePoint(const DbPoint& point);
    // StorePoint: true when a new point was added; false when rewritten or failed.
    bool WritePoint(const DbPoint& point) { return StorePoint(point) == PointWrite::Added; }
    bool StartTrack(const OwnShipSample& own);
    void UpdateTrackEnd(const OwnShipSample& own);
    // False when nothing was stored: no own position (exactly 0 N 0 E), no
    // track being recorded (`SetupRec.track_id` 0) or the write failed.
    bool AddTrackPoint(const OwnShipSample& own);
    // Stores the target's history as a saved target track and trims it to
    // its oldest entry; false when nothing was stored.
    bool SaveTargetTrack(TargetTrack& target);
    // Deletes an object with its points and notes, in one transaction.  Own
    // tracks younger than 93 days are kept.  Failed: nothing was deleted.
    DeleteResult DeleteObject(std::uint16_t kind, std::int32_t id);
    void SelectTrack(std::int32_t id);
    bool IsTrackSelected(std::int32_t id) const;

    // Shown once per deletion command when a young track is refused.
    bool DeleteConfirmed = false;
    std::function<void()> onYoungTrackRefused;
    // Deletion counter of a running backup move, decremented on a refusal.
    int backupDeletionCounter = 0;

    // The running program's accesses: a lock another program holds is
    // waited for this long at most, once a second at most (see
    // IsamDatabase::setBusyWait); the start-up waited longer.
    static constexpr int kRunningBusyWaitMs = 100;
    void setRunning();

    // Own track points and track ends that met a lock another program held
    // wait here in their order and are written once the database is free:
    // by heartbeat(), and at close after a short wait; what is left then is
    // kept in "Data_A/unstored.dat" beside the database and written at the
    // next start.
    static constexpr char kUnstoredFile[] = "Data_A/unstored.dat";
    std::size_t pendingWrites() const { return pending_.size(); }
    // Each second: checks a known lock and writes what waits.  The number
    // of records written.
    int heartbeat();
    // Whether another program holds the database locked (as last met).
    bool locked() const { return objects_->lockKnown() || ais_->lockKnown(); }
    // Accesses that met a lock, both databases together.
    std::uint64_t locksMet() const { return objects_->locksMet() + ais_->locksMet(); }
    // Routes, tracks and marks that could not be written for another reason
    // than a lock (disk full, read-only file), and the last reason.
    std::uint64_t writeFailures() const { return objects_->writeFailures(); }
    const std::string& lastWriteError() const { return objects_->lastWriteError(); }
    // Whether both databases take a write now; `error` says why not.
    bool probeWrite(std::string& error) { return objects_->probeWrite(error) && ais_->probeWrite(error); }
    ~ObjectDatabase();
    ObjectDatabase(const ObjectDatabase&) = delete;
    ObjectDatabase& operator=(const ObjectDatabase&) = delete;

    // How far the import of a received transfer came: the number of its
    // objects done and of those stored, kept in the database with them
    // (written in the same transaction as a batch's objects), so that an
    // import cut short by a crash resumes where its last stored batch ended.
    // Zeros when none is kept.
    struct ReceivedMark {
        int done = 0;
        int stored = 0;
    };
    ReceivedMark ReceivedProgress(const std::string& transfer);
    bool SetReceivedProgress(const std::string& transfer, ReceivedMark mark);
    void ClearReceivedProgress(const std::string& transfer);

    // A replicated route changed on this station (its points, a note, or
    // its edit confirmed) since the version last received from the other
    // station: what the other station sends of it later is stored beside it,
    // never over it.  Kept with the route (written in the change's
    // transaction), gone with it and when a received version is taken.
    bool MarkRouteChangedHere(std::int32_t id);
    bool RouteChangedHere(std::int32_t id);
    bool ClearRouteChangedHere(std::int32_t id);

    // A route made on this station (its id given out here): what the other
    // station sends under its id is stored beside it, never over it, whatever
    // the station's route-id base is now.  Marked when the id is given out,
    // kept across restarts and changes of the installation number, gone with
    // the route and when a received route is stored under the id.
    bool MarkRouteMadeHere(std::int32_t id);
    bool RouteMadeHere(std::int32_t id);
    bool ClearRouteMadeHere(std::int32_t id);

    // A conflict on route `id` (changed on both stations): the other
    // station's version is kept beside this station's route as route
    // `copy`, and each later version of it replaces that copy.  The copy is
    // the other station's route, never this station's own, whatever its
    // number; it stays marked so until it is deleted.  The conflict ends when
    // either route is deleted.
    bool MarkRouteKeptBeside(std::int32_t id, std::int32_t copy);
    // The copy kept beside route `id` while its conflict stands, 0 when none.
    std::int32_t RouteKeptBeside(std::int32_t id);
    // Whether route `id` is a copy of the other station's version kept beside
    // a route of this station.
    bool RouteIsCopyBeside(std::int32_t id);

    IsamDatabase& objects() { return *objects_; }
    IsamDatabase& ais() { return *ais_; }
    IsamFile& headers() { return *objects_->file(kIdFile); }
    IsamFile& points() { return *objects_->file(kPointFile); }
    IsamFile& infos() { return *objects_->file(kInfoFile); }
    IsamFile& aisInfo() { return *ais_->file(kAisFile); }

private:
    // Values kept by name in the database's own table.
    std::optional<std::string> metaValue(const std::string& name);
    bool setMetaValue(const std::string& name, const std::string& value);
    bool clearMetaValue(const std::string& name);
    // The marks of a conflict that a deleted route was part of.
    bool clearRouteConflict(std::int32_t id);
    ObjectDatabase(core::SetupRec& setup, platform::IClock& clock) : setup_(setup), clock_(clock) {}
    std::uint32_t nowUnix() const;
    bool idTaken(std::int32_t id);

    struct PendingWrite {
        enum class Kind : std::uint8_t { Point = 1, TrackEnd = 2 } kind = Kind::Point;
        DbPoint point{};           // Point
        std::int32_t trackId = 0;  // TrackEnd
        std::int32_t endLat = 0, endLon = 0;
    };
    enum class Applied { Written, Locked, Failed };
    Applied apply(const PendingWrite& w);
    int writePending();
    void keepUnstored();
    void loadUnstored();

    std::filesystem::path folder_;
    std::deque<PendingWrite> pending_;
    core::SetupRec& setup_;
    platform::IClock& clock_;
    std::unique_ptr<IsamDatabase> objects_;
    std::unique_ptr<IsamDatabase> ais_;
    bool routeReplication_ = false;
    std::int32_t routeIdBase_ = 0;
    std::array<std::int32_t, 100> trackSelect_{};
    std::mt19937 random_{std::random_device{}()};
};

}  // namespace records
