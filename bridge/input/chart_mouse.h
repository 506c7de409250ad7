// The mouse (or the bridge keyboard's trackball) on the chart: moves, and
// clicks carried out by the tool that is active, in a fixed order of
// precedence; with no tool a left click zooms in one step and a right click
// zooms out, both centred on the click.  Also the overview chart's clicks,
// the zoom panel's scale text and the mouse wheel.
//
// No widgets here: the chart window forwards its mouse events as plain calls
// (pixel position, button, and whether a real mouse sent it), and the
// position dialog and the keyboards synthesise clicks the same way.  What
// lies outside the chart mouse (zoom, centring, dialogs, questions, picks of
// stored objects and targets) is reached through ChartMouseHost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/editing/nav_tools.h"
#include "bridge/editing/object_edits.h"
#include "bridge/routes/route_commands.h"
#include "core/navgeometry.h"
#include "routes/route_record.h"

namespace bridge {

enum class MouseButton { Left, Right, Middle };

// A hit of a stored object under the mouse (picks through the stored-object
// drawing).
struct ObjectHit {
    std::int32_t id = 0;
    int kind = 0;
    int part = -1;  // the point (0-based) that was hit, -1 none
};

struct ChartMouseHost {
    // Main view projection; null while the charts are not up.
    std::function<const core::IScreenConverter*()> view;
    std::function<bool()> startupDone;
    std::function<int()> screenWidth;
    // `AcknowledgeAlarm` (1, 0): true when it acknowledged or showed alarms.
    std::function<bool()> acknowledgeAlarm;
    // The chart's cursor is one of the edge pan cursors.
    std::function<bool()> panCursor;
    std::function<bool(const core::ScreenPoint&)> centreOnPoint;
    std::function<int()> zoomStep;
    std::function<void(int)> setZoomStep;  // applies the scale (`SetChartScale`)
    std::function<void()> beginUpdate;
    std::function<void()> endUpdate;
    // The common tail: automatic scale off, pointer to the chart centre.
    std::function<void()> commonTail;
    std::function<std::optional<core::ScreenPoint>()> ownScreen;
    std::function<core::GeoPoint()> ownPos;
    std::function<void()> redrawOverlay;  // `DrawShipAndTargets`
    // A route made here in memory (the bearing line's) is prepared as every
    // route in a slot is: defaults, legs and turns.
    std::function<void(routes::R_typ&)> routeChanged;
    std::function<void()> chartRedraw;  // `ChartRedrawReq`
    std::function<void()> cursorMoved;  // position and bearing readouts
    // Yes/No: make a route of the bearing line; the answer may come after
    // the click has returned.
    std::function<void(std::function<void(bool yes)> answered)> askMakeRoute;
    // Leaves the monitored route after its question; `then` gets false when
    // the mariner declined, possibly after the click has returned.
    std::function<void(std::function<void(bool stopped)> then)> stopRoute;
    // A click's step ran after a question's late answer: what follows a
    // click (the tool bars, the commands' requests) follows it too.
    std::function<void()> answered;
    // The query at the cursor (stored objects, route waypoints, past track,
    // target tracks, then the chart objects).
    std::function<void(const core::GeoPoint&, const core::ScreenPoint&)> query;
    // Stored objects under the mouse for a selector (200 + kind pick, 300 +
    // kind delete, 400 + kind query); the hit or nothing.
    std::function<std::optional<ObjectHit>(int selector, const core::ScreenPoint&)> pickObject;
    // Deletes a picked object (deletion by picking).
    std::function<void(const ObjectHit&)> deleteObject;
    // Targets, monitored route waypoints, tide ports: true when it took the click.
    std::function<bool(const core::ScreenPoint&, bool nearOwnShip)> plainClick;
    std::function<bool(const core::ScreenPoint&, bool drop)> pickLight;
    // The manual update form's step, while the form shows: its Metrics grid
    // takes the chart position (`TFormMU::SetMetricsPoint`), and a left
    // click elsewhere picks the chart object it acts on; true when the form
    // took the click.
    std::function<bool(const core::GeoPoint&, const core::ScreenPoint&, bool left)> updateFormClick;
    // The chart light under the mouse is shown (its own redraw on a change).
    std::function<void(const core::ScreenPoint&)> hoverLight;
    // Area of the data function: west, south, east, north in 1/10000 minute.
    std::function<void(std::int32_t, std::int32_t, std::int32_t, std::int32_t)> areaSelected;
    // Name a new object (the query dialog on its header).
    std::function<void(std::int32_t id)> nameObject;
    // The naming dialog (the query dialog with its on-screen keyboard) put
    // away when it shows: the points after the first are drawn on a free chart.
    std::function<void()> hideNameDialog;
    // The waypoint editor's rows changed (reload; select `row` when >= 1).
    std::function<void(int row)> waypointRows;
    std::function<void(const std::string&)> warning;
    std::function<void()> liOk;
    std::function<void()> syOk;
    std::function<void()> focusPositionDialog;
};

// Tool state set by the tool buttons and read here.  The drawing modes
// (`ObjectEditMode`, `RouteEditState`, the symbol modes, `DrawObjectType`,
// `LineKind`, `RouteMode`, ...) are the one mode record of the tool bars,
// reached through the edit state.
struct ChartTools {
    bool areaSelect = false;  // `AreaSelectMode`
    bool queryBtn = false;
    bool symbolBtn = false;
    bool aisBtn = false;
    bool SymbolEditPending = false;
    std::int32_t cutTrackId = 0;  // the past track a cut acts on
    bool lineBarShown = false;
    int lineTool = 0;  // "line_tool"
    std::uint16_t lineColour = 1;
    std::uint16_t symbolCode = 1;
    std::uint16_t symbolColour = 1;
    bool routeEditMode = false;  // the monitored route is edited as a copy
    int activeWp = 0;
    bool deleteDataFunction = false;
};

class ChartMouse {
public:
    static constexpr int kNearOwnShip = 12;
    static constexpr int kWaypointTolerance = 10;
    static constexpr int kMinPointSpacing = 5;

