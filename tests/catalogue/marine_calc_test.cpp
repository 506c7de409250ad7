/*
 * Checks the arithmetic behind the calculator: coordinate text to degrees and back, distances and
 * bearings, passage times and datum shifts. Results are compared with worked values or with
 * GeographicLib, and several checks apply a function and then its inverse to see the input return.
 * Distances are in nautical miles of 1851.8518 m, so GeographicLib's metres are compared after
 * that conversion. Refused texts and impossible arrivals come back as empty optionals.
 */
#include "catalogue/marine_calc.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Rhumb.hpp>

#include <gtest/gtest.h>

using namespace catalogue;

TEST(MarineCalc, CoordinatesReadByFieldsWithTheirHemisphere)
{
    EXPECT_DOUBLE_EQ(*parseCoordinate(" 58\xC2\xB0 30.000' N", false), 58.5);
    EXPECT_DOUBLE_EQ(*parseCoordinate(" 58\xC2\xB0 30.000' S", false), -58.5);
    // The degree sign here is the single Latin-1 byte, not the two UTF-8 bytes used above; both
    // must read, as must the form with no sign at all.
    EXPECT_DOUBLE_EQ(*parseCoordinate("010\xB0 15.000' W", true), -10.25);
    EXPECT_DOUBLE_EQ(*parseCoordinate("10 15.0W", true), -10.25);
    EXPECT_DOUBLE_EQ(*parseCoordinate("179 59.999 E", true), 179.0 + 59.999 / 60.0);
    EXPECT_FALSE(parseCoordinate("58 30.0 E", false));  // wrong axis
    EXPECT_FALSE(parseCoordinate("91 00.0 N", false));
    // Minutes stay below 60: 59.999 reads, while 60.0 is refused and not carried into the degrees.
    EXPECT_FALSE(parseCoordinate("58 60.0 N", false));
    EXPECT_FALSE(parseCoordinate("58 30.0", false));
    EXPECT_FALSE(parseCoordinate("", true));
    EXPECT_FALSE(parseCoordinate("5x 30.0 N", false));
    EXPECT_EQ(formatCoordinate(-58.5, false), " 58\xC2\xB0 30.000' S");
    EXPECT_EQ(formatCoordinate(10.25, true), "010\xC2\xB0 15.000' E");
    // 59.9999 minutes round to 60.000 at three decimals, so the formatter has to carry into the
    // degrees instead of writing 059 degrees and 60.000 minutes.
    EXPECT_EQ(formatCoordinate(-(59 + 59.9999 / 60), true), "060\xC2\xB0 00.000' W");
    // A formatted text reads back to the value within the display rounding.
    EXPECT_NEAR(*parseCoordinate(formatCoordinate(-33.123456, false), false), -33.123456, 1e-5);
}

TEST(MarineCalc, OneDegreeOfLatitudeNorthward)
{
    const DistanceBearing r = distanceAndBearing({58, 10}, {59, 10});
    // On the ellipsoid a degree of latitude near 58.5 N is about 60.15 of these miles, hence the
    // wide tolerance.
    EXPECT_NEAR(r.rhumbNm, 60.0, 0.3);
    EXPECT_NEAR(r.greatCircleNm, r.rhumbNm, 1e-6);
    EXPECT_EQ(formatBearing(r.rhumbBearing), "000.0");
    EXPECT_EQ(formatBearing(r.greatCircleBearing), "000.0");
    EXPECT_EQ(formatBearing(r.returnBearing), "180.0");
    const auto [rl, gc] = formatDistances(r.rhumbNm, r.greatCircleNm, false);
    EXPECT_EQ(rl.size(), std::string("60.xxx").size());
    const auto [rlm, gcm] = formatDistances(r.rhumbNm, r.greatCircleNm, true);
    EXPECT_EQ(rlm.back(), '.');  // more than 54 NM: kilometres
    // 10 x 1851.8518 = 18518.518 m, which rounds up to 18519.
    const auto [m, mg] = formatDistances(10.0, 10.0, true);
    EXPECT_EQ(m, "18519");  // metres, "%.f"
    const auto [km, kmg] = formatDistances(60.0, 60.0, true);
    EXPECT_EQ(km, "111.");  // above 100 000 m: kilometres with a point
    // A closing point marks kilometres when read back: "111." is 111000 m, whereas the point
    // inside 1851.8518 leaves that text in metres.
    EXPECT_NEAR(*parseDistance(km, true), 111000.0 / 1851.8518, 1e-9);
    EXPECT_NEAR(*parseDistance("1851.8518", true), 1.0, 1e-9);
    EXPECT_FALSE(parseDistance("abc", false));
}

