/*
 * Follows the ship along Route1 and works out the waypoint panel's figures and the route alarms.
 * ActivateRoute prepares the route, asks when needed and lets continueActivation pick the first
 * waypoint. MonitorRoute then takes the ship's state and runs monitorPass, which is repeated when
 * the active waypoint or the turn has changed. ActiveWp is the end of the leg being sailed, and
 * RouteMonitorFlag tells that the ship is still in the turn at the waypoint before it. A pass
 * computes distances first, then switches waypoints, then works out cross-track error, times and
 * alarms, since the later steps read the earlier results.
 */
#include "bridge/routes/route_monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/formatting.h"
#include "core/geodesy_lib.h"
#include "core/navgeometry.h"
#include "routes/route_rules.h"

namespace bridge {

namespace {

namespace code = alarms::code;

constexpr double kFinalWaypointNm = 0.1;
constexpr int kMaxRestarts = 4;  // restarts of one pass (turn end, waypoint skip)
constexpr const char* kNoTime = " .................. ";

double norm360(double a)
{
    a = std::fmod(a, 360.0);
    return a < 0 ? a + 360.0 : a;
}

double norm180(double a)
{
    a = norm360(a);
    return a > 180.0 ? a - 360.0 : a;
}

// True when `bearing` lies in the half circle from course + 90 to course + 270.
bool astern(double bearing, double course)
{
    const double rel = norm360(bearing - course);
    return rel >= 90.0 && rel <= 270.0;
}

double sinDeg(double a) { return std::sin(core::deg2rad(a)); }

// Rhumb-line distance and bearing on the ellipsoid, as the legs' courses
// are computed: a bearing taken on the sphere differs from them by up to a
// tenth of a degree, a course to steer shown wrong by that much and a
// cross-track error on the leg itself.
void rangeBearing(const core::GeoPoint& from, const core::GeoPoint& to, double& range, double& bearing)
{
    if (from == to) {
        range = 0;
        bearing = 0;
        return;
    }
    double azimuth = 0;
    core::RL_InvPosComputation(from, to, range, &azimuth);
    bearing = norm360(core::rad2deg(azimuth));
}

double distance(const core::GeoPoint& a, const core::GeoPoint& b)
{
    double range = 0;
    double bearing = 0;
    rangeBearing(a, b, range, bearing);
    return range;
}

std::string format(const char* f, auto... args)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, f, args...);
    return buffer;
}

std::string distanceText(double nm)
{
    return nm > 100 ? format("%0.f", nm) : nm > 10 ? format("%0.1f", nm) : format("%0.2f", nm);
}

std::tm localTime(std::int64_t utcSeconds, int offsetMinutes)
{
    // The offset is added first and the sum read as UTC, so the computer's own time zone plays no
    // part: 120 minutes add 7200 seconds.
    const std::time_t t = static_cast<std::time_t>(utcSeconds + offsetMinutes * 60LL);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

}  // namespace

RouteMonitor::RouteMonitor(routes::RouteSet& routes, alarms::AlarmManager& alarms, IRouteMonitorHost& host,
                           QObject* parent)
    : QObject(parent), routes_(routes), alarms_(alarms), host_(host)
{}

void RouteMonitor::setSettings(const RouteMonitorSettings& s)
{
    settings_ = s;
    static constexpr int kEarly[] = {60, 120, 180, 240, 300};
    static constexpr int kLast[] = {30, 30, 40, 50, 60};
    // A choice outside 1 to 4 falls back to the first pair, 60 and 30 seconds; choice 3 gives 240
    // and 50.
    const int choice = (s.warnTimeChoice >= 1 && s.warnTimeChoice <= 4) ? s.warnTimeChoice : 0;
    WpWarnTime1 = kEarly[choice];
    WpWarnTime2 = kLast[choice];
}

int RouteMonitor::count() const { return std::clamp<int>(route().Count, 0, routes::kMaxWaypoints); }

// Leg k runs from waypoint k to k + 1. Past the last leg, that leg's course is given: with 5
// waypoints, k = 4 gives leg 3. On false the caller's variable is left untouched, and monitorPass
// relies on that for its starting values.
bool RouteMonitor::legCourse(int k, double& course) const
{
    const int n = count();
    if (k < 0 || n < 2) { return false; }
    course = route().Wp[std::size_t(std::min(k, n - 2))].LegCourse;
    return true;
}

double RouteMonitor::legLength(int k) const
{
    return (k >= 0 && k < count() - 1) ? route().Wp[std::size_t(k)].LegLength : 0.0;
}

