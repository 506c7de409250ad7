#include "core/geodesy_lib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace core;

namespace {

// Difference of two angles in degrees, reduced into [-180, 180).
double angleDiff(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d < -180.0) d += 360.0;
    if (d >= 180.0) d -= 360.0;
    return d;
}

struct GeodCase {
    double lat1, lon1, azi1, lat2, lon2, azi2, s12, a12, m12;
};

// Azimuths of nearly antipodal points are ill-conditioned: an azimuth error
// moves the far end by about |m12| times that error (in radians).  Such an
// azimuth counts as right when the end point it leads to moves less than
// 0.1 mm; every other azimuth must agree to 1e-9 degrees.
bool azimuthAgrees(double got, double want, double m12)
{
    const double err = std::abs(angleDiff(got, want));
    return err <= 1e-9 || deg2rad(err) * std::abs(m12) <= 1e-4;
}

std::vector<GeodCase> loadGeodTest()
{
    std::vector<GeodCase> cases;
    std::ifstream in(std::string(VOLDRA_SHARED_DATA) + "/geodesy/GeodTest-100.dat");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        GeodCase c{};
        if (ls >> c.lat1 >> c.lon1 >> c.azi1 >> c.lat2 >> c.lon2 >> c.azi2 >> c.s12 >> c.a12 >> c.m12) {
            cases.push_back(c);
        }
    }
    return cases;
}

GeoPoint deg(double lat, double lon) { return geoPointFromDegrees(lat, lon); }

}  // namespace

TEST(GeodesicReference, InverseAndDirectMatchKarneyTestSet)
{
    const auto cases = loadGeodTest();
    ASSERT_EQ(cases.size(), 100u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const GeodCase& c = cases[i];
        const GeodesicInverse inv = geodesicInverseDeg(c.lat1, c.lon1, c.lat2, c.lon2);
        EXPECT_NEAR(inv.metres, c.s12, 1e-3) << "line " << i + 1;
        EXPECT_TRUE(azimuthAgrees(inv.azimuth1Deg, c.azi1, c.m12))
            << "line " << i + 1 << ": " << inv.azimuth1Deg << " vs " << c.azi1;
        EXPECT_TRUE(azimuthAgrees(inv.azimuth2Deg, c.azi2, c.m12))
            << "line " << i + 1 << ": " << inv.azimuth2Deg << " vs " << c.azi2;

        const GeodesicDirect dir = geodesicDirectDeg(c.lat1, c.lon1, c.azi1, c.s12);
        // Near a pole longitude and azimuth lose their meaning: their errors
        // count in proportion to the cosine of the latitude.
        const double shrink = std::cos(deg2rad(c.lat2));
        EXPECT_NEAR(dir.latDeg, c.lat2, 1e-9) << "line " << i + 1;
        EXPECT_NEAR(angleDiff(dir.lonDeg, c.lon2) * shrink, 0.0, 1e-9) << "line " << i + 1;
        EXPECT_NEAR(angleDiff(dir.azimuth2Deg, c.azi2) * shrink, 0.0, 1e-9) << "line " << i + 1;
    }
}

TEST(GeodesicReference, EngineUnitFormsAgreeWithinUnitRounding)
{
    // One EngineUnit is about 9 mm on the equator, so the integer forms agree
    // with the reference to a few centimetres.
    const auto cases = loadGeodTest();
    ASSERT_FALSE(cases.empty());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const GeodCase& c = cases[i];
        double nm = 0.0;
        double az = -1.0;
        InvPosComputation(deg(c.lat1, c.lon1), deg(c.lat2, c.lon2), nm, &az);
        EXPECT_NEAR(nm * kMetresPerNm, c.s12, 0.05) << "line " << i + 1;
        EXPECT_GE(az, 0.0);
        EXPECT_LT(az, 2.0 * std::numbers::pi);

        const GeoPoint p = DirPosComputation(deg(c.lat1, c.lon1), deg2rad(c.azi1), c.s12 / kMetresPerNm);
        const double miss = geodesicInverseDeg(nrm2deg(p.lat), nrm2deg(p.lon), c.lat2, c.lon2).metres;
        EXPECT_LT(miss, 0.05) << "line " << i + 1;
    }
}

