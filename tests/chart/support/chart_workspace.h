// What the chart tests on the real engine share: a program folder whose
// registry holds the engine's keys, the demo harbour cell written into it,
// chart sets imported from cells, the owner callback's codes, and the
// application the scenes' texts need.
#pragma once

#include "chart/map_manager.h"

#include "platform/paths.h"
#include "platform/registry_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <mutex>
#include <string>
#include <vector>

namespace chart_test {

// The reference cell US5WA22M of the shared test data.
std::string referenceCell();

// A temporary program folder with the engine's keys (default chart set
// named) and the demo harbour cell under "demo/".
struct ChartWorkspace {
    QTemporaryDir root;
    platform::ProgramFolder folder{root.path()};
    platform::RegistryStore registry{platform::RegistryStore::defaultFolder(folder)};
    std::string demoCell;  // the written demo cell's path
    std::string failure;   // what went wrong while setting up ("" when all is well)

    explicit ChartWorkspace(const std::string& defaultChartSet);
    // Imports the cells into the chart set; "" on success, else what failed.
    std::string importCells(const std::string& chartSet, const std::vector<std::string>& cells);
};

// Stops the test program with the message when a shared set-up failed
// (a failure text that is not empty).
void abortOnFailure(const std::string& failure);

// The owner callback's codes and logged lines (code 3), from any thread.
struct OwnerCodes {
    std::mutex mutex;
    std::vector<std::int32_t> codes;
    std::vector<std::string> lines;
    chart::MapViewOwnerCallback callback();
    int count(std::int32_t code);
    // True when a logged line starts with the text.
    bool logged(const std::string& start);
};

// Registers a test environment that makes the program's QGuiApplication
// before the first test and ends it after the last (before static objects
// end, so that Qt frees the font caches the drawing made).
::testing::Environment* addGuiApplicationEnvironment();

}  // namespace chart_test