double RouteMonitor::lane100(int k) const { return std::round(route().laneNm(std::max(k, 0)) * 100.0); }

// The active waypoint itself counts when it has a stop. Without a stop ahead the final waypoint is
// the answer, and an empty route gives -1.
int RouteMonitor::NextStopWaypoint() const
{
    const int n = count();
    for (int i = std::max(ActiveWp, 0); i < n; ++i) {
        if (route().Wp[std::size_t(i)].Delay > 0) { return i; }
    }
    return n - 1;
}

void RouteMonitor::ActivateRoute(const OwnShipState& own)
{
    lastOwn_ = own;
    WpPanelDirty = false;
    ChartRedrawReq = true;
    // Route2 is not monitored: it is only exported, and deleted when RouteEditState is 2.
    if (routes_.CurRouteIsSecond()) {
        host_.exportRouteList(2);
        if (RouteEditState == 2) {
            host_.deleteEditedRoute();
        } else {
            routes_.Route2.State = routes::RouteLoaded;
        }
        return;
    }
    host_.exportRouteList(1);
    routes::R_typ& r = route();
    ActiveWp = 0;
    DistToWp = 0;
    const int n = count();
    for (int i = 0; i <= std::min(n, routes::kMaxWaypoints - 1); ++i) {
        r.Wp[std::size_t(i)].Rot10 = routes::Rot10FromTurn(r.speedKn(i), r.turnRadiusNm(i));
    }
    bool complete = true;
    for (int i = 0; i < n; ++i) {
        if (r.Wp[std::size_t(i)].NoArc && r.Wp[std::size_t(i)].Delay == 0) { complete = false; }
    }
    if (n < 2 && RouteEditState != 2) {
        // No route to follow (an empty slot swapped in, a slot emptied to
        // choose another): nothing is asked, nothing stays monitored.
        HidePanel();
        return;
    }
    if (!WpPanelVisible && RouteEditState != 2 && !JoinRouteMode) {
        if (activationAsked_) {
            // The question stands: the same route waits for its answer,
            // another one is asked about (or started) once it is answered.
            if (!(*activationAsked_ == askedRoute(complete))) { activationAgain_ = true; }
            return;
        }
        r.State = routes::RouteLoaded;
        if (!r.isTemporary()) {
            // Set before the question is put, because an answer given inside the call makes
            // activationAnswered clear it again.
            activationAsked_ = askedRoute(complete);
            activationAgain_ = false;
            host_.confirmActivation([this, asked = *activationAsked_](bool yes) { activationAnswered(asked, yes); });
            return;
        }
        showPanelAndContinue(complete);
        return;
    }
    if (JoinRouteMode) {
        JoinRouteMode = false;
        WpPanelVisible = true;
        emit panelVisibilityChanged(true);
    }
    continueActivation();
}

RouteMonitor::AskedRoute RouteMonitor::askedRoute(bool complete) const
{
    AskedRoute a;
    const routes::R_typ& r = route();
    a.id = r.Id;
    a.name = r.name();
    for (int i = 0; i < count(); ++i) { a.points.push_back(r.Wp[std::size_t(i)].Pos); }
    a.complete = complete;
    return a;
}

void RouteMonitor::activationAnswered(const AskedRoute& asked, bool yes)
{
    activationAsked_.reset();
    const bool again = activationAgain_;
    activationAgain_ = false;
    // The answer is about the route it was asked about: a route that took
    // its place meanwhile is not started by it.
    const bool same = !routes_.CurRouteIsSecond() && askedRoute(asked.complete) == asked;
    if (yes && same && !WpPanelVisible && count() >= 2) {
        showPanelAndContinue(asked.complete);
        return;
    }
    // The answer was about a route no longer in Route1: it does nothing; a
    // route that came meanwhile is asked about (or started) in its turn.
    if (!same && again && route().Id != 0 && count() >= 2) { WpPanelDirty = true; }
}

void RouteMonitor::showPanelAndContinue(bool complete)
{
    if (!complete) { host_.warnIncompleteRoute(); }
    WpPanelVisible = true;
    emit panelVisibilityChanged(true);
    if (settings_.trackControlFeature) { emit mainPanelLayoutRequested(); }
    continueActivation();
}

