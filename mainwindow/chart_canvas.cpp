#include "mainwindow/chart_canvas.h"

#include "mainwindow/overlays/overlay_fingerprint.h"

#include "chart/map_view.h"

#include <QCursor>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mainwindow {

ChartCanvas::ChartCanvas(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MapBox"));
    // The picture covers the whole canvas: no background erase before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
}

ChartCanvas::~ChartCanvas() = default;

void ChartCanvas::setView(const chart::MapView* view)
{
    view_ = view;
    composedStale_ = true;
    schedulePass();
}

void ChartCanvas::setPicture(const QImage& picture, const chart::SceneEchoes& echoes)
{
    picture_ = picture;
    echoes_ = echoes.layer.size() == picture.size() ? echoes : chart::SceneEchoes{};
    composedStale_ = true;
    schedulePass();
}

void ChartCanvas::refreshOverlays()
{
    overlaysChanged_ = true;
    schedulePass();
}

void ChartCanvas::refreshDynamic() { schedulePass(); }

void ChartCanvas::schedulePass()
{
    passDue_ = true;
    if (passScheduled_) return;
    passScheduled_ = true;
    QMetaObject::invokeMethod(this, &ChartCanvas::runScheduledPass, Qt::QueuedConnection);
}

void ChartCanvas::runScheduledPass()
{
    passScheduled_ = false;
    // A hidden canvas (or one in a minimised window) makes its pass at the
    // paint that shows it.
    if (passDue_ && isVisible() && !window()->isMinimized()) updateDisplay();
}

void ChartCanvas::addLayer(std::shared_ptr<IOverlayLayer> layer, int z)
{
    if (!layer) return;
    auto at = std::upper_bound(layers_.begin(), layers_.end(), z, [](int v, const Layer& l) { return v < l.z; });
    if (!isDynamic(z)) composedStale_ = true;
    layers_.insert(at, {std::move(layer), z});
    schedulePass();
}

std::vector<const IOverlayLayer*> ChartCanvas::layers() const
{
    std::vector<const IOverlayLayer*> out;
    for (const auto& l : layers_) out.push_back(l.layer.get());
    return out;
}

void ChartCanvas::paintLayers(QPainter& painter, bool dynamic)
{
    for (const auto& l : layers_) {
        if (isDynamic(l.z) != dynamic) continue;
        painter.save();
        l.layer->paint(painter, view_, size());
        painter.restore();
    }
}

void ChartCanvas::startLikeWindow(QPainter& painter) const
{
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.setBackground(palette().brush(backgroundRole()));
}

void ChartCanvas::takePointer()
{
    pointer_.reset();
    if (underMouse()) pointer_ = mapFromGlobal(QCursor::pos());
}

// What the static layers would draw now, summed up without drawing.
std::uint64_t ChartCanvas::staticFingerprint()
{
    const QImage probe = composed_.isNull() ? QImage(1, 1, QImage::Format_ARGB32_Premultiplied) : composed_;
    FingerprintDevice device(size(), probe.dotsPerMeterX(), probe.dotsPerMeterY());
    QPainter painter(&device);
    paintLayers(painter, false);
    painter.end();
    return device.value();
}

// A new composition when the picture, the view or the size changed, or when
// the static layers draw otherwise than in the kept one.
void ChartCanvas::updateComposition()
{
    if (composedStale_ || composed_.size() != size()) {
        compose(staticFingerprint());
        return;
    }
    if (!overlaysChanged_) return;
    overlaysChanged_ = false;
    if (const std::uint64_t print = staticFingerprint(); print != composedPrint_) compose(print);
}

// The picture with the radar's echoes over it, black where it does not
// reach.
void ChartCanvas::paintPicture(QPainter& painter) const
{
    const QRect all(QPoint(0, 0), size());
    if (picture_.isNull()) {
        painter.fillRect(all, QColor(0, 0, 0));
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), picture_);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    chart::paintEchoes(painter, echoes_);
    if (picture_.width() < width() || picture_.height() < height()) {
        painter.fillRect(QRect(picture_.width(), 0, width() - picture_.width(), height()), Qt::black);
        painter.fillRect(QRect(0, picture_.height(), width(), height() - picture_.height()), Qt::black);
    }
}

// The chart bitmap: the picture and the static overlay on top.
void ChartCanvas::compose(std::uint64_t fingerprint)
{
    ++compositions_;
    composedStale_ = false;
    overlaysChanged_ = false;
    composedPrint_ = fingerprint;
    if (composed_.size() != size()) composed_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    if (composed_.isNull()) return;
    QPainter painter(&composed_);
    paintPicture(painter);
    paintLayers(painter, false);
}

void ChartCanvas::render(QPainter& painter, bool full)
{
    takePointer();
    if (full)
        compose(staticFingerprint());
    else
        updateComposition();
    // The composition is opaque: copied, not blended.
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), composed_);
    painter.setCompositionMode(mode);
    paintLayers(painter, true);
}

