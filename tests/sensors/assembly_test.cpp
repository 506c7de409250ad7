// Sentence assembly: normalisation, checksum, recognition, length limit,
// the autopilot-port rule, replay and the alarm and monitor ports.

#include <gtest/gtest.h>

#include <cstring>

#include "support/sensor_fixture.h"

namespace sensors::test {
namespace {

// Records the channel's text each time a handler is called.
std::vector<std::string> g_seen;
std::uint32_t recordText(NmeaContext& ctx, int channel)
{
    const auto& a = ctx.assembly[std::size_t(channel)];
    g_seen.push_back(std::to_string(a.sentenceId) + "|" + std::to_string(a.talkerId) + "|" + a.text);
    return 0;
}

class Assembly : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is global because a handler receives only the context and the channel, so it
        // must be emptied between tests.
        g_seen.clear();
        // Recording handlers take the place of the real ones for every id from 1 up, so these
        // tests see assembly alone and not its effect on the own ship.
        for (int id = 1; id < kSentenceIds; ++id) rig.ctx.setHandler(id, recordText);
    }
    SensorRig rig;
};

TEST_F(Assembly, ChecksumDecidesAndFieldsAreNormalised)
{
    // The characters between '$' and '*' XOR to 2B, so only the second line is wrong. In the
    // expected texts 6 is the HDT entry and 12 the HE talker.
    rig.feed(0, "$HEHDT,123.4,T*2B\r\n");
    rig.feed(0, "$HEHDT,123.4,T*2C\r\n");
    rig.feed(0, "$HEHDT,123.4,T*2b\r\n");  // lower-case digits read the same
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], "6|12|$HEHDT 123.4 T*2B");
    EXPECT_EQ(g_seen[1], "6|12|$HEHDT 123.4 T*2b");
}

TEST_F(Assembly, EmptyFieldsReadZeroExceptBeforeTheStar)
{
    rig.sentence(0, "$GPGGA,,,,,");
    ASSERT_EQ(g_seen.size(), 1u);
    // Five commas give four zeros: each comma that follows another inserts one, and the last
    // field, next to the star, stays bare. The body is 11 characters long, so substr(11) leaves
    // just the star and its digits.
    EXPECT_EQ(g_seen[0], "1|1|" + std::string("$GPGGA 0 0 0 0 ") + WithChecksum("$GPGGA,,,,,").substr(11));
    g_seen.clear();
    // "GPGGA" XORs to 56, and five commas cancel down to one, 2C, which gives 7A. The sum covers
    // the bytes as received, not the inserted zeros.
    rig.feed(0, "$GPGGA,,,,,*7A\r\n");
    ASSERT_EQ(g_seen.size(), 1u);  // 7A is the right sum
    EXPECT_EQ(g_seen[0], "1|1|$GPGGA 0 0 0 0 *7A");
}

TEST_F(Assembly, BlanksBecomeUnderscoresExceptInRot)
{
    // In the ROT line the comma turns into a blank and the real blank is kept, hence two blanks
    // before -1.5.
    rig.feed(0, "$GPZDA,a b\r\n$HEROT, -1.5,A\r\n");
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], "14|1|$GPZDA a_b");
    EXPECT_EQ(g_seen[1], "16|12|$HEROT  -1.5 A");
}

TEST_F(Assembly, SentenceWithoutStarIsUnchecked)
{
    rig.feed(0, "$GPDPT,3.5,0.0\r\n");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "8|1|$GPDPT 3.5 0.0");
}

