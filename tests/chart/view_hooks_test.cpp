// The hooks of a chart view on the real engine and the demo harbour: the
// radar overlay with its draw-progress sink, the busy cursor, the mariner
// objects drawn into the picture, the picking result as bytes, covered
// margins, the no-data pattern continued across a pan, and the highlight's
// clip from a dataset's areas.
#include "chart/map_manager.h"

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/s57_import.h"

#include "chart/support/chart_workspace.h"
#include "tools/demochart/harbour.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <set>

using namespace chart;

namespace {

[[maybe_unused]] auto* const kAppEnvironment = chart_test::addGuiApplicationEnvironment();

// A program folder with the chart set "Demo": the demo harbour cell.
chart_test::ChartWorkspace& workspace()
{
    static chart_test::ChartWorkspace w("Demo");
    static const std::string imported = w.importCells("Demo", {w.demoCell});
    chart_test::abortOnFailure(imported);
    return w;
}

// The harbour at 1:20,000: the cell's east edge and the open sea beyond it
// (no data) in view.
struct DemoView {
    chart_test::OwnerCodes codes;
    EngineServices engine{workspace().registry, workspace().folder};
    MapManager manager{engine};
    MapView view;
    explicit DemoView(std::int32_t viewId = 27, double lonDeg = -122.385, bool flat = false)
    {
        manager.Init("");
        view.OwnerCallback = codes.callback();
        view.Init(viewId);
        view.SetClientSize(QSize(800, 500));
        TMapViewInitialValues values;
        values.centreLat = core::deg2nrm(47.665);
        values.centreLon = core::deg2nrm(lonDeg);
        values.scale = 20000;
        values.BoundariesB = 0;
        values.BoundariesA = 0;
        values.NorthArrow = 0;
        values.FlatBackground = flat ? 1 : 0;
        manager.AddView(&view, &values);
    }
    ~DemoView() { manager.RemoveView(view.ViewId); }
};

// The front scene as presented: the chart picture with the radar's echoes
// over it.
QImage shown(const MapView& view)
{
    SceneEchoes echoes;
    QImage picture = view.frontScene(nullptr, &echoes).convertToFormat(QImage::Format_RGB32);
    QPainter painter(&picture);
    paintEchoes(painter, echoes);
    return picture;
}

struct FakeRadar final : IMapViewRadar {
    std::atomic<int> renders{0}, paints{0}, pictures{0}, palettes{0};
    std::atomic<bool> busy{false}, deferred{false};
    QSize renderedSize;
    std::recursive_mutex lock;
    bool deferRedraw() override
    {
        if (busy) deferred = true;
        return busy;
    }
    void render(const QImage& picture, const QRect&, const std::vector<QRect>*) override
    {
        renderedSize = picture.size();
        ++renders;
    }
    void paintTo(const QImage&) override { ++paints; }
    // A green square over the front scene: what the view then presents
    // with it.
    int drawEchoes(SceneEchoes& echoes) override
    {
        echoes.layer = QImage(view->frontScene().size(), QImage::Format_ARGB32_Premultiplied);
        echoes.layer.fill(Qt::transparent);
        QPainter p(&echoes.layer);
        p.fillRect(QRect(0, 0, 10, 10), Qt::green);
        echoes.bounds = QRect(0, 0, 10, 10);
        ++pictures;
        return 1;
    }
    MapView* view = nullptr;
    std::recursive_mutex& drawLock() override { return lock; }
    void updatePalette() override { ++palettes; }
};

}  // namespace

