// What a view's radar may learn of each drawing besides the hooks of
// IMapViewRadar: how the picture comes about.  A radar that implements it
// as well (the view finds it on its radar) keeps the chart under the
// symbols of a scrolled picture by moving its own copy along.
#pragma once

#include "core/geodesy.h"

#include <QPoint>
#include <QPointF>
#include <QSize>

#include <functional>

namespace chart {

class IMapViewRadarDrawing {
public:
    virtual ~IMapViewRadarDrawing() = default;
    // A drawing of the scene begins (the view's draw thread): drawn whole,
    // or the front scene's picture scrolled by `shift` pixels with only the
    // parts it uncovers drawn (IMapViewRadar::render then comes once for
    // each part).  `toPixel` places a position on the picture being drawn
    // (false where it cannot); valid during the call only.  `centre`: the
    // position at the picture's centre.
    using ToPixel = std::function<bool(const core::GeoPoint&, QPointF&)>;
    virtual void beginDrawing(QSize size, bool scrolled, QPoint shift, const ToPixel& toPixel,
                              const core::GeoPoint& centre) = 0;
};

}  // namespace chart
