// The chart window (`MapBox`): the chart picture of the last full redraw and
// the overlay layers on top of it.  Qt paints only here, in paintEvent: the
// picture is the main view's published scene, each overlay layer projects its
// geographic items through the view at paint time (no screen coordinates are
// kept in the models), so a rotation or a second view never leaves stale
// pixels.
//
// Extending: an overlay (own ship and targets, past track, routes, tools,
// grid) implements IOverlayLayer and is added with addLayer(); layers paint
// in the order of their z value.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace chart {
class MapView;
}

namespace mainwindow {

class IOverlayLayer {
public:
    virtual ~IOverlayLayer() = default;
    virtual const char* name() const = 0;
    // Paints over the chart; `view` converts positions to pixels of the
    // canvas (it may be null before the charts are up).
    virtual void paint(QPainter& painter, const chart::MapView* view, QSize size) = 0;
};

class ChartCanvas final : public QWidget {
    Q_OBJECT
public:
    explicit ChartCanvas(QWidget* parent = nullptr);
    ~ChartCanvas() override;

    void setView(const chart::MapView* view) { view_ = view; }
    // The chart picture (`ChartBitmap`); repaints.
    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }
    // Repaints the overlays over the kept picture.
    void refreshOverlays() { update(); }

    // Layers paint in ascending z; equal z in the order added.
    void addLayer(std::shared_ptr<IOverlayLayer> layer, int z = 0);
    void removeLayer(const IOverlayLayer* layer);
    std::vector<const IOverlayLayer*> layers() const;
    // Times the canvas painted.
    int paints() const { return paints_; }

signals:
    void resized(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layer {
        std::shared_ptr<IOverlayLayer> layer;
        int z;
    };
    const chart::MapView* view_ = nullptr;
    QImage picture_;
    std::vector<Layer> layers_;
    int paints_ = 0;
};

// Own ship at the position the view gives: a circle with the heading line
// (the full own-ship symbol belongs to the own-ship overlay).
class OwnShipMarkLayer final : public IOverlayLayer {
public:
    // position: EngineUnits longitude, latitude; heading in degrees; valid.
    std::function<bool(std::int32_t& lon, std::int32_t& lat, double& heading)> ownShip;
    const char* name() const override { return "own ship mark"; }
    void paint(QPainter& painter, const chart::MapView* view, QSize size) override;
};

// The dangers the look-ahead found, highlighted, and the look-ahead's check
// area, as the main view draws them over its picture.
class DangerHighlightLayer final : public IOverlayLayer {
public:
    std::function<chart::MapView*()> view;
    const char* name() const override { return "danger highlights"; }
    void paint(QPainter& painter, const chart::MapView* shown, QSize size) override;
};

}  // namespace mainwindow
