// Wide chart lines stamped from the one-pixel line the painter draws.
//
// A wide line is its one-pixel line drawn at each of a few pixel offsets.
// Away from the clip's edges the painter draws a line moved by a whole
// pixel as the same pixels moved by that pixel, so one drawing of the
// one-pixel line, into a scratch picture, gives every offset copy: each of
// its pixels is written at each offset.  Near an edge the painter cuts the
// line before drawing it, which moves pixels: those parts stay with it.
#include "chartengine/portrayal/line_raster.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chartengine {

namespace {

// Parts stamped keep this far inside a clip rectangle (pixels): the
// painter then draws every offset copy of them whole, uncut, and every
// pixel stamped is inside the picture.
constexpr int kMargin = 4;

// How far beyond a part's points its pixels are looked for (pixels): the
// painter's pixels of a line lie within a pixel of its points' floors.
constexpr int kReach = 2;

// The most pixels of a part's box looked through per point of it (a dense
// chart's thinned contours have some fifteen), and the fewest points of a
// part stamped: below, the painter's copies cost less than the scratch
// drawing and the look through the box.
constexpr double kBoxPerPoint = 24;
constexpr std::size_t kFewestPoints = 32;

// The drawing thread's scratch picture: each line is drawn into it in a
// value of its own, so nothing is cleared between lines.
struct Scratch {
    QImage image;
    QPainter painter;  // kept on the image: beginning a painter per line costs more than the line
    std::uint32_t count = 0;
    ~Scratch()
    {
        if (painter.isActive()) painter.end();
    }
};

Scratch& scratch()
{
    thread_local Scratch s;
    return s;
}

bool wholePixelFormat(QImage::Format f)
{
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

bool stampWideLine(QPainter& p, const PixelGeometry& g, const QColor& colour, int copies,
                   std::vector<std::size_t>& rest)
{
    rest.clear();
    if (copies != 3 && copies != 6) return false;
    if (!p.isActive() || !p.device() || p.device()->devType() != QInternal::Image) return false;
    auto* target = static_cast<QImage*>(p.device());
    if (!wholePixelFormat(target->format()) || target->isNull()) return false;
    if (p.testRenderHint(QPainter::Antialiasing) || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
        p.opacity() != 1.0 || !p.deviceTransform().isIdentity() || colour.alpha() != 255)
        return false;

    // Lines of short parts only are left to the painter before the clip is
    // looked at.
    bool long_ = false;
    for (std::size_t i = 0; i < g.parts.size() && !long_; ++i) long_ = g.partEnd(i) - g.parts[i] >= kFewestPoints;
    if (!long_) return false;

    // The clip as rectangles of whole pixels, each less its margin.
    const QRect picture = target->rect();
    thread_local std::vector<QRectF> inner;
    inner.clear();
    const auto addInner = [&](const QRect& r) {
        const QRect c = r.intersected(picture);
        if (c.width() > 2 * kMargin && c.height() > 2 * kMargin)
            inner.push_back(QRectF(c).adjusted(kMargin, kMargin, -kMargin, -kMargin));
    };
    if (p.hasClipping()) {
        const QRegion region = p.clipRegion();
        for (const QRect& r : region) addInner(r);
    } else {
        addInner(picture);
    }

    // The parts inside one of them.  The parts are kMargin inside the
    // picture, their pixels at most kReach beyond their points (a
    // coordinate's floor, an end cap), the stamp one more: every pixel
    // written is in the picture.
    static_assert(kReach + 1 < kMargin);
    thread_local std::vector<std::size_t> inside;
    thread_local std::vector<QRect> boxes;  // the pixels around each part inside
    inside.clear();
    boxes.clear();
    for (std::size_t i = 0; i < g.parts.size(); ++i) {
        const std::size_t b = g.parts[i], e = g.partEnd(i);
        if (e - b < 2) continue;  // the painter draws nothing of a part of one point
        const auto [x0, x1, y0, y1] = partBox(g, b, e);
        // min/max let a NaN through only as the first point: test them all.
        bool finite = std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1);
        for (std::size_t k = b; finite && k < e; ++k)
            finite = std::isfinite(g.points[k].x()) && std::isfinite(g.points[k].y());
        bool in = false;
        if (finite)
            for (const QRectF& r : inner)
                if (x0 >= r.left() && x1 <= r.right() && y0 >= r.top() && y1 <= r.bottom()) {
                    in = true;
                    break;
                }
        // A part of few points, or sparse in its box (a long line across
        // the picture), costs more to draw once and look for in the box
        // than the painter's copies of it.
        if (in &&
            (e - b < kFewestPoints ||
             (x1 - x0 + 2 * kReach + 1) * (y1 - y0 + 2 * kReach + 1) > kBoxPerPoint * double(e - b)))
            in = false;
        (in ? inside : rest).push_back(i);
        if (in)
            boxes.push_back(QRect(QPoint(int(std::floor(x0)) - kReach, int(std::floor(y0)) - kReach),
                                  QPoint(int(std::floor(x1)) + kReach, int(std::floor(y1)) + kReach)));
    }
    if (inside.empty()) return true;

    // Each part's one-pixel line, drawn by the painter into a corner of
    // the scratch picture (moved by whole pixels to it, which moves its
    // pixels by as much), and each pixel of it written at every offset.
    // The corner stays in the processor's cache from part to part.
    Scratch& s = scratch();
    const std::uint32_t value = colour.rgba() | 0xFF000000u;
    // The painter writes to the picture's own buffer: no copy of it is made.
    auto* const out = reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(target->constBits()));
    const qsizetype tstride = target->bytesPerLine() / 4;
    qsizetype at[6];  // the stamp's offsets in the picture's 32-bit words
    for (int c = 0; c < copies; ++c) at[c] = kWideLineShift[c][1] * tstride + kWideLineShift[c][0];
    thread_local std::vector<QPointF> moved;
    for (std::size_t n = 0; n < inside.size(); ++n) {
        const std::size_t i = inside[n];
        const QRect& box = boxes[n];
        // The corner: the part's box and a margin all round, so that the
        // painter draws the part there uncut.  It is moved by whole numbers
        // no larger than its coordinates (all positive), which subtract
        // from them exactly: the painter sees the same fractions.
        const int ox = std::max(0, box.left() - kMargin), oy = std::max(0, box.top() - kMargin);
        const int cw = box.right() + 1 + kMargin - ox, ch = box.bottom() + 1 + kMargin - oy;
        if (s.image.width() < cw || s.image.height() < ch || ++s.count > 0xFFFFFFu) {
            if (s.painter.isActive()) s.painter.end();
            if (s.image.width() < cw || s.image.height() < ch)
                s.image = QImage(std::max(s.image.width(), cw), std::max(s.image.height(), ch),
                                 QImage::Format_ARGB32_Premultiplied);
            if (!s.image.isNull()) s.image.fill(0);
            s.count = 1;
        }
        if (!s.painter.isActive() && (s.image.isNull() || !s.painter.begin(&s.image))) {
            // No scratch picture (out of memory): the painter draws the rest.
            rest.insert(rest.end(), inside.begin() + std::ptrdiff_t(n), inside.end());
            break;
        }
        // Each part in a value of its own: nothing is cleared between parts.
        const std::uint32_t mark = 0xFF000000u | s.count;
        QPen pen(QColor::fromRgba(mark));
        pen.setCosmetic(true);
        pen.setWidth(0);
        s.painter.setPen(pen);
        const std::size_t b = g.parts[i], e = g.partEnd(i);
        moved.resize(e - b);
        const QPointF o(ox, oy);
        for (std::size_t k = b; k < e; ++k) moved[k - b] = g.points[k] - o;
        s.painter.drawPolyline(moved.data(), int(moved.size()));

        // The box of the part in the corner, its pixels stamped.
        const std::uint32_t* const mbase = reinterpret_cast<const std::uint32_t*>(s.image.constBits());
        const qsizetype mstride = s.image.bytesPerLine() / 4;
        const auto take = [&](const std::uint32_t* m, std::uint32_t* t, int x) {
            if (m[x - ox] != mark) return;
            for (int c = 0; c < copies; ++c) t[x + at[c]] = value;
        };
        for (int y = box.top(); y <= box.bottom(); ++y) {
            const std::uint32_t* const m = mbase + (y - oy) * mstride;
            std::uint32_t* const t = out + y * tstride;
            int x = box.left();
            const int end = box.right() + 1;
#if defined(__SSE2__)
            // Four pixels at a time: a line's pixels are few in its box.
            const __m128i marks = _mm_set1_epi32(int(mark));
            for (; x + 4 <= end; x += 4) {
                const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + (x - ox)));
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(four, marks)) == 0) continue;
                for (int j = x; j < x + 4; ++j) take(m, t, j);
            }
#endif
            for (; x < end; ++x) take(m, t, x);
        }
    }
    std::sort(rest.begin(), rest.end());
    return true;
}

}  // namespace chartengine
