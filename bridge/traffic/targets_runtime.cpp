/*
 * Runs the target table and the own ship's past track from two scheduler ticks. The constructor
 * ties the target context to the sentence input, and registerWith hooks up oneSecond and
 * displayPass. The one-second work ages the targets, adds their minute history, ticks the sensor
 * time-outs, checks the difference alarms and then moves the own ship by dead reckoning. The
 * display pass refreshes the ranges, builds the draw list and records the track. Both work on the
 * same NmeaContext and target slots and take no lock, so their calls must not overlap.
 */
#include "bridge/traffic/targets_runtime.h"

#include "bridge/presentation/chart_presentation.h"
#include "bridge/program/scheduler.h"
#include "chart/map_view.h"
#include "core/geodesy_lib.h"
#include "core/navgeometry.h"
#include "records/object_database.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace bridge {

namespace {

// A store that keeps nothing: the record database is not open.
class NoTrackStore final : public ITrackPointStore {
public:
    // False makes a point that is due count as failed, so trackPointsRefused() also grows while
    // there is no database.
    bool AddTrackPoint(const records::OwnShipSample&) override { return false; }
};

}  // namespace

bool ChartViewProjection::geoToScreen(const core::GeoPoint& geo, core::ScreenPoint& screen) const
{
    // On a null view or a failed projection the caller's screen point stays untouched. Rounding
    // goes to the nearest pixel, so 10.6 gives 11 where a plain cast would give 10.
    QPointF p;
    if (!view || !view->GeoToScreen(geo, p)) return false;
    screen = {int(std::lround(p.x())), int(std::lround(p.y()))};
    return true;
}

bool ChartViewProjection::screenToGeo(const core::ScreenPoint& screen, core::GeoPoint& geo) const
{
    return view && view->ScreenToGeo(QPointF(screen.x, screen.y), geo);
}

TargetsRuntime::TargetsRuntime(Bindings bindings, sensors::ITargetWindowHooks& window) : b_(std::move(bindings))
{
    // The context must exist before the handlers are installed, since they are given a reference
    // to it. The bindings have been moved into b_ by now, so only b_ may be read here.
    targets_ = std::make_unique<sensors::TargetContext>(*b_.nmea, window);
    sensors::InstallTargetHandlers(*b_.nmea, *targets_);
}

TargetsRuntime::~TargetsRuntime() = default;

void TargetsRuntime::registerWith(Scheduler& scheduler)
{
    // Both handlers hold a bare this pointer, so this object must live as long as the scheduler
    // may call them.
    scheduler.addHandler(Tick::S1, "targets and sensors", [this] { oneSecond(); });
    // The count is held by a shared pointer so that copies of the handler go on counting together.
    auto ticks = std::make_shared<int>(0);
    scheduler.addHandler(Tick::Ms100, "targets pass", [this, ticks] {
        // Ticks before housekeeping is due are not counted, so the first pass comes on the eighth
        // due tick.
        if (b_.housekeepingDue && !b_.housekeepingDue()) return;
        // A pass every 800 ms, as the own-ship pass runs.
        if (++*ticks < 8) return;
        *ticks = 0;
        displayPass(true);
    });
}

std::int32_t TargetsRuntime::nowUtc() const
{
    return std::int32_t(
        std::chrono::duration_cast<std::chrono::seconds>(b_.clock->nowUtc().time_since_epoch()).count());
}

int TargetsRuntime::localMinute() const
{
    const std::int64_t local = std::int64_t(nowUtc()) + (b_.localOffsetSeconds ? b_.localOffsetSeconds() : 0);
    // The second modulo keeps the result in 0 to 59 for a negative local time too: -60 s gives
    // minute -1, then 59.
    return int(((local / 60) % 60 + 60) % 60);
}

// Built anew at each call, so a changed setting or button takes effect at the next pass without
// any notice.
TargetPassSettings TargetsRuntime::passSettings() const
{
    TargetPassSettings s;
    const core::SetupRec& rec = *b_.settings;
    s.cpaLimitNm = selectorValue(kCpaLimits, rec.cpa_dist);
    s.tcpaLimitMin = selectorValue(kTcpaLimits, rec.cpa_time);
    // A selector of zero or less means no limit, expressed as 9999 NM.
    s.aisRangeNm = rec.ais_range_sel > 0 ? double(rec.ais_range_sel) : 9999.0;
    s.showArpa1 = showArpa1;
    s.showArpa2 = showArpa2;
    s.showAis = showAis;
    s.displayCategory = displayCategory;
    s.suppressCpaAlarm = cpaAlarmSuppressed && cpaAlarmSuppressed();
    return s;
}

