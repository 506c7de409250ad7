// Mercator projection and rotating viewport: round trips, true scale at the
// centre, orientation, clamps.
#include "chartengine/projection.h"

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include <cmath>

using namespace chartengine;

namespace {

// Drives a Mercator projection and a rotating viewport through their public calls and checks the
// results as numbers. State goes in through putState and rotation through setRotation; points then
// pass from device pixels through the plane to geographic units, or back the same way. Angles are
// integers in which 180 degrees is 2^31, so comparisons allow a unit of rounding and must cope
// with wrapping at the 180th meridian. Plane and device coordinates have their origin at the
// centre, with y growing upwards. Each test builds its own objects, so no state passes between
// tests.
TGeoProjectionInit state(std::uint32_t scale, double lat, double lon, std::int32_t ppm = 4144)
{
    TGeoProjectionInit s;
    s.scale = scale;
    s.centreLat = core::deg2nrm(lat);
    s.centreLon = core::deg2nrm(lon);
    s.pixelsPerMetreX = s.pixelsPerMetreY = ppm;
    s.handedOn1 = 7;
    s.handedOn2 = -3;
    return s;
}

// Pairs the two halves of the transform so that a test can cross both in one call. The projection
// needs a state before either direction is used; the rotation is set separately and can change
// without touching the projection.
struct View {
    MercatorProjection projection;
    MapViewport viewport;
    // Undoes the rotation first, then the projection. The && means planeToGeo never sees a plane
    // point from a failed viewport step, and the caller gets false if either step fails.
    bool toGeo(const DevicePoint& d, GeoPoint& g) const
    {
        PlanePoint p;
        return Succeeded(viewport.deviceToPlane(d, p)) && Succeeded(projection.planeToGeo(p, g));
    }
    DevicePoint toDevice(const GeoPoint& g) const
    {
        PlanePoint p;
        DevicePoint d;
        projection.geoToPlane(g, p);
        viewport.planeToDevice(p, d);
        return d;
    }
};

}  // namespace

TEST(Projection, ScreenGeoRoundTripsAtAllScalesAndRotations)
{
    const std::uint32_t scales[] = {1000, 5000, 22000, 90000, 350000, 1500000, 5000000, 20000000};
    const double rotations[] = {0, 30, 90, 180, 270, 359.5};
    // The last two centres lie within 0.01 degrees of the 180th meridian, so points on either side
    // of them have longitudes of opposite sign.
    const double centres[][2] = {{0, 0}, {47.27, -122.45}, {60, 10}, {-70, 150}, {80, 179.99}, {-33.9, -179.999}};
    for (auto scale : scales) {
        for (double rot : rotations) {
            for (const auto& c : centres) {
                View v;
                ASSERT_EQ(v.projection.putState(state(scale, c[0], c[1])), S_OK);
                ASSERT_EQ(v.viewport.setRotation(rot), S_OK);
                for (double x : {-800.0, -123.5, 0.0, 411.0, 799.0}) {
                    for (double y : {-600.0, -7.25, 0.0, 300.0, 599.0}) {
                        GeoPoint g;
                        ASSERT_TRUE(v.toGeo({x, y}, g));
                        // Beyond Mercator's limit positions are clamped, not reversible.
                        if (std::abs(g.lat) >= core::deg2nrm(IGeoProjection::kMaxLatitude)) continue;
                        // A window wider than the world wraps round in longitude.
                        PlanePoint plane, edge;
                        v.viewport.deviceToPlane({x, y}, plane);
                        // A GeoPoint is longitude first, then latitude. This point lies 179.9
                        // degrees from the centre, and only the size of its x is used, as the half
                        // width of the world in plane units.
                        v.projection.geoToPlane({core::deg2nrm(c[1] + 179.9), core::deg2nrm(c[0])}, edge);
                        if (std::abs(plane.x) >= std::abs(edge.x)) continue;
                        const DevicePoint back = v.toDevice(g);
                        // One EngineUnit is about 9 mm; at 1:1,000 that is 0.04 pixels.
                        EXPECT_NEAR(back.x, x, 0.05) << scale << " " << rot << " " << c[0] << " " << x << " " << y;
                        EXPECT_NEAR(back.y, y, 0.05) << scale << " " << rot << " " << c[0];
                        GeoPoint again;
                        // A second pass through the pixels must land within one unit of the first,
                        // so repeated conversion does not drift.
                        ASSERT_TRUE(v.toGeo(back, again));
                        // Widening to 64 bits keeps the latitude difference from overflowing.
                        EXPECT_LE(std::abs(static_cast<std::int64_t>(again.lat) - g.lat), 1);
                        // Subtracting as unsigned and reading the result as signed gives the short
                        // way round: from 2147483647 to -2147483648 the difference is 1, not
                        // almost a full turn.
                        EXPECT_LE(std::abs(static_cast<std::int32_t>(static_cast<std::uint32_t>(again.lon) -
                                                                     static_cast<std::uint32_t>(g.lon))),
                                  1);
                    }
                }
            }
        }
    }
}

