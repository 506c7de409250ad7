/*
 * Tracks the installed chart sets and the current selection on top of the engine's chart-set
 * service, with a non-empty engine folder from the registry as the sign that the engine is
 * present. A medium path is set first and then read, which leaves a state that compares the
 * medium's edition with the installed one. Update, remove and set-default need a selection that
 * matches the installed list, while install works from the medium path alone. A successful
 * operation reads the list again from the service but leaves the selection as it was.
 */
#include "setup/chart_database_manager.h"

#include "chartengine/engine_install.h"

namespace setup {

using chartengine::ChartSetResult;

std::string ReadRegistryString(const platform::RegistryStore& registry, const std::string& key,
                               const std::string& valueName)
{
    // A missing value and a stored empty string look the same to callers, so engineInstalled()
    // reads both as no engine.
    return registry.readString(platform::RegistryStore::Root::LocalMachine, key, valueName).value_or("");
}

// The registry is held by reference and must outlive the manager.
SetupManager::SetupManager(platform::ProgramFolder folder, platform::RegistryStore& registry,
                           std::shared_ptr<chartengine::IChartSetAdmin> admin)
    : folder_(std::move(folder)), registry_(registry), admin_(std::move(admin))
{
    programFolder_ = folder_.root().toStdString() + "/";
    // This has to precede the listing, because EnumerateDatabases() returns at once while
    // engineFolder_ is empty.
    engineFolder_ = ReadRegistryString(registry, chartengine::kEnumKey, "KeyPath");
    EnumerateDatabases();
}

bool SetupManager::InstallEngine()
{
    if (engineInstalled()) return true;
    if (!chartengine::installEngineKeys(registry_, "")) return false;
    // Writing the keys is not enough: the value is read back, and success means it is now
    // non-empty.
    engineFolder_ = ReadRegistryString(registry_, chartengine::kEnumKey, "KeyPath");
    return engineInstalled();
}

std::unique_ptr<SetupManager> SetupManager::create(const platform::ProgramFolder& folder,
                                                   platform::RegistryStore& registry)
{
    return std::make_unique<SetupManager>(folder, registry,
                                          std::make_shared<chartengine::ChartSetService>(registry, folder));
}

void SetupManager::EnumerateDatabases()
{
    if (!admin_ || !engineInstalled()) return;
    databases_.clear();
    defaultIndex_ = -1;
    const int count = admin_->count();
    const int defaultIndex = admin_->defaultIndex();
    for (int i = 0; i < count; ++i) {
        TSetupDatabase entry;
        // An entry whose name or edition cannot be read is left out.
        if (!admin_->name(i, entry.name) || entry.name.empty() || !admin_->edition(i, entry.edition)) continue;
        entry.isDefault = i == defaultIndex;
        // The index counts kept entries, not the service's. If the service has three sets, the
        // first is unreadable and the third is the default, defaultIndex_ becomes 1.
        if (entry.isDefault) defaultIndex_ = static_cast<int>(databases_.size());
        databases_.push_back(std::move(entry));
    }
    if (!databases_.empty()) databasesInstalled_ = true;
}

std::string SetupManager::realMediumPath() const
{
    // A path that does not resolve becomes an empty string, which callers test before they touch
    // the medium.
    const auto real = folder_.resolve(mediumPath_);
    return real ? real->toStdString() : std::string();
}

void SetupManager::ClearSelection()
{
    // state_ is left alone here, so a caller that clears the selection sets the state itself.
    selectedName_.clear();
    selectedEdition_ = 0;
    selectedIsDefault_ = false;
    selectedIndex_ = -1;
}

void SetupManager::ReadMediaDatabase()
{
    std::string name;
    std::int32_t edition = 0;
    const std::string path = realMediumPath();
    if (!admin_ || path.empty() || !admin_->identify(path, name, edition) || name.empty()) {
        state_ = kNoDatabaseFound;
        ClearSelection();
        return;
    }
    ClearSelection();
    selectedName_ = name;
    selectedEdition_ = edition;
    // Holds unless the loop finds an installed set of the same name.
    state_ = kNotInstalled;
    for (std::size_t i = 0; i < databases_.size(); ++i) {
        if (databases_[i].name != name) continue;
        selectedIndex_ = static_cast<int>(i);
        selectedIsDefault_ = databases_[i].isDefault;
        // With edition 12 installed, a medium with 12 gives kSameEdition, 11 gives kOlderEdition
        // and 13 gives kNewerEdition.
        state_ = edition == databases_[i].edition ? kSameEdition
            : edition < databases_[i].edition     ? kOlderEdition
                                                  : kNewerEdition;
        break;
    }
}

bool SetupManager::mediumHoldsUpdatesOnly() const
{
    const std::string path = realMediumPath();
    chartengine::ExchangeSetContents contents;
    if (path.empty() || !chartengine::readExchangeSet(path, contents) || contents.cells.empty()) return false;
    // One cell without files, or whose first file is number 0, makes the answer false. First
    // numbers 3 and 5 give true, 3 and 0 give false.
    for (const auto& [name, files] : contents.cells)
        if (files.empty() || files.front().number == 0) return false;
    return true;
}

void SetupManager::SelectInstalled(const std::string& name)
{
    // A name that is not in the list leaves the earlier selection and state unchanged.
    for (std::size_t i = 0; i < databases_.size(); ++i) {
        if (databases_[i].name != name) continue;
        selectedName_ = name;
        selectedEdition_ = databases_[i].edition;
        selectedIsDefault_ = databases_[i].isDefault;
        state_ = kSameEdition;
        selectedIndex_ = static_cast<int>(i);
        return;
    }
}

bool SetupManager::validSelection() const
{
    // The list may have been read again since the selection was made, so the index is checked for
    // range and its entry for the name. A medium's set that is not installed has index -1 and
    // fails here.
    return admin_ && engineInstalled() && selectedIndex_ >= 0 &&
        static_cast<std::size_t>(selectedIndex_) < databases_.size() &&
        databases_[static_cast<std::size_t>(selectedIndex_)].name == selectedName_;
}

int SetupManager::Install()
{
    if (!admin_) return chartengine::kChartSetUnknownError;
    const std::string path = realMediumPath();
    // Checked before the engine goes in, so a bad medium path writes nothing to the registry.
    if (path.empty()) return chartengine::kChartSetPathError;
    // A fresh program folder: the engine goes in first.
    if (!InstallEngine()) return chartengine::kChartSetRegistryError;
    const ChartSetResult r = admin_->install(path);
    if (r == chartengine::kChartSetOk) EnumerateDatabases();
    return r;
}

int SetupManager::Update()
{
    if (!validSelection()) return chartengine::kChartSetUnknownError;
    const std::string path = realMediumPath();
    if (path.empty()) return chartengine::kChartSetPathError;
    const ChartSetResult r = admin_->update(selectedName_, path);
    if (r == chartengine::kChartSetOk) EnumerateDatabases();
    return r;
}

int SetupManager::Remove()
{
    if (!validSelection()) return chartengine::kChartSetUnknownError;
    const ChartSetResult r = admin_->remove(selectedName_);
    if (r == chartengine::kChartSetOk) EnumerateDatabases();
    // Codes for which the chart installation page has no removal text become the unknown error.
    switch (r) {
    case chartengine::kChartSetOk:
    case chartengine::kChartSetRegistryError:
    case chartengine::kChartSetFileSystemError:
    case chartengine::kChartSetSystemError: return r;
    default: return chartengine::kChartSetUnknownError;
    }
}

int SetupManager::SetDefault()
{
    if (!validSelection()) return chartengine::kChartSetUnknownError;
    const ChartSetResult r = admin_->setDefault(selectedName_);
    if (r == chartengine::kChartSetOk) EnumerateDatabases();
    // A file system error has no set-default text either, so it also becomes the unknown error.
    switch (r) {
    case chartengine::kChartSetOk:
    case chartengine::kChartSetRegistryError:
    case chartengine::kChartSetSystemError: return r;
    default: return chartengine::kChartSetUnknownError;
    }
}

void SetupManager::setProgress(std::function<void(int)> progress)
{
    if (admin_) admin_->setProgress(std::move(progress));
}

std::string SetupManager::lastError() const
{
    // Error texts come from ChartSetService alone; another implementation, or none, gives an empty
    // string.
    if (const auto* service = dynamic_cast<const chartengine::ChartSetService*>(admin_.get()))
        return service->lastError();
    return {};
}

}  // namespace setup
