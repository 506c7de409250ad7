/*
 * Stands in for the chart engine with in-memory chart sets, while the registry and program folder
 * are real ones in a temporary directory. The engine keeps one database per set name, and the
 * handles it gives out find theirs through open() and then forward calls to it. Tests steer the
 * outcome through public members such as missingSets and the fail flags, which are read when a
 * call is made. Legends, display groups and symbolization come from the real classes unless a test
 * has them refused.
 */
#include "fake_chart_engine.h"

#include "chartengine/chart_database.h"
#include "chartengine/engine_install.h"
#include "chartengine/portrayal/chart_legend.h"
#include "chartengine/portrayal/display_groups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace chart::testing {

namespace {

// A database object of the fake engine: open() picks the named chart set.
class FakeDatabaseHandle final : public IGeoDatabase {
public:
    // The handle keeps only a reference, so the engine must outlive it.
    explicit FakeDatabaseHandle(FakeChartEngine& engine) : engine_(engine) {}

    // Until open() has succeeded db_ is null, and the members answer with an empty value or
    // E_FAIL.
    TopicId topicId() const override { return db_ ? db_->topicId() : TopicId{}; }
    HRESULT open(const std::string& name) override
    {
        // An empty name means the default set from the registry. With "A" stored there, open("")
        // opens "A"; with nothing stored, the name stays empty and the result is E_NO_DATABASE.
        const std::string set = name.empty()
            ? engine_.registry().readString(platform::RegistryStore::Root::LocalMachine, kEnumKey, "").value_or("")
            : name;
        if (set.empty() || engine_.missingSets.count(set)) return E_NO_DATABASE;
        auto db = engine_.chartSet(set);
        if (HRESULT hr = db->open(set); Failed(hr)) return hr;
        // Assigned only after the set has opened, so a failed open() leaves the handle on the set
        // it had before.
        db_ = db;
        return S_OK;
    }
    HRESULT dataset(const ObjectId& key, GeoDataSetPtr& out) override { return db_ ? db_->dataset(key, out) : E_FAIL; }
    HRESULT datasetInfo(const ObjectId& key, DatasetInfo& out) override
    {
        return db_ ? db_->datasetInfo(key, out) : E_FAIL;
    }
    HRESULT object(const ObjectId& id, GeoObjectPtr& out) override { return db_ ? db_->object(id, out) : E_FAIL; }
    HRESULT newQuery(GeoQueryPtr& out) override { return db_ ? db_->newQuery(out) : E_FAIL; }
    HRESULT datasetIterator(DataSetIteratorPtr& out) override { return db_ ? db_->datasetIterator(out) : E_FAIL; }
    HRESULT levelDescriptions(std::vector<LevelDescription>& out) override
    {
        return db_ ? db_->levelDescriptions(out) : E_FAIL;
    }
    std::string name() const override { return db_ ? db_->name() : std::string(); }
    HRESULT property(int id, std::uint32_t& value) const override { return db_ ? db_->property(id, value) : E_FAIL; }
    DictionaryPtr dictionary() const override { return db_ ? db_->dictionary() : nullptr; }
    std::vector<ObjectId> datasetKeys() override { return db_ ? db_->datasetKeys() : std::vector<ObjectId>{}; }

private:
    FakeChartEngine& engine_;
    std::shared_ptr<FakeGeoDatabase> db_;
};

// Passes calls on to the real catalogue, except that create() fails with E_INVALIDARG for the
// presentations named as refused.
class RefusingCatalogue final : public ISymbolizationCatalogue {
public:
    explicit RefusingCatalogue(const std::set<std::string>& refused) : refused_(refused) {}
    HRESULT create(const TopicId& topic, const std::string& presentation, std::uint32_t a, std::uint32_t b,
                   ISymbolizationPtr& out) override
    {
        if (refused_.count(presentation)) return E_INVALIDARG;
        return real_.create(topic, presentation, a, b, out);
    }
    HRESULT renderer(GeoRendererPtr& out) override { return real_.renderer(out); }

private:
    // A copy, so changing the engine's refusedPresentations affects only catalogues created
    // afterwards.
    std::set<std::string> refused_;
    SymbolizationCatalogue real_;
};

}  // namespace

