// Painting of display-list items: wide lines drawn from shifted copies of
// their points (lines just beyond the picture's edges, which reach into it,
// and lines inside it under clip rectangles and regions included) and texts
// shaped once and kept give the very pixels of the plain painter calls (the
// painter's translation per copy, drawText), on first use and when the kept
// shapes are reused.
#include "chartengine/portrayal/draw_items.h"
#include "chartengine/portrayal/line_raster.h"
#include "chartengine/portrayal/sector_arc.h"
#include "chartengine/portrayal/span_fill.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <random>

using namespace chartengine;

namespace {

class ItemPainter : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "item_painter_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    }
    static void spanFillsOfShortSpansAndFarEdges();
    static QImage blank()
    {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }
};

// Two polylines with fractional vertices, crossing and leaving the picture.
PixelGeometryPtr zigzag()
{
    auto g = std::make_shared<PixelGeometry>();
    for (int i = 0; i < 40; ++i) g->points.emplace_back(-20 + i * 11.37, 40 + 90 * std::sin(i * 0.7) + 0.31 * i);
    g->parts.push_back(0);
    g->parts.push_back(static_cast<std::uint32_t>(g->points.size()));
    for (int i = 0; i < 25; ++i) g->points.emplace_back(380.25 - i * 17.1, 290.5 - i * 9.77);
    g->updateBounds();
    return g;
}

// Lines lying just beyond each edge of the 400 x 300 picture: their shifted
// copies reach its outermost rows and columns.
PixelGeometryPtr justOutside()
{
    auto g = std::make_shared<PixelGeometry>();
    const auto part = [&](std::vector<QPointF> pts) {
        g->parts.push_back(static_cast<std::uint32_t>(g->points.size()));
        g->points.insert(g->points.end(), pts.begin(), pts.end());
    };
    part({{10.3, -0.7}, {200.7, -0.8}, {390.2, -0.6}});
    part({{-0.7, 20.5}, {-0.6, 280.3}});
    part({{400.3, 15.2}, {400.4, 290.7}});
    part({{5.5, 300.3}, {395.1, 300.4}});
    g->updateBounds();
    return g;
}

// A wide line the way the painter's own translation draws it: one-pixel
// cosmetic copies, each shifted by the transform.
void referenceLine(QPainter& p, const PixelGeometry& g, const QColor& colour, int copies, LineStyle style)
{
    static const QPointF kShift[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {-1, 0}, {0, -1}};
    QPen pen(colour);
    pen.setCosmetic(true);
    pen.setWidth(0);
    if (style == LineStyle::Dash) pen.setDashPattern({5.0, 3.0});
    if (style == LineStyle::Dot) pen.setDashPattern({1.0, 2.0});
    p.setPen(pen);
    for (int c = 0; c < copies; ++c) {
        p.setTransform(QTransform::fromTranslate(kShift[c].x(), kShift[c].y()));
        for (std::size_t i = 0; i < g.parts.size(); ++i) {
            const std::size_t b = g.parts[i], e = g.partEnd(i);
            if (e - b >= 2) p.drawPolyline(g.points.data() + b, int(e - b));
        }
    }
    p.resetTransform();
}

// A line item of the safety contour's colour.
DrawItem lineItem(float width, LineStyle style, PixelGeometryPtr g)
{
    DrawItem it;
    it.kind = DrawItem::Kind::Line;
    it.colour = Token::DEPSC;
    it.width = width;
    it.style = style;
    it.geometry = std::move(g);
    return it;
}

TEST_F(ItemPainter, WideLinesAreThePainterTranslatedCopies)
{
    const TokenPalette palette = tokenPalette(0);
    struct Case {
        float width;
        int copies;
        LineStyle style;
        PixelGeometryPtr g;
    };
    const auto zig = zigzag(), outside = justOutside();
    for (const Case& c : {Case{1, 1, LineStyle::Solid, zig}, Case{2, 3, LineStyle::Solid, zig},
                          Case{2, 3, LineStyle::Dash, zig}, Case{3, 6, LineStyle::Solid, zig},
                          Case{2, 3, LineStyle::Solid, outside}, Case{3, 6, LineStyle::Solid, outside}}) {
        const auto& g = c.g;
        QImage fast = blank(), plain = blank();
        const DrawItem it = lineItem(c.width, c.style, g);
        {
            QPainter p(&fast);
            p.setClipRect(fast.rect());
            paintItem(p, it, palette);
        }
        {
            QPainter p(&plain);
            p.setClipRect(plain.rect());
            referenceLine(p, *g, palette[static_cast<std::size_t>(Token::DEPSC)], c.copies, c.style);
        }
        EXPECT_TRUE(fast == plain) << "width " << c.width;
        EXPECT_NE(fast, blank());
    }
}

// Polylines wholly inside the picture, with steep, flat and short segments,
// and a part of one point.
PixelGeometryPtr innerLines()
{
    auto g = std::make_shared<PixelGeometry>();
    for (int i = 0; i < 60; ++i) g->points.emplace_back(12.6 + i * 6.13, 150 + 120 * std::sin(i * 0.9) + 0.17 * i);
    g->parts.push_back(0);
    g->parts.push_back(static_cast<std::uint32_t>(g->points.size()));
    for (int i = 0; i < 30; ++i) g->points.emplace_back(390.5 - i * 12.7, 8.25 + i * 0.41);
    g->parts.push_back(static_cast<std::uint32_t>(g->points.size()));
    g->points.emplace_back(200.5, 100.5);
    g->parts.push_back(static_cast<std::uint32_t>(g->points.size()));
    for (int i = 0; i < 12; ++i) g->points.emplace_back(100 + (i % 2) * 0.4, 20.3 + i * 22.9);
    g->updateBounds();
    return g;
}

TEST_F(ItemPainter, WideLinesInsideThePictureAreThePainterTranslatedCopies)
{
    const TokenPalette palette = tokenPalette(0);
    const auto g = innerLines();
    struct Case {
        float width;
        int copies;
        LineStyle style;
        int clip;  // 0: the picture, 1: a rectangle within it, 2: a region of two rectangles
        QImage::Format format;
    };
    const Case cases[] = {
        {2, 3, LineStyle::Solid, 0, QImage::Format_RGB32},
        {3, 6, LineStyle::Solid, 0, QImage::Format_RGB32},
        {2, 3, LineStyle::Dash, 0, QImage::Format_RGB32},
        {3, 6, LineStyle::Dot, 0, QImage::Format_RGB32},
        {3, 6, LineStyle::Solid, 1, QImage::Format_RGB32},
        {2, 3, LineStyle::Solid, 2, QImage::Format_RGB32},
        {3, 6, LineStyle::Dash, 2, QImage::Format_ARGB32_Premultiplied},
    };
    for (const Case& c : cases) {
        QImage fast = blank().convertToFormat(c.format), plain = fast.copy();
        const DrawItem it = lineItem(c.width, c.style, g);
        const auto clip = [&](QPainter& p) {
            if (c.clip == 0) p.setClipRect(fast.rect());
            if (c.clip == 1) p.setClipRect(QRect(0, 0, 400, 140));
            if (c.clip == 2) p.setClipRegion(QRegion(10, 10, 150, 200) + QRegion(140, 120, 250, 170));
        };
        {
            QPainter p(&fast);
            clip(p);
            paintItem(p, it, palette);
        }
        {
            QPainter p(&plain);
            clip(p);
            referenceLine(p, *g, palette[static_cast<std::size_t>(Token::DEPSC)], c.copies, c.style);
        }
        EXPECT_TRUE(fast == plain) << "width " << c.width << " style " << int(c.style) << " clip " << c.clip;
        EXPECT_NE(fast, blank().convertToFormat(c.format));
    }
}

// Random polylines of a kind, by a fixed seed: wanders of short steps (the
// thinned contours of a dense chart), long steep, flat and diagonal
// strokes, points on pixel centres and half pixels, steps of nothing or
// next to nothing, closed rings, parts of one point.
PixelGeometryPtr randomLines(int kind, unsigned seed, QRectF area)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    auto g = std::make_shared<PixelGeometry>();
    const auto at = [&](double u, double v) {
        return QPointF(area.left() + u * area.width(), area.top() + v * area.height());
    };
    for (int part = 0; part < 12; ++part) {
        g->parts.push_back(static_cast<std::uint32_t>(g->points.size()));
        QPointF pt = at(unit(rng), unit(rng));
        const int n = kind == 5 ? 1 : 2 + int(unit(rng) * 60);
        for (int i = 0; i < n; ++i) {
            g->points.push_back(pt);
            const double a = unit(rng) * 2 * M_PI;
            switch (kind) {
            case 0: pt += QPointF(std::cos(a), std::sin(a)) * (0.3 + 2.7 * unit(rng)); break;
            case 1: {
                static const QPointF ways[] = {{1, 0},    {0, 1},    {1, 1},   {1, -1},
                                               {1, 0.05}, {0.05, 1}, {1, 0.5}, {0.5, 1}};
                pt += ways[int(unit(rng) * 8)] * ((unit(rng) - 0.5) * 80);
                break;
            }
            case 2:
                pt = QPointF(std::round(pt.x() * 2) / 2 + std::round((unit(rng) - 0.5) * 12) / 2,
                             std::round(pt.y() * 2) / 2 + std::round((unit(rng) - 0.5) * 12) / 2);
                break;
            case 3: pt += unit(rng) < 0.3 ? QPointF() : QPointF(std::cos(a), std::sin(a)) * unit(rng) * 1.2; break;
            case 4:
                if (i + 1 == n)
                    pt = g->points[g->parts.back()];  // back to the start
                else
                    pt += QPointF(std::cos(a), std::sin(a)) * (1 + 6 * unit(rng));
                break;
            default: break;
            }
            pt.setX(std::clamp(pt.x(), area.left(), area.right()));
            pt.setY(std::clamp(pt.y(), area.top(), area.bottom()));
        }
    }
    g->updateBounds();
    return g;
}

// Solid lines of one, two and three pixels, their parts stamped where they
// keep clear of the clip's edges and drawn by the painter where not: the
// very pixels of the painter drawing every copy, for each kind of line,
// placement, clip and picture format.
TEST_F(ItemPainter, StampedWideLinesAreThePainterTranslatedCopies)
{
    const TokenPalette palette = tokenPalette(0);
    const QColor colour = palette[static_cast<std::size_t>(Token::DEPSC)];
    struct Place {
        const char* name;
        QRectF area;  // where the points lie
        int clip;     // 0: the picture, 1: a rectangle within it, 2: a region of two rectangles, 3: none
    };
    const Place places[] = {
        {"inside", QRectF(20, 20, 360, 260), 0},
        {"up to the edges", QRectF(-3, -3, 406, 306), 0},
        {"beyond the edges", QRectF(-60, -40, 520, 380), 0},
        {"no clip", QRectF(2, 2, 396, 296), 3},
        {"clip rectangle", QRectF(0, 0, 400, 300), 1},
        {"clip region", QRectF(0, 0, 400, 300), 2},
    };
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied};
    int stamped = 0;
    for (int kind = 0; kind < 6; ++kind)
        for (const Place& place : places)
            for (int width = 1; width <= 3; ++width) {
                const auto g = randomLines(kind, unsigned(1000 * kind + 10 * width + place.clip), place.area);
                const QImage::Format format = formats[(kind + width) % 3];
                QImage fast = blank().convertToFormat(format), plain = fast.copy();
                const DrawItem it = lineItem(float(width), LineStyle::Solid, g);
                const auto clip = [&](QPainter& p) {
                    if (place.clip == 0) p.setClipRect(fast.rect());
                    if (place.clip == 1) p.setClipRect(QRect(37, 25, 290, 210));
                    if (place.clip == 2) p.setClipRegion(QRegion(10, 10, 150, 200) + QRegion(140, 120, 250, 170));
                };
                {
                    QPainter p(&fast);
                    clip(p);
                    paintItem(p, it, palette);
                    if (width > 1) {
                        std::vector<std::size_t> rest;
                        QImage scratch = fast.copy();
                        QPainter q(&scratch);
                        clip(q);
                        if (stampWideLine(q, *g, colour, width == 2 ? 3 : 6, rest) && rest.size() < g->parts.size())
                            ++stamped;
                    }
                }
                {
                    QPainter p(&plain);
                    clip(p);
                    referenceLine(p, *g, colour, width == 1 ? 1 : width == 2 ? 3 : 6, LineStyle::Solid);
                }
                int differ = 0;
                for (int y = 0; y < fast.height(); ++y)
                    for (int x = 0; x < fast.width(); ++x) differ += fast.pixel(x, y) != plain.pixel(x, y);
                EXPECT_EQ(differ, 0) << "kind " << kind << ", " << place.name << ", width " << width;
                if (kind != 5) {
                    EXPECT_NE(fast, blank().convertToFormat(format)) << "kind " << kind << ", " << place.name;
                }
            }
    // Most of the wide lines had parts stamped, not left to the painter.
    EXPECT_GT(stamped, 40);
}

