// The spoke intake: turn detection, the sector history and its faded refill,
// the sweep queue's growth, shrink, bound and stale-turn skipping.
#include "radar/echo_store.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace radar {
namespace {

// Spokes from one maker share its single levels buffer, and the next make() refills it. Store a
// spoke before making another if its levels matter, and keep the maker alive as long as its
// spokes.
struct SpokeMaker {
    std::array<std::uint8_t, 2048> levels{};
    RadarSpoke make(int azimuth, std::uint8_t level = 100, int samples = 16)
    {
        levels.fill(level);
        RadarSpoke s;
        s.levels = levels.data();
        s.sampleCount = static_cast<std::uint16_t>(samples);
        s.rangeCells = static_cast<std::int16_t>(samples);
        s.azimuth = static_cast<std::uint16_t>(azimuth);
        s.rangeCode = 8;
        return s;
    }
};

// Empties the queue it is given, oldest entry first, so checks on the queue's size or waiting
// turns have to come before this call.
std::vector<SweepEntry> drain(SweepQueue& q)
{
    std::vector<SweepEntry> out;
    SweepEntry e;
    while (q.pop(e)) out.push_back(e);
    return out;
}

TEST(EchoStore, StoringStartsAtTheFirstWrapAndTheTurnCountsAtTheSecondLowerSpoke)
{
    EchoStore store;
    SpokeMaker m;
    for (int az : {100, 200, 300}) {
        auto s = m.make(az);
        store.storeEcho(&s);
    }
    EXPECT_EQ(store.queue().size(), 0U);  // rising azimuths before any wrap: nothing
    auto first = m.make(10);
    store.storeEcho(&first);  // lower: storing starts here
    EXPECT_TRUE(store.started());
    EXPECT_EQ(store.queue().size(), 1U);
    // The jump from 20 to 8000 adds just one entry: nothing was stored earlier for the sectors
    // between, so there is nothing to refill.
    for (int az : {20, 8000}) {
        auto s = m.make(az);
        store.storeEcho(&s);
    }
    auto wrap1 = m.make(5);
    store.storeEcho(&wrap1);  // held, not stored yet
    EXPECT_EQ(store.queue().size(), 3U);
    EXPECT_EQ(store.turnNumber(), 0);
    auto wrap2 = m.make(9);  // second lower spoke: the wrap
    store.storeEcho(&wrap2);
    EXPECT_EQ(store.turnNumber(), 1);
    EXPECT_EQ(store.queue().turnsQueued(), 1U);
    // The spoke at 5 arrived while turnNumber() was still 0, but it is stored as turn 1 because
    // the spoke at 9 confirmed the wrap.
    const auto entries = drain(store.queue());
    ASSERT_EQ(entries.size(), 5U);
    EXPECT_EQ(entries[3].azimuth, 5);  // the held spoke, now in turn 1
    EXPECT_EQ(entries[3].turn, 1);
    EXPECT_EQ(entries[4].azimuth, 9);
    EXPECT_EQ(entries[0].turn, 0);
}

TEST(EchoStore, DropsBadSpokesAndCutsLongOnes)
{
    EchoStore store;
    SpokeMaker m;
    store.storeEcho(nullptr);
    auto bad = m.make(8192);
    store.storeEcho(&bad);
    auto noLevels = m.make(10);
    noLevels.levels = nullptr;
    store.storeEcho(&noLevels);
    // Had both been taken, 10 after 8192 would be a fall in azimuth and would have started the
    // storing.
    EXPECT_FALSE(store.started());
    // 500 comes before any wrap and is not stored; it is there so that 100 is lower and starts the
    // storing. The first entry popped is therefore b, cut from 2000 samples. Making b also sets
    // a's levels to 7, which does not matter here.
    auto a = m.make(500);
    auto b = m.make(100, 7, 2000);
    store.storeEcho(&a);
    store.storeEcho(&b);
    SweepEntry e;
    ASSERT_TRUE(store.queue().pop(e));
    EXPECT_EQ(e.sampleCount, kMaxSamples);
    EXPECT_EQ(e.levels[kMaxSamples - 1], 7);
    EXPECT_EQ(store.spokesCut(), 1U);
}

// Runs turns of spokes every `step` azimuth units, leaving out a range in
// the last turn, and returns the refilled entries of the last turn.
TEST(EchoStore, SkippedSectorsAreRefilledFadedByAge)
{
    struct Case {
        int turnsSinceSeen;
        int expectedLevel;  // -1: not refilled
    };
    // The fade is 10 x age squared, taken from level 100: age 1 gives 100 - 10 = 90, age 2 gives
    // 100 - 40 = 60, and age 5 gives a fade of 250, held at 0. At age 6 the fade is 360, beyond
    // any 8-bit level, so no entry is made.
    const Case cases[] = {{1, 90}, {2, 60}, {5, 0}, {6, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turnsSinceSeen);
        EchoStore store;
        SpokeMaker m;
        // Gives the first azimuth 0 a higher predecessor, so that storing starts there and turn 0
        // is recorded whole.
        auto startUp = m.make(8000);
        store.storeEcho(&startUp);
        // Turn 0: full sweep with level 100 in every sector.
        auto feedTurn = [&](bool skipMiddle, std::uint8_t level) {
            for (int az = 0; az < kAzimuthSteps; az += 8) {
                // Both bounds are exclusive: 2000 and 3000 are still fed, so any entry strictly
                // between them must be a refill.
                if (skipMiddle && az > 2000 && az < 3000) continue;
                auto s = m.make(az, level);
                store.storeEcho(&s);
            }
        };
        feedTurn(false, 100);
        // Runs no times for age 1 and once for age 2, as the turn fed below adds the last step.
        // The refills made in these turns must not count as sightings, or the age would never pass
        // 1.
        for (int t = 1; t < c.turnsSinceSeen; ++t) feedTurn(true, 100);
        // Empties the queue but keeps the sector history, so that the entries drained below come
        // from the last turn alone.
        store.queue().clear();
        feedTurn(true, 100);
        // The sectors between 2000 and 3000 were seen turnsSinceSeen turns ago.
        const auto entries = drain(store.queue());
        int refilled = 0;
        for (const auto& e : entries) {
            if (e.azimuth > 2000 && e.azimuth < 3000) {
                ++refilled;
                EXPECT_EQ(e.levels[0], c.expectedLevel);
            }
        }
        if (c.expectedLevel < 0) {
            EXPECT_EQ(refilled, 0);
        } else {
            EXPECT_GT(refilled, 0);
        }
    }
}

TEST(EchoStore, AGapOfThirtyRefillsNothing)
{
    // The limit lies between these two azimuths: at 29 the new spoke is the one entry queued, at
    // 30 refilled entries join it.
    for (int jump : {29, 30}) {
        EchoStore store;
        SpokeMaker m;
        auto startUp = m.make(8000);
        store.storeEcho(&startUp);
        // This full turn gives the sectors a history; without it neither jump could refill
        // anything and the two cases would look alike.
        for (int az = 0; az < kAzimuthSteps; az += 4) {
            auto s = m.make(az);
            store.storeEcho(&s);
        }
        auto a = m.make(0);
        store.storeEcho(&a);
        auto b = m.make(4);
        store.storeEcho(&b);  // the wrap
        store.queue().clear();
        auto c = m.make(jump);  // 0 (the held spoke) was stored last
        store.storeEcho(&c);
        const auto entries = drain(store.queue());
        if (jump == 29) {
            EXPECT_EQ(entries.size(), 1U);
        } else {
            EXPECT_GT(entries.size(), 1U);
        }
    }
}

TEST(EchoStore, FadeIsComputedWithoutOverflowForOldSectors)
{
    EXPECT_EQ(EchoStore::fadeForAge(0), 0);
    EXPECT_EQ(EchoStore::fadeForAge(5), 250);
    // 10 x 6 x 6 = 360. From 255 up nothing is left of even the strongest echo, so the exact value
    // is not fixed.
    EXPECT_GE(EchoStore::fadeForAge(6), 255);
    EXPECT_GE(EchoStore::fadeForAge(70000), 255);  // 10 x 70000^2 overflows 32 bits
    // Squaring alone would turn -3 into a fade of 90 and pass for a recent sector, so a negative
    // age needs its own handling.
    EXPECT_GE(EchoStore::fadeForAge(-3), 255);
}

TEST(EchoStore, TwoWaitingTurnsDropTheOlderAndCountIt)
{
    EchoStore store;
    SpokeMaker m;
    int wakes = 0;
    store.setTurnHandler([&] { ++wakes; });
    auto startUp = m.make(8000);
    store.storeEcho(&startUp);
    // The spoke at 64 confirms each wrap, so a turn completes during the next one. Levels 10, 11
    // and 12 mark the three turns; the two spokes of level 99 complete the third. The second and
    // third completions each drop the turn still waiting, hence 3 wakes and 2 skipped.
    for (int turn = 0; turn < 3; ++turn) {
        for (int az = 0; az < kAzimuthSteps; az += 64) {
            auto s = m.make(az, static_cast<std::uint8_t>(10 + turn));
            store.storeEcho(&s);
        }
    }
    auto a = m.make(0, 99);
    store.storeEcho(&a);
    auto b = m.make(64, 99);
    store.storeEcho(&b);
    EXPECT_EQ(wakes, 3);
    EXPECT_EQ(store.queue().turnsQueued(), 1U);
    EXPECT_EQ(store.skippedTurns(), 2);
    std::vector<SweepEntry> turn;
    ASSERT_TRUE(store.queue().popTurn(turn));
    EXPECT_EQ(turn.front().levels[0], 12);  // the newest complete turn
    EXPECT_EQ(store.queue().turnsQueued(), 0U);
}

TEST(EchoStore, ClearForgetsEverythingAndStartsAgainAtTheNextWrap)
{
    EchoStore store;
    SpokeMaker m;
    auto startUp = m.make(8000);
    store.storeEcho(&startUp);
    for (int az = 0; az < kAzimuthSteps; az += 16) {
        auto s = m.make(az);
        store.storeEcho(&s);
    }
    auto held = m.make(3);
    store.storeEcho(&held);  // held
    auto w = m.make(4);
    store.storeEcho(&w);
    EXPECT_EQ(store.queue().turnsQueued(), 1U);
    // Unlike queue().clear(), this also forgets the sector history and the started state.
    store.clearEchoes();
    EXPECT_EQ(store.queue().turnsQueued(), 0U);
    EXPECT_EQ(store.queue().size(), 0U);
    EXPECT_FALSE(store.started());
    // After the clear: rising spokes store nothing; a large jump refills no
    // sector, since every sector is "never seen" again.
    auto r = m.make(5000);
    store.storeEcho(&r);
    EXPECT_EQ(store.queue().size(), 0U);
    auto low = m.make(10);
    store.storeEcho(&low);
    auto far = m.make(4000);
    store.storeEcho(&far);
    EXPECT_EQ(store.queue().size(), 2U);
}

TEST(SweepQueue, GrowsWithoutLosingOrderAndShrinksWhenEmpty)
{
    // 5000 entries do not fit in 4096 but do in 8192, which is under the bound of 16384, so growth
    // alone must make room and nothing may be dropped.
    SweepQueue q(4096, 1024, 16384);
    SweepEntry e;
    for (int i = 0; i < 5000; ++i) {
        e.azimuth = static_cast<std::uint16_t>(i % 8192);
        e.levels[0] = static_cast<std::uint8_t>(i);
        q.push(e);
    }
    EXPECT_EQ(q.capacity(), 8192U);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(q.pop(e));
        ASSERT_EQ(e.azimuth, i);
    }
    EXPECT_FALSE(q.pop(e));
    // Emptying the queue takes it down to 1024, below the 4096 it had outgrown.
    EXPECT_EQ(q.capacity(), 1024U);
}

