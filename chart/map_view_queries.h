// The query cache of one drawing, search or lights collection:
// the queries of the view's databases grouped by the topic id of their
// database, in the order the topics first appeared, so that each
// symbolization draws all of its databases in one call.
//
// Beside it the ordering of several databases' datasets into one common
// order (CM93v3_QueriesShuffle).
#pragma once

#include "chartengine/interfaces.h"

#include <memory>
#include <vector>

namespace chart {

struct TMapViewQueryEntry {
    chartengine::TopicId TopicId;
    std::vector<chartengine::GeoQueryPtr> Queries;
    // Closes and releases every query.
    void CloseQueries();
};

struct TMapViewQueries {
    std::vector<std::unique_ptr<TMapViewQueryEntry>> entries;

    // Files a query under its database's topic; a query whose database
    // cannot be read is dropped.
    void AddQuery(chartengine::GeoQueryPtr query);
    void FindOrAdd(const chartengine::TopicId& topic, chartengine::GeoQueryPtr query);
    void Clear();
    bool empty() const { return entries.empty(); }
    std::size_t queryCount() const;
};

// One dataset found by the queries to be ordered.
struct ShuffleDataset {
    std::uint32_t queryIndex = 0;
    std::int32_t level = 0;
    std::uint32_t scale = 0;
    std::uint32_t word44 = 0, word52 = 0;
    chartengine::GeoDataSetPtr dataset;
    bool usable() const { return word44 == 0 && word52 != 0xFFFFu && word52 != 0xFFFFFFFFu; }
};

// -1 a first, 1 b first, 0 equal (threshold T of the running shuffle).
int CompareShuffleRecords(const ShuffleDataset& a, const ShuffleDataset& b, std::uint32_t threshold);

// Orders the datasets of several databases' queries: S_FALSE (1) when
// nothing had to be reordered (out holds the input queries), 0 when it
// reordered (out holds new queries restricted to runs of datasets), a
// failure otherwise (out empty).  `found` (may be null) is the mixed-scales
// test of the drawing with reference scale R and view scale S.
chartengine::HRESULT CM93v3_QueriesShuffle(const std::vector<chartengine::GeoQueryPtr>& queries,
                                           std::vector<chartengine::GeoQueryPtr>& out, std::uint32_t threshold,
                                           bool* found, std::uint32_t referenceScale, std::uint32_t viewScale);

}  // namespace chart
