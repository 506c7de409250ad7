/*
 * Runs the track-control side of the autopilot: it checks whether track control may be engaged,
 * sends mode commands and keeps the state of the mode panel. A click on "Track" gathers the
 * program's state in currentCheck, passes it through trackControlRefusals and sends the request
 * when no refusal comes back. Received sentences change the shared proprietary inputs, which call
 * back into this object as their host, and setMode then tells the window. oneSecond has to be
 * called once a second, since it counts down the hold-offs that the mode commands start.
 */
#include "bridge/traffic/autopilot_runtime.h"
#include "bridge/traffic/conning_send_count.h"

#include "bridge/program/housekeeping.h"
#include "bridge/routes/route_monitor.h"
#include "core/setup_rec.h"
#include "routes/route_record.h"
#include "sensors/monitor_outputs.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace bridge {

namespace {

// Counted in calls of oneSecond: a countdown set to 5 reaches 0 on the fifth tick after the
// command.
constexpr int kHoldOffSeconds = 5;

// Built-in texts of the refusals when the language file has none.
const char* builtInText(int text)
{
    switch (text) {
    case TextNoArcWaypoints: return "These waypoints have no turn arc:";
    case TextSpeedTooLow: return "Speed too low for track control.";
    case TextCourseDeviation: return "Course deviation too large for track control.";
    case TextCrossTrack: return "Cross-track error too large for track control.";
    case TextSensorsMissing: return "Position, heading or speed data missing: no track control.";
    default: return "";
    }
}

}  // namespace

int pilotKindFactor(int kind)
{
    // Percent weights on the cross-track error. With a lane of 10 (0.10 NM), code 0 refuses beyond
    // 0.10 NM, while code 2 (factor 50) refuses beyond 0.20 NM.
    static constexpr int kFactors[] = {100, 66, 50, 33, 25, 20};
    return kind >= 0 && kind <= 5 ? kFactors[kind] : 100;
}

std::vector<TrackControlRefusal> trackControlRefusals(const TrackControlCheck& check)
{
    std::vector<TrackControlRefusal> out;
    // One stale counter is enough to refuse. The early return keeps the other tests from judging
    // speed or deviation on data that is no longer fresh.
    if (std::any_of(check.counters.begin(), check.counters.end(), [](int c) { return c <= 0; })) {
        out.push_back({TextSensorsMissing, {}});
        return out;
    }
    if (std::fabs(check.sog) < check.minSpeed) out.push_back({TextSpeedTooLow, {}});
    if (std::fabs(check.courseDeviation) > check.maxDeviation) out.push_back({TextCourseDeviation, {}});
    // NM times a factor of 100 gives 0.01 NM, the unit of lane100. An error of 0.15 NM at factor
    // 66 gives 9.9 and passes a lane of 10; the comparison is strict, so equality passes too.
    if (std::fabs(check.crossTrackNm) * pilotKindFactor(check.pilotKind) > check.lane100)
        out.push_back({TextCrossTrack, {}});
    // One box lists every waypoint without an arc.
    if (!check.noArcWaypoints.empty()) out.push_back({TextNoArcWaypoints, check.noArcWaypoints});
    return out;
}

AutopilotRuntime::AutopilotRuntime(Bindings bindings, QObject* parent) : QObject(parent), b_(std::move(bindings))
{
    // Stands in when no route set is bound, and is shared by all such runtimes. The NMEA context
    // has no such substitute: its pointer is dereferenced here and must not be null.
    static routes::RouteSet noRoutes;
    inputs_ = std::make_unique<sensors::ProprietaryInputs>(*b_.nmea, b_.routes ? *b_.routes : noRoutes,
                                                           static_cast<sensors::IProprietaryHost&>(*this));
}

AutopilotRuntime::~AutopilotRuntime() = default;

void AutopilotRuntime::installSentenceHandlers()
{
    // The autopilot's sentences, the received routes (WPL, RTE) and the
    // streamer system's sentences share the one set of proprietary inputs.
    sensors::InstallProprietaryHandlers(*b_.nmea, *inputs_);
}

