// The chart manager on the real engine: chart sets in a program folder, the
// registry written by the engine's install step, US5WA22M and the demo cell.
#include "chart/map_manager.h"

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/s57_import.h"

#include "chart/support/chart_workspace.h"
#include "tools/demochart/harbour.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

using namespace chart;

TEST(MapManagerRealEngine, OpensTheChartSetsAndHandsThemToAView)
{
    // "Harbour" holds US5WA22M and the demo cell; "Demo" the demo cell alone.
    chart_test::ChartWorkspace workspace("Harbour");
    ASSERT_EQ(workspace.importCells("Harbour", {chart_test::referenceCell(), workspace.demoCell}), "");
    ASSERT_EQ(workspace.importCells("Demo", {workspace.demoCell}), "");
    auto& registry = workspace.registry;
    auto& folder = workspace.folder;

    EngineServices engine(registry, folder);
    std::vector<std::string> log;  // outlives the manager, which logs when it ends
    MapManager manager(engine);
    manager.setLogCallback([&](std::int32_t, std::int32_t, std::int32_t, std::int32_t, const std::string& text) {
        log.push_back(text);
        return 0;
    });
    // The default chart set comes from the registry.
    ASSERT_EQ(manager.Init(""), 1);
    EXPECT_EQ(manager.GetDatabaseNames(), "Harbour;");
    EXPECT_EQ(manager.GetChartSetCount(), 2);
    ASSERT_EQ(manager.AddBase("Demo"), 1);
    EXPECT_EQ(manager.AddBase(""), 0);
    EXPECT_EQ(manager.GetDatabaseNames(), "Harbour;Demo;");
    ASSERT_EQ(manager.symbolizations().size(), 2u);

    GeoDatabasePtr harbour;
    ASSERT_EQ(manager.GetDatabase("", &harbour), S_OK);
    std::vector<std::string> cells;
    for (const auto& key : harbour->datasetKeys()) cells.push_back(key.datasetName());
    EXPECT_EQ(cells, (std::vector<std::string>{"US5WA22M", demochart::kCellName}));

    MapView view;
    ASSERT_EQ(view.Init(27), 1);
    ASSERT_EQ(manager.AddView(&view, nullptr), 1);
    const auto dbs = view.databases();
    ASSERT_EQ(dbs.size(), 2u);
    EXPECT_EQ(dbs[0].name, "Demo");
    EXPECT_EQ(dbs[1].name, "Harbour");
    EXPECT_TRUE(view.renderer());
    ASSERT_TRUE(view.palette());
    EXPECT_GT(view.palette()->colours.size(), 20u);

    // The view's display category takes the standard classes of a real
    // query: the base category shows depth areas, not lights.
    ASSERT_EQ(manager.PutDisplay(&view, 0, ""), S_OK);
    bool depare = false, lights = false;
    GeoQueryPtr q;
    ASSERT_EQ(harbour->newQuery(q), S_OK);
    q->setArea(GeoRect{core::geoPointFromDegrees(47.2, -122.6), core::geoPointFromDegrees(47.4, -122.3)}, 20000);
    ASSERT_EQ(q->run(), S_OK);
    auto e = q->objects();
    const auto group = view.displayGroup();
    ASSERT_TRUE(group);
    for (GeoObjectPtr o; e->next(o) == S_OK;) {
        bool in = false;
        group->contains(*o, in);
        if (in && o->classCode() == 42) depare = true;
        if (in && o->classCode() == 75) lights = true;
    }
    EXPECT_TRUE(depare);
    EXPECT_FALSE(lights);

    // A view centred on a buoy of US5WA22M finds it at the window's centre,
    // and another buoy where an independent projection puts it.
    view.SetClientSize(QSize(1000, 800));
    std::vector<GeoObjectPtr> buoys;
    GeoQueryPtr all;
    ASSERT_EQ(harbour->newQuery(all), S_OK);
    all->setDatasets({ObjectId::forDataset("US5WA22M")});
    ASSERT_EQ(all->run(), S_OK);
    auto every = all->objects();
    for (GeoObjectPtr o; every->next(o) == S_OK;)
        if (o->classCode() == 17 && o->geometryKind() == GeometryKind::Point) buoys.push_back(o);
    ASSERT_GE(buoys.size(), 2u);
    const GeoPoint first = buoys[0]->geometry().points.front();
    const GeoPoint second = buoys[1]->geometry().points.front();
    ASSERT_EQ(view.SetView(12000, first.lon, first.lat, 30, 0), S_OK);
    QPointF at;
    ASSERT_TRUE(view.GeoToScreen(first, at));
    EXPECT_NEAR(at.x(), 500, 0.01);
    EXPECT_NEAR(at.y(), 400, 0.01);
    MercatorProjection projection;
    projection.putState(view.Projection);
    MapViewport viewport;
    viewport.putState({30, 1000, 800});
    PlanePoint plane;
    projection.geoToPlane(second, plane);
    DevicePoint device;
    viewport.planeToDevice(plane, device);
    const PlanePoint expected = deviceToClient(device, 1000, 800);
    ASSERT_TRUE(view.GeoToScreen(second, at));
    EXPECT_NEAR(at.x(), expected.x, 1e-6);
    EXPECT_NEAR(at.y(), expected.y, 1e-6);
    GeoPoint back;
    ASSERT_TRUE(view.ScreenToGeo(at, back));
    EXPECT_LE(std::abs(back.lat - second.lat), 1);
    EXPECT_LE(std::abs(back.lon - second.lon), 1);

    // The view drawn by night differs from the same view by day.
    int argc = 1;
    char name[] = "real_engine_test";
    char* argv[] = {name};
    QGuiApplication app(argc, argv);  // texts need the font database
    QImage images[2];
    for (int scheme : {0, 2}) {
        ASSERT_TRUE(view.SetColorScheme(scheme));
        SceneDrawer drawer({harbour});
        QImage& image = images[scheme / 2];
        image = QImage(view.ClientSize, QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(drawer.draw(view.sceneView(), image, DisplayParameters{}), S_OK);
    }
    EXPECT_NE(images[0], images[1]);
    auto meanLightness = [](const QImage& image) {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < image.height(); y += 20)
            for (int x = 0; x < image.width(); x += 20, ++n) sum += image.pixelColor(x, y).lightness();
        return sum / n;
    };
    EXPECT_GT(meanLightness(images[0]), 3 * meanLightness(images[1]));
    images[0].save(QString(VOLDRA_BINARY_DIR) + "/chart_view_day.png");
    images[1].save(QString(VOLDRA_BINARY_DIR) + "/chart_view_night.png");

    EXPECT_EQ(manager.RemoveView(27), 1);
    manager.UnInit();
    EXPECT_EQ(log.back(), "<MapManager::UnInit> Completed");
}
