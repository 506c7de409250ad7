// Display categories of the chart manager (built-in table and display page
// files), applying them to views, and the tide ports, fonts and acronyms.
#include "chart/display_category_table.h"
#include "chart/map_manager.h"

#include "chart/support/fake_chart_engine.h"

#include "chartengine/chart_database.h"
#include "chartengine/engine_install.h"

#include <gtest/gtest.h>

#include <set>

using namespace chart;
using namespace chart::testing;

namespace {

// Runs the chart manager on a fake engine that records the categories it is handed, so the tests
// can read back which class got which priority. The category tests go from Init, which builds the
// categories from page files or the built-in table, to PutDisplay, which puts one of them on a
// view. The tide tests swap in a tide database with three made-up ports and fix the clock and time
// zone, so the expected height is exact. The last test covers panel fonts and the acronym list,
// before and after Init.
struct Fixture {
    FakeChartEngine engine;
    LogLines log;
    // Declared after the engine and the log because it uses both: members are destroyed in reverse
    // order, so the manager goes first.
    MapManager manager{engine};
    Fixture() { manager.setLogCallback(log.callback()); }
    // (class, geometry bit) -> priority of a category's entries.
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> entries(int category)
    {
        // Keyed by class and geometry because one class can have a different priority for each
        // geometry, as class 42 does with 1 for areas and 13 for lines.
        std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> out;
        for (const auto& e : engine.categories[manager.categoryHandle(category)])
            out[{e.classCode, e.geometryBit}] = e.priority;
        return out;
    }
};

// A page file counts only if the TopicID in its description is this text.
const std::string kTopic = ChartSetDatabase::s57Topic().guidText();

}  // namespace

TEST(DisplayCategories, TheBuiltInTableIsCumulativeByLevel)
{
    EXPECT_EQ(builtInCategoryClasses().size(), 182u);
    Fixture f;
    ASSERT_EQ(f.manager.Init(""), 1);
    auto base = f.entries(0), standard = f.entries(1), other = f.entries(2);
    // DEPARE (42) L0/13 A0/1: everywhere; LIGHTS (75) P1/28: standard and
    // other; ADMARE (1) A2/2: other only; 24 has no geometry.
    EXPECT_EQ(base.at({42, kCategoryArea}), 1);
    // The digit before the slash is the lowest category that shows the geometry, the number after
    // it the priority. L0/13 puts the lines of class 42 into base and all above it with priority
    // 13; P1/28 would leave base out.
    EXPECT_EQ(base.at({42, kCategoryLine}), 13);
    EXPECT_EQ(standard.at({42, kCategoryArea}), 1);
    EXPECT_FALSE(base.count({75, kCategoryPoint}));
    EXPECT_EQ(standard.at({75, kCategoryPoint}), 28);
    EXPECT_EQ(other.at({75, kCategoryPoint}), 28);
    EXPECT_FALSE(standard.count({1, kCategoryArea}));
    EXPECT_EQ(other.at({1, kCategoryArea}), 2);
    EXPECT_EQ(other.at({129, kCategoryPoints3D}), 20);
    for (auto* list : {&base, &standard, &other}) {
        // Classes 400 and 401 are in all three categories whenever the built-in table is used,
        // which makes them a marker for it in the next test.
        EXPECT_EQ(list->at({400, 1}), 28);
        EXPECT_EQ(list->at({401, 1}), 28);
        EXPECT_FALSE(list->count({24, kCategoryPoint}));
    }
    // Each category holds everything below it and more, so the sizes must grow strictly.
    EXPECT_LT(base.size(), standard.size());
    EXPECT_LT(standard.size(), other.size());
    // The lights category.
    const auto& lights = f.engine.categories[f.manager.lightsHandle()];
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0].classCode, 75);
    EXPECT_EQ(lights[1].classCode, 53355);

    // A second build changes nothing.
    const auto handle = f.manager.categoryHandle(0);
    // Views store the handle they were given, so a repeated build must refuse and keep the old
    // handles.
    EXPECT_EQ(f.manager.BuildDisplayCategories(""), E_ALREADY_BUILT);
    EXPECT_EQ(f.manager.categoryHandle(0), handle);
}

