// The route bar while a route is monitored: its OK hides it with the Route
// button left down (the route is held), and the Route button then opens the
// bar again without asking to leave the route; only closing a shown bar
// asks.
#include "mainwindow/watch/watch.h"

using watch_test::WatchTest;

namespace {

int questions(watch_test::Watch& watch)
{
    int n = 0;
    for (const bridge::BoxRequest& b : watch.boxes()) n += b.question ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(WatchTest, TheRouteBarReopensDuringMonitoringWithoutAskingToLeaveTheRoute)
{
    ASSERT_EQ(watch.start(), "");
    bridge::MainProgram& p = watch.program();
    watch.ship = {47.6630, -122.4300, 90.0, 8.0, 90.0, 12.0};
    watch.sail(2);
    auto* bar = watch.window().findChild<QWidget*>(QStringLiteral("RouteBar"));
    ASSERT_TRUE(bar);

    // A route drawn and monitored (the question answered Yes).
    ASSERT_TRUE(watch.drawMonitoredRoute({{47.6630, -122.4260}, {47.6630, -122.4180}, {47.6610, -122.4120}}));
    watch.sail(2);
    ASSERT_TRUE(p.routes().monitoring());

    // OK with no route work: the bar goes, the route stays monitored.
    ASSERT_TRUE(bar->isVisible());
    ASSERT_TRUE(watch.clickButton(QStringLiteral("btnRtOk")));
    watch.sail(1);
    EXPECT_FALSE(bar->isVisible());
    ASSERT_TRUE(p.routes().monitoring());

    // Each press of Route reopens it, with no question; the route stays.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int asked = questions(watch);
        ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
        watch.sail(1);
        EXPECT_EQ(questions(watch), asked) << "reopening the bar asked a question";
        EXPECT_TRUE(bar->isVisible()) << "the bar did not open";
        EXPECT_TRUE(p.routes().monitoring());
        ASSERT_TRUE(watch.clickButton(QStringLiteral("btnRtOk")));
        watch.sail(1);
        EXPECT_FALSE(bar->isVisible());
    }

    // Closing the shown bar with Route asks whether to leave the route;
    // "No" keeps the route and the bar.
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    watch.sail(1);
    ASSERT_TRUE(bar->isVisible());
    const int asked = questions(watch);
    watch.rig.boxes.answers.push_back(bridge::BoxAnswer::No);
    ASSERT_TRUE(watch.clickButton(QStringLiteral("RouteBtn")));
    watch.sail(1);
    EXPECT_EQ(questions(watch), asked + 1);
    EXPECT_TRUE(p.routes().monitoring());
}
