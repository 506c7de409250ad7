// A small vector chart described the way an S-57 cell holds it: edges
// between nodes, areas and lines built from edges, points on isolated
// nodes, and feature objects with their attributes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace demochart {

struct LonLat {
    double lon = 0;
    double lat = 0;
};

struct Sounding {
    double lon = 0;
    double lat = 0;
    double depth = 0;  // metres
};

// An edge's polyline runs from its first node to its last node; both ends
// are connected nodes shared by every edge that ends at the same position.
struct Edge {
    std::vector<LonLat> points;  // at least two; a closed ring repeats its first point
};

// One edge of an area ring or a line, possibly walked backwards.
struct EdgeUse {
    int edge = 0;
    bool reversed = false;
};

enum class Primitive { Point = 1, Line = 2, Area = 3 };

// Attribute values are written in their S-57 text form: "5", "12.5", a list
// "3,1", a name.
using AttributeValues = std::vector<std::pair<std::string, std::string>>;

// A number as an attribute value with one decimal ("12.5").
inline std::string fixed1(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

struct Feature {
    std::string acronym;  // object class, e.g. "DEPARE"
    Primitive primitive = Primitive::Point;
    AttributeValues attributes;
    std::vector<std::vector<EdgeUse>> rings;  // areas: the outer ring first, then holes
    std::vector<EdgeUse> line;                // lines
    LonLat point;                             // points
    std::vector<Sounding> soundings;          // SOUNDG: a 3-D point set instead of the point
    std::vector<int> slaves;                  // feature indexes this one is master of
};

struct Chart {
    std::string name;  // dataset name, 8 characters
    std::vector<Edge> edges;
    std::vector<Feature> features;

    int addEdge(std::vector<LonLat> points)
    {
        edges.push_back({std::move(points)});
        return static_cast<int>(edges.size()) - 1;
    }
    int add(Feature f)
    {
        features.push_back(std::move(f));
        return static_cast<int>(features.size()) - 1;
    }
};

// The S-57 group of a class: 1 for the skin of the earth (depth, dredged,
// land and unsurveyed areas ...), 2 for the rest.
int groupOf(const std::string& acronym);

}  // namespace demochart
