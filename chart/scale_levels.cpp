// Scale levels and chart coverage: the chart levels at a
// position, the chart scale there, the best scale, coverage, and zooming to
// them.
#include "chart/map_view.h"
#include "chart/view_databases.h"

#include <algorithm>

namespace chart {

namespace {

// Exact, case-sensitive match: these are the databases that the skip flag leaves out and whose
// records get the world mark.
bool isWorld(const std::string& name) { return name == "World" || name == "Professional+"; }

// Ray casting in plane coordinates: true when the point lies inside the
// ring (a point on the boundary counts as inside).
bool ringContains(const std::vector<PlanePoint>& ring, PlanePoint p)
{
    bool inside = false;
    const std::size_t n = ring.size();
    if (n < 3) return false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const PlanePoint& a = ring[i];
        const PlanePoint& b = ring[j];
        // On the edge.
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        // The cross product is near zero for a point anywhere on the line through a and b, so the
        // box test, with the same small slack, limits the match to the edge itself.
        if (std::abs(cross) < 1e-9 && p.x >= std::min(a.x, b.x) - 1e-9 && p.x <= std::max(a.x, b.x) + 1e-9 &&
            p.y >= std::min(a.y, b.y) - 1e-9 && p.y <= std::max(a.y, b.y) + 1e-9)
            return true;
        // Even-odd rule: each edge crossed by a ray towards greater x flips the result. The strict
        // comparison on one side only counts a vertex shared by two edges once, and it excludes
        // horizontal edges, so b.y - a.y is never zero in the division.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

}  // namespace

// Works in the Mercator plane: the point and each coverage ring go through the same local
// projection, then ringContains decides. A missing database, an unreadable record or a failed
// projection of the point counts as not covered.
bool MapView::DatasetCoversPoint(const GeoPoint& position, const ObjectId& key, const GeoDatabasePtr& database)
{
    if (!database) return false;
    DatasetInfo info;
    if (Failed(database->datasetInfo(key, info))) return false;
    // The coverage in the plane of the view's state (any thread: a
    // projection of its own).
    MercatorProjection projection;
    {
        // The lock is held only while the drawn state is copied into the local projection; the
        // ring tests run without it.
        std::lock_guard lock(stateMutex_);
        if (Failed(projection.putState(drawnProjection_))) return false;
    }
    PlanePoint p;
    if (Failed(projection.geoToPlane(position, p))) return false;
    const auto toPlane = [&](const std::vector<GeoPoint>& ring) {
        std::vector<PlanePoint> out(ring.size());
        projection.geoToPlane(std::span<const GeoPoint>(ring), std::span<PlanePoint>(out));
        return out;
    };
    if (info.coverage.empty()) {
        // A cell without coverage polygons: its bounds.
        const GeoRect& b = info.bounds;
        // Bounds whose two corners are equal cover nothing, not even that one point.
        return position.lon >= b.min.lon && position.lon <= b.max.lon && position.lat >= b.min.lat &&
            position.lat <= b.max.lat && !(b.min == b.max);
    }
    for (const auto& polygon : info.coverage) {
        int count = 0;
        for (const auto& ring : polygon)
            if (ringContains(toPlane(ring), p)) ++count;
        // An odd count means inside an outer ring but not in a hole. A point in a hole lies in two
        // rings, the outer one and the hole, so the count is 2 and the polygon does not cover it.
        if (count % 2 == 1) return true;
    }
    return false;
}

// Without a position the centre of the drawn projection is used, read under stateMutex_. The point
// goes to levelsWhere as a rectangle of no size, and DatasetCoversPoint then tests the real
// coverage of each dataset the filter lets through.
bool MapView::LoadScaleLevels(std::vector<TMapViewScaleLevel>* out, bool skip, const GeoPoint* position)
{
    if (!Initialised || !out) return false;
    GeoPoint at;
    if (position) {
        at = *position;
    } else {
        std::lock_guard lock(stateMutex_);
        at = GeoPoint{drawnProjection_.centreLon, drawnProjection_.centreLat};
    }
    return levelsWhere(out, skip, GeoRect{at, at}, [this, at](const ObjectId& key, const GeoDatabasePtr& db) {
        return DatasetCoversPoint(at, key, db);
    });
}

bool MapView::LoadScaleLevelsInArea(std::vector<TMapViewScaleLevel>* out, bool skip, const GeoRect& area)
{
    if (!Initialised || !out) return false;
    // Accepts every dataset the area filter returns, with no test against the coverage polygons.
    return levelsWhere(out, skip, area, [](const ObjectId&, const GeoDatabasePtr&) { return true; });
}

// Shared by both loaders: collects a record for each dataset that passes the filter and keep,
// thins them out per level, sorts them and appends them to out. Databases or datasets that cannot
// be read are passed over, so false means that nothing was found, not that a read failed.
bool MapView::levelsWhere(std::vector<TMapViewScaleLevel>* out, bool skip, const GeoRect& filter,
                          const std::function<bool(const ObjectId&, const GeoDatabasePtr&)>& keep)
{
    std::vector<TMapViewScaleLevel> found;
    bool any = false;
    for (const auto& d : databases()) {
        if (!d.database || (skip && isWorld(d.name))) continue;
        DataSetIteratorPtr it;
        if (Failed(d.database->datasetIterator(it)) || !it) continue;
        if (Failed(it->setFilter(filter, 0, 100000000))) continue;
        it->reset();
        for (ObjectId key; it->next(key) == S_OK;) {
            if (!keep(key, d.database)) continue;
            DatasetInfo info;
            if (Failed(d.database->datasetInfo(key, info))) continue;
            TMapViewScaleLevel r;
            r.level = info.level;
            r.scale = info.scale;
            // Held as 1 or 0 so that the thinning below can compare the usability of two records
            // with ==.
            r.usable = info.usable() ? 1 : 0;
            r.world = isWorld(d.name) ? 1 : 0;
            found.push_back(r);
            any = true;
        }
    }
    // Within each level only the best: usable before unusable, then the
    // smallest scale; equal records all stay.
    for (auto& a : found) {
        for (const auto& b : found) {
            // Removed records can be skipped because whatever beat them beats this one too.
            // Example for one level: usable 50000, usable 25000 and unusable 10000 leave only
            // 25000; the first loses on scale, the last on usability.
            if (&a == &b || b.removed || a.level != b.level) continue;
            if ((b.usable && !a.usable) || (b.usable == a.usable && b.scale < a.scale)) {
                a.removed = 1;
                break;
            }
        }
    }
    found.erase(std::remove_if(found.begin(), found.end(), [](const TMapViewScaleLevel& r) { return r.removed; }),
                found.end());
    std::stable_sort(found.begin(), found.end());
    // Appended, so records the caller already has in out stay in front.
    out->insert(out->end(), found.begin(), found.end());
    return any;
}

bool MapView::GetScaleLevels(std::vector<TMapViewScaleLevel>& out, bool skip, const GeoPoint* position)
{
    {
        std::lock_guard lock(QueryLock);
        // An empty cache counts as no cache. A request without a position matches only a cache
        // made without one, and a request with a position needs exactly the same position.
        const bool sameKey = !levelCache_.empty() && levelCacheSkip_ == skip &&
            ((!position && !levelCacheHasPosition_) ||
             (position && levelCacheHasPosition_ && *position == levelCachePosition_));
        if (sameKey) {
            out = levelCache_;
            return true;
        }
    }
    // QueryLock is released by now, so the database search does not hold up other users of the
    // cache. The result is not stored in the cache here.
    return LoadScaleLevels(&out, skip, position);
}

// Prefers the dataset DatasetAtPosition reports and falls back to the databases, then to the
// view's own scale. The skip flag acts only on the database search. The result can be 0 when the
// dataset's record says so, which is why callers test for it.
std::uint32_t MapView::SmallestUsableScale(const GeoPoint* position, bool skip)
{
    std::uint32_t result = Projection.scale;
    GeoPoint at = position ? *position : GeoPoint{Projection.centreLon, Projection.centreLat};
    GeoDatabasePtr db;
    ObjectId key;
    if (DatasetAtPosition(core::nrm2deg(at.lon), core::nrm2deg(at.lat), db, key) == S_OK) {
        std::uint32_t scale = 0;
        if (Succeeded(ReadDatasetInfo(db, key, &scale, nullptr, nullptr))) return scale;
        // A dataset was found but its record cannot be read: the view's scale stands, and the
        // databases are not searched.
        return result;
    }
    // Nothing drawn there: the finest usable dataset the databases have at
    // the position.
    std::vector<TMapViewScaleLevel> levels;
    if (LoadScaleLevels(&levels, skip, &at)) {
        std::uint32_t best = 0;
        std::int32_t bestLevel = -1;
        // The highest level wins, not the smallest scale: usable records of 90000 at level 2 and
        // 22000 at level 4 give 22000. Usable records left at one level share one scale after the
        // thinning, so it does not matter which of them is taken last.
        for (const auto& l : levels)
            if (l.usable && l.level >= bestLevel) {
                best = l.scale;
                bestLevel = l.level;
            }
        if (best) result = best;
    }
    return result;
}

// Makes one pass over the datasets at the position and keeps a running best. Returns 0 when none
// qualifies, which ZoomToBestScale takes as nothing to zoom to.
std::uint32_t MapView::BestScaleAt(const GeoPoint* position, bool skip, bool usableCoverage)
{
    const GeoPoint at = position ? *position : GeoPoint{Projection.centreLon, Projection.centreLat};
    const bool inView = IsInView(at);
    std::uint32_t bestScale = 0xFFFFFFFFu, bestLevel = 0xFFFFFFFFu, bestFlag = 1;
    bool any = false;
    for (const auto& d : databases()) {
        if (!d.database || (skip && isWorld(d.name))) continue;
        DataSetIteratorPtr it;
        if (Failed(d.database->datasetIterator(it)) || !it) continue;
        if (Failed(it->setFilter(GeoRect{at, at}, 0, 0xFFFFFFFFu))) continue;
        it->reset();
        for (ObjectId key; it->next(key) == S_OK;) {
            // For a position outside the view, and without usableCoverage, a hit of the iterator's
            // filter is enough; otherwise the coverage itself must contain the point.
            if ((inView || usableCoverage) && !DatasetCoversPoint(at, key, d.database)) continue;
            DatasetInfo info;
            if (Failed(d.database->datasetInfo(key, info))) continue;
            if (usableCoverage && !info.usable()) continue;
            const auto level = static_cast<std::uint32_t>(info.level);
            const std::uint32_t flag = info.notUsable;
            if (any) {
                // A higher level can win even when unusable; at the same level only a usable
                // dataset can replace the best. Between two usable ones a larger scale number
                // never replaces a smaller one, whatever the level. Example: usable 50000 then
                // 25000 at level 3 gives 25000; an unusable 10000 at level 4 then takes over, and
                // the result goes through ClampScaleToLevel.
                if (level < bestLevel || (level == bestLevel && flag != 0)) continue;
                if (bestFlag == 0 && flag == 0 && info.scale != 0 && info.scale > bestScale) continue;
            }
            bestScale = info.scale;
            bestLevel = level;
            bestFlag = flag;
            any = true;
        }
    }
    if (!any) return 0;
    if (bestFlag == 0) return bestScale;
    return ClampScaleToLevel(static_cast<int>(bestLevel), bestScale);
}

bool MapView::IsCoveredAt(const GeoPoint* position)
{
    const GeoPoint at = position ? *position : GeoPoint{Projection.centreLon, Projection.centreLat};
    GeoDatabasePtr db;
    ObjectId key;
    // S_OK with a null key also means that no dataset was found.
    if (DatasetAtPosition(core::nrm2deg(at.lon), core::nrm2deg(at.lat), db, key) != S_OK || key.isNull()) return false;
    // A dataset marked as no usable chart (either word: a cancelled cell
    // too) is no coverage.
    return DatasetUsable(db, key);
}

// The drawn chart's real scale: the view scale at zoom factor 1 is drawn at
// pixels per metre / zoom, so the chart appears at scale x zoom.  Both
// comparisons use it (they once divided in one and multiplied in the
// other).
std::int32_t MapView::CompareChartScale(const GeoPoint* position)
{
    const std::uint32_t s = SmallestUsableScale(position, false);
    // An unknown chart scale reports 0, the same as equal scales.
    if (s == 0) return 0;
    const double v = ViewScaleReal * ZoomX;
    // With a chart scale of 50000, a view scale of 20000 and zoom 2, v is 40000 and the result is
    // 1: the chart is shown larger than its own scale.
    if (s > v) return 1;
    if (s < v) return -1;
    return 0;
}

std::int32_t MapView::CompareDrawnChartScales()
{
    GeoInfoPtr info;
    {
        std::lock_guard lock(SceneLock);
        // Taking a shared pointer keeps the scene's record alive, so SceneLock need not be held
        // while the databases are read.
        info = FrontScene.sceneInfo;
    }
    if (!info || info->databaseCount() == 0) return 1;
    const double v = ViewScaleReal * ZoomX;
    bool smaller = false;
    for (const auto& d : databases()) {
        if (!d.database) continue;
        for (const auto& key : info->datasetKeys(d.database.get())) {
            std::uint32_t scale = 0;
            if (Failed(ReadDatasetInfo(d.database, key, &scale, nullptr, nullptr))) continue;
            // One dataset with a larger scale number settles the result, whatever was seen before.
            // With v at 40000, datasets of 20000 and 50000 give 1, while 20000 and 40000 give -1.
            if (scale > v) return 1;
            if (scale < v) smaller = true;
        }
    }
    return smaller ? -1 : 0;
}

// The position only selects the scale; the view keeps its centre and rotation. Returns the scale
// the view holds after SetView, cut to a whole number, or 0 when nothing was changed.
std::uint32_t MapView::ZoomToChartScale(bool skip, const GeoPoint* position)
{
    if (!Initialised) return 0;
    const std::uint32_t s = SmallestUsableScale(position, skip);
    if (s == 0) return 0;
    if (Failed(SetView(s, Projection.centreLon, Projection.centreLat, ViewRotation, 0))) return 0;
    return static_cast<std::uint32_t>(ViewScaleReal);
}

std::uint32_t MapView::ZoomToBestScale(bool skip, const GeoPoint* position)
{
    if (!Initialised) return 0;
    const std::uint32_t s = BestScaleAt(position, skip);
    if (s == 0) return 0;
    if (Failed(SetView(s, Projection.centreLon, Projection.centreLat, ViewRotation, 0))) return 0;
    return static_cast<std::uint32_t>(ViewScaleReal);
}

// Unlike the other two zooms this also moves the view's centre to the position. Mode 1 accepts
// only records marked world, mode 2 accepts any; any other mode returns 0.
std::uint32_t MapView::ZoomToOverviewScale(std::int32_t mode, const GeoPoint* position)
{
    if (!Initialised || (mode != 1 && mode != 2)) return 0;
    const GeoPoint at = position ? *position : GeoPoint{Projection.centreLon, Projection.centreLat};
    std::vector<TMapViewScaleLevel> levels;
    if (!LoadScaleLevels(&levels, false, &at)) return 0;
    const TMapViewScaleLevel* overview = nullptr;
    for (const auto& l : levels) {
        if (l.scale == 0 || (mode == 1 && !l.world)) continue;
        // Usable comes first, then the lowest level: unusable level 1 with usable levels 2 and 3
        // gives level 2. The pointer refers into levels, which must stay unchanged until SetView
        // has used it.
        if (!overview || (l.usable && !overview->usable) || (l.usable == overview->usable && l.level < overview->level))
            overview = &l;
    }
    if (!overview) return 0;
    if (Failed(SetView(overview->scale, at.lon, at.lat, ViewRotation, 0))) return 0;
    return static_cast<std::uint32_t>(ViewScaleReal);
}

}  // namespace chart
