/*
 * Turns every change of the alarm list into box colours, counters, relay, buzzer and sound, and
 * runs the timed parts from two ticks. OnAlarmChange reads the whole state anew from the manager
 * and compares it with the stored one, so that outputs are switched only on a difference. It only
 * records that an alarm sounds: tick200ms then runs the sound cycle and leaves a step in
 * soundStep_, which tick100ms carries out. AcknowledgeAlarm changes the manager's list, and the
 * resulting callback updates the members here before that call returns.
 */
#include "alarms/alarm_reaction.h"

namespace alarms {

namespace {
constexpr std::int32_t kPulseTicks = 25;  // 2.5 s of the 100 ms tick
}

AlarmReaction::AlarmReaction(AlarmManager& manager, IAlarmOutputs& outputs, IAlarmHost& host,
                             AlarmReactionSettings settings)
    : manager_(manager), outputs_(outputs), host_(host), settings_(settings)
{}

std::int32_t AlarmReaction::OnAlarmChange(std::int32_t code, std::int32_t, std::int32_t, std::int32_t,
                                          const std::string&)
{
    if (code != 0) return 0;

    const std::int32_t previousAlarms = alarmCount_;
    manager_.Count(alarmCount_, warningCount_, &unackCount_);

    BoxState box;
    // GetBoxState leaves text and size alone when nothing is to be shown, so they start from the
    // last values. The text is then cleared below, while the font size carries over.
    box.text = boxText_;
    box.fontSize = boxFontSize_;
    bool newSounding = false;
    bool newDanger = false;
    if (manager_.GetBoxState(box)) {
        alarmShown_ = box.alarmShown;
        newSounding = box.sounding;
        quiet_ = box.quiet;
    } else {
        alarmShown_ = false;
        quiet_ = true;
        box.text.clear();
    }
    newDanger = box.danger;

    BoxColour background;
    BoxColour textColour;
    std::int32_t outState;
    if (alarmShown_) {
        background = BoxColour::Alarm;
        textColour = BoxColour::Warning;
        // The state sent outside: 3 alarm box sounding, 2 alarm box silent, 1 unacknowledged
        // warning, 0 nothing to show.
        outState = newSounding ? 3 : 2;
    } else if (quiet_) {
        background = BoxColour::ButtonFace;
        textColour = BoxColour::WindowText;
        outState = 0;
    } else {
        background = BoxColour::Warning;
        textColour = BoxColour::Black;
        outState = 1;
    }
    {
        // Text, size and state change under one lock, so that outputSnapshot cannot pair a new
        // text with an old state.
        std::lock_guard lock(outputMutex_);
        boxText_ = box.text;
        boxFontSize_ = box.fontSize;
        outState_.store(outState);
    }

    // A new alarm interrupts a standing break for 2.5 s.
    if (alarmCount_ > previousAlarms && relayOn_) {
        outputs_.SetPortBreak(settings_.portAlarm, false);
        breakPause_ = kPulseTicks;
    }

    host_.setNotice(background, textColour, box.fontSize, box.text);
    host_.setCounters(alarmCount_, warningCount_);
    if (host_.alarmListVisible()) host_.refreshAlarmList();
    host_.setAlertButtonEnabled(alarmCount_ != 0 || warningCount_ != 0);
    if (alarmShown_ && host_.hidePanelTicked()) host_.showMainPanel();

    // Acknowledged alarms keep the relay on while they are listed.
    const bool wanted = alarmCount_ > 0 || newSounding;
    if (wanted != relayOn_) {
        outputs_.SetPortBreak(settings_.portAlarm, wanted);
        relayOn_ = wanted;
    }
    // Must come before sounding_ is updated, as it looks for the step from sounding to silent. DTR
    // then stays on until tick100ms has counted down 25 ticks.
    if (!newSounding && sounding_) {
        outputs_.SetAlarmPortDtr(true);
        dtrCountdown_ = kPulseTicks;
    }
    if (newSounding != sounding_) {
        sounding_ = newSounding;
        if (settings_.keyboardPresent) outputs_.KbdPutString(sounding_ ? "A02,57" : "A02,60");
        if (!sounding_) outputs_.StopAlarmSound();
    }
    if (newDanger != danger_) {
        danger_ = newDanger;
        host_.requestChartSettings();
    }
    return 0;
}

void AlarmReaction::tick100ms()
{
    // Set to 25, the count reaches 0 on the 25th tick and DTR goes off. One more tick takes it to
    // -1, which means idle.
    if (dtrCountdown_ >= 0) {
        --dtrCountdown_;
        if (dtrCountdown_ == 0) outputs_.SetAlarmPortDtr(false);
    }
    if (soundStep_ == 0) {
        // Each step is used up once, so the sound is not started again until tick200ms sets the
        // next one.
        soundStep_ = -1;
        if (settings_.alarmType == 1)
            outputs_.SendMonitorCommand(0);
        else
            outputs_.PlayAlarmSound();
    } else if (soundStep_ == 1) {
        if (settings_.alarmType == 1) outputs_.SendMonitorCommand(1);
        soundStep_ = -1;
    }
    if (breakPause_ > 0) {
        --breakPause_;
        // The relay may have been released during the pause, in which case the break must not come
        // back.
        if (breakPause_ == 0 && relayOn_) outputs_.SetPortBreak(settings_.portAlarm, true);
    }
}

// One cycle takes 12 calls, or 2.4 s: the sound step comes on call 1, the off step on call 6, and
// call 12 sets the phase back to -1. Call 13 starts over if the alarm still sounds; otherwise the
// cycle runs out. With a bridge keyboard only the text blinks, as the keyboard has its own buzzer.
void AlarmReaction::tick200ms()
{
    if (sounding_ && soundPhase_ == -1) soundPhase_ = 0;
    if (soundPhase_ == 0) {
        if (!settings_.keyboardPresent) soundStep_ = 0;
        host_.setNoticeTextColour(relayOn_ ? BoxColour::Black : BoxColour::Alarm);
    } else if (soundPhase_ == 5 && sounding_) {
        if (!settings_.keyboardPresent) soundStep_ = 1;
        host_.setNoticeTextColour(relayOn_ ? BoxColour::Warning : BoxColour::Black);
    } else if (soundPhase_ > 10) {
        soundPhase_ = -1;
    }
    if (soundPhase_ >= 0) ++soundPhase_;
}

bool AlarmReaction::AcknowledgeAlarm(bool showList, bool untilNow)
{
    // The keyboard's buzzer is left to the outcome: it sounds on while
    // anything stands unacknowledged, and the change that leaves nothing to
    // acknowledge switches it off.
    const bool buzzerWasOn = settings_.keyboardPresent && sounding_;
    if (!settings_.keyboardPresent && settings_.alarmType == 1) outputs_.SendMonitorCommand(1);

    if (alarmCount_ == 0 && warningCount_ == 0) quiet_ = true;

    bool handled = false;
    if (host_.alarmListVisible()) {
        // With the button up, the first press acknowledges what the list showed and a press with
        // nothing waiting closes it. With the button down, the list is left open.
        if (!host_.alertButtonDown()) {
            if (!quiet_)
                manager_.AcknowledgeUntil();
            else
                host_.setAlarmListVisible(false);
            handled = true;
        } else if (!quiet_) {
            manager_.AcknowledgeUntil();
            handled = true;
        }
        if (const auto cp = host_.pendingCriticalPoint(); cp != 0) {
            host_.steadyCriticalPoint(cp);
            host_.requestChartRedraw();
        }
    } else if (unackCount_ > 0) {
        if (untilNow) {
            // Everything raised up to this moment, whatever the box shows.
            manager_.AcknowledgeUntil(manager_.now());
        } else if (showList && unackCount_ >= 2) {
            // With two or more waiting, the list is opened and nothing is acknowledged yet. A
            // single one is acknowledged directly.
            host_.setAlarmListVisible(true);
        } else {
            manager_.AcknowledgeNext();
        }
        handled = true;
    }

    const std::int32_t slotCount = host_.targetSlotCount();
    for (std::int32_t slot = 0; slot < slotCount; ++slot) {
        // Runs whatever happened above and does not affect the result. A dangerous target is
        // marked acknowledged, while a lost one has its alarms cleared and its slot freed. The
        // slot number is the alarm source.
        const auto state = host_.targetDangerState(slot);
        if (state == 1) {
            host_.setTargetDangerState(slot, 5);
        } else if (state == 2 || state == 3) {
            manager_.ClearAlarm(slot, code::Cpa);
            manager_.ClearAlarm(slot, code::CpaWarning);
            host_.freeTargetSlot(slot);
            host_.requestChartRedraw();
        }
    }
    // The keyboard may stop its own buzzer at the key: told again while an
    // alarm still waits.
    if (buzzerWasOn && sounding_) outputs_.KbdPutString("A02,57");
    return handled;
}

AlarmOutputSnapshot AlarmReaction::outputSnapshot() const
{
    // The lock keeps the three values from the same change. AlarmOutState reads the state alone
    // and needs no lock.
    std::lock_guard lock(outputMutex_);
    return {outState_.load(), boxText_, boxFontSize_};
}

}  // namespace alarms
