// The geometry clipper on an identity projection (screen point = engine
// units), so that windows and crossing points can be checked by hand.
#include "manualupdates/geometry_clipper.h"

#include <gtest/gtest.h>

using namespace manualupdates;
using namespace manualupdates::IntGeoObject;
using namespace chartengine;

namespace {

// A projection that copies longitude to x and latitude to y without scaling or flipping. Screen y
// therefore grows northwards, and the expected points in the tests are the input coordinates
// themselves.
class IdentityProjection final : public IGeoProjection {
public:
    HRESULT getState(TGeoProjectionInit&) const override { return S_OK; }
    HRESULT putState(const TGeoProjectionInit&) override { return S_OK; }
    HRESULT geoToPlane(const GeoPoint& in, PlanePoint& out) const override
    {
        out = {static_cast<double>(in.lon), static_cast<double>(in.lat)};
        return S_OK;
    }
    HRESULT planeToGeo(const PlanePoint& in, GeoPoint& out) const override
    {
        // The cast cuts off a fraction towards zero, so only whole plane coordinates come back
        // unchanged.
        out = {static_cast<EngineUnits>(in.x), static_cast<EngineUnits>(in.y)};
        return S_OK;
    }
    HRESULT geoToPlane(std::span<const GeoPoint> in, std::span<PlanePoint> out) const override
    {
        // The loop runs over the input, so the output span must be at least as long.
        for (std::size_t i = 0; i < in.size(); ++i) geoToPlane(in[i], out[i]);
        return S_OK;
    }
    HRESULT planeToGeo(std::span<const PlanePoint> in, std::span<GeoPoint> out) const override
    {
        for (std::size_t i = 0; i < in.size(); ++i) planeToGeo(in[i], out[i]);
        return S_OK;
    }
    HRESULT planeRectToGeo(const PlaneRect& in, GeoRect& out) const override
    {
        out = {{static_cast<EngineUnits>(in.left), static_cast<EngineUnits>(in.bottom)},
               {static_cast<EngineUnits>(in.right), static_cast<EngineUnits>(in.top)}};
        return S_OK;
    }
    HRESULT geoRectToPlane(const GeoRect& in, PlaneRect& out) const override
    {
        out = {static_cast<double>(in.min.lon), static_cast<double>(in.min.lat), static_cast<double>(in.max.lon),
               static_cast<double>(in.max.lat)};
        return S_OK;
    }
};

// A cover of one rectangle, given by its lower left and upper right corners.
core::GeoCover window(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1)
{
    core::GeoCover c;
    c.addRect({{x0, y0}, {x1, y1}});
    return c;
}

// Builds a line of one edge with a fixed id, so that a test can recognise the edge again in the
// output chains. The default flag 0x08 leaves the edge running forwards.
CMetricsEntry lineOf(std::vector<GeoPoint> points, std::int32_t flags = 0x08)
{
    CMetricsEntry m(2);
    const ObjectId id = ObjectId::fromLongName(550, 42, 1, "US5WA22M");
    m.Edges().Append(
        std::make_unique<CEdgeEntry>(flags, static_cast<std::uint32_t>(points.size()), points.data(), &id, nullptr));
    return m;
}

// Builds an area of one face with one ring made of one edge. The caller closes the ring by
// repeating its first point; the ring's rectangle is computed once the edge is in place.
CMetricsEntry areaOf(std::vector<GeoPoint> ring)
{
    CMetricsEntry m(3);
    auto face = std::make_unique<CFaceEntry>();
    auto r = std::make_unique<CRingEntry>();
    r->edges.Append(
        std::make_unique<CEdgeEntry>(0x18, static_cast<std::uint32_t>(ring.size()), ring.data(), nullptr, nullptr));
    r->RecalcRect();
    face->rings.Append(std::move(r));
    m.Faces().Append(std::move(face));
    return m;
}

// Allows a braced point list inside the test macros: the preprocessor splits arguments at commas
// within braces, but not within the parentheses of a call.
std::vector<ScreenPoint> pts(std::initializer_list<ScreenPoint> l) { return l; }

}  // namespace