TEST(SweepQueue, AtItsBoundDropsTheOldestAndCountsTheLostTurn)
{
    SweepQueue q(8, 8, 16);
    SweepEntry e;
    for (int i = 0; i < 20; ++i) {
        e.turn = i < 6 ? 0 : 1;
        e.azimuth = static_cast<std::uint16_t>(i);
        q.push(e);
        // Entries 0 to 5 form turn 0, marked complete after its last entry is in; turn 1 stays
        // unfinished.
        if (i == 5) q.turnCompleted();
    }
    EXPECT_EQ(q.capacity(), 16U);
    // A capacity of 16 holds at most 15 entries, so 20 pushes drop entries 0 to 4.
    EXPECT_EQ(q.size(), 15U);
    EXPECT_EQ(q.droppedEntries(), 5U);
    // Entry 5 is still queued, so turn 0 has lost its start but does not count as lost until its
    // last entry goes.
    EXPECT_EQ(q.droppedTurns(), 0U);
    EXPECT_EQ(q.turnsQueued(), 1U);
    e.turn = 1;
    q.push(e);  // drops entry 5, the last of turn 0
    EXPECT_EQ(q.turnsQueued(), 0U);
    EXPECT_EQ(q.droppedTurns(), 1U);
}

}  // namespace
}  // namespace radar
