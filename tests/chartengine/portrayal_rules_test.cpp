// The S-52 rules on single objects and small scenes: values out of range,
// underwater hazards, every class of the catalogue, cautions, restrictions
// and light sectors, texts clear of aids, the overscale indication and the
// scene record of rotated views at large scale.
#include "chartengine/dictionary.h"
#include "chartengine/fake_engine.h"
#include "chartengine/portrayal/s57_codes.h"
#include "chartengine/portrayal/scene_drawer.h"
#include "support/rule_probe.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>

using namespace chartengine;

namespace {

void ensureApp()
{
    static int argc = 1;
    static char name[] = "portrayal_rules_test";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
}

using chartengine_test::RuleProbe;

}  // namespace

TEST(PortrayalRules, ValuesOutOfAnIntegersRangeAreUnknown)
{
    RuleProbe r;
    const Geometry pt = FakeGeoDatabase::point(1, 1);
    // Reals far outside an integer's range, and list texts of many digits:
    // each is an unknown value, drawn as the class's default.
    struct Case {
        int cls;
        std::int32_t attribute;
        AttributeValue value;
        Symbol expected;
    };
    const Case cases[] = {
        {s57::BOYLAT, s57::BOYSHP, 1e300, Symbol::BuoyDefault},
        {s57::BOYLAT, s57::BOYSHP, -3e10, Symbol::BuoyDefault},
        {s57::BOYLAT, s57::BOYSHP, std::string("99999999999"), Symbol::BuoyDefault},
        {s57::BOYLAT, s57::BOYSHP, 2.5, Symbol::BuoyDefault},
        {s57::BOYLAT, s57::BOYSHP, std::string("2"), Symbol::BuoyCan},
        {s57::BCNLAT, s57::BCNSHP, 1e19, Symbol::BeaconDefault},
        {s57::BCNLAT, s57::BCNSHP, std::numeric_limits<double>::infinity(), Symbol::BeaconDefault},
        {s57::TOPMAR, s57::TOPSHP, -1e300, Symbol::TopBoard},
        {s57::WRECKS, s57::CATWRK, 4e12, Symbol::Wreck},
        {s57::WRECKS, s57::CATWRK, std::string("99999999999"), Symbol::Wreck},
    };
    for (const auto& c : cases) {
        const auto items = r.run(c.cls, pt, {{c.attribute, c.value}});
        ASSERT_FALSE(items.empty()) << c.cls;
        EXPECT_EQ(items[0].symbol, c.expected) << c.cls << " " << valueText(c.value);
    }
    // A list text too long for a colour: the colours are unknown.
    const auto buoy = r.run(s57::BOYLAT, pt, {{s57::COLOUR, std::string("99999999999,3")}});
    ASSERT_FALSE(buoy.empty());
    EXPECT_EQ(buoy[0].colourBands, 0u);
    const auto light = r.run(s57::LIGHTS, pt, {{s57::COLOUR, std::string("3,99999999999")}, {s57::LITCHR, 1e40}});
    ASSERT_FALSE(light.empty());
    EXPECT_EQ(light[0].colour, Token::LITYW);
}

