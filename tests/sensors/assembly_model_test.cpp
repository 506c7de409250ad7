// The optimised sentence assembly against a plain transcription of its
// byte algorithm: random streams (sentences, garbage, stray commas, stars,
// starts and carriage returns) cut into random chunks must give the same
// completed sentences, texts, talkers, sentence numbers and empty-field
// marks.  Later speed work cannot change behaviour without this failing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sensors/com_ports.h"
#include "support/sensor_fixture.h"

namespace sensors::test {
namespace {

// One completed sentence as a handler sees it.
std::string Seen(int channel, int sentenceId, int talkerId, const char* text, const std::vector<int>& empties)
{
    // Every field goes into one string, so a mismatch in any of them fails a single comparison and
    // prints readably. The text arrives as a C string on both sides, so a NUL among the random
    // bytes cuts both at the same place.
    std::string s =
        std::to_string(channel) + "|" + std::to_string(sentenceId) + "|" + std::to_string(talkerId) + "|" + text + "|";
    for (int e : empties) s += std::to_string(e) + ",";
    return s;
}

std::vector<std::string> g_fast;

std::uint32_t recordFast(NmeaContext& ctx, int channel)
{
    const SentenceAssembly& a = ctx.assembly[std::size_t(channel)];
    std::vector<int> empties;
    // Marks are gathered in rising position order, the order in which the model's empties_ list
    // grows, so the two lists compare directly.
    for (int i = 0; i < a.length; ++i)
        if (a.emptyFields.at(std::size_t(i))) empties.push_back(i);
    g_fast.push_back(Seen(channel, a.sentenceId, a.talkerId, a.text, empties));
    return 0;
}

// The byte algorithm, step by step, with the tables as texts.
class PlainAssembly {
public:
    // The port kind is fixed for the object's life, because it decides which heads are accepted
    // and whether an unknown head ends the sentence at once.
    PlainAssembly(int channel, bool autopilotPort) : channel_(channel), autopilot_(autopilotPort) {}

    void chunk(const char* data, std::size_t n, std::vector<std::string>& seen)
    {
        // Only a '$' as the very first byte of a chunk abandons an open sentence; a '!' there does
        // not. The result therefore depends on where the stream is cut, and both sides must be
        // given the same cuts.
        if (n > 0 && data[0] == '$') inSentence_ = false;
        for (std::size_t i = 0; i < n; ++i) byte(data[i], seen);
    }

private:
    static int talkerOf(const std::string& head)
    {
        // Entries are three characters wide and the result is the position counted from 1, so
        // "!AI", the tenth entry, gives 10. A miss gives 99, not 0.
        static const std::string table = "$GP$LC$EC$EI$GL$GN$IN$II$SN!AI$HC$HE$HN$RA$SD$VD$VM$VW$WI$TI";
        for (std::size_t k = 0; k < 20; ++k)
            if (table.compare(k * 3, 3, head, 0, 3) == 0) return int(k) + 1;
        return 99;
    }
    static int sentenceOf(const std::string& head)
    {
        static const std::string table =
            "$??GGA$??GLL$??VTG$??RMC$??TTM$??HDT$??GNS$??DPT$??DBT$??MTW$??RSD$??OSD$??VHW"
            "$??ZDA$??MWV$??ROT$??WPL$??RTE$??VBW$??ALR$??ABK!??VDM!??VDO$??DTM$??RSA";
        std::string key = head.substr(0, 6);
        key[1] = key[2] = '?';
        for (std::size_t k = 0; k < 25; ++k)
            if (table.compare(k * 6, 6, key) == 0) return int(k) + 1;
        return 0;
    }

