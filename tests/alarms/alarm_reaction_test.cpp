/*
 * Checks how a change in the alarm list turns into colours, text, port signals and sounds. A
 * raise, clear or acknowledgement in the manager calls back into OnAlarmChange, which updates the
 * host and the outputs; the callback must therefore be set before the first raise. What takes
 * time, such as the sound cycle and the pulses, moves only when a test calls the 100 ms and 200 ms
 * ticks. Most tests log the outputs as strings, while the last ones put BoundAlarmOutputs over a
 * fake sound player and follow the sound to its end.
 */
#include "alarms/alarm_reaction.h"

#include <gtest/gtest.h>

#include <map>

using namespace alarms;

namespace {

// Calls of different kinds go into one log, so a test checks their order across port, monitor,
// keyboard and sound as well as their number.
struct FakeOutputs : IAlarmOutputs {
    std::vector<std::string> log;
    void SetPortBreak(std::uint8_t port, bool on) override
    {
        // to_string widens the port to int, so port 3 switched on reads "break3+" and switched off
        // "break3-".
        log.push_back("break" + std::to_string(port) + (on ? "+" : "-"));
    }
    void SetAlarmPortDtr(bool on) override { log.push_back(on ? "dtr+" : "dtr-"); }
    void SendMonitorCommand(int type) override { log.push_back("monitor" + std::to_string(type)); }
    void KbdPutString(const std::string& t) override { log.push_back(t); }
    void PlayAlarmSound() override { log.push_back("alarm.wav"); }
    // Emptying the log with each read means a check sees just what came since the last one; a bare
    // take() drops output a test does not care about.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

// The counters start at -1 so that a 0 in a test proves that setCounters was called.
struct FakeHost : IAlarmHost {
    BoxColour background = BoxColour::ButtonFace, text = BoxColour::WindowText, blink = BoxColour::WindowText;
    std::int32_t fontSize = 0;
    std::string boxText;
    std::int32_t alarms = -1, warnings = -1;
    bool alertEnabled = false, alertDown = false, listVisible = false, hideTicked = false, panelShown = false;
    int listRefreshes = 0, redrawReqs = 0, settingsReqs = 0;
    std::int32_t criticalPoint = 0, steadied = 0;
    std::map<std::int32_t, std::int8_t> targets;
    std::vector<std::int32_t> freed;

