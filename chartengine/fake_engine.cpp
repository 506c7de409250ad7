/*
 * Keeps datasets and their objects in memory and answers database, query and iterator calls from
 * them. Readers work on snapshots: the entry list is copied under the mutex and walked without it,
 * while the objects themselves are shared between the copies. Operations that can be made to fail
 * ask takeFailure before doing their lookup and return its result when a failure is pending. The
 * database has to live in a shared_ptr, because the queries, datasets and iterators it hands out
 * keep it alive, while its objects refer back to it weakly.
 */
#include "chartengine/fake_engine.h"

#include "chartengine/dictionary.h"
#include "chartengine/geometry_ops.h"

#include <algorithm>

namespace chartengine {

namespace {

// Holds its own copy of the entry, so objects added to the database later do not show up here. The
// objects already in it are shared, so changes to those do.
class FakeDataSet final : public IGeoDataSet {
public:
    FakeDataSet(std::shared_ptr<FakeGeoDatabase> db, FakeGeoDatabase::Entry entry)
        : db_(std::move(db)), entry_(std::move(entry))
    {}
    ObjectId key() const override { return entry_.info.key; }
    std::string name() const override { return entry_.info.name; }
    HRESULT info(DatasetInfo& out) const override
    {
        out = entry_.info;
        return S_OK;
    }
    GeoDatabasePtr database() const override { return db_; }
    ObjectEnumPtr objects() const override
    {
        std::vector<GeoObjectPtr> items(entry_.objects.begin(), entry_.objects.end());
        return std::make_shared<VectorEnumerator<GeoObjectPtr>>(std::move(items));
    }

private:
    std::shared_ptr<FakeGeoDatabase> db_;
    FakeGeoDatabase::Entry entry_;
};

// Collects its results in run() from the entries that pick chooses. Until then objects() is empty,
// though datasets() can already answer.
class FakeQuery final : public QueryBase {
public:
    explicit FakeQuery(std::shared_ptr<FakeGeoDatabase> db) : db_(std::move(db)) {}
    GeoDatabasePtr database() const override { return db_; }
    HRESULT run() override
    {
        // Clearing comes before the injected failure, so a failed run leaves no results of an
        // earlier run behind.
        close();
        HRESULT injected = S_OK;
        if (db_->takeFailure(FakeGeoDatabase::Operation::Run, injected)) return injected;
        // The snapshot needs a name: the pointers from pick refer to its entries and must stay
        // valid through the loop.
        const auto all = db_->snapshot();
        for (const auto* e : pick(all, [](const FakeGeoDatabase::Entry& x) -> const DatasetInfo& { return x.info; })) {
            datasets_.push_back(std::make_shared<FakeDataSet>(db_, *e));
            for (const auto& o : e->objects) {
                if (hasArea()) {
                    // With an area set, an object without geometry has no box to test and is left
                    // out; without an area it can still be taken.
                    if (o->shape.kind == GeometryKind::None) continue;
                    bool meets = false;
                    // The area may be split into several rectangles, and meeting one of them is
                    // enough.
                    for (const auto& r : splitAtMeridian(area())) meets = meets || geo::rectsIntersect(o->bounds(), r);
                    if (!meets) continue;
                }
                if (leftOutByMinimumScale(*o)) continue;
                // The filter sees only objects that passed the area and scale tests; with no
                // filter, those are all taken.
                const FilterAnswer answer = filter() ? filter()->answer(*o) : FilterAnswer::Take;
                if (answer == FilterAnswer::Stop) {
                    // Stopping keeps what was gathered so far, without the object that caused it,
                    // and marks the query as run so that datasets() returns the partial list.
                    ran_ = true;
                    return E_ABORT;
                }
                if (answer == FilterAnswer::Take) objects_.push_back(o);
            }
        }
        ran_ = true;
        return S_OK;
    }
    void close() override
    {
        datasets_.clear();
        objects_.clear();
        ran_ = false;
    }
    DataSetEnumPtr datasets() override
    {
        // Before a run the datasets are picked afresh on each call and not stored, and a failure
        // injected for Run is not consumed.
        if (!ran_) {
            const auto all = db_->snapshot();
            std::vector<GeoDataSetPtr> out;
            for (const auto* e :
                 pick(all, [](const FakeGeoDatabase::Entry& x) -> const DatasetInfo& { return x.info; }))
                out.push_back(std::make_shared<FakeDataSet>(db_, *e));
            return std::make_shared<VectorEnumerator<GeoDataSetPtr>>(std::move(out));
        }
        return std::make_shared<VectorEnumerator<GeoDataSetPtr>>(datasets_);
    }
    ObjectEnumPtr objects() override { return std::make_shared<VectorEnumerator<GeoObjectPtr>>(objects_); }

private:
    std::shared_ptr<FakeGeoDatabase> db_;
    bool ran_ = false;
    std::vector<GeoDataSetPtr> datasets_;
    std::vector<GeoObjectPtr> objects_;
};

class FakeIterator final : public DataSetIteratorBase {
public:
    explicit FakeIterator(std::shared_ptr<FakeGeoDatabase> db) : db_(std::move(db)) {}

protected:
    std::vector<DatasetInfo> allDatasets() override
    {
        std::vector<DatasetInfo> out;
        for (const auto& e : db_->snapshot()) out.push_back(e.info);
        return out;
    }

private:
    std::shared_ptr<FakeGeoDatabase> db_;
};

}  // namespace

HRESULT FakeGeoObject::dataset(GeoDataSetPtr& out) const
{
    // Goes through the owner's dataset call, so a failure injected for that operation shows up
    // here too. Once the database is gone the answer is E_FAIL.
    auto db = owner.lock();
    if (!db) return E_FAIL;
    return db->dataset(ObjectId::forDataset(objectId.datasetName()), out);
}

std::shared_ptr<FakeGeoDatabase> FakeGeoDatabase::create(const std::string& name)
{
    // The private constructor rules out make_shared, so the object is created here and wrapped at
    // once, as shared_from_this needs.
    return std::shared_ptr<FakeGeoDatabase>(new FakeGeoDatabase(name));
}

void FakeGeoDatabase::addDataset(const std::string& name, DatasetInfo info)
{
    std::lock_guard lock(mutex_);
    info.name = name;
    info.key = ObjectId::forDataset(name);
    if (info.fileName.empty()) info.fileName = name + ".000";
    if (info.scale == 0) info.scale = info.compilationScale;
    // A second dataset of the same name is stored too, but lookups by name or key find the first
    // one added.
    entries_.push_back({std::move(info), {}});
}

std::shared_ptr<FakeGeoObject> FakeGeoDatabase::addObject(const std::string& dataset, std::int32_t classCode,
                                                          Geometry geometry, AttributeList attributes)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.info.name == dataset; });
    // The dataset must have been added earlier; otherwise null comes back and no feature number is
    // used up.
    if (it == entries_.end()) return nullptr;
    auto o = std::make_shared<FakeGeoObject>();
    o->objectId = ObjectId::fromLongName(550, nextFeature_++, 1, dataset);
    o->cls = classCode;
    o->shape = std::move(geometry);
    o->attrs = std::move(attributes);
    // The database owns the object through entries_, so a strong pointer back would form a cycle
    // and neither would be freed.
    o->owner = weak_from_this();
    if (o->shape.kind != GeometryKind::None) {
        const GeoRect b = o->shape.bounds();
        // Has to be worked out before the object is appended below. The first shape replaces the
        // bounds the dataset was added with, and later ones widen them: latitudes 10 to 20 and
        // then 15 to 30 give 10 to 30.
        const bool first = std::none_of(it->objects.begin(), it->objects.end(),
                                        [](const auto& x) { return x->shape.kind != GeometryKind::None; });
        it->info.bounds = first
            ? b
            : GeoRect{{std::min(it->info.bounds.min.lon, b.min.lon), std::min(it->info.bounds.min.lat, b.min.lat)},
                      {std::max(it->info.bounds.max.lon, b.max.lon), std::max(it->info.bounds.max.lat, b.max.lat)}};
    }
    it->objects.push_back(o);
    return o;
}

