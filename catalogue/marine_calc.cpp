/*
 * Turns positions, distances and bearings into text and back, and does the sailing calculations
 * behind them. The free functions keep no state: the parsers return nullopt for text they refuse,
 * and the formatters write forms the parsers can read again. Distances are in nautical miles and
 * angles in degrees, converted to metres only around the geodesy calls. DatumConverter wraps PROJ:
 * its constructor fills the parallel lists names_ and codes_, whose shared index is the datum
 * number, and transform creates the PROJ transformation for a datum at first use and keeps it.
 */
#include "catalogue/marine_calc.h"

#include "core/formatting.h"
#include "core/geodesy_lib.h"

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace catalogue {

namespace {

bool isSeparator(unsigned char c) { return c == ' ' || c == '\'' || c == 0xB0 || c == '\t'; }

}  // namespace

std::optional<double> parseCoordinate(const std::string& text, bool isLongitude)
{
    // The degree sign arrives as UTF-8 (C2 B0) or as the single byte B0.
    std::string s;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Both bytes of the UTF-8 sign are consumed as one blank; a C2 left behind would stick to
        // the degrees and make them fail the digit check.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB0) {
            s += ' ';
            ++i;
        } else {
            s += isSeparator(c) ? ' ' : char(c);
        }
    }
    std::vector<std::string> fields;
    std::string field;
    for (char c : s) {
        if (c == ' ') {
            if (!field.empty()) fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty()) fields.push_back(field);
    // A hemisphere letter glued to the minutes ("12.5N") is its own field.
    if (!fields.empty() && fields.back().size() > 1 && std::isalpha(static_cast<unsigned char>(fields.back().back()))) {
        const char letter = fields.back().back();
        fields.back().pop_back();
        fields.emplace_back(1, letter);
    }
    if (fields.size() != 3 || fields[2].size() != 1) return std::nullopt;
    const char h = char(std::toupper(static_cast<unsigned char>(fields[2][0])));
    const char positive = isLongitude ? 'E' : 'N';
    const char negative = isLongitude ? 'W' : 'S';
    if (h != positive && h != negative) return std::nullopt;
    // Signs and exponents are refused, so the hemisphere letter alone decides the sign. Only the
    // minutes may have a decimal point.
    auto allDigits = [](const std::string& f, bool point) {
        int points = 0;
        for (char c : f) {
            if (c == '.' && point) {
                ++points;
                continue;
            }
            if (c < '0' || c > '9') return false;
        }
        return !f.empty() && points <= 1;
    };
    if (!allDigits(fields[0], false) || !allDigits(fields[1], true)) return std::nullopt;
    const double degrees = std::stod(fields[0]);
    const double minutes = std::stod(fields[1]);
    if (minutes >= 60.0) return std::nullopt;
    const double value = degrees + minutes / 60.0;
    // Checked on the sum, so 90° 00.000' is accepted and 90° 00.001' is not.
    if (value > (isLongitude ? 180.0 : 90.0)) return std::nullopt;
    return h == negative ? -value : value;
}

std::string formatCoordinate(double degrees, bool isLongitude)
{
    const bool negative = degrees < 0;
    // Rounding to whole thousandths of a minute before splitting lets the carry reach the degrees:
    // 59° 59.9996' becomes 3600000 and prints as 60° 00.000', never as 60.000 minutes.
    long thousandths = std::lround(std::fabs(degrees) * 60000.0);  // minutes x 1000
    const long whole = thousandths / 60000;
    thousandths -= whole * 60000;
    char text[48];
    std::snprintf(text, sizeof text, isLongitude ? "%03ld\xC2\xB0 %02ld.%03ld' %c" : " %02ld\xC2\xB0 %02ld.%03ld' %c",
                  whole, thousandths / 1000, thousandths % 1000,
                  isLongitude ? (negative ? 'W' : 'E') : (negative ? 'S' : 'N'));
    return text;
}

