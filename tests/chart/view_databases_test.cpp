// The views' reading of databases, datasets and display-group class maps.
#include "chart/view_databases.h"

#include "chartengine/fake_engine.h"
#include "chartengine/portrayal/display_groups.h"

#include <gtest/gtest.h>

using namespace chart;
using namespace chartengine;

TEST(ViewDatabases, DatasetUsabilityAndClassMaps)
{
    auto db = FakeGeoDatabase::create("World");
    DatasetInfo harbour;
    harbour.level = 6;
    harbour.compilationScale = 12000;
    // Same place and level as the first dataset, but marked not usable and at 1:10,000, a larger
    // scale than 1:12,000, so it comes first in the area.
    DatasetInfo unusable = harbour;
    unusable.notUsable = 1;
    unusable.compilationScale = 10000;
    db->addDataset("HARBOR_A", harbour);
    db->addDataset("HARBOR_X", unusable);
    auto buoy = db->addObject("HARBOR_A", 17, FakeGeoDatabase::point(47.2, -122.5));
    db->addObject("HARBOR_X", 17, FakeGeoDatabase::point(47.2, -122.5));
    const GeoRect area{core::geoPointFromDegrees(47.1, -122.6), core::geoPointFromDegrees(47.3, -122.4)};

    // The first dataset in the area (the larger scale) decides, even when a
    // later one is usable.
    EXPECT_EQ(FirstDatasetUsable(db, area), 0);
    // No database gives the same 0 as an unusable dataset: a caller cannot tell the two apart by
    // the result.
    EXPECT_EQ(FirstDatasetUsable(nullptr, area), 0);
    EXPECT_TRUE(DatasetUsable(db, ObjectId::forDataset("HARBOR_A")));
    EXPECT_FALSE(DatasetUsable(db, ObjectId::forDataset("HARBOR_X")));
    EXPECT_FALSE(DatasetUsable(db, ObjectId::forDataset("NOWHERE1")));
    // Starts at 9 so that the 0 expected below proves that the call wrote it.
    std::uint32_t scale = 0, usability = 9;
    std::int32_t level = 0;
    ASSERT_EQ(ReadObjectDatasetInfo(buoy, &scale, &level, &usability), S_OK);
    EXPECT_EQ(scale, 12000u);
    EXPECT_EQ(level, 6);
    EXPECT_EQ(usability, 0u);
    EXPECT_EQ(ReadDatasetInfo(nullptr, ObjectId::forDataset("HARBOR_A"), &scale, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(ReadObjectDatasetInfo(nullptr, &scale, nullptr, nullptr), E_INVALIDARG);
    EXPECT_FALSE(DatabaseFlagSet(db));
    db->setProperty(IGeoDatabase::kPropertyIndependentOrder, 1);
    EXPECT_TRUE(DatabaseFlagSet(db));

    DisplayGroups groups;
    IDisplayGroupPtr base, own;
    groups.open("S52 Base", db, base);
    groups.open("Mine", db, own);
    ClassMap map;
    // Without a map to fill the call does nothing and says so with S_FALSE, which still counts as
    // success.
    EXPECT_EQ(GetCatalogueClassMap(base, nullptr), S_FALSE);
    ASSERT_EQ(GetCatalogueClassMap(base, &map), S_OK);
    EXPECT_FALSE(map.empty());
    // The base group's map can be read but not replaced, while the group opened as "Mine" accepts
    // the same kind of write.
    EXPECT_EQ(SetCatalogueClassMap(base, {{1, 4}}), 6009);
    ASSERT_EQ(SetCatalogueClassMap(own, {{1, 4}, {75, 1}}), S_OK);
    GetCatalogueClassMap(own, &map);
    // The map still held the base group's entries before this read, so equality shows that reading
    // replaces the contents and does not add to them.
    EXPECT_EQ(map, (ClassMap{{1, 4}, {75, 1}}));
    EXPECT_EQ(SetCatalogueClassMap(nullptr, {}), S_FALSE);
}
