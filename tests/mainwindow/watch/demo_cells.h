// Cells of invented waters that a scene adds to the demo chart set of its
// program folder before the program opens it.
#pragma once

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/s57_import.h"
#include "platform/registry_store.h"
#include "tools/demochart/cell_writer.h"

#include <QDir>
#include <QString>

#include <string>

namespace watch_test {

// Writes the cell beside the program and imports it into the DEMO chart set.
inline bool addCell(const QString& root, const demochart::Chart& chart, const demochart::CellOptions& options,
                    std::string& error)
{
    const platform::ProgramFolder folder(root);
    platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    const std::string cells = root.toStdString() + "/more-cells";
    QDir().mkpath(QString::fromStdString(cells));
    if (!demochart::writeCell(chart, cells, options, error)) return false;
    chartengine::CatalogueManager importer(chartengine::libraryFromRegistry(registry, folder));
    if (importer.setTargetDatabase("DEMO") != chartengine::S_OK) {
        error = "no DEMO chart set";
        return false;
    }
    if (!chartengine::Succeeded(importer.import(cells + "/" + chart.name + ".000"))) {
        error = "import of " + chart.name;
        return false;
    }
    return true;
}

}  // namespace watch_test
