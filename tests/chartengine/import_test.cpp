// Import of the real cell US5WA22M with its updates, checked against GDAL's
// own reading of the same files and the reference counts beside the cell.
#include "support/chart_fixture.h"

#include "chartengine/chart_database.h"
#include "chartengine/chart_information.h"
#include "chartengine/dictionary.h"
#include "chartengine/geometry_ops.h"
#include "chartengine/packed_metrics.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>

using namespace chartengine;
using namespace chartengine::testing;

namespace {

// Reads two kinds of lines into one map: "#A=B" and "A", tab, "B" both give the value B under the
// key A. Empty lines are skipped. If the file can't be opened the map is empty, and the at() calls
// in the tests then throw.
std::map<std::string, std::string> readReference(const std::string& file)
{
    std::map<std::string, std::string> out;
    std::ifstream in(cellFolder() + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            const auto eq = line.find('=');
            // Position 0 holds the '#', so the key starts at 1 and is eq - 1 characters long,
            // which stops just before the '='.
            out[line.substr(1, eq - 1)] = line.substr(eq + 1);
        } else {
            const auto tab = line.find('\t');
            out[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }
    return out;
}

// Counts over all datasets of the database, keyed by class acronym. A class without objects has no
// entry, so a comparison of whole maps also notices a class that exists on one side only.
std::map<std::string, int> classCounts(IGeoDatabase& db)
{
    std::map<std::string, int> counts;
    const auto dict = db.dictionary();
    for (const auto& key : db.datasetKeys()) {
        GeoDataSetPtr ds;
        // A dataset that can't be opened is passed over; its objects then lack in the counts and
        // the comparison shows it.
        if (Failed(db.dataset(key, ds))) continue;
        auto objects = ds->objects();
        for (GeoObjectPtr o; objects->next(o) == S_OK;) ++counts[dict->classAcronym(o->classCode())];
    }
    return counts;
}

// Filled on the first call and kept until the program ends, so callers may hold the reference.
const DatasetInfo& cellInfo()
{
    static DatasetInfo info = [] {
        DatasetInfo i;
        importedCell().database->datasetInfo(ObjectId::forDataset("US5WA22M"), i);
        return i;
    }();
    return info;
}

}  // namespace

// Stops early if the import failed, with the collected error texts as the message, since
// everything after it needs the database.
TEST(Import, ReportsItsEventsAndSucceeds)
{
    const auto& cell = importedCell();
    ASSERT_EQ(cell.result, S_OK) << cell.events.errors();
    ASSERT_TRUE(cell.database);
    EXPECT_EQ(cell.events.count(5, kImportStart), 1);
    EXPECT_EQ(cell.events.count(5, kImportErrors), 0);
    EXPECT_EQ(cell.events.count(1), 1);
    EXPECT_EQ(cell.events.count(3), 1);
    // Must be exactly one, because the loop below checks name and result only for events with this
    // number and would pass if there were none.
    ASSERT_EQ(cell.events.count(2), 1);
    for (const auto& e : cell.events.events) {
        if (e.event == 2) {
            EXPECT_EQ(e.name, "US5WA22M");
            EXPECT_EQ(e.result, S_OK);
        }
    }
}

// Compares complete maps, so a surplus class fails as well as a wrong count.
TEST(Import, ClassCountsEqualGdalReference)
{
    const auto ref = readReference("GDAL-3.6.2_layer_counts_updates_applied.tsv");
    auto counts = classCounts(*importedCell().database);
    // The reference file yields text, hence the counts are turned into text too.
    std::map<std::string, std::string> got;
    for (const auto& [acr, n] : counts) got[acr] = std::to_string(n);
    std::map<std::string, std::string> want;
    // The file mixes class counts with header fields. Names without an underscore are classes, and
    // so are those starting with M_ or C_; DSPM_CSCL, for instance, is dropped by this rule. DSID
    // has no underscore but is the header record, so it is excluded by name.
    for (const auto& [k, v] : ref)
        if (k.find('_') == std::string::npos || k.rfind("M_", 0) == 0 || k.rfind("C_", 0) == 0)
            if (k != "DSID") want[k] = v;
    EXPECT_EQ(got, want);
}

// at() throws for an absent key, so a gap in the reference can't pass as an empty value. Numbers
// are compared as text, the form in which the reference holds them.
TEST(Import, DatasetFieldsEqualGdalReference)
{
    const auto ref = readReference("GDAL-3.6.2_layer_counts_updates_applied.tsv");
    const auto& i = cellInfo();
    EXPECT_EQ(i.fileName, ref.at("DSID_DSNM"));
    EXPECT_EQ(i.edition, ref.at("DSID_EDTN"));
    EXPECT_EQ(i.updateNumber, ref.at("DSID_UPDN"));
    EXPECT_EQ(i.updateDate, ref.at("DSID_UADT"));
    EXPECT_EQ(i.issueDate, ref.at("DSID_ISDT"));
    EXPECT_EQ(std::to_string(i.compilationScale), ref.at("DSPM_CSCL"));
    EXPECT_EQ(std::to_string(i.coordinateFactor), ref.at("DSPM_COMF"));
    EXPECT_EQ(std::to_string(i.soundingFactor), ref.at("DSPM_SOMF"));
    EXPECT_EQ(std::to_string(i.horizontalDatum), ref.at("DSPM_HDAT"));
    EXPECT_EQ(std::to_string(i.verticalDatum), ref.at("DSPM_VDAT"));
    EXPECT_EQ(std::to_string(i.soundingDatum), ref.at("DSPM_SDAT"));
    // Engine words: harbour cell, usable, with coverage from M_COVR.
    EXPECT_EQ(i.intendedUsage, 5);
    EXPECT_EQ(i.level, 6);
    EXPECT_EQ(i.scale, 15000u);
    EXPECT_TRUE(i.usable());
    EXPECT_EQ(i.key, ObjectId::forDataset("US5WA22M"));
    // Has to stop the test on failure, as coverage[0] is read next.
    ASSERT_EQ(i.coverage.size(), 1u);
    const GeoPoint inside = core::geoPointFromDegrees(47.27, -122.45);
    EXPECT_TRUE(geo::pointInCoverage(inside, i.coverage[0]));
    // The same longitude but farther south, outside the coverage polygon.
    EXPECT_FALSE(geo::pointInCoverage(core::geoPointFromDegrees(47.0, -122.45), i.coverage[0]));
}

// Every feature as GDAL reads it (updates applied): same id, class,
// attributes, geometry size and relations in the chart set.
TEST(Import, ObjectsEqualGdalReading)
{
    auto& db = *importedCell().database;
    const auto dict = S57Dictionary::shared();
    ASSERT_TRUE(dict);
    // The S-57 driver must be registered before GDALOpenEx, which is told to use that driver
    // alone.
    RegisterOGRS57();
    const char* drivers[] = {"S57", nullptr};
    // LNAM_REFS adds the field with the pointers to other features. PRESERVE_EMPTY_NUMBERS makes
    // GDAL report a number that is present but empty as 2147483641, which keeps it apart from an
    // attribute that is not there at all. Both lists must end with a null pointer.
    const char* options[] = {"UPDATES=APPLY", "LNAM_REFS=ON", "PRESERVE_EMPTY_NUMBERS=ON", nullptr};
    std::unique_ptr<GDALDataset> ds(static_cast<GDALDataset*>(
        GDALOpenEx(cellFile().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options, nullptr)));
    ASSERT_TRUE(ds);
    // Fields that carry identity, record keeping or links. They are no attributes in the chart set
    // and would spoil the count below.
    const std::set<std::string> special = {"RCID", "PRIM", "GRUP", "OBJL",      "RVER",     "AGEN",
                                           "FIDN", "FIDS", "LNAM", "LNAM_REFS", "FFPT_RIND"};
    int features = 0, relations = 0, attributes = 0;
    for (int li = 0; li < ds->GetLayerCount(); ++li) {
        OGRLayer* layer = ds->GetLayer(li);
        // The header layer holds the dataset's own record, not chart objects.
        if (std::string(layer->GetName()) == "DSID") continue;
        // reset() frees the former feature before its successor is used; a null pointer from GDAL
        // ends the layer.
        for (std::unique_ptr<OGRFeature> f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature())) {
            ++features;
            // Agency, feature number and subdivision identify a feature, and the cell name
            // completes the id, so every GDAL feature can be looked up directly.
            const ObjectId id =
                ObjectId::fromLongName(static_cast<std::uint16_t>(f->GetFieldAsInteger("AGEN")),
                                       static_cast<std::uint32_t>(f->GetFieldAsInteger("FIDN")),
                                       static_cast<std::uint16_t>(f->GetFieldAsInteger("FIDS")), "US5WA22M");
            GeoObjectPtr o;
            ASSERT_EQ(db.object(id, o), S_OK) << f->GetFieldAsString("LNAM");
            const std::string where = std::string(layer->GetName()) + " " + f->GetFieldAsString("LNAM");
            EXPECT_EQ(o->id(), id);
            EXPECT_EQ(o->classCode(), f->GetFieldAsInteger("OBJL")) << where;
            // attributes
            int set = 0;
            for (int i = 0; i < f->GetFieldCount(); ++i) {
                const std::string name = f->GetFieldDefnRef(i)->GetNameRef();
                // An unset field means that the feature lacks the attribute. An empty one is set,
                // goes on to the comparison and must be found in the chart set as unknown.
                if (special.count(name) || !f->IsFieldSet(i)) continue;
                ++set;
                ++attributes;
                AttributeValue v;
                ASSERT_EQ(o->attribute(dict->attributeCode(name), v), S_OK) << where << " " << name;
                const std::string text = f->GetFieldAsString(i);
                switch (f->GetFieldDefnRef(i)->GetType()) {
                case OFTInteger:
                    // The special number stands for "given, but without a value", which the chart
                    // set keeps as std::monostate. The same test follows for real numbers.
                    if (f->GetFieldAsInteger(i) == 2147483641)
                        EXPECT_TRUE(std::holds_alternative<std::monostate>(v)) << where << name;
                    else
                        EXPECT_EQ(std::get<std::int32_t>(v), f->GetFieldAsInteger(i)) << where << name;
                    break;
                case OFTReal:
                    if (f->GetFieldAsDouble(i) == 2147483641.0)
                        EXPECT_TRUE(std::holds_alternative<std::monostate>(v)) << where << name;
                    else
                        EXPECT_EQ(std::get<double>(v), f->GetFieldAsDouble(i)) << where << name;
                    break;
                // A list attribute without entries is unknown too, not an empty vector. GDAL may
                // return a null list, hence the check of s before *s.
                case OFTStringList: {
                    std::vector<std::int32_t> want;
                    for (char** s = f->GetFieldAsStringList(i); s && *s; ++s) want.push_back(std::atoi(*s));
                    if (want.empty())
                        EXPECT_TRUE(std::holds_alternative<std::monostate>(v)) << where << name;
                    else
                        EXPECT_EQ(std::get<std::vector<std::int32_t>>(v), want) << where << name;
                    break;
                }
                default:
                    if (text.empty())
                        EXPECT_TRUE(std::holds_alternative<std::monostate>(v)) << where << name;
                    else
                        EXPECT_EQ(std::get<std::string>(v), text) << where << name;
                }
            }
            // Every field set in GDAL was found above, so equal counts prove that the chart set
            // has no further attributes.
            EXPECT_EQ(o->attributes().size(), static_cast<std::size_t>(set)) << where;
            // geometry
            const OGRGeometry* g = f->GetGeometryRef();
            const Geometry& mine = o->geometry();
            if (!g || g->IsEmpty()) {
                EXPECT_EQ(mine.kind, GeometryKind::None) << where;
            } else {
                // Points are summed over all parts and rings, as the chart set keeps them in one
                // sequence.
                int points = 0;
                OGREnvelope env;
                g->getEnvelope(&env);
                if (wkbFlatten(g->getGeometryType()) == wkbPoint)
                    points = 1;
                else if (wkbFlatten(g->getGeometryType()) == wkbMultiPoint)
                    points = g->toMultiPoint()->getNumGeometries();
                else if (wkbFlatten(g->getGeometryType()) == wkbLineString)
                    points = g->toLineString()->getNumPoints();
                else if (wkbFlatten(g->getGeometryType()) == wkbMultiLineString)
                    for (const auto* l : *g->toMultiLineString()) points += l->getNumPoints();
                else if (wkbFlatten(g->getGeometryType()) == wkbPolygon)
                    for (const auto* r : *g->toPolygon()) points += r->getNumPoints();
                EXPECT_EQ(mine.points.size(), static_cast<std::size_t>(points)) << where;
                const GeoRect b = o->bounds();
                // Compared exactly and not within a tolerance: the degrees go through the same
                // conversion, so any difference means that a coordinate was changed on the way.
                EXPECT_EQ(b.min.lon, core::deg2nrm(env.MinX)) << where;
                EXPECT_EQ(b.max.lat, core::deg2nrm(env.MaxY)) << where;
                // Multipoints carry the depth in their Z value. The sizes are checked first, since
                // depths[0] is read right after.
                if (wkbFlatten(g->getGeometryType()) == wkbMultiPoint) {
                    ASSERT_EQ(mine.depths.size(), mine.points.size());
                    EXPECT_EQ(mine.depths[0], g->toMultiPoint()->getGeometryRef(0)->getZ()) << where;
                }
            }
            // relations (pointers held by this feature)
            std::set<ObjectId> want, got;
            // The index is -1 in a layer without this field, and then no children are expected.
            const int refIndex = f->GetFieldIndex("LNAM_REFS");
            if (refIndex >= 0 && f->IsFieldSetAndNotNull(refIndex)) {
                for (char** s = f->GetFieldAsStringList(refIndex); s && *s; ++s) {
                    // A long name is 16 hex digits: 4 for the agency, 8 for the feature number, 4
                    // for the subdivision. 02264D1C07BC3039 gives 550, 1293682620 and 12345, the
                    // beacon used in the next test.
                    const std::string h = *s;
                    want.insert(ObjectId::fromLongName(
                        static_cast<std::uint16_t>(std::stoul(h.substr(0, 4), nullptr, 16)),
                        static_cast<std::uint32_t>(std::stoul(h.substr(4, 8), nullptr, 16)),
                        static_cast<std::uint16_t>(std::stoul(h.substr(12, 4), nullptr, 16)), "US5WA22M"));
                }
            }
            // The chart set also lists the way back from child to parent, which GDAL doesn't
            // report, so only links that lead to a child are compared.
            for (const auto& r : o->relations())
                if (r.otherIsChild) got.insert(r.other);
            EXPECT_EQ(got, want) << where;
            relations += static_cast<int>(want.size());
        }
    }
    // The totals make sure that the loops really ran: with no layers or no attributes read, the
    // comparisons above would all pass.
    EXPECT_EQ(features, 4208);
    EXPECT_GT(relations, 50);
    EXPECT_GT(attributes, 10000);
}

