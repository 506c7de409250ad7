// The manual-update tables of a chart set file: before and after images of
// the objects rows, writing and undoing them.
#include "chartengine/manual_updates_store.h"

#include "chartengine/box_index.h"
#include "chartengine/store.h"

#include <chrono>
#include <cstring>

namespace chartengine::manual_updates {

namespace {

// Appends the raw in-memory bytes of v, so T must be a plain fixed-size value and the blob holds
// the machine's own byte order. Whatever is written here has to be read by get() with the same
// types in the same order, since no type or length marks are stored.
template <class T>
void put(std::string& out, T v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof(T));
}
// Takes a value off the front of the view, so successive calls walk through the blob. When too few
// bytes remain it returns false and leaves both the view and v as they were.
template <class T>
bool get(std::string_view& in, T& v)
{
    if (in.size() < sizeof(T)) return false;
    std::memcpy(&v, in.data(), sizeof(T));
    in.remove_prefix(sizeof(T));
    return true;
}

// A blob that is not exactly 16 bytes long gives a default-constructed id instead of a partly
// filled one.
ObjectId idFromBlob(std::string_view b)
{
    ObjectId id;
    if (b.size() == 16) std::memcpy(id.bytes.data(), b.data(), 16);
    return id;
}

}  // namespace

double nowAsDays()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // 25569 is the day number of 1 January 1970 counted from 30 December 1899, the base of the
    // date attribute. Noon on 1 January 1970 UTC is 43200 s, so 0.5 + 25569 = 25569.5.
    return std::chrono::duration<double>(now).count() / 86400.0 + 25569.0;
}

// Layout: a 4-byte count, then 36 bytes per row (16 parent, 16 child, 4 kind). Two rows take 4 +
// 72 = 76 bytes; an empty list is still written as a 4-byte zero count.
std::string encodeRelations(const std::vector<RelationRow>& rows)
{
    std::string out;
    put<std::uint32_t>(out, static_cast<std::uint32_t>(rows.size()));
    for (const auto& r : rows) {
        out.append(reinterpret_cast<const char*>(r.parent.bytes.data()), 16);
        out.append(reinterpret_cast<const char*>(r.child.bytes.data()), 16);
        put<std::int32_t>(out, r.kind);
    }
    return out;
}

std::vector<RelationRow> decodeRelations(std::string_view in)
{
    std::vector<RelationRow> rows;
    std::uint32_t n = 0;
    // The count is compared by division, because n * 36 could wrap in 32 bits. With 76 bytes, 72
    // remain after the count and 72 / 36 = 2 rows are allowed. A larger count yields an empty
    // list, and the check also guarantees that the substr() and get() calls in the loop stay
    // inside the data.
    if (!get(in, n) || n > in.size() / 36) return rows;
    for (std::uint32_t i = 0; i < n; ++i) {
        RelationRow r;
        r.parent = idFromBlob(in.substr(0, 16));
        r.child = idFromBlob(in.substr(16, 16));
        in.remove_prefix(32);
        get(in, r.kind);
        rows.push_back(r);
    }
    return rows;
}

