// Two overlapping datasets of different scale in the in-memory engine: the
// finer one draws over the coarser one, the scene record keeps each
// dataset's own region, and the dataset at a point is the finer one.  Also
// the symbol painter's isolated danger in deep water.
#include "chartengine/fake_engine.h"
#include "chartengine/portrayal/pixel_mapper.h"
#include "chartengine/portrayal/s57_codes.h"
#include "chartengine/portrayal/scene_drawer.h"
#include "chartengine/portrayal/symbolization.h"
#include "support/rule_probe.h"

#include <QDate>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace chartengine;

namespace {

class PortrayalScene : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "portrayal_scene_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    }

    static CoveragePolygon square(double lat0, double lon0, double lat1, double lon1)
    {
        const auto p = [](double la, double lo) { return core::geoPointFromDegrees(la, lo); };
        return {{p(lat0, lon0), p(lat0, lon1), p(lat1, lon1), p(lat1, lon0), p(lat0, lon0)}};
    }

    // A dataset covering a square, and the deep water (50 m and more) of
    // a chart all over its square.
    static void addDataset(FakeGeoDatabase& to, const std::string& name, std::uint32_t compilationScale, int level,
                           double lat0, double lon0, double lat1, double lon1)
    {
        DatasetInfo info;
        info.compilationScale = compilationScale;
        info.level = level;
        info.coverage = {square(lat0, lon0, lat1, lon1)};
        info.bounds = {core::geoPointFromDegrees(lat0, lon0), core::geoPointFromDegrees(lat1, lon1)};
        to.addDataset(name, info);
    }
    static void addDeepWater(FakeGeoDatabase& to, const std::string& name, double lat0, double lon0, double lat1,
                             double lon1)
    {
        to.addObject(name, s57::DEPARE, FakeGeoDatabase::area({{lat0, lon0}, {lat0, lon1}, {lat1, lon1}, {lat1, lon0}}),
                     {{s57::DRVAL1, 50.0}, {s57::DRVAL2, 100.0}});
    }

    void SetUp() override
    {
        db = FakeGeoDatabase::create("Two");
        addDataset(*db, "COARSE01", 50000, 3, 9.9, 19.9, 10.1, 20.1);
        addDataset(*db, "FINE0001", 10000, 6, 9.99, 19.99, 10.01, 20.01);
        // The coarse chart has deep water all over, the fine one land.
        addDeepWater(*db, "COARSE01", 9.9, 19.9, 10.1, 20.1);
        db->addObject("FINE0001", s57::LNDARE,
                      FakeGeoDatabase::area({{9.99, 19.99}, {9.99, 20.01}, {10.01, 20.01}, {10.01, 19.99}}));
        // An obstruction of 3 m in the coarse deep water, away from the fine chart.
        db->addObject("COARSE01", s57::OBSTRN, FakeGeoDatabase::point(10.05, 20.05), {{s57::VALSOU, 3.0}});
        // And one of 60 m, deeper than the chart's safety contour (50 m).
        db->addObject("COARSE01", s57::OBSTRN, FakeGeoDatabase::point(10.07, 20.07), {{s57::VALSOU, 60.0}});
    }

    std::shared_ptr<FakeGeoDatabase> db;
};

TEST_F(PortrayalScene, FinerDatasetDrawsOverTheCoarserAndOwnsItsRegion)
{
    SceneDrawer drawer({db});
    SceneView v;
    v.centreLat = 10.0;
    v.centreLon = 20.0;
    v.scale = 20000;
    QImage img(800, 600, QImage::Format_RGB32);
    auto scene = std::make_shared<GeoInfo>();
    ASSERT_EQ(drawer.draw(v, img, DisplayParameters{}, scene), S_OK);
    EXPECT_EQ(QColor(img.pixel(400, 300)), tokenColour(kDayBright, Token::LANDA));
    EXPECT_EQ(QColor(img.pixel(20, 20)), tokenColour(kDayBright, Token::DEPDW));

    const auto keys = scene->datasetKeys(db.get());
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], ObjectId::forDataset("FINE0001"));  // finest first
    ObjectId at;
    EXPECT_EQ(scene->datasetAt(db.get(), QPoint(400, 300), at), S_OK);
    EXPECT_EQ(at, ObjectId::forDataset("FINE0001"));
    EXPECT_EQ(scene->datasetAt(db.get(), QPoint(20, 20), at), S_OK);
    EXPECT_EQ(at, ObjectId::forDataset("COARSE01"));
    QRegion fine, coarse;
    scene->drawnRegion(db.get(), ObjectId::forDataset("FINE0001"), fine);
    scene->drawnRegion(db.get(), ObjectId::forDataset("COARSE01"), coarse);
    EXPECT_TRUE(fine.intersected(coarse).isEmpty());
    EXPECT_TRUE(coarse.contains(QPoint(20, 20)));
    EXPECT_FALSE(coarse.contains(QPoint(400, 300)));
    // The coarse chart has no contour at or beyond 30 m but a 50 m area limit.
    double used = 0;
    EXPECT_EQ(scene->datasetProperty(db.get(), ObjectId::forDataset("COARSE01"), GeoInfo::kPropertySafetyContour, used),
              S_OK);
    EXPECT_DOUBLE_EQ(used, 50.0);
    EXPECT_EQ(scene->datasetProperty(db.get(), ObjectId::forDataset("NOSUCH00"), GeoInfo::kPropertySafetyContour, used),
              E_INVALIDARG);
}