// Follows one real link there and back: from the beacon to its light, and from the light to the
// beacon's id.
TEST(Import, ObjectsKnowTheirDatasetAndRelationsWorkBothWays)
{
    auto& db = *importedCell().database;
    // Blair Waterway Light 5: a beacon pointing at its light.
    const ObjectId beacon = ObjectId::fromLongName(550, 1293682620, 12345, "US5WA22M");
    GeoObjectPtr o;
    ASSERT_EQ(db.object(beacon, o), S_OK);
    GeoDataSetPtr ds;
    ASSERT_EQ(o->dataset(ds), S_OK);
    EXPECT_EQ(ds->name(), "US5WA22M");
    EXPECT_EQ(ds->database()->name(), "Test");
    const auto rel = o->relations();
    ASSERT_EQ(rel.size(), 1u);
    EXPECT_EQ(rel[0].kind, RelationKind::Slave);
    GeoObjectPtr light;
    ASSERT_EQ(db.object(rel[0].other, light), S_OK);
    EXPECT_EQ(light->classCode(), 75);  // LIGHTS
    const auto back = light->relations();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FALSE(back[0].otherIsChild);
    EXPECT_EQ(back[0].other, beacon);
    AttributeValue name;
    EXPECT_EQ(o->attribute(116, name), S_OK);  // OBJNAM
    EXPECT_EQ(std::get<std::string>(name), "Blair Waterway Light 5");
    // An absent attribute is S_FALSE and no error, unlike an unknown object id, which gives
    // E_INVALIDARG at the end of this test.
    EXPECT_EQ(o->attribute(179, name), S_FALSE);  // no VALSOU
    GeoObjectPtr none;
    EXPECT_EQ(db.object(ObjectId::fromLongName(1, 2, 3, "US5WA22M"), none), E_INVALIDARG);
}

