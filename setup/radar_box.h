// The radar overlay's settings on the "Chart Installation / Misc" page:
// section [Radar] of "Skarnelo.ini" (the radar library of local mode, the
// radar stream's port, the simulator's address and whether the main program
// starts with the simulator's stream).  Read at show, written at close.
#pragma once

#include "radar/radar_settings.h"

#include <QGroupBox>

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace platform {
class ProgramFolder;
}

namespace setup {

class RadarSettingsBox final : public QGroupBox {
    Q_OBJECT
public:
    explicit RadarSettingsBox(QWidget* parent = nullptr);

    // Reads [Radar] of the folder's ini into the controls.
    void Load(const platform::ProgramFolder& folder);
    // Writes the controls into [Radar] of the folder's ini; false when the
    // file cannot be written.
    bool Store(const platform::ProgramFolder& folder);
    // The settings as the controls show them.
    radar::RadarSettings settings() const;

    QLineEdit* libraryEdit() const { return edLibrary_; }
    QSpinBox* portBox() const { return sePort_; }
    QLineEdit* simulatorAddressEdit() const { return edSimIp_; }
    QCheckBox* simulatorBox() const { return ckSim_; }

private:
    radar::RadarSettings loaded_;
    QLineEdit* edLibrary_;
    QSpinBox* sePort_;
    QLineEdit* edSimIp_;
    QCheckBox* ckSim_;
};

}  // namespace setup
