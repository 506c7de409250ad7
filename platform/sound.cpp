#include "platform/sound.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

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

bool SoundPlayer::playFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) return false;
    auto& effect = effects_[info.absoluteFilePath()];
    if (!effect) {
        effect = std::make_unique<QSoundEffect>();
        effect->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    if (effect->status() == QSoundEffect::Error) return false;
    effect->play();
    return true;
}

}  // namespace platform
