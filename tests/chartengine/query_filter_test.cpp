// Queries at scales no cell serves, filters that stop a query, and the
// dictionary's class geometries and attribute value types.
#include "chartengine/chart_database.h"
#include "chartengine/dictionary.h"
#include "chartengine/engine_install.h"
#include "chartengine/fake_engine.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace chartengine;

namespace {

// Scales here are denominators, so 12000 means 1:12,000. Fields not set here keep the defaults of
// DatasetInfo.
DatasetInfo cell(std::int32_t level, std::uint32_t scale)
{
    DatasetInfo i;
    i.level = level;
    i.compilationScale = scale;
    return i;
}

// Keeps the order in which the query lists its datasets, because the tests compare order as well
// as content. Any result other than S_OK ends the walk.
std::vector<std::string> names(IGeoDatabaseQuery& q)
{
    std::vector<std::string> out;
    auto e = q.datasets();
    for (GeoDataSetPtr d; e->next(d) == S_OK;) out.push_back(d->name());
    return out;
}

std::size_t count(IGeoDatabaseQuery& q)
{
    std::size_t n = 0;
    auto e = q.objects();
    for (GeoObjectPtr o; e->next(o) == S_OK;) ++n;
    return n;
}

// Answers the first n objects by class and gives Stop on the next one. With n = 3, the calls find
// left_ at 3, 2 and 1 and return Take or Skip; the fourth finds 0 and stops.
class StopAfter final : public IGeoDatabaseQueryFilter {
public:
    explicit StopAfter(int n) : left_(n) {}
    // Accepts everything, so a skip or stop seen in the results can only have come from answer().
    bool accept(const IGeoObject&) override { return true; }
    FilterAnswer answer(const IGeoObject& o) override
    {
        ++seen;
        if (left_-- <= 0) return FilterAnswer::Stop;
        return o.classCode() == 86 ? FilterAnswer::Skip : FilterAnswer::Take;
    }
    // Counts every call, including the one that answers Stop, so it reads n + 1 after a stopped
    // run.
    int seen = 0;

private:
    int left_;
};

}  // namespace

TEST(QueryFallback, AScaleNoCellServesTakesTheCellsCoveringTheArea)
{
    auto db = FakeGeoDatabase::create("World");
    // Added in the reverse of the expected order, so a list in insertion order would fail the
    // check on names.
    db->addDataset("HARBOR_B", cell(6, 15000));
    db->addDataset("HARBOR_A", cell(6, 12000));
    db->addDataset("ELSEWHER", cell(5, 50000));
    db->addObject("HARBOR_B", 86, FakeGeoDatabase::point(47.2, -122.5));
    db->addObject("HARBOR_A", 129, FakeGeoDatabase::point(47.21, -122.5));
    // Lies at 10, 10, outside the area, so neither this object nor its cell may turn up in any
    // result below.
    db->addObject("ELSEWHER", 129, FakeGeoDatabase::point(10, 10));
    const GeoRect area{core::geoPointFromDegrees(47.1, -122.6), core::geoPointFromDegrees(47.3, -122.4)};

    GeoQueryPtr q;
    ASSERT_EQ(db->newQuery(q), S_OK);
    // 1:3,000,000 is far beyond what the harbour cells serve: they are taken
    // all the same, in the usual order; the cell elsewhere is not.
    q->setArea(area, 3000000);
    EXPECT_EQ(names(*q), (std::vector<std::string>{"HARBOR_A", "HARBOR_B"}));
    ASSERT_EQ(q->run(), S_OK);
    EXPECT_EQ(count(*q), 2u);
    // A level or a scale range still refuses them: only the single-scale
    // query falls back.
    q->setLevel(3);
    q->run();
    EXPECT_TRUE(names(*q).empty());
    // Lifts the level restriction; otherwise level 3 could still be what empties the next result,
    // and the scale range would go untested.
    q->setLevel(-1);
    // Neither 12000 nor 15000 lies within 100000 to 200000, so both harbour cells are refused
    // although they cover the area.
    q->setAreaScaleRange(area, 100000, 200000);
    q->run();
    EXPECT_TRUE(names(*q).empty());
    // Where one cell serves the scale, the others are not added.
    q->setArea(area, 55000);
    q->run();
    // At 1:55,000 the 1:15,000 cell still serves but the 1:12,000 one does not. HARBOR_A is
    // therefore left out, whereas at 1:3,000,000, where neither served, both came back.
    EXPECT_EQ(names(*q), (std::vector<std::string>{"HARBOR_B"}));
}

