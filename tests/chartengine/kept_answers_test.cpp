// What a reading connection keeps of its last queries with an area: the same
// query again hands out the very objects of the last answer, still runs the
// caller's filter over them, and sees every change of the chart set (an
// update, a removal, an import) at once; a query that differs (a pan, another
// scale filter or dataset) is answered as by a connection that keeps nothing.
#include "support/chart_fixture.h"

#include "chartengine/chart_database.h"
#include "chartengine/manual_updates.h"
#include "chartengine/packed_metrics.h"
#include "chartengine/query_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace chartengine;
using namespace chartengine::testing;

namespace {

constexpr std::int32_t kScamin = 133;  // SCAMIN

std::vector<ObjectId> ids(const std::vector<GeoObjectPtr>& objects)
{
    std::vector<ObjectId> out;
    for (const auto& o : objects) out.push_back(o->id());
    return out;
}

bool sameObjects(const std::vector<GeoObjectPtr>& a, const std::vector<GeoObjectPtr>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// A second handle on a chart set that keeps nothing: its own connections,
// the object cache (and with it the kept answers) off.
GeoDatabasePtr coldHandle(const ChartLibrary& library, const std::string& set)
{
    GeoDatabasePtr db;
    EXPECT_EQ(openChartSet(library, set, db), S_OK);
    if (auto* sql = dynamic_cast<ChartSetDatabase*>(db.get())) sql->setObjectCacheLimit(0);
    return db;
}

GeoRect areaAround(double lat, double lon, double halfLat, double halfLon)
{
    return {core::geoPointFromDegrees(lat - halfLat, lon - halfLon),
            core::geoPointFromDegrees(lat + halfLat, lon + halfLon)};
}

}  // namespace

// The same query again: the same objects, the caller's filter run over them;
// queries that differ in area, minimum-scale filter or datasets are answered
// as a handle that keeps nothing answers them.
TEST(KeptAnswers, TheSameQueryHandsOutTheSameObjectsAndOthersAreAnsweredAnew)
{
    const ImportedCell& cell = importedCell();
    ASSERT_EQ(cell.result, S_OK);
    IGeoDatabase& db = *cell.database;
    const GeoDatabasePtr cold = coldHandle(cell.library, "Test");
    const GeoRect area = areaAround(47.27, -122.43, 0.02, 0.03);
    const auto first = runQuery(db, [&](IGeoDatabaseQuery& q) { q.setArea(area, 20000); });
    ASSERT_GT(first.size(), 300u);
    const auto again = runQuery(db, [&](IGeoDatabaseQuery& q) { q.setArea(area, 20000); });
    EXPECT_TRUE(sameObjects(first, again)) << "the very objects of the last answer";

    // A filter still filters the kept answer, and may stop it.
    const auto depthAreas = runQuery(db, [&](IGeoDatabaseQuery& q) {
        q.setArea(area, 20000);
        q.setFilter(std::make_shared<FunctionQueryFilter>([](const IGeoObject& o) { return o.classCode() == 42; }));
    });
    std::vector<GeoObjectPtr> want;
    std::copy_if(first.begin(), first.end(), std::back_inserter(want),
                 [](const GeoObjectPtr& o) { return o->classCode() == 42; });
    EXPECT_GT(want.size(), 5u);
    EXPECT_TRUE(sameObjects(depthAreas, want));
    class StopAtFourth final : public IGeoDatabaseQueryFilter {
    public:
        bool accept(const IGeoObject&) override { return true; }
        FilterAnswer answer(const IGeoObject&) override
        {
            return ++seen == 4 ? FilterAnswer::Stop : FilterAnswer::Take;
        }
        int seen = 0;
    };
    auto stop = std::make_shared<StopAtFourth>();
    const auto stopped = runQuery(
        db,
        [&](IGeoDatabaseQuery& q) {
            q.setArea(area, 20000);
            q.setFilter(stop);
        },
        E_ABORT);
    EXPECT_EQ(stopped.size(), 3u);
    EXPECT_EQ(stop->seen, 4);
    EXPECT_TRUE(sameObjects(runQuery(db, [&](IGeoDatabaseQuery& q) { q.setArea(area, 20000); }), first))
        << "a filtered query leaves the kept answer whole";

    // Queries that differ from the kept ones, one after the other, each
    // answered as the handle that keeps nothing answers it.
    const double step = 0.0004;  // about 100 pixels of a 1:20,000 view there
    struct Case {
        const char* what;
        std::function<void(IGeoDatabaseQuery&)> setup;
    };
    const Case cases[] = {
        {"pan east", [&](IGeoDatabaseQuery& q) { q.setArea(areaAround(47.27, -122.43 + step, 0.02, 0.03), 20000); }},
        {"pan north", [&](IGeoDatabaseQuery& q) { q.setArea(areaAround(47.27 + step, -122.43, 0.02, 0.03), 20000); }},
        {"back where it was", [&](IGeoDatabaseQuery& q) { q.setArea(area, 20000); }},
        {"minimum-scale filter 1:20,000",
         [&](IGeoDatabaseQuery& q) {
             q.setArea(area, 20000);
             q.setMinimumScaleFilter(20000);
         }},
        {"minimum-scale filter 1:60,000",
         [&](IGeoDatabaseQuery& q) {
             q.setArea(area, 20000);
             q.setMinimumScaleFilter(60000);
         }},
        {"another dataset",
         [&](IGeoDatabaseQuery& q) {
             q.setArea(area, 20000);
             q.setDatasets({ObjectId::forDataset("US5WA22X")});
         }},
        {"a level no cell has",
         [&](IGeoDatabaseQuery& q) {
             q.setArea(area, 20000);
             q.setLevel(3);
         }},
        {"back where it was", [&](IGeoDatabaseQuery& q) { q.setArea(area, 20000); }},
    };
    std::set<std::size_t> counts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = runQuery(db, c.setup), want = runQuery(*cold, c.setup);
        EXPECT_TRUE(ids(got) == ids(want)) << got.size() << " objects against " << want.size();
        counts.insert(got.size());
    }
    EXPECT_GE(counts.size(), 5u) << "the cases differ from each other";
    EXPECT_TRUE(sameObjects(runQuery(db, [&](IGeoDatabaseQuery& q) { q.setArea(area, 20000); }), first))
        << "the objects stay the same while anyone holds them";
}

