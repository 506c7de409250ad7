// The choice of chart sets at start-up: which sets are listed, started and
// added, and the fatal ends.
#include "bridge/presentation/chart_sets.h"

#include <gtest/gtest.h>

#include <set>

using namespace bridge;

namespace {

// A chart set manager held in memory, on which the tests run the start-up choice and the list
// refresh. Init, AddBase and RemoveBase append their name and argument to one shared list, so a
// test can compare the exact order of requests. choose() ticks sets in a cleared setup record,
// runs ChooseChartSets on the fake and gathers the result with everything the hooks reported.
class FakeChartSets final : public IChartSets {
public:
    explicit FakeChartSets(std::vector<std::string> names) : names_(std::move(names)) {}
    std::int32_t GetChartSetCount() override { return std::int32_t(names_.size()); }
    bool GetChartSetName(std::int32_t i, std::string& out) override
    {
        // An index outside the list returns false and leaves out unchanged.
        if (i < 0 || i >= std::int32_t(names_.size())) return false;
        out = names_[std::size_t(i)];
        return true;
    }
    std::int32_t Init(const std::string& n) override
    {
        // Recorded before the outcome is decided, so a failed start appears in calls too.
        calls.push_back("Init " + n);
        // 1 means started, 0 failed; a name in failing fails in Init and AddBase alike.
        return failing.count(n) ? 0 : 1;
    }
    std::int32_t AddBase(const std::string& n) override
    {
        calls.push_back("AddBase " + n);
        return failing.count(n) ? 0 : 1;
    }
    std::int32_t RemoveBase(const std::string& n) override
    {
        calls.push_back("RemoveBase " + n);
        // Removing succeeds even for a name in failing.
        return 1;
    }
    std::vector<std::string> calls;
    std::set<std::string> failing;

private:
    std::vector<std::string> names_;
};

struct Choice {
    ChartSetChoice choice;
    std::vector<int> fatals, warnings;
    std::vector<QString> boxes;
};

Choice choose(FakeChartSets& sets, std::initializer_list<int> selected, std::int16_t alarmType = 0)
{
    core::SetupRec rec = core::ClearedSetupRec();
    // k counts from 0 over the listed sets, not over the manager's own indexes.
    for (int k : selected) rec.chartset[k] = 1;
    rec.alarm_type = alarmType;
    Choice run;
    ChartSetHooks hooks;
    // The hook only records and returns, so a fatal end must also come back through the result.
    // The hooks refer to the local run and are used only during this call.
    hooks.fatal = [&](int n) { run.fatals.push_back(n); };
    hooks.warning = [&](int n) { run.warnings.push_back(n); };
    hooks.box = [&](const QString&, const QString& text) { run.boxes.push_back(text); };
    run.choice = ChooseChartSets(sets, rec, hooks);
    return run;
}

}  // namespace

TEST(ChartSets, SelectedSetsStartAndAddInListOrderSkippingTheSpecialOnes)
{
    // The special names stand between the others so that the two countings differ: Coast is index
    // 4 in the manager but 1 in the list.
    FakeChartSets sets({"CHART SUPPLEMENTARY INFORMATION", "Harbour", "TestBase", "ChartletsBase", "Coast", "Ocean"});
    // Listed: Harbour (key 1), Coast (key 2), Ocean (key 3).
    const Choice run = choose(sets, {1, 2});
    ASSERT_TRUE(run.choice.ok);
    // The first ticked set goes to Init and the next to AddBase; Harbour, unticked, is not
    // touched.
    EXPECT_EQ(sets.calls, (std::vector<std::string>{"Init Coast", "AddBase Ocean"}));
    ASSERT_EQ(run.choice.list.size(), 3u);
    EXPECT_FALSE(run.choice.list[0].checked);
    EXPECT_TRUE(run.choice.list[1].checked);
    EXPECT_TRUE(run.choice.list[2].checked);
    EXPECT_FALSE(run.choice.listHidden);
    // Three rows of 16 plus 6 give 54.
    EXPECT_EQ(run.choice.listHeight, 3 * 16 + 6);
    EXPECT_TRUE(run.fatals.empty());
    EXPECT_TRUE(run.boxes.empty());
}

TEST(ChartSets, FatalEnds)
{
    struct Case {
        std::vector<std::string> names;
        std::set<std::string> failing;
        // Places in the list to tick, counted from 0; empty means nothing is selected.
        std::initializer_list<int> selected;
        int fatal;
    };
    const Case cases[] = {
        {{}, {}, {0}, kNoChartSet},
        // Only sets that are never listed: the start-up ends (also with
        // "ChartletsBase" alone).
        {{"TestBase", "CHART SUPPLEMENTARY INFORMATION"}, {}, {0}, kNoChartSetListed},
        {{"ChartletsBase"}, {}, {0}, kNoChartSetListed},
        {{"Harbour"}, {"Harbour"}, {0}, kFirstSetFails},
        {{"Harbour", "Coast"}, {"Coast"}, {0, 1}, kFurtherSetFails},
        // Nothing selected and the first listed set does not start either.
        {{"Harbour"}, {"Harbour"}, {}, kFirstSetFails},
    };
    for (const Case& c : cases) {
        FakeChartSets sets(c.names);
        sets.failing = c.failing;
        const Choice run = choose(sets, c.selected);
        EXPECT_FALSE(run.choice.ok);
        EXPECT_EQ(run.choice.fatalNumber, c.fatal);
        // Comparing the whole vector also proves that the fatal hook ran exactly once.
        EXPECT_EQ(run.fatals, std::vector<int>{c.fatal});
    }
}