QImage ChartCanvas::drawAnew()
{
    takePointer();
    QImage out(size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;
    {
        QPainter painter(&out);
        paintPicture(painter);
        paintLayers(painter, false);
    }
    QPainter painter(&out);
    startLikeWindow(painter);
    paintLayers(painter, true);
    return out;
}

QRegion ChartCanvas::updateDisplay()
{
    passDue_ = false;
    takePointer();
    updateComposition();
    if (composed_.isNull()) return {};
    // After a new composition (or at the first pass) the whole bitmap is laid anew.
    const bool whole = display_.size() != size() || drawn_.size() != size() || displayedComposition_ != compositions_;
    if (display_.size() != size()) display_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    if (display_.isNull()) return {};
    // Where the dynamic layers draw now.  While they draw over most of the
    // window (thousands of targets) that costs more than it saves: the
    // whole bitmap is laid anew, and every 16th pass looks again.
    DrawnAreas now(size());
    bool wide = false;
    if (!whole && drawn_.markedTiles() * 4 > drawn_.tileCount() * 3)
        wide = ++widePasses_ % 16 != 0;
    else
        widePasses_ = 0;
    if (wide) {
        now.fill();
    } else {
        AreaRecordingDevice device(now, display_.dotsPerMeterX(), display_.dotsPerMeterY());
        QPainter painter(&device);
        startLikeWindow(painter);
        paintLayers(painter, true);
    }
    {
        // The composition back where the last pass drew (it is opaque:
        // copied, not blended), then the pass.
        QPainter painter(&display_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (whole || drawn_.full())
            painter.drawImage(QPoint(0, 0), composed_);
        else
            for (const QRect& r : drawn_.rects()) painter.drawImage(r.topLeft(), composed_, r);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        startLikeWindow(painter);
        paintLayers(painter, true);
    }
    QRegion changed;
    drawn_.unite(now);
    if (whole || drawn_.full())
        changed = rect();
    else
        changed = drawn_.region();
    drawn_ = std::move(now);
    displayedComposition_ = compositions_;
    if (!changed.isEmpty()) update(changed);
    lastChange_ = changed;
    return changed;
}

void ChartCanvas::paintEvent(QPaintEvent* event)
{
    ++paints_;
    // A paint before the pass that was due (or after a composition made
    // elsewhere) makes the pass first; the areas it changes outside this
    // paint are repainted next.
    if (passDue_ || display_.size() != size() || displayedComposition_ != compositions_) updateDisplay();
    if (display_.size() != size()) return;
    QPainter window(this);
    window.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : event->region()) {
        const QRect part = r & rect();
        if (!part.isEmpty()) window.drawImage(part.topLeft(), display_, part);
    }
}

void ChartCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    composedStale_ = true;
    schedulePass();
    emit resized(size());
}

void DangerHighlightLayer::paint(QPainter& painter, const chart::MapView* shown, QSize size)
{
    chart::MapView* v = view ? view() : nullptr;
    if (!v || v != shown || !v->ready()) return;
    v->DrawCheckArea(painter);
    v->DrawDangerObjects(painter, QRect(QPoint(0, 0), size));
}

void OwnShipMarkLayer::paint(QPainter& painter, const chart::MapView* view, QSize size)
{
    if (!view || !ownShip || size.height() < 11) return;
    std::int32_t lon = 0, lat = 0;
    double heading = 0;
    if (!ownShip(lon, lat, heading)) return;
    QPointF at;
    if (!view->GeoToScreen(core::GeoPoint{lon, lat}, at)) return;
    const auto colour = [this](int n, QColor fallback) { return colours ? colours->colour(n) : fallback; };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    core::GeoPoint end{};
    QPointF endAt;
    if (vectorEnd && vectorEnd(end) && view->GeoToScreen(end, endAt)) {
        painter.setPen(QPen(colour(24, QColor(0, 160, 0)), 2));
        painter.drawLine(endAt, at);
    }
    painter.setPen(QPen(colour(0, QColor(255, 0, 0)), 3));
    painter.drawEllipse(at, 8, 8);
    painter.setPen(QPen(colour(5, QColor(0, 0, 0)), 1));
    painter.drawLine(QPointF(0, 0), QPointF(0, size.height()));
    painter.drawEllipse(at, 6, 6);
    if (sector) {
        const std::vector<core::GeoPoint> corners = sector();
        if (corners.size() >= 3) {
            QPolygonF outline{at};
            for (const core::GeoPoint& c : corners) {
                QPointF p;
                if (view->GeoToScreen(c, p)) outline << p;
            }
            outline << at;
            painter.setPen(QPen(colour(5, QColor(0, 0, 0)), 1, Qt::DotLine));
            painter.drawPolyline(outline);
        }
    }
    painter.restore();
}

}  // namespace mainwindow
