// Picking on the real cell: the objects whose drawing lies under a point,
// object metrics, draw styles and display categories in queries.
#include "support/chart_fixture.h"

#include "chartengine/portrayal/chart_legend.h"
#include "chartengine/portrayal/display_groups.h"
#include "chartengine/portrayal/s57_codes.h"
#include "chartengine/portrayal/scene_drawer.h"

#include <QDate>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace chartengine;
using namespace chartengine::testing;

namespace {

// Checks picks, object metrics, the legend, display groups and draw styles against values known
// for one imported cell. SetUpTestSuite puts the cell's database in a static handle, and the
// picking tests build their own SceneDrawer on it. objectsOf lists real objects of a class and
// pixelOf turns a position into a pixel, so a pick can be compared with what the cell holds. Fixed
// pixels such as (396, 198) mean a known place only together with view20k and this picture size.
// The style test at the end uses no database.
constexpr int kW = 1920, kH = 1080;

SceneView view20k()
{
    SceneView v;
    v.centreLat = 47.27;
    v.centreLon = -122.42;
    v.scale = 20000;
    return v;
}

class PortrayalPick : public ::testing::Test {
protected:
    // QGuiApplication keeps references to argc and argv, so they are static and outlive this call.
    // Qt allows one application object per process, hence the check for an existing one.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "portrayal_pick_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
        // A failed import returns here and leaves db_ null, so the error shows before a test uses
        // the handle.
        ASSERT_EQ(importedCell().result, S_OK);
        db_ = importedCell().database;
    }
    static GeoDatabasePtr db_;

    // Runs the drawer's own setUp, so the projection and viewport match those of a pick with the
    // same view and size. Device coordinates have their origin at the picture's centre with y
    // upwards, while pixels count from the top left with y downwards. The integer division gives
    // (1920 + 1) / 2 = 960, so device (0, 0) is pixel (960, 540) and device (-564, 342) is pixel
    // (396, 198).
    static QPointF pixelOf(const GeoPoint& p, const SceneView& view = view20k())
    {
        SceneDrawer d({db_});
        MercatorProjection proj;
        MapViewport vp;
        d.setUp(view, QSize(kW, kH), proj, vp);
        PlanePoint pl, dv;
        proj.geoToPlane(p, pl);
        vp.planeToDevice(pl, dv);
        return {(kW + 1) / 2 + dv.x, kH / 2 - dv.y};
    }
    // Queries a whole square degree, longitude before latitude in each corner, and filters by
    // class afterwards. The result can therefore hold objects outside the picture, and callers
    // that need a visible one must check its pixel.
    static std::vector<GeoObjectPtr> objectsOf(int cls)
    {
        GeoQueryPtr q;
        db_->newQuery(q);
        q->setArea({{core::deg2nrm(-123), core::deg2nrm(47)}, {core::deg2nrm(-122), core::deg2nrm(48)}}, 20000);
        q->run();
        std::vector<GeoObjectPtr> out;
        auto e = q->objects();
        for (GeoObjectPtr o; e->next(o) == S_OK;)
            if (o->classCode() == cls) out.push_back(o);
        return out;
    }
};
GeoDatabasePtr PortrayalPick::db_;

TEST_F(PortrayalPick, AtABuoyTheBuoy)
{
    SceneDrawer drawer({db_});
    DisplayParameters params;
    int tried = 0;
    for (const auto& buoy : objectsOf(s57::BOYLAT)) {
        const QPointF px = pixelOf(buoy->geometry().points.front());
        // With a half size of 10, a margin of 20 pixels keeps the whole pick square inside the
        // picture.
        if (px.x() < 20 || px.y() < 20 || px.x() > kW - 20 || px.y() > kH - 20) continue;
        ++tried;
        std::vector<GeoObjectPtr> found;
        ASSERT_EQ(drawer.pick(view20k(), QSize(kW, kH), px.toPoint(), 10, params, found), S_OK);
        ASSERT_FALSE(found.empty());
        // Compared by id, not by pointer, because the pick need not return the same object handles
        // as the query in objectsOf.
        auto it =
            std::find_if(found.begin(), found.end(), [&](const GeoObjectPtr& o) { return o->id() == buoy->id(); });
        ASSERT_NE(it, found.end()) << buoy->id().guidText();
        // Symbols lie over the depth area under them.
        auto area = std::find_if(found.begin(), found.end(),
                                 [](const GeoObjectPtr& o) { return o->classCode() == s57::DEPARE; });
        // The list runs from the topmost object down, so a smaller iterator means drawn above.
        // Where no depth area was picked there is nothing to compare.
        if (area != found.end()) { EXPECT_LT(it, area); }
    }
    // Without this count the test would pass even if every buoy had been skipped.
    EXPECT_GE(tried, 3);
}

