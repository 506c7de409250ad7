/*
 * Drives AlarmManager by hand and reads the outcome back through its entry list, its box state and
 * the number of change notifications. A raise stamps the entry with the test's own clock, so a
 * test decides whether two raises share a time or lie a second apart. From there an entry is
 * cleared, acknowledged, evicted by later raises or replaced by a pass of CheckDangers. The tests
 * index entries() directly, which works because the list stands oldest first, while CopyAlarms
 * hands it out newest first.
 */
#include "alarms/alarm_manager.h"

#include <gtest/gtest.h>

using namespace alarms;

namespace {

// The manager's callbacks capture this and read clock and notifications, so both are declared
// before mgr: they are initialised first and destroyed last.
struct Fixture : ::testing::Test {
    double clock = 46000.0;
    int notifications = 0;
    // The clock is read through this at call time, so a later tick() reaches the manager without a
    // new setup. The names for classes 112 and 27 come back as entry texts in
    // CheckDangersCautions.
    AlarmManager mgr{[this] { return clock; },
                     [](std::int32_t cls) {
                         if (cls == 112) return std::string("Restricted area");
                         if (cls == 27) return std::string("Caution area");
                         return std::string("Unknown object");
                     }};
    Fixture()
    {
        // Each notification the fixture receives has to carry 0 as its first argument; a test that
        // triggers one with another value fails here, not at its own expectations.
        mgr.setChangeCallback([this](std::int32_t code, std::int32_t, std::int32_t, std::int32_t, const std::string&) {
            EXPECT_EQ(code, 0);
            ++notifications;
            return 0;
        });
    }
    // The clock counts days, so one second is 1/86400. Near 46000 a double still resolves steps
    // far smaller than that, so two ticks never give equal times.
    void tick() { clock += 1.0 / 86400.0; }
    BoxState box() const
    {
        // ASSERT_TRUE cannot be used in a function that returns a value, so a missing box is
        // reported as a failure and the default state is returned.
        BoxState b;
        EXPECT_TRUE(mgr.GetBoxState(b));
        return b;
    }
};

ObjectKey key(std::uint8_t n)
{
    // The braces zero the whole key first; keys with different n then differ in byte 0 alone and
    // equal n gives equal keys, which the objectId comparison needs.
    ObjectKey k{};
    k[0] = n;
    k[15] = 'X';
    return k;
}

// The default database name is one that CheckDangers counts without its third argument; "World"
// and "Professional+" need that argument to be true.
TDangerObject danger(std::int32_t cls, std::uint8_t k, const std::string& db = "Charts")
{
    TDangerObject o;
    o.ClassCode = cls;
    o.ObjectId = key(k);
    o.DatabaseName = db;
    return o;
}

}  // namespace

TEST(AlarmTable, RowsAndNewEntries)
{
    // The row count is pinned, so adding or dropping a row means changing this number too. The
    // inner loop starts at i + 1, so a row is not compared with itself.
    EXPECT_EQ(alarmTableRows().size(), 44u);
    for (std::size_t i = 0; i < alarmTableRows().size(); ++i)
        for (std::size_t j = i + 1; j < alarmTableRows().size(); ++j)
            EXPECT_NE(alarmTableRows()[i].code, alarmTableRows()[j].code);

    // The same row yields a one-line text for the list and a text broken by a newline for the box.
    // A condition starts active and, being an alarm, sounding.
    const auto lost = makeAlarmEntry(1, code::Position1, "", 1.0);
    EXPECT_EQ(lost.text, " Lost Sensor! Position 1");
    EXPECT_EQ(lost.boxText, " Lost Sensor!\n Position 1");
    EXPECT_EQ(lost.boxFontSize, 15);
    EXPECT_EQ(lost.active, 1);
    EXPECT_EQ(lost.isEvent, 0);
    EXPECT_EQ(lost.sounding, 1);

    // An event starts with active 0, since it has no lasting state to clear. This warning is
    // silent by default, and the sound option overrides that for a single raise.
    const auto early = makeAlarmEntry(3, code::WpWarning, "turn", 1.0);
    EXPECT_EQ(early.active, 0);
    EXPECT_EQ(early.isEvent, 1);
    EXPECT_EQ(early.sounding, 0);
    RaiseOptions loud;
    loud.sound = true;
    EXPECT_EQ(makeAlarmEntry(3, code::WpWarning, "", 1.0, loud).sounding, 1);

    // A code without a row: fallback look, an event; alarm or warning by its bits.
    const auto unknown = makeAlarmEntry(1, 0x2fe, "", 1.0);
    // 0x2fe has bit 0x200 set and bit 0x100 clear and comes out as a warning. 0x300 has both set
    // and comes out as a sounding alarm, so the alarm bit wins over 0x200.
    EXPECT_EQ(unknown.boxText, "Unknown Alarm");
    EXPECT_EQ(unknown.boxFontSize, 15);
    EXPECT_EQ(unknown.isEvent, 1);
    EXPECT_EQ(unknown.sounding, 0);
    EXPECT_EQ(unknown.isAlarm, 0);
    const auto both = makeAlarmEntry(1, 0x300, "", 1.0);  // 0x300 carries the alarm bit
    EXPECT_EQ(both.boxText, "Unknown Alarm");
    EXPECT_EQ(both.isAlarm, 1);
    EXPECT_EQ(both.sounding, 1);
}

