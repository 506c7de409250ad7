/*
 * Writes a route as a text list of $PQVR lines and reads such lists back into objects with
 * headers, points and notes. RouteListText builds the text and ExportRouteList puts it in a file.
 * ReadRouteList cuts its input into lines and feeds them in order to a ListReader, whose state
 * decides which object a point or note line belongs to. Writer and reader depend on the same
 * column order, so a change to one side's columns needs the same change on the other.
 */
#include "routes/route_list.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <tuple>

#include <QDir>

#include "core/geodesy.h"
#include "platform/atomic_file.h"

namespace routes {

namespace {

constexpr std::int32_t kUnitsPerDegree = 600000;  // 1/10000 minute
// Positions from 85° N upwards are not accepted as points by the reader; there is no matching
// limit in the south.
constexpr std::int32_t kNorthLimit = 85 * kUnitsPerDegree;
// A point line at exactly 90° N carries no position: it separates objects within one track or
// route block.
constexpr std::int32_t kEndOfObject = 90 * kUnitsPerDegree;
// Critical points are numbered from 501, so a route read from a list holds at most 49 of them.
constexpr int kLastCriticalPoint = 549;

// Characters that would start, split or end a record at the other end.
std::string listSafe(std::string_view text, std::size_t maxChars)
{
    std::string out(text.substr(0, maxChars));
    for (char& c : out) {
        if (c == ',' || c == '\r' || c == '\n' || c == '$' || c == '*') { c = ' '; }
    }
    return out;
}

// "DDmm.mmm" (latitude) or "DDDmm.mmm" (longitude) with its hemisphere.
std::pair<std::string, char> formatCoordinate(core::EngineUnits value, bool latitude)
{
    const double degrees = core::nrm2deg(value);
    const char hemisphere = latitude ? (value <= 0 ? 'S' : 'N') : (value <= 0 ? 'W' : 'E');
    // Thousandths of a minute first, so 59.9996' never prints as 60.000'.
    const long long thousandths = std::llround(std::fabs(degrees) * 60000.0);
    const long long whole = thousandths / 60000;
    const double minutes = double(thousandths % 60000) / 1000.0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, latitude ? "%02lld%06.3f" : "%03lld%06.3f", whole, minutes);
    return {buffer, hemisphere};
}

// Modes other than 1 and 2 are written as "N", which the reader turns back into 0.
const char* warnLetter(int mode) { return mode == 1 ? "T" : mode == 2 ? "D" : "N"; }

void appendLine(std::string& out, const char* format, auto... args)
{
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    // snprintf returns the length the full text would have had, so the append is held to what the
    // buffer really contains. A line cut here would lose its line feed, which is why callers
    // shorten names and notes first.
    if (n > 0) { out.append(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1)); }
}

// Empty fields are kept, so "a,,b" gives three and an empty line gives one. The fields are views
// into the line, which has to outlive them.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) { break; }
        start = comma + 1;
    }
    return fields;
}

// The text after the n-th comma (empty when the line has fewer).
std::string_view afterComma(std::string_view line, int n)
{
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = line.find(',', at);
        if (at == std::string_view::npos) { return {}; }
        ++at;
    }
    return line.substr(at);
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) { s.remove_prefix(1); }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) { s.remove_suffix(1); }
    return s;
}