TEST(DisplayCategories, APageFileOfTheTopicSetsLevelsAndPriorities)
{
    Fixture f;
    // Another topic's file is passed over; the right one is used.
    f.engine.writeFile("Engine/Pages/a_other.pri",
                       "[DESCRIPTION]\nTopicID={00000000-1111-2222-3333-444444444444}\n"
                       "[42]\nArea=0,1\n");
    // Each value is a level from 0 to 2 and a priority. The separator may be a bar, a blank, a
    // comma or a semicolon, and all four appear here.
    f.engine.writeFile("Engine/Pages/b_s57.pri",
                       "[DESCRIPTION]\nTopicID=" + kTopic +
                           "\n[42]\nArea=2|24\nLine=0 28\n"
                           "[75]\nPoint=3,24\n"
                           "[86]\nPoint=x,1\nArea=1;5\n");
    ASSERT_EQ(f.manager.Init(""), 1);
    auto base = f.entries(0), standard = f.entries(1), other = f.entries(2);
    EXPECT_FALSE(base.count({42, kCategoryArea}));
    EXPECT_FALSE(standard.count({42, kCategoryArea}));
    // Level 2 means other only, so "2|24" is absent from base and standard.
    EXPECT_EQ(other.at({42, kCategoryArea}), 24);
    EXPECT_EQ(base.at({42, kCategoryLine}), 28);
    // 3,24 and x,1 are no entries; a class with no usable key (75) is in all
    // three with the default priorities.
    EXPECT_EQ(base.at({75, kCategoryPoint}), 28);
    EXPECT_EQ(base.at({75, kCategoryLine}), 18);
    EXPECT_EQ(base.at({75, kCategoryArea}), 9);
    EXPECT_EQ(base.at({75, kCategoryPoints3D}), 20);
    // Class 86 still has a usable Area key, so its bad Point key is simply dropped and brings no
    // default priority, unlike class 75, which has no usable key at all.
    EXPECT_FALSE(other.count({86, kCategoryPoint}));
    // "1;5" is level 1 with priority 5: in standard, not in base.
    EXPECT_EQ(standard.at({86, kCategoryArea}), 5);
    EXPECT_FALSE(base.count({86, kCategoryArea}));
    EXPECT_FALSE(base.count({400, 1}));  // the built-in extras come only with the table

    // Without a matching file the built-in table holds.
    Fixture g;
    g.engine.writeFile("Engine/Pages/a_other.pri", "[DESCRIPTION]\nTopicID={00000000-1111-2222-3333-444444444444}\n");
    ASSERT_EQ(g.manager.Init(""), 1);
    // The marker class 400 shows that Init fell back to the built-in table.
    EXPECT_TRUE(g.entries(0).count({400, 1}));
    GeoDatabasePtr db;
    g.manager.GetDatabase("", &db);
    // With no file for the topic, the read reports failure even though Init itself succeeded.
    EXPECT_EQ(g.manager.ReadDisplayPages(db), E_FAIL);
}

