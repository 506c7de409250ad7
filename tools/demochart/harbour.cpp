/*
 * Builds an invented harbour chart from four lines that run down the cell, and answers depth and
 * land questions from the same lines. modelDepth finds the lines' longitudes at the asked latitude
 * through lonAt and interpolates between the two that enclose the position. buildHarbour first
 * turns the tables into edges, then into areas and lines that refer to those edges by index, and
 * takes its sounding pattern from modelDepth so that soundings and depth areas agree. From west to
 * east the lines are 20 m, 10 m, 5 m and coast; the band formulas and the ring building both
 * depend on that order.
 */
#include "tools/demochart/harbour.h"

#include <cmath>
#include <cstdio>

namespace demochart {

namespace {

// Lines running north to south across the cell; each is a function of the
// latitude, so the depth between them can be interpolated.
const std::vector<LonLat> kCoast = {{-122.382, 47.690}, {-122.384, 47.682}, {-122.389, 47.676}, {-122.392, 47.671},
                                    {-122.386, 47.668}, {-122.380, 47.667}, {-122.378, 47.663}, {-122.381, 47.659},
                                    {-122.388, 47.657}, {-122.393, 47.653}, {-122.391, 47.646}, {-122.388, 47.640}};
// Has no point between latitudes 47.661 and 47.665, so the basin mouth cut out of it is a straight
// edge with just its two computed ends.
const std::vector<LonLat> kContour5 = {{-122.387, 47.690}, {-122.390, 47.682}, {-122.395, 47.675}, {-122.397, 47.668},
                                       {-122.398, 47.660}, {-122.398, 47.652}, {-122.396, 47.646}, {-122.394, 47.640}};
const std::vector<LonLat> kContour10 = {{-122.394, 47.690}, {-122.398, 47.681}, {-122.402, 47.672}, {-122.404, 47.663},
                                        {-122.404, 47.654}, {-122.401, 47.645}, {-122.400, 47.640}};
// Like the other three lines it starts at latitude 47.690 and ends at 47.640, the cell's north and
// south limits. buildHarbour uses those end points as nodes on the cell border, so a line that
// stopped short would pull the border inwards.
const std::vector<LonLat> kContour20 = {{-122.404, 47.690}, {-122.409, 47.680}, {-122.413, 47.670},
                                        {-122.414, 47.660}, {-122.412, 47.650}, {-122.410, 47.640}};

// The dredged basin in the bay, open to the west on the 5 m contour.
constexpr double kBasinEast = -122.384, kBasinSouth = 47.661, kBasinNorth = 47.665;
// Serves both as the flat depth modelDepth returns in the basin and, written as "6.0", as DRVAL1
// of the dredged area.
constexpr double kBasinDepth = 6.0;
// Depth at the west edge of the cell.
constexpr double kOuterDepth = 42.0;

// Longitude of a north-south line at a latitude (its points run north to south).
double lonAt(const std::vector<LonLat>& line, double lat)
{
    // Takes the first segment that spans the latitude. For the 5 m contour at 47.665 that is the
    // one from 47.668 to 47.660: three eighths of the way from -122.397 to -122.398 gives
    // -122.397375.
    for (std::size_t i = 1; i < line.size(); ++i) {
        const LonLat& a = line[i - 1];
        const LonLat& b = line[i];
        // Neighbouring points must differ in latitude, as they do in the tables, or the divisor
        // would be zero.
        if (lat <= a.lat && lat >= b.lat) return a.lon + (b.lon - a.lon) * (a.lat - lat) / (a.lat - b.lat);
    }
    // Beyond either end the line is taken to continue straight north or south from its end point.
    return lat > line.front().lat ? line.front().lon : line.back().lon;
}

// The ends pass through unchanged, so edges built from the same point meet at exactly the same
// position; only the midpoint is computed.
std::vector<LonLat> between(LonLat a, LonLat b) { return {a, {(a.lon + b.lon) / 2, (a.lat + b.lat) / 2}, b}; }

// Runs clockwise from the north-west corner and repeats it at the end, so a single edge closes a
// ring by itself.
std::vector<LonLat> box(double w, double s, double e, double n) { return {{w, n}, {e, n}, {e, s}, {w, s}, {w, n}}; }

// Stores the rings as given: the caller puts the outer ring first and orders the edge uses so that
// each one starts where the previous one ends.
Feature area(const char* acronym, std::vector<std::vector<EdgeUse>> rings, AttributeValues attributes)
{
    Feature f;
    f.acronym = acronym;
    f.primitive = Primitive::Area;
    f.rings = std::move(rings);
    f.attributes = std::move(attributes);
    return f;
}

Feature line(const char* acronym, std::vector<EdgeUse> edges, AttributeValues attributes)
{
    Feature f;
    f.acronym = acronym;
    f.primitive = Primitive::Line;
    f.line = std::move(edges);
    f.attributes = std::move(attributes);
    return f;
}

Feature point(const char* acronym, double lat, double lon, AttributeValues attributes)
{
    Feature f;
    f.acronym = acronym;
    f.primitive = Primitive::Point;
    f.point = {lon, lat};
    f.attributes = std::move(attributes);
    return f;
}

}  // namespace

// Compares the whole acronym, case included, and puts every class not listed in group 2: "DRGARE"
// gives 1, "M_COVR" gives 2.
int groupOf(const std::string& acronym)
{
    for (const char* skin : {"DEPARE", "DRGARE", "FLODOC", "HULKES", "LNDARE", "PONTON", "UNSARE"})
        if (acronym == skin) return 1;
    return 2;
}

double modelDepth(double lon, double lat)
{
    // The basin has to be tested before the bands because it is cut into the 0 to 5 m band. At
    // 47.663 N 122.390 W the band formula would give about 3.1 m instead of the dredged 6.0 m.
    if (lon >= lonAt(kContour5, lat) && lon <= kBasinEast && lat >= kBasinSouth && lat <= kBasinNorth)
        return kBasinDepth;
    const double coast = lonAt(kCoast, lat), d5 = lonAt(kContour5, lat), d10 = lonAt(kContour10, lat),
                 d20 = lonAt(kContour20, lat);
    // Only the sign carries meaning here: -1 marks land and is not a height.
    if (lon >= coast) return -1;
    // Each band scales the distance from its shallow side by the band's width at this latitude, so
    // the lines must not touch or cross. On the 10 m contour the next formula gives 5 + 5 * 1 =
    // 10.
    if (lon >= d5) return 5.0 * (coast - lon) / (coast - d5);
    if (lon >= d10) return 5.0 + 5.0 * (d5 - lon) / (d5 - d10);
    if (lon >= d20) return 10.0 + 10.0 * (d10 - lon) / (d10 - d20);
    // Deepens evenly from 20 m at the contour to 42 m at the west edge, so halfway between them it
    // gives 31 m.
    return 20.0 + (kOuterDepth - 20.0) * (d20 - lon) / (d20 - kWest);
}

bool modelLand(double lon, double lat)
{
    // modelDepth returns -1 for everything east of the coast, even far outside the cell, so the
    // extent has to be tested first.
    if (lat < kSouth || lat > kNorth || lon < kWest || lon > kEast) return false;
    return modelDepth(lon, lat) < 0;
}

Chart buildHarbour()
{
    Chart c;
    c.name = kCellName;

    // Nodes where the coast and the contours meet the north and south edges.
    const LonLat nw{kWest, kNorth}, ne{kEast, kNorth}, sw{kWest, kSouth}, se{kEast, kSouth};
    // Listed west to east, which fixes the numbering of the border segments: 0 west of the 20 m
    // contour, 1 to the 10 m, 2 to the 5 m, 3 to the coast and 4 the land.
    const std::vector<const std::vector<LonLat>*> strips = {&kContour20, &kContour10, &kContour5, &kCoast};
    std::vector<LonLat> top = {nw}, bottom = {sw};
    for (const auto* l : strips) {
        top.push_back(l->front());
        bottom.push_back(l->back());
    }
    top.push_back(ne);
    bottom.push_back(se);

    const int west = c.addEdge(between(nw, sw));
    const int east = c.addEdge(between(ne, se));
    std::vector<int> north, south;  // segments of the north and south edges, west to east
    // Six points along each border give five segments. Neighbouring areas and the coverage all
    // refer to these segments, so their borders coincide exactly.
    for (std::size_t i = 1; i < top.size(); ++i) {
        north.push_back(c.addEdge(between(top[i - 1], top[i])));
        south.push_back(c.addEdge(between(bottom[i - 1], bottom[i])));
    }
    const int d20 = c.addEdge(kContour20);
    const int d10 = c.addEdge(kContour10);
    // The 5 m contour in three pieces: north of the basin, along its mouth,
    // south of it; the basin's other sides form one edge between the two.
    const LonLat mouthNorth{lonAt(kContour5, kBasinNorth), kBasinNorth};
    const LonLat mouthSouth{lonAt(kContour5, kBasinSouth), kBasinSouth};
    // The computed mouth positions go in by value at both ends of the pieces and of the basin
    // edge, so that the ends are equal and can share a connected node.
    std::vector<LonLat> d5North, d5Mouth = {mouthNorth}, d5South = {mouthSouth};
    for (const auto& p : kContour5) {
        if (p.lat > kBasinNorth)
            d5North.push_back(p);
        else if (p.lat > kBasinSouth)
            d5Mouth.push_back(p);
        else
            d5South.push_back(p);
    }
    d5North.push_back(mouthNorth);
    d5Mouth.push_back(mouthSouth);
    const int d5n = c.addEdge(d5North);
    const int d5m = c.addEdge(d5Mouth);
    const int d5s = c.addEdge(d5South);
    const int coast = c.addEdge(kCoast);
    // Runs from the south end of the mouth round to the north end, the opposite way to the mouth
    // edge; the two together close the basin.
    const int basin = c.addEdge({mouthSouth, {kBasinEast, kBasinSouth}, {kBasinEast, kBasinNorth}, mouthNorth});

    // Outer rings run clockwise: north edge eastwards, down the east side,
    // south edge westwards, up the west side.
    auto strip = [&](int westLine, int eastLine, std::size_t i) {
        // Fits only bands with a single edge on each side. strip(d20, d10, 1) walks north[1], down
        // the 10 m contour, back along south[1] and up the 20 m contour.
        return std::vector<EdgeUse>{{north[i], false}, {eastLine, false}, {south[i], true}, {westLine, true}};
    };

    std::vector<EdgeUse> cover;
    for (int e : north) cover.push_back({e, false});
    cover.push_back({east, false});
    // The south segments are stored west to east, so going westwards takes both the last one first
    // and each one backwards.
    for (auto it = south.rbegin(); it != south.rend(); ++it) cover.push_back({*it, true});
    cover.push_back({west, true});
    c.add(area("M_COVR", {cover}, {{"CATCOV", "1"}}));

    c.add(area("DEPARE", {strip(west, d20, 0)}, {{"DRVAL1", "20"}, {"DRVAL2", "50"}}));
    c.add(area("DEPARE", {strip(d20, d10, 1)}, {{"DRVAL1", "10"}, {"DRVAL2", "20"}}));
    // The 5 m contour is the east side here, so its three pieces follow each other from north to
    // south, mouth included.
    c.add(area("DEPARE", {{{north[2], false}, {d5n, false}, {d5m, false}, {d5s, false}, {south[2], true}, {d10, true}}},
               {{"DRVAL1", "5"}, {"DRVAL2", "10"}}));
    c.add(area("DEPARE",
               {{{north[3], false}, {coast, false}, {south[3], true}, {d5s, true}, {basin, false}, {d5n, true}}},
               {{"DRVAL1", "0"}, {"DRVAL2", "5"}}));
    // The mouth edge is shared with the 5 to 10 m area and the basin edge with the 0 to 5 m area,
    // so the dredged area fills the notch without gap or overlap.
    c.add(area("DRGARE", {{{d5m, false}, {basin, false}}},
               {{"DRVAL1", fixed1(kBasinDepth)},
                {"DRVAL2", "8"},
                {"SORDAT", "20260615"},
                {"OBJNAM", "Karsholm Harbour Basin"}}));
    c.add(area("LNDARE", {{{north[4], false}, {east, false}, {south[4], true}, {coast, true}}},
               {{"OBJNAM", "Karsholm"}}));

    c.add(line("COALNE", {{coast, false}}, {}));
    // Leaves out the mouth piece, because the water is deeper than 5 m on both sides of it.
    c.add(line("DEPCNT", {{d5n, false}, {d5s, false}}, {{"VALDCO", "5"}}));
    c.add(line("DEPCNT", {{d10, false}}, {{"VALDCO", "10"}}));
    c.add(line("DEPCNT", {{d20, false}}, {{"VALDCO", "20"}}));

    // Lies over the depth areas without splitting them, so its edge shares no node with the
    // contours it crosses.
    const int cable = c.addEdge(box(-122.412, 47.677, -122.402, 47.683));
    c.add(area("RESARE", {{{cable, false}}}, {{"RESTRN", "1,3"}, {"OBJNAM", "Karsholm Pipeline Area"}}));
    const int anchorage = c.addEdge(box(-122.432, 47.650, -122.420, 47.658));
    c.add(area("ACHARE", {{{anchorage, false}}}, {{"CATACH", "1"}, {"OBJNAM", "West Anchorage"}}));

    // Soundings on a regular pattern, offset on every other row, kept off the land.
    Feature soundings;
    soundings.acronym = "SOUNDG";
    soundings.primitive = Primitive::Point;
    soundings.attributes = {{"QUASOU", "1"}, {"TECSOU", "3"}};
    for (int row = 0; row < 9; ++row) {
        const double lat = 47.6445 + row * 0.0053;
        for (int col = 0; col < 12; ++col) {
            // In odd rows the last column falls just east of the cell, at -122.3688; modelDepth
            // calls that land, so the depth test below drops it.
            const double lon = kWest + 0.0045 + col * 0.0058 + (row % 2) * 0.0029;
            const double depth = modelDepth(lon, lat);
            if (depth < 0.5) continue;  // land and the drying edge
            // Rounding to 0.1 m cannot carry a depth past a band limit, since the limits are whole
            // metres: 9.97 becomes 10.0, still within 10.
            soundings.soundings.push_back({lon, lat, std::round(depth * 10) / 10});
        }
    }
    // The basin as last surveyed after dredging.
    for (const Sounding& s :
         {Sounding{-122.3940, 47.6630, 6.4}, Sounding{-122.3890, 47.6637, 6.2}, Sounding{-122.3865, 47.6621, 6.5}})
        soundings.soundings.push_back(s);
    c.add(std::move(soundings));

    // Approach buoys (IALA region B: green to port, red to starboard when
    // entering) with their lights, and the fairway buoy.
    const int light1 = c.add(point("LIGHTS", 47.6658, -122.3985,
                                   {{"COLOUR", "4"},
                                    {"LITCHR", "2"},
                                    {"SIGGRP", "(1)"},
                                    {"SIGPER", "4"},
                                    {"VALNMR", "3"},
                                    {"OBJNAM", "Karsholm Approach Light 1"}}));
    const int light2 = c.add(point("LIGHTS", 47.6602, -122.3985,
                                   {{"COLOUR", "3"},
                                    {"LITCHR", "2"},
                                    {"SIGGRP", "(1)"},
                                    {"SIGPER", "4"},
                                    {"VALNMR", "3"},
                                    {"OBJNAM", "Karsholm Approach Light 2"}}));
    Feature buoy1 = point(
        "BOYLAT", 47.6658, -122.3985,
        {{"BOYSHP", "2"}, {"CATLAM", "1"}, {"COLOUR", "4"}, {"MARSYS", "2"}, {"OBJNAM", "Karsholm Approach Buoy 1"}});
    // Slaves are feature indexes, so the light is added first and its index kept; the buoy stands
    // at the same position.
    buoy1.slaves = {light1};
    c.add(std::move(buoy1));
    Feature buoy2 = point(
        "BOYLAT", 47.6602, -122.3985,
        {{"BOYSHP", "1"}, {"CATLAM", "2"}, {"COLOUR", "3"}, {"MARSYS", "2"}, {"OBJNAM", "Karsholm Approach Buoy 2"}});
    buoy2.slaves = {light2};
    c.add(std::move(buoy2));
    c.add(
        point("BOYLAT", 47.6705, -122.3948,
              {{"BOYSHP", "4"}, {"CATLAM", "1"}, {"COLOUR", "4"}, {"MARSYS", "2"}, {"OBJNAM", "North Shoal Buoy 3"}}));
    c.add(point("BOYSAW", 47.6630, -122.4200,
                {{"BOYSHP", "3"}, {"COLOUR", "3,1"}, {"COLPAT", "2"}, {"OBJNAM", "Karsholm Fairway Buoy KH"}}));

    // The sector light on Karsholm Point: white along the approach from the
    // fairway buoy (the light bears about 067), red south of it, green north.
    const AttributeValues sectorCommon = {
        {"LITCHR", "8"}, {"SIGGRP", "(1)"}, {"SIGPER", "4"}, {"HEIGHT", "12"}, {"OBJNAM", "Karsholm Point Light"}};
    const struct {
        const char* colour;
        const char* from;
        const char* to;
        const char* range;
    } sectors[] = {{"3", "035", "064", "7"}, {"1", "064", "071", "10"}, {"4", "071", "100", "7"}};
    for (const auto& s : sectors) {
        AttributeValues a = sectorCommon;
        // Each sector becomes a light of its own at one shared position. The sectors meet at 064
        // and 071, so no bearing between 035 and 100 is left dark.
        a.insert(a.begin(), {{"COLOUR", s.colour}, {"SECTR1", s.from}, {"SECTR2", s.to}, {"VALNMR", s.range}});
        c.add(point("LIGHTS", 47.6712, -122.3908, std::move(a)));
    }

    c.add(point("BCNSPP", 47.6540, -122.3912, {{"BCNSHP", "1"}, {"COLOUR", "6"}, {"OBJNAM", "South Point Daybeacon"}}));
    // Its 3.2 m is shallower than the 5 to 10 m area around it, as the wreck's 8.5 m is within the
    // 10 to 20 m area.
    c.add(point("OBSTRN", 47.6700, -122.3990,
                {{"CATOBS", "1"}, {"VALSOU", "3.2"}, {"WATLEV", "3"}, {"QUASOU", "1"}, {"OBJNAM", "Old Pier Pile"}}));
    c.add(point(
        "WRECKS", 47.6560, -122.4070,
        {{"CATWRK", "2"}, {"VALSOU", "8.5"}, {"WATLEV", "3"}, {"QUASOU", "1"}, {"OBJNAM", "Wreck of the Sandpiper"}}));
    return c;
}

}  // namespace demochart