void RouteMonitor::continueActivation()
{
    const OwnShipState& own = lastOwn_;
    routes::R_typ& r = route();
    const int n = count();
    // Start at the nearest waypoint ahead: the leg into it within 90 degrees of the heading.
    double best = 99999.9;
    for (int i = 0; i < n; ++i) {
        double into = 0;
        // The first waypoint has no leg into it and stays a candidate. On heading 10 a leg of 350
        // gives -20 and is kept, one of 120 gives 110 and is passed over.
        const double rel = (i == 0 || !legCourse(i - 1, into)) ? 0.0 : norm180(into - own.heading);
        if (std::fabs(rel) >= 90.0) { continue; }
        const double d = distance(own.pos, r.Wp[std::size_t(i)].Pos);
        if (d < best) {
            best = d;
            ActiveWp = i;
        }
    }
    if (own.fixQuality == 0) { ActiveWp = 0; }
    texts_.pnRouteName = r.isTemporary() ? "Temporary route" : r.name();
    RouteMonitorFlag = false;
    // No turn is under way at the start: a turn left with the route before
    // would measure the cross-track error against a circle of that route.
    TurnInProgress = false;
    FinalWpDone = false;
    // Without a known position the ship is taken to lie at the first waypoint until MonitorRoute
    // brings the next state.
    if (!own.posKnown && n > 0) {
        lastOwn_.pos = r.Wp[0].Pos;
        lastOwn_.cog = 0;
        lastOwn_.sog = 0;
    }
    if (RouteEditState == 2) {
        host_.deleteEditedRoute();
        return;
    }
    r.State = routes::RouteLoaded;
    OffTrackHoldOff = 5;
    if (EtaWpIndex == -1) {
        EtaWpIndex = NextStopWaypoint();
        ChartRedrawReq = true;
    }
    *RouteOutputState = 0;
    // ActiveWp is the end of a leg, so monitoring starts at 1 at the earliest; a lone waypoint
    // gives 0.
    if (ActiveWp == 0) { ActiveWp = std::min(1, std::max(n - 1, 0)); }
    // Three passes that run to their end count as the start: meanwhile switches raise no alarm and
    // waypoints already behind may be passed over.
    RouteStartCountdown = 3;
    WpWarn1Given = false;
    WpWarn2Given = false;
    if (n > 0) { r.Wp[0].TurnStart = r.Wp[0].Pos; }
    LastWpCourse = -1.0f;
    if (settings_.trackControlFeature) { host_.sendAutopilotSentence(5, 0, 0); }
    emit panelChanged();
}

void RouteMonitor::MonitorRoute(const OwnShipState& own)
{
    lastOwn_ = own;
    // Activation and a waypoint switch both ask for a redraw, so monitoring pauses until that
    // request has been taken.
    if (!StartupDone || WpPanelDirty || ChartRedrawReq || !WpPanelVisible) { return; }
    if (route().State != routes::RouteLoaded || count() < 2) { return; }
    sentence_.WpPanelValue8 = 0;
    // A pass that returns false has changed the active waypoint or left the turn; it is repeated
    // at once with the same ship state, within the bound of kMaxRestarts passes.
    for (int pass = 0; pass < kMaxRestarts; ++pass) {
        if (monitorPass(own)) { break; }
    }
    emit panelChanged();
}

