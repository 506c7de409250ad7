// Editing on the chart as the running program holds it: the chart mouse, the
// navigation tools, the stored-object edits, the route bar's commands and
// the waypoint table of the route in work, built once the record database
// is open.  The main window forwards the chart's mouse events here and draws
// the tools that tools() publishes; dialogs reach the same objects.
#pragma once

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "bridge/input/chart_mouse.h"
#include "bridge/editing/nav_tools.h"
#include "bridge/editing/object_edits.h"
#include "bridge/editing/position_entry.h"
#include "bridge/routes/route_commands.h"
#include "bridge/traffic/targets_runtime.h"
#include "routes/route_store.h"
#include "routes/waypoint_table.h"

namespace bridge {

class MainProgram;

class ChartEditing {
public:
    struct Bindings {
        std::function<records::ObjectDatabase*()> database;
        // The routes the program monitors; null: the editing keeps its own.
        std::function<routes::RouteSet*()> routes;
        std::function<const chart::MapView*()> view;
        std::function<bool()> startupDone;
        std::function<int()> zoomStep;
        std::function<void(int)> setZoomStep;  // applies the scale; may be empty
        std::function<bool(const core::ScreenPoint&)> centreOnPoint;
        std::function<void()> beginUpdate;
        std::function<void()> endUpdate;
        std::function<void()> commonTail;
        std::function<bool()> ownKnown;
        std::function<core::GeoPoint()> ownPos;
        std::function<bool()> acknowledgeAlarm;
        std::function<void()> chartRedraw;
        std::function<void()> overlayRedraw;
        std::function<std::uint32_t()> now;
        // Leaves the monitored route after its question; `then` gets false
        // when the mariner declined (possibly after the call returned).
        std::function<void(std::function<void(bool stopped)> then)> stopRoute;
        std::function<void()> activateRoute;
        // Route1 left without a question; the waypoint panel hidden.
        std::function<void()> leaveRoute;
        std::function<void()> hidePanel;
        // A route is monitored (the waypoint panel is shown).
        std::function<bool()> monitoring;
        // The autopilot steers the monitored route (track control).
        std::function<bool()> trackSteering;
        // Route editing begins: the autopilot's track button is disabled.
        std::function<void()> trackButtonOff;
        std::function<void()> checkRoute;
        // A Yes/No question (OK/Cancel with `okCancel`) of the "AuxText"
        // texts under a title, answered later, from the event loop; empty:
        // every question is declined.
        std::function<void(int key, const std::string& title, bool okCancel, std::function<void(bool yes)> answered)>
            askLater;
        std::function<void(const std::string&)> warning;
        std::function<routes::RouteLoadSettings()> loadSettings;
        // Reads a route's stored points into its slot; empty: read here.
        std::function<void(routes::R_typ&)> reloadRoute;
        // A route's waypoints moved (turns and overlay follow).
        std::function<void(routes::R_typ&)> routeChanged;
        // The tool bars' mode record; null: the editing keeps its own.
        ObjectEditModes* modes = nullptr;
        // The output pass's route refresh count; null: the commands keep their own.
        std::atomic<std::int32_t>* routeRefreshCount = nullptr;
    };

    explicit ChartEditing(Bindings bindings);
    ~ChartEditing();

    // The chart window's mouse: runs the hooks around the chart mouse.
    void mouseMove(int x, int y);
    void mouseDown(MouseButton button, int x, int y, bool fromMouse);
    // Around every mouse event: the tool bars' settings in and back out.
    std::function<void(ChartEditing&)> beforeMouse;
    std::function<void(ChartEditing&)> afterMouse;
    // Picks of stored objects and the symbol and line bars' OK.
    std::function<std::optional<ObjectHit>(int selector, const core::ScreenPoint&)> pickObject;
    std::function<void()> liOk;
    std::function<void()> syOk;

    // Builds the editing once the record database is open; false before.
    // A turn next to the cursor of the route in work cannot be built
    // ("Invalid turn !").
    bool invalidTurn() const;
    bool ready();
    // After route commands ran: a route to activate and a chart redraw the
    // commands asked for go to the program.
    void commandsDone();

    // Valid once ready().
    ChartMouse& mouse() { return *mouse_; }
    RouteCommands& commands() { return *commands_; }
    ObjectEdits& edits() { return *edits_; }
    routes::WaypointTable& waypoints() { return *table_; }
    routes::RouteSet& routes() { return *routes_; }
    ObjectEditState& state() { return state_; }
    PositionEntry& positionEntry() { return *position_; }

