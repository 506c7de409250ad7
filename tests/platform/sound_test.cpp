#include "platform/sound.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A short silent 8 kHz mono PCM file.
QByteArray silentWav()
{
    const std::uint32_t samples = 800;
    QByteArray b;
    auto u32 = [&b](std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&b](std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    b.append("RIFF");
    u32(36 + samples);
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    b.append("data");
    u32(samples);
    b.append(QByteArray(samples, char(0x80)));
    return b;
}

}  // namespace

TEST(Sound, MissingFilePlaysNothingAndARealOneDoesNotBlock)
{
    int argc = 1;
    char name[] = "sound_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    platform::SoundPlayer player;
    QTemporaryDir dir;
    EXPECT_FALSE(player.playFile(dir.filePath("alarm.wav")));

    QFile f(dir.filePath("alarm.wav"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(silentWav());
    f.close();
    // With or without a sound device this returns at once and never crashes.
    player.playFile(dir.filePath("alarm.wav"));
    player.playFile(dir.filePath("alarm.wav"));
    QCoreApplication::processEvents();
}
