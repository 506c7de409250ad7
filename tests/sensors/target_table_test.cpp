// The target table: radar targets from TTM, the radar cursor from RSD, AIS
// reports entering through UpdateTargetTable, and the AIS database lookup
// and store.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "core/geodesy_lib.h"
#include "core/navgeometry.h"
#include "records/isam.h"
#include "records/record_files.h"
#include "records/records.h"
#include "sensors/target_table.h"
#include "support/sensor_fixture.h"

namespace sensors {
namespace {

constexpr int kArpaPort = 3;  // COM3: channel 2
constexpr int kArpaChannel = 2;

class TargetTableTest : public ::testing::Test {
protected:
    TargetTableTest() : targets(rig.ctx, window)
    {
        folder = std::filesystem::temp_directory_path() /
            ("target-table-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(folder);
        db = records::IsamDatabase::open(folder, records::aisFileSets(), records::IsamDatabase::Durability::Fast);
        targets.aisInfo = db->file(records::kAisFile);
        InstallTargetHandlers(rig.ctx, targets);
        rig.rec.mmsi = 211000000;
        rig.rec.ais_range_sel = 20;
        rig.slot(SlotArpa1, kArpaPort);
        rig.ctx.own.OwnLat = 54.0;
        rig.ctx.own.OwnLon = 10.0;
        rig.ctx.PosFixSeen = true;
        targets.TargetOriginNrm = targets.OwnPosNrm();
    }
    ~TargetTableTest() override
    {
        db.reset();
        std::filesystem::remove_all(folder);
    }

    std::uint32_t ttm(int channel, const std::string& fields) { return rig.sentence(channel, "$RATTM," + fields); }

    // Stages an AIS position report of `mmsi` near the own ship.
    int aisPosition(std::int32_t mmsi, std::uint16_t sog = 100, std::uint16_t cog = 450, std::uint8_t status = 0)
    {
        AisDynamic& d = targets.AisMsg.dyn;
        d = AisDynamic{};
        d.mmsi = mmsi;
        d.navStatus = status;
        d.Lat = std::int32_t(54.01 * 600000);
        d.Lon = std::int32_t(10.02 * 600000);
        d.PosNrmX = core::deg2nrm(10.02);
        d.PosNrmY = core::deg2nrm(54.01);
        d.Sog = sog;
        d.Cog = cog;
        d.Hdg = 45;
        d.rateOfTurn = 5;
        targets.TtmMsg.Id = mmsi;
        targets.TtmMsg.Status = 'T';
        return UpdateTargetTable(targets, KindAisPosition);
    }
    int aisStatic(std::int32_t mmsi, const char* name, std::int32_t imoOrPart = 9000001)
    {
        AisStatic& s = targets.AisMsg.Static;
        std::memset(&s, 0, sizeof s);
        s.mmsi = mmsi;
        s.imo = imoOrPart;
        std::snprintf(s.name, sizeof s.name, "%s", name);
        std::snprintf(s.callSign, sizeof s.callSign, "CALL1");
        s.toBow = 100;
        s.toStern = 20;
        s.draught = 55;
        targets.TtmMsg.Id = mmsi;
        std::snprintf(targets.TtmMsg.Name, sizeof targets.TtmMsg.Name, "%s", name);
        targets.TtmMsg.Status = 'T';
        return UpdateTargetTable(targets, KindAisStatic);
    }
    bool stored(std::int32_t mmsi, records::AisInfoRecord& rec)
    {
        records::AisInfoRecord key{};
        std::memcpy(key.staticBlock, &mmsi, 4);
        records::Bytes out;
        if (targets.aisInfo->readExact(records::key::AisMmsi, records::toBytes(key), out) != records::IsamOk)
            return false;
        rec = records::fromBytes<records::AisInfoRecord>(out);
        return true;
    }

    static inline int counter = 0;
    std::filesystem::path folder;
    test::SensorRig rig;
    RecordingTargetWindowHooks window;
    TargetContext targets;
    std::unique_ptr<records::IsamDatabase> db;
};

TEST_F(TargetTableTest, TtmIdsFollowTheSourceAndTheStatus)
{
    EXPECT_EQ(ttm(kArpaChannel, "05,2.5,30.0,T,10.0,90.0,T,0.5,12.0,N,ALPHA,T,,,A"), ParseTargetsChanged);
    EXPECT_EQ(ttm(kRadarChannel2, "05,2.5,30.0,T,10.0,90.0,T,0.5,12.0,N,ALPHA,Q,,,A"), ParseTargetsChanged);
    const int a = targets.FindSlot(KindRadar, 1005), b = targets.FindSlot(KindRadar, 4005);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(targets.slot(b).status, 'T');  // query counts as tracked
    EXPECT_STREQ(targets.slot(a).info, "ALPHA");
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterArpa1], 10);
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterArpa2], 10);

    // Lost: a known target ages out at once, an unknown one is not created.
    EXPECT_EQ(ttm(kArpaChannel, "05,2.5,30.0,T,10.0,90.0,T,0.5,12.0,N,ALPHA,L,,,A"), ParseTargetsChanged);
    EXPECT_EQ(targets.slot(a).age, 61);
    EXPECT_EQ(ttm(kArpaChannel, "07,2.5,30.0,T,10.0,90.0,T,0.5,12.0,N,ALPHA,L,,,A"), 0u);
    EXPECT_LT(targets.FindSlot(KindRadar, 1007), 0);

    // Reports that fail their checks are dropped; the counter is reloaded.
    rig.ctx.SensorTimeout[CounterArpa1] = 0;
    for (const char* bad : {"08,0.0,30.0,T,10,90,T,0.5,12,N,X,T", "08,2.5,30.0,T,10,90,T,0.5,12,K,X,T",
                            "08,2.5,361.0,T,10,90,T,0.5,12,N,X,T", "08,2.5,30.0,T,10,400,T,0.5,12,N,X,T",
                            "108,2.5,30.0,T,10,90,T,0.5,12,N,X,T", "-3,2.5,30.0,T,10,90,T,0.5,12,N,X,T",
                            "08,nan,30.0,T,10,90,T,0.5,12,N,X,T", "08,2.5,30.0,T,10,90,T,0.5,12,N,X,Z"}) {
        EXPECT_EQ(ttm(kArpaChannel, bad), 0u) << bad;
    }
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterArpa1], 10);
    EXPECT_LT(targets.FindSlot(KindRadar, 1008), 0);
    // Not from a radar source: ignored.
    EXPECT_EQ(ttm(5, "09,2.5,30.0,T,10.0,90.0,T,0.5,12.0,N,ALPHA,T,,,A"), 0u);
    // Without a position fix in this second nothing enters the table.
    rig.ctx.PosFixSeen = false;
    EXPECT_EQ(ttm(kArpaChannel, "09,2.5,30.0,T,10.0,90.0,T,0.5,12.0,N,ALPHA,T,,,A"), 0u);
}

