// A program folder holding the demo harbour cell imported into the chart set
// "DEMO", for the benchmarks that start the main program.
#pragma once

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/s57_import.h"
#include "platform/registry_store.h"
#include "tools/demochart/cell_writer.h"
#include "tools/demochart/harbour.h"

#include <QDir>
#include <QString>

#include <string>

namespace bench {

inline bool makeDemoFolder(const QString& root)
{
    const platform::ProgramFolder folder(root);
    platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    if (!chartengine::installEngineKeys(registry, "DEMO")) return false;
    std::string error;
    const std::string cells = root.toStdString() + "/cells";
    QDir().mkpath(QString::fromStdString(cells));
    if (!demochart::writeCell(demochart::buildHarbour(), cells, demochart::CellOptions{}, error)) return false;
    chartengine::CatalogueManager importer(chartengine::libraryFromRegistry(registry, folder));
    if (importer.setTargetDatabase("DEMO") != chartengine::S_OK) return false;
    return chartengine::Succeeded(importer.import(cells + "/" + demochart::kCellName + ".000"));
}

}  // namespace bench
