// Pointer arithmetic of the trackball and wheel frames.
#pragma once

namespace keyboard {

// The value's low 8 bits read as a signed byte (-128..127).
int signedByte(int value);

// Pixels the pointer moves for one trackball frame.  With v the signed
// byte of the value and d = v / 4, a non-zero |d| below 1 counts as +1 or
// -1, and the move is d * |d| rounded down: 4 -> 1, 10 -> 6, -10 -> -7,
// 127 -> 1008.  A value of 0 does not move the pointer.
int trackballStep(int value);

// Wheel amount of a wheel frame: +120 (one notch away from the user) when
// the signed byte is above 0, else -120.
int wheelAmount(int value);

// The virtual desktop: every screen's area, in pointer coordinates.
struct DesktopRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool operator==(const DesktopRect&) const = default;
};

struct PointerPos {
    int x = 0;
    int y = 0;

    bool operator==(const PointerPos&) const = default;
};

// The position moved onto the desktop (its last pixel column and row are
// the largest values); an empty desktop leaves the position as it is.
PointerPos clampToDesktop(PointerPos pos, const DesktopRect& desktop);

}  // namespace keyboard
