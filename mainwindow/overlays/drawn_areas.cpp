/*
 * Turns painter calls into a coarse map of touched pixels, as a grid of tiles of 32 by 16 pixels
 * with one byte each. A painter opened on the recording device feeds its paint engine, which
 * remembers pen, brush and transform, reduces drawing calls to rectangles or line segments in
 * device pixels, adds a margin and passes them to the grid. The grid is then read back as pixel
 * rectangles or a region. Device and engine hold references to the same DrawnAreas, which must
 * outlive them and needs its size before anything is drawn, because marking does nothing on a grid
 * without tiles.
 */
#include "mainwindow/overlays/drawn_areas.h"

#include "mainwindow/overlays/overlay_fingerprint.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// A tile index from a coordinate, clamped to 0..count - 1 (coordinates far
// off the picture included).
int tileOf(double v, int tile, int count)
{
    // The limits are tested on the double, before the cast, because converting an out-of-range
    // double to int is undefined. With tile 32 and count 4, 70 gives 2, -5 gives 0 and 1e12 gives
    // 3.
    const double t = std::floor(v / tile);
    // Written as a negation so that NaN lands here too.
    if (!(t > 0)) return 0;
    if (t >= count - 1) return count - 1;
    return int(t);
}

}  // namespace

void DrawnAreas::reset(QSize size)
{
    // An invalid size becomes 0 by 0, which leaves no tiles instead of a negative count.
    size_ = size.isValid() ? size : QSize(0, 0);
    // Rounds up so that a partial tile at the edge counts: a width of 100 gives 4 columns, the
    // last covering pixels 96 to 99.
    columns_ = (size_.width() + kTileWidth - 1) / kTileWidth;
    rows_ = (size_.height() + kTileHeight - 1) / kTileHeight;
    tiles_.assign(std::size_t(columns_) * std::size_t(rows_), 0);
    marked_ = 0;
}

void DrawnAreas::fill()
{
    std::fill(tiles_.begin(), tiles_.end(), std::uint8_t(1));
    marked_ = int(tiles_.size());
}

// Expects a row already within the grid; only the horizontal range is checked here. Both ends are
// inclusive, so a right edge of exactly 32 also marks the second tile.
void DrawnAreas::markRow(int row, double left, double right)
{
    // The clamping in tileOf would otherwise pull a span beside the picture into the first or last
    // column. The negated comparison also drops NaN.
    if (right < 0 || left >= size_.width() || !(left <= right)) return;
    const int c0 = tileOf(left, kTileWidth, columns_), c1 = tileOf(right, kTileWidth, columns_);
    std::uint8_t* t = tiles_.data() + std::size_t(row) * std::size_t(columns_);
    for (int c = c0; c <= c1; ++c) {
        // Counts a tile only when it is newly set, so that marked_ stays the number of ones, on
        // which empty() and full() rely.
        marked_ += t[c] ? 0 : 1;
        t[c] = 1;
    }
}

void DrawnAreas::addRect(const QRectF& rect)
{
    if (tiles_.empty()) return;
    const QRectF r = rect.normalized();
    if (!finite(r.topLeft()) || !finite(r.bottomRight())) return;
    // Must precede tileOf, which would clamp a rectangle wholly above or below the picture into an
    // edge row.
    if (r.bottom() < 0 || r.top() >= size_.height()) return;
    const int r0 = tileOf(r.top(), kTileHeight, rows_), r1 = tileOf(r.bottom(), kTileHeight, rows_);
    for (int row = r0; row <= r1; ++row) markRow(row, r.left(), r.right());
}

// Walks the tile rows the widened line crosses and marks in each just the span the line covers
// there, so that a long diagonal does not mark its whole bounding box.
void DrawnAreas::addLine(QPointF a, QPointF b, double reach)
{
    if (tiles_.empty() || !finite(a) || !finite(b) || !std::isfinite(reach)) return;
    reach = std::max(reach, 0.0);
    // With the upper end first, dy is not negative and the rows run from r0 down to r1.
    if (a.y() > b.y()) std::swap(a, b);
    if (b.y() + reach < 0 || a.y() - reach >= size_.height()) return;
    if (std::max(a.x(), b.x()) + reach < 0 || std::min(a.x(), b.x()) - reach >= size_.width()) return;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const int r0 = tileOf(a.y() - reach, kTileHeight, rows_), r1 = tileOf(b.y() + reach, kTileHeight, rows_);
    for (int row = r0; row <= r1; ++row) {
        // A pixel of this row within reach of the line is within reach
        // of the part of the line between these heights.
        const double y0 = row * double(kTileHeight) - reach, y1 = (row + 1) * double(kTileHeight) + reach;
        // A horizontal or nearly horizontal line keeps its full width in each row, which also
        // avoids dividing by a tiny dy.
        double xa = a.x(), xb = b.x();
        if (dy > 1e-9) {
            // For a line from (0,0) to (160,80) with reach 2, row 1 takes the heights 14 to 34, so
            // t runs from 0.175 to 0.425 and x from 28 to 68. Widened to 26 to 70, that marks
            // tiles 0 to 2.
            const double t0 = std::clamp((y0 - a.y()) / dy, 0.0, 1.0), t1 = std::clamp((y1 - a.y()) / dy, 0.0, 1.0);
            xa = a.x() + dx * t0;
            xb = a.x() + dx * t1;
        }
        markRow(row, std::min(xa, xb) - reach, std::max(xa, xb) + reach);
    }
}

