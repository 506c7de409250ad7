// "Radar overlay correction": the small stay-on-top service dialog that lines
// the radar picture up with the chart (heading and range correction), picks
// the radar and its address and switches to the simulator's stream.  It also
// shows the last draw time and the skipped-turn count.
#pragma once

#include "radar/radar_dialog_model.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace radar {

class RadarDialog : public QDialog {
    Q_OBJECT
public:
    explicit RadarDialog(RadarDialogModel& model, QWidget* parent = nullptr);

    // Sets the controls from the settings; runs no change handler.
    void populate();
    // What the dialog does as it is shown: placed at the bottom-left corner
    // of the main window, the simulator switch enabled only while the
    // overlay is off, the radar choice only in service mode, the switch and
    // the address shown only in service mode.
    void showFor(const QRect& mainWindow, bool overlayRunning, bool serviceMode);
    // The main window's 100 ms tick while the dialog is shown.
    void showStats(std::int64_t lastDrawMs, std::int64_t skippedTurns);

    QSlider* headSlider() const { return tbHead_; }
    QSlider* rangeSlider() const { return tbRange_; }
    QCheckBox* simulatorBox() const { return ckSim_; }
    QLineEdit* addressEdit() const { return edIP_; }
    QSpinBox* selector() const { return csSelect_; }
    QLabel* headLabel() const { return txHead_; }
    QLabel* rangeLabel() const { return txRange_; }
    QLabel* timeLabel() const { return txTime_; }
    QLabel* skipLabel() const { return txSkip_; }

private:
    RadarDialogModel& model_;
    QLabel* txHead_;
    QSlider* tbHead_;
    QLabel* txRange_;
    QSlider* tbRange_;
    QCheckBox* ckSim_;
    QLineEdit* edIP_;
    QSpinBox* csSelect_;
    QLabel* txTime_;
    QLabel* txSkip_;
};

}  // namespace radar