// The whole field must be a number, with one leading '+' allowed because from_chars does not take
// it. On false the output may still have changed: "12x" leaves 12 in it.
bool parseInt(std::string_view text, long& out)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') { text.remove_prefix(1); }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseDouble(std::string_view text, double& out)
{
    text = trimmed(text);
    if (text.empty()) { return false; }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars also accepts "inf" and "nan"; the finite check keeps them out of the later
    // rounding and clamping.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// Whole units of a field, 0 for an empty or unreadable one, clamped to 16 bits.
std::uint16_t field16(std::string_view text)
{
    long v = 0;
    if (!parseInt(text, v)) {
        double d = 0;
        v = parseDouble(text, d) ? long(std::lround(std::clamp(d, -1e6, 1e6))) : 0;
    }
    return static_cast<std::uint16_t>(std::clamp<long>(v, -32768, 65535));
}

// The number of degree digits also selects the axis: 2 for latitude, 3 for longitude. "5912.345"
// with "N" splits into 59 and 12.345 and gives 35400000 + 123450 = 35523450 units. The output is
// written on success alone.
bool parseCoordinate(std::string_view text, std::string_view hemisphere, int degreeDigits, std::int32_t& out)
{
    text = trimmed(text);
    hemisphere = trimmed(hemisphere);
    if (text.size() < std::size_t(degreeDigits) + 1 || hemisphere.size() != 1) { return false; }
    long degrees = 0;
    double minutes = 0;
    if (!parseInt(text.substr(0, std::size_t(degreeDigits)), degrees) ||
        !parseDouble(text.substr(std::size_t(degreeDigits)), minutes)) {
        return false;
    }
    const long limit = degreeDigits == 2 ? 90 : 180;
    if (degrees < 0 || degrees > limit || minutes < 0 || minutes >= 60) { return false; }
    const char h = hemisphere.front();
    const bool negative = degreeDigits == 2 ? (h == 'S' || h == 's') : (h == 'W' || h == 'w');
    const bool positive = degreeDigits == 2 ? (h == 'N' || h == 'n') : (h == 'E' || h == 'e');
    if (!negative && !positive) { return false; }
    // Nearest unit: the list's thousandths of a minute read back exactly.
    const double value = std::round(double(degrees) * kUnitsPerDegree + minutes * 10000.0);
    // Exactly 90 or 180 degrees passes, one thousandth of a minute more does not. The
    // end-of-object mark at 90° N depends on the limit itself being accepted.
    if (value > double(limit) * kUnitsPerDegree) { return false; }
    const auto units = static_cast<std::int32_t>(std::min(value, double(limit) * kUnitsPerDegree));
    out = negative ? -units : units;
    return true;
}

// The old list writers' code page put three Nordic letters on other bytes.
std::string mendNordicLetters(std::string_view line)
{
    std::string out(line);
    // The first 13 bytes stay as they are, so the line's tag cannot be altered.
    for (std::size_t i = 13; i < out.size(); ++i) {
        switch (static_cast<unsigned char>(out[i])) {
        case 146: out[i] = char(198); break;
        case 157: out[i] = char(216); break;
        case 143: out[i] = char(197); break;
        default: break;
        }
    }
    return out;
}

// A name may start with a 12-character time stamp DDMMYYhhmm plus two
// characters: the object's local time, removed from the name.
std::pair<std::string, std::uint32_t> nameAndTime(std::string_view name, const RouteListReadOptions& options)
{
    name = trimmed(name);
    if (name.size() >= 12) {
        int v[5];
        bool digits = true;
        for (int i = 0; i < 5; ++i) {
            const char a = name[std::size_t(2 * i)];
            const char b = name[std::size_t(2 * i + 1)];
            if (a < '0' || a > '9' || b < '0' || b > '9') {
                digits = false;
                break;
            }
            v[i] = (a - '0') * 10 + (b - '0');
        }
        if (digits && v[0] >= 1 && v[0] <= 31 && v[1] >= 1 && v[1] <= 12 && v[3] < 24 && v[4] < 60) {
            using namespace std::chrono;
            // Two-digit years below 70 belong to 20xx, the others to 19xx.
            const int yearValue = v[2] < 70 ? 2000 + v[2] : 1900 + v[2];
            const year_month_day date{year{yearValue}, month{unsigned(v[1])}, day{unsigned(v[0])}};
            // The range checks above let a day such as 31 February through; this one rejects it,
            // and the digits then stay in the name.
            if (date.ok()) {
                const auto local = sys_days{date}.time_since_epoch() + hours{v[3]} + minutes{v[4]};
                const long long utc = duration_cast<seconds>(local).count() - options.timeZoneOffsetMinutes * 60LL;
                // A local time early on 1 January 1970 can fall below zero once the offset is
                // taken off; it is held at 0 because the result is unsigned.
                return {std::string(name.substr(12)), static_cast<std::uint32_t>(std::max(utc, 0LL))};
            }
        }
    }
    return {std::string(name), options.fileTime};
}

records::DbPoint makePoint(std::uint16_t number, std::int32_t lat, std::int32_t lon, std::uint32_t time)
{
    records::DbPoint p{};
    p.number = number;
    p.lat = lat;
    p.lon = lon;
    p.time = time;
    return p;
}

}  // namespace

int ListColourCode(int index)
{
    static constexpr std::array<int, 14> kCodes = {6, 1, 2, 3, 4, 5, 6, 6, 2, 5, 1, 3, 6, 4};
    // An index outside the table gives 6, so a bad colour in a list does not stop the reading.
    return (index >= 0 && index < int(kCodes.size())) ? kCodes[std::size_t(index)] : 6;
}

