// AIS sentences on the transponder's port: multi-sentence assembly, own
// station reports, safety texts and their log, meteorological reports,
// class B static data, transponder alarms and acknowledgements, and input
// that must never crash or create a wrong target.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include <filesystem>
#include <random>
#include <string>

#include "platform/clock.h"
#include "records/isam.h"
#include "records/record_files.h"
#include "records/records.h"
#include "sensors/ais_decoder.h"
#include "support/sensor_fixture.h"

namespace sensors {
namespace {

// Builds a payload field by field.
class PayloadWriter {
public:
    // Appends the low bits of v, highest first, as AIS fields are packed. Widths above 32 are
    // allowed and get zeros in front; the test on b is needed because shifting a 32-bit value by
    // 32 or more is undefined. Long blank fields such as put(0, 37) depend on it.
    PayloadWriter& put(std::uint32_t v, int width)
    {
        for (int b = width - 1; b >= 0; --b) bits_.push_back(b < 32 && ((v >> b) & 1u) != 0);
        return *this;
    }
    // Writes exactly chars six-bit characters: 'A' (65) becomes 1, digits and blanks keep their
    // code, and a short string is filled with '@', which encodes as 0. Longer strings are cut.
    // Lower case has no code of its own in this alphabet, so pass capitals.
    PayloadWriter& text(const std::string& s, int chars)
    {
        for (int i = 0; i < chars; ++i) {
            const char c = i < int(s.size()) ? s[std::size_t(i)] : '@';
            put(std::uint32_t(c >= 64 ? c - 64 : c), 6);
        }
        return *this;
    }
    // Turns each six bits into one sentence character: values up to 39 get 48 added and the others
    // 56, so 39 is 'W' and 63 is 'w'. A last group that is not full is completed with zero bits,
    // so 424 bits give 71 characters.
    std::string armoured() const
    {
        std::string out;
        for (std::size_t i = 0; i < bits_.size(); i += 6) {
            unsigned v = 0;
            for (std::size_t k = 0; k < 6; ++k) v = (v << 1) | ((i + k < bits_.size() && bits_[i + k]) ? 1u : 0u);
            out.push_back(char(v < 40 ? v + 48 : v + 56));
        }
        return out;
    }

private:
    std::vector<bool> bits_;
};

// Builds a class A position report of 28 characters. Speed and course are in tenths, so the
// defaults mean 12.3 kn and 45.0 degrees; heading is in whole degrees.
std::string positionA(std::int32_t mmsi, double lat, double lon, int sog = 123, int cog = 450, int hdg = 44)
{
    PayloadWriter w;
    w.put(1, 6).put(0, 2).put(std::uint32_t(mmsi), 30).put(0, 4).put(0x80, 8).put(std::uint32_t(sog), 10).put(1, 1);
    w.put(std::uint32_t(std::int32_t(std::lround(lon * 600000))) & 0xFFFFFFF, 28);
    w.put(std::uint32_t(std::int32_t(std::lround(lat * 600000))) & 0x7FFFFFF, 27);
    w.put(std::uint32_t(cog), 12).put(std::uint32_t(hdg), 9).put(30, 6).put(0, 4).put(0, 1).put(0, 19);
    return w.armoured();
}

// Builds a class A static and voyage report of 424 bits, or 71 characters, long enough for the
// fragment test to cut in two. The call sign and name fields have fixed widths of 7 and 20
// characters.
std::string staticA(std::int32_t mmsi, const std::string& name, const std::string& call)
{
    PayloadWriter w;
    w.put(5, 6).put(0, 2).put(std::uint32_t(mmsi), 30).put(0, 2).put(9123456, 30).text(call, 7).text(name, 20);
    w.put(70, 8).put(120, 9).put(30, 9).put(10, 6).put(12, 6).put(1, 4);
    w.put(5, 4).put(15, 5).put(14, 5).put(0, 6).put(82, 8).text("ROTTERDAM", 20).put(0, 1).put(0, 1);
    return w.armoured();
}

class AisDecoderTest : public ::testing::Test {
protected:
    // rig and window are declared before targets because targets is built from them. The folder
    // name joins the process id and a counter, so tests running side by side do not share record
    // files.
    AisDecoderTest() : targets(rig.ctx, window)
    {
        folder = std::filesystem::temp_directory_path() /
            ("ais-decoder-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(folder);
        aisDb = records::IsamDatabase::open(folder, records::aisFileSets(), records::IsamDatabase::Durability::Fast);
        objDb = records::IsamDatabase::open(folder, records::objectFileSets(), records::IsamDatabase::Durability::Full);
        targets.aisInfo = aisDb->file(records::kAisFile);
        targets.infoFile = objDb->file(records::kInfoFile);
        InstallTargetHandlers(rig.ctx, targets);
        rig.rec.mmsi = 211000000;
        rig.rec.ais_range_sel = 20;
        rig.slot(SlotAisTransponder, 1);  // COM1: channel 0
        rig.ctx.own.OwnLat = 54.0;
        rig.ctx.own.OwnLon = 10.0;
        // The set clock makes the dates repeatable: the meteorological reports start on this 14th,
        // and the safety texts rely on arriving within one second.
        rig.clock.setNow(std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours{12});
    }
    // Both databases are closed before the folder goes, since removing files that are still open
    // fails on some platforms.
    ~AisDecoderTest() override
    {
        aisDb.reset();
        objDb.reset();
        std::filesystem::remove_all(folder);
    }

    // head holds part count, part number, sequence id and radio channel, while channel is the
    // index of the receiving port. The result is the parse flags, which can be 0 even for data
    // that was used, as with a static report.
    std::uint32_t vdm(const std::string& payload, const std::string& head = "1,1,,A", int channel = 0)
    {
        return rig.sentence(channel, "!AIVDM," + head + "," + payload + ",0");
    }
    std::uint32_t vdo(const std::string& payload, int channel = 0)
    {
        return rig.sentence(channel, "!AIVDO,1,1,,A," + payload + ",0");
    }
    // Gives null when the MMSI has no slot. Aids to navigation are found this way too although
    // their type differs, so tests check the type themselves. The pointer refers to the slot in
    // the table, so later sentences show through it.
    const TargetRecord* target(std::int32_t mmsi)
    {
        const int s = targets.FindSlot(KindAisPosition, mmsi);
        return s < 0 ? nullptr : &targets.slot(s);
    }
    int targetCount()
    {
        int n = 0;
        for (int i = 0; i < kTargetSlots; ++i) n += targets.slot(i).id != kFreeSlot;
        return n;
    }

    static inline int counter = 0;
    std::filesystem::path folder;
    test::SensorRig rig;
    RecordingTargetWindowHooks window;
    TargetContext targets;
    std::unique_ptr<records::IsamDatabase> aisDb, objDb;
};

TEST_F(AisDecoderTest, PositionReportsAndTheirFilters)
{
    EXPECT_EQ(vdm(positionA(244000001, 54.1, 10.1)), ParseTargetsChanged);
    ASSERT_TRUE(target(244000001));
    EXPECT_EQ(target(244000001)->ais.Lat, 54.1 * 600000);
    EXPECT_EQ(target(244000001)->ais.channel, 'A');
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterAis], 180);

