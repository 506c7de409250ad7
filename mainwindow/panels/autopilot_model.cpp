/*
 * Turns knob, slider and step-button input into a set course and a rate of turn in the shared
 * pilot state, and decides when each goes to the sender. A course change restarts a countdown;
 * when sendTick() brings it to zero, the course is sent and the knob returns to 0. The rate goes
 * out when the slider movement ends, or just ahead of a course if still unsent.
 */
#include "mainwindow/panels/autopilot_model.h"

#include <algorithm>
#include <cmath>

#include "sensors/monitor_outputs.h"

namespace panels {

AutopilotModel::AutopilotModel(sensors::AutopilotState& pilot, IAutopilotSender& sender)
    : pilot_(pilot), sender_(sender)
{
    setColorScheme(0);
}

void AutopilotModel::setColorScheme(int scheme)
{
    scheme_ = scheme;
    colours_ = InstrumentColoursOf(scheme);
    emit changed();
}

QColor AutopilotModel::labelColour() const { return instrumentLabelColour(scheme_); }

const char* AutopilotModel::skinEntry() const { return scheme_ == 1 || scheme_ == 2 ? "skin3C3.bmp" : "skin3C1.bmp"; }

void AutopilotModel::knobPositionChanged(int position)
{
    position = std::clamp(position, -kKnobRange, kKnobRange);
    // A position already taken, such as the widget's echo after turnKnob(), must not restart the
    // countdown.
    if (resettingKnob_ || position == knob_) return;
    knob_ = position;
    CourseChanged = true;
    courseActive_ = true;
    // Every change sets the course, a single step too.
    double c = std::round(double(position) + double(pilot_.PilotCourseIn));
    // Wrapping follows the rounding, so 359.6 becomes 360 and then 0. With PilotCourseIn 350.4 and
    // the knob at 15, 365.4 rounds to 365 and gives 5.
    if (c >= 360.0) c -= 360.0;
    if (c < 0.0) c += 360.0;
    setCourse_ = c;
    pilot_.PilotCourse = float(c);
    SendCountdown = kSendDelayTicks;
    emit changed();
}

void AutopilotModel::turnKnob(int n)
{
    const int to = std::clamp(knob_ + n, -kKnobRange, kKnobRange);
    if (to == knob_) return;
    knobPositionChanged(to);
    emit knobMoved(knob_);
}

void AutopilotModel::sendRot()
{
    sender_.SendAutopilotSentence(sensors::PilotRateSetting, ' ', pilot_.PilotValue2);
    rotActive_ = false;
    RotChanging = false;
}

void AutopilotModel::sendTick()
{
    // The count runs from 7 down to -5 and rests there; it stands still while a control is held,
    // as Idle is then false.
    if (SendCountdown <= kSendSettledTicks || !Idle) return;
    --SendCountdown;
    if (SendCountdown == 0 && CourseChanged) {
        if (rotActive_) sendRot();
        knobInactive_ = QColor(255, 0, 0);
        sender_.SendAutopilotSentence(sensors::PilotSetCourse, ' ', pilot_.PilotCourse);
        // The knob goes back to 0 without counting as a change.
        resettingKnob_ = true;
        knob_ = 0;
        emit knobMoved(0);
        resettingKnob_ = false;
        courseActive_ = false;
        emit changed();
    }
    // CourseChanged outlives the sending by 5 ticks, so courseChanged() stays true for about
    // another half second.
    if (SendCountdown == kSendSettledTicks) {
        CourseChanged = false;
        emit changed();
    }
}

void AutopilotModel::stepPressed(int direction)
{
    stepDirection_ = direction < 0 ? -1 : 1;
    SendCountdown = kSendDelayTicks;
    turnKnob(stepDirection_);
    knobInactive_ = QColor(0, 128, 0);
    Idle = false;
    emit stepRepeat(true);
    emit changed();
}

void AutopilotModel::stepReleased()
{
    if (stepDirection_ == 0) return;
    stepDirection_ = 0;
    Idle = true;
    emit stepRepeat(false);
    emit changed();
}

void AutopilotModel::stepRepeatTick()
{
    if (stepDirection_ == 0) return;
    turnKnob(stepDirection_);
    SendCountdown = kSendDelayTicks;
}

void AutopilotModel::holdStarted() { Idle = false; }

void AutopilotModel::holdEnded() { Idle = true; }

void AutopilotModel::sliderPositionChanged(int position)
{
    // An equal position is dropped only while RotChanging is set; showReceivedRot() relies on this
    // to keep its own slider move from counting as the user's.
    if (position == slider_ && RotChanging) return;
    if (!RotChanging) {
        RotChanging = true;
        rotActive_ = true;
        SendCountdown = kSendDelayTicks;
    }
    slider_ = position;
    setRot_ = position;
    pilot_.PilotValue2 = float(position);
    emit changed();
}

void AutopilotModel::sliderPositionChangeFinished()
{
    sendRot();
    emit changed();
}

void AutopilotModel::showSetCourse(float course)
{
    if (!std::isfinite(course)) return;
    setCourse_ = course;
    emit changed();
}

void AutopilotModel::showReceivedRot(int rot)
{
    // Shown without marking a movement of the user's.
    slider_ = std::clamp(rot, 0, 100);
    setRot_ = slider_;
    pilot_.PilotValue2 = float(slider_);
    RotChanging = true;
    emit sliderMoved(slider_);
    RotChanging = false;
    emit changed();
}

void AutopilotModel::setPanelVisible(bool on)
{
    visible_ = on;
    emit visibilityRequested(on);
}

void AutopilotModel::periodicResend()
{
    if (!visible_ || pilot_.PilotCourse < 0) return;
    // While a control is held, PilotCourseIn is repeated instead of a course still being chosen.
    sender_.SendAutopilotSentence(sensors::PilotSetCourse, ' ', Idle ? pilot_.PilotCourse : pilot_.PilotCourseIn);
}

RateSliderScale RateSliderScaleFor(int v)
{
    const int m = std::min(10 * v, 100);
    RateSliderScale s;
    s.maximum = m;
    // For v = 5 the maximum is 50 with 6 majors 10 apart and one minor between them; for v = 10 it
    // is 100 with 3 majors 50 apart and 4 minors, a mark every 10.
    s.majorTicks = (m == 20 || m == 70 || m == 100) ? 3 : (m == 40 || m == 80) ? 5 : m == 50 ? 6 : 4;
    s.minorTicks = (m == 70 || m == 90) ? 2 : m == 100 ? 4 : 1;
    return s;
}

}  // namespace panels
