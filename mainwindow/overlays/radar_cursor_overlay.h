// The radar cursor on the chart: the point the radar's cursor (or its first
// bearing line and range ring) marks in the radar system data, as a cross
// around that point, in the dynamic pass.
#pragma once

#include "bridge/presentation/colour_scheme.h"
#include "core/navgeometry.h"
#include "mainwindow/chart_canvas.h"

namespace bridge {
class MainProgram;
}

namespace mainwindow {

// What the cursor layer draws, from the target context at paint time.
struct RadarCursorPicture {
    std::int32_t rangeHundredths = 0;  // `RsdRange`: range x 100 NM; 0 or below: no cursor
    double bearingDeg = 0;             // `RsdValue3`
    core::GeoPoint origin;             // `TargetOriginNrm`, the radar antenna
    core::GeoPoint ownShip;            // where the own-ship symbol is
};

// Draws the cross (+-20 pixels, colour 24, 2 pixels) unless the cursor lies
// within 15 pixels of the own ship in both axes.  True when drawn.
bool paintRadarCursor(QPainter& painter, const core::IScreenConverter& view, const RadarCursorPicture& cursor,
                      const bridge::OverlayColourTable& colours);

// Adds the radar cursor layer to the chart window.
void addRadarCursorLayer(ChartCanvas& canvas, bridge::MainProgram& program);

}  // namespace mainwindow