// Every change of the chart set (a manual update, a cell removed, a cell
// imported) is in the answer of the same query asked again at once.
TEST(KeptAnswers, AChangedChartSetIsInTheSameQuerysAnswerAtOnce)
{
    const ImportedCell& cell = importedCell();
    ASSERT_EQ(cell.result, S_OK);
    // A chart set of this test's own, so that the changes reach no other test.
    ASSERT_EQ(cell.library.create("Kept"), S_OK);
    CatalogueManager manager(cell.library);
    RecordingEvents events;
    manager.setEvents(&events);
    ASSERT_EQ(manager.setTargetDatabase("Kept"), S_OK);
    ASSERT_EQ(manager.import(cellFile()), S_OK) << events.errors();
    GeoDatabasePtr db;
    ASSERT_EQ(openChartSet(cell.library, "Kept", db), S_OK);
    const GeoRect area = areaAround(47.27, -122.43, 0.02, 0.03);
    const auto query = [&](IGeoDatabaseQuery& q) {
        q.setArea(area, 20000);
        q.setMinimumScaleFilter(20000);
    };
    const auto before = runQuery(*db, query);
    ASSERT_TRUE(sameObjects(runQuery(*db, query), before));

    // An update through the real store: one object shown at 1:20,000 gets a
    // minimum scale of 1:10,000 (the filter now leaves it out), another a
    // new name.
    GeoObjectPtr hidden, renamed;
    for (const auto& o : before) {
        if (keptByMinimumScaleFilter(o->classCode()) || o->geometryKind() != GeometryKind::Point) continue;
        if (!hidden)
            hidden = o;
        else if (!renamed)
            renamed = o;
    }
    ASSERT_TRUE(hidden && renamed);
    ManualUpdatePtr mu;
    ASSERT_EQ(attachManualUpdates(cell.library, "Kept", mu), S_OK);
    AttributeList attrs = hidden->attributes();
    std::erase_if(attrs, [](const Attribute& a) { return a.code == kScamin; });
    attrs.push_back({kScamin, std::int32_t{10000}});
    ObjectId out;
    ASSERT_EQ(mu->applyObject(nullptr, hidden->id(), UpdateKind::ModifyAttributes, hidden->classCode(), attrs,
                              GeometryKind::None, nullptr, out),
              S_OK);
    ASSERT_EQ(mu->commit(nullptr), S_OK);
    attrs = renamed->attributes();
    std::erase_if(attrs, [](const Attribute& a) { return a.code == 116; });  // OBJNAM
    attrs.push_back({116, std::string("Renamed while kept")});
    ASSERT_EQ(mu->applyObject(nullptr, renamed->id(), UpdateKind::ModifyAttributes, renamed->classCode(), attrs,
                              GeometryKind::None, nullptr, out),
              S_OK);
    ASSERT_EQ(mu->commit(nullptr), S_OK);

    const auto updated = runQuery(*db, query);
    EXPECT_EQ(updated.size(), before.size() - 1);
    const auto find = [](const std::vector<GeoObjectPtr>& in, const ObjectId& id) {
        const auto it = std::find_if(in.begin(), in.end(), [&](const GeoObjectPtr& o) { return o->id() == id; });
        return it == in.end() ? GeoObjectPtr{} : *it;
    };
    EXPECT_FALSE(find(updated, hidden->id())) << "left out by its new minimum scale";
    const GeoObjectPtr now = find(updated, renamed->id());
    ASSERT_TRUE(now);
    AttributeValue name;
    ASSERT_EQ(now->attribute(116, name), S_OK);
    EXPECT_EQ(std::get<std::string>(name), "Renamed while kept");
    EXPECT_TRUE(ids(updated) == ids(runQuery(*coldHandle(cell.library, "Kept"), query)));

    // A buoy added there by the mariner, in a dataset of its own: found by
    // the same query, and each dataset's query finds its own objects.
    Geometry at;
    at.kind = GeometryKind::Point;
    at.points = {core::geoPointFromDegrees(47.27, -122.43)};
    const auto metrics = packMetrics(at);
    const ObjectId extra = ObjectId::forDataset(kScaleIndependentDataset);
    ObjectId buoy;
    ASSERT_EQ(mu->applyObject(&extra, {}, UpdateKind::Add, 17 /* BOYLAT */, {{116, std::string("Mariner buoy")}},
                              GeometryKind::Point, &metrics, buoy),
              S_OK);
    ASSERT_EQ(mu->commit(&extra), S_OK);
    const auto added = runQuery(*db, query);
    EXPECT_EQ(added.size(), updated.size() + 1);
    EXPECT_TRUE(find(added, buoy));
    for (const char* dataset : {"US5WA22M", kScaleIndependentDataset, "US5WA22M", kScaleIndependentDataset}) {
        SCOPED_TRACE(dataset);
        const auto inDataset = [&](IGeoDatabaseQuery& q) {
            query(q);
            q.setDatasets({ObjectId::forDataset(dataset)});
        };
        const auto got = runQuery(*db, inDataset);
        EXPECT_TRUE(ids(got) == ids(runQuery(*coldHandle(cell.library, "Kept"), inDataset))) << got.size();
    }

    // The cell removed: the mariner's buoy alone; imported again: all of it
    // back.
    ASSERT_EQ(manager.removeDataset("US5WA22M"), S_OK);
    EXPECT_TRUE(ids(runQuery(*db, query)) == std::vector<ObjectId>{buoy});
    ASSERT_EQ(manager.import(cellFile()), S_OK) << events.errors();
    const auto imported = runQuery(*db, query);
    EXPECT_TRUE(ids(imported) == ids(runQuery(*coldHandle(cell.library, "Kept"), query)));
    EXPECT_GT(imported.size(), before.size() / 2);
}
