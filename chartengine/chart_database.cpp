#include "chartengine/chart_database.h"

#include "chartengine/box_index.h"
#include "chartengine/dictionary.h"
#include "chartengine/geometry_ops.h"
#include "chartengine/projection.h"
#include "chartengine/query_base.h"
#include "chartengine/store.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>

namespace chartengine {

namespace {

constexpr const char* kObjectColumns =
    "o.oid, o.id, o.dsid, o.class, o.kind, o.min_lon, o.min_lat, o.max_lon, o.max_lat, o.geometry, o.attributes";

struct DatasetRow {
    std::int64_t dsid = 0;
    DatasetInfo info;
};

}  // namespace

// An object as read from the chart set, shared by every object handed out
// for it and kept by its connection's cache: geometry and attributes are
// decoded once, on first use, from the blobs of its row.
struct ObjectRecord {
    explicit ObjectRecord(const store::Statement& s)
    {
        oid = s.integer(0);
        const auto idBlob = s.blob(1);
        if (idBlob.size() == 16) std::copy(idBlob.begin(), idBlob.end(), id.bytes.begin());
        dsid = s.integer(2);
        classCode = static_cast<std::int32_t>(s.integer(3));
        kind = static_cast<GeometryKind>(s.integer(4));
        bounds = {{static_cast<EngineUnits>(s.integer(5)), static_cast<EngineUnits>(s.integer(6))},
                  {static_cast<EngineUnits>(s.integer(7)), static_cast<EngineUnits>(s.integer(8))}};
        geometryBlob_ = s.blob(9);
        attributeBlob_ = s.blob(10);
        // Blob and decoded forms, the northings (as many bytes as the
        // points), and the record itself.
        bytes = 3 * geometryBlob_.size() + 2 * attributeBlob_.size() + 320;
    }

    const Geometry& geometry() const
    {
        decodeOnce(geometryState_, [this] {
            if (!store::decodeGeometry(geometryBlob_, geometry_)) geometry_ = Geometry{};
            std::string().swap(geometryBlob_);
        });
        return geometry_;
    }
    std::span<const double> northings() const
    {
        decodeOnce(northingsState_, [this] {
            const Geometry& g = geometry();
            northings_.resize(g.points.size());
            for (std::size_t i = 0; i < g.points.size(); ++i)
                northings_[i] = MercatorProjection::northingOf(g.points[i].lat);
        });
        return northings_;
    }
    const AttributeList& attributes() const
    {
        decodeOnce(attributesState_, [this] {
            if (!store::decodeAttributes(attributeBlob_, attributes_)) attributes_.clear();
            std::string().swap(attributeBlob_);
        });
        return attributes_;
    }

    // Its minimum scale (minimumScaleOf), worked out once.  Like
    // `handedOut`, for the thread of the connection that read the record
    // only (its queries), never for the threads its objects go to.
    double minimumScale() const
    {
        if (minimumScale_ < 0) minimumScale_ = minimumScaleOf(attributes());
        return minimumScale_;
    }

    std::int64_t oid = 0;
    ObjectId id;
    std::int64_t dsid = 0;
    std::int32_t classCode = 0;
    GeometryKind kind = GeometryKind::None;
    GeoRect bounds;
    std::size_t bytes = 0;
    mutable std::uint64_t lastUse = 0;  // the connection's read serial (cache order)
    // The object last handed out for the record, while anyone holds it:
    // every read hands out that same object again.
    mutable std::weak_ptr<IGeoObject> handedOut;

private:
    // Runs `decode` once; other threads asking meanwhile wait for it.
    // State: 0 not decoded, 1 decoding, 2 done.
    template <class F>
    static void decodeOnce(std::atomic<int>& state, F decode)
    {
        if (state.load(std::memory_order_acquire) == 2) return;
        int expected = 0;
        if (state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            decode();
            state.store(2, std::memory_order_release);
            return;
        }
        while (state.load(std::memory_order_acquire) != 2) std::this_thread::yield();
    }