// Measures the projection against geodesic distances on the WGS84 ellipsoid, so an error shared by
// both directions of the projection cannot cancel out as it could in a round trip.
TEST(Projection, ScaleIsTrueAtTheCentre)
{
    const auto& wgs = GeographicLib::Geodesic::WGS84();
    for (double lat : {0.0, 47.27, 65.0}) {
        for (std::uint32_t scale : {1000u, 50000u}) {
            View v;
            v.projection.putState(state(scale, lat, 10.0, 4000));
            // 40 pixels = 1 cm of screen = scale/100 metres of ground.
            for (DevicePoint d : {DevicePoint{40, 0}, DevicePoint{0, 40}, DevicePoint{-28.28, 28.28}}) {
                GeoPoint g;
                ASSERT_TRUE(v.toGeo(d, g));
                double s12 = 0;
                wgs.Inverse(lat, 10.0, core::nrm2deg(g.lat), core::nrm2deg(g.lon), s12);
                // The tolerance is 0.2 percent, which is 2 cm at 1:1,000, about two EngineUnits.
                EXPECT_NEAR(s12, scale / 100.0, scale / 100.0 * 2e-3) << lat << " " << scale;
            }
        }
    }
}

TEST(Projection, NorthIsUpUnlessTurned)
{
    View v;
    v.projection.putState(state(10000, 47.0, -122.0));
    // 0.01 degrees of latitude is about 1.1 km, or some 460 pixels at this scale, so the 100 pixel
    // thresholds test direction rather than size.
    const GeoPoint north = core::geoPointFromDegrees(47.01, -122.0);
    const GeoPoint east = core::geoPointFromDegrees(47.0, -121.99);
    DevicePoint d = v.toDevice(north);
    EXPECT_NEAR(d.x, 0, 1e-6);
    EXPECT_GT(d.y, 100);
    // Heading 90: east points up, north points left.
    v.viewport.setRotation(90);
    d = v.toDevice(east);
    EXPECT_NEAR(d.x, 0, 1e-6);
    EXPECT_GT(d.y, 100);
    d = v.toDevice(north);
    EXPECT_LT(d.x, -100);
    EXPECT_NEAR(d.y, 0, 1e-6);
}

TEST(Projection, StateClampsAndRefusals)
{
    MercatorProjection p;
    // A scale of 0 and a latitude past the limit are both corrected, not refused: putState still
    // returns S_OK and getState shows the values really in use.
    TGeoProjectionInit s = state(0, 89.5, 0);
    ASSERT_EQ(p.putState(s), S_OK);
    TGeoProjectionInit got;
    p.getState(got);
    EXPECT_EQ(got.scale, 1u);
    EXPECT_EQ(got.centreLat, core::deg2nrm(IGeoProjection::kMaxLatitude));
    // The two handedOn values must come back unchanged, even when other fields of the same state
    // were clamped.
    EXPECT_EQ(got.handedOn1, 7);
    EXPECT_EQ(got.handedOn2, -3);
    s = state(600000000, -10, 0);
    p.putState(s);
    p.getState(got);
    EXPECT_EQ(got.scale, 500000000u);
    // Pixels per metre must be positive; the state stays as it was.
    s = state(5000, 10, 10, 0);
    EXPECT_EQ(p.putState(s), E_INVALIDARG);
    p.getState(got);
    EXPECT_EQ(got.scale, 500000000u);
    GeoPoint g;
    EXPECT_EQ(p.planeToGeo({NAN, 0}, g), E_INVALIDARG);
    // Latitudes beyond the Mercator limit stay finite.
    PlanePoint pole;
    p.putState(state(20000000, 0, 0));
    // Mercator's y grows without bound towards the pole, so this is finite only because the
    // latitude is limited first.
    p.geoToPlane(core::geoPointFromDegrees(90, 0), pole);
    EXPECT_TRUE(std::isfinite(pole.y));
}

