/*
 * Keeps the mariner's own changes to chart objects in a chart set's database. Changes wait in
 * memory in the engine until commit writes them in one transaction, with the state each one
 * replaced, so that reject can put it back later. The first change of a commit is the master of
 * the others, and new object numbers come from a counter kept in mu_meta. The functions in
 * manual_updates work straight on a connection: they list the updates, forget those of a dataset,
 * or replay them over newly imported data, where a changed official value wins over the mariner's.
 */
#include "chartengine/manual_updates.h"

#include "chartengine/dictionary.h"
#include "chartengine/manual_updates_store.h"
#include "chartengine/packed_metrics.h"
#include "chartengine/query_base.h"
#include "chartengine/store.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace chartengine {

namespace mu = manual_updates;

namespace {

// Guards stepHook, which one thread may replace while another is inside commit or reject.
std::mutex hookMutex;
std::function<void(int)> stepHook;

// Reports progress to the hook from inside an open transaction. commit sends 1 after BEGIN, one
// number after each written change and a last one before COMMIT, so two changes give 1, 2, 3, 4.
// reject sends a number before each undo and one before COMMIT. A store::Error thrown by the hook
// rolls the whole transaction back.
void step(int n)
{
    // The hook is copied under the lock and called after its release. Called with the lock held, a
    // hook that itself calls setManualUpdateStepHook would deadlock, since the mutex is not
    // recursive.
    std::function<void(int)> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = stepHook;
    }
    if (hook) hook(n);
}

std::uint32_t flagsOf(UpdateKind kind)
{
    switch (kind) {
    case UpdateKind::Add: return kUpdateAdded;
    case UpdateKind::Delete: return kUpdateDeleted;
    case UpdateKind::ModifyAttributes: return kUpdateModified;
    case UpdateKind::ModifyMetrics: return kUpdateMoved;
    }
    // Reached only when the kind holds a value outside the enumeration, for instance one cast from
    // an integer.
    return 0;
}

// Smallest rectangle around both. Longitudes 10 to 20 and 15 to 25 give 10 to 25. Only the first
// argument may be the default rectangle, which stands for "no extent yet" and is skipped;
// otherwise its zero corner would be drawn into the result. The second must be a real extent.
GeoRect unite(const GeoRect& a, const GeoRect& b)
{
    if (a == GeoRect{}) return b;
    return {{std::min(a.min.lon, b.min.lon), std::min(a.min.lat, b.min.lat)},
            {std::max(a.max.lon, b.max.lon), std::max(a.max.lat, b.max.lat)}};
}

// Packs the row's uid into the feature number of a long name under kUpdateIdAgency. reject reads
// it back with featureNumber and datasetName, so the two places must keep the same layout. The
// number has 32 bits, which limits the uids that survive the round trip.
ObjectId updateId(std::int64_t uid, const std::string& dataset)
{
    return ObjectId::fromLongName(kUpdateIdAgency, static_cast<std::uint32_t>(uid), 0, dataset);
}

// One change waiting for commit. For an add the dataset, class and id are worked out by
// applyObject; for the other kinds they are copied from the stored object, whatever class the
// caller passed.
struct Change {
    UpdateKind kind = UpdateKind::Add;
    ObjectId objectId;  // the new id of an add
    std::string dataset;
    std::int32_t classCode = -1;
    // The complete new list, not a difference: write stores it in place of the object's old
    // attributes, so an attribute missing here is removed from the object.
    AttributeList attributes;
    // Describes the update itself, such as its user and date. It goes into the mu_updates row and
    // never into the object.
    AttributeList history;
    // True only when drawable metrics were unpacked or the master's geometry was taken over. Adds
    // and metric changes are refused without it.
    bool hasGeometry = false;
    Geometry geometry;
};

// The history part of an update's attributes, with its date.
void splitAttributes(const AttributeList& in, AttributeList& object, AttributeList& history)
{
    // The code alone decides the side, and both lists keep the order of the input.
    for (const auto& a : in) (a.code > kFirstHistoryAttribute ? history : object).push_back(a);
}

// Gives the first string value stored under the code. An entry with the code but another value
// type is passed over, and an empty text comes back when nothing fits.
std::string textOf(const AttributeList& list, std::int32_t code)
{
    for (const auto& a : list)
        if (a.code == code)
            if (const auto* s = std::get_if<std::string>(&a.value)) return *s;
    return {};
}

// Holds one pending update at a time. The order of calls is applyObject for the master,
// applyObject for its components, relate between them, then commit or cancel. The id that
// applyObject returns for an add is not in the database before commit succeeds.
class ManualUpdateEngine final : public IManualUpdate {
public:
    // Uses two views of the same chart set: db_ answers questions about datasets and the
    // dictionary, while c_ is a separate read-write connection for the update tables and objects.
    // A store::Error from the opening or the schema steps leaves the constructor and is turned
    // into E_FAIL by attachManualUpdates.
    ManualUpdateEngine(GeoDatabasePtr db, const std::string& file)
        : db_(std::move(db)), c_(file, store::Connection::Mode::ReadWrite)
    {
        store::checkSchema(c_);
        mu::ensureSchema(c_);
    }

    HRESULT applyObject(const ObjectId* dataset, const ObjectId& objectId, UpdateKind kind, std::int32_t classCode,
                        const AttributeList& attributes, GeometryKind metricsKind,
                        const std::vector<std::uint8_t>* metrics, ObjectId& newId) override;
    HRESULT relate(const ObjectId* dataset, const ObjectId& master, const ObjectId& component) override;
    HRESULT commit(const ObjectId* dataset) override;
    void cancel() override
    {
        // The ids already handed out for pending adds lose their meaning here. Setting the counter
        // to 0 makes the next add read it from mu_meta again, so the cancelled numbers are given
        // out anew.
        changes_.clear();
        relations_.clear();
        nextFeature_ = 0;
    }
    HRESULT reject(std::int32_t kind, const ObjectId& dataset, const ObjectId* id) override;
    HRESULT updatedDatasets(std::vector<ObjectId>& out) override;
    HRESULT updates(const ObjectId& dataset, std::vector<ManualUpdateRecord>& out) override;
    std::uint32_t objectFlags(const ObjectId& id) override;
    HRESULT inspectorText(const ObjectId& id, std::string& out) override;
    HRESULT chooseDataset(const Geometry& geometry, ObjectId& dataset) override;
    GeoDatabasePtr database() const override { return db_; }
    DictionaryPtr dictionary() const override { return db_->dictionary(); }

private:
    void write(const Change& change, std::int64_t batch, std::int64_t master, std::int64_t& uid, bool& created);
    void undo(std::int64_t uid);

