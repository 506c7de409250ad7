// Loading chart objects, edit permission, starting and applying updates,
// and the geometry of the Metrics page.
#include "manualupdates/manual_update_manager.h"

#include "chartengine/geometry_ops.h"

#include <algorithm>

namespace manualupdates {

using namespace chartengine;
using namespace IntGeoObject;

namespace {

// Classes of the skin of the earth that are never edited (land areas only
// as points).
constexpr std::int32_t kNeverEditable[] = {154, 95, 65, 57, 46, 42};
constexpr std::int32_t kLandArea = 71;

// Compares every pair of segments that are not neighbours. The ring needs at least one point,
// since size() - 1 would wrap round for an empty one; BuildMetrics passes at least four.
bool ringCrossesItself(const std::vector<GeoPoint>& ring)  // closed: last == first
{
    const std::size_t n = ring.size() - 1;  // segments
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 2; j < n; ++j) {
            // In a square with corners A, B, C, D the segments 0 and 3 meet in A, which is no
            // crossing. Only the pairs 0 and 2 and 1 and 3 are tested there.
            if (i == 0 && j == n - 1) continue;  // neighbours through the closing point
            if (geo::segmentsIntersect(ring[i], ring[i + 1], ring[j], ring[j + 1])) return true;
        }
    return false;
}

// The shoelace formula over a closed ring, signed by its direction. For (0,0), (4,0), (4,3), (0,0)
// the terms are 0, 12 and 0, which gives 6. BuildMetrics only asks whether the result is 0.
double ringArea(const std::vector<GeoPoint>& ring)
{
    double twice = 0;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        twice +=
            static_cast<double>(ring[i].lon) * ring[i + 1].lat - static_cast<double>(ring[i + 1].lon) * ring[i].lat;
    return twice / 2;
}

// The edge's points in the ring's direction.
// The attributes as the engine stores them.  "Not defined" is no value: an
// enumeration left at 0 is not written, nor are the 0 elements of a list (0
// is no valid value of either; an added buoy got BOYSHP=0 and COLOUR=0).
AttributeList WrittenAttributes(const CAttributeEntry::CList& list, const IGeoDatabaseDictionary* dict)
{
    AttributeList out;
    for (Attribute& a : EngineAttributes(list)) {
        // Without a dictionary the type is unknown and every attribute is kept as it is.
        const AttributeValueType type = dict ? dict->attributeValueType(a.code) : AttributeValueType::Unknown;
        if (type == AttributeValueType::UnsignedByte) {
            if (const auto* n = std::get_if<std::int32_t>(&a.value); n && *n == 0) continue;
        } else if (type == AttributeValueType::Array) {
            if (auto* values = std::get_if<std::vector<std::int32_t>>(&a.value)) {
                // A list of 3, 0, 4 is written as 3, 4, while a list holding only 0 disappears
                // together with its attribute.
                std::erase(*values, 0);
                if (values->empty()) continue;
            }
        }
        out.push_back(std::move(a));
    }
    return out;
}

// Bit 0 of the flags means that the edge runs against the direction of the line or ring. A point
// equal to the last one is skipped, so edges A-B and B-C give A, B, C and not B twice.
void appendEdge(std::vector<GeoPoint>& out, const CEdgeEntry& edge)
{
    std::vector<GeoPoint> pts = edge.points;
    if (edge.flags & 0x01) std::reverse(pts.begin(), pts.end());
    for (const auto& p : pts)
        if (out.empty() || !(out.back() == p)) out.push_back(p);
}

}  // namespace

// The page's pointers lead into the tree that is replaced here, so they are dropped first. The new
// root is an empty feature and not null, so code that asks for the feature still gets one.
void ManualUpdateManager::clearFeature()
{
    attributeFeature_ = nullptr;
    listAttribute_ = nullptr;
    selectedAttribute_ = -1;
    tree_.root = std::make_unique<CGeoFeature>();
}

