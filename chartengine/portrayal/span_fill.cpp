// The painter's aliased fill, as measured against it: outline points are
// rounded to 1/64 pixel (halves away from zero); an edge crosses the rows
// whose pixel centre lies below its upper end and at or above its lower
// end; along the edge, x is carried in 16.16 fixed point with the slope
// truncated toward zero; a pixel is inside from the first one whose centre
// lies beyond a crossing, and the crossings pair up odd-even.  A
// four-cornered polygon with axis-parallel sides is filled by the painter
// as a rectangle, whose half-pixel ties fall otherwise: left to it.
#include "chartengine/portrayal/span_fill.h"

#include "chartengine/portrayal/line_raster.h"

#include "chartengine/portrayal/draw_items.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace chartengine {

namespace {

// A drawing reads each geometry's points once, and by then they have left
// the caches nearest the processor: the loops over points ask for their
// cache lines this far ahead (the processor's own prefetching starts late on
// every geometry, and most are short), and for a geometry's first cache
// lines before its first point is read.  Asking beyond the points' end is
// harmless: a prefetch never faults.
constexpr std::size_t kPointsAhead = 64;  // 1 KiB
[[gnu::always_inline]] inline void fetchPoint(const QPointF* points, std::size_t k)
{
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(points) + k * sizeof(QPointF)), 0,
                       3);
}
[[gnu::always_inline]] inline void fetchFirstPoints(const QPointF* points, std::size_t b, std::size_t e)
{
    for (std::size_t k = b; k < std::min(e, b + kPointsAhead); k += 4) fetchPoint(points, k);
}

// v * 64 to the nearest integer, halves away from zero (|v| within range).
// Without a branch on the fraction: which way it goes is anyone's guess, and
// a mispredicted branch per coordinate costs more than the rest together.
std::int32_t sixtyFourths(double v)
{
    const double t = v * 64.0;  // exact: a power of two
    // t + 0.5 rounds up to 1 for t just below 0.5 (finer steps there).
    if (std::abs(t) < 0.5) return 0;
    return static_cast<std::int32_t>(t + std::copysign(0.5, t));
}

// a / b truncated toward zero, for b > 0 and |a| < 2^53: a double division
// (a 64-bit integer division costs several times as much), put right by
// at most one.
[[gnu::always_inline]] inline std::int64_t quotient(std::int64_t a, std::int64_t b)
{
    auto q = static_cast<std::int64_t>(static_cast<double>(a) / static_cast<double>(b));
    const std::int64_t r = a - q * b;
    if (a >= 0) {
        if (r < 0)
            --q;
        else if (r >= b)
            ++q;
    } else {
        if (r > 0)
            ++q;
        else if (r <= -b)
            --q;
    }
    return q;
}

// Pixels [0, n) of a row in one colour.
void fillRow(QRgb* row, int n, QRgb pixel)
{
#if defined(__SSE2__)
    // The last pixels by a store of four (or two) ending at the last one,
    // over pixels written already: a loop of single pixels there costs more
    // than the rest of a short span.
    const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
    if (n < 4) {
        if (n >= 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row), four);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + n - 2), four);
        } else if (n == 1) {
            row[0] = pixel;
        }
        return;
    }
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i + 4), four);
    }
    if (i + 4 <= n) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), four);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + n - 4), four);
#else
    std::fill(row, row + n, pixel);
#endif
}

// floor(v * 64) (|v| within range): truncated, and one less below zero
// where that moved up.
std::int32_t floor64(double v)
{
    const double t = v * 64.0;  // exact: a power of two
    const auto q = static_cast<std::int32_t>(t);
    return q - std::int32_t(double(q) > t);
}

// The first row whose centre lies below y (1/64 pixel).
int rowAfter(std::int64_t y) { return static_cast<int>(((y - 32) >> 6) + 1); }

// Both coordinates of a point in 1/64 pixel, rounded as sixtyFourths
// (`round`) or floor64 (not `round`) do it, worked out together; false,
// with nothing set, where one lies beyond kMaxCoordinate (or is not a
// number).
template <bool round>
[[gnu::always_inline]] inline bool units64(const QPointF& p, std::int32_t& x, std::int32_t& y)
{
#if defined(__SSE2__)
    // QPointF holds x and y side by side.
    const __m128d t = _mm_mul_pd(_mm_loadu_pd(reinterpret_cast<const double*>(&p)), _mm_set1_pd(64.0));
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), t);
    if (_mm_movemask_pd(_mm_cmple_pd(magnitude, _mm_set1_pd(SpanFiller::kMaxCoordinate * 64.0))) != 3) return false;
    const __m128i q = _mm_cvttpd_epi32(t);  // truncated, exactly
    const __m128d back = _mm_cvtepi32_pd(q);
    // Lanes 0 and 2 of a comparison's 64-bit masks, as two 32-bit ones.
    const auto lanes = [](__m128d mask) { return _mm_shuffle_epi32(_mm_castpd_si128(mask), 0x08); };
    __m128i r;
    if constexpr (round) {
        // The fraction left (exact) decides: halves away from zero.
        const __m128d f = _mm_sub_pd(t, back);
        r = _mm_add_epi32(_mm_sub_epi32(q, lanes(_mm_cmpge_pd(f, _mm_set1_pd(0.5)))),
                          lanes(_mm_cmple_pd(f, _mm_set1_pd(-0.5))));
    } else {
        r = _mm_add_epi32(q, lanes(_mm_cmpgt_pd(back, t)));
    }
    x = _mm_cvtsi128_si32(r);
    y = _mm_cvtsi128_si32(_mm_srli_si128(r, 4));
    return true;
#else
    const double px = p.x(), py = p.y();
    if (!(std::abs(px) <= SpanFiller::kMaxCoordinate) || !(std::abs(py) <= SpanFiller::kMaxCoordinate)) return false;
    x = round ? sixtyFourths(px) : floor64(px);
    y = round ? sixtyFourths(py) : floor64(py);
    return true;
#endif
}

