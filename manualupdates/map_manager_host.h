// The manual updates' host over the chart manager of the main program: its
// chart databases with the manual-update interface of each chart set, the
// main chart view (view 27) for highlight and locate, the redraw of every
// view, the engine's folder from the registry, and the program's clock.
#pragma once

#include "chart/map_manager.h"
#include "manualupdates/manual_update_host.h"

#include <functional>
#include <map>

namespace manualupdates {

class MapManagerHost final : public IManualUpdateHost {
public:
    static constexpr std::int32_t kMainViewId = 27;

    MapManagerHost(chart::MapManager& manager, chart::ChartEngine& engine, chartengine::ChartLibrary library,
                   std::string programFolder);

    bool chartReady() const override { return manager_.initialised() != 0; }
    std::vector<std::string> databaseNames() override;
    HRESULT GetDatabase(const std::string& name, GeoDatabasePtr& out) override;
    HRESULT GetManualUpdate(const std::string& name, ManualUpdatePtr& out) override;
    void highlightInMainView(const std::optional<ObjectId>& id) override;
    void clearHighlights() override;
    void redrawViews() override;
    bool locateInMainView(const std::string& database, const ObjectId& id) override;
    std::string programFolder() const override { return programFolder_; }
    std::string engineFolder() const override;
    // The running program's own folder.
    std::string installationFolder() const override;
    double nowDays() const override { return now_ ? now_() : IManualUpdateHost::nowDays(); }
    // The program's clock for the updates' dates (days since 30 December 1899).
    void setClock(std::function<double()> now) { now_ = std::move(now); }

private:
    chart::MapManager& manager_;
    chart::ChartEngine& engine_;
    chartengine::ChartLibrary library_;
    std::string programFolder_;
    std::map<std::string, ManualUpdatePtr> attached_;
    std::function<double()> now_;
};

}  // namespace manualupdates