// Points not finite, far off or huge, a painter turned or smoothing: the
// line is drawn (or left) as the painter draws it, and nothing is written
// beyond the picture.
TEST_F(ItemPainter, WideLinesTheStamperLeavesToThePainter)
{
    const TokenPalette palette = tokenPalette(0);
    const QColor colour = palette[static_cast<std::size_t>(Token::DEPSC)];
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<std::vector<QPointF>> parts;
        int painter;  // 0: plain, 1: rotated, 2: smoothing, 3: half opacity
    };
    const std::vector<QPointF> wander = {{50.5, 60.25}, {80.75, 61}, {120, 150.5}, {200.25, 149}, {260, 90.5}};
    const Case cases[] = {
        {"not a number", {{{50, 50}, {nan, 80}, {120, 90}}, wander}, 0},
        {"infinite", {{{50, 50}, {inf, 80}}, {{-inf, 10}, {60, 70}}, wander}, 0},
        {"far off", {{{-1e7, 150}, {1e7, 151}}, {{200, -3e9}, {201, 4e9}}, wander}, 0},
        {"huge", {{{1e300, 1e300}, {-1e300, 5}}, wander}, 0},
        {"one point", {{{100.5, 100.5}}, wander}, 0},
        {"rotated", {wander}, 1},
        {"smoothing", {wander}, 2},
        {"half opacity", {wander}, 3},
    };
    for (const Case& c : cases)
        for (int width = 2; width <= 3; ++width) {
            auto g = std::make_shared<PixelGeometry>();
            for (const auto& part : c.parts) {
                g->parts.push_back(static_cast<std::uint32_t>(g->points.size()));
                g->points.insert(g->points.end(), part.begin(), part.end());
            }
            g->updateBounds();
            const DrawItem it = lineItem(float(width), LineStyle::Solid, g);
            const auto state = [&](QPainter& p) {
                p.setClipRect(QRect(0, 0, 400, 300));
                if (c.painter == 1) p.rotate(7);
                if (c.painter == 2) p.setRenderHint(QPainter::Antialiasing, true);
                if (c.painter == 3) p.setOpacity(0.5);
            };
            QImage fast = blank(), plain = blank();
            {
                QPainter p(&fast);
                state(p);
                paintItem(p, it, palette);
                std::vector<std::size_t> rest;
                if (c.painter != 0) { EXPECT_FALSE(stampWideLine(p, *g, colour, width == 2 ? 3 : 6, rest)) << c.name; }
            }
            {
                QPainter p(&plain);
                state(p);
                if (c.painter == 1) {
                    // The painter's own translation per copy, on its turn.
                    QPen pen(colour);
                    pen.setCosmetic(true);
                    pen.setWidth(0);
                    p.setPen(pen);
                    const QTransform base = p.transform();
                    for (int k = 0; k < (width == 2 ? 3 : 6); ++k) {
                        p.setTransform(QTransform(base).translate(kWideLineShift[k][0], kWideLineShift[k][1]));
                        for (std::size_t i = 0; i < g->parts.size(); ++i) {
                            const std::size_t b = g->parts[i], e = g->partEnd(i);
                            if (e - b >= 2) p.drawPolyline(g->points.data() + b, int(e - b));
                        }
                    }
                } else {
                    referenceLine(p, *g, colour, width == 2 ? 3 : 6, LineStyle::Solid);
                }
            }
            EXPECT_TRUE(fast == plain) << c.name << ", width " << width;
        }
}

TEST_F(ItemPainter, KeptTextShapesDrawAsDrawTextDoes)
{
    const TokenPalette palette = tokenPalette(0);
    struct Case {
        const char* text;
        float size;
        QPointF at;
    };
    const Case cases[] = {
        {"Commencement Bay", 12, {20.4, 30.7}},  {"Blair Waterway Light 3", 11, {103.125, 101.5}},
        {"Fl(2) G 6s 9m 5M", 13, {7.8, 170.35}}, {"\u00d8resund \u00e9t\u00e9", 12, {200.51, 220.49}},
        {"two\nlines", 12, {250.3, 60.6}},       {"Ruston Way Outfall Lighted Buoy", 9, {-30.75, 280.2}},
    };
    // Twice: the second round draws every text from its kept shape.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            QImage fast = blank(), plain = blank();
            DrawItem it;
            it.kind = DrawItem::Kind::Text;
            it.colour = Token::CHBLK;
            it.size = c.size;
            it.at = c.at;
            it.text = QString::fromUtf8(c.text);
            {
                QPainter p(&fast);
                p.setRenderHint(QPainter::Antialiasing, true);
                paintItem(p, it, palette);
            }
            {
                QPainter p(&plain);
                p.setRenderHint(QPainter::Antialiasing, true);
                QFont font(QStringLiteral("DejaVu Sans"));
                font.setPixelSize(int(std::lround(c.size)));
                font.setStyleHint(QFont::SansSerif);
                p.setFont(font);
                p.setPen(palette[static_cast<std::size_t>(Token::CHBLK)]);
                p.drawText(c.at, it.text);
            }
            EXPECT_TRUE(fast == plain) << c.text << " (round " << round << ")";
            EXPECT_NE(fast, blank()) << c.text;
        }
    }
}

// A light sector drawn the way the painter's own wide pens draw it: a
// 5-pixel black arc with flat ends, the light's colour 3 pixels wide over
// it, and dashed legs.
void referenceSector(QPainter& p, const DrawItem& it, const TokenPalette& palette)
{
    const double r = it.size;
    const QRectF box(it.at.x() - r, it.at.y() - r, 2 * r, 2 * r);
    const int start = int(std::lround((90.0 - it.a1) * 16)), span = -int(std::lround((it.a2 - it.a1) * 16));
    for (const auto& [token, width] : {std::pair{Token::CHBLK, 5.0}, std::pair{it.colour, 3.0}}) {
        QPen pen(palette[static_cast<std::size_t>(token)]);
        pen.setWidthF(width);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawArc(box, start, span);
    }
    if (it.a2 - it.a1 >= 359.9) return;
    QPen leg(palette[static_cast<std::size_t>(Token::CHBLK)]);
    leg.setWidthF(1);
    leg.setCapStyle(Qt::FlatCap);
    leg.setJoinStyle(Qt::BevelJoin);
    leg.setDashPattern({5.0, 3.0});
    p.setPen(leg);
    const bool smooth = p.testRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const double a : {double(it.a1), double(it.a2)}) {
        const double rad = a * M_PI / 180.0;
        if (it.width > 0)
            p.drawLine(it.at, QPointF(it.at.x() + it.width * std::sin(rad), it.at.y() - it.width * std::cos(rad)));
    }
    p.setRenderHint(QPainter::Antialiasing, smooth);
}

