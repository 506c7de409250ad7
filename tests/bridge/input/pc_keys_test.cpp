// The PC keyboard's handler against a recording host: the keys left to the
// focused control, the track-mark minute, the event marks under way, the
// colour-scheme keys at their limits, the service keys and the screen test.
#include "bridge/input/pc_keys.h"

#include <gtest/gtest.h>

#include <Qt>

#include <map>
#include <set>
#include <utility>
#include <vector>

using namespace bridge;

namespace {

// The recorder stores every command with its argument in call order and answers state and value
// questions from containers the tests fill, so a test sets the situation, presses keys and then
// reads what was asked for. It never reacts to a command itself: a bar or mode stays as set until
// the test changes it. Each test gets a new host and a new handler, so flags and times kept by the
// handler do not carry over.
class RecordingHost final : public IKeyHost {
public:
    void run(KeyCommand c, int argument) override { commands.emplace_back(c, argument); }
    bool state(KeyState s) const override { return states.count(s) != 0; }
    int value(KeyValue v) const override
    {
        const auto it = values.find(v);
        // A value the test has not set reads as 0, so a test need only fill in those its keys
        // depend on.
        return it == values.end() ? 0 : it->second;
    }
    void synthesiseKey(int) override {}
    void log(const std::string& line) override { logs.push_back(line); }
    // Counts by command alone, whatever the argument, since the last clear of the list.
    int count(KeyCommand c) const
    {
        int n = 0;
        for (const auto& entry : commands) n += entry.first == c;
        return n;
    }
    std::vector<std::pair<KeyCommand, int>> commands;
    // Start-up counts as done from the outset, because before it every key is left to the focused
    // control and nothing would be recorded.
    std::set<KeyState> states{KeyState::StartupDone};
    std::map<KeyValue, int> values;
    std::vector<std::string> logs;
};

PcKey key(int k, bool ctrl = false, bool alt = false, bool shift = false)
{
    PcKey p;
    p.key = k;
    p.ctrl = ctrl;
    p.alt = alt;
    p.shift = shift;
    return p;
}

PcKey allThree(int k) { return key(k, true, true, true); }

class PcKeysTest : public ::testing::Test {
protected:
    RecordingHost host;
    // Must stay below host: members are built in declaration order and the handler is constructed
    // from it.
    PcKeys keys{host};
};

}  // namespace

TEST_F(PcKeysTest, TrackMarkAtMostOnceAMinute)
{
    host.values[KeyValue::NowUtc] = 1'700'000'000;
    EXPECT_EQ(keys.FormKeyDown(key(Qt::Key_F9)), PcKeyResult::Consumed);
    host.values[KeyValue::NowUtc] += 59;
    keys.FormKeyDown(key(Qt::Key_F9));
    EXPECT_EQ(host.count(KeyCommand::TrackMark), 1);
    // Now 60 s after the first mark. The refused press at 59 s must not restart the minute, or
    // only 1 s would have passed here and the count would stay at 1.
    host.values[KeyValue::NowUtc] += 1;
    keys.FormKeyDown(key(Qt::Key_F9));
    EXPECT_EQ(host.count(KeyCommand::TrackMark), 2);
}

TEST_F(PcKeysTest, EventMarksOnlyUnderWay)
{
    // The limit lies above 90 and no higher than 100: the first value gives no mark, the second
    // does.
    host.values[KeyValue::Sog100] = 90;
    keys.FormKeyDown(key(Qt::Key_F10));
    EXPECT_EQ(host.count(KeyCommand::EventMark), 0);
    host.values[KeyValue::Sog100] = 100;
    keys.FormKeyDown(key(Qt::Key_F10));
    keys.FormKeyDown(key(Qt::Key_F12));
    ASSERT_EQ(host.count(KeyCommand::EventMark), 2);
    // Each key after the common end of the one before.
    EXPECT_EQ(host.commands[1], std::make_pair(KeyCommand::EventMark, 121));
    // The marks sit at 1 and 3 because each press, even the refused first one, also leaves one
    // command from the common end, at 0 and 2.
    EXPECT_EQ(host.commands[3], std::make_pair(KeyCommand::EventMark, 123));
}

