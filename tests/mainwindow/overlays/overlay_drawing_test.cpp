// The pixel pen's antialiased lines and image copies against the painter's
// own: the same ink in the same places, dashes where the painter puts them,
// nothing outside the picture, and lines far longer than the picture.
#include "mainwindow/overlays/overlay_drawing.h"
#include "mainwindow/support/window_app.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace mainwindow;

namespace {

[[maybe_unused]] const bool appMadeForOverlayDrawingTest = mainwindow_test::makeApplication("overlay_drawing_test");

constexpr QRgb kInk = 0xFF000000u;

QImage blank(QSize size = QSize(120, 120))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Ink of a pixel, 0 (white) to 1 (black).
double ink(const QImage& image, int x, int y) { return (255 - qRed(image.pixel(x, y))) / 255.0; }

struct Compare {
    double inkA = 0, inkB = 0;
    int strongMissing = 0;  // pixels one inks at least half and the other at most a tenth
};

Compare compare(const QImage& a, const QImage& b)
{
    Compare c;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const double ia = ink(a, x, y), ib = ink(b, x, y);
            c.inkA += ia;
            c.inkB += ib;
            if ((ia >= 0.5 && ib <= 0.1) || (ib >= 0.5 && ia <= 0.1)) ++c.strongMissing;
        }
    return c;
}

}  // namespace

TEST(OverlayDrawing, SmoothLinesInkWhereThePaintersAntialiasedLinesDo)
{
    const struct {
        QPointF a, b;
        int width;
        Qt::PenStyle style;
    } cases[] = {
        {{5, 10}, {100, 10}, 1, Qt::SolidLine},      // flat, on a pixel edge
        {{5, 10.5}, {100, 10.5}, 1, Qt::SolidLine},  // flat, through pixel centres
        {{10, 5}, {10, 110}, 2, Qt::SolidLine},      // upright
        {{5, 10}, {105, 35}, 1, Qt::SolidLine},      // gentle slope
        {{5, 5}, {110, 110}, 2, Qt::SolidLine},      // diagonal
        {{60, 3}, {40, 115}, 3, Qt::SolidLine},      // steep, backwards
        {{5, 10}, {110, 10}, 2, Qt::DashLine},       // the monitored route's legs
        {{7.3, 100.6}, {103.2, 20.1}, 2, Qt::DashLine}, {{5, 10}, {110, 10}, 1, Qt::DotLine},  // the other route's legs
        {{10, 10}, {90, 100}, 1, Qt::DotLine},
    };
    for (const auto& c : cases) {
        QImage painted = blank(), direct = blank();
        {
            QPainter p(&painted);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(QColor::fromRgb(kInk), c.width, c.style));
            p.drawLine(c.a, c.b);
        }
        {
            QPainter p(&direct);
            PixelPen pen(p);
            ASSERT_TRUE(pen.smoothOk());
            PixelPen::Dash dash = c.style == Qt::DashLine ? PixelPen::dashOf(c.width) : PixelPen::dotted();
            pen.smoothLine(c.a, c.b, kInk, c.width, c.style == Qt::SolidLine ? nullptr : &dash);
        }
        const Compare r = compare(painted, direct);
        SCOPED_TRACE(testing::Message() << c.a.x() << "," << c.a.y() << " to " << c.b.x() << "," << c.b.y() << " width "
                                        << c.width << " style " << int(c.style));
        ASSERT_GT(r.inkA, 10.0);
        EXPECT_NEAR(r.inkB, r.inkA, r.inkA * 0.08);
        EXPECT_LE(r.strongMissing, 4);
    }
}

TEST(OverlayDrawing, LinesFarLongerThanThePictureAndOutsideIt)
{
    // A leg of an ocean route close up: millions of pixels long, crossing the
    // picture; its dashes still fall where the painter's would.
    const QPointF a(-3.0e6, 60.0), b(3.0e6 + 0.4, 60.0);
    QImage painted = blank(), direct = blank();
    {
        QPainter p(&painted);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor::fromRgb(kInk), 2, Qt::DashLine));
        p.drawLine(QPointF(a.x() + 3.0e6 - 1200.0, 60.0), QPointF(1200.0, 60.0));  // the same dashes, shorter
    }
    {
        QPainter p(&direct);
        PixelPen pen(p);
        const PixelPen::Dash dash = PixelPen::dashOf(2);
        pen.smoothLine(QPointF(a.x() + 3.0e6 - 1200.0, 60.0), QPointF(1200.0, 60.0), kInk, 2, &dash);
    }
    const Compare r = compare(painted, direct);
    EXPECT_NEAR(r.inkB, r.inkA, r.inkA * 0.08);
    EXPECT_LE(r.strongMissing, 4);

    QImage far = blank();
    {
        QPainter p(&far);
        PixelPen pen(p);
        const PixelPen::Dash dash = PixelPen::dashOf(2);
        pen.smoothLine(a, b, kInk, 2, &dash);
        // Wholly outside, degenerate or not finite: nothing.
        pen.smoothLine(QPointF(-50, -50), QPointF(-10, -80), kInk, 3);
        pen.smoothLine(QPointF(500, 20), QPointF(900, 90), kInk, 1);
        pen.smoothLine(QPointF(30, 30), QPointF(30, 30), kInk, 2);
        pen.smoothLine(QPointF(std::nan(""), 3), QPointF(40, 40), kInk, 2);
        pen.smoothLine(QPointF(1e300, 3), QPointF(-1e300, 40), kInk, 2);
        pen.smoothLine(QPointF(2e9, 30), QPointF(-2e9, 31), kInk, 2);
    }
    double rowInk = 0, elsewhere = 0;
    for (int y = 0; y < far.height(); ++y)
        for (int x = 0; x < far.width(); ++x) (y == 59 || y == 60 ? rowInk : elsewhere) += ink(far, x, y);
    EXPECT_NEAR(rowInk, 2 * 120 * 10.0 / 12.0, 12.0);  // dashes 10 on, 2 off across the picture
    EXPECT_EQ(elsewhere, 0.0);
}

