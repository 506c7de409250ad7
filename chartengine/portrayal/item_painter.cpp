// Painting of display-list items and the point symbols, with QPainter.
#include "chartengine/portrayal/draw_items.h"
#include "chartengine/portrayal/line_raster.h"
#include "chartengine/portrayal/sector_arc.h"
#include "chartengine/portrayal/span_fill.h"

#include <QFont>
#include <QImage>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace chartengine {

namespace {

// The token's value is the index and is not checked, so it must lie below the palette's size.
const QColor& col(const TokenPalette& table, Token t) { return table[static_cast<std::size_t>(t)]; }

// The dash patterns of dashed and dotted lines, in pixels.
LineDashes dashesOf(LineStyle style)
{
    switch (style) {
    case LineStyle::Dash: return {5, 3};
    case LineStyle::Dot: return {1, 2};
    case LineStyle::Solid: break;
    }
    // The empty pattern stands for a solid line; setDashes knows it by `on` not being above zero.
    return {};
}

// A line's copies at the offsets of kWideLineShift: one, three or six
// for a width of one, two or three pixels.
int lineCopies(const DrawItem& it)
{
    // The width is rounded and held to 1..3, so 1.4 gives one copy, 2.5 rounds up to 3 and gives
    // six, and a width of 8 also gives six. Widths of zero or less still draw one copy.
    const int w = std::clamp(int(std::lround(it.width)), 1, 3);
    return w == 1 ? 1 : w == 2 ? 3 : 6;
}

void setDashes(QPen& p, LineStyle style)
{
    // Qt counts dash lengths in pen widths, so the pattern is in pixels just for pens one pixel
    // wide. A dotted pen of width 2 draws marks of 2 pixels and gaps of 4.
    if (const LineDashes d = dashesOf(style); d.on > 0) p.setDashPattern({double(d.on), double(d.off)});
}

QPen pen(const TokenPalette& table, Token t, double width, LineStyle style = LineStyle::Solid)
{
    QPen p(col(table, t));
    p.setWidthF(width);
    // A flat cap ends the stroke at its end point. Qt's default square cap would lengthen each
    // dash by half the pen's width at both ends and eat into the gaps.
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::BevelJoin);
    setDashes(p, style);
    return p;
}

// Font of a pixel size, cached per thread.
const QFont& font(int pixelSize)
{
    // Indexed by pixel size; the clamp below keeps the index inside the 64 slots. A font once made
    // is not replaced, so the returned reference stays valid as long as the thread lives, but it
    // belongs to this thread alone.
    thread_local std::array<std::unique_ptr<QFont>, 64> cache;
    pixelSize = std::clamp(pixelSize, 4, 63);
    auto& f = cache[static_cast<std::size_t>(pixelSize)];
    if (!f) {
        f = std::make_unique<QFont>(QStringLiteral("DejaVu Sans"));
        f->setPixelSize(pixelSize);
        f->setStyleHint(QFont::SansSerif);
    }
    return *f;
}

// Where drawTextAt may set a pixel, from the baseline's start: the glyphs'
// box and their advance with two pixels round (the smoothing), kept per
// (text, size) on each thread as the shapes are.
QRectF textReach(int pixelSize, const QString& text)
{
    struct Key {
        int size;
        QString text;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return qHash(k.text, std::size_t(k.size)); }
    };
    thread_local std::unordered_map<Key, QRectF, KeyHash> cache;
    // The same clamp as in font(), made before the key is built, so that sizes sharing a font
    // share an entry: 2 and 4 both become 4.
    pixelSize = std::clamp(pixelSize, 4, 63);
    Key key{pixelSize, text};
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    // The whole cache is dropped once it has grown past 4096 entries. Results are returned by
    // value, so no caller is left holding a reference into it.
    if (cache.size() > 4096) cache.clear();
    const QFontMetricsF metrics(font(pixelSize));
    // The glyphs' box may reach beyond the advance (slanted or overhanging letters) or fall short
    // of it (spaces), so the box of the advance and the full line height is joined to it.
    const QRectF box = metrics.boundingRect(text).united(
        QRectF(0, -metrics.ascent(), metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent()));
    return cache.emplace(std::move(key), box.adjusted(-2, -2, 2, 2)).first->second;
}

// A text drawn on its baseline.  Texts are shaped once per (text, size) on
// each drawing thread and kept: shaping costs many times what painting the
// glyphs does, and a chart repeats its names and soundings draw after draw.
void drawTextAt(QPainter& p, int pixelSize, QPointF baseline, const QString& text)
{
    if (text.isEmpty()) return;
    // A laid-out text breaks lines where drawText does not: texts with
    // control or separator characters are drawn the plain way.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            p.drawText(baseline, text);
            return;
        }
    }
    struct Key {
        int size;
        // A shaped text depends on the resolution of the device it is drawn on. The font itself is
        // not in the key: callers must have set font(pixelSize) on the painter first, or a layout
        // made with another font would be kept under this size.
        int dpi;
        QString text;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const
        {
            // Size and resolution are packed into the seed: size 12 at 96 dpi gives 12 * 1024 + 96
            // = 12384.
            return qHash(k.text, std::size_t(k.size) * 1024 + std::size_t(k.dpi));
        }
    };
    struct Shaped {
        QStaticText text;
        double ascent = 0;
    };
    thread_local std::unordered_map<Key, Shaped, KeyHash> cache;
    Key key{pixelSize, p.device() ? p.device()->logicalDpiY() : 0, text};
    auto found = cache.find(key);
    if (found == cache.end()) {
        // Cleared before the new entry goes in, so `found`, set just after, points at a live
        // entry.
        if (cache.size() > 4096) cache.clear();
        Shaped s;
        s.text.setText(text);
        // Without this Qt guesses the format, and a name that looks like markup would be laid out
        // as rich text.
        s.text.setTextFormat(Qt::PlainText);
        s.text.prepare(QTransform(), p.font());
        s.ascent = QFontMetricsF(p.font(), p.device()).ascent();
        found = cache.emplace(std::move(key), std::move(s)).first;
    }
    // drawStaticText places the top left corner where drawText places the baseline, so the ascent
    // is taken off: a baseline at y 100 with an ascent of 11 puts the top at 89.
    p.drawStaticText(QPointF(baseline.x(), baseline.y() - found->second.ascent), found->second.text);
}

// The colours of a mark's bands (none: magenta).
std::vector<QColor> bandColours(std::uint32_t bands, const TokenPalette& table)
{
    // Unpacks the bytes from the lowest up, each a token plus one, and stops at the first zero
    // byte. 0x0503 gives tokens 2 and 4. The result holds at least one colour, so callers may take
    // front() and divide by its size.
    std::vector<QColor> out;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t b = (bands >> (8 * i)) & 0xFF;
        if (b == 0) break;
        out.push_back(col(table, static_cast<Token>(b - 1)));
    }
    if (out.empty()) out.push_back(col(table, Token::CHMGF));
    return out;
}

