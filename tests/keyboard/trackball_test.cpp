// Trackball and wheel arithmetic and the desktop bounds of the pointer.
#include "keyboard/trackball.h"

#include <gtest/gtest.h>

using namespace keyboard;

TEST(Trackball, StepsOfTheSignedByte)
{
    struct Case {
        int value;
        int pixels;
    };
    const Case cases[] = {
        {4, 1},
        {10, 6},
        {-10, -7},
        {127, 1008},
        {8, 4},
        {-8, -4},
        {0, 0},
        {1, 1},
        {3, 1},
        {-1, -1},
        {-3, -1},
        {5, 1},
        {-5, -2},
        {-4, -1},
        {-128, -1024},
        // The value's low 8 bits are a signed byte: 246 is -10, 255 is -1.
        {246, -7},
        {255, -1},
        {256, 0},
        {256 + 10, 6},
        {65535, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(trackballStep(c.value), c.pixels) << c.value;
}

TEST(Trackball, WheelNotches)
{
    EXPECT_EQ(wheelAmount(1), 120);
    EXPECT_EQ(wheelAmount(127), 120);
    EXPECT_EQ(wheelAmount(0), -120);
    EXPECT_EQ(wheelAmount(200), -120);  // -56
    EXPECT_EQ(wheelAmount(255), -120);
}

TEST(Trackball, PointerStaysOnTheDesktop)
{
    const DesktopRect desk{0, 0, 1920, 1080};
    EXPECT_EQ(clampToDesktop({2500, -4}, desk), (PointerPos{1919, 0}));
    EXPECT_EQ(clampToDesktop({-1, 1080}, desk), (PointerPos{0, 1079}));
    EXPECT_EQ(clampToDesktop({7, 9}, desk), (PointerPos{7, 9}));
    // A desktop whose left screen lies left of the origin.
    const DesktopRect wide{-1280, 0, 3200, 1200};
    EXPECT_EQ(clampToDesktop({-2000, 1300}, wide), (PointerPos{-1280, 1199}));
    EXPECT_EQ(clampToDesktop({5, 5}, DesktopRect{}), (PointerPos{5, 5}));
}
