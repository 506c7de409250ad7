// Chart information and the legend of a view, and moving a view onto a
// dataset.
#include "chart/legend.h"

#include "chart/map_manager.h"
#include "chart/map_view.h"
#include "chart/view_databases.h"

#include "chartengine/portrayal/s57_codes.h"
#include "core/geodesy_lib.h"

#include <QDate>

#include <cmath>

namespace chart {

namespace {

// Object class that legendObjects accepts as a coverage object on the same footing as M_COVR.
constexpr std::int32_t kSeamlessCoverage = 53355;

// Ray casting over an area's rings in engine units (a point on the
// boundary counts as inside).
bool areaContains(const Geometry& g, const GeoPoint& p)
{
    if (g.kind != GeometryKind::Area) return false;
    // Even-odd rule over all rings together: each crossed edge flips the flag, so a point within a
    // hole is flipped by the outer ring and again by the hole, and ends up outside.
    bool inside = false;
    for (std::size_t part = 0; part < g.partCount(); ++part) {
        const std::size_t b = g.partBegin(part), e = g.partEnd(part);
        if (e - b < 3) continue;
        // j starts at the ring's last point, so the closing edge is tested even when the ring does
        // not repeat its first point.
        for (std::size_t i = b, j = e - 1; i < e; j = i++) {
            const double xi = g.points[i].lon, yi = g.points[i].lat, xj = g.points[j].lon, yj = g.points[j].lat;
            // The first test is true only if the edge's ends lie on different sides of p.lat,
            // which also keeps yj - yi from being zero. For an edge from (0,0) to (10,10) and
            // p.lat 4 the crossing is at longitude 4, so a point at longitude 3 flips the flag.
            if ((yi > p.lat) != (yj > p.lat) && p.lon < (xj - xi) * (p.lat - yi) / (yj - yi) + xi) inside = !inside;
        }
    }
    return inside;
}

const char* zoneLetter(std::int32_t catzoc)
{
    // Codes outside 1 to 6 give null, and legendObjects then leaves the zone out.
    switch (catzoc) {
    case 1: return "A1";
    case 2: return "A2";
    case 3: return "B";
    case 4: return "C";
    case 5: return "D";
    case 6: return "U (data not assessed)";
    default: return nullptr;
    }
}

}  // namespace

// A dataset's first coverage object and its zones of confidence, in the
// order the dataset gives its objects.
struct MapView::LegendObjects {
    ObjectId coverageObject;
    bool coverageFound = false;
    struct Zone {
        const char* letter;
        GeoObjectPtr object;
    };
    // Holds the objects themselves and not just their ids, so GetChartInfo can test their geometry
    // and bounds without reading the dataset again. The letters point at string literals and need
    // no owner.
    std::vector<Zone> zones;
};

// The legend object's fields kept for this chart content (nothing when the
// content changed since they were read).
std::uint64_t MapView::legendContent()
{
    std::uint64_t generation = 0;
    {
        // SceneLock is released before legendMutex_ is taken. The two are not nested here, so this
        // adds no lock order that other code would have to follow.
        std::lock_guard lock(SceneLock);
        generation = FrontScene.state.contentGeneration;
    }
    std::lock_guard lock(legendMutex_);
    // Both caches belong to one content generation and are dropped together. The number is
    // returned so that a caller can check, before storing something, that the content is still the
    // one it started from.
    if (generation != legendGeneration_) {
        legendObjects_.clear();
        legendFields_.clear();
        legendGeneration_ = generation;
    }
    return generation;
}

std::shared_ptr<const TMapLegendData> MapView::legendFields(const LegendFieldsKey& key)
{
    // Must run before the lock below, because legendContent takes legendMutex_ itself. It also
    // clears outdated entries, so the lookup finds only records of the current content.
    legendContent();
    std::lock_guard lock(legendMutex_);
    const auto it = legendFields_.find(key);
    return it == legendFields_.end() ? nullptr : it->second;
}

void MapView::keepLegendFields(const LegendFieldsKey& key, const TMapLegendData& fields)
{
    const std::uint64_t generation = legendContent();
    std::lock_guard lock(legendMutex_);
    // Bounded: a long voyage over one chart content starts again.
    if (legendFields_.size() >= 4096) legendFields_.clear();
    // Another thread may have moved legendGeneration_ on between the two locks; the record is then
    // not stored.
    if (generation == legendGeneration_) legendFields_[key] = std::make_shared<const TMapLegendData>(fields);
}

std::shared_ptr<const MapView::LegendObjects> MapView::legendObjects(const GeoDataSetPtr& dataset)
{
    const GeoDatabasePtr db = dataset->database();
    const auto key = std::make_pair(static_cast<const void*>(db.get()), dataset->key());
    // Taken before the objects are read, so a change of content during the slow read is noticed
    // when the result is about to be stored.
    const std::uint64_t generation = legendContent();
    {
        std::lock_guard lock(legendMutex_);
        if (const auto it = legendObjects_.find(key); it != legendObjects_.end()) return it->second;
    }
    // The read runs without legendMutex_, so other threads are not held up. Two threads may read
    // the same dataset at once; the later one then simply replaces the entry.
    auto read = std::make_shared<LegendObjects>();
    if (auto objects = dataset->objects()) {
        objects->reset();
        for (GeoObjectPtr o; objects->next(o) == S_OK && o;) {
            const std::int32_t cls = o->classCode();
            if (!read->coverageFound && (cls == kSeamlessCoverage || cls == s57::M_COVR)) {
                read->coverageObject = o->id();
                read->coverageFound = true;
            }
            if (cls != s57::M_QUAL) continue;
            AttributeValue v;
            const std::int32_t* zoc = nullptr;
            if (o->attribute(s57::CATZOC, v) == S_OK) zoc = std::get_if<std::int32_t>(&v);
            // A zone enters the list only with an integer CATZOC from 1 to 6; a missing or unknown
            // value drops it.
            if (const char* letter = zoc ? zoneLetter(*zoc) : nullptr) read->zones.push_back({letter, o});
        }
    }
    std::lock_guard lock(legendMutex_);
    // If the content changed meanwhile the result is not kept, but this caller still gets it.
    if (generation == legendGeneration_) legendObjects_[key] = read;
    return read;
}

bool MapView::GetChartInfo(TMapLegendData& record, const GeoDataSetPtr& dataset, const GeoPoint& position,
                           bool atViewCentre)
{
    // The chart's identity comes from the manager's legend object, so without an owner or its
    // legend there is no record.
    if (!dataset || !Initialised || !Owner || !Owner->legend()) return false;
    IXChartLegend& legend = *Owner->legend();
    try {
        // What the chart's legend object gives depends on the dataset and the
        // whole degrees of the position only (and on the year, through the
        // magnetic variation): read once per chart content.
        const double lonDeg = std::trunc(core::nrm2deg(position.lon)), latDeg = std::trunc(core::nrm2deg(position.lat));
        const LegendFieldsKey key{dataset->database().get(), dataset->key(), lonDeg, latDeg,
                                  QDate::currentDate().year()};
        // A kept record holds only what the legend object gave. The fields below are worked out
        // anew on each call, since they depend on the exact position, the settings or the scene.
        if (const auto kept = legendFields(key)) {
            record = *kept;
        } else {
            // Comes first because the getters below name no dataset; they answer for the one set
            // here.
            if (Failed(legend.setDataset(dataset, lonDeg, latDeg))) return false;
            legend.depthUnits(record.depthUnits);
            legend.heightUnits(record.heightUnits);
            legend.soundingDatum(record.soundingDatum);
            legend.verticalDatum(record.verticalDatum);
            legend.horizontalDatum(record.horizontalDatum);
            legend.editionDate(record.editionDate);
            legend.updateDate(record.updateDate);
            legend.editionNumber(record.editionNumber);
            legend.updateNumber(record.updateNumber);
            legend.datasetName(record.dataset);
            legend.quality(record.quality);
            legend.compilationScale(record.compilationScale);
            legend.projection(record.projection);
            double variation = 0;
            if (legend.magneticVariation(variation) == S_OK) record.magneticVariation = variation;
            legend.producer(record.producer);
            // Must stay ahead of the code below. If the zone text were already in quality when the
            // record is stored, the empty test further down would fail for later positions in the
            // same degree cell and they would show the wrong zone.
            keepLegendFields(key, record);
        }
        // The depth units the view shows.
        const auto units = static_cast<std::int32_t>(displayParameter(34));
        // Replaces the unit text of the legend object with the unit the view displays, from slot
        // 34: 0 is metres, 1 is feet and other values read as fathoms.
        record.depthUnits = units == 0 ? "Metres" : units == 1 ? "Feet" : "Fathoms";

        const GeoDatabasePtr db = dataset->database();
        DatasetInfo info;
        if (db && Succeeded(db->datasetInfo(dataset->key(), info))) {
            record.level = info.level;
            record.cancelState = info.cancelState;
            record.sourceKind = info.sourceKind;
            record.agency = info.producingAgency;
        }
        // Zone of confidence at the position (while the engine gave no
        // quality text) and the dataset's coverage object.
        // The dataset's objects are read once per chart content; here only
        // its zones are tested: the first that holds the position names
        // it, else the last that lies in view.
        GeoRect visible;
        const bool haveVisible = GetVisibleGeoRect(visible);
        const auto objects = legendObjects(dataset);
        if (objects->coverageFound) record.coverageObject = objects->coverageObject;
        if (record.quality.empty()) {
            for (const auto& zone : objects->zones) {
                if (areaContains(zone.object->geometry(), position)) {
                    // Overwrites a text that an earlier zone in view may have left, so a zone
                    // holding the position wins wherever it stands in the list.
                    record.quality = std::string(atViewCentre ? "Map centered in zone of confidence "
                                                              : "Vessel in zone of confidence ") +
                        zone.letter;
                    break;
                }
                // No break here, as a later zone may still hold the position. With zones B and C
                // both in view and the position in neither, the result names C.
                if (haveVisible && core::geoRectsIntersect(zone.object->bounds(), visible))
                    record.quality = std::string("zone of confidence ") + zone.letter;
            }
        }
        record.official = db && DatasetUsable(db, dataset->key()) ? 1 : 0;
        GeoDatabasePtr drawnDb;
        ObjectId drawnKey;
        if (DatasetAtPosition(core::nrm2deg(position.lon), core::nrm2deg(position.lat), drawnDb, drawnKey) == S_OK)
            record.drawnHere = drawnKey == dataset->key() ? 1 : 0;
        GeoInfoPtr scene;
        {
            std::lock_guard lock(SceneLock);
            // Only the pointer is copied under the lock; the copy keeps the scene alive while it
            // is queried, even if a new one is put in front.
            scene = FrontScene.sceneInfo;
        }
        if (scene) {
            double contour = -1;
            record.safetyContour = db &&
                    scene->datasetProperty(db.get(), dataset->key(), IGeoInfo::kPropertySafetyContour, contour) == S_OK
                ? contour
                : -1.0;
            record.safetyDepth = displayParameter(7);
        }
    } catch (const std::exception& e) {
        log(std::string("<MapView::GetChartInfo> ") + e.what(), 0);
        return false;
    }
    return true;
}

bool MapView::GetLegend(std::vector<TMapLegendData>* out, const GeoPoint* position)
{
    if (!out) return false;
    GeoInfoPtr scene;
    {
        std::lock_guard lock(SceneLock);
        scene = FrontScene.sceneInfo;
        // A scene without a finished image counts as no scene, since the legend describes what is
        // on display.
        if (FrontScene.image.isNull()) scene.reset();
    }
    if (!scene) return false;
    out->clear();
    GeoPoint at;
    if (position) {
        at = *position;
    } else {
        std::lock_guard lock(stateMutex_);
        // The centre of the projection last drawn, which matches the scene's datasets better than
        // a view state that is still being changed.
        at = GeoPoint{drawnProjection_.centreLon, drawnProjection_.centreLat};
    }
    for (const auto& d : databases()) {
        if (!d.database) continue;
        for (const ObjectId& key : scene->datasetKeys(d.database.get())) {
            GeoDataSetPtr dataset;
            if (d.database->dataset(key, dataset) != S_OK || !dataset) continue;
            TMapLegendData record;
            // A dataset without chart information is left out and the rest still follow, so the
            // result can be true with an empty list. The last argument selects the map-centre
            // wording when no position was given.
            if (GetChartInfo(record, dataset, at, position == nullptr)) out->push_back(std::move(record));
        }
    }
    return true;
}

HRESULT MapView::ShowDatasetInView(const std::string& databaseName, const std::string& keyText)
{
    if (keyText.empty()) return E_INVALIDARG;
    const auto key = ObjectId::fromGuidText(keyText);
    if (!key) return E_INVALIDARG;
    if (!Owner || !Owner->initialised()) return S_FALSE;
    GeoDatabasePtr db;
    // A failure code is passed on as it is; success without a database becomes E_FAIL.
    if (const HRESULT hr = Owner->GetDatabase(databaseName, &db); Failed(hr) || !db) return Failed(hr) ? hr : E_FAIL;
    GeoDataSetPtr dataset;
    if (const HRESULT hr = db->dataset(*key, dataset); hr != S_OK || !dataset) return Failed(hr) ? hr : E_FAIL;
    auto objects = dataset->objects();
    if (!objects) return E_INVALIDARG;
    objects->reset();
    GeoRect area;
    bool found = false;
    for (GeoObjectPtr o; objects->next(o) == S_OK && o;) {
        // The first area object that has points stands for the whole dataset; its bounds alone
        // decide the centre.
        if (o->geometryKind() == GeometryKind::Area && !o->geometry().points.empty()) {
            area = o->bounds();
            found = true;
            break;
        }
    }
    if (!found) return S_FALSE;
    // The midpoint is worked out in 64 bits because the 32-bit sum or difference can overflow:
    // from -2000000000 to 2000000000 the difference is 4000000000, above the 32-bit limit, yet the
    // middle comes out as 0.
    const GeoPoint target{static_cast<std::int32_t>(area.min.lon + (std::int64_t{area.max.lon} - area.min.lon) / 2),
                          static_cast<std::int32_t>((std::int64_t{area.min.lat} + area.max.lat) / 2)};
    std::uint32_t scale = 0;
    // All early returns lie above this line, so each BeginUpdate here meets its EndUpdate.
    BeginUpdate();
    // Without a readable, non-zero scale the view keeps its present one. Projection.scale and
    // ViewScaleReal are set together so they do not disagree.
    if (Succeeded(ReadDatasetInfo(db, *key, &scale, nullptr, nullptr)) && scale) {
        Projection.scale = scale;
        ViewScaleReal = scale;
    }
    GeoPoint centre = target;
    // On failure centre may have been written to, so it is put back to the middle of the area.
    if (!CentreInUncoveredArea(target, centre)) centre = target;
    Projection.centreLon = centre.lon;
    Projection.centreLat = centre.lat;
    ApplyViewState();
    EndUpdate();
    return S_OK;
}

}  // namespace chart
