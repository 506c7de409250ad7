/*
 * Turns one text line into a StationCommand, and a Z2 command into display settings, without
 * acting on either. The parser checks the head by character position, then reads the fields in
 * order through one FieldReader. Each branch sets kind last, so a refused line keeps None even
 * when some other fields are already filled; callers must go by kind. DisplaySettingsFromCommand
 * does not look at kind and takes the values as they are.
 */
#include "sensors/station_commands.h"

#include <cmath>
#include <string>

#include "sensors/nmea_fields.h"

namespace sensors {

namespace {
bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }
}  // namespace

StationCommand ParseStationCommand(std::string_view line)
{
    StationCommand c;
    // The size test comes first because characters 5 to 7 are indexed here and below; "$PQVRQ,1"
    // is exactly 8 long.
    if (line.size() < 8 || line.substr(0, 5) != "$PQVR" || line[6] != ',') return c;
    const char letter = line[5], digit = line[7];
    if (letter == 'Q' && digit == '1') {
        c.kind = StationCommandKind::ScreenDump;
        return c;
    }
    // The fields, separated by blanks in place of commas; the head and the
    // digit are skipped.
    std::string text(line.substr(0, std::min<std::size_t>(line.size(), 512)));
    for (char& ch : text)
        if (ch == ',') ch = ' ';
    FieldReader r(text.c_str());
    r.skip().skip();
    if (letter == 'Q' && digit == '2') {
        std::int32_t mode = 0, latDeg = 0, lonDeg = 0;
        float latMin = 0, lonMin = 0;
        char ns = 0, ew = 0;
        r.integer(mode);
        // Tested before the position is read, because modes 0 and 1 are accepted even when the
        // position fields are missing or malformed.
        if (!r.ok()) return c;
        r.integer(latDeg, 2).real(latMin).letter(ns).integer(lonDeg, 3).real(lonMin).letter(ew);
        c.mode = mode;
        if (mode != 0 && mode != 1) {
            // The negated form of the minute tests also refuses NaN, for which both comparisons
            // are false.
            if (!r.ok() || !inRange(latDeg, 0, 90) || !inRange(lonDeg, 0, 180) || !(latMin >= 0 && latMin < 60) ||
                !(lonMin >= 0 && lonMin < 60) || (ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W'))
                return c;
            c.lat = latDeg + double(latMin) / 60.0;
            c.lon = lonDeg + double(lonMin) / 60.0;
            // Degrees and minutes can each be in range and still pass the pole together: 90 and 30
            // give 90.5. The sign is applied afterwards, so testing the upper bound is enough.
            if (c.lat > 90 || c.lon > 180) return c;
            if (ns == 'S') c.lat = -c.lat;
            if (ew == 'W') c.lon = -c.lon;
        }
        c.kind = StationCommandKind::Centre;
        return c;
    }
    if (letter != 'Z') return c;
    switch (digit) {
    case '1': {
        std::int32_t v[7] = {};
        for (auto& x : v) r.integer(x);
        if (!r.ok()) return c;
        if (!inRange(v[0], 0, 1) || !inRange(v[1], 0, 2) || !inRange(v[3], kRemoteViewMinSize, kRemoteViewMaxSize) ||
            !inRange(v[4], kRemoteViewMinSize, kRemoteViewMaxSize) || !inRange(v[5], 1, kRemoteViewMaxScale))
            return c;
        c.presentation = v[0];
        c.scheme = v[1];
        c.width = v[3];
        c.height = v[4];
        c.scale = v[5];
        // Brings any angle into 0..359: -90 leaves remainder -90, then 270, and 360 becomes 0.
        // Adding to the remainder, not to the input, cannot overflow.
        c.rotation = ((v[6] % 360) + 360) % 360;
        c.kind = StationCommandKind::ViewSetup;
        return c;
    }
    case '2': {
        for (auto& x : c.reals) r.real(x);
        for (auto& x : c.ints) {
            std::int32_t v = 0;
            r.integer(v);
            x = v;
        }
        if (!r.ok()) return c;
        for (const float x : c.reals)
            if (!std::isfinite(x)) return c;
        c.kind = StationCommandKind::Display;
        return c;
    }
    case '3': {
        std::int32_t x = 0, y = 0, s = 0, scale = 0;
        r.integer(x).integer(y).integer(s).integer(scale);
        if (!r.ok() || !inRange(x, 0, kRemoteViewMaxSize) || !inRange(y, 0, kRemoteViewMaxSize)) return c;
        c.x = x;
        c.y = y;
        c.setScale = s > 0;
        // The scale field must be readable in either case, but its bounds count only when it is to
        // be applied.
        if (c.setScale && !inRange(scale, 1, kRemoteViewMaxScale)) return c;
        c.scale = scale;
        c.kind = StationCommandKind::Pan;
        return c;
    }
    case '8': {
        std::int32_t id = 0;
        r.integer(id);
        if (!r.ok()) return c;
        c.routeId = id;
        c.kind = StationCommandKind::RouteMark;
        return c;
    }
    case '7': {
        std::int32_t stored = 0, objects = 0, held = 0;
        r.integer(stored).integer(objects);
        if (!r.ok() || !inRange(objects, 0, 1000000) || !inRange(stored, 0, objects)) return c;
        // The objects it held already: told by a station that counts them.
        const bool toldHeld = r.integer(held).ok();
        // With 10 objects and 7 stored, at most 3 can have been held; the earlier checks keep this
        // difference from going negative.
        if (toldHeld && !inRange(held, 0, objects - stored)) return c;
        c.stored = stored;
        c.objects = objects;
        c.held = toldHeld ? held : 0;
        c.kind = StationCommandKind::TransferReport;
        return c;
    }
    case '9': {
        std::int32_t base = 0;
        r.integer(base);
        if (!r.ok() || !inRange(base, kMinRouteIdBase, kMaxRouteIdBase) || base % 10000 != 0) return c;
        c.routeIdBase = base;
        c.kind = StationCommandKind::RouteIdBase;
        return c;
    }
    default: return c;
    }
}

RemoteDisplaySettings DisplaySettingsFromCommand(const StationCommand& z2)
{
    RemoteDisplaySettings d;
    for (int i = 0; i < 4; ++i) d.fields.emplace_back(i + 1, z2.reals[std::size_t(i)]);
    // ints 5..18 of the command (index 0..13 here); int 6 is not used and
    // int 15 is the cable and pipeline switch.
    constexpr int kPosition[14] = {13, 0, 24, 12, 11, 37, 40, 19, 21, 16, 0, 42, 14, 34};
    // ints[0] goes to position 13 and ints[2] to 24; a 0 in the table, at indexes 1 and 10, adds
    // no field.
    for (int i = 0; i < 14; ++i)
        if (kPosition[i] != 0) d.fields.emplace_back(kPosition[i], z2.ints[std::size_t(i)]);
    for (const int p : {17, 28, 30, 31, 32, 35, 36, 44}) d.fields.emplace_back(p, 0);
    d.fields.emplace_back(9, 1);
    // A nonzero switch gives the four classes below 0 (draw), zero gives -1 (skip); class 308 is
    // skipped either way.
    const int cables = z2.ints[10] != 0 ? 0 : -1;
    for (const int code : {20, 22, 92, 94}) d.classFilter.emplace_back(code, cables);
    d.classFilter.emplace_back(308, -1);
    return d;
}

}  // namespace sensors