TEST(GeometryClipper, Points)
{
    IdentityProjection proj;
    CMetricsEntry point(1);
    point.Node()->position = {500, 500};
    TMapMetrics out;
    EXPECT_EQ(ClipMetrics(point, proj, window(0, 0, 100, 100), out, 0), S_FALSE);
    EXPECT_EQ(out.kind, 1u);
    // The kind is set even when nothing is visible, so hasPoint or the S_FALSE result has to be
    // asked before the point is used.
    EXPECT_FALSE(out.hasPoint);
    point.Node()->position = {50, 60};
    EXPECT_EQ(ClipMetrics(point, proj, window(0, 0, 100, 100), out, 0), S_OK);
    ASSERT_TRUE(out.hasPoint);
    EXPECT_EQ(out.point, (ScreenPoint{50, 60}));
    CMetricsEntry none(0);
    // Metrics of kind 0 have nothing to clip and count as success. The output is the one used
    // above, so its kind must change back from 1 to 0.
    EXPECT_EQ(ClipMetrics(none, proj, window(0, 0, 100, 100), out, 0), S_OK);
    EXPECT_EQ(out.kind, 0u);
}

TEST(GeometryClipper, Lines)
{
    IdentityProjection proj;
    TMapMetrics out;
    // Wholly inside: one polyline, one chain with the edge id; backwards with flag 0x01.
    auto inside = lineOf({{10, 10}, {20, 30}, {40, 40}}, 0x09);
    // Flags 0x09 combine 0x01 (backwards) with 0x08. The first shows in the reversed points and as
    // kChainBackwards, the second as kChainEdge8.
    ASSERT_EQ(ClipMetrics(inside, proj, window(0, 0, 100, 100), out, 0), S_OK);
    ASSERT_EQ(out.counts, std::vector<std::int32_t>{3});
    EXPECT_EQ(out.points, pts({{40, 40}, {20, 30}, {10, 10}}));
    ASSERT_EQ(out.chains[0].size(), 1u);
    EXPECT_EQ(out.chains[0][0].flags, kChainBackwards | kChainEdge8);
    EXPECT_EQ(out.chains[0][0].id, ObjectId::fromLongName(550, 42, 1, "US5WA22M"));

    // (-10, 5) to (10, 5) against 0..100.
    auto entering = lineOf({{-10, 5}, {10, 5}});
    ASSERT_EQ(ClipMetrics(entering, proj, window(0, 0, 100, 100), out, 0), S_OK);
    // The window's west side x = 0 lies half way along the segment, so the outside end is replaced
    // by (0, 5).
    EXPECT_EQ(out.points, pts({{0, 5}, {10, 5}}));

    // Leaving and re-entering: two polylines, each ending or starting on the window.
    auto twice = lineOf({{10, 50}, {150, 50}, {150, 80}, {50, 80}});
    ASSERT_EQ(ClipMetrics(twice, proj, window(0, 0, 100, 100), out, 0), S_OK);
    // All polylines share one point array, and counts tells how to split it: the first two points
    // are one line, the next two the other. The stretch along x = 150 leaves no points.
    EXPECT_EQ(out.counts, (std::vector<std::int32_t>{2, 2}));
    EXPECT_EQ(out.points, pts({{10, 50}, {100, 50}, {100, 80}, {50, 80}}));
    EXPECT_EQ(out.chains.size(), 2u);

    // Nothing visible.
    auto away = lineOf({{200, 200}, {300, 300}});
    EXPECT_EQ(ClipMetrics(away, proj, window(0, 0, 100, 100), out, 0), S_FALSE);
    EXPECT_TRUE(out.points.empty());

    // Crossing points from far apart points need 64-bit differences.
    auto wide = lineOf({{-1000000000, 0}, {1000000000, 1000000000}});
    ASSERT_EQ(ClipMetrics(wide, proj, window(0, 0, 100, 2000000000), out, 0), S_OK);
    // x = 0 is half way from -1000000000 to 1000000000, so y is half of 1000000000. Multiplying
    // before dividing gives 10^18 on the way, far beyond 32 bits.
    EXPECT_EQ(out.points[0], (ScreenPoint{0, 500000000}));

    // Thinning keeps the ends and drops points within the tolerance.
    auto dense = lineOf({{10, 10}, {11, 10}, {12, 11}, {30, 10}, {31, 10}});
    // (11, 10) and (12, 11) lie less than 3 units from the kept (10, 10) and go. (30, 10) is far
    // enough away, and (31, 10) stays although it is close, because it is the end.
    CGeoClipper clipper(0, 3);
    ASSERT_EQ(clipper.Clip(proj, window(-1000, -1000, 1000, 1000), dense, out), S_OK);
    EXPECT_EQ(out.points, pts({{10, 10}, {30, 10}, {31, 10}}));
    CGeoClipper all(CGeoClipper::kNoThinning, 3);
    ASSERT_EQ(all.Clip(proj, window(-1000, -1000, 1000, 1000), dense, out), S_OK);
    EXPECT_EQ(out.points.size(), 5u);
}

