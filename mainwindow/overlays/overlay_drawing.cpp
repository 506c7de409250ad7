#include "mainwindow/overlays/overlay_drawing.h"

#include "mainwindow/overlays/drawn_areas.h"
#include "mainwindow/overlays/overlay_fingerprint.h"

#include "bridge/presentation/colour_scheme.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace mainwindow {

namespace {

Qt::PenStyle penStyle(int style)
{
    switch (style) {
    case StyleDash: return Qt::DashLine;
    case StyleDot: return Qt::DotLine;
    case StyleDashDot: return Qt::DashDotLine;
    case StyleDashDotDot: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

}  // namespace

void drawStyledLine(QPainter& painter, const QColor& colour, int style, QPointF a, QPointF b, int width)
{
    if (a == b) return;
    const QPen kept = painter.pen();
    // One stroke: the raster engine draws a wide patterned pen faster than
    // several 1-pixel strokes side by side, with the same look.
    painter.setPen(QPen(colour, std::max(width, 1), penStyle(style), Qt::FlatCap));
    painter.drawLine(a, b);
    painter.setPen(kept);
}

void drawDot(QPainter& painter, const QColor& colour, int x, int y)
{
    painter.fillRect(QRect(x - 2, y - 3, 3, 5), colour);
    painter.fillRect(QRect(x - 3, y - 2, 5, 3), colour);
}

namespace {

// The contrast a text's colour keeps with its backing: 4.5:1 with room
// for rounding to whole colour steps.
constexpr double kTextBackingContrast = 4.8;

std::atomic<bool> glyphsShown{true};

double luminanceOf(const QColor& c) { return bridge::relativeLuminance(bridge::toColorRef(c)); }

// The grey whose relative luminance is at least `l`.
QColor greyOfLuminance(double l)
{
    const double linear = std::clamp(l, 0.0, 1.0);
    const double encoded = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    const int v = std::clamp(int(std::ceil(encoded * 255.0)), 0, 255);
    return QColor(v, v, v);
}

}  // namespace

namespace {

// The lightest a backing may be in the scheme shown: the lighter of the
// window colours of the application's palette (the scheme's).
double backingCeiling()
{
    const QPalette palette = QGuiApplication::palette();
    return std::max(luminanceOf(palette.color(QPalette::Base)), luminanceOf(palette.color(QPalette::Window)));
}

// The text lightened in its hue until it reads on `backing`.
QColor readingOn(const QColor& text, const QColor& backing)
{
    return bridge::fromColorRef(
        bridge::standingOut(bridge::toColorRef(text), {bridge::toColorRef(backing)}, kTextBackingContrast));
}

}  // namespace

ChartTextColours chartTextColours(const QColor& text)
{
    const double l = luminanceOf(text);
    const QColor black(0, 0, 0);
    if ((l + 0.05) / 0.05 >= kTextBackingContrast) return {text, black};
    const double wanted = kTextBackingContrast * (l + 0.05) - 0.05;
    if (wanted <= backingCeiling()) return {text, greyOfLuminance(wanted)};
    return {readingOn(text, black), black};
}

ChartTextColours chartTextColours(const QColor& text, const QColor& preferred)
{
    if (bridge::contrastRatio(bridge::toColorRef(text), bridge::toColorRef(preferred)) >= bridge::kReadableContrast &&
        luminanceOf(preferred) <= backingCeiling() + 1e-9)
        return {text, preferred};
    return chartTextColours(text);
}

void drawChartText(QPainter& painter, QPointF at, const QString& text, const QColor& colour, const QColor& backing)
{
    if (text.isEmpty()) return;
    painter.save();
    // The halo: the glyphs in the backing where the text goes and one
    // pixel to every side, so every pixel of a stroke and the pixels
    // around it lie on the backing.  Drawn as text (not as the glyphs'
    // outlines), each pass draws and sums up the same as the last.
    painter.setPen(backing);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) painter.drawText(at + QPointF(dx, dy), text);
    if (glyphsShown.load(std::memory_order_relaxed)) {
        painter.setPen(colour);
        painter.drawText(at, text);
    }
    painter.restore();
}

void drawChartText(QPainter& painter, QPointF at, const QString& text, const QColor& colour)
{
    const ChartTextColours ink = chartTextColours(colour);
    drawChartText(painter, at, text, ink.text, ink.backing);
}

void drawChartText(QPainter& painter, const QRectF& box, int flags, const QString& text, const QColor& colour,
                   const QColor& backing)
{
    // Where QPainter::drawText(box, flags, text) puts the line: its
    // bounding box in the box, the baseline one ascent below its top.
    const QFontMetricsF metrics(painter.font());
    const QRectF placed = metrics.boundingRect(box, flags, text);
    drawChartText(painter, QPointF(placed.left(), placed.top() + metrics.ascent()), text, colour, backing);
}

void drawChartText(QPainter& painter, const QRectF& box, int flags, const QString& text, const QColor& colour)
{
    const ChartTextColours ink = chartTextColours(colour);
    drawChartText(painter, box, flags, text, ink.text, ink.backing);
}

void setChartTextGlyphsShown(bool shown) { glyphsShown.store(shown); }

bool chartTextGlyphsShown() { return glyphsShown.load(std::memory_order_relaxed); }

}  // namespace mainwindow

