/*
 * Keeps binary records in SQLite files, one file per set, and reads them by key in the manner of
 * an indexed file. Each row holds the record as a blob and one column per key in a byte-sortable
 * form, so a plain blob comparison gives the key order. IsamDatabase::open checks, creates or
 * rebuilds the files and joins them on one connection, whose prepared statements and transaction
 * state the IsamFile objects share. A successful keyed read sets the current record, from which
 * next, previous, rewriteCurrent and deleteCurrent work. With Durability::Fast, single writes wait
 * in an open group until flush.
 */
#include "records/isam.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>

namespace records {

namespace {

// Deterministic text of a definition, stored in each set to notice changes.
std::string definitionText(const FileSetDef& d)
{
    // A change to a length, a key or a segment changes this text, and checkFile then has the set
    // rebuilt. A unique key 1 over four bytes at offset 0 adds ";k1u,0:4:" and the number of its
    // mode.
    std::ostringstream s;
    s << "v1;" << d.dataFile << ';' << d.recordLength << ';' << d.variable << ';' << d.maxLength << ';' << d.fileMode;
    for (const auto& k : d.keys) {
        s << ";k" << k.number << (k.duplicates ? 'd' : 'u');
        for (const auto& seg : k.segments) s << ',' << seg.offset << ':' << seg.length << ':' << int(seg.mode);
    }
    return s.str();
}

// Named by the key's number, not by its place in the definition: keys 1 and 5 use columns k1 and
// k5, while their values are bound by place.
std::string keyColumn(int number) { return "k" + std::to_string(number); }

bool lengthOk(const FileSetDef& d, const Bytes& record)
{
    // In a variable set recordLength is the least size and maxLength what may come on top of it:
    // 10 and 50 allow 10 to 60 bytes.
    if (d.variable)
        return record.size() >= static_cast<std::size_t>(d.recordLength) &&
            record.size() <= static_cast<std::size_t>(d.recordLength + d.maxLength);
    return record.size() == static_cast<std::size_t>(d.recordLength);
}

// The key in index form: little-endian signed integers become big-endian
// with the sign bit flipped and text is upper-cased, so byte order equals key
// order.  Empty when the record is too short for a segment.
Bytes keyIndexForm(const KeyDef& k, const Bytes& record)
{
    Bytes out;
    for (const auto& seg : k.segments) {
        // One segment past the record's end voids the whole key instead of giving a shorter one.
        // Writers refuse or leave out such a record, and keyed reads find nothing.
        if (seg.offset < 0 || static_cast<std::size_t>(seg.offset + seg.length) > record.size()) return {};
        const std::uint8_t* p = record.data() + seg.offset;
        if (seg.mode == SegmentMode::Integer) {
            // The most significant byte is last in the record and goes out first. A two-byte -1
            // (FF FF) becomes 7F FF and 1 (01 00) becomes 80 01, so -1 sorts below 1.
            for (int i = seg.length - 1; i >= 0; --i)
                out.push_back(i == seg.length - 1 ? static_cast<std::uint8_t>(p[i] ^ 0x80) : p[i]);
        } else {
            // Just ASCII a to z are folded; other bytes pass unchanged. Keys that differ in case
            // alone are therefore equal, for a unique index too.
            for (int i = 0; i < seg.length; ++i)
                out.push_back((p[i] >= 'a' && p[i] <= 'z') ? static_cast<std::uint8_t>(p[i] - 'a' + 'A') : p[i]);
        }
    }
    return out;
}

std::string createSql(const FileSetDef& d, const std::string& schema)
{
    // AUTOINCREMENT keeps SQLite from giving the pos of a deleted row to a later one, so pos also
    // tells the order in which records were added.
    std::string sql = "CREATE TABLE IF NOT EXISTS " + schema +
        ".isam_meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS " +
        schema + ".records(pos INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL";
    for (const auto& k : d.keys) sql += ", " + keyColumn(k.number) + " BLOB NOT NULL";
    sql += ");";
    for (const auto& k : d.keys) {
        const auto col = keyColumn(k.number);
        // With duplicates allowed the index ends in pos, which matches the ORDER BY of the
        // readers. A unique index must leave pos out, or two rows with equal keys would count as
        // different.
        sql += std::string("CREATE ") + (k.duplicates ? "" : "UNIQUE ") + "INDEX IF NOT EXISTS " + schema +
            ".records_" + col + " ON records(" + col + (k.duplicates ? ", pos" : "") + ");";
    }
    return sql;
}

// Finalizes its statement at the end of the scope. The braces around its uses matter:
// sqlite3_close refuses a connection that still has statements. Finalizing null does nothing.
struct Stmt {
    sqlite3_stmt* st = nullptr;
    ~Stmt() { sqlite3_finalize(st); }
};

bool execOn(sqlite3* db, const std::string& sql, std::string* error)
{
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        // SQLite may fail without a message, for example when memory runs out; the text of the
        // result code then stands in for it.
        if (error) *error = msg ? msg : sqlite3_errstr(rc);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

std::string timestamp()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// Moves a damaged file (and its journals) aside; returns the new name.
std::string moveAside(const std::filesystem::path& file)
{
    std::error_code ec;
    std::filesystem::path target = file;
    target += ".damaged-" + timestamp();
    // Two moves of one file within the same second would get the same name, so a number is added
    // until the name is free: first ".damaged-T", then ".damaged-T-1".
    for (int i = 1; std::filesystem::exists(target, ec); ++i) {
        target = file;
        target += ".damaged-" + timestamp() + "-" + std::to_string(i);
    }
    std::filesystem::rename(file, target, ec);
    // The side files follow under the new name. SQLite finds a journal by the name of its
    // database, so one left behind would be applied to the new file put at the old path.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        auto side = file;
        side += suffix;
        if (std::filesystem::exists(side, ec)) {
            auto sideTarget = target;
            sideTarget += suffix;
            std::filesystem::rename(side, sideTarget, ec);
        }
    }
    return ec ? std::string() : target.string();
}

// Super-journals ("<first set>-mj...") that a kill during a commit over
// several sets left behind.  Once every set has been read (which rolls back
// any hot journal) and this connection holds the write lock of every set,
// no commit is under way anywhere and none of them is needed any more.
// When another writer holds a lock they are left for a later open.
void removeStaleSuperJournals(sqlite3* db, const std::vector<FileSetDef>& sets,
                              const std::vector<std::filesystem::path>& paths)
{
    // SQLite writes a super-journal just for a commit over several files, so a single set has none
    // to clear.
    if (paths.size() < 2) return;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        // These schema names must match those that open gives the attached sets.
        const std::string schema = i == 0 ? "main" : "s" + std::to_string(sets[i].dataFile);
        if (!execOn(db, "SELECT count(*) FROM " + schema + ".sqlite_master", nullptr)) return;
    }
    // The cleanup can wait for another day, so a held lock skips it at once. BEGIN IMMEDIATE takes
    // the write lock of every attached file, which proves that no other commit is under way.
    sqlite3_busy_timeout(db, 0);
    const bool locked = execOn(db, "BEGIN IMMEDIATE", nullptr);
    sqlite3_busy_timeout(db, 5000);
    if (!locked) return;
    std::error_code ec;
    const std::string prefix = paths[0].filename().string() + "-mj";
    for (const auto& entry : std::filesystem::directory_iterator(paths[0].parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        // rfind with start 0 matches at the beginning of the name alone, so other files of the
        // folder are not touched.
        if (name.rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), ec);
    }
    // Nothing was written through SQL; this just gives the locks back.
    execOn(db, "ROLLBACK", nullptr);
}

// What open does next depends on this: Missing gets an empty set, NeedsRebuild a new file filled
// with the records that can be read, Unreadable an empty replacement, and Busy ends the open.
enum class Health { Good, NeedsRebuild, Unreadable, Missing, Busy };

// The low byte is the primary result code and the higher bits add detail, so extended codes such
// as SQLITE_BUSY_SNAPSHOT count as busy as well.
bool isBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// Checks a set's file on a connection of its own.  A file that another
// program holds locked is busy, not damaged: SQLite's busy handler waits up
// to `busyWaitMs` for it.
Health checkFile(const std::filesystem::path& path, const FileSetDef& def, int busyWaitMs, std::string& detail)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Health::Missing;
    sqlite3* db = nullptr;
    // Without the CREATE flag a file that vanished since the test above is not made anew, empty.
    // SQLite can hand back a connection even when opening fails, so it is closed in that case too.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        detail = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close(db);
        return Health::Unreadable;
    }
    sqlite3_busy_timeout(db, busyWaitMs);
    Health health = Health::Good;
    {
        Stmt check;
        // SQLite reads the file at the first statement, not when it is opened. A file that is no
        // database at all therefore fails here, and goes the way of a damaged one.
        int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check.st, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(check.st);
        if (isBusy(rc)) {
            detail = "locked by another program";
            health = Health::Busy;
        } else if (rc != SQLITE_ROW ||
                   std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(check.st, 0)), "ok") != 0) {
            detail = "integrity check failed";
            health = Health::NeedsRebuild;
        }
    }
    if (health == Health::Good) {
        Stmt meta;
        // A file without isam_meta fails to prepare and one without the definition row yields no
        // row; both are handled like a changed definition.
        int rc = sqlite3_prepare_v2(db, "SELECT value FROM isam_meta WHERE name='definition'", -1, &meta.st, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(meta.st);
        if (isBusy(rc)) {
            detail = "locked by another program";
            health = Health::Busy;
        } else if (rc != SQLITE_ROW ||
                   reinterpret_cast<const char*>(sqlite3_column_text(meta.st, 0)) != definitionText(def)) {
            detail = "definition differs";
            health = Health::NeedsRebuild;
        }
    }
    sqlite3_close(db);
    return health;
}

}  // namespace