void DrawnAreas::unite(const DrawnAreas& other)
{
    if (other.tiles_.size() != tiles_.size()) {
        // Grids with different tile counts cannot be merged tile by tile, so any mark in the other
        // one marks everything here.
        if (!other.empty()) fill();
        return;
    }
    marked_ = 0;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        tiles_[i] |= other.tiles_[i];
        // Tiles hold 0 or 1, so their sum is the count of marked ones.
        marked_ += tiles_[i];
    }
}

std::vector<QRect> DrawnAreas::rects() const
{
    std::vector<QRect> out;
    if (empty()) return out;
    const QRect picture(QPoint(0, 0), size_);
    for (int row = 0; row < rows_; ++row) {
        const std::uint8_t* t = tiles_.data() + std::size_t(row) * std::size_t(columns_);
        for (int c = 0; c < columns_;) {
            if (!t[c]) {
                ++c;
                continue;
            }
            int end = c + 1;
            while (end < columns_ && t[end]) ++end;
            // Edge tiles can stick out of the picture: at a width of 100, a run ending in column 3
            // would reach pixel 127 and is cut at 99.
            out.push_back(QRect(c * kTileWidth, row * kTileHeight, (end - c) * kTileWidth, kTileHeight) & picture);
            c = end;
        }
    }
    return out;
}

QRegion DrawnAreas::region() const
{
    // The runs are sorted, apart, and of one height along each row: a
    // region as it keeps itself.
    const std::vector<QRect> runs = rects();
    QRegion out;
    out.setRects(runs.data(), int(runs.size()));
    return out;
}

// Marks what each drawing touches, through the painter's transform, widened
// by the pen.
class AreaRecordingEngine final : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating transforms or pens itself, so shapes
    // arrive untransformed and the engine applies its own transform_.
    explicit AreaRecordingEngine(DrawnAreas& areas) : QPaintEngine(QPaintEngine::AllFeatures), areas_(areas) {}

    bool begin(QPaintDevice*) override
    {
        // The engine lives as long as its device and may serve several painters in turn, so state
        // from the previous one is dropped.
        pen_ = QPen();
        brush_ = QBrush();
        transform_ = QTransform();
        return true;
    }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& s) override
    {
        // Copies only what the painter flags as changed; the rest stays valid from earlier
        // updates.
        const DirtyFlags dirty = s.state();
        if (dirty & DirtyPen) pen_ = s.pen();
        if (dirty & DirtyBrush) brush_ = s.brush();
        if (dirty & DirtyTransform) transform_ = s.transform();
    }

    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i) rect(QRectF(rects[i]));
    }
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i) rect(rects[i]);
    }
    void drawLines(const QLine* lines, int count) override
    {
        for (int i = 0; i < count; ++i) line(lines[i].p1(), lines[i].p2(), penReach());
    }
    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i) line(lines[i].p1(), lines[i].p2(), penReach());
    }
    void drawEllipse(const QRectF& r) override { shape(r); }
    void drawEllipse(const QRect& r) override { shape(QRectF(r)); }
    void drawPath(const QPainterPath& path) override
    {
        if (filled()) {
            // A Bézier curve stays within the hull of its control points, so their box holds the
            // whole path.
            shape(path.controlPointRect());
            return;
        }
        // An outline: its lines one by one; a curve within its control points.
        const double reach = penReach();
        QPointF last;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (e.isMoveTo()) {
                last = e;
            } else if (e.isLineTo()) {
                line(last, e, reach);
                last = e;
            } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
                const QPointF c1 = e, c2 = path.elementAt(i + 1), to = path.elementAt(i + 2);
                QPolygonF hull;
                hull << last << c1 << c2 << to;
                mapped(hull.boundingRect(), reach);
                last = to;
                // A curve takes three elements, and the two after the first are plain data that
                // must not be read as elements of their own.
                i += 2;
            }
        }
    }
    void drawPoints(const QPointF* points, int count) override
    {
        const double reach = penReach();
        // A line of no length marks everything within reach of the point.
        for (int i = 0; i < count; ++i) line(points[i], points[i], reach);
    }
    void drawPoints(const QPoint* points, int count) override
    {
        const double reach = penReach();
        for (int i = 0; i < count; ++i) line(QPointF(points[i]), QPointF(points[i]), reach);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        if (count <= 0) return;
        if (mode != PolylineMode && filled()) {
            QRectF box(points[0], points[0]);
            for (int i = 1; i < count; ++i) box |= QRectF(points[i], points[i]);
            shape(box);
            return;
        }
        const double reach = penReach();
        for (int i = 0; i + 1 < count; ++i) line(points[i], points[i + 1], reach);
        // A polyline stays open; the other modes get the closing edge.
        if (mode != PolylineMode) line(points[count - 1], points[0], reach);
        // A single point has no edges for the loop above, so it is marked as a dot.
        if (count == 1) line(points[0], points[0], reach);
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        QPolygonF polygon;
        polygon.reserve(count);
        for (int i = 0; i < count; ++i) polygon << QPointF(points[i]);
        drawPolygon(polygon.constData(), count, mode);
    }
    // Pixmaps and images are drawn without the pen, hence a fixed margin instead of penReach().
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { mapped(r, 1.0); }
    void drawTiledPixmap(const QRectF& r, const QPixmap&, const QPointF&) override { mapped(r, 1.0); }
    void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { mapped(r, 1.0); }
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // The glyphs' pixels as the font measures them, and the line's
        // height along the text's advance.
        const QFontMetricsF metrics(item.font());
        QRectF box = metrics.boundingRect(item.text()).translated(p);
        box |= QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        mapped(box, 2.0 + metrics.height() * 0.1);
    }

