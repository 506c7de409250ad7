/*
 * Keeps chart sets in SQLite files and turns their geometry, attributes and coverage into compact
 * blobs and back. Statement and Connection own the SQLite handles and report failed opens,
 * prepares, steps and scripts by throwing Error, while the file checks and decoders report through
 * their return values. A new set gets its tables from createSchema, and checkSchema recognises an
 * existing one by its format number. Encoders and decoders come in pairs that must agree byte for
 * byte, so a change to one needs the same change in the other and affects files already written.
 */
#include "chartengine/store.h"

#include <cstring>

namespace chartengine::store {

// ---- Statement ----

Statement::Statement(sqlite3* db, std::string_view sql)
{
    // The length is passed, so the text need not end in a null character. Only the first statement
    // in it is compiled. On failure SQLite leaves the handle null, so the throw leaks nothing.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
        throw Error(std::string("SQL prepare failed: ") + sqlite3_errmsg(db));
}

// Finalizing a null handle does nothing, which lets a moved-from statement be destroyed.
Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::operator=(Statement&& o) noexcept
{
    // Without this test a self-move would finalize the statement it is meant to keep. Clearing the
    // source leaves one owner to finalize the handle.
    if (this != &o) {
        sqlite3_finalize(stmt_);
        stmt_ = o.stmt_;
        o.stmt_ = nullptr;
    }
    return *this;
}

// Parameter indexes start at 1. SQLite refuses to bind on a statement that has been stepped and
// not reset, so call reset() before binding again.
Statement& Statement::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    sqlite3_bind_double(stmt_, index, value);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text before returning, so a temporary string may be
    // passed, as createSchema does with std::to_string.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindBlob(int index, const void* data, std::size_t size)
{
    // A null pointer would store SQL NULL. Any other pointer with size 0 stores an empty blob,
    // which a NOT NULL column accepts.
    sqlite3_bind_blob(stmt_, index, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
    return *this;
}

// SQLite keeps the pointer instead of a copy: the data must stay alive and unchanged until the
// parameter is bound anew, the statement is reset through reset(), or it is destroyed.
Statement& Statement::bindBlobInPlace(int index, const void* data, std::size_t size)
{
    sqlite3_bind_blob(stmt_, index, size ? data : "", static_cast<int>(size), SQLITE_STATIC);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    sqlite3_bind_null(stmt_, index);
    return *this;
}

// False means finished, which for an INSERT is the normal success. Anything but a row or the end
// throws.
bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw Error(std::string("SQL step failed: ") + sqlite3_errmsg(sqlite3_db_handle(stmt_)));
}

void Statement::reset()
{
    // sqlite3_reset alone keeps the old bindings; clearing them makes parameters that are not
    // bound again NULL. Its result only repeats an error that step() has already thrown.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int column) const
{
    // The text is fetched before its length, because the conversion to text can change the byte
    // count. NULL becomes an empty string.
    const auto* p = sqlite3_column_text(stmt_, column);
    return p
        ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
        : std::string();
}

// The view points into SQLite's memory and ends with the next step, reset or destruction of the
// statement, so decode or copy it first. NULL and an empty blob look the same here.
std::string_view Statement::blob(int column) const
{
    const void* p = sqlite3_column_blob(stmt_, column);
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string_view();
}

// ---- Connection ----

Connection::Connection(const std::string& path, Mode mode)
{
    // SQLite does no locking of its own for this handle, so two threads must not use the
    // connection at the same time.
    int flags = SQLITE_OPEN_NOMUTEX;
    flags |= mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (mode == Mode::Create) flags |= SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle that holds the message. It is copied before
        // the close, and the close is done here because the destructor does not run after a
        // throwing constructor.
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error("cannot open chart set " + path + ": " + msg);
    }
    // Waits up to 5 seconds for another connection's lock before a call fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
}

// Statements of this connection must be destroyed first: sqlite3_close refuses to close while one
// is still open.
Connection::~Connection() { sqlite3_close(db_); }

void Connection::exec(std::string_view sql)
{
    char* err = nullptr;
    // sqlite3_exec needs a null-terminated text, which a view does not promise. It runs each
    // statement of a script in turn.
    const std::string s(sql);
    if (sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw Error("SQL failed: " + msg);
    }
}

// SQLite changes this number when another connection commits to the file, not for commits made
// here. Compare only values read through the same connection.
std::int64_t Connection::dataVersion()
{
    Statement s(db_, "PRAGMA data_version");
    return s.step() ? s.integer(0) : 0;
}

void createSchema(Connection& c, std::string_view chartSetName)
{
    // The page size has to be set before the first table exists and before WAL mode, which fixes
    // it. The journal mode cannot change inside a transaction, so both come before BEGIN.
    c.exec("PRAGMA page_size=16384");
    c.exec("PRAGMA journal_mode=WAL");
    // Running this on an existing set leaves its tables in place. The box index holds 32-bit
    // integers, so coordinates are not rounded as in a float R-tree; its columns go min, max per
    // axis, unlike the order in objects.
    c.exec(R"SQL(
BEGIN;
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS datasets(
  dsid INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  file_name TEXT, expp INTEGER, intu INTEGER, edition TEXT, update_number TEXT,
  update_date TEXT, issue_date TEXT, product_spec TEXT, agency INTEGER, comment TEXT,
  hdat INTEGER, vdat INTEGER, sdat INTEGER, cscl INTEGER, duni INTEGER, huni INTEGER,
  puni INTEGER, coun INTEGER, comf INTEGER, somf INTEGER,
  scale INTEGER, level INTEGER, not_usable INTEGER, cancel_state INTEGER,
  mixed_scale INTEGER, source_kind INTEGER,
  min_lon INTEGER, min_lat INTEGER, max_lon INTEGER, max_lat INTEGER,
  coverage BLOB, imported_at TEXT);
CREATE TABLE IF NOT EXISTS objects(
  oid INTEGER PRIMARY KEY,
  id BLOB NOT NULL UNIQUE,
  dsid INTEGER NOT NULL,
  class INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  min_lon INTEGER, min_lat INTEGER, max_lon INTEGER, max_lat INTEGER,
  geometry BLOB, attributes BLOB);
CREATE INDEX IF NOT EXISTS objects_by_dataset ON objects(dsid, oid);
CREATE VIRTUAL TABLE IF NOT EXISTS object_boxes USING rtree_i32(oid, min_lon, max_lon, min_lat, max_lat);
CREATE TABLE IF NOT EXISTS relations(parent INTEGER NOT NULL, child INTEGER NOT NULL, kind INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS relations_by_parent ON relations(parent);
CREATE INDEX IF NOT EXISTS relations_by_child ON relations(child);
COMMIT;
)SQL");
    ensureDatasetBoxes(c);
    auto put = c.prepare("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
    put.bind(1, std::string_view("format")).bind(2, std::to_string(kFormatVersion));
    put.step();
    // The statement is used twice and must be reset before new values can be bound.
    put.reset();
    put.bind(1, std::string_view("name")).bind(2, chartSetName);
    put.step();
}

void checkSchema(Connection& c)
{
    // A file without a meta table fails in prepare, and a wrong number throws here; both reach the
    // caller with the same "not a chart set" prefix.
    try {
        auto s = c.prepare("SELECT value FROM meta WHERE key = 'format'");
        if (!s.step() || s.text(0) != std::to_string(kFormatVersion)) throw Error("unknown chart-set format");
    } catch (const Error& e) {
        throw Error(std::string("not a chart set: ") + e.what());
    }
}

// checkSchema does not look for this table, so a set can pass that check without it;
// hasDatasetBoxes tells whether it is there.
void ensureDatasetBoxes(Connection& c)
{
    c.exec(
        "CREATE TABLE IF NOT EXISTS dataset_boxes(dsid INTEGER PRIMARY KEY,"
        " min_lon INTEGER, min_lat INTEGER, max_lon INTEGER, max_lat INTEGER, boxes BLOB NOT NULL)");
}

bool hasDatasetBoxes(Connection& c)
{
    // Asks the catalogue, since preparing a query on a missing table would throw.
    auto s = c.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'dataset_boxes'");
    return s.step();
}

// ---- checks ----

FileCheck checkIntegrity(const std::string& path, const std::function<void(sqlite3*)>& interrupt)
{
    // An empty fault with busy unset means no damage was found; busy means the check could not be
    // carried out.
    FileCheck out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        out.fault = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return out;
    }
    // No waiting: a locked file is reported as busy at once.
    sqlite3_busy_timeout(db, 0);
    // The caller gets the handle so that it can stop a long check from elsewhere. It is called
    // again with null before the close, after which the handle must not be used.
    if (interrupt) interrupt(db);
    sqlite3_stmt* st = nullptr;
    // quick_check stops after three faults here. If the prepare fails, the loop is skipped and the
    // result code is judged below.
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(3)", -1, &st, nullptr);
    // "ok", or the faults (after a line naming the database).
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(st);
        if (rc != SQLITE_ROW) break;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const std::string line = text ? text : "";
        if (line == "ok") break;
        if (line.rfind("***", 0) == 0) {
            if (out.fault.empty()) out.fault = "damaged";
            continue;
        }
        // The first real fault line replaces the "damaged" placeholder, and later lines are
        // ignored.
        if (out.fault.empty() || out.fault == "damaged") out.fault = line.empty() ? "damaged" : line;
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        out.busy = true;
    } else if (rc != SQLITE_ROW && rc != SQLITE_DONE && out.fault.empty()) {
        out.fault = sqlite3_errmsg(db);
    }
    // Must come after the error text is read and before the close, which would fail with an open
    // statement.
    sqlite3_finalize(st);
    if (interrupt) interrupt(nullptr);
    sqlite3_close(db);
    return out;
}

LockProbe::~LockProbe() { sqlite3_close(db_); }

// False also covers "cannot tell", as when the file does not open. A connection that merely reads
// does not hold the write lock.
bool LockProbe::heldByAnother()
{
    if (unusable_) return false;
    if (!db_) {
        // Opened at the first call and kept for later ones. Without the create flag a missing file
        // is not made by the probe; a failed open is remembered and not tried again.
        if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
            unusable_ = true;
            return false;
        }
        sqlite3_busy_timeout(db_, 0);
    }
    // The write lock taken and given back at once: nothing is written.
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        // Without the rollback the probe would itself keep the write lock and block other writers.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // Extended codes carry the primary code in the low byte: 517 & 0xFF is 5, SQLITE_BUSY.
    const int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return true;
    // A file that cannot take a write at all (read-only) is not asked again.
    if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM) unusable_ = true;
    return false;
}

