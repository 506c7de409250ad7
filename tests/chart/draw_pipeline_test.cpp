// The chart view's drawing pipeline on the real engine and US5WA22M: the
// draw thread and the scene hand-over, the query cache's scroll, picking,
// scale levels, the legend and light sectors.
#include "chart/map_manager.h"

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/portrayal/scene_drawer.h"
#include "chartengine/portrayal/symbolization.h"
#include "chartengine/query_base.h"
#include "chartengine/s57_import.h"

#include "chart/support/chart_workspace.h"
#include "core/colour_contrast.h"
#include "tools/demochart/approach.h"
#include "tools/demochart/cell_writer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <set>

using namespace chart;

namespace {

[[maybe_unused]] auto* const kAppEnvironment = chart_test::addGuiApplicationEnvironment();

// One program folder with the chart set "Harbour" (US5WA22M and the demo
// cell), shared by the tests of this program.
chart_test::ChartWorkspace& workspace()
{
    static chart_test::ChartWorkspace w("Harbour");
    static const std::string imported = w.importCells("Harbour", {chart_test::referenceCell(), w.demoCell});
    chart_test::abortOnFailure(imported);
    return w;
}

// A view of the harbour attached to a manager on the real engine.
struct HarbourView {
    chart_test::OwnerCodes codes;  // outlives the view, which logs when it ends
    EngineServices engine{workspace().registry, workspace().folder};
    MapManager manager{engine};
    MapView view;
    explicit HarbourView(QSize size = QSize(1000, 700), bool boundaries = false, bool northArrow = false)
    {
        manager.Init("");
        view.OwnerCallback = codes.callback();
        view.Init(27);
        view.SetClientSize(size);
        TMapViewInitialValues values;
        values.centreLat = core::deg2nrm(47.272);
        values.centreLon = core::deg2nrm(-122.425);
        values.scale = 10000;
        values.BoundariesB = boundaries ? 1 : 0;
        values.BoundariesA = 0;
        values.NorthArrow = northArrow ? 1 : 0;
        manager.AddView(&view, &values);
        // The symbol size of chartrender (the manager's symbolizations are
        // made again for it).
        manager.SetSymbolSize(3780, 3780);
    }
    ~HarbourView() { manager.RemoveView(27); }
};

int differingPixels(const QImage& a, const QImage& b, QImage* diff = nullptr)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size()) return -1;
    if (diff) *diff = QImage(x.size(), QImage::Format_RGB32);
    int n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const bool same = p[col] == q[col];
            if (!same) ++n;
            if (diff) diff->setPixel(col, row, same ? qRgb(255, 255, 255) : qRgb(255, 0, 0));
        }
    }
    return n;
}

// Runs the main thread's events until the condition holds (or 10 s).
template <class F>
bool waitFor(F condition, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void save(const QImage& image, const char* name) { image.save(QString(VOLDRA_BINARY_DIR) + "/" + name); }

}  // namespace

