#include "bridge/presentation/colour_cursors.h"
#include "bridge/presentation/colour_runtime.h"

#include <gtest/gtest.h>

#include <vector>

using namespace bridge;

// Night from the selector: both views switch, the monitor gets its command,
// the keyboard its dimmer; the next 100 ms tick fills a darker table and
// palette and tells the window once.
TEST(ColourRuntime, NightSwitchesViewsMonitorAndPaletteOnce)
{
    std::vector<int> views, monitor;
    std::vector<QString> keyboard;
    ColourRuntime colours(ColourRuntime::Effects{[&](int s) { views.push_back(s); },
                                                 [&](int c) { monitor.push_back(c); },
                                                 [&](const QString& t) { keyboard.push_back(t); },
                                                 {}});
    int applied = 0;
    colours.applied = [&] { ++applied; };
    const int dayWindow = colours.palette().color(QPalette::Window).lightness();

    EXPECT_FALSE(colours.DaylightChange(SchemeNight, false, true));  // not before the start-up ended
    EXPECT_FALSE(colours.applyPending());
    EXPECT_TRUE(views.empty());

    ASSERT_TRUE(colours.DaylightChange(SchemeNight, true, true));
    EXPECT_EQ(views, std::vector<int>{SchemeNight});
    EXPECT_EQ(monitor, std::vector<int>{SchemeNight + 2});
    ASSERT_EQ(keyboard.size(), 1u);
    EXPECT_EQ(keyboard[0], QStringLiteral("A01,100"));
    EXPECT_TRUE(colours.applyPending());
    EXPECT_FALSE(colours.applyPending());
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(colours.scheme(), SchemeNight);
    EXPECT_LT(colours.palette().color(QPalette::Window).lightness(), dayWindow / 2);
}

// A palette copy also recolours the symbol sheet from the new table, makes
// the scheme's chart and busy cursors in its cursor colour and gives the
// main view the busy cursor of the scheme ("ECDISWAIT" in the presentation
// mode).
TEST(ColourRuntime, PaletteCopyRecoloursSymbolSheetAndCursors)
{
    ColourRuntime colours(ColourRuntime::Effects{});
    std::vector<QColor> palette(64);
    for (int i = 0; i < 64; ++i) palette[std::size_t(i)] = QColor(i * 3, 255 - i * 2, (i * 7) % 256);
    colours.chartPalette = [&](int scheme) {
        std::vector<QColor> p = palette;
        for (QColor& c : p) c = scheme == SchemeNight ? c.darker(300) : c;
        return p;
    };
    int presMode = 0;
    colours.currentPresMode = [&] { return presMode; };
    std::vector<int> busy;
    colours.setBusyCursor = [&](int c) { busy.push_back(c); };

    ASSERT_TRUE(colours.applyPending());  // the palette became readable
    ASSERT_TRUE(colours.DaylightChange(SchemeNight, true, false));
    ASSERT_TRUE(colours.applyPending());
    const OverlayColourTable& t = colours.table();
    const SymbolSheetColours& sheet = colours.symbolSheet();
    const int byColour[] = {249, 252, 250, 245, 253, 254};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(sheet[std::size_t(byColour[c])], t.colour(c).rgb()) << c;
    EXPECT_EQ(sheet[248], palette[11].darker(300).rgb());
    EXPECT_EQ(busy, (std::vector<int>{kCursorBusyDay + SchemeDay, kCursorBusyDay + SchemeNight}));

    // The night cursors: the design's red in the night cursor colour, the
    // background see-through, the hot spot's picture unchanged in size.
    const QColor cursor = fromColorRef(cursorColour(t, SchemeNight));
    for (int n : {kCursorChartDay + SchemeNight, kCursorBusyDay + SchemeNight}) {
        const QImage img = screenCursors().image(n);
        ASSERT_EQ(img.size(), QSize(32, 32)) << n;
        int coloured = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QColor px = img.pixelColor(x, y);
                if (px.alpha() == 0) continue;
                EXPECT_EQ(px.rgb(), cursor.rgb()) << n << " at " << x << "," << y;
                ++coloured;
            }
        EXPECT_GT(coloured, 20) << n;
        img.scaled(128, 128).save(QString(VOLDRA_BINARY_DIR) + QStringLiteral("/cursor_%1.png").arg(n));
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << n;
    }
    EXPECT_TRUE(screenCursors().has(kCursorEcdisWait));

    // The presentation mode waits with "ECDISWAIT" in every scheme.
    presMode = 1;
    ASSERT_TRUE(colours.DaylightChange(SchemeDusk, true, false));
    ASSERT_TRUE(colours.applyPending());
    EXPECT_EQ(busy.back(), kCursorEcdisWait);
    EXPECT_EQ(colours.busyCursor(), kCursorEcdisWait);
}