// ---------------------------------------------------------------------------
// IsamFile

IsamFile::IsamFile(IsamDatabase& db, FileSetDef def, std::string schema)
    : db_(db), def_(std::move(def)), schema_(std::move(schema))
{}

IsamFile::~IsamFile() = default;

const KeyDef* IsamFile::findKey(int key) const
{
    for (const auto& k : def_.keys)
        if (k.number == key) return &k;
    return nullptr;
}

// The key's place in the definition, which is also its place in the keys of the current record; -1
// for an unknown key.
int IsamFile::keyIndex(int key) const
{
    for (std::size_t i = 0; i < def_.keys.size(); ++i)
        if (def_.keys[i].number == key) return static_cast<int>(i);
    return -1;
}

Bytes IsamFile::indexForm(int key, const Bytes& record) const
{
    const KeyDef* k = findKey(key);
    return k ? keyIndexForm(*k, record) : Bytes{};
}

bool IsamFile::validLength(const Bytes& record) const { return lengthOk(def_, record); }

// Steps a statement once and makes its row the current record. current_ is replaced only when a
// row was read, so a search that finds nothing leaves the walk where it was. Every path resets the
// statement: it is cached for reuse, and one left in mid-step would keep its read lock on the
// file.
int IsamFile::load(sqlite3_stmt* st, Bytes& out)
{
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(st);
        return IsamNotFound;
    }
    if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        return IsamIoError;
    }
    Current cur;
    cur.position = sqlite3_column_int64(st, 0);
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 1));
    cur.record.assign(data, data + sqlite3_column_bytes(st, 1));
    // Key columns start at 2, after pos and data, in the order of the definition, as selectColumns
    // lists them.
    for (std::size_t i = 0; i < def_.keys.size(); ++i) {
        const auto* k = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, static_cast<int>(2 + i)));
        cur.keys.emplace_back(k, k + sqlite3_column_bytes(st, static_cast<int>(2 + i)));
    }
    // The blob pointers end with this reset, so everything had to be copied before it.
    sqlite3_reset(st);
    out = cur.record;
    current_ = std::move(cur);
    return IsamOk;
}

