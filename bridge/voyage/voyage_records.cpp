/*
 * Runs on the one-second tick and either records the voyage or plays a recorded day back. While
 * recording, it gathers own ship, targets and view into one sample for the recorder. In replay
 * mode it drives the player instead, and the player calls back into the sink methods at the end of
 * the file, which write the recorded values into the same sensor context and target table that
 * live data uses. Replay mode therefore has to stop the recording, or played data would be
 * recorded again.
 */
#include "bridge/voyage/voyage_records.h"

#include "bridge/program/scheduler.h"
#include "core/navgeometry.h"
#include "sensors/nmea_context.h"
#include "sensors/target_table.h"

#include <chrono>
#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace bridge {

// The player receives this object as its sink, so its callbacks end in the private overrides
// below. Without settings the zone counts as 0 minutes. The dialog's date starts at the current
// day in the program's zone, not the computer's.
VoyageRecords::VoyageRecords(Bindings bindings)
    : b_(std::move(bindings)),
      enc_(
          std::make_unique<records::EncUsageLog>(b_.programFolder, b_.settings ? ProgramZoneMinutes(*b_.settings) : 0)),
      recorder_(std::make_unique<records::ReplayRecorder>(b_.programFolder,
                                                          b_.settings ? ProgramZoneMinutes(*b_.settings) : 0)),
      player_(*this)
{
    date = QDateTime::fromSecsSinceEpoch(nowUtcSeconds(), Qt::UTC)
               .addSecs(b_.settings ? ProgramZoneMinutes(*b_.settings) * 60 : 0)
               .date();
}

VoyageRecords::~VoyageRecords() = default;

void VoyageRecords::registerWith(Scheduler& scheduler)
{
    // The handler holds a bare this, so the object must outlive the scheduler's use of it. Without
    // a housekeepingDue binding the work runs on each tick.
    scheduler.addHandler(Tick::S1, "voyage records", [this] {
        if (!b_.housekeepingDue || b_.housekeepingDue()) oneSecond();
    });
}

