/*
 * Does the pixel geometry, text and drawing work that chart views share, keeping no state between
 * calls. The point test walks a ring through a callback and adds up quadrant changes, while the
 * segment test works in whole pixels with mulDiv's rounding. Region outlines come from feeding
 * rows of spans to a CRastrTool, and RegionToPolygonRegion fills those outlines again to get a
 * region. The ship's speed is split in nautical miles per second and returned in knots.
 */
#include "chart/chart_support.h"

#include "chart/rastr_tool.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace chart {

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// The Windows MulDiv: a * b / c with a 64-bit product, rounded half away
// from zero.
std::int32_t mulDiv(std::int32_t a, std::int32_t b, std::int32_t c)
{
    // A zero divisor gives -1 instead of a division fault.
    if (c == 0) return -1;
    const std::int64_t p = std::int64_t{a} * b;
    const std::int64_t q = p / c, r = p % c;
    const bool negative = (p < 0) != (c < 0);
    const std::int64_t twice = 2 * (r < 0 ? -r : r);
    const std::int64_t absC = c < 0 ? -std::int64_t{c} : c;
    // The remainder decides the rounding: 5 * 1 / 2 has quotient 2 and remainder 1, and 2 * 1 >= 2
    // moves it to 3; -5 * 1 / 2 moves from -2 to -3.
    return static_cast<std::int32_t>(twice >= absC ? (negative ? q - 1 : q + 1) : q);
}

// Expects p left or right of the rectangle, e as the edge on p's side and q not on that same side,
// so q.x - p.x is never zero. With a rectangle 0..10 both ways, p = (-4, -10) and q = (6, 10), the
// height at e = 0 is -2, above the top; the line then meets the top at x = 1, which is within the
// edges.
bool crossesAtEdge(const PixelRect& r, DevicePixel p, DevicePixel q, std::int32_t e)
{
    const std::int32_t y = p.y + mulDiv(q.y - p.y, e - p.x, q.x - p.x);
    if (y < r.top) {
        if (p.y >= q.y) return false;
        const std::int32_t x = p.x + mulDiv(q.x - p.x, r.top - p.y, q.y - p.y);
        return r.left <= x && x <= r.right;
    }
    if (y <= r.bottom) return true;
    if (q.y >= p.y) return false;
    const std::int32_t x = p.x + mulDiv(q.x - p.x, r.bottom - p.y, q.y - p.y);
    return r.left <= x && x <= r.right;
}

}  // namespace

std::string FormatPosition(double lat, double lon)
{
    // Written as negated range tests so that a NaN, which fails every comparison, is rejected too.
    if (!(lon >= -360 && lon <= 360) || !(lat >= -90 && lat <= 90)) return {};
    // Zero counts as S and W, because only values above zero give N and E.
    const char ns = lat > 0 ? 'N' : 'S';
    const char ew = lon > 0 ? 'E' : 'W';
    const double a = std::abs(lat), b = std::abs(lon);
    const int latDeg = static_cast<int>(std::floor(a)), lonDeg = static_cast<int>(std::floor(b));
    char text[64];
    std::snprintf(text, sizeof text, "%03d\xB0%06.3f'%c %03d\xB0%06.3f'%c", latDeg, (a - latDeg) * 60.0, ns, lonDeg,
                  (b - lonDeg) * 60.0, ew);
    // Both degrees are printed with three digits; as a latitude never exceeds 90 its first digit
    // is 0, and skipping it leaves two.
    return std::string(text + 1);
}

std::string DatasetKeyName(const chartengine::ObjectId& key)
{
    // A name that fills all eight bytes has no zero byte, so the loop bound ends it.
    std::string name;
    for (int i = 8; i < 16; ++i) {
        const char c = static_cast<char>(key.bytes[static_cast<std::size_t>(i)]);
        if (c == '\0') break;
        name += c;
    }
    if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    return name;
}

// With y growing downwards, 0 is up-left, 1 down-left, 2 down-right and 3 up-right. The axes
// belong to 0 (up, left) and 2 (down, right), so two opposite directions always lie two quadrants
// apart. PointInPolygonWinding relies on this to find a point on an edge.
int WindingQuadrant(std::int32_t dx, std::int32_t dy)
{
    if (dx < 0) return dy > 0 ? 1 : 0;
    if (dx > 0) return dy < 0 ? 3 : 2;
    if (dy > 0) return 2;
    if (dy < 0) return 0;
    return -1;
}

