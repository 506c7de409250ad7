/*
 * Connects chart re-centring and the cursor readouts to live program state. The own-ship pass
 * collects its input, lets `following_` move the view and then refreshes the range and bearing;
 * pointer movement stores a geographic position and refreshes the same readout. Both paths share
 * `cursorGeo_`, and nothing is shown before the pointer has been placed on the chart once. The
 * input collectors are replaceable function members, so the passes themselves do not depend on
 * where the values come from.
 */
#include "bridge/presentation/chart_following_runtime.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/input/chart_mouse.h"
#include "bridge/program/main_program.h"
#include "bridge/program/program_clock.h"

#include "chart/map_view.h"

namespace bridge {

// The stored lambdas capture `this`, so the object has to stay at its address; a copy would still
// call into the original.
ChartFollowingRuntime::ChartFollowingRuntime(MainProgram& program) : program_(program)
{
    recentreInput = [this] { return defaultRecentreInput(); };
    bearingInput = [this] { return defaultBearingInput(); };
    // The cursor's ETA in the program's time zone, by the program's clock.
    readouts_.localNow = [this] { return ProgramLocalNow(program_.clock(), program_.settings()); };
}

RecentreInput ChartFollowingRuntime::defaultRecentreInput()
{
    RecentreInput in;
    const core::SetupRec& rec = program_.settings();
    const sensors::OwnShip& own = program_.nmea().own;
    ToolbarModel& bar = program_.toolbar();
    in.autoOn = program_.autoOn();
    in.zoomStep = program_.ZoomStep();
    in.sog = own.OwnSog;
    in.cog = own.OwnCog;
    in.headingInUse = own.OwnHdgInUse;
    in.mapRect = QRect(QPoint(0, 0), program_.mainViewSize());
    // Settings out of range are pulled in: a sensitivity of 0 becomes 1 and 12 becomes 10, while
    // an offset of 0 is allowed.
    in.boatSens = std::clamp(int(rec.boat_sens), 1, 10);
    in.boatOff = std::clamp(int(rec.boat_off), 0, 10);
    in.dispMode = bar.dispMode();
    in.chartRotateMode = bar.chartRotateMode();
    const ToolbarHost& host = bar.host();
    // The host callbacks may be unset; 'H' and 0.0 then stand in. With display mode 3 that
    // fallback makes `headUp` true below.
    in.orientationCode = host.orientationCode ? host.orientationCode() : 'H';
    in.orientationAngle = host.orientationAngle ? host.orientationAngle() : 0.0;
    in.headUp = in.dispMode == 2 || (in.dispMode > 2 && in.orientationCode == 'H');
    return in;
}

BearingReadoutInput ChartFollowingRuntime::defaultBearingInput()
{
    BearingReadoutInput in;
    in.ownPos = program_.OwnPosNrm();
    in.cursorGeo = cursorGeo_;
    // Until startup is done and editing is ready, only the two positions are filled and the tool
    // fields keep their defaults.
    if (!program_.flags().StartupDone || !program_.editing().ready()) return in;
    ChartEditing& editing = program_.editing();
    const ChartMouse& mouse = editing.mouse();
    in.bearingOn = mouse.bearing.on;
    in.anchored = mouse.bearing.anchored;
    in.frozen = mouse.bearing.frozen;
    in.anchorGeo = mouse.bearing.anchored ? mouse.bearing.anchorGeo : editing.state().AnchorGeo;
    in.bearingEndGeo = mouse.bearing.endGeo;
    const ObjectEditState& state = editing.state();
    const ObjectEditModes& modes = state.modes;
    const bool lineRoute = modes.DrawObjectType == 2 && mouse.objectTools.lineTool < 2;
    in.drawingFromAnchor =
        (modes.RouteMode != 0 && !lineRoute) || (modes.SymbolMoveMode != 0 && modes.SymbolPlaceMode != 0);
    // With the bearing tool off, the editing anchor replaces a mouse anchor chosen above.
    if (!in.bearingOn) in.anchorGeo = state.AnchorGeo;
    return in;
}

bool ChartFollowingRuntime::ownShipPass()
{
    bool moved = false;
    // The orientation chosen on the tool bar is the rotation of the next re-centring.
    const double rotation = program_.toolbar().chartRotation();
    // Written only on a change, so a rotation put into `following_` by other means lasts until the
    // tool bar value next differs.
    if (rotation != toolbarRotation_) {
        toolbarRotation_ = rotation;
        following_.ChartRotation = rotation;
    }
    chart::MapView* view = program_.mainView();
    if (view && view->ready()) {
        RecentreInput in = recentreInput();
        QPointF at;
        if (view->GeoToScreen(program_.OwnPosNrm(), at)) {
            in.ownScreen = at;
            moved = following_.AutoRecentre(in, *view, [this] { program_.viewFlags().ShipOutOfViewSecs = 0; });
        }
    }
    ShowBearingReadout();
    return moved;
}

void ChartFollowingRuntime::cursorMoved(QPointF pixel)
{
    chart::MapView* view = program_.mainView();
    core::GeoPoint geo{};
    // A pixel that cannot be converted leaves the last good position and readout in place.
    if (!view || !view->ready() || !view->ScreenToGeo(pixel, geo)) return;
    cursorGeo_ = geo;
    cursorSeen_ = true;
    readouts_.ShowCursorPosition(geo);
    ShowBearingReadout();
}

void ChartFollowingRuntime::ShowBearingReadout()
{
    if (!cursorSeen_) return;
    const BearingEnds ends = bearingReadoutEnds(bearingInput());
    readouts_.ShowRangeBearing(ends.origin, ends.target, double(program_.nmea().own.OwnSog));
    readouts_.flush();
}

}  // namespace bridge