// The expected set comes from a plain walk over all objects of the cell, without the query's own
// selection.
TEST(Query, AreaQueryFindsExactlyTheObjectsWhoseBoxesMeetTheArea)
{
    auto& db = *importedCell().database;
    const GeoRect area{core::geoPointFromDegrees(47.26, -122.44), core::geoPointFromDegrees(47.28, -122.41)};
    const auto found = runQuery(db, [&](IGeoDatabaseQuery& q) { q.setArea(area, 10000); });
    std::set<ObjectId> got;
    for (const auto& o : found) got.insert(o->id());
    // A set drops repeated ids, so a smaller set would reveal an object that was delivered twice.
    EXPECT_EQ(got.size(), found.size()) << "no duplicates";
    std::set<ObjectId> want;
    GeoDataSetPtr ds;
    ASSERT_EQ(db.dataset(ObjectId::forDataset("US5WA22M"), ds), S_OK);
    auto all = ds->objects();
    // What counts is the bounding box, not the exact shape; an object may be found though its
    // outline misses the area. Objects without geometry have no place and are left out.
    for (GeoObjectPtr o; all->next(o) == S_OK;)
        if (o->geometryKind() != GeometryKind::None && geo::rectsIntersect(o->bounds(), area)) want.insert(o->id());
    EXPECT_EQ(got, want);
    // Two empty sets would be equal as well, so a minimum is asked for.
    EXPECT_GT(got.size(), 200u);
}

