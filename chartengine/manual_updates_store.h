// Rows of the objects table as the manual updates save and restore them
// (internal to the engine; see manual_updates.h).
#pragma once

#include "chartengine/manual_updates.h"
#include "chartengine/store.h"

#include <optional>
#include <string>
#include <vector>

namespace chartengine::manual_updates {

// One objects row with its blobs as stored.
struct ObjectRow {
    std::int64_t oid = 0;
    ObjectId id;
    std::int64_t dsid = 0;
    std::string datasetName;
    std::int32_t classCode = 0;
    std::int32_t kind = 0;
    GeoRect bounds;
    std::string geometry;
    std::string attributes;
};

// A relation by object ids (oids change when a dataset is imported again).
struct RelationRow {
    ObjectId parent, child;
    std::int32_t kind = 0;
};

double nowAsDays();
bool hasTables(store::Connection& c);
std::string encodeRelations(const std::vector<RelationRow>& rows);
std::vector<RelationRow> decodeRelations(std::string_view blob);
std::string encodeRect(const GeoRect& r);
std::optional<GeoRect> decodeRect(std::string_view blob);

std::optional<ObjectRow> loadObject(store::Connection& c, const ObjectId& id);
std::vector<RelationRow> loadRelations(store::Connection& c, std::int64_t oid);
// Inserts the row (with that oid when > 0) and its R*Tree box; the new oid.
std::int64_t insertObject(store::Connection& c, const ObjectRow& row, std::int64_t oid);
void deleteObject(store::Connection& c, std::int64_t oid);  // with its box and relations
void rewriteObject(store::Connection& c, const ObjectRow& row);
void insertRelations(store::Connection& c, const std::vector<RelationRow>& rows);
void deleteRelations(store::Connection& c, const std::vector<RelationRow>& rows);
std::optional<std::int64_t> datasetId(store::Connection& c, const std::string& name, GeoRect* bounds = nullptr);
void setDatasetBounds(store::Connection& c, std::int64_t dsid, const GeoRect& bounds);
std::int64_t createScaleIndependentDataset(store::Connection& c, const GeoRect& bounds);
// Removes one update with the relations it recorded.
void forgetUpdate(store::Connection& c, std::int64_t uid);

}  // namespace chartengine::manual_updates
