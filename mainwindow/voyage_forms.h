// The voyage-record forms of the main window: the replay dialog
// ("ReplayDlg") and the past-track dialog ("TrackDlg"), registered under
// their global names.  The replay button shows the replay dialog with
// `startReplay()`; hiding it leaves replay mode.
#pragma once

#include "bridge/past_track_choices.h"

#include <QObject>

#include <memory>

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class MainWindow;
class PastTrackDialog;
class ReplayDialog;

class VoyageForms final : public QObject {
    Q_OBJECT
public:
    VoyageForms(MainWindow& window, bridge::MainProgram& program);
    ~VoyageForms() override;

    // Replay mode on and the replay dialog shown; off hides it.
    void setReplay(bool on);
    ReplayDialog* replayDialog() const { return replay_; }
    PastTrackDialog* pastTrackDialog() const { return track_; }
    // The chart mouse and the tool bar give the past-track operations their
    // effects here.
    bridge::PastTrackChoices& pastTrackChoices() { return *choices_; }
    void setPastTrackHooks(bridge::PastTrackChoices::Hooks hooks);

private:
    MainWindow& window_;
    bridge::MainProgram& program_;
    std::unique_ptr<bridge::PastTrackChoices> choices_;
    ReplayDialog* replay_ = nullptr;
    PastTrackDialog* track_ = nullptr;
};

}  // namespace mainwindow