TEST(OverlayDrawing, BlitLaysAnImageOverThePictureAsThePainterDoes)
{
    QImage label(30, 12, QImage::Format_ARGB32_Premultiplied);
    label.fill(Qt::transparent);
    {
        QPainter p(&label);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(200, 0, 0), 1));
        p.setBrush(QColor(255, 255, 255));
        p.drawRoundedRect(QRectF(0.5, 0.5, 28, 10), 3, 2);
        p.fillRect(QRect(3, 3, 6, 5), QColor(0, 0, 255, 100));
    }
    for (const QPoint at : {QPoint(10, 10), QPoint(-7, -3), QPoint(100, 112), QPoint(200, 10)}) {
        QImage picture(120, 120, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 2, y * 2, 90));
        QImage painted = picture, direct = picture;
        {
            QPainter p(&painted);
            p.drawImage(at, label);
        }
        {
            QPainter p(&direct);
            PixelPen pen(p);
            ASSERT_TRUE(pen.blit(at, label));
        }
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb u = painted.pixel(x, y), v = direct.pixel(x, y);
                ASSERT_LE(std::abs(qRed(u) - qRed(v)) + std::abs(qGreen(u) - qGreen(v)) + std::abs(qBlue(u) - qBlue(v)),
                          3)
                    << x << "," << y << " at " << at.x() << "," << at.y();
            }
    }
    // Another format is left to the painter.
    QImage picture = blank();
    QPainter p(&picture);
    PixelPen pen(p);
    EXPECT_FALSE(pen.blit(QPoint(0, 0), label.convertToFormat(QImage::Format_ARGB32)));
}

// Lines along and across the picture's edges write inside it only: rows
// kept above and below the picture in the same memory stay as they were,
// and a line hugging one side leaves no ink at the other.
TEST(OverlayDrawing, LinesAtTheEdgesStayInsideThePicture)
{
    constexpr int kSide = 100, kGuard = 3;
    constexpr QRgb kCanary = 0xFF123456u;
    std::vector<QRgb> memory(std::size_t(kSide * (kSide + 2 * kGuard)), kCanary);
    QImage picture(reinterpret_cast<uchar*>(memory.data() + kSide * kGuard), kSide, kSide, kSide * 4,
                   QImage::Format_RGB32);
    const struct {
        QPointF a, b;
    } lines[] = {
        {{-5, 0.2}, {105, 0.9}},   {{-5, 99.8}, {105, 99.1}}, {{0.3, -4}, {0.9, 104}},   {{99.7, -4}, {99.2, 104}},
        {{-30, -20}, {130, 120}},  {{0, 0}, {100, 100}},      {{100, 0}, {0, 100}},      {{3, 99.99}, {97, 99.99}},
        {{99.99, 3}, {99.99, 97}}, {{-1e6, 0.5}, {1e6, 1.5}}, {{50, -1e6}, {50.5, 1e6}},
    };
    for (const double width : {1.0, 2.0, 3.0, 9.0})
        for (const bool dashed : {false, true})
            for (const auto& l : lines) {
                picture.fill(Qt::white);
                {
                    QPainter p(&picture);
                    PixelPen pen(p);
                    ASSERT_TRUE(pen.smoothOk());
                    const PixelPen::Dash dash = PixelPen::dashOf(int(width));
                    pen.smoothLine(l.a, l.b, kInk, width, dashed ? &dash : nullptr);
                }
                for (int i = 0; i < kSide * kGuard; ++i) {
                    ASSERT_EQ(memory[std::size_t(i)], kCanary) << "above, width " << width;
                    ASSERT_EQ(memory[memory.size() - 1 - std::size_t(i)], kCanary) << "below, width " << width;
                }
                // Near the left edge only: nothing at the right one (a write
                // past a row's start lands at the end of the row before).
                if (l.a.x() < 1 && l.b.x() < 1 && l.a.x() >= 0) {
                    for (int y = 0; y < kSide; ++y) ASSERT_EQ(ink(picture, kSide - 1, y), 0.0) << y;
                }
            }
}