// The rows point to the records and therefore go first. The features themselves are not touched,
// as they belong to the loaded object.
void ManualUpdateManager::clearComponents()
{
    s_.components.clear();
    s_.componentSelected = -1;
    complectObjects_.clear();
}

// When this fails, mu tells the callers how far it got: if it is set, the update store was reached
// and only the object could not be loaded. They then ask IsDeletedByUpdate for the reason.
bool ManualUpdateManager::loadObject(const ObjectId& id, ManualUpdatePtr& mu, GeoDatabasePtr& db, GeoObjectPtr& object)
{
    object.reset();
    if (!manualUpdate(mu, &db) || !db) return false;
    return Succeeded(db->object(id, object)) && object;
}

// Searches the update records of the object's dataset for one that deletes it. A failure to read
// them counts as not deleted.
bool ManualUpdateManager::IsDeletedByUpdate(const ObjectId& id)
{
    ManualUpdatePtr mu;
    if (!manualUpdate(mu)) return false;
    std::vector<ManualUpdateRecord> updates;
    if (Failed(mu->updates(ObjectId::forDataset(id.datasetName()), updates))) return false;
    return std::any_of(updates.begin(), updates.end(),
                       [&](const ManualUpdateRecord& u) { return u.objectId == id && (u.flags & kUpdateDeleted); });
}

// The object an id names: an update's id stands for the object it changed.
static ObjectId objectOf(const std::vector<std::unique_ptr<TMUHistoryItem>>& history, const ObjectId& id)
{
    // Only ids of this agency belong to updates. The history is a tree of datasets, objects and
    // updates, so the object is the parent of the matching update; an update that is not in the
    // history keeps its own id.
    if (id.agency() != kUpdateIdAgency) return id;
    for (const auto& dataset : history)
        for (const auto& object : dataset->children)
            for (const auto& update : object->children)
                if (update->id == id) return object->id;
    return id;
}

// Deletion is tested before the object is loaded, so that a deleted object is reported as such and
// not as forbidden. After that the class, the geometry and the parser's tables decide.
int ManualUpdateManager::EditPermission(const ObjectId& id, IGeoDatabase& database)
{
    ManualUpdatePtr mu;
    GeoObjectPtr object;
    const DictionaryPtr dict = database.dictionary();
    if (!manualUpdate(mu) || !dict) return kForbidden;
    const std::uint32_t flags = mu->objectFlags(id);
    if (flags & kObjectManuallyUpdated) {
        if (flags & kUpdateDeleted) return kDeleted;
        if (flags & 0x1) return kForbiddenByFlags;
    } else if (IsDeletedByUpdate(id)) {
        return kDeleted;
    }
    if (Failed(database.object(id, object)) || !object) return kForbidden;
    const std::int32_t cls = object->classCode();
    if (std::find(std::begin(kNeverEditable), std::end(kNeverEditable), cls) != std::end(kNeverEditable))
        return kForbidden;
    if (cls == kLandArea && object->geometryKind() != GeometryKind::Point) return kForbidden;
    const std::string acronym = dict->classAcronym(cls);
    // A class that the parser does not know has no tables from which a page could be filled, so
    // its objects cannot be edited either.
    return !acronym.empty() && parser_.FindClass(acronym).found() ? kAllowed : kForbidden;
}

