/*
 * Follows serial bytes on their way through the relay: type lookup, assembly into sentences,
 * conversion of "A" records into $PQVRA sentences, and the choice of a monitor line, with the
 * window caption checked last. The assembler tests go through Feed, which holds one assembler and
 * one error word, so successive feed() calls act as successive reads of one stream. Recorder
 * collects what the assembler reports. The converter tests need neither, as they pass a whole
 * record at once.
 */
#include "relay/monitor_lines.h"

#include <utility>

#include "relay/record_conversion.h"
#include "relay/relay_settings.h"
#include "relay/sentence_assembler.h"
#include "relay/sentence_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace relay;

namespace {

// Copies each text into a string, because a string_view does not own its characters and the tests
// look at them after the call.
struct Recorder : SentenceSink {
    struct Item {
        std::string text;
        bool passed;
    };
    std::vector<Item> ended;
    std::vector<uint32_t> dropped;
    void sentenceEnded(std::string_view text, bool passed) override { ended.push_back({std::string(text), passed}); }
    void sentenceDropped(uint32_t word) override { dropped.push_back(word); }
};

// One port's input with its state kept between calls. The error word is handed over by reference:
// the assembler sets it to zero once it has reported it, so a test sets it just before the read it
// belongs to.
struct Feed {
    RelaySettings settings;
    SentenceAssembler assembler;
    Recorder sink;
    int port = 0;
    bool conversion = false;
    uint32_t error = 0;
    // Returns how many sentences ended in this read, whether they passed the filter or not; a
    // dropped one is not counted.
    int feed(const std::string& bytes)
    {
        return assembler.assemble(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error, conversion,
                                  settings, port, sink);
    }
};

}  // namespace

// Types count from 1 to kSentenceTypeCount, and 0 means "no type", which has an empty name. The
// key is "$" with three letters, so "!GGA" finds nothing although GGA is in the table.
TEST(SentenceFilter, TypeTableAndKeys)
{
    EXPECT_EQ(sentenceTypeIndex("$DBT"), 1);
    EXPECT_EQ(sentenceTypeIndex("$GGA"), 4);
    EXPECT_EQ(sentenceTypeIndex("$WPL"), 19);
    EXPECT_EQ(sentenceTypeIndex("!VDM"), 0);
    EXPECT_EQ(sentenceTypeIndex("$ZDA"), 0);
    EXPECT_EQ(sentenceTypeIndex("!GGA"), 0);
    EXPECT_EQ(sentenceTypeName(4), "GGA");
    EXPECT_EQ(sentenceTypeName(0), "");
    // Both ends of the table and one past it.
    EXPECT_EQ(sentenceTypeName(1), "DBT");
    EXPECT_EQ(sentenceTypeName(kSentenceTypeCount), "WPL");
    EXPECT_EQ(sentenceTypeName(kSentenceTypeCount + 1), "");
    // Name and index must undo each other for the whole table, or a filter flag would act on
    // another type than the one named.
    for (int i = 1; i <= kSentenceTypeCount; ++i) {
        const std::string key = "$" + sentenceTypeName(i);
        EXPECT_EQ(sentenceTypeIndex(key.c_str()), i) << key;
    }
}

// Only one text is given even when several flags are set; the flag later in the order wins,
// whatever its place in the expression.
TEST(SentenceFilter, ErrorTextShowsTheLastFlagInOrder)
{
    EXPECT_EQ(commErrorText(kCommFrame), " Frame Error!");
    EXPECT_EQ(commErrorText(kCommBreak | kCommFrame), " Frame Error!");
    EXPECT_EQ(commErrorText(kCommFrame | kCommParity), " Parity Error!");
    EXPECT_EQ(commErrorText(kCommRxOverrun | kCommOverrun), " Rxoverrun Error!");
    EXPECT_EQ(commErrorText(kCommTxFull | kCommBreak), " Txfull Error!");
    EXPECT_EQ(commErrorText(kCommIo | kCommMode), " Mode Error!");
    // Every flag alone.
    const std::pair<std::uint32_t, const char*> alone[] = {
        {kCommBreak, " Break Error!"},   {kCommFrame, " Frame Error!"},     {kCommIo, " I/O Error!"},
        {kCommMode, " Mode Error!"},     {kCommOverrun, " Overrun Error!"}, {kCommRxOverrun, " Rxoverrun Error!"},
        {kCommParity, " Parity Error!"}, {kCommTxFull, " Txfull Error!"},
    };
    for (const auto& [flag, text] : alone) EXPECT_EQ(commErrorText(flag), text) << flag;
}

