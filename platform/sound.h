// Sounds of the program ("alarm.wav" and the like), played on the desktop's
// sound server (PulseAudio, or PipeWire's PulseAudio service) through one
// output stream.  The stream is opened by the first sound, fed silence
// between sounds so that it stays open for as long as sounds keep coming
// (an alarm's sound every 2.4 s, for hours), and closed by `stop` or a few
// seconds after the last sound ended.  The player checks that the server
// really takes the samples (`check`): a server that is gone, refuses the
// stream or stops taking sound is told, and the next sound tries again.
// Each stream it opens gets the hook of `setOnStreamOpen` run before its
// first sample (the program sets the alarm volume there again: a sound
// server that restarted has forgotten it).
//
// Sound files are checked whole when loaded: a RIFF PCM wave file (8 or 16
// bits, one or two channels) whose data chunk lies within the file and lasts
// at most `kMaxSoundSeconds`; nothing beyond that bound is ever read.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace platform {

inline constexpr int kMaxSoundSeconds = 10;

// Whether the sound server took the sound since the last check.
enum class SoundHeard { Pending, Heard, NotHeard };

struct SoundCheck {
    SoundHeard heard = SoundHeard::Pending;
    QString reason;  // NotHeard: why, in words for the navigator
};

class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // Starts the file and returns at once; false when nothing was started.
    virtual bool playFile(const QString& path) = 0;
    // Why the last `playFile` started nothing, in words for the navigator
    // ("alarm.wav is missing from ...", ...); empty after a start.
    virtual QString failure() const { return {}; }
    // Silence at once; the output stream is closed.
    virtual void stop() {}
    // Whether the sound server took the sound since the last verdict
    // (Pending when too little time passed, or nothing was played, to say;
    // a Pending check leaves the time judged growing until the next).  A new
    // stream is judged once it plays, and told when it has not begun to
    // play after a few seconds; a write the server holds for a second is an
    // outage at once, whatever the time judged.
    virtual SoundCheck check() { return {SoundHeard::Heard, {}}; }
    // Run each time an output stream was opened, before its first sample,
    // on whatever thread feeds the stream.
    virtual void setOnStreamOpen(std::function<void()> hook) { (void)hook; }
};

// A decoded PCM wave sound.
struct WaveSound {
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;  // 8 (unsigned) or 16 (signed, little-endian)
    QByteArray pcm;
    int bytesPerSecond() const { return sampleRate * channels * bits / 8; }
};

// The sound in the file at `path`, or why it cannot be played (`problem`,
// beginning with the file's name): missing, unreadable, no PCM wave file,
// its data beyond the file's end, longer than `kMaxSoundSeconds`.
std::optional<WaveSound> loadWaveFile(const QString& path, QString& problem);

// The real player.  Its calls come from one thread (the main thread); the
// stream is fed by a thread of its own.
class SoundPlayer final : public ISoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer() override;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    bool playFile(const QString& path) override;
    QString failure() const override { return failure_; }
    void stop() override;
    SoundCheck check() override;
    void setOnStreamOpen(std::function<void()> hook) override;

    struct Feed;  // the stream's thread and what it shares with the caller

private:
    struct Loaded {
        qint64 size = -1;
        QDateTime modified;
        std::shared_ptr<const WaveSound> sound;
    };
    std::map<QString, Loaded> files_;
    std::shared_ptr<Feed> feed_;
    QString failure_;
    std::function<void()> onStreamOpen_;
    // The last verdict (or the opening of the stream judged since): when,
    // and how much the server had taken by then.
    std::int64_t checkedAtMs_ = -1;
    std::uint64_t takenAtCheck_ = 0;
    std::int64_t waitedAtCheck_ = 0;
    std::uint64_t failuresAtCheck_ = 0;
    std::uint64_t opensAtCheck_ = 0;
    bool judging_ = false;  // the stream open now plays and is judged
};

}  // namespace platform