    void byte(char c, std::vector<std::string>& seen)
    {
        // This has to precede the checksum step so that the star itself stays out of the sum.
        // Position 0 can mean "no star" because a sentence's first character is its '$' or '!'. A
        // later star moves the position, though the sum stopped growing at the first.
        if (c == '*') starPos_ = int(text_.size());
        if (inSentence_ || (c != '$' && c != '!')) {
            if (starPos_ == 0) checksum_ ^= std::uint8_t(c);
        } else {
            inSentence_ = true;
            text_.clear();
            empties_.clear();
            sentenceId_ = 0;
            checksum_ = 0;
            starPos_ = 0;
            proprietary_ = false;
        }
        if (inSentence_) {
            const std::size_t length = text_.size();
            // Lengths are tested before the current character is stored, so the six-character head
            // is looked up when the seventh byte arrives, which may be the CR. A doubled comma
            // stores two characters: "$GPG,," goes from length 5 to 7, skips the lookup and keeps
            // id 0.
            if (length == 3) {
                talkerId_ = talkerOf(text_);
            } else if (length == 5) {
                // This head is one character shorter than the others. The flag keeps the lookup at
                // length 6 from overwriting id 95 with 0.
                proprietary_ = text_ == "$DNCN";
                if (proprietary_) sentenceId_ = 95;
            } else if (length == 6 && !proprietary_) {
                sentenceId_ = sentenceOf(text_);
                if (sentenceId_ == 0) {
                    struct Head {
                        const char* text;
                        int id;
                        bool pilot;
                    };
                    static const Head heads[] = {{"$PANZS", 99, true}, {"$PADRT", 98, true},  {"$IICTS", 97, true},
                                                 {"$PANZR", 96, true}, {"$PRTNS", 94, false}, {"$POBLN", 93, false},
                                                 {"$POLOP", 92, false}};
                    // The flag must equal the port kind, so the four pilot heads count only on the
                    // autopilot port and the other three only elsewhere.
                    for (const Head& h : heads)
                        if (text_ == h.text && h.pilot == autopilot_) sentenceId_ = h.id;
                    if (sentenceId_ == 0 && autopilot_) {
                        inSentence_ = false;  // an unknown head on the autopilot port
                        text_.clear();
                        return;
                    }
                }
            }
            char stored = c;
            if (c == ',') {
                // The test uses the raw previous byte, since the stored one is already a blank.
                // "$VWVHW,,T" becomes "$VWVHW 0 T" with position 7 marked, which tells the
                // filled-in zero from a transmitted one. An empty field just before a star or CR
                // gets no zero.
                if (previous_ == ',') {
                    empties_.push_back(int(text_.size()));
                    text_ += '0';
                }
                stored = ' ';
            } else if (c == ' ' && sentenceId_ != 16) {
                // Commas have become blanks, so a real blank must turn into something else or it
                // would look like a separator. Id 16, ROT, keeps its blanks.
                stored = '_';
            }
            previous_ = c;
            // Completing before the append keeps the CR out of the reported text.
            if (c == '\r') complete(seen);
            text_ += stored;
        }
        // One step can add two characters, from 159 to 161, so the test is "greater than" and not
        // an exact match. It also runs after a CR, but by then a 159-character sentence has
        // already been reported.
        if (text_.size() > 159) {
            inSentence_ = false;
            text_.clear();
        }
    }

    void complete(std::vector<std::string>& seen)
    {
        inSentence_ = false;
        int id = sentenceId_;
        if (starPos_ != 0) {
            // Blanks found here were commas, because real ones are stored as '_' outside ROT and
            // so count as a missing digit.
            std::size_t k = std::size_t(starPos_) + 1;
            while (k < text_.size() && (text_[k] == ' ' || (text_[k] >= '\t' && text_[k] <= '\r'))) ++k;
            unsigned sum = 0;
            int digits = 0;
            for (; digits < 2 && k < text_.size() && std::isxdigit(std::uint8_t(text_[k])); ++digits, ++k)
                sum = sum * 16 +
                    unsigned(std::isdigit(std::uint8_t(text_[k])) ? text_[k] - '0' : (text_[k] | 0x20) - 'a' + 10);
            // At least one digit is required, otherwise a bare star would pass whenever the
            // computed sum happened to be 0. "2B" reads as 2 * 16 + 11 = 43.
            if (digits == 0 || sum != checksum_) id = 0;
        }
        sentenceId_ = id;
        if (id != 0) seen.push_back(Seen(channel_, id, talkerId_, text_.c_str(), empties_));
    }

