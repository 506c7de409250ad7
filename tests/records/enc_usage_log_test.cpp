/*
 * Checks the log of the chart cell in use, a ring file with one slot a minute over twelve hours,
 * and the hourly archives made from it. An update picks the cell in use, writes it to the slot of
 * the local time and puts an end mark in the slot after it; the tests then read the ring back from
 * disk. An archive is a read-only copy of the ring with a CRC behind it, so a ring must have been
 * written first. Each test works in a folder of its own.
 */
#include "records/enc_usage_log.h"

#include "core/crc32.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>

using namespace records;

namespace {

// Gives each test an empty folder named after the process and the test, so runs side by side do
// not share files.
struct EncLog : ::testing::Test {
    std::filesystem::path dir;
    QString folder;
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
            ("enclog-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        folder = QString::fromStdString(dir.string());
    }
    void TearDown() override
    {
        std::error_code ec;
        // Archives are read-only, so the owner's rights are put back before the folder is removed.
        // Errors go to ec, as a failed cleanup should not fail the test.
        for (auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
    }
};

// 2026-12-12 00:00:00 UTC
constexpr std::int64_t kMidnight = 1797033600;

// The dates carry fractions on purpose: 46000.75 must be logged as day 46000, which shows that the
// time of day is cut off and not rounded.
EncDataset cell(const char* name, bool inUse)
{
    EncDataset d;
    d.name = name;
    d.official = true;
    d.inUse = inUse;
    d.agency = 550;
    d.edition = 4;
    d.editionDate = 46000.75;
    d.update = 12;
    d.updateDate = 46300.2;
    return d;
}

// The slot is the local minute of the day modulo 720, and afterNoon tells the two halves apart.
// With a zone of -90 minutes, midnight UTC is minute 1350 of the day before, and 1350 - 720 = 630.
TEST_F(EncLog, SlotsFollowLocalTimeAndTheEndMarkWraps)
{
    struct Case {
        std::int64_t utc;
        int tz;
        int slot;
        int afterNoon;
    } cases[] = {
        {kMidnight, 0, 0, 0},
        {kMidnight + 11 * 3600 + 59 * 60, 0, 719, 0},
        {kMidnight + 23 * 3600 + 59 * 60, 0, 719, 1},
        {kMidnight + 12 * 3600 + 30 * 60, 0, 30, 1},
        {kMidnight + 11 * 3600 + 30 * 60, 60, 30, 1},  // 12:30 local
        {kMidnight, -90, 630, 1},                      // 22:30 the day before
    };
    for (const auto& c : cases) {
        EncUsageLog log(folder, c.tz);
        // The first cell is not in use and must be passed over; the name of the second is cut from
        // nine characters to eight.
        ASSERT_TRUE(log.UpdateEncUsed(c.utc, {cell("GB5X01SW", false), cell("NO4D0612X", true)}));
        const EncRing ring = log.readRing();
        const auto& s = ring[static_cast<std::size_t>(c.slot)];
        EXPECT_EQ(EncUsageLog::slotOf(c.utc, c.tz), c.slot);
        EXPECT_EQ(std::string(s.name, 8), "NO4D0612") << c.slot;
        EXPECT_EQ(+s.afterNoon, c.afterNoon) << c.slot;
        EXPECT_EQ(+s.agency, 550);
        EXPECT_EQ(+s.editionDay, 46000);
        EXPECT_EQ(+s.updateDay, 46300);
        // After slot 719 the mark belongs in slot 0, hence the modulo.
        EXPECT_EQ(+ring[static_cast<std::size_t>((c.slot + 1) % kEncSlots)].agency, kEncEndMark) << c.slot;
    }
    EXPECT_EQ(QFileInfo(folder + "/log/ENCused.dat").size(), kEncRingBytes);
}

// Slot 1 is written with a cell and then again without one in use, and slot 2 gets an empty list;
// both must end with agency 0. The end mark that stood in slot 2 gives way and moves on to slot 3.
TEST_F(EncLog, NoCellInUseClearsOnlyTheAgency)
{
    EncUsageLog log(folder);
    ASSERT_TRUE(log.UpdateEncUsed(kMidnight + 60, {cell("AB123456", true)}));
    ASSERT_TRUE(log.UpdateEncUsed(kMidnight + 60, {cell("AB123456", false)}));
    ASSERT_TRUE(log.UpdateEncUsed(kMidnight + 120, {}));
    const EncRing ring = log.readRing();
    EXPECT_EQ(+ring[1].agency, 0);
    EXPECT_EQ(+ring[2].agency, 0);
    EXPECT_EQ(+ring[3].agency, kEncEndMark);
}

TEST_F(EncLog, AShortRingReadsAsFarAsItGoes)
{
    QDir().mkpath(folder + "/log");
    QFile f(folder + "/log/ENCused.dat");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    EncUsageSlot s{};
    s.agency = 77;
    // The file gets one whole slot and three bytes of the next, as if a write had been cut off.
    f.write(reinterpret_cast<const char*>(&s), sizeof s);
    f.write("xyz");
    f.close();
    EncUsageLog log(folder);
    const EncRing ring = log.readRing();
    EXPECT_EQ(+ring[0].agency, 77);
    EXPECT_EQ(+ring[1].afterNoon, 'x');  // three bytes of the second slot, the rest zeros
    EXPECT_EQ(+ring[1].agency, 'z');
    EXPECT_EQ(+ring[2].agency, 0);
    // An update of slot 5 on the short file must keep what slot 0 already held.
    ASSERT_TRUE(log.UpdateEncUsed(kMidnight + 5 * 60, {}));
    EXPECT_EQ(+log.readRing()[0].agency, 77);
}

// The zone is 60 minutes, so midnight UTC is 01:00 local and the archive name ends in hour 01.
TEST_F(EncLog, ArchivesVerifyAreHiddenAndOneAnHourIsKept)
{
    EncUsageLog log(folder, 60);
    EXPECT_FALSE(log.ArchiveEncUsageLog(kMidnight));  // no ring yet
    ASSERT_TRUE(log.UpdateEncUsed(kMidnight, {cell("NO4D0612", true)}));
    const auto first = log.ArchiveEncUsageLog(kMidnight + 10);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->endsWith("/log/26121201.enc")) << first->toStdString();
    // In the ring's own folder.
    EXPECT_EQ(QFileInfo(*first).absolutePath(), QFileInfo(log.ringPath()).absolutePath());
    // The four bytes behind the ring hold its CRC.
    EXPECT_EQ(QFileInfo(*first).size(), kEncRingBytes + 4);
    EXPECT_FALSE(QFile::permissions(*first) &
                 (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    EXPECT_TRUE(EncUsageLog::VerifyArchive(*first));
    // Hidden: listed in the log folder's ".hidden".
    const auto hiddenList = [&] {
        QFile f(folder + "/log/.hidden");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    EXPECT_EQ(hiddenList(), QStringLiteral("26121201.enc\n"));
    // A second archive in the same hour is not made; the first stays as it was.
    QFile kept(*first);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray firstBytes = kept.readAll();
    kept.close();
    // The ring is changed first, so an archive written over the old one would differ from the
    // bytes kept above.
    ASSERT_TRUE(log.UpdateEncUsed(kMidnight + 60, {cell("NO4D0613", true)}));
    EXPECT_FALSE(log.ArchiveEncUsageLog(kMidnight + 70));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), firstBytes);
    kept.close();
    EXPECT_EQ(QDir(folder + "/log").entryList({"*.enc"}, QDir::Files | QDir::Hidden), QStringList{"26121201.enc"});
    // The next hour has an archive of its own.
    const auto second = log.ArchiveEncUsageLog(kMidnight + 3600 + 20);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->endsWith("/log/26121202.enc")) << second->toStdString();
    EXPECT_TRUE(EncUsageLog::VerifyArchive(*second));
    EXPECT_EQ(hiddenList(), QStringLiteral("26121201.enc\n26121202.enc\n"));

    // The stored value is the program's CRC over the ring bytes.
    QFile a(*first);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    QByteArray bytes = a.readAll();
    std::uint32_t stored;
    // Copied out because the four bytes need not be aligned for a direct read.
    std::memcpy(&stored, bytes.constData() + kEncRingBytes, 4);
    EXPECT_EQ(stored, core::Crc32Update(bytes.constData(), kEncRingBytes, core::kFileCrcStart));
    // One changed byte is detected.
    bytes[100] = static_cast<char>(bytes[100] ^ 0x20);
    const QString copy = folder + "/copy.enc";
    QFile c(copy);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write(bytes);
    c.close();
    EXPECT_FALSE(EncUsageLog::VerifyArchive(copy));
}

}  // namespace