bool RouteMonitor::monitorPass(const OwnShipState& own)
{
    routes::R_typ& r = route();
    const int n = count();
    // Waypoint 0 only begins the first leg, so a is at least 1 and Wp[a - 1] exists. The clamp
    // needs two waypoints, which MonitorRoute has checked.
    ActiveWp = std::clamp(ActiveWp, 1, n - 1);
    const int a = ActiveWp;
    // The setting is in hundredths of a mile, 15 giving 0.15; a negative one counts as 0 here and
    // switches off two of the tests below.
    const double wol = std::max(settings_.wpWol, 0) * 0.01;
    const routes::WP_typ& prev = r.Wp[std::size_t(a - 1)];
    const routes::WP_typ& active = r.Wp[std::size_t(a)];
    double coursePrev = 0;  // leg a - 1
    legCourse(a - 1, coursePrev);
    double courseActive = coursePrev;  // leg a (the last leg's course at the final waypoint)
    legCourse(a, courseActive);
    double coursePrev2 = 0;  // leg a - 2: only from the second leg on
    const bool hasPrev2 = legCourse(a - 2, coursePrev2);

    // Turn check: has the reference point of the turn fallen astern?
    {
        double range = 0;
        double bearing = 0;
        // TurnInProgress lags behind RouteMonitorFlag at both ends: it becomes true when the start
        // of the turn falls astern of the old leg, and false when the end of the turn falls astern
        // of the new one.
        if (RouteMonitorFlag && hasPrev2) {
            rangeBearing(own.pos, prev.TurnStart, range, bearing);
            if (astern(bearing, coursePrev2)) { TurnInProgress = RouteMonitorFlag; }
        } else if (!RouteMonitorFlag) {
            rangeBearing(own.pos, prev.TurnEnd, range, bearing);
            if (astern(bearing, coursePrev)) { TurnInProgress = RouteMonitorFlag; }
        }
    }

    ArrivalFlags = false;
    PerpendicularPassed = false;
    double d = 0;
    double b = 0;
    double subtract = 0;
    core::GeoPoint ahead = own.pos;
    if (RouteMonitorFlag) {
        // In a turn the test point lies wol ahead along the heading, so the new leg is taken up
        // that much before the turn ends; subtract stays 0 because the lead is in the distance
        // already.
        ahead = core::DirPosComputation(own.pos, core::deg2rad(own.heading), wol);
        rangeBearing(ahead, prev.TurnEnd, d, b);
    } else if (WheelOverPointMode) {
        // The distance runs to the start of the turn, but whether it has been passed is judged by
        // the bearing of the wheel-over point.
        double unused = 0;
        rangeBearing(own.pos, active.TurnStart, d, unused);
        rangeBearing(own.pos, WheelOverPoint, unused, b);
        subtract = wol;
    } else {
        rangeBearing(own.pos, active.TurnStart, d, b);
        // Compares the ship's distance from the next leg's line, drawn through the turn start,
        // with the same distance taken wol before that start on the old leg. On track before a 30
        // degree turn both sides carry the factor 0.5, so this comes to d <= wol.
        ArrivalFlags = std::fabs(sinDeg(courseActive - b)) * d <= std::fabs(sinDeg(courseActive - coursePrev)) * wol;
        const double sideB = sinDeg(b - courseActive);
        const double sidePrev = sinDeg(coursePrev - courseActive);
        // Coming up the old leg, the bearing to the turn start lies on the same side of the next
        // course as the old course does; opposite signs mean that the ship has crossed the next
        // leg's line.
        PerpendicularPassed = (sideB > 0 && sidePrev < 0) || (sideB < 0 && sidePrev > 0);
        double unused = 0;
        rangeBearing(own.pos, active.Pos, unused, b);
        subtract = wol;
    }
    WpPassed = astern(b, coursePrev);
    if (settings_.wpWol < 0) {
        ArrivalFlags = false;
        PerpendicularPassed = false;
    }
    DistToWp = static_cast<float>(d - subtract);
    const int lane = static_cast<int>(lane100(a - 1));

    // Waypoint switch.
    if ((ArrivalFlags || PerpendicularPassed || WpPassed) && (DistToWp < legLength(a - 1) || RouteStartCountdown > 0)) {
        if (RouteMonitorFlag) {
            RouteMonitorFlag = false;
            return false;
        }
        bool alarmWanted = r.State == routes::RouteLoaded && RouteStartCountdown == 0;
        if (alarmWanted) {
            alarmWanted =
                settings_.trackControlFeature ? (host_.autopilotMode() == 'T' || settings_.alarmWp) : settings_.alarmWp;
        }
        if (a < n - 1 && RouteStartCountdown > 0 && !nearTurn(a, own, lane)) {
            // Started past this waypoint, miles abeam of it or long past
            // it: the ship is not turning there.  The waypoint is passed
            // over and the next one looked at in the same pass (it may lie
            // behind as well); no alarm, as in every start pass.
            ActiveWp = a + 1;
            *RouteOutputState = 0;
            TurnInProgress = false;
            // The wheel-over point set for this pass was the passed waypoint's.
            WheelOverPointMode = false;
            WpWarn1Given = false;
            WpWarn2Given = false;
            if (settings_.trackControlFeature) { host_.sendAutopilotSentence(5, 0, 0); }
            ChartRedrawReq = true;
            if (EtaWpIndex < ActiveWp) { EtaWpIndex = NextStopWaypoint(); }
            return false;
        }
        if (a < n - 1) {
            ActiveWp = a + 1;
            *RouteOutputState = 0;
            if (alarmWanted) {
                if (settings_.trackControlFeature) {
                    // The waypoint alarm follows only when the last warning was left
                    // unacknowledged; that warning is acknowledged here as the alarm replaces it.
                    if (alarms_.IsUnacknowledged(code::WpWarning2)) {
                        alarms_.Acknowledge(a, code::WpWarning2);
                        alarms_.RaiseAlarm(a, code::WpAlarm, "Waypoint alarm");
                    }
                } else {
                    alarms_.RaiseAlarm(a + 1, code::WpAlarm, "New WP, Change course");
                }
            }
            WpWarn1Given = false;
            WpWarn2Given = false;
            if (settings_.trackControlFeature) { host_.sendAutopilotSentence(5, 0, 0); }
            RouteMonitorFlag = true;
            ChartRedrawReq = true;
            if (EtaWpIndex < ActiveWp) { EtaWpIndex = NextStopWaypoint(); }
            return true;
        }
        if (!FinalWpDone && distance(own.pos, active.Pos) <= kFinalWaypointNm) {
            // A closed route starts over with the leg into waypoint 1; any other ends once, as
            // FinalWpDone keeps the alarm from being raised again.
            if (routes::isClosedLoop(r)) {
                ActiveWp = 1;
                EtaWpIndex = NextStopWaypoint();
            } else {
                FinalWpDone = true;
                *RouteRefreshCount = 3;
                if (alarmWanted) { alarms_.RaiseAlarm(a, code::RouteEnd, "Final WP passed"); }
            }
        }
    }
    if (OffTrackHoldOff > 0) { --OffTrackHoldOff; }

    // Cross-track error and the bearing to steer.
    double t = 0;
    // Old course minus new: from 90 to 60 gives 30, a turn to port; from 60 to 90 gives 330, a
    // turn to starboard. The tests against 180 below tell the two apart.
    if (hasPrev2) { t = norm360(coursePrev2 - coursePrev); }
    if (TurnInProgress) {
        double rangeCentre = 0;
        double bearingCentre = 0;
        rangeBearing(own.pos, prev.TurnCentre, rangeCentre, bearingCentre);
        // Positive means port of the track, as on a straight leg. In a port turn the inside of the
        // circle is to port, so radius minus range has the right sign; in a starboard turn the
        // sign is reversed.
        CrossTrackError = distance(prev.TurnCentre, prev.TurnStart) - rangeCentre;
        if (t > 180) { CrossTrackError = -CrossTrackError; }
        SteerBearing = static_cast<float>(norm360(bearingCentre + (t < 180 ? 90.0 : -90.0)));
    } else {
        // While RouteMonitorFlag is set but the turn has not begun, the ship is still measured
        // against the old leg, a - 2, up to the start of its turn.
        const int k = RouteMonitorFlag ? a - 2 : a - 1;
        double courseK = 0;
        if (k >= 0 && legCourse(k, courseK)) {
            double range = 0;
            double bearing = 0;
            rangeBearing(own.pos, r.Wp[std::size_t(k + 1)].TurnStart, range, bearing);
            SteerBearing = static_cast<float>(bearing);
            CrossTrackError = sinDeg(bearing - courseK) * range;
        } else {
            SteerBearing = static_cast<float>(b);
        }
    }

    // The course shown moves towards the new course in steps of 5 degrees.
    double c = 0;
    double unused = 0;
    if (RouteMonitorFlag) {
        // lane is in hundredths of a mile, so the limit is one and a half lanes: 0.3 miles for a
        // lane of 20. Inside it the course shown is the circle's tangent for the point ahead;
        // outside it leads straight to the end of the turn.
        if (std::fabs(CrossTrackError) < 0.015 * lane) {
            rangeBearing(ahead, prev.TurnCentre, unused, c);
            c = norm360(c + (t < 180 ? 90.0 : -90.0));
        } else {
            rangeBearing(own.pos, prev.TurnEnd, unused, c);
        }
    } else {
        rangeBearing(own.pos, active.TurnStart, unused, c);
    }
    if (LastWpCourse < 0 || std::fabs(norm180(c - LastWpCourse)) <= 5.0) {
        BearingToWp = static_cast<float>(c);
    } else {
        BearingToWp = static_cast<float>(norm360(BearingToWp + (norm180(c - BearingToWp) >= 5.0 ? 5.0 : -5.0)));
    }

    const int etaWp = (EtaWpIndex >= 0 && EtaWpIndex < n) ? EtaWpIndex : n - 1;
    {
        const routes::WP_typ& etaPoint = r.Wp[std::size_t(etaWp)];
        std::string caption = !etaPoint.Note.empty() ? etaPoint.Note.substr(0, 18)
            : etaWp == n - 1                         ? std::string("Final wp. ")
                                                     : format("To wp %d ", etaWp + 1);
        const bool shortCaption = caption.size() <= 10;
        caption += settings_.etaAtPresentSpeed ? (shortCaption ? " Present spd." : " Pres.")
                                               : (shortCaption ? " Planned spd." : " Plan.");
        texts_.boxEta = caption;
    }
    // DistToWp ends at waypoint a - 1 during a turn and at a otherwise. With a = 2 and the ETA
    // waypoint at index 4, legs 1, 2 and 3 are added in a turn, else 2 and 3.
    const int firstLeg = RouteMonitorFlag ? a - 1 : a;
    double toEta = DistToWp;
    for (int j = std::max(firstLeg, 0); j < etaWp; ++j) { toEta += legLength(j); }
    sentence_.WpPanelValue8 = static_cast<float>(toEta);
    texts_.txDTGend = distanceText(toEta);
    // Has to follow WpPanelValue8, which it divides by the time left.
    computeTimes(own);

    sentence_.WpPanelTime = own.sog > 0.1 ? static_cast<float>(DistToWp / own.sog) : -1.0f;
    // Waypoints are shown counted from 1: with a = 3 the turn is at WP 3 and the next wheel-over
    // at 4.
    texts_.boxCTS = RouteMonitorFlag ? format("Turn WP %d ", a) : format("To WOP %d ", a + 1);
    texts_.txCTS = format("%05.1f \xc2\xb0", double(BearingToWp));
    sentence_.WpPanelBrg = BearingToWp;
    double next = -1.0;
    if (RouteMonitorFlag) {
        next = coursePrev;
    } else if (a < n - 1) {
        next = courseActive;
    }
    sentence_.WpPanelValue2 = static_cast<float>(next);
    texts_.txCTS2 = next < 0 ? std::string("(end)") : format("%05.1f \xc2\xb0", next);
    texts_.txDTGwp = distanceText(DistToWp);
    sentence_.WpPanelDist = DistToWp;
    const double xte = std::fabs(CrossTrackError);
    texts_.txXTE = settings_.rangeInMetres ? format("%.0f", xte * 1851.85)
        : xte < 1                          ? format("%.3f", xte)
        : xte < 10                         ? format("%.2f", xte)
                                           : format("%.1f", xte);
    sentence_.WpPanelValue5 = static_cast<float>(CrossTrackError);
    // Close to the wheel-over the bearing to it swings quickly, so within 0.1 miles on a leg the
    // leg's own course is the reference.
    const double deviation =
        norm180(DistToWp > 0.1 || RouteMonitorFlag ? own.cog - SteerBearing : own.cog - coursePrev);
    texts_.txDev = std::fabs(deviation) < 10 ? format("%.1f \xc2\xb0", deviation) : format("%.f \xc2\xb0", deviation);
    sentence_.WpPanelValue7 = static_cast<float>(deviation);
    sentence_.WpPanelLane = static_cast<float>(lane * 0.01);
    sentence_.arrival = ArrivalFlags;

    // Waypoint skip when the ship has turned away from a waypoint it will not reach.
    if (!settings_.trackControlFeature && std::fabs(deviation) > 135 && RouteStartCountdown == 0 && own.sog > 3 &&
        DistToWp > 0.5 && a < n - 1) {
        // Raising ActiveWp and repeating the pass lets several waypoints be skipped in one call;
        // the final waypoint is not skipped.
        ++ActiveWp;
        return false;
    }

    // Start check: far off the first leg, offer to rejoin the route.
    if (RouteStartCountdown == 1 && lane > 0 && own.posKnown) {
        // With the factor 33 and a lane of 25 it is asked from about 0.76 miles off, some three
        // lanes.
        if (startCheckFactor() * std::fabs(CrossTrackError) > lane) {
            *RouteRefreshCount = 3;
            host_.askRejoin([this](bool ok) {
                if (ok) { JoinRouteMode = true; }
            });
        }
    }
    warnings(a);
    offTrack(own, lane);
    if (RouteStartCountdown > 0) { --RouteStartCountdown; }
    return true;
}

