/*
 * Works out which usage bands, scales and overlay colours the chart display should use. The two
 * scale functions only return a decision for the caller to carry out, while the band and palette
 * functions write into the state they are given. ZoomScaleTable links the parts: a usage band
 * holds a zoom step, UpdateUsageBands passes it on in its state, and SetChartScale turns such a
 * step into a scale.
 */
#include "bridge/chart_presentation.h"

#include <cmath>

namespace bridge {

// Must stay in ascending order, because SetChartScale takes the first entry that is not below the
// wanted scale.
const std::uint32_t ZoomScaleTable[kZoomSteps] = {1500,   3000,   5000,    7500,    10000,    15000,
                                                  22000,  30000,  50000,   75000,   100000,   150000,
                                                  300000, 500000, 1000000, 3000000, 20000000, 100000000};

const UsageBandInfo UsageBandTable[kUsageBands] = {
    {"Global", "Wbtn", 16, -1, -1},   {"World", "Abtn", 15, 27, 9},    {"Overview", "Bbtn", 14, 28, 10},
    {"Crossing", "Cbtn", 12, 29, 11}, {"Coastal", "Dbtn", 10, 30, 12}, {"Approach", "Ebtn", 7, 31, 13},
    {"Harbour", "Fbtn", 4, 32, 14},   {"Plan", "Gbtn", 1, 33, 15},
};

const std::vector<double> kSafetyContours = {5, 6, 7, 8, 9, 10, 12, 16, 20, 25, 30, 40, 50, 100, 200};
const std::vector<double> kShallowContours = {2, 5, 10, 20, 30, 40, 50, 100};
const std::vector<double> kDeepContours = {10, 20, 30, 40, 50, 100, 200};
const std::vector<int> kLookAheadSeconds = {10, 20, 30, 60, 120, 180, 240, 300, 360, 600, 900, 1200, 1800};
const std::vector<int> kLookAheadOverviewStep = {3, 4, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 12};
const std::vector<int> kSectorHalfAngles = {1, 2, 5, 10, 15, 20, 25, 30, 35, 40, 45};
const std::vector<double> kTcpaLimits = {0.25, 0.5, 1, 2, 3, 5, 10, 15, 20, 30};
const std::vector<double> kCpaLimits = {0.0135, 0.027, 0.054, 0.1, 0.2, 0.3, 0.5, 1.0, 1.5, 2.0};
const std::vector<int> kVectorMinutes = {1, 2, 3, 4, 5, 6, 10, 12, 15, 18, 20, 24, 30};

// Band 0 and values outside 1 to 7 give step 16, so the table is not indexed with a bad band; band
// 5 gives step 7, which is scale 30000.
int bandZoomStep(int band) { return band >= 1 && band <= 7 ? UsageBandTable[band].zoomStep : 16; }

void UpdateUsageBands(UsageBandState& s, const std::optional<std::vector<ScaleLevel>>& levels, int legendBand,
                      bool legendNonOfficial)
{
    s.available.fill(false);
    s.isEnc.fill(false);
    if (levels) {
        for (const ScaleLevel& l : *levels) {
            if (l.band < 0 || l.band >= kUsageBands) continue;  // not a band of this program
            const auto b = std::size_t(l.band);
            // A base database makes its band available even when the level is not present, but it
            // does not count as ENC below.
            s.available[b] = (l.present && l.usable) || l.baseDatabase;
            if (s.available[b]) s.finestBand = l.band;
            s.scale[b] = l.scale;
            s.isEnc[b] = l.present && l.usable && !l.baseDatabase;
        }
    }
    // These become the first and last ENC band, or stay -1 without one. With ENC data in bands 2
    // and 5 only, bands 3 and 4 lose their availability, while 1 and 6 keep theirs.
    int lo = -1, hi = -1;
    for (int b = 0; b < kUsageBands; ++b) {
        if (!s.isEnc[std::size_t(b)]) continue;
        if (lo < 0) lo = b;
        hi = b;
    }
    // Between two ENC bands only ENC data counts.
    for (int b = lo + 1; lo >= 0 && b < hi; ++b)
        if (!s.isEnc[std::size_t(b)]) s.available[std::size_t(b)] = false;
    // Starts at 1 because band 0 has no images in the table.
    for (int b = 1; b < kUsageBands; ++b) {
        const auto i = std::size_t(b);
        s.image[i] = s.isEnc[i] && s.available[i] ? UsageBandTable[b].encImage : UsageBandTable[b].otherImage;
    }
    s.legendWarning = legendNonOfficial;
    // A valid legend band wins; otherwise the lowest ENC band is taken, and kNoBand when there is
    // none.
    int band = legendBand >= 0 && legendBand < kUsageBands ? legendBand : (lo >= 0 ? lo : kNoBand);
    s.usageBand = band;
    s.bandZoomStep = bandZoomStep(band);
}

ChartScaleDecision SetChartScale(const ChartScaleInput& in)
{
    ChartScaleDecision d;
    d.zoomStep = in.zoomStep;
    if (!in.viewsReady) return d;
    // A step past either end comes back as the nearest valid one, before a scale or apply is set.
    if (in.zoomStep < 0 || in.zoomStep >= kZoomSteps) {
        d.zoomStep = in.zoomStep < 0 ? 0 : kZoomSteps - 1;
        return d;
    }
    const bool bandRange = in.bandRange && in.zoomStep < 13;
    d.scale = ZoomScaleTable[in.zoomStep];
    if (in.autoRadar) {
        d.radarRangeUsed = true;
        d.radarRangeNm = in.radarRangeNm > 0 ? in.radarRangeNm : 1.0;
        // Without a visible area (the view not drawn yet) the step stays.
        if (in.viewHeightNm > 0 && std::isfinite(in.viewHeightNm) && in.currentScale > 0) {
            // Fits twice the radar range into the view height. At scale 50000 with 4 nm in view, a
            // range of 1 nm gives 25000: the step becomes 7, whose table scale is 30000, but the
            // scale itself stays 25000.
            const double scale = std::trunc(in.currentScale * 2.0 * d.radarRangeNm / in.viewHeightNm);
            // Step 16 also serves scales above its own 20000000; the last table entry is not
            // chosen here.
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
    // Compared with the final scale, after the radar range may have replaced the table value; 0
    // means no separate band range.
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
    // A step whose scale is already in use needs no new setting.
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
        // A palette too short for an entry leaves that overlay colour as it was.
        if (c.entry >= int(palette.size())) continue;
        table.entries[std::size_t(c.overlay)] = toColorRef(palette[std::size_t(c.entry)]);
    }
    // Comes last so that the scheme is set on the copied colours.
    SetColourScheme(table, scheme, presMode);
}

}  // namespace bridge