    void setNotice(BoxColour bg, BoxColour fg, std::int32_t size, const std::string& t) override
    {
        background = bg;
        text = fg;
        fontSize = size;
        boxText = t;
    }
    // Kept apart from text, so blinking does not overwrite the colour that setNotice gave and a
    // test can still check.
    void setNoticeTextColour(BoxColour c) override { blink = c; }
    void setCounters(std::int32_t a, std::int32_t w) override
    {
        alarms = a;
        warnings = w;
    }
    void setAlertButtonEnabled(bool e) override { alertEnabled = e; }
    bool alertButtonDown() const override { return alertDown; }
    bool alarmListVisible() const override { return listVisible; }
    void refreshAlarmList() override { ++listRefreshes; }
    void setAlarmListVisible(bool v) override { listVisible = v; }
    bool hidePanelTicked() const override { return hideTicked; }
    void showMainPanel() override { panelShown = true; }
    void requestChartRedraw() override { ++redrawReqs; }
    void requestChartSettings() override { ++settingsReqs; }
    std::int32_t pendingCriticalPoint() const override { return criticalPoint; }
    void steadyCriticalPoint(std::int32_t i) override
    {
        steadied = i;
        // The pending point is used up here, so the same point is not offered for steadying twice.
        criticalPoint = 0;
    }
    std::int32_t targetSlotCount() const override { return 2000; }
    std::int8_t targetDangerState(std::int32_t s) const override
    {
        // Looked up with find, since operator[] would insert and is not available on a const map.
        // A slot that no test set reads as state 0.
        const auto it = targets.find(s);
        return it == targets.end() ? 0 : it->second;
    }
    void setTargetDangerState(std::int32_t s, std::int8_t st) override { targets[s] = st; }
    void freeTargetSlot(std::int32_t s) override
    {
        // The state -1 marks the slot as free, and the list records which slots were freed.
        targets[s] = -1;
        freed.push_back(s);
    }
};

// The reaction is handed mgr, out and host, so it is declared after them and destroyed before
// them. The default settings are port 3, no monitor buzzer and a keyboard present; tests of the
// sound cycle switch the keyboard off.
struct Reaction : ::testing::Test {
    double clock = 46000.0;
    AlarmManager mgr{[this] { return clock; }, nullptr};
    FakeOutputs out;
    FakeHost host;
    AlarmReaction reaction{mgr, out, host, AlarmReactionSettings{3, 0, true}};
    Reaction()
    {
        // The reaction's return value is passed back to the manager, so the wiring drops nothing
        // in either direction.
        mgr.setChangeCallback([this](std::int32_t c, std::int32_t a, std::int32_t b, std::int32_t d,
                                     const std::string& t) { return reaction.OnAlarmChange(c, a, b, d, t); });
    }
    void tick() { clock += 1.0 / 86400.0; }
    // Runs the 100 ms tick alone, so the 200 ms sound cycle does not advance and the log shows
    // only the timed pulses and pauses.
    std::vector<std::string> run100(int n)
    {
        for (int i = 0; i < n; ++i) reaction.tick100ms();
        return out.take();
    }
};

}  // namespace

TEST_F(Reaction, FirstAlarmWithKeyboard)
{
    mgr.RaiseAlarm(1, code::Offtrack, "");
    EXPECT_EQ(host.background, BoxColour::Alarm);
    EXPECT_EQ(host.text, BoxColour::Warning);
    EXPECT_EQ(host.boxText, " OFF TRACK");
    EXPECT_EQ(host.fontSize, 32);
    EXPECT_EQ(host.alarms, 1);
    EXPECT_TRUE(host.alertEnabled);
    EXPECT_EQ(reaction.AlarmOutState(), 3);
    // The order counts in this comparison: the port goes into break first, then the keyboard is
    // told to sound.
    EXPECT_EQ(out.take(), (std::vector<std::string>{"break3+", "A02,57"}));
    const auto snap = reaction.outputSnapshot();
    EXPECT_EQ(snap.outState, 3);
    EXPECT_EQ(snap.boxText, " OFF TRACK");

    // With the keyboard present only the text blinks: no sound steps.
    for (int i = 0; i < 12; ++i) {
        reaction.tick200ms();
        reaction.tick100ms();
    }
    EXPECT_TRUE(out.take().empty());
}

TEST_F(Reaction, SoundCycleWithoutKeyboard)
{
    // Done before the raise, so the alarm never meets a keyboard and nothing is sent to one.
    reaction.setSettings({3, 0, false});
    mgr.RaiseAlarm(1, code::Offtrack, "");
    // Drops the port break caused by the raise, leaving the log to the sound cycle.
    out.take();
    // 24 steps of 200 ms = two cycles of 2.4 s: the sound starts at phase 0 of each.
    int sounds = 0;
    for (int i = 0; i < 24; ++i) {
        reaction.tick200ms();
        reaction.tick100ms();
        reaction.tick100ms();
        // The comparison adds 1 for each sound start and 0 for other entries.
        for (const auto& e : out.take()) sounds += e == "alarm.wav";
    }
    EXPECT_EQ(sounds, 2);

    // The monitor buzzer goes on at phase 0 and off at phase 5.
    reaction.setSettings({3, 1, false});
    // The 24 steps above made two whole cycles, so these 12 start at phase 0 again. The exact
    // match also shows that the sound file is not played while the monitor buzzer is selected.
    std::vector<std::string> seen;
    for (int i = 0; i < 12; ++i) {
        reaction.tick200ms();
        reaction.tick100ms();
        for (auto& e : out.take()) seen.push_back(e);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"monitor0", "monitor1"}));
}

TEST_F(Reaction, SecondAlarmInterruptsBreak)
{
    mgr.RaiseAlarm(1, code::Offtrack, "");
    out.take();
    tick();
    // The line is already in break, so a further "on" would not be noticed at the port. It is
    // released for 25 ticks of 100 ms, or 2.5 s, and then set again: tick 24 is still silent and
    // tick 25 brings "break3+".
    mgr.RaiseAlarm(1, code::LowSpeed, "");
    EXPECT_EQ(out.take(), (std::vector<std::string>{"break3-"}));
    EXPECT_EQ(reaction.breakPause(), 25);
    EXPECT_TRUE(run100(24).empty());
    EXPECT_EQ(run100(1), (std::vector<std::string>{"break3+"}));
}