// ---- blobs ----

namespace {

class Writer {
public:
    // Callers name T explicitly, because its size is the stored width.
    template <class T>
    void put(T v)
    {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));  // the engine runs on little-endian hosts only
        out.append(b, sizeof(T));
    }
    void bytes(std::string_view s)
    {
        if (!s.empty()) out.append(s);
    }
    std::string out;
};

// Reads a blob it does not own. Each read checks the bytes left before moving on, so pos_ stays
// within the input and the subtraction cannot wrap; a failed read moves nothing.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    template <class T>
    bool get(T& v)
    {
        if (in_.size() - pos_ < sizeof(T)) return false;
        // Copied rather than cast, as values in the blob are not aligned: the first count in a
        // geometry sits at offset 1.
        std::memcpy(&v, in_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    bool bytes(std::size_t n, std::string& s)
    {
        if (in_.size() - pos_ < n) return false;
        s.assign(in_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    std::size_t remaining() const { return in_.size() - pos_; }

private:
    std::string_view in_;
    std::size_t pos_ = 0;
};

// Points are stored as raw memory, 8 bytes each, so another size would break the stored format.
static_assert(sizeof(GeoPoint) == 8);

}  // namespace

// Layout: one byte of kind, four 32-bit counts, then part starts, face starts, points and depths.
// Three points in one part take 17 + 4 + 24 = 45 bytes.
std::string encodeGeometry(const Geometry& g)
{
    Writer w;
    w.out.reserve(16 + g.partStarts.size() * 4 + g.points.size() * 8 + g.depths.size() * 8);
    w.put<std::uint8_t>(static_cast<std::uint8_t>(g.kind));
    w.put<std::uint32_t>(static_cast<std::uint32_t>(g.points.size()));
    w.put<std::uint32_t>(static_cast<std::uint32_t>(g.partStarts.size()));
    w.put<std::uint32_t>(static_cast<std::uint32_t>(g.faceStarts.size()));
    w.put<std::uint32_t>(static_cast<std::uint32_t>(g.depths.size()));
    w.bytes({reinterpret_cast<const char*>(g.partStarts.data()), g.partStarts.size() * 4});
    w.bytes({reinterpret_cast<const char*>(g.faceStarts.data()), g.faceStarts.size() * 4});
    w.bytes({reinterpret_cast<const char*>(g.points.data()), g.points.size() * 8});
    w.bytes({reinterpret_cast<const char*>(g.depths.data()), g.depths.size() * 8});
    return std::move(w.out);
}

bool decodeGeometry(std::string_view blob, Geometry& out)
{
    out = Geometry{};
    // An empty blob, as read from a NULL column, is a default geometry and not an error.
    if (blob.empty()) return true;
    Reader r(blob);
    std::uint8_t kind = 0;
    std::uint32_t np = 0, nparts = 0, nfaces = 0, ndepths = 0;
    if (!r.get(kind) || !r.get(np) || !r.get(nparts) || !r.get(nfaces) || !r.get(ndepths)) return false;
    // The sum is 64-bit, since 0x20000000 points * 8 would wrap to 0 in 32 bits. Demanding an
    // exact match before the resizes keeps a damaged count from causing a huge allocation.
    const std::uint64_t need =
        std::uint64_t{nparts} * 4 + std::uint64_t{nfaces} * 4 + std::uint64_t{np} * 8 + std::uint64_t{ndepths} * 8;
    if (need != r.remaining()) return false;
    out.kind = static_cast<GeometryKind>(kind);
    out.partStarts.resize(nparts);
    out.faceStarts.resize(nfaces);
    out.points.resize(np);
    out.depths.resize(ndepths);
    // 17 is the header, 1 + 4 * 4 bytes; it must change with the encoder's header.
    const char* p = blob.data() + 17;
    auto take = [&p](void* dst, std::size_t bytes) {
        if (bytes) std::memcpy(dst, p, bytes);
        p += bytes;
    };
    take(out.partStarts.data(), nparts * 4u);
    take(out.faceStarts.data(), nfaces * 4u);
    take(static_cast<void*>(out.points.data()), np * 8u);
    take(out.depths.data(), ndepths * 8u);
    // Part starts index points and face starts index parts; a start equal to the count is allowed.
    // On false, out may be partly filled and must be discarded.
    for (auto s : out.partStarts)
        if (s > np) return false;
    for (auto s : out.faceStarts)
        if (s > nparts) return false;
    return true;
}

std::string encodeAttributes(const AttributeList& attributes)
{
    Writer w;
    // The count has 16 bits, so a list may hold at most 65535 attributes.
    w.put<std::uint16_t>(static_cast<std::uint16_t>(attributes.size()));
    for (const auto& a : attributes) {
        w.put<std::uint16_t>(static_cast<std::uint16_t>(a.code));
        // The variant's index is the stored type tag, so reordering its alternatives would change
        // the meaning of existing blobs. One integer attribute takes 2 + 1 + 4 bytes.
        w.put<std::uint8_t>(static_cast<std::uint8_t>(a.value.index()));
        switch (a.value.index()) {
        case 1: w.put<std::int32_t>(std::get<std::int32_t>(a.value)); break;
        case 2: w.put<double>(std::get<double>(a.value)); break;
        case 3: {
            const auto& s = std::get<std::string>(a.value);
            w.put<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
            w.bytes(s);
            break;
        }
        case 4: {
            const auto& v = std::get<std::vector<std::int32_t>>(a.value);
            // Integer lists have a 16-bit count, unlike the 32-bit length of strings.
            w.put<std::uint16_t>(static_cast<std::uint16_t>(v.size()));
            for (auto x : v) w.put<std::int32_t>(x);
            break;
        }
        // Index 0 has no payload; the tag alone is stored.
        default: break;
        }
    }
    return std::move(w.out);
}

bool decodeAttributes(std::string_view blob, AttributeList& out)
{
    out.clear();
    if (blob.empty()) return true;
    Reader r(blob);
    std::uint16_t n = 0;
    if (!r.get(n)) return false;
    out.reserve(n);
    for (std::uint16_t i = 0; i < n; ++i) {
        std::uint16_t code = 0;
        std::uint8_t type = 0;
        if (!r.get(code) || !r.get(type)) return false;
        Attribute a;
        a.code = code;
        switch (type) {
        case 0: break;
        case 1: {
            std::int32_t v;
            if (!r.get(v)) return false;
            a.value = v;
            break;
        }
        case 2: {
            double v;
            if (!r.get(v)) return false;
            a.value = v;
            break;
        }
        case 3: {
            std::uint32_t len;
            std::string s;
            // bytes() compares the length with what is left before it allocates the string.
            if (!r.get(len) || !r.bytes(len, s)) return false;
            a.value = std::move(s);
            break;
        }
        case 4: {
            std::uint16_t count;
            if (!r.get(count)) return false;
            std::vector<std::int32_t> v(count);
            for (auto& x : v)
                if (!r.get(x)) return false;
            a.value = std::move(v);
            break;
        }
        // The length of an unknown type is not known, so nothing after it could be read.
        default: return false;
        }
        out.push_back(std::move(a));
    }
    // Leftover bytes also mean a bad blob. On false, out can still hold the attributes read so
    // far.
    return r.remaining() == 0;
}

// Counts are nested: polygons, then rings per polygon, then points per ring. One polygon with one
// ring of four points takes 4 + 4 + 4 + 32 = 44 bytes.
std::string encodeCoverage(const std::vector<CoveragePolygon>& coverage)
{
    Writer w;
    w.put<std::uint32_t>(static_cast<std::uint32_t>(coverage.size()));
    for (const auto& poly : coverage) {
        w.put<std::uint32_t>(static_cast<std::uint32_t>(poly.size()));
        for (const auto& ring : poly) {
            w.put<std::uint32_t>(static_cast<std::uint32_t>(ring.size()));
            w.bytes({reinterpret_cast<const char*>(ring.data()), ring.size() * 8});
        }
    }
    return std::move(w.out);
}

bool decodeCoverage(std::string_view blob, std::vector<CoveragePolygon>& out)
{
    out.clear();
    if (blob.empty()) return true;
    Reader r(blob);
    std::uint32_t npoly = 0;
    // Each polygon needs at least its own 4-byte count, so more polygons than bytes left is
    // impossible. This bounds the resize before anything is allocated; rings are bounded the same
    // way.
    if (!r.get(npoly) || npoly > r.remaining()) return false;
    out.resize(npoly);
    for (auto& poly : out) {
        std::uint32_t nrings = 0;
        if (!r.get(nrings) || nrings > r.remaining()) return false;
        poly.resize(nrings);
        for (auto& ring : poly) {
            std::uint32_t np = 0;
            // Widened to 64 bits so that a large count cannot wrap and slip under the limit.
            if (!r.get(np) || std::uint64_t{np} * 8 > r.remaining()) return false;
            ring.resize(np);
            for (auto& p : ring)
                if (!r.get(p.lon) || !r.get(p.lat)) return false;
        }
    }
    return r.remaining() == 0;
}

}  // namespace chartengine::store
