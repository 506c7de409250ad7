#include "bridge/colour_runtime.h"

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