void TargetsRuntime::oneSecond()
{
    if (b_.housekeepingDue && !b_.housekeepingDue()) return;
    sensors::NmeaContext& nmea = *b_.nmea;
    const core::SetupRec& rec = *b_.settings;
    const std::int32_t now = nowUtc();

    AgeingInput ageing;
    ageing.nowUtc = now;
    ageing.aisRangeNm = passSettings().aisRangeNm;
    ageing.selectedTarget = selectedTarget;
    ageing.inView = inView;
    ageing.suppressCpaAlarm = cpaAlarmSuppressed && cpaAlarmSuppressed();
    // Ageing stops only while replay is on and not playing. Without a replayPlaying callback,
    // replay counts as not playing.
    ageing.holdAge = replayMode && replayMode() && !(replayPlaying && replayPlaying());
    const AgeingResult aged = ageTargets(*targets_, ageing, *b_.alarms);
    dropped_ += aged.dropped;

    const int minute = localMinute();
    if (minute != lastMinute_) {
        // History is added at a minute change only if new data came since the last one, or on the
        // first run, when lastMinute_ is still -1. The minute is noted either way, so a minute
        // without data is skipped and not made up later.
        if (nmea.NewSensorData2 || lastMinute_ < 0) {
            nmea.NewSensorData2 = false;
            appendTargetHistory(*targets_, now, minute, rec.ais_track_del);
        }
        lastMinute_ = minute;
    }

    SensorTickInput sensorInput;
    expired_ = tickSensorTimeouts(nmea, targets_.get(), sensorInput, *b_.alarms);
    radarCursorCounters();

    const auto& c = nmea.SensorTimeout;
    const double headingLimit = rec.track_control[core::kTcMaxHeadingDiff];
    // A limit of zero or less switches the comparison off; the difference counter then gets no
    // updates and keeps its state.
    if (headingLimit > 0) {
        // Both counters must be above 6, well clear of the zero at which a sensor counts as
        // silent, so that a sensor about to drop out is not compared.
        const bool valid = c[sensors::CounterHeading1] > 6 && c[sensors::CounterHeading2] > 6;
        const bool expired = expired_.test(sensors::CounterHeading1) || expired_.test(sensors::CounterHeading2);
        headingDiff_.update(valid, expired, angleDifference(nmea.own.OwnHdg, nmea.own.OwnHdg2), headingLimit,
                            *b_.alarms);
    }
    // The setting is kept in hundredths: 25 gives a limit of 0.25.
    const double positionLimit = rec.track_control[core::kTcMaxPositionDiff] * 0.01;
    if (positionLimit > 0) {
        const bool valid = c[sensors::CounterPosition1] > 6 && c[sensors::CounterPosition2] > 6;
        const bool expired = expired_.test(sensors::CounterPosition1) || expired_.test(sensors::CounterPosition2);
        double range = 0, bearing = 0;
        if (valid)
            core::RangeBearing(range, bearing, core::geoPointFromDegrees(nmea.own.Pos2Lat, nmea.own.Pos2Lon),
                               core::geoPointFromDegrees(nmea.own.OwnLat, nmea.own.OwnLon));
        positionDiff_.update(valid, expired, range, positionLimit, *b_.alarms);
    }
    deadReckoning();
    if (changed) changed();
}

void TargetsRuntime::radarCursorCounters()
{
    sensors::TargetContext& t = *targets_;
    // A radar cursor input gone silent takes the cursor off the chart.
    if (expired_.test(sensors::CounterRadarCursor1) || expired_.test(sensors::CounterRadarCursor2)) t.RsdRange = 0;
    // The cursor's own counter, reloaded by every radar system data sentence.
    if (t.RsdState >= 0 && --t.RsdState == 0) {
        // The counter passes zero once. The next tick takes it from 0 to -1, and from there the
        // first test stops it until it is reloaded.
        t.RsdRange = 0;
        t.RsdCursorSeen = false;
    }
}

