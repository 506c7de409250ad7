// The chart editing bound to the main program's views, flags and database.
#include "bridge/chart_editing.h"
#include "bridge/main_program.h"
#include "bridge/route_runtime.h"

namespace bridge {

std::unique_ptr<ChartEditing> makeChartEditing(MainProgram& program)
{
    MainProgram* p = &program;
    ChartEditing::Bindings b;
    b.database = [p] { return p->database(); };
    b.routes = [p] { return &p->routes().set(); };
    b.stopRoute = [p] { return p->routes().stopRoute(); };
    b.activateRoute = [p] { p->routes().requestActivation(); };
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
    b.ask = [p](int key, const std::string&) {
        return p->messages().ShowLngMessage(QStringLiteral("AuxText"), key, 4 | 32) == BoxAnswer::Yes;
    };
    b.warning = [p](const std::string& text) { emit p->logLine(QString::fromStdString(text)); };
    b.loadSettings = [p] {
        routes::RouteLoadSettings s;
        const core::SetupRec& rec = p->settings();
        s.defaultTurn100 = rec.wp_turn_std;
        s.defaultLane100 = rec.wp_index_std;
        s.defaultSpeed10 = rec.wp_spd_std;
        s.agWorld = rec.ag_world != 0;
        return s;
    };
    return std::make_unique<ChartEditing>(std::move(b));
}

}  // namespace bridge