    // The own MMSI, MMSI 0, positions out of range or not available.
    EXPECT_EQ(vdm(positionA(211000000, 54.1, 10.1)), 0u);
    EXPECT_EQ(vdm(positionA(0, 54.1, 10.1)), 0u);
    EXPECT_EQ(vdm(positionA(244000002, 54.0, 11.65)), 0u);                  // about 58 NM east
    EXPECT_EQ(vdm(positionA(244000003, 54.0, 11.3)), ParseTargetsChanged);  // 46 NM: limit is at least 50
    EXPECT_EQ(vdm(positionA(244000004, 91.0, 181.0)), 0u);
    EXPECT_EQ(targetCount(), 2);
    // Other ports are not the transponder.
    EXPECT_EQ(vdm(positionA(244000005, 54.1, 10.1), "1,1,,A", 4), 0u);
    EXPECT_FALSE(target(244000005));

    // Negative positions are signed: all bits set is -1 (1/10000 minute).
    PayloadWriter w;
    w.put(1, 6).put(0, 2).put(244000006, 30).put(0, 4).put(0x80, 8).put(0, 10).put(0, 1);
    w.put(0xFFFFFFF, 28).put(0x7FFFFFF, 27).put(0, 12).put(511, 9).put(0, 6).put(0, 30);
    // Read through AisBits directly, since a vessel at almost 0 N 0 E would be too far from the
    // own ship to enter the table. Without sign extension the fields would read 268435455 and
    // 134217727.
    AisBits bits;
    const std::string p = w.armoured();
    ASSERT_TRUE(bits.load(p.data(), p.size()));
    AisMessage m{};
    AisExtras x;
    ASSERT_TRUE(ReadAisMessage(bits, m, x));
    EXPECT_EQ(m.dyn.Lon, -1);
    EXPECT_EQ(m.dyn.Lat, -1);
}

TEST_F(AisDecoderTest, FragmentsAreJoinedPerSequenceAndChannelOnly)
{
    vdm(positionA(244000010, 54.1, 10.1));
    const std::string p = staticA(244000010, "FIRST SHIP", "ABCD");
    const std::string q = staticA(244000010, "OTHER SHIP", "WXYZ");
    // The name field ends at bit 232 and the first 40 characters carry 240 bits, so the name shown
    // tells whose first part was used. The remaining 31 characters form the second part.
    const std::string a1 = p.substr(0, 40), a2 = p.substr(40), b1 = q.substr(0, 40), b2 = q.substr(40);

    // Interleaved messages 3 and 4 each come out whole.
    vdm(a1, "2,1,3,A");
    vdm(b1, "2,1,4,A");
    vdm(a2, "2,2,3,A");
    EXPECT_STREQ(target(244000010)->info, "FIRST SHIP");
    vdm(b2, "2,2,4,A");
    EXPECT_STREQ(target(244000010)->info, "OTHER SHIP");

    // A second part without its first, a part of another channel, or a
    // missing middle part: nothing is decoded, nothing is spliced.
    vdm(a2, "2,2,5,A");
    vdm(a1, "2,1,6,A");
    vdm(b2, "2,2,6,B");
    vdm(a1, "3,1,7,A");
    vdm(a2, "3,3,7,A");
    EXPECT_STREQ(target(244000010)->info, "OTHER SHIP");
    vdm(a2, "2,2,6,A");  // message 6 on A is still whole
    EXPECT_STREQ(target(244000010)->info, "FIRST SHIP");
    // One for message 5 without a first part, one for the part of message 6 that came on channel
    // B, and one for message 7, whose part 3 arrived without part 2.
    EXPECT_GE(targets.droppedFragments, 3u);

    // A restart of the same sequence id drops the unfinished message.
    vdm(b1, "2,1,8,A");
    vdm(a1, "2,1,8,A");
    vdm(a2, "2,2,8,A");
    EXPECT_STREQ(target(244000010)->info, "FIRST SHIP");

    // Joined payloads longer than the buffer are dropped whole.
    const std::string filler(60, '0');
    vdm(filler, "4,1,9,A");
    vdm(filler, "4,2,9,A");
    vdm(filler, "4,3,9,A");
    const std::uint32_t before = targets.droppedPayloads;
    // 180 filler characters plus the 28 of this report make 208, past the limit, so the last part
    // causes the drop.
    vdm(positionA(244000011, 54.1, 10.1), "4,4,9,A");
    EXPECT_EQ(targets.droppedPayloads, before + 1);
    EXPECT_FALSE(target(244000011));

    // 199 joined characters are kept, 200 are not.
    const std::string head = positionA(244000012, 54.1, 10.1);
    for (const std::size_t total : {std::size_t(199), std::size_t(200)}) {
        const std::uint32_t dropped = targets.droppedPayloads;
        vdm(head, "3,1,7,A");
        vdm(std::string(85, '0'), "3,2,7,A");
        // 28 + 85 + 86 gives 199 and 28 + 85 + 87 gives 200. The head comes first, so the joined
        // payload begins as a position report, and droppedPayloads may move only for the longer
        // one.
        vdm(std::string(total - head.size() - 85, '0'), "3,3,7,A");
        EXPECT_EQ(targets.droppedPayloads, dropped + (total == 200 ? 1u : 0u)) << total;
    }
}

TEST_F(AisDecoderTest, OwnStationReports)
{
    rig.slot(SlotPosition1, 1, ChoicePosVdo);
    rig.slot(SlotCogSog1, 1, ChoiceCogVdo);
    rig.slot(SlotHeading1, 1, ChoiceHdgVdo);
    rig.ctx.own.HdgValid = -1;
    // Another station's report on VDO is not the own ship.
    EXPECT_EQ(vdo(positionA(244000020, 55.0, 11.0)), 0u);
    EXPECT_DOUBLE_EQ(rig.ctx.own.OwnLat, 54.0);
    EXPECT_TRUE(targets.ParserFlagP);

    // The position and the heading taken: the heading is told on like a
    // heading sentence's.
    EXPECT_EQ(vdo(positionA(211000000, 55.5, 11.5, 105, 1800, 181)), ParseFixApplied | ParseNewHeading);
    EXPECT_NEAR(rig.ctx.own.OwnLat, 55.5, 1e-6);
    EXPECT_NEAR(rig.ctx.own.OwnLon, 11.5, 1e-6);
    EXPECT_EQ(rig.ctx.own.FixQuality, 3);
    EXPECT_EQ(rig.ctx.own.PosSourceTalker, 10);
    EXPECT_FLOAT_EQ(rig.ctx.own.OwnCog, 180.0f);
    EXPECT_FLOAT_EQ(rig.ctx.own.OwnSog, 10.5f);
    EXPECT_FLOAT_EQ(rig.ctx.own.OwnHdg, 181.0f);
    EXPECT_FLOAT_EQ(rig.ctx.own.OwnHdgInUse, 181.0f);
    EXPECT_EQ(rig.ctx.own.HdgValid, 10);
    EXPECT_GE(rig.alarms.count('C', AlarmHeading1), 1);
    EXPECT_GE(rig.alarms.count('C', 264), 1);
    EXPECT_EQ(targets.AisPortIndex, 0);
    const AisDynamic own = targets.slot(kOwnAisSlot).ais;
    EXPECT_EQ(own.mmsi, 211000000);

    // Own static data fill the own record.
    EXPECT_EQ(vdo(staticA(211000000, "OWN SHIP", "OWN1")), 0u);
    EXPECT_STREQ(targets.slot(kOwnAisSlot).info, "OWN SHIP");
    // Other types are not taken from the own station.
    EXPECT_EQ(targets.FindSlot(KindAisPosition, 211000000), -1);
}

TEST_F(AisDecoderTest, ClassBAndAidsToNavigation)
{
    PayloadWriter b;
    b.put(18, 6).put(0, 2).put(338000001, 30).put(0, 8).put(52, 10).put(1, 1);
    b.put(std::uint32_t(std::lround(10.05 * 600000)), 28).put(std::uint32_t(std::lround(54.02 * 600000)), 27);
    b.put(900, 12).put(91, 9).put(12, 6).put(0, 37);
    EXPECT_EQ(vdm(b.armoured()), ParseTargetsChanged);
    const TargetRecord* t = target(338000001);
    ASSERT_TRUE(t);
    // Standard class B reports carry neither navigational status nor rate of turn, so the record
    // is expected to hold 9 and 128 instead, and a destination text that marks the class.
    EXPECT_EQ(t->ais.navStatus, 9);
    EXPECT_EQ(t->ais.rateOfTurn, 128);
    EXPECT_STREQ(t->aisStatic.destination, "AiS class B");

    // Class B static data come in two sentences, told apart by the 2-bit part number: 0 brings the
    // name, 1 the vendor, call sign and dimensions. Neither may wipe what the other set. t can be
    // reused because the vessel keeps its slot.
    PayloadWriter a;
    a.put(24, 6).put(0, 2).put(338000001, 30).put(0, 2).text("SEA BREEZE", 20);
    vdm(a.armoured());
    EXPECT_STREQ(t->info, "SEA BREEZE");
    PayloadWriter bb;
    bb.put(24, 6).put(0, 2).put(338000001, 30).put(1, 2).put(37, 8).text("VENDORX", 7).text("CALLB", 7);
    bb.put(8, 9).put(4, 9).put(2, 6).put(2, 6).put(0, 6);
    vdm(bb.armoured());
    EXPECT_STREQ(t->aisStatic.callSign, "CALLB");
    EXPECT_STREQ(t->aisStatic.destination, "VENDORX AiS class B");
    EXPECT_EQ(std::string(t->aisStatic.destination).size(), 19u);
    EXPECT_STREQ(t->aisStatic.name, "SEA BREEZE");

    // The extended class B report places its vessel as the standard one
    // does; one cut short is dropped.
    PayloadWriter e;
    e.put(19, 6).put(0, 2).put(338000002, 30).put(0, 8).put(61, 10).put(1, 1);
    e.put(std::uint32_t(std::lround(10.07 * 600000)), 28).put(std::uint32_t(std::lround(54.03 * 600000)), 27);
    e.put(1805, 12).put(180, 9).put(14, 6).put(0, 4).text("SKERRY", 20).put(37, 8).put(0, 30).put(1, 4).put(0, 7);
    const std::string extended = e.armoured();
    // 40 characters are 240 of the report's 312 bits. The position ends at bit 112 and would be
    // readable, yet the report is refused as a whole and takes no slot.
    EXPECT_EQ(vdm(extended.substr(0, 40)), 0u);
    EXPECT_FALSE(target(338000002));
    EXPECT_EQ(vdm(extended), ParseTargetsChanged);
    const TargetRecord* x = target(338000002);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->type, KindAisPosition);
    EXPECT_NEAR(core::nrm2deg(x->pos.lat), 54.03, 1e-6);
    EXPECT_NEAR(core::nrm2deg(x->pos.lon), 10.07, 1e-6);
    EXPECT_FLOAT_EQ(x->speed, 6.1f);
    EXPECT_FLOAT_EQ(x->course, 180.5f);
    EXPECT_EQ(x->ais.Hdg, 180);