TEST_F(PortrayalScene, TwoSymbolizationsShareOneSceneRecord)
{
    // A second database of another topic, drawn by its own symbolization
    // into the same picture: both databases are on record, each rank keeps
    // its own region.
    auto other = FakeGeoDatabase::create("Other");
    other->setTopic(*ObjectId::fromGuidText("{00000000-0000-0000-0000-0000000000AB}"));
    DatasetInfo info;
    info.compilationScale = 10000;
    info.level = 6;
    info.coverage = {square(10.03, 20.03, 10.04, 20.04)};
    info.bounds = {core::geoPointFromDegrees(10.03, 20.03), core::geoPointFromDegrees(10.04, 20.04)};
    other->addDataset("OTHER001", info);
    other->addObject("OTHER001", s57::LNDARE,
                     FakeGeoDatabase::area({{10.03, 20.03}, {10.03, 20.04}, {10.04, 20.04}, {10.04, 20.03}}));

    SceneDrawer one({db}), two({other});
    QImage img(800, 600, QImage::Format_RGB32);
    img.fill(Qt::black);
    SceneView v;
    v.centreLat = 10.035;
    v.centreLon = 20.035;
    v.scale = 20000;
    MercatorProjection proj;
    MapViewport vp;
    one.setUp(v, img.size(), proj, vp);
    TMapDrawContext ctx;
    ctx.setWholeImage(&img);
    ctx.projection = std::make_shared<MercatorProjection>(proj);
    ctx.viewport = std::make_shared<MapViewport>(vp);
    auto renderer = SymbolizationCatalogue::createRenderer();
    ctx.renderer = renderer;
    auto scene = std::make_shared<GeoInfo>();
    ctx.sceneInfo = scene;
    GeoRect area{core::geoPointFromDegrees(9.0, 19.0), core::geoPointFromDegrees(11.0, 21.0)};
    for (auto& [database, drawer] : {std::pair{GeoDatabasePtr(db), &one}, std::pair{GeoDatabasePtr(other), &two}}) {
        GeoQueryPtr q;
        ASSERT_EQ(database->newQuery(q), S_OK);
        q->setArea(area, 20000);
        ASSERT_EQ(q->run(), S_OK);
        ASSERT_EQ(drawer->symbolization()->queryDrawExt({q}, ctx, DisplayParameters{}), S_OK);
    }
    ASSERT_EQ(renderer->play(ctx, DisplayParameters{}), S_OK);
    EXPECT_EQ(scene->databaseCount(), 2);
    EXPECT_EQ(QColor(img.pixel(400, 300)), tokenColour(kDayBright, Token::LANDA));
    EXPECT_EQ(QColor(img.pixel(5, 5)), tokenColour(kDayBright, Token::DEPDW));
    ObjectId at;
    EXPECT_EQ(scene->datasetAt(other.get(), QPoint(400, 300), at), S_OK);
    EXPECT_EQ(at, ObjectId::forDataset("OTHER001"));
    EXPECT_EQ(scene->datasetAt(other.get(), QPoint(5, 5), at), S_FALSE);
    // A drawing object of another kind takes no items, and that is no failure.
    class Elsewhere final : public IGeoRenderer {
    public:
        void setProgressSink(ProgressSink) override {}
        HRESULT play(TMapDrawContext&, const DisplayParameters&) override { return S_OK; }
        HRESULT endOfDrawing() override { return S_OK; }
        HRESULT datasetRegion(const IGeoDatabase*, const ObjectId&, QRegion&) const override { return E_FAIL; }
    };
    ctx.renderer = std::make_shared<Elsewhere>();
    GeoQueryPtr q;
    db->newQuery(q);
    q->setArea(area, 20000);
    q->run();
    EXPECT_EQ(one.symbolization()->queryDrawExt({q}, ctx, DisplayParameters{}), S_OK);
}

