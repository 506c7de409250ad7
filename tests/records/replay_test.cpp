/*
 * Records minutes of own ship and target data into a replay file and plays them back into a sink
 * that only notes what it is told. The recorder and the player share nothing but the file, so the
 * playback test covers both ends of the format. The player has to open a file and seek before it
 * steps; steps come either from direct calls or from second ticks while it runs. The other tests
 * cover seeking between minutes, a cut-off last record, and the speed table.
 */
#include "records/replay.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>

using namespace records;

namespace {

// Keeps the calls in order and drops the values no test looks at, such as course and heading.
struct FakeSink : IReplaySink {
    std::vector<int> minutes;
    std::vector<core::GeoPoint> own;
    std::vector<double> sog;
    std::vector<std::int32_t> ais, radar;
    std::vector<core::GeoPoint> centred;
    int ticks = 0;
    int stops = 0;
    void showMinute(int m) override { minutes.push_back(m); }
    void ownShip(core::GeoPoint p, double s, double, double) override
    {
        own.push_back(p);
        sog.push_back(s);
    }
    void aisTarget(std::int32_t id, core::GeoPoint, int, int, int) override { ais.push_back(id); }
    void radarTarget(std::int32_t id, core::GeoPoint, double, double) override { radar.push_back(id); }
    void centreOn(core::GeoPoint p) override { centred.push_back(p); }
    void fastTick() override { ++ticks; }
    void stopped() override { ++stops; }
};

struct Replay : ::testing::Test {
    std::filesystem::path dir;
    QString folder;
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
            ("replay-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        folder = QString::fromStdString(dir.string());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

// 2026-12-12 10:07:30 UTC
constexpr std::int64_t kStart = 1797033600 + 10 * 3600 + 7 * 60 + 30;

ReplaySample sampleAt(int i, const std::vector<ReplayTargetSample>& targets)
{
    ReplaySample s;
    s.own = core::geoPointFromDegrees(59.0 + i * 0.01, 10.0 + i * 0.002);
    s.sog = 12.34;
    s.cog = 45.6;
    s.heading = 44.0;
    s.viewCentre = s.own;
    s.zoomStep = 7;
    s.viewFlags = ViewAuto | ViewFixSeen;
    // Only the address is kept, so the caller's vector must outlive the sample.
    s.targets = &targets;
    return s;
}

TEST_F(Replay, RecordedMinutesPlayBackAtSixtyTimes)
{
    // Of the 2000 slots only two are filled; the others must produce no records. The slot with the
    // nine-digit id comes back as an AIS target and the one with id 12 as a radar target.
    std::vector<ReplayTargetSample> targets(2000);
    targets[3] = {257123456, core::geoPointFromDegrees(59.1, 10.1), 8.5, 270, 268};
    targets[17] = {12, core::geoPointFromDegrees(59.2, 10.2), 3.0, 90, 511};
    ReplayRecorder rec(folder, 60);  // local time is UTC + 1 h
    std::vector<core::GeoPoint> recorded;
    for (int i = 0; i < 6; ++i) {
        const std::int64_t t = kStart + i * 60;
        ASSERT_TRUE(rec.RecordReplayMinute(t, sampleAt(i, targets)));
        EXPECT_FALSE(rec.RecordReplayMinute(t + 20, sampleAt(i, targets)));  // same minute
        recorded.push_back(sampleAt(i, targets).own);
    }
    ReplaySample noFix = sampleAt(9, targets);
    noFix.own.lat = 0;
    EXPECT_FALSE(rec.RecordReplayMinute(kStart + 600, noFix));
    const QString path = ReplayFilePath(folder, kStart, 60);
    EXPECT_TRUE(path.endsWith("/Replay/261212.rpl"));
    // Six minutes of four records, 20 bytes each: two for the filled targets and two more per
    // minute.
    EXPECT_EQ(QFileInfo(path).size(), 6 * 4 * 20);

    FakeSink sink;
    ReplayPlayer player(sink);
    player.findMmsi = 257123456;
    ASSERT_TRUE(player.open(path));
    ASSERT_TRUE(player.ReplaySeek(11 * 60 + 8));  // 11:08 local: the second minute
    ASSERT_TRUE(player.ReplayStep());             // "Show positions"
    player.setSpeedPosition(10);
    EXPECT_EQ(player.factor(), 60);
    player.setRunning(true);
    // At factor 60 each tick plays one minute. The step above showed 668, four ticks show 669 to
    // 672, and the next finds the end and stops. The limit of 10 keeps a player that never stops
    // from hanging the test.
    for (int s = 0; s < 10 && player.running(); ++s) player.secondTick();
    EXPECT_FALSE(player.running());
    EXPECT_EQ(sink.stops, 1);
    ASSERT_EQ(sink.own.size(), 5u);
    for (std::size_t i = 0; i < sink.own.size(); ++i) EXPECT_EQ(sink.own[i], recorded[i + 1]);
    // Speed is stored in tenths, so 12.34 comes back as 12.3.
    EXPECT_DOUBLE_EQ(sink.sog[0], 12.3);
    EXPECT_EQ(sink.minutes, (std::vector<int>{668, 669, 670, 671, 672}));
    EXPECT_EQ(sink.ticks, 5);  // once per step, not per record
    EXPECT_EQ(sink.ais.size(), 5u);
    EXPECT_EQ(sink.radar.size(), 5u);
    // The search for the target centres the view once and then clears itself to -1.
    EXPECT_EQ(sink.centred.size(), 1u);
    EXPECT_EQ(player.findMmsi, -1);
}

TEST_F(Replay, SeekingAndAShortRecordAtTheEnd)
{
    std::vector<ReplayTargetSample> none;
    ReplayRecorder rec(folder, 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(rec.RecordReplayMinute(kStart + i * 600, sampleAt(i, none)));
    const QString path = ReplayFilePath(folder, kStart, 0);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("0123456789");  // half a record
    }
    FakeSink sink;
    ReplayPlayer player(sink);
    ASSERT_TRUE(player.open(path));
    EXPECT_FALSE(player.ReplaySeek(23 * 60));
    ASSERT_TRUE(player.ReplaySeek(10 * 60 + 10));
    // The recorded minutes are 10:07, 10:17 and 10:27, so a seek to 10:10 lands on the next one,
    // 10:17.
    EXPECT_EQ(player.currentMinute(), 10 * 60 + 17);
    EXPECT_TRUE(player.ReplayStep());
    EXPECT_TRUE(player.ReplayStep());
    // Two whole minutes remain from there; the ten loose bytes must read as the end, not as a
    // record.
    EXPECT_FALSE(player.ReplayStep());
    EXPECT_EQ(sink.own.size(), 2u);
    FakeSink other;
    ReplayPlayer missing(other);
    EXPECT_FALSE(missing.open(folder + "/Replay/000101.rpl"));
}

TEST_F(Replay, SpeedTableAndCounterCarry)
{
    const int factors[] = {1, 2, 3, 4, 5, 6, 10, 15, 20, 30, 60};
    for (int p = 0; p <= 10; ++p) {
        EXPECT_EQ(ReplaySpeedAt(p).factor, factors[p]);
        // The interval is the number of real seconds per recorded minute, so factor 4 goes with
        // 15.
        EXPECT_EQ(ReplaySpeedAt(p).factor * ReplaySpeedAt(p).interval, 60);
    }
    FakeSink sink;
    ReplayPlayer player(sink);
    for (int s = 0; s < 30; ++s) player.secondTick();
    // The counter is scaled to the new interval: 30 of 60 seconds becomes 15 of 30.
    player.setSpeedPosition(1);  // half way through a 60 s minute is half way through 30 s
    EXPECT_EQ(player.secondsCounter(), 15);
}

}  // namespace
