#include "mainwindow/chart_canvas.h"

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

void ChartCanvas::setPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void ChartCanvas::addLayer(std::shared_ptr<IOverlayLayer> layer, int z)
{
    if (!layer) return;
    auto at = std::upper_bound(layers_.begin(), layers_.end(), z, [](int v, const Layer& l) { return v < l.z; });
    layers_.insert(at, {std::move(layer), z});
    update();
}

void ChartCanvas::removeLayer(const IOverlayLayer* layer)
{
    layers_.erase(
        std::remove_if(layers_.begin(), layers_.end(), [&](const Layer& l) { return l.layer.get() == layer; }),
        layers_.end());
    update();
}

std::vector<const IOverlayLayer*> ChartCanvas::layers() const
{
    std::vector<const IOverlayLayer*> out;
    for (const auto& l : layers_) out.push_back(l.layer.get());
    return out;
}

void ChartCanvas::paintEvent(QPaintEvent* event)
{
    ++paints_;
    QPainter painter(this);
    if (picture_.isNull())
        painter.fillRect(event->rect(), QColor(0, 0, 0));
    else {
        painter.drawImage(event->rect(), picture_, event->rect());
        if (picture_.width() < width() || picture_.height() < height()) {
            painter.fillRect(QRect(picture_.width(), 0, width() - picture_.width(), height()), Qt::black);
            painter.fillRect(QRect(0, picture_.height(), width(), height() - picture_.height()), Qt::black);
        }
    }
    for (const auto& l : layers_) {
        painter.save();
        l.layer->paint(painter, view_, size());
        painter.restore();
    }
}

void ChartCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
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
