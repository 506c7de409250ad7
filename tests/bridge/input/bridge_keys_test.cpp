// The bridge keyboard's dispatcher against a recording host: the hold and
// multi-tap counters on the 25 ms tick, the pad's characters in the entry
// modes, the scroll panel's precedence, the marker keys, the zoom limits,
// the target cycle, the F1/F2 functions and the query key.
#include "bridge/input/bridge_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace bridge;

namespace {

class RecordingHost final : public IKeyHost {
public:
    void run(KeyCommand c, int argument) override { commands.emplace_back(c, argument); }
    bool state(KeyState s) const override { return states.count(s) != 0; }
    int value(KeyValue v) const override
    {
        const auto it = values.find(v);
        return it == values.end() ? 0 : it->second;
    }
    // The focused field: Backspace removes, everything else types.
    void synthesiseKey(int vk) override
    {
        keys.push_back(vk);
        if (vk == vk::Back) {
            if (!field.empty()) field.pop_back();
        } else if (vk >= 0x20 && vk < 0x70) {
            field.push_back(char(vk));
        }
    }
    std::vector<std::pair<KeyCommand, int>> commands;
    std::set<KeyState> states;
    std::map<KeyValue, int> values;
    std::vector<int> keys;
    std::string field;
};

class BridgeKeysTest : public ::testing::Test {
protected:
    RecordingHost host;
    BridgeKeys keys{host};

    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) keys.tick25ms();
    }
    // A press, then a pause of `pauseTicks` 25 ms ticks.
    void press(int key, int pauseTicks = 20)
    {
        keys.HandleKeyboardKey(key, 0);
        ticks(pauseTicks);
    }
    bool ran(KeyCommand c, int argument = 0) const
    {
        for (const auto& [command, arg] : host.commands)
            if (command == c && arg == argument) return true;
        return false;
    }
};

}  // namespace

TEST_F(BridgeKeysTest, AHeldKeyActsOncePerHoldAndAnotherKeyAtOnce)
{
    keys.HandleKeyboardKey(25, 0);
    ticks(5);
    keys.HandleKeyboardKey(25, 0);  // the relay's repeat while the key is down
    ticks(9);
    keys.HandleKeyboardKey(25, 0);  // still within the 15 ticks: the repeat did not renew it
    EXPECT_EQ(host.commands.size(), 1u);
    keys.HandleKeyboardKey(17, 0);  // another key at once
    EXPECT_EQ(host.commands.size(), 2u);
    ticks(15);
    keys.HandleKeyboardKey(17, 0);
    EXPECT_EQ(host.commands.size(), 3u);
}

TEST_F(BridgeKeysTest, TextModeCyclesThroughTheKeysCharacters)
{
    keys.setEntryMode(2);
    const std::vector<std::string> expected = {"2", "A", "B", "C", "2"};
    for (const std::string& e : expected) {
        press(19);
        EXPECT_EQ(host.field, e);
    }
    // A pause of over a second starts a new character.
    ticks(45);
    press(19);
    EXPECT_EQ(host.field, "22");
}

TEST_F(BridgeKeysTest, PadCharactersOfEachMode)
{
    struct Case {
        int mode;
        int key;
        int presses;
        const char* typed;
    };
    const Case cases[] = {
        {1, 19, 3, "2"},  // digits only, the same digit again
        {2, 28, 2, " "},  // "0", then space
        {2, 28, 3, "0"},  // and back to "0"
        {2, 26, 5, "Z"},  // 9 W X Y Z
        {2, 24, 5, "S"},  // 7 P Q R S
        {2, 18, 4, "4"},  // 1 2 3 4
        {3, 19, 2, "B"},  // the fixed second tap
    };
    for (const Case& c : cases) {
        host.field.clear();
        keys.setEntryMode(c.mode);
        ticks(60);
        for (int i = 0; i < c.presses; ++i) press(c.key);
        EXPECT_EQ(host.field, c.mode == 1 ? std::string(std::size_t(c.presses), '2') : std::string(c.typed))
            << "mode " << c.mode << " key " << c.key;
        if (c.mode == 1) continue;
        EXPECT_EQ(host.field.size(), 1u);
    }
}

TEST_F(BridgeKeysTest, EntryModeBackspaceAndKeysThatActInEveryMode)
{
    keys.setEntryMode(2);
    press(19);
    press(27);
    EXPECT_EQ(host.field, "");
    press(17);  // radar: the same in every mode
    EXPECT_TRUE(ran(KeyCommand::RadarToggle));
    press(23);  // F9 types "6" in an entry mode
    EXPECT_EQ(host.field, "6");
}

TEST_F(BridgeKeysTest, ScrollPanelTakesTheArrowKeysButKey22TypesInEntryMode)
{
    host.states.insert(KeyState::ScrollPanelShown);
    keys.setEntryMode(2);
    press(19);
    EXPECT_TRUE(ran(KeyCommand::ScrollN));
    EXPECT_EQ(host.field, "");
    press(22);
    EXPECT_EQ(host.field, "5");
    EXPECT_FALSE(ran(KeyCommand::ScrollOff));
    keys.setEntryMode(0);
    press(22);
    EXPECT_TRUE(ran(KeyCommand::ScrollOff));
    host.states.clear();
    press(21);  // no marker selected: the view is centred on the mouse
    EXPECT_TRUE(ran(KeyCommand::CentreOnCursor));
}

