// Exact planar tests on EngineUnits coordinates (longitude, latitude taken
// as plane axes, integer arithmetic).  Used for dataset coverage and for the
// safety checks.  Areas crossing the 180-degree meridian are not handled.
#pragma once

#include "chartengine/types.h"

#include <span>

namespace chartengine::geo {

bool rectsIntersect(const GeoRect& a, const GeoRect& b);
bool rectContains(const GeoRect& r, const GeoPoint& p);
GeoRect boundsOf(std::span<const GeoPoint> points);

// Even-odd test of a closed ring (the closing point may or may not repeat
// the first).  Points on the boundary count as inside.
bool pointInRing(const GeoPoint& p, std::span<const GeoPoint> ring);
bool segmentsIntersect(const GeoPoint& a, const GeoPoint& b, const GeoPoint& c, const GeoPoint& d);

// A simple polygon (one ring), as the safety checks use.
bool pointInPolygon(const GeoPoint& p, std::span<const GeoPoint> polygon);
// Does the object geometry meet the polygon (touching counts)?
bool geometryIntersectsPolygon(const Geometry& g, std::span<const GeoPoint> polygon);
// Inside an area geometry (even-odd over all its rings).
bool pointInArea(const GeoPoint& p, const Geometry& area);
// Inside one coverage polygon (outer ring minus holes).
bool pointInCoverage(const GeoPoint& p, const CoveragePolygon& polygon);
// Does the rectangle meet any of the coverage polygons?
bool rectMeetsCoverage(const GeoRect& r, const std::vector<CoveragePolygon>& coverage);

}  // namespace chartengine::geo
