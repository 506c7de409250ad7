#include "bench/portrayal/dashed_cell.h"

#include "tools/demochart/approach.h"

#include <cmath>
#include <numbers>
#include <string>

namespace bench {

namespace {

using demochart::Chart;
using demochart::EdgeUse;
using demochart::Feature;
using demochart::LonLat;
using demochart::Primitive;

constexpr double kMidLat = (demochart::kApproachNorth + demochart::kApproachSouth) / 2;
const double kMetresPerLat = 111200.0;
const double kMetresPerLon = 111320.0 * std::cos(kMidLat * std::numbers::pi / 180.0);

Feature area(const char* acronym, int edge, demochart::AttributeValues attributes)
{
    Feature f;
    f.acronym = acronym;
    f.primitive = Primitive::Area;
    f.rings = {{EdgeUse{edge, false}}};
    f.attributes = std::move(attributes);
    return f;
}

// A corridor `width` metres wide along a wavy path, as a closed ring: the
// path out along one side and back along the other.  `alongLon`: the path
// runs west to east at `at` (a latitude), else south to north at `at` (a
// longitude).
std::vector<LonLat> corridor(bool alongLon, double at, double from, double to, double width, double spacing,
                             double phase)
{
    const double length = (to - from) * (alongLon ? kMetresPerLon : kMetresPerLat);
    const int n = int(length / spacing);
    std::vector<LonLat> side, out;
    for (int i = 0; i <= n; ++i) {
        const double t = double(i) / n, s = from + t * (to - from);
        const double wave = 400 * std::sin(t * 19 + phase) + 120 * std::sin(t * 71 + 2 * phase);
        side.push_back(alongLon ? LonLat{s, at + wave / kMetresPerLat} : LonLat{at + wave / kMetresPerLon, s});
    }
    const auto shifted = [&](const LonLat& p, double metres) {
        return alongLon ? LonLat{p.lon, p.lat + metres / kMetresPerLat} : LonLat{p.lon + metres / kMetresPerLon, p.lat};
    };
    for (const LonLat& p : side) out.push_back(shifted(p, -width / 2));
    for (auto k = side.rbegin(); k != side.rend(); ++k) out.push_back(shifted(*k, width / 2));
    out.push_back(out.front());
    return out;
}

}  // namespace

demochart::Chart buildDashedCell()
{
    demochart::ApproachLayout layout = demochart::crowdedLayout();
    Chart c = demochart::buildApproach(layout);
    c.name = kDashedCellName;
    // Along the 2, 5 and 20 m contours of every island, edges shared with
    // them: kelp beds (dotted), marine farms (dashed) and restricted areas
    // (dashed, two pixels wide).
    const std::size_t contours = c.features.size();
    int number = 0;
    for (std::size_t i = 0; i < contours; ++i) {
        const Feature& f = c.features[i];
        if (f.acronym != "DEPCNT" || f.line.size() != 1) continue;
        const int edge = f.line.front().edge;
        for (const auto& [key, value] : f.attributes) {
            if (key != "VALDCO") continue;
            if (value == "2")
                c.add(area("WEDKLP", edge, {}));
            else if (value == "5")
                c.add(area("MARCUL", edge, {}));
            else if (value == "20")
                c.add(area("RESARE", edge, {{"RESTRN", number % 3 == 0 ? "7" : number % 3 == 1 ? "1" : "3"}}));
            ++number;
        }
    }
    const double groupLon = (demochart::kApproachEast - demochart::kApproachWest) / layout.columns;
    const double groupLat = (demochart::kApproachNorth - demochart::kApproachSouth) / layout.rows;
    // Cable and pipeline areas between the rows, fairways between the
    // columns.
    for (int row = 1; row < layout.rows; ++row)
        c.add(area(row % 2 ? "CBLARE" : "PIPARE",
                   c.addEdge(corridor(true, demochart::kApproachSouth + row * groupLat, demochart::kApproachWest + 0.01,
                                      demochart::kApproachEast - 0.01, 250, 25, row * 1.1)),
                   {}));
    for (int column = 2; column < layout.columns; column += 3)
        c.add(area(
            "FAIRWY",
            c.addEdge(corridor(false, demochart::kApproachWest + column * groupLon, demochart::kApproachSouth + 0.01,
                               demochart::kApproachNorth - 0.01, 500, 25, column * 0.9)),
            {}));
    return c;
}

}  // namespace bench
