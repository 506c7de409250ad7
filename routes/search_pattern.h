// Search patterns built as the points of a route or a line: sector, expanded
// square and parallel tracks from a start point, a start course, a leg
// distance and (parallel tracks) a field width.
#pragma once

#include <vector>

#include "core/geodesy.h"

namespace routes {

enum class SearchPattern { Sector, ExpandedSquare, Parallel };

struct SearchPatternInput {
    SearchPattern type = SearchPattern::Sector;
    core::GeoPoint start;
    double courseDeg = 0;       // start course
    double legNm = 0.5;         // leg distance D
    int iterations = 2;         // 1..100
    double fieldWidthNm = 1.0;  // W, parallel tracks
};

// Legs of the pattern: sector 7n capped at 14, expanded square 4n, parallel
// tracks 2n + 1.
int searchPatternLegs(const SearchPatternInput& in);
// The pattern's points (legs + 1).  Parallel tracks run W/2 to the left of
// the start, then alternately across the field width W, advancing D along the
// start course between crossings.
std::vector<core::GeoPoint> buildSearchPattern(const SearchPatternInput& in);

}  // namespace routes
