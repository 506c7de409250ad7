#include "platform/sound.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {

std::uint32_t u32(const QByteArray& b, qsizetype at)
{
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
        std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

std::uint16_t u16(const QByteArray& b, qsizetype at)
{
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The chunks a wave file may hold before its data: a few at most.
constexpr int kMaxChunks = 64;
// How much sound the server holds ahead of what it plays: short, so that
// `stop` silences at once.
constexpr int kBufferMs = 200;
// The feed writes this much at a time.
constexpr int kChunkMs = 50;
// The stream is closed after this much silence with no new sound.
constexpr int kIdleCloseMs = 5000;
// A new stream not yet playing (the server took no more than the buffer it
// holds ahead) counts as taking no sound from this long after its opening
// on; since an outage is told at the second verdict in a row, a second
// later, it has that second more to start: a server just started, or a
// sink waking, takes a moment.
constexpr int kStartMs = 2500;
// A write the server has held this long: it takes no sound.
constexpr int kStallMs = 1000;
// A stream still being opened after this long: the server does not answer.
constexpr int kAnswerMs = 3000;
// The shortest time judged by how much the server took.
constexpr int kJudgedMs = 1000;

}  // namespace

std::optional<WaveSound> loadWaveFile(const QString& path, QString& problem)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.isFile()) {
        problem = QStringLiteral("%1 is missing from %2").arg(name, info.absolutePath());
        return std::nullopt;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("%1 cannot be read").arg(name);
        return std::nullopt;
    }
    const qint64 fileSize = f.size();
    const QString notSound = QStringLiteral("%1 is not a wave sound file").arg(name);
    const QByteArray riff = f.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") {
        problem = notSound;
        return std::nullopt;
    }
    WaveSound sound;
    bool format = false;
    qint64 at = 12;
    for (int chunks = 0; chunks < kMaxChunks && at + 8 <= fileSize; ++chunks) {
        if (!f.seek(at)) break;
        const QByteArray head = f.read(8);
        if (head.size() < 8) break;
        const QByteArray id = head.left(4);
        const qint64 size = qint64(u32(head, 4));
        const qint64 body = at + 8;
        if (body + size > fileSize) {
            problem = QStringLiteral("%1 is cut short: its \"%2\" part reaches beyond the file's end (%3 bytes)")
                          .arg(name, QString::fromLatin1(id))
                          .arg(fileSize);
            return std::nullopt;
        }
        if (id == "fmt ") {
            if (size < 16) {
                problem = notSound;
                return std::nullopt;
            }
            const QByteArray fmt = f.read(16);
            if (fmt.size() < 16) {
                problem = notSound;
                return std::nullopt;
            }
            const std::uint16_t tag = u16(fmt, 0), channels = u16(fmt, 2), bits = u16(fmt, 14);
            const std::uint32_t rate = u32(fmt, 4);
            if (tag != 1 || channels < 1 || channels > 2 || (bits != 8 && bits != 16)) {
                problem = QStringLiteral("%1 is not 8- or 16-bit PCM sound").arg(name);
                return std::nullopt;
            }
            if (rate < 4000 || rate > 192000) {
                problem = QStringLiteral("%1 has a sample rate no sound output takes (%2 Hz)").arg(name).arg(rate);
                return std::nullopt;
            }
            sound.sampleRate = int(rate);
            sound.channels = channels;
            sound.bits = bits;
            format = true;
        } else if (id == "data") {
            if (!format || size == 0) {
                problem = notSound;
                return std::nullopt;
            }
            const qint64 bound = qint64(kMaxSoundSeconds) * sound.bytesPerSecond();
            if (size > bound) {
                problem = QStringLiteral("%1 is longer than %2 s (%3 s)")
                              .arg(name)
                              .arg(kMaxSoundSeconds)
                              .arg(double(size) / sound.bytesPerSecond(), 0, 'f', 1);
                return std::nullopt;
            }
            sound.pcm = f.read(size);
            if (sound.pcm.size() != size) {
                problem = QStringLiteral("%1 cannot be read").arg(name);
                return std::nullopt;
            }
            // Whole frames only.
            const int frame = sound.channels * sound.bits / 8;
            sound.pcm.truncate(sound.pcm.size() - sound.pcm.size() % frame);
            if (sound.pcm.isEmpty()) {
                problem = notSound;
                return std::nullopt;
            }
            return sound;
        }
        at = body + size + (size & 1);
    }
    problem = notSound;
    return std::nullopt;
}