TEST_F(PortrayalScene, ShallowObstructionInDeepWaterIsAnIsolatedDanger)
{
    SceneDrawer drawer({db});
    SceneView v;
    v.centreLat = 10.05;
    v.centreLon = 20.05;
    v.scale = 10000;
    QImage img(200, 200, QImage::Format_RGB32);
    ASSERT_EQ(drawer.draw(v, img, DisplayParameters{}), S_OK);
    // The magenta disc of the isolated-danger symbol around the position
    // (its centre carries the black cross).
    const QColor magenta = tokenColour(kDayBright, Token::ISDNG);
    int found = 0;
    for (int y = 90; y <= 110; ++y)
        for (int x = 90; x <= 110; ++x)
            if (QColor(img.pixel(x, y)) == magenta) ++found;
    EXPECT_GT(found, 20);
    // Picking there gives the obstruction before the depth area.
    std::vector<GeoObjectPtr> picked;
    ASSERT_EQ(drawer.pick(v, img.size(), QPoint(100, 100), 4, DisplayParameters{}, picked), S_OK);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0]->classCode(), s57::OBSTRN);
    EXPECT_EQ(picked[1]->classCode(), s57::DEPARE);
    // A 2 m setting still uses the chart's own next deeper contour (50 m):
    // the 3 m obstruction stays dangerous; the 60 m one is not.
    DisplayParameters shallow;
    shallow.set(param::kSafetyContour, 2);
    ASSERT_EQ(drawer.draw(v, img, shallow), S_OK);
    found = 0;
    for (int y = 90; y <= 110; ++y)
        for (int x = 90; x <= 110; ++x)
            if (QColor(img.pixel(x, y)) == magenta) ++found;
    EXPECT_GT(found, 20);
    v.centreLat = 10.07;
    v.centreLon = 20.07;
    ASSERT_EQ(drawer.draw(v, img, shallow), S_OK);
    found = 0;
    for (int y = 90; y <= 110; ++y)
        for (int x = 90; x <= 110; ++x)
            if (QColor(img.pixel(x, y)) == magenta) ++found;
    EXPECT_EQ(found, 0);
}

TEST_F(PortrayalScene, SymbolSizeScalesTheSymbols)
{
    // The isolated danger drawn for 3780 and for 7560 symbol pixels per
    // metre: twice the size, several times the magenta.
    auto magentaFor = [&](std::uint32_t size) {
        SymbolizationPtr s;
        EXPECT_EQ(SymbolizationCatalogue::createSymbolization(TopicId{}, "S52", size, size, s), S_OK);
        QImage img(200, 200, QImage::Format_RGB32);
        img.fill(Qt::white);
        SceneDrawer frame({db});
        SceneView v;
        v.centreLat = 10.05;
        v.centreLon = 20.05;
        v.scale = 10000;
        MercatorProjection proj;
        MapViewport vp;
        frame.setUp(v, img.size(), proj, vp);
        TMapDrawContext ctx;
        ctx.setWholeImage(&img);
        ctx.projection = std::make_shared<MercatorProjection>(proj);
        ctx.viewport = std::make_shared<MapViewport>(vp);
        auto renderer = SymbolizationCatalogue::createRenderer();
        ctx.renderer = renderer;
        ctx.sceneInfo = std::make_shared<GeoInfo>();
        GeoQueryPtr q;
        db->newQuery(q);
        q->setFilter(
            std::make_shared<FunctionQueryFilter>([](const IGeoObject& o) { return o.classCode() == s57::OBSTRN; }));
        q->setArea({core::geoPointFromDegrees(10.0, 20.0), core::geoPointFromDegrees(10.1, 20.1)}, 10000);
        q->run();
        EXPECT_EQ(s->queryDrawExt({q}, ctx, DisplayParameters{}), S_OK);
        EXPECT_EQ(renderer->play(ctx, DisplayParameters{}), S_OK);
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (QColor(img.pixel(x, y)) == tokenColour(kDayBright, Token::ISDNG)) ++n;
        return n;
    };
    const int small = magentaFor(3780), large = magentaFor(7560);
    EXPECT_GT(small, 50);
    EXPECT_GT(large, small * 3);
    EXPECT_LT(large, small * 10);  // the cross and outline take less of the larger disc
}

TEST_F(PortrayalScene, DateDependentObjectsFollowTheDateAndTheRange)
{
    // A land area that exists only in 2001.
    db->addObject("COARSE01", s57::LNDARE,
                  FakeGeoDatabase::area({{10.03, 19.93}, {10.03, 19.95}, {10.05, 19.95}, {10.05, 19.93}}),
                  {{s57::DATSTA, std::string("20010101")}, {s57::DATEND, std::string("20011231")}});
    SceneDrawer drawer({db});
    SceneView v;
    v.centreLat = 10.04;
    v.centreLon = 19.94;
    v.scale = 20000;
    QImage img(200, 200, QImage::Format_RGB32);
    const auto dayOf = [](int y, int m, int d) { return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))); };
    const QColor land = tokenColour(kDayBright, Token::LANDA);
    DisplayParameters p;
    ASSERT_EQ(drawer.draw(v, img, p), S_OK);  // today
    EXPECT_NE(QColor(img.pixel(100, 100)), land);
    p.set(param::kDate, dayOf(2001, 6, 1));
    ASSERT_EQ(drawer.draw(v, img, p), S_OK);
    EXPECT_EQ(QColor(img.pixel(100, 100)), land);
    // A range overlapping 2001 shows it whatever the date; one after does not.
    p.set(param::kDate, 0);
    p.set(param::kFirstDate, dayOf(2000, 1, 1));
    p.set(param::kLastDate, dayOf(2001, 2, 1));
    ASSERT_EQ(drawer.draw(v, img, p), S_OK);
    EXPECT_EQ(QColor(img.pixel(100, 100)), land);
    p.set(param::kFirstDate, dayOf(2002, 1, 1));
    p.set(param::kLastDate, 0);
    ASSERT_EQ(drawer.draw(v, img, p), S_OK);
    EXPECT_NE(QColor(img.pixel(100, 100)), land);
}