TEST_F(Reaction, AcknowledgeStandingAlarm)
{
    mgr.RaiseAlarm(1, code::Offtrack, "");
    out.take();
    EXPECT_TRUE(reaction.AcknowledgeAlarm(false, false));
    EXPECT_EQ(host.background, BoxColour::Alarm);
    EXPECT_EQ(host.boxText, " OFF TRACK");
    // The alarm still stands, so box and break stay as they are; the output state alone drops from
    // 3 to 2.
    EXPECT_EQ(reaction.AlarmOutState(), 2);
    // Nothing left to acknowledge: the DTR pulse and the buzzer off, once.
    EXPECT_EQ(out.take(), (std::vector<std::string>{"dtr+", "A02,60"}));
    // The DTR pulse lasts 25 ticks of 100 ms, the same length as the break pause: nothing for 24
    // ticks, then "dtr-" on the next.
    EXPECT_TRUE(run100(24).empty());
    EXPECT_EQ(run100(1), (std::vector<std::string>{"dtr-"}));
    EXPECT_TRUE(reaction.relayState());
    // Being acknowledged, the alarm leaves the list on this clear, and only now do the break, the
    // box text and the alert button go.
    mgr.ClearAlarm(1, code::Offtrack);
    EXPECT_EQ(out.take(), (std::vector<std::string>{"break3-"}));
    EXPECT_EQ(host.background, BoxColour::ButtonFace);
    EXPECT_EQ(host.boxText, "");
    EXPECT_EQ(host.alarms, 0);
    EXPECT_FALSE(host.alertEnabled);
    EXPECT_EQ(reaction.AlarmOutState(), 0);
}

// The keyboard's buzzer sounds while any alarm stands unacknowledged: an
// acknowledgement that leaves one waiting tells the keyboard "A02,57" again
// and never "A02,60"; a new alarm after the last acknowledgement switches it
// on again; "A02,60" once nothing is left to acknowledge.
TEST_F(Reaction, KeyboardBuzzerSoundsWhileAnyAlarmWaits)
{
    // Empties the whole log but returns just the keyboard messages, so breaks and DTR pulses do
    // not disturb the comparisons. rfind with position 0 tests for the prefix.
    const auto texts = [&] {
        std::vector<std::string> kbd;
        for (const auto& e : out.take())
            if (e.rfind("A02,", 0) == 0) kbd.push_back(e);
        return kbd;
    };
    mgr.RaiseAlarm(1, code::Offtrack, "");
    tick();
    mgr.RaiseAlarm(2, code::LowSpeed, "");
    // Two raises, one message: the second finds the keyboard already sounding and is not announced
    // again.
    EXPECT_EQ(texts(), (std::vector<std::string>{"A02,57"}));
    EXPECT_TRUE(reaction.AcknowledgeAlarm(false, false));
    EXPECT_EQ(texts(), (std::vector<std::string>{"A02,57"})) << "one alarm still waits";
    EXPECT_EQ(reaction.AlarmOutState(), 3);
    EXPECT_TRUE(reaction.AcknowledgeAlarm(false, false));
    EXPECT_EQ(texts(), (std::vector<std::string>{"A02,60"}));
    EXPECT_EQ(reaction.AlarmOutState(), 2);
    tick();
    mgr.RaiseAlarm(3, code::Cpa, "Danger CPA");
    EXPECT_EQ(texts(), (std::vector<std::string>{"A02,57"})) << "a new alarm after the acknowledgements";
    EXPECT_TRUE(reaction.AcknowledgeAlarm(false, false));
    EXPECT_EQ(texts(), (std::vector<std::string>{"A02,60"}));
    // Nothing waits: a further press sends nothing, and nothing comes on.
    reaction.AcknowledgeAlarm(false, false);
    EXPECT_TRUE(texts().empty());
}

TEST_F(Reaction, SilentWarningOnly)
{
    mgr.RaiseAlarm(1, code::Network, "");
    EXPECT_EQ(host.background, BoxColour::Warning);
    EXPECT_EQ(host.text, BoxColour::Black);
    // The output states met in these tests are 0 for an empty list, 1 for a warning alone, 2 when
    // the alarms are all acknowledged and 3 while one waits. State 1 touches neither port nor
    // keyboard.
    EXPECT_EQ(reaction.AlarmOutState(), 1);
    EXPECT_FALSE(reaction.relayState());
    EXPECT_TRUE(out.take().empty());
}

