#include "chartengine/portrayal/sector_arc.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace chartengine {

namespace {

constexpr double kDegree = M_PI / 180.0;

// The part of a pixel (its box filter across the band) between the band's
// edges at distance d from the centre.
inline double bandCover(double d, double inner, double outer)
{
    return std::clamp(std::min(d + 0.5, outer) - std::max(d - 0.5, inner), 0.0, 1.0);
}

// dst * (255 - a) / 255 + src * a / 255 for each byte, rounded: the four
// bytes spread into 16-bit lanes of one word and worked at once (no lane's
// sum reaches the next: 255 * 255 + 128 + 255 < 65536).
inline std::uint32_t blend(std::uint32_t dst, std::uint32_t src, int a)
{
    if (a <= 0) return dst;
    if (a >= 255) return src;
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
}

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
    const double outer2 = outer * outer, inner2 = inner * inner;
    for (const QRect& r : clip) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const double dy = y + 0.5 - cy;
            if (dy * dy >= outer2) continue;
            auto* row = reinterpret_cast<std::uint32_t*>(image->scanLine(y));
            // The row meets the band in one or two runs.
            const double xo = std::sqrt(outer2 - dy * dy);
            const double xi = dy * dy < inner2 ? std::sqrt(inner2 - dy * dy) : -1.0;
            const auto run = [&](double from, double to) {
                const int a = std::max(r.left(), int(std::floor(from - 0.5)));
                const int b = std::min(r.right(), int(std::ceil(to - 0.5)));
                for (int x = a; x <= b; ++x) {
                    const double dx = x + 0.5 - cx;
                    double across = 1.0;
                    if (!whole) {
                        const double c1 = std::clamp(dx * n1x + dy * n1y + 0.5, 0.0, 1.0);
                        const double c2 = std::clamp(dx * n2x + dy * n2y + 0.5, 0.0, 1.0);
                        across = reflex ? std::max(c1, c2) : std::min(c1, c2);
                        if (across <= 0) continue;
                    }
                    const double d = std::sqrt(dx * dx + dy * dy);
                    const double e = bandCover(d, eIn, eOut) * across, c = bandCover(d, cIn, cOut) * across;
                    if (c >= 1.0) {
                        row[x] = colour;
                    } else if (e > 0) {
                        const std::uint32_t under = e >= 1.0 ? edge : blend(row[x], edge, int(e * 255 + 0.5));
                        row[x] = blend(under, colour, int(c * 255 + 0.5));
                    }
                }
            };
            if (xi < 0) {
                run(cx - xo, cx + xo);
            } else {
                run(cx - xo, cx - xi);
                run(cx + xi, cx + xo);
            }
        }
    }
    return true;
}

}  // namespace chartengine