void FakeGeoDatabase::relate(const ObjectId& parent, const ObjectId& child, RelationKind kind)
{
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
        for (auto& o : e.objects) {
            // Both ends get a link, marked true on the parent's side and false on the child's. An
            // id that matches no object is passed over without an error.
            if (o->objectId == parent) o->links.push_back({child, kind, true});
            if (o->objectId == child) o->links.push_back({parent, kind, false});
        }
    }
}

void FakeGeoDatabase::failNext(Operation op, HRESULT result, int times)
{
    std::lock_guard lock(mutex_);
    // Replaces a failure still pending for the same operation instead of queuing behind it.
    failures_[op] = {result, times};
}

bool FakeGeoDatabase::takeFailure(Operation op, HRESULT& result)
{
    std::lock_guard lock(mutex_);
    auto it = failures_.find(op);
    if (it == failures_.end() || it->second.second <= 0) return false;
    result = it->second.first;
    // With times = 2 the count goes 2, 1, 0 and the entry is erased, so the third call proceeds
    // normally.
    if (--it->second.second == 0) failures_.erase(it);
    return true;
}

std::vector<FakeGeoDatabase::Entry> FakeGeoDatabase::snapshot() const
{
    std::lock_guard lock(mutex_);
    // Returned by value so that callers can loop without holding mutex_, which is not recursive; a
    // query's filter may then call back into the database.
    return entries_;
}

Geometry FakeGeoDatabase::point(double lat, double lon)
{
    Geometry g;
    g.kind = GeometryKind::Point;
    g.points.push_back(core::geoPointFromDegrees(lat, lon));
    return g;
}

