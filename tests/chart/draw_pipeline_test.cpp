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

QGuiApplication& app()
{
    static int argc = 1;
    static char name[] = "draw_pipeline_test";
    static char* argv[] = {name};
    static QGuiApplication a(argc, argv);
    return a;
}

// One program folder with the chart set "Harbour" (US5WA22M and the demo
// cell), shared by the tests of this program.
struct Workspace {
    QTemporaryDir root;
    platform::ProgramFolder folder{root.path()};
    platform::RegistryStore registry{platform::RegistryStore::defaultFolder(folder)};
    Workspace()
    {
        app();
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
    EngineServices engine{Workspace::instance().registry, Workspace::instance().folder};
    MapManager manager{engine};
    MapView view;
    Codes codes;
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
