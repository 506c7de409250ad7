// The radar manager joined to the main chart view of the program on the
// demo chart: the started radar puts the view into radar overlay mode, each
// published scene goes to the radar (canvas wanted), the radar's redraw
// request and report reach the view and the program's tick.
#include "bridge/presentation/chart_radar_link.h"

#include "bridge/support/program_rig.h"
#include "radar/radar_manager.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <atomic>

using bridge_test::ProgramRig;

namespace {

[[maybe_unused]] const bool appMadeForChartRadarLinkTest = [] {
    // One application for the folder's test program, whichever source makes it.
    if (QCoreApplication::instance()) return true;
    static int argc = 1;
    static char name[] = "chart_radar_link_test";
    static char* argv[] = {name};
    new QGuiApplication(argc, argv);
    return true;
}();

}  // namespace

TEST(ChartRadarLink, TheRadarOverlayRunsThroughTheMainView)
{
    ProgramRig rig;
    std::string error;
    bridge::MainProgram* started = rig.startOnDemo("[MenuSetup]\nchartset_1=1\n", error);
    ASSERT_TRUE(started) << error;
    bridge::MainProgram& p = *started;
    ASSERT_TRUE(rig.tickUntilPicture());
    bridge::ChartRadarLink* link = p.radarLink();
    ASSERT_TRUE(link);
    chart::MapView* view = p.mainView();
    ASSERT_TRUE(link->radarViewReady());
    chart::SceneState state;
    view->frontScene(&state);
    EXPECT_EQ(link->clientSize(), state.size);
    EXPECT_EQ(link->centre(), (core::GeoPoint{state.centreLon, state.centreLat}));
    // Pixels and positions through the view.
    core::GeoPoint g;
    ASSERT_TRUE(link->pixelToGeo(QPointF(100, 80), g));
    QPointF back[1];
    ASSERT_TRUE(link->geoToPixel(std::span<const core::GeoPoint>(&g, 1), back));
    EXPECT_NEAR(back[0].x(), 100, 0.5);
    EXPECT_NEAR(back[0].y(), 80, 0.5);
    EXPECT_FALSE(link->ownShip());  // no own ship yet

    radar::RadarManager3* radar = p.radarManager();
    ASSERT_TRUE(radar);
    std::atomic<int> canvasWanted{0};
    radar->setCallback([&](int kind, int, int, int, const std::string&) {
        if (kind == radar::kRadarCanvasWanted) ++canvasWanted;
        return 0;
    });
    radar->SetNetworkSource(false);
    radar->Start(link, "", 1, "4567");
    EXPECT_TRUE(view->radarOverlay());
    // The day echo colour came from the view.
    EXPECT_EQ(radar->colours().blend(qRgb(255, 255, 255), 250), qRgb(0, 235, 0));

    // In overlay mode a new scene goes to the radar, which wants the canvas.
    radar->SetOverlay(true);
    ASSERT_TRUE(ProgramRig::waitFor([&] { return canvasWanted.load() > 0 && view->frontSceneCurrent(); }));
    EXPECT_TRUE(radar->canvasBusy());
    EXPECT_TRUE(view->drawSinkAttached());
    // While the canvas is out an update waits; giving it back redraws.
    const std::uint64_t before = view->scenesPublished();
    const int requests = view->redrawRequests();
    view->Refresh();
    EXPECT_EQ(view->redrawRequests(), requests);
    radar->EndCanvas();
    ASSERT_TRUE(ProgramRig::waitFor([&] { return view->scenesPublished() > before; }));
    // The radar's report of a pass is the view's code 1: the tick repaints.
    // A new chart picture since the last report: "scene published".
    p.viewFlags().MainViewDrawn = false;
    link->reportRadarDrawn();
    EXPECT_TRUE(p.viewFlags().MainViewDrawn);
    // Only the radar redrawn: the overlay is repainted.
    p.viewFlags().MainViewEvent = false;
    link->reportRadarDrawn();
    EXPECT_TRUE(p.viewFlags().MainViewEvent);

    radar->Stop();
}
