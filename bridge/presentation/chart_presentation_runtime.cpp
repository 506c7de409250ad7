/*
 * Keeps the chart views, the toolbar and the chart status code in step with the ship's position,
 * the settings and the alarms. registerWith hooks the work to the scheduler ticks and program
 * signals. From there one path recomputes the usage bands after a chart repaint, and the other
 * compares the wanted presentation with the last one applied and pushes it to the views when it
 * differs. The two paths meet in bands_, which UpdateUsageBands fills and oneSecond reads for the
 * zoom-in permission. Changes of presentation and bands by tick wait until StartupDone is set.
 */
#include "bridge/presentation/chart_presentation_runtime.h"

#include "bridge/editing/chart_editing.h"
#include "bridge/input/chart_mouse.h"
#include "bridge/presentation/colour_runtime.h"
#include "bridge/program/main_program.h"
#include "bridge/settings/settings_handlers.h"
#include "bridge/presentation/toolbar_actions.h"
#include "bridge/voyage/voyage_records.h"

#include "chart/legend.h"
#include "chart/map_view.h"

namespace bridge {

namespace {

// Asks the view for the legend at the given position, or passes null when no position is to be
// imposed, and reduces it to a band and a non-official mark. A failed query gives a default
// LegendBandInput, so the caller needs no error path.
LegendBandInput legendInput(chart::MapView& view, const core::GeoPoint* position)
{
    std::vector<chart::TMapLegendData> legend;
    if (!view.GetLegend(&legend, position)) return {};
    std::vector<LegendEntry> entries;
    entries.reserve(legend.size());
    for (const chart::TMapLegendData& l : legend)
        entries.push_back(LegendEntry{l.level, l.official != 0, l.drawnHere != 0});
    return LegendBands(entries);
}

// A setting of zero or less counts as not set: shallow_cont_sel 0 gives the fallback 5, while 8
// gives 8.0.
float contour(std::int32_t metres, float fallback) { return metres > 0 ? float(metres) : fallback; }

}  // namespace

ChartPresentationRuntime::ChartPresentationRuntime(MainProgram& program) : program_(program) {}

// The handlers and connections capture this object by pointer, so it must live as long as the
// scheduler or the signals can call them. The Qt connections are bound to the program as context,
// not to this object.
void ChartPresentationRuntime::registerWith()
{
    MainProgram& p = program_;
    p.toolbar().host().zoomInAllowed = [this] { return zoomInAllowed_; };
    // The busy cursor of the colour scheme goes to the main view at every
    // palette copy, and back to it when the view was given another since.
    p.colours().setBusyCursor = [this](int cursor) {
        if (chart::MapView* v = program_.mainView()) v->SetBusyCursor(cursor);
    };
    // oneSecond runs before presentationChanged, and both are skipped on ticks without
    // housekeeping. Polling here is what picks up alarm changes, since the settings signal does
    // not report them.
    p.scheduler().addHandler(Tick::S1, "zoom permission, query button, display settings", [this] {
        if (!program_.housekeepingThisTick()) return;
        oneSecond();
        if (chart::MapView* v = program_.mainView();
            v && program_.colours().busyCursor() >= 0 && v->busyCursor() != program_.colours().busyCursor())
            v->SetBusyCursor(program_.colours().busyCursor());
        // The first tick after the start-up, and a danger alarm coming or going.
        presentationChanged();
    });
    QObject::connect(&p.settingsHandlers(), &SettingsHandlers::changed, &p, [this] { presentationChanged(); });
    p.scheduler().addHandler(Tick::S10, "usage bands in Auto", [this] {
        if (program_.flags().StartupDone && program_.autoOn()) UpdateUsageBands();
    });
    QObject::connect(&p, &MainProgram::chartPictureChanged, &p, [this] { UpdateUsageBands(); });
}

void ChartPresentationRuntime::UpdateUsageBands()
{
    // Without a ready view the previous bands, buttons and status code stay as they were.
    chart::MapView* view = program_.mainView();
    if (!view || !view->ready()) return;
    const auto toLevels = [](const std::vector<chart::TMapViewScaleLevel>& found) {
        std::vector<ScaleLevel> out;
        for (const chart::TMapViewScaleLevel& l : found)
            out.push_back(ScaleLevel{l.level, std::int32_t(l.scale), l.removed == 0, l.world != 0, l.usable != 0});
        return out;
    };
    // An absent value means the lookup failed, an empty list that it found no chart data; both are
    // passed on as they are.
    std::optional<std::vector<ScaleLevel>> levels;
    std::vector<chart::TMapViewScaleLevel> found;
    const core::GeoPoint own = program_.OwnPosNrm();
    // Auto alone is not enough: until the own position is known the view's own position is used,
    // since a null pointer goes to the queries.
    const bool atShip = program_.autoOn() && program_.requests().OwnPosKnown;
    if (view->GetScaleLevels(found, false, atShip ? &own : nullptr)) levels = toLevels(found);
    // The centre panned off the charts: the bands of the chart data the
    // screen still shows elsewhere (the data sets whose extent meets it).
    if (!atShip && (!levels || levels->empty())) {
        const QSize size = program_.mainViewSize();
        core::GeoRect area{};
        std::vector<chart::TMapViewScaleLevel> shown;
        if (view->ScreenRectToGeo(QRectF(QPointF(0, 0), QSizeF(size)), area) == 1 &&
            view->LoadScaleLevelsInArea(&shown, false, area))
            levels = toLevels(shown);
    }
    // The legend at the same position: the band of the data set in use
    // there and whether any data set shown is not an official chart.
    const LegendBandInput legend = legendInput(*view, atShip ? &own : nullptr);
    // The bridge:: prefix is needed, as the plain name would find this member function, which
    // takes no arguments.
    bridge::UpdateUsageBands(bands_, levels, legend.band, legend.nonOfficial);
    ToolbarModel& bar = program_.toolbar();
    // Without any chart data on the screen only "Global" is usable: the way
    // back out to the charts.
    const bool anyData = levels && !levels->empty();
    // Relies on the band buttons following ToolButton::Global without gaps and in band order, so
    // that band b is button Global + b.
    for (int b = 0; b < kUsageBands; ++b)
        bar.setButtonEnabled(ToolButton(int(ToolButton::Global) + b),
                             anyData ? bands_.available[std::size_t(b)] : b == 0);
    bar.setUsageBand(bands_.usageBand, bands_.bandZoomStep);
    const int code = ChartStatusCode(bands_, program_.settings().pres_mode != 0, program_.voyage().replayMode());
    // This also runs after each chart picture change, so a redraw is asked for only when the code
    // differs; asking every time could keep the chart repainting itself.
    if (code != statusCode_) {
        statusCode_ = code;
        program_.requests().ChartRedrawReq = true;
    }
}

void ChartPresentationRuntime::oneSecond()
{
    // Zooming in: while the step's scale is not finer than five times the
    // band's chart, or in the last band there is, and above 1:1,500.
    const int step = std::clamp<int>(program_.ZoomStep(), 0, kZoomSteps - 1);
    const int band = bands_.usageBand;
    // Stays 1.0 when the band has no known scale, which lets the ratio test pass and leaves only
    // the 1:1,500 limit.
    double ratio = 1.0;
    if (band >= 0 && band < kUsageBands && bands_.scale[std::size_t(band)] > 0)
        ratio = double(ZoomScaleTable[step]) / double(bands_.scale[std::size_t(band)]);
    int lastAvailable = -1;
    for (int b = 0; b < kUsageBands; ++b)
        if (bands_.available[std::size_t(b)]) lastAvailable = b;
    // With a band chart of 1:50,000, a step of 1:12,000 gives 0.24 and may zoom in; 1:8,000 gives
    // 0.16 and may not, unless no later band is available.
    zoomInAllowed_ = (ratio > 0.2 || band == lastAvailable) && program_.CurrentScale() > 1500;

    // The query button only while no object is being placed.
    if (program_.flags().StartupDone && program_.editing().ready()) {
        const bool placing = program_.editing().state().modes.ObjectEditMode != 0;
        ToolbarModel& bar = program_.toolbar();
        // The query is switched off before its button is disabled, so it is not left checked while
        // an object is being placed.
        if (placing && bar.checked(ToolButton::Query)) bar.QueryExecute(false);
        bar.setButtonEnabled(ToolButton::Query, !placing);
    }
}

// Both the comparison in presentationChanged and the application itself build their input here, so
// a new field must also be added to that comparison to trigger an update.
ChartDisplayInput ChartPresentationRuntime::inputFor(const PresentationState& state)
{
    const core::SetupRec& rec = program_.settings();
    ChartDisplayInput in;
    in.displayCategory = state.displayCategory;
    in.layers = state.layers.checked;
    in.layersChanged = state.layersChanged;
    in.stdButton = !state.userPresentation;
    in.presMode = rec.pres_mode != 0;
    for (const auto& a : program_.alarmManager().entries())
        if (a.active && (a.code == alarms::code::Antigrounding || a.code == alarms::code::PossibleDanger))
            in.alarmBoxSound = true;
    in.base = state.displaySet == 0;
    in.shallowContour = contour(rec.shallow_cont_sel, 5);
    in.safetyContour = contour(rec.safety_depth, 10);
    in.deepContour = contour(rec.deep_cont_sel, 20);
    // Comes from the same setting as the safety contour, which is why presentationChanged does not
    // compare it separately.
    in.safetyDepth = contour(rec.safety_depth, 10);
    in.connHeight = float(rec.conn_height);
    return in;
}

void ChartPresentationRuntime::ApplyChartDisplaySettings(const PresentationState& state)
{
    ChartDisplayInput in = inputFor(state);
    // The class filter is rebuilt on the first application and after a
    // change of the layer selection.
    in.layersChanged = in.layersChanged || !everApplied_ || in.layers != lastInput_.layers;
    lastDisplay_ = ChartDisplaySettings(in);
    lastInput_ = in;
    chart::MapView* view = program_.mainView();
    // Returning here leaves everApplied_ false if nothing was applied before, so
    // presentationChanged tries again on later ticks until the view is ready.
    if (!view || !view->ready()) return;
    everApplied_ = true;
    ++applied_;
    view->BeginUpdate();
    view->SetDisplayCategory(state.displayCategory);
    view->SetDisplaySettings(lastDisplay_.block);
    // The filter is optional in the output; when absent, none is sent to the view.
    if (lastDisplay_.classFilter) view->SetClassFilter(*lastDisplay_.classFilter);
    view->SetDisplayFlags(lastDisplay_.mainFlags);
    view->EndUpdate();
    program_.viewFlags().ShipOutOfViewSecs = 0;
    if (chart::MapView* mini = program_.overviewView(); mini && mini->ready())
        mini->SetDisplayFlags(lastDisplay_.overviewFlags);
}

void ChartPresentationRuntime::presentationChanged()
{
    if (!program_.flags().StartupDone) return;
    const PresentationState& state = program_.settingsHandlers().presentation();
    const ChartDisplayInput in = inputFor(state);
    const bool same = everApplied_ && in.displayCategory == lastInput_.displayCategory &&
        in.layers == lastInput_.layers && in.stdButton == lastInput_.stdButton && in.presMode == lastInput_.presMode &&
        in.alarmBoxSound == lastInput_.alarmBoxSound && in.base == lastInput_.base &&
        in.shallowContour == lastInput_.shallowContour && in.safetyContour == lastInput_.safetyContour &&
        in.deepContour == lastInput_.deepContour && in.connHeight == lastInput_.connHeight;
    if (same) return;
    // Worked out before the call below, which replaces lastInput_ and sets everApplied_;
    // afterwards no contour would look changed.
    const bool contoursChanged = !everApplied_ || in.shallowContour != lastInput_.shallowContour ||
        in.safetyContour != lastInput_.safetyContour || in.deepContour != lastInput_.deepContour;
    ApplyChartDisplaySettings(state);
    if (contoursChanged) ApplyOverviewDisplaySettings();
}

// Gives the overview its contours only; its display flags come from ApplyChartDisplaySettings.
void ChartPresentationRuntime::ApplyOverviewDisplaySettings()
{
    chart::MapView* mini = program_.overviewView();
    if (!mini || !mini->ready()) return;
    const core::SetupRec& rec = program_.settings();
    mini->BeginUpdate();
    mini->SetDisplaySettings(OverviewDisplaySettings(contour(rec.shallow_cont_sel, 5), contour(rec.safety_depth, 10),
                                                     contour(rec.deep_cont_sel, 20), contour(rec.safety_depth, 10)));
    mini->EndUpdate();
}

}  // namespace bridge
