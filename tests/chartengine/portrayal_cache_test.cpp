// What a drawing keeps from one drawing to the next (the chart set's cache of
// objects read and the Mercator northings objects keep): a scene drawn with
// it is the scene drawn without it, pixel for pixel, whatever the view was
// before; and a change of the chart set is drawn at once.
#include "support/chart_fixture.h"

#include "chartengine/chart_database.h"
#include "chartengine/manual_updates.h"
#include "chartengine/portrayal/s57_codes.h"
#include "chartengine/portrayal/scene_drawer.h"

#include <QGuiApplication>

#include <cmath>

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
