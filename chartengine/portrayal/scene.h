// The drawing context and the scene record of the portrayal.
//
// A scene is one off-screen picture of a view (a 32-bit QImage).  Device
// coordinates are pixels relative to the picture's centre point `origin`,
// x right and y up; the image pixel of device point (x, y) is
// (origin.x + x, origin.y - y).
//
// GeoInfo records what a drawing put into its scene: the databases and
// datasets drawn, the region of the picture each dataset was drawn in, and
// the safety contour each dataset used.  Picking, the legend and the chart
// boundaries read it.  All its operations are thread-safe.
#pragma once

#include "chartengine/interfaces.h"
#include "chartengine/portrayal/portrayal_interfaces.h"
#include "chartengine/projection.h"

#include <QImage>
#include <QPoint>
#include <QRegion>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace chartengine {

class GeoInfo final : public IGeoInfo {
public:
    void clear() override;
    int databaseCount() const override;
    std::vector<GeoDatabasePtr> databases() const override;
    int datasetCount(const IGeoDatabase* db) const override;
    std::vector<ObjectId> datasetKeys(const IGeoDatabase* db) const override;
    // 8: the region of the picture (image pixels) the dataset was drawn in;
    // S_FALSE with an empty region when the dataset was not drawn.
    HRESULT drawnRegion(const IGeoDatabase* db, const ObjectId& key, QRegion& out) const override;
    // The dataset drawn at an image pixel: the finest dataset whose drawn
    // region holds it.  S_FALSE when none of that database.
    HRESULT datasetAt(const IGeoDatabase* db, QPoint pixel, ObjectId& key) const override;
    // Property 1: the safety contour the dataset was drawn with (metres);
    // S_FALSE when it had no contour at or deeper than the mariner's value.
    HRESULT datasetProperty(const IGeoDatabase* db, const ObjectId& key, int property, double& value) const override;

    // Filled by the drawing, finest dataset first.
    struct Entry {
        GeoDatabasePtr database;
        ObjectId key;
        std::uint32_t scale = 0;
        QRegion region;
        double safetyContour = -1.0;  // < 0: none
    };
    void record(Entry entry);
    std::vector<Entry> entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// What a drawing call receives (the view's drawing context).
struct TMapDrawContext {
    QImage* image = nullptr;  // the scene being drawn (Format_RGB32 or ARGB32_Premultiplied)
    PlaneRect drawRect;       // device coordinates, y up (bottom < top)
    GeoRendererPtr renderer;
    std::shared_ptr<IGeoProjection> projection;
    std::shared_ptr<IMapViewport> viewport;  // none: device = plane
    GeoInfoPtr sceneInfo;
    QPoint origin;  // image pixel of device (0, 0)
    // What lies under the chart (the no-data fill and pattern), when the
    // renderer's play paints it: before any item, once for each of `rows`
    // of the picture it paints (all of them, or band by band on the threads
    // that paint the bands, at once), the painter's clip its own to set.
    // Each call must be safe beside the others.  None: the caller painted
    // it before play.
    std::function<void(QPainter&, const QRect& rows)> background;

    // The usual set-up for a whole picture: origin ((w + 1) / 2, h / 2) and
    // the picture's rectangle as the drawing rectangle.
    void setWholeImage(QImage* target);
    // Device point of an image pixel and back.
    PlanePoint toDevice(QPointF pixel) const { return {pixel.x() - origin.x(), origin.y() - pixel.y()}; }
    QPointF toPixel(const PlanePoint& device) const { return {origin.x() + device.x, origin.y() - device.y}; }
    // The drawing rectangle in image pixels.
    QRectF pixelRect() const;
};

}  // namespace chartengine
