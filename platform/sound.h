// Sounds of the program ("alarm.wav" and the like), played asynchronously
// through Qt Multimedia.  A missing file plays nothing (no default sound);
// a file that is no PCM wave sound, or a machine without a sound output,
// plays nothing either, and the player says why (`failure`), so that a
// silent alarm can be told to the navigator.
#pragma once

#include <QString>

#include <map>
#include <memory>

class QSoundEffect;

namespace platform {

class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // Starts the file and returns at once; false when nothing was started.
    virtual bool playFile(const QString& path) = 0;
    // Why the last `playFile` started nothing, in words for the navigator
    // ("no sound output device", ...); empty after a start.
    virtual QString failure() const { return {}; }
};

// Why the file at `path` cannot be played as a sound: missing, unreadable
// or not a PCM wave file (RIFF "WAVE" with a "fmt " and a "data" chunk of
// 8 or 16 bits); empty when it can.  Reads only the file's head.
QString waveFileProblem(const QString& path);

// The real player.  Needs a running Qt application on the calling thread
// (the main thread); effects are kept per file so a repeated sound does not
// reload it.
class SoundPlayer final : public ISoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer() override;
    bool playFile(const QString& path) override;
    QString failure() const override { return failure_; }

private:
    std::map<QString, std::unique_ptr<QSoundEffect>> effects_;
    QString failure_;
};

}  // namespace platform
