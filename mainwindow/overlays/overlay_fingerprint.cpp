/*
 * Turns drawing into a 64-bit number instead of pixels. A QPainter opened on the device hands its
 * state changes and shapes to the engine, which mixes them one after another into a running sum.
 * Drawing done without the painter enters the same sum through the device's add functions, so the
 * order between the two kinds counts as well. The sum starts at a fixed value and neither `begin`
 * nor `end` resets it, so two passes compare only when each has a device of its own.
 */
#include "mainwindow/overlays/overlay_fingerprint.h"

#include <QFont>
#include <QGradient>
#include <QImage>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>
#include <QTransform>

#include <bit>
#include <cstring>

namespace mainwindow {

namespace {

// The SplitMix64 finishing steps. Each step (adding a constant, xor with a shifted copy,
// multiplying by an odd number) can be undone, so two different inputs never give the same output,
// and one changed bit spreads over the whole word.
std::uint64_t mix(std::uint64_t v)
{
    v += 0x9e3779b97f4a7c15ull;
    v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
    v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
    return v ^ (v >> 31);
}

}  // namespace

// Claims all features, so QPainter passes transforms, gradients and clips on as they are instead
// of first breaking them down into simpler calls.
class FingerprintEngine final : public QPaintEngine {
public:
    FingerprintEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    std::uint64_t value() const { return sum_; }
    void note(std::uint64_t v) { add(v); }
    void noteReal(qreal v) { addReal(v); }
    void noteBytes(const void* data, std::size_t n) { addBytes(data, n); }

    bool begin(QPaintDevice*) override
    {
        // Opening and closing a painter count too: the same shapes drawn by one painter or split
        // over two give different sums.
        add(1);
        return true;
    }
    bool end() override
    {
        add(2);
        return true;
    }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& s) override
    {
        // Flags of what changed since the last update. The fields below go in by these flags
        // alone, in a fixed order, so a pass that sets its state in other steps can differ even
        // where the shapes agree.
        const DirtyFlags dirty = s.state();
        add(0x100 | std::uint64_t(dirty));
        if (dirty & DirtyPen) addPen(s.pen());
        if (dirty & DirtyBrush) addBrush(s.brush());
        if (dirty & DirtyBrushOrigin) addPoint(s.brushOrigin());
        if (dirty & DirtyBackground) addBrush(s.backgroundBrush());
        if (dirty & DirtyBackgroundMode) add(std::uint64_t(s.backgroundMode()));
        if (dirty & DirtyFont) addText(s.font().key());
        if (dirty & DirtyTransform) addTransform(s.transform());
        // The same region replaces the old clip or is intersected with it depending on the
        // operation, so the shape alone would not tell the two apart.
        if (dirty & (DirtyClipRegion | DirtyClipPath)) add(std::uint64_t(s.clipOperation()));
        if (dirty & DirtyClipRegion) {
            const QRegion region = s.clipRegion();
            add(std::uint64_t(region.rectCount()));
            for (const QRect& r : region) addRect(QRectF(r));
        }
        if (dirty & DirtyClipPath) addPath(s.clipPath());
        if (dirty & DirtyClipEnabled) add(s.isClipEnabled() ? 1 : 0);
        if (dirty & DirtyHints) add(std::uint64_t(s.renderHints().toInt()));
        if (dirty & DirtyCompositionMode) add(std::uint64_t(s.compositionMode()));
        if (dirty & DirtyOpacity) addReal(s.opacity());
    }

