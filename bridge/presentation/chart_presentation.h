// Scale and presentation state of the main and overview chart views: the
// fixed zoom steps, the eight chart usage bands and which of them exist at a
// position, the choice of the main view's scale (from the zoom step, or from
// the radar range in Auto), the overview's scale, the selector value tables
// of the safety page and the overlay colours taken from the chart palette.
// Decisions only; the caller applies them to the views.
#pragma once

#include "bridge/presentation/colour_scheme.h"

#include "chart/class_filter.h"
#include "chart/map_view.h"

#include <QColor>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace bridge {

inline constexpr int kZoomSteps = 18;
inline constexpr int kLastOverviewStep = 16;
extern const std::uint32_t ZoomScaleTable[kZoomSteps];

inline constexpr int kUsageBands = 8;
inline constexpr int kNoBand = 9;
struct UsageBandInfo {
    const char* caption;
    const char* button;
    int zoomStep;
    int encImage;  // -1: the button keeps its image
    int otherImage;
};
extern const UsageBandInfo UsageBandTable[kUsageBands];

// The zoom step of a band; bands outside 1..7 use the "Overview" step 16.
int bandZoomStep(int band);
// The zoom step of a scale: the first step whose scale is not smaller, at
// most `last`.
int ZoomStepAtScale(double scale, int last = kLastOverviewStep);

// One level as the main view reports it at a position.
struct ScaleLevel {
    std::int32_t band = 0;
    std::int32_t scale = 0;
    bool present = false;
    bool baseDatabase = false;
    bool usable = false;
};

struct UsageBandState {
    std::array<bool, kUsageBands> available{};
    std::array<bool, kUsageBands> isEnc{};
    std::array<std::int32_t, kUsageBands> scale{};
    int finestBand = 0;  // kept from an earlier update when none is available
    int usageBand = kNoBand;
    int bandZoomStep = 16;
    bool legendWarning = false;
    // The image each band button 1..7 shows (index 0 unused).
    std::array<int, kUsageBands> image{};
};

// `TForm1::UpdateUsageBands`: the levels at the position (nothing when the
// query failed), the band the legend marks as in use (-1 none) and whether
// any data set at the position is not official.  Levels with a band outside
// 0..7 are ignored.
void UpdateUsageBands(UsageBandState& state, const std::optional<std::vector<ScaleLevel>>& levels, int legendBand,
                      bool legendNonOfficial);

// One data set of the legend at a position: its usage band, whether it is
// an official chart and whether it is the one in use there.
struct LegendEntry {
    std::int32_t band = 0;
    bool official = false;
    bool inUse = false;
};
struct LegendBandInput {
    int band = -1;  // the band of the data set in use (-1 none)
    bool nonOfficial = false;
};
// The band of the last data set marked in use (bands outside 0..7 count as
// none) and whether any data set is not official.
LegendBandInput LegendBands(const std::vector<LegendEntry>& legend);

// `ChartStatusCode`, the banner over the chart's top: 1 a data set at the
// position is not official, 2 the presentation mode is on, 3 an ENC band
// finer than the current one is there, 4 replay, 5 no band at all, else 0.
enum ChartStatus : int {
    StatusNone = 0,
    StatusNonOfficial = 1,
    StatusPresentationMode = 2,
    StatusFinerEnc = 3,
    StatusReplay = 4,
    StatusNoBand = 5,
};
int ChartStatusCode(const UsageBandState& bands, bool presMode, bool replay);

// `TForm1::SetChartScale`: what to apply to the main view.
struct ChartScaleInput {
    bool viewsReady = false;
    int zoomStep = 0;
    int bandZoomStep = 16;
    bool bandRange = false;
    // Auto with the radar range: ChartRotateChanged, ChartRotateMode and
    // AutoBtn all set.
    bool autoRadar = false;
    double radarRangeNm = 0;  // 0 or below counts as 1.0
    double currentScale = 0;  // TForm1.CurrentScale
    double viewHeightNm = 0;  // the visible area's west edge, south to north
};
struct ChartScaleDecision {
    bool apply = false;  // call MapView::SetScale
    int zoomStep = 0;    // the step afterwards
    double scale = 0;
    std::uint32_t range = 0;      // the band's table scale, or 0
    bool radarRangeUsed = false;  // ChartRotateChanged is to be cleared
    double radarRangeNm = 0;      // the range to store (1.0 for 0 or below)
};
ChartScaleDecision SetChartScale(const ChartScaleInput& in);

