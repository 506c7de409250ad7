// Small companions of the chart view: the lights filter of lights queries
// and the sink of the engine's draw-progress events.
#pragma once

#include "chartengine/interfaces.h"
#include "chartengine/portrayal/scene.h"
#include "chartengine/projection.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <functional>
#include <memory>
#include <mutex>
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

// The radar's echoes over a scene: a layer of the scene's size (premultiplied
// ARGB), transparent but where an echo shows and opaque there, every echo
// within `bounds`.  A null layer: no echoes.
struct SceneEchoes {
    QImage layer;
    QRect bounds;
    bool empty() const { return layer.isNull() || bounds.isEmpty(); }
};
// The echoes laid over what `painter` drew of the scene (its origin at the
// scene's top left).
void paintEchoes(QPainter& painter, const SceneEchoes& echoes);

// The radar overlay of a view: the radar layer above the chart plugs it in
// (the chart views know nothing of radars).  The view calls it only while
// its radar overlay mode is on.  Threads: deferRedraw from any thread that
// ends an update; render on the view's draw thread while the chart is
// still drawing; paintTo on the draw thread with each published scene,
// under the view's scene lock; drawEchoes on the radar draw thread through
// MapView::RadarRedraw, without the scene lock (it must take none);
// drawLock is taken by Paint after the scene lock.
class IMapViewRadar {
public:
    virtual ~IMapViewRadar() = default;
    // The overlay canvas is out: the redraw waits until it comes back
    // (true: the radar asks for it then).
    virtual bool deferRedraw() = 0;
    // The chart picture so far (areas and lines, before the symbols): the
    // radar picture goes between it and the symbols.  `drawn`: the part the
    // drawing paints (null: all); the rest of the picture is already as it
    // will be published.  `paintedAfter`: where the drawing may set a pixel
    // from now on (null: anywhere); elsewhere the picture so far is the one
    // published.
    virtual void render(const QImage& picture, const QRect& drawn, const std::vector<QRect>* paintedAfter) = 0;
    // A new front scene was published.
    virtual void paintTo(const QImage& scene) = 0;
    // The radar's echoes over the front scene into `echoes`, for the view
    // to present with the scene; the radar's own result (above 0: `echoes`
    // are the scene's now, none when their layer is null).
    virtual int drawEchoes(SceneEchoes& echoes) = 0;
    virtual std::recursive_mutex& drawLock() = 0;
    // The view's colours changed: the echo colour is taken again.
    virtual void updatePalette() = 0;
};

// The mariner-objects layer of a view: the program's own objects (symbols,
// lines, areas, saved tracks) drawn into the chart picture after the chart
// data and before the engine's final rendering pass, so that chart symbols
// lie over them.  Draw runs on the view's draw thread (or, with background
// drawing off, on the main thread) with that thread's projection and
// viewport in `context`; the painter is clipped to the part being drawn.
// It must only read data it shares with other threads under its own lock.
class IMarinerObjectsLayer {
public:
    virtual ~IMarinerObjectsLayer() = default;
    virtual chartengine::HRESULT Draw(QPainter& painter, const chartengine::TMapDrawContext& context,
                                      const chartengine::DisplayParameters& parameters) = 0;
};

// The busy cursor of a view's draw thread: called with true before a
// drawing and false after it (also after a failed one), with the cursor the
// view was given.  It runs on the draw thread: a window hands it over to the
// main thread (a queued call) before touching any widget.
using BusyCursorHook = std::function<void(std::int32_t cursor, bool busy)>;
// The application-start cursor, the default busy cursor.
inline constexpr std::int32_t kBusyCursorAppStart = -19;

}  // namespace chart
