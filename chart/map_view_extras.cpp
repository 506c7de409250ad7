#include "chart/map_view_extras.h"

#include <mutex>

namespace chart {

namespace {
std::mutex& factoryMutex()
{
    static std::mutex m;
    return m;
}
ChartCatalogueOverlay::Factory& overlayFactory()
{
    static ChartCatalogueOverlay::Factory f;
    return f;
}
}  // namespace

void ChartCatalogueOverlay::setFactory(Factory factory)
{
    std::lock_guard lock(factoryMutex());
    overlayFactory() = std::move(factory);
}

std::shared_ptr<ChartCatalogueOverlay> ChartCatalogueOverlay::create()
{
    Factory f;
    {
        std::lock_guard lock(factoryMutex());
        f = overlayFactory();
    }
    std::shared_ptr<ChartCatalogueOverlay> made = f ? f() : nullptr;
    return made ? made : std::make_shared<ChartCatalogueOverlay>();
}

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
