// The chart library window on the real engine:
//  - BM_EngineImport: the catalogue manager's import of an exchange set with
//    US5WA22M and its updates into a new chart set (as `chartadmin import`);
//  - BM_WindowImport: the same through the window's importer on its worker,
//    counting the longest time the main thread spent in one event
//    (max_main_ms; target: the import within 1.15x of the engine's, the
//    main thread never stopped longer than 50 ms);
//  - BM_ListDatasets5000 / BM_List5000: 5,000 datasets of 40 agencies listed
//    (the fill thread's part) and put into the tree (target: under 1 s).
#include "catalogue/forms/chart_library_window.h"
#include "tests/common/reference_exchange_set.h"

#include "chart/map_manager.h"
#include "chartengine/engine_install.h"
#include "chartengine/fake_engine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace catalogue;
using namespace chartengine;

namespace {

// An exchange set with the NOAA cell and its updates.
void writeExchangeSet(const fs::path& root)
{
    // The cell file (.000) and two updates go below ENC_ROOT, while the importers are given the
    // folder above it.
    voldra_test::writeReferenceExchangeSet(root / "ENC_ROOT", std::string(VOLDRA_SHARED_DATA) + "/s57/US5WA22M",
                                           {".000", ".001", ".002"});
}

// Fixed sizes in place of a main window, which the chart library window asks its host for.
struct Host final : IChartLibraryHost {
    int mainWindowHeight() const override { return 900; }
    int chartPanelWidth() const override { return 1100; }
    void releaseOwnShipFollow() override {}
};

// A fresh program folder with its registry and chart library, made anew for each benchmark that
// needs one. The order of the members matters: folder is built from root, and registry from
// folder.
struct Workspace {
    QTemporaryDir root;
    platform::ProgramFolder folder{root.path()};
    platform::RegistryStore registry{platform::RegistryStore::defaultFolder(folder)};
    ChartLibrary library;
    fs::path exchange;
    Workspace()
    {
        // The engine's keys have to be in the registry before the library is read from it in the
        // next line.
        installEngineKeys(registry, "Base");
        library = libraryFromRegistry(registry, folder);
        library.create("Base");
        exchange = fs::path(root.path().toStdString()) / "exchange";
        writeExchangeSet(exchange);
    }
};

// Takes the import's reports and drops them, so that the engine's time holds no display work. The
// int reference of fileErrors is left as the caller set it.
class Quiet final : public IImportEvents {
public:
    void changing(const std::string&) override {}
    void importResult(const std::string&, const std::string&, HRESULT) override {}
    void changed(const std::string&) override {}
    void info(const std::string&) override {}
    void fileErrors(int, const std::string&, const std::string&, int&) override {}
};

void BM_EngineImport(benchmark::State& state)
{
    Workspace w;
    int n = 0;
    for (auto _ : state) {
        CatalogueManager m(w.library);
        Quiet events;
        m.setEvents(&events);
        // A new name in each iteration, (S57 E0), (S57 E1) and so on, so that no import meets the
        // datasets of the one before.
        m.setTargetDatabase("(S57 E" + std::to_string(n++) + ")");
        if (Failed(m.import(w.exchange.string()))) state.SkipWithError("import failed");
    }
}

void BM_WindowImport(benchmark::State& state)
{
    Workspace w;
    chart::EngineServices engine(w.registry, w.folder);
    chart::MapManager manager(engine);
    // Init reports success with 1; any other value ends the benchmark before the window is built.
    if (manager.Init("") != 1) {
        state.SkipWithError("no chart manager");
        return;
    }
    ChartLibraryContext context{&manager, nullptr, w.library, w.root.path().toStdString(), {}};
    Host host;
    ChartLibraryWindow window(context, host);
    // Dialogs get an answer at once instead of being shown: a modal dialog would wait for a user
    // and the import would never end.
    window.execDialog = [](QDialog&) { return 2; };
    qint64 longest = 0;
    int n = 0;
    for (auto _ : state) {
        auto* importer = window.importer();
        // As in the engine's benchmark each iteration has a target of its own, so the importer is
        // told that the database is new and not loaded.
        importer->targetName = "(S57 W" + std::to_string(n++) + ")";
        importer->newDatabase = true;
        importer->targetLoaded = false;
        window.SetImportFolder(QString::fromStdString(w.exchange.string()));
        // Run only starts the import; the loop below keeps the main thread's events going until
        // the worker has finished.
        if (!importer->Run()) state.SkipWithError("import did not start");
        QElapsedTimer inEvent;
        while (importer->running()) {
            inEvent.start();
            // One call handles all the events waiting, so the time taken is at least that of the
            // longest single event among them. It is read in whole milliseconds, and the sleep
            // that follows is left out of it.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longest = std::max(longest, inEvent.elapsed());
            QThread::usleep(200);
        }
    }
    // The longest stop over all the iterations, not an average.
    state.counters["max_main_ms"] = static_cast<double>(longest);
}

// A database of many datasets answering lookups by name from a map (the
// test engine's lookups walk every dataset and would be measured instead).
class ManyDatasets final : public IGeoDatabase {
public:
    explicit ManyDatasets(int n)
    {
        for (int i = 0; i < n; ++i) {
            DatasetInfo info;
            char name[16];
            std::snprintf(name, sizeof name, "XX%06d", i);
            info.name = name;
            info.key = ObjectId::forDataset(name);
            // Agencies 500 to 539, which for 5,000 datasets makes 125 each.
            info.producingAgency = 500 + i % 40;
            // Spreads the chart numbers so that they do not follow the names: with n = 5000, i = 1
            // gives 2919 and i = 2 gives 838. As 7919 and 5000 share no factor, each number comes
            // up once.
            info.comment = "Chart " + std::to_string((i * 7919) % n);
            // The remainders keep each one-degree square within 80 degrees north and 170 degrees
            // east, however many datasets there are.
            info.bounds = {core::geoPointFromDegrees(i % 80, i % 170),
                           core::geoPointFromDegrees(i % 80 + 1, i % 170 + 1)};
            byName_[name] = info;
        }
    }
    TopicId topicId() const override { return {}; }
    HRESULT open(const std::string&) override { return S_OK; }
    HRESULT dataset(const ObjectId&, GeoDataSetPtr&) override { return E_NOTIMPL; }
    // An unknown name returns E_INVALIDARG and leaves out untouched.
    HRESULT datasetInfo(const ObjectId& key, DatasetInfo& out) override
    {
        auto it = byName_.find(key.datasetName());
        if (it == byName_.end()) return E_INVALIDARG;
        out = it->second;
        return S_OK;
    }
    HRESULT object(const ObjectId&, GeoObjectPtr&) override { return E_NOTIMPL; }
    HRESULT newQuery(GeoQueryPtr&) override { return E_NOTIMPL; }
    HRESULT datasetIterator(DataSetIteratorPtr& out) override
    {
        // Walks a copy of the keys taken when the iterator is made, with a position of its own, so
        // several iterators do not disturb one another. A filter is accepted but has no effect:
        // every dataset is returned.
        class Keys final : public IDataSetIterator {
        public:
            explicit Keys(std::vector<ObjectId> keys) : keys_(std::move(keys)) {}
            HRESULT setFilter(const GeoRect&, std::uint32_t, std::uint32_t) override { return S_OK; }
            void reset() override { pos_ = 0; }
            HRESULT next(ObjectId& key) override
            {
                // The end is told by S_FALSE, which counts as a success code in HRESULT terms, so
                // a caller has to compare with S_OK to stop.
                if (pos_ >= keys_.size()) return S_FALSE;
                key = keys_[pos_++];
                return S_OK;
            }

        private:
            std::vector<ObjectId> keys_;
            std::size_t pos_ = 0;
        };
        out = std::make_shared<Keys>(datasetKeys());
        return S_OK;
    }
    HRESULT levelDescriptions(std::vector<LevelDescription>&) override { return S_FALSE; }
    std::string name() const override { return "(S57 MANY)"; }
    HRESULT property(int, std::uint32_t&) const override { return E_INVALIDARG; }
    DictionaryPtr dictionary() const override { return FakeGeoDatabase::create()->dictionary(); }
    // The keys come in the map's order, by name; as the numbers are padded to six digits, this is
    // also the order of i.
    std::vector<ObjectId> datasetKeys() override
    {
        std::vector<ObjectId> keys;
        for (const auto& [name, info] : byName_) keys.push_back(info.key);
        return keys;
    }

private:
    std::map<std::string, DatasetInfo> byName_;
};

std::shared_ptr<IGeoDatabase> manyDatasets() { return std::make_shared<ManyDatasets>(5000); }

// The listing alone (the fill thread's part).
void BM_ListDatasets5000(benchmark::State& state)
{
    auto db = manyDatasets();
    for (auto _ : state) {
        // Never set here, so each listing runs to its end.
        std::atomic<bool> stop{false};
        benchmark::DoNotOptimize(ChartCatalog::ListDatasets(db, stop, {}));
    }
}

// 5,000 datasets of 40 agencies through the back end's listing into the tree.
void BM_List5000(benchmark::State& state)
{
    auto db = manyDatasets();
    Workspace w;
    // Without a chart manager: the window gets its datasets only through completeFill below.
    ChartLibraryContext context{nullptr, nullptr, w.library, w.root.path().toStdString(), {}};
    Host host;
    ChartLibraryWindow window(context, host);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        // Filled by hand, with the one database both listed and chosen; the listing and the
        // building of the tree are timed together.
        FillResult result;
        result.databases = {db->name()};
        result.chosen = db->name();
        result.datasets = ChartCatalog::ListDatasets(db, stop, {});
        window.completeFill(result, true);
        // One top-level item for each agency. The window is kept between iterations, so the count
        // also shows that the earlier tree was replaced: items added to it would make 80.
        if (window.VirtualTreeDatasets->topLevelItemCount() != 40) state.SkipWithError("wrong tree");
    }
}

BENCHMARK(BM_EngineImport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WindowImport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ListDatasets5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is built, which picks its platform then. A value already
    // in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