    PayloadWriter n;
    n.put(21, 6).put(0, 2).put(992110001, 30).put(1, 5).text("NORTH CARDINAL", 20).put(1, 1);
    n.put(std::uint32_t(std::lround(10.01 * 600000)), 28).put(std::uint32_t(std::lround(54.01 * 600000)), 27);
    n.put(0, 30).put(1, 4).put(20, 6).put(0, 1).put(0, 8).put(0, 1).put(0, 1).put(0, 1);
    EXPECT_EQ(vdm(n.armoured()), ParseTargetsChanged);
    const TargetRecord* aid = target(992110001);
    ASSERT_TRUE(aid);
    EXPECT_EQ(aid->type, KindAidToNavigation);
    EXPECT_STREQ(aid->info, "NORTH CARDINAL");
    EXPECT_EQ(aid->ais.Hdg, 511);
    EXPECT_EQ(aid->ais.utcSecond, 20);
}

// Builds a meteorological and hydrological broadcast, message 8 with application 1/11. Gaps
// written as differences keep the bit offsets visible: wind speed ends at bit 128, wave height
// starts at 272 and the report ends at 352. Hour and minute are fixed at 10:30.
std::string metHydro(std::int32_t mmsi, int day, int waveHeight, int wavePeriod, int windSpeed)
{
    PayloadWriter w;
    w.put(8, 6).put(0, 2).put(std::uint32_t(mmsi), 30).put(0, 2).put(1, 10).put(11, 6);
    w.put(0, 25).put(0, 24).put(std::uint32_t(day), 5).put(10, 5).put(30, 6).put(std::uint32_t(windSpeed), 7);
    w.put(0, 272 - 128);
    w.put(std::uint32_t(waveHeight), 8).put(std::uint32_t(wavePeriod), 6).put(0, 352 - 286);
    return w.armoured();
}

