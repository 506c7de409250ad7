/*
 * Turns plain inputs into decisions for the chart views: which usage bands exist, which scale to
 * set, which colours and display parameters to use. Nothing is kept here between calls; band state
 * and colour tables belong to the caller and are updated in place. LegendBands gives the band that
 * UpdateUsageBands takes, and the resulting state decides the status code. Display settings are
 * built by writing defaults, then layer choices, then mode and alarm overrides, so a later write
 * to the same parameter wins.
 */
#include "bridge/presentation/chart_presentation.h"

#include "chartengine/types.h"

#include <algorithm>
#include <cmath>

namespace bridge {

// Ascending order is required: the searches below stop at the first scale that is large enough,
// and step numbers index this table directly.
const std::uint32_t ZoomScaleTable[kZoomSteps] = {1500,   3000,   5000,    7500,    10000,    15000,
                                                  22000,  30000,  50000,   75000,   100000,   150000,
                                                  300000, 500000, 1000000, 3000000, 20000000, 100000000};

// Indexed by band number, running from coarse to fine, e.g. band 3 has step 12, which is
// 1:300,000. Band 0 has no image numbers.
const UsageBandInfo UsageBandTable[kUsageBands] = {
    {chartengine::kUsageBandNames[0], "Wbtn", 16, -1, -1}, {chartengine::kUsageBandNames[1], "Abtn", 15, 27, 9},
    {chartengine::kUsageBandNames[2], "Bbtn", 14, 28, 10}, {chartengine::kUsageBandNames[3], "Cbtn", 12, 29, 11},
    {chartengine::kUsageBandNames[4], "Dbtn", 10, 30, 12}, {chartengine::kUsageBandNames[5], "Ebtn", 7, 31, 13},
    {chartengine::kUsageBandNames[6], "Fbtn", 4, 32, 14},  {chartengine::kUsageBandNames[7], "Gbtn", 1, 33, 15},
};

const std::vector<double> kSafetyContours = {5, 6, 7, 8, 9, 10, 12, 16, 20, 25, 30, 40, 50, 100, 200};
const std::vector<double> kShallowContours = {2, 5, 10, 20, 30, 40, 50, 100};
const std::vector<double> kDeepContours = {10, 20, 30, 40, 50, 100, 200};
const std::vector<int> kLookAheadSeconds = {10, 20, 30, 60, 120, 180, 240, 300, 360, 600, 900, 1200, 1800};
// Must keep one entry for each look-ahead time above, in the same order: item 7 pairs 300 seconds
// with step 8.
const std::vector<int> kLookAheadOverviewStep = {3, 4, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 12};
const std::vector<int> kSectorHalfAngles = {1, 2, 5, 10, 15, 20, 25, 30, 35, 40, 45};
const std::vector<double> kTcpaLimits = {0.25, 0.5, 1, 2, 3, 5, 10, 15, 20, 30};
const std::vector<double> kCpaLimits = {0.0135, 0.027, 0.054, 0.1, 0.2, 0.3, 0.5, 1.0, 1.5, 2.0};
const std::vector<int> kVectorMinutes = {1, 2, 3, 4, 5, 6, 10, 12, 15, 18, 20, 24, 30};

int bandZoomStep(int band) { return band >= 1 && band <= 7 ? UsageBandTable[band].zoomStep : 16; }

int ZoomStepAtScale(double scale, int last)
{
    // The clamp keeps the index inside the table. The last step is returned untested, so with the
    // default limit 25,000 gives step 7 and 50,000,000 gives step 16.
    last = std::clamp(last, 0, kZoomSteps - 1);
    for (int step = 0; step < last; ++step)
        if (double(ZoomScaleTable[step]) >= scale) return step;
    return last;
}

void UpdateUsageBands(UsageBandState& s, const std::optional<std::vector<ScaleLevel>>& levels, int legendBand,
                      bool legendNonOfficial)
{
    // Scales and finestBand are not reset, so after a failed query they still hold the earlier
    // values while no band is available.
    s.available.fill(false);
    s.isEnc.fill(false);
    if (levels) {
        for (const ScaleLevel& l : *levels) {
            if (l.band < 0 || l.band >= kUsageBands) continue;  // not a band of this program
            const auto b = std::size_t(l.band);
            s.available[b] = (l.present && l.usable) || l.baseDatabase;
            // Follows list order, not band number, so it is the finest band when the levels arrive
            // in ascending order.
            if (s.available[b]) s.finestBand = l.band;
            s.scale[b] = l.scale;
            s.isEnc[b] = l.present && l.usable && !l.baseDatabase;
        }
    }
    int lo = -1, hi = -1;
    // Finds the coarsest and finest ENC band. With ENC in bands 2 and 5, a base database in band 3
    // or 4 is then dropped, while one in band 1 or 6 stays.
    for (int b = 0; b < kUsageBands; ++b) {
        if (!s.isEnc[std::size_t(b)]) continue;
        if (lo < 0) lo = b;
        hi = b;
    }
    // Between two ENC bands only ENC data counts.
    for (int b = lo + 1; lo >= 0 && b < hi; ++b)
        if (!s.isEnc[std::size_t(b)]) s.available[std::size_t(b)] = false;
    for (int b = 1; b < kUsageBands; ++b) {
        const auto i = std::size_t(b);
        s.image[i] = s.isEnc[i] && s.available[i] ? UsageBandTable[b].encImage : UsageBandTable[b].otherImage;
    }
    s.legendWarning = legendNonOfficial;
    // The legend's band wins; without one the coarsest ENC band is taken, else kNoBand, for which
    // bandZoomStep gives 16.
    int band = legendBand >= 0 && legendBand < kUsageBands ? legendBand : (lo >= 0 ? lo : kNoBand);
    s.usageBand = band;
    s.bandZoomStep = bandZoomStep(band);
}

LegendBandInput LegendBands(const std::vector<LegendEntry>& legend)
{
    LegendBandInput out;
    for (const LegendEntry& e : legend) {
        if (!e.official) out.nonOfficial = true;
        // An entry in use with a band outside the range leaves the earlier result standing; the
        // official test above covers entries not in use too.
        if (e.inUse && e.band >= 0 && e.band < kUsageBands) out.band = e.band;
    }
    return out;
}

int ChartStatusCode(const UsageBandState& bands, bool presMode, bool replay)
{
    // The order of these returns is the priority: in replay a non-official data set goes
    // unreported, and a finer ENC band shows only when the three earlier cases do not apply.
    if (replay) return StatusReplay;
    if (bands.legendWarning) return StatusNonOfficial;
    if (presMode) return StatusPresentationMode;
    bool finer = false, any = false;
    for (int b = 0; b < kUsageBands; ++b) {
        const auto i = std::size_t(b);
        any = any || bands.available[i];
        finer = finer || (bands.usageBand < kUsageBands && b > bands.usageBand && bands.isEnc[i] && bands.available[i]);
    }
    if (finer) return StatusFinerEnc;
    return any ? StatusNone : StatusNoBand;
}

ChartScaleDecision SetChartScale(const ChartScaleInput& in)
{
    ChartScaleDecision d;
    d.zoomStep = in.zoomStep;
    if (!in.viewsReady) return d;
    // A step past either end comes back corrected but with apply false, so this call sets no
    // scale: 18 returns step 17.
    if (in.zoomStep < 0 || in.zoomStep >= kZoomSteps) {
        d.zoomStep = in.zoomStep < 0 ? 0 : kZoomSteps - 1;
        return d;
    }
    const bool bandRange = in.bandRange && in.zoomStep < 13;
    d.scale = ZoomScaleTable[in.zoomStep];
    if (in.autoRadar) {
        d.radarRangeUsed = true;
        d.radarRangeNm = in.radarRangeNm;
        // The view's height spans twice the radar's range, so that the chart
        // matches the radar's picture; the step is the zoom table's first
        // that holds it.  No range reported (none or 0) leaves the chart at
        // its zoom table step (it never jumps to a scale of a range nobody
        // reported), and so does a view not drawn yet (no visible area).
        if (in.radarRangeNm > 0 && in.viewHeightNm > 0 && std::isfinite(in.viewHeightNm) && in.currentScale > 0) {
            // With a current scale of 50,000, a view height of 10 NM and a range of 6 NM this
            // gives 60,000. The step becomes 9 (75,000), but the scale applied stays 60,000.
            const double scale = std::trunc(in.currentScale * 2.0 * in.radarRangeNm / in.viewHeightNm);
            int step = 16;
            for (int i = 0; i <= 16; ++i) {
                if (double(ZoomScaleTable[i]) >= scale) {
                    step = i;
                    break;
                }
            }
            d.zoomStep = step;
            d.scale = scale;
        }
    }
    const std::uint32_t bandScale =
        ZoomScaleTable[in.bandZoomStep >= 0 && in.bandZoomStep < kZoomSteps ? in.bandZoomStep : 16];
    // Zero when the band's scale is already the one being set: band step 10 gives 100,000 at zoom
    // step 7 and 0 at zoom step 10.
    d.range = bandRange && double(bandScale) != d.scale ? bandScale : 0;
    d.apply = true;
    return d;
}

OverviewScaleDecision SetOverviewScale(int step, std::uint32_t lastScale)
{
    OverviewScaleDecision d;
    if (step < 0 || step > kLastOverviewStep) {
        d.step = step < 0 ? 0 : kLastOverviewStep;
        return d;
    }
    d.step = step;
    d.scale = ZoomScaleTable[step];
    // No table entry is 0, so a last scale of 0 always leads to an apply.
    d.apply = d.scale != lastScale;
    return d;
}

void CopyChartPalette(OverlayColourTable& table, const std::vector<QColor>& palette, int scheme, int presMode)
{
    struct Copy {
        int overlay;
        int entry;
        bool presOnly;  // copied only while the presentation mode is off
    };
    // Each row is overlay entry, palette entry, flag. Some palette entries feed two overlay
    // entries: 35 goes to 2 and 24, and in presentation mode only 24 still follows the palette.
    static constexpr Copy kCopies[] = {
        {0, 18, true},   {1, 52, true},   {2, 35, true},   {4, 53, true},   {5, 25, false},  {6, 51, true},
        {21, 40, false}, {22, 41, false}, {23, 42, false}, {24, 35, false}, {25, 36, false}, {26, 43, false},
        {27, 44, false}, {28, 18, false}, {29, 16, false}, {30, 14, false}, {31, 15, false}, {32, 50, false},
        {33, 12, false}, {34, 24, false}, {35, 25, false}, {36, 28, false}, {37, 2, false},  {38, 11, false},
        {39, 9, false},  {40, 7, false},  {41, 3, false},  {42, 4, false},  {43, 1, false},  {44, 4, false},
        {45, 62, false}, {46, 45, false}, {47, 46, false}, {48, 54, false},
    };
    for (const Copy& c : kCopies) {
        if (c.presOnly && presMode != 0) continue;
        if (c.entry >= int(palette.size())) continue;
        table.entries[std::size_t(c.overlay)] = toColorRef(palette[std::size_t(c.entry)]);
    }
    SetColourScheme(table, scheme, presMode);
}

std::vector<ColorRef> ChartAreaColours(const std::vector<QColor>& palette)
{
    static constexpr int kAreaTokens[] = {0, 21, 32, 31, 30, 29, 28};
    std::vector<ColorRef> out;
    for (const int token : kAreaTokens)
        if (token < int(palette.size())) out.push_back(toColorRef(palette[std::size_t(token)]));
    return out;
}

void RecolourSymbolSheet(SymbolSheetColours& sheet, const OverlayColourTable& table, const std::vector<QColor>& palette)
{
    static constexpr int kByOverlayColour[] = {249, 252, 250, 245, 253, 254};
    for (int c = 0; c < 6; ++c) sheet[std::size_t(kByOverlayColour[c])] = fromColorRef(table.entry(c)).rgb();
    if (palette.size() > 11) sheet[248] = palette[11].rgb();
}

}  // namespace bridge