TEST_F(Assembly, BrokenChecksumDigitsDropTheSentence)
{
    // Nothing follows the first star, 'G' is no hex digit, and the blank after the third is stored
    // as an underscore. A star without a readable sum is refused, unlike a sentence with no star.
    rig.feed(0, "$GPDPT,3.5,0.0*\r\n$GPDPT,3.5,0.0*G1\r\n$GPDPT,3.5,0.0* \r\n");
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(Assembly, TalkerAndSentenceTables)
{
    struct Case {
        const char* head;
        int talker;
        int id;
    };
    // The rows cover sentence ids 1 to 25 and talkers 1 to 20. "$AIABK" has talker 99 because AI
    // is listed only with '!', and the last three heads fail on a wrong start character or an
    // unknown name. Rows with id 0 do not check the talker.
    const Case cases[] = {
        {"$GPGGA", 1, 1},   {"$LCGLL", 2, 2},   {"$ECVTG", 3, 3},   {"$EIRMC", 4, 4},   {"$GLTTM", 5, 5},
        {"$GNHDT", 6, 6},   {"$INGNS", 7, 7},   {"$IIDPT", 8, 8},   {"$SNDBT", 9, 9},   {"!AIVDM", 10, 22},
        {"$HCMTW", 11, 10}, {"$HERSD", 12, 11}, {"$HNOSD", 13, 12}, {"$RAVHW", 14, 13}, {"$SDZDA", 15, 14},
        {"$VDMWV", 16, 15}, {"$VMROT", 17, 16}, {"$VWWPL", 18, 17}, {"$WIRTE", 19, 18}, {"$TIVBW", 20, 19},
        {"$XXALR", 99, 20}, {"$AIABK", 99, 21}, {"!AIVDO", 10, 23}, {"$GPDTM", 1, 24},  {"$IIRSA", 8, 25},
        {"$AIVDM", 99, 0},  {"!GPGGA", 99, 0},  {"$GPXYZ", 1, 0},
    };
    for (const auto& c : cases) {
        g_seen.clear();
        // Channel 3 has no autopilot slot here, so the ordinary port rules apply.
        rig.feed(3, std::string(c.head) + ",1\r\n");
        if (c.id == 0) {
            EXPECT_TRUE(g_seen.empty()) << c.head;
            continue;
        }
        ASSERT_EQ(g_seen.size(), 1u) << c.head;
        EXPECT_EQ(g_seen[0], std::to_string(c.id) + "|" + std::to_string(c.talker) + "|" + c.head + " 1") << c.head;
    }
}

TEST_F(Assembly, ProprietaryHeadsAndTheAutopilotPort)
{
    rig.slot(SlotAutopilot, 5);  // COM5 = channel 4
    // $PXYZA is unknown and $POBLN belongs to the other ports, so four of the six remain. $IICTS
    // reports talker 8 because II is a listed talker; the $PA heads give 99.
    rig.feed(4, "$PANZS,TA,1\r\n$PXYZA,1,2\r\n$POBLN,1\r\n$PADRT,1\r\n$IICTS,2\r\n$PANZR,SA\r\n");
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[0], "99|99|$PANZS TA 1");
    EXPECT_EQ(g_seen[1], "98|99|$PADRT 1");
    EXPECT_EQ(g_seen[2], "97|8|$IICTS 2");
    EXPECT_EQ(g_seen[3], "96|99|$PANZR SA");
    // An unknown head on the autopilot port is dropped at once: the rest of
    // it is outside any sentence.
    EXPECT_FALSE(rig.ctx.assembly[4].inSentence);

    g_seen.clear();
    // The same rule the other way round: $PANZS is refused on an ordinary port, while $PRTNS,
    // $POBLN and $POLOP are taken.
    rig.feed(0, "$PANZS,TA\r\n$PRTNS,1\r\n$POBLN,2\r\n$POLOP,3\r\n$DNCN,4\r\n$PXYZA,1\r\n");
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[0], "94|99|$PRTNS 1");
    EXPECT_EQ(g_seen[1], "93|99|$POBLN 2");
    EXPECT_EQ(g_seen[2], "92|99|$POLOP 3");
    EXPECT_EQ(g_seen[3], "95|99|$DNCN 4");
}

TEST_F(Assembly, OverlongSentenceIsDroppedAndAssemblyResumes)
{
    // The head with its comma is 7 characters, and 7 + 152 = 159. The CR is not counted against
    // the limit.
    std::string longBody = "$GPDPT," + std::string(152, '1');  // 159 stored characters
    rig.feed(0, longBody + "\r\n");
    ASSERT_EQ(g_seen.size(), 1u);  // 159 characters fit
    g_seen.clear();
    std::string tooLong = "$GPDPT," + std::string(153, '1');  // reaches 160
    rig.feed(0, tooLong);
    // The drop comes with the 160th character, without waiting for a CR, so the "22" and line end
    // fed next belong to no sentence.
    EXPECT_FALSE(rig.ctx.assembly[0].inSentence);
    EXPECT_EQ(rig.ctx.assembly[0].length, 0);
    rig.feed(0, "22\r\n$GPDPT,2.0\r\n");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "8|1|$GPDPT 2.0");
    // 160 characters with their CR in one read: dropped too.
    g_seen.clear();
    rig.feed(0, tooLong + "\r\n$GPDPT,3.0\r\n");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "8|1|$GPDPT 3.0");
}