TEST_F(AisDecoderTest, MeteorologicalReportsKeepTheLastWaves)
{
    // The extended class B report places its vessel as the standard one
    // does; one cut short is dropped.
    PayloadWriter e;
    e.put(19, 6).put(0, 2).put(338000002, 30).put(0, 8).put(61, 10).put(1, 1);
    e.put(std::uint32_t(std::lround(10.07 * 600000)), 28).put(std::uint32_t(std::lround(54.03 * 600000)), 27);
    e.put(1805, 12).put(180, 9).put(14, 6).put(0, 4).text("SKERRY", 20).put(37, 8).put(0, 30).put(1, 4).put(0, 7);
    const std::string extended = e.armoured();
    EXPECT_EQ(vdm(extended.substr(0, 40)), 0u);
    EXPECT_FALSE(target(338000002));
    EXPECT_EQ(vdm(extended), ParseTargetsChanged);
    const TargetRecord* x = target(338000002);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->type, KindAisPosition);
    EXPECT_NEAR(core::nrm2deg(x->pos.lat), 54.03, 1e-6);
    EXPECT_NEAR(core::nrm2deg(x->pos.lon), 10.07, 1e-6);
    EXPECT_FLOAT_EQ(x->speed, 6.1f);
    EXPECT_FLOAT_EQ(x->course, 180.5f);
    EXPECT_EQ(x->ais.Hdg, 180);

    // Reporting the aid first makes it a known sender; the weather from an unknown one further
    // down must leave no record.
    PayloadWriter n;
    n.put(21, 6).put(0, 2).put(992110002, 30).put(1, 5).text("MET BUOY", 20).put(1, 1);
    n.put(std::uint32_t(std::lround(10.01 * 600000)), 28).put(std::uint32_t(std::lround(54.01 * 600000)), 27);
    n.put(0, 30).put(1, 4).put(20, 6).put(0, 14);
    vdm(n.armoured());
    // Unknown aid: nothing stored.
    vdm(metHydro(992110099, 14, 20, 5, 11));
    records::Bytes out;
    // The key is two zero bytes, the owner as a 32-bit number at offset 2 and a 16-bit sub number
    // at offset 6, left 0 here.
    records::Bytes key(8, 0);
    std::int32_t owner = 992110099;
    std::memcpy(key.data() + 2, &owner, 4);
    EXPECT_NE(targets.infoFile->readExact(records::key::InfoOfOwner, key, out), records::IsamOk);

    vdm(metHydro(992110002, 14, 20, 5, 11));
    EXPECT_EQ(targets.AisMetHydro.waveHeight, 20);
    vdm(metHydro(992110002, 15, 255, 63, 12));  // next day, no waves: the last ones stay
    EXPECT_EQ(targets.AisMetHydro.waveHeight, 20);
    EXPECT_EQ(targets.AisMetHydro.wavePeriod, 5);
    EXPECT_EQ(targets.AisMetHydro.windSpeed, 12);
    // The rig's clock is not moved, so the days 14, 15 and 18 in the reports themselves decide
    // whether old waves may still stand in. 255 and 63 mean not available.
    vdm(metHydro(992110002, 18, 255, 63, 13));  // days later: not available
    EXPECT_EQ(targets.AisMetHydro.waveHeight, 255);
    EXPECT_EQ(targets.AisMetHydro.wavePeriod, 63);
    owner = 992110002;
    std::memcpy(key.data() + 2, &owner, 4);
    ASSERT_EQ(targets.infoFile->readExact(records::key::InfoOfOwner, key, out), records::IsamOk);
    ASSERT_EQ(out.size(), 56u);
    // The data follow 8 leading bytes, so their offset 30 is byte 38 of the record. The values are
    // those of the last report.
    EXPECT_EQ(out[8], 18);       // day
    EXPECT_EQ(out[8 + 30], 13);  // wind speed
}