int ListSymbolCode(int type)
{
    int code = type;
    switch (type) {
    case 15: code = 48; break;
    case 16: code = 10; break;
    case 17:
    case 18: code = type - 2; break;
    case 19: code = 72; break;
    case 48: code = 17; break;
    case 62: code = 18; break;
    case 66: code = 62; break;
    default: break;
    }
    // Applied after the renumbering above, so both steps can act on one type: 15 becomes 48 and
    // then 36, while 17 becomes 15 and stays there.
    return code > 30 ? code - 12 : code;
}

std::string RouteListText(const R_typ& route, const RouteListDefaults& defaults)
{
    std::string out;
    std::string name = route.name();
    // strnlen stops at the end of the array, so a second name that fills it without a terminator
    // is still read within bounds.
    const std::string name2(route.Name2, ::strnlen(route.Name2, sizeof route.Name2));
    if (!name2.empty()) { name += "-" + name2; }
    appendLine(out, "$PQVRR,0,0,%s\n", listSafe(name, 29).c_str());

    const int count = std::min<int>(route.Count, kMaxWaypoints);
    // Written index of each slot: generated great-circle points are left out.
    std::vector<int> written(std::size_t(std::max(count, 0)), -1);
    int next = 0;
    bool first = true;
    for (int i = 0; i < count; ++i) {
        const WP_typ& wp = route.Wp[std::size_t(i)];
        // The slot keeps its -1 in `written`, which writtenIndex later uses to step back to a
        // written point.
        if (wp.LegType >= 2) { continue; }
        written[std::size_t(i)] = next++;
        const auto [lat, ns] = formatCoordinate(wp.Pos.lat, true);
        const auto [lon, ew] = formatCoordinate(wp.Pos.lon, false);
        // The first written waypoint appears twice: as a type 8 line that carries the route
        // defaults, then as its own type 9 line. The reader needs the defaults before it stores
        // point 1.
        if (first) {
            appendLine(out, "$PQVRP,8,%s,%c,%s,%c,%d,%d,%d\n", lat.c_str(), ns, lon.c_str(), ew, defaults.lane100,
                       defaults.turn100, defaults.speed10);
            first = false;
        }
        appendLine(out, "$PQVRP,9,%s,%c,%s,%c,%d,%d,%d,%d,%s,%s,%d\n", lat.c_str(), ns, lon.c_str(), ew,
                   int(wp.Lane100), int(wp.Turn100), int(wp.Speed10), int(wp.Delay), wp.LegType == 1 ? "G" : "L",
                   warnLetter(wp.WarnMode), int(wp.WarnAmount));
        if (!wp.Note.empty()) { appendLine(out, "$PQVRI,%s\n", listSafe(wp.Note, 73).c_str()); }
    }
    // Zero-based position of a slot among the written waypoints. With leg types 0, 2, 2, 0 the
    // slots map to 0, -1, -1, 1, and slot 2 steps back to 0. A slot outside the route gives the
    // last written point.
    const auto writtenIndex = [&](int slot) {
        if (slot < 0 || slot >= count) { return std::max(next - 1, 0); }
        for (int s = slot; s >= 0; --s) {
            if (written[std::size_t(s)] >= 0) { return written[std::size_t(s)]; }
        }
        return 0;
    };
    const bool storedOrder = route.Wp[0].StoredOrder == 1;
    for (int k = 0; k < std::min<int>(route.CpCount, kMaxCriticalPoints); ++k) {
        const WP_typ& cp = route.Wp[std::size_t(kFirstCriticalSlot + k)];
        int reference = 0;
        int distance = 0;
        if (storedOrder) {
            reference = writtenIndex(cp.PointNo);
            distance = cp.Lane100;
        } else {
            // Read back from a list, a reversed route keeps its reference in the speed column.
            const int r = route.Count - cp.Speed10;
            reference = std::clamp(r, 0, std::max(next - 1, 0));
            distance = (r >= 1 && r <= count)
                ? int(std::trunc(route.Wp[std::size_t(r - 1)].LegLength * 100.0)) - cp.Lane100
                : cp.Lane100;
        }
        // The fixed position reads as 60° N, 10° E. The reader drops point lines at 0/0 or from
        // 85° N upwards, so these lines need a position it accepts. Distance is the value column
        // and the reference stands where a waypoint has its speed.
        appendLine(out, "$PQVRP,10,600,N,0100,E,%d,0,%d,0,L,%s,%d\n", distance, reference, warnLetter(cp.WarnMode),
                   int(cp.WarnAmount));
    }
    return out;
}