TEST(PortrayalSceneFromRules, ARotatedViewAtLargeScaleRecordsTheCoverageClippedToThePicture)
{
    ensureApp();
    auto db = FakeGeoDatabase::create("Big");
    DatasetInfo info;
    info.compilationScale = 20000;
    info.level = 5;
    const auto p = [](double la, double lo) { return core::geoPointFromDegrees(la, lo); };
    // Coverage far larger than the picture at 1:1,000, with its corner at
    // 10N 20E.
    info.coverage = {{{p(10.0, 20.0), p(10.0, 20.5), p(10.5, 20.5), p(10.5, 20.0), p(10.0, 20.0)}}};
    info.bounds = {p(10.0, 20.0), p(10.5, 20.5)};
    db->addDataset("BIGCELL1", info);
    db->addObject("BIGCELL1", s57::DEPARE,
                  FakeGeoDatabase::area({{10.0, 20.0}, {10.0, 20.5}, {10.5, 20.5}, {10.5, 20.0}}),
                  {{s57::DRVAL1, 50.0}});
    SceneDrawer drawer({db});
    QImage img(800, 600, QImage::Format_RGB32);
    for (double rotation : {0.0, 30.0, 45.0, 200.0}) {
        SceneView v;
        v.scale = 1000;
        v.rotation = rotation;
        // Inside, far from the edges: the whole picture is the dataset's.
        v.centreLat = 10.25;
        v.centreLon = 20.25;
        auto scene = std::make_shared<GeoInfo>();
        ASSERT_EQ(drawer.draw(v, img, DisplayParameters{}, scene), S_OK);
        QRegion region;
        ASSERT_EQ(scene->drawnRegion(db.get(), ObjectId::forDataset("BIGCELL1"), region), S_OK);
        EXPECT_EQ(region.boundingRect(), QRect(0, 0, 800, 600)) << rotation;
        // At the corner of the coverage the region is the part of the picture
        // north-east of the corner, turned with the view.
        v.centreLat = 10.0;
        v.centreLon = 20.0;
        ASSERT_EQ(drawer.draw(v, img, DisplayParameters{}, scene), S_OK);
        ASSERT_EQ(scene->drawnRegion(db.get(), ObjectId::forDataset("BIGCELL1"), region), S_OK);
        int checked = 0;
        for (double bearing = 5; bearing < 360; bearing += 10) {
            // A point 150 px from the centre at this true bearing.
            const double onScreen = (bearing - rotation) * M_PI / 180.0;
            const QPoint px(int(std::lround(400 + 150 * std::sin(onScreen))),
                            int(std::lround(300 - 150 * std::cos(onScreen))));
            const bool inside = bearing > 2 && bearing < 88;  // north-east of the corner
            const bool outside = bearing > 92 && bearing < 358;
            if (inside || outside) {
                EXPECT_EQ(region.contains(px), inside) << rotation << " " << bearing;
                ++checked;
            }
        }
        EXPECT_GT(checked, 30);
    }
}

TEST(PortrayalRules, UnderwaterHazardsAreIsolatedDangersOnlyInSafeWater)
{
    const double nan = NAN;
    struct Case {
        const char* what;
        int cls;
        AttributeList attributes;
        double around, safetyContour;
        bool isolated;
    };
    const AttributeList under = {{s57::WATLEV, 3}};
    const Case cases[] = {
        // Known value of sounding.
        {"4 m, 20 m around, contour 5", s57::OBSTRN, {{s57::VALSOU, 4.0}}, 20, 5, true},
        {"4 m, 3 m around, contour 5", s57::OBSTRN, {{s57::VALSOU, 4.0}}, 3, 5, false},
        {"4 m, 8 m around, contour 10", s57::OBSTRN, {{s57::VALSOU, 4.0}}, 8, 10, false},
        {"4 m, 20 m around, contour 10", s57::OBSTRN, {{s57::VALSOU, 4.0}}, 20, 10, true},
        {"4 m, 20 m around, contour 30", s57::OBSTRN, {{s57::VALSOU, 4.0}}, 20, 30, false},
        {"4 m, 50 m around, contour 30", s57::UWTROC, {{s57::VALSOU, 4.0}}, 50, 30, true},
        {"6 m, 20 m around, contour 5", s57::OBSTRN, {{s57::VALSOU, 6.0}}, 20, 5, false},
        {"10 m at the contour 10", s57::WRECKS, {{s57::VALSOU, 10.0}}, 20, 10, true},
        {"4 m, water unknown, contour 10", s57::OBSTRN, {{s57::VALSOU, 4.0}}, nan, 10, true},
        // Unknown depth: the depth from the water level and the water around.
        {"under water, 20 m around, contour 5", s57::OBSTRN, under, 20, 5, true},
        {"under water, 20 m around, contour 30", s57::OBSTRN, under, 20, 30, false},
        {"under water, 8 m around, contour 10", s57::UWTROC, under, 8, 10, false},
        {"under water, 50 m around, contour 30", s57::UWTROC, under, 50, 30, true},
        {"under water, water unknown", s57::OBSTRN, under, nan, 10, false},
        {"rock, nothing known, 20 m around", s57::UWTROC, {}, 20, 10, true},
        {"rock always dry, 20 m around", s57::UWTROC, {{s57::WATLEV, 2}}, 20, 10, false},
        {"rock within the depth range around", s57::UWTROC, {{s57::WATLEV, 3}, {s57::EXPSOU, 1}}, 20, 10, false},
        {"rock within the range, contour 30", s57::UWTROC, {{s57::WATLEV, 3}, {s57::EXPSOU, 1}}, 20, 30, false},
        {"rock within the range, contour 5", s57::UWTROC, {{s57::WATLEV, 3}, {s57::EXPSOU, 1}}, 20, 5, false},
        {"foul area, 20 m around", s57::OBSTRN, {{s57::CATOBS, 6}}, 20, 10, true},
        // Wrecks of unknown depth.
        {"dangerous wreck, 3 m around", s57::WRECKS, {{s57::CATWRK, 2}}, 3, 10, false},
        {"dangerous wreck, 20 m around", s57::WRECKS, {{s57::CATWRK, 2}}, 20, 10, true},
        {"dangerous wreck, water unknown", s57::WRECKS, {{s57::CATWRK, 2}}, nan, 10, false},
        {"non-dangerous wreck, 50 m around, contour 10", s57::WRECKS, {{s57::CATWRK, 1}}, 50, 10, false},
        {"non-dangerous wreck, 50 m around, contour 30", s57::WRECKS, {{s57::CATWRK, 1}}, 50, 30, true},
    };
    RuleProbe r;
    const Geometry pt = FakeGeoDatabase::point(1, 1);
    for (const auto& c : cases) {
        r.around = c.around;
        r.rc.safetyContour = c.safetyContour;
        const auto items = r.run(c.cls, pt, c.attributes);
        ASSERT_FALSE(items.empty()) << c.what;
        const bool isolated = items[0].symbol == Symbol::IsolatedDanger;
        EXPECT_EQ(isolated, c.isolated) << c.what;
        EXPECT_EQ(items[0].category, isolated ? Category::Base : Category::Standard) << c.what;
        if (isolated) { EXPECT_TRUE(items[0].keepClear) << c.what; }
    }
}