TEST_F(PcKeysTest, SchemeKeysStayInRangeAndStillApply)
{
    struct Case {
        int scheme;
        char character;
        int expected;
    };
    // '<' adds one and '>' takes one off, held within 0 to 2. At a limit the unchanged number is
    // still sent: 2 with '<' gives 2.
    for (const Case c : {Case{2, '<', 2}, Case{0, '>', 0}, Case{0, '<', 1}, Case{2, '>', 1}}) {
        host.commands.clear();
        host.values[KeyValue::Daylight] = c.scheme;
        EXPECT_TRUE(keys.FormKeyPress(c.character));
        // A character press sends the scheme command and nothing else; the common end belongs to
        // key-down.
        ASSERT_EQ(host.commands.size(), 1u);
        EXPECT_EQ(host.commands[0], std::make_pair(KeyCommand::SetDaylight, c.expected));
    }
    EXPECT_FALSE(keys.FormKeyPress('x'));
    // The keypad's * and / do the same, lighter and darker.
    host.commands.clear();
    host.values[KeyValue::Daylight] = 1;
    PcKey star = key(Qt::Key_Asterisk);
    star.keypad = true;
    keys.FormKeyDown(star);
    EXPECT_EQ(host.commands[0], std::make_pair(KeyCommand::SetDaylight, 0));
}

TEST_F(PcKeysTest, HeartbeatStopIsAServiceKeyAndIsLogged)
{
    // Without service mode the combination must neither set the flag nor open the box.
    keys.FormKeyDown(allThree(Qt::Key_Q));
    EXPECT_FALSE(keys.HeartbeatStopped);
    EXPECT_EQ(host.count(KeyCommand::HeartbeatStopBox), 0);
    host.states.insert(KeyState::ServiceMode);
    keys.FormKeyDown(allThree(Qt::Key_Q));
    EXPECT_TRUE(keys.HeartbeatStopped);
    EXPECT_EQ(host.count(KeyCommand::HeartbeatStopBox), 1);
    // Q without modifiers takes the stop back, and the box count is not touched by it.
    keys.FormKeyDown(key(Qt::Key_Q));
    EXPECT_FALSE(keys.HeartbeatStopped);
    // The total covers all three presses, the refused one included in the sequence.
    EXPECT_EQ(host.logs.size(), 3u);
}

TEST_F(PcKeysTest, KeysLeftToTheFocusedControl)
{
    // The cross panel takes digits and Backspace, not letters.
    host.states.insert(KeyState::CrossPanelShown);
    EXPECT_EQ(keys.FormKeyDown(key(Qt::Key_5)), PcKeyResult::LeftToControl);
    EXPECT_EQ(keys.FormKeyDown(key(Qt::Key_Backspace)), PcKeyResult::LeftToControl);
    EXPECT_EQ(keys.FormKeyDown(key(Qt::Key_B)), PcKeyResult::Consumed);
    // Index 0 also proves that the two keys left to the panel sent nothing, not even the common
    // end.
    EXPECT_EQ(host.commands[0], std::make_pair(KeyCommand::UsageBand, 2));
    host.states.erase(KeyState::CrossPanelShown);
    // Page Up with the log date picker open.
    host.states.insert(KeyState::LogDateDropped);
    host.commands.clear();
    EXPECT_EQ(keys.FormKeyDown(key(Qt::Key_PageUp)), PcKeyResult::LeftToControl);
    EXPECT_TRUE(host.commands.empty());
    host.states.erase(KeyState::LogDateDropped);
    EXPECT_EQ(keys.FormKeyDown(key(Qt::Key_PageUp)), PcKeyResult::Consumed);
    EXPECT_EQ(host.count(KeyCommand::ZoomOutOneStep), 1);
    EXPECT_EQ(host.count(KeyCommand::CloseDropDowns), 1);
    // A text box of the position offset, or before start-up: every key.
    host.states.insert(KeyState::TextBoxTakesKeys);
    EXPECT_EQ(keys.FormKeyDown(key(Qt::Key_F9)), PcKeyResult::LeftToControl);
    // Emptying the set removes the text box state as well, so the missing start-up is the only
    // reason left for F9 to be passed on.
    host.states = {};
    EXPECT_EQ(keys.FormKeyDown(key(Qt::Key_F9)), PcKeyResult::LeftToControl);
}