bool formatTaken(QImage::Format f)
{
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

SpanFiller::SpanFiller(QImage& image) : image_(image)
{
    swapWorkSpace(threadWorkSpace());
    clearClip();
}

SpanFiller::~SpanFiller() { swapWorkSpace(threadWorkSpace()); }

SpanFiller::WorkSpace& SpanFiller::threadWorkSpace()
{
    thread_local WorkSpace w;
    return w;
}

void SpanFiller::swapWorkSpace(WorkSpace& w)
{
    edges_.swap(w.edges);
    segments_.swap(w.segments);
    crossings_.swap(w.crossings);
    rowStarts_.swap(w.rowStarts);
    rowFill_.swap(w.rowFill);
    rowSteps_.swap(w.rowSteps);
    lineUnits_.swap(w.lineUnits);
}

void SpanFiller::clearClip()
{
    clipped_ = false;
    usable_ = true;
    region_ = QRegion();
    const QRect all = image_.rect();
    takeRects(&all, &all + 1);
}

void SpanFiller::setRows(int top, int bottom)
{
    rowTop_ = top;
    rowBottom_ = bottom;
}

void SpanFiller::setClip(const QRectF& rect)
{
    const QRect whole = rect.toRect();
    clipped_ = true;
    region_ = QRegion();
    usable_ = QRectF(whole) == rect.normalized();
    if (usable_) takeRects(&whole, &whole + 1);
}

void SpanFiller::setClip(const QRegion& region)
{
    clipped_ = true;
    usable_ = true;
    if (!bands_.empty() && region == region_ && !region_.isNull()) return;
    region_ = region;
    takeRects(region.begin(), region.end());
}

void SpanFiller::takeRects(const QRect* begin, const QRect* end)
{
    bands_.clear();
    intervals_.clear();
    const QRect picture = image_.rect();
    std::vector<QRect> rects;
    rects.reserve(std::size_t(end - begin));
    for (const QRect* r = begin; r != end; ++r) {
        const QRect kept = r->intersected(picture);
        if (!kept.isEmpty()) rects.push_back(kept);
    }
    clipTop_ = clipLeft_ = 0;
    clipBottom_ = clipRight_ = 0;
    if (rects.empty()) return;
    // A region's rectangles come in bands (rows alike, left to right, bands
    // top to bottom): taken as they are, in one pass (a region of many
    // bands is set again and again as the datasets take turns).
    bool banded = true;
    for (std::size_t i = 1; i < rects.size() && banded; ++i) {
        const QRect &a = rects[i - 1], &b = rects[i];
        banded = a.top() == b.top() ? a.bottom() == b.bottom() && b.left() > a.right() : b.top() > a.bottom();
    }
    if (banded) {
        for (const QRect& r : rects) {
            const int l = r.left(), rr = r.right() + 1;
            if (!bands_.empty() && bands_.back().top == r.top()) {
                if (l <= intervals_.back().right)
                    intervals_.back().right = std::max(intervals_.back().right, rr);
                else
                    intervals_.push_back({l, rr});
                bands_.back().end = std::uint32_t(intervals_.size());
            } else {
                intervals_.push_back({l, rr});
                bands_.push_back(
                    {r.top(), r.bottom() + 1, std::uint32_t(intervals_.size() - 1), std::uint32_t(intervals_.size())});
            }
        }
    } else {
        // Rectangles in no such order: the painter clips them.
        usable_ = false;
    }
    if (bands_.empty()) return;
    clipTop_ = bands_.front().top;
    clipBottom_ = bands_.back().bottom;
    // Each row's band (-1: none), for lines under a clip of several
    // rectangles.
    rowBands_.assign(std::size_t(clipBottom_ - clipTop_), -1);
    for (std::size_t i = 0; i < bands_.size(); ++i)
        std::fill(rowBands_.begin() + (bands_[i].top - clipTop_), rowBands_.begin() + (bands_[i].bottom - clipTop_),
                  std::int32_t(i));
    clipLeft_ = picture.right() + 1;
    clipRight_ = 0;
    for (const Interval& iv : intervals_) {
        clipLeft_ = std::min(clipLeft_, iv.left);
        clipRight_ = std::max(clipRight_, iv.right);
    }
}

bool SpanFiller::writable(const QPainter& painter, const QColor& colour, bool aliased) const
{
    return usable_ && painter.isActive() && painter.device() == &image_ && formatTaken(image_.format()) &&
        (aliased || !painter.testRenderHint(QPainter::Antialiasing)) &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1.0 &&
        painter.hasClipping() == clipped_ && painter.deviceTransform().type() == QTransform::TxNone &&
        colour.isValid() && colour.alpha() == 255;
}

namespace {

// The directions a line is stepped in, as bits: reversing along one axis is
// the direction xor that axis's mask.
enum StepDir : int {
    kNoDir = 0,
    kDown = 1,
    kUp = 2,
    kRight = 4,
    kLeft = 8,
    kVertical = kDown | kUp,
    kHorizontal = kRight | kLeft
};
enum Cap : int { kCapBegin = 1, kCapEnd = 2 };
constexpr std::int32_t kNoPixel = INT_MIN;

int swapCaps(int caps) { return ((caps & kCapBegin) << 1) | ((caps & kCapEnd) >> 1); }

// 2^32 / d rounded up, for the lengths d below kShortSegment (1/64 pixel).
constexpr std::int64_t kShortSegment = 256;
constexpr auto kReciprocals = [] {
    std::array<std::uint64_t, kShortSegment> r{};
    for (std::uint64_t d = 1; d < std::uint64_t(kShortSegment); ++d) r[d] = ((std::uint64_t(1) << 32) + d - 1) / d;
    return r;
}();

// A segment's slope (shortLineSlope: of a segment shorter than
// kShortSegment): its minor extent `minor` (1/64 pixel) times 65536 over
// its major one `major` (> 0, at least |minor|), truncated toward zero, as
// quotient() gives it.  A short segment's (most of a dense outline's) by
// its length's reciprocal: with n = |minor| * 65536 = q * major + r and
// the reciprocal 2^32 / major + e / major (0 <= e < major), n times it is
// q + (r + n * e / 2^32) / major, and n * e < 65536 * major^2 <= 2^32, so
// that what is added to r stays below one: the quotient exactly, in a
// multiplication instead of a division.
[[gnu::always_inline]] inline std::int64_t shortLineSlope(std::int64_t minor, std::int64_t major)
{
    const std::int64_t sign = minor >> 63;  // 0 or -1
    const auto n = std::uint64_t((minor ^ sign) - sign) << 16;
    const auto q = std::int64_t((n * kReciprocals[std::size_t(major)]) >> 32);
    return (q ^ sign) - sign;
}
[[gnu::always_inline]] inline std::int64_t lineSlope(std::int64_t minor, std::int64_t major)
{
    return major < kShortSegment ? shortLineSlope(minor, major) : quotient(minor * 65536, major);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Where the processor has them, a batch's segments are worked out eight
// at a time in 256-bit lanes, as the loop in solidSegments works out each.
#define SPAN_LINES_EIGHT_LANES 1

// 2^31 / d rounded up, for the lengths d below 128 (1/64 pixel) a segment
// of one step has: as with kReciprocals, n * e < 65536 * d^2 <= 2^31.
constexpr auto kHalfReciprocals = [] {
    std::array<std::uint32_t, 128> r{};
    for (std::uint32_t d = 1; d < 128; ++d) r[d] = std::uint32_t(((std::uint64_t(1) << 31) + d - 1) / d);
    return r;
}();

// The lanes a mask of eight keeps, first to last, as byte indices.
constexpr auto kKeptLanes = [] {
    std::array<std::uint64_t, 256> r{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned n = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if (mask & (1u << lane)) r[mask] |= std::uint64_t(lane) << (8 * n++);
    }
    return r;
}();

// Whether lines take the eight lanes (they do where the processor has them,
// unless SpanFiller::setWideSteps turned the wider steps off).
bool eightLanesOn = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
bool eightLanes() { return eightLanesOn; }

// The points [0, n) in 1/64 pixel, rounded down, as units64<false> gives
// each, two at a time in 256-bit lanes (the last one, of an odd count,
// after); false where one lies beyond kMaxCoordinate (or is not a number).
[[gnu::target("avx2")]] bool unitsDownTwoAtATime(const QPointF* points, std::size_t n, std::int32_t* units)
{
    const __m256d scale = _mm256_set1_pd(64.0), sign = _mm256_set1_pd(-0.0);
    const __m256d limit = _mm256_set1_pd(SpanFiller::kMaxCoordinate * 64.0), minusOne = _mm256_set1_pd(-1.0);
    fetchFirstPoints(points, 0, n);
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
        fetchPoint(points, k + kPointsAhead);
        // QPointF holds x and y side by side: x, y of two points.
        const __m256d t = _mm256_mul_pd(_mm256_loadu_pd(reinterpret_cast<const double*>(points + k)), scale);
        if (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, t), limit, _CMP_LE_OQ)) != 15) return false;
        const __m128i q = _mm256_cvttpd_epi32(t);  // truncated, exactly
        // One less where truncating moved up (below zero).
        const __m128i down =
            _mm256_cvttpd_epi32(_mm256_and_pd(_mm256_cmp_pd(_mm256_cvtepi32_pd(q), t, _CMP_GT_OQ), minusOne));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(units + 2 * k), _mm_add_epi32(q, down));
    }
    return k == n || units64<false>(points[k], units[2 * k], units[2 * k + 1]);
}

// The x and y of eight points from `at` (x, y, x, y, ...).
[[gnu::target("avx2")]] inline void splitPoints(const std::int32_t* at, __m256i evenOdd, __m256i& x, __m256i& y)
{
    const __m256i lo = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), evenOdd);
    const __m256i hi =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 8)), evenOdd);
    x = _mm256_permute2x128_si256(lo, hi, 0x20);
    y = _mm256_permute2x128_si256(lo, hi, 0x31);
}

// The segments [j, end) of `units` eight at a time (each needs the point
// after it), as many as make whole eights: each one's pixel into xs and ys
// (from `kept` on) where it steps once within the rectangle, and its index
// from `first` into `longer` (from `more` on) where it steps more.  The
// first segment not taken.
[[gnu::target("avx2,popcnt")]] std::size_t eightSegmentsAtATime(const std::int32_t* units, std::size_t j,
                                                                std::size_t end, std::size_t first, int keepLeft,
                                                                int keepTop, std::uint32_t keepWidth,
                                                                std::uint32_t keepHeight, std::int32_t* xs,
                                                                std::int32_t* ys, std::size_t& kept,
                                                                std::uint32_t* longer, std::size_t& more)
{
    const __m256i evenOdd = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i one = _mm256_set1_epi32(1), half = _mm256_set1_epi32(32), zero = _mm256_setzero_si256();
    const __m256i left = _mm256_set1_epi32(keepLeft), top = _mm256_set1_epi32(keepTop);
    const __m256i width = _mm256_set1_epi32(int(keepWidth - 1)), height = _mm256_set1_epi32(int(keepHeight - 1));
    const __m256i longest = _mm256_set1_epi32(127);
    const auto* const table = reinterpret_cast<const int*>(kHalfReciprocals.data());
    for (; j + 8 <= end; j += 8) {
        // x and y of the points j .. j + 7 and j + 1 .. j + 8.
        __m256i a0, b0, a1, b1;
        splitPoints(units + 2 * j, evenOdd, a0, b0);
        splitPoints(units + 2 * j + 2, evenOdd, a1, b1);
        const __m256i da = _mm256_sub_epi32(a1, a0), db = _mm256_sub_epi32(b1, b0);
        const __m256i yLeads = _mm256_cmpgt_epi32(_mm256_abs_epi32(db), _mm256_abs_epi32(da));
        const __m256i m0 = _mm256_blendv_epi8(a0, b0, yLeads), n0 = _mm256_blendv_epi8(b0, a0, yLeads);
        const __m256i m1 = _mm256_blendv_epi8(a1, b1, yLeads), n1 = _mm256_blendv_epi8(b1, a1, yLeads);
        const __m256i back = _mm256_cmpgt_epi32(m0, m1);
        const __m256i from = _mm256_min_epi32(m0, m1), to = _mm256_max_epi32(m0, m1);
        const __m256i nFrom = _mm256_blendv_epi8(n0, n1, back), nTo = _mm256_blendv_epi8(n1, n0, back);
        const __m256i c0 = _mm256_srai_epi32(_mm256_add_epi32(from, half), 6);
        const __m256i steps = _mm256_sub_epi32(_mm256_srai_epi32(_mm256_add_epi32(to, half), 6), c0);
        // The slope of a segment of one step (others get an unused one):
        // |dn| * 65536 times the length's reciprocal, in 64-bit products
        // of the even and the odd lanes.
        const __m256i length = _mm256_min_epi32(_mm256_sub_epi32(to, from), longest);
        const __m256i reciprocal = _mm256_i32gather_epi32(table, length, 4);
        const __m256i dn = _mm256_sub_epi32(nTo, nFrom);
        const __m256i sign = _mm256_srai_epi32(dn, 31);
        const __m256i n = _mm256_slli_epi32(_mm256_abs_epi32(dn), 16);
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, reciprocal), 31);
        const __m256i odd =
            _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), _mm256_srli_epi64(reciprocal, 32)), 31);
        const __m256i q = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xaa);
        const __m256i slope = _mm256_sub_epi32(_mm256_xor_si256(q, sign), sign);
        // From the column's centre (its left edge for a slope of none or
        // downward): |slope| <= 65536 and the way there within 64, so that
        // the product fits; the minor pixel (nFrom * 1024 + product / 64)
        // / 65536 is (nFrom + product / 65536) / 64, rounded down.
        const __m256i centre =
            _mm256_add_epi32(_mm256_slli_epi32(c0, 6), _mm256_and_si256(_mm256_cmpgt_epi32(slope, zero), half));
        const __m256i product = _mm256_mullo_epi32(slope, _mm256_sub_epi32(centre, from));
        const __m256i m = _mm256_srai_epi32(_mm256_add_epi32(nFrom, _mm256_srai_epi32(product, 16)), 6);
        const __m256i x = _mm256_blendv_epi8(c0, m, yLeads), y = _mm256_blendv_epi8(m, c0, yLeads);
        // Within the rectangle: x - left and y - top, unsigned, no more
        // than its width and height less one.
        const __m256i xr = _mm256_sub_epi32(x, left), yr = _mm256_sub_epi32(y, top);
        const __m256i inside = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(xr, width), xr),
                                                _mm256_cmpeq_epi32(_mm256_min_epu32(yr, height), yr));
        const __m256i keep = _mm256_and_si256(inside, _mm256_cmpeq_epi32(steps, one));
        const auto keepMask = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(keep)));
        const __m256i lanes = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(std::int64_t(kKeptLanes[keepMask])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(xs + kept), _mm256_permutevar8x32_epi32(x, lanes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ys + kept), _mm256_permutevar8x32_epi32(y, lanes));
        kept += std::size_t(_mm_popcnt_u32(keepMask));
        for (auto moreMask = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(steps, one))));
             moreMask != 0; moreMask &= moreMask - 1)
            longer[more++] = std::uint32_t(j - first) + std::uint32_t(__builtin_ctz(moreMask));
    }
    return j;
}
#endif

