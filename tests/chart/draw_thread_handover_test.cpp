// The hand-over between the window's thread and a view's draw thread on the
// real engine: the window changes the view (pans, zooms, the fixed query
// scale, the colour scheme) while the draw thread draws, and the picture
// that settles shows the last state in the last scheme, the owner told its
// scale.  Under ThreadSanitizer (scripts/tsan) the scene also proves that
// the draw thread reads what the window writes only under the view's locks.
#include "chart/map_manager.h"

#include "chartengine/portrayal/scene_drawer.h"

#include "chart/support/chart_workspace.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <atomic>

using namespace chart;

namespace {

[[maybe_unused]] auto* const kAppEnvironment = chart_test::addGuiApplicationEnvironment();

chart_test::ChartWorkspace& workspace()
{
    static chart_test::ChartWorkspace w("Handover");
    static const std::string imported = w.importCells("Handover", {chart_test::referenceCell(), w.demoCell});
    chart_test::abortOnFailure(imported);
    return w;
}

int differingPixels(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size()) return -1;
    int n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) n += p[col] != q[col] ? 1 : 0;
    }
    return n;
}

}  // namespace

TEST(DrawThreadHandover, ChangesWhileTheViewDrawsSettleOnTheLastStateAndScheme)
{
    chart_test::OwnerCodes codes;  // outlives the view, which logs when it ends
    EngineServices engine{workspace().registry, workspace().folder};
    MapManager manager{engine};
    MapView view;
    std::atomic<std::int32_t> reportedScale{0};
    const MapViewOwnerCallback logged = codes.callback();
    view.OwnerCallback = [&](std::int32_t code, std::int32_t a, std::int32_t b, std::int32_t c,
                             const std::string& text) {
        if (code == 2) reportedScale = a;
        return logged(code, a, b, c, text);
    };
    manager.Init("");
    view.Init(31);
    view.SetClientSize(QSize(800, 600));
    TMapViewInitialValues values;
    values.centreLat = core::deg2nrm(47.272);
    values.centreLon = core::deg2nrm(-122.425);
    values.scale = 10000;
    manager.AddView(&view, &values);
    // The symbol size of the engine's own drawer (the manager's
    // symbolizations are made again for it).
    manager.SetSymbolSize(3780, 3780);
    ASSERT_TRUE(view.backgroundDrawRunning());
    ASSERT_TRUE(view.WaitForScene(20000));

    // The window's thread goes on changing the view while pictures are
    // drawn: no wait between the changes, so most land in a drawing.
    const std::int32_t lon = core::deg2nrm(-122.425), lat = core::deg2nrm(47.272);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 60 && t.elapsed() < 20000; ++i) {
        const std::uint32_t fixed = i % 3 == 0 ? 90000u : 0u;
        ASSERT_EQ(view.SetView(9000 + 150 * (i % 7), lon + 2000 * (i % 5), lat, 0, fixed), S_OK);
        ASSERT_TRUE(view.SetColorScheme(i % 3));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    // The last state: night, 12,000, no fixed query scale.
    ASSERT_TRUE(view.SetColorScheme(2));
    ASSERT_EQ(view.SetView(12000, lon, lat, 0, 0), S_OK);
    QElapsedTimer settle;
    settle.start();
    SceneState state;
    QImage scene;
    while (settle.elapsed() < 60000) {
        view.WaitForScene(1000);
        QCoreApplication::processEvents();
        scene = view.frontScene(&state);
        if (!scene.isNull() && state == view.currentSceneState() && reportedScale.load() == 12000) break;
    }
    ASSERT_FALSE(scene.isNull());
    EXPECT_EQ(state, view.currentSceneState());
    EXPECT_EQ(state.scale, 12000u);
    EXPECT_EQ(reportedScale.load(), 12000);

    // The engine's own drawing of that state in the night scheme.
    GeoDatabasePtr db;
    ASSERT_EQ(manager.GetDatabase("", &db), S_OK);
    SceneDrawer drawer({db});
    drawer.setDisplayGroup(view.DisplayGroupHandle);
    QImage reference(scene.size(), QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(drawer.draw(view.sceneView(), reference, view.engineDisplayParameters()), S_OK);
    EXPECT_LT(differingPixels(scene, reference), scene.width() * scene.height() / 100);
    manager.RemoveView(31);
}
