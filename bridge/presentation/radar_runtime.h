// The radar overlay in the running program: the radar manager's owner
// (`OnRadarEvent`), the radar settings of section [Radar] with the radar
// library of local mode, the correction dialog's model, the Ovl. button's
// switch and the radar layer of the 100 ms tick.
//
// Made by the chart start-up stage right after the radar manager; the
// manager's callback reaches the main thread only through queued calls:
//  - kind 3 (the overlay canvas wanted, from the view's draw thread): the
//    canvas is handed back at once on the main thread.  The chart window
//    composes the static overlay over the chart picture itself (ChartCanvas),
//    so the overlay runs without the canvas (the manager's overlay mode
//    off) and the canvas cycle of the 100 ms tick draws nothing on it;
//  - kind 1 (the source stopped): the Ovl. button goes up and the last
//    picture leaves the chart at once, then the navigator is told why; a
//    stop nobody asked for is followed by quiet restarts every few seconds,
//    so a radar that comes back is taken up again without pressing Ovl.;
//  - kind 4: a log line.
#pragma once

#include "radar/radar_dialog_model.h"
#include "radar/radar_settings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace radar {
class RadarManager3;
}

namespace bridge {

class MainProgram;

class RadarRuntime final : public QObject {
    Q_OBJECT
public:
    // Reads [Radar] of "Skarnelo.ini", loads the radar library it names
    // from the program folder, applies the stored corrections and installs
    // the manager's callback.
    // `log`: the program's log (main thread).
    RadarRuntime(MainProgram& program, std::function<void(const QString&)> log);
    ~RadarRuntime() override;

    radar::RadarSettings& settings() { return settings_; }
    radar::RadarDialogModel& dialogModel() { return model_; }
    // Why local mode is not available (empty when the library is loaded).
    const QString& libraryError() const { return libraryError_; }

    // The Ovl. button (`RadarExecute`): true when the overlay runs.  A
    // start that cannot run (no radar library in local mode) tells the
    // navigator and returns false.
    bool switchOverlay(bool on);
    // The source's address and port of the next start.
    std::string sourceAddress() const { return model_.sourceAddress(); }
    std::string sourcePort() const { return model_.sourcePort(); }

    // The radar layer of the 100 ms tick (`RadarRedrawReq`): the canvas
    // cycle, so the radar draw thread composes the picture again.
    void canvasCycle();

    // The program lets the radar manager go (teardown): nothing here uses it
    // from now on.
    void managerGone();

    // A quiet restart of a radar that stopped by itself (the 5 s tick).
    void tryResume();

    // The radar manager's callback (any thread).
    int OnRadarEvent(int kind, int value, int a, int b, const std::string& text);

    static constexpr char kCaption[] = "Radar overlay";

private:
    void loadLibrary();
    // The radar antenna's place relative to the position sensor, from the
    // ship data of the settings.
    void applyAntennaOffset();
    void sourceStopped(const QString& reason);

    MainProgram& program_;
    std::function<void(const QString&)> log_;
    radar::RadarSettings settings_;
    radar::RadarDialogModel model_;
    QString libraryError_;
    // The source stopped by itself while the overlay was on: restarts are
    // tried until it answers or the navigator switches the overlay.
    bool resumeWanted_ = false;
    bool resuming_ = false;  // a restart runs: its failure tells nobody
    bool stopping_ = false;  // the overlay goes off for a stop report
};

// Presses the Ovl. button once, at the first one-second tick after the
// start-up's last stage and its standard display (skarn3 --radar-overlay).
void RadarOverlayAtStartup(MainProgram& program);

}  // namespace bridge
