#include "bridge/voyage/voyage_records.h"

#include "bridge/support/ais_world.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace bridge;

namespace {

// Five minutes of a ship steaming north at 12 kn with one AIS target,
// recorded once a second as the running program does, then played back.
class VoyageRecordsTest : public ::testing::Test, protected bridge_test::AisWorld {
protected:
    VoyageRecordsTest() : targets(targetBindings(), targetWindow), voyage(voyageBindings())
    {
        setup->time_zone = 6;  // +1 h, in 10-minute units
        clock.setNow(std::chrono::sys_days{std::chrono::year{2026} / 12 / 12} + std::chrono::hours{9});
        nmea.own.OwnLat = 47.27;
        nmea.own.OwnLon = -122.43;
        nmea.own.OwnCog = 0;
        nmea.own.OwnSog = 12;
        nmea.own.OwnHdgInUse = 2;
    }
    VoyageRecords::Bindings voyageBindings()
    {
        VoyageRecords::Bindings b;
        b.programFolder = dir.path();
        b.nmea = &nmea;
        b.settings = setup.get();
        b.clock = &clock;
        b.targets = [this] { return &targets.targets(); };
        b.datasets = [this] { return datasets; };
        b.replayModeChanged = [this](bool on) { modes.push_back(on); };
        b.fastTick = [this] { ++fastTicks; };
        return b;
    }
    // One second of the running program with the ship moving on.
    void second()
    {
        clock.advance(std::chrono::seconds(1));
        nmea.own.OwnLat += 12.0 / 3600.0 / 60.0;
        voyage.oneSecond();
    }
    int usedSlots()
    {
        int n = 0;
        for (int i = 0; i < sensors::kTargetSlots; ++i)
            if (targets.targets().slot(i).id != sensors::kFreeSlot) ++n;
        return n;
    }

    QTemporaryDir dir;
    TargetsRuntime targets;
    VoyageRecords voyage;
    std::vector<records::EncDataset> datasets;
    std::vector<bool> modes;
    int fastTicks = 0;
};

TEST_F(VoyageRecordsTest, MinutesAreRecordedAndPlayedBackAtSixtyTimes)
{
    aisReport(257100001, 47.30, -122.44, 180, 8);
    ASSERT_EQ(usedSlots(), 1);
    std::vector<double> recordedLat;
    for (int s = 0; s < 5 * 60 - 1; ++s) {
        second();
        // The first second of each minute records (09:00:01, then 09:01:00 ...).
        if (s == 0 || s % 60 == 59) recordedLat.push_back(nmea.own.OwnLat);
    }
    // Local date of 09:00 UTC at +1 h: the file of 12 December.
    const QString path = records::ReplayFilePathForDate(dir.path(), 2026, 12, 12);
    ASSERT_TRUE(QFileInfo::exists(path));
    // Each minute: own ship, chart view and one target.
    EXPECT_EQ(QFileInfo(path).size(), 5 * 3 * 20);

    // Replay mode frees every target and stops the recording.
    voyage.setReplayMode(true);
    EXPECT_EQ(modes, std::vector<bool>{true});
    EXPECT_EQ(usedSlots(), 0);
    for (int s = 0; s < 90; ++s) second();
    EXPECT_EQ(QFileInfo(path).size(), 5 * 3 * 20);

    voyage.date = QDate(2026, 12, 12);
    voyage.time = QTime(10, 0);
    nmea.own.OwnLat = 0;
    ASSERT_TRUE(voyage.showPositions());
    EXPECT_NEAR(nmea.own.OwnLat, recordedLat[0], 1e-6);
    EXPECT_NEAR(nmea.own.OwnSog, 12.0, 0.05);
    EXPECT_EQ(usedSlots(), 1);
    EXPECT_EQ(voyage.timeLabel(), QStringLiteral("12.12.26  10:00"));
    EXPECT_EQ(fastTicks, 1);
    EXPECT_TRUE(voyage.speedButtonEnabled());

    voyage.setSpeedPosition(10);
    EXPECT_EQ(voyage.speedText(), QStringLiteral(" x 60"));
    voyage.setRunning(true);
    for (std::size_t m = 1; m < recordedLat.size(); ++m) {
        second();
        EXPECT_NEAR(nmea.own.OwnLat, recordedLat[m], 1e-6) << "minute " << m;
        EXPECT_EQ(fastTicks, int(m) + 1);  // one 100 ms pass per step
    }
    // The end of the file stops the playback.
    second();
    EXPECT_FALSE(voyage.running());
    EXPECT_FALSE(voyage.speedButtonEnabled());

    voyage.setReplayMode(false);
    EXPECT_EQ(modes, (std::vector<bool>{true, false}));
}

TEST_F(VoyageRecordsTest, ANewTimeNeedsShowPositionsAndAMissingDayFindsNothing)
{
    for (int s = 0; s < 120; ++s) second();
    voyage.setReplayMode(true);
    voyage.date = QDate(2026, 12, 12);
    voyage.time = QTime(10, 0);
    ASSERT_TRUE(voyage.showPositions());
    voyage.timeEdited();
    EXPECT_FALSE(voyage.speedButtonEnabled());
    voyage.setRunning(true);
    EXPECT_FALSE(voyage.running());

    // After the last recorded minute, and on a day without a file.
    voyage.time = QTime(23, 59);
    EXPECT_FALSE(voyage.showPositions());
    voyage.date = QDate(2026, 12, 1);
    voyage.time = QTime(0, 0);
    EXPECT_FALSE(voyage.showPositions());
    EXPECT_FALSE(voyage.speedButtonEnabled());
}

TEST_F(VoyageRecordsTest, TheEncRingNamesTheCellInUseEachMinute)
{
    records::EncDataset cell;
    cell.name = "US5WA22M";
    cell.official = true;
    cell.inUse = true;
    cell.agency = 550;
    cell.edition = 27;
    datasets = {cell};
    second();
    const std::int64_t now = voyage.nowUtcSeconds();
    const int slot = records::EncUsageLog::slotOf(now, ProgramZoneMinutes(*setup));
    records::EncRing ring = voyage.encUsage().readRing();
    EXPECT_EQ(std::string(ring[std::size_t(slot)].name, 8), "US5WA22M");
    EXPECT_EQ(int(ring[std::size_t(slot)].agency), 550);
    EXPECT_EQ(int(ring[std::size_t(slot + 1) % records::kEncSlots].agency), records::kEncEndMark);

    // Nothing in use the next minute: the slot shows no cell, the mark moves on.
    datasets[0].inUse = false;
    for (int s = 0; s < 60; ++s) second();
    ring = voyage.encUsage().readRing();
    EXPECT_EQ(int(ring[std::size_t(slot + 1) % records::kEncSlots].agency), 0);
    EXPECT_EQ(int(ring[std::size_t(slot + 2) % records::kEncSlots].agency), records::kEncEndMark);

    const auto archive = voyage.encUsage().ArchiveEncUsageLog(now);
    ASSERT_TRUE(archive.has_value());
    EXPECT_TRUE(records::EncUsageLog::VerifyArchive(*archive));
}

}  // namespace

