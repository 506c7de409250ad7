/*
 * Turns mouse moves and clicks on the chart into actions: drawing and editing routes and lines,
 * placing symbols, measuring bearings, selecting areas, picking objects and zooming.
 * MapBoxMouseMove keeps the cursor's pixel and geographic position in the shared state, and
 * MapBoxMouseDown brings them up to date before it hands a click to the method for its button.
 * Left and right clicks then run through an ordered chain of mode tests in which the first match
 * takes the click, with zooming as the last resort. Stored objects change through edits_, and the
 * surroundings are reached through optional host_ callbacks.
 */
#include "bridge/input/chart_mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "routes/route_loading.h"

namespace bridge {
namespace {

using core::ScreenPoint;

// Projects p onto the line through a and b and clamps the result to the segment, so beyond an end
// the distance is measured to that end. For a = (0,0), b = (10,0) and p = (13,4), t is 130 / 100 =
// 1.3, clamped to 1, and the distance is hypot(3,4) = 5. When a and b coincide, t stays 0 and the
// division by zero is avoided.
double segmentDistance(const ScreenPoint& p, const ScreenPoint& a, const ScreenPoint& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Leg k runs from waypoint k to waypoint k + 1 and is kept in waypoint k. An index without such a
// pair is ignored, so callers can ask for the legs on both sides of a moved point without checking
// whether it is the first or the last.
void recomputeLeg(routes::R_typ& r, int k)
{
    if (k < 0 || k + 1 >= r.Count) { return; }
    double range = 0, bearing = 0;
    core::RangeBearing(range, bearing, r.Wp[std::size_t(k) + 1].Pos, r.Wp[std::size_t(k)].Pos);
    r.Wp[std::size_t(k)].LegLength = static_cast<float>(range);
    r.Wp[std::size_t(k)].LegCourse = static_cast<float>(bearing);
}

}  // namespace

// Below one million the number is written out, so 750000 reads "1:750000". From there on three
// scales are matched exactly and whatever remains gets the last text, so a new large scale needs
// its own line here.
std::string zoomPanelText(std::int64_t scale)
{
    if (scale < 1'000'000) { return "1:" + std::to_string(scale); }
    if (scale == 1'000'000) { return "1:1M"; }
    if (scale == 3'000'000) { return "1:3M"; }
    if (scale == 20'000'000) { return "1:20M"; }
    return "1:100 M";
}

// An empty result means there is no step to set: the panel is under 11 pixels high, or the step is
// already at its limit. Left goes down to 2 and right up to 12. The middle button returns the
// unchanged step, which a caller can tell apart from an empty result.
std::optional<int> overviewStepAfterClick(MouseButton button, int overviewStep, int panelHeight)
{
    if (panelHeight < 11) { return std::nullopt; }
    switch (button) {
    case MouseButton::Left: return overviewStep <= 2 ? std::nullopt : std::optional<int>(overviewStep - 1);
    case MouseButton::Right: return overviewStep >= 12 ? std::nullopt : std::optional<int>(overviewStep + 1);
    case MouseButton::Middle: return overviewStep;
    }
    return std::nullopt;
}

// Tests a square around b rather than a circle, and the limit itself is outside: a tolerance of 5
// accepts differences up to 4 pixels on each axis.
bool ChartMouse::near(const ScreenPoint& a, const ScreenPoint& b, int tolerance) const
{
    return std::abs(a.x - b.x) < tolerance && std::abs(a.y - b.y) < tolerance;
}

// Empty when there is no view or the position cannot be converted. Callers treat such a point as
// not hit instead of testing a meaningless pixel.
std::optional<ScreenPoint> ChartMouse::screenOf(const core::GeoPoint& g) const
{
    const core::IScreenConverter* view = host_.view ? host_.view() : nullptr;
    ScreenPoint p;
    if (!view || !view->geoToScreen(g, p)) { return std::nullopt; }
    return p;
}

int ChartMouse::hitWaypoint(const routes::R_typ& r, const ScreenPoint& p) const
{
    for (int k = 0; k < r.Count && k < routes::kMaxWaypoints; ++k) {
        const auto s = screenOf(r.Wp[std::size_t(k)].Pos);
        // The added 1 makes up for the strict comparison in near(), so a point exactly
        // kWaypointTolerance pixels away still counts. Where several waypoints overlap, the lowest
        // index is returned.
        if (s && near(*s, p, kWaypointTolerance + 1)) { return k; }
    }
    return -1;
}

// Returns the index of the waypoint the leg starts from, or -1. A leg is passed over when either
// of its ends cannot be converted to the screen.
int ChartMouse::hitLeg(const routes::R_typ& r, const ScreenPoint& p) const
{
    for (int k = 0; k + 1 < r.Count && k + 1 < routes::kMaxWaypoints; ++k) {
        const auto a = screenOf(r.Wp[std::size_t(k)].Pos);
        const auto b = screenOf(r.Wp[std::size_t(k) + 1].Pos);
        if (a && b && segmentDistance(p, *a, *b) <= kWaypointTolerance) { return k; }
    }
    return -1;
}

void ChartMouse::MapBoxMouseMove(int x, int y)
{
    const ScreenPoint p{x, y};
    // An event for the same pixel ends here, so a resting mouse causes no redraw and no repeated
    // leg calculation.
    if (p == state_.CursorChartPos) { return; }
    if (host_.screenWidth && x > host_.screenWidth()) { return; }
    if (host_.startupDone && !host_.startupDone()) { return; }
    ZoomPanelHover = false;
    state_.CursorChartPos = p;
    if (const core::IScreenConverter* view = host_.view ? host_.view() : nullptr) {
        core::GeoPoint g;
        // CursorGeo must be up to date before the drag code below, which copies it into the picked
        // waypoint. If the conversion fails, the last valid position is kept although the pixel
        // has moved on.
        if (view->screenToGeo(p, g)) { state_.CursorGeo = g; }
    }
    routes::R_typ& r = routes_.CurRoute();
    bool redraw = bearing.on && !bearing.frozen;
    // RouteMode counts the points already set, so it is also the index of the one that follows the
    // cursor. With two points at 0 and 1, the entry at index 2 is the moving end. The list is only
    // ever enlarged here, never cut.
    if (state_.modes.LineKind == 2 && state_.modes.RouteMode >= 0 && state_.modes.RouteMode < routes::kMaxWaypoints) {
        state_.ObjScreenPts.resize(
            std::max<std::size_t>(state_.ObjScreenPts.size(), std::size_t(state_.modes.RouteMode) + 1));
        state_.ObjScreenPts[std::size_t(state_.modes.RouteMode)] = p;
        redraw = true;
    }
    if (r.State == routes::RouteDrawing && state_.modes.RouteMode > 0) { redraw = true; }
    // A picked waypoint follows the cursor in memory only; editPoint() stores it at the next
    // click. SelectedRow counts from 1, so row 3 is Wp[2], and the legs starting at Wp[1] and
    // Wp[2] are the two that change.
    if (SelectedRow >= 1 && r.State == routes::RouteEditing && state_.modes.LineKind != 3 &&
        r.validWaypoint(SelectedRow - 1)) {
        routes::WP_typ& wp = r.Wp[std::size_t(SelectedRow) - 1];
        wp.Pos = state_.CursorGeo;
        wp.ScreenX = x;
        wp.ScreenY = y;
        recomputeLeg(r, SelectedRow - 2);
        recomputeLeg(r, SelectedRow - 1);
        if (host_.waypointRows) { host_.waypointRows(0); }
        redraw = true;
    } else if (SelectedRow >= 1 && state_.modes.LineKind == 3 &&
               std::size_t(SelectedRow) <= state_.ObjScreenPts.size()) {
        state_.ObjScreenPts[std::size_t(SelectedRow) - 1] = p;
        redraw = true;
    }
    if (tools.areaSelect && state_.modes.RouteMode > 0) { redraw = true; }
    if (host_.hoverLight) { host_.hoverLight(p); }
    if (host_.cursorMoved) { host_.cursorMoved(); }
    if (redraw && host_.redrawOverlay) { host_.redrawOverlay(); }
}

void ChartMouse::MapBoxMouseDown(MouseButton button, int x, int y, bool fromMouse)
{
    if (host_.startupDone && !host_.startupDone()) { return; }
    if (host_.screenWidth && x > host_.screenWidth()) { return; }
    // A click that acknowledges an alarm is used up by it and does nothing on the chart.
    if (host_.acknowledgeAlarm && host_.acknowledgeAlarm()) { return; }
    const ScreenPoint p{x, y};
    // A synthesised click comes without a move: the cursor follows it.
    if (!(p == state_.CursorChartPos)) {
        const ScreenPoint keep = state_.CursorChartPos;
        const int keepSelected = SelectedRow;
        SelectedRow = -1;  // a click never drags
        MapBoxMouseMove(x, y);
        SelectedRow = keepSelected;
        // Should the move handler have turned the position down, the pixel at least is taken over,
        // so later comparisons start from the place of the click.
        if (state_.CursorChartPos == keep) { state_.CursorChartPos = p; }
    }
    // In pan mode any button only recentres the chart; the mode chains of the single buttons are
    // not reached.
    if (host_.panCursor && host_.panCursor()) {
        if (host_.centreOnPoint) { host_.centreOnPoint(p); }
        commonTail();
        return;
    }
    const auto own = host_.ownScreen ? host_.ownScreen() : std::nullopt;
    const bool nearOwn = own && near(*own, p, kNearOwnShip);
    switch (button) {
    case MouseButton::Left: leftClick(p, fromMouse, nearOwn); break;
    case MouseButton::Right: rightClick(p, nearOwn); break;
    case MouseButton::Middle: middleClick(p); break;
    }
}

void ChartMouse::commonTail()
{
    if (host_.commonTail) { host_.commonTail(); }
}

// Only a real mouse click zooms; a synthesised one runs just the common tail. Step 0 is the
// finest, and a missing zoomStep callback is read as 0, so nothing is zoomed in that case.
void ChartMouse::zoomIn(const ScreenPoint& p, bool fromMouse)
{
    const int step = host_.zoomStep ? host_.zoomStep() : 0;
    if (fromMouse && step > 0) {
        // Centred while the click's pixel still shows the clicked position,
        // then scaled about it.
        if (host_.beginUpdate) { host_.beginUpdate(); }
        if (host_.centreOnPoint) { host_.centreOnPoint(p); }
        if (host_.setZoomStep) { host_.setZoomStep(step - 1); }
        if (host_.endUpdate) { host_.endUpdate(); }
    }
    commonTail();
}

void ChartMouse::zoomOut(const ScreenPoint& p)
{
    // 17 is the coarsest step, and it also serves as the answer when the callback is missing, so
    // the chart stays as it is. Unlike zoomIn(), this also works for synthesised clicks.
    const int step = host_.zoomStep ? host_.zoomStep() : 17;
    if (step < 17) {
        if (host_.beginUpdate) { host_.beginUpdate(); }
        if (host_.centreOnPoint) { host_.centreOnPoint(p); }
        if (host_.setZoomStep) { host_.setZoomStep(step + 1); }
        if (host_.endUpdate) { host_.endUpdate(); }
    }
    commonTail();
}

// The order of the tests is the order of precedence: when several modes are on at once, the first
// one here takes the click and the later ones do not see it. A new mode has to be placed with that
// in mind.
void ChartMouse::leftClick(const ScreenPoint& p, bool fromMouse, bool nearOwn)
{
    routes::R_typ& r = routes_.CurRoute();
    if (tools.areaSelect) {
        // RouteMode serves as the click counter: the first click sets one corner, the second
        // completes the area and sets it back to 0, ready for another one.
        ++state_.modes.RouteMode;
        if (state_.modes.RouteMode == 1) {
            state_.AnchorGeo = state_.CursorGeo;
            state_.AnchorPos = p;
            return;
        }
        const core::GeoPoint a = state_.AnchorGeo, b = state_.CursorGeo;
        // Lower limits come first, then upper, each as longitude before latitude, whichever
        // corners were clicked. Clicks at longitude 30, latitude 5 and longitude 10, latitude 8
        // give 10, 5, 30, 8 before the conversion to record units.
        areaLimits = {toRecordUnits(std::min(a.lon, b.lon)), toRecordUnits(std::min(a.lat, b.lat)),
                      toRecordUnits(std::max(a.lon, b.lon)), toRecordUnits(std::max(a.lat, b.lat))};
        state_.modes.RouteMode = 0;
        if (host_.redrawOverlay) { host_.redrawOverlay(); }
        if (host_.areaSelected) { host_.areaSelected(areaLimits[0], areaLimits[1], areaLimits[2], areaLimits[3]); }
        return;
    }
    if (tools.queryBtn) {
        if (host_.query) { host_.query(state_.CursorGeo, p); }
        return;
    }
    if (state_.modes.RouteEditState == 1 || state_.modes.RouteEditState == 3 || state_.modes.RouteEditState == 5) {
        std::vector<int> selectors;
        if (state_.modes.RouteEditState == 1) {
            selectors = {301};
        } else if (state_.modes.RouteEditState == 3) {
            selectors = {303, 306, 307, 308, 309, 310};
        } else {
            selectors = {305};
        }
        // Each selector is picked separately, so in state 3 one click can delete several objects
        // lying under the same pixel. The state is left on, and the next click deletes again.
        for (const int s : selectors) {
            const auto hit = host_.pickObject ? host_.pickObject(s, p) : std::nullopt;
            if (hit && host_.deleteObject) { host_.deleteObject(*hit); }
        }
        return;
    }
    if (tools.SymbolEditPending) {
        const auto hit = host_.pickObject ? host_.pickObject(401, p) : std::nullopt;
        // A hit without a part number cannot be cut and is passed over silently. A return of 0
        // from the cut means failure and brings the warning.
        if (hit && hit->part >= 0) {
            if (edits_.CutTrackAtPoint(hit->id, hit->part) == 0 && host_.warning) {
                host_.warning("The track could not be cut at this point.");
            }
            if (host_.chartRedraw) { host_.chartRedraw(); }
        }
        return;
    }
    if (state_.modes.SymbolDrawMode) {
        const auto placed = edits_.AddSymbolAtCursor(tools.symbolCode, tools.symbolColour);
        if (placed.id == 0) {
            if (host_.warning) { host_.warning("The symbol could not be stored."); }
        } else if (placed.askName && host_.nameObject) {
            host_.nameObject(placed.id);
        }
        // Redrawn after a failure as well as after success. An id of 0 is the sign that the symbol
        // was not stored.
        if (host_.chartRedraw) { host_.chartRedraw(); }
        return;
    }
    if (state_.modes.SymbolMoveMode) {
        const auto hit = tools.symbolBtn && host_.pickObject ? host_.pickObject(405, p) : std::nullopt;
        if (!hit) {
            state_.modes.SymbolPlaceMode = 0;
            return;
        }
        // SymbolPlaceMode holds the id of the symbol that was picked up, with 0 for none, so it is
        // both the flag and the object to move.
        if (state_.modes.SymbolPlaceMode == 0) {
            state_.modes.SymbolPlaceMode = hit->id;
            state_.AnchorGeo = state_.CursorGeo;
            return;
        }
        if (!edits_.MoveSymbol(state_.modes.SymbolPlaceMode, state_.CursorGeo, tools.symbolColour, tools.symbolCode) &&
            host_.warning) {
            host_.warning("The symbol could not be moved.");
        }
        if (host_.chartRedraw) { host_.chartRedraw(); }
        if (host_.focusPositionDialog) { host_.focusPositionDialog(); }
        state_.modes.SymbolPlaceMode = 0;
        return;
    }
    if (state_.modes.DrawObjectType > 0) {
        pickForList(fromMouse);
        return;
    }
    if (bearing.on) {
        bearingLeft(p, nearOwn);
        return;
    }
    if (tools.lineBarShown && state_.modes.ObjectEditMode && tools.lineTool > 1) {
        twoPointShape(p);
        return;
    }
    if (r.State == routes::RouteDrawing || state_.modes.LineKind == 2) {
        drawPoint(p);
        return;
    }
    if (r.State == routes::RouteEditing || state_.modes.LineKind == 3) {
        editPoint(p);
        return;
    }
    // These callbacks return true when they used the click. The order matters, as a click that
    // none of them wants ends as a zoom about the clicked point. Lights are offered only while no
    // route is being drawn or edited.
    if (host_.plainClick && host_.plainClick(p, nearOwn)) { return; }
    if (host_.updateFormClick && host_.updateFormClick(state_.CursorGeo, p, true)) { return; }
    if (r.State <= routes::RouteLoaded && host_.pickLight && host_.pickLight(p, false)) { return; }
    zoomIn(p, fromMouse);
}

void ChartMouse::pickForList(bool fromMouse)
{
    // The kind to look for is passed as 200 plus DrawObjectType, so type 2 asks for selector 202.
    // Without a hit the method returns with the type still set, and the user can try again.
    const auto hit =
        host_.pickObject ? host_.pickObject(200 + state_.modes.DrawObjectType, state_.CursorChartPos) : std::nullopt;
    if (!hit) { return; }
    if (hit->kind == records::KindRoute) {
        // The return value is the number of the first repaired waypoint. Zero or less means there
        // is nothing to report.
        if (const int first = edits_.RepairRoutePoints(hit->id); first > 0 && host_.warning) {
            char text[96];
            std::snprintf(text, sizeof text, "WP %d is repaired. Check route onward from this wp!", first);
            host_.warning(text);
        }
        routes::R_typ& r = routes_.CurRoute();
        r.Id = hit->id;
        // Only the id is taken over here; the waypoints are not read in this method, and
        // LoadPending marks that they are still to come. A route that is already in a higher state
        // keeps it.
        r.LoadPending = 1;
        if (r.State == routes::RouteNone) { r.State = routes::RouteLoaded; }
        // A left click with the mouse selects the route in its stored order. The right button
        // arrives here with fromMouse false and selects it reversed, which editPoint() later
        // allows for when it numbers points.
        routes_.RouteInStoredOrder = fromMouse ? 1 : 0;
        commands_.WpPanelDirty = true;
        state_.modes.ObjectEditMode = 0;
        if (state_.modes.RouteEditState == 2) {
            // Picked for deletion: offered now, then the next one is chosen.
            state_.modes.DrawObjectType = 0;
            commands_.WpPanelDirty = false;
            commands_.RtDelExecute();
            if (host_.chartRedraw) { host_.chartRedraw(); }
            return;
        }
    } else if (state_.modes.LineKind != 0) {
        state_.modes.SelectedDbId = hit->id;
    }
    state_.modes.DrawObjectType = 0;
    if (host_.chartRedraw) { host_.chartRedraw(); }
}

// A click near own ship lets the line start from the ship again and releases it. A click elsewhere
// fixes the start at the clicked position and opens the cross panel. The old cross text goes in
// both cases, as it belongs to the previous line.
void ChartMouse::bearingLeft(const ScreenPoint& p, bool nearOwn)
{
    bearing.crossText.clear();
    if (nearOwn) {
        bearing.anchored = false;
        bearing.frozen = false;
        bearing.crossPanelShown = false;
    } else {
        bearing.anchored = true;
        bearing.anchorGeo = state_.CursorGeo;
        state_.AnchorGeo = state_.CursorGeo;
        state_.AnchorPos = p;
        bearing.crossPanelShown = true;
    }
    if (host_.redrawOverlay) { host_.redrawOverlay(); }
}

void ChartMouse::bearingRight(const ScreenPoint& p, bool nearOwn)
{
    if (nearOwn) {
        // Near own ship the line is frozen only if it has an anchor; without one this releases it.
        // The return leaves endGeo as it was.
        bearing.frozen = bearing.anchored;
        return;
    }
    if (bearing.anchored) {
        // First the monitored route is left, then the make-route question;
        // either answer may come after this click has returned, so the
        // click's positions travel with them by value.
        const core::GeoPoint anchorGeo = bearing.anchorGeo;
        const core::GeoPoint clickGeo = state_.CursorGeo;
        // The weak pointer tells whether this object still exists when an answer arrives. The
        // check has to come before any member is touched, since the captured this may be dangling
        // by then.
        const std::weak_ptr<int> life = life_;
        auto make = [this, life, anchorGeo, clickGeo, p](bool yes) {
            if (life.expired() || !yes) { return; }
            makeBearingRoute(anchorGeo, clickGeo, p);
            if (host_.answered) { host_.answered(); }
        };
        // mutable is needed because the inner question is moved out of the closure, which is
        // therefore good for one call only.
        auto ask = [this, life, make = std::move(make)](bool stopped) mutable {
            if (life.expired() || !stopped) { return; }
            if (host_.askMakeRoute) { host_.askMakeRoute(std::move(make)); }
        };
        if (host_.stopRoute) {
            host_.stopRoute(std::move(ask));
        } else {
            // With no callback to stop a route, the question is asked at once as if stopping had
            // succeeded.
            ask(true);
        }
    } else {
        bearing.frozen = true;
    }
    // Set straight away for a click away from own ship, without waiting for the answers above.
    // middleClick() uses it as the far end of the line it keeps.
    bearing.endGeo = state_.CursorGeo;
}

void ChartMouse::makeBearingRoute(const core::GeoPoint& anchorGeo, const core::GeoPoint& clickGeo,
                                  const core::ScreenPoint& click)
{
    bearing.frozen = false;
    routes::R_typ& r = routes_.CurRoute();
    r.clear();
    r.Id = routes::kTemporaryRouteId;
    r.State = routes::RouteLoaded;
    const core::GeoPoint ownPos = host_.ownPos ? host_.ownPos() : core::GeoPoint{};
    r.Wp[0].Pos = ownPos;
    r.Wp[1].Pos = anchorGeo;
    r.Wp[2].Pos = clickGeo;
    const auto anchorScreen = screenOf(anchorGeo);
    // The route runs from own ship over the anchor to the click. If the click lies within
    // kMinPointSpacing of the anchor, the third point would make a leg of almost no length, so
    // only two count; Wp[2] is filled in but stays outside Count.
    r.Count = anchorScreen && near(*anchorScreen, click, kMinPointSpacing) ? 2 : 3;
    for (int k = 0; k < 3; ++k) { r.Wp[std::size_t(k)].StoredOrder = 1; }
    // The monitor measures to the wheel-over points and reads the legs:
    // the route is prepared as any route in a slot.
    if (host_.routeChanged) {
        host_.routeChanged(r);
    } else {
        routes::PrepareRoute(r, {});
    }
    routes_.RouteInStoredOrder = 1;
    commands_.WpPanelDirty = true;
    bearing.on = false;
    bearing.crossText.clear();
    bearing.crossPanelShown = false;
    temporaryRouteMade = true;
}

void ChartMouse::twoPointShape(const ScreenPoint& p)
{
    ++state_.modes.RouteMode;
    if (state_.modes.RouteMode == 1) {
        state_.AnchorGeo = state_.CursorGeo;
        state_.AnchorPos = p;
        if (tools.lineTool == 4) {
            bearing.crossText.clear();
            bearing.crossPanelShown = true;
        }
    } else if (near(p, state_.AnchorPos, kMinPointSpacing)) {
        state_.modes.RouteMode = 1;
    } else {
        // The shape's type is the tool number plus 4, so tool 2 is stored as type 6. The counter
        // returns to 0 even if storing failed, and the next click begins a new shape.
        const std::int32_t id =
            edits_.AddShape(tools.lineTool + 4, state_.AnchorGeo, state_.CursorGeo, tools.lineColour);
        state_.modes.RouteMode = 0;
        bearing.crossPanelShown = false;
        if (id == 0) {
            if (host_.warning) { host_.warning("The shape could not be stored."); }
        } else if (host_.nameObject) {
            host_.nameObject(id);
        }
        if (host_.chartRedraw) { host_.chartRedraw(); }
    }
    if (host_.focusPositionDialog) { host_.focusPositionDialog(); }
}

// Serves routes and lines alike, with route choosing between them. Once a point has been set, a
// click within kMinPointSpacing of AnchorPos is ignored, so that no two points fall almost on each
// other.
void ChartMouse::drawPoint(const ScreenPoint& p)
{
    routes::R_typ& r = routes_.CurRoute();
    const bool route = r.State == routes::RouteDrawing;
    if (state_.modes.RouteMode > 0 && near(p, state_.AnchorPos, kMinPointSpacing)) { return; }
    ++state_.modes.RouteMode;
    // At the limit the click adds no point and finishes the object as the OK button would.
    if (state_.modes.RouteMode >= routes::kMaxWaypoints) {
        if (route) {
            commands_.RtOkExecute();
        } else if (host_.liOk) {
            host_.liOk();
        }
        return;
    }
    bool askName = false;
    std::string error;
    // StartObject works on a copy, so whatever it does to the settings does not reach objectTools.
    ObjectToolSettings settings = objectTools;
    if (!edits_.StartObject(state_.CursorGeo, route ? records::KindRoute : records::KindLine, false, settings, &askName,
                            &error)) {
        // The counter was raised before storing, so a failure has to take it back. Otherwise the
        // next point would be counted one too high.
        --state_.modes.RouteMode;
        if (host_.warning) { host_.warning(error); }
        return;
    }
    if (askName && host_.nameObject) { host_.nameObject(route ? r.Id : state_.modes.SelectedDbId); }
    if (state_.modes.RouteMode > 1 && host_.hideNameDialog) { host_.hideNameDialog(); }
    if (route) {
        r.DrawZoomStep = static_cast<std::int16_t>(host_.zoomStep ? host_.zoomStep() : 0);
        // The row shown is the one for the next point: after the first point RouteMode is 1 and
        // row 2 is selected.
        if (host_.waypointRows) { host_.waypointRows(state_.modes.RouteMode + 1); }
    }
    if (host_.chartRedraw) { host_.chartRedraw(); }
}

// Works in two clicks: with SelectedRow below 1 the first picks a point, or inserts one on a leg
// and picks that, and the next drops it at the cursor. Points are tried before legs because a
// waypoint also lies on its own legs.
void ChartMouse::editPoint(const ScreenPoint& p)
{
    routes::R_typ& r = routes_.CurRoute();
    const bool line = state_.modes.LineKind == 3;
    std::string error;
    if (SelectedRow < 1) {
        if (!line) {
            if (const int k = hitWaypoint(r, p); k >= 0) {
                // While the route in use is edited, the active waypoint and its two neighbours
                // cannot be picked. With waypoint 4 active, indexes 3, 4 and 5 are refused.
                if (tools.routeEditMode && std::abs(k - tools.activeWp) <= 1) { return; }
                SelectedRow = k + 1;
                state_.AnchorGeo = r.Wp[std::size_t(k)].Pos;
                if (host_.chartRedraw) { host_.chartRedraw(); }
                if (host_.waypointRows) { host_.waypointRows(SelectedRow); }
                if (host_.focusPositionDialog) { host_.focusPositionDialog(); }
                return;
            }
            const int leg = hitLeg(r, p);
            if (leg < 0) { return; }
            const bool stored = routes_.RouteInStoredOrder != 0;
            // The store counts points from 1 in stored order. For a reversed route of 5 points,
            // leg 1 joins rows 2 and 3, which are stored points 4 and 3, so the new one goes after
            // 5 - 1 - 1 = 3.
            const int after = stored ? leg + 1 : r.Count - leg - 1;
            if (!edits_.StoreObjectPoints(after, true, &error)) {
                if (host_.warning) { host_.warning(error); }
                return;
            }
            // The new point follows the leg's start: on leg 1, between rows 2 and 3, it becomes
            // row 3. It stays picked, so it moves with the cursor until the next click. EtaWpIndex
            // moves up if it pointed beyond the insertion, to keep naming the same waypoint.
            SelectedRow = leg + 2;
            ++state_.modes.RouteMode;
            if (commands_.EtaWpIndex > leg) { ++commands_.EtaWpIndex; }
            recomputeLeg(r, leg);
            recomputeLeg(r, leg + 1);
            if (host_.waypointRows) { host_.waypointRows(SelectedRow); }
        } else {
            const auto& pts = state_.ObjScreenPts;
            for (std::size_t k = 0; k < pts.size(); ++k) {
                if (near(pts[k], p, kWaypointTolerance + 1)) {
                    SelectedRow = static_cast<int>(k) + 1;
                    if (host_.chartRedraw) { host_.chartRedraw(); }
                    return;
                }
            }
            for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
                if (segmentDistance(p, pts[k], pts[k + 1]) <= kWaypointTolerance) {
                    if (!edits_.StoreObjectPoints(static_cast<int>(k) + 1, true, &error)) {
                        if (host_.warning) { host_.warning(error); }
                        return;
                    }
                    SelectedRow = static_cast<int>(k) + 2;
                    break;
                }
            }
            if (SelectedRow < 1) { return; }
        }
        if (host_.chartRedraw) { host_.chartRedraw(); }
        if (host_.focusPositionDialog) { host_.focusPositionDialog(); }
        if (!line && r.validWaypoint(SelectedRow - 1)) { state_.AnchorGeo = r.Wp[std::size_t(SelectedRow) - 1].Pos; }
        return;
    }