FakeChartEngine::FakeChartEngine(const std::string& defaultSet)
{
    // The folder must exist before the registry, whose location is derived from it.
    folder_ = std::make_unique<platform::ProgramFolder>(dir_.path());
    registry_ = std::make_unique<platform::RegistryStore>(platform::RegistryStore::defaultFolder(*folder_));
    installEngineKeys(*registry_, defaultSet);
    if (!defaultSet.empty()) chartSetNames.push_back(defaultSet);
}

std::shared_ptr<FakeGeoDatabase> FakeChartEngine::chartSet(const std::string& name)
{
    // The lookup inserts a null entry for a new name, which is filled at once. Later calls return
    // the same object, so data a test puts into a set is what a handle opened on that name sees.
    auto& db = sets_[name];
    if (!db) {
        db = FakeGeoDatabase::create(name);
        db->setTopic(ChartSetDatabase::s57Topic());
    }
    return db;
}

GeoDatabasePtr FakeChartEngine::createDatabase() { return std::make_shared<FakeDatabaseHandle>(*this); }

std::shared_ptr<IChartSetEnum> FakeChartEngine::createChartSetEnum()
{
    const auto def = registry_->readString(platform::RegistryStore::Root::LocalMachine, kEnumKey, "").value_or("");
    const auto it = std::find(chartSetNames.begin(), chartSetNames.end(), def);
    // The default is passed as a position in chartSetNames, or -1 when it is not listed: with "A",
    // "B" and default "B" it is 1.
    return std::make_shared<FakeChartSetEnum>(
        chartSetNames, it == chartSetNames.end() ? -1 : static_cast<std::int32_t>(it - chartSetNames.begin()));
}

std::shared_ptr<ISymbolizationCatalogue> FakeChartEngine::createSymbolizationCatalogue()
{
    // A null pointer stands for an engine that cannot supply the object. The flag is checked at
    // each call, so a test can switch it between calls.
    if (failCatalogue) return nullptr;
    return std::make_shared<RefusingCatalogue>(refusedPresentations);
}

std::shared_ptr<IDisplayGroups> FakeChartEngine::createDisplayGroups()
{
    if (failDisplayGroups) return nullptr;
    return std::make_shared<DisplayGroups>();
}

std::shared_ptr<IXChartLegend> FakeChartEngine::createLegend()
{
    if (failLegend) return nullptr;
    return std::make_shared<ChartLegend>();
}

TidesDatabasePtr FakeChartEngine::createTidesDatabase() { return chartengine::createTidesDatabase(tidesSystemFolder); }

HRESULT FakeChartEngine::buildDisplayCategory(const GeoDatabasePtr& database, const std::vector<CategoryEntry>& entries,
                                              std::uint32_t& handle)
{
    if (!database) return E_INVALIDARG;
    // Each successful call takes the next number and files the entries under it, where a test can
    // look them up. A null database has already returned, leaving the handle untouched and no
    // number used.
    handle = nextHandle_++;
    categories[handle] = entries;
    return S_OK;
}

std::optional<std::string> FakeChartEngine::resolvePath(const std::string& windowsPath) const
{
    auto real = folder_->resolve(windowsPath);
    if (!real) return std::nullopt;
    return real->toStdString();
}

void FakeChartEngine::writeFile(const std::string& relative, const std::string& text) const
{
    const QString path = QString::fromStdString(file(relative));
    // QFile does not create missing folders, so the parent path is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.data(), static_cast<qint64>(text.size()));
}

bool LogLines::has(const std::string& line) const
{
    std::lock_guard lock(mutex);
    // Compares whole lines; a line that merely starts with the text does not count.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace chart::testing