TEST(GeodesyLib, AzimuthConventionAndUnits)
{
    struct Case {
        double lat2, lon2, azDeg;
    };
    // From 0N 0E: north, east, south, west.
    const Case cases[] = {{1, 0, 0}, {0, 1, 90}, {-1, 0, 180}, {0, -1, 270}};
    for (const Case& c : cases) {
        double nm = 0.0;
        double az = 0.0;
        InvPosComputation(deg(0, 0), deg(c.lat2, c.lon2), nm, &az);
        EXPECT_NEAR(rad2deg(az), c.azDeg, 1e-6) << c.lat2 << "," << c.lon2;
        EXPECT_GT(nm, 59.0);
        EXPECT_LT(nm, 61.0);
    }
    // One minute of latitude near 45 degrees is very nearly 1852 m.
    double nm = 0.0;
    InvPosComputation(deg(45, 10), deg(45 + 1.0 / 60.0, 10), nm);
    EXPECT_NEAR(nm * kMetresPerNm, 1852.2, 0.5);
    EXPECT_DOUBLE_EQ(kMetresPerNm, 1851.8518);

    float nmf = 0.0F;
    float azf = 0.0F;
    InvPosComputation_f(deg(0, 0), deg(0, 1), nmf, &azf);
    EXPECT_NEAR(nmf, 60.1, 0.1);
    EXPECT_NEAR(azf, std::numbers::pi / 2, 1e-6);

    // Same point: no distance.
    InvPosComputation(deg(12, 34), deg(12, 34), nm);
    EXPECT_EQ(nm, 0.0);
}

TEST(GeodesyLib, RhumbAgainstGeodesicAndAntimeridian)
{
    // Along the equator and along a meridian rhumb line and geodesic coincide.
    for (auto [a, b] : {std::pair{deg(0, 10), deg(0, 20)}, std::pair{deg(10, 5), deg(40, 5)}}) {
        double g = 0.0;
        double r = 0.0;
        InvPosComputation(a, b, g);
        RL_InvPosComputation(a, b, r);
        EXPECT_NEAR(g, r, 1e-6);
    }
    // Along a parallel the rhumb line is longer than the great circle.
    double g = 0.0;
    double r = 0.0;
    double az = 0.0;
    InvPosComputation(deg(60, 0), deg(60, 40), g);
    RL_InvPosComputation(deg(60, 0), deg(60, 40), r, &az);
    EXPECT_GT(r, g);
    EXPECT_NEAR(rad2deg(az), 90.0, 1e-9);

    // Across the 180-degree meridian both take the short way (0.2 degrees).
    RL_InvPosComputation(deg(0, 179.9), deg(0, -179.9), r, &az);
    EXPECT_NEAR(r, 0.2 * 60.0 * 1852.0 / kMetresPerNm * 1.0018, 0.05);
    EXPECT_NEAR(rad2deg(az), 90.0, 1e-9);
    InvPosComputation(deg(0, -179.9), deg(0, 179.9), g, &az);
    EXPECT_NEAR(g, r, 1e-6);
    EXPECT_NEAR(rad2deg(az), 270.0, 1e-9);
}