std::int32_t PointInPolygonWinding(std::int32_t x, std::int32_t y, const std::function<bool(DevicePixel&)>& next)
{
    DevicePixel first;
    if (!next(first)) return 0;
    const int q0 = WindingQuadrant(first.x - x, first.y - y);
    if (q0 < 0) return 1;
    std::int32_t sum = 0;
    int c = q0;
    DevicePixel current = first;
    bool last = false;
    while (!last) {
        const DevicePixel previous = current;
        DevicePixel v;
        int d = 0;
        if (next(v)) {
            d = WindingQuadrant(v.x - x, v.y - y);
            if (d < 0) return 1;
            current = v;
        } else {
            // A ring given closed already ends on its first vertex; an open one gets one more step
            // back to it.
            if (previous == first) break;
            current = first;
            d = q0;
            last = true;
        }
        // Going from quadrant 3 to 0 is one step forwards, so a difference of -3 counts as 1, and
        // 3 as -1.
        if (d != c) {
            int n = d - c;
            if (n == -3)
                n = 1;
            else if (n == 3)
                n = -1;
            else if (n == 2 || n == -2) {
                // A jump of two quadrants may pass the point on either side, and the sign of the
                // cross product tells which. Zero means that the edge runs through the point.
                const std::int64_t k = std::int64_t{x - previous.x} * (current.y - previous.y) -
                    std::int64_t{y - previous.y} * (current.x - previous.x);
                if (k == 0) return 2;
                n = k > 0 ? 2 : -2;
            }
            sum += n;
        }
        c = d;
    }
    // A closed walk sums to a multiple of 4, so the doubled value is a multiple of 8 and cannot be
    // mistaken for the codes 1 and 2.
    return 2 * sum;
}

int PointInRing(std::int32_t x, std::int32_t y, const std::vector<DevicePixel>& ring)
{
    std::size_t i = 0;
    return PointInPolygonWinding(x, y,
                                 [&](DevicePixel& out) {
                                     if (i >= ring.size()) return false;
                                     out = ring[i++];
                                     return true;
                                 }) != 0
        ? 1
        : 0;
}

bool SegmentTouchesRect(const PixelRect& r, DevicePixel a, DevicePixel b)
{
    if ((a.x < r.left && b.x < r.left) || (a.x > r.right && b.x > r.right)) return false;
    const bool aIn = a.x >= r.left && a.x <= r.right, bIn = b.x >= r.left && b.x <= r.right;
    // With both ends between the left and right edges the whole segment stays there, so comparing
    // heights is enough.
    if (aIn && bIn) {
        if (a.y < r.top) return b.y >= r.top;
        return a.y <= r.bottom || b.y <= r.bottom;
    }
    // p becomes an end outside the columns. If both are outside they lie on opposite sides, as the
    // first test has removed the rest.
    const DevicePixel p = aIn ? b : a;
    const DevicePixel q = aIn ? a : b;
    return crossesAtEdge(r, p, q, p.x < r.left ? r.left : r.right);
}

std::vector<QPolygon> RegionToOutline(const QRegion& region)
{
    std::vector<QPolygon> contours;
    if (region.isEmpty()) return contours;
    // The region's rectangles come in bands of equal top, left to right;
    // each band gives two rows of spans: at its top and at its bottom.  Qt's
    // rectangles hold their right and bottom pixels, the spans end after
    // them.
    CRastrTool tool;
    bool failed = false;
    auto band = region.begin();
    while (band != region.end()) {
        auto bandEnd = band;
        while (bandEnd != region.end() && bandEnd->top() == band->top()) ++bandEnd;
        // A band with top 0 and height 10 has bottom() 9 and gives rows 0 and 10, so a band that
        // touches it from below supplies row 10 again.
        for (const int row : {band->top(), band->bottom() + 1}) {
            tool.NewRow = 1;
            for (auto r = band; r != bandEnd; ++r)
                if (!tool.AddSpan(static_cast<std::uint32_t>(row), r->left(), r->right() + 1)) failed = true;
        }
        band = bandEnd;
    }
    std::int32_t count = 0, total = 0;
    std::vector<std::int32_t> counts, points;
    if (failed || !tool.GetOutline(count, counts, points, total)) return contours;
    std::size_t at = 0;
    for (const std::int32_t n : counts) {
        QPolygon contour;
        // The points are one flat run of x, y pairs over all contours, so the index must advance
        // through short contours as well, even though they are dropped.
        for (std::int32_t k = 0; k < n; ++k, at += 2) contour << QPoint(points[at], points[at + 1]);
        if (contour.size() >= 3) contours.push_back(std::move(contour));
    }
    return contours;
}