// Fills a shape in horizontal bands of the mark's colours, outlined black.
void bandedShape(QPainter& p, const QPainterPath& shape, std::uint32_t bands, const TokenPalette& table, double width)
{
    const auto colours = bandColours(bands, table);
    const QRectF r = shape.boundingRect();
    if (colours.size() == 1) {
        p.fillPath(shape, colours.front());
    } else {
        // The clip is intersected with the one the painter already has, so that a caller's own
        // clip still holds, and restore() takes it off again before the outline is drawn;
        // otherwise the outer half of the outline would be cut away.
        p.save();
        p.setClipPath(shape, Qt::IntersectClip);
        const double h = r.height() / double(colours.size());
        // Bands run from the top down. Each is half a pixel taller than its share so that no seam
        // shows between two; the next band paints over the excess, and the clip cuts it from the
        // last.
        for (std::size_t i = 0; i < colours.size(); ++i)
            p.fillRect(QRectF(r.left(), r.top() + h * double(i), r.width(), h + 0.5), colours[i]);
        p.restore();
    }
    p.strokePath(shape, pen(table, Token::CHBLK, width));
}

QPainterPath polygon(std::initializer_list<QPointF> pts)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(pts)));
    // Closing the path matters for the outline: strokePath would otherwise leave out the side from
    // the last point back to the first.
    path.closeSubpath();
    return path;
}

}  // namespace

TokenPalette tokenPalette(int colourTable)
{
    TokenPalette out;
    // The position in the palette is the token's value, which col() relies on.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = tokenColour(colourTable, static_cast<Token>(i));
    return out;
}