TEST(PortrayalRules, EveryClassOfTheCatalogueIsDrawn)
{
    const auto dict = S57Dictionary::shared();
    if (!dict) GTEST_SKIP() << "gdal-data's S-57 tables are not installed";
    RuleProbe r;
    r.params.set(param::kScaleBoundaries, 1);  // meta objects on request
    const Geometry point = FakeGeoDatabase::point(1, 1);
    const Geometry line = FakeGeoDatabase::line({{1, 1}, {1.1, 1.2}});
    const Geometry area = FakeGeoDatabase::area({{1, 1}, {1, 1.2}, {1.2, 1.2}, {1.2, 1}});
    int walked = 0;
    for (const std::int32_t code : dict->classCodes()) {
        const std::uint32_t mask = dict->classGeometryMask(code);
        const std::string acronym = dict->classAcronym(code);
        // Collections have no geometry of their own; a sounding needs its depth.
        if (acronym.rfind("C_", 0) == 0 || code == s57::SOUNDG) continue;
        for (const auto& [bit, geometry] :
             {std::pair{kClassPoint, &point}, std::pair{kClassLine, &line}, std::pair{kClassArea, &area}}) {
            if (!(mask & bit)) continue;
            const auto items = r.run(code, *geometry, {{s57::OBJNAM, std::string("Name")}});
            EXPECT_FALSE(items.empty()) << acronym << " as " << bit;
            ++walked;
        }
    }
    EXPECT_GT(walked, 250);
    // The classes that once drew nothing draw a symbol or line of their own.
    for (const char* acronym : {"OFSPLF", "MARCUL", "RTPBCN", "FSHFAC", "WEDKLP", "AIRARE", "CGUSTA"}) {
        const auto items = r.run(dict->classCode(acronym), point);
        ASSERT_FALSE(items.empty()) << acronym;
        EXPECT_EQ(items[0].kind, DrawItem::Kind::Symbol) << acronym;
        EXPECT_NE(items[0].symbol, Symbol::Generic) << acronym;
    }
    for (const char* acronym : {"RUNWAY", "TUNNEL", "FNCLNE", "RIVERS"})
        EXPECT_FALSE(r.run(dict->classCode(acronym), line).empty()) << acronym;
    const auto seabed = r.run(s57::SBDARE, point, {{s57::NATSUR, std::vector<std::int32_t>{4, 9}}});
    ASSERT_FALSE(seabed.empty());
    EXPECT_EQ(seabed.back().text, "S.R");
    // A class the catalogue does not know: the "?" at a legible size (5 mm).
    const auto unknown = r.run(9999, point);
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].symbol, Symbol::Unknown);
    EXPECT_FLOAT_EQ(unknown[0].size, 5.0f * 4.0f);
}

