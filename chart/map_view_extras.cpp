#include "chart/map_view_extras.h"

namespace chart {

std::int32_t GeoDrawSink::progress(std::int32_t value, std::int32_t progress)
{
    if (!handler_) return 0;
    if (forwarded_ && progress < last_) {
        forwarded_ = false;
        last_ = 0;
    }
    if (!forwarded_ && progress > 50) {
        forwarded_ = true;
        last_ = progress;
        return handler_(value, progress);
    }
    return 0;
}

}  // namespace chart
