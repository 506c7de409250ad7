// The chart editing bound to the main program's views, flags and database.
#include "bridge/editing/chart_editing.h"
#include "bridge/presentation/chart_lights_runtime.h"
#include "bridge/input/chart_mouse_picks.h"
#include "bridge/presentation/chart_presentation.h"
#include "bridge/program/main_program.h"
#include "bridge/program/program_clock.h"
#include "bridge/routes/route_runtime.h"
#include "bridge/traffic/autopilot_runtime.h"
#include "bridge/editing/stored_objects_runtime.h"
#include "bridge/presentation/toolbar_actions.h"
#include "platform/cp1252.h"

#include <QPointF>

#include <cmath>

namespace bridge {

namespace {

// The stored header of object `id` of `kind`; nothing when it is not stored.
std::optional<records::DbObjectHeader> storedHeader(records::ObjectDatabase& db, int kind, std::int32_t id)
{
    records::DbObjectHeader key{};
    key.kind = static_cast<std::uint16_t>(kind);
    key.id = id;
    records::Bytes rec;
    if (db.headers().readExact(records::key::KindId, records::toBytes(key), rec) != records::IsamOk)
        return std::nullopt;
    return records::fromBytes<records::DbObjectHeader>(rec);
}

// The query at the cursor: stored symbols and areas, the routes in memory,
// stored routes, lines and tracks, each opening the query dialog; else the
// chart objects go to the inspector.
void queryAt(MainProgram& p, ChartEditing& editing, ChartViewProjection& projection, const core::GeoPoint& geo,
             const core::ScreenPoint& at)
{
    StoredObjectsRuntime& stored = p.storedObjects();
    StoredObjects* objects = stored.objects();
    chart::MapView* v = p.mainView();
    records::ObjectDatabase* db = p.database();
    if (objects && db && v && v->ready()) {
        projection.view = v;
        const ObjectDrawContext ctx = stored.context();
        const auto pick = [&](int selector) {
            ObjectPickResult r = objects->Pick(selector, ctx, at, projection);
            if (r.found) stored.openQuery(r);
            return r.found;
        };
        const bool symbolBtn = stored.tools().symbolButton;
        if (symbolBtn)
            for (const int s : {405, 406, 407, 408, 409, 410})
                if (pick(s)) return;
        for (routes::R_typ* r : {&p.routes().route1(), &p.routes().route2()}) {
            if (r->Id == 0 || r->isTemporary()) continue;
            for (int k = 0; k < r->Count && k < routes::kMaxWaypoints; ++k) {
                const routes::WP_typ& wp = r->Wp[std::size_t(k)];
                // A point made along a great circle is no stored point.
                if (wp.LegType == 2) continue;
                core::ScreenPoint s;
                if (!projection.geoToScreen(wp.Pos, s) || std::abs(s.x - at.x) > 10 || std::abs(s.y - at.y) > 10)
                    continue;
                if (const auto h = storedHeader(*db, records::KindRoute, r->Id)) {
                    // The slot is not the stored point: a route loaded
                    // reversed or with great circles laid out counts apart.
                    ObjectPickResult hit;
                    hit.found = true;
                    hit.header = *h;
                    hit.hitIndex = wp.PointNo;
                    hit.hitPointNumber = wp.PointNo + 1;
                    hit.at = wp.Pos;
                    stored.openQuery(hit);
                    return;
                }
            }
        }
        if (pick(402)) return;
        if ((symbolBtn || stored.tools().modes().SelectedDbId != 0) && pick(403)) return;
        if (stored.trackButton && pick(401)) return;
    }
    // A point of the secondary past-track ring under the mouse.
    if (stored.queryRingAt(at) >= 0) return;
    // The tracks of the targets shown: a point of one selects its target.
    if (v && v->ready() && p.toolbar().checked(ToolButton::Ais)) {
        projection.view = v;
        TargetsRuntime& targets = p.targets();
        const auto shown = [&targets](int slot) { return targets.trackShown(slot); };
        if (const int slot = targetTrackAtClick(targets.targets(), projection, at, shown); slot >= 0) {
            targets.selectedTarget = slot;
            if (editing.showTarget) editing.showTarget(slot);
            if (targets.changed) targets.changed();
            return;
        }
    }
    if (editing.inspectChartObjects) editing.inspectChartObjects(geo);
}

// A plain click: a target of a shown kind, then a waypoint of the monitored route.
bool plainClickAt(MainProgram& p, ChartEditing& editing, ChartViewProjection& projection, const core::ScreenPoint& at)
{
    chart::MapView* v = p.mainView();
    if (!v || !v->ready()) return false;
    projection.view = v;
    TargetsRuntime& targets = p.targets();
    TargetClickFilter filter;
    filter.ais = p.toolbar().checked(ToolButton::Ais);
    filter.arpa1 = p.toolbar().checked(ToolButton::Arpa1);
    filter.arpa2 = p.toolbar().checked(ToolButton::Arpa2);
    const int range = p.settings().ais_range_sel;
    filter.rangeNm = range > 0 ? double(range) : 9999.0;
    if (const int slot = targetAtClick(targets.targets(), projection, at, filter); slot >= 0) {
        targets.selectedTarget = slot;
        targets.targets().slot(slot).danger = 0;
        if (editing.showTarget) editing.showTarget(slot);
        if (targets.changed) targets.changed();
        return true;
    }
    RouteMonitor& monitor = p.routes().monitor();
    const MonitoredWaypointClick hit =
        clickMonitoredWaypoint(p.routes().route1(), projection, at, monitor.JoinRouteMode, p.OwnPosNrm(),
                               monitor.ActiveWp, monitor.EtaWpIndex);
    if (!hit.hit) return false;
    if (hit.restarted) {
        p.routes().routeChanged(p.routes().route1());
        p.routes().requestActivation();
        p.routes().CheckRoute(1);
    }
    p.requests().ChartRedrawReq = true;
    if (editing.waypointRows) editing.waypointRows(monitor.EtaWpIndex + 1);
    return true;
}

}  // namespace

std::unique_ptr<ChartEditing> makeChartEditing(MainProgram& program)
{
    MainProgram* p = &program;
    ChartEditing::Bindings b;
    b.database = [p] { return p->database(); };
    b.routes = [p] { return &p->routes().set(); };
    b.routeRefreshCount = &program.output().RouteRefreshCount;
    b.stopRoute = [p](std::function<void(bool)> then) { p->routes().stopRoute(std::move(then)); };
    b.activateRoute = [p] { p->routes().requestActivation(); };
    b.leaveRoute = [p] { p->routes().leaveRoute(); };
    b.hidePanel = [p] { p->routes().hidePanel(); };
    b.monitoring = [p] { return p->routes().monitoring(); };
    b.trackSteering = [p] { return p->autopilot().trackControl(); };
    b.trackButtonOff = [p] { p->autopilot().disableTrackButton(); };
    b.checkRoute = [p] { p->routes().CheckRoute(0); };
    b.reloadRoute = [p](routes::R_typ& r) {
        const int slot = &r == &p->routes().route1() ? 1 : 2;
        const std::int32_t id = r.Id;
        const bool stored = p->routes().set().RouteInStoredOrder != 0;
        if (!p->routes().loadRoute(slot, id, stored)) { r.LoadPending = 1; }
    };
    b.routeChanged = [p](routes::R_typ& r) { p->routes().routeChanged(r); };
    b.view = [p]() -> const chart::MapView* {
        chart::MapView* v = p->mainView();
        return v && v->ready() ? v : nullptr;
    };
    b.startupDone = [p] { return p->flags().StartupDone; };
    b.zoomStep = [p] { return p->ZoomStep(); };
    // Inside the mouse's BeginUpdate/EndUpdate: the step's scale goes to the
    // main view, the step is kept as applied.
    b.setZoomStep = [p](int step) {
        chart::MapView* v = p->mainView();
        ChartScaleInput in;
        in.viewsReady = v && v->ready();
        in.zoomStep = step;
        in.currentScale = in.viewsReady ? v->GetScale() : p->CurrentScale();
        const ChartScaleDecision d = SetChartScale(in);
        p->setZoomStep(d.zoomStep);
        if (d.apply && in.viewsReady) { v->SetScale(d.scale, d.range); }
    };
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
    b.now = [p] { return static_cast<std::uint32_t>(ProgramNowUtc(p->clock())); };
    b.askLater = [p](int key, const std::string& title, bool okCancel, std::function<void(bool)> answered) {
        p->messages().askLater(
            QStringLiteral("AuxText"), key, platform::fromCp1252(title), p,
            [answered = std::move(answered)](BoxAnswer a) { answered(a == BoxAnswer::Yes || a == BoxAnswer::Ok); },
            okCancel);
    };
    b.warning = [p](const std::string& text) { emit p->logLine(QString::fromStdString(text)); };
    b.modes = &p->storedObjects().tools().modes();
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
        hit.part = r.hitPointNumber - 1;
        return hit;
    };
    ChartEditing* e = editing.get();
    editing->query = [p, e, projection](const core::GeoPoint& g, const core::ScreenPoint& at) {
        queryAt(*p, *e, *projection, g, at);
    };
    editing->plainClick = [p, e, projection](const core::ScreenPoint& at, bool) {
        return plainClickAt(*p, *e, *projection, at);
    };
    editing->pickLight = [p](const core::ScreenPoint& at, bool drop) {
        return p->chartLights().PickLight(drop, QPointF(at.x, at.y));
    };
    editing->hoverLight = [p](const core::ScreenPoint& at) { p->chartLights().hover(QPointF(at.x, at.y)); };
    // A new object is named in the query dialog.
    editing->nameObject = [p](std::int32_t id) {
        records::ObjectDatabase* db = p->database();
        if (!db || id == 0) return;
        for (int kind = records::KindTrack; kind <= records::KindActualCurrent; ++kind) {
            if (const auto h = storedHeader(*db, kind, id)) {
                ObjectPickResult r;
                r.found = true;
                r.header = *h;
                p->storedObjects().openQuery(r);
                return;
            }
        }
    };
    editing->hideNameDialog = [p] { p->storedObjects().hideQuery(); };
    // Lines received from another system beyond the bound: the oldest goes,
    // those of earlier runs counted (their ids are kept beside the record
    // database).
    editing->receivedObjectsFile =
        std::filesystem::path(p->folder().root().toStdString()) / "Data_A" / "received_objects.lst";
    editing->receivedObjectDropped = [p](std::int32_t id, bool deleted) {
        p->note(QStringLiteral("Received object %1 %2: more than %3 objects received")
                    .arg(id)
                    .arg(deleted ? QStringLiteral("deleted") : QStringLiteral("no longer kept (not deleted)"))
                    .arg(ChartEditing::kReceivedObjectLimit));
        p->requests().ChartRedrawReq = true;
    };
    editing->liOk = [p] { p->storedObjects().tools().LiOkExecute(); };
    editing->syOk = [p] { p->storedObjects().tools().SyOkExecute(); };
    // The symbol and line bars' settings the chart mouse acts on; the modes
    // themselves are the bars' one record, shared with the editing.
    editing->beforeMouse = [p](ChartEditing& e) {
        MarinerTools& bars = p->storedObjects().tools();
        const core::SetupRec& rec = p->settings();
        ChartTools& t = e.mouse().tools;
        t.symbolBtn = bars.symbolButton;
        t.lineBarShown = bars.lineBarShown;
        t.lineTool = rec.line_tool;
        t.lineColour = rec.line_colour;
        t.symbolCode = rec.symb_tool;
        t.symbolColour = rec.symb_colour;
        e.mouse().objectTools.lineColour = rec.line_colour;
        e.mouse().objectTools.lineTool = rec.line_tool;
        e.mouse().objectTools.defaultSpeed10 = rec.wp_spd_std > 0 ? rec.wp_spd_std : core::kDefaultRouteSpeed10;
        e.mouse().objectTools.defaultLane100 = rec.wp_index_std > 0 ? rec.wp_index_std : core::kDefaultRouteLane100;
        e.mouse().objectTools.defaultTurn100 = rec.wp_turn_std;
        // A route drawn on a replicating station is marked for the other
        // station; with track control its defaults are the track-control
        // page's (speed in knots, lane in 0.01 NM, turn radius in 0.1 NM),
        // each where that page set one.
        ObjectToolSettings& tools = e.mouse().objectTools;
        tools.routeReplication = p->RouteReplication();
        tools.trackControl = p->routes().trackControlFeature();
        const auto tc = [&rec](int index) { return std::int16_t(rec.track_control[index]); };
        tools.tcSpeed10 =
            tc(core::kTcRouteSpeed) > 0 ? std::int16_t(tc(core::kTcRouteSpeed) * 10) : tools.defaultSpeed10;
        tools.tcLane100 = tc(core::kTcRouteLane) > 0 ? tc(core::kTcRouteLane) : tools.defaultLane100;
        tools.tcTurn100 =
            tc(core::kTcRouteTurnRadius) > 0 ? std::int16_t(tc(core::kTcRouteTurnRadius) * 10) : tools.defaultTurn100;
        // A route's first point keeps the track-control warning choice, plus
        // 100 without track control.
        tools.tcWarning = tc(core::kTcWaypointWarnTime);
        tools.tcFlagOn = tools.trackControl;
        // A polyline drawn anew with the line bar is stored as a closed area.
        tools.routeAsLine = bars.modes().LineKind == 2;
        const ToolbarModel& bar = p->toolbar();
        t.queryBtn = bar.checked(ToolButton::Query);
        t.aisBtn = bar.checked(ToolButton::Ais);
        e.mouse().bearing.on = bar.checked(ToolButton::Bearing);
    };
    // The bearing button starts the line at the own ship again; released,
    // it takes the kept lines and the cross-bearing entry away.
    p->toolbar().host().bearingTool = [p, e](bool on) {
        if (!e->ready()) return;
        BearingTool& b = e->mouse().bearing;
        b.on = on;
        b.anchored = false;
        b.frozen = false;
        chart::MapView* v = p->mainView();
        QPointF own;
        if (v && v->ready() && p->requests().OwnPosKnown && v->GeoToScreen(p->OwnPosNrm(), own)) {
            e->state().CursorChartPos = {std::int32_t(std::lround(own.x())), std::int32_t(std::lround(own.y()))};
            e->state().CursorGeo = p->OwnPosNrm();
        }
        if (!on) {
            b.kept = {};
            b.crossText.clear();
            b.crossPanelShown = false;
        }
        emit p->overlayChanged();
    };
    // A right click that ended the query or the bearing line releases its button.
    editing->afterMouse = [p](ChartEditing& e) {
        ToolbarModel& bar = p->toolbar();
        if (!e.mouse().tools.queryBtn && bar.checked(ToolButton::Query)) bar.QueryExecute(false);
        if (!e.mouse().bearing.on && bar.checked(ToolButton::Bearing)) bar.BearingExecute(false);
        // The route made of a bearing line opens the route bar.
        if (e.mouse().temporaryRouteMade) {
            e.mouse().temporaryRouteMade = false;
            if (!bar.checked(ToolButton::Route)) bar.RouteExecute();
        }
    };
    return editing;
}

}  // namespace bridge