TEST(DisplayCategories, ViewsShowANamedCategoryOrAllWithClassesForcedOnAndOff)
{
    Fixture f;
    ASSERT_EQ(f.manager.Init(""), 1);
    MapView view;
    view.Init(27);
    ASSERT_EQ(f.manager.AddView(&view, nullptr), 1);

    EXPECT_EQ(f.manager.PutDisplay(&view, 4, ""), E_INVALIDARG);
    // A plain category is shown through a read-only group, and display parameter 10 follows the
    // category number.
    EXPECT_EQ(f.manager.PutDisplay(&view, 1, ""), S_OK);
    EXPECT_FALSE(view.AllCategories);
    EXPECT_EQ(view.DisplayGroupHandle, f.manager.categoryHandle(1));
    EXPECT_EQ(view.displayParameter(10), 1);
    ASSERT_TRUE(view.displayGroup());
    EXPECT_TRUE(view.displayGroup()->readOnly());

    // A name the display groups do not know ends as "S52 Other" with 1.
    EXPECT_EQ(f.manager.PutDisplay(&view, 3, "Fishing"), S_FALSE);
    EXPECT_TRUE(view.AllCategories);
    EXPECT_FALSE(view.displayGroup());
    EXPECT_EQ(view.DisplayGroupHandle, f.manager.categoryHandle(2));
    EXPECT_EQ(view.displayParameter(10), 2);

    // Forced classes: the view's own group from the named one.
    ClassFilterSet(view.ClassFilter, 75, -1);  // lights off
    ClassFilterSet(view.ClassFilter, 86, 1);   // obstructions on
    EXPECT_EQ(f.manager.PutDisplay(&view, 0, ""), S_OK);
    auto group = view.displayGroup();
    ASSERT_TRUE(group);
    // Forced classes need a group that can be changed, so the view gets a writable one in place of
    // the read-only group seen above.
    EXPECT_FALSE(group->readOnly());
    const auto members = group->members();
    EXPECT_FALSE(members.count(75));
    ASSERT_TRUE(members.count(86));
    // A class forced on comes with all three geometries, whatever the category says about it.
    EXPECT_EQ(members.at(86), kClassPoint | kClassLine | kClassArea);
    EXPECT_TRUE(members.count(42));
    // The handle still names the base category, though the group shown is no longer exactly that.
    EXPECT_EQ(view.DisplayGroupHandle, f.manager.categoryHandle(0));
    EXPECT_EQ(view.updateCount(), 0);

    // Not for a view that is not initialised.
    MapView idle;
    EXPECT_EQ(f.manager.ApplyDisplayCategory(&idle, "S52 Base"), E_INVALIDARG);
    EXPECT_EQ(f.manager.ApplyDisplayCategory(nullptr, "S52 Base"), E_INVALIDARG);
}

