#include "mainwindow/chart_canvas.h"

#include "mainwindow/overlays/overlay_fingerprint.h"

#include "chart/map_view.h"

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
}

void ChartCanvas::setPicture(const QImage& picture)
{
    picture_ = picture;
    composedStale_ = true;
    update();
}

void ChartCanvas::refreshOverlays()
{
    overlaysChanged_ = true;
    update();
}

void ChartCanvas::addLayer(std::shared_ptr<IOverlayLayer> layer, int z)
{
    if (!layer) return;
    auto at = std::upper_bound(layers_.begin(), layers_.end(), z, [](int v, const Layer& l) { return v < l.z; });
    if (!isDynamic(z)) composedStale_ = true;
    layers_.insert(at, {std::move(layer), z});
    update();
}

void ChartCanvas::removeLayer(const IOverlayLayer* layer)
{
    layers_.erase(
        std::remove_if(layers_.begin(), layers_.end(), [&](const Layer& l) { return l.layer.get() == layer; }),
        layers_.end());
    composedStale_ = true;
    update();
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

// The chart bitmap: the picture, black where it does not reach, and the
// static overlay on top.
void ChartCanvas::compose(std::uint64_t fingerprint)
{
    ++compositions_;
    composedStale_ = false;
    overlaysChanged_ = false;
    composedPrint_ = fingerprint;
    if (composed_.size() != size()) composed_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    if (composed_.isNull()) return;
    QPainter painter(&composed_);
    if (picture_.isNull())
        painter.fillRect(composed_.rect(), QColor(0, 0, 0));
    else {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), picture_);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (picture_.width() < width() || picture_.height() < height()) {
            painter.fillRect(QRect(picture_.width(), 0, width() - picture_.width(), height()), Qt::black);
            painter.fillRect(QRect(0, picture_.height(), width(), height() - picture_.height()), Qt::black);
        }
    }
    paintLayers(painter, false);
}

void ChartCanvas::render(QPainter& painter, bool full)
{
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

void ChartCanvas::paintEvent(QPaintEvent* event)
{
    ++paints_;
    updateComposition();
    // The display bitmap: the kept composition under the part to show, the
    // dynamic pass over it in an image (where the overlays draw straight
    // into the pixels), then that part copied to the window.  Outside the
    // part the bitmap may keep older items: they are never shown.
    if (display_.size() != size()) display_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    const QRect part = event->rect() & rect();
    if (display_.isNull() || part.isEmpty()) return;
    {
        QPainter painter(&display_);
        // What a painter on the window starts with: its font, text colour and background.
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        painter.setBackground(palette().brush(backgroundRole()));
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(part, composed_, part);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintLayers(painter, true);
    }
    QPainter window(this);
    window.setCompositionMode(QPainter::CompositionMode_Source);
    window.drawImage(part, display_, part);
}

void ChartCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    composedStale_ = true;
    emit resized(size());
}

void DangerHighlightLayer::paint(QPainter& painter, const chart::MapView* shown, QSize size)
{
    chart::MapView* v = view ? view() : nullptr;
    if (!v || v != shown || !v->ready()) return;
    v->DrawCheckArea(painter);
    v->DrawDangerObjects(painter, QRect(QPoint(0, 0), size));
}

void OwnShipMarkLayer::paint(QPainter& painter, const chart::MapView* view, QSize)
{
    if (!view || !ownShip) return;
    std::int32_t lon = 0, lat = 0;
    double heading = 0;
    if (!ownShip(lon, lat, heading)) return;
    QPointF at;
    if (!view->GeoToScreen(core::GeoPoint{lon, lat}, at)) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(at, 9, 9);
    painter.drawEllipse(at, 4, 4);
    const double a = (heading - view->ViewRotation) * M_PI / 180.0;
    painter.drawLine(at, at + QPointF(std::sin(a) * 40, -std::cos(a) * 40));
}

}  // namespace mainwindow
