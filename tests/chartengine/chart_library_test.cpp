// The chart library: chart sets as folders of a program folder, their
// enumerator, and opening databases by name.
#include "support/chart_fixture.h"

#include "chartengine/chart_database.h"
#include "chartengine/engine_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace chartengine;
using namespace chartengine::testing;

// One temporary program folder goes through the whole life of its chart sets, from the first
// create to the last remove. Every count and index below depends on the sets left by the steps
// before it, so an added create or remove shifts the numbers that follow.
TEST(ChartLibrary, CreateListOpenRemove)
{
    TempFolder root;
    const auto lib = ChartLibrary::forProgramFolder(root.path(), "World");
    EXPECT_TRUE(lib.chartSets().empty());
    EXPECT_EQ(lib.create("World"), S_OK);
    EXPECT_EQ(lib.create("(S57 HARBOUR)"), S_OK);
    // An existing set is answered with S_FALSE, which is not a failure code, so the exact value is
    // compared to tell it from a fresh create.
    EXPECT_EQ(lib.create("World"), S_FALSE);
    std::string error;
    // Sets live in DataBases below the root, so this name would land at DataBases/../outside,
    // which is the path the next check looks at.
    EXPECT_EQ(lib.create("../outside", &error), E_INVALIDARG);
    EXPECT_FALSE(fs::exists(fs::path(root.path()) / "outside"));
    // Sorted by name and not by creation: "(" comes before "W" although World was made first.
    EXPECT_EQ(lib.chartSets(), (std::vector<std::string>{"(S57 HARBOUR)", "World"}));
    EXPECT_TRUE(fs::exists(fs::path(root.path()) / "DataBases" / "World" / "chartset.sqlite"));

    ChartSetEnum sets(lib);
    std::int32_t count = 0, current = -1;
    std::string name;
    EXPECT_EQ(sets.count(count), S_OK);
    EXPECT_EQ(count, 2);
    // The current index points at the default set given to forProgramFolder: World, at 1 in the
    // sorted list. Index -1 in name() stands for the same set.
    EXPECT_EQ(sets.currentIndex(current), S_OK);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(sets.name(-1, name), S_OK);
    EXPECT_EQ(name, "World");
    EXPECT_EQ(sets.name(0, name), S_OK);
    EXPECT_EQ(name, "(S57 HARBOUR)");
    EXPECT_EQ(sets.name(5, name), E_INVALIDARG);
    {
        ChartSetEnum server(lib);
        ASSERT_EQ(lib.create("Spare"), S_OK);
        // Built after the create, so it holds three names and index 1 is Spare. The same
        // enumerator must count two after its own remove.
        ChartSetEnum withSpare(lib);
        std::int32_t n = 0;
        withSpare.count(n);
        EXPECT_EQ(n, 3);
        EXPECT_EQ(withSpare.remove(1), S_OK);  // "Spare" sorts between the two others
        withSpare.count(n);
        EXPECT_EQ(n, 2);
        EXPECT_FALSE(lib.exists("Spare"));
        EXPECT_EQ(withSpare.remove(7), E_INVALIDARG);
    }

    // An empty name opens the default chart set.
    auto db = createGeoDatabase(lib);
    EXPECT_EQ(db->open(""), S_OK);
    EXPECT_EQ(db->name(), "World");
    EXPECT_TRUE(db->datasetKeys().empty());
    EXPECT_EQ(db->topicId(), ChartSetDatabase::s57Topic());
    // Starts at 9 so that the 0 expected below can only come from the call.
    std::uint32_t independent = 9;
    EXPECT_EQ(db->property(IGeoDatabase::kPropertyIndependentOrder, independent), S_OK);
    EXPECT_EQ(independent, 0u);
    std::vector<LevelDescription> levels;
    EXPECT_EQ(db->levelDescriptions(levels), S_OK);
    ASSERT_EQ(levels.size(), 8u);
    // The position in the list is not the level code: entry 6 carries code 5. Its range includes
    // both ends, 5001 to 15000, with the larger number in maxScale.
    EXPECT_EQ(levels[6].levelCode, 5u);
    EXPECT_EQ(levels[6].maxScale, 15000u);
    EXPECT_EQ(levels[6].minScale, 5001u);
    ASSERT_TRUE(db->dictionary());
    EXPECT_EQ(db->dictionary()->classAcronym(42), "DEPARE");
    EXPECT_EQ(db->dictionary()->attributeType(87), 'F');
    EXPECT_EQ(db->dictionary()->expectedValueText(75, 3), "red");
    EXPECT_FALSE(db->dictionary()->agencyName(550).empty());

    GeoDatabasePtr none;
    // A well-formed name without a set and a name that is refused outright give different codes.
    EXPECT_EQ(openChartSet(lib, "Nowhere", none), E_NO_DATABASE);
    EXPECT_EQ(openChartSet(lib, "a/b", none), E_INVALIDARG);
    EXPECT_EQ(lib.remove("(S57 HARBOUR)"), S_OK);
    EXPECT_EQ(lib.remove("(S57 HARBOUR)"), S_FALSE);
    EXPECT_EQ(lib.chartSets(), (std::vector<std::string>{"World"}));
}