namespace {
std::string selectColumns(const FileSetDef& d)
{
    std::string cols = "pos, data";
    for (const auto& k : d.keys) cols += ", " + keyColumn(k.number);
    return cols;
}
}  // namespace

// Serves the five keyed searches: `op` chooses the side and `descending` which end of it is
// nearest. For keys 10, 20, 20, 30 and a search for 20, ">=" gives the earlier 20, "<=" the later
// one, ">" gives 30 and "<" gives 10. `keyRecord` is laid out like a record and must reach the end
// of the key's last segment, though the rest of it is not looked at.
int IsamFile::positioned(int key, const Bytes& keyRecord, const char* op, bool descending, Bytes& out)
{
    if (!findKey(key)) return IsamNotFound;
    const Bytes value = indexForm(key, keyRecord);
    if (value.empty()) return IsamNotFound;
    const auto col = keyColumn(key);
    const std::string sql = "SELECT " + selectColumns(def_) + " FROM " + schema_ + ".records WHERE " + col + " " + op +
        " ?1 ORDER BY " + col + (descending ? " DESC, pos DESC" : ", pos") + " LIMIT 1";
    sqlite3_stmt* st = db_.prepare(sql);
    if (!st) return IsamIoError;
    // SQLITE_TRANSIENT makes SQLite copy the bytes. The statement is cached and outlives `value`,
    // so it must not keep a pointer to it.
    sqlite3_bind_blob(st, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return load(st, out);
}

int IsamFile::readExact(int key, const Bytes& keyRecord, Bytes& out)
{
    return positioned(key, keyRecord, "=", false, out);
}
int IsamFile::firstGreaterOrEqual(int key, const Bytes& k, Bytes& out) { return positioned(key, k, ">=", false, out); }
int IsamFile::firstGreater(int key, const Bytes& k, Bytes& out) { return positioned(key, k, ">", false, out); }
int IsamFile::lastLessOrEqual(int key, const Bytes& k, Bytes& out) { return positioned(key, k, "<=", true, out); }
int IsamFile::lastLess(int key, const Bytes& k, Bytes& out) { return positioned(key, k, "<", true, out); }

// Looks for the key without loading a record, so the current record and the walk stay as they are.
// A statement that fails also gives false.
bool IsamFile::keyExists(int key, const Bytes& keyRecord)
{
    if (!findKey(key)) return false;
    const Bytes value = indexForm(key, keyRecord);
    if (value.empty()) return false;
    sqlite3_stmt* st = db_.prepare("SELECT 1 FROM " + schema_ + ".records WHERE " + keyColumn(key) + " = ?1 LIMIT 1");
    if (!st) return false;
    sqlite3_bind_blob(st, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_reset(st);
    return found;
}

int IsamFile::first(int key, Bytes& out)
{
    if (!findKey(key)) return IsamNotFound;
    const auto col = keyColumn(key);
    sqlite3_stmt* st = db_.prepare("SELECT " + selectColumns(def_) + " FROM " + schema_ + ".records ORDER BY " + col +
                                   ", pos LIMIT 1");
    return st ? load(st, out) : IsamIoError;
}

int IsamFile::last(int key, Bytes& out)
{
    if (!findKey(key)) return IsamNotFound;
    const auto col = keyColumn(key);
    sqlite3_stmt* st = db_.prepare("SELECT " + selectColumns(def_) + " FROM " + schema_ + ".records ORDER BY " + col +
                                   " DESC, pos DESC LIMIT 1");
    return st ? load(st, out) : IsamIoError;
}

// Finds the neighbour of the current record by comparing the pair (key, pos), so records with
// equal keys are met one after the other. Going forward from key 20 at pos 7, key 20 at pos 9
// comes before key 30 at pos 2. The current row itself need not exist any more, so a walk goes on
// after deleteCurrent.
int IsamFile::stepFrom(int key, bool forward, Bytes& out)
{
    const int idx = keyIndex(key);
    if (idx < 0) return IsamNotFound;
    // Without a current record, next begins at the first and previous at the last. An empty set
    // gives IsamNotFound here, not IsamNothingMore.
    if (!current_) return forward ? first(key, out) : last(key, out);
    const auto col = keyColumn(key);
    const std::string sql = "SELECT " + selectColumns(def_) + " FROM " + schema_ + ".records WHERE (" + col +
        ", pos) " + (forward ? ">" : "<") + " (?1, ?2) ORDER BY " + col + (forward ? ", pos" : " DESC, pos DESC") +
        " LIMIT 1";
    sqlite3_stmt* st = db_.prepare(sql);
    if (!st) return IsamIoError;
    // The current record carries its values for all keys, so a walk may change to another key and
    // goes on from this record's place in that order.
    const Bytes& from = current_->keys[static_cast<std::size_t>(idx)];
    sqlite3_bind_blob(st, 1, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, current_->position);
    const int rc = load(st, out);
    return rc == IsamNotFound ? IsamNothingMore : rc;
}

int IsamFile::next(int key, Bytes& out) { return stepFrom(key, true, out); }
int IsamFile::previous(int key, Bytes& out) { return stepFrom(key, false, out); }

// Inserts when `position` is empty, otherwise replaces that row. Length, keys and clashes are
// checked before beginWrite, so a record refused by these checks opens no write group.
int IsamFile::writeRow(const Bytes& record, std::optional<std::int64_t> position)
{
    if (!validLength(record)) return IsamBadRecord;
    std::vector<Bytes> keys;
    for (const auto& k : def_.keys) {
        keys.push_back(indexForm(k.number, record));
        if (keys.back().empty()) return IsamBadRecord;
    }
    // Name the unique key that would clash before writing.
    for (std::size_t i = 0; i < def_.keys.size(); ++i) {
        if (def_.keys[i].duplicates) continue;
        sqlite3_stmt* st = db_.prepare("SELECT 1 FROM " + schema_ + ".records WHERE " + keyColumn(def_.keys[i].number) +
                                       " = ?1 AND pos <> ?2 LIMIT 1");
        if (!st) return IsamIoError;
        sqlite3_bind_blob(st, 1, keys[i].data(), static_cast<int>(keys[i].size()), SQLITE_TRANSIENT);
        // Positions given by SQLite start at 1, so -1 leaves out no row for an insert. A rewrite
        // leaves out its own row, or an unchanged key would clash with itself.
        sqlite3_bind_int64(st, 2, position.value_or(-1));
        const bool clash = sqlite3_step(st) == SQLITE_ROW;
        sqlite3_reset(st);
        if (clash) {
            clashKey_ = def_.keys[i].number;
            return IsamDuplicateKey;
        }
    }
    std::string sql;
    if (position) {
        sql = "UPDATE " + schema_ + ".records SET data = ?1";
        for (std::size_t i = 0; i < def_.keys.size(); ++i)
            sql += ", " + keyColumn(def_.keys[i].number) + " = ?" + std::to_string(i + 2);
        // Parameter 1 is the record, the keys follow from 2 and pos comes last: with two keys it
        // is ?4.
        sql += " WHERE pos = ?" + std::to_string(def_.keys.size() + 2);
    } else {
        sql = "INSERT INTO " + schema_ + ".records(data";
        for (const auto& k : def_.keys) sql += ", " + keyColumn(k.number);
        sql += ") VALUES (?1";
        for (std::size_t i = 0; i < def_.keys.size(); ++i) sql += ", ?" + std::to_string(i + 2);
        sql += ")";
    }
    db_.beginWrite();
    sqlite3_stmt* st = db_.prepare(sql);
    if (!st) return IsamIoError;
    sqlite3_bind_blob(st, 1, record.data(), static_cast<int>(record.size()), SQLITE_TRANSIENT);
    for (std::size_t i = 0; i < keys.size(); ++i)
        sqlite3_bind_blob(st, static_cast<int>(i + 2), keys[i].data(), static_cast<int>(keys[i].size()),
                          SQLITE_TRANSIENT);
    if (position) sqlite3_bind_int64(st, static_cast<int>(keys.size() + 2), *position);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    // The index has the last word, for example when another program added the same key after the
    // check above. clashKey_ stays 0 then, as add and rewriteCurrent set it.
    if (rc == SQLITE_CONSTRAINT) return IsamDuplicateKey;
    if (rc != SQLITE_DONE) {
        db_.noteWriteFailure(rc);
        return IsamIoError;
    }
    return IsamOk;
}

int IsamFile::add(const Bytes& record)
{
    clashKey_ = 0;
    return writeRow(record, std::nullopt);
}

int IsamFile::rewriteCurrent(const Bytes& record)
{
    clashKey_ = 0;
    if (!current_) return IsamNoCurrent;
    // The keys in current_ are not changed. When a rewrite moves a record from key 20 to 50, next
    // goes on from 20 and meets the record again at 50.
    const int rc = writeRow(record, current_->position);
    // The walk position stays where the record was found; its contents follow.
    if (rc == IsamOk) current_->record = record;
    return rc;
}

// Deletes the row but keeps current_, so next and previous go on from the gap. SQLite reports a
// DELETE that matches no row as done, so a repeated call also returns IsamOk.
int IsamFile::deleteCurrent()
{
    if (!current_) return IsamNoCurrent;
    db_.beginWrite();
    sqlite3_stmt* st = db_.prepare("DELETE FROM " + schema_ + ".records WHERE pos = ?1");
    if (!st) return IsamIoError;
    sqlite3_bind_int64(st, 1, current_->position);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) db_.noteWriteFailure(rc);
    return rc == SQLITE_DONE ? IsamOk : IsamIoError;
}

std::int64_t IsamFile::count()
{
    sqlite3_stmt* st = db_.prepare("SELECT count(*) FROM " + schema_ + ".records");
    if (!st) return -1;
    // -1 tells a failed query from an empty set, which gives 0.
    std::int64_t n = -1;
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    return n;
}

// Starts a read of the records whose key begins with the first `significant` bytes of the given
// key, `perCall` at a time. The bytes are counted in the index form, segment after segment; a
// number beyond the key's length means the whole key. With the text key "HARBOUR1" and 7, every
// key that starts with "HARBOUR" belongs to the batch.
int IsamFile::batchStart(int key, const Bytes& keyRecord, int significant, std::vector<BatchEntry>& out, int perCall)
{
    out.clear();
    batch_ = {};
    if (!findKey(key) || significant <= 0 || perCall <= 0) return IsamNotFound;
    Bytes prefix = indexForm(key, keyRecord);
    if (prefix.empty()) return IsamNotFound;
    prefix.resize(std::min<std::size_t>(prefix.size(), static_cast<std::size_t>(significant)));
    batch_.key = key;
    batch_.prefix = std::move(prefix);
    batch_.perCall = perCall;
    batch_.active = true;
    const int rc = batchMore(out);
    // An empty first call means that nothing matches, which is told as IsamNotFound; batchMore
    // tells the end as IsamNothingMore.
    return rc == IsamNothingMore ? (out.empty() ? IsamNotFound : IsamOk) : rc;
}

// Delivers the next part of the batch. It keeps a place of its own in batch_ and leaves current_
// alone, so a batch and a walk do not disturb each other.
int IsamFile::batchMore(std::vector<BatchEntry>& out)
{
    out.clear();
    if (!batch_.active) return IsamNothingMore;
    const auto col = keyColumn(batch_.key);
    std::string sql = "SELECT pos, data, " + col + " FROM " + schema_ + ".records WHERE ";
    // The first call starts at the prefix, which sorts before every longer key that begins with
    // it. Later calls start after the last (key, pos) delivered, so records with equal keys are
    // neither lost nor repeated where one call ends and the next begins.
    sql += batch_.started ? "(" + col + ", pos) > (?1, ?2)" : col + " >= ?1";
    sql += " ORDER BY " + col + ", pos LIMIT ?3";
    sqlite3_stmt* st = db_.prepare(sql);
    if (!st) return IsamIoError;
    if (batch_.started) {
        sqlite3_bind_blob(st, 1, batch_.lastKey.data(), static_cast<int>(batch_.lastKey.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, batch_.lastPos);
    } else {
        sqlite3_bind_blob(st, 1, batch_.prefix.data(), static_cast<int>(batch_.prefix.size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_int(st, 3, batch_.perCall);
    bool endReached = false;
    int step = SQLITE_DONE;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
        const auto* k = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 2));
        const auto klen = static_cast<std::size_t>(sqlite3_column_bytes(st, 2));
        // Rows come in key order, so the first key without the prefix ends the batch.
        if (klen < batch_.prefix.size() || std::memcmp(k, batch_.prefix.data(), batch_.prefix.size()) != 0) {
            endReached = true;
            break;
        }
        BatchEntry e;
        e.position = sqlite3_column_int64(st, 0);
        const auto* d = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 1));
        e.record.assign(d, d + sqlite3_column_bytes(st, 1));
        batch_.lastKey.assign(k, k + klen);
        batch_.lastPos = e.position;
        out.push_back(std::move(e));
    }
    sqlite3_reset(st);
    if (!endReached && step != SQLITE_DONE) {
        // A failed step is not the end of the batch: the caller must not take
        // what was read so far for all there is.
        batch_ = {};
        out.clear();
        return IsamIoError;
    }
    batch_.started = true;
    // Fewer rows than asked for also mean the end. With exactly 5 matches and `perCall` 5 the
    // batch stays active, and the next call finds nothing and returns IsamNothingMore.
    if (endReached || static_cast<int>(out.size()) < batch_.perCall) batch_.active = false;
    if (out.empty()) return IsamNothingMore;
    return IsamOk;
}

