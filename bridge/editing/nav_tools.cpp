/*
 * Turns the state of the navigation tools into a flat list of screen primitives for one paint,
 * with a rectangle that encloses them. The builder adds each primitive and widens the rectangle in
 * the same step. Positions pass through the scene's view, and a part whose position can't be
 * converted is left out while the rest is still drawn. A paint also writes back to the bearing
 * tool: it updates the end position and empties a rejected cross bearing. A separate check copies
 * the few waypoints around the cursor into a small window and runs the turn calculation there, so
 * the route itself stays unchanged.
 */
#include "bridge/editing/nav_tools.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/geodesy_lib.h"

namespace bridge {
namespace {

// Pixels. Rays are not clipped to the view, so their far ends count in the drawing's bounds too.
constexpr double kRayLength = 1600.0;

// The `empty` flag makes the first item replace the rectangle. Merging with the initial zero
// rectangle would stretch the bounds to the screen origin.
void grow(core::ScreenRect& r, bool& empty, const core::ScreenPoint& p, int margin)
{
    const core::ScreenRect add{p.x - margin, p.y - margin, p.x + margin, p.y + margin};
    if (empty) {
        r = add;
        empty = false;
        return;
    }
    r.left = std::min(r.left, add.left);
    r.top = std::min(r.top, add.top);
    r.right = std::max(r.right, add.right);
    r.bottom = std::max(r.bottom, add.bottom);
}

// Whatever adds an item must also grow the bounds, since `bounds` is the only record of the area
// the items cover.
struct Builder {
    ToolDrawing out;
    bool empty = true;

