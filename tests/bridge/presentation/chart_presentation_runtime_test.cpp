// The usage bands in the running program on the demo chart: the band
// buttons follow what the chart set has at the view centre, the legend's
// data set in use chooses the pressed band, and the query button is greyed
// while an object is being placed.
#include "bridge/editing/chart_editing.h"
#include "bridge/presentation/chart_presentation_runtime.h"
#include "bridge/presentation/colour_cursors.h"
#include "bridge/presentation/colour_runtime.h"
#include "bridge/program/main_program.h"
#include "bridge/presentation/toolbar_actions.h"

#include "chart/legend.h"
#include "chart/map_view.h"
#include "core/geodesy.h"

#include "bridge/support/program_rig.h"
#include "chart/look_ahead.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>

using namespace bridge;
using bridge_test::ProgramRig;

namespace {

[[maybe_unused]] const bool appMadeForChartPresentationRuntimeTest = [] {
    // One application for the folder's test program, whichever source makes it.
    if (QCoreApplication::instance()) return true;
    static int argc = 1;
    static char name[] = "chart_presentation_runtime_test";
    static char* argv[] = {name};
    new QGuiApplication(argc, argv);
    return true;
}();

const char* kIni = "[MenuSetup]\nchartset_1=1\n[ShipData]\nmmsi=257999001\n";

ToolButton bandButton(int band) { return ToolButton(int(ToolButton::Global) + band); }

}  // namespace

TEST(ChartPresentationRuntime, BandButtonsFollowTheChartAtTheViewCentre)
{
    ProgramRig rig;
    std::string error;
    MainProgram* started = rig.startOnDemo(kIni, error);
    ASSERT_TRUE(started) << error;
    MainProgram& p = *started;
    chart::MapView* view = p.mainView();
    ASSERT_TRUE(view && view->ready());
    const auto drawnAgain = [&] {
        // Generous: a loaded machine under the sanitizers draws slowly.
        return ProgramRig::waitFor(
            [&] {
                p.scheduler().fire(Tick::Ms100);
                return bridge_test::ProgramRig::chartTaken(p);
            },
            30000);
    };

    // On the demo harbour at a harbour scale the demo cell is the data set
    // in use at the centre: its band alone is offered and pressed, as the
    // legend says.
    view->BeginUpdate();
    view->CenterOn(core::geoPointFromDegrees(47.6630, -122.4100));
    view->SetScale(ZoomScaleTable[6], 0);
    view->EndUpdate();
    ASSERT_TRUE(drawnAgain());
    std::vector<chart::TMapLegendData> legend;
    ASSERT_TRUE(view->GetLegend(&legend, nullptr));
    ASSERT_EQ(legend.size(), 1u);
    ASSERT_EQ(legend.front().drawnHere, 1);
    const int cellBand = legend.front().level;
    ASSERT_GE(cellBand, 1);
    ASSERT_LE(cellBand, 7);
    p.presentation().UpdateUsageBands();
    const ToolbarModel& bar = p.toolbar();
    for (int b = 0; b < kUsageBands; ++b) {
        EXPECT_EQ(bar.enabled(bandButton(b)), b == cellBand) << b;
        EXPECT_EQ(bar.checked(bandButton(b)), b == cellBand) << b;
    }
    EXPECT_EQ(p.presentation().bands().usageBand, cellBand);
    EXPECT_EQ(bar.chosenBand(), cellBand);
    EXPECT_EQ(bar.bandZoomStep(), bandZoomStep(cellBand));
    EXPECT_FALSE(p.presentation().bands().legendWarning);

    // The centre panned east off the cell (its east edge 122.370 W), the cell
    // still on the screen's west side: the bands are those of what is shown.
    view->BeginUpdate();
    view->CenterOn(core::geoPointFromDegrees(47.6650, -122.3400));
    view->EndUpdate();
    ASSERT_TRUE(drawnAgain());
    p.presentation().UpdateUsageBands();
    for (int b = 0; b < kUsageBands; ++b) EXPECT_EQ(bar.enabled(bandButton(b)), b == cellBand) << b;
    EXPECT_TRUE(bar.checked(bandButton(cellBand)));

    // Away from every chart, nothing on the screen: only "Global" is usable,
    // and down (the way back out to the charts).
    view->BeginUpdate();
    view->CenterOn(core::geoPointFromDegrees(-40.0, 20.0));
    view->EndUpdate();
    ASSERT_TRUE(drawnAgain());
    p.presentation().UpdateUsageBands();
    for (int b = 0; b < kUsageBands; ++b) {
        EXPECT_FALSE(p.presentation().bands().available[std::size_t(b)]) << b;
        EXPECT_EQ(bar.enabled(bandButton(b)), b == 0) << b;
        EXPECT_EQ(bar.checked(bandButton(b)), b == 0) << b;
    }
    EXPECT_EQ(p.presentation().bands().usageBand, kNoBand);
    EXPECT_EQ(bar.bandZoomStep(), 16);
}