namespace mainwindow {

PixelPen::PixelPen(QPainter& painter)
{
    QPaintDevice* device = painter.device();
    if (!device) return;
    const bool plain = painter.transform().isIdentity() && !painter.hasClipping() &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver;
    if (device->devType() != QInternal::Image) {
        // Recording where a pass draws: as into the display bitmap.
        if (!plain) return;
        if (auto* recording = dynamic_cast<AreaRecordingDevice*>(device)) {
            areas_ = &recording->areas();
        } else if (auto* print = dynamic_cast<FingerprintDevice*>(device)) {
            print_ = print;
            print_->add(0x5050);  // the pen's drawings follow
        } else {
            return;
        }
        width_ = device->width();
        height_ = device->height();
        blendable_ = true;
        return;
    }
    auto* image = static_cast<QImage*>(device);
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_ARGB32) return;
    if (!plain || image->devicePixelRatio() != 1.0) return;
    image_ = image;
    bits_ = image->bits();
    bytesPerLine_ = image->bytesPerLine();
    width_ = image->width();
    height_ = image->height();
    blendable_ = f != QImage::Format_ARGB32;
    if (!bits_) image_ = nullptr;
}

inline void PixelPen::dot(int x, int y, QRgb colour, int width)
{
    const int lo = -(width - 1) / 2, hi = width / 2;
    if (x + lo >= 0 && x + hi < width_ && y + lo >= 0 && y + hi < height_) {
        // Wholly inside: no checks per pixel.
        for (int yy = y + lo; yy <= y + hi; ++yy) {
            QRgb* r = row(yy) + x;
            for (int dx = lo; dx <= hi; ++dx) r[dx] = colour;
        }
        return;
    }
    for (int dy = lo; dy <= hi; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= height_) continue;
        QRgb* r = row(yy);
        for (int dx = lo; dx <= hi; ++dx) {
            const int xx = x + dx;
            if (xx >= 0 && xx < width_) r[xx] = colour;
        }
    }
}

inline void PixelPen::run(int at, int from, int to, QRgb colour, bool horizontal)
{
    if (horizontal) {
        // Row `at`, columns from..to.
        if (at < 0 || at >= height_) return;
        from = std::max(from, 0);
        to = std::min(to, width_ - 1);
        QRgb* r = row(at);
        for (int x = from; x <= to; ++x) r[x] = colour;
        return;
    }
    // Column `at`, rows from..to.
    if (at < 0 || at >= width_) return;
    from = std::max(from, 0);
    to = std::min(to, height_ - 1);
    for (int y = from; y <= to; ++y) row(y)[at] = colour;
}

