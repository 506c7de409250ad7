/*
 * Creates the chart engine's objects and turns the registry's paths into real ones. The database
 * and the chart-set enumerator get a library looked up from the registry and program folder at
 * each creation; the other objects are made without either. The registry is held by reference, so
 * it must outlive the factory.
 */
#include "chart/chart_engine.h"

#include "chartengine/chart_library.h"
#include "chartengine/engine_install.h"
#include "chartengine/portrayal/chart_legend.h"
#include "chartengine/portrayal/display_groups.h"

namespace chart {

EngineServices::EngineServices(platform::RegistryStore& registry, platform::ProgramFolder folder)
    : registry_(registry), folder_(std::move(folder))
{}

GeoDatabasePtr EngineServices::createDatabase() { return createGeoDatabase(libraryFromRegistry(registry_, folder_)); }

std::shared_ptr<IChartSetEnum> EngineServices::createChartSetEnum()
{
    return std::make_shared<ChartSetEnum>(libraryFromRegistry(registry_, folder_));
}

std::shared_ptr<ISymbolizationCatalogue> EngineServices::createSymbolizationCatalogue()
{
    return std::make_shared<SymbolizationCatalogue>();
}

std::shared_ptr<IDisplayGroups> EngineServices::createDisplayGroups() { return std::make_shared<DisplayGroups>(); }

std::shared_ptr<IXChartLegend> EngineServices::createLegend() { return std::make_shared<ChartLegend>(); }

TidesDatabasePtr EngineServices::createTidesDatabase() { return chartengine::createTidesDatabase(); }

// The database is only a precondition here: a null one gives E_INVALIDARG and leaves the handle
// untouched, and a valid one is not passed on.
HRESULT EngineServices::buildDisplayCategory(const GeoDatabasePtr& database, const std::vector<CategoryEntry>& entries,
                                             std::uint32_t& handle)
{
    if (!database) return E_INVALIDARG;
    return chartengine::buildDisplayCategory(entries, handle);
}

std::optional<std::string> EngineServices::resolvePath(const std::string& windowsPath) const
{
    auto real = folder_.resolve(windowsPath);
    if (!real) return std::nullopt;
    return real->toStdString();
}

}  // namespace chart