TEST_F(TargetTableTest, RelativeBearingAndCourseAndPlacement)
{
    rig.ctx.own.OwnHdgInUse = 350;
    rig.rec.conning_radar = 1;
    ttm(kArpaChannel, "01,2.5,30.0,R,10.0,90.0,R,0.5,12.0,N,,T,,,A");
    const TargetRecord& t = targets.slot(targets.FindSlot(KindRadar, 1001));
    EXPECT_FLOAT_EQ(t.bearing, 20.0f);
    EXPECT_FLOAT_EQ(t.course, 80.0f);
    EXPECT_FLOAT_EQ(t.distance, 2.5f);
    EXPECT_STREQ(t.info, "");  // an empty name field
    const core::GeoPoint expectPos = core::DirPosComputation_f(targets.OwnPosNrm(), float(core::deg2rad(20.0)), 2.5f);
    EXPECT_EQ(t.pos, expectPos);
    EXPECT_EQ(t.reportedPos, t.pos);

    // Off: placed from the antenna, distance and bearing from the own ship.
    rig.rec.conning_radar = 0;
    targets.TargetOriginNrm = core::geoPointFromDegrees(54.05, 10.0);  // 3 NM north
    ttm(kArpaChannel, "02,3.0,180.0,T,10.0,90.0,T,0.5,12.0,N,9A,T,,,A");
    const TargetRecord& u = targets.slot(targets.FindSlot(KindRadar, 1002));
    EXPECT_NEAR(u.distance, 0.0, 0.05);  // back at the own ship
    EXPECT_STREQ(u.info, "");            // two characters starting with 9

    // Before an own-ship pass placed the antenna, a target is placed from
    // the own position, never from 0 N 0 E.
    targets.TargetOriginNrm = core::GeoPoint{};
    ttm(kArpaChannel, "03,1.0,090.0,T,0.0,0.0,T,0.5,12.0,N,,T,,,A");
    const TargetRecord& w = targets.slot(targets.FindSlot(KindRadar, 1003));
    EXPECT_NEAR(w.distance, 1.0, 0.001);
    EXPECT_NEAR(w.bearing, 90.0, 0.1);
    EXPECT_EQ(w.pos, core::DirPosComputation_f(targets.OwnPosNrm(), float(core::deg2rad(90.0)), 1.0f));
}

