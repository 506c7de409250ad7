// The chart view's drawing pipeline on the real engine and US5WA22M: the
// draw thread and the scene hand-over, the query cache's scroll, picking,
// scale levels, the legend and light sectors.
#include "chart/map_manager.h"

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/portrayal/scene_drawer.h"
#include "chartengine/s57_import.h"

#include "tools/demochart/cell_writer.h"
#include "tools/demochart/harbour.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

using namespace chart;

namespace {

std::string cellFile() { return std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M/US5WA22M.000"; }

// The application of the test program: made before the first test and
// ended after the last (before static objects end, so that Qt frees the
// font caches the drawing made).
class AppEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QGuiApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[20] = "draw_pipeline_test";
    char* argv_[1] = {name_};
    std::unique_ptr<QGuiApplication> app_;
};
[[maybe_unused]] auto* const kAppEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// One program folder with the chart set "Harbour" (US5WA22M and the demo
// cell), shared by the tests of this program.
struct Workspace {
    QTemporaryDir root;
    platform::ProgramFolder folder{root.path()};
    platform::RegistryStore registry{platform::RegistryStore::defaultFolder(folder)};
    Workspace()
    {
        if (!installEngineKeys(registry, "Harbour")) std::abort();
        const ChartLibrary library = libraryFromRegistry(registry, folder);
        std::string error;
        const std::string demoFolder = root.path().toStdString() + "/demo";
        QDir().mkpath(QString::fromStdString(demoFolder));
        if (!demochart::writeCell(demochart::buildHarbour(), demoFolder, demochart::CellOptions{}, error)) std::abort();
        CatalogueManager importer(library);
        importer.setTargetDatabase("Harbour");
        if (!Succeeded(importer.import(cellFile()))) std::abort();
        if (!Succeeded(importer.import(demoFolder + "/" + demochart::kCellName + ".000"))) std::abort();
    }
    static Workspace& instance()
    {
        static Workspace w;
        return w;
    }
};

// Owner-callback codes as they come, from any thread.
struct Codes {
    std::mutex mutex;
    std::vector<std::int32_t> codes;
    MapViewOwnerCallback callback()
    {
        return [this](std::int32_t code, std::int32_t, std::int32_t, std::int32_t, const std::string&) {
            std::lock_guard lock(mutex);
            codes.push_back(code);
            return 0;
        };
    }
    int count(std::int32_t code)
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(codes.begin(), codes.end(), code));
    }
};

// A view of the harbour attached to a manager on the real engine.
struct HarbourView {
    Codes codes;  // outlives the view, which logs when it ends
    EngineServices engine{Workspace::instance().registry, Workspace::instance().folder};
    MapManager manager{engine};
    MapView view;
    explicit HarbourView(QSize size = QSize(1000, 700), bool boundaries = false)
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
        values.NorthArrow = 0;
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
    // The owner heard of it once, and the signal carried it.
    ASSERT_TRUE(waitFor([&] { return published.count() >= 1; }));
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

    // Stopping while the thread draws ends it at once.
    for (int i = 0; i < 5; ++i) {
        h.view.SetScale(9000 + i * 100, 0);
        QElapsedTimer t;
        t.start();
        if (i == 4) {
            EXPECT_TRUE(h.view.StopBackgroundDraw());
            EXPECT_LT(t.elapsed(), 2000);
        }
    }
    EXPECT_FALSE(h.view.backgroundDrawRunning());
}
