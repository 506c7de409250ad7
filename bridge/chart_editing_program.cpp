// The chart editing bound to the main program's views, flags and database.
#include "bridge/chart_editing.h"
#include "bridge/main_program.h"
#include "bridge/route_runtime.h"
#include "bridge/stored_objects_runtime.h"

namespace bridge {

// Builds the chart editing and connects it to the running program through small callbacks, so that
// the editing asks for views, routes and settings instead of holding them. The callbacks keep a
// plain pointer to the program, which must therefore outlive the returned object. The bindings are
// completed first and moved into the editing; the object picking, the two OK actions and the mouse
// hooks are then set on the finished object. Around mouse handling, one hook copies the modes of
// the symbol and line bars in and the other copies the results back.
std::unique_ptr<ChartEditing> makeChartEditing(MainProgram& program)
{
    MainProgram* p = &program;
    ChartEditing::Bindings b;
    b.database = [p] { return p->database(); };
    b.routes = [p] { return &p->routes().set(); };
    b.stopRoute = [p] { return p->routes().stopRoute(); };
    b.activateRoute = [p] { p->routes().requestActivation(); };
    b.checkRoute = [p] { p->routes().CheckRoute(0); };
    // The slot is told by address, not by content: anything but the program's own first route
    // counts as slot 2, even a copy of route 1. A failed load leaves LoadPending set on the route.
    b.reloadRoute = [p](routes::R_typ& r) {
        const int slot = &r == &p->routes().route1() ? 1 : 2;
        const std::int32_t id = r.Id;
        const bool stored = p->routes().set().RouteInStoredOrder != 0;
        if (!p->routes().loadRoute(slot, id, stored)) { r.LoadPending = 1; }
    };
    b.routeChanged = [p](routes::R_typ& r) { p->routes().routeChanged(r); };
    // A view that is not ready is reported as null, so callers have just one case to test.
    b.view = [p]() -> const chart::MapView* {
        chart::MapView* v = p->mainView();
        return v && v->ready() ? v : nullptr;
    };
    b.startupDone = [p] { return p->flags().StartupDone; };
    b.zoomStep = [p] { return p->ZoomStep(); };
    // The out-of-view count is cleared only when the view really moved; on a missing, unready or
    // refusing view the flags stay as they were.
    b.centreOnPoint = [p](const core::ScreenPoint& at) {
        chart::MapView* v = p->mainView();
        if (!v || !v->ready() || !v->CenterOnPoint(QPointF(at.x, at.y))) { return false; }
        p->viewFlags().ShipOutOfViewSecs = 0;
        return true;
    };
    b.beginUpdate = [p] {
        if (chart::MapView* v = p->mainView()) { v->BeginUpdate(); }
    };
    b.endUpdate = [p] {
        if (chart::MapView* v = p->mainView()) { v->EndUpdate(); }
    };
    b.commonTail = [p] {
        p->setAutoOn(false);
        p->requests().PointerCentreReq = true;
    };
    b.ownKnown = [p] { return p->requests().OwnPosKnown; };
    b.ownPos = [p] { return p->OwnPosNrm(); };
    b.acknowledgeAlarm = [p] { return p->alarmReaction().AcknowledgeAlarm(true, false); };
    b.chartRedraw = [p] { p->requests().ChartRedrawReq = true; };
    b.overlayRedraw = [p] { emit p->overlayChanged(); };
    b.now = [p] {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    // The text passed in is not used, as the message is looked up by its key. Every answer other
    // than Yes counts as a refusal.
    b.ask = [p](int key, const std::string&) {
        return p->messages().ShowLngMessage(QStringLiteral("AuxText"), key, 4 | 32) == BoxAnswer::Yes;
    };
    b.warning = [p](const std::string& text) { emit p->logLine(QString::fromStdString(text)); };
    // Read from the settings at each call, so later changes are seen. The numbers are handed on as
    // stored, without scaling.
    b.loadSettings = [p] {
        routes::RouteLoadSettings s;
        const core::SetupRec& rec = p->settings();
        s.defaultTurn100 = rec.wp_turn_std;
        s.defaultLane100 = rec.wp_index_std;
        s.defaultSpeed10 = rec.wp_spd_std;
        s.agWorld = rec.ag_world != 0;
        return s;
    };
    auto editing = std::make_unique<ChartEditing>(std::move(b));

    // The symbol and line bars keep their modes; the chart mouse acts on them.
    auto projection = std::make_shared<ChartViewProjection>();
    // The lambda shares ownership of the projection, which keeps it alive as long as the callback;
    // its view is set again for each pick. A pick that deleted the object still returns the hit,
    // after asking for a chart redraw.
    editing->pickObject = [p, projection](int selector, const core::ScreenPoint& at) -> std::optional<ObjectHit> {
        StoredObjectsRuntime& stored = p->storedObjects();
        StoredObjects* objects = stored.objects();
        chart::MapView* v = p->mainView();
        if (!objects || !v || !v->ready()) { return std::nullopt; }
        projection->view = v;
        const ObjectPickResult r = objects->Pick(selector, stored.context(), at, *projection);
        if (!r.found) { return std::nullopt; }
        if (r.deleted) { p->requests().ChartRedrawReq = true; }
        ObjectHit hit;
        hit.id = r.header.id;
        hit.kind = r.header.kind;
        // Point numbers count from 1 and parts from 0: point 1 becomes part 0, and a number of 0
        // becomes -1.
        hit.part = r.hitPointNumber - 1;
        return hit;
    };
    editing->liOk = [p] { p->storedObjects().tools().LiOkExecute(); };
    editing->syOk = [p] { p->storedObjects().tools().SyOkExecute(); };
    editing->beforeMouse = [p](ChartEditing& e) {
        MarinerTools& bars = p->storedObjects().tools();
        const ObjectEditModes& m = bars.modes();
        const core::SetupRec& rec = p->settings();
        ChartTools& t = e.mouse().tools;
        t.SymbolDrawMode = m.SymbolDrawMode != 0;
        t.SymbolMoveMode = m.SymbolMoveMode != 0;
        t.SymbolPlaceMode = m.SymbolPlaceMode;
        // Only states 3 and 5 are taken over from the bars. With any other state the chart tools
        // keep their own value.
        if (m.RouteEditState == 3 || m.RouteEditState == 5) { t.RouteEditState = m.RouteEditState; }
        if (m.DrawObjectType == 3) { t.DrawObjectType = 3; }
        t.symbolBtn = bars.symbolButton;
        t.lineBarShown = bars.lineBarShown;
        t.lineEditMode = m.ObjectEditMode != 0;
        t.lineTool = rec.line_tool;
        t.lineColour = rec.line_colour;
        t.symbolCode = rec.symb_tool;
        t.symbolColour = rec.symb_colour;
        e.mouse().objectTools.lineColour = rec.line_colour;
        e.mouse().objectTools.lineTool = rec.line_tool;
        if (bars.lineBarShown && m.ObjectEditMode) {
            e.state().LineKind = m.LineKind;
            e.state().SelectedDbId = m.SelectedDbId;
            e.state().RouteMode = m.RouteMode;
        }
    };
    // The way back for the values the mouse may have changed. The draw and move flags are not
    // among them.
    editing->afterMouse = [p](ChartEditing& e) {
        MarinerTools& bars = p->storedObjects().tools();
        ObjectEditModes& m = bars.modes();
        const ChartTools& t = e.mouse().tools;
        m.SymbolPlaceMode = t.SymbolPlaceMode;
        // The test looks at the bars' state from before the copy, so a state the bars handed in
        // also returns to them. If it went in as 3 and the mouse left 0, the bars get 0, and the
        // next round no longer passes it in.
        if (m.RouteEditState == 3 || m.RouteEditState == 5) { m.RouteEditState = t.RouteEditState; }
        if (m.DrawObjectType == 3) { m.DrawObjectType = t.DrawObjectType; }
        if (bars.lineBarShown && m.ObjectEditMode) {
            m.LineKind = e.state().LineKind;
            m.SelectedDbId = e.state().SelectedDbId;
            m.RouteMode = e.state().RouteMode;
        }
    };
    return editing;
}

}  // namespace bridge