bool ManualUpdateManager::EditAttributes(const ObjectId& idIn)
{
    if (idIn.isNull()) {
        message(kNoSelectionMessage);
        return false;
    }
    const ObjectId id = objectOf(history_, idIn);
    ManualUpdatePtr mu;
    GeoDatabasePtr db;
    GeoObjectPtr object;
    const bool loaded = loadObject(id, mu, db, object);
    if (!loaded && mu && IsDeletedByUpdate(id)) {
        message("Object is deleted");
        return false;
    }
    if (!loaded || !db->dictionary()) {
        message("Couldn't modify the object");
        return false;
    }
    // The component records point to features of the old object, so they are cleared before the
    // feature tree is replaced.
    clearComponents();
    clearFeature();
    feature().Load(*db, object.get());
    const int permission = EditPermission(id, *db);
    if (permission == kForbidden || permission == kForbiddenByFlags) {
        message("Editing of Object is forbidden");
        return false;
    }
    if (permission == kDeleted) {
        message("Object is deleted");
        return false;
    }
    std::string name;
    if (!parser_.MatchClass(name, feature(), db->dictionary().get())) {
        message("Couldn't edit this object");
        return false;
    }
    // An object with related objects gets the component panel, and LoadComponentTree then fills
    // the attribute page for its master. Otherwise the page shows the one object directly.
    if (feature().related.Count() > 0) {
        s_.complexPanel = true;
        if (!LoadComponentTree(name)) return false;
    } else {
        s_.complexPanel = false;
        LoadAttributePage(name, "", &feature());
    }
    // Set last, after everything has loaded. ApplyPending reads it when the user saves.
    pendingKind_ = static_cast<int>(UpdateKind::ModifyAttributes);
    return true;
}

// Turns the feature's geometry into the grid's flat list of points. An empty refusal together with
// false means that there is no usable geometry, and EditMetrics then shows its general message.
// The grid counts kinds from 0, one less than the metrics do.
bool ManualUpdateManager::LoadMetricsPoints(std::vector<GeoPoint>& points, std::string& refusal)
{
    points.clear();
    const CMetricsEntry& m = feature().metrics;
    switch (m.Kind()) {
    case 1:
        s_.grid.setKind(0);
        if (!m.Node()) return false;
        points.push_back(m.Node()->position);
        return true;
    case 2:
        s_.grid.setKind(1);
        for (const auto& edge : m.Edges()) {
            // A line of separate parts cannot be shown as one point list:
            // saving it would join its parts with a made-up segment.
            if (!points.empty() && !edge->points.empty() &&
                !(points.back() == ((edge->flags & 0x01) ? edge->points.back() : edge->points.front()))) {
                refusal = "The geometry of a line with several parts cannot be edited";
                points.clear();
                return false;
            }
            appendEdge(points, *edge);
        }
        return !points.empty();
    case 3: {
        s_.grid.setKind(2);
        // Holes and further parts cannot be shown as one point list: saving
        // it would destroy them.
        if (m.Faces().Count() != 1 || m.Faces().At(0)->rings.Count() != 1) {
            refusal = "The geometry of an area with holes or several parts cannot be edited";
            return false;
        }
        for (const auto& edge : m.Faces().At(0)->rings.At(0)->edges) appendEdge(points, *edge);
        // A closed ring repeats its first point at the end. The grid shows each corner once, and
        // BuildMetrics closes the ring again.
        if (points.size() > 1 && points.front() == points.back()) points.pop_back();
        return !points.empty();
    }
    default: return false;
    }
}

bool ManualUpdateManager::EditMetrics(const ObjectId& idIn)
{
    if (idIn.isNull()) {
        message(kNoSelectionMessage);
        return false;
    }
    const ObjectId id = objectOf(history_, idIn);
    ManualUpdatePtr mu;
    GeoDatabasePtr db;
    GeoObjectPtr object;
    if (!loadObject(id, mu, db, object) || !db->dictionary()) {
        if (mu && IsDeletedByUpdate(id)) message("Object is deleted");
        return false;
    }
    const int permission = EditPermission(id, *db);
    if (permission == kForbidden || permission == kForbiddenByFlags) {
        message("Editing of Object is forbidden");
        return false;
    }
    if (permission == kDeleted) {
        message("Object is deleted");
        return false;
    }
    clearComponents();
    clearFeature();
    feature().Load(*db, object.get());
    std::string name;
    if (!parser_.MatchClass(name, feature(), db->dictionary().get())) {
        message("Couldn't edit the object");
        return false;
    }
    std::vector<GeoPoint> points;
    std::string refusal;
    if (!LoadMetricsPoints(points, refusal)) {
        message(refusal.empty() ? "Could not find geo info for the object." : refusal);
        clearFeature();
        return false;
    }
    // The grid's kind was already set by LoadMetricsPoints. The points are handed over only now,
    // so a refused geometry does not replace the ones in the grid.
    s_.grid.setPoints(points);
    pendingKind_ = static_cast<int>(UpdateKind::ModifyMetrics);
    return true;
}

