// Bad input: random bytes, overlong sentences, NULs and broken checksums
// never crash, never touch the own ship, and assembly resumes at the next
// sentence.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "sensors/com_ports.h"
#include "sensors/nmea_fields.h"
#include "support/sensor_fixture.h"

namespace sensors::test {
namespace {

// The bodies carry neither sum nor line end. The checksum test adds both, while the random test
// inserts them bare, where a following CR makes them complete and unchecked.
const char* const kGood[] = {
    "$GPGGA,130711,5012.790800,N,00806.879600,W,2,08,0.9,12.0,M,45.0,M,,",
    "$GPRMC,130711.00,A,5012.790800,N,00806.879600,W,0.5,3.0,010611,,A",
    "$GPGLL,5012.790800,N,00806.879600,W,130711,A,D",
    "$GPVTG,3.0,T,,,0.50,N,,,D",
    "$HEHDT,4.0,T",
    "$SDDPT,5.3,0.4,",
    "$SDDBT,18.0,f,5.4,M,3.0,F",
    "$WIMWV,57.5,R,13.0,N,A",
    "$RAOSD,35.1,A,36.0,B,10.0,W,,,N",
    "$SDVHW,231.3,T,229.9,M,6.6,N,12.3,K",
    "$VDVBW,5.0,0.4,A,6.0,0.5,A,0.2,A,0.3,A",
    "$GPZDA,130711,01,06,2011,00,00",
    "$GPDTM,999,,0.0,N,0.0,E,0.0,W84",
    "$HEROT,-3.5,A",
    "$IIRSA,10.5,A,-3.0,A",
    "$INMTW,17.9,C",
};

void configureAll(SensorRig& rig)
{
    // Nearly everything listens on port 1, channel 0. Without configured slots the "nothing
    // changed" checks would pass merely because no one was listening.
    rig.slot(SlotPosition1, 1, ChoicePosGga);
    rig.slot(SlotPosition2, 1, ChoicePosRmc);
    rig.slot(SlotCogSog1, 1, ChoiceCogVtg);
    rig.slot(SlotCogSog2, 1, ChoiceCogRmc);
    rig.slot(SlotHeading1, 1, ChoiceHdgHdt);
    rig.slot(SlotHeading2, 1, ChoiceHdgOsd);
    rig.slot(SlotSpeedLog, 1, ChoiceLogVbw);
    rig.slot(SlotDepth, 1, ChoiceDepthDpt);
    rig.slot(SlotWind, 1);
    rig.slot(SlotRoute, 1);
    rig.ctx.own.FixQuality = 1;
}

// Own ship and counters as they stand, to compare after bad input.
struct Snapshot {
    explicit Snapshot(const NmeaContext& c) : own(c.own), counters(c.SensorTimeout) {}
    OwnShip own;
    std::array<std::int32_t, kSensorCounters> counters;
    bool same(const NmeaContext& c) const
    {
        // The comparison is by bit pattern, so even 0.0 turning into -0.0 counts as a change. It
        // holds only while OwnShip stays a flat struct without pointers to owned data. The
        // counters are included because a rejected sentence must not pass for a live sensor.
        return std::memcmp(&own, &c.own, sizeof own) == 0 && counters == c.SensorTimeout;
    }
};

// Call configureAll first, or at least set an HDT heading slot on port 1. The probe's '$' opens
// the chunk, so it gets through even when earlier input left a sentence open.
void expectResumes(SensorRig& rig, float heading)
{
    std::string probe = "$HEHDT," + std::to_string(heading) + ",T";
    AppendNmeaChecksum(probe);
    rig.feed(0, probe);
    EXPECT_FLOAT_EQ(rig.ctx.own.OwnHdg, heading);
}

TEST(BadInput, BrokenChecksumsNeverTouchTheOwnShip)
{
    SensorRig rig;
    configureAll(rig);
    std::mt19937 rng(7);
    const Snapshot before(rig.ctx);
    for (int round = 0; round < 400; ++round) {
        std::string s = kGood[rng() % std::size(kGood)];
        AppendNmeaChecksum(s);
        // Flip one bit of one character between '$' and '*', or change a
        // digit of the sum to another value.
        const std::size_t star = s.find('*');
        // The range is 1 to star + 1, and the top two values select the sum digits. For
        // "$HEHDT,4.0,T" the star is at 12, so 12 and 13 change the sum and 1 to 11 change the
        // body.
        const std::size_t pos = 1 + rng() % (star + 1);
        if (pos >= star) {
            const std::size_t d = star + 1 + rng() % 2;
            const unsigned v = unsigned(std::strtoul(s.substr(d, 1).c_str(), nullptr, 16));
            // Adding 1 to 15 modulo 16 can never return the same digit: B with the largest step
            // gives (11 + 15) % 16 = 10, or A.
            s[d] = "0123456789ABCDEF"[(v + 1 + rng() % 15) % 16];
        } else {
            char c = char(s[pos] ^ (1 << (rng() % 7)));
            // These characters would change the framing instead of the sum. 'M' with bit 6 flipped
            // is a CR, which would end the sentence before its star and let it through unchecked.
            // No body contains '#', so the substitute is still a change.
            if (c == '\r' || c == '$' || c == '!' || c == '*' || c == '\0') c = '#';
            s[pos] = c;
        }
        rig.feed(0, s);
    }
    EXPECT_TRUE(before.same(rig.ctx));
    expectResumes(rig, 12.5f);
}

TEST(BadInput, OverlongNulAndUnterminatedInputIsDropped)
{
    SensorRig rig;
    configureAll(rig);
    const Snapshot before(rig.ctx);
    std::string s = "$GPGGA," + std::string(400, '1') + "\r\n";
    rig.feed(0, s);
    std::string withNul = "$HEHDT,9";
    // The NUL is added as a character because a string literal would end at it.
    withNul += '\0';
    withNul += "9.0,T";
    AppendNmeaChecksum(withNul);  // the sum is right, but the text ends at the NUL
    rig.feed(0, "$GPDPT,1.0,0.0*ZZ\r\n");
    // After the first '$' of a chunk the others are ordinary characters, so the run reaches the
    // length limit again and again.
    rig.feed(0, std::string(5000, '$'));
    // Inside an open sentence each repeated comma stores two characters, so this run can step over
    // the limit instead of landing on it.
    rig.feed(0, std::string(3000, ','));
    rig.feed(0, std::string(3000, '\0'));
    rig.feed(0, withNul);
    EXPECT_TRUE(before.same(rig.ctx));
    expectResumes(rig, 45.0f);
}

TEST(BadInput, RandomBytesNeverCrashAndAssemblyResumes)
{
    SensorRig rig;
    configureAll(rig);
    for (int i = 0; i < 30; ++i) rig.slot(i, 1 + i % 16, std::uint8_t(i * 7 % 43));
    // The loop above has overwritten the heading slot, and the probe at the end needs it on port 1
    // with HDT.
    rig.slot(SlotHeading1, 1, ChoiceHdgHdt);
    std::mt19937 rng(42);
    const char alphabet[] = "$!*,.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-+ \n";
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const std::size_t n = 1 + rng() % 2000;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned r = rng() % 100;
            if (r < 70)
                bytes += alphabet[rng() % (sizeof alphabet - 1)];
            else if (r < 75)
                bytes += '\r';
            else if (r < 80)
                bytes += kGood[rng() % std::size(kGood)];
            else
                bytes += char(rng() & 0xff);
        }
        const int channel = int(rng() % kInputChannels);
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            const std::size_t k = std::min<std::size_t>(1 + rng() % 1100, bytes.size() - pos);
            ParseNmeaBytes(rig.ctx, channel, bytes.data() + pos, k);
            pos += k;
        }
        // The state of every channel stays within its buffers.
        for (const auto& a : rig.ctx.assembly) {
            // This is checked after every round and for all channels, so a write that strays into
            // a neighbour's state shows as well.
            ASSERT_GE(a.length, 0);
            ASSERT_LE(a.length, kMaxSentenceLength + 1);
        }
    }
    expectResumes(rig, 77.0f);
}

