// Manual chart updates: the mariner's own corrections of a chart set
// (notices to mariners), kept in the chart set's SQLite file.
//
// An update changes the objects table itself (add, modify attributes,
// modify geometry, delete), so queries and drawing see the updated chart at
// no cost per read; beside it the engine keeps, per changed object, the row
// as it was before ("before image") and the change itself ("after image").
// Rejecting an update puts the before images back, newest first, so the
// chart returns exactly to what it was.  An update is built with
// applyObject() and relate() and written by commit() in one transaction;
// nothing reaches the file before commit().
//
// Tables (created on first use):
//   mu_updates(uid, batch, master, dataset, object_id, kind, flags, class,
//              geometry kind, date, user, information, source, history,
//              after and before images)
//   mu_relations(uid, parent_id, child_id, kind)  relations an update added
//   mu_meta(key, value)                          the id counter of added objects
//   mu_log(at, dataset, text)                    updates dropped by a new edition
//
// Ids: an object added by the mariner is named by agency 0xFFFE, a feature
// number from the set's counter and subdivision 0, with its dataset's name;
// an update by agency 0xFFFD and its sequence number.
#pragma once

#include "chartengine/chart_library.h"
#include "chartengine/interfaces.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace chartengine {

namespace store {
class Connection;
}

enum class UpdateKind : std::int32_t { Add = 1, Delete = 2, ModifyAttributes = 3, ModifyMetrics = 4 };

// Flags of an update (history) and of an updated object (objectFlags()).
inline constexpr std::uint32_t kUpdateAdded = 0x1000000;
inline constexpr std::uint32_t kUpdateModified = 0x8000000;
inline constexpr std::uint32_t kUpdateMoved = 0x4000000;
inline constexpr std::uint32_t kUpdateDeleted = 0x2000000;
inline constexpr std::uint32_t kObjectManuallyUpdated = 0x200;

// History attributes of an update.
inline constexpr std::int32_t kAttrUpdateDate = 45001;         // real: days since 30 Dec 1899
inline constexpr std::int32_t kAttrUpdateInformation = 45002;  // text
inline constexpr std::int32_t kAttrUpdateSource = 45003;       // text
inline constexpr std::int32_t kAttrUpdateUser = 45004;         // text: who made it
inline constexpr std::int32_t kAttrUpdateType = 45005;         // 0 local, 1 official
inline constexpr std::int32_t kAttrUpdateReview = 45006;       // date of review
inline constexpr std::int32_t kFirstHistoryAttribute = 45000;

// Kinds of reject().
inline constexpr std::int32_t kRejectDataset = 0;
inline constexpr std::int32_t kRejectUpdate = 8;

inline constexpr std::uint16_t kMarinerObjectAgency = 0xFFFE;
inline constexpr std::uint16_t kUpdateIdAgency = 0xFFFD;
// The dataset that receives objects added where no chart covers them.
inline constexpr const char* kScaleIndependentDataset = "Extrascl";

// One update of one object, as the history lists it.
struct ManualUpdateRecord {
    ObjectId id;              // the update's own id
    ObjectId objectId;        // the object it changed
    ObjectId masterObjectId;  // null for the master object of its update
    std::int64_t batch = 0;   // updates committed together share it
    UpdateKind kind = UpdateKind::Add;
    std::uint32_t flags = 0;
    std::int32_t classCode = -1;
    GeometryKind geometryKind = GeometryKind::None;
    AttributeList history;  // 45001..45006
    std::string user;       // 45004
    double date = 0;        // 45001
};

class IManualUpdate {
public:
    virtual ~IManualUpdate() = default;

