// The printable logs: texts written into the program's "log" folder and
// shown in the report viewer.  The 20-minute log, the noon report and the
// detailed log read the replay files, the ENC use log the ENC usage ring.
// Texts are Windows-1252 bytes (the degree sign is 0xB0).
#pragma once

#include "records/enc_usage_log.h"
#include "records/replay.h"

#include <QDate>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace records {

// What the first line of every report names.
struct ReportHeader {
    std::string shipName;
    std::string mmsi;
    QDate logDate;
};

// A position text of the logs: the FormatLatLon text without the blank
// after the degree sign and the one before the hemisphere letter.
std::string ReportLatitude(std::int32_t tenThousandthMinutes);
std::string ReportLongitude(std::int32_t tenThousandthMinutes);

// "Saturday, December 12, 2026" and "12/12/2026" (the long and short date forms).
std::string LongDateText(const QDate& d);
std::string ShortDateText(const QDate& d);

// The log texts from the bytes of a replay file (records past a short one
// are not read).
std::string Print20MinLog(std::string_view replay, const ReportHeader& header);
std::string PrintLogbook(std::string_view replay, const ReportHeader& header, int hour);
// The day before's file and the log date's; either may be empty.
// `tzHoursWest` is the offset shown in the heading.
std::string PrintNoonReport(std::string_view dayBefore, std::string_view logDay, const ReportHeader& header,
                            int tzHoursWest);
std::string PrintEncLog(const EncRing& ring, const ReportHeader& header);

// The report files below the program folder.
inline constexpr const char* kRouteReport = "/log/route.txt";
inline constexpr const char* k20MinReport = "/log/log20min.txt";
inline constexpr const char* kNoonReport = "/log/logNoon.txt";
inline constexpr const char* kDetailReport = "/log/logDetail.txt";
inline constexpr const char* kEncReport = "/log/ENCused.txt";

// Writes a report from scratch; false when it could not be written (the
// old file then stays).
bool WriteReport(const QString& path, const std::string& text);

}  // namespace records
