// The danger highlights of a view and its check area: switched, handed
// between views, and drawn over the chart inside the check area.
#include "chart/map_view.h"

#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

namespace chart {

namespace {

// The colour-table entry the highlights are drawn in.
constexpr int kHighlightColourEntry = 5;
// Below this speed (knots) a view that does not always highlight drops its
// highlights.
constexpr double kHighlightLeastSpeed = 2.0;
// The side of the square that marks a point (pixels).
constexpr double kPointSquare = 20.0;

}  // namespace

// The always flag is stored before the option is set and stays changed whatever SetOption returns.
HRESULT MapView::SetDangerHighlight(std::int32_t on, std::uint8_t always)
{
    if (!Initialised) return 1;
    HighlightAlways = always;
    return SetOption(48, on);
}

// Returns a copy made under DangerLock, so the caller can use it while another thread sets a new
// area.
std::vector<GeoPoint> MapView::GetCheckArea() const
{
    if (!Initialised) return {};
    std::lock_guard lock(safety_->DangerLock);
    return safety_->CheckArea;
}

void MapView::SetCheckArea(const std::vector<GeoPoint>& polygon)
{
    // An empty polygon is ignored, so this call can replace a check area but not remove it.
    if (!Initialised || polygon.empty()) return;
    std::lock_guard lock(safety_->DangerLock);
    safety_->CheckArea = polygon;
}

// Only a null list is refused; an empty one is accepted and clears the highlights.
HRESULT MapView::SetDangerObjects(const std::vector<MapObjectRecord>* list)
{
    if (!Initialised || !list) return 1;
    std::lock_guard lock(safety_->DangerLock);
    safety_->HighlightList = *list;
    return S_OK;
}

std::vector<MapObjectRecord> MapView::DangerObjects() const
{
    if (!Initialised) return {};
    std::lock_guard lock(safety_->DangerLock);
    return safety_->HighlightList;
}

// The highlights of a danger list in pixels, in the list's order: the
// squares of points and soundings, the polylines of lines, the outlines of
// areas; and the clip of the check area.
struct MapView::DangerPixels {
    // These fields, down to safetyDepth, are the key of the kept pixels: all of them must match
    // before the clip and items are used again.
    std::uint64_t conversions = 0, content = 0;
    std::vector<MapObjectRecord> list;
    std::vector<GeoPoint> area;
    QRect update;
    double safetyDepth = 0;
    QPainterPath clip;
    // Only the member that suits the kind is filled: squares for points and soundings, lines for
    // lines, outline for areas.
    struct Item {
        GeometryKind kind;
        std::vector<QRectF> squares;
        std::vector<QPolygonF> lines;
        QPainterPath outline;
    };
    std::vector<Item> items;
};

// Works in three stages: copy the danger list and check area under the lock, get their pixels from
// the kept set or make them, then paint. A caller that passes toPixel gets pixels made for that
// call alone.
void MapView::DrawDangerObjects(QPainter& painter, const QRect& update,
                                const std::function<bool(const GeoPoint&, QPointF&)>& toPixel, bool releaseWhenSlow)
{
    if (!Initialised || HighlightOn == 0) return;
    // Unless highlights are always on, they need a look-ahead worker that has a thread and an
    // interval other than -1.
    if (!HighlightAlways && (!LookAheadWorker.hasThread() || LookAheadWorker.IntervalMs.load() == -1)) return;
    std::vector<MapObjectRecord> list;
    std::vector<GeoPoint> area;
    {
        // The lock covers only the checks and the copies, so the slower object reads and
        // conversions below do not hold up threads that set a new list.
        std::lock_guard lock(safety_->DangerLock);
        if (safety_->HighlightList.empty()) return;
        if (!HighlightAlways && safety_->ShipSpeed < kHighlightLeastSpeed) {
            // Clearing changes the shared list, so highlights stay away when the ship speeds up
            // again until a new list is set. Without releaseWhenSlow they are merely not drawn.
            if (releaseWhenSlow) safety_->HighlightList.clear();
            return;
        }
        list = safety_->HighlightList;
        area = safety_->CheckArea;
    }
    std::vector<QColor> colours;
    // The table must hold at least six colours for entry 5 to exist. The colour is fetched at each
    // draw and is not part of the kept pixels.
    if (GetColorTable(ColourScheme, colours) <= kHighlightColourEntry) return;
    const QColor colour = colours[kHighlightColourEntry];
    // Display parameter 7 is used when it is above zero, otherwise parameter 1.
    const double safetyDepth = displayParameter(7) > 0 ? displayParameter(7) : displayParameter(1);

    // Through the view's own conversion the pixels are kept until the view
    // moves or anything they come from changes.
    std::uint64_t conversions = 0;
    // Both counters are read before any conversion. If the view moves while pixels are being made,
    // they are kept under the earlier number and do not match at the next draw.
    if (!toPixel) {
        std::lock_guard lock(stateMutex_);
        conversions = conversions_;
    }
    const std::uint64_t content = contentGeneration_.load();
    std::shared_ptr<const DangerPixels> pixels;
    if (!toPixel) {
        // The shared pointer keeps the chosen set alive after the lock is released, even if
        // another draw replaces dangerPixels_.
        std::lock_guard lock(dangerPixelsMutex_);
        const auto& kept = dangerPixels_;
        if (kept && kept->conversions == conversions && kept->content == content && kept->update == update &&
            kept->safetyDepth == safetyDepth && kept->list == list && kept->area == area)
            pixels = kept;
    }
    if (!pixels) {
        const auto pixel = [&](const GeoPoint& p, QPointF& out) {
            return toPixel ? toPixel(p, out) : GeoToScreen(p, out);
        };
        auto made = std::make_shared<DangerPixels>();
        made->conversions = conversions;
        made->content = content;
        made->update = update;
        made->safetyDepth = safetyDepth;
        // Highlights show only inside the check area and the update rectangle.
        made->clip.addRect(QRectF(update));
        // Without a check area only the update rectangle limits the highlights.
        if (!area.empty()) {
            QPolygonF ring;
            for (const auto& p : area) {
                QPointF px;
                if (pixel(p, px)) ring << px;
            }
            QPainterPath inside;
            inside.setFillRule(Qt::OddEvenFill);
            inside.addPolygon(ring);
            made->clip = made->clip.intersected(inside);
        }
        // The square is one pixel smaller on each side because the pen is 2 wide: around x = 100
        // it runs from 91 to 109, and the pen's outer edges reach 90 and 110.
        const auto square = [](const QPointF& at) {
            return QRectF(at.x() - kPointSquare / 2 + 1, at.y() - kPointSquare / 2 + 1, kPointSquare - 2,
                          kPointSquare - 2);
        };
        for (const auto& entry : list) {
            GeoObjectPtr object;
            // An entry whose object cannot be read is skipped, and the rest of the list is still
            // drawn.
            if (!entry.database || entry.database->object(entry.id, object) != S_OK || !object) continue;
            const Geometry& g = object->geometry();
            std::vector<QPointF> px(g.points.size());
            bool ok = true;
            // One point that cannot be converted drops the whole object, whereas the check area's
            // ring above just leaves such a point out.
            for (std::size_t i = 0; i < g.points.size() && ok; ++i) ok = pixel(g.points[i], px[i]);
            if (!ok || px.empty()) continue;
            DangerPixels::Item item{g.kind, {}, {}, {}};
            switch (g.kind) {
            case GeometryKind::Point: item.squares.push_back(square(px.front())); break;
            // A sounding without a depth entry is marked as well. With a safety depth of 10, a
            // depth of 9.9 is marked and 10 is not.
            case GeometryKind::PointSet:
                // Of a sounding set, the soundings shallower than the safety depth.
                for (std::size_t i = 0; i < px.size(); ++i)
                    if (i >= g.depths.size() || g.depths[i] < safetyDepth) item.squares.push_back(square(px[i]));
                break;
            case GeometryKind::Line:
                for (std::size_t part = 0; part < g.partCount(); ++part) {
                    // The end is limited to the number of points, and a part needs at least two of
                    // them to make a line.
                    const auto b = g.partBegin(part), e = std::min(g.partEnd(part), px.size());
                    if (e > b + 1)
                        item.lines.emplace_back(
                            QList<QPointF>(px.begin() + std::ptrdiff_t(b), px.begin() + std::ptrdiff_t(e)));
                }
                break;
            case GeometryKind::Area:
                // With the odd-even rule, a part lying inside another becomes a hole in the
                // hatching.
                item.outline.setFillRule(Qt::OddEvenFill);
                for (std::size_t part = 0; part < g.partCount(); ++part) {
                    const auto b = g.partBegin(part), e = std::min(g.partEnd(part), px.size());
                    // Fewer than three points enclose no area.
                    if (e <= b + 2) continue;
                    item.outline.addPolygon(
                        QPolygonF(QList<QPointF>(px.begin() + std::ptrdiff_t(b), px.begin() + std::ptrdiff_t(e))));
                    item.outline.closeSubpath();
                }
                break;
            // This continues the loop over the list, so an object of another kind adds no item.
            default: continue;
            }
            made->items.push_back(std::move(item));
        }
        // Moved only now because the loops above still read both. The kept set needs them for the
        // comparison at the next draw.
        made->list = std::move(list);
        made->area = std::move(area);
        if (!toPixel) {
            // The set is stored only when complete, and it is read through a pointer to const, so
            // other draws can share it.
            std::lock_guard lock(dangerPixelsMutex_);
            dangerPixels_ = made;
        }
        pixels = std::move(made);
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Replaces any clip the painter had, which is why the update rectangle is part of this path.
    // The restore below brings the old clip back.
    painter.setClipPath(pixels->clip);
    const QPen pen(colour, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    const QBrush hatch(colour, Qt::DiagCrossPattern);
    for (const auto& item : pixels->items) {
        switch (item.kind) {
        case GeometryKind::Point:
        case GeometryKind::PointSet:
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            for (const QRectF& r : item.squares) painter.drawRect(r);
            break;
        case GeometryKind::Line:
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            for (const QPolygonF& line : item.lines) painter.drawPolyline(line);
            break;
        case GeometryKind::Area:
            // Areas get hatching without a border.
            painter.setPen(Qt::NoPen);
            painter.setBrush(hatch);
            painter.drawPath(item.outline);
            break;
        default: break;
        }
    }
    painter.restore();
}

// Draws the outline whether or not the highlights are on, and converts the points afresh at each
// call.
void MapView::DrawCheckArea(QPainter& painter, const std::function<bool(const GeoPoint&, QPointF&)>& toPixel) const
{
    const std::vector<GeoPoint> area = GetCheckArea();
    // Also covers a view that is not initialised, for which GetCheckArea returns an empty list.
    // The count is taken before conversion, so the ring may end up with fewer points.
    if (area.size() < 3) return;
    std::vector<QColor> colours;
    if (GetColorTable(ColourScheme, colours) <= kHighlightColourEntry) return;
    QPolygonF ring;
    for (const auto& p : area) {
        QPointF px;
        if (toPixel ? toPixel(p, px) : GeoToScreen(p, px)) ring << px;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colours[kHighlightColourEntry], 1.5, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(ring);
    painter.restore();
}

}  // namespace chart
