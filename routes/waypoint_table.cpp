/*
 * Builds the cell texts, totals and arrival times of the route in work and applies what the
 * operator types into them. An edit copies the route, changes it in memory, recomputes legs and
 * turns, hands the change to the store and puts the copy back when storing fails. After a
 * successful edit the table is rebuilt through LoadRoute, so the rows follow from the route and
 * are not patched one by one. The fixed ETA is held in the table, not in the route, and outlives
 * rebuilds; the planned arrivals are derived from it again each time.
 */
#include "routes/waypoint_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/formatting.h"
#include "core/geodesy_lib.h"
#include "core/navgeometry.h"
#include "routes/route_rules.h"

namespace routes {
namespace {

// The format must hold exactly one floating-point conversion; a result longer than 63 characters
// is cut.
std::string fmt(const char* f, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// The value is widened to long long, so every format passed here needs %lld, also for the 16-bit
// delay.
std::string fmtInt(const char* f, long long v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// A degree has 60 minutes of 10000 parts, hence 600000: 59.5 degrees becomes 35700000.
std::int32_t toTenThousandthMinutes(core::EngineUnits v) { return core::roundNearest(core::nrm2deg(v) * 600000.0); }
core::EngineUnits fromTenThousandthMinutes(std::int32_t v) { return core::deg2nrm(v / 600000.0); }

// Latitude and longitude both exactly 0 stand for a waypoint without a position; edits of single
// values are then kept in memory but not stored.
bool hasPosition(const WP_typ& wp) { return wp.Pos.lat != 0 || wp.Pos.lon != 0; }

// Decodes UTF-8 into code points; a byte that is not valid UTF-8 counts as
// one Latin-1 character (texts typed on an 8-bit keyboard).
std::u32string decode(const std::string& s)
{
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many continuation bytes follow: F0..F7 three, E0..EF two, C2..DF
        // one. C0 and C1 get none and end up as single Latin-1 characters.
        int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        // F8..FF also pass the test for E0 and above, but no UTF-8 sequence begins with them.
        if (c >= 0xF8) { extra = 0; }
        // The mask strips the length bits of the lead byte: 1F, 0F or 07 for one, two or three
        // followers. The degree sign C2 B0 gives 2, then 2 * 64 + 30 hex = B0.
        char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
        bool valid = c < 0x80 || extra > 0;
        for (int k = 1; valid && k <= extra; ++k) {
            // The length is tested before the byte is read, so a sequence cut off at the end of
            // the text counts as invalid.
            if (i + std::size_t(k) >= s.size() || (static_cast<unsigned char>(s[i + std::size_t(k)]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + std::size_t(k)]) & 0x3F);
        }
        // Only the lead byte is consumed on failure and the next byte is looked at afresh. A lone
        // B0 thus still makes one degree sign, and the characters after it keep their column.
        if (!valid) {
            out.push_back(c);
            ++i;
        } else {
            out.push_back(cp);
            i += std::size_t(extra) + 1;
        }
    }
    return out;
}

// Digits of characters first..last (1-based); blanks count as 0.
std::optional<int> digitField(const std::u32string& t, int first, int last)
{
    int v = 0;
    for (int p = first; p <= last; ++p) {
        // Characters past the end of the text read as blanks, so a short or empty text gives zeros
        // rather than a failure.
        const char32_t c = std::size_t(p) <= t.size() ? t[std::size_t(p - 1)] : U' ';
        if (c == U' ' || c == U'_') {
            // A blank still takes up its decimal place: "5 " gives 50 and " 5" gives 5.
            v *= 10;
        } else if (c >= U'0' && c <= U'9') {
            v = v * 10 + int(c - U'0');
        } else {
            return std::nullopt;
        }
    }
    return v;
}

// Leading number of a cell text such as "12.5 kt"; 0 when there is none.
double leadingNumber(const std::string& text)
{
    std::string t = text;
    // A decimal comma is accepted like a point: "12,5 kt" gives 12.5.
    std::replace(t.begin(), t.end(), ',', '.');
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // strtod also reads "inf" and "nan"; a NaN would slip through the callers' range tests, as
    // both of its comparisons are false.
    if (end == t.c_str() || !std::isfinite(v)) { return 0.0; }
    return v;
}

double legSpeed(const R_typ& r, int k) { return r.speedKn(k); }

// Legs come first, then the turns in rising order with one context handed from call to call. The
// loop also takes the slot after the last waypoint, which the table shows as an extra row while
// drawing, but stops at the array limit.
void recomputeTurns(R_typ& route)
{
    recomputeLegs(route);
    core::TurnContext ctx;
    for (int i = 0; i <= route.Count && i < kMaxWaypoints; ++i) { core::CalcWaypointTurn(route, i, ctx); }
}

}  // namespace

std::string formatTableLatLon(std::int32_t value, bool isLongitude)
{
    std::string s = core::FormatLatLon(value, isLongitude);
    const auto p = s.find(core::kDegreeSign);
    // The single degree character becomes the two-byte UTF-8 form that the cells use.
    if (p != std::string::npos) { s.replace(p, 1, "\xC2\xB0"); }
    return s;
}

std::optional<std::int32_t> parseTableLatLon(const std::string& text, bool isLongitude)
{
    // Fields are found by character position, so the text is decoded first; counted in bytes,
    // everything after the degree sign would be shifted by one. The separators themselves are not
    // checked.
    const std::u32string t = decode(text);
    const auto deg = isLongitude ? digitField(t, 1, 3) : digitField(t, 2, 3);
    const auto min = digitField(t, 6, 7);
    const auto thou = digitField(t, 9, 11);
    if (!deg || !min || !thou) { return std::nullopt; }
    // A text without a 14th character yields a blank here, which neither hemisphere test accepts.
    const char32_t h = t.size() >= 14 ? t[13] : U' ';
    bool negative = false;
    if (isLongitude) {
        if (h == U'W' || h == U'w') {
            negative = true;
        } else if (h != U'E' && h != U'e') {
            return std::nullopt;
        }
    } else {
        if (h == U'S' || h == U's') {
            negative = true;
        } else if (h != U'N' && h != U'n') {
            return std::nullopt;
        }
    }
    const int maxDeg = isLongitude ? 180 : 90;
    if (*deg > maxDeg || *min >= 60) { return std::nullopt; }
    // For " 59° 12.345' N" this is 59 * 600000 + 12 * 10000 + 345 * 10 = 35523450; the typed
    // thousandths are tens of the stored unit.
    const std::int64_t v = std::int64_t(*deg) * 600000 + std::int64_t(*min) * 10000 + std::int64_t(*thou) * 10;
    // 90° 00.001' passes the separate tests for degrees and minutes but totals 54000010, above the
    // 54000000 of the pole.
    if (v > std::int64_t(maxDeg) * 600000) { return std::nullopt; }
    return static_cast<std::int32_t>(negative ? -v : v);
}

// Solves the leg for its length and its course at `a`, then runs half the length from `a` on that
// course. Averaging the coordinates would fail at the 180th meridian, where 179 and -179 average
// to 0.
core::GeoPoint legMidpoint(const core::GeoPoint& a, const core::GeoPoint& b, bool greatCircle)
{
    const double lat1 = core::nrm2deg(a.lat), lon1 = core::nrm2deg(a.lon);
    const double lat2 = core::nrm2deg(b.lat), lon2 = core::nrm2deg(b.lon);
    const auto inv =
        greatCircle ? core::geodesicInverseDeg(lat1, lon1, lat2, lon2) : core::rhumbInverseDeg(lat1, lon1, lat2, lon2);
    const auto dir = greatCircle ? core::geodesicDirectDeg(lat1, lon1, inv.azimuth1Deg, inv.metres / 2)
                                 : core::rhumbDirectDeg(lat1, lon1, inv.azimuth1Deg, inv.metres / 2);
    return core::geoPointFromDegrees(dir.latDeg, dir.lonDeg);
}

// The low part tells the leg type, and a loaded route shows type 1 differently from one that is
// not loaded. Of several check marks the first in the order too long, second leg, first leg
// counts: type 1 in a loaded route with the second-leg mark gives 2 + 32 = 34.
int legSymbolCode(const R_typ& route, int k)
{
    const WP_typ& wp = route.Wp[std::size_t(k)];
    int code = 0;
    if (wp.LegType == 2) {
        code = 3;
    } else if (wp.LegType == 1) {
        code = route.State == RouteLoaded ? 2 : 1;
    }
    if (wp.CheckMarks & CheckLegTooLong) {
        code += 48;
    } else if (wp.CheckMarks & CheckSecondLeg) {
        code += 32;
    } else if (wp.CheckMarks & CheckFirstLeg) {
        code += 16;
    }
    return code;
}

// Both are kept as references and must outlive the table.
WaypointTable::WaypointTable(RouteSet& routes, WaypointStore& store) : routes_(routes), store_(store) {}

// The zone is subtracted before a plain UTC conversion, so the computer's own time zone plays no
// part: 12:00 UTC with zone -2 shows 14:00. Day, hour and minute stand at the characters from
// which ApplyCellEdit reads a typed ETA.
std::string WaypointTable::etaText(std::time_t t, int zoneHours) const
{
    const std::time_t shown = t - std::time_t(zoneHours) * 3600;
    std::tm tm{};
    if (gmtime_r(&shown, &tm) == nullptr) { return kNoValue; }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.  %02d:%02d", tm.tm_mday, tm.tm_hour, tm.tm_min);
    return buf;
}

// Fills everything but the ETA, which LoadRoute writes because it depends on the other waypoints.
// The last row has no departing leg, so its leg values show "---"; while drawing, the last row is
// the extra one after the final waypoint.
void WaypointTable::fillRow(int k, WaypointRow& row) const
{
    const R_typ& r = routes_.CurRoute();
    const WP_typ& wp = r.Wp[std::size_t(k)];
    auto& c = row.cells;
    const bool drawing = r.State == RouteDrawing;
    const int lastRow = drawing ? r.Count : r.Count - 1;
    const bool last = k >= lastRow;
    const bool first = k == 0;
    c[ColNumber] = std::to_string(k + 1);
    const int code = legSymbolCode(r, k);
    c[ColSymbolCode] = std::to_string(code);
    c[ColLegSymbol] = last ? kNoValue : (wp.LegType == 1 ? "GC" : wp.LegType == 2 ? "gc" : "RL");
    c[ColLat] = formatTableLatLon(toTenThousandthMinutes(wp.Pos.lat), false);
    c[ColLon] = formatTableLatLon(toTenThousandthMinutes(wp.Pos.lon), true);
    const double v = r.speedKn(k);
    const double radius = r.turnRadiusNm(k);
    c[ColLength] = last ? kNoValue : fmt("%.1f NM", wp.LegLength);
    c[ColCourse] = last ? kNoValue : fmt("%05.1f", wp.LegCourse);
    c[ColSpeed] = last || v <= 0 ? kNoValue : fmt("%.1f kt", v);
    c[ColLane] = last ? kNoValue : fmt("%.2f NM", r.laneNm(k));
    c[ColTurn] = last || first ? kNoValue : fmt("%.2f NM", radius);
    const std::int32_t rot10 = Rot10FromTurn(v, radius);
    // The first and last points have no turn. The rate is in tenths and is rounded to whole
    // degrees per minute: 125 gives 12.5 + 0.5, cut to 13.
    c[ColRot] = last || first || radius <= 0 || v <= 0 || rot10 > 9999
        ? kNoValue
        : fmtInt("%lld \xC2\xB0/m", static_cast<long long>(std::trunc(rot10 / 10.0 + 0.5)));
    c[ColDelay] = wp.Delay == 0 ? kNoValue : fmtInt("%lld m.", wp.Delay);
    c[ColNote] = wp.Note;
    // A zero in the waypoint's own field means that the value shown comes from the route defaults.
    row.look.defaultSpeed = wp.Speed10 == 0;
    row.look.defaultLane = wp.Lane100 == 0;
    row.look.defaultTurn = wp.Turn100 == 0;
    row.look.zeroDelay = wp.Delay == 0;
    // LoadRoute uses the same condition for its warning; the two must stay alike so that a marked
    // row explains the warning.
    row.look.unsailableTurn = wp.NoArc != 0 && wp.Delay == 0;
}

// Works in three passes: totals and rates of turn, then the cells, then the arrival times. With
// `fill` false existing cells stay as they are, but all ETAs are written anew.
bool WaypointTable::LoadRoute(bool fill, const WaypointTableContext& ctx)
{
    R_typ& r = routes_.CurRoute();
    // Cleared before the early return, so that plannedArrival does not answer for a route that is
    // gone.
    planned_.clear();
    plannedRouteId_ = 0;
    if (r.Id == 0 || r.State == RouteNone) {
        rows_.clear();
        totalLength_ = 0;
        totalHours_ = 0;
        return false;
    }
    WpTableHoldOff = 0;
    const int count = std::clamp<int>(r.Count, 0, kMaxWaypoints);
    const bool drawing = r.State == RouteDrawing;
    const int rowCount = count + (drawing ? 1 : 0);
    // A changed number of rows empties them all; the empty number cell then gets each row filled
    // below even when `fill` is false.
    if (fill || int(rows_.size()) != rowCount) { rows_.assign(std::size_t(rowCount), WaypointRow{}); }
    totalLength_ = 0;
    totalHours_ = 0;
    for (int k = 0; k < count; ++k) {
        WP_typ& wp = r.Wp[std::size_t(k)];
        const double v = r.speedKn(k);
        wp.Rot10 = Rot10FromTurn(v, r.turnRadiusNm(k));
        // The last waypoint adds its delay but no leg. A leg without a speed counts in the length
        // but adds no time.
        if (k < count - 1) {
            totalLength_ += wp.LegLength;
            if (v > 0) { totalHours_ += float(wp.LegLength / v); }
        }
        totalHours_ += float(wp.Delay / 60.0);
    }
    for (int k = 0; k < rowCount; ++k) {
        WaypointRow& row = rows_[std::size_t(k)];
        if (fill || row.cells[ColNumber].empty()) { fillRow(k, row); }
        row.cells[ColEta] = kNoValue;
        row.look.fixedEta = false;
    }
    // A route that became shorter than the fixed waypoint's index loses its fixed ETA.
    if (fixedEtaWp_ >= count) { fixedEtaWp_ = -1; }
    // Times are counted in hours from a reference waypoint. With a fixed ETA this is the fixed
    // waypoint at its time, without one the active waypoint reached from the present place: 6 NM
    // to go at 12 kt gives now plus 30 minutes.
    if (!drawing && count > 0) {
        const bool fixed = fixedEtaWp_ >= 0;
        const int ref = fixed ? fixedEtaWp_ : std::clamp(ctx.activeWp, 0, count - 1);
        const std::time_t base = fixed ? fixedEtaTime_ : ctx.now;
        if (fixed) {
            planned_.assign(std::size_t(count), 0);
            plannedRouteId_ = r.Id;
        }
        const auto plan = [&](int i, double hours) {
            if (fixed) { planned_[std::size_t(i)] = std::int64_t(base) + std::llround(hours * 3600.0); }
        };
        double h = 0;
        for (int i = ref; i < count; ++i) {
            if (i == ref) {
                if (!fixed) {
                    // The leg arriving at waypoint i belongs to waypoint i - 1. Waypoint 0 has no
                    // arriving leg and takes its own speed.
                    const double v = legSpeed(r, std::max(0, i - 1));
                    if (!(v > 0)) { break; }
                    h = ctx.distToWpNm / v;
                }
            } else {
                const double v = legSpeed(r, i - 1);
                // Without a speed no later arrival can be worked out, so the rest of the rows keep
                // "---".
                if (!(v > 0)) { break; }
                h += r.Wp[std::size_t(i - 1)].LegLength / v;
            }
            rows_[std::size_t(i)].cells[ColEta] = etaText(base + std::time_t(std::llround(h * 3600.0)), ctx.zoneHours);
            plan(i, h);
            // Added after the cell is written: a cell shows the arrival, and the delay there moves
            // only the waypoints behind it.
            h += r.Wp[std::size_t(i)].Delay / 60.0;
        }
        if (fixed) {
            rows_[std::size_t(ref)].look.fixedEta = true;
            // Counts back from the fixed time. Each waypoint lies earlier by its departing leg and
            // its own delay: 12 NM at 12 kt with 30 minutes of delay gives -1.5 hours.
            h = 0;
            for (int i = ref - 1; i >= 0; --i) {
                const double v = legSpeed(r, i);
                if (!(v > 0)) { break; }
                h -= r.Wp[std::size_t(i)].LegLength / v + r.Wp[std::size_t(i)].Delay / 60.0;
                rows_[std::size_t(i)].cells[ColEta] =
                    etaText(base + std::time_t(std::llround(h * 3600.0)), ctx.zoneHours);
                plan(i, h);
            }
        }
    }
    if (r.State == RouteLoaded) {
        bool unsailable = false;
        for (int k = 0; k < count; ++k) {
            const WP_typ& wp = r.Wp[std::size_t(k)];
            unsailable = unsailable || (wp.NoArc != 0 && wp.Delay == 0);
        }
        // The warning falls due when the state changes from sailable to not, rather than at each
        // rebuild; once all turns can be sailed again, a later bad one warns anew.
        if (unsailable && !turnWarningGiven_) { turnWarningDue_ = true; }
        turnWarningGiven_ = unsailable;
    }
    return true;
}

std::int64_t WaypointTable::plannedArrival(std::int32_t routeId, int wp) const
{
    // Id 0 is tested by itself, because plannedRouteId_ is also 0 when nothing is planned.
    if (routeId == 0 || routeId != plannedRouteId_ || wp < 0 || wp >= int(planned_.size())) { return 0; }
    return planned_[std::size_t(wp)];
}

std::string WaypointTable::caption() const
{
    const R_typ& r = routes_.CurRoute();
    std::string s;
    const std::string n1 = r.name();
    // The length is limited to the array, so a name that fills it without a closing zero is still
    // read correctly.
    const std::string n2(r.Name2, strnlen(r.Name2, sizeof r.Name2));
    if (!n1.empty() || !n2.empty()) {
        s = n1;
        if (!n2.empty()) { s += " /--/ " + n2; }
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "    %d wp     %.1f Nm     ", r.Count, double(totalLength_));
    return s + buf + core::FormatEta(totalHours_, 1.0f);
}

bool WaypointTable::cellEditable(int wp, int column, bool editWaypoints) const
{
    const R_typ& r = routes_.CurRoute();
    if (wp < 0 || wp >= std::min<int>(r.Count, kMaxWaypoints)) { return false; }
    switch (column) {
    case ColLat:
    case ColLon:
        if (!editWaypoints) { return false; }
        break;
    case ColSpeed:
    case ColLane:
    case ColTurn:
    case ColRot:
    case ColEta:
    case ColDelay:
    case ColNote: break;
    default: return false;
    }
    // One leg of type 2 in a loaded route locks positions and notes for the whole route; speed,
    // lane, turn, rate of turn, ETA and delay stay open.
    if (r.State == RouteLoaded && (column <= ColCourse || column == ColNote)) {
        for (int k = 0; k < r.Count; ++k) {
            if (r.Wp[std::size_t(k)].LegType == 2) { return false; }
        }
    }
    return true;
}

// The masks put the digits at the character positions that parseTableLatLon and the ETA edit read;
// change them together.
std::string WaypointTable::editMask(int column)
{
    switch (column) {
    case ColLat: return "! 90\xC2\xB0 90.999' >L";
    case ColLon: return "!990\xC2\xB0 90.999' >L";
    case ColEta: return "!00.  00:00";
    default: return {};
    }
}

bool WaypointTable::storesEdits(const R_typ& r, const WaypointTableContext& ctx)
{
    // A stored route keeps every change of its values, as the other station
    // is to get it; positions are typed only with " Edit wayp." anyway.
    return !ctx.storeSuppressed && (ctx.editWaypoints || (r.Id != 0 && !r.isTemporary()));
}

// `before` must have been copied ahead of the first change, as a failed store puts the whole route
// back from it.
EditResult WaypointTable::storeEdit(int wp, bool defaultsChanged, const R_typ& before)
{
    if (store_.storeWaypoint(routes_.CurRoute(), wp, defaultsChanged)) { return {}; }
    routes_.CurRoute() = before;
    return {EditOutcome::StoreFailed, "The waypoint could not be stored; the route is unchanged."};
}

EditResult WaypointTable::storeAll(const R_typ& before)
{
    if (store_.storeAllPoints(routes_.CurRoute())) { return {}; }
    routes_.CurRoute() = before;
    return {EditOutcome::StoreFailed, "The route could not be stored; the route is unchanged."};
}

// Range checks come before the first write to the route, so a refused value leaves it untouched.
// After that come recomputing, storing and rebuilding; the store thus gets the route with its new
// legs and turns.
EditResult WaypointTable::ApplyCellEdit(int wp, int column, const std::string& text, const WaypointTableContext& ctx)
{
    if (!cellEditable(wp, column, ctx.editWaypoints)) { return {EditOutcome::NotEditable, {}}; }
    R_typ& r = routes_.CurRoute();
    const R_typ before = r;
    WP_typ& w = r.Wp[std::size_t(wp)];
    const double value = leadingNumber(text);
    auto refused = [](const char* why) { return EditResult{EditOutcome::Refused, why}; };
    bool storeRecord = true;
    switch (column) {
    case ColLat:
    case ColLon: {
        const auto v = parseTableLatLon(text, column == ColLon);
        if (!v) { return refused("Position out of range."); }
        (column == ColLat ? w.Pos.lat : w.Pos.lon) = fromTenThousandthMinutes(*v);
        break;
    }
    case ColSpeed:
        if (value < 0 || value > 500) { return refused("Speed out of range."); }
        // Digits beyond the stored step are cut, not rounded: 12.35 becomes 123 tenths. Typing 0
        // returns the waypoint to the route default.
        w.Speed10 = static_cast<std::uint16_t>(std::trunc(value * 10));
        break;
    case ColLane:
        // 655 * 100 = 65500 is the largest whole limit that fits the 16-bit field.
        if (value < 0 || value > 655) { return refused("Lane out of range."); }
        w.Lane100 = static_cast<std::uint16_t>(std::trunc(value * 100));
        r.RecheckPending = 1;
        break;
    case ColTurn:
        if (value < 0 || value > 655) { return refused("Turn radius out of range."); }
        w.Turn100 = static_cast<std::uint16_t>(std::trunc(value * 100));
        r.RecheckPending = 1;
        break;
    case ColRot: {
        // Capped before the conversion, because a huge typed number would not fit the integer.
        const auto rot10 = static_cast<std::int32_t>(std::trunc(std::min(value, 1.0e6) * 10));
        if (rot10 <= 0) { return refused("The rate of turn must be above 0."); }
        // The rate is kept as the radius that gives it at this waypoint's speed. A radius of 0
        // would mean the route default, so it is refused. The rebuild works the rate out again
        // from the rounded radius and may show a slightly different one.
        const auto turn = Turn100FromRot(r.speedKn(wp), rot10);
        if (!turn || *turn == 0) { return refused("Rate of turn out of range."); }
        w.Rot10 = rot10;
        w.Turn100 = *turn;
        r.RecheckPending = 1;
        break;
    }
    case ColDelay:
        if (value < 0 || value > 32767) { return refused("Delay out of range."); }
        w.Delay = static_cast<std::int16_t>(std::trunc(value));
        break;
    case ColEta: {
        const std::u32string t = decode(text);
        const auto day = digitField(t, 1, 2), hour = digitField(t, 6, 7), minute = digitField(t, 9, 10);
        // Clearing the day, or typing one that cannot be read, removes the fixed ETA and counts as
        // an accepted edit.
        if (!day || *day == 0) {
            fixedEtaWp_ = -1;
        } else {
            // The operator types shown time, so the month is taken from the present moment in the
            // shown zone; the zone is added back below to return to UTC.
            const std::time_t shownNow = ctx.now - std::time_t(ctx.zoneHours) * 3600;
            std::tm tm{};
            gmtime_r(&shownNow, &tm);
            const int month = tm.tm_mon;
            tm.tm_mday = *day;
            tm.tm_hour = hour.value_or(0);
            tm.tm_min = minute.value_or(0);
            tm.tm_sec = 1;
            const bool valid = hour && minute && *hour < 24 && *minute < 60 && *day <= 31;
            const std::time_t built = valid ? timegm(&tm) : std::time_t(-1);
            std::tm check{};
            // timegm rolls impossible dates over, 31 April into 1 May; the changed month gives
            // them away.
            if (built == std::time_t(-1) || gmtime_r(&built, &check) == nullptr || check.tm_mon != month) {
                fixedEtaWp_ = -1;
            } else {
                fixedEtaWp_ = wp;
                fixedEtaTime_ = built + std::time_t(ctx.zoneHours) * 3600;
            }
        }
        // The fixed ETA is no part of the route records, so there is nothing to store.
        storeRecord = false;
        break;
    }
    case ColNote:
        w.Note = text;
        // Notes have a record of their own and are stored here; the point record need not be
        // written again.
        if (storesEdits(r, ctx) && !store_.storeNote(r, wp)) {
            r = before;
            return {EditOutcome::StoreFailed, "The note could not be stored."};
        }
        storeRecord = false;
        break;
    default: return {EditOutcome::NotEditable, {}};
    }
    recomputeTurns(r);
    if (storeRecord && hasPosition(w) && storesEdits(r, ctx)) {
        const EditResult stored = storeEdit(wp, false, before);
        if (!stored.ok()) { return stored; }
    }
    LoadRoute(true, ctx);
    EditResult done;
    done.listChanged =
        column == ColSpeed || column == ColLane || column == ColTurn || column == ColRot || column == ColDelay;
    return done;
}

// Switches between types 0 and 1; type 2 cannot be changed here, nor can a loaded route or the
// last waypoint, which has no departing leg.
EditResult WaypointTable::ToggleLegType(int wp, const WaypointTableContext& ctx)
{
    R_typ& r = routes_.CurRoute();
    if (r.State == RouteLoaded || wp < 0 || wp >= std::min<int>(r.Count, kMaxWaypoints) - 1) {
        return {EditOutcome::NotEditable, {}};
    }
    const R_typ before = r;
    WP_typ& w = r.Wp[std::size_t(wp)];
    if (w.LegType == 1) {
        w.LegType = 0;
    } else if (w.LegType == 0) {
        double d = 0;
        core::InvPosComputation(w.Pos, r.Wp[std::size_t(wp + 1)].Pos, d);
        // Written as a negation so that a distance that is not a number is refused too; exactly
        // 300 NM is also too short.
        if (!(d > kLegToggleMinimumNm)) {
            return {EditOutcome::Refused, "Great circle legs must be longer than 300 NM."};
        }
        w.LegType = 1;
    } else {
        return {EditOutcome::NotEditable, {}};
    }
    recomputeTurns(r);
    if (hasPosition(w) && ctx.editWaypoints && !ctx.storeSuppressed) {
        const EditResult stored = storeEdit(wp, false, before);
        if (!stored.ok()) { return stored; }
    }
    LoadRoute(true, ctx);
    return {};
}

EditResult WaypointTable::InsertWaypoint(int wp, const WaypointTableContext& ctx)
{
    R_typ& r = routes_.CurRoute();
    const int count = std::min<int>(r.Count, kMaxWaypoints);
    if (!ctx.editWaypoints || wp < 1 || wp >= count) { return {EditOutcome::NotEditable, {}}; }
    if (count >= kMaxWaypoints) { return {EditOutcome::Refused, "The route is full (500 waypoints)."}; }
    const R_typ before = r;
    // Moves from the top down so that no waypoint is overwritten: with 4 waypoints and `wp` 2,
    // slot 3 goes to 4, then 2 to 3, and slot 2 is free.
    for (int k = count; k > wp; --k) { r.Wp[std::size_t(k)] = std::move(r.Wp[std::size_t(k - 1)]); }
    const WP_typ& prev = r.Wp[std::size_t(wp - 1)];
    WP_typ fresh;
    // After the move the waypoint that was at `wp` stands at `wp` + 1, so these are the two ends
    // of the old leg. A leg of type 2 is halved on the rhumb line and the new one becomes type 0.
    fresh.Pos = legMidpoint(prev.Pos, r.Wp[std::size_t(wp + 1)].Pos, prev.LegType == 1);
    fresh.LegType = prev.LegType == 1 ? 1 : 0;
    fresh.StoredOrder = prev.StoredOrder;
    fresh.DbId = prev.DbId;
    r.Wp[std::size_t(wp)] = std::move(fresh);
    r.Count = count + 1;
    // Critical points sit in slots of their own and refer to waypoints by number, so the
    // references must follow the shift.
    for (int c = 0; c < r.CpCount && c < kMaxCriticalPoints; ++c) {
        WP_typ& cp = r.Wp[std::size_t(kFirstCriticalSlot + c)];
        if (cp.PointNo >= wp) { ++cp.PointNo; }
    }
    // The copy in `before` covers the route alone; the fixed ETA index belongs to the table and
    // needs its own way back.
    const int oldFixed = fixedEtaWp_;
    if (fixedEtaWp_ >= wp) { ++fixedEtaWp_; }
    recomputeTurns(r);
    EditResult stored = storeAll(before);
    if (!stored.ok()) {
        fixedEtaWp_ = oldFixed;
        return stored;
    }
    LoadRoute(true, ctx);
    return {};
}

EditResult WaypointTable::DeleteWaypoint(int wp, const WaypointTableContext& ctx)
{
    R_typ& r = routes_.CurRoute();
    const int count = std::min<int>(r.Count, kMaxWaypoints);
    if (!ctx.editWaypoints || wp < 1 || wp >= count) { return {EditOutcome::NotEditable, {}}; }
    const R_typ before = r;
    for (int k = wp; k < count - 1; ++k) { r.Wp[std::size_t(k)] = std::move(r.Wp[std::size_t(k + 1)]); }
    r.Wp[std::size_t(count - 1)] = WP_typ{};
    r.Count = count - 1;
    for (int c = 0; c < r.CpCount && c < kMaxCriticalPoints; ++c) {
        WP_typ& cp = r.Wp[std::size_t(kFirstCriticalSlot + c)];
        if (cp.PointNo > wp) { --cp.PointNo; }
        // A critical point of the removed waypoint passes to the one that moves into its place. If
        // the last was removed there is none: with 5 waypoints and number 4 deleted, 4 becomes 3.
        if (cp.PointNo >= r.Count) { cp.PointNo = static_cast<std::uint16_t>(r.Count - 1); }
    }
    const int oldFixed = fixedEtaWp_;
    // A fixed ETA on the removed waypoint lapses; one further on follows its waypoint.
    if (fixedEtaWp_ == wp) {
        fixedEtaWp_ = -1;
    } else if (fixedEtaWp_ > wp) {
        --fixedEtaWp_;
    }
    recomputeTurns(r);
    EditResult stored = storeAll(before);
    if (!stored.ok()) {
        fixedEtaWp_ = oldFixed;
        return stored;
    }
    LoadRoute(true, ctx);
    return {};
}

// Steps from the value the cell shows, a route default included, and sends the result through
// ApplyCellEdit as text, so the typed limits apply. 12.3 kt one step up becomes "12.401", which is
// cut to 124 tenths.
EditResult WaypointTable::StepCell(int wp, int column, bool up, const WaypointTableContext& ctx)
{
    const R_typ& r = routes_.CurRoute();
    if (!r.validWaypoint(wp)) { return {EditOutcome::NotEditable, {}}; }
    double v = 0;
    double step = 0;
    switch (column) {
    case ColSpeed:
        v = r.speedKn(wp);
        step = 0.1;
        break;
    case ColLane:
        v = r.laneNm(wp);
        step = 0.01;
        break;
    case ColTurn:
        v = r.turnRadiusNm(wp);
        step = 0.01;
        break;
    case ColDelay:
        v = r.Wp[std::size_t(wp)].Delay;
        step = 1;
        break;
    default: return {EditOutcome::NotEditable, {}};
    }
    v = std::max(0.0, v) + (up ? step : -step);
    v = std::max(0.0, v) + step / 100;  // keeps the truncation of the stored value on the step
    return ApplyCellEdit(wp, column, fmt("%.3f", v), ctx);
}

EditResult WaypointTable::SetDefaults(std::int16_t speed10, std::int16_t lane100, std::int16_t turn100,
                                      const WaypointTableContext& ctx)
{
    R_typ& r = routes_.CurRoute();
    if (speed10 < 0 || lane100 < 0 || turn100 < 0) { return {EditOutcome::Refused, "Default out of range."}; }
    const R_typ before = r;
    r.DefSpeed10 = speed10;
    r.DefLane100 = lane100;
    r.DefTurn100 = turn100;
    r.RecheckPending = 1;
    recomputeTurns(r);
    // The defaults are stored with the first point, so they can only be written once that point
    // has a position.
    if (r.Count > 0 && hasPosition(r.Wp[0]) && storesEdits(r, ctx)) {
        const EditResult stored = storeEdit(0, true, before);
        if (!stored.ok()) { return stored; }
    }
    LoadRoute(true, ctx);
    EditResult done;
    done.listChanged = true;
    return done;
}

}  // namespace routes
