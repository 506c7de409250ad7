// The setup program's chart database manager: the list of installed chart
// sets, the chart set found on a medium and what may be done with it
// (install, update, remove, make default), through the engine's chart-set
// service.  Operations go by the selected chart set's name.  Results are the
// codes 0..7 the chart installation page turns into messages.
#pragma once

#include "chartengine/chart_set_service.h"
#include "platform/paths.h"
#include "platform/registry_store.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace setup {

struct TSetupDatabase {
    std::string name;
    std::int32_t edition = 0;
    bool isDefault = false;
};

// Selection states.
enum SelectionState : int {
    kNothingSelected = 0,
    kNotInstalled = 1,     // the medium holds a chart set that is not installed
    kSameEdition = 2,      // the same edition as an installed one, or chosen from the list
    kNewerEdition = 3,     // a newer edition of an installed one
    kOlderEdition = 4,     // an older edition of an installed one
    kNoDatabaseFound = -1  // nothing on the medium
};

// A registry value of the local machine; empty when the key or value is missing.
std::string ReadRegistryString(const platform::RegistryStore& registry, const std::string& key,
                               const std::string& valueName);

class SetupManager {
public:
    // `admin` null: no chart engine (every operation answers 1).  Without
    // the engine's registry values the chart sets are neither listed nor
    // changed until an install installs the engine first.
    SetupManager(platform::ProgramFolder folder, platform::RegistryStore& registry,
                 std::shared_ptr<chartengine::IChartSetAdmin> admin);
    // The manager of a program folder with the engine's own chart-set service.
    static std::unique_ptr<SetupManager> create(const platform::ProgramFolder& folder,
                                                platform::RegistryStore& registry);

    const std::string& programFolder() const { return programFolder_; }
    const std::string& engineFolder() const { return engineFolder_; }
    bool engineInstalled() const { return !engineFolder_.empty(); }

    void EnumerateDatabases();
    const std::vector<TSetupDatabase>& databases() const { return databases_; }
    int defaultIndex() const { return defaultIndex_; }
    bool databasesInstalled() const { return databasesInstalled_; }

    // The medium path in the program's form: "E:\" or "E:\NAME".
    void setMediumPath(const std::string& path) { mediumPath_ = path; }
    const std::string& mediumPath() const { return mediumPath_; }
    void ReadMediaDatabase();
    // The medium holds update files alone (no base cell): an update adds
    // them to the installed chart set instead of replacing it.
    bool mediumHoldsUpdatesOnly() const;
    void SelectInstalled(const std::string& name);
    void ClearSelection();

    int state() const { return state_; }
    void setState(int state) { state_ = state; }
    const std::string& selectedName() const { return selectedName_; }
    std::int32_t selectedEdition() const { return selectedEdition_; }
    bool selectedIsDefault() const { return selectedIsDefault_; }
    int selectedIndex() const { return selectedIndex_; }

    // The chart engine's registry values written, when they are missing;
    // false when they cannot be.
    bool InstallEngine();
    // Installs the engine first when it is not installed (code 4 when that
    // fails), then the chart set of the medium.
    int Install();
    int Update();
    int Remove();
    int SetDefault();

    // Progress of an install or update (0..100), while it runs.
    void setProgress(std::function<void(int)> progress);
    // What went wrong in the last operation ("" when nothing did).
    std::string lastError() const;

private:
    bool validSelection() const;
    std::string realMediumPath() const;

    platform::ProgramFolder folder_;
    platform::RegistryStore& registry_;
    std::shared_ptr<chartengine::IChartSetAdmin> admin_;
    std::string programFolder_;
    std::string engineFolder_;
    std::vector<TSetupDatabase> databases_;
    int defaultIndex_ = -1;
    bool databasesInstalled_ = false;
    std::string mediumPath_;
    std::string selectedName_;
    std::int32_t selectedEdition_ = 0;
    bool selectedIsDefault_ = false;
    int state_ = kNothingSelected;
    int selectedIndex_ = -1;
};

}  // namespace setup
