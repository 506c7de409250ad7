/*
 * Decides at start-up which chart sets are loaded and what the selection list shows.
 * ChooseChartSets walks the sets the manager offers, loads those ticked in the settings, settles
 * the clash between two of them and falls back to the first listed set when none is ticked. It
 * works through the IChartSets interface, which ManagerChartSets forwards to the real manager, and
 * reports through optional hooks. RefreshedChartSetList later rebuilds the list without loading
 * anything.
 */
#include "bridge/presentation/chart_sets.h"

#include "chart/map_manager.h"
#include "chartengine/chart_set_service.h"

#include <algorithm>

namespace bridge {

std::int32_t ManagerChartSets::GetChartSetCount() { return manager_.GetChartSetCount(); }
bool ManagerChartSets::GetChartSetName(std::int32_t index, std::string& out)
{
    return manager_.GetChartSetName(index, out);
}
std::int32_t ManagerChartSets::Init(const std::string& name) { return manager_.Init(name); }
std::int32_t ManagerChartSets::AddBase(const std::string& name) { return manager_.AddBase(name); }
std::int32_t ManagerChartSets::RemoveBase(const std::string& name) { return manager_.RemoveBase(name); }

namespace {
constexpr const char* kChartlets = "ChartletsBase";
constexpr const char* kWorld = "World";
constexpr const char* kProfessional = "Professional+";
}  // namespace

bool IsSkippedChartSet(const std::string& name) { return chartengine::IsHelperChartSet(name); }

// Loading calls count as successful only when they return 1. A fatal result returns at once with
// ok false and the number set, and whatever was listed or loaded until then stays in the result.
ChartSetChoice ChooseChartSets(IChartSets& sets, const core::SetupRec& settings, const ChartSetHooks& hooks)
{
    ChartSetChoice out;
    auto progress = [&](const QString& t) {
        if (hooks.progress) hooks.progress(t);
    };
    auto fatal = [&](int n) {
        out.ok = false;
        out.fatalNumber = n;
        if (hooks.fatal) hooks.fatal(n);
        return out;
    };
    progress(QStringLiteral("C-Map manager init"));
    const std::int32_t n = sets.GetChartSetCount();
    if (n <= 0) return fatal(kNoChartSet);

    bool chartlets = false;
    bool started = false;
    for (std::int32_t i = 0; i < n; ++i) {
        std::string name;
        // A set whose name cannot be read is passed over and takes no place in the list, so it
        // does not shift the settings keys by itself.
        if (!sets.GetChartSetName(i, name)) continue;
        if (name == kChartlets) {
            chartlets = true;
            continue;
        }
        if (IsSkippedChartSet(name)) continue;
        // Counts listed sets, not manager indexes: with a helper set at index 0 and two others
        // after it, those two have k 0 and 1. Sets from kChartSets on are listed but cannot be
        // selected.
        const std::size_t k = out.list.size();
        progress(QString::fromStdString(name));
        // The k-th listed set is selected by key "chartset_<k+1>".
        const bool selected = k < std::size_t(core::kChartSets) && settings.chartset[k] != 0;
        if (selected) {
            // The first selected set has to go through Init, and those after it are added to it
            // with AddBase.
            if (!started) {
                if (sets.Init(name) != 1) return fatal(kFirstSetFails);
                started = true;
                out.started = name;
            } else {
                if (sets.AddBase(name) != 1) return fatal(kFurtherSetFails);
                out.added.push_back(name);
            }
        }
        out.list.push_back({name, selected});
    }
    // Nothing listed: the start-up cannot go on (also with "ChartletsBase"
    // alone: the stage ends with the fatal message).
    if (out.list.empty()) {
        (void)chartlets;
        return fatal(kNoChartSetListed);
    }

    // "World" and "Professional+" together: "World" goes.
    auto find = [&](const char* name) {
        // Finds ticked entries only, so a set that is merely listed causes no clash. The iterators
        // point into out.list, which must not grow while they are in use.
        return std::find_if(out.list.begin(), out.list.end(),
                            [&](const ChartSetEntry& e) { return e.name == name && e.checked; });
    };
    const auto world = find(kWorld);
    const auto professional = find(kProfessional);
    const int checkedCount = int(std::count_if(out.list.begin(), out.list.end(), [](auto& e) { return e.checked; }));
    if (checkedCount == 1 && (world != out.list.end() || professional != out.list.end())) out.worldCheckLocked = true;
    if (world != out.list.end() && professional != out.list.end()) {
        // Unticked before the removal is tried; if that fails, it is only a warning and the
        // start-up goes on, with started and added unchanged.
        world->checked = false;
        if (sets.RemoveBase(kWorld) != 1) {
            if (hooks.warning) hooks.warning(kFurtherSetFails);
        } else {
            out.added.erase(std::remove(out.added.begin(), out.added.end(), std::string(kWorld)), out.added.end());
            if (out.started == kWorld) out.started = kProfessional;
        }
    }

    // Reached when no listed set is ticked in the settings: the first one is loaded and ticked,
    // and the user is asked to look at the selection.
    if (!started) {
        if (sets.Init(out.list.front().name) != 1) return fatal(kFirstSetFails);
        out.started = out.list.front().name;
        out.list.front().checked = true;
        if (hooks.box) hooks.box(QStringLiteral("C-Map"), QStringLiteral("Check chartset selection!"));
    }

    if (out.list.size() == 1) {
        out.listHidden = true;
    } else {
        // Sixteen per row plus 6: seven sets give 3 rows and 54 with alarm_type 0, otherwise 5
        // rows and 86; two sets give 38 either way.
        const int limit = settings.alarm_type == 0 ? 3 : 5;
        const int rows = std::min(int(out.list.size()), limit);
        out.listHeight = rows * 16 + 6;
    }
    out.ok = true;
    return out;
}

// Ticks are carried over by name, so a changed order does no harm. A set not in the earlier list
// comes up ticked: with A unticked before, a new list of A and B has only B ticked.
std::vector<ChartSetEntry> RefreshedChartSetList(IChartSets& sets, const std::vector<ChartSetEntry>& before)
{
    std::vector<ChartSetEntry> out;
    const std::int32_t n = sets.GetChartSetCount();
    for (std::int32_t i = 0; i < n; ++i) {
        std::string name;
        if (!sets.GetChartSetName(i, name) || IsSkippedChartSet(name)) continue;
        const bool unticked = std::any_of(before.begin(), before.end(),
                                          [&](const ChartSetEntry& e) { return e.name == name && !e.checked; });
        out.push_back({name, !unticked});
    }
    return out;
}

}  // namespace bridge
