/*
 * Builds the report files of the log page and clears out old log data. Most reports follow one
 * path: the day's replay file is read whole into memory, a print function turns it into text
 * together with a header of ship name, MMSI and date, and the text is written under a fixed name
 * in the program folder. A step that fails ends the path with an empty result before the write.
 * Days are counted in the program's zone, and the settings are held by reference, so they must
 * outlive this object.
 */
#include "bridge/voyage/voyage_reports.h"

#include "bridge/voyage/voyage_records.h"
#include "records/reports.h"
#include "routes/route_listing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace bridge {

namespace {

// The whole file, or nothing when it cannot be read.  Replay files stay well
// below a hundred megabytes a day; anything larger is not a replay file.
std::optional<std::string> readFile(const QString& path)
{
    constexpr qint64 kLimit = 512LL * 1024 * 1024;
    QFile f(path);
    // An empty file yields an empty string, which callers can tell apart from a file that could
    // not be read.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kLimit) return std::nullopt;
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace

VoyageReports::VoyageReports(QString programFolder, const core::SetupRec& settings,
                             std::function<std::int64_t()> nowUtc)
    : folder_(std::move(programFolder)), settings_(settings), nowUtc_(std::move(nowUtc))
{}

// The two parts are joined as they stand, so the separator has to come from one of them.
QString VoyageReports::path(const char* name) const { return folder_ + QString::fromLatin1(name); }

QDate VoyageReports::today() const
{
    // The offset is added first and the sum then read as UTC, which keeps the computer's own zone
    // out of it: 23:30 UTC with an offset of 60 minutes is already the next day.
    const std::int64_t local = nowUtc_() + std::int64_t(ProgramZoneMinutes(settings_)) * 60;
    return QDateTime::fromSecsSinceEpoch(local, Qt::UTC).date();
}

QString VoyageReports::replayFile(const QDate& date) const
{
    return records::ReplayFilePathForDate(folder_, date.year(), date.month(), date.day());
}

bool VoyageReports::logAvailable(const QDate& date) const { return QFileInfo::exists(replayFile(date)); }

namespace {

records::ReportHeader headerOf(const core::SetupRec& s, const QDate& date)
{
    records::ReportHeader h;
    // A name that fills its whole field may have no terminator, so the length is bounded by the
    // field.
    h.shipName.assign(s.name, strnlen(s.name, sizeof s.name));
    const std::int32_t mmsi = s.mmsi;
    h.mmsi = std::to_string(mmsi);
    h.logDate = date;
    return h;
}

std::optional<QString> written(const QString& path, const std::string& text)
{
    if (!records::WriteReport(path, text)) return std::nullopt;
    return path;
}

}  // namespace

std::optional<QString> VoyageReports::write20MinLog(const QDate& date) const
{
    const auto replay = readFile(replayFile(date));
    if (!replay) return std::nullopt;
    return written(path(records::k20MinReport), records::Print20MinLog(*replay, headerOf(settings_, date)));
}

std::optional<QString> VoyageReports::writeNoonReport(const QDate& date) const
{
    const auto before = readFile(replayFile(date.addDays(-1)));
    const auto day = readFile(replayFile(date));
    // One of the two days is enough; the other is passed on as empty text.
    if (!before && !day) return std::nullopt;
    // The report counts hours west as positive, the reverse of the zone offset: +120 minutes gives
    // -2 and -300 gives 5.
    const int hoursWest = -ProgramZoneMinutes(settings_) / 60;
    return written(path(records::kNoonReport),
                   records::PrintNoonReport(before.value_or(std::string()), day.value_or(std::string()),
                                            headerOf(settings_, date), hoursWest));
}

std::optional<QString> VoyageReports::writeLogbook(const QDate& date, int hour) const
{
    const auto replay = readFile(replayFile(date));
    if (!replay || hour < 0 || hour > 23) return std::nullopt;
    return written(path(records::kDetailReport), records::PrintLogbook(*replay, headerOf(settings_, date), hour));
}

std::optional<QString> VoyageReports::writeEncLog() const
{
    const records::EncUsageLog log(folder_, ProgramZoneMinutes(settings_));
    return written(path(records::kEncReport), records::PrintEncLog(log.readRing(), headerOf(settings_, today())));
}

std::optional<QString> VoyageReports::writeRouteListing(const routes::R_typ& route) const
{
    const std::int64_t local = nowUtc_() + std::int64_t(ProgramZoneMinutes(settings_)) * 60;
    const std::string text = routes::PrintRouteListing(route, QDateTime::fromSecsSinceEpoch(local, Qt::UTC));
    // An empty listing returns before the write, so an earlier route report is left alone.
    if (text.empty()) return std::nullopt;
    return written(path(records::kRouteReport), text);
}

int VoyageReports::deleteOldLogData() const
{
    const QDate cut = today();
    // Built in the same YYMMDD form as the file names: on 7 March 2025 it is "240307". Both sides
    // have six digits, so comparing them as text compares the dates, and a file exactly one year
    // old is kept.
    const QString cutOff = QStringLiteral("%1%2%3")
                               .arg((cut.year() - 1) % 100, 2, 10, QLatin1Char('0'))
                               .arg(cut.month(), 2, 10, QLatin1Char('0'))
                               .arg(cut.day(), 2, 10, QLatin1Char('0'));
    struct Kind {
        const char* folder;
        const char* pattern;
    };
    int removed = 0;
    // Both spellings of the log folder are tried, since they can be two folders where case
    // matters. Where it does not, the second pass no longer finds what the first removed.
    for (const Kind& k :
         {Kind{"Replay", "*.rpl"}, Kind{"Log", "*.enc"}, Kind{"log", "*.enc"}, Kind{"Screens", "*.jpg"}}) {
        QDir dir(folder_ + QLatin1Char('/') + QString::fromLatin1(k.folder));
        if (!dir.exists()) continue;
        // The list is complete before the loop starts, so removing files does not disturb it.
        for (const QFileInfo& f : dir.entryInfoList({QString::fromLatin1(k.pattern)}, QDir::Files | QDir::Hidden)) {
            // Only names that start with a date are compared: others are not ours.
            const QString stem = f.fileName().left(6);
            bool digits = stem.size() == 6;
            for (QChar c : stem) digits = digits && c.isDigit();
            if (!digits || stem >= cutOff) continue;
            // Archives are kept read-only; removing them is meant here.
            QFile::setPermissions(f.filePath(), QFile::permissions(f.filePath()) | QFileDevice::WriteOwner);
            if (QFile::remove(f.filePath())) ++removed;
        }
    }
    return removed;
}

}  // namespace bridge
