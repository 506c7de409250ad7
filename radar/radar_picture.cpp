/*
 * Turns radar spokes into coloured pixels over the chart. Each spoke is cut into runs of equal
 * level, stored by angle and distance in a near and a far list. A pass places these runs on the
 * view's pixels in a level raster, closes small holes, and blends the levels over the chart. The
 * result is either a whole picture or a transparent layer from a reused set. Rasterising must come
 * before blending, since blending reads the raster and its row stretches. The functions here take
 * no lock of their own, so the caller must keep spokes and passes apart.
 */
#include "radar/radar_picture.h"

#include "core/geodesy_lib.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace radar {

namespace {

// One azimuth step in radians. addSpoke adds heading and azimuth before scaling, so both count in
// these steps.
constexpr double kAzimuthUnit = 2.0 * std::numbers::pi / kAzimuthSteps;

// Liang-Barsky: clips the segment to [xmin, xmax] x [ymin, ymax]; false when
// nothing of it is inside.
bool clipSegment(double& x0, double& y0, double& x1, double& y1, double xmin, double ymin, double xmax, double ymax)
{
    // The segment is start + t * (dx, dy) with t from 0 to 1, and it meets edge i at t = q[i] /
    // p[i]. From x = -10 to 10 with xmin = 0, p[0] is -20 and q[0] is -10, so t0 becomes 0.5 and
    // the new start is x = 0.
    const double dx = x1 - x0, dy = y1 - y0;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - xmin, xmax - x0, y0 - ymin, ymax - y0};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge: there is no crossing to divide for, and the sign
        // of q alone tells whether it lies outside.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p means the segment enters through this edge, which can only raise t0; a
        // positive one means it leaves, which can only lower t1.
        if (p[i] < 0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
    }
    // Both new ends are measured from the old start, so x0 and y0 may be overwritten only after x1
    // and y1 are computed.
    const double nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = nx0;
    y0 = ny0;
    // NaN slips through the comparisons above. Rejecting it here keeps drawLine from casting it to
    // int, which would be undefined.
    return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
}

}  // namespace

// --- raster ----------------------------------------------------------------------

void LevelRaster::reset(int width, int height)
{
    // A negative size counts as an empty raster, which drawLine and fillHoles leave alone.
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == w_ && height == h_ && data_.size() == static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_)) {
        // Only the stretches that hold levels go back to 0.
        for (int y = 0; y < h_; ++y) {
            const auto row = static_cast<std::size_t>(y);
            if (rowLo_[row] < rowHi_[row])
                std::memset(data_.data() + row * w_ + rowLo_[row], 0,
                            static_cast<std::size_t>(rowHi_[row] - rowLo_[row]));
        }
    } else {
        w_ = width;
        h_ = height;
        data_.assign(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_), 0);
    }
    // This must follow the clearing loop, which still needs the old stretches. An empty row has
    // its low end at w_ and its high end at 0, so the min and max of fillHoles ignore it.
    rowFull_.assign(static_cast<std::size_t>(h_), 0);
    rowAny_.assign(static_cast<std::size_t>(h_), 0);
    rowLo_.assign(static_cast<std::size_t>(h_), w_);
    rowHi_.assign(static_cast<std::size_t>(h_), 0);
}