    GeoDatabasePtr db_;
    store::Connection c_;
    std::vector<Change> changes_;
    std::vector<mu::RelationRow> relations_;
    // Read from mu_meta at the first add and written back by commit only. With 7 stored, two adds
    // take 7 and 8, and commit stores 9.
    std::uint32_t nextFeature_ = 0;  // 0: not read yet
};

// Picks the dataset a new object belongs to from one position: the point itself, or the middle of
// the bounds for other kinds. Among the usable datasets that meet this position, the one
// datasetBefore puts first wins. With no match the result is the scale-independent dataset, so a
// geometry that has points always gets an answer.
HRESULT ManualUpdateEngine::chooseDataset(const Geometry& geometry, ObjectId& dataset)
{
    if (geometry.points.empty()) return E_INVALIDARG;
    // The sum is formed in 64 bits because two large coordinates can exceed 32: 1800000000 and
    // 1600000000 add up to 3400000000, and the middle 1700000000 fits again.
    const GeoPoint p = geometry.kind == GeometryKind::Point
        ? geometry.points[0]
        : GeoPoint{static_cast<EngineUnits>((std::int64_t{geometry.bounds().min.lon} + geometry.bounds().max.lon) / 2),
                   static_cast<EngineUnits>((std::int64_t{geometry.bounds().min.lat} + geometry.bounds().max.lat) / 2)};
    std::optional<DatasetInfo> best;
    for (const auto& key : db_->datasetKeys()) {
        DatasetInfo info;
        // The scale-independent dataset is left out of the contest because it is the fallback
        // below; a dataset whose information cannot be read is passed over rather than failing the
        // call.
        if (Failed(db_->datasetInfo(key, info)) || !info.usable() || info.name == kScaleIndependentDataset) continue;
        if (!datasetMeetsArea(info, GeoRect{p, p})) continue;
        if (!best || datasetBefore(info, *best)) best = std::move(info);
    }
    dataset = ObjectId::forDataset(best ? best->name : std::string(kScaleIndependentDataset));
    return S_OK;
}

// Checks one change and queues it; nothing is written here. An add needs a positive class code, a
// geometry and a dataset, each with its own fallback or refusal below. The other kinds need a
// stored object. newId stays null on each failure and the queue is left as it was, so the caller
// may correct the call and try again.
HRESULT ManualUpdateEngine::applyObject(const ObjectId* dataset, const ObjectId& objectId, UpdateKind kind,
                                        std::int32_t classCode, const AttributeList& attributes,
                                        GeometryKind metricsKind, const std::vector<std::uint8_t>* metrics,
                                        ObjectId& newId)
{
    newId = ObjectId{};
    if (kind < UpdateKind::Add || kind > UpdateKind::ModifyMetrics) return E_INVALIDARG;
    Change ch;
    ch.kind = kind;
    splitAttributes(attributes, ch.attributes, ch.history);
    if (metrics && !metrics->empty()) {
        Geometry g;
        const HRESULT hr = unpackMetrics(metrics->data(), metrics->size(), g);
        // Metrics that fail to unpack refuse the call. Metrics that unpack but are not drawable,
        // or have no points, are treated as if none had been passed.
        if (Failed(hr)) return E_INVALIDARG;
        const bool drawable =
            g.kind == GeometryKind::Point || g.kind == GeometryKind::Line || g.kind == GeometryKind::Area;
        if (hr == S_OK && drawable && !g.points.empty()) {
            // GeometryKind::None means the caller makes no claim about the kind; any other value
            // must agree with what the metrics hold.
            if (metricsKind != GeometryKind::None && metricsKind != g.kind) return E_INVALIDARG;
            ch.geometry = std::move(g);
            ch.hasGeometry = true;
        }
    }
    try {
        if (kind == UpdateKind::Add) {
            if (classCode <= 0) return E_INVALIDARG;
            if (!ch.hasGeometry) {
                // A component without metrics lies where its master lies.
                if (changes_.empty() || !changes_.front().hasGeometry) return E_INVALIDARG;
                ch.geometry = changes_.front().geometry;
                ch.hasGeometry = true;
            }
            std::string name;
            if (dataset && !dataset->isNull()) {
                if (!dataset->isDatasetId()) return E_INVALIDARG;
                name = dataset->datasetName();
                // The scale-independent dataset may be named before it exists, because write
                // creates it with its first object. Other datasets must already be stored.
                if (name != kScaleIndependentDataset && !mu::datasetId(c_, name)) return E_INVALIDARG;
            } else if (!changes_.empty()) {
                // Without a dataset of its own, a later add follows the first change, so that a
                // component lands in the same dataset as its master.
                name = changes_.front().dataset;
            } else {
                ObjectId chosen;
                if (Failed(chooseDataset(ch.geometry, chosen))) return E_INVALIDARG;
                name = chosen.datasetName();
            }
            if (nextFeature_ == 0) {
                auto s = c_.prepare("SELECT value FROM mu_meta WHERE key = 'next_feature'");
                // A database without the key starts at 1. The value 0 is replaced by 1 too, since
                // 0 in nextFeature_ means that the counter has not been read.
                nextFeature_ = s.step() ? static_cast<std::uint32_t>(s.integer(0)) : 1;
                if (nextFeature_ == 0) nextFeature_ = 1;
            }
            ch.dataset = name;
            ch.classCode = classCode;
            ch.objectId = ObjectId::fromLongName(kMarinerObjectAgency, nextFeature_++, 0, name);
        } else {
            // Looks in the database only, so an object added earlier in the same pending update
            // cannot be modified or deleted before that update is committed.
            const auto row = mu::loadObject(c_, objectId);
            if (!row) return E_INVALIDARG;
            if (dataset && !dataset->isNull() && dataset->datasetName() != row->datasetName) return E_INVALIDARG;
            if (kind == UpdateKind::ModifyMetrics && !ch.hasGeometry) return E_INVALIDARG;
            // commit writes all changes as one unit and reject follows each object's updates by
            // uid; two changes to one object must therefore be two separate commits.
            for (const auto& other : changes_)
                if (other.objectId == objectId) return E_INVALIDARG;  // one change per object and update
            ch.dataset = row->datasetName;
            ch.classCode = row->classCode;
            ch.objectId = objectId;
        }
    } catch (const store::Error&) {
        return E_FAIL;
    }
    newId = ch.objectId;
    changes_.push_back(std::move(ch));
    return S_OK;
}