Geometry FakeGeoDatabase::line(std::initializer_list<std::pair<double, double>> latLon)
{
    Geometry g;
    g.kind = GeometryKind::Line;
    // One part starting at point 0; area() builds on this and adds its face start.
    g.partStarts.push_back(0);
    for (const auto& [lat, lon] : latLon) g.points.push_back(core::geoPointFromDegrees(lat, lon));
    return g;
}

Geometry FakeGeoDatabase::area(std::initializer_list<std::pair<double, double>> latLon)
{
    Geometry g = line(latLon);
    g.kind = GeometryKind::Area;
    g.faceStarts.push_back(0);
    // Closes the ring: three distinct corners become four points, while a list that already ends
    // where it began stays as it is.
    if (!g.points.empty() && g.points.front() != g.points.back()) g.points.push_back(g.points.front());
    return g;
}

HRESULT FakeGeoDatabase::open(const std::string& chartSetName)
{
    HRESULT injected = S_OK;
    if (takeFailure(Operation::Open, injected)) return injected;
    // An empty name keeps the current one.
    if (!chartSetName.empty()) name_ = chartSetName;
    return S_OK;
}

HRESULT FakeGeoDatabase::dataset(const ObjectId& key, GeoDataSetPtr& out)
{
    HRESULT injected = S_OK;
    if (takeFailure(Operation::Dataset, injected)) return injected;
    for (const auto& e : snapshot()) {
        if (e.info.key == key) {
            out = std::make_shared<FakeDataSet>(shared_from_this(), e);
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT FakeGeoDatabase::datasetInfo(const ObjectId& key, DatasetInfo& out)
{
    HRESULT injected = S_OK;
    if (takeFailure(Operation::DatasetInfo, injected)) return injected;
    for (const auto& e : snapshot()) {
        // Only the dataset name is compared here, while dataset() compares the whole key.
        if (e.info.name == key.datasetName()) {
            out = e.info;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT FakeGeoDatabase::object(const ObjectId& id, GeoObjectPtr& out)
{
    HRESULT injected = S_OK;
    if (takeFailure(Operation::Object, injected)) return injected;
    for (const auto& e : snapshot()) {
        for (const auto& o : e.objects) {
            if (o->objectId == id) {
                out = o;
                return S_OK;
            }
        }
    }
    return E_INVALIDARG;
}

HRESULT FakeGeoDatabase::newQuery(GeoQueryPtr& out)
{
    HRESULT injected = S_OK;
    // takeFailure locks mutex_ itself, so it has to run before the lock below. A call that fails
    // here is not counted in queriesMade_.
    if (takeFailure(Operation::NewQuery, injected)) return injected;
    {
        std::lock_guard lock(mutex_);
        ++queriesMade_;
    }
    out = std::make_shared<FakeQuery>(shared_from_this());
    return S_OK;
}

HRESULT FakeGeoDatabase::datasetIterator(DataSetIteratorPtr& out)
{
    out = std::make_shared<FakeIterator>(shared_from_this());
    return S_OK;
}

HRESULT FakeGeoDatabase::levelDescriptions(std::vector<LevelDescription>& out)
{
    out = levels_;
    // S_FALSE still passes a SUCCEEDED test, so a caller that needs levels has to compare with
    // S_OK or look at the list.
    return levels_.empty() ? S_FALSE : S_OK;
}

HRESULT FakeGeoDatabase::property(int id, std::uint32_t& value) const
{
    auto it = properties_.find(id);
    if (it == properties_.end()) return E_INVALIDARG;
    value = it->second;
    return S_OK;
}

DictionaryPtr FakeGeoDatabase::dictionary() const
{
    // The shared dictionary is const and the returned pointer is not, hence the cast. The result
    // is null when the tables cannot be found.
    return std::const_pointer_cast<S57Dictionary>(S57Dictionary::shared());
}

std::vector<ObjectId> FakeGeoDatabase::datasetKeys()
{
    std::vector<ObjectId> keys;
    for (const auto& e : snapshot()) keys.push_back(e.info.key);
    // Sorted by name, whereas the snapshot keeps the order of adding.
    std::sort(keys.begin(), keys.end(),
              [](const ObjectId& a, const ObjectId& b) { return a.datasetName() < b.datasetName(); });
    return keys;
}

HRESULT FakeChartSetEnum::count(std::int32_t& out) const
{
    out = static_cast<std::int32_t>(names_.size());
    return S_OK;
}

HRESULT FakeChartSetEnum::name(std::int32_t index, std::string& out) const
{
    // An index of -1 asks for the current set; if current_ is itself out of range, the check below
    // rejects it.
    if (index == -1) index = current_;
    if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) return E_INVALIDARG;
    out = names_[static_cast<std::size_t>(index)];
    return S_OK;
}

HRESULT FakeChartSetEnum::currentIndex(std::int32_t& out) const
{
    if (current_ < 0 || static_cast<std::size_t>(current_) >= names_.size()) return E_FAIL;
    out = current_;
    return S_OK;
}

}  // namespace chartengine