    // The whole-number and the floating-point overloads share a kind number and convert to the
    // same form: QRect(0, 0, 10, 10) and QRectF(0, 0, 10, 10) both add the corners (0, 0) and (10,
    // 10).
    void drawRects(const QRect* rects, int count) override
    {
        add(10);
        for (int i = 0; i < count; ++i) addRect(QRectF(rects[i]));
    }
    void drawRects(const QRectF* rects, int count) override
    {
        add(10);
        for (int i = 0; i < count; ++i) addRect(rects[i]);
    }
    void drawLines(const QLine* lines, int count) override
    {
        add(11);
        for (int i = 0; i < count; ++i) {
            addPoint(lines[i].p1());
            addPoint(lines[i].p2());
        }
    }
    void drawLines(const QLineF* lines, int count) override
    {
        add(11);
        for (int i = 0; i < count; ++i) {
            addPoint(lines[i].p1());
            addPoint(lines[i].p2());
        }
    }
    void drawEllipse(const QRectF& r) override
    {
        add(12);
        addRect(r);
    }
    void drawEllipse(const QRect& r) override
    {
        add(12);
        addRect(QRectF(r));
    }
    void drawPath(const QPainterPath& path) override
    {
        add(13);
        addPath(path);
    }
    void drawPoints(const QPointF* points, int count) override
    {
        add(14);
        for (int i = 0; i < count; ++i) addPoint(points[i]);
    }
    void drawPoints(const QPoint* points, int count) override
    {
        add(14);
        for (int i = 0; i < count; ++i) addPoint(points[i]);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        // The mode sits above the kind's eight bits, since the same points give another picture as
        // an open polyline than as a filled polygon. Polyline mode, 3, gives 15 + 3 * 256 = 783.
        add(15 | std::uint64_t(mode) << 8);
        for (int i = 0; i < count; ++i) addPoint(points[i]);
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        add(15 | std::uint64_t(mode) << 8);
        for (int i = 0; i < count; ++i) addPoint(points[i]);
    }
    void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF& sr) override
    {
        add(16);
        addRect(r);
        addRect(sr);
        // The key stands for the pixels, so a large pixmap costs two words here instead of a read
        // of its contents.
        addImage(pixmap.cacheKey(), pixmap.size());
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pixmap, const QPointF& s) override
    {
        add(17);
        addRect(r);
        addPoint(s);
        addImage(pixmap.cacheKey(), pixmap.size());
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags flags) override
    {
        add(18 | std::uint64_t(flags.toInt()) << 8);
        addRect(r);
        addRect(sr);
        addImage(image.cacheKey(), image.size());
    }
    // The glyphs are not looked at: text, font, flags and the laid-out width stand for them. The
    // width tells apart runs of the same text and font that are spaced differently.
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        add(19 | std::uint64_t(item.renderFlags().toInt()) << 8);
        addPoint(p);
        addText(item.text());
        addText(item.font().key());
        addReal(item.width());
    }

private:
    // The old sum goes through `mix` together with the new value, so what came earlier affects
    // each later step and swapping two values changes the result.
    void add(std::uint64_t v) { sum_ = mix(sum_ ^ v) + 0x632be59bd9b4e019ull; }
    // Compares by bits, without tolerance: a shift of a tiny fraction of a pixel counts, and so
    // does 0.0 against -0.0. The cast to double keeps the sizes equal where qreal is a float.
    void addReal(qreal v) { add(std::bit_cast<std::uint64_t>(double(v))); }
    void addPoint(QPointF p)
    {
        addReal(p.x());
        addReal(p.y());
    }
    void addRect(const QRectF& r)
    {
        addPoint(r.topLeft());
        addPoint(r.bottomRight());
    }
    void addColour(const QColor& c)
    {
        // An invalid colour also reads as black, so its validity has to go in beside the channels.
        add(std::uint64_t(c.spec()) << 32 | std::uint64_t(c.isValid()));
        add(c.rgba64());
    }
    void addText(const QString& s)
    {
        // The length goes first, so "ab" followed by "c" does not add the same values as "a"
        // followed by "bc".
        add(std::uint64_t(s.size()));
        addBytes(s.constData(), std::size_t(s.size()) * sizeof(QChar));
    }
    // Takes eight bytes at a time and copies them out, so `data` need not be aligned. The tail is
    // padded with zeros and carries its length in the top byte: 11 bytes give one whole word and
    // then three bytes marked with 3. An exact multiple of eight still adds one closing word.
    void addBytes(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            add(w);
        }
        std::uint64_t rest = 0;
        std::memcpy(&rest, p + i, n - i);
        add(rest ^ (std::uint64_t(n - i) << 56));
    }
    void addTransform(const QTransform& t)
    {
        add(std::uint64_t(t.type()));
        // The identity is told by its type alone, which saves nine values for the common
        // untransformed case.
        if (t.type() == QTransform::TxNone) return;
        for (qreal v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()}) addReal(v);
    }
    void addPath(const QPainterPath& path)
    {
        add(std::uint64_t(path.fillRule()) << 32 | std::uint64_t(path.elementCount()));
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            add(std::uint64_t(e.type));
            addReal(e.x);
            addReal(e.y);
        }
    }
    // An image or pixmap by its cache key, which changes whenever its
    // pixels change (an image made anew for each drawing counts as a change).
    void addImage(qint64 cacheKey, QSize size)
    {
        add(std::uint64_t(cacheKey));
        add(std::uint64_t(size.width()) << 32 | std::uint64_t(size.height()));
    }
    // A brush's pattern by its pixels: a brush made anew for each drawing
    // gives its pattern a new image each time.
    void addPattern(const QImage& image)
    {
        add(std::uint64_t(image.width()) << 32 | std::uint64_t(image.height()));
        add(std::uint64_t(image.format()));
        // A null image has no rows to read; its size and format are already in.
        if (image.isNull()) return;
        const std::size_t row = std::size_t(image.width()) * std::size_t(image.depth()) / 8;
        for (int y = 0; y < image.height(); ++y) addBytes(image.constScanLine(y), row);
        // In an indexed image the pixels are just positions in this table, so a changed table
        // changes the picture while the rows stay equal.
        for (const QRgb c : image.colorTable()) add(c);
    }
    void addBrush(const QBrush& b)
    {
        add(std::uint64_t(b.style()));
        addColour(b.color());
        addTransform(b.transform());
        if (b.style() == Qt::TexturePattern) addPattern(b.textureImage());
        // Null for a brush without a gradient. The casts below rest on the type test before them,
        // as each kind of gradient keeps its geometry in its own class.
        if (const QGradient* g = b.gradient()) {
            add(std::uint64_t(g->type()) << 16 | std::uint64_t(g->spread()) << 8 | std::uint64_t(g->coordinateMode()));
            for (const auto& stop : g->stops()) {
                addReal(stop.first);
                addColour(stop.second);
            }
            if (g->type() == QGradient::LinearGradient) {
                const auto* l = static_cast<const QLinearGradient*>(g);
                addPoint(l->start());
                addPoint(l->finalStop());
            } else if (g->type() == QGradient::RadialGradient) {
                const auto* r = static_cast<const QRadialGradient*>(g);
                addPoint(r->center());
                addPoint(r->focalPoint());
                addReal(r->centerRadius());
                addReal(r->focalRadius());
            } else if (g->type() == QGradient::ConicalGradient) {
                const auto* c = static_cast<const QConicalGradient*>(g);
                addPoint(c->center());
                addReal(c->angle());
            }
        }
    }
    void addPen(const QPen& pen)
    {
        // Style, cap, join and cosmetic flag each get bits of their own: a solid pen (1) with
        // square caps (0x10) and bevel joins (0x40) gives 0x401001.
        add(std::uint64_t(pen.style()) | std::uint64_t(pen.capStyle()) << 8 | std::uint64_t(pen.joinStyle()) << 16 |
            std::uint64_t(pen.isCosmetic()) << 32);
        addReal(pen.widthF());
        addReal(pen.miterLimit());
        addReal(pen.dashOffset());
        // The named styles imply their pattern, so the lengths are needed just for a custom one.
        if (pen.style() == Qt::CustomDashLine)
            for (qreal d : pen.dashPattern()) addReal(d);
        addBrush(pen.brush());
    }

    std::uint64_t sum_ = 0x243f6a8885a308d3ull;
};

