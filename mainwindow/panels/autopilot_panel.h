// The autopilot panel: the heading the autopilot reports, the set course
// turned on a knob (or stepped with the port and starboard arrows), and the
// set rate of turn on a slider, on the autopilot skin.  It binds an
// `AutopilotModel` and drives the model's 100 ms send timer and the 400 ms
// repeat of the step buttons.
#pragma once

#include <QTimer>

#include "mainwindow/instruments/display.h"
#include "mainwindow/instruments/knob.h"
#include "mainwindow/instruments/led.h"
#include "mainwindow/instruments/switch_slider.h"
#include "mainwindow/panels/autopilot_model.h"
#include "mainwindow/panels/skinned_panel.h"

namespace panels {

class AutopilotPanel : public SkinnedPanel {
    Q_OBJECT
public:
    AutopilotPanel(AutopilotModel& model, const QString& packFile, QWidget* parent = nullptr);

    void UpdatePalette();
    // A heading from the autopilot's port, shown while the panel is visible.
    void showHeading(float heading) { iHdg->setValue(heading); }
    // The autopilot's heading ran out: "---" until the next one.
    void showHeadingLost() { iHdg->setNoValue(); }

    AutopilotModel& model() { return model_; }
    instruments::ValueDisplay* iHdg;
    instruments::ValueDisplay* iSetCourse;
    instruments::ValueDisplay* iSetRot;
    instruments::Knob* iKnob;
    instruments::SwitchSlider* iSlider1;
    instruments::Led* iLedStbd;
    instruments::Led* iLedPort;
    instruments::Label* iLabel1;
    instruments::Label* iLabel2;
    instruments::Label* iLabel3;
    QTimer timer1;  // the send countdown, every 100 ms
    QTimer repeat;  // the step buttons' repeat, every 400 ms

private:
    void bind();
    AutopilotModel& model_;
};

}  // namespace panels
