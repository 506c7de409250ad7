// The received routes in the running program: WPL and RTE sentences on the
// route input's port become the monitored route's waypoints, and the route
// is built by the one-second tick 5 s after the last RTE.
#include "bridge/support/program_rig.h"
#include "common/nmea_text.h"

#include "bridge/routes/route_runtime.h"
#include "routes/route_record.h"
#include "sensors/nmea_context.h"
#include "sensors/sensor_settings.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

using namespace bridge;
using bridge_test::ProgramRig;
using voldra_test::withChecksum;

namespace {

[[maybe_unused]] const bool appMadeForReceivedRoutesProgramTest = [] {
    // One application for the folder's test program, whichever source makes it.
    if (QCoreApplication::instance()) return true;
    static int argc = 1;
    static char name[] = "received_routes_program_test";
    static char* argv[] = {name};
    new QGuiApplication(argc, argv);
    return true;
}();

}  // namespace

TEST(ReceivedRoutesProgram, WplAndRteBuildTheRouteOnTheOneSecondTick)
{
    ProgramRig rig;
    std::string error;
    MainProgram* p = rig.startOnDemo("[MenuSetup]\nchartset_1=1\n", error);
    ASSERT_TRUE(p) << error;
    // The route input on COM3 (channel 2).
    p->settings().sensor_table.sensor_port[sensors::SlotRoute] = 3;
    std::string text;
    for (const char* wpl :
         {"$GPWPL,5906.000,N,01036.000,E,12", "$GPWPL,5912.000,N,01042.000,E,13", "$GPWPL,5918.000,N,01048.000,E,14"})
        text += withChecksum(wpl);
    text += withChecksum("$GPRTE,1,1,c,Rt,12,13,14");
    // The same on another port is not taken.
    sensors::ParseNmeaStream(p->nmea(), 0, withChecksum("$GPRTE,1,1,c,Rt,1,2"));
    sensors::ParseNmeaStream(p->nmea(), 2, text);
    const routes::R_typ& r = p->routes().route1();
    for (int i = 0; i < 4; ++i) p->scheduler().fire(Tick::S1);
    EXPECT_EQ(r.Count, 0);  // the sentences may still go on
    p->scheduler().fire(Tick::S1);
    ASSERT_EQ(r.Count, 3);
    EXPECT_EQ(r.Id, routes::kTemporaryRouteId);
    EXPECT_NEAR(r.Wp[0].Pos.lat, core::deg2nrm(59.1), 2);
    EXPECT_NEAR(r.Wp[2].Pos.lon, core::deg2nrm(10.8), 2);
    EXPECT_GT(r.Wp[0].LegLength, 0.0f);
    // Monitored at the next tick, without a question.
    p->scheduler().fire(Tick::Ms100);
    EXPECT_TRUE(p->routes().monitoring());
    EXPECT_TRUE(rig.boxes.shown.empty());
}