// Queues a master and component link. Both ends must be changes of the update now pending, and
// they must differ, so relate comes after applyObject for both and before commit. Links to objects
// that are merely stored are refused.
HRESULT ManualUpdateEngine::relate(const ObjectId* /*dataset*/, const ObjectId& master, const ObjectId& component)
{
    auto pending = [&](const ObjectId& id) {
        return std::any_of(changes_.begin(), changes_.end(), [&](const Change& c) { return c.objectId == id; });
    };
    if (!pending(master) || !pending(component) || master == component) return E_INVALIDARG;
    relations_.push_back({master, component, static_cast<std::int32_t>(RelationKind::Slave)});
    return S_OK;
}

// Carries out one change inside commit's transaction and records it in mu_updates with both the
// new state and the state before it. The uid of the new row goes back to commit, which passes the
// first one as master of the rest. A store::Error thrown here makes commit roll back everything.
void ManualUpdateEngine::write(const Change& ch, std::int64_t batch, std::int64_t master, std::int64_t& uid,
                               bool& created)
{
    AttributeList history = ch.history;
    double date = mu::nowAsDays();
    bool dated = false;
    // A numeric date given by the caller is kept and also fills the date column. Otherwise the
    // current time is put at the front of the history, so the column and the history agree.
    for (const auto& a : history)
        if (a.code == kAttrUpdateDate)
            if (const auto v = numericValue(a.value)) {
                date = *v;
                dated = true;
            }
    if (!dated) history.insert(history.begin(), Attribute{kAttrUpdateDate, date});

    GeoRect dsBounds;
    // dsBounds receives the extent before this change. It is stored unwidened at the end of the
    // row, for undo to restore.
    auto dsid = mu::datasetId(c_, ch.dataset, &dsBounds);
    std::optional<mu::ObjectRow> before;
    std::vector<mu::RelationRow> beforeRelations;
    mu::ObjectRow after;
    if (ch.kind == UpdateKind::Add) {
        if (!dsid) {
            // applyObject found this dataset earlier, but it can disappear before commit, as
            // nothing is locked between the two calls.
            if (ch.dataset != kScaleIndependentDataset) throw store::Error("dataset " + ch.dataset + " is gone");
            dsid = mu::createScaleIndependentDataset(c_, ch.geometry.bounds());
            // The default rectangle together with the created flag tells undo that this update
            // made the dataset, which may then be removed once it is empty.
            dsBounds = GeoRect{};
            created = true;
        }
        after.id = ch.objectId;
        after.dsid = *dsid;
        after.classCode = ch.classCode;
    } else {
        before = mu::loadObject(c_, ch.objectId);
        if (!before) throw store::Error("object " + ch.objectId.guidText() + " is gone");
        // Starts from the stored object so that the parts this kind of change does not touch are
        // written back unchanged.
        after = *before;
        // Taken before deleteObject runs, since undo has to put these relations back along with
        // the object.
        if (ch.kind == UpdateKind::Delete) beforeRelations = mu::loadRelations(c_, before->oid);
    }
    if (ch.kind == UpdateKind::Add || ch.kind == UpdateKind::ModifyAttributes)
        after.attributes = store::encodeAttributes(ch.attributes);
    if (ch.kind == UpdateKind::Add || ch.kind == UpdateKind::ModifyMetrics) {
        after.kind = static_cast<std::int32_t>(ch.geometry.kind);
        after.bounds = ch.geometry.bounds();
        after.geometry = store::encodeGeometry(ch.geometry);
        // The extent only grows here. With a dataset of longitude 10 to 20, a point at 23 widens
        // it to 10 to 23; an object inside leaves it alone and saves the write.
        const GeoRect widened = unite(dsBounds, after.bounds);
        if (dsid && !(widened == dsBounds)) mu::setDatasetBounds(c_, *dsid, widened);
    }
    switch (ch.kind) {
    case UpdateKind::Add: after.oid = mu::insertObject(c_, after, 0); break;
    case UpdateKind::Delete: mu::deleteObject(c_, before->oid); break;
    default: mu::rewriteObject(c_, after); break;
    }

    auto s = c_.prepare(
        "INSERT INTO mu_updates(batch, master, dataset, object_id, kind, flags, class, geometry_kind, date, user,"
        " history, after_class, after_kind, after_geometry, after_attributes, before_present, before_oid,"
        " before_class, before_kind, before_geometry, before_attributes, before_relations, before_bounds,"
        " dataset_bounds, created_dataset) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // The running index must follow the column list of the INSERT exactly. Each branch below
    // therefore binds as many values as its alternative, with NULL standing in for what is absent.
    int k = 1;
    s.bind(k++, batch);
    if (master > 0)
        s.bind(k++, master);
    else
        s.bindNull(k++);
    s.bind(k++, ch.dataset);
    s.bindBlob(k++, ch.objectId.bytes.data(), 16);
    s.bind(k++, std::int64_t{static_cast<std::int32_t>(ch.kind)});
    s.bind(k++, std::int64_t{flagsOf(ch.kind)});
    s.bind(k++, std::int64_t{after.classCode});
    s.bind(k++, std::int64_t{after.kind});
    s.bind(k++, date);
    s.bind(k++, textOf(history, kAttrUpdateUser));
    const std::string historyBlob = store::encodeAttributes(history);
    s.bindBlob(k++, historyBlob.data(), historyBlob.size());
    s.bind(k++, std::int64_t{after.classCode});
    s.bind(k++, std::int64_t{after.kind});
    // NULL in after_geometry or after_attributes means that this update did not set that part.
    // reapply relies on it to tell an incomplete add from a usable one.
    if (ch.kind == UpdateKind::Add || ch.kind == UpdateKind::ModifyMetrics)
        s.bindBlob(k++, after.geometry.data(), after.geometry.size());
    else
        s.bindNull(k++);
    if (ch.kind == UpdateKind::Add || ch.kind == UpdateKind::ModifyAttributes)
        s.bindBlob(k++, after.attributes.data(), after.attributes.size());
    else
        s.bindNull(k++);
    s.bind(k++, std::int64_t{before ? 1 : 0});
    if (before) {
        s.bind(k++, before->oid);
        s.bind(k++, std::int64_t{before->classCode});
        s.bind(k++, std::int64_t{before->kind});
        s.bindBlob(k++, before->geometry.data(), before->geometry.size());
        s.bindBlob(k++, before->attributes.data(), before->attributes.size());
        const std::string rel = mu::encodeRelations(beforeRelations);
        s.bindBlob(k++, rel.data(), rel.size());
        const std::string bounds = mu::encodeRect(before->bounds);
        s.bindBlob(k++, bounds.data(), bounds.size());
    } else {
        // Covers the seven columns from before_oid to before_bounds, which an add leaves empty
        // because no object was there before.
        for (int i = 0; i < 7; ++i) s.bindNull(k++);
    }
    const std::string rect = mu::encodeRect(dsBounds);
    s.bindBlob(k++, rect.data(), rect.size());
    s.bind(k++, std::int64_t{created ? 1 : 0});
    s.step();
    uid = c_.lastInsertId();
}

// Writes the pending changes, their relations and the number counter in one transaction, so that
// either all of them are stored or none. Returns S_FALSE when nothing is pending.
HRESULT ManualUpdateEngine::commit(const ObjectId* /*dataset*/)
{
    std::vector<Change> changes;
    std::vector<mu::RelationRow> relations;
    // The queues are emptied before anything can fail. After E_FAIL the update is gone from memory
    // as well and must be built again with applyObject.
    changes.swap(changes_);
    relations.swap(relations_);
    const std::uint32_t nextFeature = nextFeature_;
    nextFeature_ = 0;
    if (changes.empty()) return S_FALSE;
    try {
        // IMMEDIATE takes SQLite's write lock at once, so no other connection can write between
        // reading the batch number and storing it. When this statement itself fails, no
        // transaction is open, and the outer catch returns without a ROLLBACK.
        c_.exec("BEGIN IMMEDIATE");
        try {
            step(1);
            // One more than the highest batch in use, or 1 for an empty table: with batches 1, 2
            // and 5 stored, the next is 6.
            auto b = c_.prepare("SELECT COALESCE(MAX(batch), 0) + 1 FROM mu_updates");
            const std::int64_t batch = b.step() ? b.integer(0) : 1;
            b = store::Statement();
            // Stays 0 for the first change, which write stores as a NULL master. Later changes
            // carry the first one's uid, and reject finds them through it.
            std::int64_t masterUid = 0;
            for (std::size_t i = 0; i < changes.size(); ++i) {
                std::int64_t uid = 0;
                bool created = false;
                write(changes[i], batch, masterUid, uid, created);
                if (i == 0) masterUid = uid;
                step(static_cast<int>(i) + 2);
            }
            // The objects exist by now, so the relations can be stored. They are also recorded in
            // mu_relations under the master's uid, which lets undo of the master remove them and
            // reapply add them again.
            mu::insertRelations(c_, relations);
            auto rel = c_.prepare("INSERT INTO mu_relations(uid, parent_id, child_id, kind) VALUES(?,?,?,?)");
            for (const auto& r : relations) {
                rel.reset();
                rel.bind(1, masterUid).bindBlob(2, r.parent.bytes.data(), 16).bindBlob(3, r.child.bytes.data(), 16);
                rel.bind(4, std::int64_t{r.kind});
                rel.step();
            }
            rel = store::Statement();
            // Zero means that the update held no add, and the stored counter is left alone.
            // Rolling back also restores the counter.
            if (nextFeature > 0) {
                auto m = c_.prepare("INSERT OR REPLACE INTO mu_meta(key, value) VALUES('next_feature', ?)");
                m.bind(1, std::int64_t{nextFeature});
                m.step();
            }
            step(static_cast<int>(changes.size()) + 2);
            c_.exec("COMMIT");
        } catch (const store::Error&) {
            c_.exec("ROLLBACK");
            return E_FAIL;
        }
    } catch (const store::Error&) {
        return E_FAIL;
    }
    return S_OK;
}

// Takes one update back and deletes its row. It must run inside reject's transaction and with the
// newest update first, because it restores the state recorded just before this one. A uid without
// a row does nothing.
void ManualUpdateEngine::undo(std::int64_t uid)
{
    auto s = c_.prepare(
        "SELECT kind, object_id, before_present, before_oid, before_class, before_kind, before_geometry,"
        " before_attributes, before_relations, dataset_bounds, created_dataset, dataset, before_bounds FROM mu_updates"
        " WHERE uid = ?");
    s.bind(1, uid);
    if (!s.step()) return;
    const auto kind = static_cast<UpdateKind>(s.integer(0));
    ObjectId id;
    const auto idBlob = s.blob(1);
    // Ids are stored as 16 raw bytes; a blob of another length leaves the id null.
    if (idBlob.size() == 16) std::copy(idBlob.begin(), idBlob.end(), id.bytes.begin());
    const bool hadBefore = s.integer(2) != 0;
    mu::ObjectRow before;
    before.id = id;
    before.oid = s.integer(3);
    before.classCode = static_cast<std::int32_t>(s.integer(4));
    before.kind = static_cast<std::int32_t>(s.integer(5));
    before.geometry = std::string(s.blob(6));
    before.attributes = std::string(s.blob(7));
    const auto beforeRelations = mu::decodeRelations(s.blob(8));
    const auto dsBounds = mu::decodeRect(s.blob(9));
    const bool createdDataset = s.integer(10) != 0;
    const std::string dataset = s.text(11);
    if (const auto b = mu::decodeRect(s.blob(12))) before.bounds = *b;
    // The statement is released once its values are copied, so no read stays open on mu_updates
    // while the rows are changed below.
    s = store::Statement();

    // Relations this update added.
    std::vector<mu::RelationRow> added;
    auto r = c_.prepare("SELECT parent_id, child_id, kind FROM mu_relations WHERE uid = ?");
    r.bind(1, uid);
    while (r.step()) {
        mu::RelationRow row;
        const auto p = r.blob(0), ch = r.blob(1);
        if (p.size() == 16) std::copy(p.begin(), p.end(), row.parent.bytes.begin());
        if (ch.size() == 16) std::copy(ch.begin(), ch.end(), row.child.bytes.begin());
        row.kind = static_cast<std::int32_t>(r.integer(2));
        added.push_back(row);
    }
    r = store::Statement();
    // Runs before the object is touched, while the objects at both ends of the relations can still
    // be there.
    mu::deleteRelations(c_, added);

    const auto current = mu::loadObject(c_, id);
    GeoRect ignored;
    const auto dsid = mu::datasetId(c_, dataset, &ignored);
    if (kind == UpdateKind::Add) {
        // Undoing an add means deleting the object, if it is still stored.
        if (current) mu::deleteObject(c_, current->oid);
    } else if (hadBefore && dsid) {
        before.dsid = *dsid;
        if (current) {
            // The object exists, so the old content goes over it in place. Its present oid is
            // used, as the recorded one can differ after the object was stored afresh.
            before.oid = current->oid;
            mu::rewriteObject(c_, before);
        } else {
            // The object was deleted and comes back. It gets its old oid when no other object has
            // taken it in the meantime; otherwise 0 is passed, as for a new object. Its former
            // relations follow once it is stored.
            auto taken = c_.prepare("SELECT 1 FROM objects WHERE oid = ?");
            taken.bind(1, before.oid);
            const bool free = !taken.step();
            taken = store::Statement();
            mu::insertObject(c_, before, free ? before.oid : 0);
            mu::insertRelations(c_, beforeRelations);
        }
    }
    if (dsid && dsBounds) {
        // This update created the dataset, so there is no earlier extent to restore. The dataset
        // is removed when its last object is gone and stays as it is while others remain.
        if (createdDataset && *dsBounds == GeoRect{}) {
            auto left = c_.prepare("SELECT 1 FROM objects WHERE dsid = ? LIMIT 1");
            left.bind(1, *dsid);
            const bool empty = !left.step();
            left = store::Statement();
            if (empty) {
                auto del = c_.prepare("DELETE FROM datasets WHERE dsid = ?");
                del.bind(1, *dsid);
                del.step();
            }
        } else {
            mu::setDatasetBounds(c_, *dsid, *dsBounds);
        }
    }
    for (const char* sql : {"DELETE FROM mu_relations WHERE uid = ?", "DELETE FROM mu_updates WHERE uid = ?"}) {
        auto d = c_.prepare(sql);
        d.bind(1, uid);
        d.step();
    }
}

// Undoes updates in one transaction: all those of a dataset, or one update with whatever depends
// on it. The dataset argument counts only for kRejectDataset. Returns S_FALSE when no update
// matches, and a store::Error at any point leaves the database as it was.
HRESULT ManualUpdateEngine::reject(std::int32_t kind, const ObjectId& dataset, const ObjectId* id)
{
    if (kind != kRejectDataset && kind != kRejectUpdate) return E_INVALIDARG;
    if (kind == kRejectUpdate && (!id || id->isNull())) return E_INVALIDARG;
    try {
        c_.exec("BEGIN IMMEDIATE");
        try {
            // The set keeps the uids in ascending order and holds each once, which gives both the
            // order of undoing and the test for updates already visited.
            std::set<std::int64_t> chosen;
            if (kind == kRejectDataset) {
                if (!dataset.isDatasetId() || dataset.isNull()) throw store::Error("no dataset id");
                auto s = c_.prepare("SELECT uid FROM mu_updates WHERE dataset = ?");
                s.bind(1, dataset.datasetName());
                while (s.step()) chosen.insert(s.integer(0));
            } else {
                std::int64_t first = 0;
                // An update id starts at that very update, and earlier changes of the object stay.
                // An object id starts at the object's oldest update, so all of them go.
                if (id->agency() == kUpdateIdAgency) {
                    auto s = c_.prepare("SELECT uid FROM mu_updates WHERE uid = ? AND dataset = ?");
                    s.bind(1, std::int64_t{id->featureNumber()}).bind(2, id->datasetName());
                    if (s.step()) first = s.integer(0);
                } else {
                    auto s = c_.prepare("SELECT MIN(uid) FROM mu_updates WHERE object_id = ?");
                    s.bindBlob(1, id->bytes.data(), 16);
                    // MIN gives one row even when nothing matches, with NULL in it, so the row
                    // alone does not prove that an update was found.
                    if (s.step() && !s.isNull(0)) first = s.integer(0);
                }
                // The update, the later updates of its object and the
                // components committed with any of them, to any depth.
                std::vector<std::int64_t> todo;
                if (first) todo.push_back(first);
                // Example: update 3 is a master with component 4, and update 9 later changes the
                // component's object. Starting from 3 the query finds 4, and from 4 it finds 9, so
                // all three are rejected. Starting from 4 gives 4 and 9 only, because the search
                // does not go from a component to its master.
                auto later = c_.prepare(
                    "SELECT uid FROM mu_updates WHERE object_id = (SELECT object_id FROM mu_updates WHERE uid = ?1) "
                    "AND uid > ?1 UNION SELECT uid FROM mu_updates WHERE master = ?1");
                while (!todo.empty()) {
                    const std::int64_t u = todo.back();
                    todo.pop_back();
                    // An update can be reached by several ways; going on only with newly inserted
                    // ones ends the search.
                    if (!chosen.insert(u).second) continue;
                    later.reset();
                    later.bind(1, u);
                    while (later.step()) todo.push_back(later.integer(0));
                }
            }
            int n = 1;
            // Newest first. If updates 5 and 8 both changed one object, undoing 8 brings back the
            // state left by 5, and undoing 5 then brings back the original. The other way round,
            // the state left by 5 would remain.
            for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
                step(n++);
                undo(*it);
            }
            step(n);
            c_.exec("COMMIT");
            return chosen.empty() ? S_FALSE : S_OK;
        } catch (const store::Error&) {
            c_.exec("ROLLBACK");
            return E_FAIL;
        }
    } catch (const store::Error&) {
        return E_FAIL;
    }
}

