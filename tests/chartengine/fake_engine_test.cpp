// The in-memory engine that the chart layer's tests use, and the danger
// rules of the safety filter case by case.
#include "chartengine/fake_engine.h"
#include "chartengine/safety_check.h"

#include <gtest/gtest.h>

#include <set>

using namespace chartengine;

namespace {

// Sets just the two fields that the query rules below look at, level and compilation scale. Bounds
// are left unset here; they follow from the objects added later.
DatasetInfo cell(std::int32_t level, std::uint32_t scale)
{
    DatasetInfo i;
    i.level = level;
    i.compilationScale = scale;
    return i;
}

// Drains the dataset enumerator of a query that has already run. The order is kept, so comparing
// the result with a list checks the ranking as well as the choice. The loop ends at the first
// result that is not S_OK.
std::vector<std::string> names(IGeoDatabaseQuery& q)
{
    std::vector<std::string> out;
    auto e = q.datasets();
    for (GeoDataSetPtr d; e->next(d) == S_OK;) out.push_back(d->name());
    return out;
}

}  // namespace

// One query object is reused with changing settings. Each setter replaces only its own condition
// and the others stay in force until the next run(), so the order of the steps matters when a case
// is added.
TEST(FakeEngine, QueriesPickAndOrderDatasetsLikeTheChartSets)
{
    auto db = FakeGeoDatabase::create("World");
    db->addDataset("COASTAL1", cell(3, 90000));
    db->addDataset("HARBOR_B", cell(6, 15000));
    db->addDataset("HARBOR_A", cell(6, 12000));
    // This area, 47 to 47.5 by -123 to -122, encloses the whole query rectangle, so COASTAL1
    // competes with both harbour cells for the same water.
    auto a = db->addObject("COASTAL1", 42, FakeGeoDatabase::area({{47, -123}, {47.5, -123}, {47.5, -122}, {47, -122}}));
    auto b = db->addObject("HARBOR_B", 86, FakeGeoDatabase::point(47.2, -122.5));
    auto c = db->addObject("HARBOR_A", 129, FakeGeoDatabase::point(47.21, -122.5));
    // Lies in a dataset that is picked but far outside the area. It must not turn up among the
    // ids, which shows that objects are tested one by one and not taken with their dataset.
    auto far = db->addObject("HARBOR_A", 75, FakeGeoDatabase::point(10, 10));
    const GeoRect area{core::geoPointFromDegrees(47.1, -122.6), core::geoPointFromDegrees(47.3, -122.4)};

    GeoQueryPtr q;
    ASSERT_EQ(db->newQuery(q), S_OK);
    // At 1:20,000 all three cells qualify and the finest comes first: 12000, 15000, 90000. That is
    // neither the order of adding nor that of the names.
    q->setArea(area, 20000);
    ASSERT_EQ(q->run(), S_OK);
    EXPECT_EQ(names(*q), (std::vector<std::string>{"HARBOR_A", "HARBOR_B", "COASTAL1"}));
    std::vector<ObjectId> ids;
    auto e = q->objects();
    // Objects follow the order of their datasets, hence c, b, a although they were added as a, b,
    // c.
    for (GeoObjectPtr o; e->next(o) == S_OK;) ids.push_back(o->id());
    EXPECT_EQ(ids, (std::vector<ObjectId>{c->objectId, b->objectId, a->objectId}));

    // A restriction gives its own order; scale and level rules hold.
    q->setDatasets({ObjectId::forDataset("COASTAL1"), ObjectId::forDataset("HARBOR_B")});
    // The area and the scale of 20000 still hold here. COASTAL1 now leads although HARBOR_B is the
    // finer cell.
    q->run();
    EXPECT_EQ(names(*q), (std::vector<std::string>{"COASTAL1", "HARBOR_B"}));
    // An empty list lifts the restriction instead of selecting nothing; HARBOR_A, which the former
    // list left out, is found again further down.
    q->setDatasets({});
    // Both harbour cells are too detailed for 1:70,000. Four times their scales gives 48000 and
    // 60000, the limit that the import tests check on a real cell.
    q->setArea(area, 70000);
    q->run();
    EXPECT_EQ(names(*q), (std::vector<std::string>{"COASTAL1"}));
    // Level 6 drops COASTAL1, which has level 3. The scale goes back to 10000 so that the harbour
    // cells are not ruled out by scale as well.
    q->setLevel(6);
    q->setArea(area, 10000);
    q->run();
    EXPECT_EQ(names(*q), (std::vector<std::string>{"HARBOR_A", "HARBOR_B"}));

    // The same through a cover, as the chart layer builds its filters.
    core::GeoCover cover;
    // A cover carries a scale range with hard ends. With 0 to 20000 the 1:90,000 cell is out,
    // while setArea with the same 20000 above let it in.
    cover.assign(area, 0, 20000);
    GeoQueryPtr byCover;
    db->newQuery(byCover);
    ASSERT_EQ(byCover->setCover(cover), S_OK);
    byCover->run();
    EXPECT_EQ(names(*byCover), (std::vector<std::string>{"HARBOR_A", "HARBOR_B"}));
    // An empty cover is refused and not read as "no limits".
    EXPECT_EQ(byCover->setCover(core::GeoCover{}), E_INVALIDARG);
    DataSetIteratorPtr it;
    db->datasetIterator(it);
    // The rectangle shrinks to a single point and kAnyScale lifts the upper scale limit. HARBOR_A
    // has no object at exactly 47.2, -122.5, but the box around its objects at 47.21, -122.5 and
    // 10, 10 holds that point.
    cover.assign({core::geoPointFromDegrees(47.2, -122.5), core::geoPointFromDegrees(47.2, -122.5)}, 0,
                 core::kAnyScale);
    ASSERT_EQ(it->setFilter(cover), S_OK);
    // The iterator is restarted after the filter is set, before the first key is read.
    it->reset();
    std::vector<std::string> keys;
    for (ObjectId k; it->next(k) == S_OK;) keys.push_back(k.datasetName());
    EXPECT_EQ(keys, (std::vector<std::string>{"HARBOR_A", "HARBOR_B", "COASTAL1"}));
    // Only newQuery counts: q and byCover make two, though q ran four times. The dataset iterator
    // adds nothing.
    EXPECT_EQ(db->queriesMade(), 2);

    // Filters see every object in the area.
    GeoQueryPtr f;
    db->newQuery(f);
    f->setArea(area, 10000);
    // Three objects lie in the area, of classes 129, 86 and 42, and the predicate lets only the
    // one of class 86 through.
    f->setFilter(std::make_shared<FunctionQueryFilter>([](const IGeoObject& o) { return o.classCode() == 86; }));
    f->run();
    std::size_t n = 0;
    auto fe = f->objects();
    for (GeoObjectPtr o; fe->next(o) == S_OK;) {
        EXPECT_EQ(o->id(), b->objectId);
        ++n;
    }
    // Needed beside the check in the loop, which would pass unnoticed if no object came back.
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(db->queriesMade(), 3);
    (void)far;
}

