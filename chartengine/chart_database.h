// The chart set as an engine database: IGeoDatabase over one SQLite file.
//
// Reading: every thread that calls the database gets a read-only connection
// of its own (opened on first use, closed with the database object).  The
// dataset records are cached per connection and reloaded when another
// connection (an import) has committed.  Objects read their geometry and
// attributes lazily from the row they were delivered with.
//
// Each reading connection keeps the objects it has read (their records,
// with the geometry and attributes once decoded) while the chart set stays
// unchanged, up to a limit of memory: a redraw of a view reads only the
// R-tree.  The records read longest ago go first when the limit is passed;
// any commit of another connection empties the cache.  It keeps the
// answers of its last few queries with an area as well (the objects found,
// in order, before the caller's filter): the same query again (a redraw of
// the view) reads nothing, runs only the caller's filter, and hands out the
// very objects it handed out before, as does any read of an object while
// anyone still holds the one handed out for it.
#pragma once

#include "chartengine/chart_library.h"
#include "chartengine/interfaces.h"

#include <memory>
#include <mutex>
#include <string>

namespace chartengine {

class ChartSetDatabase final : public IGeoDatabase, public std::enable_shared_from_this<ChartSetDatabase> {
public:
    static std::shared_ptr<ChartSetDatabase> create(ChartLibrary library);
    ~ChartSetDatabase() override;

    TopicId topicId() const override;
    HRESULT open(const std::string& chartSetName) override;
    HRESULT dataset(const ObjectId& key, GeoDataSetPtr& out) override;
    HRESULT datasetInfo(const ObjectId& key, DatasetInfo& out) override;
    HRESULT object(const ObjectId& id, GeoObjectPtr& out) override;
    HRESULT newQuery(GeoQueryPtr& out) override;
    HRESULT datasetIterator(DataSetIteratorPtr& out) override;
    HRESULT levelDescriptions(std::vector<LevelDescription>& out) override;
    std::string name() const override;
    HRESULT property(int id, std::uint32_t& value) const override;
    DictionaryPtr dictionary() const override;
    std::vector<ObjectId> datasetKeys() override;

    // Number of reading connections open (one per thread that has read and
    // is still running).
    std::size_t openConnections() const;

    // The memory the object cache of each reading connection may take
    // (bytes, estimated); 0 turns the cache off.
    static constexpr std::size_t kDefaultObjectCacheBytes = std::size_t{64} << 20;
    void setObjectCacheLimit(std::size_t bytes);
    std::size_t objectCacheLimit() const;
    // Objects in the calling thread's cache.
    std::size_t cachedObjects();

    // The topic id shared by every S-57 chart set.
    static TopicId s57Topic();

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    explicit ChartSetDatabase(ChartLibrary library);
    std::unique_ptr<Impl> impl_;
};

}  // namespace chartengine
