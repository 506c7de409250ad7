// Chart queries and the query cache of one drawing.
#include "chart/map_view_queries.h"

#include "chart/chart_support.h"
#include "chart/map_view.h"
#include "chart/view_databases.h"

#include <algorithm>
#include <cstdio>

namespace chart {

// Builds the open queries that a drawing, search or lights collection reads from, and walks their
// visible objects. createQueries turns a rectangle into a geographic area, picks the query scale,
// prepares queries for the view's databases and files them in a TMapViewQueries, grouped by topic.
// With several databases, the queries of those without the database flag first go through
// CM93v3_QueriesShuffle, so that their datasets come in one common order. forEachVisibleObject
// then hands each group to the symbolizations of the same topic, and ReleaseQueries closes the
// group's queries. createQueries and ReleaseQueries share QueryLock.
void TMapViewQueryEntry::CloseQueries()
{
    // Closing is explicit because the pointers are shared: merely dropping one would leave the
    // query open while someone else still holds it.
    for (auto& q : Queries) {
        if (q) q->close();
        q.reset();
    }
    Queries.clear();
}

// Drops a query silently; a caller can notice it only by the cache not growing.
void TMapViewQueries::AddQuery(GeoQueryPtr query)
{
    if (!query) return;
    const GeoDatabasePtr database = query->database();
    if (!database) return;  // dropped
    FindOrAdd(database->topicId(), std::move(query));
}

// Queries of a known topic are appended in call order. The order made by the shuffle survives
// filing because of this, so don't insert elsewhere.
void TMapViewQueries::FindOrAdd(const TopicId& topic, GeoQueryPtr query)
{
    for (auto& e : entries) {
        if (e->TopicId == topic) {
            e->Queries.push_back(std::move(query));
            return;
        }
    }
    auto e = std::make_unique<TMapViewQueryEntry>();
    e->TopicId = topic;
    e->Queries.push_back(std::move(query));
    entries.push_back(std::move(e));
}

// Accepts null entries, and a second call finds an empty list and does nothing.
void TMapViewQueries::Clear()
{
    for (auto& e : entries) {
        if (e) e->CloseQueries();
        e.reset();
    }
    entries.clear();
}

std::size_t TMapViewQueries::queryCount() const
{
    std::size_t n = 0;
    for (const auto& e : entries) n += e->Queries.size();
    return n;
}

// Usable records normally come before unusable ones. The exception is a pair two or more levels
// apart where both are usable or below the threshold: there the level alone decides. With
// threshold 20000, an unusable record of level 5 and scale 10000 goes before a usable one of level
// 3, but after a usable one of level 4.
int CompareShuffleRecords(const ShuffleDataset& a, const ShuffleDataset& b, std::uint32_t threshold)
{
    // Widened to 64 bits so that the difference of two extreme levels cannot overflow.
    const std::int64_t diff = std::int64_t{a.level} - b.level;
    const bool farApart = diff >= 2 || diff <= -2;
    const bool aFine = a.usable() || a.scale < threshold, bFine = b.usable() || b.scale < threshold;
    if (!(farApart && aFine && bFine)) {
        if (a.usable() && !b.usable()) return -1;
        if (b.usable() && !a.usable()) return 1;
    }
    // The higher level goes first, compared as unsigned: a level of -1 becomes 4294967295 and so
    // precedes the non-negative ones.
    const auto la = static_cast<std::uint32_t>(a.level), lb = static_cast<std::uint32_t>(b.level);
    if (la != lb) return la > lb ? -1 : 1;
    // The tie-break keeps datasets of one query together, which makes for fewer runs when the
    // sorted list is split into queries.
    if (a.queryIndex != b.queryIndex) return a.queryIndex < b.queryIndex ? -1 : 1;
    return 0;
}

// Collects the datasets of the queries as records, sorts them, and checks whether the query
// indexes still rise along the list. If they do, the input is handed back; otherwise each run of
// one index becomes a query of its own. Sorted indexes 0, 0, 1, 0 give three new queries, two of
// them on the database of query 0.
HRESULT CM93v3_QueriesShuffle(const std::vector<GeoQueryPtr>& queries, std::vector<GeoQueryPtr>& out,
                              std::uint32_t threshold, bool* found, std::uint32_t R, std::uint32_t S)
{
    out.clear();
    if (queries.empty()) return S_FALSE;
    const auto copy = [&] {
        out = queries;
        return S_FALSE;
    };
    // A single query has nothing to be ordered against, so it returns before its datasets are read
    // and leaves found as it was.
    if (queries.size() == 1) return copy();
    std::vector<ShuffleDataset> records;
    std::vector<std::uint32_t> scales;
    bool any = false;
    for (std::uint32_t i = 0; i < queries.size(); ++i) {
        // A skipped query still uses up its index, so queryIndex can always be used to look into
        // queries.
        if (!queries[i]) continue;
        auto e = queries[i]->datasets();
        if (!e) continue;
        e->reset();
        for (GeoDataSetPtr d; e->next(d) == S_OK;) {
            any = true;
            DatasetInfo info;
            if (!d || Failed(d->info(info))) continue;
            ShuffleDataset r;
            r.queryIndex = i;
            r.level = info.level;
            r.scale = info.scale;
            r.word44 = info.notUsable;
            r.word52 = info.cancelState;
            r.dataset = d;
            records.push_back(std::move(r));
            // found is only ever raised here, so a true value passed in by the caller also counts.
            // A zero S switches the collection off.
            if (found && S) {
                if (info.scale == S) *found = true;
                scales.push_back(info.scale);
            }
        }
    }
    if (!any) return E_FAIL;
    if (found && *found && R && S) {
        if (scales.size() < 2)
            *found = false;
        else if (std::any_of(scales.begin(), scales.end(), [R](std::uint32_t s) { return s != R; }))
            *found = true;
    }
    if (records.empty()) return E_FAIL;
    // The sort is stable: records of one query that compare equal keep the order in which the
    // query enumerated them.
    std::stable_sort(records.begin(), records.end(), [threshold](const ShuffleDataset& a, const ShuffleDataset& b) {
        return CompareShuffleRecords(a, b, threshold) < 0;
    });
    // Only the order between queries is tested. Datasets that changed places within their own
    // query do not lead to new queries.
    bool ordered = true;
    for (std::size_t i = 1; i < records.size(); ++i)
        if (records[i].queryIndex < records[i - 1].queryIndex) ordered = false;
    if (ordered) return copy();
    // One new query per run of equal query index, restricted to the run's
    // datasets in sorted order.
    for (std::size_t i = 0; i < records.size();) {
        std::size_t j = i;
        std::vector<ObjectId> keys;
        while (j < records.size() && records[j].queryIndex == records[i].queryIndex)
            keys.push_back(records[j++].dataset->key());
        const GeoDatabasePtr db = queries[records[i].queryIndex]->database();
        GeoQueryPtr q;
        HRESULT hr = db ? db->newQuery(q) : E_FAIL;
        // Success without a query is turned into a failure, so that setDatasets is not called on
        // null.
        if (Succeeded(hr) && !q) hr = E_FAIL;
        if (Succeeded(hr)) hr = q->setDatasets(keys);
        if (Failed(hr)) {
            out.clear();
            return hr;
        }
        out.push_back(std::move(q));
        i = j;
    }
    return S_OK;
}

namespace {

// Level codes of a fixed query scale.
std::int32_t fixedScaleLevelCode(std::uint32_t scale)
{
    // Each bound is one above a round scale, so the round value belongs to the finer code: 5000001
    // gives 7, while 5000000 gives 8. The codes do not run in order of scale; 7 and 8 are the
    // coarsest, then 1 to 6 get finer.
    if (scale >= 5000001) return 7;
    if (scale >= 1500001) return 8;
    if (scale >= 500001) return 1;
    if (scale >= 150001) return 2;
    if (scale >= 50001) return 3;
    if (scale >= 15001) return 4;
    if (scale >= 5001) return 5;
    return 6;
}

std::string positionText(const TGeoProjectionInit& s)
{
    return FormatPosition(core::nrm2deg(s.centreLat), core::nrm2deg(s.centreLon));
}

}  // namespace

// Adds to whatever the cache already holds, and the result depends on the cache being non-empty at
// the end, not on each database having succeeded. mixedScales, setup and levelsAt may be null.
HRESULT MapView::createQueries(TMapViewQueries& cache, const PlaneRect& rect, const TMapDrawContext& context,
                               std::int32_t kind, bool* mixedScales, QuerySetup* setup, const GeoPoint* levelsAt)
{
    // Held to the end, so a ReleaseQueries on another thread waits until the cache is filled.
    std::lock_guard lock(QueryLock);
    // 1. The geographic area of the rectangle.
    GeoRect area{{-2147483647, -1073741824}, {2147483647, 1073741824}};
    // Without a projection, or when the conversion fails, the area stays the whole earth: too much
    // is queried rather than nothing.
    if (context.projection) {
        PlaneRect plane = rect;
        if (context.viewport) context.viewport->deviceRectToPlane(rect, plane);
        GeoRect converted;
        if (Succeeded(context.projection->planeRectToGeo(plane, converted))) area = converted;
    }
    TGeoProjectionInit state;
    if (context.projection) context.projection->getState(state);
    try {
        // 2. Scales.
        const std::uint32_t S = state.scale;
        // Without a fixed scale, R is the view scale, F stays all ones and L stays 0.
        std::uint32_t R = S, F = 0xFFFFFFFFu;
        std::int32_t L = 0;
        if (const std::uint32_t fixed = drawnFixedQueryScale(); fixed != 0) {
            R = F = fixed;
            L = fixedScaleLevelCode(fixed);
        }
        // 3. Five sixths.
        auto q = static_cast<std::uint32_t>(R * 0.8333333333333334);
        // Half of this becomes the shuffle threshold. A smallest usable scale of 10000 gives 5000;
        // with no usable level, or when not drawing, it is 2147483647.
        std::uint32_t smallest = 0xFFFFFFFFu;
        // 4. Scale snapping (drawing only).
        if (kind == kQueryDrawing) {
            std::vector<TMapViewScaleLevel> levels;
            {
                GeoPoint at;
                bool atShip = false;
                if (levelsAt) {
                    at = *levelsAt;
                    atShip = true;
                } else {
                    // The own ship handed to the view (SetOwnShip) when it
                    // follows the ship.
                    std::lock_guard s(safety().DangerLock);
                    if (safety().ShipGiven && safety().AutoFollow) {
                        at = safety().ShipPos;
                        atShip = true;
                    }
                }
                // An own ship outside the picture is ignored and the view centre used instead. A
                // position passed in by the caller is taken without this test.
                if (atShip && !levelsAt && !IsInView(at)) atShip = false;
                levelCache_.clear();
                levelCacheSkip_ = false;
                levelCacheHasPosition_ = atShip;
                levelCachePosition_ = at;
                // The view centre of the drawing when no position is given.
                GeoPoint centre{state.centreLon, state.centreLat};
                LoadScaleLevels(&levelCache_, false, atShip ? &at : &centre);
                levels = levelCache_;
            }
            // finer ends as the largest usable scale below S, coarser as the smallest at or above
            // S. The start values 1 and all ones mean that none was found.
            std::uint32_t finer = 1, coarser = 0xFFFFFFFFu;
            bool anyUsable = false;
            for (const auto& l : levels) {
                if (!l.usable) continue;
                anyUsable = true;
                smallest = std::min(smallest, l.scale);
                if (l.scale < S && (finer == 1 || l.scale > finer)) finer = l.scale;
                if (l.scale >= S && l.scale < coarser) coarser = l.scale;
            }
            if (anyUsable && S > 0) {
                // Snaps to the finer level when it is nearer in ratio than the coarser one and
                // less than 2.5 times away. With S and R at 50000 and levels 25000 and 150000, r
                // is 2 and r2 is 3, so q becomes 25000. With 10000 as the finer level, r is 5 and
                // q stays at five sixths, 41666.
                const double r = double(S) / double(finer), r2 = double(coarser) / double(S);
                if (r < r2 && r < 2.5) q = static_cast<std::uint32_t>(R / r);
            }
        }
        if (setup) {
            setup->queryScale = q;
            setup->referenceScale = R;
            setup->fixedScale = F;
            setup->levelCode = L;
        }
        // 5. Threshold.
        const std::uint32_t T = smallest >> 1;
        // 6. Queries per database.
        const auto dbs = databases();
        const std::uint32_t mode = kind == kQueryDrawing ? 0u : 1u;
        const bool lights = kind == kQueryLights;
        // Drawing queries read only what the drawing at scale S can show.
        const std::uint32_t drawn = kind == kQueryDrawing && MinimumScaleFilter.load() ? S : 0;
        if (dbs.size() == 1) {
            GeoQueryPtr query;
            if (dbs[0].database && Succeeded(dbs[0].database->newQuery(query)) && query &&
                Succeeded(PrepareQuery(query, area, q, R, F, L, mode, lights, drawn)) && query) {
                // The move below empties query, so this second pointer is needed to read the
                // datasets afterwards.
                GeoQueryPtr filed = query;
                cache.AddQuery(std::move(query));
                if (kind == kQueryDrawing && mixedScales) {
                    *mixedScales = false;
                    std::vector<std::uint32_t> scales;
                    bool atR = false;
                    auto e = filed->datasets();
                    if (e) e->reset();
                    for (GeoDataSetPtr d; e && e->next(d) == S_OK;) {
                        DatasetInfo info;
                        if (!d || Failed(d->info(info))) continue;
                        scales.push_back(info.scale);
                        if (info.scale == R && info.mixedScaleWord == 0) atR = true;
                    }
                    // On an empty list all_of returns true without calling the lambda, so front()
                    // is not read there.
                    const bool allEqual =
                        std::all_of(scales.begin(), scales.end(), [&](std::uint32_t s) { return s == scales.front(); });
                    *mixedScales = atR && scales.size() >= 2 && !allEqual;
                }
            }
        } else {
            std::vector<GeoQueryPtr> held;
            for (const auto& d : dbs) {
                if (!d.database) continue;
                GeoQueryPtr query;
                if (Failed(d.database->newQuery(query)) || !query) continue;
                // Flagged databases skip the shuffle and are filed at once, with lights off. The
                // others get a first preparation with mode 8, which lets the shuffle read their
                // datasets, and are held back.
                if (DatabaseFlagSet(d.database)) {
                    if (Succeeded(PrepareQuery(query, area, q, R, F, L, mode, false, drawn)) && query)
                        cache.AddQuery(std::move(query));
                } else if (Succeeded(PrepareQuery(query, area, q, R, F, L, 8, false)) && query) {
                    held.push_back(std::move(query));
                }
            }
            if (!held.empty()) {
                std::vector<GeoQueryPtr> ordered;
                bool found = mixedScales ? *mixedScales : false;
                const bool drawing = kind == kQueryDrawing;
                const HRESULT hr = CM93v3_QueriesShuffle(held, ordered, T, drawing && mixedScales ? &found : nullptr,
                                                         drawing ? R : 0, drawing ? S : 0);
                if (drawing && mixedScales) *mixedScales = found;
                if (Failed(hr)) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "<MapView::createQueries> CM93v3_QueriesShuffle FAILED (cQueries=%d Result=0x%8x)",
                                  static_cast<int>(held.size()), static_cast<unsigned>(hr));
                    log(text, 2);
                }
                // When the shuffle returns S_FALSE, ordered holds these same pointers. After a
                // reordering or a failure it holds none of them, so all held queries are closed.
                for (auto& h : held) {
                    // The reused queries stay open; the others are closed.
                    if (h && std::find(ordered.begin(), ordered.end(), h) == ordered.end()) h->close();
                    h.reset();
                }
                if (Succeeded(hr)) {
                    for (auto& query : ordered) {
                        if (!query) continue;
                        // Reused queries were prepared only with mode 8 and newly made ones not at
                        // all, so each gets its final preparation here before it is filed.
                        query->setDisplayGroup(0, 0);
                        if (Succeeded(PrepareQuery(query, area, q, R, F, L, mode, lights, drawn)) && query)
                            cache.AddQuery(std::move(query));
                    }
                }
            }
        }
    } catch (...) {
        // Queries filed before the exception stay in the cache, so the call can still return S_OK
        // with part of the databases.
        char text[160];
        std::snprintf(text, sizeof text, "<MapView->createQueries> Exception Pos=%s Scl=%d",
                      positionText(state).c_str(), static_cast<int>(state.scale));
        log(text, 0);
    }
    if (!cache.empty()) UpdateDateParameter();
    return cache.empty() ? E_NOINTERFACE : S_OK;
}

