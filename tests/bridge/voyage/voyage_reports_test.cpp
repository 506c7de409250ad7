/*
 * Runs the voyage reports against a temporary folder, once over an hour of recorded replay samples
 * and once over small files whose names carry dates. Both tests build a Rig, in which the recorder
 * writes to the folder that the reports read, so a day has to be recorded before a report on it
 * can succeed. The clock is a value in the Rig, standing at 12 December 2026, 13:00 UTC, so the
 * age limits don't depend on the day of the test run.
 */
#include "bridge/voyage/voyage_reports.h"

#include "records/replay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace bridge;

namespace {

std::int64_t utc(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC).toSecsSinceEpoch();
}

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed ASSERT returns from this helper only; the calling test goes on without the file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

struct Rig {
    QTemporaryDir dir;
    core::SetupRec settings{};
    std::int64_t now = utc(2026, 12, 12, 13, 0);
    // Stands last because its initializer uses dir and settings, and members are built in the
    // order they are declared. The lambda reads now at each call.
    VoyageReports reports{dir.path(), settings, [this] { return now; }};

    // A recorded morning: own ship once a minute from 08:00 to 08:59 (UTC).
    void record(int y, int m, int d)
    {
        records::ReplayRecorder rec(dir.path(), 0);
        for (int minute = 0; minute < 60; ++minute) {
            records::ReplaySample s;
            s.own = core::geoPointFromDegrees(47.27 + minute * 0.001, -122.43);
            s.sog = 10;
            s.cog = 3;
            s.heading = 4;
            rec.RecordReplayMinute(utc(y, m, d, 8, minute), s);
        }
    }
};

}  // namespace

TEST(VoyageReports, ReportsOfARecordedDayAreWritten)
{
    Rig rig;
    // The settings are filled in after the reports object was built, and the log's first line must
    // still show them.
    std::strncpy(rig.settings.name, "VOLDRA TEST", sizeof rig.settings.name);
    rig.settings.mmsi = 257999004;
    rig.record(2026, 12, 11);
    EXPECT_TRUE(rig.reports.logAvailable(QDate(2026, 12, 11)));
    EXPECT_FALSE(rig.reports.logAvailable(QDate(2026, 12, 10)));

    const auto log20 = rig.reports.write20MinLog(QDate(2026, 12, 11));
    ASSERT_TRUE(log20.has_value());
    QFile f(*log20);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("20 min. log VOLDRA TEST  mmsi:257999004")) << text.left(80).toStdString();
    // Samples from 08:00 to 08:59 hold three marks of twenty minutes: 08:00, 08:20 and 08:40.
    EXPECT_TRUE(text.contains("08:00  ") && text.contains("08:20  ") && text.contains("08:40  "));

    EXPECT_TRUE(rig.reports.writeLogbook(QDate(2026, 12, 11), 8).has_value());
    EXPECT_TRUE(rig.reports.writeNoonReport(QDate(2026, 12, 12)).has_value());  // the day before is enough
    EXPECT_FALSE(rig.reports.write20MinLog(QDate(2026, 12, 10)).has_value());   // no file that day
    EXPECT_TRUE(rig.reports.writeEncLog().has_value());
}

TEST(VoyageReports, OnlyDatedLogDataOlderThanAYearIsDeleted)
{
    Rig rig;
    const QString root = rig.dir.path();
    touch(root + "/Replay/251211.rpl");   // older than a year
    touch(root + "/Replay/251212.rpl");   // exactly a year: kept
    touch(root + "/Replay/aisinfo.dat");  // not a dated file
    touch(root + "/Log/25010112.enc");    // an archive, read-only
    QFile::setPermissions(root + "/Log/25010112.enc", QFileDevice::ReadOwner);
    touch(root + "/Screens/240101120000.jpg");
    touch(root + "/Screens/notes.jpg");

    // The three are 251211.rpl, one day past the year, the read-only archive of 2025 and the
    // screenshot of 2024.
    EXPECT_EQ(rig.reports.deleteOldLogData(), 3);
    EXPECT_FALSE(QFileInfo::exists(root + "/Replay/251211.rpl"));
    EXPECT_TRUE(QFileInfo::exists(root + "/Replay/251212.rpl"));
    EXPECT_TRUE(QFileInfo::exists(root + "/Replay/aisinfo.dat"));
    EXPECT_FALSE(QFileInfo::exists(root + "/Log/25010112.enc"));
    EXPECT_FALSE(QFileInfo::exists(root + "/Screens/240101120000.jpg"));
    EXPECT_TRUE(QFileInfo::exists(root + "/Screens/notes.jpg"));
}
