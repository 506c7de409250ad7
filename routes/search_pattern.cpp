/*
 * Builds the waypoints of a search pattern from a start point, a course and a leg length.
 * `searchPatternLegs` fixes the number of legs, and `buildSearchPattern` returns one point more
 * than that, the start included, turning and moving once per leg.
 */
#include "routes/search_pattern.h"

#include <algorithm>
#include <cmath>

#include "core/geodesy_lib.h"

namespace routes {
namespace {

core::GeoPoint moved(const core::GeoPoint& p, double courseDeg, double nm)
{
    return core::DirPosComputation(p, core::deg2rad(courseDeg), nm);
}

double normalised(double deg)
{
    // `fmod` keeps the sign, so -90 stays -90 and becomes 270 below.
    deg = std::fmod(deg, 360.0);
    return deg < 0 ? deg + 360.0 : deg;
}

}  // namespace

int searchPatternLegs(const SearchPatternInput& in)
{
    // At most 100 rounds give 400 legs and 401 points, within the 500 waypoints of a route.
    const int n = std::clamp(in.iterations, 1, 100);
    switch (in.type) {
    case SearchPattern::Sector: return std::min(7 * n, 14);
    case SearchPattern::ExpandedSquare: return 4 * n;
    case SearchPattern::Parallel: return 2 * n + 1;
    }
    return 0;
}

std::vector<core::GeoPoint> buildSearchPattern(const SearchPatternInput& in)
{
    const int count = searchPatternLegs(in);
    const double d = std::max(0.0, in.legNm);
    std::vector<core::GeoPoint> points;
    points.reserve(std::size_t(count) + 1);
    core::GeoPoint p = in.start;
    double c = in.courseDeg;
    double l = in.type == SearchPattern::Parallel ? std::max(0.0, in.fieldWidthNm) / 2 : d;
    double advance = 0;
    bool t = true;
    bool leftSide = false;
    for (int i = 1; i <= count + 1; ++i) {
        points.push_back(p);
        if (i == count + 1) { break; }
        switch (in.type) {
        case SearchPattern::ExpandedSquare:
            if (i > 1) {
                // `t` is true on every second leg, so the lengths run d, d, 2d, 2d, 3d, 3d.
                if (t) { l += d; }
                c += 90;
            }
            break;
        case SearchPattern::Sector:
            l = t ? d : 2 * d;
            if (i == 1 || i == 7 || i == 14) {
                l = d;
                t = false;
            } else if (i == 8) {
                c += 30;
                t = false;
            } else if (i > 1) {
                c += 120;
            }
            break;
        case SearchPattern::Parallel:
            if (t) {
                leftSide = !leftSide;
            } else {
                advance += d;
            }
            // Each point is measured from the start, half a field width to one side. The sequence
            // is left at 0, left at d, right at d, right at 2d, left at 2d.
            p = moved(in.start, in.courseDeg, advance);
            c = in.courseDeg + (leftSide ? -90.0 : 90.0);
            break;
        }
        c = normalised(c);
        p = moved(p, c, l);
        t = !t;
    }
    return points;
}

}  // namespace routes
