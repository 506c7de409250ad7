/*
 * Checks that degrees convert to 32-bit engine units, where a full turn is 2^32 units, and back
 * again; one test covers exact values and round trips, the other input beyond one turn, input that
 * is not finite, and the radian helpers.
 */
#include "core/geodesy.h"

#include <gtest/gtest.h>

TEST(EngineUnits, DegreesRoundTrip)
{
    struct Case {
        double deg;
        core::EngineUnits units;
    };
    const Case cases[] = {
        {0.0, 0},          {90.0, 1073741824},  {-90.0, -1073741824},
        {45.0, 536870912}, {-180.0, INT32_MIN}, {180.0, INT32_MIN},  // wraps onto -180 in 32 bits
    };
    for (const auto& c : cases) { EXPECT_EQ(core::deg2nrm(c.deg), c.units) << c.deg; }
    // One unit is 360 / 2^32, about 8.4e-8 degrees, so 1e-7 allows little more than one unit of
    // rounding.
    for (double d : {-179.999, -33.123456, 0.000001, 12.5, 89.9999}) {
        EXPECT_NEAR(core::nrm2deg(core::deg2nrm(d)), d, 1e-7) << d;
    }
}

TEST(EngineUnits, OutOfRangeDegreesWrapAndNaNGivesZero)
{
    // Beyond one turn the value wraps as the 32-bit representation does.
    EXPECT_EQ(core::deg2nrm(360.0), 0);
    EXPECT_EQ(core::deg2nrm(450.0), core::deg2nrm(90.0));
    EXPECT_EQ(core::deg2nrm(-370.0), core::deg2nrm(-10.0));
    EXPECT_EQ(core::deg2nrm(270.0), core::deg2nrm(-90.0));
    EXPECT_EQ(core::deg2nrm(1e300), core::deg2nrm(std::fmod(1e300, 360.0)));
    EXPECT_EQ(core::deg2nrm(std::nan("")), 0);
    EXPECT_EQ(core::deg2nrm(INFINITY), 0);
    EXPECT_NEAR(core::nrm2rad(core::deg2nrm(90.0)), std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(core::rad2deg(core::deg2rad(123.456)), 123.456, 1e-12);
}
