// The alarm reaction's outputs bound to the program: the alarm port's relays
// and the monitor buzzer through the serial port code, the bridge keyboard's
// buzzer through the keyboard mailbox, and "alarm.wav" from the program
// folder through the sound layer.  A binding left empty is switched off.
#pragma once

#include "alarms/alarm_reaction.h"
#include "platform/sound.h"

#include <QString>

#include <functional>

namespace alarms {

class BoundAlarmOutputs final : public IAlarmOutputs {
public:
    std::function<void(std::uint8_t, bool)> setPortBreak;
    std::function<void(bool)> setAlarmPortDtr;
    std::function<void(int)> sendMonitorCommand;
    std::function<void(const std::string&)> kbdPutString;  // absent without the mailbox library

    BoundAlarmOutputs(platform::ISoundPlayer* sound, QString alarmWavPath)
        : sound_(sound), alarmWav_(std::move(alarmWavPath))
    {}

    void SetPortBreak(std::uint8_t port, bool on) override
    {
        if (setPortBreak && port != 255) setPortBreak(port, on);
    }
    void SetAlarmPortDtr(bool on) override
    {
        if (setAlarmPortDtr) setAlarmPortDtr(on);
    }
    void SendMonitorCommand(int type) override
    {
        if (sendMonitorCommand) sendMonitorCommand(type);
    }
    void KbdPutString(const std::string& text) override
    {
        if (kbdPutString) kbdPutString(text);
    }
    void PlayAlarmSound() override
    {
        if (sound_) sound_->playFile(alarmWav_);
    }

private:
    platform::ISoundPlayer* sound_;
    QString alarmWav_;
};

}  // namespace alarms