TEST_F(PcKeysTest, DropDownKeysSkipTheCommonEnd)
{
    // With no cross panel shown, digits open the lists instead of going to a control.
    keys.FormKeyDown(key(Qt::Key_1));
    keys.FormKeyDown(key(Qt::Key_2));
    EXPECT_EQ(host.count(KeyCommand::DropDownDaylight), 1);
    EXPECT_EQ(host.count(KeyCommand::DropDownDispMode), 1);
    EXPECT_EQ(host.count(KeyCommand::CloseDropDowns), 0);  // the list just opened stays open
}

TEST_F(PcKeysTest, ScreenTestModeEnterFillPositionLeave)
{
    keys.FormKeyDown(key(Qt::Key_T));  // T alone outside the test: nothing
    EXPECT_FALSE(keys.ScreenTestMode);
    keys.FormKeyDown(allThree(Qt::Key_T));
    EXPECT_TRUE(keys.ScreenTestMode);
    EXPECT_EQ(host.count(KeyCommand::ScreenTestEnter), 1);
    EXPECT_EQ(host.count(KeyCommand::ScreenTestCentre), 1);
    host.commands.clear();
    keys.FormKeyDown(key(Qt::Key_C));
    // Comparing the whole list shows that a key handled by the test mode adds no common end.
    EXPECT_EQ(host.commands, (std::vector<std::pair<KeyCommand, int>>{{KeyCommand::ScreenTestFill, 2}}));
    host.commands.clear();
    keys.FormKeyDown(key(Qt::Key_5));
    // The order matters in this comparison: the panel is hidden first, then the position is set.
    EXPECT_EQ(host.commands,
              (std::vector<std::pair<KeyCommand, int>>{{KeyCommand::ScreenTestPanelHide, 0},
                                                       {KeyCommand::ScreenTestPosition, 5}}));
    EXPECT_EQ(screenTestPosition(5).lon, -60265000);
    EXPECT_EQ(screenTestPosition(5).lat, 180044000);
    EXPECT_EQ(screenTestPosition(0).lat, 179440151);
    EXPECT_EQ(screenTestPosition(9).lon, -59870000);
    keys.FormKeyDown(key(Qt::Key_Escape));
    EXPECT_FALSE(keys.ScreenTestMode);
    EXPECT_EQ(host.count(KeyCommand::ScreenTestLeave), 1);
    // The list was cleared before the 5, so both counts come from this one Escape, which leaves
    // the test and still acknowledges the alarm.
    EXPECT_EQ(host.count(KeyCommand::AcknowledgeAlarm), 1);
}

TEST_F(PcKeysTest, BarsCloseWithTheirOkButtons)
{
    host.states.insert(KeyState::SymbolBarShown);
    keys.FormKeyDown(key(Qt::Key_F7));
    EXPECT_EQ(host.count(KeyCommand::SymbolOk), 2);  // ends the placement, then closes the bar
    // The recorder does not close the bar on SymbolOk, so the test does it before F7 can open the
    // editor again.
    host.states.erase(KeyState::SymbolBarShown);
    keys.FormKeyDown(key(Qt::Key_F7));
    EXPECT_EQ(host.count(KeyCommand::EditSymbol), 1);
    host.states.insert(KeyState::RouteBarShown);
    keys.FormKeyDown(key(Qt::Key_F6));
    EXPECT_EQ(host.count(KeyCommand::RouteOk), 1);
    // With its bar shown, F6 confirms once and must not toggle as well, unlike F7, which confirms
    // twice.
    EXPECT_EQ(host.count(KeyCommand::RouteToggle), 0);
}
