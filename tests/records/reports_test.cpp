/*
 * Checks the printed ship's logs by feeding hand-made replay records to the report functions and
 * comparing the text. Records are built in the order a recorder would store them, turned into one
 * raw byte string, and passed with a shared header that supplies the ship and date of every title.
 * The 20 minute and hourly logs are compared as whole texts, while the chart usage and noon
 * reports, being long, are checked by selected lines and counts.
 */
#include "records/reports.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace records;

namespace {

// Time is stored as the minute of the day, so 10:07 becomes 607. For own ship the last three
// arguments print as speed, course and heading in tenths: 123, 456, 440 give 12.3 kt, 045.6 and
// 044.0. Other ids give them other meanings.
ReplayRecord rec(int hour, int minute, std::int32_t id, double latDeg, double lonDeg, int a, int b, int c)
{
    // The braces fill the members by position, and longitude precedes latitude there although the
    // arguments come the other way round.
    return {static_cast<std::uint16_t>(hour * 60 + minute),
            id,
            core::deg2nrm(lonDeg),
            core::deg2nrm(latDeg),
            static_cast<std::int16_t>(a),
            static_cast<std::int16_t>(b),
            static_cast<std::int16_t>(c)};
}

std::string bytesOf(const std::vector<ReplayRecord>& records)
{
    // Copies the records exactly as they lie in memory, padding included, so the reader must use
    // the same struct layout. An empty vector gives an empty string.
    std::string s(records.size() * sizeof(ReplayRecord), '\0');
    std::memcpy(s.data(), records.data(), s.size());
    return s;
}

const ReportHeader kHeader{"NORDKAPP", "257000123", QDate(2026, 12, 12)};

TEST(Reports, PositionsLoseTheirInnerBlanks)
{
    // One degree is 600000 units, thus a minute is 10000, and 19540 prints as 01.954. The literal
    // is split after \xB0 because a hex escape would swallow the digits that follow.
    EXPECT_EQ(ReportLatitude(59 * 600000 + 19540),
              " 59\xB0"
              "01.954'N");
    // The sign selects the hemisphere and the digits come from the magnitude: 305000 / 10000 is
    // 30.500.
    EXPECT_EQ(ReportLatitude(-(12 * 600000 + 305000)),
              " 12\xB0"
              "30.500'S");
    EXPECT_EQ(ReportLongitude(10 * 600000 + 305000),
              "010\xB0"
              "30.500'E");
    EXPECT_EQ(ReportLongitude(-(179 * 600000)),
              "179\xB0"
              "00.000'W");
}

TEST(Reports, TwentyMinuteLogEqualsItsGoldenText)
{
    // A day recorded from 10:07 on; targets and chart records in between are not listed.
    const std::string replay = bytesOf({
        rec(10, 7, kReplayOwnShip, 59.5, 10.25, 123, 456, 440),
        rec(10, 7, kReplayChartView, 59.5, 10.25, 7, 2, 0),
        rec(10, 7, 257111222, 59.6, 10.3, 85, 2700, 268),
        rec(10, 12, kReplayOwnShip, 59.51, 10.26, 123, 456, 440),
        rec(10, 20, kReplayOwnShip, 59.52, 10.27, 120, 450, 451),
        rec(10, 39, kReplayOwnShip, 59.53, 10.28, 5, 3599, 3599),
        rec(10, 41, kReplayOwnShip, 59.54, 10.29, 118, 10, 9),
        rec(11, 0, kReplayOwnShip, 59.55, 10.30, 118, 10, 9),
    });
    // Lines follow clock marks at :00, :20 and :40, not elapsed time. After the first fix, 10:12
    // and 10:39 fall before the next mark, 10:41 stands in for 10:40, and 11:00 prints though just
    // 19 minutes later.
    const std::string golden =
        "20 min. log NORDKAPP  mmsi:257000123  Saturday, December 12, 2026\n\n"
        "time    Lat.          Lon.           Crs.     Hdg.     Spd.\n"
        "10:07   59\xB0"
        "30.000'N   010\xB0"
        "15.000'E   045.6\xB0   044.0\xB0   12.3 kt\n"
        "10:20   59\xB0"
        "31.200'N   010\xB0"
        "16.200'E   045.0\xB0   045.1\xB0   12.0 kt\n"
        "10:41   59\xB0"
        "32.400'N   010\xB0"
        "17.400'E   001.0\xB0   000.9\xB0   11.8 kt\n"
        "11:00   59\xB0"
        "33.000'N   010\xB0"
        "18.000'E   001.0\xB0   000.9\xB0   11.8 kt\n";
    EXPECT_EQ(Print20MinLog(replay, kHeader), golden);
    // A short record at the end ends the reading.
    EXPECT_EQ(Print20MinLog(replay + "0123456789", kHeader), golden);
}

TEST(Reports, DetailedLogListsTheHourOnly)
{
    const std::string replay = bytesOf({
        rec(9, 59, kReplayOwnShip, 59.5, 10.25, 123, 456, 440),
        rec(10, 0, kReplayOwnShip, 59.5, 10.25, 123, 456, 440),
        rec(10, 0, kReplayChartView, 59.5, 10.25, 7, ViewAuto | ViewChartCover | ViewFixSeen, 0),
        rec(10, 0, kReplayOffset, 0.001, -0.002, 15, 0, 0),
        rec(10, 0, 12, 59.6, 10.3, 85, 2700, 511),
        rec(10, 1, kReplayChartView, 59.5, 10.25, 2, ViewPresentationMode0 | ViewPos1InUse, 0),
        rec(11, 0, kReplayOwnShip, 59.5, 10.25, 123, 456, 440),
    });
    const std::string text = PrintLogbook(replay, kHeader, 10);
    // The flags become the X columns: the first chart record sets Auto, ENC and GPS, the second
    // S52 and Pri. Offsets print as minutes, 0.001 degree being 00.060. The record with id 12
    // leaves no line.
    const std::string expected =
        "Ecdis log NORDKAPP  mmsi:257000123  Saturday, December 12, 2026\n\n"
        "time    Lat.          Lon.           Crs.     Hdg.     Spd.\n"
        "center  Lat.          Lon.         Scale   Auto ENC S52 Pri GPS\n\n"
        "10:00   59\xB0"
        "30.000'N   010\xB0"
        "15.000'E   045.6\xB0   044.0\xB0   12.3 kt\n"
        "chart   59\xB0"
        "30.000'N   010\xB0"
        "15.000'E  1:30000  X   X   -   -   X\n"
        "offset  00\xB0"
        "00.060'N   000\xB0"
        "00.120'W\n"
        "chart   59\xB0"
        "30.000'N   010\xB0"
        "15.000'E   1:5000  -   -   X   X   -\n";
    EXPECT_EQ(text, expected);
}

TEST(Reports, EncLogOfAFreshRingAndOfAWrittenSlot)
{
    EncRing ring{};
    ring[1].agency = kEncEndMark;
    const std::string fresh = PrintEncLog(ring, kHeader);
    EXPECT_EQ(fresh.rfind("ENC 12 hr.log NORDKAPP", 0), 0u);
    std::size_t dashes = 0, lines = 0;
    for (std::size_t p = fresh.find("---\n"); p != std::string::npos; p = fresh.find("---\n", p + 1)) ++dashes;
    for (char c : fresh) lines += c == '\n';
    // Three lines of heading, then one for each minute of 12 hours.
    EXPECT_EQ(lines, 2u + 1u + 720u);
    EXPECT_NE(fresh.find(std::string(57, '-') + "\n"), std::string::npos);

    // The dates are day counts in which 43831 is January 1, 2020, so 43839 prints as 1/9/2020.
    ring[0] = EncUsageSlot{1, 1, 550, {'U', 'S', '5', 'W', 'A', '2', '2', 'M'}, 4, 43539, 2, 43839};
    const std::string text = PrintEncLog(ring, kHeader);
    EXPECT_NE(text.find("12:00    550  US5WA22M  X   4  3/15/2019   2  1/9/2020\n"), std::string::npos)
        << text.substr(0, 300);
}

TEST(Reports, NoonReportRunsFromNoonToNoonWithWatchDistances)
{
    std::vector<ReplayRecord> before, day;
    // Due north at 0.1 degree an hour from 10:00 of the day before to 14:00 of the log day.
    double lat = 50.0;
    // The latitude runs on into the next loop, so 23:00 at 51.3 is followed by midnight at 51.4.
    for (int h = 10; h < 24; ++h, lat += 0.1) before.push_back(rec(h, 0, kReplayOwnShip, lat, 0, 60, 0, 0));
    for (int h = 0; h <= 14; ++h, lat += 0.1) day.push_back(rec(h, 0, kReplayOwnShip, lat, 0, 60, 0, 0));
    const std::string text = PrintNoonReport(bytesOf(before), bytesOf(day), kHeader, -1);
    EXPECT_EQ(text.rfind("Noon report NORDKAPP  mmsi:257000123  Saturday, December 12, 2026  (-1h)\n\n", 0), 0u)
        << text.substr(0, 120);
    EXPECT_NE(text.find("12:00   50\xB0"), std::string::npos);
    // The log day's 11:00 is the last line: its noon ends the report unprinted.
    EXPECT_NE(text.find("\n11:00   52\xB0"), std::string::npos);
    // The degrees tell the two noons apart: the first is at 50.2, the second at 52.6.
    EXPECT_EQ(text.find("\n12:00   52\xB0"), std::string::npos) << text;
    EXPECT_EQ(text.find("13:00   52\xB0"), std::string::npos);
    std::size_t watches = 0;
    for (std::size_t p = text.find("Distance watch"); p != std::string::npos; p = text.find("Distance watch", p + 1))
        ++watches;
    EXPECT_EQ(watches, 6u);
    // The first watch also holds what was sailed before noon of the first day.
    EXPECT_NE(text.find("16:00   50\xB0"
                        "36.000'N   000\xB0"
                        "00.000'E   000.0\xB0   000.0\xB0    6.0 kt\n"
                        "Distance watch: 36.0 NM\n\n"),
              std::string::npos);  // 16, 20, 00, 04, 08 and the end
    // 26 hours from 10:00 to the second noon make 156 minutes of arc, so the leg to the unprinted
    // noon fix counts. The extra 0.2 shows that a minute of arc is slightly longer than a mile
    // here.
    EXPECT_NE(text.find("\nDistance total: 156.2 NM\n"), std::string::npos) << text;
}

}  // namespace
