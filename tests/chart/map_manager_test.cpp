// The chart manager on the fake engine: lifecycle, views, chart sets,
// presentations, palettes and the log lines and results of each.
#include "chart/map_manager.h"

#include "chart/support/fake_chart_engine.h"

#include "chartengine/chart_database.h"
#include "chartengine/engine_install.h"

#include <gtest/gtest.h>

using namespace chart;
using namespace chart::testing;
using Root = platform::RegistryStore::Root;

namespace {

// A view that can fail one of the steps the manager takes it through.
class StepView final : public MapView {
public:
    // Compared by the four overrides below. It starts empty, which matches none of them, so a
    // fresh StepView passes every step on to MapView until a test sets it.
    std::string failing;  // "catalogue", "databases", "option", "values"
    HRESULT SetCatalogue(std::int32_t type, const CatalogueObject& object) override
    {
        return failing == "catalogue" ? E_FAIL : MapView::SetCatalogue(type, object);
    }
    HRESULT LoadDatabases(const std::string& name, const GeoDatabasePtr& db) override
    {
        return failing == "databases" ? E_FAIL : MapView::LoadDatabases(name, db);
    }
    HRESULT SetOption(std::int32_t code, std::int32_t value) override
    {
        // Fails just for option 11 with value 1, the call behind the manager's "StartBKDraw" step.
        // Option 11 with 0 and other options still reach MapView, so the rest of the set-up and
        // the clean-up behave as usual.
        return failing == "option" && code == 11 && value == 1 ? E_FAIL : MapView::SetOption(code, value);
    }
    std::int32_t ApplyInitialValues(const TMapViewInitialValues* values) override
    {
        return failing == "values" ? E_FAIL : MapView::ApplyInitialValues(values);
    }
};

// The order of the members matters. They are destroyed in reverse, so the manager ends first,
// while the engine it was built on and the log lines its callback fills still exist.
struct MapManagerFixture {
    FakeChartEngine engine;
    LogLines log;
    MapManager manager{engine};
    MapManagerFixture() { manager.setLogCallback(log.callback()); }
};

std::string symbolizationName(const ISymbolizationPtr& s)
{
    // A null pointer, or a symbolization without the info interface, casts to null and gives an
    // empty name. A wrong state then shows as a failed comparison and not as a crash.
    auto info = std::dynamic_pointer_cast<ISymbolizationInfo>(s);
    return info ? info->name() : std::string();
}

}  // namespace

TEST(MapManager, InitOpensTheDefaultChartSetAndUnInitEmptiesEverything)
{
    MapManagerFixture f;
    ASSERT_EQ(f.manager.Init(""), 1);
    EXPECT_EQ(f.manager.initialised(), 1);
    // The callback was set in the fixture's constructor, before Init, so even the very first line
    // is caught.
    EXPECT_EQ(f.log.lines.front(), "<MapManager::Init> Starting");
    EXPECT_EQ(f.log.lines.back(), "<MapManager::Init> Completed successfully");
    EXPECT_TRUE(f.log.has("<MapManager::AddBase> Adding database (default)"));
    EXPECT_TRUE(f.log.has("<MapManager::AddBase> Database () successfully added"));
    // The set was opened by an empty name but is listed by its resolved name. The separator
    // follows the last name too.
    EXPECT_EQ(f.manager.GetDatabaseNames(), "World;");
    // Presentations from the registry: "S52" and "C-Map" of the chart sets' topic.
    ASSERT_EQ(f.manager.symbolizations().size(), 2u);
    EXPECT_EQ(f.manager.symbolizations()[0].name, "S52");
    EXPECT_EQ(f.manager.symbolizations()[1].name, "C-Map");
    EXPECT_TRUE(f.manager.symbolizations()[0].palette);
    // A handle of 0 means that there is no group; the checks after UnInit expect exactly that
    // value again.
    EXPECT_NE(f.manager.categoryHandle(0), 0u);
    EXPECT_NE(f.manager.lightsHandle(), 0u);
    // The AddBase lines carry 1 as their first number, the others 0.
    for (std::size_t i = 0; i < f.log.lines.size(); ++i)
        EXPECT_EQ(f.log.levels[i], f.log.lines[i].rfind("<MapManager::AddBase>", 0) == 0 ? 1 : 0) << f.log.lines[i];

    // Clears the texts but not the levels, so from here on the two lists no longer match by index.
    // Compare levels before this point, as the loop above does.
    f.log.lines.clear();
    f.manager.UnInit();
    EXPECT_EQ(f.log.lines,
              (std::vector<std::string>{"<MapManager::UnInit> Starting", "<MapManager::UnInit> Completed"}));
    EXPECT_EQ(f.manager.initialised(), 0);
    EXPECT_TRUE(f.manager.databases().empty());
    EXPECT_TRUE(f.manager.symbolizations().empty());
    EXPECT_EQ(f.manager.categoryHandle(0), 0u);
    EXPECT_EQ(f.manager.GetDatabaseNames(), "");
}