int channelGap(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

TEST_F(ItemPainter, SectorArcsMatchThePaintersWidePensWithinTheirSmoothing)
{
    const TokenPalette palette = tokenPalette(0);
    struct Case {
        QPointF at;
        float a1, a2;
        int clip;  // 0: the picture, 1: a rectangle within it, 2: a region of two rectangles
        QImage::Format format;
    };
    const Case cases[] = {
        {{200.3, 150.7}, 30, 150, 0, QImage::Format_RGB32},   // a narrow sector
        {{180.5, 160.5}, 300, 370, 0, QImage::Format_RGB32},  // across north
        {{210.2, 140.9}, 100, 330, 0, QImage::Format_RGB32},  // more than half a ring
        {{200.0, 150.0}, 0, 360, 0, QImage::Format_RGB32},    // a whole ring
        {{350.6, 40.2}, 20, 200, 0, QImage::Format_RGB32},    // beyond the picture's edges
        {{200.3, 150.7}, 45, 290, 1, QImage::Format_RGB32},
        {{190.4, 151.1}, 200, 440, 2, QImage::Format_ARGB32_Premultiplied},
    };
    for (const Case& c : cases) {
        const QImage white = blank().convertToFormat(c.format);
        QImage ours = white, theirs = white;
        DrawItem it;
        it.kind = DrawItem::Kind::Sector;
        it.colour = Token::LITRD;
        it.at = c.at;
        it.a1 = c.a1;
        it.a2 = c.a2;
        it.size = 75.6f;
        it.width = 94.5f;
        QRegion clip(white.rect());
        if (c.clip == 1) clip = QRegion(0, 0, 400, 140);
        if (c.clip == 2) clip = QRegion(10, 10, 150, 200) + QRegion(140, 120, 250, 170);
        {
            QPainter p(&ours);
            p.setClipRegion(clip);
            p.setRenderHint(QPainter::Antialiasing, true);
            paintItem(p, it, palette);
        }
        {
            QPainter p(&theirs);
            p.setClipRegion(clip);
            p.setRenderHint(QPainter::Antialiasing, true);
            referenceSector(p, it, palette);
        }
        // The same pixels touched and the same solid colours; only the
        // smoothing along the edges may differ, and not by much.
        long touched = 0, apart = 0, far = 0, outside = 0;
        for (int y = 0; y < white.height(); ++y)
            for (int x = 0; x < white.width(); ++x) {
                const QRgb o = ours.pixel(x, y), t = theirs.pixel(x, y), w = white.pixel(x, y);
                if (!clip.contains(QPoint(x, y)) && o != w) ++outside;
                if (o == w && t == w) continue;
                ++touched;
                const int gap = channelGap(o, t);
                if (gap > 40) ++apart;
                if (gap > 110) ++far;
            }
        SCOPED_TRACE(testing::Message() << "sector " << c.a1 << "-" << c.a2 << " clip " << c.clip);
        EXPECT_GT(touched, 200);
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(far, 0);
        EXPECT_LT(apart, touched / 10);
    }
}

// Symbols are copied from a small picture of each kept per thread.  Every
// symbol, at every size and turned, upright and at fractional places, in
// day and night colours: (1) its copy on a clear picture holds every pixel
// the painter draws for it directly (a painter moved by whole pixels draws
// directly), so the kept picture loses none; (2) its copy over a patterned
// chart, under a clip region, equals that clear copy laid over the chart
// whole, on the first drawing and on a kept picture's reuse.
TEST_F(ItemPainter, SymbolsCopiedAreThePaintersSymbols)
{
    QImage pattern(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x)
            pattern.setPixel(x, y, qRgb((x * 5 + y) & 0xff, (x * y * 3) & 0xff, (x ^ (y * 2)) & 0xff));
    const QRegion clip = QRegion(0, 0, 400, 140) + QRegion(60, 130, 200, 170);
    // The pictures of a case, made once and filled anew for each: pictures
    // made, or copied on their first painting, for every case were most of
    // the test's work.
    QImage clear(400, 300, QImage::Format_ARGB32_Premultiplied);
    QImage direct = clear.copy();
    QImage over = pattern.copy(), expected = pattern.copy();
    const auto copyPattern = [&](QImage& image) {
        for (int y = 0; y < pattern.height(); ++y)
            std::memcpy(image.scanLine(y), pattern.constScanLine(y), std::size_t(pattern.width()) * 4);
    };
    long drawn = 0;
    for (int table = 0; table < 2; ++table) {
        const TokenPalette palette = tokenPalette(table == 0 ? 0 : 4);
        for (int s = int(Symbol::BuoyConical); s <= int(Symbol::Generic); ++s)
            for (const float size : {6.5f, 13.0f, 24.75f})
                for (const float angle : {0.0f, 37.0f})
                    for (int pass = 0; pass < 2; ++pass) {
                        DrawItem it;
                        it.kind = DrawItem::Kind::Symbol;
                        it.symbol = Symbol(s);
                        it.colour = Token::LITRD;
                        it.size = size;
                        it.angle = angle;
                        it.at = QPointF(200 + (s % 7) * 0.3, 140 + (s % 5) * 0.2);
                        SCOPED_TRACE(testing::Message() << "symbol " << s << " size " << size << " angle " << angle
                                                        << " table " << table << " pass " << pass);
                        clear.fill(Qt::transparent);
                        direct.fill(Qt::transparent);
                        copyPattern(over);
                        copyPattern(expected);
                        {
                            QPainter p(&clear);
                            p.setRenderHint(QPainter::Antialiasing, true);
                            paintItem(p, it, palette);
                        }
                        {
                            QPainter p(&direct);
                            p.setRenderHint(QPainter::Antialiasing, true);
                            p.translate(3, -2);
                            DrawItem moved = it;
                            moved.at = QPointF(std::round(it.at.x()) - 3, std::round(it.at.y()) + 2);
                            paintItem(p, moved, palette);
                        }
                        {
                            QPainter p(&over);
                            p.setClipRegion(clip);
                            p.setRenderHint(QPainter::Antialiasing, true);
                            paintItem(p, it, palette);
                        }
                        {
                            QPainter p(&expected);
                            p.setClipRegion(clip);
                            p.drawImage(QPointF(0, 0), clear);
                        }
                        // Read row by row as QImage::pixel reads them: the
                        // premultiplied pictures as they are, the opaque
                        // ones with their alpha set.
                        long lost = 0, differing = 0;
                        for (int y = 0; y < clear.height(); ++y) {
                            const auto* c = reinterpret_cast<const QRgb*>(clear.constScanLine(y));
                            const auto* d = reinterpret_cast<const QRgb*>(direct.constScanLine(y));
                            const auto* o = reinterpret_cast<const QRgb*>(over.constScanLine(y));
                            const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
                            for (int x = 0; x < clear.width(); ++x) {
                                lost += d[x] != 0 && c[x] == 0 ? 1 : 0;
                                drawn += c[x] != 0 ? 1 : 0;
                                differing += (o[x] | 0xff000000u) != (e[x] | 0xff000000u) ? 1 : 0;
                            }
                        }
                        EXPECT_EQ(lost, 0);
                        EXPECT_EQ(differing, 0);
                    }
    }
    EXPECT_GT(drawn, 20000);
}

// Symbol pictures copied by the span filler are the painter's drawImage,
// pixel for pixel: seeded pictures of every alpha (opaque, clear and
// between) at places in, across and beyond the picture's edges, onto an
// opaque and a premultiplied picture, with no clip, a rectangle, a region
// and in bands of rows; and symbols painted through paintItem with a filler
// are those painted without one.  What the filler leaves to the painter it
// leaves untouched.
TEST_F(ItemPainter, SymbolsBlendedByTheSpanFillerAreThePaintersDrawImage)
{
    std::mt19937 rng(20261216);
    const auto below = [&](int n) { return int(rng() % unsigned(n)); };
    const auto premultiplied = [&](int alpha) {
        const auto channel = [&] { return alpha == 0 ? 0 : below(alpha + 1); };
        return qRgba(channel(), channel(), channel(), alpha);
    };
    const QRegion region = QRegion(0, 0, 260, 90) + QRegion(40, 90, 300, 70) + QRegion(120, 220, 80, 80);
    long written = 0, cases = 0;
    struct Restore {
        ~Restore() { SpanFiller::setWideSteps(true); }
    } restore;
    // The pictures of a case, made once for each format and filled anew for
    // each case: pictures made, or copied on their first painting, for every
    // case were much of the test's work.
    std::map<QImage::Format, std::array<QImage, 3>> pictures;
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
        for (QImage& picture : pictures[format]) picture = QImage(320, 240, format);
    const auto copyOf = [](const QImage& from, QImage& to) {
        for (int y = 0; y < from.height(); ++y)
            std::memcpy(to.scanLine(y), from.constScanLine(y), std::size_t(from.width()) * 4);
    };
    for (const bool wide : {true, false})
        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
            for (int clip = 0; clip < 4; ++clip)
                for (int n = 0; n < 60; ++n) {
                    QImage& base = pictures[format][0];
                    for (int y = 0; y < base.height(); ++y)
                        for (int x = 0; x < base.width(); ++x)
                            base.setPixel(
                                x, y,
                                format == QImage::Format_RGB32 ? (rng() | 0xff000000u) : premultiplied(below(256)));
                    QImage source(1 + below(48), 1 + below(48), QImage::Format_ARGB32_Premultiplied);
                    for (int y = 0; y < source.height(); ++y)
                        for (int x = 0; x < source.width(); ++x) {
                            const int pick = below(4);
                            source.setPixel(x, y, premultiplied(pick == 0 ? 0 : pick == 1 ? 255 : below(256)));
                        }
                    const QPoint at(below(base.width() + 80) - 50, below(base.height() + 80) - 50);
                    const int top = clip == 3 ? below(base.height()) : 0;
                    const int bottom = clip == 3 ? top + 1 + below(base.height() - top) : base.height();
                    SpanFiller::setWideSteps(wide);
                    SCOPED_TRACE(testing::Message()
                                 << (wide ? "wide" : "narrow") << " format " << int(format) << " clip " << clip
                                 << " case " << n << " at " << at.x() << "," << at.y() << " size " << source.width()
                                 << "x" << source.height() << " rows " << top << ".." << bottom);
                    QImage& expected = pictures[format][1];
                    QImage& got = pictures[format][2];
                    copyOf(base, expected);
                    copyOf(base, got);
                    {
                        QPainter p(&expected);
                        if (clip == 1) p.setClipRect(QRect(30, 20, 250, 170));
                        if (clip == 2) p.setClipRegion(region);
                        p.setRenderHint(QPainter::Antialiasing, true);
                        p.drawImage(QPointF(at), source);
                    }
                    {
                        QPainter p(&got);
                        SpanFiller spans(got);
                        if (clip == 1) {
                            p.setClipRect(QRect(30, 20, 250, 170));
                            spans.setClip(QRectF(30, 20, 250, 170));
                        }
                        if (clip == 2) {
                            p.setClipRegion(region);
                            spans.setClip(region);
                        }
                        if (clip == 3) spans.setRows(top, bottom);
                        p.setRenderHint(QPainter::Antialiasing, true);
                        ASSERT_TRUE(spans.blend(p, source, at));
                    }
                    // Read row by row as QImage::pixel reads them: a
                    // premultiplied picture as it is, an opaque one with its
                    // alpha set.
                    const QRgb opaque = format == QImage::Format_RGB32 ? 0xff000000u : 0u;
                    long differing = 0;
                    for (int y = 0; y < base.height(); ++y) {
                        const auto* b = reinterpret_cast<const QRgb*>(base.constScanLine(y));
                        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
                        const auto* g = reinterpret_cast<const QRgb*>(got.constScanLine(y));
                        for (int x = 0; x < base.width(); ++x) {
                            const QRgb want = (y >= top && y < bottom ? e[x] : b[x]) | opaque;
                            differing += (g[x] | opaque) != want ? 1 : 0;
                            written += (g[x] | opaque) != (b[x] | opaque) ? 1 : 0;
                        }
                    }
                    EXPECT_EQ(differing, 0);
                    ++cases;
                }
    EXPECT_EQ(cases, 960);
    EXPECT_GT(written, 50000);

    // Left to the painter, nothing written.
    QImage opaque(64, 64, QImage::Format_ARGB32_Premultiplied);
    opaque.fill(qRgba(10, 20, 30, 255));
    const QImage plain = opaque.convertToFormat(QImage::Format_ARGB32);
    struct Refused {
        const char* name;
        QImage::Format picture;
        const QImage* source;
        std::function<void(QPainter&)> state;
    };
    const Refused refused[] = {
        {"another composition", QImage::Format_RGB32, &opaque,
         [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Plus); }},
        {"opacity", QImage::Format_RGB32, &opaque, [](QPainter& p) { p.setOpacity(0.5); }},
        {"turned", QImage::Format_RGB32, &opaque, [](QPainter& p) { p.rotate(10); }},
        {"unpremultiplied source", QImage::Format_RGB32, &plain, [](QPainter&) {}},
        {"unpremultiplied picture", QImage::Format_ARGB32, &opaque, [](QPainter&) {}},
        {"a clip the filler was not told", QImage::Format_RGB32, &opaque,
         [](QPainter& p) { p.setClipRect(0, 0, 9, 9); }},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        QImage picture(100, 80, r.picture);
        picture.fill(Qt::white);
        const QImage before = picture;
        QPainter p(&picture);
        SpanFiller spans(picture);
        r.state(p);
        EXPECT_FALSE(spans.blend(p, *r.source, QPoint(5, 5)));
        p.end();
        EXPECT_TRUE(picture == before);
    }

    // Symbols through paintItem with a filler, under a region.
    QImage pattern(400, 300, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x)
            pattern.setPixel(x, y, qRgb((x * 7 + y) & 0xff, (x * y) & 0xff, (x ^ y) & 0xff));
    const QRegion clipped = QRegion(0, 0, 400, 140) + QRegion(60, 130, 200, 170);
    const TokenPalette palette = tokenPalette(0);
    for (int s = int(Symbol::BuoyConical); s <= int(Symbol::Generic); ++s)
        for (const float size : {6.5f, 24.75f}) {
            DrawItem it;
            it.kind = DrawItem::Kind::Symbol;
            it.symbol = Symbol(s);
            it.colour = Token::LITGN;
            it.size = size;
            it.angle = 20.0f * float(s % 5);
            it.at = QPointF(190 + (s % 9) * 3.3, 128 + (s % 4) * 4.6);
            SCOPED_TRACE(testing::Message() << "symbol " << s << " size " << size);
            QImage painted = pattern, blended = pattern;
            {
                QPainter p(&painted);
                p.setClipRegion(clipped);
                p.setRenderHint(QPainter::Antialiasing, true);
                paintItem(p, it, palette);
            }
            {
                QPainter p(&blended);
                SpanFiller spans(blended);
                p.setClipRegion(clipped);
                spans.setClip(clipped);
                p.setRenderHint(QPainter::Antialiasing, true);
                paintItem(p, it, palette, &spans);
            }
            EXPECT_TRUE(painted == blended);
            EXPECT_TRUE(painted != pattern);
        }
}

// A sector's arc as it is defined: every pixel of the picture, within
// the clip, covered by the bands' box filter across the ring and smoothed
// across the flat ends, the edge band blended first and the colour over it,
// each byte rounded to the nearest of dst * (255 - a) / 255 + src * a / 255.
QImage arcByEveryPixel(const QImage& under, const QRegion& clip, const SectorArc& arc)
{
    QImage out = under;
    const auto cover = [](double d, double in, double out) {
        return std::clamp(std::min(d + 0.5, out) - std::max(d - 0.5, in), 0.0, 1.0);
    };
    const auto blend = [](std::uint32_t dst, std::uint32_t src, int a) {
        if (a <= 0) return dst;
        if (a >= 255) return src;
        std::uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const unsigned s = (src >> shift) & 0xffu, d = (dst >> shift) & 0xffu;
            v |= ((s * unsigned(a) + d * unsigned(255 - a) + 127u) / 255u) << shift;
        }
        return v;
    };
    const double k = std::numbers::pi / 180.0;
    const bool whole = arc.to - arc.from >= 359.9, reflex = arc.to - arc.from > 180.0;
    const double n1x = std::cos(arc.from * k), n1y = std::sin(arc.from * k);
    const double n2x = -std::cos(arc.to * k), n2y = -std::sin(arc.to * k);
    const double half = std::max(arc.edgeWidth, arc.colourWidth) / 2;
    const double outer = arc.radius + half + 1, inner = std::max(0.0, arc.radius - half - 1);
    // Within the box of the band's ends and of its points due north, east,
    // south and west (the smoothing of the ends behind the centre of a
    // narrow sector is not drawn).
    const double cx = arc.centre.x(), cy = arc.centre.y();
    double x0 = cx - outer, x1 = cx + outer, y0 = cy - outer, y1 = cy + outer;
    if (!whole) {
        x0 = y0 = 1e9, x1 = y1 = -1e9;
        const auto take = [&](double bearing, double r) {
            const double x = cx + r * std::sin(bearing * k), y = cy - r * std::cos(bearing * k);
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        };
        take(arc.from, outer), take(arc.from, inner), take(arc.to, outer), take(arc.to, inner);
        for (double b = std::ceil(arc.from / 90.0) * 90.0; b <= arc.to; b += 90.0) take(b, outer);
    }
    const QRect box(QPoint(int(std::floor(x0)) - 1, int(std::floor(y0)) - 1),
                    QPoint(int(std::ceil(x1)) + 1, int(std::ceil(y1)) + 1));
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if (!clip.contains(QPoint(x, y)) || !box.contains(QPoint(x, y))) continue;
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double d = std::sqrt(dx * dx + dy * dy);
            // Beyond the ring's smoothing nothing is drawn.
            if (d > outer + 0.5 || d < inner - 0.5) continue;
            double across = 1.0;
            if (!whole) {
                const double c1 = std::clamp(dx * n1x + dy * n1y + 0.5, 0.0, 1.0);
                const double c2 = std::clamp(dx * n2x + dy * n2y + 0.5, 0.0, 1.0);
                across = reflex ? std::max(c1, c2) : std::min(c1, c2);
                if (across <= 0) continue;
            }
            const double e = cover(d, arc.radius - arc.edgeWidth / 2, arc.radius + arc.edgeWidth / 2) * across;
            const double c = cover(d, arc.radius - arc.colourWidth / 2, arc.radius + arc.colourWidth / 2) * across;
            if (c >= 1.0) {
                row[x] = arc.colour.rgba();
            } else if (e > 0) {
                const std::uint32_t below =
                    e >= 1.0 ? arc.edge.rgba() : blend(row[x], arc.edge.rgba(), int(e * 255 + 0.5));
                row[x] = blend(below, arc.colour.rgba(), int(c * 255 + 0.5));
            }
        }
    }
    return out;
}