void paintSymbol(QPainter& p, Symbol s, QPointF at, float size, float angle, std::uint32_t bands,
                 const TokenPalette& table)
{
    // Shapes are built as fractions of `size`, with y growing downwards. Buoys, beacons, topmarks
    // and the daymark stand on `at`, their foot, while most other symbols are centred on it. The
    // pen is left as the symbol set it, so callers set their own before drawing on.
    const double u = size;  // nominal height
    // Outlines grow with the symbol but stay at least one pixel wide: size 28 gives 2, and sizes
    // up to 14 give 1.
    const double lw = std::max(1.0, u / 14.0);
    const double x = at.x(), y = at.y();
    switch (s) {
    case Symbol::BuoyConical:
        // With size 20 at (100, 100) the base runs from x 93.6 to 106.4 and the tip stands at y
        // 84.
        bandedShape(p, polygon({{x - u * 0.32, y}, {x + u * 0.32, y}, {x, y - u * 0.8}}), bands, table, lw);
        break;
    case Symbol::BuoyCan:
        bandedShape(
            p, polygon({{x - u * 0.3, y}, {x + u * 0.3, y}, {x + u * 0.3, y - u * 0.6}, {x - u * 0.3, y - u * 0.6}}),
            bands, table, lw);
        break;
    case Symbol::BuoySpherical: {
        QPainterPath path;
        path.addEllipse(QPointF(x, y - u * 0.3), u * 0.3, u * 0.3);
        bandedShape(p, path, bands, table, lw);
        break;
    }
    case Symbol::BuoyPillar:
        bandedShape(
            p, polygon({{x - u * 0.25, y}, {x + u * 0.25, y}, {x + u * 0.1, y - u * 0.9}, {x - u * 0.1, y - u * 0.9}}),
            bands, table, lw);
        break;
    case Symbol::BuoySpar:
        bandedShape(
            p,
            polygon({{x - u * 0.08, y}, {x + u * 0.08, y}, {x + u * 0.08, y - u * 0.9}, {x - u * 0.08, y - u * 0.9}}),
            bands, table, lw);
        break;
    case Symbol::BuoyBarrel:
    case Symbol::BuoySuper:
    case Symbol::BuoyDefault: {
        QPainterPath path;
        path.addRoundedRect(QRectF(x - u * 0.35, y - u * 0.45, u * 0.7, u * 0.45), u * 0.15, u * 0.15);
        bandedShape(p, path, bands, table, lw);
        break;
    }
    case Symbol::BeaconStake:
    case Symbol::BeaconDefault: {
        const auto colours = bandColours(bands, table);
        p.setPen(pen(table, Token::CHBLK, lw));
        p.drawLine(QPointF(x - u * 0.25, y), QPointF(x + u * 0.25, y));
        // The staff's height is shared equally by its colours: size 20 with three colours gives
        // pieces of 18 / 3 = 6 pixels. The flat caps keep one piece from running into the next.
        const double h = u * 0.9 / double(colours.size());
        for (std::size_t i = 0; i < colours.size(); ++i) {
            QPen bp(colours[i], std::max(2.0, u * 0.12));
            bp.setCapStyle(Qt::FlatCap);
            p.setPen(bp);
            p.drawLine(QPointF(x, y - h * double(i)), QPointF(x, y - h * double(i + 1)));
        }
        break;
    }
    case Symbol::BeaconTower:
    case Symbol::BeaconLattice:
        bandedShape(
            p,
            polygon({{x - u * 0.3, y}, {x + u * 0.3, y}, {x + u * 0.12, y - u * 0.85}, {x - u * 0.12, y - u * 0.85}}),
            bands, table, lw);
        if (s == Symbol::BeaconLattice) {
            p.setPen(pen(table, Token::CHBLK, lw * 0.7));
            p.drawLine(QPointF(x - u * 0.3, y), QPointF(x + u * 0.12, y - u * 0.85));
            p.drawLine(QPointF(x + u * 0.3, y), QPointF(x - u * 0.12, y - u * 0.85));
        }
        break;
    case Symbol::BeaconCairn:
        bandedShape(p, polygon({{x - u * 0.35, y}, {x + u * 0.35, y}, {x, y - u * 0.5}}), bands, table, lw);
        break;
    case Symbol::TopCone:
    case Symbol::TopConeDown:
    case Symbol::TopConesUp:
    case Symbol::TopConesDown:
    case Symbol::TopSphere:
    case Symbol::TopSpheres:
    case Symbol::TopCross:
    case Symbol::TopBoard: {
        // A topmark shows one colour, the first of its bands, or magenta when it has none.
        const QColor c = bandColours(bands, table).front();
        p.setPen(pen(table, Token::CHBLK, std::max(1.0, lw * 0.8)));
        p.setBrush(c);
        const double h = u * 0.5;
        // `cy` is the cone's lowest point whichever way it points. For a pair, the second cone
        // starts 1.6 h higher while a cone is 1.4 h tall: with h 5 and y 100 the lower one covers
        // 100 to 93 and the upper one 92 to 85.
        auto cone = [&](double cy, bool up) {
            p.drawPolygon(QPolygonF({QPointF(x - h, up ? cy : cy - h * 1.4), QPointF(x + h, up ? cy : cy - h * 1.4),
                                     QPointF(x, up ? cy - h * 1.4 : cy)}));
        };
        switch (s) {
        case Symbol::TopCone: cone(y, true); break;
        case Symbol::TopConeDown: cone(y, false); break;
        case Symbol::TopConesUp:
            cone(y, true);
            cone(y - h * 1.6, true);
            break;
        case Symbol::TopConesDown:
            cone(y, false);
            cone(y - h * 1.6, false);
            break;
        case Symbol::TopSphere: p.drawEllipse(QPointF(x, y - h), h, h); break;
        case Symbol::TopSpheres:
            // Two circles of radius 0.8 h: the lower covers 0 to 1.6 h above the foot, the upper
            // 1.8 h to 3.4 h, which leaves a gap of 0.2 h.
            p.drawEllipse(QPointF(x, y - h * 0.8), h * 0.8, h * 0.8);
            p.drawEllipse(QPointF(x, y - h * 2.6), h * 0.8, h * 0.8);
            break;
        case Symbol::TopCross: {
            // A cross is made of strokes with nothing to fill, so the mark's colour goes into the
            // pen, replacing the black outline pen set above.
            QPen cp(c, std::max(2.0, h * 0.5));
            p.setPen(cp);
            p.drawLine(QPointF(x - h, y - h), QPointF(x + h, y - h));
            p.drawLine(QPointF(x, y), QPointF(x, y - 2 * h));
            break;
        }
        default: p.drawRect(QRectF(x - h, y - 1.6 * h, 2 * h, 1.6 * h)); break;
        }
        // Symbols such as Tank, Obstruction and Airport draw their outlines with whatever brush
        // the painter holds. A brush left set here would fill them in.
        p.setBrush(Qt::NoBrush);
        break;
    }
    case Symbol::IsolatedDanger: {
        const double r = u * 0.5;
        p.setPen(pen(table, Token::CHBLK, lw));
        p.setBrush(col(table, Token::ISDNG));
        p.drawEllipse(at, r, r);
        p.setBrush(Qt::NoBrush);
        QPen xp = pen(table, Token::CHBLK, std::max(1.5, lw * 1.4));
        p.setPen(xp);
        // The diagonals end at 0.55 * 1.41 = 0.78 of the radius, so the cross stays inside the
        // disc.
        const double d = r * 0.55;
        p.drawLine(QPointF(x - d, y - d), QPointF(x + d, y + d));
        p.drawLine(QPointF(x - d, y + d), QPointF(x + d, y - d));
        break;
    }
    case Symbol::RockAwash:
    case Symbol::RockUnderwater: {
        const double r = u * 0.4;
        p.setPen(pen(table, Token::CHBLK, std::max(1.2, lw)));
        p.drawLine(QPointF(x - r, y), QPointF(x + r, y));
        p.drawLine(QPointF(x, y - r), QPointF(x, y + r));
        if (s == Symbol::RockAwash) {
            // 0.7 along both axes makes a diagonal arm 0.99 r long, about the length of the
            // upright ones.
            const double d = r * 0.7;
            p.drawLine(QPointF(x - d, y - d), QPointF(x + d, y + d));
            p.drawLine(QPointF(x - d, y + d), QPointF(x + d, y - d));
        }
        break;
    }
    case Symbol::Wreck: {
        const double r = u * 0.5;
        p.setPen(pen(table, Token::CHBLK, std::max(1.2, lw)));
        p.drawLine(QPointF(x - r, y), QPointF(x + r, y));
        p.drawLine(QPointF(x, y - r * 0.5), QPointF(x, y + r * 0.5));
        p.drawLine(QPointF(x - r * 0.4, y - r * 0.35), QPointF(x - r * 0.4, y + r * 0.35));
        p.drawLine(QPointF(x + r * 0.4, y - r * 0.35), QPointF(x + r * 0.4, y + r * 0.35));
        break;
    }
    case Symbol::WreckHull: {
        const double r = u * 0.5;
        p.setPen(pen(table, Token::CHBLK, lw));
        p.setBrush(col(table, Token::CHBLK));
        p.drawPolygon(QPolygonF({QPointF(x - r, y - r * 0.2), QPointF(x + r, y - r * 0.2),
                                 QPointF(x + r * 0.6, y + r * 0.3), QPointF(x - r * 0.6, y + r * 0.3)}));
        p.setBrush(Qt::NoBrush);
        break;
    }
    case Symbol::Obstruction: {
        QPen dp = pen(table, Token::CHBLK, std::max(1.0, lw), LineStyle::Dot);
        p.setPen(dp);
        // Drawn with the painter's current brush, so the ring stays open just as long as the
        // caller's brush is Qt::NoBrush.
        p.drawEllipse(at, u * 0.5, u * 0.5);
        break;
    }
    case Symbol::LightFlare: {
        // A tear drop from the light, pointing along `angle`.
        p.save();
        // Moving first and turning second makes the light the origin and the pivot. The drop is
        // built upwards along negative y, so angle 0 points up and 90 points right.
        p.translate(at);
        p.rotate(angle);
        QPainterPath path;
        const double r = u * 0.17;
        path.moveTo(0, 0);
        path.cubicTo(QPointF(-r * 1.6, -u * 0.45), QPointF(-r, -u), QPointF(0, -u));
        path.cubicTo(QPointF(r, -u), QPointF(r * 1.6, -u * 0.45), QPointF(0, 0));
        // The painter's brush carries the light's colour in, as paintSymbolDirect sets it; with no
        // brush set the flare takes LITYW.
        p.fillPath(path,
                   p.brush().color().isValid() && p.brush().style() != Qt::NoBrush ? p.brush().color()
                                                                                   : col(table, Token::LITYW));
        p.strokePath(path, pen(table, Token::CHBLK, 1));
        p.restore();
        break;
    }
    case Symbol::Anchor: {
        p.setPen(pen(table, Token::CHMGF, std::max(1.2, lw * 1.2)));
        const double r = u * 0.45;
        p.drawLine(QPointF(x, y - r), QPointF(x, y + r));
        p.drawLine(QPointF(x - r * 0.45, y - r * 0.55), QPointF(x + r * 0.45, y - r * 0.55));
        // Qt arcs count in sixteenths of a degree, counter-clockwise from 3 o'clock. From 180 over
        // 180 degrees is therefore the lower half of the ellipse, the anchor's arms.
        p.drawArc(QRectF(x - r * 0.8, y - r * 0.2, r * 1.6, r * 1.2), 180 * 16, 180 * 16);
        p.drawEllipse(QPointF(x, y - r - r * 0.15), r * 0.15, r * 0.15);
        break;
    }
    case Symbol::Landmark:
        p.setPen(pen(table, Token::LANDF, std::max(1.2, lw)));
        p.drawEllipse(at, u * 0.35, u * 0.35);
        p.setBrush(col(table, Token::LANDF));
        p.drawEllipse(at, u * 0.08, u * 0.08);
        p.setBrush(Qt::NoBrush);
        break;
    case Symbol::Pile:
    case Symbol::Dot:
        p.setPen(Qt::NoPen);
        p.setBrush(col(table, Token::CHBLK));
        p.drawEllipse(at, std::max(1.0, u * 0.5), std::max(1.0, u * 0.5));
        p.setBrush(Qt::NoBrush);
        break;
    case Symbol::Mooring:
        p.setPen(pen(table, Token::CHBLK, 1));
        p.setBrush(col(table, Token::CHBRN));
        p.drawRect(QRectF(x - u * 0.5, y - u * 0.5, u, u));
        p.setBrush(Qt::NoBrush);
        break;
    case Symbol::Tank:
        p.setPen(pen(table, Token::CHBLK, 1));
        p.drawEllipse(at, u * 0.5, u * 0.5);
        break;
    case Symbol::Building:
        p.setPen(pen(table, Token::CHBLK, 1));
        p.setBrush(col(table, Token::CHBRN));
        p.drawRect(QRectF(x - u * 0.4, y - u * 0.4, u * 0.8, u * 0.8));
        p.setBrush(Qt::NoBrush);
        break;
    case Symbol::Hulk:
        p.setPen(pen(table, Token::CHBLK, 1));
        p.setBrush(col(table, Token::CHBRN));
        p.drawPolygon(QPolygonF({QPointF(x - u * 0.5, y - u * 0.2), QPointF(x + u * 0.5, y - u * 0.2),
                                 QPointF(x + u * 0.3, y + u * 0.2), QPointF(x - u * 0.3, y + u * 0.2)}));
        p.setBrush(Qt::NoBrush);
        break;
    case Symbol::Daymark: {
        QPainterPath path;
        path.addRect(QRectF(x - u * 0.3, y - u * 0.9, u * 0.6, u * 0.6));
        bandedShape(p, path, bands, table, lw);
        p.setPen(pen(table, Token::CHBLK, lw));
        p.drawLine(QPointF(x, y), QPointF(x, y - u * 0.3));
        break;
    }
    case Symbol::FogSignal:
        p.setPen(pen(table, Token::CHMGD, std::max(1.0, lw)));
        for (int i = 1; i <= 3; ++i) {
            const double r = u * 0.2 * i;
            // Arcs from 20 to 70 degrees, thus opening to the upper right, at radii of 0.2, 0.4
            // and 0.6 of the size.
            p.drawArc(QRectF(x - r, y - r, 2 * r, 2 * r), 20 * 16, 50 * 16);
        }
        break;
    case Symbol::RadioStation:
        p.setPen(pen(table, Token::CHMGD, std::max(1.0, lw)));
        p.drawEllipse(at, u * 0.45, u * 0.45);
        p.drawEllipse(at, u * 0.1, u * 0.1);
        break;
    case Symbol::MagVar:
    case Symbol::Turbulence:
        p.setPen(pen(table, Token::CHGRD, 1));
        // An upper half circle on the left and a lower one on the right meet at `at` and form one
        // wave.
        p.drawArc(QRectF(x - u * 0.5, y - u * 0.25, u * 0.5, u * 0.5), 0, 180 * 16);
        p.drawArc(QRectF(x, y - u * 0.25, u * 0.5, u * 0.5), 180 * 16, 180 * 16);
        break;
    case Symbol::Arrow: {
        p.save();
        p.translate(at);
        p.rotate(angle);
        QPainterPath path;
        const double h = u * 0.5, w = u * 0.12;
        // The arrow is built pointing up and centred on the origin, so the turn is about its
        // middle and its full length is `size`.
        path.addPolygon(QPolygonF({QPointF(-w, h), QPointF(w, h), QPointF(w, -h * 0.4), QPointF(w * 2.5, -h * 0.4),
                                   QPointF(0, -h), QPointF(-w * 2.5, -h * 0.4), QPointF(-w, -h * 0.4)}));
        path.closeSubpath();
        p.fillPath(path, p.brush().style() != Qt::NoBrush ? p.brush().color() : col(table, Token::TRFCF));
        p.strokePath(path, pen(table, Token::TRFCD, 1));
        p.restore();
        break;
    }
    case Symbol::Unknown:
        p.setPen(pen(table, Token::CHMGD, 1));
        // The size is cut to whole pixels (7.9 gives 7), and font() then holds it within 4..63.
        p.setFont(font(int(u)));
        p.drawText(QRectF(x - u, y - u, 2 * u, 2 * u), Qt::AlignCenter, QStringLiteral("?"));
        break;
    case Symbol::Caution: {
        // A magenta "!" in a circle.
        const double r = u * 0.5;
        p.setPen(pen(table, Token::CHMGD, std::max(1.2, lw * 1.2)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(at, r, r);
        // With r 10 the stroke runs from 6.2 above the centre to 1.8 below it, and the dot covers
        // 3.7 to 5.9 below, which keeps the two apart.
        p.drawLine(QPointF(x, y - r * 0.62), QPointF(x, y + r * 0.18));
        p.setBrush(col(table, Token::CHMGD));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(x, y + r * 0.48), r * 0.11, r * 0.11);
        p.setBrush(Qt::NoBrush);
        break;
    }
    case Symbol::Platform:
        p.setPen(pen(table, Token::CHBLK, std::max(1.0, lw)));
        p.setBrush(col(table, Token::CHBRN));
        p.drawRect(QRectF(x - u * 0.4, y - u * 0.4, u * 0.8, u * 0.8));
        p.setBrush(col(table, Token::CHBLK));
        p.drawEllipse(at, u * 0.08, u * 0.08);
        p.setBrush(Qt::NoBrush);
        break;
    case Symbol::Racon:
        p.setPen(pen(table, Token::CHMGF, std::max(1.2, lw * 1.5)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(at, u * 0.5, u * 0.5);
        break;
    case Symbol::FishingFacility:
        p.setPen(pen(table, Token::CHGRD, std::max(1.0, lw)));
        p.drawLine(QPointF(x - u * 0.45, y), QPointF(x + u * 0.45, y));
        for (double dx : {-0.3, 0.0, 0.3})
            p.drawLine(QPointF(x + dx * u, y - u * 0.3), QPointF(x + dx * u, y + u * 0.3));
        break;
    case Symbol::Kelp:
        p.setPen(pen(table, Token::CHGRD, std::max(1.0, lw)));
        for (double dx : {-0.25, 0.25}) {
            QPainterPath path;
            path.moveTo(x + dx * u, y + u * 0.4);
            path.cubicTo(QPointF(x + dx * u - u * 0.2, y + u * 0.1), QPointF(x + dx * u + u * 0.2, y - u * 0.1),
                         QPointF(x + dx * u, y - u * 0.4));
            // drawPath also fills with the current brush, so the strand stays a bare curve as long
            // as the brush is Qt::NoBrush.
            p.drawPath(path);
        }
        break;
    case Symbol::Airport: {
        p.setPen(pen(table, Token::CHBLK, std::max(1.0, lw)));
        p.drawEllipse(at, u * 0.5, u * 0.5);
        p.drawLine(QPointF(x - u * 0.4, y), QPointF(x + u * 0.4, y));
        p.drawLine(QPointF(x, y - u * 0.35), QPointF(x, y + u * 0.35));
        break;
    }
    case Symbol::Station:
        p.setPen(pen(table, Token::CHMGD, std::max(1.0, lw)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(at, u * 0.45, u * 0.45);
        p.setFont(font(int(u * 0.5)));
        p.drawText(QRectF(x - u * 0.45, y - u * 0.45, u * 0.9, u * 0.9), Qt::AlignCenter, QStringLiteral("S"));
        break;
    case Symbol::EntryRestricted: {
        // A magenta circle with a bar: entry prohibited or restricted.
        const double r = u * 0.5;
        p.setPen(pen(table, Token::CHMGD, std::max(1.2, lw * 1.2)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(at, r, r);
        p.drawLine(QPointF(x - r * 0.6, y), QPointF(x + r * 0.6, y));
        break;
    }
    case Symbol::Generic:
        p.setPen(pen(table, Token::CHBLK, 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(at, std::max(1.5, u * 0.3), std::max(1.5, u * 0.3));
        break;
    case Symbol::None: break;
    }
}

namespace {

QPainterPath areaPath(const PixelGeometry& g)
{
    QPainterPath path;
    // All rings go into one path under the even-odd rule, so a ring inside another cuts a hole.
    // Filled one by one, the inner ring would be painted over as well.
    path.setFillRule(Qt::OddEvenFill);
    for (std::size_t i = 0; i < g.parts.size(); ++i) {
        const std::size_t b = g.parts[i], e = g.partEnd(i);
        // Fewer than three points enclose nothing. The difference is unsigned, so part starts must
        // not fall from one part to the next.
        if (e - b < 3) continue;
        path.addPolygon(
            QPolygonF(QList<QPointF>(g.points.begin() + std::ptrdiff_t(b), g.points.begin() + std::ptrdiff_t(e))));
        path.closeSubpath();
    }
    return path;
}

// Point symbols are drawn once per look (symbol, size, angle, colours) into
// a small picture of their own, smoothed, and then copied where they stand:
// a copy costs a fraction of drawing the paths again.  One cache per
// drawing thread, emptied when it grows large.
struct SymbolKey {
    Symbol symbol;
    Token colour;
    // Sizes that round to the same quarter pixel share a picture: 10.0 and 10.1 both give 40.
    std::int32_t size4;  // quarter pixels
    std::int32_t angle;  // degrees
    std::uint32_t bands;
    // Stands in for the whole palette, so that pictures painted under one colour table are not
    // reused under another.
    std::uint64_t palette;
    bool operator==(const SymbolKey&) const = default;
};
struct SymbolKeyHash {
    std::size_t operator()(const SymbolKey& k) const
    {
        // Mixes the same fields that equality compares, so equal keys hash alike. The signed
        // fields pass through 32 bits first, which keeps a negative angle from spreading its sign
        // over the upper half.
        std::uint64_t h = k.palette;
        for (std::uint64_t v : {std::uint64_t(k.symbol), std::uint64_t(k.colour), std::uint64_t(std::uint32_t(k.size4)),
                                std::uint64_t(std::uint32_t(k.angle)), std::uint64_t(k.bands)})
            h = (h ^ v) * 1099511628211ull;
        return std::size_t(h);
    }
};

std::uint64_t paletteHash(const TokenPalette& table)
{
    // One drawing paints hundreds of symbols with one palette: the hash of
    // the last palette seen on this thread is kept with a copy of it.
    thread_local TokenPalette last{};
    thread_local std::uint64_t lastHash = 0;
    // Keeps the blank starting palette from counting as seen: without it, a table with those same
    // bytes would be given the hash 0 before one had been worked out.
    thread_local bool known = false;
    // Compared as bytes: the same bytes are the same colours (different
    // bytes, say in padding, only make the hash again).
    if (known && std::memcmp(last.data(), table.data(), sizeof(QColor) * table.size()) == 0) return lastHash;
    std::uint64_t h = 1469598103934665603ull;
    for (const QColor& c : table) h = (h ^ c.rgba()) * 1099511628211ull;
    last = table;
    lastHash = h;
    known = true;
    return h;
}

void paintSymbolDirect(QPainter& p, const DrawItem& it, QPointF at, const TokenPalette& table)
{
    // The item's colour reaches paintSymbol through the painter's brush, since its arguments have
    // no place for it. The brush is cleared afterwards so that later outlines are not filled.
    if (it.symbol == Symbol::LightFlare || it.symbol == Symbol::Arrow || it.symbol == Symbol::Dot) {
        p.setBrush(col(table, it.colour));
        paintSymbol(p, it.symbol, at, it.size, it.angle, it.colourBands, table);
        p.setBrush(Qt::NoBrush);
    } else {
        paintSymbol(p, it.symbol, at, it.size, it.angle, it.colourBands, table);
    }
}

// A symbol's small picture cut to the box of its pixels that are not wholly
// transparent, and where that box stands in the whole picture: copying a
// wholly transparent pixel leaves the chart's pixel as it was, so the copy
// of the box alone gives the very pixels of the whole picture's, in a
// fraction of the work (most of a symbol's square is its margin).
struct KeptSymbol {
    QImage image;  // null: nothing to copy
    QPoint at;
};

KeptSymbol keptSymbol(const QImage& img)
{
    // The box starts inside out, so the first pixel found sets all four sides. If none is found x1
    // stays -1, which the test after the loop takes as an empty picture.
    int x0 = img.width(), x1 = -1, y0 = img.height(), y1 = -1;
    for (int y = 0; y < img.height(); ++y) {
        // Reads whole 32-bit pixels, so the image must have a 32-bit format. In the premultiplied
        // one a fully transparent pixel has zero colour too, so a word other than 0 means
        // something is visible.
        const auto* row = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (row[x] != 0) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = y;
    }
    if (x1 < 0) return {};
    // A QRect made from two points includes both: (2, 3) to (5, 7) is 4 wide and 5 high.
    const QRect box(QPoint(x0, y0), QPoint(x1, y1));
    return {img.copy(box), box.topLeft()};
}

void blitSymbol(QPainter& p, const DrawItem& it, const TokenPalette& table, SpanFiller* spans)
{
    // Large symbols, and painters that turn or scale, draw directly.
    if (!(it.size > 0) || it.size > 120 || !p.transform().isIdentity() || !std::isfinite(it.at.x()) ||
        !std::isfinite(it.at.y()) || std::abs(it.at.x()) > 1e6 || std::abs(it.at.y()) > 1e6) {
        // Sizes that are not above zero, NaN among them, also come here, as do anchors that are
        // not finite or lie beyond a million pixels, which keeps the integer conversions below
        // within range.
        paintSymbolDirect(p, it, it.at, table);
        return;
    }
    thread_local std::unordered_map<SymbolKey, KeptSymbol, SymbolKeyHash> cache;
    // The angle is taken modulo 360, so 370 shares the entry of 10. The sign is kept: -10 and 350
    // look the same but get an entry each.
    const SymbolKey key{it.symbol,
                        it.colour,
                        static_cast<std::int32_t>(std::lround(it.size * 4)),
                        static_cast<std::int32_t>(std::lround(std::fmod(double(it.angle), 360.0))),
                        it.colourBands,
                        paletteHash(table)};
    // Half the side of the square picture, with room for the parts that reach beyond the nominal
    // size: size 10 gives 16 + 3 = 19, a picture of 38 by 38.
    const int half = static_cast<int>(std::ceil(it.size * 1.6)) + 3;
    auto found = cache.find(key);
    if (found == cache.end()) {
        if (cache.size() > 1024) cache.clear();
        QImage img(2 * half, 2 * half, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing, true);
        paintSymbolDirect(ip, it, QPointF(half, half), table);
        // Painting has to be finished before keptSymbol reads the pixels.
        ip.end();
        found = cache.emplace(key, keptSymbol(img)).first;
    }
    const KeptSymbol& kept = found->second;
    if (kept.image.isNull()) return;
    // The anchor is rounded to a whole pixel so that the copy needs no resampling. Half the square
    // is then taken off and the cut margin added: anchor (100.4, 50), half 19 and a box at (12, 5)
    // give (93, 36).
    const QPoint to(int(std::round(it.at.x())) - half + kept.at.x(), int(std::round(it.at.y())) - half + kept.at.y());
    if (!spans || !spans->blend(p, kept.image, to)) p.drawImage(QPointF(to), kept.image);
}

}  // namespace

void makeItemRuns(const DrawItem& it, QSize picture, EdgeRuns& out)
{
    // An item without geometry leaves `out` untouched. For lines, the copies and dashes come from
    // the same helpers paintItem uses, so the runs match what it paints; change them together.
    if (!it.geometry) return;
    if (it.kind == DrawItem::Kind::Line)
        SpanFiller::makeLineRuns(*it.geometry, out, lineCopies(it), dashesOf(it.style), LineEnds::Square, picture);
    else
        SpanFiller::makeRuns(*it.geometry, picture.height(), out);
}

void paintItem(QPainter& p, const DrawItem& it, const TokenPalette& table, SpanFiller* spans)
{
    switch (it.kind) {
    case DrawItem::Kind::Fill: {
        // Fills, lines and patterns use the geometry without a check, so it must be set for these
        // kinds.
        const PixelGeometry& g = *it.geometry;
        if (spans && spans->fill(p, g, col(table, it.colour))) break;
        // A single ring goes straight from its points to the painter, without building a path. All
        // points are drawn, so the one part must start at 0.
        if (g.parts.size() == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(col(table, it.colour));
            p.drawPolygon(g.points.data(), int(g.points.size()), Qt::OddEvenFill);
            p.setBrush(Qt::NoBrush);
        } else {
            p.fillPath(areaPath(g), col(table, it.colour));
        }
        break;
    }
    case DrawItem::Kind::Line: {
        // Lines are one-pixel cosmetic pens (dashes running on along each
        // part); wider lines their copies at pixel offsets.  The span
        // filler writes them where it can, the painter draws the rest.
        const PixelGeometry& g = *it.geometry;
        const int copies = lineCopies(it);
        if (spans && spans->line(p, g, col(table, it.colour), copies, dashesOf(it.style))) break;
        // (The painter's pen is set only where the painter draws: setting
        // it cost as much as many a short line the filler writes.)
        QPen pn(col(table, it.colour));
        pn.setCosmetic(true);
        // A cosmetic pen of width 0 is one pixel wide whatever the painter's transform.
        pn.setWidth(0);
        setDashes(pn, it.style);
        p.setPen(pn);
        p.setBrush(Qt::NoBrush);
        // Takes the points as an argument so that the same part can be drawn from the original
        // points or from the shifted ones, which share their indices. A part with fewer than two
        // points draws nothing.
        const auto drawPart = [&](const QPointF* points, std::size_t i) {
            const std::size_t b = g.parts[i], e = g.partEnd(i);
            if (e - b >= 2) p.drawPolyline(points + b, int(e - b));
        };
        // The parts of a solid wide line away from the clip's edges are
        // stamped from one drawing of their one-pixel line; the painter
        // draws the others' copies.
        thread_local std::vector<std::size_t> parts;
        if (!(copies > 1 && it.style == LineStyle::Solid &&
              stampWideLine(p, g, col(table, it.colour), copies, parts))) {
            // No stamping took place, so every part is left to the painter. Otherwise `parts`
            // holds just those that stampWideLine left over.
            parts.resize(g.parts.size());
            for (std::size_t i = 0; i < parts.size(); ++i) parts[i] = i;
        }
        if (parts.empty()) break;
        // Copy 0 is the line where it lies; the loops below start at copy 1 for the shifted ones.
        for (std::size_t i : parts) drawPart(g.points.data(), i);
        if (copies == 1) break;
        if (p.transform().isIdentity()) {
            // The copies from shifted points: the same sums the painter's
            // translation would make, without changing its state per copy.
            thread_local std::vector<QPointF> shifted;
            // Sized for all points so that part indices still fit. Points of parts not listed keep
            // old values, which is harmless because those parts are not drawn.
            shifted.resize(g.points.size());
            for (int c = 1; c < copies; ++c) {
                const QPointF d(kWideLineShift[c][0], kWideLineShift[c][1]);
                for (std::size_t i : parts) {
                    const std::size_t b = g.parts[i], e = g.partEnd(i);
                    for (std::size_t k = b; k < e; ++k) shifted[k] = g.points[k] + d;
                    drawPart(shifted.data(), i);
                }
            }
        } else {
            const QTransform base = p.transform();
            for (int c = 1; c < copies; ++c) {
                // Each copy starts again from `base`, so the shifts do not add up, and the painter
                // gets its own transform back after the last one.
                p.setTransform(QTransform(base).translate(kWideLineShift[c][0], kWideLineShift[c][1]));
                for (std::size_t i : parts) drawPart(g.points.data(), i);
            }
            p.setTransform(base);
        }
        break;
    }
    case DrawItem::Kind::Symbol: blitSymbol(p, it, table, spans); break;
    case DrawItem::Kind::Ring:
        p.setPen(pen(table, it.colour, 1, LineStyle::Dot));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(it.at, it.size, it.size);
        break;
    case DrawItem::Kind::Text: {
        // Clamped as font() clamps, so the size in drawTextAt's key is that of the font set on the
        // painter.
        const int size = std::clamp(int(std::lround(it.size)), 4, 63);
        p.setFont(font(size));
        p.setPen(col(table, it.colour));
        drawTextAt(p, size, it.at, it.text);
        break;
    }
    case DrawItem::Kind::Sounding: {
        const int big = int(std::lround(it.size));
        const int small = std::max(4, int(std::lround(it.size * 0.75)));
        const QFont& fb = font(big);
        const QFont& fs = font(small);
        // Widths are estimated at 0.62 of the size per character, not measured. Size 16 with "12"
        // and "5" gives wb 19.84 and ws 7.44, so the figures start 13.64 left of the anchor.
        // itemPaintReach repeats these sums and must change with them.
        const double wb = big * 0.62 * it.text.size();
        const double ws = it.subText.isEmpty() ? 0 : small * 0.62 * it.subText.size();
        const double x0 = it.at.x() - (wb + ws) / 2;
        const double base = it.at.y() + big * 0.36;
        p.setPen(col(table, it.colour));
        p.setFont(fb);
        drawTextAt(p, std::clamp(big, 4, 63), QPointF(x0, base), it.text);
        if (!it.subText.isEmpty()) {
            p.setFont(fs);
            drawTextAt(p, std::clamp(small, 4, 63), QPointF(x0 + wb, base + small * 0.3), it.subText);
        }
        if (it.underline) p.drawLine(QPointF(x0, base + 2), QPointF(x0 + wb + ws, base + 2));
        break;
    }
    case DrawItem::Kind::Pattern: {
        // Vertical lines every 5 mm (the item's size) over the area.
        const PixelGeometry& g = *it.geometry;
        const QPainterPath path = areaPath(g);
        const QRectF box = path.boundingRect().intersected(QRectF(p.window()));
        // The size is the step of the loop below: zero would never end it, and steps under 2
        // pixels would leave hardly a gap between lines.
        if (box.isEmpty() || it.size < 2) break;
        p.save();
        p.setClipPath(path, Qt::IntersectClip);
        QPen pn(col(table, it.colour));
        pn.setCosmetic(true);
        pn.setWidth(0);
        p.setPen(pn);
        const double step = it.size;
        // Starts at a multiple of the step, not at the box's edge, so areas with the same step
        // share their columns. With the left edge at 47 and a step of 19 it starts at 38, which
        // the clip hides, and then draws 57.
        for (double x = std::floor(box.left() / step) * step; x <= box.right(); x += step)
            p.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
        p.restore();
        break;
    }
    case DrawItem::Kind::Sector: {
        // Arc in the light's colour, with a black edge, and dashed legs.
        const double r = it.size;
        const QRectF box(it.at.x() - r, it.at.y() - r, 2 * r, 2 * r);
        // Qt angles: counter-clockwise from 3 o'clock; bearings: clockwise from up.
        const int start = int(std::lround((90.0 - it.a1) * 16));
        // Negative because Qt's positive spans run counter-clockwise. Bearings 45 to 90 give a
        // start of 720 and a span of -720. a2 must not be below a1, so a sector across north has
        // to come as, say, 350 to 370.
        const int span = -int(std::lround((it.a2 - it.a1) * 16));
        const SectorArc band{it.at, r, it.a1, it.a2, col(table, Token::CHBLK), 5, col(table, it.colour), 3};
        if (!paintSectorArc(p, band)) {
            // Black 5 wide first, then the colour 3 wide over its middle, which leaves a black
            // edge of one pixel on both sides.
            p.setPen(pen(table, Token::CHBLK, 5));
            p.drawArc(box, start, span);
            p.setPen(pen(table, it.colour, 3));
            p.drawArc(box, start, span);
        }
        // A full circle has no legs; the tenth of a degree allows for rounding in the float
        // bearings.
        if (it.a2 - it.a1 < 359.9) {
            // The legs are dashed chart lines, drawn aliased as the others
            // are (exact colour), each dashed from the light out and ending
            // flat at its end; a leg of no length is not drawn.  A band
            // passes over a leg that stays out of its rows.  The span
            // filler writes them; where it cannot, the painter draws each
            // on its own (in one call it would run the dashes on from the
            // first leg into the second).
            thread_local PixelGeometry legs;
            legs.points.clear();
            legs.parts.clear();
            for (int i = 0; i < 2 && it.width > 0; ++i) {
                const double rad = double(i == 0 ? it.a1 : it.a2) * M_PI / 180.0;
                // For a sector `width` is the length of the legs. Sine goes to x and minus cosine
                // to y because bearings run clockwise from up and y grows downwards: bearing 90
                // and length 50 from (100, 100) end at (150, 100).
                const QPointF end(it.at.x() + it.width * std::sin(rad), it.at.y() - it.width * std::cos(rad));
                if (spans &&
                    (std::max(it.at.y(), end.y()) + 3 < spans->rowTop() ||
                     std::min(it.at.y(), end.y()) - 3 >= spans->rowBottom()))
                    continue;
                // The part's start is noted before its points go in. Each leg adds two points,
                // which the painter's loop below relies on when it steps by 2.
                legs.parts.push_back(std::uint32_t(legs.points.size()));
                legs.points.push_back(it.at);
                legs.points.push_back(end);
            }
            if (legs.parts.empty() ||
                (spans &&
                 spans->line(p, legs, col(table, Token::CHBLK), 1, dashesOf(LineStyle::Dash), LineEnds::Flat,
                             /*aliased=*/true)))
                break;
            const bool smooth = p.testRenderHint(QPainter::Antialiasing);
            if (smooth) p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(pen(table, Token::CHBLK, 1, LineStyle::Dash));
            for (std::size_t k = 0; k < legs.points.size(); k += 2) p.drawLine(legs.points[k], legs.points[k + 1]);
            // Smoothing is switched back on for the items painted after this one.
            if (smooth) p.setRenderHint(QPainter::Antialiasing, true);
        }
        break;
    }
    }
}

namespace {

// How far a fill, line or pattern paints beyond its geometry's bounds, at
// most.
double geometryMargin(const DrawItem& it) { return 4.0 + std::max(0.0, double(it.width)); }

// How far a symbol, ring or sector paints around its anchor, at most: a
// symbol its picture (see blitSymbol; large ones drawn directly stay within
// twice their size).
double anchorReach(const DrawItem& it)
{
    switch (it.kind) {
    case DrawItem::Kind::Symbol:
        // The limit of 120 and the factor 1.6 repeat those in blitSymbol. Size 10 gives 21, two
        // more than the half side of 19 there, which covers the rounding of the anchor. A change
        // there must be made here too, or a band could pass over a symbol that reaches it.
        return it.size > 120 ? 2.0 * double(it.size) + 8 : std::ceil(double(it.size) * 1.6) + 5;
    case DrawItem::Kind::Ring: return double(it.size) + 4;
    // The legs may be longer than the arc's radius, so the longer of the two counts: radius 40
    // with legs of 75 gives 83.
    case DrawItem::Kind::Sector: return std::max(double(it.size), double(it.width)) + 8;
    default: return 0;
    }
}

}  // namespace

RowReach itemRowReach(const DrawItem& it)
{
    // Rows [lo, hi] the item's painting stays within, with room to spare.
    double lo = 0, hi = 0;
    switch (it.kind) {
    case DrawItem::Kind::Fill:
    case DrawItem::Kind::Line:
    case DrawItem::Kind::Pattern: {
        if (!it.geometry || it.geometry->points.empty()) return {RowReach::Kind::None};
        // A stale box (the geometry's points moved since) is never taken.
        const QRectF b = it.geometry->bounds;
        const QPointF& first = it.geometry->points.front();
        // Tests just the first point, as a cheap sign that points and box belong together: a box
        // over rows 10 to 40 with a first point at 55 gives Any. Written as a negation so that NaN
        // ends here too. Code that moves points must still update the bounds.
        if (!(first.y() >= b.top() && first.y() <= b.bottom())) return {RowReach::Kind::Any};
        lo = b.top() - geometryMargin(it);
        hi = b.bottom() + geometryMargin(it);
        break;
    }
    case DrawItem::Kind::Symbol:
    case DrawItem::Kind::Ring:
    case DrawItem::Kind::Sector:
        lo = it.at.y() - anchorReach(it);
        hi = it.at.y() + anchorReach(it);
        break;
    case DrawItem::Kind::Text:
    case DrawItem::Kind::Sounding:
        // Three text sizes and 8 pixels either way, without measuring the glyphs: size 12 gives 44
        // rows above and below the anchor.
        lo = it.at.y() - 3.0 * double(it.size) - 8;
        hi = it.at.y() + 3.0 * double(it.size) + 8;
        break;
    }
    // Not finite: no telling.
    if (!(lo <= hi)) return {RowReach::Kind::Any};
    return {RowReach::Kind::Rows, lo, hi};
}

std::optional<QRectF> itemPaintReach(const DrawItem& it)
{
    // The rows as the bands take them; across, each kind as it paints.
    const RowReach rows = itemRowReach(it);
    // An empty rectangle means nothing is painted, while nullopt means it might be anywhere;
    // callers must not mix up the two.
    if (rows.kind == RowReach::Kind::None) return QRectF();
    if (rows.kind == RowReach::Kind::Any) return std::nullopt;
    double left = 0, right = 0;
    switch (it.kind) {
    case DrawItem::Kind::Fill:
    case DrawItem::Kind::Line:
    case DrawItem::Kind::Pattern: {
        // Items without geometry have already left with None above, so the pointer is set here.
        const QRectF b = it.geometry->bounds;
        left = b.left() - geometryMargin(it);
        right = b.right() + geometryMargin(it);
        break;
    }
    case DrawItem::Kind::Symbol:
    case DrawItem::Kind::Ring:
    case DrawItem::Kind::Sector:
        left = it.at.x() - anchorReach(it);
        right = it.at.x() + anchorReach(it);
        break;
    case DrawItem::Kind::Text:
        // (As paintItem draws it.)
        if (it.text.isEmpty()) return QRectF();
        // textReach measures from the baseline's start, which for a text is the anchor itself.
        return textReach(int(std::lround(it.size)), it.text).translated(it.at);
    case DrawItem::Kind::Sounding: {
        // (As paintItem draws it: the digits from x0 on, the decimal after
        // them, the underline.)
        const int big = int(std::lround(it.size));
        const int small = std::max(4, int(std::lround(it.size * 0.75)));
        const double wb = big * 0.62 * it.text.size();
        const double ws = it.subText.isEmpty() ? 0 : small * 0.62 * it.subText.size();
        const double x0 = it.at.x() - (wb + ws) / 2;
        const double base = it.at.y() + big * 0.36;
        // Begins with the strip around the underline at base + 2, whether or not the item has one,
        // so the box is not empty even without digits.
        QRectF box = QRectF(x0 - 2, base, wb + ws + 4, 4);
        if (!it.text.isEmpty()) box |= textReach(big, it.text).translated(x0, base);
        if (!it.subText.isEmpty()) box |= textReach(small, it.subText).translated(x0 + wb, base + small * 0.3);
        return box;
    }
    }
    // NaN fails this comparison, so positions that are not numbers give "no telling" too.
    if (!(left <= right)) return std::nullopt;
    return QRectF(QPointF(left, rows.lo), QPointF(right, rows.hi));
}

namespace {

bool segmentMeetsRect(QPointF a, QPointF b, const QRectF& r)
{
    if (r.contains(a) || r.contains(b)) return true;
    // Liang-Barsky clip.
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    // One entry for each side in the order left, right, top, bottom: pv is the movement towards
    // that side, qv the distance of `a` inside it, negative when `a` lies beyond.
    const double pv[4] = {-dx, dx, -dy, dy};
    const double qv[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (pv[i] == 0) {
            // The segment runs parallel to this side, so it is out altogether if it starts beyond
            // it. This branch also avoids a division by zero.
            if (qv[i] < 0) return false;
        } else {
            // Crossings inwards raise t0, crossings outwards lower t1, and the segment misses once
            // they pass each other. From (-5, 5) to (15, 5) against a square of 0 to 10 gives t0
            // 0.25 and t1 0.75: it meets.
            const double t = qv[i] / pv[i];
            if (pv[i] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
            if (t0 > t1) return false;
        }
    }
    return true;
}

bool insideRings(const PixelGeometry& g, QPointF pt)
{
    bool in = false;
    for (std::size_t i = 0; i < g.parts.size(); ++i) {
        const std::size_t b = g.parts[i], e = g.partEnd(i);
        // `j` trails `k` and starts at the last vertex, so the closing side is tested even when
        // the ring does not repeat its first point.
        for (std::size_t k = b, j = e - 1; k < e; j = k++) {
            const QPointF& pi = g.points[k];
            const QPointF& pj = g.points[j];
            // Flips once per side crossed to the right of the point. The strict test on both ends
            // counts a vertex at the point's own height once for the two sides that meet there,
            // and rejects level sides, so the division is never by zero.
            if ((pi.y() > pt.y()) != (pj.y() > pt.y()) &&
                pt.x() < (pj.x() - pi.x()) * (pt.y() - pi.y()) / (pj.y() - pi.y()) + pi.x())
                in = !in;
        }
    }
    return in;
}

}  // namespace

bool itemMeets(const DrawItem& it, const QRectF& rect)
{
    // intersects() is false for a footprint without width or height, so its corner is tested as
    // well; otherwise such an item could not be picked.
    if (!it.footprint.intersects(rect) && !rect.contains(it.footprint.topLeft())) return false;
    switch (it.kind) {
    case DrawItem::Kind::Fill:
        // The centre stands for the whole rectangle; if it lies outside, the fall through to the
        // line test still finds a border that runs through the rectangle.
        if (insideRings(*it.geometry, rect.center())) return true;
        [[fallthrough]];
    case DrawItem::Kind::Line: {
        const PixelGeometry& g = *it.geometry;
        // The rectangle is grown by half the line's width instead of widening the line: a width of
        // 3 adds 1.5 pixels on each side.
        const QRectF grown = rect.adjusted(-it.width / 2, -it.width / 2, it.width / 2, it.width / 2);
        for (std::size_t i = 0; i < g.parts.size(); ++i) {
            const std::size_t b = g.parts[i], e = g.partEnd(i);
            for (std::size_t k = b + 1; k < e; ++k)
                if (segmentMeetsRect(g.points[k - 1], g.points[k], grown)) return true;
        }
        return false;
    }
    // For the other kinds the footprint test above is the whole answer.
    default: return true;
    }
}

}  // namespace chartengine