TEST_F(PortrayalPick, AtOpenWaterOnlyTheDepthArea)
{
    SceneDrawer drawer({db_});
    DisplayParameters params;
    std::vector<GeoObjectPtr> found;
    ASSERT_EQ(drawer.pick(view20k(), QSize(kW, kH), QPoint(396, 198), 3, params, found), S_OK);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->classCode(), s57::DEPARE);
    EXPECT_NEAR(s57::number(*found.front(), s57::DRVAL1), 9.1, 1e-6);
    // Beyond the cell nothing; a bad half size is refused.
    EXPECT_EQ(drawer.pick(view20k(), QSize(kW, kH), QPoint(1886, 527), 3, params, found), S_OK);
    // found still held the depth area of the pick before, so this also shows that a pick with no
    // hits empties the list.
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(drawer.pick(view20k(), QSize(kW, kH), QPoint(396, 198), 0, params, found), E_INVALIDARG);
}

TEST_F(PortrayalPick, DisplayCategoryOfTheQueryLimitsWhatIsPicked)
{
    // A category that takes land only: the water point gives nothing.
    std::uint32_t landOnly = 0;
    ASSERT_EQ(buildDisplayCategory({{s57::LNDARE, 8, 2, 0}}, landOnly), S_OK);
    SceneDrawer drawer({db_});
    // The group stays set on the drawer, so it applies to both picks below.
    drawer.setDisplayGroup(landOnly);
    std::vector<GeoObjectPtr> found;
    ASSERT_EQ(drawer.pick(view20k(), QSize(kW, kH), QPoint(396, 198), 3, DisplayParameters{}, found), S_OK);
    EXPECT_TRUE(found.empty());
    ASSERT_EQ(drawer.pick(view20k(), QSize(kW, kH), QPoint(396, 857), 3, DisplayParameters{}, found), S_OK);
    // The loop below would pass on an empty list, so a hit on land is required first.
    ASSERT_FALSE(found.empty());
    for (const auto& o : found) EXPECT_EQ(o->classCode(), s57::LNDARE);
}

TEST_F(PortrayalPick, LightsQueryListsLightsInEveryCategory)
{
    // The lights of the whole picture through a lights query: a category
    // of lights only, with the lights mode bit, even in display base.
    std::uint32_t lightsOnly = 0;
    ASSERT_EQ(buildDisplayCategory({{s57::LIGHTS, 2, 1, 0}, {53355, 8, 1, 0}}, lightsOnly), S_OK);
    SceneDrawer drawer({db_});
    DisplayParameters base;
    base.set(param::kDisplayCategory, 0);
    std::vector<GeoObjectPtr> found;
    drawer.setDisplayGroup(lightsOnly);
    // Half size 960 about (960, 540) spans x from 0 to 1920 and y from -420 to 1500, which takes
    // in the whole picture.
    ASSERT_EQ(drawer.pick(view20k(), QSize(kW, kH), QPoint(kW / 2, kH / 2), kW / 2, base, found), S_OK);
    EXPECT_TRUE(found.empty());  // lights are not in display base
    // Only the mode changes between the two picks. The category handle and the display base
    // parameters stay as they were, so the lights found now are due to kModeLights.
    drawer.setDisplayGroup(lightsOnly, kModeLights);
    ASSERT_EQ(drawer.pick(view20k(), QSize(kW, kH), QPoint(kW / 2, kH / 2), kW / 2, base, found), S_OK);
    ASSERT_GE(found.size(), 20u);
    for (const auto& o : found) EXPECT_EQ(o->classCode(), s57::LIGHTS);
}

