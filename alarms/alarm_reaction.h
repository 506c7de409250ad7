// The bridge side of the alarm model: what every change of the alarm list
// does to the alarm box, the counters, the alarm port's relays, the bridge
// keyboard's buzzer and the alarm sound, the timed parts run by the 100 ms and
// 200 ms ticks, and the one acknowledgement routine behind every operator
// action.  Main thread only, except the output snapshot, which the output
// thread reads.
#pragma once

#include "alarms/alarm_manager.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace alarms {

// Colours the alarm box is drawn in; the main window maps them onto the
// current scheme (overlay colours 9 and 11, the system colours).
enum class BoxColour { Alarm, Warning, ButtonFace, WindowText, Black };

// Outputs the reaction drives; implemented over the serial ports, the
// keyboard mailbox and the sound layer, faked in tests.
class IAlarmOutputs {
public:
    virtual ~IAlarmOutputs() = default;
    virtual void SetPortBreak(std::uint8_t portIndex, bool on) = 0;  // no-op for 255 or a closed port
    virtual void SetAlarmPortDtr(bool on) = 0;
    virtual void SendMonitorCommand(int type) = 0;           // 0 buzzer on, 1 buzzer off
    virtual void KbdPutString(const std::string& text) = 0;  // bridge keyboard text
    virtual void PlayAlarmSound() = 0;                       // "alarm.wav", asynchronous
    virtual void StopAlarmSound() {}                         // the sounding ended: silence at once
};

// What the reaction needs of the main window, its alarm list window, the
// target table and the monitored route.
class IAlarmHost {
public:
    virtual ~IAlarmHost() = default;
    virtual void setNotice(BoxColour background, BoxColour text, std::int32_t fontSize, const std::string& boxText) = 0;
    virtual void setNoticeTextColour(BoxColour text) = 0;
    virtual void setCounters(std::int32_t alarms, std::int32_t warnings) = 0;
    virtual void setAlertButtonEnabled(bool enabled) = 0;
    virtual bool alertButtonDown() const = 0;
    virtual bool alarmListVisible() const = 0;
    virtual void refreshAlarmList() = 0;
    virtual void setAlarmListVisible(bool visible) = 0;
    virtual bool hidePanelTicked() const = 0;
    virtual void showMainPanel() = 0;
    virtual void requestChartRedraw() = 0;    // ChartRedrawReq
    virtual void requestChartSettings() = 0;  // ChartSettingsReq
    // Critical point waiting for acknowledgement (0 = none); steadying its mark clears it.
    virtual std::int32_t pendingCriticalPoint() const = 0;
    virtual void steadyCriticalPoint(std::int32_t index) = 0;
    // Target table: danger state of slot 0..1999 (1 dangerous, 2 lost, 3 lost while
    // dangerous, 5 acknowledged, -1 freed).
    virtual std::int32_t targetSlotCount() const = 0;
    virtual std::int8_t targetDangerState(std::int32_t slot) const = 0;
    virtual void setTargetDangerState(std::int32_t slot, std::int8_t state) = 0;
    virtual void freeTargetSlot(std::int32_t slot) = 0;  // id -1, danger state -1, dialog hidden if shown
};

struct AlarmReactionSettings {
    std::uint8_t portAlarm = 255;  // COM index 0..11, 255 = none
    std::int16_t alarmType = 0;    // 0 PC sound, 1 monitor buzzer
    bool keyboardPresent = false;
};

// What the output pass sends to outside equipment.
struct AlarmOutputSnapshot {
    std::int32_t outState = 0;
    std::string boxText;
    std::int32_t boxFontSize = 0;
};

class AlarmReaction {
public:
    AlarmReaction(AlarmManager& manager, IAlarmOutputs& outputs, IAlarmHost& host, AlarmReactionSettings settings);

    void setSettings(const AlarmReactionSettings& s) { settings_ = s; }
    const AlarmReactionSettings& settings() const { return settings_; }

    // The alarm manager's change callback; only code 0 does anything.
    std::int32_t OnAlarmChange(std::int32_t code, std::int32_t a, std::int32_t b, std::int32_t c,
                               const std::string& text);
    // True when something was acknowledged or the alarm list was shown or hidden.
    bool AcknowledgeAlarm(bool showList, bool untilNow);

    void tick100ms();  // DTR pulse, sound step, break pause
    void tick200ms();  // sound cycle and text blinking

    // Safe from any thread.
    AlarmOutputSnapshot outputSnapshot() const;
    std::int32_t AlarmOutState() const { return outState_.load(); }

    // State, for the main window and tests.
    bool alarmShown() const { return alarmShown_; }
    bool sounding() const { return sounding_; }
    bool quiet() const { return quiet_; }
    bool dangerState() const { return danger_; }
    bool relayState() const { return relayOn_; }
    std::int32_t warningCount() const { return warningCount_; }
    std::int32_t unacknowledgedCount() const { return unackCount_; }
    std::int32_t breakPause() const { return breakPause_; }

private:
    AlarmManager& manager_;
    IAlarmOutputs& outputs_;
    IAlarmHost& host_;
    AlarmReactionSettings settings_;

    bool alarmShown_ = false;
    bool sounding_ = false;  // stored sounding state (AlarmBoxState2)
    bool quiet_ = true;
    bool danger_ = false;
    bool relayOn_ = false;  // AlarmBoxState
    std::int32_t alarmCount_ = 0;
    std::int32_t warningCount_ = 0;
    std::int32_t unackCount_ = 0;
    std::int32_t dtrCountdown_ = -1;  // AlarmBoxBlink
    std::int32_t breakPause_ = 0;     // AlarmBreakPause
    std::int32_t soundPhase_ = -1;    // AlarmSoundPhase
    std::int32_t soundStep_ = -1;     // AlarmSoundCycle

    std::atomic<std::int32_t> outState_{0};
    mutable std::mutex outputMutex_;
    std::string boxText_;
    std::int32_t boxFontSize_ = 0;
};

}  // namespace alarms