TEST(ChartLibrary, AFileThatIsNoChartSetIsRefused)
{
    TempFolder root;
    const auto lib = ChartLibrary::forProgramFolder(root.path());
    fs::create_directories(fs::path(root.path()) / "DataBases" / "Junk");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the open below.
    std::ofstream(fs::path(root.path()) / "DataBases" / "Junk" / "chartset.sqlite")
        << "not a database at all, just text";
    GeoDatabasePtr db;
    // The file exists where a chart set's file belongs, so the answer is E_FAIL and not
    // E_NO_DATABASE.
    EXPECT_EQ(openChartSet(lib, "Junk", db), E_FAIL);
    // An unopened database answers without crashing.
    auto closed = createGeoDatabase(lib);
    GeoQueryPtr q;
    EXPECT_EQ(closed->newQuery(q), E_NO_DATABASE);
    DataSetIteratorPtr it;
    EXPECT_EQ(closed->datasetIterator(it), E_NO_DATABASE);
    GeoObjectPtr o;
    // object() answers a closed database with E_FAIL, unlike the two calls above.
    EXPECT_EQ(closed->object(ObjectId{}, o), E_FAIL);
    EXPECT_TRUE(closed->datasetKeys().empty());
}

TEST(ChartLibrary, InstallStepWritesTheKeysTheChartLayerReads)
{
    TempFolder root;
    const platform::ProgramFolder folder(QString::fromStdString(root.path()));
    platform::RegistryStore store(platform::RegistryStore::defaultFolder(folder));
    // Not installed: the program folder's DataBases, no default, no logs.
    auto lib = libraryFromRegistry(store, folder);
    EXPECT_EQ(lib.databasesFolder, root.path() + "/DataBases");
    EXPECT_TRUE(lib.defaultChartSet.empty());
    EXPECT_TRUE(importLogFolder(store, folder).empty());

    ASSERT_TRUE(installEngineKeys(store, "(S57 HARBOUR)"));
    using Root = platform::RegistryStore::Root;
    EXPECT_EQ(store.readString(Root::LocalMachine, "SOFTWARE\\C-Map\\CM93v3\\Enum", ""), "(S57 HARBOUR)");
    EXPECT_EQ(store.readString(Root::LocalMachine, "SOFTWARE\\C-Map\\CM93v3\\Enum", "KeyPath"), ".\\Engine\\");
    // The library is a value read from the store at the time of the call, so it is fetched again
    // after the keys change.
    lib = libraryFromRegistry(store, folder);
    EXPECT_EQ(lib.defaultChartSet, "(S57 HARBOUR)");
    EXPECT_EQ(fs::path(lib.databasesFolder).filename().string(), "DataBases");
    EXPECT_EQ(fs::path(importLogFolder(store, folder)).parent_path().filename().string(), "Logs");
    // Installing again without a name keeps the default chart set.
    ASSERT_TRUE(installEngineKeys(store, ""));
    EXPECT_EQ(libraryFromRegistry(store, folder).defaultChartSet, "(S57 HARBOUR)");
    // S_OK and not S_FALSE: writing the keys names a default set but does not make it, so it has
    // to be created before the open.
    ASSERT_EQ(lib.create("(S57 HARBOUR)"), S_OK);
    auto db = createGeoDatabase(lib);
    EXPECT_EQ(db->open(""), S_OK);
    EXPECT_EQ(db->name(), "(S57 HARBOUR)");
}
