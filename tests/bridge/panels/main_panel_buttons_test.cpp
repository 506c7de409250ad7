// The main panel's small buttons as model state: the range markers' unit
// buttons and the ETA box's choice of the target waypoint.
#include "bridge/panels/main_panel_buttons.h"
#include "bridge/support/route_monitor_host.h"

#include "alarms/alarm_manager.h"
#include "bridge/routes/route_monitor.h"
#include "routes/route_record.h"

#include <gtest/gtest.h>

#include <string>

using namespace bridge;

namespace {

TEST(MainPanelButtons, RangeMarkerUnitButtonsFormatTheirRange)
{
    double range = 0;
    bool knobMetres[2] = {false, false};
    MainPanelButtons::Bindings b;
    b.vrmRange = [&range](int) { return range; };
    b.setVrmMetres = [&knobMetres](int n, bool on) { knobMetres[n - 1] = on; };
    MainPanelButtons buttons(b);

    struct Case {
        double range;
        int presses;  // of VRM 1's button, from NM
        const char* text;
        const char* caption;
    };
    // Metres are chosen by an odd number of presses; a range below 0.1 NM
    // shows in metres whatever the choice; above 10 km in kilometres.
    const Case cases[] = {
        {0.5, 1, "926", "m."},   {0.5, 2, "0.50", "NM"}, {0.05, 2, "93", "m."},
        {12.0, 2, "12.0", "NM"}, {12.0, 1, "22.", "m."}, {0.0, 1, "0", "m."},
    };
    for (const Case& c : cases) {
        MainPanelButtons fresh(b);
        range = c.range;
        for (int i = 0; i < c.presses; ++i) fresh.btnVRMClick(1);
        EXPECT_EQ(fresh.vrm(1).text.toStdString(), c.text) << c.range << " x" << c.presses;
        EXPECT_EQ(fresh.vrm(1).caption.toStdString(), c.caption) << c.range << " x" << c.presses;
        EXPECT_EQ(knobMetres[0], c.presses % 2 == 1);
        EXPECT_FALSE(fresh.vrm(2).metres);  // the other marker keeps its unit
    }
    // The knob's own text and unit show as they come; no hint before the
    // first press, then the unit's.
    buttons.vrmShown(2, QStringLiteral("1.25"), QStringLiteral("NM"));
    EXPECT_EQ(buttons.vrm(2).text, QStringLiteral("1.25"));
    EXPECT_TRUE(buttons.vrmHint(2).isEmpty());
    buttons.btnVRMClick(2);
    EXPECT_EQ(buttons.vrmHint(2), buttons.unitHint(true));
    buttons.btnVRMClick(3);  // no such marker
    EXPECT_FALSE(buttons.vrm(1).metres);
}

// The monitor's window side, at time 0.
struct Host : bridge_test::FakeRouteMonitorHost {
    Host() { now = 0; }
};

TEST(MainPanelButtons, EtaBoxStepsBetweenTheNextStopAndTheFinalWaypoint)
{
    routes::RouteSet set;
    set.Route1.Count = 5;
    set.Route1.Wp[2].Delay = 30;  // a stop at waypoint 2
    alarms::AlarmManager manager([] { return 0.0; }, [](std::int32_t) { return std::string(); });
    Host host;
    RouteMonitor monitor(set, manager, host);
    monitor.ActiveWp = 1;

    int redraws = 0;
    bool presentSpeed = true;
    MainPanelButtons::Bindings b;
    b.monitor = [&monitor] { return &monitor; };
    b.route1Count = [&set] { return int(set.Route1.Count); };
    b.chartRedraw = [&redraws] { ++redraws; };
    b.toggleEtaAtPresentSpeed = [&presentSpeed] { presentSpeed = !presentSpeed; };
    MainPanelButtons buttons(b);

    // Press by press: the stop, the final waypoint, the stop again.
    for (int expected : {2, 4, 2}) {
        buttons.boxETAClick();
        EXPECT_EQ(monitor.EtaWpIndex, expected);
    }
    EXPECT_EQ(redraws, 3);
    EXPECT_TRUE(presentSpeed);

    // Past the stop the next stop is the final waypoint: once it is the
    // target, a press switches between present and planned speed.
    monitor.ActiveWp = 3;
    buttons.boxETAClick();
    EXPECT_EQ(monitor.EtaWpIndex, 4);
    buttons.boxETAClick();
    EXPECT_EQ(monitor.EtaWpIndex, 4);
    EXPECT_FALSE(presentSpeed);
    EXPECT_EQ(redraws, 4);

    // No route: nothing happens.
    set.Route1.Count = 0;
    buttons.boxETAClick();
    EXPECT_EQ(redraws, 4);
}

}  // namespace