namespace {

// The pixels across one step, written out (no loop at any optimisation level).
template <int... J>
inline void acrossPixels(QRgb* p, qsizetype acrossOffset, QRgb colour, std::integer_sequence<int, J...>)
{
    ((p[J * acrossOffset] = colour), ...);
}

// `n` steps of a line inside the picture: at each, `Across` pixels from
// `offset` + (across16 >> 16) * acrossOffset, then one step along.
template <int Across>
void stepsOf(QRgb* pixels, qsizetype& offset, qsizetype stepOffset, qsizetype acrossOffset, long long& across16,
             long long increment, int n, QRgb colour)
{
    for (int k = 0; k < n; ++k) {
        QRgb* p = pixels + offset + static_cast<qsizetype>(across16 >> 16) * acrossOffset;
        acrossPixels(p, acrossOffset, colour, std::make_integer_sequence<int, Across>{});
        offset += stepOffset;
        across16 += increment;
    }
}

void drawSteps(QRgb* pixels, qsizetype& offset, qsizetype stepOffset, qsizetype acrossOffset, long long& across16,
               long long increment, int n, int across, QRgb colour)
{
    switch (across) {
    case 1: stepsOf<1>(pixels, offset, stepOffset, acrossOffset, across16, increment, n, colour); return;
    case 2: stepsOf<2>(pixels, offset, stepOffset, acrossOffset, across16, increment, n, colour); return;
    case 3: stepsOf<3>(pixels, offset, stepOffset, acrossOffset, across16, increment, n, colour); return;
    case 4: stepsOf<4>(pixels, offset, stepOffset, acrossOffset, across16, increment, n, colour); return;
    case 5: stepsOf<5>(pixels, offset, stepOffset, acrossOffset, across16, increment, n, colour); return;
    case 6: stepsOf<6>(pixels, offset, stepOffset, acrossOffset, across16, increment, n, colour); return;
    case 7: stepsOf<7>(pixels, offset, stepOffset, acrossOffset, across16, increment, n, colour); return;
    case 8: stepsOf<8>(pixels, offset, stepOffset, acrossOffset, across16, increment, n, colour); return;
    case 9: stepsOf<9>(pixels, offset, stepOffset, acrossOffset, across16, increment, n, colour); return;
    default: stepsOf<10>(pixels, offset, stepOffset, acrossOffset, across16, increment, n, colour); return;
    }
}

}  // namespace