// Arcs of every kind (narrow, across north, more than half a ring, whole
// rings, ends along the rows and columns, small and large radii, off the
// picture's edges) in random colours over a patterned picture, under no
// clip, a rectangle and a region: written pixel for pixel as the definition
// above paints them.
TEST_F(ItemPainter, SectorArcsAreEveryPixelOfTheirDefinition)
{
    std::mt19937 rng(7213);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    QImage pattern(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x)
            pattern.setPixel(x, y, qRgb((x * 7 + y * 3) & 0xff, (x * y) & 0xff, (x ^ y) & 0xff));
    struct Fixed {
        double from, to;
    };
    const Fixed fixed[] = {{0, 90},    {90, 180}, {180, 270}, {270, 360}, {0, 180},   {90, 270},  {0, 360},
                           {45, 45.5}, {10, 350}, {300, 420}, {180, 181}, {359, 361}, {0, 359.95}};
    long drawn = 0;
    for (int i = 0; i < 120; ++i) {
        SectorArc arc;
        arc.centre = QPointF(-60 + 520 * u(rng), -60 + 420 * u(rng));
        if (i % 4 == 0) arc.centre = QPointF(std::round(arc.centre.x()), std::round(arc.centre.y()) + 0.5);
        arc.radius = i % 5 == 0 ? 2 + 10 * u(rng) : 10 + 140 * u(rng);
        if (i < int(std::size(fixed))) {
            arc.from = fixed[i].from, arc.to = fixed[i].to;
        } else {
            arc.from = 360 * u(rng);
            arc.to = arc.from + (i % 3 == 0 ? 180 + 180 * u(rng) : 180 * u(rng));
        }
        arc.edge = i % 2 == 0 ? QColor(20, 20, 20) : QColor::fromRgb(rng() | 0xff000000u);
        arc.edgeWidth = i % 2 == 0 ? 5 : 1 + 6 * u(rng);
        arc.colour = QColor::fromRgb(rng() | 0xff000000u);
        arc.colourWidth = i % 2 == 0 ? 3 : 0.5 + 4 * u(rng);
        QRegion clip(pattern.rect());
        if (i % 3 == 1) clip = QRegion(30, 20, 300, 200);
        if (i % 3 == 2) clip = QRegion(10, 10, 150, 200) + QRegion(140, 120, 250, 170);
        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            QImage ours = pattern.convertToFormat(format);
            const QImage under = ours;
            {
                QPainter p(&ours);
                if (i % 3 != 0) p.setClipRegion(clip);
                ASSERT_TRUE(paintSectorArc(p, arc));
            }
            const QImage expected = arcByEveryPixel(under, clip, arc);
            long differing = 0;
            for (int y = 0; y < ours.height(); ++y)
                for (int x = 0; x < ours.width(); ++x) {
                    differing += ours.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
                    drawn += ours.pixel(x, y) != under.pixel(x, y) ? 1 : 0;
                }
            EXPECT_EQ(differing, 0) << "arc " << i << " at " << arc.centre.x() << "," << arc.centre.y() << " r "
                                    << arc.radius << " " << arc.from << "-" << arc.to;
        }
    }
    EXPECT_GT(drawn, 50000);
}

// The pixels an arc's row is walked for are cut to its span's sides: spans
// narrow and wide at every turn, sides along the rows and columns, across
// north, just under and over half a ring, small and large radii, under no
// clip, a region and the bands of rows several drawing threads paint: still
// every pixel of the definition.
TEST_F(ItemPainter, SectorArcsCutToTheirSidesAreEveryPixelOfTheirDefinition)
{
    std::mt19937 rng(9041);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    QImage pattern(200, 160, QImage::Format_RGB32);
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x)
            pattern.setPixel(x, y, qRgb((x * 5 + y * 11) & 0xff, (x * y * 3) & 0xff, (x + y) & 0xff));
    const double spans[] = {0.05, 0.3, 1, 2.5, 10, 45, 90, 179.9, 180, 180.1, 200, 270, 340, 359.5, 359.89};
    const QRegion region = QRegion(5, 3, 90, 120) + QRegion(60, 90, 130, 65);
    long drawn = 0;
    for (int i = 0; i < 160; ++i) {
        SectorArc arc;
        arc.centre = QPointF(-20 + 240 * u(rng), -20 + 200 * u(rng));
        if (i % 5 == 1) arc.centre = QPointF(std::round(arc.centre.x()) + 0.5, std::round(arc.centre.y()));
        arc.radius = i % 4 == 0 ? 3 + 8 * u(rng) : 12 + 80 * u(rng);
        // Sides at whole quarter turns (along the rows and columns), then
        // anywhere, some across north.
        arc.from = i % 3 == 0 ? 90.0 * double(rng() % 4) : 360 * u(rng) - (i % 7 == 0 ? 360 : 0);
        arc.to = arc.from + spans[std::size_t(i) % std::size(spans)];
        if (i % 6 == 5) arc.from = std::nextafter(arc.from, 1e9);
        arc.edge = QColor::fromRgb(rng() | 0xff000000u);
        arc.edgeWidth = 1 + 6 * u(rng);
        arc.colour = QColor::fromRgb(rng() | 0xff000000u);
        arc.colourWidth = 0.5 + 4 * u(rng);
        // No clip; a region; a band of rows of the picture or of the region.
        const int top = int(rng() % 120), rows = 1 + int(rng() % 40);
        const QRegion band(0, top, pattern.width(), rows);
        const int kind = i % 4;
        const QRegion clip = kind == 0 ? QRegion(pattern.rect())
            : kind == 1                ? region
            : kind == 2                ? band
                                       : region & band;
        QImage ours = pattern;
        {
            QPainter p(&ours);
            p.setRenderHint(QPainter::Antialiasing, true);
            if (kind != 0) p.setClipRegion(clip);
            ASSERT_TRUE(paintSectorArc(p, arc));
        }
        const QImage expected = arcByEveryPixel(pattern, clip, arc);
        long differing = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                differing += ours.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
                drawn += ours.pixel(x, y) != pattern.pixel(x, y) ? 1 : 0;
            }
        EXPECT_EQ(differing, 0) << "arc " << i << " at " << arc.centre.x() << "," << arc.centre.y() << " r "
                                << arc.radius << " " << arc.from << "-" << arc.to;
    }
    EXPECT_GT(drawn, 8000);
}

// Arcs whose bands' edges and sides pass through pixels' centres and
// edges (centres on whole and half pixels, whole and half radii and band
// widths, sides at every eighth of a turn): the pixels where a row's walk
// begins and ends, and where the cover across a side just reaches 1, are
// still every pixel of the definition.
TEST_F(ItemPainter, SectorArcsOnWholeAndHalfPixelsAreEveryPixelOfTheirDefinition)
{
    std::mt19937 rng(5507);
    QImage pattern(160, 160, QImage::Format_RGB32);
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x)
            pattern.setPixel(x, y, qRgb((x * 13 + y) & 0xff, (x * y * 7) & 0xff, (x - y) & 0xff));
    long drawn = 0;
    for (int i = 0; i < 96; ++i) {
        SectorArc arc;
        arc.centre = QPointF(40 + int(rng() % 80) + 0.5 * (i % 2), 40 + int(rng() % 80) + 0.5 * ((i / 2) % 2));
        arc.radius = 4 + int(rng() % 60) + 0.5 * ((i / 4) % 2);
        arc.from = 45.0 * double(rng() % 8);
        arc.to = arc.from + 45.0 * double(1 + rng() % 8);
        arc.edge = QColor::fromRgb(rng() | 0xff000000u);
        arc.edgeWidth = i % 3 == 0 ? 5 : 1 + int(rng() % 7);
        arc.colour = QColor::fromRgb(rng() | 0xff000000u);
        arc.colourWidth = i % 3 == 0 ? 3 : 0.5 * double(1 + rng() % 8);
        QImage ours = pattern;
        {
            QPainter p(&ours);
            ASSERT_TRUE(paintSectorArc(p, arc));
        }
        const QImage expected = arcByEveryPixel(pattern, QRegion(pattern.rect()), arc);
        long differing = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                differing += ours.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
                drawn += ours.pixel(x, y) != pattern.pixel(x, y) ? 1 : 0;
            }
        EXPECT_EQ(differing, 0) << "arc " << i << " at " << arc.centre.x() << "," << arc.centre.y() << " r "
                                << arc.radius << " " << arc.from << "-" << arc.to;
    }
    EXPECT_GT(drawn, 20000);
}

TEST_F(ItemPainter, SectorArcsFarOffOrMalformedDrawNothingAndNeverFail)
{
    const TokenPalette palette = tokenPalette(0);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        QPointF at;
        float a1, a2, size;
    };
    const Case cases[] = {{{1e9, 1e9}, 0, 90, 75},        {{-5000, 150}, 0, 360, 75}, {{inf, 10}, 0, 90, 75},
                          {{nan, 10}, 0, 90, 75},         {{200, 150}, 90, 10, 75},   {{200, 150}, 0, 90, -3},
                          {{200, 150}, 0, float(nan), 75}};
    for (const Case& c : cases) {
        QImage image = blank();
        DrawItem it;
        it.kind = DrawItem::Kind::Sector;
        it.colour = Token::LITGN;
        it.at = c.at;
        it.a1 = c.a1;
        it.a2 = c.a2;
        it.size = c.size;
        it.width = 0;
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        paintItem(p, it, palette);
        p.end();
        // At most the dot of the legs of no length.
        const QImage white = blank();
        long changed = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) changed += image.pixel(x, y) != white.pixel(x, y) ? 1 : 0;
        EXPECT_LE(changed, 4) << c.at.x() << "," << c.at.y() << " " << c.a1 << "-" << c.a2;
    }
}

// ---- area fills written by the span filler ----