TEST_F(PortrayalScene, BadValuesAndBrokenGeometryDrawWithoutHarm)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    db->addObject("COARSE01", s57::LIGHTS, FakeGeoDatabase::point(10.02, 20.02),
                  {{s57::SECTR1, 1e308}, {s57::SECTR2, -1e308}, {s57::COLOUR, std::vector<std::int32_t>{99, -5}}});
    db->addObject("COARSE01", s57::LIGHTS, FakeGeoDatabase::point(10.021, 20.02),
                  {{s57::SECTR1, 10.0}, {s57::SECTR2, 5000.0}, {s57::SIGGRP, std::string(5000, '(')}});
    db->addObject("COARSE01", s57::OBSTRN, FakeGeoDatabase::point(10.022, 20.02), {{s57::VALSOU, inf}});
    db->addObject("COARSE01", s57::UWTROC, FakeGeoDatabase::point(10.023, 20.02), {{s57::VALSOU, nan}});
    db->addObject("COARSE01", s57::TSSLPT, FakeGeoDatabase::area({{10.02, 20.03}, {10.02, 20.04}, {10.03, 20.04}}),
                  {{s57::ORIENT, 1e300}});
    db->addObject("COARSE01", s57::DEPCNT, FakeGeoDatabase::line({{10.02, 20.0}, {10.03, 20.01}}),
                  {{s57::VALDCO, std::string("deep")}, {s57::SCAMIN, -7}});
    Geometry sounds;
    sounds.kind = GeometryKind::PointSet;
    sounds.points = {core::geoPointFromDegrees(10.024, 20.02), core::geoPointFromDegrees(10.025, 20.02)};
    sounds.depths = {1e200};  // one depth short
    db->addObject("COARSE01", s57::SOUNDG, sounds);
    Geometry broken = FakeGeoDatabase::area({{10.02, 20.05}, {10.02, 20.06}, {10.03, 20.06}});
    broken.partStarts = {0, 99, 2};  // parts beyond the points and falling
    db->addObject("COARSE01", s57::DEPARE, broken, {{s57::DRVAL1, 1.0}});
    db->addObject("COARSE01", s57::LNDARE, Geometry{});  // no geometry at all

    SceneDrawer drawer({db});
    SceneView v;
    v.centreLat = 10.02;
    v.centreLon = 20.02;
    v.scale = 10000;
    for (double rotation : {0.0, 123.0}) {
        v.rotation = rotation;
        QImage img(400, 300, QImage::Format_RGB32);
        EXPECT_EQ(drawer.draw(v, img, DisplayParameters{}), S_OK);
        std::vector<GeoObjectPtr> picked;
        EXPECT_EQ(drawer.pick(v, img.size(), QPoint(200, 150), 150, DisplayParameters{}, picked), S_OK);
        EXPECT_FALSE(picked.empty());
    }
}

using chartengine_test::RuleProbe;

