// What the chart views read of their databases and datasets: the
// independent-order flag, whether the first dataset of an area is a usable
// chart, a dataset's scale, level and usability, and the class maps of
// display groups.
#pragma once

#include "chart/class_filter.h"

#include "chartengine/interfaces.h"
#include "chartengine/portrayal/portrayal_interfaces.h"

namespace chart {

// True when the database's property 3 (ordered independently) is not 0;
// false without a database or when it cannot be read.
bool DatabaseFlagSet(const chartengine::GeoDatabasePtr& database);
// 16 when the first dataset the database's iterator finds in the area has
// a readable record that says it is usable (word 44 zero), else 0.
std::int32_t FirstDatasetUsable(const chartengine::GeoDatabasePtr& database, const chartengine::GeoRect& area);
// The dataset's record can be read and it is a usable chart.
bool DatasetUsable(const chartengine::GeoDatabasePtr& database, const chartengine::ObjectId& key);
// Scale, level and the usability word of a dataset (each out optional);
// E_INVALIDARG without a database or when the record cannot be read.
chartengine::HRESULT ReadDatasetInfo(const chartengine::GeoDatabasePtr& database, const chartengine::ObjectId& key,
                                     std::uint32_t* scale, std::int32_t* level, std::uint32_t* usability);
// The same for the dataset holding an object.
chartengine::HRESULT ReadObjectDatasetInfo(const chartengine::GeoObjectPtr& object, std::uint32_t* scale,
                                           std::int32_t* level, std::uint32_t* usability);

// A display group's members: 0, or 1 without a group or map.
chartengine::HRESULT GetCatalogueClassMap(const chartengine::IDisplayGroupPtr& group, ClassMap* out);
// Replaces a display group's members: 0; 1 without a group or when the
// group refuses them; 6009 for a group that is not writable.
chartengine::HRESULT SetCatalogueClassMap(const chartengine::IDisplayGroupPtr& group, const ClassMap& map);

}  // namespace chart
