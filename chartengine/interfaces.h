// The chart engine's interfaces.
//
// The chart layer talks to the engine only through these abstract classes.
// Two implementations exist: the SQLite chart sets (chart_database.h) and
// an in-memory engine for tests (fake_engine.h).  Beside them:
//   chart_library.h     chart sets as folders, opening, the chart-set enumerator
//   engine_install.h    the registry values of the engine's install step
//   s57_import.h        the catalogue manager: S-57 import and removal
//   projection.h        Mercator projection and rotating viewport
//   safety_check.h      the danger search of look-ahead and route check
//   chart_information.h chart information of a dataset for the legend
//   packed_metrics.h    packed attributes and metrics for manual updates
//   dictionary.h        the S-57 object catalogue (IGeoDatabaseDictionary)
//   geometry_ops.h      exact planar tests on EngineUnits  Objects are handed out as
// std::shared_ptr; results are the codes of result.h.  The numbers in the
// comments are the operation numbers the chart layer's documentation uses.
//
// Threads: a database object may be used from several threads at once; each
// thread reads through a connection of its own.  Queries, enumerators,
// projections and viewports belong to the thread that made them.
#pragma once

#include "chartengine/result.h"
#include "chartengine/types.h"

#include "core/geodesy_lib.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace chartengine {

class IGeoObject;
class IGeoDataSet;
class IGeoDatabase;
class IGeoDatabaseQuery;
class IGeoDatabaseQueryFilter;
class IGeoDatabaseDictionary;
class IDataSetIterator;

using GeoObjectPtr = std::shared_ptr<IGeoObject>;
using GeoDataSetPtr = std::shared_ptr<IGeoDataSet>;
using GeoDatabasePtr = std::shared_ptr<IGeoDatabase>;
using GeoQueryPtr = std::shared_ptr<IGeoDatabaseQuery>;
using QueryFilterPtr = std::shared_ptr<IGeoDatabaseQueryFilter>;
using DictionaryPtr = std::shared_ptr<IGeoDatabaseDictionary>;
using DataSetIteratorPtr = std::shared_ptr<IDataSetIterator>;

// A forward-only enumerator: next() gives S_OK and an item, S_FALSE at the
// end; reset() starts again from the first item.
template <class T>
class IEnumerator {
public:
    virtual ~IEnumerator() = default;
    virtual HRESULT next(T& out) = 0;
    virtual void reset() = 0;
};
using ObjectEnumPtr = std::shared_ptr<IEnumerator<GeoObjectPtr>>;
using DataSetEnumPtr = std::shared_ptr<IEnumerator<GeoDataSetPtr>>;

// Enumerator over a vector held by value.
template <class T>
class VectorEnumerator final : public IEnumerator<T> {
public:
    explicit VectorEnumerator(std::vector<T> items) : items_(std::move(items)) {}
    HRESULT next(T& out) override
    {
        if (pos_ >= items_.size()) return S_FALSE;
        out = items_[pos_++];
        return S_OK;
    }
    void reset() override { pos_ = 0; }
    const std::vector<T>& items() const { return items_; }

private:
    std::vector<T> items_;
    std::size_t pos_ = 0;
};

// One chart object.
class IGeoObject {
public:
    virtual ~IGeoObject() = default;
    virtual HRESULT dataset(GeoDataSetPtr& out) const = 0;  // 3
    virtual ObjectId id() const = 0;                        // 5
    virtual std::int32_t classCode() const = 0;             // 7 (S-57 object class number)
    virtual GeometryKind geometryKind() const = 0;          // 8
    virtual GeoRect bounds() const = 0;
    // The geometry in EngineUnits (the drawing metrics, 15); packMetrics()
    // of packed_metrics.h gives its packed stream (9).
    virtual const Geometry& geometry() const = 0;
    virtual const AttributeList& attributes() const = 0;  // 11
    virtual std::vector<Relation> relations() const = 0;  // 13
    // The Mercator northings of the geometry's points (metres,
    // MercatorProjection::northingOf), when the engine keeps them with the
    // object: worked out once and shared by every object handed out for the
    // same record, so that a drawing maps each point with one linear step.
    // Empty when the engine keeps none (the caller works them out itself).
    virtual std::span<const double> mercatorNorthings() const { return {}; }
    // 10: S_OK with the value when the attribute is present, S_FALSE when not.
    HRESULT attribute(std::int32_t code, AttributeValue& out) const
    {
        for (const auto& a : attributes()) {
            if (a.code == code) {
                out = a.value;
                return S_OK;
            }
        }
        return S_FALSE;
    }
    bool hasAttribute(std::int32_t code) const
    {
        AttributeValue v;
        return attribute(code, v) == S_OK;
    }
};