namespace {

// The aliased wide line as a plain step-by-step loop: at each step along the
// main axis a run of pixels across it, the dashes `dash` steps on and half
// as many off.
QImage referenceLine(QSize size, QPoint a, QPoint b, int width, int dash)
{
    QImage image = blank(size);
    const int dx = std::abs(b.x() - a.x()), dy = std::abs(b.y() - a.y());
    const bool alongX = dx >= dy;
    const int major = alongX ? dx : dy, minor = alongX ? dy : dx;
    const int across = width > 1 && minor * 2 > major ? width + 1 : width;
    const int lo = -(across / 2), hi = (across - 1) / 2;
    const int period = dash > 0 ? dash + std::max(dash / 2, 1) : 0;
    const int step = alongX ? (a.x() < b.x() ? 1 : -1) : (a.y() < b.y() ? 1 : -1);
    const long long delta = alongX ? b.y() - a.y() : b.x() - a.x();
    const long long increment = major > 0 ? delta * 65536 / major : 0;
    long long across16 = (static_cast<long long>(alongX ? a.y() : a.x()) << 16) + 0x8000;
    int along = alongX ? a.x() : a.y();
    for (int i = 0; i <= major; ++i, along += step, across16 += increment) {
        if (period != 0 && i % period >= dash) continue;
        const int m = static_cast<int>(across16 >> 16);
        for (int k = lo; k <= hi; ++k) {
            if (alongX)
                image.setPixel(along, m + k, kInk);
            else
                image.setPixel(m + k, along, kInk);
        }
    }
    return image;
}

}  // namespace

TEST(OverlayDrawing, WideDashedLinesStepAlongTheirMainAxis)
{
    const QSize size(160, 160);
    const QPoint centre(80, 80);
    int compared = 0;
    for (int angle = 0; angle < 360; angle += 7)
        for (const int length : {0, 1, 9, 60})
            for (const int width : {1, 2, 3, 4, 5, 9})
                for (const int dash : {0, 1, 5, 12}) {
                    const double r = angle * M_PI / 180.0;
                    const QPoint a = centre + QPoint(angle % 3, angle % 5);
                    const QPoint b =
                        a + QPoint(int(std::lround(length * std::cos(r))), int(std::lround(length * std::sin(r))));
                    QImage drawn = blank(size);
                    {
                        QPainter p(&drawn);
                        PixelPen pen(p);
                        pen.line(a, b, kInk, width, dash);
                    }
                    ASSERT_EQ(drawn, referenceLine(size, a, b, width, dash))
                        << "angle " << angle << " length " << length << " width " << width << " dash " << dash;
                    ++compared;
                }
    EXPECT_GT(compared, 4000);
}

TEST(OverlayDrawing, SpritesKeepEveryPixelOfTheirImage)
{
    // A label (one-colour stretches, text, a translucent patch and
    // transparent corners), and an image of more colours than fit a byte.
    QImage label(64, 18, QImage::Format_ARGB32_Premultiplied);
    label.fill(Qt::transparent);
    {
        QPainter p(&label);
        p.setPen(QPen(QColor(0, 0, 200), 1));
        p.setBrush(QColor(250, 250, 250));
        p.drawRoundedRect(QRect(0, 0, 62, 16), 3, 2);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.drawText(QRect(2, 0, 60, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("257000123"));
        p.fillRect(QRect(40, 4, 8, 6), QColor(255, 0, 0, 90));
    }
    // Rows of a colour of their own (more than 256 long stretches), then
    // pixels each of its own colour, a transparent one among them.
    QImage colours(40, 300, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < colours.height(); ++y)
        for (int x = 0; x < colours.width(); ++x)
            colours.setPixel(x, y,
                             x < 20        ? qRgba(y & 0xFF, y >> 8, 7, 255)
                                 : x == 30 ? 0u
                                           : qRgba((x * 37) & 0xFF, (y * 11) & 0xFF, x ^ y, 255));
    for (const QImage& image : {label, colours}) {
        const PixelPen::Sprite sprite(image);
        ASSERT_TRUE(sprite.ready);
        // Over a clear picture the sprite comes out as it is, cut at each
        // edge as the painter cuts it.
        for (const QPoint at : {QPoint(5, 7), QPoint(-9, -4), QPoint(90, 100), QPoint(-70, 0), QPoint(3, -100)}) {
            QImage drawn(100, 310, QImage::Format_ARGB32_Premultiplied);
            QImage painted(drawn.size(), QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            painted.fill(Qt::transparent);
            {
                QPainter p(&drawn);
                PixelPen pen(p);
                ASSERT_TRUE(pen.blit(at, sprite));
            }
            {
                QPainter p(&painted);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(at, image);
            }
            ASSERT_EQ(drawn, painted) << at.x() << "," << at.y();
        }
    }
}