// The pen's state along one polyline: the last pixel of the segment before
// (joins neither repeat nor skip a pixel), the way it was stepped, and how
// far into the dash pattern the line has come (1/64 pixel).
struct Walk {
    std::int32_t lastX = kNoPixel, lastY = kNoPixel;
    int lastDir = kNoDir;
    bool lastAxisAligned = false;
    std::int32_t phase = 0;
};

Walk walkFrom(const EdgeRuns::Walk& s) { return {s.lastX, s.lastY, int(s.lastDir), s.lastAxisAligned, s.phase}; }
EdgeRuns::Walk keptWalk(const Walk& w, std::size_t from)
{
    return {w.lastX, w.lastY, std::int32_t(w.lastDir), w.lastAxisAligned, w.phase, std::uint32_t(from)};
}

}  // namespace

// One polyline's pixels, written as the painter's cosmetic pen steps them.
struct SpanFiller::LineWriter {
    QRgb* bits;
    qsizetype stride;  // in pixels
    QRgb pixel;
    // The painter cuts each segment to its device rectangle grown by a
    // pixel (one more on the right and bottom) before stepping it.
    double xmin, xmax, ymin, ymax;
    // Where pixels are written: the visible rectangle and, under a clip of
    // several rectangles, each row's intervals.
    int left, right, top, bottom;
    const SpanFiller* clip;  // rows' intervals, or null: the rectangle is the clip
    // The offsets each pixel is written at (the copies of a wide line
    // stepped once), and how many.
    const int (*shift)[2];
    int copies;
    // The dash pattern (1/64 pixel): dashes `on` long, gaps `off`, `period`
    // both; 0: solid.
    std::int32_t on, off, period;
    bool flatEnds;  // no half pixel at a part's ends
    // Only the walk's state is kept up; no pixel is written (a dashed
    // line's runs made).
    bool dry = false;

    bool visible(int x, int y) const
    {
        if (x < left || x >= right || y < top || y >= bottom) return false;
        if (!clip) return true;
        const std::int32_t band = clip->rowBands_[std::size_t(y - clip->clipTop_)];
        if (band < 0) return false;
        const Band& b = clip->bands_[std::size_t(band)];
        for (std::uint32_t i = b.first; i < b.end; ++i) {
            const Interval& iv = clip->intervals_[i];
            if (x < iv.left) return false;
            if (x < iv.right) return true;
        }
        return false;
    }
    void plot(int x, int y) const
    {
        for (int c = 0; c < copies; ++c) {
            const int px = x + shift[c][0], py = y + shift[c][1];
            if (visible(px, py)) bits[stride * py + px] = pixel;
        }
    }

    // One segment, from (rx1, ry1) to (rx2, ry2), whose points are (x1, y1)
    // and (x2, y2) in 1/64 pixel rounded down.  False when it is not cut
    // away but takes not one step.
    bool segment(Walk& w, double rx1, double ry1, double rx2, double ry2, std::int32_t x1, std::int32_t y1,
                 std::int32_t x2, std::int32_t y2, int caps) const;
    void part(const QPointF* points, const std::int32_t* units, std::size_t n, double dx, double dy) const;
    // The part's segments ending at its points [k0, k1) (from 1), each
    // from the point `from` on: the walk of the whole part when k0 is 1,
    // `w` new and `from` 0.
    void walkPart(const QPointF* points, const std::int32_t* units, std::size_t n, double dx, double dy, std::size_t k0,
                  std::size_t k1, Walk& w, std::size_t& from) const;
    // Solid lines, each segment on its own (faster; the joins not as the
    // painter makes them).
    void solid(const PixelGeometry& g, const std::int32_t* units, std::size_t n) const;
    // The segments [k0, k1) of the solid part [b, e).
    void solidSegments(const std::int32_t* units, std::size_t b, std::size_t e, std::size_t k0, std::size_t k1) const;
};

void SpanFiller::LineWriter::solid(const PixelGeometry& g, const std::int32_t* units, std::size_t n) const
{
    for (std::size_t i = 0; i < g.parts.size(); ++i) {
        const std::size_t b = g.parts[i], e = std::min(g.partEnd(i), n);
        if (e <= b + 1) continue;
        solidSegments(units, b, e, b, e - 1);
    }
}

void SpanFiller::LineWriter::solidSegments(const std::int32_t* units, std::size_t b, std::size_t e, std::size_t k0,
                                           std::size_t k1) const
{
    const int gl = left - 1, gr = right + 1, gt = top - 1, gb = bottom + 1;
    // Segments wholly beyond one side of the visible rectangle (with room
    // for the ends' half pixels and the offsets) draw nothing.
    const std::int32_t xLo = (gl - 1) * 64, xHi = (gr + 1) * 64, yLo = (gt - 1) * 64, yHi = (gb + 1) * 64;
    // One segment; only a part's first and last have caps (`caps` false:
    // the segment is neither, and all that the caps take is left out).
    const auto segment = [&]<bool caps>(std::size_t k) {
        std::int32_t a0 = units[2 * k], b0 = units[2 * k + 1];
        std::int32_t a1 = units[2 * k + 2], b1 = units[2 * k + 3];
        bool capStart = caps && k == b, capEnd = caps && k + 2 == e;
        // Both ends rounding to one pixel, no cap: not a column (row) is
        // stepped, whichever axis leads (a dense outline's many short
        // segments; see c0 and c1 below).
        if (!(capStart | capEnd) && ((a0 + 32) >> 6) == ((a1 + 32) >> 6) && ((b0 + 32) >> 6) == ((b1 + 32) >> 6))
            return;
        if (std::max(a0, a1) < xLo || std::min(a0, a1) >= xHi || std::max(b0, b1) < yLo || std::min(b0, b1) >= yHi)
            return;
        const bool xMajor = std::abs(a1 - a0) >= std::abs(b1 - b0);
        if (!xMajor) std::swap(a0, b0), std::swap(a1, b1);
        if (a0 == a1 && b0 == b1) return;
        if (a1 < a0) std::swap(a0, a1), std::swap(b0, b1), std::swap(capStart, capEnd);
        // The columns (rows) stepped: none where both ends round to one
        // (a dense outline's many short segments).
        const std::int64_t from = a0 - (capStart ? 32 : 0), to = a1 + (capEnd ? 32 : 0);
        const std::int64_t c0 = (from + 32) >> 6, c1 = (to + 32) >> 6;
        if (c0 >= c1) return;
        // The minor coordinate in 16.16 per major pixel.
        const std::int64_t slope = lineSlope(b1 - b0, a1 - a0);
        const std::int64_t minorAtFrom = (std::int64_t(b0) << 10) - (capStart ? (slope >> 1) : 0);
        const std::int64_t at = slope > 0 ? c0 * 64 + 32 : c0 * 64;
        std::int64_t minor = minorAtFrom + ((slope * (at - from)) >> 6);
        // Only the columns (rows) near the visible rectangle.
        const std::int64_t lo = xMajor ? gl : gt, hi = xMajor ? gr : gb;
        std::int64_t c = c0;
        if (c < lo) {
            minor += slope * (lo - c);
            c = lo;
        }
        std::int64_t end = std::min(c1, hi);
        if (xMajor && end - c > kShortRun) {
            // Only the columns whose row comes near the visible rows
            // (a band of the picture): the rows of the others lie
            // beyond them.  A column more either way, for the
            // rounding of the division.  (A short run is plotted
            // whole: the pixels beyond are refused one by one.)
            const std::int64_t rowLo = std::int64_t(gt - 1) << 16, rowHi = std::int64_t(gb + 1) << 16;
            if (slope == 0) {
                if (minor < rowLo || minor >= rowHi) return;
            } else {
                const double m0 = double(minor), sl = double(slope);
                double u = (double(rowLo) - m0) / sl, v = (double(rowHi) - m0) / sl;
                if (u > v) std::swap(u, v);
                const double cf = double(c);
                const std::int64_t first = std::int64_t(std::max(0.0, std::floor(u) - 1));
                const double last = cf + std::ceil(v) + 1;
                if (first > 0) {
                    if (c + first >= end) return;
                    c += first;
                    minor += slope * first;
                }
                if (last < double(end)) end = std::int64_t(last);
            }
        }
        if (copies == 1 && !clip) {
            // The one-pixel line's own loop (most lines).
            for (; c < end; ++c, minor += slope) {
                const int m = static_cast<int>(minor >> 16);
                const int x = xMajor ? static_cast<int>(c) : m, y = xMajor ? m : static_cast<int>(c);
                if (x >= left && x < right && y >= top && y < bottom) bits[stride * y + x] = pixel;
            }
            return;
        }
        for (; c < end; ++c, minor += slope) {
            const int m = static_cast<int>(minor >> 16);
            if (xMajor)
                plot(static_cast<int>(c), m);
            else
                plot(m, static_cast<int>(c));
        }
    };
    std::size_t k = k0;
    if (k < k1 && k == b) segment.template operator()<true>(k++);
    const std::size_t middle = k1 > k && k1 + 1 == e ? k1 - 1 : k1;
    {
        // A dense outline's middle segments step one column (row) or none,
        // nearly always, and which of the two, or which way, is anyone's
        // guess: they are taken a batch at a time, each one's pixel worked
        // out with no branch on the segment (selections by masks) and kept
        // when it steps once and may be visible; the few that step more go
        // to the walk above.  The pixel is the one the walk steps: with no
        // cap, the column (row) c0 of the major axis, the minor one from
        // the segment's near end by the slope, and one step there is a
        // segment shorter than two pixels, whose slope lineSlope() takes
        // by its reciprocal.  The one-pixel line with no clip of several
        // rectangles keeps only its visible pixels and writes them at once;
        // the others keep those within a pixel of the visible rectangle
        // (the copies' offsets) and plot them.
        const bool plain = copies == 1 && !clip;
        const int keepLeft = plain ? left : gl, keepTop = plain ? top : gt;
        const auto keepWidth = std::uint32_t(plain ? right - left : gr - gl);
        const auto keepHeight = std::uint32_t(plain ? bottom - top : gb - gt);
        constexpr std::size_t kBatch = 128;
        std::int32_t xs[kBatch + 8], ys[kBatch + 8];  // (eight lanes are stored at once)
        std::uint32_t longer[kBatch];
#if defined(SPAN_LINES_EIGHT_LANES)
        const bool eight = eightLanes();
#endif
        while (k < middle) {
            const std::size_t batchEnd = std::min(middle, k + kBatch);
            std::size_t kept = 0, more = 0;
            std::size_t j = k;
#if defined(SPAN_LINES_EIGHT_LANES)
            if (eight)
                j = eightSegmentsAtATime(units, j, batchEnd, k, keepLeft, keepTop, keepWidth, keepHeight, xs, ys, kept,
                                         longer, more);
#endif
            for (; j < batchEnd; ++j) {
                const std::int32_t a0 = units[2 * j], b0 = units[2 * j + 1];
                const std::int32_t a1 = units[2 * j + 2], b1 = units[2 * j + 3];
                // All ones where x leads: |da| >= |db|, da^2 - db^2 >= 0.
                const std::int64_t da = a1 - a0, db = b1 - b0;
                const auto xm = ~std::int32_t(((da + db) * (da - db)) >> 63);
                const std::int32_t m0 = (a0 & xm) | (b0 & ~xm), n0 = (b0 & xm) | (a0 & ~xm);
                const std::int32_t m1 = (a1 & xm) | (b1 & ~xm), n1 = (b1 & xm) | (a1 & ~xm);
                const std::int32_t back = (m1 - m0) >> 31;  // all ones: stepped from its far end
                const std::int32_t from = std::min(m0, m1), to = std::max(m0, m1);
                const std::int32_t nFrom = (n1 & back) | (n0 & ~back), nTo = (n0 & back) | (n1 & ~back);
                const std::int32_t c0 = (from + 32) >> 6, steps = ((to + 32) >> 6) - c0;
                // (A segment of more steps gets an unused slope here: its
                // length may be beyond the reciprocals.)
                const std::int64_t slope =
                    shortLineSlope(nTo - nFrom, std::min(to - from, std::int32_t(kShortSegment - 1)));
                const std::int64_t centre = std::int64_t(c0) * 64 + (slope > 0 ? 32 : 0);
                const auto m = std::int32_t(((std::int64_t(nFrom) << 10) + ((slope * (centre - from)) >> 6)) >> 16);
                const std::int32_t x = (c0 & xm) | (m & ~xm), y = (m & xm) | (c0 & ~xm);
                xs[kept] = x;
                ys[kept] = y;
                kept += std::size_t((steps == 1) & (std::uint32_t(x - keepLeft) < keepWidth) &
                                    (std::uint32_t(y - keepTop) < keepHeight));
                longer[more] = std::uint32_t(j - k);
                more += std::size_t(steps > 1);
            }
            if (plain)
                for (std::size_t i = 0; i < kept; ++i) bits[stride * ys[i] + xs[i]] = pixel;
            else
                for (std::size_t i = 0; i < kept; ++i) plot(xs[i], ys[i]);
            for (std::size_t i = 0; i < more; ++i) segment.template operator()<false>(k + longer[i]);
            k = batchEnd;
        }
    }
    for (; k < k1; ++k) segment.template operator()<true>(k);
}