TEST(PortrayalRules, CautionsRestrictionsAndLightSectors)
{
    RuleProbe r;
    const Geometry pt = FakeGeoDatabase::point(1, 1);
    const Geometry area = FakeGeoDatabase::area({{1, 1}, {1, 1.2}, {1.2, 1.2}, {1.2, 1}});
    // Caution points and areas: the caution symbol at 5 mm.
    for (const auto& g : {pt, area}) {
        const auto items = r.run(s57::CTNARE, g);
        const auto it = std::find_if(items.begin(), items.end(),
                                     [](const DrawItem& i) { return i.kind == DrawItem::Kind::Symbol; });
        ASSERT_NE(it, items.end());
        EXPECT_EQ(it->symbol, Symbol::Caution);
        EXPECT_FLOAT_EQ(it->size, 5.0f * 4.0f);
    }
    // Restricted areas by their restriction.
    struct Restriction {
        std::vector<std::int32_t> restrn;
        Symbol symbol;
    };
    for (const auto& c : {Restriction{{7}, Symbol::EntryRestricted}, Restriction{{1}, Symbol::Anchor},
                          Restriction{{3, 9}, Symbol::FishingFacility}, Restriction{{}, Symbol::Caution}}) {
        AttributeList a;
        if (!c.restrn.empty()) a.push_back({s57::RESTRN, c.restrn});
        const auto items = r.run(s57::RESARE, area, a);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1].symbol, c.symbol);
    }

    // Three sectors of one light at one position: one description of all.
    std::uint32_t nextId = 1;
    auto sector = [&](std::int32_t colour, double s1, double s2, double range) {
        auto o = std::make_shared<FakeGeoObject>();
        o->objectId = ObjectId::fromLongName(550, nextId++, 1, "LIGHTS01");
        o->cls = s57::LIGHTS;
        o->shape = FakeGeoDatabase::point(1, 1);
        o->attrs = {{s57::COLOUR, std::vector<std::int32_t>{colour}},
                    {s57::SECTR1, s1},
                    {s57::SECTR2, s2},
                    {s57::VALNMR, range},
                    {s57::LITCHR, 2},
                    {s57::SIGGRP, std::string("(2)")},
                    {s57::SIGPER, 6.0}};
        return o;
    };
    const std::vector<std::shared_ptr<FakeGeoObject>> sectors = {sector(3, 120, 200, 11), sector(1, 90, 120, 15),
                                                                 sector(4, 200, 260, 11)};
    std::vector<GeoObjectPtr> atPosition(sectors.begin(), sectors.end());
    r.rc.lightsAt = [&](const GeoPoint&) { return &atPosition; };
    std::vector<QString> texts;
    for (const auto& s : sectors) {
        std::vector<DrawItem> out;
        portrayObject(s, r.rc, out);
        for (const auto& it : out)
            if (it.kind == DrawItem::Kind::Text) texts.push_back(it.text);
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Fl(2)WRG 6s W15M R11M G11M");
}

// A light's description: its period, height and range to three significant
// digits, the same every time a light with those values is described (the
// values are written once and kept), zeros, fractions, large and negative
// values written as they are.
TEST(PortrayalRules, LightDescriptionsWriteTheirNumbersAlike)
{
    RuleProbe r;
    const Geometry pt = FakeGeoDatabase::point(1, 1);
    struct Case {
        double period, height, range;
        const char* text;
    };
    const Case cases[] = {{6, 10, 15, "Fl(2)R 6s 10m 15M"},
                          {2.5, 12.76, 1234, "Fl(2)R 2.5s 12.8m 1.23e+03M"},
                          {0.25, 0, 0.004, "Fl(2)R 0.25s 0m 0.004M"},
                          {6, 10, 15, "Fl(2)R 6s 10m 15M"},
                          {2.5, -3.456, 99.95, "Fl(2)R 2.5s -3.46m 100M"},
                          {1e-7, 123456, 7.5, "Fl(2)R 1e-07s 1.23e+05m 7.5M"},
                          {2.5, 12.76, 1234, "Fl(2)R 2.5s 12.8m 1.23e+03M"},
                          {2.55, 12.74, 1236, "Fl(2)R 2.55s 12.7m 1.24e+03M"}};
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases) {
            const auto items = r.run(s57::LIGHTS, pt,
                                     {{s57::COLOUR, std::vector<std::int32_t>{3}},
                                      {s57::LITCHR, 2},
                                      {s57::SIGGRP, std::string("(2)")},
                                      {s57::SIGPER, c.period},
                                      {s57::HEIGHT, c.height},
                                      {s57::VALNMR, c.range}});
            const auto text = std::find_if(items.begin(), items.end(),
                                           [](const DrawItem& i) { return i.kind == DrawItem::Kind::Text; });
            ASSERT_NE(text, items.end()) << c.text;
            EXPECT_EQ(text->text, QString::fromLatin1(c.text));
        }
}

