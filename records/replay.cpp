/*
 * Writes a day's replay file and plays one back. The recorder turns one sample into a group of
 * records sharing a minute value and appends the group in a single write. The player reads through
 * a chunk buffer and holds one record ahead in buffered_, which is how a step finds the end of a
 * minute. After open(), ReplaySeek must load that record before ReplayStep can play, and
 * setRunning must follow the seek, which clears running_.
 */
#include "records/replay.h"

#include "records/local_time.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace records {

namespace {

// Drops the fraction towards zero and clamps, because casting an out-of-range double to an integer
// is undefined. 123.7 gives 123, 40000 gives 32767, NaN or infinity gives 0.
std::int16_t trunc16(double v)
{
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<std::int16_t>(v);
}

constexpr std::size_t kChunkRecords = 4096;

}  // namespace

// Two zero-padded digits each: 7 March 2026 gives /Replay/260307.rpl.
QString ReplayFilePathForDate(const QString& programFolder, int year, int month, int day)
{
    return programFolder +
        QStringLiteral("/Replay/%1%2%3.rpl")
            .arg(year % 100, 2, 10, QLatin1Char('0'))
            .arg(month, 2, 10, QLatin1Char('0'))
            .arg(day, 2, 10, QLatin1Char('0'));
}

QString ReplayFilePath(const QString& programFolder, std::int64_t utcSeconds, int tzMinutes)
{
    const QDate d = localTime(utcSeconds, tzMinutes).date();
    return ReplayFilePathForDate(programFolder, d.year(), d.month(), d.day());
}

int LocalMinuteOfDay(std::int64_t utcSeconds, int tzMinutes)
{
    const QTime t = localTime(utcSeconds, tzMinutes).time();
    return t.hour() * 60 + t.minute();
}

bool ReplayRecorder::RecordReplayMinute(std::int64_t utcSeconds, const ReplaySample& s)
{
    const int minute = LocalMinuteOfDay(utcSeconds, tz_);
    const std::int64_t day = (utcSeconds + std::int64_t{tz_} * 60) / 86400;
    // A latitude of exactly 0 is taken as no own position. The minute is not marked as done then,
    // so a later call within it can still record.
    if ((minute == lastMinute_ && day == lastDay_) || s.own.lat == 0) return false;
    // Marked before the file is opened, so a failed write is not tried again within the minute.
    lastMinute_ = minute;
    lastDay_ = day;
    const auto m = static_cast<std::uint16_t>(minute);
    buffer_.clear();
    buffer_.push_back(
        {m, kReplayOwnShip, s.own.lon, s.own.lat, trunc16(s.sog * 10), trunc16(s.cog * 10), trunc16(s.heading * 10)});
    buffer_.push_back({m, kReplayChartView, s.viewCentre.lon, s.viewCentre.lat, static_cast<std::int16_t>(s.zoomStep),
                       static_cast<std::int16_t>(s.viewFlags), 0});
    if (s.offsetShown) {
        buffer_.push_back({m, kReplayOffset, core::deg2nrm(s.offsetEastDeg), core::deg2nrm(s.offsetNorthDeg),
                           static_cast<std::int16_t>(s.zoomStep), static_cast<std::int16_t>(s.viewFlags), 0});
    }
    if (s.targets) {
        for (const auto& t : *s.targets) {
            if (t.id == -1) continue;
            buffer_.push_back({m, t.id, t.pos.lon, t.pos.lat, trunc16(t.speed * 10), trunc16(t.course * 10),
                               static_cast<std::int16_t>(t.aisHeading)});
        }
    }
    const QString path = ReplayFilePath(folder_, utcSeconds, tz_);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::Append)) return false;  // this minute is lost
    const auto bytes = static_cast<qint64>(buffer_.size() * sizeof(ReplayRecord));
    return f.write(reinterpret_cast<const char*>(buffer_.data()), bytes) == bytes;
}

ReplaySpeed ReplaySpeedAt(int position)
{
    // Factor times interval is 60 in each row; positions outside 0 to 10 use the nearest end.
    static constexpr std::array<ReplaySpeed, 11> kTable{
        {{1, 60}, {2, 30}, {3, 20}, {4, 15}, {5, 12}, {6, 10}, {10, 6}, {15, 4}, {20, 3}, {30, 2}, {60, 1}}};
    return kTable[static_cast<std::size_t>(std::clamp(position, 0, 10))];
}

bool ReplayPlayer::open(const QString& path)
{
    StopReplay();
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::ReadOnly)) return false;
    file_ = std::move(f);
    path_ = path;
    chunk_.clear();
    chunkPos_ = 0;
    return true;
}

