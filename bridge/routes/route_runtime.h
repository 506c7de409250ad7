// The routes of the running program: the two route slots (`Route1`, the
// monitored route, and `Route2`) with the current-route pointer, loaded from
// the record database, the route monitor run on every own-ship pass (its
// waypoint panel texts and output values are the model the window binds),
// the "Select by name/id" picker for routes, the route check of a route on
// the main chart view with its check marks, and the route lists written when
// a route is activated.
//
// MainProgram owns one (`routes()`); it registers its own handlers with the
// scheduler.  Windows and editors work on `set()` and then call
// `routeChanged()` (geometry) or `requestLoad()` / `requestActivation()`;
// the 100 ms tick does the rest.
#pragma once

#include "bridge/routes/route_monitor.h"

#include "alarms/alarm_manager.h"
#include "chart/look_ahead.h"
#include "core/setup_rec.h"
#include "platform/clock.h"
#include "routes/object_picker.h"
#include "routes/route_loading.h"
#include "routes/route_record.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace chart {
class MapView;
}
namespace records {
class ObjectDatabase;
}
namespace sensors {
struct OutputInputs;
}

namespace bridge {

// A track-control autopilot is configured: its port (sensor slot 28) is a
// serial port, COM1..COM12.
bool TrackControlConfigured(const core::SetupRec& settings);

class IMessageBoxes;
class MainProgram;
class Scheduler;

// The state of one route's check on the chart.
struct RouteCheckStatus {
    int countdown = 0;        // seconds the "Checking route" panel stays up; -1 deferred
    bool reported = false;    // results came in since the last start
    bool incomplete = false;  // the chart could not check everything (time-out, no chart, too large)
    int markedLegs = 0;       // waypoints that got a mark bit
    std::vector<alarms::TDangerObject> dangers, cautions;
    std::vector<std::string> reasons;  // why parts could not be checked
};

// The wheel-over line of the active waypoint of a monitored route, in
// positions: across the incoming leg through `point` (`acrossLeg`, the
// monitor then measures to that point), or parallel to the outgoing leg when
// the course changes by more than 15 degrees.
struct WheelOverLine {
    bool valid = false;
    bool acrossLeg = true;  // `WheelOverPointMode`
    core::GeoPoint point;   // `WheelOverPoint`
    core::GeoPoint end1, end2;
    int leg = -1;  // the leg drawn with the mark
};
WheelOverLine ComputeWheelOverLine(const routes::R_typ& route, int activeWp, int wpWol);

class RouteRuntime final : public QObject, private IRouteMonitorHost {
    Q_OBJECT
public:
    struct Bindings {
        core::SetupRec* settings = nullptr;
        alarms::AlarmManager* alarms = nullptr;
        platform::IClock* clock = nullptr;
        // Null answers every question "No" and shows no box.
        IMessageBoxes* boxes = nullptr;
        // The program folder (route lists go to its "Data" folder).
        QString programFolder;
        std::function<records::ObjectDatabase*()> database;
        // The stored headers of a kind brought up to date before the
        // "Select by name/id" list shows them.
        std::function<void(std::uint16_t kind)> upkeepHeaders;
        // The main chart view once it is ready, else null.
        std::function<chart::MapView*()> mainView;
        std::function<bool()> startupDone;
        // The own ship as monitoring sees it.
        std::function<OwnShipState()> ownShip;
        // The route check's report (owner callback code 5), taken once.
        std::function<bool()> takeRouteCheckReport;
        // A chart repaint is wanted (`ChartRedrawReq`).
        std::function<void()> chartRedraw;
        // A global language text ("AuxText", n); empty: the built-in text.
        std::function<QString(int)> auxText;
        std::function<char()> autopilotMode;
        std::function<void(int, int, int)> autopilotSentence;
        // The course-change sound by "alarm_type": the bridge keyboard's
        // buzzer, the monitor buzzer or "SOUND136.wav".  True when the
        // monitor buzzer was switched on: `buzzerOff` ends it a second later.
        std::function<bool()> courseChangeSound;
        std::function<void()> buzzerOff;
        std::function<void(const QString&)> log;
    };