// The factor sets how far off is too far, measured in lanes: 100 is one lane, 50 two, 20 five. A
// sensitivity outside 0 to 5 takes the strictest, 100.
int RouteMonitor::startCheckFactor() const
{
    static constexpr int kFactor[] = {100, 66, 50, 33, 25, 20};
    const int s = settings_.trackControlSensitivity;
    return !settings_.trackControlFeature ? 33 : (s >= 0 && s <= 5) ? kFactor[s] : 100;
}

// Reads DistToWp, so it may be called only after the current pass has computed it.
bool RouteMonitor::nearTurn(int a, const OwnShipState& own, int lane) const
{
    // As any later switch: within the incoming leg's length of the turn.
    if (!(DistToWp < legLength(a - 1))) { return false; }
    if (lane <= 0) { return true; }
    // Off the turn's arc as the turn measures its cross-track error (off
    // the waypoint itself when it is turned at without an arc).
    const routes::WP_typ& w = route().Wp[std::size_t(a)];
    const double off = std::fabs(distance(w.TurnCentre, w.TurnStart) - distance(own.pos, w.TurnCentre));
    return startCheckFactor() * off <= lane;
}

void RouteMonitor::computeTimes(const OwnShipState& own)
{
    const routes::R_typ& r = route();
    const int n = count();
    const int a = ActiveWp;
    const int etaWp = (EtaWpIndex >= 0 && EtaWpIndex < n) ? EtaWpIndex : n - 1;
    const bool presentSpeed = settings_.etaAtPresentSpeed;
    texts_.etaPlanned = false;
    if (own.sog <= 0.1 && presentSpeed) {
        texts_.txTTG = kNoTime;
        texts_.txETA = kNoTime;
        return;
    }
    // The speed set at the waypoint wins, in tenths of a knot; then the ship's present speed when
    // the setting asks for it, then the route's default.
    const auto legSpeed = [&](int j) {
        const int v = r.Wp[std::size_t(std::clamp(j, 0, n - 1))].Speed10;
        if (v != 0) { return v * 0.1; }
        return (presentSpeed && own.sog > 0.1) ? own.sog : r.DefSpeed10 * 0.1;
    };
    const std::int64_t now = host_.nowUtcSeconds();
    const int offset = host_.localOffsetMinutes();
    const double va = legSpeed(a);
    const double speedToActive = own.sog > 0.1 ? own.sog : va;
    bool known = speedToActive > 0 && va > 0;
    if (speedToActive > 0) {
        const std::tm eta = localTime(now + std::llround(DistToWp / speedToActive * 3600.0), offset);
        const int hhmm = eta.tm_hour * 100 + eta.tm_min;
        if (hhmm != ActiveWpEtaHhmm) {
            ActiveWpEtaHhmm = hhmm;
            ChartRedrawReq = true;
        }
    }
    double hours = va > 0 ? DistToWp / va : 0;
    for (int j = a + 1; j <= etaWp && known; ++j) {
        const double v = legSpeed(j);
        if (v <= 0) {
            known = false;
            break;
        }
        // The leg into waypoint j is sailed at the speed set for j, and a stop of 30 minutes adds
        // 0.5 hours. The stop at the ETA waypoint is left out, as the arrival there is what is
        // shown.
        hours += legLength(j - 1) / v;
        if (j != etaWp) { hours += r.Wp[std::size_t(j)].Delay / 60.0; }
    }
    texts_.txTTG = core::FormatEta(DistToWp, static_cast<float>(own.sog));
    const std::int64_t planned = plannedArrival_ ? plannedArrival_(etaWp) : 0;
    if (planned > 0 && presentSpeed) {
        texts_.etaPlanned = true;
        const std::tm at = localTime(planned, offset);
        // Hours left until the planned time; 30 miles in 2 hours show 15.0 Kt.
        const double left = (planned - now) / 3600.0;
        // A planned time already past, or no time left, needs no speed: "---".
        texts_.txETA = left > 0
            ? format("%02d:%02d   %.1f Kt", at.tm_hour, at.tm_min, double(sentence_.WpPanelValue8) / left)
            : format("%02d:%02d   --- Kt", at.tm_hour, at.tm_min);
        return;
    }
    // Written as a negation so that a NaN is refused as well; the bound also keeps the rounding
    // below within range.
    if (!known || !(hours < 1e6)) {
        texts_.txETA = "---";
        return;
    }
    const std::tm at = localTime(now + std::llround(hours * 3600.0), offset);
    texts_.txETA = format("%02d.  %02d:%02d", at.tm_mday, at.tm_hour, at.tm_min);
}

