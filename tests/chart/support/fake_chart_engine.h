// The chart manager's engine over the in-memory fake engine: named fake
// chart sets, a registry in a temporary program folder (filled by the
// engine's install step), display categories recorded for inspection, and
// creations that can be made to fail.
#pragma once

#include "chart/chart_engine.h"
#include "chart/map_manager.h"

#include "chartengine/fake_engine.h"

#include <QTemporaryDir>

#include <map>
#include <mutex>
#include <set>

namespace chart::testing {

class FakeChartEngine final : public ChartEngine {
public:
    // Installs the engine keys with `defaultSet` as the default chart set.
    explicit FakeChartEngine(const std::string& defaultSet = "World");

    // A chart set of the fake engine (made when first asked).
    std::shared_ptr<FakeGeoDatabase> chartSet(const std::string& name);
    std::vector<std::string> chartSetNames;  // the enumerator's list

    GeoDatabasePtr createDatabase() override;
    std::shared_ptr<IChartSetEnum> createChartSetEnum() override;
    std::shared_ptr<ISymbolizationCatalogue> createSymbolizationCatalogue() override;
    std::shared_ptr<IDisplayGroups> createDisplayGroups() override;
    std::shared_ptr<IXChartLegend> createLegend() override;
    TidesDatabasePtr createTidesDatabase() override;
    HRESULT buildDisplayCategory(const GeoDatabasePtr& database, const std::vector<CategoryEntry>& entries,
                                 std::uint32_t& handle) override;
    platform::RegistryStore& registry() override { return *registry_; }
    std::optional<std::string> resolvePath(const std::string& windowsPath) const override;

    // Failure injection and observation.
    bool failCatalogue = false, failDisplayGroups = false, failLegend = false;
    std::set<std::string> refusedPresentations;  // the catalogue refuses these names
    std::set<std::string> missingSets;           // open() of these fails
    std::map<std::uint32_t, std::vector<CategoryEntry>> categories;
    std::string tidesSystemFolder;  // "" = no system harmonics
    std::string root() const { return dir_.path().toStdString(); }
    std::string file(const std::string& relative) const { return root() + "/" + relative; }
    // Writes a text file below the program folder (folders made).
    void writeFile(const std::string& relative, const std::string& text) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<platform::ProgramFolder> folder_;
    std::unique_ptr<platform::RegistryStore> registry_;
    std::map<std::string, std::shared_ptr<FakeGeoDatabase>> sets_;
    std::uint32_t nextHandle_ = 100;
};

// Collects the log lines of a manager or view (a view's draw thread logs
// too: the lines are added under the lock; read them once the view is quiet).
struct LogLines {
    std::vector<std::string> lines;
    std::vector<std::int32_t> codes, levels;
    mutable std::mutex mutex;
    MapViewOwnerCallback callback()
    {
        return [this](std::int32_t code, std::int32_t a, std::int32_t, std::int32_t, const std::string& text) {
            std::lock_guard lock(mutex);
            if (code == 0 || code == 3) {
                lines.push_back(text);
                codes.push_back(code);
                levels.push_back(a);
            }
            return 0;
        };
    }
    bool has(const std::string& line) const;
};

}  // namespace chart::testing
