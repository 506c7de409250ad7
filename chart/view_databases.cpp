/*
 * Reads flags and dataset records from chart databases and copies class maps to and from display
 * groups. The dataset helpers all rest on datasetInfo: the object variant finds the object's
 * dataset and passes its database and key on to ReadDatasetInfo. The functions hold no state of
 * their own.
 */
#include "chart/view_databases.h"

namespace chart {

using namespace chartengine;

bool DatabaseFlagSet(const GeoDatabasePtr& database)
{
    std::uint32_t value = 0;
    if (!database || Failed(database->property(IGeoDatabase::kPropertyIndependentOrder, value))) return false;
    return value != 0;
}

std::int32_t FirstDatasetUsable(const GeoDatabasePtr& database, const GeoRect& area)
{
    if (!database) return 0;
    DataSetIteratorPtr it;
    if (Failed(database->datasetIterator(it)) || !it) return 0;
    core::GeoCover cover;
    cover.assign(area, 0, -1);
    if (Failed(it->setFilter(cover))) return 0;
    it->reset();
    for (ObjectId key; it->next(key) == S_OK;) {
        DatasetInfo info;
        if (Failed(database->datasetInfo(key, info))) continue;  // unreadable: passed over
        // The first readable record decides alone; later datasets are not looked at, even when
        // this one is unusable.
        return info.notUsable == 0 ? 16 : 0;
    }
    return 0;
}

bool DatasetUsable(const GeoDatabasePtr& database, const ObjectId& key)
{
    DatasetInfo info;
    return database && Succeeded(database->datasetInfo(key, info)) && info.usable();
}

HRESULT ReadDatasetInfo(const GeoDatabasePtr& database, const ObjectId& key, std::uint32_t* scale, std::int32_t* level,
                        std::uint32_t* usability)
{
    DatasetInfo info;
    // The outputs are written only after a successful read, so on failure the caller's values stay
    // as they were.
    if (!database || Failed(database->datasetInfo(key, info))) return E_INVALIDARG;
    if (scale) *scale = info.scale;
    if (level) *level = info.level;
    if (usability) *usability = info.notUsable;
    return S_OK;
}

HRESULT ReadObjectDatasetInfo(const GeoObjectPtr& object, std::uint32_t* scale, std::int32_t* level,
                              std::uint32_t* usability)
{
    if (!object) return E_INVALIDARG;
    GeoDataSetPtr dataset;
    if (Failed(object->dataset(dataset)) || !dataset) return E_INVALIDARG;
    return ReadDatasetInfo(dataset->database(), dataset->key(), scale, level, usability);
}

HRESULT GetCatalogueClassMap(const IDisplayGroupPtr& group, ClassMap* out)
{
    if (!group || !out) return S_FALSE;
    // Cleared only once both arguments are known to be present, so codes from an earlier group do
    // not remain.
    out->clear();
    for (const auto& [code, value] : group->members()) (*out)[code] = value;
    return S_OK;
}

HRESULT SetCatalogueClassMap(const IDisplayGroupPtr& group, const ClassMap& map)
{
    if (!group) return S_FALSE;
    // Tested before beginUpdate, so a read-only group is not touched.
    if (group->readOnly()) return 6009;
    if (Failed(group->beginUpdate())) return S_FALSE;
    if (Failed(group->clear()) || Failed(group->setMembers(map))) {
        // Each path after a successful beginUpdate calls endUpdate, this one included.
        group->endUpdate();
        return S_FALSE;
    }
    group->endUpdate();
    return S_OK;
}

}  // namespace chart