void RouteMonitor::warnings(int a)
{
    if (!settings_.trackControlFeature || RouteMonitorFlag) { return; }
    if (!(host_.autopilotMode() == 'T' || settings_.alarmWp)) { return; }
    const double time = sentence_.WpPanelTime;
    const long s = time >= 0 ? static_cast<long>(time * 3600.0) : -1;
    // At most one warning per pass: a ship already inside the second limit gets the first warning
    // now and the second on a later pass.
    if (!WpWarn1Given && time >= 0 && s <= WpWarnTime1) {
        WpWarn1Given = true;
        alarms_.RaiseAlarm(a, code::WpWarning, "");
        host_.courseChangeSound();
    } else if (!WpWarn2Given && time >= 0 && s <= WpWarnTime2) {
        WpWarn2Given = true;
        // A first warning still unacknowledged turns into the waypoint alarm; once it was
        // acknowledged, a second, separate warning is given.
        if (alarms_.IsUnacknowledged(code::WpWarning)) {
            alarms_.Acknowledge(a, code::WpWarning);
            alarms_.RaiseAlarm(a, code::WpAlarm, "");
        } else {
            alarms_.RaiseAlarm(a, code::WpWarning2, "");
            host_.courseChangeSound();
        }
    }
}

void RouteMonitor::offTrack(const OwnShipState& own, int lane)
{
    const double xte = std::fabs(CrossTrackError);
    if (lane > 0 && OffTrackHoldOff == 0 && own.posKnown && route().State == routes::RouteLoaded) {
        if (!OffTrackRaised) {
            // The two factors leave a gap so that the alarm does not flicker at the lane's edge:
            // for a lane of 20 it is raised above 0.204 miles and cleared below 0.196.
            if (xte * 98 > lane) {
                alarms_.RaiseAlarm(1, code::Offtrack, "Vessel OFF TRACK");
                OffTrackRaised = true;
            }
        } else if (xte * 102 < lane) {
            alarms_.ClearAlarm(1, code::Offtrack);
            OffTrackRaised = false;
        }
    } else if (OffTrackRaised) {
        alarms_.ClearAlarm(1, code::Offtrack);
        OffTrackRaised = false;
    }
}