    // Drop the picked point here.
    const std::int32_t id = line ? state_.modes.SelectedDbId : r.Id;
    int number = SelectedRow;
    // Translates the displayed row into the stored number when the route runs reversed: of 5
    // points, row 2 is stored point 4.
    if (!line && routes_.RouteInStoredOrder == 0) { number = r.Count - SelectedRow + 1; }
    const bool temporary = !line && r.isTemporary();
    // A temporary route has no stored points, so MovePoint is skipped and the move is made in
    // memory alone.
    if (!temporary && !edits_.MovePoint(id, number, state_.CursorGeo)) {
        if (host_.warning) { host_.warning("The point could not be stored; it stays where it was."); }
    } else if (!line && r.validWaypoint(SelectedRow - 1)) {
        routes::WP_typ& wp = r.Wp[std::size_t(SelectedRow) - 1];
        wp.Pos = state_.CursorGeo;
        wp.ScreenX = p.x;
        wp.ScreenY = p.y;
        recomputeLeg(r, SelectedRow - 2);
        recomputeLeg(r, SelectedRow - 1);
        r.DrawZoomStep = static_cast<std::int16_t>(host_.zoomStep ? host_.zoomStep() : 0);
    } else if (line && std::size_t(SelectedRow) <= state_.ObjScreenPts.size()) {
        state_.ObjScreenPts[std::size_t(SelectedRow) - 1] = p;
    }
    // The pick ends whether or not storing succeeded, so the next click starts with a new choice.
    SelectedRow = -1;
    if (host_.chartRedraw) { host_.chartRedraw(); }
    if (host_.waypointRows) { host_.waypointRows(0); }
    state_.AnchorGeo = host_.ownPos ? host_.ownPos() : core::GeoPoint{};
}

// Tests run in order of precedence as in leftClick(). Most branches finish or cancel the mode that
// is on, and only a click that no mode or callback takes zooms out.
void ChartMouse::rightClick(const ScreenPoint& p, bool nearOwn)
{
    routes::R_typ& r = routes_.CurRoute();
    const bool editMode = state_.modes.ObjectEditMode != 0;
    const bool lineMode = editMode;
    if (state_.modes.DrawObjectType == 2) {
        if (state_.modes.RouteEditState == 2) {
            commands_.RtOkExecute();
        } else {
            pickForList(false);
        }
        return;
    }
    if (state_.modes.SymbolDrawMode || state_.modes.SymbolMoveMode || state_.modes.RouteEditState == 5) {
        if (host_.syOk) { host_.syOk(); }
        return;
    }
    if (editMode && (r.State == routes::RouteDrawing || state_.modes.RouteEditState == 2)) {
        commands_.RtOkExecute();
        return;
    }
    if ((lineMode && tools.lineBarShown &&
         (state_.modes.LineKind == 2 || state_.modes.RouteEditState == 3 || tools.lineTool > 1)) ||
        state_.modes.DrawObjectType == 3) {
        if (host_.liOk) { host_.liOk(); }
        return;
    }
    if (state_.modes.RouteEditState == 1 || tools.SymbolEditPending) {
        state_.modes.RouteEditState = 0;
        tools.SymbolEditPending = false;
        return;
    }
    if (r.State == routes::RouteEditing && state_.modes.LineKind != 3) {
        // Nothing is removed while a point is being moved, nor from a temporary route.
        if (SelectedRow >= 1 || r.isTemporary()) { return; }
        std::string error;
        bool removed = false;
        // Repeats until no waypoint is left under the cursor, so points lying on top of each other
        // go with one click. The loop depends on StoreObjectPoints taking the point out of r as
        // well; if it stayed there, hitWaypoint() would find it again without end.
        for (int k = hitWaypoint(r, p); k >= 0; k = hitWaypoint(r, p)) {
            if (!edits_.StoreObjectPoints(k + 1, false, &error)) {
                if (host_.warning) { host_.warning(error); }
                break;
            }
            removed = true;
            // An index beyond the removed waypoint moves down by one so that it still names the
            // same one. With index 4 and waypoint 2 removed, it becomes 3.
            if (commands_.EtaWpIndex > k) { --commands_.EtaWpIndex; }
            state_.modes.RouteMode = std::max(state_.modes.RouteMode - 1, 0);
        }
        if (removed) {
            if (host_.chartRedraw) { host_.chartRedraw(); }
            if (host_.redrawOverlay) { host_.redrawOverlay(); }
            if (host_.waypointRows) { host_.waypointRows(0); }
        }
        SelectedRow = -1;
        return;
    }
    if (state_.modes.LineKind == 3) {
        if (SelectedRow < 1) {
            const auto& pts = state_.ObjScreenPts;
            for (std::size_t k = 0; k < pts.size(); ++k) {
                if (near(pts[k], p, kWaypointTolerance + 1)) {
                    std::string error;
                    if (!edits_.StoreObjectPoints(static_cast<int>(k) + 1, false, &error) && host_.warning) {
                        host_.warning(error);
                    }
                    if (host_.chartRedraw) { host_.chartRedraw(); }
                    // One point per click for lines. Leaving the loop also avoids walking on
                    // through a list that the removal may have changed.
                    break;
                }
            }
        }
        return;
    }
    if (state_.modes.DrawObjectType > 0) {
        state_.modes.DrawObjectType = 0;
        return;
    }
    if (bearing.on) {
        bearingRight(p, nearOwn);
        return;
    }
    if (tools.queryBtn) {
        tools.queryBtn = false;
        if (host_.chartRedraw) { host_.chartRedraw(); }
        return;
    }
    if (tools.deleteDataFunction) {
        tools.deleteDataFunction = false;
        return;
    }
    // The light is offered the click before the form, the reverse of the order in leftClick().
    if (host_.pickLight && host_.pickLight(p, true)) { return; }
    if (host_.updateFormClick && host_.updateFormClick(state_.CursorGeo, p, false)) { return; }
    zoomOut(p);
}

// With an anchored bearing line the click keeps that line from the anchor to endGeo and clears the
// cross panel, while the tool stays on for another one. Otherwise it centres the chart without
// changing the scale.
void ChartMouse::middleClick(const ScreenPoint& p)
{
    if (bearing.on && bearing.anchored) {
        bearing.keepLine(bearing.anchorGeo, bearing.endGeo);
        bearing.crossText.clear();
        bearing.crossPanelShown = false;
        if (host_.chartRedraw) { host_.chartRedraw(); }
        return;
    }
    if (host_.centreOnPoint) { host_.centreOnPoint(p); }
    commonTail();
}

}  // namespace bridge