// Number 1 goes to PrimaryRoute.lst and 2 to SecondaryRoute.lst in the Data folder; other numbers
// are refused before a folder is made. `error` may be null.
bool ExportRouteList(int which, const RouteSet& routes, const QString& programFolder, const RouteListDefaults& defaults,
                     QString* error)
{
    if (which != 1 && which != 2) {
        if (error) { *error = QStringLiteral("no such route"); }
        return false;
    }
    const R_typ& route = which == 1 ? routes.Route1 : routes.Route2;
    const QString folder = QDir(programFolder).filePath(QStringLiteral("Data"));
    // mkpath also succeeds when the folder is already there, so repeated exports pass.
    if (!QDir().mkpath(folder)) {
        if (error) { *error = QStringLiteral("cannot create ") + folder; }
        return false;
    }
    const QString path =
        QDir(folder).filePath(which == 1 ? QStringLiteral("PrimaryRoute.lst") : QStringLiteral("SecondaryRoute.lst"));
    return platform::writeFileAtomically(path, RouteListText(route, defaults), error);
}

// In "$PQVRP,9,5912.345,N,01030.000,E,10,20" the type is 9, the value 10 and rest[0] is "20". An
// empty value column is allowed, unreadable text in it is not. `out` is assigned at the very end,
// so a refused line leaves it untouched.
bool ParseLstPosition(std::string_view line, LstPosition& out)
{
    const auto f = splitFields(line);
    if (f.size() < 7 || f[0].substr(0, 5) != "$PQVR") { return false; }
    long type = 0;
    if (!parseInt(f[1], type) || type < 0 || type > 65535) { return false; }
    LstPosition p;
    p.type = int(type);
    if (!parseCoordinate(f[2], f[3], 2, p.lat) || !parseCoordinate(f[4], f[5], 3, p.lon)) { return false; }
    if (!trimmed(f[6]).empty() && !parseDouble(f[6], p.value)) { return false; }
    for (std::size_t i = 7; i < f.size(); ++i) { p.rest.emplace_back(trimmed(f[i])); }
    out = std::move(p);
    return true;
}

namespace {

// Reads one route list; one object at a time.
class ListReader {
public:
    explicit ListReader(const RouteListReadOptions& options) : options_(options) {}

    void line(const std::string& text)
    {
        // Stays set for the rest of the list and is copied into each object made from then on.
        if (text.find("$PQVRAD") != std::string::npos) { addMode_ = true; }
        if (text.rfind("$PQVRP", 0) == 0) {
            pointLine(text);
        } else if (text.rfind("$PQVRI", 0) == 0) {
            noteLine(text);
        } else {
            // A line that is neither point nor note closes the object in work, even an empty or
            // unknown one.
            endObject();
            if (text.rfind("$PQVRS", 0) == 0) {
                symbolLine(text);
            } else if (text.rfind("$PQVRT", 0) == 0 || text.rfind("$PQVRR", 0) == 0) {
                blockLine(text);
            }
        }
    }

    // The last object has no following line to close it, so it is closed here. The content is
    // moved out, which makes this the reader's final call.
    RouteListContent finish()
    {
        endObject();
        return std::move(content_);
    }

private:
    enum class Block { None, Line, TwoPoint, Track, Route };

    void endObject()
    {
        if (current_ &&
            (block_ == Block::Line || block_ == Block::TwoPoint || block_ == Block::Track || block_ == Block::Route)) {
            // Needs block_ as it was while the points were read, so it runs before the reset
            // below. Symbols have no block and are passed over, which protects the symbol code in
            // their count field.
            finishHeader(*current_);
        }
        // name_, time_ and trackLength_ are left alone, so another object of the same block can
        // still be made from them.
        if (current_) { content_.objects.push_back(std::move(*current_)); }
        current_.reset();
        block_ = Block::None;
        pendingHeader_ = false;
    }