namespace {

// Two ports at the same distance from (0, 0), another far away.
class FakeTidePort final : public ITidesPort {
public:
    explicit FakeTidePort(std::string name, double zone) : name_(std::move(name)), zone_(zone) {}
    std::string portName() const override { return name_; }
    double latitude() const override { return 0; }
    double longitude() const override { return 0; }
    HRESULT computeDay(double, const QDate& date) override
    {
        // Only keeps the date; the heights do not depend on it.
        day = date;
        return S_OK;
    }
    HRESULT dayHeight(int index, double& metres) const override
    {
        if (index < 0 || index > 47) return E_INVALIDARG;
        // The height gives away the index that was asked for: 4.5 can only come from index 45. The
        // 48 values make one for each half hour of a day.
        metres = index / 10.0;
        return S_OK;
    }
    int dayHeightCount() const override { return 48; }
    double timeZoneHours() const override { return zone_; }
    // Left unsupported, as are the two below: the nearest-port lookup is expected to manage with
    // the day's heights.
    HRESULT heightAt(std::int64_t, double&) const override { return E_NOTIMPL; }
    HRESULT extremes(std::int64_t, std::int64_t, std::vector<TideExtreme>&) const override { return E_NOTIMPL; }
    HRESULT nextHighLow(std::int64_t, TideExtreme&, TideExtreme&) const override { return E_NOTIMPL; }
    QDate day;

private:
    std::string name_;
    double zone_;
};

class FakeTides final : public ITidesDatabase {
public:
    HRESULT open(const std::string&) override { return S_OK; }
    HRESULT count(std::int32_t& out) const override
    {
        out = 3;
        return S_OK;
    }
    HRESULT portInfo(std::int32_t i, double& lat, double& lon, std::string& name) const override
    {
        // Ports 0 and 1 lie one degree north and south of (0, 0), so they tie for nearest. These
        // positions are what the manager lists; the port objects themselves all report (0, 0).
        static const double kPos[3][2] = {{1.0, 0.0}, {-1.0, 0.0}, {40.0, 40.0}};
        if (i < 0 || i > 2) return E_INVALIDARG;
        lat = kPos[i][0];
        lon = kPos[i][1];
        name = "port " + std::to_string(i);
        return S_OK;
    }
    HRESULT port(std::int32_t i, TidesPortPtr& out) const override
    {
        out = std::make_shared<FakeTidePort>("port " + std::to_string(i), 0.0);
        return S_OK;
    }
    // Both area searches find nothing, so the port found below must come from count and portInfo.
    std::vector<std::int32_t> portsNear(double, double, double) const override { return {}; }
    std::vector<std::int32_t> portsIn(const GeoRect&) const override { return {}; }
};

class TidesEngine final : public ChartEngine {
public:
    explicit TidesEngine(FakeChartEngine& base) : base_(base) {}
    GeoDatabasePtr createDatabase() override { return base_.createDatabase(); }
    std::shared_ptr<IChartSetEnum> createChartSetEnum() override { return base_.createChartSetEnum(); }
    std::shared_ptr<ISymbolizationCatalogue> createSymbolizationCatalogue() override
    {
        return base_.createSymbolizationCatalogue();
    }
    std::shared_ptr<IDisplayGroups> createDisplayGroups() override { return base_.createDisplayGroups(); }
    std::shared_ptr<IXChartLegend> createLegend() override { return base_.createLegend(); }
    // The one call not passed on to the base engine; everything else behaves as in the other
    // tests.
    TidesDatabasePtr createTidesDatabase() override { return std::make_shared<FakeTides>(); }
    HRESULT buildDisplayCategory(const GeoDatabasePtr& db, const std::vector<CategoryEntry>& e,
                                 std::uint32_t& h) override
    {
        return base_.buildDisplayCategory(db, e, h);
    }
    platform::RegistryStore& registry() override { return base_.registry(); }
    std::optional<std::string> resolvePath(const std::string& p) const override { return base_.resolvePath(p); }

private:
    // Not owned: the base engine must outlive this one, so the test declares it first.
    FakeChartEngine& base_;
};

}  // namespace