    explicit RouteRuntime(Bindings bindings, QObject* parent = nullptr);
    ~RouteRuntime() override;
    // The bindings of the running program.
    static Bindings bindingsOf(MainProgram& program, IMessageBoxes* boxes, platform::IClock* clock);

    // Adds "routes" to the 100 ms tick (loads, activation, route checks) and
    // "route checks and critical points" to the one-second and 10 s ticks.
    void registerWith(Scheduler& scheduler);

    // ---- the routes ----
    routes::RouteSet& set() { return routes_; }
    const routes::RouteSet& set() const { return routes_; }
    routes::R_typ& route1() { return routes_.Route1; }
    routes::R_typ& route2() { return routes_.Route2; }
    routes::R_typ& current() { return routes_.CurRoute(); }
    // The monitor; also the waypoint panel's model (`panel()`, `panelChanged`,
    // `panelVisibilityChanged`).
    RouteMonitor& monitor() { return monitor_; }
    const RouteMonitor& monitor() const { return monitor_; }
    bool monitoring() const { return monitor_.monitoring(); }

    // A route came into a slot in memory (drawn, made of the bearing line,
    // restarted from the ship) or its positions, radii or delays changed:
    // it is prepared as a loaded route is (defaults, legs, turns;
    // `routes::PrepareRoute`) and the overlay repainted.
    void routeChanged(routes::R_typ& route);

    // ---- loading ----
    // Loads the stored route `id` into a slot now (1 or 2), in stored order
    // or reversed.  False with a log line when it could not be read; the
    // slot is then unchanged.
    bool loadRoute(int slot, std::int32_t id, bool storedOrder = true, bool expandGreatCircles = false);
    // Loads every slot whose `LoadPending` is set (run by the 100 ms tick).
    void serviceLoads();
    // The id of the stored route of that name (or id), 0 when there is none.
    std::int32_t findStoredRoute(const QString& nameOrId);
    // Stores a new route (positions in degrees, lane 0.01 NM, speed 0.1 kn,
    // turn radius 0.01 NM) with its header; its id, 0 when it failed.
    std::int32_t storeNewRoute(const QString& name, const std::vector<std::pair<double, double>>& points, int lane100,
                               int speed10, int turn100);
    // A route named on the command line ("NAME" or "NAME=LAT,LON;LAT,LON;...",
    // stored first when no route of that name exists) is monitored once the
    // start-up is done.  False for a text that cannot be read.
    bool monitorAtStartup(const QString& text);
    // Loads a stored route into Route1 and monitors it without asking (a
    // route named on the command line); false when it could not be loaded.
    bool monitorStoredRoute(std::int32_t id);
    // Warnings of the last load (cut at 500 waypoints, dropped critical points).

    // ---- the picker ----
    // The route picker over the record database; null while it is not open.
    routes::ObjectPicker* picker();
    // Opens the picker for routes (fills its list).
    bool openRoutePicker();
    // The mariner chose row `row` (OK, or Retour = reversed): the route is
    // loaded into the current slot and, for Route1, activated.
    routes::PickerOutcome choosePickedRoute(int row, bool retour);

    // ---- monitoring ----
    // Activation of the current route at the next 100 ms tick (`WpPanelDirty`).
    void requestActivation() { monitor_.WpPanelDirty = true; }
    // Asks (while a route is monitored) and stops monitoring; `then` gets
    // true once it stopped, false when the mariner declined.  Without a
    // monitored route `then` runs at once; otherwise once the navigator
    // answered, from the event loop, and never after this runtime is gone.
    // While the question stands a further call is dropped.
    void stopRoute(std::function<void(bool stopped)> then);
    // Stops monitoring without a question (the route in use deleted).
    void leaveRoute();
    // The waypoint panel hides: monitoring passes stop until the next
    // activation (the routes swapped).
    void hidePanel();
    // One monitoring pass; the own-ship pass of the 100 ms tick calls it.
    void ownShipPass();
    // The wheel-over line of the active waypoint (invalid while not monitoring).
    const WheelOverLine& wheelOverLine() const { return wheelOver_; }
    // The waypoint values of the output sentences ($GPRMB, $GPAPB, $PQVRW).
    void fillOutput(sensors::OutputInputs& in) const;