// Unlike the edits, a deletion has no page and is applied at once, so the question comes before
// anything is loaded or cleared.
bool ManualUpdateManager::DeleteObject(const ObjectId& idIn, ObjectId& newId)
{
    newId = ObjectId{};
    if (idIn.isNull()) {
        message(kNoSelectionMessage);
        return false;
    }
    if (!dialogs_.askYesNo("Do you really want to Delete of object?")) return false;
    const ObjectId id = objectOf(history_, idIn);
    clearFeature();
    ManualUpdatePtr mu;
    GeoDatabasePtr db;
    GeoObjectPtr object;
    if (!loadObject(id, mu, db, object)) {
        if (mu && IsDeletedByUpdate(id)) message("Object is deleted");
        return false;
    }
    const int permission = EditPermission(id, *db);
    if (permission == kForbidden || permission == kForbiddenByFlags) {
        message("Deletion of Object is forbidden");
        return false;
    }
    if (permission == kDeleted) {
        message("Object is deleted");
        return false;
    }
    // ApplyUpdate takes the id, class, attributes and related objects from the loaded feature, so
    // it has to be filled even for a deletion.
    feature().Load(*db, object.get());
    return ApplyUpdate(UpdateKind::Delete, false, newId);
}

bool ManualUpdateManager::AddObject()
{
    // Normally no dataset is passed to the engine for a new object. A notice names its chart, and
    // then targetDatasetId_ is fixed to that dataset.
    engineChoosesDataset_ = true;
    std::string source;
    if (fromNotice_) {
        engineChoosesDataset_ = false;
        source = noticeText_ + "  " + noticeAgency_ + "\\" + noticeChart_;
        targetDatasetId_ = noticeDatasetId_;
    }
    clearComponents();
    clearFeature();
    feature().classCode = newClassCode_;
    feature().metrics.Reset(newGeometryKind_);
    const ClassRef cls = parser_.FindClassByName(chosenClassName_);
    if (!cls.found()) {
        message("Error: Couldn't find the object!");
        return false;
    }
    // A class with components opens the component panel, a class with only a table opens the plain
    // page, and one with neither cannot be added.
    if (cls.entry().child) {
        s_.complexPanel = true;
        if (!LoadComponentTree(chosenClassName_)) return false;
    } else if (cls.entry().table) {
        s_.complexPanel = false;
        LoadAttributePage(chosenClassName_, "", &feature());
    } else {
        return false;
    }
    // Must follow the loading of the page: LoadAttributePage gives a new object its defaults only
    // while its attribute list is empty, and an attribute put in earlier would keep them out.
    feature().attributes.Put(kAttrUpdateInformation, Variant::utf8(chosenClassName_));
    if (fromNotice_ && !noticeText_.empty()) feature().attributes.Put(kAttrUpdateSource, Variant::utf8(source));
    s_.grid.setKind(newGeometryKind_ - 1);
    s_.grid.clear();
    pendingKind_ = static_cast<int>(UpdateKind::Add);
    return true;
}

void ManualUpdateManager::AddNewClicked()
{
    if (!host_.chartReady()) return;
    if (!FillObjectTypeTree()) return;
    host_.clearHighlights();
    ShowPage(kPageAdd);
}

void ManualUpdateManager::ModifyAttributesClicked()
{
    if (!host_.chartReady()) return;
    if (!EditAttributes(ActionObjectId())) return;
    host_.clearHighlights();
    ShowPage(kPageAttributes);
}

