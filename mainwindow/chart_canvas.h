// The chart window (`MapBox`): the chart picture of the last full redraw and
// the overlay layers on top of it.  Qt paints only here, in paintEvent: the
// picture is the main view's published scene, each overlay layer projects its
// geographic items through the view at paint time (no screen coordinates are
// kept in the models), so a rotation or a second view never leaves stale
// pixels.
//
// Extending: an overlay (own ship and targets, past track, routes, tools,
// grid) implements IOverlayLayer and is added with addLayer() at its place
// of the fixed order (mainwindow/overlays/overlay_order.h).  The static layers are
// composed once over the chart picture and kept; the dynamic layers paint
// over that composition at every pass.  After refreshOverlays() the static
// layers are run over a fingerprinting device first (overlay_fingerprint.h):
// the composition is drawn again only when what they draw has changed, so a
// static layer's paint() runs at every refresh and must draw the same for
// the same state.
//
// The display bitmap (the composition with the dynamic pass over it) is
// kept between passes too.  A pass first runs the dynamic layers over a
// recording device (overlays/drawn_areas.h) to learn where they draw, puts
// the composition back only where the last pass drew, draws the layers, and
// has the window repaint only the last pass's areas and the new ones: an
// own-ship or target pass over a still chart costs about its own pixels,
// not the window's.  So a dynamic layer's paint() runs twice a pass and
// must draw the same for the same state as well.
#pragma once

#include "mainwindow/overlays/drawn_areas.h"
#include "mainwindow/overlays/overlay_order.h"

#include "bridge/presentation/colour_scheme.h"
#include "chart/map_view_extras.h"
#include "core/geodesy.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

    void setView(const chart::MapView* view);
    // The chart picture (`ChartBitmap`) and the radar's echoes laid over it;
    // repaints.
    void setPicture(const QImage& picture, const chart::SceneEchoes& echoes = {});
    const QImage& picture() const { return picture_; }
    // The static overlay may have changed: at the next pass it is composed
    // again over the kept picture if it draws anything else now; then the
    // dynamic pass.
    void refreshOverlays();
    // The dynamic layers may draw otherwise: a pass over the kept composition.
    // The pass runs once the events of the moment are handled (several
    // refreshes make one pass), or at a paint that comes first.
    void refreshDynamic();
    // Brings the composition up to date, as a pass does first: composed
    // again after a new picture, view or size, or when the static layers
    // draw otherwise than in it after refreshOverlays().
    void updateComposition();
    // The pass: the composition brought up to date, the dynamic layers drawn
    // into the display bitmap where they draw now and put back to the
    // composition where the last pass drew; the window asked to repaint
    // those areas, which are returned (the whole window after a new
    // composition).
    QRegion updateDisplay();
    // The window area the last pass changed.
    const QRegion& lastChange() const { return lastChange_; }

    // Layers paint in ascending z; equal z in the order added.  A z at or
    // above OverlayOrder::FirstDynamic belongs to the dynamic pass.
    void addLayer(std::shared_ptr<IOverlayLayer> layer, int z = 0);
    void addLayer(std::shared_ptr<IOverlayLayer> layer, OverlayOrder order)
    {
        addLayer(std::move(layer), overlayZ(order));
    }
    std::vector<const IOverlayLayer*> layers() const;
    // Times the canvas painted, and times it composed the static overlay.
    int paints() const { return paints_; }
    int compositions() const { return compositions_; }
    // The chart picture with the static overlay, as last composed.
    const QImage& composed() const { return composed_; }
    // The display bitmap: the composition with the last dynamic pass.
    const QImage& display() const { return display_; }
    // Draws the chart window as it paints into `painter` (a device the
    // canvas's size): a new composition first when `full`, then the kept
    // composition and the dynamic pass.
    void render(QPainter& painter, bool full);
    // The chart window drawn from nothing: the picture, the static overlay
    // and the dynamic pass, the kept bitmaps left as they are (what the
    // window must show now).
    QImage drawAnew();
    // The mouse over the canvas as the pass in progress (or the last one)
    // found it: the same for both runs of a dynamic layer in one pass.
    std::optional<QPoint> pointer() const { return pointer_; }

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
    void compose(std::uint64_t fingerprint);
    std::uint64_t staticFingerprint();
    void paintLayers(QPainter& painter, bool dynamic);
    void paintPicture(QPainter& painter) const;
    // A pass is due: run once the events of the moment are handled.
    void schedulePass();
    void runScheduledPass();
    void takePointer();
    // What a painter on the window starts with: its font, text colour and background.
    void startLikeWindow(QPainter& painter) const;

    const chart::MapView* view_ = nullptr;
    QImage picture_;
    chart::SceneEchoes echoes_;
    QImage composed_;
    QImage display_;  // `DisplayBitmap`: the composition with the dynamic pass, as last shown
    bool composedStale_ = true;
    bool overlaysChanged_ = false;     // the static layers may draw otherwise now
    std::uint64_t composedPrint_ = 0;  // the static layers' fingerprint in composed_
    DrawnAreas drawn_;                 // where display_ holds the last dynamic pass over composed_
    int displayedComposition_ = -1;    // compositions_ when display_ was last laid over composed_
    bool passDue_ = true;              // the dynamic layers may draw otherwise than in display_
    bool passScheduled_ = false;
    int widePasses_ = 0;  // passes in a row over most of the window
    std::optional<QPoint> pointer_;
    QRegion lastChange_;
    std::vector<Layer> layers_;
    int paints_ = 0;
    int compositions_ = 0;
};

// Own ship at the position the view gives: a circle with the heading line
// (the full own-ship symbol belongs to the own-ship overlay).
// The own ship on the overview (`TForm1::DrawMiniMap`): its vector from the
// end to the ship (colour 24, 2 px), a ring of radius 8 (colour 0, 3 px) and
// one of radius 6 (colour 5) around it, the look-ahead's sector dotted while
// the ship makes way, and a line along the overview's left edge; colours of
// the program's table, so they follow the scheme.
class OwnShipMarkLayer final : public IOverlayLayer {
public:
    // position: EngineUnits longitude, latitude; heading in degrees; valid.
    std::function<bool(std::int32_t& lon, std::int32_t& lat, double& heading)> ownShip;
    // The own vector's end point (false: none).
    std::function<bool(core::GeoPoint& end)> vectorEnd;
    // The look-ahead's sector corners after the ship (empty: none drawn).
    std::function<std::vector<core::GeoPoint>()> sector;
    const bridge::OverlayColourTable* colours = nullptr;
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