void RouteMonitor::CheckCriticalPoint(int slot, const OwnShipState& own)
{
    routes::R_typ& r = route();
    const bool waypoint = slot >= 0 && slot < count();
    const bool critical = slot >= routes::kFirstCriticalSlot && slot < routes::kFirstCriticalSlot + r.CpCount;
    if (!waypoint && !critical) { return; }
    routes::WP_typ& p = r.Wp[std::size_t(slot)];
    if (p.WarnMode == 0 || p.Passed) { return; }
    // Mode 1 gives the warning in minutes at the present speed: 6 minutes at 10 knots are 1 mile.
    // Other modes give miles.
    const double warnNm = p.WarnMode == 1 ? p.WarnAmount * own.sog / 60.0 : double(p.WarnAmount);
    if (!(distance(own.pos, p.Pos) < warnNm)) { return; }
    MessageText = waypoint ? "Critical point at WP " + std::to_string(slot + 1)
                           : "Critical point CP " + std::to_string(slot - 500);
    alarms_.RaiseAlarm(slot, code::CriticalPoint, MessageText);
    host_.showRoutePoint(p.DbId, slot, p.PointNo + 1);
    WarnedPointIndex = slot;
    p.Passed = 1;
    ChartRedrawReq = true;
}

void RouteMonitor::LeaveRoute()
{
    routes::R_typ& r = route();
    // Has to come before the id it tests is cleared.
    if (r.Id != 0) { *RouteOutputState = 0; }
    r.Id = 0;
    r.State = routes::RouteNone;
    RouteEditState = 0;
    JoinRouteMode = false;
    EtaWpIndex = -1;
    *RouteRefreshCount = 3;
    alarms_.ClearAlarm(1, code::Offtrack);
    OffTrackRaised = false;
    HidePanel();
}

void RouteMonitor::HidePanel()
{
    // A rejoin agreed for the route that was followed is not another's.
    JoinRouteMode = false;
    if (OffTrackRaised) {
        alarms_.ClearAlarm(1, code::Offtrack);
        OffTrackRaised = false;
    }
    if (WpPanelVisible) {
        WpPanelVisible = false;
        emit panelVisibilityChanged(false);
    }
}

void RouteMonitor::StopRoute(std::function<void(bool)> done)
{
    const auto stop = [this, done] {
        LeaveRoute();
        if (done) { done(true); }
    };
    // Without a shown panel nothing is asked, and done runs before this call returns.
    if (!WpPanelVisible) {
        stop();
        return;
    }
    host_.confirmStop([stop, done](bool yes) {
        if (yes) {
            stop();
        } else if (done) {
            done(false);
        }
    });
}

}  // namespace bridge
