// What a drawing keeps from one drawing to the next (the chart set's cache of
// objects read and the Mercator northings objects keep): a scene drawn with
// it is the scene drawn without it, pixel for pixel, whatever the view was
// before; and a change of the chart set is drawn at once.
#include "support/chart_fixture.h"

#include "chartengine/chart_database.h"
#include "chartengine/manual_updates.h"
#include "chartengine/portrayal/draw_items.h"
#include "chartengine/portrayal/pixel_mapper.h"
#include "chartengine/portrayal/s57_codes.h"
#include "chartengine/portrayal/scene_drawer.h"

#include <QGuiApplication>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

using namespace chartengine;
using namespace chartengine::testing;

namespace {

constexpr int kW = 1920, kH = 1080;

SceneView viewAt(double lat, double lon, std::uint32_t scale, double rotation = 0)
{
    SceneView v;
    v.centreLat = lat;
    v.centreLon = lon;
    v.scale = scale;
    v.rotation = rotation;
    return v;
}

DisplayParameters params()
{
    DisplayParameters p;
    p.set(param::kSafetyContour, 10);
    p.set(param::kSafetyDepth, 10);
    return p;
}

// A drawer that keeps nothing: a database handle of its own with the object
// cache off, and northings worked out anew for every point.
struct ColdDrawer {
    explicit ColdDrawer(const ChartLibrary& library, const std::string& set)
    {
        EXPECT_EQ(openChartSet(library, set, db), S_OK);
        if (auto* sql = dynamic_cast<ChartSetDatabase*>(db.get())) sql->setObjectCacheLimit(0);
        drawer = std::make_unique<SceneDrawer>(std::vector<GeoDatabasePtr>{db});
        drawer->symbolization()->setKeptNorthings(false);
    }
    QImage draw(const SceneView& view)
    {
        QImage image(kW, kH, QImage::Format_RGB32);
        drawer->draw(view, image, params());
        return image;
    }
    GeoDatabasePtr db;
    std::unique_ptr<SceneDrawer> drawer;
};

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) n += pa[x] != pb[x];
    }
    return n;
}

class PortrayalCache : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "portrayal_cache_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
    }
    static QGuiApplication* app_;
};
QGuiApplication* PortrayalCache::app_ = nullptr;

TEST_F(PortrayalCache, KeptStateDrawsTheScenesOfADrawingThatKeepsNothing)
{
    const ImportedCell& cell = importedCell();
    ASSERT_EQ(cell.result, S_OK);
    auto* sql = dynamic_cast<ChartSetDatabase*>(cell.database.get());
    ASSERT_NE(sql, nullptr);
    ASSERT_GT(sql->objectCacheLimit(), 0u);
    SceneDrawer warm({cell.database});
    ASSERT_TRUE(warm.symbolization()->keptNorthings());
    ColdDrawer cold(cell.library, "Test");

    // One drawer through a run of views (scale, centre and rotation change
    // from each to the next): every scene, first drawn and redrawn, is the
    // scene of the drawer that keeps nothing.
    const SceneView views[] = {viewAt(47.27, -122.42, 20000),       viewAt(47.27, -122.42, 20000, 30),
                               viewAt(47.27, -122.42, 1000),        viewAt(47.30, -122.50, 5000, 45),
                               viewAt(47.27, -122.42, 200000),      viewAt(47.27, -122.42, 3000000),
                               viewAt(47.2705, -122.4213, 20000, 0)};
    for (const SceneView& v : views) {
        SCOPED_TRACE(::testing::Message() << v.scale << " " << v.rotation << " " << v.centreLon);
        const QImage want = cold.draw(v);
        QImage first(kW, kH, QImage::Format_RGB32), again(kW, kH, QImage::Format_RGB32);
        ASSERT_EQ(warm.draw(v, first, params()), S_OK);
        ASSERT_EQ(warm.draw(v, again, params()), S_OK);
        EXPECT_EQ(differingPixels(first, want), 0);
        EXPECT_EQ(differingPixels(again, want), 0);
    }
    // The chart set's cache held the objects read meanwhile.
    EXPECT_GT(sql->cachedObjects(), 1000u);
}