FingerprintDevice::FingerprintDevice(QSize size, int dotsPerMeterX, int dotsPerMeterY)
    : size_(size), dpmX_(dotsPerMeterX), dpmY_(dotsPerMeterY), engine_(std::make_unique<FingerprintEngine>())
{}

// Defined here, where FingerprintEngine is a complete type: the header merely declares it, and
// unique_ptr cannot delete it there.
FingerprintDevice::~FingerprintDevice() = default;

std::uint64_t FingerprintDevice::value() const { return engine_->value(); }

void FingerprintDevice::add(std::uint64_t v) { engine_->note(v); }

void FingerprintDevice::addReal(double v) { engine_->noteReal(v); }

void FingerprintDevice::addBytes(const void* data, std::size_t n) { engine_->noteBytes(data, n); }

// The device keeps ownership; QPainter uses the engine while it is open on the device.
QPaintEngine* FingerprintDevice::paintEngine() const { return engine_.get(); }

// Both resolutions must be above zero, as the millimetre sizes divide by them. At 3780 dots per
// metre a width of 1920 gives 1920 * 1000 / 3780, rounded to 508 mm, and 3780 * 0.0254 rounds to
// 96 dpi.
std::optional<int> ImageLikeMetric(QPaintDevice::PaintDeviceMetric metric, QSize size, double dpmX, double dpmY)
{
    switch (metric) {
    case QPaintDevice::PdmWidth: return size.width();
    case QPaintDevice::PdmHeight: return size.height();
    case QPaintDevice::PdmWidthMM: return qRound(size.width() * 1000.0 / dpmX);
    case QPaintDevice::PdmHeightMM: return qRound(size.height() * 1000.0 / dpmY);
    case QPaintDevice::PdmNumColors: return 0;
    case QPaintDevice::PdmDepth: return 32;
    case QPaintDevice::PdmDpiX:
    case QPaintDevice::PdmPhysicalDpiX: return qRound(dpmX * 0.0254);
    case QPaintDevice::PdmDpiY:
    case QPaintDevice::PdmPhysicalDpiY: return qRound(dpmY * 0.0254);
    case QPaintDevice::PdmDevicePixelRatio: return 1;
    // The ratio of 1 again, in the fixed-point scale in which QPaintDevice passes fractional
    // ratios.
    case QPaintDevice::PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    default: return std::nullopt;
    }
}

int FingerprintDevice::metric(PaintDeviceMetric metric) const
{
    // As a 32-bit image of the size and resolution given.
    if (const std::optional<int> value = ImageLikeMetric(metric, size_, dpmX_, dpmY_)) return *value;
    return QPaintDevice::metric(metric);
}

}  // namespace mainwindow