    // Host hooks the window sets (questions, dialogs).
    std::function<void(std::int32_t id)> nameObject;
    // The naming dialog put away (a second point of the object was placed).
    std::function<void()> hideNameDialog;
    std::function<void(int row)> waypointRows;
    std::function<void(const core::GeoPoint&, const core::ScreenPoint&)> query;
    std::function<void()> focusPositionDialog;
    std::function<void(const std::string&)> onWarning;
    // The plain click's targets, monitored waypoints and lights, the light
    // under the mouse, and the data function's limited area (1/10000 minute).
    std::function<bool(const core::ScreenPoint&, bool nearOwnShip)> plainClick;
    std::function<bool(const core::ScreenPoint&, bool drop)> pickLight;
    // The chart shows one of the edge cursors: a click pans.
    std::function<bool()> panCursor;
    // The manual update form's step of a click (see ChartMouseHost).
    std::function<bool(const core::GeoPoint&, const core::ScreenPoint&, bool left)> updateFormClick;
    std::function<void(const core::ScreenPoint&)> hoverLight;
    std::function<void(std::int32_t, std::int32_t, std::int32_t, std::int32_t)> areaSelected;
    // The chart objects at a position in the object inspector; the target
    // dialog for a slot the mouse selected.
    std::function<void(const core::GeoPoint&)> inspectChartObjects;
    std::function<void(int slot)> showTarget;
    // The route list of the route commands, and the route bar closing.
    std::function<void(bool reverseEnabled)> openRouteList;
    std::function<bool()> confirmRouteList;
    std::function<void()> closeRouteBar;

    // The own heading (degrees true) and the streamer system's bearing line:
    // its angle relative to the heading while one is reported, nothing while
    // none is.  Empty: no streamer line.
    std::function<double()> ownHeading;
    std::function<std::optional<double>()> streamerBearing;

    std::array<MarkerTool, 2> ebl{};
    std::array<MarkerTool, 2> vrm{};

    // The tools to draw now, through `view`.
    ToolDrawing tools(const core::IScreenConverter& view);

    routes::WaypointTableContext tableContext() const;

    // Places the point of the active tool at `p` through the chart mouse (a
    // synthesised left click at its pixel); false when the chart cannot show it.
    bool placePointAt(const core::GeoPoint& p);
    // A tool that places points with the mouse is active.
    bool pointToolActive();
    // The data function's limited area: the next two clicks span it
    // (`AreaSelectMode`); the picked area as south, north, west, east in
    // 1/10000 minute, nothing before one was picked.
    void requestArea();
    std::optional<std::array<std::int32_t, 4>> pickedArea() const { return pickedArea_; }

    // Stores `points` as a new route (`route`) or line and finishes it.  A
    // route is stored once a monitored route was left (after its question):
    // true meanwhile.
    bool storePattern(const std::vector<core::GeoPoint>& points, bool route);

    // Point `mode` (1 first) of a line object received from another system
    // (the streamer system's lines), in line colour `colour`; `insert`: a
    // first point whose start position is already stored is refused.  The
    // object the navigator has in work is left as it was.  False when
    // nothing was stored.
    bool startReceivedObject(const core::GeoPoint& p, int kind, bool insert, int mode, int colour);
    // Received objects are kept up to this many: beyond it the oldest
    // received object is deleted and told to `receivedObjectDropped`.
    // Received objects are marked so in their stored header: one the
    // navigator deleted no longer counts, and an object drawn here (also
    // one that took a deleted received object's id) is never deleted.
    static constexpr std::size_t kReceivedObjectLimit = 100;
    std::function<void(std::int32_t id, bool deleted)> receivedObjectDropped;
    // The file that keeps the received objects' ids across runs, so that the
    // objects of earlier runs count towards the bound; empty: this run only.
    std::filesystem::path receivedObjectsFile;

private:
    Bindings b_;
    ChartViewProjection projection_;
    routes::RouteSet ownRoutes_;
    routes::RouteSet* routes_ = nullptr;
    ObjectEditModes ownModes_;
    ObjectEditState state_;
    std::unique_ptr<ObjectEdits> edits_;
    std::unique_ptr<RouteCommands> commands_;
    std::unique_ptr<ChartMouse> mouse_;
    std::unique_ptr<routes::RouteRecordStore> store_;
    std::unique_ptr<routes::WaypointTable> table_;
    std::unique_ptr<PositionEntry> position_;
    std::optional<std::array<std::int32_t, 4>> pickedArea_;
    std::int32_t receivedObjectId_ = 0;  // the received object being stored
    // The received objects stored, oldest first, with their kind (those of
    // earlier runs read from `receivedObjectsFile` before the first).
    std::deque<std::pair<std::int32_t, int>> receivedObjects_;
    bool receivedObjectsRead_ = false;
    void readReceivedObjects();
    bool storePatternPoints(const std::vector<core::GeoPoint>& points, bool route);
    void writeReceivedObjects() const;
};

// The editing bound to the running program.
std::unique_ptr<ChartEditing> makeChartEditing(MainProgram& program);

}  // namespace bridge