bool SpanFiller::LineWriter::segment(Walk& w, double rx1, double ry1, double rx2, double ry2, std::int32_t x1,
                                     std::int32_t y1, std::int32_t x2, std::int32_t y2, int caps) const
{
    // The cut to the device rectangle, in floating point, along x and then
    // y, each end in turn; a cut end moves the segment's points, and a cut
    // far end forgets the last pixel.  False: wholly beyond.
    bool cut1 = false, cut2 = false;
    const auto cut = [&](double& a1, double& b1, double& a2, double& b2, double lo, double hi) {
        if (a1 < lo || a1 > hi) {
            const double to = a1 < lo ? lo : hi;
            if (a1 < lo ? a2 <= lo : a2 >= hi) return false;
            b1 += (b2 - b1) / (a2 - a1) * (to - a1);
            a1 = to;
            cut1 = true;
        }
        if (a2 < lo || a2 > hi) {
            const double to = a2 < lo ? lo : hi;
            w.lastX = kNoPixel;
            b2 += (b2 - b1) / (a2 - a1) * (to - a2);
            a2 = to;
            cut2 = true;
        }
        return true;
    };
    if (!cut(rx1, ry1, rx2, ry2, xmin, xmax) || !cut(ry1, rx1, ry2, rx2, ymin, ymax)) return w.lastX = kNoPixel, true;
    if (cut1) x1 = floor64(rx1), y1 = floor64(ry1);
    if (cut2) x2 = floor64(rx2), y2 = floor64(ry2);

    // Stepped along its major axis (m), the minor one (n) in 16.16.
    const bool vertical = std::abs(x2 - x1) < std::abs(y2 - y1);
    if (!vertical && x1 == x2) return false;
    std::int32_t m1 = vertical ? y1 : x1, n1 = vertical ? x1 : y1, m2 = vertical ? y2 : x2, n2 = vertical ? x2 : y2;
    int dir = vertical ? kDown : kRight;
    const int mask = vertical ? kVertical : kHorizontal;
    bool swapped = false;
    if (m1 > m2) {
        swapped = true;
        std::swap(m1, m2);
        std::swap(n1, n2);
        caps = swapCaps(caps);
        dir = vertical ? kUp : kLeft;
    }
    const std::int64_t dn = std::int64_t(n2) - n1, dm = std::int64_t(m2) - m1;
    // Doubling back: the turn gets the cap a line's end has.
    if ((w.lastDir ^ mask) == dir) caps |= swapped ? kCapEnd : kCapBegin;
    if (caps & kCapBegin) m1 -= 32;
    if (caps & kCapEnd) m2 += 32;
    std::int64_t m = (std::int64_t(m1) + 32) >> 6, ms = (std::int64_t(m2) + 32) >> 6;
    // A start moved back by its cap onto the pixel after the one the pen
    // is on starts there.
    if ((caps & kCapBegin) && (vertical ? w.lastY : w.lastX) == m + 1) ++m;
    if (m == ms) return false;
    // (The slope only for a segment that steps: most of a dense outline's
    // take no step.)
    const std::int64_t inc = lineSlope(dn, dm);
    std::int64_t n = std::int64_t(n1) * 1024;
    if (caps & kCapBegin) n -= inc >> 1;
    n += ((m * 64 + (inc > 0 ? 32 : 0) - m1) * inc) >> 6;
    const auto at = [vertical](std::int64_t major, std::int64_t minor16) {
        const auto mi = std::int32_t(minor16 >> 16), ma = std::int32_t(major);
        return vertical ? std::pair{mi, ma} : std::pair{ma, mi};
    };
    auto first = at(m, n);
    auto last = at(ms - 1, n + (ms - m - 1) * inc);
    if (swapped) std::swap(first, last);
    const bool axisAligned = std::abs(inc) < (1 << 14);
    if (w.lastX != kNoPixel) {
        if (first.first == w.lastX && first.second == w.lastY) {
            // The pixel the segment before ended on is not written again.
            if (swapped) {
                --ms;
            } else {
                ++m;
                n += inc;
            }
        } else if (w.lastDir != dir &&
                   ((axisAligned && w.lastAxisAligned && w.lastX != first.first && w.lastY != first.second) ||
                    std::abs(w.lastX - first.first) > 1 || std::abs(w.lastY - first.second) > 1)) {
            // A turn that would leave a gap gets a pixel more.
            if (swapped) {
                ++ms;
            } else {
                --m;
                n -= inc;
            }
        } else if (w.lastDir == dir && std::abs(w.lastX - first.first) <= 1 && std::abs(w.lastY - first.second) > 1) {
            // Going on the same way a row or more off: moved half a step.
            n += inc >> 1;
            if (swapped)
                last = at(m, n);
            else
                last = at(ms - 1, n + (ms - m - 1) * inc);
        }
    }
    w.lastDir = dir;
    w.lastAxisAligned = axisAligned;
    w.lastX = last.first;
    w.lastY = last.second;

    // The dash pattern from where the line has come to, each pixel at its
    // centre; a segment stepped backwards is read from its far end.
    std::int32_t dash = 0;
    if (period) {
        const std::int32_t delta = std::int32_t(ms - m) * 64;
        dash = (swapped ? period - w.phase - delta + 32 : w.phase + 32) % period;
        if (dash < 0) dash += period;
        w.phase = (w.phase + delta) % period;
    }
    if (dry) return true;
    // Whatever the steps, at least one pixel is written.
    std::int64_t end = std::max(ms, m + 1);
    // Only the steps whose pixel can be visible (a pixel's copies lie
    // within one of it).
    const std::int64_t lo = (vertical ? top : left) - 1, hi = (vertical ? bottom : right) + 1;
    std::int64_t skip = std::max<std::int64_t>(0, lo - m);
    if (end - m - skip > kShortRun) {
        // A long run: only the steps whose minor coordinate comes near the
        // visible range, a step more either way for the division's rounding.
        const std::int64_t nlo = std::int64_t((vertical ? left : top) - 2) << 16,
                           nhi = std::int64_t((vertical ? right : bottom) + 2) << 16;
        const std::int64_t m0 = m + skip, n0 = n + skip * inc;
        if (inc == 0) {
            if (n0 < nlo || n0 >= nhi) return true;
        } else {
            double u = (double(nlo) - double(n0)) / double(inc), v = (double(nhi) - double(n0)) / double(inc);
            if (u > v) std::swap(u, v);
            skip += std::int64_t(std::max(0.0, std::floor(u) - 1));
            const double stop = double(m0) + std::ceil(v) + 1;
            if (stop < double(end)) end = std::int64_t(std::max(stop, double(m0)));
        }
    }
    end = std::min(end, hi);
    if (m + skip >= end) return true;
    m += skip;
    n += skip * inc;
    if (period) dash = std::int32_t((dash + (skip % period) * 64) % period);
    const std::int32_t onLimit = swapped ? off : on;
    for (; m < end; ++m, n += inc) {
        if (period) {
            const bool draw = swapped ? dash >= onLimit : dash < onLimit;
            dash += 64;
            if (dash >= period) dash -= period;
            if (!draw) continue;
        }
        const int mi = int(n >> 16), ma = int(m);
        if (vertical)
            plot(mi, ma);
        else
            plot(ma, mi);
    }
    return true;
}

void SpanFiller::LineWriter::part(const QPointF* points, const std::int32_t* units, std::size_t n, double dx,
                                  double dy) const
{
    Walk w;
    std::size_t from = 0;
    walkPart(points, units, n, dx, dy, 1, n, w, from);
}