TEST_F(BridgeKeysTest, ZoomKeysStopAtTheLastSteps)
{
    host.values[KeyValue::ZoomStep] = 17;
    press(35);
    host.values[KeyValue::ZoomStep] = 0;
    press(36);
    EXPECT_TRUE(host.commands.empty());
    host.values[KeyValue::ZoomStep] = 9;
    press(35);
    press(36);
    EXPECT_TRUE(ran(KeyCommand::ZoomStepTo, 10));
    EXPECT_TRUE(ran(KeyCommand::ZoomStepTo, 8));
}

TEST_F(BridgeKeysTest, TargetKeyAlternatesBothOnAndBothOff)
{
    host.states = {KeyState::ArpaDown};
    press(37);
    ASSERT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(host.commands[0].first, KeyCommand::AisToggle);
    host.commands.clear();
    host.states = {KeyState::ArpaDown, KeyState::AisDown};
    press(37);
    ASSERT_EQ(host.commands.size(), 2u);
    EXPECT_EQ(host.commands[0].first, KeyCommand::Arpa1Toggle);
    EXPECT_EQ(host.commands[1].first, KeyCommand::AisToggle);
}

TEST_F(BridgeKeysTest, MarkerKeysShowLightAndSelect)
{
    const RangeMarkers& m = keys.markers();
    press(11);  // EBL 1 on
    EXPECT_TRUE(m.shown[0] && m.lit[0] && !m.lit[1]);
    EXPECT_EQ(m.select, 1);
    EXPECT_TRUE(ran(KeyCommand::MarkerReset, 1));
    press(11);  // EBL 2 on, it takes the knob
    EXPECT_TRUE(m.shown[1] && m.lit[1] && !m.lit[0]);
    EXPECT_EQ(m.select, 2);
    press(11);  // both shown: the knob goes back to EBL 1
    EXPECT_EQ(m.select, 1);
    press(31);  // VRM 1 on
    EXPECT_EQ(m.select, 3);
    press(30);  // VRM 1 off: the fallback finds the lit EBL 1
    EXPECT_FALSE(m.shown[2]);
    EXPECT_EQ(m.select, 1);
    press(10);  // EBL 1 off: EBL 2 is shown and takes over
    EXPECT_EQ(m.select, 2);
    press(10);  // EBL 2 off: nothing is left to turn
    EXPECT_EQ(m.select, 0);
    EXPECT_FALSE(m.shown[0] || m.shown[1]);

    // Key 21 with a marker: its origin moves to the mouse and back.
    press(11);
    press(21);
    EXPECT_TRUE(m.offset[0]);
    EXPECT_TRUE(ran(KeyCommand::MarkerOriginAtCursor, 1));
    press(21);
    EXPECT_FALSE(m.offset[0]);
}

TEST_F(BridgeKeysTest, FunctionKeyChoices)
{
    struct Case {
        int number;
        KeyCommand command;
        int argument;
    };
    const Case cases[] = {
        {0, KeyCommand::ZoomAllOut, 0},      {1, KeyCommand::UsageBand, 0},       {8, KeyCommand::UsageBand, 7},
        {9, KeyCommand::LegendClick, 0},     {10, KeyCommand::ChartSelection, 0}, {13, KeyCommand::ChartSelection, 3},
        {15, KeyCommand::PositionDialog, 0}, {16, KeyCommand::NextToolPage, 0},
    };
    for (const Case& c : cases) {
        host.commands.clear();
        host.values[KeyValue::F1Choice] = c.number;
        press(12);
        ASSERT_EQ(host.commands.size(), 1u) << c.number;
        EXPECT_EQ(host.commands[0], std::make_pair(c.command, c.argument)) << c.number;
    }
    host.commands.clear();
    host.values[KeyValue::F2Choice] = 14;
    press(13);
    EXPECT_EQ(host.keys.back(), vk::Escape);
    host.values[KeyValue::F2Choice] = 17;
    press(13);
    EXPECT_TRUE(host.commands.empty());
    // With the autopilot panel the two keys turn its set course.
    host.states.insert(KeyState::AutopilotShown);
    press(12);
    press(13);
    EXPECT_TRUE(ran(KeyCommand::AutopilotCourseStep, -1));
    EXPECT_TRUE(ran(KeyCommand::AutopilotCourseStep, 1));
}

TEST_F(BridgeKeysTest, QueryKeyFirstMatchingCase)
{
    host.states = {KeyState::PositionDialogShown, KeyState::PositionHemisphereFocused};
    press(29);
    EXPECT_EQ(host.keys, (std::vector<int>{vk::Return, vk::Tab}));
    host.keys.clear();
    host.states = {KeyState::QueryDown, KeyState::QueryTextFocused};
    press(29);
    EXPECT_EQ(host.keys, (std::vector<int>{vk::Capital}));
    host.states = {KeyState::QueryDown};
    press(29);
    EXPECT_TRUE(ran(KeyCommand::QueryOff));
    host.commands.clear();
    host.states = {KeyState::PlainChartCursor};
    press(29);
    ASSERT_EQ(host.commands.size(), 2u);
    EXPECT_EQ(host.commands[0].first, KeyCommand::QueryOn);
    EXPECT_EQ(host.commands[1].first, KeyCommand::ClickAtCursor);
    // In an entry mode the plain cursor does not start a query.
    host.commands.clear();
    keys.setEntryMode(1);
    press(29);
    EXPECT_TRUE(host.commands.empty());
}

TEST_F(BridgeKeysTest, UnknownKeysDoNothingButStillCount)
{
    press(5);
    press(38);
    EXPECT_TRUE(host.commands.empty() && host.keys.empty());
    EXPECT_EQ(keys.LastBridgeKey, 38);
}