void PixelPen::line(QPoint a, QPoint b, QRgb colour, int width, int dash)
{
    if (areas_) {
        // Across: up to width + 1 pixels on steep diagonals, the half of them to each side.
        areas_->addLine(QPointF(a), QPointF(b), std::clamp(width, 1, 9) / 2.0 + 2.0);
        return;
    }
    if (print_) {
        print_->add(0x5051);
        print_->add(std::uint64_t(std::uint32_t(a.x())) << 32 | std::uint32_t(a.y()));
        print_->add(std::uint64_t(std::uint32_t(b.x())) << 32 | std::uint32_t(b.y()));
        print_->add(colour);
        print_->add(std::uint64_t(std::uint32_t(width)) << 32 | std::uint32_t(dash));
        return;
    }
    if (!image_) return;
    colour |= 0xFF000000u;
    width = std::clamp(width, 1, 9);
    // Nothing to do for a line wholly outside the image.
    const int w = width_, h = height_, m = width;
    if ((a.x() < -m && b.x() < -m) || (a.y() < -m && b.y() < -m) || (a.x() > w + m && b.x() > w + m) ||
        (a.y() > h + m && b.y() > h + m))
        return;
    // Bresenham; lines reaching far off the image are bounded by the overlay
    // code's own limits (a few thousand pixels).  A wide line is a run of
    // pixels across its main direction at each step, one longer on steep
    // diagonals so that it keeps its width.
    int x = a.x(), y = a.y();
    const int dx = std::abs(b.x() - x), dy = -std::abs(b.y() - y);
    const int sx = x < b.x() ? 1 : -1, sy = y < b.y() ? 1 : -1;
    int err = dx + dy;
    const int period = dash > 0 ? dash + std::max(dash / 2, 1) : 0;
    const bool alongX = dx >= -dy;
    const int major = alongX ? dx : -dy, minor = alongX ? -dy : dx;
    const int across = width > 1 && minor * 2 > major ? width + 1 : width;
    // Across the line as the painter's aliased wide pens: an even width
    // reaches one pixel further up (left) than down (right).
    const int lo = -(across / 2), hi = (across - 1) / 2;
    int phase = 0;  // step within the dash period
    // Wholly inside the image: fixed-point steps along the main axis, with
    // no checks or branches per pixel.
    if (std::min(a.x(), b.x()) + lo >= 0 && std::max(a.x(), b.x()) + hi < w && std::min(a.y(), b.y()) + lo >= 0 &&
        std::max(a.y(), b.y()) + hi < h) {
        const qsizetype stride = bytesPerLine_ / qsizetype(sizeof(QRgb));
        const int mainStep = alongX ? sx : sy;
        const long long delta = alongX ? b.y() - a.y() : b.x() - a.x();
        const long long increment = major > 0 ? delta * 65536 / major : 0;
        long long across16 = (static_cast<long long>(alongX ? a.y() : a.x()) << 16) + 0x8000;
        const int along = alongX ? a.x() : a.y();
        // Offsets in pixels from the picture's first: a step along the main
        // axis, and one across it (the run across goes down a column or
        // along a row).
        const qsizetype stepOffset = alongX ? mainStep : mainStep * stride;
        const qsizetype acrossOffset = alongX ? stride : 1;
        // The pixel at across position 0 of the current step, less `lo` across.
        qsizetype offset = alongX ? along + lo * stride : along * stride + lo;
        const int on = period != 0 ? dash : major + 1, off = period != 0 ? period - dash : 0;
        QRgb* const pixels = row(0);
        for (int i = 0; i <= major;) {
            const int n = std::min(on, major + 1 - i);
            drawSteps(pixels, offset, stepOffset, acrossOffset, across16, increment, n, across, colour);
            i += n;
            if (off > 0 && i <= major) {
                const int skip = std::min(off, major + 1 - i);
                i += skip;
                offset += stepOffset * skip;
                across16 += increment * skip;
            }
        }
        return;
    }
    for (int step = 0; step < 20000; ++step) {
        if (phase < dash || period == 0) {
            if (across == 1)
                dot(x, y, colour, 1);
            else if (alongX)
                run(x, y + lo, y + hi, colour, false);
            else
                run(y, x + lo, x + hi, colour, true);
        }
        if (period != 0 && ++phase == period) phase = 0;
        if (x == b.x() && y == b.y()) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void PixelPen::trackDot(int x, int y, QRgb colour)
{
    if (areas_) {
        areas_->addRect(QRectF(x - 3, y - 3, 5, 5));
        return;
    }
    if (print_) {
        print_->add(std::uint64_t(std::uint32_t(x)) << 32 | std::uint32_t(y));
        print_->add(0x5052'0000'0000ull | colour);
        return;
    }
    if (!image_) return;
    colour |= 0xFF000000u;
    const int w = width_, h = height_;
    // Rows y - 3 .. y + 1; the first and last row span x - 2 .. x, the others x - 3 .. x + 1.
    if (x >= 3 && x + 1 < w && y >= 3 && y + 1 < h) {
        QRgb* r = row(y - 3) + x;
        const qsizetype stride = bytesPerLine_ / qsizetype(sizeof(QRgb));
        r[-2] = r[-1] = r[0] = colour;
        for (int k = 0; k < 3; ++k) {
            r += stride;
            r[-3] = r[-2] = r[-1] = r[0] = r[1] = colour;
        }
        r += stride;
        r[-2] = r[-1] = r[0] = colour;
        return;
    }
    for (int dy = -3; dy <= 1; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= h) continue;
        const bool edge = dy == -3 || dy == 1;
        const int x0 = std::max(x + (edge ? -2 : -3), 0), x1 = std::min(x + (edge ? 0 : 1), w - 1);
        QRgb* r = row(yy);
        for (int xx = x0; xx <= x1; ++xx) r[xx] = colour;
    }
}

void PixelPen::polygon(const QPoint* points, int count, QRgb colour, int width)
{
    for (int i = 0; i < count; ++i) line(points[i], points[(i + 1) % count], colour, width);
}

}  // namespace mainwindow