// The plain query at 1:10,000 gives the number that the variants must either reach in full or
// bring down to zero, as there is only one cell to pick or drop.
TEST(Query, ScaleLevelRestrictionAndFilterSelect)
{
    auto& db = *importedCell().database;
    const GeoRect area{core::geoPointFromDegrees(47.26, -122.44), core::geoPointFromDegrees(47.28, -122.41)};
    const auto all = runQuery(db, [&](IGeoDatabaseQuery& q) { q.setArea(area, 10000); }).size();
    // A 1:15,000 cell serves up to four times smaller scales.
    EXPECT_EQ(runQuery(db, [&](IGeoDatabaseQuery& q) { q.setArea(area, 60000); }).size(), all);
    // Beyond that, with no coarser cell, the covering cell is taken all the same.
    EXPECT_EQ(runQuery(db, [&](IGeoDatabaseQuery& q) { q.setArea(area, 60001); }).size(), all);
    // An explicit range is strict, with no fallback to the covering cell: 14999 just misses the
    // scale of 15000. Both ends belong to the range, so 15000 to 15000 finds everything.
    EXPECT_EQ(runQuery(db, [&](IGeoDatabaseQuery& q) { q.setAreaScaleRange(area, 0, 14999); }).size(), 0u);
    EXPECT_EQ(runQuery(db, [&](IGeoDatabaseQuery& q) { q.setAreaScaleRange(area, 15000, 15000); }).size(), all);
    EXPECT_EQ(runQuery(db,
                       [&](IGeoDatabaseQuery& q) {
                           q.setArea(area, 10000);
                           q.setLevel(6);
                       })
                  .size(),
              all);
    EXPECT_EQ(runQuery(db,
                       [&](IGeoDatabaseQuery& q) {
                           q.setArea(area, 10000);
                           q.setLevel(3);
                       })
                  .size(),
              0u);
    // A key that the chart set doesn't hold yields an empty result and not an error.
    EXPECT_EQ(runQuery(db,
                       [&](IGeoDatabaseQuery& q) {
                           q.setArea(area, 10000);
                           q.setDatasets({ObjectId::forDataset("US5WA22X")});
                       })
                  .size(),
              0u);
    EXPECT_EQ(runQuery(db,
                       [&](IGeoDatabaseQuery& q) {
                           q.setArea(area, 10000);
                           q.setDatasets({ObjectId::forDataset("US5WA22M")});
                       })
                  .size(),
              all);
    const auto depths = runQuery(db, [&](IGeoDatabaseQuery& q) {
        q.setArea(area, 10000);
        q.setFilter(std::make_shared<FunctionQueryFilter>([](const IGeoObject& o) { return o.classCode() == 42; }));
    });
    EXPECT_GT(depths.size(), 10u);
    for (const auto& o : depths) EXPECT_EQ(o->classCode(), 42);
    // Outside the cell: nothing, and no dataset.
    const GeoRect away{core::geoPointFromDegrees(10, 10), core::geoPointFromDegrees(11, 11)};
    GeoQueryPtr q;
    db.newQuery(q);
    q->setArea(away, 10000);
    q->run();
    GeoDataSetPtr d;
    // The enumerator can be used after an empty run and reports its end at once.
    EXPECT_EQ(q->datasets()->next(d), S_FALSE);
}

