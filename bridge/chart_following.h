// Chart following while Auto is on: the scale of the most detailed usable
// chart at the own position (taken when Auto is switched on) and the
// re-centring once the ship leaves the middle part of the view.  A stand-in
// until the chart views give their own scale levels and the automatic
// re-centring takes its full form.
#pragma once

#include "core/geodesy.h"

#include <QSizeF>

#include <cstdint>

namespace chart {
class MapView;
}

namespace bridge {

// The smallest compilation scale among the usable datasets of the view's
// databases that cover the position; 0 when none does.
std::uint32_t BestChartScaleAt(const chart::MapView& view, const core::GeoPoint& position);

// True when a point of the view lies outside the middle part (the inner
// 60 % of width and height) of a view of the size.
bool OutsideMiddle(double x, double y, QSizeF size);

}  // namespace bridge
