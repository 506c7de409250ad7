// A dense invented approach cell, VD4APPR1, for the drawing benchmarks: an
// archipelago of 60 islands in a sound of about 1.0 by 0.5 degrees centred
// at 47.25 N 123.00 W.  Each island has its coastline and five depth
// contours round it (2, 5, 10, 20 and 30 m) of a few hundred vertices each,
// the depth areas between them (each with the next ring as its hole), and
// the open water (30-50 m) round all of them with every island group as a
// hole; soundings on a grid of about 600 m, lateral buoys with their
// lights, a sector light on every island, rocks, wrecks and obstructions.
// About the vertex count and object mix of a real approach cell compiled
// at 1:50,000, with the minimum scales (SCAMIN) such a cell gives its
// soundings, dangers and aids; the same byte for byte on every run.
#pragma once

#include "tools/demochart/chart_model.h"

namespace demochart {

inline constexpr const char* kApproachCellName = "VD4APPR1";
// The crowded variant, VD4APPR2: at the density of a real approach cell
// that is heavy to draw (thousands of objects, contours with a vertex every
// few metres, aids on every island).
inline constexpr const char* kCrowdedCellName = "VD4APPR2";

// The cell's extent (degrees).
inline constexpr double kApproachWest = -123.50;
inline constexpr double kApproachEast = -122.50;
inline constexpr double kApproachSouth = 47.00;
inline constexpr double kApproachNorth = 47.50;

// How many island groups the sound holds and how finely they are drawn.
struct ApproachLayout {
    const char* name = kApproachCellName;
    int columns = 10, rows = 6;                // island groups
    double radiusMin = 500, radiusMax = 1000;  // an island's mean radius, metres
    double coastSpacing = 20;                  // metres between the coast's vertices
    double contourSpacing = 4;                 // metres more on each contour outwards
    int buoys = 4;                             // lateral buoys (with lights) round each island
    double soundingStep = 600;                 // metres between soundings
};

// VD4APPR2: 16 by 9 groups of smaller islands, vertices about every 8 m
// of coast, eight buoys round each island and soundings about every 400 m
// (5,762 objects).
ApproachLayout crowdedLayout();

Chart buildApproach(const ApproachLayout& layout = {});

// The modelled depth (metres) at a position of the approach cell; negative
// on an island.
double approachDepth(double lon, double lat, const ApproachLayout& layout = {});

}  // namespace demochart