// Pans east and west keep the scale and turn: a drawer draws them from the
// pixel geometries it kept, moved by the pan, and every scene is the scene
// of the drawer that keeps nothing; so is the next one after a pan north
// (another scale factor) and after a zoom.
TEST_F(PortrayalCache, PansDrawTheScenesOfADrawingThatKeepsNothing)
{
    const ImportedCell& cell = importedCell();
    ASSERT_EQ(cell.result, S_OK);
    SceneDrawer warm({cell.database});
    ColdDrawer cold(cell.library, "Test");
    // Degrees of longitude per pixel at 1:20,000 there.
    const double step = 20000 / 3780.0 / (111320.0 * std::cos(47.27 * M_PI / 180.0));
    for (const double rotation : {0.0, 30.0}) {
        const SceneView views[] = {viewAt(47.27, -122.42, 20000, rotation),
                                   viewAt(47.27, -122.42 + 137 * step, 20000, rotation),
                                   viewAt(47.27, -122.42 + 75.5 * step, 20000, rotation),
                                   viewAt(47.27, -122.42 + 75.5 * step, 20000, rotation),
                                   viewAt(47.27 + 90 * step, -122.42, 20000, rotation),
                                   viewAt(47.27 + 90 * step, -122.42 - 400 * step, 20000, rotation),
                                   viewAt(47.27 + 90 * step, -122.42 - 400 * step, 5000, rotation)};
        for (const SceneView& v : views) {
            SCOPED_TRACE(::testing::Message()
                         << v.scale << " " << v.rotation << " " << v.centreLat << " " << v.centreLon);
            QImage got(kW, kH, QImage::Format_RGB32);
            ASSERT_EQ(warm.draw(v, got, params()), S_OK);
            EXPECT_EQ(differingPixels(got, cold.draw(v)), 0);
        }
    }
}

// The safety contour kept from one drawing is not the next one's when the
// mariner's value changes, nor after a pick of the same drawer.
TEST_F(PortrayalCache, KeptSafetyContourFollowsTheMarinersValue)
{
    const ImportedCell& cell = importedCell();
    ASSERT_EQ(cell.result, S_OK);
    SceneDrawer warm({cell.database});
    ColdDrawer cold(cell.library, "Test");
    const SceneView view = viewAt(47.27, -122.42, 20000);
    QImage previous;
    double previousContour = -1;
    for (double contour : {10.0, 5.0, 5.0, 30.0, 10.0}) {
        SCOPED_TRACE(contour);
        DisplayParameters p = params();
        p.set(param::kSafetyContour, contour);
        QImage want(kW, kH, QImage::Format_RGB32), got(kW, kH, QImage::Format_RGB32);
        ASSERT_EQ(cold.drawer->draw(view, want, p), S_OK);
        ASSERT_EQ(warm.draw(view, got, p), S_OK);
        EXPECT_EQ(differingPixels(got, want), 0);
        if (previousContour >= 0 && contour != previousContour) {
            EXPECT_GT(differingPixels(got, previous), 100) << "the contour moved";
        }
        previous = got;
        previousContour = contour;
        std::vector<GeoObjectPtr> picked;
        warm.pick(view, QSize(kW, kH), QPoint(kW / 2, kH / 2), 20, p, picked);
    }
}

