// The sums of the marine calculator: positions as the officer types them,
// distance and bearing along the rhumb line and the great circle, the
// position reached by bearing and distance, times on passage, and the
// conversion of positions between geodetic datums.
//
// Every computation keeps full double precision; the texts are for display
// only and are read back only when the officer has typed into them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace catalogue {

// A position in degrees, north and east positive.
struct LatLon {
    double lat = 0;
    double lon = 0;
};

// Reads a latitude or longitude by its fields: degrees, minutes and the
// hemisphere letter, separated by a degree sign, blanks or an apostrophe
// (" 59° 12.345' N", "010°30.5'W", "59 12.345 S").  A letter for the other
// axis, degrees beyond 90 (180) or minutes from 60 on give nothing.
std::optional<double> parseCoordinate(const std::string& text, bool isLongitude);
// " 59° 12.345' N" and "010° 30.500' W" in UTF-8, minutes rounded to thousandths.
std::string formatCoordinate(double degrees, bool isLongitude);

enum class Method { RhumbLine, GreatCircle };

struct DistanceBearing {
    double rhumbNm = 0, rhumbBearing = 0;  // degrees [0, 360)
    double greatCircleNm = 0, greatCircleBearing = 0;
    double returnBearing = 0;  // rhumb bearing + 180
};
DistanceBearing distanceAndBearing(const LatLon& from, const LatLon& to);
LatLon destination(const LatLon& from, double bearingDeg, double distanceNm, Method method);

// Both distances in one format chosen by the rhumb-line distance: in NM
// "%0.f" above 10 000, "%.1f" above 1 000, "%.2f" above 100, else "%.3f";
// in metres "%.f", or kilometres "%.f." above 100 000 m.
std::pair<std::string, std::string> formatDistances(double rhumbNm, double greatCircleNm, bool metres);
std::string formatBearing(double degrees);  // "%05.1f"
// A distance typed into a box, in NM: with metres "…." is kilometres.
std::optional<double> parseDistance(const std::string& text, bool metres);

// Time on passage: "---" for a speed of 0 or less, else the ETA text.
std::string passageTimeText(double distanceNm, double speedKnots);
// Arrival = departure + distance / speed (days); nothing for speed <= 0.
std::optional<double> arrivalDays(double departureDays, double distanceNm, double speedKnots);

// The geodetic datums of the lists: WGS 72 first, then WGS 84, then the
// other geographic datums of the PROJ database.  Conversions go through PROJ.
class DatumConverter {
public:
    DatumConverter();
    ~DatumConverter();
    DatumConverter(const DatumConverter&) = delete;
    DatumConverter& operator=(const DatumConverter&) = delete;

    const std::vector<std::string>& names() const { return names_; }
    // Datum index (list item) to WGS 84 and back; the position itself for
    // WGS 84, an unknown index or a failed transformation (ok false).
    LatLon toWgs84(int datum, const LatLon& p, bool* ok = nullptr) const;
    LatLon fromWgs84(int datum, const LatLon& p, bool* ok = nullptr) const;
    static constexpr int kWgs72 = 0;
    static constexpr int kWgs84 = 1;

private:
    LatLon transform(int datum, const LatLon& p, bool forward, bool* ok) const;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<std::string> names_;
    std::vector<std::string> codes_;  // "EPSG:4322"
};

}  // namespace catalogue