TEST(TidePorts, TheNearestPortAndItsHeightNow)
{
    FakeChartEngine base;
    {
        // No tide data: tides off, the manager starts all the same.
        MapManager m(base);
        ASSERT_EQ(m.Init(""), 1);
        EXPECT_TRUE(m.tidePorts().empty());
        // Stays at -1 when no port is found, so a caller can't take a leftover value for a port.
        std::int32_t index = -1;
        EXPECT_EQ(m.GetNearestTidePort(core::geoPointFromDegrees(0, 0), &index, nullptr, nullptr), 0);
        EXPECT_EQ(index, -1);
    }
    TidesEngine engine(base);
    MapManager m(engine);
    ASSERT_EQ(m.Init(""), 1);
    ASSERT_EQ(m.tidePorts().size(), 3u);
    EXPECT_EQ(m.tidePorts()[1].lat, core::deg2nrm(-1.0));
    EXPECT_EQ(m.tidePorts()[1].index, 1);
    // 23:45 local time in a zone one hour east of UTC without daylight
    // rules, port zone 0: index 45.  Both near ports are 60 NM away: the
    // later one wins.
    m.clock = [] { return std::time_t{1796165100}; };  // 2026-12-01T22:45:00Z
    // Seconds west of UTC, so one hour east is negative, and a flag for daylight rules.
    m.processZone = [] { return std::make_pair(-3600L, false); };
    std::int32_t index = -1;
    std::string name;
    double height = 0;
    ASSERT_EQ(m.GetNearestTidePort(core::geoPointFromDegrees(0, 0), &index, &name, &height), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(name, "port 1");
    // 23:45 here is 22:45 at the port, and 22.75 hours x 2 = 45.5, cut to index 45, or 4.5 m.
    // Without the change of zone it would be index 47 and 4.7 m.
    EXPECT_DOUBLE_EQ(height, 4.5);

    TidesPortPtr port;
    // Valid indices run from 0 to 2; one past the end returns 0 and no port.
    EXPECT_EQ(m.GetTidePort(3, &port), 0);
    EXPECT_EQ(m.GetTidePort(2, &port), 1);
    EXPECT_EQ(port->portName(), "port 2");
}

TEST(TidePorts, RealHarmonicsGiveSeattleItsTide)
{
    FakeChartEngine engine;
    // Must be set before Init, which reads the ports.
    engine.tidesSystemFolder = kSystemHarmonicsFolder;
    MapManager m(engine);
    ASSERT_EQ(m.Init(""), 1);
    if (m.tidePorts().empty()) GTEST_SKIP() << "no harmonic constants installed";
    m.clock = [] { return std::time_t{1796165100}; };
    m.processZone = [] { return std::make_pair(0L, false); };
    std::string name;
    // Lies outside the bounds tested below, so a height that was never filled in fails the test.
    double height = -99;
    ASSERT_EQ(m.GetNearestTidePort(core::geoPointFromDegrees(47.60, -122.34), nullptr, &name, &height), 1);
    EXPECT_EQ(name, "Seattle, Puget Sound, Washington");
    EXPECT_GT(height, -2.0);
    EXPECT_LT(height, 5.0);
}

namespace {
struct Panel final : IAppearancePanel {
    std::vector<QFont> fonts;
    bool setFonts(const QFont& a, const QFont& b, const QFont& c) override
    {
        // Keeps the fonts in the order they arrive, so the test can check each by its position.
        fonts = {a, b, c};
        return true;
    }
};
}  // namespace

TEST(MapManagerServices, FontsAndAcronyms)
{
    Fixture f;
    EXPECT_FALSE(f.manager.SetPanelFonts(nullptr));
    Panel panel;
    // Works before Init: the fonts do not depend on the database.
    ASSERT_TRUE(f.manager.SetPanelFonts(&panel));
    ASSERT_EQ(panel.fonts.size(), 3u);
    EXPECT_EQ(panel.fonts[0].family(), "Haettenschweiler");
    EXPECT_EQ(panel.fonts[0].pointSize(), 18);
    EXPECT_EQ(panel.fonts[0].weight(), QFont::Bold);
    EXPECT_EQ(panel.fonts[2].family(), "Arial Narrow");
    EXPECT_EQ(panel.fonts[2].pointSize(), 12);

    // The entry already in the list shows that GetAcronyms adds to the list and does not clear it:
    // it is still alone after the refused call before Init, and still in front after the
    // successful one.
    std::vector<TMapAcronym> list{{1, "KEEP", "kept"}};
    EXPECT_EQ(f.manager.GetAcronyms(&list), 0);
    EXPECT_EQ(list.size(), 1u);
    ASSERT_EQ(f.manager.Init(""), 1);
    EXPECT_EQ(f.manager.GetAcronyms(nullptr), 0);
    ASSERT_EQ(f.manager.GetAcronyms(&list), 1);
    EXPECT_EQ(list.front().acronym, "KEEP");
    auto depare = std::find_if(list.begin(), list.end(), [](const TMapAcronym& a) { return a.code == 42; });
    ASSERT_NE(depare, list.end());
    EXPECT_EQ(depare->acronym, "DEPARE");
    EXPECT_EQ(depare->description, "Depth area");
    for (const auto& a : list) {
        // Upper limits on the text lengths: 9 characters for an acronym and 99 for a description.
        EXPECT_LE(a.acronym.size(), 9u);
        EXPECT_LE(a.description.size(), 99u);
    }
}
