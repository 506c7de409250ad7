#include "bridge/program/ship_housekeeping.h"

#include "bridge/program/housekeeping.h"
#include "bridge/program/main_program.h"
#include "bridge/program/program_clock.h"
#include "bridge/routes/route_runtime.h"
#include "bridge/settings/settings_handlers.h"
#include "bridge/voyage/voyage_records.h"

#include "chart/map_view.h"

#include <cmath>

namespace bridge {

ShipHousekeeping::ShipHousekeeping(MainProgram& program) : QObject(&program), program_(program) {}

void ShipHousekeeping::registerWith()
{
    MainProgram& p = program_;
    p.scheduler().addHandler(Tick::S1, "own-ship counters, overview, wind, out-of-view, warned point", [this] {
        if (!program_.housekeepingThisTick() || program_.flags().FatalStop) return;
        oneSecond();
    });
    p.scheduler().addHandler(Tick::S10, "day change of the past track", [this] {
        if (!program_.flags().FormsCreated || !program_.flags().StartupDone) return;
        tenSeconds();
    });
}

void ShipHousekeeping::oneSecond()
{
    courseUpOverview();
    redrawRequest();
    outOfView();
    warnedPointBlink();
    timeLabel();
    // The counters first: the wind panel reads what they say.
    ownShipCounters();
    wind();
}

// ---- the date and time label -------------------------------------------------------

void ShipHousekeeping::timeLabel()
{
    // While replaying, the minute played is shown (the replay writes it).
    const VoyageRecords& voyage = program_.voyage();
    if (voyage.replayMode()) {
        if (!voyage.timeLabel().isEmpty())
            program_.readouts().setText(NavigationReadouts::TimeLabel, voyage.timeLabel());
        return;
    }
    const QDateTime now = ProgramLocalNow(program_.clock(), program_.settings());
    const QDate d = now.date();
    const QTime t = now.time();
    program_.readouts().setText(
        NavigationReadouts::TimeLabel,
        QString::asprintf("%02d.%02d.%02d  %02d:%02d", d.day(), d.month(), d.year() % 100, t.hour(), t.minute()));
}

// ---- the own-ship block's freshness counters ----------------------------------

void ShipHousekeeping::ownShipCounters()
{
    using F = NavigationReadouts;
    sensors::OwnShip& own = program_.nmea().own;
    const bool known = program_.requests().OwnPosKnown;
    tickOwnShipCounters(own);
    if (std::int8_t& ap = program_.nmea().AutopilotHdgValid; ap > 0) --ap;
    // The values that ran out turn lost on every panel in this tick.
    ValueFreshness& freshness = program_.freshness();
    freshness.refresh();
    NavigationReadouts& readouts = program_.readouts();
    // Without a position the own-ship pass does not run: the tick shows them.
    if (!known && !freshness.lost(ShipValue::Heading))
        readouts.setText(F::Hdt, QString::asprintf("%05.1f ", double(own.OwnHdg)) + QChar(0xB0));
    if (freshness.turnedLost(ShipValue::Heading)) readouts.setText(F::Hdt, QStringLiteral("---    "));
    if (!known && !freshness.lost(ShipValue::WaterSpeed))
        readouts.setText(F::Stw, QString::asprintf("%.1f", double(own.OwnStw)));
    if (freshness.turnedLost(ShipValue::WaterSpeed)) readouts.setText(F::Stw, QStringLiteral("---"));
    if (freshness.turnedLost(ShipValue::CourseAndSpeed)) {
        readouts.setText(F::Cog, QStringLiteral("---    "));
        readouts.setText(F::Sog, QStringLiteral("---"));
        readouts.setText(F::CogRef, QString());
        readouts.setText(F::SogRef, QString());
    }
    readouts.flush();
}

// ---- chart settings again after a settings change, with the symbol size ---------

void ShipHousekeeping::redrawRequest()
{
    std::int32_t& countdown = program_.requests().RedrawRequest;
    if (countdown <= 0) return;
    if (--countdown != 0) return;
    chart::MapView* view = program_.mainView();
    if (view && view->ready()) view->BeginUpdate();
    program_.presentation().presentationChanged();
    core::SetupRec& rec = program_.settings();
    const PresentationState& state = program_.settingsHandlers().presentation();
    const int x = state.xFactor;
    if (appliedXFactor_ < 0) appliedXFactor_ = rec.x_factor >= 5 && rec.x_factor <= 15 ? rec.x_factor : 10;
    if (x != appliedXFactor_) {
        appliedXFactor_ = x;
        rec.x_factor = std::uint8_t(x);
        const SymbolSize size = symbolSizeFor(x, rec.ResFact ? rec.ResFact : 100);
        rec.symbol_size = size.symbolSize;
        if (view && view->ready())
            view->SetSymbolSize(std::uint32_t(size.viewSymbolSize), std::uint32_t(size.viewSymbolSize));
        program_.requests().ChartRedrawReq = true;
    }
    if (view && view->ready()) view->EndUpdate();
}

// ---- the out-of-view counter ---------------------------------------------------

void ShipHousekeeping::outOfView()
{
    auto& secs = program_.viewFlags().ShipOutOfViewSecs;
    std::int32_t n = secs.load();
    if (n >= 0) {
        // The view's callback may have stopped it meanwhile: only a running count goes on.
        secs.compare_exchange_strong(n, n + 1);
        n = secs.load();
    }
    const bool shown = n > 5;
    const int count = shown ? n : 0;
    if (shown != chartTimerShown_ || count != chartTimerCount_) {
        chartTimerShown_ = shown;
        chartTimerCount_ = count;
        emit chartTimerChanged();
    }
}

// ---- the warned route point blinks until its warning is acknowledged -----------

void ShipHousekeeping::warnedPointBlink()
{
    RouteMonitor& monitor = program_.routes().monitor();
    const int index = monitor.WarnedPointIndex;
    if (index < 0) return;
    routes::R_typ& route1 = program_.routes().set().Route1;
    if (!program_.alarmManager().IsUnacknowledged(alarms::code::CriticalPoint)) {
        // Acknowledged: the point stays marked as warned.
        if (index < routes::kRouteSlots) route1.Wp[std::size_t(index)].Passed = 1;
        monitor.WarnedPointIndex = -1;
        program_.requests().ChartRedrawReq = true;
        return;
    }
    if (blinkWarnedPoint(route1, index)) program_.requests().ChartRedrawReq = true;
}

// ---- the wind panel ----------------------------------------------------------------

void ShipHousekeeping::wind()
{
    const sensors::OwnShip& own = program_.nmea().own;
    // A new minute shows the wind again (`LastWindShown` := -1).
    const int minute = ProgramLocalNow(program_.clock(), program_.settings()).time().minute();
    if (minute != lastWindMinute_) {
        lastWindMinute_ = minute;
        lastWindShown_ = -1.0f;
    }
    bool changed = false;
    const ValueFreshness& freshness = program_.freshness();
    if (freshness.turnedLost(ShipValue::TrueWind)) {
        // The wind input, or the heading or the speed over ground the true
        // wind is computed with, went silent: the speed shows as lost (the
        // last direction stays beside it) until the true wind is fresh again.
        windSpeed_ = QStringLiteral("---");
        lastWindShown_ = -1.0f;
        changed = true;
    } else if (!freshness.lost(ShipValue::TrueWind) && own.WindSpeedTrue != lastWindShown_) {
        lastWindShown_ = own.WindSpeedTrue;
        if (!windShown_) {
            windShown_ = true;
            program_.requests().MiniLayoutReq = true;
        }
        windSpeed_ = QString::asprintf("%.1f", double(own.WindSpeedTrue));
        windDirection_ = QString::asprintf("%03.0f ", double(own.WindDirTrue)) + QChar(0xB0);
        changed = true;
    }
    if (changed) emit windPanelChanged();
}

// ---- the course-up overview ---------------------------------------------------------

void ShipHousekeeping::courseUpOverview()
{
    chart::MapView* mini = program_.overviewView();
    const QSize size = program_.overviewSize();
    if (!mini || !mini->ready() || size.height() <= 10 || !program_.requests().OwnPosKnown) return;
    const sensors::OwnShip& own = program_.nmea().own;
    const double c = own.OwnSog > 1.0f ? double(own.OwnCog) : double(own.OwnHdgInUse);
    const double d = angleDifference(c, double(overviewRotation_));
    const int h = size.height();
    const int k = int(std::lround(0.4347826 * double(h)));
    QPointF at;
    const bool placed = mini->GeoToScreen(program_.OwnPosNrm(), at);
    // The ship's band across: 25 pixels about the middle of the overview.
    const double middle = size.width() / 2.0;
    const bool recentre = !placed || (own.OwnSog > 1.0f && at.y() < double(h - k)) || at.x() < middle - 12.5 ||
        at.x() > middle + 12.5 || d > 10.0 || at.y() > double(h);
    if (!recentre) return;
    // The point k pixels ahead of the ship along the course becomes the
    // centre: after the turn the ship sits k pixels below it, heading up.
    const double turn = (c - double(overviewRotation_)) * M_PI / 180.0;
    QPointF centre;
    if (placed) centre = QPointF(std::lround(at.x() + k * std::sin(turn)), std::lround(at.y() - k * std::cos(turn)));
    mini->BeginUpdate();
    if (placed)
        mini->CenterOnPoint(centre);
    else
        mini->CenterOn(program_.OwnPosNrm());
    overviewRotation_ = float(c);
    mini->SetRotation(c);
    mini->EndUpdate();
}

// ---- the own past track ---------------------------------------------------------------

records::OwnShipSample ShipHousekeeping::ownSample() const
{
    const sensors::OwnShip& own = program_.nmea().own;
    records::OwnShipSample s;
    const core::GeoPoint at = core::geoPointFromDegrees(own.OwnLat, own.OwnLon);
    s.lat = at.lat;
    s.lon = at.lon;
    s.sog = own.OwnSog;
    s.cog = own.OwnCog;
    s.waterTemp = own.OwnWaterTemp;
    s.depth = own.OwnDepth;
    return s;
}

int ShipHousekeeping::localDayOfYear() const
{
    return ProgramLocalNow(program_.clock(), program_.settings()).date().dayOfYear() - 1;
}

void ShipHousekeeping::checkTrackHeader()
{
    records::ObjectDatabase* db = program_.database();
    if (!db) return;
    core::SetupRec& rec = program_.settings();
    records::DbObjectHeader probe{};
    probe.kind = records::KindTrack;
    probe.id = rec.track_id;
    records::Bytes found;
    const std::uint64_t locks = db->locksMet();
    if (rec.track_id != 0 &&
        db->headers().readExact(records::key::KindId, records::toBytes(probe), found) == records::IsamOk)
        return;
    // Unread under another program's lock: the header may well be there.
    if (db->locksMet() != locks) return;
    // Points of a track whose header is gone: removed, a new track starts.
    if (rec.track_id != 0 &&
        db->DeleteObject(records::KindTrack, rec.track_id) == records::ObjectDatabase::DeleteResult::Failed)
        program_.logLine(
            QStringLiteral("<ShipHousekeeping::checkTrackHeader> the remnants of track %1 were not deleted")
                .arg(rec.track_id));
    rec.track_id = 0;
    rec.track_timer = -1;
}

bool ShipHousekeeping::startNewTrack()
{
    records::ObjectDatabase* db = program_.database();
    if (!db) return false;
    const records::OwnShipSample own = ownSample();
    db->UpdateTrackEnd(own);
    return db->StartTrack(own);
}

void ShipHousekeeping::tenSeconds()
{
    core::SetupRec& rec = program_.settings();
    const sensors::OwnShip& own = program_.nmea().own;
    const int day = localDayOfYear();
    if (day == rec.track_timer || own.OwnLat == 0.0 || own.OwnLon == 0.0 || !program_.database()) return;
    const std::int16_t before = rec.track_timer;
    rec.track_timer = std::int16_t(day);
    if (!startNewTrack()) {
        // Held locked by another program: tried again at the next tick.
        if (program_.database()->locked()) {
            rec.track_timer = before;
            return;
        }
        program_.logLine(QStringLiteral("<ShipHousekeeping> the new past track's header could not be stored"));
    }
}

}  // namespace bridge