TEST_F(Reaction, ListOpensThenAcknowledgesThenCloses)
{
    mgr.RaiseAlarm(1, code::Offtrack, "");
    mgr.RaiseAlarm(2, code::Cpa, "");
    mgr.RaiseAlarm(1, code::Network, "");
    // With the first argument true the same button does three things in turn. A press with the
    // list closed only opens it, so the count is still 3; the next acknowledges what the list
    // shows; the last, with nothing waiting, closes it.
    EXPECT_TRUE(reaction.AcknowledgeAlarm(true, false));
    EXPECT_TRUE(host.listVisible);
    EXPECT_EQ(reaction.unacknowledgedCount(), 3);
    std::vector<TAlarm> shown;
    // Needed between the presses, because an open list is acknowledged only up to its last copy.
    // The clock has not moved, so entries raised at the very time of the copy count as shown.
    mgr.CopyAlarms(shown);  // the list window takes its copy
    EXPECT_TRUE(reaction.AcknowledgeAlarm(true, false));
    EXPECT_EQ(reaction.unacknowledgedCount(), 0);
    EXPECT_TRUE(host.listVisible);
    EXPECT_TRUE(reaction.AcknowledgeAlarm(true, false));
    EXPECT_FALSE(host.listVisible);
}

TEST_F(Reaction, AcknowledgeNextTakesTheAlarmFirst)
{
    // The warning is a second older, yet the single press goes to the alarm: kind comes before
    // age.
    mgr.RaiseAlarm(1, code::Network, "");
    tick();
    mgr.RaiseAlarm(1, code::Offtrack, "");
    EXPECT_TRUE(reaction.AcknowledgeAlarm(false, false));
    EXPECT_FALSE(mgr.IsUnacknowledged(code::Offtrack));
    EXPECT_TRUE(mgr.IsUnacknowledged(code::Network));
}

TEST_F(Reaction, AlarmPortInputAcknowledgesEverything)
{
    mgr.RaiseAlarm(1, code::Network, "");
    mgr.RaiseAlarm(1, code::Offtrack, "");
    mgr.RaiseAlarm(5, code::WpAlarm, "");
    // The second argument marks the press as coming from the alarm port. It acknowledges all three
    // entries in one call, with no list opened and no copy taken first.
    EXPECT_TRUE(reaction.AcknowledgeAlarm(true, true));
    EXPECT_EQ(reaction.unacknowledgedCount(), 0);
    EXPECT_EQ(mgr.entries().size(), 2u);  // the event left
}

TEST_F(Reaction, LostDangerousTargetVanishes)
{
    // Two danger states are tried side by side: on the acknowledgement, slot 10 goes from 1 to 5
    // and stays in use, while slot 11, in state 3, is freed.
    host.targets[10] = 1;
    host.targets[11] = 3;
    mgr.RaiseAlarm(11, code::Cpa, "");
    mgr.RaiseAlarm(11, code::CpaWarning, "");
    mgr.Acknowledge(11, code::Cpa);
    mgr.Acknowledge(11, code::CpaWarning);
    reaction.AcknowledgeAlarm(false, false);
    EXPECT_EQ(host.targets[10], 5);
    EXPECT_EQ(host.targets[11], -1);
    EXPECT_EQ(host.freed, (std::vector<std::int32_t>{11}));
    // Both entries of source 11 were acknowledged but never cleared by the test. They go together
    // with the freed slot, as no later report could clear them.
    EXPECT_TRUE(mgr.entries().empty());
    EXPECT_GE(host.redrawReqs, 1);
}

TEST_F(Reaction, DangerStateRequestsChartSettings)
{
    mgr.RaiseAlarm(1, code::Antigrounding, "");
    EXPECT_TRUE(reaction.dangerState());
    // The chart settings are requested when the danger state changes, not on each alarm: once as
    // it comes on, not for the off-track alarm, and once more as it goes off.
    EXPECT_EQ(host.settingsReqs, 1);
    mgr.RaiseAlarm(1, code::Offtrack, "");
    EXPECT_EQ(host.settingsReqs, 1);
    // The acknowledgement alone would leave the alarm standing, and the danger with it; the clear
    // that follows removes the entry.
    mgr.Acknowledge(1, code::Antigrounding);
    mgr.ClearAlarm(1, code::Antigrounding);
    EXPECT_FALSE(reaction.dangerState());
    EXPECT_EQ(host.settingsReqs, 2);
}