TEST_F(AisDecoderTest, SafetyTextsAreShownAndLoggedWithoutOverwriting)
{
    PayloadWriter w14;
    // 40 header bits plus 60 text bits are 100, hence 17 characters. The two '@' behind SECURITE
    // end the text and must not reach the window.
    w14.put(14, 6).put(0, 2).put(244000030, 30).put(0, 2).text("SECURITE", 10);
    ASSERT_EQ(w14.armoured().size(), 17u);
    vdm(w14.armoured());
    EXPECT_EQ(window.safetyMessages, 1);
    EXPECT_EQ(window.lastText, "SECURITE");
    EXPECT_NE(window.lastHeader.find("244000030  Bd.Safe"), std::string::npos);
    EXPECT_EQ(window.selected, kOwnAisSlot);  // sender not in the table
    EXPECT_EQ(targets.slot(kOwnAisSlot).type, KindOwnAis);

    // Addressed: to someone else nothing, to us shown; 20 characters carry 8.
    PayloadWriter other, mine;
    other.put(12, 6).put(0, 2).put(244000030, 30).put(0, 2).put(244999999, 30).put(0, 2).text("NOT YOURS", 8);
    mine.put(12, 6).put(0, 2).put(244000030, 30).put(0, 2).put(211000000, 30).put(0, 2).text("CALL CH1", 8);
    ASSERT_EQ(mine.armoured().size(), 20u);
    vdm(other.armoured());
    EXPECT_EQ(window.safetyMessages, 1);
    vdm(mine.armoured());  // the same second as the broadcast above
    EXPECT_EQ(window.safetyMessages, 2);
    EXPECT_EQ(window.lastText, "CALL CH1");

    // Both arrived in one second: both are in the log.
    records::Bytes key(8, 0), out;
    // The log is keyed by time: the owner field holds the second of arrival, and the sub number
    // separates texts within it. Without that number the second text would replace the first and
    // only one would be found. Trying three sub numbers also reveals a stray third entry.
    const std::int32_t now = targets.NowUtc();
    std::memcpy(key.data() + 2, &now, 4);
    int logged = 0;
    for (std::int16_t sub = 0; sub < 3; ++sub) {
        std::memcpy(key.data() + 6, &sub, 2);
        if (targets.infoFile->readExact(records::key::InfoOfOwner, key, out) == records::IsamOk) {
            ++logged;
            const std::string text(out.begin() + 8, out.end());
            EXPECT_NE(text.find('\n'), std::string::npos);
        }
    }
    EXPECT_EQ(logged, 2);
}

