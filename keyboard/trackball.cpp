/*
 * Turns raw frame values into signed pointer and wheel amounts and keeps positions on the desktop,
 * in integers only.
 */
#include "keyboard/trackball.h"

#include <algorithm>
#include <cstdint>

namespace keyboard {

int signedByte(int value)
{
    // 246 is 0xf6, which reads as -10.
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xffu));
}

int trackballStep(int value)
{
    const int v = signedByte(value);
    if (v == 0) return 0;
    // |v / 4| below 1: one pixel in the direction of v.
    if (v > -4 && v < 4) return v > 0 ? 1 : -1;
    // (v / 4) * |v / 4| = v * |v| / 16, rounded down.
    const int n = v * (v < 0 ? -v : v);
    // Integer division rounds towards zero, so negatives are rounded by hand: -10 gives n = -100
    // and -(115 / 16) = -7.
    return n >= 0 ? n / 16 : -((-n + 15) / 16);
}

int wheelAmount(int value) { return signedByte(value) > 0 ? 120 : -120; }

PointerPos clampToDesktop(PointerPos pos, const DesktopRect& desktop)
{
    if (desktop.width <= 0 || desktop.height <= 0) return pos;
    pos.x = std::clamp(pos.x, desktop.left, desktop.left + desktop.width - 1);
    pos.y = std::clamp(pos.y, desktop.top, desktop.top + desktop.height - 1);
    return pos;
}

}  // namespace keyboard