void TargetsRuntime::deadReckoning()
{
    sensors::NmeaContext& nmea = *b_.nmea;
    sensors::OwnShip& own = nmea.own;
    // Remembers that a fix came since the last handover. PosFixSeen itself covers just one second,
    // as it is cleared further down.
    if (nmea.PosFixSeen) fixSinceLoss_ = true;
    fixSeenLastSecond_ = nmea.PosFixSeen;
    // The own ship goes on by dead reckoning when the sensor its position
    // came from falls silent: the first, or the second while the first is
    // silent (with the sensors swapped, either).  The second sensor falling
    // silent beside a fresh first one takes only its own position away;
    // its alarm tells of it.
    const bool firstLost = expired_.test(sensors::CounterPosition1);
    const bool secondLost = expired_.test(sensors::CounterPosition2);
    const bool secondInUse = nmea.SensorTimeout[sensors::CounterPosition1] <= 0 || nmea.settings.ship_pos_swap != 0;
    const bool lost = firstLost || (secondLost && secondInUse);
    const bool replay = nmea.window.ReplayRunning();
    // The handover happens once per loss, because fixSinceLoss_ is cleared here and set again only
    // by a new fix. When it is not taken, a lost second sensor still has its position cleared by
    // the other branch.
    if (lost && fixSinceLoss_ && !replay && showDeadReckoning) {
        fixSinceLoss_ = false;
        showDeadReckoning(true);
        own.FixQuality = 0;
        own.PosSourceTalker = 11;  // "D.R."
        own.Pos2Lat = 0;
        own.Pos2Lon = 0;
    } else if (secondLost && !replay) {
        own.Pos2Lat = 0;
        own.Pos2Lon = 0;
    }
    nmea.PosFixSeen = false;
    // Latitude and longitude both zero stand for an unknown position.
    const bool known = own.OwnLat != 0.0 || own.OwnLon != 0.0;
    // The panel is the switch for dead reckoning: the position moves only while it is shown. If
    // the call above has just opened it, the first step is made in this same tick.
    if (!known || !deadReckoningShown || !deadReckoningShown()) return;
    // One second along the course at the speed; the own-ship pass shows it.
    if (own.OwnSog > 0.0f && own.OwnSog < 100.0f) {
        // Knots divided by 3600 give the miles run in one second: 12 kn moves the ship 0.0033 NM.
        const core::GeoPoint from = core::geoPointFromDegrees(own.OwnLat, own.OwnLon);
        const core::GeoPoint to =
            core::DirPosComputation(from, core::deg2rad(double(own.OwnCog)), double(own.OwnSog) / 3600.0);
        own.OwnLat = core::nrm2deg(to.lat);
        own.OwnLon = core::nrm2deg(to.lon);
    }
    // Set even when the speed test left the position where it was.
    nmea.NewSensorData = true;
}

void TargetsRuntime::deadReckonTargets(bool replay, double replayFactor)
{
    // With all three target buttons up nothing is moved.
    if (!(showAis || showArpa1 || showArpa2)) return;
    for (int slot = 0; slot < sensors::kTargetSlots; ++slot) {
        sensors::TargetRecord& t = targets_->slot(slot);
        if (t.id == sensors::kFreeSlot || t.type == sensors::KindSimulated || !targetHasPosition(t)) continue;
        // Written as a negation so that a speed that is not a number is skipped along with zero.
        if (!(t.speed > 0.0f) || t.speed > 100.0f) continue;
        const double course = core::deg2rad(double(t.course));
        if (replay) {
            // Replay steps on from the position the last call left, so the moves add up. The
            // factor acts as seconds: 10 kn and a factor of 2 give 0.0056 NM. At zero or below the
            // target stands still.
            if (replayFactor > 0)
                t.pos = core::DirPosComputation(t.pos, course, double(t.speed) * replayFactor / 3600.0);
        } else if (t.age >= 0 && t.age <= 12) {
            if (t.reportedPos.lat == 0 && t.reportedPos.lon == 0) continue;
            // Starts from the reported position with the whole age, so repeated calls do not add
            // up: at 12 kn and age 6 the target is 0.02 NM from its report however often this
            // runs. Past age 12 it stays at its last computed place.
            t.pos = core::DirPosComputation(t.reportedPos, course, double(t.age) * double(t.speed) / 3600.0);
        }
    }
}