// A condition leaves the list when it is both cleared and acknowledged. The steps try each half
// alone first, then complete the pair and raise it afresh.
TEST_F(Fixture, ConditionLifecycle)
{
    mgr.RaiseAlarm(1, code::Offtrack, "");
    EXPECT_EQ(notifications, 1);
    mgr.RaiseAlarm(1, code::Offtrack, "");  // already active: nothing
    EXPECT_EQ(notifications, 1);

    // Kept before the clock moves: a re-raise that stamped a new time would differ by a second and
    // be caught below.
    const double firstTime = mgr.entries()[0].raiseTime;
    tick();
    mgr.ClearAlarm(1, code::Offtrack);  // unacknowledged: stays, inactive
    ASSERT_EQ(mgr.entries().size(), 1u);
    EXPECT_EQ(mgr.entries()[0].active, 0);
    mgr.RaiseAlarm(1, code::Offtrack, "");  // same entry active again, same time and sound
    ASSERT_EQ(mgr.entries().size(), 1u);
    EXPECT_EQ(mgr.entries()[0].active, 1);
    EXPECT_EQ(mgr.entries()[0].raiseTime, firstTime);
    EXPECT_EQ(mgr.entries()[0].sounding, 1);

    // Acknowledging a standing condition ends the sound but not the entry, because the cause still
    // exists.
    mgr.Acknowledge(1, code::Offtrack);  // active: stays acknowledged, silent
    ASSERT_EQ(mgr.entries().size(), 1u);
    EXPECT_EQ(mgr.entries()[0].acknowledged, 1);
    EXPECT_EQ(mgr.entries()[0].sounding, 0);
    mgr.RaiseAlarm(1, code::Offtrack, "");  // acknowledgement survives a re-raise
    EXPECT_EQ(mgr.entries()[0].acknowledged, 1);

    mgr.ClearAlarm(1, code::Offtrack);  // acknowledged: removed
    EXPECT_TRUE(mgr.entries().empty());
    tick();
    // The old entry is gone, so this raise builds a new one, with a later time, sounding and
    // unacknowledged.
    mgr.RaiseAlarm(1, code::Offtrack, "");
    ASSERT_EQ(mgr.entries().size(), 1u);
    EXPECT_GT(mgr.entries()[0].raiseTime, firstTime);
    EXPECT_EQ(mgr.entries()[0].sounding, 1);

    const int before = notifications;
    mgr.ClearAlarm(7, code::Cpa);  // not listed: no notification
    mgr.Acknowledge(7, code::Cpa);
    EXPECT_EQ(notifications, before);
}

TEST_F(Fixture, EventsLeaveOnAcknowledge)
{
    // Raising the same source and code twice gives one entry, for events as for conditions. One
    // acknowledgement then removes it without any clear.
    mgr.RaiseAlarm(4, code::WpAlarm, "");
    mgr.RaiseAlarm(4, code::WpAlarm, "");
    ASSERT_EQ(mgr.entries().size(), 1u);
    mgr.Acknowledge(4, code::WpAlarm);
    EXPECT_TRUE(mgr.entries().empty());
}