TEST(GeodesyLib, DirectEdgeCases)
{
    // Eastward across the 180-degree meridian wraps into the west.
    const GeoPoint p = DirPosComputation(deg(0, 179.95), std::numbers::pi / 2, 6.0);
    EXPECT_LT(nrm2deg(p.lon), -179.0);
    // Over the pole: going north from 89N 0E for 180 NM ends on the far side.
    const GeoPoint q = DirPosComputation(deg(89, 0), 0.0, 180.0);
    EXPECT_NEAR(std::abs(nrm2deg(q.lon)), 180.0, 1e-6);
    EXPECT_LT(nrm2deg(q.lat), 89.0);
    // Round trip through inverse.
    const GeoPoint a = deg(59.5, 10.25);
    const GeoPoint b = DirPosComputation(a, deg2rad(123.0), 42.0);
    double nm = 0.0;
    double az = 0.0;
    InvPosComputation(a, b, nm, &az);
    EXPECT_NEAR(nm, 42.0, 1e-5);
    EXPECT_NEAR(rad2deg(az), 123.0, 1e-5);
    // Not-a-number arguments leave the start point.
    EXPECT_EQ(DirPosComputation(a, std::nan(""), 1.0), a);
    EXPECT_EQ(DirPosComputation(a, 1.0, INFINITY), a);
    EXPECT_EQ(DirPosComputation_f(a, 0.0F, 0.0F), a);
}

TEST(GeodesyLib, RoundNearest)
{
    EXPECT_EQ(roundNearest(2.5), 3);
    EXPECT_EQ(roundNearest(-2.5), -3);
    EXPECT_EQ(roundNearest(2.49), 2);
    EXPECT_EQ(roundNearest(1e12), INT32_MAX);
    EXPECT_EQ(roundNearest(-1e12), INT32_MIN);
    EXPECT_EQ(roundNearest(std::nan("")), 0);
}

TEST(GeoRectTest, ContainsIntersectsIncludes)
{
    const GeoRect r{deg(10, 20), deg(11, 21)};  // min = (20E, 10N), max = (21E, 11N)
    EXPECT_TRUE(geoRectContains(r, deg(10.5, 20.5)));
    EXPECT_TRUE(geoRectContains(r, r.min));  // edges belong to it
    EXPECT_TRUE(geoRectContains(r, r.max));
    EXPECT_FALSE(geoRectContains(r, deg(9.99, 20.5)));
    EXPECT_FALSE(geoRectContains(r, deg(10.5, 21.01)));
    EXPECT_FALSE(geoRectContains(r, deg(10.5, -159.5)));  // half a turn away

    // Across the 180-degree meridian: 170E to 170W.
    const GeoRect w{deg(-5, 170), deg(5, -170)};
    EXPECT_TRUE(geoRectContains(w, deg(0, 179.99)));
    EXPECT_TRUE(geoRectContains(w, deg(0, -179.99)));
    EXPECT_TRUE(geoRectContains(w, deg(0, 180)));
    EXPECT_FALSE(geoRectContains(w, deg(0, 0)));

    EXPECT_TRUE(geoRectsIntersect(r, GeoRect{deg(10.9, 20.9), deg(12, 22)}));
    EXPECT_TRUE(geoRectsIntersect(r, GeoRect{deg(11, 21), deg(12, 22)}));  // corner touch
    EXPECT_FALSE(geoRectsIntersect(r, GeoRect{deg(11.1, 20), deg(12, 22)}));
    EXPECT_TRUE(geoRectsIntersect(w, GeoRect{deg(0, -175), deg(1, -160)}));
    EXPECT_FALSE(geoRectsIntersect(w, GeoRect{deg(0, -165), deg(1, -160)}));

    EXPECT_TRUE(geoRectIncludes(w, GeoRect{deg(-1, 175), deg(1, -175)}));
    EXPECT_FALSE(geoRectIncludes(w, GeoRect{deg(-1, 165), deg(1, -175)}));
    EXPECT_FALSE(geoRectIncludes(r, GeoRect{deg(9, 20), deg(11, 21)}));
    EXPECT_TRUE(geoRectIncludes(r, r));
}

