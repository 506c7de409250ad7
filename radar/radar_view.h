// What the radar overlay needs of the chart view it draws into.  The chart
// view implements it; until it exists, RadarTestView (radar/test_view.h)
// does, over a QImage.
//
// Pixel coordinates are client pixels: origin at the top-left corner, x to
// the right, y down.
#pragma once

#include "core/geodesy.h"

#include <QPointF>
#include <QSize>

#include <cstdint>
#include <optional>
#include <span>

namespace radar {

struct RadarEchoColours {
    std::uint8_t normal[3] = {0, 235, 0};  // red, green, blue
    std::uint8_t highlight[3] = {255, 255, 0};
};

struct OwnShipFix {
    core::GeoPoint position;  // of the position sensor in use
    double headingDeg = 0;
};

class IRadarView {
public:
    virtual ~IRadarView() = default;

    // --- state of the presented scene, read by the draw pass --------------
    // Initialised, not closing, with a projection.
    virtual bool radarViewReady() const = 0;
    virtual QSize clientSize() const = 0;
    virtual core::GeoPoint centre() const = 0;
    // Clockwise degrees from north to the window's up.
    virtual double rotationDeg() const = 0;
    // The own ship last given to the view, when it has one in use.
    virtual std::optional<OwnShipFix> ownShip() const = 0;
    virtual bool geoToPixel(std::span<const core::GeoPoint> in, std::span<QPointF> out) const = 0;
    virtual bool pixelToGeo(const QPointF& in, core::GeoPoint& out) const = 0;

    // --- colours ------------------------------------------------------------
    // The view's colour scheme: 0 day, 1 dusk, 2 night.
    virtual int colourScheme() const = 0;
    virtual RadarEchoColours radarColours() const = 0;

    // --- requests -------------------------------------------------------------
    // The radar overlay mode of the view (hooks are called only while on).
    virtual void setRadarOverlay(bool on) = 0;
    // Update begin and end: the view draws a new scene.
    virtual void requestRedraw() = 0;
    // From the radar draw thread: takes the view's scene lock and calls
    // RadarManager3::DrawPicture with the front scene.
    virtual void radarRedraw() = 0;
    // The owner callback code 1 after a radar pass; a = 1 when the view had
    // a newly published scene (the mark is cleared).
    virtual void reportRadarDrawn() = 0;
};

}  // namespace radar