void SpanFiller::LineWriter::walkPart(const QPointF* points, const std::int32_t* units, std::size_t n, double dx,
                                      double dy, std::size_t k0, std::size_t k1, Walk& w, std::size_t& from) const
{
    const std::int32_t ux = std::int32_t(dx) * 64, uy = std::int32_t(dy) * 64;
    // A polyline back at its start has no caps.
    const bool capped = !flatEnds && points[0] != points[n - 1];
    std::size_t p = from;  // where the next segment starts
    for (std::size_t k = k0; k < k1; ++k) {
        const int caps = capped ? (k == 1 ? kCapBegin : 0) | (k + 1 == n ? kCapEnd : 0) : 0;
        const bool stepped =
            segment(w, points[p].x() + dx, points[p].y() + dy, points[k].x() + dx, points[k].y() + dy,
                    units[2 * p] + ux, units[2 * p + 1] + uy, units[2 * k] + ux, units[2 * k + 1] + uy, caps);
        // A point that gives its segment not one step (the first and last
        // excepted) is passed over: the next segment starts where it did.
        if (stepped || k == 1 || k + 1 == n) p = k;
    }
    from = p;
}

bool SpanFiller::line(const QPainter& painter, const PixelGeometry& g, const QColor& colour, int copies,
                      LineDashes dashes, LineEnds ends, bool aliased)
{
    if (!writable(painter, colour, aliased) || copies < 1 || copies > 6) return false;
    if (dashes.on < 0 || dashes.off < 0 || (dashes.on == 0) != (dashes.off == 0) || dashes.on + dashes.off > 1024)
        return false;
    if (ends == LineEnds::Flat && dashes.on == 0) return false;
    // The points in 1/64 pixel, rounded down, each worked out once (a point
    // ends one segment and starts the next); any beyond reach leaves the
    // line to the painter before anything is written.
    const std::size_t n = g.points.size();
    if (lineUnits_.size() < 2 * n) lineUnits_.resize(2 * n);
    std::int32_t* units = lineUnits_.data();
    // A line in a band of the picture, with its segments' runs (a dashed
    // one's made for its pattern, offsets and ends in a picture of this
    // size): only the runs that reach the band's rows are stepped, a dashed
    // run from the walk's state where it begins (every point lies within
    // kMaxCoordinate; the segments of the others, wholly above or below the
    // rows, would draw nothing, and leave the walk as it was kept).
    const bool band = rowTop_ > clipTop_ || rowBottom_ < clipBottom_;
    const bool byRuns = band && runs_ && runs_->lines && runs_->usable && runs_->geometry == &g &&
        (dashes.on == 0 ||
         (runs_->dashes.on == dashes.on && runs_->dashes.off == dashes.off && runs_->copies == copies &&
          runs_->flatEnds == (ends == LineEnds::Flat) && runs_->device == image_.size() && !runs_->walks.empty()));
    if (!byRuns) {
        const QPointF* const points = g.points.data();
#if defined(SPAN_LINES_EIGHT_LANES)
        if (eightLanes()) {
            if (!unitsDownTwoAtATime(points, n, units)) return false;
        } else
#endif
        {
            fetchFirstPoints(points, 0, n);
            for (std::size_t k = 0; k < n; ++k) {
                fetchPoint(points, k + kPointsAhead);
                if (!units64<false>(points[k], units[2 * k], units[2 * k + 1])) return false;
            }
        }
    }
    if (intervals_.empty()) return true;  // nothing of the picture is visible
    LineWriter out;
    out.bits = reinterpret_cast<QRgb*>(image_.bits());
    out.stride = image_.bytesPerLine() / qsizetype(sizeof(QRgb));
    out.pixel = colour.rgba() | 0xff000000u;
    const QRect device = image_.rect();
    out.xmin = device.left() - 1;
    out.xmax = device.right() + 2;
    out.ymin = device.top() - 1;
    out.ymax = device.bottom() + 2;
    out.left = clipLeft_;
    out.right = clipRight_;
    out.top = std::max(clipTop_, rowTop_);
    out.bottom = std::min(clipBottom_, rowBottom_);
    if (out.top >= out.bottom) return true;  // none of this band's rows is visible
    out.clip = intervals_.size() > 1 ? this : nullptr;
    out.on = dashes.on * 64;
    out.off = dashes.off * 64;
    out.period = out.on + out.off;
    out.flatEnds = ends == LineEnds::Flat;
    out.shift = kWideLineShift;
    out.copies = copies;
    if (byRuns) {
        const double top = double(out.top) - 4, bottom = double(out.bottom) + 4;
        for (const EdgeRuns::Run& run : runs_->runs) {
            if (run.bottom < top || run.top > bottom) continue;
            if (out.period == 0) {
                out.solidSegments(runs_->units.data(), run.ringBegin, run.ringEnd, run.begin, run.end);
                continue;
            }
            // From the walk's state where the run begins, at each offset
            // the whole line walks.
            const std::size_t b = run.ringBegin, n = run.ringEnd - b;
            const QPointF* const points = g.points.data() + b;
            const std::int32_t* const units = runs_->units.data() + 2 * b;
            out.copies = run.walkCount == 1 ? copies : 1;
            for (std::uint32_t c = 0; c < run.walkCount; ++c) {
                const EdgeRuns::Walk& kept = runs_->walks[run.walk + c];
                Walk w = walkFrom(kept);
                std::size_t from = kept.from - b;
                const double dx = run.walkCount == 1 ? 0 : kWideLineShift[c][0];
                const double dy = run.walkCount == 1 ? 0 : kWideLineShift[c][1];
                out.walkPart(points, units, n, dx, dy, run.begin - b + 1, run.end - b + 1, w, from);
            }
        }
        return true;
    }
    if (out.period == 0) {
        out.solid(g, units, n);
        return true;
    }
    for (std::size_t i = 0; i < g.parts.size(); ++i) {
        const std::size_t b = g.parts[i], e = std::min(g.partEnd(i), n);
        if (e <= b + 1) continue;
        // A part the device rectangle cuts nowhere, even moved by a pixel,
        // is stepped once and each pixel written at every offset; one it
        // cuts, once per offset (the cut moves the pixels and the dashes).
        bool inside = copies == 1;
        if (!inside) {
            const PartBox box = partBox(g, b, e);
            inside = box.x0 > out.xmin + 2 && box.x1 < out.xmax - 2 && box.y0 > out.ymin + 2 && box.y1 < out.ymax - 2;
        }
        if (inside) {
            out.shift = kWideLineShift;
            out.copies = copies;
            out.part(g.points.data() + b, units + 2 * b, e - b, 0, 0);
        } else {
            out.shift = kWideLineShift;
            out.copies = 1;
            for (int c = 0; c < copies; ++c) {
                out.part(g.points.data() + b, units + 2 * b, e - b, kWideLineShift[c][0], kWideLineShift[c][1]);
            }
        }
    }
    return true;
}

bool SpanFiller::fill(const QPainter& painter, const PixelGeometry& g, const QColor& colour)
{
    if (!writable(painter, colour)) return false;
    if (!collectEdges(g)) return false;
    scan(colour.rgba() | 0xff000000u);
    return true;
}