// `TForm1::SetOverviewScale`: the step clamped, and the scale to apply when
// it differs from the last one (`lastScale`, 0 before the first).
struct OverviewScaleDecision {
    bool apply = false;
    int step = 0;
    std::uint32_t scale = 0;
};
OverviewScaleDecision SetOverviewScale(int step, std::uint32_t lastScale);

// The selector value tables of the safety and boat pages.
extern const std::vector<double> kSafetyContours;      // cbSafety, m
inline constexpr std::size_t kStartSafetyItem = 10;    // 30 m, the safety contour of every start
extern const std::vector<double> kShallowContours;     // cbShallowCont, m
extern const std::vector<double> kDeepContours;        // cbDeepCont, m
extern const std::vector<int> kLookAheadSeconds;       // cbFwd
extern const std::vector<int> kLookAheadOverviewStep;  // paired with cbFwd
extern const std::vector<int> kSectorHalfAngles;       // cbSector, degrees
extern const std::vector<double> kTcpaLimits;          // cbCpaTime, minutes
extern const std::vector<double> kCpaLimits;           // cbCpaDist, NM
extern const std::vector<int> kVectorMinutes;          // cbBoatVector
// A value by a stored index, the first entry for an index out of range.
template <typename T>
T selectorValue(const std::vector<T>& table, int index)
{
    return index >= 0 && index < int(table.size()) ? table[std::size_t(index)] : table.front();
}

// `TForm1::CopyChartPalette` (without the symbol bitmap and cursor): the
// overlay colours from a chart palette of the scheme, then the scheme's
// fixed entries.  Palette entries missing from `palette` leave their
// overlay colours unchanged.
void CopyChartPalette(OverlayColourTable& table, const std::vector<QColor>& palette, int scheme, int presMode);

// The colours a chart palette of the scheme fills the chart's areas with,
// the ones a symbol over the chart may lie on: no data, land, the
// intertidal and each depth of water (tokens NODTA, LANDA, DEPIT, DEPVS,
// DEPMS, DEPMD, DEPDW); those missing from `palette` are left out.
std::vector<ColorRef> ChartAreaColours(const std::vector<QColor>& palette);

// The symbol sheet's 256 colours after a palette copy: entries 249, 252,
// 250, 245, 253 and 254 take overlay colours 0 to 5 (the colour codes 1 to
// 6 of the sheet's rows), entry 248 the chart palette's entry 11; the
// others are left as they are.
using SymbolSheetColours = std::array<QRgb, 256>;
void RecolourSymbolSheet(SymbolSheetColours& sheet, const OverlayColourTable& table,
                         const std::vector<QColor>& palette);

// The chart layer list: 21 items, layer n is item n.
inline constexpr int kChartLayers = 21;

// Sets a display parameter of the block by its engine parameter number;
// false for a number the block has no cell for.
bool setDisplayParameter(chart::DisplaySettingsBlock& block, int parameter, double value);
// The value of a parameter in the block (0 for an unknown number).
double displayParameter(const chart::DisplaySettingsBlock& block, int parameter);

// What `TForm1::ApplyChartDisplaySettings` reads.
struct ChartDisplayInput {
    int displayCategory = 2;  // `TForm1.DisplayCategory`
    std::array<bool, kChartLayers> layers{};
    bool layersChanged = false;  // `TForm1.LayersChanged`
    bool stdButton = true;       // `StdBtn` down
    bool presMode = false;       // "pres_mode" on
    bool alarmBoxSound = false;  // the antigrounding or possible-danger alarm is active
    bool base = false;           // "Base" chosen (`rbBase`)
    float shallowContour = 5, safetyContour = 10, deepContour = 20, safetyDepth = 10;
    float connHeight = 0;
};
// What it gives the views.
struct ChartDisplayOutput {
    chart::DisplaySettingsBlock block;
    // The class filter, only when the layer selection changed.
    std::optional<chart::ClassFilterTable> classFilter;
    chart::DisplayFlagsRecord mainFlags;
    chart::DisplayFlagsRecord overviewFlags;
    // The enabled state of the layer list items 15, 16 and 18 afterwards.
    bool layer15Enabled = true, layer16Enabled = true, layer18Enabled = false;
};
ChartDisplayOutput ChartDisplaySettings(const ChartDisplayInput& in);
// `TForm1::ApplyOverviewDisplaySettings`'s block: the contours as for the
// main view and the overview's fixed values.
chart::DisplaySettingsBlock OverviewDisplaySettings(float shallow, float safety, float deep, float safetyDepth);

}  // namespace bridge