// One dataset (chart cell) of a database.
class IGeoDataSet {
public:
    virtual ~IGeoDataSet() = default;
    virtual ObjectId key() const = 0;  // 5: 8 zero bytes + name
    virtual std::string name() const = 0;
    virtual HRESULT info(DatasetInfo& out) const = 0;  // 10: the dataset information record
    virtual GeoDatabasePtr database() const = 0;
    virtual std::shared_ptr<IEnumerator<GeoObjectPtr>> objects() const = 0;  // in storage order
};

// The answer of a query filter about one object: take it, skip it, or stop
// the query (the query's run() then ends with E_ABORT, keeping the objects
// taken before).
enum class FilterAnswer : std::int32_t { Take = 0, Skip = 1, Stop = 2 };

// The per-object filter of a query.  answer() runs on the querying thread
// for every object found in the query's area before it is delivered; a
// filter that never stops a query only implements accept().
class IGeoDatabaseQueryFilter {
public:
    virtual ~IGeoDatabaseQueryFilter() = default;
    virtual bool accept(const IGeoObject& object) = 0;
    virtual FilterAnswer answer(const IGeoObject& object)
    {
        return accept(object) ? FilterAnswer::Take : FilterAnswer::Skip;
    }
};

// Adapter: a filter from a function.
class FunctionQueryFilter final : public IGeoDatabaseQueryFilter {
public:
    explicit FunctionQueryFilter(std::function<bool(const IGeoObject&)> f) : f_(std::move(f)) {}
    bool accept(const IGeoObject& object) override { return f_(object); }

private:
    std::function<bool(const IGeoObject&)> f_;
};

// A query: area, scale or scale range or level, optional dataset restriction
// and filter; run() collects the result.
//
// Dataset selection:
//  - setArea(area, scale): datasets meeting the area whose compilation scale
//    is at least scale / kUnderscaleFactor (cells are shown up to four times
//    smaller than their compilation scale, then left to coarser cells);
//    when no dataset meeting the area passes that rule, every dataset
//    meeting the area is taken (an overview never comes out blank);
//  - setAreaScaleRange(area, min, max): compilation scale within [min, max];
//  - setLevel(level): only datasets of that chart level (-1: any).
// Objects: setMinimumScaleFilter(scale) leaves out the objects whose minimum
// scale (SCAMIN) is smaller than that display scale (a larger denominator is
// a smaller scale), except the classes whose neighbours' drawing reads them:
// depth areas, dredged areas and depth contours (the safety contour and the
// depth a danger lies in) and lights (a light's description lists the other
// sectors at its position).  0 (the default) leaves every object in.
// Order of delivery (datasets() and objects()): with a dataset restriction
// the restriction's order; otherwise the finer level first, then the larger
// scale (smaller denominator), then the name.  Objects come grouped by
// dataset in that order, in storage order inside a dataset.
class IGeoDatabaseQuery {
public:
    static constexpr std::uint32_t kUnderscaleFactor = 4;

    virtual ~IGeoDatabaseQuery() = default;
    virtual GeoDatabasePtr database() const = 0;                                       // 3
    virtual HRESULT setArea(const GeoRect& area, std::uint32_t scale) = 0;             // 4
    virtual HRESULT setDatasets(const std::vector<ObjectId>& datasetKeys) = 0;         // 6 (empty: all)
    virtual HRESULT setFilter(QueryFilterPtr filter) = 0;                              // 7 (null: none)
    virtual HRESULT setDisplayGroup(std::uint32_t group, std::uint32_t modeBits) = 0;  // 8
    virtual HRESULT run() = 0;                                                         // 9
    virtual void close() = 0;                                                          // 10
    virtual DataSetEnumPtr datasets() = 0;                                             // 15
    virtual HRESULT setAreaScaleRange(const GeoRect& area, std::uint32_t minScale,
                                      std::uint32_t maxScale) = 0;  // 16
    virtual HRESULT setLevel(std::int32_t level) = 0;
    virtual ObjectEnumPtr objects() = 0;  // the result of run(); empty before
    virtual std::uint32_t displayGroup() const = 0;
    virtual std::uint32_t displayModeBits() const = 0;
    virtual HRESULT setMinimumScaleFilter(std::uint32_t displayScale)
    {
        (void)displayScale;
        return E_NOTIMPL;
    }

    // The area and scale range of a cover (its bounds and its first item's
    // scale range; kAnyScale as the upper end means no limit).  E_INVALIDARG
    // for an empty cover.
    HRESULT setCover(const core::GeoCover& cover)
    {
        GeoRect bounds;
        if (!cover.bounds(bounds)) return E_INVALIDARG;
        const auto& item = cover.items().front();
        return setAreaScaleRange(
            bounds, static_cast<std::uint32_t>(std::max(item.lowestScale, 0)),
            item.highestScale == core::kAnyScale ? UINT32_MAX : static_cast<std::uint32_t>(item.highestScale));
    }
};