TEST_F(Fixture, FullListKeepsUnacknowledgedAlarms)
{
    // One unacknowledged alarm, then 99 unacknowledged sounding alarms with other sources.
    mgr.RaiseAlarm(0, code::Cpa, "oldest");
    // A tick before each raise gives distinct times, so "oldest" names exactly one entry. Together
    // with source 0 the loop fills the list to 100, the size from which a raise looks for
    // something to evict.
    for (int i = 1; i < 100; ++i) {
        tick();
        mgr.RaiseAlarm(i, code::Cpa, "");
    }
    ASSERT_EQ(mgr.entries().size(), 100u);
    // A warning cannot evict an unacknowledged alarm: the list grows instead.
    tick();
    mgr.RaiseAlarm(1, code::CpaWarning, "");
    EXPECT_EQ(mgr.entries().size(), 101u);
    EXPECT_EQ(mgr.entries().front().text, "oldest");
    // The next raise evicts the oldest warning first.
    tick();
    // One in, one out: the count stays at 101. Nobody acknowledged the warning, so
    // IsUnacknowledged turning false shows that its entry is gone.
    mgr.RaiseAlarm(500, code::Cpa, "");
    EXPECT_EQ(mgr.entries().size(), 101u);
    EXPECT_FALSE(mgr.IsUnacknowledged(code::CpaWarning));
    // Acknowledged or inactive entries go before anything else.
    mgr.Acknowledge(50, code::Cpa);
    // Source 50 is acknowledged but still active, so it stays listed until the next raise needs
    // the room. The loop finding no acknowledged entry shows that it was the one evicted.
    tick();
    mgr.RaiseAlarm(501, code::Cpa, "");
    EXPECT_EQ(mgr.entries().size(), 101u);
    for (const auto& a : mgr.entries()) EXPECT_EQ(a.acknowledged, 0);
    EXPECT_EQ(mgr.entries().front().text, "oldest");
}

TEST_F(Fixture, UnacknowledgedEventAndClearedAlarmsSurviveAFullList)
{
    // 99 warnings and one unacknowledged lost-CPA alarm (an event, never
    // "active"), or one cleared but unacknowledged anti-grounding alarm.
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "cleared anti-grounding" : "lost CPA");
        // The manager is shared by both passes, so the list of the first must be emptied or the
        // count of 100 below would not hold.
        mgr.Reset();
        const AlarmCode kept = cleared ? code::Antigrounding : code::LostCpa;
        mgr.RaiseAlarm(1, kept, "kept");
        // Clearing leaves the entry inactive but unacknowledged, and that is the state that has to
        // outlast the eviction.
        if (cleared) mgr.ClearAlarm(1, kept);
        for (int i = 1; i < 100; ++i) {
            tick();
            mgr.RaiseAlarm(i + 10, code::CpaWarning, "");
        }
        ASSERT_EQ(mgr.entries().size(), 100u);
        tick();
        // This would be entry 101. One of the warnings makes way, though they are all newer than
        // the kept entry: age alone does not decide.
        mgr.RaiseAlarm(500, code::CpaWarning, "");
        EXPECT_EQ(mgr.entries().size(), 100u);
        EXPECT_TRUE(mgr.IsUnacknowledged(kept));
        EXPECT_EQ(mgr.entries().front().text, "kept");
    }
    // At exactly 100 entries one acknowledgement makes the room: the
    // acknowledged warning goes, every other one stays.
    mgr.Reset();
    // Sources run from 10 to 109, so source 60 lies in the middle and the oldest, source 10, must
    // still be in front after the eviction.
    for (int i = 0; i < 100; ++i) {
        tick();
        mgr.RaiseAlarm(i + 10, code::Cpa, "");
    }
    mgr.Acknowledge(60, code::Cpa);
    ASSERT_EQ(mgr.entries().size(), 100u);
    tick();
    mgr.RaiseAlarm(700, code::Cpa, "");
    EXPECT_EQ(mgr.entries().size(), 100u);
    for (const auto& a : mgr.entries()) EXPECT_NE(a.source, 60);
    EXPECT_EQ(mgr.entries().front().source, 10);
}

TEST_F(Fixture, SameTickKeepsRaiseOrder)
{
    // The clock stands still, so all 20 entries carry the same time. Ordering by time alone would
    // leave the ties open; the raise order has to settle them.
    for (int i = 0; i < 20; ++i) mgr.RaiseAlarm(i, code::Cpa, std::to_string(i));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(mgr.entries()[static_cast<std::size_t>(i)].source, i);
}

TEST_F(Fixture, BoxPriority)
{
    // With an empty list there is nothing to show and the call returns false. The lambda only
    // supplies the state it would fill.
    EXPECT_FALSE([&] {
        BoxState b;
        return mgr.GetBoxState(b);
    }());

    // Silent CPA warning, then a sounding caution: the sounding warning shows and goes first.
    mgr.RaiseAlarm(7, code::CpaWarning, "");
    tick();
    RaiseOptions loud;
    loud.sound = true;
    loud.objectId = key(1);
    mgr.RaiseAlarm(1, code::Caution, "Caution area", loud);
    auto b = box();
    EXPECT_EQ(b.text, " new CAUTION");
    EXPECT_TRUE(b.sounding);
    EXPECT_FALSE(b.alarmShown);
    // The caution at index 1 is newer than the CPA warning but sounds, so it is acknowledged
    // first. The silent warning then takes the box, and quiet stays false while it waits.
    mgr.AcknowledgeNext();
    EXPECT_FALSE(mgr.entries()[1].sounding);
    EXPECT_EQ(mgr.entries()[1].acknowledged, 1);
    b = box();
    EXPECT_EQ(b.text, "  Ship CPA");
    EXPECT_FALSE(b.sounding);
    EXPECT_FALSE(b.quiet);
}