    void finishHeader(ListObject& o)
    {
        int waypoints = 0;
        // Critical points have numbers above kMaxWaypoints and are not counted as waypoints.
        for (const auto& p : o.points) {
            if (p.number <= kMaxWaypoints) { ++waypoints; }
        }
        if (block_ != Block::Track) { o.header.count = static_cast<std::uint16_t>(waypoints); }
        // The last point of a route can be a critical one, so a route's end stays at the position
        // set in startBlockObject.
        if (!o.points.empty() && block_ != Block::Route) {
            o.header.endLat = o.points.back().lat;
            o.header.endLon = o.points.back().lon;
        }
    }

    // Takes name, time and add mode from the reader's state, so the line that sets them has to be
    // handled first.
    ListObject newObject(std::uint16_t kind) const
    {
        ListObject o;
        o.header.kind = kind;
        o.header.time = time_;
        o.addMode = addMode_;
        records::setHeaderName(o.header, name_);
        return o;
    }

    // Columns are type, colour, latitude, N/S, longitude, E/W and name. Types 20 to 25 and 30 open
    // a block whose points follow on their own lines; other types are single symbols without
    // points.
    void symbolLine(const std::string& text)
    {
        const auto f = splitFields(text);
        long type = 0;
        long colour = 0;
        std::int32_t lat = 0;
        std::int32_t lon = 0;
        if (f.size() < 8 || !parseInt(f[1], type) || !parseInt(f[2], colour) || !parseCoordinate(f[3], f[4], 2, lat) ||
            !parseCoordinate(f[5], f[6], 3, lon)) {
            ++content_.errors;
            return;
        }
        // The name is all the text after the seventh comma, so commas inside it survive.
        std::tie(name_, time_) = nameAndTime(afterComma(text, 7), options_);
        std::uint16_t kind = records::KindSymbol;
        block_ = Block::None;
        switch (type) {
        case 20:
        case 30:
            kind = records::KindLine;
            block_ = Block::Line;
            break;
        case 21: kind = records::KindField, block_ = Block::TwoPoint; break;
        case 22: kind = records::KindZone, block_ = Block::TwoPoint; break;
        case 23: kind = records::KindPositionLine, block_ = Block::TwoPoint; break;
        case 24: kind = records::KindPredictedCurrent, block_ = Block::TwoPoint; break;
        case 25: kind = records::KindActualCurrent, block_ = Block::TwoPoint; break;
        default: break;
        }
        closedPolygon_ = type == 30;
        ListObject o = newObject(kind);
        // A closed polygon is marked by 10 on top of the colour: colour index 3 gives 3 for an
        // open line and 13 for a closed one.
        o.header.subtype = static_cast<std::uint16_t>(ListColourCode(int(colour)) + (closedPolygon_ ? 10 : 0));
        o.header.startLat = o.header.endLat = lat;
        o.header.startLon = o.header.endLon = lon;
        if (kind == records::KindSymbol) {
            // For a symbol the count field holds its symbol code, not a number of points.
            o.header.count = static_cast<std::uint16_t>(ListSymbolCode(int(type)));
            if (!name_.empty() && name_.front() == '@') {
                // "@n": the one character as the name, n x 10 as the length.
                long n = 0;
                // The result is not checked: without a number n stays 0 and so does the length,
                // while "@5" gives 50.
                parseInt(std::string_view(name_).substr(1), n);
                o.header.length = static_cast<std::uint16_t>(std::clamp<long>(n * 10, 0, 65535));
                records::setHeaderName(o.header, "@");
            }
        }
        const bool storable = (lat != 0 || lon != 0) && lat < kNorthLimit;
        if (!storable) {
            ++content_.errors;
            // Without a block, the point lines that follow are ignored instead of each being
            // counted as an error or joined to something else.
            block_ = Block::None;
            return;
        }
        current_ = std::move(o);
    }

    // Opens a track or route without making an object yet, because the header needs a start
    // position and that comes with the first usable point line. With too few fields the block
    // stays None and its points are skipped.
    void blockLine(const std::string& text)
    {
        const auto f = splitFields(text);
        if (f.size() < 4) {
            ++content_.errors;
            return;
        }
        std::tie(name_, time_) = nameAndTime(afterComma(text, 3), options_);
        block_ = text.rfind("$PQVRT", 0) == 0 ? Block::Track : Block::Route;
        double length = 0;
        // Kept in tenths and within 16 bits: a length field of "12.5" becomes 125, an unreadable
        // one 0.
        trackLength_ = parseDouble(f[1], length) ? std::clamp(length * 10.0, 0.0, 65535.0) : 0.0;
        pendingHeader_ = true;
        havePointOneDefaults_ = false;
    }