DistanceBearing distanceAndBearing(const LatLon& a, const LatLon& b)
{
    // Brings negative azimuths into the compass range. A tiny negative value plus 360 can round to
    // exactly 360, which the checks below turn into 0.
    auto positive = [](double az) { return az < 0 ? az + 360.0 : az; };
    const core::GeodesicInverse gc = core::geodesicInverseDeg(a.lat, a.lon, b.lat, b.lon);
    const core::GeodesicInverse rl = core::rhumbInverseDeg(a.lat, a.lon, b.lat, b.lon);
    DistanceBearing r;
    r.greatCircleNm = gc.metres / core::kMetresPerNm;
    r.greatCircleBearing = positive(gc.azimuth1Deg);
    r.rhumbNm = rl.metres / core::kMetresPerNm;
    r.rhumbBearing = positive(rl.azimuth1Deg);
    if (r.rhumbBearing >= 360.0) r.rhumbBearing -= 360.0;
    if (r.greatCircleBearing >= 360.0) r.greatCircleBearing -= 360.0;
    // A rhumb line keeps one bearing all the way, so the way back is its opposite: 200 gives 380,
    // then 20. That would not hold for the great circle's initial bearing.
    r.returnBearing = r.rhumbBearing + 180.0;
    if (r.returnBearing >= 360.0) r.returnBearing -= 360.0;
    return r;
}

// The bearing is held constant on a rhumb line, but is only the starting course on a great circle.
LatLon destination(const LatLon& from, double bearingDeg, double distanceNm, Method method)
{
    const double metres = distanceNm * core::kMetresPerNm;
    const core::GeodesicDirect d = method == Method::RhumbLine
        ? core::rhumbDirectDeg(from.lat, from.lon, bearingDeg, metres)
        : core::geodesicDirectDeg(from.lat, from.lon, bearingDeg, metres);
    return {d.latDeg, d.lonDeg};
}

// The rhumb distance picks the format for both texts, so the pair has the same unit and precision.
std::pair<std::string, std::string> formatDistances(double rhumbNm, double greatCircleNm, bool metres)
{
    char a[48], b[48];
    if (metres) {
        const double rm = rhumbNm * core::kMetresPerNm, gm = greatCircleNm * core::kMetresPerNm;
        if (rm > 100000.0) {
            // Over 100 km the figure is in kilometres, marked by a trailing point: 150012 m is
            // written "150.". parseDistance relies on that point.
            std::snprintf(a, sizeof a, "%.f.", rm * 0.001);
            std::snprintf(b, sizeof b, "%.f.", gm * 0.001);
        } else {
            std::snprintf(a, sizeof a, "%.f", rm);
            std::snprintf(b, sizeof b, "%.f", gm);
        }
        return {a, b};
    }
    // Decimals shrink as the distance grows: 12.3456 gives "12.346", 123.456 gives "123.46" and
    // 1234.56 gives "1234.6".
    const char* fmt = rhumbNm > 10000 ? "%0.f" : rhumbNm > 1000 ? "%.1f" : rhumbNm > 100 ? "%.2f" : "%.3f";
    std::snprintf(a, sizeof a, fmt, rhumbNm);
    std::snprintf(b, sizeof b, fmt, greatCircleNm);
    return {a, b};
}

std::string formatBearing(double degrees)
{
    char text[32];
    // Width five with leading zeros gives three figures before the point, so 7.3 is "007.3".
    std::snprintf(text, sizeof text, "%05.1f", degrees);
    return text;
}

std::optional<double> parseDistance(const std::string& text, bool metres)
{
    std::string t = text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    bool kilometres = false;
    // In metre mode a final point means kilometres, so "150." is 150000 m while "150" is 150 m. In
    // nautical miles it is an ordinary decimal point.
    if (metres && !t.empty() && t.back() == '.') {
        kilometres = true;
        t.pop_back();
    }
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // Refuses text with no number, anything left over after it, infinities, NaN and negative
    // distances.
    if (end == t.c_str() || *end != 0 || !std::isfinite(v) || v < 0) return std::nullopt;
    if (!metres) return v;
    return (kilometres ? v * 1000.0 : v) / core::kMetresPerNm;
}

std::string passageTimeText(double distanceNm, double speedKnots)
{
    // Written as a negation so that NaN is refused along with zero and negative speeds.
    if (!(speedKnots > 0)) return "---";
    return core::FormatEta(float(distanceNm), float(speedKnots));
}

std::optional<double> arrivalDays(double departureDays, double distanceNm, double speedKnots)
{
    if (!(speedKnots > 0)) return std::nullopt;
    // 120 miles at 10 knots take 12 hours and add 0.5 to the departure.
    return departureDays + distanceNm / speedKnots / 24.0;
}

