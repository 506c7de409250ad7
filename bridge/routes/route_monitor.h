// Monitoring of the primary route: activation (start waypoint, rates of
// turn, confirmation), one monitoring pass per own-ship update (waypoint
// switch at the wheel-over point, turn tracking, cross-track error, course to
// steer, distances, time to go and ETA chain, course-change warnings,
// off-track alarm with hysteresis), the critical-point check and stopping.
//
// The model holds geographic state only; the waypoint panel binds to
// `panel()` and `panelChanged`, the output thread reads `sentence()`.
// Questions go to the host and are answered later (never inside a tick).
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alarms/alarm_manager.h"
#include "core/geodesy.h"
#include "routes/route_record.h"

namespace bridge {

// What monitoring needs from the rest of the program.
class IRouteMonitorHost {
public:
    virtual ~IRouteMonitorHost() = default;
    // Writes route 1 (primary) or 2 (secondary) as a route list and starts its upload.
    virtual void exportRouteList(int which) = 0;
    // The route being drawn is deleted instead of activated.
    virtual void deleteEditedRoute() = 0;
    // Yes/No "activate this route?" ("AuxText" 4); `answer` may come later.
    virtual void confirmActivation(std::function<void(bool yes)> answer) = 0;
    // Warning that some turns cannot be sailed as arcs ("AuxText" 16).
    virtual void warnIncompleteRoute() = 0;
    // OK/Cancel "far off the first leg: rejoin the route?" ("AuxText" 21, caption 20).
    virtual void askRejoin(std::function<void(bool ok)> answer) = 0;
    // Yes/No "stop the route?" ("AuxText" 17).
    virtual void confirmStop(std::function<void(bool yes)> answer) = 0;
    // The autopilot's steering mode letter ('T' track steering), 0 when none.
    virtual char autopilotMode() const = 0;
    virtual void sendAutopilotSentence(int a, int b, int c) = 0;
    // The course-change sound after a warning (buzzer, keyboard or wave by "alarm_type").
    virtual void courseChangeSound() = 0;
    // Shows the query dialog for a point of the stored route (critical-point warning).
    virtual void showRoutePoint(std::int32_t routeId, int slot, int pointNumber) = 0;
    // Local time as seconds since the epoch, and its offset from UTC.
    virtual std::int64_t nowUtcSeconds() const = 0;
    virtual int localOffsetMinutes() const = 0;
};

struct RouteMonitorSettings {
    int wpWol = 0;                  // "wp_wol", 0.01 NM; negative: no arrival tests
    bool alarmWp = true;            // "alarm_wp"
    bool etaAtPresentSpeed = true;  // "wp_eta_curr"
    bool trackControlFeature = false;
    int trackControlSensitivity = 0;  // 0..5
    int warnTimeChoice = 0;           // 1..4, else 60 s and 30 s
    bool rangeInMetres = false;
};

struct OwnShipState {
    core::GeoPoint pos;
    bool posKnown = false;
    int fixQuality = 1;
    double cog = 0;      // degrees
    double sog = 0;      // knots
    double heading = 0;  // degrees, the heading in use
};

// The waypoint values the output thread sends in "$PQVRW".
struct WaypointSentenceValues {
    float WpPanelBrg = 0;
    float WpPanelValue2 = -1;  // next leg's course, -1 at the final waypoint
    float WpPanelDist = 0;
    float WpPanelTime = -1;   // hours, -1 without speed
    float WpPanelValue5 = 0;  // signed cross-track error, NM
    float WpPanelLane = 0;
    float WpPanelValue7 = 0;  // course deviation
    float WpPanelValue8 = 0;  // distance to the ETA waypoint
    bool arrival = false;
};

// Texts of the waypoint panel.
struct WaypointPanelTexts {
    std::string pnRouteName;
    std::string boxEta;    // ETA box caption
    std::string txDTGend;  // distance to the ETA waypoint
    std::string txTTG;
    std::string txETA;
    bool etaPlanned = false;  // txETA shows a planned time (drawn in the overlay colour)
    std::string boxCTS;
    std::string txCTS;
    std::string txCTS2;
    std::string txDTGwp;
    std::string txXTE;
    std::string txDev;
};

class RouteMonitor : public QObject {
    Q_OBJECT
public:
    RouteMonitor(routes::RouteSet& routes, alarms::AlarmManager& alarms, IRouteMonitorHost& host,
                 QObject* parent = nullptr);

    void setSettings(const RouteMonitorSettings& s);
    // The planned arrival time (UTC seconds) the waypoint editor has for a waypoint, 0 for none.
    void setPlannedArrival(std::function<std::int64_t(int)> f) { plannedArrival_ = std::move(f); }

    // Makes the current route the monitored one when it is Route1.
    void ActivateRoute(const OwnShipState& own);
    // One monitoring pass; does nothing while no route is monitored.
    void MonitorRoute(const OwnShipState& own);
    // Critical-point check of one slot (waypoint 0..499 or critical point 501..550).
    void CheckCriticalPoint(int slot, const OwnShipState& own);
    // Asks (when monitoring) and stops; `done(false)` when the user declined.
    void StopRoute(std::function<void(bool stopped)> done = {});
    // Stops without asking (the navigator already agreed to what ends it):
    // Route1 is no longer the monitored route, its output and off-track
    // alarm end and the waypoint panel hides.
    void LeaveRoute();
    // The waypoint panel hides (monitoring passes stop); the off-track
    // alarm they raised goes with them.  Route1 keeps its route.
    void HidePanel();
    int NextStopWaypoint() const;

