// SQLite storage of a chart set: connection and statement wrappers, the
// schema, and the compact blob forms of geometry and attributes.
//
// Schema (one file per chart set):
//   meta(key, value)                      format version, chart-set name
//   datasets(dsid, name, DSID/DSPM fields, engine words, bounds, coverage)
//   objects(oid, id[16], dsid, class, kind, bounds, geometry, attributes)
//   object_boxes                          R*Tree (rtree_i32) on the bounds of
//                                         objects written one by one (manual
//                                         updates; every object of sets
//                                         written before dataset_boxes)
//   dataset_boxes(dsid, bounds, boxes)    the packed index of an imported
//                                         dataset's objects (box_index.h)
//   relations(parent, child, kind)        feature-to-feature pointers, by oid
// Coordinates are EngineUnits.  Objects without geometry (collections,
// meta objects without area) have no box.
#pragma once

#include "chartengine/types.h"

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace chartengine::store {

inline constexpr int kFormatVersion = 1;
inline constexpr const char* kChartSetFileName = "chartset.sqlite";

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, const void* data, std::size_t size);
    // The bytes are not copied: they must stay as they are until the
    // statement is stepped and reset.
    Statement& bindBlobInPlace(int index, const void* data, std::size_t size);
    Statement& bindNull(int index);
    // true while a row is available; throws on an error.
    bool step();
    void reset();
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }
    std::string text(int column) const;
    std::string_view blob(int column) const;
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    sqlite3_stmt* handle() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
public:
    enum class Mode { ReadOnly, ReadWrite, Create };
    Connection(const std::string& path, Mode mode);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    sqlite3* handle() const { return db_; }
    std::int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    // Changes when another connection committed since the last call.
    std::int64_t dataVersion();

private:
    sqlite3* db_ = nullptr;
};

void createSchema(Connection& c, std::string_view chartSetName);
// Throws Error when the file is no chart set of a known format.
void checkSchema(Connection& c);
// Adds the packed dataset index table to a chart set made before it
// existed (writing connections only; a no-op when it is there).
void ensureDatasetBoxes(Connection& c);
// True when the chart set has the packed dataset index table.
bool hasDatasetBoxes(Connection& c);

// What a chart set file looks like to another reader: whether another
// program holds it locked (a writer's transaction, a shell's "BEGIN
// EXCLUSIVE"), asked without waiting, and the first fault of SQLite's
// quick check of its pages and indexes.
struct FileCheck {
    bool busy = false;  // another program's lock kept the check from reading
    std::string fault;  // empty: whole
};
// Reads every page of the file once (long for a large set: run it off the
// ticks).  `interrupt`, when given, receives the connection while the check
// runs (sqlite3_interrupt stops it), and null once it is done.
FileCheck checkIntegrity(const std::string& path, const std::function<void(sqlite3*)>& interrupt = {});

// Asks, without waiting, whether another connection holds a chart set's
// write lock.  The probe keeps its own connection; a file this user may not
// write cannot be asked and is never held.
class LockProbe {
public:
    explicit LockProbe(std::string path) : path_(std::move(path)) {}
    ~LockProbe();
    LockProbe(const LockProbe&) = delete;
    LockProbe& operator=(const LockProbe&) = delete;
    bool heldByAnother();

private:
    std::string path_;
    sqlite3* db_ = nullptr;
    bool unusable_ = false;
};

// Blob forms.  Geometry: kind u8, counts u32 (points, parts, faces), part
// starts, face starts, points (i32 pairs), depths (f64, point sets).
// Attributes: count u16, then per attribute code u16, type u8 (0 unknown,
// 1 int, 2 real, 3 text, 4 int list) and the value (i32; f64; u32 length +
// bytes; u16 count + i32s).  All little-endian.
std::string encodeGeometry(const Geometry& g);
bool decodeGeometry(std::string_view blob, Geometry& out);
std::string encodeAttributes(const AttributeList& attributes);
bool decodeAttributes(std::string_view blob, AttributeList& out);
std::string encodeCoverage(const std::vector<CoveragePolygon>& coverage);
bool decodeCoverage(std::string_view blob, std::vector<CoveragePolygon>& out);

}  // namespace chartengine::store