TEST(GeoCoverTest, AssignAddAndScaleFilter)
{
    GeoCover c;
    EXPECT_TRUE(c.empty());
    GeoRect b;
    EXPECT_FALSE(c.bounds(b));
    c.assign(GeoRect{deg(0, 0), deg(1, 1)}, 0, 100000000);
    c.assign(GeoRect{deg(10, 10), deg(11, 11)}, 0, 100000000);
    ASSERT_EQ(c.size(), 1u);  // assign replaces
    EXPECT_TRUE(c.contains(deg(10.5, 10.5), 50000));
    EXPECT_FALSE(c.contains(deg(0.5, 0.5)));
    EXPECT_FALSE(c.contains(deg(10.5, 10.5), 200000000));  // outside the scale range

    GeoCover any;
    any.assign(GeoRect{deg(20, 20), deg(21, 21)}, 0, kAnyScale);
    EXPECT_TRUE(any.contains(deg(20.5, 20.5), 2000000000));
    GeoCover reversed;  // lowest -1, highest 0: any scale as well
    reversed.assign(GeoRect{deg(20, 20), deg(21, 21)}, -1, 0);
    EXPECT_TRUE(reversed.contains(deg(20.5, 20.5), 12345));

    c.add(any);
    EXPECT_EQ(c.size(), 2u);
    EXPECT_TRUE(c.intersects(GeoRect{deg(20.9, 20.9), deg(30, 30)}));
    EXPECT_FALSE(c.intersects(GeoRect{deg(12, 12), deg(19, 19)}));
    c.add(c);
    EXPECT_EQ(c.size(), 2u);  // adding itself merges into the same rectangles
    ASSERT_TRUE(c.bounds(b));
    EXPECT_EQ(b, (GeoRect{deg(10, 10), deg(21, 21)}));
    c.clear();
    EXPECT_TRUE(c.empty());
}

TEST(GeoCoverTest, LongitudeIntervalsMerge)
{
    auto interval = [](double x0, double x1) { return GeoRect{deg(0, x0), deg(0, x1)}; };
    {
        GeoCover c;  // the short way across the 180-degree meridian
        c.addRect(interval(170, -170));
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c.items()[0].rect, interval(170, -170));
    }
    {
        GeoCover c;  // touching and overlapping intervals become one
        c.addRect(interval(10, 20));
        c.addRect(interval(30, 40));
        c.addRect(interval(20, 30));
        c.addRect(interval(35, 38));
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c.items()[0].rect, interval(10, 40));
    }
    {
        GeoCover c;  // once round the globe stays two intervals meeting at both ends
        c.addRect(interval(0, 120));
        c.addRect(interval(120, -120));
        c.addRect(interval(-120, 0));
        ASSERT_EQ(c.size(), 2u);
        const GeoRect& a = c.items()[0].rect;
        const GeoRect& b = c.items()[1].rect;
        EXPECT_EQ(a.max.lon, b.min.lon);
        EXPECT_EQ(a.min.lon, b.max.lon);
        GeoRect bb;
        ASSERT_TRUE(c.bounds(bb));
        EXPECT_EQ(bb.min.lon, INT32_MIN);
        EXPECT_EQ(bb.max.lon, INT32_MAX);
    }
    {
        GeoCover c;  // different latitude spans are kept apart
        c.addRect(GeoRect{deg(0, 0), deg(1, 10)});
        c.addRect(GeoRect{deg(0, 10), deg(2, 20)});
        EXPECT_EQ(c.size(), 2u);
    }
}