TEST(PortrayalRules, DepthAreaShadesContoursAndSoundings)
{
    RuleProbe r;
    r.params.set(param::kShallowContour, 2);
    r.params.set(param::kSafetyContour, 10);
    r.params.set(param::kDeepContour, 20);
    r.params.set(param::kSafetyDepth, 10);
    const Geometry area = FakeGeoDatabase::area({{1, 1}, {1, 2}, {2, 2}});
    struct Shade {
        double drval1;
        Token four, two;
    };
    for (const Shade c : {Shade{-1, Token::DEPIT, Token::DEPIT}, Shade{0, Token::DEPVS, Token::DEPVS},
                          Shade{5, Token::DEPMS, Token::DEPVS}, Shade{10, Token::DEPMD, Token::DEPDW},
                          Shade{25, Token::DEPDW, Token::DEPDW}}) {
        r.params.set(param::kTwoShades, 0);
        auto items = r.run(s57::DEPARE, area, {{s57::DRVAL1, c.drval1}});
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].colour, c.four) << c.drval1;
        EXPECT_EQ(items[0].category, Category::Base);
        r.params.set(param::kTwoShades, 1);
        EXPECT_EQ(r.run(s57::DEPARE, area, {{s57::DRVAL1, c.drval1}})[0].colour, c.two) << c.drval1;
    }
    r.params.set(param::kTwoShades, 0);
    // Dredged areas add a dotted outline.
    EXPECT_EQ(r.run(s57::DRGARE, area, {{s57::DRVAL1, 12.0}}).size(), 2u);

    const Geometry line = FakeGeoDatabase::line({{1, 1}, {2, 2}});
    auto sc = r.run(s57::DEPCNT, line, {{s57::VALDCO, 10.0}});
    ASSERT_EQ(sc.size(), 1u);
    EXPECT_EQ(sc[0].colour, Token::DEPSC);
    EXPECT_EQ(sc[0].width, 2.0f);
    EXPECT_EQ(sc[0].category, Category::Base);
    auto plain = r.run(s57::DEPCNT, line, {{s57::VALDCO, 5.0}, {s57::QUAPOS, 4}});
    EXPECT_EQ(plain[0].colour, Token::DEPCN);
    EXPECT_EQ(plain[0].style, LineStyle::Dash);  // approximate position
    EXPECT_EQ(plain[0].category, Category::Standard);

    Geometry sounds;
    sounds.kind = GeometryKind::PointSet;
    sounds.points = {core::geoPointFromDegrees(1, 1), core::geoPointFromDegrees(1, 2), core::geoPointFromDegrees(1, 3),
                     core::geoPointFromDegrees(1, 4)};
    sounds.depths = {4.37, 10.0, 35.6, -1.2};
    auto s = r.run(s57::SOUNDG, sounds, {});
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].colour, Token::SNDG2);
    EXPECT_EQ(s[0].text, "4");
    EXPECT_EQ(s[0].subText, "3");
    EXPECT_EQ(s[1].colour, Token::SNDG2);  // at the safety depth
    EXPECT_EQ(s[2].colour, Token::SNDG1);
    EXPECT_EQ(s[2].text, "35");  // no decimal from 31 m
    EXPECT_TRUE(s[2].subText.isEmpty());
    EXPECT_TRUE(s[3].underline);  // drying height
    EXPECT_EQ(s[3].text, "1");
    EXPECT_EQ(s[3].subText, "2");
    EXPECT_EQ(s[0].category, Category::Other);
    r.params.set(param::kDepthUnits, 1);  // feet
    EXPECT_EQ(r.run(s57::SOUNDG, sounds, {})[1].text, "32");
}

TEST(PortrayalRules, DangersAndLights)
{
    RuleProbe r;
    const Geometry pt = FakeGeoDatabase::point(1, 1);
    // Shallower than the contour in deep water: the isolated danger, base.
    r.around = 30;
    auto d = r.run(s57::OBSTRN, pt, {{s57::VALSOU, 4.0}});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].symbol, Symbol::IsolatedDanger);
    EXPECT_EQ(d[0].category, Category::Base);
    // In shallow water: its sounding in a danger ring.
    r.around = 3;
    d = r.run(s57::OBSTRN, pt, {{s57::VALSOU, 4.0}});
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].kind, DrawItem::Kind::Ring);
    EXPECT_EQ(d[1].kind, DrawItem::Kind::Sounding);
    // Without depth: the class's own symbols; dangerous wrecks stay dangers.
    EXPECT_EQ(r.run(s57::UWTROC, pt, {{s57::WATLEV, 3}})[0].symbol, Symbol::RockUnderwater);
    EXPECT_EQ(r.run(s57::UWTROC, pt, {{s57::WATLEV, 5}})[0].symbol, Symbol::RockAwash);
    // A dangerous wreck of unknown depth is an isolated danger only in deep water.
    EXPECT_EQ(r.run(s57::WRECKS, pt, {{s57::CATWRK, 2}})[0].symbol, Symbol::Wreck);
    r.around = 30;
    EXPECT_EQ(r.run(s57::WRECKS, pt, {{s57::CATWRK, 2}})[0].symbol, Symbol::IsolatedDanger);
    r.around = 3;
    EXPECT_EQ(r.run(s57::WRECKS, pt, {{s57::CATWRK, 1}})[0].symbol, Symbol::Wreck);

    // A red sector 45..135 from seaward: drawn from 225 to 315 around the
    // light; turned by the view rotation.
    r.rc.rotation = 30;
    auto l = r.run(s57::LIGHTS, pt,
                   {{s57::COLOUR, std::vector<std::int32_t>{3}},
                    {s57::SECTR1, 45.0},
                    {s57::SECTR2, 135.0},
                    {s57::LITCHR, 2},
                    {s57::SIGGRP, std::string("(3)")},
                    {s57::SIGPER, 10.0},
                    {s57::VALNMR, 5.0}});
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].kind, DrawItem::Kind::Sector);
    EXPECT_EQ(l[0].colour, Token::LITRD);
    EXPECT_FLOAT_EQ(l[0].a1, 195.0f);
    EXPECT_FLOAT_EQ(l[0].a2, 285.0f);
    EXPECT_EQ(l[1].text, "Fl(3)R 10s 5M");
    EXPECT_EQ(l[1].category, Category::Other);
    // Sector across north: 300..20 becomes 120..200.
    r.rc.rotation = 0;
    l = r.run(s57::LIGHTS, pt, {{s57::SECTR1, 300.0}, {s57::SECTR2, 20.0}});
    EXPECT_FLOAT_EQ(l[0].a1, 120.0f);
    EXPECT_FLOAT_EQ(l[0].a2, 200.0f);
    // All-round green light: the flare; light descriptions off: no text.
    r.params.set(param::kLightDescriptions, 0);
    l = r.run(s57::LIGHTS, pt, {{s57::COLOUR, std::vector<std::int32_t>{4}}, {s57::LITCHR, 2}});
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].symbol, Symbol::LightFlare);
    EXPECT_EQ(l[0].colour, Token::LITGN);
    EXPECT_FLOAT_EQ(l[0].angle, 135.0f);
    // Below its minimum scale an object is not drawn.
    r.rc.scale = 50000;
    EXPECT_TRUE(r.run(s57::LIGHTS, pt, {{s57::SCAMIN, 40000}}).empty());
}

