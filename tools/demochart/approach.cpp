/*
 * Makes an invented chart from arithmetic and seeded random numbers, so equal layouts give equal
 * charts. groupAt derives an island from its grid position alone; buildApproach draws that
 * island's rings and approachDepth models the water round it, and the two agree because both ask
 * groupAt for the same group. buildApproach adds each ring to the chart once as an edge, and land,
 * coastline, contours and depth areas refer to it by index. The open water is begun first, gains
 * one hole per group and is added after the last group; the soundings follow, taken from
 * approachDepth.
 */
#include "tools/demochart/approach.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>

namespace demochart {

namespace {

constexpr double kMidLat = (kApproachNorth + kApproachSouth) / 2;
// Metres per degree at the cell's middle latitude.
const double kMetresPerLat = 111200.0;
// About 75,564 m at 47.25 degrees. One value serves the whole cell, so offset and approachDepth
// convert between metres and degrees as exact opposites at every latitude.
const double kMetresPerLon = 111320.0 * std::cos(kMidLat * std::numbers::pi / 180.0);

// The rings of a group, inside out: the coastline and the contours, as
// multiples of the island's radius, and their depths.
constexpr int kRings = 6;
// The factors must rise strictly, because approachDepth divides by the difference of neighbours.
// The smallest step is 3.0 / 2.5 = 1.2.
constexpr std::array<double, kRings> kRingFactor = {1.0, 1.3, 1.6, 2.0, 2.5, 3.0};
// Entry k is the depth on ring k, so the band between rings k - 1 and k runs from entry k - 1 to
// entry k.
constexpr std::array<double, kRings> kRingDepth = {0, 2, 5, 10, 20, 30};
// Serves both as the deep limit of the open water and as the ceiling of approachDepth.
constexpr double kOpenWaterDepth = 50;
// Minimum scales as a producer sets them on an approach cell: soundings and
// dangers leave the picture below 1:120,000, buoys and their lights below
// 1:260,000, the major lights below 1:1,500,000; land, coast, contours and
// depth areas stay at every scale.
constexpr const char* kDetailScamin = "119999";
constexpr const char* kAidScamin = "259999";
constexpr const char* kMajorLightScamin = "1499999";

// A reproducible sequence of numbers in [0, 1).
class Random {
public:
    // Doubling and adding one keeps different small seeds apart and makes the starting state odd.
    explicit Random(std::uint64_t seed) : state_(seed * 2 + 1) {}
    double next()
    {
        // The product is meant to overflow: unsigned arithmetic wraps modulo 2^64, the same on
        // every platform.
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the top 53 bits, which a double holds exactly, and divides by 2^53, so the result
        // stays below 1.
        return double(state_ >> 11) / 9007199254740992.0;
    }
    // Uses up one number of the sequence. Adding, dropping or reordering a call changes every
    // later value drawn from the same Random.
    double between(double a, double b) { return a + (b - a) * next(); }

private:
    std::uint64_t state_;
};

// The outline of a group: a radius factor by bearing made of waves of
// falling height (bays and headlands down to small coves).
struct Shape {
    static constexpr int kWaves = 12;
    std::array<int, kWaves> n{};
    std::array<double, kWaves> height{}, phase{};
    // Theta is in radians, anticlockwise from east. The wave numbers are integers, so the outline
    // repeats after a full turn and closes on itself; angles from atan2 and from ring's negative
    // sweep give the same factor for the same bearing.
    double at(double theta) const
    {
        double s = 1;
        for (int i = 0; i < kWaves; ++i)
            s += height[std::size_t(i)] * std::sin(n[std::size_t(i)] * theta + phase[std::size_t(i)]);
        return s;
    }
};

struct Group {
    double lon = 0, lat = 0;  // centre
    double radius = 0;        // the island's mean radius, metres
    Shape shape;
};

double groupLon(const ApproachLayout& l) { return (kApproachEast - kApproachWest) / l.columns; }
double groupLat(const ApproachLayout& l) { return (kApproachNorth - kApproachSouth) / l.rows; }

// Depends only on its arguments and keeps nothing between calls. The order of the draws (centre,
// radius, then height and phase of each wave) is part of the result: change it and every island
// moves or changes shape.
Group groupAt(int column, int row, const ApproachLayout& l)
{
    Random r(std::uint64_t(row * l.columns + column) + 7);
    Group g;
    // The centre sits in the middle of its grid box, shifted by up to 200 m each way so that the
    // islands do not stand in straight lines.
    g.lon = kApproachWest + (column + 0.5) * groupLon(l) + r.between(-200, 200) / kMetresPerLon;
    g.lat = kApproachSouth + (row + 0.5) * groupLat(l) + r.between(-200, 200) / kMetresPerLat;
    g.radius = r.between(l.radiusMin, l.radiusMax);
    // Heights fall with the wave number; their sum stays under 0.12, so
    // the rings (each at least 1.2 times the one inside) never touch.
    static constexpr std::array<int, Shape::kWaves> kN = {2, 3, 5, 7, 11, 17, 23, 31, 47, 67, 97, 149};
    for (int i = 0; i < Shape::kWaves; ++i) {
        g.shape.n[std::size_t(i)] = kN[std::size_t(i)];
        // The longest wave (n = 2) gets a height between 0.014 and 0.035 of the radius, and
        // shorter waves get less by the square root of n.
        g.shape.height[std::size_t(i)] = r.between(0.4, 1.0) * 0.05 / std::sqrt(double(kN[std::size_t(i)]));
        g.shape.phase[std::size_t(i)] = r.between(0, 2 * std::numbers::pi);
    }
    return g;
}

// Treats the surroundings of the centre as flat, with theta anticlockwise from east, matching the
// atan2(dy, dx) in approachDepth.
LonLat offset(const Group& g, double theta, double metres)
{
    return {g.lon + metres * std::cos(theta) / kMetresPerLon, g.lat + metres * std::sin(theta) / kMetresPerLat};
}

// Ring k of a group, clockwise, closed: vertices about every 20 m on the
// coast to 40 m on the outer contour (as the layout has it), with a ripple
// of its own.
std::vector<LonLat> ring(const Group& g, int k, Random& r, const ApproachLayout& l)
{
    const double mean = g.radius * kRingFactor[std::size_t(k)];
    // With the default layout this is 20 m on the coast (k = 0) and 20 + 4 * 5 = 40 m on the outer
    // contour.
    const double spacing = l.coastSpacing + l.contourSpacing * k;
    // A coast of 500 m mean radius at 20 m spacing gets int(157.08) = 157 vertices; the floor of
    // 24 keeps a small ring round.
    const int n = std::max(24, int(2 * std::numbers::pi * mean / spacing));
    const double p1 = r.between(0, 6.3), p2 = r.between(0, 6.3);
    std::vector<LonLat> out;
    out.reserve(std::size_t(n) + 1);
    for (int i = 0; i < n; ++i) {
        // The minus sign makes the ring run clockwise. Users of the edge rely on that: forward for
        // an outer boundary, reversed for a hole.
        const double theta = -2 * std::numbers::pi * i / n;
        // The ripple changes the radius by at most 2.5 percent. All rings share the group's shape,
        // so at one bearing even the closest pair stays apart: 1.2 * 0.975 = 1.17 against 1.025.
        const double ripple = 1 + 0.015 * std::sin(41 * theta + p1) + 0.01 * std::sin(211 * theta + p2);
        out.push_back(offset(g, theta, mean * g.shape.at(theta) * ripple));
    }
    // Repeats the first point exactly instead of computing it again at a full turn, where rounding
    // could leave the ring open.
    out.push_back(out.front());
    return out;
}

// %g drops trailing zeros and keeps six significant digits: 30 gives "30" and 123.4567 gives
// "123.457".
std::string whole(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

Feature point(const char* acronym, LonLat at, AttributeValues attributes)
{
    Feature f;
    f.acronym = acronym;
    f.primitive = Primitive::Point;
    f.point = at;
    f.attributes = std::move(attributes);
    return f;
}

}  // namespace

// Each group yields 21 features plus two per buoy, here 37, so the 144 groups alone give 5,328.
ApproachLayout crowdedLayout()
{
    ApproachLayout l;
    l.name = kCrowdedCellName;
    l.columns = 16;
    l.rows = 9;
    l.radiusMin = 350;
    l.radiusMax = 600;
    l.coastSpacing = 8;
    l.contourSpacing = 2;
    l.buoys = 8;
    l.soundingStep = 400;
    return l;
}

// Takes the shallowest depth that the nearby groups give. Looking one box each way is enough: a
// group's influence ends at rho = 5, under 6 km for the largest default island, while a centre two
// boxes away is at least 11 km off.
double approachDepth(double lon, double lat, const ApproachLayout& l)
{
    double best = kOpenWaterDepth;
    // floor rather than a plain cast, so that a position just west of the cell falls in column -1
    // and not in column 0.
    const int c0 = int(std::floor((lon - kApproachWest) / groupLon(l)));
    const int r0 = int(std::floor((lat - kApproachSouth) / groupLat(l)));
    for (int row = r0 - 1; row <= r0 + 1; ++row)
        for (int column = c0 - 1; column <= c0 + 1; ++column) {
            if (row < 0 || row >= l.rows || column < 0 || column >= l.columns) continue;
            const Group g = groupAt(column, row, l);
            const double dx = (lon - g.lon) * kMetresPerLon, dy = (lat - g.lat) * kMetresPerLat;
            // Distance from the centre in units of the local island radius, so it compares
            // directly with kRingFactor. The ripple of the drawn rings is not part of it, so a
            // contour can lie up to 2.5 percent off the modelled depth.
            const double rho = std::hypot(dx, dy) / (g.radius * g.shape.at(std::atan2(dy, dx)));
            double depth;
            if (rho < kRingFactor[0]) {
                depth = -1;
            } else if (rho >= kRingFactor[kRings - 1]) {
                // Beyond the outer contour the bottom falls 10 m per unit of rho: 40 m at rho = 4,
                // and the 50 m ceiling from rho = 5 outwards.
                depth = std::min(kOpenWaterDepth, kRingDepth[kRings - 1] + (rho - kRingFactor[kRings - 1]) * 10);
            } else {
                std::size_t k = 1;
                while (rho > kRingFactor[k]) ++k;
                // Linear between two rings. For rho = 1.8 the loop stops at k = 3, t = (1.8 - 1.6)
                // / 0.4 = 0.5 and the depth is 5 + 0.5 * 5 = 7.5 m.
                const double t = (rho - kRingFactor[k - 1]) / (kRingFactor[k] - kRingFactor[k - 1]);
                depth = kRingDepth[k - 1] + t * (kRingDepth[k] - kRingDepth[k - 1]);
            }
            best = std::min(best, depth);
        }
    return best;
}

Chart buildApproach(const ApproachLayout& l)
{
    Chart c;
    c.name = l.name;
    // Closed and clockwise like the rings; the coverage and the open water share this one edge.
    const int border = c.addEdge({{kApproachWest, kApproachNorth},
                                  {kApproachEast, kApproachNorth},
                                  {kApproachEast, kApproachSouth},
                                  {kApproachWest, kApproachSouth},
                                  {kApproachWest, kApproachNorth}});
    {
        Feature f;
        f.acronym = "M_COVR";
        f.primitive = Primitive::Area;
        f.rings = {{{border, false}}};
        f.attributes = {{"CATCOV", "1"}};
        c.add(std::move(f));
    }
    Feature openWater;
    openWater.acronym = "DEPARE";
    openWater.primitive = Primitive::Area;
    openWater.rings = {{{border, false}}};
    openWater.attributes = {{"DRVAL1", whole(kRingDepth[kRings - 1])}, {"DRVAL2", whole(kOpenWaterDepth)}};

    int number = 0;
    for (int row = 0; row < l.rows; ++row)
        for (int column = 0; column < l.columns; ++column) {
            ++number;
            const Group g = groupAt(column, row, l);
            // A sequence of its own for each group, apart from the one in groupAt: more draws here
            // alter this group's details but neither its outline nor any other group.
            Random r(std::uint64_t(number) * 977 + 3);
            std::array<int, kRings> edge{};
            for (int k = 0; k < kRings; ++k) edge[std::size_t(k)] = c.addEdge(ring(g, k, r, l));
            const std::string name = "Holm " + std::to_string(number);

            Feature land;
            land.acronym = "LNDARE";
            land.primitive = Primitive::Area;
            land.rings = {{{edge[0], false}}};
            land.attributes = {{"OBJNAM", name}};
            c.add(std::move(land));
            Feature coast;
            coast.acronym = "COALNE";
            coast.primitive = Primitive::Line;
            coast.line = {{edge[0], false}};
            c.add(std::move(coast));
            for (int k = 1; k < kRings; ++k) {
                Feature area;
                area.acronym = "DEPARE";
                area.primitive = Primitive::Area;
                // Contour k is the outer boundary and the next ring inwards, run backwards, is the
                // hole. For k = 1 that is the band from the coast to the 2 m contour.
                area.rings = {{{edge[std::size_t(k)], false}}, {{edge[std::size_t(k - 1)], true}}};
                area.attributes = {{"DRVAL1", whole(kRingDepth[std::size_t(k - 1)])},
                                   {"DRVAL2", whole(kRingDepth[std::size_t(k)])}};
                c.add(std::move(area));
                Feature contour;
                contour.acronym = "DEPCNT";
                contour.primitive = Primitive::Line;
                contour.line = {{edge[std::size_t(k)], false}};
                contour.attributes = {{"VALDCO", whole(kRingDepth[std::size_t(k)])}};
                c.add(std::move(contour));
            }
            openWater.rings.push_back({{edge[kRings - 1], true}});

            // Lateral buoys with their lights on the 5 m contour, a sector
            // light on the island, rocks off its coast, a wreck and an
            // obstruction further out.
            for (int b = 0; b < l.buoys; ++b) {
                // Each buoy strays by up to half a step from its even place, so the buoys keep
                // their order: with four, the second lies between 90 and 135 degrees.
                const double theta = 2 * std::numbers::pi * (b + r.next() * 0.5) / l.buoys;
                const double metres = g.radius * kRingFactor[2] * g.shape.at(theta) * 1.05;
                const LonLat at = offset(g, theta, metres);
                const bool red = b % 2 == 0;
                const std::string buoyName = name + " Buoy " + std::to_string(b + 1);
                // The light goes in before its buoy because the buoy's slaves list needs the
                // light's index.
                const int light = c.add(point("LIGHTS", at,
                                              {{"COLOUR", red ? "3" : "4"},
                                               {"LITCHR", "2"},
                                               {"SIGGRP", "(1)"},
                                               {"SIGPER", b < 2 ? "4" : "6"},
                                               {"VALNMR", "3"},
                                               {"SCAMIN", kAidScamin},
                                               {"OBJNAM", buoyName + " Light"}}));
                Feature buoy = point("BOYLAT", at,
                                     {{"BOYSHP", red ? "1" : "2"},
                                      {"CATLAM", red ? "2" : "1"},
                                      {"COLOUR", red ? "3" : "4"},
                                      {"MARSYS", "2"},
                                      {"SCAMIN", kAidScamin},
                                      {"OBJNAM", buoyName}});
                buoy.slaves = {light};
                c.add(std::move(buoy));
            }
            const LonLat lightAt = offset(g, r.between(0, 6.2), g.radius * 0.5);
            const double bearing = r.between(0, 360);
            // Three adjoining sectors, 70 degrees in all, turned together by the random bearing.
            // fmod wraps them past north: a bearing of 350 gives 350 to 20, 20 to 30 and 30 to 60.
            const struct {
                const char* colour;
                double from, to;
                const char* range;
            } sectors[] = {{"3", 0, 30, "7"}, {"1", 30, 40, "10"}, {"4", 40, 70, "7"}};
            for (const auto& s : sectors)
                c.add(point("LIGHTS", lightAt,
                            {{"COLOUR", s.colour},
                             {"SECTR1", whole(std::fmod(bearing + s.from, 360.0))},
                             {"SECTR2", whole(std::fmod(bearing + s.to, 360.0))},
                             {"VALNMR", s.range},
                             {"LITCHR", "8"},
                             {"SIGGRP", "(1)"},
                             {"SIGPER", "4"},
                             {"HEIGHT", "14"},
                             {"SCAMIN", kMajorLightScamin},
                             {"OBJNAM", name + " Light"}}));
            for (int k = 0; k < 4; ++k) {
                const double theta = r.between(0, 2 * std::numbers::pi);
                // Between 1.05 and 1.25 times the coast's radius, which is outside the land and
                // inside the 2 m contour at 1.3.
                const LonLat at = offset(g, theta, g.radius * g.shape.at(theta) * r.between(1.05, 1.25));
                AttributeValues a = {{"WATLEV", k % 2 == 0 ? "3" : "4"}, {"SCAMIN", kDetailScamin}};
                // Only the first rock has a depth, so only that pass draws this extra number.
                if (k == 0) a.push_back({"VALSOU", fixed1(r.between(0.3, 1.8))});
                c.add(point("UWTROC", at, std::move(a)));
            }
            {
                const double theta = r.between(0, 2 * std::numbers::pi);
                c.add(point("WRECKS", offset(g, theta, g.radius * g.shape.at(theta) * 2.2),
                            {{"CATWRK", "2"},
                             {"VALSOU", fixed1(r.between(4, 9))},
                             {"WATLEV", "3"},
                             {"SCAMIN", kDetailScamin}}));
                const double theta2 = r.between(0, 2 * std::numbers::pi);
                c.add(point("OBSTRN", offset(g, theta2, g.radius * g.shape.at(theta2) * 1.8),
                            {{"CATOBS", "1"},
                             {"VALSOU", fixed1(r.between(2, 12))},
                             {"WATLEV", "3"},
                             {"SCAMIN", kDetailScamin}}));
            }
        }
    // Added only now because each group had to contribute its hole; the feature is moved from and
    // must not be used afterwards.
    c.add(std::move(openWater));

    // Soundings about every 600 m (as the layout has it), off the islands,
    // in blocks of 8 by 8.
    const double stepLat = l.soundingStep / kMetresPerLat, stepLon = l.soundingStep / kMetresPerLon;
    // Part steps at the north and east edges are cut off: the default layout gives 92 rows and 125
    // columns.
    const int rows = int((kApproachNorth - kApproachSouth) / stepLat),
              columns = int((kApproachEast - kApproachWest) / stepLon);
    for (int br = 0; br < rows; br += 8)
        for (int bc = 0; bc < columns; bc += 8) {
            Feature f;
            f.acronym = "SOUNDG";
            f.primitive = Primitive::Point;
            f.attributes = {{"QUASOU", "1"}, {"TECSOU", "3"}, {"SCAMIN", kDetailScamin}};
            for (int row = br; row < std::min(rows, br + 8); ++row)
                for (int column = bc; column < std::min(columns, bc + 8); ++column) {
                    const double lat = kApproachSouth + (row + 0.5) * stepLat;
                    // Odd rows are shifted by half a step, 0.75 instead of 0.25, which staggers
                    // the grid.
                    const double lon = kApproachWest + (column + 0.25 + 0.5 * (row % 2)) * stepLon;
                    const double depth = approachDepth(lon, lat, l);
                    // Leaves out the islands, where the depth is -1, and water too shallow to
                    // sound.
                    if (depth < 0.5) continue;
                    f.soundings.push_back({lon, lat, std::round(depth * 10) / 10});
                }
            // A block wholly on land has no soundings and is dropped; without them the writer
            // would take the feature for a single point.
            if (!f.soundings.empty()) c.add(std::move(f));
        }
    return c;
}

}  // namespace demochart
