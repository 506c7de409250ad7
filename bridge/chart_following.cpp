/*
 * Looks up the most detailed chart scale at a position and tells when a point has left the central
 * part of the view.
 */
#include "bridge/chart_following.h"

#include "chart/map_view.h"

#include <algorithm>

namespace bridge {

std::uint32_t BestChartScaleAt(const chart::MapView& view, const core::GeoPoint& position)
{
    std::uint32_t best = 0;
    // The filter takes an area, so the position is widened by 0.0005 degrees each way.
    const std::int32_t margin = core::deg2nrm(0.0005);
    const core::GeoRect area{{position.lon - margin, position.lat - margin},
                             {position.lon + margin, position.lat + margin}};
    for (const auto& d : view.databases()) {
        if (!d.database) continue;
        chartengine::DataSetIteratorPtr it;
        if (chartengine::Failed(d.database->datasetIterator(it)) || !it) continue;
        if (chartengine::Failed(it->setFilter(area, 0, UINT32_MAX))) continue;
        it->reset();
        for (chartengine::ObjectId key; it->next(key) == chartengine::S_OK;) {
            chartengine::DatasetInfo info;
            if (chartengine::Failed(d.database->datasetInfo(key, info)) || !info.usable()) continue;
            // Zero marks that nothing was found yet, so datasets without a scale are passed over:
            // 50000, 0 and 22000 give 22000.
            if (info.compilationScale > 0 && (best == 0 || info.compilationScale < best)) best = info.compilationScale;
        }
    }
    return best;
}

bool OutsideMiddle(double x, double y, QSizeF size)
{
    // The limits themselves count as inside: at width 1000, x = 200 does and 199 does not.
    return x < size.width() * 0.2 || x > size.width() * 0.8 || y < size.height() * 0.2 || y > size.height() * 0.8;
}

}  // namespace bridge
