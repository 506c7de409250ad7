// The alarm reaction's outputs bound to the program: the alarm port's relays
// and the monitor buzzer through the serial port code, the bridge keyboard's
// buzzer through the keyboard mailbox, and "alarm.wav" from the program
// folder through the sound layer.  A binding left empty is switched off.
// The first time the alarm sound is heard, the first time it cannot be (with
// the reason) and when it is heard again are told once each: a silent alarm
// sound is a fault the navigator must know of.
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
    std::function<void(const QString& reason)> soundFailed;  // once, when it can no longer be heard
    std::function<void(const QString& path)> soundBack;      // heard again after that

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
    // Each sound cycle: first the verdict on the cycle before (did the sound
    // server take the sound?), then the sound again.  What changes is told:
    // the first sound heard, the first cycle that cannot be heard (with the
    // reason; once, however long it lasts), and the sound heard again.
    void PlayAlarmSound() override
    {
        if (!sound_) return;
        platform::SoundCheck verdict = sound_->check();
        if (!sound_->playFile(alarmWav_)) {
            const QString reason = sound_->failure();
            verdict = {platform::SoundHeard::NotHeard,
                       reason.isEmpty() ? QStringLiteral("%1 could not be played").arg(alarmWav_) : reason};
        }
        tell(verdict);
    }
    void StopAlarmSound() override
    {
        if (sound_) sound_->stop();
    }

private:
    void tell(const platform::SoundCheck& verdict)
    {
        if (verdict.heard == platform::SoundHeard::Heard) {
            if (silent_) {
                silent_ = false;
                if (soundBack) soundBack(alarmWav_);
            } else if (!startedTold_ && soundStarted) {
                soundStarted(alarmWav_);
            }
            startedTold_ = true;
        } else if (verdict.heard == platform::SoundHeard::NotHeard && !silent_) {
            silent_ = true;
            if (soundFailed) soundFailed(verdict.reason);
        }
    }

    platform::ISoundPlayer* sound_;
    QString alarmWav_;
    bool startedTold_ = false;
    bool silent_ = false;  // told that it cannot be heard, not yet heard again
};

}  // namespace alarms
