// The pan cursors at the edges of the chart window: near an edge the
// pointer shows the direction the chart moves when clicked there, and a
// click centres the chart on the clicked point.
#pragma once

namespace bridge {

// The edge cursor numbers: north 18, north-east 19, east 20, south-east 21,
// south 22, south-west 23, west 24, north-west 25.
enum EdgeCursor : int {
    NoEdgeCursor = 0,
    CursorMoveN = 18,
    CursorMoveNE = 19,
    CursorMoveE = 20,
    CursorMoveSE = 21,
    CursorMoveS = 22,
    CursorMoveSW = 23,
    CursorMoveW = 24,
    CursorMoveNW = 25,
};

// The tool bars along the left edge that widen its zone.
struct EdgeBars {
    bool routeBar = false;
    bool symbolBar = false;
    bool lineBar = false;
};

// The edge cursor for the pointer at (x, y) over a chart window of w x h
// pixels; NoEdgeCursor away from the edges.  The left zone is 20 pixels
// wide, 48 beside a shown tool bar (down to its length); the right, top and
// bottom zones are 20 pixels; the corners reach 200 pixels down the sides
// and 267 along the top and bottom.
int EdgePanCursor(int x, int y, int w, int h, const EdgeBars& bars);

inline bool isEdgeCursor(int cursor) { return cursor >= CursorMoveN && cursor <= CursorMoveNW; }

}  // namespace bridge
