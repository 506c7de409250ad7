// Queries that leave out objects below their minimum scale (SCAMIN): which
// values count, the classes other objects' drawing reads are kept, and on
// the real cell US5WA22M the picture, the safety contour and the dangers are
// the same with and without the filter while far fewer objects are read.
#include "support/chart_fixture.h"

#include "chartengine/fake_engine.h"
#include "chartengine/portrayal/s57_codes.h"
#include "chartengine/portrayal/scene_drawer.h"
#include "chartengine/query_base.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace chartengine;
using namespace chartengine::testing;

namespace {

// Drains the query's enumerator into a vector. A failed run gives an empty vector, just like a
// query that matches nothing, so callers must check the size or emptiness of what they get. In the
// loop, any code other than S_OK ends the reading.
std::vector<GeoObjectPtr> run(IGeoDatabaseQuery& q)
{
    std::vector<GeoObjectPtr> out;
    if (q.run() != S_OK) return out;
    auto e = q.objects();
    for (GeoObjectPtr o; e->next(o) == S_OK;) out.push_back(o);
    return out;
}

// Builds one object per case, then runs one query object three times: unfiltered, filtered at
// 50000, and with the filter reset. Twelve of the fifteen objects should survive the filtered run.
TEST(MinimumScale, ValuesAndKeptClassesInAQuery)
{
    auto db = FakeGeoDatabase::create();
    db->addDataset("HARBOR_A");
    struct Case {
        const char* what;
        std::int32_t cls;
        AttributeValue scamin;  // monostate: no SCAMIN
        bool kept;              // at 1:50,000
    };
    // An object drops out when its SCAMIN is smaller than the filter's scale: 22000 < 50000 goes,
    // while 50000 itself stays. Text "22000" and the real 12000.0 count like integers. Zero,
    // negatives, NaN and text that doesn't parse as a number set no limit. The last four carry
    // 22000 and would drop out by value, but their class keeps them.
    const std::vector<Case> cases{
        {"buoy without SCAMIN", s57::BOYLAT, std::monostate{}, true},
        {"buoy shown to 1:90,000", s57::BOYLAT, std::int32_t{90000}, true},
        {"buoy shown to exactly 1:50,000", s57::BOYLAT, std::int32_t{50000}, true},
        {"buoy shown to 1:22,000", s57::BOYLAT, std::int32_t{22000}, false},
        {"SCAMIN as text", s57::BCNLAT, std::string("22000"), false},
        {"SCAMIN as a real", s57::SOUNDG, 12000.0, false},
        {"zero", s57::WRECKS, std::int32_t{0}, true},
        {"negative", s57::WRECKS, std::int32_t{-5}, true},
        {"text that is no number", s57::OBSTRN, std::string("12k"), true},
        {"empty text", s57::OBSTRN, std::string(), true},
        {"not a number", s57::OBSTRN, std::nan(""), true},
        {"depth area", s57::DEPARE, std::int32_t{22000}, true},
        {"dredged area", s57::DRGARE, std::int32_t{22000}, true},
        {"depth contour", s57::DEPCNT, std::int32_t{22000}, true},
        {"light", s57::LIGHTS, std::int32_t{22000}, true},
    };
    // Holds pointers into cases, which stay valid because that vector is const and never grows.
    std::map<ObjectId, const Case*> byId;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        AttributeList attrs;
        // A monostate case gets no SCAMIN attribute at all, rather than one with an empty value.
        if (!std::holds_alternative<std::monostate>(cases[i].scamin)) attrs.push_back({s57::SCAMIN, cases[i].scamin});
        // Each object sits 0.001 degrees north of the one before, so the last is at 47.214 and all
        // lie inside the search area below.
        auto o =
            db->addObject("HARBOR_A", cases[i].cls, FakeGeoDatabase::point(47.2 + 0.001 * double(i), -122.5), attrs);
        byId[o->id()] = &cases[i];
    }
    const GeoRect all{{core::deg2nrm(-123), core::deg2nrm(47)}, {core::deg2nrm(-122), core::deg2nrm(48)}};

    GeoQueryPtr q;
    ASSERT_EQ(db->newQuery(q), S_OK);
    // The scale given here does not filter by itself: the next run still expects all the objects.
    q->setArea(all, 50000);
    EXPECT_EQ(run(*q).size(), cases.size()) << "no filter unless asked";

    ASSERT_EQ(q->setMinimumScaleFilter(50000), S_OK);
    std::set<const Case*> got;
    for (const auto& o : run(*q)) got.insert(byId.at(o->id()));
    // Checks both directions, so an object wrongly kept fails just as one wrongly left out does.
    for (const auto& c : cases) EXPECT_EQ(got.count(&c) == 1, c.kept) << c.what;

    // 0 turns the filter off again.
    q->setMinimumScaleFilter(0);
    EXPECT_EQ(run(*q).size(), cases.size());
}

class MinimumScaleCell : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt keeps referring to argc and argv for the application's whole life, so they are
        // static. The instance check is there because a process may hold only one application
        // object.
        static int argc = 1;
        static char name[] = "minimum_scale_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    }
};