void AutopilotRuntime::SetRouteMode(int mode)
{
    if (b_.setRouteMode) b_.setRouteMode(mode);
}

bool AutopilotRuntime::StartObject(const core::GeoPoint& point, int kind, bool first)
{
    return b_.startObject && b_.startObject(point, kind, first);
}

void AutopilotRuntime::DrawShipAndTargets()
{
    if (b_.redrawOverlay) b_.redrawOverlay();
}

void AutopilotRuntime::ReceivedRouteBuilt()
{
    if (b_.receivedRouteBuilt) b_.receivedRouteBuilt();
}

void AutopilotRuntime::setPanel(sensors::IAutopilotPanel* panel, std::function<void()> periodicResend)
{
    // The panel is kept twice, here for visibility and in the inputs for the sentence handlers, so
    // both must change together. The caller keeps ownership.
    panel_ = panel;
    inputs_->panel = panel;
    resend_ = std::move(periodicResend);
}

TrackControlCheck AutopilotRuntime::currentCheck() const
{
    // Whatever is not bound leaves its fields at the defaults; without settings, for example, both
    // limits stay 0 and any deviation other than 0 refuses.
    TrackControlCheck c;
    const sensors::NmeaContext& nmea = *b_.nmea;
    const auto& t = nmea.SensorTimeout;
    c.counters = {t[sensors::CounterPosition1], t[sensors::CounterPosition2], t[sensors::CounterHeading1],
                  t[sensors::CounterHeading2], t[sensors::CounterSpeedLog]};
    c.sog = nmea.own.OwnSog;
    if (b_.settings) {
        c.minSpeed = b_.settings->track_control[core::kTcMinSpeed];
        c.maxDeviation = b_.settings->track_control[core::kTcMaxCourseDeviation];
        c.pilotKind = b_.settings->track_control[core::kTcPilotKind];
    }
    if (b_.monitor) {
        c.courseDeviation = b_.monitor->sentence().WpPanelValue7;
        c.crossTrackNm = b_.monitor->CrossTrackError;
    }
    if (b_.routes) {
        const routes::R_typ& r1 = b_.routes->Route1;
        // The lane of the waypoint that starts the active leg; before the
        // first leg the first waypoint's.
        const int active = b_.monitor ? b_.monitor->ActiveWp : 0;
        // With 5 waypoints, ActiveWp 3 gives index 2 and ActiveWp 0 gives index 0. The inner max
        // keeps the upper bound at 0 for an empty route, because clamp needs its bounds in order.
        const int k = std::clamp(active - 1, 0, std::max(r1.Count - 1, 0));
        double lane = r1.Count > 0 ? r1.Wp[std::size_t(k)].Lane100 : 0;
        // A lane of 0 means the waypoint has none of its own, so the route's default applies.
        if (lane == 0) lane = r1.DefLane100;
        c.lane100 = lane;
        const routes::R_typ& cur = b_.routes->CurRoute();
        for (int i = 0; i < cur.Count; ++i) {
            const routes::WP_typ& wp = cur.Wp[std::size_t(i)];
            // A waypoint without an arc is left out of the list when it has a delay.
            if (wp.NoArc && wp.Delay == 0) c.noArcWaypoints.push_back(i + 1);
        }
    }
    return c;
}

QString AutopilotRuntime::refusalText(const TrackControlRefusal& refusal) const
{
    QString text = b_.auxText ? b_.auxText(refusal.text) : QString();
    if (text.isEmpty()) text = QString::fromLatin1(builtInText(refusal.text));
    if (!refusal.waypoints.empty()) {
        QStringList numbers;
        for (int n : refusal.waypoints) numbers << QString::number(n);
        // Waypoints 3 and 7 add a second line reading "3, 7".
        text += QStringLiteral("\n") + numbers.join(QStringLiteral(", "));
    }
    return text;
}