TEST(Projection, BatchFormsMatchSingleForms)
{
    View v;
    v.projection.putState(state(22000, 47.27, -122.45));
    v.viewport.setRotation(33);
    std::vector<GeoPoint> geo;
    for (int i = 0; i < 50; ++i) geo.push_back(core::geoPointFromDegrees(47.2 + i * 0.003, -122.5 + i * 0.004));
    // The batch calls fill buffers the caller has already sized; they do not grow them.
    std::vector<PlanePoint> plane(geo.size()), device(geo.size());
    ASSERT_EQ(v.projection.geoToPlane(geo, plane), S_OK);
    ASSERT_EQ(v.viewport.planeToDevice(plane, device), S_OK);
    std::vector<PlanePoint> plane2(geo.size());
    std::vector<GeoPoint> geo2(geo.size());
    ASSERT_EQ(v.viewport.deviceToPlane(device, plane2), S_OK);
    ASSERT_EQ(v.projection.planeToGeo(plane2, geo2), S_OK);
    for (std::size_t i = 0; i < geo.size(); ++i) {
        const DevicePoint single = v.toDevice(geo[i]);
        EXPECT_DOUBLE_EQ(single.x, device[i].x);
        EXPECT_DOUBLE_EQ(single.y, device[i].y);
        EXPECT_LE(std::abs(geo2[i].lat - geo[i].lat), 1);
        EXPECT_LE(std::abs(geo2[i].lon - geo[i].lon), 1);
    }
    std::vector<PlanePoint> small(3);
    // Room for 3 results cannot hold 50 points, so the call must fail.
    EXPECT_EQ(v.projection.geoToPlane(geo, small), E_INVALIDARG);
}

TEST(Projection, RectanglesHoldTheTurnedWindow)
{
    View v;
    v.projection.putState(state(50000, 47.27, -122.45));
    v.viewport.setRotation(30);
    const PlaneRect window{-800, -600, 799, 599};
    PlaneRect plane;
    // The result is the upright box around the turned window, so it is larger than the window: at
    // 30 degrees the half width grows from 800 to about 800 * cos 30 + 600 * sin 30 = 993.
    ASSERT_EQ(v.viewport.deviceRectToPlane(window, plane), S_OK);
    GeoRect geo;
    ASSERT_EQ(v.projection.planeRectToGeo(plane, geo), S_OK);
    for (DevicePoint c :
         {DevicePoint{-800, -600}, DevicePoint{799, -600}, DevicePoint{799, 599}, DevicePoint{-800, 599}}) {
        GeoPoint g;
        ASSERT_TRUE(v.toGeo(c, g));
        // One unit of slack covers rounding. Plain comparison works because this window is far
        // from the 180th meridian.
        EXPECT_GE(g.lon, geo.min.lon - 1);
        EXPECT_LE(g.lon, geo.max.lon + 1);
        EXPECT_GE(g.lat, geo.min.lat - 1);
        EXPECT_LE(g.lat, geo.max.lat + 1);
    }
    // A window wider than the world gives the whole world.
    v.projection.putState(state(500000000, 0, 0, 100));
    ASSERT_EQ(v.projection.planeRectToGeo({-5000, -100, 5000, 100}, geo), S_OK);
    EXPECT_EQ(geo.min.lon, -2147483647);
    EXPECT_EQ(geo.max.lon, 2147483647);

    // Geographic rectangles to the plane: one across the 180th meridian runs
    // east of its west edge, whatever side of the centre it lies on.
    struct Case {
        double centreLon, west, east;
        double left, width;  // degrees east of the centre, degrees wide
    };
    // With the centre at 170, the edges 175 and -175 (that is, 185) start 5 degrees east and span
    // 10. Equal edges must give width 0, not a full turn.
    for (const Case c :
         {Case{0, -10, 10, -10, 20}, Case{0, 179, -179, 179, 2}, Case{170, 175, -175, 5, 10}, Case{0, 10, 10, 10, 0}}) {
        MercatorProjection p;
        p.putState(state(1000000, 0, c.centreLon));
        PlanePoint degree;
        // Mercator's x is linear in longitude, so dividing by the x of one degree turns plane
        // distances back into degrees.
        p.geoToPlane(core::geoPointFromDegrees(0, c.centreLon + 1), degree);
        PlaneRect r;
        ASSERT_EQ(p.geoRectToPlane({core::geoPointFromDegrees(-1, c.west), core::geoPointFromDegrees(1, c.east)}, r),
                  S_OK);
        EXPECT_NEAR(r.left / degree.x, c.left, 1e-4) << c.west << " to " << c.east;
        EXPECT_NEAR((r.right - r.left) / degree.x, c.width, 1e-4) << c.west << " to " << c.east;
        EXPECT_LT(r.bottom, r.top);
    }
}