// A fixed point that keeps its northing.
class PointWithNorthing final : public IGeoObject {
public:
    explicit PointWithNorthing(GeoPoint p)
    {
        g_.kind = GeometryKind::Point;
        g_.points = {p};
        n_ = {MercatorProjection::northingOf(p.lat)};
    }
    HRESULT dataset(GeoDataSetPtr&) const override { return E_FAIL; }
    ObjectId id() const override { return {}; }
    std::int32_t classCode() const override { return 0; }
    GeometryKind geometryKind() const override { return g_.kind; }
    GeoRect bounds() const override { return {g_.points[0], g_.points[0]}; }
    const Geometry& geometry() const override { return g_; }
    const AttributeList& attributes() const override { return a_; }
    std::vector<Relation> relations() const override { return {}; }
    std::span<const double> mercatorNorthings() const override { return n_; }

private:
    Geometry g_;
    AttributeList a_;
    std::vector<double> n_;
};

TEST(PortrayalMapper, MappingEqualsTheProjectionAndTheViewportToTheLastBit)
{
    struct Case {
        double lat, lon;
        std::uint32_t scale;
        double rotation;
    };
    for (const Case c : {Case{47.27, -122.42, 20000, 0}, Case{47.27, -122.42, 2000, 33},
                         Case{-60.5, 179.9, 5000000, 270}, Case{0.0, 0.0, 100000, 90}}) {
        MercatorProjection proj;
        MapViewport vp;
        TGeoProjectionInit s;
        s.scale = c.scale;
        s.centreLat = core::deg2nrm(c.lat);
        s.centreLon = core::deg2nrm(c.lon);
        s.pixelsPerMetreX = s.pixelsPerMetreY = 3780;
        ASSERT_EQ(proj.putState(s), S_OK);
        vp.setRotation(c.rotation);
        const QPoint origin(960, 540);
        const PixelMapper mapper(proj, &vp, origin);
        EXPECT_TRUE(mapper.mercator());
        RuleContext rc;
        rc.mapper = &mapper;
        PlaneRect plane;
        vp.deviceRectToPlane(PlaneRect{-960, -540, 960, 540}, plane);
        GeoRect view;
        ASSERT_EQ(proj.planeRectToGeo(plane, view), S_OK);
        const double dLat = core::nrm2deg(view.max.lat) - core::nrm2deg(view.min.lat);
        double dLon = core::nrm2deg(view.max.lon) - core::nrm2deg(view.min.lon);
        if (dLon < 0) dLon += 360.0;  // across the 180th meridian
        for (int i = 0; i < 200; ++i) {
            // Inside, around and far outside the view.
            const double f = (i % 20) / 10.0 - 0.5, g = (i / 20) / 5.0 - 0.5;
            const double lat = std::clamp(core::nrm2deg(view.min.lat) + f * dLat * (i % 3 == 0 ? 8 : 1), -84.0, 84.0);
            const GeoPoint p = core::geoPointFromDegrees(lat, core::nrm2deg(view.min.lon) + g * dLon);
            PlanePoint pl, dv;
            proj.geoToPlane(p, pl);
            vp.planeToDevice(pl, dv);
            const QPointF want(origin.x() + dv.x, origin.y() - dv.y);
            const QPointF got = mapper.map(p);
            EXPECT_EQ(got.x(), want.x()) << c.lat << " " << c.scale << " " << i;
            EXPECT_EQ(got.y(), want.y()) << c.lat << " " << c.scale << " " << i;
            // Through the northing a point keeps, and without it.
            const PointWithNorthing kept(p);
            std::vector<QPointF> a, b;
            rc.keptNorthings = true;
            mapObjectPoints(rc, kept, 0, 1, a);
            rc.keptNorthings = false;
            mapObjectPoints(rc, kept, 0, 1, b);
            ASSERT_EQ(a.size(), 1u);
            ASSERT_EQ(b.size(), 1u);
            EXPECT_EQ(a[0].x(), want.x());
            EXPECT_EQ(a[0].y(), want.y());
            EXPECT_EQ(b[0].x(), want.x());
            EXPECT_EQ(b[0].y(), want.y());
        }
    }
}