// The stream's thread and its state.  The caller hands it sounds and stop
// requests; the thread opens the stream, writes the sound and then silence
// in short chunks (each write waits until the server has room, that is,
// until it played what came before), and counts what the server took.
struct SoundPlayer::Feed {
    std::mutex m;
    std::condition_variable cv;
    // Requests.
    bool quit = false;
    bool stopRequested = false;
    std::shared_ptr<const WaveSound> next;
    std::function<void()> onOpen;  // run before a new stream's first sample
    // State, for `check`.
    bool finished = false;
    bool open = false;
    std::uint64_t taken = 0;     // bytes the server took, all streams
    std::int64_t waitedMs = 0;   // time spent in writes the server held, all streams
    std::uint64_t failures = 0;  // streams refused or broken
    std::uint64_t opens = 0;
    std::int64_t openedAtMs = 0;
    std::uint64_t takenAtOpen = 0;
    std::uint64_t bufferBytes = 0;  // what the server holds ahead of what it plays
    // The stream plays: the server took more than it holds ahead (-1 until then).
    std::int64_t startedAtMs = -1;
    std::uint64_t takenAtStart = 0;
    std::int64_t waitedAtStart = 0;
    std::int64_t connectingSinceMs = -1;  // a stream being opened since
    std::int64_t writingSinceMs = -1;     // a write waiting for the server since
    int bytesPerSecond = 0;
    QString lastError;

    void run();
};

namespace {

pa_sample_spec specOf(const WaveSound& s)
{
    pa_sample_spec spec{};
    spec.format = s.bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.channels = std::uint8_t(s.channels);
    spec.rate = std::uint32_t(s.sampleRate);
    return spec;
}

bool sameSpec(const pa_sample_spec& a, const pa_sample_spec& b)
{
    return a.format == b.format && a.channels == b.channels && a.rate == b.rate;
}

}  // namespace

