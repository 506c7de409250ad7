// A chart view's draw thread before the program's application exists: it
// cannot draw yet (texts and symbols need the application's fonts), so it
// waits for the application without using the processor, and draws as soon
// as the application is there.
#include "chart/map_manager.h"

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"

#include "chart/support/chart_workspace.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

using namespace chart;

namespace {

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

TEST(DrawThread, WaitsForTheApplicationWithoutSpinning)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    chart_test::ChartWorkspace workspace("Demo");
    chart_test::abortOnFailure(workspace.importCells("Demo", {workspace.demoCell}));
    chart_test::OwnerCodes codes;
    EngineServices engine{workspace.registry, workspace.folder};
    MapManager manager{engine};
    MapView view;
    manager.Init("");
    view.OwnerCallback = codes.callback();
    view.Init(27);
    view.SetClientSize(QSize(400, 300));
    TMapViewInitialValues values;
    values.centreLat = core::deg2nrm(47.665);
    values.centreLon = core::deg2nrm(-122.405);
    values.scale = 20000;
    manager.AddView(&view, &values);
    // A change of view asks for a picture that cannot be drawn yet.
    view.SetScale(25000, 0);

    // A second of waiting: the draw thread sleeps.
    const double cpu0 = processCpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu = processCpuMs() - cpu0;
    EXPECT_LT(cpu, 100.0) << "ms of processor time in one idle second";
    EXPECT_EQ(codes.count(1), 0);  // nothing published

    // The application comes: the picture follows without another request.
    int argc = 1;
    char name[] = "draw_thread_wait_test";
    char* argv[] = {name, nullptr};
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    EXPECT_TRUE(view.WaitForScene(20000));
    // Its report (code 1) follows the hand-over.
    for (int i = 0; i < 500 && codes.count(1) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(codes.count(1), 1);
    manager.RemoveView(view.ViewId);
}