    int channel_;
    bool autopilot_;
    bool inSentence_ = false;
    bool proprietary_ = false;
    std::string text_;
    std::vector<int> empties_;
    int sentenceId_ = 0, talkerId_ = 0, starPos_ = 0;
    std::uint8_t checksum_ = 0;
    char previous_ = 0;
};

// A random stream: real-looking sentences (some with bad sums, some cut
// off, some over-long) mixed with garbage and the characters that matter.
std::string RandomStream(std::mt19937& rng, std::size_t size)
{
    static const char* const bodies[] = {
        "$GPGGA,103012,5012.7908,N,00806.8796,W,1,08,0.9,12.0,M,45.0,M,,",
        "$HEHDT,123.4,T",
        "$SDDPT,,0.5",
        "$VWVHW,,T,,M,,N,,K",
        "!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0",
        "$TIROT,  -1.5,A",
        "$PANZS,T,A,1,2",
        "$PXYZA,1,2,3",
        "$DNCN,1,2,,3",
        "$GPRMC,103012,V,,,,,,,150624,,",
        "$RAOSD,35.1,A,36.0,B,10.0,W,,,N",
    };
    static const char special[] = "$!*,\r\n 0A_";
    std::string s;
    while (s.size() < size) {
        switch (rng() % 7) {
        case 6: {
            // Around the length limit: 157..162 characters before the CR.
            std::string b = "$HEHDT," + std::string(157 - 7 + rng() % 6, '1');
            s += b + "\r\n";
            break;
        }
        case 0:
        case 1: {
            std::string b = bodies[rng() % std::size(bodies)];
            AppendNmeaChecksum(b);
            // The index counts back over the line end to the last sum digit, so this must happen
            // before the text is cut or lengthened.
            if (rng() % 8 == 0) b[b.size() - 3] ^= 1;                                         // a wrong sum
            // The cut may leave nothing at all, which is why the next two steps check the size and
            // look for the star first.
            if (rng() % 10 == 0) b.resize(rng() % b.size());                                  // cut off
            if (rng() % 12 == 0 && b.size() > 7) b.insert(7, std::string(170, 'x'));          // over-long
            if (rng() % 6 == 0 && b.find('*') != std::string::npos) b.erase(b.find('*'), 3);  // no sum
            s += b;
            break;
        }
        case 2:
            // The size less one leaves out the literal's closing NUL.
            for (int k = int(rng() % 12); k > 0; --k) s += special[rng() % (sizeof special - 1)];
            break;
        case 3:
            for (int k = int(rng() % 20); k > 0; --k) s += char(rng() % 256);
            break;
        default:
            for (int k = int(rng() % 8); k > 0; --k) s += ",,";
            s += "\r\n";
            break;
        }
    }
    return s;
}

TEST(AssemblyModel, OptimisedAssemblyMatchesTheByteAlgorithm)
{
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(20261212);
    std::size_t total = 0;
    for (int round = 0; round < 300; ++round) {
        SensorRig rig;
        rig.slot(SlotAutopilot, 1);  // channel 0 is the autopilot port
        for (int id = 1; id < kSentenceIds; ++id) rig.ctx.setHandler(id, recordFast);
        g_fast.clear();
        std::vector<std::string> plain;
        // The models stand in the same order as the channels below, and only the first follows the
        // autopilot rule.
        std::vector<PlainAssembly> models{PlainAssembly(0, true), PlainAssembly(1, false), PlainAssembly(13, false)};
        const int channels[] = {0, 1, 13};
        const std::string stream = RandomStream(rng, 2000 + rng() % 6000);
        for (std::size_t c = 0; c < 3; ++c) {
            std::size_t at = 0;
            while (at < stream.size()) {
                // Mostly small pieces, sometimes a whole chunk.
                std::size_t n = rng() % 4 == 0 ? kChunkSize : 1 + rng() % 200;
                n = std::min(n, stream.size() - at);
                ParseNmeaBytes(rig.ctx, channels[c], stream.data() + at, n);
                models[c].chunk(stream.data() + at, n, plain);
                at += n;
            }
        }
        // The channels run one after another on both sides, so the order of completion is compared
        // as well as the content.
        ASSERT_EQ(g_fast, plain) << "round " << round;
        total += plain.size();
    }
    // Two empty lists would also be equal; this demands more than 33 sentences a round on average.
    EXPECT_GT(total, 10000u);  // the streams do hold sentences
}

}  // namespace
}  // namespace sensors::test