void SpanFiller::makeRuns(const PixelGeometry& g, int rows, EdgeRuns& out)
{
    // Runs of this many edges: a band's walk takes whole runs, and each run
    // is one more bound to test.
    constexpr std::size_t kRun = 32;
    out.geometry = &g;
    out.runs.clear();
    out.usable = false;
    const std::size_t n = g.points.size();
    // (Four or five points may be the painter's rectangle: never in runs.)
    if (n < 6) return;
    // The crossings of visible rows a whole fill may make, at most: each
    // run's edges cross only the rows between its extreme points.
    double crossings = 0;
    const auto addRing = [&](std::size_t b, std::size_t e) {
        double prevY = g.points[e - 1].y();
        for (std::size_t r = b; r < e; r += kRun) {
            const std::size_t end = std::min(e, r + kRun);
            double top = prevY, bottom = prevY;
            for (std::size_t k = r; k < end; ++k) {
                const double x = g.points[k].x(), y = g.points[k].y();
                if (!(std::abs(x) <= kMaxCoordinate) || !(std::abs(y) <= kMaxCoordinate)) return false;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
            prevY = g.points[end - 1].y();
            out.runs.push_back({std::uint32_t(r), std::uint32_t(end), std::uint32_t(b), std::uint32_t(e), top, bottom});
            crossings += double(end - r) * std::max(0.0, std::min(bottom, double(rows)) - std::max(top, 0.0) + 2);
        }
        return true;
    };
    // The rings a whole fill walks (see collectEdges).
    if (g.parts.size() == 1) {
        if (n >= 2 && !addRing(0, n)) return;
    } else {
        for (std::size_t i = 0; i < g.parts.size(); ++i) {
            const std::size_t b = g.parts[i], e = std::min(g.partEnd(i), n);
            if (e >= b + 3 && !addRing(b, e)) return;
        }
    }
    out.usable = crossings <= double(kMaxCrossings);
}

void SpanFiller::makeLineRuns(const PixelGeometry& g, EdgeRuns& out, int copies, LineDashes dashes, LineEnds ends,
                              QSize device)
{
    // Runs of this many segments: a band steps whole runs, and each run is
    // one more bound to test.
    constexpr std::size_t kRun = 32;
    out.geometry = &g;
    out.runs.clear();
    out.usable = false;
    out.lines = true;
    const std::size_t n = g.points.size();
    // The points in 1/64 pixel as line() works them out (none beyond
    // kMaxCoordinate, else no runs).
    out.units.resize(2 * n);
    std::int32_t* const units = out.units.data();
#if defined(SPAN_LINES_EIGHT_LANES)
    if (eightLanes()) {
        if (!unitsDownTwoAtATime(g.points.data(), n, units)) return;
    } else
#endif
    {
        for (std::size_t k = 0; k < n; ++k)
            if (!units64<false>(g.points[k], units[2 * k], units[2 * k + 1])) return;
    }
    // The parts a whole line walks (see solid); the segment k joins the
    // points k and k + 1.  A run's rows from its points' in 1/64 pixel
    // (rounded down: within 1/64 pixel above the points').
    for (std::size_t i = 0; i < g.parts.size(); ++i) {
        const std::size_t b = g.parts[i], e = std::min(g.partEnd(i), n);
        if (e <= b + 1) continue;
        for (std::size_t r = b; r + 1 < e; r += kRun) {
            const std::size_t end = std::min(e - 1, r + kRun);
            std::int32_t top = units[2 * r + 1], bottom = top;
            for (std::size_t k = r + 1; k <= end; ++k) {
                top = std::min(top, units[2 * k + 1]);
                bottom = std::max(bottom, units[2 * k + 1]);
            }
            out.runs.push_back({std::uint32_t(r), std::uint32_t(end), std::uint32_t(b), std::uint32_t(e), top / 64.0,
                                (bottom + 1) / 64.0});
        }
    }
    out.dashes = dashes;
    out.copies = copies;
    out.flatEnds = ends == LineEnds::Flat;
    out.device = device;
    out.walks.clear();
    out.usable = true;
    if (dashes.on <= 0 || dashes.off <= 0 || dashes.on + dashes.off > 1024 || copies < 1 || copies > 6 ||
        device.isEmpty())
        return;
    // The dashed line's walk, part by part and offset by offset as line()
    // walks it whole, each run's state kept where the run begins.
    LineWriter dry{};
    dry.xmin = -1;
    dry.xmax = device.width() + 1;
    dry.ymin = -1;
    dry.ymax = device.height() + 1;
    dry.on = dashes.on * 64;
    dry.off = dashes.off * 64;
    dry.period = dry.on + dry.off;
    dry.flatEnds = ends == LineEnds::Flat;
    dry.shift = kWideLineShift;
    dry.copies = 1;
    dry.dry = true;
    const QRectF grown(dry.xmin + 2, dry.ymin + 2, dry.xmax - dry.xmin - 4, dry.ymax - dry.ymin - 4);
    for (std::size_t first = 0; first < out.runs.size();) {
        const std::size_t b = out.runs[first].ringBegin, e = out.runs[first].ringEnd;
        std::size_t last = first;
        while (last < out.runs.size() && out.runs[last].ringBegin == b) ++last;
        // A part the picture's edge cuts nowhere, even moved by a pixel, is
        // one walk; one it cuts, a walk per offset (see line()).
        bool inside = copies == 1;
        if (!inside) {
            const PartBox box = partBox(g, b, e);
            inside = box.x0 > grown.left() && box.x1 < grown.right() && box.y0 > grown.top() && box.y1 < grown.bottom();
        }
        const int walks = inside ? 1 : copies;
        for (std::size_t r = first; r < last; ++r) {
            out.runs[r].walk = std::uint32_t(out.walks.size());
            out.runs[r].walkCount = std::uint32_t(walks);
            out.walks.resize(out.walks.size() + std::size_t(walks));
        }
        for (int c = 0; c < walks; ++c) {
            const double dx = inside ? 0 : kWideLineShift[c][0], dy = inside ? 0 : kWideLineShift[c][1];
            Walk w;
            std::size_t from = 0;
            for (std::size_t r = first; r < last; ++r) {
                EdgeRuns::Run& run = out.runs[r];
                out.walks[run.walk + std::size_t(c)] = keptWalk(w, b + from);
                // The run's first segment may start from a point before it.
                run.top = std::min(run.top, out.units[2 * (b + from) + 1] / 64.0);
                run.bottom = std::max(run.bottom, (out.units[2 * (b + from) + 1] + 1) / 64.0);
                dry.walkPart(g.points.data() + b, out.units.data() + 2 * b, e - b, dx, dy, run.begin - b + 1,
                             run.end - b + 1, w, from);
            }
        }
        first = last;
    }
}

namespace {

// The edges of a ring ending at the points [b, e), the first from `prev`,
// each written as its two ends in 1/64 pixel (four numbers at `out`, the
// ends as the ring runs), after the `kept` so far; the count moved on for
// those that cross a row of [top, bottom) and are not wholly right of
// `right` (1/64 pixel).  The count then, or -1 for a point beyond
// kMaxCoordinate (found at the end: no branch per point either).
[[gnu::always_inline]] inline std::ptrdiff_t walkEdges(const QPointF* pts, std::size_t prev, std::size_t b,
                                                       std::size_t e, std::int32_t* out, std::size_t kept, int top,
                                                       int bottom, std::int32_t right)
{
#if defined(__SSE2__)
    // A point as units64<true> works it out, whether each lies within
    // range gathered in `ok`.
    const __m128d scale = _mm_set1_pd(64.0), limit = _mm_set1_pd(SpanFiller::kMaxCoordinate * 64.0),
                  sign = _mm_set1_pd(-0.0), half = _mm_set1_pd(0.5), minusHalf = _mm_set1_pd(-0.5);
    const auto lanes = [](__m128d mask) { return _mm_shuffle_epi32(_mm_castpd_si128(mask), 0x08); };
    __m128d ok = _mm_cmpeq_pd(scale, scale);
    const auto units = [&](const QPointF& p) {
        const __m128d t = _mm_mul_pd(_mm_loadu_pd(reinterpret_cast<const double*>(&p)), scale);
        ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_andnot_pd(sign, t), limit));
        const __m128i q = _mm_cvttpd_epi32(t);
        const __m128d f = _mm_sub_pd(t, _mm_cvtepi32_pd(q));
        return _mm_add_epi32(_mm_sub_epi32(q, lanes(_mm_cmpge_pd(f, half))), lanes(_mm_cmple_pd(f, minusHalf)));
    };
    const __m128i rowOffset = _mm_set1_epi32(32), one = _mm_set1_epi32(1);
    const auto rowsAfter = [&](__m128i u) {
        return _mm_add_epi32(_mm_srai_epi32(_mm_sub_epi32(u, rowOffset), 6), one);
    };
    // An edge crosses a row of [top, bottom) where the rows after its
    // ends, each brought within [top, bottom], differ.
    const auto row = [&](__m128i u) {
        return std::clamp(_mm_cvtsi128_si32(_mm_shuffle_epi32(rowsAfter(u), 0x55)), top, bottom);
    };
    const __m128i rightOf = _mm_set1_epi32(right);
    // The last point in the upper half of `p`.
    __m128i p = units(pts[prev]);
    bool pLeft = _mm_cvtsi128_si32(p) < right;
    int pr = row(p);
    p = _mm_unpacklo_epi64(p, p);
    const auto edge = [](__m128i from, __m128i to) {  // the upper half of `from`, the lower of `to`
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(from), _mm_castsi128_ps(to), 0x4e));
    };
    std::size_t k = b;
    // Two points at a time: both edges' ends, rows and sides in one
    // register each.
    for (; k + 2 <= e; k += 2) {
        fetchPoint(pts, k + kPointsAhead);
        const __m128i q = _mm_unpacklo_epi64(units(pts[k]), units(pts[k + 1]));
        const int left = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(rightOf, q)));
        const __m128i rows = rowsAfter(q);
        const int r0 = std::clamp(_mm_cvtsi128_si32(_mm_shuffle_epi32(rows, 0x55)), top, bottom);
        const int r1 = std::clamp(_mm_cvtsi128_si32(_mm_shuffle_epi32(rows, 0xff)), top, bottom);
        const bool l0 = left & 1, l1 = (left >> 2) & 1;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * kept), edge(p, q));
        kept += std::size_t((pr != r0) & (pLeft | l0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * kept), q);
        kept += std::size_t((r0 != r1) & (l0 | l1));
        p = q;
        pLeft = l1;
        pr = r1;
    }
    if (k < e) {
        const __m128i q = units(pts[k]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * kept), edge(p, q));
        const bool qLeft = _mm_cvtsi128_si32(q) < right;
        kept += std::size_t((pr != row(q)) & (pLeft | qLeft));
    }
    return _mm_movemask_pd(ok) == 3 ? std::ptrdiff_t(kept) : std::ptrdiff_t(-1);
#else
    std::int32_t px, py;
    if (!units64<true>(pts[prev], px, py)) return std::ptrdiff_t(-1);
    for (std::size_t k = b; k < e; ++k) {
        fetchPoint(pts, k + kPointsAhead);
        std::int32_t qx, qy;
        if (!units64<true>(pts[k], qx, qy)) return std::ptrdiff_t(-1);
        out[4 * kept] = px;
        out[4 * kept + 1] = py;
        out[4 * kept + 2] = qx;
        out[4 * kept + 3] = qy;
        const int first = std::max(rowAfter(std::min(py, qy)), top), end = std::min(rowAfter(std::max(py, qy)), bottom);
        kept += std::size_t((first < end) & (std::min(px, qx) < right));
        px = qx;
        py = qy;
    }
    return std::ptrdiff_t(kept);
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
#define SPAN_FILL_WIDE gnu::target("avx2"), gnu::always_inline
// Two points as units64<true> works them out: truncated, and moved a unit
// away from zero where the fraction left is a half or more; whether both lie
// within range gathered in `ok`.
[[SPAN_FILL_WIDE]] inline __m128i unitsWide(__m256d points, __m256d& ok)
{
    const __m256d t = _mm256_mul_pd(points, _mm256_set1_pd(64.0));
    ok = _mm256_and_pd(ok,
                       _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), t),
                                     _mm256_set1_pd(SpanFiller::kMaxCoordinate * 64.0), _CMP_LE_OQ));
    const __m256d w = _mm256_round_pd(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d f = _mm256_sub_pd(t, w);
    const __m256d up = _mm256_and_pd(_mm256_cmp_pd(f, _mm256_set1_pd(0.5), _CMP_GE_OQ), _mm256_set1_pd(1.0)),
                  down = _mm256_and_pd(_mm256_cmp_pd(f, _mm256_set1_pd(-0.5), _CMP_LE_OQ), _mm256_set1_pd(1.0));
    return _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(w, up), down));
}

// The rows after each y (odd lanes) brought within [top, bottom].
[[SPAN_FILL_WIDE]] inline __m256i rowsWide(__m256i q, __m256i top, __m256i bottom)
{
    const __m256i r =
        _mm256_add_epi32(_mm256_srai_epi32(_mm256_sub_epi32(q, _mm256_set1_epi32(32)), 6), _mm256_set1_epi32(1));
    return _mm256_min_epi32(_mm256_max_epi32(r, top), bottom);
}

// Each lane's point moved one point on, the first from the last of `last`.
[[SPAN_FILL_WIDE]] inline __m256i pointBefore(__m256i now, __m256i last)
{
    const __m256i turn = _mm256_setr_epi32(6, 7, 0, 1, 2, 3, 4, 5);
    return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(now, turn), _mm256_permutevar8x32_epi32(last, turn), 0x03);
}