TEST_F(TargetTableTest, AisPositionReports)
{
    EXPECT_EQ(aisPosition(244000001, 1023, 3600), ParseTargetsChanged);
    const int s = targets.FindSlot(KindAisPosition, 244000001);
    ASSERT_GE(s, 0);
    const TargetRecord& t = targets.slot(s);
    EXPECT_EQ(t.type, KindAisPosition);
    EXPECT_FLOAT_EQ(t.speed, 0.0f);
    EXPECT_FLOAT_EQ(t.course, 360.0f);
    EXPECT_EQ(t.status, 'T');
    EXPECT_EQ(t.dbPending, 1);
    EXPECT_GT(t.distance, 0.5f);
    EXPECT_LT(t.distance, 1.5f);
    EXPECT_EQ(t.pos, (core::GeoPoint{core::deg2nrm(10.02), core::deg2nrm(54.01)}));

    // Own MMSI and no own position: nothing.
    EXPECT_EQ(aisPosition(211000000), 0);
    EXPECT_LT(targets.FindSlot(KindAisPosition, 211000000), 0);
    rig.ctx.own.OwnLat = rig.ctx.own.OwnLon = 0;
    EXPECT_EQ(aisPosition(244000002), 0);

    // Dialog refresh only for the selected, visible slot.
    rig.ctx.own.OwnLat = 54.0;
    rig.ctx.own.OwnLon = 10.0;
    window.dialogVisible = true;
    window.selected = s;
    aisPosition(244000001);
    EXPECT_EQ(window.dialogUpdates, 1);
}

TEST_F(TargetTableTest, StaticDataAndTheAisDatabase)
{
    // Static data never create a target.
    EXPECT_EQ(aisStatic(244000010, "NEVER SEEN"), 0);
    EXPECT_LT(targets.FindSlot(KindAisPosition, 244000010), 0);
    records::AisInfoRecord rec;
    EXPECT_FALSE(stored(244000010, rec));

    aisPosition(244000010);
    aisStatic(244000010, "FIRST NAME");
    const int s = targets.FindSlot(KindAisPosition, 244000010);
    EXPECT_STREQ(targets.slot(s).info, "FIRST NAME");
    EXPECT_EQ(targets.slot(s).dbPending, 0);
    ASSERT_TRUE(stored(244000010, rec));
    AisStatic sb;
    std::memcpy(&sb, rec.staticBlock, sizeof sb);
    EXPECT_STREQ(sb.name, "FIRST NAME");
    EXPECT_EQ(sb.fixDevice, 'c');
    const std::int32_t imo = sb.imo;
    EXPECT_EQ(imo, 9000001);
    EXPECT_EQ(rec.imoLow[0] | (rec.imoLow[1] << 8), 9000001 & 0xFFFF);

    // The second static report changes the slot, not the database.
    aisStatic(244000010, "SECOND NAME");
    EXPECT_STREQ(targets.slot(s).info, "SECOND NAME");
    ASSERT_TRUE(stored(244000010, rec));
    std::memcpy(&sb, rec.staticBlock, sizeof sb);
    EXPECT_STREQ(sb.name, "FIRST NAME");

    // A new slot for a known MMSI shows the stored data at once.
    targets.ClearTargetTable();
    aisPosition(244000010, 100, 450, 5);
    const TargetRecord& t = targets.slot(targets.FindSlot(KindAisPosition, 244000010));
    EXPECT_STREQ(t.info, "FIRST NAME");
    EXPECT_STREQ(t.aisStatic.name, "FIRST NAME");
    EXPECT_EQ(t.ais.rateOfTurn, 128);
    EXPECT_EQ(t.ais.navStatus, 0);  // the stored status

    // Class B: the destination reads "AiS class B"; parts A and B merge,
    // and the database never gets a part number as IMO.
    aisPosition(338000001, 50, 100, 9);
    const int b = targets.FindSlot(KindAisPosition, 338000001);
    EXPECT_STREQ(targets.slot(b).aisStatic.destination, "AiS class B");
    aisStatic(338000001, "CLASS B BOAT", 1);
    ASSERT_TRUE(stored(338000001, rec));
    std::memcpy(&sb, rec.staticBlock, sizeof sb);
    EXPECT_STREQ(sb.name, "CLASS B BOAT");
    const std::int32_t storedImo = sb.imo;
    EXPECT_EQ(storedImo, 0);
    targets.AisMsg.Static.imo = 2;
    std::snprintf(targets.AisMsg.Static.callSign, 8, "WXYZ");
    UpdateTargetTable(targets, KindAisStatic);
    EXPECT_STREQ(targets.slot(b).aisStatic.callSign, "WXYZ");
    EXPECT_STREQ(targets.slot(b).aisStatic.name, "CLASS B BOAT");
}

