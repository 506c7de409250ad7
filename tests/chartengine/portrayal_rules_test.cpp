// The S-52 rules on single objects and small scenes: values out of range,
// the scene record of rotated views at large scale.
#include "chartengine/fake_engine.h"
#include "chartengine/portrayal/s57_codes.h"
#include "chartengine/portrayal/scene_drawer.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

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

// The rules on one object, without drawing.
struct RuleProbe {
    DisplayParameters params;
    RuleContext rc;
    double around = NAN;  // depth of the depth area at the object
    RuleProbe()
    {
        rc.params = &params;
        rc.scale = 10000;
        rc.pixelsPerMm = 4.0;
        rc.safetyContour = 10.0;
        rc.toPixels = [](std::span<const GeoPoint> in, std::vector<QPointF>& out) {
            out.clear();
            for (const auto& p : in) out.emplace_back(p.lon / 1000.0, -p.lat / 1000.0);
        };
        rc.depthAt = [this](const GeoPoint&) { return around; };
    }
    std::vector<DrawItem> run(int cls, Geometry g, AttributeList a = {})
    {
        auto o = std::make_shared<FakeGeoObject>();
        o->cls = cls;
        o->shape = std::move(g);
        o->attrs = std::move(a);
        std::vector<DrawItem> out;
        portrayObject(o, rc, out);
        return out;
    }
};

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

TEST(PortrayalScene, ARotatedViewAtLargeScaleRecordsTheCoverageClippedToThePicture)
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