// A deep area's safety contour is kept with the shallow areas beside it: pans
// that bring other shallow areas into view (north, south, east and west, in
// a turned view and after a zoom) and changes of the mariner's value between
// them draw the contour of the drawer that keeps nothing.
TEST_F(PortrayalCache, KeptSafetyContourFollowsPansAndTheMarinersValue)
{
    const ImportedCell& cell = importedCell();
    ASSERT_EQ(cell.result, S_OK);
    SceneDrawer warm({cell.database});
    ColdDrawer cold(cell.library, "Test");
    const double step = 20000 / 3780.0 / (111320.0 * std::cos(47.27 * M_PI / 180.0));
    struct Step {
        double east, north;  // pixels panned since the last step
        double contour;
        std::uint32_t scale;
    };
    const Step steps[] = {{0, 0, 10, 20000},    {400, 0, 10, 20000}, {0, 300, 10, 20000},  {-700, 0, 10, 20000},
                          {0, -500, 10, 20000}, {0, 0, 5, 20000},    {350, 250, 5, 20000}, {-350, -250, 30, 20000},
                          {0, 0, 10, 20000},    {900, 0, 10, 20000}, {0, 0, 10, 60000},    {300, 200, 10, 60000},
                          {-600, 0, 5, 60000},  {0, -400, 5, 60000}, {0, 0, 5, 20000}};
    for (const double rotation : {0.0, 30.0}) {
        SceneView view = viewAt(47.27, -122.42, 20000, rotation);
        for (const Step& s : steps) {
            view.scale = s.scale;
            view.centreLon += s.east * step * view.scale / 20000;
            view.centreLat += s.north * step * std::cos(47.27 * M_PI / 180.0) * view.scale / 20000;
            SCOPED_TRACE(::testing::Message() << rotation << " " << s.contour << " " << view.scale << " "
                                              << view.centreLat << " " << view.centreLon);
            DisplayParameters p = params();
            p.set(param::kSafetyContour, s.contour);
            QImage want(kW, kH, QImage::Format_RGB32), got(kW, kH, QImage::Format_RGB32);
            ASSERT_EQ(cold.drawer->draw(view, want, p), S_OK);
            ASSERT_EQ(warm.draw(view, got, p), S_OK);
            EXPECT_EQ(differingPixels(got, want), 0);
        }
    }
}

