#include "bridge/presentation/colour_scheme.h"

#include <gtest/gtest.h>

#include <vector>

using namespace bridge;

namespace {

TEST(ColourScheme, FixedEntriesPerSchemeAndPresentation)
{
    OverlayColourTable t;
    t.entries.fill(0x123456);  // as the chart palette left them
    t.entries[25] = 0x00AA00;
    SetColourScheme(t, SchemeDay, 0);
    EXPECT_EQ(t.back, 0xFEFEFEu);
    EXPECT_EQ(t.entries[3], 0x00A0E0u);
    EXPECT_EQ(t.entries[0], 0x123456u);  // the chart palette's colour stays
    EXPECT_EQ(t.entries[24], 0x123456u);
    EXPECT_EQ(t.entries[20], 0x00AA00u);  // entry 20 follows 25

    SetColourScheme(t, SchemeDay, 1);
    EXPECT_EQ(t.entries[3], 0x00B0FFu);
    EXPECT_EQ(t.entries[0], 0x0000FFu);
    EXPECT_EQ(t.entries[28], 0x0000FFu);
    EXPECT_EQ(t.entries[31], 0x00C000u);
    EXPECT_EQ(t.entries[29], 0x00F0FFu);

    SetColourScheme(t, SchemeNight, 1);
    EXPECT_EQ(t.back, 0x303030u);
    EXPECT_EQ(t.entries[9], 0x00006Bu);
    EXPECT_EQ(t.entries[29], t.entries[3]);
    EXPECT_EQ(t.entries[30], 0x0000A0u);
    // Colour codes select one place lower; outside the table: the background.
    EXPECT_EQ(t.byCode(1), t.entries[0]);
    EXPECT_EQ(t.byCode(0), t.back);
    EXPECT_EQ(t.byCode(50), t.back);
    EXPECT_EQ(t.byCode(-3), t.back);
    EXPECT_EQ(t.entry(49), t.back);
}

TEST(ColourScheme, NightDarkensTheApplicationPalette)
{
    OverlayColourTable t;
    t.entries[36] = 0x202020;
    t.entries[29] = 0x00C0E0;
    SetColourScheme(t, SchemeNight, 0);
    const auto night = systemColours(t, SchemeNight, 0);
    EXPECT_EQ(night[SysButtonFace], 0x080808u);
    EXPECT_EQ(night[SysWindow], 0x202020u);
    EXPECT_EQ(night[SysWindowText], t.entries[29]);
    const QPalette p = applicationPalette(night, greyedLabelText(SchemeNight));
    EXPECT_EQ(p.color(QPalette::Window), QColor(0x08, 0x08, 0x08));
    EXPECT_EQ(p.color(QPalette::Text), QColor(0xE0, 0xC0, 0));  // 0x00C0E0 is amber
    const auto day = systemColours(t, SchemeDay, 1);
    EXPECT_EQ(day[SysWindow], 0xFFF5EBu);
    EXPECT_GT(applicationPalette(day, greyedLabelText(SchemeDay)).color(QPalette::Window).lightness(),
              p.color(QPalette::Window).lightness());
}

// By night nothing the program colours itself is brighter than by dusk:
// the fixed entries, the window colours behind and in texts, the greyed
// labels.  A greyed label still reads on the window; a switched-off
// control's grey is dimmer, at least 3:1.
TEST(ColourScheme, NightIsNoBrighterThanDuskAndGreyedTextsStayLegible)
{
    OverlayColourTable dusk, night;
    dusk.entries[29] = 0x1F8B8B;   // the chart's dusk yellow (139,139,31)
    night.entries[29] = 0x063232;  // and its night one, too dark to read
    SetColourScheme(dusk, SchemeDusk, 0);
    SetColourScheme(night, SchemeNight, 0);
    for (int e : {3, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19})
        EXPECT_LE(relativeLuminance(night.entries[std::size_t(e)]), relativeLuminance(dusk.entries[std::size_t(e)]))
            << "entry " << e;
    const auto d = systemColours(dusk, SchemeDusk, 0), n = systemColours(night, SchemeNight, 0);
    for (int e = 0; e < kSystemColourCount; ++e)
        EXPECT_LE(relativeLuminance(n[std::size_t(e)]), relativeLuminance(d[std::size_t(e)])) << "window colour " << e;
    EXPECT_LE(relativeLuminance(greyedLabelText(SchemeNight)), relativeLuminance(greyedLabelText(SchemeDusk)));
    for (int s : {SchemeDay, SchemeDusk, SchemeNight}) {
        OverlayColourTable t;
        t.entries[29] = s == SchemeNight ? 0x063232 : 0x1F8B8B;
        SetColourScheme(t, s, 0);
        const auto c = systemColours(t, s, 0);
        EXPECT_GE(contrastRatio(c[SysButtonText], c[SysButtonFace]), kReadableContrast) << s;
        EXPECT_GE(contrastRatio(greyedLabelText(s), c[SysButtonFace]), kReadableContrast) << s;
        EXPECT_LT(relativeLuminance(greyedLabelText(s)), std::max(relativeLuminance(c[SysButtonText]), 0.3)) << s;
        EXPECT_GE(contrastRatio(c[SysGreyText], c[SysButtonFace]), 3.0) << s;
    }
}

// The first background on which a text reads, with the first text that
// reads on it; where none does, the pair that reads best.
TEST(ColourScheme, ReadablePairsTakeTheDesignsColoursFirst)
{
    // Yellow on red (3.7:1) does not read; black does.
    ColourPair p = readablePair({0x0000FF}, {0x00FFFF, 0x000000});
    EXPECT_EQ(p.background, 0x0000FFu);
    EXPECT_EQ(p.text, 0x000000u);
    // The design's pair reads: kept.
    p = readablePair({0x00FFFF, 0x0000FF}, {0x000000, 0xFFFFFF});
    EXPECT_EQ(p.background, 0x00FFFFu);
    EXPECT_EQ(p.text, 0x000000u);
    // Nothing reads on the first background: the second one's.
    p = readablePair({0x49359B, 0x000080}, {0x1F8B8B, 0x000000, 0x00B1B1});
    EXPECT_EQ(p.background, 0x000080u);
    EXPECT_EQ(p.text, 0x00B1B1u);
    // None reads at all: the best.
    p = readablePair({0x808080}, {0x707070, 0x000000});
    EXPECT_EQ(p.text, 0x000000u);
}

// A chart palette whose text colour is too faint to read on the scheme's
// button face (a night palette's dim yellow on dark grey) gives way to the
// scheme's own amber (entry 3); a readable one is kept.
TEST(ColourScheme, TextsTooFaintForTheSchemeTakeItsAmber)
{
    struct Case {
        int scheme;
        ColorRef entry29;
        ColorRef text;
    };
    const Case cases[] = {
        {SchemeNight, 0x063232, 0x0080A0},  // (50,50,6) on (8,8,8): about 1.3:1
        {SchemeDusk, 0x063232, 0x0080A0},
        {SchemeNight, 0x00C0E0, 0x00C0E0},  // readable: kept
        {SchemeDay, 0x063232, 0x000000},    // by day the text is black
    };
    for (const Case& c : cases) {
        OverlayColourTable t;
        t.entries[29] = c.entry29;
        SetColourScheme(t, c.scheme, 0);
        const auto colours = systemColours(t, c.scheme, 0);
        EXPECT_EQ(colours[SysWindowText], c.text) << c.scheme << " " << std::hex << c.entry29;
        EXPECT_EQ(colours[SysButtonText], c.text);
        EXPECT_GE(contrastRatio(colours[SysButtonText], colours[SysButtonFace]), kReadableContrast);
    }
    EXPECT_NEAR(contrastRatio(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(0x303030, 0x303030), 1.0, 1e-9);
}

// A symbol's colour over the chart: lighter over the dark areas of the night
// chart, darker over the light day water, each time as little as it takes,
// in its own hue; left as it is where it stands out already.
TEST(ColourScheme, SymbolColoursStandOutFromTheChartInTheirOwnHue)
{
    // The night's areas (no data, land, water) and the day's.
    const std::vector<ColorRef> night = {0x211E17, 0x0E1617, 0x160E05, 0x0A0703, 0x000000};
    const std::vector<ColorRef> day = {0xBBAE93, 0x8FBEBF, 0xFFCA82, 0xFBD9A7, 0xFEEDC9};
    struct Case {
        ColorRef colour;
        const std::vector<ColorRef>* beneath;
        bool lighter;
    };
    for (const Case& c : {Case{0x160E39, &night, true}, Case{0x1B2A05, &night, true}, Case{0x000000, &night, true},
                          Case{0x7154EA, &day, false}, Case{0x79A82D, &day, false}}) {
        SCOPED_TRACE(c.colour);
        const ColorRef out = standingOut(c.colour, *c.beneath);
        double worst = 21.0;
        for (const ColorRef b : *c.beneath) worst = std::min(worst, contrastRatio(out, b));
        EXPECT_GE(worst, kSymbolContrast);
        EXPECT_LT(worst, kSymbolContrast + 0.25) << "changed more than it takes";
        EXPECT_EQ(relativeLuminance(out) > relativeLuminance(c.colour), c.lighter);
        // The strongest channel stays the strongest.
        const auto strongest = [](ColorRef v) {
            const int r = int(v & 0xFF), g = int((v >> 8) & 0xFF), b = int((v >> 16) & 0xFF);
            return r >= g && r >= b ? 0 : g >= b ? 1 : 2;
        };
        if (c.colour != 0) { EXPECT_EQ(strongest(out), strongest(c.colour)); }
    }
    EXPECT_EQ(standingOut(0x000000, day), 0x000000u);
    const OverlayColourTable symbols = chartSymbolColours(OverlayColourTable{}, night);
    for (const ColorRef e : symbols.entries) EXPECT_GE(contrastRatio(e, 0x211E17), kSymbolContrast);
}

TEST(ColourScheme, CursorColourAddsPerChannelWithoutCarry)
{
    EXPECT_EQ(addSaturating(0x0000FF, 0x000810), 0x0008FFu);  // red held at 255, no carry into green
    EXPECT_EQ(addSaturating(0xF0F8F0, 0x102040), 0xFFFFFFu);
    EXPECT_EQ(addSaturating(0x102030, 0x010203), 0x112233u);
    OverlayColourTable t;
    t.entries[43] = 0x0000F8;
    EXPECT_EQ(cursorColour(t, SchemeDay), 0x0000F8u);
    EXPECT_EQ(cursorColour(t, SchemeDusk), 0x0008FFu);
    EXPECT_EQ(cursorColour(t, SchemeNight), 0x1020FFu);
}

TEST(ColourScheme, ImageColoursSwappedByTheTable)
{
    OverlayColourTable t;
    SetColourScheme(t, SchemeDusk, 0);
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgb(255, 0, 0));  // COLORREF 0x0000FF
    img.setPixel(1, 0, qRgb(1, 2, 3));
    const ImageListSwap swap = imageListSwap(1, t);
    ASSERT_EQ(swap.sources.size(), 11u);
    const QImage out = swapImageColours(img, swap.sources, swap.targets);
    EXPECT_EQ(toColorRef(QColor(out.pixel(0, 0))), t.entries[9]);
    EXPECT_EQ(out.pixel(1, 0), img.pixel(1, 0));
    EXPECT_EQ(imageListSwap(5, t, 13).targets.front(), t.entries[2]);
    EXPECT_EQ(imageListSwap(2, t).targets.back(), t.back);
}

TEST(ColourScheme, TheSwitchSendsMonitorAndKeyboardAndRecoloursOnce)
{
    std::vector<int> views, monitor;
    std::vector<QString> keyboard;
    ColourSchemeController c({[&](int s) { views.push_back(s); }, [&](int m) { monitor.push_back(m); },
                              [&](const QString& t) { keyboard.push_back(t); }, nullptr});
    EXPECT_FALSE(c.DaylightChange(SchemeNight, false, true));  // before start-up: nothing
    EXPECT_TRUE(views.empty());

    EXPECT_TRUE(c.DaylightChange(SchemeNight, true, true));
    EXPECT_EQ(views, std::vector<int>{2});
    EXPECT_EQ(monitor, std::vector<int>{4});
    EXPECT_EQ(keyboard, std::vector<QString>{"A01,100"});
    EXPECT_TRUE(c.takeSchemeChangeReq());
    EXPECT_TRUE(c.needsRecolour(1));
    EXPECT_FALSE(c.needsRecolour(1));
    EXPECT_TRUE(c.needsCursors());
    EXPECT_FALSE(c.needsCursors());

    // The same scheme again: commands resent, nothing recoloured.
    c.DaylightChange(SchemeNight, true, true);
    EXPECT_EQ(monitor.size(), 2u);
    EXPECT_EQ(keyboard.back(), "A01,100");
    EXPECT_FALSE(c.needsRecolour(1));

    c.DaylightChange(SchemeDusk, true, true);
    EXPECT_EQ(keyboard.back(), "A01,200");
    EXPECT_EQ(monitor.back(), 3);
    EXPECT_TRUE(c.needsRecolour(1));
    c.DaylightChange(SchemeDay, true, false);
    EXPECT_EQ(keyboard.size(), 3u);    // no keyboard: nothing sent
    EXPECT_FALSE(c.needsRecolour(2));  // list 2 was never recoloured: still day
}

}  // namespace