TEST(ChartSets, NoSelectionStartsTheFirstListedSetAndSaysSo)
{
    FakeChartSets sets({"TestBase", "Harbour", "Coast"});
    const Choice run = choose(sets, {});
    ASSERT_TRUE(run.choice.ok);
    EXPECT_EQ(sets.calls, std::vector<std::string>{"Init Harbour"});
    // Entry 0 is Harbour, since TestBase takes no place in the list; the fallback also ticks the
    // set it started.
    EXPECT_TRUE(run.choice.list[0].checked);
    EXPECT_FALSE(run.choice.list[1].checked);
    EXPECT_EQ(run.boxes, std::vector<QString>{QStringLiteral("Check chartset selection!")});
}

TEST(ChartSets, WorldGoesWhenProfessionalIsSelectedToo)
{
    FakeChartSets sets({"World", "Professional+"});
    const Choice run = choose(sets, {0, 1}, 1);
    ASSERT_TRUE(run.choice.ok);
    // World is started first as the first ticked set, and is removed only after Professional+ has
    // been added.
    EXPECT_EQ(sets.calls, (std::vector<std::string>{"Init World", "AddBase Professional+", "RemoveBase World"}));
    EXPECT_FALSE(run.choice.list[0].checked);
    EXPECT_TRUE(run.choice.list[1].checked);
    EXPECT_FALSE(run.choice.worldCheckLocked);
    // World loses its tick but keeps its row: 2 * 16 + 6 = 38.
    EXPECT_EQ(run.choice.listHeight, 2 * 16 + 6);

    FakeChartSets alone({"Harbour", "World"});
    // Here World is the only ticked set, and its check is locked.
    const Choice single = choose(alone, {1});
    EXPECT_TRUE(single.choice.worldCheckLocked);
}

TEST(ChartSets, OneSetHidesTheListAndTheRowLimitFollowsTheAlarmType)
{
    FakeChartSets one({"Harbour"});
    EXPECT_TRUE(choose(one, {0}).choice.listHidden);
    FakeChartSets many({"A", "B", "C", "D", "E", "F", "G"});
    // Seven sets are listed, but alarm type 0 shows at most three rows: 54.
    EXPECT_EQ(choose(many, {0}, 0).choice.listHeight, 3 * 16 + 6);
    FakeChartSets many2({"A", "B", "C", "D", "E", "F", "G"});
    // Alarm type 1 allows five rows: 5 * 16 + 6 = 86.
    EXPECT_EQ(choose(many2, {0}, 1).choice.listHeight, 5 * 16 + 6);
}

// The list read again after an import made a new chart set: every set the
// manager lists now, in its order, the special ones left out; a set the
// navigator had cleared stays cleared, a new one comes ticked.
TEST(ChartSets, TheRefreshedListKeepsTheClearedSetsAndTicksTheNewOnes)
{
    struct Case {
        const char* what;
        std::vector<std::string> names;
        // Ticks are carried over by name, not by place: in the first case Coast moves from place 0
        // to 1 and stays cleared.
        std::vector<ChartSetEntry> before;
        std::vector<ChartSetEntry> after;
    };
    const Case cases[] = {
        {"a new set before the others",
         {"(S57)", "Coast", "Harbour"},
         {{"Coast", false}, {"Harbour", true}},
         {{"(S57)", true}, {"Coast", false}, {"Harbour", true}}},
        {"a new set after the others, special sets left out",
         {"TestBase", "Harbour", "ChartletsBase", "(S57 NOAA)", ""},
         {{"Harbour", true}},
         {{"Harbour", true}, {"(S57 NOAA)", true}}},
        {"a set gone from the manager", {"Harbour"}, {{"Harbour", true}, {"Coast", false}}, {{"Harbour", true}}},
        {"nothing listed", {}, {{"Harbour", true}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeChartSets sets(c.names);
        const std::vector<ChartSetEntry> now = RefreshedChartSetList(sets, c.before);
        // Must stop the test on a mismatch, because the loop below indexes c.after by the size of
        // now.
        ASSERT_EQ(now.size(), c.after.size());
        for (std::size_t i = 0; i < now.size(); ++i) {
            EXPECT_EQ(now[i].name, c.after[i].name);
            EXPECT_EQ(now[i].checked, c.after[i].checked) << now[i].name;
        }
        EXPECT_TRUE(sets.calls.empty()) << "the refresh starts or adds nothing";
    }
}
