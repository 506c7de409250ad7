/*
 * Prepares the surroundings that chart tests run in. The workspace constructor writes the engine's
 * keys and then a demo cell into a temporary folder, and keeps the first problem as text, so a
 * caller checks that text before relying on the rest. Imports then go through the same registry
 * and folder. Separately, owner callbacks are recorded under a mutex, and a Qt application is held
 * for the length of the test run.
 */
#include "chart_workspace.h"

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/s57_import.h"

#include "test_paths.h"
#include "tools/demochart/cell_writer.h"
#include "tools/demochart/harbour.h"

#include <QDir>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace chart_test {

std::string referenceCell() { return std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M/US5WA22M.000"; }

ChartWorkspace::ChartWorkspace(const std::string& defaultChartSet)
{
    if (!chartengine::installEngineKeys(registry, defaultChartSet)) {
        failure = "the engine's keys could not be written";
        return;
    }
    const std::string demoFolder = root.path().toStdString() + "/demo";
    QDir().mkpath(QString::fromStdString(demoFolder));
    std::string error;
    if (!demochart::writeCell(demochart::buildHarbour(), demoFolder, demochart::CellOptions{}, error)) {
        failure = "demo cell: " + error;
        return;
    }
    // Set last, so a demoCell that is not empty means every earlier step succeeded.
    demoCell = demoFolder + "/" + demochart::kCellName + ".000";
}

std::string ChartWorkspace::importCells(const std::string& chartSet, const std::vector<std::string>& cells)
{
    if (!failure.empty()) return failure;
    chartengine::CatalogueManager importer(chartengine::libraryFromRegistry(registry, folder));
    if (importer.setTargetDatabase(chartSet) != chartengine::S_OK) return "no chart set " + chartSet;
    // Stops at the first cell that fails; cells imported before it are not rolled back here.
    for (const auto& cell : cells)
        if (!chartengine::Succeeded(importer.import(cell))) return "import failed: " + cell;
    return "";
}

void abortOnFailure(const std::string& failure)
{
    if (failure.empty()) return;
    std::fprintf(stderr, "chart test set-up: %s\n", failure.c_str());
    std::abort();
}

chart::MapViewOwnerCallback OwnerCodes::callback()
{
    // The lambda captures this, so the OwnerCodes object must outlive every holder of the
    // callback.
    return [this](std::int32_t code, std::int32_t, std::int32_t, std::int32_t, const std::string& text) {
        std::lock_guard lock(mutex);
        codes.push_back(code);
        if (code == 3) lines.push_back(text);
        return 0;
    };
}

int OwnerCodes::count(std::int32_t code)
{
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

bool OwnerCodes::logged(const std::string& start)
{
    std::lock_guard lock(mutex);
    // rfind with position 0 can match only at the start: "ab" matches "abc" but not "cab".
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

namespace {

class GuiApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QGuiApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    // QGuiApplication keeps using argc and argv after construction, so they are members declared
    // before app_ and outlive it.
    char name_[16] = "chart_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

}  // namespace

::testing::Environment* addGuiApplicationEnvironment()
{
    // GoogleTest takes ownership of the environment, so it must not be deleted here.
    return ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);
}

}  // namespace chart_test
