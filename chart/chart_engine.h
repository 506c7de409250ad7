// The chart engine as the chart layer creates its objects: one factory for
// the engine objects the chart manager makes (databases, the chart-set
// enumerator, the symbolization catalogue, display groups, legend, tides),
// the registry the engine's install step wrote, and the program folder
// that the registry's paths are relative to.
//
// EngineServices is the real engine over the chart library of a program
// folder; tests give the manager a factory over the fake engine.  A
// creation that fails answers null.
#pragma once

#include "chartengine/interfaces.h"
#include "chartengine/portrayal/portrayal_interfaces.h"
#include "chartengine/portrayal/symbolization.h"
#include "chartengine/tides.h"

#include "platform/paths.h"
#include "platform/registry_store.h"

#include <memory>
#include <optional>
#include <string>

namespace chart {

using namespace chartengine;

class ChartEngine {
public:
    virtual ~ChartEngine() = default;
    // A database object not yet opened (its open() takes a chart-set name).
    virtual GeoDatabasePtr createDatabase() = 0;
    virtual std::shared_ptr<IChartSetEnum> createChartSetEnum() = 0;
    virtual std::shared_ptr<ISymbolizationCatalogue> createSymbolizationCatalogue() = 0;
    virtual std::shared_ptr<IDisplayGroups> createDisplayGroups() = 0;
    virtual std::shared_ptr<IXChartLegend> createLegend() = 0;
    virtual TidesDatabasePtr createTidesDatabase() = 0;
    // The database's "build a display category" (12).
    virtual HRESULT buildDisplayCategory(const GeoDatabasePtr& database, const std::vector<CategoryEntry>& entries,
                                         std::uint32_t& handle) = 0;

    virtual platform::RegistryStore& registry() = 0;
    // The real path of a program-folder path from the registry (".\Engine\").
    virtual std::optional<std::string> resolvePath(const std::string& windowsPath) const = 0;
};

// The real engine of a program folder.
class EngineServices final : public ChartEngine {
public:
    EngineServices(platform::RegistryStore& registry, platform::ProgramFolder folder);

    GeoDatabasePtr createDatabase() override;
    std::shared_ptr<IChartSetEnum> createChartSetEnum() override;
    std::shared_ptr<ISymbolizationCatalogue> createSymbolizationCatalogue() override;
    std::shared_ptr<IDisplayGroups> createDisplayGroups() override;
    std::shared_ptr<IXChartLegend> createLegend() override;
    TidesDatabasePtr createTidesDatabase() override;
    HRESULT buildDisplayCategory(const GeoDatabasePtr& database, const std::vector<CategoryEntry>& entries,
                                 std::uint32_t& handle) override;
    platform::RegistryStore& registry() override { return registry_; }
    std::optional<std::string> resolvePath(const std::string& windowsPath) const override;

private:
    platform::RegistryStore& registry_;
    platform::ProgramFolder folder_;
};

}  // namespace chart
