/*
 * Checks generated search patterns by measuring their legs instead of comparing coordinates. Each
 * test fills a SearchPatternInput, builds the points and hands them to legsOf, which turns
 * neighbouring points into lengths in nautical miles and courses in degrees. The legs are then
 * compared in order with the expected shape, lengths to 0.01 NM.
 */
#include "routes/search_pattern.h"

#include <gtest/gtest.h>

#include "core/geodesy_lib.h"

using namespace routes;

namespace {

struct Leg {
    double nm;
    double courseDeg;
};

std::vector<Leg> legsOf(const std::vector<core::GeoPoint>& pts)
{
    std::vector<Leg> legs;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const auto inv = core::geodesicInverseDeg(core::nrm2deg(pts[i - 1].lat), core::nrm2deg(pts[i - 1].lon),
                                                  core::nrm2deg(pts[i].lat), core::nrm2deg(pts[i].lon));
        double c = inv.azimuth1Deg;
        // Westerly azimuths come out negative: -90 becomes 270. The limit is -0.5 and not 0 so
        // that a northerly leg measured as -0.001 stays next to 0 and still passes a comparison
        // with 0.0.
        if (c < -0.5) { c += 360; }
        legs.push_back({inv.metres / 1852.0, c});
    }
    return legs;
}

}  // namespace

TEST(SearchPattern, ParallelOfOneIterationIsThreeLegs)
{
    SearchPatternInput in;
    in.type = SearchPattern::Parallel;
    in.start = core::geoPointFromDegrees(58.0, 10.0);
    in.courseDeg = 0;
    in.legNm = 1.0;
    in.iterations = 1;
    in.fieldWidthNm = 4.0;
    const auto legs = legsOf(buildSearchPattern(in));
    ASSERT_EQ(legs.size(), 3u);
    // W/2 to the left, D along the edge, W across to the right edge.
    EXPECT_NEAR(legs[0].nm, 2.0, 0.01);
    EXPECT_NEAR(legs[0].courseDeg, 270.0, 0.1);
    EXPECT_NEAR(legs[1].nm, 1.0, 0.01);
    EXPECT_NEAR(legs[1].courseDeg, 0.0, 0.1);
    EXPECT_NEAR(legs[2].nm, 4.0, 0.01);
    EXPECT_NEAR(legs[2].courseDeg, 90.0, 0.1);
}

TEST(SearchPattern, LegCountsAndSquareAndSectorShapes)
{
    SearchPatternInput in;
    in.start = core::geoPointFromDegrees(-20.0, 179.99);  // crosses the 180th meridian
    in.legNm = 1.0;
    struct Case {
        SearchPattern type;
        int n;
        int legs;
    };
    for (const Case c : {Case{SearchPattern::Sector, 1, 7}, Case{SearchPattern::Sector, 3, 14},
                         Case{SearchPattern::ExpandedSquare, 2, 8}, Case{SearchPattern::Parallel, 3, 7}}) {
        in.type = c.type;
        in.iterations = c.n;
        EXPECT_EQ(searchPatternLegs(in), c.legs);
        // The start is in the list too, so a pattern of 7 legs has 8 points.
        EXPECT_EQ(buildSearchPattern(in).size(), std::size_t(c.legs + 1));
    }
    in.type = SearchPattern::ExpandedSquare;
    in.iterations = 2;
    const auto sq = legsOf(buildSearchPattern(in));
    const double expected[] = {1, 1, 2, 2, 3, 3, 4, 4};
    for (std::size_t i = 0; i < sq.size(); ++i) {
        EXPECT_NEAR(sq[i].nm, expected[i], 0.01) << i;
        // Adding 0.5 before the modulo keeps right-angle courses off the wrap: 89.99 gives 0.49
        // and 90.01 gives 0.51, while a plain modulo would give 89.99 and 0.01.
        EXPECT_NEAR(std::fmod(sq[i].courseDeg + 0.5, 90.0), 0.5, 0.2) << i;
    }
    in.type = SearchPattern::Sector;
    in.iterations = 1;
    const auto sec = legsOf(buildSearchPattern(in));
    const double sectorLegs[] = {1, 1, 2, 1, 2, 1, 1};
    for (std::size_t i = 0; i < sec.size(); ++i) { EXPECT_NEAR(sec[i].nm, sectorLegs[i], 0.01) << i; }
}
