/*
 * Turns one legend record into the grid's column of texts, and picks the tab caption and the
 * current tab. The functions keep no state between calls.
 */
#include "catalogue/chart_legend.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace catalogue {

// The order must match the indexes filled in legendValues, as title and value are paired by row
// number alone.
const std::array<const char*, kLegendRows>& legendRowTitles()
{
    static const std::array<const char*, kLegendRows> titles = {
        "VOLDRA software",   "Dataset",        "Producer",         "Quality",        "Rating",
        "Compilation scale", "Depth units",    "Height units",     "Sounding datum", "Magnetic variation",
        "Projection",        "Vertical datum", "Horizontal datum", "Edition date",   "Update date",
        "Edition number",    "Update number",  "Safety depth",     "Safety contour"};
    return titles;
}

// Fifteen significant digits hide binary rounding noise, and %g drops trailing zeros. Infinity and
// NaN give an empty text.
std::string generalNumber(double value)
{
    if (!std::isfinite(value)) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string shortDate(double days)
{
    if (days <= 0 || !std::isfinite(days)) return "";
    // Day 25569 is 1 January 1970, where time_t starts. 25570.75 is floored to 25570, one day
    // later, and gives "02.01.1970". Using UTC keeps the local time zone from shifting the day.
    const std::time_t t = std::time_t(std::llround((std::floor(days) - 25569.0) * 86400.0));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    return text;
}

std::array<std::string, kLegendRows> legendValues(const TMapLegendData& d)
{
    std::array<std::string, kLegendRows> v;
    v[0] = kSoftwareVersion;
    v[1] = d.fileName;
    v[2] = d.producer;
    v[3] = d.quality;
    v[4] = d.official ? "Official" : "Non - Official";
    v[5] = "1:" + std::to_string(d.compilationScale);
    v[6] = d.depthUnits;
    v[7] = d.heightUnits;
    v[8] = d.soundingDatum;
    // Rounds to one decimal: -3.27 becomes -32.7, then -33, then -3.3.
    v[9] = generalNumber(std::round(d.magneticVariation * 10.0) / 10.0);
    v[10] = d.projection;
    v[11] = d.verticalDatum;
    v[12] = d.horizontalDatum;
    v[13] = shortDate(d.editionDate);
    v[14] = shortDate(d.updateDate);
    v[15] = std::to_string(d.editionNumber);
    v[16] = std::to_string(d.updateNumber);
    v[17] = generalNumber(d.safetyDepth);
    v[18] = d.safetyContour < 0 ? "none" : generalNumber(d.safetyContour);
    return v;
}

// "ABCD.000" gives "ABCD"; "AB.000" has its dot at index 2 and stays whole.
std::string legendTabText(const std::string& fileName)
{
    const std::size_t dot = fileName.find('.');
    if (dot != std::string::npos && dot >= 4) return fileName.substr(0, dot);
    return fileName;
}

int legendCurrentTab(const std::vector<TMapLegendData>& list)
{
    int tab = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].current) tab = int(i);
    return tab;
}

}  // namespace catalogue
