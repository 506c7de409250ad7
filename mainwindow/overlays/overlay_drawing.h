// Small drawing routines the overlays share.
#pragma once

#include <QColor>
#include <QPainter>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace mainwindow {

// Line styles of the stored objects and tools.
enum LineStyle : int { StyleSolid = 0, StyleDash = 1, StyleDot = 2, StyleDashDot = 3, StyleDashDotDot = 4 };

// A line in a colour, style (solid, dash, dot, dash-dot, dash-dot-dot) and
// width.  Nothing when both ends are the same point.  The painter's pen is
// left as it was.
void drawStyledLine(QPainter& painter, const QColor& colour, int style, QPointF a, QPointF b, int width);

// A filled track dot (5 x 5 pixels from -3 to +1 around the point, corners cut).
void drawDot(QPainter& painter, const QColor& colour, int x, int y);

// The texts drawn over the chart (route labels, wheel-over times, names,
// target labels, the tools' texts) lie on a backing that sets them off,
// so that they read at 4.5:1 on whatever the chart shows beneath, by day,
// dusk and night.  The backing follows the scheme: it is never lighter
// than the scheme's window colours (at dusk and night dark, so that no
// light patch glares on the dark chart).  Black under a light text; under
// a dark one the dimmest grey that reads with it where the scheme allows
// one that light, else black, and the text itself made lighter in its own
// hue until it reads on it.
struct ChartTextColours {
    QColor text;
    QColor backing;
};
ChartTextColours chartTextColours(const QColor& text);
// On `preferred` (a box's own fill) where the text reads on it and the
// fill is no lighter than the scheme allows a backing, else the above.
ChartTextColours chartTextColours(const QColor& text, const QColor& preferred);
// The text in the painter's font with its baseline starting at `at`, its
// strokes ringed by `backing` (QPainter::drawText(QPointF, text) with a halo).
// The colours as given: `colour` on `backing`; without a backing, the
// colours chartTextColours(colour) chooses.
void drawChartText(QPainter& painter, QPointF at, const QString& text, const QColor& colour, const QColor& backing);
void drawChartText(QPainter& painter, QPointF at, const QString& text, const QColor& colour);
// The text placed in `box` as QPainter::drawText(box, flags, text) places it.
void drawChartText(QPainter& painter, const QRectF& box, int flags, const QString& text, const QColor& colour,
                   const QColor& backing);
void drawChartText(QPainter& painter, const QRectF& box, int flags, const QString& text, const QColor& colour);
// For the scenes that measure the texts on the picture: false draws each
// text's backing without its glyphs, so that a picture without the glyphs
// shows what lies right under them.  Kept for the tests on purpose.
void setChartTextGlyphsShown(bool shown);
bool chartTextGlyphsShown();

}  // namespace mainwindow

namespace mainwindow {

class DrawnAreas;
class FingerprintDevice;

// Straight pixel drawing into the image a painter draws on, for the many
// small items of a pass (target symbols and vectors): much cheaper than the
// painter's wide pens.  Only when the painter draws untransformed and
// unclipped into a 32-bit image; otherwise `ok()` is false and the caller
// uses the painter.  On an AreaRecordingDevice (drawn_areas.h) the pen
// draws nothing and marks where it would draw, and on a FingerprintDevice
// (overlay_fingerprint.h) it adds what it would draw to the fingerprint,
// both as into a premultiplied image.
class PixelPen {
public:
    explicit PixelPen(QPainter& painter);
    bool ok() const { return image_ != nullptr || areas_ != nullptr || print_ != nullptr; }
    // A line `width` pixels wide (a square brush along the line); `dash` > 0
    // draws `dash` pixels on and `dash / 2` off, starting with a dash.
    void line(QPoint a, QPoint b, QRgb colour, int width, int dash = 0);
    // A closed polygon outline.
    void polygon(const QPoint* points, int count, QRgb colour, int width);
    // The track dot of drawDot (5 x 5 pixels, corners cut) at a pixel.
    void trackDot(int x, int y, QRgb colour);

    // Antialiased drawing in an opaque colour, with the painter's look (square
    // caps, the same dash lengths) at a small part of its cost: each pixel
    // gets the share of its area that the line covers.  Only where
    // `smoothOk()`; otherwise the caller uses the painter.
    struct Dash {
        double on = 0, off = 0;  // pixels along the line
        double start = 0;        // where along the line the first dash starts
        // The lengths count pixels along the line's main axis (x or y)
        // instead of along the line, as the painter does for 1-pixel lines.
        bool mainAxis = false;
    };
    // The dashes of the painter's pens: Qt::DashLine `width` pixels wide
    // (square caps), and the 1-pixel Qt::DotLine.
    static Dash dashOf(int width) { return {4.0 * width + width, 2.0 * width - width, -width / 2.0, false}; }
    static Dash dotted() { return {1.0, 2.0, 2.0, true}; }
    bool smoothOk() const { return (image_ != nullptr && blendable_) || areas_ != nullptr || print_ != nullptr; }
    // A straight line from `a` to `b` (pixel (x, y) covers x..x + 1, y..y + 1), `width`
    // pixels wide, extended by half the width at both ends; dashed when
    // `dash` is given.
    void smoothLine(QPointF a, QPointF b, QRgb colour, double width, const Dash* dash = nullptr);
    // An open polyline of such lines (solid).
    void smoothPolyline(const QPointF* points, int count, QRgb colour, double width);
    // A rectangle's outline (QPainter::drawRect with a pen of `width`).
    void smoothRect(const QRectF& rect, QRgb colour, double width);
    // A premultiplied 32-bit image laid over the picture with its top left
    // corner at `at` (QPainter::drawImage without its set-up per call, for
    // many small images).  False when the image is of another format.
    bool blit(QPoint at, const QImage& image);
    // An image laid over pictures many times (a label), kept in one block
    // that a pass reads straight through: each row as long stretches of one
    // opaque colour (filled, nothing read), other opaque pixels (copied)
    // and translucent ones (blended); wholly transparent pixels are left out.
    struct Sprite {
        QImage image;
        // the runs, their fill colours, then the copied and blended pixels
        // (laid out in overlay_drawing.cpp)
        std::vector<std::uint32_t> packed;
        bool ready = false;  // a premultiplied 32-bit image, runs taken
        Sprite() = default;
        explicit Sprite(QImage premultiplied);
    };
    bool blit(QPoint at, const Sprite& sprite);

private:
    void dot(int x, int y, QRgb colour, int width);
    // Pixels from..to across a line: a column at x = `at`, or a row at y = `at`.
    void run(int at, int from, int to, QRgb colour, bool horizontal);
    QRgb* row(int y) const { return reinterpret_cast<QRgb*>(bits_ + qsizetype(y) * bytesPerLine_); }
    QImage* image_ = nullptr;
    DrawnAreas* areas_ = nullptr;         // recording instead of drawing
    FingerprintDevice* print_ = nullptr;  // fingerprinting instead of drawing
    uchar* bits_ = nullptr;               // taken once: no detach check per pixel row
    qsizetype bytesPerLine_ = 0;
    int width_ = 0, height_ = 0;
    bool blendable_ = false;  // premultiplied or opaque pixels: blending is exact
};

}  // namespace mainwindow
