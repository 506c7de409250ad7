// The alarm reaction's outputs bound to the program: the alarm port's relays
// and the monitor buzzer through the serial port code, the bridge keyboard's
// buzzer through the keyboard mailbox, and "alarm.wav" from the program
// folder through the sound layer.  A binding left empty is switched off.
// The first time the alarm sound starts, and the first time it cannot be
// played (with the reason), are told once each: a silent alarm sound is a
// fault the navigator must know of.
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
    std::function<void(const std::string&)> kbdPutString;    // absent without the mailbox library
    std::function<void(const QString& path)> soundStarted;   // once, at the first start
    std::function<void(const QString& reason)> soundFailed;  // once, at the first failure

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
        if (!sound_) return;
        if (sound_->playFile(alarmWav_)) {
            if (!startedTold_ && soundStarted) soundStarted(alarmWav_);
            startedTold_ = true;
            return;
        }
        if (!failureTold_ && soundFailed) {
            const QString reason = sound_->failure();
            soundFailed(reason.isEmpty() ? QStringLiteral("%1 could not be played").arg(alarmWav_) : reason);
        }
        failureTold_ = true;
    }

private:
    platform::ISoundPlayer* sound_;
    QString alarmWav_;
    bool startedTold_ = false;
    bool failureTold_ = false;
};

}  // namespace alarms