// The type comes from characters four to six, so GPGGA and GNGGA share flag 4. A sentence without
// a known type can pass only by flag 0, "All". Each case runs with that flag off and on.
TEST(SentenceAssembler, FiltersByTypeFlagAndAll)
{
    struct Case {
        const char* sentence;
        int flag;  // flag switched on (-1 none)
        bool passes;
    } cases[] = {
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", 4, true},
        {"$GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", 4, true},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", 11, false},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", -1, false},
        {"!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0*24", 4, false},
        {"$GPZDA,201530.00,04,07,2002,00,00*60", 4, false},
        {"$SDDBT,7.7,f,2.3,M,1.3,F*05", 1, true},
        {"$GP\x01", 4, false},  // ends before its sixth character: no type
    };
    for (const Case& c : cases) {
        for (bool all : {false, true}) {
            Feed f;
            f.port = 5;
            if (c.flag >= 0) f.settings.setFilter(5, c.flag, true);
            f.settings.setFilter(5, 0, all);
            // A sentence that is filtered out still ends and still reaches the sink; only its
            // passed mark differs.
            EXPECT_EQ(f.feed(std::string(c.sentence) + "\r\n"), 1) << c.sentence;
            ASSERT_EQ(f.sink.ended.size(), 1u) << c.sentence;
            EXPECT_EQ(f.sink.ended[0].text, c.sentence);
            EXPECT_EQ(f.sink.ended[0].passed, c.passes || all) << c.sentence << " all=" << all;
        }
    }
}

// "$X" ends before any type letters. Were the type of the GGA sentence kept, flag 4 would let "$X"
// pass as well.
TEST(SentenceAssembler, ShortSentenceDoesNotInheritThePreviousType)
{
    Feed f;
    f.settings.setFilter(0, 4, true);
    f.feed("$GPGGA,1*00\r\n$X\r\n");
    ASSERT_EQ(f.sink.ended.size(), 2u);
    EXPECT_TRUE(f.sink.ended[0].passed);
    EXPECT_FALSE(f.sink.ended[1].passed);
}

// The sentence ends at the CR, so the LF arriving with the next read adds nothing. Bytes before a
// "$" or "!" are skipped, and the empty line at the end makes no sentence of its own.
TEST(SentenceAssembler, FramingAcrossReadsAndSkippedBytes)
{
    Feed f;
    f.settings.setFilter(0, 0, true);
    EXPECT_EQ(f.feed("garbage\n$GPGLL,51"), 0);
    EXPECT_TRUE(f.assembler.inSentence());
    EXPECT_EQ(f.feed("19.8,N$in,\r"), 1);
    EXPECT_EQ(f.feed("\nxx!AIVDO,1\r\n\r\n"), 1);
    ASSERT_EQ(f.sink.ended.size(), 2u);
    EXPECT_EQ(f.sink.ended[0].text, "$GPGLL,5119.8,N$in,");  // "$" inside does not restart
    EXPECT_EQ(f.sink.ended[1].text, "!AIVDO,1");
    EXPECT_EQ(f.feed(""), 0);
}

// The limit holds over the whole sentence and not per read: 250 characters come first, then 350
// more. The overlong sentence is still delivered, cut to 500.
TEST(SentenceAssembler, LongSentenceKeepsItsFirst500Characters)
{
    Feed f;
    f.settings.setFilter(0, 0, true);
    std::string s = "$GPTXT,";
    while (s.size() < 600) s += static_cast<char>('a' + s.size() % 26);
    f.feed(s.substr(0, 250));
    f.feed(s.substr(250) + "\r\n");
    ASSERT_EQ(f.sink.ended.size(), 1u);
    EXPECT_EQ(f.sink.ended[0].text, s.substr(0, 500));
}

