// Writes a Chart as an S-57 base cell (NAME.000) through GDAL's S-57 driver:
// connected nodes at the ends of every edge (shared where edges meet),
// isolated nodes for points and sounding sets, edges, then the feature
// records with their spatial pointers and master-to-slave pointers.
#pragma once

#include "tools/demochart/chart_model.h"

#include <map>
#include <string>

namespace demochart {

struct CellOptions {
    std::string edition = "1";
    std::string issueDate = "20261201";  // also the update application date
    int agency = 65534;                  // AGEN: "unknown producer"
    int compilationScale = 20000;
    int intendedUsage = 5;   // harbour
    int verticalDatum = 16;  // mean high water
    int soundingDatum = 12;  // mean lower low water
    std::string comment = "Demonstration cell of invented waters; not for navigation";
};

struct CellCounts {
    int connectedNodes = 0;
    int isolatedNodes = 0;
    int edges = 0;
    std::map<std::string, int> features;  // by object class
};

// Writes folder/NAME.000 (replacing it), written beside and then renamed
// into place so that a failed run leaves no partial cell.  false with the
// reason in error.
bool writeCell(const Chart& chart, const std::string& folder, const CellOptions& options, std::string& error,
               CellCounts* counts = nullptr);

}  // namespace demochart