TEST(MarineCalc, RhumbAndGreatCircleAgainstGeographicLib)
{
    const auto& geod = GeographicLib::Geodesic::WGS84();
    const auto& rhumb = GeographicLib::Rhumb::WGS84();
    // The pairs include one across the 180 degree meridian and one along a parallel, where the
    // rhumb line and the great circle differ.
    struct Case {
        LatLon a, b;
    } cases[] = {
        {{58, 10}, {59, 10}},           {{-33.9, 18.4}, {-34.5, 115.0}}, {{40.7, -74.0}, {51.5, -0.1}},
        {{1.0, 179.5}, {-1.0, -179.5}}, {{60.0, 5.0}, {60.0, 6.0}},      {{-55.0, -67.0}, {-62.0, -58.0}},
    };
    for (const Case& c : cases) {
        double s12, azi1, azi2;
        geod.Inverse(c.a.lat, c.a.lon, c.b.lat, c.b.lon, s12, azi1, azi2);
        double rs12, razi;
        rhumb.Inverse(c.a.lat, c.a.lon, c.b.lat, c.b.lon, rs12, razi);
        const DistanceBearing r = distanceAndBearing(c.a, c.b);
        EXPECT_NEAR(r.greatCircleNm * 1851.8518, s12, 1e-6);
        EXPECT_NEAR(r.rhumbNm * 1851.8518, rs12, 1e-6);
        // GeographicLib gives azimuths from -180 to 180. A bearing of 270 against -90 leaves 360 +
        // 720 = 1080, which is 0 modulo 360.
        EXPECT_NEAR(std::fmod(r.greatCircleBearing - azi1 + 720.0, 360.0), 0.0, 1e-9);
        EXPECT_NEAR(std::fmod(r.rhumbBearing - razi + 720.0, 360.0), 0.0, 1e-9);
        // The destination by the same bearing and distance is the other end.
        const LatLon g = destination(c.a, r.greatCircleBearing, r.greatCircleNm, Method::GreatCircle);
        const LatLon l = destination(c.a, r.rhumbBearing, r.rhumbNm, Method::RhumbLine);
        EXPECT_NEAR(g.lat, c.b.lat, 1e-9);
        // remainder folds whole turns away, so 180.5 and -179.5 count as the same longitude.
        EXPECT_NEAR(std::remainder(g.lon - c.b.lon, 360.0), 0.0, 1e-9);
        EXPECT_NEAR(l.lat, c.b.lat, 1e-9);
        EXPECT_NEAR(std::remainder(l.lon - c.b.lon, 360.0), 0.0, 1e-9);
    }
}

TEST(MarineCalc, TimesAndDatums)
{
    EXPECT_EQ(passageTimeText(10, 0), "---");
    EXPECT_FALSE(arrivalDays(46000.0, 10, 0));
    // 24 miles at 12 knots take 2 hours, added as 2/24 because these times are counted in days.
    EXPECT_DOUBLE_EQ(*arrivalDays(46000.0, 24, 12), 46000.0 + 2.0 / 24.0);
    EXPECT_DOUBLE_EQ(*arrivalDays(46000.0, 0, 12), 46000.0);

    DatumConverter d;
    ASSERT_GE(d.names().size(), 2u);
    EXPECT_EQ(d.names()[0], "WGS 72");
    EXPECT_EQ(d.names()[1], "WGS 84");
    bool ok = false;
    const LatLon same = d.toWgs84(DatumConverter::kWgs84, {59, 10}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(same.lat, 59);
    // WGS 72 to WGS 84 moves a position by metres, and back again.
    const LatLon w84 = d.toWgs84(DatumConverter::kWgs72, {59, 10}, &ok);
    ASSERT_TRUE(ok);
    // 1e-7 degree of latitude is about 1 cm and 1e-3 about 110 m: the datum shift must be present,
    // yet small.
    EXPECT_GT(std::fabs(w84.lat - 59) + std::fabs(w84.lon - 10), 1e-7);
    EXPECT_LT(std::fabs(w84.lat - 59) + std::fabs(w84.lon - 10), 1e-3);
    const LatLon back = d.fromWgs84(DatumConverter::kWgs72, w84, &ok);
    EXPECT_NEAR(back.lat, 59, 1e-8);
    EXPECT_NEAR(back.lon, 10, 1e-8);
}
