/*
 * Builds a demo harbour chart set for the tests and serves it through a test host. The cell is
 * written and imported once per program, and each HarbourSet then copies the resulting databases
 * under its own root, so a test can change its charts without affecting another.
 */
#include "harbour_set.h"

#include "chartengine/s57_import.h"
#include "test_paths.h"
#include "tools/demochart/cell_writer.h"
#include "tools/demochart/harbour.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace manualupdates::testing {

namespace fs = std::filesystem;
using namespace chartengine;

namespace {

// The chart set made once per test program.
const std::string& importedSet()
{
    // The static directory keeps the imported files until the program ends. A failure is
    // remembered as an empty path, so later fixtures skip the copy and do not retry the import.
    static const std::string folder = [] {
        static QTemporaryDir dir;
        const std::string root = dir.path().toStdString();
        std::string error;
        fs::create_directories(root + "/cell");
        if (!demochart::writeCell(demochart::buildHarbour(), root + "/cell", demochart::CellOptions{}, error)) {
            ADD_FAILURE() << error;
            return std::string();
        }
        const ChartLibrary library = ChartLibrary::forProgramFolder(root, kChartSet);
        CatalogueManager importer(library);
        if (importer.setTargetDatabase(kChartSet) != S_OK ||
            Failed(importer.import(root + "/cell/" + demochart::kCellName + ".000"))) {
            ADD_FAILURE() << "the demo cell did not import";
            return std::string();
        }
        return library.databasesFolder;
    }();
    return folder;
}

}  // namespace

HarbourSet::HarbourSet()
{
    library_ = ChartLibrary::forProgramFolder(root(), kChartSet);
    if (!importedSet().empty()) fs::copy(importedSet(), library_.databasesFolder, fs::copy_options::recursive);
}

HRESULT TestHost::GetDatabase(const std::string& name, GeoDatabasePtr& out)
{
    return openChartSet(library_, name, out);
}

HRESULT TestHost::GetManualUpdate(const std::string& name, ManualUpdatePtr& out)
{
    // Attached once per name and then reused, whereas GetDatabase calls openChartSet every time.
    auto& mu = attached_[name];
    if (!mu) {
        const HRESULT hr = attachManualUpdates(library_, name, mu);
        if (Failed(hr)) return E_NOINTERFACE;
    }
    // The stored object stays unwrapped, so wrap is applied afresh on each call and may be set
    // between calls.
    out = wrap ? wrap(mu) : mu;
    return S_OK;
}

std::string TestHost::programFolder() const { return std::string(VOLDRA_SOURCE_DIR) + "/manualupdates/data"; }

}  // namespace manualupdates::testing
