// A light sector's arc: a smoothed band of a circle with flat ends, in an
// edge colour with a narrower band of the light's colour over it, written
// straight into the picture in one pass.  The painter's own wide-pen arcs
// cost tens of microseconds each (the stroke is built from curves and
// rasterised twice); a crowded approach chart has hundreds.
#pragma once

#include <QColor>
#include <QPointF>

class QPainter;

namespace chartengine {

struct SectorArc {
    QPointF centre;
    double radius = 0;  // to the middle of the bands, pixels
    double from = 0;    // bearings on the picture, degrees clockwise from up;
    double to = 0;      // to > from, a span of 360 or more is a whole ring
    QColor edge;        // the outer band
    double edgeWidth = 0;
    QColor colour;  // the inner band, drawn over the outer one
    double colourWidth = 0;
};

// Draws the arc into the painter's picture with the painter's clip.  False,
// with nothing drawn, when the painter's target isn't a plain 32-bit picture
// drawn untransformed with opaque colours (the caller draws with the painter).
bool paintSectorArc(QPainter& p, const SectorArc& arc);

}  // namespace chartengine