TEST(Projection, ClientAndDeviceFrames)
{
    // Window 1601 x 1201: w/2 = 800, h/2 = 600 by arithmetic shift.
    const DevicePoint d = clientToDevice(0, 0, 1601, 1201);
    // Client y runs down from the top edge and device y runs up from the centre, so the top left
    // corner has a positive y.
    EXPECT_EQ(d.x, -800);
    EXPECT_EQ(d.y, 600);
    const PlanePoint c = deviceToClient({0, 0}, 1601, 1201);
    EXPECT_EQ(c.x, 800);
    EXPECT_EQ(c.y, 600);
}

// The view keeps its window inside +-81 degrees by moving the centre by the
// excess of the window's edge, as long as it takes (the view's clamp runs
// this loop on a projection of its own); the projection must let it settle.
TEST(Projection, WindowEdgeCanBeHeldAtTheLatitudeLimit)
{
    const EngineUnits limit = 966367642;  // 81 degrees
    struct Case {
        double lat;
        std::uint32_t scale;
    };
    for (const Case c : {Case{75.0, 20000000}, Case{80.0, 5000000}, Case{79.5, 2000000}, Case{-70.0, 20000000},
                         Case{-80.5, 1000000}}) {
        MercatorProjection p;
        TGeoProjectionInit w = state(c.scale, c.lat, 5.0);
        GeoRect r;
        p.putState(w);
        ASSERT_EQ(p.planeRectToGeo({-800, -600, 800, 600}, r), S_OK);
        // Without this, a case already inside the limit would leave the loop at once and prove
        // nothing.
        ASSERT_TRUE(r.max.lat > limit || r.min.lat < -limit) << c.lat << " starts beyond the limit";
        int rounds = 0;
        for (; rounds < 100; ++rounds) {
            ASSERT_EQ(p.putState(w), S_OK);
            // Reading the state back makes the next step start from the centre the projection
            // holds, including any clamping by putState.
            p.getState(w);
            ASSERT_EQ(p.planeRectToGeo({-800, -600, 800, 600}, r), S_OK);
            // One step is not enough: nearer the equator the same window covers more degrees of
            // latitude towards the pole, so the edge moves back by slightly less than the centre
            // does. The excess shrinks each round until it is gone.
            if (w.centreLat >= 0 && r.max.lat > limit)
                w.centreLat -= r.max.lat - limit;
            else if (r.min.lat < -limit)
                w.centreLat += -limit - r.min.lat;
            else
                break;
        }
        EXPECT_LT(rounds, 100) << c.lat;
        // The edge must also come to rest on the limit, not well inside it; 1e-6 degrees is about
        // 12 units.
        if (c.lat > 0)
            EXPECT_NEAR(core::nrm2deg(r.max.lat), 81.0, 1e-6) << c.lat;
        else
            EXPECT_NEAR(core::nrm2deg(r.min.lat), -81.0, 1e-6) << c.lat;
    }
}