// The filter is called while the outer query is still working on the same database and the same
// thread. A lock that can't be taken twice, or reading state shared between queries, would hang or
// upset the outer result.
TEST(Query, AFilterMayQueryTheDatabaseItself)
{
    auto& db = *importedCell().database;
    const GeoRect area{core::geoPointFromDegrees(47.26, -122.44), core::geoPointFromDegrees(47.28, -122.41)};
    const auto all = runQuery(db, [&](IGeoDatabaseQuery& q) { q.setArea(area, 10000); });
    std::size_t nested = 0;
    const auto kept = runQuery(db, [&](IGeoDatabaseQuery& q) {
        q.setArea(area, 10000);
        q.setFilter(std::make_shared<FunctionQueryFilter>([&](const IGeoObject& o) {
            // Looks the object up again and runs a query of its own.
            GeoObjectPtr again;
            GeoDataSetPtr ds;
            if (db.object(o.id(), again) != S_OK || o.dataset(ds) != S_OK) return false;
            // Only the first three objects start an inner query, which keeps the test short; the
            // others are just looked up again.
            if (nested++ < 3) {
                GeoQueryPtr inner;
                db.newQuery(inner);
                inner->setArea(o.bounds(), 10000);
                inner->run();
            }
            return true;
        }));
    });
    // The filter accepts everything, so the result must match the unfiltered one in number and,
    // below, in order.
    EXPECT_EQ(kept.size(), all.size());
    for (std::size_t i = 0; i < kept.size() && i < all.size(); ++i) EXPECT_EQ(kept[i]->id(), all[i]->id());
}

