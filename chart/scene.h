// One off-screen picture of a chart view (`Scene`), and the view state it
// was drawn for.
//
// A scene is a 32-bit QImage of the client size; device coordinates are
// pixels relative to the centre point ((width + 1) / 2, height / 2), y up.
// The draw thread draws into the back scene and swaps it with the front
// scene; the main thread only presents the front scene.  A QImage handed to
// the main thread shares its pixels until the draw thread writes into its
// own copy (Qt's implicit sharing), so a handed-over picture never changes.
#pragma once

#include "chartengine/portrayal/scene.h"
#include "chartengine/projection.h"

#include <QImage>
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>

namespace chart {

// The view state a scene was prepared for.  Two states match when every
// field is equal (rotation compared exactly).
struct SceneState {
    QSize size;                  // the client area
    std::int32_t centreLon = 0;  // EngineUnits
    std::int32_t centreLat = 0;
    std::uint32_t scale = 0;              // the view scale
    double rotation = 0;                  // degrees
    std::int32_t pixelsPerMetre = 0;      // the view's horizontal pixels per metre
    std::uint64_t paletteGeneration = 0;  // the view palette (0: none)
    std::int32_t databaseCount = 0;       // the view's databases
    // Everything else the picture depends on (display parameters, flags,
    // databases, symbolizations, highlights drawn into the scene): the
    // view's content generation, raised by every bracketed change that is
    // not a plain move of the view.
    std::uint64_t contentGeneration = 0;

    friend bool operator==(const SceneState&, const SceneState&) = default;
    // The same picture geometry and content, only the centre differs.
    bool samePictureBut(const SceneState& other) const
    {
        return size == other.size && scale == other.scale && rotation == other.rotation &&
            pixelsPerMetre == other.pixelsPerMetre && paletteGeneration == other.paletteGeneration &&
            databaseCount == other.databaseCount && contentGeneration == other.contentGeneration;
    }
};

class Scene {
public:
    QImage image;  // Format_ARGB32_Premultiplied, the client size; null until prepared
    SceneState state;
    bool stale = false;
    chartengine::GeoInfoPtr sceneInfo;  // what the drawing put into the picture
    chartengine::PlaneRect drawnRect;   // the drawing rectangle of the last drawing (device, y up)
    // Pixels the picture's reused parts may lie off where `projection` puts
    // them (0 for a picture drawn whole; grows with scrolls that change the
    // scale a little, north or south).
    double reuseError = 0;
    // The query set-up of the last drawing (the query cache's key).
    std::uint32_t queryScale = 0, referenceScale = 0, fixedScale = 0;
    std::int32_t levelCode = 0;
    bool mixedScales = false;
    bool complete = false;  // drawn whole or scrolled from a complete picture
    // Where the no-data pattern lies in this picture: moved with the
    // reused parts of scrolled pictures, so that the parts drawn anew
    // continue its hatch without a seam.  (0, 0) for a picture drawn whole.
    QPoint patternShift;
    // The projection the picture was drawn with (its centre, scale and
    // pixels per metre): where a position lies in this picture.  A scrolled
    // picture's centre lies up to half a pixel off the view's.
    chartengine::TGeoProjectionInit projection;

    // Prepares the picture for a state: a new image when the size changed.
    // Returns false for a client area under 4 x 4 pixels.  `needsDrawing`
    // is false when the scene already matched the state.
    bool Prepare(const SceneState& wanted, bool& needsDrawing);
    bool Matches(const SceneState& wanted) const { return !image.isNull() && !stale && state == wanted; }
    void Swap(Scene& other);
    void Release();
};

}  // namespace chart

Q_DECLARE_METATYPE(chart::SceneState)