// Covers what the fake must do like a real chart set, and then what only tests use: failures on
// demand, properties and the list of chart sets.
TEST(FakeEngine, ObjectsDatasetsRelationsAndInjectedFailures)
{
    auto db = FakeGeoDatabase::create();
    db->addDataset("CELL0001", cell(6, 10000));
    auto beacon = db->addObject("CELL0001", 7, FakeGeoDatabase::point(47, -122), {{116, std::string("Light 5")}});
    auto light = db->addObject("CELL0001", 75, FakeGeoDatabase::point(47, -122));
    // One call records the link at both ends: the beacon sees the light as its child, and the
    // light sees the beacon with otherIsChild false. The pointer returned by addObject shows the
    // relation although it was made later.
    db->relate(beacon->objectId, light->objectId, RelationKind::Slave);
    GeoObjectPtr o;
    ASSERT_EQ(db->object(beacon->objectId, o), S_OK);
    AttributeValue v;
    EXPECT_EQ(o->attribute(116, v), S_OK);
    EXPECT_EQ(std::get<std::string>(v), "Light 5");
    ASSERT_EQ(o->relations().size(), 1u);
    EXPECT_EQ(o->relations()[0].other, light->objectId);
    EXPECT_FALSE(light->relations()[0].otherIsChild);
    GeoDataSetPtr ds;
    ASSERT_EQ(o->dataset(ds), S_OK);
    EXPECT_EQ(ds->name(), "CELL0001");
    EXPECT_EQ(ds->database()->name(), "Fake");
    DatasetInfo info;
    ASSERT_EQ(db->datasetInfo(ObjectId::forDataset("CELL0001"), info), S_OK);
    // cell() set no bounds, so they come from the objects, which both stand at 47, -122.
    EXPECT_EQ(info.bounds.min, core::geoPointFromDegrees(47, -122));

    // Fails exactly the next two calls with the given code; the third works again without any
    // reset.
    db->failNext(FakeGeoDatabase::Operation::NewQuery, E_FAIL, 2);
    GeoQueryPtr q;
    EXPECT_EQ(db->newQuery(q), E_FAIL);
    EXPECT_EQ(db->newQuery(q), E_FAIL);
    EXPECT_EQ(db->newQuery(q), S_OK);
    // The beacon exists, as the lookup above proved, so the error can only be the injected one. It
    // comes back unchanged.
    db->failNext(FakeGeoDatabase::Operation::Object, E_NOINTERFACE);
    EXPECT_EQ(db->object(beacon->objectId, o), E_NOINTERFACE);
    std::uint32_t prop = 0;
    // A property is unknown until it has been set; reading it is then an error and not a silent
    // zero.
    EXPECT_EQ(db->property(IGeoDatabase::kPropertyIndependentOrder, prop), E_INVALIDARG);
    db->setProperty(IGeoDatabase::kPropertyIndependentOrder, 1);
    EXPECT_EQ(db->property(IGeoDatabase::kPropertyIndependentOrder, prop), S_OK);
    EXPECT_EQ(prop, 1u);

    FakeChartSetEnum sets({"Professional+", "World"}, 1);
    std::int32_t count = 0, current = 0;
    std::string name;
    EXPECT_EQ(sets.count(count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(sets.currentIndex(current), S_OK);
    // Index -1 asks for the current set, which the constructor put at 1, so the answer is "World".
    // Valid indexes end at count - 1, hence 2 is refused below.
    EXPECT_EQ(sets.name(-1, name), S_OK);
    EXPECT_EQ(name, "World");
    EXPECT_EQ(sets.name(2, name), E_INVALIDARG);
}

// The limits chosen here, contour 10, depth 8 and ship height 20, are the values that the cases
// lie around. Changing one of them means going through the whole table again.
TEST(SafetyFilter, DangerRulesCaseByCase)
{
    SafetyCheckFilter f;
    f.setSafetyContour(10.0);
    f.setSafetyDepth(8.0f);
    f.setShipHeight(20.0);
    using V = SafetyCheckFilter::Verdict;
    struct Case {
        const char* what;
        std::int32_t cls;
        AttributeList attrs;
        // The final verdict, after any Hazard has been resolved. Hazard itself therefore does not
        // appear in the table.
        V verdict;
    };
    // Comparisons are strict: a depth area of 5.0 is below the contour of 10 and a danger, one of
    // exactly 10.0 is not. An unknown depth or clearance counts as the worst case. Where an object
    // has two clearances the lower decides: the cable with 40 and 18 fails a ship of height 20.
    const Case cases[] = {
        {"depth area shallower than the contour", 42, {{87, 5.0}}, V::Danger},
        {"depth area at the contour", 42, {{87, 10.0}}, V::None},
        {"depth area without DRVAL1", 42, {}, V::Danger},
        {"depth area with unknown DRVAL1", 42, {{87, std::monostate{}}}, V::Danger},
        {"dredged area is a caution", 46, {{87, 20.0}}, V::Caution},
        {"shallow contour", 43, {{174, 5.0}}, V::Danger},
        {"deep contour", 43, {{174, 20.0}}, V::None},
        {"obstruction below the safety depth", 86, {{179, 7.9}}, V::Danger},
        {"obstruction between depth and contour: an isolated danger", 86, {{179, 9.0}}, V::Danger},
        {"obstruction deeper than the contour", 86, {{179, 10.5}}, V::None},
        {"obstruction of unknown depth", 86, {}, V::Danger},
        {"rock awash", 153, {{179, 0.0}}, V::Danger},
        {"non-dangerous wreck", 159, {{71, 1}}, V::None},
        {"dangerous wreck, depth unknown", 159, {{71, 2}}, V::Danger},
        {"deep wreck", 159, {{179, 25.0}}, V::None},
        {"land", 71, {}, V::Danger},
        {"low bridge", 11, {{181, 15.0}}, V::Danger},
        {"high bridge", 11, {{181, 30.0}}, V::None},
        {"cable with a low safe clearance", 21, {{181, 40.0}, {184, 18.0}}, V::Danger},
        {"overhead pipe without clearance", 93, {}, V::Danger},
        {"restricted area", 112, {}, V::Caution},
        {"traffic separation zone", 150, {}, V::Caution},
        {"buoy", 17, {}, V::None},
    };
    // Underwater hazards are judged with the water around them (here none
    // known) at the chart's contour (here the mariner's).
    const auto verdict = [&](const FakeGeoObject& o) {
        // Classification alone settles all but the hazards, for which it defers the decision.
        const V v = f.classify(o);
        if (v != V::Hazard) return v;
        // NAN stands for unknown surrounding water. An obstruction at 9.0 is then measured against
        // the contour of 10 and is a danger, one at 10.5 is not.
        return f.hazardIsDanger(o, NAN, f.safetyContour()) ? V::Danger : V::None;
    };
    for (const auto& c : cases) {
        FakeGeoObject o;
        o.cls = c.cls;
        o.attrs = c.attrs;
        EXPECT_EQ(verdict(o), c.verdict) << c.what;
        // These three classes come back as Hazard whatever their depth, even the wreck at 25.0.
        const bool hazard = c.cls == 86 || c.cls == 153 || c.cls == 159;
        EXPECT_EQ(f.classify(o) == V::Hazard, hazard) << c.what;
        // The filter must let every hazard through, since its verdict falls only later. The
        // obstruction at 10.5 is thus accepted although it ends as None.
        EXPECT_EQ(f.accept(o), c.verdict != V::None || hazard) << c.what;
    }
    // Without a safety depth the contour stands in for it.
    f.setSafetyDepth(std::nullopt);
    FakeGeoObject o;
    o.cls = 86;
    o.attrs = {{179, 9.0}};
    // With the contour of 10 as the limit, 9.0 is too shallow.
    EXPECT_EQ(verdict(o), V::Danger);
    // Unknown clearance is no danger for a ship of no height.
    f.setShipHeight(0);
    o.cls = 11;
    o.attrs = {};
    EXPECT_EQ(f.classify(o), V::None);
}

// Each object tests one reason to be found or left out: depth, position, or an area that merely
// overlaps the search area.
TEST(SafetySearch, WorksOnAnyDatabaseAndCountsOnlyShallowSoundingsInside)
{
    auto db = FakeGeoDatabase::create();
    db->addDataset("CELL0001", cell(6, 10000));
    Geometry soundings;
    soundings.kind = GeometryKind::PointSet;
    soundings.points = {core::geoPointFromDegrees(47.001, -122.0), core::geoPointFromDegrees(47.5, -122.0)};
    // depths[i] belongs to points[i]. The point at 47.001 is inside the search area with 20.0, the
    // one at 47.5 is outside with 2.0, so this object must not be reported.
    soundings.depths = {20.0, 2.0};  // the shallow one lies outside the area
    auto deepInside = db->addObject("CELL0001", 129, soundings);
    // Same points with the depths swapped: now 2.0 lies inside, and the object counts.
    soundings.depths = {2.0, 20.0};
    auto shallowInside = db->addObject("CELL0001", 129, soundings);
    auto rockInside = db->addObject("CELL0001", 153, FakeGeoDatabase::point(47.002, -122.0005), {{179, 1.0}});
    auto rockOutside = db->addObject("CELL0001", 153, FakeGeoDatabase::point(47.2, -122.2), {{179, 1.0}});
    // Encloses the whole search area, so none of its corners lies inside. It is found only if the
    // search tests for overlap and not for corners.
    auto shoal = db->addObject("CELL0001", 42,
                               FakeGeoDatabase::area({{46.9, -122.1}, {47.1, -122.1}, {47.1, -121.9}, {46.9, -121.9}}),
                               {{87, 2.0}});
    auto filter = std::make_shared<SafetyCheckFilter>();
    filter->setSafetyContour(10);
    SafetyCheckSearch s;
    s.setDatabase(db);
    s.setFilter(filter);
    const std::vector<GeoPoint> area = {
        core::geoPointFromDegrees(47.0, -122.001), core::geoPointFromDegrees(47.003, -122.001),
        core::geoPointFromDegrees(47.003, -121.999), core::geoPointFromDegrees(47.0, -121.999)};
    core::TGeoPolygone polygon;
    for (const auto& p : area) polygon.add(p);
    ASSERT_EQ(s.setArea(polygon), S_OK);
    ObjectEnumPtr result;
    ASSERT_EQ(s.execute(result), S_OK);
    std::set<ObjectId> got;
    for (GeoObjectPtr o; result->next(o) == S_OK;) got.insert(o->id());
    // A set is compared because only the choice of objects matters here, not their order.
    EXPECT_EQ(got, (std::set<ObjectId>{shallowInside->objectId, rockInside->objectId, shoal->objectId}));
    (void)deepInside;
    (void)rockOutside;
    // The search gets its query from the database it was given, and an error there reaches the
    // caller with its code unchanged.
    db->failNext(FakeGeoDatabase::Operation::NewQuery, E_OUTOFMEMORY);
    EXPECT_EQ(s.execute(result), E_OUTOFMEMORY);
}

// Dates are day numbers counted from 30 December 1899, so 1 January 1900 is day 2.
TEST(AttributeValues, DatesAndTexts)
{
    EXPECT_EQ(attributeDate(std::string("18991230")), 0.0);
    EXPECT_EQ(attributeDate(std::string("19000101")), 2.0);
    EXPECT_EQ(attributeDate(std::string("20200229")), 43890.0);
    // Refused are a 29 February in a common year, a date without a year, seven digits, a number
    // instead of text, an unknown value, and letters among the digits.
    for (const AttributeValue& bad : {AttributeValue(std::string("20190229")), AttributeValue(std::string("--0501")),
                                      AttributeValue(std::string("2020011")), AttributeValue(std::int32_t{20200101}),
                                      AttributeValue(std::monostate{}), AttributeValue(std::string("2020AB01"))})
        EXPECT_FALSE(attributeDate(bad)) << valueText(bad);
    EXPECT_EQ(valueText(std::vector<std::int32_t>{1, 3}), "1,3");
    EXPECT_EQ(valueText(12.5), "12.5");
    EXPECT_EQ(valueText(std::monostate{}), "(unknown)");
    EXPECT_EQ(variantType(std::vector<std::int32_t>{1}), VT_ARRAY | VT_I4);
    EXPECT_EQ(numericValue(std::int32_t{7}), 7.0);
    // Text is not parsed, even if it looks like a number.
    EXPECT_FALSE(numericValue(std::string("7")));
}