// Steps along the line with an integer error term and plots a bar of `span` pixels across it at
// each step. The bar runs from lo to hi: -1 to 1 for a span of 3, -1 to 2 for a span of 4. The
// clip margin of drawLine lets points outside the raster reach plot.
void LevelRaster::bresenham(int x0, int y0, int x1, int y1, int span, bool spanVertical, std::uint8_t level)
{
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const int lo = -(span - 1) / 2, hi = span / 2;
    int err = dx + dy;
    for (;;) {
        if (span <= 1) {
            plot(x0, y0, level);
        } else if (spanVertical) {
            for (int k = lo; k <= hi; ++k) plot(x0, y0 + k, level);
        } else {
            for (int k = lo; k <= hi; ++k) plot(x0 + k, y0, level);
        }
        // Tested after plotting, so a line that starts and ends on the same pixel still leaves a
        // dot.
        if (x0 == x1 && y0 == y1) break;
        // Both tests use the error from before the step, so one pass may move in x and y together,
        // which gives the diagonal step.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void LevelRaster::drawLine(double x0, double y0, double x1, double y1, int width, std::uint8_t level)
{
    if (w_ == 0 || h_ == 0) return;
    width = std::clamp(width, 1, kMaxLineWidth);
    // Levels from 240 up become 255, the one value that fillHoles counts as full.
    if (level >= 240) level = 255;
    // The clip box is wider than the raster by the line's width, so a line whose middle runs just
    // outside still shows its edge. Clipping also bounds the number of steps for runs that reach
    // far beyond the view.
    const double margin = width;
    if (!clipSegment(x0, y0, x1, y1, -margin, -margin, w_ - 1 + margin, h_ - 1 + margin)) return;
    const int ix0 = static_cast<int>(std::floor(x0)), iy0 = static_cast<int>(std::floor(y0));
    const int ix1 = static_cast<int>(std::floor(x1)), iy1 = static_cast<int>(std::floor(y1));
    const int dx = std::abs(ix1 - ix0), dy = std::abs(iy1 - iy0);
    const bool xMajor = dx >= dy;
    // Pixels across the major axis that cover `width` measured across the
    // line.  Also for width 1: a plain Bresenham line is only 0.7 pixels
    // wide on a diagonal, and the spokes of a turn, less than a pixel apart,
    // then leave a moire of holes in the echoes.
    const double len = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    const double major = std::max(1, xMajor ? dx : dy);
    // A diagonal with dx = dy = 10 and width 1 gives 14.14 / 10 = 1.41, so 2 pixels. A level line
    // gives exactly 1, and the small subtraction keeps rounding noise from raising it to 2.
    const int span = std::min(4 * kMaxLineWidth, static_cast<int>(std::ceil(width * len / major - 1e-9)));
    bresenham(ix0, iy0, ix1, iy1, span, xMajor, level);
}

// Sets a pixel to 255 when at least five of its eight neighbours are. It works in place, so a
// pixel just filled counts for those to its right and in the row below. The outermost rows and
// columns are never filled, because they lack neighbours.
void LevelRaster::fillHoles()
{
    if (w_ < 3 || h_ < 3) return;
    for (int y = 1; y <= h_ - 2; ++y) {
        const auto above = static_cast<std::size_t>(y - 1), here = above + 1, below = above + 2;
        if (!rowFull_[above] && !rowFull_[here] && !rowFull_[below]) continue;
        // A pixel with five full neighbours lies next to one of them: within
        // a pixel of the three rows' stretches.
        const int first = std::max(1, std::min({rowLo_[above], rowLo_[here], rowLo_[below]}) - 1);
        // The high ends are exclusive, so they already name the pixel one past the last level;
        // only the low end needs a step outwards.
        const int last = std::min(w_ - 2, std::max({rowHi_[above], rowHi_[here], rowHi_[below]}));
        std::uint8_t* up = data_.data() + above * w_;
        std::uint8_t* row = up + w_;
        std::uint8_t* down = row + w_;
        for (int x = first; x <= last; ++x) {
            if (row[x] == 255) continue;
            int count = 0;
            for (int k = -1; k <= 1; ++k) { count += (up[x + k] == 255) + (row[x + k] == 255) + (down[x + k] == 255); }
            if (count >= 5) {
                // The filled pixel may lie outside the row's stretch. The stretch must grow with
                // it, or reset would leave the pixel behind and the blend would pass it over.
                row[x] = 255;
                rowFull_[here] = 1;
                rowAny_[here] = 1;
                rowLo_[here] = std::min(rowLo_[here], x);
                rowHi_[here] = std::max(rowHi_[here], x + 1);
            }
        }
    }
}

// --- composed pictures ------------------------------------------------------------------

EchoPictures::Picture& EchoPictures::next(QSize size)
{
    // Picks the picture to draw into: first a fitting one whose pixels nobody else shares, then
    // one of the wrong size, and last the one unused for longest.
    auto fits = [&](const Picture& p) { return !p.image.isNull() && p.image.size() == size; };
    Picture* pick = nullptr;
    // Free: the last composed of them is the nearest to the next.
    for (Picture& p : pictures_)
        if (fits(p) && p.image.isDetached() && (!pick || p.used > pick->used)) pick = &p;
    // No fitting picture is free. One of another size has to be allocated anew anyway, so it goes
    // before a fitting one that is still held elsewhere.
    if (!pick) {
        for (Picture& p : pictures_)
            if (!fits(p)) {
                pick = &p;
                break;
            }
    }
    // All pictures fit but are still shared. Writing to the oldest makes Qt detach it first, so
    // whoever holds the old pixels keeps them unchanged.
    if (!pick) {
        for (Picture& p : pictures_)
            if (!pick || p.used < pick->used) pick = &p;
    }
    if (!fits(*pick)) {
        // A new QImage has undefined pixels; clearing `valid` makes composeLayer wipe it before
        // use.
        pick->image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        pick->valid = false;
    }
    pick->used = ++uses_;
    return *pick;
}

// Describes a plain image as the chart under the echoes. The result only points at the image's
// pixels, so the image must outlive it and stay unmodified.
ChartUnder ChartUnder::of(const QImage& a, const QRect& rect)
{
    ChartUnder u;
    if (a.isNull() || a.depth() != 32) return u;
    u.pixels = reinterpret_cast<const QRgb*>(a.constBits());
    // The stride counts pixels, not bytes, to match the QRgb pointer.
    u.stride = a.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    u.width = a.width();
    u.height = a.height();
    u.own = QRegion(rect.isNull() ? a.rect() : rect.intersected(a.rect()));
    u.key = static_cast<std::uint64_t>(a.cacheKey());
    return u;
}

// --- echo points ---------------------------------------------------------------------

RadarPicture::RadarPicture()
{
    near_.reserve(1 << 16);
    far_.reserve(1 << 14);
}

void RadarPicture::setCorrection(double rangeNm, double headingRad)
{
    // The flag is raised after both values are stored. addSpoke clears it before reading the
    // range, so a change that comes in between causes one more rebuild instead of being lost.
    rangeCorrection_.store(rangeNm);
    headingCorrection_.store(headingRad);
    correctionChanged_.store(true);
}

void RadarPicture::setAntennaOffset(double distanceNm, double angleRad)
{
    antennaDistance_.store(distanceNm);
    antennaAngle_.store(angleRad);
}

// Drops the runs but keeps the last azimuth, so the next spoke still gets its width from the one
// before it.
void RadarPicture::clearPoints()
{
    near_.clear();
    far_.clear();
}

// -1 stands for no previous spoke: the next one is one step wide instead of bridging the gap.
void RadarPicture::forgetAzimuth() { lastAzimuth_ = -1; }

// Tabulates where each sample begins, half a cell before its nominal distance and never behind the
// antenna. With a cell of 0.01 NM and no correction, samples 0, 1 and 2 begin at 0, 0.005 and
// 0.015 NM.
void RadarPicture::rebuildDistances(int samples)
{
    const double correction = rangeCorrection_.load();
    distance_.resize(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        distance_[static_cast<std::size_t>(i)] = std::max(0.0, i * cell_ + correction - halfCell_);
    }
}

void RadarPicture::addSpoke(const SweepEntry& e, int threshold)
{
    const int n = std::min<int>(e.sampleCount, kMaxSamples);
    const int m = e.rangeCode;
    const bool rangeChanged = m != lastRangeCode_ || n != lastSamples_;
    if (rangeChanged) {
        // A code without a known range keeps the range of the spokes before it.
        if (const auto r = rangeNmForCode(m, n)) range_ = *r;
        cell_ = e.rangeCells > 0 ? range_ / e.rangeCells : range_ / 496.0;
        halfCell_ = cell_ / 2.0;
    }
    // The exchange stands first so that the flag is cleared even when the range changed too; one
    // rebuild serves both.
    if (correctionChanged_.exchange(false) || rangeChanged || distance_.size() != static_cast<std::size_t>(n)) {
        rebuildDistances(n);
    }
    lastRangeCode_ = m;
    lastSamples_ = n;

    int width = 1;
    const int z = e.azimuth;
    if (lastAzimuth_ >= 0) {
        // The steps from the previous spoke to this one.
        width = z - lastAzimuth_;
        // The azimuth passed zero: from two steps before the full turn to step 1 the difference
        // becomes 3.
        if (width < 0) width += kAzimuthSteps;
        // A repeated azimuth still draws one step wide, and a gap of more than 30 steps is not
        // bridged in full.
        width = std::clamp(width, 1, 30);
    }
    lastAzimuth_ = z;
    const double theta = (e.heading + z) * kAzimuthUnit + headingCorrection_.load();

    // Most of a spoke is below the threshold: eight samples at a time are
    // passed over while none of them is above it (for a threshold below
    // 128: a byte b is above t where (b & 0x7F) + (127 - t) or b itself
    // has its top bit set; no sum carries into the next byte).
    const bool wordSkip = threshold >= 0 && threshold < 128;
    const std::uint64_t ones = 0x0101010101010101ULL;
    // For a threshold of 20 each byte is lifted by 107: a level of 21 reaches 128 and sets the top
    // bit, while 20 stops at 127.
    const std::uint64_t lift = wordSkip ? static_cast<std::uint64_t>(127 - threshold) * ones : 0;
    int i = 0;
    while (i < n) {
        if (wordSkip) {
            while (i + 8 <= n) {
                std::uint64_t x;
                // The position need not be a multiple of eight, so the bytes are copied out
                // instead of read through a cast pointer.
                std::memcpy(&x, e.levels + i, sizeof x);
                // i stays at the start of the eight; the code below then looks for the echo sample
                // by sample.
                if ((((x & (0x7F * ones)) + lift) | x) & (0x80 * ones)) break;
                i += 8;
            }
            if (i >= n) break;
        }
        const std::uint8_t level = e.levels[i];
        if (level <= threshold) {
            ++i;
            continue;
        }
        // Neighbouring samples of equal level make one run. With a threshold of 20, levels 0, 0,
        // 80, 80, 80, 40 give a run of three cells from sample 2 and a run of one cell from sample
        // 5.
        int j = i + 1;
        while (j < n && e.levels[j] == level) ++j;
        TRadarEchoPoint p;
        p.angle = theta;
        p.start = distance_[static_cast<std::size_t>(i)];
        p.length = (j - i) * cell_;
        p.level = level;
        // rasterise draws far runs along the geodesic and near ones with flat trigonometry, which
        // is cheaper but drifts from the chart with distance.
        p.far = p.start > kFarThresholdNm ? 1 : 0;
        p.width = static_cast<std::int16_t>(width);
        (p.far ? far_ : near_).push_back(p);
        i = j;
    }
}

core::GeoPoint RadarPicture::antennaPosition(const IRadarView& view) const
{
    // Without an own ship the picture's centre stands in for the antenna; without an offset
    // distance the ship's position does.
    const auto own = view.ownShip();
    if (!own) return view.centre();
    const double distance = antennaDistance_.load();
    if (distance <= 0) return own->position;
    return core::DirPosComputation(own->position, core::deg2rad(own->headingDeg) + antennaAngle_.load(), distance);
}

namespace {

// n pixels of a row: B's pixel where the static overlay makes it differ
// from A, else the level's colour over A (A where level 0 leaves the
// background clear).  Into a layer (`Layer`): the level's colour over A,
// transparent where the pixel is B's.
template <bool Layer>
void blendRun(const QRgb* pa, const QRgb* pb, const std::uint8_t* pr, QRgb* pd, int n, const RadarColours& colours,
              bool skipZero)
{
    for (int x = 0; x < n; ++x) {
        const QRgb base = pa[x];
        // A differing pixel belongs to the overlay on top of the chart, so the echo must not cover
        // it. This test has to come before the level is looked at.
        if (pb[x] != base) {
            pd[x] = Layer ? 0U : pb[x];
        } else if (pr[x] == 0 && skipZero) {
            pd[x] = Layer ? 0U : base;
        } else {
            // The alpha is forced to opaque, so the pixel is valid in both formats that
            // pixelFormat accepts.
            pd[x] = colours.blend(base, pr[x]) | 0xFF000000U;
        }
    }
}

// The stretch [first, end) of row y: A's own pixels (from its wrapped
// store) within its region; elsewhere A is B.
template <bool Layer>
void blendRow(const ChartUnder& a, int y, const QRgb* pb, const std::uint8_t* pr, QRgb* pd, int first, int end,
              const RadarColours& colours, bool skipZero)
{
    if (first >= end) return;
    int x = first;
    // The region's rectangles lie in bands of rows, top down, each band's
    // left to right.
    const QRect* r =
        std::lower_bound(a.own.begin(), a.own.end(), y, [](const QRect& q, int row) { return q.bottom() < row; });
    const QRgb* row = r != a.own.end() && r->top() <= y ? a.row(y) : nullptr;
    for (; r != a.own.end() && r->top() <= y && x < end; ++r) {
        // The rectangle is cut to what is left of the stretch; the 1 is added because
        // QRect::right() is inclusive.
        const int l = std::clamp(r->left(), x, end), e = std::clamp(r->right() + 1, l, end);
        if (l == e) continue;
        // Left of the rectangle A counts as B. Passing B for both makes the pixels equal, so the
        // echoes blend straight over B.
        if (x < l) blendRun<Layer>(pb + x, pb + x, pr + x, pd + x, l - x, colours, skipZero);
        // A's store wraps around, so a run is split at its edge. With a store 1000 wide and origin
        // 990, x from 5 to 25 reads 5 pixels at 995 and then 15 at 0. The origin must not be
        // negative, or the remainder would be too.
        for (x = l; x < e;) {
            const int at = (x + a.origin.x()) % a.width;
            const int n = std::min(e - x, a.width - at);
            blendRun<Layer>(row + at, pb + x, pr + x, pd + x, n, colours, skipZero);
            x += n;
        }
    }
    if (x < end) blendRun<Layer>(pb + x, pb + x, pr + x, pd + x, end - x, colours, skipZero);
}

// Both formats hold an opaque pixel alike.
bool pixelFormat(const QImage& image)
{
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

// Draws the stored runs into the raster in the view's pixels and notes where echoes can lie. When
// the view cannot convert positions it returns false with the raster already emptied.
bool RadarPicture::rasterise(const IRadarView& view, int w, int h)
{
    raster_.reset(w, h);
    reach_ = QRect();
    rangeReach_.reset();
    const core::GeoPoint p = antennaPosition(view);
    QPointF s;
    if (!view.geoToPixel(std::span<const core::GeoPoint>(&p, 1), std::span<QPointF>(&s, 1))) return false;
    double farthest = 0;  // pixels from the antenna, with the run's width
    core::GeoPoint q;
    // The scale is measured on the view itself: if the point 100 pixels to the right lies 0.5 NM
    // away, k is 200 pixels per NM.
    if (!view.pixelToGeo(s + QPointF(100, 0), q)) return false;
    double metreScale = 0;
    core::InvPosComputation(p, q, metreScale);
    // Written as a negation so that NaN is refused as well as zero.
    if (!(metreScale > 0)) return false;
    const double k = 100.0 / metreScale;  // pixels per NM
    {
        // The range is that of the last spoke's samples, or the nominal one before a spoke has
        // come. A negative correction does not shrink it, so the reach errs on the large side.
        const double rangeNm =
            (lastSamples_ > 0 ? lastSamples_ * cell_ : range_) + std::max(0.0, rangeCorrection_.load());
        reachNm_.store(rangeNm);
        // 6 NM at 100 pixels per NM gives 600 * 1.05 + 32 = 662 pixels, some slack for line widths
        // and projection. The cap keeps the casts below within int.
        const double r = std::min(rangeNm * k * 1.05 + 32.0, 4e6);
        // (An antenna far beyond the picture, or a range beyond measure:
        // all of it.)
        QRect square(0, 0, w, h);
        if (std::isfinite(s.x()) && std::isfinite(s.y()) && std::abs(s.x()) < 1e6 && std::abs(s.y()) < 1e6 &&
            std::isfinite(r))
            square = QRect(QPoint(static_cast<int>(std::floor(s.x() - r)), static_cast<int>(std::floor(s.y() - r))),
                           QPoint(static_cast<int>(std::ceil(s.x() + r)), static_cast<int>(std::ceil(s.y() + r))));
        rangeReach_ = square;
    }
    const double rho = core::deg2rad(view.rotationDeg());
    // Pixels across one azimuth step at 1 NM; times a run's distance and its steps, this is the
    // width the run must cover.
    const double arc = k * kAzimuthUnit;

    // Far runs: along the geodesic from the antenna, through the view.
    if (!far_.empty()) {
        const std::size_t n = far_.size();
        // Starts fill the first half and ends the second, so a single call to the view converts
        // them all.
        farGeo_.resize(2 * n);
        farPixels_.resize(2 * n);
        const auto& geod = GeographicLib::Geodesic::WGS84();
        const double lat = core::nrm2deg(p.lat), lon = core::nrm2deg(p.lon);
        // NaN equals nothing, so the first run always sets up its line. Runs of one spoke are
        // stored in a row with the same angle and share it.
        double lastAngle = std::numeric_limits<double>::quiet_NaN();
        GeographicLib::GeodesicLine line;
        for (std::size_t i = 0; i < n; ++i) {
            const TRadarEchoPoint& e = far_[i];
            if (e.angle != lastAngle) {
                line = geod.Line(lat, lon, core::rad2deg(e.angle),
                                 GeographicLib::Geodesic::LATITUDE | GeographicLib::Geodesic::LONGITUDE |
                                     GeographicLib::Geodesic::DISTANCE_IN);
                lastAngle = e.angle;
            }
            double la = 0, lo = 0;
            line.Position(e.start * core::kMetresPerNm, la, lo);
            farGeo_[i] = core::geoPointFromDegrees(la, lo);
            line.Position((e.start + e.length) * core::kMetresPerNm, la, lo);
            farGeo_[n + i] = core::geoPointFromDegrees(la, lo);
        }
        // If the conversion fails, only the far runs are missing; the near ones are still drawn.
        if (view.geoToPixel(farGeo_, farPixels_)) {
            for (std::size_t i = 0; i < n; ++i) {
                const TRadarEchoPoint& e = far_[i];
                const QPointF& a0 = farPixels_[i];
                const QPointF& a1 = farPixels_[n + i];
                if (a0 == a1) continue;
                // Measured at the run's outer end, where spokes lie furthest apart, and rounded up
                // so that neighbours leave no gap.
                const int width = std::max(1, static_cast<int>(std::ceil((e.start + e.length) * e.width * arc)));
                raster_.drawLine(a0.x(), a0.y(), a1.x(), a1.y(), width, e.level);
                farthest = std::max(farthest, std::hypot(a1.x() - s.x(), a1.y() - s.y()) + width);
            }
        }
    }

    // Near runs: flat trigonometry from the antenna's pixel.
    double lastAngle = std::numeric_limits<double>::quiet_NaN();
    double sn = 0, cs = 1;
    for (const TRadarEchoPoint& e : near_) {
        if (e.angle != lastAngle) {
            // The view's rotation is taken off the bearing. Pixel rows count downwards, hence the
            // minus before the cosine below: bearing 0 in an unrotated view points up.
            sn = std::sin(e.angle - rho);
            cs = std::cos(e.angle - rho);
            lastAngle = e.angle;
        }
        const double d0 = e.start * k, d1 = (e.start + e.length) * k;
        const double x0 = s.x() + sn * d0, y0 = s.y() - cs * d0;
        const double x1 = s.x() + sn * d1, y1 = s.y() - cs * d1;
        if (x0 == x1 && y0 == y1) continue;
        const int width = std::max(1, static_cast<int>(std::ceil((e.start + e.length) * e.width * arc)));
        raster_.drawLine(x0, y0, x1, y1, width, e.level);
        farthest = std::max(farthest, d1 + width);
    }

    // Must wait until both lists are drawn and come before the stretches are read, as it can widen
    // them.
    raster_.fillHoles();
    int top = h, bottom = -1, left = w, right = -1;
    for (int y = 0; y < h; ++y) {
        if (!raster_.rowHasLevel(y)) continue;
        top = std::min(top, y), bottom = y;
        left = std::min(left, raster_.rowFirst(y)), right = std::max(right, raster_.rowEnd(y) - 1);
    }
    if (bottom >= 0) {
        // (An antenna far beyond the picture: its square is all of it.)
        QRect around(0, 0, w, h);
        if (std::isfinite(s.x()) && std::isfinite(s.y()) && std::abs(s.x()) < 1e6 && std::abs(s.y()) < 1e6) {
            const int r = static_cast<int>(std::ceil(std::min(farthest, 4e6)));
            around = QRect(QPoint(static_cast<int>(std::floor(s.x())) - r, static_cast<int>(std::floor(s.y())) - r),
                           QPoint(static_cast<int>(std::ceil(s.x())) + r, static_cast<int>(std::ceil(s.y())) + r));
        }
        // The reach joins the rows' stretches with the antenna's square and is cut to the picture;
        // with no level drawn it stays null.
        reach_ = (QRect(QPoint(left, top), QPoint(right, bottom)) | around).intersected(QRect(0, 0, w, h));
    }
    return true;
}

// Lays the echoes over `b` into `out` as one opaque picture. `b` must be at least as large as `a`
// and hold 32-bit pixels, since its rows are read directly.
bool RadarPicture::compose(const IRadarView& view, const QImage& a, const QImage& b, const RadarColours& colours,
                           QImage& out, const QRect& aRectIn)
{
    const int w = a.width(), h = a.height();
    if (!rasterise(view, w, h)) return false;
    // `own` has to live until the loop ends, because `under` points into its pixels.
    const QImage own = pixelFormat(a) ? a : a.convertToFormat(QImage::Format_RGB32);
    const ChartUnder under = ChartUnder::of(own, aRectIn);

    // Blend: the static overlay (where B differs from A) stays on top.
    if (out.size() != a.size() || !pixelFormat(out)) out = QImage(a.size(), QImage::Format_RGB32);
    const bool skipZero = colours.levelZeroClear();
    const auto rowBytes = static_cast<std::size_t>(w) * sizeof(QRgb);
    for (int y = 0; y < h; ++y) {
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        auto* pd = reinterpret_cast<QRgb*>(out.scanLine(y));
        const std::uint8_t* pr = raster_.data() + static_cast<std::size_t>(y) * w;
        // When level 0 has a colour of its own, pixels without echoes change too, so the whole row
        // is blended.
        if (!skipZero) {
            blendRow<false>(under, y, pb, pr, pd, 0, w, colours, false);
            continue;
        }
        // Without echoes a pixel is B's: B's where it differs from A, else
        // A's, which is B's too.
        std::memcpy(pd, pb, rowBytes);
        if (raster_.rowHasLevel(y))
            blendRow<false>(under, y, pb, pr, pd, raster_.rowFirst(y), raster_.rowEnd(y), colours, true);
    }
    return true;
}

// Draws only the echoes, into a transparent picture from `layers`. Each picture remembers the
// stretch drawn in each row, so a pass touches only the old and new stretches instead of the whole
// layer.
bool RadarPicture::composeLayer(const IRadarView& view, const ChartUnder& aIn, const QImage& bIn,
                                const RadarColours& colours, EchoPictures& layers, QImage& out, QRect& bounds)
{
    if (bIn.isNull()) return false;
    ChartUnder a = aIn;
    // Without a store the region is empty, and blendRow then takes B as the chart everywhere.
    a.own = a.pixels ? aIn.own.intersected(bIn.rect()) : QRegion();
    const QImage b = pixelFormat(bIn) ? bIn : bIn.convertToFormat(QImage::Format_RGB32);
    const int w = b.width(), h = b.height();
    if (!rasterise(view, w, h)) return false;
    EchoPictures::Picture& d = layers.next(b.size());
    if (d.image.isNull()) return false;
    // The old contents are unknown or of another height, so everything is cleared and the rows
    // start with empty stretches.
    if (!d.valid || d.rows.size() != static_cast<std::size_t>(h)) {
        d.image.fill(0U);
        d.rows.assign(static_cast<std::size_t>(h), EchoPictures::Stretch{});
    }
    // Until the loop is done, pixels and remembered stretches may disagree; a pass broken off here
    // makes the next one clear the picture.
    d.valid = false;
    const bool skipZero = colours.levelZeroClear();
    // bits() detaches a picture that is still shared, so a layer handed out earlier does not
    // change. Taking it once spares that check in each row.
    uchar* bits = d.image.bits();
    const qsizetype line = d.image.bytesPerLine();
    int top = h, bottom = -1, left = w, right = 0;
    for (int y = 0; y < h; ++y) {
        EchoPictures::Stretch& was = d.rows[static_cast<std::size_t>(y)];
        // (A level 0 that is not clear colours every pixel.)
        const EchoPictures::Stretch now = !skipZero ? EchoPictures::Stretch{0, w}
            : raster_.rowHasLevel(y)                ? EchoPictures::Stretch{raster_.rowFirst(y), raster_.rowEnd(y)}
                                                    : EchoPictures::Stretch{};
        auto* pd = reinterpret_cast<QRgb*>(bits + line * y);
        const bool hasEchoes = now.first < now.end;
        // If the last pass drew 10 to 50 and this one draws 20 to 40, the pixels 10 to 20 and 40
        // to 50 are cleared. The part between needs no clearing, as blendRow writes each of its
        // pixels.
        if (was.first < was.end) {
            // What the layer's last pass drew outside this one's stretch.
            const int leftEnd = hasEchoes ? std::min(was.end, now.first) : was.end;
            const int rightFirst = hasEchoes ? std::max(was.first, now.end) : was.end;
            if (was.first < leftEnd) std::fill(pd + was.first, pd + leftEnd, 0U);
            if (rightFirst < was.end) std::fill(pd + rightFirst, pd + was.end, 0U);
        }
        if (hasEchoes) {
            const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            const std::uint8_t* pr = raster_.data() + static_cast<std::size_t>(y) * w;
            blendRow<true>(a, y, pb, pr, pd, now.first, now.end, colours, skipZero);
            top = std::min(top, y), bottom = y;
            left = std::min(left, now.first), right = std::max(right, now.end);
        }
        was = now;
    }
    d.valid = true;
    // `out` shares the layer's pixels. While the caller holds it, next() sees the picture as taken
    // and prefers another.
    out = d.image;
    // `right` is exclusive while QRect's corner is inclusive, hence the 1 taken off. Without a
    // drawn row the bounds are null.
    bounds = bottom >= 0 ? QRect(QPoint(left, top), QPoint(right - 1, bottom)) : QRect();
    return true;
}

}  // namespace radar
