/*
 * Joins the chart's mouse, route, waypoint table and position entry tools to one object database
 * and one editing state. The tools are built when ready() first finds a database, and most of
 * their callbacks check at call time whether a handler is set. A mouse press runs through
 * beforeMouse, ChartMouse, afterMouse and commandsDone(), which takes the requests that the route
 * commands left as flags. Typed points are replayed as mouse input, while patterns and received
 * objects go straight to ObjectEdits. Received objects borrow the editing state and give it back,
 * and their ids are kept in a bounded list that is also written to a file.
 */
#include "bridge/editing/chart_editing.h"

#include <cmath>
#include <climits>
#include <fstream>

#include "chart/map_view.h"

namespace bridge {

namespace {

// True while object `id` of `kind` (a drawing kind, 11..20 for 1..10) is
// stored and marked as received: one the navigator deleted is not, nor
// one of the navigator's that took its id since.
bool standsReceived(records::ObjectDatabase& db, std::int32_t id, int kind)
{
    // The database uses the lower kind number, so kind 13 is looked up as 3. A failed lookup of
    // whatever cause counts as not received.
    records::DbObjectHeader probe{};
    probe.kind = static_cast<std::uint16_t>(kind > 10 ? kind - 10 : kind);
    probe.id = id;
    records::Bytes rec;
    if (db.headers().readExact(records::key::KindId, records::toBytes(probe), rec) != records::IsamOk) { return false; }
    return records::fromBytes<records::DbObjectHeader>(rec).origin == records::kOriginReceived;
}

}  // namespace

// The modes are read from b_, not from the parameter, which has been moved from by then; b_ must
// therefore be initialised before state_.
ChartEditing::ChartEditing(Bindings bindings) : b_(std::move(bindings)), state_(b_.modes ? *b_.modes : ownModes_) {}

ChartEditing::~ChartEditing() = default;

// Without a database nothing is built and a later call tries again. Once mouse_ exists, the
// database and route set found at that time stay in use, even if the bindings would now return
// others.
bool ChartEditing::ready()
{
    if (mouse_) { return true; }
    records::ObjectDatabase* db = b_.database ? b_.database() : nullptr;
    if (!db) { return false; }
    routes::RouteSet* shared = b_.routes ? b_.routes() : nullptr;
    routes_ = shared ? shared : &ownRoutes_;
    const auto now = [this] { return b_.now ? b_.now() : 0u; };
    edits_ = std::make_unique<ObjectEdits>(*db, *routes_, state_, now);

    RouteCommandHost host;
    // With no way to ask, the answer is no, given before this call returns.
    host.ask = [this](int key, const std::string& title, bool okCancel, std::function<void(bool)> answered) {
        if (!b_.askLater) {
            answered(false);
            return;
        }
        b_.askLater(key, title, okCancel, std::move(answered));
    };
    // Unlike a missing question, a missing stop handler lets the action go on, as there is nothing
    // to wait for.
    host.stopRoute = [this](std::function<void(bool)> then) {
        if (!b_.stopRoute) {
            then(true);
            return;
        }
        b_.stopRoute(std::move(then));
    };
    host.answered = [this] { commandsDone(); };
    host.activateRoute = [this] {
        if (b_.activateRoute) { b_.activateRoute(); }
    };
    host.leaveRoute = [this] {
        if (b_.leaveRoute) { b_.leaveRoute(); }
    };
    host.hidePanel = [this] {
        if (b_.hidePanel) { b_.hidePanel(); }
    };
    host.monitoring = [this] { return b_.monitoring && b_.monitoring(); };
    host.trackSteering = [this] { return b_.trackSteering && b_.trackSteering(); };
    host.trackButtonOff = [this] {
        if (b_.trackButtonOff) { b_.trackButtonOff(); }
    };
    host.checkRoute = [this] {
        if (b_.checkRoute) { b_.checkRoute(); }
    };
    host.nameObject = [this](std::int32_t id) {
        if (nameObject) { nameObject(id); }
    };
    // The database is captured as a plain pointer, so it must live as long as these commands.
    // Without a reload handler the route is read from it directly, in the order that
    // RouteInStoredOrder asks for.
    host.reloadRoute = [this, db](routes::R_typ& r) {
        if (b_.reloadRoute) {
            b_.reloadRoute(r);
            return;
        }
        const routes::RouteLoadSettings s = b_.loadSettings ? b_.loadSettings() : routes::RouteLoadSettings{};
        routes::loadStoredRoute(*db, r, s, routes_->RouteInStoredOrder != 0);
    };
    // The table is built after the commands, so it is looked up when called and not when wired.
    host.holdWaypointTable = [this](int seconds) {
        if (table_) { table_->WpTableHoldOff = seconds; }
    };
    host.nowUtc = now;
    host.openRouteList = [this](bool reverse) {
        if (openRouteList) { openRouteList(reverse); }
    };
    host.confirmRouteList = [this] { return confirmRouteList && confirmRouteList(); };
    host.closeBar = [this] {
        if (closeRouteBar) { closeRouteBar(); }
    };
    commands_ = std::make_unique<RouteCommands>(*routes_, *db, std::move(host), &state_.modes);
    if (b_.routeRefreshCount) { commands_->RouteRefreshCount = b_.routeRefreshCount; }

    ChartMouseHost m;
    // The view is fetched again at each request, so the projection follows a changed or closed
    // view; null tells the mouse that there is none.
    m.view = [this]() -> const core::IScreenConverter* {
        projection_.view = b_.view ? b_.view() : nullptr;
        return projection_.view ? &projection_ : nullptr;
    };
    // These bindings are copied as they are, so an unset one reaches ChartMouse empty, unlike the
    // wrapped ones further down.
    m.startupDone = b_.startupDone;
    m.acknowledgeAlarm = b_.acknowledgeAlarm;
    m.centreOnPoint = b_.centreOnPoint;
    m.zoomStep = b_.zoomStep;
    m.setZoomStep = b_.setZoomStep;
    m.beginUpdate = b_.beginUpdate;
    m.endUpdate = b_.endUpdate;
    m.commonTail = b_.commonTail;
    m.ownPos = b_.ownPos;
    // Gives no point when the own position is unknown, there is no view, or the position cannot be
    // projected.
    m.ownScreen = [this]() -> std::optional<core::ScreenPoint> {
        if (!b_.ownKnown || !b_.ownKnown() || !b_.ownPos) { return std::nullopt; }
        projection_.view = b_.view ? b_.view() : nullptr;
        core::ScreenPoint s;
        if (!projection_.view || !projection_.geoToScreen(b_.ownPos(), s)) { return std::nullopt; }
        return s;
    };
    m.redrawOverlay = [this] {
        if (b_.routeChanged && routes_->CurRoute().Count > 0) { b_.routeChanged(routes_->CurRoute()); }
        if (b_.overlayRedraw) { b_.overlayRedraw(); }
    };
    m.chartRedraw = b_.chartRedraw;
    m.routeChanged = b_.routeChanged;
    m.cursorMoved = b_.overlayRedraw;
    m.askMakeRoute = [this](std::function<void(bool)> answered) {  // "AuxText" 4
        if (!b_.askLater) {
            answered(false);
            return;
        }
        b_.askLater(4, "???", false, std::move(answered));
    };
    m.stopRoute = [this](std::function<void(bool)> then) {
        if (!b_.stopRoute) {
            then(true);
            return;
        }
        b_.stopRoute(std::move(then));
    };
    // A click's step after a question's late answer: the tool bars follow
    // and the commands' requests are taken, as after the click itself.
    m.answered = [this] {
        if (afterMouse) { afterMouse(*this); }
        commandsDone();
    };
    m.query = [this](const core::GeoPoint& g, const core::ScreenPoint& p) {
        if (query) { query(g, p); }
    };
    m.nameObject = [this](std::int32_t id) {
        if (nameObject) { nameObject(id); }
    };
    m.hideNameDialog = [this] {
        if (hideNameDialog) { hideNameDialog(); }
    };
    m.waypointRows = [this](int row) {
        if (waypointRows) { waypointRows(row); }
    };
    m.pickObject = [this](int selector, const core::ScreenPoint& at) -> std::optional<ObjectHit> {
        if (pickObject) { return pickObject(selector, at); }
        return std::nullopt;
    };
    m.liOk = [this] {
        if (liOk) { liOk(); }
    };
    m.syOk = [this] {
        if (syOk) { syOk(); }
    };
    // A handler set on this object takes the text; the binding gets it only when there is none.
    m.warning = [this](const std::string& text) {
        if (onWarning) {
            onWarning(text);
        } else if (b_.warning) {
            b_.warning(text);
        }
    };
    m.plainClick = [this](const core::ScreenPoint& at, bool nearOwn) { return plainClick && plainClick(at, nearOwn); };
    m.pickLight = [this](const core::ScreenPoint& at, bool drop) { return pickLight && pickLight(at, drop); };
    m.panCursor = [this] { return panCursor && panCursor(); };
    m.updateFormClick = [this](const core::GeoPoint& g, const core::ScreenPoint& at, bool left) {
        return updateFormClick && updateFormClick(g, at, left);
    };
    m.hoverLight = [this](const core::ScreenPoint& at) {
        if (hoverLight) { hoverLight(at); }
    };
    // The corners arrive as west, south, east, north but are stored as south, north, west, east.
    // The tool is switched off before the listener runs, so a listener that calls requestArea()
    // again keeps its new selection.
    m.areaSelected = [this](std::int32_t w, std::int32_t s, std::int32_t e, std::int32_t n) {
        pickedArea_ = std::array<std::int32_t, 4>{s, n, w, e};
        mouse_->tools.areaSelect = false;
        if (areaSelected) { areaSelected(w, s, e, n); }
    };
    m.focusPositionDialog = [this] {
        if (focusPositionDialog) { focusPositionDialog(); }
    };
    mouse_ = std::make_unique<ChartMouse>(*routes_, state_, *edits_, *commands_, std::move(m));

    store_ = std::make_unique<routes::RouteRecordStore>(*db, *routes_);
    // A replicated route changed in the WP list or the waypoint editor goes
    // to the other station as a new one does.
    store_->replicatedRouteChanged = [this](std::int32_t) { commands_->TransferCountdown = 1; };
    table_ = std::make_unique<routes::WaypointTable>(*routes_, *store_);

    PositionEntryActions actions;
    // The binding hands out a const view although centring changes it, so the object behind it
    // must not itself be const.
    actions.centreOn = [this](const core::GeoPoint& g) {
        const chart::MapView* v = b_.view ? b_.view() : nullptr;
        if (v) { const_cast<chart::MapView*>(v)->CenterOn(g); }
    };
    actions.pointToolActive = [this] { return pointToolActive(); };
    actions.placePoint = [this](const core::GeoPoint& g) { placePointAt(g); };
    actions.closeObject = [this] {
        if (routes_->CurRoute().State > routes::RouteLoaded) { commands_->RtOkExecute(); }
    };
    position_ = std::make_unique<PositionEntry>(std::move(actions));
    return true;
}

void ChartEditing::mouseMove(int x, int y)
{
    if (!ready()) { return; }
    if (beforeMouse) { beforeMouse(*this); }
    mouse_->MapBoxMouseMove(x, y);
    if (afterMouse) { afterMouse(*this); }
}

void ChartEditing::mouseDown(MouseButton button, int x, int y, bool fromMouse)
{
    if (!ready()) { return; }
    if (beforeMouse) { beforeMouse(*this); }
    mouse_->MapBoxMouseDown(button, x, y, fromMouse);
    if (afterMouse) { afterMouse(*this); }
    commandsDone();
}

// Each flag is cleared before its handler runs, so a request raised inside the handler is kept and
// not wiped afterwards.
void ChartEditing::commandsDone()
{
    if (!commands_) { return; }
    if (commands_->WpPanelDirty) {
        commands_->WpPanelDirty = false;
        if (b_.activateRoute) { b_.activateRoute(); }
    }
    if (commands_->ChartRedrawReq) {
        commands_->ChartRedrawReq = false;
        if (b_.chartRedraw) { b_.chartRedraw(); }
    }
}

routes::WaypointTableContext ChartEditing::tableContext() const
{
    routes::WaypointTableContext ctx;
    ctx.now = b_.now ? static_cast<std::time_t>(b_.now()) : 0;
    return ctx;
}

// Collects the current state for buildToolDrawing. It does not build the tools: before ready() has
// succeeded the drawing is empty. It is more than a read, since beforeMouse runs and a typed cross
// bearing can move the cursor.
ToolDrawing ChartEditing::tools(const core::IScreenConverter& view)
{
    if (!mouse_) { return {}; }
    // The tool buttons may have changed since the last mouse event.
    if (beforeMouse) { beforeMouse(*this); }
    ToolScene scene;
    scene.view = &view;
    scene.ownPos = b_.ownPos ? b_.ownPos() : core::GeoPoint{};
    scene.ownHeading = ownHeading ? ownHeading() : 0.0;
    if (const auto streamer = streamerBearing ? streamerBearing() : std::nullopt) {
        scene.streamerLine = true;
        scene.streamerAngle = *streamer;
    }
    scene.zoomStep = b_.zoomStep ? b_.zoomStep() : 10;
    const chart::MapView* v = b_.view ? b_.view() : nullptr;
    if (v) {
        core::ScreenPoint a, c;
        const core::GeoPoint g0 = scene.ownPos;
        double range = 0, bearing = 0;
        // A second point one minute of latitude north of the own position serves to measure both
        // the scale and the rotation of the view.
        core::GeoPoint g1 = core::geoPointFromDegrees(core::nrm2deg(g0.lat) + 1.0 / 60.0, core::nrm2deg(g0.lon));
        if (view.geoToScreen(g0, a) && view.geoToScreen(g1, c)) {
            // The range is measured between the two converted positions: 40 pixels over 1 nm give
            // 40 pixels per nm. A range of zero is replaced by 1 to avoid dividing by it.
            core::RangeBearing(range, bearing, g1, g0);
            scene.pixelsPerNm = std::hypot(double(c.x - a.x), double(c.y - a.y)) / (range > 0 ? range : 1.0);
            // Screen y grows downwards, hence a.y - c.y. North straight up gives 0, and north
            // pointing to the right of the screen gives -90.
            scene.rotation = core::rad2deg(std::atan2(double(c.x - a.x), double(a.y - c.y))) * -1.0;
        }
    }
    // A shape of the line tool follows the cross bearing typed for it: the
    // cursor goes onto the reciprocal, as far from the anchor as it was.
    if (mouse_->tools.lineBarShown && state_.modes.ObjectEditMode && mouse_->tools.lineTool > 1 &&
        state_.modes.RouteMode > 0) {
        BearingTool& bearing = mouse_->bearing;
        bool clear = false;
        if (const auto r = crossBearingReciprocal(bearing.crossText, &clear)) {
            bearing.endGeo = crossBearingEnd(state_.AnchorGeo, state_.CursorGeo, *r);
            core::ScreenPoint at;
            // If the end cannot be projected, the cursor stays where it was, while bearing.endGeo
            // already holds the new end.
            if (view.geoToScreen(bearing.endGeo, at)) {
                state_.CursorChartPos = at;
                state_.CursorGeo = bearing.endGeo;
            }
        }
        // The text is cleared only after it has been used, and also when it gave no bearing.
        if (clear) { bearing.crossText.clear(); }
    }
    // The cursor is read only here because the cross bearing above may have moved it.
    scene.cursor = state_.CursorChartPos;
    scene.cursorGeo = state_.CursorGeo;
    // The scene points at the live route, and further down at the live screen points, so it is
    // only good for this call.
    scene.route = &routes_->CurRoute();
    scene.routeMode = state_.modes.RouteMode;
    scene.lineKind = state_.modes.LineKind;
    scene.anchorGeo = state_.AnchorGeo;
    // Rows count from 1 and waypoints from 0: row 3 is waypoint 2, and no selected row gives -1.
    scene.movingWaypoint = mouse_->SelectedRow - 1;
    scene.twoPointShape = (mouse_->tools.lineBarShown && mouse_->tools.lineTool > 1) || mouse_->tools.areaSelect;
    scene.lineColour = mouse_->tools.lineColour;
    scene.linePoints = &state_.ObjScreenPts;
    return buildToolDrawing(mouse_->bearing, ebl, vrm, scene);
}

bool ChartEditing::invalidTurn() const
{
    if (!mouse_ || !routes_) { return false; }
    return RubberBandTurnInvalid(routes_->CurRoute(), state_.modes.RouteMode, mouse_->SelectedRow - 1,
                                 state_.CursorGeo);
}

// Replays a typed position as a mouse move and a left press, so that the active tool handles it
// like a click. It returns false when there is no view or the position cannot be projected into
// it.
bool ChartEditing::placePointAt(const core::GeoPoint& p)
{
    if (!ready()) { return false; }
    projection_.view = b_.view ? b_.view() : nullptr;
    core::ScreenPoint s;
    if (!projection_.view || !projection_.geoToScreen(p, s)) { return false; }
    if (beforeMouse) { beforeMouse(*this); }
    // The order matters: the move sets the cursor from the pixel, the typed position then replaces
    // that value, and the press uses it. Setting it before the move would lose the exact position.
    mouse_->MapBoxMouseMove(s.x, s.y);
    // The pixel rounds the position: the point goes exactly where it was typed.
    state_.CursorGeo = p;
    mouse_->MapBoxMouseDown(MouseButton::Left, s.x, s.y, false);
    if (afterMouse) { afterMouse(*this); }
    return true;
}

// Setting RouteMode to 0 drops the point count of an object in work, so the selection begins with
// its first corner. The areaSelected callback switches the tool off again.
void ChartEditing::requestArea()
{
    if (!ready()) { return; }
    mouse_->tools.areaSelect = true;
    state_.modes.RouteMode = 0;
}

// Tells the position entry whether a typed position should become a point. An edited route, or
// LineKind 3, counts only with a row selected, because otherwise there is no point to move.
bool ChartEditing::pointToolActive()
{
    if (!ready()) { return false; }
    const ChartTools& t = mouse_->tools;
    const ObjectEditModes& m = state_.modes;
    const routes::R_typ& r = routes_->CurRoute();
    return m.SymbolDrawMode || (m.SymbolMoveMode && m.SymbolPlaceMode != 0) || t.lineBarShown ||
        r.State == routes::RouteDrawing || state_.modes.LineKind == 2 ||
        ((r.State == routes::RouteEditing || state_.modes.LineKind == 3) && mouse_->SelectedRow >= 1);
}

bool ChartEditing::storePattern(const std::vector<core::GeoPoint>& points, bool route)
{
    if (!ready() || points.size() < 2) { return false; }
    if (route) {
        // Drawn once the monitored route is left: the points go with the
        // answer; the result is known at once unless the question stands.
        auto result = std::make_shared<std::optional<bool>>();
        // The answer may come after this function has returned, so the points are copied and the
        // result slot is shared with the callback. An immediate answer gives the real outcome;
        // while the question is still open, the caller gets true.
        commands_->RtDrawExecute(
            [this, points, result](bool started) { *result = started && storePatternPoints(points, true); });
        return result->value_or(true);
    }
    // With no object selected, the first point starts a new line instead of adding to an existing
    // one.
    state_.modes.SelectedDbId = 0;
    return storePatternPoints(points, false);
}

bool ChartEditing::storePatternPoints(const std::vector<core::GeoPoint>& points, bool route)
{
    bool ok = true;
    for (std::size_t i = 0; i < points.size() && ok; ++i) {
        // RouteMode carries the number of the point being stored: three points go in with 1, 2 and
        // 3. The first failure ends the loop.
        state_.modes.RouteMode = static_cast<int>(i) + 1;
        ok = edits_->StartObject(points[i], route ? records::KindRoute : records::KindLine, false, mouse_->objectTools);
    }
    if (route) {
        routes_->RouteInStoredOrder = 1;
        routes_->CurRoute().State = routes::RouteDrawing;
        commands_->RtOkExecute();
        // The stored pattern is offered for monitoring now, not at the next
        // chart action.
        commandsDone();
    } else {
        state_.modes.RouteMode = 0;
    }
    if (b_.chartRedraw) { b_.chartRedraw(); }
    return ok;
}

// Stores one point of a received object. A mode of 1 starts a new object, and higher modes add to
// the one whose id was remembered from the call before, so the points of an object must arrive
// together and in order. A failure forgets the id.
bool ChartEditing::startReceivedObject(const core::GeoPoint& p, int kind, bool insert, int mode, int colour)
{
    if (!ready() || mode < 1) { return false; }
    // The navigator's object in work (its point count, id, anchor and
    // screen points) is put aside while the received one is stored.
    const ObjectEditModes modes = state_.modes;
    const core::GeoPoint anchorGeo = state_.AnchorGeo;
    const core::ScreenPoint anchorPos = state_.AnchorPos;
    const std::vector<core::ScreenPoint> points = state_.ObjScreenPts;
    state_.modes.RouteMode = mode;
    state_.modes.SelectedDbId = mode > 1 ? receivedObjectId_ : 0;
    // Works on a copy, so the navigator's own tool settings stay as they are.
    ObjectToolSettings tools = mouse_->objectTools;
    tools.lineColour = static_cast<std::uint16_t>(colour);
    tools.routeAsLine = false;
    tools.lineTool = 0;
    tools.received = true;
    const bool ok = edits_->StartObject(p, kind, insert, tools);
    // Has to be read before the modes are put back, as that restores the navigator's SelectedDbId.
    receivedObjectId_ = ok ? state_.modes.SelectedDbId : 0;
    state_.modes = modes;
    state_.AnchorGeo = anchorGeo;
    state_.AnchorPos = anchorPos;
    state_.ObjScreenPts = points;
    // The list is touched only for the first point, so an object enters it once however many
    // points follow.
    if (ok && mode == 1) {
        readReceivedObjects();
        records::ObjectDatabase* db = b_.database ? b_.database() : nullptr;
        // Only received objects that still stand as such are kept in the
        // list: one the navigator deleted leaves it, and so does its id once
        // taken again (by an object drawn here, or by this new one).
        const std::int32_t fresh = receivedObjectId_;
        // An old entry with the new object's id could pass as standing again, and on reaching the
        // front of the list it would get the new object deleted.
        std::erase_if(receivedObjects_, [db, fresh](const std::pair<std::int32_t, int>& e) {
            return e.first == fresh || !db || !standsReceived(*db, e.first, e.second);
        });
        receivedObjects_.emplace_back(fresh, kind);
        // The oldest entries are at the front. Each one leaves the list whether or not its object
        // could be deleted, so the loop ends, and the listener learns which of the two happened.
        while (receivedObjects_.size() > kReceivedObjectLimit) {
            const auto [id, k] = receivedObjects_.front();
            receivedObjects_.pop_front();
            const bool deleted = db && standsReceived(*db, id, k) &&
                db->DeleteObject(static_cast<std::uint16_t>(k > 10 ? k - 10 : k), id) ==
                    records::ObjectDatabase::DeleteResult::Deleted;
            if (receivedObjectDropped) { receivedObjectDropped(id, deleted); }
        }
        writeReceivedObjects();
    }
    if (ok && b_.chartRedraw) { b_.chartRedraw(); }
    return ok;
}

void ChartEditing::readReceivedObjects()
{
    if (receivedObjectsRead_) { return; }
    // Set before the checks, so there is one attempt only: receivedObjectsFile must be set before
    // the first received object arrives.
    receivedObjectsRead_ = true;
    records::ObjectDatabase* db = b_.database ? b_.database() : nullptr;
    if (receivedObjectsFile.empty() || !db) { return; }
    std::ifstream in(receivedObjectsFile);
    // Read as 64 bits so that an id too large for 32 bits can be skipped by the range check;
    // reading it into 32 bits would fail and end the loop.
    std::int64_t id = 0;
    int kind = 0;
    // Only ids still stored as received objects of their kind count (the
    // navigator may have deleted some and drawn others that took their ids;
    // the file may be damaged): at most the bound.
    while (in >> id >> kind) {
        if (id <= 0 || id > INT32_MAX || kind < 1 || kind > 20) { continue; }
        if (!standsReceived(*db, static_cast<std::int32_t>(id), kind)) { continue; }
        receivedObjects_.emplace_back(static_cast<std::int32_t>(id), kind);
        // Entries were written oldest first, so dropping from the front keeps the newest.
        if (receivedObjects_.size() > kReceivedObjectLimit) { receivedObjects_.pop_front(); }
    }
}

void ChartEditing::writeReceivedObjects() const
{
    if (receivedObjectsFile.empty()) { return; }
    std::error_code ec;
    // The list goes into a neighbouring file that then replaces the old one, so an interrupted
    // write does not leave a half-written list under the real name.
    const std::filesystem::path part = receivedObjectsFile.string() + ".new";
    {
        std::ofstream out(part, std::ios::trunc);
        for (const auto& [id, kind] : receivedObjects_) { out << id << ' ' << kind << '\n'; }
        // If writing fails, for example on a full disk, the previous list stays in place.
        if (!out.flush()) { return; }
    }
    // The block above has closed the stream by now, which matters on platforms that refuse to
    // rename an open file. With the error code a failed rename does not throw, and the old list
    // remains.
    std::filesystem::rename(part, receivedObjectsFile, ec);
}

}  // namespace bridge