// walkEdges four points at a time in the wider registers of processors that
// have them (the same arithmetic, exactly).
[[gnu::target("avx2")]] std::ptrdiff_t walkEdgesWide(const QPointF* pts, std::size_t prev, std::size_t b, std::size_t e,
                                                     std::int32_t* out, std::size_t kept, int top, int bottom,
                                                     std::int32_t right)
{
    __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    const __m256i topOf = _mm256_set1_epi32(top), bottomOf = _mm256_set1_epi32(bottom),
                  rightOf = _mm256_set1_epi32(right);
    std::size_t k = b;
    if (k + 4 <= e) {
        // The point before in every lane; its row, and whether it lies left
        // of `right` (even lanes).
        const __m256d last = _mm256_zextpd128_pd256(_mm_loadu_pd(reinterpret_cast<const double*>(pts + prev)));
        __m256i q = _mm256_broadcastq_epi64(unitsWide(last, ok));
        __m256i r = rowsWide(q, topOf, bottomOf), l = _mm256_cmpgt_epi32(rightOf, q);
        for (; k + 4 <= e; k += 4) {
            fetchPoint(pts, k + kPointsAhead);
            const __m128i a = unitsWide(_mm256_loadu_pd(reinterpret_cast<const double*>(pts + k)), ok),
                          c = unitsWide(_mm256_loadu_pd(reinterpret_cast<const double*>(pts + k + 2)), ok);
            const __m256i nq = _mm256_set_m128i(c, a);
            const __m256i from = pointBefore(nq, q);
            const __m256i nr = rowsWide(nq, topOf, bottomOf), nl = _mm256_cmpgt_epi32(rightOf, nq);
            // Bit 2i: edge i crosses a row (its ends' rows differ, in odd
            // lanes moved down to even ones) and is not wholly right.
            const int differ =
                ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(nr, pointBefore(nr, r)))) >> 1;
            const int left = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(nl, pointBefore(nl, l))));
            const int keep = differ & left;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * kept), _mm256_castsi256_si128(from));
            kept += std::size_t(keep & 1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * kept), a);
            kept += std::size_t((keep >> 2) & 1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * kept), _mm256_extracti128_si256(from, 1));
            kept += std::size_t((keep >> 4) & 1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * kept), c);
            kept += std::size_t((keep >> 6) & 1);
            q = nq;
            r = nr;
            l = nl;
        }
        prev = k - 1;
    }
    const std::ptrdiff_t rest = walkEdges(pts, prev, k, e, out, kept, top, bottom, right);
    return _mm256_movemask_pd(ok) == 15 ? rest : std::ptrdiff_t(-1);
}
#undef SPAN_FILL_WIDE

bool wideSteps = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void SpanFiller::setWideSteps(bool on)
{
#if defined(__x86_64__) && defined(__GNUC__)
    wideSteps = on && __builtin_cpu_supports("avx2");
    eightLanesOn = on && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
    (void)on;
#endif
}

bool SpanFiller::collectEdges(const PixelGeometry& g)
{
    segmentCount_ = 0;
    const std::size_t n = g.points.size();
    const bool onePolygon = g.parts.size() == 1;
    // Four corners with axis-parallel sides, as one polygon: the painter's
    // rectangle.
    if (onePolygon && (n == 4 || n == 5)) {
        std::int32_t q[10];
        for (std::size_t i = 0; i < n; ++i) {
            const double x = g.points[i].x(), y = g.points[i].y();
            if (!(std::abs(x) <= kMaxCoordinate) || !(std::abs(y) <= kMaxCoordinate)) return false;
            q[2 * i] = sixtyFourths(x);
            q[2 * i + 1] = sixtyFourths(y);
        }
        const auto X = [&](std::size_t i) { return q[2 * i]; };
        const auto Y = [&](std::size_t i) { return q[2 * i + 1]; };
        if ((n == 4 || (X(4) == X(0) && Y(4) == Y(0))) &&
            ((Y(0) == Y(1) && X(1) == X(2) && Y(2) == Y(3) && X(3) == X(0)) ||
             (X(0) == X(1) && Y(1) == Y(2) && X(2) == X(3) && Y(3) == Y(0))))
            return false;
    }
    const bool visible = !bands_.empty();
    const std::int32_t rightLimit = (clipRight_ + 1) * 64;
    // Room only grows: what lies beyond the kept edges is never read.
    if (edges_.size() < n + 1) edges_.resize(n + 1);
    EdgeEnds* const edges = edges_.data();
    const int clipTop = clipTop_, clipBottom = clipBottom_;
    std::size_t kept = 0;
    // One pass per ring, the rounded points taken pairwise; every edge is
    // written, and kept when it crosses a visible row and is not wholly
    // right of the visible pixels (crossings there change no pixel's
    // count).  No branch per edge: most edges are short, and whether one is
    // kept is not foreseeable.
    const QPointF* const points = g.points.data();
    const auto walk = [points, edges, rightLimit](std::size_t prev, std::size_t b, std::size_t e, std::size_t kept,
                                                  int top, int bottom) {
        auto* const out = reinterpret_cast<std::int32_t*>(edges);
        fetchPoint(points, prev);
        fetchFirstPoints(points, b, e);
#if defined(__x86_64__) && defined(__GNUC__)
        if (wideSteps) return walkEdgesWide(points, prev, b, e, out, kept, top, bottom, rightLimit);
#endif
        return walkEdges(points, prev, b, e, out, kept, top, bottom, rightLimit);
    };
    const auto addRing = [&](std::size_t b, std::size_t e) {
        const std::ptrdiff_t k = walk(e - 1, b, e, kept, clipTop, clipBottom);
        if (k < 0) return false;
        kept = std::size_t(k);
        return true;
    };
    // The rows of this band of the picture (all the visible rows when the
    // filler writes them all), within the visible rows.
    const int bandTop = std::clamp(rowTop_, clipTop, clipBottom),
              bandBottom = std::clamp(rowBottom_, bandTop, clipBottom);
    // A band of the picture with the area's runs: only the runs that reach
    // its rows (the edges of the others cross none of them, and every point
    // lies within kMaxCoordinate).
    // The runs are usable only where the whole fill's crossings are within
    // kMaxCrossings, so their edges are cut to the band's rows at once.
    const bool band = rowTop_ > clipTop_ || rowBottom_ < clipBottom_;
    const bool inRuns = band && runs_ && !runs_->lines && runs_->usable && runs_->geometry == &g;
    if (inRuns) {
        const double top = double(rowTop_) - 2, bottom = double(rowBottom_) + 2;
        for (const EdgeRuns::Run& run : runs_->runs) {
            if (run.bottom < top || run.top > bottom) continue;
            const std::size_t prev = run.begin == run.ringBegin ? run.ringEnd - 1 : run.begin - 1;
            if (const std::ptrdiff_t k = walk(prev, run.begin, run.end, kept, bandTop, bandBottom); k >= 0)
                kept = std::size_t(k);
        }
    } else if (onePolygon) {
        if (n >= 2 && !addRing(0, n)) return false;
    } else {
        for (std::size_t i = 0; i < g.parts.size(); ++i) {
            const std::size_t b = g.parts[i], e = std::min(g.partEnd(i), n);
            if (e >= b + 3 && !addRing(b, e)) return false;
        }
    }
    if (!visible) kept = 0;
    // Each edge kept, upper end first, as the painter steps it, cut to the
    // band's rows (a band without runs kept those of all visible rows);
    // the rows each begins and ends at counted.  The crossings of all
    // visible rows are bounded (outlines of countless long edges are left
    // to the painter's own scan): a band takes or leaves a fill as a whole
    // picture's fill does.
    if (segments_.size() < kept) segments_.resize(kept);
    if (rowSteps_.size() < std::size_t(clipBottom - clipTop + 1))
        rowSteps_.resize(std::size_t(clipBottom - clipTop + 1));
    Segment* const segments = segments_.data();
    std::int32_t* const steps = rowSteps_.data() - clipTop;
    const auto segment = [&]<bool cut>() {
        std::size_t count = 0, total = 0;
        int firstRow = INT_MAX, endRow = INT_MIN;
        const int t = bandTop, b = bandBottom;
        for (const EdgeEnds& e : std::span<const EdgeEnds>(edges, kept)) {
            // The upper end first (the ends of an edge kept are at
            // different heights).  Without a branch: which way an edge runs
            // is anyone's guess.
#if defined(__SSE2__)
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&e));
            const __m128i w = _mm_shuffle_epi32(v, 0x4e);  // the ends swapped
            const __m128i up = _mm_shuffle_epi32(_mm_cmpgt_epi32(v, w), 0x55);
            const __m128i o = _mm_or_si128(_mm_andnot_si128(up, v), _mm_and_si128(up, w));
            const std::int32_t xa = _mm_cvtsi128_si32(o), ya = _mm_cvtsi128_si32(_mm_shuffle_epi32(o, 0x55));
            const std::int32_t xb = _mm_cvtsi128_si32(_mm_shuffle_epi32(o, 0xaa)),
                               yb = _mm_cvtsi128_si32(_mm_shuffle_epi32(o, 0xff));
#else
            const bool down = e.py < e.qy;
            const std::int32_t xa = down ? e.px : e.qx, ya = down ? e.py : e.qy;
            const std::int32_t xb = down ? e.qx : e.px, yb = down ? e.qy : e.py;
#endif
            const int ra = rowAfter(ya), rb = rowAfter(yb);
            int top = std::max(ra, t), bottom = std::min(rb, b);
            std::size_t in = 1;
            if constexpr (cut) {
                total += std::size_t(std::min(rb, clipBottom) - std::max(ra, clipTop));
                in = std::size_t(top < bottom);
                top = std::min(top, b);
                bottom = std::max(bottom, t);
            } else {
                total += std::size_t(bottom - top);
            }
            // The painter's steps: x in 16.16 from the upper end, the slope
            // truncated toward zero.  The quotient of two doubles is
            // rounded to within |a / b| * 2^-53 of a / b, and a / b, not a
            // whole number, lies at least 1 / b from one: for |a| < 2^53
            // (here below 2^45) truncating the rounded quotient truncates
            // a / b.
            const std::int64_t slope = static_cast<std::int64_t>(static_cast<double>((std::int64_t(xb) - xa) * 65536) /
                                                                 static_cast<double>(yb - ya));
            const std::int64_t dy = (std::int64_t(top) * 64 + 32 - ya) * 1024;
            segments[count] = {std::int64_t(xa) * 1024 + ((dy * slope) >> 16), slope, top, bottom};
            steps[top] += std::int32_t(in);
            steps[bottom] -= std::int32_t(in);
            if constexpr (cut) {
                firstRow = std::min(firstRow, in ? top : INT_MAX);
                endRow = std::max(endRow, in ? bottom : INT_MIN);
            } else {
                firstRow = std::min(firstRow, top);
                endRow = std::max(endRow, bottom);
            }
            count += in;
        }
        segmentCount_ = count;
        firstRow_ = count ? firstRow : 0;
        endRow_ = count ? endRow : 0;
        return total;
    };
    const std::size_t total =
        band && !inRuns ? segment.template operator()<true>() : segment.template operator()<false>();
    // The crossings by row: where each row's begin, counted from the steps
    // (set back to zero on the way).
    std::size_t crossings = 0;
    if (segmentCount_ != 0) {
        rowStarts_.resize(std::size_t(endRow_ - firstRow_ + 1));
        std::uint32_t* const starts = rowStarts_.data() - firstRow_;
        std::int32_t active = 0;
        std::uint32_t at = 0;
        for (int r = firstRow_; r < endRow_; ++r) {
            starts[r] = at;
            active += steps[r];
            steps[r] = 0;
            at += std::uint32_t(active);
        }
        starts[endRow_] = at;
        steps[endRow_] = 0;
        crossings = at;
    }
    if (total > kMaxCrossings) return false;
    if (crossings_.size() < crossings) crossings_.resize(crossings);
    return true;
}