// No statement stays open between calls, so forgetting the place is enough.
void IsamFile::batchEnd() { batch_ = {}; }

// ---------------------------------------------------------------------------
// IsamDatabase

sqlite3_stmt* IsamDatabase::prepare(const std::string& sql)
{
    // Statements are kept until the database is closed and found again by their exact text.
    // Callers therefore bind values instead of writing them into the SQL, reset a statement after
    // use and leave finalizing to the destructor.
    for (auto& [text, st] : statements_)
        if (text == sql) return st;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    statements_.emplace_back(sql, st);
    return st;
}

bool IsamDatabase::exec(const std::string& sql, std::string* error) { return execOn(db_, sql, error); }

void IsamDatabase::beginWrite()
{
    // Fast sets group their writes until flush(); Full sets commit each
    // write on its own unless the caller opened a transaction.
    if (durability_ == Durability::Fast && transactionDepth_ == 0 && !groupOpen_) {
        // A plain BEGIN takes no lock yet; the first write does. If BEGIN fails, groupOpen_ stays
        // false and the next write is tried without a group.
        if (exec("BEGIN")) groupOpen_ = true;
    }
}

// Commits the open group of single writes, and does nothing when there is none.
void IsamDatabase::flush()
{
    if (!groupOpen_) return;
    if (exec("COMMIT")) {
        groupOpen_ = false;
        return;
    }
    // Read at once, because the next statement on the connection replaces the error code.
    const int rc = sqlite3_errcode(db_);
    // Another program's lock: the group stays open and is committed at the
    // next flush.  Anything else: what the group held is lost, and told.
    if (isBusy(rc) && !sqlite3_get_autocommit(db_)) return;
    noteWriteFailure(rc);
    // After some errors SQLite has rolled back by itself and is in autocommit mode again; a
    // ROLLBACK would then just fail.
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
    groupOpen_ = false;
}

