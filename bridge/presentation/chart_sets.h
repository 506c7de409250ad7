// The choice of chart sets at start-up (the chart stage of the start-up):
// which installed chart sets are listed, which start the chart manager and
// which are added, and the fatal ends of the choice.
#pragma once

#include "core/setup_rec.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace chart {
class MapManager;
}

namespace bridge {

// The chart manager's chart-set operations the choice uses.
class IChartSets {
public:
    virtual ~IChartSets() = default;
    virtual std::int32_t GetChartSetCount() = 0;
    virtual bool GetChartSetName(std::int32_t index, std::string& out) = 0;
    virtual std::int32_t Init(const std::string& name) = 0;  // 1 success
    virtual std::int32_t AddBase(const std::string& name) = 0;
    virtual std::int32_t RemoveBase(const std::string& name) = 0;
};

class ManagerChartSets final : public IChartSets {
public:
    explicit ManagerChartSets(chart::MapManager& manager) : manager_(manager) {}
    std::int32_t GetChartSetCount() override;
    bool GetChartSetName(std::int32_t index, std::string& out) override;
    std::int32_t Init(const std::string& name) override;
    std::int32_t AddBase(const std::string& name) override;
    std::int32_t RemoveBase(const std::string& name) override;

private:
    chart::MapManager& manager_;
};

// Language-file numbers of section "C-Map".
enum ChartSetMessage : int {
    kNoChartSet = 102,        // the engine lists no chart set
    kFirstSetFails = 104,     // the first chart set does not start
    kFurtherSetFails = 113,   // a further chart set cannot be added
    kNoChartSetListed = 115,  // every chart set was skipped
    kMainViewFails = 105,
    kOverviewFails = 106,
};

struct ChartSetEntry {
    std::string name;
    bool checked = false;
};

// The chart-set list `cklDataSet` after the choice.
struct ChartSetChoice {
    bool ok = false;      // false: a fatal message ended the choice
    int fatalNumber = 0;  // its number ("C-Map")
    std::vector<ChartSetEntry> list;
    bool listHidden = false;        // one set (or only "ChartletsBase")
    int listHeight = 0;             // pixels, when shown
    bool worldCheckLocked = false;  // "Non - ENC dangers" checked and disabled
    std::string started;            // the set the manager started with
    std::vector<std::string> added;
};

struct ChartSetHooks {
    std::function<void(const QString&)> progress;                          // splash text
    std::function<void(int number)> fatal;                                 // ShowLngMessage("C-Map", n, 16)
    std::function<void(int number)> warning;                               // ShowLngMessage("C-Map", n, 48)
    std::function<void(const QString& caption, const QString& text)> box;  // plain warning box
};

// Names that are never listed.
bool IsSkippedChartSet(const std::string& name);

// Runs the choice on the chart manager with the settings' "chartset_%d" keys.
ChartSetChoice ChooseChartSets(IChartSets& sets, const core::SetupRec& settings, const ChartSetHooks& hooks);

// `RefreshDataSetList`: the chart manager's sets listed again after its list
// changed (an import made a new set), in the manager's order and skipping
// the sets never listed; a set that was listed unticked stays unticked,
// every other one is ticked.
std::vector<ChartSetEntry> RefreshedChartSetList(IChartSets& sets, const std::vector<ChartSetEntry>& before);

}  // namespace bridge