TEST_F(Assembly, DollarStartsAfreshOnlyAtTheStartOfAChunk)
{
    rig.feed(0, "$GPDPT,1.0");
    // The leading '$' discards the unfinished 1.0 sentence; without that rule the two would run
    // together as in the case below.
    rig.feed(0, "$GPDPT,2.0\r\n");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "8|1|$GPDPT 2.0");
    g_seen.clear();
    // Mid-chunk: the '$' is an ordinary character of the open sentence.
    rig.feed(0, "x$GPDPT,1.0");
    // The leading 'x' moves the '$' off the first byte, so the open sentence simply continues
    // through it.
    rig.feed(0, "x$GPDPT,2.0\r\n");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "8|1|$GPDPT 1.0x$GPDPT 2.0");
}

TEST_F(Assembly, SplitAcrossCallsMatchesOneCall)
{
    const std::string s = WithChecksum("$GPRMC,130711.00,A,5012.7908,N,00806.8796,W,0.5,3.0,010611,,A") + "\r\n";
    SensorRig other;
    std::string whole, pieces;
    rig.feed(2, s);
    ASSERT_EQ(g_seen.size(), 1u);
    whole = g_seen[0];
    g_seen.clear();
    // SetUp equips only the fixture's own rig, so the second one needs its recorders here.
    for (int id = 1; id < kSentenceIds; ++id) other.ctx.setHandler(id, recordText);
    // Single-byte calls also split the ",," pair, so the previous byte and the running sum have to
    // survive from one call to the next.
    for (char c : s) other.feed(2, std::string(1, c));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], whole);
}

TEST_F(Assembly, ReplayDiscardsButTheMonitorPortStaysAlive)
{
    rig.slot(SlotMonitor, 2);
    rig.window.replay = true;
    rig.feed(1, "$GPDPT,1.0\r\nzz");
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterMonitor], 15);
    EXPECT_GE(rig.alarms.count('C', AlarmMonitorPort), 1);
    rig.window.replay = false;
    // Moving the counter off 15 first shows that the next call sets it again.
    rig.ctx.SensorTimeout[CounterMonitor] = -1;
    rig.feed(1, "\n");  // a byte outside any sentence still counts
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterMonitor], 15);
}

TEST(SensorTable, RadarSenderChannelsMatchNoSlot)
{
    SensorRig rig;
    // Port numbers are one above channel numbers, so 16 matches channel 15. Plain subtraction
    // would turn 17 into channel 16, and slotPort must not accept such a match.
    rig.slot(SlotHeading1, 17, ChoiceHdgHdt);  // no such port: a damaged record
    rig.slot(SlotHeading2, 16, ChoiceHdgHdt);  // network input 4
    EXPECT_FALSE(rig.ctx.slotPort(SlotHeading1, kRadarChannel1));
    EXPECT_TRUE(rig.ctx.slotPort(SlotHeading2, 15));
    // This test does not use the fixture, so the real heading handler is in place and an accepted
    // sentence would change OwnHdg.
    rig.sentence(kRadarChannel1, "$HEHDT,10.0,T");
    EXPECT_EQ(rig.ctx.own.OwnHdg, 0.0f);
}

TEST_F(Assembly, ChannelOutsideRangeDoesNothing)
{
    // With a length set, the zero results come from the channel check and not from an empty chunk.
    rig.ctx.ChunkLength = 5;
    EXPECT_EQ(ParseNmeaInput(rig.ctx, 18), 0u);
    EXPECT_EQ(ParseNmeaInput(rig.ctx, -1), 0u);
}

TEST_F(Assembly, ThrowingHandlerLosesOnlyItsSentence)
{
    // This replaces the recorder for DPT only. The DBT sentence in the same feed must still
    // arrive, so the exception has to be contained per sentence and not per chunk.
    rig.ctx.setHandler(SidDPT, [](NmeaContext&, int) -> std::uint32_t { throw std::runtime_error("x"); });
    rig.feed(0, "$GPDPT,1.0\r\n$GPDBT,1.0\r\n");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "9|1|$GPDBT 1.0");
}

}  // namespace
}  // namespace sensors::test