namespace mainwindow {

namespace {

// floor() without the library call (the build's baseline has no rounding instruction).
inline int floorInt(double v)
{
    const int i = int(v);
    return i - (v < double(i) ? 1 : 0);
}

inline long long floorLong(double v)
{
    const auto i = static_cast<long long>(v);
    return i - (v < double(i) ? 1 : 0);
}

}  // namespace

void PixelPen::smoothLine(QPointF a, QPointF b, QRgb colour, double width, const Dash* dash)
{
    if (!smoothOk() || !(width > 0)) return;
    width = std::min(width, 9.0);
    if (areas_) {
        // Half the width around the line and past its ends (the square
        // caps' corners further), and the antialiased edge.
        areas_->addLine(a, b, width * 0.75 + 2.0);
        return;
    }
    if (print_) {
        print_->add(0x5053'0000'0000ull | colour);
        for (double v : {a.x(), a.y(), b.x(), b.y(), width}) print_->addReal(v);
        if (dash)
            for (double v : {dash->on, dash->off, dash->start, dash->mainAxis ? 1.0 : 0.0}) print_->addReal(v);
        return;
    }
    if (dash && !(dash->on > 0 && dash->off >= 0 && std::isfinite(dash->on + dash->off))) return;
    // Beyond any projected chart position: nothing sensible to draw.
    constexpr double kFar = 1e9;
    if (!(std::abs(a.x()) < kFar && std::abs(a.y()) < kFar && std::abs(b.x()) < kFar && std::abs(b.y()) < kFar)) return;
    double dx = b.x() - a.x(), dy = b.y() - a.y();
    // Both ends are within kFar: no overflow, and no slow library call.
    const double fullLength = std::sqrt(dx * dx + dy * dy);
    if (!(fullLength > 1e-9) || !std::isfinite(fullLength)) return;
    // Only the part within a margin around the picture (a long leg close
    // up runs millions of pixels off it); the dashes keep their places.
    double s0 = 0, s1 = 1;
    const double margin = width + 2.0;
    const auto cut = [&](double p, double q) {  // keeps the part where p * s <= q
        if (p == 0) return q >= 0;
        const double r = q / p;
        if (p < 0)
            s0 = std::max(s0, r);
        else
            s1 = std::min(s1, r);
        return s0 < s1;
    };
    if (!cut(-dx, a.x() + margin) || !cut(dx, double(width_) + margin - a.x()) || !cut(-dy, a.y() + margin) ||
        !cut(dy, double(height_) + margin - a.y()))
        return;
    // In pixels along the line, from the part kept.
    Dash shifted;
    if (dash) {
        shifted = *dash;
        if (dash->mainAxis) {
            const double perMain = fullLength / std::max(std::abs(dx), std::abs(dy));
            shifted.on *= perMain;
            shifted.off *= perMain;
            shifted.start *= perMain;
        }
        shifted.start = std::fmod(shifted.start - s0 * fullLength, shifted.on + shifted.off);
        dash = &shifted;
    }
    b = a + QPointF(dx, dy) * s1;
    a = a + QPointF(dx, dy) * s0;
    dx = b.x() - a.x();
    dy = b.y() - a.y();
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 1e-9)) return;
    // Along the major axis u (x for flat lines, y for steep ones); v across.
    const bool flat = std::abs(dx) >= std::abs(dy);
    const double au = flat ? a.x() : a.y(), av = flat ? a.y() : a.x();
    const double du = flat ? dx : dy, dv = flat ? dy : dx;
    const double slope = dv / du;
    const double perU = length / std::abs(du);  // line length per pixel along u
    // Half the line's extent across, measured along v; a line of a pixel or
    // less is a pixel across its main axis, as the painter draws it.
    const double half = width <= 1.0 ? width / 2.0 : width / 2.0 * perU;
    // The square caps lengthen the line by half the width at each end.
    const double capU = width / 2.0 / perU;
    double u0 = std::min(au, au + du) - capU, u1 = std::max(au, au + du) + capU;
    const int extentU = flat ? width_ : height_, extentV = flat ? height_ : width_;
    u0 = std::max(u0, 0.0);
    u1 = std::min(u1, double(extentU));
    // Only the columns whose line piece can reach the picture across.
    if (std::abs(slope) > 1e-12) {
        const double lo = ((-half - 1.0) - av) / slope + au, hi = ((double(extentV) + half + 1.0) - av) / slope + au;
        u0 = std::max(u0, std::min(lo, hi));
        u1 = std::min(u1, std::max(lo, hi));
    } else if (av + half < -1.0 || av - half > double(extentV) + 1.0) {
        return;
    }
    if (!(u0 < u1)) return;
    const double direction = du > 0 ? 1.0 : -1.0;
    const double period = dash ? dash->on + dash->off : 0, perPeriod = dash ? 1.0 / period : 0;
    // Distance along the line from `a` at u.
    const auto along = [&](double u) { return (u - au) * direction * perU; };

    // Pixel (u, v): for a flat line (x, y), for a steep one (y, x).
    QRgb* const base = reinterpret_cast<QRgb*>(bits_);
    const qsizetype rowStep = bytesPerLine_ / qsizetype(sizeof(QRgb));
    const qsizetype stepU = flat ? 1 : rowStep, stepV = flat ? rowStep : 1;
    const unsigned srcRb = colour & 0xFF00FFu, srcAg = ((colour >> 8) & 0xFF00FFu) | 0xFF0000u;
    // Blends the colour over a part `a` / 256 of the pixel: dst + (src - dst) * a / 256 on two channel pairs at once.
    const auto put = [&](int u, int v, unsigned a) __attribute__((always_inline))
    {
        if (u < 0 || u >= extentU || v < 0 || v >= extentV) return;
        a = std::min(a, 256u);
        const unsigned keep = 256 - a;
        QRgb* const p = base + qsizetype(u) * stepU + qsizetype(v) * stepV;
        const unsigned d = *p;
        const unsigned rb = ((srcRb * a + (d & 0xFF00FFu) * keep) >> 8) & 0xFF00FFu;
        const unsigned ag = ((srcAg * a + ((d >> 8) & 0xFF00FFu) * keep) >> 8) & 0xFF00FFu;
        *p = rb | (ag << 8);
    };
    // The line across a piece `w` long (0..1) of column u, from `top` to
    // `bottom`: each pixel gets the part of it that lies within.  In 1/65536
    // of a pixel from here on.
    const auto span = [&](int u, double top, double bottom, double w) __attribute__((always_inline))
    {
        constexpr double kOne = 65536.0;
        const long long t = floorLong(top * kOne), b = floorLong(bottom * kOne);
        // Share of a pixel (in 1/65536) to blend weight (in 1/256) for this piece.
        const unsigned long long piece = static_cast<unsigned long long>(w * 256.0 + 0.5);
        const auto weight = [piece](long long share) {
            return unsigned((static_cast<unsigned long long>(share) * piece + 32768) >> 16);
        };
        const int first = static_cast<int>(t >> 16), last = static_cast<int>(b >> 16);
        if (first == last) {
            put(u, first, weight(b - t));
            return;
        }
        put(u, first, weight((static_cast<long long>(first + 1) << 16) - t));
        const unsigned full = unsigned(piece);
        for (int v = first + 1; v < last; ++v) put(u, v, full);
        put(u, last, weight(b - (static_cast<long long>(last) << 16)));
    };

    // Columns `from`..`to` (u) wholly covered along: the line's centre
    // stepped in 1/65536 of a pixel, and no checks per pixel when the
    // columns stay inside the picture.
    const auto fullColumns = [&](int from, int to) {
        if (from >= to) return;
        const double centreFrom = av + slope * (from + 0.5 - au), centreTo = av + slope * (to - 0.5 - au);
        // A pixel to spare across: the stepped centre drifts by up to a
        // 65536th of a pixel per column.
        if (from < 0 || to > extentU || std::min(centreFrom, centreTo) - half < 1.0 ||
            std::max(centreFrom, centreTo) + half >= double(extentV) - 1.0) {
            for (int column = from; column < to; ++column) {
                const double centre = av + slope * (column + 0.5 - au);
                span(column, centre - half, centre + half, 1.0);
            }
            return;
        }
        const long long step = static_cast<long long>(slope * 65536.0), reach = static_cast<long long>(half * 65536.0);
        long long centre = static_cast<long long>(centreFrom * 65536.0);
        const auto blendAt = [&](QRgb * p, unsigned a) __attribute__((always_inline))
        {
            const unsigned keep = 256 - a, d = *p;
            const unsigned rb = ((srcRb * a + (d & 0xFF00FFu) * keep) >> 8) & 0xFF00FFu;
            const unsigned ag = ((srcAg * a + ((d >> 8) & 0xFF00FFu) * keep) >> 8) & 0xFF00FFu;
            *p = rb | (ag << 8);
        };
        for (int column = from; column < to; ++column, centre += step) {
            const long long t = centre - reach, b = centre + reach;
            const int first = static_cast<int>(t >> 16), last = static_cast<int>(b >> 16);
            QRgb* p = base + qsizetype(column) * stepU + qsizetype(first) * stepV;
            if (first == last) {
                blendAt(p, unsigned(std::min<long long>((b - t + 128) >> 8, 256)));
                continue;
            }
            blendAt(p, unsigned(((static_cast<long long>(first + 1) << 16) - t + 128) >> 8));
            for (int v = first + 1; v < last; ++v) {
                p += stepV;
                *p = colour | 0xFF000000u;
            }
            p += stepV;
            blendAt(p, unsigned(((b & 0xFFFF) + 128) >> 8));
        }
    };
    // The line over u = from..to: partly covered columns at the two ends.
    const auto stretch = [&](double from, double to) {
        if (!(from < to)) return;
        const int first = floorInt(from), last = floorInt(to);
        const auto piece = [&](int column, double p0, double p1) {
            const double centre = av + slope * ((p0 + p1) / 2.0 - au);
            span(column, centre - half, centre + half, p1 - p0);
        };
        if (first == last) {
            piece(first, from, to);
            return;
        }
        int full = first;
        if (from > double(first)) {
            piece(first, from, double(first + 1));
            ++full;
        }
        if (to > double(last)) piece(last, double(last), to);
        fullColumns(full, last);
    };
    if (!dash) {
        stretch(u0, u1);
        return;
    }
    // Each dash's stretch of u.
    const double tLo = std::min(along(u0), along(u1)), tHi = std::max(along(u0), along(u1));
    for (double k = floorInt((tLo - dash->start) * perPeriod);; k += 1.0) {
        const double on0 = std::max(dash->start + k * period, tLo),
                     on1 = std::min(dash->start + k * period + dash->on, tHi);
        if (dash->start + k * period >= tHi) break;
        if (on0 >= on1) continue;
        const double p0 = au + on0 / perU * direction, p1 = au + on1 / perU * direction;
        stretch(std::min(p0, p1), std::max(p0, p1));
    }
}

