/*
 * Checks the printed listing of a route as one exact text, then that a route which is not loaded,
 * or has no id, prints nothing. Both tests start from the same three-waypoint route, in which zero
 * speed, lane and turn values stand for the route defaults.
 */
#include "routes/route_listing.h"

#include <gtest/gtest.h>

using namespace routes;

namespace {

R_typ threePointRoute()
{
    R_typ r;
    r.Id = 12;
    r.State = RouteLoaded;
    r.setName("Harbour approach");
    r.Count = 3;
    r.DefSpeed10 = 100;
    r.DefLane100 = 20;
    r.DefTurn100 = 30;
    r.Wp[0].Pos = core::geoPointFromDegrees(47.27, -122.43);
    r.Wp[1].Pos = core::geoPointFromDegrees(47.29, -122.43);
    r.Wp[2].Pos = core::geoPointFromDegrees(47.29, -122.40);
    r.Wp[0].LegLength = 1.2f;
    r.Wp[0].LegCourse = 0.0f;
    r.Wp[1].LegLength = 1.22f;
    r.Wp[1].LegCourse = 90.0f;
    r.Wp[1].Speed10 = 50;
    r.Wp[1].Delay = 15;
    r.Wp[1].Note = "Pilot boards";
    return r;
}

}  // namespace

TEST(RouteListing, ListsEveryWaypointWithItsLegAndTheTotals)
{
    const std::string text = PrintRouteListing(threePointRoute(), QDateTime(QDate(2026, 12, 12), QTime(14, 5)));
    // Leg 1 uses the default speed: 1.2 / 10.0 h = 7m12s. Leg 2 takes 1.22 / 5.0 h = 14m38s. The
    // total adds the 15 minute delay, giving 36m50s. The literals are split after \xB0 because a
    // hex escape would swallow the digits that follow.
    const std::string expected =
        "Saturday, December 12, 2026  14:05"
        "\n\nHarbour approach"
        "\n\nWP    Lat.          Lon.          Dist.   Brg.    Spd.   Lane   Turn  Delay  Leg time\n"
        "001:  47\xB0"
        "16.200'N  122\xB0"
        "25.800'W     1.2   000.0\xB0  10.0   0.20   0.30     0   7m.12s.\n"
        "Pilot boards\n"
        "002:  47\xB0"
        "17.400'N  122\xB0"
        "25.800'W     1.2   090.0\xB0   5.0   0.20   0.30    15   14m.38s.\n"
        "003:  47\xB0"
        "17.400'N  122\xB0"
        "24.000'W\n"
        "\n\nTotal:                              2.4 Nm                                   36m.50s.\n";
    EXPECT_EQ(text, expected);
}

TEST(RouteListing, NothingForARouteThatIsNotLoaded)
{
    R_typ r = threePointRoute();
    r.State = RouteEditing;
    EXPECT_TRUE(PrintRouteListing(r, QDateTime::currentDateTime()).empty());
    r.State = RouteLoaded;
    r.Id = 0;
    EXPECT_TRUE(PrintRouteListing(r, QDateTime::currentDateTime()).empty());
}
