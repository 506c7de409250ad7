// The switch-off: both questions before anything is touched, its steps in
// order, no second run, and the power-off only after an explicit switch-off.
#include "bridge/program/switch_off.h"

#include <gtest/gtest.h>

#include <deque>

using namespace bridge;

namespace {

// Stands in for the real host: the callbacks write what they are asked to do into these fields,
// and each test compares them after ExitExecute. The callbacks hold the address of the Rig, so it
// has to stay in place and outlive the SwitchOff built from host().
struct Rig {
    std::vector<std::string> effects;
    // Used up from the front, one per question. Once empty, a further question is recorded and
    // answered no, so a test that queues nothing also declines whatever is asked.
    std::deque<bool> answers;
    std::vector<QString> questions;
    // These flags are read when the switch-off calls back, not when host() runs, so they count as
    // long as they are set before ExitExecute.
    bool service = false;
    bool busy = false;
    bool monitored = false;
    int quits = 0;
    int powerOffs = 0;
    ImmediateDelay delay;

    SwitchOffHost host()
    {
        SwitchOffHost h;
        // Makes a callback that appends one fixed word to effects. The inner lambda copies the
        // pointer, not the text, so pass string literals only; it stays valid after host()
        // returns.
        auto note = [this](const char* what) { return [this, what] { effects.emplace_back(what); }; };
        h.nameBaseBusy = [this] { return busy; };
        h.movePointerForQuestion = note("pointer");
        h.askYes = [this](const QString& text, bool) {
            questions.push_back(text);
            if (answers.empty()) return false;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        h.checkServiceMode = [this] { return service; };
        h.stopTicks = note("ticks off");
        h.sendMonitorCommand = [this](int type) { effects.push_back("monitor " + std::to_string(type)); };
        h.keyboardOn = [] { return true; };
        h.kbdPutString = [this](const std::string& t) { effects.push_back("keyboard " + t); };
        h.routeMonitored = [this] { return monitored; };
        h.resetMonitoredRoute = note("route reset");
        h.lastOutputPass = note("output pass");
        h.heartbeatZero = note("heartbeat 0");
        h.endPastTrack = note("track end");
        h.closeServers = note("servers");
        h.saveSettings = note("save");
        h.flushAisStore = note("ais flush");
        h.stopOutputThread = note("output thread stopped");
        h.closePortsAndDatabase = note("ports closed");
        h.closeVolstart = note("volstart");
        h.quit = [this] {
            ++quits;
            effects.emplace_back("quit");
        };
        // Counted but not put into effects, so the lists of expected steps end with "quit" and do
        // not show when the power-off came.
        h.powerOff = [this] {
            ++powerOffs;
            return true;
        };
        return h;
    }
};

}  // namespace

TEST(SwitchOff, ANoToEitherQuestionLeavesEverythingAsItWas)
{
    for (const std::deque<bool>& answers : {std::deque<bool>{false}, std::deque<bool>{true, false}}) {
        Rig rig;
        rig.answers = answers;
        SwitchOff off(rig.host(), rig.delay);
        EXPECT_FALSE(off.ExitExecute(SwitchOffCause::ExitButton));
        EXPECT_FALSE(off.ExitInProgress());
        // One pointer move goes with each question and nothing else may happen: {false} gives one
        // "pointer", {true, false} gives two.
        EXPECT_EQ(rig.effects, std::vector<std::string>(answers.size(), "pointer"));
        EXPECT_EQ(rig.questions.size(), answers.size());
    }
}

TEST(SwitchOff, ExitButtonAnsweredYesTwiceRunsEveryStepInOrderAndPowersOff)
{
    Rig rig;
    rig.answers = {true, true};
    rig.monitored = true;
    SwitchOff off(rig.host(), rig.delay);
    ASSERT_TRUE(off.ExitExecute(SwitchOffCause::ExitButton));
    EXPECT_EQ(rig.questions,
              (std::vector<QString>{QStringLiteral("Switch off ?"),
                                    QStringLiteral("Do you really want to switch off VOLDRA computer ?")}));
    // Compared as a whole, so an added, missing or swapped step fails. "volstart" is absent on
    // purpose: without service mode the ports are closed here instead.
    const std::vector<std::string> expected = {"pointer",      "pointer",
                                               "ticks off",    "monitor 1",
                                               "monitor 2",    "keyboard A01,010",
                                               "route reset",  "output pass",
                                               "heartbeat 0",  "track end",
                                               "servers",      "save",
                                               "ais flush",    "output thread stopped",
                                               "ports closed", "quit"};
    EXPECT_EQ(rig.effects, expected);
    // The pauses are timers: 100 ms after the monitor, 500 ms after the
    // output pass and after closing.
    EXPECT_EQ(rig.delay.pauses, (std::vector<int>{100, 500, 500}));
    EXPECT_EQ(rig.powerOffs, 1);
    EXPECT_TRUE(off.poweredOff());
    // Pressed again: nothing more happens.
    EXPECT_FALSE(off.ExitExecute(SwitchOffCause::ExitButton));
    EXPECT_EQ(rig.quits, 1);
}

TEST(SwitchOff, CloseFatalAndTerminateAskNothingAndNeverPowerOff)
{
    // No answers are queued, so a question asked for one of these causes would get a no as well as
    // show up in questions.
    for (SwitchOffCause cause : {SwitchOffCause::WindowClose, SwitchOffCause::Fatal, SwitchOffCause::Terminate}) {
        Rig rig;
        SwitchOff off(rig.host(), rig.delay);
        ASSERT_TRUE(off.ExitExecute(cause));
        EXPECT_TRUE(rig.questions.empty());
        EXPECT_EQ(rig.quits, 1);
        EXPECT_EQ(rig.powerOffs, 0);
        EXPECT_NE(std::find(rig.effects.begin(), rig.effects.end(), "save"), rig.effects.end());
    }
}

TEST(SwitchOff, ServiceModeAsksOnceLeavesPortsToTheTeardownAndNeverPowersOff)
{
    Rig rig;
    rig.service = true;
    // One yes is enough only if the second question is left out; a second one would find the queue
    // empty and be declined.
    rig.answers = {true};
    SwitchOff off(rig.host(), rig.delay);
    ASSERT_TRUE(off.ExitExecute(SwitchOffCause::ExitButton));
    EXPECT_EQ(rig.questions.size(), 1u);
    EXPECT_EQ(std::find(rig.effects.begin(), rig.effects.end(), "ports closed"), rig.effects.end());
    EXPECT_NE(std::find(rig.effects.begin(), rig.effects.end(), "volstart"), rig.effects.end());
    EXPECT_EQ(rig.powerOffs, 0);
}

TEST(SwitchOff, ABusyPlaceNameBaseRefusesSilently)
{
    Rig rig;
    rig.busy = true;
    SwitchOff off(rig.host(), rig.delay);
    // Terminate asks no questions in the other tests, so the refusal here comes from the busy flag
    // and not from a missing answer.
    EXPECT_FALSE(off.ExitExecute(SwitchOffCause::Terminate));
    EXPECT_TRUE(rig.effects.empty());
}

TEST(SwitchOff, TheOutputThreadStopsBeforeThePortsClose)
{
    Rig rig;
    SwitchOff off(rig.host(), rig.delay);
    off.ExitExecute(SwitchOffCause::Terminate);
    // Gives the position of a step in effects, so other steps may come between the ones compared.
    // A step not found gives end(), which is less than nothing, so the comparison with it on the
    // left fails.
    const auto at = [&](const char* e) { return std::find(rig.effects.begin(), rig.effects.end(), e); };
    EXPECT_LT(at("save"), at("output thread stopped"));
    EXPECT_LT(at("output thread stopped"), at("ports closed"));
    EXPECT_LT(at("ports closed"), at("quit"));
}