void PixelPen::smoothPolyline(const QPointF* points, int count, QRgb colour, double width)
{
    for (int i = 0; i + 1 < count; ++i) smoothLine(points[i], points[i + 1], colour, width);
}

void PixelPen::smoothRect(const QRectF& rect, QRgb colour, double width)
{
    // Four sides from corner to corner; the caps fill the corners.
    const QPointF corners[5] = {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft(), rect.topLeft()};
    smoothPolyline(corners, 5, colour, width);
}

namespace {

// A sprite's block: a header of two words (the number of runs and of
// colours), the runs (two words each: row and column; length, kind and the
// fill colour's index), the fill colours, then the copied and blended
// pixels of the runs in order.
enum RunKind : std::uint32_t { RunFill = 0, RunCopy = 1, RunBlend = 2 };
constexpr std::size_t kSpriteHeader = 2;

struct SpriteRun {
    int y, x, length;
    RunKind kind;
    int fill;
};

// `n` pixels of one colour, four at a time (a loop the compiler keeps
// scalar at the build's usual optimisation).
inline void fillPixels(QRgb* d, int n, QRgb colour)
{
    using Four = std::uint32_t __attribute__((vector_size(16)));
    const Four four = {colour, colour, colour, colour};
    int i = 0;
    for (; i + 4 <= n; i += 4) std::memcpy(d + i, &four, sizeof four);
    for (; i < n; ++i) d[i] = colour;
}

// src + dst * (255 - alpha) / 255 for premultiplied pixels, two channel pairs at once.
inline QRgb over(QRgb s, QRgb d)
{
    const unsigned keep = 255 - (s >> 24);
    unsigned rb = (d & 0xFF00FFu) * keep;
    rb = ((rb + ((rb >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
    unsigned ag = ((d >> 8) & 0xFF00FFu) * keep;
    ag = ((ag + ((ag >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
    return s + (rb | (ag << 8));
}

}  // namespace

PixelPen::Sprite::Sprite(QImage premultiplied) : image(std::move(premultiplied))
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied) return;
    // Rows, columns and run lengths are kept in 16 bits: a larger image is
    // drawn by the painter.
    if (image.width() > 32767 || image.height() > 32767) return;
    // Stretches of one colour at least this long are filled; shorter ones
    // are copied with their neighbours (a copy costs less than a run).
    constexpr int kShortestFill = 16;
    const int width = image.width();
    std::vector<SpriteRun> runs;
    std::vector<QRgb> colours;  // of the fills, at most 256
    std::vector<QRgb> literal;  // the copied and blended pixels, in run order
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto add = [&](RunKind kind, int x, int length) {
            if (length <= 0) return;
            if (kind == RunFill) {
                auto at = std::find(colours.begin(), colours.end(), line[x]);
                if (at == colours.end() && colours.size() < 256) at = colours.insert(at, line[x]);
                if (at != colours.end()) {
                    runs.push_back({y, x, length, kind, int(at - colours.begin())});
                    return;
                }
                kind = RunCopy;
            }
            runs.push_back({y, x, length, kind, 0});
            literal.insert(literal.end(), line + x, line + x + length);
        };
        for (int x = 0; x < width;) {
            const unsigned alpha = qAlpha(line[x]);
            int end = x + 1;
            if (alpha == 0) {
                while (end < width && qAlpha(line[end]) == 0) ++end;
            } else if (alpha < 255) {
                while (end < width && qAlpha(line[end]) != 0 && qAlpha(line[end]) != 255) ++end;
                add(RunBlend, x, end - x);
            } else {
                // Opaque: long stretches of one colour filled, the pixels between copied.
                while (end < width && qAlpha(line[end]) == 255) ++end;
                int copyFrom = x;
                for (int i = x; i < end;) {
                    int same = i + 1;
                    while (same < end && line[same] == line[i]) ++same;
                    if (same - i >= kShortestFill) {
                        add(RunCopy, copyFrom, i - copyFrom);
                        add(RunFill, i, same - i);
                        copyFrom = same;
                    }
                    i = same;
                }
                add(RunCopy, copyFrom, end - copyFrom);
            }
            x = end;
        }
    }
    packed.reserve(kSpriteHeader + 2 * runs.size() + colours.size() + literal.size());
    packed.push_back(std::uint32_t(runs.size()));
    packed.push_back(std::uint32_t(colours.size()));
    for (const SpriteRun& r : runs) {
        packed.push_back((std::uint32_t(std::uint16_t(r.y)) << 16) | std::uint16_t(r.x));
        packed.push_back((std::uint32_t(r.length) << 16) | (std::uint32_t(r.kind) << 8) | std::uint32_t(r.fill));
    }
    packed.insert(packed.end(), colours.begin(), colours.end());
    packed.insert(packed.end(), literal.begin(), literal.end());
    ready = true;
}

bool PixelPen::blit(QPoint at, const QImage& image) { return blit(at, Sprite(image)); }

bool PixelPen::blit(QPoint at, const Sprite& sprite)
{
    if (!smoothOk() || !sprite.ready) return false;
    if (areas_) {
        areas_->addRect(QRectF(QPointF(at), QSizeF(sprite.image.size())));
        return true;
    }
    if (print_) {
        // By its pixels (a label's sprite may be made anew for each pass).
        print_->add(0x5054);
        print_->add(std::uint64_t(std::uint32_t(at.x())) << 32 | std::uint32_t(at.y()));
        print_->addBytes(sprite.packed.data(), sprite.packed.size() * sizeof(std::uint32_t));
        return true;
    }
    const std::uint32_t* block = sprite.packed.data();
    const std::size_t runCount = block[0], colourCount = block[1];
    const std::uint32_t* run = block + kSpriteHeader;
    const QRgb* colours = run + 2 * runCount;
    const QRgb* pixels = colours + colourCount;
    std::size_t next = 0;  // the run's first pixel in `pixels`
    for (std::size_t k = 0; k < runCount; ++k, run += 2) {
        const int y = at.y() + std::int16_t(run[0] >> 16);
        const int left = at.x() + std::int16_t(run[0] & 0xFFFFu);
        const int length = int(run[1] >> 16);
        const auto kind = RunKind((run[1] >> 8) & 0xFFu);
        const std::size_t first = next;
        if (kind != RunFill) next += std::size_t(length);
        if (y < 0 || y >= height_) continue;
        const int x0 = std::max(left, 0), x1 = std::min(left + length, width_);
        if (x0 >= x1) continue;
        QRgb* dst = row(y) + x0;
        const int n = x1 - x0;
        const QRgb* src = pixels + first + std::size_t(x0 - left);
        switch (kind) {
        case RunFill: fillPixels(dst, n, colours[run[1] & 0xFFu]); break;
        case RunCopy: std::memcpy(dst, src, std::size_t(n) * sizeof(QRgb)); break;
        case RunBlend:
            for (int i = 0; i < n; ++i) dst[i] = over(src[i], dst[i]);
            break;
        }
    }
    return true;
}

}  // namespace mainwindow
