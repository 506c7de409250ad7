// The indexed record store of the record database and the AIS database, on
// SQLite.
//
// A file set holds one data file of fixed or variable records and its keys.
// A key is built from segments of the record (offset, length, mode): integer
// segments (mode 8) order by their signed little-endian value, text segments
// (mode 2) as upper-cased text.  Keys with duplicates order equal values by
// insertion.  Searches take a buffer laid out like the record, the key's
// segments are taken from it.
//
// Each file has a current record: a read, search or step makes its record
// current; rewrite and delete act on it.  A walk (next / previous) continues
// from the key position where the current record was found, so it stays
// correct when that record is rewritten with another key or deleted: rows
// are neither skipped nor met twice unless a rewrite moves a row ahead of the
// walk.
//
// Storage: each file set is one SQLite file ("<stem>.db").  The sets of one
// database share a connection (the others ATTACHed) so that an operation over
// several sets is one transaction, atomic in both durabilities: a database of
// several sets always uses the rollback journal (WAL, which commits each
// file apart, only serves a fast database of one set).  Super-journals left
// by a kill during such a commit are removed when the database opens.  A set that cannot be opened is rebuilt
// from its records; one that cannot be rebuilt is moved aside, never replaced
// in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace records {

using Bytes = std::vector<std::uint8_t>;

enum IsamResult : int {
    IsamOk = 0,
    IsamNothingMore = 1,   // next / previous past either end; batch finished
    IsamDuplicateKey = 2,  // a unique key exists already (see lastClashKey)
    IsamNotFound = 101,
    IsamNoCurrent = 100,  // rewrite / delete without a current record
    IsamBadRecord = 150,  // record shorter than its keys or longer than allowed
    IsamIoError = 160,
};

enum class SegmentMode : int { Text = 2, Integer = 8 };

struct KeySegment {
    int offset;
    int length;  // integer segments: 2 or 4 bytes
    SegmentMode mode;
};

struct KeyDef {
    int number;  // key number, unique within the database
    std::vector<KeySegment> segments;
    bool duplicates = false;
};

struct FileSetDef {
    std::string stem;       // "Data_A/id", relative to the database folder
    int dataFile = 0;       // data file number
    int recordLength = 0;   // fixed records: the length; variable: the fixed part
    bool variable = false;  // variable-length records
    int maxLength = 0;      // variable records: the longest allowed
    std::uint16_t fileMode = 0x42;
    std::vector<KeyDef> keys;
};

// What opening a set came to, for the caller's report.
struct OpenReport {
    std::string stem;
    // Busy: another program held the file locked; it was not opened and is kept.
    enum class Outcome { Opened, Rebuilt, Created, MovedAsideAndCreated, Busy } outcome = Outcome::Opened;
    std::string movedTo;  // where a damaged file was moved
    std::string detail;
};

// One entry of a batch read: the record's position and the record.
struct BatchEntry {
    std::int64_t position;
    Bytes record;
};

class IsamDatabase;

// One data file with its keys.  Obtained from IsamDatabase.
class IsamFile {
public:
    ~IsamFile();
    IsamFile(const IsamFile&) = delete;
    IsamFile& operator=(const IsamFile&) = delete;

    const FileSetDef& definition() const { return def_; }

    int add(const Bytes& record);
    int readExact(int key, const Bytes& keyRecord, Bytes& out);
    bool keyExists(int key, const Bytes& keyRecord);
    int firstGreaterOrEqual(int key, const Bytes& keyRecord, Bytes& out);
    int firstGreater(int key, const Bytes& keyRecord, Bytes& out);
    int lastLessOrEqual(int key, const Bytes& keyRecord, Bytes& out);
    int lastLess(int key, const Bytes& keyRecord, Bytes& out);
    int first(int key, Bytes& out);
    int last(int key, Bytes& out);
    int next(int key, Bytes& out);
    int previous(int key, Bytes& out);
    int rewriteCurrent(const Bytes& record);
    int deleteCurrent();
    // Length of the current record, 0 without one.
    std::size_t currentLength() const { return current_ ? current_->record.size() : 0; }
    std::optional<std::int64_t> currentPosition() const
    {
        return current_ ? std::optional<std::int64_t>(current_->position) : std::nullopt;
    }
    // Number of the key that clashed on the last add or rewrite returning 2.
    int lastClashKey() const { return clashKey_; }
    std::int64_t count();

    // Batch read by partial key: the records whose key starts with the first
    // `significant` bytes of the key's index form, in key order, `perCall`
    // entries a call.  start() then more() until it returns IsamNothingMore.
    int batchStart(int key, const Bytes& keyRecord, int significant, std::vector<BatchEntry>& out, int perCall = 500);
    int batchMore(std::vector<BatchEntry>& out);
    void batchEnd();