    // A chart redraw was asked for (cleared by the view once redrawn).
    bool chartRedrawRequested() const { return ChartRedrawReq; }
    void chartRedrawn() { ChartRedrawReq = false; }
    bool monitoring() const { return WpPanelVisible; }
    const WaypointSentenceValues& sentence() const { return sentence_; }
    const WaypointPanelTexts& panel() const { return texts_; }

    // Monitoring state, by the names the rest of the program uses.
    int ActiveWp = 0;
    int EtaWpIndex = -1;
    int RouteStartCountdown = 0;
    int OffTrackHoldOff = 0;
    bool RouteMonitorFlag = false;
    bool TurnInProgress = false;
    bool ArrivalFlags = false;
    bool PerpendicularPassed = false;
    bool WpPassed = false;
    bool FinalWpDone = false;
    bool OffTrackRaised = false;
    bool JoinRouteMode = false;
    bool WheelOverPointMode = false;
    core::GeoPoint WheelOverPoint;
    float DistToWp = 0;
    float SteerBearing = 0;
    float BearingToWp = 0;
    float LastWpCourse = -1;
    double CrossTrackError = 0;
    int ActiveWpEtaHhmm = -1;
    bool WpWarn1Given = false;
    bool WpWarn2Given = false;
    int WpWarnTime1 = 60;
    int WpWarnTime2 = 30;
    // The output pass's `RouteRefreshCount` (3 after a route change; the
    // passes count 2 and 1 down before the track-control button is enabled
    // again): the program binds it to its output's.
    std::atomic<std::int32_t>* RouteRefreshCount = &ownRouteRefreshCount_;
    // The output pass's `RouteOutputState` (seconds to the next route batch;
    // 0: at the next pass): the program binds it to its output's.
    std::atomic<std::int32_t>* RouteOutputState = &ownRouteOutputState_;
    int RouteEditState = 0;  // 2 while a route is being drawn (activation deletes it)
    int WarnedPointIndex = -1;
    bool StartupDone = true;
    bool WpPanelDirty = false;
    bool ChartRedrawReq = false;
    bool WpPanelVisible = false;
    std::string MessageText;

signals:
    void panelChanged();
    // The panel is shown or hidden; the window lays itself out again.
    void panelVisibilityChanged(bool visible);
    // A route was activated with track control: the window applies the main
    // panel's "Hide" again, which keeps the panel (and the waypoint panel in
    // it) shown while a route is monitored.
    void mainPanelLayoutRequested();

private:
    std::atomic<std::int32_t> ownRouteOutputState_{0};
    std::atomic<std::int32_t> ownRouteRefreshCount_{0};
    routes::R_typ& route() { return routes_.Route1; }
    const routes::R_typ& route() const { return routes_.Route1; }
    int count() const;
    // Course of leg k (from waypoint k); a leg past the last waypoint keeps
    // the last leg's course; false for k < 0 or no leg at all.
    bool legCourse(int k, double& course) const;
    double legLength(int k) const;
    double lane100(int k) const;
    void continueActivation();
    // What identifies the route a question was asked about: its id, name
    // and waypoints, taken by value when it was asked.
    struct AskedRoute {
        std::int32_t id = 0;
        std::string name;
        std::vector<core::GeoPoint> points;
        bool complete = true;
        bool operator==(const AskedRoute& o) const { return id == o.id && name == o.name && points == o.points; }
    };
    AskedRoute askedRoute(bool complete) const;
    void activationAnswered(const AskedRoute& asked, bool yes);
    void showPanelAndContinue(bool complete);
    bool monitorPass(const OwnShipState& own);  // false: start again
    void computeTimes(const OwnShipState& own);
    void warnings(int a);
    void offTrack(const OwnShipState& own, int lane);
    // The start check's factor: the ship is far off when factor x the
    // cross-track error (NM) exceeds the lane x 100.
    int startCheckFactor() const;
    // In the first passes the ship lies past waypoint a: whether it is in
    // the turn there (close to the turn's arc, within the distance the
    // start check allows) rather than miles abeam of it or long past it.
    bool nearTurn(int a, const OwnShipState& own, int lane) const;

    routes::RouteSet& routes_;
    alarms::AlarmManager& alarms_;
    IRouteMonitorHost& host_;
    RouteMonitorSettings settings_;
    OwnShipState lastOwn_;
    std::function<std::int64_t(int)> plannedArrival_;
    // "Make this the route in use?" stands for this route; a further
    // activation of another route meanwhile is asked once it is answered.
    std::optional<AskedRoute> activationAsked_;
    bool activationAgain_ = false;
    WaypointSentenceValues sentence_;
    WaypointPanelTexts texts_;
};

}  // namespace bridge
