#include "chartengine/portrayal/sector_arc.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chartengine {

namespace {

constexpr double kDegree = M_PI / 180.0;

// The part of a pixel (its box filter across the band) between the band's
// edges at distance d from the centre.
inline double bandCover(double d, double inner, double outer)
{
    return std::clamp(std::min(d + 0.5, outer) - std::max(d - 0.5, inner), 0.0, 1.0);
}

// dst * (255 - a) / 255 + src * a / 255 for each byte, rounded as
// (v + v / 256) / 256 of v = src * a + dst * (255 - a) + 128: the four
// bytes in 16-bit lanes worked at once (no lane's sum reaches the next:
// 255 * 255 + 128 + 255 < 65536).
inline std::uint32_t blend(std::uint32_t dst, std::uint32_t src, int a)
{
    if (a <= 0) return dst;
    if (a >= 255) return src;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i s = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(src)), zero);
    const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(dst)), zero);
    __m128i v =
        _mm_add_epi16(_mm_mullo_epi16(s, _mm_set1_epi16(short(a))), _mm_mullo_epi16(d, _mm_set1_epi16(short(255 - a))));
    v = _mm_add_epi16(v, _mm_set1_epi16(128));
    v = _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
#else
    constexpr std::uint64_t kLanes = 0x00ff00ff00ff00ffull, kHalves = 0x0000ffff0000ffffull;
    const auto spread = [](std::uint32_t c) {
        std::uint64_t v = c;
        v = (v | (v << 16)) & kHalves;
        return (v | (v << 8)) & kLanes;
    };
    std::uint64_t v = spread(src) * unsigned(a) + spread(dst) * unsigned(255 - a) + 0x0080008000800080ull;
    v = ((v + ((v >> 8) & kLanes)) >> 8) & kLanes;
    v = (v | (v >> 8)) & kHalves;
    return std::uint32_t(v | (v >> 16));
#endif
}

// What each pixel of an arc is worked out from, held by value: the loop
// over a row's pixels keeps it in registers.
struct ArcPixels {
    double cx, n1x, n1y, n2x, n2y, eIn, eOut, cIn, cOut;
    std::uint32_t edge, colour;
    bool whole, reflex;

    // The pixels [a, b] of a row at dy from the centre; `inside`: each of
    // them lies a hair or more within the span's sides (its cover across
    // them is 1 exactly, as worked out for every pixel otherwise).
    template <bool inside>
    void row(std::uint32_t* row, double dy, int a, int b) const
    {
        const ArcPixels k = *this;
        for (int x = a; x <= b; ++x) {
            const double dx = x + 0.5 - k.cx;
            double across = 1.0;
            if (!inside && !k.whole) {
                const double c1 = std::clamp(dx * k.n1x + dy * k.n1y + 0.5, 0.0, 1.0);
                const double c2 = std::clamp(dx * k.n2x + dy * k.n2y + 0.5, 0.0, 1.0);
                across = k.reflex ? std::max(c1, c2) : std::min(c1, c2);
                if (across <= 0) continue;
            }
            const double d = std::sqrt(dx * dx + dy * dy);
            const double e = bandCover(d, k.eIn, k.eOut) * across, c = bandCover(d, k.cIn, k.cOut) * across;
            if (c >= 1.0) {
                row[x] = k.colour;
            } else if (e > 0) {
                const std::uint32_t under = e >= 1.0 ? k.edge : blend(row[x], k.edge, int(e * 255 + 0.5));
                row[x] = blend(under, k.colour, int(c * 255 + 0.5));
            }
        }
    }
};

bool finite(const SectorArc& a)
{
    return std::isfinite(a.centre.x()) && std::isfinite(a.centre.y()) && std::isfinite(a.radius) &&
        std::isfinite(a.from) && std::isfinite(a.to) && std::isfinite(a.edgeWidth) && std::isfinite(a.colourWidth);
}

}  // namespace