// Runs `body` in a transaction, commits when it returns true and undoes its writes when it returns
// false or throws. An exception is passed on after the undo. False also comes back when the
// transaction could not begin, and `body` has not run then.
bool IsamDatabase::transaction(const std::function<bool()>& body)
{
    if (transactionDepth_ > 0) {
        // Nested: a savepoint of the enclosing transaction, so that a body
        // that fails leaves nothing of itself in what the enclosing one
        // commits (a batch of objects never stores half an object).
        const std::string name = "nested" + std::to_string(transactionDepth_);
        if (!exec("SAVEPOINT " + name)) return false;
        ++transactionDepth_;
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
            --transactionDepth_;
            exec("ROLLBACK TO " + name);
            exec("RELEASE " + name);
            throw;
        }
        --transactionDepth_;
        // ROLLBACK TO undoes the changes but leaves the savepoint in place, so RELEASE is needed
        // in both cases.
        if (!ok) exec("ROLLBACK TO " + name);
        exec("RELEASE " + name);
        return ok;
    }
    // Earlier single writes are committed first, so a failing body cannot take them along. If a
    // lock keeps that group open, the BEGIN below fails, since SQLite does not nest transactions,
    // and the group waits for a later flush.
    flush();
    // IMMEDIATE takes the write lock before the body reads, so no other program can change what it
    // read before it writes.
    if (!exec("BEGIN IMMEDIATE")) return false;
    ++transactionDepth_;
    bool ok = false;
    try {
        ok = body();
    } catch (...) {
        --transactionDepth_;
        exec("ROLLBACK");
        throw;
    }
    --transactionDepth_;
    if (ok) {
        ok = exec("COMMIT");
        if (!ok) noteWriteFailure(sqlite3_errcode(db_));
    }
    // Needed after a failed COMMIT too, which can leave the transaction open, for example when a
    // reader holds a lock.
    if (!ok) exec("ROLLBACK");
    return ok;
}