    // The key in index form (memcmp order = key order), without the
    // duplicate position; empty when the record is too short.
    Bytes indexForm(int key, const Bytes& record) const;

private:
    friend class IsamDatabase;
    IsamFile(IsamDatabase& db, FileSetDef def, std::string schema);

    struct Current {
        std::int64_t position;
        Bytes record;
        std::vector<Bytes> keys;  // index forms at the time it was found
    };
    const KeyDef* findKey(int key) const;
    int keyIndex(int key) const;
    bool validLength(const Bytes& record) const;
    int positioned(int key, const Bytes& keyRecord, const char* op, bool descending, Bytes& out);
    int stepFrom(int key, bool forward, Bytes& out);
    int load(sqlite3_stmt* st, Bytes& out);
    int writeRow(const Bytes& record, std::optional<std::int64_t> position);

    IsamDatabase& db_;
    FileSetDef def_;
    std::string schema_;  // SQLite schema name of the set
    std::optional<Current> current_;
    int clashKey_ = 0;

    struct Batch {
        int key = 0;
        Bytes prefix;
        Bytes lastKey;
        std::int64_t lastPos = 0;
        int perCall = 500;
        bool active = false;
        bool started = false;
    } batch_;
};

// A database of several file sets sharing one connection.
class IsamDatabase {
public:
    enum class Durability {
        Full,  // every commit reaches the disk; sets commit together (rollback journal)
        Fast,  // commits are grouped and synced less often (a crash may lose the last
               // ones); WAL for one set, the rollback journal for several
    };

    // How long the start-up check waits for a file another program holds locked.
    static constexpr int kBusyWaitMs = 5000;

    // Opens (rebuilding or creating as needed) the file sets under `folder`.
    // Returns nullptr when a set can neither be opened nor created, or when
    // another program still holds a set locked after `busyWaitMs` (that file
    // is left untouched: busy is not damaged); the reports say what happened
    // to each set.
    static std::unique_ptr<IsamDatabase> open(const std::filesystem::path& folder, std::vector<FileSetDef> sets,
                                              Durability durability, std::vector<OpenReport>* reports = nullptr,
                                              std::string* error = nullptr, int busyWaitMs = kBusyWaitMs);
    ~IsamDatabase();
    IsamDatabase(const IsamDatabase&) = delete;
    IsamDatabase& operator=(const IsamDatabase&) = delete;

    // The file holding data file `dataFile`.
    IsamFile* file(int dataFile);

    // Runs body in one transaction over every set; rolled back when it
    // returns false or throws.  Nested inside another, body is a part of
    // the enclosing transaction that is rolled back alone.
    bool transaction(const std::function<bool()>& body);
    // Fast durability: writes are grouped; flush() commits the open group.
    void flush();

    sqlite3* handle() const { return db_; }

    // How long an access waits for a lock another program holds (0: it
    // fails at once).  Once a wait has run out the lock is known and every
    // access fails at once, never waiting again, until checkLock() finds
    // the database free: a program that must not stand still meets a long
    // lock once, not at each access.
    void setBusyWait(int ms) { busyWaitMs_ = ms; }
    // Accesses that met a lock another program held.
    std::uint64_t locksMet() const { return locksMet_; }
    // Whether a lock held elsewhere is known (a wait ran out).
    bool lockKnown() const { return lockKnown_; }
    // Tries for the write lock without waiting: false (and the lock no
    // longer known) when this connection could write now.
    bool checkLock();

    // Writes that failed for another reason than a lock (disk full,
    // read-only file, I/O error), and the last one's reason.
    std::uint64_t writeFailures() const { return writeFailures_; }
    const std::string& lastWriteError() const { return lastWriteError_; }
    // Whether a write can be made now: a change begun and rolled back.
    bool probeWrite(std::string& error);

private:
    void noteWriteFailure(int rc);
    static int onBusy(void* self, int count);
    friend class IsamFile;
    IsamDatabase() = default;
    bool exec(const std::string& sql, std::string* error = nullptr);
    void beginWrite();  // opens the write group in Fast mode
    sqlite3_stmt* prepare(const std::string& sql);

    sqlite3* db_ = nullptr;
    Durability durability_ = Durability::Full;
    std::vector<std::unique_ptr<IsamFile>> files_;
    std::vector<std::pair<std::string, sqlite3_stmt*>> statements_;
    int transactionDepth_ = 0;
    bool groupOpen_ = false;
    int busyWaitMs_ = kBusyWaitMs;
    std::uint64_t locksMet_ = 0;
    bool lockKnown_ = false;
    std::int64_t busySinceMs_ = 0;
    std::int64_t knownAtMs_ = 0;
    std::uint64_t writeFailures_ = 0;
    std::string lastWriteError_;
};

}  // namespace records
