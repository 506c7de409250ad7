/*
 * Answers the manual-update code's requests for databases, highlighting, redraws and folders by
 * passing them to the chart manager and the engine. The database lookups first check chartReady,
 * so before the manager is initialised they give an empty list or E_POINTER. A manual-update
 * interface is attached on its first request and then kept in attached_ for later ones.
 */
#include "manualupdates/map_manager_host.h"

#include "chartengine/engine_install.h"

#include <QCoreApplication>

namespace manualupdates {

using namespace chartengine;

MapManagerHost::MapManagerHost(chart::MapManager& manager, chart::ChartEngine& engine, ChartLibrary library,
                               std::string programFolder)
    : manager_(manager), engine_(engine), library_(std::move(library)), programFolder_(std::move(programFolder))
{}

std::vector<std::string> MapManagerHost::databaseNames()
{
    std::vector<std::string> names;
    if (!chartReady()) return names;
    for (std::size_t i = 0;; ++i) {
        GeoDatabasePtr db;
        if (Failed(manager_.GetDatabaseByIndex(i, &db)) || !db) break;
        names.push_back(db->name());
    }
    return names;
}

HRESULT MapManagerHost::GetDatabase(const std::string& name, GeoDatabasePtr& out)
{
    if (!chartReady()) return E_POINTER;
    return manager_.GetDatabase(name, &out);
}

HRESULT MapManagerHost::GetManualUpdate(const std::string& name, ManualUpdatePtr& out)
{
    out.reset();
    if (!chartReady()) return E_POINTER;
    GeoDatabasePtr db;
    if (Failed(manager_.GetDatabase(name, &db)) || !db) return E_NOINTERFACE;
    auto& mu = attached_[db->name()];
    // The entry is keyed by the database's own name, not the requested one, and is filled in place
    // through the reference. A failed attach erases it, so that the next call tries again; mu
    // dangles from then on.
    if (!mu && Failed(attachManualUpdates(library_, db->name(), mu))) {
        attached_.erase(db->name());
        return E_NOINTERFACE;
    }
    out = mu;
    return S_OK;
}

void MapManagerHost::highlightInMainView(const std::optional<ObjectId>& id)
{
    manager_.HighlightObjectInViews(kMainViewId, id ? id->guidText() : std::string(), true);
}

void MapManagerHost::clearHighlights() { manager_.HighlightObjectInViews(0, std::string(), true); }

void MapManagerHost::redrawViews()
{
    manager_.LockViews(0);
    manager_.UnlockViews(0);
}

bool MapManagerHost::locateInMainView(const std::string& database, const ObjectId& id)
{
    // Only S_OK counts as located; another success code such as S_FALSE gives false.
    return manager_.LocateObjectInViews(kMainViewId, database, id.guidText()) == S_OK;
}

std::string MapManagerHost::engineFolder() const
{
    const auto keyPath =
        engine_.registry().readString(platform::RegistryStore::Root::LocalMachine, kEnumKey, "KeyPath");
    if (!keyPath) return {};
    return engine_.resolvePath(*keyPath).value_or(std::string());
}

std::string MapManagerHost::installationFolder() const { return QCoreApplication::applicationDirPath().toStdString(); }

}  // namespace manualupdates
