// The targets and the own past track in the running program: the target
// table fed by the sensor input (TTM, VDM, ...), the one-second housekeeping
// of targets and sensors (ageing, minute history, sensor time-outs with their
// alarms, difference alarms) and the display pass (CPA danger test and its
// alarms, the targets to draw, the past track).  It registers its handlers
// with the scheduler; the chart window's overlay reads what to draw.
#pragma once

#include "bridge/program/housekeeping.h"
#include "bridge/voyage/past_track.h"
#include "bridge/traffic/targets_model.h"
#include "core/navgeometry.h"
#include "core/setup_rec.h"
#include "platform/clock.h"
#include "sensors/hooks.h"
#include "sensors/nmea_context.h"
#include "sensors/target_table.h"

#include <functional>
#include <memory>
#include <vector>

namespace records {
class ObjectDatabase;
}
namespace chart {
class MapView;
}

namespace bridge {

class Scheduler;

// A chart view as the projection of the core geometry (null view: none).
class ChartViewProjection final : public core::IScreenConverter {
public:
    const chart::MapView* view = nullptr;
    bool geoToScreen(const core::GeoPoint& geo, core::ScreenPoint& screen) const override;
    bool screenToGeo(const core::ScreenPoint& screen, core::GeoPoint& geo) const override;
};

class TargetsRuntime {
public:
    struct Bindings {
        sensors::NmeaContext* nmea = nullptr;
        core::SetupRec* settings = nullptr;
        sensors::IAlarmSink* alarms = nullptr;
        // The slots whose CPA alarm stands in the alarm list (any order).
        std::function<std::vector<int>()> cpaAlarmSlots;
        platform::IClock* clock = nullptr;
        // The one-second housekeeping is due in this tick (start-up done).
        std::function<bool()> housekeepingDue;
        // The main view's projection, null while it is not ready.
        std::function<const core::IScreenConverter*()> view;
        // The record database once it is open (past-track points).
        std::function<records::ObjectDatabase*()> database;
        // The local time zone offset in seconds (minute changes of the clock).
        std::function<int()> localOffsetSeconds;
    };

    TargetsRuntime(Bindings bindings, sensors::ITargetWindowHooks& window);
    ~TargetsRuntime();

    // Adds "targets and sensors" to the one-second tick and "targets pass"
    // to the 100 ms tick.
    void registerWith(Scheduler& scheduler);

    // The one-second housekeeping (also called by tests).
    void oneSecond();
    // Dead reckoning, once a second: a position feed that stops after fixes
    // were seen hands the own position over to dead reckoning.
    // The radar cursor's freshness: its range cleared when its input or
    // its own counter runs out.
    void radarCursorCounters();
    void deadReckoning();
    // The targets' dead reckoning of the own-ship pass: each target's
    // position from its last report along its course for the seconds since
    // (up to 12 s), or in replay advanced by the replay's factor.
    void deadReckonTargets(bool replay, double replayFactor);
    // A position fix came in the second before the last one-second tick.
    bool fixSeenLastSecond() const { return fixSeenLastSecond_; }
    // Track points that were due but not stored (no track, write failure).
    int trackPointsRefused() const { return trackPointsRefused_; }
    // One display pass: the danger test and the past track (full: a minute
    // change may record a point).  Runs after each new own-ship data.
    void displayPass(bool full = true);

    sensors::TargetContext& targets() { return *targets_; }
    const std::vector<TargetToDraw>& drawList() const { return drawList_; }
    TargetPassSettings passSettings() const;
    PastTrackRecorder& pastTrack() { return pastTrack_; }
    const TrackPassResult& lastTrackPass() const { return lastTrackPass_; }
    // Rows that expired in the last second.
    const ExpiredRows& expiredRows() const { return expired_; }
    int dropped() const { return dropped_; }

    // Target buttons and display state the window sets.
    bool showArpa1 = true, showArpa2 = true, showAis = true;
    int displayCategory = 2;
    bool trackDisplay = true;
    int selectedTarget = -1;

    // Activated targets (vector, track and, in the alternative presentation,
    // label shown): the slot's activated flag, the target dialog's
    // "Activate".  A new target takes the "All targets active" choice; the
    // others sleep until the navigator activates them.
    void setActivated(int slot, bool on);
    bool activated(int slot) const;
    // "All targets active": the flag of every slot.
    void setAllActivated(bool on);
    // The target's history dots are shown: an activated target whose kind
    // is shown (radar targets with their radar's button, AIS targets with
    // the AIS button) within the AIS range.  A click on a shown track picks
    // its target.
    bool trackShown(int slot) const;
    // True when a position lies inside the main view's chart area.
    std::function<bool(const core::GeoPoint&)> inView;
    // Called when the overlay must be painted again.
    std::function<void()> changed;
    // "Surpress CPA alarm" is ticked: CPA warnings instead of CPA alarms,
    // no lost-danger alarm.
    std::function<bool()> cpaAlarmSuppressed;
    // The replay button is down (`btnReplay`) and whether the replay plays:
    // while it is down and not playing the targets do not age.
    std::function<bool()> replayMode;
    std::function<bool()> replayPlaying;
    // Shows or hides the dead-reckoning panel (`pnDR`); tells whether it shows.
    std::function<void(bool)> showDeadReckoning;
    std::function<bool()> deadReckoningShown;

private:
    std::int32_t nowUtc() const;
    int localMinute() const;

    Bindings b_;
    std::unique_ptr<sensors::TargetContext> targets_;
    TargetsModel model_;
    PastTrackRecorder pastTrack_;
    TrackPassResult lastTrackPass_;
    std::vector<TargetToDraw> drawList_;
    DifferenceCounter headingDiff_{AlarmHeadingDifference};
    DifferenceCounter positionDiff_{AlarmPositionDifference};
    ExpiredRows expired_;
    int lastMinute_ = -1;
    int dropped_ = 0;
    bool fixSinceLoss_ = false;
    bool fixSeenLastSecond_ = false;
    int trackPointsRefused_ = 0;
};

}  // namespace bridge
