// The signals of a chart view, for a window that binds to it.
//
// MapView itself is no QObject; it owns one of these (MapView::signals()).
// They are emitted on the thread that makes the change: the draw thread for
// a new scene, the look-ahead and route-check workers for their results.
// A receiver living on the main thread gets them as queued calls (Qt's
// automatic connection), so a window never runs on a worker thread.
//
//   QObject::connect(&view.signals(), &chart::MapViewSignals::scenePublished, canvas,
//                    [canvas](const QImage& scene, const chart::SceneState& state) { ... });
#pragma once

#include "chart/scene.h"

#include <QImage>
#include <QObject>
#include <QString>

namespace chart {

class MapViewSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // A new front scene was published (owner callback code 1 follows).  The
    // image is the finished picture of the client area for `state`; it is
    // never written again.
    void scenePublished(const QImage& scene, const chart::SceneState& state);
    // Every owner-callback notification (code, three integers, text): 0
    // repaint now, 1 scene published, 2 view changed (scale, centre lon,
    // centre lat), 3 log line (level), 4 look-ahead results, 5 route-check
    // results, 6 chart datasets changed.
    void notified(int code, int a, int b, int c, const QString& text);
};

}  // namespace chart