std::int64_t VoyageRecords::nowUtcSeconds() const
{
    const auto now = b_.clock ? b_.clock->nowUtc() : std::chrono::system_clock::now();
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

void VoyageRecords::oneSecond()
{
    const int zone = b_.settings ? ProgramZoneMinutes(*b_.settings) : 0;
    // The offset is handed on again each second, so a zone changed in the settings takes effect
    // without building the logs anew.
    enc_->setTimeZoneOffset(zone);
    recorder_->setTimeZoneOffset(zone);

    const std::int64_t now = nowUtcSeconds();
    const int minute = records::LocalMinuteOfDay(now, zone);
    // The field starts at -1, which is no minute of the day, so the first tick logs at once. The
    // minute is stored before the update, so an update that fails is not repeated until the minute
    // changes.
    if (minute != lastEncMinute_) {
        lastEncMinute_ = minute;
        UpdateEncUsed();
    }

    if (replayMode_) {
        // The dialog's clock runs on between steps while it plays with dead
        // reckoning, so the time shown follows the ship.
        if (player_.running() && useDeadReckoning) {
            // One real second stands for factor() replayed seconds: at a factor of 10, 12:00:00
            // becomes 12:00:10. The next record played sets the time again through showMinute().
            time = time.addSecs(player_.factor());
            notify();
        }
        const bool wasRunning = player_.running();
        player_.secondTick();
        // Playback can end inside secondTick(), so the state before and after is compared to tell
        // the dialog.
        if (wasRunning && !player_.running()) notify();
        return;
    }
    RecordReplayMinute();
}

bool VoyageRecords::UpdateEncUsed()
{
    const std::vector<records::EncDataset> sets = b_.datasets ? b_.datasets() : std::vector<records::EncDataset>{};
    return enc_->UpdateEncUsed(nowUtcSeconds(), sets);
}

bool VoyageRecords::RecordReplayMinute()
{
    if (!b_.nmea) return false;
    const sensors::OwnShip& own = b_.nmea->own;
    if (own.OwnLat == 0.0) return false;

    // The sample points at this member instead of holding a copy, so the list must stay unchanged
    // until the recorder returns. Being a member, it also keeps its storage from minute to minute.
    samples_.clear();
    if (sensors::TargetContext* t = b_.targets ? b_.targets() : nullptr) {
        for (int i = 0; i < sensors::kTargetSlots; ++i) {
            const sensors::TargetRecord& s = t->slot(i);
            if (s.id == sensors::kFreeSlot) continue;
            records::ReplayTargetSample x;
            x.id = s.id;
            x.pos = s.pos;
            x.speed = s.speed;
            x.course = s.course;
            x.aisHeading = s.ais.Hdg;
            samples_.push_back(x);
        }
    }
    records::ReplaySample sample;
    sample.own = core::geoPointFromDegrees(own.OwnLat, own.OwnLon);
    sample.sog = own.OwnSog;
    sample.cog = own.OwnCog;
    sample.heading = own.OwnHdgInUse;
    if (b_.view) {
        const ReplayViewState v = b_.view();
        sample.viewCentre = v.centre;
        sample.zoomStep = v.zoomStep;
        sample.viewFlags = v.flags;
        sample.offsetShown = v.offsetShown;
        sample.offsetNorthDeg = v.offsetNorthDeg;
        sample.offsetEastDeg = v.offsetEastDeg;
    }
    sample.targets = &samples_;
    return recorder_->RecordReplayMinute(nowUtcSeconds(), sample);
}

// ---- replay mode and the dialog ----

void VoyageRecords::setReplayMode(bool on)
{
    if (on == replayMode_) return;
    // The flag changes before any callback runs, so StopReplay(), the binding and the dialog
    // already see the new mode. Asking for the present mode again does nothing.
    replayMode_ = on;
    if (on) {
        clearTargets();
        timeLabel_.clear();
    } else {
        StopReplay();
    }
    if (b_.replayModeChanged) b_.replayModeChanged(on);
    notify();
}

void VoyageRecords::clearTargets()
{
    sensors::TargetContext* t = b_.targets ? b_.targets() : nullptr;
    if (!t) return;
    for (int i = 0; i < sensors::kTargetSlots; ++i) {
        sensors::TargetRecord& s = t->slot(i);
        s.id = sensors::kFreeSlot;
        s.ais.mmsi = 0;
        s.danger = 0;
    }
    // The slots were freed behind the table's back, so its index has to be rebuilt before anything
    // looks a target up.
    t->ReindexTargets();
}

bool VoyageRecords::showPositions()
{
    clearTargets();
    const QString path = records::ReplayFilePathForDate(b_.programFolder, date.year(), date.month(), date.day());
    if (b_.nmea) b_.nmea->NewSensorData = true;
    // The seek takes the minute of the day, so 14:35 becomes 875, and is skipped when the file
    // does not open. The step below then applies the records found, through the sink methods,
    // while playback stays paused.
    bool ok = player_.open(path) && player_.ReplaySeek(time.hour() * 60 + time.minute());
    if (ok) {
        player_.setRunning(false);
        speedEnabled_ = true;
        ok = player_.ReplayStep();
    }
    if (!ok) StopReplay();
    notify();
    return ok;
}

void VoyageRecords::setRunning(bool on)
{
    // Playing needs a position found by showPositions(); without one, a request to start is turned
    // into a stop.
    if (on && !speedEnabled_) on = false;
    player_.setRunning(on);
    notify();
}

void VoyageRecords::timeEdited()
{
    speedEnabled_ = false;
    player_.setRunning(false);
    notify();
}

void VoyageRecords::setSpeedPosition(int position)
{
    speedPosition_ = std::clamp(position, 0, 10);
    player_.setSpeedPosition(speedPosition_);
    notify();
}

QString VoyageRecords::speedText() const
{
    return QStringLiteral(" x %1").arg(records::ReplaySpeedAt(speedPosition_).factor);
}

double VoyageRecords::replayFactor() const
{
    if (!replayMode_) return 1.0;
    const bool fresh = b_.nmea && b_.nmea->NewSensorData2;
    // The factor is held back in the last second of an interval and once fresh data has arrived,
    // so that dead reckoning does not run past the next record. With an interval of 10, counts 0
    // to 8 give the factor and 9 gives 0.
    if (player_.running() && useDeadReckoning && player_.secondsCounter() < player_.interval() - 1 && !fresh)
        return player_.factor();
    return 0.0;
}

void VoyageRecords::StopReplay()
{
    // Taken before the flag and the player are reset, since afterwards it could no longer be told
    // whether a redraw is needed.
    const bool wasActive = player_.running() || speedEnabled_;
    speedEnabled_ = false;
    player_.StopReplay();
    if (wasActive && b_.redraw) b_.redraw();
    notify();
}

void VoyageRecords::notify()
{
    if (changed) changed();
}

// ---- what a played record does ----

void VoyageRecords::showMinute(int minute)
{
    // The hour wraps at midnight: minute 875 shows as 14:35 and minute 1440 as 00:00.
    time = QTime(minute / 60 % 24, minute % 60);
    timeLabel_ = QStringLiteral("%1.%2.%3  %4:%5")
                     .arg(date.day(), 2, 10, QLatin1Char('0'))
                     .arg(date.month(), 2, 10, QLatin1Char('0'))
                     .arg(date.year() % 100, 2, 10, QLatin1Char('0'))
                     .arg(time.hour(), 2, 10, QLatin1Char('0'))
                     .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

void VoyageRecords::ownShip(core::GeoPoint pos, double sog, double cog, double heading)
{
    if (!b_.nmea) return;
    sensors::OwnShip& own = b_.nmea->own;
    own.OwnLon = core::nrm2deg(pos.lon);
    own.OwnLat = core::nrm2deg(pos.lat);
    own.OwnSog = float(sog);
    own.OwnCog = float(cog);
    own.OwnHdgInUse = float(cog);
    own.OwnHdg = float(heading);
    b_.nmea->NewSensorData = true;
    b_.nmea->NewSensorData2 = true;
}

void VoyageRecords::aisTarget(std::int32_t mmsi, core::GeoPoint pos, int sog10, int cog10, int heading)
{
    sensors::TargetContext* t = b_.targets ? b_.targets() : nullptr;
    if (!t) return;
    sensors::AisDynamic& d = t->AisMsg.dyn;
    // Both message buffers are shared with the table update, so each is reset in full first;
    // otherwise fields of the previous message would leak into this target.
    d = sensors::AisDynamic{};
    d.mmsi = mmsi;
    d.PosNrmX = pos.lon;
    d.PosNrmY = pos.lat;
    // Positions go in as 1/10000 of a minute, the AIS unit: 54.5 degrees becomes 32700000.
    d.Lon = std::int32_t(std::lround(core::nrm2deg(pos.lon) * 600000.0));
    d.Lat = std::int32_t(std::lround(core::nrm2deg(pos.lat) * 600000.0));
    // Clamping comes before the narrowing cast, because a negative value would otherwise wrap: -1
    // would become 65535 instead of 0.
    d.Sog = std::uint16_t(std::clamp(sog10, 0, 1023));
    d.Cog = std::uint16_t(std::clamp(cog10, 0, 3600));
    d.Hdg = std::uint16_t(std::clamp(heading, 0, 511));
    d.rateOfTurn = 128;
    t->TtmMsg = sensors::TtmMessage{};
    t->TtmMsg.Id = mmsi;
    t->TtmMsg.Status = 'T';
    sensors::UpdateTargetTable(*t, sensors::KindAisPosition);
    if (b_.nmea) b_.nmea->NewSensorData2 = true;
}

void VoyageRecords::radarTarget(std::int32_t id, core::GeoPoint pos, double speed, double course)
{
    sensors::TargetContext* t = b_.targets ? b_.targets() : nullptr;
    if (!t) return;
    double range = 0, bearing = 0;
    // Ranged and beared from where the table places radar targets from, so
    // that the target lands on its recorded place.
    core::RangeBearing(range, bearing, pos, t->RadarOriginNrm());
    sensors::TtmMessage& m = t->TtmMsg;
    m = sensors::TtmMessage{};
    m.Id = id;
    m.Dist = float(range);
    m.Brg = float(bearing);
    m.Speed = float(speed);
    m.Course = float(course);
    m.BrgRef = 'T';
    m.CrsRef = 'T';
    m.Status = 'T';
    sensors::UpdateTargetTable(*t, sensors::KindRadar);
    if (b_.nmea) b_.nmea->NewSensorData2 = true;
}

void VoyageRecords::centreOn(core::GeoPoint pos)
{
    if (b_.centreOn) b_.centreOn(pos);
}

void VoyageRecords::fastTick()
{
    if (b_.fastTick) b_.fastTick();
}

void VoyageRecords::stopped()
{
    // The player makes this call itself, so just the button state is cleared here and the player
    // is not called back.
    speedEnabled_ = false;
    notify();
}

}  // namespace bridge
