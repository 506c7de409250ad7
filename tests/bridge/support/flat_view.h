// A flat chart for the chart-mouse and tool tests: 1000 pixels a degree,
// pixel (0, 0) at 60 N 10 E.
#pragma once

#include "core/geodesy.h"
#include "core/navgeometry.h"

#include <cmath>
#include <cstdint>

namespace bridge_test {

class FlatView final : public core::IScreenConverter {
public:
    bool geoToScreen(const core::GeoPoint& g, core::ScreenPoint& s) const override
    {
        s.x = static_cast<std::int32_t>(std::lround((core::nrm2deg(g.lon) - 10.0) * 1000.0));
        s.y = static_cast<std::int32_t>(std::lround((60.0 - core::nrm2deg(g.lat)) * 1000.0));
        return true;
    }
    bool screenToGeo(const core::ScreenPoint& s, core::GeoPoint& g) const override
    {
        g = core::geoPointFromDegrees(60.0 - s.y / 1000.0, 10.0 + s.x / 1000.0);
        return true;
    }
};

}  // namespace bridge_test