// Rings of one kind of outline, from a seeded generator, in a w x h picture.
PixelGeometryPtr fillShape(int kind, std::mt19937& rng, int w, int h)
{
    auto g = std::make_shared<PixelGeometry>();
    std::uniform_real_distribution<double> ux(-20, w + 20), uy(-20, h + 20), unit(0, 1);
    const auto ring = [&](std::vector<QPointF> pts) {
        g->parts.push_back(static_cast<std::uint32_t>(g->points.size()));
        g->points.insert(g->points.end(), pts.begin(), pts.end());
    };
    const auto randomRing = [&](int n, auto&& snap) {
        std::vector<QPointF> pts;
        for (int i = 0; i < n; ++i) pts.emplace_back(snap(ux(rng)), snap(uy(rng)));
        return pts;
    };
    const auto none = [](double v) { return v; };
    switch (kind) {
    case 0:  // sub-pixel polygons, often self-intersecting
        ring(randomRing(3 + int(rng() % 10), none));
        break;
    case 1:  // areas with holes
        for (int r = 0, n = 2 + int(rng() % 3); r < n; ++r) ring(randomRing(3 + int(rng() % 8), none));
        break;
    case 2: {  // vertices on whole pixels, pixel centres, 1/64 and 1/128 pixel
        static const double kGrid[] = {1, 2, 64, 128};
        const double q = kGrid[rng() % 4];
        const auto snap = [q](double v) { return std::round(v * q) / q; };
        for (int r = 0, n = 1 + int(rng() % 3); r < n; ++r) ring(randomRing(3 + int(rng() % 8), snap));
        break;
    }
    case 3: {  // points far outside the picture
        std::uniform_real_distribution<double> far(-SpanFiller::kMaxCoordinate, SpanFiller::kMaxCoordinate);
        std::vector<QPointF> pts;
        for (int i = 0, n = 3 + int(rng() % 8); i < n; ++i)
            pts.push_back(rng() % 2 ? QPointF(far(rng) / (rng() % 2 ? 1 : 40), far(rng) / (rng() % 2 ? 1 : 40))
                                    : QPointF(ux(rng), uy(rng)));
        ring(pts);
        if (rng() % 2) ring(randomRing(4, none));
        break;
    }
    case 4: {  // long edges, all but flat, crossing the picture
        double y = 10 + unit(rng) * (h - 20);
        std::vector<QPointF> pts;
        for (int i = 0, n = 2 + int(rng() % 4); i < n; ++i) {
            pts.emplace_back((i % 2 ? -3000.0 : w + 3000.0) + unit(rng) * 10, y);
            y += (int(rng() % 5) - 2) / 64.0 + (rng() % 2 ? unit(rng) * 0.05 : 0);
        }
        pts.emplace_back(w / 2 + unit(rng) * 50, y + 20 * unit(rng) - 10);
        ring(pts);
        break;
    }
    case 5: {  // a long noisy outline with a hole: thousands of edges
        const QPointF c(w / 2.0 + unit(rng) * 40 - 20, h / 2.0 + unit(rng) * 40 - 20);
        for (double scale : {1.0, 0.4}) {
            std::vector<QPointF> pts;
            const int n = 1500 + int(rng() % 1500);
            for (int i = 0; i < n; ++i) {
                const double a = 2 * std::numbers::pi * i / n,
                             r = scale * (h * 0.45 + 25 * std::sin(a * 7) + 6 * unit(rng));
                pts.emplace_back(c.x() + r * 1.5 * std::cos(a), c.y() + r * std::sin(a));
            }
            ring(pts);
        }
        break;
    }
    case 6: {  // rings sharing a slanted side, one touching the picture's edges
        const double x = 20 + unit(rng) * (w - 60), y = 10 + unit(rng) * (h - 40), d = unit(rng) * 7;
        ring({{x, y}, {x + 30.5, y + d}, {x + 30.5 + d, y + 25.25}, {x, y + 25}});
        ring({{x + 30.5, y + d}, {x + 60.25, y}, {x + 61, y + 26}, {x + 30.5 + d, y + 25.25}});
        ring({{0, 0}, {double(w), 0}, {double(w) - d, double(h)}, {0, double(h) - d}});
        break;
    }
    case 7: {  // collinear runs and repeated points
        const QPointF a(ux(rng), uy(rng)), b(ux(rng), uy(rng)), c(ux(rng), uy(rng));
        std::vector<QPointF> pts{a};
        for (int i = 1; i <= 5; ++i) pts.push_back(a + (b - a) * (i / 5.0));
        pts.push_back(b);
        pts.push_back(c);
        pts.push_back(c);
        pts.push_back(a + (c - a) * 0.5);
        ring(pts);
        break;
    }
    case 8: {  // rings smaller than a pixel, and one a pixel wide
        const double x = 5 + unit(rng) * (w - 10), y = 5 + unit(rng) * (h - 10);
        ring({{x, y}, {x + 0.6 * unit(rng), y + 0.1}, {x + 0.3, y + 0.7 * unit(rng)}});
        ring({{x + 2, y}, {x + 3, y + 0.5}, {x + 2.5, y + 9}});
        break;
    }
    case 9: {  // vertices on halves of 1/64 pixel and within one of them, either side of zero
        const auto near = [&](double v) {
            const double q = std::round(v * 128) / 128;
            return rng() % 3 == 0 ? q : q + (int(rng() % 3) - 1) * 1e-9;
        };
        for (int r = 0, n = 1 + int(rng() % 2); r < n; ++r) {
            std::vector<QPointF> pts;
            for (int i = 0, m = 3 + int(rng() % 6); i < m; ++i) {
                const bool corner = rng() % 2;
                const double x = corner ? (unit(rng) - 0.5) / 16 : ux(rng),
                             y = corner ? (unit(rng) - 0.5) / 16 : uy(rng);
                pts.emplace_back(near(x), near(y));
            }
            ring(pts);
        }
        break;
    }
    default: {  // parts of no, one and two points among rings
        ring({});
        ring({{ux(rng), uy(rng)}});
        ring(randomRing(5, none));
        ring({{ux(rng), uy(rng)}, {ux(rng), uy(rng)}});
        ring(randomRing(4, none));
        break;
    }
    }
    g->updateBounds();
    return g;
}

int differingPixels(const QImage& a, const QImage& b, QPoint* first)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && n++ == 0) *first = QPoint(x, y);
    return n;
}

// A sector's two legs are the painter's aliased dashed lines of a flat-
// ended pen, each drawn on its own (the dashes start afresh at the light
// on each), whether the span filler writes them or the painter draws them:
// legs long, short and of no length (not drawn), at every turn, cut by the picture's
// edges and by a clip region, the arc smoothed.
TEST_F(ItemPainter, SectorLegsAreThePaintersDashedLinesEachOnItsOwn)
{
    const TokenPalette palette = tokenPalette(0);
    std::mt19937 rng(5150);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const QRegion region = QRegion(10, 10, 150, 200) + QRegion(140, 120, 250, 170);
    for (int i = 0; i < 90; ++i) {
        DrawItem it;
        it.kind = DrawItem::Kind::Sector;
        it.colour = Token::LITGN;
        it.at = QPointF(-40 + 480 * u(rng), -40 + 380 * u(rng));
        if (i % 6 == 1) it.at = QPointF(std::round(it.at.x()), std::round(it.at.y()) + 0.5);
        it.a1 = float(i % 5 == 0 ? 90.0 * double(rng() % 4) : 360 * u(rng));
        it.a2 = it.a1 + float(i % 7 == 0 ? 359.5 : 1 + 300 * u(rng));
        it.size = float(5 + 60 * u(rng));
        it.width = i % 9 == 0 ? 0.0f : float(200 * u(rng));
        QImage written = blank(), drawn = blank(), theirs = blank();
        for (QImage* image : {&written, &drawn, &theirs}) {
            QPainter p(image);
            if (i % 2) p.setClipRegion(region);
            p.setRenderHint(QPainter::Antialiasing, true);
            if (image == &written) {
                SpanFiller spans(*image);
                if (i % 2) spans.setClip(region);
                paintItem(p, it, palette, &spans);
                continue;
            }
            if (image == &drawn) {
                paintItem(p, it, palette);
                continue;
            }
            const SectorArc band{
                it.at, it.size, it.a1, it.a2, palette[std::size_t(Token::CHBLK)], 5, palette[std::size_t(it.colour)],
                3};
            ASSERT_TRUE(paintSectorArc(p, band));
            QPen pen(palette[std::size_t(Token::CHBLK)]);
            pen.setWidthF(1);
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::BevelJoin);
            pen.setDashPattern({5.0, 3.0});
            p.setPen(pen);
            p.setRenderHint(QPainter::Antialiasing, false);
            for (double a : {double(it.a1), double(it.a2)}) {
                const double rad = a * M_PI / 180.0;
                if (it.width > 0)
                    p.drawLine(it.at,
                               QPointF(it.at.x() + it.width * std::sin(rad), it.at.y() - it.width * std::cos(rad)));
            }
        }
        for (const QImage* ours : {&written, &drawn}) {
            QPoint first;
            EXPECT_EQ(differingPixels(*ours, theirs, &first), 0)
                << (ours == &written ? "written" : "drawn") << " sector " << i << " " << it.a1 << "-" << it.a2
                << " legs " << it.width << " first at " << first.x() << "," << first.y();
        }
    }
}

// The filler against the painter's own fill (today's paintItem without it)
// with the same clip: the same pixels, outline kind by kind, under every
// clip the drawer sets.
TEST_F(ItemPainter, SpanFillsAreThePaintersPixels)
{
    const TokenPalette palette = tokenPalette(0);
    const QColor colour = palette[static_cast<std::size_t>(Token::DEPMS)];
    constexpr int kW = 240, kH = 160;
    struct Clip {
        const char* name;
        std::function<void(QPainter&, SpanFiller&)> set;
    };
    const QRegion holed = QRegion(QRect(0, 0, kW, kH)) - QRegion(QRect(60, 40, 90, 70), QRegion::Ellipse);
    // A chart's coverage: a band of rectangles per row or so.
    const QRegion slanted(QPolygon({{-30, 20}, {200, -10}, {kW + 20, 140}, {40, kH + 10}}));
    const std::vector<Clip> clips = {
        {"none", [](QPainter&, SpanFiller&) {}},
        {"picture",
         [](QPainter& p, SpanFiller& s) {
             p.setClipRect(QRectF(0, 0, kW, kH));
             s.setClip(QRectF(0, 0, kW, kH));
         }},
        {"rectangle",
         [](QPainter& p, SpanFiller& s) {
             p.setClipRect(QRectF(17, 9, 150, 120));
             s.setClip(QRectF(17, 9, 150, 120));
         }},
        {"region",
         [](QPainter& p, SpanFiller& s) {
             const QRegion r = QRegion(10, 10, 100, 80) + QRegion(90, 60, 140, 95) + QRegion(-5, 120, 60, 60);
             p.setClipRegion(r);
             s.setClip(r);
         }},
        {"holed region",
         [&](QPainter& p, SpanFiller& s) {
             p.setClipRegion(holed);
             s.setClip(holed);
         }},
        {"slanted region",
         [&](QPainter& p, SpanFiller& s) {
             p.setClipRegion(slanted);
             s.setClip(slanted);
         }},
    };
    std::mt19937 rng(20261214);
    int taken = 0, cases = 0;
    for (const Clip& clip : clips) {
        for (int kind = 0; kind <= 10; ++kind) {
            for (int round = 0; round < 12; ++round) {
                const auto g = fillShape(kind, rng, kW, kH);
                DrawItem it;
                it.kind = DrawItem::Kind::Fill;
                it.colour = Token::DEPMS;
                it.geometry = g;
                const auto format = round % 2 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
                QImage fast(kW, kH, format);
                fast.fill(Qt::white);
                QImage plain = fast.copy();
                {
                    QPainter p(&fast);
                    SpanFiller spans(fast);
                    clip.set(p, spans);
                    paintItem(p, it, palette, &spans);
                    // Again straight through the filler: it takes them all
                    // (an opaque fill twice is the fill once).
                    taken += spans.fill(p, *g, colour);
                }
                {
                    QPainter p(&plain);
                    SpanFiller unused(plain);
                    clip.set(p, unused);
                    paintItem(p, it, palette);
                }
                QPoint at;
                const int n = differingPixels(fast, plain, &at);
                EXPECT_EQ(n, 0) << "clip " << clip.name << ", kind " << kind << ", round " << round << ": " << n
                                << " pixels differ, the first at " << at.x() << "," << at.y();
                ++cases;
            }
        }
    }
    EXPECT_EQ(taken, cases);

    // Datasets taking turns, each under its own region, as the drawer sets
    // them: one filler all along, its regions set again and again.
    const QRegion regions[] = {holed, slanted, QRegion(30, 20, 120, 100)};
    QImage fast(kW, kH, QImage::Format_RGB32);
    fast.fill(Qt::white);
    QImage plain = fast.copy();
    QPainter pf(&fast), pp(&plain);
    SpanFiller spans(fast);
    for (int i = 0; i < 12; ++i) {
        DrawItem it;
        it.kind = DrawItem::Kind::Fill;
        it.colour = i % 2 ? Token::DEPMS : Token::DEPVS;
        it.geometry = fillShape(1, rng, kW, kH);
        const QRegion& r = regions[(i * 7) % 3];
        pf.setClipRegion(r);
        spans.setClip(r);
        pp.setClipRegion(r);
        paintItem(pf, it, palette, &spans);
        paintItem(pp, it, palette);
    }
    pf.end();
    pp.end();
    QPoint at;
    EXPECT_EQ(differingPixels(fast, plain, &at), 0)
        << "datasets taking turns; the first at " << at.x() << "," << at.y();
    QImage white(kW, kH, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_NE(fast, white);
}

// What the filler leaves to the painter: rectangles with axis-parallel
// sides as one polygon (the painter fills them by its rectangle rule), points
// not finite or beyond its range, and painter states it does not mirror.
// Nothing is written then, and paintItem still fills through the painter.
TEST_F(ItemPainter, SpanFillsLeaveToThePainterWhatItDrawsOtherwise)
{
    const TokenPalette palette = tokenPalette(0);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const auto geometry = [](std::vector<std::vector<QPointF>> rings) {
        auto g = std::make_shared<PixelGeometry>();
        for (auto& r : rings) {
            g->parts.push_back(static_cast<std::uint32_t>(g->points.size()));
            g->points.insert(g->points.end(), r.begin(), r.end());
        }
        return g;
    };
    struct Case {
        const char* name;
        PixelGeometryPtr g;
        std::function<void(QPainter&)> state;
        QColor colour;
    };
    const auto plainState = [](QPainter&) {};
    const QColor opaque = palette[static_cast<std::size_t>(Token::DEPVS)];
    const auto triangle = geometry({{{10.3, 10.7}, {200.2, 40.5}, {90.6, 250.1}}});
    const Case cases[] = {
        {"rectangle", geometry({{{10.5, 20.5}, {200.5, 20.5}, {200.5, 63}, {10.5, 63}}}), plainState, opaque},
        {"closed rectangle", geometry({{{22.5, 42}, {65, 42}, {65, 91}, {22.5, 91}, {22.5, 42}}}), plainState, opaque},
        {"rectangle turned", geometry({{{22.5, 42}, {22.5, 91}, {65, 91}, {65, 42}}}), plainState, opaque},
        {"not a number", geometry({{{10, 10}, {nan, 50}, {90, 250}}}), plainState, opaque},
        {"infinite", geometry({{{10, 10}, {200, inf}, {90, 250}}, {{1, 1}, {5, 1}, {3, 4}}}), plainState, opaque},
        {"beyond range", geometry({{{10, 10}, {-1e7, 50}, {90, 250}}}), plainState, opaque},
        {"huge", geometry({{{10, 10}, {1e300, -1e300}, {90, 250}}}), plainState, opaque},
        {"smoothed", triangle, [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing); }, opaque},
        {"translated", triangle, [](QPainter& p) { p.translate(3, 2); }, opaque},
        {"half opacity", triangle, [](QPainter& p) { p.setOpacity(0.5); }, opaque},
        {"xor", triangle, [](QPainter& p) { p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); }, opaque},
        {"translucent colour", triangle, plainState, QColor(10, 200, 30, 128)},
        {"clip path", triangle,
         [](QPainter& p) {
             QPainterPath path;
             path.addEllipse(QRectF(20.3, 20.7, 150.2, 120.9));
             p.setClipPath(path);
         },
         opaque},
    };
    for (const Case& c : cases) {
        QImage fast = blank(), plain = blank();
        DrawItem it;
        it.kind = DrawItem::Kind::Fill;
        it.colour = Token::DEPVS;
        it.geometry = c.g;
        TokenPalette table = palette;
        table[static_cast<std::size_t>(Token::DEPVS)] = c.colour;
        {
            QPainter p(&fast);
            SpanFiller spans(fast);
            c.state(p);
            EXPECT_FALSE(spans.fill(p, *c.g, c.colour)) << c.name;
            EXPECT_TRUE(fast == blank()) << c.name;
            paintItem(p, it, table, &spans);
        }
        {
            QPainter p(&plain);
            c.state(p);
            paintItem(p, it, table);
        }
        EXPECT_TRUE(fast == plain) << c.name;
    }
    // Outlines crossing more rows than the filler keeps in hand: a comb of
    // long teeth down a tall picture.
    {
        QImage tall(24, 6000, QImage::Format_RGB32), plainTall(24, 6000, QImage::Format_RGB32);
        tall.fill(Qt::white);
        plainTall.fill(Qt::white);
        auto comb = std::make_shared<PixelGeometry>();
        comb->parts.push_back(0);
        for (int i = 0; i < 400; ++i) {
            comb->points.emplace_back(i * 0.05, -10);
            comb->points.emplace_back(i * 0.05 + 0.025, 6010);
        }
        DrawItem it;
        it.kind = DrawItem::Kind::Fill;
        it.colour = Token::DEPVS;
        it.geometry = comb;
        {
            QPainter p(&tall);
            SpanFiller spans(tall);
            EXPECT_FALSE(spans.fill(p, *comb, opaque));
            paintItem(p, it, palette, &spans);
        }
        {
            QPainter p(&plainTall);
            paintItem(p, it, palette);
        }
        EXPECT_TRUE(tall == plainTall);
    }
    // A clip rectangle off whole pixels is the painter's too.
    QImage image = blank();
    QPainter p(&image);
    p.setClipRect(QRectF(0.5, 0, 300, 200));
    SpanFiller spans(image);
    spans.setClip(QRectF(0.5, 0, 300, 200));
    EXPECT_FALSE(spans.fill(p, *triangle, opaque));
    // And a fill with the painter clipped but the filler not told is left too.
    SpanFiller untold(image);
    EXPECT_FALSE(untold.fill(p, *triangle, opaque));
}