TEST_F(Reaction, CriticalPointSteadiedWhenListShown)
{
    mgr.RaiseAlarm(4, code::CriticalPoint, "");
    // With the list already open the press acknowledges up to the copy below, even with the first
    // argument false. The pending point 4 is handed over for steadying, and its entry, an event,
    // leaves the list.
    host.listVisible = true;
    host.criticalPoint = 4;
    std::vector<TAlarm> shown;
    mgr.CopyAlarms(shown);
    EXPECT_TRUE(reaction.AcknowledgeAlarm(false, false));
    EXPECT_EQ(host.steadied, 4);
    EXPECT_EQ(host.criticalPoint, 0);
    EXPECT_TRUE(mgr.entries().empty());
}

#include "alarms/alarm_outputs.h"

namespace {
// Reports success for each play and keeps the path, so the test can see which file was started and
// how often.
struct RecordingSound : platform::ISoundPlayer {
    std::vector<QString> played;
    bool playFile(const QString& path) override
    {
        played.push_back(path);
        return true;
    }
};
}  // namespace

TEST(BoundOutputs, SoundCyclePlaysTheAlarmFileAndSkipsMissingBindings)
{
    double clock = 46000.0;
    AlarmManager mgr([&] { return clock; }, nullptr);
    RecordingSound sound;
    BoundAlarmOutputs outputs(&sound, "/prog/alarm.wav");
    std::vector<std::pair<int, bool>> breaks;
    // The one callback that is bound. The outputs left unbound must be skipped, as calling an
    // empty std::function throws.
    outputs.setPortBreak = [&](std::uint8_t p, bool on) { breaks.emplace_back(p, on); };
    FakeHost host;
    AlarmReaction reaction(mgr, outputs, host, AlarmReactionSettings{2, 0, false});
    mgr.setChangeCallback([&](std::int32_t c, std::int32_t a, std::int32_t b, std::int32_t d, const std::string& t) {
        return reaction.OnAlarmChange(c, a, b, d, t);
    });
    mgr.RaiseAlarm(1, code::Offtrack, "");
    for (int i = 0; i < 12; ++i) {
        reaction.tick200ms();
        reaction.tick100ms();
    }
    // The 12 steps of 200 ms make one cycle of 2.4 s, and so one start of the sound.
    ASSERT_EQ(sound.played.size(), 1u);
    EXPECT_EQ(sound.played[0], "/prog/alarm.wav");
    EXPECT_EQ(breaks, (std::vector<std::pair<int, bool>>{{2, true}}));
    reaction.AcknowledgeAlarm(false, false);  // DTR and mailbox unbound: nothing happens
}

namespace {
// A sound server whose verdicts the test sets, check by check.
struct JudgedSound : platform::ISoundPlayer {
    std::vector<platform::SoundCheck> verdicts;  // one a check, in order; Heard after them
    std::size_t checks = 0;
    int plays = 0, stops = 0;
    int failingPlays = 0;  // the first plays find no file
    // Counts attempts, not successes. With failingPlays at 2, plays 1 and 2 return false and play
    // 3 returns true.
    bool playFile(const QString&) override { return ++plays > failingPlays; }
    QString failure() const override
    {
        // Judged by the last attempt, so the reason disappears as soon as a play succeeds.
        return plays > failingPlays ? QString() : QStringLiteral("alarm.wav is missing from /prog");
    }
    void stop() override { ++stops; }
    platform::SoundCheck check() override
    {
        // The counter goes on past the end of the list, so a short script settles into Heard while
        // the number of checks stays exact.
        const std::size_t i = checks++;
        return i < verdicts.size() ? verdicts[i] : platform::SoundCheck{platform::SoundHeard::Heard, {}};
    }
};
}  // namespace

