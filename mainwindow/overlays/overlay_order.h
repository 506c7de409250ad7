// The fixed drawing order of the chart window's overlays.
//
// The chart window is the chart picture plus two groups of layers:
//  - the static overlay: everything that moves only with the chart.  It is
//    drawn once over a new chart picture into the composed chart bitmap
//    (`ChartBitmap`) and kept until the chart or one of these layers changes
//    (ChartCanvas::refreshOverlays);
//  - the dynamic pass: everything that moves with the ship, the mouse or the
//    targets.  It is drawn over a copy of the composed bitmap at every pass
//    (ChartCanvas::refreshDynamic) without redrawing the static overlay.
//
// A layer is added at its named place: canvas->addLayer(layer, OverlayOrder::Routes).
// Layers at the same place paint in the order they were added.  The gaps
// between the values leave room for a layer that must sit between two others
// (OverlayOrder::Routes + 1 stays within the routes' place).
#pragma once

namespace mainwindow {

enum class OverlayOrder : int {
    // Drawn by the chart view itself over its picture.
    ChartHighlights = 50,  // dangers found by the look-ahead, its check area

    // Static overlay, in its fixed order.
    ChartLights = 100,          // light sectors, lit lights, light labels
    SimulationMark = 200,       // the "S" while the motion is not from sensors
    TideStations = 300,         // tide diamonds
    StoredAreasAndLines = 400,  // stored mariner areas and lines (and stored routes while editing)
    Routes = 500,               // the two routes: legs, lanes, wheel-over, labels
    StoredTracks = 600,         // tracks from the record database
    SecondaryPastTrack = 700,   // the past-track ring
    SelectedObject = 800,       // the line or area picked for editing
    TargetTracks = 900,         // track dots of the targets whose track is switched on
    SearchGrid = 1000,          // the search pattern
    KeptBearingLines = 1100,    // bearing lines kept by the user
    StoredSymbols = 1200,       // stored mariner symbols
    PlaceNameMark = 1300,       // the place-name mark's point
    EnteredPosition = 1400,     // cross at the position entered in a dialog
    NorthArrow = 1500,          // north arrow
    LatLonGrid = 1600,          // latitude/longitude grid and its scale bar
    NoticeLine = 1700,          // the notice line at the top
    UnitBox = 1800,             // the depth unit box at the bottom right

    // Dynamic pass, in its fixed order.  Everything at or above this value is
    // redrawn at every pass.
    FirstDynamic = 2000,
    NavigationTools = 2000,   // bearing line, EBL/VRM, rubber bands, edited points
    PastTrackSegment = 2100,  // the own track since the last recorded point
    StreamerPoints = 2150,    // the streamer system's strings of points and position outlines
    AnimatedLights = 2200,    // lights lit by the light animation
    Targets = 2300,           // ARPA, AIS, AtoN and streamer targets with CPA points
    HoveredLight = 2400,      // the label of the light under the mouse
    OwnVector = 2500,         // own-ship COG/SOG vector
    HeadingLine = 2600,       // heading and beam lines
    LookAheadArea = 2700,     // the look-ahead area while it reports
    SecondShip = 2800,        // the second position sensor's ship
    OwnShip = 2900,           // the own-ship symbol
    RadarCursor = 3000,       // the radar cursor
    PickedObject = 3100,      // the picked stored object
};

constexpr int overlayZ(OverlayOrder order) { return static_cast<int>(order); }
constexpr bool isDynamic(int z) { return z >= overlayZ(OverlayOrder::FirstDynamic); }

}  // namespace mainwindow