// The error belongs to the read that follows it. "3,x" is thrown away with the open sentence, the
// sink is told once, and the next "$" in the same read starts a good sentence.
TEST(SentenceAssembler, CommErrorDropsTheSentenceInProgress)
{
    Feed f;
    f.settings.setFilter(0, 0, true);
    f.feed("$GPGGA,12");
    f.error = kCommFrame;
    EXPECT_EQ(f.feed("3,x\r\n$GPGLL,1\r\n"), 1);
    EXPECT_EQ(f.error, 0u);
    ASSERT_EQ(f.sink.dropped.size(), 1u);
    EXPECT_EQ(f.sink.dropped[0], kCommFrame);
    ASSERT_EQ(f.sink.ended.size(), 1u);
    EXPECT_EQ(f.sink.ended[0].text, "$GPGLL,1");

    // Without a sentence in progress or starting, the error is not reported.
    f.error = kCommBreak;
    // No start character is among these bytes, so the error word keeps its value.
    f.feed("\n\nnoise");
    EXPECT_EQ(f.sink.dropped.size(), 1u);
    EXPECT_EQ(f.error, kCommBreak);
}

// Valid ports are 0 to 23; these are the two values just outside.
TEST(SentenceAssembler, OutOfRangePortAssemblesNothing)
{
    Feed f;
    f.port = 24;
    EXPECT_EQ(f.feed("$GPGGA,1\r\n"), 0);
    f.port = -1;
    EXPECT_EQ(f.feed("$GPGGA,1\r\n"), 0);
    EXPECT_TRUE(f.sink.ended.empty());
}

// An "A" starts a record only after an LF or before a "#". Both neighbours may lie in another
// read, so the assembler must remember an undecided "A" between calls.
TEST(SentenceAssembler, ConversionPortStartsRecordsAtA)
{
    Feed f;
    f.conversion = true;
    f.settings.setFilter(0, 0, true);
    f.feed("$GPGGA,1\r\nxA#1#2\r\n");  // "$" starts nothing; "A#" does
    f.feed("A@d\r\nBA,no\r\n");        // "A" after LF starts, "BA," does not
    f.feed("zzA");                     // "A" at the end of a read ...
    f.feed("#9\r\nzA");                // ... starts when "#" follows
    f.feed("x\r\n");                   // no "#" after it, no LF before it
    ASSERT_EQ(f.sink.ended.size(), 3u);
    EXPECT_EQ(f.sink.ended[0].text, "A#1#2");
    EXPECT_EQ(f.sink.ended[1].text, "A@d");
    EXPECT_EQ(f.sink.ended[2].text, "A#9");
}

namespace {

// Uses a fresh converter for each record, and also checks that the returned count matches the
// number of sentences handed to the callback.
std::vector<std::string> convert(const std::string& record)
{
    RecordConverter c;
    std::vector<std::string> out;
    const int n = c.convert(record, [&](std::string_view s) { out.emplace_back(s); });
    EXPECT_EQ(n, static_cast<int>(out.size()));
    return out;
}

// Puts the separator before each field: sep '#', stem "a", from 1, count 3 gives "#a1#a2#a3".
std::string fields(char sep, const std::string& stem, int from, int count)
{
    std::string s;
    for (int i = from; i < from + count; ++i) s += sep + stem + std::to_string(i);
    return s;
}

}  // namespace

// An A sentence takes 8 fields and a D sentence 16, so 16 "#" fields make two and 32 "@" fields
// make two more. The "@" before "*" closes the last field.
TEST(RecordConversion, TwoAGroupsThenDGroups)
{
    const std::string record =
        "A" + fields('#', "a", 1, 16) + fields('@', "d", 1, 16) + fields('@', "e", 1, 16) + "@*5A";
    const auto out = convert(record);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "$PQVRA,3,A" + fields(',', "a", 1, 8));
    EXPECT_EQ(out[1], "$PQVRA,4,A" + fields(',', "a", 9, 8));
    EXPECT_EQ(out[2], "$PQVRA,1,D" + fields(',', "d", 1, 16));
    EXPECT_EQ(out[3], "$PQVRA,2,D" + fields(',', "e", 1, 16));
}

