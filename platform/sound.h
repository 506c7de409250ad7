// Sounds of the program ("alarm.wav" and the like), played asynchronously
// through Qt Multimedia.  A missing file plays nothing (no default sound);
// with no sound device, playing is silently inert.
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
};

// The real player.  Needs a running Qt application on the calling thread
// (the main thread); effects are kept per file so a repeated sound does not
// reload it.
class SoundPlayer final : public ISoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer() override;
    bool playFile(const QString& path) override;

private:
    std::map<QString, std::unique_ptr<QSoundEffect>> effects_;
};

}  // namespace platform
