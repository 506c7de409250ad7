// demochart: writes the demo chart, an S-57 base cell of an invented
// harbour approach, for the demo and for tests.
//
//   demochart [-o FOLDER]      writes FOLDER/VD5DEMO1.000 (default: the working folder)
//
// The cell is the same byte for byte on every run.
#include "tools/demochart/cell_writer.h"
#include "tools/demochart/harbour.h"

#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    std::string folder = ".";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-o" || a == "--output") && i + 1 < argc) {
            folder = argv[++i];
        } else {
            std::cerr << "usage: demochart [-o FOLDER]\n";
            return 2;
        }
    }
    const demochart::Chart chart = demochart::buildHarbour();
    demochart::CellCounts counts;
    std::string error;
    if (!demochart::writeCell(chart, folder, demochart::CellOptions{}, error, &counts)) {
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
