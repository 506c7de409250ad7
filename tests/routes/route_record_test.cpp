// The in-memory route: defaults in place of zero values, names, clearing and
// the current-route pointer.
#include <gtest/gtest.h>

#include "routes/route_record.h"

namespace routes {
namespace {

// Speeds are kept in tenths of a knot, lanes and turn radii in hundredths of a mile. Waypoint 0
// has only zeros and reads the route defaults; waypoint 1 reads its own values.
TEST(RouteRecord, DefaultsReplaceZeroValues)
{
    R_typ r;
    r.DefSpeed10 = 120;
    r.DefLane100 = 20;
    r.DefTurn100 = 50;
    r.Wp[1].Speed10 = 85;
    r.Wp[1].Lane100 = 35;
    r.Wp[1].Turn100 = 80;
    EXPECT_DOUBLE_EQ(r.speedKn(0), 12.0);
    EXPECT_DOUBLE_EQ(r.speedKn(1), 8.5);
    EXPECT_DOUBLE_EQ(r.laneNm(1), 0.35);
    EXPECT_DOUBLE_EQ(r.turnRadiusNm(1), 0.8);
    EXPECT_DOUBLE_EQ(r.turnRadiusNm(-1), 0.5);  // no such waypoint: the default
    // kRouteSlots is one past the last slot, so reading it would leave the array.
    EXPECT_DOUBLE_EQ(r.laneNm(kRouteSlots), 0.2);
}

TEST(RouteRecord, NameIsCutAndClearEmptiesEverything)
{
    R_typ r;
    r.setName(std::string(60, 'x'));
    // 39 characters of the 60 are kept.
    EXPECT_EQ(r.name(), std::string(39, 'x'));
    r.Id = 12;
    r.Count = 2;
    r.Wp[0].Note = "note";
    // Slot 550 lies beyond the 500 waypoints; clearing only up to Count would leave it behind.
    r.Wp[550].Pos = {1, 2};
    r.clear();
    EXPECT_EQ(r.Id, 0);
    EXPECT_EQ(r.Count, 0);
    EXPECT_TRUE(r.Wp[0].Note.empty());
    EXPECT_EQ(r.Wp[550].Pos, (core::GeoPoint{0, 0}));
    EXPECT_TRUE(r.name().empty());
}

TEST(RouteRecord, CopyIsDeepAndValidWaypointsStayInSlots)
{
    R_typ a;
    a.Count = 600;  // bad count: never reaches beyond the waypoint slots
    EXPECT_TRUE(a.validWaypoint(499));
    EXPECT_FALSE(a.validWaypoint(500));
    EXPECT_FALSE(a.validWaypoint(-1));
    a.Wp[3].Note = "anchor";
    R_typ b = a;
    b.Wp[3].Note = "changed";
    EXPECT_EQ(a.Wp[3].Note, "anchor");
    a.Id = kTemporaryRouteId;
    EXPECT_TRUE(a.isTemporary());
}

// Addresses are compared because two empty routes would look equal by content. A new set starts on
// Route1, and selecting switches the reference without copying a route.
TEST(RouteSet, CurrentRouteIsOneOfTheTwo)
{
    RouteSet set;
    EXPECT_EQ(&set.CurRoute(), &set.Route1);
    set.SelectRoute2();
    EXPECT_EQ(&set.CurRoute(), &set.Route2);
    set.SelectRoute1();
    EXPECT_EQ(&set.CurRoute(), &set.Route1);
}

}  // namespace
}  // namespace routes