// Draws with a painter and a span filler on a picture, both clipped alike
// (to `region`, or to the whole picture), the filler writing only the rows
// [top, bottom) with the runs `runs`: what `draw(painter, spans)` returns.
template <class Draw>
bool drawInBand(QImage& img, const QRegion* region, int top, int bottom, const EdgeRuns* runs, Draw draw)
{
    QPainter p(&img);
    SpanFiller spans(img);
    if (region) {
        p.setClipRegion(*region);
        spans.setClip(*region);
    } else {
        const QRectF all(img.rect());
        p.setClipRect(all);
        spans.setClip(all);
    }
    spans.setRows(top, bottom);
    spans.setRuns(runs);
    return draw(p, spans);
}

// A picture filled in bands, each band walking only the runs of edges that
// reach its rows, is the picture filled whole: every outline kind, under a
// rectangle and a region, in bands of one row to the whole height; an area
// the whole fill leaves to the painter (a point beyond the filler's range,
// far from the band) is left to it in every band.
TEST_F(ItemPainter, SpanFillsInBandsWalkingTheirRunsAreTheWholeFill)
{
    const QColor colour(20, 90, 160);
    constexpr int kW = 240, kH = 160;
    const QRegion region = QRegion(10, 10, 100, 80) + QRegion(90, 60, 140, 95) + QRegion(-5, 120, 60, 60);
    std::mt19937 rng(20261215);
    int cases = 0, withRuns = 0;
    for (const bool regionClip : {false, true})
        for (int kind = 0; kind <= 10; ++kind)
            for (int round = 0; round < 6; ++round) {
                const auto g = fillShape(kind, rng, kW, kH);
                EdgeRuns runs;
                SpanFiller::makeRuns(*g, kH, runs);
                withRuns += runs.usable ? 1 : 0;
                const auto fill = [&](QImage& img, int top, int bottom, const EdgeRuns* r) {
                    return drawInBand(img, regionClip ? &region : nullptr, top, bottom, r,
                                      [&](QPainter& p, SpanFiller& spans) { return spans.fill(p, *g, colour); });
                };
                QImage whole(kW, kH, QImage::Format_RGB32);
                whole.fill(Qt::white);
                const bool taken = fill(whole, 0, kH, nullptr);
                for (const int bands : {2, 3, 7, kH}) {
                    QImage banded(kW, kH, QImage::Format_RGB32);
                    banded.fill(Qt::white);
                    for (int b = 0; b < bands; ++b)
                        EXPECT_EQ(fill(banded, kH * b / bands, kH * (b + 1) / bands, &runs), taken)
                            << "kind " << kind << ", band " << b << " of " << bands;
                    QPoint at;
                    const int n = differingPixels(banded, whole, &at);
                    EXPECT_EQ(n, 0) << (regionClip ? "region" : "rectangle") << ", kind " << kind << ", round " << round
                                    << ", " << bands << " bands: " << n << " pixels differ, the first at " << at.x()
                                    << "," << at.y();
                }
                ++cases;
            }
    // The long outlines (kind 5) and most rings are walked in runs.
    EXPECT_GE(withRuns, cases / 2);

    // A long ring with one point beyond the filler's range at its far end:
    // the whole fill is the painter's, and so is each band's.
    auto far = std::make_shared<PixelGeometry>();
    far->parts.push_back(0);
    for (int i = 0; i < 400; ++i) {
        const double a = 2 * std::numbers::pi * i / 400;
        far->points.emplace_back(kW / 2 + 100 * std::cos(a), kH / 2 + 70 * std::sin(a));
    }
    far->points[200] = QPointF(kW / 2, 2 * SpanFiller::kMaxCoordinate);
    far->updateBounds();
    EdgeRuns farRuns;
    SpanFiller::makeRuns(*far, kH, farRuns);
    EXPECT_FALSE(farRuns.usable);
    QImage img(kW, kH, QImage::Format_RGB32);
    QPainter p(&img);
    p.setClipRect(QRectF(0, 0, kW, kH));
    SpanFiller spans(img);
    spans.setClip(QRectF(0, 0, kW, kH));
    EXPECT_FALSE(spans.fill(p, *far, colour));
    spans.setRows(0, 20);
    spans.setRuns(&farRuns);
    EXPECT_FALSE(spans.fill(p, *far, colour));
}

// The filler's shortcuts against the painter, where they could slip by a
// pixel: spans of every length from one pixel up, ending anywhere in the
// picture and at its right edge, whole and cut by a region's rectangles;
// edges from near the ends of the filler's range, all but flat and all
// but upright, whose steps are the largest quotients it works out; and a
// picture filled in bands, some of them beyond the clip's rows.  With the
// processor's wider vector steps and without them, and the two alike on
// every outline kind.
TEST_F(ItemPainter, SpanFillsOfShortSpansAndFarEdgesAreThePaintersPixels)
{
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide steps" : "narrow steps");
        SpanFiller::setWideSteps(wide);
        spanFillsOfShortSpansAndFarEdges();
    }
    SpanFiller::setWideSteps(true);
    const QRegion region = QRegion(10, 10, 100, 80) + QRegion(90, 60, 140, 95) + QRegion(-5, 120, 60, 60);
    std::mt19937 rng(20261217);
    for (int kind = 0; kind <= 10; ++kind) {
        for (int round = 0; round < 10; ++round) {
            const auto g = fillShape(kind, rng, 240, 160);
            QImage images[2];
            for (const bool wide : {true, false}) {
                QImage& img = images[wide ? 0 : 1];
                img = QImage(240, 160, QImage::Format_RGB32);
                img.fill(Qt::white);
                SpanFiller::setWideSteps(wide);
                drawInBand(img, round % 2 ? &region : nullptr, 0, 160, nullptr,
                           [&](QPainter& p, SpanFiller& spans) { return spans.fill(p, *g, QColor(20, 90, 160)); });
            }
            QPoint at;
            EXPECT_EQ(differingPixels(images[0], images[1], &at), 0)
                << "kind " << kind << ", round " << round << ": the first at " << at.x() << "," << at.y();
        }
    }
    SpanFiller::setWideSteps(true);
}

void ItemPainter::spanFillsOfShortSpansAndFarEdges()
{
    const TokenPalette palette = tokenPalette(0);
    const QColor colour = palette[static_cast<std::size_t>(Token::DEPMS)];
    constexpr int kW = 240, kH = 160;
    const double far = 0.999 * SpanFiller::kMaxCoordinate;
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto ring = [](PixelGeometry& g, std::vector<QPointF> pts) {
        g.parts.push_back(static_cast<std::uint32_t>(g.points.size()));
        g.points.insert(g.points.end(), pts.begin(), pts.end());
    };
    const QRegion holed = QRegion(0, 0, kW, kH) - QRegion(30, 20, 3, 120) - QRegion(100, 0, 1, kH) -
        QRegion(150, 30, 6, 90) - QRegion(211, 0, 2, kH);
    // Outlines of one case, each filled on its own.
    std::vector<std::pair<const char*, std::vector<PixelGeometryPtr>>> cases;
    for (int round = 0; round < 4; ++round) {
        std::vector<PixelGeometryPtr> spans;
        for (int length = 1; length <= 40; ++length) {
            // A sliver whose rows are `length` pixels long, give or take
            // one, somewhere in the picture or at its right edge; and one
            // ring with a hole leaving two spans of about that length a row.
            auto g = std::make_shared<PixelGeometry>();
            const double x = length % 3 == 0 ? kW - length + unit(rng) - 0.5 : unit(rng) * (kW - length),
                         y = unit(rng) * (kH - 8), h = 2 + unit(rng) * 5, slant = unit(rng) * 2 - 1;
            ring(*g, {{x, y}, {x + length, y + 0.02}, {x + length + slant, y + h}, {x + slant, y + h + 0.03}});
            if (length % 2 == 0) {
                const double cx = unit(rng) * (kW - 3 * length), cy = unit(rng) * (kH - 10);
                ring(*g,
                     {{cx, cy}, {cx + 3 * length + 0.3, cy + 0.1}, {cx + 3 * length, cy + 9}, {cx + 0.2, cy + 9.2}});
                ring(*g,
                     {{cx + length + 0.4, cy + 2},
                      {cx + 2 * length, cy + 2.1},
                      {cx + 2 * length + 0.1, cy + 7},
                      {cx + length, cy + 7.3}});
            }
            g->updateBounds();
            spans.push_back(g);
        }
        cases.emplace_back("short spans", std::move(spans));
        std::vector<PixelGeometryPtr> edges;
        for (int i = 0; i < 30; ++i) {
            // From near one end of the range to the other across the
            // picture, rising or falling by less than a row; and from far
            // above to far below it, leaning by less than a pixel.
            auto g = std::make_shared<PixelGeometry>();
            const double y = unit(rng) * kH, x = unit(rng) * kW, d = (unit(rng) - 0.5) * 1.5;
            ring(*g,
                 {{-far * (0.5 + unit(rng) / 2), y},
                  {far * (0.5 + unit(rng) / 2), y + d},
                  {x, y + (i % 2 ? 1 : -1) * (1 + unit(rng) * 30)}});
            ring(*g, {{x + d, -far * (0.5 + unit(rng) / 2)}, {x + 2 * d, far}, {unit(rng) * kW, unit(rng) * kH}});
            g->updateBounds();
            edges.push_back(g);
        }
        cases.emplace_back("far edges", std::move(edges));
    }
    for (const bool regionClip : {false, true}) {
        for (const auto& [name, outlines] : cases) {
            QImage fast(kW, kH, QImage::Format_RGB32), plain(kW, kH, QImage::Format_RGB32);
            fast.fill(Qt::white);
            plain.fill(Qt::white);
            {
                QPainter p(&fast), q(&plain);
                SpanFiller spans(fast);
                if (regionClip) {
                    p.setClipRegion(holed);
                    q.setClipRegion(holed);
                    spans.setClip(holed);
                }
                for (const PixelGeometryPtr& g : outlines) {
                    EXPECT_TRUE(spans.fill(p, *g, colour)) << name;
                    DrawItem it;
                    it.kind = DrawItem::Kind::Fill;
                    it.colour = Token::DEPMS;
                    it.geometry = g;
                    paintItem(q, it, palette);
                }
            }
            QPoint at;
            const int n = differingPixels(fast, plain, &at);
            EXPECT_EQ(n, 0) << name << (regionClip ? " in a region" : "") << ": " << n
                            << " pixels differ, the first at " << at.x() << "," << at.y();
        }
    }

    // Bands above, across and below a clip rectangle's rows, each filling
    // only its rows, without runs: the whole fill's pixels, and the same
    // outlines taken.
    const QRegion box(17, 9, 150, 120);
    const int tops[] = {0, 5, 9, 60, 128, 129, 140, kH};
    for (int round = 0; round < 40; ++round) {
        const auto g = fillShape(round % 11, rng, kW, kH);
        QImage whole(kW, kH, QImage::Format_RGB32);
        whole.fill(Qt::white);
        const auto fill = [&](QImage& img, int top, int bottom) {
            return drawInBand(img, &box, top, bottom, nullptr,
                              [&](QPainter& p, SpanFiller& spans) { return spans.fill(p, *g, colour); });
        };
        const bool taken = fill(whole, 0, kH);
        QImage banded(kW, kH, QImage::Format_RGB32);
        banded.fill(Qt::white);
        for (std::size_t b = 0; b + 1 < std::size(tops); ++b)
            EXPECT_EQ(fill(banded, tops[b], tops[b + 1]), taken) << "kind " << round % 11 << ", band " << b;
        QPoint at;
        const int n = differingPixels(banded, whole, &at);
        EXPECT_EQ(n, 0) << "kind " << round % 11 << ", round " << round << ": " << n
                        << " pixels differ in bands, the first at " << at.x() << "," << at.y();
    }
}