TEST_F(AisDecoderTest, SafetyHeaderAndSenderSlotAndOwnCourseNotAvailable)
{
    // The sender's AIS target slot is chosen, not another slot with its MMSI.
    targets.slot(3).id = 244000030;
    targets.slot(3).type = KindAidToNavigation;
    targets.slot(3).ais.mmsi = 244000030;
    targets.slot(8).id = 244000030;
    targets.slot(8).type = KindAisPosition;
    targets.slot(8).ais.mmsi = 244000030;
    // The slots were filled by hand, so the lookup is rebuilt before the sentence needs it. Slot 3
    // comes first but is an aid, so a search by MMSI alone could choose it.
    targets.ReindexTargets();
    PayloadWriter w14;
    w14.put(14, 6).put(0, 2).put(244000030, 30).put(0, 2).text("SECURITE", 10);
    vdm(w14.armoured());
    EXPECT_EQ(window.selected, 8);
    // Short date, two blanks, short time of the local clock.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(targets.NowUtc()).toLocalTime();
    const QLocale locale = QLocale::system();
    const std::string head = (locale.toString(local.date(), QLocale::ShortFormat) + "  " +
                              locale.toString(local.time(), QLocale::ShortFormat))
                                 .toStdString();
    EXPECT_EQ(window.lastHeader, head + "  244000030  Bd.Safe");

    // Own report with course 3600 and speed 1023: "not available".
    rig.slot(SlotPosition1, 1, ChoicePosVdo);
    rig.slot(SlotCogSog1, 1, ChoiceCogVdo);
    rig.slot(SlotCogSog2, 1, ChoiceCogVdo);
    // Gives both course and speed sensors known values first; the next report must leave them
    // alone instead of storing 360.0 degrees and 102.3 kn.
    vdo(positionA(211000000, 55.5, 11.5, 105, 1800, 181));
    ASSERT_FLOAT_EQ(rig.ctx.own.OwnCog, 180.0f);
    vdo(positionA(211000000, 55.5, 11.5, 1023, 3600, 181));
    EXPECT_FLOAT_EQ(rig.ctx.own.OwnCog, 180.0f);
    EXPECT_FLOAT_EQ(rig.ctx.own.OwnSog, 10.5f);
    EXPECT_FLOAT_EQ(rig.ctx.own.Cog2, 180.0f);
    EXPECT_FLOAT_EQ(rig.ctx.own.Sog2, 10.5f);
    // Speed and course are judged separately: 0 is a real speed and is taken, while 3600 still
    // leaves the last course.
    vdo(positionA(211000000, 55.5, 11.5, 0, 3600, 181));  // stopped, no course
    EXPECT_FLOAT_EQ(rig.ctx.own.OwnSog, 0.0f);
    EXPECT_FLOAT_EQ(rig.ctx.own.OwnCog, 180.0f);
}

