// The voyage records of the running program: once a minute the chart cell in
// use goes into the ENC usage ring and, while replay is off, the own ship,
// the main view and every target go into the day's replay file.  With the
// replay button down the sensors, the output and the alarms are held off and
// the one-second tick steps through a recorded day instead; this class is
// also the model of the replay dialog.
#pragma once

#include "bridge/program/program_clock.h"
#include "core/geodesy.h"
#include "core/setup_rec.h"
#include "platform/clock.h"
#include "records/enc_usage_log.h"
#include "records/replay.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <functional>
#include <memory>
#include <vector>

namespace sensors {
class NmeaContext;
class TargetContext;
}  // namespace sensors

namespace bridge {

class Scheduler;

// What the main view contributes to a replay minute.
struct ReplayViewState {
    core::GeoPoint centre{};
    int zoomStep = 0;
    int flags = 0;  // records::ReplayViewFlag bits
    bool offsetShown = false;
    double offsetNorthDeg = 0, offsetEastDeg = 0;
};

class VoyageRecords final : private records::IReplaySink {
public:
    struct Bindings {
        QString programFolder;
        sensors::NmeaContext* nmea = nullptr;
        core::SetupRec* settings = nullptr;
        platform::IClock* clock = nullptr;
        // The target table (null until it exists).
        std::function<sensors::TargetContext*()> targets;
        // The one-second housekeeping is due in this tick (start-up done).
        std::function<bool()> housekeepingDue;
        // The datasets of the main view's legend, in list order.
        std::function<std::vector<records::EncDataset>()> datasets;
        std::function<ReplayViewState()> view;
        // Replay mode changed: sensors ignored, output silent, alarms held.
        std::function<void(bool)> replayModeChanged;
        // A looked-for target was met: release "Auto" and centre on it.
        std::function<void(const core::GeoPoint&)> centreOn;
        // The main window's 100 ms pass, run once per replay step.
        std::function<void()> fastTick;
        // The chart and overlay must be drawn again.
        std::function<void()> redraw;
    };

    explicit VoyageRecords(Bindings bindings);
    ~VoyageRecords() override;

    // Adds "voyage records" to the one-second tick.
    void registerWith(Scheduler& scheduler);
    // The one-second work (also called by tests).
    void oneSecond();

    // ---- replay mode (the replay button) ----
    // On: every target slot is freed and the recorder stops; off: playback
    // ends and recording resumes.
    void setReplayMode(bool on);
    bool replayMode() const { return replayMode_; }

    // ---- the replay dialog ----
    QDate date;                    // dtDate
    QTime time{0, 0};              // dtTime
    bool useDeadReckoning = true;  // ckDR
    // "Show positions": empties the target table, seeks the chosen minute in
    // that day's file and applies it.  False (and stopped) when the file has
    // nothing at or after that minute.
    bool showPositions();
    // The speed button (`btnSpd`): enabled after a successful "Show
    // positions" until the end of the file or a new time; down = running.
    bool speedButtonEnabled() const { return speedEnabled_; }
    void setRunning(bool on);
    bool running() const { return player_.running(); }
    // The time picker was changed by the user: a new start needs "Show positions".
    void timeEdited();
    // The track bar 0..10 and its text (" x %d").
    void setSpeedPosition(int position);
    int speedPosition() const { return speedPosition_; }
    QString speedText() const;
    // The main window's time label while replaying ("dd.MM.yy  hh:mm").
    QString timeLabel() const { return timeLabel_; }
    // The dead-reckoning factor of the 100 ms pass while replay plays (1 without).
    double replayFactor() const;
    void StopReplay();

    // Called whenever the dialog's state changed.
    std::function<void()> changed;

    // ---- the records ----
    records::EncUsageLog& encUsage() { return *enc_; }
    records::ReplayRecorder& recorder() { return *recorder_; }
    records::ReplayPlayer& player() { return player_; }
    // Writes the minute's replay records now (once a minute at most).
    bool RecordReplayMinute();
    bool UpdateEncUsed();
    std::int64_t nowUtcSeconds() const;

private:
    // records::IReplaySink
    void showMinute(int minute) override;
    void ownShip(core::GeoPoint pos, double sog, double cog, double heading) override;
    void aisTarget(std::int32_t mmsi, core::GeoPoint pos, int sog10, int cog10, int heading) override;
    void radarTarget(std::int32_t id, core::GeoPoint pos, double speed, double course) override;
    void centreOn(core::GeoPoint pos) override;
    void fastTick() override;
    void stopped() override;

    void clearTargets();
    void notify();

    Bindings b_;
    std::unique_ptr<records::EncUsageLog> enc_;
    std::unique_ptr<records::ReplayRecorder> recorder_;
    records::ReplayPlayer player_;
    std::vector<records::ReplayTargetSample> samples_;
    bool replayMode_ = false;
    bool speedEnabled_ = false;
    int speedPosition_ = 0;
    int lastEncMinute_ = -1;
    QString timeLabel_;
};

}  // namespace bridge