TEST(MapManager, InitFailuresLeaveTheManagerEmpty)
{
    struct Case {
        const char* what;
        std::function<void(FakeChartEngine&)> arrange;
        std::string set;
        // An empty line means that the case has no AddBase message to look for; the loop then
        // checks just the exception line and the emptied state.
        std::string line;
    };
    const Case cases[] = {
        {"unknown chart set", [](FakeChartEngine& e) { e.missingSets.insert("Nowhere"); }, "Nowhere",
         "<MapManager::AddBase> Error adding database (Nowhere)"},
        {"no symbolization catalogue", [](FakeChartEngine& e) { e.failCatalogue = true; }, "",
         "<MapManager::AddBase> Error adding database ()"},
        {"no display groups", [](FakeChartEngine& e) { e.failDisplayGroups = true; }, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so that a failure switched on in one engine does not reach
        // the next case.
        MapManagerFixture f;
        // The manager exists already, but the engine is not asked for its sets and catalogue until
        // Init, so changing the engine here is early enough.
        c.arrange(f.engine);
        EXPECT_EQ(f.manager.Init(c.set), 0);
        EXPECT_TRUE(f.log.has("<MapManager::Init> Exception, starting Uninit."));
        if (!c.line.empty()) { EXPECT_TRUE(f.log.has(c.line)); }
        // No UnInit is called here: a failing Init has to clean up by itself, including a chart
        // set that was opened before a later step failed.
        EXPECT_EQ(f.manager.initialised(), 0);
        EXPECT_TRUE(f.manager.databases().empty());
        EXPECT_TRUE(f.manager.symbolizations().empty());
    }
    // A missing legend is no failure.
    MapManagerFixture f;
    f.engine.failLegend = true;
    EXPECT_EQ(f.manager.Init(""), 1);
    EXPECT_EQ(f.manager.legend(), nullptr);
}

TEST(MapManager, AddViewRunsEveryStepAndAttachesTheView)
{
    MapManagerFixture f;
    ASSERT_EQ(f.manager.Init(""), 1);
    EXPECT_EQ(f.manager.AddView(nullptr, nullptr), 0);
    EXPECT_TRUE(f.log.has("<MapManager::AddView> InitializeView failed, view not attached."));
    // Reads all lines since the fixture was made, those of Init included. A null view is an
    // ordinary refusal and must not be logged as an exception, unlike the failing steps of
    // InitializeView.
    for (const auto& l : f.log.lines) EXPECT_EQ(l.find("Exception"), std::string::npos) << l;

    LogLines viewLog;  // outlives the view, which logs when it ends
    MapView view;
    view.OwnerCallback = viewLog.callback();
    view.Init(27);
    // The comparison below is of the whole list, so the lines of Init and of the refused null view
    // must go first.
    f.log.lines.clear();
    ASSERT_EQ(f.manager.AddView(&view, nullptr), 1);
    EXPECT_EQ(f.log.lines,
              (std::vector<std::string>{"<MapManager::AddView> Attaching MapView to MapManager",
                                        "<MapManager::AddView> Completed successfully"}));
    EXPECT_EQ(view.Attached, 1);
    EXPECT_EQ(view.Owner, &f.manager);
    // Back at 0: the updates that the manager began on the view while setting it up have all been
    // ended. A count left above 0 would mean a missing EndUpdate.
    EXPECT_EQ(view.updateCount(), 0);
    EXPECT_EQ(view.BackgroundDrawing, 1);
    ASSERT_EQ(view.databases().size(), 1u);
    EXPECT_EQ(view.databases()[0].name, "World");
    EXPECT_TRUE(view.symbolizationCatalogue());
    EXPECT_TRUE(view.renderer());
    EXPECT_EQ(symbolizationName(view.drawingSymbolization()), "S52");
    EXPECT_EQ(symbolizationName(view.paletteSymbolization()), "S52");
    ASSERT_TRUE(view.palette());
    // Compares the pointers: the view shares the manager's palette object and does not hold one of
    // its own with equal colours.
    EXPECT_EQ(view.palette(), f.manager.symbolizations()[0].palette);
    // Without start-up values the view shows "S52 Other", all categories.
    EXPECT_TRUE(view.AllCategories);
    EXPECT_EQ(view.DisplayGroupHandle, f.manager.categoryHandle(2));
    // Parameter 10 carries the number of the display category, 2 here and 0 for the second view
    // below. It has to agree with the group handle chosen from categoryHandle.
    EXPECT_EQ(view.displayParameter(10), 2);
    EXPECT_EQ(view.LightsGroupHandle, f.manager.lightsHandle());
    ASSERT_EQ(f.manager.views().size(), 1u);

    // With start-up values: their presentation and display category.
    MapView second;
    second.Init(28);
    TMapViewInitialValues values;
    values.presentationName = "C-Map";
    values.displayCategory = 0;
    ASSERT_EQ(f.manager.AddView(&second, &values), 1);
    EXPECT_EQ(symbolizationName(second.drawingSymbolization()), "C-Map");
    EXPECT_EQ(second.DisplayCategory, 0);
    EXPECT_FALSE(second.AllCategories);
    EXPECT_EQ(second.DisplayGroupHandle, f.manager.categoryHandle(0));
    EXPECT_EQ(second.displayParameter(10), 0);
    ASSERT_TRUE(second.displayGroup());

    // Lock and unlock reach initialised views by id; 0 = all.
    EXPECT_TRUE(f.manager.LockViews(28));
    // The lock goes to view 28 alone; view 27 keeps its count of 0. An id that no view has, such
    // as 99, gives false.
    EXPECT_EQ(second.updateCount(), 1);
    EXPECT_EQ(view.updateCount(), 0);
    EXPECT_TRUE(f.manager.UnlockViews(28));
    EXPECT_FALSE(f.manager.LockViews(99));

    // Highlight and locate in views.
    EXPECT_EQ(f.manager.HighlightObjectInViews(27, "{00000001-0002-0003-0405-060708090A0B}", false), S_OK);
    EXPECT_FALSE(view.HighlightedObjectId.isNull());
    // An empty id is a valid request that takes the highlight away, so the result is S_OK and not
    // an error for a malformed id.
    EXPECT_EQ(f.manager.HighlightObjectInViews(27, "", false), S_OK);
    EXPECT_TRUE(view.HighlightedObjectId.isNull());
    // No view has the id 77. S_FALSE is a success code, so a caller that tests just for failure
    // does not notice that nothing was located.
    EXPECT_EQ(f.manager.LocateObjectInViews(77, "World", "{00000001-0002-0003-0405-060708090A0B}"), S_FALSE);

    // Removing: the first view of the id, background drawing stopped.
    EXPECT_EQ(f.manager.RemoveView(99), 0);
    EXPECT_TRUE(f.log.has("<MapManager::RemoveView> MapView with specified ID not found, no views detached."));
    EXPECT_EQ(f.manager.views().size(), 2u);
    EXPECT_EQ(f.manager.RemoveView(27), 1);
    EXPECT_TRUE(f.log.has("<MapManager::RemoveView> Completed successfully"));
    EXPECT_EQ(view.BackgroundDrawing, 0);
    // The list holds plain pointers to views that the test owns. Removing view 27 takes out its
    // entry and leaves the other view attached.
    EXPECT_EQ(f.manager.views(), (std::vector<MapView*>{&second}));
}

TEST(MapManager, AViewWhoseInitialisationFailsIsNotAttached)
{
    struct Case {
        const char* failing;
        const char* step;
    };
    // Pairs the step that StepView fails with the name under which the manager logs it; a renamed
    // step in the manager has to be renamed here too.
    for (const Case c : {Case{"catalogue", "Put Presentation"}, Case{"databases", "addDatabases"},
                         Case{"option", "StartBKDraw"}, Case{"values", "putstate"}}) {
        SCOPED_TRACE(c.failing);
        MapManagerFixture f;
        ASSERT_EQ(f.manager.Init(""), 1);
        StepView view;
        view.Init(27);
        view.failing = c.failing;
        // Called directly and not through AddView, because AddView reports just 0 or 1, while the
        // failing HRESULT, a negative number, is visible here.
        EXPECT_LT(f.manager.InitializeView(&view, nullptr), 0);
        EXPECT_TRUE(f.log.has(std::string("<MapManager::InitializeView> Exception (") + c.step + ")"));
        // The failure comes in the middle of the set-up, yet the update count is balanced again
        // and the view has no owner. Otherwise the view would stay locked after a failed attempt.
        EXPECT_EQ(view.updateCount(), 0);
        EXPECT_EQ(view.Attached, 0);
        EXPECT_EQ(view.Owner, nullptr);
        EXPECT_EQ(view.BackgroundDrawing, 0);
        // The view still fails the same step, so this second attempt through AddView must end the
        // same way and leave no entry in the list.
        EXPECT_EQ(f.manager.AddView(&view, nullptr), 0);
        EXPECT_TRUE(f.manager.views().empty());
    }
    // Without a database: no database or symbolization.
    MapManagerFixture f;
    MapView view;
    view.Init(27);
    // Init was not called on this manager. The missing database has its own result code, which
    // tells it apart from a step that failed.
    EXPECT_EQ(f.manager.InitializeView(&view, nullptr), E_NO_DATABASE);
    EXPECT_EQ(view.updateCount(), 0);
}

TEST(MapManager, ChartSetsAreAddedOnceByResolvedNameAndReachEveryView)
{
    MapManagerFixture f;
    // World stands second in the engine's list and is still the default set that Init opens, so
    // the default does not depend on this order.
    f.engine.chartSetNames = {"Harbour", "World", "Coast"};
    ASSERT_EQ(f.manager.Init(""), 1);
    MapView view;
    view.Init(27);
    ASSERT_EQ(f.manager.AddView(&view, nullptr), 1);

    // The default set by an empty name and by its own name is one set.
    EXPECT_EQ(f.manager.AddBase(""), 0);
    EXPECT_TRUE(f.log.has("<MapManager::AddBase> Database World already added, aborting."));
    EXPECT_EQ(f.manager.AddBase("World"), 0);
    ASSERT_EQ(f.manager.AddBase("Harbour"), 1);
    ASSERT_EQ(f.manager.AddBase("Coast"), 1);
    // The manager lists the sets in the order they were added, World first. The view's list
    // checked below runs the other way round.
    EXPECT_EQ(f.manager.GetDatabaseNames(), "World;Harbour;Coast;");
    EXPECT_EQ(f.manager.GetChartSetCount(), 3);
    std::string name = "unchanged";
    // Index -1 names the base chart set. An index past the end, such as 7 of 3 sets, gives false
    // and leaves the name as it was.
    EXPECT_TRUE(f.manager.GetChartSetName(-1, name));
    EXPECT_EQ(name, "World");
    EXPECT_FALSE(f.manager.GetChartSetName(7, name));
    EXPECT_EQ(name, "World");

    // The view holds the base chart set last, the latest added first.
    std::vector<std::string> inView;
    for (const auto& d : view.databases()) inView.push_back(d.name);
    EXPECT_EQ(inView, (std::vector<std::string>{"Coast", "Harbour", "World"}));
    EXPECT_EQ(view.updateCount(), 0);

    GeoDatabasePtr db;
    EXPECT_EQ(f.manager.GetDatabase("Harbour", &db), S_OK);
    EXPECT_EQ(db->name(), "Harbour");
    EXPECT_EQ(f.manager.GetDatabase("", &db), S_OK);
    EXPECT_EQ(db->name(), "World");
    EXPECT_EQ(f.manager.GetDatabase("Nowhere", &db), E_INVALIDARG);
    EXPECT_EQ(f.manager.GetDatabase("World", nullptr), E_POINTER);
    EXPECT_EQ(f.manager.GetDatabaseByIndex(2, &db), S_OK);
    EXPECT_EQ(db->name(), "Coast");
    // Three sets have the indexes 0 to 2. Running past the end is S_FALSE, so a loop over the
    // indexes can stop there, while an unknown name is E_INVALIDARG.
    EXPECT_EQ(f.manager.GetDatabaseByIndex(3, &db), S_FALSE);

    // Suspend and resume.
    EXPECT_EQ(f.manager.SuspendDatabase("Harbour", true), S_OK);
    EXPECT_EQ(view.databases().size(), 2u);
    // Suspending a set that is suspended already is accepted and changes nothing; the reload below
    // is accepted in that state too.
    EXPECT_EQ(f.manager.SuspendDatabase("Harbour", true), S_OK);
    EXPECT_EQ(f.manager.SuspendDatabase("Nowhere", true), E_INVALIDARG);
    EXPECT_EQ(f.manager.ReloadDatabase("Harbour"), S_OK);
    EXPECT_EQ(f.manager.SuspendDatabase("Harbour", false), S_OK);
    EXPECT_EQ(view.databases().size(), 3u);
    // A resumed set goes to the front and not back to its old place: Coast, Harbour, World becomes
    // Harbour, Coast, World.
    EXPECT_EQ(view.databases().front().name, "Harbour");

    // Removing.
    EXPECT_EQ(f.manager.RemoveBase("Nowhere"), 0);
    EXPECT_TRUE(f.log.has("<MapManager::RemoveBase> Database (Nowhere) not found. No bases removed."));
    EXPECT_EQ(f.manager.RemoveBase("Coast"), 1);
    EXPECT_TRUE(f.log.has("<MapManager::RemoveBase> Database (Coast) successfully removed"));
    EXPECT_EQ(f.manager.GetDatabaseNames(), "World;Harbour;");
    EXPECT_EQ(view.databases().size(), 2u);
    // The empty name stands for World here as in AddBase, even though World is the base set and
    // Harbour is still open.
    EXPECT_EQ(f.manager.RemoveBase(""), 1);
    EXPECT_TRUE(f.log.has("<MapManager::RemoveBase> Database (World) successfully removed"));
    // No open database: the registry's default, which is not open any more.
    ASSERT_EQ(f.manager.RemoveBase("Harbour"), 1);
    EXPECT_EQ(f.manager.GetDatabase("", &db), E_INVALIDARG);
}

TEST(MapManager, PresentationsComeFromTheRegistryAndS52IsAlwaysThere)
{
    {
        // A presentation the catalogue refuses is skipped.
        MapManagerFixture f;
        // The key must exist before Init, which reads the presentations. The engine's catalogue
        // has no "Paper", so the key alone does not make a symbolization.
        const std::string pres = std::string(kTopicsKey) + ChartSetDatabase::s57Topic().guidText() + "\\Pres";
        f.engine.registry().createKey(Root::LocalMachine, pres + "\\Paper");
        ASSERT_EQ(f.manager.Init(""), 1);
        EXPECT_EQ(f.manager.symbolizations().size(), 2u);
        ISymbolizationPtr s;
        EXPECT_EQ(f.manager.FindSymbolizationByName("C-Map", &s), S_OK);
        EXPECT_EQ(f.manager.FindSymbolizationByName("Paper", &s), E_NOINTERFACE);
        EXPECT_EQ(f.manager.FindSymbolizationByName("", &s), E_INVALIDARG);
        PalettePtr palette;
        // Here s still holds "C-Map" from the first search. The two failed searches did not clear
        // it, as a null would give E_INVALIDARG, which the last check of this group shows.
        EXPECT_EQ(f.manager.FindSymbolizationPalette(s, &palette), S_OK);
        EXPECT_EQ(f.manager.FindSymbolizationPalette(s, nullptr), E_POINTER);
        EXPECT_EQ(f.manager.FindSymbolizationPalette(nullptr, &palette), E_INVALIDARG);

        // Switching a view's presentation.
        MapView view;
        view.Init(27);
        EXPECT_EQ(f.manager.SetViewPresentation("C-Map", &view), S_FALSE);  // not attached
        ASSERT_EQ(f.manager.AddView(&view, nullptr), 1);
        EXPECT_EQ(f.manager.SetViewPresentation("Paper", &view), E_INVALIDARG);
        EXPECT_EQ(f.manager.SetViewPresentation("C-Map", &view), S_OK);
        EXPECT_EQ(view.PresentationChoice, "C-Map");
        EXPECT_EQ(symbolizationName(view.drawingSymbolization()), "C-Map");
        // A new symbol size rebuilds the symbolizations; the view keeps its choice.
        f.manager.SetSymbolSize(3500, 3500);
        EXPECT_EQ(f.manager.symbolSize(), std::make_pair(3500u, 3500u));
        // The symbolization that the view drew with has been replaced, so the manager must give it
        // the new one by the name in PresentationChoice and not fall back to "S52".
        EXPECT_EQ(symbolizationName(view.drawingSymbolization()), "C-Map");
        EXPECT_EQ(view.updateCount(), 0);

        std::string version;
        EXPECT_EQ(f.manager.get_PresentationVersion(&version, true), S_OK);
        EXPECT_EQ(version, kPresentationVersion);
        EXPECT_EQ(f.manager.get_PresentationVersion(nullptr, true), E_POINTER);
    }
    {
        // A topic without presentations: the standard topic's "C-Map" stands
        // in as "S52" when the engine refuses "S52".
        MapManagerFixture f;
        const std::string topic = std::string(kTopicsKey) + ChartSetDatabase::s57Topic().guidText();
        f.engine.registry().deleteKey(Root::LocalMachine, topic + "\\Pres\\S52");
        f.engine.registry().deleteKey(Root::LocalMachine, topic + "\\Pres\\C-Map");
        f.engine.refusedPresentations = {"S52"};
        ASSERT_EQ(f.manager.Init(""), 1);
        ASSERT_EQ(f.manager.symbolizations().size(), 1u);
        EXPECT_EQ(f.manager.symbolizations()[0].name, "S52");
        EXPECT_EQ(f.manager.symbolizations()[0].topic.guidText(), kStandardTopic);
        // The entry is listed as "S52", so searches by that name work, while the symbolization
        // behind it is "C-Map".
        EXPECT_EQ(symbolizationName(f.manager.symbolizations()[0].symbolization), "C-Map");
        // No version in the registry and no library: "3.2".
        f.engine.registry().deleteKey(Root::LocalMachine, std::string(kTopicsKey) + kStandardTopic + "\\Pres\\S52");
        std::string version;
        f.manager.get_PresentationVersion(&version, true);
        EXPECT_EQ(version, "3.2");
    }
}

TEST(MapManager, PalettesHoldEveryDistinctColourOfAllTables)
{
    MapManagerFixture f;
    PalettePtr none;
    // Before Init there are no symbolizations to make a palette for. That is E_NOINTERFACE,
    // whereas a scheme outside 0 to 4 is E_INVALIDARG.
    EXPECT_EQ(f.manager.PutPalette(0), E_NOINTERFACE);
    ASSERT_EQ(f.manager.Init(""), 1);
    EXPECT_EQ(f.manager.PutPalette(5), E_INVALIDARG);
    EXPECT_EQ(f.manager.PutPalette(-1), E_INVALIDARG);

    ASSERT_EQ(f.manager.PutPalette(4), S_OK);
    EXPECT_EQ(f.manager.colourScheme(), 4);
    // A reference and not a copy: the checks further down read through it the palettes that later
    // calls of PutPalette and UseCalibratedColours make.
    const auto& symbs = f.manager.symbolizations();
    const PalettePtr night = symbs[0].palette;
    ASSERT_TRUE(night);
    // Both presentations share one palette object, so it holds the colours of both tables and each
    // symbolization needs its own index map into it.
    EXPECT_EQ(night, symbs[1].palette);
    EXPECT_EQ(night->scheme, 4);
    // Every colour of the S52 night table is in the palette once, and the
    // symbolization's index map points at it.
    auto colours = std::dynamic_pointer_cast<ISymbolizationColors>(symbs[0].symbolization);
    std::vector<ColourEntry> table;
    colours->colours(4, colours->colourCount(), table);
    std::vector<std::uint16_t> indexes;
    colours->paletteIndexes(colours->colourCount(), indexes);
    ASSERT_EQ(indexes.size(), table.size());
    // Follows the way a colour takes when drawing: entry i of the table, its index in the palette,
    // the colour stored there. It must be the colour the table started with.
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(night->colours[indexes[i]], table[i].colour) << i;
    // Finds duplicates: if one colour stood at 3 and at 7, indexOf could return just one of the
    // two numbers, and the comparison would fail for the other.
    for (std::size_t i = 0; i < night->colours.size(); ++i)
        EXPECT_EQ(night->indexOf(night->colours[i]), static_cast<int>(i));

    // Calibrated colours: switching to the same value rebuilds nothing.
    const auto generation = symbs[0].palette->generation;
    f.manager.UseCalibratedColours(false);
    EXPECT_EQ(symbs[0].palette->generation, generation);
    // The pairs are a colour index and its replacement. The negative index -1 names no colour and
    // must be skipped, so 0x123456 may not turn up in the palette, while 0x0A0B0C for index 2
    // must.
    f.manager.setCalibratedColours([](int scheme, int set) {
        std::vector<std::pair<int, std::uint32_t>> out;
        if (scheme == 0 && set == 0) out = {{-1, 0x123456}, {2, 0x0A0B0C}};
        return out;
    });
    // Scheme 4 is still set from above, and the function returns colours for scheme 0 alone, so
    // the scheme must change for the calibrated colours to show.
    f.manager.PutPalette(0);
    f.manager.UseCalibratedColours(true);
    EXPECT_GT(symbs[0].palette->generation, generation);
    EXPECT_GE(symbs[0].palette->indexOf(0x0A0B0C), 0);
    EXPECT_LT(symbs[0].palette->indexOf(0x123456), 0);
}

TEST(MapManager, TheBaseChartSetsLevelDescriptionsAreTheViewsLevels)
{
    MapManagerFixture f;
    f.engine.chartSetNames = {"Harbour", "World", "Coast"};
    // The base chart set's own levels (level code, largest, smallest
    // scale), unlike the fixed bands; another set's levels are not read.
    const std::vector<LevelDescription> world{{3, 40000, 200000}, {4, 8000, 40000}};
    f.engine.chartSet("World")->setLevelDescriptions(world);
    // The same level code as one of World's but another range, so a mix-up shows: with these
    // limits 10,000 would be clamped to 2,000 and not to 40,000.
    f.engine.chartSet("Harbour")->setLevelDescriptions({{3, 1000, 2000}});
    ASSERT_EQ(f.manager.Init(""), 1);
    MapView view;
    view.Init(27);
    ASSERT_EQ(f.manager.AddView(&view, nullptr), 1);
    // Added after the view was attached, so these sets stand before World in the view's list. The
    // levels must still come from World, the last one.
    ASSERT_EQ(f.manager.AddBase("Harbour"), 1);
    ASSERT_EQ(f.manager.AddBase("Coast"), 1);
    const auto levels = view.levelDescriptions();
    ASSERT_EQ(levels.size(), world.size());
    EXPECT_EQ(levels[0].levelCode, 3u);
    // Scales are held as denominators, so maxScale, the largest scale, is the smaller number:
    // 40,000 against a minScale of 200,000 for this level.
    EXPECT_EQ(levels[0].maxScale, 40000u);
    EXPECT_EQ(levels[1].minScale, 40000u);
    // Level 4 is level code 3: clamped into 1:40,000 .. 1:200,000 (the
    // fixed band would give 1:50,001); level 5 into 1:8,000 .. 1:40,000.
    EXPECT_EQ(view.ClampScaleToLevel(4, 10000), 40000u);
    // The level passed is the level code plus one. 500,000 lies beyond the 200,000 end of code 3
    // and comes back as 200,000.
    EXPECT_EQ(view.ClampScaleToLevel(4, 500000), 200000u);
    EXPECT_EQ(view.ClampScaleToLevel(5, 60000), 40000u);
    // A level the chart set does not describe keeps the scale.
    EXPECT_EQ(view.ClampScaleToLevel(2, 2000000), 2000000u);
    f.manager.RemoveView(27);
}

TEST(MapManager, PaletteFilesReplaceTheEngineTablesWithoutA256Limit)
{
    MapManagerFixture f;
    // "FF0000;" is blue (0x00BBGGRR), "RGB(255,0,0);" red; a piece without a
    // final separator is lost; a malformed piece is skipped.
    std::string night;
    // Makes 300 different colours: red counts to 255, then green goes up by one, so 255 gives
    // (255,0,7) and 256 gives (0,1,7). Repeated colours would be merged in the palette and the
    // count at the end would prove nothing.
    for (int i = 0; i < 300; ++i) night += "RGB(" + std::to_string(i % 256) + "," + std::to_string(i / 256) + ",7);";
    f.engine.writeFile("Engine/Presentation/S52.pal",
                       "[S52]\nColors=1\nDay Bright=FF0000;RGB(255,0,0);RGB(1,2);00FF00\n"
                       "Dusk=\nNight=" +
                           night + "\n");
    ASSERT_EQ(f.manager.Init(""), 1);
    std::vector<ColourEntry> read;
    const std::string topic = ChartSetDatabase::s57Topic().guidText();
    // Of the four pieces of "Day Bright" two remain: RGB(1,2) lacks a number and 00FF00 has no
    // separator after it.
    EXPECT_EQ(f.manager.ReadPresentationPalFile(0, "S52", read, topic), 2u);
    ASSERT_EQ(read.size(), 2u);
    // The hexadecimal form is taken as the number itself, blue in the high byte. RGB() names red
    // first and puts it in the low byte, hence 0x000000FF for the next entry.
    EXPECT_EQ(read[0].colour, 0x00FF0000u);
    EXPECT_EQ(read[1].colour, 0x000000FFu);
    EXPECT_EQ(f.manager.ReadPresentationPalFile(3, "S52", read, topic), 0u);  // empty: the engine's table
    EXPECT_EQ(f.manager.ReadPresentationPalFile(0, "C-Map", read, topic), 0u);
    EXPECT_EQ(f.manager.ReadPresentationPalFile(4, "S52", read, topic), 300u);
    ASSERT_EQ(f.manager.PutPalette(4), S_OK);
    // At least 300 and not exactly, since the shared palette also takes in the colours of "C-Map",
    // which has no file here.
    EXPECT_GE(f.manager.symbolizations()[0].palette->colours.size(), 300u);
}

TEST(MapManager, TheMainWindowCreatesTheManagerAddsAChartSetAndAView)
{
    // The composition the main window makes at start-up and at the end.
    FakeChartEngine engine;
    engine.chartSetNames = {"World", "Harbour"};
    // Held by pointer so that the test can end the manager before the view, which is declared
    // later and would otherwise go first.
    auto manager = std::make_unique<MapManager>(engine);
    manager->setLogCallback(
        [](std::int32_t, std::int32_t, std::int32_t, std::int32_t, const std::string&) { return 0; });
    // Set before Init, when there are no symbolizations or palettes yet, and without a function
    // that supplies calibrated colours. Init must still succeed.
    manager->UseCalibratedColours(true);
    ASSERT_EQ(manager->Init("World"), 1);
    ASSERT_EQ(manager->AddBase("Harbour"), 1);
    TMapViewInitialValues values = defaultInitialValues();
    values.scale = 20000000.0;
    values.BoundariesA = values.BoundariesB = values.NorthArrow = 1;
    MapView mainView;
    mainView.OwnerCallback = [](std::int32_t, std::int32_t, std::int32_t, std::int32_t, const std::string&) {
        return 0;
    };
    // An outer update around the whole set-up, begun even before the view has its id. The updates
    // that AddView makes nest inside it, and the count is 0 again after EndUpdate.
    mainView.BeginUpdate();
    ASSERT_EQ(mainView.Init(27), 1);
    ASSERT_EQ(manager->AddView(&mainView, &values), 1);
    mainView.EndUpdate();
    EXPECT_EQ(mainView.databases().size(), 2u);
    EXPECT_EQ(mainView.ViewScaleReal, 20000000.0);
    EXPECT_EQ(mainView.updateCount(), 0);
    // The view is detached while both objects exist, then the manager is emptied and destroyed.
    // The view outlives the manager here, so it must not be left attached.
    EXPECT_EQ(manager->RemoveView(27), 1);
    manager->UnInit();
    manager.reset();
}