namespace bridge {

namespace {

// Engine parameter number -> cell of the display settings block.
struct ParameterCell {
    int parameter;
    int cell;
    bool real;
};
// Reads and writes go through the same row, so the real flag decides for both whether the cell
// holds a float or an integer.
constexpr ParameterCell kParameterCells[] = {
    {0, 0, true},    {1, 1, true},    {2, 2, true},    {7, 3, true},    {31, 5, true},   {5, 8, false},
    {6, 9, false},   {8, 10, false},  {9, 11, false},  {10, 12, false}, {11, 13, false}, {14, 15, false},
    {15, 16, false}, {17, 18, false}, {18, 19, false}, {19, 20, false}, {22, 23, false}, {34, 27, false},
    {39, 29, false}, {40, 30, false}, {41, 31, false}, {44, 43, false}, {54, 34, false}, {55, 35, false},
    {60, 33, false}, {62, 39, false}, {64, 36, false}, {74, 41, false}, {75, 42, false}, {77, 54, false},
};

const ParameterCell* cellOf(int parameter)
{
    for (const ParameterCell& c : kParameterCells)
        if (c.parameter == parameter) return &c;
    return nullptr;
}

void contours(chart::DisplaySettingsBlock& b, float shallow, float safety, float deep, float safetyDepth)
{
    setDisplayParameter(b, 0, shallow);
    setDisplayParameter(b, 1, safety);
    setDisplayParameter(b, 2, deep);
    setDisplayParameter(b, 7, safetyDepth);
}

}  // namespace

bool setDisplayParameter(chart::DisplaySettingsBlock& block, int parameter, double value)
{
    const ParameterCell* c = cellOf(parameter);
    if (!c) return false;
    // Integer cells drop the fraction, so 2.7 is stored as 2, and a bool passed as value becomes 1
    // or 0.
    if (c->real)
        block.setReal(c->cell, float(value));
    else
        block.setInteger(c->cell, std::int32_t(value));
    return true;
}

double displayParameter(const chart::DisplaySettingsBlock& block, int parameter)
{
    const ParameterCell* c = cellOf(parameter);
    if (!c) return 0;
    return c->real ? double(block.real(c->cell)) : double(block.integer(c->cell));
}

ChartDisplayOutput ChartDisplaySettings(const ChartDisplayInput& in)
{
    ChartDisplayOutput out;
    chart::DisplaySettingsBlock& b = out.block;
    chart::MapView::GetDefaultDisplaySettings(b);
    const auto& layer = in.layers;
    // The result can be dropped because each number set below has a row in kParameterCells. Where
    // a layer is negated, a ticked layer stores 0.
    auto set = [&b](int parameter, double value) { setDisplayParameter(b, parameter, value); };
    set(10, in.displayCategory);
    set(34, 0);
    contours(b, in.shallowContour, in.safetyContour, in.deepContour, in.safetyDepth);
    set(31, in.connHeight);

    set(22, !layer[0]);
    set(9, layer[1]);
    // Layer 2 acts through 75 with the standard button down and through 64 without it: ticked
    // gives 64 and 75 as 1, 1 or 0, 0.
    if (in.stdButton) {
        set(64, 1);
        set(75, layer[2]);
    } else {
        set(64, !layer[2]);
        set(75, 0);
    }
    set(62, !layer[3]);
    set(15, 1);
    set(17, !layer[4]);
    set(19, !layer[5]);
    set(14, layer[6]);
    set(44, 0);
    set(74, !layer[8]);
    set(11, layer[11]);
    set(5, layer[15]);
    set(6, layer[17]);
    set(60, layer[18]);
    for (int p : {39, 40, 41}) set(p, layer[19]);
    for (int p : {54, 55}) set(p, layer[20]);

    if (in.presMode) {
        set(77, 1);
        out.layer15Enabled = false;
        out.layer16Enabled = false;
        out.layer18Enabled = true;
    } else {
        set(77, 0);
        out.layer15Enabled = true;
        out.layer16Enabled = !in.stdButton && !in.base;
        out.layer18Enabled = false;
    }

    // While a grounding or danger alarm is active the dangers are shown
    // whatever the layers say.
    if (in.alarmBoxSound) {
        if (!in.presMode) {
            set(64, 1);
            set(75, 1);
            set(14, 0);
        } else {
            set(64, 0);
            // Outside category 1, parameter 14 keeps what layer 6 gave it.
            if (in.displayCategory == 1) {
                set(75, 1);
                set(14, 0);
            } else {
                set(75, 0);
            }
        }
        set(62, 0);
    }

    // Placed after the presentation mode block so that Base also switches off the layer 18 item
    // that block enabled.
    if (in.base) {
        out.layer18Enabled = false;
        set(18, 1);
        set(8, layer[0]);
    } else {
        set(18, 0);
        set(8, 1);
    }

    // An empty classFilter tells the caller that the selection did not change; otherwise the table
    // is built afresh from a cleared one.
    if (in.layersChanged) {
        chart::ClassFilterTable filter{};
        chart::ClearClassFilter(filter);
        for (int code : {20, 22, 92, 94}) chart::ClassFilterSet(filter, code, layer[7] ? 0 : -1);
        for (int code : {64, 128}) chart::ClassFilterSet(filter, code, layer[9] ? 0 : -1);
        chart::ClassFilterSet(filter, 308, !in.presMode && layer[16] ? 1 : -1);
        out.classFilter = filter;
    }

    chart::InitViewDisplayFlags(out.overviewFlags);
    out.overviewFlags.bytes[3] = out.overviewFlags.bytes[4] = out.overviewFlags.bytes[1] = 0;
    chart::InitViewDisplayFlags(out.mainFlags);
    out.mainFlags.bytes[3] = 1;
    out.mainFlags.bytes[4] = in.base ? 0 : 1;
    out.mainFlags.bytes[1] = in.presMode ? 0 : 1;
    return out;
}

// Shares the contours helper with the main view, so equal inputs give equal contour parameters;
// layers, alarms and modes have no effect here.
chart::DisplaySettingsBlock OverviewDisplaySettings(float shallow, float safety, float deep, float safetyDepth)
{
    chart::DisplaySettingsBlock b;
    chart::MapView::GetDefaultDisplaySettings(b);
    setDisplayParameter(b, 10, 0);
    setDisplayParameter(b, 34, 0);
    contours(b, shallow, safety, deep, safetyDepth);
    for (int p : {19, 22, 5, 14}) setDisplayParameter(b, p, 1);
    for (int p : {40, 41, 54, 55}) setDisplayParameter(b, p, 0);
    return b;
}

}  // namespace bridge