void SpanFiller::scan(QRgb pixel)
{
    if (segmentCount_ == 0) return;
    const std::span<const Segment> segments(segments_.data(), segmentCount_);
    // Every crossing of a visible row, into its row.
    const int firstRow = firstRow_, endRow = endRow_;
    rowFill_.assign(rowStarts_.begin(), rowStarts_.begin() + (endRow - firstRow));
    std::uint32_t* const fillAt = rowFill_.data() - firstRow;
    std::int64_t* const crossings = crossings_.data();
    for (const Segment& s : segments) {
        std::int64_t x = s.x;
        for (int r = s.top; r < s.bottom; ++r, x += s.slope) crossings[fillAt[r]++] = x;
    }
    auto* bits = const_cast<uchar*>(image_.constBits());  // no copy while the painter draws into it
    const qsizetype stride = image_.bytesPerLine();
    std::size_t band = 0;
    for (int y = firstRow; y < endRow; ++y) {
        while (band < bands_.size() && bands_[band].bottom <= y) ++band;
        if (band == bands_.size()) break;
        if (bands_[band].top > y) continue;
        std::int64_t* xs = crossings_.data() + rowStarts_[std::size_t(y - firstRow)];
        const std::size_t count = rowStarts_[std::size_t(y - firstRow + 1)] - rowStarts_[std::size_t(y - firstRow)];
        if (count == 0) continue;
        // Most rows have two or four crossings: sorted without a branch
        // on their order.
        const auto order = [xs](std::size_t i, std::size_t j) {
            const std::int64_t a = xs[i], b = xs[j];
            xs[i] = std::min(a, b);
            xs[j] = std::max(a, b);
        };
        if (count == 2) {
            order(0, 1);
        } else if (count == 4) {
            order(0, 1);
            order(2, 3);
            order(0, 2);
            order(1, 3);
            order(1, 2);
        } else if (count > 24) {
            std::sort(xs, xs + count);
        } else {
            for (std::size_t i = 1; i < count; ++i) {
                const std::int64_t v = xs[i];
                std::size_t j = i;
                for (; j > 0 && xs[j - 1] > v; --j) xs[j] = xs[j - 1];
                xs[j] = v;
            }
        }
        auto* row = reinterpret_cast<QRgb*>(bits + stride * y);
        const Interval* iv = intervals_.data() + bands_[band].first;
        const Interval* ivEnd = intervals_.data() + bands_[band].end;
        // A crossing left without its pair had its pair right of the
        // visible pixels (edges there are not kept).
        if (ivEnd - iv == 1) {
            // One visible interval (no region, or a region's rectangle):
            // each span cut to it.
            const std::int64_t left = iv->left, right = iv->right;
            for (std::size_t i = 0; i < count; i += 2) {
                const std::int64_t a = std::max((xs[i] + 0x8000) >> 16, left);
                const std::int64_t b = std::min(i + 1 < count ? (xs[i + 1] + 0x8000) >> 16 : clipRight_, right);
                if (a < b) {
                    // The same span two rows down is most likely next to be
                    // written there: its first line asked for now.
                    __builtin_prefetch(
                        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(row + a) + 2 * stride), 1);
                    fillRow(row + a, int(b - a), pixel);
                }
            }
            continue;
        }
        for (std::size_t i = 0; i < count && iv != ivEnd; i += 2) {
            const std::int64_t a = (xs[i] + 0x8000) >> 16;
            const std::int64_t b = i + 1 < count ? (xs[i + 1] + 0x8000) >> 16 : clipRight_;
            if (a >= b) continue;
            while (iv != ivEnd && iv->right <= a) ++iv;
            for (const Interval* k = iv; k != ivEnd && k->left < b; ++k) {
                const int l = int(std::max<std::int64_t>(a, k->left)), r = int(std::min<std::int64_t>(b, k->right));
                fillRow(row + l, r - l, pixel);
            }
        }
    }
}

namespace {

// x's four bytes times a / 255 each, rounded as the painter rounds them:
// (t + t / 256 + 128) / 256 of t = byte * a, two bytes at a time.
inline QRgb bytesTimes(QRgb x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    std::uint32_t u = ((x >> 8) & 0xff00ffu) * a;
    u = (u + ((u >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return u | t;
}

// n premultiplied pixels over a row's.
void blendRow(QRgb* dst, const QRgb* src, int n)
{
    int i = 0;
#if defined(__SSE2__)
    // Four at a time, by the same sums in 16-bit lanes (an opaque pixel
    // times 0 adds nothing to it, a clear one times 255 leaves the row's);
    // four clear pixels are passed over, four opaque ones copied.
    const __m128i lowBytes = _mm_set1_epi32(0x00ff00ff), half = _mm_set1_epi16(0x80),
                  highBytes = _mm_set1_epi32(int(0xff00ff00u)), zero = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i alpha = _mm_srli_epi32(sv, 24);
        const __m128i inverse = _mm_xor_si128(alpha, _mm_set1_epi32(0xff));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sv, zero)) == 0xffff) continue;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(inverse, zero)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), sv);
            continue;
        }
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i times = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
        __m128i t = _mm_mullo_epi16(_mm_and_si128(dv, lowBytes), times);
        t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
        __m128i u = _mm_mullo_epi16(_mm_srli_epi16(dv, 8), times);
        u = _mm_and_si128(_mm_add_epi16(_mm_add_epi16(u, _mm_srli_epi16(u, 8)), half), highBytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi32(sv, _mm_or_si128(t, u)));
    }
#endif
    for (; i < n; ++i) {
        const QRgb s = src[i];
        if (s >= 0xff000000u)
            dst[i] = s;
        else if (s != 0)
            dst[i] = s + bytesTimes(dst[i], 255u - (s >> 24));
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same eight at a time, on a processor with the wider steps; the last
// up to seven by masked loads and stores.
[[gnu::target("avx2")]] inline __m256i blendEight(__m256i sv, __m256i dv)
{
    const __m256i lowBytes = _mm256_set1_epi32(0x00ff00ff), half = _mm256_set1_epi16(0x80),
                  highBytes = _mm256_set1_epi32(int(0xff00ff00u)), opaque = _mm256_set1_epi32(0xff);
    const __m256i inverse = _mm256_xor_si256(_mm256_srli_epi32(sv, 24), opaque);
    const __m256i times = _mm256_or_si256(inverse, _mm256_slli_epi32(inverse, 16));
    __m256i t = _mm256_mullo_epi16(_mm256_and_si256(dv, lowBytes), times);
    t = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), half), 8);
    __m256i u = _mm256_mullo_epi16(_mm256_srli_epi16(dv, 8), times);
    u = _mm256_and_si256(_mm256_add_epi16(_mm256_add_epi16(u, _mm256_srli_epi16(u, 8)), half), highBytes);
    return _mm256_add_epi32(sv, _mm256_or_si256(t, u));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void blendRowWide(QRgb* dst, const QRgb* src, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        if (_mm256_testz_si256(sv, sv)) continue;
        if (_mm256_testc_si256(sv, _mm256_set1_epi32(int(0xff000000u)))) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), sv);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), blendEight(sv, dv));
    }
    if (i == n) return;
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i sv = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), mask);
    if (_mm256_testz_si256(sv, sv)) return;
    const __m256i dv = _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + i), mask);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), mask, blendEight(sv, dv));
}

// `rows` rows of n pixels each.
[[gnu::target("avx2")]] void blendRowsWide(QRgb* dst, qsizetype dstStride, const QRgb* src, qsizetype srcStride, int n,
                                           int rows)
{
    for (int y = 0; y < rows; ++y, dst += dstStride, src += srcStride) blendRowWide(dst, src, n);
}
#endif

void blendRows(QRgb* dst, qsizetype dstStride, const QRgb* src, qsizetype srcStride, int n, int rows)
{
    // The chart's pixels under a symbol have mostly left the nearer caches:
    // all its rows are asked for at once, the misses then overlap.
    for (int y = 0; y < rows; ++y) {
        const QRgb* row = dst + y * dstStride;
        for (int x = 0; x < n + 15; x += 16) __builtin_prefetch(row + std::min(x, n - 1), 1);
    }
#if defined(__x86_64__) && defined(__GNUC__)
    if (wideSteps) {
        blendRowsWide(dst, dstStride, src, srcStride, n, rows);
        return;
    }
#endif
    for (int y = 0; y < rows; ++y, dst += dstStride, src += srcStride) blendRow(dst, src, n);
}

}  // namespace

bool SpanFiller::blend(const QPainter& painter, const QImage& source, QPoint at)
{
    static const QColor kOpaque(0, 0, 0);
    const QImage::Format f = image_.format();
    if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied) ||
        source.format() != QImage::Format_ARGB32_Premultiplied || !writable(painter, kOpaque, true))
        return false;
    if (bands_.empty() || source.isNull()) return true;
    const int top = std::max({at.y(), clipTop_, rowTop_}),
              bottom = std::min({at.y() + source.height(), clipBottom_, rowBottom_});
    const int left = std::max(at.x(), clipLeft_), right = std::min(at.x() + source.width(), clipRight_);
    if (top >= bottom || left >= right) return true;
    // Band by band of the clip, each of its intervals over the rows of the
    // band the picture reaches.
    auto* bits = const_cast<uchar*>(image_.constBits());  // no copy while the painter draws into it
    const qsizetype stride = image_.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype sourceStride = source.bytesPerLine() / qsizetype(sizeof(QRgb));
    const auto* sourceBits = reinterpret_cast<const QRgb*>(source.constBits());
    for (int y = top; y < bottom;) {
        const std::int32_t band = rowBands_[std::size_t(y - clipTop_)];
        if (band < 0) {
            ++y;
            continue;
        }
        const Band& b = bands_[std::size_t(band)];
        const int rows = std::min(b.bottom, bottom) - y;
        for (std::uint32_t k = b.first; k < b.end; ++k) {
            const int l = std::max(intervals_[k].left, left), r = std::min(intervals_[k].right, right);
            if (l < r)
                blendRows(reinterpret_cast<QRgb*>(bits) + stride * y + l, stride,
                          sourceBits + sourceStride * (y - at.y()) + (l - at.x()), sourceStride, r - l, rows);
        }
        y += rows;
    }
    return true;
}

}  // namespace chartengine
