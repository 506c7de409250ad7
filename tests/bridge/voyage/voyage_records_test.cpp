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
