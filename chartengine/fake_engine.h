// An in-memory chart engine for the unit tests of the chart layer.
//
// FakeGeoDatabase answers every IGeoDatabase call from datasets and objects
// the test adds; queries follow the same dataset rules and order as the
// SQLite chart sets (query_base.h), with an object's bounding box as its
// footprint.  Failures can be injected per operation.
#pragma once

#include "chartengine/interfaces.h"
#include "chartengine/query_base.h"

#include <map>
#include <memory>
#include <mutex>

namespace chartengine {

class FakeGeoDatabase;

class FakeGeoObject final : public IGeoObject {
public:
    HRESULT dataset(GeoDataSetPtr& out) const override;
    ObjectId id() const override { return objectId; }
    std::int32_t classCode() const override { return cls; }
    GeometryKind geometryKind() const override { return shape.kind; }
    GeoRect bounds() const override { return shape.bounds(); }
    const Geometry& geometry() const override { return shape; }
    const AttributeList& attributes() const override { return attrs; }
    std::vector<Relation> relations() const override { return links; }

    ObjectId objectId;
    std::int32_t cls = 0;
    Geometry shape;
    AttributeList attrs;
    std::vector<Relation> links;
    std::weak_ptr<FakeGeoDatabase> owner;
};

class FakeGeoDatabase final : public IGeoDatabase, public std::enable_shared_from_this<FakeGeoDatabase> {
public:
    static std::shared_ptr<FakeGeoDatabase> create(const std::string& name = "Fake");

    // Building.  addDataset fills key and name from `name`; scale defaults to
    // the compilation scale, bounds to the objects added later.
    void addDataset(const std::string& name, DatasetInfo info = {});
    std::shared_ptr<FakeGeoObject> addObject(const std::string& dataset, std::int32_t classCode, Geometry geometry,
                                             AttributeList attributes = {});
    void relate(const ObjectId& parent, const ObjectId& child, RelationKind kind);
    void setTopic(const TopicId& topic) { topic_ = topic; }
    void setProperty(int id, std::uint32_t value) { properties_[id] = value; }
    void setLevelDescriptions(std::vector<LevelDescription> levels) { levels_ = std::move(levels); }
    // Failure injection: the next calls of an operation answer `result`.
    enum class Operation { Open, NewQuery, Run, Object, Dataset, DatasetInfo };
    void failNext(Operation op, HRESULT result, int times = 1);
    int queriesMade() const { return queriesMade_; }

    // Helpers for tests.
    static Geometry point(double lat, double lon);
    static Geometry line(std::initializer_list<std::pair<double, double>> latLon);
    static Geometry area(std::initializer_list<std::pair<double, double>> latLon);  // one closed ring

    TopicId topicId() const override { return topic_; }
    HRESULT open(const std::string& chartSetName) override;
    HRESULT dataset(const ObjectId& key, GeoDataSetPtr& out) override;
    HRESULT datasetInfo(const ObjectId& key, DatasetInfo& out) override;
    HRESULT object(const ObjectId& id, GeoObjectPtr& out) override;
    HRESULT newQuery(GeoQueryPtr& out) override;
    HRESULT datasetIterator(DataSetIteratorPtr& out) override;
    HRESULT levelDescriptions(std::vector<LevelDescription>& out) override;
    std::string name() const override { return name_; }
    HRESULT property(int id, std::uint32_t& value) const override;
    DictionaryPtr dictionary() const override;
    std::vector<ObjectId> datasetKeys() override;

    struct Entry {
        DatasetInfo info;
        std::vector<std::shared_ptr<FakeGeoObject>> objects;
    };
    // For the fake's own queries and iterators.
    std::vector<Entry> snapshot() const;
    bool takeFailure(Operation op, HRESULT& result);

private:
    explicit FakeGeoDatabase(std::string name) : name_(std::move(name)) {}

    std::string name_;
    TopicId topic_;
    std::map<int, std::uint32_t> properties_;
    std::vector<LevelDescription> levels_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::map<Operation, std::pair<HRESULT, int>> failures_;
    int queriesMade_ = 0;
    std::uint32_t nextFeature_ = 1;
};

// A chart-set enumerator over a fixed list.
class FakeChartSetEnum final : public IChartSetEnum {
public:
    FakeChartSetEnum(std::vector<std::string> names, std::int32_t current) : names_(std::move(names)), current_(current)
    {}
    HRESULT count(std::int32_t& out) const override;
    HRESULT name(std::int32_t index, std::string& out) const override;
    HRESULT currentIndex(std::int32_t& out) const override;

private:
    std::vector<std::string> names_;
    std::int32_t current_;
};

}  // namespace chartengine