// The sound server's verdicts, asked every tick while the alarm sounds, are
// told when they change: heard (once), not heard when two verdicts in a row
// find it (once, with the reason, however long it lasts; Pending verdicts
// between do not count), heard again (once); the end of the sounding stops
// it.  A single verdict that finds no sound (a stream only just started) is
// not told.
TEST(BoundOutputs, TheSoundIsToldHeardNotHeardAndHeardAgainOnceEachAndStoppedWithTheSounding)
{
    using platform::SoundHeard;
    const platform::SoundCheck pending{SoundHeard::Pending, {}}, heard{SoundHeard::Heard, {}},
        dropped{SoundHeard::NotHeard, "the sound server dropped the sound (Connection terminated)"},
        refused{SoundHeard::NotHeard, "no sound server takes the sound (Connection refused)"},
        silent{SoundHeard::NotHeard, "the sound server takes no sound"};
    // The messages in told are the complete expected sequence, so one too many fails as surely as
    // one missing. failingPlays stands last with a default, letting the other cases leave it out.
    struct Case {
        const char* what;
        std::vector<platform::SoundCheck> verdicts;
        std::vector<std::string> told;
        int failingPlays = 0;
    };
    // In the first case "dropped" is miss one, Pending leaves the count alone and "refused" is
    // miss two, so the message carries the later reason. In the second and third a heard verdict
    // follows each miss and starts the count again. In the fourth no "plays" appears, since the
    // outage is told before anything was heard; the first Heard then reads as "heard again".
    const std::vector<Case> cases = {
        {"an outage over two verdicts, a Pending one between",
         {pending, heard, heard, dropped, pending, refused, refused, pending, heard},
         {"plays /prog/alarm.wav", "cannot be heard: no sound server takes the sound (Connection refused)",
          "heard again /prog/alarm.wav"}},
        {"a stream only just started", {silent, heard, heard}, {"plays /prog/alarm.wav"}},
        {"single misses between heard verdicts",
         {heard, silent, heard, pending, silent, heard},
         {"plays /prog/alarm.wav"}},
        {"an outage from the first verdict on",
         {silent, pending, silent, silent, heard},
         {"cannot be heard: the sound server takes no sound", "heard again /prog/alarm.wav"}},
        // Told at once; the stream's silence meanwhile is no sound heard.
        {"a file that cannot be played, put back after two cycles",
         {},
         {"cannot be heard: alarm.wav is missing from /prog", "heard again /prog/alarm.wav"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clock, manager, player and outputs are built anew for each case, so no miss count or
        // told state carries over from the last one.
        double clock = 46000.0;
        AlarmManager mgr([&] { return clock; }, nullptr);
        JudgedSound sound;
        sound.verdicts = c.verdicts;
        sound.failingPlays = c.failingPlays;
        BoundAlarmOutputs outputs(&sound, "/prog/alarm.wav");
        std::vector<std::string> told;
        outputs.soundStarted = [&](const QString& p) { told.push_back("plays " + p.toStdString()); };
        outputs.soundFailed = [&](const QString& r) { told.push_back("cannot be heard: " + r.toStdString()); };
        outputs.soundBack = [&](const QString& p) { told.push_back("heard again " + p.toStdString()); };
        FakeHost host;
        // The keyboard has to be absent here, since with one present the reaction plays no sound
        // and there would be nothing to watch.
        AlarmReaction reaction(mgr, outputs, host, AlarmReactionSettings{255, 0, false});
        mgr.setChangeCallback([&](std::int32_t code, std::int32_t a, std::int32_t b, std::int32_t d,
                                  const std::string& t) { return reaction.OnAlarmChange(code, a, b, d, t); });
        // Called while nothing sounds, when the player must not be asked at all: a verdict used up
        // here would also shift the script of the case.
        outputs.WatchAlarmSound();
        EXPECT_EQ(sound.checks, 0u) << "asked before the alarm sounded";
        mgr.RaiseAlarm(1, code::Offtrack, "");
        // As the program's ticks: the 200 ms tick watches the sound.
        for (int i = 0; i < 12 * 10; ++i) {
            reaction.tick200ms();
            reaction.tick100ms();
            outputs.WatchAlarmSound();
        }
        // 120 steps of 200 ms are ten cycles of 12, each with one play. Failed attempts count too,
        // so the number also holds for the case with the missing file.
        EXPECT_EQ(sound.plays, 10);
        EXPECT_EQ(told, c.told);
        // Between cycles the sound is started again without a stop; the single stop comes with the
        // acknowledgement, when the sounding ends.
        EXPECT_EQ(sound.stops, 0);
        reaction.AcknowledgeAlarm(false, false);
        EXPECT_EQ(sound.stops, 1) << "the acknowledged alarm's sound goes on";
        // Taken after the stop, so the comparison covers just the one watch call that follows,
        // which must not ask the player again.
        const std::size_t checks = sound.checks;
        outputs.WatchAlarmSound();
        EXPECT_EQ(sound.checks, checks) << "asked after the sounding ended";
    }
}