TEST(GeometryClipper, Areas)
{
    IdentityProjection proj;
    TMapMetrics out;
    // A ring around the window: the window's outline, closed.
    auto around = areaOf({{-50, -50}, {-50, 150}, {150, 150}, {150, -50}, {-50, -50}});
    // No vertex of the ring lies inside the window and no polygon point is a ring point, so the
    // output has to be made from the window's corners.
    ASSERT_EQ(ClipMetrics(around, proj, window(0, 0, 100, 100), out, 0), S_OK);
    ASSERT_EQ(out.counts.size(), 1u);
    EXPECT_EQ(out.points.front(), out.points.back());
    for (const auto& p : out.points) {
        // The corner at which the outline starts is left open. The test only asks that each point
        // lies on one of the border lines and, with the next check, within the window.
        EXPECT_TRUE(p.x == 0 || p.x == 100 || p.y == 0 || p.y == 100);
        EXPECT_TRUE(p.x >= 0 && p.x <= 100 && p.y >= 0 && p.y <= 100);
    }
    // Four corners and the repeated first point make at least five.
    EXPECT_GE(out.points.size(), 5u);
    std::int32_t chained = 0;
    for (const auto& c : out.chains[0]) chained += c.count;
    EXPECT_EQ(chained, out.counts[0]) << "the chains make up the polygon";

    // A ring cut by the window's east side.
    auto cut = areaOf({{50, 10}, {50, 90}, {150, 90}, {150, 10}, {50, 10}});
    ASSERT_EQ(ClipMetrics(cut, proj, window(0, 0, 100, 100), out, 0), S_OK);
    // The ring crosses x = 100 at y = 90 going out and at y = 10 coming back; the two crossings
    // are joined along the window's east side.
    EXPECT_EQ(out.points, pts({{50, 10}, {50, 90}, {100, 90}, {100, 10}, {50, 10}}));
    EXPECT_EQ(out.chains[0].front().flags & kChainFirst, kChainFirst);

    // A face without rings: the window itself with one chain of flags 0x1C.
    CMetricsEntry empty(3);
    empty.Faces().Append(std::make_unique<CFaceEntry>());
    // ClipMetrics sizes its output from an estimate beforehand, and a face without rings gives it
    // nothing to estimate. The clipper called directly handles the same face.
    EXPECT_EQ(ClipMetrics(empty, proj, window(0, 0, 100, 100), out, 0), E_UNEXPECTED) << "no estimate to size for";
    CGeoClipper clipper;
    ASSERT_EQ(clipper.Clip(proj, window(0, 0, 100, 100), empty, out), S_OK);
    EXPECT_EQ(out.points, pts({{0, 0}, {0, 100}, {100, 100}, {100, 0}, {0, 0}}));
    ASSERT_EQ(out.chains[0].size(), 1u);
    EXPECT_EQ(out.chains[0][0].flags, 0x1C);
    EXPECT_TRUE(out.chains[0][0].id.isNull());

    // Output beyond the estimate (many cover rectangles) ends with
    // E_OUTOFMEMORY instead of writing past the buffer.
    core::GeoCover many;
    // Six separate squares of 100 units, at 0, 1000 and so on up to 5000, all inside the ring
    // below. Each yields a polygon of its own, far more output than a ring of five points
    // suggests.
    for (int i = 0; i < 6; ++i) many.addRect({{i * 1000, i * 1000}, {i * 1000 + 100, i * 1000 + 100}});
    auto huge = areaOf({{-50, -50}, {-50, 9000}, {9000, 9000}, {9000, -50}, {-50, -50}});
    EXPECT_EQ(ClipMetrics(huge, proj, many, out, 0), E_OUTOFMEMORY);
    // The polygons finished before the buffer ran out are discarded too, so a caller never draws a
    // partial area.
    EXPECT_TRUE(out.points.empty());
    CGeoClipper growing;
    EXPECT_EQ(growing.Clip(proj, many, huge, out), S_OK) << "a clipper of its own grows its buffer";
    EXPECT_EQ(out.counts.size(), 6u);
}