TEST(QueryFilter, AStopAnswerEndsTheRunningQuery)
{
    auto db = FakeGeoDatabase::create("World");
    db->addDataset("HARBOR_A", cell(6, 12000));
    // Even indices get class 129 and odd ones class 86, which StopAfter skips. Latitudes run from
    // 47.2 to 47.205, so all six lie inside the area and only the filter decides.
    for (int i = 0; i < 6; ++i)
        db->addObject("HARBOR_A", i % 2 ? 86 : 129, FakeGeoDatabase::point(47.2 + i * 0.001, -122.5));
    const GeoRect area{core::geoPointFromDegrees(47.1, -122.6), core::geoPointFromDegrees(47.3, -122.4)};
    GeoQueryPtr q;
    db->newQuery(q);
    q->setArea(area, 10000);

    // Held here as well as by the query, so that the call counter can be read after the run.
    auto stop = std::make_shared<StopAfter>(3);
    q->setFilter(stop);
    // A stopped run reports E_ABORT, yet the objects taken before the stop remain readable through
    // objects().
    EXPECT_EQ(q->run(), E_ABORT);
    EXPECT_EQ(stop->seen, 4);  // the fourth object stopped it
    EXPECT_EQ(count(*q), 2u);  // objects 0 and 2 taken, 1 skipped

    // A filter with only accept() keeps the take/skip answers.
    q->setFilter(std::make_shared<FunctionQueryFilter>([](const IGeoObject& o) { return o.classCode() == 86; }));
    EXPECT_EQ(q->run(), S_OK);
    // Objects 1, 3 and 5 are of class 86. A count of 3 also shows that the two objects of the
    // aborted run were dropped and that the new run went past the fourth object.
    EXPECT_EQ(count(*q), 3u);
}

TEST(Dictionary, ClassGeometriesAndAttributeValueTypes)
{
    auto db = FakeGeoDatabase::create("World");
    auto dict = db->dictionary();
    ASSERT_TRUE(dict);
    struct ClassCase {
        const char* acronym;
        std::uint32_t mask;
    };
    for (const ClassCase& c : {ClassCase{"LIGHTS", kClassPoint}, ClassCase{"DEPARE", kClassLine | kClassArea},
                               ClassCase{"WRECKS", kClassPoint | kClassArea}, ClassCase{"DEPCNT", kClassLine},
                               ClassCase{"SOUNDG", kClassPoint | kClassPointSet}}) {
        const auto code = dict->classCode(c.acronym);
        // A negative code means the acronym is unknown; the test ends here rather than look up a
        // mask with it.
        ASSERT_GE(code, 0) << c.acronym;
        // Compares the whole mask, so a surplus geometry bit fails just as a missing one does.
        EXPECT_EQ(dict->classGeometryMask(code), c.mask) << c.acronym;
    }
    // An unknown class code yields an empty mask, not an error.
    EXPECT_EQ(dict->classGeometryMask(99999), 0u);
    // The table's comment rows are no classes.
    const auto codes = dict->classCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 0);
    for (auto code : codes) EXPECT_FALSE(dict->classAcronym(code).empty()) << code;

    struct AttributeCase {
        const char* acronym;
        AttributeValueType type;
    };
    for (const AttributeCase& c :
         {AttributeCase{"CATLIT", AttributeValueType::Array}, AttributeCase{"COLOUR", AttributeValueType::Array},
          AttributeCase{"BOYSHP", AttributeValueType::UnsignedByte}, AttributeCase{"VALSOU", AttributeValueType::Float},
          AttributeCase{"SCAMIN", AttributeValueType::Integer}, AttributeCase{"OBJNAM", AttributeValueType::Text},
          AttributeCase{"INFORM", AttributeValueType::Text}}) {
        const auto code = dict->attributeCode(c.acronym);
        ASSERT_GE(code, 0) << c.acronym;
        EXPECT_EQ(dict->attributeValueType(code), c.type) << c.acronym;
    }
    EXPECT_EQ(dict->attributeValueType(99999), AttributeValueType::Unknown);
    // The parser must take single letters or whole words, separated by semicolons or padded with
    // blanks, and a trailing separator must add nothing.
    EXPECT_EQ(geometryMaskOf("P;A"), kClassPoint | kClassArea);
    EXPECT_EQ(geometryMaskOf("P   A   "), kClassPoint | kClassArea);
    EXPECT_EQ(geometryMaskOf("Line;Area;Point;"), kClassPoint | kClassLine | kClassArea);
}

TEST(EngineInstall, WritesThePresentationTopicsOfTheStandardAndTheChartSetTopic)
{
    // Declared before the store so that it is destroyed after it: the temporary folder is removed
    // only once the store is gone.
    QTemporaryDir root;
    const platform::ProgramFolder folder(root.path());
    platform::RegistryStore store(platform::RegistryStore::defaultFolder(folder));
    ASSERT_TRUE(installEngineKeys(store, "World"));
    using Root = platform::RegistryStore::Root;
    for (const std::string& topic : {std::string(kStandardTopicText), ChartSetDatabase::s57Topic().guidText()}) {
        // Adds the topic to any failure message, since both passes run the same checks.
        SCOPED_TRACE(topic);
        const std::string key = std::string(kTopicsKey) + topic;
        // The comparison is ordered: S52 has to be listed ahead of C-Map.
        EXPECT_EQ(store.subkeyNames(Root::LocalMachine, key + "\\Pres"), (std::vector<std::string>{"S52", "C-Map"}));
        EXPECT_EQ(store.readString(Root::LocalMachine, key + "\\Pres\\C-Map", "Name"), "C-Map");
        EXPECT_EQ(store.readString(Root::LocalMachine, key + "\\Pres\\S52", "Path"), ".\\Engine\\Presentation\\");
        EXPECT_EQ(store.readString(Root::LocalMachine, key + "\\Pres\\S52", "Version"), kPresentationVersion);
        EXPECT_EQ(store.readString(Root::LocalMachine, key + "\\Pages", "Path"), ".\\Engine\\Pages\\");
    }
}