bool paintSectorArc(QPainter& p, const SectorArc& arc)
{
    QPaintDevice* device = p.device();
    if (!device || device->devType() != QInternal::Image) return false;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) return false;
    if (!p.deviceTransform().isIdentity() || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
        p.opacity() != 1.0 || arc.edge.alpha() != 255 || arc.colour.alpha() != 255)
        return false;
    if (!finite(arc) || arc.radius <= 0 || arc.to < arc.from || std::abs(arc.centre.x()) > 1e6 ||
        std::abs(arc.centre.y()) > 1e6 || arc.radius > 1e5)
        return true;  // nothing sensible to draw

    const double half = std::max(arc.edgeWidth, arc.colourWidth) / 2;
    const double outer = arc.radius + half + 1, inner = std::max(0.0, arc.radius - half - 1);
    const double cx = arc.centre.x(), cy = arc.centre.y();
    const bool whole = arc.to - arc.from >= 359.9;
    const bool reflex = arc.to - arc.from > 180.0;

    // The band's box: its ends at both radii and the points due north,
    // east, south and west within the span.
    double x0 = cx, x1 = cx, y0 = cy, y1 = cy;
    const auto take = [&](double bearing, double r) {
        const double x = cx + r * std::sin(bearing * kDegree), y = cy - r * std::cos(bearing * kDegree);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    };
    if (whole) {
        x0 = cx - outer, x1 = cx + outer, y0 = cy - outer, y1 = cy + outer;
    } else {
        x0 = x1 = cx + outer * std::sin(arc.from * kDegree);
        y0 = y1 = cy - outer * std::cos(arc.from * kDegree);
        take(arc.from, inner), take(arc.to, outer), take(arc.to, inner);
        for (double b = std::ceil(arc.from / 90.0) * 90.0; b <= arc.to; b += 90.0) take(b, outer);
    }
    const QRect box = QRect(QPoint(int(std::floor(x0)) - 1, int(std::floor(y0)) - 1),
                            QPoint(int(std::ceil(x1)) + 1, int(std::ceil(y1)) + 1))
                          .intersected(image->rect());
    if (box.isEmpty()) return true;

    // Across the ends: signed distances from the lines through the centre
    // along the start and end bearings, positive inside the span.
    const double n1x = std::cos(arc.from * kDegree), n1y = std::sin(arc.from * kDegree);
    const double n2x = -std::cos(arc.to * kDegree), n2y = -std::sin(arc.to * kDegree);
    const double eIn = arc.radius - arc.edgeWidth / 2, eOut = arc.radius + arc.edgeWidth / 2;
    const double cIn = arc.radius - arc.colourWidth / 2, cOut = arc.radius + arc.colourWidth / 2;
    const std::uint32_t edge = arc.edge.rgba(), colour = arc.colour.rgba();

    QRegion clip = p.hasClipping() ? p.clipRegion() : QRegion(image->rect());
    clip &= box;
    // Only pixels whose centre lies where a band's cover is above zero, at
    // distances (in - 0.5, out + 0.5) from the centre, change: each row is
    // walked between those radii (a hair wider).
    const double reachOut = std::max(eOut, cOut) + 0.5 + 1e-6, reachIn = std::min(eIn, cIn) - 0.5 - 1e-6;
    const double outer2 = reachOut * reachOut, inner2 = reachIn > 0 ? reachIn * reachIn : -1.0;
    // Each side of the span lets through the pixels of a row with
    // (x + 0.5 - cx) * nx + dy * ny + 0.5 > 0: those beyond x = a + b * dy,
    // on the right where nx > 0, on the left where nx < 0.  A side along the
    // rows (nx all but zero) lets a whole row through or none of it.
    struct Side {
        double nx, ny, a, b;
        bool alongRows;
    };
    const auto makeSide = [&](double nx, double ny) {
        const bool along = std::abs(nx) < 1e-6;
        return Side{nx, ny, along ? 0.0 : cx - 0.5 - 0.5 / nx, along ? 0.0 : -ny / nx, along};
    };
    const Side sides[2] = {makeSide(n1x, n1y), makeSide(n2x, n2y)};
    // The pixels [lo, hi] of [l, r] a side lets through in the row at dy, a
    // pixel wider each way than worked out in floating point.
    struct Pixels {
        int lo, hi;
        bool empty() const { return lo > hi; }
    };
    const auto through = [&](const Side& s, double dy, int l, int r) -> Pixels {
        if (s.alongRows) {
            const double reach = std::abs(s.nx) * (std::max(std::abs(l - cx), std::abs(r + 1 - cx)) + 1);
            return dy * s.ny + 0.5 + reach > -1e-9 ? Pixels{l, r} : Pixels{l, l - 1};
        }
        const double t = s.a + s.b * dy;
        if (s.nx > 0) return t > r + 1 ? Pixels{l, l - 1} : Pixels{int(std::max<double>(l, std::floor(t) - 1)), r};
        return t < l - 1 ? Pixels{l, l - 1} : Pixels{l, int(std::min<double>(r, std::ceil(t) + 1))};
    };
    // The pixels of [l, r] a side surely lets wholly through in the row at
    // dy: those whose centre lies a thousandth of a pixel or more beyond
    // where its cover reaches 1 (dx * nx + dy * ny = 0.5, at t + 1 / nx;
    // the cover's sum then exceeds 1.5 by far more than its rounding, and
    // is clamped to 1).  None for a side all but along the rows.
    const auto wholly = [&](const Side& s, double dy, int l, int r) -> Pixels {
        if (std::abs(s.nx) < 1e-3) return Pixels{l, l - 1};
        const double t = s.a + s.b * dy + 1.0 / s.nx;  // the centre's x, less 0.5, where the cover is 1
        if (s.nx > 0) return t + 1e-3 > r ? Pixels{l, l - 1} : Pixels{int(std::max<double>(l, std::ceil(t + 1e-3))), r};
        return t - 1e-3 < l ? Pixels{l, l - 1} : Pixels{l, int(std::min<double>(r, std::floor(t - 1e-3)))};
    };
    const ArcPixels walk{cx, n1x, n1y, n2x, n2y, eIn, eOut, cIn, cOut, edge, colour, whole, reflex};
    // The rows from the picture's first (bits() makes the picture its own
    // once, where scanLine() would ask for each row).
    uchar* const bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    for (const QRect& r : clip) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const double dy = y + 0.5 - cy;
            if (dy * dy >= outer2) continue;
            auto* row = reinterpret_cast<std::uint32_t*>(bits + stride * y);
            // The pixels [a, b]: those wholly within the span's sides (of a
            // whole ring, all) without working their cover across them out.
            const auto pixels = [&](int a, int b) {
                if (a > b) return;
                // The pixels under an arc are read before they are written,
                // and most have long left the nearer caches: the same run
                // two rows on, most likely the next but one to be read
                // there, is asked for now (a prefetch never faults).
                const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(row) + 2 * std::uintptr_t(stride);
                for (int x = a; x < b + 16; x += 16)
                    __builtin_prefetch(
                        reinterpret_cast<const void*>(ahead + std::uintptr_t(std::min(x, b)) * sizeof(std::uint32_t)),
                        1);
                if (whole) return walk.row<true>(row, dy, a, b);
                Pixels in = wholly(sides[0], dy, a, b);
                if (const Pixels in2 = wholly(sides[1], dy, a, b); reflex) {
                    if (in2.hi - in2.lo > in.hi - in.lo) in = in2;
                } else {
                    in = Pixels{std::max(in.lo, in2.lo), std::min(in.hi, in2.hi)};
                }
                if (in.empty()) return walk.row<false>(row, dy, a, b);
                if (a < in.lo) walk.row<false>(row, dy, a, in.lo - 1);
                walk.row<true>(row, dy, in.lo, in.hi);
                if (in.hi < b) walk.row<false>(row, dy, in.hi + 1, b);
            };
            // The pixels of [from, to] (centres, a ten-millionth of a pixel
            // wider: beyond, a pixel's distance from the centre lies more
            // than 0.5 beyond the bands, where their cover is none) between
            // the span's sides: both sides' (a span of up to half a ring),
            // either's (more).
            int after = r.left();  // a pixel is blended once, where the hole is narrower than the runs' margins
            const auto run = [&](double from, double to) {
                const int a = std::max(after, int(std::floor(from - 0.5 - 1e-7)) + 1);
                const int b = std::min(r.right(), int(std::ceil(to - 0.5 + 1e-7)) - 1);
                if (a > b) return;
                after = b + 1;
                if (whole) return pixels(a, b);
                const Pixels s1 = through(sides[0], dy, a, b), s2 = through(sides[1], dy, a, b);
                if (!reflex) return pixels(std::max(s1.lo, s2.lo), std::min(s1.hi, s2.hi));
                const Pixels& first = s1.lo <= s2.lo ? s1 : s2;
                const Pixels& second = s1.lo <= s2.lo ? s2 : s1;
                if (first.empty()) return pixels(second.lo, second.hi);
                if (second.empty()) return pixels(first.lo, first.hi);
                if (second.lo <= first.hi + 1) return pixels(first.lo, std::max(first.hi, second.hi));
                pixels(first.lo, first.hi);
                pixels(second.lo, second.hi);
            };
            // The row meets the band in one or two runs.
            const double xo = std::sqrt(outer2 - dy * dy);
            if (dy * dy >= inner2) {
                run(cx - xo, cx + xo);
            } else {
                const double xi = std::sqrt(inner2 - dy * dy);
                run(cx - xo, cx - xi);
                run(cx + xi, cx + xo);
            }
        }
    }
    return true;
}

}  // namespace chartengine