// Lines written by the span filler, solid, dashed and dotted, one, two and
// three pixels wide, against the painter's own cosmetic pens (each copy of
// a wide line a polyline of its own) on seeded random polylines, under each
// clip the drawer sets (the picture, a rectangle, a region of several
// rectangles, none).  The pixel rules: the same pixels, except at joins of
// segments.  Solid lines are stepped segment by segment, so a join may have
// a pixel more or less than the painter's (at most 20 in 1000 of the
// painter's pixels differ); dashed and dotted lines are walked as the
// painter walks them, join by join, and differ only at some joins where
// the pen turns within a pixel or two (a pixel more or less there, and the
// dashes after it moved by a pixel: at most 10 in 1000 for dashes, 30 for
// dots, a dot moved by a pixel differing twice).  Every pixel of one has a
// pixel of the other beside it (no line moved, no dash out of step), a part
// of one segment inside the picture is the painter's to the pixel, and
// nothing is written outside the clip.
TEST_F(ItemPainter, SpanLinesAreThePaintersLines)
{
    const TokenPalette palette = tokenPalette(0);
    const QColor colour = palette[static_cast<std::size_t>(Token::DEPSC)];
    struct Place {
        const char* name;
        QRectF area;  // where the points lie
        int clip;     // 0: the picture, 1: a rectangle within it, 2: none, 3: a region
    };
    const Place places[] = {
        {"inside", QRectF(20, 20, 360, 260), 0},       {"beyond the edges", QRectF(-60, -40, 520, 380), 0},
        {"clip rectangle", QRectF(0, 0, 400, 300), 1}, {"no clip", QRectF(2, 2, 396, 296), 2},
        {"region", QRectF(-30, -30, 460, 360), 3},
    };
    const QRect clipRect(37, 25, 290, 210);
    const QRegion region = QRegion(10, 10, 150, 200) + QRegion(140, 120, 250, 170) + QRegion(300, 20, 60, 60);
    struct Style {
        LineStyle style;
        LineDashes dashes;
        long differPerMille;  // of the painter's pixels, at most
    };
    const Style styles[] = {{LineStyle::Solid, {}, 20}, {LineStyle::Dash, {5, 3}, 10}, {LineStyle::Dot, {1, 2}, 30}};
    for (const Style& style : styles) {
        long ours = 0, theirs = 0, apart = 0, lonely = 0;
        for (int kind = 0; kind <= 5; ++kind)
            for (const Place& place : places)
                for (int width = 1; width <= 3; ++width) {
                    SCOPED_TRACE(testing::Message() << "style " << int(style.style) << ", kind " << kind << ", "
                                                    << place.name << ", width " << width);
                    PixelGeometryPtr g = randomLines(
                        kind == 5 ? 1 : kind,
                        1000 * unsigned(style.style) + unsigned(77 * kind + 5 * width + place.clip), place.area);
                    if (kind == 5) {
                        // Parts of one segment each, inside the picture.
                        auto one = std::make_shared<PixelGeometry>();
                        for (std::size_t i = 0; i + 1 < g->points.size(); i += 2) {
                            one->parts.push_back(static_cast<std::uint32_t>(one->points.size()));
                            for (std::size_t k = i; k < i + 2; ++k)
                                one->points.push_back(QPointF(std::clamp(g->points[k].x(), 3.0, 396.0),
                                                              std::clamp(g->points[k].y(), 3.0, 296.0)));
                        }
                        one->updateBounds();
                        g = one;
                    }
                    const int copies = width == 1 ? 1 : width == 2 ? 3 : 6;
                    const QImage white = blank();
                    QImage fast = white, plain = white;
                    const auto clip = [&](QPainter& p, SpanFiller* spans) {
                        if (place.clip == 0) p.setClipRect(fast.rect());
                        if (place.clip == 1) p.setClipRect(clipRect);
                        if (place.clip == 3) p.setClipRegion(region);
                        if (spans && place.clip == 0) spans->setClip(QRectF(fast.rect()));
                        if (spans && place.clip == 1) spans->setClip(QRectF(clipRect));
                        if (spans && place.clip == 3) spans->setClip(region);
                    };
                    {
                        QPainter p(&fast);
                        SpanFiller spans(fast);
                        clip(p, &spans);
                        ASSERT_TRUE(spans.line(p, *g, colour, copies, style.dashes));
                    }
                    {
                        QPainter p(&plain);
                        clip(p, nullptr);
                        referenceLine(p, *g, colour, copies, style.style);
                    }
                    const auto set = [&](const QImage& im, int x, int y) {
                        return x >= 0 && y >= 0 && x < im.width() && y < im.height() &&
                            reinterpret_cast<const QRgb*>(im.constScanLine(y))[x] != 0xffffffffu;
                    };
                    const auto near = [&](const QImage& im, int x, int y) {
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                if (set(im, x + dx, y + dy)) return true;
                        return false;
                    };
                    long differ = 0, lone = 0, outside = 0, mine = 0, painters = 0;
                    for (int y = 0; y < white.height(); ++y)
                        for (int x = 0; x < white.width(); ++x) {
                            const bool a = set(fast, x, y), b = set(plain, x, y);
                            mine += a, painters += b;
                            if (a != b) ++differ;
                            if ((a && !near(plain, x, y)) || (b && !near(fast, x, y))) ++lone;
                            if (a && place.clip == 1 && !clipRect.contains(x, y)) ++outside;
                            if (a && place.clip == 3 && !region.contains(QPoint(x, y))) ++outside;
                        }
                    EXPECT_EQ(outside, 0);
                    if (kind == 5 && place.clip != 1 && place.clip != 3) { EXPECT_EQ(differ, 0); }
                    EXPECT_GT(mine, 0);
                    ours += mine, theirs += painters, apart += differ, lonely += lone;
                }
        EXPECT_LE(apart * 1000, theirs * style.differPerMille)
            << "style " << int(style.style) << ": " << apart << " of " << theirs << " pixels differ (" << ours
            << " written)";
        // A pixel with none of the other's beside it: where a part doubles
        // back within a pixel or two, the painter's join may lie a row
        // further.
        EXPECT_LT(lonely * 1000, theirs) << "style " << int(style.style) << ": " << lonely << " pixels of " << theirs
                                         << " lie apart";
    }
}

// Runs `body` with the processor's wider vector steps and without them
// (the narrow ones are what a processor without them runs).
template <class F>
void withAndWithoutWideSteps(F body)
{
    struct Restore {
        ~Restore() { SpanFiller::setWideSteps(true); }
    } restore;
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide steps" : "narrow steps");
        SpanFiller::setWideSteps(wide);
        body();
    }
}

// A dash pattern runs on along a part: across its vertices, not restarted
// at each; the painter's pixels to the pixel on a polyline of axis-parallel
// segments 7 pixels long (a restarted pattern would differ at the second).
// A solid line's segments are stepped each on its own, from its ends, the
// first of a part with the start's half pixel and the last with the end's:
// the same pixels drawn either way along each part, which holds each end's
// cap where it belongs (wandering, long, half-pixel and closed parts, one to
// three pixels wide, under no clip and a region).
TEST_F(ItemPainter, SolidSpanLinesAreTheSameEitherWayAlong)
{
    withAndWithoutWideSteps([&] {
        const TokenPalette palette = tokenPalette(0);
        const QColor colour = palette[static_cast<std::size_t>(Token::DEPSC)];
        const QRegion region = QRegion(10, 10, 150, 200) + QRegion(140, 120, 250, 170);
        long drawn = 0;
        for (int kind = 0; kind <= 4; ++kind)
            for (int copies : {1, 3, 6})
                for (const bool clipped : {false, true}) {
                    const PixelGeometryPtr g =
                        randomLines(kind, 9000u + unsigned(10 * kind + copies), QRectF(-10, -10, 420, 320));
                    PixelGeometry back = *g;
                    for (std::size_t i = 0; i < back.parts.size(); ++i)
                        std::reverse(back.points.begin() + std::ptrdiff_t(back.parts[i]),
                                     back.points.begin() + std::ptrdiff_t(back.partEnd(i)));
                    QImage one = blank(), other = blank();
                    for (QImage* image : {&one, &other}) {
                        QPainter p(image);
                        SpanFiller spans(*image);
                        if (clipped) p.setClipRegion(region), spans.setClip(region);
                        ASSERT_TRUE(spans.line(p, image == &one ? *g : back, colour, copies));
                    }
                    QPoint first;
                    EXPECT_EQ(differingPixels(one, other, &first), 0)
                        << "kind " << kind << " copies " << copies << " clipped " << clipped << " first at "
                        << first.x() << "," << first.y();
                    drawn += differingPixels(one, blank(), &first);
                }
        EXPECT_GT(drawn, 20000);
    });
}