HRESULT ManualUpdateEngine::updatedDatasets(std::vector<ObjectId>& out)
{
    out.clear();
    try {
        auto s = c_.prepare("SELECT DISTINCT dataset FROM mu_updates ORDER BY dataset");
        while (s.step()) out.push_back(ObjectId::forDataset(s.text(0)));
        return S_OK;
    } catch (const store::Error&) {
        return E_FAIL;
    }
}

// Reads the updates of all datasets through listAll and keeps those whose id names this one, in
// ascending uid order.
HRESULT ManualUpdateEngine::updates(const ObjectId& dataset, std::vector<ManualUpdateRecord>& out)
{
    out.clear();
    if (!dataset.isDatasetId() || dataset.isNull()) return E_INVALIDARG;
    try {
        for (auto& r : mu::listAll(c_))
            if (r.id.datasetName() == dataset.datasetName()) out.push_back(std::move(r));
        return S_OK;
    } catch (const store::Error&) {
        return E_FAIL;
    }
}

// Combines the flags of all updates of the object: one whose attributes were changed and which was
// then moved gets kUpdateModified, kUpdateMoved and kObjectManuallyUpdated together. The result is
// 0 without updates and also on a database error, so the two cannot be told apart.
std::uint32_t ManualUpdateEngine::objectFlags(const ObjectId& id)
{
    try {
        auto s = c_.prepare("SELECT flags FROM mu_updates WHERE object_id = ?");
        s.bindBlob(1, id.bytes.data(), 16);
        std::uint32_t flags = 0;
        bool any = false;
        while (s.step()) {
            flags |= static_cast<std::uint32_t>(s.integer(0));
            any = true;
        }
        return any ? flags | kObjectManuallyUpdated : 0;
    } catch (const store::Error&) {
        return 0;
    }
}