// The cell's objects at a display scale, with and without the filter.
TEST_F(MinimumScaleCell, TheFilterLeavesOutExactlyTheObjectsBelowTheirMinimumScale)
{
    ASSERT_EQ(importedCell().result, S_OK);
    const GeoDatabasePtr db = importedCell().database;
    const GeoRect all{{core::deg2nrm(-123), core::deg2nrm(47)}, {core::deg2nrm(-122), core::deg2nrm(48)}};
    // Summed over all scales, because a large-scale view such as 1:5,000 may have nothing to leave
    // out. The final check then proves the filter did something.
    std::size_t leftOutSomewhere = 0;
    for (std::uint32_t scale : {5000u, 20000u, 60000u, 200000u, 3000000u}) {
        GeoQueryPtr plain, filtered;
        ASSERT_EQ(db->newQuery(plain), S_OK);
        ASSERT_EQ(db->newQuery(filtered), S_OK);
        plain->setArea(all, scale);
        filtered->setArea(all, scale);
        ASSERT_EQ(filtered->setMinimumScaleFilter(scale), S_OK);
        const auto every = run(*plain);
        const auto some = run(*filtered);
        ASSERT_FALSE(every.empty());
        std::set<ObjectId> kept;
        for (const auto& o : some) kept.insert(o->id());
        std::size_t keptBelow = 0;
        for (const auto& o : every) {
            // The expected result comes from each object's own SCAMIN in the unfiltered list, so
            // nothing about the cell's contents is hard-coded.
            const bool below = belowMinimumScale(minimumScaleOf(*o), scale);
            const bool neighbourRead = o->classCode() == s57::DEPARE || o->classCode() == s57::DRGARE ||
                o->classCode() == s57::DEPCNT || o->classCode() == s57::LIGHTS;
            EXPECT_EQ(kept.count(o->id()) == 1, !below || neighbourRead)
                << "class " << o->classCode() << " SCAMIN " << minimumScaleOf(*o) << " at 1:" << scale;
            if (below && neighbourRead) ++keptBelow;
        }
        leftOutSomewhere += every.size() - some.size();
        if (scale >= 200000) {
            // Integer form of "fewer than 60 percent": of 1000 objects, 599 pass (5990 < 6000) and
            // 600 do not.
            EXPECT_LT(some.size() * 10, every.size() * 6) << "a small-scale view reads a part of the cell";
            // Without such objects in the data, the kept classes would go untested here.
            EXPECT_GT(keptBelow, 0u) << "depth areas, contours or lights below their SCAMIN stay in";
        }
    }
    EXPECT_GT(leftOutSomewhere, 0u);
}

// Pictures: the rules hide the same objects, so the filter changes nothing
// drawn; the safety contour (read from depth areas and contours whatever
// their SCAMIN) and the isolated dangers stay the same.
TEST_F(MinimumScaleCell, PicturesAndSafetyContourAreTheSameWithAndWithoutTheFilter)
{
    ASSERT_EQ(importedCell().result, S_OK);
    SceneDrawer filtered({importedCell().database});
    SceneDrawer plain({importedCell().database});
    // Only this drawer is switched, so the other one runs with the filter as SceneDrawer sets it
    // by default.
    plain.setMinimumScaleFilter(false);
    struct View {
        std::uint32_t scale;
        double contour;
        double rotation;
    };
    for (const View v :
         {View{20000, 10, 0}, View{60000, 5, 0}, View{60000, 30, 30}, View{200000, 10, 0}, View{3000000, 10, 0}}) {
        SceneView view;
        view.centreLat = 47.27;
        view.centreLon = -122.42;
        view.scale = v.scale;
        view.rotation = v.rotation;
        DisplayParameters params;
        params.set(param::kSafetyContour, v.contour);
        params.set(param::kSafetyDepth, v.contour);
        // QImage leaves its pixels uninitialised, so the comparison below relies on draw writing
        // every one of them.
        QImage a(960, 540, QImage::Format_RGB32), b(960, 540, QImage::Format_RGB32);
        auto sceneA = std::make_shared<GeoInfo>(), sceneB = std::make_shared<GeoInfo>();
        ASSERT_EQ(filtered.draw(view, a, params, sceneA), S_OK);
        ASSERT_EQ(plain.draw(view, b, params, sceneB), S_OK);
        EXPECT_TRUE(a == b) << "1:" << v.scale << " safety contour " << v.contour;
        const auto ea = sceneA->entries(), eb = sceneB->entries();
        // Must stop the test on a mismatch, since the loop indexes both lists by the same
        // position.
        ASSERT_EQ(ea.size(), eb.size());
        for (std::size_t i = 0; i < ea.size(); ++i) {
            EXPECT_EQ(ea[i].key, eb[i].key);
            EXPECT_EQ(ea[i].safetyContour, eb[i].safetyContour) << "1:" << v.scale;
        }
        // Equal counts are allowed at larger scales, where possibly no object is below its
        // minimum. From 1:200,000 on, the filtered drawer must read strictly fewer.
        EXPECT_LE(filtered.lastTiming().play.objects, plain.lastTiming().play.objects);
        if (v.scale >= 200000) {
            EXPECT_LT(filtered.lastTiming().play.objects, plain.lastTiming().play.objects) << "1:" << v.scale;
        }
    }
}

}  // namespace
