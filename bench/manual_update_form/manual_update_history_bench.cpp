// The manual-update history of a chart set holding 1,000 manual updates
// (on the real cell US5WA22M): the manager's history tree built from the
// engine, and the same shown in the form's tree (target: under 300 ms).
#include "bench/common/chart_workspace.h"
#include "chartengine/manual_updates.h"
#include "chartengine/packed_metrics.h"
#include "manualupdates/forms/manual_update_form.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace chartengine;
using namespace manualupdates;

namespace {

constexpr const char* kSet = "History";
constexpr int kUpdates = 1000;

// A host without a main view: it offers one chart set, and the calls for highlighting and
// redrawing do nothing, so their cost stays out of the timings.
class BenchHost final : public IManualUpdateHost {
public:
    bool chartReady() const override { return true; }
    std::vector<std::string> databaseNames() override { return {kSet}; }
    HRESULT GetDatabase(const std::string& name, GeoDatabasePtr& out) override
    {
        return openChartSet(bench::ChartWorkspace::instance().library, name, out);
    }
    HRESULT GetManualUpdate(const std::string& name, ManualUpdatePtr& out) override
    {
        // Attaches at the first call and keeps the result, so later calls return the same object
        // whatever name they pass. That works because databaseNames offers a single set. After a
        // failure mu_ is tried again at the next call.
        if (!mu_ && Failed(attachManualUpdates(bench::ChartWorkspace::instance().library, name, mu_)))
            return E_NOINTERFACE;
        out = mu_;
        return S_OK;
    }
    void highlightInMainView(const std::optional<ObjectId>&) override {}
    void clearHighlights() override {}
    void redrawViews() override {}
    bool locateInMainView(const std::string&, const ObjectId&) override { return true; }
    std::string programFolder() const override { return std::string(VOLDRA_SOURCE_DIR) + "/manualupdates/data"; }
    std::string engineFolder() const override { return {}; }

private:
    ManualUpdatePtr mu_;
};

// Answers at once instead of opening a dialog, so that a run never waits for a user.
class QuietDialogs final : public IManualUpdateDialogs {
public:
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
    std::optional<std::string> askRespondent() override { return "Bench"; }
};

// The chart set with 1,000 updates: buoys on a grid over the cell, each
// its own update.
BenchHost& host()
{
    static BenchHost h = [] {
        auto& w = bench::ChartWorkspace::instance();
        // The updates go into a copy, which leaves the "Bench" set as it was. The copy must exist
        // before GetManualUpdate attaches to it.
        fs::copy(w.library.chartSetFolder("Bench"), w.library.chartSetFolder(kSet), fs::copy_options::recursive);
        BenchHost made;
        ManualUpdatePtr mu;
        // A failure here or in the loop ends the program, since a partly filled set would give
        // timings of something else.
        if (Failed(made.GetManualUpdate(kSet, mu))) std::abort();
        const auto dict = mu->dictionary();
        for (int i = 0; i < kUpdates; ++i) {
            Geometry g;
            g.kind = GeometryKind::Point;
            // Integer division gives the row and the remainder the column, with 40 buoys to a row
            // and 25 rows. For i = 85 that is row 2, column 5: latitude 47.254, longitude -122.44.
            g.points = {core::geoPointFromDegrees(47.25 + (i / 40) * 0.002, -122.45 + (i % 40) * 0.002)};
            const auto metrics = packMetrics(g);
            const AttributeList attrs = {{dict->attributeCode("CATLAM"), std::int32_t{1 + i % 2}},
                                         {kAttrUpdateInformation, std::string("Lateral buoy")},
                                         {kAttrUpdateUser, std::string("Bench")}};
            ObjectId id;
            // The commit inside the loop is what makes each buoy an update of its own; one commit
            // after the loop would not give 1,000 separate updates. If applyObject fails, commit
            // is not reached.
            if (Failed(mu->applyObject(nullptr, {}, UpdateKind::Add, dict->classCode("BOYLAT"), attrs,
                                       GeometryKind::Point, &metrics, id)) ||
                Failed(mu->commit(nullptr)))
                std::abort();
        }
        return made;
    }();
    return h;
}

std::size_t countUpdates(const std::vector<std::unique_ptr<TMUHistoryItem>>& items)
{
    std::size_t n = 0;
    // The comparison adds 1 for an item at update level and 0 for others. Children are searched in
    // either case, so updates are found at any depth.
    for (const auto& i : items) n += (i->level == TMUHistoryItem::kUpdate) + countUpdates(i->children);
    return n;
}

void BM_HistoryTree1000(benchmark::State& state)
{
    QuietDialogs dialogs;
    ManualUpdateManager manager(host(), dialogs);
    manager.Init();
    manager.FillDatabases();
    // Checked before the timing starts, because a tree of another size would make the result
    // meaningless. Returning here skips the loop.
    if (countUpdates(manager.history()) != kUpdates) return state.SkipWithError("wrong number of updates");
    for (auto _ : state) benchmark::DoNotOptimize(manager.FillHistory(kSet));
}
BENCHMARK(BM_HistoryTree1000)->Unit(benchmark::kMillisecond);

void BM_HistoryTree1000OnTheForm(benchmark::State& state)
{
    QuietDialogs dialogs;
    // The dialogs, folder and registry are declared before the form, so they outlive it; the form
    // is handed references or pointers to them.
    QTemporaryDir dir;
    platform::RegistryStore registry(dir.path());
    ManualUpdateForm form(host(), registry);
    form.setDialogs(&dialogs);
    form.manager().Init();
    form.manager().FillDatabases();
    for (auto _ : state) {
        // Both steps are timed: the manager renews its history, then sync brings the form up to
        // date. The form is not shown here, so no painting on a screen is asked for.
        form.manager().RefreshHistory();
        form.sync();
    }
}
BENCHMARK(BM_HistoryTree1000OnTheForm)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Set only if the caller has not chosen a platform, so the benchmark can also be run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