void ManualUpdateManager::ModifyMetricsClicked()
{
    if (!host_.chartReady()) return;
    if (!EditMetrics(ActionObjectId())) return;
    s_.metricsSaveCaption = "Save";
    host_.clearHighlights();
    ShowPage(kPageMetrics);
}

void ManualUpdateManager::DeleteObjectClicked()
{
    if (!host_.chartReady()) return;
    const ObjectId action = ActionObjectId();
    ObjectId newId;
    if (!DeleteObject(action, newId)) return;
    host_.clearHighlights();
    highlightedId_ = ObjectId{};
    host_.redrawViews();
    RefreshHistory();
    // If no new id came back, the object that was acted on is selected again.
    SelectHistoryNode(newId.isNull() ? action : newId);
}

// Positions from outside are taken only while the Metrics page is open; on other pages false tells
// the caller that the point was not used.
bool ManualUpdateManager::SetMetricsPoint(const GeoPoint& position)
{
    if (s_.page != kPageMetrics) return false;
    return s_.grid.setMetricsPoint(position);
}

// Checks the grid's points and packs them as geometry bytes. Each refusal shows its own message
// and returns false with metrics empty. SaveMetrics also calls it purely as a check and drops the
// bytes.
bool ManualUpdateManager::BuildMetrics(std::vector<std::uint8_t>& metrics, std::int32_t& kind)
{
    metrics.clear();
    std::vector<GeoPoint> points = s_.grid.positions();
    if (points.empty()) {
        message("Sorry, but it's impossible to save object without coordinates");
        return false;
    }
    kind = s_.grid.kind() + 1;
    CMetricsEntry entry(kind);
    if (kind == 1) {
        entry.Node()->position = points.front();
    } else if (kind == 2) {
        if (points.size() < 2) {
            message("Sorry, but it's impossible to save line object with less than two coordinates");
            return false;
        }
        entry.Edges().Append(std::make_unique<CEdgeEntry>(8, static_cast<std::uint32_t>(points.size()), points.data(),
                                                          nullptr, nullptr));
    } else {
        // A closing point entered by the user is removed before counting, so A, B, A counts as two
        // corners and is refused, while A, B, C, A counts as three.
        if (points.size() > 1 && points.front() == points.back()) points.pop_back();
        if (points.size() < 3) {
            message("Sorry, but it's impossible to save area object with less than three coordinates");
            return false;
        }
        points.push_back(points.front());
        if (ringCrossesItself(points)) {
            message("Sorry, but it's impossible to save area object whose border crosses itself");
            return false;
        }
        // Catches corners that all lie on one line, such as (0,0), (1,1), (2,2), whose terms
        // cancel to exactly 0.
        if (ringArea(points) == 0) {
            message("Sorry, but it's impossible to save area object without area");
            return false;
        }
        // Gives every border the same direction, whichever way the user entered it. A closed ring
        // is still closed after the reversal.
        if (RingOrientation(points.data(), points.size()) == 0) std::reverse(points.begin(), points.end());
        auto face = std::make_unique<CFaceEntry>();
        auto ring = std::make_unique<CRingEntry>();
        ring->edges.Append(std::make_unique<CEdgeEntry>(24, static_cast<std::uint32_t>(points.size()), points.data(),
                                                        nullptr, nullptr));
        ring->RecalcRect();
        face->rings.Append(std::move(ring));
        entry.Faces().Append(std::move(face));
    }
    entry.Pack(&metrics);
    return true;
}