TEST_F(Fixture, BoxShowsOlderAlarmAndDanger)
{
    mgr.RaiseAlarm(3, code::Cpa, "");
    tick();
    mgr.RaiseAlarm(1, code::Antigrounding, "");
    // Both alarms are unacknowledged and sounding, so age decides and the one raised a second
    // earlier is shown. The copy holds the shown entry, so a caller can tell which alarm the text
    // belongs to.
    const auto b = box();
    EXPECT_EQ(b.text, "  Ship CPA");
    EXPECT_TRUE(b.alarmShown);
    EXPECT_TRUE(b.danger);
    ASSERT_TRUE(b.copy.has_value());
    EXPECT_EQ(b.copy->code, code::Cpa);
}

TEST_F(Fixture, AcknowledgedAlarmsSummary)
{
    mgr.RaiseAlarm(1, code::Offtrack, "");
    tick();
    mgr.RaiseAlarm(1, code::LowSpeed, "");
    // With two acknowledged alarms standing the box shows a summary in place of either name. Once
    // one is cleared, the remaining alarm shows under its own text.
    mgr.Acknowledge(1, code::Offtrack);
    mgr.Acknowledge(1, code::LowSpeed);
    auto b = box();
    EXPECT_EQ(b.text, "   ALARMS");
    EXPECT_EQ(b.fontSize, 32);
    EXPECT_TRUE(b.alarmShown);
    EXPECT_TRUE(b.quiet);
    EXPECT_FALSE(b.sounding);
    mgr.ClearAlarm(1, code::Offtrack);
    b = box();
    EXPECT_EQ(b.text, " Low Speed");

    // Acknowledged warnings never reach the box.
    mgr.ClearAlarm(1, code::LowSpeed);
    mgr.RaiseAlarm(1, code::Network, "");
    mgr.Acknowledge(1, code::Network);
    BoxState none;
    // Filled beforehand to show that a false return leaves the caller's state untouched.
    none.text = "kept";
    EXPECT_FALSE(mgr.GetBoxState(none));
    EXPECT_EQ(none.text, "kept");
}

TEST_F(Fixture, Replay)
{
    mgr.RaiseAlarm(1, code::Offtrack, "");
    // Set twice, as switching replay on again must change nothing. Until it ends, raising and
    // acknowledging by source are ignored, which the single unacknowledged entry shows.
    mgr.SetReplay(true);
    mgr.SetReplay(true);
    mgr.RaiseAlarm(2, code::Cpa, "");
    mgr.ClearAlarm(1, code::Offtrack);
    mgr.Acknowledge(1, code::Offtrack);
    ASSERT_EQ(mgr.entries().size(), 1u);
    EXPECT_EQ(mgr.entries()[0].acknowledged, 0);
    mgr.AcknowledgeNext();  // still acts in replay
    EXPECT_EQ(mgr.entries()[0].acknowledged, 1);
    const auto b = box();
    EXPECT_EQ(b.text, "  Replay !");
    EXPECT_EQ(b.fontSize, 32);
    EXPECT_TRUE(b.quiet);
    mgr.CheckDangers(nullptr, nullptr, false);
}

TEST_F(Fixture, AcknowledgeUntilLastCopy)
{
    mgr.RaiseAlarm(1, code::Offtrack, "");
    mgr.RaiseAlarm(2, code::WpAlarm, "");
    tick();
    std::vector<TAlarm> shown;
    double copyTime = 0;
    // The copy's time becomes the limit for AcknowledgeUntil. The two raises lie a second before
    // it and the third a second after it, so the operator cannot acknowledge what the list did not
    // yet show.
    mgr.CopyAlarms(shown, &copyTime);
    EXPECT_EQ(copyTime, clock);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].code, code::WpAlarm);  // newest first (same time: later raise first)
    tick();
    mgr.RaiseAlarm(3, code::Cpa, "after the copy");
    mgr.AcknowledgeUntil();
    // The event left, the condition is acknowledged, the later alarm stands.
    ASSERT_EQ(mgr.entries().size(), 2u);
    EXPECT_EQ(mgr.entries()[0].acknowledged, 1);
    EXPECT_EQ(mgr.entries()[1].acknowledged, 0);
    std::int32_t a = 0, w = 0, u = 0;
    // The first count takes in acknowledged alarms too: off-track and CPA make 2, while only the
    // CPA alarm is still unacknowledged.
    mgr.Count(a, w, &u);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(u, 1);
}