TEST(BadInput, FieldReaderStaysInsideItsText)
{
    std::mt19937 rng(3);
    const char alphabet[] = "0123456789.-+eEinfaINFAN_ *xX";
    for (int round = 0; round < 5000; ++round) {
        std::string s;
        const std::size_t n = rng() % 40;
        for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
        std::int32_t i32 = 0;
        float f = 0;
        char c = 0, w[4] = {};
        unsigned h = 0;
        FieldReader r(s.c_str());
        // The calls are chained without checking any result, so a reader that has run out of text
        // must tolerate further reads. The word buffer holds 4 bytes, which leaves 3 for
        // characters.
        r.skip(3).integer(i32, 2).real(f).letter(c).word(w, sizeof w).hex(h, 2).real(f).integer(i32);
        EXPECT_LE(std::strlen(w), 3u);
    }
    double d = 0;
    // The return value is the number of characters used. Overflow and underflow still use the
    // whole number and give infinity and 0, a dangling 'e' is left unread (4 of 5 characters), and
    // 0 means no number was found.
    EXPECT_EQ(ParseReal("1e999", d), 5u);
    EXPECT_TRUE(std::isinf(d));
    EXPECT_EQ(ParseReal("1e-999", d), 6u);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(ParseReal("12.5e", d), 4u);
    EXPECT_EQ(d, 12.5);
    EXPECT_EQ(ParseReal("-.5", d), 3u);
    EXPECT_EQ(d, -0.5);
    EXPECT_EQ(ParseReal(".", d), 0u);
    EXPECT_EQ(ParseReal("nan", d), 3u);
    EXPECT_TRUE(std::isnan(d));
    EXPECT_EQ(ParseReal("123456789012345678901234.5", d), 26u);
    EXPECT_DOUBLE_EQ(d, 123456789012345678901234.5);
}

}  // namespace
}  // namespace sensors::test