// Iterator over the keys of a database's datasets (14): filter, reset, next.
class IDataSetIterator {
public:
    virtual ~IDataSetIterator() = default;
    // Datasets meeting the rectangle (by bounds, then by coverage when the
    // dataset has any) with a compilation scale within [minScale, maxScale].
    virtual HRESULT setFilter(const GeoRect& area, std::uint32_t minScale, std::uint32_t maxScale) = 0;
    // The same from a cover (GeoCover__asn_GeoRect with a scale range).
    HRESULT setFilter(const core::GeoCover& cover)
    {
        GeoRect bounds;
        if (!cover.bounds(bounds)) return E_INVALIDARG;
        const auto& item = cover.items().front();
        return setFilter(
            bounds, static_cast<std::uint32_t>(std::max(item.lowestScale, 0)),
            item.highestScale == core::kAnyScale ? UINT32_MAX : static_cast<std::uint32_t>(item.highestScale));
    }
    virtual void reset() = 0;
    virtual HRESULT next(ObjectId& key) = 0;  // S_OK, S_FALSE at the end
};

// A chart database (one chart set).
class IGeoDatabase {
public:
    // Property numbers of property().
    static constexpr int kPropertyIndependentOrder = 3;

    virtual ~IGeoDatabase() = default;
    virtual TopicId topicId() const = 0;                                        // 4
    virtual HRESULT open(const std::string& chartSetName) = 0;                  // 5 ("" = default)
    virtual HRESULT dataset(const ObjectId& key, GeoDataSetPtr& out) = 0;       // 7
    virtual HRESULT datasetInfo(const ObjectId& key, DatasetInfo& out) = 0;     // 8
    virtual HRESULT object(const ObjectId& id, GeoObjectPtr& out) = 0;          // 9
    virtual HRESULT newQuery(GeoQueryPtr& out) = 0;                             // 10
    virtual HRESULT datasetIterator(DataSetIteratorPtr& out) = 0;               // 14
    virtual HRESULT levelDescriptions(std::vector<LevelDescription>& out) = 0;  // 15, 16
    virtual std::string name() const = 0;                                       // 17
    // Database properties; property 3 non-zero: the database is ordered
    // independently of the others (its datasets need no interleaving).
    virtual HRESULT property(int id, std::uint32_t& value) const = 0;
    virtual DictionaryPtr dictionary() const = 0;
    // Keys of every dataset, by name.
    virtual std::vector<ObjectId> datasetKeys() = 0;
};

// Geometry mask bits of an object class: the geometries its objects may have.
inline constexpr std::uint32_t kClassPoint = 1, kClassLine = 2, kClassArea = 4, kClassPointSet = 8;

// The value type of an attribute as the chart layer hands it on:
// enumerated -> unsigned byte, list -> array, integer, float, text.
enum class AttributeValueType : std::int32_t { Unknown = 0, UnsignedByte, Array, Integer, Float, Text };
// The value type of an S-57 attribute type letter ('E', 'L', 'I', 'F', 'A', 'S').
AttributeValueType attributeValueTypeOf(char s57Type);

// The object catalogue: classes, attributes, expected values, agencies.
class IGeoDatabaseDictionary {
public:
    virtual ~IGeoDatabaseDictionary() = default;
    virtual std::int32_t classCode(std::string_view acronym) const = 0;  // -1 unknown
    virtual std::string classAcronym(std::int32_t code) const = 0;       // "" unknown
    virtual std::string className(std::int32_t code) const = 0;
    virtual std::int32_t attributeCode(std::string_view acronym) const = 0;  // -1 unknown
    virtual std::string attributeAcronym(std::int32_t code) const = 0;
    virtual std::string attributeName(std::int32_t code) const = 0;
    // S-57 attribute type letter: 'A','E','F','I','L','S'; '\0' unknown.
    virtual char attributeType(std::int32_t code) const = 0;
    virtual std::string expectedValueText(std::int32_t attributeCode, std::int32_t value) const = 0;
    virtual std::string agencyName(std::int32_t agencyCode) const = 0;
    virtual std::vector<std::int32_t> classCodes() const = 0;
    // The geometries a class may have (kClassPoint ...); 0 for an unknown
    // class or one without geometry.
    virtual std::uint32_t classGeometryMask(std::int32_t code) const = 0;
    AttributeValueType attributeValueType(std::int32_t code) const { return attributeValueTypeOf(attributeType(code)); }
};

// The installed chart sets.
class IChartSetEnum {
public:
    virtual ~IChartSetEnum() = default;
    virtual HRESULT count(std::int32_t& out) const = 0;                    // 7
    virtual HRESULT name(std::int32_t index, std::string& out) const = 0;  // 8
    virtual HRESULT currentIndex(std::int32_t& out) const = 0;             // 11
};

}  // namespace chartengine