    mutable std::string geometryBlob_;
    mutable std::string attributeBlob_;
    mutable std::atomic<int> geometryState_{0};
    mutable std::atomic<int> attributesState_{0};
    mutable std::atomic<int> northingsState_{0};
    mutable Geometry geometry_;
    mutable AttributeList attributes_;
    mutable std::vector<double> northings_;
    mutable double minimumScale_ = -1;
};
using RecordPtr = std::shared_ptr<const ObjectRecord>;

// The answer of a query with an area, as its connection keeps it for the
// next query asking the same: the records found in the area (those left
// out by the minimum-scale filter left out, the caller's filter not yet
// run), in delivery order, each with its dataset's place in `dsids`.  It
// holds for the same area, datasets and minimum-scale filter while the
// chart set is unchanged.
struct KeptAnswer {
    GeoRect area;
    std::vector<std::int64_t> dsids;  // the datasets read, in their order
    std::uint32_t minimumScaleFilter = 0;
    std::int64_t dataVersion = -1;
    std::vector<std::pair<std::size_t, RecordPtr>> records;
    std::size_t bytes = 0;  // the records' estimate
};
using KeptAnswerPtr = std::shared_ptr<const KeptAnswer>;

// One reading connection with its cached dataset records and objects.
struct ThreadConnection {
    explicit ThreadConnection(const std::string& path)
        : conn(path, store::Connection::Mode::ReadOnly),
          version(conn.prepare("PRAGMA data_version")),
          byId(conn.prepare(std::string("SELECT ") + kObjectColumns + " FROM objects o WHERE o.id = ?")),
          byOid(conn.prepare(std::string("SELECT ") + kObjectColumns + " FROM objects o WHERE o.oid = ?")),
          boxes(conn.prepare("SELECT oid FROM object_boxes"
                             " WHERE max_lon >= ?1 AND min_lon <= ?2 AND max_lat >= ?3 AND min_lat <= ?4")),
          byDataset(conn.prepare(std::string("SELECT ") + kObjectColumns +
                                 " FROM objects o WHERE o.dsid = ? ORDER BY o.oid")),
          relations(conn.prepare(
              "SELECT o.id, r.kind, 1 FROM relations r JOIN objects o ON o.oid = r.child WHERE r.parent = ?1 "
              "UNION ALL SELECT o.id, r.kind, 0 FROM relations r JOIN objects o ON o.oid = r.parent WHERE r.child = "
              "?1"))
    {
        store::checkSchema(conn);
    }

    void refresh()
    {
        version.reset();
        const std::int64_t v = version.step() ? version.integer(0) : -1;
        version.reset();
        if (loaded && v == dataVersion) return;
        clearObjects();
        loadDatasets();
        dataVersion = v;
        loaded = true;
    }

    void loadDatasets();

    // The oids of objects whose boxes touch `area`, from the R*Tree and
    // from the packed indexes of the datasets `rows` (those the caller
    // reads): each oid once, each checked against its row.
    void boxSearch(const GeoRect& area, const std::vector<DatasetRow>& rows, std::vector<RecordPtr>& out);

    const DatasetRow* byDsid(std::int64_t dsid) const
    {
        auto it = indexByDsid.find(dsid);
        return it == indexByDsid.end() ? nullptr : &datasets[it->second];
    }
    const DatasetRow* byName(const std::string& name) const
    {
        auto it = indexByName.find(name);
        return it == indexByName.end() ? nullptr : &datasets[it->second];
    }

    // The record of the object on the current row of `s` (columns
    // kObjectColumns): the cached one when there is one.
    RecordPtr record(const store::Statement& s)
    {
        const std::int64_t oid = s.integer(0);
        if (objectCacheLimit > 0) {
            auto it = objects.find(oid);
            if (it != objects.end()) {
                touch(*it->second);
                return it->second;
            }
        }
        auto r = std::make_shared<ObjectRecord>(s);
        remember(r);
        return r;
    }
    // The record of an object by oid (null when there is none).
    RecordPtr record(std::int64_t oid)
    {
        if (objectCacheLimit > 0) {
            auto it = objects.find(oid);
            if (it != objects.end()) {
                touch(*it->second);
                return it->second;
            }
        }
        byOid.reset();
        byOid.bind(1, oid);
        RecordPtr r;
        if (byOid.step()) {
            auto made = std::make_shared<ObjectRecord>(byOid);
            remember(made);
            r = std::move(made);
        }
        byOid.reset();
        return r;
    }
    // Starts a read: the records it touches are the newest.
    void beginRead() { ++readSerial; }
    // Ends a read: the cache shrinks to three quarters of its limit when it
    // grew past it, dropping the records read longest ago (never those of
    // this read).
    void endRead()
    {
        if (cachedBytes <= objectCacheLimit) return;
        std::vector<std::pair<std::uint64_t, std::int64_t>> byAge;
        byAge.reserve(objects.size());
        for (const auto& [oid, r] : objects)
            if (r->lastUse != readSerial) byAge.emplace_back(r->lastUse, oid);
        std::sort(byAge.begin(), byAge.end());
        const std::size_t target = objectCacheLimit / 4 * 3;
        for (const auto& [age, oid] : byAge) {
            if (cachedBytes <= target) break;
            auto it = objects.find(oid);
            cachedBytes -= it->second->bytes;
            objects.erase(it);
        }
    }
    void clearObjects()
    {
        objects.clear();
        cachedBytes = 0;
        keptAnswers.clear();
    }