TEST(PortrayalSceneFromRules, TextsKeepClearOfAidsAndOverscaleIsShown)
{
    ensureApp();
    auto db = FakeGeoDatabase::create("Aids");
    DatasetInfo info;
    info.compilationScale = 20000;
    info.level = 5;
    const auto p = [](double la, double lo) { return core::geoPointFromDegrees(la, lo); };
    info.coverage = {{{p(10.0, 20.0), p(10.0, 20.1), p(10.1, 20.1), p(10.1, 20.0), p(10.0, 20.0)}}};
    info.bounds = {p(10.0, 20.0), p(10.1, 20.1)};
    db->addDataset("AIDS0001", info);
    db->addObject("AIDS0001", s57::DEPARE,
                  FakeGeoDatabase::area({{10.0, 20.0}, {10.0, 20.1}, {10.1, 20.1}, {10.1, 20.0}}),
                  {{s57::DRVAL1, 50.0}});
    // A buoy, and just below it an obstruction's name that would print over it.
    db->addObject("AIDS0001", s57::BOYLAT, FakeGeoDatabase::point(10.05, 20.05),
                  {{s57::BOYSHP, 2}, {s57::COLOUR, std::vector<std::int32_t>{3}}});
    db->addObject("AIDS0001", s57::LNDMRK, FakeGeoDatabase::point(10.05, 20.0493),
                  {{s57::OBJNAM, std::string("A long name over the buoy")}});
    SceneDrawer drawer({db});
    SceneView v;
    v.centreLat = 10.05;
    v.centreLon = 20.05;
    v.scale = 20000;
    QImage img(400, 300, QImage::Format_RGB32);
    ASSERT_EQ(drawer.draw(v, img, DisplayParameters{}), S_OK);
    // The buoy's can (about 12 px square above its position) is whole: red
    // inside, no dark text pixels over it.
    const QColor red = tokenColour(kDayBright, Token::CHRED);
    int redPixels = 0, darkPixels = 0;
    for (int y = 141; y <= 147; ++y)
        for (int x = 197; x <= 203; ++x) {
            const QColor c(img.pixel(x, y));
            if (c == red) ++redPixels;
            if (c.lightness() < 80) ++darkPixels;
        }
    EXPECT_GT(redPixels, 40);
    EXPECT_EQ(darkPixels, 0);
    // The name is still there, moved off the buoy.
    int textPixels = 0;
    for (int y = 100; y < 200; ++y)
        for (int x = 210; x < 300; ++x)
            if (QColor(img.pixel(x, y)).lightness() < 80) ++textPixels;
    EXPECT_GT(textPixels, 20);
    const QColor grid = tokenColour(kDayBright, Token::CHGRF);
    auto gridPixels = [&] {
        int n = 0;
        for (int x = 0; x < 400; ++x)
            if (QColor(img.pixel(x, 20)) == grid) ++n;
        return n;
    };
    EXPECT_EQ(gridPixels(), 0) << "no overscale at the compilation scale";
    // At 1:2,500 (8 times the compilation scale): the overscale lines.
    v.scale = 2500;
    ASSERT_EQ(drawer.draw(v, img, DisplayParameters{}), S_OK);
    EXPECT_GT(gridPixels(), 10);
}

namespace {

// A cell 0.1 degree square at 10 N 20 E (compiled for 1:20,000) holding
// one sounding object: an n x n grid from (lat0, lon0), `step` degrees
// apart, depths by depth(i, j).
std::shared_ptr<FakeGeoDatabase> soundingCell(const std::string& name, int n, double lat0, double lon0, double step,
                                              const std::function<double(int, int)>& depth)
{
    auto db = FakeGeoDatabase::create(name);
    DatasetInfo info;
    info.compilationScale = 20000;
    info.level = 5;
    const auto p = [](double la, double lo) { return core::geoPointFromDegrees(la, lo); };
    info.coverage = {{{p(10.0, 20.0), p(10.0, 20.1), p(10.1, 20.1), p(10.1, 20.0), p(10.0, 20.0)}}};
    info.bounds = {p(10.0, 20.0), p(10.1, 20.1)};
    db->addDataset("SNDG0001", info);
    Geometry sounds;
    sounds.kind = GeometryKind::PointSet;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            sounds.points.push_back(p(lat0 + i * step, lon0 + j * step));
            sounds.depths.push_back(depth(i, j));
        }
    db->addObject("SNDG0001", s57::SOUNDG, sounds);
    return db;
}

}  // namespace