// A part's middle segments (no cap) of a coast as a small-scale chart
// draws it, several points to a pixel with a longer leg now and then, are
// each stepped by the segment walk: its pixels are those of each segment's
// walk on its own, to the pixel (worked out here with plain integers: the
// major axis from its lower end, columns (rows) from the one whose centre
// lies at or beyond it, the minor axis in 16.16 by the slope truncated
// toward zero, from the column's centre, or its left edge for a slope of
// none or downward), one and three pixels wide, under the picture's clip
// and a region of several rectangles.  Each part's first and last points
// come twice: its capped end segments step nothing.
TEST_F(ItemPainter, SolidSpanLinesStepEachMiddleSegmentAsItsOwnWalk)
{
    withAndWithoutWideSteps([&] {
        const QColor colour(20, 40, 160);
        const QRegion region = QRegion(10, 10, 150, 200) + QRegion(140, 120, 250, 170) + QRegion(300, 20, 60, 60);
        long drawn = 0;
        for (unsigned seed = 1; seed <= 8; ++seed)
            for (const int copies : {1, 3})
                for (const bool clipped : {false, true}) {
                    std::mt19937 random(7100u + seed);
                    std::uniform_real_distribution<double> unit(0.0, 1.0);
                    PixelGeometry g;
                    for (int part = 0; part < 6; ++part) {
                        g.parts.push_back(static_cast<std::uint32_t>(g.points.size()));
                        QPointF at(-20 + 440 * unit(random), -20 + 340 * unit(random));
                        double heading = 2 * std::numbers::pi * unit(random);
                        g.points.push_back(at);
                        for (int i = 0; i < 1500; ++i) {
                            g.points.push_back(at);
                            heading += 0.8 * (unit(random) - 0.5);
                            const double step = unit(random) < 0.02 ? 2 + 40 * unit(random) : 0.02 + 1.6 * unit(random);
                            at += QPointF(step * std::sin(heading), step * std::cos(heading));
                        }
                        g.points.push_back(g.points.back());
                    }
                    g.updateBounds();
                    QImage drawnImage = blank(), expected = blank();
                    {
                        QPainter p(&drawnImage);
                        SpanFiller spans(drawnImage);
                        if (clipped) p.setClipRegion(region), spans.setClip(region);
                        ASSERT_TRUE(spans.line(p, g, colour, copies));
                    }
                    const auto put = [&](std::int64_t x, std::int64_t y) {
                        for (int c = 0; c < copies; ++c) {
                            const std::int64_t px = x + kWideLineShift[c][0], py = y + kWideLineShift[c][1];
                            if (px < 0 || py < 0 || px >= expected.width() || py >= expected.height()) continue;
                            if (clipped && !region.contains(QPoint(int(px), int(py)))) continue;
                            reinterpret_cast<QRgb*>(expected.scanLine(int(py)))[px] = colour.rgba();
                        }
                    };
                    for (std::size_t i = 0; i < g.parts.size(); ++i)
                        for (std::size_t k = g.parts[i] + 1; k + 2 < g.partEnd(i); ++k) {
                            std::int64_t a0 = std::int64_t(std::floor(g.points[k].x() * 64));
                            std::int64_t b0 = std::int64_t(std::floor(g.points[k].y() * 64));
                            std::int64_t a1 = std::int64_t(std::floor(g.points[k + 1].x() * 64));
                            std::int64_t b1 = std::int64_t(std::floor(g.points[k + 1].y() * 64));
                            const bool xMajor = std::abs(a1 - a0) >= std::abs(b1 - b0);
                            if (!xMajor) std::swap(a0, b0), std::swap(a1, b1);
                            if (a1 < a0) std::swap(a0, a1), std::swap(b0, b1);
                            if (a1 == a0) continue;
                            const std::int64_t c0 = (a0 + 32) >> 6, c1 = (a1 + 32) >> 6;
                            const std::int64_t slope = (b1 - b0) * 65536 / (a1 - a0);
                            const std::int64_t from = slope > 0 ? c0 * 64 + 32 : c0 * 64;
                            std::int64_t minor = b0 * 1024 + ((slope * (from - a0)) >> 6);
                            for (std::int64_t c = c0; c < c1; ++c, minor += slope)
                                xMajor ? put(c, minor >> 16) : put(minor >> 16, c);
                        }
                    QPoint first;
                    EXPECT_EQ(differingPixels(drawnImage, expected, &first), 0)
                        << "seed " << seed << " copies " << copies << " clipped " << clipped << " first at "
                        << first.x() << "," << first.y();
                    drawn += differingPixels(drawnImage, blank(), &first);
                }
        EXPECT_GT(drawn, 100000);
    });
}

TEST_F(ItemPainter, DashesRunOnAcrossTheVertices)
{
    const QColor colour(20, 40, 160);
    PixelGeometry g;
    g.points = {{10.5, 10.5}, {17.5, 10.5}, {17.5, 17.5}, {24.5, 17.5}, {24.5, 24.5}, {31.5, 24.5}, {31.5, 31.5}};
    g.parts = {0};
    g.updateBounds();
    for (const auto& [style, dashes] :
         {std::pair{LineStyle::Dash, LineDashes{5, 3}}, std::pair{LineStyle::Dot, LineDashes{1, 2}}}) {
        QImage fast(48, 48, QImage::Format_RGB32), plain(48, 48, QImage::Format_RGB32),
            restarted(48, 48, QImage::Format_RGB32);
        for (QImage* im : {&fast, &plain, &restarted}) im->fill(Qt::white);
        {
            QPainter p(&fast);
            SpanFiller spans(fast);
            ASSERT_TRUE(spans.line(p, g, colour, 1, dashes));
        }
        {
            QPainter p(&plain);
            referenceLine(p, g, colour, 1, style);
        }
        {
            // Each segment a line of its own: the pattern from its start.
            QPainter p(&restarted);
            for (std::size_t k = 0; k + 1 < g.points.size(); ++k) {
                PixelGeometry one;
                one.points = {g.points[k], g.points[k + 1]};
                one.parts = {0};
                referenceLine(p, one, colour, 1, style);
            }
        }
        EXPECT_EQ(fast, plain) << int(style);
        EXPECT_NE(plain, restarted) << int(style);
    }
}

// Long lines written in bands, each band stepping only the runs of
// segments that reach its rows, are the line written whole: seeded long
// wanders over the whole height (with runs of points off the picture,
// doubling back, closed rings) and the random polylines of every kind,
// solid, dashed and dotted (a dashed line's band starting mid-line from the
// walk's state kept with the run), one, two and three pixels wide, under a
// rectangle and a region, in bands of one row to the whole height and in
// uneven bands; a dashed line's runs made for another pattern or width
// are not taken (each band walks it whole); a line the whole writer
// leaves to the painter (a point beyond its range, far from the band) is
// left to it in every band.
TEST_F(ItemPainter, SpanLinesInBandsSteppingTheirRunsAreTheWholeLine)
{
    const QColor colour(160, 40, 20);
    constexpr int kW = 240, kH = 180;
    const QRegion region = QRegion(10, 10, 100, 80) + QRegion(90, 60, 140, 95) + QRegion(-5, 120, 60, 60);
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto longWander = [&](int parts) {
        auto g = std::make_shared<PixelGeometry>();
        for (int part = 0; part < parts; ++part) {
            g->parts.push_back(static_cast<std::uint32_t>(g->points.size()));
            QPointF pt(unit(rng) * kW, unit(rng) * kH);
            const int n = 40 + int(unit(rng) * 600);
            for (int i = 0; i < n; ++i) {
                g->points.push_back(pt);
                const double a = unit(rng) * 2 * std::numbers::pi;
                const double step = unit(rng) < 0.1 ? 30 * unit(rng) : 0.2 + 4 * unit(rng);
                pt += QPointF(std::cos(a), std::sin(a) * 1.5) * step;
                pt.setX(std::clamp(pt.x(), -40.0, kW + 40.0));
                pt.setY(std::clamp(pt.y(), -40.0, kH + 40.0));
            }
            if (unit(rng) < 0.3) g->points.push_back(g->points[g->parts.back()]);  // a ring
        }
        g->updateBounds();
        return g;
    };
    std::vector<PixelGeometryPtr> lines;
    for (int round = 0; round < 8; ++round) lines.push_back(longWander(1 + round % 3));
    for (int kind = 0; kind <= 5; ++kind)
        lines.push_back(randomLines(kind, 7000u + unsigned(kind), QRectF(-20, -20, kW + 40, kH + 40)));
    // Bands cut at every row count given, and at uneven tops.
    std::vector<std::vector<int>> splits;
    for (const int bands : {2, 3, 5, 7, 13, kH}) {
        std::vector<int> tops;
        for (int b = 0; b <= bands; ++b) tops.push_back(kH * b / bands);
        splits.push_back(tops);
    }
    splits.push_back({0, 1, 2, 40, 41, 97, 150, kH});
    splits.push_back({0, 63, 64, 65, 66, 120, 179, kH});
    int cases = 0, withRuns = 0, withWalks = 0;
    for (const bool regionClip : {false, true})
        for (std::size_t i = 0; i < lines.size(); ++i)
            for (const LineDashes dashes : {LineDashes{}, LineDashes{5, 3}, LineDashes{1, 2}})
                for (const int copies : {1, 3, 6}) {
                    const PixelGeometry& g = *lines[i];
                    EdgeRuns runs;
                    SpanFiller::makeLineRuns(g, runs, copies, dashes, LineEnds::Square, QSize(kW, kH));
                    withRuns += runs.usable && runs.runs.size() > 1 ? 1 : 0;
                    // Every dashed and dotted line keeps its walks' states
                    // with its runs.
                    if (dashes.on > 0 && runs.usable && !runs.runs.empty()) {
                        EXPECT_FALSE(runs.walks.empty()) << "line " << i;
                        ++withWalks;
                    }
                    // The same line's runs made for other dashes or width
                    // (taken only by a band drawing them so).
                    EdgeRuns other;
                    SpanFiller::makeLineRuns(g, other, copies == 1 ? 3 : 1, LineDashes{2, 2}, LineEnds::Square,
                                             QSize(kW, kH));
                    const auto line = [&](QImage& img, int top, int bottom, const EdgeRuns* r) {
                        return drawInBand(
                            img, regionClip ? &region : nullptr, top, bottom, r,
                            [&](QPainter& p, SpanFiller& spans) { return spans.line(p, g, colour, copies, dashes); });
                    };
                    QImage whole(kW, kH, QImage::Format_RGB32);
                    whole.fill(Qt::white);
                    ASSERT_TRUE(line(whole, 0, kH, nullptr));
                    for (const EdgeRuns* r : {&runs, &other})
                        for (const std::vector<int>& tops : splits) {
                            if (r == &other && tops.size() != 4) continue;
                            QImage banded(kW, kH, QImage::Format_RGB32);
                            banded.fill(Qt::white);
                            for (std::size_t b = 0; b + 1 < tops.size(); ++b)
                                EXPECT_TRUE(line(banded, tops[b], tops[b + 1], r));
                            QPoint at;
                            const int n = differingPixels(banded, whole, &at);
                            EXPECT_EQ(n, 0)
                                << (regionClip ? "region" : "rectangle") << ", line " << i << ", dashes " << dashes.on
                                << "/" << dashes.off << ", copies " << copies << ", " << tops.size() - 1 << " bands"
                                << (r == &other ? " (runs made for another pen)" : "") << ": " << n
                                << " pixels differ, the first at " << at.x() << "," << at.y();
                        }
                    ++cases;
                }
    EXPECT_GE(withRuns, cases / 2);
    EXPECT_GE(withWalks, cases / 2);

    // A long line with one point beyond the writer's range at its far end:
    // the whole line is the painter's, and so is each band's.
    auto far = longWander(1);
    far->points[far->points.size() - 2] = QPointF(kW / 2, 2 * SpanFiller::kMaxCoordinate);
    far->updateBounds();
    EdgeRuns farRuns;
    SpanFiller::makeLineRuns(*far, farRuns);
    EXPECT_FALSE(farRuns.usable);
    QImage img(kW, kH, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    SpanFiller spans(img);
    EXPECT_FALSE(spans.line(p, *far, colour));
    spans.setRows(0, 20);
    spans.setRuns(&farRuns);
    EXPECT_FALSE(spans.line(p, *far, colour));
    p.end();
    QImage white(kW, kH, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_EQ(img, white);
}

// Where the span filler leaves a line to the painter: points not finite or
// far off, a painter smoothing or turned, a colour not opaque, a dash
// pattern of a negative or huge length.  Nothing is written then.
TEST_F(ItemPainter, SpanLinesLeaveToThePainterWhatItDrawsOtherwise)
{
    withAndWithoutWideSteps([&] {
        const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
        const QColor red(200, 0, 0);
        struct Case {
            const char* name;
            std::vector<QPointF> points;
            int painter;  // 0: plain, 2: smoothing, 3: turned, 4: a colour not opaque
            LineDashes dashes;
        };
        const std::vector<QPointF> wander = {{50.5, 60.25}, {80.75, 61}, {120, 150.5}, {200.25, 149}};
        const Case cases[] = {
            {"not a number", {{10, 10}, {nan, 40}, {60, 70}}, 0, {}},
            {"infinite", {{10, 10}, {inf, 40}}, 0, {}},
            {"far off", {{10, 10}, {5e6, 40}}, 0, {5, 3}},
            {"not a number last", {{10, 10}, {20, 20}, {30, 30}, {40, 30}, {nan, 40}}, 0, {}},
            {"far off first, below", {{-5e6, 10}, {10, 40}, {20, 30}, {30, 30}}, 0, {}},
            {"far off down", {{10, 10}, {20, 20}, {30, -5e6}, {40, 30}}, 0, {}},
            {"smoothing", wander, 2, {}},
            {"turned", wander, 3, {1, 2}},
            {"translucent", wander, 4, {}},
            {"negative dashes", wander, 0, {-5, 3}},
            {"dashes without gaps", wander, 0, {5, 0}},
            {"huge dashes", wander, 0, {5000, 3}},
        };
        for (const Case& c : cases) {
            PixelGeometry g;
            g.points = c.points;
            g.parts = {0};
            g.updateBounds();
            QImage image = blank();
            QPainter p(&image);
            SpanFiller spans(image);
            if (c.painter == 2) p.setRenderHint(QPainter::Antialiasing, true);
            if (c.painter == 3) p.rotate(10);
            EXPECT_FALSE(spans.line(p, g, c.painter == 4 ? QColor(200, 0, 0, 128) : red, 1, c.dashes)) << c.name;
            p.end();
            EXPECT_EQ(image, blank()) << c.name;
        }
    });
}

}  // namespace
