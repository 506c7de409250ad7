/*
 * Builds the printable text of a loaded route: a date heading, the route's names, a row per
 * waypoint and a totals line. A row's leg values describe the leg that starts at its waypoint, so
 * the last row has a position but no leg. Distance and hours add up while the rows are written and
 * feed the closing line.
 */
#include "routes/route_listing.h"

#include "core/formatting.h"
#include "records/reports.h"

#include <cmath>
#include <cstdio>

namespace routes {

namespace {

std::int32_t tenThousandthMinutes(std::int32_t engineUnits)
{
    // A degree is 60 minutes of 10000 parts, so 1.5 degrees gives 900000.
    return std::int32_t(std::lround(core::nrm2deg(engineUnits) * 600000.0));
}

// A time to go without its blanks ("15h.29m.").
std::string compactEta(double distanceNm, double speedKn)
{
    std::string t = core::FormatEta(float(distanceNm), float(speedKn));
    std::string out;
    for (char c : t)
        if (c != ' ') out += c;
    return out;
}

std::string format(const char* fmt, auto... args)
{
    // Text beyond 255 characters is cut off; names and notes are appended without passing through
    // here.
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}  // namespace

std::string PrintRouteListing(const R_typ& route, const QDateTime& localNow)
{
    if (route.Id == 0 || route.State != RouteLoaded) return {};
    std::string out = records::LongDateText(localNow.date()) + "  " + localNow.time().toString("HH:mm").toStdString();
    const std::string name = route.name();
    // The array may be full without a terminating zero, so its size bounds the search.
    const std::string name2(route.Name2, strnlen(route.Name2, sizeof route.Name2));
    if (!name.empty() || !name2.empty()) {
        out += "\n\n" + name;
        if (!name2.empty()) out += " /--/ " + name2;
    }
    out += "\n\nWP    Lat.          Lon.          Dist.   Brg.    Spd.   Lane   Turn  Delay  Leg time\n";

    double total = 0, hours = 0;
    const int count = std::min(route.Count, kMaxWaypoints);
    for (int i = 0; i < count; ++i) {
        const WP_typ& w = route.Wp[std::size_t(i)];
        if (!w.Note.empty()) out += w.Note.substr(0, 86) + "\n";
        out += format("%03d: ", i + 1);
        out += records::ReportLatitude(tenThousandthMinutes(w.Pos.lat)) + "  " +
            records::ReportLongitude(tenThousandthMinutes(w.Pos.lon));
        if (i + 1 < count) {
            const double speed = route.speedKn(i);
            out += format("%8.1f   %05.1f\xB0", double(w.LegLength), double(w.LegCourse));
            out += format("%6.1f %6.2f %6.2f%6d", speed, route.laneNm(i), route.turnRadiusNm(i), int(w.Delay));
            out += "   " + compactEta(w.LegLength, speed);
            total += w.LegLength;
            // A leg without speed counts in the distance but adds no time. Delay is in minutes: 30
            // adds 0.5 hours.
            if (speed > 0) hours += w.LegLength / speed;
            hours += w.Delay / 60.0;
        }
        out += "\n";
    }
    // The total time as a time to go of `hours` NM at 1 kn.
    out += format("\n\nTotal:%33.1f Nm%35s", total, "") + compactEta(hours, 1.0) + "\n";
    return out;
}

}  // namespace routes
