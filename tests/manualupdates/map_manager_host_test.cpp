// The manual updates' host over the program's chart manager and engine.
#include "manualupdates/manual_update_manager.h"
#include "manualupdates/map_manager_host.h"
#include "support/harbour_set.h"

#include "chartengine/engine_install.h"

#include <gtest/gtest.h>

namespace manualupdates {
namespace {

using namespace chartengine;

// One host object is checked on both sides of Init: before it, the host is not ready, lists no
// databases and answers E_POINTER; after it, the same calls succeed without building the host
// again.
TEST(MapManagerHost, GivesTheChartManagersDatabasesWithTheirManualUpdates)
{
    // Declared first so that it is destroyed last, after the registry, engine, chart manager and
    // host built over its root.
    testing::HarbourSet set;
    const platform::ProgramFolder folder(QString::fromStdString(set.root()));
    platform::RegistryStore registry(platform::RegistryStore::defaultFolder(folder));
    ASSERT_TRUE(installEngineKeys(registry, testing::kChartSet));
    chart::EngineServices engine(registry, folder);
    chart::MapManager charts(engine);
    MapManagerHost host(charts, engine, libraryFromRegistry(registry, folder), set.root());
    EXPECT_FALSE(host.chartReady());
    EXPECT_TRUE(host.databaseNames().empty());
    ManualUpdatePtr mu;
    EXPECT_EQ(host.GetManualUpdate(testing::kChartSet, mu), E_POINTER);

    ASSERT_EQ(charts.Init(""), 1);
    EXPECT_TRUE(host.chartReady());
    EXPECT_EQ(host.databaseNames(), std::vector<std::string>{testing::kChartSet});
    ASSERT_EQ(host.GetManualUpdate(testing::kChartSet, mu), S_OK);
    ManualUpdatePtr again;
    // A second request must yield the same object, so that callers share one set of manual
    // updates.
    ASSERT_EQ(host.GetManualUpdate(testing::kChartSet, again), S_OK);
    EXPECT_EQ(mu, again);
    // An unknown name gives E_NOINTERFACE once charts are ready, which callers can tell apart from
    // the E_POINTER given before Init.
    EXPECT_EQ(host.GetManualUpdate("NoSuchSet", again), E_NOINTERFACE);
    EXPECT_FALSE(host.engineFolder().empty());
    host.highlightInMainView(ObjectId::forDataset("VD5DEMO1"));  // no views: nothing happens
    host.clearHighlights();
    host.redrawViews();

    testing::ScriptedDialogs dialogs;
    ManualUpdateManager manager(host, dialogs);
    manager.FillDatabases();
    EXPECT_EQ(manager.state().databases.currentText(), testing::kChartSet);
    EXPECT_EQ(manager.FillHistory(testing::kChartSet), 0);
    charts.UnInit();
}

}  // namespace
}  // namespace manualupdates