TEST(ChartPresentationRuntime, QueryButtonIsGreyedWhileAnObjectIsPlaced)
{
    ProgramRig rig;
    std::string error;
    MainProgram* started = rig.startOnDemo(kIni, error);
    ASSERT_TRUE(started) << error;
    MainProgram& p = *started;
    ASSERT_TRUE(p.editing().ready());
    ToolbarModel& bar = p.toolbar();
    bar.QueryExecute(true);
    p.presentation().oneSecond();
    EXPECT_TRUE(bar.enabled(ToolButton::Query));
    EXPECT_TRUE(bar.checked(ToolButton::Query));

    p.editing().state().modes.ObjectEditMode = 1;
    p.presentation().oneSecond();
    EXPECT_FALSE(bar.enabled(ToolButton::Query));
    EXPECT_FALSE(bar.checked(ToolButton::Query));

    p.editing().state().modes.ObjectEditMode = 0;
    p.presentation().oneSecond();
    EXPECT_TRUE(bar.enabled(ToolButton::Query));
    EXPECT_FALSE(bar.checked(ToolButton::Query));
}

TEST(ChartPresentationRuntime, SchemeChangeGivesTheMainViewItsBusyCursor)
{
    ProgramRig rig;
    std::string error;
    MainProgram* started = rig.startOnDemo(kIni, error);
    ASSERT_TRUE(started) << error;
    MainProgram& p = *started;
    chart::MapView* view = p.mainView();
    ASSERT_TRUE(view && view->ready());

    p.settings().pres_mode = 0;
    ASSERT_TRUE(p.colours().DaylightChange(SchemeNight, true, false));
    p.scheduler().fire(Tick::Ms100);
    EXPECT_EQ(view->busyCursor(), kCursorBusyDay + SchemeNight);
    EXPECT_FALSE(screenCursors().image(kCursorBusyDay + SchemeNight).isNull());
    // Another busy cursor given to the view meanwhile is put right by the
    // one-second tick.
    view->SetBusyCursor(chart::kBusyCursorAppStart);
    p.scheduler().fire(Tick::S1);
    EXPECT_EQ(view->busyCursor(), kCursorBusyDay + SchemeNight);

    // The presentation mode waits with "ECDISWAIT".
    p.settings().pres_mode = 1;
    ASSERT_TRUE(p.colours().DaylightChange(SchemeDay, true, false));
    p.scheduler().fire(Tick::Ms100);
    EXPECT_EQ(view->busyCursor(), kCursorEcdisWait);
}

// Chart coverage at the own position, as the running program judges it on
// its chart set: a usable chart's coverage holds the ship, and a dataset
// marked as no usable chart (here a cancelled cell, edition 0) is no
// coverage.  The answer switches the overview's look-ahead to skip the base
// chart sets, and the main view's answer marks its record of each minute.
namespace {

const char* kCoverageIni = "[MenuSetup]\nchartset_1=1\n[ShipData]\nmmsi=257999001\n";

// The own ship at (lat, lon) once the own-ship pass took it, then the
// one-second tick.
bool sailOwnShipTo(ProgramRig& rig, MainProgram& p, double lat, double lon)
{
    p.nmea().own.OwnLat = lat;
    p.nmea().own.OwnLon = lon;
    p.nmea().own.OwnCog = 90;
    p.nmea().own.OwnSog = 8;
    // (The position shown is led for the fix's age and taken at the
    // conning position: within a few metres of the fix.)
    const auto there = [&] {
        const core::GeoPoint at = p.OwnPosNrm();
        return p.requests().OwnPosKnown && std::abs(core::nrm2deg(at.lat) - lat) < 0.001 &&
            std::abs(core::nrm2deg(at.lon) - lon) < 0.001;
    };
    for (int i = 0; i < 20 && !there(); ++i) {
        p.nmea().NewSensorData = true;
        p.scheduler().fire(Tick::Ms100);
    }
    if (!there()) return false;
    rig.clock.advance(std::chrono::seconds(1));
    p.scheduler().fire(Tick::S1);
    return true;
}

}  // namespace

TEST(ChartCoverage, ADatasetMarkedAsNoUsableChartIsNoCoverage)
{
    struct Case {
        const char* edition;
        bool covers;
    };
    for (const Case c : {Case{"1", true}, Case{"0", false}}) {
        SCOPED_TRACE(std::string("edition ") + c.edition);
        ProgramRig rig;
        std::string error;
        ASSERT_TRUE(bridge_test::makeDemoChartSet(rig.root(), "DEMO", error, c.edition)) << error;
        bridge_test::writeIni(rig.root(), kCoverageIni);
        MainProgram& p = rig.make();
        p.formsCreated();
        ASSERT_TRUE(rig.runTo(bridge::Stage::Maximised));
        ASSERT_NE(p.overviewView(), nullptr);
        const auto skipsBaseCharts = [&] { return p.overviewView()->safety().SkipNonEnc.load(); };

        // Far outside the cell: no coverage.
        ASSERT_TRUE(sailOwnShipTo(rig, p, 47.0, -123.5));
        EXPECT_FALSE(skipsBaseCharts());

        // In the harbour, within the cell's coverage.
        ASSERT_TRUE(sailOwnShipTo(rig, p, 47.6630, -122.41));
        EXPECT_EQ(skipsBaseCharts(), c.covers);
        // The main view's answer (the minute's record of the view), on
        // its picture of the harbour.
        const core::GeoPoint inside = p.OwnPosNrm();
        p.mainView()->CenterOn(inside);
        p.mainView()->SetScale(20000, 0);
        ASSERT_TRUE(p.mainView()->WaitForScene(20000));
        EXPECT_EQ(p.mainView()->IsCoveredAt(&inside), c.covers);
    }
}
