/*
 * Tests the edges in a fixed order, left, right, top, bottom, so a corner is settled by its side
 * edge first.
 */
#include "bridge/input/edge_cursor.h"

namespace bridge {

int EdgePanCursor(int x, int y, int w, int h, const EdgeBars& bars)
{
    if (x < 0 || y < 0 || x >= w || y >= h) return NoEdgeCursor;
    // With only lineBar shown, x 30 counts as left at y 487 but not at y 488.
    const bool left =
        x < 20 || (x < 48 && ((bars.routeBar && y < 420) || (bars.symbolBar && y < 804) || (bars.lineBar && y < 488)));
    if (left) return y < 200 ? CursorMoveNW : y > h - 200 ? CursorMoveSW : CursorMoveW;
    if (x > w - 20) return y < 200 ? CursorMoveNE : y > h - 200 ? CursorMoveSE : CursorMoveE;
    if (y < 20) return x < 267 ? CursorMoveNW : x > w - 267 ? CursorMoveNE : CursorMoveN;
    if (y > h - 20) return x < 267 ? CursorMoveSW : x > w - 267 ? CursorMoveSE : CursorMoveS;
    return NoEdgeCursor;
}

}  // namespace bridge
