/*
 * Makes a view's catalogue overlay, draws it over the chart picture, and thins draw-progress
 * events. Installing a factory and copying it for creation take the same mutex, so they may run on
 * different threads. Drawing fetches the overlay and colour table from the view, then leaves the
 * painting to the overlay's virtual Draw.
 */
#include "chart/map_view_extras.h"

#include "chart/map_view.h"
#include "chartengine/portrayal/colours.h"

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

chartengine::HRESULT DrawCatalogueOverlay(MapView& view, QPainter& painter,
                                          const chartengine::IGeoProjection& projection,
                                          const chartengine::IMapViewport& viewport, const QRect& rect)
{
    std::shared_ptr<ChartCatalogueOverlay> overlay;
    if (view.GetObject(15, &overlay) != chartengine::S_OK || !overlay || overlay->count() == 0)
        return chartengine::S_FALSE;
    std::vector<QColor> colours;
    view.GetColorTable(view.ColourScheme, colours);
    auto colour = [&](chartengine::Token token, QColor fallback) {
        const auto i = static_cast<std::size_t>(token);
        // A table too short for the token yields the fixed fallback colour.
        return i < colours.size() ? colours[i] : fallback;
    };
    const QColor flagged = colour(chartengine::Token::CHMGD, QColor(197, 69, 195));
    const QColor other = colour(chartengine::Token::CHGRD, QColor(125, 137, 140));
    const QColor text = colour(chartengine::Token::CHBLK, QColor(7, 7, 7));
    return overlay->Draw(painter, &projection, &viewport, rect, flagged, other, text);
}

std::shared_ptr<ChartCatalogueOverlay> ChartCatalogueOverlay::create()
{
    Factory f;
    {
        // The lock covers only the copy; the factory runs outside it, so it may call setFactory
        // itself without deadlocking.
        std::lock_guard lock(factoryMutex());
        f = overlayFactory();
    }
    std::shared_ptr<ChartCatalogueOverlay> made = f ? f() : nullptr;
    // A missing factory or a null result gives the empty overlay, so callers never get null.
    return made ? made : std::make_shared<ChartCatalogueOverlay>();
}

std::int32_t GeoDrawSink::progress(std::int32_t value, std::int32_t progress)
{
    if (!handler_) return 0;
    // After 55 is forwarded, 70 is dropped; a following 10 re-arms the sink, and a later 60 goes
    // out.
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