private:
    bool filled() const { return brush_.style() != Qt::NoBrush; }
    // Transform types are ordered by complexity, and only projections lie above shear.
    bool affine() const { return transform_.type() <= QTransform::TxShear; }

    // Half the pen's width on the device, with room for its joins, square
    // caps and antialiasing.
    double penReach() const
    {
        constexpr double kEdge = 2.0;  // antialiasing and rounding to pixels
        // Shapes without an outline still need the edge allowance.
        if (pen_.style() == Qt::NoPen) return kEdge;
        double width = pen_.widthF();
        const bool cosmetic = pen_.isCosmetic() || width <= 0;
        if (width <= 0) width = 1;
        if (!cosmetic) {
            // The lengths of the transformed unit steps along x and y give the scale; cosmetic
            // pens keep their width on the device and skip this.
            const double sx = std::hypot(transform_.m11(), transform_.m12());
            const double sy = std::hypot(transform_.m21(), transform_.m22());
            width *= std::max(sx, sy);
        }
        const bool miter = pen_.joinStyle() == Qt::MiterJoin || pen_.joinStyle() == Qt::SvgMiterJoin;
        // A square cap's corner lies about 0.71 widths from the line's end, which 0.75 covers. A
        // pen 4 wide gives 3 + 2 = 5, or 8 + 2 = 10 with a miter join of limit 2.
        const double reach = miter ? width * std::max(pen_.miterLimit(), 1.0) : width * 0.75;
        return reach + kEdge;
    }

    void line(QPointF a, QPointF b, double reach)
    {
        // An affine map keeps a segment straight between its mapped ends; under a projection the
        // segment's whole box is mapped instead.
        if (affine()) {
            areas_.addLine(transform_.map(a), transform_.map(b), reach);
            return;
        }
        mapped(QRectF(a, b).normalized(), reach);
    }
    void rect(const QRectF& r)
    {
        if (filled()) {
            shape(r);
            return;
        }
        // Without a fill only the four sides are marked, so tiles well inside a large frame stay
        // clear.
        const double reach = penReach();
        line(r.topLeft(), r.topRight(), reach);
        line(r.topRight(), r.bottomRight(), reach);
        line(r.bottomRight(), r.bottomLeft(), reach);
        line(r.bottomLeft(), r.topLeft(), reach);
    }
    // A filled shape within `box`, with its outline's pen.
    void shape(const QRectF& box) { mapped(box, penReach()); }
    void mapped(const QRectF& box, double margin)
    {
        // The margin is added after mapping because it is in device pixels.
        areas_.addRect(transform_.mapRect(box.normalized()).adjusted(-margin, -margin, margin, margin));
    }

    DrawnAreas& areas_;
    QPen pen_;
    QBrush brush_;
    QTransform transform_;
};

AreaRecordingDevice::AreaRecordingDevice(DrawnAreas& areas, int dotsPerMeterX, int dotsPerMeterY)
    : areas_(areas), dpmX_(dotsPerMeterX), dpmY_(dotsPerMeterY), engine_(std::make_unique<AreaRecordingEngine>(areas))
{}

// Defined here because the header only declares the engine, and unique_ptr needs the complete type
// to delete it.
AreaRecordingDevice::~AreaRecordingDevice() = default;

QPaintEngine* AreaRecordingDevice::paintEngine() const { return engine_.get(); }

int AreaRecordingDevice::metric(PaintDeviceMetric metric) const
{
    // As a 32-bit image of the areas' size and the resolution given.
    if (const std::optional<int> value = ImageLikeMetric(metric, areas_.size(), dpmX_, dpmY_)) return *value;
    return QPaintDevice::metric(metric);
}

}  // namespace mainwindow
