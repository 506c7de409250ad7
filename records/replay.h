// Replay files: once a minute the own ship, the main chart view, the
// position offset and every target are appended to the day's file
// "Replay/YYMMDD.rpl" under the program folder, as 20-byte records; the
// player steps through such a file a recorded minute at a time.
//
// Minutes and file dates are local time: UTC plus the program's own fixed
// time-zone offset.  That offset has no daylight-saving change, so a day
// never has a repeated or a missing hour in these files; when the offset is
// changed in the settings during a day, the file can hold minutes out of
// order, and a seek then stops at the first record at or after the minute
// asked for, in file order.
#pragma once

#include "core/geodesy.h"

#include <QFile>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace records {

inline constexpr std::int32_t kReplayOwnShip = 27071947;
inline constexpr std::int32_t kReplayChartView = 27071948;
inline constexpr std::int32_t kReplayOffset = 27071949;
inline constexpr std::int32_t kReplayFirstAisId = 99999999;

#pragma pack(push, 1)
struct ReplayRecord {
    std::uint16_t minute;  // hour x 60 + minute, local time
    std::int32_t id;
    std::int32_t x;  // first coordinate (longitude), engine units
    std::int32_t y;  // second coordinate (latitude)
    std::int16_t a;
    std::int16_t b;
    std::int16_t c;
};
#pragma pack(pop)
static_assert(sizeof(ReplayRecord) == 20);

// View flags of the chart-view record.
enum ReplayViewFlag : int {
    ViewOffsetShown = 1,
    ViewAuto = 2,
    ViewPresentationMode0 = 4,
    ViewChartCover = 8,
    ViewFixSeen = 16,
    ViewPos1InUse = 32,
};

// What is recorded each minute.
struct ReplayTargetSample {
    std::int32_t id = -1;  // -1: empty slot
    core::GeoPoint pos;
    double speed = 0;  // kn
    double course = 0;
    int aisHeading = 511;
};
struct ReplaySample {
    core::GeoPoint own;  // predicted own position
    double sog = 0, cog = 0, heading = 0;
    core::GeoPoint viewCentre;
    int zoomStep = 0;
    int viewFlags = 0;
    bool offsetShown = false;
    double offsetNorthDeg = 0, offsetEastDeg = 0;
    const std::vector<ReplayTargetSample>* targets = nullptr;  // the target slots
};

// "Replay/YYMMDD.rpl" of the local date of a UTC time.
QString ReplayFilePath(const QString& programFolder, std::int64_t utcSeconds, int tzMinutes);
QString ReplayFilePathForDate(const QString& programFolder, int year, int month, int day);
int LocalMinuteOfDay(std::int64_t utcSeconds, int tzMinutes);

class ReplayRecorder {
public:
    ReplayRecorder(QString programFolder, int tzMinutes) : folder_(std::move(programFolder)), tz_(tzMinutes) {}
    void setTimeZoneOffset(int minutes) { tz_ = minutes; }
    // Appends the minute's records; nothing when this minute was recorded
    // already or there is no own position.  False when nothing was written.
    bool RecordReplayMinute(std::int64_t utcSeconds, const ReplaySample& sample);

private:
    QString folder_;
    int tz_;
    int lastMinute_ = -1;
    std::int64_t lastDay_ = -1;
    std::vector<ReplayRecord> buffer_;
};

// What playing a record does to the rest of the program.
class IReplaySink {
public:
    virtual ~IReplaySink() = default;
    virtual void showMinute(int minute) = 0;
    virtual void ownShip(core::GeoPoint pos, double sog, double cog, double heading) = 0;
    virtual void aisTarget(std::int32_t mmsi, core::GeoPoint pos, int sog10, int cog10, int heading) = 0;
    virtual void radarTarget(std::int32_t id, core::GeoPoint pos, double speed, double course) = 0;
    // The MMSI looked for was met: centre the main view on it.
    virtual void centreOn(core::GeoPoint pos) = 0;
    // The main window's 100 ms tick, run once a step.
    virtual void fastTick() = 0;
    virtual void stopped() = 0;
};

// Playback speed positions 0..10.
struct ReplaySpeed {
    int factor;
    int interval;  // seconds between two recorded minutes
};
ReplaySpeed ReplaySpeedAt(int position);

class ReplayPlayer {
public:
    explicit ReplayPlayer(IReplaySink& sink) : sink_(sink) {}

    bool open(const QString& path);
    // Restarts at the first record of `minute` or later.
    bool ReplaySeek(int minute);
    // Applies one recorded minute; false at the end of the file.
    bool ReplayStep();
    void StopReplay();

    // The one-second tick while replay is on: steps every `interval` seconds
    // while running; stops at the end of the file.
    void secondTick();
    void setSpeedPosition(int position);
    void setRunning(bool on) { running_ = on && file_ != nullptr; }
    bool running() const { return running_; }
    int factor() const { return speed_.factor; }
    int interval() const { return speed_.interval; }
    int secondsCounter() const { return counter_; }
    // The buffered record's minute, -1 without one.
    int currentMinute() const { return buffered_ ? buffered_->minute : -1; }

    std::int32_t findMmsi = -1;

private:
    bool readRecord(ReplayRecord& out);

    IReplaySink& sink_;
    std::unique_ptr<QFile> file_;
    QString path_;
    std::optional<ReplayRecord> buffered_;
    std::vector<char> chunk_;
    std::size_t chunkPos_ = 0;
    bool running_ = false;
    ReplaySpeed speed_{1, 60};
    int speedPosition_ = 0;
    int counter_ = 0;
};

}  // namespace records