// Without an area no object is tested by position, so those without geometry come too. The number
// equals the features GDAL reads from the cell.
TEST(Query, ObjectsComeInStorageOrderWithoutArea)
{
    auto& db = *importedCell().database;
    const auto all = runQuery(db, [](IGeoDatabaseQuery& q) { q.setDatasets({ObjectId::forDataset("US5WA22M")}); });
    EXPECT_EQ(all.size(), 4208u);
}

TEST(Query, DatasetIteratorUsesCoverageAndScale)
{
    auto& db = *importedCell().database;
    DataSetIteratorPtr it;
    ASSERT_EQ(db.datasetIterator(it), S_OK);
    // Asks at a single point, given as a rectangle with equal corners. The iterator is shared by
    // all calls, so reset() is needed to start over with the new filter.
    auto keysAt = [&](double lat, double lon, std::uint32_t maxScale) {
        const GeoPoint p = core::geoPointFromDegrees(lat, lon);
        it->setFilter({p, p}, 0, maxScale);
        it->reset();
        std::vector<ObjectId> keys;
        for (ObjectId k; it->next(k) == S_OK;) keys.push_back(k);
        return keys;
    };
    EXPECT_EQ(keysAt(47.27, -122.45, 100000000).size(), 1u);
    // Inside the coverage, but the upper limit of 10000 is below the cell's scale of 15000. The
    // next call has the scale right and the position outside.
    EXPECT_EQ(keysAt(47.27, -122.45, 10000).size(), 0u);
    EXPECT_EQ(keysAt(47.0, -122.45, 100000000).size(), 0u);
}

