// The program's pointer cursors by number, as the chart window and the
// chart view's busy hook look them up: 10 "ECDISWAIT", the chart cursors of
// the colour schemes (11 day, 12 dusk, 13 night) and their busy cursors
// (14, 15, 16).  The scheme cursors are drawn from two 32 x 32 pictures
// whose pure red pixels take the scheme's cursor colour; blue is their
// transparent colour; the hot spot is the centre.
#pragma once

#include "bridge/presentation/colour_scheme.h"

#include <QImage>
#include <QPoint>

#include <map>
#include <mutex>

namespace bridge {

inline constexpr int kCursorEcdisWait = 10;
inline constexpr int kCursorChartDay = 11;  // + scheme
inline constexpr int kCursorBusyDay = 14;   // + scheme
inline constexpr QPoint kCursorHotSpot{16, 16};

// The two design pictures: 0 the chart cursor, 1 the busy cursor, in red
// (0x0000FF) on the transparent blue (0xFF0000).
QImage cursorPicture(int which);
// Red pixels take `colour`, the transparent colour becomes see-through.
QImage cursorFromPicture(const QImage& picture, ColorRef colour);

// The busy cursor of the main view after a palette copy: "ECDISWAIT" in
// the presentation mode, else the scheme's; another scheme keeps `last`.
int busyCursorFor(int scheme, int presMode, int last);

// The cursor table of the screen (one for the program; the busy hook of
// the draw thread reads it on the main thread).
class ScreenCursors {
public:
    // Makes the chart and busy cursors of a scheme from the table.
    void makeSchemeCursors(const OverlayColourTable& table, int scheme);
    // The picture of cursor n; null image when there is none.
    QImage image(int n) const;
    bool has(int n) const;

private:
    mutable std::mutex mutex_;
    std::map<int, QImage> images_;
};
ScreenCursors& screenCursors();

}  // namespace bridge
