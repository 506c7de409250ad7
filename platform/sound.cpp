#include "platform/sound.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QAudioDevice>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <cstdint>

namespace platform {

SoundPlayer::SoundPlayer() = default;
SoundPlayer::~SoundPlayer()
{
    // Qt loads sounds on a thread of its own; one still loading when the
    // application ends would touch it after it is gone.  Let loads finish
    // (bounded), then drop the effects.
    QElapsedTimer waited;
    waited.start();
    auto loading = [this] {
        for (const auto& [path, effect] : effects_)
            if (effect->status() == QSoundEffect::Loading) return true;
        return false;
    };
    while (loading() && waited.elapsed() < 2000 && QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QString waveFileProblem(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.isFile()) return QStringLiteral("%1 is missing from %2").arg(name, info.absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("%1 cannot be read").arg(name);
    const QByteArray head = f.read(4096);
    auto u32 = [&head](qsizetype at) {
        return std::uint32_t(std::uint8_t(head[at])) | std::uint32_t(std::uint8_t(head[at + 1])) << 8 |
            std::uint32_t(std::uint8_t(head[at + 2])) << 16 | std::uint32_t(std::uint8_t(head[at + 3])) << 24;
    };
    auto u16 = [&head](qsizetype at) {
        return std::uint16_t(std::uint8_t(head[at]) | std::uint8_t(head[at + 1]) << 8);
    };
    const QString notSound = QStringLiteral("%1 is not a wave sound file").arg(name);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return notSound;
    bool format = false;
    // The chunks after the RIFF header, as far as the head reaches.
    for (qsizetype at = 12; at + 8 <= head.size();) {
        const QByteArray id = head.mid(at, 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            if (size < 16 || at + 24 > head.size()) return notSound;
            const std::uint16_t tag = u16(at + 8), channels = u16(at + 10), bits = u16(at + 22);
            if (tag != 1 || channels < 1 || channels > 2 || (bits != 8 && bits != 16))
                return QStringLiteral("%1 is not 8- or 16-bit PCM sound").arg(name);
            format = true;
        } else if (id == "data") {
            if (!format || size == 0) return notSound;
            return {};
        }
        if (size > std::uint32_t(head.size())) break;
        at += 8 + qsizetype(size) + (size & 1);
    }
    return notSound;
}

bool SoundPlayer::playFile(const QString& path)
{
    const QFileInfo info(path);
    failure_ = waveFileProblem(path);
    if (!failure_.isEmpty()) return false;
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        failure_ = QStringLiteral("this computer has no sound output device");
        return false;
    }
    auto& effect = effects_[info.absoluteFilePath()];
    if (!effect) {
        effect = std::make_unique<QSoundEffect>();
        effect->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    if (effect->status() == QSoundEffect::Error) {
        failure_ = QStringLiteral("%1 cannot be played on the sound output").arg(info.fileName());
        return false;
    }
    effect->play();
    return true;
}

}  // namespace platform