    void startBlockObject(const LstPosition& p)
    {
        const bool route = block_ == Block::Route;
        ListObject o = newObject(route ? records::KindRoute : records::KindTrack);
        o.header.startLat = o.header.endLat = p.lat;
        o.header.startLon = o.header.endLon = p.lon;
        if (route) {
            o.header.subtype = options_.routeReplication ? 27 : 2;
        } else {
            // On a track's point lines the type column is a colour index; the first point's colour
            // counts for the whole track.
            o.header.subtype = static_cast<std::uint16_t>(ListColourCode(p.type));
            o.header.length = static_cast<std::uint16_t>(trackLength_);
        }
        current_ = std::move(o);
        // Numbering restarts for each object, also for the second one within a block.
        nextWaypoint_ = 1;
        nextCritical_ = 501;
        pendingHeader_ = false;
    }

    void pointLine(const std::string& text)
    {
        if (block_ == Block::None) { return; }
        LstPosition p;
        if (!ParseLstPosition(text, p)) {
            ++content_.errors;
            return;
        }
        if (block_ == Block::Track || block_ == Block::Route) {
            // Has to be tested before the 85° N limit, which would otherwise discard the mark as a
            // bad position.
            if (p.lat == kEndOfObject) {
                // Ends this object; the next point lines make another of the same name.
                if (current_) {
                    // endObject clears the block, so its kind is saved and put back for the points
                    // that follow.
                    const Block keep = block_;
                    endObject();
                    block_ = keep;
                }
                pendingHeader_ = true;
                return;
            }
            if (pendingHeader_) {
                // pendingHeader_ stays set, so the next good point can still start the object.
                if ((p.lat == 0 && p.lon == 0) || p.lat >= kNorthLimit) {
                    ++content_.errors;
                    return;
                }
                // Control goes on below, so the line that started the object is also handled as a
                // point. A route's type 8 line thus gives the start position and the defaults, but
                // no point.
                startBlockObject(p);
            }
        }
        if (!current_ || (p.lat == 0 && p.lon == 0) || p.lat >= kNorthLimit) { return; }
        if (block_ == Block::Route) {
            routePoint(p);
        } else if (block_ == Block::Track) {
            trackPoint(p);
        } else {
            shapePoint(p);
        }
    }

    // Type 8 sets defaults, type 10 is a critical point and other types are waypoints. For a
    // waypoint the value is the lane, and rest holds turn, speed, delay, leg type, warning mode
    // and warning amount, in the order RouteListText writes them.
    void routePoint(const LstPosition& p)
    {
        // A missing column reads as empty and therefore as 0, so shorter lines are still accepted.
        const auto rest = [&](std::size_t i) { return i < p.rest.size() ? std::string_view(p.rest[i]) : ""; };
        const auto warnMode = [](std::string_view s) -> std::uint16_t { return s == "T" ? 1 : s == "D" ? 2 : 0; };
        if (p.type == 8) {
            // Passing the number through text applies the same 16-bit clamp as the other columns.
            defaultLane_ = field16(std::to_string(std::lround(p.value)));
            defaultTurn_ = field16(rest(0));
            defaultSpeed_ = field16(rest(1));
            havePointOneDefaults_ = true;
            return;
        }
        if (p.type == 10) {
            if (nextCritical_ > kLastCriticalPoint) {
                ++content_.errors;
                return;
            }
            records::DbPoint cp = makePoint(static_cast<std::uint16_t>(nextCritical_++), p.lat, p.lon, time_);
            const std::uint16_t reference = field16(rest(1));
            records::putU16(cp, 20, static_cast<std::uint16_t>(std::lround(std::clamp(p.value, 0.0, 65535.0))));
            records::putU16(cp, 22, reference);
            // The reference is stored a second time at 30, where a waypoint's speed goes;
            // RouteListText takes it from the speed column for a reversed route.
            records::putU16(cp, 30, reference);
            records::putU16(cp, 34, warnMode(rest(4)));
            records::putU16(cp, 36, field16(rest(5)));
            current_->points.push_back(cp);
            return;
        }
        // Higher numbers belong to critical points, so extra waypoints are counted as errors and
        // not stored.
        if (nextWaypoint_ > kMaxWaypoints) {
            ++content_.errors;
            return;
        }
        records::DbPoint wp = makePoint(static_cast<std::uint16_t>(nextWaypoint_), p.lat, p.lon, time_);
        records::putU16(wp, 20, static_cast<std::uint16_t>(std::lround(std::clamp(p.value, 0.0, 65535.0))));
        records::putU16(wp, 26, field16(rest(0)));
        records::putU16(wp, 30, field16(rest(1)));
        records::putU16(wp, 24, field16(rest(2)));
        records::putU16(wp, 32, rest(3) == "G" ? 1 : 0);
        records::putU16(wp, 34, warnMode(rest(4)));
        records::putU16(wp, 36, field16(rest(5)));
        // Comes after the writes above because it replaces three of them: at point 1 these offsets
        // hold default turn, lane and speed instead of its own turn, warning mode and warning
        // amount.
        if (nextWaypoint_ == 1 && havePointOneDefaults_) {
            // Point 1 carries the route defaults.
            records::putU16(wp, 26, defaultTurn_);
            records::putU16(wp, 34, defaultLane_);
            records::putU16(wp, 36, defaultSpeed_);
        }
        ++nextWaypoint_;
        current_->points.push_back(wp);
    }