// Lines of uncertain position are dashed, lines round dangers dotted, a
// wide line of uncertain position dashed in its width: along each, runs of
// its colour a dash or a dot long with gaps between (a line drawn solid is
// one run).
TEST_F(PortrayalScene, DashedAndDottedLinesAreDrawnDashedAndDotted)
{
    auto lines = FakeGeoDatabase::create("Lines");
    addDataset(*lines, "LINES001", 10000, 6, 9.9, 19.9, 10.1, 20.1);
    addDeepWater(*lines, "LINES001", 9.9, 19.9, 10.1, 20.1);
    // Across the picture: a coastline of approximate position (dashed), an
    // obstruction's line (dotted) and a shoreline construction of
    // approximate position (dashed, two pixels wide).
    lines->addObject("LINES001", s57::COALNE, FakeGeoDatabase::line({{10.0, 19.95}, {10.0, 20.05}}),
                     {{s57::QUAPOS, std::int32_t{4}}});
    lines->addObject("LINES001", s57::OBSTRN, FakeGeoDatabase::line({{9.997, 19.95}, {9.997, 20.05}}),
                     {{s57::VALSOU, 3.0}});
    lines->addObject("LINES001", s57::SLCONS, FakeGeoDatabase::line({{10.003, 19.95}, {10.003, 20.05}}),
                     {{s57::QUAPOS, std::int32_t{4}}});
    SceneDrawer drawer({lines});
    SceneView v;
    v.centreLat = 10.0;
    v.centreLon = 20.0;
    v.scale = 20000;
    QImage img(800, 600, QImage::Format_RGB32);
    ASSERT_EQ(drawer.draw(v, img, DisplayParameters{}, std::make_shared<GeoInfo>()), S_OK);

    struct Line {
        const char* name;
        Token colour;
        int longestRun;      // pixels of one dash or dot along a row, at most
        double least, most;  // the share of the row's pixels in the colour
    };
    const Line expected[] = {
        {"dashed coastline", Token::CSTLN, 5, 0.5, 0.75},
        {"dotted obstruction", Token::CHBLK, 1, 0.25, 0.45},
        {"wide dashed construction", Token::CSTLN, 6, 0.6, 0.85},
    };
    // The row of each line: the rows of the colour, from the top (the
    // construction is north of the coastline, the obstruction south).
    const auto runsIn = [&](int y, QRgb c, int& on, int& runs, int& longest) {
        on = runs = longest = 0;
        int run = 0;
        for (int x = 100; x < 300; ++x) {
            if (img.pixel(x, y) == c) {
                ++on;
                if (run++ == 0) ++runs;
                longest = std::max(longest, run);
            } else {
                run = 0;
            }
        }
    };
    std::vector<int> rowsCstln, rowsBlack;
    for (int y = 0; y < img.height(); ++y) {
        int on = 0, runs = 0, longest = 0;
        runsIn(y, tokenColour(kDayBright, Token::CSTLN).rgb(), on, runs, longest);
        if (on > 40) rowsCstln.push_back(y);
        runsIn(y, tokenColour(kDayBright, Token::CHBLK).rgb(), on, runs, longest);
        if (on > 40) rowsBlack.push_back(y);
    }
    // The wide construction covers two rows, the coastline one.
    ASSERT_EQ(rowsCstln.size(), 3u);
    ASSERT_EQ(rowsBlack.size(), 1u);
    EXPECT_EQ(rowsCstln[1], rowsCstln[0] + 1);
    EXPECT_LT(rowsCstln[2], rowsBlack[0]);
    const int rows[] = {rowsCstln[2], rowsBlack[0], rowsCstln[0]};
    for (int i = 0; i < 3; ++i) {
        const Line& l = expected[i];
        int on = 0, runs = 0, longest = 0;
        runsIn(rows[i], tokenColour(kDayBright, l.colour).rgb(), on, runs, longest);
        EXPECT_LE(longest, l.longestRun) << l.name;
        EXPECT_GE(runs, 200 / (l.longestRun + 4)) << l.name;
        EXPECT_GE(on, l.least * 200) << l.name;
        EXPECT_LE(on, l.most * 200) << l.name;
    }
}

