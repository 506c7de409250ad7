// demochart: writes the demo chart, an S-57 base cell of an invented
// harbour approach, for the demo and for tests.
//
//   demochart [-o FOLDER]             writes FOLDER/VD5DEMO1.000 (default: the working folder)
//   demochart --approach [-o FOLDER]  writes FOLDER/VD4APPR1.000 instead: a dense
//                                     approach cell of an invented archipelago
//   demochart --crowded [-o FOLDER]   writes FOLDER/VD4APPR2.000: the archipelago
//                                     at the density of a heavy real approach cell
//
// The cell is the same byte for byte on every run.
#include "tools/demochart/approach.h"
#include "tools/demochart/cell_writer.h"
#include "tools/demochart/harbour.h"

#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    std::string folder = ".";
    bool approach = false, crowded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-o" || a == "--output") && i + 1 < argc) {
            folder = argv[++i];
        } else if (a == "--approach") {
            approach = true;
        } else if (a == "--crowded") {
            approach = crowded = true;
        } else {
            std::cerr << "usage: demochart [--approach|--crowded] [-o FOLDER]\n";
            return 2;
        }
    }
    const demochart::Chart chart = crowded ? demochart::buildApproach(demochart::crowdedLayout())
        : approach                         ? demochart::buildApproach()
                                           : demochart::buildHarbour();
    demochart::CellOptions options;
    if (approach) {
        options.compilationScale = 50000;
        options.intendedUsage = 4;  // approach
        options.comment = "Dense approach cell of invented waters for drawing benchmarks; not for navigation";
    }
    demochart::CellCounts counts;
    std::string error;
    if (!demochart::writeCell(chart, folder, options, error, &counts)) {
        std::cerr << "demochart: " << error << "\n";
        return 1;
    }
    int objects = 0;
    for (const auto& [acronym, n] : counts.features) objects += n;
    std::cout << "demochart: wrote " << (std::filesystem::path(folder) / (chart.name + ".000")).string() << ": "
              << objects << " objects on " << counts.edges << " edges, " << counts.connectedNodes << " connected and "
              << counts.isolatedNodes << " isolated nodes\n";
    for (const auto& [acronym, n] : counts.features) std::cout << "  " << acronym << '\t' << n << '\n';
    return 0;
}