    // The kept answer of a query with this area, these datasets (in this
    // order) and this minimum-scale filter, when there is one: its records
    // count as read by this read.
    KeptAnswerPtr keptAnswer(const GeoRect& area, const std::vector<DatasetRow>& rows, std::uint32_t minimumScale)
    {
        for (auto it = keptAnswers.begin(); it != keptAnswers.end(); ++it) {
            const KeptAnswer& a = **it;
            if (a.area != area || a.minimumScaleFilter != minimumScale || a.dataVersion != dataVersion ||
                a.dsids.size() != rows.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; same && i < rows.size(); ++i) same = a.dsids[i] == rows[i].dsid;
            if (!same) continue;
            std::rotate(keptAnswers.begin(), it, it + 1);
            for (const auto& found : a.records) touch(*found.second);
            return keptAnswers.front();
        }
        return nullptr;
    }
    // Keeps an answer, the newest first: at most kKeptAnswers of them,
    // together no larger than the object cache's limit.
    void keepAnswer(KeptAnswerPtr answer)
    {
        if (answer->bytes > objectCacheLimit) return;
        keptAnswers.insert(keptAnswers.begin(), std::move(answer));
        std::size_t bytes = 0, n = 0;
        while (n < keptAnswers.size() && n < kKeptAnswers && bytes + keptAnswers[n]->bytes <= objectCacheLimit)
            bytes += keptAnswers[n++]->bytes;
        keptAnswers.resize(n);
    }
    void setObjectCacheLimit(std::size_t bytes)
    {
        objectCacheLimit = bytes;
        if (bytes == 0) clearObjects();
    }

