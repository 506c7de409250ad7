// A small chart view for the radar overlay until the real chart view exists:
// a plain chart picture in a QImage, placed with the chart engine's Mercator
// projection and rotating viewport (centre, scale, rotation), and the hooks
// of the radar overlay called as the chart view will call them.
//
// drawScene() stands for the view's background draw: it draws the chart,
// calls RadarManager3::Render and publishes the front scene with
// RadarManager3::PaintTo.  Redraw requests are counted; the owner decides
// when to draw (tests draw at once, see setAutoRedraw()).
#pragma once

#include "chartengine/projection.h"
#include "radar/radar_view.h"

#include <QColor>
#include <QImage>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace radar {

class RadarManager3;

class RadarTestView final : public IRadarView {
public:
    // scale: the chart scale denominator at 96 pixels an inch.
    RadarTestView(QSize size, core::GeoPoint centre, std::uint32_t scale, double rotationDeg = 0);

    void setManager(RadarManager3* manager) { manager_ = manager; }
    void setBackground(QColor colour) { background_ = colour; }
    // A decoration drawn on the chart picture (before the radar hooks).
    void setChartPainter(std::function<void(QImage&)> painter) { chartPainter_ = std::move(painter); }
    // The chart's symbols: drawn on the chart picture after the radar took
    // the chart under them (Render), before the scene is published.
    // `where`: the rectangles they paint in, told to the radar (none: it is
    // told they may paint anywhere).
    void setSymbolPainter(std::function<void(QImage&)> painter, std::function<std::vector<QRect>()> where = {})
    {
        symbolPainter_ = std::move(painter);
        symbolsWhere_ = std::move(where);
    }
    void setOwnShip(std::optional<OwnShipFix> own);
    void setColourScheme(int scheme);
    // Draws a new scene for every redraw request, on the calling thread.
    void setAutoRedraw(bool on) { autoRedraw_ = on; }
    // The code-1 report of the radar draw thread (a = 1 with a new scene).
    void setOwnerCallback(std::function<void(int code, int a)> cb) { owner_ = std::move(cb); }

    // The background draw and publish of one scene.
    void drawScene();
    // The same, told to the radar as a picture scrolled by `shift` pixels
    // from the front scene (what a view tells it of a scrolled drawing):
    // the view's centre moves so that the chart moves by `shift`.
    void drawScrolledScene(QPoint shift = QPoint());
    // The last scene's chart published again, drawn whole (the radar takes
    // all of it anew).
    void redrawWhole();
    // The front scene as presented (under the scene lock).
    QImage snapshot() const;
    // Scenes published so far, and the last of them the radar's picture was
    // presented over: a pass that began before a scene was published
    // presents nothing.
    std::uint64_t scenes() const;
    std::uint64_t radarPresentedScene() const { return radarPresented_.load(); }
    // The radar manager's passes as counted when the last picture a pass
    // composed was presented (a pass counts in the manager before its
    // picture is presented, or dropped when a scene came meanwhile).
    std::uint64_t radarPassesShown() const { return radarPassesShown_.load(); }
    QImage chartPicture() const;
    int redrawRequests() const { return redrawRequests_.load(); }
    int radarReports() const { return reports_.load(); }
    bool radarOverlay() const { return overlay_.load(); }

    // IRadarView
    bool radarViewReady() const override { return true; }
    QSize clientSize() const override { return size_; }
    core::GeoPoint centre() const override;
    double rotationDeg() const override { return rotation_; }
    std::optional<OwnShipFix> ownShip() const override;
    bool geoToPixel(std::span<const core::GeoPoint> in, std::span<QPointF> out) const override;
    bool pixelToGeo(const QPointF& in, core::GeoPoint& out) const override;
    int colourScheme() const override { return scheme_.load(); }
    RadarEchoColours radarColours() const override;
    void setRadarOverlay(bool on) override;
    void requestRedraw() override;
    void radarRedraw() override;
    void reportRadarDrawn() override;

private:
    QImage drawChart() const;
    void publish(QImage chart);

    QSize size_;
    core::GeoPoint centre_;
    double rotation_;
    chartengine::MercatorProjection projection_;
    chartengine::MapViewport viewport_;
    RadarManager3* manager_ = nullptr;
    QColor background_{Qt::white};
    std::function<void(QImage&)> chartPainter_;
    std::function<void(QImage&)> symbolPainter_;
    std::function<std::vector<QRect>()> symbolsWhere_;
    QImage base_;  // the last chart picture without its symbols (the drawing thread's)
    std::function<void(int, int)> owner_;
    mutable std::recursive_mutex sceneLock_;
    mutable std::mutex stateLock_;  // also the centre and projection, which a scroll moves
    std::optional<OwnShipFix> own_;
    QImage chart_;
    QImage front_;
    std::uint64_t serial_ = 0;  // raised with each scene, under sceneLock_
    std::atomic<int> scheme_{0};
    std::atomic<bool> overlay_{false};
    std::atomic<bool> newScene_{false};
    std::atomic<bool> autoRedraw_{false};
    std::atomic<int> redrawRequests_{0};
    std::atomic<int> reports_{0};
    std::atomic<std::uint64_t> radarPresented_{0};
    std::atomic<std::uint64_t> radarPassesShown_{0};
};

}  // namespace radar