TEST(ViewHooks, RadarOverlayPaintsIntoEachSceneAndReportsItself)
{
    DemoView d;
    ASSERT_TRUE(d.view.WaitForScene(20000));
    auto radar = std::make_shared<FakeRadar>();
    radar->view = &d.view;
    d.view.SetRadar(radar);
    EXPECT_EQ(radar->renders.load(), 0);  // the mode is off: never called
    d.view.SetRadarOverlay(true);
    EXPECT_EQ(radar->palettes.load(), 1);

    // Each scene's code 1 follows its hand-over on the draw thread.
    const auto published = static_cast<int>(d.view.scenesPublished());
    for (int i = 0; i < 500 && d.codes.count(1) < published; ++i) QThread::msleep(10);
    const int code1 = d.codes.count(1);
    ASSERT_EQ(code1, published);
    d.view.SetScale(15000, 0);
    ASSERT_TRUE(d.view.WaitForScene(20000));
    EXPECT_TRUE(d.view.drawSinkAttached());
    // The picture half drawn went to the radar once, the published scene too.
    EXPECT_EQ(radar->renders.load(), 1);
    EXPECT_EQ(radar->renderedSize, QSize(800, 500));
    EXPECT_EQ(radar->paints.load(), 1);
    // The radar draw thread reports the scene: the view sent no code 1.
    EXPECT_EQ(d.codes.count(1), code1);
    EXPECT_TRUE(d.view.TakeNewScenePending());
    EXPECT_FALSE(d.view.TakeNewScenePending());
    d.view.RadarRedraw();
    EXPECT_EQ(radar->pictures.load(), 1);
    EXPECT_EQ(QColor(shown(d.view).pixel(5, 5)), QColor(Qt::green));
    // The view's own presenting lays them over the scene too.
    QImage presented(d.view.frontScene().size(), QImage::Format_RGB32);
    {
        QPainter painter(&presented);
        ASSERT_TRUE(d.view.Paint(painter));
    }
    EXPECT_EQ(QColor(presented.pixel(5, 5)), QColor(Qt::green));

    // The overlay canvas is out: the update waits for the radar.
    radar->busy = true;
    const int requests = d.view.redrawRequests();
    d.view.Refresh();
    EXPECT_TRUE(radar->deferred);
    EXPECT_EQ(d.view.redrawRequests(), requests);
    radar->busy = false;

    // Overlay off: the sink goes at the next drawing, code 1 comes back.
    d.view.SetRadarOverlay(false);
    d.view.SetScale(12000, 0);
    ASSERT_TRUE(d.view.WaitForScene(20000));
    EXPECT_FALSE(d.view.drawSinkAttached());
    EXPECT_EQ(radar->renders.load(), 1);
    // Code 1 follows the hand-over on the draw thread.
    for (int i = 0; i < 500 && d.codes.count(1) == code1; ++i) QThread::msleep(10);
    EXPECT_GT(d.codes.count(1), code1);
    d.view.RadarRedraw();
    EXPECT_EQ(radar->pictures.load(), 1);
}

// A radar pass lays its echoes over the scene: the chart picture as drawn
// stays for the next scene, so a pan after a pass is scrolled from it (not
// drawn whole) and carries no echo of the old place.
TEST(ViewHooks, APanAfterARadarPassScrollsTheChartPictureWithoutTheEchoes)
{
    DemoView d;
    ASSERT_TRUE(d.view.WaitForScene(20000));
    auto radar = std::make_shared<FakeRadar>();
    radar->view = &d.view;
    d.view.SetRadar(radar);
    d.view.SetRadarOverlay(true);
    for (int step = 0; step < 3; ++step) {
        const QImage chart = d.view.frontScene().copy();
        d.view.RadarRedraw();
        ASSERT_EQ(QColor(shown(d.view).pixel(5, 5)), QColor(Qt::green));
        ASSERT_EQ(d.view.frontScene().pixel(5, 5), chart.pixel(5, 5)) << "the echoes went into the chart picture";
        const std::uint64_t drawings = d.view.drawStats().drawings;
        // A radar pass draws no chart.
        d.view.RadarRedraw();
        EXPECT_EQ(d.view.drawStats().drawings, drawings);
        // The picture moves 3 pixels right and 2 down.
        ASSERT_TRUE(d.view.CenterOnPoint(QPointF(400 - 3, 250 - 2)));
        ASSERT_TRUE(d.view.WaitForScene(20000));
        EXPECT_EQ(d.view.drawStats().kind, MapView::DrawKind::Scrolled) << "step " << step;
        const QImage scene = shown(d.view);
        EXPECT_EQ(scene.pixel(8, 7), chart.pixel(5, 5)) << "step " << step;
        EXPECT_NE(QColor(scene.pixel(8, 7)), QColor(Qt::green)) << "step " << step;
    }
    EXPECT_EQ(radar->pictures.load(), 6);
}

