// A window's rectangle made to fit a screen: never larger than the screen's
// free area, and moved inside it.
#pragma once

#include <QRect>

namespace platform {

// `frame` shrunk to at most `area`'s size and moved to lie inside `area`.
inline QRect fitInside(QRect frame, const QRect& area)
{
    frame.setSize(frame.size().boundedTo(area.size()));
    if (frame.right() > area.right()) frame.moveRight(area.right());
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    if (frame.top() < area.top()) frame.moveTop(area.top());
    return frame;
}

}  // namespace platform
