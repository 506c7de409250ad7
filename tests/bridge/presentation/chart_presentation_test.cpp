/*
 * Checks the decisions behind the chart display as plain calls on hand-built values, with no chart
 * view or running program. The tests follow one chain: legend entries are reduced to a band and a
 * non-official flag, UpdateUsageBands combines these with the scale levels found, and
 * ChartStatusCode turns the resulting state into a banner code. The others cover the zoom step and
 * scale, the palette copy and the display parameters. Several tests change one input or state
 * object step by step, so later checks depend on what earlier blocks left in it.
 */
#include "bridge/presentation/chart_presentation.h"

#include <gtest/gtest.h>

using namespace bridge;

namespace {

// Builds one scale level whose number grows with its band; the ENC flag also fills the last field.
// For example, level(3, true) is band 3 with 4000, ENC data and no base data.
ScaleLevel level(int band, bool enc, bool base = false) { return ScaleLevel{band, 1000 * (band + 1), enc, base, enc}; }

TEST(UsageBands, BaseDataBetweenEncBandsIsNotOffered)
{
    UsageBandState s;
    // Bands 12 and -1 lie outside the program's range and must be dropped before they index the
    // per-band arrays. Base data in band 1, below the lowest ENC band, is still offered, while in
    // 4 and 5, between ENC bands 3 and 6, it is not.
    UpdateUsageBands(s,
                     std::vector<ScaleLevel>{level(1, false, true), level(3, true), level(4, false, true),
                                             level(5, false, true), level(6, true), level(12, true), level(-1, true)},
                     -1, false);
    EXPECT_TRUE(s.available[1]);
    EXPECT_TRUE(s.available[3]);
    EXPECT_FALSE(s.available[4]);
    EXPECT_FALSE(s.available[5]);
    EXPECT_TRUE(s.available[6]);
    EXPECT_EQ(s.usageBand, 3);  // the lowest ENC band without a legend choice
    EXPECT_EQ(s.bandZoomStep, 12);
    EXPECT_EQ(s.image[3], 29);
    EXPECT_EQ(s.image[1], 9);
    // Stays 6 although band 12 was also reported with ENC data.
    EXPECT_EQ(s.finestBand, 6);

    // The same state is updated again: the legend's band 6 now wins over band 3, the lowest with
    // ENC data, and the zoom step follows it from 12 to 4.
    UpdateUsageBands(s, std::vector<ScaleLevel>{level(3, true), level(6, true)}, 6, true);
    EXPECT_EQ(s.usageBand, 6);
    EXPECT_EQ(s.bandZoomStep, 4);
    EXPECT_TRUE(s.legendWarning);

    // No level list at all means a failed query, which clears the availability and the band in use
    // but leaves the finest band from the update before.
    UpdateUsageBands(s, std::nullopt, -1, false);  // the query failed
    EXPECT_EQ(s.usageBand, kNoBand);
    EXPECT_EQ(s.bandZoomStep, 16);
    for (bool a : s.available) EXPECT_FALSE(a);
    EXPECT_EQ(s.finestBand, 6);  // kept
}

TEST(UsageBands, LegendGivesTheBandInUseAndTheNonOfficialWarning)
{
    // Each legend entry holds the band, whether the data set is official, and whether it is in
    // use.
    struct Case {
        std::vector<LegendEntry> legend;
        int band;
        bool nonOfficial;
    };
    const Case cases[] = {
        {{}, -1, false},
        {{{6, true, false}, {4, true, false}}, -1, false},                 // nothing marked in use
        {{{4, true, true}, {6, true, true}}, 6, false},                    // the last marked one
        {{{4, true, true}, {9, true, true}, {-2, true, true}}, 4, false},  // bands the program has not
        {{{5, false, false}, {3, true, true}}, 3, true},                   // one data set not official
    };
    for (const Case& c : cases) {
        // An entry with an unknown band does not displace an earlier valid one, so 4, 9, -2 gives
        // 4. The non-official flag does not depend on use: in the last case band 5 raises it
        // though only band 3 is in use.
        const LegendBandInput in = LegendBands(c.legend);
        EXPECT_EQ(in.band, c.band) << c.legend.size();
        EXPECT_EQ(in.nonOfficial, c.nonOfficial) << c.legend.size();
    }
}

TEST(UsageBands, ChartStatusBannerByPriority)
{
    // Each situation gets a fresh state, because a failed query keeps the finest band and would
    // carry it over from an earlier situation.
    UsageBandState harbourOnly;
    UpdateUsageBands(harbourOnly, std::vector<ScaleLevel>{level(6, true)}, 6, false);
    UsageBandState finerThere;  // in the coastal band with a harbour chart
    UpdateUsageBands(finerThere, std::vector<ScaleLevel>{level(4, true), level(6, true)}, 4, false);
    UsageBandState baseOnly;  // only base data: no ENC band, none finer
    UpdateUsageBands(baseOnly, std::vector<ScaleLevel>{level(2, false, true)}, -1, false);
    UsageBandState none;
    UpdateUsageBands(none, std::nullopt, -1, false);
    UsageBandState nonOfficial;
    UpdateUsageBands(nonOfficial, std::vector<ScaleLevel>{level(4, true), level(6, true)}, 4, true);
    struct Case {
        const UsageBandState* bands;
        bool presMode, replay;
        int code;
    };
    // The later rows set several conditions at once to fix the order: replay beats non-official
    // data, which beats the presentation mode, which beats the missing band. The non-official
    // state also has a finer ENC band (6 over 4), so it outranks that banner too.
    const Case cases[] = {
        {&harbourOnly, false, false, StatusNone},     {&finerThere, false, false, StatusFinerEnc},
        {&baseOnly, false, false, StatusNone},        {&none, false, false, StatusNoBand},
        {&none, true, false, StatusPresentationMode}, {&nonOfficial, true, false, StatusNonOfficial},
        {&nonOfficial, true, true, StatusReplay},
    };
    for (const Case& c : cases) EXPECT_EQ(ChartStatusCode(*c.bands, c.presMode, c.replay), c.code) << (&c - cases);
}

TEST(ChartScale, TableStepsAndClampsWithoutApplying)
{
    ChartScaleInput in;
    in.viewsReady = true;
    in.zoomStep = 8;
    auto d = SetChartScale(in);
    EXPECT_TRUE(d.apply);
    EXPECT_EQ(d.scale, 50000);
    EXPECT_EQ(d.range, 0u);

    // The band range is passed on only when asked for, and comes from the band's own zoom step 7,
    // not from the chart's step 8.
    in.bandRange = true;
    in.bandZoomStep = 7;
    EXPECT_EQ(SetChartScale(in).range, 30000u);
    in.zoomStep = 13;  // from step 13 on the band range is not passed
    EXPECT_EQ(SetChartScale(in).range, 0u);

    // Step 18 is one past the last: the decision carries the corrected step 17 but asks for no
    // scale change.
    in.zoomStep = 18;
    d = SetChartScale(in);
    EXPECT_FALSE(d.apply);
    EXPECT_EQ(d.zoomStep, 17);
    in.zoomStep = -1;
    EXPECT_EQ(SetChartScale(in).zoomStep, 0);
    in.viewsReady = false;
    in.zoomStep = 5;
    EXPECT_FALSE(SetChartScale(in).apply);
}

TEST(ChartScale, AutoFollowsTheRadarRange)
{
    ChartScaleInput in;
    in.viewsReady = true;
    in.zoomStep = 8;
    in.autoRadar = true;
    // The radar branch still reports itself as used when the range is 0; only the step and scale
    // stay as they were.
    in.radarRangeNm = 0;  // no range reported: the step stays
    in.currentScale = 50000;
    in.viewHeightNm = 4;
    auto d = SetChartScale(in);
    EXPECT_TRUE(d.radarRangeUsed);
    EXPECT_EQ(d.zoomStep, 8);
    EXPECT_EQ(d.scale, 50000);

    // The view spans 4 NM, 2 x 1 NM wanted -> half the scale, the radar's.
    in.radarRangeNm = 1.0;
    d = SetChartScale(in);
    EXPECT_EQ(d.radarRangeNm, 1.0);
    EXPECT_EQ(d.scale, 25000);
    EXPECT_EQ(d.zoomStep, 7);

    // 2 x 5000 NM over a 4 NM view gives 50000 x 2500 = 125,000,000, so the scale is not held to
    // the earlier steps' values while the step stops at 16.
    in.radarRangeNm = 5000;
    d = SetChartScale(in);
    EXPECT_EQ(d.zoomStep, 16);
    EXPECT_GT(d.scale, 20000000);

    in.viewHeightNm = 0;  // the view not ready: the step is kept, no division
    d = SetChartScale(in);
    EXPECT_TRUE(d.apply);
    EXPECT_EQ(d.zoomStep, 8);
    EXPECT_EQ(d.scale, 50000);
}

TEST(OverviewScale, ClampedOrAppliedOncePerScale)
{
    // The overview's last step is 16, one less than the main chart's 17.
    EXPECT_FALSE(SetOverviewScale(17, 0).apply);
    EXPECT_EQ(SetOverviewScale(17, 0).step, 16);
    const auto d = SetOverviewScale(10, 0);
    EXPECT_TRUE(d.apply);
    EXPECT_EQ(d.scale, 100000u);
    // Passing back the scale just applied makes the second call a no-op, so an unchanged overview
    // is not set again.
    EXPECT_FALSE(SetOverviewScale(10, d.scale).apply);
}

TEST(ChartPalette, CopiedByTheTableAndThePresentationMode)
{
    std::vector<QColor> palette;
    // Every colour differs, so a match identifies the palette index it was copied from. 63 colours
    // are needed because entry 45 reads index 62.
    for (int i = 0; i < 63; ++i) palette.push_back(QColor(i, 2 * i, 3 * i));
    OverlayColourTable t;
    CopyChartPalette(t, palette, SchemeDay, 0);
    EXPECT_EQ(t.entries[0], toColorRef(palette[18]));
    EXPECT_EQ(t.entries[43], toColorRef(palette[1]));
    EXPECT_EQ(t.entries[45], toColorRef(palette[62]));
    EXPECT_EQ(t.entries[20], t.entries[25]);
    // A fixed colour: its green part, 160, would need index 80, beyond this palette.
    EXPECT_EQ(t.entries[3], 0x00A0E0u);

    OverlayColourTable p;
    CopyChartPalette(p, palette, SchemeDay, 1);
    EXPECT_EQ(p.entries[0], 0x0000FFu);  // the program's own colour
    EXPECT_EQ(p.entries[21], toColorRef(palette[40]));

    OverlayColourTable shortPalette;
    // Marks the entry beforehand: with only 20 colours, index 62 does not exist and the old value
    // must survive.
    shortPalette.entries[45] = 0x010203;
    CopyChartPalette(shortPalette, std::vector<QColor>(20, Qt::black), SchemeDay, 0);
    EXPECT_EQ(shortPalette.entries[45], 0x010203u);
}

TEST(Selectors, ValuesByIndex)
{
    EXPECT_DOUBLE_EQ(selectorValue(kCpaLimits, 6), 0.5);
    EXPECT_DOUBLE_EQ(selectorValue(kTcpaLimits, 9), 30.0);
    EXPECT_DOUBLE_EQ(selectorValue(kTcpaLimits, 42), 0.25);
    EXPECT_EQ(selectorValue(kVectorMinutes, 5), 6);
    // A value added to one of these tables needs a partner in the other.
    EXPECT_EQ(kLookAheadSeconds.size(), kLookAheadOverviewStep.size());
}

// The layer list and the presentation mode into the display parameters;
// the class filter only after the layer selection changed, and data
// quality objects always filtered out in the program's presentation.
TEST(DisplaySettings, LayersPresentationDangerAndBase)
{
    ChartDisplayInput in;
    in.layers.fill(true);
    in.layers[0] = false;
    in.layers[7] = false;  // no cables or pipelines
    in.displayCategory = 1;
    in.safetyContour = 12;
    ChartDisplayOutput out = ChartDisplaySettings(in);
    EXPECT_EQ(displayParameter(out.block, 10), 1);
    EXPECT_FLOAT_EQ(float(displayParameter(out.block, 1)), 12.0f);
    EXPECT_EQ(displayParameter(out.block, 22), 1);  // not layer 0
    EXPECT_EQ(displayParameter(out.block, 62), 0);  // not layer 3
    EXPECT_EQ(displayParameter(out.block, 64), 1);  // standard button: always
    EXPECT_EQ(displayParameter(out.block, 75), 1);  // layer 2
    EXPECT_EQ(displayParameter(out.block, 8), 1);
    EXPECT_FALSE(out.classFilter.has_value());  // the layers did not change
    EXPECT_EQ(out.mainFlags.bytes[1], 1);
    EXPECT_EQ(out.mainFlags.bytes[4], 1);
    EXPECT_EQ(out.overviewFlags.bytes[3], 0);

    // Stays set for the rest of the test; the later blocks read the class filter without checking
    // that it exists.
    in.layersChanged = true;
    out = ChartDisplaySettings(in);
    ASSERT_TRUE(out.classFilter.has_value());
    // -1 means filtered out; these classes go because layer 7 is off.
    for (int code : {20, 22, 92, 94}) EXPECT_EQ(chart::ClassFilterLookup(*out.classFilter, code), -1) << code;
    EXPECT_EQ(chart::ClassFilterLookup(*out.classFilter, 64), 0);
    EXPECT_EQ(chart::ClassFilterLookup(*out.classFilter, 308), 1);

    in.presMode = true;
    out = ChartDisplaySettings(in);
    EXPECT_EQ(chart::ClassFilterLookup(*out.classFilter, 308), -1);
    EXPECT_EQ(displayParameter(out.block, 77), 1);
    EXPECT_FALSE(out.layer15Enabled);
    EXPECT_TRUE(out.layer18Enabled);
    EXPECT_EQ(out.mainFlags.bytes[1], 0);

    // A grounding alarm: the dangers shown whatever the layers say.
    in.presMode = false;
    in.stdButton = false;
    in.layers[2] = true;  // user presentation: 64 := not layer 2
    in.layers[6] = true;
    in.alarmBoxSound = true;
    out = ChartDisplaySettings(in);
    // With layer 2 on and the standard button off this would be 0; the alarm raises it to 1.
    EXPECT_EQ(displayParameter(out.block, 64), 1);
    EXPECT_EQ(displayParameter(out.block, 75), 1);
    EXPECT_EQ(displayParameter(out.block, 14), 0);
    EXPECT_EQ(displayParameter(out.block, 62), 0);

    // The alarm is cleared first so that its forced values do not mix with those of the base
    // display.
    in.alarmBoxSound = false;
    in.base = true;
    in.layers[0] = false;
    out = ChartDisplaySettings(in);
    EXPECT_EQ(displayParameter(out.block, 18), 1);
    EXPECT_EQ(displayParameter(out.block, 8), 0);
    EXPECT_EQ(out.mainFlags.bytes[4], 0);
    EXPECT_FALSE(out.layer16Enabled);
    EXPECT_FALSE(out.layer18Enabled);

    const chart::DisplaySettingsBlock overview = OverviewDisplaySettings(2, 8, 30, 8);
    EXPECT_EQ(displayParameter(overview, 10), 0);
    EXPECT_EQ(displayParameter(overview, 5), 1);
    EXPECT_EQ(displayParameter(overview, 54), 0);
    // The third argument, 30, arrives in parameter 2.
    EXPECT_FLOAT_EQ(float(displayParameter(overview, 2)), 30.0f);
    chart::DisplaySettingsBlock b;
    // An unknown parameter number is refused with false.
    EXPECT_FALSE(setDisplayParameter(b, 99, 1));
}

}  // namespace