void ensureSchema(store::Connection& c)
{
    // Each statement has IF NOT EXISTS, so repeating the call changes nothing. For the same reason
    // a table already in a file keeps its old columns: a column added here reaches new files only.
    c.exec(R"SQL(
CREATE TABLE IF NOT EXISTS mu_updates(
  uid INTEGER PRIMARY KEY,
  batch INTEGER NOT NULL,
  master INTEGER,
  dataset TEXT NOT NULL,
  object_id BLOB NOT NULL,
  kind INTEGER NOT NULL,
  flags INTEGER NOT NULL,
  class INTEGER NOT NULL,
  geometry_kind INTEGER NOT NULL,
  date REAL,
  user TEXT,
  history BLOB,
  after_class INTEGER, after_kind INTEGER, after_geometry BLOB, after_attributes BLOB,
  before_present INTEGER NOT NULL,
  before_oid INTEGER, before_class INTEGER, before_kind INTEGER,
  before_geometry BLOB, before_attributes BLOB, before_relations BLOB, before_bounds BLOB,
  dataset_bounds BLOB,
  created_dataset INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS mu_updates_by_dataset ON mu_updates(dataset, uid);
CREATE INDEX IF NOT EXISTS mu_updates_by_object ON mu_updates(object_id, uid);
CREATE TABLE IF NOT EXISTS mu_relations(uid INTEGER NOT NULL, parent_id BLOB NOT NULL, child_id BLOB NOT NULL,
  kind INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS mu_relations_by_uid ON mu_relations(uid);
CREATE TABLE IF NOT EXISTS mu_meta(key TEXT PRIMARY KEY, value INTEGER);
CREATE TABLE IF NOT EXISTS mu_log(at REAL, dataset TEXT, text TEXT);
)SQL");
}

// Asks the SQLite catalogue, so a reader can find out whether updates may exist without creating
// tables in the file.
bool hasTables(store::Connection& c)
{
    auto s = c.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'mu_updates'");
    return s.step();
}

std::optional<ObjectRow> loadObject(store::Connection& c, const ObjectId& id)
{
    // The inner join means that an object whose dsid has no datasets row is reported as absent,
    // just like an unknown id.
    auto s = c.prepare(
        "SELECT o.oid, o.dsid, o.class, o.kind, o.min_lon, o.min_lat, o.max_lon, o.max_lat, o.geometry, o.attributes,"
        " d.name FROM objects o JOIN datasets d ON d.dsid = o.dsid WHERE o.id = ?");
    s.bindBlob(1, id.bytes.data(), 16);
    if (!s.step()) return std::nullopt;
    ObjectRow r;
    r.oid = s.integer(0);
    r.id = id;
    r.dsid = s.integer(1);
    r.classCode = static_cast<std::int32_t>(s.integer(2));
    r.kind = static_cast<std::int32_t>(s.integer(3));
    r.bounds = {{static_cast<EngineUnits>(s.integer(4)), static_cast<EngineUnits>(s.integer(5))},
                {static_cast<EngineUnits>(s.integer(6)), static_cast<EngineUnits>(s.integer(7))}};
    // Geometry and attributes are copied into strings, because column data read from SQLite does
    // not outlive the statement.
    r.geometry = std::string(s.blob(8));
    r.attributes = std::string(s.blob(9));
    r.datasetName = s.text(10);
    return r;
}

// Returns relations on either side of the object, named by object ids and not by oids, so they can
// be put back after a row was inserted again under another oid. Call it before deleteObject(),
// which removes these rows.
std::vector<RelationRow> loadRelations(store::Connection& c, std::int64_t oid)
{
    std::vector<RelationRow> rows;
    auto s = c.prepare(
        "SELECT p.id, ch.id, r.kind FROM relations r JOIN objects p ON p.oid = r.parent JOIN objects ch ON ch.oid = "
        "r.child WHERE r.parent = ?1 OR r.child = ?1");
    s.bind(1, oid);
    while (s.step())
        rows.push_back({idFromBlob(s.blob(0)), idFromBlob(s.blob(1)), static_cast<std::int32_t>(s.integer(2))});
    return rows;
}

namespace {

// True when the packed index of the object's dataset already gives this
// box for it (an object of the import restored or put back as it was):
// then the R*Tree stays without it, as the import left it.
bool packedIndexHolds(store::Connection& c, const ObjectRow& r, std::int64_t oid)
{
    if (!store::hasDatasetBoxes(c)) return false;
    auto s = c.prepare("SELECT boxes FROM dataset_boxes WHERE dsid = ?");
    s.bind(1, r.dsid);
    PackedBoxIndex index;
    // A missing row, an index that does not decode or a different box all give false, and the
    // callers then write an R*Tree entry. The answer depends on the oid as well as the box, so a
    // restored object needs its former oid to match.
    return s.step() && index.decode(s.blob(0)) && index.holds(oid, r.bounds);
}

}  // namespace

// The oid argument decides the row number; r.oid is not looked at. A positive value puts the
// object back under that number, while zero or less binds NULL and lets SQLite assign one.
// Relations are not written here: insertRelations() has to follow once both ends exist.
std::int64_t insertObject(store::Connection& c, const ObjectRow& r, std::int64_t oid)
{
    auto s = c.prepare(
        "INSERT INTO objects(oid, id, dsid, class, kind, min_lon, min_lat, max_lon, max_lat, geometry, attributes)"
        " VALUES(?,?,?,?,?,?,?,?,?,?,?)");
    if (oid > 0)
        s.bind(1, oid);
    else
        s.bindNull(1);
    s.bindBlob(2, r.id.bytes.data(), 16)
        .bind(3, r.dsid)
        .bind(4, std::int64_t{r.classCode})
        .bind(5, std::int64_t{r.kind});
    s.bind(6, std::int64_t{r.bounds.min.lon}).bind(7, std::int64_t{r.bounds.min.lat});
    s.bind(8, std::int64_t{r.bounds.max.lon}).bind(9, std::int64_t{r.bounds.max.lat});
    s.bindBlob(10, r.geometry.data(), r.geometry.size()).bindBlob(11, r.attributes.data(), r.attributes.size());
    s.step();
    // Read before the box is inserted, since that second insert can change the connection's last
    // row id.
    const std::int64_t newOid = c.lastInsertId();
    // An object without geometry gets no box, so a spatial search does not find it by meaningless
    // bounds.
    if (r.kind != static_cast<std::int32_t>(GeometryKind::None) && !packedIndexHolds(c, r, newOid)) {
        // The R*Tree wants min/max pairs per axis (min_lon, max_lon, min_lat, max_lat), unlike the
        // corner order of the objects table.
        auto box = c.prepare("INSERT INTO object_boxes(oid, min_lon, max_lon, min_lat, max_lat) VALUES(?,?,?,?,?)");
        box.bind(1, newOid).bind(2, std::int64_t{r.bounds.min.lon}).bind(3, std::int64_t{r.bounds.max.lon});
        box.bind(4, std::int64_t{r.bounds.min.lat}).bind(5, std::int64_t{r.bounds.max.lat});
        box.step();
    }
    return newOid;
}

void deleteObject(store::Connection& c, std::int64_t oid)
{
    // The rows that refer to the oid go first and the object itself last. The dataset's packed
    // index is left alone, and an unknown oid simply deletes nothing.
    for (const char* sql : {"DELETE FROM relations WHERE parent = ?1 OR child = ?1",
                            "DELETE FROM object_boxes WHERE oid = ?1", "DELETE FROM objects WHERE oid = ?1"}) {
        auto s = c.prepare(sql);
        s.bind(1, oid);
        s.step();
    }
}

// Updates the row in place, so the oid stays the same and existing relations remain valid. The
// object's id and dataset are not written, even if they differ in r.
void rewriteObject(store::Connection& c, const ObjectRow& r)
{
    auto s = c.prepare(
        "UPDATE objects SET class=?, kind=?, min_lon=?, min_lat=?, max_lon=?, max_lat=?, geometry=?, attributes=?"
        " WHERE oid=?");
    s.bind(1, std::int64_t{r.classCode}).bind(2, std::int64_t{r.kind});
    s.bind(3, std::int64_t{r.bounds.min.lon}).bind(4, std::int64_t{r.bounds.min.lat});
    s.bind(5, std::int64_t{r.bounds.max.lon}).bind(6, std::int64_t{r.bounds.max.lat});
    s.bindBlob(7, r.geometry.data(), r.geometry.size()).bindBlob(8, r.attributes.data(), r.attributes.size());
    s.bind(9, r.oid);
    s.step();
    // The old box is always removed first. If an imported object was moved and is now put back,
    // the move left an R*Tree box; it goes here, and as the packed index holds the original box
    // again, none is inserted.
    auto del = c.prepare("DELETE FROM object_boxes WHERE oid = ?");
    del.bind(1, r.oid);
    del.step();
    if (r.kind != static_cast<std::int32_t>(GeometryKind::None) && !packedIndexHolds(c, r, r.oid)) {
        auto box = c.prepare("INSERT INTO object_boxes(oid, min_lon, max_lon, min_lat, max_lat) VALUES(?,?,?,?,?)");
        box.bind(1, r.oid).bind(2, std::int64_t{r.bounds.min.lon}).bind(3, std::int64_t{r.bounds.max.lon});
        box.bind(4, std::int64_t{r.bounds.min.lat}).bind(5, std::int64_t{r.bounds.max.lat});
        box.step();
    }
}

void insertRelations(store::Connection& c, const std::vector<RelationRow>& rows)
{
    auto find = c.prepare("SELECT oid FROM objects WHERE id = ?");
    // Only parent and child are compared, so a pair already related keeps its present kind and
    // repeating a row adds no duplicate.
    auto ins = c.prepare(
        "INSERT INTO relations(parent, child, kind) SELECT ?1, ?2, ?3 WHERE NOT EXISTS ("
        "SELECT 1 FROM relations WHERE parent = ?1 AND child = ?2)");
    for (const auto& r : rows) {
        // Zero stands for "not found". A relation with either end missing is skipped without an
        // error, so objects must be inserted before their relations.
        std::int64_t oids[2] = {0, 0};
        const ObjectId* ids[2] = {&r.parent, &r.child};
        for (int k = 0; k < 2; ++k) {
            find.reset();
            find.bindBlob(1, ids[k]->bytes.data(), 16);
            if (find.step()) oids[k] = find.integer(0);
        }
        // Ends the lookup before the insert runs, so no read stays open on the objects table.
        find.reset();
        if (!oids[0] || !oids[1]) continue;
        ins.reset();
        ins.bind(1, oids[0]).bind(2, oids[1]).bind(3, std::int64_t{r.kind});
        ins.step();
    }
}

// Removes the pair whatever its kind. The ids are resolved through the objects table, so this must
// run while both objects exist; for a missing one the subquery is NULL and nothing matches.
void deleteRelations(store::Connection& c, const std::vector<RelationRow>& rows)
{
    auto del = c.prepare(
        "DELETE FROM relations WHERE parent = (SELECT oid FROM objects WHERE id = ?1) AND child = (SELECT oid FROM "
        "objects WHERE id = ?2)");
    for (const auto& r : rows) {
        del.reset();
        del.bindBlob(1, r.parent.bytes.data(), 16).bindBlob(2, r.child.bytes.data(), 16);
        del.step();
    }
}

// bounds may be null when only the dsid is wanted, and is left untouched when the name is unknown.
std::optional<std::int64_t> datasetId(store::Connection& c, const std::string& name, GeoRect* bounds)
{
    auto s = c.prepare("SELECT dsid, min_lon, min_lat, max_lon, max_lat FROM datasets WHERE name = ?");
    s.bind(1, name);
    if (!s.step()) return std::nullopt;
    if (bounds)
        *bounds = {{static_cast<EngineUnits>(s.integer(1)), static_cast<EngineUnits>(s.integer(2))},
                   {static_cast<EngineUnits>(s.integer(3)), static_cast<EngineUnits>(s.integer(4))}};
    return s.integer(0);
}

// Replaces the stored rectangle outright; a caller that wants to enlarge it must pass the union.
void setDatasetBounds(store::Connection& c, std::int64_t dsid, const GeoRect& b)
{
    auto s = c.prepare("UPDATE datasets SET min_lon=?, min_lat=?, max_lon=?, max_lat=? WHERE dsid=?");
    s.bind(1, std::int64_t{b.min.lon}).bind(2, std::int64_t{b.min.lat}).bind(3, std::int64_t{b.max.lon});
    s.bind(4, std::int64_t{b.max.lat}).bind(5, dsid);
    s.step();
}

std::string encodeRect(const GeoRect& r)
{
    std::string out;
    // Four 32-bit values in the order min lon, min lat, max lon, max lat: 16 bytes, the order
    // decodeRect() expects.
    for (std::int32_t v : {r.min.lon, r.min.lat, r.max.lon, r.max.lat}) put(out, v);
    return out;
}

std::optional<GeoRect> decodeRect(std::string_view in)
{
    std::int32_t v[4];
    for (auto& x : v)
        if (!get(in, x)) return std::nullopt;
    return GeoRect{{v[0], v[1]}, {v[2], v[3]}};
}

// Inserts without looking for an existing row; datasetId() with the same name tells whether there
// is one.
std::int64_t createScaleIndependentDataset(store::Connection& c, const GeoRect& bounds)
{
    auto s = c.prepare(
        "INSERT INTO datasets(name, file_name, expp, intu, edition, update_number, update_date, issue_date,"
        " product_spec, agency, comment, hdat, vdat, sdat, cscl, duni, huni, puni, coun, comf, somf, scale, level,"
        " not_usable, cancel_state, mixed_scale, source_kind, min_lon, min_lat, max_lon, max_lat, coverage,"
        " imported_at) VALUES(?, '', 0, 0, '', '', '', '', '', 0, 'Scale independent DataSet', 2, 0, 0, 0, 1, 1, 1,"
        " 1, 10000000, 10, ?, 0, 0, 0, 0, 2, ?, ?, ?, ?, NULL, '')");
    // The scale is the largest unsigned 32-bit number, 4294967295, bound as 64 bits so that it is
    // stored positive and not as -1.
    s.bind(1, std::string_view(kScaleIndependentDataset)).bind(2, std::int64_t{0xFFFFFFFF});
    s.bind(3, std::int64_t{bounds.min.lon}).bind(4, std::int64_t{bounds.min.lat});
    s.bind(5, std::int64_t{bounds.max.lon}).bind(6, std::int64_t{bounds.max.lat});
    s.step();
    return c.lastInsertId();
}

// Removes only the record of the update and its relation list. The objects table is not touched,
// so the before image is lost and the change can no longer be undone from it.
void forgetUpdate(store::Connection& c, std::int64_t uid)
{
    for (const char* sql : {"DELETE FROM mu_relations WHERE uid = ?", "DELETE FROM mu_updates WHERE uid = ?"}) {
        auto s = c.prepare(sql);
        s.bind(1, uid);
        s.step();
    }
}

}  // namespace chartengine::manual_updates