// The items the rules made are kept for the next drawing of the same scale
// and turn: a drawer taken through redraws, pans and a change of each value
// the rules read draws every scene as the drawer that keeps nothing does,
// and takes the kept items where nothing they were made from changed.
TEST_F(PortrayalCache, KeptRulesDrawTheScenesOfADrawingThatKeepsNothing)
{
    const ImportedCell& cell = importedCell();
    ASSERT_EQ(cell.result, S_OK);
    SceneDrawer warm({cell.database});
    ColdDrawer cold(cell.library, "Test");
    const double step = 20000 / 3780.0 / (111320.0 * std::cos(47.27 * M_PI / 180.0));
    struct Step {
        const char* what;
        double east = 0;                                 // pixels panned east since the last step
        std::function<void(DisplayParameters&)> change;  // the parameters changed since the last step
        int table = -1;                                  // the colour table, when it changes
        bool taken = true;                               // items are taken from the last drawing
        bool shows = true;                               // the picture is not the last one
        std::uint32_t scale = 0;                         // the scale, when it changes
    };
    const Step steps[] = {
        {"first", 0, {}, -1, false, true},
        {"redraw", 0, {}, -1, true, false},
        {"pan east", 137, {}, -1, true, true},
        {"pan west", -61.5, {}, -1, true, true},
        {"redraw after pans", 0, {}, -1, true, false},
        {"safety contour 5 m", 0, [](DisplayParameters& p) { p.set(param::kSafetyContour, 5); }, -1, false, true},
        {"redraw", 0, {}, -1, true, false},
        {"safety depth 20 m", 0, [](DisplayParameters& p) { p.set(param::kSafetyDepth, 20); }, -1, false, true},
        {"standard display", 0, [](DisplayParameters& p) { p.set(param::kDisplayCategory, 1); }, -1, false, true},
        {"pan east", 90, {}, -1, true, true},
        {"display base", 0, [](DisplayParameters& p) { p.set(param::kDisplayCategory, 0); }, -1, false, true},
        {"display other", 0, [](DisplayParameters& p) { p.set(param::kDisplayCategory, 2); }, -1, false, true},
        {"night colours", 0, {}, kNight, true, true},
        {"dusk colours", 0, {}, kDusk, true, true},
        {"day colours", 0, {}, kDayBright, true, true},
        {"two shades", 0, [](DisplayParameters& p) { p.set(param::kTwoShades, 1); }, -1, false, true},
        {"plain boundaries", 0, [](DisplayParameters& p) { p.set(param::kPlainBoundaries, 1); }, -1, false, true},
        {"simplified symbols", 0, [](DisplayParameters& p) { p.set(param::kSimplifiedSymbols, 1); }, -1, false, true},
        {"depth in feet", 0, [](DisplayParameters& p) { p.set(param::kDepthUnits, 1); }, -1, false, true},
        {"no light descriptions", 0, [](DisplayParameters& p) { p.set(param::kLightDescriptions, 0); }, -1, false,
         true},
        {"light descriptions", 0, [](DisplayParameters& p) { p.set(param::kLightDescriptions, 1); }, -1, false, true},
        // No sectored light in this view: the lights' flares are drawn either way.
        {"no light sectors", 0, [](DisplayParameters& p) { p.set(param::kLightSectors, 0); }, -1, false, false},
        {"larger symbols", 0, [](DisplayParameters& p) { p.set(param::kSizeFactor, 1.5); }, -1, false, true},
        {"no texts", 0, [](DisplayParameters& p) { p.set(param::kTextShown, 0); }, -1, false, true},
        {"scale boundaries", 0, [](DisplayParameters& p) { p.set(param::kScaleBoundaries, 1); }, -1, false, true},
        {"redraw", 0, {}, -1, true, false},
        // Soundings whose figures cannot reach the picture are left out: after
        // a pan the rules make a sounding object's items anew.
        {"zoom in", 0, {}, -1, false, true, 5000},
        {"pan east", 137, {}, -1, true, true},
        {"pan west", -300, {}, -1, true, true},
    };
    DisplayParameters p = params();
    SceneView view = viewAt(47.27, -122.42, 20000);
    QImage last;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.scale) view.scale = s.scale;
        view.centreLon += s.east * step * view.scale / 20000;
        if (s.change) s.change(p);
        if (s.table >= 0) view.colourTable = s.table;
        QImage want(kW, kH, QImage::Format_RGB32), got(kW, kH, QImage::Format_RGB32);
        ASSERT_EQ(cold.drawer->draw(view, want, p), S_OK);
        ASSERT_EQ(warm.draw(view, got, p), S_OK);
        EXPECT_EQ(differingPixels(got, want), 0);
        const auto taken = warm.symbolization()->lastTaken();
        if (s.taken)
            EXPECT_GT(taken.rules, 100u);
        else
            EXPECT_EQ(taken.rules, 0u);
        // A redraw in the same place (also in other colours) takes the last
        // drawing's items whole.
        EXPECT_EQ(taken.whole, s.taken && s.east == 0 && s.scale == 0);
        if (!last.isNull()) {
            if (s.shows)
                EXPECT_GT(differingPixels(got, last), 0) << "the change shows";
            else
                EXPECT_EQ(differingPixels(got, last), 0);
        }
        last = got;
    }
}