    void line(core::ScreenPoint a, core::ScreenPoint b, ToolPrimitive::Style style, int width, int colour)
    {
        ToolPrimitive p;
        p.kind = ToolPrimitive::Kind::Line;
        p.a = a;
        p.b = b;
        p.style = style;
        p.width = width;
        p.colour = colour;
        out.items.push_back(std::move(p));
        grow(out.bounds, empty, a, width + 1);
        grow(out.bounds, empty, b, width + 1);
    }
    void circle(core::ScreenPoint c, int radius, ToolPrimitive::Style style, int colour)
    {
        ToolPrimitive p;
        p.kind = ToolPrimitive::Kind::Circle;
        p.a = c;
        p.radius = radius;
        p.style = style;
        p.colour = colour;
        out.items.push_back(std::move(p));
        grow(out.bounds, empty, c, radius + 2);
    }
    void dot(core::ScreenPoint c, int colour)
    {
        ToolPrimitive p;
        p.kind = ToolPrimitive::Kind::Dot;
        p.a = c;
        p.radius = 4;
        p.colour = colour;
        out.items.push_back(std::move(p));
        grow(out.bounds, empty, c, 6);
    }
    void text(core::ScreenPoint at, std::string s, int colour)
    {
        ToolPrimitive p;
        p.kind = ToolPrimitive::Kind::Text;
        p.a = at;
        p.text = std::move(s);
        p.colour = colour;
        out.items.push_back(std::move(p));
        // The text is not measured. The box is an estimate reaching from 10 pixels left of `at` to
        // 60 right of it, and 35 up and down.
        grow(out.bounds, empty, {at.x + 25, at.y}, 35);
    }
    void polyline(std::vector<core::ScreenPoint> pts, int width, int colour)
    {
        // The bounds are taken before the points are moved into the primitive, as `pts` is empty
        // afterwards.
        for (const auto& q : pts) { grow(out.bounds, empty, q, width + 1); }
        ToolPrimitive p;
        p.kind = ToolPrimitive::Kind::Polyline;
        p.points = std::move(pts);
        p.width = width;
        p.colour = colour;
        out.items.push_back(std::move(p));
    }
};

// False without a view as well, so callers need no check of their own. The point is to be used
// only after true.
bool toScreen(const ToolScene& s, const core::GeoPoint& g, core::ScreenPoint& p)
{
    return s.view && s.view->geoToScreen(g, p);
}

// Cuts the fraction off: offsets 3 and 4 give 5, offsets 1 and 1 give 1.
int pixelDistance(core::ScreenPoint a, core::ScreenPoint b)
{
    return static_cast<int>(std::hypot(double(a.x - b.x), double(a.y - b.y)));
}

}  // namespace

// Shifts from the oldest slot up. In the other order the newest line would be copied into all
// slots.
void BearingTool::keepLine(const core::GeoPoint& start, const core::GeoPoint& end)
{
    kept[2] = kept[1];
    kept[1] = kept[0];
    kept[0] = KeptBearingLine{start, end};
}

// Reads at most four characters and stops at the first that is not a digit, so "45.5" counts as
// 45. "12345" is cut to 1234, which is above 360 and sets `clear`; text without a leading number
// leaves `clear` false, so the box keeps it.
std::optional<double> crossBearingReciprocal(const std::string& text, bool* clear)
{
    if (clear) { *clear = false; }
    const std::string t = text.substr(0, 4);
    int value = 0;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    while (b < e && *b == ' ') { ++b; }
    const auto res = std::from_chars(b, e, value);
    if (res.ec != std::errc{} || value <= 0) { return std::nullopt; }
    if (value > 360) {
        if (clear) { *clear = true; }
        return std::nullopt;
    }
    // The result lies above 0 and up to 360: 90 gives 270, 270 gives 450 and then 90, and 180
    // stays 360 instead of becoming 0.
    double r = value + 180.0;
    if (r > 360.0) { r -= 360.0; }
    return r;
}

// Only the distance to the cursor is used; the bearing measured with it is dropped in favour of
// the typed one. The end is then laid off along a rhumb line in degrees and metres.
core::GeoPoint crossBearingEnd(const core::GeoPoint& anchor, const core::GeoPoint& cursor, double reciprocalDeg,
                               double leastNm)
{
    double range = 0, bearing = 0;
    core::RangeBearing(range, bearing, cursor, anchor);
    range = std::max(range, leastNm);
    const auto d = core::rhumbDirectDeg(core::nrm2deg(anchor.lat), core::nrm2deg(anchor.lon), reciprocalDeg,
                                        range * core::kMetresPerNm);
    return core::geoPointFromDegrees(d.latDeg, d.lonDeg);
}

core::ScreenPoint screenAlong(const core::ScreenPoint& origin, double bearingDeg, double rotationDeg, double length)
{
    // Adding 720 keeps the argument of fmod positive for a bearing of 10 with a rotation of 350:
    // 10 - 350 + 720 = 380, which gives 20 degrees. Screen y grows downwards, so the cosine is
    // subtracted below.
    const double a = core::deg2rad(std::fmod(bearingDeg - rotationDeg + 720.0, 360.0));
    return {origin.x + static_cast<std::int32_t>(std::lround(length * std::sin(a))),
            origin.y - static_cast<std::int32_t>(std::lround(length * std::cos(a)))};
}

ToolDrawing buildToolDrawing(BearingTool& bearing, const std::array<MarkerTool, 2>& ebl,
                             const std::array<MarkerTool, 2>& vrm, const ToolScene& scene)
{
    using Style = ToolPrimitive::Style;
    Builder b;
    core::ScreenPoint own;
    // `own` holds a usable position only when `ownShown` is true; each use below is tied to it.
    const bool ownShown = toScreen(scene, scene.ownPos, own);

    if (bearing.on) {
        core::ScreenPoint origin, end = scene.cursor;
        bool ok = true;
        if (bearing.anchored) {
            ok = toScreen(scene, bearing.anchorGeo, origin);
            // With both flags set the line runs from the anchor to the own ship, and follows the
            // ship from paint to paint.
            if (bearing.frozen) {
                ok = ok && ownShown;
                end = own;
            } else {
                // The end position is kept in the tool, where a line frozen at the own ship reads
                // it later. A valid cross bearing replaces it a few lines below.
                bearing.endGeo = scene.cursorGeo;
                bool clear = false;
                if (const auto r = crossBearingReciprocal(bearing.crossText, &clear)) {
                    // Converts the least length from pixels to miles: at 60 pixels per mile, 120
                    // pixels are 2 miles. A scale of 0 gives no minimum instead of a division by
                    // zero.
                    const double least = scene.pixelsPerNm > 0 ? kCrossBearingLeastPixels / scene.pixelsPerNm : 0.0;
                    bearing.endGeo = crossBearingEnd(bearing.anchorGeo, scene.cursorGeo, *r, least);
                    ok = ok && toScreen(scene, bearing.endGeo, end);
                }
                // A value above 360 is dropped here, and this paint already draws the line to the
                // cursor.
                if (clear) { bearing.crossText.clear(); }
            }
        } else {
            ok = ownShown;
            origin = own;
            if (bearing.frozen) { ok = ok && toScreen(scene, bearing.endGeo, end); }
        }
        if (ok) {
            if (bearing.anchored) { b.dot(origin, 25); }
            b.line(end, origin, Style::DashDot, 2, 25);
            if (scene.zoomStep < 16) {
                const int radius = pixelDistance(origin, end);
                // Circle primitives get no width from the builder. Two copies, one pixel to the
                // right and one pixel down, thicken the ring.
                b.circle(origin, radius, Style::DashDot, 25);
                b.circle({origin.x + 1, origin.y}, radius, Style::DashDot, 25);
                b.circle({origin.x, origin.y + 1}, radius, Style::DashDot, 25);
            }
        }
        // Kept lines show only while the bearing tool is on, even when the current line can't be
        // drawn. They are stored as chart positions, so they are converted anew for each paint.
        for (const auto& k : bearing.kept) {
            core::ScreenPoint s, e;
            if (k && toScreen(scene, k->start, s) && toScreen(scene, k->end, e)) {
                b.line(s, e, Style::DashDot, 2, 25);
            }
        }
    }

    if (scene.streamerLine && ownShown) {
        // The streamer angle is relative to the bow; adding the heading gives the true bearing
        // that `screenAlong` expects.
        b.line(own, screenAlong(own, scene.ownHeading + scene.streamerAngle, scene.rotation, kRayLength),
               Style::DashDotDot, 2, 0);
    }

    for (int k = 0; k < 2; ++k) {
        const MarkerTool& m = ebl[std::size_t(k)];
        if (!m.shown) { continue; }
        core::ScreenPoint origin = own;
        bool ok = ownShown;
        // An offset marker no longer depends on the own ship: `ok` is replaced, not combined, so
        // it can be drawn with the ship out of view.
        if (m.offset) {
            ok = toScreen(scene, m.origin, origin);
            if (ok) { b.dot(origin, 25); }
        }
        if (ok) {
            b.line(origin, screenAlong(origin, m.value, scene.rotation, kRayLength), k == 0 ? Style::Dot : Style::Dash,
                   2, 25);
        }
    }
    if (scene.zoomStep < 16) {
        for (int k = 0; k < 2; ++k) {
            const MarkerTool& m = vrm[std::size_t(k)];
            if (!m.shown) { continue; }
            core::ScreenPoint centre = own;
            bool ok = ownShown;
            if (m.offset) {
                ok = toScreen(scene, m.origin, centre);
                if (ok) { b.dot(centre, 25); }
            }
            // Range in miles times pixels per mile, cut to whole pixels. A ring that comes to 0
            // pixels is skipped, while the dot of an offset origin stays.
            const int radius = static_cast<int>(m.value * scene.pixelsPerNm);
            if (ok && radius > 0) {
                const Style style = k == 0 ? Style::Dot : Style::Dash;
                b.circle(centre, radius, style, 25);
                b.circle({centre.x + 1, centre.y}, radius, style, 25);
                b.circle({centre.x, centre.y + 1}, radius, style, 25);
            }
        }
    }

    // Rubber bands of the object in work.
    const routes::R_typ* route = scene.route;
    // Colour code 1 is entry 0; the clamp keeps code 0 from giving a negative entry.
    const int lineEntry = std::max(scene.lineColour - 1, 0);
    // `routeMode` is the number of points placed, so the last one is at index `routeMode - 1`, and
    // the check against `Count` keeps that index inside the route. The label shows the next
    // point's number, also when the last point can't be converted.
    if (route && route->State == routes::RouteDrawing && scene.routeMode > 0 && scene.routeMode <= route->Count) {
        core::ScreenPoint last;
        if (toScreen(scene, route->Wp[std::size_t(scene.routeMode) - 1].Pos, last)) {
            b.line(last, scene.cursor, Style::Dash, 2, 25);
        }
        b.text({scene.cursor.x - 6, scene.cursor.y - 12}, std::to_string(scene.routeMode + 1), 0);
    }
    if (scene.lineKind == 2 && scene.routeMode > 0) {
        core::ScreenPoint anchor;
        if (toScreen(scene, scene.anchorGeo, anchor)) { b.line(scene.cursor, anchor, Style::Dash, 2, lineEntry); }
    }
    // A dragged waypoint is joined to both neighbours; the first and the last have only one, hence
    // the two index checks.
    if (route && route->State == routes::RouteEditing && route->validWaypoint(scene.movingWaypoint)) {
        const int i = scene.movingWaypoint;
        core::ScreenPoint p;
        if (i > 0 && toScreen(scene, route->Wp[std::size_t(i) - 1].Pos, p)) {
            b.line(p, scene.cursor, Style::Dash, 2, 25);
        }
        if (i + 1 < route->Count && toScreen(scene, route->Wp[std::size_t(i) + 1].Pos, p)) {
            b.line(scene.cursor, p, Style::Dash, 2, 25);
        }
        b.text({scene.cursor.x - 6, scene.cursor.y - 12}, std::to_string(i + 1), 0);
    }
    if (scene.lineKind == 3 && scene.linePoints && scene.linePoints->size() > 1) {
        b.polyline(*scene.linePoints, 2, lineEntry);
    }
    if (scene.twoPointShape && scene.routeMode > 0) {
        core::ScreenPoint anchor;
        if (toScreen(scene, scene.anchorGeo, anchor)) { b.line(anchor, scene.cursor, Style::Solid, 2, lineEntry); }
    }
    // A member of a local is not moved by a plain return, so the move is spelled out to spare
    // copying the items.
    return std::move(b.out);
}

namespace {

// A few consecutive waypoints of a route, enough for the turns around one
// point.
struct TurnWindow {
    std::array<routes::WP_typ, 5> Wp{};
    std::int32_t Count = 0;
    std::int16_t DefTurn100 = 0;
};

}  // namespace

bool RubberBandTurnInvalid(const routes::R_typ& route, int routeMode, int movingWaypoint, const core::GeoPoint& cursor)
{
    TurnWindow w;
    w.DefTurn100 = route.DefTurn100;
    int first = 0;  // route index of the window's first point
    int atCursor = -1;
    if (route.State == routes::RouteDrawing && routeMode > 0 && routeMode <= route.Count) {
        // Takes up to three placed points and leaves the next slot for the cursor. With 5 points
        // placed, indices 2 to 4 fill slots 0 to 2 and the cursor gets slot 3.
        first = std::max(0, routeMode - 3);
        for (int k = first; k < routeMode; ++k) w.Wp[std::size_t(w.Count++)] = route.Wp[std::size_t(k)];
        atCursor = w.Count++;
    } else if (route.State == routes::RouteEditing && route.validWaypoint(movingWaypoint)) {
        // For waypoint 4 of a long route the window covers 2 to 6, and the cursor's slot is 2.
        // Near the ends it is shorter.
        first = std::max(0, movingWaypoint - 2);
        const int last = std::min(route.Count - 1, movingWaypoint + 2);
        for (int k = first; k <= last; ++k) w.Wp[std::size_t(w.Count++)] = route.Wp[std::size_t(k)];
        atCursor = movingWaypoint - first;
    } else {
        return false;
    }
    if (w.Count < 3) return false;  // a turn needs two legs
    routes::WP_typ& moved = w.Wp[std::size_t(atCursor)];
    moved.Pos = cursor;
    // The copied turn points belong to the old position, so they are cleared before the turn is
    // worked out again.
    moved.TurnStart = moved.TurnEnd = moved.TurnCentre = core::GeoPoint{};
    // Moving one point changes the legs on both its sides, and the turn calculation needs them up
    // to date. The last point starts no leg in the window.
    for (int k = 0; k + 1 < w.Count; ++k) {
        double range = 0, bearing = 0;
        core::RangeBearing(range, bearing, w.Wp[std::size_t(k) + 1].Pos, w.Wp[std::size_t(k)].Pos);
        w.Wp[std::size_t(k)].LegCourse = float(bearing);
        w.Wp[std::size_t(k)].LegLength = float(range);
    }
    bool invalid = false;
    core::TurnContext ctx;
    ctx.turnArcPending = &invalid;
    // The last point first (its wheel-over point is the next one's input),
    // then the turns in order; a window inside the route keeps the turn end
    // its first point has.
    core::CalcWaypointTurn(w, w.Count - 1, ctx);
    // Drops whatever the preparatory call reported, so only the ordered pass below decides the
    // result.
    invalid = false;
    for (int k = first == 0 ? 0 : 1; k < w.Count; ++k) core::CalcWaypointTurn(w, k, ctx);
    return invalid;
}

}  // namespace bridge