namespace {
std::int64_t steadyMs()
{
    // The steady clock does not follow changes of the system time, which could otherwise stretch a
    // wait or cut it short.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// SQLite calls this when it meets a lock: 1 makes it try again, 0 makes the statement fail as
// busy. `count` is 0 at the first call for a lock, which starts the clock and counts the lock
// once.
int IsamDatabase::onBusy(void* self, int count)
{
    auto* d = static_cast<IsamDatabase*>(self);
    const std::int64_t now = steadyMs();
    // A lock known for less than a second is not waited for again.
    if (d->lockKnown_ && now - d->knownAtMs_ < 1000) {
        if (count == 0) ++d->locksMet_;
        return 0;
    }
    if (count == 0) {
        ++d->locksMet_;
        d->busySinceMs_ = now;
    }
    if (now - d->busySinceMs_ >= d->busyWaitMs_) {
        // Remembered so that a run of statements pays for the full wait once, and not each time.
        d->lockKnown_ = true;
        d->knownAtMs_ = now;
        return 0;
    }
    const std::int64_t left = d->busyWaitMs_ - (now - d->busySinceMs_);
    // The first three pauses last 2 ms and later ones 10 ms, cut to what is left: with 4 ms left
    // of the wait the pause is 4 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(left, count < 3 ? 2 : 10)));
    return 1;
}

void IsamDatabase::noteWriteFailure(int rc)
{
    // A lock is waited out and written later; anything else is a failure.
    if (isBusy(rc)) return;
    ++writeFailures_;
    lastWriteError_ = sqlite3_errstr(rc);
}

// Tests whether the first set can be written by writing a row and rolling it back, so nothing of
// it stays. Within a transaction or an open group it answers true without a test, because its
// ROLLBACK would undo the caller's work.
bool IsamDatabase::probeWrite(std::string& error)
{
    if (transactionDepth_ > 0 || groupOpen_) return true;
    if (!exec("BEGIN IMMEDIATE", &error)) return false;
    // A change the journal must take first: a full disk or a read-only
    // file refuses it here.
    const bool ok = exec("INSERT OR REPLACE INTO main.isam_meta(name, value) VALUES ('write probe', '1')", &error);
    exec("ROLLBACK");
    return ok;
}

bool IsamDatabase::checkLock()
{
    // Inside a transaction or an open group this connection holds the lock.
    if (transactionDepth_ > 0 || groupOpen_) return false;
    const std::uint64_t met = locksMet_;
    const int wait = busyWaitMs_;
    busyWaitMs_ = 0;  // the probe never waits
    const bool free = exec("BEGIN IMMEDIATE");
    if (free) exec("ROLLBACK");
    busyWaitMs_ = wait;
    // BEGIN can fail for other reasons than a lock. locksMet_ rises in onBusy alone, so a refusal
    // without a rise is not taken for one. When lockKnown_ is set, onBusy also gives up at once
    // for the next second.
    lockKnown_ = !free && locksMet_ != met;
    if (lockKnown_) knownAtMs_ = steadyMs();
    return lockKnown_;
}

// Null when no set has this number. The object belongs to the database and ends with it.
IsamFile* IsamDatabase::file(int dataFile)
{
    for (auto& f : files_)
        if (f->definition().dataFile == dataFile) return f.get();
    return nullptr;
}

IsamDatabase::~IsamDatabase()
{
    // The order counts: the group is committed while the connection still works, and the
    // statements are finalized before sqlite3_close, which refuses while one is left.
    flush();
    for (auto& [text, st] : statements_) sqlite3_finalize(st);
    sqlite3_close(db_);
}

namespace {

// Creates a fresh set file at `path` and fills it with `records`; records
// whose unique keys clash with an earlier one are left out and counted.
bool writeFreshSet(const std::filesystem::path& path, const FileSetDef& def, const std::vector<Bytes>& records,
                   std::size_t& dropped, std::string& error)
{
    dropped = 0;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "cannot create";
        sqlite3_close(db);
        return false;
    }
    // The journal mode cannot change inside a transaction, so it is set before BEGIN. Tables,
    // definition and records then share one transaction, and a failure on the way leaves none of
    // them in the file.
    bool ok = execOn(db, "PRAGMA journal_mode=DELETE; BEGIN;", &error) && execOn(db, createSql(def, "main"), &error);
    if (ok) {
        Stmt meta;
        ok = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO isam_meta(name, value) VALUES ('definition', ?1)", -1,
                                &meta.st, nullptr) == SQLITE_OK;
        const std::string text = definitionText(def);
        if (ok) {
            sqlite3_bind_text(meta.st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(meta.st) == SQLITE_DONE;
        }
    }
    if (ok && !records.empty()) {
        std::string sql = "INSERT INTO records(data";
        for (const auto& k : def.keys) sql += ", " + keyColumn(k.number);
        sql += ") VALUES (?1";
        for (std::size_t i = 0; i < def.keys.size(); ++i) sql += ", ?" + std::to_string(i + 2);
        sql += ")";
        Stmt ins;
        ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &ins.st, nullptr) == SQLITE_OK;
        for (const auto& rec : records) {
            if (!ok) break;
            std::vector<Bytes> keys;
            // Records that do not fit the definition are counted and left out instead of failing
            // the whole set. When a fixed length grows from 20 to 24 bytes, the old 20-byte
            // records all end up here.
            bool usable = lengthOk(def, rec);
            for (const auto& k : def.keys) {
                keys.push_back(keyIndexForm(k, rec));
                usable = usable && !keys.back().empty();
            }
            if (!usable) {
                ++dropped;
                continue;
            }
            sqlite3_bind_blob(ins.st, 1, rec.data(), static_cast<int>(rec.size()), SQLITE_TRANSIENT);
            for (std::size_t i = 0; i < keys.size(); ++i)
                sqlite3_bind_blob(ins.st, static_cast<int>(i + 2), keys[i].data(), static_cast<int>(keys[i].size()),
                                  SQLITE_TRANSIENT);
            const int rc = sqlite3_step(ins.st);
            sqlite3_reset(ins.st);
            // A failed INSERT undoes itself alone, so the transaction goes on. As salvage reads in
            // pos order, the record added first keeps the key.
            if (rc == SQLITE_CONSTRAINT)
                ++dropped;
            else if (rc != SQLITE_DONE)
                ok = false;
        }
    }
    ok = ok && execOn(db, "COMMIT", &error);
    sqlite3_close(db);
    return ok;
}

// Reads every record of a damaged set that can still be read.
bool salvage(const std::filesystem::path& path, std::vector<Bytes>& records)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool ok = false;
    {
        Stmt st;
        // pos is the table's own row number, so this order needs none of the key indexes, and
        // damage to those does not stop the read.
        if (sqlite3_prepare_v2(db, "SELECT data FROM records ORDER BY pos", -1, &st.st, nullptr) == SQLITE_OK) {
            int rc;
            while ((rc = sqlite3_step(st.st)) == SQLITE_ROW) {
                const auto* d = static_cast<const std::uint8_t*>(sqlite3_column_blob(st.st, 0));
                records.emplace_back(d, d + sqlite3_column_bytes(st.st, 0));
            }
            // False when the read broke off, but the rows read until then stay in `records` and
            // still go into the new file.
            ok = rc == SQLITE_DONE;
        }
    }
    sqlite3_close(db);
    return ok;
}

}  // namespace