// Four threads repeat the same query at once, and each must find as many objects as the main
// thread did alone.
TEST(Query, EachThreadReadsThroughItsOwnConnection)
{
    auto& db = *importedCell().database;
    const GeoRect area{core::geoPointFromDegrees(47.24, -122.50), core::geoPointFromDegrees(47.30, -122.38)};
    const auto expected = runQuery(db, [&](IGeoDatabaseQuery& q) { q.setArea(area, 10000); }).size();
    // Sized before the first thread starts, so the slots don't move. Each thread writes only its
    // own slot, which is why no lock is needed.
    std::vector<std::size_t> counts(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < counts.size(); ++t) {
        // t is captured by value, because the loop changes it while the thread is running. The
        // rest may be taken by reference, as all threads are joined before this function goes on
        // to its checks.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                GeoQueryPtr q;
                db.newQuery(q);
                q->setArea(area, 10000);
                q->run();
                std::size_t n = 0;
                auto e = q->objects();
                for (GeoObjectPtr o; e->next(o) == S_OK;) {
                    (void)o->geometry();
                    ++n;
                }
                counts[t] = n;
            }
        });
    }
    // The counts may be read only after this, and the connection check below also relies on the
    // threads having ended.
    for (auto& th : threads) th.join();
    for (auto c : counts) EXPECT_EQ(c, expected);
    // Each reading thread closed its connection when it ended.
    auto* chartSet = dynamic_cast<ChartSetDatabase*>(&db);
    ASSERT_TRUE(chartSet);
    // The one left belongs to the main thread, which ran the first query here.
    EXPECT_EQ(chartSet->openConnections(), 1u);
}

// Ids and names end up in texts and paths, so the parsers are strict; each bad example breaks one
// rule.
TEST(Ids, GuidTextRoundTripsAndDatasetNames)
{
    const ObjectId id = ObjectId::fromLongName(550, 1293682620, 12345, "US5WA22M");
    // The first group holds the low half of the feature number, 07BC, and the agency 550 as 0226;
    // then follow the high half, 4D1C, and the subdivision 12345 as 3039. The last eight bytes are
    // the letters of the cell name: 55 is U, 53 is S, 35 is 5. Stored chart sets depend on this
    // layout if they use the text form.
    EXPECT_EQ(id.guidText(), "{07BC0226-4D1C-3039-5553-35574132324D}");
    EXPECT_EQ(ObjectId::fromGuidText(id.guidText()), id);
    EXPECT_EQ(id.datasetName(), "US5WA22M");
    EXPECT_EQ(id.agency(), 550);
    EXPECT_EQ(id.featureNumber(), 1293682620u);
    EXPECT_EQ(id.featureSubdivision(), 12345);
    EXPECT_TRUE(ObjectId::forDataset("US5WA22M").isDatasetId());
    EXPECT_FALSE(id.isDatasetId());
    // In turn: empty, one digit short, the right length of 38 but without braces, an X where a
    // dash belongs, and a G that is no hex digit.
    for (const char* bad : {"", "{07BC0226-4D1C-3039-5553-35574132324}", "07BC0226-4D1C-3039-5553-35574132324D00",
                            "{07BC0226-4D1C-3039-5553X35574132324D}", "{G7BC0226-4D1C-3039-5553-35574132324D}"})
        EXPECT_FALSE(ObjectId::fromGuidText(bad)) << bad;
    EXPECT_TRUE(isValidDatasetName("US5WA22M"));
    // Too short, lower case, too long, and two names of the right length with characters that
    // don't belong in a cell name.
    for (const char* bad : {"US5WA22", "us5wa22m", "US5WA22M0", "../ETC/X", "US5WA.2M"})
        EXPECT_FALSE(isValidDatasetName(bad)) << bad;
    // Refuses whatever could lead to another folder, such as dots, slashes and a drive colon, and
    // spaces at either end. A space or brackets within the name are allowed, as the last check
    // shows.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", " x", "x ", "C:x"})
        EXPECT_FALSE(isValidChartSetName(bad)) << bad;
    EXPECT_TRUE(isValidChartSetName("(S57 HARBOUR)"));
}