// Writes the feature and its related objects as one update: geometry, respondent, user and date,
// master, components with their relations, and a single commit. False means that nothing was sent
// and the page may stay open.
bool ManualUpdateManager::ApplyUpdate(UpdateKind kind, bool withPoints, ObjectId& newId)
{
    newId = ObjectId{};
    // The geometry first: a refused one needs no respondent.
    std::vector<std::uint8_t> metrics;
    std::int32_t metricsKind = 0;
    if (kind == UpdateKind::Add || kind == UpdateKind::ModifyMetrics) {
        if (!withPoints || !BuildMetrics(metrics, metricsKind)) return false;
    } else if (kind == UpdateKind::ModifyAttributes) {
        // A change of attributes passes the existing geometry along unchanged.
        feature().PackMetrics(&metrics);
        metricsKind = feature().metrics.Kind();
    }
    const auto respondent = dialogs_.askRespondent();
    // The user gave no respondent. Neither the attributes nor the update store have been touched
    // yet, so the edit can go on.
    if (!respondent) return false;
    feature().attributes.Put(kAttrUpdateUser, Variant::utf8(*respondent));
    // The update and its components dated by the program's clock (a date
    // loaded with an object is replaced).
    const Variant date = Variant::real(chartengine::VT_DATE, host_.nowDays());
    feature().attributes.Put(kAttrUpdateDate, date);
    for (const auto& related : feature().related) related->attributes.Put(kAttrUpdateDate, date);

    // Takes back what was applied so far and reports the failure. It returns true because the
    // feature is gone and the page cannot continue; newId stays null, which tells the callers that
    // no update was made.
    auto fail = [&](const char* text, const ManualUpdatePtr& mu) {
        if (mu) mu->cancel();
        message(text);
        clearFeature();
        return true;
    };
    ManualUpdatePtr mu;
    if (!manualUpdate(mu)) return fail("Couldn't update the object", mu);
    const ObjectId* dataset = nullptr;
    // An existing object is always updated in the dataset named by its own id. For a new one the
    // dataset is the notice's, or null when the engine is to choose.
    if (kind != UpdateKind::Add) {
        targetDatasetId_ = ObjectId::forDataset(feature().id.datasetName());
        dataset = &targetDatasetId_;
    } else if (!engineChoosesDataset_) {
        dataset = &targetDatasetId_;
    }
    const auto engineKind = static_cast<GeometryKind>(metricsKind);
    // The master's own metrics, for components added during an edit.
    std::vector<std::uint8_t> masterMetrics;
    feature().PackMetrics(&masterMetrics);
    const GeometryKind masterKind = static_cast<GeometryKind>(feature().metrics.Kind());
    const bool masterIsPoint = feature().metrics.Kind() == 1 && feature().metrics.Node();
    // The feature still holds the old position, as the new one is only in the packed metrics. It
    // is needed below to find the components that stood at the same place.
    const GeoPoint oldPosition = masterIsPoint ? feature().metrics.Node()->position : GeoPoint{};

    ObjectId master;
    if (Failed(mu->applyObject(dataset, feature().id, kind, feature().classCode,
                               WrittenAttributes(feature().attributes, dictionary_.get()),
                               kind == UpdateKind::Delete ? GeometryKind::None : engineKind,
                               metrics.empty() ? nullptr : &metrics, master)))
        return fail("Couldn't update the object", mu);

    for (const auto& related : feature().related) {
        UpdateKind relatedKind = kind;
        // These starting values serve existing components when attributes are changed or the
        // object is deleted: they are sent without geometry.
        const std::vector<std::uint8_t>* relatedMetrics = nullptr;
        GeometryKind relatedMetricsKind = GeometryKind::None;
        if (kind == UpdateKind::Add) {
            // Components of a new object take over the geometry entered for the master.
            relatedMetrics = &metrics;
            relatedMetricsKind = engineKind;
        } else if (related->id.isNull()) {
            if (kind == UpdateKind::Delete) continue;  // nothing is added to an object that goes
            relatedKind = UpdateKind::Add;
            // A component without an id takes the master's geometry as it will be after the
            // update: the new one if it is being changed, otherwise the present one.
            relatedMetrics = kind == UpdateKind::ModifyMetrics ? &metrics : &masterMetrics;
            relatedMetricsKind = kind == UpdateKind::ModifyMetrics ? engineKind : masterKind;
        } else if (kind == UpdateKind::ModifyMetrics) {
            // Components keep their own geometry; only a point component at
            // the master's position moves with it.
            const bool moves = masterIsPoint && related->metrics.Kind() == 1 && related->metrics.Node() &&
                related->metrics.Node()->position == oldPosition && engineKind == GeometryKind::Point;
            // A light at the old position of its buoy moves with it; one that stood elsewhere is
            // left out of the update altogether.
            if (!moves) continue;
            relatedMetrics = &metrics;
            relatedMetricsKind = engineKind;
        }
        ObjectId component;
        if (Failed(mu->applyObject(dataset, related->id, relatedKind, related->classCode,
                                   WrittenAttributes(related->attributes, dictionary_.get()), relatedMetricsKind,
                                   relatedMetrics, component)))
            return fail("Couldn't update the object", mu);
        // Only a component new in this update is related: the relations of
        // the others exist already, and an update's relations are taken
        // away again when it is rejected.
        if (relatedKind != UpdateKind::Add) continue;
        // The relation needs both ids, which are known only after master and component have been
        // applied.
        if (Failed(mu->relate(dataset, master, component)))
            return fail("Couldn't add relation to the updated object", mu);
    }
    if (Failed(mu->commit(dataset))) return fail("Couldn't update the object", mu);
    clearFeature();
    newId = master;
    return true;
}