TEST_F(AisDecoderTest, TransponderAlarmsAndAcknowledgements)
{
    rig.sentence(0, "$AIALR,120000.00,006,A,V,AIS:_Tx_malfunction");
    EXPECT_EQ(window.alarmsShown, 1);
    EXPECT_EQ(window.beeps, 1);
    EXPECT_EQ(targets.PendingAisAlarm, 6);
    EXPECT_EQ(window.selected, kOwnAisSlot);
    EXPECT_EQ(window.lastHeader, "ALARM -- ALARM -- ALARM -- ALARM");
    EXPECT_EQ(window.lastText, "AIS:_Tx_malfunction");
    // While one is pending, or already acknowledged: nothing more.
    rig.ctx.SensorTimeout[CounterAis] = 0;
    rig.sentence(0, "$AIALR,120001.00,007,A,V,AIS:_Antenna");
    rig.sentence(0, "$AIALR,120001.00,008,A,A,AIS:_Other");
    EXPECT_EQ(window.alarmsShown, 1);
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterAis], 180);
    // With nothing pending, only the acknowledged state, the second A in the sentence, is left to
    // hold back alarm 008.
    targets.PendingAisAlarm = -1;
    rig.sentence(0, "$AIALR,120001.00,008,A,A,AIS:_Other");
    EXPECT_EQ(window.alarmsShown, 1);

    rig.sentence(0, "$AIABK,244000040,A,12,1,0");
    EXPECT_EQ(window.warnings, 0);
    rig.sentence(0, "$AIABK,244000040,A,12,1,2");
    EXPECT_EQ(window.warnings, 1);
    EXPECT_EQ(window.lastText, "to MMSI 244000040 unsuccessful");
    EXPECT_EQ(window.lastCaption, "Send AIS message");
    rig.sentence(0, "$GPABK,244000040,A,12,1,2");  // not the AIS talker
    EXPECT_EQ(window.warnings, 1);
}