bool ReplayPlayer::readRecord(ReplayRecord& out)
{
    if (!file_) return false;
    if (chunk_.size() - chunkPos_ < sizeof(ReplayRecord)) {
        // Keep a partial record and read on.
        std::vector<char> rest(chunk_.begin() + static_cast<std::ptrdiff_t>(chunkPos_), chunk_.end());
        // Room for a full chunk goes behind the 0 to 19 bytes left over, then the buffer is cut to
        // what arrived; a read error (-1) counts as no bytes.
        rest.resize(rest.size() + kChunkRecords * sizeof(ReplayRecord));
        const qint64 got = file_->read(rest.data() + (rest.size() - kChunkRecords * sizeof(ReplayRecord)),
                                       static_cast<qint64>(kChunkRecords * sizeof(ReplayRecord)));
        rest.resize(rest.size() - kChunkRecords * sizeof(ReplayRecord) +
                    static_cast<std::size_t>(std::max<qint64>(got, 0)));
        chunk_ = std::move(rest);
        chunkPos_ = 0;
        if (chunk_.size() < sizeof(ReplayRecord)) return false;  // end, or a short record at the end
    }
    std::memcpy(&out, chunk_.data() + chunkPos_, sizeof out);
    chunkPos_ += sizeof out;
    return true;
}

bool ReplayPlayer::ReplaySeek(int minute)
{
    // Playback stops; the file is read again from its start.
    running_ = false;
    buffered_.reset();
    chunk_.clear();
    chunkPos_ = 0;
    // StopReplay keeps path_, so a seek after it can reopen the file.
    if (!file_ || !file_->seek(0)) {
        const QString path = path_;
        if (!open(path)) return false;
    }
    ReplayRecord r;
    while (readRecord(r)) {
        if (r.minute >= minute) {
            buffered_ = r;
            return true;
        }
    }
    return false;
}

bool ReplayPlayer::ReplayStep()
{
    if (!buffered_) return false;
    const int t = buffered_->minute;
    sink_.showMinute(t);
    bool more = true;
    // The first record of another minute ends the loop and stays buffered for the next step. At
    // the end of the file the buffer is emptied, so this step still returns true and the following
    // one false.
    while (more && buffered_->minute == t) {
        const ReplayRecord& r = *buffered_;
        const core::GeoPoint pos{r.x, r.y};
        // The special ids lie below kReplayFirstAisId and must be caught before the last branch,
        // which would show them as radar targets.
        if (r.id == kReplayOwnShip) {
            sink_.ownShip(pos, r.a * 0.1, r.b * 0.1, r.c * 0.1);
        } else if (r.id == kReplayChartView || r.id == kReplayOffset) {
            // Shown by the logs only.
        } else if (r.id >= kReplayFirstAisId) {
            if (r.id == findMmsi) {
                findMmsi = -1;
                sink_.centreOn(pos);
            }
            // AIS speed and course go out in tenths as stored; the other calls get them scaled,
            // 123 as 12.3.
            sink_.aisTarget(r.id, pos, r.a, r.b, r.c);
        } else {
            sink_.radarTarget(r.id, pos, r.a * 0.1, r.b * 0.1);
        }
        ReplayRecord next;
        more = readRecord(next);
        if (more)
            buffered_ = next;
        else
            buffered_.reset();
    }
    sink_.fastTick();  // once per step
    return true;
}

void ReplayPlayer::StopReplay()
{
    const bool wasOpen = file_ != nullptr;
    file_.reset();
    buffered_.reset();
    chunk_.clear();
    chunkPos_ = 0;
    running_ = false;
    // Reported only if a file was open, so repeated calls stay silent.
    if (wasOpen) sink_.stopped();
}

void ReplayPlayer::secondTick()
{
    // The counter also runs while playback is paused. After the last minute is shown, one more
    // interval passes before the failing step stops playback.
    if (++counter_ < speed_.interval) return;
    counter_ = 0;
    if (running_ && !ReplayStep()) StopReplay();
}

void ReplayPlayer::setSpeedPosition(int position)
{
    // The old interval is needed for rescaling: going from position 0 to 1, 30 counted seconds of
    // 60 become 15 of 30.
    const ReplaySpeed old = speed_;
    speed_ = ReplaySpeedAt(position);
    speedPosition_ = std::clamp(position, 0, 10);
    // Seconds already counted carry over in proportion to the new interval.
    counter_ = counter_ * speed_.interval / std::max(old.interval, 1);
    if (counter_ >= speed_.interval) counter_ = speed_.interval - 1;
}

}  // namespace records