// Kept items are taken only while everything the rules read is what they
// read when they made them: the object's safety contour, dataset rank and
// category shown, the depth under a danger, the lights at a light's
// position, and (for soundings, which leave out those off the picture)
// where the picture lies.  Each change makes the rules run again, and the
// items are those of rules run without anything kept.
TEST_F(PortrayalCache, KeptRulesAreTakenOnlyWhileWhatTheRulesReadIsTheSame)
{
    const ImportedCell& cell = importedCell();
    ASSERT_EQ(cell.result, S_OK);
    SceneDrawer drawer({cell.database});
    const SceneView view = viewAt(47.27, -122.42, 5000);
    SceneView panned = view;
    panned.centreLon += 0.003;
    MercatorProjection projection, pannedProjection;
    MapViewport viewport, pannedViewport;
    drawer.setUp(view, QSize(kW, kH), projection, viewport);
    drawer.setUp(panned, QSize(kW, kH), pannedProjection, pannedViewport);
    const QPoint origin((kW + 1) / 2, kH / 2);
    const PixelMapper here(projection, &viewport, origin), there(pannedProjection, &pannedViewport, origin);

    // The objects of the view: a danger whose judgement reads the depth
    // around it, a light, a sounding object.
    GeoQueryPtr q;
    ASSERT_EQ(cell.database->newQuery(q), S_OK);
    const GeoPoint centre = core::geoPointFromDegrees(view.centreLat, view.centreLon);
    q->setArea(GeoRect{{centre.lon - 500000, centre.lat - 300000}, {centre.lon + 500000, centre.lat + 300000}},
               view.scale);
    ASSERT_EQ(q->run(), S_OK);
    std::vector<GeoObjectPtr> dangers, lights, soundings;
    auto e = q->objects();
    for (GeoObjectPtr o; e->next(o) == S_OK;) {
        if (!unchanging(*o) || o->geometryKind() == GeometryKind::None) continue;
        const int cls = o->classCode();
        if ((cls == s57::OBSTRN || cls == s57::UWTROC || cls == s57::WRECKS) &&
            o->geometryKind() == GeometryKind::Point)
            dangers.push_back(o);
        else if (cls == s57::LIGHTS && o->geometryKind() == GeometryKind::Point)
            lights.push_back(o);
        else if (cls == s57::SOUNDG)
            soundings.push_back(o);
    }
    ASSERT_GE(lights.size(), 2u);

    DisplayParameters p = params();
    double around = 50;
    std::vector<GeoObjectPtr> atLight;
    RuleContext rc;
    rc.params = &p;
    rc.scale = view.scale;
    rc.pixelsPerMm = 3.78;
    rc.safetyContour = 10;
    rc.picture = QRectF(0, 0, kW, kH);
    rc.keep = rc.picture.adjusted(-16, -16, 16, 16);
    rc.mapper = &here;
    rc.toPixels = [&rc](std::span<const GeoPoint> in, std::vector<QPointF>& out) { rc.mapper->map(in, out); };
    rc.depthAt = [&around](const GeoPoint&) { return around; };
    rc.lightsAt = [&atLight](const GeoPoint&) { return &atLight; };
    MappedGeometryCache cache;
    // One drawing of one object: whether its items were taken, and the items.
    auto draw = [&](const GeoObjectPtr& o, std::vector<DrawItem>& items) {
        items.clear();
        rc.mappedCache = &cache;
        cache.begin(*rc.mapper, centre);
        cache.beginRules(rc);
        const bool taken = cache.takeRules(o, rc, items);
        if (!taken) {
            RuleReads reads;
            rc.reads = &reads;
            portrayObject(o, rc, items);
            rc.reads = nullptr;
            cache.keepRules(o, rc, reads, items);
        }
        cache.end();
        rc.mappedCache = nullptr;
        return taken;
    };
    auto fresh = [&](const GeoObjectPtr& o) {
        std::vector<DrawItem> items;
        portrayObject(o, rc, items);
        return items;
    };
    auto sameItems = [](const std::vector<DrawItem>& a, const std::vector<DrawItem>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].kind != b[i].kind || a[i].symbol != b[i].symbol || a[i].text != b[i].text ||
                a[i].category != b[i].category || a[i].datasetRank != b[i].datasetRank || a[i].colour != b[i].colour ||
                std::abs(a[i].at.x() - b[i].at.x()) > 1e-6 || std::abs(a[i].at.y() - b[i].at.y()) > 1e-6 ||
                a[i].object != b[i].object)
                return false;
        return true;
    };

    // A danger whose judgement reads the depth around it.
    GeoObjectPtr danger;
    for (const auto& o : dangers) {
        RuleReads reads;
        rc.reads = &reads;
        fresh(o);
        rc.reads = nullptr;
        if (!reads.depths.empty()) danger = o;
    }
    ASSERT_TRUE(danger) << "no danger judged by the depth around it";
    // A sounding object drawn at this scale.
    GeoObjectPtr sounding;
    for (const auto& o : soundings)
        if (!sounding && !fresh(o).empty()) sounding = o;
    ASSERT_TRUE(sounding) << "no soundings drawn";
    atLight = {lights[0]};

    struct Case {
        const char* what;
        GeoObjectPtr object;
        std::function<void()> change, undo;
    };
    const Case cases[] = {
        {"the object's safety contour", danger, [&] { rc.safetyContour = 5; }, [&] { rc.safetyContour = 10; }},
        {"the dataset's rank", danger, [&] { rc.datasetRank = 1; }, [&] { rc.datasetRank = 0; }},
        {"the category shown", lights[0], [&] { rc.shownCategory = 1; }, [&] { rc.shownCategory = 2; }},
        {"the depth around", danger, [&] { around = 1; }, [&] { around = 50; }},
        {"the lights at the position", lights[0],
         [&] {
             atLight = {lights[0], lights[1]};
         },
         [&] { atLight = {lights[0]}; }},
        {"the safety contour parameter", danger, [&] { p.set(param::kSafetyContour, 5); },
         [&] { p.set(param::kSafetyContour, 10); }},
        {"where the picture lies (soundings)", sounding, [&] { rc.mapper = &there; }, [&] { rc.mapper = &here; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DrawItem> items;
        draw(c.object, items);
        ASSERT_TRUE(draw(c.object, items)) << "the same drawing again takes the kept items";
        EXPECT_TRUE(sameItems(items, fresh(c.object)));
        const auto before = items;
        c.change();
        EXPECT_FALSE(draw(c.object, items));
        EXPECT_TRUE(sameItems(items, fresh(c.object)));
        EXPECT_TRUE(draw(c.object, items)) << "kept as made under the change";
        c.undo();
        EXPECT_FALSE(draw(c.object, items));
        EXPECT_TRUE(sameItems(items, before));
    }
}

TEST_F(PortrayalCache, AChangedChartSetIsDrawnAtOnce)
{
    const ImportedCell& cell = importedCell();
    ASSERT_EQ(cell.result, S_OK);
    // A chart set of this test's own, so that the change reaches no other test.
    ASSERT_EQ(cell.library.create("Changed"), S_OK);
    {
        CatalogueManager m(cell.library);
        RecordingEvents events;
        m.setEvents(&events);
        m.setTargetDatabase("Changed");
        ASSERT_EQ(m.import(cellFile()), S_OK) << events.errors();
    }
    GeoDatabasePtr db;
    ASSERT_EQ(openChartSet(cell.library, "Changed", db), S_OK);
    SceneDrawer warm({db});
    const SceneView view = viewAt(47.27, -122.42, 20000);
    QImage before(kW, kH, QImage::Format_RGB32);
    ASSERT_EQ(warm.draw(view, before, params()), S_OK);
    ASSERT_EQ(warm.draw(view, before, params()), S_OK);

    // The largest depth area of water around the view's centre becomes a
    // drying one: the same object (the same row), other attributes.
    GeoQueryPtr q;
    ASSERT_EQ(db->newQuery(q), S_OK);
    const GeoPoint centre = core::geoPointFromDegrees(view.centreLat, view.centreLon);
    q->setArea(GeoRect{centre, centre}, view.scale);
    ASSERT_EQ(q->run(), S_OK);
    GeoObjectPtr area;
    auto e = q->objects();
    for (GeoObjectPtr o; e->next(o) == S_OK;)
        if (o->classCode() == s57::DEPARE && s57::number(*o, s57::DRVAL1) >= 0 &&
            (!area || o->geometry().points.size() > area->geometry().points.size()))
            area = o;
    ASSERT_TRUE(area) << "no depth area around the centre";
    ManualUpdatePtr mu;
    ASSERT_EQ(attachManualUpdates(cell.library, "Changed", mu), S_OK);
    AttributeList attrs = area->attributes();
    for (auto& a : attrs) {
        if (a.code == s57::DRVAL1) a.value = -2.0;
        if (a.code == s57::DRVAL2) a.value = 0.0;
    }
    ObjectId out;
    ASSERT_EQ(mu->applyObject(nullptr, area->id(), UpdateKind::ModifyAttributes, area->classCode(), attrs,
                              GeometryKind::None, nullptr, out),
              S_OK);
    ASSERT_EQ(mu->commit(nullptr), S_OK);

    QImage after(kW, kH, QImage::Format_RGB32);
    ASSERT_EQ(warm.draw(view, after, params()), S_OK);
    ColdDrawer cold(cell.library, "Changed");
    EXPECT_EQ(differingPixels(after, cold.draw(view)), 0);
    EXPECT_GT(differingPixels(after, before), 10000) << "the change shows";
}

}  // namespace
