// The conning panel ("Docking conning"): heading, longitudinal speed and the
// transverse speeds at bow and stern with their arrows, the rate of turn on
// a gauge and the wind with its arrow, on the conning skin.  It binds a
// `ConningModel`; F4 hides it.
#pragma once

#include <string>

#include "mainwindow/instruments/display.h"
#include "mainwindow/instruments/gauge.h"
#include "mainwindow/instruments/led.h"
#include "mainwindow/panels/conning_model.h"
#include "mainwindow/panels/skinned_panel.h"

namespace panels {

class ConningPanel : public SkinnedPanel {
    Q_OBJECT
public:
    ConningPanel(ConningModel& model, const QString& packFile, QWidget* parent = nullptr);

    // Skin, colours and wind arrow of the model's scheme.
    void UpdatePalette();
    // The rate-of-turn gauge's span and ticks for the track-control
    // settings' rate-of-turn scale v (see RotGaugeScaleFor).
    void setRateOfTurnScale(int v);

    ConningModel& model() { return model_; }
    instruments::ValueDisplay* iHdt;
    instruments::ValueDisplay* iSog;
    instruments::ValueDisplay* iTransBow;
    instruments::ValueDisplay* iTransStern;
    instruments::ValueDisplay* iRot;
    instruments::ValueDisplay* iWind;
    instruments::AngularGauge* sRot;
    instruments::RotationDisplay* sArrow;
    instruments::Label* iLabel1;
    instruments::Label* iLabel2;
    instruments::Led* iLedForward;
    instruments::Led* iLedBackward;
    instruments::Led* iLedStbdBow;
    instruments::Led* iLedPortBow;
    instruments::Led* iLedStbdStern;
    instruments::Led* iLedPortStern;

protected:
    void keyPressEvent(QKeyEvent*) override;

private:
    void bind();
    void updateWindArrow();

    ConningModel& model_;
};

}  // namespace panels