    void trackPoint(const LstPosition& p)
    {
        // Keeps the number well inside its 16 bits.
        if (nextWaypoint_ > 65000) {
            ++content_.errors;
            return;
        }
        records::DbPoint tp = makePoint(static_cast<std::uint16_t>(nextWaypoint_++), p.lat, p.lon, time_);
        // Stored in tenths: 12.3 becomes 123, and a negative value becomes 0. The same figure goes
        // to both offsets.
        const auto depth10 = static_cast<std::uint16_t>(std::lround(std::clamp(p.value * 10.0, 0.0, 65535.0)));
        records::putU16(tp, 26, depth10);
        records::putU16(tp, 28, depth10);
        current_->points.push_back(tp);
    }

    void shapePoint(const LstPosition& p)
    {
        // Two-point objects take no third point; a further one is counted as an error.
        const std::size_t limit = block_ == Block::TwoPoint ? 2 : 65000;
        if (current_->points.size() >= limit) {
            ++content_.errors;
            return;
        }
        records::DbPoint sp = makePoint(static_cast<std::uint16_t>(current_->points.size() + 1), p.lat, p.lon, time_);
        if (closedPolygon_) { records::putU16(sp, 36, 9999); }
        current_->points.push_back(sp);
    }

    // Attaches the text to the last stored point. Several note lines after one point are joined
    // without a separator, and commas in the text are kept.
    void noteLine(const std::string& text)
    {
        if (!current_ || current_->points.empty()) { return; }
        const std::uint16_t owner = current_->points.back().number;
        const std::string_view add = afterComma(text, 1);
        auto it = std::find_if(current_->notes.begin(), current_->notes.end(),
                               [&](const auto& n) { return n.first == owner; });
        if (it == current_->notes.end()) {
            if (add.empty()) { return; }
            current_->notes.emplace_back(owner, std::string());
            it = current_->notes.end() - 1;
        }
        // The inner min keeps the subtraction from wrapping below zero; once the note is full,
        // nothing more is added.
        it->second.append(add.substr(0, kMaxNoteBytes - std::min(kMaxNoteBytes, it->second.size())));
    }

    // A reference, so the options have to outlive the reader.
    const RouteListReadOptions& options_;
    RouteListContent content_;
    std::optional<ListObject> current_;
    Block block_ = Block::None;
    bool addMode_ = false;
    bool pendingHeader_ = false;
    bool closedPolygon_ = false;
    bool havePointOneDefaults_ = false;
    std::uint16_t defaultLane_ = 0;
    std::uint16_t defaultTurn_ = 0;
    std::uint16_t defaultSpeed_ = 0;
    std::string name_;
    std::uint32_t time_ = 0;
    double trackLength_ = 0;
    int nextWaypoint_ = 1;
    int nextCritical_ = 501;
};

}  // namespace

// A last line without a line feed is read too, and empty input gives an empty result. Carriage
// returns and zero bytes are taken off each line's end so they do not end up in names or numbers.
RouteListContent ReadRouteList(std::string_view bytes, const RouteListReadOptions& options)
{
    ListReader reader(options);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) { end = bytes.size(); }
        std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) { line.remove_suffix(1); }
        reader.line(mendNordicLetters(line));
    }
    return reader.finish();
}

}  // namespace routes