// A radar target played back stands at its recorded place whatever the
// radar's origin is at the time: the radar antenna 300 m from the own
// position, the antenna not placed yet (no own-ship pass since the start),
// and the radar set to report from the conning position.
TEST_F(VoyageRecordsTest, ARadarTargetIsPlayedBackAtItsRecordedPlace)
{
    struct Case {
        const char* what;
        bool antennaPlaced;
        bool conningRadar;
    };
    for (const Case c : {Case{"from the antenna", true, false}, Case{"antenna not placed yet", false, false},
                         Case{"from the conning position", true, true}}) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        VoyageRecords::Bindings b = voyageBindings();
        b.programFolder = folder.path();
        VoyageRecords played(b);
        clock.setNow(std::chrono::sys_days{std::chrono::year{2026} / 12 / 12} + std::chrono::hours{9});
        nmea.own.OwnLat = 47.27;
        nmea.own.OwnLon = -122.43;
        setup->conning_radar = 0;
        sensors::TargetContext& table = targets.targets();
        table.ClearTargetTable();
        // A target 1.1 NM on 060 of the antenna, 300 m on 045 of the ship.
        const core::GeoPoint own = core::geoPointFromDegrees(47.27, -122.43);
        const core::GeoPoint antenna = core::DirPosComputation(own, core::deg2rad(45.0), 300.0 / 1852.0);
        table.TargetOriginNrm = antenna;
        table.TtmMsg = sensors::TtmMessage{};
        table.TtmMsg.Id = 1003;
        table.TtmMsg.Dist = 1.1f;
        table.TtmMsg.Brg = 60.0f;
        table.TtmMsg.BrgRef = 'T';
        table.TtmMsg.CrsRef = 'T';
        table.TtmMsg.Status = 'T';
        ASSERT_NE(sensors::UpdateTargetTable(table, sensors::KindRadar), 0);
        const int slot = table.FindSlot(sensors::KindRadar, 1003);
        ASSERT_GE(slot, 0);
        const core::GeoPoint recorded = table.slot(slot).pos;
        for (int s = 0; s < 70; ++s) {
            clock.advance(std::chrono::seconds(1));
            played.oneSecond();
        }

        played.setReplayMode(true);
        ASSERT_EQ(usedSlots(), 0);
        table.TargetOriginNrm = c.antennaPlaced ? antenna : core::GeoPoint{};
        setup->conning_radar = c.conningRadar ? 1 : 0;
        played.date = QDate(2026, 12, 12);
        played.time = QTime(10, 0);
        ASSERT_TRUE(played.showPositions());
        const int back = table.FindSlot(sensors::KindRadar, 1003);
        ASSERT_GE(back, 0) << "the radar target was not played back";
        double metres = 0, bearing = 0;
        core::RangeBearing(metres, bearing, table.slot(back).pos, recorded);
        metres *= 1852.0;
        EXPECT_LT(metres, 3.0) << "played back " << metres << " m from its recorded place";
        played.setReplayMode(false);
    }
    setup->conning_radar = 0;
}