// Builds the text as label and value pairs, each part ended by a carriage return. An update id
// gives the class, the object and the update's history; any other id is looked up as an object and
// gives its class and current attributes. An id that is not found returns E_INVALIDARG.
HRESULT ManualUpdateEngine::inspectorText(const ObjectId& id, std::string& out)
{
    out.clear();
    const DictionaryPtr dict = db_->dictionary();
    auto line = [&](const std::string& label, const std::string& value) { out += label + "\r" + value + "\r"; };
    // Turns coded values into the dictionary's texts and keeps the number where there is none. A
    // list joins its parts with a bar, so codes 1 and 99, with a text "red" only for 1, give
    // "red|99".
    auto valueOf = [&](const Attribute& a) {
        if (const auto* list = std::get_if<std::vector<std::int32_t>>(&a.value)) {
            std::string text;
            for (std::size_t i = 0; i < list->size(); ++i) {
                const std::string e = dict ? dict->expectedValueText(a.code, (*list)[i]) : std::string();
                text += (i ? "|" : "") + (e.empty() ? std::to_string((*list)[i]) : e);
            }
            return text;
        }
        if (const auto* v = std::get_if<std::int32_t>(&a.value); v && dict) {
            const std::string e = dict->expectedValueText(a.code, *v);
            if (!e.empty()) return e;
        }
        return valueText(a.value);
    };
    try {
        if (id.agency() == kUpdateIdAgency) {
            for (const auto& r : mu::listAll(c_)) {
                if (r.id != id) continue;
                line("Class", dict ? dict->className(r.classCode) : std::to_string(r.classCode));
                line("Object", r.objectId.guidText());
                for (const auto& a : r.history) line("Class code:" + std::to_string(a.code) + " ", valueText(a.value));
                return S_OK;
            }
            return E_INVALIDARG;
        }
        const auto row = mu::loadObject(c_, id);
        if (!row) return E_INVALIDARG;
        AttributeList attributes;
        store::decodeAttributes(row->attributes, attributes);
        const std::string acronym = dict ? dict->classAcronym(row->classCode) : std::string();
        line("Class",
             (dict ? dict->className(row->classCode) : std::string()) +
                 (acronym.empty() ? std::to_string(row->classCode) : " (" + acronym + ")"));
        line("Object", id.guidText());
        for (const auto& a : attributes) {
            const std::string acr = dict ? dict->attributeAcronym(a.code) : std::string();
            const std::string name = dict ? dict->attributeName(a.code) : std::string();
            line(name.empty() ? std::to_string(a.code) : name + " (" + acr + ")", valueOf(a));
        }
        return S_OK;
    } catch (const store::Error&) {
        return E_FAIL;
    }
}

}  // namespace