// Works in two passes. Each file is first checked, created or rebuilt through short connections of
// its own; then one connection opens the first set as "main" and attaches the others. A failure
// returns null, and files made or rebuilt before it stay in place. Reports are appended to the
// caller's list, one for each set handled.
std::unique_ptr<IsamDatabase> IsamDatabase::open(const std::filesystem::path& folder, std::vector<FileSetDef> sets,
                                                 Durability durability, std::vector<OpenReport>* reports,
                                                 std::string* error, int busyWaitMs)
{
    if (sets.empty()) return nullptr;
    std::error_code ec;
    std::vector<std::filesystem::path> paths;
    for (const auto& def : sets) {
        auto path = folder / (def.stem + ".db");
        std::filesystem::create_directories(path.parent_path(), ec);
        OpenReport report;
        report.stem = def.stem;
        std::string detail;
        const Health health = checkFile(path, def, busyWaitMs, detail);
        if (health == Health::Busy) {
            // Kept as it is: the program that holds it may well be writing it.
            report.outcome = OpenReport::Outcome::Busy;
            report.detail = detail;
            if (reports) reports->push_back(report);
            if (error) *error = def.stem + ": " + detail;
            return nullptr;
        }
        if (health == Health::Missing) {
            // Made under another name and renamed when complete, so a kill
            // while it is made leaves no half-made set.
            auto fresh = path;
            fresh += ".new";
            // A file left by an attempt that was cut short would otherwise be opened and added to.
            std::filesystem::remove(fresh, ec);
            std::size_t dropped = 0;
            std::string err;
            if (!writeFreshSet(fresh, def, {}, dropped, err)) {
                std::filesystem::remove(fresh, ec);
                if (error) *error = def.stem + ": " + err;
                return nullptr;
            }
            std::filesystem::rename(fresh, path, ec);
            if (ec) {
                if (error) *error = def.stem + ": " + ec.message();
                return nullptr;
            }
            report.outcome = OpenReport::Outcome::Created;
        } else if (health != Health::Good) {
            // Rebuild from the records that can be read, into a new file
            // that replaces the old one only once it is complete.
            std::vector<Bytes> records;
            // An Unreadable file is not opened again for salvage, so its replacement starts empty.
            const bool readable = health == Health::NeedsRebuild && salvage(path, records);
            auto fresh = path;
            fresh += ".rebuild";
            std::filesystem::remove(fresh, ec);
            std::size_t dropped = 0;
            std::string err;
            if (!writeFreshSet(fresh, def, records, dropped, err)) {
                std::filesystem::remove(fresh, ec);
                if (error) *error = def.stem + ": " + err;
                return nullptr;
            }
            report.movedTo = moveAside(path);
            if (report.movedTo.empty()) {
                std::filesystem::remove(fresh, ec);
                if (error) *error = def.stem + ": cannot move the damaged file aside";
                return nullptr;
            }
            std::filesystem::rename(fresh, path, ec);
            if (ec) {
                if (error) *error = def.stem + ": " + ec.message();
                return nullptr;
            }
            report.outcome = readable ? OpenReport::Outcome::Rebuilt : OpenReport::Outcome::MovedAsideAndCreated;
            report.detail = detail + (dropped ? ", " + std::to_string(dropped) + " records left out" : "");
        }
        if (reports) reports->push_back(report);
        paths.push_back(path);
    }

    // The reports of these sets, in their order.
    const std::size_t firstReport = reports ? reports->size() - sets.size() : 0;
    // From here on an early return destroys this object, whose destructor closes the connection.
    std::unique_ptr<IsamDatabase> db(new IsamDatabase);
    db->durability_ = durability;
    if (sqlite3_open_v2(paths[0].c_str(), &db->db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        if (error) *error = sqlite3_errmsg(db->db_);
        return nullptr;
    }
    // Another program may take a lock between the checks above and these
    // first statements: they wait for it as the checks did, instead of
    // failing the open at once.
    sqlite3_busy_timeout(db->db_, busyWaitMs);
    // A lock that outlasts the wait is a busy set, as one the checks met:
    // told as such, and its file left as it is.
    const auto failed = [&](std::size_t set) {
        // For errors other than a lock, the text that exec put into `error` stands.
        if (!isBusy(sqlite3_errcode(db->db_))) return nullptr;
        if (reports) {
            // The list may hold entries of earlier calls. With 5 entries and 2 sets firstReport is
            // 3, so set 1 is entry 4.
            OpenReport& r = (*reports)[firstReport + set];
            r.outcome = OpenReport::Outcome::Busy;
            r.detail = "locked by another program";
        }
        if (error) *error = sets[set].stem + ": locked by another program";
        return nullptr;
    };
    // WAL commits each attached file apart, so a transaction over several
    // sets would not be atomic: fast databases of several sets keep the
    // rollback journal (atomic through SQLite's super-journal) and only
    // sync less often.
    const char* pragmas = "journal_mode=DELETE; PRAGMA %s.synchronous=FULL";
    if (durability == Durability::Fast)
        pragmas = sets.size() == 1 ? "journal_mode=WAL; PRAGMA %s.synchronous=NORMAL"
                                   : "journal_mode=DELETE; PRAGMA %s.synchronous=NORMAL";
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const std::string schema = i == 0 ? "main" : "s" + std::to_string(sets[i].dataFile);
        if (i > 0) {
            // %Q puts the path in quotes and doubles any quote within it, so a folder name with an
            // apostrophe still works.
            char* sql = sqlite3_mprintf("ATTACH DATABASE %Q AS %s", paths[i].c_str(), schema.c_str());
            const bool ok = db->exec(sql, error);
            sqlite3_free(sql);
            if (!ok) return failed(i);
        }
        std::string p = "PRAGMA " + schema + "." + pragmas;
        p.replace(p.find("%s"), 2, schema);
        if (!db->exec(p, error)) return failed(i);
        db->files_.push_back(std::unique_ptr<IsamFile>(new IsamFile(*db, sets[i], schema)));
    }
    removeStaleSuperJournals(db->db_, sets, paths);
    // A connection has one busy handler, and sqlite3_busy_timeout replaces it. This must therefore
    // come after removeStaleSuperJournals, which sets timeouts of its own. The pointer stays valid
    // when the unique_ptr is moved, as the object itself stays where it is.
    sqlite3_busy_handler(db->db_, &IsamDatabase::onBusy, db.get());
    return db;
}

}  // namespace records
