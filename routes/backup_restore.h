// Backup, restore, move and transfer of the mariner's objects.
//
// A backup is a zip archive holding one member, "skarnv.dat": the selected
// objects of the record database in key order, each as its 64-byte header,
// its 38-byte points (tracks, routes and lines), the notes and, for a route
// replicated between the two stations, a check value over header and points.
// The same run restores such archives and route lists (".lst"), moves
// objects into an archive of deleted objects and prepares the archive sent
// to the second station.
//
// Safety rules of the run:
//  - only the member "skarnv.dat" is read, into memory, never extracted
//    under a name taken from the archive; archives and members above the
//    size caps are refused;
//  - each restored object is stored in one transaction (the replaced object
//    is deleted, the header, points and notes added, or nothing changes);
//    a transfer received from the second station is imported a batch of
//    objects at a time, each batch one transaction in which every object is
//    a part that is undone alone when it fails; its acknowledgements and
//    boxes follow the batch's commit, and a question of a replace is asked
//    between two batches, never while a transaction is open;
//  - a replicated route whose check value does not match is never stored;
//  - objects of an unknown kind are skipped and counted, never deleted;
//  - a move writes a new archive each time, reads it back and only then
//    deletes the objects;
//  - a run is never re-entered (a tick or the station link while its boxes
//    are open); each run works in a temporary folder of its own.
#pragma once

#include "core/setup_rec.h"
#include "platform/clock.h"
#include "records/object_database.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace routes {

inline constexpr const char* kBackupMember = "skarnv.dat";
inline constexpr std::size_t kMaxArchiveBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxMemberBytes = std::size_t{512} << 20;
inline constexpr int kMaxNoteLength = 4800;
// Bounds of one transfer from the other station: its objects, their points
// and the bytes of its backup stream.  A transfer beyond any of them is
// refused whole when it arrives (its sender told); objects beyond the first
// kMaxReceivedObjects of one read anyway are left out.
inline constexpr int kMaxReceivedObjects = 5000;
inline constexpr std::int64_t kMaxReceivedPoints = 1000000;
inline constexpr std::size_t kMaxReceivedStreamBytes = std::size_t{64} << 20;

struct BackupFlags {
    bool move = false;
    bool write = false;
    bool selectByDialogs = false;
    bool replicatedOnly = false;
    bool confirmOverwrite = false;
    bool areaFilter = false;
    bool tracks = false;
    bool routes = false;
    bool symbols = false;
    bool lines = false;
    // The archive goes to the second station: its counts are told once the
    // upload has ended, not when it is written.
    bool stationTransfer = false;
};

// A time span chosen in the track or symbol dialog: from..to, or every
// object from `after` on when useAfter is set.
struct DialogTimeSpan {
    std::uint32_t from = 0;
    std::uint32_t to = 0xFFFFFFFFu;
    std::uint32_t after = 0;
    bool useAfter = false;
    bool contains(std::uint32_t t) const { return useAfter ? t >= after : (t >= from && t <= to); }
};

struct BackupSelection {
    std::uint32_t selectionDate = 0;  // the data panel's date (UNIX seconds)
    DialogTimeSpan trackSpan;
    DialogTimeSpan symbolSpan;
    std::int32_t currentRouteId = 0;
    // The area chosen with the mouse, 1/10000 minute.
    std::int32_t south = 0, north = 0, west = 0, east = 0;
};

// Where the archive being restored came from.
enum class TransferSource { Local, Ftp, TcpLink };

enum class ReplaceAnswer { None = 0, Yes = 1, No = 2, YesToAll = 3, NoToAll = 4 };

// The question of the "Replace ?" form: the stored object and the older import.
struct ReplaceQuestion {
    std::uint16_t kind = 0;
    std::int32_t id = 0;
    std::string storedName;
    std::uint32_t storedTime = 0;
    std::uint32_t importTime = 0;
};
// "Replace route 12" and the like.
std::string ReplaceCaption(std::uint16_t kind, std::int32_t id);
// "%02d/%02d-%02d %02d:%02d" of local time.
std::string ReplaceTimeText(std::uint32_t unixTime, int timeZoneOffsetMinutes);