// A value still open in the editor is stored first. If it is refused, nothing is applied and the
// page stays.
bool ManualUpdateManager::ApplyPending(ObjectId& newId)
{
    newId = ObjectId{};
    if (s_.page == kPageAttributes && !StoreAttributeValue()) return false;
    return ApplyUpdate(static_cast<UpdateKind>(pendingKind_), true, newId);
}

// The history is reloaded before the node is selected, because the new update has to be in it to
// be found.
void ManualUpdateManager::afterApply(const ObjectId& newId)
{
    pendingKind_ = 0;
    targetDatasetId_ = ObjectId{};
    RefreshHistory();
    ShowPage(kPageInitial);
    host_.clearHighlights();
    SelectHistoryNode(newId);
    host_.redrawViews();
}

void ManualUpdateManager::SaveMetrics()
{
    if (!host_.chartReady()) return;
    s_.grid.removeEmptyPoints();
    if (pendingKind_ == static_cast<int>(UpdateKind::Add)) {
        std::vector<std::uint8_t> metrics;
        std::int32_t kind = 0;
        // Only a check for a new object: the points stay in the grid, and the geometry is built
        // again when SaveAttributes applies the whole object.
        if (!BuildMetrics(metrics, kind)) return;
        ShowPage(kPageAttributes);
        return;
    }
    ObjectId newId;
    if (ApplyPending(newId)) afterApply(newId);
}

void ManualUpdateManager::SaveAttributes()
{
    if (!host_.chartReady()) return;
    ObjectId newId;
    if (!ApplyPending(newId)) return;
    // The records still point to features that ApplyUpdate has already freed, so they must go
    // before the page is used again.
    if (s_.complexPanel) clearComponents();
    afterApply(newId);
}

// Forgetting the pending state is enough, since nothing reaches the update store before
// ApplyUpdate.
void ManualUpdateManager::CancelEdit()
{
    targetDatasetId_ = ObjectId{};
    pendingKind_ = 0;
    clearFeature();
    s_.grid.clear();
}

void ManualUpdateManager::CancelMetrics()
{
    s_.grid.clear();
    // For a new object the component panel was filled before this page was shown. The test has to
    // come before CancelEdit, which sets pendingKind_ to 0.
    if (pendingKind_ == static_cast<int>(UpdateKind::Add) && s_.complexPanel) clearComponents();
    CancelEdit();
    RefreshHistory();
    ShowPage(kPageInitial);
}

void ManualUpdateManager::CancelAttributes()
{
    // The records go before CancelEdit frees the features they point to.
    if (s_.complexPanel) clearComponents();
    CancelEdit();
    RefreshHistory();
    ShowPage(kPageInitial);
}

}  // namespace manualupdates