// Each dataset's areas are filled within its own region: a coarse chart's
// deep water stays out of a finer chart's coverage where the finer chart
// has nothing of its own (the fill there is the coverage's no-data, not the
// coarse water drawn beneath and kept).
TEST_F(PortrayalScene, AnAreaFillStaysOutOfAFinerDatasetsCoverage)
{
    auto two = FakeGeoDatabase::create("Spill");
    addDataset(*two, "COARSE01", 50000, 3, 9.9, 19.9, 10.1, 20.1);
    addDataset(*two, "FINE0001", 10000, 6, 9.99, 19.99, 10.01, 20.01);
    addDeepWater(*two, "COARSE01", 9.9, 19.9, 10.1, 20.1);
    // Land on the west half of the fine chart only.
    two->addObject("FINE0001", s57::LNDARE,
                   FakeGeoDatabase::area({{9.99, 19.99}, {9.99, 20.0}, {10.01, 20.0}, {10.01, 19.99}}));
    for (const double turn : {0.0, 30.0}) {
        SceneDrawer drawer({two});
        SceneView v;
        v.centreLat = 10.0;
        v.centreLon = 20.0;
        v.scale = 20000;
        v.rotation = turn;
        QImage img(800, 600, QImage::Format_RGB32);
        auto scene = std::make_shared<GeoInfo>();
        ASSERT_EQ(drawer.draw(v, img, DisplayParameters{}, scene), S_OK);
        QRegion fineRegion;
        ASSERT_EQ(scene->drawnRegion(two.get(), ObjectId::forDataset("FINE0001"), fineRegion), S_OK);
        const QRgb deep = tokenColour(kDayBright, Token::DEPDW).rgb(),
                   land = tokenColour(kDayBright, Token::LANDA).rgb();
        long inFine = 0, spilt = 0, landed = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                if (!fineRegion.contains(QPoint(x, y))) continue;
                ++inFine;
                spilt += img.pixel(x, y) == deep;
                landed += img.pixel(x, y) == land;
            }
        EXPECT_GT(inFine, 10000) << turn;
        EXPECT_GT(landed, inFine / 3) << turn;
        EXPECT_EQ(spilt, 0) << turn;
        // Outside the fine chart the coarse water is drawn.
        EXPECT_EQ(img.pixel(20, 20), deep) << turn;
    }
}

// A band of the picture takes every item whose pixels may reach its rows,
// wide lines' offsets included: with a band's top one pixel above wide
// lines (two and three pixels wide, solid, dashed and dotted, each long
// enough to be walked in runs) drawn level a fraction of a pixel below it,
// the upper band writes the row the three-pixel lines' upper copy takes,
// and the picture drawn in bands is the picture drawn whole.
TEST(PortrayalBands, ABandTopJustAboveWideLevelLinesDrawsAllTheirRows)
{
    static int argc = 1;
    static char name[] = "portrayal_scene_test";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    constexpr int kW = 640, kH = 120, kTop = 50;
    const auto draw = [&](int threads, std::vector<int> tops) {
        auto renderer = std::make_shared<GeoRenderer>();
        renderer->setDrawingThreads(threads);
        renderer->setBandTops(std::move(tops));
        QImage img(kW, kH, QImage::Format_RGB32);
        img.fill(Qt::white);
        TMapDrawContext context;
        context.setWholeImage(&img);
        context.renderer = renderer;
        std::vector<DrawItem> items;
        int x = 10;
        for (const LineStyle style : {LineStyle::Solid, LineStyle::Dash, LineStyle::Dot})
            for (const float width : {2.0f, 3.0f})
                for (const double below : {0.0, 0.25, 0.5, 0.75, 0.999}) {
                    auto g = std::make_shared<PixelGeometry>();
                    g->parts.push_back(0);
                    for (int k = 0; k < 16; ++k) g->points.emplace_back(x + 1.5 * k + 0.3, kTop + 1 + below);
                    g->updateBounds();
                    DrawItem it;
                    it.kind = DrawItem::Kind::Line;
                    it.pass = Pass::Line;
                    it.colour = Token::CHBLK;
                    it.style = style;
                    it.width = width;
                    it.geometry = g;
                    items.push_back(it);
                    x += 20;
                }
        renderer->append(context, std::move(items), tokenPalette(kDayBright), 0, 0);
        EXPECT_EQ(renderer->play(context, DisplayParameters{}), S_OK);
        return img;
    };
    const QImage whole = draw(1, {});
    // The three-pixel lines reach a row above the one they lie on.
    const QRgb black = tokenColour(kDayBright, Token::CHBLK).rgb();
    int above = 0;
    for (int xx = 0; xx < kW; ++xx) above += whole.pixel(xx, kTop) == black ? 1 : 0;
    EXPECT_GT(above, 20);
    for (const int band : {kTop, kTop + 1})
        for (const int threads : {2, 3}) {
            const QImage banded = draw(threads, {0, band, band + 2});
            long differ = 0;
            for (int y = 0; y < kH; ++y)
                for (int xx = 0; xx < kW; ++xx) differ += banded.pixel(xx, y) != whole.pixel(xx, y) ? 1 : 0;
            EXPECT_EQ(differ, 0) << "a band from row " << band << ", " << threads << " threads";
        }
}

}  // namespace
