// Geographic units and conversions shared by the whole program.
//
// Positions inside the program are pairs of 32-bit integers in EngineUnits:
// 2^32 units per 360 degrees, longitude first, then latitude.  The record
// database and position texts use 1/10000 minute (degrees x 600000).
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace core {

using EngineUnits = std::int32_t;

// One geographic point in EngineUnits, longitude first as the engine passes it.
struct GeoPoint {
    EngineUnits lon = 0;
    EngineUnits lat = 0;
    friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

// A geographic rectangle: south-west and north-east corners.
struct GeoRect {
    GeoPoint min;
    GeoPoint max;
    friend bool operator==(const GeoRect&, const GeoRect&) = default;
};

inline constexpr double kUnitsPerDegree = 4294967296.0 / 360.0;

// Degrees to EngineUnits, rounded to the nearest unit; 180 degrees wraps to
// the most negative value as the 32-bit representation does.
// Values outside one turn are first reduced into it (the same result as the
// 32-bit wrap); a value that is not a number gives 0.
inline EngineUnits deg2nrm(double degrees)
{
    if (!std::isfinite(degrees)) { return 0; }
    if (degrees < -360.0 || degrees > 360.0) { degrees = std::fmod(degrees, 360.0); }
    const double u = std::nearbyint(degrees * kUnitsPerDegree);
    const auto wide = static_cast<std::int64_t>(u);
    return static_cast<EngineUnits>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

inline double nrm2deg(EngineUnits value) { return static_cast<double>(value) / kUnitsPerDegree; }
inline double deg2rad(double degrees) { return degrees * std::numbers::pi / 180.0; }
inline double rad2deg(double radians) { return radians * 180.0 / std::numbers::pi; }
inline double nrm2rad(EngineUnits value) { return deg2rad(nrm2deg(value)); }

inline GeoPoint geoPointFromDegrees(double latDeg, double lonDeg) { return {deg2nrm(lonDeg), deg2nrm(latDeg)}; }

}  // namespace core
