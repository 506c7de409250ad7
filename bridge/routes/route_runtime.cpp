#include "bridge/routes/route_runtime.h"

#include "bridge/program/housekeeping.h"
#include "bridge/program/program_clock.h"
#include "bridge/program/main_program.h"
#include "bridge/program/outside_effects.h"
#include "bridge/program/scheduler.h"
#include "platform/sound.h"
#include "bridge/presentation/view_look_ahead.h"
#include "alarms/alarm_reaction.h"
#include "alarms/danger_alerts.h"
#include "chart/map_view.h"
#include "chart/route_check.h"
#include "core/geodesy.h"
#include "core/geodesy_lib.h"
#include "records/object_database.h"
#include "routes/route_list.h"
#include "routes/route_rules.h"
#include "routes/route_store.h"
#include "sensors/output_sentences.h"
#include "sensors/sensor_settings.h"

#include <QDateTime>

#include <cmath>

#include <algorithm>
#include <chrono>

namespace bridge {

namespace {

// Texts shown when the language file has none.
constexpr const char* kActivateText = "Activate the route and start monitoring ?";
constexpr const char* kIncompleteText = "Some turns of the route cannot be sailed as arcs: check the route.";
constexpr const char* kRejoinCaption = "Off track";
constexpr const char* kRejoinText =
    "The ship is far off the first leg. Rejoin the route at a waypoint picked on the chart ?";
constexpr const char* kStopText = "Stop monitoring the route ?";

// Points behind the ship count as warned (`Passed`): a waypoint with a
// warning before the one steered to, and a critical point on a leg the ship
// has left (on the leg into its waypoint: that waypoint passed; on the leg
// out of it, a route loaded reversed: the next one passed as well).  The
// warned point that blinks is left to its blink.
void retirePassedPoints(routes::R_typ& r, int activeWp, int warnedPoint)
{
    const int n = std::min(activeWp, std::clamp(r.Count, 0, routes::kMaxWaypoints));
    for (int i = 0; i < n; ++i) {
        routes::WP_typ& w = r.Wp[std::size_t(i)];
        if (w.WarnMode != 0 && i != warnedPoint) w.Passed = 1;
    }
    const int cps = std::clamp<int>(r.CpCount, 0, routes::kMaxCriticalPoints);
    for (int c = 0; c < cps; ++c) {
        const int slot = routes::kFirstCriticalSlot + c;
        routes::WP_typ& w = r.Wp[std::size_t(slot)];
        if (w.WarnMode <= 0 || slot == warnedPoint) continue;
        const bool behind = w.StoredOrder ? int(w.PointNo) <= activeWp - 1 : int(w.PointNo) < activeWp - 1;
        if (behind) w.Passed = 1;
    }
}

}  // namespace

bool TrackControlConfigured(const core::SetupRec& settings)
{
    const int port = settings.sensor_table.sensor_port[sensors::SlotAutopilot];
    return port >= 1 && port <= 12;
}

RouteRuntime::RouteRuntime(Bindings bindings, QObject* parent)
    : QObject(parent), b_(std::move(bindings)), monitor_(routes_, *b_.alarms, *this, this)
{
    connect(&monitor_, &RouteMonitor::panelVisibilityChanged, this, [this](bool) { emit changed(); });
    applySettings();
}

RouteRuntime::~RouteRuntime() = default;

RouteRuntime::Bindings RouteRuntime::bindingsOf(MainProgram& program, IMessageBoxes* boxes, platform::IClock* clock)
{
    Bindings b;
    MainProgram* p = &program;
    b.settings = &program.settings();
    b.alarms = &program.alarmManager();
    b.clock = clock;
    b.boxes = boxes;
    b.programFolder = program.folder().root();
    b.database = [p] { return p->database(); };
    b.upkeepHeaders = [p](std::uint16_t kind) {
        StoredObjectsRuntime& stored = p->storedObjects();
        if (StoredObjects* objects = stored.objects()) objects->UpkeepHeaders(kind, stored.context());
    };
    b.mainView = [p]() -> chart::MapView* {
        chart::MapView* v = p->mainView();
        return v && v->ready() ? v : nullptr;
    };
    b.startupDone = [p] { return p->flags().StartupDone && !p->flags().FatalStop; };
    b.ownShip = [p] {
        const sensors::OwnShip& own = p->nmea().own;
        OwnShipState s;
        s.posKnown = p->requests().OwnPosKnown && own.OwnLat < 90.0;
        if (s.posKnown) s.pos = core::geoPointFromDegrees(own.OwnLat, own.OwnLon);
        s.fixQuality = own.FixQuality;
        s.cog = own.OwnCog;
        s.sog = own.OwnSog;
        s.heading = own.HdgValid > 0 ? own.OwnHdg : own.OwnCog;
        return s;
    };
    b.takeRouteCheckReport = [p] { return p->viewFlags().RouteChangedFlag.exchange(false); };
    b.chartRedraw = [p] { p->requests().ChartRedrawReq = true; };
    b.auxText = [p](int n) { return p->language().globalText("AuxText", std::to_string(n)); };
    b.autopilotMode = [p] { return p->autopilot().steeringMode(); };
    b.autopilotSentence = [p](int kind, int mode, int value) {
        p->equipment().SendAutopilotSentence(kind, char(mode), float(value));
    };
    b.courseChangeSound = [p] {
        if (p->settings().alarm_type == 1) {
            if (p->flags().KeyboardPresent) {
                // While an alarm sounds the keyboard's buzzer is the alarm's:
                // the acknowledgement that leaves nothing sounding switches
                // it off, never a warning.
                if (!p->alarmReaction().sounding()) p->mailbox().PutString("A02,60");
                return false;
            }
            p->equipment().SendMonitorCommand(0);
            return true;
        }
        if (platform::ISoundPlayer* sound = p->soundPlayer())
            sound->playFile(
                p->folder().resolve(".\\SOUND136.wav").value_or(p->folder().root() + QStringLiteral("/SOUND136.wav")));
        return false;
    };
    b.buzzerOff = [p] { p->equipment().SendMonitorCommand(1); };
    b.log = [p](const QString& line) { emit p->logLine(line); };
    return b;
}

void RouteRuntime::registerWith(Scheduler& scheduler)
{
    scheduler.addHandler(Tick::Ms100, "routes", [this] { tick100(); });
    scheduler.addHandler(Tick::Ms100, "route questions", [this] {
        if (!pendingRejoin_) return;
        const std::function<void(bool)> answer = std::move(pendingRejoin_);
        pendingRejoin_ = nullptr;
        QString caption = b_.auxText ? b_.auxText(20) : QString();
        if (caption.isEmpty()) caption = QString::fromLatin1(kRejoinCaption);
        askLater(Question::Rejoin, 21, kRejoinText, caption, answer);
    });
    scheduler.addHandler(Tick::S1, "route checks", [this] {
        if (b_.startupDone && !b_.startupDone()) return;
        oneSecond();
    });
    scheduler.addHandler(Tick::S10, "critical points", [this] {
        if (b_.startupDone && !b_.startupDone()) return;
        tenSeconds();
    });
}

void RouteRuntime::log(const QString& line) const
{
    if (b_.log) b_.log(line);
}

void RouteRuntime::applySettings()
{
    if (!b_.settings) return;
    const core::SetupRec& s = *b_.settings;
    RouteMonitorSettings m;
    m.wpWol = s.wp_wol;
    m.alarmWp = s.alarm_wp != 0;
    m.etaAtPresentSpeed = s.wp_eta_curr != 0;
    m.trackControlFeature = trackControlFeature();
    m.warnTimeChoice = s.track_control[core::kTcWaypointWarnTime];
    monitor_.setSettings(m);
}

routes::RouteLoadSettings RouteRuntime::loadSettings() const
{
    routes::RouteLoadSettings s;
    if (!b_.settings) return s;
    s.defaultTurn100 = b_.settings->wp_turn_std;
    s.defaultLane100 = b_.settings->wp_index_std;
    s.defaultSpeed10 = b_.settings->wp_spd_std;
    s.safetyDepth = b_.settings->safety_depth;
    s.agWorld = b_.settings->ag_world != 0;
    return s;
}

// ---- the routes -----------------------------------------------------------------

void RouteRuntime::routeChanged(routes::R_typ& route)
{
    routes::PrepareRoute(route, loadSettings(), b_.settings ? b_.settings->track_control[core::kTcMinTurnRadius] : 0);
    emit changed();
}

bool RouteRuntime::loadRoute(int which, std::int32_t id, bool storedOrder, bool expandGreatCircles)
{
    routes::R_typ& r = slot(which);
    const auto keep = std::make_unique<routes::R_typ>(r);
    const std::uint8_t keepOrder = routes_.RouteInStoredOrder;
    if (r.Id != id) {
        r.Joining = 0;
        r.Count = 0;
        r.CpCount = 0;
    }
    r.Id = id;
    routes_.RouteInStoredOrder = storedOrder ? 1 : 0;
    // The name from the stored header ("(<--)" behind it when reversed).
    if (records::ObjectDatabase* db = b_.database ? b_.database() : nullptr) {
        records::DbObjectHeader probe{};
        probe.kind = records::KindRoute;
        probe.id = id;
        records::Bytes rec;
        if (db->headers().readExact(records::key::KindId, records::toBytes(probe), rec) == records::IsamOk) {
            std::string name = records::headerName(records::fromBytes<records::DbObjectHeader>(rec));
            if (!storedOrder) name += "(<--)";
            r.setName(name);
        }
    }
    if (loadSlot(which, expandGreatCircles)) return true;
    r = *keep;
    routes_.RouteInStoredOrder = keepOrder;
    return false;
}

bool RouteRuntime::loadSlot(int which, bool expandGreatCircles)
{
    routes::R_typ& r = slot(which);
    records::ObjectDatabase* db = b_.database ? b_.database() : nullptr;
    if (!db) {
        r.LoadPending = 0;
        log(QStringLiteral("<RouteRuntime::loadRoute> no record database"));
        return false;
    }
    routes::RouteLoadOptions options;
    options.storedOrder = routes_.RouteInStoredOrder != 0;
    options.expandGreatCircles = expandGreatCircles;
    routes::RouteLoadReport report;
    std::string error;
    if (!r.Joining) r.Count = 0;
    if (!routes::LoadStoredRoute(*db, r, loadSettings(), options, report, &error)) {
        r.LoadPending = 0;
        log(QStringLiteral("<RouteRuntime::loadRoute> %1").arg(QString::fromStdString(error)));
        return false;
    }
    const std::int32_t minimum = b_.settings ? b_.settings->track_control[core::kTcMinTurnRadius] : 0;
    if (minimum > 0) routes::RecomputeTurns(r, minimum);
    r.Joining = 0;
    r.LoadPending = 0;
    if (r.State == routes::RouteNone) r.State = routes::RouteLoaded;
    for (const std::string& w : report.warnings) {
        const QString text = QString::fromStdString(w);
        log(QStringLiteral("<RouteRuntime::loadRoute> %1").arg(text));
        emit loadWarning(text);
    }
    // A route newly in a slot is checked against the chart.
    r.RecheckPending = 1;
    emit changed();
    return true;
}

void RouteRuntime::serviceLoads()
{
    for (int which : {1, 2}) {
        routes::R_typ& r = slot(which);
        if (!r.LoadPending) continue;
        if (r.Id == 0 || r.isTemporary()) {
            r.LoadPending = 0;
            continue;
        }
        // A route chosen on the chart comes by its id alone: its name is
        // the stored one ("(<--)" behind it when reversed).
        if (!r.Joining && r.name().empty()) {
            if (records::ObjectDatabase* db = b_.database ? b_.database() : nullptr) {
                records::DbObjectHeader probe{};
                probe.kind = records::KindRoute;
                probe.id = r.Id;
                records::Bytes rec;
                if (db->headers().readExact(records::key::KindId, records::toBytes(probe), rec) == records::IsamOk) {
                    std::string name = records::headerName(records::fromBytes<records::DbObjectHeader>(rec));
                    if (!routes_.RouteInStoredOrder) name += "(<--)";
                    r.setName(name);
                }
            }
        }
        // A route chosen in the picker has its great-circle legs expanded.
        loadSlot(which, monitor_.WpPanelDirty || expandNextLoad_);
    }
    expandNextLoad_ = false;
}

std::int32_t RouteRuntime::findStoredRoute(const QString& nameOrId)
{
    records::ObjectDatabase* db = b_.database ? b_.database() : nullptr;
    if (!db) return 0;
    bool number = false;
    const int id = nameOrId.toInt(&number);
    for (const routes::PickerEntry& e : routes::PickerEntries(*db, records::KindRoute)) {
        if (number ? e.id == id : QString::fromStdString(e.name).trimmed() == nameOrId.trimmed()) return e.id;
    }
    return 0;
}

std::int32_t RouteRuntime::storeNewRoute(const QString& name, const std::vector<std::pair<double, double>>& points,
                                         int lane100, int speed10, int turn100)
{
    records::ObjectDatabase* db = b_.database ? b_.database() : nullptr;
    if (!db || points.size() < 2 || points.size() > std::size_t(routes::kMaxWaypoints)) return 0;
    auto r = std::make_unique<routes::R_typ>();
    r->setName(name.toStdString());
    r->DefLane100 = std::int16_t(std::clamp(lane100, 0, 100));
    r->DefSpeed10 = std::int16_t(std::clamp(speed10, 0, 500));
    r->DefTurn100 = std::int16_t(std::clamp(turn100, 0, 100));
    r->Count = std::int32_t(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        r->Wp[i].Pos = core::geoPointFromDegrees(points[i].first, points[i].second);
    routes::recomputeLegs(*r);
    double length = 0;
    for (int i = 0; i + 1 < r->Count; ++i) length += r->Wp[std::size_t(i)].LegLength;
    records::DbObjectHeader h{};
    h.kind = records::KindRoute;
    h.subtype = 2;
    h.startLat = records::toTenThousandthMinutes(r->Wp[0].Pos.lat);
    h.startLon = records::toTenThousandthMinutes(r->Wp[0].Pos.lon);
    h.endLat = records::toTenThousandthMinutes(r->Wp[std::size_t(r->Count - 1)].Pos.lat);
    h.endLon = records::toTenThousandthMinutes(r->Wp[std::size_t(r->Count - 1)].Pos.lon);
    h.time = std::uint32_t(nowUtcSeconds());
    h.count = std::uint16_t(r->Count);
    h.length = std::uint16_t(std::clamp(length * 10.0, 0.0, 65535.0));
    records::setHeaderName(h, name.toStdString());
    // A start position that is taken moves north by one unit, as the list import does.
    for (int attempt = 0; attempt < 20; ++attempt) {
        h.id = db->NewObjectId(2);
        const int rc = db->headers().add(records::toBytes(h));
        if (rc == records::IsamOk) break;
        if (rc != records::IsamDuplicateKey || attempt == 19) {
            log(QStringLiteral("<RouteRuntime::storeNewRoute> the route's header could not be stored (%1)").arg(rc));
            return 0;
        }
        ++h.startLat;
    }
    r->Id = h.id;
    routes::RouteRecordStore store(*db, routes_);
    const std::uint8_t order = routes_.RouteInStoredOrder;
    routes_.RouteInStoredOrder = 1;
    const bool stored = store.storeAllPoints(*r);
    routes_.RouteInStoredOrder = order;
    if (!stored) {
        db->DeleteObject(records::KindRoute, h.id);
        log(QStringLiteral("<RouteRuntime::storeNewRoute> the route's points could not be stored"));
        return 0;
    }
    return h.id;
}

bool RouteRuntime::monitorAtStartup(const QString& text)
{
    const QString name = text.section(QLatin1Char('='), 0, 0).trimmed();
    const QString list = text.section(QLatin1Char('='), 1);
    if (name.isEmpty()) return false;
    std::vector<std::pair<double, double>> points;
    if (!list.isEmpty()) {
        for (const QString& p : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            bool okLat = false, okLon = false;
            const double lat = p.section(QLatin1Char(','), 0, 0).toDouble(&okLat);
            const double lon = p.section(QLatin1Char(','), 1, 1).toDouble(&okLon);
            if (!okLat || !okLon || std::fabs(lat) >= 85.0 || std::fabs(lon) > 180.0) return false;
            points.emplace_back(lat, lon);
        }
        if (points.size() < 2 || points.size() > std::size_t(routes::kMaxWaypoints)) return false;
    }
    startupRoute_ = name;
    startupPoints_ = std::move(points);
    return true;
}

bool RouteRuntime::monitorStoredRoute(std::int32_t id)
{
    routes_.SelectRoute1();
    if (!loadRoute(1, id, true, true)) return false;
    activateWithoutQuestion = true;
    requestActivation();
    return true;
}

// ---- the picker --------------------------------------------------------------------

routes::ObjectPicker* RouteRuntime::picker()
{
    records::ObjectDatabase* db = b_.database ? b_.database() : nullptr;
    if (!db) return nullptr;
    if (!picker_ || pickerDb_ != db) {
        picker_ = std::make_unique<routes::ObjectPicker>(routes_, *db);
        picker_->beforeListing = b_.upkeepHeaders;
        pickerDb_ = db;
    }
    return picker_.get();
}

bool RouteRuntime::openRoutePicker()
{
    routes::ObjectPicker* p = picker();
    if (!p) return false;
    p->open(records::KindRoute);
    return true;
}

routes::PickerOutcome RouteRuntime::choosePickedRoute(int row, bool retour)
{
    routes::ObjectPicker* p = picker();
    if (!p) return {};
    if (p->DbSelectMode != 100 + records::KindRoute) p->DbSelectMode = 100 + records::KindRoute;
    const routes::PickerOutcome outcome = p->choose(row, retour, current().Id);
    if (outcome.wpPanelDirty) {
        expandNextLoad_ = true;
        serviceLoads();
        monitor_.WpPanelDirty = true;
    }
    if (outcome.chartRedrawReq && b_.chartRedraw) b_.chartRedraw();
    emit changed();
    return outcome;
}

// ---- monitoring --------------------------------------------------------------------

void RouteRuntime::stopRoute(std::function<void(bool stopped)> then)
{
    // The answer may come long after this call: the caller's step after it
    // travels with it, and nothing of this frame does.
    monitor_.StopRoute([this, then = std::move(then)](bool stopped) {
        if (stopped) emit changed();
        if (then) then(stopped);
    });
}

void RouteRuntime::leaveRoute()
{
    monitor_.LeaveRoute();
    emit changed();
}

void RouteRuntime::hidePanel()
{
    monitor_.HidePanel();
    emit changed();
}

WheelOverLine ComputeWheelOverLine(const routes::R_typ& r, int activeWp, int wpWol)
{
    WheelOverLine line;
    const int n = std::clamp(r.Count, 0, routes::kMaxWaypoints);
    if (r.State != routes::RouteLoaded || n < 2 || activeWp < 1 || activeWp >= n) return line;
    const double w = std::max(wpWol, 0) * 0.01;
    const auto dir = [](const core::GeoPoint& from, double course, double nm) {
        return core::DirPosComputation(from, core::deg2rad(course), nm);
    };
    if (activeWp == n - 1) {
        // The last leg: across it, short of the final waypoint.
        const int k = n - 2;
        const double course = r.Wp[std::size_t(k)].LegCourse;
        const double half = 1.5 * r.laneNm(k);
        line.leg = k;
        line.acrossLeg = true;
        line.point = dir(r.Wp[std::size_t(n - 1)].Pos, course + 180.0, w);
        line.end1 = dir(line.point, course - 90.0, half);
        line.end2 = dir(line.point, course + 90.0, half);
        line.valid = true;
        return line;
    }
    const int k = activeWp;
    const double in = r.Wp[std::size_t(k - 1)].LegCourse;
    const double out = r.Wp[std::size_t(k)].LegCourse;
    const double lane = r.laneNm(k);
    const routes::WP_typ& wp = r.Wp[std::size_t(k)];
    const core::GeoPoint start = wp.TurnStart != core::GeoPoint{} ? wp.TurnStart : wp.Pos;
    line.leg = k;
    line.point = dir(start, in + 180.0, w);
    // The course change folded into 0..180 degrees.
    double d = std::fmod(std::fabs(in - out), 360.0);
    if (d > 180.0) d = 360.0 - d;
    if (d > 15.0 && wpWol >= 0) {
        line.acrossLeg = false;
        const double s = std::sin(core::deg2rad(d));
        const double h = std::max(s > 0 ? 1.5 * lane / s : 0.1, 0.1);
        line.end1 = dir(line.point, out, h);
        line.end2 = dir(line.point, out + 180.0, h);
    } else {
        line.acrossLeg = true;
        line.end1 = dir(line.point, in - 90.0, 1.5 * lane);
        line.end2 = dir(line.point, in + 90.0, 1.5 * lane);
    }
    line.valid = true;
    return line;
}

void RouteRuntime::ownShipPass()
{
    if (!monitor_.monitoring()) {
        wheelOver_ = {};
        return;
    }
    applySettings();
    // The monitor measures to the wheel-over point when the line runs across the leg.
    wheelOver_ = ComputeWheelOverLine(routes_.Route1, monitor_.ActiveWp, b_.settings ? b_.settings->wp_wol : 0);
    monitor_.WheelOverPointMode = wheelOver_.valid && wheelOver_.acrossLeg && wheelOver_.leg == monitor_.ActiveWp;
    if (monitor_.WheelOverPointMode) monitor_.WheelOverPoint = wheelOver_.point;
    const int before = monitor_.ActiveWp;
    monitor_.MonitorRoute(b_.ownShip ? b_.ownShip() : OwnShipState{});
    if (monitor_.ActiveWp != before) {
        wheelOver_ = ComputeWheelOverLine(routes_.Route1, monitor_.ActiveWp, b_.settings ? b_.settings->wp_wol : 0);
        emit changed();
    }
}

void RouteRuntime::fillOutput(sensors::OutputInputs& in) const
{
    const RouteMonitor& m = monitor_;
    const WaypointSentenceValues& v = m.sentence();
    in.route1 = routes_.Route1;
    in.curRoute = routes_.CurRoute();
    in.activeWp = m.ActiveWp;
    in.inTurn = m.RouteMonitorFlag;
    in.routeStartCountdown = m.RouteStartCountdown;
    in.wpPanelDirty = m.WpPanelDirty;
    in.wpPanelShown = m.monitoring();
    in.bearingToWp = m.BearingToWp;
    in.distToWp = m.DistToWp;
    in.crossTrack = float(m.CrossTrackError);
    in.arrivalCircle = m.ArrivalFlags;
    in.perpendicularPassed = m.PerpendicularPassed;
    in.nextLegCourse = v.WpPanelValue2;
    in.timeToGoHours = v.WpPanelTime;
    in.laneNm = v.WpPanelLane;
    in.courseDeviation = v.WpPanelValue7;
    in.distToEnd = v.WpPanelValue8;
}

// ---- the ticks --------------------------------------------------------------------------

void RouteRuntime::tick100()
{
    if (buzzerPasses_ > 0 && --buzzerPasses_ == 0 && b_.buzzerOff) b_.buzzerOff();
    if (b_.startupDone && !b_.startupDone()) return;
    if (!startupRoute_.isEmpty()) {
        const QString name = startupRoute_;
        startupRoute_.clear();
        std::int32_t id = findStoredRoute(name);
        if (id == 0 && !startupPoints_.empty()) {
            const int lane = b_.settings && b_.settings->wp_index_std > 0 ? b_.settings->wp_index_std : 10;
            const int speed = b_.settings && b_.settings->wp_spd_std > 0 ? b_.settings->wp_spd_std : 80;
            const int turn = b_.settings ? b_.settings->wp_turn_std : 0;
            id = storeNewRoute(name, startupPoints_, lane, speed, turn);
        }
        if (id == 0 || !monitorStoredRoute(id))
            log(QStringLiteral("<RouteRuntime> the route \"%1\" cannot be monitored").arg(name));
        else
            log(QStringLiteral("<RouteRuntime> monitoring the route \"%1\" (id %2)").arg(name).arg(id));
    }
    serviceLoads();
    if (monitor_.WpPanelDirty) {
        applySettings();
        monitor_.ActivateRoute(b_.ownShip ? b_.ownShip() : OwnShipState{});
        monitor_.WpPanelDirty = false;
        emit changed();
    }
    if (b_.takeRouteCheckReport && b_.takeRouteCheckReport()) routeCheckReported();
    for (int which : {1, 2}) {
        routes::R_typ& r = slot(which);
        if (r.RecheckPending && r.Id != 0 && r.Count >= 2 && b_.mainView && b_.mainView()) {
            r.RecheckPending = 0;
            CheckRoute(which);
        }
    }
    if (monitor_.chartRedrawRequested()) {
        monitor_.chartRedrawn();
        if (b_.chartRedraw) b_.chartRedraw();
        emit changed();
    }
}

void RouteRuntime::oneSecond()
{
    for (int which : {1, 2}) {
        RouteCheckStatus& st = status(which);
        routes::R_typ& r = slot(which);
        if (r.CheckCountdown > 0 && --r.CheckCountdown == 0) {
            // No report in time: the check counts as incomplete.
            st.countdown = 0;
            if (checking_ == which) {
                checking_ = 0;
                st.incomplete = true;
                st.reasons.push_back("no answer from the chart in time");
                log(QStringLiteral("<RouteRuntime::CheckRoute> route %1: no results in time, check incomplete")
                        .arg(which));
                emit routeCheckFinished(which, st.markedLegs, true);
            }
            checkPanelText_.clear();
            emit checkPanelChanged(checkPanelText_);
        }
    }
    // A deferred route is checked once the other one's check is over.
    if (checking_ == 0) {
        for (int which : {1, 2})
            if (slot(which).CheckCountdown == -1) {
                slot(which).CheckCountdown = 0;
                CheckRoute(which);
                break;
            }
    }
}

void RouteRuntime::tenSeconds()
{
    if (!monitor_.monitoring()) return;
    const OwnShipState own = b_.ownShip ? b_.ownShip() : OwnShipState{};
    if (!own.posKnown) return;
    const routes::R_typ& r = routes_.Route1;
    // Not in the first passes after the activation; waypoints from the one
    // steered to (those behind it were passed).
    if (r.Id <= 0 || monitor_.RouteStartCountdown > 0) return;
    // Critical points the ship has left behind warn no more.
    retirePassedPoints(routes_.Route1, monitor_.ActiveWp, monitor_.WarnedPointIndex);
    const int n = std::clamp(r.Count, 0, routes::kMaxWaypoints);
    for (int i = std::max(monitor_.ActiveWp, 0); i < n; ++i) monitor_.CheckCriticalPoint(i, own);
    const int cp = std::clamp<int>(r.CpCount, 0, routes::kMaxCriticalPoints);
    for (int i = 0; i < cp; ++i) monitor_.CheckCriticalPoint(routes::kFirstCriticalSlot + i, own);
    if (monitor_.chartRedrawRequested()) {
        monitor_.chartRedrawn();
        if (b_.chartRedraw) b_.chartRedraw();
        emit changed();
    }
}

// ---- route check -------------------------------------------------------------------------

bool RouteRuntime::CheckRoute(int which)
{
    if (which != 1 && which != 2) which = routes_.CurRouteIsSecond() ? 2 : 1;
    routes::R_typ& r = slot(which);
    if (r.Id == 0 || r.Count < 2) return false;
    chart::MapView* view = b_.mainView ? b_.mainView() : nullptr;
    if (!view) {
        // Checked as soon as the chart is there.
        r.RecheckPending = 1;
        return false;
    }
    // One route at a time: the other waits until this one reported.
    routes::R_typ& other = slot(which == 1 ? 2 : 1);
    if (other.CheckCountdown > 0 || (checking_ != 0 && checking_ != which)) {
        r.CheckCountdown = -1;
        return false;
    }
    checkPanelText_ = QStringLiteral("Checking route %1").arg(which);
    emit checkPanelChanged(checkPanelText_);
    r.CheckCountdown = 60;
    RouteCheckStatus& st = status(which);
    st = RouteCheckStatus{};
    st.countdown = 60;

    routes::recomputeLegs(r);
    routes::RecomputeTurns(r, b_.settings ? b_.settings->track_control[core::kTcMinTurnRadius] : 0);
    const int n = std::clamp(r.Count, 0, routes::kMaxWaypoints);
    std::vector<chart::RouteCheckWaypoint> wps(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const routes::WP_typ& wp = r.Wp[std::size_t(i)];
        chart::RouteCheckWaypoint& w = wps[std::size_t(i)];
        w.position = wp.Pos;
        const bool arc = !wp.NoArc && i > 0 && i < n - 1 && wp.TurnStart != core::GeoPoint{};
        w.turnStart = arc ? wp.TurnStart : wp.Pos;
        w.turnEnd = arc ? wp.TurnEnd : wp.Pos;
        w.turnCentre = arc ? wp.TurnCentre : wp.Pos;
        w.laneNm = std::max(r.laneNm(i), 0.01);
        w.radiusNm = arc ? r.turnRadiusNm(i) : 0.0;
    }
    view->ClearRouteLegs();
    for (const chart::TRouteCheckLeg& leg : chart::BuildRouteCheckLegs(wps)) view->AddRouteLeg(&leg);
    view->StartRouteCheck();
    checking_ = which;
    log(QStringLiteral("<RouteRuntime::CheckRoute> route %1: %2 legs queued").arg(which).arg(n - 1));
    return true;
}

void RouteRuntime::routeCheckReported()
{
    chart::MapView* view = b_.mainView ? b_.mainView() : nullptr;
    // The results belong to the route whose check runs (route 1 when none is known).
    const int which = checking_ != 0 ? checking_ : (slot(2).CheckCountdown < 1 ? 1 : 2);
    checking_ = 0;
    // The checked route is the current one until the completion is over.
    const CurRouteScope current(routes_, which);
    routes::R_typ& r = slot(which);
    RouteCheckStatus& st = status(which);
    st.dangers.clear();
    st.cautions.clear();
    if (view) {
        std::vector<chart::TDangerObject> dangers, cautions;
        view->GetRouteCheckResults(&dangers, &cautions);
        for (const chart::TDangerObject& d : dangers) st.dangers.push_back(ToAlarmDanger(d));
        for (const chart::TDangerObject& c : cautions) st.cautions.push_back(ToAlarmDanger(c));
    }
    st.reported = true;
    st.countdown = 0;
    r.CheckCountdown = 0;
    st.incomplete = false;
    st.reasons.clear();
    for (const auto* list : {&st.dangers, &st.cautions})
        for (const alarms::TDangerObject& d : *list)
            if (d.ClassCode == chart::kCheckImpossibleClass) {
                st.incomplete = true;
                st.reasons.push_back(d.Reason);
            }
    // Marks only for the route's own waypoints 1..Count.
    const int n = std::clamp(r.Count, 0, routes::kMaxWaypoints);
    std::vector<std::uint8_t> marks(std::size_t(n), 0);
    alarms::routeAlertRows(
        st.cautions, st.dangers, n, false, [](std::int32_t) { return std::string(); }, marks);
    st.markedLegs = 0;
    for (int i = 0; i < n; ++i) {
        r.Wp[std::size_t(i)].CheckMarks = marks[std::size_t(i)];
        if (marks[std::size_t(i)] != 0) ++st.markedLegs;
    }
    // The marks go into the stored route's points as well.
    if (records::ObjectDatabase* db = b_.database ? b_.database() : nullptr; db && r.Id != 0 && !r.isTemporary()) {
        StampCheckedSafetyDepth(*db, r.Id, b_.settings ? b_.settings->safety_depth : 0,
                                b_.settings && b_.settings->ag_world != 0);
        const bool stored = routes_.RouteInStoredOrder != 0;
        int failed = 0;
        for (int i = 0; i < n; ++i) {
            if (r.Wp[std::size_t(i)].LegType == 2) continue;  // generated along a great circle
            records::DbPoint probe{};
            probe.objectId = r.Id;
            probe.number = std::uint16_t(r.Wp[std::size_t(i)].PointNo + 1);
            records::Bytes rec;
            if (db->points().readExact(records::key::PointOfObject, records::toBytes(probe), rec) != records::IsamOk)
                continue;
            auto p = records::fromBytes<records::DbPoint>(rec);
            // Reversed: the leg values of waypoint i belong to the stored point before it.
            const int from = stored ? i : std::min(i + 1, n - 1);
            const std::uint16_t mark = r.Wp[std::size_t(from)].CheckMarks;
            if (records::getU16(p, routes::route_point::kCheckMarks) == mark) continue;
            records::putU16(p, routes::route_point::kCheckMarks, mark);
            if (db->points().rewriteCurrent(records::toBytes(p)) != records::IsamOk) ++failed;
        }
        if (failed > 0)
            log(QStringLiteral("<RouteRuntime::routeCheckReported> %1 check marks of route %2 not stored")
                    .arg(failed)
                    .arg(r.Id));
    }
    if (st.incomplete)
        log(QStringLiteral("<RouteRuntime::routeCheckReported> route %1: check incomplete (%2)")
                .arg(which)
                .arg(QString::fromStdString(st.reasons.front())));
    checkPanelText_.clear();
    emit checkPanelChanged(checkPanelText_);
    emit routeCheckFinished(which, st.markedLegs, st.incomplete);
    if (b_.chartRedraw) b_.chartRedraw();
    emit changed();
    // A deferred route is checked now, route 1 first.
    for (int w : {1, 2})
        if (slot(w).CheckCountdown == -1) {
            slot(w).CheckCountdown = 0;
            CheckRoute(w);
            break;
        }
}

// ---- route lists ------------------------------------------------------------------------------

bool RouteRuntime::writeRouteList(int which)
{
    routes::RouteListDefaults defaults;
    if (b_.settings) {
        defaults.lane100 = b_.settings->wp_index_std;
        defaults.turn100 = b_.settings->wp_turn_std;
        defaults.speed10 = b_.settings->wp_spd_std;
    }
    QString error;
    if (!routes::ExportRouteList(which, routes_, b_.programFolder, defaults, &error)) {
        log(QStringLiteral("<RouteRuntime::ExportRouteList> %1").arg(error));
        return false;
    }
    return true;
}

// ---- what monitoring needs ------------------------------------------------------------------

void RouteRuntime::exportRouteList(int which) { writeRouteList(which); }

void RouteRuntime::deleteEditedRoute()
{
    routes::deleteRoute(routes_.CurRoute());
    emit changed();
}

void RouteRuntime::askLater(Question kind, int textNumber, const char* fallback, const QString& caption,
                            std::function<void(bool yes)> answer)
{
    if (!b_.boxes) {
        answer(false);
        return;
    }
    bool& open = questionOpen_[std::size_t(kind)];
    if (open) return;
    QString text = b_.auxText ? b_.auxText(textNumber) : QString();
    if (text.isEmpty()) text = QString::fromLatin1(fallback);
    BoxRequest box;
    box.caption = caption;
    box.text = text;
    box.icon = BoxIcon::Question;
    box.question = true;
    // The rejoin question is OK/Cancel, the others Yes/No.
    box.okCancel = kind == Question::Rejoin;
    open = true;
    b_.boxes->ask(box, this, [this, kind, answer = std::move(answer)](BoxAnswer a) {
        questionOpen_[std::size_t(kind)] = false;
        answer(a == BoxAnswer::Yes || a == BoxAnswer::Ok);
    });
}

void RouteRuntime::confirmActivation(std::function<void(bool yes)> answer)
{
    if (activateWithoutQuestion) {
        activateWithoutQuestion = false;
        answer(true);
        return;
    }
    askLater(Question::Activate, 4, kActivateText, QStringLiteral("???"), std::move(answer));
}

void RouteRuntime::warnIncompleteRoute()
{
    if (!b_.boxes) return;
    QString text = b_.auxText ? b_.auxText(16) : QString();
    if (text.isEmpty()) text = QString::fromLatin1(kIncompleteText);
    BoxRequest box;
    box.caption = QStringLiteral("Warning !");
    box.text = text;
    box.icon = BoxIcon::Warning;
    b_.boxes->show(box);
}

void RouteRuntime::askRejoin(std::function<void(bool ok)> answer)
{
    // Asked from the own-ship pass of the main loop: the box opens from the
    // "route questions" handler later in the same tick.
    pendingRejoin_ = std::move(answer);
}

void RouteRuntime::confirmStop(std::function<void(bool yes)> answer)
{
    askLater(Question::Stop, 17, kStopText, QStringLiteral("???"), std::move(answer));
}

char RouteRuntime::autopilotMode() const { return b_.autopilotMode ? b_.autopilotMode() : 0; }

void RouteRuntime::sendAutopilotSentence(int a, int b, int c)
{
    if (b_.autopilotSentence) b_.autopilotSentence(a, b, c);
}

void RouteRuntime::courseChangeSound()
{
    // The buzzer sounds for a second: ten passes of the 100 ms tick.
    if (b_.courseChangeSound && b_.courseChangeSound()) buzzerPasses_ = 10;
}

void RouteRuntime::showRoutePoint(std::int32_t routeId, int slotIndex, int pointNumber)
{
    emit showRoutePointRequested(routeId, slotIndex, pointNumber);
}

std::int64_t RouteRuntime::nowUtcSeconds() const
{
    if (!b_.clock) return QDateTime::currentSecsSinceEpoch();
    return std::chrono::duration_cast<std::chrono::seconds>(b_.clock->nowUtc().time_since_epoch()).count();
}

// ETAs in the program's local time, as the reports and the alarm times.
int RouteRuntime::localOffsetMinutes() const
{
    return b_.settings ? ProgramZoneMinutes(*b_.settings) : QDateTime::currentDateTime().offsetFromUtc() / 60;
}

}  // namespace bridge