TEST(RecordConversion, ShortGroupIsPaddedAndTwoDigitStepsKeepTheirLetter)
{
    const auto shortGroup = convert("A#x#y@");
    ASSERT_EQ(shortGroup.size(), 1u);
    EXPECT_EQ(shortGroup[0], "$PQVRA,3,A,x,y,,,,,,");

    // 48 fields make 48 / 8 = 6 sentences. The fifth begins at field 33, after 4 x 8 = 32, and is
    // numbered 9.
    const auto six = convert("A" + fields('#', "f", 1, 48) + "@");
    ASSERT_EQ(six.size(), 6u);
    EXPECT_EQ(six[4], "$PQVRA,9,A" + fields(',', "f", 33, 8));
    EXPECT_EQ(six[5], "$PQVRA,10,A" + fields(',', "f", 41, 8));
}

TEST(RecordConversion, EndsAndSeparatorsStopSteps)
{
    // Only D groups.
    const auto onlyD = convert("A" + fields('@', "d", 1, 17));
    // The "@" of field 17 closes field 16 and so completes the group; field 17 itself yields
    // nothing.
    ASSERT_EQ(onlyD.size(), 1u);
    EXPECT_EQ(onlyD[0], "$PQVRA,1,D" + fields(',', "d", 1, 16));
    // "*" or the end of the record ends every later step.
    EXPECT_TRUE(convert("A#1#2*hh").empty());
    // The same two-field shape does come out, padded, when an "@" closes it, as in "A#x#y@".
    EXPECT_TRUE(convert("A#1#2").empty());
    EXPECT_TRUE(convert("A").empty());
    EXPECT_TRUE(convert("").empty());
    // A hash sign inside the D groups ends them.
    EXPECT_TRUE(convert("A@1@2#3" + fields('@', "x", 1, 20)).empty());
}

// The long field and 2 to 8 fill the first group of eight. Dropping it still uses up number 3, so
// b1 and b2 come out as number 4.
TEST(RecordConversion, OversizedGroupIsDroppedAndTheRestGoesOn)
{
    const std::string big(250, 'Z');
    const auto out = convert("A#" + big + "#2#3#4#5#6#7#8#b1#b2@");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "$PQVRA,4,A,b1,b2,,,,,,");
    // A record of any size stays inside the bound.
    const auto many = convert("A" + fields('#', std::string(150, 'q'), 1, 100) + "@");
    // Each full group here holds over 8 x 150 = 1200 characters, and the four fields left over
    // hold more than 600, so nothing fits.
    EXPECT_TRUE(many.empty());
    for (const auto& s : convert("A" + fields('#', "v", 1, 40) + "@"))
        EXPECT_LE(s.size(), static_cast<size_t>(RecordConverter::kMaxText));
}

TEST(MonitorLines, EachTypeKeepsItsLineAndLine15TakesTheRest)
{
    MonitorLines m;
    EXPECT_EQ(m.show("$GPGGA,1", MonitorColour::Passed), 0);
    EXPECT_EQ(m.show("$GPGLL,1", MonitorColour::NotPassed), 1);
    EXPECT_EQ(m.show("$GPGGA,2", MonitorColour::Passed), 0);
    EXPECT_EQ(m.line(0).text, "$GPGGA,2");
    for (int i = 2; i < 14; ++i) EXPECT_EQ(m.show("$GPX" + std::to_string(10 + i) + ",", MonitorColour::Passed), i);
    EXPECT_EQ(m.show("$GPZDA,1", MonitorColour::Passed), 14);
    EXPECT_EQ(m.show("$GPRMC,1", MonitorColour::Error), 14);
    EXPECT_EQ(m.line(14).text, "$GPRMC,1");
    EXPECT_EQ(m.line(14).colour, MonitorColour::Error);
    EXPECT_EQ(m.show("$GPGLL,2", MonitorColour::Passed), 1);
    m.clear();
    EXPECT_EQ(m.show("$GPRMC,1", MonitorColour::Passed), 0);
    EXPECT_TRUE(m.line(1).key.empty());
}

#include "relay/host_caption.h"

// Addresses are joined on in list order without a separator. The first one of the ship network is
// still added and ends the list, so reversing the two leaves only one.
TEST(HostCaption, AddressesFollowTheCaptionUpToTheShipNetwork)
{
    const QString base = kWindowCaption;
    EXPECT_EQ(captionWithAddresses(base, {}), base);
    EXPECT_EQ(captionWithAddresses(base, {"10.0.0.5", "172.31.3.7"}), base + "10.0.0.5172.31.3.7");
    EXPECT_EQ(captionWithAddresses(base, {"172.31.3.7", "10.0.0.5"}), base + "172.31.3.7");
}