void TargetsRuntime::displayPass(bool full)
{
    sensors::NmeaContext& nmea = *b_.nmea;
    OwnMotion own;
    own.known = nmea.own.OwnLat != 0.0 || nmea.own.OwnLon != 0.0;
    own.pos = core::geoPointFromDegrees(nmea.own.OwnLat, nmea.own.OwnLon);
    own.cog = nmea.own.OwnCog;
    own.sog = nmea.own.OwnSog;
    // Distances from the own ship as it is now.
    if (own.known) {
        for (int slot = 0; slot < sensors::kTargetSlots; ++slot) {
            sensors::TargetRecord& t = targets_->slot(slot);
            if (t.id == sensors::kFreeSlot || !targetHasPosition(t)) continue;
            double range = 0, bearing = 0;
            core::RangeBearing(range, bearing, t.pos, own.pos);
            // trackShown compares this stored value with the AIS range. While the own position is
            // unknown the loop is skipped and the old values stand.
            t.distance = float(range);
            t.bearing = float(bearing);
        }
    }
    std::vector<int> alarmSlots = b_.cpaAlarmSlots ? b_.cpaAlarmSlots() : std::vector<int>{};
    // The binding returns the slots in any order, but evaluate expects them sorted.
    std::sort(alarmSlots.begin(), alarmSlots.end());
    drawList_ = model_.evaluate(*targets_, own, passSettings(), *b_.alarms, alarmSlots);

    if (full && own.known) {
        TrackPassInput in;
        in.own = own.pos;
        in.ownKnown = true;
        in.cog = own.cog;
        in.sog = own.sog;
        in.depth = nmea.own.OwnDepth;
        in.waterTemp = nmea.own.OwnWaterTemp;
        in.minute = localMinute();
        in.nowUtc = nowUtc();
        in.trackDisplay = trackDisplay;
        in.replay = nmea.window.ReplayRunning();
        const core::SetupRec& rec = *b_.settings;
        in.secondShipTrack = rec.ship_pos2_show && rec.trk_visible2;
        in.pos2 = core::geoPointFromDegrees(nmea.own.Pos2Lat, nmea.own.Pos2Lon);
        in.cogSog2Fresh = nmea.SensorTimeout[sensors::CounterCogSog2] > 0;
        in.cog2 = nmea.own.Cog2;
        in.sog2 = nmea.own.Sog2;
        records::ObjectDatabase* db = b_.database ? b_.database() : nullptr;
        NoTrackStore none;
        std::unique_ptr<DatabaseTrackStore> store;
        // The adapter is made for this pass alone, since the database may be open in one pass and
        // not in another.
        if (db) store = std::make_unique<DatabaseTrackStore>(*db);
        const core::IScreenConverter* view = b_.view ? b_.view() : nullptr;
        lastTrackPass_ =
            pastTrack_.fullPass(in, *b_.settings, store ? static_cast<ITrackPointStore&>(*store) : none, view);
        if (lastTrackPass_.databasePointFailed) ++trackPointsRefused_;
    }
    if (own.known && trackDisplay) pastTrack_.passSegment(own.pos);
    if (changed) changed();
}

}  // namespace bridge

namespace bridge {

void TargetsRuntime::setActivated(int slot, bool on)
{
    if (slot < 0 || slot >= sensors::kTargetSlots) return;
    targets_->slot(slot).trackRecording = on ? 1 : 0;
    if (changed) changed();
}

bool TargetsRuntime::activated(int slot) const
{
    if (slot < 0 || slot >= sensors::kTargetSlots) return false;
    const sensors::TargetRecord& t = targets_->slot(slot);
    // The free-slot test matters because setAllActivated sets the flag on free slots as well.
    return t.id != sensors::kFreeSlot && t.trackRecording != 0;
}

void TargetsRuntime::setAllActivated(bool on)
{
    for (int slot = 0; slot < sensors::kTargetSlots; ++slot) targets_->slot(slot).trackRecording = on ? 1 : 0;
    if (changed) changed();
}

bool TargetsRuntime::trackShown(int slot) const
{
    if (!activated(slot)) return false;
    const sensors::TargetRecord& t = targets_->slot(slot);
    if (t.type == sensors::KindSimulated || t.type == sensors::KindAidToNavigation || t.type == sensors::KindStreamer)
        return false;
    // A target exactly at the limit is out, and so is one whose distance is not a number.
    if (!(double(t.distance) < passSettings().aisRangeNm)) return false;
    // Kinds below KindAisPosition are radar targets, and the id tells which radar: 2999 follows
    // the first button, 3000 the second.
    if (t.type < sensors::KindAisPosition) return t.id < kSecondRadarIds ? showArpa1 : showArpa2;
    return t.type == sensors::KindAisPosition && showAis;
}

}  // namespace bridge