// Packs and unpacks every object of the cell, so the formats meet real shapes with several parts
// and faces instead of made-up ones.
TEST(Import, EveryGeometryAndAttributeListSurvivesItsPackedForm)
{
    auto& db = *importedCell().database;
    GeoDataSetPtr ds;
    ASSERT_EQ(db.dataset(ObjectId::forDataset("US5WA22M"), ds), S_OK);
    auto all = ds->objects();
    int areas = 0;
    for (GeoObjectPtr o; all->next(o) == S_OK;) {
        const Geometry& g = o->geometry();
        const auto packed = packMetrics(g);
        Geometry back;
        ASSERT_EQ(unpackMetrics(packed.data(), packed.size(), back), S_OK) << o->id().guidText();
        // Point sets and objects without geometry must come back without points in this form.
        if (g.kind == GeometryKind::PointSet || g.kind == GeometryKind::None) {
            EXPECT_TRUE(back.points.empty());
        } else {
            EXPECT_EQ(back.kind, g.kind);
            EXPECT_EQ(back.partStarts, g.partStarts);
            EXPECT_EQ(back.faceStarts, g.faceStarts);
            // Bounds must match exactly: a box that shrank by rounding could make an area query
            // miss the object.
            EXPECT_EQ(back.bounds(), g.bounds());
            areas += g.kind == GeometryKind::Area;
        }
        const auto attrs = packAttributes(o->attributes());
        AttributeList attrBack;
        ASSERT_EQ(unpackAttributes(attrs.data(), attrs.size(), attrBack), S_OK);
        // Values are variants, so equality covers the type as well: an integer 7 doesn't equal a
        // real 7.0, and unknown stays unknown.
        EXPECT_EQ(attrBack, o->attributes()) << o->id().guidText();
    }
    EXPECT_GT(areas, 1000);
}

TEST(ChartInformation, LegendValuesOfTheCell)
{
    auto& db = *importedCell().database;
    GeoDataSetPtr ds;
    ASSERT_EQ(db.dataset(ObjectId::forDataset("US5WA22M"), ds), S_OK);
    MercatorProjection projection;
    ChartInformationReader reader;
    // Fixed, so that the magnetic variation doesn't depend on the day the test runs.
    reader.setReferenceYear(2020);
    // Inside the MAGVAR area: 15 degrees in 2018, -9' a year.
    ASSERT_EQ(reader.setDataset(ds, &projection, -122.45, 47.30), S_OK);
    const auto& i = reader.info();
    EXPECT_EQ(i.datasetName, "US5WA22M");
    EXPECT_EQ(i.depthUnits, "Metres");
    EXPECT_EQ(i.heightUnits, "Metres");
    EXPECT_EQ(i.horizontalDatum, "WGS 84");
    EXPECT_EQ(i.soundingDatum, "Mean lower low water");  // SDAT 12
    EXPECT_EQ(i.producer, "Office of Coast Survey, USA");
    EXPECT_EQ(i.editionNumber, 40u);
    EXPECT_EQ(i.updateNumber, 2u);
    EXPECT_EQ(i.compilationScale, 15000u);
    EXPECT_EQ(i.updateDate, dateFromS57("20200109"));
    // Shares the day count of attributeDate, but bad text gives 0.0 and not an empty result. In
    // the line below, the seven digits of "2020019" are the fault.
    EXPECT_EQ(dateFromS57("18991231"), 1.0);
    EXPECT_EQ(dateFromS57("2020019"), 0.0);
    EXPECT_TRUE(i.quality.empty());
    ASSERT_TRUE(i.magneticVariation);
    // Two years at -9' each make -18', or -0.3 degrees, so 15.0 becomes 14.7.
    EXPECT_NEAR(*i.magneticVariation, 15.0 - 2 * 9.0 / 60.0, 1e-9);
    EXPECT_EQ(reader.setDataset(nullptr, &projection, 0, 0), E_INVALIDARG);
}