enum class BoxKind { Error, Warning, Information };

// What the run needs of the windows and the station link.
class IBackupHost {
public:
    virtual ~IBackupHost() = default;
    // The Yes/No warning before overwriting an existing archive.
    virtual bool confirmOverwrite(const QString& path, const std::string& text) = 0;
    virtual ReplaceAnswer askReplace(const ReplaceQuestion& question) = 0;
    // The same question asked without waiting (a received transfer's
    // import, a tick's work): true when `answered` will be called with the
    // answer later (never after `alive` has expired); false when the host
    // has no such question: the stored object then stays (the import never
    // waits for an answer).
    virtual bool askReplaceLater(const ReplaceQuestion& question, std::weak_ptr<void> alive,
                                 std::function<void(ReplaceAnswer)> answered)
    {
        (void)question;
        (void)alive;
        (void)answered;
        return false;
    }
    virtual void showBox(BoxKind kind, const std::string& text, const std::string& caption) = 0;
    // A box of its own key: while one of the key is open, the next one
    // updates it instead of standing on it.
    virtual void showKeyedBox(BoxKind kind, const std::string& text, const std::string& caption, const std::string& key)
    {
        (void)key;
        showBox(kind, text, caption);
    }
    // Language text "AuxText" n.
    virtual std::string auxText(int number) = 0;
    // Sends a line over the station link's client socket when connected.
    virtual void sendToStation(const std::string& line) = 0;
    virtual void setReplicationCountdown(int seconds) = 0;
    // 1 or 2 when the route of that id is in use as route 1 or route 2
    // (loaded or monitored), else 0.
    virtual int routeSlotOf(std::int32_t id) = 0;
    virtual void startDataUpload(const QString& path) = 0;
    // The navigator is editing the route of that id (it is never replaced
    // meanwhile).
    virtual bool routeBeingEdited(std::int32_t) { return false; }
    // A stored route was replaced by a received one: what shows it is to
    // show the stored route.
    virtual void routeReplaced(std::int32_t) {}
};

struct BackupCounts {
    int tracks = 0;
    int routes = 0;
    int symbols = 0;
    int lines = 0;
    int errors = 0;
    int misses = 0;
    int refusedChecks = 0;  // replicated routes with a wrong check value
    int unknownKinds = 0;
    // Received replicated routes whose id was taken by another route of this
    // station: stored under a new id, the station's own route kept.
    int keptApart = 0;
    // Objects of a received transfer beyond `kMaxReceivedObjects`, not read.
    int leftOut = 0;
    // Objects read of a received transfer, and those of them that could not
    // be stored (a full disk, a database that refuses the write).
    int received = 0;
    int notStored = 0;
    // Objects read of a received transfer that this station held already.
    int held = 0;
};

// One object of the backup stream.
struct BackupObject {
    records::DbObjectHeader header{};
    std::vector<records::DbPoint> points;
    std::vector<std::string> pointNotes;  // replicated routes
    std::string note;                     // the object's own note
    std::uint32_t check = 0;              // replicated routes
    // Further notes (sub-number, text) of an object read from a route list.
    std::vector<std::pair<std::uint16_t, std::string>> extraNotes;
};

bool IsReplicatedRoute(const records::DbObjectHeader& h);
// The check value of a replicated route over its header and points.
std::uint32_t ReplicationCheck(const records::DbObjectHeader& h, const std::vector<records::DbPoint>& points);
void AppendBackupObject(std::string& stream, const BackupObject& object);

// Reads the stream object by object.  next() returns the object, nothing at
// the end; on a short or malformed record it returns nothing and error() is set.
class BackupStreamReader {
public:
    explicit BackupStreamReader(std::string_view bytes) : bytes_(bytes) {}
    std::optional<BackupObject> next();
    bool error() const { return error_; }
    bool noteTooLong() const { return noteTooLong_; }
    bool atEnd() const { return pos_ >= bytes_.size(); }

private:
    bool take(void* out, std::size_t n);
    bool takeNote(std::string& out);
    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool error_ = false;
    bool noteTooLong_ = false;
};