// Replaces the hook for all engines in the process; an empty function switches it off. A step
// already under way may still call the former hook, because it works on its own copy.
void setManualUpdateStepHook(std::function<void(int)> hook)
{
    std::lock_guard lock(hookMutex);
    stepHook = std::move(hook);
}

// Opens the chart set and then an engine on that set's file. A failure to open is passed on as it
// is, a store::Error while preparing the update tables becomes E_FAIL, and out is set only on
// success.
HRESULT attachManualUpdates(const ChartLibrary& library, const std::string& chartSet, ManualUpdatePtr& out)
{
    GeoDatabasePtr db;
    const HRESULT hr = openChartSet(library, chartSet, db);
    if (Failed(hr)) return hr;
    try {
        out = std::make_shared<ManualUpdateEngine>(db, library.chartSetFile(db->name()));
        return S_OK;
    } catch (const store::Error&) {
        return E_FAIL;
    }
}

namespace manual_updates {

// Returns the updates ordered by dataset and then uid. A database without the update tables gives
// an empty list, so callers need not prepare the schema first. Database errors are thrown to the
// caller.
std::vector<ManualUpdateRecord> listAll(store::Connection& c)
{
    std::vector<ManualUpdateRecord> out;
    if (!hasTables(c)) return out;
    // The table is joined with itself to turn the master's uid into its object id. The LEFT JOIN
    // keeps the masters too, which have no master of their own and would drop out of an inner
    // join.
    auto s = c.prepare(
        "SELECT u.uid, u.batch, u.dataset, u.object_id, u.kind, u.flags, u.class, u.geometry_kind, u.date, u.user,"
        " u.history, m.object_id FROM mu_updates u LEFT JOIN mu_updates m ON m.uid = u.master ORDER BY u.dataset,"
        " u.uid");
    while (s.step()) {
        ManualUpdateRecord r;
        const std::string dataset = s.text(2);
        r.id = updateId(s.integer(0), dataset);
        r.batch = s.integer(1);
        const auto o = s.blob(3);
        if (o.size() == 16) std::copy(o.begin(), o.end(), r.objectId.bytes.begin());
        r.kind = static_cast<UpdateKind>(s.integer(4));
        r.flags = static_cast<std::uint32_t>(s.integer(5));
        r.classCode = static_cast<std::int32_t>(s.integer(6));
        r.geometryKind = static_cast<GeometryKind>(s.integer(7));
        r.date = s.real(8);
        r.user = s.text(9);
        store::decodeAttributes(s.blob(10), r.history);
        const auto m = s.blob(11);
        if (m.size() == 16) std::copy(m.begin(), m.end(), r.masterObjectId.bytes.begin());
        out.push_back(std::move(r));
    }
    return out;
}

// Deletes the records of a dataset's updates without undoing them: the objects table is not
// touched, and the updates can no longer be rejected or applied again. No transaction is opened
// here.
void forgetDataset(store::Connection& c, const std::string& datasetName)
{
    if (!hasTables(c)) return;
    // The relations must go first, because the subquery finds their uids through the mu_updates
    // rows that the second statement deletes.
    auto s = c.prepare("DELETE FROM mu_relations WHERE uid IN (SELECT uid FROM mu_updates WHERE dataset = ?)");
    s.bind(1, datasetName);
    s.step();
    auto d = c.prepare("DELETE FROM mu_updates WHERE dataset = ?");
    d.bind(1, datasetName);
    d.step();
}

namespace {

// Returns the first entry with the code, or null. The pointer leads into the list and holds only
// while that list is not changed.
const Attribute* findAttribute(const AttributeList& list, std::int32_t code)
{
    for (const auto& a : list)
        if (a.code == code) return &a;
    return nullptr;
}

// The attribute's S-57 acronym, else its code.
std::string attributeLabel(std::int32_t code)
{
    const auto dict = S57Dictionary::shared();
    const std::string acronym = dict ? dict->attributeAcronym(code) : std::string();
    return acronym.empty() ? std::to_string(code) : acronym;
}

// Adds a line to the information text of an update's history (the memo of
// the update history shows each "|"-separated part as a line).
void noteInHistory(store::Connection& c, std::int64_t uid, const std::string& note)
{
    auto s = c.prepare("SELECT history FROM mu_updates WHERE uid = ?");
    s.bind(1, uid);
    if (!s.step()) return;
    AttributeList history;
    store::decodeAttributes(s.blob(0), history);
    s = store::Statement();
    bool found = false;
    for (auto& a : history) {
        if (a.code != kAttrUpdateInformation) continue;
        const auto* text = std::get_if<std::string>(&a.value);
        // A text "Moved by hand" with the note "Official value kept: X" becomes "Moved by
        // hand|Official value kept: X". An empty text, or a value that is not a string, is
        // replaced by the note alone.
        a.value = (text && !text->empty() ? *text + "|" : std::string()) + note;
        found = true;
    }
    if (!found) history.push_back({kAttrUpdateInformation, note});
    const std::string blob = store::encodeAttributes(history);
    auto u = c.prepare("UPDATE mu_updates SET history = ? WHERE uid = ?");
    u.bindBlob(1, blob.data(), blob.size()).bind(2, uid);
    u.step();
}

}  // namespace

// Merges three versions of an object's attributes: before is what the mariner saw, mariner what he
// left, official the new data. If before has 3 and mariner 4, official 3 gives 4; official 5 stays
// 5 and the code is listed in overruled; official 4 stays 4 with nothing listed. Attributes found
// only in official pass through.
AttributeList mergeMarinerChanges(const AttributeList& official, const AttributeList& before,
                                  const AttributeList& mariner, std::vector<std::int32_t>& overruled)
{
    overruled.clear();
    AttributeList out = official;
    std::vector<std::int32_t> codes;
    for (const auto* list : {&before, &mariner})
        for (const auto& a : *list)
            if (std::find(codes.begin(), codes.end(), a.code) == codes.end()) codes.push_back(a.code);
    for (const auto code : codes) {
        const Attribute* was = findAttribute(before, code);
        const Attribute* wanted = findAttribute(mariner, code);
        // Absence counts as a value: the attribute is unchanged when it is missing on both sides,
        // or present on both with equal values. Adding or removing an attribute is therefore a
        // change like any other.
        if ((was == nullptr) == (wanted == nullptr) && (!was || was->value == wanted->value))
            continue;  // not changed by the mariner
        const Attribute* now = findAttribute(official, code);
        const bool officialChanged = (was == nullptr) != (now == nullptr) || (was && was->value != now->value);
        if (officialChanged) {
            // The official data made the mariner's own change: nothing overruled.
            const bool same = (now == nullptr) == (wanted == nullptr) && (!now || now->value == wanted->value);
            if (!same) overruled.push_back(code);
            continue;
        }
        // The official value equals the one before at this point, so the mariner's change can be
        // carried over whole: removing, replacing or adding the attribute.
        const auto at = std::find_if(out.begin(), out.end(), [&](const Attribute& a) { return a.code == code; });
        if (!wanted) {
            if (at != out.end()) out.erase(at);
        } else if (at != out.end()) {
            at->value = wanted->value;
        } else {
            out.push_back(*wanted);
        }
    }
    return out;
}

// Applies a dataset's stored updates again to its present objects, in the order they were made,
// and returns a line for each one dropped or partly overruled. Each update's recorded "before"
// state is renewed on the way, so a later reject returns to the new official data and not to the
// old. No transaction is opened and errors are thrown, so a caller that wants all or nothing must
// provide the transaction.
std::vector<std::string> reapply(store::Connection& c, const std::string& datasetName)
{
    std::vector<std::string> log;
    if (!hasTables(c)) return log;
    GeoRect dsBounds;
    const auto dsid = datasetId(c, datasetName, &dsBounds);
    // Without the dataset nothing is applied or dropped; the updates stay stored.
    if (!dsid) return log;
    struct Row {
        std::int64_t uid;
        UpdateKind kind;
        ObjectId id;
        std::int32_t afterClass, afterKind;
        // Empty when the column is NULL, which means that the update did not set that part, or for
        // beforeAttributes that there was no earlier object.
        std::optional<std::string> geometry, attributes, beforeAttributes;
    };
    // All rows are read before the first is applied, because the loop rewrites and deletes rows of
    // the same table. beforeAttributes also keeps the old edition's values, which setBefore
    // overwrites in the table but the merge still needs.
    std::vector<Row> rows;
    {
        auto s = c.prepare(
            "SELECT uid, kind, object_id, after_class, after_kind, after_geometry, after_attributes,"
            " before_attributes FROM mu_updates WHERE dataset = ? ORDER BY uid");
        s.bind(1, datasetName);
        while (s.step()) {
            Row r{s.integer(0),
                  static_cast<UpdateKind>(s.integer(1)),
                  {},
                  static_cast<std::int32_t>(s.integer(3)),
                  static_cast<std::int32_t>(s.integer(4)),
                  std::nullopt,
                  std::nullopt,
                  std::nullopt};
            const auto id = s.blob(2);
            if (id.size() == 16) std::copy(id.begin(), id.end(), r.id.bytes.begin());
            if (!s.isNull(5)) r.geometry = std::string(s.blob(5));
            if (!s.isNull(6)) r.attributes = std::string(s.blob(6));
            if (!s.isNull(7)) r.beforeAttributes = std::string(s.blob(7));
            rows.push_back(std::move(r));
        }
    }
    auto keepAttributes = c.prepare("UPDATE mu_updates SET after_attributes = ? WHERE uid = ?");
    auto setBefore = c.prepare(
        "UPDATE mu_updates SET before_present = ?, before_oid = ?, before_class = ?, before_kind = ?,"
        " before_geometry = ?, before_attributes = ?, before_relations = ?, dataset_bounds = ?, created_dataset = 0,"
        " before_bounds = ? WHERE uid = ?");
    for (const auto& r : rows) {
        // Encoded before this update can widen the dataset, so that the row records the extent it
        // found. dsBounds carries each widening on to the next update.
        const std::string rect = encodeRect(dsBounds);
        const auto current = loadObject(c, r.id);
        if (r.kind == UpdateKind::Add) {
            // An add cannot be repeated when its object id is already in use or its geometry or
            // attributes are missing. It is logged and forgotten, and the loop goes on with the
            // others.
            if (current || !r.geometry || !r.attributes) {
                log.push_back("manual update " + updateId(r.uid, datasetName).guidText() +
                              " not applied again: " + (current ? "its object id is taken" : "it is incomplete"));
                forgetUpdate(c, r.uid);
                continue;
            }
            ObjectRow row;
            row.id = r.id;
            row.dsid = *dsid;
            row.classCode = r.afterClass;
            row.kind = r.afterKind;
            row.geometry = *r.geometry;
            row.attributes = *r.attributes;
            Geometry g;
            store::decodeGeometry(row.geometry, g);
            row.bounds = g.bounds();
            insertObject(c, row, 0);
            setBefore.reset();
            setBefore.bind(1, std::int64_t{0});
            // Parameters 2 to 7 describe the earlier object and its relations, which an add does
            // not have.
            for (int k = 2; k <= 7; ++k) setBefore.bindNull(k);
            setBefore.bindBlob(8, rect.data(), rect.size()).bindNull(9).bind(10, r.uid);
            setBefore.step();
            const GeoRect widened = unite(dsBounds, row.bounds);
            if (!(widened == dsBounds)) setDatasetBounds(c, *dsid, dsBounds = widened);
            continue;
        }
        if (!current) {
            log.push_back("manual update " + updateId(r.uid, datasetName).guidText() + " of object " + r.id.guidText() +
                          " not applied again: the object is not in the new edition");
            forgetUpdate(c, r.uid);
            continue;
        }
        // Only a delete needs the relations recorded, because the other kinds leave the object in
        // place.
        const auto relations =
            r.kind == UpdateKind::Delete ? loadRelations(c, current->oid) : std::vector<RelationRow>{};
        setBefore.reset();
        setBefore.bind(1, std::int64_t{1}).bind(2, current->oid).bind(3, std::int64_t{current->classCode});
        setBefore.bind(4, std::int64_t{current->kind});
        setBefore.bindBlob(5, current->geometry.data(), current->geometry.size());
        setBefore.bindBlob(6, current->attributes.data(), current->attributes.size());
        const std::string rel = encodeRelations(relations);
        setBefore.bindBlob(7, rel.data(), rel.size());
        const std::string bounds = encodeRect(current->bounds);
        setBefore.bindBlob(8, rect.data(), rect.size()).bindBlob(9, bounds.data(), bounds.size()).bind(10, r.uid);
        setBefore.step();
        // The copy of the current official object supplies everything this update does not change
        // itself.
        ObjectRow after = *current;
        if (r.kind == UpdateKind::Delete) {
            deleteObject(c, current->oid);
            continue;
        }
        if (r.kind == UpdateKind::ModifyAttributes && r.attributes) {
            // Only what the mariner changed goes over the new official
            // values; where the official data changed the same attribute
            // since, the official value stays and the update is told so.
            AttributeList official, before, mariner;
            store::decodeAttributes(current->attributes, official);
            if (r.beforeAttributes) store::decodeAttributes(*r.beforeAttributes, before);
            store::decodeAttributes(*r.attributes, mariner);
            std::vector<std::int32_t> overruled;
            const AttributeList merged = mergeMarinerChanges(official, before, mariner, overruled);
            after.attributes = store::encodeAttributes(merged);
            // The update now holds what it really changed, so that a later
            // import and a reject start from the right values.
            keepAttributes.reset();
            keepAttributes.bindBlob(1, after.attributes.data(), after.attributes.size()).bind(2, r.uid);
            keepAttributes.step();
            if (!overruled.empty()) {
                std::string names;
                // Joins the labels with commas for the log line; the same text goes into the
                // update's own history, where the mariner can read it.
                for (const auto code : overruled) names += (names.empty() ? "" : ", ") + attributeLabel(code);
                log.push_back("manual update " + updateId(r.uid, datasetName).guidText() + " of object " +
                              r.id.guidText() + ": the official value of " + names +
                              " is kept over the mariner's change");
                noteInHistory(c, r.uid, "Official value kept: " + names);
            }
        }
        if (r.kind == UpdateKind::ModifyMetrics && r.geometry) {
            after.geometry = *r.geometry;
            after.kind = r.afterKind;
            Geometry g;
            store::decodeGeometry(after.geometry, g);
            after.bounds = g.bounds();
            const GeoRect widened = unite(dsBounds, after.bounds);
            if (!(widened == dsBounds)) setDatasetBounds(c, *dsid, dsBounds = widened);
        }
        rewriteObject(c, after);
    }
    // The relations the remaining updates added.
    std::vector<RelationRow> relations;
    // The join with mu_updates leaves out relations whose update was dropped above. They are
    // inserted after the loop because the components added again must exist first.
    auto s = c.prepare(
        "SELECT r.parent_id, r.child_id, r.kind FROM mu_relations r JOIN mu_updates u ON u.uid = r.uid WHERE"
        " u.dataset = ?");
    s.bind(1, datasetName);
    while (s.step()) {
        RelationRow row;
        const auto p = s.blob(0), ch = s.blob(1);
        if (p.size() == 16) std::copy(p.begin(), p.end(), row.parent.bytes.begin());
        if (ch.size() == 16) std::copy(ch.begin(), ch.end(), row.child.bytes.begin());
        row.kind = static_cast<std::int32_t>(s.integer(2));
        relations.push_back(row);
    }
    insertRelations(c, relations);
    // The returned lines are also kept in mu_log, so the messages remain available after the
    // caller has dropped them.
    auto logged = c.prepare("INSERT INTO mu_log(at, dataset, text) VALUES(?, ?, ?)");
    for (const auto& line : log) {
        logged.reset();
        logged.bind(1, nowAsDays()).bind(2, datasetName).bind(3, line);
        logged.step();
    }
    return log;
}

}  // namespace manual_updates

}  // namespace chartengine
