/*
 * Builds the log texts from replay bytes or the ENC ring and writes a finished text to disk. Each
 * replay log passes its own filter to forEachRecord, which hands over records in file order until
 * the filter returns false. The filters keep thresholds in minutes of the day and so rely on
 * minutes rising within a file. The builders only return strings; saving one takes a separate call
 * to WriteReport.
 */
#include "records/reports.h"

#include "core/formatting.h"
#include "core/geodesy_lib.h"
#include "platform/atomic_file.h"
#include "records/object_database.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>
#include <cstring>

namespace records {

namespace {

// The second index counts after the first removal, so it drops the 13th character of the original
// text. A text too short for an index is left alone there.
std::string squeeze(std::string s)
{
    if (s.size() >= 5) s.erase(4, 1);
    if (s.size() >= 12) s.erase(11, 1);
    return s;
}

// Text beyond 255 characters is cut, so this suits short pieces; the header texts are joined as
// strings instead.
std::string format(const char* fmt, auto... args)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// A fixed locale keeps day and month names independent of the PC's settings.
const QLocale& english()
{
    static const QLocale l(QLocale::English, QLocale::UnitedStates);
    return l;
}

std::string headerLine(const char* title, const ReportHeader& h)
{
    return std::string(title) + h.shipName + "  mmsi:" + h.mmsi + "  " + LongDateText(h.logDate);
}

constexpr const char* kColumns = "\n\ntime    Lat.          Lon.           Crs.     Hdg.     Spd.\n";

std::string positionText(const ReplayRecord& r)
{
    return ReportLatitude(toTenThousandthMinutes(r.y)) + "   " + ReportLongitude(toTenThousandthMinutes(r.x));
}

// Records store speed, course, heading, but the columns are course, heading, speed. Minute 754
// with a = 123 and b = 450 prints 12:34, 045.0 and 12.3 kt.
std::string ownLine(const ReplayRecord& r)
{
    return format("%02d:%02d  ", r.minute / 60, r.minute % 60) + positionText(r) +
        format("   %05.1f\xB0   %05.1f\xB0   %4.1f kt\n", r.b * 0.1, r.c * 0.1, r.a * 0.1);
}

// Records of a replay file in order; a short record ends the list.
template <class F>
void forEachRecord(std::string_view bytes, F&& f)
{
    for (std::size_t pos = 0; pos + sizeof(ReplayRecord) <= bytes.size(); pos += sizeof(ReplayRecord)) {
        ReplayRecord r;
        std::memcpy(&r, bytes.data() + pos, sizeof r);
        if (!f(r)) return;
    }
}

}  // namespace

std::string ReportLatitude(std::int32_t v) { return squeeze(core::FormatLatLon(v, false)); }
std::string ReportLongitude(std::int32_t v) { return squeeze(core::FormatLatLon(v, true)); }

std::string LongDateText(const QDate& d)
{
    return english().toString(d, QStringLiteral("dddd, MMMM d, yyyy")).toStdString();
}
std::string ShortDateText(const QDate& d) { return english().toString(d, QStringLiteral("M/d/yyyy")).toStdString(); }

std::string Print20MinLog(std::string_view replay, const ReportHeader& header)
{
    std::string s = headerLine("20 min. log ", header) + kColumns;
    int next = 0;
    forEachRecord(replay, [&](const ReplayRecord& r) {
        if (r.id == kReplayOwnShip && r.minute >= next) {
            s += ownLine(r);
            // The next 20-minute mark: a record at 00:47 sets 60, so 01:00 is next. From 23:40 on
            // the mark is 1440, which no minute of the day reaches.
            next = r.minute / 20 * 20 + 20;
        }
        return true;
    });
    return s;
}

std::string PrintLogbook(std::string_view replay, const ReportHeader& header, int hour)
{
    std::string s = headerLine("Ecdis log ", header) + kColumns;
    s += "center  Lat.          Lon.         Scale   Auto ENC S52 Pri GPS\n\n";
    const int from = hour * 60, to = hour * 60 + 60;
    forEachRecord(replay, [&](const ReplayRecord& r) {
        // The first record past the hour ends the reading. Hour 13 covers minutes 780 to 839.
        if (r.minute >= to) return false;
        if (r.minute < from) return true;
        if (r.id == kReplayOwnShip) {
            s += ownLine(r);
        } else if (r.id == kReplayChartView) {
            static constexpr int kScales[] = {1500,  3000,  5000,  7500,   10000,  15000,  22000,
                                              30000, 50000, 75000, 100000, 150000, 300000, 500000};
            s += "chart  " + positionText(r);
            // In a chart-view record a holds the zoom step and b the view flags. The padding below
            // shrinks as the scale gains digits, which keeps the flag columns aligned; steps from
            // 14 on lie outside the table and use fixed text.
            const int z = r.a;
            if (z < 0)
                s += format("   1:%d ", kScales[0]);
            else if (z <= 3)
                s += format("   1:%d ", kScales[z]);
            else if (z <= 9)
                s += format("  1:%d ", kScales[z]);
            else if (z <= 13)
                s += format(" 1:%d ", kScales[z]);
            else if (z == 14)
                s += "     1:1M ";
            else if (z == 15)
                s += "     1:3M ";
            else
                s += "    1:20M ";
            s += (r.b & ViewAuto) ? " X " : " - ";
            s += (r.b & ViewChartCover) ? "  X " : "  - ";
            s += (r.b & ViewPresentationMode0) ? "  X " : "  - ";
            s += (r.b & ViewPos1InUse) ? "  X " : "  - ";
            s += (r.b & ViewFixSeen) ? "  X\n" : "  -\n";
        } else if (r.id == kReplayOffset) {
            s += "offset " + positionText(r) + "\n";
        }
        return true;
    });
    return s;
}

// One state runs over both files: threshold is the minute from which the next own-ship line is
// printed, starting at noon, and secondDay tells that the first day's printing is over. With two
// gapless files the lines run from 12:00 to 11:00.
std::string PrintNoonReport(std::string_view dayBefore, std::string_view logDay, const ReportHeader& header,
                            int tzHoursWest)
{
    std::string s = "Noon report " + header.shipName + "  mmsi:" + header.mmsi + "  " + LongDateText(header.logDate) +
        "  (" + std::to_string(tzHoursWest) + "h)" + kColumns;
    double watch = 0, total = 0;
    std::optional<ReplayRecord> previous;
    int threshold = 12 * 60;
    bool secondDay = false;
    bool ended = false;
    auto visit = [&](const ReplayRecord& r, bool fileOfFirstDay) {
        if (r.id != kReplayOwnShip) return true;
        if (previous) {
            // Legs join consecutive own-ship records, printed or not. previous survives the change
            // of file, so the leg across midnight is counted too.
            const auto inv = core::geodesicInverseDeg(core::nrm2deg(previous->y), core::nrm2deg(previous->x),
                                                      core::nrm2deg(r.y), core::nrm2deg(r.x));
            const double nm = inv.metres / core::kMetresPerNm;
            watch += nm;
            total += nm;
        }
        previous = r;
        if (secondDay && fileOfFirstDay) return true;  // the first day after its last print
        if (r.minute < threshold) return true;
        // In the second day a record whose next threshold lies beyond noon
        // (the 12:00 record included) ends the report unprinted.
        if (secondDay && (r.minute / 60) * 60 + 60 > 12 * 60) {
            // The 11:00 record gives 720 and still prints; the 12:00 record gives 780 and stops
            // here, with its leg already in the sums.
            ended = true;
            return false;
        }
        s += ownLine(r);
        const int hour = r.minute / 60;
        if (hour == 0 || hour == 4 || hour == 8 || hour == 16 || hour == 20) {
            s += format("Distance watch: %.1f NM\n\n", watch);
            watch = 0;
        }
        // One line an hour: a record at 04:07 sets 300, so the first one from 05:00 on is next. A
        // line printed in hour 23 gives 1440 and switches to the second day.
        threshold = hour * 60 + 60;
        if (threshold >= 24 * 60) {
            threshold = 0;
            secondDay = true;
        }
        if (secondDay && !fileOfFirstDay && threshold > 12 * 60) {
            ended = true;
            return false;
        }
        return true;
    };
    const bool both = !dayBefore.empty() && !logDay.empty();
    if (!dayBefore.empty()) forEachRecord(dayBefore, [&](const ReplayRecord& r) { return visit(r, true); });
    if (!ended && !logDay.empty()) {
        if (both && !secondDay) {
            // The first day ended before midnight was reached: the log day is the second.
            secondDay = true;
            threshold = 0;
        }
        forEachRecord(logDay, [&](const ReplayRecord& r) { return visit(r, false); });
    }
    // Closes the watch still running when the reading ended.
    s += format("Distance watch: %.1f NM\n\n", watch);
    s += format("\nDistance total: %.1f NM\n", total);
    return s;
}

std::string PrintEncLog(const EncRing& ring, const ReportHeader& header)
{
    std::string s = headerLine("ENC 12 hr.log ", header);
    s += "\n\ntime  Agency  Cell     ENC ed. date       upd  date\n";
    // Edition and update dates are day counts from this base; day 2 is 1/1/1900.
    const QDate base(1899, 12, 30);
    for (int i = 0; i < kEncSlots; ++i) {
        const EncUsageSlot& e = ring[static_cast<std::size_t>(i)];
        if (e.agency == 0) {
            s += "---\n";
        } else if (e.agency == kEncEndMark) {
            s += std::string(57, '-') + "\n";
        } else {
            // Bounded by the field size, so a name that fills the field needs no terminator.
            const std::string name(e.name, strnlen(e.name, sizeof e.name));
            // The slot index is the minute within a half day: slot 95 prints 01:35, or 13:35 with
            // afterNoon set.
            s += format("%02d:%02d %6d  %8s", i / 60 + (e.afterNoon ? 12 : 0), i % 60, e.agency, name.c_str());
            s += e.official ? "  X" : "  -";
            s += format(" %3d  %s %3d  %s\n", e.edition, ShortDateText(base.addDays(e.editionDay)).c_str(), e.update,
                        ShortDateText(base.addDays(e.updateDay)).c_str());
        }
    }
    return s;
}

bool WriteReport(const QString& path, const std::string& text)
{
    // The result of creating the folder is not checked; the return value comes from the write
    // alone.
    QDir().mkpath(QFileInfo(path).path());
    return platform::writeFileAtomically(path, std::string_view(text));
}

}  // namespace records