    store::Connection conn;
    store::Statement version;
    store::Statement byId;
    store::Statement byOid;
    store::Statement boxes;
    // Packed dataset indexes (absent in chart sets written before them):
    // each one's bounds, and the indexes read so far.
    std::optional<store::Statement> packedBoxes;
    std::optional<store::Statement> datasetBoxScan;
    std::unordered_map<std::int64_t, GeoRect> packedBounds;
    struct CachedIndex {
        std::shared_ptr<const PackedBoxIndex> index;  // null: damaged, the rows stand in
        std::uint64_t lastUse = 0;
    };
    std::unordered_map<std::int64_t, CachedIndex> packedIndexes;
    std::size_t packedIndexBytes = 0;
    // Indexes read longest ago are dropped beyond this (about 24 bytes an object).
    static constexpr std::size_t kPackedIndexCacheBytes = std::size_t{32} << 20;
    store::Statement byDataset;
    store::Statement relations;
    bool loaded = false;
    std::int64_t dataVersion = -1;
    std::vector<DatasetRow> datasets;
    std::unordered_map<std::int64_t, std::size_t> indexByDsid;
    std::unordered_map<std::string, std::size_t> indexByName;
    // Objects read, by oid, while the chart set is unchanged (data_version).
    std::unordered_map<std::int64_t, std::shared_ptr<ObjectRecord>> objects;
    std::size_t cachedBytes = 0;
    std::size_t objectCacheLimit = ChartSetDatabase::kDefaultObjectCacheBytes;
    std::uint64_t readSerial = 0;
    // The answers of the last queries with an area, the newest first.
    static constexpr std::size_t kKeptAnswers = 4;
    std::vector<KeptAnswerPtr> keptAnswers;

private:
    void touch(const ObjectRecord& r) { r.lastUse = readSerial; }
    void remember(const std::shared_ptr<ObjectRecord>& r)
    {
        r->lastUse = readSerial;
        if (objectCacheLimit == 0) return;
        auto& slot = objects[r->oid];
        if (slot) cachedBytes -= slot->bytes;
        cachedBytes += r->bytes;
        slot = r;
    }
};

void ThreadConnection::loadDatasets()
{
    datasets.clear();
    indexByDsid.clear();
    indexByName.clear();
    packedBounds.clear();
    packedIndexes.clear();
    packedIndexBytes = 0;
    if (store::hasDatasetBoxes(conn)) {
        if (!packedBoxes) {
            packedBoxes.emplace(conn.prepare("SELECT boxes FROM dataset_boxes WHERE dsid = ?"));
            datasetBoxScan.emplace(
                conn.prepare("SELECT oid FROM objects WHERE dsid = ?1 AND kind != 0 AND max_lon >= ?2 AND min_lon <= "
                             "?3 AND max_lat >= ?4 AND min_lat <= ?5"));
        }
        auto b = conn.prepare("SELECT dsid, min_lon, min_lat, max_lon, max_lat FROM dataset_boxes");
        while (b.step())
            packedBounds[b.integer(0)] = {
                {static_cast<EngineUnits>(b.integer(1)), static_cast<EngineUnits>(b.integer(2))},
                {static_cast<EngineUnits>(b.integer(3)), static_cast<EngineUnits>(b.integer(4))}};
    }
    auto s = conn.prepare(
        "SELECT dsid, name, file_name, expp, intu, edition, update_number, update_date, issue_date, product_spec,"
        " agency, comment, hdat, vdat, sdat, cscl, duni, huni, puni, coun, comf, somf, scale, level, not_usable,"
        " cancel_state, mixed_scale, source_kind, min_lon, min_lat, max_lon, max_lat, coverage"
        " FROM datasets ORDER BY name");
    while (s.step()) {
        DatasetRow row;
        row.dsid = s.integer(0);
        auto& i = row.info;
        i.name = s.text(1);
        i.key = ObjectId::forDataset(i.name);
        i.fileName = s.text(2);
        i.exchangePurpose = static_cast<std::int32_t>(s.integer(3));
        i.intendedUsage = static_cast<std::int32_t>(s.integer(4));
        i.edition = s.text(5);
        i.updateNumber = s.text(6);
        i.updateDate = s.text(7);
        i.issueDate = s.text(8);
        i.productSpec = s.text(9);
        i.producingAgency = static_cast<std::int32_t>(s.integer(10));
        i.comment = s.text(11);
        i.horizontalDatum = static_cast<std::int32_t>(s.integer(12));
        i.verticalDatum = static_cast<std::int32_t>(s.integer(13));
        i.soundingDatum = static_cast<std::int32_t>(s.integer(14));
        i.compilationScale = static_cast<std::uint32_t>(s.integer(15));
        i.depthUnits = static_cast<std::int32_t>(s.integer(16));
        i.heightUnits = static_cast<std::int32_t>(s.integer(17));
        i.positionUnits = static_cast<std::int32_t>(s.integer(18));
        i.coordinateUnits = static_cast<std::int32_t>(s.integer(19));
        i.coordinateFactor = static_cast<std::int32_t>(s.integer(20));
        i.soundingFactor = static_cast<std::int32_t>(s.integer(21));
        i.scale = static_cast<std::uint32_t>(s.integer(22));
        i.level = static_cast<std::int32_t>(s.integer(23));
        i.notUsable = static_cast<std::uint32_t>(s.integer(24));
        i.cancelState = static_cast<std::uint32_t>(s.integer(25));
        i.mixedScaleWord = static_cast<std::uint32_t>(s.integer(26));
        i.sourceKind = static_cast<std::uint32_t>(s.integer(27));
        i.bounds = {{static_cast<EngineUnits>(s.integer(28)), static_cast<EngineUnits>(s.integer(29))},
                    {static_cast<EngineUnits>(s.integer(30)), static_cast<EngineUnits>(s.integer(31))}};
        store::decodeCoverage(s.blob(32), i.coverage);
        indexByDsid[row.dsid] = datasets.size();
        indexByName[i.name] = datasets.size();
        datasets.push_back(std::move(row));
    }
}

void ThreadConnection::boxSearch(const GeoRect& area, const std::vector<DatasetRow>& rows, std::vector<RecordPtr>& out)
{
    std::vector<std::int64_t> fromTree;
    boxes.reset();
    boxes.bind(1, std::int64_t{area.min.lon}).bind(2, std::int64_t{area.max.lon});
    boxes.bind(3, std::int64_t{area.min.lat}).bind(4, std::int64_t{area.max.lat});
    while (boxes.step()) fromTree.push_back(boxes.integer(0));
    boxes.reset();
    for (const std::int64_t oid : fromTree) out.push_back(record(oid));
    if (packedBounds.empty()) return;

    // A packed index holds the boxes of its import; an object changed since
    // then has its box in the R*Tree as well, or no row any more: every
    // oid of a packed index is checked against its row.
    std::sort(fromTree.begin(), fromTree.end());
    std::vector<std::int64_t> found;
    for (const auto& row : rows) {
        const auto bounds = packedBounds.find(row.dsid);
        if (bounds == packedBounds.end() || !boxesTouch(bounds->second, area)) continue;
        auto cached = packedIndexes.find(row.dsid);
        if (cached == packedIndexes.end()) {
            auto& st = *packedBoxes;
            st.reset();
            st.bind(1, row.dsid);
            auto index = std::make_shared<PackedBoxIndex>();
            // A damaged index is left out: the dataset's rows stand in.
            const bool ok = st.step() && index->decode(st.blob(0));
            st.reset();
            if (ok) packedIndexBytes += index->size() * sizeof(IndexedBox);
            cached = packedIndexes.emplace(row.dsid, CachedIndex{ok ? std::move(index) : nullptr, 0}).first;
        }
        cached->second.lastUse = readSerial;
        const std::shared_ptr<const PackedBoxIndex> index = cached->second.index;
        found.clear();
        if (index) {
            index->search(area, found);
        } else {
            auto& st = *datasetBoxScan;
            st.reset();
            st.bind(1, row.dsid).bind(2, std::int64_t{area.min.lon}).bind(3, std::int64_t{area.max.lon});
            st.bind(4, std::int64_t{area.min.lat}).bind(5, std::int64_t{area.max.lat});
            while (st.step()) found.push_back(st.integer(0));
            st.reset();
        }
        for (const std::int64_t oid : found) {
            if (std::binary_search(fromTree.begin(), fromTree.end(), oid)) continue;
            RecordPtr r = record(oid);
            if (r && r->dsid == row.dsid && r->kind != GeometryKind::None && boxesTouch(r->bounds, area))
                out.push_back(std::move(r));
        }
    }
    if (packedIndexBytes > kPackedIndexCacheBytes) {
        for (auto it = packedIndexes.begin(); it != packedIndexes.end();) {
            if (it->second.lastUse == readSerial) {
                ++it;
                continue;
            }
            if (it->second.index) packedIndexBytes -= it->second.index->size() * sizeof(IndexedBox);
            it = packedIndexes.erase(it);
        }
    }
}

// One read of objects: a read transaction, so that every statement of it
// sees the same state of the chart set, checked against the object cache
// first (a commit between the connection's last check and the read's start
// empties the cache).  Inside a transaction already open the read joins it.
class ObjectRead {
public:
    explicit ObjectRead(ThreadConnection& c) : c_(c)
    {
        if (sqlite3_get_autocommit(c_.conn.handle()) != 0) {
            c_.conn.exec("BEGIN");
            own_ = true;
        }
        try {
            c_.refresh();
        } catch (const store::Error&) {
            if (own_) sqlite3_exec(c_.conn.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        c_.beginRead();
    }
    ~ObjectRead()
    {
        c_.endRead();
        // Ending a read transaction writes nothing; a failure leaves the
        // connection as it was.
        if (own_) sqlite3_exec(c_.conn.handle(), "COMMIT", nullptr, nullptr, nullptr);
    }
    ObjectRead(const ObjectRead&) = delete;
    ObjectRead& operator=(const ObjectRead&) = delete;

private:
    ThreadConnection& c_;
    bool own_ = false;
};

// The connections of one database, by thread.  A thread's connection is
// closed by that thread when it ends (ThreadExit below), or with the table.
struct ConnectionTable {
    std::mutex mutex;
    std::map<std::thread::id, std::shared_ptr<ThreadConnection>> byThread;
};

// Per thread: the tables that hold a connection of this thread.
struct ThreadExit {
    std::vector<std::weak_ptr<ConnectionTable>> tables;
    ~ThreadExit()
    {
        const auto self = std::this_thread::get_id();
        for (auto& weak : tables) {
            if (auto table = weak.lock()) {
                std::shared_ptr<ThreadConnection> last;
                {
                    std::lock_guard lock(table->mutex);
                    auto it = table->byThread.find(self);
                    if (it == table->byThread.end()) continue;
                    last = std::move(it->second);
                    table->byThread.erase(it);
                }
                // `last` closes here, outside the lock, on its own thread.
            }
        }
    }
};
thread_local ThreadExit threadExit;

struct ChartSetDatabase::Impl {
    ChartLibrary library;
    std::string name;
    std::string path;
    mutable std::mutex mutex;  // name and path
    std::shared_ptr<ConnectionTable> table = std::make_shared<ConnectionTable>();
    std::atomic<std::size_t> cacheLimit{kDefaultObjectCacheBytes};

    // The calling thread's connection, refreshed; throws store::Error.  The
    // caller holds it for the length of its call, so a reopen elsewhere
    // never closes it under its feet.
    std::shared_ptr<ThreadConnection> connection()
    {
        std::string file;
        std::shared_ptr<ConnectionTable> t;
        {
            std::lock_guard lock(mutex);
            if (path.empty()) throw store::Error("database not open");
            file = path;
            t = table;
        }
        std::shared_ptr<ThreadConnection> c;
        bool added = false;
        {
            std::lock_guard lock(t->mutex);
            auto& slot = t->byThread[std::this_thread::get_id()];
            if (!slot) {
                slot = std::make_shared<ThreadConnection>(file);
                added = true;
            }
            c = slot;
        }
        if (added) threadExit.tables.push_back(t);
        c->refresh();
        const std::size_t limit = cacheLimit.load(std::memory_order_relaxed);
        if (c->objectCacheLimit != limit) c->setObjectCacheLimit(limit);
        return c;
    }
};

// ---- objects ----

namespace {

// An object handed out: its record and the database it came from.
class SqlObject final : public IGeoObject {
public:
    SqlObject(std::shared_ptr<ChartSetDatabase> db, RecordPtr record) : db_(std::move(db)), r_(std::move(record)) {}

    HRESULT dataset(GeoDataSetPtr& out) const override;
    ObjectId id() const override { return r_->id; }
    std::int32_t classCode() const override { return r_->classCode; }
    GeometryKind geometryKind() const override { return r_->kind; }
    GeoRect bounds() const override { return r_->bounds; }
    const Geometry& geometry() const override { return r_->geometry(); }
    const AttributeList& attributes() const override { return r_->attributes(); }
    std::vector<Relation> relations() const override;
    std::span<const double> mercatorNorthings() const override { return r_->northings(); }
    std::int64_t dsid() const { return r_->dsid; }
    std::int64_t oid() const { return r_->oid; }

private:
    std::shared_ptr<ChartSetDatabase> db_;
    RecordPtr r_;
};

// The object for a record of the calling thread's connection: the one
// handed out last while anyone holds it, else a new one.
GeoObjectPtr handOut(const std::shared_ptr<ChartSetDatabase>& db, const RecordPtr& r)
{
    if (GeoObjectPtr held = r->handedOut.lock()) return held;
    GeoObjectPtr made = std::make_shared<SqlObject>(db, r);
    r->handedOut = made;
    return made;
}

class SqlDataSet final : public IGeoDataSet {
public:
    SqlDataSet(std::shared_ptr<ChartSetDatabase> db, std::int64_t dsid, DatasetInfo info)
        : db_(std::move(db)), dsid_(dsid), info_(std::move(info))
    {}
    ObjectId key() const override { return info_.key; }
    std::string name() const override { return info_.name; }
    HRESULT info(DatasetInfo& out) const override
    {
        out = info_;
        return S_OK;
    }
    GeoDatabasePtr database() const override { return db_; }
    ObjectEnumPtr objects() const override
    {
        std::vector<GeoObjectPtr> items;
        try {
            auto c = db_->impl().connection();
            ObjectRead read(*c);
            auto& s = c->byDataset;
            s.reset();
            s.bind(1, dsid_);
            while (s.step()) items.push_back(handOut(db_, c->record(s)));
            s.reset();
        } catch (const store::Error&) {
            items.clear();
        }
        return std::make_shared<VectorEnumerator<GeoObjectPtr>>(std::move(items));
    }

private:
    std::shared_ptr<ChartSetDatabase> db_;
    std::int64_t dsid_;
    DatasetInfo info_;
};

HRESULT SqlObject::dataset(GeoDataSetPtr& out) const
{
    try {
        auto c = db_->impl().connection();
        const DatasetRow* row = c->byDsid(r_->dsid);
        if (!row) return E_FAIL;
        out = std::make_shared<SqlDataSet>(db_, row->dsid, row->info);
        return S_OK;
    } catch (const store::Error&) {
        return E_FAIL;
    }
}

std::vector<Relation> SqlObject::relations() const
{
    std::vector<Relation> out;
    try {
        auto c = db_->impl().connection();
        auto& s = c->relations;
        s.reset();
        s.bind(1, r_->oid);
        while (s.step()) {
            Relation r;
            const auto b = s.blob(0);
            if (b.size() == 16) std::copy(b.begin(), b.end(), r.other.bytes.begin());
            r.kind = static_cast<RelationKind>(s.integer(1));
            r.otherIsChild = s.integer(2) != 0;
            out.push_back(r);
        }
        s.reset();
    } catch (const store::Error&) {
        out.clear();
    }
    return out;
}

// ---- queries ----

class SqlQuery final : public QueryBase {
public:
    explicit SqlQuery(std::shared_ptr<ChartSetDatabase> db) : db_(std::move(db)) {}

    GeoDatabasePtr database() const override { return db_; }
    HRESULT run() override;
    void close() override
    {
        datasets_.clear();
        objects_.clear();
        ran_ = false;
    }
    DataSetEnumPtr datasets() override
    {
        if (!ran_) selectOnly();
        return std::make_shared<VectorEnumerator<GeoDataSetPtr>>(datasets_);
    }
    ObjectEnumPtr objects() override { return std::make_shared<VectorEnumerator<GeoObjectPtr>>(objects_); }

private:
    std::vector<const DatasetRow*> select(ThreadConnection& c) const
    {
        return pick(c.datasets, [](const DatasetRow& r) -> const DatasetInfo& { return r.info; });
    }

    void selectOnly()
    {
        datasets_.clear();
        try {
            auto c = db_->impl().connection();
            for (const auto* r : select(*c)) datasets_.push_back(std::make_shared<SqlDataSet>(db_, r->dsid, r->info));
        } catch (const store::Error&) {
            datasets_.clear();
        }
    }

    std::shared_ptr<ChartSetDatabase> db_;
    bool ran_ = false;
    std::vector<GeoDataSetPtr> datasets_;
    std::vector<GeoObjectPtr> objects_;
};

HRESULT SqlQuery::run()
{
    close();
    try {
        auto c = db_->impl().connection();
        // What the query finds before the caller's filter: an answer kept by
        // the connection, or read now (and kept when it has an area).
        KeptAnswerPtr kept;
        std::vector<std::pair<std::size_t, RecordPtr>> read;
        {
            ObjectRead transaction(*c);
            // Copies: a filter may read through this thread's connection,
            // which may reload the dataset records meanwhile.
            std::vector<DatasetRow> rows;
            for (const auto* r : select(*c)) rows.push_back(*r);
            for (const auto& row : rows) datasets_.push_back(std::make_shared<SqlDataSet>(db_, row.dsid, row.info));
            if (!rows.empty() && hasArea()) kept = c->keptAnswer(area(), rows, minimumScaleFilter());
            if (!rows.empty() && !kept) {
                std::unordered_map<std::int64_t, std::size_t> slot;
                for (std::size_t i = 0; i < rows.size(); ++i) slot[rows[i].dsid] = i;
                const bool byMinimumScale = minimumScaleFilter() != 0;
                // Records come by dataset mostly: the last one's place first.
                std::int64_t lastDsid = rows.front().dsid;
                std::size_t lastSlot = 0;
                auto take = [&](RecordPtr r) {
                    if (!r || (byMinimumScale && leftOutByMinimumScale(r->classCode, r->minimumScale()))) return;
                    if (r->dsid != lastDsid) {
                        auto it = slot.find(r->dsid);
                        if (it == slot.end()) return;
                        lastDsid = r->dsid;
                        lastSlot = it->second;
                    }
                    read.emplace_back(lastSlot, std::move(r));
                };
                if (hasArea()) {
                    std::vector<RecordPtr> records;
                    for (const auto& r : splitAtMeridian(area())) c->boxSearch(r, rows, records);
                    read.reserve(records.size());
                    for (auto& r : records) take(std::move(r));
                } else {
                    for (const auto& row : rows) {
                        auto& s = c->byDataset;
                        s.reset();
                        s.bind(1, row.dsid);
                        while (s.step()) take(c->record(s));
                        s.reset();
                    }
                }
                // Dataset order, storage order inside a dataset: their keys
                // sorted beside the records (each oid lies a step away), one
                // number each (the dataset's place above the oid) where they
                // fit in one.
                struct Key {
                    std::uint64_t order;  // dataset << kOidBits | oid
                    std::size_t at;       // in read
                };
                constexpr int kOidBits = 47;
                bool fit = rows.size() < (std::size_t{1} << (63 - kOidBits));
                std::vector<Key> keys(read.size());
                for (std::size_t i = 0; i < read.size(); ++i) {
                    const std::int64_t oid = read[i].second->oid;
                    fit = fit && oid >= 0 && oid < (std::int64_t{1} << kOidBits);
                    keys[i] = {(std::uint64_t(read[i].first) << kOidBits) |
                                   (std::uint64_t(oid) & ((std::uint64_t{1} << kOidBits) - 1)),
                               i};
                }
                if (fit) {
                    std::sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) { return x.order < y.order; });
                } else {
                    std::sort(keys.begin(), keys.end(), [&](const Key& x, const Key& y) {
                        const auto& a = read[x.at];
                        const auto& b = read[y.at];
                        return a.first != b.first ? a.first < b.first : a.second->oid < b.second->oid;
                    });
                }
                std::vector<std::pair<std::size_t, RecordPtr>> ordered;
                ordered.reserve(read.size());
                for (const Key& key : keys) ordered.push_back(std::move(read[key.at]));
                read = std::move(ordered);
                if (hasArea()) {
                    auto answer = std::make_shared<KeptAnswer>();
                    answer->area = area();
                    for (const auto& row : rows) answer->dsids.push_back(row.dsid);
                    answer->minimumScaleFilter = minimumScaleFilter();
                    answer->dataVersion = c->dataVersion;
                    for (const auto& found : read) answer->bytes += found.second->bytes;
                    answer->records = std::move(read);
                    kept = answer;
                    c->keepAnswer(std::move(answer));
                }
            }
        }
        // The objects are all read before any filter runs, so that a filter
        // may query this database (through the same statements) itself.
        const auto& found = kept ? kept->records : read;
        objects_.reserve(found.size());
        for (const auto& item : found) {
            GeoObjectPtr object = handOut(db_, item.second);
            const FilterAnswer answer = filter() ? filter()->answer(*object) : FilterAnswer::Take;
            if (answer == FilterAnswer::Stop) {
                ran_ = true;
                return E_ABORT;
            }
            if (answer == FilterAnswer::Take) objects_.push_back(std::move(object));
        }
        ran_ = true;
        return S_OK;
    } catch (const store::Error&) {
        close();
        return E_FAIL;
    }
}

class SqlDataSetIterator final : public DataSetIteratorBase {
public:
    explicit SqlDataSetIterator(std::shared_ptr<ChartSetDatabase> db) : db_(std::move(db)) {}

protected:
    std::vector<DatasetInfo> allDatasets() override
    {
        std::vector<DatasetInfo> out;
        try {
            auto c = db_->impl().connection();
            for (const auto& r : c->datasets) out.push_back(r.info);
        } catch (const store::Error&) {
            out.clear();
        }
        return out;
    }

private:
    std::shared_ptr<ChartSetDatabase> db_;
};

}  // namespace

// ---- database ----

ChartSetDatabase::ChartSetDatabase(ChartLibrary library) : impl_(std::make_unique<Impl>())
{
    impl_->library = std::move(library);
}

ChartSetDatabase::~ChartSetDatabase() = default;

std::shared_ptr<ChartSetDatabase> ChartSetDatabase::create(ChartLibrary library)
{
    return std::shared_ptr<ChartSetDatabase>(new ChartSetDatabase(std::move(library)));
}

TopicId ChartSetDatabase::s57Topic()
{
    static const TopicId topic = *ObjectId::fromGuidText("{6B1D2C40-57E1-4E0C-9A53-3F57C4A7E001}");
    return topic;
}

TopicId ChartSetDatabase::topicId() const { return s57Topic(); }

std::size_t ChartSetDatabase::openConnections() const
{
    std::shared_ptr<ConnectionTable> t;
    {
        std::lock_guard lock(impl_->mutex);
        t = impl_->table;
    }
    std::lock_guard lock(t->mutex);
    return t->byThread.size();
}

HRESULT ChartSetDatabase::open(const std::string& chartSetName)
{
    const std::string name = chartSetName.empty() ? impl_->library.defaultChartSet : chartSetName;
    if (!isValidChartSetName(name)) return E_INVALIDARG;
    const std::string path = impl_->library.chartSetFile(name);
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return E_NO_DATABASE;
    try {
        store::Connection probe(path, store::Connection::Mode::ReadOnly);
        store::checkSchema(probe);
    } catch (const store::Error&) {
        return E_FAIL;
    }
    std::lock_guard lock(impl_->mutex);
    impl_->table = std::make_shared<ConnectionTable>();  // connections in use stay alive with their users
    impl_->name = name;
    impl_->path = path;
    return S_OK;
}

HRESULT ChartSetDatabase::dataset(const ObjectId& key, GeoDataSetPtr& out)
{
    try {
        auto c = impl_->connection();
        const DatasetRow* row = c->byName(key.datasetName());
        if (!row || !key.isDatasetId()) return E_INVALIDARG;
        out = std::make_shared<SqlDataSet>(shared_from_this(), row->dsid, row->info);
        return S_OK;
    } catch (const store::Error&) {
        return E_FAIL;
    }
}

HRESULT ChartSetDatabase::datasetInfo(const ObjectId& key, DatasetInfo& out)
{
    try {
        auto c = impl_->connection();
        const DatasetRow* row = c->byName(key.datasetName());
        if (!row) return E_INVALIDARG;
        out = row->info;
        return S_OK;
    } catch (const store::Error&) {
        return E_FAIL;
    }
}

HRESULT ChartSetDatabase::object(const ObjectId& id, GeoObjectPtr& out)
{
    try {
        auto c = impl_->connection();
        ObjectRead read(*c);
        auto& s = c->byId;
        s.reset();
        s.bindBlob(1, id.bytes.data(), id.bytes.size());
        if (!s.step()) {
            s.reset();
            return E_INVALIDARG;
        }
        out = handOut(shared_from_this(), c->record(s));
        s.reset();
        return S_OK;
    } catch (const store::Error&) {
        return E_FAIL;
    }
}

HRESULT ChartSetDatabase::newQuery(GeoQueryPtr& out)
{
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->path.empty()) return E_NO_DATABASE;
    }
    out = std::make_shared<SqlQuery>(shared_from_this());
    return S_OK;
}