TEST(ViewHooks, BusyCursorAroundEachDrawingExceptInTheOverview)
{
    for (const std::int32_t id : {27, 28}) {
        DemoView d(id);
        std::mutex m;
        std::vector<std::pair<std::int32_t, bool>> calls;
        d.view.SetBusyCursor(-11, [&](std::int32_t cursor, bool busy) {
            std::lock_guard lock(m);
            calls.emplace_back(cursor, busy);
        });
        d.view.SetScale(15000, 0);
        ASSERT_TRUE(d.view.WaitForScene(20000));
        // The busy end comes as the drawing closes, just after its picture.
        for (int wait = 0; wait < 500; ++wait) {
            {
                std::lock_guard lock(m);
                if (calls.empty() || !calls.back().second) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard lock(m);
        if (id == 28) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        // The first drawing may have begun before the hook was set: its end
        // is told alone.
        if (!calls.empty() && calls.front() == std::make_pair(-11, false)) calls.erase(calls.begin());
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.front(), std::make_pair(-11, true));
        EXPECT_EQ(calls.back(), std::make_pair(-11, false));
        EXPECT_EQ(std::count(calls.begin(), calls.end(), std::make_pair(-11, true)),
                  std::count(calls.begin(), calls.end(), std::make_pair(-11, false)));
    }
}

namespace {

// A square of 20 pixels around a position, in magenta; or a failure.
struct SquareLayer final : IMarinerObjectsLayer {
    GeoPoint at;
    bool fail = false;
    std::atomic<int> draws{0};
    HRESULT Draw(QPainter& painter, const TMapDrawContext& context, const DisplayParameters&) override
    {
        ++draws;
        if (fail) throw std::runtime_error("mariner objects");
        PlanePoint plane;
        DevicePoint device;
        if (Failed(context.projection->geoToPlane(at, plane)) || Failed(context.viewport->planeToDevice(plane, device)))
            return E_FAIL;
        const QPointF pixel(context.origin.x() + device.x, context.origin.y() - device.y);
        painter.fillRect(QRectF(pixel - QPointF(10, 10), QSizeF(20, 20)), Qt::magenta);
        return S_OK;
    }
};

}  // namespace

TEST(ViewHooks, MarinerObjectsAreDrawnIntoThePicture)
{
    DemoView d;
    ASSERT_TRUE(d.view.WaitForScene(20000));
    auto layer = std::make_shared<SquareLayer>();
    layer->at = core::geoPointFromDegrees(47.664, -122.392);
    d.view.SetMarinerObjectsLayer(layer);
    ASSERT_TRUE(d.view.WaitForScene(20000));
    QPointF pixel;
    ASSERT_TRUE(d.view.GeoToScreen(layer->at, pixel));
    const QImage scene = d.view.frontScene();
    EXPECT_EQ(QColor(scene.pixel(pixel.toPoint() + QPoint(6, -6))), QColor(Qt::magenta));
    EXPECT_GE(layer->draws.load(), 1);

    // A failing layer is logged; the picture is still made and published.
    layer->fail = true;
    const auto published = d.view.scenesPublished();
    d.view.Refresh();
    ASSERT_TRUE(d.view.WaitForScene(20000));
    EXPECT_GT(d.view.scenesPublished(), published);
    EXPECT_TRUE(d.codes.logged("<MapView->BackgroundDraw> MarinerObjects Draw exception Pos="));
    d.view.SetMarinerObjectsLayer(nullptr);
}

TEST(ViewHooks, PickingBytesForTheInspector)
{
    DemoView d;
    ASSERT_TRUE(d.view.WaitForScene(20000));
    // The fairway buoy of the harbour.
    const GeoPoint buoy = core::geoPointFromDegrees(47.6630, -122.4200);
    d.view.CenterOn(buoy);
    ASSERT_TRUE(d.view.WaitForScene(20000));
    std::vector<MapObjectRecord> records;
    ASSERT_TRUE(d.view.PickObjects(buoy, 10, records));
    const QByteArray bytes = d.view.PickObjectsBytes(buoy, 10);
    ASSERT_EQ(bytes.size(), qsizetype(records.size() * 20));
    std::vector<MapView::PickedObjectRef> refs;
    ASSERT_TRUE(MapView::DecodePickedObjects(bytes, refs));
    ASSERT_EQ(refs.size(), records.size());
    // Little-endian database index, then the id as the engine gives it.
    EXPECT_EQ(bytes.left(4), QByteArray("\0\0\0\0", 4));
    EXPECT_EQ(refs.front().database, 0u);
    EXPECT_EQ(refs.front().id, records.front().id);
    GeoObjectPtr object;
    ASSERT_EQ(d.view.ObjectOfPicked(refs.front(), object), S_OK);
    EXPECT_EQ(object->classCode(), 18);  // BOYSAW first under the point
    EXPECT_EQ(MapView::EncodePickedObjects(refs), bytes);

    // Bad input from the receiver: a cut record, an unknown database, no id.
    EXPECT_FALSE(MapView::DecodePickedObjects(bytes.left(19), refs));
    EXPECT_TRUE(refs.empty());
    EXPECT_EQ(d.view.ObjectOfPicked({7, records.front().id}, object), E_INVALIDARG);
    EXPECT_EQ(d.view.ObjectOfPicked({0, ObjectId{}}, object), E_INVALIDARG);
    // Nothing at a point of open land far off: no bytes.
    EXPECT_TRUE(d.view.PickObjectsBytes(core::geoPointFromDegrees(10, 10), 10).isEmpty());
}

TEST(ViewHooks, CoveringWindowsNarrowTheVisibleArea)
{
    DemoView d;
    ASSERT_TRUE(d.view.WaitForScene(20000));
    GeoPoint right;
    ASSERT_TRUE(d.view.ScreenToGeo(QPointF(750, 250), right));
    EXPECT_TRUE(d.view.IsInView(right));
    // A window over the right 200 pixels of the view.
    d.view.SetCoveringWindows(QRect(100, 50, 800, 500), {QRect(700, 0, 300, 700)});
    const CoveredMarginsPx m = d.view.GetCoveredMargins();
    EXPECT_EQ(m.right, 200);
    EXPECT_EQ(m.left + m.top + m.bottom, 0);
    EXPECT_FALSE(d.view.IsInView(right));
    d.view.SetCoveringWindows(QRect(100, 50, 800, 500), {});
    EXPECT_TRUE(d.view.IsInView(right));
    // The engine's tide ports in view: each at its pixels inside the part
    // of the window nothing covers.
    ASSERT_FALSE(d.manager.tidePorts().empty());
    std::vector<MapView::VisibleTidePort> all, ports;
    d.view.SetScale(5000000, 0);
    ASSERT_TRUE(d.view.ListVisibleManagerItems(all));
    for (const auto& p : all) {
        EXPECT_TRUE(d.view.IsInView(GeoPoint{p.lon, p.lat}));
        EXPECT_TRUE(QRect(0, 0, 800, 500).contains(p.x, p.y)) << p.x << "," << p.y;
    }
    d.view.SetCoveringWindows(QRect(100, 50, 800, 500), {QRect(100, 50, 400, 500)});
    ASSERT_TRUE(d.view.ListVisibleManagerItems(ports));
    EXPECT_LE(ports.size(), all.size());
    for (const auto& p : ports) EXPECT_GE(p.x, 400);
}

TEST(ViewHooks, TheNoDataPatternRunsOnAcrossAPan)
{
    DemoView d;
    ASSERT_TRUE(d.view.WaitForScene(20000));
    // Pans to the east, into the open sea: the reused picture shows the
    // no-data hatch, the strips drawn anew continue it.
    for (int step = 0; step < 2; ++step) {
        ASSERT_TRUE(d.view.CenterOnPoint(QPointF(400 + 37, 250 + 11)));
        ASSERT_TRUE(d.view.WaitForScene(20000));
        ASSERT_EQ(d.view.drawStats().kind, MapView::DrawKind::Scrolled);
    }
    const QImage s = d.view.frontScene();
    s.save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/view_hooks_scrolled.png"));
    // East of the cell lies no data: its hatch runs in lines of 45 degrees
    // (a pixel has the colour of its neighbour one up and to the right).
    // The strip drawn anew by the last pan begins at x = 763; across its
    // edge the lines go on.
    QPointF edge;
    ASSERT_TRUE(d.view.GeoToScreen(core::geoPointFromDegrees(47.665, demochart::kEast), edge));
    ASSERT_LT(edge.x(), 700);
    const int stripX = 800 - 37;
    int checked = 0, broken = 0;
    std::set<QRgb> colours;
    for (int y = 20; y < 470; ++y) {
        colours.insert(s.pixel(stripX - 1, y));
        ++checked;
        if (s.pixel(stripX - 1, y) != s.pixel(stripX, y - 1)) ++broken;
    }
    EXPECT_GE(colours.size(), 2u);  // the hatch is there
    EXPECT_EQ(broken, 0) << broken << " of " << checked;

    // Far enough for the pattern's margin: drawn whole again.
    for (int step = 0; step < 8 && d.view.drawStats().kind != MapView::DrawKind::Full; ++step) {
        ASSERT_TRUE(d.view.CenterOnPoint(QPointF(400 + 60, 250)));
        ASSERT_TRUE(d.view.WaitForScene(20000));
    }
    EXPECT_EQ(d.view.drawStats().kind, MapView::DrawKind::Full);
}

TEST(ViewHooks, TheHighlightClipFromTheDatasetsAreas)
{
    DemoView d;
    ASSERT_TRUE(d.view.WaitForScene(20000));
    GeoDatabasePtr db;
    ASSERT_EQ(d.manager.GetDatabase("", &db), S_OK);
    const auto keys = db->datasetKeys();
    ASSERT_EQ(keys.size(), 1u);
    GeoDataSetPtr cell;
    ASSERT_EQ(db->dataset(keys.front(), cell), S_OK);
    const auto place = [&](const GeoPoint& g, QPointF& p) { return d.view.GeoToScreen(g, p); };
    const QRegion region = MapView::DatasetAreaRegion(*cell, place, QRect(0, 0, 800, 500));
    // A point of the harbour's water lies in it, a point east of the cell
    // (open sea, no data) does not.
    QPointF water, sea;
    ASSERT_TRUE(d.view.GeoToScreen(core::geoPointFromDegrees(47.665, -122.400), water));
    ASSERT_TRUE(d.view.GeoToScreen(core::geoPointFromDegrees(47.665, -122.360), sea));
    EXPECT_TRUE(region.contains(water.toPoint()));
    EXPECT_FALSE(region.contains(sea.toPoint()));
}
