// The commands of the route bar on the two route slots: choose and swap the
// slots, store a copy, delete, draw, extend and edit a route, and finish the
// work with OK.  The model changes the routes in place and stores through the
// record database; questions, the route list, monitoring and the chart's
// reload of a route's points are the host's (the main window's) business.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bridge/editing/mariner_tools.h"
#include "records/object_database.h"
#include "routes/route_record.h"

namespace bridge {

struct RouteCommandHost {
    // A Yes/No question (OK/Cancel with `okCancel`): the language text of
    // section "AuxText", key `key`.  `answered` gets the answer (Yes or OK)
    // once the navigator gave it, possibly after the call has returned.
    std::function<void(int key, const std::string& title, bool okCancel, std::function<void(bool yes)> answered)> ask;
    // Stops monitoring Route1 after its question: `then` gets false when the
    // mariner declined.  The answer may come after the call has returned.
    std::function<void(std::function<void(bool stopped)> then)> stopRoute;
    std::function<void()> activateRoute;
    // Route1 stops being monitored without a question (the navigator agreed
    // to what ends it): its output and off-track alarm end, the waypoint
    // panel hides.
    std::function<void()> leaveRoute;
    // The waypoint panel hides; Route1 keeps its route.
    std::function<void()> hidePanel;
    std::function<void()> checkRoute;
    // The stored copy or new route is to be named.
    std::function<void(std::int32_t id)> nameObject;
    // Reads the route's points from the record database into the slot.
    std::function<void(routes::R_typ&)> reloadRoute;
    // The waypoint table's hold-off (seconds until the shown table is
    // rebuilt and the route goes to the equipment again).
    std::function<void(int seconds)> holdWaypointTable;
    std::function<bool()> monitoring;      // the waypoint panel is shown
    std::function<bool()> trackSteering;   // the autopilot steers the route
    std::function<void()> trackButtonOff;  // the autopilot's track button disabled
    std::function<std::uint32_t()> nowUtc;
    // The object list of stored routes: opened empty (with or without its
    // reverse button), and its highlighted entry confirmed in stored order;
    // false when the list is not open.
    std::function<void(bool reverseEnabled)> openRouteList;
    std::function<bool()> confirmRouteList;
    // A command went on after a question's late answer: its requests
    // (activation, chart redraw) are to be taken now.
    std::function<void()> answered;
    // OK with no object command running closes the route bar.
    std::function<void()> closeBar;
};

// Route defaults of the settings, for the first point of a stored copy.
struct RouteDefaults {
    std::int16_t lane100 = 0;  // "wp_index_std"
    std::int16_t speed10 = 0;  // "wp_spd_std"
};

class RouteCommands {
public:
    // `modes`: the tool bars' mode record, shared with the chart mouse; the
    // commands keep their own when none is given.
    RouteCommands(routes::RouteSet& routes, records::ObjectDatabase& db, RouteCommandHost host,
                  ObjectEditModes* modes = nullptr)
        : modes_(modes ? *modes : ownModes_),
          ObjectEditMode(modes_.ObjectEditMode),
          RouteMode(modes_.RouteMode),
          routes_(routes),
          db_(db),
          host_(std::move(host))
    {}
    RouteCommands(const RouteCommands&) = delete;
    RouteCommands& operator=(const RouteCommands&) = delete;

    void Rt1Execute();
    void Rt2Execute();
    // The commands that ask go on once the navigator answered (`done` then
    // gets the outcome), from the event loop; without a question at once.
    // Swaps the slots (asked while a route is monitored); false when the
    // mariner declined (both slots unchanged).
    void RtSwapExecute(std::function<void(bool swapped)> done = {});
    // Stores the current route as a new object; its id, 0 when declined or failed.
    void RtCopyExecute(const RouteDefaults& defaults, bool replication, std::function<void(std::int32_t id)> done = {});
    // Deletes the stored current route after asking; false when declined.
    // Without a route the list opens and the route chosen there (by the list
    // or on the chart) is offered next, until the list is left empty.  The
    // answer deletes the route it was asked about, or nothing.
    void RtDelExecute(std::function<void(bool deleted)> done = {});
    // Leaves the monitored route (after its question) and starts drawing;
    // `done` gets false when the mariner kept the monitored route.  Runs at
    // once without a question, else once the navigator answered.
    void RtDrawExecute(std::function<void(bool started)> done = {});
    void RtEditExecute();
    // Extends the route; without one it draws a new one (RtDrawExecute,
    // `done` as there).
    void RtDrawPlusExecute(std::function<void(bool started)> done = {});
    // Joins a stored route, chosen in the list or on the chart, onto the
    // current one.
    void RtAddExecute();
    // Chooses a stored route in the list or on the chart; a second press
    // confirms the list's entry.  `done` as for RtDrawExecute.
    void RtSelectExecute(std::function<void(bool started)> done = {});
    // Finishes the work in progress.
    void RtOkExecute();

private:
    ObjectEditModes ownModes_;
    std::atomic<std::int32_t> ownRouteRefreshCount_{0};
    ObjectEditModes& modes_;

public:
    // Shared state the bar and the chart read.
    int& ObjectEditMode;  // a route is drawn, edited, chosen or deleted
    int& RouteMode;       // waypoints placed while drawing
    int RouteEditMode = 0;
    int RouteCheckTimer = 0;
    // The output pass's `RouteRefreshCount`, bound by the program.
    std::atomic<std::int32_t>* RouteRefreshCount = &ownRouteRefreshCount_;
    int EtaWpIndex = -1;
    std::int32_t PendingDbId = 0;  // the route's id while the list chooses one to join
    bool ChartRedrawReq = false;
    bool WpPanelDirty = false;
    std::int32_t TransferCountdown = 0;

private:
    // Runs `step` once a monitored Route1 was left (at once when none is,
    // or when the current route is Route2); `done` gets its result, false
    // when the mariner declined.
    void afterStopRoute(std::function<bool()> step, std::function<void(bool)> done);
    // Asks, then runs `step` with the answer; `done` gets its result.
    void askThen(int key, const std::string& title, bool okCancel, std::function<bool(bool yes)> step,
                 std::function<void(bool)> done);
    std::int32_t storeCopy(const RouteDefaults& defaults, bool replication);
    void afterDeletion();
    bool beginDrawing();
    bool openRouteSelection();

    routes::RouteSet& routes_;
    records::ObjectDatabase& db_;
    RouteCommandHost host_;
    // Answers that come after this object is gone find it expired.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace bridge