void MapView::ReleaseQueries(TMapViewQueries& cache)
{
    std::lock_guard lock(QueryLock);
    cache.Clear();
}

// A false from visit ends the whole walk, including the remaining topics and symbolizations, not
// just the current enumeration.
void MapView::forEachVisibleObject(TMapViewQueries& cache, TMapDrawContext& context, const char* caller,
                                   const std::function<bool(const GeoObjectPtr&)>& visit)
{
    const DisplayParameters params = engineDisplayParameters();
    const auto symbs = symbolizations();
    for (const auto& entry : cache.entries) {
        for (const auto& s : symbs) {
            if (!(s.topic == entry->TopicId) || !s.symbolization || entry->Queries.empty() || !entry->Queries.front())
                continue;
            // The queries are run before their objects are asked for, and again for each further
            // symbolization of the same topic.
            for (auto& q : entry->Queries)
                if (q) q->run();
            ObjectEnumPtr e;
            // A failure is logged and costs only this symbolization; the walk goes on with the
            // next.
            if (Failed(s.symbolization->getVisibleObjectsExt(entry->Queries, context, params, e)) || !e) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "<MapView->%s> GetVisibleObjectsExt FAILED (Array size=%d Result=0x%8x", caller,
                              static_cast<int>(entry->Queries.size()), static_cast<unsigned>(E_FAIL));
                log(text, 0);
                continue;
            }
            for (GeoObjectPtr o; e->next(o) == S_OK;)
                if (!visit(o)) return;
        }
    }
}

}  // namespace chart