TEST_F(AisDecoderTest, BadInputNeverCrashesNorCreatesWrongTargets)
{
    const std::string good = positionA(244000050, 54.1, 10.1);
    const char* bad[] = {
        "!AIVDM,1,1,,A,,0",                               // no payload
        "!AIVDM,1,1,,A,15RT,0",                           // too short
        "!AIVDM,0,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0",   // count 0
        "!AIVDM,1,2,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0",   // number beyond count
        "!AIVDM,12,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0",  // too many parts
        "!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208C~,0",   // outside the armour set
        "!AIVDM",
        "!AIVDM,1",
        "!AIVDM,x,y,z,A,15RTgt0PAso;90TKcjM8h6g208CQ,0",
    };
    for (const char* s : bad) EXPECT_EQ(rig.sentence(0, s), 0u) << s;
    EXPECT_EQ(targetCount(), 0);

    // Every cut of a good report, and random damage, decode to nothing or
    // to the vessel's own data.
    std::mt19937 rng(7);
    for (std::size_t cut = 0; cut < good.size(); ++cut) vdm(good.substr(0, cut));
    for (int round = 0; round < 3000; ++round) {
        std::string p = good;
        const int edits = 1 + int(rng() % 4);
        // Replacements are printable characters from 32 to 126, so a comma can also shift the
        // sentence fields. Part counts and numbers from 1 to 3 with only three sequence ids make
        // damaged parts meet in the assembly.
        for (int e = 0; e < edits; ++e) p[rng() % p.size()] = char(32 + rng() % 95);
        std::string head = std::to_string(1 + rng() % 3) + "," + std::to_string(1 + rng() % 3) + "," +
            std::to_string(rng() % 3) + "," + (rng() % 2 ? "A" : "B");
        rig.sentence(0, "!AIVDM," + head + "," + p + ",0");
    }
    for (int i = 0; i < kTargetSlots; ++i) {
        const TargetRecord& t = targets.slot(i);
        if (t.id == kFreeSlot) continue;
        // Damage may hit the MMSI, so any number but 0 is accepted. What must hold is the 50 NM
        // limit and coordinates within 90 and 180 degrees, which are 54000000 and 108000000 in
        // 1/10000 minute.
        EXPECT_NE(t.id, 0);
        EXPECT_LE(t.distance, 50.0f);
        const std::int32_t lat = t.ais.Lat, lon = t.ais.Lon;
        EXPECT_LE(std::abs(lat), 54000000);
        EXPECT_LE(std::abs(lon), 108000000);
    }
}

}  // namespace
}  // namespace sensors
