// The owner side of the radar manager's callback for the main window: the
// callback may run on the source threads or on the view's draw thread, so it
// does no work there and hands each report to the thread of this object
// (the main thread) as a queued signal.  The main window binds the signals:
// a stopped source releases the radar button and stops the overlay; a canvas
// request draws the static overlay between BeginCanvas and EndCanvas.
#pragma once

#include "radar/radar_manager.h"

#include <QObject>
#include <QString>

namespace radar {

class RadarEvents : public QObject {
    Q_OBJECT
public:
    explicit RadarEvents(QObject* parent = nullptr) : QObject(parent) {}

    // The function to give RadarManager3::setCallback; returns 0.
    RadarCallback callback();

signals:
    void sourceConnected();
    void sourceStopped();
    void canvasWanted();
    void logLine(const QString& text);
    void txStandby(int state);
};

}  // namespace radar