// The zip archive with the one member.  False with `error` on failure.
bool WriteBackupArchive(const QString& path, const std::string& stream, QString* error = nullptr);
// The member "skarnv.dat" of an archive; nothing with `error` when the file
// is not a zip archive, lacks the member or exceeds a size cap.
// `maxMemberBytes`: a smaller cap on the member; `memberBytes` is set to the
// member's size whenever it was found.
std::optional<std::string> ReadBackupArchive(const QString& path, QString* error = nullptr,
                                             std::size_t maxMemberBytes = kMaxMemberBytes,
                                             std::size_t* memberBytes = nullptr);

// What a received transfer archive holds, measured before it is taken.
struct TransferMeasure {
    bool readable = false;
    QString error;          // why it is not readable
    std::size_t bytes = 0;  // of its backup stream
    int objects = 0;
    std::int64_t points = 0;
    bool damaged = false;  // the stream ends short or holds a bad record
};
TransferMeasure MeasureTransferArchive(const QString& path);
// Why a transfer of that measure is not taken (its bounds), empty when it is.
std::string TransferBeyondBounds(const TransferMeasure& m);

struct BackupConfig {
    QString programFolder;
    int timeZoneOffsetMinutes = 0;
    bool routeReplication = false;
    // This station's route-id base: a route numbered from it, or marked in
    // the record database as made here, is this station's, and what the
    // other station sends never takes its place.  0: none.
    std::int32_t ownRouteIdBase = 0;
};

// Whether `id` is numbered from the route-id base `base` (base .. base + 9999).
bool NumberedFromBase(std::int32_t id, std::int32_t base);

class BackupRestore {
public:
    BackupRestore(records::ObjectDatabase& db, core::SetupRec& setup, platform::IClock& clock, IBackupHost& host,
                  BackupConfig config);

    // The run: path ".zip" archive or ".lst" route list.  1 when done, 0
    // when nothing was done (no class, wrong path, refused, already running).
    int run(const QString& path, const BackupFlags& flags, const BackupSelection& selection,
            TransferSource source = TransferSource::Local);

    // A file received from the second station: restored only when `peer`
    // is the configured address of the second station.
    int restoreReceived(const QString& path, TransferSource source, const QString& peer);

    // The same for a received archive, a batch at a time: beginReceived
    // reads the archive into memory (false when `peer` is not the second
    // station, a run is under way or the archive cannot be read, its boxes
    // shown); each importBatch then stores up to `maxObjects` objects in one
    // transaction, ending the batch once `maxPoints` points are written, and
    // returns false when the transfer is imported (its counts in counts()).
    // `done`: objects of the archive stored before (an import resumed after
    // a restart), passed over.
    bool beginReceived(const QString& path, TransferSource source, const QString& peer, int done = 0);
    // An object that needs the navigator's answer is asked of the host
    // without waiting when it can (`askReplaceLater`): batches then import
    // nothing, returning true, until the answer has come.
    bool importBatch(int maxObjects, int maxPoints);
    // The import stands still for the navigator's answer to its question.
    bool waitingForAnswer() const { return waitingForAnswer_; }
    // Called inside each batch's transaction with the objects of the archive
    // done so far and those stored by this run; false undoes the batch.
    void setProgressRecorder(std::function<bool(int done, int stored)> record) { progress_ = std::move(record); }
    // Objects stored by this run (tracks, routes, symbols and lines).
    int storedCount() const { return counts_.tracks + counts_.routes + counts_.symbols + counts_.lines; }
    bool receiving() const { return received_ != nullptr; }

    // Writes the replicated routes (or the current route) to
    // "Temp/TransferData.zip" and starts the upload; false when no second
    // station is configured or nothing was written.
    bool TransferData(bool currentOnly, const BackupSelection& selection);