void SoundPlayer::Feed::run()
{
    pa_simple* stream = nullptr;
    pa_sample_spec spec{};
    std::shared_ptr<const WaveSound> sound;
    qsizetype pos = 0;
    qint64 silence = 0;  // bytes of silence written since the sound ended
    const auto close = [&](bool flush) {
        if (!stream) return;
        if (flush) pa_simple_flush(stream, nullptr);
        pa_simple_free(stream);
        stream = nullptr;
    };
    const QByteArray appName = QCoreApplication::applicationName().toUtf8();

    std::unique_lock lock(m);
    while (!quit) {
        if (stopRequested) {
            stopRequested = false;
            sound.reset();
            open = false;
            lock.unlock();
            close(true);
            lock.lock();
            continue;
        }
        if (next) {
            sound = std::move(next);
            next.reset();
            pos = 0;
            silence = 0;
            if (stream && !sameSpec(spec, specOf(*sound))) {
                open = false;
                lock.unlock();
                close(false);
                lock.lock();
                continue;
            }
        }
        if (!sound) {
            cv.wait(lock);
            continue;
        }
        const int rate = sound->bytesPerSecond();
        const int frame = sound->channels * sound->bits / 8;
        if (!stream) {
            spec = specOf(*sound);
            connectingSinceMs = nowMs();
            const std::function<void()> hook = onOpen;
            lock.unlock();
            pa_buffer_attr attr{};
            attr.maxlength = std::uint32_t(-1);
            attr.tlength = std::uint32_t(rate * kBufferMs / 1000 / frame * frame);
            attr.prebuf = std::uint32_t(-1);
            attr.minreq = std::uint32_t(-1);
            attr.fragsize = std::uint32_t(-1);
            int error = 0;
            stream = pa_simple_new(nullptr, appName.isEmpty() ? "skarn3" : appName.constData(), PA_STREAM_PLAYBACK,
                                   nullptr, "alarm", &spec, nullptr, &attr, &error);
            // The hook before the first sample (it may ask the server too):
            // still connecting until it returns.
            if (stream && hook) hook();
            lock.lock();
            connectingSinceMs = -1;
            if (!stream) {
                ++failures;
                lastError =
                    QStringLiteral("no sound server takes the sound (%1)").arg(QString::fromUtf8(pa_strerror(error)));
                // Tried again with the next sound.
                sound.reset();
                continue;
            }
            open = true;
            ++opens;
            openedAtMs = nowMs();
            takenAtOpen = taken;
            bufferBytes = attr.tlength;
            startedAtMs = -1;
            bytesPerSecond = rate;
            continue;
        }
        const qsizetype chunk = std::max<qsizetype>(frame, rate * kChunkMs / 1000 / frame * frame);
        QByteArray data;
        if (pos < sound->pcm.size()) {
            data = sound->pcm.mid(pos, chunk);
            pos += data.size();
        } else if (silence >= qint64(rate) * kIdleCloseMs / 1000) {
            // Nothing more to play: the stream goes once the server played it out.
            sound.reset();
            open = false;
            lock.unlock();
            pa_simple_drain(stream, nullptr);
            close(false);
            lock.lock();
            continue;
        } else {
            data = QByteArray(chunk, sound->bits == 8 ? char(0x80) : char(0));
            silence += chunk;
        }
        const std::int64_t writeAt = nowMs();
        writingSinceMs = writeAt;
        lock.unlock();
        int error = 0;
        const bool written = pa_simple_write(stream, data.constData(), std::size_t(data.size()), &error) == 0;
        if (!written) close(false);
        lock.lock();
        const std::int64_t wroteAt = nowMs();
        writingSinceMs = -1;
        waitedMs += wroteAt - writeAt;
        if (!written) {
            ++failures;
            open = false;
            lastError =
                QStringLiteral("the sound server dropped the sound (%1)").arg(QString::fromUtf8(pa_strerror(error)));
            sound.reset();
            continue;
        }
        taken += std::uint64_t(data.size());
        if (startedAtMs < 0 && taken - takenAtOpen > 2 * bufferBytes) {
            // The server played what it held and took more: judged from here.
            startedAtMs = wroteAt;
            takenAtStart = taken;
            waitedAtStart = waitedMs;
        }
    }
    lock.unlock();
    close(true);
    lock.lock();
    finished = true;
    cv.notify_all();
}

SoundPlayer::SoundPlayer() = default;

SoundPlayer::~SoundPlayer()
{
    if (!feed_) return;
    std::unique_lock lock(feed_->m);
    feed_->quit = true;
    feed_->cv.notify_all();
    // A server that stopped answering holds the feed in its write; it is
    // left to the end of the program then.
    feed_->cv.wait_for(lock, std::chrono::seconds(2), [this] { return feed_->finished; });
}

bool SoundPlayer::playFile(const QString& path)
{
    const QFileInfo info(path);
    Loaded& loaded = files_[info.absoluteFilePath()];
    if (!loaded.sound || loaded.size != info.size() || loaded.modified != info.lastModified()) {
        loaded = {};
        QString problem;
        auto sound = loadWaveFile(path, problem);
        if (!sound) {
            files_.erase(info.absoluteFilePath());
            failure_ = problem;
            return false;
        }
        loaded.size = info.size();
        loaded.modified = info.lastModified();
        loaded.sound = std::make_shared<const WaveSound>(std::move(*sound));
    }
    failure_.clear();
    if (!feed_) {
        feed_ = std::make_shared<Feed>();
        feed_->onOpen = onStreamOpen_;
        std::thread([feed = feed_] { feed->run(); }).detach();
    }
    std::lock_guard lock(feed_->m);
    feed_->next = loaded.sound;
    feed_->cv.notify_all();
    return true;
}