// --- datums ------------------------------------------------------------------------

struct DatumConverter::Impl {
    PJ_CONTEXT* ctx = nullptr;
    mutable std::map<int, PJ*> transforms;  // datum index -> to WGS 84
    ~Impl()
    {
        // The transformations were created in the context, so they go before it.
        for (auto& [i, pj] : transforms) proj_destroy(pj);
        if (ctx) proj_context_destroy(ctx);
    }
};

DatumConverter::DatumConverter() : impl_(std::make_unique<Impl>())
{
    impl_->ctx = proj_context_create();
    proj_log_level(impl_->ctx, PJ_LOG_NONE);
    // These two hold fixed places ahead of the sorted list, so their indices do not depend on the
    // PROJ database.
    names_ = {"WGS 72", "WGS 84"};
    codes_ = {"EPSG:4322", "EPSG:4326"};
    PROJ_CRS_LIST_PARAMETERS* params = proj_get_crs_list_parameters_create();
    PJ_TYPE types[] = {PJ_TYPE_GEOGRAPHIC_2D_CRS};
    params->types = types;
    params->typesCount = 1;
    int count = 0;
    PROJ_CRS_INFO** list = proj_get_crs_info_list_from_database(impl_->ctx, "EPSG", params, &count);
    std::vector<std::pair<std::string, std::string>> others;
    // The list is null if the database query fails; just the two fixed datums are then offered.
    for (int i = 0; list && i < count; ++i) {
        const PROJ_CRS_INFO* info = list[i];
        if (info->deprecated || !info->name || !info->code) continue;
        const std::string code = std::string("EPSG:") + info->code;
        if (code == codes_[0] || code == codes_[1]) continue;
        others.emplace_back(info->name, code);
    }
    proj_crs_info_list_destroy(list);
    proj_get_crs_list_parameters_destroy(params);
    // Sorting pairs keeps each name with its code, so the two lists still match by index.
    std::sort(others.begin(), others.end());
    for (auto& [name, code] : others) {
        names_.push_back(name);
        codes_.push_back(code);
    }
}

// Defined here because destroying impl_ needs the complete Impl type.
DatumConverter::~DatumConverter() = default;

// Converts to WGS 84 when forward, from it otherwise. On failure the position comes back
// unchanged, and only ok tells that from a real result.
LatLon DatumConverter::transform(int datum, const LatLon& p, bool forward, bool* ok) const
{
    if (ok) *ok = true;
    if (datum == kWgs84 || datum < 0 || datum >= int(codes_.size())) {
        if (ok) *ok = datum == kWgs84;
        return p;
    }
    // The first use of a datum inserts a null entry; if creation fails it stays null, so the next
    // call tries again.
    PJ*& pj = impl_->transforms[datum];
    if (!pj) {
        PJ* raw = proj_create_crs_to_crs(impl_->ctx, codes_[std::size_t(datum)].c_str(), "EPSG:4326", nullptr);
        if (raw) {
            // Normalising fixes the axis order to longitude, latitude whatever the datum's own
            // order is. It returns a new object, so the raw one is destroyed.
            pj = proj_normalize_for_visualization(impl_->ctx, raw);
            proj_destroy(raw);
        }
    }
    if (!pj) {
        if (ok) *ok = false;
        return p;
    }
    PJ_COORD c = proj_coord(p.lon, p.lat, 0, 0);
    // One cached transformation serves both directions.
    const PJ_COORD r = proj_trans(pj, forward ? PJ_FWD : PJ_INV, c);
    // PROJ reports a failed point through infinite coordinates, not a separate status here.
    if (!std::isfinite(r.xy.x) || !std::isfinite(r.xy.y) || r.xy.x == HUGE_VAL) {
        if (ok) *ok = false;
        return p;
    }
    // Back from x, y to latitude first.
    return {r.xy.y, r.xy.x};
}

LatLon DatumConverter::toWgs84(int datum, const LatLon& p, bool* ok) const { return transform(datum, p, true, ok); }
LatLon DatumConverter::fromWgs84(int datum, const LatLon& p, bool* ok) const { return transform(datum, p, false, ok); }

}  // namespace catalogue