TEST(DrawPipeline, AWholeViewEqualsTheEnginesOwnDrawingAndIsReportedOnce)
{
    HarbourView h;
    ASSERT_TRUE(h.view.backgroundDrawRunning());
    QSignalSpy published(&h.view.notifier(), &MapViewSignals::scenePublished);
    ASSERT_TRUE(h.view.WaitForScene(20000));
    SceneState state;
    const QImage scene = h.view.frontScene(&state);
    ASSERT_FALSE(scene.isNull());
    EXPECT_EQ(scene.size(), QSize(1000, 700));
    EXPECT_EQ(state, h.view.currentSceneState());
    // The owner heard of it once, and the signal carried it. The draw
    // thread emits the signal (the spy records it at once) before it calls
    // the owner: wait for both.
    ASSERT_TRUE(waitFor([&] { return published.count() >= 1 && h.codes.count(1) >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(h.codes.count(1), 1);
    EXPECT_EQ(published.first().at(0).value<QImage>(), scene);

    // The engine's own scene drawer (what chartrender draws) for the same
    // centre, scale, rotation and scheme.
    GeoDatabasePtr db;
    ASSERT_EQ(h.manager.GetDatabase("", &db), S_OK);
    SceneDrawer drawer({db});
    drawer.setDisplayGroup(h.view.DisplayGroupHandle);
    QImage reference(scene.size(), QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(drawer.draw(h.view.sceneView(), reference, h.view.engineDisplayParameters()), S_OK);
    QImage diff;
    const int n = differingPixels(scene, reference, &diff);
    save(scene, "pipeline_scene.png");
    save(reference, "pipeline_reference.png");
    save(diff, "pipeline_diff.png");
    EXPECT_LT(n, scene.width() * scene.height() / 100) << n << " pixels differ";
}

TEST(DrawPipeline, APanScrollsTheSceneAndDrawsOnlyTheUncoveredStrip)
{
    HarbourView h;
    ASSERT_TRUE(h.view.WaitForScene(20000));
    ASSERT_EQ(h.view.drawStats().kind, MapView::DrawKind::Full);

    // 100 pixels to the east: the picture moves 100 pixels to the left.
    ASSERT_TRUE(h.view.CenterOnPoint(QPointF(500 + 100, 350)));
    ASSERT_TRUE(h.view.WaitForScene(20000));
    const auto stats = h.view.drawStats();
    EXPECT_EQ(stats.kind, MapView::DrawKind::Scrolled);
    EXPECT_EQ(stats.redrawn, QRect(900, 0, 100, 700));
    const QImage scrolled = h.view.frontScene();

    // The same view drawn whole.
    h.view.ReuseScenes = false;
    h.view.Refresh();
    ASSERT_TRUE(h.view.WaitForScene(20000));
    EXPECT_EQ(h.view.drawStats().kind, MapView::DrawKind::Full);
    const QImage whole = h.view.frontScene();
    QImage diff;
    const int n = differingPixels(scrolled, whole, &diff);
    save(scrolled, "pipeline_scrolled.png");
    save(diff, "pipeline_scrolled_diff.png");
    EXPECT_LT(n, scrolled.width() * scrolled.height() / 200) << n << " pixels differ";

    // A zoom changes every pixel: drawn whole.
    h.view.ReuseScenes = true;
    ASSERT_TRUE(h.view.SetScale(8000, 0));
    ASSERT_TRUE(h.view.WaitForScene(20000));
    EXPECT_EQ(h.view.drawStats().kind, MapView::DrawKind::Full);
}

// Pans by fractions of pixels go on scrolling: each picture is moved by the
// whole pixels nearest to where the last one's centre now lies and drawn
// about the point its middle pixel then shows, so that its new parts join
// the moved ones.  Pans east, north and slanting by 10.3, 7.6 and 6.45 x 4.2
// pixels a step, and slanting in a view turned 30 degrees, scroll (all but
// the few where the half pixel the picture may lie off the view would be
// passed, a pan north changing the scale a little) and end within the
// pixels a picture drawn whole there has.
TEST(DrawPipeline, PansByFractionsOfPixelsGoOnScrolling)
{
    HarbourView h;
    ASSERT_TRUE(h.view.WaitForScene(20000));
    struct Pan {
        QPointF step;
        double rotation;
    };
    for (const Pan pan : {Pan{QPointF(10.3, 0), 0}, Pan{QPointF(0, -7.6), 0}, Pan{QPointF(-6.45, 4.2), 0},
                          Pan{QPointF(8.7, -5.35), 30}}) {
        const QPointF step = pan.step;
        SCOPED_TRACE(testing::Message() << "steps of " << step.x() << ", " << step.y() << " turned " << pan.rotation);
        if (pan.rotation != 0) {
            GeoPoint at;
            ASSERT_TRUE(h.view.FrontScenePixelToGeo(QPointF(500, 350), at));
            ASSERT_EQ(h.view.SetView(10000, at.lon, at.lat, pan.rotation, 0), S_OK);
            ASSERT_TRUE(h.view.WaitForScene(20000));
        }
        int scrolled = 0;
        for (int i = 0; i < 12; ++i) {
            ASSERT_TRUE(h.view.CenterOnPoint(QPointF(500, 350) + step));
            ASSERT_TRUE(h.view.WaitForScene(20000));
            scrolled += h.view.drawStats().kind == MapView::DrawKind::Scrolled ? 1 : 0;
        }
        EXPECT_GE(scrolled, 10);
        const QImage moved = h.view.frontScene();
        // The same picture drawn whole about the point its middle pixel shows.
        GeoPoint middle;
        ASSERT_TRUE(h.view.FrontScenePixelToGeo(QPointF(500, 350), middle));
        h.view.ReuseScenes = false;
        ASSERT_EQ(h.view.SetView(10000, middle.lon, middle.lat, pan.rotation, 0), S_OK);
        ASSERT_TRUE(h.view.WaitForScene(20000));
        h.view.ReuseScenes = true;
        const QImage whole = h.view.frontScene();
        QImage diff;
        const int n = differingPixels(moved, whole, &diff);
        save(diff, "pipeline_fraction_pans_diff.png");
        EXPECT_LT(n, moved.width() * moved.height() / 200) << n << " pixels differ";
    }
}

TEST(DrawPipeline, AStoppedViewStopsItsQueries)
{
    HarbourView h;
    ASSERT_TRUE(h.view.WaitForScene(20000));
    GeoDatabasePtr db;
    ASSERT_EQ(h.manager.GetDatabase("", &db), S_OK);
    GeoRect visible;
    ASSERT_TRUE(h.view.GetVisibleGeoRect(visible));
    // While the view stops, its filter answers "stop" and a query ends.
    h.view.DrawStopping = true;
    GeoQueryPtr q;
    ASSERT_EQ(db->newQuery(q), S_OK);
    EXPECT_EQ(h.view.PrepareQuery(q, visible, 8333, 10000, 0xFFFFFFFFu, 0, 0, false), E_ABORT);
    h.view.DrawStopping = false;
    ASSERT_EQ(db->newQuery(q), S_OK);
    EXPECT_EQ(h.view.PrepareQuery(q, visible, 8333, 10000, 0xFFFFFFFFu, 0, 0, false), S_OK);

    // Stopping while the thread draws ends it at once: well within the time
    // a whole drawing of such a picture takes on this machine as it runs now
    // (a loaded machine, or the sanitizers, draw many times slower), and
    // within 5 s whatever the drawing took (the load may rise between the
    // two: under the sanitizers on two loaded processors a stop has taken
    // 2.1 s).
    ASSERT_TRUE(h.view.SetScale(9700, 0));
    ASSERT_TRUE(h.view.WaitForScene(20000));
    const double whole = h.view.drawStats().ms;
    for (int i = 0; i < 5; ++i) {
        h.view.SetScale(9000 + i * 100, 0);
        QElapsedTimer t;
        t.start();
        if (i == 4) {
            EXPECT_TRUE(h.view.StopBackgroundDraw());
            EXPECT_LT(t.elapsed(), std::max(5000.0, whole / 2)) << "a whole drawing took " << whole << " ms";
        }
    }
    EXPECT_FALSE(h.view.backgroundDrawRunning());
}

// The view's drawing queries leave out the objects below their minimum
// scale at the drawn scale (not the snapped query scale: at 1:20,000 the
// query asks for the 1:15,000 cell's scale).  The picture is the same pixel
// for pixel, and a small-scale view reads far fewer objects.
TEST(DrawPipeline, DrawingQueriesLeaveOutObjectsBelowTheirMinimumScale)
{
    HarbourView h(QSize(960, 540));
    ASSERT_TRUE(h.view.WaitForScene(20000));
    const auto drawnObjects = [&] {
        GeoRendererPtr renderer;
        if (h.view.GetObject(17, &renderer) != S_OK) return std::size_t{0};
        const auto real = std::dynamic_pointer_cast<GeoRenderer>(renderer);
        return real ? real->lastTiming().objects : std::size_t{0};
    };
    const auto drawAt = [&](std::uint32_t scale, bool filter) {
        h.view.MinimumScaleFilter = filter;
        h.view.ReuseScenes = false;
        h.view.SetScale(scale, 0);
        h.view.Refresh();
        EXPECT_TRUE(h.view.WaitForScene(20000));
        return h.view.frontScene().convertToFormat(QImage::Format_RGB32);
    };
    for (const std::uint32_t scale : {20000u, 60000u, 200000u}) {
        const QImage filtered = drawAt(scale, true);
        const std::size_t some = drawnObjects();
        const QImage plain = drawAt(scale, false);
        const std::size_t every = drawnObjects();
        EXPECT_TRUE(filtered == plain) << "1:" << scale << ", " << differingPixels(filtered, plain) << " pixels";
        EXPECT_LE(some, every) << "1:" << scale;
        if (scale == 200000) {
            save(filtered, "pipeline_minimum_scale.png");
            EXPECT_LT(some * 10, every * 8) << "1:" << scale;
        }
    }

    // The query the view sets up for a drawing: with a drawn scale it holds
    // exactly the objects shown at that scale (and those other objects'
    // drawing reads); without one, every object.
    GeoDatabasePtr db;
    ASSERT_EQ(h.manager.GetDatabase("", &db), S_OK);
    const GeoRect area{core::geoPointFromDegrees(47.0, -123.0), core::geoPointFromDegrees(48.0, -122.0)};
    const auto read = [&](std::uint32_t drawnScale) {
        std::vector<GeoObjectPtr> out;
        GeoQueryPtr q;
        if (db->newQuery(q) != S_OK) return out;
        EXPECT_EQ(h.view.PrepareQuery(q, area, 15000, 20000, 0xFFFFFFFFu, 0, 0, false, drawnScale), S_OK);
        if (!q) return out;
        auto e = q->objects();
        for (GeoObjectPtr o; e && e->next(o) == S_OK;) out.push_back(o);
        return out;
    };
    const auto every = read(0), some = read(20000);
    std::size_t expected = 0;
    for (const auto& o : every)
        if (!belowMinimumScale(minimumScaleOf(*o), 20000) || keptByMinimumScaleFilter(o->classCode())) ++expected;
    EXPECT_LT(expected, every.size()) << "some objects of the cell lie below their minimum scale at 1:20,000";
    EXPECT_EQ(some.size(), expected);
    for (const auto& o : some)
        EXPECT_TRUE(!belowMinimumScale(minimumScaleOf(*o), 20000) || keptByMinimumScaleFilter(o->classCode()));
}

namespace {

// Every object of US5WA22M.
std::vector<GeoObjectPtr> cellObjects(MapManager& manager)
{
    GeoDatabasePtr db;
    manager.GetDatabase("", &db);
    GeoQueryPtr q;
    db->newQuery(q);
    q->setDatasets({ObjectId::forDataset("US5WA22M")});
    q->run();
    std::vector<GeoObjectPtr> out;
    auto e = q->objects();
    for (GeoObjectPtr o; e->next(o) == S_OK;) out.push_back(o);
    return out;
}

std::int32_t classOf(MapManager& manager, const ObjectId& id)
{
    GeoDatabasePtr db;
    manager.GetDatabase("", &db);
    GeoObjectPtr o;
    return db->object(id, o) == S_OK && o ? o->classCode() : -1;
}

}  // namespace

TEST(ChartAids, PickingListsTheBuoyFirstAndTheDepthAreaInOpenWater)
{
    HarbourView h;
    ASSERT_TRUE(h.view.WaitForScene(20000));
    const auto objects = cellObjects(h.manager);
    // A buoy (classes 14 to 19).
    GeoObjectPtr buoy;
    for (const auto& o : objects) {
        if (o->classCode() < 14 || o->classCode() > 19 || o->geometryKind() != GeometryKind::Point) continue;
        buoy = o;
        break;
    }
    ASSERT_TRUE(buoy);
    const GeoPoint at = buoy->geometry().points.front();
    ASSERT_EQ(h.view.SetView(10000, at.lon, at.lat, 0, 0), S_OK);
    ASSERT_TRUE(h.view.WaitForScene(20000));
    std::vector<MapObjectRecord> picked;
    ASSERT_TRUE(h.view.PickObjects(at, 10, picked));
    EXPECT_EQ(picked.front().id, buoy->id());
    EXPECT_TRUE(picked.front().database);
    EXPECT_FALSE(h.view.PickObjects(at, 0, picked));

    // Open water: a point of a depth area at least 40 pixels from every
    // point object and sounding of the view, and on no line.
    GeoPoint water;
    bool found = false;
    for (int y = 60; y < 700 && !found; y += 40) {
        for (int x = 60; x < 1000 && !found; x += 40) {
            GeoPoint g;
            if (!h.view.ScreenToGeo(QPointF(x, y), g)) continue;
            bool near = false;
            for (const auto& o : objects) {
                if (o->geometryKind() != GeometryKind::Point && o->geometryKind() != GeometryKind::PointSet) continue;
                for (const auto& p : o->geometry().points) {
                    QPointF s;
                    if (h.view.GeoToScreen(p, s) && std::hypot(s.x() - x, s.y() - y) < 40) near = true;
                }
                if (near) break;
            }
            if (near) continue;
            if (!h.view.PickObjects(g, 3, picked)) continue;
            if (std::all_of(picked.begin(), picked.end(), [&](const MapObjectRecord& r) {
                    const auto c = classOf(h.manager, r.id);
                    return c == 42 || c == 46 || c == 302 || c == 308 || c == 43;
                })) {
                water = g;
                found = std::any_of(picked.begin(), picked.end(),
                                    [&](const MapObjectRecord& r) { return classOf(h.manager, r.id) == 42; });
            }
        }
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(h.view.PickObjects(water, 3, picked));
    EXPECT_EQ(classOf(h.manager, picked.front().id), 42);  // DEPARE
}

TEST(ChartAids, TheLegendNamesTheCellItsEditionAndScale)
{
    HarbourView h;
    ASSERT_TRUE(h.view.WaitForScene(20000));
    std::vector<TMapLegendData> legend;
    ASSERT_TRUE(h.view.GetLegend(&legend, nullptr));
    ASSERT_FALSE(legend.empty());
    const auto cell = std::find_if(legend.begin(), legend.end(),
                                   [](const TMapLegendData& d) { return d.dataset.find("US5WA22M") == 0; });
    ASSERT_NE(cell, legend.end());
    EXPECT_EQ(cell->editionNumber, 40u);
    EXPECT_EQ(cell->updateNumber, 2u);
    EXPECT_EQ(cell->compilationScale, 15000u);
    EXPECT_EQ(cell->official, 1);
    EXPECT_EQ(cell->drawnHere, 1);
    EXPECT_EQ(cell->depthUnits, "Metres");
    EXPECT_FALSE(cell->coverageObject.isNull());
    EXPECT_EQ(classOf(h.manager, cell->coverageObject), 302);
    // The centre lies in a zone of confidence of the cell (or the engine's
    // own quality text stands).
    EXPECT_FALSE(cell->quality.empty());
    // A key that is no GUID leaves the view where it is.
    EXPECT_EQ(h.view.ShowDatasetInView("Harbour", "not a key"), E_INVALIDARG);
    EXPECT_EQ(h.view.ShowDatasetInView("Harbour", ObjectId::forDataset("US5WA22M").guidText()), S_OK);
    EXPECT_EQ(h.view.Projection.scale, 15000u);
    // Asked to locate the dataset by its id (the chart a notice to mariners
    // corrects): the same, where the view was elsewhere.
    ASSERT_TRUE(h.view.SetScale(90000, 0));
    EXPECT_EQ(h.view.LocateObject("Harbour", ObjectId::forDataset("US5WA22M").guidText()), S_OK);
    EXPECT_EQ(h.view.Projection.scale, 15000u);
}

TEST(ChartAids, ScaleLevelsAndCoverageInAndOutsideTheCell)
{
    HarbourView h;
    ASSERT_TRUE(h.view.WaitForScene(20000));
    const GeoPoint inside = core::geoPointFromDegrees(47.272, -122.425);
    std::vector<TMapViewScaleLevel> levels;
    ASSERT_TRUE(h.view.GetScaleLevels(levels, false, &inside));
    ASSERT_FALSE(levels.empty());
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(),
                            [](const TMapViewScaleLevel& l) { return l.scale == 15000 && l.usable; }));
    EXPECT_TRUE(h.view.IsCoveredAt(&inside));
    EXPECT_EQ(h.view.BestScaleAt(&inside, false), 15000u);
    EXPECT_EQ(h.view.SmallestUsableScale(&inside, false), 15000u);
    // Far outside every cell of the chart set.
    const GeoPoint outside = core::geoPointFromDegrees(10.0, 10.0);
    levels.clear();
    EXPECT_FALSE(h.view.GetScaleLevels(levels, false, &outside));
    EXPECT_TRUE(levels.empty());
    EXPECT_FALSE(h.view.IsCoveredAt(&outside));
    EXPECT_EQ(h.view.BestScaleAt(&outside, false), 0u);
    // The overview scale: none of the base chart sets ("World",
    // "Professional+") is open, so only the second mode finds one, the
    // harbour cell's, and centres the view there.
    ASSERT_EQ(h.view.SetView(200000, outside.lon, outside.lat, 0, 0), S_OK);
    const auto before = h.view.Projection.scale;
    EXPECT_EQ(h.view.ZoomToOverviewScale(1, &inside), 0u);
    EXPECT_EQ(h.view.Projection.scale, before);
    EXPECT_EQ(h.view.ZoomToOverviewScale(2, &outside), 0u);
    EXPECT_EQ(h.view.ZoomToOverviewScale(2, &inside), 15000u);
    EXPECT_EQ(h.view.Projection.scale, 15000u);
    EXPECT_EQ(h.view.Projection.centreLat, inside.lat);
    EXPECT_EQ(h.view.Projection.centreLon, inside.lon);
    // Scale 0 takes the chart's own scale; the largest real the best.
    ASSERT_EQ(h.view.SetView(0, inside.lon, inside.lat, 0, 0), S_OK);
    EXPECT_EQ(h.view.Projection.scale, 15000u);
    ASSERT_EQ(h.view.SetView(std::numeric_limits<double>::max(), inside.lon, inside.lat, 0, 0), S_OK);
    EXPECT_EQ(h.view.Projection.scale, 15000u);
    // Both scale comparisons take the drawn chart's real scale: the view
    // scale times the zoom factor.
    ASSERT_EQ(h.view.SetView(10000, inside.lon, inside.lat, 0, 0), S_OK);
    ASSERT_TRUE(h.view.WaitForScene(20000));
    EXPECT_EQ(h.view.CompareChartScale(&inside), 1);  // 15000 > 10000
    EXPECT_EQ(h.view.CompareDrawnChartScales(), 1);
    ASSERT_TRUE(h.view.SetZoom(2.0, 2.0));  // the chart now appears at 1:20,000
    ASSERT_TRUE(h.view.WaitForScene(20000));
    EXPECT_EQ(h.view.CompareChartScale(&inside), -1);
    EXPECT_EQ(h.view.CompareDrawnChartScales(), -1);
}

TEST(ChartAids, LightSectorsWithTheirBearingsAndColours)
{
    HarbourView h;
    ASSERT_TRUE(h.view.WaitForScene(20000));
    GeoObjectPtr sectorLight;
    for (const auto& o : cellObjects(h.manager))
        if (o->classCode() == 75 && o->hasAttribute(136) && o->hasAttribute(137) &&
            o->geometryKind() == GeometryKind::Point) {
            sectorLight = o;
            break;
        }
    ASSERT_TRUE(sectorLight) << "US5WA22M has a sector light";
    const GeoPoint at = sectorLight->geometry().points.front();
    ASSERT_EQ(h.view.SetView(10000, at.lon, at.lat, 0, 0), S_OK);
    ASSERT_TRUE(h.view.WaitForScene(20000));
    std::vector<TMapLightItem> items;
    std::vector<std::string> names;
    std::vector<GeoPoint> positions;
    ASSERT_TRUE(h.view.GetLights(items, names, positions, 2.0f));
    AttributeValue s1, s2, colour;
    sectorLight->attribute(136, s1);
    sectorLight->attribute(137, s2);
    sectorLight->attribute(75, colour);
    const auto first = static_cast<std::int32_t>(*numericValue(s1) * 10) + 1800;
    const auto expected1 = first > 3600 ? first - 3600 : first;
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&](const TMapLightItem& i) { return i.position == at && i.sector1 == expected1; });
    ASSERT_NE(it, items.end());
    EXPECT_EQ(it->sector2, LightSectorLimit(*numericValue(s2)));
    const auto* codes = std::get_if<std::vector<std::int32_t>>(&colour);
    ASSERT_TRUE(codes);
    EXPECT_EQ(it->colourClass, LightColourClass(codes->back()));
    EXPECT_NEAR(it->x, 500, 1);
    EXPECT_NEAR(it->y, 350, 1);
}

TEST(ChartAids, LightItemsFromTheirAttributes)
{
    EXPECT_EQ(LightSectorLimit(45), 2250);
    EXPECT_EQ(LightSectorLimit(135), 3150);
    EXPECT_EQ(LightSectorLimit(200), 200);
    EXPECT_EQ(LightSectorLimit(350), 1700);
    EXPECT_EQ(LightSectorLimit(9999), 1800);
    struct Case {
        std::int32_t character, group;
        double period;
        std::uint8_t rhythm, pattern;
    } cases[] = {
        {2, 1, 15, 9, 0x10},       {2, 1, 14.9, 7, 0x10},     {2, 1, 2.5, 0, 0x10},     {2, 1, 0.5, 9, 0x10},
        {2, 9999, 5, 9, 0x10},     {2, 2, 5, 3, 0x20},        {4, 9999, 9999, 8, 0x02}, {4, 3, 9999, 6, 0x40},
        {5, 9, 9999, 6, 0x01},     {7, 9999, 20, 5, 0x01},    {8, 9999, 5, 9, 0x02},    {8, 2, 6, 4, 0x04},
        {12, 9999, 9999, 8, 0x20}, {26, 9999, 9999, 6, 0x80}, {1, 9999, 9999, 9, 0x00},
    };
    for (const auto& c : cases) {
        std::uint8_t rhythm = 0, pattern = 0;
        LightRhythm(c.character, c.group, c.period, rhythm, pattern);
        EXPECT_EQ(rhythm, c.rhythm) << c.character << " " << c.group << " " << c.period;
        EXPECT_EQ(pattern, c.pattern) << c.character << " " << c.group << " " << c.period;
    }
    // A light of 25.6 NM or more keeps its range; absent values.
    TMapLightSector far;
    far.range = 28.0;
    far.colour = 3;
    EXPECT_EQ(MakeLightItem(far).rangeTenths, 280);
    EXPECT_EQ(MakeLightItem(far).colourClass, 1);
    const TMapLightItem none = MakeLightItem(TMapLightSector{});
    EXPECT_EQ(none.rangeTenths, 20);
    EXPECT_EQ(none.heightTenths, 30);
    EXPECT_EQ(none.period, 255);
    EXPECT_EQ(none.sector1, 1800);
    EXPECT_EQ(none.colourClass, 0);
}

TEST(ChartAids, TheNorthArrowIsDrawnIntoTheSceneAndTurnsWithTheView)
{
    HarbourView h(QSize(800, 600), true, true);
    const GeoPoint edge = core::geoPointFromDegrees(47.27, -122.475);
    ASSERT_EQ(h.view.SetView(30000, edge.lon, edge.lat, 0, 0), S_OK);
    ASSERT_TRUE(h.view.WaitForScene(20000));
    const QImage scene = h.view.frontScene();
    save(scene, "pipeline_north_arrow.png");
    // The arrow's shaft from (50, 81) up to (50, 19), in the arrow colour:
    // the chart-correction colour's hue, standing out at 3:1 from the
    // chart's areas (the no-data grey among them).
    const QColor arrow = h.view.NorthArrowColour();
    const auto ref = [](const QColor& c) {
        return core::ColourRef(c.red()) | (core::ColourRef(c.green()) << 8) | (core::ColourRef(c.blue()) << 16);
    };
    EXPECT_NEAR(arrow.hue(), h.view.viewColour(13).hue(), 2);
    EXPECT_GE(core::contrastRatio(ref(arrow), ref(h.view.backgroundColour())), 3.0);
    for (int y = 25; y <= 75; y += 10) EXPECT_EQ(scene.pixelColor(50, y).rgb(), arrow.rgb()) << y;
    // Turned by 90 degrees the arrow points to the left (north is left).
    ASSERT_EQ(h.view.SetView(30000, edge.lon, edge.lat, 90, 0), S_OK);
    ASSERT_TRUE(h.view.WaitForScene(20000));
    const QImage turned = h.view.frontScene();
    EXPECT_EQ(turned.pixelColor(30, 50).rgb(), arrow.rgb());
    EXPECT_NE(turned.pixelColor(50, 30).rgb(), arrow.rgb());
}

// Two cells in one picture, each painted under its own drawn region: the
// picture painted in bands by several threads equals the one painted whole.
TEST(DrawPipeline, TwoCellsPaintedInBandsEqualThePicturePaintedWhole)
{
    HarbourView h;
    GeoDatabasePtr db;
    ASSERT_EQ(h.manager.GetDatabase("", &db), S_OK);
    SceneDrawer drawer({db});
    for (const double rotation : {0.0, 37.0}) {
        SceneView v;
        v.centreLat = 47.5;
        v.centreLon = -122.42;
        v.scale = 300000;
        v.rotation = rotation;
        auto scene = std::make_shared<GeoInfo>();
        QImage whole(1600, 1000, QImage::Format_ARGB32_Premultiplied), banded = whole;
        drawer.renderer()->setDrawingThreads(1);
        ASSERT_EQ(drawer.draw(v, whole, h.view.engineDisplayParameters(), scene), S_OK);
        ASSERT_GE(scene->entries().size(), 2u) << "both cells in the picture";
        drawer.renderer()->setDrawingThreads(4);
        ASSERT_EQ(drawer.draw(v, banded, h.view.engineDisplayParameters(), scene), S_OK);
        EXPECT_EQ(differingPixels(whole, banded), 0) << rotation;
    }
}

namespace {

// Writes demochart's crowded approach cell (as heavy to draw as a dense real
// approach cell) and imports it into the workspace's chart set "Crowded":
// the error, or nothing.
std::string importCrowdedCell(chart_test::ChartWorkspace& w)
{
    const std::string folder = w.root.path().toStdString() + "/crowded";
    QDir().mkpath(QString::fromStdString(folder));
    demochart::CellOptions options;
    options.compilationScale = 50000;
    options.intendedUsage = 4;
    std::string error;
    if (!demochart::writeCell(demochart::buildApproach(demochart::crowdedLayout()), folder, options, error))
        return error;
    return w.importCells("Crowded", {folder + "/" + demochart::kCrowdedCellName + ".000"});
}
// The engine and chart manager over that workspace, and its database.
struct CrowdedChart {
    explicit CrowdedChart(chart_test::ChartWorkspace& w) : engine{w.registry, w.folder}, manager{engine}
    {
        manager.Init("");
        if (manager.GetDatabase("", &db) != S_OK) db.reset();
    }
    EngineServices engine;
    MapManager manager;
    GeoDatabasePtr db;
};
// Its safety contour and depth at 10 m, every display category.
DisplayParameters crowdedParameters()
{
    DisplayParameters params;
    params.set(param::kSafetyContour, 10);
    params.set(param::kSafetyDepth, 10);
    params.set(param::kDisplayCategory, 2);
    return params;
}

}  // namespace

// The crowded approach cell of demochart (as heavy to draw as a dense real
// approach cell), whose every depth area, contour and coast meets several
// bands: painted in bands by 2, 4 and 7 threads, each band taking only the
// items and the runs of area edges that reach its rows, the picture is the
// one painted whole, north up and turned, at approach and overview scales;
// so it is with bands cut at equal work (the default), with bands of one
// row, bands far from even and more bands than threads.
TEST(DrawPipeline, TheCrowdedCellPaintedInBandsEqualsThePicturePaintedWhole)
{
    static chart_test::ChartWorkspace w("Crowded");
    ASSERT_EQ(importCrowdedCell(w), "");
    const CrowdedChart chart(w);
    ASSERT_TRUE(chart.db);
    const GeoDatabasePtr& db = chart.db;
    SceneDrawer drawer({db});
    const DisplayParameters params = crowdedParameters();
    for (const auto& [scale, rotation] : {std::pair{200000u, 0.0}, {200000u, 37.0}, {60000u, 30.0}}) {
        SceneView v;
        v.centreLat = 47.25;
        v.centreLon = -123.0;
        v.scale = scale;
        v.rotation = rotation;
        QImage whole(1280, 720, QImage::Format_RGB32);
        drawer.renderer()->setDrawingThreads(1);
        ASSERT_EQ(drawer.draw(v, whole, params), S_OK);
        EXPECT_GT(drawer.lastTiming().play.items, 2000u) << "a crowded picture";
        for (const int threads : {2, 4, 7}) {
            QImage banded(1280, 720, QImage::Format_RGB32);
            drawer.renderer()->setDrawingThreads(threads);
            ASSERT_EQ(drawer.draw(v, banded, params), S_OK);
            EXPECT_EQ(differingPixels(whole, banded), 0)
                << "1:" << scale << " turned " << rotation << ", " << threads << " threads";
        }
        // Bands of one row at the top, the middle and the bottom, one of
        // most of the picture, and several rows of one-row bands, by fewer
        // threads than bands.
        std::vector<int> oneRowBands{0, 1, 2, 3, 359, 360, 361, 718, 719};
        std::vector<int> runOfRows;
        for (int row = 0; row < 720; row += row < 300 || row >= 340 ? 60 : 1) runOfRows.push_back(row);
        for (const auto& [tops, threads] :
             {std::pair{oneRowBands, 2}, {std::vector<int>{0, 700}, 3}, {runOfRows, 4}, {std::vector<int>{0}, 2}}) {
            QImage banded(1280, 720, QImage::Format_RGB32);
            drawer.renderer()->setDrawingThreads(threads);
            drawer.renderer()->setBandTops(tops);
            ASSERT_EQ(drawer.draw(v, banded, params), S_OK);
            drawer.renderer()->setBandTops({});
            EXPECT_EQ(differingPixels(whole, banded), 0)
                << "1:" << scale << " turned " << rotation << ", " << tops.size() << " bands (the last from row "
                << tops.back() << ")"
                << ", " << threads << " threads";
        }
    }
}

// The rules of a new view run on the drawing's threads, each taking runs
// of the crowded cell's objects: a new scale, a turn, a turn by a degree,
// a jump and a pan drawn by 4 or 7 threads (a drawer of their own, so that
// each view is new to it as to the one of one thread) make the picture one
// thread makes, pixel for pixel, and keep for the next view what one
// thread keeps (the pan after them takes the same).
TEST(DrawPipeline, TheRulesOfANewViewSpreadOverTheThreadsMakeThePictureOneThreadMakes)
{
    static chart_test::ChartWorkspace w("Crowded");
    ASSERT_EQ(importCrowdedCell(w), "");
    const CrowdedChart chart(w);
    ASSERT_TRUE(chart.db);
    const GeoDatabasePtr& db = chart.db;
    const DisplayParameters params = crowdedParameters();
    struct Step {
        const char* what;
        std::uint32_t scale;
        double rotation, lat, lon;
        bool newView;
    };
    const Step steps[] = {
        {"first picture", 200000, 0, 47.25, -123.0, true},    {"turned", 200000, 37, 47.25, -123.0, true},
        {"turned a degree", 200000, 38, 47.25, -123.0, true}, {"new scale", 60000, 30, 47.25, -123.0, true},
        {"panned", 60000, 30, 47.262, -123.0, false},         {"jumped", 60000, 30, 47.2, -123.12, false},
    };
    SceneDrawer one({db});
    one.renderer()->setDrawingThreads(1);
    for (const int threads : {4, 7}) {
        SceneDrawer many({db});
        many.renderer()->setDrawingThreads(threads);
        for (const Step& step : steps) {
            SceneView v;
            v.centreLat = step.lat;
            v.centreLon = step.lon;
            v.scale = step.scale;
            v.rotation = step.rotation;
            QImage alone(1280, 720, QImage::Format_RGB32), spread(1280, 720, QImage::Format_RGB32);
            ASSERT_EQ(one.draw(v, alone, params), S_OK);
            ASSERT_EQ(many.draw(v, spread, params), S_OK);
            const auto byOne = one.symbolization()->lastTaken();
            const auto byMany = many.symbolization()->lastTaken();
            EXPECT_EQ(differingPixels(alone, spread), 0) << step.what << ", " << threads << " threads";
            EXPECT_EQ(many.lastTiming().play.items, one.lastTiming().play.items) << step.what;
            EXPECT_EQ(byMany.rules, byOne.rules) << step.what << ": the same taken from the last view";
            EXPECT_EQ(byOne.threads, 1);
            if (step.newView) {
                EXPECT_EQ(byMany.threads, threads) << step.what;
                EXPECT_EQ(byMany.rules, 0u) << step.what;
            }
        }
    }
}

// A view that changes its size (the start-up stages lay the window out
// several times) draws its no-data pattern once and copies it after; each
// size shows the same pattern around the view's centre.
// The window presents a scene until it has painted the next one, so both
// pictures the view swaps between can be held while it draws.  Painting on
// a held one would copy it whole first (a new picture each drawing); the
// view draws into a picture no one holds instead, the same few over a pan,
// and the held ones stay as they were presented.
TEST(DrawPipeline, ScenesTheWindowHoldsAreNeitherDrawnOnNorCopied)
{
    HarbourView h;
    ASSERT_TRUE(h.view.WaitForScene(20000));
    // The scene presented and the one before it.
    std::vector<QImage> held{h.view.frontScene()};
    std::set<qint64> pictures;
    for (int i = 0; i < 12; ++i) {
        std::vector<QImage> shown;
        for (const QImage& p : held) shown.push_back(p.copy());
        // (Scrolls to and fro, and jumps away and back that draw it whole.)
        static constexpr int kSteps[] = {40, -40, 1500, -1500};
        ASSERT_TRUE(h.view.CenterOnPoint(QPointF(500 + kSteps[i % 4], 350)));
        ASSERT_TRUE(h.view.WaitForScene(20000));
        const QImage next = h.view.frontScene();
        for (std::size_t k = 0; k < held.size(); ++k) {
            EXPECT_EQ(differingPixels(held[k], shown[k]), 0) << "step " << i << ": a presented scene changed";
            EXPECT_NE(next.constBits(), held[k].constBits());
        }
        pictures.insert(next.cacheKey() >> 32);
        held.push_back(next);
        if (held.size() > 2) held.erase(held.begin());
    }
    EXPECT_LE(pictures.size(), 5u) << "the view made a picture for each drawing";
    // Drawn into pictures made for it, a scrolled scene is still the scene
    // drawn whole.
    ASSERT_TRUE(h.view.CenterOnPoint(QPointF(540, 350)));
    ASSERT_TRUE(h.view.WaitForScene(20000));
    ASSERT_EQ(h.view.drawStats().kind, MapView::DrawKind::Scrolled);
    const QImage scrolled = h.view.frontScene();
    h.view.ReuseScenes = false;
    h.view.Refresh();
    ASSERT_TRUE(h.view.WaitForScene(20000));
    EXPECT_LT(differingPixels(scrolled, h.view.frontScene()), scrolled.width() * scrolled.height() / 200);
}

TEST(DrawPipeline, TheNoDataPatternIsDrawnOnceWhateverSizesTheViewTakes)
{
    HarbourView h(QSize(1000, 700));
    const GeoPoint nowhere = core::geoPointFromDegrees(10.0, 10.0);
    ASSERT_EQ(h.view.SetView(30000, nowhere.lon, nowhere.lat, 0, 0), S_OK);
    ASSERT_TRUE(h.view.WaitForScene(20000));
    // On a loaded machine a drawing begun before the view's symbol size was
    // set may come first (with its own pattern): what counts is the scene
    // of the view as it is set now, and that no size drawn after it draws
    // the pattern again.
    ASSERT_TRUE(waitFor([&] { return h.view.frontSceneCurrent(); }));
    const int drawings = h.view.BackgroundPatternDrawings();
    EXPECT_GE(drawings, 1);
    const QImage large = h.view.frontScene().convertToFormat(QImage::Format_RGB32);
    for (const QSize size : {QSize(800, 500), QSize(640, 400), QSize(1000, 700)}) {
        h.view.SetClientSize(size);
        ASSERT_TRUE(h.view.WaitForScene(20000));
        ASSERT_TRUE(waitFor([&] { return h.view.frontScene().size() == size; }));
    }
    h.view.SetClientSize(QSize(640, 400));
    ASSERT_TRUE(h.view.WaitForScene(20000));
    ASSERT_TRUE(waitFor([&] { return h.view.frontScene().size() == QSize(640, 400); }));
    const QImage small = h.view.frontScene().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(h.view.BackgroundPatternDrawings(), drawings);
    // The pattern is not one colour (the hatch is there) and the small
    // picture is the large one's middle.
    int hatch = 0;
    for (int x = 0; x < large.width(); ++x) hatch += large.pixel(x, 350) != large.pixel(0, 0) ? 1 : 0;
    EXPECT_GT(hatch, 10) << "no hatch seen";
    const QImage middle = large.copy((1000 - 640) / 2, (700 - 400) / 2, 640, 400);
    EXPECT_EQ(differingPixels(small, middle), 0);
}

TEST(DrawPipeline, TheDrawThreadsObjectsAndDrawingWithoutTheThread)
{
    HarbourView h;
    ASSERT_TRUE(h.view.WaitForScene(20000));
    GeoRendererPtr renderer;
    std::shared_ptr<IGeoProjection> projection;
    std::shared_ptr<IMapViewport> viewport;
    EXPECT_EQ(h.view.GetObject(17, &renderer), S_OK);
    EXPECT_EQ(h.view.GetObject(23, &projection), S_OK);
    EXPECT_EQ(h.view.GetObject(24, &viewport), S_OK);
    EXPECT_NE(renderer, h.view.renderer());  // the thread's own
    // Background drawing off: the objects go, a change asks the owner to
    // repaint (code 0) and the scene is drawn on the calling thread.
    ASSERT_EQ(h.view.SetOption(11, 0), S_OK);
    EXPECT_EQ(h.view.GetObject(17, &renderer), E_NOINTERFACE);
    const int before = h.codes.count(0);
    ASSERT_TRUE(h.view.SetScale(12000, 0));
    EXPECT_EQ(h.codes.count(0), before + 1);
    EXPECT_FALSE(h.view.frontSceneCurrent());
    QImage target(1000, 700, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    EXPECT_TRUE(h.view.Paint(painter));
    EXPECT_TRUE(h.view.frontSceneCurrent());
}
