// Small companions of the chart view: the lights filter of lights queries
// and the sink of the engine's draw-progress events.
#pragma once

#include "chartengine/interfaces.h"
#include "chartengine/projection.h"

#include <QColor>
#include <QPainter>
#include <QRect>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace chart {

// Takes lights (object class 75) and skips every other object.
class MapViewLightsFilter final : public chartengine::IGeoDatabaseQueryFilter {
public:
    bool accept(const chartengine::IGeoObject& object) override { return object.classCode() == 75; }
};

// The chart catalogue overlay of a view: the coverage outlines of chosen
// datasets drawn over the chart after its layers.  The view makes it on the
// first request through the factory the catalogue installs; without one it
// is this empty overlay, which lists and draws nothing.  Draw runs on the
// view's drawing thread with that thread's projection and viewport; the
// rectangle is the scene's client rectangle.
class ChartCatalogueOverlay {
public:
    virtual ~ChartCatalogueOverlay() = default;
    virtual std::int32_t count() const { return 0; }
    virtual bool drawNames() const { return true; }
    virtual chartengine::GeoDatabasePtr database() const { return nullptr; }
    virtual chartengine::HRESULT Draw(QPainter& painter, const chartengine::IGeoProjection* projection,
                                      const chartengine::IMapViewport* viewport, const QRect& rect,
                                      const QColor& flagged, const QColor& other, const QColor& text)
    {
        (void)painter, (void)projection, (void)viewport, (void)rect, (void)flagged, (void)other, (void)text;
        return chartengine::S_OK;
    }

    using Factory = std::function<std::shared_ptr<ChartCatalogueOverlay>()>;
    // Installs the maker of the overlays of views (any thread; views made
    // before keep theirs).
    static void setFactory(Factory factory);
    static std::shared_ptr<ChartCatalogueOverlay> create();
};

class MapView;

// Draws a view's catalogue overlay over a finished chart picture with the
// projection and viewport the picture was drawn with (the drawing thread's
// own): outlines in the scheme's CHMGD, text in CHBLK.  Called after the
// chart layers; nothing happens while the overlay lists nothing.
chartengine::HRESULT DrawCatalogueOverlay(MapView& view, QPainter& painter,
                                          const chartengine::IGeoProjection& projection,
                                          const chartengine::IMapViewport& viewport, const QRect& rect);

// Forwards the first draw-progress event above 50 of each drawing to the
// view's handler (value handed on, progress); a progress below the one
// forwarded means a new drawing began.
class GeoDrawSink {
public:
    using Handler = std::function<std::int32_t(std::int32_t value, std::int32_t progress)>;
    explicit GeoDrawSink(Handler handler) : handler_(std::move(handler)) {}
    std::int32_t progress(std::int32_t value, std::int32_t progress);
    void detach() { handler_ = nullptr; }

private:
    Handler handler_;
    bool forwarded_ = false;
    std::int32_t last_ = 0;
};

}  // namespace chart