    // 5: one object of the update being built.  `dataset` null lets the
    // engine choose the dataset of an add: the most detailed usable chart
    // covering the object, else the scale-independent dataset (made on
    // demand); every object of one update goes to the same dataset.  For an
    // add `newId` receives the new object's id, otherwise the object's id.
    // Attributes 45001..45006 describe the update and stay out of the object.
    // A component sent with no metrics takes those of the update's master.
    virtual HRESULT applyObject(const ObjectId* dataset, const ObjectId& objectId, UpdateKind kind,
                                std::int32_t classCode, const AttributeList& attributes, GeometryKind metricsKind,
                                const std::vector<std::uint8_t>* metrics, ObjectId& newId) = 0;
    // 6: relates a component to the master object of the update (both ids as
    // applyObject() returned them).
    virtual HRESULT relate(const ObjectId* dataset, const ObjectId& master, const ObjectId& component) = 0;
    // 8: writes the update in one transaction; E_FAIL leaves the chart set
    // as it was.  The pending update is gone either way.
    virtual HRESULT commit(const ObjectId* dataset) = 0;
    // Drops the update being built.
    virtual void cancel() = 0;
    // 9: kRejectUpdate with the id of an update or of an updated object: that
    // update (the object's first one) with the later updates of the same
    // object and the components committed with any of them.  kRejectDataset:
    // every update of the dataset.  One transaction; S_FALSE when nothing
    // matched.
    virtual HRESULT reject(std::int32_t kind, const ObjectId& dataset, const ObjectId* id) = 0;
    // 11: ids of the datasets holding updates.
    virtual HRESULT updatedDatasets(std::vector<ObjectId>& out) = 0;
    // 13: the updates of a dataset, oldest first.
    virtual HRESULT updates(const ObjectId& dataset, std::vector<ManualUpdateRecord>& out) = 0;
    // Property 0 of an object: kObjectManuallyUpdated with the flags of its
    // updates when it has any, 0 otherwise (also for unknown ids).
    virtual std::uint32_t objectFlags(const ObjectId& id) = 0;
    // The object inspector's text of an object or update: pairs of lines
    // (label, value) separated by carriage returns; list values are joined by
    // "|".  E_INVALIDARG for an unknown id.
    virtual HRESULT inspectorText(const ObjectId& id, std::string& out) = 0;
    // The dataset an add at this geometry goes to (the scale-independent one
    // also when it does not exist yet).
    virtual HRESULT chooseDataset(const Geometry& geometry, ObjectId& dataset) = 0;
    virtual GeoDatabasePtr database() const = 0;
    virtual DictionaryPtr dictionary() const = 0;
};
using ManualUpdatePtr = std::shared_ptr<IManualUpdate>;

// Attaches the manual-update interface to a chart set (its file is opened
// for writing by this object).
HRESULT attachManualUpdates(const ChartLibrary& library, const std::string& chartSet, ManualUpdatePtr& out);

// Test hook: called inside commit() and reject() between their writing
// steps with a step number (1, 2, ...); a test kills the process there.
void setManualUpdateStepHook(std::function<void(int)> hook);

namespace manual_updates {

// Creates the tables when missing (inside the caller's transaction or not).
void ensureSchema(store::Connection& c);
// Inside an import's transaction, after the new edition or update of
// `datasetName` has replaced its objects: applies the dataset's manual
// updates again to the objects that are still there, drops the others and
// returns one log line for each dropped update.  An attribute update puts
// back only what the mariner changed, over the new official values; where
// the official data changed the same attribute, its value stays, and a log
// line and a line of the update's information say so.
std::vector<std::string> reapply(store::Connection& c, const std::string& datasetName);
// The attributes of an object after a new import: `official` as imported
// now, with the mariner's change from `before` (the object as it was when
// the update was made) to `mariner` put over it, attribute by attribute;
// an attribute whose official value changed since `before` keeps it and is
// listed in `overruled`.
AttributeList mergeMarinerChanges(const AttributeList& official, const AttributeList& before,
                                  const AttributeList& mariner, std::vector<std::int32_t>& overruled);
// Inside a removal's transaction: forgets the updates of the dataset.
void forgetDataset(store::Connection& c, const std::string& datasetName);
// Summary of the updates of a chart set file for listings (read-only;
// empty when the set has none).
std::vector<ManualUpdateRecord> listAll(store::Connection& c);

}  // namespace manual_updates

}  // namespace chartengine