namespace {

// Soundings: three-dimensional points with 8 extra bytes each.
class Soundings final : public CMetrics {
public:
    explicit Soundings(std::vector<GeoPoint> points) : points_(std::move(points)) {}
    HRESULT GetKind(std::int32_t* out) override { return *out = 6, S_OK; }
    HRESULT GetNode(CNode**) override { return E_NOTIMPL; }
    HRESULT FirstFace(CFace**) override { return E_NOTIMPL; }
    HRESULT NextFace(CFace**) override { return E_NOTIMPL; }
    HRESULT FirstEdge(CEdge**) override { return E_NOTIMPL; }
    HRESULT NextEdge(CEdge**) override { return E_NOTIMPL; }
    HRESULT Get3DPointCount(std::int32_t* out) override
    {
        *out = static_cast<std::int32_t>(points_.size());
        return S_OK;
    }
    // Rewinds and then shares the code of Next3DPoint, so an empty list gives S_FALSE here as
    // well.
    HRESULT First3DPoint(GeoPoint* point, std::uint8_t* extra) override
    {
        pos_ = 0;
        return Next3DPoint(point, extra);
    }
    HRESULT Next3DPoint(GeoPoint* point, std::uint8_t* extra) override
    {
        // At the end neither output is written; the caller must stop on S_FALSE.
        if (pos_ >= points_.size()) return S_FALSE;
        *point = points_[pos_];
        // The bytes encode the point's index: the third point (index 2) carries 20 to 27. A test
        // can thus tell which input point the bytes came from.
        for (int i = 0; i < 8; ++i) extra[i] = static_cast<std::uint8_t>(pos_ * 10 + static_cast<std::size_t>(i));
        ++pos_;
        return S_OK;
    }

private:
    std::vector<GeoPoint> points_;
    // Index of the next point to hand out. There is one cursor per object, so two readers cannot
    // walk the same soundings at once.
    std::size_t pos_ = 0;
};

}  // namespace

TEST(GeometryClipper, ThreeDimensionalPointsInsideTheCoverOnly)
{
    IdentityProjection projection;
    CGeoClipper clipper;
    TMapMetrics out;
    Soundings some({{5, 5}, {500, 5}, {50, 60}});
    ASSERT_EQ(clipper.Clip(projection, window(0, 0, 100, 100), some, out), S_OK);
    EXPECT_EQ(out.kind, 6u);
    ASSERT_EQ(out.points3d.size(), 2u);
    EXPECT_EQ(out.points3d[0].point, (ScreenPoint{5, 5}));
    EXPECT_EQ(out.points3d[1].point, (ScreenPoint{50, 60}));
    // The dropped middle point must take its own bytes with it. A value of 10 here would mean that
    // the bytes had slipped by one point.
    EXPECT_EQ(out.points3d[1].extra[0], 20);  // the third point's bytes
    Soundings outside({{500, 5}});
    EXPECT_EQ(clipper.Clip(projection, window(0, 0, 100, 100), outside, out), S_FALSE);
    // The two points of the earlier call must not remain in the reused output.
    EXPECT_TRUE(out.points3d.empty());
}