TEST_F(PortrayalPick, MetricsInDeviceCoordinates)
{
    const auto buoys = objectsOf(s57::BOYLAT);
    ASSERT_FALSE(buoys.empty());
    const auto& buoy = *buoys.front();
    SceneDrawer d({db_});
    SceneView v = view20k();
    // In a turned view plane and device coordinates differ by more than a shift, so metrics
    // returned in plane coordinates would fail the comparison below.
    v.rotation = 30;
    MercatorProjection proj;
    MapViewport vp;
    d.setUp(v, QSize(kW, kH), proj, vp);
    PlanePoint pl, dv;
    proj.geoToPlane(buoy.geometry().points.front(), pl);
    vp.planeToDevice(pl, dv);
    ObjectMetrics m;
    const PlaneRect around{dv.x - 5, dv.y - 5, dv.x + 5, dv.y + 5};
    ASSERT_EQ(objectMetrics(buoy, proj, &vp, around, m), S_OK);
    EXPECT_EQ(m.kind, GeometryKind::Point);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_NEAR(m.points[0].x, dv.x, 1e-9);
    EXPECT_NEAR(m.points[0].y, dv.y, 1e-9);
    // A rectangle starting 50 units away from the point misses it, which is reported as S_FALSE
    // and not as an error.
    EXPECT_EQ(objectMetrics(buoy, proj, &vp, PlaneRect{dv.x + 50, dv.y + 50, dv.x + 60, dv.y + 60}, m), S_FALSE);
    // An area holding a small rectangle without a vertex in it meets it;
    // its parts are counted.
    const auto areas = objectsOf(s57::DEPARE);
    bool inside = false;
    for (const auto& a : areas) {
        if (std::abs(s57::number(*a, s57::DRVAL1) - 9.1) > 1e-6) continue;
        // The known water pixel belongs to the view with north up, so a second projection and
        // viewport are set up without the rotation used above.
        MercatorProjection p0;
        MapViewport v0;
        d.setUp(view20k(), QSize(kW, kH), p0, v0);
        // The reverse of the last step in pixelOf: 396 - 960 = -564 and 540 - 198 = 342.
        const PlanePoint dev{396.0 - (kW + 1) / 2, kH / 2 - 198.0};
        if (objectMetrics(*a, p0, &v0, PlaneRect{dev.x - 1, dev.y - 1, dev.x + 1, dev.y + 1}, m) == S_OK) {
            inside = true;
            std::uint32_t total = 0;
            // Points of all parts lie in one list, and partCounts says how many belong to each
            // part, so the counts must add up to its length.
            for (auto c : m.partCounts) total += c;
            EXPECT_EQ(total, m.points.size());
            EXPECT_EQ(m.kind, GeometryKind::Area);
        }
    }
    // Several areas may share the 9.1 depth, and one that holds the point is enough.
    EXPECT_TRUE(inside);
}

TEST_F(PortrayalPick, LegendGivesTheDatasetData)
{
    ChartLegend legend;
    std::string text;
    EXPECT_EQ(legend.datasetName(text), E_FAIL);  // no dataset yet
    EXPECT_EQ(legend.setDataset(nullptr, -122.42, 47.27), E_INVALIDARG);
    GeoDataSetPtr ds;
    ASSERT_EQ(db_->dataset(ObjectId::forDataset("US5WA22M"), ds), S_OK);
    ASSERT_EQ(legend.setDataset(ds, -122.42, 47.27), S_OK);
    EXPECT_EQ(legend.datasetName(text), S_OK);
    EXPECT_EQ(text, "US5WA22M");
    std::uint32_t n = 0;
    EXPECT_EQ(legend.compilationScale(n), S_OK);
    EXPECT_EQ(n, 15000u);
    EXPECT_EQ(legend.editionNumber(n), S_OK);
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(legend.updateNumber(n), S_OK);
    EXPECT_EQ(n, 2u);
    double day = 0;
    EXPECT_EQ(legend.updateDate(day), S_OK);
    // Dates are day numbers counted from 30 December 1899, the zero of OLE automation dates, so 9
    // January 2020 is 43839.
    EXPECT_DOUBLE_EQ(day, double(QDate(1899, 12, 30).daysTo(QDate(2020, 1, 9))));
    EXPECT_EQ(legend.depthUnits(text), S_OK);
    EXPECT_EQ(text, "Metres");
    EXPECT_EQ(legend.horizontalDatum(text), S_OK);
    EXPECT_NE(text.find("WGS"), std::string::npos) << text;
    EXPECT_EQ(legend.soundingDatum(text), S_OK);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(legend.producer(text), S_OK);
    EXPECT_FALSE(text.empty());
    double variation = 0;
    EXPECT_EQ(legend.magneticVariation(variation), S_OK);  // the cell has three MAGVAR points
    EXPECT_GT(variation, 10.0);
    EXPECT_LT(variation, 25.0);
}