    int CountObjectPoints(std::int32_t id);
    bool busy() const { return running_; }
    const BackupCounts& counts() const { return counts_; }
    // The archive the last move wrote.
    const QString& lastMoveArchive() const { return lastMoveArchive_; }
    void setRouteReplication(bool on) { config_.routeReplication = on; }

private:
    int write(const QString& path, const BackupFlags& flags, const BackupSelection& sel, TransferSource source);
    int read(const QString& path, const BackupFlags& flags, const BackupSelection& sel, TransferSource source);
    bool selectForWrite(const records::DbObjectHeader& h, const BackupFlags& flags, const BackupSelection& sel);
    BackupObject collect(const records::DbObjectHeader& h, bool replicated);
    bool classSelected(std::uint16_t kind, const BackupFlags& flags) const;
    bool insideArea(const records::DbObjectHeader& h, const BackupSelection& sel) const;
    // Stores one object in one transaction; false when it was not stored.
    // NeedsAnswer: in a batch, the navigator is to be asked first.
    // Held: the very object (same place and time) is stored here already.
    enum class Import { Stored, Held, Refused, AddFailed, NeedsAnswer };
    // keepStored: an object of another time at the same start is kept and
    // the imported one stored beside it (transfers from the other station).
    Import importObject(BackupObject object, int idSelector, bool keepStored = false);
    bool importReplicated(BackupObject object);
    // The copy kept beside route `id` while its conflict stands, when a later
    // version of the other station's may take its place.
    std::optional<records::DbObjectHeader> copyKeptBeside(std::int32_t id);
    // Whether a received replicated route may take the place of the stored
    // route of the same id: only the other station's copy of it (subtype 28)
    // or the same route unchanged, and never a route this station made (one
    // numbered from its own base), whatever its mark.
    bool receivedRouteMayReplace(const records::DbObjectHeader& stored, const BackupObject& received);
    // The stored route holds the received one's header and points (its
    // replication mark aside; of a copy kept beside, its id and start too).
    bool sameRoute(const records::DbObjectHeader& stored, const BackupObject& received);
    // Whether the route of that id was made on this station.
    bool madeHere(std::int32_t routeId);
    bool storeBody(const BackupObject& object, std::int32_t id);
    bool receivedFromPeer(const QString& peer) const;
    static BackupFlags receivedFlags(TransferSource source);
    // One object of an archive being read: Stop at an object of no kind.
    enum class Step { Next, Stop, NeedsAnswer };
    Step importArchiveObject(const BackupObject& object, const BackupFlags& flags, const BackupSelection& sel,
                             TransferSource source);
    void countStored(std::uint16_t kind);
    void notStored();
    // The boxes of a stream that ended short or with a note too long.
    void endOfStream(const BackupStreamReader& reader);
    // The closing boxes of a restore; 1.
    int endOfRead(const BackupFlags& flags, TransferSource source);
    // A box, an acknowledgement or a countdown: run now, or after the
    // commit of the batch under way.
    void later(std::function<void()> notice);
    std::optional<BackupObject> nextReceived();
    void writeSummary(const QString& archive, const BackupFlags& flags, const BackupSelection& sel);
    QString newDeletedArchivePath() const;
    std::string localDate(std::uint32_t t, const char* format) const;
    std::uint32_t nowUnix() const;

    records::ObjectDatabase& db_;
    core::SetupRec& setup_;
    platform::IClock& clock_;
    IBackupHost& host_;
    BackupConfig config_;
    BackupCounts counts_;
    ReplaceAnswer answer_ = ReplaceAnswer::None;
    bool running_ = false;
    QString lastMoveArchive_;
    QString runTemp_;
    std::int32_t firstTrackTime_ = 0, lastTrackTime_ = 0;
    // The stored route the object being imported took the place of (0: none).
    std::int32_t replaced_ = 0;

    // The received archive being imported a batch at a time.
    struct Received {
        BackupFlags flags;
        TransferSource source = TransferSource::Ftp;
        std::string stream;
        std::optional<BackupStreamReader> reader;  // over `stream`
        std::optional<BackupObject> pending;       // read, not yet imported
        int taken = 0;
    };
    std::unique_ptr<Received> received_;
    std::function<bool(int, int)> progress_;
    bool batching_ = false;
    // A received import's question: asked without waiting, the import
    // standing still until its answer comes.
    bool askWithoutWaiting_ = false;
    bool waitingForAnswer_ = false;
    std::optional<ReplaceAnswer> givenAnswer_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<std::function<void()>> deferred_;
};

}  // namespace routes