TEST_F(Fixture, CheckDangersAntigroundingAndPossible)
{
    // Class 42 leads to the anti-grounding alarm and class 86 to the possible-danger warning. With
    // both present the alarm alone is raised; the second pass, with 86 alone, turns this round.
    std::vector<TDangerObject> dangers{danger(86, 1), danger(42, 2)};
    mgr.CheckDangers(&dangers, nullptr, false);
    EXPECT_TRUE(mgr.IsUnacknowledged(code::Antigrounding));
    EXPECT_FALSE(mgr.IsUnacknowledged(code::PossibleDanger));
    EXPECT_EQ(mgr.entries()[0].text, "Antigrounding Alarm");

    dangers = {danger(86, 1)};
    mgr.CheckDangers(&dangers, nullptr, false);
    // 257 unacknowledged: cleared to inactive but listed; 538 raised, silent by default.
    EXPECT_EQ(mgr.entries()[0].active, 0);
    ASSERT_EQ(mgr.entries().size(), 2u);
    EXPECT_EQ(mgr.entries()[1].code, code::PossibleDanger);
    EXPECT_EQ(mgr.entries()[1].sounding, 0);
    EXPECT_EQ(mgr.entries()[1].text, "Possibly dangerous objects, see danger list");

    // Non-ENC sets count only when asked for.
    mgr.Reset();
    // The same two classes as before, but from sets that are ignored by default, so a class alone
    // does not raise anything.
    dangers = {danger(42, 1, "World"), danger(86, 2, "Professional+")};
    mgr.CheckDangers(&dangers, nullptr, false);
    EXPECT_TRUE(mgr.entries().empty());
    mgr.CheckDangers(&dangers, nullptr, true);
    EXPECT_TRUE(mgr.IsUnacknowledged(code::Antigrounding));
}

TEST_F(Fixture, CheckDangersCautions)
{
    // This switch covers class 112 alone: the class 27 entry of the same pass stays silent until
    // SetCautionSound is called further down.
    mgr.SetRestrictedAreaSound(true);
    std::vector<TDangerObject> cautions{danger(112, 1), danger(27, 2)};
    TDangerObject impossible;
    impossible.ClassCode = kCheckImpossibleClass;
    cautions.push_back(impossible);
    mgr.CheckDangers(nullptr, &cautions, false);
    // The check-impossible marker raises no object caution, but the
    // operator is told that the look-ahead is not checking.
    ASSERT_EQ(mgr.entries().size(), 3u);
    EXPECT_EQ(mgr.entries()[2].text, kNotCheckingText);
    EXPECT_EQ(mgr.entries()[2].sounding, 1);
    EXPECT_EQ(mgr.entries()[2].active, 1);
    for (const auto& a : mgr.entries()) EXPECT_NE(a.text, "Unknown object");
    mgr.CheckDangers(nullptr, &cautions, false);  // still not checking: still one entry
    ASSERT_EQ(mgr.entries().size(), 3u);
    EXPECT_EQ(mgr.entries()[0].text, "Restricted area");
    EXPECT_EQ(mgr.entries()[0].sounding, 1);
    EXPECT_EQ(mgr.entries()[0].extraText, "Charts");
    EXPECT_EQ(mgr.entries()[1].text, "Caution area");
    EXPECT_EQ(mgr.entries()[1].sounding, 0);

    // The restricted area stays with its one entry; the caution area left the sector.
    cautions = {danger(112, 1)};
    const int before = notifications;
    // Two unacknowledged entries go in this pass, the caution area's and the not-checking notice,
    // so cautions do not wait for an acknowledgement as a cleared alarm does. Both removals share
    // one notification.
    mgr.CheckDangers(nullptr, &cautions, false);
    ASSERT_EQ(mgr.entries().size(), 1u);
    EXPECT_EQ(mgr.entries()[0].objectId, key(1));
    EXPECT_EQ(mgr.entries()[0].active, 1);
    EXPECT_EQ(notifications, before + 1);

    mgr.SetCautionSound(true);
    // A new key for class 27 means a new object and so a new entry, which takes the sound setting
    // now in force.
    cautions = {danger(112, 1), danger(27, 3)};
    mgr.CheckDangers(nullptr, &cautions, false);
    EXPECT_EQ(mgr.entries()[1].sounding, 1);
}
