// The autopilot panel's logic without widgets: the set course from the knob
// (sent as "$IIHSC" once the input has been still for 7 ticks of 100 ms),
// the set rate of turn from the slider (sent as "$IIHTR" when the slider is
// released), the step buttons with their 400 ms repeat, and what the panel
// shows.  It is also the panel as the autopilot input side sees it.
#pragma once

#include <QColor>
#include <QObject>

#include "mainwindow/panels/conning_model.h"
#include "sensors/monitor_outputs.h"
#include "sensors/received_routes.h"

namespace panels {

// Where the steering sentences go (the equipment outputs of the program).
class IAutopilotSender {
public:
    virtual ~IAutopilotSender() = default;
    virtual void SendAutopilotSentence(int kind, char mode, float value) = 0;
};

// The program's equipment outputs as the panel's sender.
class EquipmentAutopilotSender final : public IAutopilotSender {
public:
    explicit EquipmentAutopilotSender(sensors::EquipmentOutputs& outputs) : outputs_(outputs) {}
    void SendAutopilotSentence(int kind, char mode, float value) override
    {
        outputs_.SendAutopilotSentence(kind, mode, value);
    }

private:
    sensors::EquipmentOutputs& outputs_;
};

inline constexpr int kSendDelayTicks = 7;
inline constexpr int kSendSettledTicks = -5;
inline constexpr int kKnobRange = 60;

// The rate slider's scale for the track-control settings' rate-of-turn
// scale v: maximum min(10 v, 100), its labelled major ticks (the ends
// included) and the minor ticks between two majors.
struct RateSliderScale {
    int maximum = 100;
    int majorTicks = 5;
    int minorTicks = 0;
};
RateSliderScale RateSliderScaleFor(int v);

class AutopilotModel : public QObject, public sensors::IAutopilotPanel {
    Q_OBJECT
public:
    AutopilotModel(sensors::AutopilotState& pilot, IAutopilotSender& sender);

    // The knob's position changed (by the user, the wheel, the bridge keys
    // or a step button).  The set course follows every change.
    void knobPositionChanged(int position);
    // Turns the knob by n steps (bridge keys and step buttons).
    void turnKnob(int n);
    // The 100 ms send timer.
    void sendTick();
    // The step buttons: pressed starts the 400 ms repeat (`stepRepeatTick`).
    void stepPressed(int direction);
    void stepReleased();
    void stepRepeatTick();
    // The mouse holds the knob or the slider: the countdown waits.
    void holdStarted();
    void holdEnded();
    // The slider moved, and the movement ended.
    void sliderPositionChanged(int position);
    void sliderPositionChangeFinished();
    // The main window's 1 s resend while the panel is shown.
    void periodicResend();

    // The colour scheme: brightness, label colour and knob style.
    void setColorScheme(int scheme);
    int colorScheme() const { return scheme_; }
    InstrumentColours colours() const { return colours_; }
    QColor labelColour() const;
    const char* skinEntry() const;
    bool knobWithEdge() const { return scheme_ != 1 && scheme_ != 2; }

    // sensors::IAutopilotPanel
    bool panelVisible() const override { return visible_; }
    void setPanelVisible(bool on) override;
    bool courseChanged() const override { return CourseChanged; }
    void showSetCourse(float course) override;
    bool rotChanging() const override { return RotChanging; }
    int sendCountdown() const override { return SendCountdown; }
    void showReceivedRot(int rot) override;

    // The panel tells the model whether it is shown.
    void panelShown(bool on) { visible_ = on; }

    int SendCountdown = 0;
    bool Idle = true;
    bool CourseChanged = false;
    bool RotChanging = false;

    // What the panel shows.
    int knobPosition() const { return knob_; }
    int sliderPosition() const { return slider_; }
    double setCourseShown() const { return setCourse_; }
    int setRotShown() const { return setRot_; }
    bool setCourseActive() const { return courseActive_; }  // painted in the active colour
    bool setRotActive() const { return rotActive_; }
    QColor knobInactiveColour() const { return knobInactive_; }
    int stepDirection() const { return stepDirection_; }  // 0 no button held

signals:
    void changed();
    // The model moved the knob or the slider itself.
    void knobMoved(int position);
    void sliderMoved(int position);
    void visibilityRequested(bool on);
    // A step button was pressed (true) or released: the repeat timer runs.
    void stepRepeat(bool on);

private:
    void sendRot();

    sensors::AutopilotState& pilot_;
    IAutopilotSender& sender_;
    int knob_ = 0;
    int slider_ = 0;
    double setCourse_ = 0;
    int setRot_ = 0;
    bool courseActive_ = false;
    bool rotActive_ = false;
    bool resettingKnob_ = false;
    QColor knobInactive_ = QColor(255, 0, 0);
    int stepDirection_ = 0;
    bool visible_ = false;
    int scheme_ = 0;
    InstrumentColours colours_;
};

}  // namespace panels
