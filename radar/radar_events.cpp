/*
 * Turns each report into a queued call that emits the matching signal, so the reporting thread
 * does not wait for the slots.
 */
#include "radar/radar_events.h"

#include <QMetaObject>
#include <QPointer>

namespace radar {

RadarCallback RadarEvents::callback()
{
    // A weak pointer: a callback that outlives this object finds it null and drops the report.
    QPointer<RadarEvents> self(this);
    return [self](int kind, int value, int, int, const std::string& text) {
        if (self.isNull()) return 0;
        RadarEvents* target = self.data();
        // Copied now, as the caller's string may be gone when the queued call runs.
        const QString line = QString::fromStdString(text);
        QMetaObject::invokeMethod(
            target,
            [target, kind, value, line] {
                switch (kind) {
                case kRadarConnected: emit target->sourceConnected(); break;
                case kRadarStopped: emit target->sourceStopped(); break;
                case kRadarCanvasWanted: emit target->canvasWanted(); break;
                case kRadarLog: emit target->logLine(line); break;
                case kRadarTxStandby: emit target->txStandby(value); break;
                default: break;
                }
            },
            Qt::QueuedConnection);
        return 0;
    };
}

}  // namespace radar