QRegion RegionToPolygonRegion(const QRegion& region)
{
    QRegion out;
    // Exclusive-or makes a contour inside another cut a hole: a 10 x 10 square with a 4 x 4 one
    // inside leaves 84 pixels.
    for (const QPolygon& contour : RegionToOutline(region)) out = out.xored(QRegion(contour, Qt::OddEvenFill));
    return out;
}

CoveredMargins WindowCoveredMargins(const PixelRect& c, const std::function<bool(DevicePixel)>& showsWindow)
{
    if (!showsWindow || c.right <= c.left || c.bottom <= c.top) return {};
    const auto inside = [&](DevicePixel p) { return p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom; };
    const DevicePixel centre{c.left + (c.right - c.left) / 2, c.top + (c.bottom - c.top) / 2};
    // The vertical step follows the area's proportions, so the probes run along its diagonals: 800
    // x 600 gives 7.5, rounded to 8.
    const std::int32_t s = mulDiv(c.bottom - c.top, 10, c.right - c.left);
    const DevicePixel steps[4] = {{10, s}, {-10, s}, {-10, -s}, {10, -s}};
    // A visible point: the centre, else the first along the diagonals.
    DevicePixel p = centre;
    int step = 0;
    while (!showsWindow(p)) {
        p = {p.x + steps[step].x, p.y + steps[step].y};
        if (!inside(p)) {
            if (++step == 4) return {};
            p = centre;
        }
    }
    const DevicePixel f = p;
    CoveredMargins m;
    // Each bisection runs from an edge towards the visible point f and assumes a single change
    // from covered to visible on the way. If x below 100 is covered, the search ends at lo = 100.
    // Left and right are measured along f's row, top and bottom along its column.
    std::int32_t lo = c.left, hi = f.x;
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (showsWindow({mid, f.y}))
            hi = mid;
        else
            lo = mid + 1;
    }
    m.left = lo - c.left;
    lo = f.x;
    hi = c.right;
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (showsWindow({mid, f.y}))
            lo = mid + 1;
        else
            hi = mid;
    }
    m.right = c.right - lo;
    lo = c.top;
    hi = f.y;
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (showsWindow({f.x, mid}))
            hi = mid;
        else
            lo = mid + 1;
    }
    m.top = lo - c.top;
    lo = f.y;
    hi = c.bottom;
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (showsWindow({f.x, mid}))
            lo = mid + 1;
        else
            hi = mid;
    }
    m.bottom = c.bottom - lo;
    return m;
}

void FillColourRect(QPainter* painter, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    const QColor& colour)
{
    if (!painter) return;
    painter->setBackground(colour);
    // A negative size is turned into a positive one from the other corner: x = 100 with width -3
    // fills pixels 97 to 99.
    const std::int32_t left = width < 0 ? x + width : x, top = height < 0 ? y + height : y;
    painter->fillRect(QRect(left, top, std::abs(width), std::abs(height)), colour);
}

// The right and bottom strips use negative sizes to grow inwards from the far edges. This needs a
// positive width and height; otherwise the strips fall outside the rectangle.
void FrameColourRect(QPainter* painter, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     std::int32_t e, const QColor& colour)
{
    FillColourRect(painter, x, y, width - e, e, colour);
    FillColourRect(painter, x, y, e, height - e, colour);
    FillColourRect(painter, x + width, y, -e, height, colour);
    FillColourRect(painter, x, y + height, width, -e, colour);
}

void ReversePoints(std::vector<DevicePixel>& points) { std::reverse(points.begin(), points.end()); }

// Compares instead of subtracting, since the difference of two unsigned 32-bit values need not fit
// an int.
int CompareU32Descending(const std::uint32_t* a, const std::uint32_t* b)
{
    if (*a > *b) return -1;
    if (*a < *b) return 1;
    return 0;
}

SpeedParts SpeedComponents(double cogDeg, double sogKnots, double previousHeadingDeg, double headingDeg,
                           double lengthMetres)
{
    const double v = sogKnots / 3600.0;
    const double delta = (cogDeg - previousHeadingDeg) * kDegToRad;
    double l = 0, t = 0;
    if (v != 0) {
        l = v * std::cos(delta);
        t = v * std::sin(delta);
    }
    // The heading change the short way round: 359 -> 1 is a turn of 2
    // degrees, not of -358.
    double turn = std::remainder(headingDeg - previousHeadingDeg, 360.0);
    // The turn becomes an arc in nautical miles, added to the per-second speed. For 185.2 m and 1
    // degree it is 0.1 * 0.01745, about 6.28 knots after the factor 3600, added at the bow and
    // subtracted at the stern.
    const double r = lengthMetres / 1852.0 * turn * kDegToRad;
    return {(t + r) * 3600.0, (t - r) * 3600.0, l * 3600.0};
}

}  // namespace chart
