#include "bridge/traffic/streamer_drawing.h"

#include <cmath>

#include "core/geodesy_lib.h"

namespace bridge {

StreamerShapes streamerShapes(const StreamerPoints& in, const StreamerShow& show)
{
    StreamerShapes out;
    if (show.geometry) {
        // Point k of string s: range (NM) and bearing (degrees true) from the
        // reference position.
        for (int s = 0; s < kStreamerStrings; ++s) {
            std::vector<core::GeoPoint> string;
            for (int k = 0; k < kStreamerStringPoints; ++k) {
                const std::size_t at = std::size_t(s * kStreamerStringPoints + k);
                const double range = in.a[at];
                const double bearing = in.b[at];
                if (!(range > 0) || !std::isfinite(range) || !std::isfinite(bearing)) continue;
                string.push_back(core::DirPosComputation(in.reference, core::deg2rad(bearing), range));
            }
            if (!string.empty()) out.strings.push_back(std::move(string));
        }
    }
    if (show.positions) {
        // Outline n: five positions, longitude in A and latitude in B; an
        // outline whose first position was never received is not drawn, nor
        // is any single position that was not.
        for (int n = 0; n < kStreamerOutlines; ++n) {
            StreamerOutline outline;
            outline.number = n + 1;
            for (int k = 0; k < kStreamerOutlinePoints; ++k) {
                const std::size_t at = std::size_t(n * kStreamerOutlinePoints + k);
                const double lon = in.a[at];
                const double lat = in.b[at];
                const bool set = (lon != 0 || lat != 0) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
                if (k == 0 && !set) break;
                if (set) outline.points.push_back(core::geoPointFromDegrees(lat, lon));
            }
            if (!outline.points.empty()) out.outlines.push_back(std::move(outline));
        }
    }
    return out;
}

}  // namespace bridge