TEST(TGeoPolygoneTest, AddClearAndGreatCircle)
{
    TGeoPolygone poly;
    poly.add(deg(1, 2));
    poly.add(deg(3, 4));
    ASSERT_EQ(poly.size(), 2u);
    EXPECT_EQ(poly[1], deg(3, 4));
    poly.clear();
    EXPECT_TRUE(poly.empty());

    const GeoPoint a = deg(50, -5);
    const GeoPoint b = deg(40, -70);
    double d = 0.0;
    InvPosComputation(a, b, d);
    const int k = static_cast<int>(d / 300.0) + 1;
    greatCirclePoints(a, b, d / k, poly);
    ASSERT_EQ(poly.size(), static_cast<std::size_t>(k + 1));
    EXPECT_EQ(poly[0], a);
    EXPECT_EQ(poly[poly.size() - 1], b);
    // Every point lies on the great circle: the legs add up to the whole.
    double sum = 0.0;
    for (std::size_t i = 1; i < poly.size(); ++i) {
        double leg = 0.0;
        InvPosComputation(poly[i - 1], poly[i], leg);
        EXPECT_NEAR(leg, d / k, 1e-4);
        sum += leg;
    }
    EXPECT_NEAR(sum, d, 1e-3);

    greatCirclePoints(a, b, 0.0, poly);
    EXPECT_EQ(poly.size(), 2u);
    greatCirclePoints(a, b, 1e-9, poly);
    EXPECT_EQ(poly.size(), kMaxGreatCirclePoints);
    EXPECT_EQ(poly[poly.size() - 1], b);
}

TEST(TMapMetricsTest, PartsPointsAndCover)
{
    TMapMetrics m;
    m.init(TMapMetrics::Area);
    EXPECT_EQ(m.kind(), TMapMetrics::Area);
    const GeoPoint ring1[] = {deg(0, 0), deg(0, 1), deg(1, 1), deg(0, 0)};
    const MetricsPoint ring2[] = {{5, 5}, {6, 5}, {6, 6}};
    m.addPart(std::span<const GeoPoint>(ring1));
    m.addPart(std::span<const MetricsPoint>(ring2));
    ASSERT_EQ(m.partCount(), 2u);
    EXPECT_EQ(m.part(0).size(), 4u);
    ASSERT_EQ(m.part(1).size(), 3u);
    EXPECT_EQ(m.part(1)[2], (MetricsPoint{6, 6}));
    EXPECT_TRUE(m.part(2).empty());
    ASSERT_TRUE(m.calcCover());
    EXPECT_EQ(m.coverMin(), (MetricsPoint{0, 0}));
    EXPECT_EQ(m.coverMax(), (MetricsPoint{deg(1, 1).lon, deg(1, 1).lat}));

    // Counts that do not fit the points give empty parts, never a read past
    // the end.
    m.partCounts()[1] = 100;
    EXPECT_TRUE(m.part(1).empty());
    m.partCounts()[0] = -1;
    EXPECT_TRUE(m.part(1).empty());

    m.clear();
    EXPECT_EQ(m.kind(), TMapMetrics::None);
    EXPECT_EQ(m.partCount(), 0u);
    EXPECT_TRUE(m.points().empty());
    EXPECT_FALSE(m.calcCover());

    // Allocation in the engine's way.
    m.init(TMapMetrics::Line);
    ASSERT_TRUE(m.allocateParts(2));
    ASSERT_TRUE(m.allocatePoints(5));
    ASSERT_TRUE(m.allocateChains(2, 3));
    m.partCounts() = {2, 3};
    EXPECT_EQ(m.part(1).size(), 3u);
    EXPECT_EQ(m.chains().size(), 3u);
    EXPECT_FALSE(m.allocatePoints(TMapMetrics::kMaxCount + 1));
    EXPECT_FALSE(m.allocateParts(SIZE_MAX));

    m.init(TMapMetrics::PointSet);
    ASSERT_TRUE(m.allocatePoints3D(4));
    m.points3D()[3].point = {-7, 9};
    ASSERT_TRUE(m.resizePoints3D(3));
    EXPECT_EQ(m.points3D().size(), 3u);
    m.init(TMapMetrics::Point);
    m.point = {3, -4};
    ASSERT_TRUE(m.calcCover());
    EXPECT_EQ(m.coverMin(), (MetricsPoint{3, -4}));
}