TEST_F(TargetTableTest, FreedSlotsAndAFullTable)
{
    aisPosition(244000020);
    aisStatic(244000020, "KEEPER");
    const int s = targets.FindSlot(KindAisPosition, 244000020);
    // The main window frees the slot; the next report takes it back.
    targets.slot(s).id = kFreeSlot;
    aisPosition(244000020);
    EXPECT_EQ(targets.FindSlot(KindAisPosition, 244000020), s);
    EXPECT_EQ(targets.slot(s).id, 244000020);
    EXPECT_STREQ(targets.slot(s).info, "KEEPER");

    // A freed radar slot is reused by another target: the old id finds nothing.
    ttm(kArpaChannel, "03,2.5,30.0,T,10.0,90.0,T,0.5,12.0,N,R3,T,,,A");
    const int r = targets.FindSlot(KindRadar, 1003);
    targets.slot(r).id = kFreeSlot;
    EXPECT_LT(targets.FindSlot(KindRadar, 1003), 0);

    // Fill the table: a new target is dropped, known ones still update.
    int freeSlots = 0;
    for (int i = 0; i < kTargetSlots; ++i) freeSlots += targets.slot(i).id == kFreeSlot;
    for (int k = 0; k < freeSlots; ++k) EXPECT_EQ(aisPosition(300000000 + k), ParseTargetsChanged);
    EXPECT_EQ(aisPosition(399999999), 0);
    EXPECT_LT(targets.FindSlot(KindAisPosition, 399999999), 0);
    EXPECT_EQ(aisPosition(244000020, 77), ParseTargetsChanged);
    EXPECT_FLOAT_EQ(targets.slot(s).speed, 7.7f);
}

