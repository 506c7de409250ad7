// Object search and picking: the objects under a point, one
// object by id, highlighting and bringing it into view, the dataset drawn
// at a position, the visible area of the view.
#include "chart/map_view.h"
#include "chart/view_databases.h"

#include "core/geodesy.h"
#include "core/geodesy_lib.h"

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace chart {

namespace {

// A projection and viewport of their own loaded with the view's state.
struct LocalProjection {
    MercatorProjection projection;
    MapViewport viewport;
    QSize size;
};

}  // namespace

void MapView::SetCoveredMargins(const CoveredMarginsPx& margins)
{
    std::lock_guard lock(mutex_);
    covered_ = margins;
}

CoveredMarginsPx MapView::GetCoveredMargins() const
{
    std::lock_guard lock(mutex_);
    return covered_;
}

// Works from the drawn state, loaded under stateMutex_ into a projection and viewport of its own,
// so the conversions run without that lock. False means the drawn size is empty or a conversion
// failed.
bool MapView::GetVisibleGeoRect(GeoRect& out) const
{
    MercatorProjection projection;
    MapViewport viewport;
    QSize size;
    {
        std::lock_guard lock(stateMutex_);
        size = drawnClient_;
        if (size.isEmpty() || Failed(projection.putState(drawnProjection_))) return false;
        viewport.putState({drawnRotation_, size.width(), size.height()});
    }
    const CoveredMarginsPx m = GetCoveredMargins();
    // Half sizes put the origin in the middle of the window. A window of 1000 x 800 with 200
    // covered at the left gives x from -500 + 200 = -300 to 500 and y from -400 to 400.
    const int w = size.width() >> 1, h = size.height() >> 1;
    // Centred, y up: the covered margins taken off each side.
    const PlaneRect device{double(-w + m.left), double(-h + m.bottom), double(w - m.right), double(h - m.top)};
    PlaneRect plane;
    if (Failed(viewport.deviceRectToPlane(device, plane))) return false;
    return Succeeded(projection.planeRectToGeo(plane, out));
}

bool MapView::IsInView(const GeoPoint& position) const
{
    GeoRect r;
    // A view across the 180-degree meridian has its west edge east of its
    // east edge.
    return GetVisibleGeoRect(r) && core::geoRectContains(r, position);
}

// Turns the position into a pixel of the front scene and asks the scene's info for each open
// database in list order; the first to answer S_OK wins. Both outputs are reset first, so a
// failure leaves no old result in them.
HRESULT MapView::DatasetAtPosition(double lonDeg, double latDeg, GeoDatabasePtr& database, ObjectId& key) const
{
    database.reset();
    key = ObjectId{};
    SceneState state;
    GeoInfoPtr info;
    {
        std::lock_guard lock(const_cast<std::recursive_mutex&>(SceneLock));
        state = FrontScene.state;
        info = FrontScene.sceneInfo;
    }
    if (!info || FrontScene.image.isNull()) return E_NOINTERFACE;
    // The client point of the position in the front scene.
    MercatorProjection projection;
    MapViewport viewport;
    TGeoProjectionInit ps;
    {
        std::lock_guard lock(stateMutex_);
        ps = drawnProjection_;
    }
    // The drawn projection supplies the remaining parameters; centre and scale come from the front
    // scene, since the pixel has to fit that scene's image even if the two states differ.
    ps.centreLon = state.centreLon;
    ps.centreLat = state.centreLat;
    ps.scale = state.scale;
    if (Failed(projection.putState(ps))) return E_NOINTERFACE;
    viewport.putState({state.rotation, state.size.width(), state.size.height()});
    PlanePoint p;
    if (Failed(projection.geoToPlane(core::geoPointFromDegrees(latDeg, lonDeg), p))) return E_NOINTERFACE;
    DevicePoint d;
    viewport.planeToDevice(p, d);
    // Centred coordinates with y up become pixels with y down: for a scene of 801 x 600 and d =
    // (10.4, 20.6), floor(401 + 10.4) = 411 and floor(300 - 20.6) = 279. Rounding down instead of
    // towards zero keeps x = -0.5 at pixel -1, outside the image.
    const QPoint pixel(static_cast<int>(std::floor((state.size.width() + 1) / 2 + d.x)),
                       static_cast<int>(std::floor(state.size.height() / 2 - d.y)));
    for (const auto& db : databases()) {
        if (!db.database) continue;
        ObjectId found;
        if (info->datasetAt(db.database.get(), pixel, found) == S_OK) {
            database = db.database;
            key = found;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

HRESULT MapView::FindObjectById(const ObjectId& id, GeoObjectPtr& out)
{
    out.reset();
    if (id.isNull()) return E_FAIL;
    for (const auto& d : databases()) {
        if (!d.database) continue;
        GeoObjectPtr o;
        if (d.database->object(id, o) == S_OK && o) {
            out = std::move(o);
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT MapView::DangerObjectInfo(const TDangerObject& object, MapObjectRecord& out) const
{
    return GetObjectAttributes(object.DatabaseName, object.ObjectId, out);
}

// Fills in only the database and the id, once the object has been found there. Names compare
// without regard to case, and the first database of that name decides: if it lacks the object,
// later entries are not tried.
HRESULT MapView::GetObjectAttributes(const std::string& databaseName, const ObjectId& key, MapObjectRecord& out) const
{
    out = MapObjectRecord{};
    if (key.isNull()) return E_INVALIDARG;
    for (const auto& d : databases()) {
        if (!d.database || strcasecmp(d.database->name().c_str(), databaseName.c_str()) != 0) continue;
        GeoObjectPtr o;
        if (d.database->object(key, o) != S_OK || !o) return E_FAIL;
        out.database = d.database;
        out.id = key;
        return S_OK;
    }
    return E_FAIL;
}

// Queries a square reaching halfSize pixels to each side of the position, based on the drawn
// state. Records are appended to out, so a caller that wants only this search has to clear it
// first, as PickObjects does.
HRESULT MapView::SearchObjects(const GeoPoint& position, std::int32_t halfSize, std::vector<MapObjectRecord>& out)
{
    if (!drawingSymbolization()) return E_FAIL;
    TMapDrawContext context;
    auto projection = std::make_shared<MercatorProjection>();
    auto viewport = std::make_shared<MapViewport>();
    QSize size;
    {
        std::lock_guard lock(stateMutex_);
        size = drawnClient_;
        if (size.isEmpty() || Failed(projection->putState(drawnProjection_))) return E_FAIL;
        viewport->putState({drawnRotation_, size.width(), size.height()});
    }
    context.projection = projection;
    context.viewport = viewport;
    context.origin = QPoint((size.width() + 1) / 2, size.height() / 2);
    // 1. The search rectangle around the position (centred device pixels).
    PlanePoint plane;
    if (Failed(projection->geoToPlane(position, plane))) return E_FAIL;
    DevicePoint d;
    viewport->planeToDevice(plane, d);
    const PlaneRect rect{d.x - halfSize, d.y - halfSize, d.x + halfSize, d.y + halfSize};
    context.drawRect = rect;
    // 2. Queries in the search kind, the view as filter.
    TMapViewQueries cache;
    if (Failed(createQueries(cache, rect, context, kQuerySearch, nullptr))) return E_FAIL;
    prepareSymbolizations();
    forEachVisibleObject(cache, context, "SearchObjects", [&out](const GeoObjectPtr& o) {
        GeoDataSetPtr ds;
        if (!o || Failed(o->dataset(ds)) || !ds) return true;
        GeoDatabasePtr db = ds->database();
        if (db) out.push_back({db, o->id()});
        return true;
    });
    ReleaseQueries(cache);
    return S_OK;
}

// True means that out holds at least one record; false means that it is empty, also after a search
// that failed. A half size of 0 or less leaves no square to search.
bool MapView::PickObjects(const GeoPoint& position, std::int32_t halfSize, std::vector<MapObjectRecord>& out)
{
    out.clear();
    if (halfSize <= 0) return false;
    if (Failed(SearchObjects(position, halfSize, out)) || out.empty()) {
        out.clear();
        return false;
    }
    return true;
}

// Empty text removes the highlight; text that is no valid id leaves the present one alone. For a
// valid id redraw is passed on as bringIntoView, so it may also move the view.
HRESULT MapView::HighlightObjectById(const std::string& idText, bool redraw)
{
    if (idText.empty()) {
        if (!HighlightedObjectId.isNull()) {
            HighlightedObjectId = ObjectId{};
            ReportView(false);
            if (redraw) {
                BeginUpdate();
                EndUpdate();
            }
        }
        return S_OK;
    }
    const auto parsed = ObjectId::fromGuidText(idText);
    if (!parsed) return E_INVALIDARG;
    HighlightObject(*parsed, redraw);
    return S_OK;
}

// The id is stored before the lookup, so it stays set even when no open database has the object,
// and the return value is 1 either way.
std::int32_t MapView::HighlightObject(const ObjectId& id, bool bringIntoView)
{
    HighlightedObjectId = id;
    GeoObjectPtr object;
    if (FindObjectById(id, object) == S_OK) {
        const bool wanted = displayParameter(36) != 0;
        const bool unchanged = BringObjectIntoView(object, bringIntoView);
        if (!unchanged || wanted) {
            ReportView(false);
            if (bringIntoView) {
                BeginUpdate();
                EndUpdate();
            }
        }
    }
    ReportView(false);
    // The highlight is drawn on presenting: a repaint shows it.
    Notify(0, 0, 0, 0, {});
    return 1;
}

// True means that there is nothing to change: no object, no dataset, or the object already in
// sight. False means that the view was moved or, with centre false, that only the checks ran, so
// it is no proof of a move.
bool MapView::BringObjectIntoView(const GeoObjectPtr& object, bool centre)
{
    if (!object) return true;
    GeoDataSetPtr dataset;
    if (Failed(object->dataset(dataset)) || !dataset) return true;
    std::uint32_t ownScale = 0;
    DatasetInfo info;
    const GeoDatabasePtr db = dataset->database();
    if (db && Succeeded(db->datasetInfo(dataset->key(), info))) ownScale = info.scale;
    const bool scaleGiven = ownScale != 0 && ownScale != 0xFFFFFFFFu;
    // Is the dataset shown in the front scene?
    int shown = -1;  // -1 open
    GeoInfoPtr scene;
    {
        std::lock_guard lock(SceneLock);
        scene = FrontScene.sceneInfo;
    }
    if (scene && scene->databaseCount() > 0) {
        const std::string name = dataset->key().datasetName();
        if (name.size() >= 8 && strncasecmp(name.c_str(), "Extrascl", 8) == 0) {
            shown = 1;
        } else if (DatabaseFlagSet(db)) {
            shown = 1;
        } else if (db) {
            const auto keys = scene->datasetKeys(db.get());
            // An empty key list leaves the question open. Open and 0 act alike, since the later
            // tests only compare with 1.
            if (!keys.empty()) shown = std::find(keys.begin(), keys.end(), dataset->key()) != keys.end() ? 1 : 0;
        }
    }
    if (!centre) return false;
    // Inside the visible part of the window and shown: unchanged.
    GeoRect visible;
    const GeoRect b = object->bounds();
    if (GetVisibleGeoRect(visible) && shown == 1 && core::geoRectsIntersect(b, visible)) return true;
    GeoPoint target;
    if (object->geometryKind() == GeometryKind::Point && !object->geometry().points.empty()) {
        target = object->geometry().points.front();
    } else {
        // Differences and sums are taken in 64 bits: from -2000000000 to 2000000000 the width is
        // 4000000000, too large for 32 bits, while half of it added to the minimum gives 0 and
        // fits again.
        const GeoPoint mid{static_cast<std::int32_t>(b.min.lon + (std::int64_t{b.max.lon} - b.min.lon) / 2),
                           static_cast<std::int32_t>((std::int64_t{b.min.lat} + b.max.lat) / 2)};
        if (!CentreInUncoveredArea(mid, target)) target = mid;
    }
    BeginUpdate();
    // The dataset's own scale is taken over only if the dataset is not known to be shown already.
    // Scale and centre have to be set before ApplyViewState.
    if (scaleGiven && shown != 1) {
        Projection.scale = ownScale;
        ViewScaleReal = ownScale;
    }
    Projection.centreLon = target.lon;
    Projection.centreLat = target.lat;
    ApplyViewState();
    EndUpdate();
    return false;
}

// Finds the view centre that puts target in the middle of the uncovered area. centre starts as
// target, so it still holds that when the result is false.
bool MapView::CentreInUncoveredArea(const GeoPoint& target, GeoPoint& centre) const
{
    const CoveredMarginsPx m = GetCoveredMargins();
    centre = target;
    if (m.left == 0 && m.top == 0 && m.right == 0 && m.bottom == 0) return true;
    MercatorProjection projection;
    MapViewport viewport;
    {
        std::lock_guard lock(stateMutex_);
        if (Failed(projection.putState(drawnProjection_))) return false;
        viewport.putState({drawnRotation_, drawnClient_.width(), drawnClient_.height()});
    }
    // The uncovered middle lies at ((left - right) / 2, (bottom - top) / 2) from the window's
    // centre; this is the opposite point. With only left = 200 that middle is 100 pixels to the
    // right, so the view centre must lie 100 pixels left of the target.
    const DevicePoint p{double((m.right - m.left) / 2), double((m.top - m.bottom) / 2)};
    PlanePoint plane;
    GeoPoint g;
    if (Failed(viewport.deviceToPlane(p, plane)) || Failed(projection.planeToGeo(plane, g))) return false;
    TGeoProjectionInit s;
    projection.getState(s);
    const auto& wgs = GeographicLib::Geodesic::WGS84();
    double distance = 0, azimuth = 0, az2 = 0;
    wgs.Inverse(core::nrm2deg(s.centreLat), core::nrm2deg(s.centreLon), core::nrm2deg(g.lat), core::nrm2deg(g.lon),
                distance, azimuth, az2);
    double lat = 0, lon = 0;
    wgs.Direct(core::nrm2deg(target.lat), core::nrm2deg(target.lon), azimuth, distance, lat, lon);
    centre = core::geoPointFromDegrees(lat, lon);
    return true;
}

// kind is 1 for a point, 2 for a line, 3 for an area and 0 for anything else. A point object
// without points takes the middle of its bounds and kind 0, yet the result is true; false leaves
// position untouched.
bool MapView::GetObjectGeometry(const std::string& idText, GeoPoint& position, std::int32_t& kind)
{
    kind = 0;
    if (idText.empty()) return false;
    const auto id = ObjectId::fromGuidText(idText);
    if (!id) return false;
    GeoObjectPtr object;
    if (FindObjectById(*id, object) != S_OK || !object) return false;
    const Geometry& g = object->geometry();
    if (g.kind == GeometryKind::Point && !g.points.empty()) {
        position = g.points.front();
        kind = 1;
        return true;
    }
    const GeoRect b = object->bounds();
    position = GeoPoint{static_cast<std::int32_t>(b.min.lon + (std::int64_t{b.max.lon} - b.min.lon) / 2),
                        static_cast<std::int32_t>((std::int64_t{b.min.lat} + b.max.lat) / 2)};
    kind = g.kind == GeometryKind::Line ? 2 : g.kind == GeometryKind::Area ? 3 : 0;
    return true;
}

}  // namespace chart