HRESULT ChartSetDatabase::datasetIterator(DataSetIteratorPtr& out)
{
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->path.empty()) return E_NO_DATABASE;
    }
    out = std::make_shared<SqlDataSetIterator>(shared_from_this());
    return S_OK;
}

HRESULT ChartSetDatabase::levelDescriptions(std::vector<LevelDescription>& out)
{
    out.clear();
    for (const auto& band : kScaleBands) out.push_back({band.levelCode, band.upper, band.lower});
    return S_OK;
}

void ChartSetDatabase::setObjectCacheLimit(std::size_t bytes) { impl_->cacheLimit = bytes; }

std::size_t ChartSetDatabase::objectCacheLimit() const { return impl_->cacheLimit; }

std::size_t ChartSetDatabase::cachedObjects()
{
    try {
        return impl_->connection()->objects.size();
    } catch (const store::Error&) {
        return 0;
    }
}

std::string ChartSetDatabase::name() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->name;
}

HRESULT ChartSetDatabase::property(int id, std::uint32_t& value) const
{
    if (id != kPropertyIndependentOrder) return E_INVALIDARG;
    value = 0;  // S-57 chart sets interleave with each other by level
    return S_OK;
}

DictionaryPtr ChartSetDatabase::dictionary() const
{
    return std::const_pointer_cast<S57Dictionary>(S57Dictionary::shared());
}

std::vector<ObjectId> ChartSetDatabase::datasetKeys()
{
    std::vector<ObjectId> keys;
    try {
        auto c = impl_->connection();
        for (const auto& r : c->datasets) keys.push_back(r.info.key);
    } catch (const store::Error&) {
        keys.clear();
    }
    return keys;
}

}  // namespace chartengine
