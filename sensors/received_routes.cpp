/*
 * Fills the monitored route from WPL and RTE sentences and applies autopilot, rudder and streamer
 * sentences to the state shared with the panels. InstallProprietaryHandlers ties an NmeaContext to
 * one ProprietaryInputs; the handlers are plain functions, and those that need the inputs find
 * them again through that table. WPL positions go straight into Route1.Wp, while RTE sentences
 * only gather waypoint numbers and restart a countdown. RouteCountdownTick builds the route when
 * the countdown runs out, so the positions must have arrived by then. The streamer sentences share
 * ParserPosA and ParserPosB, where the last sentence to write an entry decides what it means.
 */
#include "sensors/received_routes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/navgeometry.h"
#include "routes/route_loading.h"
#include "sensors/nmea_fields.h"
#include "sensors/sensor_settings.h"
#include "sensors/sentence_handlers.h"
#include "sensors/target_table.h"

namespace sensors {

namespace {

// Neither pointer is owned. An entry whose nmea is null is free.
struct Installed {
    const NmeaContext* nmea = nullptr;
    ProprietaryInputs* inputs = nullptr;
};
std::array<Installed, 8> g_installed{};

ProprietaryInputs* inputsFor(NmeaContext& ctx) { return ProprietaryOf(ctx); }

// Received waypoints are written directly into Route1, so they are taken only while no route is in
// use there.
bool routeIdle(const ProprietaryInputs& in) { return in.routes.Route1.State == routes::RouteNone; }

// "%*6s%2ld%f%1s%3ld%f%1s%s"
std::uint32_t HandleWpl(NmeaContext& ctx, int channel)
{
    ProprietaryInputs* in = inputsFor(ctx);
    if (!in || !ctx.slotPort(SlotRoute, channel)) return 0;
    // Restarted before the idle check, so the sender still counts as present while its waypoints
    // are being ignored.
    ctx.SensorTimeout[CounterRoute] = 10;
    if (!routeIdle(*in)) return 0;
    char ns = 0, ew = 0;
    char ident[32] = {};
    FieldReader(ctx.text(channel))
        .skip(6)
        .integer(ctx.PosFmtLatDeg, 2)
        .real(ctx.PosFmtLatMin)
        .letter(ns)
        .integer(ctx.PosFmtLonDeg, 3)
        .real(ctx.PosFmtLonMin)
        .letter(ew)
        .word(ident, sizeof ident);
    // StoreReceivedWaypoint takes the hemisphere letters from entry 0, so they must be in place
    // before the call below. HandleDncn uses entries 1 to 5.
    ParsedPosition& p = ctx.ParsedPositionParts[0];
    p.ns = ns;
    p.ew = ew;
    if (ew != 'E' && ew != 'W') return 0;
    // atol gives 0 for an identifier without leading digits, which the range test then refuses;
    // "012" is stored as waypoint 12.
    const long n = std::atol(ident);
    if (n >= 1 && n <= kMaxReceivedWaypoint) in->StoreReceivedWaypoint(int(n));
    return 0;
}

// "%*6s%d%d%*s%*s%d..." : total sentences, sentence number, mode, route
// name, then the waypoint identifiers as integers.
std::uint32_t HandleRte(NmeaContext& ctx, int channel)
{
    ProprietaryInputs* in = inputsFor(ctx);
    if (!in || !ctx.slotPort(SlotRoute, channel)) return 0;
    ctx.SensorTimeout[CounterRoute] = 10;
    if (!routeIdle(*in)) return 0;
    std::int32_t total = 0, number = 0;
    FieldReader r(ctx.text(channel));
    r.skip(6).integer(total).integer(number).skip().skip();
    if (!r.ok()) return 0;
    // A route in several sentences is gathered from its first sentence on;
    // a sentence out of order starts the gathering again with itself.
    if (number <= 1 || number != in->RteNextSentence) in->RteWp.clear();
    // After sentence 1 the next expected is 2. If 3 arrives instead, the list is cleared, keeps
    // only the numbers from sentence 3, and 4 is expected.
    in->RteNextSentence = number + 1;
    for (;;) {
        std::int32_t wp = 0;
        r.integer(wp);
        if (!r.ok()) break;
        // Numbers beyond the 499th are read but not kept, which bounds the length of the route
        // built later.
        if (in->RteWp.size() < std::size_t(kMaxReceivedWaypoint)) in->RteWp.push_back(wp);
    }
    // Every accepted sentence starts the wait again, so the build happens only after the last one
    // has been followed by five ticks.
    in->RteBuildCountdown = kRteBuildSeconds;
    return 0;
}

// "$PANZS" + "TA": "%*8s%1s%1s".
std::uint32_t HandlePanzs(NmeaContext& ctx, int channel)
{
    ProprietaryInputs* in = inputsFor(ctx);
    const char* text = ctx.text(channel);
    if (!in || text[6] != 'T' || text[7] != 'A') return 0;
    char status = 0, mode = 0;
    FieldReader(text).skip(8).letter(status).letter(mode);
    if (status == 0) {
        ++in->dropped;
        return 0;
    }
    // Must come before the timer is set to 20, because the -1 it tests for would be gone
    // afterwards.
    if (ctx.SensorTimeout[CounterAutopilot] == -1 && mode == 'T') in->host.AutopilotHeadingControl();
    ctx.SensorTimeout[CounterAutopilot] = 20;
    AutopilotState& ap = in->pilot;
    // A working copy: the changes are compared with apMode at the end, so the host hears of a
    // sentence only when the view really differs.
    AutopilotModeView view = in->apMode;
    const bool visible = in->panel && in->panel->panelVisible();
    if (status == 'V') {
        // Acts only on the change to 'V'. Repeated 'V' sentences do not hide a panel that was
        // opened in the meantime.
        if (ap.SteeringModeChar != 'V') {
            ap.SteeringModeChar = 'V';
            view.text = "Not ready";
            view.headingButtonEnabled = false;
            view.trackButtonEnabled = false;
            if (in->panel) in->panel->setPanelVisible(false);
        }
    } else if (mode != ap.SteeringModeChar && ctx.window.StartupDone()) {
        // The mode is remembered only once startup is done. A mode reported earlier still counts
        // as new when the next sentence repeats it.
        ap.SteeringModeChar = mode;
        switch (mode) {
        case 'C': view.text = "Heading ctrl"; break;
        case 'E': view.text = "External"; break;
        case 'H':
            view.text = "Manual";
            view.trackButtonEnabled = false;
            break;
        case 'O': view.text = "Override"; break;
        case 'R': view.text = "ROT control"; break;
        case 'T': view.text = "Track control"; break;
        // An unlisted letter keeps the previous text, but the colour and button rules below still
        // apply to it.
        default: break;
        }
        view.trackColour = mode == 'T';
        if (visible && mode != 'E') in->panel->setPanelVisible(false);
        // Going from 'H' to 'C', for example, leaves the heading button off and turns the track
        // button on; 'O' and 'R' leave both on.
        view.headingButtonEnabled = mode != 'C' && mode != 'H' && mode != 'E';
        if (mode == 'H') view.headingButtonEnabled = false;
        if (mode == 'T') view.trackButtonEnabled = false;
        if (mode != 'H' && mode != 'T') view.trackButtonEnabled = true;
    }
    // Stands outside the change test, so in external mode each sentence opens the panel again if
    // it has been hidden.
    if (ap.SteeringModeChar == 'E' && in->panel && !in->panel->panelVisible()) in->panel->setPanelVisible(true);
    if (!(view == in->apMode)) {
        in->apMode = view;
        in->host.AutopilotModeChanged();
    }
    return 0;
}

// "$IICTS": "%*6s%f".
std::uint32_t HandleIicts(NmeaContext& ctx, int channel)
{
    ProprietaryInputs* in = inputsFor(ctx);
    if (!in) return 0;
    float v = 0;
    if (!FieldReader(ctx.text(channel)).skip(6).real(v).ok() || !std::isfinite(v)) return 0;
    in->pilot.PilotCourseIn = v;
    // With the panel open the set course belongs to the user: PilotCourse is left alone, and the
    // display follows the report only until the user has changed it.
    if (in->panel && in->panel->panelVisible()) {
        if (!in->panel->courseChanged()) in->panel->showSetCourse(v);
    } else {
        // With the panel hidden, or without one, the set course follows the reported course.
        in->pilot.PilotCourse = v;
    }
    return 0;
}

// "$PADRT": "%*6s%f".
std::uint32_t HandlePadrt(NmeaContext& ctx, int channel)
{
    ProprietaryInputs* in = inputsFor(ctx);
    if (!in) return 0;
    float v = 0;
    if (!FieldReader(ctx.text(channel)).skip(6).real(v).ok() || !std::isfinite(v)) return 0;
    in->pilot.PilotRotIn = v;
    if (in->panel && in->panel->panelVisible()) {
        // The slider is left alone while it is being moved or while a send countdown runs. The
        // conversion cuts towards zero, so -3.7 is shown as -3; PilotRotIn keeps the fraction.
        if (!in->panel->rotChanging() && in->panel->sendCountdown() < 0) in->panel->showReceivedRot(int(v));
    } else {
        in->pilot.PilotValue2 = v;
    }
    return 0;
}

// "$PANZR" + "SA": "%*8s%f%1s%f%1s%f%f".
std::uint32_t HandlePanzr(NmeaContext& ctx, int channel)
{
    const char* text = ctx.text(channel);
    if (text[6] != 'S' || text[7] != 'A') return 0;
    float stbd = 0, port = 0, e1 = 0, e2 = 0;
    char s1 = 0, s2 = 0;
    FieldReader(text).skip(8).real(stbd).letter(s1).real(port).letter(s2).real(e1).real(e2);
    // Each rudder value has its own status letter, so an invalid side keeps its old value without
    // holding back the other.
    if (s1 == 'A' && std::isfinite(stbd)) ctx.own.RudderStbd = stbd;
    if (s2 == 'A' && std::isfinite(port)) ctx.own.RudderPort = port;
    if (std::isfinite(e1)) ctx.own.RsaExtra1 = e1;
    if (std::isfinite(e2)) ctx.own.RsaExtra2 = e2;
    return 0;
}

// "$DNCN": set number, five positions, a final number.
std::uint32_t HandleDncn(NmeaContext& ctx, int channel)
{
    ProprietaryInputs* in = inputsFor(ctx);
    if (!in) return 0;
    std::int32_t n = 0;
    FieldReader r(ctx.text(channel));
    r.skip(5).integer(n);
    for (int k = 1; k <= 5; ++k) {
        ParsedPosition& p = ctx.ParsedPositionParts[std::size_t(k)];
        // Cleared first, so that a short sentence cannot combine its fields with those of the
        // previous one.
        p = ParsedPosition{};
        r.integer(p.latDeg, 2).real(p.latMin).letter(p.ns).integer(p.lonDeg, 3).real(p.lonMin).letter(p.ew);
    }
    // Twenty sets of five fill the 100 entries exactly; any other set number would index outside
    // the tables.
    if (n < 1 || n > kStreamerPositionSets) return 0;
    ctx.SensorTimeout[CounterStreamerPositions] = 60;
    for (int i = 0; i < 5; ++i) {
        double lon = 0, lat = 0;
        if (!ConvertParsedPosition(ctx, i + 1, lon, lat)) continue;
        // Set 3, position index 2 goes to entry 12; set 20, index 4 goes to entry 99, the last
        // one.
        const std::size_t at = std::size_t((n - 1) * 5 + i);
        in->ParserPosA[at] = lon;
        in->ParserPosB[at] = lat;
    }
    return 0;
}

bool usableLatLon(float lat, float lon)
{
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0f && std::fabs(lon) <= 180.0f;
}

std::uint32_t HandlePrtns(NmeaContext& ctx, int channel)
{
    ProprietaryInputs* in = inputsFor(ctx);
    if (!in) return 0;
    const char* text = ctx.text(channel);
    // Characters 0 to 5 are the head and 6 is the separator, so 7 is the first letter of the kind.
    // A shorter text gives 0 and ends in the default case.
    const char kind = std::strlen(text) > 7 ? text[7] : 0;
    switch (kind) {
    case 'P': {
        float lat = 0, lon = 0, angle = 0;
        if (!FieldReader(text).skip(6).skip().real(lat).real(lon).real(angle).ok() || !usableLatLon(lat, lon) ||
            !std::isfinite(angle)) {
            ++in->dropped;
            return 0;
        }
        in->ParserPosPair = core::geoPointFromDegrees(lat, lon);
        // Case 'C' adds this angle when it converts its points, so a new angle affects only
        // geometry sets received after it.
        in->StreamerRefAngle = angle;
        return 0;
    }
    case 'T': {
        char second[8] = {};
        std::int32_t n = 0;
        float lat = 0, lon = 0, course = 0, speed = 0;
        char name[33] = {};
        FieldReader(text)
            .skip(6)
            .skip()
            .word(second, sizeof second)
            .integer(n)
            .real(lat)
            .real(lon)
            .real(course)
            .real(speed)
            .word(name, sizeof name);
        if (second[0] != 'T') return 0;
        // Targets are ignored until the parser has noted an own position fix in this context.
        if (!ctx.PosFixSeen) return 0;
        // Southern and western positions are as valid as any other.
        if (!usableLatLon(lat, lon) || !std::isfinite(course) || !std::isfinite(speed) || n < 0 || n > 999) {
            ++in->dropped;
            return 0;
        }
        TargetContext* t = TargetsOf(ctx);
        if (!t) return 0;
        // Starts from an empty message, so nothing from an earlier target is carried into this
        // one.
        t->TtmMsg = TtmMessage{};
        // With n limited to 0 to 999 the identifiers stay within 9000 to 9999.
        t->TtmMsg.Id = 9000 + n;
        // Entry 99 lies just behind the geometry sets, which end at entry 98. As with positions
        // elsewhere, A holds the longitude and B the latitude.
        in->ParserPosB[99] = lat;
        in->ParserPosA[99] = lon;
        t->StreamerLat = lat;
        t->StreamerLon = lon;
        t->TtmMsg.Course = course;
        t->TtmMsg.Speed = speed;
        CopyText(t->TtmMsg.Name, sizeof t->TtmMsg.Name, name);
        t->TtmMsg.Status = 'T';
        return std::uint32_t(UpdateTargetTable(*t, KindStreamer));
    }
    case 'C': {
        // Set before the set number is checked, so a rejected geometry sentence also restarts the
        // timer.
        ctx.SensorTimeout[CounterStreamer] = 120;
        std::int32_t n = 0, skipped = 0;
        std::array<std::int32_t, 18> xy{};
        FieldReader r(text);
        r.skip(6).skip().integer(n).integer(skipped);
        for (auto& v : xy) r.integer(v);
        // Sets beyond the eleventh would reach past the point table.
        if (n < 1 || n > kStreamerGeometrySets) {
            ++in->dropped;
            return 0;
        }
        // Set 1 fills entries 0 to 8, set 3 entries 18 to 26 and set 11 entries 90 to 98.
        const int base = (n - 1) * 9;
        for (int i = 0; i < 9; ++i) {
            const double x = xy[std::size_t(2 * i)], y = xy[std::size_t(2 * i + 1)];
            const std::size_t at = std::size_t(base + i);
            // A point on an axis (straight ahead, astern or abeam) is a
            // point; only (0, 0) and values beyond 100 km mean none.
            if ((x == 0 && y == 0) || std::fabs(x) > 100000 || std::fabs(y) > 100000) {
                // Range 0 marks the entry as having no point. Its bearing in B is not cleared and
                // means nothing then.
                in->ParserPosA[at] = 0;
                continue;
            }
            // With x as the first argument the angle is counted clockwise from the y axis. For x =
            // -100, y = 0 and a reference angle of 30 this gives -90 + 30 = -60, which the loops
            // turn into 300.
            double b = core::rad2deg(std::atan2(x, y)) + in->StreamerRefAngle;
            while (b >= 360.0) b -= 360.0;
            while (b < 0.0) b += 360.0;
            in->ParserPosB[at] = b;
            // Metres to nautical miles: x = 300 and y = 400 give 500 m, stored as 0.27.
            in->ParserPosA[at] = std::hypot(x, y) * 0.00054;
        }
        return 0;
    }
    case 'L': {
        ctx.SensorTimeout[CounterStreamer] = 120;
        std::int32_t number = 0;
        float lat1 = 0, lon1 = 0, lat2 = 0, lon2 = 0;
        if (!FieldReader(text).skip(6).skip().integer(number).real(lat1).real(lon1).real(lat2).real(lon2).ok() ||
            !usableLatLon(lat1, lon1) || !usableLatLon(lat2, lon2)) {
            ++in->dropped;
            return 0;
        }
        ctx.ParsedPoints[0] = core::geoPointFromDegrees(lat1, lon1);
        ctx.ParsedPoints[1] = core::geoPointFromDegrees(lat2, lon2);
        // The colour is a shared setting, replaced only for this line and put back below, so the
        // user's choice survives.
        const std::uint8_t colour = ctx.settings.line_colour;
        ctx.settings.line_colour = 4;
        in->host.SetRouteMode(1);
        // The second point continues the object begun by the first, so it is sent only if that
        // start succeeded.
        if (in->host.StartObject(ctx.ParsedPoints[0], 3, true)) {
            in->host.SetRouteMode(2);
            in->host.StartObject(ctx.ParsedPoints[1], 3, false);
        }
        ctx.settings.line_colour = colour;
        return 0;
    }
    default: return 0;
    }
}

// "$POBLN": "%*6s%s%s%f%*s%f%*s%f".
std::uint32_t HandlePobln(NmeaContext& ctx, int channel)
{
    ProprietaryInputs* in = inputsFor(ctx);
    if (!in) return 0;
    char s1[8] = {}, s2[8] = {};
    float v1 = 0, v2 = 0, v3 = 0;
    FieldReader r(ctx.text(channel));
    // v1 and v2 are read only to reach v3, the angle that is used.
    r.skip(6).word(s1, sizeof s1).word(s2, sizeof s2).real(v1).skip().real(v2).skip().real(v3);
    if (s1[0] == 'E' && s2[0] == 'A') {
        // A line whose angle cannot be read is dropped: the line shown
        // stays as it was rather than jumping to the heading.
        if (!r.ok() || !std::isfinite(v3)) {
            ++in->dropped;
            return 0;
        }
        in->BearingLineRel = v3;
        in->BearingLineFlag = 10;
        in->host.DrawShipAndTargets();
    } else {
        in->BearingLineFlag = -1;
    }
    return 0;
}

// "$POLOP": "%*6s%d%*s%s%s%f%*s%f%*s%f".
std::uint32_t HandlePolop(NmeaContext& ctx, int channel)
{
    ProprietaryInputs* in = inputsFor(ctx);
    if (!in) return 0;
    std::int32_t request = 0;
    char flag[8] = {}, label[32] = {};
    float v1 = 0, v2 = 0, rel = 0;
    FieldReader r(ctx.text(channel));
    r.skip(6)
        .integer(request)
        .skip()
        .word(flag, sizeof flag)
        .word(label, sizeof label)
        .real(v1)
        .skip()
        .real(v2)
        .skip()
        .real(rel);
    // The 720 degree limit also keeps the wrapping loops below to a few rounds.
    if (!r.ok() || !std::isfinite(rel) || std::fabs(rel) > 720.0f) {
        ++in->dropped;
        return 0;
    }
    in->PolopRequestNo = request;
    // A relative angle of -700 with heading 10 gives -690, which two added turns bring to 30.
    float b = rel + ctx.own.OwnHdg;
    while (b >= 360.0f) b -= 360.0f;
    while (b < 0.0f) b += 360.0f;
    in->PolopBearing = b;
    // Without the 'D' flag the port of an earlier request stays in place.
    if (flag[0] == 'D') in->PolopReplyPort = channel;
    return 0;
}

}  // namespace

ProprietaryInputs::ProprietaryInputs(NmeaContext& n, routes::RouteSet& r, IProprietaryHost& h)
    : nmea(n), routes(r), host(h)
{}

// Frees its table entries, so that handlers still registered in the context find no inputs instead
// of a dangling pointer.
ProprietaryInputs::~ProprietaryInputs()
{
    for (auto& e : g_installed)
        if (e.inputs == this) e = {};
}

void ProprietaryInputs::StoreReceivedWaypoint(int n)
{
    if (n < 1 || n > kMaxReceivedWaypoint) return;
    const double lon = nmea.PosFmtLonDeg + double(nmea.PosFmtLonMin) / 60.0;
    double lat = nmea.PosFmtLatDeg + double(nmea.PosFmtLatMin) / 60.0;
    // The latitude is still unsigned here, so one range serves both hemispheres. Written as a
    // negation, the test also refuses NaN; latitude 0 is not stored.
    if (!(lat > 0.0 && lat <= 85.0) || !std::isfinite(lon)) return;
    double x = lon;
    // 10 degrees 15.0 minutes 'W' becomes -10.25.
    if (nmea.ParsedPositionParts[0].ew == 'W') x = -x;
    if (nmea.ParsedPositionParts[0].ns == 'S') lat = -lat;
    routes.Route1.Wp[std::size_t(n)].Pos = core::geoPointFromDegrees(lat, x);
}

void ProprietaryInputs::BuildRouteFromRte()
{
    routes::R_typ& route = routes.Route1;
    // The sources are read before any slot is written: a route that names
    // low numbers would otherwise copy slots it has already replaced.
    std::vector<routes::WP_typ> picked;
    for (const std::int32_t n : RteWp) {
        // A number out of range ends the route there: 5, 3, 0, 8 gives a route of waypoints 5 and
        // 3.
        if (n < 1 || n > kMaxReceivedWaypoint) break;
        picked.push_back(route.Wp[std::size_t(n)]);
    }
    route.Count = std::int32_t(picked.size());
    route.CpCount = 0;
    for (std::size_t i = 0; i < picked.size(); ++i) {
        routes::WP_typ& wp = route.Wp[i];
        // The route is packed from slot 0, so building it replaces received waypoints in the low
        // slots.
        wp = picked[i];
        // Values left in the slot by an earlier route must not carry over into this one.
        wp.Speed10 = 0;
        wp.Lane100 = 0;
        wp.Turn100 = 0;
        wp.Delay = 0;
        wp.Recompute = 1;
    }
    // The defaults, like the count and the waypoints, must be set before PrepareRoute works on the
    // route.
    route.DefSpeed10 = nmea.settings.wp_spd_std;
    route.DefLane100 = nmea.settings.wp_index_std;
    route.DefTurn100 = nmea.settings.wp_turn_std;
    // Legs and turns, as every route in a slot is prepared.
    routes::PrepareRoute(route, {}, nmea.settings.track_control[core::kTcMinTurnRadius]);
    route.Id = routes::kTemporaryRouteId;
    WpPanelDirty = true;
    // Called last, when the route is complete. An empty list also gets here, with a count of 0.
    host.ReceivedRouteBuilt();
}

void ProprietaryInputs::RouteCountdownTick()
{
    if (RteBuildCountdown <= 0) return;
    // Checked on every tick, because a route can be started after the sentences were received.
    if (routes.Route1.State > 0) {
        RteBuildCountdown = 0;
        return;
    }
    // From 5 the count passes 4, 3, 2 and 1, and the fifth tick builds the route once.
    if (--RteBuildCountdown == 0) BuildRouteFromRte();
}

void InstallProprietaryHandlers(NmeaContext& nmea, ProprietaryInputs& inputs)
{
    Installed* slot = nullptr;
    for (auto& e : g_installed)
        if (e.nmea == &nmea) slot = &e;
    if (!slot)
        for (auto& e : g_installed)
            if (!e.nmea) {
                slot = &e;
                break;
            }
    if (!slot) {
        // With all eight entries taken, the first is given up and the rest move down.
        // ProprietaryOf then returns null for the context that was dropped.
        std::move(g_installed.begin() + 1, g_installed.end(), g_installed.begin());
        slot = &g_installed.back();
    }
    *slot = {&nmea, &inputs};
    nmea.setHandler(SidWPL, HandleWpl);
    nmea.setHandler(SidRTE, HandleRte);
    nmea.setHandler(SidPANZS, HandlePanzs);
    nmea.setHandler(SidIICTS, HandleIicts);
    nmea.setHandler(SidPADRT, HandlePadrt);
    nmea.setHandler(SidPANZR, HandlePanzr);
    nmea.setHandler(SidDNCN, HandleDncn);
    nmea.setHandler(SidPRTNS, HandlePrtns);
    nmea.setHandler(SidPOBLN, HandlePobln);
    nmea.setHandler(SidPOLOP, HandlePolop);
}

ProprietaryInputs* ProprietaryOf(const NmeaContext& nmea)
{
    // Compares addresses, so a context must stay where it is while it is installed.
    for (const auto& e : g_installed)
        if (e.nmea == &nmea) return e.inputs;
    return nullptr;
}

}  // namespace sensors