    ChartMouse(routes::RouteSet& routes, ObjectEditState& state, ObjectEdits& edits, RouteCommands& commands,
               ChartMouseHost host)
        : routes_(routes), state_(state), edits_(edits), commands_(commands), host_(std::move(host))
    {}

    // `MapBoxMouseMove`.
    void MapBoxMouseMove(int x, int y);
    // `MapBoxMouseDown`; `fromMouse` false for a synthesised click (null sender).
    void MapBoxMouseDown(MouseButton button, int x, int y, bool fromMouse = true);

    ChartTools tools;
    BearingTool bearing;
    ObjectToolSettings objectTools;
    int SelectedRow = -1;  // 1-based waypoint or line point being moved
    bool ZoomPanelHover = false;

    const core::ScreenPoint& CursorChartPos() const { return state_.CursorChartPos; }
    const core::GeoPoint& CursorGeo() const { return state_.CursorGeo; }
    // The data function's limited area: west, south, east, north.
    std::array<std::int32_t, 4> areaLimits{};
    // The temporary route of a bearing line was made.
    bool temporaryRouteMade = false;

private:
    bool near(const core::ScreenPoint& a, const core::ScreenPoint& b, int tolerance) const;
    std::optional<core::ScreenPoint> screenOf(const core::GeoPoint& g) const;
    void zoomIn(const core::ScreenPoint& p, bool fromMouse);
    void zoomOut(const core::ScreenPoint& p);
    void commonTail();
    void leftClick(const core::ScreenPoint& p, bool fromMouse, bool nearOwn);
    void rightClick(const core::ScreenPoint& p, bool nearOwn);
    void middleClick(const core::ScreenPoint& p);
    void bearingLeft(const core::ScreenPoint& p, bool nearOwn);
    void bearingRight(const core::ScreenPoint& p, bool nearOwn);
    // The route of the bearing line: own ship, anchor, click.
    void makeBearingRoute(const core::GeoPoint& anchorGeo, const core::GeoPoint& clickGeo,
                          const core::ScreenPoint& click);
    void drawPoint(const core::ScreenPoint& p);
    void editPoint(const core::ScreenPoint& p);
    void twoPointShape(const core::ScreenPoint& p);
    void pickForList(bool fromMouse);
    int hitWaypoint(const routes::R_typ& r, const core::ScreenPoint& p) const;
    int hitLeg(const routes::R_typ& r, const core::ScreenPoint& p) const;

    routes::RouteSet& routes_;
    ObjectEditState& state_;
    ObjectEdits& edits_;
    RouteCommands& commands_;
    ChartMouseHost host_;
    // Answers that come after this object is gone find it expired.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// The zoom panel's scale text.
std::string zoomPanelText(std::int64_t scale);

// The overview's new step for a click, or nothing when the click is ignored.
std::optional<int> overviewStepAfterClick(MouseButton button, int overviewStep, int panelHeight);

}  // namespace bridge