TEST_F(PortrayalPick, DisplayGroupsOfTheS52CategoriesAndOwnGroups)
{
    DisplayGroups groups;
    IDisplayGroupPtr base, other, own, again;
    EXPECT_EQ(groups.open("", db_, base), E_INVALIDARG);
    // open returns S_FALSE for a group that already exists and S_OK for one it has just made.
    EXPECT_EQ(groups.open("S52 Base", db_, base), S_FALSE);  // always there
    EXPECT_EQ(groups.open("S52 Other", db_, other), S_FALSE);
    EXPECT_TRUE(base->readOnly());
    EXPECT_EQ(base->setMembers({}), DisplayGroups::E_ACCESSDENIED_);
    EXPECT_EQ(groups.remove("S52 Base", db_), E_INVALIDARG);
    // front() relies on the cell holding at least one object of each of these classes.
    const auto buoy = objectsOf(s57::BOYLAT).front();
    const auto light = objectsOf(s57::LIGHTS).front();
    const auto sounding = objectsOf(s57::SOUNDG).front();
    bool in = false;
    base->contains(*buoy, in);
    EXPECT_TRUE(in);
    base->contains(*light, in);
    EXPECT_FALSE(in);
    base->contains(*sounding, in);
    EXPECT_FALSE(in);
    other->contains(*sounding, in);
    EXPECT_TRUE(in);
    EXPECT_GT(other->members().size(), base->members().size());

    EXPECT_EQ(groups.open("Orvang Current 1", db_, own), S_OK);  // made new
    EXPECT_FALSE(own->readOnly());
    EXPECT_TRUE(own->members().empty());
    EXPECT_EQ(own->beginUpdate(), S_OK);
    EXPECT_EQ(own->setMembers({{std::uint32_t(s57::LIGHTS), kMaskPoint}}), S_OK);
    EXPECT_EQ(own->endUpdate(), S_OK);
    // The first endUpdate closed the update, so a second one has nothing to end and returns
    // S_FALSE.
    EXPECT_EQ(own->endUpdate(), S_FALSE);
    own->contains(*light, in);
    EXPECT_TRUE(in);
    EXPECT_EQ(groups.open("Orvang Current 1", db_, again), S_FALSE);
    // Opening the same name again gives the same object, not a copy, so both handles see the same
    // members.
    EXPECT_EQ(again, own);
    // The group's handle limits a query's objects to its classes.
    SceneDrawer drawer({db_});
    drawer.setDisplayGroup(own->categoryHandle());
    std::vector<GeoObjectPtr> found;
    ASSERT_EQ(drawer.pick(view20k(), QSize(kW, kH), QPoint(396, 198), 3, DisplayParameters{}, found), S_OK);
    // The group takes lights only, and this pixel shows just a depth area, as the open water test
    // finds.
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(own->clear(), S_OK);
    EXPECT_EQ(groups.remove("Orvang Current 1", db_), S_OK);
    EXPECT_EQ(groups.remove("Orvang Current 1", db_), S_FALSE);
}

TEST(PortrayalStyles, DrawStylesAndRefusals)
{
    SymbolizationCatalogue catalogue;
    ISymbolizationPtr s;
    ASSERT_EQ(catalogue.create(TopicId{}, "S52", 3780, 3780, s), S_OK);
    QImage img(100, 100, QImage::Format_RGB32);
    // A QImage made from a size has undefined pixels, so it is filled before the colour probes can
    // mean anything.
    img.fill(Qt::white);
    QPainter p(&img);
    const std::vector<QPointF> box{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
    EXPECT_EQ(s->drawStyled(19, p, box), S_OK);
    EXPECT_EQ(s->drawStyled(20, p, box), S_OK);
    EXPECT_EQ(s->drawStyled(89, p, {{10, 50}, {90, 50}}), S_OK);
    EXPECT_EQ(s->drawStyled(91, p, {{50, 10}, {50, 90}}), S_OK);
    EXPECT_EQ(s->drawStyled(42, p, box), E_INVALIDARG);
    // Style 89 was accepted above with two points, so here it is the single point that is refused.
    EXPECT_EQ(s->drawStyled(89, p, {{1, 1}}), E_INVALIDARG);
    // The painter must let go of the image before the image is handed to a draw context.
    p.end();
    EXPECT_EQ(QColor(img.pixel(3, 97)), tokenColour(kDayBright, Token::NODTA));
    // This pixel is on the style 89 line from x = 10 to 90 and 20 pixels from the vertical style
    // 91 line at x = 50. The probe at (3, 97) above is clear of both.
    EXPECT_EQ(QColor(img.pixel(30, 50)), tokenColour(kDayBright, Token::CHGRD));
    // Drawing without a projection or queries is refused.
    TMapDrawContext ctx;
    ctx.setWholeImage(&img);
    EXPECT_EQ(s->queryDrawExt({}, ctx, DisplayParameters{}), E_INVALIDARG);
    GeoQueryPtr none;
    // A list whose one entry is a null query is refused like the empty list.
    EXPECT_EQ(s->queryDrawExt({none}, ctx, DisplayParameters{}), E_INVALIDARG);
    GeoRendererPtr r;
    ASSERT_EQ(catalogue.renderer(r), S_OK);
    TMapDrawContext empty;
    EXPECT_EQ(r->play(empty, DisplayParameters{}), E_INVALIDARG);
}

}  // namespace