bool AutopilotRuntime::btnApTrackClick()
{
    const std::vector<TrackControlRefusal> refusals = trackControlRefusals(currentCheck());
    // Each reason gets its own box before the click is given up. Without a warn binding the
    // refusal still holds, just silently.
    for (const TrackControlRefusal& r : refusals)
        if (b_.warn) b_.warn(r.text, refusalText(r));
    if (!refusals.empty()) return false;
    ApTrackCmdCountdown = kHoldOffSeconds;
    // This is a request: trackControl() keeps its old answer until the steering mode in the inputs
    // changes.
    if (b_.send) b_.send(sensors::PilotModeRequest, 'T', 0.0f);
    return true;
}

void AutopilotRuntime::btnApHdgClick()
{
    ApHeadingCmdCountdown = kHoldOffSeconds;
    if (b_.send) b_.send(sensors::PilotModeRequest, 'C', 0.0f);
}

void AutopilotRuntime::routeEnded()
{
    disableTrackButton();
    // The running hold-off stops a repeated route end from sending the heading command again while
    // the first is still pending.
    if (trackControl() && ApHeadingCmdCountdown <= 0) btnApHdgClick();
}

void AutopilotRuntime::enableTrackButton()
{
    // Work on a copy: setMode compares with mode_, so changing mode_ directly would suppress the
    // signal.
    AutopilotModePanel m = mode_;
    m.trackEnabled = true;
    setMode(m);
}

void AutopilotRuntime::disableTrackButton()
{
    AutopilotModePanel m = mode_;
    m.trackEnabled = false;
    setMode(m);
}

void AutopilotRuntime::oneSecond(bool autopilotStatusExpired)
{
    if (ApTrackCmdCountdown > 0) --ApTrackCmdCountdown;
    if (ApHeadingCmdCountdown > 0) --ApHeadingCmdCountdown;
    if (autopilotStatusExpired) {
        sensors::AutopilotState& ap = inputs_->pilot;
        // Reset before the low-speed check below, which therefore no longer sees track control on
        // this tick.
        ap.SteeringModeChar = '-';
        ap.PilotCourse = -1;
        ap.PilotValue2 = -1;
        // The status handler starts from these again when the autopilot returns.
        inputs_->apMode = sensors::AutopilotModeView{};
        if (panel_ && panel_->panelVisible()) panel_->setPanelVisible(false);
        setMode(AutopilotModePanel{});
    }
    // Called on every tick whether or not the panel is visible, so the callback itself has to
    // decide if there is anything to send.
    if (resend_) resend_();
    if (b_.alarms && b_.settings)
        checkLowSpeed(trackControl(), ApHeadingCmdCountdown > 0, b_.nmea->own.OwnSog,
                      float(b_.settings->track_control[core::kTcMinSpeed]), *b_.alarms);
}

void AutopilotRuntime::AutopilotModeChanged()
{
    // Replaces the whole panel state, including a track button set earlier by enableTrackButton or
    // disableTrackButton.
    const sensors::AutopilotModeView& v = inputs_->apMode;
    AutopilotModePanel m;
    m.text = QString::fromStdString(v.text);
    m.offline = false;
    m.trackColour = v.trackColour;
    m.trackEnabled = v.trackButtonEnabled;
    m.headingEnabled = v.headingButtonEnabled;
    setMode(m);
}

void AutopilotRuntime::setMode(const AutopilotModePanel& mode)
{
    if (mode == mode_) return;
    // Stored before the signal so that receivers reading modePanel() get the new state.
    mode_ = mode;
    emit modeChanged();
}

void AutopilotRuntime::fillOutput(sensors::OutputInputs& in) const
{
    // A count property that was never set reads as 0, and a missing panel counts as not shown.
    const sensors::AutopilotState& ap = inputs_->pilot;
    in.pilotCourseIn = ap.PilotCourseIn;
    in.pilotRotIn = ap.PilotRotIn;
    in.steeringModeChar = ap.SteeringModeChar;
    in.pilotCourse = ap.PilotCourse;
    in.autopilotPanelShown = panel_ && panel_->panelVisible();
    // Minutes of track control with a watched sensor lost, kept by the
    // one-second tick's minute step.
    in.conningSendCount = property(kConningSendCount).toInt();
}

}  // namespace bridge
