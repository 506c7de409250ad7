/*
 * Keeps the light table matched to the main chart and asks for an overlay repaint when a light, a
 * pick or the hovered light changes. State comes in through the callbacks in b_, each of which may
 * be unset and then has a fallback. A full redraw refills or empties the table; the 100 ms pass
 * takes over the layer ticks, reprojects the lights, tests their sectors and then animates them.
 * Drawing repeats the projection and sector steps for the view it is given, so it does not depend
 * on when the last tick ran.
 */
#include "bridge/presentation/chart_lights_runtime.h"

#include "bridge/presentation/chart_presentation.h"
#include "bridge/presentation/toolbar_actions.h"
#include "bridge/settings/settings_handlers.h"
#include "bridge/program/main_program.h"
#include "bridge/program/scheduler.h"
#include "chart/map_view.h"

namespace bridge {

ChartLightsRuntime::ChartLightsRuntime(Bindings bindings) : b_(std::move(bindings)) {}

void ChartLightsRuntime::registerWith(Scheduler& scheduler)
{
    // Both handlers capture this, so the object must stay alive and at the same address for as
    // long as the scheduler can call them.
    scheduler.addHandler(Tick::Ms200, "chart light blink counters", [this] { lights_.advanceBlink(); });
    scheduler.addHandler(Tick::Ms100, "chart light animation", [this] { tick100(); });
}

bool ChartLightsRuntime::shown() const
{
    // An unset callback counts as step 16, which hides the lights. Step 12, 1:300,000, is the last
    // that shows them.
    const int zoom = b_.zoomStep ? b_.zoomStep() : 16;
    return lights_.anyLightLayer() && zoom < 13;
}

void ChartLightsRuntime::syncLayers()
{
    if (!b_.layerTicked) return;
    const bool wereShown = lights_.anyLightLayer();
    bool changed = false;
    for (int item = 11; item <= 14; ++item) {
        const bool on = b_.layerTicked(item);
        // Only a real difference sets changed; this runs ten times a second and would otherwise
        // ask for a repaint each time.
        if (on == lights_.layer(item)) continue;
        lights_.setLayer(item, on);
        changed = true;
    }
    if (!changed) return;
    // chartRedrawn empties the table while no light layer is on, so the first layer back must
    // refill it; going from one layer to another needs no refill.
    if (!wereShown && lights_.anyLightLayer()) {
        if (chart::MapView* view = b_.view ? b_.view() : nullptr; view && shown()) lights_.refill(*view);
    }
    if (b_.changed) b_.changed();
}

void ChartLightsRuntime::chartRedrawn()
{
    syncLayers();
    chart::MapView* view = b_.view ? b_.view() : nullptr;
    if (!view || !shown()) {
        lights_.clearTable();
        return;
    }
    lights_.refill(*view);
}

double ChartLightsRuntime::drawnRotation(const chart::MapView& view) const
{
    double scale = 0, rotation = 0;
    std::int32_t lon = 0, lat = 0;
    std::uint32_t range = 0;
    view.GetView(&scale, &lon, &lat, &rotation, &range);
    return rotation;
}

QPointF ChartLightsRuntime::referencePixels(const chart::MapView& view) const
{
    core::GeoPoint at{};
    QPointF p;
    if (b_.referencePoint && b_.referencePoint(at) && view.GeoToScreen(at, p)) return p;
    // No own ship: the view's centre.
    const QSize size = view.ClientSize;
    // Integer division: an 801 by 601 client area gives (401, 300).
    return QPointF((size.width() + 1) / 2, size.height() / 2);
}

void ChartLightsRuntime::tick100()
{
    // This comes before the empty-table test because it may be the call that refills the table.
    syncLayers();
    chart::MapView* view = b_.view ? b_.view() : nullptr;
    if (!view || lights_.table().empty()) return;
    const int zoom = b_.zoomStep ? b_.zoomStep() : 16;
    if (zoom >= 13) return;
    bool redraw = false;
    lights_.reproject([view](const core::GeoPoint& g, QPointF& p) { return view->GeoToScreen(g, p); });
    const QRect area = b_.mapRect ? b_.mapRect() : QRect(QPoint(0, 0), view->ClientSize);
    redraw = lights_.UpdateLightSectors(referencePixels(*view), drawnRotation(*view), area);
    const bool base = b_.baseChosen && b_.baseChosen();
    // AnimateLights is reached only with layer 13 or 14 on and outside Base; its result can add a
    // redraw but never cancels one the sectors asked for.
    if ((lights_.layer(13) || lights_.layer(14)) && !base && lights_.AnimateLights() > 0) redraw = true;
    if (redraw && b_.changed) b_.changed();
}

bool ChartLightsRuntime::PickLight(bool mode, QPointF at)
{
    const int band = b_.bandZoomStep ? b_.bandZoomStep() : (b_.zoomStep ? b_.zoomStep() : 16);
    const bool bearing = b_.bearingToolOn && b_.bearingToolOn();
    if (chart::MapView* view = b_.view ? b_.view() : nullptr)
        lights_.reproject([view](const core::GeoPoint& g, QPointF& p) { return view->GeoToScreen(g, p); });
    if (!lights_.PickLight(mode, static_cast<int>(at.x()), static_cast<int>(at.y()), band, bearing)) return false;
    if (b_.changed) b_.changed();
    return true;
}

int ChartLightsRuntime::hover(QPointF mouse)
{
    const int zoom = b_.zoomStep ? b_.zoomStep() : 16;
    const bool base = b_.baseChosen && b_.baseChosen();
    const int before = hovered_;
    // Any failed condition gives -1, so zooming out or unticking layer 12 drops the hovered light
    // at the next mouse call.
    hovered_ = (zoom < 13 && !base && lights_.layer(12)) ? lights_.hoverAt(mouse) : -1;
    if (hovered_ != before && b_.changed) b_.changed();
    return hovered_;
}

SelectionDrawing ChartLightsRuntime::prepareDrawing(const chart::MapView& view)
{
    const auto toScreen = [&view](const core::GeoPoint& g, QPointF& p) { return view.GeoToScreen(g, p); };
    lights_.reproject(toScreen);
    const QRect area = b_.mapRect ? b_.mapRect() : QRect(QPoint(0, 0), view.ClientSize);
    const QPointF reference = referencePixels(view);
    const double rotation = drawnRotation(view);
    // The result is not used: the caller is already drawing, and a repaint request from here would
    // lead to another drawing.
    lights_.UpdateLightSectors(reference, rotation, area);
    return lights_.DrawSelectionLines(toScreen, rotation, b_.pixelsPerNm ? b_.pixelsPerNm() : 0,
                                      b_.eyeHeightM ? b_.eyeHeightM() : 0, reference, area);
}

std::unique_ptr<ChartLightsRuntime> MakeChartLights(MainProgram& program)
{
    ChartLightsRuntime::Bindings b;
    b.view = [&program]() -> chart::MapView* {
        chart::MapView* view = program.mainView();
        return view && view->ready() ? view : nullptr;
    };
    // The zoom step of the main chart's scale: the first step whose scale
    // is at least the view's.
    b.zoomStep = [&program] {
        // Taken from the view's actual scale, e.g. 1:25,000 gives step 7 (1:30,000); a scale
        // beyond the table gives step 17.
        chart::MapView* view = program.mainView();
        if (!view || !view->ready()) return int(program.ZoomStep());
        const auto scale = static_cast<std::uint32_t>(view->GetScale());
        for (int step = 0; step < kZoomSteps; ++step)
            if (ZoomScaleTable[step] >= scale) return step;
        return kZoomSteps - 1;
    };
    // Picks follow the usage band's step: none in the bands coarser than 1:150,000.
    b.bandZoomStep = [&program] { return program.toolbar().bandZoomStep(); };
    // No animation in the "Base" display category.
    b.baseChosen = [&program] { return program.settingsHandlers().presentation().displaySet == 0; };
    // The bearing line's clicks are its own.
    b.bearingToolOn = [&program] { return program.toolbar().checked(ToolButton::Bearing); };
    // The chart area as the last full redraw took it.
    b.mapRect = [&program] { return program.mapRect(); };
    // A false return leaves the point untouched and makes referencePixels use the centre of the
    // view.
    b.referencePoint = [&program](core::GeoPoint& at) {
        if (!program.requests().OwnPosKnown) return false;
        at = program.OwnPosNrm();
        return true;
    };
    b.pixelsPerNm = [&program] { return program.PixelsPerNm(); };
    b.eyeHeightM = [&program] { return double(program.settings().conn_height); };
    b.changed = [&program] { emit program.overlayChanged(); };
    b.layerTicked = [&program](int item) {
        const auto& checked = program.settingsHandlers().presentation().layers.checked;
        return item >= 0 && item < int(checked.size()) && checked[std::size_t(item)];
    };
    auto runtime = std::make_unique<ChartLightsRuntime>(std::move(b));
    runtime->registerWith(program.scheduler());
    return runtime;
}

}  // namespace bridge
