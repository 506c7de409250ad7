// The alarm reaction's outputs bound to the program: the alarm port's relays
// and the monitor buzzer through the serial port code, the bridge keyboard's
// buzzer through the keyboard mailbox, and "alarm.wav" from the program
// folder through the sound layer.  A binding left empty is switched off.
// The first time the alarm sound is heard, the first time it cannot be (with
// the reason) and when it is heard again are told once each: a silent alarm
// sound is a fault the navigator must know of.  While the alarm sounds the
// sound player is asked (`WatchAlarmSound`, every tick) whether the server
// takes the sound; an outage is told when two verdicts in a row find it, so
// that a server faltering for a moment is not taken for one (the player
// judges a new stream only once it plays, or once it had its time to).  A file that cannot
// be played is told at once.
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
    // Each sound cycle: the sound again.  A file that cannot be played is
    // told at once.
    void PlayAlarmSound() override
    {
        if (!sound_) return;
        sounding_ = true;
        fileFailed_ = !sound_->playFile(alarmWav_);
        if (fileFailed_) {
            const QString reason = sound_->failure();
            tell({platform::SoundHeard::NotHeard,
                  reason.isEmpty() ? QStringLiteral("%1 could not be played").arg(alarmWav_) : reason});
        }
    }
    void StopAlarmSound() override
    {
        sounding_ = false;
        misses_ = 0;
        if (sound_) sound_->stop();
    }
    // While the alarm sounds: the sound player's verdict.  What changes is
    // told: the first sound heard, an outage found by two verdicts in a row
    // (with the reason; once, however long it lasts), and the sound heard
    // again.  While the file cannot be played its failure stands (the
    // stream going on with silence is no sound).
    void WatchAlarmSound()
    {
        if (!sound_ || !sounding_ || fileFailed_) return;
        const platform::SoundCheck verdict = sound_->check();
        if (verdict.heard == platform::SoundHeard::Pending) return;
        if (verdict.heard == platform::SoundHeard::NotHeard && ++misses_ < 2) return;
        if (verdict.heard == platform::SoundHeard::Heard) misses_ = 0;
        tell(verdict);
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
    bool silent_ = false;      // told that it cannot be heard, not yet heard again
    bool sounding_ = false;    // played and not stopped since
    bool fileFailed_ = false;  // the last play found no file to play
    int misses_ = 0;           // verdicts in a row that found no sound
};

}  // namespace alarms
