// The radar overlay joined to the main chart view: the radar manager sees
// the view through radar::IRadarView, the view reaches the radar manager
// through its chart::IMapViewRadar hooks.  The radar button hands
// radarView() to RadarManager3::Start.
#pragma once

#include "chart/map_view.h"
#include "chart/map_view_radar_drawing.h"
#include "radar/radar_view.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace radar {
class RadarManager3;
}

namespace bridge {

class MainProgram;

class ChartRadarLink final : public radar::IRadarView, public chart::IMapViewRadar, public chart::IMapViewRadarDrawing {
public:
    // manager: the radar manager while it exists (null after the program
    // let it go, so a late hook does nothing).
    ChartRadarLink(chart::MapView& view, std::function<radar::RadarManager3*()> manager);
    // The own ship in use (main thread); the radar threads read a copy.
    void setOwnShip(std::optional<radar::OwnShipFix> fix);

    // radar::IRadarView
    bool radarViewReady() const override;
    QSize clientSize() const override;
    core::GeoPoint centre() const override;
    double rotationDeg() const override;
    std::optional<radar::OwnShipFix> ownShip() const override;
    bool geoToPixel(std::span<const core::GeoPoint> in, std::span<QPointF> out) const override;
    bool pixelToGeo(const QPointF& in, core::GeoPoint& out) const override;
    int colourScheme() const override;
    radar::RadarEchoColours radarColours() const override;
    void setRadarOverlay(bool on) override;
    void requestRedraw() override;
    void radarRedraw() override;
    void reportRadarDrawn() override;

    // chart::IMapViewRadar
    bool deferRedraw() override;
    void render(const QImage& picture, const QRect& drawn, const std::vector<QRect>* paintedAfter) override;
    void paintTo(const QImage& scene) override;
    int drawEchoes(chart::SceneEchoes& echoes) override;
    std::recursive_mutex& drawLock() override;
    void updatePalette() override;

    // chart::IMapViewRadarDrawing
    void beginDrawing(QSize size, bool scrolled, QPoint shift, const ToPixel& toPixel,
                      const core::GeoPoint& centre) override;

private:
    chart::MapView& view_;
    std::function<radar::RadarManager3*()> manager_;
    mutable std::mutex ownMutex_;
    std::optional<radar::OwnShipFix> own_;
    std::recursive_mutex idleLock_;  // drawLock() without a manager
};

// The link of the program's main view and radar manager, set as the view's
// radar, its own ship kept by the 100 ms tick; null before the charts are up.
std::shared_ptr<ChartRadarLink> MakeChartRadarLink(MainProgram& program);

}  // namespace bridge