    // ---- route check ----
    // Queues the legs and turn areas of a route (1 or 2; 0: the current
    // route) on the main view and starts its check.  False when nothing was
    // started (no route, no view, or deferred behind the other route's check).
    bool CheckRoute(int which = 0);
    // The view reported: results taken, marks set, the deferred route started.
    void routeCheckReported();
    const RouteCheckStatus& checkStatus(int which) const { return which == 2 ? check2_ : check1_; }
    // The "Checking route n" panel's text, empty when it is hidden.
    const QString& checkPanelText() const { return checkPanelText_; }

    // ---- route lists ----
    // Writes "Data/PrimaryRoute.lst" (1) or "Data/SecondaryRoute.lst" (2);
    // false with a log line when the file could not be written.
    bool writeRouteList(int which);

    // Track control available (`TrackControlFeature`): a track-control
    // autopilot is configured (the setup program's "Track Control" page,
    // its port).  With it the waypoint switch and the warnings follow the
    // autopilot; without it plain alarms, the waypoint skip and the wider
    // start check.
    bool trackControlFeature() const { return b_.settings && TrackControlConfigured(*b_.settings); }
    // The next activation asks no question (set by monitorStoredRoute).
    bool activateWithoutQuestion = false;

    // The one-second and ten-second work (also called by tests).
    void oneSecond();
    void tenSeconds();

signals:
    // Routes or marks changed: the route overlay is painted again.
    void changed();
    // The "Checking route n" panel: shown with a text, hidden with "".
    void checkPanelChanged(const QString& text);
    // A route check reported: the alerts dialog may show its results.
    void routeCheckFinished(int which, int markedLegs, bool incomplete);
    // A critical point warned: the query dialog shows that point.
    void showRoutePointRequested(std::int32_t routeId, int slot, int pointNumber);
    // A load left the operator something to read (cut route, dropped points).
    void loadWarning(const QString& text);

private:
    // IRouteMonitorHost.
    void deleteEditedRoute() override;
    void confirmActivation(std::function<void(bool yes)> answer) override;
    void warnIncompleteRoute() override;
    void askRejoin(std::function<void(bool ok)> answer) override;
    void confirmStop(std::function<void(bool yes)> answer) override;
    char autopilotMode() const override;
    void sendAutopilotSentence(int a, int b, int c) override;
    void courseChangeSound() override;
    void showRoutePoint(std::int32_t routeId, int slot, int pointNumber) override;
    std::int64_t nowUtcSeconds() const override;
    int localOffsetMinutes() const override;
    void exportRouteList(int which) override;

    // The monitor's questions come from its ticks: asked without waiting,
    // one of each kind open at a time (a further one while it stands is
    // dropped: the standing box asks it already).
    enum class Question { Activate, Stop, Rejoin, Count };
    void askLater(Question kind, int textNumber, const char* fallback, const QString& caption,
                  std::function<void(bool yes)> answer);
    void applySettings();
    routes::RouteLoadSettings loadSettings() const;
    void log(const QString& line) const;
    void tick100();
    bool loadSlot(int which, bool expandGreatCircles);
    routes::R_typ& slot(int which) { return which == 2 ? routes_.Route2 : routes_.Route1; }
    RouteCheckStatus& status(int which) { return which == 2 ? check2_ : check1_; }

    Bindings b_;
    routes::RouteSet routes_;
    RouteMonitor monitor_;
    std::unique_ptr<routes::ObjectPicker> picker_;
    records::ObjectDatabase* pickerDb_ = nullptr;
    RouteCheckStatus check1_, check2_;
    int checking_ = 0;  // route whose check runs on the view (1, 2), 0 none
    QString checkPanelText_;
    WheelOverLine wheelOver_;
    bool expandNextLoad_ = false;
    QString startupRoute_;
    std::vector<std::pair<double, double>> startupPoints_;
    // The rejoin question asked by the own-ship pass, put to the operator by
    // the tick's own "route questions" handler: its box never holds up the
    // main loop (sensor input, position, dead reckoning, alarms).
    std::function<void(bool ok)> pendingRejoin_;
    std::array<bool, std::size_t(Question::Count)> questionOpen_{};
    // 100 ms passes until the course-change buzzer is switched off; 0 none.
    int buzzerPasses_ = 0;
};

}  // namespace bridge