void SoundPlayer::stop()
{
    if (!feed_) return;
    std::lock_guard lock(feed_->m);
    feed_->next.reset();
    feed_->stopRequested = true;
    feed_->cv.notify_all();
}

void SoundPlayer::setOnStreamOpen(std::function<void()> hook)
{
    onStreamOpen_ = std::move(hook);
    if (!feed_) return;
    std::lock_guard lock(feed_->m);
    feed_->onOpen = onStreamOpen_;
}

SoundCheck SoundPlayer::check()
{
    const std::int64_t now = nowMs();
    if (!feed_) return {};
    std::unique_lock lock(feed_->m);
    const std::uint64_t taken = feed_->taken, failures = feed_->failures, opens = feed_->opens;
    const bool open = feed_->open;
    const std::int64_t openedAt = feed_->openedAtMs, startedAt = feed_->startedAtMs;
    const std::uint64_t takenAtStart = feed_->takenAtStart;
    const std::int64_t waitedAtStart = feed_->waitedAtStart;
    const std::int64_t connectingSince = feed_->connectingSinceMs, writingSince = feed_->writingSinceMs;
    // The time the feed has waited for the server, the write going on included.
    const std::int64_t waited = feed_->waitedMs + (writingSince >= 0 ? now - writingSince : 0);
    const int rate = feed_->bytesPerSecond;
    const QString error = feed_->lastError;
    lock.unlock();

    // A new stream is judged once it plays, from then on: what went before
    // belongs to streams that are gone, and a stream's start (the server
    // filling what it holds ahead, a sink waking) is no outage.
    if (opens != opensAtCheck_) {
        opensAtCheck_ = opens;
        judging_ = false;
    }
    if (open && startedAt >= 0 && !judging_) {
        judging_ = true;
        checkedAtMs_ = startedAt;
        takenAtCheck_ = takenAtStart;
        waitedAtCheck_ = waitedAtStart;
    }
    const QString noSound = QStringLiteral("the sound server takes no sound");
    SoundCheck result;
    if (failures != failuresAtCheck_ && !open) {
        result = {SoundHeard::NotHeard, error};
    } else if (connectingSince >= 0 && now - connectingSince >= kAnswerMs) {
        result = {SoundHeard::NotHeard, QStringLiteral("the sound server does not answer")};
    } else if (open && !judging_) {
        // Not playing yet: given its time to start, then told.
        if (now - openedAt < kStartMs || now - checkedAtMs_ < kJudgedMs) return result;
        result = {SoundHeard::NotHeard, noSound};
    } else if (open && writingSince >= 0 && now - writingSince >= kStallMs && now - checkedAtMs_ >= kJudgedMs) {
        // The server holds the feed's write: it stopped taking sound.
        result = {SoundHeard::NotHeard, noSound};
    } else if (open && now - checkedAtMs_ >= kJudgedMs) {
        // Half of the time's worth at least: the server plays the stream.
        const std::int64_t span = now - checkedAtMs_;
        const std::uint64_t expected = std::uint64_t(rate) * std::uint64_t(span) / 2000;
        if (taken - takenAtCheck_ >= expected)
            result = {SoundHeard::Heard, {}};
        else if (2 * (waited - waitedAtCheck_) >= span)
            result = {SoundHeard::NotHeard, noSound};
        else
            return result;  // the feed itself fell behind (a busy machine): judged over a longer time
    } else {
        return result;  // too short a time to judge: it goes on to the next check
    }
    checkedAtMs_ = now;
    takenAtCheck_ = taken;
    waitedAtCheck_ = waited;
    failuresAtCheck_ = failures;
    return result;
}

}  // namespace platform