TEST(PortrayalSceneFromRules, SoundingsFollowTheScaleAndLinesDropSubpixelVertices)
{
    ensureApp();
    // 2,500 soundings over the cell, one of them (near the centre) 1.5 m,
    // the others 20 m and more.
    const auto db = soundingCell("Soundings", 50, 10.001, 20.001, 0.002,
                                 [](int i, int j) { return i == 25 && j == 25 ? 1.5 : 20.0 + (i + j) % 7; });
    SceneDrawer drawer({db});
    QImage img(400, 300, QImage::Format_RGB32);
    SceneView v;
    v.centreLat = 10.05;
    v.centreLon = 20.05;
    // The whole cell is about 80 px wide at 1:500,000: a handful of
    // soundings, the shallowest among them.
    v.scale = 500000;
    ASSERT_EQ(drawer.draw(v, img, DisplayParameters{}), S_OK);
    EXPECT_LT(drawer.lastTiming().play.items, 120u);
    // At 1:5,000 only the soundings inside the picture are kept.
    v.scale = 5000;
    ASSERT_EQ(drawer.draw(v, img, DisplayParameters{}), S_OK);
    EXPECT_LE(drawer.lastTiming().play.items, 20u);
    EXPECT_GE(drawer.lastTiming().play.items, 3u);
    // The display list's room is kept for the next drawing: the renderer
    // holds storage for at least as many items as this drawing had.
    const auto kept = drawer.renderer()->takeStorage();
    EXPECT_TRUE(kept.empty());
    EXPECT_GE(kept.capacity(), drawer.lastTiming().play.items);
    EXPECT_GE(kept.capacity(), 100u) << "the room the soundings took before thinning";

    // A contour of 1,000 vertices within a few pixels keeps a few of them,
    // with its first and last.
    RuleProbe r;
    Geometry wiggle;
    wiggle.kind = GeometryKind::Line;
    for (int i = 0; i <= 1000; ++i) wiggle.points.push_back({i, (i % 2) * 3});  // 1/1000 px apart in the probe
    wiggle.partStarts = {0};
    const auto items = r.run(s57::DEPCNT, wiggle, {{s57::VALDCO, 5.0}});
    ASSERT_EQ(items.size(), 1u);
    const auto& g = *items[0].geometry;
    EXPECT_LT(g.points.size(), 10u);
    EXPECT_GE(g.points.size(), 2u);
    EXPECT_EQ(g.points.front(), QPointF(0, 0));
    EXPECT_EQ(g.points.back(), QPointF(1.0, 0));
}

// A sounding object reaching far beyond the picture (a survey's soundings
// in one multipoint, a large-scale view of a corner of it): only the
// soundings whose figures can reach the picture become items, the same
// items as before; the others are never made.
TEST(PortrayalRules, SoundingsThatCannotReachThePictureAreNotMade)
{
    RuleProbe r;
    Geometry sounds;
    sounds.kind = GeometryKind::PointSet;
    // 2,000 soundings 20 px apart along a row through a 400 x 300 picture
    // (x from -20,000 to 20,000 px), and one 100 px above it.
    for (int i = -1000; i < 1000; ++i) {
        sounds.points.push_back({i * 20000, -150000});
        sounds.depths.push_back(12.0 + (i & 7) * 0.1);
    }
    sounds.points.push_back({200000, 100000});
    sounds.depths.push_back(5.0);
    const auto all = r.run(s57::SOUNDG, sounds, {});
    ASSERT_EQ(all.size(), 2001u);
    r.rc.picture = QRectF(0, 0, 400, 300);
    const auto made = r.run(s57::SOUNDG, sounds, {});
    EXPECT_LE(made.size(), 25u);
    // Every sounding whose figures meet the picture is there, as before.
    std::size_t meeting = 0, k = 0;
    for (const auto& it : all) {
        if (!it.footprint.intersects(r.rc.picture)) continue;
        ++meeting;
        while (k < made.size() && made[k].at != it.at) ++k;
        ASSERT_LT(k, made.size()) << it.at.x();
        EXPECT_EQ(made[k].text, it.text);
        EXPECT_EQ(made[k].subText, it.subText);
        EXPECT_EQ(made[k].footprint, it.footprint);
    }
    EXPECT_GE(meeting, 20u);
}
