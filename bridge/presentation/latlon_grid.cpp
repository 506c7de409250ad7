/*
 * Turns a visible area into pixel lines, labels and frames for the latitude scale bar and the
 * grid. The area's edges become grid units, gridStepIndex picks a round step for each axis, and
 * the edges are widened to multiples of that step. The positions between them are projected
 * through the view, and those it cannot project are left out. The step index also selects the
 * label format. The bar is drawn first and does not depend on the grid being on; parallels,
 * meridians and frames follow. Nothing is kept between calls, so the result holds for one view and
 * one area.
 */
#include "bridge/presentation/latlon_grid.h"

#include "core/geodesy_lib.h"

#include <cmath>
#include <cstdio>

namespace bridge {

// Must stay in ascending order, because gridStepIndex takes the first entry that is large enough.
// gridLabelFormat depends on the positions too: index 7 is 150 units (half a minute), index 15 is
// 9000 (30 minutes), and whole degrees start at index 16.
const std::int64_t kGridStepUnits[kGridSteps] = {
    3,    6,    9,     15,    30,    60,    90,     150,    300,    600,    900,    1500,    3000,    4500,
    6000, 9000, 18000, 36000, 72000, 90000, 180000, 270000, 360000, 540000, 810000, 1080000, 1620000, 2160000};

namespace {

// Upper bounds of the loops, far above what a sound view needs.
constexpr std::int64_t kMaxGridLines = 2000;
// A north-up bar that would need more points than this is left out, while a rotated one stops at
// this many segments.
constexpr std::int64_t kMaxBarSegments = 4000;

// Longitude comes first here, but geoPointFromDegrees takes latitude first.
core::GeoPoint gridPoint(double lonUnits, double latUnits)
{
    return core::geoPointFromDegrees(latUnits / double(kGridUnitsPerDegree), lonUnits / double(kGridUnitsPerDegree));
}

// Brings a longitude into -180 up to but not including +180 degrees. 190 degrees is 3420000 units
// and becomes -3060000, which is -170 degrees; exactly 180 becomes -180.
std::int64_t reduceLongitude(std::int64_t v)
{
    v %= kGridFullCircle;
    // The remainder keeps the sign of v in C++, so both ends need a correction.
    if (v >= kGridHalfCircle) v -= kGridFullCircle;
    if (v < -kGridHalfCircle) v += kGridFullCircle;
    return v;
}

struct BarStyle {
    std::int64_t units;
    int colour;
};

// A higher zoom step shows a wider area and gets longer bar segments: 15 units are 0.05 minute,
// 90000 are 5 degrees.
BarStyle barStyle(int zoomStep)
{
    if (zoomStep <= 2) return {15, 4};
    if (zoomStep <= 9) return {150, 1};
    if (zoomStep <= 14) return {1500, 6};
    if (zoomStep == 15) return {9000, 2};
    return {90000, 2};
}

}  // namespace

std::string FormatGridLabel(std::int64_t value, int format, int maxDegrees)
{
    // One arc-second is 5 units. 939000 units give 187800 seconds, so 52 degrees and 600 seconds
    // over, shown as "52 10.0'" in format 0.
    std::int64_t s = value / 5;  // arc-seconds, truncated
    if (s < 0) s = -s;
    if (s > 648000) s = 648000;
    const int degrees = int(s / 3600);
    const double minutes = double(s - std::int64_t(degrees) * 3600) / 60.0;
    if (format < 0 || format >= 3 || degrees > maxDegrees) return {};
    char text[32];
    if (format == 0)
        std::snprintf(text, sizeof text, "%d %04.1f'", degrees, minutes);
    else if (format == 1)
        std::snprintf(text, sizeof text, "%d %02.0f'", degrees, minutes);
    else
        std::snprintf(text, sizeof text, "%d", degrees);
    return text;
}

int gridLabelFormat(int stepIndex) { return stepIndex <= 7 ? 0 : stepIndex <= 15 ? 1 : 2; }

// The result may equal `choices` and is used as a table index, so `choices` must be below
// kGridSteps. One degree of latitude in 3 parts has a target of 6000 and gives index 14.
int gridStepIndex(double extent, int parts, int choices)
{
    const double target = extent / parts;
    for (int i = 0; i < choices; ++i)
        if (double(kGridStepUnits[i]) >= target) return i;
    return choices;
}

GridDrawing DrawLatLonGrid(const GridInput& in, const core::IScreenConverter& view)
{
    GridDrawing d;
    double w = in.west, s = in.south, e = in.east, n = in.north;
    // Infinite or NaN edges must stop here, since converting them to integers further down would
    // be undefined.
    if (!std::isfinite(w) || !std::isfinite(s) || !std::isfinite(e) || !std::isfinite(n)) return d;
    // A view across the 180 degree meridian, such as 170 to -170, becomes 170 to 190, so that east
    // stays above west.
    if (w > e) e += 360.0;

    const double latExtent = (n - s) * double(kGridUnitsPerDegree);
    if (!(latExtent > 0.0) || latExtent >= double(kGridHalfCircle)) return d;

    // Latitudes.
    const int latIndex = gridStepIndex(latExtent, 3, 24);
    const std::int64_t latStep = kGridStepUnits[latIndex];
    const double latMinor = double(latStep) * 0.2;
    const std::int64_t firstLat = latStep * std::int64_t(std::floor(s * double(kGridUnitsPerDegree) / double(latStep)));
    // A top line at or above 90 degrees is lowered by fifths of a step. With a 2 degree step, 90
    // degrees becomes 89.6.
    double lastLat = double(latStep) * std::ceil(n * double(kGridUnitsPerDegree) / double(latStep));
    // Below the pole by whole minor steps.
    if (lastLat >= double(kGridQuarterCircle))
        lastLat -= latMinor * (std::floor((lastLat - double(kGridQuarterCircle)) / latMinor) + 1.0);
    d.latStepIndex = latIndex;

    // Longitudes: the end one step beyond the first at least, so that a view
    // narrower than one step gets its meridians and never a whole circle.
    double lonExtent = (e - w) * double(kGridUnitsPerDegree);
    if (lonExtent < 0) lonExtent += double(kGridFullCircle);
    const int lonIndex = gridStepIndex(lonExtent, 4, 25);
    const std::int64_t lonStep = kGridStepUnits[lonIndex];
    const double lonMinor = double(lonStep) * 0.2;
    const std::int64_t firstLon = lonStep * std::int64_t(std::floor(w * double(kGridUnitsPerDegree) / double(lonStep)));
    std::int64_t endLon = lonStep * std::int64_t(std::floor(e * double(kGridUnitsPerDegree) / double(lonStep)));
    if (endLon <= firstLon) endLon = firstLon;
    // endLon is exclusive. A view from 10.1 to 10.9 degrees has a step of 4500, starts at 180000
    // and ends at 198000, giving 20 positions with the last at 197100, just past the east edge.
    endLon += lonStep;
    d.lonStepIndex = lonIndex;

    const core::ScreenRect r = in.area;
    const int barX = r.left + 7;
    int barBottom = r.bottom;
    const BarStyle bar = barStyle(in.zoomStep);
    const double westUnits = w * double(kGridUnitsPerDegree);

    // The latitude scale bar.
    if (in.rotation == 0.0) {
        const std::int64_t count = std::int64_t(std::floor((lastLat - double(firstLat)) / double(bar.units))) + 1;
        if (count > 1 && count <= kMaxBarSegments) {
            core::ScreenPoint previous;
            bool havePrevious = false;
            for (std::int64_t k = 0; k < count; ++k) {
                core::ScreenPoint p;
                if (!view.geoToScreen(gridPoint(westUnits, double(firstLat + k * bar.units)), p)) {
                    // A point that cannot be projected breaks the chain, so no segment spans the
                    // gap.
                    havePrevious = false;
                    continue;
                }
                if (havePrevious) {
                    const int colour = (k % 2 == 1) ? kGridWindowColour : bar.colour;
                    d.bar.push_back({{barX, previous.y}, {barX, p.y}, colour, 6});
                }
                previous = p;
                havePrevious = true;
            }
        }
    } else {
        barBottom = r.bottom - 30;
        core::GeoPoint pos;
        if (view.screenToGeo({barX, barBottom}, pos)) {
            // 300 units are one minute of latitude, taken as one nautical mile.
            const double nm = double(bar.units) / 300.0;
            const float bearing = float(core::deg2rad(in.rotation));
            int y = barBottom;
            core::ScreenPoint at{barX, barBottom};
            for (std::int64_t k = 0; k < kMaxBarSegments && y > r.top; ++k) {
                // A rotated bar is walked along the bearing that points up the screen. The pixel
                // distance between successive positions becomes the height of a segment.
                const core::GeoPoint next = core::DirPosComputation_f(pos, bearing, float(nm));
                core::ScreenPoint p;
                if (!view.geoToScreen(next, p)) break;
                const int length = int(std::hypot(double(p.x - at.x), double(p.y - at.y)));
                if (length < 1) break;  // the bar would never reach the top
                const int colour = (k % 2 == 0) ? bar.colour : kGridWindowColour;
                d.bar.push_back({{barX, y}, {barX, y - length}, colour, 6});
                y -= length;
                pos = next;
                at = p;
            }
        }
    }
    d.lines.push_back({{barX, r.top}, {barX, barBottom}, 35, 1});
    d.lines.push_back({{barX + 6, r.top}, {barX + 6, barBottom}, 35, 1});
    d.lines.push_back({{r.left, barBottom}, {r.left + 13, barBottom}, 35, 1});

    // With the grid off the result ends with the bar and its frame, but both step indexes are
    // already set.
    if (!in.gridOn) return d;

    // Parallels: a line and a label on every step, ticks between.
    const int latFormat = gridLabelFormat(latIndex);
    // The 1e-9 keeps the last line when the division comes out just under a whole number, as it
    // can with a fifth of 3 units, 0.6.
    const std::int64_t parallels = std::min<std::int64_t>(
        std::int64_t(std::floor((lastLat - double(firstLat)) / latMinor + 1e-9)) + 1, kMaxGridLines);
    for (std::int64_t i = 0; i < parallels; ++i) {
        const double lat = double(firstLat) + double(i) * latMinor;
        core::ScreenPoint p;
        if (!view.geoToScreen(gridPoint(westUnits, lat), p)) continue;
        if (i % 5 == 0) {
            d.lines.push_back({{r.left, p.y}, {r.right, p.y}, 35, 1});
            d.labels.push_back({{r.left + 16, p.y - 23}, FormatGridLabel(std::llround(lat), latFormat)});
        } else {
            d.lines.push_back({{r.right, p.y}, {r.right - 10, p.y}, 35, 1});
        }
    }

    // Meridians: five positions per step from the first to the end longitude,
    // each reduced into -180 .. +180 degrees.
    const int lonFormat = gridLabelFormat(lonIndex);
    const double southUnits = s * double(kGridUnitsPerDegree);
    const std::int64_t meridians = std::min<std::int64_t>((endLon - firstLon) / lonStep * 5, kMaxGridLines);
    for (std::int64_t j = 0; j < meridians; ++j) {
        const double raw = double(firstLon) + double(j) * lonMinor;
        // The whole part is reduced as an integer and the fraction added back: 3240000.6 becomes
        // -3239999.4.
        const std::int64_t whole = std::llround(std::floor(raw));
        const double lon = double(reduceLongitude(whole)) + (raw - double(whole));
        core::ScreenPoint p;
        if (!view.geoToScreen(gridPoint(lon, southUnits), p)) continue;
        if (j % 5 == 0) {
            d.lines.push_back({{p.x, r.top}, {p.x, r.bottom}, 35, 1});
            // The limit of 180 is passed because the default of 81 would leave meridians further
            // out without text.
            d.labels.push_back({{p.x + 3, r.top + 4}, FormatGridLabel(std::llround(lon), lonFormat, 180)});
        } else {
            d.lines.push_back({{p.x, r.top}, {p.x, r.top + 10}, 35, 1});
            d.lines.push_back({{p.x, r.bottom}, {p.x, r.bottom - 10}, 35, 1});
        }
    }

    // The double frame with a light band between.
    const auto shrink = [&](int by) { return core::ScreenRect{r.left + by, r.top + by, r.right - by, r.bottom - by}; };
    d.frames.push_back({shrink(0), 35});
    d.frames.push_back({shrink(3), 35});
    d.frames.push_back({shrink(1), kGridWindowColour});
    d.frames.push_back({shrink(2), kGridWindowColour});
    return d;
}

}  // namespace bridge