// The activated flag ("Activate" in the target dialog) belongs to the target:
// an AIS target that comes back to its freed slot keeps it, another target
// taking the slot starts with the "All targets active" choice.
TEST_F(TargetTableTest, ANewTargetInAFreedSlotStartsWithTheAllTargetsActiveChoice)
{
    struct Case {
        bool allActive;
        std::uint8_t before;  // the earlier target's flag
        std::uint8_t newcomer;
    };
    int k = 0;
    for (const Case c : {Case{false, 1, 0}, Case{false, 0, 0}, Case{true, 0, 1}, Case{true, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "all active " << c.allActive << ", before " << int(c.before));
        rig.rec.ais_active = c.allActive ? 1 : 0;
        const std::int32_t mmsi = 244000030 + k;
        // Each case's targets take the first free slots.
        aisPosition(mmsi);
        const int s = targets.FindSlot(KindAisPosition, mmsi);
        ASSERT_GE(s, 0);
        EXPECT_EQ(targets.slot(s).trackRecording, c.newcomer) << "a new target";
        targets.slot(s).trackRecording = c.before;
        // Freed and reported again: the same target, its own choice.
        targets.slot(s).id = kFreeSlot;
        aisPosition(mmsi);
        ASSERT_EQ(targets.FindSlot(KindAisPosition, mmsi), s);
        EXPECT_EQ(targets.slot(s).trackRecording, c.before) << "the target came back";
        // Freed and taken by a radar target.
        targets.slot(s).id = kFreeSlot;
        char fields[64];
        std::snprintf(fields, sizeof fields, "%02d,2.5,30.0,T,10.0,90.0,T,0.5,12.0,N,R,T,,,A", 10 + k);
        ttm(kArpaChannel, fields);
        ASSERT_EQ(targets.FindSlot(KindRadar, 1010 + k), s);
        EXPECT_EQ(targets.slot(s).trackRecording, c.newcomer) << "another target in the slot";
        ++k;
    }
}

// The slot index gives what a walk of the table in slot order gives, while
// reports arrive and the main window frees slots behind the table's back.
TEST_F(TargetTableTest, IndexAgreesWithAWalkOfTheTable)
{
    auto walk = [&](int kind, std::int32_t id) {
        for (int i = 0; i < kTargetSlots; ++i) {
            const TargetRecord& t = targets.slot(i);
            if (t.id == id || (kind > 3 && t.ais.mmsi == id)) return i;
        }
        return -1;
    };
    std::mt19937 rng(11);
    for (int step = 0; step < 20000; ++step) {
        const std::int32_t mmsi = 244000000 + std::int32_t(rng() % 300);
        switch (rng() % 6) {
        case 0:
        case 1:
        case 2: aisPosition(mmsi); break;
        case 3: ttm(kArpaChannel, std::to_string(rng() % 40) + ",2.5,30.0,T,10.0,90.0,T,0.5,12.0,N,R,T,,,A"); break;
        default: {  // the main window frees a used slot
            const int s = int(rng() % kTargetSlots);
            if (targets.slot(s).id != kFreeSlot || rng() % 2) targets.slot(s).id = kFreeSlot;
            break;
        }
        }
        const std::int32_t probe = 244000000 + std::int32_t(rng() % 300);
        ASSERT_EQ(targets.FindSlot(KindAisPosition, probe), walk(KindAisPosition, probe)) << step;
        const std::int32_t radar = 1000 + std::int32_t(rng() % 40);
        ASSERT_EQ(targets.FindSlot(KindRadar, radar), walk(KindRadar, radar)) << step;
    }
}

TEST_F(TargetTableTest, RadarCursorAndDisplay)
{
    rig.slot(SlotRadarCursor1, 4);  // COM4: channel 3
    rig.slot(SlotRadarCursor2, 5);  // COM5: channel 4
    rig.ctx.own.OwnHdgInUse = 10;
    // Cursor 0/0: VRM 1 at EBL 1; head-up bearing moved by the heading.
    rig.sentence(3, "$RARSD,0.0,0.0,1.5,359.95,0,0,0,0,0.0,0.0,6.0,N,H");
    EXPECT_EQ(targets.RsdRange, 150);
    EXPECT_NEAR(targets.RsdValue3, 9.9501, 1e-3);
    EXPECT_FLOAT_EQ(targets.RsdCursorRange, 1.5f);
    EXPECT_TRUE(targets.RsdCursorSeen);
    EXPECT_EQ(targets.RsdState, 20);
    EXPECT_FLOAT_EQ(targets.RadarRangeScale, 6.0f);
    EXPECT_EQ(targets.OrientationCode, 'H');
    EXPECT_EQ(window.rotateChanged, 2);
    EXPECT_EQ(rig.ctx.SensorTimeout[CounterRadarCursor1], 10);

    // The cursor when set; with true_radar no heading is added.
    rig.rec.true_radar = 1;
    rig.sentence(3, "$RARSD,0.0,0.0,1.5,359.95,0,0,0,0,2.25,45.0,6.0,N,C");
    EXPECT_EQ(targets.RsdRange, 225);
    EXPECT_FLOAT_EQ(targets.RsdValue3, 45.0f);
    EXPECT_EQ(targets.OrientationCode, 'C');
    EXPECT_FLOAT_EQ(targets.OrientationAngle, 10.0f);

    // Selector on its fifth item: radar 1 moves the cursor, not the display.
    window.dispMode = 4;
    window.rotateChanged = 0;
    rig.sentence(3, "$RARSD,0.0,0.0,1.5,359.95,0,0,0,0,3.0,90.0,12.0,N,N");
    EXPECT_EQ(targets.RsdRange, 300);
    EXPECT_FLOAT_EQ(targets.RadarRangeScale, 6.0f);
    EXPECT_EQ(targets.OrientationCode, 'C');
    EXPECT_EQ(window.rotateChanged, 0);
    // Radar 2 drives the display then, but not the cursor.
    rig.sentence(4, "$RARSD,0.0,0.0,1.5,359.95,0,0,0,0,4.0,90.0,12.0,N,N");
    EXPECT_EQ(targets.RsdRange, 300);
    EXPECT_FLOAT_EQ(targets.RadarRangeScale, 12.0f);
    EXPECT_EQ(targets.OrientationCode, 'N');

    // Cut short or with impossible numbers: only the counter.
    rig.sentence(3, "$RARSD,0.0,0.0,1.5");
    rig.sentence(3, "$RARSD,0.0,0.0,1.5,359.95,0,0,0,0,1e30,90.0,12.0,N,N");
    EXPECT_EQ(targets.RsdRange, 300);
}

}  // namespace
}  // namespace sensors
